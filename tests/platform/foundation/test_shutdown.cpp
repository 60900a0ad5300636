// The end of a program: stopping the shared services ends and joins every
// thread they started (the pool behind the queues, a service's own thread),
// as the census of /proc/self/task that programs check at exit sees it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/ExitCheck.h"
#include "platform/foundation/Queues.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Shutdown.h"

namespace {

std::set<std::string> census() {
    const auto list = threadsBesideCaller();
    return {list.begin(), list.end()};
}

// The threads that run now and did not before. A thread joined a moment ago
// may still be listed while the kernel finishes it, so it counts only once it
// is still there after the kernel had time to end it: the census is taken
// again, yielding in between, for up to five seconds.
std::vector<std::string> leftSince(const std::set<std::string>& before) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
        std::vector<std::string> left;
        for (const auto& t : census())
            if (!before.count(t)) left.push_back(t);
        if (left.empty() || std::chrono::steady_clock::now() > deadline) return left;
        std::this_thread::yield();
    }
}

// A service with a thread of its own that runs until its stop.
struct Service {
    std::mutex mutex;
    std::condition_variable changed;
    bool stopping = false;
    std::thread thread;

    void start() {
        thread = std::thread([this] {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return stopping; });
        });
        addSharedServiceStop([this] {
            {
                std::lock_guard lock(mutex);
                stopping = true;
            }
            changed.notify_all();
            thread.join();
        });
    }
};

}  // namespace

TEST(SharedServices, StoppingThemJoinsEveryThreadTheyStarted) {
    TestRunLoop test;
    // Threads of earlier tests (the pool's among them) may run already;
    // after the stop none but those may be left. Under the thread sanitizer
    // the first thread a program makes starts the sanitizer's own beside it,
    // which then runs to the end: one made and joined first puts it among
    // those before.
    std::thread([] {}).join();
    const std::set<std::string> before = census();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "first start" : "started anew after a stop");
        Service service;
        service.start();
        // Jobs that wait for one another make the pool grow to three threads.
        std::mutex mutex;
        std::condition_variable changed;
        int waiting = 0;
        std::atomic<int> done{0};
        for (int i = 0; i < 3; ++i) {
            DispatchQueue::global().async([&] {
                std::unique_lock lock(mutex);
                ++waiting;
                changed.notify_all();
                changed.wait_for(lock, std::chrono::seconds(30), [&] { return waiting == 3; });
                ++done;
            });
        }
        {
            std::unique_lock lock(mutex);
            ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return waiting == 3; }));
        }
        const std::set<std::string> during = census();
        EXPECT_FALSE(std::includes(before.begin(), before.end(), during.begin(), during.end()))
            << "the service's thread runs";

        stopSharedServices();
        EXPECT_EQ(done.load(), 3) << "queued jobs run before the pool stops";
        const std::vector<std::string> left = leftSince(before);
        EXPECT_TRUE(left.empty()) << "a thread outlived the stop: " << testing::PrintToString(left);
    }
}
