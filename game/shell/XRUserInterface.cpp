/*
 * Drives the shell's guide clip and the tutorial reticles that point at clips. Touch and gyroscope
 * callbacks store targets, counters record blocked navigation, loading and popups, and the frame
 * callback turns these into motion in fixed steps. A step eases the guide, the opacities and blur
 * of menu and bars, the reticles, their help bubbles and the two panels that leave a band of the
 * screen free. Guide and reticle nodes take over their virtual values once a frame, after the
 * steps. activateListeners has to run first: it stores the shell, makes the guide and registers
 * the callbacks.
 */
#include "game/shell/XRUserInterface.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "framework/display/input/KTMovieClipHelper.h"
#include "framework/display/input/KTScrollPane.h"
#include "framework/display/render/KTVisit.h"
#include "framework/ui/screens/KTScene.h"
#include "framework/ui/util/KTUtilities.h"
#include "game/shell/SceneManager.h"
#include "game/shell/XRLocalizeDataFactory.h"
#include "game/shell/XRPersistentUILayer.h"
#include "game/shell/XRWidgets.h"
#include "platform/app/DeviceProfile.h"
#include "platform/scenegraph/Director.h"
#include "platform/services/Motion.h"

namespace {

constexpr float kRadiansToDegrees = 57.29578f;
// Also the smallest half-width and half-height of an open frame, so the brackets do not close in
// on a tiny clip.
constexpr float kBracketRest = 25;
// Seconds a reticle waits before it flies to its clip, when the parameters name no
// delayPositionChange.
constexpr float kDelay = 0.25f;
constexpr unsigned kReticleWrap = 10000;
// Offsets from the reticle's centre in the order right, bottom, left, top. The side points and
// bracket targets in focusedStep use the same order, so an index means the same side in all three.
const sg::Point kBracketHome[4] = {{25, 0}, {0, -25}, {-25, 0}, {0, 25}};

float length(sg::Point p) { return std::sqrt(p.x * p.x + p.y * p.y); }

bool isTablet() { return app::device().isTablet(); }

// A number of the parameters, or the fallback when missing.
float number(const Value& params, const char* key, float fallback) {
    const Value v = params[key];
    return v.isNil() ? fallback : static_cast<float>(v.doubleValue());
}

// An opacity eased by the divisor rule: integer steps of at least 1 in
// size, else down by one while above the target.
bool easeDimmed(sg::Node& node, float target, float divisor) {
    const float op = node.opacity();
    const float step = (target - op) / divisor;
    if (std::fabs(step) >= 1) {
        // The cast drops the fraction: from 255 towards 25 with divisor 17 the step is -13.5, and
        // 241.47 becomes 241. A step of at least 1 in size survives this, so the value moves.
        node.setOpacity(static_cast<uint8_t>(static_cast<int>(op + step)));
        return true;
    }
    // Close to the target the divided step is too small to move an integer, so the way down goes
    // on by one, for instance from 41 to 25. A value slightly below the target stays where it is.
    if (op >= target + 1) {
        node.setOpacity(static_cast<uint8_t>(op - 1));
        return true;
    }
    return false;
}

// A quarter of the distance per step; the last bit to 255 in one go.
bool easeQuarter(sg::Node& node, float target) {
    const float op = node.opacity();
    const float step = (target - op) * 0.25f;
    if (std::fabs(step) >= 1) {
        node.setOpacity(static_cast<uint8_t>(static_cast<int>(op + step)));
        return true;
    }
    // At 252 the quarter step is 0.75 and would stall, so full opacity is set outright. Other
    // targets have no such finish: on the way to 0 the value rests at 3.
    if (target == 255 && node.opacity() != 255) {
        node.setOpacity(255);
        return true;
    }
    return false;
}

}  // namespace

// The dispatcher and the run loop are shared objects that outlive this layer, so both
// registrations made in activateListeners are taken back here.
XRUserInterface::~XRUserInterface() {
    if (frameCallback_) RunLoop::main().cancel(frameCallback_);
    sg::TouchDispatcher::shared().removeDelegate(static_cast<sg::StandardTouchDelegate*>(this));
}

std::shared_ptr<KTMovieClip> XRUserInterface::bar(const char* name) const {
    return std::dynamic_pointer_cast<KTMovieClip>(getChildByName(name));
}

// Null when the shell is gone or, after the callers' casts, when the symbol is missing or of
// another type; they then make an empty clip or do without.
sg::NodePtr XRUserInterface::asset(const std::string& linkage) const {
    auto shell = mAssetLoader.lock();
    return shell ? shell->getAssetForLinkName(linkage) : nullptr;
}

// ---- set-up ------------------------------------------------------------------------------------------

void XRUserInterface::activateListeners(const std::shared_ptr<XRPersistentUILayer>& shell) {
    // Has to come before the first asset() call, which looks symbols up through this reference.
    mAssetLoader = shell;
    mBelwinClip = std::dynamic_pointer_cast<XRBelwinReticle>(asset("belwin_reticle"));
    if (!mBelwinClip) {
        // A library without the guide: an empty one, so the motion still has a node.
        mBelwinClip = make<XRBelwinReticle>();
        mBelwinClip->init();
    }
    mBelwinClip->setOpacity(0);
    mBelwinClip->setPosition({800, -300});
    // The guide starts tiny and transparent at the side; the first steps grow and move it towards
    // the targets set below.
    mBelwinClip->setScaleX(0.05f);
    mBelwinClip->setScaleY(0.05f);
    addChildWithNameZ(mBelwinClip, "belwin", -1);

    mGlobalTouchPoints.clear();
    mUpdateTime = 0;
    mUpdatePosition = {210, -268};
    // The virtual values are seeded from the node, so they have to be read after its position and
    // scale are set. From then on applyGuide copies them the other way.
    mVirtualPosition = mBelwinClip->position();
    mOffsetPosition = mVirtualOffset = {};
    mVirtualRotation = mBelwinClip->rotation();
    mRotatePositive = true;
    mDeviceRotation = 0;
    mVirtualScaleX = mBelwinClip->scaleX();
    mVirtualScaleY = mBelwinClip->scaleY();
    mTouchActive = mMaxTouchActive = 0;
    mStartAvgDist = 0;
    mTouchDistScale = kRestScale;
    mBlockNavActive = mPopupsActive = mLoadingActive = 0;
    mLoadingBehaviorEnabled = mMultiTouchBehaviorEnabled = true;
    mLockBehaviorEnabled = false;
    mLoadingTime = mLockSwitchTime = mBlur = 0;

    auto self = sharedSelfAs<XRUserInterface>();
    KTUserFlow::userFlow()->setDelegate(self);
    sg::TouchDispatcher::shared().addStandardDelegate(std::weak_ptr<sg::StandardTouchDelegate>(self), 0);
    // A repeated call replaces the frame callback; two of them would run the motion at double
    // speed.
    if (frameCallback_) RunLoop::main().cancel(frameCallback_);
    // Both callbacks hold a weak reference, so they do not keep the layer alive and do nothing
    // once it is gone.
    std::weak_ptr<XRUserInterface> weak = self;
    frameCallback_ = RunLoop::main().addFrameCallback([weak](double dt) {
        if (auto ui = weak.lock()) ui->updateGlobalTouches(static_cast<float>(dt));
    });

    motionManager = std::make_shared<svc::Motion>();
    motionManager->setGyroUpdateInterval(kGyroInterval);
    motionManager->startGyroUpdates([weak](const svc::RotationRate& rate) {
        if (auto ui = weak.lock()) ui->outputRotationData(rate.x, rate.y, rate.z);
    });
}

