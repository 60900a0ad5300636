// Dynamic sequences: the list the game fills, its operations, and the play
// of one item on a chain whose voices ask for the next item when they start.
#include "sound/hierarchy/SndDynamicSequence.h"

#include <string.h>

#include "sound/core/SndCommandProcessor.h"
#include "sound/core/SndCommands.h"
#include "sound/core/SndEngineGlobals.h"
#include "sound/core/SndMemoryMgr.h"
#include "sound/core/SndPlayingIds.h"
#include "sound/hierarchy/SndContinuousPBI.h"
#include "sound/hierarchy/SndHierarchyUtil.h"
#include "sound/hierarchy/SndBusContext.h"
#include "sound/hierarchy/SndPluginRecords.h"
#include "sound/hierarchy/SndStreamPins.h"

namespace {

using namespace sndhier;

// Plays the items of a game-filled list one after another under a single playing ID. Play and
// PlayFromList take the head of the list with NextItem, and PlayItem starts it on a chain that
// refers back to the sequence. When a voice finds that chain used up, it calls
// SndDynamicSequenceContinue, which takes the following item. An empty list turns the playing
// state into waiting, from which a separate operation restarts it. Operations arrive as command
// records that each carry a reference on the sequence, and global actions visit the registered
// sequences in batches.
CSndIndexTable* Table() {
  CSndObjectIndex* idx = SndGetObjectIndex();
  return idx ? &idx->tables[SND_TABLE_DYNAMIC_SEQUENCES] : nullptr;
}

void ReleaseExternals(SndExternalSourceArray*& a) {
  // The caller's pointer is cleared too, so the same reference cannot be given back twice.
  if (a) SndExternalSourceArrayRelease(a);
  a = nullptr;
}

void Report(const CSndDynamicSequence* s, SndUniqueID node, uint32_t customInfo) {
  if (g_snd.playingIds) SndPlayingIdNotifyDynamicItem(g_snd.playingIds, s->playingID, node, customInfo);
}

// The next item with a node, taken from the head of the list; items
// without a node are reported and dropped. None: the sequence waits.
SndUniqueID NextItem(CSndDynamicSequence* s) {
  if (!s->gameObj) return 0;
  CSndScopedLock hold(&s->listLock);
  // The item taken last time ends its hold here; the one still playing has a reference of its own
  // in currentExternals.
  ReleaseExternals(s->next.externals);
  s->next = {};
  // A stopped sequence hands out nothing but keeps its remaining items for a later play.
  if (s->state == SND_DYNSEQ_STOPPED) return 0;
  while (s->count) {
    SndDynamicItem item = s->items[0];
    memmove(s->items, s->items + 1, (s->count - 1) * sizeof *s->items);
    --s->count;
    if (!item.node) {
      ReleaseExternals(item.externals);
      Report(s, 0, item.customInfo);
      continue;
    }
    s->next = item;  // takes over the item's external-source reference
    return item.node;
  }
  // Reached only when the list has run dry. From here SndDynamicSequenceContinue does nothing
  // until new items are announced.
  s->state = SND_DYNSEQ_WAITING;
  return 0;
}

SNDRESULT PlayItem(CSndDynamicSequence* s, const SndDynamicItem& item) {
  if (!s->gameObj) return SND_Fail;
  auto* node = FindNode<CSndSoundTreeNode>(item.node, false);
  if (!node) return SND_IDNotFound;
  CSndContinuousChain* chain = SndContinuousChainCreate();
  if (!chain) {
    node->Release();
    return SND_Fail;
  }
  // The chain has no levels, only this link, so the item's voice turns to the sequence as soon as
  // its own containers have nothing more to play. The reference keeps the sequence alive
  // meanwhile, even after it is closed.
  chain->dynamic = s;
  s->AddRef();
  SndContinuousContext ctx = {chain, 0, 0};
  SndPlayRequest req;
  SndPlayRequestInit(req);
  req.playKind = 2;
  req.gameObj = s->gameObj;
  req.playingID = s->playingID;
  req.externals = s->currentExternals;
  req.sampleOffset = SndMsToSamples(item.delayMs);
  req.flags = 3;
  // The items share one value and so follow each other sample-accurately, until a stop or break
  // sets it to 0.
  if (!s->sequence) s->sequence = SndNextSequenceValue();
  req.sequenceValue = s->sequence;
  req.chainContext = &ctx;
  SNDRESULT r = SndNodePlayStep(node, req);
  node->Release();
  // A voice that was created holds its own reference on the chain, so the context can go at once.
  SndContinuousContextDestroy(&ctx);
  return r;
}

// Plays items from the list until one plays; failures are reported.
void PlayFromList(CSndDynamicSequence* s) {
  // An item that fails to play is reported and the next one tried, so one missing node does not
  // stall the sequence.
  while (SndUniqueID id = NextItem(s)) {
    s->nowPlaying = id;
    ReleaseExternals(s->currentExternals);
    s->currentExternals = s->next.externals;
    // A second reference, because NextItem or ClearNext may drop the one in next while this item
    // still plays.
    if (s->currentExternals) SndExternalSourceArrayAddRef(s->currentExternals);
    if (PlayItem(s, s->next) == SND_Success) return;
    Report(s, id, s->next.customInfo);
  }
}

void Play(CSndDynamicSequence* s) {
  // While paused nothing starts; the resume that brings the count to 0 calls Play again.
  if (s->state == SND_DYNSEQ_PLAYING || s->pauseCount) return;
  // Set before an item is taken, since NextItem returns nothing in the stopped state and may
  // itself change the state to waiting.
  s->state = SND_DYNSEQ_PLAYING;
  PlayFromList(s);
}

// An action record {type, game object, playing ID} on a node by ID.
void OnNode(CSndDynamicSequence* s, SndUniqueID id, uint32_t type, int32_t ms, uint32_t curve) {
  // The callers may pass an empty slot, so ID 0 and nodes that are not loaded are passed over.
  if (!id) return;
  auto* n = FindNode<CSndHierarchyNode>(id, false);
  if (!n) return;
  SndExecuteActionRecord r = {};
  r.type = type;
  r.gameObj = s->gameObj;
  r.playingID = s->playingID;
  r.transitionMs = ms;
  r.curve = curve;
  n->ExecuteAction(r);
  n->Release();
}

void ClearNext(CSndDynamicSequence* s) {
  CSndScopedLock hold(&s->listLock);
  ReleaseExternals(s->next.externals);
  s->next = {};
}

// Changes only the state kept in the sequence; unlike the operations on a single sequence, it
// sends nothing to nodes or pending actions.
void GlobalAction(CSndDynamicSequence* s, uint32_t action) {
  switch (action) {
    case 0:
      s->state = SND_DYNSEQ_STOPPED;
      s->pauseCount = 0;
      ClearNext(s);
      break;
    case 1:
      if (s->state != SND_DYNSEQ_STOPPED) ++s->pauseCount;
      break;
    case 2:
      // Pauses are counted: after two, the first resume only lowers the count to 1, and the second
      // starts a sequence that is not already playing.
      if (s->pauseCount && --s->pauseCount == 0 && s->state != SND_DYNSEQ_PLAYING) Play(s);
      break;
    default:
      break;
  }
}

// Each call marks the sequences it has collected with its own visit number,
// so that a pass after a full one (64 at a time) collects only the ones it
// has not seen yet.
uint32_t g_visit = 0;

template <class F>
void ForEachSequence(F fn) {
  CSndIndexTable* t = Table();
  if (!t) return;
  // Collected first: what fn does may release sequences.
  CSndDynamicSequence* found[64];
  uint32_t visit;
  {
    CSndScopedLock hold(&t->lock);
    // The number is drawn under the table lock, so that two calls cannot share one and miss each
    // other's sequences.
    if (++g_visit == 0) ++g_visit;
    visit = g_visit;
  }
  for (;;) {
    uint32_t n = 0;
    {
      CSndScopedLock hold(&t->lock);
      for (CSndIndexedObject* head : t->buckets)
        for (CSndIndexedObject* o = head; o && n < 64; o = o->pNextItem) {
          auto* s = static_cast<CSndDynamicSequence*>(o);
          if (s->visit != visit && fn.Wants(s)) {
            // Mark and reference are both set under the lock, so the sequence is neither collected
            // again nor freed before its turn.
            s->visit = visit;
            s->AddRef();
            found[n++] = s;
          }
        }
    }
    for (uint32_t i = 0; i < n; ++i) {
      // Runs with the table unlocked; the reference taken above keeps the sequence valid even if
      // fn closes it.
      fn.Run(found[i]);
      found[i]->Release();
    }
    // A batch that is not full means none are left: 150 sequences come as 64, 64 and 22.
    if (n < 64) return;
  }
}

}  // namespace

