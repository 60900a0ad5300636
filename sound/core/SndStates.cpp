/*
 * Keeps the current state of each state group and moves the property values of the group's members
 * when that state changes. A member entry belongs to one owner, sits in its group's linked list,
 * and binds state IDs to reference-counted state objects that hold the target values. SetState
 * notifies followers, lets a hook take the change over, then walks the members and starts,
 * redirects or skips a fade per property; fades report back through SetStateValue. Each running
 * fade holds one activity count on the owner, which must be given back whenever the fade is
 * dropped. The registry also records which group values are prepared and passes changes on to the
 * subscribed preparers.
 */
#include "sound/core/SndStates.h"

#include <string.h>

#include "sound/core/SndEngineGlobals.h"
#include "sound/core/SndGrowArray.h"
#include "sound/core/SndMemoryMgr.h"

namespace {

inline SndPoolId Pool() { return SND::DefaultPoolId(); }

// Null while there is no object index, so callers test it before a lookup or an insert.
CSndIndexTable* StateTable() {
  CSndObjectIndex* idx = SndGetObjectIndex();
  return idx ? &idx->tables[SND_TABLE_STATES] : nullptr;
}

// The activity kind under which running state fades are counted on an owner.
constexpr uint32_t kActivityStates = 3;
constexpr uint32_t kLinearCurve = 4;
constexpr uint8_t kStateProperties = 6;  // volume, voice volume, pitch, low-pass, high-pass, bus volume

}  // namespace

// --- state objects -------------------------------------------------------------

CSndStateItem::~CSndStateItem() { SndPropBundle::Free(&props); }
int32_t CSndStateItem::AddRef() { return SndIndexedAddRef(StateTable(), this); }
int32_t CSndStateItem::Release() { return SndIndexedRelease(StateTable(), this); }

// `out` is left untouched when the property is absent; SetState relies on this to keep its default
// of 0.
bool CSndStateItem::Value(uint8_t id, float* out) const {
  void* v = SndPropBundle::Find(props, id, 4);
  if (!v) return false;
  memcpy(out, v, 4);
  return true;
}

CSndStateItem* SndStateItemCreate(SndUniqueID id) {
  auto* s = SndNew<CSndStateItem>(Pool(), id);
  if (!s) return nullptr;
  // An object with ID 0 is not entered in the table, so it cannot be found by ID.
  if (id && StateTable()) StateTable()->Insert(s);
  return s;
}

// Byte 4 holds the count n, followed by n one-byte property IDs and then n four-byte values. With
// n = 2 the body needs 5 + 2 * 5 = 15 bytes: IDs at 5 and 6, values from 7 on. Bytes 0 to 3 are
// not read here.
SNDRESULT SndStateItemReadBody(CSndStateItem* item, const uint8_t* body, uint32_t size) {
  if (size < 5) return SND_BankReadError;
  uint32_t n = body[4];
  if (size < 5 + n * 5) return SND_BankReadError;
  bool failed;
  uint8_t* b = SndPropBundle::Make(n, body + 5, body + 5 + n, 4, &failed);
  if (failed) return SND_InsufficientMemory;
  // The old bundle goes only after the new one has been built, so a failure leaves the item
  // unchanged.
  SndPropBundle::Free(&item->props);
  item->props = b;
  return SND_Success;
}

// --- state-group entries ------------------------------------------------------

void CSndStateGroupEntry::SetStateValue(uint8_t id, float value, bool finished) {
  if (SndStateValue* v = Find(id)) {
    v->value = value;
    // A finished fade gives back the activity count SetState took for it. Without a stored fade
    // there is no count to return, so the owner's balance is left alone.
    if (finished && v->Fade()) {
      v->SetFade(nullptr);
      owner->DecrementActivity(kActivityStates);
    }
  }
  owner->Refresh(0);
}

