// The research lab: the branch it opens on, turning by swipe, the reward
// rows, a research with its cooldown, and the reward a research unlocks.

#include <gtest/gtest.h>

#include <cmath>

#include "game/heroes/XRResearchLayer.h"
#include "tests/game/heroes/HeroFixture.h"

namespace {

// Shows the research lab from server-shaped replies, drives it with swipes, clicks and passing
// time, and reads the outcome from its labels, clip frames, requests and stored dictionary.
// labResults builds the opening reply, open shows the screen and waits out its first turn, and
// researched answers a research. Two shapes of the same data are in play: lab builds the screen's
// own dictionary keyed by branch, which getDominantFaction reads directly, while labResults builds
// the server's list, which the screen converts to that form. The label maker is shared state, so
// SetUp saves it and TearDown puts it back.
struct ResearchTest : herotest::HeroFixture {
    decltype(KTAssetFactory::makers().label) standIns;
    // Real labels: the countdown writes into one.
    void SetUp() override {
        // The current maker has to be saved before install replaces it, and the base SetUp comes
        // after both so that anything it builds already gets real labels.
        standIns = KTAssetFactory::makers().label;
        KTLabel::install();
        HeroFixture::SetUp();
        useShellPopups();  // a research's prize opens the generic popup
    }
    void TearDown() override {
        // The base fixture is torn down while the real label maker is still in place; the saved
        // one goes back last.
        HeroFixture::TearDown();
        KTAssetFactory::makers().label = standIns;
    }
    // The research button as the shell's bar shows it.
    std::shared_ptr<KTMovieClip> showBar(const std::shared_ptr<XRResearchLayer>& screen) {
        auto bar = std::dynamic_pointer_cast<KTMovieClip>(screen->secondaryMenus()[0].asObject());
        // The parent check lets a test call showBar twice without adding the same bar a second
        // time.
        if (bar && !bar->parent()) screen->mV()->addChildWithName(bar, "subnav");
        return screen->researchButton();
    }
    // A reward in the screen's own form, where the state is the word "locked" or "unlocked". Level
    // 2 gives the name "Prize 2" and the info "20 pts". serverReward says the same with other keys
    // and a 0 or 1 under "rewarded".
    static Value reward(int level, const char* locked, int acquired = 0) {
        return Value::dictionary({{"prize_level", level}, {"name", "Prize " + std::to_string(level)},
                                  {"info", std::to_string(level * 10) + " pts"}, {"locked", locked},
                                  {"acquired", acquired}, {"image_filename", "placeholder/disc_blue.png"}});
    }
    static Value branch(int points, Value rewards = Value::array()) {
        return Value::dictionary({{"points", points}, {"increment", "+2"}, {"rewards", rewards}});
    }
    // The arcane branch alone gets rewards, the first unlocked and acquired, the other two locked.
    // The points are given in the order combat, arcane, bio, support, and labResults takes them in
    // that order too.
    static Value lab(int combat, int arcane, int bio, int support, Value timer = Value()) {
        Value rewards = Value::array({reward(1, "unlocked", 1), reward(2, "locked"), reward(3, "locked")});
        Value d = Value::dictionary({{"combat", branch(combat)}, {"arcane", branch(arcane, rewards)},
                                     {"bio", branch(bio)}, {"support", branch(support)}});
        // Without a timer the key is left out altogether, which is how the reply looks when no
        // cooldown runs.
        if (!timer.isNil()) d.setObjectForKey(Value("timer"), timer);
        return d;
    }
    // The lab as the server lists it: the four branches in its order (arcane,
    // combat, bio, support), the arcane one with three rewards.
    static Value serverReward(int level, bool rewarded, bool acquired = false) {
        return Value::dictionary({{"name", "Prize " + std::to_string(level)}, {"cost", std::to_string(level * 10) + " pts"},
                                  {"img", "placeholder/disc_blue.png"}, {"rewarded", rewarded ? 1 : 0},
                                  {"acquired", acquired ? 1 : 0}});
    }
    static Value serverBranch(int points, Value rewards = Value::array()) {
        return Value::dictionary({{"cur_points", points}, {"points_given", 2}, {"demi_rewards", rewards},
                                  {"demi_icon", "placeholder/disc_blue.png"}});
    }
    static Value labResults(int combat, int arcane, int bio, int support, Value timer = Value()) {
        Value rewards = Value::array({serverReward(1, true, true), serverReward(2, false), serverReward(3, false)});
        // The list is matched by position: arcane's points go first here although combat is the
        // first parameter. "current" is "arcane" whatever the points are, so a test that opens on
        // another branch shows that the points decide.
        Value list = Value::dictionary(
            {{"current", "arcane"},
             {"list", Value::array({serverBranch(arcane, rewards), serverBranch(combat), serverBranch(bio), serverBranch(support)})}});
        if (!timer.isNil()) list.setObjectForKey(Value("timer"), timer);
        return Value::dictionary({{"get_demi_list", list}});
    }
    // The reply to a research: the blessing's keys as given, and the reward when one is.
    void researched(Value blessing, Value reward = Value()) {
        // The reward sits beside the blessing under its own key, and the key is absent when the
        // research won nothing.
        Value results = Value::dictionary({{"demi_blessing", blessing}});
        if (!reward.isNil()) results.setObjectForKey(Value("demi_reward"), reward);
        replyResults("perform_research", results);
    }
    // Turns seconds into whole frames at the director's interval; at a sixtieth of a second, 0.5
    // gives 30 frames. Rounding keeps a quotient such as 29.999 from losing a frame.
    void seconds(double s) { frames(static_cast<int>(std::lround(s / sg::Director::shared().animationInterval()))); }
    // A long wait on the test clock with no frames drawn, then a second of frames.
    void jump(double s) {
        // The last second is played as frames so that the screen can update itself: jump(30)
        // advances the clock by 29 and then draws one second. The wait must be at least one
        // second, or the clock would be asked to go back.
        loop->advance(s - 1);
        seconds(1);
    }
    static int frameOf(const std::shared_ptr<KTMovieClip>& clip, const char* label) {
        return clip->getFrameIndexFromLabel(label);
    }
    std::shared_ptr<XRResearchLayer> open(Value results) {
        auto screen = showResults<XRResearchLayer>(results);
        // A swipe during a turn is ignored, so without this wait a test's first swipe would do
        // nothing.
        if (screen) seconds(0.5);  // the first turn has played
        return screen;
    }
};

TEST_F(ResearchTest, TheLabOpensOnTheBranchWithTheMostPointsTiesGoingToTheEarlierOne) {
    struct Case {
        int combat, arcane, bio, support;
        const char* key;
    };
    // With 4, 6, 6, 6 the three-way tie goes to arcane, and with four fives combat wins. When bio
    // and support share the lead at 3 the answer is support; bio needs to be ahead, as with 4
    // against 3.
    for (const Case& c : {Case{4, 6, 6, 6, "arcane"}, Case{5, 5, 5, 5, "combat"}, Case{1, 2, 3, 3, "support"},
                          Case{1, 2, 4, 3, "bio"}}) {
        SCOPED_TRACE(c.key);
        const int faction = XRResearchLayer::getDominantFaction(lab(c.combat, c.arcane, c.bio, c.support));
        EXPECT_STREQ(XRResearchLayer::kFactions[faction].key, c.key);
    }
    auto screen = open(labResults(4, 6, 6, 6));
    ASSERT_TRUE(screen);
    EXPECT_STREQ(XRResearchLayer::kFactions[screen->selectedFaction()].key, "arcane");
    EXPECT_EQ(text(screen->node("currency_wrapper|amount_txt")), "6");
    EXPECT_EQ(text(screen->node("research_header|title_txt")), "Arcane Research");
    EXPECT_EQ(text(screen->node("research_header|info_txt_1")), "+1 Energy");
    // The reply gives points_given as the number 2; the plus sign is the screen's.
    EXPECT_EQ(text(screen->node("research_header|info_txt_2")), "+2");
    EXPECT_EQ(text(screen->researchButton()->getChildByNameSequence("btn|txt")), "RESEARCH");
    EXPECT_EQ(delegate->callsNamed("baseLayer:setTitleString:").at(0).args[0], Value("RESEARCH LAB"));
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

TEST_F(ResearchTest, SwipesTurnForwardOrBackAndNothingTurnsWhileTheSubjectsPlay) {
    struct Case {
        float total;
        int turn;  // +1 next, -1 previous, 0 none
    };
    // A tiny movement either way, 0.5 or -0.5, turns forward as a tap does. A long one, 7 or -7,
    // turns by its sign. Zero and the middling 4 and -4 leave the branch alone.
    for (const Case& c : {Case{0.5f, 1}, Case{7, 1}, Case{-7, -1}, Case{0, 0}, Case{4, 0}, Case{-0.5f, 1}, Case{-4, 0}}) {
        SCOPED_TRACE(c.total);
        auto screen = open(labResults(1, 9, 1, 1));
        ASSERT_TRUE(screen);
        screen->panSwipeUpdatePositionChangeTotalPositionChangeTouchEnded(0.1f, c.total, c.total, false);
        // Arcane has index 1. A turn of -1 gives (1 - 1 + 4) % 4 = 0, a turn of +1 gives 6 % 4 =
        // 2, and no turn gives 1 again.
        EXPECT_EQ(screen->selectedFaction(), (1 + c.turn + 4) % 4);
        // Mid-turn a second swipe does nothing.
        screen->panSwipeUpdatePositionChangeTotalPositionChangeTouchEnded(0.1f, 7, 7, false);
        // If the first gesture turned nothing, no turn is playing and this swipe of 7 moves from 1
        // to 2. If it did turn, the branch must stay where that turn put it: a second forward step
        // would have reached 3.
        EXPECT_EQ(screen->selectedFaction(), c.turn == 0 ? 2 : (1 + c.turn + 4) % 4);
    }
}

TEST_F(ResearchTest, TurningWrapsWithTheBranchesOwnLabels) {
    // Support leads with 9, so the lab opens there although the reply's "current" still says
    // arcane.
    auto screen = open(labResults(1, 1, 1, 9));
    ASSERT_TRUE(screen);
    auto subjects = screen->child("research_subjects");
    ASSERT_STREQ(XRResearchLayer::kFactions[screen->selectedFaction()].key, "support");
    // The opening turn has already played and come to rest four frames past its label. The checks
    // after setNextFaction and setPreviousFaction read the clip before any frame is drawn, so they
    // find it on the label itself.
    EXPECT_EQ(subjects->currentFrame(), frameOf(subjects, "forward_3") + 4);

    screen->setNextFaction();
    EXPECT_STREQ(XRResearchLayer::kFactions[screen->selectedFaction()].key, "combat");
    // Going forward from the last branch to the first has its own label, forward_4, instead of
    // jumping back to an earlier one. Going back from the first to the last uses reverse_1.
    EXPECT_EQ(subjects->currentFrame(), frameOf(subjects, "forward_4"));
    EXPECT_EQ(text(screen->node("research_header|title_txt")), "Combat Research");
    seconds(0.5);
    screen->setPreviousFaction();
    EXPECT_STREQ(XRResearchLayer::kFactions[screen->selectedFaction()].key, "support");
    EXPECT_EQ(subjects->currentFrame(), frameOf(subjects, "reverse_1"));
    // A tap on the swipe area turns forward once the turn is over.
    seconds(0.5);
    click(screen->child("swipe_holder"));
    EXPECT_STREQ(XRResearchLayer::kFactions[screen->selectedFaction()].key, "combat");
}

TEST_F(ResearchTest, RewardRowsStackDownwardsAndShowTheirState) {
    auto screen = open(labResults(1, 9, 1, 1));
    ASSERT_TRUE(screen);
    auto list = screen->child("list_holder");
    // Each row stands 75 below the one before: 15, then 15 - 75 = -60, then -135.
    const float ys[] = {15, -60, -135};
    for (int level = 1; level <= 3; ++level) {
        auto row = screen->child("list_holder|reward_plank_" + std::to_string(level));
        ASSERT_TRUE(row) << level;
        EXPECT_FLOAT_EQ(row->position().y, ys[level - 1]);
    }
    const auto heights = delegate->callsNamed("baseLayer:setScrollContentHeight:andGotoOrigin:");
    ASSERT_FALSE(heights.empty());
    // The height includes how far down the list hangs: with y growing upwards, a holder at -100
    // would need 285 + 100 = 385.
    EXPECT_FLOAT_EQ(static_cast<float>(heights.back().args[0].doubleValue()), 285 - list->position().y);
    EXPECT_EQ(heights.back().args[1], Value(false));

    auto acquired = screen->child("list_holder|reward_plank_1|plank");
    auto locked = screen->child("list_holder|reward_plank_2|plank");
    EXPECT_FALSE(acquired->grayscale());
    EXPECT_FALSE(acquired->getChildByName("icon_locked")->isVisible());
    EXPECT_TRUE(acquired->getChildByName("acquired_txt")->isVisible());
    EXPECT_EQ(text(acquired->getChildByName("acquired_txt")), "Acquired");
    EXPECT_FALSE(acquired->getChildByName("requires_txt")->isVisible());
    EXPECT_TRUE(locked->grayscale());
    EXPECT_TRUE(locked->getChildByName("icon_locked")->isVisible());
    EXPECT_FALSE(locked->getChildByName("acquired_txt")->isVisible());
    EXPECT_EQ(text(locked->getChildByName("requires_txt")), "Requires");
    EXPECT_EQ(text(locked->getChildByName("name_txt")), "Prize 2");

    // A locked row still answers a tap. The reply's rewards carry no prize_level, so the 2 checked
    // below was added by the screen and agrees with the row's place in the list.
    click(locked);
    const auto asked = delegate->callsNamed("baseLayer:getSceneInformation:withParams:");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].args[0], Value("XRPurchaseItemExpandedLayer"));
    EXPECT_EQ(asked[0].args[1]["prize_level"], Value(2));
}

