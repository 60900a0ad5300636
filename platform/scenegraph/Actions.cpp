/*
 * Turns frame times into changes of a node. ActionInterval::step() makes a progress t from the
 * elapsed time and passes it to update(), where moves, fades and the like compute a value from
 * what startWithTarget() recorded, so uneven frames add no drift. Sequence, Spawn and the eases
 * drive their inner actions through update() alone, without step(), and so must start and stop
 * them themselves. An ease may hand on a t below 0 or above 1. reverse() can give null, which the
 * containers pass on.
 */
#include "platform/scenegraph/Actions.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <map>

#include "platform/foundation/NotificationCenter.h"
#include "platform/scenegraph/Node.h"
#include "platform/scenegraph/Sprite.h"
#include "platform/scenegraph/SpriteFrame.h"

namespace sg {

// ---- interval and instant

ActionInterval::ActionInterval(float d) { duration_ = d; }

void ActionInterval::startWithTarget(Node* target) {
    FiniteTimeAction::startWithTarget(target);
    elapsed_ = 0;
    firstTick_ = true;
}

void ActionInterval::step(float dt) {
    // The first step ignores dt, so an action added in the middle of a frame begins at 0. With a
    // duration of 2 and steps of 0.5, t runs 0, 0.25, 0.5.
    if (firstTick_) {
        firstTick_ = false;
        elapsed_ = 0;
    } else {
        elapsed_ += dt;
    }
    // The epsilon avoids a division by zero: an action of duration 0 gets t 0 on its first step
    // and 1 on the next one of ordinary length.
    update(std::max(0.0f, std::min(1.0f, elapsed_ / std::max(duration_, FLT_EPSILON))));
}

// No time is kept: a step goes straight to the end state.
void ActionInstant::step(float) { update(1); }

// ---- call

CallFunc::CallFunc(Fn fn) : fn_(std::move(fn)) {}
CallFunc::CallFunc(Callback callback) : callback_(std::move(callback)) {}

ActionPtr CallFunc::copy() const {
    if (!fn_) return std::make_shared<CallFunc>(callback_);
    return std::make_shared<CallFunc>(fn_);
}

// A call has no opposite, so the reverse makes the same call again.
FiniteTimeActionPtr CallFunc::reverse() const { return std::static_pointer_cast<CallFunc>(copy()); }

void CallFunc::update(float) { execute(); }

void CallFunc::execute() {
    // fn_ wins over callback_, here as in copy(), and is the one that receives the target.
    if (fn_) {
        Fn fn = fn_;  // the call may end this action's life
        fn(target_);
        return;
    }
    if (callback_.canCall()) {
        Callback cb = callback_;
        cb.call();
    }
}

// ---- sequence

namespace {
// A list of actions as nested pairs, left to right; null entries are skipped
// and a single action is paired with an empty delay.
template <class Pair>
std::shared_ptr<Pair> foldIntoPairs(const std::vector<FiniteTimeActionPtr>& list) {
    std::vector<FiniteTimeActionPtr> actions;
    for (auto& a : list)
        if (a) actions.push_back(a);
    // An empty or all-null list gives null, so callers of create() with a list must be ready for
    // it.
    if (actions.empty()) return nullptr;
    if (actions.size() == 1) return Pair::create(actions[0], DelayTime::create(0));
    FiniteTimeActionPtr prev = actions[0];
    // The last action is left for the return, which needs a Pair and not the base type. For a, b,
    // c, d the loop builds ((a, b), c) and the return adds d.
    for (size_t i = 1; i + 1 < actions.size(); ++i) prev = Pair::create(prev, actions[i]);
    return Pair::create(prev, actions.back());
}
}  // namespace

Sequence::Sequence(FiniteTimeActionPtr one, FiniteTimeActionPtr two) {
    // An empty delay stands in for a missing half, so the other methods need no null checks.
    if (!one) one = DelayTime::create(0);
    if (!two) two = DelayTime::create(0);
    actions_[0] = std::move(one);
    actions_[1] = std::move(two);
    duration_ = actions_[0]->duration() + actions_[1]->duration();
}

std::shared_ptr<Sequence> Sequence::create(FiniteTimeActionPtr one, FiniteTimeActionPtr two) {
    return std::make_shared<Sequence>(std::move(one), std::move(two));
}

std::shared_ptr<Sequence> Sequence::create(const std::vector<FiniteTimeActionPtr>& list) {
    return foldIntoPairs<Sequence>(list);
}

ActionPtr Sequence::copy() const {
    return create(std::static_pointer_cast<FiniteTimeAction>(actions_[0]->copy()),
                  std::static_pointer_cast<FiniteTimeAction>(actions_[1]->copy()));
}

FiniteTimeActionPtr Sequence::reverse() const {
    // The halves swap places as well: A then B becomes B reversed, then A reversed.
    auto a = actions_[1]->reverse(), b = actions_[0]->reverse();
    if (!a || !b) return nullptr;
    return create(a, b);
}

void Sequence::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    // The share of the time that belongs to the first half: 1 second followed by 3 gives 0.25.
    // Neither half is started yet, which last_ records as -1.
    split_ = duration_ > 0 ? actions_[0]->duration() / duration_ : 0;
    last_ = -1;
}

