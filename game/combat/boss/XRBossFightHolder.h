#pragma once
// The scrolling clip that carries a boss fight's targets. It reports every
// real change of its scroll position to its scroll delegate and, while
// sampling, the device's roll in degrees to its motion delegate once per
// frame (the sensor is polled in the frame update).

#include <memory>
#include <optional>

#include "game/shell/XRBases.h"
#include "platform/services/Motion.h"

class XRBossFightHolder;

class XRBossMotionDelegate {
public:
    virtual ~XRBossMotionDelegate() = default;
    virtual void updateDeviceMotion(XRBossFightHolder* holder) = 0;
};

class XRBossFightHolderDelegate {
public:
    virtual ~XRBossFightHolderDelegate() = default;
    virtual void bossFightDidScroll(XRBossFightHolder* holder) = 0;
};

class XRBossFightHolder : public XRDelegatedClip {
    XR_OBJECT(XRBossFightHolder, XRDelegatedClip)
public:
    static constexpr double kMotionInterval = 1.0 / 60.0;
    static constexpr double kDegreesPerRadian = 57.29577951308232;

    // A new motion manager at 1/60 s; start and stop need one.
    void activateListeners();
    void startMotionUpdates();
    void stopMotionUpdates();
    void updateMotion(float delta);
    void setScrollPosition(sg::Point point) override;

    ObjectPtr bossFightHolderDelegate() const { return movieClipDelegate(); }
    // Not owned.
    void setMotionDelegate(const std::shared_ptr<XRBossMotionDelegate>& d) { motionDelegate_ = d; }
    std::shared_ptr<XRBossMotionDelegate> motionDelegate() const { return motionDelegate_.lock(); }
    float mDeviceRoll = 0;
    const svc::Motion* motionManager() const { return motionManager_.get(); }
    const std::optional<svc::Attitude>& refAttitude() const { return refAttitude_; }
    bool sampling() const { return motionManager_ && motionManager_->isDeviceMotionActive(); }


private:
    std::unique_ptr<svc::Motion> motionManager_;
    std::optional<svc::Attitude> refAttitude_, latest_;
    std::weak_ptr<XRBossMotionDelegate> motionDelegate_;
};
