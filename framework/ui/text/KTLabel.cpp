/*
 * Shows text as one textured quad, drawn lazily. Setting a string or a style only leaves a pending
 * text; the next visit of a visible label picks a font size, draws the text into a bitmap, uploads
 * it as a texture and clears the pending text, so later frames reuse the texture. Bitmaps are made
 * larger by the iPad and content scales, and the node transform divides the iPad scale out again.
 * Drawing combines the label's colour transform with the inherited one to choose shader and
 * blending. The attributed variant adds tag processing before the text is stored.
 */
#include "framework/ui/text/KTLabel.h"

#include <algorithm>
#include <cmath>

#include "framework/display/clip/KTAssetFactory.h"
#include "framework/ui/util/KTConstants.h"
#include "platform/app/DeviceProfile.h"
#include "platform/foundation/Log.h"
#include "platform/graphics/GL.h"
#include "platform/scenegraph/Director.h"
#include "platform/scenegraph/GLState.h"
#include "platform/scenegraph/ShaderProgram.h"
#include "platform/scenegraph/Texture.h"

namespace {

float ipadScale() { return std::max(kIpadScaleX, kIpadScaleY); }
float contentScale() { return sg::Director::shared().contentScaleFactor(); }
bool isTablet() { return app::device().isTablet(); }

// Any program that links the text library builds its text elements as labels.
[[maybe_unused]] const bool kInstalledAtStart = (KTLabel::install(), true);

}  // namespace

// Sets just the shader key. Call initWithStringDimensionsAndFontProperties before setting text,
// colour or opacity, since those use objects made there.
KTLabel::KTLabel() { currentShader_ = sg::kShaderPositionTexture; }

KTLabel::~KTLabel() = default;

// ---- construction -------------------------------------------------------------------------------

std::shared_ptr<KTLabel> KTLabel::labelWithStringDimensionsAndFontProperties(const KTText& text, sg::Size dimensions,
                                                                             KTFontPropertiesPtr properties) {
    auto label = std::make_shared<KTLabel>();
    label->initWithStringDimensionsAndFontProperties(text, dimensions, std::move(properties));
    return label;
}

std::shared_ptr<KTLabel> KTLabel::labelWithStringDimensionsAndFontPropertiesWithLocalizationKey(
    const KTText& text, sg::Size dimensions, KTFontPropertiesPtr properties, const std::string&) {
    // The localization key is ignored; the text is expected to be ready for display.
    return labelWithStringDimensionsAndFontProperties(text, dimensions, std::move(properties));
}

void KTLabel::initWithStringDimensionsAndFontProperties(const KTText& text, sg::Size dimensions,
                                                        KTFontPropertiesPtr properties) {
    initWithTexture(nullptr, sg::Rect(), false);
    masked_ = false;
    redrawMask_ = true;
    maskVisitable_ = false;
    autoblock_ = true;
    // Makes the first setString go through even if its text equals the current one.
    dirty_ = true;
    currentShader_ = sg::kShaderPositionTexture;
    setShaderProgram(sg::ShaderCache::shared().programForKey(currentShader_));
    colorTransform_ = std::make_shared<KTColorTransform>();
    pendingString_.reset();
    renderedString_.reset();
    isMaskedBy_.clear();
    // The pointer is kept, not a copy, so the font size and alignment written later reach the
    // object the caller passed in.
    properties_ = properties ? std::move(properties) : KTFontProperties::defaultFontPropertiesForFont("");
    // Must come before any text is set, because setString copies this size back into the
    // properties.
    originalFontSize_ = properties_->fontSize;
    // Zeroed so that the call below sees a new size and also sets the content size. For a (0, 0)
    // box it takes the other branch, which still sets the text.
    dimensions_ = {0, 0};
    originalDimensions_ = dimensions;
    textureOffset_ = {0, 0};
    setDimensionsForString(dimensions, text);
    const float s = ipadScale(), w = dimensions.width * s, h = dimensions.height * s;
    CGBBox box;
    // Keeps min below max for a box with a negative side: a scaled width of -100 gives -100 to 0.
    box.min = {std::min(0.f, w), std::min(0.f, h)};
    box.max = {std::max(0.f, w), std::max(0.f, h)};
    kt::setBounds(this, box);
}

