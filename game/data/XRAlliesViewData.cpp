// The player's allies, the players that can be hired, adding an ally by
// code, and the stats view of the stats popup and the profile screen.

#include "game/data/XRServerDataFactory.h"
#include "game/data/XRViewData.h"
#include "platform/foundation/Format.h"

using namespace XRViewData;

namespace {

// Passed to the setExpected calls below as the name of the parser at work; it must match the name
// in the table at the end.
constexpr const char* kYoursParser = "getAlliesYoursDictionary:";

// The opponents' key map with its rank_id entry set to rank_idx. It is built once, on a copy, so
// that opponents parsed elsewhere keep their own mapping.
const Value& allyTranslations() {
    static const Value t = [] {
        Value copy = XRServerDataFactory::opponentTranslations().copy();
        copy.setObjectForKey(Value("rank_id"), Value("rank_idx"));
        return copy;
    }();
    return t;
}

// Starts from the map above, so a change there reaches owned allies too. The min_level entry is
// added for owned allies only; players for hire use the map above as it is.
const Value& ownAllyTranslations() {
    static const Value t = [] {
        Value copy = allyTranslations().copy();
        copy.setObjectForKey(Value("min_level"), Value("level"));
        return copy;
    }();
    return t;
}

// Level 12 reads "LV12" with the fallback format. The numbered placeholder lets a translation put
// the level anywhere in the text.
Value levelText(const Value& ally) {
    return Value(localized("comm_player_level_format_str", "LV%1$@", {ally.objectForKey("level")}));
}

// "%@" of a value; absent stays absent so that an ordered build ends there.
Value countText(const Value& v) { return v.isAbsent() ? Value() : Value(formatValues("%@", {v})); }

// One row of the stats view. The key, maximum and bonus fields name entries in the server's stats;
// each text after them is a localization key followed by its English fallback.
struct Stat {
    const char* key;
    const char* maximum;
    const char* bonus;
    const char* shortKey;
    const char* shortText;
    const char* longKey;
    const char* longText;
    const char* nameKey;
    const char* name;
    // Marks the stats that stay locked below level 10.
    bool unlocksAtLevel10;
};

// Values follow the field order of Stat. Attack and defense have no separate maximum at the
// server, so their rows name the same key twice.
constexpr Stat kStats[] = {
    {"energy", "energy_max", "energy_bonus", "stats_popup_energy_short_text", "Do more Jobs!",
     "stats_popup_energy_long_text",
     "Increase energy to perform more Jobs and Challenges. You can win money, xp and even lieutenants!", "comm_energy",
     "Energy", false},
    {"stamina", "stamina_max", "stamina_bonus", "stats_popup_stamina_short_text", "Battle and Execute!",
     "stats_popup_stamina_long_text",
     "Stamina is used to fight bosses and other players. It costs 2 skillpoints to increase one point of stamina.",
     "comm_stamina", "Stamina", false},
    {"attack", "attack", "attack_bonus", "stats_popup_attack_short_text", "Win using Attack!",
     "stats_popup_attack_long_text", "Attack heavily influences a battle or boss attack outcome.", "comm_attack",
     "Attack", true},
    {"defense", "defense", "defense_bonus", "stats_popup_defense_short_text", "Win using Defense!",
     "stats_popup_defense_long_text",
     "Defense heavily influences winning defensive battles and blocking damage from bosses.", "comm_defense",
     "Defense", true},
    {"health", "health_max", "health_bonus", "stats_popup_health_short_text", "Withstand Attacks!",
     "stats_popup_health_long_text", "Increase your health to take on more epic boss challenges.", "comm_health",
     "Health", true},
};

}  // namespace

// Turns each owned ally into an XRLieutenantItem record in three steps: a translated base, display
// fields written over it, then the wrapping record.
Value XRServerDataFactory::getAlliesYoursDictionary(const Value& results) {
    const Value yours = results.objectForKey("alliesYours");
    const Value allies = mapList(yours.objectForKey("allies"), [&](const Value& ally) {
        Value record =
            recordOperation("XRMutableLieutenantItem", "populateForServer:withTranslations:", ally, ownAllyTranslations());
        // The operation may hand back something other than a dictionary. A writable copy of the
        // server's entry then serves as the base, so that the fields below have somewhere to go.
        if (!record.isDictionary()) record = writableCopy(ally);
        setExpected(record, "empire_txt", ally.objectForKey("guild_name"), kYoursParser);
        record.setObjectForKey(Value("lvl_txt"), levelText(ally));
        setExpected(record, "name_txt", ally.objectForKey("name"), kYoursParser);
        setExpected(record, "id", ally.objectForKey("id"), kYoursParser);
        setExpected(record, "symbol", ally.objectForKey("symbol"), kYoursParser);
        const Value classId = ally.objectForKey("class");
        // Replaces the raw class id with the class name; an ally sent without a class counts as
        // "enforcer".
        record.setObjectForKey(Value("class"),
                               Value(classNameForClassId(classId.isAbsent() ? Value("enforcer") : classId)));
        return recordWithDictionary("XRLieutenantItem", record);
    });
    const Value sort = yours.objectForKey("sort");
    // A missing num_allies ends the build after the allies, so code and sort are lost with it. The
    // sort text has a fallback and is never absent itself.
    return Value::dictionaryUntilAbsent({
        {Value("allies"), allies},
        {Value("text"), countText(yours.objectForKey("num_allies"))},
        {Value("code"), yours.objectForKey("armycode")},
        {Value("sort"), sort.isAbsent() ? Value(localized("allies_by_level", "by Level")) : sort},
    });
}

