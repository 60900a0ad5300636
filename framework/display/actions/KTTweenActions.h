#pragma once
// The framework's own actions beside the engine's: tweens of colour offset,
// blur, scroll position and a wrapping property, two circular motions, a
// frame animation and a two-action sequence that can start part-way
// through, and a sequence that can grow while it runs.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/scenegraph/Actions.h"
#include "platform/scenegraph/Geometry.h"

class KTColorOffsetTo : public sg::ActionInterval {
public:
    KTColorOffsetTo(float duration, sg::Color4B to) : ActionInterval(duration), to_(to) {}
    static std::shared_ptr<KTColorOffsetTo> actionWithDurationRedGreenBlueAlpha(float duration, uint8_t red,
                                                                                uint8_t green, uint8_t blue,
                                                                                uint8_t alpha);
    sg::ActionPtr copy() const override;
    void startWithTarget(sg::Node* target) override;
    void update(float t) override;
    sg::Color4B from() const { return from_; }
    sg::Color4B to() const { return to_; }

private:
    sg::Color4B from_{}, to_{};
};

class KTBlurTo : public sg::ActionInterval {
public:
    KTBlurTo(float duration, sg::Point to) : ActionInterval(duration), to_(to) {}
    static std::shared_ptr<KTBlurTo> actionWithDurationAndBlurTarget(float duration, sg::Point blur);
    sg::ActionPtr copy() const override;
    void startWithTarget(sg::Node* target) override;
    void update(float t) override;
    sg::Point to() const { return to_; }

private:
    sg::Point from_{}, to_{};
};

// Tweens the scroll position of the target's movie clip.
class KTScrollTo : public sg::ActionInterval {
public:
    KTScrollTo(float duration, sg::Point to) : ActionInterval(duration), to_(to) {}
    static std::shared_ptr<KTScrollTo> actionWithDurationTo(float duration, sg::Point to);
    sg::ActionPtr copy() const override;
    void startWithTarget(sg::Node* target) override;
    void update(float t) override;

private:
    sg::Point from_{}, to_{};
};

// Moves the target's movie clip from a given start to an end position.
class KTWalkToFrom : public sg::ActionInterval {
public:
    KTWalkToFrom(float duration, sg::Node* target, sg::Point to, sg::Point from);
    static std::shared_ptr<KTWalkToFrom> actionWithDurationAndTargetToFrom(float duration, sg::Node* target,
                                                                          sg::Point to, sg::Point from);
    sg::ActionPtr copy() const override;
    void update(float t) override;

private:
    sg::Point to_{}, from_{};
};

// Tweens a float property (set by name) across a circular range
// [minValue, maxValue]: values past one end come back in from the other.
class KTClampedPropertyTween : public sg::ActionInterval {
public:
    KTClampedPropertyTween(float duration, std::string key, float startValue, float endValue, float minValue,
                           float maxValue);
    static std::shared_ptr<KTClampedPropertyTween> actionWithDurationKeyStartValueEndValueMinValueAndMaxValue(
        float duration, std::string key, float startValue, float endValue, float minValue, float maxValue);
    sg::ActionPtr copy() const override;
    void update(float t) override;
    float difference() const { return difference_; }
    // The value update(t) sets.
    float valueAt(float t) const;

private:
    float minValue_, maxValue_, startValue_, endValue_, difference_;
    std::string key_;
};

// A turntable: the target runs along an ellipse with a quartic ease-out,
// growing, rising in z and brightening towards the front.
class KTRotateThatLazySusanTo : public sg::ActionInterval {
public:
    struct Params {
        sg::Point anchorPoint, offsetPoint, radiusPoint;
        float fromRot = 0, toRot = 0;   // radians
        float minScale = 1, maxScale = 1;
        sg::Color3B fadeColor{255, 255, 255};
        float startFadePerc = 1, endFadePerc = 0;
    };
    KTRotateThatLazySusanTo(float duration, const Params& p) : ActionInterval(duration), p_(p) {}
    static std::shared_ptr<KTRotateThatLazySusanTo>
    actionWithDurationAnchorPointOffsetPointRadiusPointFromRotToRotMinScaleMaxScaleFadeColorStartFadePercEndFadePerc(
        float duration, sg::Point anchorPoint, sg::Point offsetPoint, sg::Point radiusPoint, float fromRot,
        float toRot, float minScale, float maxScale, sg::Color3B fadeColor, float startFadePerc,
        float endFadePerc);
    sg::ActionPtr copy() const override;
    void update(float t) override;

private:
    Params p_;
};

