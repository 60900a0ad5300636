// Labels: 1,000 plain and marked-up texts autoscaled into tight boxes, as a
// screen full of item names and prices would be; time and fit measurements
// per label, and the ratio to one bare Pango/Cairo layout and render of the
// same strings at the sizes the labels settled on.
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "bench/RecorderEngine.h"
#include "framework/ui/text/KTLabel.h"
#include "platform/graphics/Text.h"

namespace {

constexpr int kLabels = 1000;

// Counts the fit search's measurements.
long gMeasures = 0;
// Sits on top of either label class. The fit test is virtual, so the calls made by the label's own
// search land here, are counted and get the base class's answer unchanged.
template <class Base>
class Counting : public Base {
public:
    bool textFitsWithFontSize(const KTText& text, float size) override {
        ++gMeasures;
        return Base::textFitsWithFontSize(text, size);
    }
};

// One label's input and result. finalSize stays 0 until renderAllLabels has run with record set,
// and BarePango::render needs it.
struct Sample {
    std::string text;      // as set (with tags for the marked-up half)
    std::string plain;     // the characters drawn
    sg::Size box;
    bool markedUp = false;
    float finalSize = 0;   // what the label settled on
};

std::string fontsDirectory() { return gfx::defaultFontsDirectory(); }

// Built on first use and then shared. The reference is mutable because the recording pass writes
// finalSize into these entries. Fonts are loaded before the first measurement, since the box
// widths depend on them.
std::vector<Sample>& samples() {
    static std::vector<Sample> all = [] {
        gfx::loadFonts(fontsDirectory());
        std::vector<Sample> v;
        const char* names[] = {"Iron Sword", "Dragon Scale Shield", "Potion", "Ancient Tome of Fire", "Gold Ring"};
        for (int i = 0; i < kLabels; ++i) {
            Sample s;
            // For i = 7 the name is "Potion" (7 % 5 = 2) and the price 100 + 7 * 37 = 359; 7 is
            // odd, so the text gets tags while plain reads "Potion - 359 gold".
            const std::string name = names[i % 5], price = std::to_string(100 + i * 37);
            s.markedUp = i % 2 == 1;
            s.plain = name + " - " + price + " gold";
            s.text = s.markedUp ? "<b>" + name + "</b> - <color:#FFD700>" + price + "</color> gold" : s.plain;
            // A box about two thirds of the text's width at size 20: the search shrinks it.
            gfx::TextStyle style;
            style.fontFamily = "DejaVu Sans";
            style.fontSize = 20;
            const double width = gfx::measureSingleLine(s.plain, style).width;
            // A measured width of 155 gives floor(102.3) = 102. The whole number also lets the
            // bare render use the box as a bitmap size without losing a fraction.
            s.box = {static_cast<float>(std::floor(width * 0.66)), 24};
            v.push_back(std::move(s));
        }
        return v;
    }();
    return all;
}

using benchgl::Engine;

double secondsOf(const auto& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Makes new properties and a new label per sample, so a pass pays for construction, the fit search
// and the render, with no size carried over from an earlier pass.
void renderAllLabels(std::vector<Sample>& all, bool record) {
    for (Sample& s : all) {
        auto props = KTFontProperties::defaultFontPropertiesForFont("Verdana");
        props->fontSize = 20;
        props->textColor = {255, 255, 255};
        std::shared_ptr<KTLabel> label;
        if (s.markedUp) label = std::make_shared<Counting<KTAttributedLabel>>();
        else label = std::make_shared<Counting<KTLabel>>();
        label->initWithStringDimensionsAndFontProperties(KTText(s.text), s.box, props);
        label->render();
        // Read after rendering, when the search has settled. Timed passes leave record off, so the
        // sizes used by the bare render stay as first recorded.
        if (record) s.finalSize = label->properties()->fontSize;
    }
}

// One bare layout and render per string at its final size, in a bitmap of the box.
struct BarePango {
    // The map and context are made once and reused, which keeps font setup out of the timed
    // renders.
    PangoFontMap* map = nullptr;
    PangoContext* context = nullptr;
    BarePango() {
        FcConfig* config = FcConfigCreate();
        static const char kConfig[] =
            "<?xml version=\"1.0\"?><fontconfig><cachedir prefix=\"xdg\">fontconfig</cachedir></fontconfig>";
        FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(kConfig), FcFalse);
        // The configuration above names a cache directory but no font directory, so the fonts come
        // from this one.
        FcConfigAppFontAddDir(config, reinterpret_cast<const FcChar8*>(fontsDirectory().c_str()));
        // The FreeType backend is asked for by name because the cast on the next line needs a
        // fontconfig-based map.
        map = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
        pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(map), config);
        // The font map keeps its own reference, so this drops just the one held here.
        FcConfigDestroy(config);
        context = pango_font_map_create_context(map);
        pango_cairo_context_set_resolution(context, 72);
    }
    ~BarePango() {
        g_object_unref(context);
        g_object_unref(map);
    }
    void render(const Sample& s) const {
        PangoLayout* layout = pango_layout_new(context);
        PangoFontDescription* desc = pango_font_description_from_string("DejaVu Sans");
        // Absolute sizes are in Pango units of 1/1024 pixel: size 13 becomes 13312.
        pango_font_description_set_absolute_size(desc, s.finalSize * PANGO_SCALE);
        pango_layout_set_font_description(layout, desc);
        pango_font_description_free(desc);
        pango_layout_set_text(layout, s.plain.c_str(), -1);
        int w = 0, h = 0;
        // Asking for the size forces the layout to be computed; the numbers themselves are not
        // used.
        pango_layout_get_pixel_size(layout, &w, &h);
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(s.box.width),
                                                              static_cast<int>(s.box.height));
        cairo_t* cr = cairo_create(surface);
        cairo_set_source_rgb(cr, 1, 1, 1);
        pango_cairo_show_layout(cr, layout);
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
        g_object_unref(layout);
    }
};

