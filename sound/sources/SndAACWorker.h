// The AAC sources' decoding worker: one low-priority thread per process that
// runs the slow part of a source's start (opening the audio file, creating
// the decoder queue) while the voice waits. It is made on first use, kept
// in an engine-wide slot and ended at engine termination (a frame callback).
#pragma once

#include "sound/core/SndTypes.h"
#include "sound/platform/SndPlatform.h"

class CSndWorkerJob {
 public:
  CSndWorkerJob();
  virtual SNDRESULT Execute() = 0;
  virtual ~CSndWorkerJob();
  CSndWorkerJob(const CSndWorkerJob&) = delete;
  CSndWorkerJob& operator=(const CSndWorkerJob&) = delete;

  // True from queueing until the worker has executed it.
  bool IsQueued() const { return SndAtomicLoadU8(&m_queued) != 0; }

  volatile SNDRESULT m_status = SND_Fail;
  SndMutex m_mutex;  // recursive; held by the worker while it executes the job
  volatile uint8_t m_queued = 0;
  CSndWorkerJob* m_next = nullptr;
};

class CSndAACDecodeWorker {
 public:
  // The worker, made (thread started, termination callback registered) when
  // there is none; null when it cannot be made.
  static CSndAACDecodeWorker* Get();
  // The worker in the engine-wide slot, or null.
  static CSndAACDecodeWorker* Current();

  // Appends the job; the worker executes jobs in order.
  void Queue(CSndWorkerJob* job);
  // Unlinks the job when it still waits, waits for its execution when it
  // runs, destroys it (lower-engine pool) and answers its status.
  SNDRESULT Release(CSndWorkerJob* job);

  // The termination callback (frame callback; acts on value 1): quits and
  // joins the thread, empties the queue, destroys the worker and clears the
  // slot.
  static void OnFrame(int32_t isTerm);

  bool Running() const { return m_thread.running; }

 private:
  CSndAACDecodeWorker() {}
  ~CSndAACDecodeWorker() {}
  bool Start();
  static void* ThreadMain(void* arg);
  void Run();

  SndThread m_thread{};
  SndSemaphore m_jobs{};  // counts queued jobs
  SndMutex m_mutex;       // recursive; guards the queue
  CSndWorkerJob* m_head = nullptr;
  CSndWorkerJob* m_tail = nullptr;
  volatile uint8_t m_quit = 0;
};
