// A keystroke in the entry panel's text view holding 10,000 characters:
// the edit, the limit and delegate checks, the panel's growth (measuring
// the text), the text view's layout and the redraw of its bitmap. The peer
// is one bare layout and render of the same text into the same bitmap,
// timed in the same run: the ratio says how many such passes a keystroke
// costs.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "framework/ui/text/KTTextEntryView.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/Text.h"
#include "platform/views/Interface.h"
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

}  // namespace

BENCHMARK_MAIN();
