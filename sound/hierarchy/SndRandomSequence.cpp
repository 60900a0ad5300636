// Random/sequence containers: one child per play (step mode) or the whole
// playlist one item after the other (continuous mode), with selection
// states per game object or one global state.
#include <math.h>
#include <string.h>

#include "sound/core/SndBankReader.h"
#include "sound/core/SndCommandProcessor.h"
#include "sound/core/SndEngineGlobals.h"
#include "sound/core/SndRandom.h"
#include "sound/hierarchy/SndContainers.h"
#include "sound/hierarchy/SndHierarchyUtil.h"

namespace {

using namespace sndhier;

// The callers here release the node they get back, so each successful lookup is paired with one
// Release.
CSndSoundTreeNode* Lookup(SndUniqueID id) { return FindNode<CSndSoundTreeNode>(id, false); }

// Saturating float-to-int16 of a rounded value.
int32_t RoundToInt(double v) {
  // Halves round away from zero: 2.5 becomes 3 and -2.5 becomes -3. The negated test below also
  // sends NaN to INT32_MIN, so the final cast only sees values that fit.
  v = v < 0 ? v - 0.5 : v + 0.5;
  if (!(v > -2147483648.0)) return INT32_MIN;
  if (v >= 2147483647.0) return INT32_MAX;
  return int32_t(v);
}

// The depth goes on counting past 32 although deeper levels are not stored; the early return keeps
// both the array index and the shift in range.
void WritePath(SndPlayRequest& req, uint16_t index, bool continuous) {
  const uint32_t level = req.pathDepth;
  ++req.pathDepth;
  if (level >= 32) return;
  req.path[level] = int16_t(index);
  if (continuous) req.continuousMask |= 1u << level;
  else req.continuousMask &= ~(1u << level);
}

}  // namespace

// The playlist stays null here because its allocation can fail; SndRandomSequenceCreate makes it
// and can report the failure.
CSndRandomSequenceNode::CSndRandomSequenceNode(SndUniqueID id, uint32_t m)
    : CSndContainerNode(id), playlist(nullptr),
      mode(uint16_t((m == 1 ? SND_RS_SEQUENCE : 0) | SND_RS_RESET_EACH_PLAY | SND_RS_GLOBAL)) {}

// Also runs for a node whose playlist could not be allocated, hence the null test on it.
CSndRandomSequenceNode::~CSndRandomSequenceNode() {
  for (uint32_t i = 0; i < stateCount; ++i) states[i].state->Destroy();
  FreeArray(states);
  if (globalState) globalState->Destroy();
  if (playlist) SndDelete(Pool(), playlist);
}

// The node enters the index only once it has a playlist, so a lookup cannot find one without.
CSndRandomSequenceNode* SndRandomSequenceCreate(SndUniqueID id, uint32_t mode) {
  auto* n = SndNew<CSndRandomSequenceNode>(Pool(), id, mode);
  if (!n) return nullptr;
  n->playlist = SndNew<SndPlaylist>(Pool(), !n->IsSequence());
  if (!n->playlist) {
    n->Release();
    return nullptr;
  }
  SndNodeRegisterInIndex(n);
  return n;
}

// Forgets every selection state, then, if the node was ever played, purges its pending and paused
// actions and stops it. The array keeps its capacity; StateFor and SelectNext create states again
// on demand.
void CSndRandomSequenceNode::ResetStates() {
  for (uint32_t i = 0; i < stateCount; ++i) states[i].state->Destroy();
  stateCount = 0;
  if (globalState) globalState->Destroy();
  globalState = nullptr;
  if (!(mode & SND_RS_PLAYED)) return;
  if (CSndCommandProcessor* p = g_snd.processor) {
    SndObjectKey key = Key();
    SndPurgePendingActionsUnderNode(p, &key);
    SndPurgePausedActionsUnderNode(p, &key);
  }
  SndNodeExecuteStop(this, nullptr, 0, 0, 4);
}

// A random state is sized by the playlist count, the avoidRepeat value and the weights of this
// moment. It does not follow later changes to them, so whoever changes one must call ResetStates.
// Null means memory ran out.
SndPlaylistState* CSndRandomSequenceNode::NewState() const {
  if (IsSequence()) return SndSequenceStateCreate();
  SndRandomState* s = SndRandomStateCreate(playlist->Count());
  if (!s) return nullptr;
  if (SndRandomStateAllocate(s, avoidRepeat) != SND_Success) {
    s->Destroy();
    return nullptr;
  }
  if (mode & SND_RS_WEIGHTED) s->totalWeight = s->remainingWeight = playlist->TotalWeight();
  return s;
}

