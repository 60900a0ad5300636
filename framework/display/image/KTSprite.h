#pragma once
// The framework's image node: an image fetched by URL (fitted into a box,
// optionally rounded, optionally keeping its aspect) or a sprite-sheet
// frame, with its own colour transform, mask role, bounds and the
// framework's shader programs.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/display/render/KTColorTransform.h"
#include "framework/display/render/KTMask.h"
#include "framework/display/render/KTVisit.h"
#include "platform/foundation/Value.h"
#include "platform/scenegraph/Sprite.h"
#include "platform/scenegraph/SpriteFrame.h"
#include "platform/scenegraph/TextureAtlas.h"

class KTSprite : public sg::Sprite,
                 public KTColorTransformNode,
                 public KTMaskableProtocol,
                 public KTVisitHooks,
                 public KTLoadCallbackProtocol {
    XR_OBJECT(KTSprite, sg::Sprite)
public:
    KTSprite();
    ~KTSprite() override;

    // ---- construction ---------------------------------------------------------------
    // "width", "height" (floats) and "rounded" (exactly "true") of the attributes.
    static std::shared_ptr<KTSprite> spriteWithURLAndParameters(const Value& url, const Value& parameters);
    static std::shared_ptr<KTSprite> spriteWithURLWithWidthWithHeightRoundedImage(const Value& url, float width,
                                                                                   float height, bool rounded);
    static std::shared_ptr<KTSprite> spriteWithURLWithWidthWithHeightRoundedImagePreserveAspectRatio(
        const Value& url, float width, float height, bool rounded, bool preserve);
    static std::shared_ptr<KTSprite> spriteWithSpriteFrameWidthAndHeight(sg::SpriteFramePtr frame, float width,
                                                                         float height);
    static std::shared_ptr<KTSprite> spriteWithSpriteFrame(sg::SpriteFramePtr frame);
    // The URL is a text (or a URL's text form); absent or the null marker
    // gives a complete, empty sprite.
    void initWithURLWithWidthWithHeightRoundedImagePreserveAspectRatio(const Value& url, float width, float height,
                                                                       bool rounded, bool preserve);
    void initWithSpriteFrameWidthAndHeight(sg::SpriteFramePtr frame, float width, float height);

    // ---- class-level settings --------------------------------------------------------
    static bool useDelayedCleanup();
    static void setUseDelayedCleanup(bool on);
    static void enableImageCallbackOptimization() {}
    // Replaces scheme and host of every URL loaded afterwards (empty: none).
    static void overrideDataIPAddress(const std::string& address);
    // Loads sprite-sheet manifests; the handler gets (atlas, total) once per
    // sheet. The callback receives the atlas as an object value and the
    // total as a number.
    using AtlasHandler = std::function<void(const sg::TextureAtlasPtr& atlas, int total)>;
    static void loadManifestFiles(const std::vector<std::string>& urls, AtlasHandler handler);
    // The request text a URL becomes (backslashes, address override).
    static std::string requestTextForURL(const std::string& url);
    // Makes KTSprite the asset factory's image, sheet-frame and sequence
    // node, and installs the sprite-sheet loader for layout libraries.
    static void install();

    // ---- frames and scale ------------------------------------------------------------
    void updateDisplayFrame(sg::SpriteFramePtr frame);
    // The engine shows frames through this (a frame animation's steps, a
    // sequence's first frame): after construction each is a frame change as
    // above, so the sprite is centred on, bounded by and redrawn for the frame.
    void setDisplayFrame(sg::SpriteFramePtr frame) override;
    void setScale(float s) override;
    void setScaleX(float s) override;
    void setScaleY(float s) override;
    float scale() const override { return nodeScaleX_; }
    float scaleX() const override { return nodeScaleX_; }
    float scaleY() const override { return nodeScaleY_; }
    void setImageScaleX(float s);
    void setImageScaleY(float s);
    float imageScaleX() const { return imageScaleX_; }
    float imageScaleY() const { return imageScaleY_; }
    void updateCenterOffsetWithCurrentScale();
    void centerOffsetForSize(sg::Size s);
    sg::Point positionOffset() const { return positionOffset_; }
    const sg::TexturePtr& scaleImageToSizePreserveAspect(const sg::TexturePtr& texture, float width, float height,
                                                         bool preserve);
    sg::Size imageSize() const { return imageSize_; }
    void setImageSize(sg::Size s) { imageSize_ = s; }
    sg::Size getContentSize() const { return imageSize_; }

    // ---- colour ------------------------------------------------------------------------
    sg::Node* timelineNode() override { return this; }
    bool visitable() override;
    void setColorTransform(KTColorTransformPtr t);
    void setColor(sg::Color3B c) override;
    sg::Color3B color() const override;
    void setOpacity(uint8_t o) override;
    uint8_t opacity() const override;
    void setOpacityModifyRGB(bool) override {}
    bool isOpacityModifyRGB() const override { return false; }

    const std::string& currentShader() const { return currentShader_; }
    void setCurrentShader(const std::string& key);
    float textureWrapX() const { return textureWrapX_; }
    float textureWrapY() const { return textureWrapY_; }
    void setTextureWrapX(float f);
    void setTextureWrapY(float f);
    void setTextureWrapping(const sg::TexturePtr& texture);
    void updateTextureShouldWrap(const sg::TexturePtr& texture, bool wrap);
    bool pixelCorrection() const { return pixelCorrection_; }
    void setPixelCorrection(bool on) override { pixelCorrection_ = on; }

    // ---- loading ------------------------------------------------------------------------
    void childComplete() override;
    bool isChildComplete() const override;
    void addIncompleteChild() override {}
    void completeImage(bool notify);

    // ---- bounds and visit --------------------------------------------------------------
    sg::Node* visitNode() override { return this; }
    void fixBoundsUpwards() override;
    void prerenderVisit() override;
    bool isVisibleInWorld() override;
    void visit(const sg::CullBox* box) override;
    // A mask shape leaves its scene's prerender list as it leaves the stage
    // (it goes back on at its next visit there).
    void onExit() override;
    void draw() override;
    sg::AffineTransform nodeToParentTransform() override;
    void setPosition(sg::Point p) override;
    void setVisible(bool v) override;
    void updateUniforms(const KTColorTransform& t);

    // ---- masks -----------------------------------------------------------------------------
    sg::Node* maskableNode() override { return this; }
    bool isMask() const override { return mask_ != nullptr; }
    void setIsMask(bool mask) override;
    void setIsMaskedBy(std::string name) override { isMaskedBy_ = std::move(name); }
    void addMaskedNode(const std::shared_ptr<sg::Node>& node) override;
    void maskVisit() override;
    void setMask(KTMaskPtr mask) override;
    const KTMaskPtr& getMask() const override { return mask_; }
    void destroyMasking() override { setMask(nullptr); }
    bool getMasked() const override { return masked_; }
    void setMasked(bool m) override { masked_ = m; }
    bool needsMaskRedraw() override;
    bool childrenAlterMaskRedraw() const override { return false; }
    bool maskVisitable() const override { return maskVisitable_; }
    void setMaskVisitable(bool v) override { maskVisitable_ = v; }
    bool maskScalesOffsetOnly() const override { return true; }
    bool redrawMask() const override { return redrawMask_; }
    void setRedrawMask(bool v) override { redrawMask_ = v; }
    bool pendingAddPrerender() const { return pendingAddPrerender_; }

protected:
    void colorStateChanged() override { redrawMask_ = true; }

private:
    void applyScale();
    void commonSpriteInit();

    float nodeScaleX_ = 1, nodeScaleY_ = 1;
    bool constructing_ = false;  // the engine's initialiser is giving the first frame
    sg::Point positionOffset_;
    bool pendingAddPrerender_ = false;
    bool masked_ = false;
    bool redrawMask_ = true;
    bool maskVisitable_ = false;
    bool pixelCorrection_ = true;
    float imageScaleX_ = 1, imageScaleY_ = 1;
    KTMaskPtr mask_;
    std::string currentShader_;
    float textureWrapX_ = 1, textureWrapY_ = 1;
    sg::Size imageSize_;
};
using KTSpritePtr = std::shared_ptr<KTSprite>;
