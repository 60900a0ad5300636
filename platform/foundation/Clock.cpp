/*
 * Gives the process one replaceable time source, falling back to the system clock when none is
 * installed. The installed pointer is not owned, so it must outlive its use.
 */
#include "platform/foundation/Clock.h"

#include <chrono>

namespace {
std::atomic<Clock*> gCurrent{nullptr};
std::atomic<TestClock::MovedHook> gMovedHook{nullptr};
}

Clock& Clock::system() {
    static SystemClock clock;
    return clock;
}

Clock& Clock::current() {
    Clock* c = gCurrent.load(std::memory_order_acquire);
    return c ? *c : system();
}

void Clock::setCurrent(Clock* clock) {
    gCurrent.store(clock, std::memory_order_release);
}

double SystemClock::monotonic() const {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

double SystemClock::now() const {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

void TestClock::advance(double seconds) {
    // Written this way to refuse NaN as well as zero and negative steps. At 10, advanceTo(7) asks
    // for -3 and changes nothing.
    if (!(seconds > 0)) return;
    // Only the test's driving thread moves the clock; others just read it.
    monotonic_.store(monotonic_.load(std::memory_order_relaxed) + seconds, std::memory_order_release);
    calendar_.store(calendar_.load(std::memory_order_relaxed) + seconds, std::memory_order_release);
    // Called after both stores, so the hook sees the new monotonic and calendar times.
    if (auto hook = gMovedHook.load(std::memory_order_acquire)) hook(*this);
}

void TestClock::setMovedHook(MovedHook hook) { gMovedHook.store(hook, std::memory_order_release); }

void TestClock::advanceTo(double monotonicTime) {
    advance(monotonicTime - monotonic());
}
