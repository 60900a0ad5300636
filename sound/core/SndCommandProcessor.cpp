/*
 * Carries calls from other threads to the engine thread through a ring of variable-size records,
 * and keeps actions that have to wait for a later frame. A writer reserves space, fills in the
 * body, commits by publishing the header and then submits a batch, which wakes the engine.
 * SndEngineFrame holds the global lock while it drains the ring, runs the actions that are due and
 * renders. A posted event becomes one pending action per event action, which runs at once or waits
 * in a list sorted by due frame; paused ones move to a second list. The pause, resume and cancel
 * passes work on these two lists. The thread must be stopped before the ring and the lists are
 * freed.
 */
#include "sound/core/SndCommandProcessor.h"

#include <string.h>

#include "sound/core/SndAction.h"
#include "sound/core/SndBankMgr.h"
#include "sound/core/SndCommands.h"
#include "sound/core/SndContinuation.h"
#include "sound/core/SndEngineGlobals.h"
#include "sound/core/SndGameObjects.h"
#include "sound/core/SndMemoryMgr.h"
#include "sound/core/SndObjectIndex.h"
#include "sound/core/SndPlayingIds.h"
#include "sound/core/SndPlaybackLayer.h"
#include "sound/core/SndRandom.h"
#include "sound/core/SndStandIns.h"
#include "sound/core/SndStates.h"
#include "sound/core/SndTransition.h"

