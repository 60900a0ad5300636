// The war battlefield's frame cost.
//
// BM_BattlefieldFrame: one headless frame of the battlefield in battle: 18
// building slots, 8 battle effects playing, 4 countdowns ticking and the
// per-frame chat-panel follow. Its peer is a frame of the same tree with the
// screen's schedules and countdowns stopped (drawn the same, nothing
// updated); "ratio" is the running frame's thread CPU time over the stopped
// one's, timed alternately in the same run.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/LayoutBench.h"
#include "framework/display/library/KTLibrary.h"
#include "framework/ui/text/KTTimer.h"
#include "game/alliance/war/XRBattlefieldWarField.h"
#include "game/alliance/war/XRWarSupport.h"
#include "game/shell/XRScreenCalls.h"
#include "platform/foundation/Clock.h"
#include "platform/graphics/GL.h"
#include "platform/scenegraph/Scene.h"

namespace {

using layoutbench::asset;
using layoutbench::FixedView;

// The library, generated, in the library cache where the screen looks for it.
KTLibraryPtr generated(const char* description, const char* path) {
    auto library = layoutbench::generatedLibrary(description, std::string("graphics/") + path);
    // A library that failed to build is kept out of the cache, and the null goes back to the
    // caller, which tests it before use.
    if (library) KTLibraryCache::libraryCache()->addLibrary(library);
    return library;
}

// One empire's half of the battlefield: nine slots, so the two calls below give the 18. The index
// shifts by one, slot_1 taking "main" and slot_9 "normal", so the loop bound must match the length
// of the kinds array.
Value side(long long id) {
    static const char* kinds[] = {"main", "bunker", "sniper", "hospital", "armory", "bunker_upgrade", "research", "nuke", "normal"};
    Value info = Value::dictionary();
    for (int n = 1; n <= 9; ++n)
        info.setObjectForKey(Value("slot_" + std::to_string(n)),
                             Value::dictionary({{"building", Value::dictionary({{"type_id", kinds[n - 1]}, {"health", 30}, {"health_max", 40},
                                                                               {"show_health_bar", true}})}}));
    // Launched now with 86400 seconds to go, the nuke countdown still has time left throughout any
    // run shorter than a day.
    const double now = secondsSince1970();
    return Value::dictionary({{"empireId", id}, {"buildingInfo", info}, {"MVPInfo", Value::array()},
                              {"nuke_info", Value::dictionary({{"time_launched", now}, {"time_until_launch", 86400}})}});
}

// Writes the remaining time as whole seconds, cutting the fraction: 86399.7 shows as 86399. A
// timer without a label is skipped, and finishing does nothing.
struct Countdowns : KTTimerDelegate {
    void timerFinishedCountingForLabel(KTTimer*, KTLabel*) override {}
    void timerSetFormattedStringOnLabelForTimeWithMaxTime(KTTimer*, KTLabel* label, double remaining, double) override {
        if (label) label->setString(KTText(std::to_string(static_cast<long long>(remaining))));
    }
};

void BM_BattlefieldFrame(benchmark::State& state) {
    // Declared first, so it is destroyed last, after the scene and clips held by the locals below.
    gfx::ScopedGL use(gfx::nullGL());
    auto& director = sg::Director::shared();
    director.setView(std::make_shared<FixedView>());
    auto war = generated("tests/game/alliance/war/layouts/menu_empire_battle.txt", war::kBattleLibrary);
    auto buildings = generated("tests/game/missions/training/layouts/empire_battle_buildings.txt", war::kBuildingsLibrary);
    auto contents = war ? std::dynamic_pointer_cast<XRBattlefieldWarScrollContents>(asset(war, "battlefield_contents")) : nullptr;
    if (!buildings || !contents) {
        state.SkipWithError("the war libraries did not build");
        return;
    }
    auto scene = sg::Scene::create();
    scene->addChild(contents);
    director.runWithScene(scene);
    director.drawScene(0);
    const Value view = Value::dictionary({{"ownEmpire", side(11)}, {"enemyEmpire", side(22)}, {"battleTimeRemaining", 3600},
                                          {"timeToCollect", 0}, {"player_status", Value::dictionary({{"class", 2}})}});
    contents->populateWithDictionaryAndLoader(view, nullptr);
    auto alert = war::clipAt(contents, "bg|nuclear_alert");
    alert->populateWithDictionaryAndLoader(view, nullptr);   // two countdowns

    // Eight effects, two more countdowns and the follow.
    std::vector<std::shared_ptr<KTMovieClip>> effects;
    for (int i = 0; i < 8; ++i) {
        // Even i goes to the own side and odd i to the enemy, with i / 2 + 1 as the slot: i = 5
        // gives the enemy's slot_3. The eight effects thus fill slots 1 to 4 on both sides.
        auto slot = war::clipAt(contents, std::string("battlefield|") + (i % 2 ? "empire_enemy" : "empire_yours") + "|slot_" +
                                              std::to_string(i / 2 + 1) + "|effect_holder");
        auto fire = asset(war, "effects/effect_shot_triple");
        slot->addChildWithName(fire, "fire");
        effects.push_back(fire);
    }
    // The timers receive this object's address, so it is declared before them and outlives their
    // vector.
    Countdowns delegate;
    std::vector<KTTimerPtr> timers;
    for (const char* path : {"empire_leaderboard|slot_1|title_txt", "enemy_leaderboard|slot_1|title_txt"}) {
        auto label = std::dynamic_pointer_cast<KTLabel>(shell::labelOf(contents->getChildByNameSequence(path)));
        timers.push_back(KTTimer::timerWithLabelDelegateTimestampAndDurationAndTimeInterval(label, &delegate, secondsSince1970(), 86400, 1.0));
        timers.back()->start();
    }
    auto follow = war::clipAt(contents, "empire_leaderboard");
    // The braces deduce a std::initializer_list, and capturing it copies the view, not the three
    // pointers. The scheduled callback may therefore run only while this local is alive.
    auto followed = {war::clipAt(follow, "slot_2"), war::clipAt(follow, "slot_3"), war::clipAt(follow, "slot_4")};
    contents->schedule("follow", [follow, followed](float) {
        for (const auto& clip : followed) clip->setPosition({clip->position().x, follow->position().y + 128.65f});
    });

    double running = 0, stopped = 0;
    for (auto _ : state) {
        // An effect that has played out starts again from 0, outside the timed part, so that every
        // running frame has all eight playing.
        for (const auto& fire : effects)
            if (!fire->playing()) fire->gotoAndPlay(Value(0));
        double start = threadCpuSeconds();
        director.drawScene(1.f / 60);
        running += threadCpuSeconds() - start;

        // Pausing falls between the two timed parts, so its cost counts in neither.
        contents->pauseSchedulerAndActions();
        for (const auto& fire : effects) fire->stop();
        for (const auto& t : timers) t->pauseSchedulerAndActions();
        start = threadCpuSeconds();
        director.drawScene(1.f / 60);
        stopped += threadCpuSeconds() - start;
        // Undoes the pause for the next round; otherwise its running frame would measure a stopped
        // tree too.
        contents->resumeSchedulerAndActions();
        for (const auto& t : timers) t->resumeSchedulerAndActions();
        for (const auto& fire : effects) fire->play();
    }
    // A ratio of totals over all rounds, not a mean of per-round ratios: 3 ms running against 2 ms
    // stopped gives 1.5.
    state.counters["ratio"] = stopped > 0 ? running / stopped : 0;
    director.end();
}
// The reported time per iteration covers both frames and the pausing between them; only the
// "ratio" counter separates the two.
BENCHMARK(BM_BattlefieldFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
