// The seasonal alliance boards: the boss board ranked by points and the
// battle board ranked by war results in leagues, for one season and page.

#include <algorithm>
#include <limits>

#include "framework/ui/util/KTExtras.h"
#include "game/data/XRServerDataFactory.h"
#include "game/data/XRViewData.h"
#include "platform/foundation/Format.h"

using namespace XRViewData;

namespace {

// Builds the season boards for bosses and battles. A reply enters either through the method of a
// known board, which looks up the list type by name, or through getEmpireLeaderData, which follows
// the option marked as selected; both ways end in the matching method that takes a list type. That
// method checks the option lists, picks the season, makes the rows through leaderRows with its own
// score text and adds the trophy last. The battle board also prepares the leagues. The parser name
// is passed down to the shared helpers, so a missing value is tied to its board.
constexpr const char* kBossParser = "getEmpireLeadersBossData:withListType:";
constexpr const char* kBattleParser = "getEmpireLeadersBattleData:withListType:";

// The list-type key of the last option with the name; absent when none has it.
Value listTypeNamed(const Value& board, std::string_view name) {
    // The result is the option's key, not the option: an option "1" named "BOSS" gives "1". When
    // it stays absent, the board methods put in their own default.
    Value key;
    const Value options = board.objectForKey("leaderboard_types_options");
    forEachValue(options, [&](const Value& k, const Value& option) {
        if (option.stringForKey("name") == name) key = k;
    });
    return key;
}

// The season shown: the first (or last) selected one, else the first listed.
Value chosenSeason(const Value& seasons, bool lastSelected) {
    // With seasons A, B and C, of which B and C are selected, lastSelected gives C and otherwise
    // B; with none selected it is A. The fallback needs a first entry, so callers pass the list
    // through requireFilled beforehand.
    Value chosen;
    if (auto list = seasons.asArray()) {
        for (const Value& season : *list) {
            if (!season.objectForKey("selected").boolValue()) continue;
            chosen = season;
            if (!lastSelected) break;
        }
    }
    return chosen.isAbsent() ? seasons.at(0) : chosen;
}

// A value that must be present and not empty.
Value requireFilled(const Value& value, const char* parser, const char* key) {
    // Only dictionaries and arrays are tested for being empty, and an empty one is turned into an
    // absent value so that it counts as missing. Other values, such as an empty text, go on
    // unchanged.
    const bool empty = (value.isDictionary() || value.isArray()) && value.count() == 0;
    return requireValue(empty ? Value() : value, parser, key);
}

// Makes the rows of either board; score is called once per row and returns the text for "rankpts".
// The place goes into "order" beside the alliance's own dictionary, not inside it, and a member
// count of 25 is shown as "(25)".
template <class Score>
Value leaderRows(const Value& rows, const char* parser, Score&& score) {
    return mapList(rows, [&](const Value& row) {
        const Value empire = requiredDictionary(parser, {
                                                            {"empirename", row.objectForKey("name")},
                                                            {"empiresize", Value(formatValues("(%@)", {row.objectForKey("member_count")}))},
                                                            {"empireicon", row.objectForKey("standard_img")},
                                                            {"empireid", row.objectForKey("guild_id")},
                                                            {"rankpts", Value(score(row))},
                                                        });
        return requiredDictionary(parser, {{"empire", empire}, {"order", row.objectForKey("rank")}});
    });
}

// The trophy of the alliance's place, when its ranking has a plate image.
void addTrophy(const Value& view, const Value& ranking, const Value& season, const char* linkage, const char* parser) {
    const Value plate = ranking.objectForKey("rank_plate_image");
    // Without a plate image the view simply has no "current_trophy" key, so readers must allow for
    // that.
    if (plate.isAbsent()) return;
    // The entry is written through a const reference into the caller's dictionary, which must
    // therefore exist already. The year is that of the season shown, while the rank text comes
    // from the ranking.
    view.setObjectForKey(Value("current_trophy"),
                         requiredDictionary(parser, {{"image", plate},
                                                     {"rank", textFormOrAbsent(ranking.objectForKey("current_rank_desc"))},
                                                     {"year", textFormOrAbsent(season.objectForKey("season_year"))},
                                                     {"linkage", Value(linkage)}}));
}

}  // namespace

