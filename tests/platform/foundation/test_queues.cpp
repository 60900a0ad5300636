#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/Queues.h"
#include "platform/foundation/RunLoop.h"

namespace {

// A condition threads wait on (bounded, so a fault fails the test instead of
// hanging it). Waiting on a condition is not sleeping: it returns as soon as
// the other side acts.
class Gate {
public:
    // The notice goes out under the lock: a waiter that returns may destroy
    // the gate at once.
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    bool waitOpen() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return open_; });
    }
    void bump(std::atomic<int>& counter) {
        std::lock_guard lock(mutex_);
        ++counter;
        changed_.notify_all();
    }
    bool waitFor(const std::function<bool()>& condition) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(30), condition);
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
};

// Records the most tasks seen running at once.
struct Concurrency {
    std::atomic<int> running{0};
    std::atomic<int> most{0};
    void enter() {
        int now = ++running;
        int seen = most.load();
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
    }
    void leave() { --running; }
};

class QueueRecorded : public Operation {
    XR_OBJECT(QueueRecorded, Operation)
public:
    std::string name;
    std::mutex* mutex = nullptr;
    std::vector<std::string>* log = nullptr;
    void init(std::string n, std::mutex* m, std::vector<std::string>* l) {
        name = std::move(n);
        mutex = m;
        log = l;
    }

protected:
    void main() override {
        std::lock_guard lock(*mutex);
        log->push_back(name);
    }
};

// Finishes later, from the main run loop, as a download would.
class QueueLaterOperation : public Operation {
    XR_OBJECT(QueueLaterOperation, Operation)
public:
    bool isAsynchronous() const override { return true; }

protected:
    void main() override {
        auto self = sharedSelfAs<QueueLaterOperation>();
        RunLoop::main().after(1.0, [self] { self->finish(); });
    }
};

}  // namespace

TEST(DispatchQueues, SerialQueueRunsOneTaskAtATimeInOrder) {
    TestRunLoop test;
    auto queue = DispatchQueue::makeSerial("serial");
    Concurrency c;
    std::vector<int> order;   // written only by the queue's tasks, one at a time
    for (int i = 0; i < 50; ++i) {
        queue->async([&, i] {
            c.enter();
            EXPECT_EQ(DispatchQueue::current(), queue.get());
            order.push_back(i);
            c.leave();
        });
    }
    bool posted = false;
    queue->async([&] { DispatchQueue::main().async([&] { posted = true; }); });
    test.runUntilIdle();
    EXPECT_TRUE(posted);
    EXPECT_EQ(c.most.load(), 1);
    ASSERT_EQ(order.size(), 50u);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(order[i], i);

    int value = 0;
    queue->sync([&] { value = 7; });
    EXPECT_EQ(value, 7);
    queue->sync([&] { queue->sync([&] { value = 8; }); });   // re-entrant: no deadlock
    EXPECT_EQ(value, 8);
}

TEST(DispatchQueues, ConcurrentQueueRunsTasksSideBySide) {
    TestRunLoop test;
    auto queue = DispatchQueue::makeConcurrent("concurrent");
    Gate gate;
    std::atomic<int> arrived{0};
    std::atomic<int> bothSeen{0};
    // Each task waits for the other: only concurrent running lets both pass.
    for (int i = 0; i < 2; ++i) {
        queue->async([&] {
            gate.bump(arrived);
            if (gate.waitFor([&] { return arrived.load() == 2; })) ++bothSeen;
        });
    }
    test.runUntilIdle();
    EXPECT_EQ(bothSeen.load(), 2);
}

TEST(DispatchQueues, DelayedTaskOnABackgroundQueue) {
    TestRunLoop test;
    auto queue = DispatchQueue::makeSerial("later");
    std::atomic<bool> ran{false};
    queue->after(2.0, [&] { ran = true; });
    test.advance(1.0);
    EXPECT_FALSE(ran);
    test.advance(1.0);
    EXPECT_TRUE(ran);

    // A queue gone before its delay ends: the task is dropped, nothing crashes.
    std::atomic<bool> late{false};
    DispatchQueue::makeSerial("gone")->after(1.0, [&] { late = true; });
    test.advance(2.0);
    EXPECT_FALSE(late);
}

