// Switch containers: the children of the current switch or state value,
// and, with continuous validation, the plays remembered so that a value
// change stops the old value's children and starts the new value's.
#include <string.h>

#include "sound/core/SndBankReader.h"
#include "sound/core/SndCommandProcessor.h"
#include "sound/core/SndEngineGlobals.h"
#include "sound/core/SndPlayingIds.h"
#include "sound/hierarchy/SndContainers.h"
#include "sound/hierarchy/SndHierarchyUtil.h"

namespace {

using namespace sndhier;

// Returns the node with a reference that the caller must release, or null when the ID is not
// found.
CSndSoundTreeNode* Lookup(SndUniqueID id) { return FindNode<CSndSoundTreeNode>(id, false); }

template <class T>
T* NewListNode() {
  // The memory is only zeroed and no constructor runs, so T must be a type for which all-zero
  // bytes are a valid start.
  auto* n = static_cast<T*>(SND::MemoryMgr::Allocate(Pool(), sizeof(T)));
  if (n) memset(n, 0, sizeof(T));
  return n;
}

template <class T>
void FreeList(T*& head) {
  // Frees the nodes themselves only. What a node owns, such as a child array, must be released
  // before this call.
  for (T* n = head; n;) {
    T* next = n->next;
    SND::MemoryMgr::Release(Pool(), n);
    n = next;
  }
  head = nullptr;
}

bool Matches(const SndSwitchPlayingItem* item, CSndRegisteredObj* o, SndPlayingID id) {
  // A null game object or a playing ID of 0 matches every item.
  return (!o || item->gameObj == o) && (!id || item->playingID == id);
}

}  // namespace

bool SndSwitchList::Contains(SndUniqueID id) const {
  for (uint32_t i = 0; i < count; ++i)
    if (children[i] == id) return true;
  return false;
}

// ---------------------------------------------------------------------------
// Shared by the multi-play containers

SNDRESULT SndMultiPlayChild(CSndMultiPlayNode* node, CSndSoundTreeNode* child, const SndPlayRequest& req,
                            CSndContinuousChain* chainUse, bool several) {
  // The request is copied so that the child can get its own chain context while the caller's
  // request stays unchanged for the next child.
  SndPlayRequest copy = req;
  SndContinuousContext ctx = {};
  if (req.playKind && req.chainContext) {
    SndContinuousContextCopy(&ctx, req.chainContext);
    // With several children each one gets a forked chain. A lone child takes the chain over
    // instead, when there is a chain use.
    if (several) {
      SNDRESULT r = SndMultiPlayForkChain(node, &ctx, req, chainUse);
      if (r != SND_Success) return r;
    } else if (chainUse) {
      SndMultiPlayReleaseChain(node, chainUse, &ctx.chain);
    }
    // The context lives on this stack frame, so the pointer is good only until the play step
    // returns.
    copy.chainContext = &ctx;
  }
  SNDRESULT r = SndNodePlayStep(child, copy);
  SndContinuousContextDestroy(&ctx);
  return r;
}

// ---------------------------------------------------------------------------
// Creation and body

CSndSwitchNode::CSndSwitchNode(SndUniqueID id) : CSndMultiPlayNode(id) {}

CSndSwitchNode::~CSndSwitchNode() {
  // Unsubscribing comes first, so no value change can reach a node whose lists are being freed.
  SndSwitchAwareUnsubscribe(this);
  for (SndSwitchPlayingItem* i = items; i; i = i->next)
    if (i->externals) SndExternalSourceArrayRelease(i->externals);
  FreeList(items);
  FreeList(settingsList);
  // The child arrays belong to the list nodes and have to go before FreeList releases those nodes.
  for (SndSwitchList* l = lists; l; l = l->next) FreeArray(l->children);
  FreeList(lists);
}

CSndSwitchNode* SndSwitchNodeCreate(SndUniqueID id) {
  auto* n = SndNew<CSndSwitchNode>(Pool(), id);
  if (n) SndNodeRegisterInIndex(n);
  return n;
}

SndSwitchList* CSndSwitchNode::ListOf(uint32_t value) const {
  // Null means the value has no list of its own; Play, ChangeValue and CollectSources then fall
  // back to the default value's list.
  for (SndSwitchList* l = lists; l; l = l->next)
    if (l->switchID == value) return l;
  return nullptr;
}

