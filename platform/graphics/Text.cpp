/*
 * Lays out, measures and paints UTF-8 text with Pango and Cairo, using only fonts loaded from one
 * folder. One shared set of font state holds the Pango context, the known families and faces and
 * the aliases; it is filled by an explicit load or on first need from a default folder. Measuring
 * and drawing both go through layOut, which resolves the font name, builds the Pango layout and
 * works out the box that text, stroke and shadow cover. The drawing calls then choose where the
 * layout origin goes and let paint put shadow, outlines and fill into an RGBA image. If no font
 * can be resolved, they return empty or default results.
 */
#include "platform/graphics/Text.h"

#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <tuple>
#include <unistd.h>

#include "platform/foundation/ReadFile.h"

namespace gfx {
namespace {

namespace fs = std::filesystem;

// One loaded face: its family, its style name as we give it
// ("Regular", "Bold", "Italic", "BoldItalic" or the face's own), and what
// Pango needs to pick it.
struct Face {
    // As fontconfig reports it, with its case kept; lookups ignore case through sameName.
    std::string family;
    std::string style;
    PangoWeight weight = PANGO_WEIGHT_NORMAL;
    PangoStyle slant = PANGO_STYLE_NORMAL;
};

struct Fonts {
    PangoFontMap* map = nullptr;
    PangoContext* context = nullptr;
    std::vector<std::string> families;
    std::vector<Face> faces;                    // sorted by family, then style
    std::map<std::string, std::string> aliases; // lower-case name -> font name
    // Stands in for an empty font name. It passes through resolveName like any other name, so it
    // may also be an alias or a face such as "Family-Bold".
    std::string defaultFamily = "DejaVu Sans";
    // Set before the default folder is searched and after a successful load, so that a failed
    // search is not repeated on each call. unloadFonts clears it.
    bool triedDefault = false;
};

// The state is created on first use and lives until the program ends. Nothing here takes a lock,
// so calls that load, unload or use fonts must not overlap between threads.
Fonts& fonts() {
    static Fonts f;
    return f;
}

// Leaves defaultFamily and triedDefault as they are: a chosen default survives a reload, and the
// caller decides whether the default folder may be searched again.
void release(Fonts& f) {
    if (f.context) g_object_unref(f.context);
    if (f.map) g_object_unref(f.map);
    f.context = nullptr;
    f.map = nullptr;
    f.families.clear();
    f.faces.clear();
    f.aliases.clear();
}

// A live context means fonts are loaded, whichever folder they came from. Otherwise the default
// folder gets one attempt, and later calls fail at once until loadFonts succeeds or unloadFonts
// resets the flag.
bool ensureFonts() {
    Fonts& f = fonts();
    if (f.context) return true;
    if (f.triedDefault) return false;
    // Must be set before the search, so that an empty folder name or a failed load also counts as
    // the one attempt.
    f.triedDefault = true;
    std::string dir = defaultFontsDirectory();
    return !dir.empty() && loadFonts(dir, nullptr);
}

// Works byte by byte. The cast to unsigned char is needed because std::tolower is undefined for
// negative values, which bytes above 127 would give where char is signed.
std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool sameName(const std::string& a, const std::string& b) { return lower(a) == lower(b); }

// What a font name gives: a family with the style's flags, or one face.
struct Resolved {
    std::string family;
    // When true, weight and slant below come from the face and describe ignores the style's bold
    // and italic flags.
    bool face = false;
    PangoWeight weight = PANGO_WEIGHT_NORMAL;
    PangoStyle slant = PANGO_STYLE_NORMAL;
};

// Tries the name as an alias, then as a whole family, then as "Family-Style". Returns false and
// leaves out untouched when nothing matches. Needs the fonts to be loaded, since it searches only
// the lists that loadFonts fills.
bool resolveName(const std::string& asked, Resolved& out) {
    Fonts& f = fonts();
    std::string name = asked.empty() ? f.defaultFamily : asked;
    // Aliases are followed one step only: the target must be a family or a face, not another
    // alias.
    if (auto alias = f.aliases.find(lower(name)); alias != f.aliases.end()) name = alias->second;
    // Whole families come before the split at the dash, so a family whose own name contains a dash
    // is still found.
    for (const std::string& family : f.families)
        if (sameName(family, name)) {
            out.family = family;
            out.face = false;
            return true;
        }
    // The split is at the first dash: "Foo-BoldItalic" gives family "Foo" and style "BoldItalic",
    // which must match a style name made by styleNameOf.
    const size_t dash = name.find('-');
    if (dash == std::string::npos) return false;
    const std::string family = name.substr(0, dash), style = name.substr(dash + 1);
    for (const Face& face : f.faces)
        if (sameName(face.family, family) && sameName(face.style, style)) {
            out.family = face.family;
            out.face = true;
            out.weight = face.weight;
            out.slant = face.slant;
            return true;
        }
    return false;
}

// The caller owns the returned description and must free it.
PangoFontDescription* describe(const Resolved& r, bool bold, bool italic, double size) {
    PangoFontDescription* desc = pango_font_description_new();
    pango_font_description_set_family(desc, r.family.c_str());
    pango_font_description_set_weight(desc, r.face ? r.weight : bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_style(desc, r.face ? r.slant : italic ? PANGO_STYLE_OBLIQUE : PANGO_STYLE_NORMAL);
    // An absolute size is in device units, so the context's resolution does not scale it. A size
    // of 12 becomes 12 * 1024 = 12288 Pango units; the clamp keeps zero, negative and huge sizes
    // out of Pango.
    pango_font_description_set_absolute_size(desc, std::clamp(size, 0.5, 2048.0) * PANGO_SCALE);
    return desc;
}

// A string of blanks only gives an empty string; the test on a is needed because substr would
// throw when starting at npos.
std::string trim(const std::string& s) {
    size_t a = s.find_first_not_of(" \t\r"), b = s.find_last_not_of(" \t\r");
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

// "name = font name" lines; "#" starts a comment. Lines without "=" or
// with an empty side are skipped with a log line.
void loadAliases(const fs::path& file, std::map<std::string, std::string>& out) {
    Error error;
    const auto text = readFile(file.string(), &error);
    if (!text) {
        // A missing alias file is normal and stays silent; other read errors are logged. Either
        // way the fonts load without aliases.
        if (!isFileReadError(error, FileReadError::Missing)) std::fprintf(stderr, "fonts: %s\n", error.text().c_str());
        return;
    }
    std::istringstream in(*text);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        // The comment is cut off before the line is split, so an equals sign after "#" does not
        // count, and neither an alias nor a font name can contain "#".
        if (size_t hash = line.find('#'); hash != std::string::npos) line.resize(hash);
        if (trim(line).empty()) continue;
        const size_t eq = line.find('=');
        const std::string from = eq == std::string::npos ? std::string() : trim(line.substr(0, eq));
        const std::string to = eq == std::string::npos ? std::string() : trim(line.substr(eq + 1));
        if (from.empty() || to.empty()) {
            std::fprintf(stderr, "fonts: %s:%d: not \"name = font\", skipped\n", file.string().c_str(), number);
            continue;
        }
        // The key is lower-cased to match the lookup in resolveName. A later line for the same
        // name replaces the earlier one.
        out[lower(from)] = to;
    }
}

// Fills weight and slant from the fontconfig pattern and returns the style name used in
// "Family-Style". A face without weight or slant data counts as regular and upright, because the
// defaults stay when the lookup fails.
std::string styleNameOf(FcPattern* pattern, PangoWeight& weight, PangoStyle& slant) {
    int w = FC_WEIGHT_REGULAR, sl = FC_SLANT_ROMAN;
    FcPatternGetInteger(pattern, FC_WEIGHT, 0, &w);
    FcPatternGetInteger(pattern, FC_SLANT, 0, &sl);
    const bool bold = w >= FC_WEIGHT_BOLD, italic = sl != FC_SLANT_ROMAN;
    weight = bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL;
    slant = sl == FC_SLANT_ITALIC ? PANGO_STYLE_ITALIC : italic ? PANGO_STYLE_OBLIQUE : PANGO_STYLE_NORMAL;
    FcChar8* own = nullptr;
    std::string style;
    if (FcPatternGetString(pattern, FC_STYLE, 0, &own) == FcResultMatch && own)
        style = reinterpret_cast<const char*>(own);
    // Only the four usual faces are named by their flags; any other keeps
    // its own name (without spaces) so that it stays reachable.
    static const char* const kUsual[] = {"regular", "book", "normal", "roman", "bold", "italic", "oblique",
                                         "bold italic", "bold oblique", "bolditalic", "boldoblique"};
    const std::string l = lower(style);
    const bool usual = style.empty() || std::find(std::begin(kUsual), std::end(kUsual), l) != std::end(kUsual);
    // The flags decide, not the font's wording: a "Bold Oblique" face is named "BoldItalic", and a
    // "Book" face is named "Regular" when it is neither bold nor slanted.
    if (usual) return bold && italic ? "BoldItalic" : bold ? "Bold" : italic ? "Italic" : "Regular";
    // For example "Condensed Bold" becomes "CondensedBold", which a caller can then ask for after
    // the dash.
    style.erase(std::remove(style.begin(), style.end(), ' '), style.end());
    return style;
}

struct Box {
    double x0, y0, x1, y1;
    // Takes in o by its corners even if o has no area, so callers must leave out empty boxes that
    // should not stretch the result.
    void unite(const Box& o) {
        x0 = std::min(x0, o.x0);
        y0 = std::min(y0, o.y0);
        x1 = std::max(x1, o.x1);
        y1 = std::max(y1, o.y1);
    }
    Box grown(double d) const { return {x0 - d, y0 - d, x1 + d, y1 + d}; }
    Box shifted(double dx, double dy) const { return {x0 + dx, y0 + dy, x1 + dx, y1 + dy}; }
};

// Pango counts 1024 units to a pixel, so an x of 1536 becomes 1.5.
Box toBox(const PangoRectangle& r) {
    return {static_cast<double>(r.x) / PANGO_SCALE, static_cast<double>(r.y) / PANGO_SCALE,
            static_cast<double>(r.x + r.width) / PANGO_SCALE, static_cast<double>(r.y + r.height) / PANGO_SCALE};
}

// A laid-out string and where everything sits relative to the layout origin.
struct Laid {
    // Owned by this struct and released in its destructor, also when layOut fails halfway. Copying
    // a Laid would release the layout twice, so it is passed by reference.
    PangoLayout* layout = nullptr;
    // Pango's logical extents in pixels: the advance width and line heights, without stroke or
    // shadow. Alignment in a frame and the gradient fill are measured from it.
    Box logical{0, 0, 0, 0};
    Box all{0, 0, 0, 0}; // text, stroke and shadow
    ~Laid() {
        if (layout) g_object_unref(layout);
    }
};

// Widens 8 bits to Pango's 16 so that both ends map exactly: 0 stays 0 and 255 * 257 = 65535.
guint16 channel(uint8_t c) { return static_cast<guint16>(c * 257); }

// The runs as Pango attributes; byte offsets are clamped to the text.
void applyRuns(PangoLayout* layout, const TextStyle& style, const char* text, size_t textLength) {
    if (style.runs.empty()) return;
    // Runs start and end on whole characters: an index inside one (a run
    // made of part of a character, or counted on text that was not valid
    // UTF-8) is not something the shaper can take.
    const auto continuation = [&](size_t i) { return i < textLength && (text[i] & 0xC0) == 0x80; };
    PangoAttrList* list = pango_attr_list_new();
    for (const TextRun& run : style.runs) {
        size_t start = std::min(run.start, textLength);
        // Limiting the length to what is left before adding keeps start + length from overflowing
        // when a run uses a huge length to mean the rest of the text. With 10 bytes, start 4 and a
        // huge length, the end is 10.
        size_t end = std::min(textLength, start + std::min(run.length, textLength - start));
        while (start > 0 && continuation(start)) --start;
        while (continuation(end)) ++end;
        if (end <= start) continue;
        auto add = [&](PangoAttribute* attribute) {
            attribute->start_index = static_cast<guint>(start);
            attribute->end_index = static_cast<guint>(end);
            // The list takes ownership of the attribute. Using change rather than insert makes a
            // later run replace an earlier one of the same kind where they overlap, the same
            // precedence that strokeRunAt gives outlines.
            pango_attr_list_change(list, attribute);
        };
        if (!run.font.empty() || run.fontSize > 0) {
            Resolved r;
            // A run that sets only a size keeps the style's family. If the run's font cannot be
            // resolved, the run adds no font attribute, so the text keeps the base font and its
            // requested size is dropped too.
            if (resolveName(run.font.empty() ? style.fontFamily : run.font, r)) {
                PangoFontDescription* desc =
                    describe(r, style.bold, style.italic, run.fontSize > 0 ? run.fontSize : style.fontSize);
                add(pango_attr_font_desc_new(desc));
                pango_font_description_free(desc);
            }
        }
        if (run.hasColor) {
            add(pango_attr_foreground_new(channel(run.color.r), channel(run.color.g), channel(run.color.b)));
            // Pango reads a foreground alpha of 0 as unset, so a fully transparent run gets 1 of
            // 65535 instead.
            add(pango_attr_foreground_alpha_new(std::max<guint16>(1, channel(run.color.a))));
        }
        if (run.underline) add(pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
        // Ends a shaping item where an outline starts or stops, so that each
        // item has one outline (a zero rise changes nothing else).
        if (run.hasStroke) add(pango_attr_rise_new(0));
    }
    pango_layout_set_attributes(layout, list);
    pango_attr_list_unref(list);
}

// The last run that outlines the byte at `index`.
const TextRun* strokeRunAt(const TextStyle& style, size_t index) {
    // Walks backwards so that the last matching run wins. Testing index - start against the
    // length, after index >= start, avoids an overflow in start + length.
    for (auto it = style.runs.rbegin(); it != style.runs.rend(); ++it)
        if (it->hasStroke && index >= it->start && index - it->start < it->length) return &*it;
    return nullptr;
}

// The shared first step of measuring and drawing. Returns false if no fonts are loaded or the
// family is unknown. On success out owns the layout, logical holds the text box and all also
// covers stroke and shadow, both relative to the layout origin.
bool layOut(const std::string& utf8, const TextStyle& style, Laid& out) {
    if (!ensureFonts()) return false;
    Resolved resolved;
    if (!resolveName(style.fontFamily, resolved)) return false;
    Fonts& f = fonts();
    out.layout = pango_layout_new(f.context);
    // Pango needs valid UTF-8, so bad bytes are replaced. A replacement can be longer than what it
    // replaces, so the run offsets are clamped to the length of this copy, not of the input.
    gchar* valid = g_utf8_make_valid(utf8.data(), static_cast<gssize>(utf8.size()));
    const size_t length = std::strlen(valid);
    pango_layout_set_text(out.layout, valid, -1);

    PangoFontDescription* desc = describe(resolved, style.bold, style.italic, style.fontSize);
    pango_layout_set_font_description(out.layout, desc);
    pango_font_description_free(desc);
    applyRuns(out.layout, style, valid, length);
    g_free(valid);

    // With no maximum width, or with Clip, the layout width stays at Pango's default of -1 and
    // lines break only at paragraph ends. renderTextInFrame tests for that negative width.
    if (style.maxWidth > 0 && style.lineBreak != LineBreak::Clip) {
        // The cap keeps the product within an int: 1e6 * 1024 is about 1.02e9, below the limit of
        // about 2.15e9.
        pango_layout_set_width(out.layout, static_cast<int>(std::min(style.maxWidth, 1e6) * PANGO_SCALE));
        switch (style.lineBreak) {
        case LineBreak::WordWrap: pango_layout_set_wrap(out.layout, PANGO_WRAP_WORD_CHAR); break;
        case LineBreak::CharWrap: pango_layout_set_wrap(out.layout, PANGO_WRAP_CHAR); break;
        case LineBreak::TruncateHead: pango_layout_set_ellipsize(out.layout, PANGO_ELLIPSIZE_START); break;
        case LineBreak::TruncateTail: pango_layout_set_ellipsize(out.layout, PANGO_ELLIPSIZE_END); break;
        case LineBreak::TruncateMiddle: pango_layout_set_ellipsize(out.layout, PANGO_ELLIPSIZE_MIDDLE); break;
        case LineBreak::Clip: break;
        }
    }
    pango_layout_set_alignment(out.layout, style.alignment == TextAlignment::Center  ? PANGO_ALIGN_CENTER
                                           : style.alignment == TextAlignment::Right ? PANGO_ALIGN_RIGHT
                                                                                      : PANGO_ALIGN_LEFT);
    if (style.lineSpacing != 0)
        pango_layout_set_spacing(out.layout, static_cast<int>(std::clamp(style.lineSpacing, -1e4, 1e4) * PANGO_SCALE));

    PangoRectangle ink, logical;
    pango_layout_get_extents(out.layout, &ink, &logical);
    out.logical = toBox(logical);
    Box body = out.logical;
    // Slanted or swashed glyphs can reach outside the logical box, so the ink is added. Text of
    // spaces has no ink, and its empty rectangle must not stretch the box.
    if (ink.width > 0 && ink.height > 0) body.unite(toBox(ink));
    // This is how far the outline reaches beyond the glyph edge, not the pen width, which is twice
    // as much because Cairo centres a stroke on its path.
    double stroke = std::clamp(style.strokeWidth, 0.0, 256.0);
    for (const TextRun& run : style.runs)
        if (run.hasStroke) {
            const double size = run.fontSize > 0 ? run.fontSize : style.fontSize;
            // A run's percentage gives the full pen width, so only half of it lies outside the
            // glyph: 10 percent of a 40 pixel font is a pen of 4 and a reach of 2. The cap of 256
            // here matches the cap of 512 on the full width in strokeRuns.
            stroke = std::max(stroke, std::clamp(std::fabs(run.strokeWidthPercent) / 100 * size / 2, 0.0, 256.0));
        }
    body = body.grown(stroke);
    out.all = body;
    if (style.shadow) {
        const double blur = std::clamp(style.shadowBlur, 0.0, 256.0);
        const double ox = std::clamp(style.shadowOffsetX, -4096.0, 4096.0);
        const double oy = std::clamp(style.shadowOffsetY, -4096.0, 4096.0);
        // The shadow is the body moved by its offset and grown by the blur. It is united with the
        // body, not put in its place, so a shadow to the lower right leaves the left and top edges
        // where they were.
        out.all.unite(body.shifted(ox, oy).grown(std::ceil(blur)));
    }
    return true;
}

// Three box blurs of an A8 plane approximate a Gaussian of about `blur` pixels.
void blurAlpha(uint8_t* data, int width, int height, int stride, double blur) {
    int r = static_cast<int>(std::lround(blur / 3.0));
    // A small positive blur still softens: a blur of 1 rounds to radius 0 and is raised to 1.
    if (blur > 0 && r < 1) r = 1;
    if (r <= 0) return;
    std::vector<uint8_t> line(static_cast<size_t>(std::max(width, height)));
    auto pass = [&](uint8_t* base, int count, int step) {
        // The pass writes over its input, so it reads from a copy; otherwise values already
        // blurred would enter the sum.
        for (int i = 0; i < count; ++i) line[static_cast<size_t>(i)] = base[static_cast<ptrdiff_t>(i) * step];
        int sum = 0;
        // The window starts centred on pixel 0, and pixels outside the plane count as zero.
        for (int i = -r; i <= r; ++i)
            if (i >= 0 && i < count) sum += line[static_cast<size_t>(i)];
        const int span = 2 * r + 1;
        for (int i = 0; i < count; ++i) {
            // A running sum makes the cost independent of the radius. With r = 1 the row 0, 255, 0
            // becomes 85, 85, 85. Dividing by the full span at the borders too lets the shadow
            // fade out there.
            base[static_cast<ptrdiff_t>(i) * step] = static_cast<uint8_t>(sum / span);
            int out = i - r, in = i + r + 1;
            if (out >= 0) sum -= line[static_cast<size_t>(out)];
            if (in < count) sum += line[static_cast<size_t>(in)];
        }
    };
    for (int k = 0; k < 3; ++k) {
        for (int y = 0; y < height; ++y) pass(data + static_cast<ptrdiff_t>(y) * stride, width, 1);
        // The same pass runs down a column by stepping one stride per pixel. Blurring rows and
        // then columns equals a square box blur, apart from rounding.
        for (int x = 0; x < width; ++x) pass(data + x, height, stride);
    }
}

void setSource(cairo_t* cr, Color4B c) {
    cairo_set_source_rgba(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0);
}

// Draws outline and fill in the context's current source, as one silhouette; paint uses it for the
// shadow mask. The point (x, y) is the layout origin.
void tracePath(cairo_t* cr, PangoLayout* layout, double x, double y, double stroke) {
    cairo_move_to(cr, x, y);
    pango_cairo_layout_path(cr, layout);
    if (stroke > 0) {
        cairo_set_line_width(cr, stroke * 2);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        // The path has to survive the stroke, because the fill below uses it again.
        cairo_stroke_preserve(cr);
    }
    cairo_fill(cr);
}

void addStops(cairo_pattern_t* pattern, const std::vector<GradientStop>& stops) {
    std::vector<GradientStop> sorted = stops;
    // A stable sort keeps stops at the same location in the order given, so red then blue at 0.5
    // stays a hard edge from red to blue.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const GradientStop& a, const GradientStop& b) { return a.location < b.location; });
    for (const GradientStop& stop : sorted) {
        const Color4B c = stop.color;
        cairo_pattern_add_color_stop_rgba(pattern, std::clamp(stop.location, 0.0, 1.0), c.r / 255.0, c.g / 255.0,
                                          c.b / 255.0, c.a / 255.0);
    }
}

// Cairo's native-endian premultiplied ARGB32 and our RGBA8888 in memory.
Image imageOf(cairo_surface_t* surface, int W, int H) {
    Image image;
    image.width = W;
    image.height = H;
    image.format = PixelFormat::RGBA8888;
    image.premultiplied = true;
    image.hasAlpha = true;
    image.pixels.resize(static_cast<size_t>(W) * static_cast<size_t>(H) * 4);
    const uint8_t* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < H; ++y) {
        // Cairo may pad its rows, so the source advances by stride while the packed output
        // advances by W * 4.
        const uint8_t* row = data + static_cast<ptrdiff_t>(y) * stride;
        uint8_t* out = image.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(W) * 4;
        for (int x = 0; x < W; ++x) {
            uint32_t px;
            // The pixel is read as one 32-bit value and split by shifts, which gives the right
            // channels on either byte order. The colours stay premultiplied, as the image's flag
            // says.
            std::memcpy(&px, row + x * 4, 4);
            out[x * 4 + 0] = static_cast<uint8_t>(px >> 16);
            out[x * 4 + 1] = static_cast<uint8_t>(px >> 8);
            out[x * 4 + 2] = static_cast<uint8_t>(px);
            out[x * 4 + 3] = static_cast<uint8_t>(px >> 24);
        }
    }
    return image;
}

// A premultiplied surface of an RGBA8888 image (premultiplied or not).
cairo_surface_t* surfaceOf(const Image& image) {
    // The caller owns the surface and must destroy it. The image must be RGBA8888, since four
    // bytes are read for each pixel; paint checks this first.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, image.width, image.height);
    cairo_surface_flush(surface);
    uint8_t* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const uint8_t* p = image.at(x, y);
            uint32_t a = p[3], r = p[0], g = p[1], b = p[2];
            if (!image.premultiplied) {
                // Cairo expects colours already scaled by alpha: 200 at alpha 128 becomes 200 *
                // 128 / 255 = 100.
                r = r * a / 255;
                g = g * a / 255;
                b = b * a / 255;
            }
            const uint32_t px = a << 24 | r << 16 | g << 8 | b;
            std::memcpy(data + static_cast<ptrdiff_t>(y) * stride + x * 4, &px, 4);
        }
    // Tells Cairo that the pixels were changed directly, so that it does not use stale copies.
    cairo_surface_mark_dirty(surface);
    return surface;
}

// Outlines of the runs that carry one, each in its own colour and width.
void strokeRuns(cairo_t* cr, PangoLayout* layout, const TextStyle& style, double ox, double oy) {
    bool any = false;
    for (const TextRun& run : style.runs) any = any || run.hasStroke;
    if (!any) return;
    PangoLayoutIter* it = pango_layout_get_iter(layout);
    do {
        PangoLayoutRun* run = pango_layout_iter_get_run_readonly(it);
        // Pango returns a null run at the end of each line. In a do-while loop, continue still
        // evaluates the condition, so the iterator moves on.
        if (!run) continue;
        const TextRun* outline = strokeRunAt(style, static_cast<size_t>(run->item->offset));
        if (!outline) continue;
        const double size = outline->fontSize > 0 ? outline->fontSize : style.fontSize;
        const double width = std::clamp(std::fabs(outline->strokeWidthPercent) / 100 * size, 0.0, 512.0);
        if (width <= 0) continue;
        PangoRectangle logical;
        pango_layout_iter_get_run_extents(it, nullptr, &logical);
        // Glyph paths start from the left end of the baseline, not from the top of the line, so
        // the vertical position comes from the iterator's baseline.
        cairo_move_to(cr, ox + static_cast<double>(logical.x) / PANGO_SCALE,
                      oy + static_cast<double>(pango_layout_iter_get_baseline(it)) / PANGO_SCALE);
        pango_cairo_glyph_string_path(cr, run->item->analysis.font, run->glyphs);
        cairo_set_line_width(cr, width);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        setSource(cr, outline->strokeColor);
        cairo_stroke(cr);
    } while (pango_layout_iter_next_run(it));
    pango_layout_iter_free(it);
}

// Bounds the memory for one image: 16384 * 16384 pixels of 4 bytes are 1 GiB.
constexpr int kMaxBitmapSide = 16384;

} // namespace

// Replaces the loaded fonts with those in directory. The folder and its fonts are checked before
// release is called, so those failures leave the earlier fonts in use. error may be null and is
// written only on failure.
bool loadFonts(const std::string& directory, std::string* error) {
    std::error_code ec;
    if (directory.empty() || !fs::is_directory(directory, ec)) {
        if (error) *error = "fonts: no folder " + directory;
        return false;
    }
    // Only our fonts: no system configuration, aliases or font folders. The
    // scan is cached in the user's cache folder like any fontconfig cache.
    FcConfig* config = FcConfigCreate();
    static const char kConfig[] =
        "<?xml version=\"1.0\"?><fontconfig><cachedir prefix=\"xdg\">fontconfig</cachedir></fontconfig>";
    if (config) FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(kConfig), FcFalse);
    if (!config || !FcConfigAppFontAddDir(config, reinterpret_cast<const FcChar8*>(directory.c_str()))) {
        if (config) FcConfigDestroy(config);
        if (error) *error = "fonts: cannot read " + directory;
        return false;
    }
    // The set belongs to config, so it is not freed here, and the names are copied into strings
    // before config is given up.
    FcFontSet* set = FcConfigGetFonts(config, FcSetApplication);
    if (!set || set->nfont == 0) {
        FcConfigDestroy(config);
        if (error) *error = "fonts: no font in " + directory;
        return false;
    }
    Fonts& f = fonts();
    release(f);
    for (int i = 0; i < set->nfont; ++i) {
        FcChar8* family = nullptr;
        if (FcPatternGetString(set->fonts[i], FC_FAMILY, 0, &family) == FcResultMatch && family) {
            std::string name(reinterpret_cast<const char*>(family));
            Face face;
            face.family = name;
            face.style = styleNameOf(set->fonts[i], face.weight, face.slant);
            f.faces.push_back(std::move(face));
            if (std::find(f.families.begin(), f.families.end(), name) == f.families.end())
                f.families.push_back(std::move(name));
        }
    }
    std::sort(f.families.begin(), f.families.end());
    // unique removes only neighbours, so the sort must come first. Faces with the same family and
    // style, for example from two files, are reduced to one entry.
    std::sort(f.faces.begin(), f.faces.end(), [](const Face& a, const Face& b) {
        return std::tie(a.family, a.style) < std::tie(b.family, b.style);
    });
    f.faces.erase(std::unique(f.faces.begin(), f.faces.end(),
                              [](const Face& a, const Face& b) { return a.family == b.family && a.style == b.style; }),
                  f.faces.end());
    loadAliases(fs::path(directory) / "font-aliases.txt", f.aliases);
    f.triedDefault = true;
    f.map = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
    pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(f.map), config);
    FcConfigDestroy(config); // the font map holds its own reference
    f.context = pango_font_map_create_context(f.map);

    // Outlines only, no hinting: the same pixels whatever the machine's settings.
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    pango_cairo_context_set_font_options(f.context, options);
    cairo_font_options_destroy(options);
    pango_cairo_context_set_resolution(f.context, 72);

    return true;
}

