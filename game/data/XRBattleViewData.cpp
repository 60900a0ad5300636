// Player-against-player fighting: the battle-rank screen and its rank-up
// popup, the battle list of opponents, the duel and invasion screens, the
// execution screen, the result of a battle attack and the two popups that
// show how an execution went.

#include <algorithm>

#include "framework/ui/util/KTConstants.h"
#include "game/data/XRServerDataFactory.h"
#include "game/data/XRViewData.h"
#include "platform/foundation/Format.h"

using namespace XRViewData;

namespace {

// A value that is null or missing counts as none.
bool none(const Value& v) { return v.isNil(); }

// Server types count from 1 and the table from 0, hence the subtraction: type 3 reads index 2,
// icon_cartel.png, while 0 and 9 both fall back to index 0, icon_mafia.png. The icons must stay in
// type order, and a fifth one needs the upper bound of 4 raised with it.
const char* factionImage(const Value& type) {
    static constexpr const char* kIcons[] = {
        "common_graphics/icon_mafia.png", "common_graphics/icon_syndicate.png", "common_graphics/icon_cartel.png",
        "common_graphics/icon_street.png"};
    const int64_t t = type.longValue();
    // Unknown types, above the four as below them, show the first icon.
    return kIcons[(t >= 1 && t <= 4) ? t - 1 : 0];
}

// The battle_result of a fight: nothing unless it is a dictionary.
Value battleResultIn(const Value& holder) {
    Value result = holder.objectForKey("battle_result");
    // Both callers test the outcome with isAbsent, so a number or a list in place of the
    // dictionary ends their work the same way as a missing entry.
    return result.isDictionary() ? result : Value();
}

}  // namespace

// The XRViewData:: qualifier is needed: an unqualified call would find this member first and
// recurse without end, in spite of the using directive above.
std::string XRServerDataFactory::getOptionalStringForKey(const Value& dictionary, const std::string& key) {
    return XRViewData::getOptionalStringForKey(dictionary, key);
}

// Keeps the qualifier for the same reason as the optional variant.
std::string XRServerDataFactory::getRequiredStringForKey(const Value& dictionary, const std::string& key) {
    return XRViewData::getRequiredStringForKey(dictionary, key);
}

// Each pair reads record key first, server key second: the hero's "rarity" is taken from
// "general_rarity" and its "image" from plain "general". The table is built on the first call and
// then shared by the battle list and the boss attackers; attackerWithHero also removes these four
// server keys by name, so a change here must be made there too.
const Value& XRServerDataFactory::opponentTranslations() {
    static const Value t =
        Value::dictionary({{Value("rarity"), Value("general_rarity")}, {Value("stars"), Value("general_stars")},
                           {Value("image"), Value("general")}, {Value("image_large"), Value("general_large")}});
    return t;
}

// ---- battle rank ------------------------------------------------------------------------------

Value XRServerDataFactory::buildRewardPlankWithCurrentRank(const Value& rank, const Value& currentRank) {
    static constexpr const char* kParser = "buildRewardPlank:withCurrentRank:";
    Value plank = Value::dictionary();
    // A rank with no item reward, whether missing or null, gets the fixed "+5 SP" text and no
    // "item" key. Only the other branch sets "item", so that key tells the two kinds of plank
    // apart.
    const Value reward = rank.objectForKey("item_reward");
    if (none(reward)) {
        plank.setObjectForKey(Value("reward"), Value(localized("reward_5_sp", "+5 SP")));
    } else {
        setExpected(plank, "reward", upperCaseOrAbsent(reward.objectForKey("name")), kParser);
        // The renaming below deletes and adds keys, so it works on a copy and not on the item
        // inside the server's reply.
        Value item = writableCopy(reward.objectForKey("item"));
        static constexpr std::pair<const char*, const char*> kMoves[] = {
            {"buy_value", "cost"}, {"image", "image_filename"}, {"id", "item_id"}};
        auto d = item.asDictionary();
        for (const auto& [from, to] : kMoves) {
            // The value is taken out before its old key is removed, then stored under the new one:
            // an item with "buy_value" 500 ends up with "cost" 500 and no "buy_value".
            const Value v = item.objectForKey(from);
            d->removeObjectForKey(Value(from));
            item.setObjectForKey(Value(to), v);
        }
        plank.setObjectForKey(Value("item"), item);
    }
    // The upper casing is applied to the finished line: points 1500 and title "Capo" give "1500 -
    // CAPO".
    plank.setObjectForKey(Value("info"), Value(upperCase(stringWithFormat(
                                             "%@ - %@", textForm(rank.objectForKey("points")),
                                             textForm(rank.objectForKey("title"))))));
    setExpected(plank, "points", rank.objectForKey("points"), kParser);
    setExpected(plank, "rank", rank.objectForKey("rank"), kParser);
    // Both ranks go through longValue, so the test compares whole numbers and not the form in
    // which the two values were sent.
    const bool current = rank.objectForKey("rank").longValue() == currentRank.longValue();
    // Every plank carries the flag, as the number 1 or 0, so a reader has to look at its value and
    // not at whether the key exists.
    plank.setObjectForKey(Value("is_current_rank"), Value(current ? 1 : 0));
    return plank;
}

