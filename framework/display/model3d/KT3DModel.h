#pragma once
// A node of the 2D scene graph that draws an animated 3D model: placed by
// a 3D position, scale and rotation, lit per pixel with bump and specular
// maps (KT3DLighting), coloured by the colour-transform stack, maskable, and
// reporting its projected bounds. It plays the model's named animations,
// handing over to each one's loop target with the leftover time.

#include <array>
#include <memory>
#include <string>

#include "framework/display/model3d/KT3DModelData.h"
#include "framework/display/render/KTColorTransform.h"
#include "framework/display/render/KTMask.h"
#include "framework/display/render/KTVisit.h"
#include "platform/scenegraph/Node.h"

class KT3DLighting {
public:
    // Ambient (10, 18, 30), light (255, 255, 178), exponent 32, light vector (1, 0.5, 2).
    static std::shared_ptr<KT3DLighting> defaultLighting();
    // Colours as 8-bit channels; the vector is normalised and the half vector
    // is normalise(vector + (0, 0, 1)), the viewer looking along z.
    static std::shared_ptr<KT3DLighting> lightingWithAmbientColorLightColorSpecularExponentAndLightVector(
        sg::Color3B ambient, sg::Color3B light, float exponent, float x, float y, float z);
    // Ambient, light colour, exponent, light and half vectors, where the program has them.
    void setUniforms(sg::ShaderProgram* program) const;

    using Vec3 = std::array<float, 3>;
    float specularExponent() const { return specularExponent_; }
    void setSpecularExponent(float e) { specularExponent_ = e; }
    const Vec3& ambientColor() const { return ambientColor_; }
    void setAmbientColor(Vec3 c) { ambientColor_ = c; }
    const Vec3& lightColor() const { return lightColor_; }
    void setLightColor(Vec3 c) { lightColor_ = c; }
    // Stored as given: setting the vector neither normalises it nor moves the half vector.
    const Vec3& normalizedLightingVector() const { return normalizedLightingVector_; }
    void setNormalizedLightingVector(Vec3 v) { normalizedLightingVector_ = v; }
    const Vec3& normalizedHalfPlane() const { return normalizedHalfPlane_; }
    void setNormalizedHalfPlane(Vec3 v) { normalizedHalfPlane_ = v; }

private:
    float specularExponent_ = 0;
    Vec3 ambientColor_{}, lightColor_{}, normalizedLightingVector_{}, normalizedHalfPlane_{};
};
using KT3DLightingPtr = std::shared_ptr<KT3DLighting>;

