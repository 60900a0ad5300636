// The attack options of the war (three rows of skills with their cost, icon
// and effect) and the rewards popup after the war.

#include "game/data/XRServerDataFactory.h"
#include "game/data/XRViewData.h"
#include "platform/foundation/Format.h"

using namespace XRViewData;

namespace {

// Only an absent value is replaced. A zero or false that was sent is kept.
Value orDefault(const Value& v, const Value& fallback) { return v.isAbsent() ? fallback : v; }

// Turns one sent skill into the form the attack row shows. The caller decides whether it is
// selected, since that depends on its place in the row and not on the skill's own data.
Value optionView(const Value& option, bool selected) {
    const Value type = option.objectForKey("type");
    const Value percent = option.objectForKey("percent");
    const Value desc = option.objectForKey("desc");
    Value info = desc;
    // With a percent, the number is put before the description: 25 and "Damage" give "25% Damage".
    // The doubled sign in the format stands for one literal percent sign. Without a percent, the
    // description is used alone.
    if (!percent.isAbsent()) info = Value(formatValues("%@%% %@", {percent, desc}));
    // An option of type "Execution" gets the localized button text; the others show the action
    // text as sent. The selected mark is written as the number 1 or 0, not as a boolean.
    return Value::dictionaryUntilAbsent({
        {Value("name"), option.objectForKey("name")},
        {Value("cost"), option.objectForKey("token_cost")},
        {Value("skill_id"), option.objectForKey("skill_id")},
        {Value("icon"), option.objectForKey("img")},
        {Value("disabled"), option.objectForKey("disabled")},
        {Value("fps"), option.objectForKey("fps")},
        {Value("type"), type},
        {Value("button_name"),
         type == Value("Execution") ? Value(localized("comm_execute", "Execute")) : option.objectForKey("action")},
        {Value("selected"), Value(selected ? 1 : 0)},
        {Value("info"), info},
    });
}

}  // namespace

