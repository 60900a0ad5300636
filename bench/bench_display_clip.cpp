// Layout libraries and timelines: parsing and building a generated library
// of about 2,000 symbols and 20,000 keyframes (as a ratio to expat's bare
// parse of the same bytes, the two timed alternately in thread CPU time),
// and the per-frame timeline update of 200 clips.
#include <benchmark/benchmark.h>
#include <expat.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/RecorderEngine.h"
#include "bench/ThreadCpuTime.h"
#include "framework/display/clip/KTAssetFactory.h"
#include "framework/display/clip/KTMovieClip.h"
#include "platform/foundation/Log.h"
#include "platform/scenegraph/Director.h"
#include "tools/xr-libgen/LibGen.h"

namespace {

// Generated once, on the first call, and handed out by reference after that, so the benchmarks
// here parse the same bytes. They fetch it before their timing loops, which keeps the generation
// out of the measured time.
const std::string& bigLibrary() {
    static const std::string xml = libgen::generate(libgen::syntheticDescription(2000, 2, 5));
    return xml;
}

// The bare parse: expat with empty element handlers.
void expatParse(const std::string& xml) {
    XML_Parser parser = XML_ParserCreate(nullptr);
    XML_SetElementHandler(
        parser, [](void*, const XML_Char*, const XML_Char**) {}, [](void*, const XML_Char*) {});
    // The last argument marks the buffer as the final piece, so expat handles the document in one
    // call. The length parameter is an int, hence the cast: the generated text has to stay below 2
    // GiB.
    XML_Parse(parser, xml.data(), static_cast<int>(xml.size()), 1);
    XML_ParserFree(parser);
}

double secondsOf(const std::function<void()>& f) {
    const double start = threadCpuSeconds();
    f();
    return threadCpuSeconds() - start;
}

using benchgl::Engine;

void BM_ExpatBareParse(benchmark::State& state) {
    const auto& xml = bigLibrary();
    for (auto _ : state) expatParse(xml);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * xml.size()));
}
BENCHMARK(BM_ExpatBareParse)->Unit(benchmark::kMillisecond);

void BM_ParseLibrary(benchmark::State& state) {
    const auto& xml = bigLibrary();
    double total = 0, expat = 0;
    for (auto _ : state) {
        // Both parses run in each pass, so a change in processor speed during the run touches both
        // sums. The library object is made outside the timed lambda and dropped after it.
        expat += secondsOf([&] { expatParse(xml); });
        auto lib = KTLibrary::libraryWithFilename("graphics/bench/big.xml");
        total += secondsOf([&] { benchmark::DoNotOptimize(lib->parseXML(xml)); });
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * xml.size()));
    state.counters["ratio_to_expat"] = total / expat;
}
BENCHMARK(BM_ParseLibrary)->Unit(benchmark::kMillisecond);

void BM_ParseAndBuildLibrary(benchmark::State& state) {
    Engine engine;
    const auto& xml = bigLibrary();
    double total = 0, expat = 0;
    for (auto _ : state) {
        expat += secondsOf([&] { expatParse(xml); });
        total += secondsOf([&] {
            // Here making the library counts too, as does dropping the local pointers to it and to
            // the nodes, unlike in BM_ParseLibrary.
            auto lib = KTLibrary::libraryWithFilename("graphics/bench/big.xml");
            lib->parseXML(xml);
            // The bound repeats the symbol count given to libgen in bigLibrary; change the two
            // together.
            for (int s = 0; s < 2000; ++s) {
                auto node = KTAssetFactory::getAssetForDefinitionInLibraryWithTransformationPoint(
                    lib->definitionForLinkName("sym" + std::to_string(s)), lib, {0, 0});
                benchmark::DoNotOptimize(node.get());
            }
        });
    }
    state.counters["ratio_to_expat"] = total / expat;
}
BENCHMARK(BM_ParseAndBuildLibrary)->Unit(benchmark::kMillisecond);

void BM_TimelineUpdate200Clips(benchmark::State& state) {
    Engine engine;
    auto lib = KTLibrary::libraryWithFilename("graphics/bench/big.xml");
    lib->parseXML(bigLibrary());
    // The cast gives null for an asset that is not a KTMovieClip, and the loop below calls update
    // without a check, so sym0 to sym199 must build as clips.
    std::vector<KTMovieClipPtr> clips;
    for (int s = 0; s < 200; ++s)
        clips.push_back(std::dynamic_pointer_cast<KTMovieClip>(KTAssetFactory::getAssetForDefinitionInLibraryWithTransformationPoint(
            lib->definitionForLinkName("sym" + std::to_string(s)), lib, {0, 0})));
    for (auto _ : state)
        for (auto& clip : clips) clip->update(1.0f / 30);
    // An item is one clip's update: 1,000 iterations over 200 clips report 200,000 items.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * clips.size()));
}
BENCHMARK(BM_TimelineUpdate200Clips)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
