#pragma once
// Time for the client: monotonic seconds (timers, time-outs, frame deltas)
// and calendar time ("now" as seconds since 1970). Everything reads the
// current clock, which tests replace with a TestClock they advance by hand.

#include <atomic>
#include <cstdint>
#include <memory>

class Clock {
public:
    virtual ~Clock() = default;
    // Seconds from an arbitrary origin; never goes backwards.
    virtual double monotonic() const = 0;
    // Calendar time: seconds since 1970-01-01 UTC.
    virtual double now() const = 0;

    // The clock in force (the system clock unless a test installed another).
    static Clock& current();
    // Installs a clock (null restores the system clock). The caller keeps it
    // alive while it is installed.
    static void setCurrent(Clock* clock);
    static Clock& system();
};

// Shortcuts through the current clock.
inline double monotonicNow() { return Clock::current().monotonic(); }
inline double secondsSince1970() { return Clock::current().now(); }

class SystemClock final : public Clock {
public:
    double monotonic() const override;
    double now() const override;
};

// A clock that moves only when told; readable from any thread.
class TestClock final : public Clock {
public:
    // 2024-01-01 00:00:00 UTC, a fixed start for calendar time in tests.
    static constexpr double kDefaultStart = 1704067200.0;

    explicit TestClock(double calendarStart = kDefaultStart, double monotonicStart = 0.0)
        : monotonic_(monotonicStart), calendar_(calendarStart) {}

    double monotonic() const override { return monotonic_.load(std::memory_order_acquire); }
    double now() const override { return calendar_.load(std::memory_order_acquire); }

    // Moves both clocks forward (negative values are ignored).
    void advance(double seconds);
    // Moves both clocks so that monotonic() == t (never backwards).
    void advanceTo(double monotonicTime);
    // Changes calendar time only, as a user changing the device's date would.
    void setNow(double secondsSince1970) { calendar_.store(secondsSince1970, std::memory_order_release); }

    // Called on the moving thread after every forward move, so that loops
    // timed by this clock on other threads look again at what is due (the
    // run loop installs it).
    using MovedHook = void (*)(TestClock& clock);
    static void setMovedHook(MovedHook hook);

private:
    std::atomic<double> monotonic_;
    std::atomic<double> calendar_;
};
