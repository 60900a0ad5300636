// Stream-cache pins per (game object, event): collected through the nodes'
// CollectSources, pinned in the stream manager, and refreshed by watchers
// of the game-sync groups the choice depends on.
#include "sound/hierarchy/SndStreamPins.h"

#include <string.h>

#include "sound/core/SndCommands.h"
#include "sound/core/SndEngineGlobals.h"
#include "sound/core/SndMemoryMgr.h"
#include "sound/core/SndRTPCMgr.h"
#include "sound/core/SndStreamMgrInstance.h"
#include "sound/core/SndSwitches.h"
#include "sound/hierarchy/SndHierarchy.h"
#include "sound/hierarchy/SndHierarchyUtil.h"
#include "sound/stream/SndStreamMgr.h"

namespace {

using namespace sndhier;

// Marks a source without a file, which RefreshEntry skips. The same value goes out as cacheId when
// the type bits rule out using the file's own ID.
constexpr uint32_t kNoFile = 0xFFFFFFFFu;

class CSndPinWatcher;

// Both arrays stay sorted and free of duplicates through InsertSorted. Each ID in files is one the
// entry has to unpin later, and each ID in groups stands for one reference on that group's
// watcher.
struct PinRecord {
  uint32_t* groups;  // sorted
  uint32_t groupCount, groupCapacity;
  uint32_t* files;  // sorted
  uint32_t fileCount, fileCapacity;
  uint8_t priority;
};

// One entry per pair, sorted by game object address and then by event address. The entry owns its
// record and a reference on a non-null game object. It takes no reference on the event, so an
// event's entries must be removed before it is destroyed.
struct PinEntry {
  CSndRegisteredObj* gameObj;
  CSndEventItem* event;
  PinRecord* record;
};

struct WatchEntry {
  uint32_t group;
  CSndPinWatcher* watcher;
};

// The destructor only destroys the mutex. The entry array is freed by RemoveEntry with the last
// entry, the watch array by CSndPinWatcher::Release with the last watcher.
struct PinTables {
  PinTables() { SndMutexInitRecursive(&lock); }
  ~PinTables() { SndMutexDestroy(&lock); }
  SndMutex lock;
  PinEntry* entries = nullptr;
  uint32_t count = 0, capacity = 0;
  WatchEntry* watches = nullptr;
  uint32_t watchCount = 0, watchCapacity = 0;
};
PinTables g_pins;

bool Before(const PinEntry& e, const CSndRegisteredObj* o, const CSndEventItem* ev) {
  auto a = uintptr_t(e.gameObj), b = uintptr_t(o);
  return a != b ? a < b : uintptr_t(e.event) < uintptr_t(ev);
}

// Index of the first entry not before (o, ev).
uint32_t LowerBound(const CSndRegisteredObj* o, const CSndEventItem* ev) {
  // Binary search over the half-open range [lo, hi). The result equals count when every entry
  // sorts before the pair, so callers compare it with count before reading the slot.
  uint32_t lo = 0, hi = g_pins.count;
  while (lo < hi) {
    const uint32_t mid = (lo + hi) / 2;
    if (Before(g_pins.entries[mid], o, ev)) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

// Sorted u32 set insertion; false when the array cannot grow.
bool InsertSorted(uint32_t*& a, uint32_t& count, uint32_t& capacity, uint32_t v) {
  uint32_t i = 0;
  while (i < count && a[i] < v) ++i;
  // A value already present counts as success and changes nothing. With {3, 5, 9}, inserting 5
  // stops at index 1 and returns here, while 7 stops at index 2 and moves 9 up one place.
  if (i < count && a[i] == v) return true;
  if (count == capacity && !Grow(a, capacity, 4)) return false;
  memmove(a + i + 1, a + i, (count - i) * sizeof *a);
  a[i] = v;
  ++count;
  return true;
}
bool ContainsSorted(const uint32_t* a, uint32_t count, uint32_t v) {
  for (uint32_t i = 0; i < count && a[i] <= v; ++i)
    if (a[i] == v) return true;
  return false;
}

CSndStreamMgr* Streams() { return SND::StreamMgr::GetInstance(); }

void RefreshEntry(PinEntry& e, uint32_t changedGroup, uint32_t newValue);

class CSndPinWatcher final : public CSndSwitchAware {
 public:
  CSndPinWatcher(uint32_t type, uint32_t id) : groupType(type), groupID(id) {}
  ~CSndPinWatcher() override { SndSwitchAwareUnsubscribe(this); }
  void OnSwitchChange(uint32_t value, const SndRTPCKey& key, uintptr_t filter) override {
    CSndScopedLock hold(&g_pins.lock);
    const auto* overridden = reinterpret_cast<const CSndRtpcOverrideTest*>(filter);
    // A null event sorts ahead of real ones, so the search lands on the first entry of this game
    // object and the walk ends at the first entry of another. A change without a game object walks
    // the whole table.
    for (uint32_t i = key.gameObj ? LowerBound(key.gameObj, nullptr) : 0; i < g_pins.count; ++i) {
      PinEntry& e = g_pins.entries[i];
      if (key.gameObj && e.gameObj != key.gameObj) break;
      if (!key.gameObj && overridden) {
        // A game object with a value of its own keeps its pins; the walk
        // goes on past it.
        SndRTPCKey own;
        own.gameObj = e.gameObj;
        if (overridden->IsOverridden(own)) continue;
      }
      // The refresh may add watchers but leaves the entries array alone, so the index and the
      // reference stay valid through the loop.
      if (ContainsSorted(e.record->groups, e.record->groupCount, groupID)) RefreshEntry(e, groupID, value);
    }
  }
  int32_t AddRef() { return ++refs; }
  int32_t Release();

  uint32_t groupType, groupID;
  int32_t refs = 1;
};

int32_t CSndPinWatcher::Release() {
  // The count is a plain integer. Watch and Unwatch, which change it, run with g_pins.lock held.
  if (--refs > 0) return refs;
  for (uint32_t i = 0; i < g_pins.watchCount; ++i) {
    if (g_pins.watches[i].watcher != this) continue;
    memmove(g_pins.watches + i, g_pins.watches + i + 1, (g_pins.watchCount - i - 1) * sizeof *g_pins.watches);
    --g_pins.watchCount;
    break;
  }
  if (!g_pins.watchCount) {
    FreeArray(g_pins.watches);
    g_pins.watches = nullptr;
    g_pins.watchCapacity = 0;
  }
  // Deleting the watcher also ends its subscription, through the destructor.
  SndDelete(Pool(), this);
  return 0;
}

// One more use of the watcher of a group, made and subscribed on first use.
bool Watch(uint32_t type, uint32_t group) {
  uint32_t i = 0;
  while (i < g_pins.watchCount && g_pins.watches[i].group < group) ++i;
  if (i < g_pins.watchCount && g_pins.watches[i].group == group) {
    g_pins.watches[i].watcher->AddRef();
    return true;
  }
  // The slot is secured before the watcher subscribes, so no step after a successful subscription
  // can fail and need undoing.
  if (g_pins.watchCount == g_pins.watchCapacity && !Grow(g_pins.watches, g_pins.watchCapacity, 1)) return false;
  auto* w = SndNew<CSndPinWatcher>(Pool(), type, group);
  if (!w) return false;
  if (SndSwitchAwareSubscribe(w, group, type) != SND_Success) {
    SndDelete(Pool(), w);
    return false;
  }
  memmove(g_pins.watches + i + 1, g_pins.watches + i, (g_pins.watchCount - i) * sizeof *g_pins.watches);
  g_pins.watches[i] = {group, w};
  ++g_pins.watchCount;
  return true;
}

void Unwatch(uint32_t group) {
  for (uint32_t i = 0; i < g_pins.watchCount; ++i)
    if (g_pins.watches[i].group == group) {
      g_pins.watches[i].watcher->Release();
      return;
    }
}

void CollectEventSources(CSndEventItem* ev, SndSourceCollector& c) {
  for (CSndActionItem* a = ev->pActions; a; a = a->pNextInEvent) {
    // Actions of other types add nothing, and a target that is not found is skipped. FindNode
    // hands back a reference, given up once the sources are collected.
    if (a->eActionType != 0x0403) continue;
    if (auto* n = FindNode<CSndHierarchyNode>(a->targetID, false)) {
      n->CollectSources(c);
      n->Release();
    }
  }
}

void RefreshEntry(PinEntry& e, uint32_t changedGroup, uint32_t newValue) {
  PinRecord* r = e.record;
  // The old list is set aside and the record starts again from an empty set, so the old pins can
  // be released after the new ones are made.
  uint32_t* oldFiles = r->files;
  const uint32_t oldCount = r->fileCount;
  r->files = nullptr;
  r->fileCount = r->fileCapacity = 0;
  SndSourceCollector c;
  // The changed group and its new value travel in the collector, where a switch container of that
  // group uses them instead of looking the value up.
  SndSourceCollectorInit(&c, e.gameObj, changedGroup, newValue);
  CollectEventSources(e.event, c);
  CSndStreamMgr* streams = Streams();
  for (uint32_t i = 0; i < c.sourceCount; ++i) {
    const CSndSourceDescription* s = c.sources[i];
    if (s->file == kNoFile || !s->size) continue;
    if (ContainsSorted(r->files, r->fileCount, s->file)) continue;
    // The file is recorded before it is pinned. One that cannot be recorded is not pinned, because
    // nothing would unpin it later.
    if (!InsertSorted(r->files, r->fileCount, r->fileCapacity, s->file)) continue;
    if (!streams) continue;
    SndFileOpenFlags flags = {};
    flags.codecId = s->codec >> 16;
    flags.isLanguageSpecific = s->typeWord & 1;
    flags.clientFlag = (s->typeWord >> 9) & 1;
    // Bit 8 or bit 11 of the type word withholds the cache ID. A type word of 0x201 sets the
    // language and client flags and, as 0x201 & 0x900 is 0, keeps the file ID as cacheId.
    flags.cacheId = (s->typeWord & 0x900) ? kNoFile : s->file;
    flags.pinSize = s->size;
    streams->PinFile(s->file, &flags, int8_t(r->priority));
  }
  // A file in both lists was pinned once more above and stays pinned.
  for (uint32_t i = 0; i < oldCount; ++i)
    if (streams) streams->UnpinFile(oldFiles[i], int8_t(r->priority));
  FreeArray(oldFiles);
  for (uint32_t i = 0; i < c.groupCount; ++i) {
    const uint32_t group = c.groups[i].id;
    // Groups are only added here. An entry keeps watching a group that the current choice no
    // longer consults until RemoveEntry, so a refresh cannot drop the watcher whose notification
    // is running.
    if (ContainsSorted(r->groups, r->groupCount, group)) continue;
    if (!Watch(c.groups[i].type, group)) continue;
    // Gives back the reference Watch just took, since a group missing from the record would never
    // be released by RemoveEntry.
    if (!InsertSorted(r->groups, r->groupCount, r->groupCapacity, group)) Unwatch(group);
  }
  SndSourceCollectorFree(&c);
}

// Unpins, lets go of the watchers and the game object, frees the record,
// removes the entry.
void RemoveEntry(uint32_t i) {
  // Taken as a copy because the move below overwrites this slot.
  PinEntry e = g_pins.entries[i];
  memmove(g_pins.entries + i, g_pins.entries + i + 1, (g_pins.count - i - 1) * sizeof *g_pins.entries);
  --g_pins.count;
  if (PinRecord* r = e.record) {
    if (CSndStreamMgr* streams = Streams())
      for (uint32_t f = 0; f < r->fileCount; ++f) streams->UnpinFile(r->files[f], int8_t(r->priority));
    for (uint32_t g = 0; g < r->groupCount; ++g) Unwatch(r->groups[g]);
    FreeArray(r->files);
    FreeArray(r->groups);
    SndDelete(Pool(), r);
  }
  if (e.gameObj) SndGameObjectRelease(e.gameObj);
  if (!g_pins.count) {
    FreeArray(g_pins.entries);
    g_pins.entries = nullptr;
    g_pins.capacity = 0;
  }
}

}  // namespace

void SndPinEventMedia(CSndEventItem* ev, CSndRegisteredObj* o, uint8_t priority) {
  CSndScopedLock hold(&g_pins.lock);
  const uint32_t i = LowerBound(o, ev);
  if (i < g_pins.count && g_pins.entries[i].gameObj == o && g_pins.entries[i].event == ev) {
    PinRecord* r = g_pins.entries[i].record;
    // Pins of one pair do not nest: a repeat changes at most the priority, without collecting the
    // sources again, and a single unpin removes the entry.
    if (r->priority == priority) return;
    if (CSndStreamMgr* streams = Streams())
      for (uint32_t f = 0; f < r->fileCount; ++f)
        streams->UpdatePinPriority(r->files[f], int8_t(priority), int8_t(r->priority));
    r->priority = priority;
    return;
  }
  auto* r = SndNew<PinRecord>(Pool());
  if (!r) return;
  *r = {};
  r->priority = priority;
  if (g_pins.count == g_pins.capacity && !Grow(g_pins.entries, g_pins.capacity, 1)) {
    SndDelete(Pool(), r);
    return;
  }
  memmove(g_pins.entries + i + 1, g_pins.entries + i, (g_pins.count - i) * sizeof *g_pins.entries);
  g_pins.entries[i] = {o, ev, r};
  ++g_pins.count;
  // A pin without game object holds none.
  if (o) SndGameObjectAddRef(o);
  // The record is still empty, so this first refresh only adds pins and watchers.
  RefreshEntry(g_pins.entries[i], 0, 0);
}

void SndUnpinEventMedia(CSndEventItem* ev, CSndRegisteredObj* o) {
  CSndScopedLock hold(&g_pins.lock);
  const uint32_t i = LowerBound(o, ev);
  if (i < g_pins.count && g_pins.entries[i].gameObj == o && g_pins.entries[i].event == ev) RemoveEntry(i);
}

void SndUnpinAllOfEvent(CSndEventItem* ev) {
  CSndScopedLock hold(&g_pins.lock);
  // Walks from the end because RemoveEntry moves later entries down; the indices still to be
  // visited are unaffected.
  for (uint32_t i = g_pins.count; i-- > 0;)
    if (g_pins.entries[i].event == ev) RemoveEntry(i);
}

void SndPinEventRecord(const uint8_t* body, bool execute) {
  SndCmdPinEvent b;
  memcpy(&b, body, sizeof b);
  auto* ev = static_cast<CSndEventItem*>(b.event);
  if (!ev) return;
  if (execute) {
    CSndRegisteredObj* o = nullptr;
    if (b.gameObj != SND_INVALID_GAME_OBJECT && g_snd.gameObjects)
      o = SndGameObjectRegistryGet(g_snd.gameObjects, b.gameObj);
    // A game object that is not registered pins nothing.
    if (o || b.gameObj == SND_INVALID_GAME_OBJECT) {
      if (b.pin) SndPinEventMedia(ev, o, b.priority);
      else SndUnpinEventMedia(ev, o);
    }
    if (o) SndGameObjectRelease(o);
  }
  // The record carries a reference on the event, which is given back whether the record is
  // executed or discarded.
  ev->Release();
}

uint32_t SndPinEntryCount() {
  CSndScopedLock hold(&g_pins.lock);
  return g_pins.count;
}

uint32_t SndPinWatcherCount() {
  CSndScopedLock hold(&g_pins.lock);
  return g_pins.watchCount;
}
