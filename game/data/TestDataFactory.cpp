/*
 * Answers scene requests and user actions from local samples instead of a server. A request is
 * copied with its identifier or action added, announced as loading, held for a second on the main
 * run loop, then turned into one dictionary for the delegate. That dictionary holds the sample
 * under the name the receiver looks for, usually beside fresh player and mini-chat data. Samples
 * come from bundled JSON, whose record markers are swapped for records built by the named classes,
 * or from builders chosen through the sample table. Random draws decide some outcomes and add
 * occasional popups, so the same request can be answered differently.
 */
#include "game/data/TestDataFactory.h"

#include <functional>

#include "framework/ui/util/KTUtilities.h"
#include "game/data/KTEncoding.h"
#include "platform/foundation/Handlers.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/ReadFile.h"
#include "platform/foundation/RunLoop.h"

// getDictionaryForString calls these builders by name through perform, so a builder named in the
// sample table must be registered here under the same text. The bundled and jobs builders take an
// argument and are recognised by comparison instead.
XR_HANDLERS(TestDataFactory, XR_HANDLER("emptySample", emptySample), XR_HANDLER("playerSample", playerSample),
            XR_HANDLER("miniChatSample", miniChatSample));

namespace {

constexpr double kAnswerDelay = 1.0;
constexpr const char* kTestReason = "This is the test data factory";
constexpr const char* kTestReasonShort = "This is the test datafactory";

// Builders other than the bundled files: the empty ones and the two shared
// samples. Every other identifier of the table reads its bundled file.
constexpr const char* kBundled = "bundledSample";
constexpr const char* kJobs = "jobsSample";

// A plain dictionary of the entries with one more: the parameters may be a
// read-only record (a list row's), which copies as itself.
Value withKey(const Value& dictionary, const char* key, const Value& value) {
    // Parameters that are no dictionary count as empty: initialScene passes an absent value and
    // the request becomes {"identifier": "XRHomeLayer"}. The new key is set last, so it wins over
    // an entry of the same name in the parameters.
    auto out = std::make_shared<OrderedDictionary>();
    if (auto entries = dictionary.asDictionary()) out->addEntriesFrom(*entries);
    out->setObjectForKey(Value(key), value);
    return Value(out);
}

// The record a marker stands for: {"@record": CLASS, "index": N} the
// test-factory record of CLASS; {"@item_type": TYPE, "index": N} that of the
// class the inventory reads items of TYPE as, as a server's item of that type
// is read. A marker's other entries stand on its record, as a reply's row
// fields do. Absent when no record class answers.
Value markerRecord(const Value& marker, const std::function<Value(const Value&)>& rows) {
    const Value cls = marker.objectForKey("@record");
    const Value type = marker.objectForKey("@item_type");
    const Value index = marker.objectForKey("index");
    ObjectPtr prototype;
    Value record;
    // A text "@record" takes precedence over "@item_type". The prototype is kept in both cases
    // because it is needed again below to rebuild a record that gets extra fields.
    if (cls.isText()) {
        prototype = Object::createByName(cls.asText());
        if (prototype) record = prototype->perform("populateItemFromTestFactory:", {index});
    } else if (auto inventory = Object::createByName("XRInventoryFactory")) {
        record = inventory->perform("itemForType:forTestFactory:", {type, index});
        // The inventory makes the record itself; the class name is asked for only to have a
        // prototype for extra fields. Without a name the record is returned as built, and the
        // marker's other entries are not applied.
        if (const Value name = inventory->perform("classForType:", {type}); name.isText())
            prototype = Object::createByName(name.asText());
    }
    if (!record.isDictionary()) return Value();
    // The class or type and the index make two entries, so the count takes the index to be
    // present. {"@record": C, "index": 0} returns the record as built, while adding "job_id": 7
    // makes three and leads to the merge.
    if (prototype && marker.count() > 2) {
        auto fields = std::make_shared<OrderedDictionary>();
        // The record's own fields go in first and the marker's after them, so a marker entry
        // replaces a sample field of the same name. The values pass through rows, which is
        // withRecords, so a marker nested inside a marker is resolved too.
        fields->addEntriesFrom(*record.asDictionary());
        auto d = marker.asDictionary();
        for (size_t i = 0; i < d->count(); ++i)
            if (d->keyAt(i) != Value("@record") && d->keyAt(i) != Value("@item_type") && d->keyAt(i) != Value("index"))
                fields->setObjectForKey(d->keyAt(i), rows(d->valueAt(i)));
        // The merged fields are a plain dictionary; the class turns them back into a record of its
        // own kind, so the result is read like any other record of that class.
        record = prototype->perform("dictionaryWithDictionary:", {Value(fields)});
    }
    return record.isDictionary() ? record : Value();
}

// Every marker in the value replaced by its record.
Value withRecords(const Value& v) {
    // Arrays and dictionaries are rebuilt, not edited in place, and keep their order; other values
    // are returned as they are. The recursion stops at a marker, since the record that replaces it
    // is not searched again.
    if (v.isArray()) {
        std::vector<Value> items;
        for (const Value& item : *v.asArray()) items.push_back(withRecords(item));
        return Value::array(std::move(items));
    }
    if (!v.isDictionary()) return v;
    // The marker test comes before the plain-dictionary walk; otherwise a marker would be copied
    // through as ordinary data with its "@" keys.
    if (v.objectForKey("@record").isText() || !v.objectForKey("@item_type").isAbsent()) {
        if (Value record = markerRecord(v, withRecords); !record.isAbsent()) return record;
        XR_LOG_ERROR("offline sample: no record for the marker %@", v);
        // A marker without a record still yields an empty dictionary, so a list keeps its length
        // and the rows after it keep their positions.
        return Value::dictionary();
    }
    Value out = Value::dictionary();
    auto d = v.asDictionary();
    for (size_t i = 0; i < d->count(); ++i) out.setObjectForKey(d->keyAt(i), withRecords(d->valueAt(i)));
    return out;
}

}  // namespace

