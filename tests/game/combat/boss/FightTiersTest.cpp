// Tiers and targets: placing the tier, choosing and tapping targets, the
// pan, the parallax look-around, dead targets and tier updates; and the
// holder that carries them.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "game/combat/boss/XRBossClipSupport.h"
#include "platform/services/Motion.h"
#include "tests/game/combat/boss/BossFixture.h"

using namespace bosstest;

namespace {

// Checks how the fight screen places a tier, chooses a target, scrolls to it and follows changed
// tier data, and how the holder reports scrolls and device roll. The usual tier has targets 11, 12
// and 13 at x -100, 0 and 150. Centring a target means scrolling by its x negated, so 12 is
// centred at 0 and 13 at -150. The selection, the scroll position and the attack to repeat depend
// on each other, so a test often checks them together. Tests with device motion install a global
// device, which TearDown removes.
struct FightTiersTest : BossTest {
    // Stays null unless injectMotion is called. The test keeps its own pointer so that it can
    // change the attitude while the device is in use.
    std::shared_ptr<svc::InjectedMotionDevice> motion;
    void TearDown() override {
        // The current device is global, so it is cleared before the base tears down. Left in
        // place, it would reach later tests, such as the holder test, which begins by expecting no
        // device motion.
        svc::MotionDevice::setCurrent(nullptr);
        BossTest::TearDown();
    }
    void injectMotion() {
        motion = std::make_shared<svc::InjectedMotionDevice>();
        svc::MotionDevice::setCurrent(motion);
    }
    // Looks a target's holder up by its key. The artwork is not the holder itself but its child
    // "holderContents".
    static std::shared_ptr<KTMovieClip> holderOf(const std::shared_ptr<XRBossFPSFightLayer>& screen, const char* key) {
        return bossclips::clipIn(screen->minionClips()[key]);
    }
    // Keeps the last label whose index is not past the current frame, so a clip between two labels
    // reports the earlier one: with labels at 0 and 10, frame 7 gives the label at 0. That holds
    // only while the labels are iterated in ascending order. A null clip, or one that has not
    // reached a label, gives an empty string.
    static std::string labelOf(const std::shared_ptr<KTMovieClip>& clip) {
        std::string label;
        if (clip)
            for (const auto& [index, frame] : clip->indexedFrameLabels())
                if (index <= clip->currentFrame()) label = frame->label;
        return label;
    }
    // A target whose challenge turns on the look-around in the "aim" stance.
    static Value lookAroundFight() {
        // The challenge sits on target 12, the one chosen at scroll position 0, so the stance is
        // active as soon as the fight is shown.
        const Value cdata = Value::dictionary({{"inprogress", true}, {"type", 1}, {"frame", "aim"}});
        return fight({{"tier_data",
                       Value::dictionary({{"1", tier({minion(11, 0), minion(12, 1, {{"cdata", cdata}}), minion(13, 2)})}})}});
    }
};

TEST_F(FightTiersTest, TheTierIsPlacedAndTheIntroChoosesTheNearestTarget) {
    auto screen = showFight();
    ASSERT_TRUE(screen);
    auto holder = screen->bossHolder();
    EXPECT_FLOAT_EQ(holder->getContentSize().width, 570.f);
    EXPECT_EQ(screen->minionPosition(), Value::dictionary({{"11", -100.0f}, {"12", 0.0f}, {"13", 150.0f}}));
    EXPECT_EQ(screen->bossReturnPositions()["13"], Value::array({0.0f, 0.0f}));
    // The scroll stands at 0: the target at x 0.
    EXPECT_EQ(screen->selectedMinion()["minion_key"], Value(12));
    EXPECT_EQ(screen->selectedMinionClip(), holderOf(screen, "12"));
    for (const char* key : {"11", "12", "13"}) EXPECT_TRUE(holderOf(screen, key)->getChildByName("holderContents")) << key;
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

TEST_F(FightTiersTest, ComingBackFromTheFinishingMoveReselectsItsTarget) {
    Value view = fight();
    // The id in params takes precedence over the nearest target; without it this fight would start
    // on 12, as in the test above.
    view.setObjectForKey(Value("params"), Value::dictionary({{"back_minion_id", 13}}));
    auto screen = showFight(view);
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->selectedMinion()["minion_key"], Value(13));
    EXPECT_FLOAT_EQ(screen->bossHolder()->scrollPosition().x, -150.f);

    // A target that is not in the tier: the nearest one.
    shell->removeChild(shell->central.get(), true);
    shell->central.reset();
    view.setObjectForKey(Value("params"), Value::dictionary({{"back_minion_id", 99}}));
    auto other = showFight(view);
    ASSERT_TRUE(other);
    EXPECT_EQ(other->selectedMinion()["minion_key"], Value(12));
}

TEST_F(FightTiersTest, ATapOnAnotherTargetSelectsAndCentresIt) {
    auto screen = showFight();
    ASSERT_TRUE(screen);
    // An attack first gives previousAttack something to hold, so the test can see its monster_id
    // follow the selection.
    clickPanel(screen, at(lastPanel(), "brawler_btn"));
    ASSERT_EQ(screen->previousAttack()["monster_id"], Value("m12"));
    auto slot2 = screen->tierClip()->getChildByName("minion_2");
    auto slot3 = screen->tierClip()->getChildByName("minion_3");
    // Both orders are read before the tap, because selecting a target changes them and the
    // expected values are built from the old ones.
    const int z3 = slot3->zOrder();
    const int z2 = slot2->zOrder();

    click(holderOf(screen, "13"));
    EXPECT_EQ(screen->selectedMinion()["minion_key"], Value(13));
    EXPECT_EQ(screen->selectedMinionClip(), holderOf(screen, "13"));
    // The chosen slot takes the old order of the slot it replaces, and that slot drops to one
    // below the chosen slot's old order. If slots 2 and 3 had stood at 5 and 3, they would now
    // stand at 2 and 5.
    EXPECT_EQ(slot3->zOrder(), z2);
    EXPECT_EQ(slot2->zOrder(), z3 - 1);
    EXPECT_EQ(labelOf(bossclips::clipAt(holderOf(screen, "12"), "holderContents")), "deselect");
    EXPECT_EQ(labelOf(bossclips::clipAt(holderOf(screen, "13"), "holderContents")), "select");
    // The attack to repeat is moved from m12 to m13, so repeating it strikes the target now
    // chosen.
    EXPECT_EQ(screen->previousAttack()["monster_id"], Value("m13"));
    EXPECT_EQ(screen->healthBar()->subBossProgress(), 0.5f);
    seconds(0.1);
    // The scroll is animated: after 0.1 seconds it has not arrived, and after 0.4 it stands at
    // -150.
    EXPECT_NE(screen->bossHolder()->scrollPosition().x, -150.f);
    seconds(0.3);
    EXPECT_FLOAT_EQ(screen->bossHolder()->scrollPosition().x, -150.f);

    // A tap on the chosen target attacks it with the tap's parameters.
    dataFactory->clear();
    // The target is already chosen, so this second tap attacks. The submissions were cleared just
    // before, so the single one counted below comes from this tap.
    click(holderOf(screen, "13"));
    ASSERT_EQ(submittedParams("boss_fight_attack").size(), 1u);
    EXPECT_EQ(submittedParams("boss_fight_attack")[0]["monster_id"], Value("m13"));
    EXPECT_EQ(submittedParams("boss_fight_attack")[0]["class"], Value("2"));
}

// A tier no wider than the view (its one target off the middle) has
// nothing to scroll: choosing the target leaves the view where it stands.
TEST_F(FightTiersTest, ATierNoWiderThanTheViewDoesNotScrollToItsTarget) {
    auto screen = showFight(fight({{"tier_data", Value::dictionary({{"1", tier({minion(13, 2)})}})}}));
    ASSERT_TRUE(screen);
    auto holder = screen->bossHolder();
    // The width equals the scroll rect's, so there is no room to scroll, even though the only
    // target stands off the middle.
    EXPECT_FLOAT_EQ(holder->getContentSize().width, holder->scrollRect().size.width);
    EXPECT_EQ(screen->selectedMinion()["minion_key"], Value(13));
    // Half a second is longer than the 0.4 in which the tap test's scroll arrives, so a scroll
    // started by mistake would show.
    seconds(0.5);
    EXPECT_FLOAT_EQ(holder->scrollPosition().x, 0.f);
}

TEST_F(FightTiersTest, ThePanMovesBySwipeSpeedWithinTheTargets) {
    // The scroll moves by change / seconds / 75, its size held between 3 and 100 and its sign
    // kept. A change of -30 in 0.01 seconds gives 3000 / 75 = 40; -300 in 0.001 gives 4000, cut to
    // 100; -6 in one second gives 0.08, raised to 3. Zero seconds counts as the fastest swipe, so
    // nothing is divided by zero.
    struct Case {
        float change, seconds, moved;
    };
    const Case cases[] = {
        {-5, 0.02f, 0},      // within the dead zone
        {-6, 0.02f, -4},     // 6 / 0.02 / 75
        {-30, 0.01f, -40},   //
        {-300, 0.001f, -100},  // at most 100
        {-6, 0, -100},       // two samples at one instant: the fastest swipe
        {-6, 1, -3},         // a slow swipe still moves 3
        {6, 0.02f, 4},
    };
    auto screen = showFight();
    ASSERT_TRUE(screen);
    auto holder = screen->bossHolder();
    for (const auto& c : cases) {
        // A scroll still running from the case before could move the holder away from the start
        // set next.
        holder->stopAllActions();
        // From -50 the longest move, -100, ends at -150, exactly the limit on that side, so the
        // limit alters none of the cases.
        holder->setScrollPosition({-50, 0});
        screen->panSwipeUpdatePositionChangeTotalPositionChangeTouchEnded(c.seconds, c.change, c.change, false);
        // The dead zone includes 5 itself; 6 is the first whole change that moves the view.
        const float expected = std::fabs(c.change) > 5 ? -50 + c.moved : -50;
        EXPECT_FLOAT_EQ(holder->scrollPosition().x, expected) << c.change << " in " << c.seconds;
    }
    // Never past the rightmost target nor the first.
    holder->setScrollPosition({-140, 0});
    // A move of 100 from -140 would reach -240. It stops at -150, where target 13 is centred, and
    // the pan has also made 13 the chosen target.
    screen->panSwipeUpdatePositionChangeTotalPositionChangeTouchEnded(0.001f, -300, -300, false);
    EXPECT_FLOAT_EQ(holder->scrollPosition().x, -150.f);
    EXPECT_EQ(screen->selectedMinion()["minion_key"], Value(13));
    holder->stopAllActions();
    holder->setScrollPosition({-10, 0});
    // From -10 the same speed the other way would reach 90, but the scroll stops at 0.
    screen->panSwipeUpdatePositionChangeTotalPositionChangeTouchEnded(0.001f, 300, 300, false);
    EXPECT_FLOAT_EQ(holder->scrollPosition().x, 0.f);
}

TEST_F(FightTiersTest, TheTiltTurnsTheLookAroundClip) {
    struct Case {
        float roll;
        int frame;
    };
    // A roll from -35 to 35 degrees spreads over frames 0 to 38 with 19 in the middle, and rolls
    // beyond that are held at the ends. At 17.5 degrees the result is 19 + 9.5 = 28.5, cut to 28.
    for (const Case c : {Case{0, 19}, Case{17.5f, 28}, Case{40, 38}, Case{-40, 0}, Case{35, 38}, Case{-35, 0}})
        EXPECT_EQ(XRBossFPSFightLayer::parallaxFrameForRoll(c.roll, 40), c.frame) << c.roll;

    // The device has to be there before the screen opens: as the holder test shows, starting
    // motion updates without one samples nothing.
    injectMotion();
    auto screen = showFight(lookAroundFight());
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->currentStance(), "aim");
    EXPECT_EQ(screen->parallaxFrame(), "aim");
    EXPECT_TRUE(screen->challengeActive());
    auto parallax = bossclips::clipAt(screen->selectedMinionClip(), "holderContents|parallax");
    ASSERT_TRUE(parallax);
    // The attitude is given in radians while the frame calculation takes degrees, hence the
    // conversion. Half of 35 degrees must land on frame 28, as in the table above.
    motion->setAttitude({17.5 * std::numbers::pi / 180, 0, 0});
    seconds(0.1);
    EXPECT_EQ(parallax->currentFrame(), 28);
    // The background follows the stance.
    auto background = bossclips::clipAt(screen->backgroundHolder(), "holderContents");
    EXPECT_EQ(labelOf(background), "aim");
}

