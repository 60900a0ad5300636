/*
 * Runs work on the main loop, a shared thread pool and dedicated worker threads. Dispatch queues
 * and operation queues decide order and limits, then hand jobs to ThreadPool or to
 * RunLoop::main(). Every blocking wait goes through blockUntil(), which shares one mutex and
 * condition so that a waiting main thread can still run synchronous hops from other threads. Locks
 * are taken in one direction: a wait's condition may lock a pool, queue or operation while the
 * wait mutex is held, so notifyWaiters() must be called with none of those locked. At the end,
 * stopSharedServices() stops the registered services before the pool.
 */
#include "platform/foundation/Queues.h"
#include "platform/foundation/Shutdown.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <queue>
#include <vector>

#include "platform/foundation/Log.h"

namespace {

using InFlightToken = std::shared_ptr<RunLoop::InFlight>;

// Counts a piece of work as in flight on the main loop until the last copy of the token goes. It
// is shared because std::function needs copyable captures.
InFlightToken takeInFlight() {
    return std::make_shared<RunLoop::InFlight>(RunLoop::main());
}

// A failure in one task must not take the process down (guardedCall, Object.h).
template <class F>
void runGuarded(F& f) {
    guardedCall("(queued task)", f);
}

// ---- thread pool ------------------------------------------------------------

void notifyWaiters();
void blockUntil(const std::function<bool()>& done);

// Threads are made when a job arrives and none is free, up to a ceiling, so
// that jobs blocking on one another cannot starve the pool; they then stay
// for later jobs until the pool stops (stopSharedServices()).
class ThreadPool {
public:
    static ThreadPool& shared() {
        static ThreadPool* pool = new ThreadPool();   // used until exit; its threads stop before
        return *pool;
    }

    void submit(int priority, std::function<void()> job) {
        std::unique_lock lock(mutex_);
        jobs_.push(Job{priority, nextSeq_++, std::move(job)});
        // Compares waiting jobs, including this one, with idle threads. With two idle threads, two
        // queued jobs wake sleepers and a third starts a thread. At 64 threads further jobs wait
        // in the queue.
        if (jobs_.size() > idle_ && threads_.size() < kMaxThreads) {
            threads_.emplace_back([this] { work(); });
        } else {
            lock.unlock();
            ready_.notify_one();
        }
    }

    // Runs the jobs queued (and those they queue), then ends and joins every
    // thread. A job submitted afterwards starts a thread again.
    void stop();

private:
    static constexpr size_t kMaxThreads = 64;
    struct Job {
        int priority;
        uint64_t seq;
        std::function<void()> run;
        bool operator<(const Job& other) const {
            // priority_queue puts the greatest first: higher priority, then older.
            if (priority != other.priority) return priority < other.priority;
            return seq > other.seq;
        }
    };

    // The body of each pool thread. It sleeps while there is nothing to do, and leaves once the
    // queue is empty and stopping_ is set, so queued jobs still run during a stop.
    void work() {
        std::unique_lock lock(mutex_);
        for (;;) {
            while (jobs_.empty() && !stopping_) {
                ++idle_;
                ready_.wait(lock);
                --idle_;
            }
            if (jobs_.empty()) break;
            // top() is const, but the entry is popped straight away, and the move leaves priority
            // and seq, which the heap compares, unchanged.
            Job job = std::move(const_cast<Job&>(jobs_.top()));
            jobs_.pop();
            lock.unlock();
            job.run();
            // Destroys the job's captures while the mutex is free, because their destructors may
            // submit jobs themselves.
            job.run = nullptr;
            lock.lock();
        }
        ++exited_;
        // Unlock before notifying: stop() evaluates its condition with the wait mutex held and
        // then locks mutex_, so the opposite order here could deadlock.
        lock.unlock();
        notifyWaiters();
    }

