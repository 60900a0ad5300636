// Achievements, starter goals, scratch cards, daily promotions, packs,
// stories and social sharing: views that show the server's entries with
// little change, the numbered prizes of the scratch-card odds and the choice
// between the single and the triple crate roll.

#include "framework/ui/data/KTCollectionExtras.h"
#include "game/data/XRServerDataFactory.h"
#include "game/data/XRViewData.h"

using namespace XRViewData;

// The caller gets a copy to write to, so that edits to the view stay out of the server's reply.
Value XRServerDataFactory::copyOfEntry(const Value& results, std::string_view key) {
    return writableCopy(results.objectForKey(key));
}

Value XRServerDataFactory::getStarterGoalCompletedDictionary(const Value& results) {
    return requiredDictionary("getStarterGoalCompletedDictionary:", {{"name", results.objectForKey("name")}});
}

Value XRServerDataFactory::checkFacebookPromo(const Value& results) {
    // With no facebookIds the view is an empty dictionary, as the build ends at its only entry.
    return Value::dictionaryUntilAbsent(
        {{Value("acceptedRequests"), results.objectForKey("check_fb_promo").objectForKey("facebookIds")}});
}

Value XRServerDataFactory::getSocialSharePopupDictionary(const Value& data) {
    // Pairs a key with the server's value of the same name, so the view keeps the server's names.
    auto v = [&](const char* key) { return std::pair<Value, Value>(Value(key), data.objectForKey(key)); };
    // The order counts, as the build ends at the first absent value: a reply with msg but no img
    // gives a view of msg alone, even when both share links were sent.
    return Value::dictionaryUntilAbsent(
        {v("msg"), v("img"), v("tracking_context"), v("fb_share_link"), v("fb_share_pic_url")});
}

Value XRServerDataFactory::getScratchOddsPopup(const Value& results) {
    const Value odds = results.objectForKey("XRScratchOddsPopup");
    // Stays absent when the reply has no group list, which leaves a view with the title only.
    Value groups;
    if (auto list = odds.objectForKey("scratcher_groups").asArray()) {
        // Numbered on a deep copy: the reply keeps its own prizes unchanged.
        groups = Value(KTCollectionExtras::deepCopyArrayFromArray(*list));
        for (const Value& group : *groups.asArray()) {
            if (auto prizes = group.objectForKey("prizes").asArray()) {
                // Numbering starts again in each group: groups of three and two prizes get 1, 2, 3
                // and 1, 2. The write goes through a const reference into the prize dictionary
                // itself, so a shallow copy of the list would still change the reply.
                long long index = 0;
                for (const Value& prize : *prizes) prize.setObjectForKey(Value("index"), Value(++index));
            }
        }
    }
    // The title comes first, so a reply without one gives an empty view even when its groups were
    // numbered.
    return Value::dictionaryUntilAbsent({{Value("title"), odds.objectForKey("title")}, {Value("scratcher_groups"), groups}});
}

// Takes the whole envelope and steps through "results" itself, unlike the parsers above, which
// start inside it. The answer is the name of a popup, not a view dictionary.
Value XRServerDataFactory::determineCratePopup(const Value& envelope) {
    const Value rolls = envelope.objectForKey("results").objectForKey("chest_roll_result").objectForKey("rolls");
    // Exactly 1 picks the single popup; any other count, such as 2 or 3, picks the triple one.
    return Value(rolls.longValue() == 1 ? "XRCrateSinglePopup" : "XRCrateTriplePopup");
}

// The daily promotions share the scratch cards' parser, so a change to getScratcherDictionary
// reaches both views.
XR_VIEW_DATA_PARSERS(AchievementViewData,
                     XR_HANDLER("getScratcherDictionary:", getScratcherDictionary),
                     XR_HANDLER("getDailyPromoDictionary:", getScratcherDictionary),
                     XR_HANDLER("getScratchDictionary:", getScratchDictionary),
                     XR_HANDLER("getClaimScratcherDictionary:", getClaimScratcherDictionary),
                     XR_HANDLER("getAchievementDictionary:", getAchievementDictionary),
                     XR_HANDLER("getAchievementData:", getAchievementData),
                     XR_HANDLER("getAchievementUnlockedDictionary:", getAchievementUnlockedDictionary),
                     XR_HANDLER("getAchievementClaimDictionary:", getAchievementClaimDictionary),
                     XR_HANDLER("getStarterAchievementDictionary:", getStarterAchievementDictionary),
                     XR_HANDLER("getStarterAchievementData:", getStarterAchievementData),
                     XR_HANDLER("getStarterAchievementClaimedDictionary:", getStarterAchievementClaimedDictionary),
                     XR_HANDLER("getStarterGoalCompletedDictionary:", getStarterGoalCompletedDictionary),
                     XR_HANDLER("getPackDictionary:", getDataPassedWithNoProcessing),
                     XR_HANDLER("getPromoPopupDictionary:", getPromoPopupDictionary),
                     XR_HANDLER("getStoryPopupDictionary:", getDataPassedWithNoProcessing),
                     XR_HANDLER("getOpenRecruitmentDictionary:", getDataPassedWithNoProcessing),
                     XR_HANDLER("getFacebookAskFriendsPopupDictionary:", getEmptyDictionary),
                     XR_HANDLER("getFacebookSuccessPopupDictionary:", getEmptyDictionary),
                     XR_HANDLER("checkFacebookPromo:", checkFacebookPromo),
                     XR_HANDLER("getSocialSharePopupDictionary:", getSocialSharePopupDictionary),
                     XR_HANDLER("getScratchOddsPopup:", getScratchOddsPopup),
                     XR_HANDLER("determineCratePopup:", determineCratePopup));
