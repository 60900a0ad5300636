/*
 * Changes node properties over time: update(t) turns the progress t into a value and writes it to
 * the target. The colour, blur and scroll tweens read their start value in startWithTarget, and
 * the wheel works out its end angle there, so that call has to come before the first update. The
 * walk, the wrapping property and the turntable take both ends from their constructor arguments.
 * The offset animation and offset sequence set elapsed_ part-way into their run, while the growing
 * sequence has no update here and deals out the time of each step among the actions in its queue.
 */
#include "framework/display/actions/KTTweenActions.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>

#include "framework/display/library/KTTimelineTarget.h"
#include "platform/foundation/Value.h"
#include "platform/scenegraph/Node.h"
#include "platform/scenegraph/Sprite.h"
#include "platform/scenegraph/SpriteFrame.h"

namespace {

constexpr float kDegreesToRadians = 0.017453292f;

sg::Point lerp(sg::Point a, sg::Point b, float t) { return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}; }

// The movie clip a scroll or walk tween moves: the target's getMovie.
sg::Node* movieOf(sg::Node* target) {
    // The clip is looked up again on each call and not kept between ticks; callers have to cope
    // with a null result.
    auto* getMovie = KTGetMovieProtocol::of(target);
    return getMovie ? getMovie->getMovieNode() : nullptr;
}

// Drops the fraction and keeps the low eight bits, so values outside 0 to 255 wrap instead of
// saturating: 300 gives 44, and -1.5 becomes -1 and gives 255. The clamp comes first because
// converting a double outside the int32_t range is undefined; NaN and infinities give 0 for the
// same reason.
uint8_t truncatedByte(float v) {
    if (!std::isfinite(v)) return 0;
    double d = std::clamp(std::trunc(static_cast<double>(v)), -2147483648.0, 2147483647.0);
    return static_cast<uint8_t>(static_cast<uint32_t>(static_cast<int32_t>(d)) & 0xFF);
}

}  // namespace

// ---- colour offset ---------------------------------------------------------------

std::shared_ptr<KTColorOffsetTo> KTColorOffsetTo::actionWithDurationRedGreenBlueAlpha(float duration, uint8_t red,
                                                                                    uint8_t green, uint8_t blue,
                                                                                    uint8_t alpha) {
    return std::make_shared<KTColorOffsetTo>(duration, sg::Color4B{red, green, blue, alpha});
}

sg::ActionPtr KTColorOffsetTo::copy() const {
    auto c = std::make_shared<KTColorOffsetTo>(duration_, to_);
    // The constructor takes only the end colour, so the sampled start has to be carried over by
    // hand.
    c->from_ = from_;
    return c;
}

void KTColorOffsetTo::startWithTarget(sg::Node* target) {
    ActionInterval::startWithTarget(target);
    auto* t = KTTimelineTarget::of(target);
    // Sampling at the start, not at construction, lets the tween continue from whatever offset the
    // target has by then. A target without the timeline interface gets a zero start, which goes
    // unused because update returns early for it.
    from_ = t ? t->colorOffset() : sg::Color4B{0, 0, 0, 0};
}

void KTColorOffsetTo::update(float t) {
    auto* target = KTTimelineTarget::of(target_);
    if (!target) return;
    auto channel = [t](uint8_t s, uint8_t e) {
        // The subtraction is done in float so that a falling channel works: 200 to 100 at t = 0.25
        // gives 200 - 25 = 175, where unsigned bytes could not hold the -100.
        return truncatedByte(static_cast<float>(s) + (static_cast<float>(e) - static_cast<float>(s)) * t);
    };
    target->setColorOffset({channel(from_.r, to_.r), channel(from_.g, to_.g), channel(from_.b, to_.b),
                            channel(from_.a, to_.a)});
}

// ---- blur ----------------------------------------------------------------------------

std::shared_ptr<KTBlurTo> KTBlurTo::actionWithDurationAndBlurTarget(float duration, sg::Point blur) {
    return std::make_shared<KTBlurTo>(duration, blur);
}

sg::ActionPtr KTBlurTo::copy() const {
    auto c = std::make_shared<KTBlurTo>(duration_, to_);
    c->from_ = from_;
    return c;
}