// States are created on first use. The array is sorted by game object address, which the binary
// search depends on; a null object shares the global state.
SndPlaylistState* CSndRandomSequenceNode::StateFor(CSndRegisteredObj* o) {
  if ((mode & SND_RS_GLOBAL) || !o) {
    if (!globalState) globalState = NewState();
    return globalState;
  }
  uint32_t lo = 0, hi = stateCount;
  while (lo < hi) {
    uint32_t mid = (lo + hi) / 2;
    if (states[mid].gameObj == o) return states[mid].state;
    if (states[mid].gameObj < o) lo = mid + 1;
    else hi = mid;
  }
  SndPlaylistState* s = NewState();
  if (!s) return nullptr;
  // Unregistering the game object drops its state.
  bool listed = !g_snd.gameObjects || SndGameObjectAddNodeRef(o, ID(), false) == SND_Success;
  // Without the reference on the game object, nothing would remove the entry when that object goes
  // away, so a state that can't be listed is given up rather than stored.
  if (!listed || (stateCount == stateCapacity && !Grow(states, stateCapacity, 1))) {
    s->Destroy();
    return nullptr;
  }
  // The failed search left lo at the insertion point. With objects A and C stored and B between
  // them, lo ends at 1, C moves to slot 2 and B takes slot 1.
  memmove(states + lo + 1, states + lo, (stateCount - lo) * sizeof *states);
  states[lo] = {o, s};
  ++stateCount;
  return s;
}

// StateFor inserts an object only after failing to find it, so there is at most one entry to
// remove. Closing the gap with memmove keeps the sort order.
void CSndRandomSequenceNode::RemoveGameObjectData(CSndRegisteredObj* o) {
  CSndSoundTreeNode::RemoveGameObjectData(o);
  for (uint32_t i = 0; i < stateCount; ++i) {
    if (states[i].gameObj != o) continue;
    states[i].state->Destroy();
    memmove(states + i, states + i + 1, (stateCount - i - 1) * sizeof *states);
    --stateCount;
    return;
  }
}

void CSndRandomSequenceNode::OnParamValueChanged(SndRTPCSubscription* sub, uint32_t target, uint32_t rtpcID,
                                                 float value, const SndRTPCKey& key,
                                                 const CSndRtpcOverrideTest* overridden) {
  if (target == 7) return;  // read when the next transition is computed
  CSndHierarchyNode::OnParamValueChanged(sub, target, rtpcID, value, key, overridden);
}

// The result is base plus a random point between minimum and maximum, plus the driven value times
// 1000. With 1000 ms, -200 and 300, a draw of 16384 gives 800 + 250 = 1050 ms. A negative sum
// becomes 0.
float SndRandomSequenceTransitionTime(CSndRandomSequenceNode* n, CSndRegisteredObj* o) {
  double ms = n->transitionMs + n->transitionMin;
  if (n->Driven(7)) {
    SndRTPCKey k;
    k.gameObj = o;
    ms += double(n->TargetValue(7, k)) * 1000.0;
  }
  if (n->transitionMax != n->transitionMin)
    ms += double(SndRandom15()) / 32767.0 * (double(n->transitionMax) - n->transitionMin);
  return ms > 0 ? float(ms) : 0.0f;
}

float CSndRandomSequenceNode::ChainTransitionMs(CSndRegisteredObj* o) { return SndRandomSequenceTransitionTime(this, o); }

// ---------------------------------------------------------------------------
// Selection

CSndSoundTreeNode* SndRandomSequenceSelectStep(CSndRandomSequenceNode* n, CSndRegisteredObj* o, uint16_t* index) {
  // Step mode returns the child itself, with a reference the caller must release, or null when the
  // list is empty, the state can't be made or no attempt finds a playable child.
  const uint16_t count = n->playlist->Count();
  if (!count) return nullptr;
  // A single item needs no state, and its playability is not tested here.
  if (count == 1) {
    *index = 0;
    return Lookup(n->playlist->ItemID(0));
  }
  SndPlaylistState* state = n->StateFor(o);
  if (!state) return nullptr;
  const SndRandomParams params = n->DrawParams();
  const bool pingPong = n->mode & SND_RS_PING_PONG;
  bool cont;
  int32_t i = -1;
  // A sequence steps on and a shuffle draws again at each attempt. The standard type draws once
  // and then walks the list: with 4 items and an unplayable 2 drawn, it tries 3, 0 and 1.
  for (uint32_t attempt = 0; attempt < count; ++attempt) {
    if (n->IsSequence()) {
      i = SndSequenceStep(count, pingPong, static_cast<SndSequenceState*>(state), &cont, nullptr);
    } else if (attempt == 0 || params.shuffle) {
      i = SndRandomDraw(params, static_cast<SndRandomState*>(state), &cont, nullptr);
    } else {
      // Standard type: the next item that the history does not hold.
      i = (i + 1) % count;
      auto* rs = static_cast<SndRandomState*>(state);
      // A blocked item uses up an attempt, so the loop ends even if the history blocks everything.
      if (params.avoidRepeat && SndRandomStateIsBlocked(rs, uint16_t(i))) continue;
      // This pick did not come from SndRandomDraw, so it is entered into the history by hand.
      SndRandomStateRemember(params, rs, uint16_t(i));
    }
    if (i < 0 || i >= count) continue;
    CSndSoundTreeNode* child = Lookup(n->playlist->ItemID(uint16_t(i)));
    if (child && child->IsPlayable()) {
      *index = uint16_t(i);
      return child;
    }
    if (child) child->Release();
  }
  return nullptr;
}

