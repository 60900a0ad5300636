// The shell's start-up costs.
//
// BM_LocalizedLookup: lookups of the localisation table (10,000 keys, one in
// ten missing so that the English default is returned), against a bare
// std::unordered_map<std::string, std::string> find of the same keys; the
// "ratio" counter is the table's time over the map's.
//
// BM_LaunchToLogin: the main thread's CPU time from the application's launch
// to its "login" request, the splash's three images run on the virtual clock
// (so their 6 s are not counted), against the bare data factory's own login
// request; "ratio" is the launch's CPU time over the bare login's.
//
// BM_PlayerDataUpdate: one "playerData" entry from the shell's delegate call
// until its bars, countdowns and counters are set (two views alternate, so
// every entry changes values and restarts timers), against the data
// factory's parse of the same entry; "ratio" is the update over the parse.
//
// BM_ShellFrame: the main thread's CPU time per frame (run loop and drawing)
// of the shell with three refill countdowns and three counters running,
// against the same shell at rest (full bars, nothing counting); "ratio" is
// busy over idle.
//
// BM_OverlayFrame: one frame of the overlay's own work (its fixed steps, the
// guide, ten focused reticles with help bubbles and the block-screen panels)
// against one visit-and-draw of that shell frame; "ratio" is the overlay's
// frame over the draw.
//
// BM_NameFits: the name-fit rule of the name fields on a 20-character name
// (the text after a keystroke, measured in "Lato-Black" 12), against one bare
// single-line measure of the same text; "ratio" is the rule over the measure.
#include <benchmark/benchmark.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

#include "framework/display/cache/KTDatabase.h"
#include "framework/display/library/KTCacheProvider.h"
#include "framework/display/render/KTClipRender.h"
#include "framework/display/render/KTVisit.h"
#include "game/data/XRServerDataFactory.h"
#include "game/shell/AppController.h"
#include "game/shell/XRIntroLayer.h"
#include "platform/graphics/Text.h"
#include "game/shell/XRPersistentUILayer.h"
#include "framework/ui/screens/KTUserFlow.h"
#include "framework/ui/text/KTLabel.h"
#include "tests/support/SourceTree.h"
#include "tools/foldercache/KTFolderCacheProvider.h"
#include "game/shell/XRLocalizeDataFactory.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/GLRecorder.h"
#include "platform/scenegraph/Director.h"

namespace benchshell {

constexpr int kKeys = 10000;

std::string keyOf(int i) { return "comm_key_" + std::to_string(i) + "_caps"; }

double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Sends nothing: keeps the actions asked for.
class RecordingTransport : public KTJsonResponderProtocol {
public:
    std::vector<std::string> sent;
    bool SendRequestWithParamsWithTarget(const std::string& identifier, const Value&, KTJsonTarget) override {
        sent.push_back(identifier);
        return true;
    }
    bool SendRequestAndPostStringAndTarget(const std::string&, const std::optional<std::string>&,
                                           KTJsonTarget) override {
        return true;
    }
};

class NoFiles : public KTCacheProvider {
public:
    bool getFileOfTypeWithCallbackTargetAndSelectorAndParams(const std::string&, int32_t, std::weak_ptr<Object>,
                                                             const std::string&, const Value&) override {
        return true;
    }
};

struct HeadlessView : sg::View {
    sg::Size sizeInPixels() const override { return sg::Size(320, 480); }
};

double mapLookupSeconds(const std::vector<std::string>& probes) {
    std::unordered_map<std::string, std::string> map;
    for (int i = 0; i < kKeys; i += 1) map.emplace(keyOf(i), "Text number " + std::to_string(i));
    const std::string fallback = "Default";
    size_t total = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int round = 0; round < 20; ++round) {
        for (const auto& key : probes) {
            auto it = map.find(key);
            total += (it == map.end() ? fallback : it->second).size();
        }
    }
    benchmark::DoNotOptimize(total);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_LocalizedLookup(benchmark::State& state) {
    TemporaryPaths paths;
    TestRunLoop loop;
    KTCacheFactory::setCacheProvider(std::make_shared<NoFiles>());
    auto table = XRLocalizeDataFactory::sharedLocalizeDataFactory();
    std::string json = "{";
    for (int i = 0; i < kKeys; ++i) json += (i ? ",\"" : "\"") + keyOf(i) + "\":\"Text number " + std::to_string(i) + "\"";
    json += "}";
    table->setVersion(Value("999"));
    table->jsonLoadedWithParams(Value::bytes(json.data(), json.size()),
                                Value::dictionary({{Value("lang"), Value(table->getLanguage())}, {Value("version"), Value("999")}}));
    std::vector<std::string> probes;
    for (int i = 0; i < kKeys; ++i) probes.push_back(keyOf(i % 10 == 9 ? kKeys + i : i));

    double tableSeconds = 0;
    size_t lookups = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        size_t total = 0;
        for (int round = 0; round < 20; ++round) {
            for (const auto& key : probes) total += table->getLocalizedStringForKeyWithDefaultString(key, "Default").size();
        }
        benchmark::DoNotOptimize(total);
        tableSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        lookups += probes.size() * 20;
    }
    double mapSeconds = 0;
    for (int64_t i = 0; i < state.iterations(); ++i) mapSeconds += mapLookupSeconds(probes);
    state.counters["lookups_per_second"] = benchmark::Counter(static_cast<double>(lookups) / tableSeconds);
    state.counters["ratio"] = tableSeconds / mapSeconds;
    XRLocalizeDataFactory::resetShared();
    KTCacheFactory::setCacheProvider(nullptr);
}
BENCHMARK(BM_LocalizedLookup)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_LaunchToLogin(benchmark::State& state) {
    gfx::GLRecorder rec;
    gfx::ScopedGL use(rec);
    KTClipRender::install();
    double launchCpu = 0;
    double bareCpu = 0;
    for (auto _ : state) {
        TemporaryPaths paths;
        TestRunLoop loop;
        sg::Director::shared().setView(std::make_shared<HeadlessView>());
        KTCacheFactory::setCacheProvider(std::make_shared<NoFiles>());
        auto transport = std::make_shared<RecordingTransport>();

        double start = threadSeconds();
        auto controller = make<AppController>();
        controller->applicationDidFinishLaunchingWithOptions(Value());
        controller->dataFactory()->setJsonClass(transport);
        auto& director = sg::Director::shared();
        director.startAnimation();
        while (transport->sent.empty()) loop.advance(0.5);
        director.stopAnimation();
        launchCpu += threadSeconds() - start;

        start = threadSeconds();
        auto bare = make<XRServerDataFactory>();
        bare->setJsonClass(transport);
        bare->loginToIos();
        bareCpu += threadSeconds() - start;

        KTDatabase::database()->shutdownDBThread();
        controller.reset();
        while (KTSceneManager::popScene()) {
        }
        director.end();
        KTSceneManager::use(nullptr);
        XRLocalizeDataFactory::resetShared();
        KTCacheFactory::setCacheProvider(nullptr);
    }
    state.counters["launch_cpu_ms"] = launchCpu * 1000 / static_cast<double>(state.iterations());
    state.counters["ratio"] = launchCpu / bareCpu;
}
BENCHMARK(BM_LaunchToLogin)->Unit(benchmark::kMillisecond)->Iterations(5);