    std::mutex mutex_;
    std::condition_variable ready_;
    std::priority_queue<Job> jobs_;
    std::vector<std::thread> threads_;
    size_t idle_ = 0;
    size_t exited_ = 0;
    bool stopping_ = false;
    uint64_t nextSeq_ = 0;
};

// ---- blocking waits and synchronous hops to the main thread ------------------------

// One lock and condition for every blocking wait, so that the main thread
// can wait for its own condition and for hop requests at the same time.
struct Hop;
void runHop(const std::shared_ptr<Hop>& hop);

// The lists and flags behind every blocking wait. hops holds the requests that a blocked main
// thread can serve.
struct Waits {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::shared_ptr<Hop>> hops;
};

Waits& waits() {
    static Waits* w = new Waits();
    return *w;
}

// The empty locked block matters. A waiter holds this mutex from checking its condition until it
// sleeps, so passing through the mutex ensures that the notification does not fall between those
// two steps and get lost.
void notifyWaiters() {
    { std::lock_guard lock(waits().mutex); }
    waits().changed.notify_all();
}

// Blocks until done() holds, re-checked whenever notifyWaiters() is called.
// On the main thread, hops to the main queue run meanwhile.
void blockUntil(const std::function<bool()>& done) {
    Waits& w = waits();
    const bool onMain = RunLoop::isMainThread();
    std::unique_lock lock(w.mutex);
    while (!done()) {
        if (onMain && !w.hops.empty()) {
            auto hop = std::move(w.hops.front());
            w.hops.pop_front();
            // The hop runs unlocked because it signals its latch, which takes this mutex, and may
            // itself block. The loop then tests done() again before serving another hop.
            lock.unlock();
            runHop(hop);
            lock.lock();
            continue;
        }
        w.changed.wait(lock);
    }
}

// Must be called from outside the pool, since a pool thread would wait for its own exit. Threads
// started by late jobs are covered too, because the condition compares exited_ with the current
// number of threads.
void ThreadPool::stop() {
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    ready_.notify_all();
    // Waited for like any blocking wait, so that a job's hop to the main
    // queue runs meanwhile when the main thread stops the pool.
    blockUntil([this] {
        std::lock_guard lock(mutex_);
        return exited_ == threads_.size();
    });
    {
        std::lock_guard lock(mutex_);
        // Resets the pool under the lock so that a later submit() starts afresh, and takes the
        // threads out so that they are joined without holding it.
        threads.swap(threads_);
        exited_ = 0;
        stopping_ = false;
    }
    for (auto& t : threads) t.join();
}

// A one-shot event. wait() reads done without a lock of its own because blockUntil() evaluates the
// condition with the same mutex held.
struct Latch {
    bool done = false;   // guarded by waits().mutex
    void signal() {
        {
            std::lock_guard lock(waits().mutex);
            done = true;
        }
        waits().changed.notify_all();
    }
    void wait() {
        blockUntil([this] { return done; });
    }
};

// A synchronous hop to the main thread: run once, by the main run loop or by
// the main thread while it blocks.
struct Hop {
    std::function<void()> task;
    std::atomic<bool> claimed{false};
    Latch finished;
};

void runHop(const std::shared_ptr<Hop>& hop) {
    // A hop can be reached from both the hops list and the main loop. The exchange lets the first
    // one run it, and the other returns at once.
    if (hop->claimed.exchange(true)) return;
    // Signals from a destructor, so the waiting thread is released however the task ends.
    struct Signal {
        Hop& hop;
        ~Signal() { hop.finished.signal(); }
    } signal{*hop};
    runGuarded(hop->task);
}

thread_local DispatchQueue* tCurrentQueue = nullptr;
thread_local OperationQueue* tCurrentOperationQueue = nullptr;
thread_local WorkerThread* tCurrentWorker = nullptr;

// Marks q as the thread's current queue and restores the previous one afterwards, so nested calls,
// such as a sync() onto a concurrent queue inside a serial task, unwind correctly.
struct CurrentQueueScope {
    DispatchQueue* saved;
    explicit CurrentQueueScope(DispatchQueue* q) : saved(tCurrentQueue) { tCurrentQueue = q; }
    ~CurrentQueueScope() { tCurrentQueue = saved; }
};

// Spreads the levels 100 apart, so that launch() can add an operation's own priority as a finer
// order within a level.
int poolPriority(QueuePriority p) {
    return static_cast<int>(p) * 100;
}

}  // namespace

