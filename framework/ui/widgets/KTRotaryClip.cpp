/*
 * Keeps child clips at angles round a wheel and works out each one's scale, place and depth from
 * its angle to currentAngle_. The picture repeats every pi, so a spoke stored at pi is in focus
 * when the wheel stands at 0. Finger moves feed velocity, not the angle; the scheduled
 * updateRotary turns the wheel by that velocity and lets it decay, during a drag as well as after
 * it. Release goes through setSwiped(false), which chooses between a one-spoke turn, coasting and
 * settling. Settling tweens the angle to the nearest spoke and reports its clip through
 * setCurrentClip.
 */
#include "framework/ui/widgets/KTRotaryClip.h"

#include <algorithm>
#include <cmath>

#include "framework/display/actions/KTTweenActions.h"
#include "framework/display/input/KTScrollPane.h"
#include "framework/display/render/KTVisit.h"
#include "platform/scenegraph/Actions.h"

namespace {

constexpr float kPiF = 3.14159265358979323846f;
constexpr double kPi = 3.14159265358979323846;

}  // namespace

float KTRotaryClip::updateInterval() { return KTScrollPane::frameTime(); }

// ---- construction ---------------------------------------------------------------------------

bool KTRotaryClip::init() {
    KTCustomType::init();
    rotaryCommonInit();
    return true;
}

bool KTRotaryClip::initWithDefinitionForLibrary(const KTLibraryDefinitionPtr& definition, const KTLibraryPtr& library) {
    bool ok = KTCustomType::initWithDefinitionForLibrary(definition, library);
    rotaryCommonInit();
    return ok;
}

// Shared by both inits, since it needs a shared pointer to this clip. The sink of the spokes is
// fixed here as half the clip's height at this moment, or 0 without valid bounds. The scheduled
// call holds the clip weakly, so the timer does not keep it alive.
void KTRotaryClip::rotaryCommonInit() {
    setMouseEnabled(true);
    KTClipEvents::setTouchOverrides(sharedSelfAs<KTMovieClip>(), true);
    CGBBox box = kt::getBounds(this);
    outOfFocusYPosition = box.valid() ? static_cast<int>((box.max.y - box.min.y) / 2) : 0;
    setSwiped(false);
    std::weak_ptr<KTRotaryClip> weak = sharedSelfAs<KTRotaryClip>();
    schedule("updateRotary", [weak](float dt) {
        if (auto self = weak.lock()) self->updateRotary(dt);
    }, updateInterval());
}

// ---- spokes ---------------------------------------------------------------------------------------

void KTRotaryClip::addChildWithNameZ(sg::NodePtr node, const std::string& name, int z) {
    if (auto clip = std::dynamic_pointer_cast<KTMovieClip>(node)) {
        // The count goes up before addClipToCarousel because rebuild derives the spacing from it.
        // The child is added to this clip first, so that layoutSpokes finds itself as parent and
        // can reorder it.
        ++clipCount_;
        clipBounds_ = kt::getBounds(clip.get()).rect();
        KTCustomType::addChildWithNameZ(node, name, z);
        addClipToCarousel(clip);
        return;
    }
    KTCustomType::addChildWithNameZ(std::move(node), name, z);
}

void KTRotaryClip::removeChildByName(std::string_view name) {
    if (findChildByName(name)) {
        // The count must drop before the rebuild that divides by it, and the base removal comes
        // last because the carousel looks the clip up by name.
        --clipCount_;
        removeClipFromCarouselByName(name);
    }
    KTCustomType::removeChildByName(name);
}

void KTRotaryClip::rebuild(std::vector<KTMovieClipPtr> clips) {
    const int n = std::max(clipCount_, 1);
    const float spacing = std::min(static_cast<float>(2 * kPi / n), maxSpokeAngle);
    carouselClips_.clear();
    for (size_t k = 0; k < clips.size(); ++k)
        carouselClips_.emplace_back(kPiF - spacing * static_cast<float>(k), std::move(clips[k]));
}

void KTRotaryClip::addClipToCarousel(const KTMovieClipPtr& clip) {
    if (carouselClips_.empty()) {
        carouselClips_.emplace_back(0.0f, clip);
    } else {
        std::vector<KTMovieClipPtr> clips;
        for (auto& [angle, c] : carouselClips_) clips.push_back(c);
        clips.push_back(clip);
        rebuild(std::move(clips));
    }
    // A tween still running would aim at an angle from before the rebuild.
    stopAllActions();
    settleOnClosestClip();
}

