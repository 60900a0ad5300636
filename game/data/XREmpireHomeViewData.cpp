// The alliance screen: which segment a reply opens, the home view of the own
// alliance and the view of another one, season trophies, and the boss vote.

#include <algorithm>

#include "game/data/XRServerDataFactory.h"
#include "game/data/XRViewData.h"
#include "platform/foundation/Format.h"

using namespace XRViewData;

namespace {

// Turns alliance replies into the sections of the alliance screen. getEmpireLayerData looks at
// which keys a reply holds and passes it to the matching method, here or among the battle and
// season boards. The own alliance and another one are built by separate methods that share the
// helpers for members, banner, texts, trophies and boss, so their results have nearly the same
// shape. The boss vote is built separately: its records are made first, then sorted, then
// rearranged around the chosen boss.
constexpr const char* kHomeParser = "getEmpireData:";
constexpr const char* kTrophyParser = "processTrophies:";

// Built on the first call and then shared by reference between both alliance views, so it must be
// treated as read-only.
const Value& memberTranslations() {
    static const Value t = Value::dictionary({{Value("rarity"), Value("general_rarity")},
                                              {Value("stars"), Value("general_stars")},
                                              {Value("image"), Value("player_lt_small")},
                                              {Value("rank_id"), Value("rank_idx")}});
    return t;
}

// Used for the home view's boss as well as for the vote list, so a change here affects both.
const Value& bossTranslations() {
    static const Value t = Value::dictionary({{Value("owner_id"), Value("creator_id")}});
    return t;
}

// {"info": value}, empty when the value is missing.
Value infoOf(const Value& value) {
    // A missing value still gives a dictionary, so missing news, motto or stats do not put an
    // absent value into the lists given to dictionaryUntilAbsent.
    Value out = Value::dictionary();
    setIfPresent(out, "info", value);
    return out;
}

// An img of "crest" gives "crest.png". A missing one stays absent instead of becoming a file name
// without a stem.
Value bannerImage(const Value& guild) {
    const Value image = guild.objectForKey("img");
    return image.isAbsent() ? Value() : Value(formatValues("%@.png", {image}));
}

// {"info": the boss tab's invitation, "boss": the record}.
Value bossSection(const Value& boss) {
    // The text comes first and is present in any case, so an absent boss cannot take it away.
    return Value::dictionaryUntilAbsent(
        {{Value("info"), Value(localized("empire_boss_top_other_message",
                                         "Fight the boss all your empire members are fighting! Go to the boss tab to "
                                         "vote up or down for the boss you want all members to focus on."))},
         {Value("boss"), boss}});
}

}  // namespace

// The order decides when a reply holds several of these keys: the battlefield wins over the
// boards, and the boards over the plain alliance entries. A reply with none of them gives an
// absent Value.
Value XRServerDataFactory::getEmpireLayerData(const Value& results) {
    if (results.hasKey("empireBattleHomeData")) return getEmpirePeacetimeBattleData(results);
    if (results.hasKey("seasonalLeaderboardBossData")) return getEmpireLeadersBossData(results);
    if (results.hasKey("seasonalLeaderboardBattleData")) return getEmpireLeadersBattleData(results);
    for (const char* key : {"XREmpireLayer", "XREmpireOtherLayer", "empire_join_action"}) {
        // getEmpireData expects the entry itself, so the entry is unwrapped here, while the
        // methods above get the whole reply and find their own key. Another alliance's entry also
        // takes this path, not getEmpireOtherDictionary.
        if (const Value entry = results.objectForKey(key); !entry.isAbsent()) return getEmpireData(entry);
    }
    return Value();
}