TEST_F(ResearchTest, AResearchCoolsDownAndTheCountdownsEndRestoresTheButton) {
    auto screen = open(labResults(1, 9, 1, 1));
    ASSERT_TRUE(screen);
    // The button has to hang in the screen's tree before it can be clicked, which is what showBar
    // arranges.
    auto button = showBar(screen);
    ASSERT_TRUE(button);
    EXPECT_FALSE(button->grayscale());
    EXPECT_TRUE(screen->child("info_txt_wrapper")->isVisible());
    EXPECT_FALSE(screen->child("timer_container")->isVisible());

    click(button);
    ASSERT_EQ(dataFactory->submittedIds(), std::vector<std::string>{"perform_research"});
    // The branch goes out as text, "1", not as a number.
    EXPECT_EQ(dataFactory->submitted[0].second, Value::dictionary({{"demi", "1"}}));
    EXPECT_EQ(delegate->sounds().back(), "click");

    // time_left is in seconds, so 90 reads as 1:30, and new_cur_points replaces the 9 the lab
    // opened with instead of being added to it.
    researched(Value::dictionary({{"timer_set", true}, {"time_left", 90}, {"new_cur_points", 11}, {"prize_awarded", false}}));
    EXPECT_TRUE(button->grayscale());
    EXPECT_FALSE(screen->child("info_txt_wrapper")->isVisible());
    EXPECT_TRUE(screen->child("timer_container")->isVisible());
    EXPECT_EQ(text(screen->node("timer_container|info_txt_2")), "1:30");
    EXPECT_EQ(text(screen->node("currency_wrapper|amount_txt")), "11");
    jump(30);
    EXPECT_EQ(text(screen->node("timer_container|info_txt_2")), "1:00");
    EXPECT_TRUE(button->grayscale());
    // With the 30 seconds already gone this makes 91, one past the 90 of the cooldown. The time
    // left must then read 0, not -1.
    jump(61);
    EXPECT_EQ(screen->cooldownSecondsLeft(), 0);
    EXPECT_FALSE(button->grayscale());
    EXPECT_TRUE(screen->child("info_txt_wrapper")->isVisible());
    EXPECT_FALSE(screen->child("timer_container")->isVisible());
    // A research that still allows clicks keeps its listener while grey.
    EXPECT_EQ(text(screen->node("timer_container|info_txt")), "RESEARCH AGAIN:");
}

