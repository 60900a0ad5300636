// The road from a sound's play request to a registered voice, the limits
// that keep the number of voices bounded (global, per bus, per node and per
// game object), memory-pressure and volume thresholds, virtual voices, and
// the queue through which the lower engine's start and end reach voices.
#include <string.h>

#include "sound/core/SndCommandProcessor.h"
#include "sound/core/SndEngineGlobals.h"
#include "sound/core/SndMemoryMgr.h"
#include "sound/core/SndPlaybackLayer.h"
#include "sound/hierarchy/SndAttenuation.h"
#include "sound/hierarchy/SndBusContext.h"
#include "sound/hierarchy/SndListener.h"
#include "sound/hierarchy/SndSpeakerMatrix.h"
#include "sound/core/SndPlayingIds.h"
#include "sound/core/SndSoundEngine.h"
#include "sound/core/SndStandIns.h"
#include "sound/hierarchy/SndBus.h"
#include "sound/hierarchy/SndHierarchyUtil.h"
#include "sound/hierarchy/SndPaths.h"
#include "sound/hierarchy/SndContinuousPBI.h"
#include "sound/hierarchy/SndDynamicSequence.h"
#include "sound/hierarchy/SndVoice.h"

namespace {

using namespace sndhier;

// One link serves both the queue and the free list, so an entry is in one of them at a time.
// Command 3 uses b and command 4 uses a.
struct DeferredEntry {
  DeferredEntry* next;
  CSndPBI* voice;
  uint32_t command;
  uint32_t a;
  float b;
};

constexpr uint32_t kBlockEntries = 64;

// State shared by the whole voice layer: the list of registered voices in order of registration,
// the deferred command queue with its entries, and the lists of limiters that hold voices.
struct Registry {
  CSndPBI* head;
  CSndPBI* tail;
  uint32_t count;
  // Virtual voices are included in count, so count minus this gives the voices that take a place
  // under the global limit.
  uint32_t virtualCount;
  // A running total of deferred starts; the end of a voice does not lower it.
  uint32_t started;
  DeferredEntry* queueHead;
  DeferredEntry* queueTail;
  DeferredEntry* freeList;
  // One allocation for the first 64 entries, released as a whole and never entry by entry.
  DeferredEntry* block;
  int32_t queueMaximum;  // -1 unlimited
  uint32_t queueCount;
  // Entries allocated singly outside the block and not yet released.
  uint32_t pooledEntries;
  SndLimiter* activeBus;
  SndLimiter* activeNode;
  SndLimiter global;
  bool up;
};
Registry g_reg;

SndVoiceTraceFn g_trace;

// Set from any thread, called on the audio thread.
SndVoiceTraceFn TraceFn() { return __atomic_load_n(&g_trace, __ATOMIC_ACQUIRE); }

// The IDs come from the node and the request, so v may be null for a play that never got a voice.
void Trace(const char* what, const CSndPBI* v, CSndHierarchyNode* node, const SndPlayRequest& req, uint32_t reason) {
  if (SndVoiceTraceFn trace = TraceFn())
    trace(what, v, node->ID(), req.gameObj ? req.gameObj->id : SND_INVALID_GAME_OBJECT, req.playingID, reason);
}
}  // namespace

void SndVoiceTraceEvent(const char* what, const CSndPBI* v, uint32_t reason) {
  if (SndVoiceTraceFn trace = TraceFn())
    trace(what, v, v->GetNodeID(), v->gameObj ? v->gameObj->id : SND_INVALID_GAME_OBJECT, v->playingID, reason);
}

