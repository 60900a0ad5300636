/*
 * Uploads pixel data to GL textures and shares the results through a cache keyed by strings. An
 * image file passes from reading to decoding to an optional conversion into the default pixel
 * format, and ends in initWithData, where the GL texture is made. The cache is asked before a file
 * is read or bytes are decoded, so a known key skips that work. Textures are reference counted,
 * and the GL name is released when the last owner lets go.
 */
#include "platform/foundation/Log.h"
#include "platform/foundation/ReadFile.h"
#include "platform/scenegraph/Texture.h"

#include "platform/scenegraph/Director.h"
#include "platform/scenegraph/GLState.h"

namespace sg {
namespace {
PixelFormat gDefaultFormat = PixelFormat::RGBA8888;

// Expects RGBA input of 4 bytes a pixel. For RGB565 the low bits of each channel are cut: (255,
// 128, 0) becomes 31, 32, 0, packed as 0xFC00. For A8 only the fourth byte is kept.
std::vector<uint8_t> convert(const gfx::Image& img, PixelFormat to) {
    size_t n = static_cast<size_t>(img.width) * static_cast<size_t>(img.height);
    std::vector<uint8_t> out(n * gfx::bytesPerPixel(to));
    const uint8_t* p = img.pixels.data();
    if (to == PixelFormat::RGB565) {
        auto* o = reinterpret_cast<uint16_t*>(out.data());
        for (size_t i = 0; i < n; ++i, p += 4)
            o[i] = static_cast<uint16_t>(((p[0] >> 3) << 11) | ((p[1] >> 2) << 5) | (p[2] >> 3));
    } else if (to == PixelFormat::A8) {
        for (size_t i = 0; i < n; ++i) out[i] = p[i * 4 + 3];
    }
    return out;
}
}  // namespace

Texture2D::~Texture2D() {
    // A texture that was never initialised still has name 0 and owns nothing in GL.
    if (name_) glstate::deleteTexture(name_);
}

PixelFormat Texture2D::defaultPixelFormat() { return gDefaultFormat; }
void Texture2D::setDefaultPixelFormat(PixelFormat f) { gDefaultFormat = f; }

bool Texture2D::initWithData(const void* data, PixelFormat format, int w, int h, Size sizeInPixels) {
    if (w <= 0 || h <= 0) return false;
    auto& gl = gfx::gl();
    size_t rowBytes = static_cast<size_t>(w) * gfx::bytesPerPixel(format);
    // Rows are packed without padding, so GL must be told an alignment that divides the row
    // length. An RGB565 row of 3 pixels is 6 bytes and gets 2; with GL's default of 4 it would
    // expect 8 bytes a row and skew the picture.
    GLint align = rowBytes % 8 == 0 ? 8 : rowBytes % 4 == 0 ? 4 : rowBytes % 2 == 0 ? 2 : 1;
    gl.PixelStorei(GL_UNPACK_ALIGNMENT, align);
    // A second call reuses the GL name and replaces its contents, which also puts the filters and
    // wrapping back to the values below.
    if (!name_) gl.GenTextures(1, &name_);
    glstate::bindTexture2D(name_);
    // Only level 0 is uploaded, and GL's default minifying filter needs mipmaps, so without this
    // line the texture would be incomplete.
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    switch (format) {
        case PixelFormat::RGBA8888:
            gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, data);
            break;
        case PixelFormat::RGB565:
            gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGB, w, h, 0, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, data);
            break;
        case PixelFormat::A8:
            gl.TexImage2D(GL_TEXTURE_2D, 0, GL_ALPHA, w, h, 0, GL_ALPHA, GL_UNSIGNED_BYTE, data);
            break;
    }
    pixelsWide_ = w;
    pixelsHigh_ = h;
    format_ = format;
    contentSizeInPixels_ = sizeInPixels;
    // The share of the texture the content covers: 100 pixels of content in a width of 128 give
    // 0.78125.
    maxS_ = sizeInPixels.width / static_cast<float>(w);
    maxT_ = sizeInPixels.height / static_cast<float>(h);
    premultiplied_ = false;
    return true;
}

