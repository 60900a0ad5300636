// An engine clock the test advances by hand, on which the lower engine's
// timer thread waits: timer-driven frames come when the test says, and
// nothing sleeps.
#pragma once

#include "sound/lower/SndLowerEngine.h"
#include "sound/platform/SndPlatform.h"

namespace sndtest {

class ManualEngineClock {
 public:
  ManualEngineClock() {
    SndMutexInit(&lock_);
    SndConditionInit(&cond_);
    SndSetEngineClock(&Now, this);
    wait_ = {&WaitUntil, &Interrupt, this};
    SndSetTimerWait(&wait_);
  }
  ~ManualEngineClock() {
    SndSetTimerWait(nullptr);
    SndSetEngineClock(nullptr, nullptr);
    SndConditionDestroy(&cond_);
    SndMutexDestroy(&lock_);
  }
  ManualEngineClock(const ManualEngineClock&) = delete;
  ManualEngineClock& operator=(const ManualEngineClock&) = delete;

  void Advance(uint64_t ticks) {
    CSndScopedLock hold(&lock_);
    now_ += ticks;
    SndConditionBroadcast(&cond_);
  }
  // Once the timer waits for a period still ahead, the clock reaches it. A
  // deadline already reached is one the timer has not yet woken from (a frame
  // woken by something else may have come first): advancing to it again would
  // add no time, and the timer's wake would then find no frame due.
  void AdvanceToNextPeriod() {
    CSndScopedLock hold(&lock_);
    while (waitingFor_ <= now_) SndConditionWait(&cond_, &lock_);
    now_ = waitingFor_;
    SndConditionBroadcast(&cond_);
  }
  // Blocks until the timer waits for the given deadline (it took its wakes
  // up to there and went back to waiting), then answers the wakes counted.
  uint32_t WaitForWaiterAt(uint64_t deadline) {
    CSndScopedLock hold(&lock_);
    while (waitingFor_ != deadline) SndConditionWait(&cond_, &lock_);
    return wakes_;
  }
  void CountWake() {
    CSndScopedLock hold(&lock_);
    ++wakes_;
  }
  uint64_t Start() const { return kStart; }

 private:
  static constexpr uint64_t kStart = 5000000000ull;
  static uint64_t Now(void* self) {
    auto* c = static_cast<ManualEngineClock*>(self);
    CSndScopedLock hold(&c->lock_);
    return c->now_;
  }
  static void WaitUntil(void* self, uint64_t deadline, const volatile uint8_t* running) {
    auto* c = static_cast<ManualEngineClock*>(self);
    CSndScopedLock hold(&c->lock_);
    c->waitingFor_ = deadline;
    SndConditionBroadcast(&c->cond_);
    while (c->now_ < deadline && SndAtomicLoadU8(running)) SndConditionWait(&c->cond_, &c->lock_);
    c->waitingFor_ = 0;
  }
  static void Interrupt(void* self) {
    auto* c = static_cast<ManualEngineClock*>(self);
    CSndScopedLock hold(&c->lock_);
    SndConditionBroadcast(&c->cond_);
  }
  SndMutex lock_;
  SndCondition cond_;
  SndTimerWait wait_;
  uint64_t now_ = kStart;
  uint64_t waitingFor_ = 0;
  uint32_t wakes_ = 0;
};

}  // namespace sndtest
