// The framework's actions against their worked examples.
#include <gtest/gtest.h>

#include <cmath>

#include "framework/display/actions/KTTweenActions.h"
#include "framework/display/library/KTTimelineTarget.h"
#include "platform/foundation/Properties.h"
#include "platform/scenegraph/ActionManager.h"
#include "platform/scenegraph/Sprite.h"
#include "platform/scenegraph/SpriteFrame.h"
#include "platform/scenegraph/Texture.h"

namespace {

// Stands in for whatever the actions can drive: it implements the timeline, movie and scroll
// protocols at once and hands out itself as the node, so a test reads the result straight from the
// object it started the action with. The keyed accessors ignore the key and lead to the single
// angle field.
class Target : public sg::Node, public KTTimelineTarget, public KTGetMovieProtocol, public KTScrollPositionProtocol {
    XR_OBJECT(Target, sg::Node)
public:
    sg::Node* timelineNode() override { return this; }
    sg::Node* getMovieNode() override { return this; }
    sg::Point scrollPosition() const override { return scroll; }
    void setScrollPosition(sg::Point p) override { scroll = p; }
    sg::Point scroll;
    float angle = 0;
    Value keyedValue(std::string_view) const { return Value(angle); }
    void setKeyedValue(std::string_view, const Value& v) { angle = v.floatValue(); }
    XR_PROPERTY_RW(float, wheelAngle, setWheelAngle)
};

// Counts the steps it is given.
class StepProbe : public sg::ActionInterval {
public:
    // Passes its length to the base, which decides from it when the probe is done; the tests below
    // rely on one-second probes to work out the leftover time.
    explicit StepProbe(float d) : ActionInterval(d) {}
    sg::ActionPtr copy() const override { return std::make_shared<StepProbe>(duration_); }
    // The comma puts the recording first: the list keeps the time exactly as the caller handed it
    // over, whatever the base step then does with it.
    void step(float dt) override { steps.push_back(dt), ActionInterval::step(dt); }
    std::vector<float> steps;
};

}  // namespace

// Each action reads its start value from the target in startWithTarget, so the target is prepared
// before that call. update takes progress from 0 to 1 rather than seconds, which lets a test jump
// to any point without a clock.
TEST(TweenActions, ColorOffsetBlurScrollAndWalk) {
    auto t = std::make_shared<Target>();
    auto offset = KTColorOffsetTo::actionWithDurationRedGreenBlueAlpha(1, 255, 128, 0, 0);
    offset->startWithTarget(t.get());
    offset->update(0.5f);
    // Half of 255 is 127.5 and is expected as 127: the fraction is dropped, not rounded up. Half
    // of 128 is exactly 64.
    EXPECT_EQ(t->colorOffset(), (sg::Color4B{127, 64, 0, 0}));
    offset->update(1);
    EXPECT_EQ(t->colorOffset(), (sg::Color4B{255, 128, 0, 0}));
    auto copied = std::static_pointer_cast<KTColorOffsetTo>(offset->copy());
    EXPECT_EQ(copied->to(), offset->to());

    t->setBlur({2, 0});
    auto blur = KTBlurTo::actionWithDurationAndBlurTarget(1, {4, 8});
    blur->startWithTarget(t.get());
    blur->update(0.5f);
    // Halfway from the blur set above to the target: 2 + (4 - 2) / 2 = 3 and 0 + (8 - 0) / 2 = 4.
    EXPECT_EQ(t->blur(), sg::Point(3, 4));

    t->scroll = {10, 10};
    auto scroll = KTScrollTo::actionWithDurationTo(1, {20, 0});
    scroll->startWithTarget(t.get());
    scroll->update(0.25f);
    // A quarter of the way from (10, 10) to (20, 0): x gains 2.5 and y loses 2.5.
    EXPECT_EQ(t->scroll, sg::Point(12.5f, 7.5f));

    // Both ends are given, destination first, so the node's present position plays no part. The
    // midpoint of (0, 50) and (100, 0) is (50, 25).
    auto walk = KTWalkToFrom::actionWithDurationAndTargetToFrom(1, nullptr, {100, 0}, {0, 50});
    walk->startWithTarget(t.get());
    walk->update(0.5f);
    EXPECT_EQ(t->position(), sg::Point(50, 25));

    // Plain engine nodes are left alone.
    auto plain = sg::Node::create();
    // Restarts the same actions on a node with none of the protocols. Nothing is compared
    // afterwards; the check is that starting and updating get through on such a target.
    offset->startWithTarget(plain.get());
    offset->update(1);
    scroll->startWithTarget(plain.get());
    scroll->update(1);
}

