// Between wars: the alliance's own battlefield with its record, buildings and
// next war slot, the roster of one tower, and every member by tower.

#include "game/data/XRServerDataFactory.h"
#include "game/data/XRViewData.h"
#include "platform/foundation/Format.h"

using namespace XRViewData;

namespace {

// Builds the dictionaries behind the alliance's battlefield between wars from server replies. Each
// of the methods below picks its own entry out of the whole reply; the home view and the single
// tower also accept the reply of the action that changes them, so the same code refreshes the
// screen after a change. Player rows go through playerRowRecord with a field list, and levelText
// gives the tower roster and the all-towers list the same level label. The methods share no
// changing state, so they can run in any order.
constexpr const char* kHomeParser = "getEmpirePeacetimeBattleData:";
constexpr const char* kRosterParser = "getEmpirePeacetimeBuilding:";

// The pattern takes a whole number, so the level goes through intValue first; level 12 gives
// "LV12" with the default pattern.
Value levelText(const Value& row) {
    return Value(localized("comm_player_level_format", "LV%1$d", {Value(row.objectForKey("level").intValue())}));
}

}  // namespace

Value XRServerDataFactory::getEmpirePeacetimeBattleData(const Value& results) {
    Value entry = results.objectForKey("empireBattleHomeData");
    // The building swap answers under its own key; from here on both replies are read through the
    // same keys.
    if (entry.isAbsent()) entry = results.objectForKey("empire_battle_swap_buildings_action");
    const Value own = requireValue(entry.objectForKey("empire_data_own"), kHomeParser, "empire_data_own");
    const Value display = entry.objectForKey("next_battle").objectForKey("display");
    const Value slots = display.objectForKey("slots");
    // An empty list is handed on as an absent value, so it is treated just like a missing "slots"
    // key. This stands before slots.at(0), which needs a first entry.
    if (slots.count() == 0) requireValue(Value(), kHomeParser, "slots");

    // The slot of the next war hour, else the first slot.
    const int64_t nextHour = display.objectForKey("next_hour").longValue();
    // With slot keys 12 and 20, a next_hour of 20 picks the second slot, while a next_hour of 7
    // matches nothing and leaves the first one.
    Value slot = slots.at(0);
    if (auto list = slots.asArray()) {
        for (const Value& s : *list) {
            if (s.objectForKey("key").longValue() == nextHour) {
                slot = s;
                break;
            }
        }
    }
    // These four are checked by themselves because they are converted below. Once turned into a
    // number, a text or a bool, a missing value would look like a real one (a record of 0 or "not
    // an officer") and requiredDictionary could no longer notice it.
    const Value id = requireValue(own.objectForKey("id"), kHomeParser, "id");
    const Value wins = requireValue(own.objectForKey("wins"), kHomeParser, "wins");
    const Value losses = requireValue(own.objectForKey("losses"), kHomeParser, "losses");
    const Value officer = requireValue(own.objectForKey("is_officer"), kHomeParser, "is_officer");
    // The time shown is the text of the slot chosen above, but the timer comes from the reply's
    // own "next" value; the two are not derived from each other.
    const Value timeData = requiredDictionary(kHomeParser, {
                                                               {"timeZone", display.objectForKey("zones").objectForKey("short_name")},
                                                               {"nextBattleTime", slot.objectForKey("text")},
                                                               {"timerCount", display.objectForKey("next")},
                                                               {"allBattleSlots", slots},
                                                           });
    // battle_data is keyed by the alliance id as text, so id 42 reads the entry "42". Wins and
    // losses become one text: 12 wins and 3 losses give "(12-3)".
    const Value ownEmpire = requiredDictionary(
        kHomeParser, {
                         {"buildingInfo", entry.objectForKey("battle_data").objectForKey(textForm(id))},
                         {"empireId", id},
                         {"empireName", own.objectForKey("name")},
                         {"empireRecord", Value(stringWithFormat("(%d-%d)", wins.intValue(), losses.intValue()))},
                         {"empireBanner", own.objectForKey("img")},
                         {"empireMemberCount", own.objectForKey("count")},
                         {"isOfficer", Value(officer.boolValue())},
                         {"timeData", timeData},
                     });
    // The identifier stays "empireBattleHomeData" even when the data came from the building swap,
    // so both replies yield the same kind of view.
    return Value::dictionary({{Value("ownEmpire"), ownEmpire}, {Value("identifier"), Value("empireBattleHomeData")}});
}