Value XRServerDataFactory::getEmpireBattleAttacksDictionary(const Value& results) {
    Value entry;
    // The same view serves several requests, each with its own identifier. They are tried in this
    // order and the first one present wins. If none is there, entry stays absent after the loop.
    for (const char* key : {"empireBattleGetPlayerAttackOptionsData", "empireBattleGetBuildingAttackOptionsData",
                            "empireBattleAttackOptionsData", "empireBattleAttackOptionsDataRefresh"}) {
        entry = results.objectForKey(key);
        if (!entry.isAbsent()) break;
    }
    // A status with its class written as the class word.
    auto withClassName = [&](const Value& status) {
        // Copies the status before changing it, because the original is still needed with its
        // class id further down.
        Value copy = writableCopy(status);
        copy.setObjectForKey(Value("class"), Value(classNameForClassId(status.objectForKey("class"))));
        return copy;
    };
    const Value skills = entry.objectForKey("skills");
    Value attacks = Value::dictionary();
    // The rows are numbered from 1, so the keys read are attacks_1, attacks_2 and attacks_3. The
    // same keys are used in the result.
    for (int n = 1; n <= 3; ++n) {
        const std::string key = stringWithFormat("attacks_%d", n);
        const Value row = skills.objectForKey(key);
        // An index into the row's list counted from 0: a current of 2 selects the third option. An
        // index outside the list leaves the row with no selected option.
        const int64_t current = row.objectForKey("current").longValue();
        // Stays an empty array when the row has no list, so each of the three keys is still set in
        // the result.
        Value options = Value::array();
        if (auto list = row.objectForKey("list").asArray()) {
            for (size_t i = 0; i < list->count(); ++i) {
                options.append(optionView(list->at(i), static_cast<int64_t>(i) == current));
            }
        }
        attacks.setObjectForKey(Value(key), options);
    }
    // Kept in its sent form. The view's player_status gets the copy with the class word, while
    // ltData is made from this one, whose class has not been replaced.
    const Value status = entry.objectForKey("player_status");
    // Written to this view as text, with "(null)" when it is absent. The war building view turns
    // the same key into a boolean, so the two cannot be read alike.
    const Value holodeck = entry.objectForKey("holodeck");
    // Most fields here have a default of the type their reader gets otherwise: a text for
    // identifiers and linkages, an empty dictionary for the skill tables and the chat.
    Value view = Value::dictionary({
        {Value("player_status"), withClassName(status)},
        {Value("original_identifier"),
         orDefault(entry.objectForKey("original_identifier"), Value("empireBattleAttackOptionsData"))},
        {Value("attacks"), attacks},
        {Value("empire_id"), orDefault(entry.objectForKey("view_empire_id"), Value(""))},
        {Value("all_players"), orDefault(entry.objectForKey("all_players"), Value::dictionary())},
        {Value("target_status"), withClassName(entry.objectForKey("target_status"))},
        {Value("curr_tier_xml"), orDefault(entry.objectForKey("curr_tier_xml"), Value(""))},
        {Value("curr_tier_linkage"), orDefault(entry.objectForKey("curr_tier_linkage"), Value(""))},
        {Value("all_skills"), orDefault(entry.objectForKey("all_skills"), Value::dictionary())},
        {Value("building_skills"), orDefault(entry.objectForKey("building_skills"), Value::dictionary())},
        {Value("all_executions"), orDefault(entry.objectForKey("all_executions"), Value::dictionary())},
        {Value("war_chat"), orDefault(entry.objectForKey("empire_war_chat"), Value::dictionary())},
        {Value("ltData"), statusHeroRecord(status)},
        {Value("holodeck"), Value(holodeck.isAbsent() ? std::string("(null)") : formatValues("%@", {holodeck}))},
    });
    // The first-person attack screen also reads the attacked building, the
    // floor backgrounds and the attack used last; they pass through as sent.
    for (const char* key : {"building", "all_backgrounds", "prev_skill_id"}) {
        const Value value = entry.objectForKey(key);
        // The key is left out when nothing was sent, so a reader can test for its presence. No
        // default is put in its place.
        if (!value.isAbsent()) view.setObjectForKey(Value(key), value);
    }
    return view;
}

// The fields are read from the top of the results, not from an entry under an identifier. The
// names change on the way: txt_points becomes empire_txt, and txt_coins and txt_bonus become the
// two coin rewards.
Value XRServerDataFactory::getEmpireBattleRewardsDictionary(const Value& results) {
    constexpr const char* kParser = "getEmpireBattleRewardsDictionary:";
    // The two player tables are checked under their sent names, such as disp_1_mvp, before
    // processMVPInfo converts them. A missing table is therefore reported by the key it was
    // expected under and not by the view's key.
    return requiredDictionary(
        kParser, {
                     {"victory", results.objectForKey("victory")},
                     {"empire_txt", results.objectForKey("txt_points")},
                     {"standardClassCoinReward", results.objectForKey("txt_coins")},
                     {"bonusClassCoinReward", results.objectForKey("txt_bonus")},
                     {"empireName_1", results.objectForKey("disp_1_name")},
                     {"empireName_2", results.objectForKey("disp_2_name")},
                     {"empireLeaderboard_1",
                      processMVPInfo(requireValue(results.objectForKey("disp_1_mvp"), kParser, "disp_1_mvp"))},
                     {"empireLeaderboard_2",
                      processMVPInfo(requireValue(results.objectForKey("disp_2_mvp"), kParser, "disp_2_mvp"))},
                 });
}

// The names on the left are what the parsers are registered under. The rewards parser repeats its
// name as kParser for its own checks, so both need to change together.
XR_VIEW_DATA_PARSERS(EmpireWarAttackViewData,
                     XR_HANDLER("getEmpireBattleAttacksDictionary:", getEmpireBattleAttacksDictionary),
                     XR_HANDLER("getEmpireBattleRewardsDictionary:", getEmpireBattleRewardsDictionary));