void KTBlurTo::startWithTarget(sg::Node* target) {
    ActionInterval::startWithTarget(target);
    auto* t = KTTimelineTarget::of(target);
    // The start blur is the target's blur at this moment; update then blends x and y separately
    // towards to_.
    from_ = t ? t->blur() : sg::Point{};
}

void KTBlurTo::update(float t) {
    if (auto* target = KTTimelineTarget::of(target_)) target->setBlur(lerp(from_, to_, t));
}

// ---- scroll ----------------------------------------------------------------------------

std::shared_ptr<KTScrollTo> KTScrollTo::actionWithDurationTo(float duration, sg::Point to) {
    return std::make_shared<KTScrollTo>(duration, to);
}

sg::ActionPtr KTScrollTo::copy() const {
    auto c = std::make_shared<KTScrollTo>(duration_, to_);
    c->from_ = from_;
    return c;
}

void KTScrollTo::startWithTarget(sg::Node* target) {
    ActionInterval::startWithTarget(target);
    // The scroll position belongs to the target's movie clip, not to the target itself, so both
    // the start value here and the writes in update go through movieOf.
    auto* scroll = KTScrollPositionProtocol::of(movieOf(target));
    from_ = scroll ? scroll->scrollPosition() : sg::Point{};
}

void KTScrollTo::update(float t) {
    if (auto* scroll = KTScrollPositionProtocol::of(movieOf(target_))) scroll->setScrollPosition(lerp(from_, to_, t));
}

// ---- walk ------------------------------------------------------------------------------

KTWalkToFrom::KTWalkToFrom(float duration, sg::Node* target, sg::Point to, sg::Point from)
    : ActionInterval(duration), to_(to), from_(from) {
    // The target is stored at construction, ahead of any start, so copy can pass it on to the new
    // action. With the start position given as well, this tween needs no startWithTarget of its
    // own.
    target_ = target;
}

std::shared_ptr<KTWalkToFrom> KTWalkToFrom::actionWithDurationAndTargetToFrom(float duration, sg::Node* target,
                                                                           sg::Point to, sg::Point from) {
    return std::make_shared<KTWalkToFrom>(duration, target, to, from);
}

sg::ActionPtr KTWalkToFrom::copy() const { return std::make_shared<KTWalkToFrom>(duration_, target_, to_, from_); }

void KTWalkToFrom::update(float t) {
    if (auto* movie = movieOf(target_)) movie->setPosition(lerp(from_, to_, t));
}

// ---- wrapping property ----------------------------------------------------------------------

KTClampedPropertyTween::KTClampedPropertyTween(float duration, std::string key, float startValue, float endValue,
                                               float minValue, float maxValue)
    : ActionInterval(duration),
      minValue_(minValue),
      maxValue_(maxValue),
      startValue_(startValue),
      endValue_(endValue),
      key_(std::move(key)) {
    // Takes the way across the seam when the plain difference falls outside the range's ends. In
    // the range -180 to 180, going from 170 to -170 gives -340, which is below -180, so adding the
    // width of 360 leaves a move of +20. A difference within the two ends is kept as it is.
    float width = maxValue_ - minValue_;
    difference_ = endValue_ - startValue_;
    if (difference_ < minValue_) difference_ += width;
    else if (difference_ > maxValue_) difference_ -= width;
}

std::shared_ptr<KTClampedPropertyTween>
KTClampedPropertyTween::actionWithDurationKeyStartValueEndValueMinValueAndMaxValue(float duration, std::string key,
                                                                                  float startValue, float endValue,
                                                                                  float minValue, float maxValue) {
    return std::make_shared<KTClampedPropertyTween>(duration, std::move(key), startValue, endValue, minValue,
                                                    maxValue);
}

sg::ActionPtr KTClampedPropertyTween::copy() const {
    // The constructor works out difference_ again from the same five values, so it needs no
    // copying.
    return std::make_shared<KTClampedPropertyTween>(duration_, key_, startValue_, endValue_, minValue_, maxValue_);
}