TEST_F(FightTiersTest, InTheLookAroundStanceASwipeTurnsTheClipAndNeverPans) {
    auto screen = showFight(lookAroundFight());
    ASSERT_TRUE(screen);
    auto holder = screen->bossHolder();
    auto parallax = bossclips::clipAt(screen->selectedMinionClip(), "holderContents|parallax");
    ASSERT_TRUE(parallax);
    EXPECT_EQ(parallax->currentFrame(), 19);
    EXPECT_TRUE(bossclips::clipAt(screen->container(), "swipe_holder")->scrollEnabled());
    const sg::Point before = holder->scrollPosition();
    screen->panSwipeUpdatePositionChangeTotalPositionChangeTouchEnded(0.01f, 30, 30, false);
    // A change of 30 turns the clip by two frames, so one swipe forward and two back go 19, 21,
    // 19, 17.
    EXPECT_EQ(parallax->currentFrame(), 21);
    screen->panSwipeUpdatePositionChangeTotalPositionChangeTouchEnded(0.01f, -30, -30, false);
    screen->panSwipeUpdatePositionChangeTotalPositionChangeTouchEnded(0.01f, -30, -30, false);
    EXPECT_EQ(parallax->currentFrame(), 17);
    // Compared with the position read before the swipes: in this stance a swipe must not reach the
    // scroll at all.
    EXPECT_EQ(holder->scrollPosition().x, before.x);
    // Twenty swipes of two frames would go 40 frames back from 17; the clip stops at frame 0 and
    // does not wrap around.
    for (int i = 0; i < 20; ++i) screen->panSwipeUpdatePositionChangeTotalPositionChangeTouchEnded(0.01f, -30, -30, false);
    EXPECT_EQ(parallax->currentFrame(), 0);
}