// Runs task on the main thread and returns when it is done. On the main thread that is a direct
// call, outside the guard that a hop gets.
void runOnMainSync(const std::function<void()>& task) {
    if (!task) return;
    if (RunLoop::isMainThread()) {
        task();
        return;
    }
    auto hop = std::make_shared<Hop>();
    hop->task = task;
    {
        std::lock_guard lock(waits().mutex);
        // The hop is offered in two places: this list serves a main thread blocked in
        // blockUntil(), and the post below serves one that is turning its loop.
        waits().hops.push_back(hop);
    }
    waits().changed.notify_all();
    RunLoop::main().post([hop] {
        {
            std::lock_guard lock(waits().mutex);
            auto& hops = waits().hops;
            // Drops the entry from the list before running it, so that a later blocking wait does
            // not pick up a stale hop.
            hops.erase(std::remove(hops.begin(), hops.end(), hop), hops.end());
        }
        runHop(hop);
    });
    hop->finished.wait();
}

// ---- dispatch queues -----------------------------------------------------------

namespace {

class MainDispatchQueue final : public DispatchQueue {
public:
    MainDispatchQueue() : DispatchQueue("main", true) {}
    void async(std::function<void()> task) override {
        if (task) RunLoop::main().post(std::move(task));
    }

protected:
    // Also reached on the main thread while another queue is current there; runOnMainSync() then
    // calls the task directly.
    void syncImpl(const std::function<void()>& task) override { runOnMainSync(task); }
};

class ConcurrentDispatchQueue final : public DispatchQueue {
public:
    ConcurrentDispatchQueue(std::string label, QueuePriority priority)
        : DispatchQueue(std::move(label), false), priority_(priority) {}
    void async(std::function<void()> task) override {
        if (!task) return;
        // The token is taken at submission, so work that is still queued already counts as in
        // flight.
        ThreadPool::shared().submit(poolPriority(priority_),
                                    [this, task = std::move(task), token = takeInFlight()]() mutable {
                                        {
                                            CurrentQueueScope scope(this);
                                            runGuarded(task);
                                            // Captures are destroyed while this queue is still
                                            // current and before the token goes, so their cleanup
                                            // counts as part of the task.
                                            task = nullptr;
                                        }
                                        token.reset();
                                    });
    }

protected:
    // A concurrent queue has no order to keep: the caller's thread runs it.
    void syncImpl(const std::function<void()>& task) override {
        // Makes current() name this queue, so a nested sync() onto it takes the direct path.
        CurrentQueueScope scope(this);
        task();
    }

private:
    QueuePriority priority_;
};

// Serial: one task at a time, in order. Tasks keep the queue's state alive.
class SerialDispatchQueue final : public DispatchQueue {
public:
    // Shared by the queue and its pool jobs, so queued tasks still run after the queue object is
    // gone. draining is true while a drain job is scheduled or running, and at most one exists at
    // a time, which is what keeps the tasks serial.
    struct Core {
        std::mutex mutex;
        std::deque<std::pair<std::function<void()>, InFlightToken>> tasks;
        bool draining = false;
        QueuePriority priority;
        DispatchQueue* owner;
    };

    SerialDispatchQueue(std::string label, QueuePriority priority)
        : DispatchQueue(std::move(label), true), core_(std::make_shared<Core>()) {
        core_->priority = priority;
        core_->owner = this;
    }
    ~SerialDispatchQueue() override {
        std::lock_guard lock(core_->mutex);
        // Remaining tasks then run with no current queue set, so they do not see a pointer to a
        // destroyed one.
        core_->owner = nullptr;
    }

