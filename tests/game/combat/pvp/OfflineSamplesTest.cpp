// The fight screens on the bundle's offline samples: each sample opens its
// screen with rows and cards the screen reads, and the replies' samples
// (an attack, a fight start, the arena's states, a finisher's result) land
// where the screens take them.

#include <gtest/gtest.h>

#include "game/combat/pvp/XRArenaBattleListLayer.h"
#include "game/combat/pvp/XRBattleCards.h"
#include "game/combat/pvp/XRBattleExecutionLayer.h"
#include "game/combat/pvp/XRBattleLayer.h"
#include "game/data/TestDataFactory.h"
#include "platform/foundation/Paths.h"
#include "tests/game/combat/pvp/PvpFixture.h"
#include "tests/support/SourceTree.h"

using namespace pvptest;

namespace {

// Opens the screens with the offline factory's samples in place of dictionaries written in the
// test, and reads what their clips show. A test fetches a sample by identifier, gives it to
// showView to open a screen or to deliverView as a reply to the open one, then looks texts up by
// child path. Replies build on the screen shown before them, so the steps within a test can't be
// reordered. Each test ends by expecting misses() to be empty.
struct OfflineSamplesTest : PvpTest {
    std::shared_ptr<TestDataFactory> offline;

    // The bundle root is set before the factory is made, so the factory finds the source tree's
    // bundle whether it reads the path when built or at its first request.
    void SetUp() override {
        PvpTest::SetUp();
        Paths::setBundleRoot(xrtest::sourceTree().string() + "/bundle");
        offline = make<TestDataFactory>();
    }
    // The root is set without an object and so outlives the fixture. It is replaced here so that
    // later tests in the same process don't go on with this one's folder.
    void TearDown() override {
        Paths::setBundleRoot("");
        PvpTest::TearDown();
    }
    // The identifier's sample as the offline factory answers it: never the
    // empty dictionary of a missing or malformed file. The offline factory
    // answers in view form, with no parser table, so its samples reach the
    // data maps as views (showView, deliverView): that is its own path.
    Value sample(const std::string& identifier) {
        const Value s = offline->getDictionaryForString(identifier);
        // EXPECT and not ASSERT, since a fatal assertion can't be used in a function that returns
        // a value. A failed lookup is reported with its identifier and the test runs on with what
        // came back.
        EXPECT_GT(s.count(), 0u) << identifier;
        return s;
    }
};

TEST_F(OfflineSamplesTest, TheWarAndDuelSamplesFillBothCardsAndAnAttacksResultShowsItsCard) {
    auto war = showView<XRInvadeLayer>(sample("XRInvadeLayer"));
    ASSERT_TRUE(war);
    auto foe = std::dynamic_pointer_cast<XRInvadePlayer>(war->battleInterface()->player_2());
    ASSERT_TRUE(foe);
    EXPECT_EQ(textAt(foe->list_holder(), "title_HEROES|txt"), "HEROES x2");
    EXPECT_EQ(textAt(foe->list_holder(), "title_WEAPON|txt"), "WEAPON x5");
    EXPECT_EQ(textAt(foe->player_info(), "rank_txt_clip|txt"), "CAPTAIN[4]");

    // The reply goes to the war screen opened above. The card's name is asked of the screen only
    // after delivery, so the lookup follows the name the screen gives its current result.
    deliverView("battle_attack", sample("battle_attack"));
    auto card = std::dynamic_pointer_cast<KTMovieClip>(war->battleInterface()->holder()->findChildByName(war->currentResultName()));
    ASSERT_TRUE(card);
    EXPECT_EQ(textAt(card, "goodshot|txt"), "GOOD SHOT!");
    EXPECT_EQ(textAt(card, "cash_results|txt"), "+$1,200");

    auto duel = showView<XRDuelLayer>(sample("XRDuelLayer"));
    ASSERT_TRUE(duel);
    // Rows and sections are looked up by child name, so these checks don't depend on their order.
    auto rows = std::dynamic_pointer_cast<XRDuelPlayer>(duel->battleInterface()->player_2())->content_anchor();
    EXPECT_EQ(textAt(rows, "hero_0|hero_name_txt"), "Vex");
    EXPECT_EQ(textAt(rows, "section_500|txt"), "WEAPON");
    EXPECT_EQ(textAt(rows, "section_1300|txt"), "GEAR");
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

TEST_F(OfflineSamplesTest, TheListSampleShowsItsOpponentsAndItsStartOpensTheWarScreen) {
    auto screen = showView<XRBattleListLayer>(sample("XRBattleListLayer"));
    ASSERT_TRUE(screen);
    EXPECT_EQ(textAt(screen->listInterface(), "player_info|rank_txt"), "CAPTAIN RANK 4");
    auto rows = rowsOf(screen->listInterface());
    // Fatal, because rows[2] and rows[0] are indexed below.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(textAt(rows[2], "plank|name_txt"), "DAX");
    EXPECT_EQ(textAt(rows[0], "plank|empire_txt"), "[DOCKERS]");

    // The click on the first row comes before its reply. builtScenes() then reads the calls noted
    // by the delegate, so what is checked is the request to build XRInvadeLayer and its
    // dictionary, not a drawn war screen.
    click(at(rows[0], "plank|war_btn"));
    deliverView("battle_list_battle_action", sample("battle_list_battle_action"));
    auto built = builtScenes();
    ASSERT_EQ(built.size(), 1u);
    EXPECT_EQ(built[0].first, "XRInvadeLayer");
    EXPECT_FALSE(built[0].second["attack_results"].isNil());
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

TEST_F(OfflineSamplesTest, TheRankAndFinisherSamplesBuildTheirLaddersAndMoves) {
    auto rank = showView<XRBattleRankLayer>(sample("XRBattleRankLayer"));
    ASSERT_TRUE(rank);
    EXPECT_FLOAT_EQ(lastHeight(), 2 * 150 + 174);

    // The sample asks for the shell's delayed handling, as the server's entry does.
    const Value moves = sample("XRBattleExecutionLayer");
    EXPECT_EQ(moves["delay"], Value(1));
    deliverView("XRBattleExecutionLayer", moves);
    // Gives the delayed handling time to run before shell->central is read as the finisher.
    seconds(2.0);
    auto finisher = std::dynamic_pointer_cast<XRBattleExecutionLayer>(shell->central);
    ASSERT_TRUE(finisher);
    auto holder = at(finisher->mV(), "holder");
    std::vector<std::string> names, locked;
    // Children that aren't movie clips are passed over. A move counts as locked only when its info
    // text isn't empty, so five names and one locked text mean four moves without a requirement.
    for (const auto& child : holder->children()) {
        auto clip = std::dynamic_pointer_cast<KTMovieClip>(child);
        if (!clip) continue;
        names.push_back(textAt(clip, "plank|name_txt"));
        if (!textAt(clip, "plank|locked|info_txt").empty()) locked.push_back(textAt(clip, "plank|locked|info_txt"));
    }
    EXPECT_EQ(names.size(), 5u);
    EXPECT_EQ(locked, std::vector<std::string>{"REQUIRED: rank 5"});

    deliverView("XRExecutionSuccessPopup", sample("XRExecutionSuccessPopup"));
    EXPECT_EQ(textAt(finisher->mV(), "successPopup|popup|name_txt_wrapper|txt"), "GASOLINE (60%)");
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

TEST_F(OfflineSamplesTest, TheArenaSamplesRunTheEventThenCountDownAndListTheRewards) {
    auto screen = showView<XRArenaBattleListLayer>(sample("XRArenaBattleListLayer"));
    ASSERT_TRUE(screen);
    EXPECT_EQ(textAt(screen->arenaInterface()->player_info(), "rank_txt"), "Rank: <color:#4EC5F9>1,204</color>");
    EXPECT_EQ(rowsOf(screen->arenaInterface()).size(), 3u);

    deliverView("arena_opt_in_or_cancel", sample("arena_opt_in_or_cancel"));
    // The test runs no game time of its own between the reply and this check, so the countdown is
    // still read at its full five minutes.
    EXPECT_EQ(textAt(screen->arenaInterface()->holder(), "popup_opt_in|popup|title_txt_wrapper|txt"),
              "GET READY! Battle starts in 0:05:00!");

    deliverView("arenaListData", sample("arenaListData"));
    // rowsOf() asks the data source for its rows again, so this counts what the table offers after
    // the new list data, not the clips made above.
    EXPECT_EQ(rowsOf(screen->arenaInterface()).size(), 3u);

    click(screen->arenaInterface()->buttons()->rewards_btn());
    deliverView("arenaRewardData", sample("arenaRewardData"));
    EXPECT_FALSE(screen->isShowingListView());
    EXPECT_GT(lastHeight(), 278.f) << "the reward tables stand below the header";
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

}  // namespace