// Gives one tower's roster. Offense and defense run through the same lambda, so a row has the same
// fields on either side.
Value XRServerDataFactory::getEmpirePeacetimeBuilding(const Value& results) {
    Value entry = results.objectForKey("XREmpireBattleTowerLayer");
    // Moving a player answers under this key, with the same layout as the tower layer.
    if (entry.isAbsent()) entry = results.objectForKey("empire_battle_move_player_action");
    auto roster = [&](const Value& rows) {
        return mapList(rows, [&](const Value& row) {
            return playerRowRecord(row, playerRowTranslations(),
                                   {
                                       {"player_id", row.objectForKey("id")},
                                       {"lvl_txt", levelText(row)},
                                       {"symbol", row.objectForKey("symbol")},
                                       {"level", row.objectForKey("level")},
                                       {"slot", row.objectForKey("slt")},
                                       {"building_id", row.objectForKey("bid")},
                                       {"image_small_filename", row.objectForKey("general")},
                                       {"name_txt", row.objectForKey("name")},
                                   },
                                   Value(2), kRosterParser);
        });
    };
    // Checked before boolValue turns it into a bool, since a missing flag must not pass for false.
    const Value officer = requireValue(entry.objectForKey("is_officer"), kRosterParser, "is_officer");
    return requiredDictionary(kRosterParser, {
                                                 {"building", entry.objectForKey("building")},
                                                 {"offense", roster(entry.objectForKey("offense"))},
                                                 {"defense", roster(entry.objectForKey("defense"))},
                                                 {"isOfficer", Value(officer.boolValue())},
                                             });
}

// Groups the members under their building id as text. Two rows with bid 7 and one without a
// building form give "7" with two records and "1000" with one.
Value XRServerDataFactory::getAllTowersDictionary(const Value& results) {
    const Value entry = results.objectForKey("empireBattleGuildPlayersData");
    Value members = Value::dictionary();
    if (auto rows = entry.objectForKey("members").asArray()) {
        for (const Value& row : *rows) {
            const Value form = row.objectForKey("building_form_id");
            // building_form_id is the one field marked false here, matching the test below that
            // expects it to be absent for some members.
            const Value record = playerRowRecord(row, playerRowTranslations(),
                                                 {
                                                     {"player_id", row.objectForKey("id")},
                                                     {"lvl_txt", levelText(row)},
                                                     {"symbol", row.objectForKey("symbol")},
                                                     {"level", row.objectForKey("level")},
                                                     {"building_form_id", form, false},
                                                     {"image_small_filename", row.objectForKey("general")},
                                                     {"name_txt", row.objectForKey("name")},
                                                 },
                                                 Value(2), "getAllTowersDictionary:");
            // "1000" collects the members without a building form. A real building with that id
            // would share the group.
            const Value building = form.isAbsent() ? Value("1000") : Value(textForm(form.objectForKey("bid")));
            Value list = members.objectForKey(building);
            if (list.isAbsent()) {
                list = Value::array();
                // The new array is stored before anything is appended, and later rows fetch it
                // from members again. The grouping therefore relies on a copied Value still
                // referring to the same array; otherwise the stored lists would stay empty.
                members.setObjectForKey(building, list);
            }
            list.append(record);
        }
    }
    Value view = Value::dictionary({{Value("members"), members}});
    // "members" is present even when the reply has no member list, but "buildings" appears just
    // when the reply has it, so readers must allow for its absence.
    setIfPresent(view, "buildings", entry.objectForKey("buildings"));
    return view;
}

XR_VIEW_DATA_PARSERS(EmpireBattleHomeViewData,
                     XR_HANDLER("getEmpirePeacetimeBattleData:", getEmpirePeacetimeBattleData),
                     XR_HANDLER("getEmpirePeacetimeBuilding:", getEmpirePeacetimeBuilding),
                     XR_HANDLER("getEmpireBattleChangeTimesDictionary:", getEmpireBattleChangeTimesDictionary),
                     XR_HANDLER("getAllTowersDictionary:", getAllTowersDictionary));