    void async(std::function<void()> task) override {
        if (!task) return;
        bool start = false;
        {
            std::lock_guard lock(core_->mutex);
            core_->tasks.emplace_back(std::move(task), takeInFlight());
            // The first task on an idle queue starts the drain. Later ones are just appended,
            // because the running drain job reschedules itself.
            if (!core_->draining) start = core_->draining = true;
        }
        if (start) schedule(core_);
    }

protected:
    // Queued like any other task, so it runs after those already waiting. Capturing task by
    // reference works because the caller stays here until the latch is signalled.
    void syncImpl(const std::function<void()>& task) override {
        auto latch = std::make_shared<Latch>();
        async([&task, latch] {
            struct Signal {
                Latch& latch;
                ~Signal() { latch.signal(); }
            } signal{*latch};
            task();
        });
        latch->wait();
    }

private:
    static void schedule(const std::shared_ptr<Core>& core) {
        ThreadPool::shared().submit(poolPriority(core->priority), [core] { drainOne(core); });
    }
    // Runs the oldest task. The list cannot be empty here: a drain is scheduled after a task was
    // added or seen waiting, and nothing else removes tasks.
    static void drainOne(const std::shared_ptr<Core>& core) {
        std::pair<std::function<void()>, InFlightToken> task;
        DispatchQueue* owner;
        {
            std::lock_guard lock(core->mutex);
            task = std::move(core->tasks.front());
            core->tasks.pop_front();
            owner = core->owner;
        }
        {
            CurrentQueueScope scope(owner);
            runGuarded(task.first);
            task.first = nullptr;
        }
        bool more;
        {
            std::lock_guard lock(core->mutex);
            // The test and the clearing of draining share one lock. Otherwise async() could append
            // a task while draining still looked true, and nobody would schedule it.
            more = !core->tasks.empty();
            if (!more) core->draining = false;
        }
        // One task per pool job keeps long queues from hogging a thread.
        if (more) schedule(core);
        // Given back after the next drain is scheduled; each waiting task has held its own token
        // since async().
        task.second.reset();
    }

    std::shared_ptr<Core> core_;
};

}  // namespace

DispatchQueue& DispatchQueue::main() {
    static MainDispatchQueue* q = new MainDispatchQueue();
    return *q;
}

DispatchQueue& DispatchQueue::global(QueuePriority priority) {
    // Indexed by the numeric value of QueuePriority, so this order must follow the enum. The clamp
    // below maps values outside 0 to 3 to the nearest end.
    static ConcurrentDispatchQueue* queues[] = {
        new ConcurrentDispatchQueue("global.background", QueuePriority::Background),
        new ConcurrentDispatchQueue("global.low", QueuePriority::Low),
        new ConcurrentDispatchQueue("global.default", QueuePriority::Default),
        new ConcurrentDispatchQueue("global.high", QueuePriority::High),
    };
    int i = std::clamp(static_cast<int>(priority), 0, 3);
    return *queues[i];
}

std::shared_ptr<DispatchQueue> DispatchQueue::makeSerial(std::string label, QueuePriority priority) {
    return std::make_shared<SerialDispatchQueue>(std::move(label), priority);
}

std::shared_ptr<DispatchQueue> DispatchQueue::makeConcurrent(std::string label, QueuePriority priority) {
    return std::make_shared<ConcurrentDispatchQueue>(std::move(label), priority);
}

// Gives the queue whose task is running, else the main queue on the main thread, else null on
// other threads.
DispatchQueue* DispatchQueue::current() {
    if (tCurrentQueue) return tCurrentQueue;
    return RunLoop::isMainThread() ? &main() : nullptr;
}

void DispatchQueue::sync(const std::function<void()>& task) {
    if (!task) return;
    if (current() == this) {
        task();   // already on this queue: waiting for ourselves would never end
        return;
    }
    syncImpl(task);
}

// The delay is timed by the main loop, which must be running for the task to reach its queue. The
// returned id therefore belongs to RunLoop::main(); 0 means there was no task.
TimerId DispatchQueue::after(double seconds, std::function<void()> task) {
    if (!task) return 0;
    if (this == &main()) return RunLoop::main().after(seconds, std::move(task));
    std::weak_ptr<DispatchQueue> made = weak_from_this();
    if (made.expired()) {
        // A shared queue (global), which lives until the process ends.
        return RunLoop::main().after(seconds, [this, task = std::move(task)]() mutable { async(std::move(task)); });
    }
    // The timer holds a weak reference, so it does not keep the queue alive; if the queue is gone
    // by then, the task is dropped.
    return RunLoop::main().after(seconds, [made, task = std::move(task)]() mutable {
        if (auto queue = made.lock()) queue->async(std::move(task));
    });
}

