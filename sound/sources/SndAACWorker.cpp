/*
 * Runs jobs one after another on a single background thread and hands each status back through the
 * job itself. Queue links a job at the tail and counts it on the semaphore, Run takes it off the
 * head and executes it, and Release unlinks it or waits for it, destroys it and returns the
 * status. Where both mutexes are taken, the queue's comes before the job's; a new path must keep
 * that order or risk a deadlock.
 */
#include "sound/sources/SndAACWorker.h"

#include <new>

#include "sound/core/SndAudioBuffer.h"
#include "sound/core/SndMemoryMgr.h"
#include "sound/core/SndSoundEngine.h"

namespace {

CSndAACDecodeWorker* volatile g_worker = nullptr;

}  // namespace

CSndWorkerJob::CSndWorkerJob() { SndMutexInitRecursive(&m_mutex); }

CSndWorkerJob::~CSndWorkerJob() { SndMutexDestroy(&m_mutex); }

CSndAACDecodeWorker* CSndAACDecodeWorker::Current() { return SndAtomicLoadPtr(&g_worker); }

CSndAACDecodeWorker* CSndAACDecodeWorker::Get() {
  if (CSndAACDecodeWorker* w = Current()) return w;
  const SndPoolId pool = SND::DefaultPoolId();
  void* p = SND::MemoryMgr::Allocate(pool, sizeof(CSndAACDecodeWorker));
  if (!p) return nullptr;
  auto* w = new (p) CSndAACDecodeWorker();
  SndMutexInitRecursive(&w->m_mutex);
  const bool registered = SND::SoundEngine::AddFrameCallback(&CSndAACDecodeWorker::OnFrame) == SND_Success;
  // Start undoes its own semaphore when the thread fails, so only the callback, the mutex and the
  // memory are undone here.
  if (!registered || !w->Start()) {
    if (registered) SND::SoundEngine::RemoveFrameCallback(&CSndAACDecodeWorker::OnFrame);
    SndMutexDestroy(&w->m_mutex);
    w->~CSndAACDecodeWorker();
    SND::MemoryMgr::Release(pool, w);
    return nullptr;
  }
  SndAtomicStorePtr(&g_worker, w);
  return w;
}

bool CSndAACDecodeWorker::Start() {
  if (!SndSemaphoreInit(&m_jobs, 0)) return false;
  SndThreadProperties props{SndThreadPriorityMin(SND_THREAD_POLICY_FIFO), SND_THREAD_DEFAULT_STACK,
                            SND_THREAD_POLICY_FIFO};
  if (!SndThreadStart(&m_thread, &CSndAACDecodeWorker::ThreadMain, this, &props)) {
    SndSemaphoreDestroy(&m_jobs);
    return false;
  }
  return true;
}

void* CSndAACDecodeWorker::ThreadMain(void* arg) {
  static_cast<CSndAACDecodeWorker*>(arg)->Run();
  return nullptr;
}

void CSndAACDecodeWorker::Run() {
  for (;;) {
    SndSemaphoreWait(&m_jobs);
    // Tested before the queue is read, so jobs still waiting at termination are not executed.
    if (SndAtomicLoadU8(&m_quit)) return;
    SndMutexLock(&m_mutex);
    CSndWorkerJob* job = m_head;
    if (!job) {
      // Its job was released before it ran: back to waiting.
      SndMutexUnlock(&m_mutex);
      continue;
    }
    m_head = job->m_next;
    if (!m_head) m_tail = nullptr;
    job->m_next = nullptr;
    // Taken before the queue's mutex is let go: otherwise Release could find the job unlinked but
    // not yet locked, and destroy it just before Execute.
    SndMutexLock(&job->m_mutex);
    SndMutexUnlock(&m_mutex);
    job->m_status = job->Execute();
    SndAtomicStoreU8(&job->m_queued, 0);
    SndMutexUnlock(&job->m_mutex);
  }
}

void CSndAACDecodeWorker::Queue(CSndWorkerJob* job) {
  // A job unlinked before it runs keeps this status, so its Release answers SND_Fail.
  job->m_status = SND_Fail;
  job->m_next = nullptr;
  CSndScopedLock hold(&m_mutex);
  SndAtomicStoreU8(&job->m_queued, 1);
  if (m_tail)
    m_tail->m_next = job;
  else
    m_head = job;
  m_tail = job;
  SndSemaphoreSignal(&m_jobs);
}

SNDRESULT CSndAACDecodeWorker::Release(CSndWorkerJob* job) {
  SndMutexLock(&m_mutex);
  SndMutexLock(&job->m_mutex);
  // The lock above waited out a running Execute, which clears the flag at its end; a flag still
  // set means the job waits in the list. Its semaphore count is not taken back, so Run may later
  // wake to an empty queue.
  if (job->IsQueued()) {
    CSndWorkerJob* prev = nullptr;
    for (CSndWorkerJob* j = m_head; j; prev = j, j = j->m_next) {
      if (j != job) continue;
      if (prev)
        prev->m_next = j->m_next;
      else
        m_head = j->m_next;
      if (m_tail == j) m_tail = prev;
      break;
    }
    SndAtomicStoreU8(&job->m_queued, 0);
  }
  const SNDRESULT status = job->m_status;
  SndMutexUnlock(&job->m_mutex);
  SndMutexUnlock(&m_mutex);
  job->~CSndWorkerJob();
  SND::MemoryMgr::Release(SND::LowerEnginePoolId(), job);
  return status;
}

void CSndAACDecodeWorker::OnFrame(int32_t isTerm) {
  if (isTerm != 1) return;
  CSndAACDecodeWorker* w = Current();
  if (!w) return;
  SndAtomicStoreU8(&w->m_quit, 1);
  SndSemaphoreSignal(&w->m_jobs);
  // A job already executing finishes first; the semaphore and mutex can be destroyed only once the
  // thread has stopped using them.
  SndThreadJoin(&w->m_thread);
  SndSemaphoreDestroy(&w->m_jobs);
  {
    // Jobs still waiting stay with their sources, which release them.
    CSndScopedLock hold(&w->m_mutex);
    for (CSndWorkerJob* j = w->m_head; j;) {
      CSndWorkerJob* next = j->m_next;
      j->m_next = nullptr;
      SndAtomicStoreU8(&j->m_queued, 0);
      j = next;
    }
    w->m_head = w->m_tail = nullptr;
  }
  SndMutexDestroy(&w->m_mutex);
  SndAtomicStorePtr(&g_worker, static_cast<CSndAACDecodeWorker*>(nullptr));
  w->~CSndAACDecodeWorker();
  SND::MemoryMgr::Release(SND::DefaultPoolId(), w);
}