// ---- touches ---------------------------------------------------------------------------------------------

sg::Point XRUserInterface::touchLocation(const sg::Touch& touch) { return convertTouchToNodeSpace(touch); }

// Points are keyed by the touch's hash, so a moved finger overwrites its own entry instead of
// adding one.
void XRUserInterface::storeTouches(const sg::TouchSet& touches) {
    for (const auto& touch : touches)
        if (touch) mGlobalTouchPoints[touch->hash()] = touchLocation(*touch);
    mTouchActive = static_cast<unsigned>(mGlobalTouchPoints.size());
    mMaxTouchActive = std::max(mMaxTouchActive, mTouchActive);
}

void XRUserInterface::touchesBegan(const sg::TouchSet& touches, const sg::TouchEvent* event) {
    // While locked, new touches are not recorded; touchesEnded clears whatever is still stored.
    if (mLockBehaviorEnabled) {
        touchesEnded(touches, event);
        return;
    }
    // The count before this event tells whether a pinch begins now. Going from one finger to two
    // takes a new reference distance, while a third finger keeps the old one and so does not
    // restart the pinch.
    const unsigned before = mTouchActive;
    for (const auto& touch : touches)
        if (touch) mGlobalTouchPoints[touch->hash()] = touchLocation(*touch);
    const size_t n = mGlobalTouchPoints.size();
    // Points are stored during loading too, but the guide's target is left alone;
    // deactivateLoadingBehavior picks the held fingers up afterwards.
    if (!isLoadingBehaviorActive()) {
        if (n == 1) {
            mUpdatePosition = mGlobalTouchPoints.begin()->second;
        } else if (n >= 2) {
            updateAverages(before < 2);
        }
    }
    mTouchActive = static_cast<unsigned>(n);
    mMaxTouchActive = std::max(mMaxTouchActive, mTouchActive);
}

void XRUserInterface::touchesMoved(const sg::TouchSet& touches, const sg::TouchEvent* event) {
    if (mLockBehaviorEnabled) {
        touchesEnded(touches, event);
        return;
    }
    // An empty set is a valid call: deactivateLoadingBehavior uses it to work the target out again
    // from the points already stored.
    if (!touches.empty()) storeTouches(touches);
    if (isLoadingBehaviorActive()) return;
    if (mGlobalTouchPoints.size() == 1) {
        mUpdatePosition = mGlobalTouchPoints.begin()->second;
    } else {
        updateAverages(false);
    }
}

void XRUserInterface::touchesEnded(const sg::TouchSet& touches, const sg::TouchEvent*) {
    // Under the lock all points go, whichever touches are named, which is why the lock can be
    // started with an empty set.
    if (mLockBehaviorEnabled) {
        mGlobalTouchPoints.clear();
        mTouchActive = 0;
        return;
    }
    sg::Point last;
    for (const auto& touch : touches) {
        if (!touch) continue;
        auto found = mGlobalTouchPoints.find(touch->hash());
        if (found != mGlobalTouchPoints.end()) {
            last = found->second;
            mGlobalTouchPoints.erase(found);
        } else {
            // A touch that was not stored yields the origin; with several touches in the set, the
            // last one handled decides.
            last = {};
        }
    }
    mTouchActive = static_cast<unsigned>(mGlobalTouchPoints.size());
    if (isLoadingBehaviorActive()) return;
    // With two or more fingers left, the pinch goes on against its old reference distance.
    if (mTouchActive >= 2) {
        updateAverages(false);
    } else if (mTouchActive == 1) {
        mUpdatePosition = mGlobalTouchPoints.begin()->second;
        mTouchDistScale = kRestScale;
    } else {
        // The guide keeps heading for the place where the last finger was lifted, and its spin
        // turns round with each such release.
        mUpdatePosition = last;
        mRotatePositive = !mRotatePositive;
        if (KTDebugManager::debugManager().getDebugBoolForVariableRequiresDebugOn("cheat_menu", false) &&
            mVirtualScaleX > kLoadingScale && mMaxTouchActive > 1) {
            if (auto shell = mAssetLoader.lock()) shell->getSceneInformation(Value("XRLocalizeTestLayer"));
        }
        mTouchDistScale = kRestScale;
    }
}

// Sets the guide's target to the centre of all fingers and the pinch scale from their mean
// distance to it. Fingers at x 0 and 100 give a distance of 50; if that is the reference, moving
// them to 0 and 200 gives 100 and twice kRestScale.
float XRUserInterface::updateAverages(bool start) {
    if (mGlobalTouchPoints.empty()) return 0;
    sg::Point sum;
    for (const auto& [key, p] : mGlobalTouchPoints) sum = sum + p;
    const float n = static_cast<float>(mGlobalTouchPoints.size());
    const sg::Point centre(sum.x / n, sum.y / n);
    float distance = 0;
    for (const auto& [key, p] : mGlobalTouchPoints) distance += length(p - centre);
    distance /= n;
    mUpdatePosition = centre;
    if (start) {
        mStartAvgDist = distance;
    } else if (mStartAvgDist > 0) {
        mTouchDistScale = kRestScale * distance / mStartAvgDist;
    }
    // Without a reference distance the pinch target stays where it is.
    return distance;
}

