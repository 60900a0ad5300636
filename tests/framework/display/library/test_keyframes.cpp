// Keyframes applied to nodes, interpolated, turned into tween actions; the
// eased progress of a tween.
#include <gtest/gtest.h>

#include "framework/display/actions/KTTweenActions.h"
#include "framework/display/library/KTFrames.h"
#include "framework/display/library/KTTimelineTarget.h"

namespace {

// A timeline target that counts how it was scaled.
class Probe : public sg::Node, public KTTimelineTarget {
public:
    // Probe is both the node and the timeline target, so code that reaches the node through the
    // target interface still hits the counting overrides below.
    sg::Node* timelineNode() override { return this; }
    // The comma expression counts first and then forwards to the base class, so the node really is
    // scaled. Separate counters tell one uniform call from a pair of per-axis calls, which the
    // resulting scale alone could not show.
    void setScale(float s) override { ++uniform, sg::Node::setScale(s); }
    void setScaleX(float s) override { ++perAxis, sg::Node::setScaleX(s); }
    void setScaleY(float s) override { ++perAxis, sg::Node::setScaleY(s); }
    int uniform = 0, perAxis = 0;
};

// Values are given as text, the way they stand in a document, so building a keyframe here also
// runs the attribute conversions.
KTKeyframePtr key(std::initializer_list<std::pair<Value, Value>> attrs) { return KTKeyframe::frameWithDict(Value::dictionary(attrs)); }

// Records the progress an ease hands on.
class ProgressProbe : public sg::ActionInterval {
public:
    explicit ProgressProbe(float d) : ActionInterval(d) {}
    sg::ActionPtr copy() const override { return std::make_shared<ProgressProbe>(duration_); }
    void update(float t) override { last = t; }
    // Starts outside the 0 to 1 progress range, so an ease that hands nothing on cannot pass for
    // one that handed on 0.
    float last = -1;
};

}  // namespace

TEST(Keyframes, ApplyingSetsEveryPropertyAndMasksTakeOnlyGeometry) {
    // Both scales are 2, which is the case where a single uniform call is expected. Green, alpha
    // offset and blurY are left out on purpose to show their defaults.
    auto k = key({{"x", "3"}, {"y", "4"}, {"scaleX", "2"}, {"scaleY", "2"}, {"rotation", "45"}, {"skewX", "5"},
                  {"alphaPct", "0.5"}, {"redPct", "0.5"}, {"blue", "9"}, {"blurX", "2"}, {"blendMode", "add"}});
    auto node = std::make_shared<Probe>();
    // A long delay is left running so that the check below can show that applying a keyframe stops
    // the node's actions.
    node->runAction(sg::DelayTime::create(5));
    k->setAssetAttributes(node.get());
    EXPECT_EQ(node->numberOfRunningActions(), 0u);
    EXPECT_EQ(node->position(), sg::Point(3, 4));
    EXPECT_EQ(node->uniform, 1);
    EXPECT_EQ(node->perAxis, 0);
    EXPECT_FLOAT_EQ(node->rotation(), 45);
    EXPECT_FLOAT_EQ(node->skewX(), 5);
    // 0.5 * 255 is 127.5, and the fraction is cut off rather than rounded. Red below follows the
    // same rule, while the channels without a percentage stay at 255.
    EXPECT_EQ(node->opacity(), 127);
    EXPECT_EQ(node->color(), (sg::Color3B{127, 255, 255}));
    EXPECT_EQ(node->colorOffset(), (sg::Color4B{0, 0, 9, 0}));
    EXPECT_EQ(node->blur(), sg::Point(2, 0));
    EXPECT_EQ(node->blendMode(), 6);

    // Unequal scales need one call for each axis, hence a count of two and no uniform call. The
    // zero alpha would make an ordinary node invisible, so it shows whether the mask ignored it.
    auto axes = key({{"scaleX", "2"}, {"scaleY", "3"}, {"alphaPct", "0"}});
    auto mask = std::make_shared<Probe>();
    mask->setIsMask(true);
    axes->setAssetAttributes(mask.get());
    EXPECT_EQ(mask->perAxis, 2);
    EXPECT_EQ(mask->uniform, 0);
    EXPECT_FLOAT_EQ(mask->scaleY(), 3);
    EXPECT_EQ(mask->opacity(), 255);   // a mask keeps its colour state
}

TEST(Keyframes, Interpolation) {
    auto from = key({{"index", "0"}, {"rotation", "350"}, {"x", "0"}, {"redPct", "1"}, {"red", "0"}, {"blendMode", "add"},
                     {"blurX", "0"}, {"blurY", "6"}});
    auto to = key({{"index", "10"}, {"rotation", "10"}, {"x", "100"}, {"redPct", "0"}, {"red", "255"},
                   {"blurX", "8"}, {"blurY", "2"}});
    KTKeyframe s;
    // One frame at 30 frames per second. Times are passed in seconds together with this interval,
    // and frame indices are derived from the two.
    float d = 1.0f / 30;
    // Five frames into a span from index 0 to 10 gives a progress of 0.5, which the expected
    // values below all use.
    s.setWithInterpolationFromToAtTimeForInterval(*from, *to, 5 * d, d);
    EXPECT_EQ(s.frameIndex(), 5);
    // Plain halfway value of 350 and 10. Turning the short way round would have given 0 or 360
    // instead.
    EXPECT_FLOAT_EQ(s.rotation, 180);   // no shortest path
    EXPECT_NEAR(s.x, 50, 1e-4);
    EXPECT_EQ(s.colorPercent[0], 127);
    EXPECT_EQ(s.colorOffset[0], 127);
    EXPECT_NEAR(s.blurX, 4, 1e-4);   // blur blends like the other channels, each axis on its own
    EXPECT_NEAR(s.blurY, 4, 1e-4);
    // A blend mode cannot be mixed, so the one of the starting keyframe holds; the target names
    // none.
    EXPECT_EQ(s.blendMode, 6);
    EXPECT_TRUE(s.tweenTo);
    // Past the end the progress is not clamped.
    s.setWithInterpolationFromToAtTimeForInterval(*from, *to, 20 * d, d);
    // Frame 20 on a ten-frame span is a progress of 2, so x runs on to 0 + 2 * 100.
    EXPECT_NEAR(s.x, 200, 1e-3);
}