TEST(TweenActions, WrappingPropertyTween) {
    // The way from start to end is folded once by the range when it falls outside min to max: 10 -
    // 350 = -340 lies below 0 and becomes -340 + 360 = 20, so the wheel turns forwards through the
    // maximum. The moving value is then wrapped the same way, and a value lying exactly on a limit
    // is left there.
    struct { float start, end, min, max, t, value; } cases[] = {
        {350, 10, 0, 360, 0.5f, 360},  // at the maximum it stays
        {350, 10, 0, 360, 0.75f, 5},   // 365 wraps
        {350, 10, 0, 360, 1, 10},
        {-1.5f, 1.5f, -2, 2, 1, 1.5f},   // difference 3 becomes -1: -2.5 wraps to 1.5
        {-1.5f, 1.5f, -2, 2, 0.5f, -2},
        {90, 90, 0, 360, 0.5f, 90},      // start equals end: difference 0 is the minimum, it stays put
        {0, 360, 0, 360, 0.5f, 180},     // a difference equal to the maximum is not folded
        {1, -1, -2, 2, 0.5f, 0},         // nor one equal to the minimum
    };
    for (auto& c : cases) {
        // A new target for each case keeps the angle left by one case from hiding a tween that
        // writes nothing in the next.
        auto t = std::make_shared<Target>();
        auto tween = KTClampedPropertyTween::actionWithDurationKeyStartValueEndValueMinValueAndMaxValue(
            1, "wheelAngle", c.start, c.end, c.min, c.max);
        tween->startWithTarget(t.get());
        tween->update(c.t);
        EXPECT_FLOAT_EQ(t->wheelAngle(), c.value) << c.start << "->" << c.end << " at " << c.t;
    }
    auto t = KTClampedPropertyTween::actionWithDurationKeyStartValueEndValueMinValueAndMaxValue(1, "a", 350, 10, 0, 360);
    // Folding is done when the tween is built, so the difference can be read with no target
    // started. In the second tween 1.5 - (-1.5) = 3 exceeds 2 and loses the range of 4, giving -1.
    EXPECT_FLOAT_EQ(t->difference(), 20);
    auto u = KTClampedPropertyTween::actionWithDurationKeyStartValueEndValueMinValueAndMaxValue(1, "a", -1.5f, 1.5f, -2, 2);
    EXPECT_FLOAT_EQ(u->difference(), -1);
}