// Builds the identifier-to-builder rows once, on the first call, and returns the same vector from
// then on. init copies them into selectors_, where a repeated identifier with the same builder
// collapses into one entry.
const std::vector<std::pair<const char*, const char*>>& TestDataFactory::sampleTable() {
    static const std::vector<std::pair<const char*, const char*>> rows = [] {
        std::vector<std::pair<const char*, const char*>> r;
        // These names only override the builder of an identifier that is also in the full list
        // below; a name added here alone would have no effect.
        const char* empty[] = {"XRAlliesLayer", "XROracleLayer", "XRLieutenantsLayer", "XRLieutenantAssignPopup",
                               "XRBossListLayer", "XRProfileLayer", "XRSettingsFeedbackPopup",
                               "XRCashPopup", "XREnergyPopup", "XRStaminaPopup", "XRMoreLayer",
                               "intro_choose_name", "boss_fight_attack_failure",
                               "boss_fight_attack_success", "XRChatPopup", "nil_data"};
        const char* all[] = {
            "XRBattleRankLayer", "XRHomeLayer", "XRNewsLayer", "profileWall", "newsNewsTabs", "XRPropertiesLayer",
            "XRDuelLayer", "XRInvadeLayer", "XRBattleListLayer", "XRBattleExecutionLayer", "XRReputationLayer",
            "XRResearchLayer", "researchData", "XRAlliesLayer", "XROracleLayer", "XRLieutenantsLayer",
            "XRLieutenantAssignPopup", "XRBossListLayer", "XRGenericPopup", "XRBossSummonPopup", "XRTechLabLayer",
            "techLabDataRefresh", "bossListCreate", "bossListPublic", "bossListYours", "oracleCrateDynamic",
            "oracleMarket", "alliesHire", "alliesYours", "lieutenantsAssign", "XRChooseClassPopup", "XRMissingPopup",
            "lieutenantsCombine", "XRJobsLayer", "stage_list", "jobsData", "jobResultData", "XRStatsPopup",
            "XRBossFightInfoPopup", "bossFightAttackResult", "XRBossFightAttackPopup", "XRBossFightLayer",
            "bossFightMakePublic", "XRHealPopup", "XRBankPopup", "bankData", "chatMainData", "chatMessageData",
            "chatBossData", "chatRoomData", "chatRoomListData", "chatContactList", "chatPrivateData",
            "chatEmpireData", "XRProfileLayer", "profileStats", "XRGiftPopup", "set_message", "XRProfilePopup",
            "XRShopLayer", "shopWeaponsSubpage", "shopGearSubpage", "shopTechSubpage",
            "shopWeaponsSubpageTab", "shopGearSubpageTab", "shopTechSubpageTab", "propertyData",
            "XRPurchaseItemExpandedLayer", "XREmpireLayer", "XREmpireListLayer", "XREmpireChangeBannerPopup",
            "XREmpireDecidePopup", "XREmpirePendingRequestsPopup", "XREmpireManagePopup", "XREmpireCreatePopup",
            "XREmpireSettingsPopup", "empireManageDataRefresh", "XRSettingsFeedbackPopup", "XRSettingsHelpPopup",
            "XRCrateSinglePopup", "XRCrateTriplePopup", "XRExecutionFailurePopup", "XRExecutionSuccessPopup",
            "XRLevelUpPopup", "XRLieutenantUpPopup", "XRRankUpPopup", "playerData", "XRRewardPopup", "miniChatData",
            "XRCashPopup", "XREnergyPopup", "XRStaminaPopup", "classChoiceData", "XRSpeedUpPopup", "XRMoreLayer",
            "XRJobMasteredPopup", "boss_fight_ally_execute_fail", "boss_fight_ally_execute_success",
            "boss_fight_ally_hit", "boss_fight_bonus_cta", "boss_fight_bonus_cta_required",
            "boss_fight_bonus_lieutenant", "boss_fight_attack_cta_help", "boss_fight_attack_dead",
            "boss_fight_attack_execute_fail", "boss_fight_attack_execute_success", "boss_fight_attack_regular_hit",
            "boss_fight_attack_small_crit", "boss_fight_attack_small_damage", "empireBossData",
            "empire_add_boss_action", "empireBattleHomeData", "empireHomeData", "seasonalLeaderboardData",
            "seasonalLeaderboardBossData", "seasonalLeaderboardBattleData", "intro_choose_class", "is_registered", "XRJobAreaPopup", "XRJobPhonePopup",
            "account_bind", "account_retrieve", "XRAccountTransfer", "intro_choose_name", "boss_fight_attack_failure",
            "boss_fight_attack_success", "XRChatPopup", "nil_data", "XRQuickTipsPopup", "XREmpireOtherLayer",
            "change_name", "XRCrateLayer", "XRDailyPromoLayer", "XRScratcherLayer", "perform_research",
            "get_achievement_data", "claim_achievement", "get_starter_achievement_data", "claim_starter_achievement",
            "XRAchievementClaimedPopup", "XRArenaBattleListLayer", "arenaListData", "arenaRewardData",
            "arena_opt_in_or_cancel", "battle_list_battle_action", "battle_attack", "XRBossFPSFightLayer"};
        for (const char* id : all) {
            // The builder starts as the bundled file and each later test may replace it, so the
            // last match wins. The comparisons go through string_view because comparing two char
            // pointers would compare addresses, not text.
            const char* builder = kBundled;
            for (const char* e : empty)
                if (std::string_view(e) == id) builder = "emptySample";
            if (std::string_view(id) == "playerData") builder = "playerSample";
            if (std::string_view(id) == "miniChatData") builder = "miniChatSample";
            if (std::string_view(id) == "jobsData" || std::string_view(id) == "stage_list") builder = kJobs;
            r.emplace_back(id, builder);
            // The wall is listed twice, with the same builder.
            if (std::string_view(id) == "XRNewsLayer") r.emplace_back("profileWall", kBundled);
        }
        return r;
    }();
    return rows;
}

