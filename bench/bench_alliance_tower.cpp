// The all-towers member picker's cost.
//
// BM_PickerTiers: 100 members in 9 towers (every tenth without a tower)
// laid out as the picker's tiers from the alliance fixture library, then
// one tier closed with the tiers below following; its peer makes, fills
// and places the same 100 cards in one flat grid, listening
// for their taps as the tiers' cards do. "ratio" is the tiers'
// thread CPU time over the peer's, both timed alternately in the same run.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench/LayoutBench.h"
#include "game/alliance/tower/XREmpireBattleSelectPlayerFromAllTowersPopup.h"
#include "game/heroes/XRHeroSupport.h"
#include "platform/graphics/GL.h"

namespace {

using layoutbench::asset;
using layoutbench::FixedView;
using Picker = XREmpireBattleSelectPlayerFromAllTowersPopup;

// The picker's parsed roster: members by tower id as text, and the towers.
Value roster(int count, int towers) {
    Value members = Value::dictionary(), buildings = Value::array();
    for (int t = 1; t <= towers; ++t)
        buildings.append(Value::dictionary({{"id", Value(static_cast<long long>(t))},
                                            {"name", Value("Tower " + std::to_string(t))},
                                            {"defender_slots", Value(5)}}));
    for (int i = 0; i < count; ++i) {
        const std::string tower = i % 10 == 0 ? Picker::kNoTower : std::to_string(1 + i % towers);
        const Value record = Value::dictionary(
            {{"player_id", Value(std::to_string(i))},
             {"name_txt", Value("Member " + std::to_string(i))},
             {"lvl_txt", Value("LV" + std::to_string(i % 60))},
             {"level", Value(static_cast<long long>(i % 60))},
             {"building_form_id", Value::dictionary({{"bid", Value(tower)}, {"slt", Value(static_cast<long long>(i % 5))},
                                                     {"def", Value(i % 3 == 0)}})}});
        Value list = members[tower];
        if (!list.isArray()) {
            list = Value::array();
            members.setObjectForKey(Value(tower), list);
        }
        list.append(record);
    }
    return Value::dictionary({{"members", members}, {"buildings", buildings}});
}

void BM_PickerTiers(benchmark::State& state) {
    gfx::ScopedGL use(gfx::nullGL());
    sg::Director::shared().setView(std::make_shared<FixedView>());
    std::string error;
    auto library = layoutbench::generatedLibrary("tests/game/alliance/home/layouts/menu_empire.txt",
                                                 "graphics/bench/menu_empire.xml", &error);
    if (!library) {
        state.SkipWithError(("the alliance library: " + error).c_str());
        return;
    }
    const Value parsed = roster(100, 9);
    auto make = [&](const std::string& symbol) { return asset(library, symbol); };
    auto target = std::make_shared<Picker>();   // answers the taps the cards listen for
    std::vector<Value> cards;
    const Value members = parsed["members"];
    for (size_t k = 0; k < members.count(); ++k)
        for (size_t i = 0; i < members.asDictionary()->valueAt(k).count(); ++i) cards.push_back(members.asDictionary()->valueAt(k)[i]);

    double tiersTime = 0, flatTime = 0;
    for (auto _ : state) {
        double start = threadCpuSeconds();
        auto pane = asset(library, "box");
        const float height = Picker::layTiers(make, target, pane, parsed);
        auto tier = std::dynamic_pointer_cast<KTMovieClip>(pane->findChildByName("tier_1"));
        auto bg = tier ? tier->getChildByNameSequence("plank|bg") : nullptr;
        if (bg) Picker::toggleTier(pane, bg.get());
        tiersTime += threadCpuSeconds() - start;
        if (height <= 0 || !bg) state.SkipWithError("the picker laid out no tiers");
        benchmark::DoNotOptimize(pane);

        start = threadCpuSeconds();
        auto peer = asset(library, "box");
        for (size_t i = 0; i < cards.size(); ++i) {
            auto card = asset(library, "plank_roster");
            card->populateWithDictionaryAndLoader(cards[i], target);
            heroes::listen(card, target, "tappedPlayer:withParams:", cards[i]);
            card->setPosition({9 + 102 * static_cast<float>(i % 3), -170 * static_cast<float>(i / 3)});
            peer->addChildWithName(card, std::to_string(i));
        }
        flatTime += threadCpuSeconds() - start;
        benchmark::DoNotOptimize(peer);
    }
    state.counters["ratio"] = flatTime > 0 ? tiersTime / flatTime : 0;
}
BENCHMARK(BM_PickerTiers)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
