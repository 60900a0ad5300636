// Drawing cost of the mission map's progress circles.
//
// BM_ZoomingCircles: one frame of a map layer that zooms every frame, with
// 20 job progress circles (each asks its delegate for its job and draws a
// fan from its fixed buffer), against the same frame with 20 plain sprites
// in their place; "ratio" is the circles' frame over the sprites' frame, and
// "allocations_per_frame" counts the heap allocations of a circles' frame
// beyond those of a sprites' frame (0: drawing a circle allocates nothing).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <new>
#include <vector>

#include "game/missions/XRJobMapClips.h"
#include "platform/graphics/GLRecorder.h"
#include "platform/scenegraph/Director.h"
#include "platform/scenegraph/Scene.h"
#include "platform/scenegraph/ShaderProgram.h"
#include "platform/scenegraph/Sprite.h"
#include "platform/scenegraph/Texture.h"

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
    gfx::GLRecorder rec;
    gfx::ScopedGL use(rec);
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
        rec.clear();
        ++frames;
    }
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

}  // namespace

BENCHMARK_MAIN();