void KTRotaryClip::removeClipFromCarouselByName(std::string_view name) {
    auto gone = findChildByName(name);
    if (!gone) return;
    std::vector<KTMovieClipPtr> clips;
    for (auto& [angle, c] : carouselClips_)
        if (c != gone) clips.push_back(c);
    rebuild(std::move(clips));
}

// ---- layout -----------------------------------------------------------------------------------------

void KTRotaryClip::setCurrentAngle(float angle) {
    // The remainder keeps the sign of the angle, and dropping a multiple of pi leaves the picture
    // unchanged: 3.5 becomes about 0.358.
    currentAngle_ = std::fmod(angle, kPiF);
    layoutSpokes();
}

void KTRotaryClip::layoutSpokes() {
    const float R = carouselRadius, S = outOfFocusScale, h = clipBounds_.size.height;
    for (auto& [k, clip] : carouselClips_) {
        if (!clip) continue;
        float theta = k - currentAngle_;
        float s = std::sin(theta), c = std::cos(theta);
        // Both branches give S + (1 - S) * cos², the second without dividing by a zero radius. At
        // 60 degrees from focus with S = 0.25 and R = 50 the scale is 0.4375, x is about 21.7 and
        // z is 143; the spoke in focus gets scale 1 and z 200.
        float scale = R != 0 ? S + (1 - S) * (R - R * s * s) / R : S + (1 - S) * c * c;
        float a = std::fabs(scale);
        float x = R * c * s;
        if (x < 0) x /= 3;
        float y = -(h - a * h) - static_cast<float>(outOfFocusYPosition);
        clip->setScaleX(a);
        clip->setScaleY(a);
        clip->setPosition({x, y});
        int z = static_cast<int>(a * 100 + 100);
        if (clip->parent() == this)
            reorderChild(clip.get(), z);
        else
            clip->setZOrder(z);
    }
}

void KTRotaryClip::setCurrentClip(const KTMovieClipPtr& clip) {
    // The delegate hears only of a change, so settling again on the same spoke stays silent.
    if (clip == currentClip_.lock()) return;
    currentClip_ = clip;
    if (auto d = delegate()) d->selectedClip(clip);
}

void KTRotaryClip::setSwiped(bool on) {
    if (on == swiped_) return;
    swiped_ = on;
    if (on) originalAngle = currentAngle_;
    if (auto d = delegate()) d->rotaryIsScrolling(*this, on);
    if (on) return;
    // A release faster than 20 that ends less than 15 points from its start turns one spoke,
    // counted from the angle at which the drag began. Any other release above scrollThreshold does
    // nothing here, because updateRotary goes on coasting; a slower one settles at once.
    if (std::fabs(velocity) > velocityScrollThreshold &&
        std::fabs(touchStartPosition.x - currentTouchPosition.x) < 0.75f * velocityScrollThreshold) {
        if (velocity > 0)
            rotateLeftFrom(originalAngle);
        else
            rotateRightFrom(originalAngle);
        velocity = 0;
    } else if (std::fabs(velocity) <= scrollThreshold) {
        settleOnClosestClip();
    }
}

// ---- coasting and settling ------------------------------------------------------------------------------

void KTRotaryClip::rotateCarouselByPointDistance(float distance) {
    // The distance is taken as an arc: 25 points at radius 50 turn the wheel by 0.5 radians.
    setCurrentAngle(currentAngle_ + distance / carouselRadius);
}

void KTRotaryClip::updateRotary(float dt) {
    if (std::fabs(velocity) > scrollThreshold) {
        rotateCarouselByPointDistance(velocity);
        updateVelocity(dt);
    }
}

// Halves the velocity once per full interval and scales it linearly for the rest, so the decay
// follows elapsed time, not the number of calls. A dt of 1.5 intervals takes 40 to 20 and then to
// 15.
void KTRotaryClip::updateVelocity(float dt) {
    const float T = updateInterval();
    float q = dt / T;
    unsigned m = q > 0 ? static_cast<unsigned>(std::floor(q)) : 0;
    float r = q - static_cast<float>(m);
    for (unsigned i = 0; i < m && velocity != 0; ++i) velocity /= 2;
    velocity *= 1 - 0.5f * r;
    if (std::fabs(velocity) <= scrollThreshold) {
        velocity = 0;
        // While the finger is down no tween may take the wheel over; the settling then waits for
        // setSwiped(false), which finds velocity 0.
        if (!swiped_) settleOnClosestClip();
    }
}