std::shared_ptr<TestDataFactory> TestDataFactory::factory() { return make<TestDataFactory>(); }

bool TestDataFactory::init() {
    // The draws come from the process's generator as it stands (the system's
    // strong one unless a test installed a seeded source); creating a factory
    // leaves it to every other user as it was.
    for (const auto& [identifier, builder] : sampleTable()) selectors_[identifier] = builder;
    return true;
}

// The bounds keep every draw non-negative, so the cast changes no value and callers can apply % or
// & directly. Each call advances the shared generator: with a seeded source, adding, removing or
// reordering draws changes the later outcomes.
uint32_t TestDataFactory::draw() {
    return static_cast<uint32_t>(KTRandom::randomIntegerWithMinimumMaximum(0, INT32_MAX));
}

// ---- requests ----------------------------------------------------------------------------------

void TestDataFactory::answerLater(const Value& request, bool action) {
    // taken_ goes up with each request and is not lowered when the answer is made; pending_ counts
    // only those still waiting.
    ++taken_;
    ++pending_;
    // The timer holds the factory weakly, so a factory released during the wait is not kept alive
    // and its answer is dropped. The request is captured by value and outlives the caller's
    // parameters.
    RunLoop::main().after(kAnswerDelay, [weak = weakSelfAs<TestDataFactory>(), request, action] {
        auto self = weak.lock();
        if (!self) return;
        // Lowered before the answer is built, so a delegate that sends another request while
        // handling the answer does not find this one still counted as waiting.
        --self->pending_;
        if (action) self->formatForActionResponse(request);
        else self->formatForSceneResponse(request);
    });
}

