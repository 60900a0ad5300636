// The mission map's costs.
//
// BM_JobReply: a job reply on an area of 30 jobs: the reply applied to the
// area record (progress, unlocks, restarted bars, stars) and the area clip
// populated again from the new record, against one population of the same
// clip from the same record; "ratio" is the reply's thread CPU time over the
// population's, timed alternately in the same run.
//
// Drawing cost of the mission map's progress circles.
//
// BM_ZoomingCircles: one frame of a map layer that zooms every frame, with
// 20 job progress circles (each asks its delegate for its job and draws a
// fan from its fixed buffer), against the same frame with 20 plain sprites
// in their place; "ratio" is the circles' frame over the sprites' frame, and
// "allocations_per_frame" counts the heap allocations of a circles' frame
// beyond those of a sprites' frame (0: drawing a circle allocates nothing).
// Both draw through the no-op GL: a recording GL keeps a log entry (a heap
// string) per call, which would be counted as the circles' own.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <new>
#include <vector>

#include "framework/display/clip/KTAssetFactory.h"
#include "framework/display/library/KTLibrary.h"
#include "game/heroes/records/XRMissionRecords.h"
#include "game/missions/XRJobMapClips.h"
#include "game/missions/XRJobsLayer.h"
#include "platform/graphics/GL.h"
#include "platform/scenegraph/Director.h"
#include "platform/scenegraph/Scene.h"
#include "platform/scenegraph/ShaderProgram.h"
#include "platform/scenegraph/Sprite.h"
#include "platform/scenegraph/Texture.h"
#include "tools/xr-libgen/LibGen.h"

namespace {
std::atomic<long> gAllocations{0};
}  // namespace

