#pragma once
// The framework's text node: a sprite whose texture is a picture of its
// text, drawn with its style record into a bitmap in device pixels and made
// again, lazily, on the next visit after the text, box or style changed,
// with the font shrunk until the text fits its box. KTAttributedLabel reads
// the tag markup. Main thread only.

#include <memory>
#include <optional>
#include <string>

#include "framework/display/render/KTColorTransform.h"
#include "framework/display/render/KTMask.h"
#include "framework/display/render/KTVisit.h"
#include "framework/ui/text/KTFontProperties.h"
#include "framework/ui/text/KTText.h"
#include "platform/scenegraph/Sprite.h"

class KTLabel : public sg::Sprite, public KTColorTransformNode, public KTMaskableProtocol, public KTVisitHooks {
    XR_OBJECT(KTLabel, sg::Sprite)
public:
    KTLabel();
    ~KTLabel() override;

    // ---- construction ----
    static std::shared_ptr<KTLabel> labelWithStringDimensionsAndFontProperties(const KTText& text, sg::Size dimensions,
                                                                               KTFontPropertiesPtr properties);
    // The key is not used: texts are localised before they get here.
    static std::shared_ptr<KTLabel> labelWithStringDimensionsAndFontPropertiesWithLocalizationKey(
        const KTText& text, sg::Size dimensions, KTFontPropertiesPtr properties, const std::string& key);
    virtual void initWithStringDimensionsAndFontProperties(const KTText& text, sg::Size dimensions,
                                                           KTFontPropertiesPtr properties);
    // The asset factory's label maker: plain or attributed labels by the
    // factory's class names, from a text element's properties.
    static void install();

    // ---- text ----
    virtual void setString(const KTText& text);
    void setString(const std::string& text) { setString(KTText(text)); }
    void setString(const char* text) { setString(KTText(text)); }
    // The pending text when there is one, else the rendered one.
    virtual std::optional<KTText> string() const { return activeString(); }
    std::optional<KTText> activeString() const { return pendingString_ ? pendingString_ : renderedString_; }
    const std::optional<KTText>& pendingString() const { return pendingString_; }
    const std::optional<KTText>& renderedString() const { return renderedString_; }
    void setDimensionsForString(sg::Size size, const std::optional<KTText>& text);
    // Keeps the text as set (a marked-up one with its tags).
    void setDimensions(sg::Size size) { setDimensionsForString(size, string()); }
    sg::Size dimensions() const { return dimensions_; }
    sg::Size originalDimensions() const { return originalDimensions_; }
    void setOriginalDimensions(sg::Size s) { originalDimensions_ = s; }
    // Grows or shrinks the box's height to the wrapped text (top edge kept);
    // the change in height.
    float sizeToString(const KTText& text);
    // The same for the width (right edge kept); the change in width.
    float sizeToStringHorizontal(const KTText& text);
    virtual KTText optionalProcessingWithProperties(const KTText& text, KTFontProperties& properties);
    KTFontPtr font() const;
    int nsLineBreakMode() const { return properties_->nsLineBreakMode(); }

    // ---- style (a change re-renders on the next visit) ----
    float fontSize() const { return originalFontSize_; }
    void setFontSize(float size);
    std::string fontName() const { return properties_->fontName(); }
    void setFontName(const std::string& name);
    bool bold() const { return properties_->bold; }
    void setBold(bool b);
    bool italic() const { return properties_->italic; }
    void setItalic(bool i);
    bool autoscale() const { return properties_->autoscale; }
    void setAutoscale(bool a);
    sg::Color3B textColor() const { return properties_->textColor; }
    void setTextColor(sg::Color3B c);
    sg::Color3B shadowColor() const { return properties_->shadowColor; }
    void setShadowColor(sg::Color3B c);
    sg::Color3B strokeColor() const { return properties_->strokeColor; }
    void setStrokeColor(sg::Color3B c);
    sg::Size shadowOffset() const { return properties_->shadowOffset; }
    void setShadowOffset(sg::Size o);
    float shadowBlur() const { return properties_->shadowBlur; }
    void setShadowBlur(float b);
    float strokeSize() const { return properties_->strokeSize; }
    void setStrokeSize(float s);
    int horizontalAlignment() const { return properties_->alignment; }
    void setHorizontalAlignment(int a);
    int verticalAlignment() const { return properties_->verticalAlignment; }
    void setVerticalAlignment(int a);
    int lineBreakMode() const { return properties_->lineBreakMode; }
    void setLineBreakMode(int m);
    bool autoblock() const { return autoblock_; }
    void setAutoblock(bool a);
    const KTFontPropertiesPtr& properties() const { return properties_; }
    void setProperties(KTFontPropertiesPtr p) { properties_ = std::move(p); }
    bool dirty() const { return dirty_; }
    sg::Point textureOffset() const { return textureOffset_; }
    // 1 phone, 2 phone retina, 3 tablet, 4 tablet retina.
    int textureResolutionType() const { return resolutionType_; }