// Tries the folder in XR_FONTS_DIR, then "fonts" under XR_BUNDLE_DIR, then searches upwards from
// the working directory, the executable's folder and XR_SOURCE_DIR. A variable that names no
// existing folder is passed over. Returns an empty string if nothing is found.
std::string defaultFontsDirectory() {
    std::error_code ec;
    auto good = [&](const fs::path& p) { return fs::is_directory(p, ec); };
    if (const char* d = std::getenv("XR_FONTS_DIR"); d && *d && good(d)) return d;
    if (const char* d = std::getenv("XR_BUNDLE_DIR"); d && *d && good(fs::path(d) / "fonts"))
        return (fs::path(d) / "fonts").string();
    std::vector<fs::path> starts;
    starts.push_back(fs::current_path(ec));
    char exe[4096];
    // readlink adds no terminating zero, so one byte is held back for it.
    ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n > 0) {
        exe[n] = 0;
        starts.push_back(fs::path(exe).parent_path());
    }
    if (const char* d = std::getenv("XR_SOURCE_DIR"); d && *d) starts.emplace_back(d);
    for (fs::path p : starts) {
        // Looks in the start folder and up to seven parents. From /opt/app/bin it tries
        // bundle/fonts there, then in /opt/app, /opt and the root, where the parent equals the
        // path itself and the loop stops.
        for (int up = 0; up < 8 && !p.empty(); ++up) {
            if (good(p / "bundle" / "fonts")) return (p / "bundle" / "fonts").string();
            if (p == p.parent_path()) break;
            p = p.parent_path();
        }
    }
    return {};
}

