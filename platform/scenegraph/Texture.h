#pragma once
// GL textures and the texture cache.
//
// A texture is made from raw pixels (RGBA8888, RGB565 or A8) or from a
// decoded image; its content size is in points (pixels divided by the
// director's content scale). The cache shares textures by key.

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/foundation/Object.h"
#include "platform/graphics/GL.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/ImageDecoder.h"
#include "platform/scenegraph/Geometry.h"

namespace sg {

using PixelFormat = gfx::PixelFormat;

class Texture2D : public Object {
public:
    Texture2D() = default;
    ~Texture2D() override;

    // Format of new textures made from RGBA images (RGB565 drops alpha,
    // A8 keeps alpha only). RGBA8888 at start.
    static PixelFormat defaultPixelFormat();
    static void setDefaultPixelFormat(PixelFormat f);

    // data holds pixelsWide x pixelsHigh pixels of the format, rows top first.
    bool initWithData(const void* data, PixelFormat format, int pixelsWide, int pixelsHigh,
                      Size contentSizeInPixels);
    // An A8 image stays A8; an RGBA image is converted to the default format.
    bool initWithImage(const gfx::Image& image);

    GLuint name() const { return name_; }
    int pixelsWide() const { return pixelsWide_; }
    int pixelsHigh() const { return pixelsHigh_; }
    PixelFormat pixelFormat() const { return format_; }
    Size contentSizeInPixels() const { return contentSizeInPixels_; }
    // In points.
    Size contentSize() const;
    float maxS() const { return maxS_; }
    float maxT() const { return maxT_; }
    bool hasPremultipliedAlpha() const { return premultiplied_; }
    void setHasPremultipliedAlpha(bool p) { premultiplied_ = p; }

    // GL_TEXTURE_MIN_FILTER, MAG_FILTER, WRAP_S, WRAP_T.
    void setTexParameters(GLenum minFilter, GLenum magFilter, GLenum wrapS, GLenum wrapT);
    // Nearest-neighbour filtering (pixel art, point-filtered sheets).
    void setAliasTexParameters();
    // Linear filtering.
    void setAntiAliasTexParameters();

private:
    GLuint name_ = 0;
    int pixelsWide_ = 0, pixelsHigh_ = 0;
    PixelFormat format_ = PixelFormat::RGBA8888;
    Size contentSizeInPixels_;
    float maxS_ = 0, maxT_ = 0;
    bool premultiplied_ = false;
};
using TexturePtr = std::shared_ptr<Texture2D>;

class TextureCache {
public:
    static TextureCache& shared();

    // Reads and decodes an image file (premultiplied); the path is the key.
    TexturePtr addImage(const std::string& path);
    // Decodes image bytes (PNG or JPEG) into a texture under key; null with
    // a log line when they are not an image.
    TexturePtr addImageData(const uint8_t* data, size_t size, const std::string& key,
                            gfx::ImageOutput output = gfx::ImageOutput::RGBA8888Premultiplied);
    TexturePtr addImage(const gfx::Image& image, const std::string& key);
    void addTexture(TexturePtr texture, const std::string& key);
    TexturePtr textureForKey(std::string_view key) const;
    std::string keyForTexture(const Texture2D* texture) const;
    void removeTextureForKey(std::string_view key);
    void removeTexture(const Texture2D* texture);
    // Drops the textures nothing else holds.
    void removeUnusedTextures();
    void removeAllTextures();
    size_t count() const { return textures_.size(); }
    // The largest image decoded into the cache (the decoder's default unless
    // lowered).
    void setImageLimits(const gfx::ImageLimits& limits) { limits_ = limits; }

private:
    std::unordered_map<std::string, TexturePtr> textures_;
    gfx::ImageLimits limits_;
};

}  // namespace sg