const SndSwitchChildSettings* CSndSwitchNode::SettingsOf(SndUniqueID child) const {
  // Null means the child has no settings, which callers treat as no flags set and fade times of 0.
  for (SndSwitchChildSettings* s = settingsList; s; s = s->next)
    if (s->child == child) return s;
  return nullptr;
}

namespace {

template <class T, class Match>
T* FindOrAppend(T*& head, Match match) {
  // Walks the links rather than the nodes, so a new node is appended at the end and an empty list
  // needs no special case. The new node is all zero and the caller must fill in its key, or later
  // searches would miss it. Null is returned when the allocation fails.
  T** link = &head;
  for (; *link; link = &(*link)->next)
    if (match(*link)) return *link;
  *link = NewListNode<T>();
  return *link;
}

}  // namespace

SNDRESULT SndSwitchNodeSetInitialValues(CSndSwitchNode* n, const uint8_t* body, uint32_t size) {
  const uint8_t* cursor = body + 4;
  uint32_t left = size - 4;
  SNDRESULT r = SndNodeSetInitialValues(n, cursor, left, false);
  if (r != SND_Success) return r;
  SndBankCursor c(cursor, left);
  const uint8_t groupType = c.U8();
  const uint32_t groupID = c.U32();
  const uint32_t defaultSwitch = c.U32();
  const uint8_t validation = c.U8();
  const uint32_t children = c.U32();
  if (!c.Reserve(children, 4)) return SND_BankReadError;
  const uint8_t* childIDs = c.Bytes(children * 4);
  if (c.overrun) return SND_BankReadError;
  // Subscribes on the first load and again only when the group differs. The fields below change
  // after the subscription succeeded, so a failure leaves the node with its previous group.
  if (!n->subscribed || groupType != n->groupType || groupID != n->groupID) {
    r = SndSwitchAwareSubscribe(n, groupID, groupType);
    if (r != SND_Success) return r;
    n->subscribed = true;
  }
  n->groupType = groupType;
  n->groupID = groupID;
  n->defaultSwitch = defaultSwitch;
  n->continuousValidation = validation != 0;
  if (n->ReserveChildren(n->childCount + children) != SND_Success) return SND_InsufficientMemory;
  for (uint32_t i = 0; i < children; ++i) {
    uint32_t id;
    memcpy(&id, childIDs + 4 * i, 4);
    if ((r = n->AddChildByID(id)) != SND_Success) return r;
  }

  const uint32_t switches = c.U32();
  if (!c.Reserve(switches, 8)) return SND_BankReadError;
  for (uint32_t s = 0; s < switches; ++s) {
    const uint32_t switchID = c.U32();
    const uint32_t k = c.U32();
    if (!c.Reserve(k, 4)) return SND_BankReadError;
    // A value that occurs again extends the list it already has, and a child may appear only once
    // in each list.
    SndSwitchList* list = FindOrAppend(n->lists, [&](SndSwitchList* l) { return l->switchID == switchID; });
    if (!list) return SND_Fail;
    list->switchID = switchID;
    for (uint32_t j = 0; j < k; ++j) {
      const uint32_t child = c.U32();
      if (list->Contains(child)) return SND_DuplicateChild;
      if (list->count == list->capacity && !Grow(list->children, list->capacity, 1)) return SND_Fail;
      list->children[list->count++] = child;
    }
  }

  const uint32_t settings = c.U32();
  // One settings entry takes 4 + 1 + 1 + 4 + 4 = 14 bytes.
  if (!c.Reserve(settings, 14)) return SND_BankReadError;
  for (uint32_t s = 0; s < settings; ++s) {
    const uint32_t child = c.U32();
    const uint8_t bits = c.U8(), mode = c.U8();
    const auto fadeOut = int32_t(c.U32());
    const auto fadeIn = int32_t(c.U32());
    SndSwitchChildSettings* cs =
        FindOrAppend(n->settingsList, [&](SndSwitchChildSettings* e) { return e->child == child; });
    if (!cs) return SND_Fail;
    cs->child = child;
    cs->fadeOutMs = fadeOut;
    cs->fadeInMs = fadeIn;
    // Bits 0 to 2 hold the mode and bits 3 and 4 the two flags. With bits 2 and mode 1 this gives
    // 1 | 16 = 17: ChangeValue stops the child with its fade-out, unless the new value's list
    // contains it too, in which case it plays on. With bits 1 the flag is 8, which Play tests to
    // start the child only on the first play of a value.
    cs->bits = uint8_t((mode & 7) | ((bits & 3) << 3));
  }
  return c.overrun ? SND_BankReadError : SND_Success;
}

