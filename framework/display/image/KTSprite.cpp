/*
 * Draws one textured quad whose bitmap comes from a sprite frame or, asynchronously, from a URL.
 * The engine's scale is the product of a node scale, set by callers, and an image scale that fits
 * the bitmap to its requested size. Drawing resolves the inherited colour transform to a shader
 * and blend mode and queues the quad in the batcher. A sprite with a mask is the mask's shape and
 * takes its own path through visiting, visibility and drawing. Changes that affect a mask raise
 * redrawMask_, which needsMaskRedraw reads and clears.
 */
#include "framework/display/image/KTSprite.h"

#include <cmath>

#include "framework/display/clip/KTAssetFactory.h"
#include "framework/display/clip/KTMovieClip.h"
#include "framework/display/image/KTTextureLoader.h"
#include "framework/display/render/KTClipRender.h"
#include "framework/ui/util/KTConstants.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Url.h"
#include "platform/scenegraph/Director.h"
#include "platform/scenegraph/GLState.h"
#include "platform/scenegraph/QuadBatch.h"
#include "platform/scenegraph/MatrixStack.h"
#include "platform/scenegraph/ShaderProgram.h"

// The batcher feeds the engine's attribute slots; the framework's programs bind theirs to the same.
static_assert(int(kKTAttribPosition) == int(sg::glstate::kAttribPosition) &&
              int(kKTAttribTexCoord) == int(sg::glstate::kAttribTexCoords) &&
              int(kKTAttribMaskCoord) == int(sg::glstate::kAttribMaskCoords));

namespace {
// Empty means no override; requestTextForURL then leaves the host alone.
std::string& addressOverride() {
    static std::string s;
    return s;
}
float contentScale() { return sg::Director::shared().contentScaleFactor(); }
// Any program that links the image library builds its bitmaps as sprites.
[[maybe_unused]] const bool kSpriteInstalledAtStart = (KTSprite::install(), true);
}  // namespace

KTSprite::KTSprite() { commonSpriteInit(); }

KTSprite::~KTSprite() = default;

// Runs in the constructor and again after each engine init call, putting the sprite's own defaults
// back. It zeroes imageSize_, so the init methods must set the size after calling it.
void KTSprite::commonSpriteInit() {
    nodeScaleX_ = nodeScaleY_ = 1;
    positionOffset_ = {0, 0};
    pendingAddPrerender_ = false;
    masked_ = false;
    redrawMask_ = true;
    maskVisitable_ = false;
    pixelCorrection_ = true;
    // Starting at the content scale makes one texture pixel one unit: with a content scale of 2, a
    // node scale of 1 gives the engine a scale of 2.
    imageScaleX_ = imageScaleY_ = contentScale();
    colorTransform_ = std::make_shared<KTColorTransform>();
    isMaskedBy_.clear();
    mask_.reset();
    currentShader_ = sg::kShaderPositionTexture;
    setShaderProgram(sg::ShaderCache::shared().programForKey(currentShader_));
    textureWrapX_ = textureWrapY_ = 1;
    imageSize_ = {0, 0};
    setBlendFunc(sg::BlendFunc{GL_ONE, GL_ONE_MINUS_SRC_ALPHA});
    opacityModifyRGB_ = false;
    applyScale();
}

// ---- construction ----------------------------------------------------------------------

std::shared_ptr<KTSprite> KTSprite::spriteWithURLAndParameters(const Value& url, const Value& parameters) {
    // Rounding needs the text "true"; any other text, or a value that is not text, means square
    // corners.
    return spriteWithURLWithWidthWithHeightRoundedImage(url, parameters["width"].floatValue(),
                                                       parameters["height"].floatValue(),
                                                       parameters["rounded"].isText() &&
                                                           parameters["rounded"].asText() == "true");
}

std::shared_ptr<KTSprite> KTSprite::spriteWithURLWithWidthWithHeightRoundedImage(const Value& url, float width,
                                                                                  float height, bool rounded) {
    return spriteWithURLWithWidthWithHeightRoundedImagePreserveAspectRatio(url, width, height, rounded, false);
}