// Returns the ID of the chain's next item, or 0 when the chain is over or a state can't be made.
// The first call fills *chainState with a state of the chain's own, and later calls must pass the
// same pointer back. The casts rely on NewState creating the kind that IsSequence names.
SndUniqueID SndRandomSequenceSelectNext(CSndRandomSequenceNode* n, CSndRegisteredObj* o, uint16_t* index,
                                        SndPlaylistState** chainState, SndChainLoop* loop) {
  const uint16_t count = n->playlist->Count();
  if (!count) return 0;
  if (count == 1) {
    // With one item the loop counter alone decides: loopsLeft 2 yields the item twice and then 0.
    // Flag 2 leaves the counter alone, so the item repeats without end.
    if (loop && loop->loopsLeft < 1) return 0;
    if (loop && !(loop->flags & 2)) --loop->loopsLeft;
    *index = 0;
    return n->playlist->ItemID(0);
  }
  bool cont = true;
  int32_t i;
  if (n->IsSequence()) {
    const bool pingPong = n->mode & SND_RS_PING_PONG;
    // Decides whether the chain's progress is written back for later plays or stays private to the
    // chain.
    const bool keepsPosition = !(n->mode & SND_RS_RESET_EACH_PLAY);
    if (keepsPosition && !*chainState) {
      // The chain starts where the game object's (or the global) sequence is.
      SndPlaylistState* shared = n->StateFor(o);
      *chainState = shared ? shared->Clone() : SndSequenceStateCreate();
      if (!*chainState) return 0;
      i = SndSequenceStep(count, pingPong, static_cast<SndSequenceState*>(*chainState), &cont, loop);
    } else {
      if (!*chainState) {
        auto* s = SndSequenceStateCreate();
        if (!s) return 0;
        // A chain that resets at each play still takes over the index held by the global state,
        // but once only: setting it back to -1 keeps the next chain from inheriting it as well.
        if (auto* g = static_cast<SndSequenceState*>(n->globalState)) {
          s->index = g->index;
          g->index = -1;
        }
        *chainState = s;
      }
      auto* cs = static_cast<SndSequenceState*>(*chainState);
      i = SndSequenceStep(count, pingPong, cs, &cont, loop);
      if (keepsPosition) {
        // Searched by hand because StateFor would create a missing state and add a reference to
        // the game object; here a missing state just means nothing is written back.
        SndSequenceState* shared = nullptr;
        if ((n->mode & SND_RS_GLOBAL) || !o) {
          shared = static_cast<SndSequenceState*>(n->globalState);
        } else {
          for (uint32_t k = 0; k < n->stateCount; ++k)
            if (n->states[k].gameObj == o) shared = static_cast<SndSequenceState*>(n->states[k].state);
        }
        if (shared) {
          // The shared position trails the chain by one step. Going forward, a chain index of 3
          // leaves 2; going backward, it leaves 4.
          shared->forward = cs->forward;
          shared->index = int16_t(cs->forward ? cs->index - 1 : cs->index + 1);
          if (shared->index == count - 1 && !pingPong) shared->index = -1;
          if (shared->index == 0 && !shared->forward) shared->forward = 1;
        }
      }
    }
  } else {
    // A random chain starts with a fresh state, so it neither reads nor changes the history that
    // step mode keeps per game object.
    if (!*chainState && !(*chainState = n->NewState())) return 0;
    i = SndRandomDraw(n->DrawParams(), static_cast<SndRandomState*>(*chainState), &cont, loop);
  }
  if (!cont || i < 0 || i >= count) return 0;
  *index = uint16_t(i);
  return n->playlist->ItemID(uint16_t(i));
}

