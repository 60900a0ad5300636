#pragma once
// An offscreen target: a texture with its own framebuffer. Between begin()
// and end() everything drawn lands in the texture, with points mapped to
// the texture's pixels from the bottom left; its sprite (a child) shows it.

#include <memory>

#include "platform/graphics/Image.h"
#include "platform/scenegraph/Node.h"
#include "platform/scenegraph/Sprite.h"

namespace sg {

class RenderTexture : public Node {
    XR_OBJECT(RenderTexture, Node)
public:
    RenderTexture() = default;
    ~RenderTexture() override;
    // Size in points (pixels: times the content scale). Null when the
    // framebuffer cannot be made.
    static std::shared_ptr<RenderTexture> create(int width, int height,
                                                 PixelFormat format = PixelFormat::RGBA8888);
    bool initWithSize(int width, int height, PixelFormat format);

    const SpritePtr& sprite() const { return sprite_; }
    const TexturePtr& texture() const { return texture_; }

    void begin();
    void beginWithClear(float r, float g, float b, float a);
    void end();
    // Clears the texture (begin, clear, end).
    void clear(float r, float g, float b, float a);
    // The texture's pixels, rows top first (RGBA8888).
    gfx::Image readPixels();

    void visit(const CullBox* box) override;

private:
    TexturePtr texture_;
    SpritePtr sprite_;
    GLuint fbo_ = 0;
    GLint oldFbo_ = 0;
    GLint oldViewport_[4] = {0, 0, 0, 0};
    bool drawing_ = false;
};
using RenderTexturePtr = std::shared_ptr<RenderTexture>;

}  // namespace sg
