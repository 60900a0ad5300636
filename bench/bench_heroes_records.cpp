// Hero records built from 10,000 server dictionaries with the portrait
// translations, against copying the same dictionaries entry by entry. The
// "ratio" counter of BM_HeroRecordsFromServer is its time over the copy's
// time measured in the same run; items per second are hero records.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "game/heroes/records/XRLieutenantItem.h"

namespace {

constexpr int kHeroes = 10000;

std::vector<Value> makeServerHeroes() {
    std::vector<Value> out;
    out.reserve(kHeroes);
    static const char* kRarities[] = {"common", "uncommon", "rare", "epic", "legendary"};
    for (int i = 0; i < kHeroes; ++i) {
        const std::string n = std::to_string(i);
        Value skins = Value::array();
        if (i % 4 == 0)
            skins = Value::array({Value::dictionary({{"name", "Night"}, {"owned", 1}, {"img_full", "n" + n + ".png"}}),
                                  Value::dictionary({{"name", "Day"}, {"owned", 0}, {"unlock_id", "7"}})});
        Value hero = Value::dictionary({
            {"id", n}, {"type", 200}, {"name", "Hero " + n}, {"general_rarity", kRarities[i % 5]},
            {"general_stars", std::to_string(i % 5)}, {"general", "s" + n + ".png"}, {"general_large", "l" + n + ".png"},
            {"image_full", "f" + n + ".png"}, {"level", i % 60}, {"level_max", 60}, {"attack", 100 + i % 50},
            {"defense", 80 + i % 40}, {"owned", 1}, {"required", i % 3 ? "" : "Level 10"}, {"faction", "rebels"},
            {"power", Value::dictionary({{"desc", "Rally"}})}, {"classes", Value::array({Value(i % 3 + 1)})},
            {"rank_id", i % 12}, {"items", Value::array()}, {"equipped_skin", 0}, {"can_buy", 1},
        });
        if (i % 4 == 0) hero.setObjectForKey(Value("skins"), skins);
        out.push_back(hero);
    }
    return out;
}

const Value& portraitTranslations() {
    static const Value t = Value::dictionary(
        {{"rarity", "general_rarity"}, {"stars", "general_stars"}, {"image", "general"}, {"image_large", "general_large"}});
    return t;
}

// The peer: each dictionary copied into a new one, as a screen copying the
// raw entries would.
double copySeconds(const std::vector<Value>& heroes, int rounds) {
    const auto start = std::chrono::steady_clock::now();
    for (int r = 0; r < rounds; ++r) {
        for (const Value& hero : heroes) {
            auto copy = std::make_shared<OrderedDictionary>();
            copy->addEntriesFrom(*hero.asDictionary());
            benchmark::DoNotOptimize(copy);
        }
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / rounds;
}

void BM_CopyServerDictionaries(benchmark::State& state) {
    const auto heroes = makeServerHeroes();
    for (auto _ : state) benchmark::DoNotOptimize(copySeconds(heroes, 1));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kHeroes);
}

void BM_HeroRecordsFromServer(benchmark::State& state) {
    const auto heroes = makeServerHeroes();
    const double copy = copySeconds(heroes, 5);
    size_t built = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (const Value& hero : heroes) {
            auto record = XRLieutenantItem::populateItemFromServerWithTranslations(hero, portraitTranslations());
            built += record->count() > 0;
            benchmark::DoNotOptimize(record);
        }
    }
    const double ours = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                        static_cast<double>(state.iterations());
    if (built != static_cast<size_t>(state.iterations()) * kHeroes) state.SkipWithError("a record came out empty");
    state.counters["ratio"] = copy > 0 ? ours / copy : 0;
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kHeroes);
}

}  // namespace

BENCHMARK(BM_CopyServerDictionaries)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HeroRecordsFromServer)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
