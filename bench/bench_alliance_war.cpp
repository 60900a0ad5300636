// The war battlefield's frame cost.
//
// BM_BattlefieldFrame: one headless frame of the battlefield in battle: 18
// building slots, 8 battle effects playing, 4 countdowns ticking and the
// per-frame chat-panel follow. Its peer is a frame of the same tree with the
// screen's schedules and countdowns stopped (drawn the same, nothing
// updated); "ratio" is the running frame's thread CPU time over the stopped
// one's, timed alternately in the same run.
#include <benchmark/benchmark.h>

#include <ctime>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "framework/display/clip/KTAssetFactory.h"
#include "framework/display/library/KTLibrary.h"
#include "framework/ui/text/KTTimer.h"
#include "game/alliance/war/XRBattlefieldWarField.h"
#include "game/alliance/war/XRWarSupport.h"
#include "platform/foundation/Clock.h"
#include "platform/graphics/GL.h"
#include "platform/scenegraph/Director.h"
#include "platform/scenegraph/Scene.h"
#include "tools/xr-libgen/LibGen.h"

namespace {

struct FixedView : sg::View {
    sg::Size sizeInPixels() const override { return {320, 480}; }
};

double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

KTLibraryPtr generated(const char* description, const char* path) {
    std::ifstream in(std::string(XR_SOURCE_DIR) + "/" + description);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string error;
    const std::string xml = libgen::generate(text, &error);
    auto library = KTLibrary::libraryWithFilename(std::string("graphics/") + path);
    if (xml.empty() || !library->parseXML(xml)) return nullptr;
    KTLibraryCache::libraryCache()->addLibrary(library);
    return library;
}

std::shared_ptr<KTMovieClip> asset(const KTLibraryPtr& library, const std::string& linkage) {
    return std::dynamic_pointer_cast<KTMovieClip>(KTAssetFactory::getAssetForDefinitionInLibraryWithTransformationPoint(
        library->definitionForLinkName(linkage), library, {0, 0}));
}

Value side(long long id) {
    static const char* kinds[] = {"main", "bunker", "sniper", "hospital", "armory", "bunker_upgrade", "research", "nuke", "normal"};
    Value info = Value::dictionary();
    for (int n = 1; n <= 9; ++n)
        info.setObjectForKey(Value("slot_" + std::to_string(n)),
                             Value::dictionary({{"building", Value::dictionary({{"type_id", kinds[n - 1]}, {"health", 30}, {"health_max", 40},
                                                                               {"show_health_bar", true}})}}));
    const double now = secondsSince1970();
    return Value::dictionary({{"empireId", id}, {"buildingInfo", info}, {"MVPInfo", Value::array()},
                              {"nuke_info", Value::dictionary({{"time_launched", now}, {"time_until_launch", 86400}})}});
}

struct Countdowns : KTTimerDelegate {
    void timerFinishedCountingForLabel(KTTimer*, KTLabel*) override {}
    void timerSetFormattedStringOnLabelForTimeWithMaxTime(KTTimer*, KTLabel* label, double remaining, double) override {
        if (label) label->setString(KTText(std::to_string(static_cast<long long>(remaining))));
    }
};

void BM_BattlefieldFrame(benchmark::State& state) {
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
        auto slot = war::clipAt(contents, std::string("battlefield|") + (i % 2 ? "empire_enemy" : "empire_yours") + "|slot_" +
                                              std::to_string(i / 2 + 1) + "|effect_holder");
        auto fire = asset(war, "effects/effect_shot_triple");
        slot->addChildWithName(fire, "fire");
        effects.push_back(fire);
    }
    Countdowns delegate;
    std::vector<KTTimerPtr> timers;
    for (const char* path : {"empire_leaderboard|slot_1|title_txt", "enemy_leaderboard|slot_1|title_txt"}) {
        auto label = war::labelOf(contents->getChildByNameSequence(path));
        timers.push_back(KTTimer::timerWithLabelDelegateTimestampAndDurationAndTimeInterval(label, &delegate, secondsSince1970(), 86400, 1.0));
        timers.back()->start();
    }
    auto follow = war::clipAt(contents, "empire_leaderboard");
    auto followed = {war::clipAt(follow, "slot_2"), war::clipAt(follow, "slot_3"), war::clipAt(follow, "slot_4")};
    contents->schedule("follow", [follow, followed](float) {
        for (const auto& clip : followed) clip->setPosition({clip->position().x, follow->position().y + 128.65f});
    });

    double running = 0, stopped = 0;
    for (auto _ : state) {
        for (const auto& fire : effects)
            if (!fire->playing()) fire->gotoAndPlay(Value(0));
        double start = threadSeconds();
        director.drawScene(1.f / 60);
        running += threadSeconds() - start;

        contents->pauseSchedulerAndActions();
        for (const auto& fire : effects) fire->stop();
        for (const auto& t : timers) t->pauseSchedulerAndActions();
        start = threadSeconds();
        director.drawScene(1.f / 60);
        stopped += threadSeconds() - start;
        contents->resumeSchedulerAndActions();
        for (const auto& t : timers) t->resumeSchedulerAndActions();
        for (const auto& fire : effects) fire->play();
    }
    state.counters["ratio"] = stopped > 0 ? running / stopped : 0;
    director.end();
}
BENCHMARK(BM_BattlefieldFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
