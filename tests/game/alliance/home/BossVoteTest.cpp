// The boss voting segment: rows, votes, the ADD BOSS menu, countdowns and
// the fights a row opens.

#include "framework/ui/util/KTConstants.h"
#include "tests/game/alliance/home/EmpireFixture.h"

namespace BossVoteTest {

using namespace empiretest;

namespace {

// Each test opens the alliance screen through this fixture and then drives it with clicks, further
// replies and clock jumps. Results are read from the segment's clips, from the submitted actions
// and from the delegate's recorded calls.
struct BossVoteTest : EmpireTest {
    // The alliance screen, then its bosses tab answered with the voting list.
    std::shared_ptr<XREmpireLayer> openOnBosses(std::initializer_list<Value> bosses) {
        auto screen = showHome(homeView(members(1)));
        // The guard keeps a failed opening from being answered with a reply. The null screen goes
        // back to the caller, whose ASSERT_TRUE ends the test.
        if (screen) reply("empireBossData", votingList(bosses));
        return screen;
    }
};

}  // namespace

TEST_F(BossVoteTest, BossRowsStandSeventyApartUnderTheHeader) {
    auto screen = openOnBosses({});
    ASSERT_TRUE(screen);
    // With no bosses the content height is the header's share alone, the base for the row sum
    // below.
    EXPECT_NEAR(lastHeight(), 112.6, 0.01);
    EXPECT_EQ(textAt(screen->segment(), "header|info_txt"),
              "Fight the boss all your empire members are fighting! Vote up or down for the boss you want all members to "
              "focus on. Add your boss to be voted.");
    EXPECT_EQ(textAt(screen->segment(), "header|txt"), "VOTE");

    reply("empireBossData", votingList({serverBoss("a", "1", true, 90), serverBoss("b", "2", false, 0), serverBoss("c", "3", true, 5)}));
    seconds(1);
    // Three rows of 70 on the empty height: 112.6 + 3 * 70 = 322.6.
    EXPECT_NEAR(lastHeight(), 322.6, 0.01);
    EXPECT_TRUE(lastToOrigin());
    auto holder = at(screen->segment(), "holder");
    ASSERT_EQ(holder->children().size(), 3u);
    // Rows go downwards from the holder's origin in child order, so the expected y values are 0,
    // -70 and -140.
    float y = 0;
    for (const auto& child : holder->children()) {
        EXPECT_EQ(child->position().y, y);
        y -= 70;
    }
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

// The server's canUpVote flag picks the live button: true greys the down vote (boss "a"), false
// greys the up vote (boss "b").
TEST_F(BossVoteTest, ABossOffersOnlyTheVoteNotYetGivenAndVotesGoSilently) {
    auto screen = openOnBosses({serverBoss("a", "1", true, 90), serverBoss("b", "2", false, 90)});
    ASSERT_TRUE(screen);
    seconds(1);
    auto holder = at(screen->segment(), "holder");
    ASSERT_EQ(holder->children().size(), 2u);
    auto first = std::dynamic_pointer_cast<XREmpireBossPlank>(at(screen->segment(), "holder|plank0|plank"));
    auto second = std::dynamic_pointer_cast<XREmpireBossPlank>(at(screen->segment(), "holder|plank1|plank"));
    ASSERT_TRUE(first && second);
    EXPECT_TRUE(first->vote_down_btn()->grayscale());
    EXPECT_FALSE(first->vote_up_btn()->grayscale());
    EXPECT_TRUE(second->vote_up_btn()->grayscale());

    // The greyed buttons are clicked first, while nothing has been submitted yet, so an empty list
    // proves that they send nothing.
    click(first->vote_down_btn());   // not offered
    click(second->vote_up_btn());    // not offered
    EXPECT_TRUE(dataFactory->submitted.empty());
    click(first->vote_up_btn());
    click(second->vote_down_btn());
    // An up vote is sent as 1 and a down vote as 0, in click order. The owner_id comes from the
    // boss's creator_id.
    EXPECT_EQ(submittedParams("empire_boss_vote_action"),
              (std::vector<Value>{Value::dictionary({{"vote", Value(1)}, {"boss_key", "a"}, {"owner_id", "1"}}),
                                  Value::dictionary({{"vote", Value(0)}, {"boss_key", "b"}, {"owner_id", "2"}})}));
    EXPECT_TRUE(delegate->sounds().empty());

    // The vote's reply installs the list anew.
    auto before = screen->segment();
    // This list arrives under the vote action's own identifier instead of "empireBossData", and
    // must still install a voting segment.
    reply("empire_boss_vote_action", votingList({serverBoss("b", "2", true, 90)}));
    EXPECT_NE(screen->segment(), before);
    EXPECT_EQ(screen->segment()->linkageName(), "menu_vote_boss");
}

TEST_F(BossVoteTest, AddBossIsTheOnlySecondaryMenuAndSendsItsAction) {
    auto screen = openOnBosses({});
    ASSERT_TRUE(screen);
    auto menu = menuOf(screen);
    // menuOf gives null unless the screen keeps exactly one secondary menu, so this also checks
    // the count.
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->linkageName(), "subnav_add_boss");
    EXPECT_EQ(textAt(menu, "add_boss_btn|btn|txt"), "ADD BOSS");
    clickMenu(screen, at(menu, "add_boss_btn"));
    EXPECT_EQ(dataFactory->submittedIds(), std::vector<std::string>{"empire_add_boss_action"});
    EXPECT_EQ(delegate->sounds(), std::vector<std::string>{"click"});

    // Another tab's segment takes the menu away.
    replyResults("empireHomeData", homeResults(1));
    EXPECT_FALSE(menuOf(screen));
}

TEST_F(BossVoteTest, CountdownsRunToZeroAndAZeroStartsNone) {
    auto screen = openOnBosses({serverBoss("a", "1", true, 90), serverBoss("b", "2", true, 0)});
    ASSERT_TRUE(screen);
    seconds(1);
    auto running = at(screen->segment(), "holder|plank0|plank");
    auto done = at(screen->segment(), "holder|plank1|plank");
    EXPECT_EQ(textAt(done, "time_txt"), KTConstants::returnFormattedTimeHMMSS(0));
    // The finished row's time text has no child node, which is how the test sees that no countdown
    // was started for a time_left of 0.
    EXPECT_TRUE(done->getChildByName("time_txt")->children().empty());
    EXPECT_EQ(textAt(running, "time_left_txt"), "TIME LEFT:");
    EXPECT_EQ(textAt(running, "amount_txt"), "2/10");
    // The bar's scale is current over maximum health: 50 / 100 = 0.5.
    EXPECT_FLOAT_EQ(at(running, "bar")->scaleX(), 0.5f);
    // The clock jumps 30 seconds without frames for them, so the countdown must follow elapsed
    // time and not count ticks.
    loop->advance(30);
    settle();
    seconds(1);
    // One second before the jump, 30 in it and one after: 90 - 32 = 58.
    EXPECT_EQ(textAt(running, "time_txt"), KTConstants::returnFormattedTimeHMMSS(58));
    // 70 seconds exceed the 58 left, so the text must stop at zero and not go negative.
    loop->advance(70);
    seconds(1);
    EXPECT_EQ(textAt(running, "time_txt"), KTConstants::returnFormattedTimeHMMSS(0));
}

TEST_F(BossVoteTest, ARowOpensTheEventOrTheOrdinaryFight) {
    // Only the first boss has the event flag, the last argument. The list is keyed by position, so
    // "ev" is plank0 and "no" is plank1.
    auto screen = openOnBosses({serverBoss("ev", "7", true, 9, true), serverBoss("no", "8", true, 9)});
    ASSERT_TRUE(screen);
    seconds(1);
    click(at(screen->segment(), "holder|plank0|plank|icon_holder"));
    click(at(screen->segment(), "holder|plank1|plank|icon_holder"));
    EXPECT_EQ(delegate->sceneRequests(), (std::vector<std::string>{"XRBossFPSEventFightLayer", "XRBossFPSFightLayer"}));
    // Both fights get the same two parameters, so the scene name alone tells an event from an
    // ordinary boss.
    EXPECT_EQ(sceneParams("XRBossFPSEventFightLayer").at(0), Value::dictionary({{"boss_key", "ev"}, {"owner_id", "7"}}));
    EXPECT_EQ(sceneParams("XRBossFPSFightLayer").at(0), Value::dictionary({{"boss_key", "no"}, {"owner_id", "8"}}));
}

}  // namespace BossVoteTest
