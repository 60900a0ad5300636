#pragma once
// Work off the main thread: dispatch queues (the main queue, serial and
// concurrent queues over a small thread pool that grows when all its threads
// are busy), operation queues (maximum concurrency, suspension, priorities,
// cancellation, asynchronous operations) and worker threads with their own
// task loop.
//
// Every task handed to a queue or worker thread counts as in flight on the
// main run loop until it has run (an operation: until its start() returns),
// so a test's RunLoop::runUntilIdle() waits for it and for what it posts back.
//
// A thread that blocks on another queue (sync, waitUntilFinished...) from the
// main thread keeps running the synchronous hops that other threads make to
// the main queue meanwhile, so main -> worker -> main cannot deadlock.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/foundation/Object.h"
#include "platform/foundation/RunLoop.h"

enum class QueuePriority { Background = 0, Low = 1, Default = 2, High = 3 };

class DispatchQueue : public std::enable_shared_from_this<DispatchQueue> {
public:
    virtual ~DispatchQueue() = default;

    // Runs on the main run loop.
    static DispatchQueue& main();
    // The shared concurrent queue of that priority.
    static DispatchQueue& global(QueuePriority priority = QueuePriority::Default);
    static std::shared_ptr<DispatchQueue> makeSerial(std::string label,
                                                     QueuePriority priority = QueuePriority::Default);
    static std::shared_ptr<DispatchQueue> makeConcurrent(std::string label,
                                                         QueuePriority priority = QueuePriority::Default);
    // The queue running the calling code (main() on the main thread), or null.
    static DispatchQueue* current();

    const std::string& label() const { return label_; }
    bool isSerial() const { return serial_; }

    virtual void async(std::function<void()> task) = 0;
    // Runs the task and returns when it has run. On the queue it is called
    // from (or on the main queue from the main thread) it runs at once.
    void sync(const std::function<void()>& task);
    // Runs the task on this queue after `seconds` (timed by the main run
    // loop); dropped when a queue made by makeSerial/makeConcurrent is gone by then.
    TimerId after(double seconds, std::function<void()> task);

protected:
    DispatchQueue(std::string label, bool serial) : label_(std::move(label)), serial_(serial) {}
    virtual void syncImpl(const std::function<void()>& task) = 0;

private:
    std::string label_;
    bool serial_;
};

// The synchronous hop to the main queue: runs the task on the main thread
// and returns when it has run; at once when called on the main thread.
void runOnMainSync(const std::function<void()>& task);

// ---- operations ----------------------------------------------------------------

class OperationQueue;

class Operation : public Object {
    XR_OBJECT(Operation, Object)
public:
    enum class Priority { VeryLow = -8, Low = -4, Normal = 0, High = 4, VeryHigh = 8 };

    Operation();
    ~Operation() override;

    void setPriority(Priority priority);
    Priority priority() const;
    // Runs once the operation has finished (or was cancelled before it
    // started), on the thread that finished it.
    void setCompletion(std::function<void()> completion);

    // An asynchronous operation stays running after main() returns, until
    // it calls finish() (from any thread).
    virtual bool isAsynchronous() const { return false; }
    void finish();

    // A pending operation that is cancelled finishes without running; a
    // running one should look at isCancelled() and stop early.
    void cancel();
    bool isCancelled() const;
    bool isExecuting() const;
    bool isFinished() const;
    // Blocks until finished (see the note above on the main thread).
    void waitUntilFinished();

    struct State;

protected:
    // The work.
    virtual void main() {}

private:
    friend class OperationQueue;
    friend struct OperationQueueCore;
    void start();
    std::unique_ptr<State> state_;
};

// An operation that runs a closure.
class BlockOperation : public Operation {
    XR_OBJECT(BlockOperation, Operation)
public:
    void init(std::function<void()> block) { block_ = std::move(block); }
    static std::shared_ptr<BlockOperation> blockOperationWithBlock(std::function<void()> block) {
        return make<BlockOperation>(std::move(block));
    }

protected:
    void main() override {
        if (block_) block_();
    }

private:
    std::function<void()> block_;
};

struct OperationQueueCore;

class OperationQueue {
public:
    static constexpr int kUnlimited = -1;

    explicit OperationQueue(std::string name = {}, int maxConcurrent = kUnlimited);
    ~OperationQueue();
    OperationQueue(const OperationQueue&) = delete;
    OperationQueue& operator=(const OperationQueue&) = delete;

    // Runs its operations one at a time on the main run loop.
    static OperationQueue& mainQueue();
    // The queue whose operation is running the calling code (mainQueue() on
    // the main thread), or null.
    static OperationQueue* current();

    const std::string& name() const;
    // Operations start by priority (higher first), then in the order added.
    void addOperation(std::shared_ptr<Operation> operation);
    std::shared_ptr<Operation> addOperation(std::function<void()> block);

    void setMaxConcurrentOperationCount(int count);   // kUnlimited or >= 1
    int maxConcurrentOperationCount() const;
    // A suspended queue starts no operation (running ones go on).
    void setSuspended(bool suspended);
    bool isSuspended() const;
    void cancelAllOperations();
    // Operations added and not yet finished.
    size_t operationCount() const;
    size_t runningCount() const;
    void waitUntilAllOperationsAreFinished();

private:
    std::shared_ptr<OperationQueueCore> core_;
};

// ---- worker thread -------------------------------------------------------------

// A thread of its own running a task loop (a RunLoop: posted calls, delayed
// calls and timers, on that thread). Stopped and joined when destroyed;
// tasks not yet run then are dropped.
class WorkerThread {
public:
    explicit WorkerThread(std::string name = {});
    ~WorkerThread();
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    static WorkerThread* current();

    const std::string& name() const { return name_; }
    void post(std::function<void()> task);
    TimerId after(double seconds, std::function<void()> task);
    bool cancel(TimerId id);
    // Runs the task on the thread and returns when it has run (at once on
    // the thread itself). False when the thread has stopped.
    bool sync(const std::function<void()>& task);
    bool isCurrent() const;
    // Ends the loop after the task running now; later posts are dropped.
    void stop();
    // Stops the loop and waits until the thread has ended, so that what it
    // held (its thread-local state included) is released. From another
    // thread; on the thread itself it only stops.
    void join();
    bool isStopped() const;
    RunLoop& loop() { return *loop_; }

private:
    std::string name_;
    std::unique_ptr<RunLoop> loop_;
    std::shared_ptr<std::atomic<bool>> stopped_;
    std::thread thread_;
};