std::shared_ptr<KTSprite> KTSprite::spriteWithURLWithWidthWithHeightRoundedImagePreserveAspectRatio(
    const Value& url, float width, float height, bool rounded, bool preserve) {
    auto s = std::make_shared<KTSprite>();
    s->initWithURLWithWidthWithHeightRoundedImagePreserveAspectRatio(url, width, height, rounded, preserve);
    return s;
}

std::shared_ptr<KTSprite> KTSprite::spriteWithSpriteFrameWidthAndHeight(sg::SpriteFramePtr frame, float width,
                                                                        float height) {
    auto s = std::make_shared<KTSprite>();
    s->initWithSpriteFrameWidthAndHeight(std::move(frame), width, height);
    return s;
}

std::shared_ptr<KTSprite> KTSprite::spriteWithSpriteFrame(sg::SpriteFramePtr frame) {
    // Read before the frame is moved into the call below. A null frame gives a 0 x 0 sprite.
    sg::Size px = frame ? frame->originalSizeInPixels() : sg::Size();
    return spriteWithSpriteFrameWidthAndHeight(std::move(frame), px.width, px.height);
}

std::string KTSprite::requestTextForURL(const std::string& url) {
    std::string text = url;
    Url u = Url::parse(url);
    if (u.isValid()) text = u.text();
    // Done before the search for "//", so an address written with backslashes is matched too.
    for (char& c : text)
        if (c == '\\') c = '/';
    const std::string& over = addressOverride();
    if (!over.empty()) {
        size_t at = text.find("//");
        if (at != std::string::npos) {
            std::string rest = text.substr(at + 2);
            size_t slash = rest.find('/');
            std::string path = slash == std::string::npos ? std::string() : rest.substr(slash + 1);
            std::string rebuilt = over;
            size_t start = 0;
            // Equality is allowed so that a trailing slash survives: for path "a/" the second
            // round starts at 2, the path's length, and appends "/" with an empty part.
            while (start <= path.size() && !path.empty()) {
                size_t next = path.find('/', start);
                rebuilt += "/" + path.substr(start, next == std::string::npos ? std::string::npos : next - start);
                if (next == std::string::npos) break;
                start = next + 1;
            }
            text = rebuilt;
        }
    }
    return text;
}

void KTSprite::initWithURLWithWidthWithHeightRoundedImagePreserveAspectRatio(const Value& url, float width,
                                                                             float height, bool rounded,
                                                                             bool preserve) {
    // Gives the node a valid, textureless state to live in until the load answers.
    initWithTexture(nullptr, sg::Rect(), false);
    commonSpriteInit();
    std::string text = url.isText() ? url.asText() : (url.isObject() ? url.stringValue() : std::string());
    // Nothing to load: the zero size makes isChildComplete true, so a parent does not wait for
    // this sprite.
    if (url.isNil() || text.empty()) {
        imageSize_ = {0, 0};
        positionOffset_ = {0, 0};
        setTextureRect(sg::Rect());
        return;
    }
    // Stored before the request because the completion block fits the texture to it, and because a
    // non-zero size without a texture is what marks the sprite as still loading.
    imageSize_ = {width, height};
    text = requestTextForURL(text);
    // The block holds only a weak pointer, so a pending load does not keep the sprite alive, and
    // an answer for a destroyed sprite is dropped.
    std::weak_ptr<KTSprite> weak = sharedSelfAs<KTSprite>();
    KTTextureLoader::loadTextureWithURLRoundedWithCompletionBlock(
        text, rounded, [weak, preserve](const sg::TexturePtr& texture, bool fromCache) {
            auto self = weak.lock();
            if (!self) return;
            if (texture) {
                self->setTexture(texture);
                self->setBlendFunc(sg::BlendFunc{GL_ONE, GL_ONE_MINUS_SRC_ALPHA});
                self->scaleImageToSizePreserveAspect(self->texture(), self->imageSize_.width,
                                                     self->imageSize_.height, preserve);
            }
            // Also reached when the texture is null, so a failed load still reports to the parent.
            // A cached texture updates the bounds without that report.
            self->completeImage(!fromCache);
        });
}