TEST_F(FightTiersTest, DeadTargetsAreGreyAndTheChosenOnesDeathMovesTheChoice) {
    const Value dead = Value::dictionary({{"1", tier({minion(11, 0), minion(12, 1), minion(13, 2, {{"health", 0}})})}});
    auto screen = showFight(fight({{"tier_data", dead}}));
    ASSERT_TRUE(screen);
    auto h13 = holderOf(screen, "13");
    EXPECT_TRUE(h13->grayscale());
    // A dead target is not only grey, its animation is stopped as well.
    EXPECT_FALSE(bossclips::clipAt(h13, "holderContents")->playing());
    EXPECT_FALSE(holderOf(screen, "12")->grayscale());

    clickPanel(screen, at(lastPanel(), "brawler_btn"));
    ASSERT_FALSE(screen->previousAttack().isNil());
    // Target 12, the chosen one, now dies too, which leaves 11 as the only one alive and so the
    // only possible choice.
    const Value killed =
        Value::dictionary({{"1", tier({minion(11, 0), minion(12, 1, {{"health", 0}}), minion(13, 2, {{"health", 0}})})}});
    const int loads = screen->bossLoadMax();
    refresh(fight({{"tier_data", killed}}));
    EXPECT_EQ(screen->selectedMinion()["minion_key"], Value(11));
    // The attack to repeat is dropped here. In the tap test it moved on to the new target, but
    // there the old target was still alive.
    EXPECT_TRUE(screen->previousAttack().isNil());
    EXPECT_TRUE(holderOf(screen, "12")->grayscale());
    EXPECT_EQ(screen->bossLoadMax(), loads);  // the same tier reloads nothing
}

