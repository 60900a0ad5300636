// The gesture manager over the real touch dispatcher: when it takes part,
// which recognizers see a sequence and in which order, arbitration between
// recognizers, and the reset at the end of a sequence.
#include <gtest/gtest.h>

#include "framework/display/input/KTMovieClipHelper.h"
#include "GestureFixture.h"

using namespace gesturetest;
using Lines = std::vector<std::string>;

namespace {

struct GestureManager : Fixture {};

// A delegate that answers one relation for every pair it is asked about.
struct Relations : KTGestureRecognizerDelegate {
    bool simultaneous = false, requireFailure = false;
    const KTGestureRecognizer* of = nullptr;  // only pairs with this "other"
    bool answersShouldRecognizeSimultaneously() const override { return simultaneous; }
    bool gestureRecognizerShouldRecognizeSimultaneouslyWithGestureRecognizer(KTGestureRecognizer&,
                                                                             KTGestureRecognizer& other) override {
        return !of || &other == of;
    }
    bool answersShouldRequireFailure() const override { return requireFailure; }
    bool gestureRecognizerShouldRequireFailureOfGestureRecognizer(KTGestureRecognizer&,
                                                                  KTGestureRecognizer& other) override {
        return !of || &other == of;
    }
};

TEST_F(GestureManager, TakesPartInTouchDispatchExactlyWhileRecognizersAreRegistered) {
    auto& d = sg::Director::shared().touchDispatcher();
    auto* asDelegate = static_cast<sg::StandardTouchDelegate*>(manager.get());
    EXPECT_FALSE(d.isRegistered(asDelegate));
    auto a = clip(0, 0, 100, 100);
    auto b = clip(100, 0, 100, 100);
    auto tap = attach<KTTapGestureRecognizer>(a, "tap");
    EXPECT_TRUE(d.isRegistered(asDelegate));
    auto pan = attach<KTPanGestureRecognizer>(a, "pan");
    auto pinch = attach<KTPinchGestureRecognizer>(b, "pinch");
    manager->removeGestureRecognizer(tap.get());
    EXPECT_EQ(tap->state(), KTGestureStateFailed);
    manager->removeGestureRecognizerForView(a.get());
    EXPECT_EQ(pan->state(), KTGestureStateFailed);
    EXPECT_TRUE(d.isRegistered(asDelegate));
    manager->removeGestureRecognizer(pinch.get());
    EXPECT_FALSE(d.isRegistered(asDelegate));
    EXPECT_EQ(manager->registrations(), 0u);
}

TEST_F(GestureManager, ABusyClipTouchSystemKeepsTheSequenceFromTheRecognizers) {
    auto button = clip(0, 0, 100, 100);
    KTClipEvents::setTouchOverrides(button, true);  // the clip takes its touches
    attach<Seen<KTTapGestureRecognizer>>(button, "tap");
    fingers.down({{1, 50, 50}});
    fingers.up({1});
    EXPECT_EQ(take(), Lines{});

    KTClipEvents::setTouchOverrides(button, false);
    fingers.down({{2, 50, 50}});
    fingers.up({2});
    EXPECT_EQ(take(), (Lines{"tap began", "tap ended", "tap 3"}));
}

TEST_F(GestureManager, NestedClipsHearEachEventInAscendingDepthAndOnlyWhenTheTouchIsInside) {
    auto outer = clip(0, 0, 200, 200);
    auto inner = clip(0, 0, 50, 50, 5, outer);  // higher z: smaller depth, first
    auto elsewhere = clip(300, 300, 10, 10);
    auto o = attach<Seen<KTLongPressGestureRecognizer>>(outer, "outer");
    auto i = attach<Seen<KTLongPressGestureRecognizer>>(inner, "inner");
    attach<Seen<KTLongPressGestureRecognizer>>(elsewhere, "elsewhere");
    ASSERT_LT(KTClipEvents::absoluteDepth(*inner), KTClipEvents::absoluteDepth(*outer));
    fingers.down({{1, 20, 20}});
    fingers.move({{1, 21, 20}});
    EXPECT_EQ(take(), (Lines{"inner began", "outer began", "inner moved", "outer moved"}));

    // Outside the inner clip only the outer one takes part.
    fingers.up({1});
    take();
    fingers.down({{2, 150, 150}});
    EXPECT_EQ(take(), (Lines{"outer began"}));
    fingers.up({2});
}

TEST_F(GestureManager, WithoutDelegatesTheFirstRecognizedShutsTheOthersOut) {
    auto outer = clip(0, 0, 200, 200);
    auto inner = clip(0, 0, 100, 100, 5, outer);
    auto first = attach<Seen<KTPanGestureRecognizer>>(inner, "first");
    auto second = attach<Seen<KTPanGestureRecognizer>>(outer, "second");
    fingers.down({{1, 20, 20}});
    fingers.move({{1, 40, 20}});  // both begin in this event; only the first is recognized
    EXPECT_EQ(second->state(), KTGestureStateBegan);
    fingers.move({{1, 60, 20}});
    fingers.up({1});
    EXPECT_EQ(take(), (Lines{"first began", "second began", "first moved", "first 1", "second moved", "first moved",
                             "first 2", "first ended", "first 3"}));
    EXPECT_EQ(first->state(), KTGestureStatePossible);
    EXPECT_EQ(second->state(), KTGestureStatePossible);
}

TEST_F(GestureManager, RecognizersAllowedTogetherBothFire) {
    auto a = clip(0, 0, 200, 200);
    auto first = attach<KTPanGestureRecognizer>(a, "first");
    auto second = attach<KTPanGestureRecognizer>(a, "second");
    auto together = std::make_shared<Relations>();
    together->simultaneous = true;
    first->setDelegate(together);  // each must allow the other
    second->setDelegate(together);
    fingers.down({{1, 20, 20}});
    fingers.move({{1, 40, 20}});
    fingers.up({1});
    EXPECT_EQ(take(), (Lines{"first 1", "second 1", "first 3", "second 3"}));
}

TEST_F(GestureManager, ARecognizerWaitingForAnotherToFailFiresWhenItFails) {
    auto outer = clip(0, 0, 200, 200);
    auto inner = clip(0, 0, 100, 100, 5, outer);
    auto tap = attach<Seen<KTTapGestureRecognizer>>(inner, "tap");  // fed first
    auto pan = attach<Seen<KTPanGestureRecognizer>>(outer, "pan");
    auto waits = std::make_shared<Relations>();
    waits->requireFailure = true;
    waits->of = pan.get();
    tap->setDelegate(waits);
    fingers.down({{1, 20, 20}});
    fingers.up({1});
    // The tap ends first without firing; the pan then fails and the tap fires.
    EXPECT_EQ(take(), (Lines{"tap began", "pan began", "tap ended", "pan ended", "tap 3"}));

    // When the other is recognized instead, the waiting one never fires.
    fingers.down({{2, 20, 20}});
    fingers.move({{2, 50, 20}});
    fingers.up({2});
    auto lines = take();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "tap 3"), 0);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "pan 1"), 1);
}