// The loading notice goes out before the answer is scheduled, so the receiver hears of the wait
// first. Scene requests carry their name under "identifier" and actions under "action", matching
// the key each formatter reads.
void TestDataFactory::getInformationForIdentifierWithParams(const Value& identifier, const Value& params) {
    const Value request = withKey(params, "identifier", identifier);
    notifyLoading(identifier);
    answerLater(request, false);
}

void TestDataFactory::submitUserActionWithParams(const Value& action, const Value& params) {
    const Value request = withKey(params, "action", action);
    notifyLoading(action);
    answerLater(request, true);
}

// Logout completes at once and is reported to the owner, not to the delegate that receives data
// and errors.
void TestDataFactory::logout() {
    if (auto owner = dataFactoryOwner()) owner->dataFactoryLogoutComplete();
}

void TestDataFactory::initialScene() { getInformationForIdentifierWithParams(Value("XRHomeLayer"), Value()); }

void TestDataFactory::losingFocus() {
    // Sent immediately, without the delay, the loading notice or the player data of a normal
    // answer.
    dataReceived(Value::dictionary({{Value("losing_focus"), Value::dictionary()}}));
}

// The services this factory does not offer end here: the delegate gets an error with code 1
// synchronously, and without a delegate nothing happens.
void TestDataFactory::fail(const char* description, const char* reason) {
    if (auto d = dataFactoryDelegate())
        d->dataFactoryError(this, KTError::errorWithKTCodeWithDescriptionAndReason(1, description, reason));
}

bool TestDataFactory::processRemoteNotification(const Value&) {
    fail("Could not process remote notification", kTestReasonShort);
    return false;
}

void TestDataFactory::receivedTokenFromApple(const std::vector<uint8_t>&) {
    fail("Could not handle token", kTestReasonShort);
}
void TestDataFactory::connectToFacebook() { fail("Could not connect to facebook", kTestReason); }
void TestDataFactory::facebookReauthWithPublishPermissions(const Value&) {
    fail("Could not reauth with facebook", kTestReason);
}
void TestDataFactory::getFacebookFriends() { fail("Could not get facebook friends", kTestReason); }
void TestDataFactory::sendFacebookAppRequestWithSuggestedFBidsAndMetaData(const std::string&, const Value&,
                                                                          const Value&) {
    fail("Could not send facebook app request", kTestReason);
}
void TestDataFactory::postToFacebookWallWithImgUrlAndLinkWithLinkTitle(const std::string&, const std::string&,
                                                                       const std::string&, const std::string&) {
    fail("Could not post to facebook wall", kTestReason);
}
void TestDataFactory::postMessageToTwitter(const std::string&) { fail("Could not post message to Twitter", kTestReason); }

// ---- answers -----------------------------------------------------------------------------------

void TestDataFactory::dataReceived(const Value& data) {
    // The delegate is looked up when the answer is delivered, so one replaced during the wait does
    // not get it; the current one does.
    if (auto d = dataFactoryDelegate()) d->dataFactoryDataReceived(this, data);
}

