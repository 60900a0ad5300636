/*
 * Keeps one textured quad ready to draw, so that a frame only has to hand it to the batcher.
 * Changes to the texture rectangle, flips or sprite frame run through setTextureRect(), which
 * rewrites corner positions and texture coordinates together. Changes to colour, opacity or alpha
 * form run through updateColor(), which rewrites the vertex colours. Rectangles and offsets are
 * held in points and multiplied by the director's content scale factor where pixels are needed.
 */
#include "platform/scenegraph/Sprite.h"

#include <utility>

#include "platform/scenegraph/Director.h"
#include "platform/scenegraph/QuadBatch.h"
#include "platform/scenegraph/ShaderProgram.h"

namespace sg {

namespace {
bool gDelayedCleanup = false;
}

bool Sprite::useDelayedCleanup() { return gDelayedCleanup; }
void Sprite::setUseDelayedCleanup(bool on) { gDelayedCleanup = on; }

Sprite::Sprite() {
    anchorPoint_ = Point(0.5f, 0.5f);
    // May be null if the engine's shaders are not loaded yet; draw() then asks the cache again.
    setShaderProgram(ShaderCache::shared().programForKey(kShaderPositionTextureColor));
    for (V3F_C4B_T2F* v : {&quad_.tl, &quad_.bl, &quad_.tr, &quad_.br}) v->colors = {255, 255, 255, 255};
}

std::shared_ptr<Sprite> Sprite::create() {
    auto s = std::make_shared<Sprite>();
    s->initWithTexture(nullptr, Rect(), false);
    return s;
}

std::shared_ptr<Sprite> Sprite::createWithTexture(TexturePtr texture) {
    Rect r;
    // The size is read before the pointer is moved into the next call.
    if (texture) r.size = texture->contentSize();
    return createWithTexture(std::move(texture), r);
}

std::shared_ptr<Sprite> Sprite::createWithTexture(TexturePtr texture, Rect rect, bool rotated) {
    auto s = std::make_shared<Sprite>();
    s->initWithTexture(std::move(texture), rect, rotated);
    return s;
}

std::shared_ptr<Sprite> Sprite::createWithSpriteFrame(SpriteFramePtr frame) {
    if (!frame) return nullptr;
    auto s = std::make_shared<Sprite>();
    s->initWithSpriteFrame(std::move(frame));
    return s;
}

std::shared_ptr<Sprite> Sprite::createWithSpriteFrameName(std::string_view name) {
    return createWithSpriteFrame(SpriteFrameCache::shared().spriteFrameByName(name));
}

std::shared_ptr<Sprite> Sprite::create(const std::string& path) {
    auto t = TextureCache::shared().addImage(path);
    return t ? createWithTexture(t) : nullptr;
}

bool Sprite::initWithTexture(TexturePtr texture, Rect rect, bool rotated) {
    // Set before setTexture(), which may replace it to suit the texture's alpha and returns early
    // when the texture is unchanged. The offsets are cleared first as well, because
    // setTextureRect() reads them.
    blendFunc_ = BlendFunc{GL_ONE, GL_ONE_MINUS_SRC_ALPHA};
    flipX_ = flipY_ = false;
    offsetPosition_ = Point();
    unflippedOffsetPositionFromCenter_ = Point();
    setTexture(std::move(texture));
    setTextureRect(rect, rotated, rect.size);
    return true;
}

bool Sprite::initWithSpriteFrame(SpriteFramePtr frame) {
    if (!frame) return false;
    initWithTexture(frame->texture(), frame->rect(), frame->isRotated());
    // The call above treats the trimmed rectangle as the full size and clears the offset; this one
    // puts in the frame's offset and original size.
    setDisplayFrame(frame);
    return true;
}

// A new texture overwrites any blend function set earlier. Texture coordinates are left alone
// although they are fractions of the texture's size, so a texture of another size needs
// setTextureRect() afterwards.
void Sprite::setTexture(TexturePtr texture) {
    if (texture == texture_) return;
    texture_ = std::move(texture);
    if (!texture_ || texture_->hasPremultipliedAlpha()) {
        blendFunc_ = BlendFunc{GL_ONE, GL_ONE_MINUS_SRC_ALPHA};
        // With premultiplied alpha the source factor is GL_ONE, so opacity has to be multiplied
        // into the vertex rgb for the sprite to fade.
        opacityModifyRGB_ = true;
    } else {
        blendFunc_ = BlendFunc{GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA};
        opacityModifyRGB_ = false;
    }
    updateColor();
}

void Sprite::setTextureRect(Rect rect) { setTextureRect(rect, false, rect.size); }

void Sprite::setTextureRect(Rect rect, bool rotated, Size untrimmedSize) {
    // Stored first because setTextureCoords() reads it.
    rectRotated_ = rotated;
    setContentSize(untrimmedSize);
    setVertexRect(rect);
    setTextureCoords(rect);
    Point rel = unflippedOffsetPositionFromCenter_;
    if (flipX_) rel.x = -rel.x;
    if (flipY_) rel.y = -rel.y;
    // Centres the trimmed rectangle in the untrimmed size, then shifts it by the frame's offset.
    // Width 100, trimmed width 60 and offset 5 give 5 + 20 = 25, so the quad spans 25 to 85;
    // flipped in x it is -5 + 20 = 15, spanning 15 to 75, the mirror image.
    offsetPosition_.x = rel.x + (contentSize_.width - rect_.size.width) / 2;
    offsetPosition_.y = rel.y + (contentSize_.height - rect_.size.height) / 2;
    float x1 = offsetPosition_.x, y1 = offsetPosition_.y;
    float x2 = x1 + rect_.size.width, y2 = y1 + rect_.size.height;
    quad_.bl.vertices = {x1, y1, 0};
    quad_.br.vertices = {x2, y1, 0};
    quad_.tl.vertices = {x1, y2, 0};
    quad_.tr.vertices = {x2, y2, 0};
}

void Sprite::setVertexRect(Rect rect) { rect_ = rect; }

void Sprite::setTextureCoords(Rect r) {
    if (!texture_) return;
    float s = Director::shared().contentScaleFactor();
    // Points to pixels: at scale 2, x 10 and width 30 cover pixels 20 to 80, which in a texture
    // 256 wide become 20/256 and 80/256.
    r = Rect(r.origin.x * s, r.origin.y * s, r.size.width * s, r.size.height * s);
    float aw = static_cast<float>(texture_->pixelsWide()), ah = static_cast<float>(texture_->pixelsHigh());
    if (aw <= 0 || ah <= 0) return;
    float left, right, top, bottom;
    // A rotated frame lies on its side in the texture: its width runs along the texture's vertical
    // axis and its height along the horizontal one. That is why flipX swaps top and bottom here
    // and flipY swaps left and right.
    if (rectRotated_) {
        left = r.origin.x / aw;
        right = (r.origin.x + r.size.height) / aw;
        top = r.origin.y / ah;
        bottom = (r.origin.y + r.size.width) / ah;
        if (flipX_) std::swap(top, bottom);
        if (flipY_) std::swap(left, right);
        quad_.bl.texCoords = {left, top};
        quad_.br.texCoords = {left, bottom};
        quad_.tl.texCoords = {right, top};
        quad_.tr.texCoords = {right, bottom};
    } else {
        left = r.origin.x / aw;
        right = (r.origin.x + r.size.width) / aw;
        top = r.origin.y / ah;
        bottom = (r.origin.y + r.size.height) / ah;
        if (flipX_) std::swap(left, right);
        if (flipY_) std::swap(top, bottom);
        // The lower corners take the larger vertical coordinate, since the rectangle's origin is
        // at the top of the image.
        quad_.bl.texCoords = {left, bottom};
        quad_.br.texCoords = {right, bottom};
        quad_.tl.texCoords = {left, top};
        quad_.tr.texCoords = {right, top};
    }
}

void Sprite::setDisplayFrame(SpriteFramePtr frame) {
    if (!frame) return;
    // Offset and texture must be in place before setTextureRect(), which derives positions from
    // the one and coordinates from the other's pixel size.
    unflippedOffsetPositionFromCenter_ = frame->offset();
    if (frame->texture() != texture_) setTexture(frame->texture());
    rectRotated_ = frame->isRotated();
    setTextureRect(frame->rect(), rectRotated_, frame->originalSize());
}

// Compares the offset as it was before flipping, so a flipped sprite still matches its frame.
bool Sprite::isFrameDisplayed(const SpriteFrame& frame) const {
    Rect r = frame.rect();
    return r == rect_ && frame.texture() == texture_ && frame.offset() == unflippedOffsetPositionFromCenter_;
}

// Rectangle, offset and size are scaled from points to pixels for the new frame. Flips are not
// part of it.
SpriteFramePtr Sprite::displayFrame() const {
    float s = Director::shared().contentScaleFactor();
    Rect px(rect_.origin.x * s, rect_.origin.y * s, rect_.size.width * s, rect_.size.height * s);
    return SpriteFrame::create(texture_, px, rectRotated_, unflippedOffsetPositionFromCenter_ * s,
                               Size(contentSize_.width * s, contentSize_.height * s));
}

void Sprite::setFlipX(bool f) {
    if (f == flipX_) return;
    flipX_ = f;
    // A flip changes both the texture coordinates and the trimmed offset, so the whole quad is
    // rebuilt; passing contentSize_ keeps the untrimmed size.
    setTextureRect(rect_, rectRotated_, contentSize_);
}

void Sprite::setFlipY(bool f) {
    if (f == flipY_) return;
    flipY_ = f;
    setTextureRect(rect_, rectRotated_, contentSize_);
}

void Sprite::setColor(Color3B c) {
    Node::setColor(c);
    updateColor();
}

void Sprite::setOpacity(uint8_t o) {
    Node::setOpacity(o);
    updateColor();
}

void Sprite::setOpacityModifyRGB(bool m) {
    if (m == opacityModifyRGB_) return;
    opacityModifyRGB_ = m;
    updateColor();
}

void Sprite::updateColor() {
    Color4B c{color_.r, color_.g, color_.b, opacity_};
    if (opacityModifyRGB_) {
        // Opacity 128 turns a channel of 200 into 200 * 128 / 255 = 100, rounded down. The product
        // is computed as int, so it cannot overflow the byte before the division.
        c.r = static_cast<uint8_t>(c.r * opacity_ / 255);
        c.g = static_cast<uint8_t>(c.g * opacity_ / 255);
        c.b = static_cast<uint8_t>(c.b * opacity_ / 255);
    }
    quad_.tl.colors = quad_.bl.colors = quad_.tr.colors = quad_.br.colors = c;
}

void Sprite::draw() {
    if (!texture_) return;
    if (!shaderProgram_) shaderProgram_ = ShaderCache::shared().programForKey(kShaderPositionTextureColor);
    if (!shaderProgram_) return;
    QuadState state;
    // A raw pointer: the batch does not own the program, whose destructor flushes the batch before
    // deleting it.
    state.program = shaderProgram_.get();
    state.texture0 = texture_->name();
    state.blendSrc = blendFunc_.src;
    state.blendDst = blendFunc_.dst;
    quadbatch::add(state, quad_);
}

}  // namespace sg
