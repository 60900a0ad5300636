#include "platform/foundation/RunLoop.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <limits>
#include <map>
#include <stdexcept>
#include <unordered_map>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Object.h"

namespace {

// Static initialisation runs on the thread that starts the program.
const std::thread::id gStartThread = std::this_thread::get_id();

constexpr double kMinimumInterval = 0.001;
constexpr double kNoEvent = std::numeric_limits<double>::infinity();
// How long (real time) a test loop waits for in-flight work before it gives
// up and says so, rather than hanging the test run.
constexpr std::chrono::milliseconds kInFlightPatience = std::chrono::seconds(120);

void logEscaped(const char* what) {
    XR_LOG_ERROR("%@", what);
}

// A failure in one call must not stop the client (guardedCall, Object.h).
template <class F, class... A>
void runGuarded(std::string_view what, F& f, A&&... args) {
    guardedCall(what, [&] { f(std::forward<A>(args)...); });
}

}  // namespace

struct RunLoop::State {
    struct Timer {
        double due = 0;
        double interval = 0;   // 0: one-shot
        uint64_t seq = 0;
        std::function<void()> call;
    };
    struct Frame {
        TimerId id;
        std::shared_ptr<std::function<void(double)>> call;
    };

    mutable std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::function<void()>> posted;
    std::map<std::pair<double, uint64_t>, TimerId> schedule;   // (due, seq) -> id
    std::unordered_map<TimerId, Timer> timers;
    std::vector<Frame> frames;
    double frameInterval = 1.0 / 60.0;
    double lastFrame = 0;
    double nextFrame = kNoEvent;
    uint64_t nextId = 1;
    uint64_t nextSeq = 1;
    int inFlight = 0;
    // Work given up on after waiting its patience: not waited for again, so a
    // stuck task costs one wait, not one per pass. Counts down as it ends.
    int abandoned = 0;
    std::chrono::milliseconds patience = kInFlightPatience;
    bool stopRequested = false;
    TimerId runningTimer = 0;
    bool runningCancelled = false;
    std::atomic<Clock*> clock{nullptr};
    std::atomic<std::thread::id> thread{std::this_thread::get_id()};
    // Inside run() (a loop of its own thread, such as a worker's).
    bool running = false;
    // Held on the main loop while timers that a moved test clock made due
    // here have not run yet, so that the test's loop waits for them.
    RunLoop::InFlight dueAfterMove;

    Clock& currentClock() const {
        Clock* c = clock.load(std::memory_order_acquire);
        return c ? *c : Clock::current();
    }
    double now() const { return currentClock().monotonic(); }

    // Callers hold the mutex.
    double nextEventLocked() const {
        double next = schedule.empty() ? kNoEvent : schedule.begin()->first.first;
        if (!frames.empty()) next = std::min(next, nextFrame);
        return next;
    }
    bool timerDueLocked(double t) const {
        return !schedule.empty() && schedule.begin()->first.first <= t;
    }
    TimerId addTimerLocked(double due, double interval, std::function<void()> call) {
        TimerId id = nextId++;
        uint64_t seq = nextSeq++;
        schedule.emplace(std::make_pair(due, seq), id);
        timers.emplace(id, Timer{due, interval, seq, std::move(call)});
        return id;
    }
};

// ---- waking loops when a test clock moves ---------------------------------------

namespace {

std::mutex gLoopsMutex;
std::vector<RunLoop::State*> gLoops;

bool isTestClock(Clock& c) { return dynamic_cast<TestClock*>(&c) != nullptr; }

}  // namespace

// A worker's timers are timed by the test clock too: moving it wakes every
// loop that runs on its own thread by that clock, and the timers it made due
// count as in-flight work of the main loop until they have run.
void RunLoop::clockMoved(TestClock& clock) {
    RunLoop& mainLoop = main();
    std::lock_guard registry(gLoopsMutex);
    for (State* s : gLoops) {
        if (s == mainLoop.state_.get()) continue;
        {
            std::lock_guard lock(s->mutex);
            if (!s->running || &s->currentClock() != &clock) continue;
            // A timer the loop has already taken off its schedule but not
            // finished counts too: the loop may have read the new time
            // before this hook ran, and what the timer posts is still to come.
            bool pending = s->timerDueLocked(clock.monotonic()) || s->runningTimer != 0;
            if (pending && !s->stopRequested) s->dueAfterMove = RunLoop::InFlight(mainLoop);
        }
        s->changed.notify_all();
    }
}