std::vector<std::string> fontFamilies() {
    ensureFonts();
    return fonts().families;
}

// The name is not checked here; an unknown one shows up as a failed lookup when a style with an
// empty font name is used.
void setDefaultFontFamily(const std::string& family) { fonts().defaultFamily = family; }

// Clearing triedDefault lets the next call that needs fonts search the default folder again.
void unloadFonts() {
    release(fonts());
    fonts().triedDefault = false;
}

// Gives both the text's own size and the bitmap size that renderText uses when width and height
// are 0. Returns default metrics if the text cannot be laid out.
TextMetrics measureText(const std::string& utf8, const TextStyle& style) {
    TextMetrics m;
    Laid laid;
    if (!layOut(utf8, style, laid)) return m;
    m.textWidth = laid.logical.x1 - laid.logical.x0;
    m.textHeight = laid.logical.y1 - laid.logical.y0;
    m.baseline = static_cast<double>(pango_layout_get_baseline(laid.layout)) / PANGO_SCALE - laid.logical.y0;
    m.lines = pango_layout_get_line_count(laid.layout);
    const double left = std::floor(laid.all.x0), top = std::floor(laid.all.y0);
    // The edges are rounded outwards to whole pixels: a box from -0.4 to 10.2 gives left = -1 and
    // a width of 11 + 1 = 12. With the text starting at 0, textX is then 1.
    m.width = static_cast<int>(std::ceil(laid.all.x1) - left);
    m.height = static_cast<int>(std::ceil(laid.all.y1) - top);
    m.textX = laid.logical.x0 - left;
    m.textY = laid.logical.y0 - top;
    return m;
}