// Folds the value back into the range at most once, which is enough while the start lies in the
// range and the move is no longer than its width. With 170 and a difference of 20 in -180 to 180,
// t = 1 gives 190, which comes back as -180 + 10 = -170. A value exactly on either end is left
// alone.
float KTClampedPropertyTween::valueAt(float t) const {
    float v = startValue_ + difference_ * t;
    if (v < minValue_) v = maxValue_ - (minValue_ - v);
    else if (v > maxValue_) v = minValue_ + (v - maxValue_);
    return v;
}

void KTClampedPropertyTween::update(float t) {
    if (target_) target_->setValueForProperty(key_, Value(valueAt(t)));
}

// ---- turntable ------------------------------------------------------------------------------

std::shared_ptr<KTRotateThatLazySusanTo>
KTRotateThatLazySusanTo::actionWithDurationAnchorPointOffsetPointRadiusPointFromRotToRotMinScaleMaxScaleFadeColorStartFadePercEndFadePerc(
    float duration, sg::Point anchorPoint, sg::Point offsetPoint, sg::Point radiusPoint, float fromRot, float toRot,
    float minScale, float maxScale, sg::Color3B fadeColor, float startFadePerc, float endFadePerc) {
    Params p{anchorPoint, offsetPoint, radiusPoint, fromRot, toRot, minScale, maxScale, fadeColor, startFadePerc,
             endFadePerc};
    return std::make_shared<KTRotateThatLazySusanTo>(duration, p);
}

sg::ActionPtr KTRotateThatLazySusanTo::copy() const { return std::make_shared<KTRotateThatLazySusanTo>(duration_, p_); }

void KTRotateThatLazySusanTo::update(float t) {
    if (!target_) return;
    float inv = 1 - t;
    // The remaining angle shrinks with the fourth power of the remaining time: at t = 0.5 it is
    // 0.5^4 = 0.0625, so about 94% of the turn is already done.
    float a = p_.toRot + inv * inv * inv * inv * (p_.fromRot - p_.toRot);
    float s = std::sin(a);
    target_->setPosition({p_.anchorPoint.x + p_.offsetPoint.x + std::cos(a) * p_.radiusPoint.x,
                          p_.anchorPoint.y + p_.offsetPoint.y + s * p_.radiusPoint.y});
    // The absolute value keeps k between 0 and 1 for a negative y radius too. k is the depth: 0 at
    // the front, where the sine is -1, and 1 at the back, where it is 1.
    float ry = std::fabs(p_.radiusPoint.y);
    // A flat ellipse has no depth: keep everything at the front.
    float k = ry > 0 ? (ry + s * ry) / (2 * ry) : 0;
    // The front gets maxScale and the back minScale, since k grows with distance.
    float scale = p_.minScale + (p_.maxScale - p_.minScale) * (1 - k);
    target_->setScaleX(scale);
    target_->setScaleY(scale);
    // z runs from 50 at the front to -950 at the back; k = 0.5 gives -450. The finite check is
    // needed because casting NaN to int is undefined.
    int z = std::isfinite(k) ? static_cast<int>(k * -1000 + 50) : 50;
    if (auto* parent = target_->parent()) parent->reorderChild(target_, z);
    else target_->setZOrder(z);
    float n = 1 - k;
    sg::Color3B color{255, 255, 255};
    // n is the nearness, 1 at the front. At startFadePerc or above the colour is plain white;
    // below it the colour blends towards fadeColor, reached at endFadePerc. With a start of 0.8,
    // an end of 0.2 and n = 0.5, f is 0.5, so a fade channel of 100 becomes 177. Equal percentages
    // give f = 0, a hard switch to the fade colour.
    if (n < p_.startFadePerc) {
        float span = p_.startFadePerc - p_.endFadePerc;
        float f = span != 0 ? (n - p_.endFadePerc) / span : 0;
        // Beyond the fade's end the colour stays at the fade colour.
        f = std::clamp(f, 0.0f, 1.0f);
        auto channel = [f](uint8_t c) { return truncatedByte(c + f * (255 - c)); };
        color = {channel(p_.fadeColor.r), channel(p_.fadeColor.g), channel(p_.fadeColor.b)};
    }
    target_->setColor(color);
}

// ---- wheel ----------------------------------------------------------------------------------