// Selection state and loop counter live in the chain's item, so simultaneous plays of this node
// each count their own loops.
SndUniqueID CSndRandomSequenceNode::SelectNextInChain(CSndRegisteredObj* o, SndContinuousItem& item, uint16_t* index) {
  return SndRandomSequenceSelectNext(this, o, index, &item.selection, &item.loop);
}

// ---------------------------------------------------------------------------
// Play

SNDRESULT CSndRandomSequenceNode::Play(SndPlayRequest& req) {
  // Tells ResetStates that there may be actions to purge and sounds to stop.
  mode |= SND_RS_PLAYED;
  if (!(mode & SND_RS_CONTINUOUS)) {
    uint16_t index = 0;
    CSndSoundTreeNode* child = SndRandomSequenceSelectStep(this, req.gameObj, &index);
    if (!child) {
      // Inside a chain a step container with nothing to play is passed over and the chain goes on;
      // only a play outside a chain fails.
      if (!req.playKind) return SND_Fail;
      SNDRESULT r = PlayNextInChain(req);
      return r == SND_PartialSuccess ? SND_Success : r;
    }
    WritePath(req, index, false);
    SNDRESULT r = SndNodePlayStep(child, req);
    child->Release();
    return r;
  }

  // Continuous: the play runs through the playlist on a chain.
  SndContinuousContext local = {};
  // Only the outermost continuous container starts a chain. One nested in it finds playKind set
  // and pushes its item onto the same chain.
  const bool started = req.playKind == 0;
  CSndHierarchyNode* const creatorBefore = req.creator;
  if (started) {
    req.playKind = 1;
    req.creator = this;
    req.chainContext = &local;
  }
  SndContinuousContext* ctx = req.chainContext;
  if (!ctx) return SND_Fail;
  if (!ctx->chain && !(ctx->chain = SndContinuousChainCreate())) {
    if (started) {
      // The request goes back as it came: nothing of it may point at `local`.
      req.playKind = 0;
      req.creator = creatorBefore;
      req.chainContext = nullptr;
    }
    return SND_Fail;
  }
  SndContinuousItem item = {};
  item.node = this;
  // The chain's item holds this reference. A failed push below gives it back; after a successful
  // one it belongs to the chain.
  AddRef();
  if (loopCount != 1) item.loop.flags |= 1;
  if (loopCount == 0) item.loop.flags |= 2;
  if (loopCount > 1) {
    // With loopCount 3, loopMin -1 and loopMax 2, the base is 2 and the draw adds 0 to 3, giving 2
    // to 5 loops. The clamp keeps at least one loop and fits the 16-bit counter.
    double loops = double(loopCount) + loopMin;
    if (loopMax != loopMin) loops += RoundToInt(double(SndRandom15()) / 32767.0 * (loopMax - loopMin));
    loops = loops < 1 ? 1 : loops > 32767 ? 32767 : loops;
    item.loop.loopsLeft = int16_t(loops);
  } else {
    item.loop.loopsLeft = 1;
  }
  SNDRESULT r;
  if (SndContinuousChainPush(ctx->chain, item) != SND_Success) {
    Release();
    r = PlayNextInChain(req);
    if (r == SND_PartialSuccess) r = SND_Success;
  } else {
    // Selection must work on the chain's own entry, not on the local item, or the next step would
    // start over. The reference is not used after the child's play, which may push more items.
    SndContinuousItem& top = ctx->chain->items[ctx->chain->count - 1];
    uint16_t index = 0;
    SndUniqueID childID = SndRandomSequenceSelectNext(this, req.gameObj, &index, &top.selection, &top.loop);
    CSndSoundTreeNode* child = childID ? Lookup(childID) : nullptr;
    if (child) {
      WritePath(req, index, true);
      r = SndNodePlayStep(child, req);
      child->Release();
    } else {
      // An empty playlist or a child that can't be found takes this container off the chain again,
      // so that the enclosing item continues.
      SndContinuousChainPop(ctx->chain);
      r = PlayNextInChain(req);
      if (r == SND_PartialSuccess) r = SND_Success;
    }
  }
  // The context lives on this stack frame, so the request must not point at it after the return.
  if (started) {
    SndContinuousContextDestroy(&local);
    req.chainContext = nullptr;
  }
  return r;
}

// ---------------------------------------------------------------------------
// Body