namespace {

// Draws a laid-out text with its layout origin at (ox, oy) into a new
// W x H image.
Image paint(const Laid& laid, const TextStyle& style, int W, int H, double ox, double oy) {
    Image image;
    const double stroke = std::clamp(style.strokeWidth, 0.0, 256.0);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, W, H);
    cairo_t* cr = cairo_create(surface);

    // The shadow is painted first so that everything else lies on top. Its silhouette goes into an
    // alpha mask, which is blurred and then filled with the shadow colour.
    if (style.shadow) {
        cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, W, H);
        cairo_t* mcr = cairo_create(mask);
        cairo_set_source_rgba(mcr, 0, 0, 0, 1);
        tracePath(mcr, laid.layout, ox + std::clamp(style.shadowOffsetX, -4096.0, 4096.0),
                  oy + std::clamp(style.shadowOffsetY, -4096.0, 4096.0), style.strokeOverFill ? 0 : stroke);
        cairo_destroy(mcr);
        cairo_surface_flush(mask);
        blurAlpha(cairo_image_surface_get_data(mask), W, H, cairo_image_surface_get_stride(mask),
                  std::clamp(style.shadowBlur, 0.0, 256.0));
        cairo_surface_mark_dirty(mask);
        setSource(cr, style.shadowColor);
        cairo_mask_surface(cr, mask, 0, 0);
        cairo_surface_destroy(mask);
    }
    // Stroking changes the source colour and uses up the path, which is why the fill below sets
    // its own position and source after this has run.
    auto strokeAll = [&] {
        if (stroke > 0) {
            cairo_move_to(cr, ox, oy);
            pango_cairo_layout_path(cr, laid.layout);
            cairo_set_line_width(cr, stroke * 2);
            cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
            cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
            setSource(cr, style.strokeColor);
            cairo_stroke(cr);
        }
        strokeRuns(cr, laid.layout, style, ox, oy);
    };
    // Drawn under the fill, only the outer half of the pen stays visible around an opaque glyph;
    // drawn over it, the inner half covers the glyph's edge too.
    if (!style.strokeOverFill) strokeAll();
    cairo_move_to(cr, ox, oy);
    cairo_pattern_t* fill = nullptr;
    cairo_surface_t* fillSurface = nullptr;
    if (style.fillImage && !style.fillImage->empty() && style.fillImage->format == PixelFormat::RGBA8888) {
        fillSurface = surfaceOf(*style.fillImage);
        fill = cairo_pattern_create_for_surface(fillSurface);
        // The image is tiled from the bitmap's top left corner, not from the text, so moving the
        // text changes which part of the image it shows.
        cairo_pattern_set_extend(fill, CAIRO_EXTEND_REPEAT);
        cairo_set_source(cr, fill);
    } else if (!style.gradient.empty()) {
        // Spans the text's logical box, top to bottom.
        fill = cairo_pattern_create_linear(0, oy + laid.logical.y0, 0, oy + laid.logical.y1);
        addStops(fill, style.gradient);
        cairo_set_source(cr, fill);
    } else {
        setSource(cr, style.color);
    }
    // Runs with their own colour override the source set above; the other glyphs take the image,
    // gradient or plain colour.
    pango_cairo_show_layout(cr, laid.layout);
    if (fill) cairo_pattern_destroy(fill);
    if (fillSurface) cairo_surface_destroy(fillSurface);
    if (style.strokeOverFill) strokeAll();
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    image = imageOf(surface, W, H);
    cairo_surface_destroy(surface);
    return image;
}

} // namespace

