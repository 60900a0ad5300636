#pragma once
// Plain and attributed text for labels: the tag markup (colour, bold,
// italic, underline, stroke) and its parser, the style record applied to
// attributed text, and the measuring and drawing of both kinds of text with
// a style record into a label's bitmap. Offsets and lengths are in bytes of
// the UTF-8 text. Main thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/ui/text/KTFontProperties.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/Text.h"

struct KTParagraphStyle {
    int alignment = 0; // text-layout alignment: 0 left, 1 right, 2 centre (see ctTextAlignment)
    int lineBreakMode = 0;
    bool operator==(const KTParagraphStyle&) const = default;
};

// One dictionary of text attributes; an attribute that is not set is absent.
struct KTTextAttributes {
    std::optional<KTFont> font;
    std::optional<gfx::Color4B> foregroundColor;
    std::optional<int> underlineStyle; // 1: single
    std::optional<gfx::Color4B> strokeColor;
    std::optional<double> strokeWidth; // percent of the font size; negative: stroked and filled
    std::optional<KTParagraphStyle> paragraphStyle;
    // Drawn with the gradient fill (the foreground colour of the text that
    // was re-fitted with a gradient).
    bool gradientFill = false;

    bool empty() const;
    // The other's attributes replace these where set.
    void addAttributes(const KTTextAttributes& other);
    bool operator==(const KTTextAttributes& other) const;
};

struct KTRange {
    uint32_t location = 0;
    uint32_t length = 0;
    bool operator==(const KTRange&) const = default;
};

// Attributed text: the characters and runs that cover them without overlap.
class KTAttributedString {
public:
    struct Run {
        KTRange range;
        KTTextAttributes attributes;
    };
    KTAttributedString() = default;
    explicit KTAttributedString(std::string text);
    const std::string& string() const { return text_; }
    const std::vector<Run>& runs() const { return runs_; }
    // Adds over a range (clamped to the text); the new values win where set.
    void addAttributes(const KTTextAttributes& attributes, KTRange range);
    // The attributes at a byte offset (empty past the end).
    KTTextAttributes attributesAt(size_t index) const;
    bool operator==(const KTAttributedString& other) const;

private:
    void split(uint32_t at);
    std::string text_;
    std::vector<Run> runs_;
};
using KTAttributedStringPtr = std::shared_ptr<const KTAttributedString>;

// Text as labels hold it: plain, or attributed.
class KTText {
public:
    KTText() = default;
    KTText(std::string plain) : plain_(std::move(plain)) {}
    KTText(const char* plain) : plain_(plain) {}
    explicit KTText(KTAttributedStringPtr attributed) : attributed_(std::move(attributed)) {
        if (attributed_) plain_ = attributed_->string();
    }
    bool isAttributed() const { return attributed_ != nullptr; }
    const std::string& string() const { return plain_; }
    const KTAttributedStringPtr& attributed() const { return attributed_; }
    size_t length() const { return plain_.size(); }
    // Characters only.
    bool isEqualToString(const KTText& other) const { return plain_ == other.plain_; }
    // Same kind and, for attributed text, same characters and attributes.
    bool isEqualToStringType(const KTText& other) const;

    // ---- markup ----
    // Plain text: the tags made into attributes over the record's base
    // attributes, or plain text when they give none. Attributed: itself.
    KTText processAttributesIfApplicable(KTFontProperties& properties) const;
    // The tag-free text with the tags' attributes only.
    KTText attributedStringFromTaggedStringWithProperties(KTFontProperties& properties) const;
    // Plain: itself. Attributed: the record's base attributes with the
    // text's own over them.
    KTText stringWithAttributesFromProperties(const KTFontProperties& properties) const;
    // Every run keeps its face at the font's size, takes the line-break
    // mode, and (with a gradient) runs in exactly the text colour take the
    // gradient fill.
    KTAttributedString stringWithAttributesFromFont(const KTFont& font, int lineBreakMode,
                                                    std::optional<gfx::Color4B> textColor, bool gradientFill) const;

    // ---- measuring, in the font's units ----
    sg::Size singleLineSize(const KTFontPtr& font) const;
    sg::Size multiLineSizeWithWidth(const KTFontPtr& font, float width, int lineBreakMode = 0) const;
    sg::Size multiLineSizeWithHeight(const KTFontPtr& font, float height, int lineBreakMode = 0) const;
    sg::Size multiLineSizeWithSize(const KTFontPtr& font, sg::Size size, int lineBreakMode) const;

    // ---- drawing into a label's bitmap ----
    // The rectangle the text is drawn in, in the text's own space (plain:
    // y down from the top margin; attributed: y up from the bottom).
    sg::Rect getDrawRectForProperties(const KTFontProperties& properties, const KTFontPtr& font,
                                      sg::Size dimensions) const;
    // Draws into a bitmap of pixelsWide x pixelsHigh laid out for a box of
    // `dimensions` pixels (the bitmap adds the record's margin).
    gfx::Image drawWithSize(sg::Size dimensions, const KTFontProperties& properties, int pixelsWide,
                            int pixelsHigh) const;

private:
    std::string plain_;
    KTAttributedStringPtr attributed_;
};

// Plain-text measuring and drawing; one instance of the strategy the text
// layer suits serves the process.
class NSStringMethods {
public:
    virtual ~NSStringMethods() = default;
    static NSStringMethods& stringMethods();
    // Serves another strategy in its place (null: the chosen one again);
    // the caller keeps it alive while it serves.
    static void setStringMethods(NSStringMethods* methods);
    virtual sg::Size multiLineSizeForStringWithFontWithSizeAndLineBreakMode(const std::string& string,
                                                                            const KTFontPtr& font, sg::Size size,
                                                                            int lineBreakMode) const;
    // Draws into `image` (already sized) the text in a rectangle given in
    // image pixels (top-left origin, y down).
    virtual void drawStringInRectWithProperties(const std::string& string, sg::Rect rect,
                                                const KTFontProperties& properties, gfx::Image& image) const;
    // The repeating one-pixel-wide gradient fill for a text drawn in rect
    // (image pixels, y down).
    static std::shared_ptr<const gfx::Image> fillGradientForString(const std::string& string, const KTFontPtr& font,
                                                                    int lineBreakMode,
                                                                    const KTFontProperties& properties, sg::Rect rect,
                                                                    int imageHeight);
};

// Measures with attributes: wrapped text reports the lines it takes, not
// limited by the height given.
class NSStringMethodsIOS7 : public NSStringMethods {
public:
    sg::Size multiLineSizeForStringWithFontWithSizeAndLineBreakMode(const std::string& string, const KTFontPtr& font,
                                                                    sg::Size size, int lineBreakMode) const override;
    void drawStringInRectWithProperties(const std::string& string, sg::Rect rect, const KTFontProperties& properties,
                                        gfx::Image& image) const override;
};

// The older measure: only the lines that fit in the height given.
class NSStringMethodsIOS6 : public NSStringMethods {
public:
    sg::Size multiLineSizeForStringWithFontWithSizeAndLineBreakMode(const std::string& string, const KTFontPtr& font,
                                                                    sg::Size size, int lineBreakMode) const override;
    void drawStringInRectWithProperties(const std::string& string, sg::Rect rect, const KTFontProperties& properties,
                                        gfx::Image& image) const override;
};

// The text layer's style for a record's font (colour, alignment, mode, and
// shadow with y turned down); no stroke.
gfx::TextStyle ktTextStyle(const KTFont& font, const KTFontProperties& properties);