// Planks go under fixed names and not into a list, so a tier holds three at most and ranks from
// index 3 on are not read. A gap keeps its place: with index 1 missing, "plank1" and "plank3" are
// still set and "plank2" is not.
Value XRServerDataFactory::buildTierWithCurrentRank(const Value& tier, const Value& currentRank) {
    Value out = Value::dictionary();
    const Value ranks = tier.objectForKey("ranks");
    static constexpr const char* kPlanks[] = {"plank1", "plank2", "plank3"};
    for (size_t i = 0; i < std::size(kPlanks); ++i) {
        const Value rank = ranks.at(i);
        // This also covers a tier with fewer than three ranks, where the index lies past the end
        // of the list.
        if (!rank.isDictionary()) {
            // The logged index counts from zero, so a missing "plank3" is reported as rank 2.
            XR_LOG("a battle-rank tier has no rank %@; its plank is left out", Value(static_cast<long long>(i)));
            continue;
        }
        out.setObjectForKey(Value(kPlanks[i]), buildRewardPlankWithCurrentRank(rank, currentRank));
    }
    // The title sits in a small dictionary of its own under "info", the same key under which a
    // plank keeps its line of text.
    out.setObjectForKey(Value("tier_title"),
                        Value::dictionary({{Value("info"), Value(upperCase(getOptionalStringForKey(tier, "tier_title")))}}));
    return out;
}

// The player's rank is read once from "player_info" and handed down through
// buildTierWithCurrentRank to each plank, which uses it to mark itself as current or not.
Value XRServerDataFactory::getBattleRankDictionary(const Value& results) {
    const Value ranks = results.objectForKey("XRBattleRankLayer").objectForKey("battle_ranks");
    const Value player = ranks.objectForKey("player_info");
    const Value battle = ranks.objectForKey("achievements").objectForKey("battle");
    const Value current = player.objectForKey("rank");
    const Value tiers = mapList(ranks.objectForKey("info"),
                                [&](const Value& tier) { return buildTierWithCurrentRank(tier, current); });
    // Two counts change their names here: "killed" becomes "executed" and "kills" becomes
    // "enemiesExecuted". Swapping them would still give a well-formed view, so take care when
    // editing these lines.
    return Value::dictionaryUntilAbsent({
        {Value("rank"), current},
        {Value("text"), Value(upperCase(getOptionalStringForKey(player, "rank_title")))},
        {Value("points"), Value(getOptionalStringForKey(player, "points"))},
        {Value("wins"), Value(getOptionalStringForKey(battle, "wins"))},
        {Value("losses"), Value(getOptionalStringForKey(battle, "losses"))},
        {Value("executed"), Value(getOptionalStringForKey(battle, "killed"))},
        {Value("enemiesExecuted"), Value(getOptionalStringForKey(battle, "kills"))},
        {Value("tiers"), tiers},
    });
}

