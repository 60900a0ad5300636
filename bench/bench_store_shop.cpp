// The item lists' countdowns.
//
// BM_ConstructingPlanks: one headless frame of a list of 50 item planks
// whose constructions all count down (a timer per plank ticking every frame,
// each tick updating the plank's bar; the time text is rewritten only when
// the shown time changes), against one frame of the same list without
// constructions; "ratio" is the constructing list's thread CPU time over the
// plain list's, timed alternately in the same run, and "time_writes_per_frame"
// how many time texts a frame of the constructing list rewrote. Calendar time
// is a test clock that each constructing frame moves by 1/60 s, so the shown
// times change as they would at 60 frames a second however fast the frames
// run (about 50/60 writes a frame: the planks start a fiftieth of a second
// apart, so their texts change at different frames); the countdowns are
// paused while the plain list is timed.
#include <benchmark/benchmark.h>

#include <ctime>
#include <map>
#include <memory>
#include <vector>

#include "framework/display/clip/KTAssetFactory.h"
#include "framework/display/library/KTLibrary.h"
#include "framework/ui/text/KTTimer.h"
#include "game/store/shop/XRItemPlanks.h"
#include "platform/foundation/Clock.h"
#include "platform/graphics/GL.h"
#include "platform/scenegraph/Director.h"
#include "platform/scenegraph/Scene.h"
#include "platform/scenegraph/ShaderProgram.h"
#include "platform/scenegraph/Texture.h"
#include "tools/xr-libgen/LibGen.h"

namespace {

constexpr int kPlanks = 50;

struct FixedView : sg::View {
    sg::Size sizeInPixels() const override { return {320, 480}; }
};

const char* kDescription = R"(fps 30
symbol caption text value= width=200 height=16 font=Verdana-Bold size=10 color=FFFFFF
symbol panel clip
symbol picture_holder clip holderWidth=48 holderHeight=48
symbol label_wrapper - class=XRLabelWrapper
  child txt caption
symbol progress_bar - class=XRProgressBarMaskHolder
  child prog_mask panel
symbol building_progress_small - class=XRBuildingProgressSmall
  child info_txt caption
  child time_txt caption x=100
  child progress_bar progress_bar y=-16
symbol plank_contents - class=XRPurchaseItemPlankContents
  child bg panel
  child icon_holder picture_holder
  child name_txt caption x=60
  child title_txt caption x=220
  child info_txt caption x=60 y=-18
  child info_txt2 caption x=200 y=-50
  child power_txt caption x=200 y=-18
  child arrow_btn panel x=270 y=-20
  child locked label_wrapper x=200 y=-34
  child building_progress building_progress_small x=60 y=-30
symbol purchase_plank - class=XRPurchaseItemPlank
  child contents plank_contents
symbol asset_plank clip export=1
  child asset purchase_plank
)";

double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Routes each countdown to its plank's bar, as the list screens do.
struct Countdowns : KTTimerDelegate {
    std::map<KTTimer*, std::shared_ptr<XRBuildingProgress>> bars;
    std::vector<KTTimerPtr> timers;
    void timerSetFormattedStringOnLabelForTimeWithMaxTime(KTTimer* timer, KTLabel*, double remaining,
                                                          double duration) override {
        if (auto it = bars.find(timer); it != bars.end()) it->second->updateWithTimeAndMaxTime(remaining, duration);
    }
    void timerFinishedCountingForLabel(KTTimer*, KTLabel*) override {}
};

struct PlankList {
    std::shared_ptr<sg::Node> layer = std::make_shared<sg::Node>();
    std::vector<std::shared_ptr<XRBuildingProgress>> bars;
};

