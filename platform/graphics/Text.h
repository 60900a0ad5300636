#pragma once
// Text rasterising with Pango and Cairo, with fonts loaded explicitly from a
// folder (the bundle's fonts/) so that the same string gives the same pixels
// on every machine. Main thread only.

#include "platform/graphics/Image.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace gfx {

struct Color4B {
    uint8_t r = 255, g = 255, b = 255, a = 255;
};

enum class TextAlignment { Left, Center, Right };
// How lines longer than maxWidth end: wrapped at words (then characters), at
// characters, left as they are (clipped by the bitmap), or cut with an
// ellipsis at the start, end or middle (one line per paragraph).
enum class LineBreak { WordWrap, CharWrap, Clip, TruncateHead, TruncateTail, TruncateMiddle };

struct GradientStop {
    double location = 0; // 0 at the top of the text, 1 at the bottom
    Color4B color;
};
enum class VerticalAlignment { Top, Center, Bottom };

// A span of attributed text: what it changes of the style. Where spans
// overlap, the later one in the list wins for each thing it sets.
struct TextRun {
    size_t start = 0;  // byte offset into the UTF-8 text
    size_t length = 0; // bytes
    // A font name (see TextStyle::fontFamily) and pixel size; empty and 0
    // keep the style's. A name that gives no face leaves the style's font.
    std::string font;
    double fontSize = 0;
    bool hasColor = false;
    Color4B color;
    bool underline = false;
    // An outline of |strokeWidthPercent| % of the run's size, drawn under
    // the fill (negative and positive alike: the glyphs are also filled).
    bool hasStroke = false;
    Color4B strokeColor{0, 0, 0, 255};
    double strokeWidthPercent = 0;
};

struct TextStyle {
    // A font name: a family of the loaded fonts ("DejaVu Sans"), one of its
    // faces ("DejaVu Sans-BoldItalic", see fontFaceNames) or a name of the
    // alias table (font-aliases.txt beside the fonts), case ignored. Empty
    // means the default family. A name that gives no face draws nothing and
    // measures (0, 0). A face sets weight and slant; bold and italic apply
    // to families only.
    std::string fontFamily;
    double fontSize = 12; // pixel size of the em
    bool bold = false;
    bool italic = false;
    Color4B color;
    // When not empty, the glyphs are filled with this vertical gradient
    // instead of `color`.
    std::vector<GradientStop> gradient;

    // An outline of strokeWidth pixels around the glyphs, drawn under the fill.
    double strokeWidth = 0;
    Color4B strokeColor{0, 0, 0, 255};

    // A shadow of the text (and its outline), shifted by the offset (pixels,
    // x to the right, y down) and blurred by shadowBlur pixels.
    bool shadow = false;
    double shadowOffsetX = 0;
    double shadowOffsetY = 0;
    double shadowBlur = 0;
    Color4B shadowColor{0, 0, 0, 128};

    TextAlignment alignment = TextAlignment::Left;
    // Lines are broken (or cut) at this width by lineBreak; 0: one line per "\n".
    double maxWidth = 0;
    LineBreak lineBreak = LineBreak::WordWrap;
    // Extra space between lines, in pixels.
    double lineSpacing = 0;

    // Attributed spans over the text.
    std::vector<TextRun> runs;
    // When set, glyphs without a colour of their own are filled with this
    // image, repeated from the bitmap's top-left corner (see
    // gradientFillImage); it wins over `gradient` and `color`.
    std::shared_ptr<const Image> fillImage;
    // The outline is drawn over the fill and casts no shadow (text drawn in
    // two passes, fill then stroke), instead of under it.
    bool strokeOverFill = false;
};

// The size a text takes laid out within a size.
struct TextSize {
    double width = 0;
    double height = 0;
    int lines = 0;
    double lineHeight = 0; // of the first line
};

struct TextMetrics {
    // The laid-out text (logical extents, every line), without stroke or shadow.
    double textWidth = 0;
    double textHeight = 0;
    double baseline = 0; // from the top of the text to the first line's baseline
    int lines = 0;
    // The bitmap that holds text, stroke and shadow, and where the text's
    // top-left corner sits in it.
    int width = 0;
    int height = 0;
    double textX = 0;
    double textY = 0;
};

// Loads every font file of a folder and uses them from then on, in place of
// any earlier set. False and an error text when the folder has no font.
bool loadFonts(const std::string& directory, std::string* error = nullptr);
// The folder used when text is drawn before loadFonts: $XR_FONTS_DIR, else
// $XR_BUNDLE_DIR/fonts, else the first bundle/fonts found from the working
// directory or the executable's folder upwards. Empty when none.
std::string defaultFontsDirectory();
// The families of the loaded fonts, sorted.
std::vector<std::string> fontFamilies();
void setDefaultFontFamily(const std::string& family); // "DejaVu Sans" at start
// Drops the loaded fonts (they load again on next use).
void unloadFonts();

// True when the name gives a face of the loaded fonts.
bool fontExists(const std::string& name);
// The faces of a family (or of the family an alias names) as
// "Family-Style" names, the style one of Regular, Bold, Italic, BoldItalic
// (oblique counts as italic), or the face's own style without spaces. Empty
// for a family that is not loaded.
std::vector<std::string> fontFaceNames(const std::string& family);

TextMetrics measureText(const std::string& utf8, const TextStyle& style);

// The one measure for laid-out text: wrapped at maxWidth by the style's
// lineBreak (0, negative or not finite: one line per paragraph) and, when
// maxHeight is finite, only the whole lines that fit in it. Logical extents,
// without stroke or shadow; the empty text measures (0, 0).
TextSize measureTextWithin(const std::string& utf8, const TextStyle& style, double maxWidth, double maxHeight);
// Where the caret before byte `index` stands in the text laid out as
// measureTextWithin lays it out: x and y of its top (from the text's
// top-left corner) and its height, in pixels.
struct CaretBox {
    double x = 0, y = 0, height = 0;
};
CaretBox caretBox(const std::string& utf8, const TextStyle& style, double maxWidth, size_t index);
inline TextSize measureSingleLine(const std::string& utf8, const TextStyle& style) {
    return measureTextWithin(utf8, style, 0, std::numeric_limits<double>::infinity());
}

// A one-pixel-wide image `height` high that repeats the gradient once per
// line: `lines` spans of `lineSpan` pixels from `top` (stop location 0 at
// each span's top, 1 at its bottom); outside the spans it is transparent.
Image gradientFillImage(const std::vector<GradientStop>& stops, int height, double top, double lineSpan, int lines);

// Draws into a premultiplied RGBA8888 image. With width/height 0 the image
// has the measured size; otherwise the text is placed in the given box by the
// style's alignment and `vertical`, clipped to it.
Image renderText(const std::string& utf8, const TextStyle& style, int width = 0, int height = 0,
                 VerticalAlignment vertical = VerticalAlignment::Top);

// Draws into a width x height premultiplied RGBA8888 image the text laid
// out in a frame (pixels, top-left origin, y down): wrapped or cut at the
// frame's width by the style's lineBreak, aligned within that width, filled
// from the frame's top. Stroke and shadow may pass the frame; the bitmap
// clips. Empty when the font gives no face or the size is out of range.
Image renderTextInFrame(const std::string& utf8, const TextStyle& style, int width, int height, double frameX,
                        double frameY, double frameWidth, double frameHeight);

} // namespace gfx
