// Lists and panes per frame:
//  - a plank table of 10,000 rows scrolled end to end in 1-point steps
//    (time per KTMovieClipDidScroll:, exactly 10,000 planks made), against
//    the same pane scrolled with no table listening;
//  - one frame of moveTick for 100 coasting panes, against 100 panes at rest;
//  - the flow's touch gate with 1,000 tracked clips and 50 focus
//    definitions, against the same decision made over plain strings;
//  - one gliding carousel frame of 50 items, and one layout of a rotary
//    wheel of 50 spokes, each against placing the same 50 nodes directly
//    (position, scale, z order).
// Each "ratio" counter is the time over its peer's, measured in the same run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "framework/display/input/KTMovieClipHelper.h"
#include "framework/display/input/KTScrollPane.h"
#include "framework/ui/screens/KTUserFlow.h"
#include "framework/ui/widgets/KTCarousel.h"
#include "framework/ui/widgets/KTRotaryClip.h"
#include "framework/ui/widgets/KTTableView.h"
#include "platform/foundation/Handlers.h"
#include "platform/foundation/Log.h"

namespace benchwidgets {

// Together these make a content height of 100000 points seen through a window of 100.
constexpr int kRows = 10000;
constexpr float kRowHeight = 10;
constexpr float kWindow = 100;

// Supplies the table's rows and counts how many it was asked to make; the benchmark later compares
// that count with kRows.
struct Source : KTTableViewDelegate {
    int made = 0;
    int KTTableViewNumberOfElements(KTTableView*) override { return kRows; }
    KTMovieClipPtr KTTableViewClipAtIndex(KTTableView*, int i) override {
        ++made;
        auto plank = std::make_shared<KTMovieClip>();
        // Rows run towards negative y: row 3 sits at -30.
        plank->setPosition({0, -kRowHeight * static_cast<float>(i)});
        return plank;
    }
    float KTTableViewGetRowHeight(KTTableView*) override { return kRowHeight; }
    float KTTableViewGetOffset(KTTableView*) override { return 0; }
    // Ignores the timeline and attaches at once, so the measurement has no animation to wait for.
    void animatePlanksWithHolderOnTimeline(const Planks& p, const KTMovieClipPtr& h, KTMovieClip*) override {
        animatePlanksNowWithHolder(p, h);
    }
    void animatePlanksNowWithHolder(const Planks& planks, const KTMovieClipPtr& holder) override {
        for (auto& p : planks) holder->addChildWithName(p, p->instanceName());
        // Tells the table that its planks are in place. The cast is unchecked, so this delegate
        // must be used with a KTTableView as the holder.
        std::static_pointer_cast<KTTableView>(holder)->animationComplete();
    }
};

// The pane is still empty here, so its extent is given by hand: automatic sizing goes off and the
// content size is forced.
std::shared_ptr<KTMovieClip> makePane(bool x, bool y, sg::Size content) {
    auto pane = std::make_shared<KTMovieClip>();
    pane->setCanScrollX(x);
    pane->setCanScrollY(y);
    pane->setScrollRect({{0, 0}, {kWindow, kWindow}});
    pane->setScrollAutoSize(false);
    KTScrollPane::forceScrollContentSize(*pane, content, true);
    pane->setScrollEnabled(true);
    return pane;
}

// Scrolls the pane from its top to its end in 1-point steps.
void scrollThrough(KTMovieClip& pane) {
    // Steps from just below the top value up to 0, whatever the current position, so callers first
    // put the pane at scrollTop() to avoid a jump on the first step. Whole numbers of this size
    // are exact in a float, so adding 1 does not drift.
    float top = pane.scrollTop();
    for (float y = top + 1; y <= 0; y += 1) pane.setScrollPosition({0, y});
}

// A complete scene for one scroll. A new one is needed per run, because a table that has been
// scrolled through already has its planks.
struct TableRun {
    std::shared_ptr<Source> source = std::make_shared<Source>();
    std::shared_ptr<KTMovieClip> root = std::make_shared<KTMovieClip>();
    std::shared_ptr<KTMovieClip> pane = makePane(false, true, {kWindow, kRows * kRowHeight});
    std::shared_ptr<KTTableView> table = std::make_shared<KTTableView>();
    TableRun() {
        // Placed so that the pane's top shows row 0.
        root->addChildWithName(pane, "list");
        table->setPosition({0, -114.5f});
        table->setPixelCorrection(false);
        table->setTableViewDelegate(source);
        pane->addChildWithName(table, "table");
        pane->setScrollDelegate(table);
        // Called by hand, as no screen shows this pane. It comes after the delegate is set, so the
        // table already has its source of rows.
        table->KTMovieClipWillAppear(pane);
    }
};

double seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double bareScrollSeconds() {
    auto pane = makePane(false, true, {kWindow, kRows * kRowHeight});
    double best = 1e9;
    for (int round = 0; round < 3; ++round) {
        // Back to the top before the clock starts, so the reset is not part of the measured round.
        pane->setScrollPosition({0, pane->scrollTop()});
        auto start = std::chrono::steady_clock::now();
        scrollThrough(*pane);
        best = std::min(best, seconds(start));
    }
    return best;
}

// 10000 * 10 - 100 = 99900 one-point steps, the number reported as items per iteration.
int64_t scrollSteps() { return static_cast<int64_t>(kRows * kRowHeight - kWindow); }

void BM_PaneScrolledWithoutTable(benchmark::State& state) {
    auto pane = makePane(false, true, {kWindow, kRows * kRowHeight});
    for (auto _ : state) {
        // This reset is inside the timed loop, but it is one call beside 99900 steps.
        pane->setScrollPosition({0, pane->scrollTop()});
        scrollThrough(*pane);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * scrollSteps());
}

void BM_PlankTableScrolledEndToEnd(benchmark::State& state) {
    setLogLevel(LogLevel::Error);
    // Measured before the loop so that the peer's time stays out of the benchmark's own.
    const double bare = bareScrollSeconds();
    double total = 0;
    int made = 0;
    for (auto _ : state) {
        state.PauseTiming();
        TableRun run;
        state.ResumeTiming();
        // A separate clock runs beside the library's, because the ratio needs the scroll time as a
        // number inside this function.
        auto start = std::chrono::steady_clock::now();
        scrollThrough(*run.pane);
        total += seconds(start);
        state.PauseTiming();
        made = run.source->made;
        // Both checks are needed: the first catches rows made twice or left out, the second planks
        // that were made but are no longer children of the table.
        if (made != kRows || run.table->childrenCount() != static_cast<size_t>(kRows))
            state.SkipWithError("the table did not make every plank exactly once");
        // Assigning a new run drops the old scene and its 10000 planks here. The small replacement
        // is what remains to be destroyed at the end of the loop body, after timing has resumed.
        run = TableRun();  // released while paused
        state.ResumeTiming();
    }
    state.counters["planks"] = made;
    state.counters["ratio"] = bare > 0 ? total / static_cast<double>(state.iterations()) / bare : 0;
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * scrollSteps());
}