Value XRServerDataFactory::getAlliesHireDictionary(const Value& results) {
    const Value hire = results.objectForKey("alliesHire");
    // One price for the whole list: with a next cost of 500, every player for hire shows 500,
    // whatever their level.
    const Value cost = hire.objectForKey("next_cost").objectForKey("cost");
    const Value allies = mapList(hire.objectForKey("hire_list"), [&](const Value& ally) {
        return getAllyDictionaryWithCostAndTranslations(ally, cost, allyTranslations());
    });
    return Value::dictionaryUntilAbsent(
        {{Value("allies"), allies}, {Value("text"), countText(hire.objectForKey("num_allies"))}});
}

Value XRServerDataFactory::getAllyDictionaryWithCostAndTranslations(const Value& ally, const Value& cost,
                                                                    const Value& translations) {
    // The order decides what a gap costs. A missing guild_name loses only the empire, which comes
    // last, but a missing cost also drops id, lt and empire.
    return Value::dictionaryUntilAbsent({
        {Value("name"), ally.objectForKey("name")},
        {Value("info"), levelText(ally)},
        {Value("cost"), cost},
        {Value("id"), ally.objectForKey("id")},
        {Value("lt"), heroRecord(ally, translations)},
        {Value("empire"), ally.objectForKey("guild_name")},
    });
}

// Has two results: a generic popup sent off at once through deliver, and the server's entry
// returned to the caller unchanged. The popup goes out even when the title is missing, but then
// with an empty dictionary, the message being dropped too.
Value XRServerDataFactory::getAddAllyDictionary(const Value& results) {
    const Value added = results.objectForKey("add_party_member");
    deliver(Value::dictionary({{Value("XRGenericPopup"),
                                Value::dictionaryUntilAbsent({{Value("title"), added.objectForKey("title")},
                                                              {Value("message"), added.objectForKey("msg")}})}}));
    return added;
}

Value XRServerDataFactory::getStatsPopupDictionary(const Value& results) {
    return getStatsDictionaryForIdentifier(results.objectForKey("update_player_stats"), Value("XRStatsPopup"));
}

// Builds one entry per stat and adds the unspent skill points beside them. The identifier changes
// only allowExpansion, which is true for "XRStatsPopup".
Value XRServerDataFactory::getStatsDictionaryForIdentifier(const Value& stats, const Value& identifier) {
    // The presence of energy_bonus stands for that of the whole stats block. Without it the answer
    // is an absent value, which callers can tell from an empty view.
    if (!stats.hasKey("energy_bonus")) return Value();
    const bool expands = identifier == Value("XRStatsPopup");
    // Level 9 is still locked; level 10 is open.
    const bool belowLevel10 = stats.objectForKey("level").longValue() < 10;
    const Value skillPoints = stats.objectForKey("skill_pts");
    Value view = Value::dictionary();
    for (const Stat& stat : kStats) {
        const bool locked = stat.unlocksAtLevel10 && belowLevel10;
        // Splits the total into two parts: energy_max 30 with energy_bonus 5 gives bonus 5 and
        // points 25.
        const Value bonus = stats.objectForKey(stat.bonus);
        // In 64 bits: a maximum and a bonus at the ends of the int range do not overflow.
        const int64_t points = int64_t(stats.objectForKey(stat.maximum).intValue()) - bonus.intValue();
        // A lock replaces the short text only; the points, bonus and long text are still filled
        // in.
        const std::string info = locked ? localized("stats_popup_unlock_at_level_10", "Unlock at Level 10")
                                        : localized(stat.shortKey, stat.shortText);
        // A stat without its bonus gets an empty entry, as bonus comes first. Missing skill points
        // drop availablePoints and locked from every stat.
        view.setObjectForKey(Value(stat.key),
                             Value::dictionaryUntilAbsent({
                                 {Value("bonus"), bonus},
                                 {Value("points"), Value(points)},
                                 {Value("info"), Value(info)},
                                 {Value("longText"), Value(localized(stat.longKey, stat.longText))},
                                 {Value("name"), Value(localized(stat.nameKey, stat.name))},
                                 {Value("key"), Value(stat.key)},
                                 {Value("allowExpansion"), Value(expands)},
                                 {Value("availablePoints"), skillPoints},
                                 {Value("locked"), Value(locked)},
                             }));
    }
    // This top-level "points" holds the skill points left to spend, while "points" inside a stat
    // is its value without the bonus.
    setExpected(view, "points", skillPoints, "getStatsDictionary:forIdentifier:");
    return view;
}

// The last two parsers take more than the reply: the ally parser also needs a cost and a key map,
// the stats parser an identifier.
XR_VIEW_DATA_PARSERS(AlliesViewData, XR_HANDLER("getAlliesYoursDictionary:", getAlliesYoursDictionary),
                     XR_HANDLER("getAlliesHireDictionary:", getAlliesHireDictionary),
                     XR_HANDLER("getHireResultDictionary:", getHireResultDictionary),
                     XR_HANDLER("getAddAllyDictionary:", getAddAllyDictionary),
                     XR_HANDLER("getStatsPopupDictionary:", getStatsPopupDictionary),
                     XR_HANDLER("getUpgradeStatsDictionary:", getUpgradeStatsDictionary),
                     XR_HANDLER("getAllyDictionary:withCost:andTranslations:",
                                getAllyDictionaryWithCostAndTranslations),
                     XR_HANDLER("getStatsDictionary:forIdentifier:", getStatsDictionaryForIdentifier));