void Sequence::stop() {
    if (last_ != -1) actions_[last_]->stop();
    ActionInterval::stop();
}

// Maps t to one half and its own progress. With split_ 0.25, t 0.1 is the first half at 0.4, and t
// 0.625 the second at 0.5.
void Sequence::update(float t) {
    int found;
    float newT;
    if (t < split_) {
        found = 0;
        // With split_ 0 only a t below 0 gets here, as EaseElasticIn can produce; the test avoids
        // dividing by zero.
        newT = split_ != 0 ? t / split_ : 1;
    } else {
        found = 1;
        // split_ is 1 when the second half takes no time; it is then run straight to its end
        // instead of dividing by zero.
        newT = split_ == 1 ? 1 : (t - split_) / (1 - split_);
    }
    // The first half must reach exactly 1 and stop before the second starts, because the second
    // reads its start values from the node.
    if (found == 1) {
        if (last_ == -1) {
            // The first action was skipped over: run it to its end.
            actions_[0]->startWithTarget(target_);
            actions_[0]->update(1);
            actions_[0]->stop();
        } else if (last_ == 0) {
            actions_[0]->update(1);
            actions_[0]->stop();
        }
    } else if (last_ == 1) {
        // Going backwards (a reversed ease): rewind the second action.
        actions_[1]->update(0);
        actions_[1]->stop();
    }
    if (found == last_ && actions_[found]->isDone()) return;
    // A half starts only when its turn comes, so a second MoveBy begins where the first left the
    // node.
    if (found != last_) actions_[found]->startWithTarget(target_);
    last_ = found;
    actions_[found]->update(newT);
}

// ---- spawn

Spawn::Spawn(FiniteTimeActionPtr one, FiniteTimeActionPtr two) {
    if (!one) one = DelayTime::create(0);
    if (!two) two = DelayTime::create(0);
    float d1 = one->duration(), d2 = two->duration();
    duration_ = std::max(d1, d2);
    // The shorter action is padded with a delay so that one t fits both. For 1 and 3 seconds, the
    // first becomes a sequence of itself and a delay of 2.
    if (d1 > d2) two = Sequence::create(two, DelayTime::create(d1 - d2));
    else if (d2 > d1) one = Sequence::create(one, DelayTime::create(d2 - d1));
    one_ = std::move(one);
    two_ = std::move(two);
}

std::shared_ptr<Spawn> Spawn::create(FiniteTimeActionPtr one, FiniteTimeActionPtr two) {
    return std::make_shared<Spawn>(std::move(one), std::move(two));
}

std::shared_ptr<Spawn> Spawn::create(const std::vector<FiniteTimeActionPtr>& list) {
    return foldIntoPairs<Spawn>(list);
}

ActionPtr Spawn::copy() const {
    return create(std::static_pointer_cast<FiniteTimeAction>(one_->copy()),
                  std::static_pointer_cast<FiniteTimeAction>(two_->copy()));
}

FiniteTimeActionPtr Spawn::reverse() const {
    auto a = one_->reverse(), b = two_->reverse();
    if (!a || !b) return nullptr;
    return create(a, b);
}

void Spawn::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    one_->startWithTarget(target);
    two_->startWithTarget(target);
}

void Spawn::stop() {
    one_->stop();
    two_->stop();
    ActionInterval::stop();
}

// two_ runs last, so its value stands when both set the same property.
void Spawn::update(float t) {
    one_->update(t);
    two_->update(t);
}

// ---- move, scale, rotate, skew

MoveBy::MoveBy(float d, Point delta) : ActionInterval(d), delta_(delta) {}
void MoveBy::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    start_ = target->position();
}
// Sets an absolute position: from (10, 0) with a delta of (100, 0), t 0.5 gives (60, 0). Position
// changes made by others in the meantime are overwritten.
void MoveBy::update(float t) {
    if (target_) target_->setPosition(start_ + delta_ * t);
}