// A null frame still yields a sprite of the requested size, only without a texture. The size is
// set after commonSpriteInit, which would zero it.
void KTSprite::initWithSpriteFrameWidthAndHeight(sg::SpriteFramePtr frame, float width, float height) {
    if (frame) {
        constructing_ = true;
        initWithSpriteFrame(frame);
        constructing_ = false;
    } else initWithTexture(nullptr, sg::Rect(), false);
    commonSpriteInit();
    imageSize_ = {width, height};
    centerOffsetForSize(imageSize_);
}

// ---- class-level settings ----------------------------------------------------------------

bool KTSprite::useDelayedCleanup() { return sg::Sprite::useDelayedCleanup(); }
void KTSprite::setUseDelayedCleanup(bool on) { sg::Sprite::setUseDelayedCleanup(on); }
void KTSprite::overrideDataIPAddress(const std::string& address) { addressOverride() = address; }

void KTSprite::loadManifestFiles(const std::vector<std::string>& urls, AtlasHandler handler) {
    KTSpriteSheet::loadManifestFiles(urls, std::move(handler));
}

// ---- frames and scale -------------------------------------------------------------------

void KTSprite::setDisplayFrame(sg::SpriteFramePtr frame) {
    // While initWithSpriteFrame runs, a call landing here goes straight to the engine; the
    // sprite's size and offset are not ready and commonSpriteInit would reset them anyway.
    if (constructing_) sg::Sprite::setDisplayFrame(std::move(frame));
    else updateDisplayFrame(std::move(frame));
}

// Swaps the frame and takes over its original pixel size, replacing any size requested earlier.
// Bounds are recomputed only when the size differs; an equal size, common in frame sequences, just
// marks the mask for redrawing. Null keeps the current frame.
void KTSprite::updateDisplayFrame(sg::SpriteFramePtr frame) {
    if (!frame) return;
    sg::Sprite::setDisplayFrame(frame);
    sg::Size size = frame->originalSizeInPixels();
    bool changed = !(size == imageSize_);
    imageSize_ = size;
    positionOffset_ = {size.width / 2, size.height / 2};
    setTransformDirty();
    if (changed)
        completeImage(false);
    else
        redrawMask_ = true;
}

// Calls the sg::Node setters by qualified name: the overrides in this class call applyScale
// themselves, so going through them would recurse without end. A node scale of 1.5 and an image
// scale of 2 give 3.
void KTSprite::applyScale() {
    sg::Node::setScaleX(nodeScaleX_ * imageScaleX_);
    sg::Node::setScaleY(nodeScaleY_ * imageScaleY_);
}

void KTSprite::setScale(float s) {
    nodeScaleX_ = nodeScaleY_ = s;
    applyScale();
}
void KTSprite::setScaleX(float s) {
    nodeScaleX_ = s;
    applyScale();
}
void KTSprite::setScaleY(float s) {
    nodeScaleY_ = s;
    applyScale();
}
void KTSprite::setImageScaleX(float s) {
    imageScaleX_ = s;
    applyScale();
}
void KTSprite::setImageScaleY(float s) {
    imageScaleY_ = s;
    applyScale();
}

// Unlike centerOffsetForSize, this counts the node scale: a 100 x 40 image at node scale 2 gets
// the offset (100, 40), not (50, 20).
void KTSprite::updateCenterOffsetWithCurrentScale() {
    positionOffset_ = {imageSize_.width * nodeScaleX_ / 2, imageSize_.height * nodeScaleY_ / 2};
    setTransformDirty();
}