// The earliest timer of the loops that run on their own threads by this clock.
double RunLoop::nextWorkerEvent(const Clock& clock) {
    RunLoop& mainLoop = main();
    double next = kNoEvent;
    std::lock_guard registry(gLoopsMutex);
    for (State* s : gLoops) {
        if (s == mainLoop.state_.get()) continue;
        std::lock_guard lock(s->mutex);
        if (s->running && &s->currentClock() == &clock && !s->schedule.empty())
            next = std::min(next, s->schedule.begin()->first.first);
    }
    return next;
}

namespace {
[[maybe_unused]] const bool kClockHookInstalled = (TestClock::setMovedHook(&RunLoop::clockMoved), true);
}  // namespace

RunLoop& RunLoop::main() {
    static RunLoop* loop = [] {
        auto* l = new RunLoop();   // never destroyed: threads may post until exit
        // Asked for during static initialisation (before gStartThread is
        // set): that also runs on the starting thread.
        l->state_->thread.store(gStartThread == std::thread::id() ? std::this_thread::get_id() : gStartThread);
        return l;
    }();
    return *loop;
}

bool RunLoop::isMainThread() {
    return main().isLoopThread();
}

RunLoop::RunLoop() : state_(std::make_unique<State>()) {
    std::lock_guard registry(gLoopsMutex);
    gLoops.push_back(state_.get());
}

RunLoop::~RunLoop() {
    std::lock_guard registry(gLoopsMutex);
    std::erase(gLoops, state_.get());
    std::lock_guard lock(state_->mutex);
    state_->dueAfterMove.release();
}

// ---- scheduling ------------------------------------------------------------

void RunLoop::post(std::function<void()> call) {
    if (!call) return;
    {
        std::lock_guard lock(state_->mutex);
        state_->posted.push_back(std::move(call));
    }
    state_->changed.notify_all();
}

TimerId RunLoop::after(double seconds, std::function<void()> call) {
    if (!call) return 0;
    TimerId id;
    {
        std::lock_guard lock(state_->mutex);
        id = state_->addTimerLocked(state_->now() + std::max(0.0, seconds), 0, std::move(call));
    }
    state_->changed.notify_all();
    return id;
}

TimerId RunLoop::every(double interval, std::function<void()> call, double firstDelay) {
    if (!call) return 0;
    interval = std::max(interval, kMinimumInterval);
    if (firstDelay < 0) firstDelay = interval;
    TimerId id;
    {
        std::lock_guard lock(state_->mutex);
        id = state_->addTimerLocked(state_->now() + firstDelay, interval, std::move(call));
    }
    state_->changed.notify_all();
    return id;
}

bool RunLoop::cancel(TimerId id) {
    if (id == 0) return false;
    // Whatever the cancelled call captured is destroyed after the lock is
    // released, since its destructors may schedule or cancel in turn.
    std::function<void()> dropped;
    std::shared_ptr<std::function<void(double)>> droppedFrame;
    std::lock_guard lock(state_->mutex);
    State& s = *state_;
    auto it = s.timers.find(id);
    if (it != s.timers.end()) {
        s.schedule.erase({it->second.due, it->second.seq});
        dropped = std::move(it->second.call);
        s.timers.erase(it);
        if (s.runningTimer == id) s.runningCancelled = true;
        return true;
    }
    auto f = std::find_if(s.frames.begin(), s.frames.end(), [&](const State::Frame& fr) { return fr.id == id; });
    if (f != s.frames.end()) {
        droppedFrame = std::move(f->call);
        s.frames.erase(f);
        if (s.frames.empty()) s.nextFrame = kNoEvent;
        return true;
    }
    return false;
}

bool RunLoop::isPending(TimerId id) const {
    std::lock_guard lock(state_->mutex);
    const State& s = *state_;
    if (s.timers.count(id)) return true;
    return std::any_of(s.frames.begin(), s.frames.end(), [&](const State::Frame& f) { return f.id == id; });
}

TimerId RunLoop::addFrameCallback(std::function<void(double)> callback) {
    if (!callback) return 0;
    TimerId id;
    {
        std::lock_guard lock(state_->mutex);
        State& s = *state_;
        id = s.nextId++;
        if (s.frames.empty()) {
            s.lastFrame = s.now();
            s.nextFrame = s.lastFrame + s.frameInterval;
        }
        s.frames.push_back({id, std::make_shared<std::function<void(double)>>(std::move(callback))});
    }
    state_->changed.notify_all();
    return id;
}

void RunLoop::setFrameInterval(double seconds) {
    std::lock_guard lock(state_->mutex);
    State& s = *state_;
    s.frameInterval = std::max(seconds, kMinimumInterval);
    if (!s.frames.empty()) s.nextFrame = s.lastFrame + s.frameInterval;
}

double RunLoop::frameInterval() const {
    std::lock_guard lock(state_->mutex);
    return state_->frameInterval;
}

// ---- running -----------------------------------------------------------------