TEST_F(FightTiersTest, AJoinReloadsTheTierOnlyForANewLevel) {
    auto screen = showFight();
    ASSERT_TRUE(screen);
    const int loads = screen->bossLoadMax();
    // Same tier and same level: the joined fight's data is taken without loading anything again.
    reply("join_community_boss", fight({{"class", "2"}}));
    EXPECT_EQ(screen->bossLoadMax(), loads);
    reply("join_community_boss", fight({{"class", "2"}, {"curr_level", 4}}));
    // The maximum is not reset for a new tier, it grows: a new level loads all targets again and
    // adds the first amount once more, 4 + 4 = 8.
    EXPECT_EQ(screen->bossLoadMax(), 2 * loads);
    EXPECT_EQ(screen->currLevel(), Value(4));
    // A new tier sets itself up once.
    reply("join_community_boss",
            fight({{"curr_tier", 2}, {"curr_level", 5}, {"tier_data", Value::dictionary({{"2", tier({minion(21, 0)})}})}}));
    // One target brings two loads, its own and one more, just as three targets brought four.
    // Setting the tier up twice would have added four.
    EXPECT_EQ(screen->bossLoadMax(), 2 * loads + 2);
    EXPECT_EQ(screen->currTier(), 2);
}

// ---- the holder ----