// Computed once per process and cached. The labels are rendered first to learn their sizes, then
// the best of five bare passes is kept, the one least disturbed by other work.
double bareSeconds() {
    static const double best = [] {
        auto& all = samples();
        {
            // Scoped so that this engine is gone before the bare passes are timed and before a
            // caller creates its own.
            Engine engine;
            renderAllLabels(all, true);  // the sizes the peer draws at
        }
        BarePango bare;
        double b = 1e9;
        for (int i = 0; i < 5; ++i) b = std::min(b, secondsOf([&] {
            for (const Sample& s : all) bare.render(s);
        }));
        return b;
    }();
    return best;
}

void BM_BarePangoCairo(benchmark::State& state) {
    // Called for its side effect: it fills in finalSize, which would otherwise be 0 in the renders
    // below.
    bareSeconds();
    BarePango bare;
    for (auto _ : state)
        for (const Sample& s : samples()) bare.render(s);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kLabels);
}
BENCHMARK(BM_BarePangoCairo)->Unit(benchmark::kMillisecond);

void BM_AutoscaledLabels(benchmark::State& state) {
    const double bare = bareSeconds();
    Engine engine;
    auto& all = samples();
    double total = 0;
    // Cleared after bareSeconds, whose recording pass also goes through the counting labels and
    // would inflate the average.
    gMeasures = 0;
    for (auto _ : state) total += secondsOf([&] { renderAllLabels(all, false); });
    const double perRun = total / static_cast<double>(state.iterations());
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kLabels);
    // perRun covers 1000 labels, so 0.05 seconds per run reads as 50 microseconds per label.
    state.counters["us_per_label"] = perRun / kLabels * 1e6;
    state.counters["measures_per_label"] =
        static_cast<double>(gMeasures) / static_cast<double>(state.iterations()) / kLabels;
    state.counters["ratio_to_bare_pango"] = perRun / bare;
}
BENCHMARK(BM_AutoscaledLabels)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
