// Two measures of the native views.
//
// A keystroke in the entry panel's text view holding 10,000 characters:
// the edit, the limit and delegate checks, the panel's growth (measuring
// the text), the text view's layout and the redraw of its bitmap. The peer
// is one bare layout and render of the same text into the same bitmap,
// timed in the same run: the ratio says how many such passes a keystroke
// costs.
//
// A 500 KB page of the game's server read and laid out by the web view (the
// page reader over libxml2's HTML reader, then every paragraph and link
// measured by the text layer at the view's width), against libxml2's bare
// parse of the same bytes into its tree, timed in the same run.
#include <benchmark/benchmark.h>
#include <libxml/HTMLparser.h>

#include <chrono>
#include <string>

#include "framework/ui/text/KTTextEntryView.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/Text.h"
#include "platform/views/Interface.h"
#include "platform/views/WebView.h"
#include "platform/views/Window.h"

namespace {

class Owner : public Object, public KTTextEntryViewDelegate {
    XR_OBJECT(Owner, Object)
public:
    std::optional<bool> textEntryViewExpands(KTTextEntryView&) override { return true; }
    std::optional<uint32_t> textEntryViewMaxChars(KTTextEntryView&) override { return 20000; }
};

std::string longText() {
    const std::string words[] = {"the ", "quick ", "brown ", "fox ", "jumps ", "over ", "a ", "lazy ", "dog. "};
    std::string text;
    for (size_t i = 0; text.size() < 10000; ++i) text += words[i % 9];
    text.resize(10000);
    return text;
}

double seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_TextViewKeystroke(benchmark::State& state) {
    gfx::loadFonts(gfx::defaultFontsDirectory());
    TestRunLoop loop;
    auto window = views::Window::main();
    auto owner = make<Owner>();
    auto panel = std::dynamic_pointer_cast<KTTextEntryView>(views::loadInterface("TextViewKeyboard", owner).front());
    const std::string text = longText();
    panel->startWithText(text);
    loop.advance(0.3);
    auto input = panel->textView.lock();
    input->contents(2);

    double keystrokes = 0, bare = 0;
    bool insert = true;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        app::TextInputEvent e;
        e.kind = insert ? app::TextInputEvent::Kind::Insert : app::TextInputEvent::Kind::DeleteBackward;
        e.text = "x";
        app::deliverTextInput(e);
        benchmark::DoNotOptimize(input->contents(2).pixels.data());
        keystrokes += seconds(start);
        insert = !insert;

        start = std::chrono::steady_clock::now();
        gfx::TextStyle style = input->textStyle();
        style.fontSize *= 2;
        const views::Size size = input->frame().size;
        auto image = gfx::renderTextInFrame(text, style, static_cast<int>(size.width * 2), static_cast<int>(size.height * 2),
                                            16, 16, (size.width - 16) * 2, 1e6);
        benchmark::DoNotOptimize(image.pixels.data());
        bare += seconds(start);
    }
    state.counters["ms_per_keystroke"] = keystrokes / static_cast<double>(state.iterations()) * 1e3;
    state.counters["ratio_to_bare_render"] = keystrokes / bare;
    panel.reset();
    views::Window::resetMain();
}
BENCHMARK(BM_TextViewKeystroke)->Unit(benchmark::kMillisecond);

std::string notesPage() {
    std::string html = "<!DOCTYPE html><html><head><title>Notes</title><script>var x = 1;</script></head><body>";
    for (int i = 0; html.size() < 500 * 1024; ++i) {
        if (i % 10 == 0) html += "<h2>Section " + std::to_string(i / 10) + "</h2>";
        html += "<p>Patch note " + std::to_string(i) +
                ": the <b>harbour boss</b> drops more cash, energy refills cost less on weekends and "
                "<a href=\"/notes/" + std::to_string(i) + ".html\">the details</a> are on the forum.</p>";
    }
    return html + "</body></html>";
}

void BM_WebPageReadAndLayout(benchmark::State& state) {
    gfx::loadFonts(gfx::defaultFontsDirectory());
    const std::string html = notesPage();
    auto web = make<views::WebView>();
    web->setFrame({0, 0, 320, 480});
    double page = 0, bare = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        web->loadHTMLString(html, "https://game.test/notes/");
        benchmark::DoNotOptimize(web->contentHeight());
        page += seconds(start);

        start = std::chrono::steady_clock::now();
        htmlDocPtr doc = htmlReadMemory(html.data(), static_cast<int>(html.size()), nullptr, "UTF-8",
                                        HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
        benchmark::DoNotOptimize(doc);
        xmlFreeDoc(doc);
        bare += seconds(start);
    }
    state.counters["ms_per_page"] = page / static_cast<double>(state.iterations()) * 1e3;
    state.counters["ratio_to_bare_parse"] = page / bare;
    state.SetBytesProcessed(static_cast<int64_t>(html.size() * state.iterations()));
}
BENCHMARK(BM_WebPageReadAndLayout)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
