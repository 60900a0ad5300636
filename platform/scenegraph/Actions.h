#pragma once
// Actions: things a node does over time. An interval action is started on a
// target (startWithTarget), then stepped every frame by the action manager;
// each step turns the elapsed time into a progress t from 0 to 1 and calls
// update(t). The first step after a start only marks the start (it counts
// as time 0, whatever its delta), so that an action begins from where the
// node stood when the frame began.

#include <functional>
#include <memory>
#include <vector>

#include "platform/foundation/Callback.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"
#include "platform/scenegraph/Geometry.h"

namespace sg {

class Node;
class Animation;
class SpriteFrame;

class Action : public Object {
public:
    static constexpr int kInvalidTag = -1;
    Action() = default;

    // A fresh, unstarted action with the same parameters.
    virtual std::shared_ptr<Action> copy() const = 0;
    virtual bool isDone() const { return true; }
    virtual void startWithTarget(Node* target) {
        originalTarget_ = target;
        target_ = target;
    }
    virtual void stop() { target_ = nullptr; }
    virtual void step(float /*dt*/) {}
    virtual void update(float /*t*/) {}

    Node* target() const { return target_; }
    void setTarget(Node* t) { target_ = t; }
    Node* originalTarget() const { return originalTarget_; }
    int tag() const { return tag_; }
    void setTag(int t) { tag_ = t; }

protected:
    Node* target_ = nullptr;
    Node* originalTarget_ = nullptr;
    int tag_ = kInvalidTag;
};
using ActionPtr = std::shared_ptr<Action>;

class FiniteTimeAction : public Action {
public:
    float duration() const { return duration_; }
    void setDuration(float d) { duration_ = d; }
    // The action that undoes this one, or null when there is none.
    virtual std::shared_ptr<FiniteTimeAction> reverse() const { return nullptr; }

protected:
    float duration_ = 0;
};
using FiniteTimeActionPtr = std::shared_ptr<FiniteTimeAction>;

class ActionInterval : public FiniteTimeAction {
public:
    explicit ActionInterval(float duration = 0);
    bool isDone() const override { return elapsed_ >= duration_; }
    void startWithTarget(Node* target) override;
    void step(float dt) override;

