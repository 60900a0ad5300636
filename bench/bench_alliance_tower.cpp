// The tower screens' costs.
//
// BM_PickerTiers: 100 members in 9 towers (every tenth without a tower)
// laid out as the picker's tiers from the alliance fixture library, then
// one tier closed with the tiers below following; its peer makes, fills
// and places the same 100 cards in one flat grid, listening
// for their taps as the tiers' cards do. "ratio" is the tiers'
// thread CPU time over the peer's, both timed alternately in the same run.
//
// BM_TowerRefreshInPlace: a refresh of the older tower view, 30 defenders
// and 30 attackers already shown, whose reply names the same players with
// new values: the cards are refilled where they stand. Its peer rebuilds
// the same two lists (the cards dropped, made, filled, placed and listened
// to again), as a reply with a new player makes the view do. "ratio" is the
// refresh's thread CPU time over the rebuild's.
//
// BM_TowerBattleBuildAndRefresh: the tower battle screen built from the
// fixture library for an enemy tower of 30 defenders and 30 attackers
// (core, dividers, 20 floors of three slots, every slot filled), then a
// refresh naming the same players with new values. Its peer makes the same
// 20 floor clips with their 60 slots and places them, unfilled. "build" is
// the build's thread CPU time over the peer's, "refresh" the refresh's.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench/LayoutBench.h"
#include "game/alliance/tower/XREmpireBattleNewTowerLayer.h"
#include "game/alliance/tower/XREmpireBattleSelectPlayerFromAllTowersPopup.h"
#include "game/alliance/tower/XREmpireBattleTowerWarLayer.h"
#include "game/alliance/war/XRWarSupport.h"
#include "game/heroes/XRHeroSupport.h"
#include "platform/graphics/GL.h"
#include "platform/scenegraph/Scene.h"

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

// The parsed tower with `count` defenders and attackers, their health
// changed by `round` (a refresh names the same players with new values).
Value towerView(int count, int round) {
    auto list = [&](const char* prefix) {
        Value players = Value::array();
        for (int i = 0; i < count; ++i) {
            const std::string id = prefix + std::to_string(i);
            players.append(Value::dictionary({{"player_id", Value(id)}, {"title", Value("Player " + id)},
                                              {"name_txt", Value("Player " + id)}, {"lvl_txt", Value("LV9")},
                                              {"health", Value(static_cast<long long>(900 - round % 50))},
                                              {"health_max", Value(1000)}}));
        }
        return players;
    };
    const Value building = Value::dictionary({{"formation_id", "f9"}, {"type_str", "main"}, {"name", "Keep"}, {"level", 4},
                                              {"hitpoints", Value(static_cast<long long>(80 - round % 10))},
                                              {"max_hitpoints", 100}, {"shield", 0}, {"shield_max", 60},
                                              {"show_health_bar", true}, {"point_value", 120},
                                              {"defender_slots", Value(static_cast<long long>(count))}, {"power_txt", "900"}});
    const Value status = Value::dictionary({{"tokens", 5}, {"max_tokens", 5}, {"token_duration", 300}, {"cur_time", 10100},
                                            {"last_update", 10000}, {"health", 800}, {"health_max", 1000}});
    return Value::dictionary({{"eve_fps_killswitch", true}, {"own_tower", false}, {"battleEnded", false},
                              {"empire_id", "e22"}, {"active_defenders", Value(static_cast<long long>(count))},
                              {"building", building}, {"player_status", status}, {"defense", list("d")},
                              {"offense", list("a")}});
}

void BM_TowerRefreshInPlace(benchmark::State& state) {
    gfx::ScopedGL use(gfx::nullGL());
    auto& director = sg::Director::shared();
    director.setView(std::make_shared<FixedView>());
    std::string error;
    auto library = layoutbench::generatedLibrary("tests/game/alliance/war/layouts/menu_empire_battle.txt",
                                                 std::string("graphics/") + war::kBattleLibrary, &error);
    auto pictures = layoutbench::generatedLibrary("tests/game/missions/training/layouts/empire_battle_buildings.txt",
                                                  std::string("graphics/") + war::kBuildingsLibrary, &error);
    if (!library || !pictures) {
        state.SkipWithError(("the tower libraries: " + error).c_str());
        return;
    }
    KTLibraryCache::libraryCache()->addLibrary(pictures);
    auto screen = make<XREmpireBattleTowerWarLayer>();
    screen->setMV(asset(library, "menu_empire_battle"));
    screen->addChild(screen->mV());
    auto scene = sg::Scene::create();
    scene->addChild(screen);
    director.runWithScene(scene);
    constexpr int kPlayers = 30;
    screen->configureWithDictionary(towerView(kPlayers, 0));
    auto cards = [&] {
        size_t n = 0;
        for (const auto& section : {screen->defense(), screen->offense()})
            if (section && section->holder()) n += section->holder()->childrenCount();
        return n;
    };
    if (cards() != 2 * kPlayers) {
        state.SkipWithError("the tower view laid out no cards");
        director.end();
        return;
    }

    double refreshTime = 0, rebuildTime = 0;
    int round = 0;
    for (auto _ : state) {
        const Value view = towerView(kPlayers, ++round);
        double start = threadCpuSeconds();
        screen->updateSections(view);
        refreshTime += threadCpuSeconds() - start;

        start = threadCpuSeconds();
        screen->buildingInterface()->populateWithDictionaryAndLoader(view, screen);
        for (const auto& section : {screen->defense(), screen->offense()}) section->holder()->removeAllChildren();
        screen->populateSectionsRefresh(view, true);
        rebuildTime += threadCpuSeconds() - start;
        if (cards() != 2 * kPlayers) state.SkipWithError("a refresh lost cards");
    }
    state.counters["ratio"] = rebuildTime > 0 ? refreshTime / rebuildTime : 0;
    director.end();
}
BENCHMARK(BM_TowerRefreshInPlace)->Unit(benchmark::kMicrosecond);