namespace {

// An address range test tells block entries, which return to the free list, from single
// allocations, which must be released.
bool IsBlockEntry(const DeferredEntry* e) { return g_reg.block && e >= g_reg.block && e < g_reg.block + kBlockEntries; }

void DestroyVoice(CSndPBI* v) { SndDelete(Pool(), v); }

// Unlinks a voice from the global list.
void Unregister(CSndPBI* v) {
  // The list is singly linked, so the predecessor is found by walking from the head. A voice that
  // is not in the list changes nothing.
  CSndPBI* prev = nullptr;
  for (CSndPBI* x = g_reg.head; x; prev = x, x = x->nextGlobal) {
    if (x != v) continue;
    if (prev) prev->nextGlobal = x->nextGlobal;
    else g_reg.head = x->nextGlobal;
    if (g_reg.tail == v) g_reg.tail = prev;
    --g_reg.count;
    v->nextGlobal = nullptr;
    return;
  }
}

// Ends a registered voice and frees it, so the pointer is invalid afterwards. IDs are read first
// because Term may let go of what they come from, while the stop reason is read after Term and
// before the voice is destroyed.
void EndVoice(CSndPBI* v) {
  SndUniqueID node = v->GetNodeID();
  SndPlayingID id = v->playingID;
  SndGameObjectID obj = v->gameObj ? v->gameObj->id : SND_INVALID_GAME_OBJECT;
  Unregister(v);
  // Commands to the lower engine that still name this voice must go before it does.
  SndGetLowerEngineVoices()->PurgeVoiceCommands(v);
  v->Term(false);
  if (SndVoiceTraceFn trace = TraceFn()) trace("ended", v, node, obj, id, v->stopReasonSet ? v->stopReason : 0);
  DestroyVoice(v);
}

// Priority and distance offset of a node for a key: from the nearest node
// that overrides them, or the root.
void NodePriority(CSndHierarchyNode* n, const SndRTPCKey& key, float* priority, float* offset) {
  while (n->parent && !(n->flags & SND_NF_OVERRIDE_PRIORITY)) n = n->parent;
  *priority = n->Driven(8) ? n->TargetValue(8, key) : n->PropFloat(6);
  *offset = (n->flags & SND_NF_DISTANCE_OFFSET) ? n->PropFloat(7) : 0.0f;
}

// Bits 3 to 6 of the settings of the nearest overriding node or the root; a bus gives 0.
uint8_t NodeBehaviour(const CSndHierarchyNode* n) {
  while (n->parent && !(n->flags & SND_NF_OVERRIDE_VIRTUAL)) n = n->parent;
  if (n->IsBusNode()) return 0;
  return uint8_t((static_cast<const CSndSoundTreeNode*>(n)->settings >> 3) & 0xF);
}

float Clamp100(float v) { return v < 0 ? 0 : v > 100 ? 100 : v; }

// How far the node's attenuation reaches (0 without 3D or attenuation).
float NodeMaxRadius(const CSndSoundTreeNode* n) {
  while (n->parent && !(n->flags & SND_NF_OVERRIDE_POSITIONING)) n = n->parent;
  // The kind is read from the settings here, so a driven kind has no influence on the reach.
  if (!n->positioning || !n->positioning->attenuationID || ((n->settings >> 7) & 3) == 0) return 0.0f;
  CSndAttenuation* a = SndAttenuationFind(n->positioning->attenuationID);
  if (!a) return 0.0f;
  const float r = a->MaxDistance();
  a->Release();
  return r;
}

// The node's priority lowered (or raised) by the offset in proportion to
// how far within its reach the nearest listener is; the scaled reach.
void DistanceAdjustedPriority(const CSndSoundTreeNode* node, CSndRegisteredObj* obj, SndPriorityBlock* prio,
                              float* radius) {
  *radius = NodeMaxRadius(node);
  // Without a reach or an object the priority stays as the caller set it, and *radius still holds
  // a valid result.
  if (*radius <= 0.0f || !obj) return;
  *radius *= obj->scalingFactor;
  if (prio->distanceOffset == 0.0f) return;
  const SndSoundPositionRef e = {obj->positions, obj->positionCount, obj->listenerMask, obj->multiPositionMode};
  const float d = SndComputeMinListenerDistance(e);
  // With a reach of 100 and a scaling factor of 2 the radius is 200. A listener at 50 then takes a
  // quarter of an offset of -20, and base 60 becomes 55. Beyond the radius the whole offset
  // applies.
  const float offset = d < *radius ? prio->distanceOffset * d / *radius : prio->distanceOffset;
  prio->effective = Clamp100(prio->base + offset);
}

// A source the game supplies at post time, found by the placeholder's
// cookie: a clone of the placeholder that names the file, the data in
// memory or the file ID of the first entry that gives one. 2 when the post
// brought no sources or none matches, 52 when memory fails.
SNDRESULT ResolveExternalSource(const CSndSourceDescription* placeholder, const SndExternalSourceArray* sources,
                                CSndSourceDescription** out) {
  if (!sources) return SND_Fail;
  auto* d = static_cast<CSndSourceDescription*>(SND::MemoryMgr::Allocate(Pool(), sizeof(CSndSourceDescription)));
  if (!d) return SND_InsufficientMemory;
  *d = *placeholder;
  // The clone must not share the placeholder's data pointer.
  d->data = nullptr;
  // Clears bits 2 to 6 and 0x400, which the branches below set anew to match the kind of source
  // found.
  const uint16_t keep = uint16_t(d->typeWord & ~((0x1Fu << 2) | 0x400u));
  SNDRESULT result = SND_Fail;
  for (uint32_t i = 0; i < sources->count; ++i) {
    const SndExternalSourceInfo& e = sources->items[i];
    // In a placeholder the file field holds the cookie to look for.
    if (e.iExternalSrcCookie != placeholder->file) continue;
    // Within one entry a file name wins over memory, and memory over a file ID. An entry giving
    // none of them is passed over, and a later one with the same cookie may still match.
    if (e.szFile) {
      // The name is copied, so the game's string need not outlive the call.
      const size_t n = strlen(e.szFile) + 1;
      char* name = static_cast<char*>(SND::MemoryMgr::Allocate(Pool(), n));
      if (!name) {
        result = SND_InsufficientMemory;
        break;
      }
      memcpy(name, e.szFile, n);
      d->data = name;
      d->typeWord = uint16_t(keep | (1u << 2) | 0x400u | 0x100u);
    } else if (e.pInMemory && e.uiMemorySize) {
      // The game's block is used directly, without a copy, so it must stay valid as long as the
      // source is in use.
      d->data = e.pInMemory;
      d->size = e.uiMemorySize;
      d->typeWord = uint16_t(keep | (3u << 2) | 0x180u);
    } else if (e.idFile) {
      d->file = e.idFile;
      d->typeWord = uint16_t(keep | (1u << 2) | 0x180u);
    } else {
      continue;
    }
    // The entry supplies the upper 16 bits and the placeholder the lower: idCodec 4 with lower
    // bits 0x0001 gives 0x00040001.
    d->codec = (e.idCodec << 16) | (placeholder->codec & 0xFFFFu);
    *out = d;
    return SND_Success;
  }
  SND::MemoryMgr::Release(Pool(), d);
  return result;
}

// Where a voice goes: after every voice of higher priority, and among
// equals after the older ones (newest-first) or the newer ones.
uint32_t InsertPlace(const SndLimiter* l, float p, uint32_t serial) {
  // Binary search over an array sorted by falling effective priority. For priorities 80, 50, 50,
  // 20 a newer voice of 50 gets place 3 with newestFirst and place 1 without. The search relies on
  // the whole range being sorted by the limiter's current rule.
  uint32_t lo = 0, hi = l->voiceCount;
  while (lo < hi) {
    uint32_t mid = (lo + hi) / 2;
    const CSndPBI* v = l->voices[mid];
    bool before;
    if (v->priority.effective != p) before = v->priority.effective > p;
    else before = l->newestFirst ? v->priority.serial < serial : v->priority.serial > serial;
    if (before) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

void Activate(SndLimiter* l, uint8_t kind) {
  // Kind 0 keeps a limiter out of both lists, as SndResetPlaybackLimitFlags handles the global one
  // by itself. The test of activeKind prevents linking twice.
  if (kind == 0 || l->activeKind) return;
  SndLimiter*& head = kind == 1 ? g_reg.activeNode : g_reg.activeBus;
  l->nextActive = head;
  head = l;
  // Stored as kind plus one, so 0 can mean inactive; a node limiter of kind 1 is thus recognised
  // by 2 in Deactivate.
  l->activeKind = uint8_t(kind + 1);
}

void Deactivate(SndLimiter* l) {
  if (!l->activeKind) return;
  SndLimiter*& head = l->activeKind == 2 ? g_reg.activeNode : g_reg.activeBus;
  // Walking the links rather than the limiters lets the head and inner entries be removed in the
  // same way.
  for (SndLimiter** link = &head; *link; link = &(*link)->nextActive) {
    if (*link != l) continue;
    *link = l->nextActive;
    break;
  }
  l->nextActive = nullptr;
  l->activeKind = 0;
}

// Counting voices and the lowest candidate (not above the priority) among
// the voices of a game object (all when null).
struct Walk {
  uint32_t counted;
  CSndPBI* candidate;
};
// The array runs from high to low priority, so the last voice that qualifies is the lowest. With
// 80, 50 and 30 and a priority of 50, three are counted and 30 is the candidate.
Walk WalkLimiter(const SndLimiter* l, float priority, CSndRegisteredObj* obj, bool skipContinue) {
  Walk w = {0, nullptr};
  for (uint32_t i = 0; i < l->voiceCount; ++i) {
    CSndPBI* v = l->voices[i];
    if (obj && v->gameObj != obj) continue;
    if (!v->Counts()) continue;
    ++w.counted;
    if (v->priority.effective > priority) continue;
    // Such a voice still counts against the limit but is not offered as the one to give way.
    if (skipContinue && v->InheritedBehaviour() == SND_BEHAVIOUR_CONTINUE) continue;
    w.candidate = v;
  }
  return w;
}

}  // namespace

// --- registry --------------------------------------------------------------------

SNDRESULT SndVoiceRegistryInit() {
  // A second start first clears away the earlier state, voices included.
  SndVoiceRegistryTerm();
  g_reg = Registry();
  g_reg.block = static_cast<DeferredEntry*>(SND::MemoryMgr::Allocate(Pool(), kBlockEntries * sizeof(DeferredEntry)));
  if (!g_reg.block) return SND_InsufficientMemory;
  // Chains the block into the free list in address order, the last entry ending it.
  for (uint32_t i = 0; i < kBlockEntries; ++i) g_reg.block[i].next = i + 1 < kBlockEntries ? &g_reg.block[i + 1] : nullptr;
  g_reg.freeList = g_reg.block;
  g_reg.queueMaximum = -1;
  g_reg.up = true;
  return SND_Success;
}

void SndVoiceRegistryTerm() {
  if (!g_reg.up) return;
  // Deferred commands first: their voices may be among those ended below.
  for (DeferredEntry* e = g_reg.queueHead; e;) {
    DeferredEntry* n = e->next;
    if (!IsBlockEntry(e)) SND::MemoryMgr::Release(Pool(), e);
    e = n;
  }
  for (DeferredEntry* e = g_reg.freeList; e;) {
    DeferredEntry* n = e->next;
    if (!IsBlockEntry(e)) SND::MemoryMgr::Release(Pool(), e);
    e = n;
  }
  g_reg.queueHead = g_reg.queueTail = g_reg.freeList = nullptr;
  // EndVoice unlinks the head, so each pass finds the next voice until the list is empty.
  while (CSndPBI* v = g_reg.head) {
    v->StopImmediately(0);
    EndVoice(v);
  }
  FreeArray(g_reg.block);
  FreeArray(g_reg.global.voices);
  g_reg = Registry();
}

uint32_t SndVoiceCount() { return g_reg.count; }
uint32_t SndVirtualVoiceCount() { return g_reg.virtualCount; }
CSndPBI* SndFirstVoice() { return g_reg.head; }
uint32_t SndStartedVoiceCount() { return g_reg.started; }
SndLimiter* SndGlobalLimiter() {
  // The limit is copied from the engine settings at each call, so callers should come through here
  // for a current value. Values above 16 bits are capped: 70000 becomes 65535.
  g_reg.global.maximum = uint16_t(g_snd.voiceLimit > 0xFFFF ? 0xFFFF : g_snd.voiceLimit);
  return &g_reg.global;
}
void SndSetVoiceTrace(SndVoiceTraceFn fn) { __atomic_store_n(&g_trace, fn, __ATOMIC_RELEASE); }
void SndVoiceRegistryCountVirtual(int32_t delta) { g_reg.virtualCount = uint32_t(int32_t(g_reg.virtualCount) + delta); }

// Appended at the end, so a walk from the head meets the oldest registration first.
void SndRegisterPlaybackInstance(CSndPBI* v) {
  v->nextGlobal = nullptr;
  if (g_reg.tail) g_reg.tail->nextGlobal = v;
  else g_reg.head = v;
  g_reg.tail = v;
  ++g_reg.count;
}

// --- limiters ----------------------------------------------------------------------

SNDRESULT SndLimiterInsert(SndLimiter* l, CSndPBI* v, uint8_t kind) {
  // The array grows before anything moves, so a failure leaves the limiter unchanged.
  if (l->voiceCount == l->voiceCapacity && !Grow(l->voices, l->voiceCapacity, 8)) return SND_Fail;
  uint32_t at = InsertPlace(l, v->priority.effective, v->priority.serial);
  memmove(&l->voices[at + 1], &l->voices[at], (l->voiceCount - at) * sizeof(CSndPBI*));
  l->voices[at] = v;
  // The first voice puts the limiter on the list that is checked each frame.
  if (l->voiceCount++ == 0) Activate(l, kind);
  return SND_Success;
}

void SndLimiterRemove(SndLimiter* l, CSndPBI* v, uint8_t) {
  for (uint32_t i = 0; i < l->voiceCount; ++i) {
    if (l->voices[i] != v) continue;
    memmove(&l->voices[i], &l->voices[i + 1], (l->voiceCount - i - 1) * sizeof(CSndPBI*));
    if (--l->voiceCount == 0) {
      Deactivate(l);
      // An empty limiter keeps no array: the node may free the limiter.
      FreeArray(l->voices);
      l->voices = nullptr;
      l->voiceCapacity = 0;
    }
    return;
  }
}

// The new priority is a parameter of its own because the voice may still carry the old one.
void SndLimiterReposition(SndLimiter* l, float p, CSndPBI* v) {
  uint32_t i = 0;
  while (i < l->voiceCount && l->voices[i] != v) ++i;
  if (i == l->voiceCount) return;
  memmove(&l->voices[i], &l->voices[i + 1], (l->voiceCount - i - 1) * sizeof(CSndPBI*));
  // The voice is taken out before the search, as its outdated place would break the sorted order.
  // The array needs no growth, since the count returns to what it was.
  --l->voiceCount;
  uint32_t at = InsertPlace(l, p, v->priority.serial);
  memmove(&l->voices[at + 1], &l->voices[at], (l->voiceCount - at) * sizeof(CSndPBI*));
  l->voices[at] = v;
  ++l->voiceCount;
}

void SndLimiterSetNewestFirst(SndLimiter* l, bool newestFirst) {
  if (l->newestFirst == uint8_t(newestFirst)) return;
  l->newestFirst = newestFirst;
  // Placed again one by one, in the array itself: the first i are sorted.
  for (uint32_t i = 1; i < l->voiceCount; ++i) {
    CSndPBI* v = l->voices[i];
    const uint32_t count = l->voiceCount;
    // The count is cut to i for the search, because only the part before i is sorted by the new
    // rule.
    l->voiceCount = i;
    const uint32_t at = InsertPlace(l, v->priority.effective, v->priority.serial);
    l->voiceCount = count;
    // Moves just the sorted voices behind the new place, overwriting slot i, whose voice is held
    // in v.
    memmove(&l->voices[at + 1], &l->voices[at], (i - at) * sizeof(CSndPBI*));
    l->voices[at] = v;
  }
}

// Voices stand highest first, so with a maximum of 2 the first two that count keep their places
// and the rest are limited. A maximum of 0 means no limit.
void SndPlaybackLimiterEnforce(SndLimiter* l, uint8_t reason) {
  uint32_t m = l->maximum;
  if (!m || l->voiceCount <= m) return;
  uint32_t counted = 0;
  for (uint32_t i = 0; i < l->voiceCount; ++i) {
    CSndPBI* v = l->voices[i];
    // A voice that is virtual for a reason other than last frame's limit takes no place. One that
    // was over the limit last frame is counted, so it can win its place back.
    bool virtualElsewhere = v->isVirtual && !v->overLimitLastFrame;
    if (counted < m) {
      if (!virtualElsewhere && !v->IsStopping() && !v->overLimit) ++counted;
      continue;
    }
    // A voice already stopping needs no second stop.
    if (v->IsStopping()) continue;
    if (l->useVirtual) v->ApplyLimitBehaviour(reason);
    else v->StopWithReason(reason);
  }
}

void SndResetPlaybackLimitFlags() {
  // All flags are reset before any limiter runs, since enforcement skips voices marked over the
  // limit and must not see last frame's marks.
  for (CSndPBI* v = g_reg.head; v; v = v->nextGlobal) {
    v->overLimitLastFrame = v->overLimit;
    v->overLimit = false;
  }
  SndPlaybackLimiterEnforce(SndGlobalLimiter(), SND_STOP_GLOBAL_LIMIT);
  // Global limit first, then buses, then nodes: a voice already over one limit does not use up a
  // place in the next.
  for (SndLimiter* l = g_reg.activeBus; l; l = l->nextActive) SndPlaybackLimiterEnforce(l, SND_STOP_LIMIT);
  for (SndLimiter* l = g_reg.activeNode; l; l = l->nextActive) SndPlaybackLimiterEnforce(l, SND_STOP_LIMIT);
}

// Makes room for one new voice, or says there is none. Unlike elsewhere, a maximum of 0 admits
// nothing here, so callers must not ask for a limiter without a limit.
SNDRESULT SndEnforceLimiter(SndLimiter* l, uint16_t maximum, float priority, CSndRegisteredObj* obj,
                            bool newestFirst, bool useVirtual, CSndSoundTreeNode** outNode, uint8_t reason) {
  Walk w = WalkLimiter(l, priority, obj, useVirtual);
  // The new voice is included: a maximum of 4 with 3 counted still fits.
  if (maximum >= w.counted + 1) return SND_Success;
  CSndPBI* c = w.candidate;
  // On equal priority newestFirst refuses the newcomer; without it the newcomer displaces the
  // candidate.
  if (!c || priority < c->priority.effective || (priority == c->priority.effective && newestFirst))
    return useVirtual ? SND_PlaybackLimitReached : SND_Fail;
  if (outNode) *outNode = c->node;
  // With virtual voices in use, a candidate that is not to be killed is left alone here, and the
  // enforcement of each frame deals with it.
  if (!useVirtual || c->InheritedBehaviour() == SND_BEHAVIOUR_KILL) c->StopWithReason(reason);
  return SND_Success;
}

// Returns 1 when the play may go on and 0 when it must be refused. If memory is short, the lowest
// voice is stopped, provided the newcomer has a strictly higher priority.
int32_t SndCheckMemoryThresholds(float priority) {
  auto trips = [](SndPoolId pool, float threshold) {
    // A threshold of 1 or more switches the check off for that pool. Otherwise 900 of 1000 bytes
    // used is a ratio of 0.9, which trips a threshold of 0.85.
    if (threshold >= 1.0f || pool == SND_INVALID_POOL_ID) return false;
    SndPoolUsage u = {};
    SND::MemoryMgr::PoolUsage(pool, &u);
    return u.uTotal && float(double(u.uUsed) / double(u.uTotal)) > threshold;
  };
  if (!trips(Pool(), g_snd.settings.fDefaultPoolRatioThreshold) &&
      !trips(SND::LowerEnginePoolId(), g_snd.platform.fLowerEngineMemoryRatioThreshold))
    return 1;
  CSndPBI* lowest = nullptr;
  // The <= makes the latest registered voice the one to go among equals.
  for (CSndPBI* v = g_reg.head; v; v = v->nextGlobal)
    if (v->Counts() && (!lowest || v->priority.effective <= lowest->priority.effective)) lowest = v;
  if (!lowest || priority <= lowest->priority.effective) return 0;
  lowest->StopWithReason(SND_STOP_MEMORY);
  return 1;
}

// SND_Fail means memory alone. SND_PlaybackLimitReached is passed on by the caller, as a voice
// that may become virtual can still be created. The reason is filled in even on success and then
// has no meaning.
SNDRESULT SndEnforceGlobalVoiceLimit(float priority, uint32_t* reason) {
  if (!SndCheckMemoryThresholds(priority)) {
    *reason = SND_REFUSED_MEMORY;
    return SND_Fail;
  }
  *reason = SND_REFUSED_GLOBAL_LIMIT;
  SndLimiter* l = SndGlobalLimiter();
  // No limit set (no bank or game gave one): 0 means none, as for every limiter.
  if (!l->maximum || g_reg.count - g_reg.virtualCount < l->maximum) return SND_Success;
  // Voices that continue regardless are counted but cannot be chosen to make room.
  Walk w = WalkLimiter(l, priority, nullptr, true);
  if (l->maximum >= w.counted + 1) return SND_Success;
  // Equal priority is not enough to displace a playing voice here.
  if (!w.candidate || priority <= w.candidate->priority.effective) return SND_PlaybackLimitReached;
  if (w.candidate->InheritedBehaviour() == SND_BEHAVIOUR_KILL) w.candidate->StopWithReason(SND_STOP_GLOBAL_LIMIT);
  return SND_Success;
}

// A voice stops being virtual and takes a real place. The counter does not go below 0, and with
// reapply the global limit is checked at once.
void SndReleaseVoiceLimitSlot(bool reapply) {
  if (g_reg.virtualCount) --g_reg.virtualCount;
  SndLimiter* l = SndGlobalLimiter();
  if (!reapply || !l->maximum || g_reg.count - g_reg.virtualCount <= l->maximum) return;
  // 101 lies above the 100 that Clamp100 allows, so no voice within that range is passed over for
  // its priority.
  Walk w = WalkLimiter(l, 101.0f, nullptr, true);
  if (w.candidate && w.candidate->InheritedBehaviour() == SND_BEHAVIOUR_KILL)
    w.candidate->StopWithReason(SND_STOP_GLOBAL_LIMIT);
}

// --- deferred instance commands ------------------------------------------------------

SNDRESULT SndQueueDeferredInstanceCommand(CSndPBI* v, uint32_t command, uint32_t a, float b) {
  if (!g_reg.up) return SND_Fail;
  DeferredEntry* e = g_reg.freeList;
  if (e) {
    g_reg.freeList = e->next;
  } else {
    if (g_reg.queueMaximum >= 0 && g_reg.queueCount >= uint32_t(g_reg.queueMaximum)) {
      // A full queue is emptied on the spot, which runs its commands and may end and free voices
      // during this call.
      SndFlushDeferredInstanceCommands();
      e = g_reg.freeList;
      if (e) g_reg.freeList = e->next;
    }
    if (!e) {
      e = static_cast<DeferredEntry*>(SND::MemoryMgr::Allocate(Pool(), sizeof(DeferredEntry)));
      if (!e) return SND_Fail;
      ++g_reg.pooledEntries;
    }
  }
  *e = {nullptr, v, command, a, b};
  // Appended at the tail, so a voice's start is handled before its end.
  if (g_reg.queueTail) g_reg.queueTail->next = e;
  else g_reg.queueHead = e;
  g_reg.queueTail = e;
  ++g_reg.queueCount;
  return SND_Success;
}

uint32_t SndDeferredCommandsAllocated() { return g_reg.pooledEntries; }

// Runs commands in the order they were queued and rereads the head on each pass, so commands added
// meanwhile are handled too.
void SndFlushDeferredInstanceCommands() {
  while (DeferredEntry* e = g_reg.queueHead) {
    g_reg.queueHead = e->next;
    if (!g_reg.queueHead) g_reg.queueTail = nullptr;
    --g_reg.queueCount;
    CSndPBI* v = e->voice;
    // The fields are copied out because the entry is recycled before its command runs, which lets
    // that command queue another.
    uint32_t command = e->command, a = e->a;
    float b = e->b;
    if (IsBlockEntry(e)) {
      e->next = g_reg.freeList;
      g_reg.freeList = e;
    } else {
      SND::MemoryMgr::Release(Pool(), e);
      --g_reg.pooledEntries;
    }
    if (command == 3) {
      v->startedInLower = true;
      v->lowerState = SND_VOICE_PLAYING;
      ++g_reg.started;
      v->OnProgress(b);
    } else if (command == 4) {
      // Marked before EndVoice, which destroys the voice; nothing may touch v afterwards.
      if (a == 1) v->endedByLower = true;
      v->startedInLower = false;
      EndVoice(v);
    }
  }
}

// --- bank data going away --------------------------------------------------------------

void SndStopPlaybackUsingBankData(const void* bank) {
  // The loop reads nextGlobal after Stop, so stopping must leave the voice registered; its removal
  // comes later through EndVoice.
  for (CSndPBI* v = g_reg.head; v; v = v->nextGlobal) {
    if (!v->RelocateMedia(bank)) continue;
    v->Stop(0, 4);
    if (g_snd.processor) {
      // Actions still pending for the node are cancelled too.
      SndObjectKey key = {v->GetNodeID(), false};
      SndCancelPendingActionsForNode(g_snd.processor, &key, nullptr, 0);
    }
  }
  // Bus effects that read media from the bank let go of it.
  const SndBusMixOps* ops = SndGetBusMixOps();
  if (bank && ops && ops->reloadEffectsForMedia) ops->reloadEffectsForMedia(static_cast<const CSndBankRecord*>(bank));
}

// --- play path ---------------------------------------------------------------------------

bool SndNodeHasInheritedModeOtherThanOne(const CSndHierarchyNode* node) {
  return NodeBehaviour(node) != SND_BEHAVIOUR_KILL;
}

void SndComputeDistanceAdjustedPriority(const CSndSoundTreeNode* node, CSndRegisteredObj* gameObj,
                                        SndPriorityBlock* prio, float* radius) {
  SndRTPCKey key;
  key.gameObj = gameObj;
  *prio = {};
  NodePriority(const_cast<CSndSoundTreeNode*>(node), key, &prio->base, &prio->distanceOffset);
  // Set without distance first, because DistanceAdjustedPriority can return early and leave this
  // value standing.
  prio->effective = Clamp100(prio->base);
  DistanceAdjustedPriority(node, gameObj, prio, radius);
}

// Enters the voice into the limiters of its node and bus, then starts it. The flag counted becomes
// true even when the voice is then refused, since the limits have been run and
// SndDiscardNewInstance must know.
SNDRESULT SndStartOrRefuseInstance(CSndPBI* v, bool notKill, SNDRESULT globalLimit, uint32_t* reason,
                                   bool* counted) {
  *counted = false;
  SndCountingRecord rec = {};
  rec.priority = v->priority.effective;
  rec.gameObj = v->gameObj;
  rec.flags = 3;
  rec.returningFromVirtual = 1;
  SNDRESULT check = v->node->IncrementPlayCount(rec);
  *counted = true;
  v->limitsEntered = true;
  // A plain failure refuses any voice. A reached limit, global or local, refuses only one whose
  // behaviour is to be killed; others go on to Init.
  if (check == SND_Fail ||
      ((check == SND_PlaybackLimitReached || globalLimit == SND_PlaybackLimitReached) && !notKill)) {
    *reason = SND_REFUSED_LIMIT;
    return SND_PartialSuccess;
  }
  return v->Init(rec.nodeLimiter, rec.busLimiter);
}

// Disposes of a voice that was never registered, so unlike EndVoice it does not unlink it. The
// voice is destroyed on return.
void SndDiscardNewInstance(CSndPBI* v, bool counted, SNDRESULT result, uint32_t reason) {
  // A voice that ran the limit check ends through its playing ID, which
  // may end the event.
  if (counted && !v->inPlayingID && g_snd.playingIds && v->playingID &&
      SndPlayingIdAddInstance(g_snd.playingIds, v->playingID, &v->callbackMask) == SND_Success)
    v->inPlayingID = true;
  // For SND_PartialSuccess the refusal reason is reported, otherwise the result code itself.
  if (SndVoiceTraceFn trace = TraceFn())
    trace("refused", nullptr, v->GetNodeID(), v->gameObj ? v->gameObj->id : SND_INVALID_GAME_OBJECT, v->playingID,
          result == SND_PartialSuccess ? reason : result);
  v->Term(true);
  DestroyVoice(v);
}

SNDRESULT SndCreatePlaybackInstanceReal(CSndSoundTreeNode* node, const CSndSourceDescription* source,
                                        const SndPlayRequest& req) {
  return SndCreatePlaybackInstanceWith(
      [](void*, CSndSoundTreeNode* n, const CSndSourceDescription* s, const SndPlayRequest& r,
         const SndPriorityBlock& prio) { return SndNewPlaybackInstance(n, s, r, prio); },
      nullptr, node, source, req);
}

// Cheap refusals come before the voice exists: priority, memory and global limit, then the
// external source. After that the voice is built, prepared, counted, started and finally
// registered.
SNDRESULT SndCreatePlaybackInstanceWith(SndVoiceConstructor construct, void* cookie, CSndSoundTreeNode* node,
                                        const CSndSourceDescription* source, const SndPlayRequest& req) {
  const bool notKill = SndNodeHasInheritedModeOtherThanOne(node);
  SndPriorityBlock prio;
  float radius;
  SndComputeDistanceAdjustedPriority(node, req.gameObj, &prio, &radius);
  uint32_t reason = 0;
  SNDRESULT global = SndEnforceGlobalVoiceLimit(prio.effective, &reason);
  // Only the memory refusal ends here; a reached global limit travels on to
  // SndStartOrRefuseInstance.
  if (global == SND_Fail) {
    Trace("refused", nullptr, node, req, SND_REFUSED_MEMORY);
    return SND_PartialSuccess;
  }
  CSndSourceDescription* external = nullptr;
  if (source && (source->codec >> 16) == SND_CODEC_EXTERNAL) {
    SNDRESULT e = ResolveExternalSource(source, req.externals, &external);
    if (e != SND_Success) {
      Trace("refused", nullptr, node, req, e);
      return e;
    }
    source = external;
  }
  CSndPBI* v = construct(cookie, node, source, req, prio);
  if (!v) {
    // Without a voice to take it over, the cloned source still belongs to this function.
    if (external) {
      SndSourceDescClear(external);
      SND::MemoryMgr::Release(Pool(), external);
    }
    return SND_Fail;
  }
  // From here on the clone is the voice's responsibility, so later failures do not release it
  // here.
  v->ownsSource = external != nullptr;
  SNDRESULT r = v->PrepareForPlay(radius, notKill, &reason);
  if (r == SND_Success) v->GatherModulators(1);
  bool counted = false;
  if (r == SND_Success) r = SndStartOrRefuseInstance(v, notKill, global, &reason, &counted);
  if (r == SND_Success) {
    v->SetLoopCount();
    r = v->Play(req.playFade, req.pauseFlag == 1, false);
  }
  if (r == SND_Success) {
    // Registered only once Play has succeeded, so a failed voice never shows up in the global list
    // or its count.
    SndRegisterPlaybackInstance(v);
    Trace("created", v, node, req, 0);
    return SND_Success;
  }
  SndDiscardNewInstance(v, counted, r, reason);
  return r;
}

// --- installation in the core ------------------------------------------------------------

namespace {
void LowerEngineCommands() { SndGetLowerEngineVoices()->RunVoiceCommands(); }
void StopUsingBank(void* bank) { SndStopPlaybackUsingBankData(bank); }

void ListenerChanges() { CSndListener::NotifyChanges(); }

// Stops at the first failure and leaves clearing up to the caller. Without path settings the path
// manager starts with a maximum of 0.
SNDRESULT LayerInit() {
  CSndListener::ResetAll();
  SndBusCallbackRegistryInit();
  SNDRESULT r = SndVoiceRegistryInit();
  if (r == SND_Success) r = SndPathManagerInit(g_snd.paths ? g_snd.paths->maxPaths_ : 0);
  return r;
}
// Voices end before the path manager does, because a voice on a path leaves it through the
// manager.
void LayerTerm() {
  SndDynamicSequencesTerm();
  SndVoiceRegistryTerm();
  SndPathManagerTerm();
  CSndListener::TermAll();
  SndSpeakerMatrixTerm();
  SndBusCallbackRegistryTerm();
}

// The entries are matched by position, and several share one signature, so swapping two of them
// would still compile.
const SndPlaybackLayer kLayer = {
    LayerInit, LayerTerm, ListenerChanges, SndPathManagerProcessFrame, SndResetPlaybackLimitFlags,
    LowerEngineCommands, SndFlushDeferredInstanceCommands, StopUsingBank,
};
}  // namespace

void SndVoicesInstall() {
  SndInstallPlaybackLayer(&kLayer);
  // Hands out the address of a member of the voice, which is valid only while that voice lives.
  SndSetInstanceSubscriptions([](CSndPBI* voice) { return &voice->subscriptions; });
  SndListenersInstall();
}