void KTRotaryClip::settleOnClosestClip() {
    float best = currentAngle_;
    float bestDistance = kPiF;
    KTMovieClipPtr bestClip;
    for (auto& [k, clip] : carouselClips_) {
        // Distance is measured modulo pi and folded to at most pi / 2. At 0.9, spokes at pi, 1.047
        // and -1.047 are 0.9, 0.147 and 1.195 away, so the second wins; on a tie the earlier spoke
        // stays.
        double d = std::fmod(std::fabs(static_cast<double>(k) - currentAngle_), kPi);
        if (d > kPi / 2) d = kPi - d;
        if (d < bestDistance) {
            bestDistance = static_cast<float>(d);
            best = k;
            bestClip = clip;
        }
    }
    rotateTo(best);
    if (bestClip) setCurrentClip(bestClip);
}

void KTRotaryClip::rotateTo(float angle) {
    auto tween = KTClampedPropertyTween::actionWithDurationKeyStartValueEndValueMinValueAndMaxValue(
        0.25f, "currentAngle", currentAngle_, angle, -kPiF / 2, kPiF / 2);
    runAction(sg::EaseInOut::create(tween, 2));
}

void KTRotaryClip::turnOneSpoke(float from, double direction) {
    // Without spokes there is no step to take.
    if (clipCount_ <= 0) return;
    double target = from + direction * 2 * kPi / clipCount_;
    if (currentAngle_ != from) target += direction * std::fabs(static_cast<double>(from) - currentAngle_);
    // With two spokes the computed step is replaced by the angle of the one that is not current.
    if (clipCount_ == 2) {
        auto current = currentClip_.lock();
        for (auto& [k, clip] : carouselClips_)
            if (clip != current) target = k;
    }
    auto tween = KTClampedPropertyTween::actionWithDurationKeyStartValueEndValueMinValueAndMaxValue(
        0.25f, "currentAngle", currentAngle_, static_cast<float>(target), -kPiF / 2, kPiF / 2);
    std::weak_ptr<KTRotaryClip> weak = sharedSelfAs<KTRotaryClip>();
    // The turn may end between spokes, so a settle follows to land on one and report it.
    runAction(sg::Sequence::create(sg::EaseInOut::create(tween, 2), sg::CallFunc::create([weak] {
                                       if (auto self = weak.lock()) self->settleOnClosestClip();
                                   })));
}

void KTRotaryClip::rotateLeftFrom(float angle) { turnOneSpoke(angle, -1); }
void KTRotaryClip::rotateRightFrom(float angle) { turnOneSpoke(angle, +1); }

void KTRotaryClip::scrollToClip(const KTMovieClipPtr& clip) {
    for (auto& [k, c] : carouselClips_) {
        if (c != clip) continue;
        rotateTo(k);
        setCurrentClip(clip);
        return;
    }
}

// ---- touches ----------------------------------------------------------------------------------------------

bool KTRotaryClip::clipTouchBegan(sg::Touch& touch, const sg::TouchEvent* event) {
    bool took = KTClipEvents::baseTouchBegan(*this, touch, event);
    // A new touch catches the wheel: coasting and any tween end here. With fewer than two spokes
    // there is nothing to turn.
    if (took && clipCount_ > 1) {
        touchStartPosition = touch.location();
        velocity = 0;
        stopAllActions();
    }
    return took;
}

void KTRotaryClip::clipTouchMoved(sg::Touch& touch, const sg::TouchEvent* event) {
    KTClipEvents::baseTouchMoved(*this, touch, event);
    if (clipCount_ < 2) return;
    sg::Point p = touch.location();
    // This test only starts a drag. Once swiped_ is set, later moves count whatever their vertical
    // distance.
    bool horizontal = std::fabs(p.x - touchStartPosition.x) > scrollThreshold &&
                      std::fabs(p.y - touchStartPosition.y) < scrollThreshold;
    if (!swiped_ && !horizontal) return;
    // A step of 3 points to the left adds 6.
    velocity += 2 * (touch.previousLocation().x - p.x);
    currentTouchPosition = p;
    setSwiped(true);
}

void KTRotaryClip::clipTouchEnded(sg::Touch& touch, const sg::TouchEvent* event) {
    KTClipEvents::baseTouchEnded(*this, touch, event);
    if (clipCount_ < 2) return;
    // Must be stored before setSwiped(false), which measures the length of the flick from it.
    currentTouchPosition = touch.location();
    if (swiped_) setSwiped(false);
}

void KTRotaryClip::clipTouchCancelled(sg::Touch& touch, const sg::TouchEvent* event) {
    KTClipEvents::baseTouchCancelled(*this, touch, event);
    if (clipCount_ < 2) return;
    currentTouchPosition = touch.location();
    if (swiped_) setSwiped(false);
}