CSndStateGroupEntry* SndStateEntryCreate(CSndStatePropertyOwner* owner, uint32_t groupID) {
  if (!g_snd.states) return nullptr;
  auto* e = SndNew<CSndStateGroupEntry>(Pool());
  if (!e) return nullptr;
  e->owner = owner;
  e->groupID = groupID;
  // An unknown group makes this fail, so the group has to be added before its entries are created.
  if (g_snd.states->AddMember(groupID, e) != SND_Success) {
    SndDelete(Pool(), e);
    return nullptr;
  }
  // A new entry starts in the group's present state, but no property values are applied here.
  e->currentState = g_snd.states->GetCurrent(groupID);
  return e;
}

// Values stay where the fades had brought them. Removing the entry as the fade's user, clearing
// the pointer and lowering the activity count belong together.
void SndStateEntryStopFades(CSndStateGroupEntry* e) {
  for (uint32_t i = 0; i < SndPropBundle::Count(e->values); ++i) {
    auto* v = static_cast<SndStateValue*>(SndPropBundle::ValueAt(e->values, i, sizeof(SndStateValue)));
    if (!v->Fade()) continue;
    SndFadeTransitionRemoveUser(v->Fade(), e);
    v->SetFade(nullptr);
    e->owner->DecrementActivity(kActivityStates);
  }
}

void SndStateEntryDestroy(CSndStateGroupEntry* e) {
  if (!e) return;
  // Fades go first because they hold this entry as their user, then the entry leaves its group's
  // list; only then can its memory be released.
  SndStateEntryStopFades(e);
  if (g_snd.states) g_snd.states->RemoveMember(e->groupID, e);
  for (uint32_t i = 0; i < e->bindingCount; ++i) e->bindings[i].item->Release();
  SND::MemoryMgr::Release(Pool(), e->bindings);
  SndPropBundle::Free(&e->values);
  SndDelete(Pool(), e);
}

CSndStateItem* SndStateEntryFindPropertySet(const CSndStateGroupEntry* e, uint32_t stateID) {
  for (uint32_t i = 0; i < e->bindingCount; ++i)
    if (e->bindings[i].stateID == stateID) return e->bindings[i].item;
  return nullptr;
}

// Binds an object to a state, replacing an earlier binding for the same state. When the object
// cannot be found, the earlier binding is still removed and the call reports that the object is
// not loaded.
SNDRESULT SndStateEntrySetStateObject(CSndStateGroupEntry* e, uint32_t objectID, uint32_t stateID) {
  CSndIndexTable* table = StateTable();
  // The lookup takes a reference, which the new binding keeps until it is replaced or the entry is
  // destroyed.
  auto* item = table ? static_cast<CSndStateItem*>(table->FindAndRetain(objectID)) : nullptr;
  for (uint32_t i = 0; i < e->bindingCount; ++i) {
    if (e->bindings[i].stateID != stateID) continue;
    if (item && e->bindings[i].item == item) {
      // The binding already holds a reference to this item, so the one just taken is surplus.
      item->Release();
      return SND_Success;
    }
    e->bindings[i].item->Release();
    // The last binding fills the gap; lookups go by state ID, so the order does not matter.
    e->bindings[i] = e->bindings[--e->bindingCount];
    break;
  }
  if (!item) return SND_StateObjectNotLoaded;
  if (!SndGrowArray(e->bindings, e->bindingCount, e->bindingCapacity)) {
    item->Release();
    return SND_InsufficientMemory;
  }
  e->bindings[e->bindingCount++] = {stateID, item, objectID};
  SndStateSetOwner(item, e->owner);
  return SND_Success;
}

// Brings the values to the current state without a transition and without refreshing the owner,
// unlike SetState. With no object bound to that state, running fades stop and the values become 0.
void SndStateEntryApplyProperties(CSndStateGroupEntry* e) {
  CSndStateItem* item = SndStateEntryFindPropertySet(e, e->currentState);
  if (!item) {
    SndStateEntryStopFades(e);
    for (uint32_t i = 0; i < SndPropBundle::Count(e->values); ++i)
      static_cast<SndStateValue*>(SndPropBundle::ValueAt(e->values, i, sizeof(SndStateValue)))->value = 0.0f;
    return;
  }
  for (uint32_t i = 0; i < SndPropBundle::Count(item->props); ++i) {
    uint8_t id = SndPropBundle::IdAt(item->props, i);
    float target;
    memcpy(&target, SndPropBundle::ValueAt(item->props, i, 4), 4);
    if (SndStateValue* v = e->Find(id)) {
      // A running fade is kept and given the new target with a time of 0, so its activity count
      // stays balanced.
      if (v->Fade()) SndFadeTransitionChangeTarget(v->Fade(), id, target, 0, kLinearCurve, 1);
      else v->value = target;
      continue;
    }
    SndStateValue nv;
    nv.value = target;
    nv.SetFade(nullptr);
    SndPropBundle::Put(&e->values, id, &nv, sizeof nv);
  }
}