namespace {

// Largest record: the drain copies each record out of the ring before it
// runs it, so that a record whose execution posts (and, the ring being full,
// drains again on this thread) is never run twice nor overwritten.
constexpr uint32_t kMaxRecord = 1024;
constexpr uint32_t kPreallocatedNodes = 32;

inline SndPoolId Pool() { return SND::DefaultPoolId(); }

// Kept per thread, so each writer counts its own waits and needs no lock for them.
thread_local SndRingWaits t_ringWaits = {0, 0};

// Identity of the engine thread (valid while engineThreadKnown).
SndThreadId g_engineThreadId;
volatile uint8_t g_engineThreadKnown = 0;

// The acquire here pairs with the release in PublishHeader: whoever reads a non-zero header also
// sees the body that was written before it.
inline uint32_t LoadHeader(const uint8_t* at) {
  return __atomic_load_n(reinterpret_cast<const uint32_t*>(at), __ATOMIC_ACQUIRE);
}
inline void PublishHeader(uint8_t* at, uint32_t word) {
  __atomic_store_n(reinterpret_cast<uint32_t*>(at), word, __ATOMIC_RELEASE);
}

// Copies the body instead of casting a pointer to it, since the bytes after the header need not
// have the alignment that B asks for.
template <class B>
void ReadBody(const uint8_t* rec, B* out) {
  memcpy(out, rec + SND_CMD_HEADER_SIZE, sizeof(B));
}

// --- pending lists -----------------------------------------------------------

SNDRESULT ListInit(SndPendingList* l) {
  memset(l, 0, sizeof *l);
  l->preallocated = kPreallocatedNodes;
  l->maximum = -1;
  l->block = static_cast<SndPendingNode*>(SND::MemoryMgr::Allocate(Pool(), sizeof(SndPendingNode) * kPreallocatedNodes));
  if (!l->block) return SND_InsufficientMemory;
  for (uint32_t i = 0; i < kPreallocatedNodes; ++i)
    l->block[i].next = i + 1 < kPreallocatedNodes ? &l->block[i + 1] : nullptr;
  l->freeList = l->block;
  return SND_Success;
}

// Tells nodes carved from the common block, which are freed together, from nodes allocated singly,
// which must be released one by one.
bool InBlock(const SndPendingList* l, const SndPendingNode* n) {
  return l->block && n >= l->block && n < l->block + l->preallocated;
}

// Only the free list is walked, so every node has to be back on it by now. SndCommandProcessorTerm
// therefore empties a list before it calls this.
void ListTerm(SndPendingList* l) {
  SndPendingNode* n = l->freeList;
  while (n) {
    SndPendingNode* next = n->next;
    if (!InBlock(l, n)) SND::MemoryMgr::Release(Pool(), n);
    n = next;
  }
  l->freeList = nullptr;
  SND::MemoryMgr::Release(Pool(), l->block);
  l->block = nullptr;
}

SndPendingNode* TakeNode(SndPendingList* l) {
  if (SndPendingNode* n = l->freeList) {
    l->freeList = n->next;
    return n;
  }
  return static_cast<SndPendingNode*>(SND::MemoryMgr::Allocate(Pool(), sizeof(SndPendingNode)));
}

// Singly allocated nodes go to the free list as well. A list that once grew past its block keeps
// the extra nodes for reuse until ListTerm.
void GiveNode(SndPendingList* l, SndPendingNode* n) {
  n->next = l->freeList;
  l->freeList = n;
}

// Inserts after every node with the same key; false when no node can be had.
bool ListInsert(SndPendingList* l, uint32_t key, CSndPendingAction* pa) {
  SndPendingNode* n = TakeNode(l);
  if (!n) return false;
  n->key = key;
  n->action = pa;
  SndPendingNode* prev = nullptr;
  SndPendingNode* cur = l->head;
  // Appending is the common case (delays grow with time): check the tail first.
  if (l->tail && l->tail->key <= key) {
    prev = l->tail;
    cur = nullptr;
  } else {
    // Inserting key 6 into 5, 7, 9 stops with prev at 5 and cur at 7. Equal keys are walked past,
    // so actions due in the same frame run in the order they were scheduled.
    while (cur && cur->key <= key) {
      prev = cur;
      cur = cur->next;
    }
  }
  n->next = cur;
  if (prev) prev->next = n;
  else l->head = n;
  if (!cur) l->tail = n;
  ++l->count;
  return true;
}

// Unlinks the node after prev (or the head) and returns its action.
CSndPendingAction* ListUnlink(SndPendingList* l, SndPendingNode* prev, SndPendingNode* n) {
  if (prev) prev->next = n->next;
  else l->head = n->next;
  if (l->tail == n) l->tail = prev;
  --l->count;
  // From here on the action belongs to the caller, who has to run it, put it in a list again or
  // discard it.
  CSndPendingAction* pa = n->action;
  GiveNode(l, n);
  return pa;
}

// The pending action lets go of its action; a continuation it owns stops
// reporting its fades to it first.
void ReleaseAction(CSndPendingAction* pa) {
  CSndActionItem* a = pa->action;
  if (!a) return;
  if (SndIsContinuation(a)) {
    auto* c = static_cast<CSndContinuationPlayAction*>(a);
    // A continuation steered by another pending action keeps its fades; only the owner may detach
    // them.
    if (c->owner == pa) {
      SndContinuationActionForgetPlayFade(c);
      SndContinuationActionForgetPauseFade(c);
      c->owner = nullptr;
    }
  }
  a->Release();
  pa->action = nullptr;
}

// Depth of the post or pending action being executed. Its play group closes
// when the outermost one ends, so every voice an event starts at once (also
// through nested immediate actions) shares one group and starts together.
uint32_t g_playGroupDepth = 0;

struct PlayGroupScope {
  PlayGroupScope() { ++g_playGroupDepth; }
  ~PlayGroupScope() {
    if (--g_playGroupDepth == 0) SndClosePlayGroup();
  }
};

// Runs an action and then destroys its pending action, so pa must not be used after this call. It
// must already be out of both lists, or a list would keep a pointer to freed memory.
void ExecuteNow(CSndPendingAction* pa) {
  {
    PlayGroupScope group;
    pa->action->Execute(pa);
  }
  // The count on the playing id is given back only after the action has run, so the id is still
  // held while the action starts its voices.
  if (pa->playingID && g_snd.playingIds) SndPlayingIdReleasePendingAction(g_snd.playingIds, pa->playingID);
  ReleaseAction(pa);
  SndDelete(Pool(), pa);
}

// Unlinks one pending action from a list; false when the list has none.
bool ListRemove(SndPendingList* l, CSndPendingAction* pa) {
  SndPendingNode* prev = nullptr;
  for (SndPendingNode* n = l->head; n; prev = n, n = n->next) {
    if (n->action == pa) {
      ListUnlink(l, prev, n);
      return true;
    }
  }
  return false;
}

bool ListHolds(const SndPendingList* l, const CSndPendingAction* pa) {
  for (const SndPendingNode* n = l->head; n; n = n->next)
    if (n->action == pa) return true;
  return false;
}

// Visits the nodes that match while fn may unlink the current one. The next node is read before fn
// runs, so fn must not remove any other node of this list. After a removal prev stays where it is,
// because it now comes directly before next.
template <class Pred, class Fn>
void ForEachIn(SndPendingList* l, Pred pred, Fn fn) {
  SndPendingNode* prev = nullptr;
  SndPendingNode* n = l->head;
  while (n) {
    SndPendingNode* next = n->next;
    if (pred(n->action)) {
      // fn returns true when it removed the node.
      if (fn(prev, n)) {
        n = next;
        continue;
      }
    }
    prev = n;
    n = next;
  }
}

// --- records -----------------------------------------------------------------

void ExecutePost(CSndCommandProcessor* p, const uint8_t* rec) {
  SndCmdPostEvent b;
  ReadBody(rec, &b);
  CSndRegisteredObj* obj = g_snd.gameObjects ? SndGameObjectRegistryGet(g_snd.gameObjects, b.gameObj) : nullptr;
  // One group spans all actions of the event, so those that run immediately start their voices
  // together.
  PlayGroupScope group;
  for (CSndActionItem* a = b.event ? b.event->pActions : nullptr; a; a = a->pNextInEvent) {
    if ((a->Scope() & 1) && !obj) continue;  // game-object scope needs a registered object
    auto* pa = SndNew<CSndPendingAction>(Pool(), obj);
    if (!pa) continue;  // no memory: the action never runs
    pa->action = a;
    pa->playingID = b.playingID;
    pa->playingIdArg = b.playingIdArg;
    memcpy(pa->reserved, b.reserved, sizeof b.reserved);
    pa->externals = b.externals;
    // Each pending action takes its own reference, which its destructor drops. The reference the
    // record came with is released at the end of this function.
    if (pa->externals) SndExternalSourceArrayAddRef(pa->externals);
    // An action without delay runs and is deleted inside this call, so pa is not touched
    // afterwards.
    SndScheduleAction(p, pa);
  }
  if (obj) SndGameObjectRelease(obj);
  // The post held one count on the playing id since it was written. It goes only after the actions
  // have added theirs, so the count cannot reach zero in between while actions are still waiting.
  if (g_snd.playingIds) SndPlayingIdReleasePendingAction(g_snd.playingIds, b.playingID);
  if (b.event) b.event->Release();
  if (b.externals) SndExternalSourceArrayRelease(b.externals);
}

// A post that will never run still owes its references.
void DiscardPost(const uint8_t* rec) {
  SndCmdPostEvent b;
  ReadBody(rec, &b);
  if (g_snd.playingIds) SndPlayingIdReleasePendingAction(g_snd.playingIds, b.playingID);
  if (b.event) b.event->Release();
  if (b.externals) SndExternalSourceArrayRelease(b.externals);
}

SndStopAllFn g_stopAllHook;
SndPlaybackRecordFn g_playbackRecordHook;
SndStopPlayingIdFn g_stopPlayingIdHook;
const SndOutputCaptureHooks* g_captureHooks;

// The text is pool memory that travels with the record, so it is freed both after the record has
// run and when the record is discarded. Speaker angles and speaker offsets follow the same rule.
void ReleaseCaptureText(const uint8_t* rec) {
  SndCmdOutputCapture b;
  ReadBody(rec, &b);
  if (b.text) SND::MemoryMgr::Release(Pool(), b.text);
}

const SndOutputDeviceCommandHooks* g_deviceHooks;

void ReleaseSpeakerAngles(const uint8_t* rec) {
  SndCmdSpeakerAngles b;
  ReadBody(rec, &b);
  if (b.degrees) SND::MemoryMgr::Release(Pool(), b.degrees);
}

void ReleaseSpeakerOffsets(const uint8_t* rec) {
  SndCmdListenerSpeakerOffsets b;
  ReadBody(rec, &b);
  if (b.offsetsDb) SND::MemoryMgr::Release(Pool(), b.offsetsDb);
}

void ExecuteDeviceRecord(const uint8_t* rec, uint16_t type) {
  // Without hooks the records are still consumed, and the angles are still freed.
  const SndOutputDeviceCommandHooks* h = g_deviceHooks;
  switch (type) {
    case SND_CMD_OUTPUT_DEVICE_VOLUME: {
      SndCmdDeviceVolume b;
      ReadBody(rec, &b);
      if (h && h->setVolume) h->setVolume(b.type, b.key, b.volume);
      break;
    }
    case SND_CMD_OUTPUT_DEVICE: {
      SndCmdOutputDevice b;
      ReadBody(rec, &b);
      if (!h) break;
      if (b.add && h->add) h->add(b.type, b.key, b.listenerMask, b.spare);
      else if (!b.add && h->remove) h->remove(b.type, b.key);
      break;
    }
    case SND_CMD_OUTPUT_DEVICE_WORD: {
      SndCmdDeviceWord b;
      ReadBody(rec, &b);
      if (h && h->setPanningRule) h->setPanningRule(b.type, b.key, b.value);
      break;
    }
    case SND_CMD_SPEAKER_ANGLES: {
      SndCmdSpeakerAngles b;
      ReadBody(rec, &b);
      if (h && h->setSpeakerAngles && b.degrees) h->setSpeakerAngles(b.type, b.key, b.degrees, b.count, b.height);
      ReleaseSpeakerAngles(rec);
      break;
    }
    default:
      break;
  }
}

// Records 29 and 34 begin with the event their writer referenced.
void ReleaseRecordEvent(const uint8_t* rec) {
  CSndIndexedObject* event;
  memcpy(&event, rec + SND_CMD_HEADER_SIZE, sizeof event);
  if (event) event->Release();
}

void ExecuteRecord(CSndCommandProcessor* p, const uint8_t* rec, uint16_t type, uint32_t size) {
  switch (type) {
    case SND_CMD_END_OF_BATCH:
      // SndProcessQueuedCommands compares this counter with submittedBatches to see whether a
      // whole batch is waiting.
      SndAtomicAddU32(&p->processedBatches, 1);
      break;
    case SND_CMD_POST_EVENT:
      ExecutePost(p, rec);
      break;
    case SND_CMD_SET_RTPC:
    case SND_CMD_SET_RTPC_WITH_TRANSITION: {
      // Both record types share one path: the plain one is widened to the transition form, with 0,
      // 4 and 0 in the three fields it lacks.
      SndCmdSetRtpcTransition b = {};
      if (type == SND_CMD_SET_RTPC) {
        SndCmdSetRtpc s;
        ReadBody(rec, &s);
        b = {s.rtpcID, s.value, s.gameObj, s.playingID, 0, 4, 0};
      } else {
        ReadBody(rec, &b);
      }
      if (!g_snd.rtpc) break;
      SndRtpcFadeParams fade = {b.durationMs, b.curve, b.bypass != 0};
      // The invalid id stands for the global value. Any other id must name a registered object, or
      // the record has no effect.
      if (b.gameObj == SND_INVALID_GAME_OBJECT) {
        g_snd.rtpc->SetValue(b.rtpcID, b.value, SndRTPCKey(), fade);
      } else if (CSndRegisteredObj* o = SndGameObjectRegistryGet(g_snd.gameObjects, b.gameObj)) {
        g_snd.rtpc->SetValueForObject(b.rtpcID, b.value, o, b.playingID, fade);
        SndGameObjectRelease(o);
      }
      break;
    }
    case SND_CMD_RESET_RTPC:
    case SND_CMD_RESET_RTPC_WITH_TRANSITION: {
      SndCmdResetRtpc b = {};
      if (type == SND_CMD_RESET_RTPC) {
        // The plain reset record ends before durationMs, so only that much is copied. The
        // remaining fields keep the zeros of the initialiser, apart from the curve.
        memcpy(&b, rec + SND_CMD_HEADER_SIZE, offsetof(SndCmdResetRtpc, durationMs));
        b.curve = 4;
      } else {
        ReadBody(rec, &b);
      }
      if (!g_snd.rtpc) break;
      SndRtpcFadeParams fade = {b.durationMs, b.curve, b.bypass != 0};
      if (b.gameObj == SND_INVALID_GAME_OBJECT) {
        g_snd.rtpc->ResetValueForObject(b.rtpcID, nullptr, b.playingID, fade);
      } else if (CSndRegisteredObj* o = SndGameObjectRegistryGet(g_snd.gameObjects, b.gameObj)) {
        g_snd.rtpc->ResetValueForObject(b.rtpcID, o, b.playingID, fade);
        SndGameObjectRelease(o);
      }
      break;
    }
    case SND_CMD_CHANGE_STATE: {
      SndCmdChangeState b;
      ReadBody(rec, &b);
      if (g_snd.states) g_snd.states->SetState(b.stateGroup, b.state, b.skipTransition, b.bypassHook);
      break;
    }
    case SND_CMD_SET_SWITCH: {
      SndCmdSetSwitch b;
      ReadBody(rec, &b);
      CSndRegisteredObj* o = g_snd.gameObjects ? SndGameObjectRegistryGet(g_snd.gameObjects, b.gameObj) : nullptr;
      // The lookup returned a reference, which has to be given back on this early way out as well.
      if (!o || !g_snd.switches) {
        if (o) SndGameObjectRelease(o);
        break;
      }
      // The lock is held from the lookup to the last use of the group, so the pointer found is
      // used under the same lock.
      g_snd.switches->Lock();
      if (CSndSwitchGroup* g = g_snd.switches->FindGroup(b.switchGroup)) SndSwitchGroupSetSwitch(g, b.switchID, o);
      g_snd.switches->Unlock();
      SndGameObjectRelease(o);
      break;
    }
    case SND_CMD_POST_TO_OBSERVERS: {
      SndCmdPostToObservers b;
      ReadBody(rec, &b);
      if (!g_snd.states) break;
      if (b.gameObj == SND_INVALID_GAME_OBJECT) {
        g_snd.states->PostToObservers(b.id, nullptr);
      } else if (CSndRegisteredObj* o = g_snd.gameObjects ? SndGameObjectRegistryGet(g_snd.gameObjects, b.gameObj)
                                                          : nullptr) {
        g_snd.states->PostToObservers(b.id, o);
        SndGameObjectRelease(o);
      }
      break;
    }
    case SND_CMD_ADD_GAME_OBJECT: {
      SndCmdAddGameObject b;
      ReadBody(rec, &b);
      // Only the low eight bits of the mask are passed on, one for each of eight listeners.
      if (g_snd.gameObjects) SndGameObjectRegistryAdd(g_snd.gameObjects, b.id, b.listenerMask & 0xFF);
      break;
    }
    case SND_CMD_REMOVE_GAME_OBJECT: {
      SndCmdGameObject b;
      ReadBody(rec, &b);
      if (!g_snd.gameObjects) break;
      if (b.id == SND_INVALID_GAME_OBJECT) SndGameObjectRegistryRemoveAll(g_snd.gameObjects);
      else SndGameObjectRegistryRemove(g_snd.gameObjects, b.id);
      break;
    }
    case SND_CMD_SET_POSITIONS: {
      SndCmdSetPosition b;
      ReadBody(rec, &b);
      SndSoundPosition pos = {{b.position[0], b.position[1], b.position[2]},
                              {b.orientation[0], b.orientation[1], b.orientation[2]}};
      if (g_snd.gameObjects) SndGameObjectRegistrySetPositions(g_snd.gameObjects, b.id, &pos, 1, 0);
      break;
    }
    case SND_CMD_MULTI_POSITIONS: {
      SndCmdPositions b;
      // A record too short for its fixed part is ignored, which also keeps the subtraction below
      // from wrapping around.
      if (size < SND_CMD_HEADER_SIZE + sizeof b) break;
      ReadBody(rec, &b);
      uint32_t avail = (size - SND_CMD_HEADER_SIZE - uint32_t(sizeof b)) / sizeof(SndSoundPosition);
      // The count is limited to the whole positions the record really holds, so the copy stays
      // inside it. The local array is sized for the largest record and can take them all.
      uint16_t count = b.count <= avail ? b.count : uint16_t(avail);
      SndSoundPosition pos[kMaxRecord / sizeof(SndSoundPosition)];
      memcpy(pos, rec + SND_CMD_HEADER_SIZE + sizeof b, count * sizeof(SndSoundPosition));
      if (g_snd.gameObjects) SndGameObjectRegistrySetPositions(g_snd.gameObjects, b.id, pos, count, b.mode);
      break;
    }
    case SND_CMD_SET_LISTENERS: {
      SndCmdSetListeners b;
      ReadBody(rec, &b);
      if (g_snd.gameObjects) SndGameObjectRegistrySetListeners(g_snd.gameObjects, b.id, b.listenerMask);
      break;
    }
    case SND_CMD_LISTENER_POSITION: {
      SndCmdListenerPosition b;
      ReadBody(rec, &b);
      if (const SndListenerSeam* ls = SndGetListeners()) {
        const SndListenerPosition pos = {{b.front[0], b.front[1], b.front[2]},
                                         {b.top[0], b.top[1], b.top[2]},
                                         {b.position[0], b.position[1], b.position[2]},
                                         1.0f};
        ls->setPosition(b.listener, &pos);
      }
      break;
    }
    case SND_CMD_LISTENER_SCALING: {
      SndCmdListenerScaling b;
      ReadBody(rec, &b);
      if (const SndListenerSeam* ls = SndGetListeners()) ls->setScalingFactor(b.listener, b.value);
      break;
    }
    case SND_CMD_LISTENER_SPEAKER_OFFSETS: {
      SndCmdListenerSpeakerOffsets b;
      ReadBody(rec, &b);
      const SndListenerSeam* ls = SndGetListeners();
      if (ls && ls->setSpeakerOffsets) ls->setSpeakerOffsets(b.listener, b.spatialised, b.channelConfig, b.offsetsDb);
      ReleaseSpeakerOffsets(rec);
      break;
    }
    case SND_CMD_LISTENER_MASKS: {
      SndCmdListenerMasks b;
      ReadBody(rec, &b);
      const SndListenerSeam* ls = SndGetListeners();
      if (ls && ls->setMasks) ls->setMasks(b.listener, b.inMaskA != 0, b.inMaskB != 0);
      break;
    }
    case SND_CMD_AUX_SENDS: {
      SndCmdAuxSends b;
      if (size < SND_CMD_HEADER_SIZE + sizeof b) break;
      ReadBody(rec, &b);
      uint32_t avail = (size - SND_CMD_HEADER_SIZE - uint32_t(sizeof b)) / sizeof(SndAuxSend);
      // Limited in the same way as the positions above: no more sends are read than fit between
      // the fixed part and the end of the record.
      if (b.count > avail) b.count = avail;
      SndAuxSend sends[kMaxRecord / sizeof(SndAuxSend)];
      memcpy(sends, rec + SND_CMD_HEADER_SIZE + sizeof b, b.count * sizeof(SndAuxSend));
      if (g_snd.gameObjects) SndGameObjectRegistrySetAuxSends(g_snd.gameObjects, b.id, sends, b.count);
      break;
    }
    case SND_CMD_OUTPUT_BUS_VOLUME:
    case SND_CMD_SCALING_FACTOR: {
      SndCmdObjectValue b;
      ReadBody(rec, &b);
      if (!g_snd.gameObjects) break;
      if (type == SND_CMD_OUTPUT_BUS_VOLUME) SndGameObjectRegistrySetOutputBusVolume(g_snd.gameObjects, b.id, b.value);
      else SndGameObjectRegistrySetScalingFactor(g_snd.gameObjects, b.id, b.value);
      break;
    }
    case SND_CMD_OBSTRUCTION: {
      SndCmdObstruction b;
      ReadBody(rec, &b);
      if (g_snd.gameObjects)
        SndGameObjectRegistrySetObstructionOcclusion(g_snd.gameObjects, b.id, b.listener, b.obstruction, b.occlusion);
      break;
    }
    case SND_CMD_BANK_UNLOADED: {
      SndCmdBankUnloaded b;
      ReadBody(rec, &b);
      // What plays the bank's data stops before the data goes.
      if (const SndPlaybackLayer* layer = SndGetPlaybackLayer(); layer && layer->stopUsingBank)
        layer->stopUsingBank(b.bankRecord);
      if (g_snd.bankMgr) g_snd.bankMgr->FinishUnload(b.bankRecord);
      break;
    }
    case SND_CMD_DYNSEQ_TARGET:
    case SND_CMD_DYNSEQ_OPERATION:
    case SND_CMD_PIN_EVENT:
    case SND_CMD_MUTE_FLAGGED_BUSES:
    case SND_CMD_PLUGIN_SOURCE:
    case SND_CMD_NODE_EFFECT:
    case SND_CMD_BUS_MIXER:
    case SND_CMD_BUS_CALLBACK:
      // The last argument is true to run the record. DiscardRecord passes false for the types it
      // hands over, so that the hook can tell the two cases apart.
      if (g_playbackRecordHook) g_playbackRecordHook(type, rec + SND_CMD_HEADER_SIZE, true);
      break;
    case SND_CMD_EVENT_ACTION:
    case SND_CMD_EVENT_SEEK:
      // The playback layer reaches what the event plays; the event goes back
      // either way.
      if (g_playbackRecordHook) g_playbackRecordHook(type, rec + SND_CMD_HEADER_SIZE, true);
      ReleaseRecordEvent(rec);
      break;
    case SND_CMD_STOP_ALL: {
      // What plays stops and what is still waiting never runs.
      SndCmdGameObject b;
      ReadBody(rec, &b);
      if (b.id == SND_INVALID_GAME_OBJECT) {
        if (g_stopAllHook) g_stopAllHook(nullptr);
        // A null object and a playing id of 0 both match everything, so this empties both lists
        // apart from the actions the passes never touch.
        SndCancelPendingActionsForObject(p, nullptr, 0);
      } else if (g_snd.gameObjects) {
        if (CSndRegisteredObj* o = SndGameObjectRegistryGet(g_snd.gameObjects, b.id)) {
          if (g_stopAllHook) g_stopAllHook(o);
          SndCancelPendingActionsForObject(p, o, 0);
          SndGameObjectRelease(o);
        }
      }
      break;
    }
    case SND_CMD_STOP_PLAYING_ID: {
      SndCmdStopPlayingId b;
      ReadBody(rec, &b);
      if (g_stopPlayingIdHook) g_stopPlayingIdHook(b.playingID, b.durationMs, b.curve);
      // Actions still waiting under this id are cancelled too, otherwise a delayed one would start
      // after the stop.
      SndCancelPlayingIdActions(p, b.playingID);
      break;
    }
    case SND_CMD_OUTPUT_CAPTURE:
    case SND_CMD_OUTPUT_CAPTURE_MARKER: {
      SndCmdOutputCapture b;
      ReadBody(rec, &b);
      if (g_captureHooks) {
        // A marker needs a text. For the other type a text starts a capture and a null text stops
        // it.
        if (type == SND_CMD_OUTPUT_CAPTURE_MARKER) {
          if (b.text && g_captureHooks->addMarker) g_captureHooks->addMarker(b.text);
        } else if (b.text) {
          if (g_captureHooks->start) g_captureHooks->start(b.text);
        } else if (g_captureHooks->stop) {
          g_captureHooks->stop();
        }
      }
      ReleaseCaptureText(rec);
      break;
    }
    case SND_CMD_OUTPUT_DEVICE_VOLUME:
    case SND_CMD_OUTPUT_DEVICE:
    case SND_CMD_OUTPUT_DEVICE_WORD:
    case SND_CMD_SPEAKER_ANGLES:
      ExecuteDeviceRecord(rec, type);
      break;
    case SND_CMD_SET_SEED: {
      SndCmdSeed b;
      ReadBody(rec, &b);
      // A seed of 0 asks for one taken from the clock.
      SndRandomSetSeed(b.seed ? b.seed : SndClockEpochSeconds());
      break;
    }
    default:
      // Types above SND_CMD_CANCELLED belong to the custom handler, which gets the whole record
      // with its header, unlike the hooks above. Other types without a case, a cancelled record
      // among them, do nothing.
      if (type > SND_CMD_CANCELLED && p->customHandler) p->customHandler(p->customCookie, rec);
      break;
  }
}

// Gives back what a record carries without running it. A new record type that owns memory or a
// reference needs a branch here as well as a case in ExecuteRecord, or shutting down would leak
// it.
void DiscardRecord(const uint8_t* rec, uint16_t type) {
  if (type == SND_CMD_POST_EVENT) DiscardPost(rec);
  if (type == SND_CMD_EVENT_ACTION || type == SND_CMD_EVENT_SEEK) ReleaseRecordEvent(rec);
  if ((type == SND_CMD_DYNSEQ_TARGET || type == SND_CMD_DYNSEQ_OPERATION || type == SND_CMD_PIN_EVENT) &&
      g_playbackRecordHook)
    g_playbackRecordHook(type, rec + SND_CMD_HEADER_SIZE, false);
  if (type == SND_CMD_OUTPUT_CAPTURE || type == SND_CMD_OUTPUT_CAPTURE_MARKER) ReleaseCaptureText(rec);
  if (type == SND_CMD_SPEAKER_ANGLES) ReleaseSpeakerAngles(rec);
  if (type == SND_CMD_LISTENER_SPEAKER_OFFSETS) ReleaseSpeakerOffsets(rec);
  if (type == SND_CMD_BANK_UNLOADED) {
    // Nothing plays any more: the unload is finished all the same, or the
    // bank record and its waiter would be left behind.
    SndCmdBankUnloaded b;
    ReadBody(rec, &b);
    if (g_snd.bankMgr) g_snd.bankMgr->FinishUnload(b.bankRecord);
  }
}

// With a ring of 100 bytes, a read position of 80 and a write position of 20, this gives 100 - 60
// = 40. Equal positions give 0, since TryReserve never lets the write position catch up with the
// read position.
uint32_t RingUsed(const CSndCommandProcessor* p, const uint8_t* r, const uint8_t* w) {
  return w >= r ? uint32_t(w - r) : p->ringSize - uint32_t(r - w);
}

// Walks committed records from the read position; execute or discard each.
// Returns when it reaches the write position or an uncommitted record, or
// when stop() says so after a record.
template <class Stop>
void Walk(CSndCommandProcessor* p, bool execute, Stop stop) {
  alignas(16) uint8_t copy[kMaxRecord];
  uint8_t* r = p->readPos;
  for (;;) {
    if (r == SndAtomicLoadPtr(&p->writePos)) break;
    // TryReserve writes no wrap record into a tail too short for a header, so such a tail is
    // skipped here without looking at it.
    if (uint32_t(p->ringLimit - r) < SND_CMD_HEADER_SIZE) {
      r = p->ringStart;
      SndAtomicStorePtr(&p->readPos, r);
      continue;
    }
    uint32_t hdr = LoadHeader(r);
    if (hdr == 0) {
      // Reserved but not yet completely written. Its writer wakes the engine
      // when it commits; whichever of the two comes second sees the other.
      __atomic_store_n(&p->stalledAt, r, __ATOMIC_SEQ_CST);
      hdr = __atomic_load_n(reinterpret_cast<const uint32_t*>(r), __ATOMIC_SEQ_CST);
      if (hdr == 0) break;
      __atomic_store_n(&p->stalledAt, static_cast<uint8_t*>(nullptr), __ATOMIC_RELAXED);
    }
    // The low half of the header is the size and the high half the type: 0x0005000C is a record of
    // type 5 that takes 12 bytes, header included.
    uint16_t size = uint16_t(hdr & 0xFFFF);
    uint16_t type = uint16_t(hdr >> 16);
    // Writers only publish sizes they reserved; anything else is never read past.
    if (size < SND_CMD_HEADER_SIZE || size > kMaxRecord || size > uint32_t(p->ringLimit - r)) break;
    if (type == SND_CMD_WRAP) {
      // The wrap header is cleared as well, so a later record at this place is not taken for
      // committed before its writer publishes it.
      memset(r, 0, SND_CMD_HEADER_SIZE);
      r = p->ringStart;
      SndAtomicStorePtr(&p->readPos, r);
      continue;
    }
    memcpy(copy, r, size);
    // Consumed bytes are zeroed before the read position moves past them:
    // every byte outside a live record is zero, so a header reads 0 until
    // its writer publishes it.
    memset(r, 0, size);
    r += size;
    if (r >= p->ringLimit) r = p->ringStart;
    // Moved on before the record runs: a nested drain then starts at the next record, and writers
    // can already use the space.
    SndAtomicStorePtr(&p->readPos, r);
    if (execute) ExecuteRecord(p, copy, type, size);
    else DiscardRecord(copy, type);
    if (stop(type)) break;
    r = p->readPos;  // a nested drain may have moved it
  }
}

// Writers reserve one at a time. With a compare-and-swap on the write
// position alone, a writer held up between reading the read position and
// its swap could find the write position back at the same address a lap
// later and reserve over records the engine had not read yet.
class ReserveGuard {
 public:
  // Spins with a yield until the previous value was 0. What it guards is a few loads and stores,
  // so the wait is short; nothing that blocks belongs inside.
  explicit ReserveGuard(uint32_t* lock) : lock_(lock) {
    while (__atomic_exchange_n(lock_, 1u, __ATOMIC_ACQUIRE)) SndThreadYield();
  }
  ~ReserveGuard() { __atomic_store_n(lock_, 0u, __ATOMIC_RELEASE); }
  ReserveGuard(const ReserveGuard&) = delete;
  ReserveGuard& operator=(const ReserveGuard&) = delete;

