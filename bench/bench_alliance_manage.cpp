// The banner strip's frame cost while it slides.
//
// BM_BannerStripMoveFrame: one headless frame of the creation popup while its
// strip of six banners moves, the gradient mask over it redrawn (as every
// frame of a move asks). Its peer is the same frame, the strip moved alike,
// with the mask left as it was; "ratio" is the redrawn frame's thread CPU
// time over the peer's, timed alternately in the same run.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench/LayoutBench.h"
#include "framework/display/library/KTLibrary.h"
#include "game/alliance/manage/XREmpireManageSupport.h"
#include "platform/foundation/Clock.h"
#include "platform/graphics/GL.h"
#include "platform/scenegraph/Scene.h"

namespace {

using layoutbench::asset;
using layoutbench::FixedView;

void BM_BannerStripMoveFrame(benchmark::State& state) {
    gfx::ScopedGL use(gfx::nullGL());
    auto& director = sg::Director::shared();
    director.setView(std::make_shared<FixedView>());
    auto library = layoutbench::generatedLibrary("tests/game/alliance/manage/layouts/popups_empire.txt",
                                                 std::string("graphics/") + empiremanage::kPopupsLibrary);
    auto popup = library ? asset(library, "popup_create") : nullptr;
    auto contents = popup ? empiremanage::clipAt(popup, "centered_contents|popup") : nullptr;
    auto strip = contents ? empiremanage::clipAt(contents, "holder_wrapper|holder") : nullptr;
    auto mask = contents ? empiremanage::clipAt(contents, "gradmask") : nullptr;
    if (!strip || !mask) {
        state.SkipWithError("the popups library did not build");
        return;
    }
    if (!mask->mask()) {
        state.SkipWithError("the gradient masks nothing");
        return;
    }
    // Six banners as the popup lays them out, each with a picture.
    constexpr int kBanners = 6;
    for (int i = 0; i < kBanners; ++i) {
        auto icon = asset(library, "icon_holder");
        icon->addChild(asset(library, "panel"));
        icon->setPosition({80.0f * static_cast<float>(kBanners - 1) + 80.0f * static_cast<float>(i), 3});
        icon->setScaleX(0.94f);
        icon->setScaleY(0.94f);
        strip->addChildWithName(icon, "banner_" + std::to_string(i));
    }
    auto scene = sg::Scene::create();
    scene->addChild(popup);
    director.runWithScene(scene);
    director.drawScene(0);

    // A move of one banner in six frames, back and forth.
    float step = 80.0f / 6;
    auto move = [&] {
        const float x = strip->position().x + step;
        if (x > 0 || x < -80.0f * (kBanners - 1)) step = -step;
        strip->setPosition({strip->position().x + step, 0});
    };
    double redrawn = 0, left = 0;
    for (auto _ : state) {
        move();
        mask->setRedrawMask(true);
        double start = threadCpuSeconds();
        director.drawScene(1.f / 60);
        redrawn += threadCpuSeconds() - start;

        move();
        start = threadCpuSeconds();
        director.drawScene(1.f / 60);
        left += threadCpuSeconds() - start;
    }
    state.counters["ratio"] = left > 0 ? redrawn / left : 0;
    director.end();
}
BENCHMARK(BM_BannerStripMoveFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