void SndStateEntryPauseResume(CSndStateGroupEntry* e, bool pause) {
  for (uint32_t i = 0; i < SndPropBundle::Count(e->values); ++i) {
    auto* v = static_cast<SndStateValue*>(SndPropBundle::ValueAt(e->values, i, sizeof(SndStateValue)));
    if (!v->Fade()) continue;
    if (pause) SndFadeTransitionPause(v->Fade());
    else SndFadeTransitionResume(v->Fade());
  }
}

// --- the state manager ----------------------------------------------------------

CSndStateGroupRegistry::CSndStateGroupRegistry()
    : groups_(nullptr), groupCount_(0), groupCapacity_(0), followers_(), observers_(), followerCount_(0),
      notifying_(false), purgePending_(false), prep_() {
  // Recursive because PrepareGameSync calls the preparers while holding it, and a preparer may
  // call the registry again on the same thread.
  SndMutexInitRecursive(&prepLock_);
}

CSndStateGroupRegistry::~CSndStateGroupRegistry() { SndMutexDestroy(&prepLock_); }

SNDRESULT CSndStateGroupRegistry::Init() {
  NodeList* lists[] = {&followers_, &observers_};
  for (NodeList* l : lists) {
    l->block = static_cast<ListNode*>(SND::MemoryMgr::Allocate(Pool(), 8 * sizeof(ListNode)));
    if (!l->block) return SND_InsufficientMemory;
    // Chains the eight nodes of the block into the free list, the last one ending it. TakeNode
    // allocates single nodes once these are used up.
    for (uint32_t i = 0; i < 8; ++i) l->block[i].next = i + 1 < 8 ? &l->block[i + 1] : nullptr;
    l->freeNodes = l->block;
  }
  return SND_Success;
}

void CSndStateGroupRegistry::FreeList(NodeList* l) {
  while (ListNode* n = l->head) {
    l->head = n->next;
    // Nodes inside the block are released with it as a whole; only those allocated singly are
    // released here.
    if (n < l->block || n >= l->block + 8) SND::MemoryMgr::Release(Pool(), n);
  }
  SND::MemoryMgr::Release(Pool(), l->block);
  *l = NodeList();
}

SNDRESULT CSndStateGroupRegistry::Term() {
  // Mode 0 removes groups even if they still have members.
  RemoveGroups(0);
  SND::MemoryMgr::Release(Pool(), groups_);
  groups_ = nullptr;
  groupCapacity_ = 0;
  FreeList(&followers_);
  FreeList(&observers_);
  followerCount_ = 0;
  CSndScopedLock hold(&prepLock_);
  for (PrepRecord*& head : prep_) {
    while (PrepRecord* r = head) {
      head = r->next;
      SND::MemoryMgr::Release(Pool(), r->values);
      SND::MemoryMgr::Release(Pool(), r);
    }
  }
  return SND_Success;
}

CSndStateGroupRegistry::Group* CSndStateGroupRegistry::FindGroup(uint32_t id) const {
  for (uint32_t i = 0; i < groupCount_; ++i)
    if (groups_[i].id == id) return groups_[i].group;
  return nullptr;
}

SNDRESULT CSndStateGroupRegistry::AddGroup(uint32_t id) {
  // Adding a group again succeeds and keeps its current state, transitions and members.
  if (FindGroup(id)) return SND_Success;
  auto* g = static_cast<Group*>(SND::MemoryMgr::Allocate(Pool(), sizeof(Group)));
  if (!g) return SND_Fail;
  // Zeroing gives a new group state 0, a default time of 0 ms and no members or transitions.
  memset(g, 0, sizeof *g);
  if (!SndGrowArray(groups_, groupCount_, groupCapacity_)) {
    SND::MemoryMgr::Release(Pool(), g);
    return SND_Fail;
  }
  groups_[groupCount_++] = {id, g};
  return SND_Success;
}