// Both motions place the node at a centre plus cosine times the x radius and sine times the y
// radius. For the lazy Susan the sine also stands for depth, and scale, z order and colour follow
// from it.
TEST(TweenActions, CircularMotions) {
    const float pi = 3.14159265f;
    auto parent = sg::Node::create();
    auto t = std::make_shared<Target>();
    parent->addChild(t);
    // Front: angle -pi/2 at the end (sin -1).
    auto front = KTRotateThatLazySusanTo::
        actionWithDurationAnchorPointOffsetPointRadiusPointFromRotToRotMinScaleMaxScaleFadeColorStartFadePercEndFadePerc(
            1, {100, 100}, {0, 10}, {50, 20}, 0, -pi / 2, 0.5f, 1.5f, {10, 20, 30}, 0.5f, 0);
    front->startWithTarget(t.get());
    front->update(1);
    EXPECT_NEAR(t->position().x, 100, 1e-3);
    // Anchor 100 plus offset 10 plus sin(-pi/2) times radius 20 gives 90; the cosine is 0, which
    // leaves x at the anchor's 100. The tolerance covers the float value of pi.
    EXPECT_NEAR(t->position().y, 90, 1e-3);
    EXPECT_FLOAT_EQ(t->scaleX(), 1.5f);
    EXPECT_EQ(t->zOrder(), 50);
    EXPECT_EQ(t->color(), (sg::Color3B{255, 255, 255}));
    // Back: angle pi/2 (sin 1).
    auto back = KTRotateThatLazySusanTo::
        actionWithDurationAnchorPointOffsetPointRadiusPointFromRotToRotMinScaleMaxScaleFadeColorStartFadePercEndFadePerc(
            1, {0, 0}, {0, 0}, {50, 20}, 0, pi / 2, 0.5f, 1.5f, {10, 20, 30}, 0.5f, 0);
    // Runs on the node the front motion has just left large, white and at z 50, so the small
    // scale, the low z order and the fade colour must all be written anew.
    back->startWithTarget(t.get());
    back->update(1);
    EXPECT_FLOAT_EQ(t->scaleY(), 0.5f);
    EXPECT_EQ(t->zOrder(), -950);
    EXPECT_EQ(t->color(), (sg::Color3B{10, 20, 30}));
    // Quartic ease-out: at half time 15/16 of the way.
    back->update(0.5f);
    // The remaining part is 0.5 to the fourth power, 0.0625, so the angle has covered 0.9375 of
    // pi/2. With centre and offset at zero, x is about 4.9.
    float a = pi / 2 * (1 - 0.0625f);
    EXPECT_NEAR(t->position().x, std::cos(a) * 50, 1e-3);

    auto wheel = KTRotaryAnimateTo::actionWithDurationCenterRadiusBlockedDegreesItemCountBlockedDirectionAndItemIndex(
        1, {10, 10}, 100, 0, 4, 0, 1);
    wheel->startWithTarget(t.get());
    // Four items with no blocked degrees lie 90 degrees apart, so item 1 sits at pi/2. On a circle
    // of radius 100 around (10, 10) that is the point (10, 110).
    EXPECT_NEAR(wheel->finalAngle(), pi / 2, 1e-5);
    wheel->update(1);
    EXPECT_NEAR(t->position().x, 10, 1e-3);
    EXPECT_NEAR(t->position().y, 110, 1e-3);
    // Going back to progress 0 after the end returns the node to angle 0, at x = 10 + 100: the
    // position comes from the progress alone and does not add up over updates.
    wheel->update(0);
    EXPECT_NEAR(t->position().x, 110, 1e-3);
}

// A copy has to take over what the factory worked out, the folded difference and the final angle,
// and not just the raw arguments. Without the folded difference the first copy would run from 350
// down through 180 instead of across the wrap.
TEST(TweenActions, CopiedWheelTweensTurnLikeTheirOriginals) {
    // Run through an action manager, as a clip's timeline runs its copies.
    const float pi = 3.14159265f;
    auto parent = sg::Node::create();
    auto spun = std::make_shared<Target>();
    auto wheeled = std::make_shared<Target>();
    parent->addChild(spun);
    parent->addChild(wheeled);
    auto tween = KTClampedPropertyTween::actionWithDurationKeyStartValueEndValueMinValueAndMaxValue(
        1, "wheelAngle", 350, 10, 0, 360);
    auto wheel = KTRotaryAnimateTo::actionWithDurationCenterRadiusBlockedDegreesItemCountBlockedDirectionAndItemIndex(
        1, {10, 10}, 100, 0, 4, 0, 1);
    // The dynamic cast gives null if copy returns some other action class, and the assertions
    // below then stop the test before the pointers are used.
    auto tweenCopy = std::dynamic_pointer_cast<KTClampedPropertyTween>(tween->copy());
    auto wheelCopy = std::dynamic_pointer_cast<KTRotaryAnimateTo>(wheel->copy());
    ASSERT_NE(tweenCopy, nullptr);
    ASSERT_NE(wheelCopy, nullptr);
    sg::ActionManager manager;
    manager.addAction(tweenCopy, spun.get(), false);
    manager.addAction(wheelCopy, wheeled.get(), false);
    manager.update(0);  // the first step only starts the clock
    manager.update(0.25f);
    EXPECT_FLOAT_EQ(spun->wheelAngle(), 355);  // a quarter of 350 -> 10 across the wrap
    // Together with the quarter second before, this completes the one-second duration: 350 + 20 =
    // 370 wraps to 10.
    manager.update(0.75f);
    EXPECT_FLOAT_EQ(spun->wheelAngle(), 10);
    EXPECT_NEAR(wheelCopy->finalAngle(), pi / 2, 1e-5);
    EXPECT_NEAR(wheeled->position().x, 10, 1e-3);
    EXPECT_NEAR(wheeled->position().y, 110, 1e-3);
    EXPECT_EQ(manager.numberOfRunningActionsInTarget(spun.get()), 0u);  // done and dropped
}

