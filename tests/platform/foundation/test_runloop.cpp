#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/Queues.h"
#include "platform/foundation/RunLoop.h"

namespace {

// Records "name@time" for each call, time relative to the test's start.
struct Trace {
    RunLoop& loop;
    double start;
    std::vector<std::string> events;
    explicit Trace(RunLoop& l) : loop(l), start(l.time()) {}
    std::function<void()> mark(std::string name) {
        return [this, name] { add(name); };
    }
    void add(const std::string& name) {
        char at[32];
        std::snprintf(at, sizeof at, "@%.2f", loop.time() - start);
        events.push_back(name + at);
    }
};

using Events = std::vector<std::string>;

}  // namespace

TEST(RunLoop, PostedCallsRunInOrderAndCallsPostedMeanwhileRunNextTurn) {
    TestRunLoop test;
    std::vector<int> order;
    test.loop().post([&] {
        order.push_back(1);
        test.loop().post([&] { order.push_back(4); });
    });
    test.loop().post([&] { order.push_back(2); });
    test.loop().after(0, [&] { order.push_back(3); });   // after what is already posted
    EXPECT_TRUE(test.loop().runOnce());
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    test.runUntilIdle();
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_FALSE(test.loop().runOnce());
}

TEST(RunLoop, DelayedCallsTimersAndCancellationOnTheVirtualClock) {
    TestRunLoop test;
    RunLoop& loop = test.loop();
    Trace trace(loop);
    loop.after(1.0, trace.mark("a"));
    loop.after(0.5, trace.mark("b"));
    loop.after(0.5, trace.mark("b2"));   // same time: scheduling order
    TimerId cancelled = loop.after(0.7, trace.mark("never"));
    int ticks = 0;
    TimerId timer = 0;
    timer = loop.every(0.3, [&] {
        trace.add("t");
        if (++ticks == 3) EXPECT_TRUE(loop.cancel(timer));   // a timer may cancel itself
    });
    EXPECT_TRUE(loop.cancel(cancelled));
    EXPECT_FALSE(loop.cancel(cancelled));
    EXPECT_FALSE(loop.isPending(cancelled));

    test.runUntilIdle();   // nothing is due yet
    EXPECT_TRUE(trace.events.empty());
    test.advance(0.5);
    test.advance(1.5);
    EXPECT_EQ(trace.events, (Events{"t@0.30", "b@0.50", "b2@0.50", "t@0.60", "t@0.90", "a@1.00"}));
    EXPECT_FALSE(loop.isPending(timer));
    EXPECT_NEAR(loop.time() - trace.start, 2.0, 1e-9);
}

TEST(RunLoop, TimerFirstDelayAndCalendarTime) {
    TestRunLoop test(1000.0);
    Trace trace(test.loop());
    TimerId t = test.loop().every(1.0, trace.mark("t"), 0.25);
    EXPECT_DOUBLE_EQ(secondsSince1970(), 1000.0);
    test.advance(2.5);
    EXPECT_EQ(trace.events, (Events{"t@0.25", "t@1.25", "t@2.25"}));
    EXPECT_DOUBLE_EQ(secondsSince1970(), 1002.5);
    test.clock().setNow(5000.0);   // a calendar jump leaves monotonic time alone
    EXPECT_DOUBLE_EQ(secondsSince1970(), 5000.0);
    test.advance(1.0);
    EXPECT_EQ(trace.events.back(), "t@3.25");
    EXPECT_TRUE(test.loop().cancel(t));
}

TEST(RunLoop, FrameCallbacksGetTheirDeltaAndStopWhenCancelled) {
    TestRunLoop test;
    RunLoop& loop = test.loop();
    loop.setFrameInterval(0.1);
    std::vector<double> deltas;
    int other = 0;
    TimerId frame = loop.addFrameCallback([&](double dt) { deltas.push_back(dt); });
    TimerId second = loop.addFrameCallback([&](double) { ++other; });
    test.advance(0.35);
    ASSERT_EQ(deltas.size(), 3u);
    for (double d : deltas) EXPECT_NEAR(d, 0.1, 1e-9);
    EXPECT_EQ(other, 3);
    EXPECT_TRUE(loop.cancel(frame));
    test.advance(0.2);
    EXPECT_EQ(deltas.size(), 3u);
    EXPECT_EQ(other, 5);
    loop.cancel(second);
}

TEST(RunLoop, RunUntilMovesTimeOnlyAsFarAsNeeded) {
    TestRunLoop test;
    RunLoop& loop = test.loop();
    bool done = false;
    loop.after(5.0, [&] { done = true; });
    const double start = loop.time();
    EXPECT_TRUE(test.runUntil([&] { return done; }));
    EXPECT_NEAR(loop.time() - start, 5.0, 1e-9);

    bool never = false;
    loop.after(100.0, [&] { never = true; });
    EXPECT_FALSE(test.runUntil([&] { return never; }, 10.0));
    EXPECT_FALSE(never);
}