// Adds up turning rates until motionStep drains them: x and y become a sideways shift for the
// parallax, z a turn in degrees. A z rate of 1 adds 57.3 / 4.5, about 12.7 degrees. The factors
// act per report, so a changed kGyroInterval changes the strength.
void XRUserInterface::outputRotationData(double x, double y, double z) {
    mOffsetPosition.x += static_cast<float>(y * -6.0);
    mOffsetPosition.y += static_cast<float>(x * 6.0);
    mDeviceRotation += static_cast<float>(z) * kRadiansToDegrees / 4.5f;
}

// ---- behaviour states ----------------------------------------------------------------------------------

void XRUserInterface::activateBlockNavBehavior() {
    // Calls nest by count, so the bars are switched off at the first request and come back when
    // the last one is withdrawn.
    if (++mBlockNavActive == 1) {
        for (const char* name : {"top", "bottom"})
            if (auto b = bar(name)) b->setMouseChildren(false);
    }
}

void XRUserInterface::deactivateBlockNavBehavior(bool force) {
    if (mBlockNavActive == 0) return;
    // Force drops all outstanding requests at once; the guard above keeps the unsigned count from
    // wrapping below zero.
    mBlockNavActive = force ? 0 : mBlockNavActive - 1;
    if (mBlockNavActive == 0) {
        for (const char* name : {"top", "bottom"})
            if (auto b = bar(name)) b->setMouseChildren(true);
    }
}

void XRUserInterface::activateLoadingBehavior() {
    // A nested request only raises the count, so it neither restarts the wander timer nor resets
    // the scale.
    if (mLoadingActive == 0) {
        mLoadingTime = 0;
        mTouchDistScale = kLoadingScale;
    }
    ++mLoadingActive;
}

void XRUserInterface::deactivateLoadingBehavior() {
    if (mLoadingActive == 0) return;
    if (--mLoadingActive > 0) return;
    if (mTouchActive == 0) {
        mTouchDistScale = kRestScale;
        return;
    }
    // A single finger has no pinch to measure, so its scale is put back here. With more fingers
    // the call below derives the scale from their distance.
    if (mTouchActive == 1) mTouchDistScale = kRestScale;
    touchesMoved({}, nullptr);
}

void XRUserInterface::setLockBehaviorEnabled(bool on) {
    mLockBehaviorEnabled = on;
    if (on) {
        // The flag is already set at this point, so this takes the locked branch and forgets all
        // fingers.
        touchesEnded({}, nullptr);
        mTouchDistScale = kRestScale;
        mLockSwitchTime = 0;
    } else if (auto shell = mAssetLoader.lock()) {
        // The lock may have left the interface cached by lockCacheStep; after unlocking nothing
        // else here would lift that.
        shell->uncacheUI();
    }
}

void XRUserInterface::visit(const sg::CullBox* box) {
    // Undoes an earlier setVisible(false) on this node before the visit goes on.
    setVisible(true);
    KTCustomType::visit(box);
}

// ---- the frame -------------------------------------------------------------------------------------------

void XRUserInterface::updateGlobalTouches(float dt) {
    // Time is saved up and spent in pieces of kStep, so easing speed does not depend on the frame
    // rate. The remainder carries over: a frame of 2.5 steps runs two and leaves half a step for
    // the next.
    mUpdateTime += dt;
    addQueuedReticles();
    const bool loadingActive = isLoadingBehaviorActive();
    // The panels already cover the screen around the focus, so popups bring no dimming or blur
    // while both are up.
    const bool popupBlur = mPopupsActive > 0 && !(mBlockScreenTopClip && mBlockScreenBottomClip);
    const bool dimmed = loadingActive || popupBlur;
    bool changed = false;
    while (mUpdateTime > kStep) {
        // The flag gathers changes over all steps of the frame; a frame too short for a step
        // counts as unchanged in lockCacheStep.
        changed |= motionStep(loadingActive, popupBlur, dimmed);
        reticleStep(loadingActive);
        mUpdateTime -= kStep;
    }
    if (mLockBehaviorEnabled) lockCacheStep(changed);
    applyGuide();
    applyReticles();
}