CSndDynamicSequence::CSndDynamicSequence(SndUniqueID id) : CSndIndexedObject(id) { SndMutexInitRecursive(&listLock); }

CSndDynamicSequence::~CSndDynamicSequence() {
  // Items still in the list, the next one and the current one each hold an external-source
  // reference of their own.
  for (uint32_t i = 0; i < count; ++i) ReleaseExternals(items[i].externals);
  FreeArray(items);
  ReleaseExternals(next.externals);
  ReleaseExternals(currentExternals);
  if (gameObj) SndGameObjectRelease(gameObj);
  SndMutexDestroy(&listLock);
}

int32_t CSndDynamicSequence::AddRef() { return SndIndexedAddRef(Table(), this); }
int32_t CSndDynamicSequence::Release() { return SndIndexedRelease(Table(), this); }

CSndDynamicSequence* SndDynamicSequenceCreate(uint32_t flags, SndCallbackFunc callback, void* cookie) {
  CSndIndexTable* t = Table();
  if (!t || !g_snd.playingIds) return nullptr;
  SndPlayingID id;
  do id = SndAtomicAddU32(&g_snd.playingIdCounter, 1);
  while (id == 0);
  auto* s = SndNew<CSndDynamicSequence>(Pool(), id);
  if (!s) return nullptr;
  s->playingID = id;
  s->flags = flags;
  s->callback = callback;
  s->cookie = cookie;
  SndPostBlock post = {SND_INVALID_GAME_OBJECT, id, 0, {0, 0, 0}, nullptr};
  // The registry's hold on the playing ID stands for the open sequence.
  if (SndPlayingIdRegister(g_snd.playingIds, &post, callback, cookie, flags, 0) != SND_Success) {
    // Not in the table yet, so it is deleted directly rather than released.
    SndDelete(Pool(), s);
    return nullptr;
  }
  // Inserted last, so that a walk over the table meets only sequences that are fully set up.
  t->Insert(s);
  return s;
}