// A width or height of 0 or less means as large as needed. A given size is kept, and text that
// does not fit is cut off. Returns an empty image if the layout fails or a side is not within 1 to
// kMaxBitmapSide.
Image renderText(const std::string& utf8, const TextStyle& style, int width, int height, VerticalAlignment vertical) {
    Laid laid;
    if (!layOut(utf8, style, laid)) return {};
    const double left = std::floor(laid.all.x0), top = std::floor(laid.all.y0);
    const int needW = static_cast<int>(std::ceil(laid.all.x1) - left);
    const int needH = static_cast<int>(std::ceil(laid.all.y1) - top);
    const int W = width > 0 ? width : needW;
    const int H = height > 0 ? height : needH;
    if (W <= 0 || H <= 0 || W > kMaxBitmapSide || H > kMaxBitmapSide) return {};

    // Where the layout origin goes in the bitmap.
    double ox = -left, oy = -top;
    if (width > 0) {
        const double blockW = laid.all.x1 - laid.all.x0;
        // The block being aligned includes stroke and shadow. With W = 100 and a box from 0 to 40,
        // centring gives an origin of 30 and right alignment gives 60.
        if (style.alignment == TextAlignment::Center) ox = (W - blockW) / 2 - laid.all.x0;
        else if (style.alignment == TextAlignment::Right) ox = W - laid.all.x1;
    }
    if (height > 0) {
        const double blockH = laid.all.y1 - laid.all.y0;
        if (vertical == VerticalAlignment::Center) oy = (H - blockH) / 2 - laid.all.y0;
        else if (vertical == VerticalAlignment::Bottom) oy = H - laid.all.y1;
    }
    // Whole-pixel origins keep the glyph edges the same wherever the block is placed.
    return paint(laid, style, W, H, std::round(ox), std::round(oy));
}

