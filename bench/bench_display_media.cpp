// The display engine's media: reading a generated 50 MB model file, timed
// against a fresh copy of its bytes in the same benchmark (ratio: the floor
// any reader pays is one pass over the data), and one frame of 20 particle
// clips of 500 live particles each (update and quad building, no driver).
#include <benchmark/benchmark.h>

#include <ctime>
#include <cstring>
#include <memory>
#include <vector>

#include "framework/display/image/KTParticleSystem.h"
#include "framework/display/model3d/KT3DModelFile.h"
#include "framework/ui/util/KTUtilities.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/RunLoop.h"
#include "platform/scenegraph/Director.h"
#include "platform/scenegraph/Scene.h"
#include "tools/xr-modelgen/ModelGen.h"

namespace {

// Counts the time this thread spends on the processor, so waiting and other threads' work are left
// out. A reading of 1 s and 500,000,000 ns gives 1.5.
double threadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Built on the first call and kept for the process; 50u << 20 is 52,428,800. BM_ReadModelFile asks
// for it before its clock starts, so generation is not timed.
const std::vector<uint8_t>& largeFile() {
    static const std::vector<uint8_t> bytes = modelgen::write(modelgen::large(50u << 20));
    return bytes;
}

// A fresh copy of the bytes, as the reader makes fresh arrays of them.
double copySeconds(const std::vector<uint8_t>& bytes) {
    // Averages over at least three copies and at least 0.2 s of CPU time: at 0.015 s a copy it
    // stops after 14 rounds, at 0.1 s the minimum of three decides. Allocating and freeing the
    // copy are part of the time.
    const double start = threadCpuSeconds();
    int rounds = 0;
    do {
        std::vector<uint8_t> copy(bytes);
        // Nothing reads the copy, so this call and the next keep the compiler from removing it.
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
        ++rounds;
    } while (threadCpuSeconds() - start < 0.2 || rounds < 3);
    return (threadCpuSeconds() - start) / rounds;
}

void BM_ReadModelFile(benchmark::State& state) {
    const auto& bytes = largeFile();
    const double bare = copySeconds(bytes);
    const double start = threadCpuSeconds();
    for (auto _ : state) {
        auto model = KT3DModelFile::read(bytes.data(), bytes.size());
        benchmark::DoNotOptimize(model);
    }
    const double ours = (threadCpuSeconds() - start) / static_cast<double>(state.iterations());
    state.counters["ratio_to_copy"] = ours / bare;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_ReadModelFile)->Unit(benchmark::kMillisecond);

void BM_ParticleFrame(benchmark::State& state) {
    TemporaryPaths paths;
    TestRunLoop loop;
    KTSettingsFlags::setParticlesOn(true);
    // The lifespan of 2.0 goes with the warm-up further down: 240 steps of 1/60 s run 4 s, twice
    // that span. Raise one and the other needs another look, or measuring may start before the
    // systems are full.
    Value definition = Value::dictionary({{"maxParticles", 500},
                                          {"particleLifespan", 2.0},
                                          {"duration", -1.0},
                                          {"speed", 40.0},
                                          {"angleVariance", 180.0},
                                          {"startParticleSize", 8.0},
                                          {"finishParticleSize", 2.0},
                                          {"startColorAlpha", 1.0},
                                          {"rotationEnd", 90.0}});
    std::string text = writePropertyList(definition, PropertyListFormat::Xml);
    auto scene = std::make_shared<sg::Scene>();
    std::vector<std::shared_ptr<KTParticleSystem>> clips;
    for (int i = 0; i < 20; ++i) {
        auto clip = std::make_shared<KTParticleSystem>();
        clip->init();
        // The callback is given the definition as file bytes, which is why the dictionary was
        // written out as XML text first.
        clip->particleLoadedCallbackWithParameters(Value::bytes(Bytes(text.begin(), text.end())),
                                                   Value::dictionary());
        clip->play();
        clip->particleSystem()->resetSystem();
        scene->addChild(clip);
        // The scene and this vector share the clips: the vector lets the loops step each system by
        // hand, while the scene takes them through one visit per frame.
        clips.push_back(clip);
    }
    // Until every system is full.
    for (int f = 0; f < 240; ++f)
        for (auto& c : clips) c->particleSystem()->update(1.0f / 60);
    size_t live = 0;
    for (auto _ : state) {
        // Reset per frame, so after the loop it holds the last frame's count, not a running sum.
        live = 0;
        for (auto& c : clips) {
            c->particleSystem()->update(1.0f / 60);
            live += c->particleSystem()->particleCount();
        }
        scene->visit(nullptr);
    }
    state.counters["particles"] = static_cast<double>(live);
    // kIsRate divides the product by the elapsed time and kInvert flips the result into seconds
    // per particle: 10,000 live particles over 100 iterations in 1 s give 1 µs.
    state.counters["time_per_particle"] = benchmark::Counter(
        static_cast<double>(live) * static_cast<double>(state.iterations()),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ParticleFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