 private:
  uint32_t* lock_;
};

bool TryReserve(CSndCommandProcessor* p, uint32_t size, uint8_t** out) {
  ReserveGuard hold(&p->reserveLock);
  uint8_t* w = SndAtomicLoadPtr(&p->writePos);
  // The engine only moves the read position on, so a position read earlier
  // than it stands now leaves less room, never more.
  uint8_t* r = SndAtomicLoadPtr(&p->readPos);
  // One spare header is always left over, because equal positions mean an empty ring. With a
  // header of 4 bytes a record of 12 needs 16: a gap of exactly 16 is refused, while a gap of 20
  // is taken and leaves 8.
  uint32_t need = size + SND_CMD_HEADER_SIZE;
  if (w < r) {
    if (need >= uint32_t(r - w)) return false;
    SndAtomicStorePtr(&p->writePos, w + size);
    *out = w;
    return true;
  }
  // A record is never split. If 12 bytes remain before the limit and 16 are needed, the record
  // goes to the start of the ring and a wrap record tells the engine to skip the tail, provided
  // the read position is far enough from the start.
  if (need >= uint32_t(p->ringLimit - w)) {
    if (need >= uint32_t(r - p->ringStart)) return false;
    SndAtomicStorePtr(&p->writePos, p->ringStart + size);
    if (uint32_t(p->ringLimit - w) >= SND_CMD_HEADER_SIZE) PublishHeader(w, SND_CMD_WRAP_RECORD);
    *out = p->ringStart;
    return true;
  }
  SndAtomicStorePtr(&p->writePos, w + size);
  *out = w;
  return true;
}

void WaitForRoom(CSndCommandProcessor* p) {
  SndMutexLock(&p->drainLock);
  // Reset before the waiting flag goes up; done afterwards, it could wipe out the answer of a
  // drain that had already finished.
  p->drained = 0;
  SndMutexUnlock(&p->drainLock);
  SndAtomicStoreU8(&p->writerWaiting, 1);
  // The engine thread is the one that makes room, so it would wait for itself for ever. It drains
  // here instead. When this happens while a record runs, the frame already holds the global lock,
  // so that lock has to be recursive.
  if (SndIsEngineThread()) {
    CSndScopedLock hold(SndGlobalLock());
    SndProcessQueuedCommands(p);
    return;
  }
  SndEngineThreadWake(&p->engineThread);
  SndMutexLock(&p->drainLock);
  while (!p->drained) SndConditionWait(&p->drainCond, &p->drainLock);
  SndMutexUnlock(&p->drainLock);
}

void* EngineThreadMain(void* arg) {
  auto* p = static_cast<CSndCommandProcessor*>(arg);
  // Written before the flag is raised, because SndIsEngineThread reads the id as soon as it sees
  // the flag.
  g_engineThreadId = SndThreadCurrentId();
  SndAtomicStoreU8(&g_engineThreadKnown, 1);
  SndRandomSetSeed(SndClockEpochSeconds());
  CSndEngineThread* t = &p->engineThread;
  {
    // Output is started on this thread and under the global lock. SndStartEngineThread returns
    // only after the signal that follows.
    CSndScopedLock hold(SndGlobalLock());
    SndLowerEngineStartOutput();
  }
  SndSemaphoreSignal(&t->outputStarted);
  for (;;) {
    // The first frame runs before the first wait, so whatever was queued earlier needs no wake of
    // its own.
    SndEngineFrame(p);
    SndSemaphoreWait(&t->sem);
    if (SndAtomicLoadU8(&t->stop)) break;
    // Wakes from here on signal again: this frame may start before their work.
    __atomic_store_n(&t->wakePending, 0, __ATOMIC_SEQ_CST);
  }
  SndAtomicStoreU8(&g_engineThreadKnown, 0);
  return nullptr;
}

}  // namespace