namespace {

// The member records of an alliance, in reply order.
template <class RowRecord>
Value memberRecords(const Value& members, const Value& allianceName, RowRecord&& rowRecord) {
    // The caller passes the record maker, so each view can report under its own parser name.
    return mapList(members, [&](const Value& row) {
        const Value level = row.objectForKey("player_level");
        // The level is used twice: as sent in the label (30 gives "LV30") and as a 64-bit number
        // in "level". The field list is a temporary that ends with this call, so rowRecord must
        // use it at once and not keep it.
        return rowRecord(row, std::initializer_list<XRServerDataFactory::RowField>{
                                  {"player_id", row.objectForKey("player_id")},
                                  {"lvl_txt", Value(localized("comm_player_level_format_str", "LV%1$@", {level}))},
                                  {"name_txt", row.objectForKey("player_name")},
                                  {"empire_txt", allianceName},
                                  {"symbol", row.objectForKey("symbol")},
                                  {"level", Value(static_cast<long long>(level.longValue()))},
                              });
    });
}

}  // namespace

// Takes the alliance entry, not the whole reply. Members and join requests come from guild_info,
// while the name, id, trophies and texts come from guild; only the alliance name on the member
// rows is taken from guild_info.
Value XRServerDataFactory::getEmpireData(const Value& entry) {
    const Value guild = entry.objectForKey("guild");
    const Value info = entry.objectForKey("guild_info");
    const Value monster = entry.objectForKey("guild_monster");
    const Value allies = memberRecords(info.objectForKey("members"), info.objectForKey("name"),
                                       [&](const Value& row, std::initializer_list<RowField> fields) {
                                           return playerRowRecord(row, memberTranslations(), fields, Value("enforcer"),
                                                                  kHomeParser);
                                       });
    // Without a monster, or with an empty one, the boss is made by the same operation that the
    // other alliance's view uses, so the boss section is built in either case.
    const Value boss = monster.isDictionary() && monster.count() > 0
                           ? itemRecord("XRBossItem", monster, bossTranslations())
                           : recordOperation("XRBossItem", "populateItemFromTestFactory:", Value(0));
    // Keep the order of the entries: the list is read until an absent value, so a guild without
    // "img" would lose "trophies" and what follows, "identifier" included. "notifications" is the
    // number of open join requests.
    return Value::dictionaryUntilAbsent({
        {Value("allies"), allies},
        {Value("name"), guild.objectForKey("name")},
        {Value("notifications"), Value(static_cast<unsigned long>(info.objectForKey("requests").count()))},
        {Value("empireId"), guild.objectForKey("id")},
        {Value("empire"), bannerImage(guild)},
        {Value("trophies"), processTrophies(guild.objectForKey("season_trophies"))},
        {Value("news"), infoOf(guild.objectForKey("gmPost"))},
        {Value("motto"), infoOf(guild.objectForKey("desc"))},
        {Value("stats"), infoOf(entry.objectForKey("empire_stats"))},
        {Value("boss"), bossSection(boss)},
        {Value("identifier"), Value("empireHomeData")},
    });
}

// Takes the whole reply and unwraps it itself. Here the members sit under guild, not under
// guild_info as in getEmpireData.
Value XRServerDataFactory::getEmpireOtherDictionary(const Value& results) {
    const Value entry = results.objectForKey("XREmpireOtherLayer");
    const Value guild = entry.objectForKey("guild");
    const Value allies = memberRecords(guild.objectForKey("members"), guild.objectForKey("name"),
                                       [&](const Value& row, std::initializer_list<RowField> fields) {
                                           return playerRowRecord(row, memberTranslations(), fields, Value("enforcer"),
                                                                  "getEmpireOtherDictionary:");
                                       });
    // No monster is read from this reply; the boss comes from the fixed operation each time.
    const Value boss = recordOperation("XRBossItem", "populateItemFromTestFactory:", Value(0));
    // Unlike the own alliance's view, this one shows no join requests (a fixed 0) and carries no
    // "identifier".
    return Value::dictionaryUntilAbsent({
        {Value("allies"), allies},
        {Value("name"), guild.objectForKey("name")},
        {Value("empireId"), guild.objectForKey("id")},
        {Value("notifications"), Value(0)},
        {Value("empire"), bannerImage(guild)},
        {Value("trophies"), processTrophies(guild.objectForKey("season_trophies"))},
        {Value("news"), infoOf(guild.objectForKey("gmPost"))},
        {Value("motto"), infoOf(guild.objectForKey("desc"))},
        {Value("stats"), infoOf(entry.objectForKey("empire_stats"))},
        {Value("boss"), bossSection(boss)},
    });
}