SNDRESULT CSndStateGroupRegistry::SetDefaultTime(uint32_t id, uint32_t ms) {
  Group* g = FindGroup(id);
  if (!g) return SND_InvalidStateGroup;
  g->defaultMs = ms;
  return SND_Success;
}

SNDRESULT CSndStateGroupRegistry::AddTransition(uint32_t id, uint32_t from, uint32_t to, uint32_t ms,
                                                bool bothWays) {
  Group* g = FindGroup(id);
  if (!g) return SND_InvalidStateGroup;
  // The second pass swaps the two ends: from 1 to 2 in 500 ms both ways stores 1 to 2 and 2 to 1.
  // A pair already present only gets the new time, so a pair is listed once.
  for (uint32_t pass = 0; pass < (bothWays ? 2u : 1u); ++pass) {
    uint32_t a = pass ? to : from, b = pass ? from : to;
    bool done = false;
    for (uint32_t i = 0; i < g->transitionCount && !done; ++i) {
      if (g->transitions[i].from == a && g->transitions[i].to == b) {
        g->transitions[i].ms = ms;
        done = true;
      }
    }
    if (done) continue;
    if (!SndGrowArray(g->transitions, g->transitionCount, g->transitionCapacity)) return SND_Fail;
    g->transitions[g->transitionCount++] = {a, b, ms};
  }
  return SND_Success;
}

// A time set for exactly this pair wins over the group's default; an unknown group gives 0.
uint32_t CSndStateGroupRegistry::TransitionTime(uint32_t id, uint32_t from, uint32_t to) const {
  Group* g = FindGroup(id);
  if (!g) return 0;
  for (uint32_t i = 0; i < g->transitionCount; ++i)
    if (g->transitions[i].from == from && g->transitions[i].to == to) return g->transitions[i].ms;
  return g->defaultMs;
}

SNDRESULT CSndStateGroupRegistry::AddMember(uint32_t id, CSndStateGroupEntry* e) {
  Group* g = FindGroup(id);
  if (!g) return SND_InvalidStateGroup;
  // The list runs through the entry's own link, so joining needs no allocation, and an entry can
  // be in one group's list at a time.
  e->link = g->members;
  g->members = e;
  return SND_Success;
}

SNDRESULT CSndStateGroupRegistry::RemoveMember(uint32_t id, CSndStateGroupEntry* e) {
  Group* g = FindGroup(id);
  if (!g) return SND_InvalidStateGroup;
  // `p` points at the link that leads to the entry, so the first member is removed in the same way
  // as the others.
  for (CSndStateGroupEntry** p = &g->members; *p; p = &(*p)->link) {
    if (*p == e) {
      *p = e->link;
      e->link = nullptr;
      break;
    }
  }
  return SND_Success;
}

uint32_t CSndStateGroupRegistry::GetCurrent(uint32_t id) const {
  Group* g = FindGroup(id);
  return g ? g->current : 0;
}

SNDRESULT CSndStateGroupRegistry::RemoveGroups(uint32_t mode) {
  // Walking down from the end makes the swap with the last group sound: the one moved into the gap
  // has already been visited. With A, B, C in mode 1 and only A empty, C and B are kept, then C
  // takes A's place.
  for (uint32_t i = groupCount_; i-- > 0;) {
    Group* g = groups_[i].group;
    // Mode 1 keeps the groups that still have members.
    if (mode == 1 && g->members) continue;
    SND::MemoryMgr::Release(Pool(), g->transitions);
    SND::MemoryMgr::Release(Pool(), g);
    groups_[i] = groups_[--groupCount_];
  }
  return SND_Success;
}

