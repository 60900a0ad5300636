// The roster's work on an assign reply of 500 heroes: the hero records
// marked assignable, the copy sorted by total power and one seat's grid
// list, against building the same 500 hero records alone. The "ratio"
// counter is the reply's time over the records' time in the same run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "game/heroes/XRSeatAssignment.h"
#include "game/heroes/records/XRLieutenantItem.h"

namespace {

// Builds 500 made-up heroes as one Value array and times work on them in two benchmarks.
// BM_HeroRecordsAlone times the plain building of records. BM_AssignReply first measures that same
// work itself, as a mean of five rounds, then loops over the filter, the sort and the seat list,
// so its ratio does not need the other benchmark to run.
constexpr int kHeroes = 500;

// The fields vary with the index. 37 shares no factor with 500, so all 500 attacks differ: hero 20
// gets 100 + 740 % 500 = 340. Classes cycle through "1", "2" and "3", and 167 heroes have "2".
Value makeReplyHeroes() {
    std::vector<Value> out;
    out.reserve(kHeroes);
    for (int i = 0; i < kHeroes; ++i) {
        const std::string n = std::to_string(i);
        out.push_back(Value::dictionary({
            {"id", i}, {"item_category", 150}, {"name", "Hero " + n}, {"rarity", "rare"}, {"stars", i % 5},
            {"image", "s" + n + ".png"}, {"image_large", "l" + n + ".png"}, {"level", i % 60}, {"attack", 100 + (i * 37) % 500},
            {"defense", 80 + (i * 53) % 400}, {"owned", i % 3 ? 1 : 0}, {"maxLevel", 60}, {"modifiedAttack", i % 7},
            {"modifiedDefense", i % 5}, {"classes", Value::array({Value(std::to_string(i % 3 + 1))})},
        }));
    }
    return Value::array(std::move(out));
}

// Mean seconds of one pass; rounds must be above zero because the total is divided by it.
double recordsSeconds(const Value& heroes, int rounds) {
    const auto start = std::chrono::steady_clock::now();
    for (int r = 0; r < rounds; ++r)
        for (const Value& hero : *heroes.asArray()) benchmark::DoNotOptimize(XRLieutenantItem::recordFromValue(hero));
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / rounds;
}

void BM_HeroRecordsAlone(benchmark::State& state) {
    const Value heroes = makeReplyHeroes();
    for (auto _ : state) benchmark::DoNotOptimize(recordsSeconds(heroes, 1));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kHeroes);
}

void BM_AssignReply(benchmark::State& state) {
    const Value heroes = makeReplyHeroes();
    const double peer = recordsSeconds(heroes, 5);
    size_t listed = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        const Value assignable = heroes::assignableHeroes(heroes);
        const Value sorted = heroes::sortedByTotalPower(assignable);
        const Value grid = heroes::eligibleForSeat(assignable, "2");
        listed += sorted.count();
        benchmark::DoNotOptimize(grid);
    }
    const double ours = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                        static_cast<double>(state.iterations());
    // Every hero must come through both the filter and the sort: 10 iterations need a total of
    // 5000. Without this check, a filter that rejected some would only look faster.
    if (listed != static_cast<size_t>(state.iterations()) * kHeroes) state.SkipWithError("a pass lost heroes");
    state.counters["ratio"] = peer > 0 ? ours / peer : 0;
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kHeroes);
}

}  // namespace

BENCHMARK(BM_HeroRecordsAlone);
BENCHMARK(BM_AssignReply);
BENCHMARK_MAIN();