    // ---- rendering ----
    void render();
    float getDynamicFontSize(const KTText& text);
    virtual bool textFitsWithFontSize(const KTText& text, float size);
    virtual void setStringWithProperties(const KTText& text);
    // The texture of a text in a box of pixels, with the record's margin;
    // none for a box side that is not finite, 0 or less or beyond the GL
    // maximum texture size, or a record whose font gives no face.
    static sg::TexturePtr textureWithStringDimensionsAndFontProperties(const KTText& text, sg::Size pixels,
                                                                      const KTFontProperties& properties);
    // The bitmap alone (what the texture is made from); empty as above.
    static gfx::Image bitmapWithStringDimensionsAndFontProperties(const KTText& text, sg::Size pixels,
                                                                 const KTFontProperties& properties);
    static int maxTextureSize();

    // ---- colour (KTColorTransformProtocol) ----
    sg::Node* timelineNode() override { return this; }
    bool visitable() override;
    bool isLabelVisible() const;
    void setColor(sg::Color3B c) override;
    sg::Color3B color() const override;
    void setOpacity(uint8_t o) override;
    uint8_t opacity() const override;
    void setColorTransform(KTColorTransformPtr t) {
        colorTransform_ = t ? std::move(t) : std::make_shared<KTColorTransform>();
        redrawMask_ = true;
    }
    const std::string& currentShader() const { return currentShader_; }
    void setCurrentShader(const std::string& key);

    // ---- masks: a label is masked, never a mask ----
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

    // ---- scene graph ----
    sg::Node* visitNode() override { return this; }
    void prerenderVisit() override {}
    void visit(const sg::CullBox* box) override;
    void setPosition(sg::Point p) override;
    sg::AffineTransform nodeToParentTransform() override;
    void draw() override;
    void updateUniforms(const KTColorTransform& t);
    void fixBoundsUpwards() override;
    void fixBoundsUpwardsRect(sg::Rect r);

protected:
    void colorStateChanged() override { redrawMask_ = true; }
    template <class T>
    void changeStyle(T& field, const T& value) {
        if (field == value) return;
        dirty_ = true;
        field = value;
        setString(textForRestyle());
    }
    KTText activeOrEmpty() const { return activeString().value_or(KTText()); }
    // The text a style change queues again.
    virtual KTText textForRestyle() const { return activeOrEmpty(); }

private:
    bool masked_ = false;
    bool redrawMask_ = true;
    bool maskVisitable_ = false;
    bool autoblock_ = true;
    bool dirty_ = true;
    std::string currentShader_;
    std::optional<KTText> pendingString_;
    std::optional<KTText> renderedString_;
    float originalFontSize_ = 0;
    KTFontPropertiesPtr properties_;
    sg::Size dimensions_{0, 0};
    sg::Size originalDimensions_{0, 0};
    sg::Point textureOffset_{0, 0};
    int resolutionType_ = 0;
};
using KTLabelPtr = std::shared_ptr<KTLabel>;

class KTAttributedLabel : public KTLabel {
    XR_OBJECT(KTAttributedLabel, KTLabel)
public:
    void setString(const KTText& text) override;
    using KTLabel::setString;
    // The text as set, with its tags.
    std::optional<KTText> string() const override { return originalString_; }
    const std::optional<KTText>& originalString() const { return originalString_; }
    KTText optionalProcessingWithProperties(const KTText& text, KTFontProperties& properties) override;

protected:
    // The marked-up text, so that its tags are read again with the new style.
    KTText textForRestyle() const override { return originalString_.value_or(KTText()); }

private:
    std::optional<KTText> originalString_;
};