// The delta stays zero until the start, when the node's position is known.
MoveTo::MoveTo(float d, Point end) : MoveBy(d, Point()), end_(end) {}
void MoveTo::startWithTarget(Node* target) {
    MoveBy::startWithTarget(target);
    delta_ = end_ - start_;
}

ScaleTo::ScaleTo(float d, float sx, float sy) : ActionInterval(d), endX_(sx), endY_(sy) {}
void ScaleTo::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    startX_ = target->scaleX();
    startY_ = target->scaleY();
    deltaX_ = endX_ - startX_;
    deltaY_ = endY_ - startY_;
}
void ScaleTo::update(float t) {
    if (!target_) return;
    target_->setScaleX(startX_ + deltaX_ * t);
    target_->setScaleY(startY_ + deltaY_ * t);
}

// Here the end values are factors. From scale 2 with factor 3 the delta is 2 * 3 - 2 = 4, ending
// at 6; it replaces the delta the base has just set.
void ScaleBy::startWithTarget(Node* target) {
    ScaleTo::startWithTarget(target);
    deltaX_ = startX_ * endX_ - startX_;
    deltaY_ = startY_ * endY_ - startY_;
}

namespace {
// Angle difference in (-180, 180] from a start folded into (-360, 360).
float shortestDelta(float& start, float dst) {
    // Folds whole turns away, 725 to 5 and -370 to -10. The caller's start changes too, since the
    // difference is only right from the folded angle.
    start = start > 0 ? std::fmod(start, 360.0f) : std::fmod(start, -360.0f);
    float diff = dst - start;
    // Goes the short way round: from 350 to 10 the difference is -340, which becomes 20.
    if (diff > 180) diff -= 360;
    if (diff < -180) diff += 360;
    return diff;
}
}  // namespace

RotateTo::RotateTo(float d, float a) : ActionInterval(d), dst_(a) {}
void RotateTo::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    start_ = target->rotation();
    diff_ = shortestDelta(start_, dst_);
}
void RotateTo::update(float t) {
    if (target_) target_->setRotation(start_ + diff_ * t);
}

RotateBy::RotateBy(float d, float a) : ActionInterval(d), angle_(a) {}
// The angle is not folded, unlike in RotateTo, so 720 makes two full turns.
void RotateBy::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    start_ = target->rotation();
}
void RotateBy::update(float t) {
    if (target_) target_->setRotation(start_ + angle_ * t);
}

SkewTo::SkewTo(float d, float sx, float sy) : ActionInterval(d), endX_(sx), endY_(sy) {}
void SkewTo::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    startX_ = target->skewX();
    // Folds startX_ in place, so it must come after the read from the node and before update()
    // uses it.
    deltaX_ = shortestDelta(startX_, endX_);
    startY_ = target->skewY();
    deltaY_ = shortestDelta(startY_, endY_);
}
void SkewTo::update(float t) {
    if (!target_) return;
    target_->setSkewX(startX_ + deltaX_ * t);
    target_->setSkewY(startY_ + deltaY_ * t);
}

// ---- colour

FadeTo::FadeTo(float d, uint8_t o) : ActionInterval(d), to_(o) {}
void FadeTo::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    from_ = target->opacity();
}
void FadeTo::update(float t) {
    // The cast drops the fraction: from 255 to 0, t 0.5 gives 127.
    if (target_) target_->setOpacity(static_cast<uint8_t>(from_ + (to_ - from_) * t));
}

FiniteTimeActionPtr FadeIn::reverse() const { return FadeOut::create(duration_); }
// Runs from 0 to 255 whatever opacity the node had, which is why a FadeOut of the same length is
// its reverse.
void FadeIn::update(float t) {
    if (target_) target_->setOpacity(static_cast<uint8_t>(255 * t));
}
void FadeOut::update(float t) {
    if (target_) target_->setOpacity(static_cast<uint8_t>(255 * (1 - t)));
}

TintTo::TintTo(float d, Color3B to) : ActionInterval(d), to_(to) {}
void TintTo::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    from_ = target->color();
}
void TintTo::update(float t) {
    if (!target_) return;
    target_->setColor({static_cast<uint8_t>(from_.r + (to_.r - from_.r) * t),
                       static_cast<uint8_t>(from_.g + (to_.g - from_.g) * t),
                       static_cast<uint8_t>(from_.b + (to_.b - from_.b) * t)});
}

// ---- animate