// Draws into a bitmap of fixed size with the text wrapped to a frame inside it. Unlike renderText,
// it places the logical box, so stroke and shadow do not shift the text, and it keeps fractional
// positions.
Image renderTextInFrame(const std::string& utf8, const TextStyle& style, int width, int height, double frameX,
                        double frameY, double frameWidth, double frameHeight) {
    (void)frameHeight; // the frame fills from its top; lines below it are clipped by the bitmap
    if (width <= 0 || height <= 0 || width > kMaxBitmapSide || height > kMaxBitmapSide) return {};
    if (!std::isfinite(frameX) || !std::isfinite(frameY) || !std::isfinite(frameWidth)) return {};
    TextStyle s = style;
    s.maxWidth = frameWidth > 0 ? frameWidth : 0;
    Laid laid;
    if (!layOut(utf8, s, laid)) return {};
    double ox = frameX;
    // Without a wrapping width Pango aligns lines within the widest one;
    // the block is placed in the frame here.
    if (pango_layout_get_width(laid.layout) < 0 && frameWidth > 0) {
        const double blockW = laid.logical.x1 - laid.logical.x0;
        if (style.alignment == TextAlignment::Center) ox += (frameWidth - blockW) / 2 - laid.logical.x0;
        else if (style.alignment == TextAlignment::Right) ox += frameWidth - laid.logical.x1;
        else ox -= laid.logical.x0;
    }
    return paint(laid, style, width, height, ox, frameY - laid.logical.y0);
}