Value XRServerDataFactory::getEmpireLeadersBossData(const Value& results) {
    const Value board = results.objectForKey("seasonalLeaderboardBossData");
    return getEmpireLeadersBossDataWithListType(board, listTypeNamed(board, "BOSS"));
}

Value XRServerDataFactory::getEmpireLeadersBattleData(const Value& results) {
    const Value board = results.objectForKey("seasonalLeaderboardBattleData");
    return getEmpireLeadersBattleDataWithListType(board, listTypeNamed(board, "BATTLE"));
}

Value XRServerDataFactory::getEmpireLeaderData(const Value& results) {
    Value board = results.objectForKey("seasonalLeaderboardData");
    // The board may come wrapped under its key or be passed directly as the argument.
    if (board.isAbsent()) board = results;
    Value view;
    // Set once a known board has been built, because the visiting callback cannot break out of the
    // loop; later selected options are then ignored.
    bool chosen = false;
    forEachValue(board.objectForKey("leaderboard_types_options"), [&](const Value& key, const Value& option) {
        if (chosen || !option.objectForKey("selected").boolValue()) return;
        const std::string name = option.stringForKey("name");
        if (name == "BOSS") {
            view = getEmpireLeadersBossDataWithListType(board, key);
        } else if (name == "BATTLE") {
            view = getEmpireLeadersBattleDataWithListType(board, key);
        } else {
            // A selected option with another name does not count as chosen, so a later selected
            // "BOSS" or "BATTLE" can still be used. If none follows, the result is an absent
            // Value.
            return;
        }
        chosen = true;
    });
    return view;
}

Value XRServerDataFactory::getEmpireLeadersBossDataWithListType(const Value& board, const Value& listType) {
    const Value seasons = requireFilled(board.objectForKey("seasons_options"), kBossParser, "seasons_options");
    const Value ranking = board.objectForKey("guild_ranking_info");
    // Of several selected seasons this board shows the last, whereas the battle board shows the
    // first.
    const Value season = chosenSeason(seasons, true);
    // Points are read as 64-bit numbers, so totals above the 32-bit range keep their value.
    const Value leaders = leaderRows(board.objectForKey("leaderboard_data"), kBossParser, [](const Value& row) {
        return formatValues("%@ pts",
                            {Value(KTNumberExtras::withCommas(Value(static_cast<long long>(row.objectForKey("points").longValue()))))});
    });
    // When the options named no boss list, the list type is "1"; the battle board uses "2" in the
    // same place.
    Value view = requiredDictionary(kBossParser, {
                                                     {"leaders", leaders},
                                                     {"time_filter_options", seasons},
                                                     {"time_filter", season},
                                                     {"list_type", listType.isAbsent() ? Value("1") : listType},
                                                     {"rank", ranking},
                                                     {"current_page", board.objectForKey("current_page")},
                                                     {"total_pages", board.objectForKey("num_of_pages")},
                                                     {"type_options", board.objectForKey("leaderboard_types_options")},
                                                     {"identifier", Value("seasonalLeaderboardBossData")},
                                                 });
    // Added after the required values, so an alliance without a plate image still gets its board.
    addTrophy(view, ranking, season, "trophy_boss_small", kBossParser);
    return view;
}