void postAnimationFrameDisplayed(Node* target, const Value& userInfo) {
    Value sender;
    // shared_from_this() throws for a node that no shared_ptr owns, so such a node is left out as
    // sender.
    if (target && !target->weak_from_this().expired()) sender = Value(target->shared_from_this());
    NotificationCenter::defaultCenter().post(kAnimationFrameDisplayedNotification, userInfo, sender);
}

Animate::Animate(std::shared_ptr<Animation> animation) : animation_(std::move(animation)) {
    if (!animation_) return;
    // A loop count of 0 plays once, as in update().
    duration_ = animation_->duration() * static_cast<float>(std::max(1u, animation_->loops()));
    float total = animation_->totalDelayUnits();
    float accum = 0;
    float unit = total > 0 ? 1.0f / total : 0;
    for (auto& f : animation_->frames()) {
        // The point within one loop at which each frame appears. Delay units of 1, 2 and 1 give 0,
        // 0.25 and 0.75.
        splitTimes_.push_back(accum * unit);
        accum += f->delayUnits();
    }
}

FiniteTimeActionPtr Animate::reverse() const {
    if (!animation_) return nullptr;
    // A copy of the list, so reversing it leaves the shared animation as it was; the frame objects
    // themselves are shared.
    auto frames = animation_->frames();
    std::reverse(frames.begin(), frames.end());
    auto a = std::make_shared<Animation>(frames, animation_->delayPerUnit(), animation_->loops());
    a->setRestoreOriginalFrame(animation_->restoreOriginalFrame());
    return create(a);
}

void Animate::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    auto* sprite = dynamic_cast<Sprite*>(target);
    if (animation_ && animation_->restoreOriginalFrame() && sprite) origFrame_ = sprite->displayFrame();
    nextFrame_ = 0;
    executedLoops_ = 0;
}

void Animate::stop() {
    if (animation_ && animation_->restoreOriginalFrame() && origFrame_)
        if (auto* sprite = dynamic_cast<Sprite*>(target_)) sprite->setDisplayFrame(origFrame_);
    ActionInterval::stop();
}

void Animate::displayFrame(size_t i) {
    if (!animation_ || i >= animation_->frames().size()) return;
    auto& frame = animation_->frames()[i];
    if (auto* sprite = dynamic_cast<Sprite*>(target_)) sprite->setDisplayFrame(frame->spriteFrame());
    // Posted after the sprite has changed, and also when the target is no sprite.
    if (!frame->userInfo().isNil()) postAnimationFrameDisplayed(target_, frame->userInfo());
}

void Animate::update(float t) {
    if (!animation_) return;
    unsigned loops = std::max(1u, animation_->loops());
    // t 1 is not folded, as that would give 0 and start another loop; it shows the frames still
    // left in the last one.
    if (t < 1.0f) {
        t *= static_cast<float>(loops);
        unsigned loopNumber = static_cast<unsigned>(t);
        // A new loop begins again at the first frame. With 2 loops, t 0.625 becomes 1.25: loop 1,
        // at 0.25 within it.
        if (loopNumber > executedLoops_) {
            nextFrame_ = 0;
            ++executedLoops_;
        }
        t = std::fmod(t, 1.0f);
    }
    const auto& frames = animation_->frames();
    // Shows each frame that has come due since the last update, in order, so a long step still
    // posts the notifications of the frames it passes. nextFrame_ keeps a frame from being shown
    // twice in a loop.
    for (size_t i = nextFrame_; i < frames.size(); ++i) {
        if (splitTimes_[i] <= t) {
            displayFrame(i);
            nextFrame_ = i + 1;
        } else {
            break;
        }
    }
}

// ---- eases

ActionEase::ActionEase(ActionIntervalPtr inner) : ActionInterval(inner ? inner->duration() : 0), inner_(std::move(inner)) {}

ActionPtr ActionEase::copy() const {
    return std::make_shared<ActionEase>(std::static_pointer_cast<ActionInterval>(inner_->copy()));
}

FiniteTimeActionPtr ActionEase::reverse() const {
    // The result is null when the inner action has no reverse or its reverse is not an interval.
    auto r = std::dynamic_pointer_cast<ActionInterval>(inner_->reverse());
    return r ? std::make_shared<ActionEase>(r) : nullptr;
}

void ActionEase::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    // The inner action needs its start values, though its own clock is not used: this ease keeps
    // the time.
    if (inner_) inner_->startWithTarget(target);
}

void ActionEase::stop() {
    if (inner_) inner_->stop();
    ActionInterval::stop();
}