void KTLabel::install() {
    KTAssetFactory::makers().label = [](const std::string& text, sg::Size box, const Value& properties,
                                        const std::string& key, bool attributed) -> sg::NodePtr {
        const std::string& className =
            attributed ? KTAssetFactory::attributedLabelClass() : KTAssetFactory::labelClass();
        // The configured class may be missing or not a label; the cast is then null and a
        // framework class stands in. The warning is left out when no name, or a framework name,
        // was configured. Either way the label is initialised below.
        auto label = std::dynamic_pointer_cast<KTLabel>(Object::allocByName(className));
        if (!label) {
            if (!className.empty() && className != "KTLabel" && className != "KTAttributedLabel")
                XR_LOG_WARNING("label class %@ is not a label; using the framework's", className);
            label = attributed ? std::make_shared<KTAttributedLabel>() : std::make_shared<KTLabel>();
        }
        (void)key;
        label->initWithStringDimensionsAndFontProperties(KTText(text), box,
                                                         KTFontProperties::fontPropertiesWithDictionary(properties));
        return label;
    };
}

// ---- text ---------------------------------------------------------------------------------------

void KTLabel::setString(const KTText& text) {
    // The text set last is the one drawn: the same text as the one waiting (or,
    // with none waiting, the one drawn) changes nothing.
    const auto& current = pendingString_ ? pendingString_ : renderedString_;
    // A dirty label skips this shortcut: after a style change the same text has to be drawn again.
    if (!dirty_ && current && text.isEqualToString(*current)) return;
    // Empty text takes effect at once, without waiting for a visit, since an empty label is not
    // visited and so would never reach render().
    if (text.length() == 0) {
        pendingString_.reset();
        renderedString_.reset();
        setTexture(nullptr);
        return;
    }
    // The last render may have left a shrunken size here. It is put back before processing, so a
    // long text does not make the next, shorter one small.
    properties_->fontSize = originalFontSize_;
    // The processed text is what is stored, measured and drawn. No bitmap is made yet, so several
    // changes within one frame cost one drawing.
    pendingString_ = optionalProcessingWithProperties(text, *properties_);
}

KTText KTLabel::optionalProcessingWithProperties(const KTText& text, KTFontProperties&) { return text; }

void KTLabel::setDimensionsForString(sg::Size size, const std::optional<KTText>& text) {
    // A missing text counts as empty, so resizing without passing a text clears the label.
    const KTText t = text.value_or(KTText());
    if (size != dimensions_) {
        dimensions_ = size;
        setContentSize(size);
        // Filled only while it is still zero, so the resizes done by sizeToString do not alter the
        // width or height that later measurements start from.
        if (originalDimensions_ == sg::Size(0, 0)) originalDimensions_ = contentSize();
        setString(t);
        // The parent's bounds depend on its children, so a new size is passed up.
        if (parent()) kt::updateBoundsFromChildren(parent());
    } else if (!renderedString_ || !t.isEqualToStringType(*renderedString_)) {
        setString(t);
    }
}

// Uses the size asked for, not the one the last render shrank to, so measurements do not depend on
// what was drawn before.
KTFontPtr KTLabel::font() const { return KTFontProperties::fontWithNameSize(properties_->fontName(), originalFontSize_); }

float KTLabel::sizeToString(const KTText& text) {
    const KTText processed = optionalProcessingWithProperties(text, *properties_);
    const float measured = processed.multiLineSizeWithWidth(font(), originalDimensions_.width, nsLineBreakMode()).height;
    // One unit is added to the measured height, and the result is held to 2048.
    const float height = std::min(measured + 1, 2048.f);
    properties_->verticalAlignment = 0;
    // Taken before dimensions_ changes. The label hangs from its lower-left corner, so moving down
    // by the growth keeps the top edge still: a height going from 40 to 60 at y = 100 gives d = 20
    // and y = 80, with the top at 140 both times.
    const float d = height - dimensions_.height;
    setPosition({position().x, position().y - d});
    // The text as given: a marked-up one keeps its tags for later style changes.
    setDimensionsForString({originalDimensions_.width, height}, text);
    return d;
}