// Runs one fixed step of the guide, blur and dimming. Returns whether an opacity or the blur
// changed; moving, turning or scaling the guide alone does not count.
bool XRUserInterface::motionStep(bool loadingActive, bool popupBlur, bool dimmed) {
    bool changed = false;
    // Gyroscope parallax, decaying faster while a finger is down.
    const float decay = mTouchActive ? 12.f : 500.f;
    // A step removes a twelfth of the shift with a finger down, else a five-hundredth, so a tilt
    // lingers until the screen is touched.
    mOffsetPosition = mOffsetPosition - sg::Point(mOffsetPosition.x / decay, mOffsetPosition.y / decay);
    mVirtualOffset.x += (mOffsetPosition.x - mVirtualOffset.x) / 12;
    mVirtualOffset.y += (mOffsetPosition.y - mVirtualOffset.y) / 12;

    const sg::Point d = mUpdatePosition - mVirtualPosition;
    const float dist = length(d);
    // Spin follows the distance still to go: 300 points away gives 10 degrees a step. Loading sets
    // a floor of 0.5, so the guide keeps turning after it has arrived.
    float speed = dist / 30;
    if (loadingActive) {
        speed = std::max(0.5f, speed);
        // Once per loading period (the time then stands at 10) the guide
        // wanders to the middle of the screen.
        if (mLoadingTime < 10) mLoadingTime += kStep;
        // Waits more than two seconds and until the guide is within 20 points of its target.
        // Without a menu holder the centre stays at the origin.
        if (mLoadingTime > 2 && mLoadingTime < 10 && dist < 20) {
            sg::Point centre;
            if (auto shell = mAssetLoader.lock())
                if (auto holder = shell->menuHolder()) {
                    const sg::Rect r = holder->scrollRect();
                    centre = {r.origin.x + r.size.width / 2, holder->position().y - r.size.height / 2};
                }
            mUpdatePosition = centre;
            mRotatePositive = !mRotatePositive;
            mLoadingTime = 10;
        }
    }
    if (speed > 0.0001f) mVirtualRotation += mRotatePositive ? speed : -speed;
    mVirtualPosition.x += d.x / 12;
    mVirtualPosition.y += d.y / 12;
    if (mDeviceRotation != 0) {
        // An eighth of the stored device turn moves over per step, so the whole amount reaches the
        // guide gradually and none is counted twice.
        const float t = mDeviceRotation * 0.125f;
        mDeviceRotation -= t;
        mVirtualRotation += t;
    }
    // Another clip that is using several fingers owns the pinch, so the guide's scale is drawn
    // back to rest meanwhile.
    if (!mMultiTouchBehaviorEnabled || KTMovieClipHelper::sharedHelper().hasActiveMultitouchTargets())
        mTouchDistScale = kRestScale;
    mVirtualScaleX += (mTouchDistScale - mVirtualScaleX) / 7;
    mVirtualScaleY += (mTouchDistScale - mVirtualScaleY) / 7;

    // Opacity grows with the guide's scale: 0.25 gives 25, 0.5 gives 85, and the clamp keeps it
    // from 20 to 255. The unboosted value is passed on to dimStep, so putting a finger down does
    // not by itself fade the menu.
    const float a = std::clamp(mVirtualScaleX * 240 - 35, 20.f, 255.f);
    float g = a;
    if (mLockBehaviorEnabled) {
        g = 0;
    } else if (mTouchActive) {
        g = std::min(255.f, a + 35);
    }
    if (mBelwinClip) {
        const float op = mBelwinClip->opacity();
        const float diff = g - op;
        if (std::fabs(diff) >= 1) {
            float step = diff / 7;
            // The cast to an integer would swallow a smaller step on the way up, and the opacity
            // would stop up to 7 short of its goal.
            if (std::fabs(step) < 1) step = step < 0 ? -1.f : 1.f;
            mBelwinClip->setOpacity(static_cast<uint8_t>(static_cast<int>(op + step)));
            changed = true;
        }
    }

    const float blurStep = ((popupBlur ? 6.f : 0.f) - mBlur) / 7;
    mBlur += blurStep;
    if (std::fabs(blurStep) > 0.01f) {
        // Makes sure the blur ends at exactly zero. On the way out a value of 0.11 steps by about
        // 0.016 to 0.094, which is written as zero; soon after, the steps fall below 0.01 and
        // nothing more is written.
        const sg::Point blur = mBlur < 0.1f ? sg::Point() : sg::Point(mBlur, mBlur);
        if (auto shell = mAssetLoader.lock())
            if (auto holder = shell->menuHolder()) holder->setBlur(blur);
        for (const char* name : {"top", "bottom"})
            if (auto b = bar(name)) b->setBlur(blur);
        changed = true;
    }
    dimStep(dimmed, a, changed);
    return changed;
}

// Fades the menu and bars down while loading or under a popup, else back up. The easing call
// stands on the right of |=, which does not short-circuit, so each node is eased even when changed
// is already true.
void XRUserInterface::dimStep(bool dimmed, float guideAlpha, bool& changed) {
    auto shell = mAssetLoader.lock();
    std::shared_ptr<KTMovieClip> holder = shell ? shell->menuHolder() : nullptr;
    auto top = bar("top"), bottom = bar("bottom");
    if (dimmed) {
        if (holder) changed |= easeDimmed(*holder, 25, 17);
        for (const auto& b : {top, bottom})
            if (b) changed |= easeDimmed(*b, 50, 12);
        return;
    }
    // A pinch that grows the guide fades the central screen out.
    const float holderTarget =
        mLoadingBehaviorEnabled ? std::clamp(255 * (1 + (35 - guideAlpha) / 20), 0.f, 255.f) : 255.f;
    // The menu is full up to a guide alpha of 35, half at 45 and gone as a target from 55 on. By
    // the scale rule in motionStep that is a guide scale from about 0.29 to 0.375.
    if (holder) changed |= easeQuarter(*holder, holderTarget);
    for (const auto& b : {top, bottom}) {
        if (!b) continue;
        if (isBlockNavBehaviorActive()) {
            const float op = b->opacity();
            const float step = (50 - op) / 12;
            // Blocked navigation has no final countdown by one, so a bar coming down from 255
            // rests at 61, less than 12 away from the 50 aimed at.
            if (std::fabs(step) >= 1) {
                b->setOpacity(static_cast<uint8_t>(static_cast<int>(op + step)));
                changed = true;
            }
        } else {
            changed |= easeQuarter(*b, 255);
        }
    }
}

// The counter rises only while the cache is in the wrong state for the frame. A frame of the other
// kind does not clear it, so the four frames need not follow one another directly.
void XRUserInterface::lockCacheStep(bool changed) {
    auto shell = mAssetLoader.lock();
    if (!shell) return;
    const bool cached = shell->isUICached();
    // The cache goes after four changing frames and comes back after four still ones.
    if (changed) {
        if (cached) mLockSwitchTime += 1;
        if (mLockSwitchTime > 3) {
            shell->uncacheUI();
            mLockSwitchTime = 0;
        }
    } else {
        if (!cached) mLockSwitchTime += 1;
        if (mLockSwitchTime > 3) {
            shell->cacheUI();
            mLockSwitchTime = 0;
        }
    }
}

// Writes a value to the node only if it differs noticeably, which spares needless updates of a
// guide at rest.
void XRUserInterface::applyGuide() {
    if (!mBelwinClip) return;
    if (std::fabs(mBelwinClip->rotation() - mVirtualRotation) > 0.0001f) mBelwinClip->setRotation(mVirtualRotation);
    if (std::fabs(mBelwinClip->scaleX() - mVirtualScaleX) > 0.0001f) mBelwinClip->setScaleX(mVirtualScaleX);
    if (std::fabs(mBelwinClip->scaleY() - mVirtualScaleY) > 0.0001f) mBelwinClip->setScaleY(mVirtualScaleY);
    // The parallax is added here and not stored in mVirtualPosition; otherwise the easing towards
    // the touch would pull it out again.
    const sg::Point target = mVirtualPosition + mVirtualOffset;
    const sg::Point at = mBelwinClip->position();
    if (std::fabs(at.x - target.x) > 0.01f || std::fabs(at.y - target.y) > 0.01f) mBelwinClip->setPosition(target);
}