KTRotaryAnimateTo::KTRotaryAnimateTo(float duration, sg::Point center, float radius, float blockedDegrees,
                                     int32_t itemCount, float blockedDirection, int32_t itemIndex)
    : ActionInterval(duration),
      center_(center),
      itemCount_(itemCount),
      itemIndex_(itemIndex),
      radius_(radius),
      blockedDegrees_(blockedDegrees),
      blockedDirection_(blockedDirection) {}

std::shared_ptr<KTRotaryAnimateTo>
KTRotaryAnimateTo::actionWithDurationCenterRadiusBlockedDegreesItemCountBlockedDirectionAndItemIndex(
    float duration, sg::Point center, float radius, float blockedDegrees, int32_t itemCount, float blockedDirection,
    int32_t itemIndex) {
    return std::make_shared<KTRotaryAnimateTo>(duration, center, radius, blockedDegrees, itemCount, blockedDirection,
                                               itemIndex);
}

sg::ActionPtr KTRotaryAnimateTo::copy() const {
    return std::make_shared<KTRotaryAnimateTo>(duration_, center_, radius_, blockedDegrees_, itemCount_,
                                               blockedDirection_, itemIndex_);
}

// Turns the item index into an angle. The blocked sector is centred on blockedDirection_, so the
// slots begin half a sector beyond it. With 90 blocked degrees, direction 0 and 6 items, each
// share is 45 degrees: item 2 ends at 45 + 90 = 135 degrees, and item 5 at 270, one share short of
// the sector's other edge at 315.
void KTRotaryAnimateTo::startWithTarget(sg::Node* target) {
    ActionInterval::startWithTarget(target);
    // With no items every slot is the sector's far edge.
    float share = itemCount_ != 0 ? (360 - blockedDegrees_) / static_cast<float>(itemCount_) : 0;
    finalAngle_ = (blockedDegrees_ * 0.5f + blockedDirection_ + share * static_cast<float>(itemIndex_)) *
                  kDegreesToRadians;
}

void KTRotaryAnimateTo::update(float t) {
    if (!target_) return;
    // Every item sets out from the sector's edge, which is also slot 0, so item 0 stays where it
    // is for the whole run.
    float s = (blockedDegrees_ * 0.5f + blockedDirection_) * kDegreesToRadians;
    float a = s + (finalAngle_ - s) * t;
    target_->setPosition({center_.x + std::cos(a) * radius_, center_.y + std::sin(a) * radius_});
}

// ---- frame animation from an offset ---------------------------------------------------------

std::shared_ptr<KTAnimateWithTimeOffset> KTAnimateWithTimeOffset::actionWithAnimationAndTimeOffset(
    std::shared_ptr<sg::Animation> animation, float timeOffset) {
    return std::make_shared<KTAnimateWithTimeOffset>(std::move(animation), timeOffset);
}

sg::ActionPtr KTAnimateWithTimeOffset::copy() const {
    return std::make_shared<KTAnimateWithTimeOffset>(animation_, timeOffset_);
}

void KTAnimateWithTimeOffset::startWithTarget(sg::Node* target) {
    // Read before the base class starts, so it tells the state this start found. If the first tick
    // was already used up, the offset is skipped and the start is an ordinary one.
    bool firstTick = isFirstTick();
    Animate::startWithTarget(target);
    if (!firstTick) return;
    step(0);
    // Written after step(0) so that the offset is the value that stays. With a duration of 2 and
    // an offset of 0.5, t is 0.25; an offset past the end is cut to the duration.
    elapsed_ = std::min(timeOffset_, duration_);
    float t = elapsed_ / std::max(duration_, FLT_EPSILON);
    firstUpdate(std::clamp(t, 0.0f, 1.0f));
}

void KTAnimateWithTimeOffset::firstUpdate(float t) {
    if (!animation_) return;
    const auto& frames = animation_->frames();
    // Goes through the frames in order and displays each one that is due, not just the last. With
    // split times 0, 0.25, 0.5 and 0.75 and t = 0.6, frames up to index 2 are shown and nextFrame_
    // becomes 3, so no frame is shown twice.
    for (size_t i = nextFrame_; i < frames.size(); ++i) {
        if (splitTimes_[i] <= t) {
            displayFrame(i);
            nextFrame_ = i + 1;
        }
    }
}