bool RunLoop::runOnce() {
    State& s = *state_;
    bool ran = false;

    std::deque<std::function<void()>> batch;
    uint64_t turnSeq;
    {
        std::lock_guard lock(s.mutex);
        batch.swap(s.posted);
        turnSeq = s.nextSeq;
    }
    for (auto& call : batch) {
        runGuarded("(posted call)", call);
        ran = true;
    }
    batch.clear();

    // Delayed calls and timers due now, scheduled before this turn began
    // (so a call that schedules itself with no delay runs at the next turn).
    const double now = s.now();
    for (;;) {
        TimerId id;
        std::function<void()> call;
        {
            std::lock_guard lock(s.mutex);
            // The earliest entry that is due and older than this turn.
            auto first = std::find_if(s.schedule.begin(), s.schedule.end(), [&](const auto& e) {
                return e.first.first > now || e.first.second < turnSeq;
            });
            if (first == s.schedule.end() || first->first.first > now) break;
            id = first->second;
            s.schedule.erase(first);
            State::Timer& t = s.timers.at(id);
            call = std::move(t.call);
            if (t.interval <= 0) s.timers.erase(id);
            s.runningTimer = id;
            s.runningCancelled = false;
        }
        runGuarded("(delayed call)", call);
        ran = true;
        std::lock_guard lock(s.mutex);
        s.runningTimer = 0;
        auto it = s.timers.find(id);
        if (it != s.timers.end() && !s.runningCancelled) {
            State::Timer& t = it->second;
            t.due += t.interval;
            if (t.due <= now) t.due = now + t.interval;   // fell behind: skip missed fires
            t.seq = s.nextSeq++;
            t.call = std::move(call);
            s.schedule.emplace(std::make_pair(t.due, t.seq), id);
        }
    }

    // Frame callbacks.
    std::vector<std::shared_ptr<std::function<void(double)>>> frameCalls;
    double delta = 0;
    {
        std::lock_guard lock(s.mutex);
        if (!s.frames.empty() && s.nextFrame <= now) {
            delta = now - s.lastFrame;
            s.lastFrame = now;
            s.nextFrame += s.frameInterval;
            if (s.nextFrame <= now) s.nextFrame = now + s.frameInterval;
            for (const auto& f : s.frames) frameCalls.push_back(f.call);
        }
    }
    for (auto& f : frameCalls) {
        // One removed by an earlier callback of this frame is skipped.
        bool alive;
        {
            std::lock_guard lock(s.mutex);
            alive = std::any_of(s.frames.begin(), s.frames.end(),
                                [&](const State::Frame& fr) { return fr.call == f; });
        }
        if (alive) runGuarded("(frame callback)", *f, delta);
        ran = true;
    }
    return ran;
}

void RunLoop::run() {
    State& s = *state_;
    {
        std::lock_guard lock(s.mutex);
        s.running = true;
    }
    for (;;) {
        runOnce();
        std::unique_lock lock(s.mutex);
        // The timers a clock move made due have run (and posted what they post).
        if (!s.timerDueLocked(s.now())) {
            RunLoop::InFlight done = std::move(s.dueAfterMove);
            lock.unlock();
            done.release();
            lock.lock();
        }
        if (s.stopRequested) break;
        if (!s.posted.empty()) continue;
        double wait = s.nextEventLocked() - s.now();
        if (wait <= 0) continue;
        // Any change (a post, a new timer, stop, a moved test clock)
        // notifies; the next pass looks again at what is due. A spurious
        // wake-up costs one pass. A test clock moves only when told, so
        // real time is no reason to look again.
        if (wait == kNoEvent || isTestClock(s.currentClock())) {
            s.changed.wait(lock);
        } else {
            s.changed.wait_for(lock, std::chrono::duration<double>(std::min(wait, 1.0)));
        }
        if (s.stopRequested) break;
    }
    std::unique_lock lock(s.mutex);
    s.stopRequested = false;
    s.running = false;
    RunLoop::InFlight done = std::move(s.dueAfterMove);
    lock.unlock();
}

void RunLoop::stop() {
    {
        std::lock_guard lock(state_->mutex);
        state_->stopRequested = true;
    }
    state_->changed.notify_all();
}

// ---- test driving ----------------------------------------------------------------

void RunLoop::runUntilIdle() {
    State& s = *state_;
    for (;;) {
        runOnce();
        std::unique_lock lock(s.mutex);
        if (!s.posted.empty() || s.timerDueLocked(s.now())) continue;
        if (s.inFlight <= s.abandoned) return;
        // Work on other threads will post back: wait for it (no sleeping).
        bool settled = s.changed.wait_for(lock, s.patience,
                                          [&] { return !s.posted.empty() || s.inFlight <= s.abandoned; });
        if (!settled) {
            s.abandoned = s.inFlight;
            logEscaped("in-flight work did not finish; giving up waiting");
            return;
        }
    }
}