// Can produce two views from one entry: the rank-up view is the return value, and an item reward
// goes out separately through deliver before that.
Value XRServerDataFactory::getRankUpDictionary(const Value& entry) {
    const Value t = entry.objectForKey("Tier_Level_Up");
    const Value rewards = t.objectForKey("rank_rewards");
    // The item popup is an addition and not an alternative: after delivering it the function goes
    // on to build the rank-up view as usual.
    if (const Value item = rewards.objectForKey("item"); !item.isAbsent()) {
        Value popup = Value::dictionary();
        setIfPresent(popup, "title", t.objectForKey("header"));
        setIfPresent(popup, "message", t.objectForKey("msg"));
        popup.setObjectForKey(Value("item"), itemRecord("XRInventoryItem", item));
        // The popup's data is wrapped under the name XRRankItemRewardPopup, since it does not
        // travel with the value returned below.
        deliver(Value::dictionary({{Value("XRRankItemRewardPopup"), popup}}));
    }
    // Reduced to a whole number once and used twice: rank 12 fills the title's number and selects
    // battle_rank_2/rank_12.png. Each rank the server can send therefore needs an image of that
    // name.
    const Value rankIndex(static_cast<long long>(t.objectForKey("rank_idx").longValue()));
    // Ends up as true or as no value under "skill_pts", never as false.
    const bool skillPoints = rewards.objectForKey("reward") == Value("skillpoints");
    return Value::dictionaryUntilAbsent({
        {Value("name_txt"), Value(localized("battle_rank_up_title", "YOU'VE ACHIEVED RANK %1$d!", {rankIndex}))},
        {Value("info_txt"), upperCaseOrAbsent(t.objectForKey("rank_points").objectForKey("rewardtext"))},
        {Value("rank"), Value(stringWithFormat("battle_rank_2/rank_%d.png", rankIndex))},
        {Value("skill_pts"), skillPoints ? Value(true) : Value()},
    });
}

// ---- battle list, duel and invasion ------------------------------------------------------------

Value XRServerDataFactory::buildOpponentWithTranslations(const Value& opponent, const Value& translations) {
    // Every plain field passes through this lambda and comes out as a string, including counts
    // such as "level" and "army_size".
    auto text = [&](const char* key) { return Value(getOptionalStringForKey(opponent, key)); };
    // Several keys are renamed for the screen, such as "rank_name" to "rank_txt" and "rank_idx" to
    // "rank_id". The hero under "lt" has no dictionary of its own in the reply: its record is made
    // from the whole opponent, with the translations pointing at the right fields.
    return Value::dictionaryUntilAbsent({
        {Value("rank_txt"), text("rank_name")},
        {Value("empire_txt"), text("guild_name")},
        {Value("symbol"), text("symbol")},
        {Value("army_size"), text("army_size")},
        {Value("leader_seat"), text("leader_seat")},
        {Value("name_txt"), text("name")},
        {Value("id"), text("id")},
        {Value("rank_id"), text("rank_idx")},
        {Value("level"), text("level")},
        {Value("lt"), itemRecord("XRLieutenantItem", opponent, translations)},
    });
}

// The player's side differs from an opponent's: "rank_id" comes from "rank" and not "rank_idx",
// and "rank_name" keeps its name. The fight counts come from the same "achievements" branch as on
// the battle-rank screen, but here "kills" and "killed" are not renamed.
Value XRServerDataFactory::buildSelf(const Value& screen) {
    const Value battle = screen.objectForKey("achievements").objectForKey("battle");
    return Value::dictionaryUntilAbsent({
        {Value("rank_name"), Value(getOptionalStringForKey(screen, "rank_name"))},
        {Value("rank_id"), Value(getOptionalStringForKey(screen, "rank"))},
        {Value("wins"), textFormOrAbsent(battle.objectForKey("wins"))},
        {Value("losses"), textFormOrAbsent(battle.objectForKey("losses"))},
        {Value("kills"), textFormOrAbsent(battle.objectForKey("kills"))},
        {Value("killed"), textFormOrAbsent(battle.objectForKey("killed"))},
    });
}

// Opponents and player come from the same entry: the opponents from its "battle_list", the player
// from fields lying beside that list.
Value XRServerDataFactory::getBattleDictionary(const Value& results) {
    const Value screen = results.objectForKey("XRBattleListLayer");
    const Value opponents = mapList(screen.objectForKey("battle_list"), [&](const Value& opponent) {
        return buildOpponentWithTranslations(opponent, opponentTranslations());
    });
    return Value::dictionary({{Value("opponents"), opponents}, {Value("self"), buildSelf(screen)}});
}

namespace {

// The side is passed on under "self" just as it was sent, with its "battle_units" repeated under
// "units". A duel side differs in that its "self" is an XRPlayerItem record.
Value invadeSide(const Value& side) {
    return Value::dictionaryUntilAbsent({{Value("self"), side}, {Value("units"), side.objectForKey("battle_units")}});
}

}  // namespace