// ---- guided flows -----------------------------------------------------------------------------------------

void XRUserInterface::applyDataForceWithParams(KTUserFlow*, bool, const Value& params) {
    auto shell = mAssetLoader.lock();
    if (!shell || !params.isDictionary()) return;
    // A dialogue takes precedence: when both keys are present, getScene is ignored.
    if (const Value dialogue = params["dialogue"]; !dialogue.isNil()) {
        shell->getSceneInformationWithParams(Value("XRDialoguePopup"), Value::dictionary({{"dialogue", dialogue}}));
    } else if (const Value scene = params["getScene"]; scene.isDictionary()) {
        shell->getSceneInformationWithParams(scene["identifier"], scene["params"]);
    }
}

void XRUserInterface::onFocusClipMcForceWithParams(KTUserFlow*, const KTMovieClipPtr& clip, bool,
                                                   const Value& params) {
    // Reports are only queued here and turned into reticles at the start of the next frame.
    if (clip) mReticlesToAdd.push_back({clip, params});
}

void XRUserInterface::onTapFocusClipMcForceWithParams(KTUserFlow*, const KTMovieClipPtr& clip, bool, const Value&) {
    // reticleStep reads both values to send the guide to the tapped reticle; focusedStep clears
    // them once a reticle has a focus to show.
    mTappedFocus = true;
    mTappedFocusClip = clip;
}

const KTMovieClipPtr& XRUserInterface::reticleContainer() {
    // Made on first use and then kept. Reticles live in this container and not in the layer, so
    // positions have to be converted through world space between the two.
    if (!mReticleContainer) {
        mReticleContainer = std::make_shared<KTMovieClip>();
        mReticleContainer->init();
        KTSceneManager::scaleScene(mReticleContainer.get());
        if (auto scene = SceneManager::getPopupContainer()) scene->addChild(mReticleContainer, kReticleContainerZ);
    }
    return mReticleContainer;
}

void XRUserInterface::addQueuedReticles() {
    // Latest report first.
    while (!mReticlesToAdd.empty()) {
        // Taken off the list before it is handled, so the list may change during the call. As a
        // clip that has a reticle is skipped, the newest of several queued reports for one clip
        // wins.
        FocusReport report = std::move(mReticlesToAdd.back());
        mReticlesToAdd.pop_back();
        addReticleToClipWithParams(report.clip, report.params);
    }
}

void XRUserInterface::addReticleToClipWithParams(const KTMovieClipPtr& clip, const Value& params) {
    if (!clip || mAssetLoader.expired()) return;
    // One reticle per clip: a second report leaves the first one's parameters as they are.
    for (const auto& r : mReticleObjects)
        if (r.focusMC == clip) return;
    auto mergeParams = [&](XRReticleRecord& r) {
        // Replaces the old parameters rather than merging them. A copy keeps later changes by the
        // sender out, and an empty dictionary stands in for anything that is not one.
        r.params = params.isDictionary() ? params.copy() : Value::dictionary();
        r.delayPositionChange = number(r.params, "delayPositionChange", kDelay);
        r.saveBoundsTime.reset();
        r.savedBounds.reset();
        if (const Value save = r.params["saveBounds"]; !save.isNil())
            r.saveBoundsTime = static_cast<float>(save.doubleValue());
    };
    for (auto& r : mReticleObjects) {
        if (r.focusMC) continue;
        // A free reticle is reused; its help bubble becomes the old one.
        const bool hadHelp = r.helpMC != nullptr;
        r.tapped = false;
        // Marking the bubble as old makes freshHelp false in reticleStep, so it fades out with its
        // old text before helpStep fills it anew. The reticle itself starts from where it is.
        r.isOldHelpMC = hadHelp;
        r.focusMC = clip;
        mergeParams(r);
        mTappedFocus = true;
        mTappedFocusClip = clip;
        return;
    }
    mTappedFocus = true;
    const auto& container = reticleContainer();
    XRReticleRecord r;
    r.mainReticle = make<XRReticle>();
    r.mainReticle->init();
    sg::Point start;
    // A new reticle appears to come out of the guide: it starts at the guide's place, transparent
    // and with no size.
    if (mBelwinClip) start = container->convertToNodeSpace(convertToWorldSpace(mBelwinClip->position()));
    r.mainReticle->setPosition(start);
    r.mainReticle->setOpacity(0);
    // Four successive numbers start at 180, 90, 0 and -90 degrees, so neighbours do not turn in
    // unison.
    r.mainReticle->setRotation(static_cast<float>(mNextReticleID % 4) * -90.f + 180.f);
    r.mainReticle->setScaleX(0);
    r.mainReticle->setScaleY(0);
    // Node values first, then initLerpValues, then targets: the clips set up in this class keep to
    // this order.
    r.mainReticle->initLerpValues();
    r.mainReticle->setTargetScale({1, 1});
    r.mainReticle->setDivisorScale(10);
    r.mainReticle->setDivisorPosition(7);
    for (unsigned i = 0; i < 4; ++i) {
        auto bracket = std::dynamic_pointer_cast<XRLerpClip>(asset("reticle_circle"));
        if (!bracket) {
            bracket = make<XRLerpClip>();
            bracket->init();
        }
        bracket->setPosition(kBracketHome[i]);
        bracket->setRotation(90.f * static_cast<float>(i));
        bracket->initLerpValues();
        char name[32];
        std::snprintf(name, sizeof name, "sub_ret_%u", i);
        r.mainReticle->addChildWithName(bracket, name);
        r.reticles[i] = bracket;
    }
    char name[32];
    std::snprintf(name, sizeof name, "ret_%u", mNextReticleID);
    container->addChildWithName(r.mainReticle, name);
    // The number serves the node name and the start angle only, so reuse after 10000 is harmless
    // to the records, which are found by clip.
    mNextReticleID = (mNextReticleID + 1) % kReticleWrap;
    r.focusMC = clip;
    mergeParams(r);
    mReticleObjects.push_back(std::move(r));
}

void XRUserInterface::removeReticleFromClip(const KTMovieClipPtr& clip) {
    // Only lets go of the clip. reticleStep then fades the reticle, and applyReticles drops the
    // record when it is invisible.
    for (auto& r : mReticleObjects)
        if (r.focusMC && r.focusMC == clip) r.focusMC.reset();
}