void KTSprite::centerOffsetForSize(sg::Size s) {
    positionOffset_ = {s.width / 2, s.height / 2};
    setTransformDirty();
}

// Splits the fit into an image scale and a texture rectangle in points. For 128 x 64 content asked
// to fill 64 x 64 at content scale 2, the rectangle is 64 x 32 and the image scales are 1 and 2,
// showing 64 x 64. With preserve both ratios become the smaller, 0.5, so both scales are 1 and the
// picture shows 64 x 32, while the offset still belongs to the full 64 x 64 box.
const sg::TexturePtr& KTSprite::scaleImageToSizePreserveAspect(const sg::TexturePtr& texture, float width,
                                                               float height, bool preserve) {
    if (!texture) return texture;
    float W = static_cast<float>(texture->pixelsWide()), H = static_cast<float>(texture->pixelsHigh());
    sg::Size content = texture->contentSizeInPixels();
    // The content size wins over the pixel dimensions, so padding around the picture is left out
    // of the fit.
    if (content.width > 0 && content.height > 0) {
        W = content.width;
        H = content.height;
    }
    if (W <= 0 || H <= 0) return texture;  // nothing to fit: keep the current scales
    float s = contentScale();
    float sx = width / W, sy = height / H, m = std::min(sx, sy);
    setImageScaleX((preserve ? m : sx) * s);
    setImageScaleY((preserve ? m : sy) * s);
    setTextureRect(sg::Rect(0, 0, W / s, H / s));
    // Must follow setTextureRect, since the repeated coordinates are computed from the new
    // rectangle.
    setTextureWrapping(texture);
    positionOffset_ = {width / 2, height / 2};
    setTransformDirty();
    return texture;
}

// ---- colour --------------------------------------------------------------------------------

bool KTSprite::visitable() {
    if (!isVisible()) return false;
    // A zero alpha factor hides the sprite only if the alpha offset is zero as well; an offset
    // alone can still make it show.
    if (colorTransform_ && colorTransform_->alphaTransform() == 0 && colorTransform_->colorOffsetTransform().a == 0)
        return false;
    // Only the masked root stays out of the normal pass (its mask draws it);
    // a sprite inside masked content is drawn with the rest of that content.
    return isMaskedBy_.empty() || maskVisitable_;
}

// Null is replaced by a fresh transform, because draw and the colour setters dereference the
// pointer unchecked.
void KTSprite::setColorTransform(KTColorTransformPtr t) {
    colorTransform_ = t ? std::move(t) : std::make_shared<KTColorTransform>();
    redrawMask_ = true;
}
// Edits the transform in place, so whoever else holds the pointer given to setColorTransform sees
// the new colour too. setOpacity does the same.
void KTSprite::setColor(sg::Color3B c) {
    colorTransform_->setColorTransform(c);
    redrawMask_ = true;
}
sg::Color3B KTSprite::color() const { return colorTransform_ ? colorTransform_->colorTransform() : sg::Color3B{0, 0, 0}; }
void KTSprite::setOpacity(uint8_t o) {
    colorTransform_->setAlphaTransform(o);
    redrawMask_ = true;
}
uint8_t KTSprite::opacity() const { return colorTransform_ ? colorTransform_->alphaTransform() : 0; }

// The same key is looked up again if no program is attached yet. An empty key is recorded but
// leaves the current program in place.
void KTSprite::setCurrentShader(const std::string& key) {
    if (key == currentShader_ && shaderProgram()) return;
    if (key != currentShader_) redrawMask_ = true;
    currentShader_ = key;
    if (!key.empty()) setShaderProgram(sg::ShaderCache::shared().programForKey(key));
}

void KTSprite::setTextureWrapX(float f) {
    textureWrapX_ = f;
    if (texture()) setTextureWrapping(texture());
}
void KTSprite::setTextureWrapY(float f) {
    textureWrapY_ = f;
    if (texture()) setTextureWrapping(texture());
}