TEST(Keyframes, TweenActions) {
    auto start = key({{"x", "0"}});
    auto moved = key({{"x", "10"}, {"tween", "1"}});
    auto action = moved->getActionsFromWithDurationTweenDuration(*start, 1, 1);
    ASSERT_TRUE(action);
    EXPECT_TRUE(std::dynamic_pointer_cast<sg::MoveTo>(action));   // one change: no group, no fade
    // A keyframe compared with itself has no change to animate, and the result is null rather than
    // an empty action. Callers have to test for it.
    EXPECT_FALSE(start->getActionsFromWithDurationTweenDuration(*start, 1, 1));

    auto all = key({{"x", "1"}, {"scaleX", "2"}, {"rotation", "3"}, {"skewY", "4"}, {"alphaPct", "0.5"},
                    {"greenPct", "0"}, {"alpha", "3"}, {"blurY", "1"}});
    // Several properties differ, so their actions run side by side in a Spawn, which lasts as long
    // as its longest member: 2 seconds here.
    auto group = all->getActionsFromWithDurationTweenDuration(*start, 2, 2);
    ASSERT_TRUE(std::dynamic_pointer_cast<sg::Spawn>(group));
    EXPECT_FLOAT_EQ(group->duration(), 2);

    auto eased = key({{"x", "10"}, {"control_points", "0,0,0,1,1,1,1,1"}});
    // The first number is the time left and the second the whole tween. With 0.5 of 2 seconds
    // left, the ease has to start at 1 - 0.5 / 2 = 0.75 of its curve.
    auto wrapped = std::dynamic_pointer_cast<KTBezierEase>(eased->getActionsFromWithDurationTweenDuration(*start, 0.5f, 2));
    ASSERT_TRUE(wrapped);
    EXPECT_FLOAT_EQ(wrapped->offset(), 0.75f);   // three quarters of the tween had passed

    // Started at once in a running clip, parked otherwise.
    auto node = std::make_shared<Probe>();
    // The last argument is false, so the action is stored on the node and nothing runs until
    // performPendingAction starts it and clears the slot.
    moved->setAssetAnimationFromWithDurationAndTweenDurationInScene(node.get(), *start, 1, 1, false);
    EXPECT_TRUE(node->pendingAction());
    EXPECT_EQ(node->numberOfRunningActions(), 0u);
    node->performPendingAction();
    EXPECT_FALSE(node->pendingAction());
    EXPECT_EQ(node->numberOfRunningActions(), 1u);
}

TEST(Keyframes, BezierEase) {
    auto segments = std::make_shared<const KTBezierSegments>(*parseControlPoints("0,0,0,1,1,1,1,1"));
    auto inner = std::make_shared<ProgressProbe>(1);
    KTBezierEase ease(inner, segments, 0);
    ease.update(0.5f);
    // The points are (0,0), (0,1), (1,1), (1,1). At x = 0.5 the curve parameter is 0.5 as well,
    // and y = 1 - 0.5 cubed = 0.875.
    EXPECT_FLOAT_EQ(inner->last, 0.875f);

    auto innerOffset = std::make_shared<ProgressProbe>(1);
    KTBezierEase late(innerOffset, std::make_shared<const KTBezierSegments>(*parseControlPoints("0,0,0,0,1,0,1,1")), 0.5f);
    // Progress 0 of the shortened action maps to the offset, so the curve is read at 0.5 and not
    // at its beginning.
    late.update(0);
    EXPECT_FLOAT_EQ(innerOffset->last, 0.125f);   // the curve at x = 0.5: 0.5 cubed

    // Two segments: the current segment only moves forward.
    auto two = std::make_shared<const KTBezierSegments>(
        *parseControlPoints("0,0, 0,0, 0.5,0.5, 0.5,0.5, 0.5,0.5, 1,1, 1,1"));
    auto innerTwo = std::make_shared<ProgressProbe>(1);
    KTBezierEase chain(innerTwo, two, 0);
    // Jumps straight into the second segment, which spans 0.5 to 1. Its midpoint is 0.75 on both
    // axes, so the expected value needs no curve solving.
    chain.update(0.75f);
    EXPECT_EQ(chain.currentSegment(), 1u);
    EXPECT_FLOAT_EQ(innerTwo->last, 0.75f);
    // Going back to 0.25 would belong to the first segment, but the ease keeps its position in the
    // list.
    chain.update(0.25f);
    EXPECT_EQ(chain.currentSegment(), 1u);
    EXPECT_FLOAT_EQ(innerTwo->last, 0.5f);   // clamped to the second segment's start

    // An empty list leaves the tween linear.
    auto innerEmpty = std::make_shared<ProgressProbe>(1);
    KTBezierEase linear(innerEmpty, std::make_shared<const KTBezierSegments>(), 0);
    linear.update(0.3f);
    EXPECT_FLOAT_EQ(innerEmpty->last, 0.3f);
}