// ---------------------------------------------------------------------------
// Play

uint32_t CSndSwitchNode::CurrentValue(const SndRTPCKey& key) {
  return SndSwitchAwareGetCurrentSwitch(this, key, groupID, groupType);
}

SNDRESULT CSndSwitchNode::Play(SndPlayRequest& req) {
  SndRTPCKey key;
  key.gameObj = req.gameObj;
  key.playingID = req.playingID;
  key.midiChannel = req.midiChannel;
  // Only these three statuses put the note into the key; for others it keeps its initial note.
  if (req.midiStatus == 128 || req.midiStatus == 144 || req.midiStatus == 160) key.midiNote = req.midiNote;
  uint32_t value = CurrentValue(key);

  // Plays with a MIDI status are not remembered, so a later value change does not restart them.
  if (continuousValidation && !req.midiStatus) {
    auto* item = NewListNode<SndSwitchPlayingItem>();
    // The activity count is raised first even when the allocation failed, so the decrement below
    // balances it on either failure.
    if (!IncrementActivity(3) || !item) {
      DecrementActivity(3);
      if (item) SND::MemoryMgr::Release(Pool(), item);
      return SND_Fail;
    }
    memcpy(item->playParams, req.playParams, sizeof item->playParams);
    item->externals = req.externals;
    if (item->externals) SndExternalSourceArrayAddRef(item->externals);
    item->playingID = req.playingID;
    item->gameObj = req.gameObj;
    item->pathDepth = req.pathDepth;
    memcpy(item->path, req.path, sizeof item->path);
    item->continuousMask = req.continuousMask;
    item->paused = req.pauseFlag;
    // The item is in the list before any child plays and stays there even when none starts, so a
    // later value change can still start children for it. It holds the external sources, the game
    // object, a pending action on the playing ID and one activity count, which DropItem gives
    // back.
    item->next = items;
    items = item;
    if (item->gameObj) SndGameObjectAddRef(item->gameObj);
    if (g_snd.playingIds && item->playingID) SndPlayingIdAddPendingAction(g_snd.playingIds, item->playingID);
  }

  CSndContinuousChain* use = nullptr;
  SndMultiPlayUseChain(&use, req, this);

  SndSwitchList* list = ListOf(value);
  if (!list) {
    // The value itself is replaced, so the game object's record below is kept under the default
    // value.
    value = defaultSwitch;
    list = ListOf(value);
  }
  uint32_t successes = 0;
  bool anyPlayed = false;
  SNDRESULT last = SND_Fail;
  if (list) {
    // The game object's record for this node: the last value and how many plays it had. From {5,
    // 2}, a play with value 5 gives {5, 3} and is not the first; a play with 7 gives {7, 1} and
    // is.
    uint32_t words[2];
    SndGameObjectGetNodeData(req.gameObj, ID(), words);
    bool first;
    if (words[0] == value) {
      first = words[1] == 0;
      ++words[1];
    } else {
      words[0] = value;
      words[1] = 1;
      first = true;
    }
    if (req.gameObj) SndGameObjectSetNodeData(req.gameObj, ID(), words);
    for (uint32_t i = 0; i < list->count; ++i) {
      const SndSwitchChildSettings* s = SettingsOf(list->children[i]);
      if (s && (s->bits & 8) && !first) continue;
      // A sequenced request stops at the first child that plays successfully; after a failure the
      // next child is still tried.
      if (req.sequenceValue && successes) continue;
      CSndSoundTreeNode* child = Lookup(list->children[i]);
      if (!child) continue;
      // Whether the chain is forked depends on the length of the list, not on how many children
      // end up playing.
      last = SndMultiPlayChild(this, child, req, use, list->count > 1);
      child->Release();
      anyPlayed = true;
      if (last == SND_Success) ++successes;
    }
  }

  SNDRESULT result;
  // A plain play reports the last child tried, and an empty or absent list counts as success. For
  // a continuous play, no success without continuous validation moves the chain on past this node;
  // otherwise the chain use taken above is let go.
  if (!req.playKind) {
    result = !list || !list->count ? SND_Success : anyPlayed ? last : SND_Fail;
  } else if (!successes && !continuousValidation) {
    result = SndMultiPlayContinueChain(this, req);
  } else if (use) {
    SndMultiPlayReleaseChainUse(this, use);
    result = SND_Success;
  } else {
    result = anyPlayed ? last : SND_Fail;
  }
  if (use) SndContinuousChainRelease(use);
  return result;
}