KTAnimateWithRandomStart::KTAnimateWithRandomStart(std::shared_ptr<sg::Animation> animation)
    : KTAnimateWithTimeOffset(std::move(animation), 0) {
    // Set in the body because duration_ is known only once the base class has been built from the
    // animation. drand48 returns at least 0 and less than 1, so the offset stays below the
    // duration.
    timeOffset_ = duration_ * static_cast<float>(drand48());
}

std::shared_ptr<KTAnimateWithRandomStart> KTAnimateWithRandomStart::actionWithAnimation(
    std::shared_ptr<sg::Animation> animation) {
    return std::make_shared<KTAnimateWithRandomStart>(std::move(animation));
}

sg::ActionPtr KTAnimateWithRandomStart::copy() const {
    auto c = std::make_shared<KTAnimateWithRandomStart>(animation_);
    // The constructor has just drawn a new random offset; this puts the original's back, so a copy
    // starts at the same point.
    c->timeOffset_ = timeOffset_;
    return c;
}

// ---- sequence from an offset ------------------------------------------------------------------

std::shared_ptr<KTSequenceWithTimeOffset> KTSequenceWithTimeOffset::sequenceWithActionOneTwoTimeOffset(
    sg::FiniteTimeActionPtr one, sg::FiniteTimeActionPtr two, float timeOffset) {
    return std::make_shared<KTSequenceWithTimeOffset>(std::move(one), std::move(two), timeOffset);
}

sg::ActionPtr KTSequenceWithTimeOffset::copy() const {
    // Both inner actions are copied too, so the new sequence shares no running state with this one
    // through them.
    return std::make_shared<KTSequenceWithTimeOffset>(
        std::static_pointer_cast<sg::FiniteTimeAction>(actions_[0]->copy()),
        std::static_pointer_cast<sg::FiniteTimeAction>(actions_[1]->copy()), timeOffset_);
}

void KTSequenceWithTimeOffset::step(float dt) {
    if (firstTick_) {
        firstTick_ = false;
        // The first step ignores its dt and jumps to the offset: with a duration of 4 and an
        // offset of 1, it calls update(0.25) however long the frame took. Later steps add their dt
        // from there.
        elapsed_ = timeOffset_;
        dt = 0;
    } else {
        elapsed_ += dt;
    }
    update(std::max(0.0f, std::min(1.0f, elapsed_ / std::max(duration_, FLT_EPSILON))));
}

// ---- growing sequence -------------------------------------------------------------------------

std::shared_ptr<KTMutableSequence> KTMutableSequence::sequence() { return std::make_shared<KTMutableSequence>(); }

sg::ActionPtr KTMutableSequence::copy() const {
    auto c = std::make_shared<KTMutableSequence>();
    // Only the list is copied, so both sequences point to the same action objects. The copy
    // reports itself done until it is started.
    c->actionArray_ = actionArray_;
    return c;
}

// Resets the clock but does not start the queued actions; whoever appends them must have done
// that.
void KTMutableSequence::startWithTarget(sg::Node* target) {
    FiniteTimeAction::startWithTarget(target);
    isRunning_ = true;
    offsetTime_ = 0;
}

// Steps the front action and hands leftover time on. With durations 1 and 2, 0.9 already elapsed
// and dt = 0.3, the first action is stepped by 0.3 and removed, and the second gets the remaining
// 0.2. A null entry counts as zero seconds long and passes all its time on.
void KTMutableSequence::step(float dt) {
    float r = dt;
    offsetTime_ += dt;
    while (!actionArray_.empty() && r >= 0) {
        // Holding its own pointer keeps the action alive and valid even if its step appends to
        // this list and moves the storage.
        auto a = actionArray_.front();
        float d = a ? a->duration() : 0;
        if (a) a->step(r);
        r = offsetTime_ - d;
        if (r >= 0) {
            offsetTime_ -= d;
            actionArray_.erase(actionArray_.begin());
        }
    }
    // Once the list has run empty the sequence is done, and appending alone does not set
    // isRunning_ again.
    if (actionArray_.empty()) isRunning_ = false;
}