// ---- the shell with its layout ----------------------------------------------------------------

// The raw entry as the server sends it: bars below their maximum with
// countdowns, and cash, favor and experience that change with `step`.
Value rawPlayerData(int step, bool busy) {
    const int64_t bar = busy ? 10 + step : 20;
    return Value::dictionary({{"player_level", 12},
                              {"currentEnergy", bar},
                              {"maxEnergy", 20},
                              {"energy_ticker", busy ? Value(30) : Value()},
                              {"energy_fill_time", 60},
                              {"currentStamina", bar},
                              {"maxStamina", 20},
                              {"stam_ticker", busy ? Value(40) : Value()},
                              {"stam_fill_time", 60},
                              {"currentHealth", bar},
                              {"maxHealth", 20},
                              {"health_ticker", busy ? Value(50) : Value()},
                              {"health_fill_time", 60},
                              {"gold", busy ? 1000 + 250 * step : 1000},
                              {"player_favor_points", busy ? 40 + step : 40},
                              {"exp", busy ? 350 + 100 * step : 350},
                              {"expNext", 1000},
                              {"prior_stats", Value::dictionary({{"exp", 350}, {"lup", 600}})}});
}

struct ShellBench {
    gfx::GLRecorder rec;
    gfx::ScopedGL use{rec};
    TemporaryPaths paths;
    TestRunLoop loop;
    std::shared_ptr<XRPersistentUILayer> shell;
    std::shared_ptr<XRServerDataFactory> parser = make<XRServerDataFactory>();

    ShellBench() {
        KTClipRender::install();
        KTLabel::install();
        sg::Director::shared().setView(std::make_shared<HeadlessView>());
        KTCacheFactory::setCacheProvider(
            std::make_shared<KTFolderCacheProvider>(xrtest::sourceTree().string() + "/tools/xr-fakeserver/sample/graphics"));
        shell = make<XRPersistentUILayer>();
        shell->initWithDataFactory(nullptr);
        KTSceneManager::setCurrentScene(KTSceneManager::sceneFromNode(shell));
        loop.runUntilIdle();
    }
    ~ShellBench() {
        shell.reset();
        while (KTSceneManager::popScene()) {
        }
        sg::Director::shared().end();
        KTSceneManager::use(nullptr);
        KTCacheFactory::setCacheProvider(nullptr);
    }
    void update(const Value& view) {
        shell->dataFactoryDataReceived(nullptr, Value::dictionary({{"playerData", view}}));
    }
    // CPU seconds of that many frames of the run loop and the director.
    double frames(int count) {
        auto& director = sg::Director::shared();
        director.startAnimation();
        const double start = threadSeconds();
        for (int i = 0; i < count; ++i) loop.advance(1.0 / 60);
        const double spent = threadSeconds() - start;
        director.stopAnimation();
        return spent;
    }
};