float KTLabel::sizeToStringHorizontal(const KTText& text) {
    const KTText processed = optionalProcessingWithProperties(text, *properties_);
    const float measured =
        processed.multiLineSizeWithHeight(font(), originalDimensions_.height, nsLineBreakMode()).width;
    const float width = std::min(measured, 2048.f);
    properties_->alignment = 1;
    // Here the right edge stays put: a width going from 100 to 130 at x = 50 gives d = 30 and x =
    // 20, ending at 150 as before.
    const float d = width - dimensions_.width;
    setPosition({position().x - d, position().y});
    setDimensionsForString({width, originalDimensions_.height}, text);
    return d;
}

// ---- style --------------------------------------------------------------------------------------

void KTLabel::setFontSize(float size) { changeStyle(originalFontSize_, size); }
void KTLabel::setFontName(const std::string& name) {
    if (properties_->fontName() == name) return;
    // Must be set before setString, which would otherwise drop the unchanged text and keep the old
    // font on screen.
    dirty_ = true;
    properties_->setFontName(name);
    setString(textForRestyle());
}
void KTLabel::setBold(bool b) { changeStyle(properties_->bold, b); }
void KTLabel::setItalic(bool i) { changeStyle(properties_->italic, i); }
void KTLabel::setAutoscale(bool a) { changeStyle(properties_->autoscale, a); }
void KTLabel::setTextColor(sg::Color3B c) { changeStyle(properties_->textColor, c); }
void KTLabel::setShadowColor(sg::Color3B c) { changeStyle(properties_->shadowColor, c); }
void KTLabel::setStrokeColor(sg::Color3B c) { changeStyle(properties_->strokeColor, c); }
void KTLabel::setShadowOffset(sg::Size o) { changeStyle(properties_->shadowOffset, o); }
void KTLabel::setShadowBlur(float b) { changeStyle(properties_->shadowBlur, b); }
void KTLabel::setStrokeSize(float s) { changeStyle(properties_->strokeSize, s); }
void KTLabel::setHorizontalAlignment(int a) { changeStyle(properties_->alignment, a); }
void KTLabel::setVerticalAlignment(int a) { changeStyle(properties_->verticalAlignment, a); }
void KTLabel::setLineBreakMode(int m) { changeStyle(properties_->lineBreakMode, m); }
void KTLabel::setAutoblock(bool a) { changeStyle(autoblock_, a); }

// ---- rendering ----------------------------------------------------------------------------------

void KTLabel::render() {
    if (!pendingString_) return;
    const KTText text = *pendingString_;
    // Both flags ask for shrinking, and textFitsWithFontSize decides which kind of fit applies.
    // With neither, text is drawn at full size even if it overflows.
    properties_->fontSize = properties_->autoscale || autoblock_ ? getDynamicFontSize(text) : originalFontSize_;
    setStringWithProperties(text);
    pendingString_.reset();
    if (texture()) {
        // Text is smoothed on double-density screens, on tablets and above size 12; small text
        // elsewhere keeps hard pixel edges.
        if (contentScale() == 2 || isTablet() || originalFontSize_ > 12) texture()->setAntiAliasTexParameters();
        else texture()->setAliasTexParameters();
        const sg::Size shadow = properties_->shadowOffset;
        // Only a negative shadow side moves the texture's origin: a shadow of (-2, 3) gives (-2,
        // 0). The transform adds this, so the letters stay in place while the shadow reaches out
        // to the left or below.
        const sg::Point offset{shadow.width < 0 ? shadow.width : 0, shadow.height < 0 ? shadow.height : 0};
        if (offset != textureOffset_) {
            textureOffset_ = offset;
            transformDirty_ = inverseDirty_ = true;
        }
    }
    redrawMask_ = true;
}

float KTLabel::getDynamicFontSize(const KTText& text) {
    float hi = originalFontSize_;
    // Sizes of 5 and below are returned as they are, fitting or not, because the search does not
    // start under 5.
    if (textFitsWithFontSize(text, hi) || hi - 5 <= 0) return hi;
    // Halve at most 32 times (an ordinary search ends within 28). Once lo and hi are
    // neighbouring floats their midpoint rounds to lo, which fits, and nothing would
    // move again; a size that is not finite never narrows at all. Either way lo, the
    // largest size tried that fits, is the answer.
    float lo = 5;
    for (int halvings = 0; halvings < 32 && hi - lo > 0; ++halvings) {
        const float mid = (hi + lo) * 0.5f;
        if (!(mid > lo)) break;
        if (textFitsWithFontSize(text, mid)) lo = mid;
        else hi = mid - 0.25f;
    }
    // The quarter step below a failed size can carry hi past lo, and the smaller is taken. With a
    // start of 20 and 12 as the largest fit, 12.5 fails, sizes up to 11.797 fit, 12.023 fails and
    // hi becomes 11.773, which is returned.
    return std::min(hi, lo);
}

