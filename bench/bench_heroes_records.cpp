// Hero records built from 10,000 server dictionaries with the portrait
// translations, against copying the same dictionaries entry by entry; and
// 1,000 mission areas of 30 jobs each read into area records (jobs, bosses,
// required items, the derived area states), against a deep copy of the same
// area dictionaries. The "ratio" counter of each record benchmark is its
// time over its peer's time measured in the same run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "game/heroes/records/XRLieutenantItem.h"
#include "game/heroes/records/XRMissionRecords.h"

namespace {

// Generates hero and area dictionaries and times turning them into records against copying the
// same input. Each record benchmark measures its peer first, on its own input, and passes that
// mean to timeAgainstPeer, which runs the loop, checks the amount built and sets the ratio. The
// two copy benchmarks report the peers' times separately and feed nothing into the ratios. Input
// is generated before any clock starts, so its cost stays out of the results.
constexpr int kHeroes = 10000;

// Rarity and stars both follow i % 5, so hero 7 is "rare" with "2" stars. Some numbers are sent as
// strings, such as the id and the stars, and others as integers, so the record builder meets both
// forms.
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
        // Only every fourth hero, 2500 in all, gets a "skins" entry; for the others the key is
        // absent, not an empty array.
        if (i % 4 == 0) hero.setObjectForKey(Value("skins"), skins);
        out.push_back(hero);
    }
    return out;
}

// Maps the name on the left to the key the generated heroes use on the right: "rarity" is found
// under "general_rarity". The dictionary is built on the first call, which falls inside the first
// timed pass, and later calls return the same object.
const Value& portraitTranslations() {
    static const Value t = Value::dictionary(
        {{"rarity", "general_rarity"}, {"stars", "general_stars"}, {"image", "general"}, {"image_large", "general_large"}});
    return t;
}

// The peer: each dictionary copied into a new one, as a screen copying the
// raw entries would.
double copySeconds(const std::vector<Value>& heroes, int rounds) {
    // The result is the mean of one pass, so rounds must be above zero. Five rounds here can be
    // set directly against the time per iteration of a record benchmark.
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

// Runs `round` (one pass over the input, answering how many things it
// built) for each iteration, sets the ratio of its time per iteration to the
// peer's, and fails when a pass built fewer than `perRound` things.
template <class Round>
void timeAgainstPeer(benchmark::State& state, double peerSeconds, size_t perRound, int64_t items, Round round) {
    // Adds up over all iterations and is tested once after the loop, which keeps the check out of
    // the measured work apart from one addition per pass.
    size_t built = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) built += round();
    const double ours = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                        static_cast<double>(state.iterations());
    // The totals must be equal, so a pass that builds too much fails as well. With 3 iterations of
    // 10,000 heroes, built has to be exactly 30,000.
    if (built != static_cast<size_t>(state.iterations()) * perRound) state.SkipWithError("a pass built too little");
    state.counters["ratio"] = peerSeconds > 0 ? ours / peerSeconds : 0;
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * items);
}

void BM_HeroRecordsFromServer(benchmark::State& state) {
    const auto heroes = makeServerHeroes();
    // The peer's time is an argument, so its five rounds are finished before timeAgainstPeer
    // starts its own clock.
    timeAgainstPeer(state, copySeconds(heroes, 5), kHeroes, kHeroes, [&] {
        size_t built = 0;
        for (const Value& hero : heroes) {
            auto record = XRLieutenantItem::populateItemFromServerWithTranslations(hero, portraitTranslations());
            // Adds 1 for a record with entries and 0 for an empty one, so a single empty record
            // makes the whole benchmark fail.
            built += record->count() > 0;
            benchmark::DoNotOptimize(record);
        }
        return built;
    });
}

constexpr int kAreas = 1000;
constexpr int kJobsPerArea = 30;