// Stretches the texture coordinates past the picture and lets GL repeat it: a factor of 3 on a
// 64-wide rectangle gives coordinates 192 wide, three copies side by side. The wrap mode is stored
// in the texture, so it reaches other sprites sharing that texture.
void KTSprite::setTextureWrapping(const sg::TexturePtr& t) {
    if (textureWrapX_ == 1 && textureWrapY_ == 1) return;
    sg::Rect r = textureRect();
    setTextureCoords(sg::Rect(0, 0, textureWrapX_ * r.size.width, textureWrapY_ * r.size.height));
    updateTextureShouldWrap(t, true);
}

void KTSprite::updateTextureShouldWrap(const sg::TexturePtr& t, bool wrap) {
    if (!t) return;
    GLenum mode = wrap ? GL_REPEAT : GL_CLAMP_TO_EDGE;
    t->setTexParameters(GL_LINEAR, GL_LINEAR, mode, mode);
}

// ---- loading ---------------------------------------------------------------------------------

void KTSprite::childComplete() {
    if (auto* target = dynamic_cast<KTLoadCallbackProtocol*>(parent())) target->childComplete();
}

// Complete means a texture is present or none was asked for, shown by a size of 0 x 0.
bool KTSprite::isChildComplete() const { return texture() != nullptr || (imageSize_.width == 0 && imageSize_.height == 0); }

void KTSprite::completeImage(bool notify) {
    redrawMask_ = true;
    if (notify) childComplete();
    fixBoundsUpwards();
}

// ---- bounds and visit ------------------------------------------------------------------------

void KTSprite::fixBoundsUpwards() {
    // Content under a mask does not widen its ancestors' bounds.
    if (!isMaskedBy_.empty()) return;
    // Bounds are in local units, before the engine's scale, so the image scale is divided out: a
    // 64-wide image at image scale 2 gives 32, which that scale brings back to 64. A zero scale
    // gives an empty side instead of a division by zero.
    float w = imageScaleX_ != 0 ? imageSize_.width / imageScaleX_ : 0;
    float h = imageScaleY_ != 0 ? imageSize_.height / imageScaleY_ : 0;
    sg::Rect r(0, 0, w, h);
    CGBBox box;
    box.min = {std::min(r.minX(), r.maxX()), std::min(r.minY(), r.maxY())};
    box.max = {std::max(r.minX(), r.maxX()), std::max(r.minY(), r.maxY())};
    kt::setBounds(this, box);
    kt::fixBoundsUpwardsRect(this, r);
}

void KTSprite::prerenderVisit() {
    if (visitable() && mask_) mask_->visit();
}

// For a mask shape only its own opacity counts; its ancestors are not consulted.
bool KTSprite::isVisibleInWorld() {
    if (mask_) return opacity() != 0;
    return kt::isVisibleInWorldBase(this);
}

void KTSprite::visit(const sg::CullBox* box) {
    if (mask_) {
        // Registration waits until a visit because setMask may run before the sprite has a parent.
        // Only the node that is the mask's shape registers.
        if (pendingAddPrerender_) {
            if (parent() && mask_->mask().get() == this) kt::addToPrerender(parent(), sharedSelfAs<sg::Node>());
            pendingAddPrerender_ = false;
        }
        mask_->startVisitation();
        maskVisit();
        return;
    }
    if (visitable()) sg::Sprite::visit(box);
}

// Takes the mask out of the parent's prerender list and raises the flag, so that the next visit
// after re-entering registers it again, perhaps with another parent.
void KTSprite::onExit() {
    if (mask_ && mask_->mask().get() == this) {
        if (parent()) kt::removeFromPrerender(parent(), this);
        pendingAddPrerender_ = true;
    }
    sg::Sprite::onExit();
}

// Draws just this quad under its own transform, bypassing the engine's visit and the visitable
// test.
void KTSprite::maskVisit() {
    if (!isVisibleInWorld()) return;
    sg::matrix::push();
    transform();
    draw();
    sg::matrix::pop();
}

