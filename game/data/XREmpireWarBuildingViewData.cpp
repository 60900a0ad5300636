// One war building in the tower screen (its core, defenders, attackers, the
// player's hero, chat and training state) and the same view after each
// action taken on the tower.

#include "game/data/XRServerDataFactory.h"
#include "game/data/XRViewData.h"

using namespace XRViewData;

namespace {

// Given to the checks of both the slots and the whole building. A missing field is thus reported
// under this name even when the building came with an attack, a heal or another action.
constexpr const char* kBuildingParser = "processEmpireWarBuilding:";

Value orDefault(const Value& v, const Value& fallback) { return v.isAbsent() ? fallback : v; }

}  // namespace

// Converts one building entry into the tower view. The tower screen and the action results below
// all come through here, so a new field added here appears in each of them. The slots of both
// sides are built by one lambda, with a flag for the defending side.
Value XRServerDataFactory::processEmpireWarBuilding(const Value& entry) {
    // These three are sent once for the whole building but are set on each visible slot, so that a
    // slot can be drawn without looking back at the building. They are optional and are skipped
    // when absent.
    const Value maxAnimations = entry.objectForKey("max_effect_animations");
    const Value priorityEffects = entry.objectForKey("priority_effect_ids");
    const Value effectMap = entry.objectForKey("effect_linkage_map");

    // The defense flag does more than fill is_defender: it makes "empty" a required field for
    // defenders and leaves it out for attackers, and it lets only defenders carry can_execute.
    auto slots = [&](const Value& rows, bool defense) {
        return mapList(rows, [&](const Value& row) {
            // Read before the split because both kinds of slot use it. It is required for an
            // invisible defender and optional for an invisible attacker and for any visible slot.
            const Value large = row.objectForKey("general_image_large");
            // An invisible slot asks for only a handful of fields, so missing health, name or
            // level data is not reported for it. It takes its id from player_id, while a visible
            // slot reads it from id.
            if (row.objectForKey("invisible").boolValue()) {
                // The class fallback is absent here, so no class word is worked out and no class
                // is required of the row.
                return playerRowRecord(row, playerRowTranslations(),
                                       {
                                           {"player_id", row.objectForKey("player_id")},
                                           {"invisible", Value(true)},
                                           {"empty", defense ? row.objectForKey("empty") : Value(), defense},
                                           {"image_large_filename", large, defense},
                                           {"is_defender", Value(defense)},
                                       },
                                       Value(), kBuildingParser);
            }
            // Holds the linkage of the animation, not a flag. The slot's "animated" field is true
            // whenever this value is present, whatever it contains, and the value itself goes on
            // as animation_linkage.
            const Value animated = row.objectForKey("animated");
            // Several sent names change here: general becomes image_small_filename, name becomes
            // name_txt and has_been_stunned becomes stunned. A row without a class is treated as
            // class id 2, which is then turned into its class word.
            return playerRowRecord(
                row, playerRowTranslations(),
                {
                    {"player_id", row.objectForKey("id")},
                    {"lvl_txt", Value(localized("comm_player_level_format", "LV%1$d",
                                                {Value(row.objectForKey("level").intValue())}))},
                    {"symbol", row.objectForKey("symbol")},
                    {"level", row.objectForKey("level")},
                    {"bid", row.objectForKey("bid")},
                    {"slt", row.objectForKey("slt")},
                    {"image_small_filename", row.objectForKey("general")},
                    {"empty", defense ? row.objectForKey("empty") : Value(), defense},
                    {"image_large_filename", large, false},
                    {"name_txt", row.objectForKey("name")},
                    {"health", row.objectForKey("health")},
                    {"health_max", row.objectForKey("health_max")},
                    {"armor", row.objectForKey("armor")},
                    {"armor_max", row.objectForKey("armor_max")},
                    {"effects", row.objectForKey("effects")},
                    {"points", row.objectForKey("points")},
                    {"stunned", row.objectForKey("has_been_stunned")},
                    {"can_execute", defense ? row.objectForKey("can_execute") : Value(), false},
                    {"maxAnimations", maxAnimations, false},
                    {"animated", Value(!animated.isAbsent())},
                    {"animation_linkage", animated, false},
                    {"priorityEffects", priorityEffects, false},
                    {"effectMap", effectMap, false},
                    {"class_name_text", row.objectForKey("class_name_text")},
                    {"is_defender", Value(defense)},
                },
                Value(2), kBuildingParser);
        });
    };

    // The backgrounds come in one group that is split into the attackers' side, the core, the
    // defenders' side and the basement. The core is passed on whole, and its animation file and
    // linkage are also set as fields of their own.
    const Value backgrounds = entry.objectForKey("building_backgrounds");
    const Value core = backgrounds.objectForKey("core");
    const Value chat = entry.objectForKey("empire_war_chat");
    // Fields taken straight from the entry have no default and are checked as required. Those that
    // may be missing are made present first: flags such as milestone and holodeck through
    // boolValue, the hero and reward tables through an empty dictionary. A new field that is not
    // sent each time needs one of these two treatments.
    return requiredDictionary(kBuildingParser, {
                                                   {"own_tower", entry.objectForKey("own_empire")},
                                                   {"empire_id", entry.objectForKey("view_empire_id")},
                                                   {"active_defenders", entry.objectForKey("num_active_defenders")},
                                                   {"player_status", entry.objectForKey("player_status")},
                                                   {"building", entry.objectForKey("building")},
                                                   {"battleEnded", entry.objectForKey("battle_over")},
                                                   {"offense", slots(entry.objectForKey("offense"), false)},
                                                   {"defense", slots(entry.objectForKey("defense"), true)},
                                                   {"battle_channel", chat.objectForKey("channel")},
                                                   {"channel_type", chat.objectForKey("channel_type")},
                                                   {"battle_winner", entry.objectForKey("battle_winner")},
                                                   {"eve_fps_killswitch", Value(entry.objectForKey("eve_fps_killswitch").boolValue())},
                                                   {"core_anim_xml", core.objectForKey("anim_xml")},
                                                   {"core_anim_linkage", core.objectForKey("anim_linkage")},
                                                   {"offense_backgrounds", backgrounds.objectForKey("off")},
                                                   {"core_background", core},
                                                   {"defense_backgrounds", backgrounds.objectForKey("def")},
                                                   {"basement_backgrounds", backgrounds.objectForKey("basement")},
                                                   {"ltData", statusHeroRecord(entry.objectForKey("player_status"))},
                                                   {"holodeck", Value(entry.objectForKey("holodeck").boolValue())},
                                                   {"available_heroes", orDefault(entry.objectForKey("available_heroes"), Value::dictionary())},
                                                   {"current_hero", orDefault(entry.objectForKey("current_hero"), Value::dictionary())},
                                                   {"level_id", orDefault(entry.objectForKey("level_id"), Value(""))},
                                                   {"campaign_id", orDefault(entry.objectForKey("campaign_id"), Value(""))},
                                                   {"milestone", Value(entry.objectForKey("milestone_complete").boolValue())},
                                                   {"objective_complete", Value(entry.objectForKey("objective_complete").boolValue())},
                                                   {"reward_data", orDefault(entry.objectForKey("reward_data"), Value::dictionary())},
                                               });
}

