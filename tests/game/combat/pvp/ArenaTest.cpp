// The arena: its states, the countdowns on the test clock, the opponents'
// rows and the reward tables.

#include <gtest/gtest.h>

#include "framework/display/library/KTLibrary.h"
#include "game/combat/pvp/XRArenaBattleListLayer.h"
#include "game/data/XRViewData.h"
#include "tests/game/combat/pvp/PvpFixture.h"

using namespace pvptest;

namespace arenatest {

// A page of the arena before or after the fight, as the server sends it.
Value page(Fields fields = {}) {
    // The caller's fields win over these defaults, so a page given only a new message keeps its
    // pictures, dates and rules. The phase key around the page (opt_in, get_ready or finished) is
    // added by the caller. In the checks below, the opt-in panel shows message as its title with
    // rules under it, while the closing panel, given an info, shows that as its title with message
    // under it.
    return dictionaryOf(fields, Value::dictionary({{"image", "placeholder/panel.png"}, {"title_image", "placeholder/disc_blue.png"},
                                                   {"start_date", 1797000000}, {"end_date", 1797600000}, {"message", "Join the arena!"},
                                                   {"rules", "Fight.\nWin.\nRepeat."}}));
}

// The tests show a screen from a server value, drive it with clicks, replies and timerSeconds(),
// then read texts and positions out of the clip tree and the requests recorded by delegate and
// dataFactory.
struct ArenaTest : PvpTest {
    void TearDown() override {
        // The tablet setting is static and would outlive the test. Resetting it here also covers a
        // failed ASSERT, which leaves the test body early while TearDown still runs.
        KTLibrary::setUseTabletAssets(false);
        PvpTest::TearDown();
    }
    std::shared_ptr<KTMovieClip> header(const std::shared_ptr<XRArenaBattleListLayer>& s) { return s->arenaInterface()->player_info(); }
    // The sample's running arena (45 of 90 health, 3 of 5 tokens, the next
    // in 40 s, an hour left, three rivals), with server fields laid over it.
    Value battle(Fields fields = {}) const {
        // The copy keeps the overlaid fields out of the value that sample() returned. Being const
        // does not freeze it: a Value is a handle, and the dictionary behind it can still be
        // changed, as the next step does.
        const Value arena = sample("XRArenaBattleListLayer.json")["results"]["XRArenaBattleListLayer"].copy();
        // Only the battle entry is replaced, by the sample's own entry with the fields over it, so
        // battle({{"tokens", 5}}) still has the sample's health, time left and rivals.
        arena.setObjectForKey(Value("battle"), featuretest::with(arena["battle"], fields));
        return arena;
    }
    std::shared_ptr<XRArenaBattleListLayer> showBattle(Fields fields = {}) { return show<XRArenaBattleListLayer>(battle(fields)); }
};

TEST_F(ArenaTest, TheOptInPanelComesFirstAndItsButtonsAnswer) {
    auto screen = show<XRArenaBattleListLayer>(Value::dictionary({{"opt_in", page()}}));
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

    // Both buttons are clicked on one panel with no reply in between, so the first answer must
    // leave the panel usable. They share a request id and differ only in the opt_in flag, hence
    // true and then false, in click order.
    click(at(popup, "buttons|yes_btn"));
    click(at(popup, "buttons|no_btn"));
    EXPECT_EQ(submittedParams("arena_opt_in_or_cancel"),
              (std::vector<Value>{Value::dictionary({{"opt_in", true}}), Value::dictionary({{"opt_in", false}})}));

    // The closing panel: no buttons, the texts in red.
    reply("arenaListData", Value::dictionary({{"finished", page({{"info", "The arena is closed."}, {"message", "See you soon."}})}}));
    // The popup is looked up again because the reply brings another page under the same name, and
    // the pointer from before it need not be the panel now in the holder.
    popup = at(screen->arenaInterface()->holder(), "popup_opt_in|popup");
    ASSERT_TRUE(popup);
    EXPECT_FALSE(at(popup, "buttons")->isVisible());
    EXPECT_EQ(colourAt(popup, "title_txt_wrapper|txt"), (sg::Color3B{255, 0, 0}));
    EXPECT_EQ(colourAt(popup, "arena_txt_wrapper|txt"), (sg::Color3B{255, 0, 0}));
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

// Each phase's page loses its main picture in turn. The texts, the buttons and the request for the
// title picture must not depend on that picture being there.
TEST_F(ArenaTest, APageWithoutItsPictureKeepsItsTextsAndButtons) {
    struct Case {
        const char* phase;
        Value page;
        const char* info;
        // A null here means the phase's second text is not checked, as for get_ready, whose title
        // carries the countdown.
        const char* rules;
        bool buttons;
    } cases[] = {
        {"opt_in", page(), "Join the arena!", "Fight.\nWin.\nRepeat.", true},
        {"get_ready", page({{"time_to_start", 300}}), "GET READY! Battle starts in 0:05:00!", nullptr, false},
        {"finished", page({{"info", "The arena is closed."}, {"message", "See you soon."}}), "The arena is closed.",
         "See you soon.", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.phase);
        // The key is removed from a copy, so the page in the table stays as it was written.
        // Removing it, rather than setting it to null, tests a field that was not sent.
        Value bare = c.page.copy();
        bare.asDictionary()->removeObjectForKey(Value("image"));
        auto screen = show<XRArenaBattleListLayer>(Value::dictionary({{c.phase, bare}}));
        ASSERT_TRUE(screen);
        auto popup = at(screen->arenaInterface()->holder(), "popup_opt_in|popup");
        ASSERT_TRUE(popup);
        EXPECT_EQ(textAt(popup, "title_txt_wrapper|txt"), c.info);
        if (c.rules) EXPECT_EQ(textAt(popup, "arena_txt_wrapper|txt"), c.rules);
        EXPECT_EQ(at(popup, "buttons")->isVisible(), c.buttons);
        EXPECT_TRUE(provider->asked("placeholder/disc_blue.png")) << "the title picture after the missing one";
        // The screen is taken out of the shell and the shell's own reference dropped, so the next
        // phase starts without the previous popup, which has the same name.
        shell->removeChild(shell->central.get(), true);
        shell->central.reset();
    }
}

// The countdown is written into the title text of the same panel that the opt-in page uses, and it
// changes without further replies from the server.
TEST_F(ArenaTest, GetReadyCountsDownToTheStart) {
    auto screen = show<XRArenaBattleListLayer>(Value::dictionary({{"get_ready", page({{"time_to_start", 300}})}}));
    ASSERT_TRUE(screen);
    auto label = at(screen->arenaInterface()->holder(), "popup_opt_in|popup|title_txt_wrapper");
    EXPECT_EQ(textAt(label, "txt"), "GET READY! Battle starts in 0:05:00!");
    EXPECT_FLOAT_EQ(lastHeight(), 278.f);
    EXPECT_EQ(colourAt(label, "txt"), (sg::Color3B{255, 255, 255})) << "a countdown is no warning";
    // 300 - 61 leaves 239 seconds, shown as 0:03:59. Going past a full minute checks that the
    // minutes and the seconds both carry over.
    timerSeconds(61);
    EXPECT_EQ(textAt(label, "txt"), "GET READY! Battle starts in 0:03:59!");
    // The total is now 301 seconds, one past the start, so the text has switched from the
    // countdown to the message.
    timerSeconds(240);
    EXPECT_EQ(textAt(label, "txt"), "BATTLE STARTED!");
    // Reaching the start sends no request, unlike the end of a running battle, which asks for
    // arenaListData.
    EXPECT_TRUE(dataFactory->submitted.empty());
}

TEST_F(ArenaTest, TheRunningEventShowsTheCardAndRechargesTokensOneAtATime) {
    auto screen = showBattle();
    ASSERT_TRUE(screen);
    auto card = header(screen);
    EXPECT_EQ(textAt(card, "rank_txt"), "Rank: <color:#4EC5F9>1,204</color>");
    EXPECT_EQ(textAt(card, "info_txt"), "Points: <color:#4EC5F9>56,000</color>");
    EXPECT_EQ(textAt(card, "title_txt"), "GOLD");
    EXPECT_EQ(textAt(card, "health_txt"), "45/90");
    // 45 of 90 health gives a scale of 0.5.
    EXPECT_FLOAT_EQ(at(card, "progress_bar")->scaleX(), 0.5f);
    EXPECT_EQ(textAt(card, "tokens_txt"), "3/5");
    EXPECT_EQ(textAt(card, "timer_txt_2"), "(0:40)");
    EXPECT_EQ(textAt(card, "time_txt"), "1:00:00");
    // The height grows with the rows: three rivals at 70 each plus 278 above them make 488.
    EXPECT_FLOAT_EQ(lastHeight(), 3 * 70 + 278);

    // Stepping one second at a time stops the clock right at the step that adds the token, so the
    // new countdown can be read at its full 2:00. The limit of 41 steps covers the 40 seconds left
    // and ends the loop if no token ever comes.
    for (int second = 0; second < 41 && textAt(card, "tokens_txt") == "3/5"; ++second) timerSeconds(1);
    EXPECT_EQ(textAt(card, "tokens_txt"), "4/5");
    EXPECT_EQ(textAt(card, "timer_txt_2"), "(2:00)");
    ASSERT_TRUE(screen->tokenTimer());
    // 121 seconds is one more than the two minutes of a recharge, so exactly one token is added.
    // That fills the count to 5/5 and the countdown is hidden.
    timerSeconds(121);
    EXPECT_EQ(textAt(card, "tokens_txt"), "5/5");
    EXPECT_FALSE(nodeAt(card, "timer_txt_2")->isVisible());
    // Another whole recharge time passes at the full count. The text and the counter behind it are
    // both checked, since the counter could run on while the text is capped.
    timerSeconds(121);
    EXPECT_EQ(textAt(card, "tokens_txt"), "5/5") << "no token past the maximum";
    EXPECT_EQ(screen->currentTokenCount(), 5u);

    // A recharge reply replaces the counts; a full count runs no countdown.
    reply("recharge_tokens", Value::dictionary({{"tokens", 1}, {"tokens_max", 5}}));
    EXPECT_EQ(textAt(card, "tokens_txt"), "1/5");
    // A fresh state with 5 tokens of the sample's 5 must also stop the countdown that the 1/5
    // reply had reason to start.
    reply("arenaListData", battle({{"tokens", 5}}));
    EXPECT_FALSE(screen->tokenTimer());
    EXPECT_FALSE(nodeAt(card, "timer_txt_2")->isVisible());

    // Clearing the recorded calls leaves the click on the info button as the only source of scene
    // requests below.
    delegate->calls.clear();
    click(at(card, "info_btn"));
    EXPECT_EQ(sceneParams("XRSettingsHelpPopup"), std::vector<Value>{Value::dictionary({{"topic", "arena"}})});
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

TEST_F(ArenaTest, TheEventsEndEmptiesTheListAndAsksForTheState) {
    auto screen = showBattle({{"time_remaining", 10}});
    ASSERT_TRUE(screen);
    EXPECT_EQ(rowsOf(screen->arenaInterface()).size(), 3u);
    // Half a second beyond the 10 remaining puts the clock past the end. The screen then drops its
    // rows at once, before any reply, and sends a single request.
    timerSeconds(10.5);
    EXPECT_EQ(textAt(header(screen), "time_txt"), "THIS BATTLE HAS ENDED!");
    EXPECT_FALSE(screen->isShowingListView());
    EXPECT_TRUE(rowsOf(screen->arenaInterface()).empty());
    EXPECT_EQ(dataFactory->submittedIds(), std::vector<std::string>{"arenaListData"});

    // A battle that has already ended on arrival shows the ended text directly and starts no
    // timer, so no countdown is left to run out and ask for the state again.
    reply("arenaListData", battle({{"time_remaining", 0}}));
    EXPECT_EQ(textAt(header(screen), "time_txt"), "THIS BATTLE HAS ENDED!");
    EXPECT_FALSE(screen->arenaTimer());
}

TEST_F(ArenaTest, RowsStartFightsMarkedForTheArena) {
    for (bool tablet : {false, true}) {
        KTLibrary::setUseTabletAssets(tablet);
        auto screen = showBattle();
        ASSERT_TRUE(screen);
        auto list = rowsOf(screen->arenaInterface());
        ASSERT_EQ(list.size(), 3u);
        // The first row lies at -278 in both layouts and only the step differs, so the third is at
        // -418 on a phone and at -382 on a tablet.
        const float step = tablet ? 52.f : 70.f;
        for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(list[i]->position().y, -278 - step * i) << i;
        EXPECT_EQ(textAt(list[2], "plank|arena_txt"), "#3");
        shell->removeChild(shell->central.get(), true);
        shell->central.reset();
    }
    // The last pass of the loop left the tablet assets on, so the clicks below run against the
    // tablet rows. TearDown switches them off.
    auto screen = showBattle();
    auto list = rowsOf(screen->arenaInterface());
    ASSERT_EQ(list.size(), 3u);
    // Index 1 is the second rival, whose id in the sample is 101. The arena flag is what sets this
    // request apart as an arena fight, while duel is sent as the text 0.
    click(at(list[1], "plank|war_btn"));
    EXPECT_EQ(submittedParams("battle_list_battle_action"),
              std::vector<Value>{Value::dictionary(
                  {{"opponent_id", "101"}, {"duel", "0"}, {"from_outside_battle", true}, {"arena", true}})});
    // The war click above had no reply and built no screen, so the single reply here must account
    // for the one scene that is built.
    click(at(list[1], "plank|duel_btn"));
    replyFromSample("battle_list_battle_action.json");
    ASSERT_EQ(builtScenes().size(), 1u);
    EXPECT_EQ(builtScenes()[0].first, "XRDuelLayer");
}

// A reward tier as the server sends it: a crown and a hero, openable or not.
Value rewardTier(const char* title, bool clickable) {
    Value tier = featuretest::FeatureFixture::json(R"({"image": "placeholder/disc_red.png", "item_rewards": [
        {"name": "Crown", "item": {"type": 500, "name": "Crown", "rarity": "epic"}},
        {"name": "Hero", "item": {"type": 200, "image": "s.png", "description": "A hero."}}]})");
    tier.setObjectForKey(Value("title"), Value(title));
    // The flag goes on the crown alone and the hero carries none. One clickable item is enough to
    // make the tier open, and the popup then lists both.
    tier["item_rewards"][0].setObjectForKey(Value("clickable"), Value(clickable));
    return tier;
}

TEST_F(ArenaTest, TheRewardTablesListEveryTierAndOpenTheClickableOnes) {
    // The player stands in the first tier of each category.
    Value categories = Value::dictionary();
    // The order of this list sets the index in the plank names: ranks is 0, contribution 1,
    // position 2 and lucky 3.
    for (const char* category : {"ranks", "contribution", "position", "lucky"})
        categories.setObjectForKey(Value(category), Value::dictionary({{"title", XRViewData::upperCase(category)},
                                                                      {"description", "Rewards"},
                                                                      {"tiers", Value::array({rewardTier("1st", true), rewardTier("2nd", false)})}}));
    const Value rewards = Value::dictionary({{"rank_name", "1st"}, {"rank_image", "placeholder/disc_red.png"}, {"position", 3},
                                             {"points", 1500}, {"contribution", 2}, {"message", "Rewards arrive when the arena closes."},
                                             {"rewards", categories}});
    auto screen = showBattle();
    ASSERT_TRUE(screen);
    EXPECT_TRUE(screen->helpSet());
    click(screen->arenaInterface()->buttons()->rewards_btn());
    EXPECT_EQ(delegate->sceneRequests().back(), "arenaRewardData");
    // The rows go as soon as the tab is clicked, before the reward reply arrives.
    EXPECT_TRUE(rowsOf(screen->arenaInterface()).empty());
    reply("arenaRewardData", Value::dictionary({{"arena_rewards", rewards}}));
    EXPECT_FLOAT_EQ(lastHeight(), 1185.f);
    EXPECT_FALSE(screen->helpSet());
    auto tabs = screen->arenaInterface()->buttons();
    EXPECT_TRUE(tabs->rewards_btn_on()->isVisible());
    EXPECT_FALSE(tabs->list_btn_on()->isVisible());

    auto sub = at(screen->arenaInterface()->holder(), "reward_header|header");
    ASSERT_TRUE(sub);
    EXPECT_EQ(textAt(sub, "title_txt"), "1ST");
    EXPECT_EQ(textAt(sub, "plank_arena_rewards_header_1|title_txt"), "CONTRIBUTION");
    EXPECT_EQ(textAt(sub, "plank_arena_rewards_title_1|title1_txt"), "TIER");
    // Plank names join the category's index and the upper-cased tier title, so "1st" in ranks
    // becomes plank_0_1ST.
    auto first = at(sub, "plank_0_1ST");
    ASSERT_TRUE(first);
    EXPECT_FLOAT_EQ(first->position().y, -290.f);
    // The last category's second tier lies 725 below the first plank, so an error in the height of
    // an earlier category or row would show up here.
    EXPECT_FLOAT_EQ(at(sub, "plank_3_2ND")->position().y, -1015.f);
    // The crown is epic and takes that rarity's colour. The hero has no rarity and falls back to
    // white, as does the separator.
    EXPECT_EQ(textAt(first, "reward_txt"),
              "<color:#D663BE>CROWN</color><color:#FFFFFF> / </color><color:#FFFFFF>HERO</color>");
    EXPECT_EQ(textAt(first, "rank_txt"), "1ST");
    EXPECT_EQ(colourAt(first, "info_txt"), (sg::Color3B{66, 203, 255}));
    EXPECT_TRUE(at(first, "arrow")->isVisible());
    EXPECT_FALSE(at(sub, "plank_0_2ND|arrow")->isVisible());

    delegate->calls.clear();
    // The tier that cannot be opened is clicked first. The single popup request below therefore
    // proves that this click did nothing, and the items that follow come from the other tier.
    click(at(sub, "plank_0_2ND"));
    click(first);
    auto asked = sceneParams("XRAssetPopup");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0]["type"], Value("REWARDS"));
    ASSERT_EQ(asked[0]["items"].count(), 2u);
    // The popup gets the item's image under the name image_filename, so the reward entry is
    // translated on the way and not passed on as it was sent.
    EXPECT_EQ(asked[0]["items"][1]["image_filename"], Value("s.png"));
    EXPECT_EQ(asked[0]["items"][1]["description"], Value("A hero."));

    // The list tab asks for the state again; no state at all shows nothing.
    click(tabs->list_btn());
    EXPECT_EQ(dataFactory->submittedIds().back(), "arenaListData");
    // An arena entry without a phase parses to no view at all, so the
    // screen's empty state is reached only by an empty view in its data map.
    deliverView("arenaListData", Value::dictionary());
    EXPECT_FLOAT_EQ(lastHeight(), 278.f);
    EXPECT_FALSE(screen->helpSet());
    EXPECT_FALSE(screen->arenaInterface()->holder()->findChildByName("reward_header"));
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

}  // namespace arenatest