// Counts whole lines that fit in maxHeight and measures only those. A maxWidth that is not
// positive and finite means no wrapping, and an infinite maxHeight means no limit, but a maxHeight
// of 0 lets no line of normal height fit.
TextSize measureTextWithin(const std::string& utf8, const TextStyle& style, double maxWidth, double maxHeight) {
    TextSize size;
    if (utf8.empty()) return size;
    TextStyle s = style;
    s.maxWidth = std::isfinite(maxWidth) && maxWidth > 0 ? maxWidth : 0;
    Laid laid;
    if (!layOut(utf8, s, laid)) return size;
    PangoLayoutIter* it = pango_layout_get_iter(laid.layout);
    double top = 0;
    bool first = true;
    do {
        PangoRectangle logical;
        pango_layout_iter_get_line_extents(it, nullptr, &logical);
        const Box line = toBox(logical);
        if (first) {
            top = line.y0;
            // Set before the height test, so the line height is known even if not one line fits.
            size.lineHeight = line.y1 - line.y0;
            first = false;
        }
        if (std::isfinite(maxHeight) && line.y1 - top > maxHeight + 1e-6) break;
        size.height = line.y1 - top;
        size.width = std::max(size.width, line.x1 - line.x0);
        ++size.lines;
    } while (pango_layout_iter_next_line(it));
    pango_layout_iter_free(it);
    return size;
}

