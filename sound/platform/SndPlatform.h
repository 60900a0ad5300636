// The sound engine's own operating-system layer: threads, locks, a counting
// semaphore, atomics with explicit barriers and the monotonic clock.
// Plain C++ over POSIX; no exceptions, no run-time type information.
#pragma once

#include <pthread.h>
#include <semaphore.h>
#include <stddef.h>
#include <stdint.h>

// ---------------------------------------------------------------------------
// Thread scheduling policies as the engine's settings name them. Policy 4 asks
// for real-time first-in-first-out scheduling; when the system refuses it
// (no privileges, CI) the thread is created with the default policy instead.
enum : int32_t {
  SND_THREAD_POLICY_DEFAULT = 0,
  SND_THREAD_POLICY_FIFO = 4,
  SND_THREAD_POLICY_RR = 2,
};

// Default stack size of every engine thread.
constexpr uint32_t SND_THREAD_DEFAULT_STACK = 65536;

// Priority bounds of an engine scheduling policy (as the system reports them
// for the matching POSIX policy).
int32_t SndThreadPriorityMax(int32_t policy);
int32_t SndThreadPriorityMin(int32_t policy);

// One engine thread.
struct SndThreadProperties {
  int32_t priority;    // used only when within the policy's bounds
  uint32_t stackSize;  // bytes; 0 = SND_THREAD_DEFAULT_STACK
  int32_t policy;      // SND_THREAD_POLICY_*
};

// Fills the default triple: highest priority of the FIFO policy, 64 KB, FIFO.
void SndThreadDefaultProperties(SndThreadProperties* props);

typedef void* (*SndThreadRoutine)(void* arg);

struct SndThread {
  pthread_t handle;
  bool running;        // true from the start (before the thread's first step) to the join; read it
                       // from other threads through SndThreadRunning
  bool realtime;       // true when the requested real-time policy was granted
};

// Starts the thread. Asks for the policy and priority of props (null = the
// defaults); when the system refuses them, starts with the default policy.
// Returns true when the thread runs.
bool SndThreadStart(SndThread* t, SndThreadRoutine routine, void* arg,
                    const SndThreadProperties* props);
// Waits for the thread's end; harmless for a thread that does not run.
void SndThreadJoin(SndThread* t);
// Whether the thread runs, as seen from any thread (the new thread itself, and
// what it starts, already see true).
inline bool SndThreadRunning(const SndThread* t) { return __atomic_load_n(&t->running, __ATOMIC_ACQUIRE); }

typedef pthread_t SndThreadId;
SndThreadId SndThreadCurrentId();
bool SndThreadIdEqual(SndThreadId a, SndThreadId b);
// Yields the processor (the "sleep 0 microseconds" of a spin wait).
void SndThreadYield();

// ---------------------------------------------------------------------------
// Locks. Plain and recursive mutexes and a condition variable; created and
// destroyed explicitly (they live inside engine records).
struct SndMutex {
  pthread_mutex_t m;
};
void SndMutexInit(SndMutex* m);
void SndMutexInitRecursive(SndMutex* m);
void SndMutexDestroy(SndMutex* m);
void SndMutexLock(SndMutex* m);
void SndMutexUnlock(SndMutex* m);
bool SndMutexTryLock(SndMutex* m);

struct SndCondition {
  pthread_cond_t c;
};
void SndConditionInit(SndCondition* c);
void SndConditionDestroy(SndCondition* c);
void SndConditionWait(SndCondition* c, SndMutex* m);
void SndConditionSignal(SndCondition* c);
void SndConditionBroadcast(SndCondition* c);

// Scoped hold of a mutex.
class CSndScopedLock {
 public:
  explicit CSndScopedLock(SndMutex* m) : m_(m) { SndMutexLock(m_); }
  ~CSndScopedLock() { SndMutexUnlock(m_); }
  CSndScopedLock(const CSndScopedLock&) = delete;
  CSndScopedLock& operator=(const CSndScopedLock&) = delete;

