#pragma once
// The image node: a rectangle of a texture drawn as one quad (four 24-byte
// vertices), with its blend function, flips and sprite-frame display. The
// quad goes through the batcher (QuadBatch.h): its program receives the
// corners already through the model-view matrix.

#include <memory>
#include <string>

#include "platform/scenegraph/Node.h"
#include "platform/scenegraph/SpriteFrame.h"
#include "platform/scenegraph/Texture.h"

namespace sg {

class Sprite : public Node {
    XR_OBJECT(Sprite, Node)
public:
    Sprite();
    static std::shared_ptr<Sprite> create();
    static std::shared_ptr<Sprite> createWithTexture(TexturePtr texture);
    // rect in points of the texture.
    static std::shared_ptr<Sprite> createWithTexture(TexturePtr texture, Rect rect, bool rotated = false);
    static std::shared_ptr<Sprite> createWithSpriteFrame(SpriteFramePtr frame);
    // Null when the cache has no frame of that name.
    static std::shared_ptr<Sprite> createWithSpriteFrameName(std::string_view name);
    // Null when the image cannot be loaded.
    static std::shared_ptr<Sprite> create(const std::string& imagePath);

    // A process-wide flag that layers above keep for their own clean-up
    // policy; the engine stores it and does nothing else with it.
    static bool useDelayedCleanup();
    static void setUseDelayedCleanup(bool on);

    bool initWithTexture(TexturePtr texture, Rect rect, bool rotated);
    bool initWithSpriteFrame(SpriteFramePtr frame);

    const TexturePtr& texture() const { return texture_; }
    // Also picks the blend function for the texture's alpha form.
    virtual void setTexture(TexturePtr texture);
    Rect textureRect() const { return rect_; }
    bool isTextureRectRotated() const { return rectRotated_; }
    void setTextureRect(Rect rect);
    virtual void setTextureRect(Rect rect, bool rotated, Size untrimmedSize);
    // Texture coordinates of the quad for a rectangle in points.
    virtual void setTextureCoords(Rect rect);
    // Vertex positions of the quad for a rectangle in points.
    virtual void setVertexRect(Rect rect);
    Point offsetPosition() const { return offsetPosition_; }

    virtual void setDisplayFrame(SpriteFramePtr frame);
    bool isFrameDisplayed(const SpriteFrame& frame) const;
    // The frame now shown (a new frame object describing it).
    SpriteFramePtr displayFrame() const;

    const BlendFunc& blendFunc() const { return blendFunc_; }
    void setBlendFunc(BlendFunc b) { blendFunc_ = b; }
    bool isFlipX() const { return flipX_; }
    void setFlipX(bool f);
    bool isFlipY() const { return flipY_; }
    void setFlipY(bool f);

    const Quad& quad() const { return quad_; }
    Quad& mutableQuad() { return quad_; }

    void setColor(Color3B c) override;
    void setOpacity(uint8_t o) override;
    bool isOpacityModifyRGB() const override { return opacityModifyRGB_; }
    void setOpacityModifyRGB(bool m) override;
    // Writes colour and opacity into the quad's vertices.
    virtual void updateColor();

    void draw() override;

protected:
    TexturePtr texture_;
    Rect rect_;
    bool rectRotated_ = false;
    Point offsetPosition_;
    Point unflippedOffsetPositionFromCenter_;
    Quad quad_;
    BlendFunc blendFunc_;
    bool opacityModifyRGB_ = false;
    bool flipX_ = false, flipY_ = false;
};
using SpritePtr = std::shared_ptr<Sprite>;

}  // namespace sg