// ---- operations -------------------------------------------------------------------

struct Operation::State {
    mutable std::mutex mutex;
    Priority priority = Priority::Normal;
    std::function<void()> completion;
    bool cancelled = false;
    bool executing = false;
    bool finished = false;
    // Set by the queue that holds the operation; called once it finishes.
    std::function<void(Operation&)> onFinished;
    std::function<void(Operation&)> onCancelledWhilePending;
    bool enqueued = false;
};

Operation::Operation() : state_(std::make_unique<State>()) {}
Operation::~Operation() = default;

void Operation::setPriority(Priority priority) {
    std::lock_guard lock(state_->mutex);
    state_->priority = priority;
}

Operation::Priority Operation::priority() const {
    std::lock_guard lock(state_->mutex);
    return state_->priority;
}

void Operation::setCompletion(std::function<void()> completion) {
    std::lock_guard lock(state_->mutex);
    state_->completion = std::move(completion);
}

// Before the start, the hook removes the operation from its queue and finishes it. Once it is
// executing, only the flag changes, and main() has to check isCancelled() itself. The hook is
// called unlocked because it leads to finish(), which takes the same mutex.
void Operation::cancel() {
    std::function<void(Operation&)> pendingHook;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->cancelled || state_->finished) return;
        state_->cancelled = true;
        if (!state_->executing) pendingHook = state_->onCancelledWhilePending;
    }
    if (pendingHook) pendingHook(*this);
}

bool Operation::isCancelled() const {
    std::lock_guard lock(state_->mutex);
    return state_->cancelled;
}

bool Operation::isExecuting() const {
    std::lock_guard lock(state_->mutex);
    return state_->executing;
}

bool Operation::isFinished() const {
    std::lock_guard lock(state_->mutex);
    return state_->finished;
}

// Runs the operation at most once. The cancel check and the executing flag change under one lock,
// so cancel() sees the operation either as still pending or as started. An asynchronous operation
// must call finish() itself when its work ends.
void Operation::start() {
    bool run;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->finished || state_->executing) return;
        run = !state_->cancelled;
        state_->executing = run;
    }
    if (!run) {
        finish();   // cancelled before it started
        return;
    }
    std::function<void()> work = [this] { main(); };
    runGuarded(work);
    if (!isAsynchronous()) finish();
}

// Ends the operation; repeated calls do nothing. The callbacks are moved out under the lock and
// called without it, in the order completion, queue, waiters. finished is already true while the
// completion runs, so a waiter may return before the completion has ended.
void Operation::finish() {
    std::function<void()> completion;
    std::function<void(Operation&)> onFinished;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->finished) return;
        state_->finished = true;
        state_->executing = false;
        completion = std::move(state_->completion);
        onFinished = std::move(state_->onFinished);
        state_->onCancelledWhilePending = nullptr;
    }
    // The queue may drop its reference below: keep the operation alive.
    auto self = weak_from_this().lock();
    if (completion) runGuarded(completion);
    if (onFinished) onFinished(*this);
    notifyWaiters();
}

void Operation::waitUntilFinished() {
    blockUntil([this] { return isFinished(); });
}

// ---- operation queues ----------------------------------------------------------------

struct OperationQueueCore : std::enable_shared_from_this<OperationQueueCore> {
    std::string name;
    bool onMain = false;
    // Cleared when the queue goes while its operations run on other threads.
    std::atomic<OperationQueue*> owner{nullptr};

    mutable std::mutex mutex;
    int maxConcurrent = OperationQueue::kUnlimited;
    bool suspended = false;
    uint64_t nextSeq = 0;
    // (-priority, order added) -> operation: the first entry starts first.
    std::map<std::pair<int, uint64_t>, std::shared_ptr<Operation>> pending;
    std::map<Operation*, std::shared_ptr<Operation>> running;

