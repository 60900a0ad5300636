// The alliance roster's costs.
//
// BM_MemberSorts: 250 member records sorted by each of the four sorts
// (Name, Level, Rank, Officers) with the localisation's collation; its peer
// sorts the same records four times by a plain byte comparison of the
// names. "ratio" is the sorts' thread CPU time over the peer's.
//
// BM_MemberPage: a page of 99 member planks built from the fixture library,
// filled from their records and placed on the grid; its peer builds the
// same 99 clips and adds them to a holder, unfilled. "ratio" is the page's
// time over the peer's, both timed alternately in the same run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "bench/LayoutBench.h"
#include "framework/display/library/KTLibrary.h"
#include "game/alliance/home/XREmpireSupport.h"
#include "platform/graphics/GL.h"

namespace {

using layoutbench::asset;
using layoutbench::FixedView;

// Names with mixed case and accents, levels and ranks with many ties.
Value roster(int n) {
    static const char* stems[] = {"Rook", "mara", "Dáx", "ivo", "Lena", "tamsin", "Quill", "béx", "Oren", "zed"};
    Value out = Value::array();
    for (int i = 0; i < n; ++i)
        out.append(Value::dictionary({{"player_id", Value(std::to_string(i))},
                                      {"name_txt", Value(std::string(stems[(i * 7) % 10]) + std::to_string(i % 37))},
                                      {"lvl_txt", Value("LV" + std::to_string(i % 60))},
                                      {"level", Value(static_cast<long long>(i % 60))},
                                      {"battle_rank_id", Value(static_cast<long long>(i % 9))},
                                      {"empire_rank_sorting_priority", Value(static_cast<long long>(i % 4))}}));
    return out;
}

void BM_MemberSorts(benchmark::State& state) {
    const Value members = roster(250);
    const std::string labels[] = {alliance::nameLabel(), alliance::levelLabel(), alliance::rankLabel(),
                                  alliance::officersLabel()};
    double sortTime = 0, byteTime = 0;
    for (auto _ : state) {
        double start = threadCpuSeconds();
        for (const auto& label : labels) {
            Value sorted = alliance::sortMembers(members, label, "empire_rank_sorting_priority");
            benchmark::DoNotOptimize(sorted);
        }
        sortTime += threadCpuSeconds() - start;

        start = threadCpuSeconds();
        for (int k = 0; k < 4; ++k) {
            std::vector<std::pair<std::string, Value>> keyed;
            keyed.reserve(members.count());
            for (size_t i = 0; i < members.count(); ++i)
                keyed.emplace_back(members.at(i).objectForKey("name_txt").stringValue(), members.at(i));
            std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
            std::vector<Value> out;
            out.reserve(keyed.size());
            for (auto& entry : keyed) out.push_back(std::move(entry.second));
            Value sorted = Value::array(std::move(out));
            benchmark::DoNotOptimize(sorted);
        }
        byteTime += threadCpuSeconds() - start;
    }
    state.counters["ratio"] = byteTime > 0 ? sortTime / byteTime : 0;
}
BENCHMARK(BM_MemberSorts)->Unit(benchmark::kMicrosecond);

void BM_MemberPage(benchmark::State& state) {
    gfx::ScopedGL use(gfx::nullGL());
    sg::Director::shared().setView(std::make_shared<FixedView>());
    std::string error;
    auto library = layoutbench::generatedLibrary("tests/game/alliance/home/layouts/menu_empire.txt",
                                                 "graphics/bench/menu_empire.xml", &error);
    if (!library) {
        state.SkipWithError(("the alliance library: " + error).c_str());
        return;
    }
    const Value page = roster(99);
    auto holder = asset(library, "box");
    auto make = [&](const std::string& symbol) { return asset(library, symbol); };
    double pageTime = 0, buildTime = 0;
    for (auto _ : state) {
        double start = threadCpuSeconds();
        const size_t planks = alliance::fillMemberPlanks(make, nullptr, holder, page);
        pageTime += threadCpuSeconds() - start;
        if (planks != 99) state.SkipWithError("the page lost planks");

        start = threadCpuSeconds();
        auto peer = asset(library, "box");
        for (int i = 0; i < 99; ++i) peer->addChildWithName(asset(library, "plank_roster_main"), std::to_string(i));
        buildTime += threadCpuSeconds() - start;
        benchmark::DoNotOptimize(peer);
    }
    state.counters["ratio"] = buildTime > 0 ? pageTime / buildTime : 0;
}
BENCHMARK(BM_MemberPage)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