// index is a byte offset into utf8, and one past the end means the end. The box is relative to the
// top left of the text's logical box and has no width of its own.
CaretBox caretBox(const std::string& utf8, const TextStyle& style, double maxWidth, size_t index) {
    CaretBox box;
    TextStyle s = style;
    s.maxWidth = std::isfinite(maxWidth) && maxWidth > 0 ? maxWidth : 0;
    // The empty text still has a line for the caret to stand on.
    const std::string text = utf8.empty() ? std::string(" ") : utf8;
    Laid laid;
    if (!layOut(text, s, laid)) return box;
    PangoRectangle ink, logical, strong;
    pango_layout_get_extents(laid.layout, &ink, &logical);
    // The clamp uses the caller's text, not the substituted space, so the caret of an empty text
    // stays at 0. The strong position is where text in the base direction would be inserted.
    pango_layout_get_cursor_pos(laid.layout, static_cast<int>(std::min(index, utf8.size())), &strong, nullptr);
    const Box top = toBox(logical);
    const Box caret = toBox(strong);
    box.x = caret.x0 - top.x0;
    box.y = caret.y0 - top.y0;
    box.height = caret.y1 - caret.y0;
    return box;
}

// Follows the same lookup as drawing, so aliases and face names count, and an empty name asks
// about the default family.
bool fontExists(const std::string& name) {
    if (!ensureFonts()) return false;
    Resolved r;
    return resolveName(name, r);
}

// Returns names in the "Family-Style" form that resolveName splits, ordered by style because the
// faces are kept sorted. The family may be given as an alias; an unknown one gives an empty list.
std::vector<std::string> fontFaceNames(const std::string& family) {
    std::vector<std::string> names;
    if (!ensureFonts()) return names;
    Fonts& f = fonts();
    std::string name = family;
    if (auto alias = f.aliases.find(lower(name)); alias != f.aliases.end()) name = alias->second;
    for (const Face& face : f.faces)
        if (sameName(face.family, name)) names.push_back(face.family + "-" + face.style);
    return names;
}

// Builds a strip one pixel wide in which the gradient starts afresh on each text line. Used as a
// style's fillImage, it covers any width, because paint repeats the image. Rows outside the lines
// stay transparent.
Image gradientFillImage(const std::vector<GradientStop>& stops, int height, double top, double lineSpan, int lines) {
    if (height <= 0 || height > kMaxBitmapSide || stops.empty()) return {};
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, height);
    cairo_t* cr = cairo_create(surface);
    if (std::isfinite(top) && std::isfinite(lineSpan) && lineSpan > 0) {
        for (int k = 0; k < lines && k < kMaxBitmapSide; ++k) {
            const double y0 = top + k * lineSpan, y1 = y0 + lineSpan;
            // Lines are laid downwards, so the first one below the bitmap ends the loop. With top
            // 5, lineSpan 20 and height 50, three lines start at 5, 25 and 45, the last one cut
            // off, and a fourth at 65 is never drawn.
            if (y0 >= height) break;
            // Not extended past its ends: each line gets the whole gradient once.
            cairo_pattern_t* g = cairo_pattern_create_linear(0, y0, 0, y1);
            addStops(g, stops);
            cairo_set_source(cr, g);
            cairo_rectangle(cr, 0, y0, 1, lineSpan);
            cairo_fill(cr);
            cairo_pattern_destroy(g);
        }
    }
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    Image image = imageOf(surface, 1, height);
    cairo_surface_destroy(surface);
    return image;
}

} // namespace gfx