// --- pending actions -----------------------------------------------------------

CSndPendingAction::CSndPendingAction(CSndRegisteredObj* obj)
    : action(nullptr), dueFrame(0), sampleOffset(0), pausedAt(0), reserved{0, 0, 0}, externals(nullptr),
      playingID(0), pauseCount(0), playingIdArg(0), gameObj(obj) {
  // Keeps the object alive for as long as an action waits for it, even if it is unregistered in
  // the meantime. The destructor drops the reference.
  if (gameObj) SndGameObjectAddRef(gameObj);
}

void CSndPendingAction::OnFadeEvent(uint32_t kind, float, bool finished) {
  // Only a continuation's fades steer its pending action, once they end.
  if (!finished || !SndIsContinuation(action)) return;
  auto* c = static_cast<CSndContinuationPlayAction*>(action);
  CSndCommandProcessor* p = SndGetCommandProcessor();
  switch (kind) {
    case SND_FADE_PLAY_IN:
      SndContinuationActionForgetPlayFade(c);
      break;
    case SND_FADE_STOP_OUT:
      // Faded out before it fired: it never fires.
      SndContinuationActionForgetPlayFade(c);
      // The action may be waiting or paused, so both lists are tried. If it was in one of them,
      // this object is deleted here and must not be used any further.
      if (p && (ListRemove(&p->pending, this) || ListRemove(&p->paused, this))) SndDiscardPendingAction(this);
      break;
    case SND_FADE_PAUSE: {
      SndContinuationActionForgetPauseFade(c);
      const uint32_t carried = c->carriedPauseCount;
      c->carriedPauseCount = 0;
      if (!p) break;
      // Being moved to the paused list already counts as one pause, hence the minus one: a carried
      // count of 3 gives a pauseCount of 2, and three resumes set it going again. An action that
      // is already paused adds the full count.
      if (ListRemove(&p->pending, this)) SndPauseDelayed(p, this, carried ? carried - 1 : 0);
      else if (ListHolds(&p->paused, this)) pauseCount += carried;
      break;
    }
    case SND_FADE_RESUME:
      SndContinuationActionForgetPauseFade(c);
      break;
    default:
      break;
  }
}