bool KTLabel::textFitsWithFontSize(const KTText& text, float size) {
    KTFontPtr f = KTFontProperties::fontWithNameSize(properties_->fontName(), size);
    // Autoscale wants the text on one line within the width and does not look at the height.
    // Otherwise the text may wrap at the width and its height must fit.
    if (properties_->autoscale) return text.singleLineSize(f).width <= dimensions_.width;
    return text.multiLineSizeWithWidth(f, dimensions_.width).height <= dimensions_.height;
}

void KTLabel::setStringWithProperties(const KTText& text) {
    // Recorded before the texture is made, so a text that cannot be drawn is not tried again on
    // each frame.
    renderedString_ = text;
    dirty_ = false;
    sg::Size size = dimensions_;
    // A box with either side zero takes both sides from the text's single-line size; dimensions_
    // itself stays as it was.
    if (size.width == 0 || size.height == 0)
        size = text.singleLineSize(KTFontProperties::fontWithNameSize(properties_->fontName(), properties_->fontSize));
    // From layout units to pixels: with both scales at 2, a 100 by 20 box becomes 400 by 80.
    const float s = ipadScale() * contentScale();
    sg::TexturePtr t =
        textureWithStringDimensionsAndFontProperties(text, {size.width * s, size.height * s}, *properties_);
    const bool retina = contentScale() == 2;
    resolutionType_ = isTablet() ? (retina ? 4 : 3) : (retina ? 2 : 1);
    // A null texture is stored too, so a failed drawing shows nothing instead of the previous
    // text.
    setTexture(t);
    if (t) setTextureRect(sg::Rect(sg::Point(0, 0), t->contentSize()));
    else setTextureRect(sg::Rect());
}

int KTLabel::maxTextureSize() {
    GLint size = 0;
    gfx::gl().GetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
    // The query leaves size at 0 when it fails, and 2048 is then assumed.
    return size > 0 ? size : 2048;
}

gfx::Image KTLabel::bitmapWithStringDimensionsAndFontProperties(const KTText& text, sg::Size pixels,
                                                               const KTFontProperties& p) {
    if (!p.renderFont()) return {};
    // Box sizes come from downloaded libraries: check them as floats before
    // they become pixel counts.
    const float limit = static_cast<float>(maxTextureSize());
    for (float side : {pixels.width, pixels.height})
        if (!std::isfinite(side) || side <= 0 || side > limit) {
            XR_LOG_WARNING("label box %@ x %@ pixels cannot be drawn", pixels.width, pixels.height);
            return {};
        }
    // Rounds up so that a fraction of a pixel is not cut off: 100.2 becomes 101. The range check
    // above has to come first, since converting a float that does not fit an int is undefined.
    const int W = static_cast<int>(std::ceil(pixels.width)), H = static_cast<int>(std::ceil(pixels.height));
    const sg::Point pad = p.shadowStrokePadding();
    // The shadow and stroke need room outside the text box, so the limit is checked again: with a
    // limit of 2048, a box of 2046 passes the first check but fails here with a padding of 4.
    const int wide = W + static_cast<int>(pad.x), high = H + static_cast<int>(pad.y);
    if (wide > maxTextureSize() || high > maxTextureSize()) {
        XR_LOG_WARNING("label bitmap %@ x %@ is beyond the largest texture", wide, high);
        return {};
    }
    // Text is laid out in the box without padding, while the bitmap has the padded size.
    return text.drawWithSize({static_cast<float>(W), static_cast<float>(H)}, p, wide, high);
}

sg::TexturePtr KTLabel::textureWithStringDimensionsAndFontProperties(const KTText& text, sg::Size pixels,
                                                                    const KTFontProperties& p) {
    gfx::Image image = bitmapWithStringDimensionsAndFontProperties(text, pixels, p);
    if (image.empty()) return nullptr;
    auto texture = std::make_shared<sg::Texture2D>();
    if (!texture->initWithData(image.pixels.data(), gfx::PixelFormat::RGBA8888, image.width, image.height,
                               sg::Size(static_cast<float>(image.width), static_cast<float>(image.height))))
        return nullptr;
    // Marks the colours as already multiplied by alpha, so that blending does not apply alpha a
    // second time.
    texture->setHasPremultipliedAlpha(true);
    return texture;
}

