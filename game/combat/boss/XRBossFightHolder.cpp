/*
 * Feeds a boss clip's listeners with device roll and scroll changes. The sensor callback only
 * stores the newest sample in latest_; the scheduled updateMotion converts it and notifies the
 * motion delegate. activateListeners must come first, since starting does nothing without a
 * manager.
 */
#include "game/combat/boss/XRBossFightHolder.h"

namespace {
constexpr const char* kMotionKey = "updateMotion:";
}

void XRBossFightHolder::activateListeners() {
    // Must run before the manager is replaced: it asks the current one whether it is active, and
    // only then drops the frame schedule.
    stopMotionUpdates();
    motionManager_ = std::make_unique<svc::Motion>();
    motionManager_->setDeviceMotionUpdateInterval(kMotionInterval);
    latest_.reset();
}

void XRBossFightHolder::startMotionUpdates() {
    if (!motionManager_ || !motionManager_->deviceMotionAvailable() || motionManager_->isDeviceMotionActive()) return;
    refAttitude_ = latest_;
    // The sensor callback holds a weak pointer, so it neither keeps the clip alive nor touches a
    // destroyed one.
    auto weak = std::weak_ptr<Object>(shared_from_this());
    motionManager_->startDeviceMotionUpdates([weak](const svc::Attitude& attitude) {
        if (auto self = std::static_pointer_cast<XRBossFightHolder>(weak.lock())) self->latest_ = attitude;
    });
    schedule(kMotionKey, [this](float dt) { updateMotion(dt); });
}

void XRBossFightHolder::stopMotionUpdates() {
    if (!motionManager_ || !motionManager_->deviceMotionAvailable() || !motionManager_->isDeviceMotionActive()) return;
    refAttitude_.reset();
    motionManager_->stopDeviceMotionUpdates();
    unschedule(kMotionKey);
}

void XRBossFightHolder::updateMotion(float) {
    // Before the sensor's first sample the device's present reading stands in.
    const svc::Attitude attitude = latest_ ? *latest_ : svc::MotionDevice::current()->attitude();
    mDeviceRoll = static_cast<float>(attitude.roll * kDegreesPerRadian);
    if (auto d = motionDelegate()) d->updateDeviceMotion(this);
}

void XRBossFightHolder::setScrollPosition(sg::Point point) {
    const sg::Point current = scrollPosition();
    if (point.x == current.x && point.y == current.y) return;
    XRDelegatedClip::setScrollPosition(point);
    auto hold = bossFightHolderDelegate();
    if (auto d = dynamic_cast<XRBossFightHolderDelegate*>(hold.get())) d->bossFightDidScroll(this);
}