CSndPendingAction::~CSndPendingAction() {
  if (gameObj) SndGameObjectRelease(gameObj);
  if (externals) SndExternalSourceArrayRelease(externals);
}

void SndPendingActionConstruct(CSndPendingAction* pa, CSndRegisteredObj* obj) { new (pa) CSndPendingAction(obj); }

// Ends a pending action that will never run and gives back what scheduling took: the count on the
// playing id and the reference on the action. Like ExecuteNow, it expects pa to be unlinked and
// leaves it deleted.
void SndDiscardPendingAction(CSndPendingAction* pa) {
  if (pa->playingID && g_snd.playingIds) SndPlayingIdReleasePendingAction(g_snd.playingIds, pa->playingID);
  ReleaseAction(pa);
  SndDelete(Pool(), pa);
}

// Only the pointer to the table is kept, so the table has to outlive its use. Null turns the hooks
// off, and single entries may be null too.
void SndSetOutputCaptureHooks(const SndOutputCaptureHooks* hooks) { g_captureHooks = hooks; }
void SndSetOutputDeviceCommandHooks(const SndOutputDeviceCommandHooks* hooks) { g_deviceHooks = hooks; }

void SndSetPlaybackRecordHook(SndPlaybackRecordFn fn) { g_playbackRecordHook = fn; }

void SndSetPlaybackStopHooks(SndStopAllFn stopAll, SndStopPlayingIdFn stopPlayingId) {
  g_stopAllHook = stopAll;
  g_stopPlayingIdHook = stopPlayingId;
}

void SndScheduleAction(CSndCommandProcessor* p, CSndPendingAction* pa) { SndScheduleActionPaused(p, pa, 0); }

// Schedules an action, with pauses telling how many resumes it needs before its delay goes on. On
// return pa may have run, been discarded for lack of memory or be waiting in a list, so the caller
// must not use it.
void SndScheduleActionPaused(CSndCommandProcessor* p, CSndPendingAction* pa, uint32_t pauses) {
  // The count and the reference are taken on every path, because running and discarding both
  // release them.
  if (pa->playingID && g_snd.playingIds) SndPlayingIdAddPendingAction(g_snd.playingIds, pa->playingID);
  pa->action->AddRef();
  int32_t delay = SndActionDelaySamples(pa->action);
  if (delay < 0) delay = 0;
  uint32_t spf = SndEngineSamplesPerFrame();
  // The delay is split into whole frames and a rest. With 1024 samples per frame, 2500 samples
  // give 2 frames and an offset of 452.
  uint32_t frames = uint32_t(delay) / spf;
  pa->sampleOffset = uint32_t(delay) - frames * spf;
  pa->dueFrame = p->frameCounter;
  // A continuation fires up to the look-ahead early and carries the difference in its offset. In
  // the example above a look-ahead of 1 leaves 1 frame and an offset of 2500 - 1024 = 1476, so the
  // sound still falls on the same sample.
  if (pa->action->eActionType == SND_ACTION_CONTINUATION && frames > 0) {
    uint32_t la = g_snd.settings.uContinuousPlaybackLookAhead;
    uint32_t g = frames < la ? frames : la;
    frames -= g;
    pa->sampleOffset = uint32_t(delay) - frames * spf;
  }
  // An action due in this frame runs inside this call, and pauses has no effect on it.
  if (frames == 0) {
    ExecuteNow(pa);
    return;
  }
  pa->dueFrame += frames;
  if (pauses) {
    // Entering the paused list is the first pause, so only the others are stored. The due frame is
    // already set and moves on at the resume.
    SndPauseDelayed(p, pa, pauses - 1);
    return;
  }
  if (!ListInsert(&p->pending, pa->dueFrame, pa)) SndDiscardPendingAction(pa);
}

void SndRunDuePendingActions(CSndCommandProcessor* p) {
  // The head is read afresh each time, because running an action can add or remove others. Each
  // one is unlinked first, so a cancel it triggers cannot find and delete the action that is
  // running.
  while (p->pending.head && p->pending.head->key <= p->frameCounter) {
    CSndPendingAction* pa = ListUnlink(&p->pending, nullptr, p->pending.head);
    ExecuteNow(pa);
  }
}

void SndPauseDelayed(CSndCommandProcessor* p, CSndPendingAction* pa, uint32_t count) {
  pa->pausedAt = p->frameCounter;
  pa->pauseCount = count;
  // The paused list is sorted by target, not by time; dueFrame stays in the pending action for the
  // resume.
  SndUniqueID key = pa->action ? pa->action->targetID : 0;
  if (!ListInsert(&p->paused, key, pa)) SndDiscardPendingAction(pa);
}

void SndPausePendingAction(CSndCommandProcessor* p, CSndPendingAction* pa) { SndPauseDelayed(p, pa, 0); }

void SndResumePausedAction(CSndCommandProcessor* p, CSndPendingAction* pa) {
  // The time spent paused is added to the due frame. Due at 100, paused at 90 and resumed at 150,
  // the action becomes due at 160 and still has its 10 frames to go.
  pa->dueFrame += p->frameCounter - pa->pausedAt;
  if (!ListInsert(&p->pending, pa->dueFrame, pa)) SndDiscardPendingAction(pa);
}

namespace {

// Pause every pending action matching pred; paused ones get one more pause.
template <class Pred>
void PauseWhere(CSndCommandProcessor* p, Pred pred) {
  // Actions already paused are counted first. In the other order those just moved over from the
  // pending list would be counted a second time.
  ForEachIn(&p->paused, pred, [](SndPendingNode*, SndPendingNode* n) {
    ++n->action->pauseCount;
    return false;
  });
  ForEachIn(&p->pending, pred, [p](SndPendingNode* prev, SndPendingNode* n) {
    CSndPendingAction* pa = ListUnlink(&p->pending, prev, n);
    SndPausePendingAction(p, pa);
    return true;
  });
}

template <class Pred>
void ResumeWhere(CSndCommandProcessor* p, Pred pred) {
  ForEachIn(&p->paused, pred, [p](SndPendingNode* prev, SndPendingNode* n) {
    CSndPendingAction* pa = n->action;
    // A count of 0 means this resume answers the last open pause. With a count of 1 the first
    // resume only lowers it and the second one puts the action back in the pending list.
    if (pa->pauseCount == 0) {
      ListUnlink(&p->paused, prev, n);
      SndResumePausedAction(p, pa);
      return true;
    }
    --pa->pauseCount;
    return false;
  });
}

template <class Pred>
void CancelWhere(CSndCommandProcessor* p, Pred pred) {
  // A paused action would come back at the next resume, so both lists have to be searched.
  SndPendingList* lists[2] = {&p->pending, &p->paused};
  for (SndPendingList* l : lists) {
    ForEachIn(l, pred, [l](SndPendingNode* prev, SndPendingNode* n) {
      SndDiscardPendingAction(ListUnlink(l, prev, n));
      return true;
    });
  }
}

// Engine-made actions of this type are never touched by the passes.
inline bool Untouchable(const CSndPendingAction* pa) { return pa->action && pa->action->eActionType == 0x1820; }

}  // namespace