// The guide's own place with its parallax, not the finger's. Before a container exists the point
// stays in world space.
sg::Point XRUserInterface::touchPointInContainer() {
    const sg::Point world = convertToWorldSpace(mVirtualPosition + mVirtualOffset);
    return mReticleContainer ? mReticleContainer->convertToNodeSpace(world) : world;
}

void XRUserInterface::reticleStep(bool loadingActive) {
    // The panels keep this going after the last record has left, since they still have to fade out
    // in panelStep.
    if (mReticleObjects.empty() && !mBlockScreenTopClip && !mBlockScreenBottomClip) return;
    const sg::Point touchPoint = touchPointInContainer();
    bool anyFocused = false, anyHidden = false;
    std::optional<std::pair<float, float>> band;  // height, centre y
    for (auto& r : mReticleObjects) {
        bool waiting = false, justReleased = false;
        if (r.delayPositionChange) {
            *r.delayPositionChange -= kStep;
            if (*r.delayPositionChange > 0) {
                waiting = true;
            } else {
                r.delayPositionChange.reset();
                justReleased = true;
            }
        }
        // False while a reused reticle still carries the previous bubble, which is what makes that
        // bubble fade first.
        const bool freshHelp = !r.params["help_dialogue"].isNil() && r.focusMC && !r.isOldHelpMC;
        const auto count = static_cast<unsigned>(std::max<int64_t>(0, r.params["popup_count"].longValue()));
        // The reticle belongs to one popup depth: with popup_count 1 it shows while exactly one
        // popup is open and nothing is loading.
        const bool focused = r.focusMC && !loadingActive && mPopupsActive == count;
        bool rotating = false, helpCreated = false;
        auto& main = *r.mainReticle;
        if (focused) {
            anyFocused = true;
            focusedStep(r, waiting, justReleased, freshHelp, rotating, helpCreated);
        } else {
            main.setDivisorOpacity(5);
            if (r.focusMC && mPopupsActive != count) {
                // The focus is kept here, so the reticle returns by itself when the number of
                // popups matches again.
                anyHidden = true;
                main.setTargetOpacity(0);
                main.setTargetPosition(touchPoint);
            } else if (mTappedFocusClip && (r.tapped || r.focusMC == mTappedFocusClip)) {
                // The guide flies to the tapped reticle.
                main.setTargetOpacity(155);
                // The reticle lives in the container and the guide in this layer, so the guide's
                // target goes through world space.
                mUpdatePosition = convertToNodeSpace(mReticleContainer->convertToWorldSpace(main.mVirtualPosition));
                r.tapped = true;
            } else if (mTappedFocusClip) {
                main.setTargetOpacity(0);
                // An untapped reticle fades in place and is moved to the guide only once
                // invisible, ready to come out of it again.
                if (std::lround(main.mVirtualOpacity) <= 0) main.setTargetPosition(touchPoint);
            } else {
                // No tapped clip is set here, so a focus can still be held only because loading is
                // active. Without a pending tap it is given up below and the reticle fades for
                // good.
                if (mTappedFocus) main.setTargetPosition(touchPoint);
                if (loadingActive && mTappedFocus) {
                    main.setTargetOpacity(155);
                } else {
                    main.setTargetOpacity(0);
                    r.focusMC.reset();
                }
            }
            collapseStep(r, waiting);
        }
        // Comes after the branches above, so the step already uses this step's targets.
        main.lerpTowardsTargets();
        if (!band) {
            const bool panelsUp = mBlockScreenTopClip && mBlockScreenBottomClip;
            const bool qualifies = !r.params["block_screen"].isNil() && focused && freshHelp && !helpCreated && !rotating;
            // A new band needs a settled reticle whose bubble already exists. Once both panels are
            // up, the first record supplies the band whatever its state, so the panels stay until
            // no record is left.
            if (qualifies || panelsUp) {
                const float b = static_cast<float>(r.params["block_screen"].doubleValue());
                // The offset is measured down from the top: offset 100 with height 60 gives a
                // centre of -130, so the band runs from -100 to -160. Without it the band is
                // centred on the reticle, brought into this layer's coordinates.
                const Value offsetTop = r.params["block_screen_offset_top"];
                const float c = offsetTop.isNil() ? main.getTargetPosition().y - position().y
                                                  : -(static_cast<float>(offsetTop.doubleValue()) + b / 2);
                band = std::make_pair(b, c);
            }
        }
        if (r.helpMC) helpStep(r, freshHelp, helpCreated);
    }
    // Touches are forced through when no reticle is focused and at least one is held back by the
    // number of open popups.
    KTUserFlow::userFlow()->setForceAllowTouch(!anyFocused && anyHidden);
    panelStep(band);
}

// Brings the brackets back home and hides the bubble. During the delay their targets stay as they
// were, but they keep easing.
void XRUserInterface::collapseStep(XRReticleRecord& r, bool waiting) {
    bool far = false;
    for (unsigned i = 0; i < 4; ++i) {
        auto& bracket = *r.reticles[i];
        if (!waiting) {
            bracket.setTargetPosition(kBracketHome[i]);
            bracket.setDivisorPosition(8);
            bracket.setTargetOpacity(255);
            const sg::Point gap = bracket.getTargetPosition() - bracket.mVirtualPosition;
            if (std::fabs(gap.x) > kBracketRest || std::fabs(gap.y) > kBracketRest) far = true;
        }
        bracket.lerpTowardsTargets();
    }
    // The slow spin starts once no bracket is more than 25 off its home, so an open frame closes
    // before it turns.
    if (!far) r.mainReticle->setTargetRotation(r.mainReticle->getTargetRotation() + 2);
    if (r.helpMC) r.helpMC->setTargetOpacity(0);
}