class ScrollProbe : public Object, public XRBossFightHolderDelegate, public XRBossMotionDelegate {
    XR_OBJECT(ScrollProbe, Object)
public:
    // One object takes both delegate roles and only counts the calls, which keeps scroll reports
    // and motion reports apart.
    int scrolls = 0, motions = 0;
    void bossFightDidScroll(XRBossFightHolder*) override { ++scrolls; }
    void updateDeviceMotion(XRBossFightHolder*) override { ++motions; }
};

TEST_F(FightTiersTest, TheHolderReportsRealScrollsAndTheRollOncePerFrame) {
    auto holder = std::make_shared<XRBossFightHolder>();
    holder->init();
    shell->addChild(holder);
    auto probe = std::make_shared<ScrollProbe>();
    holder->setMovieClipDelegate(probe);
    holder->setMotionDelegate(probe);
    // The holder already stands at this position, so nothing is reported; only a changed position
    // counts, and a vertical change is enough.
    holder->setScrollPosition({0, 0});
    EXPECT_EQ(probe->scrolls, 0);
    holder->setScrollPosition({0, -5});
    EXPECT_EQ(probe->scrolls, 1);

    // No device motion here: nothing is sampled.
    holder->activateListeners();
    // Without a device the start has no lasting effect: it must be called again once a device is
    // there, as happens below.
    holder->startMotionUpdates();
    EXPECT_FALSE(holder->sampling());
    seconds(0.2);
    EXPECT_EQ(probe->motions, 0);

    injectMotion();
    motion->setAttitude({std::numbers::pi / 2, 0, 0});
    holder->startMotionUpdates();
    // A repeated start must not add a second sampling, or the ten frames below would bring twenty
    // reports.
    holder->startMotionUpdates();
    EXPECT_TRUE(holder->sampling());
    frames(10);
    // Pi / 2 radians arrives as 90, so the roll is kept in degrees.
    EXPECT_FLOAT_EQ(holder->mDeviceRoll, 90.f);
    EXPECT_EQ(probe->motions, 10);
    holder->stopMotionUpdates();
    frames(5);
    EXPECT_EQ(probe->motions, 10);
    // Stopping also lets go of the reference attitude, so an old one is not carried into the next
    // start.
    EXPECT_FALSE(holder->refAttitude());
}

}  // namespace