void SndPausePlayingIdActions(CSndCommandProcessor* p, SndPlayingID id) {
  PauseWhere(p, [id](CSndPendingAction* pa) { return !Untouchable(pa) && pa->playingID == id; });
}

void SndResumePlayingIdActions(CSndCommandProcessor* p, SndPlayingID id) {
  ResumeWhere(p, [id](CSndPendingAction* pa) { return !Untouchable(pa) && pa->playingID == id; });
}

void SndCancelPlayingIdActions(CSndCommandProcessor* p, SndPlayingID id) {
  CancelWhere(p, [id](CSndPendingAction* pa) { return !Untouchable(pa) && pa->playingID == id; });
}

void SndCancelPendingInstancesOfActionByKey(CSndCommandProcessor* p, SndUniqueID actionID, SndPlayingID id) {
  CancelWhere(p, [=](CSndPendingAction* pa) {
    // Compared by id and not by pointer, so another object with the same id matches as well. A
    // playing id of 0 matches every one.
    return !Untouchable(pa) && pa->action && pa->action->ID() == actionID && (id == 0 || pa->playingID == id);
  });
}

void SndPauseInstancesOfActionByKey(CSndCommandProcessor* p, SndUniqueID actionID, SndPlayingID id) {
  PauseWhere(p, [=](CSndPendingAction* pa) {
    return !Untouchable(pa) && pa->action && pa->action->ID() == actionID && (id == 0 || pa->playingID == id);
  });
}

void SndCancelPendingActionsForObject(CSndCommandProcessor* p, CSndRegisteredObj* obj, SndPlayingID id) {
  CancelWhere(p, [=](CSndPendingAction* pa) {
    return !Untouchable(pa) && (!obj || pa->gameObj == obj) && (id == 0 || pa->playingID == id);
  });
}

// --- passes by node --------------------------------------------------------------

namespace {

bool TargetIsNode(SndUniqueID target, bool isBus, const SndObjectKey* node) {
  return target == node->id && isBus == node->isBus;
}
bool TargetInList(SndUniqueID target, bool isBus, const SndExceptionList* list) {
  return list && list->Contains(target, isBus);
}
// The default tests look only at the target itself and know nothing of parents or children.
// SndSetNodeHierarchyHooks replaces them and returns to them when given null.
SndNodeUnderFn g_under = &TargetIsNode;
SndNodeExceptedFn g_excepted = &TargetInList;

bool Under(const CSndPendingAction* pa, const SndObjectKey* node) {
  // No node means no restriction, so even an action without a target passes.
  if (!node) return true;
  return pa->action && g_under(pa->action->targetID, pa->action->TargetIsBus(), node);
}
bool Excepted(const CSndPendingAction* pa, const SndExceptionList* list) {
  return pa->action && g_excepted(pa->action->targetID, pa->action->TargetIsBus(), list);
}
// The filter shared by the passes by node: a null object and a playing id of 0 each leave that
// condition out.
bool Matches(const CSndPendingAction* pa, CSndRegisteredObj* obj, SndPlayingID id) {
  return !Untouchable(pa) && (!obj || pa->gameObj == obj) && (id == 0 || pa->playingID == id);
}
bool IsResume(const CSndPendingAction* pa) { return pa->action && pa->action->Code() == 0x03; }

template <class Pred>
void PauseMatching(CSndCommandProcessor* p, bool includeResumes, Pred pred) {
  // Unless includeResumes is set, a delayed resume keeps running, since pausing it would hold back
  // the very action that is to end a pause.
  PauseWhere(p, [&](CSndPendingAction* pa) { return pred(pa) && (includeResumes || !IsResume(pa)); });
}

template <class Pred>
void ResumeMatching(CSndCommandProcessor* p, bool master, Pred pred) {
  ForEachIn(&p->paused, pred, [p, master](SndPendingNode* prev, SndPendingNode* n) {
    CSndPendingAction* pa = n->action;
    // A master resume ignores how many pauses are open. The count left behind does no harm,
    // because SndPauseDelayed sets it anew at the next pause.
    if (master || pa->pauseCount == 0) {
      ListUnlink(&p->paused, prev, n);
      SndResumePausedAction(p, pa);
      return true;
    }
    --pa->pauseCount;
    return false;
  });
  // Pending continuations let go of a pause fade that has ended.
  ForEachIn(&p->pending, pred, [](SndPendingNode*, SndPendingNode* n) {
    if (SndIsContinuation(n->action->action))
      SndContinuationActionDropFinishedPauseFade(static_cast<CSndContinuationPlayAction*>(n->action->action));
    return false;
  });
}

// A continuation whose chain picks another target stays; anything else
// cannot be re-selected.
bool Reselects(CSndPendingAction* pa) {
  // More than a test: asking for another target can change the continuation. The predicates below
  // therefore call this last, after the object, playing id and node have matched.
  return SndIsContinuation(pa->action) &&
         SndContinuationReselectTarget(static_cast<CSndContinuationPlayAction*>(pa->action));
}

template <class Pred>
void PurgeList(SndPendingList* l, Pred pred) {
  ForEachIn(l, pred, [l](SndPendingNode* prev, SndPendingNode* n) {
    SndDiscardPendingAction(ListUnlink(l, prev, n));
    return true;
  });
}

}  // namespace

void SndSetNodeHierarchyHooks(SndNodeUnderFn under, SndNodeExceptedFn excepted) {
  g_under = under ? under : &TargetIsNode;
  g_excepted = excepted ? excepted : &TargetInList;
}

void SndCancelPendingActionsForNode(CSndCommandProcessor* p, const SndObjectKey* node, CSndRegisteredObj* obj,
                                    SndPlayingID id) {
  CancelWhere(p, [=](CSndPendingAction* pa) { return Matches(pa, obj, id) && Under(pa, node); });
}

void SndCancelPendingActionsExcept(CSndCommandProcessor* p, CSndRegisteredObj* obj, const SndExceptionList* list,
                                   SndPlayingID id) {
  CancelWhere(p, [=](CSndPendingAction* pa) { return Matches(pa, obj, id) && !Excepted(pa, list); });
}

void SndPausePendingActionsForNode(CSndCommandProcessor* p, const SndObjectKey* node, CSndRegisteredObj* obj,
                                   bool includeResumes, SndPlayingID id) {
  PauseMatching(p, includeResumes, [=](CSndPendingAction* pa) { return Matches(pa, obj, id) && Under(pa, node); });
}

void SndPausePendingActionsExcept(CSndCommandProcessor* p, CSndRegisteredObj* obj, const SndExceptionList* list,
                                  bool includeResumes, SndPlayingID id) {
  PauseMatching(p, includeResumes, [=](CSndPendingAction* pa) { return Matches(pa, obj, id) && !Excepted(pa, list); });
}

void SndResumePendingActionsForNode(CSndCommandProcessor* p, const SndObjectKey* node, CSndRegisteredObj* obj,
                                    bool master, SndPlayingID id) {
  ResumeMatching(p, master, [=](CSndPendingAction* pa) { return Matches(pa, obj, id) && Under(pa, node); });
}

void SndResumePendingActionsExcept(CSndCommandProcessor* p, CSndRegisteredObj* obj, const SndExceptionList* list,
                                   bool master, SndPlayingID id) {
  ResumeMatching(p, master, [=](CSndPendingAction* pa) { return Matches(pa, obj, id) && !Excepted(pa, list); });
}

void SndPausePendingInstancesOfAction(CSndCommandProcessor* p, const CSndActionItem* action) {
  PauseWhere(p, [=](CSndPendingAction* pa) { return pa->action == action; });
}

void SndResumeInstancesOfActionByKey(CSndCommandProcessor* p, SndUniqueID actionID, SndPlayingID id) {
  ResumeMatching(p, false, [=](CSndPendingAction* pa) {
    return pa->action && pa->action->ID() == actionID && (id == 0 || pa->playingID == id);
  });
}

void SndResumePendingInstancesOfAction(CSndCommandProcessor* p, const CSndActionItem* action) {
  ResumeMatching(p, false, [=](CSndPendingAction* pa) { return pa->action == action; });
}

void SndStopLoopingPendingActions(CSndCommandProcessor* p, const SndObjectKey* node, CSndRegisteredObj* obj,
                                  SndPlayingID id) {
  // Among waiting actions, plays are dropped and a continuation stays only if it finds another
  // target. Everything else that matches is left alone.
  PurgeList(&p->pending, [=](CSndPendingAction* pa) {
    if (!Matches(pa, obj, id) || !Under(pa, node)) return false;
    if (SndIsContinuation(pa->action)) return !Reselects(pa);
    return pa->action && pa->action->Code() == 0x04;  // a play
  });
  // Among paused actions only continuations are considered, so a paused play stays and can still
  // be resumed.
  PurgeList(&p->paused, [=](CSndPendingAction* pa) {
    return Matches(pa, obj, id) && Under(pa, node) && SndIsContinuation(pa->action) && !Reselects(pa);
  });
}