Value XRServerDataFactory::getDuelDictionary(const Value& results) {
    // Expects {"XRDuelLayer": {"battle_eq": {"player", "opponent"}}}. getBattleStartDictionary
    // wraps its own fight data in this shape to reuse the function, so a change of path here must
    // be followed there.
    const Value eq = results.objectForKey("XRDuelLayer").objectForKey("battle_eq");
    // Used for both fighters, so the two sides have the same layout. The seat data lies one level
    // deeper, under "chairs", and is lifted to the top with new names: "chairs_constants" becomes
    // "inner_circle" and "generals" becomes "lieutenants".
    auto side = [&](const Value& s) {
        const Value chairs = s.objectForKey("chairs");
        return Value::dictionaryUntilAbsent({
            {Value("self"), itemRecord("XRPlayerItem", s)},
            {Value("units"), s.objectForKey("battle_units")},
            {Value("inner_circle"), chairs.objectForKey("chairs_constants")},
            {Value("lieutenants"), chairs.objectForKey("generals")},
            {Value("class"), s.objectForKey("selectedClass")},
            {Value("chairs_unlocked"), chairs.objectForKey("generals_unlocked")},
        });
    };
    // The player is "player_1" and the opponent "player_2", the same order as for an invasion.
    return Value::dictionary({{Value("player_1"), side(eq.objectForKey("player"))},
                              {Value("player_2"), side(eq.objectForKey("opponent"))}});
}

Value XRServerDataFactory::getBattleInvadeDictionary(const Value& results) {
    // Has the same inner shape as the duel reply under a different outer key, and is likewise fed
    // by getBattleStartDictionary.
    const Value eq = results.objectForKey("XRInvadeLayer").objectForKey("battle_eq");
    return Value::dictionary({{Value("player_1"), invadeSide(eq.objectForKey("player"))},
                              {Value("player_2"), invadeSide(eq.objectForKey("opponent"))}});
}

// ---- executions --------------------------------------------------------------------------------

Value XRServerDataFactory::sortedExecutionMethods(const Value& skills, const Value* arena) {
    // Each skill is copied first, so that "arena" can be added for the record without writing into
    // the server's list.
    Value methods = mapList(skills, [&](const Value& skill) {
        Value source = writableCopy(skill);
        // A null pointer means that the caller has no notion of an arena, as with the boss
        // execution screen; the key is then not set at all.
        if (arena) source.setObjectForKey(Value("arena"), *arena);
        return itemRecord("XRExecutionPlankItem", source);
    });
    // Sorting is done in place on the list just built, which leaves the order of the server's own
    // skills alone.
    auto& items = methods.asArray()->items();
    // The records order themselves (ascending "sort_order"); equal ones keep the server's order.
    std::stable_sort(items.begin(), items.end(), [](const Value& a, const Value& b) {
        auto record = std::dynamic_pointer_cast<Object>(a.asDictionary());
        if (record && record->respondsTo("compareByServerExecutionSort:")) {
            // A negative answer means that a goes before b. Zero has to give false, because
            // std::stable_sort needs a strict ordering and keeps equal entries in place only on
            // that condition.
            return record->perform("compareByServerExecutionSort:", b).longValue() < 0;
        }
        // Used when the value is not a record that can compare itself; it gives the same ascending
        // order from the plain field.
        return a.objectForKey("sort_order").longValue() < b.objectForKey("sort_order").longValue();
    });
    return methods;
}

Value XRServerDataFactory::getBattleExecutionDictionary(const Value& results) {
    // Serves twice: it is put on every method before its record is made, and it goes to the screen
    // itself as "is_arena".
    const Value arena = results.objectForKey("arena");
    return Value::dictionaryUntilAbsent({
        {Value("delay"), Value(1)},
        {Value("duel"), results.objectForKey("duel")},
        {Value("opponent_id"), results.objectForKey("opponent_id")},
        {Value("methods"), sortedExecutionMethods(results.objectForKey("execution_skills"), &arena)},
        {Value("is_arena"), arena},
    });
}

