#pragma once
// Text rasterising with Pango and Cairo, with fonts loaded explicitly from a
// folder (the bundle's fonts/) so that the same string gives the same pixels
// on every machine. Main thread only.

#include "platform/graphics/Image.h"

#include <cstdint>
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

struct TextStyle {
    // A family of the loaded fonts ("DejaVu Sans"). A family that is not
    // loaded falls back to the loaded font of its kind: serif names to the
    // serif family, mono/courier names to the monospaced one, all others to
    // the default family (see setDefaultFontFamily).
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

TextMetrics measureText(const std::string& utf8, const TextStyle& style);

// Draws into a premultiplied RGBA8888 image. With width/height 0 the image
// has the measured size; otherwise the text is placed in the given box by the
// style's alignment and `vertical`, clipped to it.
Image renderText(const std::string& utf8, const TextStyle& style, int width = 0, int height = 0,
                 VerticalAlignment vertical = VerticalAlignment::Top);

} // namespace gfx