TEST(DispatchQueues, SyncHopToTheMainQueueNeverDeadlocks) {
    TestRunLoop test;
    // On the main thread: runs at once.
    bool direct = false;
    runOnMainSync([&] { direct = RunLoop::isMainThread(); });
    EXPECT_TRUE(direct);

    // From a worker while the main loop runs: the worker waits for the answer.
    std::atomic<bool> answeredOnMain{false};
    std::atomic<bool> workerDone{false};
    DispatchQueue::global().async([&] {
        runOnMainSync([&] { answeredOnMain = RunLoop::isMainThread(); });
        workerDone = true;
    });
    test.runUntilIdle();
    EXPECT_TRUE(answeredOnMain);
    EXPECT_TRUE(workerDone);

    // The main thread blocks on a queue whose task hops back to the main queue.
    auto queue = DispatchQueue::makeSerial("reader");
    int read = 0;
    queue->sync([&] { runOnMainSync([&] { read = 42; }); });
    EXPECT_EQ(read, 42);

    WorkerThread worker("file");
    read = 0;
    EXPECT_TRUE(worker.sync([&] { runOnMainSync([&] { read = 43; }); }));
    EXPECT_EQ(read, 43);
}

TEST(OperationQueues, PriorityOrderAndSuspension) {
    TestRunLoop test;
    OperationQueue queue("ordered", 1);
    queue.setSuspended(true);
    std::mutex mutex;
    std::vector<std::string> log;
    struct Case {
        const char* name;
        Operation::Priority priority;
    };
    for (const Case& c : {Case{"low", Operation::Priority::Low}, Case{"normal1", Operation::Priority::Normal},
                          Case{"veryHigh", Operation::Priority::VeryHigh}, Case{"normal2", Operation::Priority::Normal},
                          Case{"high", Operation::Priority::High}, Case{"veryLow", Operation::Priority::VeryLow}}) {
        auto op = make<QueueRecorded>(c.name, &mutex, &log);
        op->setPriority(c.priority);
        queue.addOperation(op);
    }
    test.runUntilIdle();   // a suspended queue starts nothing and holds nothing in flight
    EXPECT_EQ(queue.operationCount(), 6u);
    {
        std::lock_guard lock(mutex);
        EXPECT_TRUE(log.empty());
    }
    queue.setSuspended(false);
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(log, (std::vector<std::string>{"veryHigh", "high", "normal1", "normal2", "low", "veryLow"}));
    EXPECT_EQ(queue.operationCount(), 0u);
}

TEST(OperationQueues, MaximumConcurrencyIsReachedAndNeverExceeded) {
    TestRunLoop test;
    OperationQueue queue("network", 3);
    Concurrency c;
    Gate release;
    Gate seen;
    std::atomic<int> started{0};
    for (int i = 0; i < 8; ++i) {
        queue.addOperation([&] {
            c.enter();
            seen.bump(started);
            release.waitOpen();
            c.leave();
        });
    }
    ASSERT_TRUE(seen.waitFor([&] { return started.load() == 3; }));
    EXPECT_EQ(queue.runningCount(), 3u);
    EXPECT_EQ(started.load(), 3);   // the others wait for a free slot
    release.open();
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(started.load(), 8);
    EXPECT_EQ(c.most.load(), 3);

    queue.setMaxConcurrentOperationCount(1);
    for (int i = 0; i < 6; ++i) queue.addOperation([&] { c.enter(); c.leave(); });
    c.most = 0;
    test.runUntilIdle();
    EXPECT_LE(c.most.load(), 1);
}