TEST_F(GestureManager, AFailedRecognizerIsNotCollectedAgainInTheSameSequence) {
    auto a = clip(0, 0, 200, 200);
    auto tap = attach<Seen<KTTapGestureRecognizer>>(a, "tap");
    auto press = attach<Seen<KTLongPressGestureRecognizer>>(a, "press");
    press->numberOfTouchesRequired = 2;
    press->allowableMovement = 100;  // stays possible while the tap fails
    fingers.down({{1, 20, 20}});
    fingers.move({{1, 40, 20}});  // the tap fails (20 points)
    EXPECT_EQ(tap->state(), KTGestureStateFailed);
    take();
    fingers.down({{2, 60, 60}});
    EXPECT_EQ(take(), (Lines{"press began"}));
    ASSERT_TRUE(manager->possibleRecognizers());
    EXPECT_EQ(*manager->possibleRecognizers(), (std::vector<KTGestureRecognizerPtr>{press}));
    fingers.up({1, 2});
}

TEST_F(GestureManager, TheLastLiftResetsEveryRecognizerAndForgetsTheSequence) {
    auto a = clip(0, 0, 100, 100);
    auto b = clip(200, 200, 100, 100);
    auto tap = attach<KTTapGestureRecognizer>(a, "tap");
    auto pinch = attach<KTPinchGestureRecognizer>(b, "pinch");
    pinch->setState(KTGestureStateCancelled);  // never in the sequence
    fingers.down({{1, 20, 20}});
    EXPECT_EQ(pinch->state(), KTGestureStateCancelled);  // the tap is still possible
    fingers.up({1});
    EXPECT_EQ(take(), Lines{"tap 3"});
    EXPECT_EQ(tap->state(), KTGestureStatePossible);
    EXPECT_EQ(pinch->state(), KTGestureStatePossible);
    EXPECT_EQ(manager->possibleRecognizers(), nullptr);
    EXPECT_TRUE(manager->recognized().empty());

    // Once every candidate is done, all are reset before the fingers lift.
    fingers.down({{2, 20, 20}});
    fingers.down({{3, 30, 30}});  // a second finger fails the one-finger tap
    EXPECT_EQ(tap->state(), KTGestureStatePossible);
    EXPECT_EQ(take(), Lines{});
    fingers.up({2, 3});

    // Cancelled touches end the sequence as well.
    fingers.down({{4, 20, 20}});
    fingers.cancel({4});
    EXPECT_EQ(tap->state(), KTGestureStatePossible);
    EXPECT_EQ(manager->possibleRecognizers(), nullptr);
    EXPECT_EQ(take(), Lines{});
}