Value XRServerDataFactory::processTrophies(const Value& trophies) {
    return mapList(trophies, [](const Value& trophy) {
        const std::string type = trophy.stringForKey("type");
        // The "%@" is passed on unfilled as part of the linkage text. A type other than "boss" or
        // "battle", a missing one included, gets the banner pattern.
        const char* linkage = type == "boss" ? "trophy_boss_%@" : type == "battle" ? "trophy_eve_%@" : "trophy_banner_%@";
        // Only an exact "banner" gets the short record. An unknown type shares the banner linkage
        // but goes on to the full record, with rank and year.
        if (type == "banner") {
            return requiredDictionary(kTrophyParser,
                                      {{"image", trophy.objectForKey("rank_image")}, {"linkage", Value(linkage)}});
        }
        return requiredDictionary(kTrophyParser, {{"image", trophy.objectForKey("rank_image")},
                                                  {"rank", trophy.objectForKey("rank")},
                                                  {"year", textFormOrAbsent(trophy.objectForKey("season_year"))},
                                                  {"linkage", Value(linkage)}});
    });
}

Value XRServerDataFactory::getEmpireBossData(const Value& results) {
    Value entry;
    // The screen's own reply and the replies to adding a boss and to voting are read alike; the
    // first entry present is used.
    for (const char* key : {"empireBossData", "empire_add_boss_action", "empire_boss_vote_action"}) {
        entry = results.objectForKey(key);
        if (!entry.isAbsent()) break;
    }
    std::vector<Value> bosses;
    forEachValue(entry.objectForKey("voting_list"), [&](const Value&, const Value& boss) {
        if (!boss.isAbsent()) bosses.push_back(itemRecord("XREmpireBossItem", boss, bossTranslations()));
    });
    // Most votes first, then most time left. Bosses with 5 votes and 100 left, 5 votes and 300
    // left, and 8 votes end up as 8, 5 with 300, 5 with 100. The sort is stable, so full ties keep
    // the reply's order.
    std::stable_sort(bosses.begin(), bosses.end(), [](const Value& a, const Value& b) {
        const int64_t votesA = a.objectForKey("votes").longValue(), votesB = b.objectForKey("votes").longValue();
        if (votesA != votesB) return votesA > votesB;
        return a.objectForKey("timeLeft").doubleValue() > b.objectForKey("timeLeft").doubleValue();
    });
    // The alliance's chosen boss goes first (of several, the last met).
    const int64_t top = entry.objectForKey("top").longValue();
    // Two passes with opposite tests take over each boss exactly once, and the rest keep their
    // sorted order: owners 4, 9, 2 with top 9 become 9, 4, 2.
    std::vector<Value> ordered;
    ordered.reserve(bosses.size());
    for (const Value& boss : bosses) {
        if (boss.objectForKey("ownerId").longValue() == top) ordered.insert(ordered.begin(), boss);
    }
    for (const Value& boss : bosses) {
        if (boss.objectForKey("ownerId").longValue() != top) ordered.push_back(boss);
    }
    // The list is moved into the result, so ordered must not be read after this.
    return requiredDictionary(
        "getEmpireBossData:",
        {{"info", Value(localized("empire_boss_top_message",
                                  "Fight the boss all your empire members are fighting! Vote up or down for the boss "
                                  "you want all members to focus on. Add your boss to be voted."))},
         {"bosses", Value::array(std::move(ordered))}});
}

// The registered methods do not all expect the same argument: getEmpireLayerData takes a whole
// reply, getEmpireData an alliance entry and processTrophies a trophy list.
XR_VIEW_DATA_PARSERS(EmpireHomeViewData, XR_HANDLER("getEmpireLayerData:", getEmpireLayerData),
                     XR_HANDLER("getEmpireHomeData:", getEmpireHomeData),
                     XR_HANDLER("getEmpireOtherDictionary:", getEmpireOtherDictionary),
                     XR_HANDLER("getEmpireBossData:", getEmpireBossData),
                     XR_HANDLER("getEmpireData:", getEmpireData), XR_HANDLER("processTrophies:", processTrophies));