TEST(RunLoop, WorkerResultIsPostedBackAndAwaitedWithoutSleeping) {
    TestRunLoop test;
    std::atomic<bool> onMain{false};
    int result = 0;
    DispatchQueue::global().async([&] {
        int computed = 0;
        for (int i = 1; i <= 1000; ++i) computed += i;
        DispatchQueue::main().async([&, computed] {
            onMain = RunLoop::isMainThread();
            result = computed;
        });
    });
    test.runUntilIdle();   // waits for the work in flight and what it posts back
    EXPECT_EQ(result, 500500);
    EXPECT_TRUE(onMain);

    // The same through a condition, with a worker thread and a delay on it.
    std::atomic<int> stage{0};
    WorkerThread worker("worker");
    worker.post([&] {
        stage = 1;
        RunLoop::main().post([&] { stage = 2; });
    });
    EXPECT_TRUE(test.runUntil([&] { return stage.load() == 2; }));
}

TEST(RunLoop, UnrecognizedOperationIsLoggedAndTheLoopGoesOn) {
    TestRunLoop test;
    std::vector<std::string> lines;
    setLogSink([&](LogLevel, const std::string& line) { lines.push_back(line); });
    bool after = false;
    test.loop().post([] { throw UnrecognizedOperation("XRServer", "serverUrl"); });
    test.loop().post([&] { after = true; });
    test.runUntilIdle();
    setLogSink({});
    EXPECT_TRUE(after);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("serverUrl"), std::string::npos);
}

// Work that never ends costs one wait, not one per pass: a headless run whose
// every frame waited again would never finish.
TEST(RunLoop, InFlightWorkGivenUpOnIsNotWaitedForAgainUntilNewWorkStarts) {
    TestRunLoop test;
    test.loop().setInFlightPatience(std::chrono::milliseconds(0));
    std::vector<std::string> lines;
    setLogSink([&](LogLevel, const std::string& line) { lines.push_back(line); });
    auto stuck = std::make_unique<RunLoop::InFlight>(test.loop());
    test.runUntilIdle();
    test.loop().advance(1.0);
    const size_t afterStuck = lines.size();
    auto fresh = std::make_unique<RunLoop::InFlight>(test.loop());
    test.runUntilIdle();
    const size_t afterFresh = lines.size();
    fresh.reset();
    stuck.reset();
    auto again = std::make_unique<RunLoop::InFlight>(test.loop());
    test.runUntilIdle();
    setLogSink({});
    EXPECT_EQ(afterStuck, 1u);
    EXPECT_EQ(afterFresh, 2u);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[0].find("giving up waiting"), std::string::npos);
}

// A token moved (by construction or by assignment) counts its work once.
TEST(RunLoop, MovedInFlightTokensCountTheirWorkOnce) {
    TestRunLoop test;
    RunLoop& loop = test.loop();
    {
        RunLoop::InFlight a(loop);
        RunLoop::InFlight b(std::move(a));
        EXPECT_EQ(loop.inFlightCount(), 1);
        RunLoop::InFlight c(loop);
        EXPECT_EQ(loop.inFlightCount(), 2);
        c = std::move(b);   // c's own work ends; b's is c's now
        EXPECT_EQ(loop.inFlightCount(), 1);
    }
    EXPECT_EQ(loop.inFlightCount(), 0);
}

TEST(RunLoop, PostsFromManyThreadsAllArrive) {
    TestRunLoop test;
    int count = 0;   // touched on the main thread only
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            auto inFlight = RunLoop::main().inFlight();
            for (int i = 0; i < 250; ++i) RunLoop::main().post([&] { ++count; });
        });
    }
    for (auto& th : threads) th.join();
    test.runUntilIdle();
    EXPECT_EQ(count, 1000);
}

TEST(RunLoop, RealRunStopsWhenAsked) {
    // A loop of its own on the real clock, driven by run() on another thread.
    RunLoop loop;
    loop.setClock(&Clock::system());
    std::atomic<int> ran{0};
    std::thread driver([&] {
        loop.bindToCurrentThread();
        loop.run();
    });
    loop.post([&] { ++ran; });
    loop.after(0, [&] {
        ++ran;
        loop.stop();
    });
    driver.join();
    EXPECT_EQ(ran.load(), 2);
}

TEST(RunLoop, AMovedTestClockWakesWorkerTimersAndWaitsForThem) {
    TestRunLoop test;
    std::vector<std::pair<std::string, double>> fired;  // main thread only
    WorkerThread worker("timeouts");
    auto report = [&](std::string what) {
        // Runs on the worker: note the test clock's time there, hand it to main.
        double at = RunLoop::main().time();
        RunLoop::main().post([&fired, what, at] { fired.emplace_back(what, at); });
    };
    ASSERT_TRUE(worker.sync([&] {
        worker.after(2, [=] { report("two"); });
        worker.after(5, [=] { report("five"); });
        worker.after(60, [=] { report("sixty"); });
    }));
    test.advance(1);
    EXPECT_TRUE(fired.empty());
    // Each timer runs when the clock reaches its own time, and the move
    // returns only once what it posted back has run.
    test.advance(4);
    EXPECT_EQ(fired, (std::vector<std::pair<std::string, double>>{{"two", 2}, {"five", 5}}));
    EXPECT_TRUE(test.runUntil([&] { return fired.size() == 3; }));
    EXPECT_EQ(fired.back(), (std::pair<std::string, double>{"sixty", 60}));
}