// Aims the reticle at its clip: it measures the clip, turns the reticle to an upright angle and
// then opens the brackets to the clip's sides. The two flags passed by reference tell reticleStep
// whether it still turns and whether a bubble was just made.
void XRUserInterface::focusedStep(XRReticleRecord& r, bool waiting, bool justReleased, bool freshHelp,
                                  bool& rotating, bool& helpCreated) {
    mTappedFocus = false;
    mTappedFocusClip.reset();
    auto& clip = *r.focusMC;
    const Value& p = r.params;
    const float phoneX = number(p, "adjustPointX", 0), phoneY = number(p, "adjustPointY", 0);
    // Tablet values fall back to the phone's, so parameters need them only where the two differ.
    const float ax = isTablet() ? number(p, "adjustTabletPointX", phoneX) : phoneX;
    const float ay = isTablet() ? number(p, "adjustTabletPointY", phoneY) : phoneY;
    // Half goes to each side, so adjustWidth 20 widens the frame by 20 in total.
    const float ew = number(p, "adjustWidth", 0) / 2, eh = number(p, "adjustHeight", 0) / 2;

    sg::Rect rect;
    if (r.savedBounds) {
        rect = *r.savedBounds;
    } else {
        // The bounds are in the clip's own space. An empty box leaves the rectangle at zero, and
        // the frame then closes to its smallest size around the adjusted point.
        const CGBBox box = kt::getBounds(&clip);
        if (box.max.x > box.min.x && box.max.y >= box.min.y)
            rect = sg::Rect(box.min.x, box.min.y, box.max.x - box.min.x, box.max.y - box.min.y);
        if (r.saveBoundsTime) {
            // Measured for that long, then kept.
            *r.saveBoundsTime -= kStep;
            if (*r.saveBoundsTime <= 0) {
                r.saveBoundsTime.reset();
                // Only the local rectangle is frozen. Its points are still converted through the
                // clip below, so the reticle follows a clip that moves as a whole.
                r.savedBounds = rect;
            }
        }
    }
    const float x = rect.origin.x, y = rect.origin.y, w = rect.size.width, h = rect.size.height;
    float cx, cy, topY, bottomY, rightX, leftX;
    if (p["useOrigin"].boolValue()) {
        // The adjusted point itself is the centre; of the bounds only the size is used, not their
        // position.
        cx = ax;
        cy = ay;
        topY = ay + h / 2 + eh;
        bottomY = ay - h / 2 - eh;
        rightX = ax + w / 2 + ew;
        leftX = ax - w / 2 - ew;
    } else {
        // With x 10, width 100, adjustPointX 5 and adjustWidth 20 the centre is 65, the right side
        // 125 and the left side 5.
        cx = ax + x + w / 2;
        cy = ay + y + h / 2;
        topY = ay + y + h + eh;
        bottomY = ay + y - eh;
        rightX = ax + x + w + ew;
        leftX = ax + x - ew;
    }
    // right, bottom, left, top
    const sg::Point local[4] = {{rightX, cy}, {cx, bottomY}, {leftX, cy}, {cx, topY}};
    sg::Point anchor[4];
    bool visible[4];
    for (int i = 0; i < 4; ++i) {
        const sg::Point world = clip.convertToWorldSpace(local[i]);
        // Asked for each side on its own, so a clip partly scrolled out of its pane loses just the
        // brackets at its hidden sides.
        visible[i] = KTScrollPane::isPointVisible(clip, world, true);
        anchor[i] = mReticleContainer->convertToNodeSpace(world);
    }
    float hw = (anchor[0].x - anchor[2].x) / 2, hh = (anchor[3].y - anchor[1].y) / 2;
    const sg::Point centre(anchor[2].x + hw, anchor[1].y + hh);

    auto& main = *r.mainReticle;
    if (waiting) {
        main.setTargetRotation(main.getTargetRotation() + 2);
        rotating = true;
    } else {
        main.setTargetPosition(centre);
        const float tr = main.getTargetRotation();
        // The waiting spin can happen to stop at exactly 0 or 180, so the release forces a new
        // choice of angle even then.
        if (!justReleased && (tr == 0 || tr == 180)) {
            rotating = std::fabs(tr - main.mVirtualRotation) >= 0.25f;
        } else {
            float now = std::fmod(main.mVirtualRotation, 360.f);
            if (now > 180) now -= 360;
            if (now <= -180) now += 360;
            // Picks the upright angle farther from the present one, so the reticle makes a visible
            // turn: 30 leads to 180, while 200 becomes -160 and leads to 0.
            main.setTargetRotation(now > -90 && now < 90 ? 180.f : 0.f);
            rotating = true;
        }
    }
    main.setDivisorOpacity(5);
    main.setTargetOpacity(waiting ? 155 : 255);

    // The brackets stay closed and the bubble hidden until the turn is within a quarter of a
    // degree of its end.
    if (rotating) {
        hw = hh = kBracketRest;
        if (r.helpMC) r.helpMC->setTargetOpacity(0);
    } else {
        hw = std::max(kBracketRest, hw);
        hh = std::max(kBracketRest, hh);
        if (freshHelp) {
            // The bubble is made transparent in this step and placed by helpStep; a later step
            // finds it here and fades it in. Without the library symbol the reticle works without
            // a bubble and asks again next step.
            if (!r.helpMC) {
                r.helpMC = std::dynamic_pointer_cast<XRVariableHeightText>(asset("tutorial_help_dialogue"));
                if (r.helpMC) {
                    r.helpMC->setOpacity(0);
                    r.helpMC->initLerpValues();
                    mReticleContainer->addChildWithName(r.helpMC, main.getName() + "_help");
                    helpCreated = true;
                }
            } else {
                r.helpMC->setTargetOpacity(255);
            }
        } else if (r.helpMC) {
            r.helpMC->setTargetOpacity(0);
        }
    }

    // Turned round, the brackets frame the other sides.
    const bool swapped = std::fabs(main.getTargetRotation()) > 1;
    const sg::Point targets[4] = {{hw, 0}, {0, -hh}, {-hw, 0}, {0, hh}};
    for (int i = 0; i < 4; ++i) {
        auto& bracket = *r.reticles[i];
        // At 180 degrees the bracket at index 0 is on the left of the screen, so it has to follow
        // the visibility of side 2. The distances need no swap, as they are the same on opposite
        // sides.
        const int side = swapped ? (i + 2) % 4 : i;
        const bool hidden = (i % 2 == 0) ? p["hideHorizontal"].boolValue() : p["hideVertical"].boolValue();
        bracket.setTargetPosition(targets[i]);
        bracket.setDivisorPosition(5);
        bracket.setTargetOpacity(!rotating && (!visible[side] || hidden) ? 0 : 255);
        bracket.lerpTowardsTargets();
    }
}