TEST(TweenActions, AnimationAndSequenceWithOffset) {
    auto texture = std::make_shared<sg::Texture2D>();
    std::vector<sg::SpriteFramePtr> frames;
    // The frames share one texture and differ only in their rectangles, placed side by side, so a
    // displayed frame can be told apart by its rectangle.
    for (int i = 0; i < 4; ++i) frames.push_back(sg::SpriteFrame::createWithRect(texture, sg::Rect(i * 4.f, 0, 4, 4)));
    auto animation = sg::Animation::createWithSpriteFrames(frames, 0.25f);   // 1 s
    // Each frame lasts 0.25 s, so offset 0.6 falls into the third frame (0.6 / 0.25 = 2.4, index
    // 2). An offset of 5 s lies past the one-second animation and shows the last frame.
    struct { float offset; int frame; } cases[] = {{0, 0}, {0.5f, 2}, {0.6f, 2}, {5, 3}};
    for (auto& c : cases) {
        auto sprite = sg::Sprite::createWithSpriteFrame(frames[0]);
        auto action = KTAnimateWithTimeOffset::actionWithAnimationAndTimeOffset(animation, c.offset);
        // No step follows: the frame for the offset must already be on display once the action has
        // been run.
        sprite->runAction(action);
        EXPECT_TRUE(sprite->isFrameDisplayed(*frames[c.frame])) << "offset " << c.offset;
    }
    auto random = KTAnimateWithRandomStart::actionWithAnimation(animation);
    // The random offset lies within the animation's one second, with the end itself excluded.
    EXPECT_GE(random->timeOffset(), 0);
    EXPECT_LT(random->timeOffset(), 1);

    auto one = std::make_shared<StepProbe>(1);
    auto two = std::make_shared<StepProbe>(1);
    auto sequence = KTSequenceWithTimeOffset::sequenceWithActionOneTwoTimeOffset(one, two, 1.5f);
    auto node = sg::Node::create();
    sequence->startWithTarget(node.get());
    // The first step sets the clock to the offset and its own 0.1 s is not added; from the next
    // step on time adds up normally, 1.5 + 0.25 = 1.75.
    sequence->step(0.1f);
    EXPECT_FLOAT_EQ(sequence->elapsed(), 1.5f);   // starts 1.5 s in: the second action is half done
    sequence->step(0.25f);
    EXPECT_FLOAT_EQ(sequence->elapsed(), 1.75f);
}

// The sequence is a queue: a finished action leaves its front, and the time that action did not
// need is passed to the next one within the same step.
TEST(TweenActions, MutableSequenceCarriesLeftoverTime) {
    auto node = sg::Node::create();
    auto a = std::make_shared<StepProbe>(1);
    auto b = std::make_shared<StepProbe>(1);
    a->startWithTarget(node.get());
    b->startWithTarget(node.get());
    auto seq = KTMutableSequence::sequence();
    seq->appendAction(a);
    seq->appendAction(b);
    seq->startWithTarget(node.get());
    EXPECT_TRUE(seq->isRunning());
    seq->step(1.5f);
    ASSERT_EQ(a->steps.size(), 1u);
    // The first probe receives the whole 1.5 s although it lasts 1 s; the surplus of 0.5 s goes to
    // the second, which is now the only one queued.
    EXPECT_FLOAT_EQ(a->steps[0], 1.5f);
    ASSERT_EQ(b->steps.size(), 1u);
    EXPECT_FLOAT_EQ(b->steps[0], 0.5f);
    EXPECT_EQ(seq->actionArray().size(), 1u);
    EXPECT_FLOAT_EQ(seq->offsetTime(), 0.5f);
    EXPECT_FALSE(seq->isDone());
    // The second probe had 0.5 s already, so this brings it to its full second and empties the
    // queue, which ends the sequence.
    seq->step(0.5f);
    EXPECT_TRUE(seq->actionArray().empty());
    EXPECT_TRUE(seq->isDone());
    // Appending while running keeps it going.
    auto c = std::make_shared<StepProbe>(1);
    c->startWithTarget(node.get());
    // The drained sequence counts as done, so it is set running again before the new action is
    // stepped. After 0.25 s of its one second the action still holds the sequence open.
    seq->setIsRunning(true);
    seq->appendAction(c);
    seq->step(0.25f);
    EXPECT_EQ(c->steps.size(), 1u);
    EXPECT_FALSE(seq->isDone());
}