// Also called by getBattleStartDictionary, which wraps its action under "battle_attack" to match
// the path read here. The arena flag lies on the battle result itself, one level above the
// "results" dictionary that holds the figures.
Value XRServerDataFactory::getBattleResultsDictionary(const Value& results) {
    static constexpr const char* kParser = "getBattleResultsDictionary:";
    const Value battleResult = battleResultIn(results.objectForKey("battle_attack"));
    if (battleResult.isAbsent()) return Value();
    const Value r = battleResult.objectForKey("results");
    const bool arena = battleResult.objectForKey("arena").boolValue();
    Value view = Value::dictionary();
    // View key first, server key second. The pairs need care, since the names do not line up:
    // "DAMAGE" fills "health_results" while "ENEMY_DAMAGE" fills "damage_results".
    auto set = [&](const char* key, const char* from) { setExpected(view, key, r.objectForKey(from), kParser); };
    set("player_health", "HEALTH");
    set("player_health_max", "HEALTH_MAX");
    set("opponent_health", "ENEMY_HEALTH");
    set("opponent_health_max", "ENEMY_HEALTH_MAX");
    set("cash_results", "MONEY");
    // The rank image is the same for every fight; only the faction image depends on the reply.
    view.setObjectForKey(Value("rank_image"), Value("common_graphics/icon_battle.png"));
    set("xp_results", "EXPERIENCE");
    view.setObjectForKey(Value("faction_image"), Value(factionImage(r.objectForKey("DEMI_POINT_TYPE"))));
    set("health_results", "DAMAGE");
    set("damage_results", "ENEMY_DAMAGE");
    set("victory", "BATTLE_VICTORY");
    if (arena) {
        // Set for arena fights only, so a reader must take a missing key as an ordinary fight.
        view.setObjectForKey(Value("is_arena"), battleResult.objectForKey("arena"));
        set("start_execute", "START_EXECUTE");
        set("tokens", "TOKENS");
        set("tokens_max", "TOKENS_MAX");
        set("isCritical", "CRITICAL");
        set("contribution", "CONTRIBUTION");
        set("rank_results", "POINTS");
    }
    // Needed in both kinds of fight, so it stands outside the two arena branches, and it goes
    // through the server-string parser instead of the set lambda.
    view.setObjectForKey(Value("zerite_results"), Value(KTConstants::parseServerStringForKey(r, "ZERITE")));
    // "rank_results" has two sources, "BATTLE_RANK_POINTS" here and "POINTS" in the arena. The
    // branches exclude each other, so it is written once per fight; stamina is reported only
    // outside the arena.
    if (!arena) {
        set("rank_results", "BATTLE_RANK_POINTS");
        set("stamina_results", "STAMINA");
    }
    return view;
}

// Takes the whole envelope and steps into "results" itself, unlike the neighbouring parsers, which
// are handed the results. What it returns is the name of a popup and not a view.
Value XRServerDataFactory::determineExecutionResult(const Value& envelope) {
    const Value battleResult =
        envelope.objectForKey("results").objectForKey("perform_execution").objectForKey("battle_result");
    // A bare number in place of the battle result means that there is no popup to name.
    if (battleResult.isNumber()) return Value();
    const bool executed = battleResult.objectForKey("results").objectForKey("EXECUTE_RESULT").boolValue();
    return Value(executed ? "XRExecutionSuccessPopup" : "XRExecutionFailurePopup");
}