void BM_PlayerDataUpdate(benchmark::State& state) {
    ShellBench bench;
    if (!bench.shell->isConfigured()) {
        state.SkipWithError("the shell's layout did not load");
        return;
    }
    const Value views[2] = {bench.parser->getPersistentData(rawPlayerData(0, true)),
                            bench.parser->getPersistentData(rawPlayerData(1, true))};
    double updateCpu = 0, parseCpu = 0;
    int step = 0;
    for (auto _ : state) {
        double start = threadSeconds();
        bench.update(views[step++ & 1]);
        updateCpu += threadSeconds() - start;
        start = threadSeconds();
        benchmark::DoNotOptimize(bench.parser->getPersistentData(rawPlayerData(step & 1, true)));
        parseCpu += threadSeconds() - start;
    }
    state.counters["update_us"] = updateCpu * 1e6 / static_cast<double>(state.iterations());
    state.counters["ratio"] = updateCpu / parseCpu;
}
BENCHMARK(BM_PlayerDataUpdate)->Unit(benchmark::kMicrosecond)->Iterations(200);

void BM_ShellFrame(benchmark::State& state) {
    ShellBench bench;
    if (!bench.shell->isConfigured()) {
        state.SkipWithError("the shell's layout did not load");
        return;
    }
    constexpr int kFrames = 30;  // half a second: the 0.8 s counters still run
    double busyCpu = 0, idleCpu = 0;
    int step = 0;
    for (auto _ : state) {
        bench.update(bench.parser->getPersistentData(rawPlayerData(step++ & 1, true)));
        busyCpu += bench.frames(kFrames);
        bench.update(bench.parser->getPersistentData(rawPlayerData(0, false)));
        bench.frames(60);  // the last counters end
        idleCpu += bench.frames(kFrames);
    }
    state.counters["busy_frame_us"] = busyCpu * 1e6 / (kFrames * static_cast<double>(state.iterations()));
    state.counters["ratio"] = busyCpu / idleCpu;
}
BENCHMARK(BM_ShellFrame)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_OverlayFrame(benchmark::State& state) {
    ShellBench bench;
    auto ui = bench.shell->userInterface();
    if (!bench.shell->isConfigured() || !ui) {
        state.SkipWithError("the shell's layout did not load");
        return;
    }
    // Ten framed clips, each with a help bubble; the first keeps the panels up.
    auto scene = KTSceneManager::currentScene();
    std::vector<KTMovieClipPtr> targets;
    for (int i = 0; i < 10; ++i) {
        auto clip = std::make_shared<KTMovieClip>();
        clip->init();
        clip->setContentSize({60, 30});
        kt::setBounds(clip.get(), CGBBox{{0, 0}, {60, 30}});
        clip->setPosition({20.f + 25 * static_cast<float>(i), 60.f + 35 * static_cast<float>(i)});
        scene->addChild(clip, 5);
        Value params = Value::dictionary({{"help_dialogue", Value::dictionary({{"text", "tut_tap_here"}})}});
        if (i == 0) params.setObjectForKey(Value("block_screen"), Value(80));
        ui->onFocusClipMcForceWithParams(nullptr, clip, false, params);
        targets.push_back(clip);
    }
    for (int i = 0; i < 300; ++i) ui->updateGlobalTouches(1.0f / 60);
    double overlayCpu = 0, drawCpu = 0;
    for (auto _ : state) {
        double start = threadSeconds();
        ui->updateGlobalTouches(1.0f / 60);
        overlayCpu += threadSeconds() - start;
        start = threadSeconds();
        scene->visit(nullptr);
        drawCpu += threadSeconds() - start;
    }
    state.counters["overlay_frame_us"] = overlayCpu * 1e6 / static_cast<double>(state.iterations());
    state.counters["ratio"] = overlayCpu / drawCpu;
    KTUserFlow::userFlow()->reset();
}
BENCHMARK(BM_OverlayFrame)->Unit(benchmark::kMicrosecond)->Iterations(500);

void BM_NameFits(benchmark::State& state) {
    const std::string name = "Agent Wilhelmina Rex";  // 20 characters
    const std::string before = name.substr(0, 19);
    gfx::TextStyle style;
    style.fontFamily = "Lato-Black";
    style.fontSize = 12;
    double ruleCpu = 0, measureCpu = 0;
    bool fits = false;
    double width = 0;
    for (auto _ : state) {
        double start = threadSeconds();
        fits = shell::nameFits(shell::textAfterEdit(before, {19, 0}, "x"));
        ruleCpu += threadSeconds() - start;
        start = threadSeconds();
        width = gfx::measureSingleLine(name, style).width;
        measureCpu += threadSeconds() - start;
        benchmark::DoNotOptimize(fits);
        benchmark::DoNotOptimize(width);
    }
    state.counters["rule_us"] = ruleCpu * 1e6 / static_cast<double>(state.iterations());
    state.counters["ratio"] = ruleCpu / measureCpu;
}
BENCHMARK(BM_NameFits)->Unit(benchmark::kMicrosecond)->Iterations(2000);

}  // namespace benchshell

BENCHMARK_MAIN();