// ---------------------------------------------------------------------------
// Value changes

void CSndSwitchNode::OnSwitchChange(uint32_t value, const SndRTPCKey& key, uintptr_t filter) {
  if (!continuousValidation) return;
  // Keeps the node alive while ChangeValue stops and starts children.
  AddRef();
  if (key.gameObj) {
    ChangeValue(key.gameObj, value);
  } else if (!items) {
    // Nothing remembered plays: no game object's last value holds.
    if (g_snd.gameObjects) SndGameObjectRemoveNodeData(g_snd.gameObjects, nullptr, ID());
  } else {
    // Every game object with a remembered play, each once, unless it holds
    // a value of its own (a switch a game parameter drives, set for it).
    for (SndSwitchPlayingItem* i = items; i; i = i->next) {
      bool seen = false;
      // An object counts as seen when an earlier item has it. With items of objects A, B and A,
      // the value changes once for A and once for B, and the third item is skipped.
      for (SndSwitchPlayingItem* j = items; j != i; j = j->next) seen |= j->gameObj == i->gameObj;
      if (seen || !SndSwitchChangeReaches(key, filter, i->gameObj)) continue;
      ChangeValue(i->gameObj, value);
    }
  }
  Release();
}

SNDRESULT CSndSwitchNode::ChangeValue(CSndRegisteredObj* o, uint32_t value) {
  uint32_t words[2];
  SndGameObjectGetNodeData(o, ID(), words);
  // A play count of 0 means nothing is recorded, so only a recorded, equal value ends the call
  // here.
  if (words[1] && words[0] == value) return SND_Success;
  const SndSwitchList* oldList = words[1] ? ListOf(words[0]) : nullptr;
  const SndSwitchList* newList = ListOf(value);
  if (!newList) newList = ListOf(defaultSwitch);
  // Such a child plays on when both lists contain it. The stop loop and the start loop both have
  // to test this: skipping only the stop would start it a second time, skipping only the start
  // would leave it silent.
  auto keeps = [&](SndUniqueID child) {
    const SndSwitchChildSettings* s = SettingsOf(child);
    return s && (s->bits & 16);
  };

  for (uint32_t i = 0; oldList && i < oldList->count; ++i) {
    const SndUniqueID id = oldList->children[i];
    if (continuousValidation && keeps(id) && newList && newList->Contains(id)) continue;
    // Pending actions are cancelled by ID, before the look-up, so this happens even for a child
    // that is not found.
    if (g_snd.processor) {
      SndObjectKey key = {id, false};
      SndCancelPendingActionsForNode(g_snd.processor, &key, o, 0);
    }
    CSndSoundTreeNode* child = Lookup(id);
    if (!child) continue;
    const SndSwitchChildSettings* s = SettingsOf(id);
    // Mode 1 stops the child with its own fade-out; with any other mode, or without settings, it
    // is left to play to its end.
    if (s && (s->bits & 7) == 1) SndNodeExecuteStop(child, o, 0, s->fadeOutMs, 4);
    else child->PlayToEnd(o, this, 0);
    child->Release();
  }

  // The old record goes before the new children start; the new one is written after the loop.
  if (o && g_snd.gameObjects) SndGameObjectRemoveNodeData(g_snd.gameObjects, o, ID());
  uint32_t count = 0;
  SNDRESULT result = SND_Success;
  // Each remembered play of this game object starts the new children with its own playing ID,
  // parameters and path, and a paused one passes its pause flag on.
  for (SndSwitchPlayingItem* item = items; item; item = item->next) {
    if (item->gameObj != o) continue;
    ++count;
    for (uint32_t i = 0; newList && i < newList->count; ++i) {
      const SndUniqueID id = newList->children[i];
      if (keeps(id) && oldList && oldList->Contains(id)) continue;
      CSndSoundTreeNode* child = Lookup(id);
      if (!child) continue;
      const SndSwitchChildSettings* s = SettingsOf(id);
      // Lives only for this pass of the loop, so the request's pointer to it is valid just for the
      // play step below.
      SndPlayFade fade = {s ? s->fadeInMs : 0, 4, 0};
      SndPlayRequest req;
      SndPlayRequestInit(req);
      req.creator = child;
      req.gameObj = item->gameObj;
      req.playingID = item->playingID;
      memcpy(req.playParams, item->playParams, sizeof req.playParams);
      req.externals = item->externals;
      req.pathDepth = item->pathDepth;
      memcpy(req.path, item->path, sizeof req.path);
      req.continuousMask = item->continuousMask;
      req.pauseFlag = item->paused;
      req.playFade = &fade;
      req.flags = 3;
      result = SndNodePlayStep(child, req);
      child->Release();
    }
  }
  if (o) {
    // The number of remembered plays becomes the play count. With two of them the record is
    // {value, 2}, so the next play of that value is not a first one; with none it is {value, 0}
    // and the next play is.
    const uint32_t record[2] = {value, count};
    SndGameObjectSetNodeData(o, ID(), record);
  }
  return result;
}

