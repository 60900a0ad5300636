#include "platform/graphics/Text.h"

#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <unistd.h>

namespace gfx {
namespace {

namespace fs = std::filesystem;

struct Fonts {
    PangoFontMap* map = nullptr;
    PangoContext* context = nullptr;
    std::vector<std::string> families;
    std::string defaultFamily = "DejaVu Sans";
    bool triedDefault = false;
};

Fonts& fonts() {
    static Fonts f;
    return f;
}

void release(Fonts& f) {
    if (f.context) g_object_unref(f.context);
    if (f.map) g_object_unref(f.map);
    f.context = nullptr;
    f.map = nullptr;
    f.families.clear();
}

bool ensureFonts() {
    Fonts& f = fonts();
    if (f.context) return true;
    if (f.triedDefault) return false;
    f.triedDefault = true;
    std::string dir = defaultFontsDirectory();
    return !dir.empty() && loadFonts(dir, nullptr);
}

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string resolveFamily(const std::string& asked) {
    Fonts& f = fonts();
    const std::string want = lower(asked);
    for (const std::string& family : f.families)
        if (lower(family) == want) return family;
    auto pick = [&](const char* needle) -> std::string {
        for (const std::string& family : f.families) {
            std::string l = lower(family);
            if (l.find(needle) != std::string::npos) return family;
        }
        return {};
    };
    std::string found;
    if (want.find("mono") != std::string::npos || want.find("courier") != std::string::npos)
        found = pick("mono");
    else if (want.find("serif") != std::string::npos && want.find("sans") == std::string::npos)
        found = pick("serif");
    if (found.empty()) {
        for (const std::string& family : f.families)
            if (family == f.defaultFamily) found = family;
    }
    if (found.empty() && !f.families.empty()) found = f.families.front();
    return found;
}

struct Box {
    double x0, y0, x1, y1;
    void unite(const Box& o) {
        x0 = std::min(x0, o.x0);
        y0 = std::min(y0, o.y0);
        x1 = std::max(x1, o.x1);
        y1 = std::max(y1, o.y1);
    }
    Box grown(double d) const { return {x0 - d, y0 - d, x1 + d, y1 + d}; }
    Box shifted(double dx, double dy) const { return {x0 + dx, y0 + dy, x1 + dx, y1 + dy}; }
};

Box toBox(const PangoRectangle& r) {
    return {static_cast<double>(r.x) / PANGO_SCALE, static_cast<double>(r.y) / PANGO_SCALE,
            static_cast<double>(r.x + r.width) / PANGO_SCALE, static_cast<double>(r.y + r.height) / PANGO_SCALE};
}

// A laid-out string and where everything sits relative to the layout origin.
struct Laid {
    PangoLayout* layout = nullptr;
    Box logical{0, 0, 0, 0};
    Box all{0, 0, 0, 0}; // text, stroke and shadow
    ~Laid() {
        if (layout) g_object_unref(layout);
    }
};

bool layOut(const std::string& utf8, const TextStyle& style, Laid& out) {
    if (!ensureFonts()) return false;
    Fonts& f = fonts();
    out.layout = pango_layout_new(f.context);
    gchar* valid = g_utf8_make_valid(utf8.data(), static_cast<gssize>(utf8.size()));
    pango_layout_set_text(out.layout, valid, -1);
    g_free(valid);

    PangoFontDescription* desc = pango_font_description_new();
    std::string family = resolveFamily(style.fontFamily.empty() ? f.defaultFamily : style.fontFamily);
    pango_font_description_set_family(desc, family.c_str());
    pango_font_description_set_weight(desc, style.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_style(desc, style.italic ? PANGO_STYLE_OBLIQUE : PANGO_STYLE_NORMAL);
    double size = std::clamp(style.fontSize, 0.5, 2048.0);
    pango_font_description_set_absolute_size(desc, size * PANGO_SCALE);
    pango_layout_set_font_description(out.layout, desc);
    pango_font_description_free(desc);

    if (style.maxWidth > 0 && style.lineBreak != LineBreak::Clip) {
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
    if (ink.width > 0 && ink.height > 0) body.unite(toBox(ink));
    const double stroke = std::clamp(style.strokeWidth, 0.0, 256.0);
    body = body.grown(stroke);
    out.all = body;
    if (style.shadow) {
        const double blur = std::clamp(style.shadowBlur, 0.0, 256.0);
        const double ox = std::clamp(style.shadowOffsetX, -4096.0, 4096.0);
        const double oy = std::clamp(style.shadowOffsetY, -4096.0, 4096.0);
        out.all.unite(body.shifted(ox, oy).grown(std::ceil(blur)));
    }
    return true;
}

// Three box blurs of an A8 plane approximate a Gaussian of about `blur` pixels.
void blurAlpha(uint8_t* data, int width, int height, int stride, double blur) {
    int r = static_cast<int>(std::lround(blur / 3.0));
    if (blur > 0 && r < 1) r = 1;
    if (r <= 0) return;
    std::vector<uint8_t> line(static_cast<size_t>(std::max(width, height)));
    auto pass = [&](uint8_t* base, int count, int step) {
        for (int i = 0; i < count; ++i) line[static_cast<size_t>(i)] = base[static_cast<ptrdiff_t>(i) * step];
        int sum = 0;
        for (int i = -r; i <= r; ++i)
            if (i >= 0 && i < count) sum += line[static_cast<size_t>(i)];
        const int span = 2 * r + 1;
        for (int i = 0; i < count; ++i) {
            base[static_cast<ptrdiff_t>(i) * step] = static_cast<uint8_t>(sum / span);
            int out = i - r, in = i + r + 1;
            if (out >= 0) sum -= line[static_cast<size_t>(out)];
            if (in < count) sum += line[static_cast<size_t>(in)];
        }
    };
    for (int k = 0; k < 3; ++k) {
        for (int y = 0; y < height; ++y) pass(data + static_cast<ptrdiff_t>(y) * stride, width, 1);
        for (int x = 0; x < width; ++x) pass(data + x, height, stride);
    }
}

void setSource(cairo_t* cr, Color4B c) {
    cairo_set_source_rgba(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0);
}

void tracePath(cairo_t* cr, PangoLayout* layout, double x, double y, double stroke) {
    cairo_move_to(cr, x, y);
    pango_cairo_layout_path(cr, layout);
    if (stroke > 0) {
        cairo_set_line_width(cr, stroke * 2);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_stroke_preserve(cr);
    }
    cairo_fill(cr);
}

} // namespace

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
            if (std::find(f.families.begin(), f.families.end(), name) == f.families.end())
                f.families.push_back(std::move(name));
        }
    }
    std::sort(f.families.begin(), f.families.end());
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

std::string defaultFontsDirectory() {
    std::error_code ec;
    auto good = [&](const fs::path& p) { return fs::is_directory(p, ec); };
    if (const char* d = std::getenv("XR_FONTS_DIR"); d && *d && good(d)) return d;
    if (const char* d = std::getenv("XR_BUNDLE_DIR"); d && *d && good(fs::path(d) / "fonts"))
        return (fs::path(d) / "fonts").string();
    std::vector<fs::path> starts;
    starts.push_back(fs::current_path(ec));
    char exe[4096];
    ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n > 0) {
        exe[n] = 0;
        starts.push_back(fs::path(exe).parent_path());
    }
    if (const char* d = std::getenv("XR_SOURCE_DIR"); d && *d) starts.emplace_back(d);
    for (fs::path p : starts) {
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

void setDefaultFontFamily(const std::string& family) { fonts().defaultFamily = family; }

void unloadFonts() {
    release(fonts());
    fonts().triedDefault = false;
}

TextMetrics measureText(const std::string& utf8, const TextStyle& style) {
    TextMetrics m;
    Laid laid;
    if (!layOut(utf8, style, laid)) return m;
    m.textWidth = laid.logical.x1 - laid.logical.x0;
    m.textHeight = laid.logical.y1 - laid.logical.y0;
    m.baseline = static_cast<double>(pango_layout_get_baseline(laid.layout)) / PANGO_SCALE - laid.logical.y0;
    m.lines = pango_layout_get_line_count(laid.layout);
    const double left = std::floor(laid.all.x0), top = std::floor(laid.all.y0);
    m.width = static_cast<int>(std::ceil(laid.all.x1) - left);
    m.height = static_cast<int>(std::ceil(laid.all.y1) - top);
    m.textX = laid.logical.x0 - left;
    m.textY = laid.logical.y0 - top;
    return m;
}

Image renderText(const std::string& utf8, const TextStyle& style, int width, int height, VerticalAlignment vertical) {
    Image image;
    Laid laid;
    if (!layOut(utf8, style, laid)) return image;
    const double left = std::floor(laid.all.x0), top = std::floor(laid.all.y0);
    const int needW = static_cast<int>(std::ceil(laid.all.x1) - left);
    const int needH = static_cast<int>(std::ceil(laid.all.y1) - top);
    const int W = width > 0 ? width : needW;
    const int H = height > 0 ? height : needH;
    if (W <= 0 || H <= 0 || W > 16384 || H > 16384) return image;

    // Where the layout origin goes in the bitmap.
    double ox = -left, oy = -top;
    if (width > 0) {
        const double blockW = laid.all.x1 - laid.all.x0;
        if (style.alignment == TextAlignment::Center) ox = (W - blockW) / 2 - laid.all.x0;
        else if (style.alignment == TextAlignment::Right) ox = W - laid.all.x1;
    }
    if (height > 0) {
        const double blockH = laid.all.y1 - laid.all.y0;
        if (vertical == VerticalAlignment::Center) oy = (H - blockH) / 2 - laid.all.y0;
        else if (vertical == VerticalAlignment::Bottom) oy = H - laid.all.y1;
    }
    ox = std::round(ox);
    oy = std::round(oy);

    const double stroke = std::clamp(style.strokeWidth, 0.0, 256.0);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, W, H);
    cairo_t* cr = cairo_create(surface);

    if (style.shadow) {
        cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, W, H);
        cairo_t* mcr = cairo_create(mask);
        cairo_set_source_rgba(mcr, 0, 0, 0, 1);
        tracePath(mcr, laid.layout, ox + std::clamp(style.shadowOffsetX, -4096.0, 4096.0),
                  oy + std::clamp(style.shadowOffsetY, -4096.0, 4096.0), stroke);
        cairo_destroy(mcr);
        cairo_surface_flush(mask);
        blurAlpha(cairo_image_surface_get_data(mask), W, H, cairo_image_surface_get_stride(mask),
                  std::clamp(style.shadowBlur, 0.0, 256.0));
        cairo_surface_mark_dirty(mask);
        setSource(cr, style.shadowColor);
        cairo_mask_surface(cr, mask, 0, 0);
        cairo_surface_destroy(mask);
    }
    if (stroke > 0) {
        cairo_move_to(cr, ox, oy);
        pango_cairo_layout_path(cr, laid.layout);
        cairo_set_line_width(cr, stroke * 2);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        setSource(cr, style.strokeColor);
        cairo_stroke(cr);
    }
    cairo_move_to(cr, ox, oy);
    cairo_pattern_t* gradient = nullptr;
    if (!style.gradient.empty()) {
        // Spans the text's logical box, top to bottom.
        gradient = cairo_pattern_create_linear(0, oy + laid.logical.y0, 0, oy + laid.logical.y1);
        std::vector<GradientStop> stops = style.gradient;
        std::stable_sort(stops.begin(), stops.end(),
                         [](const GradientStop& a, const GradientStop& b) { return a.location < b.location; });
        for (const GradientStop& stop : stops) {
            const Color4B c = stop.color;
            cairo_pattern_add_color_stop_rgba(gradient, std::clamp(stop.location, 0.0, 1.0), c.r / 255.0,
                                              c.g / 255.0, c.b / 255.0, c.a / 255.0);
        }
        cairo_set_source(cr, gradient);
    } else {
        setSource(cr, style.color);
    }
    pango_cairo_show_layout(cr, laid.layout);
    if (gradient) cairo_pattern_destroy(gradient);
    cairo_destroy(cr);
    cairo_surface_flush(surface);

    image.width = W;
    image.height = H;
    image.format = PixelFormat::RGBA8888;
    image.premultiplied = true;
    image.hasAlpha = true;
    image.pixels.resize(static_cast<size_t>(W) * static_cast<size_t>(H) * 4);
    const uint8_t* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < H; ++y) {
        const uint8_t* row = data + static_cast<ptrdiff_t>(y) * stride;
        uint8_t* out = image.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(W) * 4;
        for (int x = 0; x < W; ++x) {
            uint32_t px;
            std::memcpy(&px, row + x * 4, 4);
            out[x * 4 + 0] = static_cast<uint8_t>(px >> 16);
            out[x * 4 + 1] = static_cast<uint8_t>(px >> 8);
            out[x * 4 + 2] = static_cast<uint8_t>(px);
            out[x * 4 + 3] = static_cast<uint8_t>(px >> 24);
        }
    }
    cairo_surface_destroy(surface);
    return image;
}

} // namespace gfx