std::string TestDataFactory::getRandomPopup() {
    switch (draw() % 3) {
        case 2: return "XRRankUpPopup";
        case 1: return "XRLieutenantUpPopup";
        default: return "XRLevelUpPopup";
    }
}

// The result is a dictionary in every case: an unknown identifier, or a builder returning
// something else, gives an empty one. "playerData", for example, maps to "playerSample" and runs
// through perform, while "stage_list" goes to jobsSample with no stage and so shows stage 1.
Value TestDataFactory::getDictionaryForString(const std::string& identifier) {
    auto found = selectors_.find(identifier);
    if (found == selectors_.end()) return Value::dictionary();
    Value sample;
    if (found->second == kBundled) sample = bundledSample(identifier);
    else if (found->second == kJobs) sample = jobsSample(Value());
    else sample = perform(found->second);
    return sample.isDictionary() ? sample : Value::dictionary();
}

void TestDataFactory::formatForSceneResponse(const Value& request) {
    std::string identifier = request.objectForKey("identifier").stringValue();
    // Without a room name there is no single room to show, so the room list is answered, and under
    // the list's own name as well.
    if (identifier == "chatRoomData" && request.objectForKey("room_name").isAbsent()) identifier = "chatRoomListData";
    Value entry = getDictionaryForString(identifier);
    // The whole request, its identifier included, becomes the popup's "item", so the popup
    // describes what it was opened for. withKey works on a copy of the sample.
    if (identifier == "XRSpeedUpPopup") entry = withKey(entry, "item", request);
    // A shop page asked for from outside the shop opens the shop on that page.
    std::string answer = identifier;
    // Only the key changes. Asking for "shopGearSubpage" still loads that page's sample but
    // delivers it as "XRShopLayer".
    if (identifier == "shopWeaponsSubpage" || identifier == "shopGearSubpage" || identifier == "shopTechSubpage")
        answer = "XRShopLayer";
    Value data = Value::dictionary({{Value(answer), entry},
                                    {Value("playerData"), playerSample()},
                                    {Value("miniChatData"), miniChatSample()}});
    // About one answer in ten brings a random popup along, under the popup's own name. A second
    // draw, made only in that case, picks which of the three.
    if (draw() % 10 == 0) {
        const std::string popup = getRandomPopup();
        data.setObjectForKey(Value(popup), getDictionaryForString(popup));
    }
    if (identifier == "XRBossFightLayer")
        data.setObjectForKey(Value("XRChooseClassPopup"), getDictionaryForString("XRChooseClassPopup"));
    dataReceived(data);
}