// ---------------------------------------------------------------------------
// Actions

namespace {

// Gives back what Play took for the item and frees it. The caller must have unlinked the item
// already.
void DropItem(CSndSwitchNode* n, SndSwitchPlayingItem* item) {
  if (item->externals) SndExternalSourceArrayRelease(item->externals);
  if (g_snd.playingIds && item->playingID) SndPlayingIdReleasePendingAction(g_snd.playingIds, item->playingID);
  n->DecrementActivity(3);
  if (item->gameObj) SndGameObjectRelease(item->gameObj);
  SND::MemoryMgr::Release(Pool(), item);
}

void UpdateItems(CSndSwitchNode* n, const SndExecuteActionRecord& rec, bool withPlayingID) {
  // Without the playing ID, plays are matched by game object alone.
  const SndPlayingID id = withPlayingID ? rec.playingID : 0;
  // Types 1 and 2 set and clear the pause flag, which a later value change hands to the children
  // it starts. Types 0 and 3 forget the plays, and other types change nothing here.
  if (rec.type == 1 || rec.type == 2) {
    for (SndSwitchPlayingItem* i = n->items; i; i = i->next)
      if (Matches(i, rec.gameObj, id)) i->paused = rec.type == 1;
    return;
  }
  if (rec.type != 0 && rec.type != 3) return;
  bool removed = false;
  for (SndSwitchPlayingItem** link = &n->items; *link;) {
    SndSwitchPlayingItem* i = *link;
    if (!Matches(i, rec.gameObj, id)) {
      link = &i->next;
      continue;
    }
    *link = i->next;
    // Done before DropItem, which releases the item's reference on the game object.
    if (i->gameObj && g_snd.gameObjects) SndGameObjectRemoveNodeData(g_snd.gameObjects, i->gameObj, n->ID());
    DropItem(n, i);
    removed = true;
  }
  // The game object's record is cleared even when no remembered play matched, as in a container
  // without continuous validation, so its next play counts as a first one again.
  if (!removed && rec.gameObj && g_snd.gameObjects)
    SndGameObjectRemoveNodeData(g_snd.gameObjects, rec.gameObj, n->ID());
}

}  // namespace

SNDRESULT CSndSwitchNode::ExecuteAction(const SndExecuteActionRecord& rec) {
  // Brings the remembered plays up to date before the children act, so a value change after a stop
  // finds no play to restart.
  UpdateItems(this, rec, true);
  return CSndParentNode::ExecuteAction(rec);
}

SNDRESULT CSndSwitchNode::ExecuteActionExcept(const SndExecuteActionRecord& rec) {
  UpdateItems(this, rec, false);
  return CSndParentNode::ExecuteActionExcept(rec);
}

void CSndSwitchNode::OnBeforeDestroy() {
  while (SndSwitchPlayingItem* i = items) {
    // The head moves on first because DropItem frees the item.
    items = i->next;
    DropItem(this, i);
  }
  CSndMultiPlayNode::OnBeforeDestroy();
}

void CSndSwitchNode::RemoveChild(CSndHierarchyNode* child) {
  // FindOrAppend keeps one settings entry per child, so the search ends with the first match. The
  // value lists are left as they are.
  for (SndSwitchChildSettings** link = &settingsList; *link; link = &(*link)->next) {
    if ((*link)->child != child->ID()) continue;
    SndSwitchChildSettings* s = *link;
    *link = s->next;
    SND::MemoryMgr::Release(Pool(), s);
    break;
  }
  if (child->parent == this) CSndParentNode::RemoveChild(child);
}