 private:
  SndMutex* m_;
};

// ---------------------------------------------------------------------------
// Counting semaphore: wakes that arrive while nobody waits are counted.
struct SndSemaphore {
  sem_t s;
  bool valid;
};
bool SndSemaphoreInit(SndSemaphore* s, uint32_t initial);
void SndSemaphoreDestroy(SndSemaphore* s);
void SndSemaphoreSignal(SndSemaphore* s);
void SndSemaphoreWait(SndSemaphore* s);
// Takes one count when available; never blocks.
bool SndSemaphoreTryWait(SndSemaphore* s);

// ---------------------------------------------------------------------------
// Atomics on plain fields, each with the ordering its name says.
inline int32_t SndAtomicAdd32(volatile int32_t* v, int32_t d) {  // returns the new value; full ordering
  return __atomic_add_fetch(v, d, __ATOMIC_SEQ_CST);
}
inline uint32_t SndAtomicAddU32(volatile uint32_t* v, uint32_t d) {
  return __atomic_add_fetch(v, d, __ATOMIC_SEQ_CST);
}
inline int32_t SndAtomicLoad32(const volatile int32_t* v) { return __atomic_load_n(v, __ATOMIC_ACQUIRE); }
inline uint32_t SndAtomicLoadU32(const volatile uint32_t* v) { return __atomic_load_n(v, __ATOMIC_ACQUIRE); }
inline void SndAtomicStoreU32(volatile uint32_t* v, uint32_t x) { __atomic_store_n(v, x, __ATOMIC_RELEASE); }
inline void SndAtomicStore32(volatile int32_t* v, int32_t x) { __atomic_store_n(v, x, __ATOMIC_RELEASE); }
inline uint8_t SndAtomicLoadU8(const volatile uint8_t* v) { return __atomic_load_n(v, __ATOMIC_ACQUIRE); }
inline void SndAtomicStoreU8(volatile uint8_t* v, uint8_t x) { __atomic_store_n(v, x, __ATOMIC_RELEASE); }
inline uint16_t SndAtomicLoadU16(const volatile uint16_t* v) { return __atomic_load_n(v, __ATOMIC_ACQUIRE); }
inline void SndAtomicStoreU16(volatile uint16_t* v, uint16_t x) { __atomic_store_n(v, x, __ATOMIC_RELEASE); }
template <class T>
inline T* SndAtomicLoadPtr(T* const volatile* p) {
  return __atomic_load_n(p, __ATOMIC_ACQUIRE);
}
template <class T>
inline void SndAtomicStorePtr(T* volatile* p, T* x) {
  __atomic_store_n(p, x, __ATOMIC_RELEASE);
}
// Compare-and-swap with full ordering; true when *p was expected and is now desired.
template <class T>
inline bool SndAtomicCasPtr(T* volatile* p, T* expected, T* desired) {
  return __atomic_compare_exchange_n(p, &expected, desired, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
}
inline bool SndAtomicCas32(volatile int32_t* p, int32_t expected, int32_t desired) {
  return __atomic_compare_exchange_n(p, &expected, desired, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
}
// Full memory barrier.
inline void SndMemoryBarrier() { __atomic_thread_fence(__ATOMIC_SEQ_CST); }

// ---------------------------------------------------------------------------
// Monotonic clock in ticks (nanoseconds here), and the ticks of one millisecond
// derived from the system's timebase.
uint64_t SndClockTicks();
double SndClockTicksPerMs();
// Seconds since the epoch (seeds the engine's random generator).
uint32_t SndClockEpochSeconds();

// Injectable clock: engine code reads time through SndEngineClockTicks(),
// which tests replace so that nothing ever sleeps. Null restores the system clock.
typedef uint64_t (*SndClockFn)(void* cookie);
void SndSetEngineClock(SndClockFn fn, void* cookie);
uint64_t SndEngineClockTicks();
