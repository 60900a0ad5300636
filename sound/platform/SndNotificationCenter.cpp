/*
 * Holds the registrations in one list under one lock, which is let go while a callback runs. Post
 * counts a delivery on the entry before letting go, and that count keeps the entry from being
 * freed. RemoveObserver marks entries first, waits for deliveries on other threads, then unlinks;
 * an entry removed from within its own callback is unlinked by Post instead.
 */
#include "sound/platform/SndNotificationCenter.h"

#include <stdlib.h>
#include <string.h>

const char* const SndAppDidBecomeActiveNotification = "UIApplicationDidBecomeActiveNotification";
const char* const SndAppWillResignActiveNotification = "UIApplicationWillResignActiveNotification";
const char* const SndAppDidEnterBackgroundNotification = "UIApplicationDidEnterBackgroundNotification";
const char* const SndAppWillEnterForegroundNotification = "UIApplicationWillEnterForegroundNotification";

struct CSndNotificationCenter::Entry {
  void* observer;
  char* name;
  SndNotificationCallback callback;
  Entry* next;
  uint32_t deliveries;     // deliveries in progress
  SndThreadId deliverer;   // the thread of the latest one
  bool removed;
};

CSndNotificationCenter& CSndNotificationCenter::Local() {
  static CSndNotificationCenter centre;
  return centre;
}

CSndNotificationCenter::CSndNotificationCenter() {
  SndMutexInit(&m_lock);
  SndConditionInit(&m_delivered);
}

CSndNotificationCenter::~CSndNotificationCenter() {
  while (m_head) {
    Entry* e = m_head;
    m_head = e->next;
    free(e->name);
    free(e);
  }
  SndConditionDestroy(&m_delivered);
  SndMutexDestroy(&m_lock);
}

// Nothing checks for duplicates: an observer registered twice for a name gets two calls per post.
bool CSndNotificationCenter::AddObserver(void* observer, const char* name, SndNotificationCallback callback) {
  if (!name || !callback) return false;
  Entry* e = static_cast<Entry*>(calloc(1, sizeof(Entry)));
  if (!e) return false;
  e->name = strdup(name);
  if (!e->name) {
    free(e);
    return false;
  }
  e->observer = observer;
  e->callback = callback;
  CSndScopedLock hold(&m_lock);
  if (m_tail)
    m_tail->next = e;
  else
    m_head = e;
  m_tail = e;
  return true;
}

void CSndNotificationCenter::RemoveObserver(void* observer, const char* name) {
  SndMutexLock(&m_lock);
  const SndThreadId self = SndThreadCurrentId();
  // Marked before the wait, so that Post starts no new delivery to them while the lock is
  // released.
  for (Entry* e = m_head; e; e = e->next)
    if (e->observer == observer && (!name || !strcmp(e->name, name))) e->removed = true;
  // Waiting releases the lock and the list may change meanwhile, so each wake-up scans it again
  // from the head.
  for (;;) {
    bool waiting = false;
    for (Entry* e = m_head; e; e = e->next)
      if (e->removed && e->deliveries && !SndThreadIdEqual(e->deliverer, self)) waiting = true;
    if (!waiting) break;
    SndConditionWait(&m_delivered, &m_lock);
  }
  // Entries still being delivered (to this very thread) go when that
  // delivery ends.
  for (Entry* e = m_head; e;) {
    Entry* next = e->next;
    if (e->removed && !e->deliveries) Unlink(e);
    e = next;
  }
  SndMutexUnlock(&m_lock);
}

void CSndNotificationCenter::Post(const char* name) {
  if (!name) return;
  SndMutexLock(&m_lock);
  for (Entry* e = m_head; e;) {
    if (e->removed || strcmp(e->name, name) != 0) {
      e = e->next;
      continue;
    }
    ++e->deliveries;
    e->deliverer = SndThreadCurrentId();
    SndMutexUnlock(&m_lock);
    // Called without the lock, so the callback may itself add, remove or post.
    e->callback(e->observer, name);
    SndMutexLock(&m_lock);
    --e->deliveries;
    // Read only now, because entries may have been unlinked or appended during the callback. A
    // matching observer added there still hears this post.
    Entry* next = e->next;
    // Removed from inside its own callback: it goes now.
    if (e->removed && !e->deliveries) Unlink(e);
    SndConditionBroadcast(&m_delivered);
    e = next;
  }
  SndMutexUnlock(&m_lock);
}

// The entry must have no delivery in progress, since it is freed here. When e is alone in the list
// prev stays null, and head and tail both become null.
void CSndNotificationCenter::Unlink(Entry* e) {
  Entry* prev = nullptr;
  for (Entry* p = m_head; p && p != e; p = p->next) prev = p;
  if (prev)
    prev->next = e->next;
  else
    m_head = e->next;
  if (m_tail == e) m_tail = prev;
  free(e->name);
  free(e);
}

uint32_t CSndNotificationCenter::ObserverCount() {
  CSndScopedLock hold(&m_lock);
  uint32_t n = 0;
  for (Entry* e = m_head; e; e = e->next)
    if (!e->removed) ++n;
  return n;
}
