// The arena: its states, the countdowns on the test clock, the opponents'
// rows and the reward tables.

#include <gtest/gtest.h>

#include "framework/display/library/KTLibrary.h"
#include "game/combat/pvp/XRArenaBattleListLayer.h"
#include "tests/game/combat/pvp/PvpFixture.h"

using namespace pvptest;

namespace {

Value battle(Fields fields = {}) {
    Value opponents = Value::array();
    for (int i = 0; i < 3; ++i)
        opponents.append(Value::dictionary({{"id", std::to_string(i + 1)}, {"name_txt", "rival"}, {"level", "3"},
                                            {"rank_text", "#" + std::to_string(i + 1)}}));
    return Value::dictionary({{"battle", dictionaryOf(fields, Value::dictionary({
                                                                  {"currentHealth", 45}, {"maxHealth", 90},
                                                                  {"currentTokens", 3}, {"maxTokens", 5},
                                                                  {"tokenRegenTime", 40}, {"tokenRechargeRate", 120},
                                                                  {"time_remaining", 3600}, {"kills", 2}, {"killed", 1},
                                                                  {"position", 1204}, {"points", 56000},
                                                                  {"contribution", 7}, {"rank_name", "gold"},
                                                                  {"help_topic", "arena"}, {"opponents", opponents},
                                                              }))}});
}

Value panel(Fields fields = {}) {
    return dictionaryOf(fields, Value::dictionary({{"dates", "Dec 13 - Dec 14"}, {"infoText", "Join the arena!"},
                                                   {"rules", "Fight.\nWin.\nRepeat."}}));
}

struct ArenaTest : PvpTest {
    void TearDown() override {
        KTLibrary::setUseTabletAssets(false);
        PvpTest::TearDown();
    }
    std::shared_ptr<KTMovieClip> header(const std::shared_ptr<XRArenaBattleListLayer>& s) { return s->arenaInterface()->player_info(); }
};

TEST_F(ArenaTest, TheOptInPanelComesFirstAndItsButtonsAnswer) {
    Value view = battle();
    view.setObjectForKey(Value("opt_in"), panel({{"showOptInButtons", true}}));
    auto screen = showView<XRArenaBattleListLayer>(view);
    ASSERT_TRUE(screen);
    auto popup = at(screen->arenaInterface()->holder(), "popup_opt_in|popup");
    ASSERT_TRUE(popup);
    EXPECT_TRUE(at(popup, "buttons")->isVisible());
    EXPECT_EQ(textAt(popup, "buttons|yes_btn|btn|txt"), "YES");
    EXPECT_EQ(textAt(popup, "title_txt_wrapper|txt"), "Join the arena!");
    EXPECT_EQ(colourAt(popup, "title_txt_wrapper|txt"), (sg::Color3B{255, 255, 255}));
    EXPECT_GT(lastHeight(), 20.f);
    EXPECT_FALSE(screen->helpSet());
    EXPECT_EQ(delegate->callsNamed("baseLayer:setTitleString:").back().args[0], Value("BATTLE ROYALE"));

    click(at(popup, "buttons|yes_btn"));
    click(at(popup, "buttons|no_btn"));
    EXPECT_EQ(submittedParams("arena_opt_in_or_cancel"),
              (std::vector<Value>{Value::dictionary({{"opt_in", true}}), Value::dictionary({{"opt_in", false}})}));

    // The closing panel: no buttons, the texts in red.
    deliverView("arenaListData", Value::dictionary({{"finished", panel({{"showOptInButtons", false}})}}));
    popup = at(screen->arenaInterface()->holder(), "popup_opt_in|popup");
    ASSERT_TRUE(popup);
    EXPECT_FALSE(at(popup, "buttons")->isVisible());
    EXPECT_EQ(colourAt(popup, "title_txt_wrapper|txt"), (sg::Color3B{255, 0, 0}));
    EXPECT_EQ(colourAt(popup, "arena_txt_wrapper|txt"), (sg::Color3B{255, 0, 0}));
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

TEST_F(ArenaTest, GetReadyCountsDownToTheStart) {
    auto screen = showView<XRArenaBattleListLayer>(Value::dictionary({{"get_ready", panel({{"time_to_start", 300}})}}));
    ASSERT_TRUE(screen);
    auto label = at(screen->arenaInterface()->holder(), "popup_opt_in|popup|title_txt_wrapper");
    EXPECT_EQ(textAt(label, "txt"), "GET READY! Battle starts in 0:05:00!");
    EXPECT_FLOAT_EQ(lastHeight(), 278.f);
    EXPECT_EQ(colourAt(label, "txt"), (sg::Color3B{255, 255, 255})) << "a countdown is no warning";
    timerSeconds(61);
    EXPECT_EQ(textAt(label, "txt"), "GET READY! Battle starts in 0:03:59!");
    timerSeconds(240);
    EXPECT_EQ(textAt(label, "txt"), "BATTLE STARTED!");
    EXPECT_TRUE(dataFactory->submitted.empty());
}

TEST_F(ArenaTest, TheRunningEventShowsTheCardAndRechargesTokensOneAtATime) {
    auto screen = showView<XRArenaBattleListLayer>(battle());
    ASSERT_TRUE(screen);
    auto card = header(screen);
    EXPECT_EQ(textAt(card, "rank_txt"), "Rank: <color:#4EC5F9>1,204</color>");
    EXPECT_EQ(textAt(card, "info_txt"), "Points: <color:#4EC5F9>56,000</color>");
    EXPECT_EQ(textAt(card, "title_txt"), "GOLD");
    EXPECT_EQ(textAt(card, "health_txt"), "45/90");
    EXPECT_FLOAT_EQ(at(card, "progress_bar")->scaleX(), 0.5f);
    EXPECT_EQ(textAt(card, "tokens_txt"), "3/5");
    EXPECT_EQ(textAt(card, "timer_txt_2"), "(0:40)");
    EXPECT_EQ(textAt(card, "time_txt"), "1:00:00");
    EXPECT_FLOAT_EQ(lastHeight(), 3 * 70 + 278);

    for (int second = 0; second < 41 && textAt(card, "tokens_txt") == "3/5"; ++second) timerSeconds(1);
    EXPECT_EQ(textAt(card, "tokens_txt"), "4/5");
    EXPECT_EQ(textAt(card, "timer_txt_2"), "(2:00)");
    ASSERT_TRUE(screen->tokenTimer());
    timerSeconds(121);
    EXPECT_EQ(textAt(card, "tokens_txt"), "5/5");
    EXPECT_FALSE(nodeAt(card, "timer_txt_2")->isVisible());
    timerSeconds(121);
    EXPECT_EQ(textAt(card, "tokens_txt"), "5/5") << "no token past the maximum";
    EXPECT_EQ(screen->currentTokenCount(), 5u);

    // A recharge reply replaces the counts; a full count runs no countdown.
    reply("recharge_tokens", Value::dictionary({{"tokens", 1}, {"tokens_max", 5}}));
    EXPECT_EQ(textAt(card, "tokens_txt"), "1/5");
    deliverView("arenaListData", battle({{"currentTokens", 5}}));
    EXPECT_FALSE(screen->tokenTimer());
    EXPECT_FALSE(nodeAt(card, "timer_txt_2")->isVisible());

    delegate->calls.clear();
    click(at(card, "info_btn"));
    EXPECT_EQ(sceneParams("XRSettingsHelpPopup"), std::vector<Value>{Value::dictionary({{"topic", "arena"}})});
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

TEST_F(ArenaTest, TheEventsEndEmptiesTheListAndAsksForTheState) {
    auto screen = showView<XRArenaBattleListLayer>(battle({{"time_remaining", 10}}));
    ASSERT_TRUE(screen);
    EXPECT_EQ(rowsOf(screen->arenaInterface()).size(), 3u);
    timerSeconds(10.5);
    EXPECT_EQ(textAt(header(screen), "time_txt"), "THIS BATTLE HAS ENDED!");
    EXPECT_FALSE(screen->isShowingListView());
    EXPECT_TRUE(rowsOf(screen->arenaInterface()).empty());
    EXPECT_EQ(dataFactory->submittedIds(), std::vector<std::string>{"arenaListData"});

    deliverView("arenaListData", battle({{"time_remaining", 0}}));
    EXPECT_EQ(textAt(header(screen), "time_txt"), "THIS BATTLE HAS ENDED!");
    EXPECT_FALSE(screen->arenaTimer());
}

TEST_F(ArenaTest, RowsStartFightsMarkedForTheArena) {
    for (bool tablet : {false, true}) {
        KTLibrary::setUseTabletAssets(tablet);
        auto screen = showView<XRArenaBattleListLayer>(battle());
        ASSERT_TRUE(screen);
        auto list = rowsOf(screen->arenaInterface());
        ASSERT_EQ(list.size(), 3u);
        const float step = tablet ? 52.f : 70.f;
        for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(list[i]->position().y, -278 - step * i) << i;
        EXPECT_EQ(textAt(list[2], "plank|arena_txt"), "#3");
        shell->removeChild(shell->central.get(), true);
        shell->central.reset();
    }
    auto screen = showView<XRArenaBattleListLayer>(battle());
    auto list = rowsOf(screen->arenaInterface());
    ASSERT_EQ(list.size(), 3u);
    click(at(list[1], "plank|war_btn"));
    EXPECT_EQ(submittedParams("battle_list_battle_action"),
              std::vector<Value>{Value::dictionary(
                  {{"opponent_id", "2"}, {"duel", "0"}, {"from_outside_battle", true}, {"arena", true}})});
    click(at(list[1], "plank|duel_btn"));
    deliverView("battle_list_battle_action", Value::dictionary({{"is_arena", 1}}));
    ASSERT_EQ(builtScenes().size(), 1u);
    EXPECT_EQ(builtScenes()[0].first, "XRDuelLayer");
}

Value rewardTier(const char* info, Fields first = {}) {
    return Value::array({
        dictionaryOf(first, Value::dictionary({{"reward", "Crown"}, {"info", info}, {"image", "placeholder/disc_red.png"},
                                               {"item", Value::dictionary({{"rarity", "epic"}, {"name", "Crown"}})}})),
        Value::dictionary({{"reward", "Hero"},
                           {"item", Value::dictionary({{"is_lieutenant", true}, {"image_small_filename", "s.png"},
                                                       {"infoText", "A hero."}})}}),
    });
}

TEST_F(ArenaTest, TheRewardTablesListEveryTierAndOpenTheClickableOnes) {
    Value rewards = Value::dictionary({{"rank_name", "gold"}, {"position", 3}, {"points", 1500}, {"contribution", 2}});
    for (const auto& [rows, headerKey] : XRArenaBattleListLayer::kRewardSections) {
        rewards.setObjectForKey(Value(rows), Value::array({rewardTier("1st", {{"clickable", true}, {"current_rank", true}}),
                                                           rewardTier("2nd")}));
        rewards.setObjectForKey(Value(headerKey), Value::dictionary({{"title_txt", headerKey}, {"tier_txt", "TIER"}}));
    }
    auto screen = showView<XRArenaBattleListLayer>(battle());
    ASSERT_TRUE(screen);
    EXPECT_TRUE(screen->helpSet());
    click(screen->arenaInterface()->buttons()->rewards_btn());
    EXPECT_EQ(delegate->sceneRequests().back(), "arenaRewardData");
    EXPECT_TRUE(rowsOf(screen->arenaInterface()).empty());
    deliverView("arenaRewardData", Value::dictionary({{"rewards", rewards}}));
    EXPECT_FLOAT_EQ(lastHeight(), 1185.f);
    EXPECT_FALSE(screen->helpSet());
    auto tabs = screen->arenaInterface()->buttons();
    EXPECT_TRUE(tabs->rewards_btn_on()->isVisible());
    EXPECT_FALSE(tabs->list_btn_on()->isVisible());

    auto sub = at(screen->arenaInterface()->holder(), "reward_header|header");
    ASSERT_TRUE(sub);
    EXPECT_EQ(textAt(sub, "title_txt"), "GOLD");
    EXPECT_EQ(textAt(sub, "plank_arena_rewards_header_1|title_txt"), "contribution_rewards_header");
    EXPECT_EQ(textAt(sub, "plank_arena_rewards_title_1|title1_txt"), "TIER");
    auto first = at(sub, "plank_0_1st");
    ASSERT_TRUE(first);
    EXPECT_FLOAT_EQ(first->position().y, -290.f);
    EXPECT_FLOAT_EQ(at(sub, "plank_3_2nd")->position().y, -1015.f);
    EXPECT_EQ(textAt(first, "reward_txt"),
              "<color:#D663BE>Crown</color><color:#FFFFFF> / </color><color:#FFFFFF>Hero</color>");
    EXPECT_EQ(textAt(first, "rank_txt"), "1st");
    EXPECT_EQ(colourAt(first, "info_txt"), (sg::Color3B{66, 203, 255}));
    EXPECT_TRUE(at(first, "arrow")->isVisible());
    EXPECT_FALSE(at(sub, "plank_0_2nd|arrow")->isVisible());

    delegate->calls.clear();
    click(at(sub, "plank_0_2nd"));
    click(first);
    auto asked = sceneParams("XRAssetPopup");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0]["type"], Value("REWARDS"));
    ASSERT_EQ(asked[0]["items"].count(), 2u);
    EXPECT_EQ(asked[0]["items"][1]["image_filename"], Value("s.png"));
    EXPECT_EQ(asked[0]["items"][1]["description"], Value("A hero."));

    // The list tab asks for the state again; no state at all shows nothing.
    click(tabs->list_btn());
    EXPECT_EQ(dataFactory->submittedIds().back(), "arenaListData");
    deliverView("arenaListData", Value::dictionary());
    EXPECT_FLOAT_EQ(lastHeight(), 278.f);
    EXPECT_FALSE(screen->helpSet());
    EXPECT_FALSE(screen->arenaInterface()->holder()->findChildByName("reward_header"));
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

}  // namespace