// ---- colour -------------------------------------------------------------------------------------

bool KTLabel::isLabelVisible() const {
    const auto active = activeString();
    return active && active->length() > 0 && isVisible();
}

bool KTLabel::visitable() {
    if (!isLabelVisible()) return false;
    // Zero opacity alone does not hide the label, as a colour offset can add alpha back.
    if (opacity() == 0 && colorOffset().a == 0) return false;
    // A label that serves as a mask is left out of normal drawing unless maskVisitable_ is set.
    return isMaskedBy_.empty() || maskVisitable_;
}

void KTLabel::setColor(sg::Color3B c) {
    colorTransform_->setColorTransform(c);
    redrawMask_ = true;
}
// Before initialisation this reads black, and opacity() reads 0, instead of failing on a missing
// transform.
sg::Color3B KTLabel::color() const { return colorTransform_ ? colorTransform_->colorTransform() : sg::Color3B{0, 0, 0}; }
void KTLabel::setOpacity(uint8_t o) {
    colorTransform_->setAlphaTransform(o);
    redrawMask_ = true;
}
uint8_t KTLabel::opacity() const { return colorTransform_ ? colorTransform_->alphaTransform() : 0; }
void KTLabel::setCurrentShader(const std::string& key) {
    // Returns early only if a program is present, so a lookup that failed before is repeated. An
    // empty key is recorded but leaves the program as it was.
    if (key == currentShader_ && shaderProgram()) return;
    if (key != currentShader_) redrawMask_ = true;
    currentShader_ = key;
    if (!key.empty()) setShaderProgram(sg::ShaderCache::shared().programForKey(key));
}

const KTMaskPtr& KTLabel::getMask() const {
    // Static, so the returned reference outlives the call.
    static const KTMaskPtr none;
    return none;
}

bool KTLabel::needsMaskRedraw() {
    // Reading clears the flag, so a change is reported once; a second caller would be told false.
    const bool r = redrawMask_;
    redrawMask_ = false;
    return r;
}

// ---- scene graph --------------------------------------------------------------------------------

void KTLabel::visit(const sg::CullBox* box) {
    if (!visitable()) return;
    // Must run before the sprite's visit, because it sets the texture and quad and may mark the
    // transform dirty. Text on a hidden label stays pending until the label is shown.
    render();
    sg::Sprite::visit(box);
}

void KTLabel::setPosition(sg::Point p) {
    // An unchanged position leaves the cached transform in use.
    if (p == position_) return;
    sg::Sprite::setPosition(p);
}

sg::AffineTransform KTLabel::nodeToParentTransform() {
    if (!transformDirty_) return transform_;
    const float s = ipadScale();
    // The texture is larger by the iPad scale, so the node scale is divided by it to bring the
    // label back to its layout size.
    const float sx = scaleX_ / s, sy = scaleY_ / s;
    float c = 1, sn = 0;
    if (rotation_ != 0) {
        // Minus pi / 180 turns degrees into radians and makes positive angles clockwise: at 90, c
        // is 0 and sn is -1, so the x axis points down.
        const float r = -0.017453292f * rotation_;
        c = std::cos(r);
        sn = std::sin(r);
    }
    // Scale after a rotation by -rotation degrees; anchor and skew play no
    // part: the texture hangs from the position at its lower-left corner.
    sg::AffineTransform m{sx * c, sy * sn, -sx * sn, sy * c, position_.x, position_.y};
    const float k = s * contentScale();
    if (k > 0) {
        // Snaps to whole device pixels, or the text would blur between them: with k = 2 and no
        // offset, 10.3 becomes 20.6, rounds to 21 and gives 10.5.
        m.tx = std::round((m.tx + textureOffset_.x) * k) / k;
        m.ty = std::round((m.ty + textureOffset_.y) * k) / k;
    }
    transform_ = m;
    transformDirty_ = false;
    redrawMask_ = true;
    return transform_;
}

void KTLabel::updateUniforms(const KTColorTransform& t) {
    kt::setColorTransformUniforms(shaderProgram().get(), t, texture().get());
}