// ---- coasting panes ---------------------------------------------------------------------------

constexpr int kPanes = 100;

// A set of panes with a million points of content on both axes, so the middle, where frame() puts
// them, is far from the edges.
struct Panes {
    std::vector<std::shared_ptr<KTMovieClip>> panes;
    explicit Panes() {
        for (int i = 0; i < kPanes; ++i) panes.push_back(makePane(true, true, {1e6f, 1e6f}));
    }
    // Position and velocity are set again before the tick, so frames do the same work however many
    // are run. The resting and coasting cases share these setters and differ in speed alone.
    void frame(float speed) {
        for (auto& p : panes) {
            p->setScrollPosition({-5e5f, -5e5f});
            p->setScrollVelocity({speed, speed});
            KTScrollPane::moveTick(*p, 1.f / 30);
        }
    }
};

// Averages 1000 frames per round, since one is too short to time well, and keeps the best of five
// rounds.
double restingFrameSeconds() {
    Panes resting;
    double best = 1e9;
    for (int round = 0; round < 5; ++round) {
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < 1000; ++i) resting.frame(0);
        best = std::min(best, seconds(start) / 1000);
    }
    return best;
}

void BM_PanesAtRestFrame(benchmark::State& state) {
    Panes resting;
    for (auto _ : state) resting.frame(0);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kPanes);
}

void BM_CoastingPanesFrame(benchmark::State& state) {
    Panes coasting;
    // Taken before the clock starts, so the resting frames do not count towards the coasting time.
    const double rest = restingFrameSeconds();
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) coasting.frame(10);
    double ours = seconds(start) / static_cast<double>(state.iterations());
    // frame() puts the panes back at -500000 before moving them, so a larger x here shows that the
    // last tick moved the pane.
    if (coasting.panes[0]->scrollPosition().x <= -5e5f) state.SkipWithError("the panes did not coast");
    state.counters["ratio"] = rest > 0 ? ours / rest : 0;
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kPanes);
}

// ---- the touch gate ---------------------------------------------------------------------------------

constexpr int kTracked = 1000;
// Spaced 20 apart from clip1, the definitions end at clip981 (49 * 20 + 1), so they all name
// tracked clips.
constexpr int kDefinitions = 50;