std::vector<Value> makeServerAreas() {
    std::vector<Value> out;
    out.reserve(kAreas);
    static const char* kIcons[] = {"gun", "knife", "boss", "excavation", "car"};
    for (int a = 0; a < kAreas; ++a) {
        std::vector<Value> quests;
        quests.reserve(kJobsPerArea);
        for (int j = 0; j < kJobsPerArea; ++j) {
            // Ids leave room for 100 jobs per area: job index 4 of area index 2 is 205. More than
            // 100 jobs per area would make ids overlap with the next area's.
            const int id = a * 100 + j + 1;
            Value quest = Value::dictionary({
                {"id", id}, {"name", "Job " + std::to_string(id)}, {"unlocked", j < 20 ? 1 : 0},
                {"money_reward", Value::array({100 * j, 400 * j})}, {"exp_reward", Value::array({j, j + (j % 3)})},
                {"energy", 3 + j % 7}, {"story", "A story of the docks"}, {"bg_ios", "jobs/bg_" + std::to_string(j) + ".png"},
                {"progress", j % 5}, {"progress_req", 4}, {"progress_level", j % 6}, {"map_icon", kIcons[j % 5]},
                {"is_final", j == kJobsPerArea - 1}, {"unlocks_subway", j == kJobsPerArea - 1},
                {"req_items", Value::array({Value::dictionary({{"id", 7}, {"name", "Rope"}, {"owned", j % 3}, {"amt", 2},
                                                               {"image", "items/rope.png"}})})},
            });
            // Jobs 9, 19 and 29 of each area carry a boss, a completion event and a rival. The
            // "boss" map icon goes by j % 5 == 2 instead, so job 2 has the icon without boss data
            // and job 9 has boss data under the "car" icon.
            if (j % 10 == 9) {
                quest.setObjectForKey(Value("boss"), Value::dictionary({{"boss_key", "b" + std::to_string(id)},
                                                                        {"lvl", 3}, {"cooldown", j % 2 ? 30 : 0}}));
                quest.setObjectForKey(Value("compl_evt"), Value::dictionary({{"text", "Call me"}, {"image", "p.png"}}));
                quest.setObjectForKey(Value("rival_name"), Value("Kane"));
            }
            quests.push_back(quest);
        }
        // quests is created anew for each area, so its contents can be moved out here. lastQuestId
        // is the id of job index 4.
        out.push_back(Value::dictionary({{"stage", Value::dictionary({{"id", a + 1}, {"image", "area.png"},
                                                                       {"area_library", "jobs/area.xml"}})},
                                         {"nextStage", Value::dictionary({{"id", a + 2}, {"subway_icon", "s"}})},
                                         {"lastQuestId", a * 100 + 5},
                                         {"quests", Value::array(std::move(quests))},
                                         {"subjobs", Value::array({Value::dictionary({{"id", 1}, {"name", "Vault"}})})}}));
    }
    return out;
}

// The peer: each area dictionary copied deeply, as a screen keeping its own
// copy of the raw reply would.
double deepCopySeconds(const std::vector<Value>& areas, int rounds) {
    // Mean seconds of one pass over all areas, in the same unit as the time per iteration it is
    // divided into.
    const auto start = std::chrono::steady_clock::now();
    for (int r = 0; r < rounds; ++r)
        for (const Value& area : areas) benchmark::DoNotOptimize(area.deepCopy());
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / rounds;
}

void BM_DeepCopyAreaDictionaries(benchmark::State& state) {
    const auto areas = makeServerAreas();
    for (auto _ : state) benchmark::DoNotOptimize(deepCopySeconds(areas, 1));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kAreas);
}

void BM_AreaRecordsFromServer(benchmark::State& state) {
    const auto areas = makeServerAreas();
    // The check and the rate count different things: a pass must produce 30,000 jobs, while the
    // items reported are the 1000 areas. Counting jobs catches an area record that was built but
    // lost some of its quests.
    timeAgainstPeer(state, deepCopySeconds(areas, 3), kAreas * kJobsPerArea, kAreas, [&] {
        size_t jobs = 0;
        for (const Value& area : areas) {
            auto record = XRJobAreaItem::populateItemFromServerWithTranslations(area, Value());
            jobs += record->jobs().count();
            benchmark::DoNotOptimize(record);
        }
        return jobs;
    });
}

}  // namespace

// Each record benchmark times its own peer, so a run filtered down to one of them still gives a
// valid ratio.
BENCHMARK(BM_DeepCopyAreaDictionaries)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AreaRecordsFromServer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyServerDictionaries)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HeroRecordsFromServer)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