void SndCancelPendingInstancesOfAction(CSndCommandProcessor* p, const CSndActionItem* action,
                                       const SndObjectKey* node, uint32_t mode) {
  if (mode != 2 && mode != 3) return;
  auto mine = [=](CSndPendingAction* pa) { return pa->action == action && !Untouchable(pa) && Under(pa, node); };
  // Mode 3 drops the waiting actions outright, while mode 2 spares a continuation that finds
  // another target. Paused ones are spared that way in both modes.
  PurgeList(&p->pending, [=](CSndPendingAction* pa) { return mine(pa) && (mode == 3 || !Reselects(pa)); });
  PurgeList(&p->paused, [=](CSndPendingAction* pa) { return mine(pa) && !Reselects(pa); });
}

void SndRefreshPendingContinuations(CSndCommandProcessor* p, const CSndPBI* instance) {
  SndPendingList* lists[2] = {&p->pending, &p->paused};
  for (SndPendingList* l : lists)
    for (SndPendingNode* n = l->head; n; n = n->next)
      if (SndIsContinuation(n->action->action))
        SndContinuationActionForgetPredecessor(static_cast<CSndContinuationPlayAction*>(n->action->action), instance);
}

void SndPurgePendingActionsUnderNode(CSndCommandProcessor* p, const SndObjectKey* node) {
  // Works on the waiting actions alone and leaves the paused ones to the next function. A null
  // node empties the whole list.
  PurgeList(&p->pending, [=](CSndPendingAction* pa) { return Under(pa, node); });
}

void SndPurgePausedActionsUnderNode(CSndCommandProcessor* p, const SndObjectKey* node) {
  PurgeList(&p->paused, [=](CSndPendingAction* pa) { return Under(pa, node); });
}

// --- processor -----------------------------------------------------------------

void SndCommandProcessorConstruct(CSndCommandProcessor* p) {
  // Starts everything at zero, which gives the flags, counters, ring pointers and list heads their
  // initial state. It has to come before the semaphore and the locks are made, or it would wipe
  // them.
  memset(static_cast<void*>(p), 0, sizeof *p);
  SndSemaphoreInit(&p->engineThread.sem, 0);
  SndMutexInit(&p->drainLock);
  SndConditionInit(&p->drainCond);
  SndMutexInit(&p->unloadLock);
}

void SndCommandProcessorDestruct(CSndCommandProcessor* p) {
  SndMutexDestroy(&p->unloadLock);
  SndConditionDestroy(&p->drainCond);
  SndMutexDestroy(&p->drainLock);
  SndSemaphoreDestroy(&p->engineThread.sem);
  if (p->engineThread.outputStarted.valid) SndSemaphoreDestroy(&p->engineThread.outputStarted);
}

SNDRESULT SndCommandProcessorInit(CSndCommandProcessor* p, uint32_t ringSize) {
  // Rounded down to a multiple of 4, as record sizes are multiples of 4 too: 1027 becomes 1024. A
  // size below 4 becomes 0 and fails.
  ringSize &= ~3u;
  uint8_t* ring = ringSize ? static_cast<uint8_t*>(SND::MemoryMgr::Allocate(Pool(), ringSize)) : nullptr;
  if (!ring) return SND_Fail;
  // A zero header means reserved but not yet written, so the ring must start out cleared.
  memset(ring, 0, ringSize);
  p->ringStart = ring;
  p->ringLimit = ring + ringSize;
  p->ringSize = ringSize;
  p->readPos = ring;
  p->writePos = ring;
  p->reserveLock = 0;
  p->submittedBatches = 0;
  p->processedBatches = 0;
  if (ListInit(&p->pending) != SND_Success || ListInit(&p->paused) != SND_Success) {
    ListTerm(&p->pending);
    ListTerm(&p->paused);
    SND::MemoryMgr::Release(Pool(), ring);
    p->ringStart = p->ringLimit = nullptr;
    p->readPos = nullptr;
    p->writePos = nullptr;
    return SND_InsufficientMemory;
  }
  return SND_Success;
}

void SndCommandProcessorStopThread(CSndCommandProcessor* p) { SndEngineThreadStop(&p->engineThread); }

void SndCommandProcessorTerm(CSndCommandProcessor* p) {
  SndCommandProcessorStopThread(p);
  // With the engine thread stopped, the records left in the ring are not run, but they still give
  // back their references and memory. This happens while the pending lists and the ring still
  // exist.
  if (p->ringStart) Walk(p, false, [](uint16_t) { return false; });
  SndPendingList* lists[2] = {&p->paused, &p->pending};
  for (SndPendingList* l : lists) {
    while (l->head) SndDiscardPendingAction(ListUnlink(l, nullptr, l->head));
    ListTerm(l);
  }
  SND::MemoryMgr::Release(Pool(), p->ringStart);
  p->ringStart = p->ringLimit = nullptr;
  p->readPos = nullptr;
  p->writePos = nullptr;
}

// Returns space for a record, or null when the size can never fit; a full ring makes the caller
// wait instead. Each record obtained must be committed, because the engine stops at the first
// unpublished header and runs nothing behind it.
uint8_t* SndCommandRingReserve(CSndCommandProcessor* p, uint32_t size) {
  size = (size + 3) & ~3u;
  // A record of the ring's size less the 4 spare bytes can never fit.
  if (size < SND_CMD_HEADER_SIZE || size > kMaxRecord || size + SND_CMD_HEADER_SIZE >= p->ringSize) return nullptr;
  SndAtomicAdd32(&p->writersInFlight, 1);
  uint8_t* rec;
  if (TryReserve(p, size, &rec)) return rec;
  const uint64_t start = SndClockTicks();
  // Tried again in a loop, because another writer may take the space that was just freed.
  do WaitForRoom(p);
  while (!TryReserve(p, size, &rec));
  t_ringWaits.count++;
  t_ringWaits.nanoseconds += SndClockTicks() - start;
  return rec;
}

SndRingWaits SndCommandRingWriterWaits() { return t_ringWaits; }

void SndCommandRingCommit(CSndCommandProcessor* p, uint8_t* rec, uint16_t type, uint32_t size) {
  // Rounded as in SndCommandRingReserve, so the caller passes the same size to both: 13 becomes 16
  // in each. The published size is what takes the engine to the next record.
  size = (size + 3) & ~3u;
  PublishHeader(rec, uint32_t(size) | (uint32_t(type) << 16));
  __atomic_thread_fence(__ATOMIC_SEQ_CST);
  uint8_t* stalled = rec;
  // The engine leaves the address of the record it stopped at. Only the writer of that record
  // wakes it, and the exchange fails if the engine has cleared the address itself after seeing the
  // header.
  if (__atomic_load_n(&p->stalledAt, __ATOMIC_SEQ_CST) == rec &&
      __atomic_compare_exchange_n(&p->stalledAt, &stalled, static_cast<uint8_t*>(nullptr), false, __ATOMIC_SEQ_CST,
                                  __ATOMIC_RELAXED))
    SndEngineThreadWake(&p->engineThread);
  SndAtomicAdd32(&p->writersInFlight, -1);
}

SNDRESULT SndCommandRingSubmitBatch(CSndCommandProcessor* p) {
  // With equal positions there is nothing to run, so no end record is written and the engine is
  // not woken.
  if (SndAtomicLoadPtr(&p->readPos) == SndAtomicLoadPtr(&p->writePos)) return SND_Success;
  // Each end record counts one batch. Records of other writers reserved
  // before it may still be being written: the drain stops at the first of
  // them and its writer's commit wakes the engine again, so no submit waits
  // for other writers.
  const uint32_t size = SndCmdSize<SndCmdEndOfBatch>();
  uint8_t* rec = SndCommandRingReserve(p, size);
  if (rec) {
    SndCmdEndOfBatch b = {SndAtomicLoadU32(&p->submittedBatches)};
    memcpy(rec + SND_CMD_HEADER_SIZE, &b, sizeof b);
    SndCommandRingCommit(p, rec, SND_CMD_END_OF_BATCH, size);
  }
  SndMemoryBarrier();
  // Raised only after the end record is committed. A drain for room can run that record first, so
  // processed may briefly read 5 while submitted is still 4; the signed difference of -1 then does
  // not count as a batch.
  SndAtomicAddU32(&p->submittedBatches, 1);
  SndEngineThreadWake(&p->engineThread);
  return SND_Success;
}

bool SndCommandRingPostUnload(CSndCommandProcessor* p, void* bankRecord, SNDRESULT* submitResult) {
  // Held from the test to the submit, so SndCommandProcessorFinishQueued cannot close the ring in
  // between and miss this record. False means that no record was queued.
  CSndScopedLock hold(&p->unloadLock);
  if (p->unloadsClosed) return false;
  const uint32_t size = SndCmdSize<SndCmdBankUnloaded>();
  uint8_t* rec = SndCommandRingReserve(p, size);
  if (!rec) return false;
  SndCmdBankUnloaded b = {bankRecord};
  memcpy(rec + SND_CMD_HEADER_SIZE, &b, sizeof b);
  SndCommandRingCommit(p, rec, SND_CMD_BANK_UNLOADED, size);
  *submitResult = SndCommandRingSubmitBatch(p);
  return true;
}

void SndCommandProcessorFinishQueued(CSndCommandProcessor* p) {
  {
    CSndScopedLock hold(&p->unloadLock);
    // Closed before the last walk, so an unload either gets into the ring in time to be finished
    // by it or is refused. Walk expects a single reader, so the engine thread must not be draining
    // at the same time.
    p->unloadsClosed = 1;
  }
  if (p->ringStart) Walk(p, false, [](uint16_t) { return false; });
}

