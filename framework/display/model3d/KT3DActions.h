/*
 * Carries duration-based changes of a model's three scales or three rotation angles. An action is
 * built with its duration and its end values, factors or offsets; the start members keep their
 * defaults until startWithTarget runs, which has to come before update. Because copy() passes on
 * just the constructor values, a copy can be started on another target without inheriting
 * progress. The two By classes can also build their own reverse, since undoing a factor or an
 * offset needs no knowledge of the start.
 */
#pragma once
// Interval actions on a model's 3D scale and rotation (KT3DModel targets;
// any other target is left alone).

#include <memory>

#include "platform/scenegraph/Actions.h"

class KTScale3DTo : public sg::ActionInterval {
public:
    KTScale3DTo(float duration, float sx, float sy, float sz);
    static std::shared_ptr<KTScale3DTo> actionWithDurationScale(float d, float s) {
        return std::make_shared<KTScale3DTo>(d, s, s, s);
    }
    static std::shared_ptr<KTScale3DTo> actionWithDurationScaleXScaleYScaleZ(float d, float sx, float sy, float sz) {
        return std::make_shared<KTScale3DTo>(d, sx, sy, sz);
    }
    sg::ActionPtr copy() const override { return std::make_shared<KTScale3DTo>(duration_, endX_, endY_, endZ_); }
    void startWithTarget(sg::Node* target) override;
    void update(float t) override;

protected:
    float startX_ = 1, startY_ = 1, startZ_ = 1;
    // No defaults here: the constructor has to set them, and copy() reads them back as its
    // arguments.
    float endX_, endY_, endZ_;
    float deltaX_ = 0, deltaY_ = 0, deltaZ_ = 0;
};

// The end values are factors of the start scales.
class KTScale3DBy : public KTScale3DTo {
public:
    using KTScale3DTo::KTScale3DTo;
    // Hides the base factory of the same name, which would build a KTScale3DTo and treat s as an
    // end scale instead of a factor.
    static std::shared_ptr<KTScale3DBy> actionWithDurationScale(float d, float s) {
        return std::make_shared<KTScale3DBy>(d, s, s, s);
    }
    static std::shared_ptr<KTScale3DBy> actionWithDurationScaleXScaleYScaleZ(float d, float sx, float sy, float sz) {
        return std::make_shared<KTScale3DBy>(d, sx, sy, sz);
    }
    // Overridden again although the arguments match the base version: the inherited copy would
    // turn the factors into end scales.
    sg::ActionPtr copy() const override { return std::make_shared<KTScale3DBy>(duration_, endX_, endY_, endZ_); }
    std::shared_ptr<sg::FiniteTimeAction> reverse() const override {
        // Factors are undone by their reciprocals: a growth by 2 is reversed by 0.5, and 0.25 by
        // 4.
        return std::make_shared<KTScale3DBy>(duration_, 1 / endX_, 1 / endY_, 1 / endZ_);
    }
    void startWithTarget(sg::Node* target) override;
    float factorX() const { return endX_; }
    float factorY() const { return endY_; }
    float factorZ() const { return endZ_; }
};

// Turns each axis the shorter way to its end angle.
class KTRotate3DTo : public sg::ActionInterval {
public:
    KTRotate3DTo(float duration, float x, float y, float z);
    static std::shared_ptr<KTRotate3DTo> actionWithDurationRotationXRotationYRotationZ(float d, float x, float y,
                                                                                      float z) {
        return std::make_shared<KTRotate3DTo>(d, x, y, z);
    }
    sg::ActionPtr copy() const override { return std::make_shared<KTRotate3DTo>(duration_, endX_, endY_, endZ_); }
    void startWithTarget(sg::Node* target) override;
    void update(float t) override;
    // The remainder of an angle by 360, keeping its sign.
    static float angleMod(float angle);
    // A difference brought into [-180, 180].
    static float clampDiff(float diff);
    float deltaX() const { return deltaX_; }
    float deltaY() const { return deltaY_; }
    float deltaZ() const { return deltaZ_; }

private:
    float startX_ = 0, startY_ = 0, startZ_ = 0;
    float endX_, endY_, endZ_;
    // Signed turn per axis. From 350 to 10 the plain difference is -340, which clampDiff's range
    // turns into +20.
    float deltaX_ = 0, deltaY_ = 0, deltaZ_ = 0;
};

class KTRotate3DBy : public sg::ActionInterval {
public:
    KTRotate3DBy(float duration, float x, float y, float z);
    static std::shared_ptr<KTRotate3DBy> actionWithDurationRotationXRotationYRotationZ(float d, float x, float y,
                                                                                      float z) {
        return std::make_shared<KTRotate3DBy>(d, x, y, z);
    }
    sg::ActionPtr copy() const override { return std::make_shared<KTRotate3DBy>(duration_, angleX_, angleY_, angleZ_); }
    std::shared_ptr<sg::FiniteTimeAction> reverse() const override {
        // Offsets are undone by negation, so a turn of 90 is reversed by -90.
        return std::make_shared<KTRotate3DBy>(duration_, -angleX_, -angleY_, -angleZ_);
    }
    void startWithTarget(sg::Node* target) override;
    void update(float t) override;

private:
    float startX_ = 0, startY_ = 0, startZ_ = 0;
    float angleX_, angleY_, angleZ_;
};