bool Texture2D::initWithImage(const gfx::Image& img) {
    if (img.empty()) return false;
    Size size(static_cast<float>(img.width), static_cast<float>(img.height));
    bool ok;
    // Conversion starts from RGBA only, so images in another format are uploaded as they are,
    // whatever the default.
    if (img.format != PixelFormat::RGBA8888 || gDefaultFormat == PixelFormat::RGBA8888) {
        ok = initWithData(img.pixels.data(), img.format, img.width, img.height, size);
    } else {
        auto pixels = convert(img, gDefaultFormat);
        ok = initWithData(pixels.data(), gDefaultFormat, img.width, img.height, size);
    }
    // Has to follow initWithData, which resets the flag to false.
    premultiplied_ = img.format == PixelFormat::RGBA8888 && img.premultiplied;
    return ok;
}

Size Texture2D::contentSize() const {
    float s = Director::shared().contentScaleFactor();
    return Size(contentSizeInPixels_.width / s, contentSizeInPixels_.height / s);
}

// GL changes the parameters of the bound texture, so the bind comes first, and the texture stays
// bound afterwards. Filters that use mipmaps do not fit, as only level 0 exists.
void Texture2D::setTexParameters(GLenum minFilter, GLenum magFilter, GLenum wrapS, GLenum wrapT) {
    auto& gl = gfx::gl();
    glstate::bindTexture2D(name_);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(minFilter));
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(magFilter));
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, static_cast<GLint>(wrapS));
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, static_cast<GLint>(wrapT));
}

void Texture2D::setAliasTexParameters() {
    glstate::bindTexture2D(name_);
    gfx::gl().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gfx::gl().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
}

void Texture2D::setAntiAliasTexParameters() {
    glstate::bindTexture2D(name_);
    gfx::gl().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gfx::gl().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
}

// ---- cache

TextureCache& TextureCache::shared() {
    static TextureCache* c = new TextureCache();
    return *c;
}

TexturePtr TextureCache::addImage(const std::string& path) {
    // A hit returns without touching the disk, so a changed file is not seen until its key is
    // removed.
    if (auto t = textureForKey(path)) return t;
    Error error;
    const auto bytes = readFile(path, &error);
    if (!bytes) {
        XR_LOG_WARNING("cannot read image: %@", error.description());
        return nullptr;
    }
    return addImageData(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size(), path);
}

TexturePtr TextureCache::addImageData(const uint8_t* data, size_t size, const std::string& key,
                                      gfx::ImageOutput output) {
    if (auto t = textureForKey(key)) return t;
    std::string error;
    auto img = gfx::decodeImage(data, size, output, &error, limits_);
    if (!img) {
        XR_LOG_WARNING("cannot decode image %@: %@", key, error);
        return nullptr;
    }
    return addImage(*img, key);
}

// Does no lookup: an entry under the same key is replaced, while holders of the old texture keep
// it. With an empty key the texture is returned but not cached.
TexturePtr TextureCache::addImage(const gfx::Image& image, const std::string& key) {
    auto t = std::make_shared<Texture2D>();
    if (!t->initWithImage(image)) return nullptr;
    if (!key.empty()) textures_[key] = t;
    return t;
}

void TextureCache::addTexture(TexturePtr texture, const std::string& key) {
    if (texture && !key.empty()) textures_[key] = std::move(texture);
}

TexturePtr TextureCache::textureForKey(std::string_view key) const {
    auto it = textures_.find(std::string(key));
    return it == textures_.end() ? nullptr : it->second;
}

std::string TextureCache::keyForTexture(const Texture2D* texture) const {
    // A linear search. When a texture is stored under several keys, which one is returned depends
    // on the map's order.
    for (auto& [k, t] : textures_)
        if (t.get() == texture) return k;
    return {};
}

void TextureCache::removeTextureForKey(std::string_view key) { textures_.erase(std::string(key)); }

void TextureCache::removeTexture(const Texture2D* texture) {
    // Goes on after a match, because the same texture may be stored under more than one key.
    for (auto it = textures_.begin(); it != textures_.end();) {
        if (it->second.get() == texture) it = textures_.erase(it);
        else ++it;
    }
}

void TextureCache::removeUnusedTextures() {
    for (auto it = textures_.begin(); it != textures_.end();) {
        if (it->second.use_count() == 1) it = textures_.erase(it);
        else ++it;
    }
}

// Textures held elsewhere live on, but a later request for their path loads a second copy.
void TextureCache::removeAllTextures() { textures_.clear(); }

}  // namespace sg
