// The boss fight's lists after an attack reply.
//
// BM_AttackReplyLists: what a reply with 100 attackers and 50 battle-log
// entries costs the fight's lists: the attackers sorted by rank, a
// leaderboard row clip made and filled for each (name, level, alliance,
// points), and a log row made for each entry with its markup tags stripped,
// its age written and both texts sized; against making the same 150 row
// clips unfilled. "ratio" is the filled lists' thread CPU time over the bare
// clips', timed alternately in the same run.
#include <benchmark/benchmark.h>

#include <ctime>
#include <string>
#include <vector>

#include "framework/display/clip/KTAssetFactory.h"
#include "framework/display/library/KTLibrary.h"
#include "game/combat/boss/XRBossClipSupport.h"
#include "game/combat/boss/XRBossLists.h"
#include "platform/graphics/GL.h"
#include "platform/scenegraph/Director.h"
#include "tools/xr-libgen/LibGen.h"

namespace {

// These two counts size the reply, the bare loop and the final row check together, so both sides
// make 150 clips. Changing one here keeps the comparison even.
constexpr int kAttackers = 100, kLogEntries = 50;

struct FixedView : sg::View {
    sg::Size sizeInPixels() const override { return {320, 480}; }
};

// Joins the two clock fields into seconds: 2 s and 500000000 ns give 2.5. Callers use the
// difference between two readings taken on the same thread.
double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Names here are looked up elsewhere: rowClip finds the exported plank_leader and plank_log, and
// the benchmark asks for the children plank, info_txt and time_txt. Rename them in both places.
const char* rowsDescription() {
    return R"(fps 30
symbol caption text value= width=150 height=12 font=Verdana-Bold size=9 color=FFFFFF
symbol log_text text value= width=300 height=12 font=Verdana-Bold size=9 color=FFFFFF lineType=multiline
symbol holder clip holderWidth=20 holderHeight=20
symbol leader_row - class=XRBossFightLeaderboardLogPlank
  child icon_holder holder
  child rank_txt caption x=26
  child rank_holder holder x=50
  child class_holder holder x=74
  child name_txt caption x=100
  child info_txt caption x=100 y=-14
  child lvl_txt caption x=250
  child empire_txt caption x=250 y=-14
  child points_txt caption x=180 y=-28
symbol plank_leader clip export=1
  child plank leader_row
symbol plank_log clip export=1
  child time_txt caption
  child info_txt log_text y=-14
)";
}

Value reply() {
    Value attackers = Value::array(), log = Value::array();
    // Ranks run against the index: i = 0 gets rank 100 and 7 points, i = 99 gets rank 1 and 99007
    // points. The list therefore arrives in reverse rank order and the sort has to move rows.
    for (int i = 0; i < kAttackers; ++i)
        attackers.append(Value::dictionary({{"leader_rank", kAttackers - i}, {"name", "Attacker " + std::to_string(i)},
                                            {"lvl", 10 + i % 40}, {"guild_name", i % 3 ? "CLAN" : ""},
                                            {"contribution", 1000 * i + 7}, {"class", 1 + i % 3}, {"id", i}}));
    // An entry holds three tag pairs to strip, and the times step back a minute apiece, so the
    // ages to be written differ from row to row.
    for (int i = 0; i < kLogEntries; ++i)
        log.append(Value::dictionary({{"msg", "<b>Attacker " + std::to_string(i) + "</b> hit <i>Ogre</i> for <u>" +
                                                  std::to_string(100 + i) + "</u> damage"},
                                      {"time", 1765584000 - 60 * i}}));
    return Value::dictionary({{"attacker_list", attackers}, {"battle_log", log}});
}

// Builds a new clip on each call from the already parsed library. The cast gives null for an asset
// that is not a movie clip, so `linkage` must name a clip symbol.
KTMovieClipPtr rowClip(const KTLibraryPtr& library, const char* linkage) {
    return std::dynamic_pointer_cast<KTMovieClip>(
        KTAssetFactory::getAssetForDefinitionInLibraryWithTransformationPoint(library->definitionForLinkName(linkage),
                                                                            library, {0, 0}));
}

void BM_AttackReplyLists(benchmark::State& state) {
    gfx::ScopedGL use(gfx::nullGL());
    sg::Director::shared().setView(std::make_shared<FixedView>());
    auto library = KTLibrary::libraryWithFilename("graphics/bench/boss_rows.xml");
    std::string error;
    const std::string xml = libgen::generate(rowsDescription(), &error);
    if (xml.empty() || !library->parseXML(xml)) {
        state.SkipWithError(("the rows library: " + error).c_str());
        return;
    }
    const Value d = reply();
    double filledTime = 0, bareTime = 0;
    for (auto _ : state) {
        // The clock starts before the sort, so ranking the attackers counts towards the filled
        // side along with making and filling the rows.
        double start = threadSeconds();
        std::vector<KTMovieClipPtr> rows;
        for (const Value& row : bossfight::sortedByRank(d["attacker_list"])) {
            auto clip = rowClip(library, "plank_leader");
            if (auto plank = bossclips::clipOf(clip->getChildByName("plank"))) plank->populateWithDictionaryAndLoader(row, nullptr);
            rows.push_back(clip);
        }
        const Value log = d["battle_log"];
        for (size_t i = 0; i < log.count(); ++i) {
            const Value e = bossfight::stripLogEntry(log.at(i));
            auto clip = rowClip(library, "plank_log");
            bossclips::sizeText(clip->getChildByName("info_txt"), e["info"].stringValue());
            bossclips::sizeText(clip->getChildByName("time_txt"), e["time"].stringValue());
            rows.push_back(clip);
        }
        // The reading is taken while `rows` is still alive. Both vectors are destroyed at the end
        // of the iteration, after the second reading, so freeing the clips counts towards neither
        // side.
        filledTime += threadSeconds() - start;
        if (rows.size() != static_cast<size_t>(kAttackers + kLogEntries)) state.SkipWithError("rows were lost");

        start = threadSeconds();
        std::vector<KTMovieClipPtr> bare;
        // The same clips in the same numbers as above, but with no sorting, stripping or text
        // sizing. What the ratio shows beyond 1 is the cost of that extra work.
        for (int i = 0; i < kAttackers; ++i) bare.push_back(rowClip(library, "plank_leader"));
        for (int i = 0; i < kLogEntries; ++i) bare.push_back(rowClip(library, "plank_log"));
        bareTime += threadSeconds() - start;
        benchmark::DoNotOptimize(bare.data());
    }
    // Both sums cover the whole run, so iterations weigh by their time: 30 ms filled over 20 ms
    // bare gives 1.5. The test avoids dividing by zero if the clock did not advance.
    state.counters["ratio"] = bareTime > 0 ? filledTime / bareTime : 0;
}
// The loop is timed as a whole, so the reported time includes the filled lists, the bare clips and
// their destruction. Read the cost of the lists from "ratio".
BENCHMARK(BM_AttackReplyLists)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
