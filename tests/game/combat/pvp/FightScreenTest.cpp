// The war and duel screens: what a start reply builds, the attack and its
// parameters, the result cards' timing and hand-over, health, tokens and
// the profile lookups.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "game/combat/pvp/XRBattleLayer.h"
#include "game/combat/pvp/XRBattleListLayer.h"
#include "tests/game/combat/pvp/PvpFixture.h"
#include "tests/support/ClipClick.h"

using namespace pvptest;

namespace {

// One side of the fight data as the server sends it.
Value side(const char* name, Fields fields = {}) {
    return dictionaryOf(fields, Value::dictionary({{"name", name},
                                                   {"level", 12},
                                                   {"health", 80},
                                                   {"max_health", 80},
                                                   {"battle_rank_title", "captain"},
                                                   {"rank_idx", 4},
                                                   {"battle_units", Value::dictionary()}}));
}

// The fight data ("battle_eq"): the player and the opponent.
Value fightData(const Value& player = side("me", {{"player_id", "1"}}),
                const Value& opponent = side("foe", {{"player_id", "77"}})) {
    return Value::dictionary({{"player", player}, {"opponent", opponent}});
}

Value result(Fields fields = {}) {
    return dictionaryOf(fields, Value::dictionary({{"victory", 1},
                                                   {"cash_results", 1200},
                                                   {"xp_results", 35},
                                                   {"rank_results", 20},
                                                   {"health_results", 15},
                                                   {"damage_results", 40},
                                                   {"zerite_results", 2},
                                                   {"stamina_results", 1},
                                                   {"player_health", 40},
                                                   {"player_health_max", 80},
                                                   {"opponent_health", 10},
                                                   {"opponent_health_max", 40}}));
}

// An attack's entry as the server sends it, from the fields of the view the
// data factory makes of it; a field given no value is left out. Tokens come
// with arena fights only.
Value attack(Fields fields = {}) {
    static const std::pair<const char*, const char*> kServerKeys[] = {
        {"victory", "BATTLE_VICTORY"},        {"cash_results", "MONEY"},          {"xp_results", "EXPERIENCE"},
        {"rank_results", "BATTLE_RANK_POINTS"}, {"health_results", "DAMAGE"},     {"damage_results", "ENEMY_DAMAGE"},
        {"zerite_results", "ZERITE"},         {"stamina_results", "STAMINA"},     {"player_health", "HEALTH"},
        {"player_health_max", "HEALTH_MAX"},  {"opponent_health", "ENEMY_HEALTH"},
        {"opponent_health_max", "ENEMY_HEALTH_MAX"}, {"tokens", "TOKENS"},        {"tokens_max", "TOKENS_MAX"}};
    const Value view = result(fields);
    Value server = Value::dictionary();
    for (const auto& [key, serverKey] : kServerKeys)
        if (!view[key].isAbsent()) server.setObjectForKey(Value(serverKey), view[key]);
    Value battle = Value::dictionary({{"results", server}});
    if (!view["tokens"].isAbsent()) battle.setObjectForKey(Value("arena"), Value(1));
    return Value::dictionary({{"battle_result", battle}});
}

// The results of a fight start as the server sends them: the first attack
// (fields as attack() takes them; tokens make it an arena fight), the kind
// of fight and the fight data beside it.
Value startResults(bool duel, Fields first = {}, const Value& data = fightData()) {
    Value action = attack(first);
    action["battle_result"].setObjectForKey(Value("IS_DUEL"), Value(duel ? 1 : 0));
    return Value::dictionary({{"battle_list_battle_action", action}, {"battle_eq", data}});
}

struct FightScreenTest : PvpTest {
    void SetUp() override {
        PvpTest::SetUp();
        delegate->buildsScreens = true;
    }
    // A fight entered from the fight list: the row's war or duel button sends
    // the start, its reply goes through the parser to the list, and the list
    // has the shell build the screen by class.
    std::shared_ptr<XRBattleLayer> start(const Value& results, bool duel = false) {
        auto list = showSample<XRBattleListLayer>();
        if (!list) return nullptr;
        auto rows = rowsOf(list->listInterface());
        if (rows.empty()) return nullptr;
        click(at(rows[0], duel ? "plank|duel_btn" : "plank|war_btn"));
        delegate->calls.clear();
        dataFactory->clear();
        replyResults("battle_list_battle_action", results);
        return opened<XRBattleLayer>();
    }
    // A fight the shell asks the server for by the screen's class (going
    // back to it, say): the fight data without a first attack.
    std::shared_ptr<XRBattleLayer> byClass(const Value& data = fightData(), bool duel = false) {
        const Value entry = Value::dictionary({{"battle_eq", data}});
        if (duel) return show<XRDuelLayer>(entry);
        return show<XRInvadeLayer>(entry);
    }
    std::shared_ptr<KTMovieClip> holder(const std::shared_ptr<XRBattleLayer>& s) { return s->battleInterface()->holder(); }
    std::shared_ptr<XRBattlePopupInterface> card(const std::shared_ptr<XRBattleLayer>& s) {
        return std::dynamic_pointer_cast<XRBattlePopupInterface>(holder(s)->findChildByName(s->currentResultName()));
    }
    bool promptShown(const std::shared_ptr<XRBattleLayer>& s) {
        auto prompt = s->mV()->findChildByName(XRBattleLayer::kPromptName);
        return prompt && prompt->zOrder() == XRBattleLayer::kPromptZ;
    }
};

TEST_F(FightScreenTest, TheKindsOfFightAndTheirAttackParameters) {
    struct Case {
        const char* name;
        std::function<std::shared_ptr<XRBattleLayer>()> open;
        const char* background;
        std::vector<std::string> pictures;  // one of them loaded into the background
        const char* title;
        Value params;
    } cases[] = {
        {"arena war", [&] { return start(startResults(false, {{"tokens", 2}, {"tokens_max", 5}})); }, "bg_arena",
         {"arena/arena_battle_bg.jpg"}, "WAR", Value::dictionary({{"opponent_id", "77"}, {"duel", "0"}, {"arena", 1}})},
        {"duel", [&] { return start(startResults(true), true); }, "bg_arena",
         {"dynamic_images/bg_duel_1.png", "dynamic_images/bg_duel_2.png", "dynamic_images/bg_duel_3.png"}, "DUEL",
         Value::dictionary({{"opponent_id", "77"}, {"duel", "1"}})},
        {"war by class, no opponent id", [&] { return byClass(fightData(side("me"), side("foe"))); }, "bg_invade", {}, "WAR", Value::dictionary()},
        {"duel by class", [&] { return byClass(fightData(), true); }, "bg_duel", {}, "DUEL",
         Value::dictionary({{"opponent_id", "77"}, {"duel", "1"}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        provider->urls.clear();
        auto screen = c.open();
        ASSERT_TRUE(screen);
        auto root = screen->battleInterface();
        EXPECT_EQ(at(root, "background")->linkageName(), c.background);
        if (!c.pictures.empty()) {
            EXPECT_TRUE(std::any_of(c.pictures.begin(), c.pictures.end(), [&](const std::string& p) { return provider->asked(p); }))
                << ::testing::PrintToString(provider->urls);
            EXPECT_TRUE(hasPicture(at(root, "background|icon_holder")));
        }
        // Both sides of the fight data reach the cards.
        EXPECT_EQ(textAt(root, "player_1|player_info|name_txt"), "ME");
        EXPECT_EQ(textAt(root, "player_2|player_info|name_txt"), "FOE");
        EXPECT_EQ(delegate->callsNamed("baseLayer:setTitleString:").back().args[0], Value(c.title));
        kt::updateBoundsFromChildren(root.get());
        EXPECT_FLOAT_EQ(lastHeight(), shell::boundsHeight(root.get()) + 16);
        EXPECT_GT(lastHeight(), 16.f);
        EXPECT_EQ(screen->attackParams(), c.params);
        seconds(1.0);  // past the entrance
        dataFactory->clear();
        delegate->calls.clear();
        click(root->tap_region());
        EXPECT_EQ(submittedParams("battle_attack"), std::vector<Value>{c.params});
        EXPECT_EQ(delegate->sounds(), std::vector<std::string>{"attack_button_press"});
    }
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

TEST_F(FightScreenTest, TheFirstResultWaitsForTheEntranceThenShowsItsCardAndBars) {
    auto screen = start(startResults(false));
    ASSERT_TRUE(screen);
    auto root = screen->battleInterface();
    EXPECT_FALSE(root->tap_region()->mouseEnabled());
    EXPECT_EQ(holder(screen)->childrenCount(), 0u);
    EXPECT_EQ(delegate->sounds(), std::vector<std::string>{"pvp_enter"});

    seconds(1.0);  // past "animation_done"
    EXPECT_TRUE(root->tap_region()->mouseEnabled());
    ASSERT_TRUE(card(screen));
    EXPECT_EQ(textAt(card(screen), "goodshot|txt"), "GOOD SHOT!");
    EXPECT_EQ(delegate->sounds().back(), "good_shot");
    EXPECT_FLOAT_EQ(root->player_1()->player_info()->health(), 0.5f);
    EXPECT_FLOAT_EQ(root->player_2()->player_info()->health(), 0.25f);
    EXPECT_FALSE(promptShown(screen));
}

TEST_F(FightScreenTest, ANewerCardTakesOverAtTheOldOnesHandOverAndThePromptComesBackAfterIt) {
    auto screen = byClass();
    ASSERT_TRUE(screen);
    EXPECT_TRUE(screen->battleInterface()->tap_region()->mouseEnabled());
    EXPECT_EQ(holder(screen)->childrenCount(), 0u);

    reply("battle_attack", attack());
    auto first = card(screen);
    ASSERT_TRUE(first);
    reply("battle_attack", attack({{"victory", 0}}));
    EXPECT_EQ(card(screen), first) << "the newer card waits for the hand-over";
    EXPECT_TRUE(first->leaving());
    EXPECT_EQ(delegate->sounds().back(), "text_leaves_screen");
    EXPECT_EQ(delegate->sounds()[delegate->sounds().size() - 2], "miss_shot");

    seconds(0.5);
    auto second = card(screen);
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);
    EXPECT_EQ(textAt(second, "goodshot|txt"), "DEFEAT!");
    EXPECT_EQ(holder(screen)->childrenCount(), 1u) << "the old card is gone";
    EXPECT_FALSE(promptShown(screen)) << "the prompt waits for the newest card";

    click(second);
    seconds(0.5);
    EXPECT_EQ(holder(screen)->childrenCount(), 0u);
    EXPECT_TRUE(promptShown(screen));
    EXPECT_EQ(textAt(screen->mV(), std::string(XRBattleLayer::kPromptName) + "|tap_txt|attack_txt"), "TAP TO ATTACK");
}

TEST_F(FightScreenTest, AThirdResultDuringTheHandOverIsTheOneShownAndLeavesAlone) {
    auto screen = byClass();
    ASSERT_TRUE(screen);
    reply("battle_attack", attack());
    auto first = card(screen);
    ASSERT_TRUE(first);
    reply("battle_attack", attack({{"victory", 0}}));
    reply("battle_attack", attack({{"victory", 1}, {"cash_results", 7}}));
    EXPECT_EQ(card(screen), first) << "still before the hand-over";

    seconds(0.5);
    auto shown = card(screen);
    ASSERT_TRUE(shown);
    EXPECT_NE(shown, first);
    EXPECT_EQ(textAt(shown, "goodshot|txt"), "GOOD SHOT!") << "the newest result, not the one it replaced";
    EXPECT_EQ(holder(screen)->childrenCount(), 1u);

    // Only the shown card leaves when its time is up: the dropped one stays silent.
    delegate->calls.clear();
    seconds(11.0);
    const auto sounds = delegate->sounds();
    EXPECT_EQ(std::count(sounds.begin(), sounds.end(), "text_leaves_screen"), 1);
    EXPECT_EQ(holder(screen)->childrenCount(), 0u);
    EXPECT_TRUE(promptShown(screen));
}

TEST_F(FightScreenTest, ACardLeavesByItselfAfterTenSecondsAndLosingFocusKeepsIt) {
    auto screen = byClass();
    ASSERT_TRUE(screen);
    reply("battle_attack", attack());
    seconds(9.8);
    ASSERT_TRUE(card(screen));
    EXPECT_FALSE(card(screen)->leaving());
    seconds(0.4);
    seconds(1.0);
    EXPECT_EQ(holder(screen)->childrenCount(), 0u);
    EXPECT_TRUE(promptShown(screen));

    reply("battle_attack", attack());
    screen->losingFocus();
    seconds(11.0);
    ASSERT_TRUE(card(screen)) << "no timed leave after the screen lost focus";
    EXPECT_FALSE(card(screen)->leaving());
}

TEST_F(FightScreenTest, HealthAndTokensFollowTheReplies) {
    // An arena fight: its start brings the tokens and a first attack.
    auto screen = start(startResults(false, {{"tokens", 2}, {"tokens_max", 5}}));
    ASSERT_TRUE(screen);
    auto root = screen->battleInterface();
    auto mine = root->player_1()->player_info();
    EXPECT_EQ(textAt(root, "info_arena|txt"), "2/5");
    seconds(1.0);  // past the entrance and the first attack

    reply("battle_attack", attack({{"player_health", 40}, {"player_health_max", 80}, {"tokens", 3}, {"tokens_max", 5}}));
    seconds(1.0);
    EXPECT_FLOAT_EQ(mine->health(), 0.5f);
    EXPECT_EQ(textAt(root, "info_arena|txt"), "3/5");

    replyResults("heal_player", json(R"({"heal_success": {"health": 60}})"));
    seconds(1.0);
    EXPECT_FLOAT_EQ(mine->health(), 1.f);

    // A pair with its maximum missing changes nothing; a maximum of 0 empties the bar.
    reply("battle_attack", attack({{"player_health", 10}, {"player_health_max", Value()}, {"tokens", 9}}));
    seconds(1.0);
    EXPECT_FLOAT_EQ(mine->health(), 1.f);
    EXPECT_EQ(textAt(root, "info_arena|txt"), "3/5");
    reply("battle_attack", attack({{"player_health", 10}, {"player_health_max", 0}}));
    seconds(1.0);
    EXPECT_FLOAT_EQ(mine->health(), 0.f);

    reply("recharge_tokens", Value::dictionary({{"tokens", 4}, {"tokens_max", 5}}));
    EXPECT_EQ(textAt(root, "info_arena|txt"), "4/5");
    // An empty result is no attack.
    delegate->calls.clear();
    reply("battle_attack", Value::dictionary());
    EXPECT_TRUE(delegate->sounds().empty());
}

TEST_F(FightScreenTest, ACardOpensTheProfileByItsIdAndTheSubNavigationAttacksAndRuns) {
    struct Case {
        Fields self;
        std::vector<Value> asked;
    };
    const Value none = Value::dictionary({{"name", "x"}});
    auto screen = byClass(fightData(side("me", {{"player_id", "6"}}), side("foe", {{"id", "5"}, {"player_id", "6"}})));
    ASSERT_TRUE(screen);
    auto root = screen->battleInterface();
    click(root->player_2()->profile_listener());
    click(root->player_1()->profile_listener());
    EXPECT_EQ(sceneParams("XRProfilePopup"),
              (std::vector<Value>{Value::dictionary({{"id", "5"}}), Value::dictionary({{"id", "6"}})}));
    screen->profileLookupParams(Value(), Value::dictionary({{"self", none}}));
    EXPECT_EQ(sceneParams("XRProfilePopup").size(), 2u);

    // The screen keeps its bar, which the shell shows whenever the screen is on top.
    EXPECT_TRUE(delegate->called("baseLayerSetSecondaryMenusFromStack:"));
    ASSERT_EQ(screen->secondaryMenus().count(), 1u);
    auto menu = std::dynamic_pointer_cast<KTMovieClip>(screen->secondaryMenus().at(0).asObject());
    ASSERT_TRUE(menu);
    EXPECT_EQ(textAt(menu, "attack_btn|btn|txt"), "ATTACK");
    EXPECT_EQ(textAt(menu, "run_btn|txt"), "RUN");
    delegate->calls.clear();
    clickMenu(screen, at(menu, "run_btn"));
    EXPECT_TRUE(delegate->called("baseLayerBack:"));
    EXPECT_EQ(delegate->sounds(), std::vector<std::string>{"stamina_button_press"});
}

// A finger on the shown result card, over the tap area, sends the card off
// and attacks no more; beside the card the tap area attacks.
TEST_F(FightScreenTest, AFingerOnTheResultCardSendsItOffAndBesideItAttacks) {
    for (const bool duel : {false, true}) {
        SCOPED_TRACE(duel ? "duel" : "invade");
        auto screen = byClass(fightData(), duel);
        ASSERT_TRUE(screen);
        hangFromTop();
        reply("battle_attack", attack());
        auto shown = card(screen);
        ASSERT_TRUE(shown);
        dataFactory->clear();
        EXPECT_EQ(xrtest::touchClip(shown).kind, xrtest::TouchOutcome::Tapped);
        EXPECT_TRUE(shown->leaving());
        EXPECT_TRUE(submittedParams("battle_attack").empty());
        seconds(0.5);
        ASSERT_EQ(holder(screen)->childrenCount(), 0u);
        EXPECT_EQ(xrtest::touchClip(screen->battleInterface()->tap_region()).kind, xrtest::TouchOutcome::Tapped);
        EXPECT_EQ(submittedParams("battle_attack").size(), 1u);
    }
}

}  // namespace