void CSndStateGroupRegistry::SetState(uint32_t id, uint32_t state, bool immediate, bool bypassHook) {
  Group* g = FindGroup(id);
  if (!g) return;
  if (!bypassHook) {
    // Followers hear of the change before the hook can defer it. A later call that applies it with
    // the hook bypassed does not notify them a second time.
    NotifyFollowers(id, g->current, state);
    // The hook (the music engine) may take the change over and apply it
    // later, at a musical sync point, with the hook bypassed.
    if (g_snd.stateChangeHook && !immediate && g_snd.stateChangeHook(id, state) != 0) return;
  }
  uint32_t ms = 0;
  if (!immediate) {
    // An immediate change goes on even to the same state, which puts members whose values differ
    // on their targets.
    if (state == g->current) return;
    ms = TransitionTime(id, g->current, state);
  }
  // The time is signed from here on, so larger values are cut to the largest signed one instead of
  // turning negative.
  int32_t time = ms > uint32_t(INT32_MAX) ? INT32_MAX : int32_t(ms);
  for (CSndStateGroupEntry* e = g->members; e; e = e->link) {
    e->currentState = state;
    CSndStateItem* item = SndStateEntryFindPropertySet(e, state);
    bool refresh = false;
    for (uint8_t pid = 0; pid < kStateProperties; ++pid) {
      float target = 0.0f;
      // A property the new state does not set keeps the target 0. A value of -6 therefore moves
      // back to 0 when the new state has no entry for it.
      if (item) item->Value(pid, &target);
      SndStateValue* v = e->Find(pid);
      if (v && v->Fade()) {
        // The fade under way is redirected, and it already has its activity count, so none is
        // added.
        SndFadeTransitionChangeTarget(v->Fade(), pid, target, time, kLinearCurve, 1);
        continue;
      }
      float current = v ? v->value : 0.0f;
      // Also covers a property with no stored value and a target of 0, so no room is taken for it.
      if (current == target) continue;
      if (!v) {
        SndStateValue zero;
        zero.value = 0.0f;
        zero.SetFade(nullptr);
        // Without room for the value there is nothing a fade could move.
        if (SndPropBundle::Put(&e->values, pid, &zero, sizeof zero) != SND_Success) continue;
      }
      SndTransitionParams p = {e, pid, current, target, time, kLinearCurve, SndPropertyFadesInDb(pid), false, false};
      CSndFadeTransition* f = g_snd.transitions ? SndTransitionListAdd(g_snd.transitions, &p, true, 0) : nullptr;
      // Covers both a missing transition list and a refused fade. The owner is refreshed once
      // after all properties rather than for each one.
      if (!f) {
        // Refused: the value is the target at once.
        e->Find(pid)->value = target;
        refresh = true;
        continue;
      }
      e->Find(pid)->SetFade(f);
      if (!e->owner->IncrementActivity(kActivityStates)) {
        // Cleared before SetStateValue is called as finished; otherwise that call would give back
        // an activity count that was never taken.
        e->Find(pid)->SetFade(nullptr);
        SndFadeTransitionRemoveUser(f, e);
        e->SetStateValue(pid, target, true);
      }
    }
    if (refresh) e->owner->Refresh(0);
  }
  // Only reached when the change is applied here. If the hook took it over, the group stays in its
  // old state until the later call.
  g->current = state;
}

// --- followers and observers -------------------------------------------------

CSndStateGroupRegistry::ListNode* CSndStateGroupRegistry::TakeNode(NodeList* l) {
  // Uses the block's free nodes first and the pool after that. The node goes to the tail, so
  // objects are called in the order they were registered.
  ListNode* n = l->freeNodes;
  if (n) l->freeNodes = n->next;
  else n = static_cast<ListNode*>(SND::MemoryMgr::Allocate(Pool(), sizeof(ListNode)));
  if (!n) return nullptr;
  // Clears the old free-list link and leaves filter and object empty for the caller to fill in.
  memset(n, 0, sizeof *n);
  ListNode** tail = &l->head;
  while (*tail) tail = &(*tail)->next;
  *tail = n;
  ++l->count;
  return n;
}

void CSndStateGroupRegistry::Recycle(NodeList* l, ListNode* n) {
  --l->count;
  // The address tells a block node, which goes back to the free list, from a singly allocated one,
  // which is released. The caller must have unlinked the node already.
  if (l->block && n >= l->block && n < l->block + 8) {
    n->next = l->freeNodes;
    l->freeNodes = n;
  } else {
    SND::MemoryMgr::Release(Pool(), n);
  }
}