// Works like the boss board, with two additions: the leagues as a filter, and the name of the
// alliance's own league in "rank".
Value XRServerDataFactory::getEmpireLeadersBattleDataWithListType(const Value& board, const Value& listType) {
    const Value seasons = requireFilled(board.objectForKey("seasons_options"), kBattleParser, "seasons_options");
    const Value tiers = requireFilled(board.objectForKey("tier_options"), kBattleParser, "tier_options");
    const Value ranking = board.objectForKey("guild_ranking_info");
    const Value season = chosenSeason(seasons, false);

    // The leagues: titles written out, the alliance's own league named.
    const int64_t ownTier = ranking.objectForKey("tier").longValue();
    // Stays in place when no listed tier has the alliance's number.
    Value tierName = Value(localized("empire_league_bronze", "Bronze"));
    std::vector<Value> leagues;
    Value chosenLeague;
    forEachValue(tiers, [&](const Value&, const Value& tier) {
        const Value title = tier.objectForKey("title");
        // Taken before the title is written out: a tier titled "Gold" gives the tier name "Gold",
        // but "Gold League" in the filter list.
        if (tier.objectForKey("tier").longValue() == ownTier) tierName = title;
        // The title is changed in a copy. Changing the board's own tier would add "League" a
        // second time if the same board were read again.
        Value league = writableCopy(tier);
        league.setObjectForKey(Value("title"), Value(localized("empire_league_variable_format", "%1$@ League", {title})));
        leagues.push_back(league);
        // Of several selected leagues the last one visited is kept.
        if (league.objectForKey("selected").boolValue()) chosenLeague = league;
    });
    // This must stay before the sort, as it takes the first league of the reply and not the lowest
    // tier. With tiers 3, 1, 2 and none selected, the filter is tier 3 while the options run 1, 2,
    // 3.
    if (chosenLeague.isAbsent() && !leagues.empty()) chosenLeague = leagues.front();
    std::stable_sort(leagues.begin(), leagues.end(), [](const Value& a, const Value& b) {
        return a.objectForKey("tier").longValue() < b.objectForKey("tier").longValue();
    });
    // The league name is added to a copy, so the ranking inside the board is left as it came.
    Value rank = writableCopy(ranking);
    rank.setObjectForKey(Value("tier_name"), tierName);

    const Value leaders = leaderRows(board.objectForKey("leaderboard_data"), kBattleParser, [](const Value& row) {
        // Counts in 64 bits, their sum held at the range's ends; the share a
        // percentage within 0 to 100.
        const int64_t wins = row.objectForKey("wins").longValue();
        const int64_t losses = row.objectForKey("losses").longValue();
        const int64_t games = saturatingAdd(wins, losses);
        // No games gives 0 and avoids a division by zero. The fraction is cut off, not rounded: 2
        // wins and 1 loss give 66. Clamping comes before the conversion to an integer, so odd
        // counts stay in range: 5 wins and -3 losses would be 250 and become 100.
        const int64_t percent =
            games == 0 ? 0
                       : static_cast<int64_t>(std::clamp(static_cast<float>(wins) / static_cast<float>(games) * 100.0f, 0.0f, 100.0f));
        // The format shows whole numbers of 32 bits.
        const auto shown = [](int64_t n) {
            // A count of 3000000000 is shown as 2147483647 instead of wrapping to a wrong number.
            // The percentage needs no such step, being within 0 to 100 already.
            return Value(std::clamp<int64_t>(n, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
        };
        // With the default pattern, 2 wins and 1 loss read "2W - 1L (66%)"; the doubled percent
        // sign prints a single one.
        return localized("empire_battle_win_loss_percent", "%1$dW - %2$dL (%3$d%%)",
                         {shown(wins), shown(losses), Value(percent)});
    });
    // The leagues are moved into "filter_options" and must not be used afterwards; chosenLeague is
    // a Value of its own and stays usable for "filter".
    Value view = requiredDictionary(kBattleParser, {
                                                       {"leaders", leaders},
                                                       {"time_filter_options", seasons},
                                                       {"time_filter", season},
                                                       {"filter_options", Value::array(std::move(leagues))},
                                                       {"filter", chosenLeague},
                                                       {"list_type", listType.isAbsent() ? Value("2") : listType},
                                                       {"current_page", board.objectForKey("current_page")},
                                                       {"total_pages", board.objectForKey("num_of_pages")},
                                                       {"rank", rank},
                                                       {"type_options", board.objectForKey("leaderboard_types_options")},
                                                       {"identifier", Value("seasonalLeaderboardBattleData")},
                                                   });
    addTrophy(view, rank, season, "trophy_eve_small", kBattleParser);
    return view;
}

// The names with two colons belong to the methods with two arguments, the board and the list type;
// the others take a single one.
XR_VIEW_DATA_PARSERS(EmpireLeadersViewData, XR_HANDLER("getEmpireLeaderData:", getEmpireLeaderData),
                     XR_HANDLER("getEmpireLeadersBossData:", getEmpireLeadersBossData),
                     XR_HANDLER("getEmpireLeadersBattleData:", getEmpireLeadersBattleData),
                     XR_HANDLER("getEmpireLeadersBossData:withListType:", getEmpireLeadersBossDataWithListType),
                     XR_HANDLER("getEmpireLeadersBattleData:withListType:", getEmpireLeadersBattleDataWithListType));