void RunLoop::setInFlightPatience(std::chrono::milliseconds patience) {
    std::lock_guard lock(state_->mutex);
    state_->patience = patience;
}

namespace {
TestClock& testClockOf(RunLoop& loop) {
    auto* clock = dynamic_cast<TestClock*>(&loop.clock());
    if (!clock) throw std::logic_error("RunLoop: moving time needs a TestClock");
    return *clock;
}
}  // namespace

bool RunLoop::runUntil(const std::function<bool()>& condition, double maxSeconds) {
    TestClock& clock = testClockOf(*this);
    const double limit = time() + std::max(0.0, maxSeconds);
    for (;;) {
        runUntilIdle();
        if (condition()) return true;
        double next;
        {
            std::lock_guard lock(state_->mutex);
            next = state_->nextEventLocked();
        }
        next = std::min(next, nextWorkerEvent(clock));
        if (next > limit) return condition();
        clock.advanceTo(next);
    }
}

void RunLoop::advance(double seconds) {
    TestClock& clock = testClockOf(*this);
    const double target = time() + std::max(0.0, seconds);
    for (;;) {
        runUntilIdle();
        double next;
        {
            std::lock_guard lock(state_->mutex);
            next = state_->nextEventLocked();
        }
        next = std::min(next, nextWorkerEvent(clock));
        if (next > target) break;
        clock.advanceTo(next);
    }
    clock.advanceTo(target);
    runUntilIdle();
}

// ---- in flight ----------------------------------------------------------------------

RunLoop::InFlight::InFlight(RunLoop& loop) : loop_(&loop) {
    std::lock_guard lock(loop.state_->mutex);
    ++loop.state_->inFlight;
}

RunLoop::InFlight::InFlight(InFlight&& other) noexcept : loop_(other.loop_) {
    other.loop_ = nullptr;
}

RunLoop::InFlight& RunLoop::InFlight::operator=(InFlight&& other) noexcept {
    if (this != &other) {
        release();
        loop_ = other.loop_;
        other.loop_ = nullptr;
    }
    return *this;
}

RunLoop::InFlight::~InFlight() {
    release();
}

void RunLoop::InFlight::release() {
    if (!loop_) return;
    State& s = *loop_->state_;
    {
        std::lock_guard lock(s.mutex);
        --s.inFlight;
        s.abandoned = std::min(s.abandoned, s.inFlight);
    }
    s.changed.notify_all();
    loop_ = nullptr;
}

int RunLoop::inFlightCount() const {
    std::lock_guard lock(state_->mutex);
    return state_->inFlight;
}

// ---- clock and identity ------------------------------------------------------

Clock& RunLoop::clock() const {
    return state_->currentClock();
}

void RunLoop::setClock(Clock* clock) {
    state_->clock.store(clock, std::memory_order_release);
    std::lock_guard lock(state_->mutex);
    State& s = *state_;
    if (!s.frames.empty()) {
        s.lastFrame = s.now();
        s.nextFrame = s.lastFrame + s.frameInterval;
    }
}

double RunLoop::time() const {
    return state_->now();
}

void RunLoop::bindToCurrentThread() {
    state_->thread.store(std::this_thread::get_id());
}

void RunLoop::bindToThread(std::thread::id thread) {
    state_->thread.store(thread);
}

bool RunLoop::isLoopThread() const {
    return state_->thread.load() == std::this_thread::get_id();
}

void RunLoop::reset() {
    std::deque<std::function<void()>> posted;
    std::unordered_map<TimerId, State::Timer> timers;
    std::vector<State::Frame> frames;
    {
        std::lock_guard lock(state_->mutex);
        State& s = *state_;
        posted.swap(s.posted);
        timers.swap(s.timers);
        frames.swap(s.frames);
        s.schedule.clear();
        s.nextFrame = kNoEvent;
        s.runningCancelled = true;
        s.stopRequested = false;
        s.patience = kInFlightPatience;
    }
    // Destroyed here, outside the lock.
}

// ---- TestRunLoop ---------------------------------------------------------------------

TestRunLoop::TestRunLoop(double calendarStart) : clock_(std::make_unique<TestClock>(calendarStart)) {
    RunLoop& loop = RunLoop::main();
    loop.reset();
    loop.bindToCurrentThread();
    loop.setClock(clock_.get());
    Clock::setCurrent(clock_.get());
}

TestRunLoop::~TestRunLoop() {
    RunLoop& loop = RunLoop::main();
    // Let work still in flight finish before its clock goes away.
    loop.runUntilIdle();
    loop.reset();
    loop.setClock(nullptr);
    Clock::setCurrent(nullptr);
}