void TestDataFactory::formatForActionResponse(const Value& request) {
    const std::string action = request.objectForKey("action").stringValue();
    const auto is = [&](std::initializer_list<const char*> names) {
        for (const char* n : names)
            if (action == n) return true;
        return false;
    };
    // The branches below work through two variables. id is the name the answer goes under, and
    // entry is its content; an entry left absent is filled from the sample table by id. A branch
    // therefore changes id, sets entry, or does both.
    std::string id = action;
    Value entry;
    if (is({"get_audio_settings", "buy_more_scratcher", "claim_scratcher"})) {
        // No entry of their own: the player data alone closes the loading notice.
        dataReceived(Value::dictionary({{Value("playerData"), playerSample()}, {Value("miniChatData"), miniChatSample()}}));
        return;
    }
    if (action == "battle_attack") {
        // The low two bits are zero in one draw out of four, which switches to the execution
        // layer; the other three keep the attack answer.
        id = (draw() & 3) != 0 ? "battle_attack" : "XRBattleExecutionLayer";
    } else if (is({"do_job", "do_job_animated"})) {
        // The items the job still lacks, or the attempt's view: the job's
        // result under the action's own name, where the mission map reads it.
        const Value quest = request.objectForKey("questId");
        // An odd draw reports missing items, an even one a job result. Only the result branch
        // leaves id equal to the action, which the mastered-popup test further down relies on.
        if (draw() & 1) {
            id = "XRMissingPopup";
            entry = withKey(getDictionaryForString(id), "job_id", quest);
        } else {
            // The action name appears twice in the final answer: for "do_job" the data is
            // {"do_job": {"do_job": result}}, since this entry is itself stored under id.
            entry = Value::dictionary({{Value(action), jobResultSample(quest)}});
        }
    } else if (action == "collect_cash_reserve") {
        id = "propertyData";
    } else if (action == "set_stage" || action == "collect_job") {
        // "set_stage" has no row in the sample table, so its entry must be built here; a lookup
        // would give an empty dictionary. Both actions take the stage from the request and fall
        // back to stage 1.
        id = action == "set_stage" ? "set_stage" : "jobsData";
        entry = jobsSample(request.objectForKey("stage"));
    } else if (action == "perform_execution") {
        id = (draw() & 1) ? "XRExecutionSuccessPopup" : "XRExecutionFailurePopup";
    } else if (is({"add_ally", "hire_ally"})) {
        id = "XRAlliesLayer";
    } else if (action == "choose_class") {
        id = "classChoiceData";
    } else if (action == "assign_lieutenant") {
        id = "lieutenantsAssign";
    } else if (action == "purchase_lieutenant") {
        id = "XRLieutenantsLayer";
    } else if (action == "item_purchase") {
        id = "XRPurchaseItemExpandedLayer";
    } else if (action == "chest_single_purchase") {
        id = "XRCrateSinglePopup";
    } else if (action == "chest_triple_purchase") {
        id = "XRCrateTriplePopup";
    } else if (action == "chest_purchase") {
        // The amount selects the popup: 1 opens the single crate, 2 or 3 the triple one.
        id = request.objectForKey("amount").longValue() >= 2 ? "XRCrateTriplePopup" : "XRCrateSinglePopup";
    } else if (action == "oracle_purchase") {
        id = "XROracleLayer";
    } else if (action == "boss_public") {
        id = "bossFightMakePublic";
    } else if (action == "missing_purchase") {
        // The item bought, named as the missing-items popup named it.
        Value bought = Value::dictionary();
        for (const char* key : {"item_category", "id", "amount"}) bought.setObjectForKey(Value(key), request.objectForKey(key));
        entry = Value::dictionary({{Value("items"), Value::array({bought})}});
    } else if (action == "missing_purchase_all_for_job") {
        // An empty dictionary is not absent, so it skips the table lookup and the action is
        // answered under its own name with no content.
        entry = Value::dictionary();
    } else if (is({"bank_deposit", "bank_withdraw", "bankData"})) {
        id = "bankData";
    } else if (is({"wall_post", "wall_comment"})) {
        id = "profileWall";
    } else if (action == "speed_up") {
        // The item is copied first, so setting the progress leaves the request as it was. A
        // request without an item dictionary starts from an empty one.
        Value item = request.objectForKey("item").isDictionary() ? request.objectForKey("item").copy() : Value::dictionary();
        // withKey keeps the other progress fields and replaces only the percentage. With no
        // progress in the item, the result is {"percentage": 0.95} alone.
        item.setObjectForKey(Value("building_progress"),
                             withKey(item.objectForKey("building_progress"), "percentage", Value(0.95)));
        entry = item;
    } else if (action == "combine_lieutenants") {
        id = "lieutenantsCombine";
    } else if (action == "XRChatPopup") {
        // As an action this name brings the empire chat data, whereas as a scene identifier the
        // table gives it the empty sample.
        id = "chatEmpireData";
    } else if (action == "boss_fight_attack") {
        id = "bossFightAttackResult";
    } else if (is({"techLabChangeSort", "techLabChangeFilter"})) {
        id = "techLabDataRefresh";
    } else if (is({"empire_manage_change_sort_action", "empire_manage_change_page_action"})) {
        id = "empireManageDataRefresh";
    } else if (action == "boss_fight_collect_action") {
        id = "boss_fight_attack_small_crit";
    } else if (is({"empireBossData", "empire_add_boss_action"})) {
        id = "empireBossData";
    } else if (is({"upgrade_stats", "heal_player", "favor_pack_buy", "boss_summon_action",
                   "boss_summon_component_request_action", "boss_fight_call_to_action", "empire_set_boss_action",
                   "empire_post_news_action", "empire_set_description_action", "empire_invite_player_action"})) {
        // These actions need no content of their own: they are answered with the empty sample
        // under "nil_data", and the player data beside it carries the update.
        id = "nil_data";
    }
    // Every other action (the same-named rows among them) answers its own sample.
    if (entry.isAbsent()) entry = getDictionaryForString(id);
    Value data = Value::dictionary({{Value(id), entry},
                                    {Value("playerData"), playerSample()},
                                    {Value("miniChatData"), miniChatSample()}});
    // Tests the result branch before drawing, so other actions use up no draw here. About one job
    // result in ten also announces mastery, and the general popup below may join it in the same
    // answer.
    if (id == action && is({"do_job", "do_job_animated"}) && draw() % 10 == 0)
        data.setObjectForKey(Value("XRJobMasteredPopup"), getDictionaryForString("XRJobMasteredPopup"));
    if (draw() % 10 == 0) {
        const std::string popup = getRandomPopup();
        data.setObjectForKey(Value(popup), getDictionaryForString(popup));
    }
    dataReceived(data);
}

