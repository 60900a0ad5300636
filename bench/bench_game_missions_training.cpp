// The training map's path.
//
// BM_PanningPath: one frame of the path of a 300-level tab while the finger
// pans (the target moves every frame, so the window of visible columns
// slides, clips are made and dropped, and every visible button and line
// eases one fixed step), against moving the same number of plain sprites
// one easing step each; "ratio" is the path's thread CPU time over the
// sprites', timed alternately in the same run. "clips" is the number of
// buttons and lines the path held on its last frame.
#include <benchmark/benchmark.h>

#include <ctime>
#include <memory>
#include <vector>

#include "framework/display/clip/KTAssetFactory.h"
#include "framework/display/library/KTLibrary.h"
#include "game/missions/training/XRTrialvaultLayer.h"
#include "platform/graphics/GL.h"
#include "platform/scenegraph/Director.h"
#include "platform/scenegraph/Sprite.h"
#include "tools/xr-libgen/LibGen.h"

namespace {

struct FixedView : sg::View {
    sg::Size sizeInPixels() const override { return {320, 480}; }
};

double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

const char* kDescription = R"(fps 30
symbol caption text value= width=40 height=16 font=Verdana-Bold size=10 color=FFFFFF
symbol dot clip
symbol rank clip
  child art dot
timeline rank 5
  labels
    label 0 empty
    label 1 not_clear
    label 2 bronze
    label 3 silver
    label 4 gold
symbol level_wrapper clip
  child txt caption
  child level_txt caption
symbol mission_icon - class=XRTrialvaultMissionIcon export=1
  child ring_4 dot
  child icon_holder dot
  child clear_easy rank
  child clear_medium rank
  child clear_hard rank
  child level_txt_wrapper level_wrapper
timeline mission_icon 21
  labels
    label 0 locked
    label 1 unlock_animation
    label 9 unlocked
    label 10 enlarged
  actions
    action 0 stop
    action 9 stop
    action 10 stop
symbol mission_line clip export=1
  child art dot
symbol grid clip
  child slide_clip dot
symbol menu_trialvault - class=XRTrialvaultLayerInterface export=1
  child grid_clip grid
  child mission_buttons dot
  child contents dot
)";

void BM_PanningPath(benchmark::State& state) {
    gfx::ScopedGL use(gfx::nullGL());
    sg::Director::shared().setView(std::make_shared<FixedView>());
    auto library = KTLibrary::libraryWithFilename("graphics/bench/menu_trialvault.xml");
    std::string error;
    const std::string xml = libgen::generate(kDescription, &error);
    if (xml.empty() || !library->parseXML(xml)) {
        state.SkipWithError(("the path library: " + error).c_str());
        return;
    }
    auto root = std::dynamic_pointer_cast<KTMovieClip>(KTAssetFactory::getAssetForDefinitionInLibraryWithTransformationPoint(
        library->definitionForLinkName("menu_trialvault"), library, {0, 0}));
    auto screen = make<XRTrialvaultLayer>();
    screen->setMV(root);
    constexpr int kLevels = 300;
    Value buttons = Value::dictionary();
    for (int i = 1; i <= 200; ++i)
        buttons.setObjectForKey(Value("level_" + std::to_string(i)),
                                Value::dictionary({{"rank", Value::dictionary({{"1", 3}, {"2", 1}})}}));
    screen->mCurrentTabButtons = buttons;
    screen->mCurrentTotalLevels = kLevels;
    screen->mLastUnlockedIndex = 199;
    screen->mColumnMax = trialvault::columnCount(kLevels);
    screen->mScrollMax = trialvault::scrollMax(screen->mColumnMax);
    screen->mSelectedIndex = screen->mLastSelectedIndex = 150;
    screen->mSelectedColumn = trialvault::columnOfIndex(150);
    screen->mScrollPosition = screen->mScrollTarget = 4500;
    screen->mScrollScale = screen->mScrollOpacity = 1;
    screen->panSwipeStart();
    screen->updateVisuals(1.0f / 60);
    auto holder = screen->trialvaultInterface() ? screen->trialvaultInterface()->mission_buttons() : nullptr;
    if (!holder || holder->childrenCount() == 0) {
        state.SkipWithError("the path made no clips");
        return;
    }
    // The sprites: as many as the path shows, each eased one step a frame.
    std::vector<sg::NodePtr> sprites;
    for (size_t k = 0; k < holder->childrenCount(); ++k) sprites.push_back(std::make_shared<sg::Sprite>());
    float direction = 1;
    double pathTime = 0, spriteTime = 0;
    for (auto _ : state) {
        if (screen->mScrollTarget > 9000 || screen->mScrollTarget < 900) direction = -direction;
        screen->panSwipeUpdatePositionChangeTotalPositionChangeTouchEnded(1.0f / 60, 40 * direction, 0, false);
        double start = threadSeconds();
        screen->updateVisuals(1.0f / 60);
        pathTime += threadSeconds() - start;
        start = threadSeconds();
        for (auto& sprite : sprites) {
            sg::Point p = sprite->position();
            p.x += (100 - p.x) / 5;
            p.y += (40 - p.y) / 5;
            sprite->setPosition(p);
            sprite->setOpacity(255);
            sprite->setScaleX(0.9f);
            sprite->setScaleY(0.9f);
        }
        spriteTime += threadSeconds() - start;
        benchmark::DoNotOptimize(sprites.front()->position());
    }
    state.counters["ratio"] = spriteTime > 0 ? pathTime / spriteTime : 0;
    state.counters["clips"] = static_cast<double>(holder->childrenCount());
    sg::Director::shared().end();
}
BENCHMARK(BM_PanningPath)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
