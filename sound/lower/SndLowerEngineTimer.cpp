// Timer-driven output: a thread that wakes the audio thread once per frame
// duration while no output device renders. It waits on the engine clock, so
// tests drive it by advancing their own clock.
#include <time.h>

#include "sound/core/SndCommandProcessor.h"
#include "sound/core/SndEngineGlobals.h"
#include "sound/core/SndLowerEngineSeam.h"
#include "sound/lower/SndLowerEngine.h"

namespace {

void SleepUntil(void*, uint64_t deadline, const volatile uint8_t* running) {
  // Sleeps in slices of at most 5 ms so that a stop is seen promptly.
  for (;;) {
    if (!SndAtomicLoadU8(running)) return;
    const uint64_t now = SndEngineClockTicks();
    if (now >= deadline) return;
    uint64_t ns = uint64_t(double(deadline - now) * 1e6 / SndClockTicksPerMs());
    if (ns > 5000000) ns = 5000000;
    timespec ts = {time_t(ns / 1000000000), long(ns % 1000000000)};
    nanosleep(&ts, nullptr);
  }
}

void NoInterrupt(void*) {}

const SndTimerWait kSystemWait = {&SleepUntil, &NoInterrupt, nullptr};
const SndTimerWait* g_wait = &kSystemWait;

void WakeEngineThread(void*) {
  if (CSndCommandProcessor* p = SndGetCommandProcessor()) SndEngineThreadWake(&p->engineThread);
}

}  // namespace

void SndSetTimerWait(const SndTimerWait* wait) {
  __atomic_store_n(&g_wait, wait ? wait : &kSystemWait, __ATOMIC_RELEASE);
}

void CSndDeviceTimer::Wake() {
  if (wake_) wake_(wakeCookie_);
  else WakeEngineThread(nullptr);
}

void* CSndDeviceTimer::ThreadMain(void* self) {
  auto* t = static_cast<CSndDeviceTimer*>(self);
  const SndTimerWait* wait = __atomic_load_n(&g_wait, __ATOMIC_ACQUIRE);
  const uint64_t period = uint64_t(double(SndFrameDurationMs()) * double(g_snd.ticksPerMs > 0 ? g_snd.ticksPerMs
                                                                                              : SndClockTicksPerMs()));
  while (SndAtomicLoadU8(&t->running_)) {
    wait->waitUntil(wait->cookie, SndEngineClockTicks() + period, &t->running_);
    if (SndAtomicLoadU8(&t->running_)) t->Wake();
  }
  return nullptr;
}

SNDRESULT CSndDeviceTimer::Enable(bool enable, bool render) {
  state_->renderInTimerMode = render;
  // Timer mode itself (no device at all) is the caller's to set: after a
  // hardware time-out the timer runs with it clear.
  if (enable == state_->timerRunning) return SND_PartialSuccess;
  if (enable) {
    if (swapSinks_) swapSinks_(true);
    if (render && !thread_.running) {
      SndAtomicStoreU8(&running_, 1);
      if (!SndThreadStart(&thread_, &ThreadMain, this, &g_snd.platform.threadEngine)) {
        SndAtomicStoreU8(&running_, 0);
        return SND_Fail;
      }
    }
    state_->timerRunning = true;
    state_->timerRequested = false;
    return SND_Success;
  }
  SNDRESULT r = swapSinks_ ? swapSinks_(false) : SND_Success;
  state_->timerMode = false;
  state_->timerRunning = false;
  state_->timerRequested = false;
  Wake();
  Stop();
  return r;
}

void CSndDeviceTimer::Stop() {
  if (!thread_.running) return;
  SndAtomicStoreU8(&running_, 0);
  const SndTimerWait* wait = __atomic_load_n(&g_wait, __ATOMIC_ACQUIRE);
  wait->interrupt(wait->cookie);
  SndThreadJoin(&thread_);
}
