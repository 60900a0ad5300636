// The fight screen's costs.
//
// BM_WarCardFill: a war card filled with 9 heroes and 300 equipment entries
// (60 of each of the five equipment kinds): the records made, the lists
// laid out with their titles, counts and colours, and the portrait display.
// Its peer builds the same 309 entry clips from the same library and adds
// them to a holder, unfilled; "ratio" is the fill's thread CPU time over
// the build's, timed alternately in the same run.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench/LayoutBench.h"
#include "framework/display/library/KTLibrary.h"
#include "game/combat/pvp/XRBattleCards.h"
#include "platform/graphics/GL.h"

namespace {

using layoutbench::asset;
using layoutbench::FixedView;

constexpr int kHeroes = 9, kPerKind = 60;
constexpr const char* kKinds[] = {"2200", "2100", "2000", "500", "1300"};

Value side() {
    Value units = Value::dictionary();
    Value heroes = Value::array();
    for (int i = 0; i < kHeroes; ++i)
        heroes.append(Value::array({Value::dictionary({{"name", "Hero " + std::to_string(i)}, {"star", i % 3},
                                                       {"image", "h.png"}, {"image_large", "hl.png"}, {"rarity", "epic"}})}));
    units.setObjectForKey(Value("200"), heroes);
    for (const char* kind : kKinds) {
        Value list = Value::array();
        for (int i = 0; i < kPerKind; ++i)
            list.append(Value::array({Value::dictionary({{"name", std::string("Item ") + std::to_string(i)},
                                                         {"image", "i.png"}, {"rarity", i % 2 ? "rare" : "legendary"}}),
                                      Value(i % 4 + 1)}));
        units.setObjectForKey(Value(kind), list);
    }
    return Value::dictionary({{"self", Value::dictionary({{"name", "foe"}, {"level", 12}, {"health", 5}, {"max_health", 10},
                                                          {"battle_rank_title", "captain"}, {"rank_idx", 4}})},
                              {"units", units}});
}

void BM_WarCardFill(benchmark::State& state) {
    gfx::ScopedGL use(gfx::nullGL());
    sg::Director::shared().setView(std::make_shared<FixedView>());
    std::string error;
    auto library = layoutbench::generatedLibrary("tests/game/combat/pvp/layouts/menu_battle.txt",
                                                 "graphics/bench/menu_battle.xml", &error);
    if (!library) {
        state.SkipWithError(("the fight library: " + error).c_str());
        return;
    }
    auto card = std::dynamic_pointer_cast<XRInvadePlayer>(asset(library, "invade_player"));
    if (!card || !card->list_holder()) {
        state.SkipWithError("the war card was not built");
        return;
    }
    const Value dictionary = side();
    constexpr size_t kEntries = kHeroes + 5 * kPerKind;
    double fillTime = 0, buildTime = 0;
    for (auto _ : state) {
        double start = threadCpuSeconds();
        card->configureWithDictionaryAndLoader(dictionary, nullptr);
        fillTime += threadCpuSeconds() - start;
        // Entries, titles and the five pictures' holders.
        if (card->list_holder()->childrenCount() != kEntries + 6 + 5) state.SkipWithError("the card lost entries");

        start = threadCpuSeconds();
        auto holder = asset(library, "box");
        for (size_t i = 0; i < kEntries; ++i) holder->addChildWithName(asset(library, "equipment_invade_item_text"), std::to_string(i));
        buildTime += threadCpuSeconds() - start;
        benchmark::DoNotOptimize(holder);
    }
    state.counters["ratio"] = buildTime > 0 ? fillTime / buildTime : 0;
}
BENCHMARK(BM_WarCardFill)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