    void add(const std::shared_ptr<Operation>& op) {
        std::weak_ptr<OperationQueueCore> weakCore = weak_from_this();
        {
            std::lock_guard opLock(op->state_->mutex);
            if (op->state_->enqueued || op->state_->finished) {
                XR_LOG_ERROR("operation %@ added to a queue twice", op->className());
                return;
            }
            op->state_->enqueued = true;
            // The hooks hold the core weakly, since the core owns the operation and a strong
            // reference would form a cycle.
            op->state_->onFinished = [weakCore](Operation& o) {
                if (auto core = weakCore.lock()) core->finished(o);
            };
            op->state_->onCancelledWhilePending = [weakCore](Operation& o) {
                if (auto core = weakCore.lock()) core->cancelledWhilePending(o);
            };
        }
        {
            std::lock_guard lock(mutex);
            // Priorities 0 and 4 added in that order give the keys (0, 0) and (-4, 1), so the
            // second starts first. The key is fixed here; a later setPriority() does not move a
            // pending operation.
            pending.emplace(std::make_pair(-static_cast<int>(op->priority()), nextSeq++), op);
        }
        // Catches a cancel() that came before the hooks were set, or before the operation was in
        // pending, where the hook would have found nothing.
        if (op->isCancelled()) cancelledWhilePending(*op);
        startReady();
    }

    // Starts as many pending operations as the limits allow.
    void startReady() {
        std::vector<std::shared_ptr<Operation>> toStart;
        {
            std::lock_guard lock(mutex);
            // Operations count as running from the moment they are picked, before a thread takes
            // them. With a limit of 2, one running and three pending, exactly one is picked.
            while (!suspended && !pending.empty() &&
                   (maxConcurrent == OperationQueue::kUnlimited || static_cast<int>(running.size()) < maxConcurrent)) {
                auto first = pending.begin();
                auto op = first->second;
                pending.erase(first);
                running.emplace(op.get(), op);
                toStart.push_back(std::move(op));
            }
        }
        // Launched after the lock is released, since launching takes the locks of the pool and of
        // the operation.
        for (auto& op : toStart) launch(op);
    }

    void launch(const std::shared_ptr<Operation>& op) {
        // The strong reference keeps the core alive until the job has run, even if the queue
        // object goes first.
        auto core = shared_from_this();
        // In flight while start() runs on the pool thread. An asynchronous
        // operation that then waits for other work is not counted: that work
        // counts itself (a queue task, a worker thread, an InFlight token),
        // and one waiting for the main loop's timers must let time move.
        InFlightToken token = onMain ? nullptr : takeInFlight();
        auto job = [core, op, token]() mutable {
            OperationQueue* saved = tCurrentOperationQueue;
            tCurrentOperationQueue = core->owner.load();
            op->start();
            tCurrentOperationQueue = saved;
            token.reset();
        };
        if (onMain) {
            RunLoop::main().post(job);
        } else {
            ThreadPool::shared().submit(poolPriority(QueuePriority::Default) + static_cast<int>(op->priority()), job);
        }
    }

    // Called from Operation::finish(). An operation cancelled while pending is no longer in either
    // map, so nothing is erased for it. entry delays the release of the operation until the mutex
    // is free.
    void finished(Operation& op) {
        std::shared_ptr<Operation> entry;
        {
            std::lock_guard lock(mutex);
            auto it = running.find(&op);
            if (it != running.end()) {
                entry = std::move(it->second);
                running.erase(it);
            }
        }
        // The next operations take their in-flight count before the job that
        // finished this one gives its own back, so a waiting test sees no gap.
        startReady();
        notifyWaiters();
    }