sg::AffineTransform KTSprite::nodeToParentTransform() {
    if (!transformDirty_) return transform_;
    // The offset moves the origin from the image's corner to its centre. Unrotated at scale 1,
    // position (10, 20), offset (32, 32) and anchor (32, 32) give a translation of (10, 20).
    float x = position_.x + positionOffset_.x, y = position_.y + positionOffset_.y;
    float c = 1, s = 0;
    if (rotation_ != 0) {
        float r = rotation_ * 3.14159265358979f / 180.f;
        c = std::cos(r);
        // The sine is negated, so 90 degrees gives c = 0 and s = -1, and the local x axis maps to
        // (0, -scaleX).
        s = -std::sin(r);
    }
    bool skewed = skewX_ != 0 || skewY_ != 0;
    sg::Point a = anchorPointInPoints();
    bool anchored = !(a.x == 0 && a.y == 0);
    if (!skewed && anchored) {
        // Subtracts the anchor after rotation and scale, which makes the anchor land exactly on
        // (x, y) and rotation turn about it.
        x += -c * a.x * scaleX_ + s * a.y * scaleY_;
        y += -s * a.x * scaleX_ - c * a.y * scaleY_;
    }
    sg::AffineTransform m{c * scaleX_, s * scaleX_, -s * scaleY_, c * scaleY_, x, y};
    if (skewed) {
        constexpr double k = 0.017453292519943295;
        // Each axis is turned by its own angle, cos(90 - a) standing for sin(a), so axes keep
        // their length. A skewX of -t with a skewY of t is a plain rotation by t. The anchor is
        // removed after the concatenation, because the shortcut above knows nothing of skew.
        sg::AffineTransform sk{static_cast<float>(std::cos(skewY_ * k)), static_cast<float>(std::cos((90 - skewY_) * k)),
                               static_cast<float>(std::cos((90 - skewX_) * k)), static_cast<float>(std::cos(skewX_ * k)),
                               0, 0};
        m = sg::concat(sk, m);
        if (anchored) m = m.translated(-a.x, -a.y);
    }
    // Snaps the translation to whole pixels: at content scale 2, 10.3 becomes round(20.6) / 2 =
    // 10.5.
    if (!skewed && kIpadScaleY == 1.0f && pixelCorrection_) {
        float sc = contentScale();
        m.tx = std::round(m.tx * sc) / sc;
        m.ty = std::round(m.ty * sc) / sc;
    }
    transform_ = m;
    transformDirty_ = false;
    redrawMask_ = true;
    return transform_;
}

// An unchanged position returns early, so it causes neither a new transform nor a mask redraw.
void KTSprite::setPosition(sg::Point p) {
    if (p == position_) return;
    sg::Sprite::setPosition(p);
}

void KTSprite::setVisible(bool v) {
    // A mask shape ignores visibility changes in both directions.
    if (mask_) return;
    if (v != isVisible()) redrawMask_ = true;
    sg::Sprite::setVisible(v);
}

void KTSprite::updateUniforms(const KTColorTransform& t) {
    kt::setColorTransformUniforms(shaderProgram().get(), t, texture().get());
}

