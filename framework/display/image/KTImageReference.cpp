#include "framework/display/image/KTImageReference.h"

#include <algorithm>
#include <cmath>

#include "framework/display/image/KTSprite.h"
#include "framework/display/image/KTTextureLoader.h"
#include "framework/display/library/KTLibrary.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Url.h"

namespace {

std::string withGraphics(const std::string& path) {
    std::string base = KTSpriteSheet::graphicsURL();
    if (base.empty()) return path;
    Url u = Url::parse(base);
    return u.isValid() ? u.appendingPathComponent(path).text() : base + "/" + path;
}

KTImageReference::HolderLoader& loaderSlot() {
    static KTImageReference::HolderLoader loader;
    return loader;
}

}  // namespace

std::shared_ptr<KTImageReference> KTImageReference::imageReferenceWithRelativePath(const std::string& path) {
    return imageReferenceWithURL(withGraphics(path));
}

std::shared_ptr<KTImageReference> KTImageReference::imageReferenceWithURL(const std::string& url) {
    auto r = std::make_shared<KTURLImageReference>();
    r->initWithURL(url);
    return r;
}

std::shared_ptr<KTImageReference> KTImageReference::imageReferenceWithXMLFileAndLinkName(const std::string& file,
                                                                                         const std::string& linkName) {
    return imageReferenceWithXMLFileLinkNameAndFrameLabel(file, linkName, std::string());
}

std::shared_ptr<KTImageReference> KTImageReference::imageReferenceWithXMLFileLinkNameAndFrameLabel(
    const std::string& file, const std::string& linkName, const std::string& frameLabel) {
    auto r = std::make_shared<KTXMLImageReference>();
    r->initWithXMLFileLinkNameAndFrameLabel(withGraphics(file), linkName, frameLabel);
    return r;
}

void KTImageReference::setLoadedCompletionBlock(Completion) {
    throw UnrecognizedOperation(classInfo().name, "setLoadedCompletionBlock:");
}
void KTImageReference::loadImageToHolder(KTMovieClip&) {
    throw UnrecognizedOperation(classInfo().name, "loadImageToHolder:");
}
void KTImageReference::loadImageToHolderWithPreserveAspectRatio(KTMovieClip&, bool) {
    throw UnrecognizedOperation(classInfo().name, "loadImageToHolder:withPreserveAspectRatio:");
}

void KTImageReference::setHolderLoader(HolderLoader loader) { loaderSlot() = std::move(loader); }
const KTImageReference::HolderLoader& KTImageReference::holderLoader() { return loaderSlot(); }

void KTURLImageReference::loadImageToHolderWithPreserveAspectRatio(KTMovieClip& holder, bool preserve) {
    holder.removeChildByName("holderContents");
    sg::Rect box = holder.holderRect();
    auto sprite = KTSprite::spriteWithURLWithWidthWithHeightRoundedImagePreserveAspectRatio(
        Value(imageURL), box.size.width, box.size.height, false, preserve);
    sprite->setPosition(box.origin);
    holder.addChildWithName(sprite, "holderContents");
}

void KTXMLImageReference::initWithXMLFileLinkNameAndFrameLabel(std::string file, std::string linkName,
                                                               std::string label) {
    xml = std::move(file);
    linkage = std::move(linkName);
    frameLabel = std::move(label);
}

void KTXMLImageReference::loadImageToHolderWithPreserveAspectRatio(KTMovieClip& holder, bool preserve) {
    const auto& loader = holderLoader();
    if (!loader) {
        XR_LOG_WARNING("no holder loading installed; %@ of %@ not shown", linkage, xml);
        if (completionBlock) completionBlock(Value());
        return;
    }
    loader(holder, xml, linkage, frameLabel, completionBlock, preserve);
}

// ---- pixel images -------------------------------------------------------------------------

namespace KTImageExtra {

namespace {

// Bilinear sample of an RGBA8888 image at (x, y) in source pixels.
void sample(const gfx::Image& img, float x, float y, uint8_t out[4]) {
    x = std::clamp(x - 0.5f, 0.f, static_cast<float>(img.width - 1));
    y = std::clamp(y - 0.5f, 0.f, static_cast<float>(img.height - 1));
    int x0 = static_cast<int>(x), y0 = static_cast<int>(y);
    int x1 = std::min(x0 + 1, img.width - 1), y1 = std::min(y0 + 1, img.height - 1);
    float fx = x - x0, fy = y - y0;
    for (int c = 0; c < 4; ++c) {
        float top = img.at(x0, y0)[c] * (1 - fx) + img.at(x1, y0)[c] * fx;
        float bottom = img.at(x0, y1)[c] * (1 - fx) + img.at(x1, y1)[c] * fx;
        out[c] = static_cast<uint8_t>(std::lround(top * (1 - fy) + bottom * fy));
    }
}

gfx::Image blank(const gfx::Image& like, int w, int h) {
    gfx::Image out;
    out.width = w;
    out.height = h;
    out.format = gfx::PixelFormat::RGBA8888;
    out.premultiplied = like.premultiplied;
    out.hasAlpha = true;
    out.pixels.assign(static_cast<size_t>(w) * static_cast<size_t>(h) * 4, 0);
    return out;
}

// Draws src scaled by (sx, sy) into dst at the top-left origin.
void drawScaled(const gfx::Image& src, gfx::Image& dst, float sx, float sy) {
    for (int y = 0; y < dst.height; ++y) {
        for (int x = 0; x < dst.width; ++x) {
            float u = (x + 0.5f) / sx, v = (y + 0.5f) / sy;
            if (u >= src.width || v >= src.height) continue;
            sample(src, u, v, dst.at(x, y));
        }
    }
}

}  // namespace

gfx::Image scaleImageToWidthAndHeight(const gfx::Image& image, int width, int height) {
    if (image.format != gfx::PixelFormat::RGBA8888 || image.empty() || width <= 0 || height <= 0) return image;
    if (!(image.width > width && image.height > height)) return image;
    gfx::Image out = blank(image, width, height);
    drawScaled(image, out, static_cast<float>(width) / image.width, static_cast<float>(height) / image.height);
    out.hasAlpha = image.hasAlpha;
    return out;
}

gfx::Image cropImageWithBoundsAndAspectFill(const gfx::Image& image, int width, int height, bool aspectFill) {
    if (image.format != gfx::PixelFormat::RGBA8888 || image.empty() || width <= 0 || height <= 0) return image;
    int cw = std::min(width, image.width), ch = std::min(height, image.height);
    gfx::Image cropped = blank(image, cw, ch);
    for (int y = 0; y < ch; ++y) std::copy_n(image.at(0, y), static_cast<size_t>(cw) * 4, cropped.at(0, y));
    cropped.hasAlpha = image.hasAlpha;
    if (!aspectFill) return cropped;
    float s = std::max(static_cast<float>(width) / cw, static_cast<float>(height) / ch);
    gfx::Image out = blank(image, width, height);
    drawScaled(cropped, out, s, s);
    out.hasAlpha = image.hasAlpha;
    return out;
}

}  // namespace KTImageExtra
