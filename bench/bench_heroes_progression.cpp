// The goals popup's list on 200 achievements in 10 categories (three levels
// each): the tiers and rows built from the data, then every achievement
// expanded into its level rows and folded again with the list laid out after
// each change, against building the same 200 rows and 400 level rows as
// plain clips of the same symbols. "ratio" is the list's time over the plain
// rows' time, measured alternately in the same run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>

#include "framework/display/clip/KTAssetFactory.h"
#include "framework/display/library/KTLibrary.h"
#include "game/heroes/progression/XRAchievementLayer.h"
#include "platform/graphics/GL.h"
#include "platform/scenegraph/Director.h"
#include "tests/support/SourceTree.h"
#include "tools/xr-libgen/LibGen.h"

namespace {

// Makes a goals list in memory, drives it through a full expand and fold, and compares that with
// creating bare clips from the same library. The benchmark generates the library from a text
// layout, finds the list container in it and builds the data once. Each iteration then runs the
// list pass and the plain pass one after the other, adding to separate totals. The list passes
// share one container, so each pass has to clear what the last one left.
constexpr int kCategories = 10;
constexpr int kPerCategory = 20;

// Gives the shared Director a fixed size, so the benchmark needs no window.
struct FixedView : sg::View {
    sg::Size sizeInPixels() const override { return {320, 480}; }
};

// Each achievement has level 1 collected, level 2 ready to claim and level 3 pending, in step with
// active_level 2. Level 3, for example, asks for 15 times and rewards 300. The ids carry the
// category number, as in "a3_7", so they stay unique across the list; the total of 600 is 10 * 20
// * 3.
Value achievementsData() {
    Value categories = Value::array();
    for (int c = 0; c < kCategories; ++c) {
        Value list = Value::array();
        for (int a = 0; a < kPerCategory; ++a) {
            Value info = Value::dictionary();
            for (int l = 1; l <= 3; ++l)
                info.setObjectForKey(Value(std::to_string(l)),
                                     Value::dictionary({{"name", "Level " + std::to_string(l)},
                                                        {"message", "Do the thing " + std::to_string(l * 5) + " times"},
                                                        {"reward_amount", std::to_string(l * 100)},
                                                        {"status", l == 1 ? "collected" : l == 2 ? "can_claim" : "pending"},
                                                        {"game_center_id", "gc_" + std::to_string(l)}}));
            list.append(Value::dictionary({{"achievement_id", "a" + std::to_string(c) + "_" + std::to_string(a)},
                                           {"achievement_scene", a % 2 ? "XRJobsLayer" : "none"},
                                           {"active_level", 2},
                                           {"achievement_info", info}}));
        }
        categories.append(
            Value::dictionary({{"achievement_categories_name", "Category " + std::to_string(c)}, {"achievements", list}}));
    }
    return Value::dictionary({{"achievements_completed", 10}, {"achievements_total", 600}, {"achievement_categories", categories}});
}

double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// A row that was not found is skipped quietly; visibility and mouse input are switched together,
// so a hidden row takes no clicks.
void show(const std::shared_ptr<KTMovieClip>& row, bool on) {
    if (!row) return;
    row->setVisible(on);
    row->setMouseEnabled(on);
}

// The list built, every achievement expanded and folded again.
size_t buildExpandCollapse(XRAchievementContainer& container, const Value& data) {
    auto holder = container.holder();
    // The holder keeps the previous pass's tiers until this call. From the second iteration on,
    // the measured time therefore includes dropping them, and without the call the rows of earlier
    // passes would pile up.
    holder->removeAllChildren();
    const auto tiers = container.populateTiersWithDictionaryAndLoader(data, nullptr);
    for (const auto& t : tiers) holder->addChildWithName(t, t->instanceName());
    size_t rows = 0;
    auto categories = data["achievement_categories"].asArray();
    for (size_t c = 0; c < tiers.size(); ++c) {
        auto tier = std::dynamic_pointer_cast<XRAchievementPlankTier>(tiers[c]);
        // Tiers and categories are matched by index, so tier c must have been built from category
        // c.
        const Value list = categories->at(c)["achievements"];
        for (const Value& a : *list.asArray()) {
            const std::string id = a["achievement_id"].stringValue();
            // The detail rows are made here, before the lookups by name that follow. For id "a0_3"
            // those names are "less_achievement_a0_3", "ext_achievement_a0_3_2" and
            // "ext_achievement_a0_3_3".
            tier->populateShowMoreInformationForAchievementIdWithDictionaryAndLoader(a, nullptr);
            show(tier->row("more_achievement_" + id), false);
            show(tier->row("less_achievement_" + id), true);
            for (const char* level : {"2", "3"}) show(tier->row("ext_achievement_" + id + "_" + level), true);
            // Laid out after each single change, the tier before the container: 20 expands and 20
            // folds per tier make 400 layouts of each kind in a pass.
            tier->recalculateTierPlankScrollAreaWithDictionary(list);
            container.recalculateScrollArea();
        }
        for (const Value& a : *list.asArray()) {
            const std::string id = a["achievement_id"].stringValue();
            show(tier->row("more_achievement_" + id), true);
            show(tier->row("less_achievement_" + id), false);
            for (const char* level : {"2", "3"}) show(tier->row("ext_achievement_" + id + "_" + level), false);
            tier->recalculateTierPlankScrollAreaWithDictionary(list);
            container.recalculateScrollArea();
        }
        // Counted after folding, so hidden rows must still be children of the holder. Each
        // achievement accounts for four rows, giving 80 for a tier and 800 for the list.
        rows += tier->holder()->childrenCount();
    }
    return rows;
}

size_t plainRows(const KTLibraryPtr& library) {
    size_t rows = 0;
    for (int i = 0; i < kCategories * kPerCategory; ++i) {
        // Four clips for each achievement, two of each symbol, match the 800 rows of the list.
        // Each clip is released at the end of its turn, so the peer's time covers creation and
        // release but no text, naming or layout.
        for (const char* linkage : {"plank_achievement", "plank_achievement", "plank_achievement_extension",
                                    "plank_achievement_extension"}) {
            auto clip = KTAssetFactory::getAssetForDefinitionInLibraryWithTransformationPoint(
                library->definitionForLinkName(linkage), library, {0, 0});
            rows += clip ? 1 : 0;
        }
    }
    return rows;
}

void BM_GoalsListExpandAll(benchmark::State& state) {
    // Declared first and so destroyed last: the null GL stays in use until the library and its
    // clips are gone.
    gfx::ScopedGL use(gfx::nullGL());
    sg::Director::shared().setView(std::make_shared<FixedView>());
    std::ifstream in(xrtest::sourceTree().string() + "/tests/game/heroes/progression/layouts/menu_achievements.txt");
    std::stringstream description;
    description << in.rdbuf();
    auto library = KTLibrary::libraryWithFilename("graphics/bench/menu_achievements.xml");
    std::string error;
    const std::string xml = libgen::generate(description.str(), &error);
    if (xml.empty() || !library->parseXML(xml)) {
        state.SkipWithError(("the goals library: " + error).c_str());
        return;
    }
    auto root = std::dynamic_pointer_cast<KTMovieClip>(KTAssetFactory::getAssetForDefinitionInLibraryWithTransformationPoint(
        library->definitionForLinkName("menu_achievements"), library, {0, 0}));
    auto container = root ? std::dynamic_pointer_cast<XRAchievementContainer>(root->getChildByName("achievements")) : nullptr;
    // buildExpandCollapse uses the holder without testing it, so a missing one has to stop the run
    // here.
    if (!container || !container->holder()) {
        state.SkipWithError("the goals list was not built");
        return;
    }
    const Value data = achievementsData();
    double ours = 0, peer = 0;
    // Taking turns in every iteration spreads a slowdown of the machine over both totals. The time
    // the benchmark itself reports covers both passes; only the ratio separates them.
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        const size_t rows = buildExpandCollapse(*container, data);
        ours += seconds(start);
        // 200 rows, 200 first rows and 400 level rows.
        if (rows != 4u * kCategories * kPerCategory) state.SkipWithError("the list lost rows");
        start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(plainRows(library));
        peer += seconds(start);
    }
    state.counters["ratio"] = peer > 0 ? ours / peer : 0;
}
BENCHMARK(BM_GoalsListExpandAll)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
