/*
 * Moves a clip smoothly by closing a fraction of the gap to its targets at each step, then copying
 * the result to the node. Targets and virtual values both start out as the node's own state, so a
 * fresh clip stays put until a target changes.
 */
#include "game/shell/XRLerpClip.h"

#include <algorithm>
#include <cmath>


bool XRLerpClip::init() {
    if (!KTMovieClip::init()) return false;
    initLerpValues();
    return true;
}

void XRLerpClip::initLerpValues() {
    mDivisorPosition = mDivisorScale = mDivisorRotation = mDivisorOpacity = 5;
    mTargetPosition = mVirtualPosition = position();
    mTargetScale = mVirtualScale = sg::Point(scaleX(), scaleY());
    mTargetRotation = mVirtualRotation = rotation();
    mTargetOpacity = opacity();
    mVirtualOpacity = static_cast<float>(opacity());
}

void XRLerpClip::setTargetRotation(float degrees) {
    while (degrees > 180) degrees -= 360;
    while (degrees < -180) degrees += 360;
    mTargetRotation = degrees;
}

void XRLerpClip::lerpTowardsTargets() {
    // With divisor 5, going from 0 to 100 gives 20, then 36: quick at first, slower near the
    // target.
    mVirtualPosition.x += (mTargetPosition.x - mVirtualPosition.x) / mDivisorPosition;
    mVirtualPosition.y += (mTargetPosition.y - mVirtualPosition.y) / mDivisorPosition;
    mVirtualScale.x += (mTargetScale.x - mVirtualScale.x) / mDivisorScale;
    mVirtualScale.y += (mTargetScale.y - mVirtualScale.y) / mDivisorScale;
    // The short way round.
    while (mVirtualRotation > mTargetRotation + 180) mVirtualRotation -= 360;
    while (mVirtualRotation < mTargetRotation - 180) mVirtualRotation += 360;
    // Virtual 170 with target -170 has become -190 by now, so this step adds 4 instead of turning
    // back 340 degrees.
    mVirtualRotation += (mTargetRotation - mVirtualRotation) / mDivisorRotation;
    // Fades in by at most 15 a step and out by at most 50.
    const float step = (static_cast<float>(mTargetOpacity) - mVirtualOpacity) / mDivisorOpacity;
    mVirtualOpacity += std::clamp(step, -50.f, 15.f);
}

void XRLerpClip::applyVirtualUpdates() {
    // Compared with the node itself, so small steps add up until they pass the threshold.
    const sg::Point at = position();
    if (std::fabs(mVirtualPosition.x - at.x) > 0.01f || std::fabs(mVirtualPosition.y - at.y) > 0.01f)
        setPosition(mVirtualPosition);
    if (std::fabs(mVirtualScale.x - scaleX()) > 0.01f) setScaleX(mVirtualScale.x);
    if (std::fabs(mVirtualScale.y - scaleY()) > 0.01f) setScaleY(mVirtualScale.y);
    if (std::fabs(mVirtualRotation - rotation()) > 0.0001f) setRotation(mVirtualRotation);
    const auto rounded = static_cast<uint8_t>(static_cast<long>(std::lround(mVirtualOpacity)) & 0xff);
    if (rounded != opacity()) setOpacity(rounded);
}