    float elapsed() const { return elapsed_; }
    void setElapsed(float e) { elapsed_ = e; }
    // True until the first step after the action was made or started.
    bool isFirstTick() const { return firstTick_; }
    void setFirstTick(bool f) { firstTick_ = f; }

protected:
    float elapsed_ = 0;
    bool firstTick_ = true;
};
using ActionIntervalPtr = std::shared_ptr<ActionInterval>;

// Done at its first step (update(1)); its duration is 0.
class ActionInstant : public FiniteTimeAction {
public:
    bool isDone() const override { return true; }
    void step(float dt) override;
};

// Calls a closure with the target node, or a callback (closure, or weak
// target with handler text and parameters), when it runs.
class CallFunc : public ActionInstant {
public:
    using Fn = std::function<void(Node* target)>;
    explicit CallFunc(Fn fn);
    // Nothing happens when the callback's target has gone.
    explicit CallFunc(Callback callback);
    // A closure taking the target node, a closure taking nothing, or a Callback.
    template <class F>
    static std::shared_ptr<CallFunc> create(F&& f) {
        using D = std::decay_t<F>;
        if constexpr (std::is_same_v<D, Callback>) {
            return std::make_shared<CallFunc>(Callback(std::forward<F>(f)));
        } else if constexpr (std::is_invocable_v<D&, Node*>) {
            return std::make_shared<CallFunc>(Fn(std::forward<F>(f)));
        } else {
            std::function<void()> g(std::forward<F>(f));
            return std::make_shared<CallFunc>(Fn([g = std::move(g)](Node*) {
                if (g) g();
            }));
        }
    }
    ActionPtr copy() const override;
    void update(float t) override;
    virtual void execute();
    FiniteTimeActionPtr reverse() const override;

private:
    Fn fn_;
    Callback callback_;
};

// Two actions one after the other; n actions become a chain of pairs.
class Sequence : public ActionInterval {
public:
    Sequence(FiniteTimeActionPtr one, FiniteTimeActionPtr two);
    static std::shared_ptr<Sequence> create(FiniteTimeActionPtr one, FiniteTimeActionPtr two);
    // Null for an empty list; a list of one is paired with an empty delay.
    static std::shared_ptr<Sequence> create(const std::vector<FiniteTimeActionPtr>& actions);
    ActionPtr copy() const override;
    FiniteTimeActionPtr reverse() const override;
    void startWithTarget(Node* target) override;
    void stop() override;
    void update(float t) override;
    const FiniteTimeActionPtr& actionOne() const { return actions_[0]; }
    const FiniteTimeActionPtr& actionTwo() const { return actions_[1]; }

protected:
    FiniteTimeActionPtr actions_[2];
    float split_ = 0;
    int last_ = -1;
};

// Actions that run together; the shorter ones are padded with a delay.
class Spawn : public ActionInterval {
public:
    Spawn(FiniteTimeActionPtr one, FiniteTimeActionPtr two);
    static std::shared_ptr<Spawn> create(FiniteTimeActionPtr one, FiniteTimeActionPtr two);
    static std::shared_ptr<Spawn> create(const std::vector<FiniteTimeActionPtr>& actions);
    ActionPtr copy() const override;
    FiniteTimeActionPtr reverse() const override;
    void startWithTarget(Node* target) override;
    void stop() override;
    void update(float t) override;

private:
    FiniteTimeActionPtr one_, two_;
};

class DelayTime : public ActionInterval {
public:
    using ActionInterval::ActionInterval;
    static std::shared_ptr<DelayTime> create(float d) { return std::make_shared<DelayTime>(d); }
    ActionPtr copy() const override { return create(duration_); }
    FiniteTimeActionPtr reverse() const override { return create(duration_); }
};

class MoveBy : public ActionInterval {
public:
    MoveBy(float duration, Point delta);
    static std::shared_ptr<MoveBy> create(float d, Point delta) { return std::make_shared<MoveBy>(d, delta); }
    ActionPtr copy() const override { return create(duration_, delta_); }
    FiniteTimeActionPtr reverse() const override { return create(duration_, delta_ * -1); }
    void startWithTarget(Node* target) override;
    void update(float t) override;

protected:
    Point delta_, start_;
};

class MoveTo : public MoveBy {
public:
    MoveTo(float duration, Point end);
    static std::shared_ptr<MoveTo> create(float d, Point end) { return std::make_shared<MoveTo>(d, end); }
    ActionPtr copy() const override { return create(duration_, end_); }
    FiniteTimeActionPtr reverse() const override { return nullptr; }
    void startWithTarget(Node* target) override;

private:
    Point end_;
};

class ScaleTo : public ActionInterval {
public:
    ScaleTo(float duration, float sx, float sy);
    static std::shared_ptr<ScaleTo> create(float d, float s) { return std::make_shared<ScaleTo>(d, s, s); }
    static std::shared_ptr<ScaleTo> create(float d, float sx, float sy) { return std::make_shared<ScaleTo>(d, sx, sy); }
    ActionPtr copy() const override { return create(duration_, endX_, endY_); }
    void startWithTarget(Node* target) override;
    void update(float t) override;

protected:
    float startX_ = 1, startY_ = 1, endX_, endY_, deltaX_ = 0, deltaY_ = 0;
};

class ScaleBy : public ScaleTo {
public:
    using ScaleTo::ScaleTo;
    static std::shared_ptr<ScaleBy> create(float d, float sx, float sy) { return std::make_shared<ScaleBy>(d, sx, sy); }
    ActionPtr copy() const override { return create(duration_, endX_, endY_); }
    FiniteTimeActionPtr reverse() const override { return create(duration_, 1 / endX_, 1 / endY_); }
    void startWithTarget(Node* target) override;
};

// Rotates by the shorter way to an angle in degrees.
class RotateTo : public ActionInterval {
public:
    RotateTo(float duration, float angle);
    static std::shared_ptr<RotateTo> create(float d, float a) { return std::make_shared<RotateTo>(d, a); }
    ActionPtr copy() const override { return create(duration_, dst_); }
    void startWithTarget(Node* target) override;
    void update(float t) override;

private:
    float dst_, start_ = 0, diff_ = 0;
};

class RotateBy : public ActionInterval {
public:
    RotateBy(float duration, float angle);
    static std::shared_ptr<RotateBy> create(float d, float a) { return std::make_shared<RotateBy>(d, a); }
    ActionPtr copy() const override { return create(duration_, angle_); }
    FiniteTimeActionPtr reverse() const override { return create(duration_, -angle_); }
    void startWithTarget(Node* target) override;
    void update(float t) override;

private:
    float angle_, start_ = 0;
};

// Skews by the shorter way to angles in degrees.
class SkewTo : public ActionInterval {
public:
    SkewTo(float duration, float sx, float sy);
    static std::shared_ptr<SkewTo> create(float d, float sx, float sy) { return std::make_shared<SkewTo>(d, sx, sy); }
    ActionPtr copy() const override { return create(duration_, endX_, endY_); }
    void startWithTarget(Node* target) override;
    void update(float t) override;

private:
    float endX_, endY_, startX_ = 0, startY_ = 0, deltaX_ = 0, deltaY_ = 0;
};

class FadeTo : public ActionInterval {
public:
    FadeTo(float duration, uint8_t opacity);
    static std::shared_ptr<FadeTo> create(float d, uint8_t o) { return std::make_shared<FadeTo>(d, o); }
    ActionPtr copy() const override { return create(duration_, to_); }
    void startWithTarget(Node* target) override;
    void update(float t) override;

protected:
    uint8_t to_, from_ = 255;
};

class FadeIn : public ActionInterval {
public:
    using ActionInterval::ActionInterval;
    static std::shared_ptr<FadeIn> create(float d) { return std::make_shared<FadeIn>(d); }
    ActionPtr copy() const override { return create(duration_); }
    FiniteTimeActionPtr reverse() const override;
    void update(float t) override;
};

class FadeOut : public ActionInterval {
public:
    using ActionInterval::ActionInterval;
    static std::shared_ptr<FadeOut> create(float d) { return std::make_shared<FadeOut>(d); }
    ActionPtr copy() const override { return create(duration_); }
    FiniteTimeActionPtr reverse() const override { return FadeIn::create(duration_); }
    void update(float t) override;
};

class TintTo : public ActionInterval {
public:
    TintTo(float duration, Color3B to);
    static std::shared_ptr<TintTo> create(float d, uint8_t r, uint8_t g, uint8_t b) {
        return std::make_shared<TintTo>(d, Color3B{r, g, b});
    }
    ActionPtr copy() const override { return std::make_shared<TintTo>(duration_, to_); }
    void startWithTarget(Node* target) override;
    void update(float t) override;

private:
    Color3B to_, from_;
};

// Shows the frames of an animation on a sprite, each at its split time (the
// fraction of the duration at which it starts).
class Animate : public ActionInterval {
public:
    explicit Animate(std::shared_ptr<Animation> animation);
    static std::shared_ptr<Animate> create(std::shared_ptr<Animation> a) { return std::make_shared<Animate>(std::move(a)); }
    ActionPtr copy() const override { return create(animation_); }
    FiniteTimeActionPtr reverse() const override;
    void startWithTarget(Node* target) override;
    void stop() override;
    void update(float t) override;