TEST_F(GestureManager, ARecognizedGestureKeepsItsEventsOnceEachWhenAFingerLandsOutsideItsClip) {
    auto a = clip(0, 0, 200, 200);
    auto pinch = attach<Seen<KTPinchGestureRecognizer>>(a, "pinch");
    fingers.down({{1, 50, 50}, {2, 150, 50}});
    fingers.move({{2, 180, 50}});  // 130 apart: begins
    ASSERT_EQ(pinch->state(), KTGestureStateBegan);
    take();
    fingers.down({{3, 300, 400}});  // outside the clip: heard once, and three fingers end a pinch
    EXPECT_EQ(take(), (Lines{"pinch began", "pinch 3"}));
    fingers.up({1, 2, 3});
    take();

    auto pan = attach<Seen<KTPanGestureRecognizer>>(a, "pan");
    pan->maximumNumberOfTouches = 3;
    fingers.down({{4, 50, 50}});
    fingers.move({{4, 70, 50}});
    ASSERT_EQ(pan->state(), KTGestureStateBegan);
    take();
    fingers.down({{5, 300, 400}});
    fingers.move({{5, 310, 400}});
    EXPECT_EQ(take(), (Lines{"pan began", "pan 2", "pan moved", "pan 2"}));
    fingers.up({4, 5});
}

TEST_F(GestureManager, ActionsFireOnEveryReportOfARecognizedContinuousGesture) {
    auto a = clip(0, 0, 200, 200);
    auto pinch = attach<KTPinchGestureRecognizer>(a, "pinch");
    fingers.down({{1, 50, 50}, {2, 150, 50}});
    fingers.move({{2, 180, 50}});
    fingers.move({{2, 190, 50}});
    fingers.move({{2, 200, 50}});
    fingers.up({1});
    fingers.up({2});
    EXPECT_EQ(take(), (Lines{"pinch 1", "pinch 2", "pinch 2", "pinch 3"}));
}

}  // namespace
