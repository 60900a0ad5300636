#pragma once
// The main thread's loop: posted calls, cancellable delayed calls, repeating
// timers and frame callbacks. Work from other threads reaches the main thread
// only by posting here. Every scheduling call is safe from any thread; the
// calls themselves run on the thread that drives the loop.
//
// Each turn runs, in order: the calls posted before the turn began (first
// in, first out), the delayed calls and timers that are due (by due time,
// then by scheduling order), then the frame callbacks when a frame is due.
// An exception escaping a call is logged and the loop goes on.
//
// Tests never sleep: TestRunLoop installs a TestClock, and the test moves
// virtual time with advance() or runs until a condition holds or until no
// posted, due or in-flight work remains. Work on other threads that will
// post back is "in flight" (the queues count their tasks; other code holds
// an InFlight token), and the loop waits for it instead of moving time on.

#include <cstdint>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class Clock;
class TestClock;

using TimerId = uint64_t;   // 0 is never a valid id

class RunLoop {
public:
    // The loop of the main thread (the thread that started the program,
    // unless bindToCurrentThread() says otherwise).
    static RunLoop& main();
    static bool isMainThread();

    RunLoop();
    ~RunLoop();
    RunLoop(const RunLoop&) = delete;
    RunLoop& operator=(const RunLoop&) = delete;

    // ---- scheduling (any thread) ----------------------------------------
    void post(std::function<void()> call);
    // Runs once after `seconds` of monotonic time (0 or less: at the next turn,
    // after the calls already posted).
    TimerId after(double seconds, std::function<void()> call);
    // Repeats every `interval` seconds (the first time after firstDelay, or
    // after one interval when firstDelay < 0) until cancelled.
    TimerId every(double interval, std::function<void()> call, double firstDelay = -1);
    // Cancels a delayed call, timer or frame callback; false when it was not
    // pending (already run, cancelled or unknown). A timer may cancel itself.
    bool cancel(TimerId id);
    bool isPending(TimerId id) const;

    // Frame callbacks, called once per frame with the seconds since the
    // previous frame, in the order they were added.
    TimerId addFrameCallback(std::function<void(double delta)> callback);
    void setFrameInterval(double seconds);   // default 1/60 s
    double frameInterval() const;

    // ---- running (the loop's thread) ------------------------------------
    // One turn at the current time; true when anything ran.
    bool runOnce();
    // Runs turns, waiting between them, until stop().
    void run();
    void stop();   // any thread

    // ---- test driving (needs a TestClock) -----------------------------------
    // Runs until no posted, due or in-flight work remains, without moving time.
    void runUntilIdle();
    // Runs, moving virtual time on to the next delayed call, timer or frame
    // whenever nothing else is left, until the condition holds or virtual
    // time has moved by maxSeconds. Returns the condition's last answer.
    bool runUntil(const std::function<bool()>& condition, double maxSeconds = 600.0);
    // Moves virtual time forward by `seconds`, running everything that falls
    // due on the way at its own time (in-flight work finishes first).
    void advance(double seconds);
    // How long (real time) runUntilIdle waits for in-flight work before it
    // gives up, says so, and stops waiting for that work (120 s unless set).
    void setInFlightPatience(std::chrono::milliseconds patience);
    // Wakes the loops timed by a test clock that moved (installed as the
    // clock's hook; see RunLoop.cpp).
    static void clockMoved(TestClock& clock);

private:
    static double nextWorkerEvent(const Clock& clock);

public:

    // ---- in-flight work on other threads --------------------------------
    // Held by work on another thread that will post back to this loop.
    class InFlight {
    public:
        InFlight() = default;
        explicit InFlight(RunLoop& loop);
        InFlight(InFlight&& other) noexcept;
        InFlight& operator=(InFlight&& other) noexcept;
        InFlight(const InFlight&) = delete;
        InFlight& operator=(const InFlight&) = delete;
        ~InFlight();
        void release();

    private:
        RunLoop* loop_ = nullptr;
    };
    InFlight inFlight() { return InFlight(*this); }
    int inFlightCount() const;

    // ---- clock and identity ---------------------------------------------------
    Clock& clock() const;
    // Null restores the current clock (Clock::current()).
    void setClock(Clock* clock);
    double time() const;   // the loop clock's monotonic time
    void bindToCurrentThread();
    void bindToThread(std::thread::id thread);
    bool isLoopThread() const;
    // Drops every posted call, delayed call, timer and frame callback.
    void reset();

    struct State;

private:
    std::unique_ptr<State> state_;
};

// Installs a fresh TestClock on the main run loop (and as the current clock)
// and clears the loop, for the length of a test; restores both afterwards.
class TestRunLoop {
public:
    explicit TestRunLoop(double calendarStart = 1704067200.0);
    ~TestRunLoop();
    TestRunLoop(const TestRunLoop&) = delete;
    TestRunLoop& operator=(const TestRunLoop&) = delete;

    RunLoop& loop() { return RunLoop::main(); }
    TestClock& clock() { return *clock_; }
    void runUntilIdle() { loop().runUntilIdle(); }
    bool runUntil(const std::function<bool()>& condition, double maxSeconds = 600.0) {
        return loop().runUntil(condition, maxSeconds);
    }
    void advance(double seconds) { loop().advance(seconds); }

private:
    std::unique_ptr<TestClock> clock_;
};
