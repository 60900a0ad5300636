// The arena screen: whichever phase the server reports (reward tables,
// sign-up, get ready, the fight list, a finished event) as one view.

#include "framework/ui/util/KTConstants.h"
#include "game/data/XRServerDataFactory.h"
#include "game/data/XRViewData.h"
#include "platform/foundation/Format.h"

using namespace XRViewData;

namespace {

// Handed to setExpected as the name of the parser at work, also from the helpers; it must match
// the table at the end.
constexpr const char* kParser = "getArenaBattleListDictionary:";
// Used by both the reward view and the fight list when the server sends no picture of its own.
constexpr const char* kBulletCase = "arena/ico_bullet_case.png";

// "JAN 4, 2026 - JAN 12, 2026": the phase's start and end dates.
std::string dateRange(const Value& phase) {
    return upperCase(
        stringWithFormat("%@ - %@", KTConstants::returnFormattedDateMMM_d_y(phase.doubleForKey("start_date")),
                         KTConstants::returnFormattedDateMMM_d_y(phase.doubleForKey("end_date"))));
}

Value orDefault(const Value& v, const char* fallback) { return v.isAbsent() ? Value(fallback) : v; }

// Builds a header even for a category the server left out, since the two captions are fixed. A
// header is therefore never absent and cannot cut short the ordered build that takes it.
Value categoryHeader(const Value& category) {
    Value header = Value::dictionary();
    setExpected(header, "title_txt", category.objectForKey("title"), kParser);
    setExpected(header, "desc_txt", category.objectForKey("description"), kParser);
    header.setObjectForKey(Value("tier_txt"), Value("TIER"));
    header.setObjectForKey(Value("prize_txt"), Value("PRIZE"));
    return header;
}

// The sign-up page, the get-ready page and a finished event share one shape;
// a value the server leaves out is left out alone.
Value page(const Value& phase, const char* info, const char* fourth, const char* fourthFrom, bool buttons) {
    Value view = Value::dictionary();
    setIfPresent(view, "bg", phase.objectForKey("image"));
    setIfPresent(view, "title_image", phase.objectForKey("title_image"));
    view.setObjectForKey(Value("dates"), Value(dateRange(phase)));
    setIfPresent(view, "infoText", phase.objectForKey(info));
    // The view key and the server key are given apart because they can differ: sign-up copies
    // rules to rules, while a finished event puts its message under rules.
    setIfPresent(view, fourth, phase.objectForKey(fourthFrom));
    view.setObjectForKey(Value("showOptInButtons"), Value(buttons));
    return view;
}

}  // namespace