SNDRESULT SndDynamicSequenceAppend(CSndDynamicSequence* s, const SndDynamicItem& item) {
  CSndScopedLock hold(&s->listLock);
  // On failure no reference has been taken, and the caller's item is unchanged.
  if (s->count == s->capacity && !Grow(s->items, s->capacity, 8)) return SND_InsufficientMemory;
  s->items[s->count++] = item;
  if (item.externals) SndExternalSourceArrayAddRef(item.externals);
  return SND_Success;
}

void SndSetTargetGameObject(CSndDynamicSequence* s, CSndRegisteredObj* o) {
  // Taken before the old one is released, so that setting the same object again cannot free it in
  // between.
  if (o) SndGameObjectAddRef(o);
  if (s->gameObj) SndGameObjectRelease(s->gameObj);
  s->gameObj = o;
}

void SndDynamicSequenceOperation(CSndDynamicSequence* s, uint32_t op, int32_t ms, uint32_t curve) {
  CSndCommandProcessor* p = g_snd.processor;
  switch (op) {
    case SND_DYNSEQ_PLAY:
      Play(s);
      break;
    case SND_DYNSEQ_PAUSE:
      if (s->state == SND_DYNSEQ_STOPPED) break;
      // Only the first pause reaches the voices; later ones just raise the count.
      if (s->pauseCount++ == 0) {
        if (p) SndPausePlayingIdActions(p, s->playingID);
        OnNode(s, s->nowPlaying, 1, ms, curve);
        // Both fields usually name the same node, which must not get the action twice. After the
        // list has run out next is empty, and OnNode ignores its ID 0.
        if (s->next.node != s->nowPlaying) OnNode(s, s->next.node, 1, ms, curve);
      }
      break;
    case SND_DYNSEQ_RESUME:
      // A resume without a pause is ignored, and one that leaves pauses open only lowers the
      // count.
      if (!s->pauseCount || --s->pauseCount) break;
      if (s->state != SND_DYNSEQ_PLAYING) Play(s);
      if (p) SndResumePlayingIdActions(p, s->playingID);
      OnNode(s, s->nowPlaying, 2, ms, curve);
      if (s->next.node != s->nowPlaying) OnNode(s, s->next.node, 2, ms, curve);
      break;
    case SND_DYNSEQ_CLOSE:
      // The playing-ID hold and the reference of the open sequence may be given back only once.
      // The caller needs its own reference, as this release could be the last.
      if (s->closed) break;
      s->closed = true;
      if (g_snd.playingIds) SndPlayingIdReleasePendingAction(g_snd.playingIds, s->playingID);
      s->Release();
      break;
    case SND_DYNSEQ_STOP: {
      // Makes an item played after the stop draw a new value instead of queueing behind the old
      // voices.
      s->sequence = 0;
      s->state = SND_DYNSEQ_STOPPED;
      s->pauseCount = 0;
      if (p) SndCancelPlayingIdActions(p, s->playingID);
      // Read before ClearNext wipes it. The items still in the list stay there.
      const SndUniqueID next = s->next.node;
      ClearNext(s);
      OnNode(s, next, 0, ms, curve);
      if (next != s->nowPlaying) OnNode(s, s->nowPlaying, 0, ms, curve);
      break;
    }
    case SND_DYNSEQ_BREAK: {
      s->sequence = 0;
      if (s->state == SND_DYNSEQ_STOPPED) break;
      s->state = SND_DYNSEQ_STOPPED;
      s->pauseCount = 0;
      if (p) SndCancelPlayingIdActions(p, s->playingID);
      // The item queued behind the one playing goes; that one plays to its end.
      const SndUniqueID next = s->next.node;
      ClearNext(s);
      // The same node can be both sounding and queued, so startedInLower tells the two apart.
      // Stopping a queued voice this way also drops its chain, so it cannot ask for another item.
      for (CSndPBI* v = SndFirstVoice(); v; v = v->nextGlobal)
        if (v->playingID == s->playingID && v->GetNodeID() == next && !v->startedInLower) v->StopImmediately(0);
      if (auto* n = FindNode<CSndHierarchyNode>(s->nowPlaying, false)) {
        n->PlayToEnd(s->gameObj, n, s->playingID);
        n->Release();
      }
      break;
    }
    case SND_DYNSEQ_RESUME_WAITING: {
      bool any;
      {
        // Append changes the count under the same lock. It is released before Play, which takes it
        // again for each item.
        CSndScopedLock hold(&s->listLock);
        any = s->count != 0;
      }
      if (s->state == SND_DYNSEQ_WAITING && any) {
        // If a pause is in force Play returns at once, and the stopped state lets the later resume
        // start the items.
        s->state = SND_DYNSEQ_STOPPED;
        Play(s);
      }
      break;
    }
    default:
      break;
  }
}

