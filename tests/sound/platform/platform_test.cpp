#include <gtest/gtest.h>

#include "sound/platform/SndPlatform.h"

namespace {

struct Shared {
  SndSemaphore sem;
  volatile int32_t counter = 0;
};

void* Worker(void* arg) {
  auto* s = static_cast<Shared*>(arg);
  for (int i = 0; i < 3; ++i) {
    SndSemaphoreWait(&s->sem);
    SndAtomicAdd32(&s->counter, 1);
  }
  return nullptr;
}

TEST(SndThread, RealTimeRequestFallsBackAndWakesAreCounted) {
  Shared s;
  ASSERT_TRUE(SndSemaphoreInit(&s.sem, 0));
  // Wakes that arrive before anyone waits are not lost.
  SndSemaphoreSignal(&s.sem);
  SndSemaphoreSignal(&s.sem);
  SndSemaphoreSignal(&s.sem);
  SndThreadProperties props;
  SndThreadDefaultProperties(&props);
  EXPECT_EQ(props.policy, SND_THREAD_POLICY_FIFO);
  EXPECT_EQ(props.stackSize, 65536u);
  EXPECT_EQ(props.priority, SndThreadPriorityMax(SND_THREAD_POLICY_FIFO));
  SndThread t;
  // Without privileges the FIFO policy is refused: the thread still starts.
  ASSERT_TRUE(SndThreadStart(&t, &Worker, &s, &props));
  SndThreadJoin(&t);
  EXPECT_FALSE(t.running);
  EXPECT_EQ(SndAtomicLoad32(&s.counter), 3);
  SndThreadJoin(&t);  // harmless twice
  EXPECT_FALSE(SndSemaphoreTryWait(&s.sem));
  SndSemaphoreDestroy(&s.sem);

  // A priority outside the policy's range is simply not applied.
  props.priority = 100000;
  Shared s2;
  ASSERT_TRUE(SndSemaphoreInit(&s2.sem, 3));
  ASSERT_TRUE(SndThreadStart(&t, &Worker, &s2, &props));
  SndThreadJoin(&t);
  EXPECT_EQ(SndAtomicLoad32(&s2.counter), 3);
  SndSemaphoreDestroy(&s2.sem);
}

struct SeenRunning {
  SndThread thread;
  bool seen = false;
};

void* LookAtSelf(void* arg) {
  auto* s = static_cast<SeenRunning*>(arg);
  s->seen = SndThreadRunning(&s->thread);
  return nullptr;
}

// What a new thread starts at once (an audio device's callback) asks whether
// the thread runs: it must already read true, and read it without a race.
TEST(SndThread, RunsFromItsFirstStep) {
  SeenRunning s;
  ASSERT_TRUE(SndThreadStart(&s.thread, &LookAtSelf, &s, nullptr));
  SndThreadJoin(&s.thread);
  EXPECT_TRUE(s.seen);
  EXPECT_FALSE(SndThreadRunning(&s.thread));
}

uint64_t FixedClock(void* cookie) { return *static_cast<uint64_t*>(cookie); }

TEST(SndClock, MonotonicAndInjectable) {
  uint64_t a = SndClockTicks(), b = SndClockTicks();
  EXPECT_LE(a, b);
  EXPECT_DOUBLE_EQ(SndClockTicksPerMs(), 1000000.0);
  uint64_t now = 42;
  SndSetEngineClock(&FixedClock, &now);
  EXPECT_EQ(SndEngineClockTicks(), 42u);
  now = 43;
  EXPECT_EQ(SndEngineClockTicks(), 43u);
  SndSetEngineClock(nullptr, nullptr);
  EXPECT_GE(SndEngineClockTicks(), b);
}

TEST(SndLocks, RecursiveMutexReenters) {
  SndMutex m;
  SndMutexInitRecursive(&m);
  SndMutexLock(&m);
  EXPECT_TRUE(SndMutexTryLock(&m));
  SndMutexUnlock(&m);
  SndMutexUnlock(&m);
  SndMutexDestroy(&m);
  int32_t v = 5;
  EXPECT_TRUE(SndAtomicCas32(&v, 5, 6));
  EXPECT_FALSE(SndAtomicCas32(&v, 5, 7));
  EXPECT_EQ(v, 6);
}

}  // namespace