void KTLabel::draw() {
    if (!texture()) return;
    // Each way out below must pop this again, or the label's colours would leak into the nodes
    // drawn next.
    KTColorTransform::pushColorTransform(*colorTransform_);
    const KTColorTransform t = KTColorTransform::currentTransform();
    // The shader follows from the combined transform, so a parent's colour change can switch it
    // from one frame to the next.
    setCurrentShader(t.shaderWithMask(false));
    if (!shaderProgram()) {
        // The shaders may not be loaded yet. They are loaded on demand and looked up once more; if
        // there is still no program, the label is skipped for this frame.
        if (!sg::ShaderCache::shared().programForKey(currentShader_)) KTShaders::ensureLoaded();
        setShaderProgram(sg::ShaderCache::shared().programForKey(currentShader_));
    }
    sg::ShaderProgram* p = shaderProgram().get();
    if (!p) {
        KTColorTransform::popColorTransform();
        return;
    }
    auto& gl = gfx::gl();
    gl.Enable(GL_BLEND);
    p->use();
    p->setUniformsForBuiltins();
    updateUniforms(t);
    t.setGLBlend();
    // Can be popped already, because t is a copy and stays valid for the palette below.
    KTColorTransform::popColorTransform();
    gl.Disable(GL_DEPTH_TEST);
    gl.Disable(GL_CULL_FACE);
    if (t.paletteTexture()) sg::glstate::bindTexture2DN(1, t.paletteTexture()->name());
    sg::glstate::bindTexture2DN(0, texture()->name());
    // The vertex pointers below refer to quad_ in client memory, so no vertex array object may be
    // bound.
    sg::glstate::bindVAO(0);
    const auto* base = reinterpret_cast<const uint8_t*>(&quad_);
    constexpr GLsizei stride = sizeof(sg::V3F_C4B_T2F);
    sg::glstate::enableVertexAttribs((1u << kKTAttribPosition) | (1u << kKTAttribTexCoord));
    gl.VertexAttribPointer(kKTAttribPosition, 3, GL_FLOAT, GL_FALSE, stride, base);
    // The texture coordinates start at byte 16, after three position floats (12 bytes) and a
    // four-byte colour. The colour is not enabled as an attribute; colours reach the shader as
    // uniforms.
    gl.VertexAttribPointer(kKTAttribTexCoord, 2, GL_FLOAT, GL_FALSE, stride, base + 16);
    gl.DrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    sg::glstate::incrementDrawCalls();
    // Undoes a blend equation that setGLBlend may have set, so the next node starts from the
    // default.
    KTColorTransform::restoreDefaultBlendEquation();
}

void KTLabel::fixBoundsUpwards() {
    // A label used as a mask does not push its bounds up to its parents.
    if (!isMaskedBy_.empty()) return;
    const float s = ipadScale();
    fixBoundsUpwardsRect(sg::Rect(0, 0, dimensions_.width * s, dimensions_.height * s));
}

void KTLabel::fixBoundsUpwardsRect(sg::Rect r) {
    CGBBox box;
    // Sorts the edges, so a rectangle with negative sides still gives a valid box; the rectangle
    // itself goes upwards unsorted.
    box.min = {std::min(r.minX(), r.maxX()), std::min(r.minY(), r.maxY())};
    box.max = {std::max(r.minX(), r.maxX()), std::max(r.minY(), r.maxY())};
    kt::setBounds(this, box);
    kt::fixBoundsUpwardsRect(this, r);
}

// ---- attributed label ---------------------------------------------------------------------------

void KTAttributedLabel::setString(const KTText& text) {
    // The rendered text has lost its tags: the same marked-up text is
    // recognised by the text as set.
    if (!dirty() && originalString_ && (renderedString() || pendingString()) &&
        text.isEqualToStringType(*originalString_))
        return;
    // Kept with its tags, since the base class stores the processed text. After an empty text
    // there is neither a rendered nor a pending string, so the check above lets the old text be
    // set again.
    originalString_ = text;
    KTLabel::setString(text);
}

KTText KTAttributedLabel::optionalProcessingWithProperties(const KTText& text, KTFontProperties& properties) {
    // Runs when a text is set and again when it is measured. sizeToString therefore passes on the
    // tagged text, not this result.
    return text.processAttributesIfApplicable(properties);
}
