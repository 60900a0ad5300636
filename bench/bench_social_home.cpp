// The home hub.
//
// BM_HomeFrame: one frame of the home screen with its six countdowns running
// and the mini chat panel being dragged (the scheduler's pass, the drag's
// step and the draw traversal), against the same frame (the scheduler's
// pass and the draw traversal) of a home screen built from a reply without
// countdowns and a panel at rest, timed as many times once the busy one has
// left; "ratio" is the busy frame's thread CPU time over the idle one's.
//
// BM_PreviewUpdate: a persistent-data update that repeats the two preview
// lines already shown (both clips reused) against one that brings two new
// lines (two line clips made and filled); "ratio" is the repeat's time over
// the new lines' time.
#include <benchmark/benchmark.h>

#include <memory>

#include "bench/LayoutBench.h"
#include "framework/display/library/KTLibrary.h"
#include "framework/ui/text/KTLabel.h"
#include "game/social/home/XRHomeLayer.h"
#include "game/social/home/XRMiniChatPanel.h"
#include "platform/graphics/GL.h"
#include "platform/scenegraph/Scene.h"
#include "platform/scenegraph/Scheduler.h"

namespace {

using layoutbench::FixedView;

// A screen on its own: the layout, and the screen that reads it.
struct Hub {
    std::shared_ptr<XRHomeLayer> home;
    std::shared_ptr<XRMiniChatPanel> panel;
    std::shared_ptr<sg::Scene> scene;
};

Hub makeHub(const KTLibraryPtr& homeLibrary, const KTLibraryPtr& shellLibrary, const Value& reply) {
    Hub hub;
    hub.scene = std::make_shared<sg::Scene>();
    hub.home = make<XRHomeLayer>();
    hub.home->setMV(layoutbench::asset<KTMovieClip>(homeLibrary, "menu_home"));
    hub.home->addChild(hub.home->mV());
    hub.panel = layoutbench::asset<XRMiniChatPanel>(shellLibrary, "chat_panel");
    hub.scene->addChild(hub.home);
    if (hub.panel) hub.scene->addChild(hub.panel);
    hub.scene->onEnter();
    hub.home->configureWithDictionary(reply);
    if (hub.panel) hub.panel->initialize();
    return hub;
}

Value busyReply() {
    return Value::dictionary({
        {"holodeck", Value::dictionary({{"mission_name", "M"}, {"time_remaining", 5400}})},
        {"monster", Value::dictionary({{"state", "fight"}, {"health", 50}, {"health_max", 200}, {"time_left", 3725}})},
        {"empire_war", Value::dictionary({{"has_war", true}, {"enemy_name", "Foes"}, {"time_left", 7200}})},
        {"affiliation", Value::dictionary({{"time_to_next", 1800}, {"time_max", 3600}, {"last_favor", 2}})},
        {"properties", Value::dictionary({{"time_left", 60}, {"time_to_complete", 240}, {"current_building", "Casino"}})},
        {"shop", Value::dictionary({{"time_left", 30}, {"time_to_complete", 120}, {"current_order", "Rifle"}})},
    });
}

void BM_HomeFrame(benchmark::State& state) {
    gfx::ScopedGL use(gfx::nullGL());
    auto& director = sg::Director::shared();
    director.setView(std::make_shared<FixedView>());
    KTLabel::install();
    std::string error;
    auto homeLibrary = layoutbench::generatedLibrary("tests/game/social/home/layouts/menu_home.txt",
                                                     "graphics/bench/menu_home.xml", &error);
    auto shellLibrary = layoutbench::generatedLibrary("tests/game/shell/layouts/persistent_menu.txt",
                                                      "graphics/bench/persistent_menu.xml", &error);
    if (!homeLibrary || !shellLibrary) {
        state.SkipWithError(("the libraries: " + error).c_str());
        return;
    }
    Hub idle = makeHub(homeLibrary, shellLibrary, Value::dictionary());
    Hub busy = makeHub(homeLibrary, shellLibrary, busyReply());
    if (!busy.home->shopTimer() || !busy.home->bossTimer() || !busy.panel) {
        state.SkipWithError("the busy home has no countdowns");
        return;
    }
    constexpr float kFrame = 1.0f / 60;
    float drag = 0, step = 1;
    double busyTime = 0, idleTime = 0;
    for (auto _ : state) {
        double start = threadCpuSeconds();
        director.scheduler().update(kFrame);
        drag += step;
        if (drag >= 50 || drag <= 0) step = -step;
        if (auto contents = busy.panel->contents()) contents->setPosition({contents->position().x, drag});
        busy.panel->handleChatPlankDrag(false);
        busy.scene->visit(nullptr);
        busyTime += threadCpuSeconds() - start;
    }
    // The same frames idle, scheduler pass included, once the busy home has
    // left (its countdowns stop: the scheduler then serves the idle one).
    busy.scene->onExit();
    for (int64_t i = 0; i < state.iterations(); ++i) {
        const double start = threadCpuSeconds();
        director.scheduler().update(kFrame);
        idle.scene->visit(nullptr);
        idleTime += threadCpuSeconds() - start;
    }
    state.counters["ratio"] = idleTime > 0 ? busyTime / idleTime : 0;
    idle.scene->onExit();
    director.end();
}
BENCHMARK(BM_HomeFrame)->Unit(benchmark::kMicrosecond);

// A screen that only lends its library to the preview.
struct Loader : KTUIMenu {
    XR_OBJECT(Loader, KTUIMenu)
};

void BM_PreviewUpdate(benchmark::State& state) {
    gfx::ScopedGL use(gfx::nullGL());
    auto& director = sg::Director::shared();
    director.setView(std::make_shared<FixedView>());
    KTLabel::install();
    std::string error;
    auto shellLibrary = layoutbench::generatedLibrary("tests/game/shell/layouts/persistent_menu.txt",
                                                      "graphics/bench/persistent_menu.xml", &error);
    if (!shellLibrary) {
        state.SkipWithError(("the library: " + error).c_str());
        return;
    }
    auto loader = make<Loader>();
    loader->setMV(layoutbench::asset<KTMovieClip>(shellLibrary, "chat_panel"));
    auto panel = std::dynamic_pointer_cast<XRMiniChatPanel>(loader->mV());
    auto contents = panel ? std::dynamic_pointer_cast<XRMiniChatContents>(panel->contents()) : nullptr;
    if (!contents) {
        state.SkipWithError("no panel");
        return;
    }
    auto line = [](int player, int64_t time) {
        return Value::dictionary({{"player_id", player}, {"time", time}, {"name", "Player " + std::to_string(player)},
                                  {"msg", "Meet at the tower before the war starts"}});
    };
    int64_t time = 1000;
    const Value shown = Value::array({line(1, 1), line(2, 2)});
    double repeatTime = 0, newTime = 0;
    for (auto _ : state) {
        contents->populateChatPreviewWithLoader(shown, loader);
        double start = threadCpuSeconds();
        contents->populateChatPreviewWithLoader(shown, loader);
        repeatTime += threadCpuSeconds() - start;
        start = threadCpuSeconds();
        contents->populateChatPreviewWithLoader(Value::array({line(3, ++time), line(4, ++time)}), loader);
        newTime += threadCpuSeconds() - start;
    }
    state.counters["ratio"] = newTime > 0 ? repeatTime / newTime : 0;
    director.end();
}
BENCHMARK(BM_PreviewUpdate)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