TEST(OperationQueues, CancellationAndCompletion) {
    TestRunLoop test;
    OperationQueue queue("db", 1);
    queue.setSuspended(true);
    std::atomic<bool> ran{false};
    std::atomic<bool> completed{false};
    auto op = BlockOperation::blockOperationWithBlock([&] { ran = true; });
    op->setCompletion([&] { completed = true; });
    queue.addOperation(op);
    op->cancel();
    // Cancelled while pending: finished without running, even on a suspended queue.
    EXPECT_TRUE(op->isFinished());
    EXPECT_TRUE(op->isCancelled());
    EXPECT_FALSE(ran);
    EXPECT_TRUE(completed);
    EXPECT_EQ(queue.operationCount(), 0u);

    // A running operation sees the cancellation and stops early.
    queue.setSuspended(false);
    Gate started;
    Gate proceed;
    std::atomic<bool> sawCancel{false};
    auto running = BlockOperation::blockOperationWithBlock([&] {
        started.open();
        proceed.waitOpen();
        sawCancel = OperationQueue::current() == &queue;
    });
    std::shared_ptr<Operation> runningOp = running;
    queue.addOperation(running);
    std::atomic<int> laterRan{0};
    for (int i = 0; i < 3; ++i) queue.addOperation([&] { ++laterRan; });
    ASSERT_TRUE(started.waitOpen());
    queue.cancelAllOperations();
    EXPECT_TRUE(runningOp->isCancelled());
    proceed.open();
    runningOp->waitUntilFinished();
    test.runUntilIdle();
    EXPECT_TRUE(sawCancel);
    EXPECT_EQ(laterRan.load(), 0);
    EXPECT_EQ(queue.operationCount(), 0u);
}

TEST(OperationQueues, AsynchronousOperationHoldsItsSlotUntilItFinishes) {
    TestRunLoop test;
    OperationQueue queue("files", 1);
    auto later = make<QueueLaterOperation>();
    std::atomic<bool> next{false};
    queue.addOperation(later);
    queue.addOperation([&] { next = true; });
    test.runUntilIdle();
    EXPECT_TRUE(later->isExecuting());
    EXPECT_FALSE(next);
    test.advance(1.0);   // the operation finishes from the main loop
    EXPECT_TRUE(later->isFinished());
    EXPECT_TRUE(next);
}

// Operations added to a queue that is then destroyed still run, and no
// longer name it as theirs.
TEST(OperationQueues, OperationsOutliveTheirQueueWithoutNamingIt) {
    TestRunLoop test;
    auto queue = std::make_unique<OperationQueue>("short-lived", 1);
    Gate release;
    Gate done;
    std::atomic<int> ran{0};
    std::atomic<OperationQueue*> seen{queue.get()};
    queue->addOperation([&] { release.waitOpen(); });
    queue->addOperation([&] {
        seen = OperationQueue::current();
        done.bump(ran);
    });
    queue.reset();
    release.open();
    ASSERT_TRUE(done.waitFor([&] { return ran.load() == 1; }));
    EXPECT_EQ(seen.load(), nullptr);
}

TEST(OperationQueues, MainQueueRunsOnTheMainThread) {
    TestRunLoop test;
    std::vector<int> order;
    for (int i = 0; i < 3; ++i) {
        OperationQueue::mainQueue().addOperation([&, i] {
            EXPECT_TRUE(RunLoop::isMainThread());
            EXPECT_EQ(OperationQueue::current(), &OperationQueue::mainQueue());
            order.push_back(i);
        });
    }
    EXPECT_TRUE(order.empty());
    test.runUntilIdle();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
}

TEST(WorkerThreads, TasksRunOnTheThreadInOrderUntilStopped) {
    TestRunLoop test;
    auto worker = std::make_unique<WorkerThread>("db");
    std::vector<int> order;   // touched only on the worker thread, read after sync
    std::atomic<bool> onWorker{true};
    for (int i = 0; i < 20; ++i) {
        worker->post([&, i, w = worker.get()] {
            if (!w->isCurrent() || WorkerThread::current() != w) onWorker = false;
            order.push_back(i);
        });
    }
    EXPECT_FALSE(worker->isCurrent());
    EXPECT_TRUE(worker->sync([] {}));
    EXPECT_TRUE(onWorker);
    ASSERT_EQ(order.size(), 20u);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(order[i], i);

    // A timer on the worker thread fires as virtual time passes.
    std::atomic<bool> fired{false};
    worker->after(0, [&] { fired = true; });
    // A turn runs posted calls before due timers: the second sync comes
    // after the turn that ran the timer.
    EXPECT_TRUE(worker->sync([] {}));
    EXPECT_TRUE(worker->sync([] {}));
    EXPECT_TRUE(fired);

    worker->stop();
    bool ranAfterStop = false;
    worker->post([&] { ranAfterStop = true; });
    EXPECT_FALSE(worker->sync([&] { ranAfterStop = true; }));
    worker.reset();
    test.runUntilIdle();   // nothing left in flight
    EXPECT_FALSE(ranAfterStop);
    EXPECT_EQ(RunLoop::main().inFlightCount(), 0);
}