    void cancelledWhilePending(Operation& op) {
        std::shared_ptr<Operation> removed;
        {
            std::lock_guard lock(mutex);
            for (auto it = pending.begin(); it != pending.end(); ++it) {
                if (it->second.get() == &op) {
                    removed = it->second;
                    pending.erase(it);
                    break;
                }
            }
        }
        // Called unlocked because finish() comes back into finished(), which takes this mutex.
        // Only the caller that removed the entry gets here, so concurrent cancels do not finish it
        // twice.
        if (removed) removed->finish();
    }
};

OperationQueue::OperationQueue(std::string name, int maxConcurrent) : core_(std::make_shared<OperationQueueCore>()) {
    core_->name = std::move(name);
    core_->owner = this;
    setMaxConcurrentOperationCount(maxConcurrent);
}

OperationQueue::~OperationQueue() {
    // Operations already added go on; they no longer name this queue.
    std::lock_guard lock(core_->mutex);
    core_->owner = nullptr;
}

OperationQueue& OperationQueue::mainQueue() {
    static OperationQueue* q = [] {
        auto* queue = new OperationQueue("main", 1);
        // Set before the queue is handed out. From then on operations are posted to the main loop,
        // and setMaxConcurrentOperationCount() holds the limit at 1.
        queue->core_->onMain = true;
        return queue;
    }();
    return *q;
}

OperationQueue* OperationQueue::current() {
    if (tCurrentOperationQueue) return tCurrentOperationQueue;
    return RunLoop::isMainThread() ? &mainQueue() : nullptr;
}

const std::string& OperationQueue::name() const {
    return core_->name;
}

void OperationQueue::addOperation(std::shared_ptr<Operation> operation) {
    if (operation) core_->add(operation);
}

std::shared_ptr<Operation> OperationQueue::addOperation(std::function<void()> block) {
    auto op = BlockOperation::blockOperationWithBlock(std::move(block));
    core_->add(op);
    return op;
}

// Values below 1 mean unlimited. Raising the limit starts waiting operations at once; lowering it
// lets running ones go on and holds back new starts.
void OperationQueue::setMaxConcurrentOperationCount(int count) {
    {
        std::lock_guard lock(core_->mutex);
        core_->maxConcurrent = count < 1 ? kUnlimited : count;
        if (core_->onMain) core_->maxConcurrent = 1;
    }
    core_->startReady();
}

int OperationQueue::maxConcurrentOperationCount() const {
    std::lock_guard lock(core_->mutex);
    return core_->maxConcurrent;
}

// Suspending holds back new starts only; operations already picked carry on.
void OperationQueue::setSuspended(bool suspended) {
    {
        std::lock_guard lock(core_->mutex);
        core_->suspended = suspended;
    }
    if (!suspended) core_->startReady();
}

bool OperationQueue::isSuspended() const {
    std::lock_guard lock(core_->mutex);
    return core_->suspended;
}

void OperationQueue::cancelAllOperations() {
    // Works on a copy, because cancelling a pending operation takes this mutex and changes the
    // map.
    std::vector<std::shared_ptr<Operation>> all;
    {
        std::lock_guard lock(core_->mutex);
        for (auto& [key, op] : core_->pending) all.push_back(op);
        for (auto& [ptr, op] : core_->running) all.push_back(op);
    }
    for (auto& op : all) op->cancel();
}

size_t OperationQueue::operationCount() const {
    std::lock_guard lock(core_->mutex);
    return core_->pending.size() + core_->running.size();
}

size_t OperationQueue::runningCount() const {
    std::lock_guard lock(core_->mutex);
    return core_->running.size();
}

// Must not be called from one of the queue's own operations, which counts as running until it
// finishes. Pending operations of a suspended queue count as well.
void OperationQueue::waitUntilAllOperationsAreFinished() {
    blockUntil([this] { return operationCount() == 0; });
}

// ---- the end of the program ------------------------------------------------------

namespace {
struct ServiceStops {
    std::mutex mutex;
    std::vector<std::function<void()>> stops;
};
ServiceStops& serviceStops() {
    static ServiceStops* s = new ServiceStops();   // used until exit
    return *s;
}
}  // namespace

void addSharedServiceStop(std::function<void()> stop) {
    if (!stop) return;
    std::lock_guard lock(serviceStops().mutex);
    serviceStops().stops.push_back(std::move(stop));
}