// A wheel: the target moves along a circle to the slot of its item index,
// the items sharing the circle outside a blocked sector.
class KTRotaryAnimateTo : public sg::ActionInterval {
public:
    KTRotaryAnimateTo(float duration, sg::Point center, float radius, float blockedDegrees, int32_t itemCount,
                      float blockedDirection, int32_t itemIndex);
    static std::shared_ptr<KTRotaryAnimateTo> actionWithDurationCenterRadiusBlockedDegreesItemCountBlockedDirectionAndItemIndex(
        float duration, sg::Point center, float radius, float blockedDegrees, int32_t itemCount,
        float blockedDirection, int32_t itemIndex);
    sg::ActionPtr copy() const override;
    void startWithTarget(sg::Node* target) override;
    void update(float t) override;
    float finalAngle() const { return finalAngle_; }

private:
    sg::Point center_;
    int32_t itemCount_, itemIndex_;
    float radius_, blockedDegrees_, blockedDirection_;
    float finalAngle_ = 0;
};

// A frame animation that starts timeOffset seconds in.
class KTAnimateWithTimeOffset : public sg::Animate {
public:
    KTAnimateWithTimeOffset(std::shared_ptr<sg::Animation> animation, float timeOffset)
        : Animate(std::move(animation)), timeOffset_(timeOffset) {}
    static std::shared_ptr<KTAnimateWithTimeOffset> actionWithAnimationAndTimeOffset(
        std::shared_ptr<sg::Animation> animation, float timeOffset);
    sg::ActionPtr copy() const override;
    void startWithTarget(sg::Node* target) override;
    // Shows every frame that starts at or before t.
    void firstUpdate(float t);
    float timeOffset() const { return timeOffset_; }
    void setTimeOffset(float offset) { timeOffset_ = offset; }

protected:
    float timeOffset_;
};

// Starts at a random point of its animation so that copies run out of step.
class KTAnimateWithRandomStart : public KTAnimateWithTimeOffset {
public:
    explicit KTAnimateWithRandomStart(std::shared_ptr<sg::Animation> animation);
    static std::shared_ptr<KTAnimateWithRandomStart> actionWithAnimation(std::shared_ptr<sg::Animation> animation);
    sg::ActionPtr copy() const override;
};

// Two actions one after the other, starting timeOffset seconds in.
class KTSequenceWithTimeOffset : public sg::Sequence {
public:
    KTSequenceWithTimeOffset(sg::FiniteTimeActionPtr one, sg::FiniteTimeActionPtr two, float timeOffset)
        : Sequence(std::move(one), std::move(two)), timeOffset_(timeOffset) {}
    static std::shared_ptr<KTSequenceWithTimeOffset> sequenceWithActionOneTwoTimeOffset(sg::FiniteTimeActionPtr one,
                                                                                      sg::FiniteTimeActionPtr two,
                                                                                      float timeOffset);
    sg::ActionPtr copy() const override;
    void step(float dt) override;
    float timeOffset() const { return timeOffset_; }
    void setTimeOffset(float offset) { timeOffset_ = offset; }

private:
    float timeOffset_;
};

// A list of already-started actions stepped one after another; actions may
// be appended while it runs. Leftover time of one action goes to the next.
class KTMutableSequence : public sg::FiniteTimeAction {
public:
    static std::shared_ptr<KTMutableSequence> sequence();
    sg::ActionPtr copy() const override;
    void startWithTarget(sg::Node* target) override;
    void step(float dt) override;
    bool isDone() const override { return !isRunning_; }
    void appendAction(sg::FiniteTimeActionPtr action) { actionArray_.push_back(std::move(action)); }

    const std::vector<sg::FiniteTimeActionPtr>& actionArray() const { return actionArray_; }
    void setActionArray(std::vector<sg::FiniteTimeActionPtr> actions) { actionArray_ = std::move(actions); }
    bool isRunning() const { return isRunning_; }
    void setIsRunning(bool running) { isRunning_ = running; }
    float offsetTime() const { return offsetTime_; }
    void setOffsetTime(float t) { offsetTime_ = t; }

private:
    bool isRunning_ = false;
    std::vector<sg::FiniteTimeActionPtr> actionArray_;
    float offsetTime_ = 0;
};