TEST_F(ResearchTest, OpeningDuringACooldownCountsDownAtOnce) {
    // Here the cooldown comes with the opening reply, under the list's "timer" key, and no
    // research is sent. The label still reads 1:30 after the half second that open plays.
    auto screen = open(labResults(1, 9, 1, 1, Value::dictionary({{"timer_set", true}, {"time_left", 90}, {"time_max", 90}})));
    ASSERT_TRUE(screen);
    EXPECT_TRUE(screen->researchButton()->grayscale());
    EXPECT_TRUE(screen->child("timer_container")->isVisible());
    EXPECT_EQ(text(screen->node("timer_container|info_txt_2")), "1:30");
    jump(91);
    EXPECT_FALSE(screen->researchButton()->grayscale());
    EXPECT_TRUE(screen->child("info_txt_wrapper")->isVisible());
}

TEST_F(ResearchTest, AnAwardedPrizeUnlocksOnlyTheRewardAtItsLevel) {
    struct Case {
        const char* name;
        Value level;
        const char* second;  // the second reward's "locked" afterwards
        const char* third;
    };
    // A level counts from 1 and picks the reward at level - 1: 2 unlocks rewards[1], and the text
    // "3" is read as a number and unlocks rewards[2]. Levels 0 and 4 would fall before and after
    // the three rewards, and they change nothing.
    for (const Case& c : {Case{"level 2", Value(2), "unlocked", "locked"}, Case{"level 0", Value(0), "locked", "locked"},
                          Case{"past the list", Value(4), "locked", "locked"},
                          Case{"level as text", Value("3"), "locked", "unlocked"}}) {
        SCOPED_TRACE(c.name);
        auto screen = open(labResults(1, 9, 1, 1));
        ASSERT_TRUE(screen);
        researched(Value::dictionary({{"new_cur_points", 12}, {"prize_awarded", true}, {"time_left", 0}, {"timer_set", false}}),
                   Value::dictionary({{"prize_level", c.level}, {"header", "PRIZE"}, {"msg", "A new reward"}}));
        // The stored dictionary is keyed by branch and uses the words "locked" and "unlocked",
        // although the reply was a list with 0 or 1 under "rewarded".
        const Value rewards = screen->serverDictionary()["arcane"]["rewards"];
        EXPECT_EQ(rewards[0]["locked"], Value("unlocked"));
        EXPECT_EQ(rewards[1]["locked"], Value(c.second));
        EXPECT_EQ(rewards[2]["locked"], Value(c.third));
        EXPECT_EQ(screen->serverDictionary()["arcane"]["points"], Value(12));
        // The row on screen must follow the stored state: the second plank loses its grey only in
        // the case that unlocks it.
        EXPECT_EQ(screen->child("list_holder|reward_plank_2|plank")->grayscale(), std::string(c.second) == "locked");
    }
}

TEST_F(ResearchTest, RegainingFocusAfterAResearchFlashesTheBranchOnce) {
    auto screen = open(labResults(1, 9, 1, 1));
    ASSERT_TRUE(screen);
    auto front = screen->child("research_subjects|arcane_front");
    screen->gainingFocus();
    EXPECT_EQ(front->currentFrame(), 0) << "no research yet";
    // Points alone are enough for the reply to count as a successful research; no timer or prize
    // is needed.
    researched(Value::dictionary({{"new_cur_points", 10}}));
    EXPECT_TRUE(screen->researchSuccessful());
    screen->gainingFocus();
    EXPECT_EQ(front->currentFrame(), front->getFrameIndexFromLabel("activate"));
    EXPECT_TRUE(front->playing());
    // Gaining focus uses up the mark that the research left, which is why the flash comes once per
    // research.
    EXPECT_FALSE(screen->researchSuccessful());
    // The flash must have ended before focus is gained again, or a clip still playing could not be
    // told from one started anew.
    seconds(0.5);
    screen->gainingFocus();
    EXPECT_FALSE(front->playing());
}

}  // namespace