    const std::shared_ptr<Animation>& animation() const { return animation_; }
    const std::vector<float>& splitTimes() const { return splitTimes_; }
    size_t nextFrame() const { return nextFrame_; }
    void setNextFrame(size_t n) { nextFrame_ = n; }
    // Shows frame i on the target and tells observers when the frame has
    // user info.
    void displayFrame(size_t i);

protected:
    std::shared_ptr<Animation> animation_;
    std::vector<float> splitTimes_;
    size_t nextFrame_ = 0;
    unsigned executedLoops_ = 0;
    std::shared_ptr<SpriteFrame> origFrame_;
};

// Posted on the default notification centre when an animation shows a frame
// that carries user info: the user info is the frame's, the sender the node.
inline constexpr const char* kAnimationFrameDisplayedNotification = "AnimationFrameDisplayedNotification";
void postAnimationFrameDisplayed(Node* target, const Value& userInfo);

// Wraps an inner interval action and hands it a remapped progress.
class ActionEase : public ActionInterval {
public:
    explicit ActionEase(ActionIntervalPtr inner);
    ActionPtr copy() const override;
    FiniteTimeActionPtr reverse() const override;
    void startWithTarget(Node* target) override;
    void stop() override;
    void update(float t) override;
    const ActionIntervalPtr& inner() const { return inner_; }

protected:
    ActionIntervalPtr inner_;
};

class EaseRateAction : public ActionEase {
public:
    EaseRateAction(ActionIntervalPtr inner, float rate) : ActionEase(std::move(inner)), rate_(rate) {}
    float rate() const { return rate_; }

protected:
    float rate_;
};

class EaseIn : public EaseRateAction {
public:
    using EaseRateAction::EaseRateAction;
    static std::shared_ptr<EaseIn> create(ActionIntervalPtr a, float rate) { return std::make_shared<EaseIn>(std::move(a), rate); }
    ActionPtr copy() const override;
    FiniteTimeActionPtr reverse() const override;
    void update(float t) override;
};

class EaseOut : public EaseRateAction {
public:
    using EaseRateAction::EaseRateAction;
    static std::shared_ptr<EaseOut> create(ActionIntervalPtr a, float rate) { return std::make_shared<EaseOut>(std::move(a), rate); }
    ActionPtr copy() const override;
    FiniteTimeActionPtr reverse() const override;
    void update(float t) override;
};

class EaseInOut : public EaseRateAction {
public:
    using EaseRateAction::EaseRateAction;
    static std::shared_ptr<EaseInOut> create(ActionIntervalPtr a, float rate) { return std::make_shared<EaseInOut>(std::move(a), rate); }
    ActionPtr copy() const override;
    FiniteTimeActionPtr reverse() const override;
    void update(float t) override;
};

// Overshoots the end a little and settles back.
class EaseBackOut : public ActionEase {
public:
    using ActionEase::ActionEase;
    static std::shared_ptr<EaseBackOut> create(ActionIntervalPtr a) { return std::make_shared<EaseBackOut>(std::move(a)); }
    ActionPtr copy() const override;
    void update(float t) override;
};

// Springy eases; the period is the oscillation's length in progress units.
class EaseElastic : public ActionEase {
public:
    EaseElastic(ActionIntervalPtr inner, float period) : ActionEase(std::move(inner)), period_(period) {}
    float period() const { return period_; }

protected:
    float period_;
};

class EaseElasticIn : public EaseElastic {
public:
    using EaseElastic::EaseElastic;
    static std::shared_ptr<EaseElasticIn> create(ActionIntervalPtr a, float period = 0.3f) {
        return std::make_shared<EaseElasticIn>(std::move(a), period);
    }
    ActionPtr copy() const override;
    void update(float t) override;
};

class EaseElasticOut : public EaseElastic {
public:
    using EaseElastic::EaseElastic;
    static std::shared_ptr<EaseElasticOut> create(ActionIntervalPtr a, float period = 0.3f) {
        return std::make_shared<EaseElasticOut>(std::move(a), period);
    }
    ActionPtr copy() const override;
    void update(float t) override;
};

class EaseElasticInOut : public EaseElastic {
public:
    using EaseElastic::EaseElastic;
    static std::shared_ptr<EaseElasticInOut> create(ActionIntervalPtr a, float period = 0.45f) {
        return std::make_shared<EaseElasticInOut>(std::move(a), period);
    }
    ActionPtr copy() const override;
    void update(float t) override;
};

}  // namespace sg
