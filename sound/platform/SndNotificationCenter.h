// The engine's local notification centre: observers register a callback for
// a notification name and hear of every post of that name, on the posting
// thread. The application's life-cycle notifications reach the engine here
// (the game posts them through its sound bridge). Plain C++ over POSIX.
#pragma once

#include <stdint.h>

#include "sound/platform/SndPlatform.h"

// The application's life-cycle notifications.
extern const char* const SndAppDidBecomeActiveNotification;
extern const char* const SndAppWillResignActiveNotification;
extern const char* const SndAppDidEnterBackgroundNotification;
extern const char* const SndAppWillEnterForegroundNotification;

typedef void (*SndNotificationCallback)(void* observer, const char* name);

class CSndNotificationCenter {
 public:
  // The process's local centre.
  static CSndNotificationCenter& Local();

  // `observer` hears of every post of `name` (compared as text). False when
  // the registration could not be stored.
  bool AddObserver(void* observer, const char* name, SndNotificationCallback callback);
  // Removes the observer's registrations for `name` (null: all of them).
  // When a delivery to it runs on another thread, waits for its end; from
  // inside its own callback it does not wait.
  void RemoveObserver(void* observer, const char* name);
  // Delivers `name` to its observers, in the order they registered, on the
  // calling thread.
  void Post(const char* name);

  uint32_t ObserverCount();

 private:
  struct Entry;
  CSndNotificationCenter();
  ~CSndNotificationCenter();
  CSndNotificationCenter(const CSndNotificationCenter&) = delete;
  CSndNotificationCenter& operator=(const CSndNotificationCenter&) = delete;
  // Unlinks and frees an entry (under the lock).
  void Unlink(Entry* e);

  SndMutex m_lock;
  SndCondition m_delivered;
  Entry* m_head = nullptr;
  Entry* m_tail = nullptr;
};