// ---- samples -----------------------------------------------------------------------------------

Value TestDataFactory::bundledSample(const std::string& identifier) { return withRecords(sampleFile(identifier)); }

// Reads the file anew on each call and returns it with its markers unresolved, so a caller can
// still alter them. "playerData" is read from offline/playerData.json. A file that is unreadable,
// or whose top level is not an object, is logged and gives an empty dictionary.
Value TestDataFactory::sampleFile(const std::string& identifier) {
    const std::string path = Paths::bundleFile("offline/" + identifier + ".json");
    Error error;
    const auto text = readFile(path, &error);
    if (!text) {
        XR_LOG_ERROR("offline sample: %@", error.description());
        return Value::dictionary();
    }
    const Value sample = parseJson(*text, &error);
    if (!sample.isDictionary()) {
        XR_LOG_ERROR("offline sample %@ is no JSON object: %@", path, error.description());
        return Value::dictionary();
    }
    return sample;
}

Value TestDataFactory::jobResultSample(const Value& quest) {
    // The sample's record marker, naming the job asked for.
    Value result = sampleFile("jobResultData");
    // The job id is added before the markers are resolved, so it counts as an extra marker entry
    // and is merged into the record. A missing or null quest leaves the sample's own value.
    if (!quest.isAbsent() && !quest.isNull()) result.setObjectForKey(Value("job_id"), quest);
    return withRecords(result);
}

Value TestDataFactory::playerSample() { return bundledSample("playerData"); }

// Built in code, with no bundled file to read. The time labels are fixed texts, so they do not age
// between answers.
Value TestDataFactory::miniChatSample() {
    const auto line = [](const char* text, const char* name, const char* time) {
        return Value::dictionary({{Value("txt"), Value(text)}, {Value("name"), Value(name)}, {Value("time"), Value(time)}});
    };
    return Value::dictionary({{Value("chats"), Value::array({line("Anyone up for the boss tonight?", "Ava", "2m ago"),
                                                             line("Count me in.", "Rook", "Just Now")})}});
}

Value TestDataFactory::jobsSample(const Value& stage) {
    // The sample area as the server sends an area, moved to the stage asked
    // for: its id and that stage's map library.
    Value jobs = bundledSample("jobsData");
    // An absent or null stage becomes 1. Stage 3 gives the area the id 3, in the type the request
    // used, and the library maps/area_3/area_3.xml; whether such a map exists is not checked here.
    const Value id = stage.isAbsent() || stage.isNull() ? Value(1) : stage;
    // The area is copied, changed and put back, so the other fields of the sample's stage remain.
    // If the sample has no stage dictionary, the area holds just the id and the library.
    Value area = jobs.objectForKey("stage").isDictionary() ? jobs.objectForKey("stage").copy() : Value::dictionary();
    area.setObjectForKey(Value("id"), id);
    const std::string n = id.stringValue();
    area.setObjectForKey(Value("area_library"), Value("maps/area_" + n + "/area_" + n + ".xml"));
    jobs.setObjectForKey(Value("stage"), area);
    return jobs;
}