void CSndSwitchNode::CollectSources(SndSourceCollector& c) {
  // Reported even when no child is found, so the collecting side can watch the group and collect
  // again when its value changes.
  SndSourceCollectorAddGroup(&c, groupType, groupID);
  uint32_t value;
  // During a change the announced value is used, so the result does not depend on whether the
  // look-up already shows it.
  if (c.changedGroup == groupID) {
    value = c.newValue;
  } else {
    SndRTPCKey key;
    key.gameObj = c.gameObj;
    value = CurrentValue(key);
  }
  const SndSwitchList* list = ListOf(value);
  if (!list) list = ListOf(defaultSwitch);
  for (uint32_t i = 0; list && i < list->count; ++i) {
    if (CSndSoundTreeNode* child = Lookup(list->children[i])) {
      child->CollectSources(c);
      child->Release();
    }
  }
}

// ---------------------------------------------------------------------------
// Media preparation

namespace {

bool PreparationAware() { return g_snd.settings.bEnableGameSyncPreparation != 0; }

// Prepares (or unprepares) the children of every list whose value the game
// prepared; on a failure what this call prepared is undone.
SNDRESULT PrepareValues(CSndSwitchNode* n, bool prepare) {
  for (SndSwitchList* l = n->lists; l; l = l->next) {
    // Unpreparing asks the same question as preparing, so it relies on OnSwitchPrepared having
    // followed every change in between.
    if (!g_snd.states || !g_snd.states->IsPrepared(n->groupType, n->groupID, l->switchID)) continue;
    for (uint32_t i = 0; i < l->count; ++i) {
      if (!prepare) {
        SndUnprepareNodeByID(l->children[i]);
        continue;
      }
      SNDRESULT r = SndPrepareNodeByID(l->children[i]);
      if (r == SND_Success) continue;
      while (i-- > 0) SndUnprepareNodeByID(l->children[i]);
      // Undoes the lists completed before the failing one. If the third list fails at child index
      // 2, its children 1 and 0 are unprepared above, then the prepared lists among the first two
      // here.
      for (SndSwitchList* u = n->lists; u != l; u = u->next)
        if (g_snd.states->IsPrepared(n->groupType, n->groupID, u->switchID))
          for (uint32_t j = 0; j < u->count; ++j) SndUnprepareNodeByID(u->children[j]);
      return r;
    }
  }
  return SND_Success;
}

}  // namespace

SNDRESULT CSndSwitchNode::PrepareMedia() {
  if (!PreparationAware()) return CSndParentNode::PrepareMedia();
  // Only the first call prepares; further ones are counted and need an UnprepareMedia each.
  if (prepareCount) {
    ++prepareCount;
    return SND_Success;
  }
  if (!g_snd.states) return SND_InsufficientMemory;
  SNDRESULT r = PrepareValues(this, true);
  if (r != SND_Success) return r;
  // Set before subscribing, because OnSwitchPrepared ignores notifications while the count is 0.
  prepareCount = 1;
  r = g_snd.states->SubscribePreparer(this, groupID, groupType);
  if (r != SND_Success) {
    PrepareValues(this, false);
    prepareCount = 0;
  }
  return r;
}

void CSndSwitchNode::UnprepareMedia() {
  if (!PreparationAware()) {
    CSndParentNode::UnprepareMedia();
    return;
  }
  // A count of 0 is left alone. From 2 it drops to 1 and returns; from 1 it drops to 0 and the
  // media are let go.
  if (!prepareCount || --prepareCount) return;
  PrepareValues(this, false);
  if (g_snd.states) g_snd.states->UnsubscribePreparer(this, groupID, groupType);
}

SNDRESULT CSndSwitchNode::OnSwitchPrepared(uint32_t value, bool prepared) {
  const SndSwitchList* l = ListOf(value);
  // Values without a list need no work, and there is no fallback to the default list here.
  if (!prepareCount || !l) return SND_Success;
  for (uint32_t i = 0; i < l->count; ++i) {
    if (!prepared) {
      SndUnprepareNodeByID(l->children[i]);
      continue;
    }
    SNDRESULT r = SndPrepareNodeByID(l->children[i]);
    if (r != SND_Success) {
      while (i-- > 0) SndUnprepareNodeByID(l->children[i]);
      return r;
    }
  }
  return SND_Success;
}