void* operator new(std::size_t size) {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

constexpr int kCount = 20;

struct FixedView : sg::View {
    sg::Size sizeInPixels() const override { return {320, 480}; }
};

// Answers every circle with one job at 62 %.
class CircleJobs : public Object, public XRJobsAreaProgressCircleDelegate {
    XR_OBJECT(CircleJobs, Object)
public:
    Value job = Value::dictionary({{"progress_ratio", 0.62}, {"job_level", 2}});
    Value getDataForCircle(XRJobAreaProgressCircle*) override { return job; }
};

sg::TexturePtr whiteTexture() {
    gfx::Image img;
    img.width = img.height = 16;
    img.premultiplied = true;
    img.pixels.assign(16 * 16 * 4, 255);
    auto t = std::make_shared<sg::Texture2D>();
    t->initWithImage(img);
    return t;
}

double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// A map layer that holds the nodes and zooms a little every frame.
struct MapLayer {
    std::shared_ptr<sg::Node> layer = std::make_shared<sg::Node>();
    float zoom = 1.0f;
    MapLayer(sg::Scene& scene, const std::vector<sg::NodePtr>& nodes) {
        scene.addChild(layer);
        int i = 0;
        for (const auto& n : nodes) {
            n->setPosition({static_cast<float>(40 + (i % 5) * 60), static_cast<float>(60 + (i / 5) * 100)});
            layer->addChild(n);
            ++i;
        }
    }
};

// One frame with only that layer shown; its thread CPU seconds.
double frame(MapLayer& shown, MapLayer& hidden) {
    hidden.layer->setVisible(false);
    shown.layer->setVisible(true);
    shown.zoom = shown.zoom > 1.5f ? 1.0f : shown.zoom + 0.01f;
    shown.layer->setScale(shown.zoom);
    const double start = threadSeconds();
    sg::Director::shared().drawScene(1.0f / 60);
    return threadSeconds() - start;
}

void BM_ZoomingCircles(benchmark::State& state) {
    gfx::ScopedGL use(gfx::nullGL());
    auto& director = sg::Director::shared();
    director.setView(std::make_shared<FixedView>());
    sg::ShaderCache::shared().loadDefaultShaders();
    auto jobs = make<CircleJobs>();
    std::vector<sg::NodePtr> circles, sprites;
    auto texture = whiteTexture();
    for (int i = 0; i < kCount; ++i) {
        auto circle = make<XRJobAreaProgressCircle>();
        circle->setMovieClipDelegate(jobs);
        circles.push_back(circle);
        sprites.push_back(sg::Sprite::createWithTexture(texture));
    }
    auto scene = sg::Scene::create();
    MapLayer circleMap(*scene, circles), spriteMap(*scene, sprites);
    director.runWithScene(scene);
    frame(circleMap, spriteMap);
    frame(spriteMap, circleMap);
    double circleTime = 0, spriteTime = 0;
    long circleAllocs = 0, spriteAllocs = 0;
    int64_t frames = 0;
    for (auto _ : state) {
        long before = gAllocations.load();
        circleTime += frame(circleMap, spriteMap);
        circleAllocs += gAllocations.load() - before;
        before = gAllocations.load();
        spriteTime += frame(spriteMap, circleMap);
        spriteAllocs += gAllocations.load() - before;
        ++frames;
    }
    for (const auto& circle : circles)
        if (static_cast<XRJobAreaProgressCircle&>(*circle).vertexCount() == 0) state.SkipWithError("a circle drew nothing");
    state.counters["ratio"] = spriteTime > 0 ? circleTime / spriteTime : 0;
    state.counters["allocations_per_frame"] =
        frames ? static_cast<double>(circleAllocs - spriteAllocs) / static_cast<double>(frames) : 0;
    circles.clear();
    sprites.clear();
    director.end();
    sg::TextureCache::shared().removeAllTextures();
    sg::ShaderCache::shared().removeAll();
}
BENCHMARK(BM_ZoomingCircles)->Unit(benchmark::kMicrosecond);

// ---- a job reply on a 30-job area -----------------------------------------------------------------

constexpr int kJobs = 30;

// A plain area whose 30 buttons carry every part a button fills, with a
// new-job marker each, three secret jobs and the boss button.
std::string areaDescription() {
    std::string d = R"(fps 30
symbol caption text value= width=100 height=18 font=Verdana-Bold size=11 color=FFFFFF
symbol panel clip
symbol dot clip
symbol icon_holder clip holderWidth=54 holderHeight=54
  child frame panel z=1
symbol star clip
  child art dot
timeline star 2
  labels
    label 0 on
    label 1 off
  actions
    action 0 stop
    action 1 stop
symbol stars - class=XRProgressStars
  child star_1 star
  child star_2 star x=20
  child star_3 star x=40
  child star_4 star x=60
  child star_5 star x=80
symbol circle - class=XRJobAreaProgressCircle
symbol marker clip
  child art dot
timeline marker 30
  labels
    label 10 highlight
    label 25 idle
  actions
    action 0 stop
    action 24 gotoAndPlay target=10
    action 29 stop
symbol job_button - class=XRJobAreaButton
  child icon_holder icon_holder
  child circle_bg dot x=15 y=-15
  child progress_circle circle x=27 y=-27
  child job_txt caption y=-58
  child job_txt_shadow caption x=1 y=-59
  child percent_txt caption x=10 y=-20
  child percent_txt_shadow caption x=11 y=-21
  child stars stars y=-78
  child locked dot
symbol image_holder clip holderWidth=60 holderHeight=60
symbol boss_button - class=XRJobAreaBossButton
  child effect_call dot
  child image_holder image_holder
  child state_txt caption y=-64
symbol secret_job clip
  child effect_holder image_holder
  child icon_holder image_holder
  child locked dot
  child job_txt caption y=-64
symbol area - class=XRJobArea export=1
)";
    for (int n = 1; n <= kJobs; ++n) {
        const std::string x = std::to_string(40 + (n - 1) % 6 * 150), y = std::to_string(-160 - (n - 1) / 6 * 200);
        d += "  child job_" + std::to_string(n) + " job_button x=" + x + " y=" + y + "\n";
        d += "  child red_" + std::to_string(n) + " marker x=" + x + " y=" + y + "\n";
    }
    for (int k = 1; k <= 3; ++k) d += "  child secret_job_" + std::to_string(k) + " secret_job x=" + std::to_string(200 * k) + " y=-1400\n";
    d += "  child boss_btn boss_button x=600 y=-1300\n";
    return d;
}