SNDRESULT SndRandomSequenceSetInitialValues(CSndRandomSequenceNode* n, const uint8_t* body, uint32_t size) {
  // The first 4 bytes are skipped, so size must be at least 4.
  const uint8_t* cursor = body + 4;
  uint32_t left = size - 4;
  SNDRESULT r = SndNodeSetInitialValues(n, cursor, left, false);
  if (r != SND_Success) return r;
  SndBankCursor c(cursor, left);
  const uint16_t loopCount = c.U16();
  const auto loopMin = int16_t(c.U16());
  const auto loopMax = int16_t(c.U16());
  const float transition = c.F32(), transitionMin = c.F32(), transitionMax = c.F32();
  const uint16_t avoid = c.U16();
  // Declarators are evaluated from left to right, so their order is the byte order of the body and
  // must not be changed.
  const uint8_t transitionMode = c.U8(), randomType = c.U8(), mode = c.U8(), flags = c.U8();
  const uint32_t children = c.U32();
  if (!c.Reserve(children, 4)) return SND_BankReadError;
  const uint8_t* childIDs = c.Bytes(children * 4);
  const uint16_t items = c.U16();
  if (!c.Reserve(items, 8)) return SND_BankReadError;
  const uint8_t* itemBytes = c.Bytes(uint32_t(items) * 8);
  // None of the container's own fields has changed up to here, so a truncated body leaves them as
  // they were.
  if (c.overrun) return SND_BankReadError;

  bool reset = false;
  n->loopCount = loopCount;
  // A random variation means nothing for an endless loop, so it is cleared when loopCount is 0.
  n->loopMin = loopCount ? loopMin : 0;
  n->loopMax = loopCount ? loopMax : 0;
  n->transitionMs = transition;
  n->transitionMin = transitionMin;
  n->transitionMax = transitionMax;
  if (n->avoidRepeat != avoid) reset = true;
  n->avoidRepeat = avoid;
  // Changes only the bits in the mask and asks for a reset only if they differ, so loading equal
  // values again does not stop what is playing through these settings.
  auto setBits = [&](uint16_t mask, uint16_t value, bool resets) {
    if ((n->mode & mask) == (value & mask)) return;
    n->mode = uint16_t((n->mode & ~mask) | (value & mask));
    if (resets) reset = true;
  };
  setBits(SND_RS_TRANSITION_MASK, transitionMode & 0xF, true);
  setBits(3u << 4, uint16_t((randomType & 3) << 4), true);
  if (((n->mode >> 6) & 7) != (mode & 7)) {
    // The mode is written first because IsSequence reads it to choose the new list's kind. The old
    // list is deleted only when the new one exists, so playlist is not left null.
    n->mode = uint16_t((n->mode & ~(7u << 6)) | ((mode & 7u) << 6));
    auto* list = SndNew<SndPlaylist>(Pool(), !n->IsSequence());
    if (!list) return SND_Fail;
    SndDelete(Pool(), n->playlist);
    n->playlist = list;
    // The new list is empty; the item loop below sets the bit again if a weight calls for it.
    n->mode &= uint16_t(~SND_RS_WEIGHTED);
    reset = true;
  }
  setBits(SND_RS_RESET_EACH_PLAY, (flags & 2) ? SND_RS_RESET_EACH_PLAY : 0, true);
  // Ping-pong needs no reset, since each selection reads the bit afresh.
  setBits(SND_RS_PING_PONG, (flags & 4) ? SND_RS_PING_PONG : 0, false);
  setBits(SND_RS_CONTINUOUS, (flags & 8) ? SND_RS_CONTINUOUS : 0, true);
  setBits(SND_RS_GLOBAL, (flags & 16) ? SND_RS_GLOBAL : 0, true);
  if (reset) n->ResetStates();

  if (n->ReserveChildren(n->childCount + children) != SND_Success) return SND_InsufficientMemory;
  for (uint32_t i = 0; i < children; ++i) {
    uint32_t id;
    memcpy(&id, childIDs + 4 * i, 4);
    if ((r = n->AddChildByID(id)) != SND_Success) return r;
  }
  for (uint32_t i = 0; i < items; ++i) {
    uint32_t id, weight;
    // Copied bytewise because the bank data need not be aligned.
    memcpy(&id, itemBytes + 8 * i, 4);
    memcpy(&weight, itemBytes + 8 * i + 4, 4);
    // A sequence may name the same item several times, a random list may not.
    if (!n->IsSequence() && n->playlist->Contains(id)) return SND_ElementAlreadyInList;
    if (n->playlist->Add(id, weight) != SND_Success) return SND_Fail;
    if (weight != SND_PLAYLIST_DEFAULT_WEIGHT && !n->IsSequence()) n->mode |= SND_RS_WEIGHTED;
    // States made before this item have the wrong count and total weight, so they are dropped
    // after each addition.
    n->ResetStates();
  }
  return SND_Success;
}