SNDRESULT CSndStateGroupRegistry::AddFollower(CSndSwitchAware* follower, uint32_t group) {
  if (!follower) return SND_InvalidParameter;
  ListNode* n = TakeNode(&followers_);
  if (!n) return SND_Fail;
  n->object = follower;
  n->filter = group;
  ++followerCount_;
  return SND_Success;
}

// Removes every registration of the follower, whatever the group.
SNDRESULT CSndStateGroupRegistry::RemoveFollower(CSndSwitchAware* follower) {
  for (ListNode** p = &followers_.head; *p;) {
    ListNode* n = *p;
    if (n->object != follower) {
      p = &n->next;
      continue;
    }
    --followerCount_;
    if (notifying_) {
      // While NotifyFollowers walks the list, the node is only emptied, because unlinking it could
      // break the walk. The outermost notification removes it afterwards.
      n->object = nullptr;
      purgePending_ = true;
      p = &n->next;
    } else {
      *p = n->next;
      Recycle(&followers_, n);
    }
  }
  return SND_Success;
}

void CSndStateGroupRegistry::NotifyFollowers(uint32_t group, uint32_t oldState, uint32_t newState) {
  if (oldState == newState) return;
  // A follower may change another state from its callback and so nest this call. Only the
  // outermost call purges emptied nodes, when no walk is in progress any more.
  bool outer = !notifying_;
  notifying_ = true;
  SndRTPCKey global;
  for (ListNode* n = followers_.head; n; n = n->next)
    if (n->filter == group && n->object) static_cast<CSndSwitchAware*>(n->object)->OnSwitchChange(newState, global, 0);
  if (!outer) return;
  if (purgePending_) {
    for (ListNode** p = &followers_.head; *p;) {
      ListNode* n = *p;
      if (n->object) {
        p = &n->next;
        continue;
      }
      *p = n->next;
      Recycle(&followers_, n);
    }
  }
  notifying_ = false;
  purgePending_ = false;
}

// The node's group filter stays 0, which PostToObservers takes as a match for any group.
SNDRESULT CSndStateGroupRegistry::AddObserver(CSndStateObserver* observer, CSndRegisteredObj* objectFilter) {
  ListNode* n = TakeNode(&observers_);
  if (!n) return SND_Fail;
  n->object = observer;
  n->objectFilter = objectFilter;
  return SND_Success;
}

SNDRESULT CSndStateGroupRegistry::RemoveObserver(CSndStateObserver* observer) {
  for (ListNode** p = &observers_.head; *p;) {
    ListNode* n = *p;
    if (n->object != observer) {
      p = &n->next;
      continue;
    }
    *p = n->next;
    Recycle(&observers_, n);
  }
  return SND_Success;
}

void CSndStateGroupRegistry::PostToObservers(uint32_t id, CSndRegisteredObj* obj) {
  for (ListNode* n = observers_.head; n; n = n->next) {
    if (n->filter != 0 && n->filter != id) continue;
    // Without an object, observers are called whatever their object filter. With one, only those
    // registered for that same object are, so a null filter does not match it.
    if (obj && n->objectFilter != obj) continue;
    static_cast<CSndStateObserver*>(n->object)->OnPost(id);
  }
}

// --- preparation ----------------------------------------------------------------

CSndStateGroupRegistry::PrepRecord* CSndStateGroupRegistry::FindOrCreatePrep(uint32_t group, uint32_t groupType) {
  // State groups and other groups have separate lists, so a state group and a switch group with
  // the same ID do not share a record.
  PrepRecord*& head = prep_[groupType == SND_GROUP_STATE ? 1 : 0];
  for (PrepRecord* r = head; r; r = r->next)
    if (r->group == group) return r;
  auto* r = static_cast<PrepRecord*>(SND::MemoryMgr::Allocate(Pool(), sizeof(PrepRecord)));
  if (!r) return nullptr;
  memset(r, 0, sizeof *r);
  r->group = group;
  r->next = head;
  head = r;
  return r;
}

