// One touch sequence (a finger down, a move, the lift) through the engine's
// dispatcher and the gesture manager with 200 recognizers on 200 nested
// clips that all contain the finger, against the same sequence with one
// recognizer. The "ratio" counter is the time over its peer's, measured in
// the same run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

#include "framework/display/input/KTMovieClipHelper.h"
#include "framework/display/render/KTVisit.h"
#include "framework/ui/gestures/KTGestureManager.h"
#include "platform/foundation/Log.h"
#include "platform/scenegraph/Director.h"

namespace {

struct Setup {
    std::shared_ptr<KTGestureManager> manager = make<KTGestureManager>();
    std::shared_ptr<KTMovieClip> root = std::make_shared<KTMovieClip>();
    std::vector<KTGestureRecognizerPtr> recognizers;
    sg::TouchPtr touch = std::make_shared<sg::Touch>(1, sg::Point(50, 430));

    explicit Setup(int count) {
        sg::Director::shared().setWinSize({320, 480});
        KTMovieClipHelper::sharedHelper().reset();
        KTMovieClipPtr parent = root;
        for (int i = 0; i < count; ++i) {
            auto c = std::make_shared<KTMovieClip>();
            kt::setBounds(c.get(), CGBBox{{0, 0}, {100, 100}});
            parent->addChildWithNameZ(c, "c", i % 3);
            // Alternate the kinds so that no one of them decides early.
            KTGestureRecognizerPtr r;
            if (i % 2)
                r = std::make_shared<KTLongPressGestureRecognizer>();
            else
                r = std::make_shared<KTPinchGestureRecognizer>();
            r->setNode(c);
            manager->registerGestureRecognizer(r);
            recognizers.push_back(r);
            parent = c;
        }
    }
    void sequence() {
        auto& d = sg::Director::shared().touchDispatcher();
        touch->setPhase(sg::TouchPhase::Began);
        touch->setLocation({50, 430});
        sg::TouchEvent e{0, {touch}};
        d.touchesBegan({touch}, &e);
        touch->setPhase(sg::TouchPhase::Moved);
        touch->moveTo({52, 430}, 0.01);
        d.touchesMoved({touch}, &e);
        touch->setPhase(sg::TouchPhase::Ended);
        d.touchesEnded({touch}, &e);
    }
};

double seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double oneRecognizerSeconds() {
    Setup one(1);
    double best = 1e9;
    for (int round = 0; round < 5; ++round) {
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < 2000; ++i) one.sequence();
        best = std::min(best, seconds(start) / 2000);
    }
    return best;
}

void BM_SequenceWithOneRecognizer(benchmark::State& state) {
    Setup one(1);
    for (auto _ : state) one.sequence();
}

void BM_SequenceWith200NestedRecognizers(benchmark::State& state) {
    const double peer = oneRecognizerSeconds();
    Setup many(200);
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) many.sequence();
    double ours = seconds(start) / static_cast<double>(state.iterations());
    state.counters["ratio"] = peer > 0 ? ours / peer : 0;
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 200);
}

}  // namespace

BENCHMARK(BM_SequenceWithOneRecognizer);
BENCHMARK(BM_SequenceWith200NestedRecognizers);
BENCHMARK_MAIN();