// Gives the click listeners something to be attached to. The handler is empty because the gate is
// asked directly and no tap is delivered.
class Target : public Object {
    XR_OBJECT(Target, Object)
public:
    void tapped(const Value&, const Value&) {}
};

// Works on the shared KTUserFlow, so only one Gate may exist at a time: a second would reset the
// flow under the first, both when made and when destroyed.
struct Gate {
    std::shared_ptr<KTMovieClip> root = std::make_shared<KTMovieClip>();
    std::vector<std::shared_ptr<KTMovieClip>> clips;
    std::shared_ptr<Target> target = std::make_shared<Target>();
    std::vector<std::string> names;  // the peer's definitions
    Gate() {
        auto& flow = KTUserFlow::userFlow();
        // Clears what an earlier user of the flow left behind, before the listeners are attached;
        // the benchmark later expects exactly kTracked tap clips.
        flow->reset();
        for (int i = 0; i < kTracked; ++i) {
            auto c = std::make_shared<KTMovieClip>();
            std::string name = "clip" + std::to_string(i);
            root->addChildWithName(c, name);
            KTClipEvents::attachEventListener(*c, "ON_CLICK", target, "tapped:params:");
            clips.push_back(c);
        }
        Value definitions = Value::array();
        for (int i = 0; i < kDefinitions; ++i) {
            std::string name = "clip" + std::to_string(i * 20 + 1);
            definitions.append(Value::dictionary({{"instance", name}, {"linkage", "row"}}));
            names.push_back(name);
        }
        // Applied once the clips and the definitions are complete. The destructor resets the flow
        // again so that these rules do not outlive the gate.
        flow->applyFlow(Value::dictionary({{"forceFlow", true}, {"focusDefinitions", definitions}}));
    }
    ~Gate() { KTUserFlow::userFlow()->reset(); }
};

// The same answers over plain strings: allowed when the instance name is one of the definitions'.
int peerAllowed(const Gate& g) {
    // A linear search: a clip without a definition costs 50 name comparisons, while a match ends
    // its search early.
    int allowed = 0;
    for (auto& c : g.clips) {
        const std::string& name = c->instanceName();
        for (auto& n : g.names)
            if (n == name && (c->linkageName().empty() || c->linkageName() == "row")) {
                ++allowed;
                // Stops at the first match, so a clip is counted at most once.
                break;
            }
    }
    return allowed;
}

double peerSeconds(const Gate& g) {
    double best = 1e9;
    for (int round = 0; round < 5; ++round) {
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < 20; ++i) benchmark::DoNotOptimize(peerAllowed(g));
        best = std::min(best, seconds(start) / 20);
    }
    return best;
}

void BM_GatePeerStrings(benchmark::State& state) {
    Gate g;
    for (auto _ : state) benchmark::DoNotOptimize(peerAllowed(g));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kTracked);
}

void BM_AllowTouchOnClip(benchmark::State& state) {
    Gate g;
    const double peer = peerSeconds(g);
    auto& flow = *KTUserFlow::userFlow();
    // Guards the measurement: with fewer tracked clips the gate would have less to go through and
    // the ratio would mislead.
    if (flow.mTapClips().size() != static_cast<size_t>(kTracked)) state.SkipWithError("the clips are not tracked");
    int allowed = 0;
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        // Restarted per pass, so the value left after the loop belongs to one pass and can be
        // compared with the peer's.
        allowed = 0;
        for (auto& c : g.clips) allowed += flow.allowTouchOnClip(*c);
    }
    double ours = seconds(start) / static_cast<double>(state.iterations());
    // Compares totals: 50 clips must pass, and the plain string search must reach the same number.
    if (allowed != kDefinitions || allowed != peerAllowed(g)) state.SkipWithError("the gate answered differently");
    state.counters["ratio"] = peer > 0 ? ours / peer : 0;
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kTracked);
}

// ---- carousel and rotary wheel -----------------------------------------------------------------

constexpr int kRingItems = 50;

// Bare nodes under one parent, used as the peer of both the carousel and the wheel.
struct Ring {
    std::shared_ptr<KTMovieClip> root = std::make_shared<KTMovieClip>();
    std::vector<std::shared_ptr<KTMovieClip>> nodes;
    Ring() {
        for (int i = 0; i < kRingItems; ++i) {
            nodes.push_back(std::make_shared<KTMovieClip>());
            root->addChildWithName(nodes.back(), "n" + std::to_string(i));
        }
    }
    // The peer: each node placed, scaled and ordered directly.
    void place(float t) {
        for (int i = 0; i < kRingItems; ++i) {
            // Depends on t, so successive calls move the nodes: t = 2 puts node 3 at (5, -5).
            // Scale and z order repeat from call to call.
            float a = t + static_cast<float>(i);
            nodes[static_cast<size_t>(i)]->setPosition({a, -a});
            nodes[static_cast<size_t>(i)]->setScaleX(0.5f);
            nodes[static_cast<size_t>(i)]->setScaleY(0.5f);
            root->reorderChild(nodes[static_cast<size_t>(i)].get(), i % 100);
        }
    }
};