PlankList makeList(const KTLibraryPtr& library, bool constructing, Countdowns& countdowns) {
    PlankList list;
    for (int i = 0; i < kPlanks; ++i) {
        auto clip = std::dynamic_pointer_cast<KTMovieClip>(KTAssetFactory::getAssetForDefinitionInLibraryWithTransformationPoint(
            library->definitionForLinkName("asset_plank"), library, {0, 0}));
        if (!clip) continue;
        Value record = Value::dictionary({{"item_id", i}, {"item_category", 0}, {"name", "Item"}, {"attack", 12},
                                          {"defense", 8}, {"cost", 2500}, {"owned", 1}});
        // Starts a fiftieth of a second apart, so that the shown times change at different frames.
        const double total = 600 + 7 * i;
        const double started = secondsSince1970() - static_cast<double>(i) / kPlanks;
        if (constructing)
            record.setObjectForKey(Value("building_progress"),
                                   Value::dictionary({{"info", "BUILDING 1"}, {"time_stamp", started},
                                                      {"time_total_number", total}, {"quantity", 1}}));
        auto plank = std::dynamic_pointer_cast<XRPurchaseItemPlank>(clip->getChildByName("asset"));
        if (plank) plank->populateWithDictionaryAndLoader(record, nullptr);
        clip->setPosition({0, -75.0f * static_cast<float>(i)});
        list.layer->addChild(clip);
        auto bar = plank && plank->contents() ? plank->contents()->building_progress() : nullptr;
        if (!constructing || !bar) continue;
        if (auto label = std::dynamic_pointer_cast<KTLabel>(bar->time_txt())) {
            auto timer = KTTimer::timerWithLabelDelegateTimestampAndDuration(label, &countdowns, started, total);
            countdowns.bars[timer.get()] = bar;
            countdowns.timers.push_back(timer);
            list.bars.push_back(bar);
        }
    }
    return list;
}

constexpr float kFrame = 1.0f / 60;

// Calendar time for the run: a test clock, the system clock again afterwards.
struct InstalledClock {
    TestClock clock;
    InstalledClock() { Clock::setCurrent(&clock); }
    ~InstalledClock() { Clock::setCurrent(nullptr); }
};

double frame(PlankList& shown, PlankList& hidden) {
    hidden.layer->setVisible(false);
    shown.layer->setVisible(true);
    const double start = threadSeconds();
    sg::Director::shared().drawScene(kFrame);
    return threadSeconds() - start;
}

// A frame of the constructing list, a frame later in calendar time.
double buildingFrame(TestClock& clock, PlankList& building, PlankList& plain) {
    clock.advance(kFrame);
    return frame(building, plain);
}

// A frame of the plain list, the constructing list's countdowns held.
double plainFrame(Countdowns& countdowns, PlankList& building, PlankList& plain) {
    for (auto& timer : countdowns.timers) timer->pauseSchedulerAndActions();
    const double time = frame(plain, building);
    for (auto& timer : countdowns.timers) timer->resumeSchedulerAndActions();
    return time;
}

void BM_ConstructingPlanks(benchmark::State& state) {
    gfx::ScopedGL use(gfx::nullGL());
    InstalledClock installed;
    TestClock& clock = installed.clock;
    auto& director = sg::Director::shared();
    director.setView(std::make_shared<FixedView>());
    sg::ShaderCache::shared().loadDefaultShaders();
    auto library = KTLibrary::libraryWithFilename("graphics/bench/planks.xml");
    std::string error;
    const std::string xml = libgen::generate(kDescription, &error);
    if (xml.empty() || !library->parseXML(xml)) {
        state.SkipWithError(("the plank library: " + error).c_str());
        return;
    }
    Countdowns countdowns;
    PlankList building = makeList(library, true, countdowns);
    PlankList plain = makeList(library, false, countdowns);
    auto scene = sg::Scene::create();
    scene->addChild(building.layer);
    scene->addChild(plain.layer);
    director.runWithScene(scene);
    for (auto& timer : countdowns.timers) timer->start();
    if (building.bars.size() != kPlanks) {
        state.SkipWithError("a plank has no countdown");
        return;
    }
    buildingFrame(clock, building, plain);
    plainFrame(countdowns, building, plain);
    auto writes = [&] {
        long n = 0;
        for (const auto& bar : building.bars) n += bar->timeWrites();
        return n;
    };
    const long writesBefore = writes();
    double buildingTime = 0, plainTime = 0;
    int64_t frames = 0;
    for (auto _ : state) {
        buildingTime += buildingFrame(clock, building, plain);
        plainTime += plainFrame(countdowns, building, plain);
        ++frames;
    }
    state.counters["ratio"] = plainTime > 0 ? buildingTime / plainTime : 0;
    state.counters["time_writes_per_frame"] =
        frames ? static_cast<double>(writes() - writesBefore) / static_cast<double>(frames) : 0;
    for (auto& timer : countdowns.timers) timer->setTimerDelegate(nullptr), timer->stop();
    director.end();
    sg::TextureCache::shared().removeAllTextures();
    sg::ShaderCache::shared().removeAll();
}
BENCHMARK(BM_ConstructingPlanks)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