// The quad goes through the batcher: consecutive sprites of one texture,
// program, blend and colour transform become one GL draw. The engine still
// counts one draw per sprite.
void KTSprite::draw() {
    if (!texture()) return;
    // Pushed so that currentTransform includes this sprite. The result is copied into t, which
    // stays usable after the pop, and the pop comes before the early return so the stack remains
    // balanced.
    KTColorTransform::pushColorTransform(*colorTransform_);
    KTColorTransform t = KTColorTransform::currentTransform();
    bool isMaskShape = mask_ != nullptr;
    setCurrentShader(t.shaderWithMask(isMaskShape));
    // If the lookup finds nothing, the framework's shaders are loaded and the key is tried once
    // more; without a program the sprite is skipped.
    if (!shaderProgram()) {
        if (!sg::ShaderCache::shared().programForKey(currentShader_)) KTShaders::ensureLoaded();
        setShaderProgram(sg::ShaderCache::shared().programForKey(currentShader_));
    }
    sg::ShaderProgram* p = shaderProgram().get();
    KTColorTransform::popColorTransform();
    if (!p) return;
    sg::QuadState state;
    state.program = p;
    state.texture0 = texture()->name();
    // The second texture unit serves either use, and a palette takes precedence over the mask's
    // texture.
    if (t.paletteTexture())
        state.texture1 = t.paletteTexture()->name();
    else if (isMaskShape && mask_->getTexture())
        state.texture1 = mask_->getTexture()->name();
    // The blend mode comes from the resolved colour transform, not from setBlendFunc.
    const KTBlendMode& blend = KTColorTransform::blendModeAt(t.blendMode());
    state.blendSrc = blend.source;
    state.blendDst = blend.destination;
    state.blendEquation = blend.equation;
    state.color = false;
    state.flat = true;
    kt::addColorTransformUniforms(state, t, texture().get());
    if (!isMaskShape) {
        sg::quadbatch::add(state, quad_);
        return;
    }
    state.maskCoords = true;
    sg::Quad maskQuad = mask_->setMaskCoordsForNode(this, quad_);
    sg::quadbatch::add(state, quad_, &maskQuad);
}

// ---- masks --------------------------------------------------------------------------------------

void KTSprite::setIsMask(bool mask) {
    // False does nothing here; a mask is taken away with setMask(nullptr).
    if (!mask) return;
    if (mask_) return;
    fixBoundsUpwards();
    auto m = KTMask::maskWithNode(sharedSelfAs<sg::Node>());
    if (m) setMask(m);
}

// Gaining a mask only raises the flag, and visit does the registering. Losing it unregisters at
// once. Replacing one mask with another leaves the registration alone.
void KTSprite::setMask(KTMaskPtr mask) {
    if (!mask_ && mask) {
        pendingAddPrerender_ = true;
    } else if (mask_ && !mask) {
        if (parent()) kt::removeFromPrerender(parent(), this);
        pendingAddPrerender_ = true;
    }
    mask_ = std::move(mask);
}

// Needs a mask to be set first; otherwise the node is ignored. The node keeps its z-order inside
// the mask.
void KTSprite::addMaskedNode(const std::shared_ptr<sg::Node>& node) {
    if (!mask_ || !node) return;
    mask_->addMaskedObject(node, node->zOrder());
    if (auto* m = KTMaskableProtocol::of(node.get())) m->setMasked(true);
    if (auto* c = dynamic_cast<KTMovieClip*>(node.get())) c->setMasked(true);
}

// Reading clears the flag, so a second call returns false until something changes again.
bool KTSprite::needsMaskRedraw() {
    bool r = redrawMask_;
    redrawMask_ = false;
    return r;
}

void KTSprite::install() {
    KTAssetFactory::Makers& m = KTAssetFactory::makers();
    m.image = [](const std::string& url, const Value& properties) -> sg::NodePtr {
        return spriteWithURLAndParameters(Value(url), properties);
    };
    m.spriteMapImage = [](const std::string& frameName, float width, float height) -> sg::NodePtr {
        // A missing frame is logged, yet a textureless sprite of the requested size is still
        // returned.
        auto frame = sg::SpriteFrameCache::shared().spriteFrameByName(frameName);
        if (!frame) XR_LOG_WARNING("sprite-sheet frame %@ is not loaded", frameName);
        return spriteWithSpriteFrameWidthAndHeight(frame, width, height);
    };
    m.sequenceSprite = [](const sg::SpriteFramePtr& frame) -> sg::NodePtr { return spriteWithSpriteFrame(frame); };
    m.updateCenterOffset = [](sg::Node* node) {
        if (auto* s = dynamic_cast<KTSprite*>(node)) s->updateCenterOffsetWithCurrentScale();
    };
    KTSpriteSheet::install();
}