void SndDynamicSequenceContinue(CSndDynamicSequence* s) {
  // A voice may ask after a stop or break, or once the list is empty; none of these may start an
  // item.
  if (s->state != SND_DYNSEQ_PLAYING) return;
  PlayFromList(s);
}

void SndDynamicSequenceGlobalAction(uint32_t action, CSndRegisteredObj* o) {
  struct {
    uint32_t action;
    CSndRegisteredObj* o;
    // A null object selects every sequence.
    bool Wants(const CSndDynamicSequence* s) const { return !o || s->gameObj == o; }
    void Run(CSndDynamicSequence* s) const { GlobalAction(s, action); }
  } fn = {action, o};
  ForEachSequence(fn);
}

// Each sequence record owns a reference that is released here whether or not it is executed, so
// discarded commands do not keep sequences alive.
void SndPlaybackRecord(uint16_t type, const uint8_t* body, bool execute) {
  switch (type) {
    case SND_CMD_DYNSEQ_TARGET: {
      SndCmdDynamicSequenceTarget b;
      // Copied out because the bytes of a record need not be aligned for the structure.
      memcpy(&b, body, sizeof b);
      auto* s = static_cast<CSndDynamicSequence*>(b.sequence);
      if (!s) break;
      if (execute && g_snd.gameObjects)
        if (CSndRegisteredObj* o = SndGameObjectRegistryGet(g_snd.gameObjects, b.gameObj)) {
          SndSetTargetGameObject(s, o);
          // The sequence has taken its own reference by now. If the object is not registered, the
          // former target stays.
          SndGameObjectRelease(o);
        }
      s->Release();
      break;
    }
    case SND_CMD_DYNSEQ_OPERATION: {
      SndCmdDynamicSequenceOperation b;
      memcpy(&b, body, sizeof b);
      auto* s = static_cast<CSndDynamicSequence*>(b.sequence);
      if (!s) break;
      if (execute) {
        SndDynamicSequenceOperation(s, b.operation, b.transitionMs, b.curve);
      } else if (b.operation == SND_DYNSEQ_CLOSE && !s->closed) {
        // A close has to take effect even when records are only discarded, or the playing ID would
        // stay held. The release below is for the open sequence, the one after it for the record.
        s->closed = true;
        if (g_snd.playingIds) SndPlayingIdReleasePendingAction(g_snd.playingIds, s->playingID);
        s->Release();
      }
      s->Release();
      break;
    }
    case SND_CMD_PIN_EVENT:
      SndPinEventRecord(body, execute);
      break;
    case SND_CMD_PLUGIN_SOURCE:
    case SND_CMD_NODE_EFFECT:
    case SND_CMD_BUS_MIXER:
      if (execute) SndPluginRecord(type, body);
      break;
    case SND_CMD_BUS_CALLBACK:
      if (execute) SndBusCallbackCommand(body);
      break;
    default:
      break;
  }
}

void SndDynamicSequencesTerm() {
  struct {
    // Sequences closed earlier have already given up their open reference and live on only through
    // other holders.
    bool Wants(const CSndDynamicSequence* s) const { return !s->closed; }
    void Run(CSndDynamicSequence* s) const { SndDynamicSequenceOperation(s, SND_DYNSEQ_CLOSE, 0, 4); }
  } fn;
  ForEachSequence(fn);
}