SNDRESULT SndProcessQueuedCommands(CSndCommandProcessor* p) {
  SndMemoryBarrier();
  bool room = SndAtomicLoadU8(&p->writerWaiting) != 0;
  uint8_t* r = p->readPos;
  uint8_t* w = SndAtomicLoadPtr(&p->writePos);
  // A room drain may already have run the end record of a submit still in
  // progress (processed ahead of submitted): only a positive gap is a batch.
  bool pendingBatch =
      int32_t(SndAtomicLoadU32(&p->submittedBatches) - SndAtomicLoadU32(&p->processedBatches)) > 0;
  if (r != w && (room || pendingBatch)) {
    // A record that runs may drain again on this thread, so the outer value is saved and put back.
    bool outer = p->drainForRoom;
    p->drainForRoom = room;
    Walk(p, true, [p, room](uint16_t) {
      // Past the end of the last submitted batch only a drain for room goes
      // on. (A record's execution may itself have drained for room on this
      // thread, running that end record.)
      if (!room && int32_t(SndAtomicLoadU32(&p->submittedBatches) - SndAtomicLoadU32(&p->processedBatches)) <= 0)
        return true;
      if (room) {
        uint32_t used = RingUsed(p, p->readPos, SndAtomicLoadPtr(&p->writePos));
        if (used > p->ringSize / 2) return true;
      }
      return false;
    });
    p->drainForRoom = outer;
  }
  if (room) {
    // An empty ring with both positions mid-ring may still be unable to take
    // a record: move both back to the start (the write position first).
    // No writer reserves meanwhile.
    ReserveGuard hold(&p->reserveLock);
    r = p->readPos;
    if (r != p->ringStart && r == SndAtomicLoadPtr(&p->writePos)) {
      SndAtomicStorePtr(&p->writePos, p->ringStart);
      SndAtomicStorePtr(&p->readPos, p->ringStart);
    }
  }
  SndAtomicStoreU8(&p->writerWaiting, 0);
  SndMutexLock(&p->drainLock);
  // Set after every call, even when nothing was drained, so that waiting writers wake up and try
  // again. Those that still find no room ask once more.
  p->drained = 1;
  SndConditionBroadcast(&p->drainCond);
  SndMutexUnlock(&p->drainLock);
  return SND_Success;
}

// --- engine thread ---------------------------------------------------------------

SNDRESULT SndStartEngineThread(CSndCommandProcessor* p) {
  SndMutexLock(&p->drainLock);
  p->drained = 0;
  SndMutexUnlock(&p->drainLock);
  CSndEngineThread* t = &p->engineThread;
  // The semaphore outlives a stop, so a restart finds it valid and keeps it.
  if (!t->sem.valid && !SndSemaphoreInit(&t->sem, 0)) return SND_Fail;
  SndAtomicStoreU8(&t->stop, 0);
  if (!t->outputStarted.valid && !SndSemaphoreInit(&t->outputStarted, 0)) return SND_Fail;
  if (!SndThreadStart(&t->thread, EngineThreadMain, p, &g_snd.platform.threadEngine)) return SND_Fail;
  // Whoever pulls the output, or plays at once, finds it started.
  SndSemaphoreWait(&t->outputStarted);
  return SND_Success;
}

void SndEngineThreadWake(CSndEngineThread* t) {
  // A wake already signalled and not yet taken covers this one: the engine
  // clears the flag before its frame, which then sees everything written
  // before this call.
  if (__atomic_exchange_n(&t->wakePending, 1, __ATOMIC_SEQ_CST) == 0) SndSemaphoreSignal(&t->sem);
}

void SndEngineThreadStop(CSndEngineThread* t) {
  SndAtomicStoreU8(&t->stop, 1);
  if (t->thread.running) {
    // Signals the semaphore directly, so the thread comes out of its wait and sees the stop flag.
    // A frame in progress is finished first.
    SndSemaphoreSignal(&t->sem);
    SndThreadJoin(&t->thread);
  }
  // A fresh count of 0. The semaphore itself stays: the bank thread and game
  // threads may still be waking it while the engine stops.
  if (t->sem.valid) {
    // Takes off leftover signals, so a thread started later does not wake for work of the previous
    // run.
    while (SndSemaphoreTryWait(&t->sem)) {
    }
  } else {
    SndSemaphoreInit(&t->sem, 0);
  }
  __atomic_store_n(&t->wakePending, 0, __ATOMIC_SEQ_CST);
}

bool SndIsEngineThread() {
  return SndAtomicLoadU8(&g_engineThreadKnown) && SndThreadIdEqual(g_engineThreadId, SndThreadCurrentId());
}

void SndEngineFrame(CSndCommandProcessor* p) {
  // Held for the whole frame, commands and rendering included, so code that takes the global lock
  // never sees a frame half done. Holding it for long elsewhere delays the output.
  CSndScopedLock hold(SndGlobalLock());
  SndLowerEngineWakeBegin();
  SndLowerEngineState* lower = SndLowerEngine();
  uint64_t now = SndEngineClockTicks();
  const bool sinkIdle = SndIsMainOutputIdle();
  uint32_t n;
  if (lower->timerMode || sinkIdle) {
    n = 1;
    if (lower->renderInTimerMode) {
      // Renders as many frames as time has passed for. With 20 ms frames and 1000 ticks per ms a
      // frame is 20000 ticks: 10000 elapsed ticks give 0 frames, 30000 give 1 and 50000 give 2.
      // More than 2 are never made up for in one wake.
      double perFrame = double(lower->frameDurationMs) * double(g_snd.ticksPerMs);
      uint64_t elapsed = now - p->lastRenderTime;
      n = perFrame > 0 ? uint32_t(double(elapsed) / perFrame) : 1;
      if (n > 2) n = 2;
    }
  } else {
    n = SndGetMainOutputFreeBuffers();
  }
  // The device asks again after a time-out: the engine goes back to it at
  // the next frame count that is a multiple of 32, rendering no further.
  const bool switchBack = lower->timerRunning && !lower->timerMode && !sinkIdle;
  // At frame 30 with 5 buffers free, n becomes 2, so the loop ends exactly at frame 32.
  if (switchBack && n > 32 - p->frameCounter % 32) n = 32 - p->frameCounter % 32;
  const SndPlaybackLayer* layer = SndGetPlaybackLayer();
  // Makes n + 1 passes, the last of which ends before rendering. With n at 0, commands and due
  // actions are therefore still handled on each wake, and after rendering the voices of the coming
  // frame are already prepared.
  for (uint32_t k = n;; --k) {
    SndProcessQueuedCommands(p);
    SndRunDuePendingActions(p);
    if (layer && layer->listenerChanges) layer->listenerChanges();
    if (g_snd.gameObjects) SndGameObjectRegistryFrame(g_snd.gameObjects);
    SndLowerEnginePrepareVoices();
    if (k == 0) break;
    for (uint32_t i = g_snd.callbackCount; i > 0; --i) g_snd.callbacks[i - 1](0);
    // The counter moves on only at the end of the pass, so the transitions and paths are given the
    // number it will have then.
    if (g_snd.transitions) SndTransitionListFrame(g_snd.transitions, p->frameCounter + 1);
    if (g_snd.paths) g_snd.paths->Frame(p->frameCounter + 1);
    if (layer && layer->pathsFrame) layer->pathsFrame(p->frameCounter + 1);
    if (layer && layer->limitPass) layer->limitPass();
    if (layer && layer->lowerEngineCommands) layer->lowerEngineCommands();
    if (g_snd.modulators) g_snd.modulators->Frame();
    SndLowerEnginePerformFrame();
    if (layer && layer->deferredCommands) layer->deferredCommands();
    // The next pass of the loop already compares due frames with the new number.
    SndAtomicStoreU32(&p->frameCounter, p->frameCounter + 1);
  }
  // Bookkeeping: fall back to timer-driven output when the output stops
  // asking, and back to the device once it asks again.
  if (switchBack && p->frameCounter % 32 == 0) SndRestoreDeviceOutput();
  if (lower->timerRequested) SndUseTimerDrivenOutput(false);
  if (n > 0) {
    p->lastRenderTime = now;
    p->wakeupsWithoutFrame = 0;
  } else if (lower->renderInTimerMode || (!lower->timerMode && !sinkIdle)) {
    // Output that should be producing (paced by elapsed time, or a device
    // sink that is running): the time since the last frame keeps counting.
    uint32_t timeout = g_snd.settings.uMaxHardwareTimeoutMs;
    ++p->wakeupsWithoutFrame;
    double sinceMs = g_snd.ticksPerMs > 0 ? double(now - p->lastRenderTime) / double(g_snd.ticksPerMs) : 0.0;
    // Both conditions must hold. With a time-out of 2000 ms that means more than 120 wakes without
    // a frame and more than 2000 ms since the last one, so neither a burst of wakes nor one long
    // gap is enough.
    if (p->wakeupsWithoutFrame > timeout * 60 / 1000 && sinceMs > double(timeout)) {
      SndUseTimerDrivenOutput(true);
      p->lastRenderTime = now;
      p->wakeupsWithoutFrame = 0;
    }
  } else {
    // No output is expected in this state, so the time starts afresh and an idle stretch is not
    // mistaken later for a device that stopped asking.
    p->lastRenderTime = now;
    p->wakeupsWithoutFrame = 0;
  }
  SndLowerEngineWakeDone();
}

CSndCommandProcessor* SndGetCommandProcessor() { return g_snd.processor; }
