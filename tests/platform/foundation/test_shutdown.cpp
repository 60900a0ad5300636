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

#include "platform/foundation/ExitCheck.h"
#include "platform/foundation/Queues.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Shutdown.h"

namespace {

std::set<std::string> census() {
    const auto list = threadsBesideCaller();
    return {list.begin(), list.end()};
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
    // after the stop none but those may be left.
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
        const std::set<std::string> after = census();
        EXPECT_TRUE(std::includes(before.begin(), before.end(), after.begin(), after.end()))
            << "a thread outlived the stop";
    }
}