// Stops services in the reverse order of registration. Each stop runs unlocked, so it may register
// another, which the loop then also runs. The pool goes last, so jobs submitted by the stops are
// still run.
void stopSharedServices() {
    for (;;) {
        std::function<void()> stop;
        {
            std::lock_guard lock(serviceStops().mutex);
            if (serviceStops().stops.empty()) break;
            stop = std::move(serviceStops().stops.back());
            serviceStops().stops.pop_back();
        }
        runGuarded(stop);
    }
    ThreadPool::shared().stop();
}

// ---- worker thread ---------------------------------------------------------------

WorkerThread::WorkerThread(std::string name)
    : name_(std::move(name)), loop_(std::make_unique<RunLoop>()), stopped_(std::make_shared<std::atomic<bool>>(false)) {
    // Started in the body, after loop_ and stopped_ have been initialised, because the new thread
    // uses the loop at once.
    thread_ = std::thread([this] {
        tCurrentWorker = this;
        loop_->run();
        tCurrentWorker = nullptr;
        loop_->reset();   // drops what was never run, and its in-flight counts
    });
    loop_->bindToThread(thread_.get_id());
}

WorkerThread::~WorkerThread() {
    stop();
    if (thread_.joinable()) {
        if (thread_.get_id() == std::this_thread::get_id()) {
            thread_.detach();   // destroyed by its own task: it cannot join itself
        } else {
            thread_.join();
        }
    }
    loop_->reset();   // drops what was never run, and its in-flight counts
}

WorkerThread* WorkerThread::current() {
    return tCurrentWorker;
}

// After stop() the task is silently dropped. Otherwise it counts as in flight from now until it
// has run and its captures are gone, or until the loop discards it.
void WorkerThread::post(std::function<void()> task) {
    if (!task || stopped_->load()) return;
    loop_->post([task = std::move(task), token = takeInFlight()]() mutable {
        runGuarded(task);
        task = nullptr;
        token.reset();
    });
}

// Unlike post(), this takes no in-flight token, so a waiting timer does not count as work. Returns
// 0 when there is no task or the thread is stopped.
TimerId WorkerThread::after(double seconds, std::function<void()> task) {
    if (!task || stopped_->load()) return 0;
    return loop_->after(seconds, std::move(task));
}

bool WorkerThread::cancel(TimerId id) {
    return loop_->cancel(id);
}

// Returns whether the task ran to its end: false if the thread was already stopped or the task was
// dropped or failed. Called from the worker itself, it runs the task directly, since waiting would
// never end.
bool WorkerThread::sync(const std::function<void()>& task) {
    if (!task) return true;
    if (isCurrent()) {
        task();
        return true;
    }
    if (stopped_->load()) return false;
    auto latch = std::make_shared<Latch>();
    auto ran = std::make_shared<std::atomic<bool>>(false);
    // Signalled also when the task is dropped unrun (the thread stopped).
    struct SignalOnDestroy {
        std::shared_ptr<Latch> latch;
        ~SignalOnDestroy() { latch->signal(); }
    };
    std::shared_ptr<SignalOnDestroy> signal(new SignalOnDestroy{latch});
    post([&task, ran, signal]() mutable {
        task();
        // Stored before the signal is released, so the woken caller reads the final value.
        ran->store(true);
        signal.reset();
    });
    // Leaves the posted task as the sole holder. If post() refuses it or the loop discards it,
    // destroying the task signals the latch and the wait below ends with ran still false.
    signal.reset();
    latch->wait();
    return ran->load();
}

bool WorkerThread::isCurrent() const {
    return loop_->isLoopThread();
}

void WorkerThread::stop() {
    // Only the first call stops the loop; later calls from the destructor or join() return here.
    if (stopped_->exchange(true)) return;
    loop_->stop();
}

// Stops the thread and waits for its end. On the worker itself it just stops, since a thread
// cannot join itself.
void WorkerThread::join() {
    stop();
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

bool WorkerThread::isStopped() const {
    return stopped_->load();
}
