// The store's games of chance.
//
// BM_ScratchStrokes: a finger rubbing a scratch card, 2,000 moves through the
// director's touch dispatcher (hit test, the mask's move handler, the point
// brought into the card's space, the stamp rules and placement), against the
// same 2,000 points handed to the card's stamping directly, on a fresh card
// each; "ratio" is the dispatched strokes' thread CPU time over the direct
// ones', "stamps" how many stamps each side placed (the same on both).
//
// BM_TripleReelFrame: one headless frame (the reels' update and the drawing)
// of the three-reel roll popup whose reels of 40 items turn, against one
// frame of the same popup held at rest (its reel update paused), timed
// alternately; a popup whose reels came to rest is replaced by a new one
// outside the timing. "ratio" is the turning frame's time over the resting
// one's.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/LayoutBench.h"
#include "framework/ui/util/KTUtilities.h"
#include "game/store/crates/XRCrateRollPopup.h"
#include "game/store/promotions/XRScratcherLayer.h"
#include "platform/graphics/GL.h"
#include "platform/scenegraph/Scene.h"
#include "platform/scenegraph/ShaderProgram.h"
#include "platform/scenegraph/Texture.h"
#include "tests/support/TouchScript.h"

namespace {

using layoutbench::asset;
using layoutbench::FixedView;

constexpr int kMoves = 2000;

// A screen made from its library's root symbol, as the shell opens it, in the scene.
template <class T>
std::shared_ptr<T> screenIn(const std::shared_ptr<sg::Scene>& scene, const KTLibraryPtr& library,
                            const std::string& linkage, const Value& view) {
    auto screen = make<T>();
    screen->setMV(asset(library, linkage));
    if (!screen->mV()) return nullptr;
    screen->addChild(screen->mV());
    scene->addChild(screen);
    screen->configureWithDictionary(view);
    return screen;
}

struct Stage {
    std::shared_ptr<sg::Scene> scene = sg::Scene::create();
    Stage() {
        auto& director = sg::Director::shared();
        director.setView(std::make_shared<FixedView>());
        sg::ShaderCache::shared().loadDefaultShaders();
        director.runWithScene(scene);
        director.drawScene(0);
    }
    ~Stage() {
        sg::Director::shared().end();
        sg::TextureCache::shared().removeAllTextures();
        sg::ShaderCache::shared().removeAll();
    }
};

void BM_ScratchStrokes(benchmark::State& state) {
    gfx::ScopedGL use(gfx::nullGL());
    KTRandom::ScopedSource seeded(KTRandom::seededSource(5));
    std::string error;
    auto library = layoutbench::generatedLibrary("tests/game/store/promotions/layouts/menu_scratch.txt",
                                                 "graphics/scratch/menu_scratch.xml", &error);
    if (!library) {
        state.SkipWithError(("the scratch card library: " + error).c_str());
        return;
    }
    Stage stage;
    const Value card = Value::dictionary({{"scratch_type", "gold"}, {"winning_number", Value(21)},
                                          {"slots", Value::array({Value::dictionary({{"number", Value(7)}})})}});
    auto fresh = [&] { return screenIn<XRScratcherLayer>(stage.scene, library, "popup_scratch", card); };
    // A path over the card's lower row, 1 point a move, back and forth in
    // rows 3 points apart: two thirds of the card, so that it is never claimed.
    std::vector<sg::Point> path;
    {
        auto probe = fresh();
        if (!probe || !probe->mask() || probe->colSize() <= 0) {
            state.SkipWithError("the scratch card has no mask to rub");
            return;
        }
        const CGBBox& c = probe->contentBounds();
        const float left = c.min.x + 6, right = c.min.x + 2 * probe->colSize() - 6;
        float x = left, y = c.min.y + 6, step = 1;
        while (static_cast<int>(path.size()) < kMoves) {
            path.push_back({x, y});
            x += step;
            if (x > right || x < left) {
                step = -step;
                x += 2 * step;
                y += 3;
            }
        }
        stage.scene->removeChild(probe.get(), true);
    }

    double touchTime = 0, directTime = 0;
    size_t touchStamps = 0, directStamps = 0;
    auto stampsOf = [](const std::shared_ptr<XRScratcherLayer>& s) {
        size_t n = 0;
        for (int cell = 0; cell < XRScratcherLayer::kCells; ++cell) n += s->stampCount(cell);
        return n;
    };
    for (auto _ : state) {
        auto rubbed = fresh();
        auto mask = rubbed->mask();
        std::vector<sg::Point> world;
        world.reserve(path.size());
        for (const sg::Point& p : path) world.push_back(mask->convertToWorldSpace(p));
        TouchScript finger;
        double start = threadCpuSeconds();
        finger.down({{1, world[0].x, world[0].y}});
        for (const sg::Point& p : world) finger.move({{1, p.x, p.y}});
        finger.up({1});
        touchTime += threadCpuSeconds() - start;
        touchStamps = stampsOf(rubbed);
        stage.scene->removeChild(rubbed.get(), true);

        auto direct = fresh();
        auto surface = direct->mask();
        start = threadCpuSeconds();
        for (const sg::Point& p : path) direct->scratcherMaskDrawScratchAtPoint(surface.get(), p);
        directTime += threadCpuSeconds() - start;
        directStamps = stampsOf(direct);
        stage.scene->removeChild(direct.get(), true);
        if (touchStamps == 0 || touchStamps != directStamps) {
            state.SkipWithError("the dispatched strokes stamped otherwise than the direct ones");
            break;
        }
    }
    state.counters["ratio"] = directTime > 0 ? touchTime / directTime : 0;
    state.counters["stamps"] = static_cast<double>(directStamps);
}
BENCHMARK(BM_ScratchStrokes)->Unit(benchmark::kMillisecond);

Value rollView() {
    Value items = Value::array();
    for (int k = 0; k < 40; ++k)
        items.append(Value::dictionary({{"item_id", Value(std::to_string(100 + k))},
                                        {"name", Value("Drop " + std::to_string(k))},
                                        {"is_lieutenant", Value(k % 3 == 0)},
                                        {"rarity", "common"}}));
    auto won = [](const char* id) { return Value::dictionary({{"id", Value(id)}, {"item", "Prize"}, {"type", "common"}}); };
    return Value::dictionary({{"reward", Value::array({won("105"), won("120"), won("139")})},
                              {"items", items},
                              {"favor", Value(250)},
                              {"title", "Iron Crate"},
                              {"vouchers", Value(0)}});
}

void BM_TripleReelFrame(benchmark::State& state) {
    gfx::ScopedGL use(gfx::nullGL());
    KTRandom::ScopedSource seeded(KTRandom::seededSource(11));
    std::string error;
    auto library = layoutbench::generatedLibrary("tests/game/store/crates/layouts/menu_crate.txt",
                                                 "graphics/crates/menu_crate.xml", &error);
    if (!library) {
        state.SkipWithError(("the roll popup library: " + error).c_str());
        return;
    }
    Stage stage;
    const Value view = rollView();
    auto fresh = [&] { return screenIn<XRCrateTriplePopup>(stage.scene, library, "popup_crate_triple", view); };
    auto popup = fresh();
    if (!popup || popup->crateWheels().size() != 3 || !popup->spinning()) {
        state.SkipWithError("the roll popup has no turning reels");
        return;
    }
    auto& director = sg::Director::shared();
    constexpr float kFrame = 1.0f / 60;
    double turning = 0, resting = 0;
    for (auto _ : state) {
        if (!popup->spinning()) {
            state.PauseTiming();
            stage.scene->removeChild(popup.get(), true);
            popup = fresh();
            state.ResumeTiming();
        }
        double start = threadCpuSeconds();
        director.drawScene(kFrame);
        turning += threadCpuSeconds() - start;

        popup->pauseSchedulerAndActions();
        start = threadCpuSeconds();
        director.drawScene(kFrame);
        resting += threadCpuSeconds() - start;
        popup->resumeSchedulerAndActions();
    }
    state.counters["ratio"] = resting > 0 ? turning / resting : 0;
    stage.scene->removeChild(popup.get(), true);
}
BENCHMARK(BM_TripleReelFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