// Top edge of the bubble in the container. A negative offset hangs it below the reticle's centre;
// a positive one is the gap beneath its lower edge, so the label's height is added.
float XRUserInterface::helpY(const XRReticleRecord& r, bool placing) const {
    const Value help = r.params["help_dialogue"];
    const float phone = number(help, "offsetY", -55);
    const float o = isTablet() ? number(help, "tabletOffsetY", phone) : phone;
    const float h = r.helpMC ? r.helpMC->getLabelHeight() : 0;
    const float b = o > 0 ? o + h : o;
    if (help["offsetFromBottom"].boolValue() && placing) return b + (isTablet() ? 546.f : 0.f);
    const float base = r.mainReticle->getTargetPosition().y;
    float y = base + b;
    // A bubble that would reach too low flips above. On a phone with offset -55 and height 80, a
    // centre at 100 gives 45 and a lower edge at -35; the flip gives 235, so the lower edge is 55
    // above the centre.
    if (y - h < (isTablet() ? 546.f : 5.f)) y = base - o + h;
    return y;
}

void XRUserInterface::placeHelp(XRReticleRecord& r) {
    auto& help = *r.helpMC;
    const Value text = r.params["help_dialogue"]["text"];
    // The text has to be set before helpY is asked, which reads the label's height.
    help.setLabelText(text.isNil() ? std::string() : XRLocalizeDataFactory::sharedLocalizeDataFactory()->getLocalizedStringForKey(text.stringValue()));
    const float y = helpY(r, true);
    help.setOpacity(0);
    // Starts 85 lower than its target and slides up while it fades in.
    help.setPosition({23, y - 85});
    help.initLerpValues();
    help.setTargetPosition({23, y});
}

void XRUserInterface::helpStep(XRReticleRecord& r, bool freshHelp, bool helpCreated) {
    auto& help = *r.helpMC;
    help.lerpTowardsTargets();
    const Value dialogue = r.params["help_dialogue"];
    if (helpCreated) {
        // Placed after the easing above, so the first movement comes with the next step.
        placeHelp(r);
    } else if (!freshHelp && std::lround(help.mVirtualOpacity) <= 0) {
        if (r.isOldHelpMC && !dialogue.isNil()) {
            // The bubble of the previous focus, re-texted for this one.
            r.isOldHelpMC = false;
            placeHelp(r);
        } else {
            // Faded out with no dialogue to take over; applyReticles keeps the record until this
            // reference is gone.
            help.removeFromParentAndCleanup(true);
            r.helpMC.reset();
            r.isOldHelpMC = false;
        }
    } else if (!dialogue.isNil() && !dialogue["offsetFromBottom"].boolValue()) {
        // Follows the reticle's target as the clip moves; a bubble measured from the bottom keeps
        // the place it was given.
        help.setTargetPosition({23, helpY(r, false)});
    }
}

std::shared_ptr<XRLerpClip> XRUserInterface::makePanel(const char* symbol, sg::Point at) {
    auto panel = std::dynamic_pointer_cast<XRLerpClip>(asset(symbol));
    if (!panel) {
        panel = make<XRLerpClip>();
        panel->init();
    }
    panel->setPosition(at);
    panel->setOpacity(0);
    panel->initLerpValues();
    addChildWithNameZ(panel, symbol, kBlockScreenZ);
    return panel;
}

void XRUserInterface::panelStep(const std::optional<std::pair<float, float>>& band) {
    // The y position of the layer is taken off so that the lower panel's rest point follows the
    // layer's height above its parent's origin.
    const sg::Point topRest(0, 2), bottomRest(0, -2 - position().y);
    if (band) {
        const auto [b, c] = *band;
        if (!mBlockScreenTopClip) mBlockScreenTopClip = makePanel("tutorial_focus_clip_top", topRest);
        if (!mBlockScreenBottomClip) mBlockScreenBottomClip = makePanel("tutorial_focus_clip_bottom", bottomRest);
        // The panels meet the band at its upper and lower edge: centre -130 and height 60 put them
        // at -100 and -160.
        mBlockScreenTopClip->setTargetPosition({0, c + b / 2});
        mBlockScreenBottomClip->setTargetPosition({0, c - b / 2});
        for (const auto& panel : {mBlockScreenTopClip, mBlockScreenBottomClip}) {
            panel->setTargetOpacity(255);
            panel->lerpTowardsTargets();
        }
        return;
    }
    // Pointers to the members, so that the reset below empties the field itself and the next band
    // makes a new panel.
    for (auto* field : {&mBlockScreenTopClip, &mBlockScreenBottomClip}) {
        auto& panel = *field;
        if (!panel) continue;
        panel->setTargetPosition(field == &mBlockScreenTopClip ? topRest : bottomRest);
        panel->setTargetOpacity(0);
        panel->lerpTowardsTargets();
        // This reads the node's opacity, which applyReticles writes after the steps, so a panel
        // leaves in a later frame than the one that first shows it at zero.
        if (panel->opacity() == 0) {
            panel->removeFromParentAndCleanup(true);
            panel.reset();
        }
    }
}

// Writes the eased values of panels, reticles, bubbles and brackets to their nodes once per frame,
// then clears up.
void XRUserInterface::applyReticles() {
    for (const auto& panel : {mBlockScreenTopClip, mBlockScreenBottomClip})
        if (panel) panel->applyVirtualUpdates();
    for (auto& r : mReticleObjects) {
        r.mainReticle->applyVirtualUpdates();
        if (r.helpMC) r.helpMC->applyVirtualUpdates();
        for (auto& bracket : r.reticles) bracket->applyVirtualUpdates();
    }
    // One faded, free reticle leaves per frame.
    for (auto it = mReticleObjects.rbegin(); it != mReticleObjects.rend(); ++it) {
        // A record stays while it is visible, has a bubble or holds a clip. A new one is still
        // transparent, but its clip protects it.
        if (it->mainReticle->opacity() != 0 || it->helpMC || it->focusMC) continue;
        it->mainReticle->removeAllChildrenWithCleanup(true);
        it->mainReticle->removeFromParentAndCleanup(true);
        // The base of a reverse iterator points one element further on, so the next one's base is
        // the element itself. Erasing invalidates the iterators, so the loop has to end here.
        mReticleObjects.erase(std::next(it).base());
        break;
    }
}