// Finds the wrapper that holds the arena data, then tries the phases in a fixed order: rewards,
// sign-up, get ready, battle, finished. The first one present wins, and the view has a single key
// that tells the screen which page to show.
Value XRServerDataFactory::getArenaBattleListDictionary(const Value& results) {
    Value arena;
    for (const char* key : {"XRArenaBattleListLayer", "arena_opt_in_or_cancel", "arenaListData", "arenaRewardData"}) {
        arena = results.objectForKey(key);
        // The first wrapper present is taken even if it holds no known phase; the later ones are
        // then not tried.
        if (!arena.isAbsent()) break;
    }

    if (const Value rewards = arena.objectForKey("arena_rewards"); !rewards.isAbsent()) {
        const Value rankName = rewards.objectForKey("rank_name");
        // One reward line per item reward of a tier; a tier's first reward
        // says whether the player may open its items.
        auto tiersOf = [&](const Value& category) {
            // Each tier yields the list of its own reward lines, so rewards stay grouped by tier.
            return mapList(category.objectForKey("tiers"), [&](const Value& tier) {
                const Value lines = tier.objectForKey("item_rewards");
                const Value first = lines.at(0);
                // A missing flag counts as true, so only an explicit false closes the items. The
                // first reward speaks for its tier: false there closes all three of its rewards,
                // even if the other two say true.
                const bool clickable = !first.hasKey("clickable") || first.objectForKey("clickable").boolValue();
                const Value title = tier.objectForKey("title");
                return mapList(lines, [&](const Value& reward) {
                    const Value item = reward.objectForKey("item");
                    // An open line is filled key by key, while a closed one is an ordered build
                    // that ends at the first absent value.
                    if (clickable) {
                        Value line = Value::dictionary();
                        setExpected(line, "reward", upperCaseOrAbsent(reward.objectForKey("name")), kParser);
                        setExpected(line, "info", upperCaseOrAbsent(title), kParser);
                        setExpected(line, "image", tier.objectForKey("image"), kParser);
                        // The server's own spelling is compared, not the upper-case text shown.
                        // The check for absence keeps a tier without a title from matching a
                        // missing rank name.
                        line.setObjectForKey(Value("current_rank"), Value(!title.isAbsent() && title == rankName));
                        // Open items are built by the type the server names; closed ones below
                        // become plain XRInventoryItem records.
                        setExpected(line, "item", itemForTypeForServer(item.objectForKey("type"), item, Value()),
                                    kParser);
                        line.setObjectForKey(Value("clickable"), Value(true));
                        return line;
                    }
                    Value line = Value::dictionaryUntilAbsent({
                        {Value("reward"), upperCaseOrAbsent(reward.objectForKey("name"))},
                        {Value("info"), upperCaseOrAbsent(title)},
                        {Value("image"), tier.objectForKey("image")},
                        {Value("current_rank"), Value(0)},
                        {Value("clickable"), Value(false)},
                    });
                    // Added after the build, so the item is kept even when a missing name or image
                    // ended the line early.
                    if (!item.isAbsent()) line.setObjectForKey(Value("item"), itemRecord("XRInventoryItem", item));
                    return line;
                });
            });
        };
        // The server's "position" category is shown as the bonus rewards.
        const Value categories = rewards.objectForKey("rewards");
        const Value ranks = categories.objectForKey("ranks");
        const Value contribution = categories.objectForKey("contribution");
        const Value bonus = categories.objectForKey("position");
        const Value lucky = categories.objectForKey("lucky");
        // The image comes last, so a reply without one loses only bg. A tier list that came back
        // absent would drop the lists after it as well.
        Value view = Value::dictionaryUntilAbsent({
            {Value("rank_rewards_header"), categoryHeader(ranks)},
            {Value("contribution_rewards_header"), categoryHeader(contribution)},
            {Value("bonus_rewards_header"), categoryHeader(bonus)},
            {Value("lucky_rewards_header"), categoryHeader(lucky)},
            {Value("rank_rewards"), tiersOf(ranks)},
            {Value("contribution_rewards"), tiersOf(contribution)},
            {Value("bonus_rewards"), tiersOf(bonus)},
            {Value("lucky_rewards"), tiersOf(lucky)},
            {Value("bg"), rewards.objectForKey("image")},
        });
        const Value timeToStart = rewards.objectForKey("time_to_start");
        const bool optedIn = rewards.objectForKey("opted_in").boolValue();
        // Picks one of three states. A player who opted in sees the countdown if time_to_start was
        // sent, even when time_remaining came too. Opted in with time_remaining alone gives
        // rank_id and position_txt. Everyone else gets the server's message, including a player
        // who has not opted in but was sent either time.
        if (optedIn && !timeToStart.isAbsent()) {
            view.setObjectForKey(Value("time_to_start"), timeToStart);
        } else if (!(optedIn && rewards.hasKey("time_remaining"))) {
            setExpected(view, "info_txt", rewards.objectForKey("message"), kParser);
        } else {
            setExpected(view, "rank_id", rewards.objectForKey("rank"), kParser);
            setExpected(view, "position_txt", rewards.objectForKey("rank_details"), kParser);
        }
        for (const char* key : {"rank_name", "rank_img", "position", "points", "contribution"}) {
            // Only the rank picture is named differently at the server. The string_view makes this
            // a comparison of text; comparing the two pointers would not be reliable.
            const char* from = std::string_view(key) == "rank_img" ? "rank_image" : key;
            setExpected(view, key, rewards.objectForKey(from), kParser);
        }
        view.setObjectForKey(Value("bullet_case_img"), orDefault(rewards.objectForKey("bullet_case_img"), kBulletCase));
        return Value::dictionary({{Value("rewards"), view}});
    }

    if (const Value optIn = arena.objectForKey("opt_in"); !optIn.isAbsent()) {
        // Sign-up is the one page that shows the opt-in buttons.
        return Value::dictionary({{Value("opt_in"), page(optIn, "message", "rules", "rules", true)}});
    }
    if (const Value ready = arena.objectForKey("get_ready"); !ready.isAbsent()) {
        return Value::dictionary(
            {{Value("get_ready"), page(ready, "message", "time_to_start", "time_to_start", false)}});
    }
    if (const Value b = arena.objectForKey("battle"); !b.isAbsent()) {
        Value view = Value::dictionary();
        // In this table and the two below, the view's key comes first and the server's second:
        // maxHealth is read from health_max.
        static constexpr std::pair<const char*, const char*> kFirst[] = {
            {"currentHealth", "health"},      {"maxHealth", "health_max"},   {"currentTokens", "tokens"},
            {"maxTokens", "tokens_max"},      {"rankImage", "rank_image"},   {"rankDetails", "rank_details"},
            {"points", "points"}};
        for (const auto& [key, from] : kFirst) setExpected(view, key, b.objectForKey(from), kParser);
        view.setObjectForKey(Value("bulletCaseImage"), orDefault(b.objectForKey("bullet_case_img"), kBulletCase));
        static constexpr std::pair<const char*, const char*> kSecond[] = {
            {"tokenRegenTime", "tokens_time_remaining"}, {"tokenRechargeRate", "token_recharge_rate"},
            {"rank_id", "rank"},  {"rank_name", "rank_name"}, {"position", "position"},
            {"contribution", "contribution"}};
        for (const auto& [key, from] : kSecond) setExpected(view, key, b.objectForKey(from), kParser);
        // The two counts sit in a nested object at the server and are lifted to the top level of
        // the view.
        const Value achievements = b.objectForKey("achievements");
        setExpected(view, "kills", achievements.objectForKey("kills"), kParser);
        setExpected(view, "killed", achievements.objectForKey("killed"), kParser);
        view.setObjectForKey(Value("opponents"), mapList(b.objectForKey("battle_list"), [&](const Value& opponent) {
                                 // Opponents go through the shared builder with the plain opponent
                                 // map; the arena's rank text and picture are then added only
                                 // where the server sent them.
                                 Value o = buildOpponentWithTranslations(opponent, opponentTranslations());
                                 setIfPresent(o, "rank_text", opponent.objectForKey("rank_text"));
                                 setIfPresent(o, "rank_image", opponent.objectForKey("rank_image"));
                                 return o;
                             }));
        view.setObjectForKey(Value("dates"), Value(dateRange(b)));
        static constexpr std::pair<const char*, const char*> kLast[] = {
            {"time_remaining", "time_remaining"}, {"bg", "image"}, {"title_image", "title_image"},
            {"help_topic", "help_topic"}};
        for (const auto& [key, from] : kLast) setExpected(view, key, b.objectForKey(from), kParser);
        return Value::dictionary({{Value("battle"), view}});
    }
    if (const Value finished = arena.objectForKey("finished"); !finished.isAbsent()) {
        // A finished event goes out under "opt_in", so it appears on the sign-up page without
        // buttons. Its info becomes the main text and its message takes the place of the rules.
        return Value::dictionary({{Value("opt_in"), page(finished, "info", "rules", "message", false)}});
    }
    // With no wrapper or no known phase, the answer is an absent value, not an empty dictionary.
    return Value();
}

XR_VIEW_DATA_PARSERS(ArenaViewData, XR_HANDLER("getArenaBattleListDictionary:", getArenaBattleListDictionary));