class KT3DModel : public sg::Node,
                  public KTColorTransformNode,
                  public KTMaskableProtocol,
                  public KTVisitHooks {
    XR_OBJECT(KT3DModel, sg::Node)
public:
    KT3DModel();
    ~KT3DModel() override;
    static std::shared_ptr<KT3DModel> modelWithURL(const std::string& url,
                                                   KT3DLightingPtr lighting = nullptr);
    // Loads the model through the shared cache; with cached data the model
    // is in place when this returns.
    void initWithURLAndLighting(const std::string& url, KT3DLightingPtr lighting);
    // Takes the model data as the cache's completion does.
    void modelDataLoaded(const KT3DModelDataPtr& data);

    // ---- animation ------------------------------------------------------------------
    void playAnimation(const std::string& name);
    void setAnimation(const std::string& name);
    bool hasAnimation(const std::string& name) const;
    void setPlaying(bool on);
    bool playing() const { return playing_; }
    void update(float dt) override;
    void setDelta(float modifier) { playBackSpeedModifier_ = modifier; }
    float playBackSpeedModifier() const { return playBackSpeedModifier_; }
    void setPlayBackSpeedModifier(float m) { playBackSpeedModifier_ = m; }
    const KT3DAnimationPtr& currentAnimation() const { return currentAnimation_; }
    float currentFrame() const { return currentFrame_; }
    void setCurrentFrame(float f) { currentFrame_ = f; }
    const std::string& animationName() const { return animationName_; }

    // ---- 3D placement ---------------------------------------------------------------
    void setPosition(sg::Point p) override;
    void setScale(float s) override;
    void setScaleX(float s) override;
    void setScaleY(float s) override;
    float scale() const override { return scaleX_; }
    float scaleZ() const { return scaleZ_; }
    void setScaleZ(float s);
    float rotationX() const { return rotationX_; }
    float rotationY() const { return rotationY_; }
    float rotationZ() const { return rotationZ_; }
    void setRotationX(float degrees);
    void setRotationY(float degrees);
    void setRotationZ(float degrees);
    void setVertexZ(float z) override;
    sg::AffineTransform nodeToParentTransform() override;
    // The 2D rotation and skew do not apply to a model.
    void setRotation(float) override {}
    void setSkewX(float) override {}
    void setSkewY(float) override {}
    const sg::Mat4& modelTransform() const { return modelTransform_; }
    bool isModelTransformDirty() const { return isModelTransformDirty_; }

    // ---- colour ---------------------------------------------------------------------
    sg::Node* timelineNode() override { return this; }
    bool visitable() override;
    void setColor(sg::Color3B c) override;
    sg::Color3B color() const override { return colorTransform_->colorTransform(); }
    void setOpacity(uint8_t o) override;
    uint8_t opacity() const override { return colorTransform_->alphaTransform(); }
    void setOpacityModifyRGB(bool) override {}
    bool isOpacityModifyRGB() const override { return false; }
    const KTColorTransformPtr& colorTransform() const { return colorTransform_; }
    const std::string& currentShader() const { return currentShader_; }
    void setCurrentShader(const std::string& key);
    const KT3DLightingPtr& lighting() const { return lighting_; }
    void setLighting(KT3DLightingPtr l) { lighting_ = std::move(l); }
    const KT3DModelDataPtr& modelData() const { return modelData_; }

    // ---- visit and bounds -----------------------------------------------------------
    sg::Node* visitNode() override { return this; }
    void visit(const sg::CullBox* box) override;
    void transform() override;
    void draw() override;
    void updateUniforms(const KTColorTransform& t);
    void fixBoundsUpwards() override;

    // ---- masks: a model can be masked but is never a mask ----------------------------
    sg::Node* maskableNode() override { return this; }
    bool isMask() const override { return false; }
    void setIsMask(bool) override {}
    void addMaskedNode(const std::shared_ptr<sg::Node>&) override {}
    void maskVisit() override {}
    void setMask(KTMaskPtr) override {}
    const KTMaskPtr& getMask() const override;
    void destroyMasking() override {}
    bool getMasked() const override { return masked_; }
    void setMasked(bool m) override { masked_ = m; }
    bool needsMaskRedraw() override;
    bool childrenAlterMaskRedraw() const override { return false; }
    bool maskVisitable() const override { return maskVisitable_; }
    void setMaskVisitable(bool v) override { maskVisitable_ = v; }
    bool redrawMask() const override { return redrawMask_; }
    void setRedrawMask(bool v) override { redrawMask_ = v; }

    static void install();

protected:
    void colorStateChanged() override { redrawMask_ = true; }

private:
    void markDirty() { isModelTransformDirty_ = true; }
    // Rebuilds the model matrix when dirty (and the parent's bounds).
    void rebuildModelTransform();

    sg::Mat4 modelTransform_;
    bool isModelTransformDirty_ = true;
    bool playing_ = false;
    bool masked_ = false;
    bool redrawMask_ = true;
    bool maskVisitable_ = false;
    float rotationX_ = 0, rotationY_ = 0, rotationZ_ = 0;
    float scaleZ_ = 1;
    KT3DModelDataPtr modelData_;
    KT3DLightingPtr lighting_;
    std::string currentShader_;
    KT3DAnimationPtr currentAnimation_;
    float currentFrame_ = 0;
    std::string animationName_;
    float playBackSpeedModifier_ = 1;
};
using KT3DModelPtr = std::shared_ptr<KT3DModel>;
