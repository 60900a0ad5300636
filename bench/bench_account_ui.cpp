// A frame of the registration screen: drawing what changed of its views, with nothing
// changed, against the same after a keystroke in the e-mail field (only the field draws
// again, so the ratio is the field's cost, not the screen's).
#include <benchmark/benchmark.h>

#include "account/ui/NuvoUIScreens.h"
#include "platform/views/Window.h"

namespace {

// What the compositor asks of each visible view in a frame.
size_t drawFrame(views::View& view) {
    if (view.isHidden()) return 0;
    size_t bytes = view.contents(2).pixels.size();
    for (const auto& child : view.subviews()) bytes += drawFrame(*child);
    return bytes;
}

std::shared_ptr<NuvoUIVeltoAccountRegistrationController> screen() {
    static auto controller = [] {
        auto c = make<NuvoUIVeltoAccountRegistrationController>();
        views::Window::main()->addSubview(c->view());
        drawFrame(*views::Window::main());
        return c;
    }();
    return controller;
}

void BM_RegistrationFrameUnchanged(benchmark::State& state) {
    auto c = screen();
    for (auto _ : state) benchmark::DoNotOptimize(drawFrame(*views::Window::main()));
}
BENCHMARK(BM_RegistrationFrameUnchanged);

void BM_RegistrationFrameAfterKeystroke(benchmark::State& state) {
    auto c = screen();
    bool add = true;
    for (auto _ : state) {
        // One character typed, then taken back on the next round: the text stays short.
        const size_t length = c->emailField->text16().size();
        c->emailField->offerEdit(add ? views::TextRange{length, 0} : views::TextRange{length - 1, 1}, add ? u"a" : u"");
        add = !add;
        benchmark::DoNotOptimize(drawFrame(*views::Window::main()));
    }
}
BENCHMARK(BM_RegistrationFrameAfterKeystroke);

}  // namespace
BENCHMARK_MAIN();
