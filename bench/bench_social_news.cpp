// The news screen and the allies screen.
//
// BM_NewsPageChange: filling page 2 of a feed of 1,000 entries into the 30
// plank containers page 1 left (each reused, folded and filled again),
// against filling page 1 of a screen that has none yet (30 containers made
// from the library and filled); "ratio" is the page change's time over the
// first fill's.
//
// BM_AlliesSort/KEY: sorting 2,000 allies by one of the four sort texts
// (its keys with their tie-breaks, names compared by the locale's collator)
// against std::sort of the same allies by level alone; "ratio" is the sort's
// time over std::sort's.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "bench/LayoutBench.h"
#include "bench/ThreadCpuTime.h"
#include "framework/display/library/KTLibrary.h"
#include "framework/ui/text/KTLabel.h"
#include "game/social/news/XRNewsLayer.h"
#include "game/social/profile/XRAlliesLayer.h"
#include "platform/graphics/GL.h"

namespace {

Value feed(int count) {
    Value news = Value::array();
    for (int n = 0; n < count; ++n)
        news.append(Value::dictionary({{"type", "gift_sent"}, {"id", std::to_string(n)}, {"time", 1000 + n},
                                       {"msg", "A gift"}, {"text", "A gift of rations for the whole squad"},
                                       {"title", "GIFT"}, {"date", "today"}, {"is_read", n % 3 == 0},
                                       {"times_viewed", n % 2}}));
    Value sort = Value::dictionary({{"options", Value::dictionary({{"Gifts", Value::array({"gift_sent"})}})},
                                    {"order", Value::array({"Gifts"})}, {"sort_on", "type"}});
    return Value::dictionary({{"sort", sort}, {"replies", Value::dictionary()}, {"news", news}});
}

std::shared_ptr<XRNewsLayer> newsScreen(const KTLibraryPtr& library) {
    auto screen = make<XRNewsLayer>();
    screen->setMV(layoutbench::asset<KTMovieClip>(library, "menu_news"));
    screen->addChild(screen->mV());
    return screen;
}

void BM_NewsPageChange(benchmark::State& state) {
    gfx::ScopedGL use(gfx::nullGL());
    auto& director = sg::Director::shared();
    director.setView(std::make_shared<layoutbench::FixedView>());
    KTLabel::install();
    std::string error;
    auto library = layoutbench::generatedLibrary("tests/game/social/news/layouts/menu_news.txt",
                                                 "graphics/bench/menu_news.xml", &error);
    if (!library) {
        state.SkipWithError(("the library: " + error).c_str());
        return;
    }
    const Value news = feed(1000);
    const Value empty = feed(0);
    auto reused = newsScreen(library);
    reused->configureWithDictionary(news);
    if (reused->visibleArray().size() != XRNewsLayer::kPageSize) {
        state.SkipWithError("page 1 is not full");
        return;
    }
    double changeTime = 0, firstTime = 0;
    int64_t page = 1;
    for (auto _ : state) {
        page = page % 30 + 1;
        double start = threadCpuSeconds();
        reused->populateNewsAtStartAtPage(news, false, page);
        changeTime += threadCpuSeconds() - start;
        state.PauseTiming();
        // Configured on an empty feed: its category set, no containers yet.
        auto fresh = newsScreen(library);
        fresh->configureWithDictionary(empty);
        state.ResumeTiming();
        start = threadCpuSeconds();
        fresh->populateNewsAtStartAtPage(news, true, 1);
        firstTime += threadCpuSeconds() - start;
        if (fresh->visibleArray().size() != reused->visibleArray().size()) {
            state.SkipWithError("the first fill made no full page");
            break;
        }
    }
    state.counters["ratio"] = firstTime > 0 ? changeTime / firstTime : 0;
    director.end();
}
BENCHMARK(BM_NewsPageChange)->Unit(benchmark::kMicrosecond);

std::vector<Value> allies(int count) {
    const char* names[] = {"Vesper", "rook", "Kestrel", "marlow", "Juno", "sable", "Orrin", "tamsin"};
    const char* empires[] = {"Iron Wolves", "owls", "Bears", ""};
    std::vector<Value> out;
    uint32_t seed = 7;
    for (int i = 0; i < count; ++i) {
        seed = seed * 1664525u + 1013904223u;
        out.push_back(Value::dictionary({{"id", i}, {"name", std::string(names[seed % 8]) + std::to_string(seed % 97)},
                                         {"level", static_cast<int>(seed % 120)},
                                         {"battle_rank_id", static_cast<int>(seed % 9)},
                                         {"empire_txt", empires[(seed >> 8) % 4]}}));
    }
    return out;
}

void BM_AlliesSort(benchmark::State& state, const char* sort) {
    const std::vector<Value> base = allies(2000);
    double sortTime = 0, plainTime = 0;
    for (auto _ : state) {
        std::vector<Value> list = base;
        double start = threadCpuSeconds();
        XRAlliesLayer::sortAllies(list, sort);
        sortTime += threadCpuSeconds() - start;
        benchmark::DoNotOptimize(list.data());
        list = base;
        start = threadCpuSeconds();
        std::sort(list.begin(), list.end(),
                  [](const Value& a, const Value& b) { return a["level"].longValue() > b["level"].longValue(); });
        plainTime += threadCpuSeconds() - start;
        benchmark::DoNotOptimize(list.data());
    }
    state.counters["ratio"] = plainTime > 0 ? sortTime / plainTime : 0;
}
BENCHMARK_CAPTURE(BM_AlliesSort, Level, "Level")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_AlliesSort, Name, "Name")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_AlliesSort, Rank, "Rank")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_AlliesSort, Alliance, "Alliance")->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