// The caller states the outcome through success; it is not checked against "EXECUTE_RESULT", so
// the two have to agree before this is called.
Value XRServerDataFactory::getExecutionResultDictionaryForSuccess(const Value& results, bool success) {
    static constexpr const char* kParser = "getExecutionResultDictionary:forSuccess:";
    const Value battleResult = battleResultIn(results.objectForKey("perform_execution"));
    if (battleResult.isAbsent()) return Value();
    const Value r = battleResult.objectForKey("results");
    const Value info = r.objectForKey("EXECUTE_INFO");
    const bool arena = battleResult.objectForKey("arena").boolValue();
    auto text = [&](const char* key) { return Value(textForm(r.objectForKey(key))); };

    Value view = Value::dictionary();
    // The doubled percent sign prints a single one: name "Sniper" with a percentage of 35 gives
    // "SNIPER (35%)".
    view.setObjectForKey(Value("name_txt"),
                         Value(stringWithFormat("%@ (%d%%)", upperCase(textForm(info.objectForKey("name"))),
                                                r.objectForKey("EXECUTE_SKILL_PERCENT").longValue())));
    setExpected(view, "icon", info.objectForKey("image"), kParser);
    // One label serves both outcomes: the reward after a success, the number of tries left after a
    // failure.
    view.setObjectForKey(Value("reward_txt"),
                         Value(success ? localized("battle_exec_reward", "REWARD: %1$@", {text("EXECUTE_REWARD")})
                                       : localized("battle_exec_tries_left", "TRIES LEFT: %1$@", {text("TRIES_LEFT")})));
    std::string infoText;
    // Outside the arena, success and failure share this text. In the arena a success shows its
    // points, for example "+12 pts", and a failure leaves the text empty, though "info_txt" is
    // still set.
    if (!arena) {
        infoText = localized("battle_exec_power", "Finisher Chance: +%1$@%%\n+%2$@XP & +%3$@ Battle Points",
                             {text("EXECUTE_IMPROVE"), text("EXPERIENCE"), text("BATTLE_RANK_POINTS")});
    } else if (success) {
        infoText = localized("battle_exec_power_arena", "+%1$d pts",
                             {Value(static_cast<long long>(r.objectForKey("POINTS").longValue()))});
    }
    view.setObjectForKey(Value("info_txt"), Value(infoText));
    // True only for a failure whose reply asks for it; a success gives false whatever "HIDE_RETRY"
    // says.
    view.setObjectForKey(Value("shouldHideRetry"),
                         Value(!success && r.objectForKey("HIDE_RETRY").boolValue()));
    if (arena) view.setObjectForKey(Value("is_arena"), battleResult.objectForKey("arena"));
    // The rank line appears only if the reply carries "rank_info": rank 4 with the title "Capo"
    // reads "Rank 4: Capo!".
    if (const Value rankInfo = battleResult.objectForKey("rank_info"); !rankInfo.isAbsent()) {
        view.setObjectForKey(
            Value("rank_txt"),
            Value(localized("battle_exec_rank", "Rank %1$d: %2$@!",
                            {Value(static_cast<long long>(rankInfo.objectForKey("battle_rank").longValue())),
                             Value(textForm(rankInfo.objectForKey("battle_rank_title")))})));
        // The details and the image of the rank are passed on for arena fights only, even if an
        // ordinary fight's reply has them.
        if (arena) {
            setExpected(view, "rank_info_txt", rankInfo.objectForKey("rank_details"), kParser);
            setExpected(view, "rank_img_url", rankInfo.objectForKey("battle_rank_image"), kParser);
        }
    }
    return view;
}

// Returns the first entry with this action, whole and not just its payload; later ones with the
// same action are ignored. Entries that are not a list, or hold no match, give an empty value.
Value XRServerDataFactory::grabReturnArgumentWithAction(const Value& entries, std::string_view action) {
    if (auto list = entries.asArray()) {
        for (const Value& entry : *list) {
            if (entry.objectForKey("action") == Value(action)) return entry;
        }
    }
    return Value();
}

// Lists each parser under its selector name, colons included, which often differs from the C++
// name: buildTierWithCurrentRank is entered as "buildTier:withCurrentRank:". A new parser for
// these screens needs a line here.
XR_VIEW_DATA_PARSERS(BattleViewData,
                     XR_HANDLER("getOptionalString:forKey:", getOptionalStringForKey),
                     XR_HANDLER("getRequiredString:forKey:", getRequiredStringForKey),
                     XR_HANDLER("buildTier:withCurrentRank:", buildTierWithCurrentRank),
                     XR_HANDLER("buildRewardPlank:withCurrentRank:", buildRewardPlankWithCurrentRank),
                     XR_HANDLER("buildOpponent:withTranslations:", buildOpponentWithTranslations),
                     XR_HANDLER("buildSelf:", buildSelf),
                     XR_HANDLER("getExecutionResultDictionary:forSuccess:", getExecutionResultDictionaryForSuccess),
                     XR_HANDLER("grabReturnArgument:withAction:", grabReturnArgumentWithActionNamed),
                     XR_HANDLER("getBattleRankDictionary:", getBattleRankDictionary),
                     XR_HANDLER("getRankUpDictionary:", getRankUpDictionary),
                     XR_HANDLER("getBattleDictionary:", getBattleDictionary),
                     XR_HANDLER("getDuelDictionary:", getDuelDictionary),
                     XR_HANDLER("getBattleInvadeDictionary:", getBattleInvadeDictionary),
                     XR_HANDLER("getBattleExecutionDictionary:", getBattleExecutionDictionary),
                     XR_HANDLER("getBattleResultsDictionary:", getBattleResultsDictionary),
                     XR_HANDLER("determineExecutionResult:", determineExecutionResult),
                     XR_HANDLER("getExecutionFailureDictionary:", getExecutionFailureDictionary),
                     XR_HANDLER("getExecutionSuccessDictionary:", getExecutionSuccessDictionary));
