#include "sound/platform/SndPlatform.h"

#include <errno.h>
#include <sched.h>
#include <time.h>

namespace {

int PosixPolicy(int32_t policy) {
  switch (policy) {
    case SND_THREAD_POLICY_FIFO: return SCHED_FIFO;
    case SND_THREAD_POLICY_RR: return SCHED_RR;
    default: return SCHED_OTHER;
  }
}

// A sanitizer's instrumented frames take several times the stack of the
// plain build's: a thread gets that much more, so that it goes as deep (a
// play down nested containers, say) as it would without one.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define SND_SANITIZED_STACKS 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define SND_SANITIZED_STACKS 1
#endif
#ifdef SND_SANITIZED_STACKS
constexpr size_t kStackScale = 8;
#else
constexpr size_t kStackScale = 1;
#endif

bool CreateThread(SndThread* t, SndThreadRoutine routine, void* arg, size_t stack, bool explicitSched,
                  int policy, int priority, bool setPriority) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  stack *= kStackScale;
  if (stack < size_t(PTHREAD_STACK_MIN)) stack = size_t(PTHREAD_STACK_MIN);
  pthread_attr_setstacksize(&attr, stack);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_JOINABLE);
  if (explicitSched) {
    pthread_attr_setinheritsched(&attr, PTHREAD_EXPLICIT_SCHED);
    pthread_attr_setschedpolicy(&attr, policy);
    if (setPriority) {
      sched_param sp{};
      sp.sched_priority = priority;
      pthread_attr_setschedparam(&attr, &sp);
    }
  }
  int rc = pthread_create(&t->handle, &attr, routine, arg);
  pthread_attr_destroy(&attr);
  return rc == 0;
}

// Read by the engine's threads while a test may install another clock.
SndClockFn g_clockFn = nullptr;
void* g_clockCookie = nullptr;

}  // namespace

int32_t SndThreadPriorityMax(int32_t policy) { return sched_get_priority_max(PosixPolicy(policy)); }
int32_t SndThreadPriorityMin(int32_t policy) { return sched_get_priority_min(PosixPolicy(policy)); }

void SndThreadDefaultProperties(SndThreadProperties* props) {
  props->priority = SndThreadPriorityMax(SND_THREAD_POLICY_FIFO);
  props->stackSize = SND_THREAD_DEFAULT_STACK;
  props->policy = SND_THREAD_POLICY_FIFO;
}

bool SndThreadStart(SndThread* t, SndThreadRoutine routine, void* arg, const SndThreadProperties* props) {
  SndThreadProperties p;
  if (props) {
    p = *props;
  } else {
    SndThreadDefaultProperties(&p);
  }
  size_t stack = p.stackSize ? p.stackSize : SND_THREAD_DEFAULT_STACK;
  t->realtime = false;
  // Marked running before the thread exists: what the thread starts (the
  // output device's callback, say) may look before pthread_create returns.
  __atomic_store_n(&t->running, true, __ATOMIC_RELEASE);
  int policy = PosixPolicy(p.policy);
  int lo = sched_get_priority_min(policy), hi = sched_get_priority_max(policy);
  bool setPriority = p.priority >= lo && p.priority <= hi;
  if (policy != SCHED_OTHER) {
    // Ask for the real-time policy; the system refuses it without privileges.
    if (CreateThread(t, routine, arg, stack, true, policy, p.priority, setPriority)) {
      t->realtime = true;
      return true;
    }
  }
  // The default policy: start-up never fails because real time was refused.
  if (CreateThread(t, routine, arg, stack, false, SCHED_OTHER, 0, false)) return true;
  __atomic_store_n(&t->running, false, __ATOMIC_RELEASE);
  return false;
}

void SndThreadJoin(SndThread* t) {
  if (!t->running) return;
  pthread_join(t->handle, nullptr);
  __atomic_store_n(&t->running, false, __ATOMIC_RELEASE);
}

SndThreadId SndThreadCurrentId() { return pthread_self(); }
bool SndThreadIdEqual(SndThreadId a, SndThreadId b) { return pthread_equal(a, b) != 0; }
void SndThreadYield() { sched_yield(); }

void SndMutexInit(SndMutex* m) { pthread_mutex_init(&m->m, nullptr); }
void SndMutexInitRecursive(SndMutex* m) {
  pthread_mutexattr_t a;
  pthread_mutexattr_init(&a);
  pthread_mutexattr_settype(&a, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(&m->m, &a);
  pthread_mutexattr_destroy(&a);
}
void SndMutexDestroy(SndMutex* m) { pthread_mutex_destroy(&m->m); }
void SndMutexLock(SndMutex* m) {
  // The engine's locks are held for short stretches: a brief spin before
  // sleeping saves a writer the trip through the kernel (and the wait for
  // being scheduled again) when the engine thread holds one for a moment.
  for (int i = 0; i < 100; ++i) {
    if (pthread_mutex_trylock(&m->m) == 0) return;
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }
  pthread_mutex_lock(&m->m);
}
void SndMutexUnlock(SndMutex* m) { pthread_mutex_unlock(&m->m); }
bool SndMutexTryLock(SndMutex* m) { return pthread_mutex_trylock(&m->m) == 0; }

void SndConditionInit(SndCondition* c) { pthread_cond_init(&c->c, nullptr); }
void SndConditionDestroy(SndCondition* c) { pthread_cond_destroy(&c->c); }
void SndConditionWait(SndCondition* c, SndMutex* m) { pthread_cond_wait(&c->c, &m->m); }
void SndConditionSignal(SndCondition* c) { pthread_cond_signal(&c->c); }
void SndConditionBroadcast(SndCondition* c) { pthread_cond_broadcast(&c->c); }

bool SndSemaphoreInit(SndSemaphore* s, uint32_t initial) {
  s->valid = sem_init(&s->s, 0, initial) == 0;
  return s->valid;
}
void SndSemaphoreDestroy(SndSemaphore* s) {
  if (s->valid) sem_destroy(&s->s);
  s->valid = false;
}
void SndSemaphoreSignal(SndSemaphore* s) {
  if (s->valid) sem_post(&s->s);
}
void SndSemaphoreWait(SndSemaphore* s) {
  if (!s->valid) return;
  while (sem_wait(&s->s) != 0 && errno == EINTR) {
  }
}
bool SndSemaphoreTryWait(SndSemaphore* s) { return s->valid && sem_trywait(&s->s) == 0; }

uint64_t SndClockTicks() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

double SndClockTicksPerMs() {
  // The monotonic clock counts nanoseconds: a timebase of 1/1.
  const uint64_t numer = 1, denom = 1;
  uint64_t perSecond = denom * 1000000000ull / numer;
  return static_cast<double>(perSecond) / 1000.0;
}

uint32_t SndClockEpochSeconds() { return static_cast<uint32_t>(time(nullptr)); }

void SndSetEngineClock(SndClockFn fn, void* cookie) {
  __atomic_store_n(&g_clockCookie, cookie, __ATOMIC_RELEASE);
  __atomic_store_n(&g_clockFn, fn, __ATOMIC_RELEASE);
}

uint64_t SndEngineClockTicks() {
  SndClockFn fn = __atomic_load_n(&g_clockFn, __ATOMIC_ACQUIRE);
  return fn ? fn(__atomic_load_n(&g_clockCookie, __ATOMIC_ACQUIRE)) : SndClockTicks();
}
