// The first-person attack's tower.
//
// BM_PlaceDefenders: 90 defenders placed three a floor on the dials of 30
// defence floors (each clip made, filled, put on its floor's dial and set
// playing), then the tower settling once on the floor nearest its top. Its
// peer makes and fills the same 90 defender clips and places none of them.
// "ratio" is the placing's thread CPU time over the peer's, both timed
// alternately in the same run; every round starts from a tower of empty
// floors built outside the timed parts.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/LayoutBench.h"
#include "game/alliance/attack/XREveFPSAttackLayer.h"
#include "platform/graphics/GL.h"
#include "platform/scenegraph/Scene.h"

namespace {

using layoutbench::asset;
using layoutbench::FixedView;

Value defenders(int count) {
    Value group = Value::array();
    for (int i = 0; i < count; ++i)
        group.append(Value::dictionary({{"player_id", Value("p" + std::to_string(i))}, {"health", 150}, {"health_max", 300},
                                        {"member_name", Value("Defender " + std::to_string(i))}, {"level", 9},
                                        {"points", 4}, {"def", true}, {"class", 1}}));
    return group;
}

// One floor above the defence and `floors` + 1 defence floors ("def" loses
// its first entry; the group's floors start one below the first defence
// floor), no players yet.
Value towerView(int floors) {
    Value off = Value::array({Value::dictionary()}), def = Value::array();
    for (int i = 0; i <= floors + 1; ++i) def.append(Value::dictionary());
    return Value::dictionary({{"player_status", Value::dictionary({{"tokens", 5}, {"max_tokens", 5}})},
                              {"building", Value::dictionary({{"formation_id", "f9"}, {"shield", 0}})},
                              {"target_status", Value::dictionary({{"guild_id", "g22"}})},
                              {"all_skills", Value::array()}, {"building_skills", Value::array()},
                              {"all_backgrounds", Value::dictionary({{"off", off}, {"def", def}, {"basement", Value::array()}})},
                              {"all_players", Value::array()}});
}

void BM_PlaceDefenders(benchmark::State& state) {
    gfx::ScopedGL use(gfx::nullGL());
    auto& director = sg::Director::shared();
    director.setView(std::make_shared<FixedView>());
    std::string error;
    auto library = layoutbench::generatedLibrary("tests/game/alliance/attack/layouts/empire_battle_fps.txt",
                                                 "graphics/empire_battle/empire_battle_fps.xml", &error);
    if (!library) {
        state.SkipWithError(("the attack library: " + error).c_str());
        return;
    }
    constexpr int kFloors = 30, kDefenders = 90;
    const Value empty = towerView(kFloors);
    const Value placed = Value::dictionary({{"all_players", Value::array({defenders(kDefenders)})}});
    auto scene = sg::Scene::create();
    director.runWithScene(scene);

    double placeTime = 0, buildTime = 0;
    for (auto _ : state) {
        auto screen = make<XREveFPSAttackLayer>();
        screen->setMV(asset(library, "menu_eve_fps"));
        screen->addChild(screen->mV());
        scene->addChild(screen);
        screen->configureWithDictionary(empty);
        auto pane = screen->bgScroll();

        double start = threadCpuSeconds();
        screen->setupTierEnemies(placed);
        if (pane) screen->settleOnClosestBackground(pane->scrollPosition());
        placeTime += threadCpuSeconds() - start;
        if (screen->enemyClips().size() != kDefenders) state.SkipWithError("the defenders were not all placed");

        start = threadCpuSeconds();
        std::vector<std::shared_ptr<KTMovieClip>> clips;
        clips.reserve(kDefenders);
        const Value list = placed["all_players"][0];
        for (size_t i = 0; i < list.count(); ++i) {
            auto clip = std::dynamic_pointer_cast<KTMovieClip>(screen->getAssetForLinkName("eve_minion_holder"));
            if (auto bar = std::dynamic_pointer_cast<KTMovieClip>(clip->findChildByName("boss_health_bar")))
                bar->populateWithDictionaryAndLoader(list[i], screen);
            if (auto holder = std::dynamic_pointer_cast<KTMovieClip>(clip->getChildByName("holder")))
                holder->populateWithDictionaryAndLoader(list[i], screen);
            clips.push_back(clip);
        }
        buildTime += threadCpuSeconds() - start;
        benchmark::DoNotOptimize(clips.data());
        scene->removeChild(screen.get(), true);
    }
    state.counters["ratio"] = buildTime > 0 ? placeTime / buildTime : 0;
    director.end();
}
BENCHMARK(BM_PlaceDefenders)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