// Only looks up, so asking about an unknown group does not create a record for it.
CSndGameSyncPreparer* CSndStateGroupRegistry::FindPreparers(uint32_t group, uint32_t groupType) {
  CSndScopedLock hold(&prepLock_);
  for (PrepRecord* r = prep_[groupType == SND_GROUP_STATE ? 1 : 0]; r; r = r->next)
    if (r->group == group) return r->head;
  return nullptr;
}

SNDRESULT CSndStateGroupRegistry::SubscribePreparer(CSndGameSyncPreparer* s, uint32_t group, uint32_t groupType) {
  CSndScopedLock hold(&prepLock_);
  PrepRecord* r = FindOrCreatePrep(group, groupType);
  if (!r) return SND_Fail;
  s->nextPreparer = r->head;
  r->head = s;
  // New preparers go in at the head, so the tail is set only by the first one.
  if (!r->tail) r->tail = s;
  return SND_Success;
}

void CSndStateGroupRegistry::UnsubscribePreparer(CSndGameSyncPreparer* s, uint32_t group, uint32_t groupType) {
  CSndScopedLock hold(&prepLock_);
  PrepRecord* r = FindOrCreatePrep(group, groupType);
  if (!r) return;
  CSndGameSyncPreparer* prev = nullptr;
  // `prev` trails one step behind so that the tail can move back when the last preparer leaves; it
  // becomes null when the list is then empty.
  for (CSndGameSyncPreparer** p = &r->head; *p; prev = *p, p = &(*p)->nextPreparer) {
    if (*p != s) continue;
    *p = s->nextPreparer;
    if (r->tail == s) r->tail = prev;
    s->nextPreparer = nullptr;
    return;
  }
}

bool CSndStateGroupRegistry::IsPrepared(uint32_t groupType, uint32_t group, uint32_t value) {
  CSndScopedLock hold(&prepLock_);
  for (PrepRecord* r = prep_[groupType == SND_GROUP_STATE ? 1 : 0]; r; r = r->next) {
    if (r->group != group) continue;
    for (uint32_t i = 0; i < r->count; ++i)
      if (r->values[i] == value) return true;
  }
  return false;
}

// Prepared values form a set without counts: preparing a value twice is undone by a single
// unprepare, and a repeated request succeeds without calling the preparers.
SNDRESULT CSndStateGroupRegistry::PrepareGameSync(uint32_t groupType, uint32_t group, uint32_t value, bool prepare) {
  CSndScopedLock hold(&prepLock_);
  PrepRecord* r = FindOrCreatePrep(group, groupType);
  // Without a record nothing can have been prepared, so an unprepare has nothing to do and
  // succeeds.
  if (!r) return prepare ? SND_InsufficientMemory : SND_Success;
  // An index equal to the count means the value was not found.
  uint32_t at = r->count;
  for (uint32_t i = 0; i < r->count; ++i)
    if (r->values[i] == value) at = i;
  if (at == r->count) {
    if (!prepare) return SND_Success;
    if (!SndGrowArray(r->values, r->count, r->capacity, 4)) return SND_InsufficientMemory;
    r->values[r->count++] = value;
  } else {
    if (prepare) return SND_Success;
    r->values[at] = r->values[--r->count];
  }
  // The value list is updated before the preparers run, so IsPrepared already gives the new answer
  // if one of them asks.
  for (CSndGameSyncPreparer* s = r->head; s; s = s->nextPreparer) {
    SNDRESULT res = s->Prepare(value, prepare);
    if (res == SND_Success) continue;
    if (prepare) {
      // Undoes the preparers that had succeeded, stopping before the one that failed, and the
      // value is then taken out again. If the third of four fails, the first two are undone and
      // the fourth is not called.
      for (CSndGameSyncPreparer* u = r->head; u != s; u = u->nextPreparer) u->Prepare(value, false);
      for (uint32_t i = 0; i < r->count; ++i) {
        if (r->values[i] == value) {
          r->values[i] = r->values[--r->count];
          break;
        }
      }
    }
    return res;
  }
  return SND_Success;
}