void ActionEase::update(float t) {
    if (inner_) inner_->update(t);
}

namespace {
ActionIntervalPtr innerCopy(const ActionIntervalPtr& a) {
    return std::static_pointer_cast<ActionInterval>(a->copy());
}
ActionIntervalPtr innerReverse(const ActionIntervalPtr& a) {
    return std::dynamic_pointer_cast<ActionInterval>(a->reverse());
}
}  // namespace

ActionPtr EaseIn::copy() const { return create(innerCopy(inner_), rate_); }
FiniteTimeActionPtr EaseIn::reverse() const {
    auto r = innerReverse(inner_);
    // EaseIn at 1 / rate follows the curve of EaseOut at rate, so the motion backwards mirrors the
    // one forwards.
    return r ? EaseIn::create(r, 1 / rate_) : nullptr;
}
// A rate above 1 starts slowly: with rate 2, t 0.5 gives 0.25.
void EaseIn::update(float t) { inner_->update(std::pow(t, rate_)); }

ActionPtr EaseOut::copy() const { return create(innerCopy(inner_), rate_); }
FiniteTimeActionPtr EaseOut::reverse() const {
    auto r = innerReverse(inner_);
    return r ? EaseOut::create(r, 1 / rate_) : nullptr;
}
// A rate above 1 starts fast: with rate 2, t 0.25 gives 0.5.
void EaseOut::update(float t) { inner_->update(std::pow(t, 1 / rate_)); }

ActionPtr EaseInOut::copy() const { return create(innerCopy(inner_), rate_); }
FiniteTimeActionPtr EaseInOut::reverse() const {
    auto r = innerReverse(inner_);
    // The curve is symmetric about its middle, so the rate stays the same.
    return r ? EaseInOut::create(r, rate_) : nullptr;
}
void EaseInOut::update(float t) {
    // Each half of the time covers half of the way. With rate 2, t 0.25 gives 0.125 and t 0.75
    // gives 0.875.
    t *= 2;
    if (t < 1) inner_->update(0.5f * std::pow(t, rate_));
    else inner_->update(1.0f - 0.5f * std::pow(2 - t, rate_));
}

ActionPtr EaseBackOut::copy() const { return create(innerCopy(inner_)); }
void EaseBackOut::update(float t) {
    const float overshoot = 1.70158f;
    t = t - 1;
    // Starts at 0 and ends at 1 but passes the end on the way: t 0.5 gives about 1.09.
    inner_->update(t * t * ((overshoot + 1) * t + overshoot) + 1);
}

namespace {
constexpr float kTwoPi = 6.28318530718f;
}

ActionPtr EaseElasticIn::copy() const { return create(innerCopy(inner_), period_); }
void EaseElasticIn::update(float t) {
    // The ends are passed on exactly, since at t 0 the formula can be off by up to 2 to the power
    // -10.
    if (t == 0 || t == 1) {
        inner_->update(t);
        return;
    }
    // A shift of a quarter period puts the sine at -1 when t reaches 1, so the curve arrives at 1.
    float s = period_ / 4;
    t -= 1;
    inner_->update(-std::pow(2.0f, 10 * t) * std::sin((t - s) * kTwoPi / period_));
}

ActionPtr EaseElasticOut::copy() const { return create(innerCopy(inner_), period_); }
void EaseElasticOut::update(float t) {
    if (t == 0 || t == 1) {
        inner_->update(t);
        return;
    }
    float s = period_ / 4;
    // The swing around 1 dies away with t. With a period of 0.3, t 0.15 gives about 1.35.
    inner_->update(std::pow(2.0f, -10 * t) * std::sin((t - s) * kTwoPi / period_) + 1);
}

ActionPtr EaseElasticInOut::copy() const { return create(innerCopy(inner_), period_); }
void EaseElasticInOut::update(float t) {
    if (t == 0 || t == 1) {
        inner_->update(t);
        return;
    }
    // The period is a divisor below, so one that is not positive is replaced.
    float p = period_ > 0 ? period_ : 0.45f;
    float s = p / 4;
    // Moves t to the range -1 to 1. Both branches give 0.5 at the middle, so the halves join
    // without a jump.
    t = t * 2 - 1;
    if (t < 0) inner_->update(-0.5f * std::pow(2.0f, 10 * t) * std::sin((t - s) * kTwoPi / p));
    else inner_->update(std::pow(2.0f, -10 * t) * std::sin((t - s) * kTwoPi / p) * 0.5f + 1);
}

}  // namespace sg
