// The recognizers over scripted touches and the test clock, through the
// gesture manager: what each one reports and when its action fires.
#include <gtest/gtest.h>

#include <cmath>

#include "GestureFixture.h"

using namespace gesturetest;
using Lines = std::vector<std::string>;

namespace {

struct Recognizers : Fixture {
    std::shared_ptr<KTMovieClip> area;
    void SetUp() override {
        Fixture::SetUp();
        // clip() and attach() use the manager and log that the base set-up makes, so that has to
        // run first. Every scripted finger lands inside this area, though the pinch test later
        // drags one out to x 383.
        area = clip(0, 0, 300, 400);
    }
};

TEST_F(Recognizers, ATapEndsWithinTenPointsAndFailsBeyond) {
    struct Case {
        float moved;
        Lines fired;
    };
    auto tap = attach<KTTapGestureRecognizer>(area, "tap");
    // One recognizer runs all three cases in a row, so the last one also shows that a failed tap
    // works again after the fingers lift. The middle case ends at 110.5, half a point too far, and
    // logs nothing.
    for (const Case& c : {Case{9, {"tap 3"}}, Case{10.5f, {}}, Case{0, {"tap 3"}}}) {
        SCOPED_TRACE(c.moved);
        fingers.down({{1, 100, 100}});
        fingers.move({{1, 100 + c.moved, 100}});
        fingers.up({1});
        EXPECT_EQ(take(), c.fired);
    }
}

TEST_F(Recognizers, ASecondFingerFailsAOneFingerTap) {
    auto tap = attach<KTTapGestureRecognizer>(area, "tap");
    fingers.down({{1, 100, 100}});
    // Both fingers are on the area at once here; the empty log after the double lift shows that
    // neither lift counts as a tap.
    fingers.down({{2, 150, 100}});
    fingers.up({1, 2});
    EXPECT_EQ(take(), Lines{});
}

TEST_F(Recognizers, ADoubleTapEndsOnTheSecondLiftAndASingleOneFailsAfterThreeTenths) {
    auto tap = attach<KTTapGestureRecognizer>(area, "double");
    tap->numberOfTapsRequired = 2;
    fingers.down({{1, 100, 100, 1}});
    fingers.up({1});
    // The second touch has a new finger number and lands a point away, yet still completes the
    // double tap. The log is read only after both lifts, so a firing on the first would show as an
    // extra line.
    fingers.down({{2, 101, 100, 2}});
    fingers.up({2});
    EXPECT_EQ(take(), Lines{"double 3"});

    // Fed directly, without the manager's reset at the lift.
    auto alone = KTGestureRecognizer::gestureRecognizerWithTargetAction<KTTapGestureRecognizer>(actions, "fired:");
    alone->numberOfTapsRequired = 2;
    auto t = std::make_shared<sg::Touch>(7, TouchScript::ui({7, 100, 100}));
    sg::TouchEvent e{0, {t}};
    alone->ktTouchesBeganWithEvent({t}, &e);
    // No script drives this touch, so its phase is changed by hand before the ended call.
    t->setPhase(sg::TouchPhase::Ended);
    alone->ktTouchesEndedWithEvent({t}, &e);
    // The two steps add up to 0.31 seconds, one stopping just short of the limit and one passing
    // it, so the test does not depend on rounding at exactly 0.3.
    loop->advance(0.29);
    EXPECT_EQ(alone->state(), KTGestureStatePossible);
    loop->advance(0.02);
    EXPECT_EQ(alone->state(), KTGestureStateFailed);
}

TEST_F(Recognizers, ALongPressFiresChangedAfterHalfASecondAndFailsWhenMovedAway) {
    auto press = attach<KTLongPressGestureRecognizer>(area, "press");
    fingers.down({{1, 100, 100}});
    loop->advance(0.3);
    fingers.up({1});
    // The clock runs on to 1.3 seconds after the touch, which shows that the early lift leaves no
    // late firing behind.
    loop->advance(1.0);
    EXPECT_EQ(take(), Lines{});

    fingers.down({{2, 100, 100}});
    loop->advance(0.49);
    EXPECT_EQ(take(), Lines{});
    loop->advance(0.02);
    EXPECT_EQ(take(), Lines{"press 2"});
    // Eleven points from the touch-down. The press has already fired, so the failure shows only in
    // the state and adds no line to the log.
    fingers.move({{2, 111, 100}});
    EXPECT_EQ(press->state(), KTGestureStatePossible);  // failed, and the manager reset it
    EXPECT_EQ(take(), Lines{});
    fingers.up({2});

    fingers.down({{3, 100, 100}});
    loop->advance(0.6);
    fingers.up({3});
    EXPECT_EQ(take(), (Lines{"press 2", "press 3"}));
}

TEST_F(Recognizers, APanBeginsPastTenPointsAndASecondFingerFailsOrEndsIt) {
    auto pan = attach<KTPanGestureRecognizer>(area, "pan");
    fingers.down({{1, 100, 100}});
    // Eight points is still short of beginning, so the second finger finds the pan undecided.
    fingers.move({{1, 108, 100}});
    fingers.down({{2, 200, 100}});  // before it began: fails
    fingers.up({1, 2});
    EXPECT_EQ(take(), Lines{});

    fingers.down({{3, 100, 100}});
    // The clock has to move between the events, because the velocity is worked out from the time
    // between them.
    loop->advance(0.1);
    fingers.move({{3, 115, 100}});
    loop->advance(0.1);
    fingers.move({{3, 135, 100}});
    // Translation counts from the touch-down at 100, not from 115 where the pan began.
    EXPECT_FLOAT_EQ(pan->translation().x, 35);
    // The last step is 20 points in 0.1 seconds, or 200 a second, of which 0.3 is taken, giving
    // 60. The first step of 15 points adds nothing to it.
    EXPECT_FLOAT_EQ(pan->velocity().x, 0.3f * 20 / 0.1f);
    fingers.down({{4, 200, 100}});  // after it began: ends
    EXPECT_EQ(take(), (Lines{"pan 1", "pan 2", "pan 3"}));
    fingers.up({3, 4});
}

TEST_F(Recognizers, APanKeepsItsVelocityForTwoEventsAtOneTime) {
    auto pan = attach<KTPanGestureRecognizer>(area, "pan");
    fingers.down({{1, 100, 100}});
    loop->advance(0.1);
    fingers.move({{1, 120, 100}});
    loop->advance(0.1);
    fingers.move({{1, 140, 100}});
    float before = pan->velocity().x;
    // The clock has not moved since the last event, so dividing by the elapsed time would mean
    // dividing by zero; the earlier velocity has to stand.
    fingers.move({{1, 160, 100}});  // same timestamp
    EXPECT_TRUE(std::isfinite(pan->velocity().x));
    EXPECT_FLOAT_EQ(pan->velocity().x, before);
    fingers.up({1});
}

TEST_F(Recognizers, APinchBeginsPastATenthAndScalesFromThere) {
    auto pinch = attach<KTPinchGestureRecognizer>(area, "pinch");
    fingers.down({{1, 50, 100}, {2, 150, 100}});
    fingers.move({{2, 155, 100}});  // 105: still possible
    EXPECT_EQ(pinch->state(), KTGestureStatePossible);
    // The fingers began 100 apart, so 111 is past the tenth that 105 did not reach. This distance
    // becomes scale 1, which is why 222 reads as 2 below.
    fingers.move({{2, 161, 100}});  // 111: begins, scale 1
    EXPECT_EQ(pinch->state(), KTGestureStateBegan);
    EXPECT_FLOAT_EQ(pinch->scale(), 1);
    fingers.move({{2, 272, 100}});  // 222
    EXPECT_FLOAT_EQ(pinch->scale(), 2);
    // The midpoint of the two fingers: (50 + 272) / 2 = 161.
    EXPECT_FLOAT_EQ(pinch->centroid().x, 161);
    EXPECT_FLOAT_EQ(pinch->centroid().y, 100);
    // Re-based at the present distance: 222 now reads 1, 333 reads 1.5.
    pinch->setScale(1);
    fingers.move({{2, 383, 100}});
    EXPECT_FLOAT_EQ(pinch->scale(), 1.5f);
    // One line for the beginning and one for each of the two later moves; setting the scale by
    // hand fires nothing.
    EXPECT_EQ(take(), (Lines{"pinch 1", "pinch 2", "pinch 2"}));
    fingers.up({1, 2});
}

TEST_F(Recognizers, APinchFromFingersOnOnePointWaitsForADistance) {
    auto pinch = attach<KTPinchGestureRecognizer>(area, "pinch");
    fingers.down({{1, 100, 100}, {2, 100, 100}});
    // A starting distance of zero gives no ratio to compare with, so this first real distance, 50,
    // becomes the base. The next move makes it 60, a ratio of 1.2, and the pinch begins.
    fingers.move({{2, 150, 100}});
    EXPECT_EQ(pinch->state(), KTGestureStatePossible);
    EXPECT_FLOAT_EQ(pinch->scale(), 1);
    fingers.move({{2, 160, 100}});  // 50 to 60: begins
    EXPECT_EQ(pinch->state(), KTGestureStateBegan);
    fingers.up({1, 2});
}

TEST_F(Recognizers, APressDownFiresOnTouchDown) {
    auto press = attach<KTPressDownGestureRecognizer>(area, "down");
    fingers.down({{1, 100, 100}});
    // Read before the lift, so the touch-down alone must have brought the press to its end state.
    EXPECT_EQ(take(), Lines{"down 3"});
    fingers.up({1});
}

TEST_F(Recognizers, ADelegateRefusingToBeginKeepsTheTapPossible) {
    struct Refuses : KTGestureRecognizerDelegate {
        int asked = 0;
        bool answersShouldBegin() const override { return true; }
        bool gestureRecognizerShouldBegin(KTGestureRecognizer&) override {
            ++asked;
            return false;
        }
    };
    auto tap = attach<KTTapGestureRecognizer>(area, "tap");
    auto refuses = std::make_shared<Refuses>();
    tap->setDelegate(refuses);
    for (int i = 0; i < 3; ++i) {
        fingers.down({{i + 1, 100, 100}});
        fingers.up({i + 1});
        // Setting the state directly asks the delegate just as a lift does, and a refusal leaves
        // the state as it was.
        tap->setState(KTGestureStateEnded);
        EXPECT_EQ(tap->state(), KTGestureStatePossible);
    }
    // Two questions in each of three rounds, one from the lift and one from setState().
    EXPECT_EQ(refuses->asked, 6);
    EXPECT_EQ(take(), Lines{});
}

TEST_F(Recognizers, TargetsFireInOrderAndRemovingADoubledEntryDropsOne) {
    auto tap = attach<KTTapGestureRecognizer>(area, "tap");
    tap->addTargetAction(actions, "fired:");
    tap->addTargetAction(actions, "fired:");
    tap->removeTargetAction(actions.get(), "fired:");
    // attach() added the first entry and the two calls above made three equal ones; a removal
    // takes out one, not all that match.
    ASSERT_EQ(tap->targets().size(), 2u);
    fingers.down({{1, 100, 100}});
    fingers.up({1});
    EXPECT_EQ(take(), (Lines{"tap 3", "tap 3"}));
    // No entry has this action, so the removal changes nothing although the target matches.
    tap->removeTargetAction(actions.get(), "nothing:");
    EXPECT_EQ(tap->targets().size(), 2u);
}

}  // namespace