// The tower battle screen's tower: `count` defenders and attackers whose
// health and points change with `round`.
Value battleTower(int count, int round) {
    auto list = [&](const char* prefix, bool defender) {
        Value players = Value::array();
        for (int i = 0; i < count; ++i) {
            const std::string id = prefix + std::to_string(i);
            players.append(Value::dictionary(
                {{"player_id", Value(id)}, {"name_txt", Value("P" + id)}, {"lvl_txt", Value("9")},
                 {"health", Value(static_cast<long long>(900 - round % 50))}, {"health_max", Value(1000)},
                 {"armor", Value(static_cast<long long>(round % 3))}, {"armor_max", Value(100)},
                 {"points", Value(static_cast<long long>(12 + round % 7))}, {"is_defender", Value(defender)},
                 {"star", Value(1)}, {"battle_rank_id", Value(2)}, {"class", Value("brawler")}}));
        }
        return players;
    };
    const Value building = Value::dictionary({{"formation_id", "f9"}, {"type_str", "main"}, {"name", "Keep"}, {"level", 4},
                                              {"hitpoints", Value(static_cast<long long>(80 - round % 10))},
                                              {"max_hitpoints", 100}, {"shield", 0}, {"shield_max", 60}});
    const Value status = Value::dictionary({{"tokens", 5}, {"max_tokens", 5}, {"token_duration", 300}, {"cur_time", 10100},
                                            {"last_update", 10000}, {"points", 40}});
    return Value::dictionary({{"own_tower", false}, {"battleEnded", false}, {"empire_id", "e22"},
                              {"active_defenders", Value(static_cast<long long>(count))}, {"building", building},
                              {"player_status", status}, {"defense", list("d", true)}, {"offense", list("a", false)},
                              {"ltData", Value::dictionary()}});
}

void BM_TowerBattleBuildAndRefresh(benchmark::State& state) {
    gfx::ScopedGL use(gfx::nullGL());
    auto& director = sg::Director::shared();
    director.setView(std::make_shared<FixedView>());
    std::string error;
    auto library = layoutbench::generatedLibrary("tests/game/alliance/tower/layouts/menu_world_war_tower.txt",
                                                 std::string("graphics/") + XREmpireBattleNewTowerLayer::kLibrary, &error);
    if (!library) {
        state.SkipWithError(("the tower battle library: " + error).c_str());
        return;
    }
    auto scene = sg::Scene::create();
    director.runWithScene(scene);
    constexpr int kPlayers = 30, kFloors = 2 * kPlayers / 3;
    const Value first = battleTower(kPlayers, 0);

    double buildTime = 0, refreshTime = 0, peerTime = 0;
    int round = 0;
    for (auto _ : state) {
        double start = threadCpuSeconds();
        auto screen = make<XREmpireBattleNewTowerLayer>();
        screen->setMV(asset(library, "menu_building_info"));
        screen->addChild(screen->mV());
        scene->addChild(screen);
        screen->configureWithDictionary(first);
        buildTime += threadCpuSeconds() - start;
        if (screen->playerClips().size() != 2 * kPlayers) {
            state.SkipWithError("the tower battle screen laid out no slots");
            break;
        }

        const Value view = battleTower(kPlayers, ++round);
        start = threadCpuSeconds();
        screen->identifierHandleRefresh(Value(XREmpireBattleNewTowerLayer::kRefresh), view);
        refreshTime += threadCpuSeconds() - start;

        start = threadCpuSeconds();
        auto holder = std::make_shared<KTMovieClip>();
        int placed = 0;
        for (int i = 0; i < kFloors; ++i) {
            auto floor = asset(library, "floor_plank");
            if (!floor) break;
            floor->setPosition({0, -240.f * static_cast<float>(i)});
            holder->addChild(floor);
            ++placed;
        }
        scene->addChild(holder);
        peerTime += threadCpuSeconds() - start;
        if (placed != kFloors) state.SkipWithError("the floor symbol is missing");
        scene->removeChild(holder.get(), true);
        scene->removeChild(screen.get(), true);
    }
    state.counters["build"] = peerTime > 0 ? buildTime / peerTime : 0;
    state.counters["refresh"] = peerTime > 0 ? refreshTime / peerTime : 0;
    director.end();
}
BENCHMARK(BM_TowerBattleBuildAndRefresh)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
