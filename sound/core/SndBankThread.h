// The threaded bank manager: requests are copied into a queue and run one
// after the other on the bank thread. Callbacks pass through a registry so
// that a caller can cancel the ones still to come.
#pragma once

#include "sound/core/SndBankMgr.h"

class CSndBankCallbackMgr {
 public:
  CSndBankCallbackMgr();
  ~CSndBankCallbackMgr();
  SNDRESULT AddCookie(void* cookie);
  void RemoveCookie(void* cookie);
  void DoCallback(SndBankCallbackFunc cb, uint32_t id, const void* mem, SNDRESULT result, SndPoolId pool,
                  void* cookie);
  void CancelCookie(void* cookie);
  void Clear();

 private:
  struct Entry {
    void* cookie;
    int32_t pending;
    int32_t cancelled;
  };
  void WaitIdle();
  Entry* entries_;
  uint32_t count_;
  uint32_t capacity_;
  SndMutex entryLock_;
  SndMutex idleLock_;
  SndCondition idleCond_;
  bool idle_;
};

class CSndThreadedBankLoader : public CSndBankLoader {
 public:
  CSndThreadedBankLoader();
  ~CSndThreadedBankLoader() override;

  SNDRESULT Init() override;
  void Term() override;
  SNDRESULT QueueRequest(const SndBankRequest& request) override;
  void Notify(SndBankCallbackFunc cb, uint32_t id, const void* mem, SNDRESULT result, SndPoolId pool,
              void* cookie) override;
  void StopThread() override;
  void CancelCookie(void* cookie) override;
  SNDRESULT UnloadWithStop(CSndBankRecord* record) override;

  // Longest queue seen and nodes allocated beyond the block (for tests).
  uint32_t QueueCount();
  uint32_t extraNodesAllocated;
  // Holds the bank thread before it runs the next request (tests only).
  void SetPaused(bool paused);

  static constexpr uint32_t kBlockNodes = 10;

 private:
  struct Node {
    Node* next;
    SndBankRequest request;
  };
  static void* ThreadMain(void* self);
  SNDRESULT StartThread();
  void Drain();

  SndSemaphore wake_;
  volatile uint8_t stop_;
  SndMutex queueLock_;
  Node* head_;
  Node* tail_;
  uint32_t count_;
  Node* free_;
  Node* block_;
  int32_t maxQueue_;
  SndThread thread_;
  CSndBankCallbackMgr callbacks_;
  SndMutex pauseLock_;
  SndCondition pauseCond_;
  bool paused_;
};

// Identity of the bank thread (set by the thread when it starts).
bool SndIsBankThread();
