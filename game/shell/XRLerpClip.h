#pragma once
// A clip that eases its position, scale, rotation and opacity towards
// targets. The owner drives it: one lerpTowardsTargets() per fixed step of
// its own clock, one applyVirtualUpdates() per frame. Eased values live in
// "virtual" fields and reach the node only past small thresholds, so a clip
// at rest writes nothing.

#include "framework/display/clip/KTCustomType.h"

class XRLerpClip : public KTCustomType {
    XR_OBJECT(XRLerpClip, KTCustomType)
public:
    // An empty clip with its values taken from the node.
    bool init();
    // Divisors 5; targets and virtual values from the node as it stands.
    void initLerpValues();
    // One easing step.
    void lerpTowardsTargets();
    // The virtual values onto the node, where they differ noticeably.
    void applyVirtualUpdates();

    void setDivisorPosition(float d) { mDivisorPosition = d; }
    void setDivisorScale(float d) { mDivisorScale = d; }
    void setDivisorRotation(float d) { mDivisorRotation = d; }
    void setDivisorOpacity(float d) { mDivisorOpacity = d; }
    void setTargetPosition(sg::Point p) { mTargetPosition = p; }
    void setTargetScale(sg::Point s) { mTargetScale = s; }
    // Kept within -180 to 180.
    void setTargetRotation(float degrees);
    void setTargetOpacity(uint8_t o) { mTargetOpacity = o; }
    sg::Point getTargetPosition() const { return mTargetPosition; }
    sg::Point getTargetScale() const { return mTargetScale; }
    float getTargetRotation() const { return mTargetRotation; }
    uint8_t getTargetOpacity() const { return mTargetOpacity; }

    float mDivisorPosition = 5, mDivisorScale = 5, mDivisorRotation = 5, mDivisorOpacity = 5;
    sg::Point mTargetPosition, mTargetScale{1, 1};
    float mTargetRotation = 0;
    uint8_t mTargetOpacity = 255;
    sg::Point mVirtualPosition, mVirtualScale{1, 1};
    float mVirtualRotation = 0;
    float mVirtualOpacity = 255;
};

// A tutorial reticle: an empty eased clip whose four children are its brackets.
class XRReticle : public XRLerpClip {
    XR_OBJECT(XRReticle, XRLerpClip)
};