// The area record: jobs 1 to 30, the first ten mastered, the next ten
// under way, the rest locked; the last one is the area's final job.
Value areaRecord() {
    std::vector<Value> jobs;
    for (int n = 1; n <= kJobs; ++n) {
        const int64_t level = n <= 10 ? 5 : n <= 20 ? 2 : 0;
        Value job = Value::dictionary({{"job_id", n},
                                       {"name_txt", "Job " + std::to_string(n)},
                                       {"icon", "icon_gun"},
                                       {"progress_ratio", n <= 20 ? 0.05 * (n - 10) : 0.0},
                                       {"job_level", level},
                                       {"locked", n > 21},
                                       {"is_final", n == kJobs},
                                       {"energy", 4}});
        jobs.push_back(XRJobItem::dictionaryWithDictionary(job)->asValue());
    }
    std::vector<Value> secrets;
    for (int k = 1; k <= 3; ++k)
        secrets.push_back(XRSecretJobItem::dictionaryWithDictionary(
                              Value::dictionary({{"secret_job_id", 100 + k}, {"name_txt", "Secret"}, {"locked", true}}))
                              ->asValue());
    Value area = Value::dictionary({{"stage_id", 1},
                                    {"stage_area", "maps/area_1/area_1.xml"},
                                    {"current_job", 21},
                                    {"stars_locked", true},
                                    {"jobs", Value::array(std::move(jobs))},
                                    {"secret_jobs", Value::array(std::move(secrets))}});
    return XRJobAreaItem::dictionaryWithDictionary(area)->asValue();
}

void BM_JobReply(benchmark::State& state) {
    gfx::ScopedGL use(gfx::nullGL());
    sg::Director::shared().setView(std::make_shared<FixedView>());
    auto library = KTLibrary::libraryWithFilename("graphics/bench/area.xml");
    std::string error;
    const std::string xml = libgen::generate(areaDescription(), &error);
    if (xml.empty() || !library->parseXML(xml)) {
        state.SkipWithError(("the area library: " + error).c_str());
        return;
    }
    auto area = std::dynamic_pointer_cast<XRJobArea>(
        KTAssetFactory::getAssetForDefinitionInLibraryWithTransformationPoint(library->definitionForLinkName("area"),
                                                                            library, {0, 0}));
    if (!area || !area->jobButton(kJobs)) {
        state.SkipWithError(area ? "the area has no 30th button" : "the area clip was not built");
        return;
    }
    const Value record = areaRecord();
    // Job 21 goes past its bar (every bar at 1.0 restarts) and unlocks job 22.
    const Value result = XRJobItem::dictionaryWithDictionary(
                             Value::dictionary({{"job_id", 21}, {"progress_ratio", 1.0}, {"job_level", 1},
                                                {"unlocks", Value::array({22})}}))
                             ->asValue();
    area->populateWithDictionaryAndLoader(record, nullptr);
    double replyTime = 0, populateTime = 0;
    for (auto _ : state) {
        double start = threadSeconds();
        XRJobsLayer::JobReplyUpdate update = XRJobsLayer::applyJobResult(record, result);
        area->populateWithDictionaryAndLoader(update.area, nullptr);
        replyTime += threadSeconds() - start;
        if (update.area["jobs"].count() != static_cast<size_t>(kJobs)) state.SkipWithError("the reply lost jobs");

        start = threadSeconds();
        area->populateWithDictionaryAndLoader(record, nullptr);
        populateTime += threadSeconds() - start;
    }
    state.counters["ratio"] = populateTime > 0 ? replyTime / populateTime : 0;
}
BENCHMARK(BM_JobReply)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
