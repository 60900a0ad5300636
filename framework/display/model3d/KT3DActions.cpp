/*
 * Drives the scale and rotation of a KT3DModel over time as interval actions. Starting an action
 * captures the model's current values on each axis, and update then sets start plus t times the
 * change, so startWithTarget must run before update. On a node that is not a KT3DModel, both leave
 * the node untouched.
 */
#include "framework/display/model3d/KT3DActions.h"

#include <cmath>

#include "framework/display/model3d/KT3DModel.h"

namespace {
KT3DModel* modelOf(sg::Node* node) { return dynamic_cast<KT3DModel*>(node); }
}  // namespace

KTScale3DTo::KTScale3DTo(float duration, float sx, float sy, float sz)
    : sg::ActionInterval(duration), endX_(sx), endY_(sy), endZ_(sz) {}

void KTScale3DTo::startWithTarget(sg::Node* target) {
    sg::ActionInterval::startWithTarget(target);
    auto* m = modelOf(target);
    if (!m) return;
    startX_ = m->scaleX();
    startY_ = m->scaleY();
    startZ_ = m->scaleZ();
    deltaX_ = endX_ - startX_;
    deltaY_ = endY_ - startY_;
    deltaZ_ = endZ_ - startZ_;
}

void KTScale3DTo::update(float t) {
    auto* m = modelOf(target_);
    if (!m) return;
    m->setScaleX(startX_ + t * deltaX_);
    m->setScaleY(startY_ + t * deltaY_);
    m->setScaleZ(startZ_ + t * deltaZ_);
}

// The end values act as factors here: a start of 2 and a factor of 3 give a delta of 4, ending at
// 6. The base call must come first, because it captures the start values and sets deltas that are
// replaced here.
void KTScale3DBy::startWithTarget(sg::Node* target) {
    KTScale3DTo::startWithTarget(target);
    deltaX_ = startX_ * endX_ - startX_;
    deltaY_ = startY_ * endY_ - startY_;
    deltaZ_ = startZ_ * endZ_ - startZ_;
}

KTRotate3DTo::KTRotate3DTo(float duration, float x, float y, float z)
    : sg::ActionInterval(duration), endX_(x), endY_(y), endZ_(z) {}

// Keeps the sign of the angle: 370 gives 10, -370 gives -10.
float KTRotate3DTo::angleMod(float angle) { return std::fmod(angle, 360.f); }

// Picks the shorter way round: from 350 to 10 the difference -340 becomes 20. At most one turn is
// corrected.
float KTRotate3DTo::clampDiff(float diff) {
    if (diff > 180) diff -= 360;
    if (diff < -180) diff += 360;
    return diff;
}

void KTRotate3DTo::startWithTarget(sg::Node* target) {
    sg::ActionInterval::startWithTarget(target);
    auto* m = modelOf(target);
    if (!m) return;
    startX_ = angleMod(m->rotationX());
    startY_ = angleMod(m->rotationY());
    startZ_ = angleMod(m->rotationZ());
    deltaX_ = clampDiff(endX_ - startX_);
    deltaY_ = clampDiff(endY_ - startY_);
    deltaZ_ = clampDiff(endZ_ - startZ_);
}

void KTRotate3DTo::update(float t) {
    auto* m = modelOf(target_);
    if (!m) return;
    m->setRotationX(startX_ + t * deltaX_);
    m->setRotationY(startY_ + t * deltaY_);
    m->setRotationZ(startZ_ + t * deltaZ_);
}

KTRotate3DBy::KTRotate3DBy(float duration, float x, float y, float z)
    : sg::ActionInterval(duration), angleX_(x), angleY_(y), angleZ_(z) {}

// The start is not reduced and the angle not clamped, so 720 turns the model twice.
void KTRotate3DBy::startWithTarget(sg::Node* target) {
    sg::ActionInterval::startWithTarget(target);
    auto* m = modelOf(target);
    if (!m) return;
    startX_ = m->rotationX();
    startY_ = m->rotationY();
    startZ_ = m->rotationZ();
}

void KTRotate3DBy::update(float t) {
    auto* m = modelOf(target_);
    if (!m) return;
    m->setRotationX(startX_ + t * angleX_);
    m->setRotationY(startY_ + t * angleY_);
    m->setRotationZ(startZ_ + t * angleZ_);
}