Value XRServerDataFactory::getEmpireWarBuilding(const Value& results) {
    // The full screen's entry is preferred. The refresh is read only when that entry is absent,
    // and both are expected to have the same layout, since they go through the same conversion.
    Value entry = results.objectForKey("XREmpireBattleTowerWarLayer");
    if (entry.isAbsent()) entry = results.objectForKey("empireBattlTowerWarRefresh");
    return processEmpireWarBuilding(entry);
}

namespace {

// Joins the converted building with the outcome of the attack. It needs the raw entry as well,
// because attack_results and updated_attacks are not part of the building view.
Value attackResult(const Value& building, const Value& entry, const char* parser) {
    // May be missing from an attack's answer, in which case an empty array is set so the required
    // check passes. The attack result has no such default.
    const Value updated = entry.objectForKey("updated_attacks");
    return requiredDictionary(parser, {{"building_data", building},
                                       {"result", entry.objectForKey("attack_results")},
                                       {"updated_attacks", updated.isAbsent() ? Value::array() : updated}});
}

}  // namespace

// One entry holds both the tower after the attack and the result of the attack, so it is read
// twice: once as a building and once by attackResult.
Value XRServerDataFactory::getEmpireBattleAttackPlayerDictionary(const Value& results) {
    const Value entry = results.objectForKey("empire_battle_attack_player_action");
    return attackResult(processEmpireWarBuilding(entry), entry, "getEmpireBattleAttackPlayerDictionary:");
}

// Takes the same path as an attack on a player and gives the same three fields. Only the
// identifier and the name used in the checks differ.
Value XRServerDataFactory::getEmpireBattleAttackBuildingDictionary(const Value& results) {
    const Value entry = results.objectForKey("empire_battle_attack_building_action");
    return attackResult(processEmpireWarBuilding(entry), entry, "getEmpireBattleAttackBuildingDictionary:");
}

// Gives only the tower after the action, under building_data, the same key the attack results use.
// A reader can therefore refresh the tower in the same way after a heal or an attack.
Value XRServerDataFactory::getEmpireBattleHealDictionary(const Value& results) {
    return Value::dictionary(
        {{Value("building_data"), processEmpireWarBuilding(results.objectForKey("empire_battle_heal_action"))}});
}

// Has the same form as the heal result; only the action's identifier differs.
Value XRServerDataFactory::getEmpireBattleArmorDictionary(const Value& results) {
    return Value::dictionary(
        {{Value("building_data"), processEmpireWarBuilding(results.objectForKey("empire_battle_armor_action"))}});
}

// The whole entry is treated as a building here too, so this action's answer must carry the full
// set of tower fields and not just what changed.
Value XRServerDataFactory::getEmpireBattleNukeDictionary(const Value& results) {
    return Value::dictionary({{Value("building_data"),
                               processEmpireWarBuilding(results.objectForKey("empire_battle_activate_nuke_action"))}});
}

// The building conversion is registered under its own name too, besides being called by the
// methods above. It then receives the building entry directly, without an identifier to look up
// first.
XR_VIEW_DATA_PARSERS(EmpireWarBuildingViewData, XR_HANDLER("getEmpireWarBuilding:", getEmpireWarBuilding),
                     XR_HANDLER("getEmpireBattleAttackPlayerDictionary:", getEmpireBattleAttackPlayerDictionary),
                     XR_HANDLER("getEmpireBattleAttackBuildingDictionary:", getEmpireBattleAttackBuildingDictionary),
                     XR_HANDLER("getEmpireBattleHealDictionary:", getEmpireBattleHealDictionary),
                     XR_HANDLER("getEmpireBattleArmorDictionary:", getEmpireBattleArmorDictionary),
                     XR_HANDLER("getEmpireBattleNukeDictionary:", getEmpireBattleNukeDictionary),
                     XR_HANDLER("getEmpireBattleNukeLaunchDictionary:", getEmpireBattleNukeLaunchDictionary),
                     XR_HANDLER("getEmpireBattleSelectPopupDictionary:", getEmpireBattleSelectPopupDictionary),
                     XR_HANDLER("processEmpireWarBuilding:", processEmpireWarBuilding));