// Passes a different t per call and keeps the best of five rounds of 2000 placements.
double placeSeconds() {
    Ring ring;
    double best = 1e9;
    for (int round = 0; round < 5; ++round) {
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < 2000; ++i) ring.place(static_cast<float>(i));
        best = std::min(best, seconds(start) / 2000);
    }
    return best;
}

void BM_PlaceNodesDirectly(benchmark::State& state) {
    Ring ring;
    float t = 0;
    for (auto _ : state) ring.place(t += 1);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRingItems);
}

void BM_CarouselFrame(benchmark::State& state) {
    const double peer = placeSeconds();
    auto carousel = std::make_shared<KTCarousel>();
    Value items = Value::array(), slots = Value::array();
    for (int i = 0; i < kRingItems; ++i) {
        auto clip = std::make_shared<KTMovieClip>();
        items.asArray()->append(Value::dictionary({{"mc", Value(std::static_pointer_cast<Object>(clip))}}));
        // Spreads the slots evenly on a circle of radius 100, 7.2 degrees apart. Slot 0 lies at
        // (100, 0) with scale 1, the others have scale 0.5.
        double a = 2 * 3.14159265358979 * i / kRingItems;
        slots.asArray()->append(Value::dictionary(
            {{"x", Value(100 * std::cos(a))}, {"y", Value(100 * std::sin(a))}, {"scale", Value(i ? 0.5 : 1.0)}}));
    }
    carousel->populateWithItemsAndPositionsWithPositionOffsetWithSelectedItemPlayFramePlayFrameOffsetSelectStartOffsetAndLoader(
        items, slots, {160, 240}, 0, 0, 0, 0, nullptr);
    auto start = std::chrono::steady_clock::now();
    // Picks the target: frame 60 locks at index 1, frame 120 at index 2, and frame 3000 wraps
    // round to index 0 (50 % 50).
    int frame = 0;
    for (auto _ : state) {
        // Keep the ring gliding: a new target every second.
        if (++frame % 60 == 0) carousel->lockAtIndex(static_cast<float>(frame / 60 % kRingItems));
        carousel->updateCarousel(1.0f / 60);
    }
    double ours = seconds(start) / static_cast<double>(state.iterations());
    state.counters["ratio"] = peer > 0 ? ours / peer : 0;
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRingItems);
}

void BM_RotaryLayout(benchmark::State& state) {
    const double peer = placeSeconds();
    auto wheel = make<KTRotaryClip>();
    wheel->maxSpokeAngle = 0.1f;
    for (int i = 0; i < kRingItems; ++i) wheel->addChildWithName(std::make_shared<KTMovieClip>(), "s" + std::to_string(i));
    // Ends actions running on the wheel after the spokes are added, before the clock starts.
    wheel->stopAllActions();
    float angle = 0;
    auto start = std::chrono::steady_clock::now();
    // The angle grows with each iteration, so the wheel is not handed the value it already has.
    for (auto _ : state) wheel->setCurrentAngle(angle += 0.01f);
    double ours = seconds(start) / static_cast<double>(state.iterations());
    state.counters["ratio"] = peer > 0 ? ours / peer : 0;
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRingItems);
}

}  // namespace benchwidgets

// Binds the name that Gate passes to attachEventListener to the member function; the two strings
// must stay the same.
XR_HANDLERS(benchwidgets::Target, XR_HANDLER("tapped:params:", tapped));

using namespace benchwidgets;
BENCHMARK(BM_PaneScrolledWithoutTable)->Unit(benchmark::kMillisecond);
// The count is fixed because one iteration is already 99900 steps and 10000 planks, plus building
// and releasing the scene while paused. The ratio is then the mean of three scrolls over the best
// bare one.
BENCHMARK(BM_PlankTableScrolledEndToEnd)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PanesAtRestFrame);
BENCHMARK(BM_CoastingPanesFrame);
BENCHMARK(BM_GatePeerStrings);
BENCHMARK(BM_AllowTouchOnClip);
BENCHMARK(BM_PlaceNodesDirectly);
BENCHMARK(BM_CarouselFrame);
BENCHMARK(BM_RotaryLayout);
BENCHMARK_MAIN();
