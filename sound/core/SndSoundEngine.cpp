/*
 * Owns the engine's shared state in g_snd, builds and tears down its singletons, and turns calls
 * from the game into records for the command processor. Most public calls check their arguments,
 * copy what the caller's pointers refer to and commit one record, so success there means "queued",
 * not "done". Voice threshold, voice limit and frame callbacks skip the queue and change g_snd
 * directly, and bank loads block until their request is answered. The memory and stream managers
 * must exist before Init, and records are refused until Init has fully succeeded. Term also serves
 * as the cleanup for an Init that stopped halfway.
 */
#include "sound/core/SndSoundEngine.h"

#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <atomic>

#include "sound/core/SndAction.h"
#include "sound/core/SndAudioBuffer.h"
#include "sound/core/SndBankMgr.h"
#include "sound/core/SndPluginRegistry.h"
#include "sound/core/SndCommandProcessor.h"
#include "sound/core/SndCommands.h"
#include "sound/core/SndEngineGlobals.h"
#include "sound/core/SndCurve.h"
#include "sound/core/SndGameObjects.h"
#include "sound/core/SndMemoryMgr.h"
#include "sound/core/SndObjectIndex.h"
#include "sound/core/SndPlayingIds.h"
#include "sound/core/SndRandom.h"
#include "sound/core/SndPositionStore.h"
#include "sound/core/SndStandIns.h"
#include "sound/core/SndStates.h"
#include "sound/core/SndStreamMgrInstance.h"
#include "sound/core/SndTransition.h"

namespace {
// Everything starts at zero except the pool handle: Init creates a pool only when it finds
// SND_INVALID_POOL_ID, and Term deletes a pool on any other value.
SndEngineGlobals MakeGlobals() {
  SndEngineGlobals g = {};
  g.defaultPool = SND_INVALID_POOL_ID;
  return g;
}
}  // namespace

SndEngineGlobals g_snd = MakeGlobals();
// Without a reseed the first draw is 41: 1 * 214013 + 2531011 = 2745024, and shifting that right
// by 16 bits leaves 41.
uint32_t g_SndRandomSeed = 1;

namespace {

// The global engine lock lives for the whole program.
struct GlobalLock {
  SndMutex m;
  // Recursive, so a thread that already holds the lock can call SetVoiceLimit or another locking
  // function without blocking on itself.
  GlobalLock() { SndMutexInitRecursive(&m); }
  ~GlobalLock() { SndMutexDestroy(&m); }
};
GlobalLock g_globalLock;

CSndStreamMgr* g_streamMgr = nullptr;

// Valid only between the pool's creation in Init and its deletion in Term, so whatever is
// allocated from it has to be released before that deletion.
inline SndPoolId Pool() { return g_snd.defaultPool; }

// An empty slot is skipped, which lets Term run after a partial Init. The slot is cleared last, so
// the object can still be reached through g_snd while its own Term runs.
template <class T>
void DestroySingleton(T*& obj) {
  if (!obj) return;
  obj->Term();
  SndDelete(Pool(), obj);
  obj = nullptr;
}

// Allocates, constructs and initialises one singleton.
template <class T, class Init, class... A>
SNDRESULT CreateSingleton(T*& slot, Init init, A&&... args) {
  // An object that already exists is kept as it is, and its init does not run a second time.
  if (slot) return SND_Success;
  T* obj = SndNew<T>(Pool(), static_cast<A&&>(args)...);
  if (!obj) return SND_InsufficientMemory;
  // Stored before init runs: if init fails, Term finds the object in its slot and destroys it.
  slot = obj;
  return init(obj);
}

// Tests the flag as well as the pointer, because Init stores the processor before startup is
// complete. Callers get null until then.
CSndCommandProcessor* Processor() { return g_snd.initialised ? g_snd.processor : nullptr; }

// Reserves, fills and commits one record; false when there is no engine.
template <class B>
bool Queue(uint16_t type, const B& body) {
  CSndCommandProcessor* p = Processor();
  if (!p) return false;
  const uint32_t size = SndCmdSize<B>();
  uint8_t* rec = SndCommandRingReserve(p, size);
  // Nothing was reserved, so there is nothing to commit. Callers that put an allocated copy in the
  // body still own it when this returns false.
  if (!rec) return false;
  // A plain byte copy: pointers inside the body travel as they are, so their targets must outlive
  // this call.
  memcpy(rec + SND_CMD_HEADER_SIZE, &body, sizeof body);
  SndCommandRingCommit(p, rec, type, size);
  return true;
}

bool ValidFrameSize(uint32_t n) { return n == 256 || n == 512 || n == 1024 || n == 2048; }

// The array grows by one slot at a time and keeps its capacity after a removal, so the next add
// needs no allocation. Duplicates are not filtered: a callback added twice occupies two slots.
SNDRESULT AddFrameCallbackImpl(SndFrameCallback cb) {
  if (g_snd.callbackCount == g_snd.callbackCapacity) {
    // Before Init has made the pool there is nowhere to put the array, so registering fails.
    if (Pool() == SND_INVALID_POOL_ID) return SND_InsufficientMemory;
    uint32_t cap = g_snd.callbackCapacity + 1;
    auto* n = static_cast<SndFrameCallback*>(SND::MemoryMgr::Allocate(Pool(), cap * sizeof(SndFrameCallback)));
    if (!n) return SND_InsufficientMemory;
    // With no entries the old array may be null, which memcpy must not be given even for zero
    // bytes.
    if (g_snd.callbackCount) memcpy(n, g_snd.callbacks, g_snd.callbackCount * sizeof(SndFrameCallback));
    SND::MemoryMgr::Release(Pool(), g_snd.callbacks);
    g_snd.callbacks = n;
    g_snd.callbackCapacity = cap;
  }
  g_snd.callbacks[g_snd.callbackCount++] = cb;
  return SND_Success;
}

// Removes the first match only and keeps the order of the rest. With 4 entries and a match at
// index 1, 4 - 1 - 1 = 2 entries move down.
SNDRESULT RemoveFrameCallbackImpl(SndFrameCallback cb) {
  for (uint32_t i = 0; i < g_snd.callbackCount; ++i) {
    if (g_snd.callbacks[i] == cb) {
      memmove(g_snd.callbacks + i, g_snd.callbacks + i + 1, (g_snd.callbackCount - i - 1) * sizeof(SndFrameCallback));
      --g_snd.callbackCount;
      return SND_Success;
    }
  }
  return SND_Fail;
}

// Can be called repeatedly, as Term does, but needs the pool to exist while an array is held.
void ReleaseCallbackArray() {
  if (g_snd.callbacks) SND::MemoryMgr::Release(Pool(), g_snd.callbacks);
  g_snd.callbacks = nullptr;
  g_snd.callbackCount = g_snd.callbackCapacity = 0;
}

}  // namespace

SndMutex* SndGlobalLock() { return &g_globalLock.m; }

// Whole milliseconds, rounded down but at least 1. At 48000 Hz, 1024 samples give 1024 / 48 =
// 21.33, so 21.
uint32_t SndFrameDurationMs() {
  uint32_t ms = uint32_t(double(SndEngineSamplesPerFrame()) / (double(SndEngineSampleRate()) * 0.001));
  return ms ? ms : 1;
}

// Looks at the pointer and not at the initialised flag, so the counter can already be read while
// Init is finishing.
uint32_t SndEngineFrameCounter() { return g_snd.processor ? SndAtomicLoadU32(&g_snd.processor->frameCounter) : 0; }

CSndObjectIndex* SndGetObjectIndex() { return g_snd.index; }

namespace SND {

SndPoolId DefaultPoolId() { return g_snd.defaultPool; }

namespace StreamMgr {
// The acquire load pairs with the release store in SetInstance: a thread that sees the pointer
// also sees what was written to the manager before it was set.
CSndStreamMgr* GetInstance() { return __atomic_load_n(&g_streamMgr, __ATOMIC_ACQUIRE); }
void SetInstance(CSndStreamMgr* mgr) { __atomic_store_n(&g_streamMgr, mgr, __ATOMIC_RELEASE); }
}  // namespace StreamMgr

namespace SoundEngine {

// Init uses these values when it gets no settings. A caller that wants to change a few fields
// should fill the structure here first, since Init takes a given structure whole.
void FillDefaultSettings(SndEngineSettings* s) {
  *s = SndEngineSettings();
  s->messageHook = nullptr;
  s->uMaxNumPaths = 255;
  s->uMaxNumTransitions = 255;
  s->uDefaultPoolSize = 16 * 1024 * 1024;
  s->fDefaultPoolRatioThreshold = 1.0f;
  s->uCommandQueueSize = 262144;
  s->uPrepareEventMemoryPoolID = SND_INVALID_POOL_ID;
  s->bEnableGameSyncPreparation = 0;
  s->uContinuousPlaybackLookAhead = 1;
  s->uNumSamplesPerFrame = 1024;
  s->uReservedSize1 = 262144;
  s->uReservedSize2 = 65536;
  s->uMainOutputMode = 1;
  s->settingsMainOutput.uChannelConfig = 0x3102;
  s->settingsMainOutput.uPanningRule = 1;
  s->settingsMainOutput.pfSinkCreator = nullptr;
  s->uMaxHardwareTimeoutMs = 1000;
  s->bUseBankThread = 1;
}

void FillDefaultPlatformSettings(SndPlatformSettings* s) { SndPlatformFillDefaultSettings(s); }

bool IsReady() { return g_snd.initialised; }

// Each step runs only while r is still SND_Success, so the first error skips the rest and reaches
// the single cleanup at the end. Both arguments may be null, which selects the defaults.
SNDRESULT Init(SndEngineSettings* settings, SndPlatformSettings* platform) {
  if (!MemoryMgr::IsReady()) return SND_MemoryMgrNotInitialized;
  if (!StreamMgr::GetInstance()) return SND_StreamMgrNotInitialized;
  // A running engine keeps its settings and levels: refuse before touching anything.
  if (g_snd.initialised) return SND_Fail;
  // The volume threshold and the voice limit start unset, as in the first
  // run, not at what a previous run's banks or game set.
  g_snd.thresholdLevel = 3;
  g_snd.voiceThresholdDb = 0.0f;
  g_snd.voiceThresholdLinear = 0.0f;
  // The setters accept a level equal to or below the stored one, so starting at 3 admits a first
  // call with level 3 or lower and ignores one with level 4.
  g_snd.voiceLimitLevel = 3;
  g_snd.voiceLimit = 0;

  // Copied by value: later changes to the caller's structure do not reach the running engine.
  if (settings) g_snd.settings = *settings;
  else FillDefaultSettings(&g_snd.settings);
  g_snd.messageHook = g_snd.settings.messageHook;
  if (platform) g_snd.platform = *platform;
  else SndPlatformFillDefaultSettings(&g_snd.platform);
  if (g_snd.platform.uNumRefillsInVoice == 0) g_snd.platform.uNumRefillsInVoice = 4;
  // The caller sees the platform settings the engine runs with.
  if (platform) *platform = g_snd.platform;

  SNDRESULT r = SND_Success;
  if (g_snd.defaultPool == SND_INVALID_POOL_ID) {
    // A size from 0 to 64 counts as not given and becomes 16 MB, while 65 would be used as it
    // stands.
    uint32_t size = g_snd.settings.uDefaultPoolSize <= 64 ? 16 * 1024 * 1024 : g_snd.settings.uDefaultPoolSize;
    g_snd.defaultPool = MemoryMgr::NewPool(nullptr, size, 64, SND_POOL_ATTR_MALLOC, 0);
    if (g_snd.defaultPool == SND_INVALID_POOL_ID) r = SND_InsufficientMemory;
  }
  if (r == SND_Success) {
    g_snd.ticksPerMs = float(SndClockTicksPerMs());
    // The pool already exists here, so a refused frame size also has to go through Term, which
    // deletes the pool again.
    if (!ValidFrameSize(g_snd.settings.uNumSamplesPerFrame)) r = SND_InvalidParameter;
  }
  if (r == SND_Success) {
    auto ok = [](auto* o) { return o->Init(); };
    if (r == SND_Success) {
      r = CreateSingleton(g_snd.index, [](CSndObjectIndex*) { return SNDRESULT(SND_Success); });
    }
    if (r == SND_Success) r = CreateSingleton(g_snd.rtpc, ok);
    if (r == SND_Success) r = CreateSingleton(g_snd.envCurves, ok);
    // Made by a factory and not by CreateSingleton, because the setting decides which kind of
    // loader is built. The completion pointer is set only when the bank thread is used.
    if (r == SND_Success && !g_snd.bankMgr) {
      g_snd.bankMgr = SndCreateBankLoader(g_snd.settings.bUseBankThread != 0);
      g_snd.bankCompletion = g_snd.settings.bUseBankThread ? reinterpret_cast<void*>(&SndBankCompletionSignal) : nullptr;
      r = g_snd.bankMgr ? g_snd.bankMgr->Init() : SNDRESULT(SND_InsufficientMemory);
    }
    if (r == SND_Success) r = SndPluginRegistryInit();
    if (r == SND_Success)
      r = CreateSingleton(g_snd.playingIds, [](CSndPlayingIdRegistry* o) { return SndPlayingIdRegistryInit(o); });
    if (r == SND_Success) r = CreateSingleton(g_snd.positions, ok);
    if (r == SND_Success)
      r = CreateSingleton(g_snd.gameObjects, [](CSndGameObjectRegistry* o) { return SndGameObjectRegistryInit(o); });
    if (r == SND_Success) r = CreateSingleton(g_snd.modulators, ok);
    if (r == SND_Success)
      r = CreateSingleton(g_snd.transitions, [](CSndTransitionList* o) {
        return SndTransitionListInit(o, g_snd.settings.uMaxNumTransitions);
      });
    if (r == SND_Success)
      r = CreateSingleton(g_snd.paths, [](CSndPathManager* o) { return o->Init(g_snd.settings.uMaxNumPaths); });
    if (r == SND_Success) r = CreateSingleton(g_snd.switches, ok);
    if (r == SND_Success) r = CreateSingleton(g_snd.states, ok);
    if (settings) *settings = g_snd.settings;
  }
  if (r == SND_Success) r = SndPlaybackLayerInit();
  if (r == SND_Success) {
    // Raw memory with a separate construct call, so Term has to mirror it with destruct and
    // release and cannot use DestroySingleton.
    auto* p = static_cast<CSndCommandProcessor*>(MemoryMgr::Allocate(Pool(), sizeof(CSndCommandProcessor)));
    if (!p) {
      r = SND_InsufficientMemory;
    } else {
      SndCommandProcessorConstruct(p);
      // Stored before its init, so that Term can clean up if the ring or the thread fails to
      // start.
      g_snd.processor = p;
      r = SndCommandProcessorInit(p, g_snd.settings.uCommandQueueSize);
      // The thread starts last, when the singletons and the playback layer it may work with are
      // all in place.
      if (r == SND_Success) r = SndStartEngineThread(p);
    }
  }
  if (r == SND_Success) {
    g_snd.initialised = true;
    return SND_Success;
  }
  // Copes with whatever was built so far. r still holds the first error, which is what the caller
  // gets.
  Term();
  if (!g_snd.initialised && g_snd.defaultPool != SND_INVALID_POOL_ID) {
    MemoryMgr::DeletePool(g_snd.defaultPool);
    g_snd.defaultPool = SND_INVALID_POOL_ID;
  }
  return r;
}

// Stops the sources of work first, then frees the objects, then the pool they live in. Each
// pointer is tested, since a failed Init may have left any of them null.
void Term() {
  if (g_snd.processor) {
    // With the thread stopped, the records left in the queue are worked through on the calling
    // thread alone.
    SndCommandProcessorStopThread(g_snd.processor);
    // Before the bank thread stops: it may be waiting for an unload.
    SndCommandProcessorFinishQueued(g_snd.processor);
  }
  // Only the work stops here. The loader object itself stays until the playback layer and the
  // processor are gone.
  if (g_snd.bankMgr) g_snd.bankMgr->StopWork();
  if (g_snd.modulators) g_snd.modulators->StopAll();
  // Runs from the last added to the first, so a callback registered once may remove itself here
  // without shifting those still to be called. The index is i - 1 because an unsigned i cannot
  // count below zero.
  for (uint32_t i = g_snd.callbackCount; i > 0; --i) g_snd.callbacks[i - 1](1);
  ReleaseCallbackArray();
  SndPlaybackLayerTerm();
  if (g_snd.processor) {
    SndCommandProcessorTerm(g_snd.processor);
    SndCommandProcessorDestruct(g_snd.processor);
    MemoryMgr::Release(Pool(), g_snd.processor);
    g_snd.processor = nullptr;
  }
  DestroySingleton(g_snd.bankMgr);
  g_snd.bankCompletion = nullptr;
  // The objects held by the index are released while the other singletons still exist. The index
  // itself is deleted after them.
  if (g_snd.index) SndObjectIndexReleaseEngineObjects(g_snd.index);
  DestroySingleton(g_snd.paths);
  // This list and the two registries below are ended by free functions and not by a Term method,
  // so DestroySingleton does not fit them.
  if (g_snd.transitions) {
    SndTransitionListTerm(g_snd.transitions);
    SndDelete(Pool(), g_snd.transitions);
    g_snd.transitions = nullptr;
  }
  if (g_snd.gameObjects) {
    SndGameObjectRegistryTerm(g_snd.gameObjects);
    SndDelete(Pool(), g_snd.gameObjects);
    g_snd.gameObjects = nullptr;
  }
  if (g_snd.playingIds) {
    SndPlayingIdRegistryTerm(g_snd.playingIds);
    SndDelete(Pool(), g_snd.playingIds);
    g_snd.playingIds = nullptr;
  }
  DestroySingleton(g_snd.positions);
  DestroySingleton(g_snd.envCurves);
  DestroySingleton(g_snd.switches);
  DestroySingleton(g_snd.states);
  DestroySingleton(g_snd.rtpc);
  DestroySingleton(g_snd.modulators);
  if (g_snd.index) {
    SndDelete(Pool(), g_snd.index);
    g_snd.index = nullptr;
  }
  // Covers an array allocated by a step since the first call, which would otherwise still point
  // into the pool deleted below.
  ReleaseCallbackArray();
  SndPluginRegistryTerm();
  if (g_snd.defaultPool != SND_INVALID_POOL_ID) {
    // Read after the releases above and before the delete, so the figure is what was still
    // allocated at the end.
    SndPoolUsage u;
    MemoryMgr::PoolUsage(g_snd.defaultPool, &u);
    g_snd.defaultPoolUsedAtTerm = u.uUsed;
    MemoryMgr::DeletePool(g_snd.defaultPool);
  }
  g_snd.defaultPool = SND_INVALID_POOL_ID;
  // Cleared last: until the processor pointer was reset above, Processor() kept returning it
  // during the teardown.
  g_snd.initialised = false;
}

// Reports success even without an engine, when there is no batch to submit.
SNDRESULT SubmitCommands() {
  if (CSndCommandProcessor* p = Processor()) SndCommandRingSubmitBatch(p);
  return SND_Success;
}

// A lower level outranks a higher one, and an equal level replaces the value. After a call with
// level 1, a call with level 2 returns success but changes nothing.
SNDRESULT SetVoiceVolumeThreshold(float db, int32_t level) {
  // Written as a negated range test so that a NaN, for which both comparisons are false, is
  // refused too.
  if (!(db >= -96.3f && db <= 0.0f)) return SND_InvalidParameter;
  // The audio thread reads the threshold and the limit in every frame; banks
  // set them from the bank thread.
  CSndScopedLock hold(SndGlobalLock());
  if (level <= g_snd.thresholdLevel) {
    g_snd.thresholdLevel = level;
    g_snd.voiceThresholdDb = db;
    // Keeps the larger of the two conversions, so the linear threshold is not below either result
    // for the same dB value. For -20 dB the exact one is 10^(-20 * 0.05) = 0.1.
    float exact = powf(10.0f, db * 0.05f), fast = SndFastDbToLinear(db);
    g_snd.voiceThresholdLinear = exact > fast ? exact : fast;
  }
  return SND_Success;
}

SNDRESULT SetVoiceLimit(uint32_t count, int32_t level) {
  // Zero is the unset value that Init stores, so it cannot be asked for as a limit. Levels work as
  // in SetVoiceVolumeThreshold.
  if (count == 0) return SND_InvalidParameter;
  CSndScopedLock hold(SndGlobalLock());
  if (level <= g_snd.voiceLimitLevel) {
    g_snd.voiceLimitLevel = level;
    g_snd.voiceLimit = count;
  }
  return SND_Success;
}

SNDRESULT AddFrameCallback(SndFrameCallback cb) {
  CSndScopedLock hold(SndGlobalLock());
  return AddFrameCallbackImpl(cb);
}
// For callers that already hold the global lock. Growing the array frees the old one, so another
// thread must not be walking it at the same time.
SNDRESULT AddFrameCallbackNoLock(SndFrameCallback cb) { return AddFrameCallbackImpl(cb); }
SNDRESULT RemoveFrameCallback(SndFrameCallback cb) {
  CSndScopedLock hold(SndGlobalLock());
  return RemoveFrameCallbackImpl(cb);
}
SNDRESULT RemoveFrameCallbackNoLock(SndFrameCallback cb) { return RemoveFrameCallbackImpl(cb); }
void SetStateChangeHook(SndStateChangeHook hook) { g_snd.stateChangeHook = hook; }
void SetMusicItemReader(SndMusicItemReader reader) { g_snd.musicItemReader = reader; }

// Copies the sources and their file names into one counted array, so the caller may free its own
// as soon as this returns. Gives the playing ID, or 0 on failure.
SndPlayingID TriggerEvent(SndUniqueID eventID, SndGameObjectID gameObj, uint32_t flags, SndCallbackFunc cb,
                          void* cookie, uint32_t count, const SndExternalSourceInfo* externals,
                          SndPlayingID playingIdArg) {
  if (count == 0 || !externals)
    return TriggerEventById(eventID, gameObj, flags, cb, cookie, nullptr, playingIdArg);
  if (!Processor()) return 0;
  // The structure itself accounts for the first item, so only count - 1 more are added: 3 sources
  // need the structure plus 2 items. The zero case was turned away above, as count - 1 would wrap.
  size_t bytes = sizeof(SndExternalSourceArray) + (count - 1) * sizeof(SndExternalSourceInfo);
  auto* arr = static_cast<SndExternalSourceArray*>(MemoryMgr::Allocate(Pool(), bytes));
  if (!arr) return 0;
  // This one reference belongs to this function until the post succeeds, then goes with the queued
  // event.
  arr->refCount = 1;
  arr->count = 0;
  for (uint32_t i = 0; i < count; ++i) {
    arr->items[i] = externals[i];
    // Cleared before the item is counted: if the name copy fails, the release must not free the
    // caller's string.
    arr->items[i].szFile = nullptr;
    // The count follows the loop, so a release after a failed copy visits just the items filled so
    // far.
    arr->count = i + 1;
    if (externals[i].szFile) {
      size_t len = strlen(externals[i].szFile) + 1;
      char* copy = static_cast<char*>(MemoryMgr::Allocate(Pool(), len));
      if (!copy) {
        SndExternalSourceArrayRelease(arr);
        return 0;
      }
      memcpy(copy, externals[i].szFile, len);
      arr->items[i].szFile = copy;
    }
  }
  SndPlayingID id = TriggerEventById(eventID, gameObj, flags, cb, cookie, arr, playingIdArg);
  // An ID of 0 means that no record took over the array, so the reference is still held here.
  if (!id) SndExternalSourceArrayRelease(arr);
  return id;
}

// On success the record takes over the event reference and the externals. On failure the event is
// released here, but the externals stay with the caller.
SndPlayingID TriggerEventById(SndUniqueID eventID, SndGameObjectID gameObj, uint32_t flags, SndCallbackFunc cb,
                              void* cookie, SndExternalSourceArray* externals, SndPlayingID playingIdArg) {
  CSndCommandProcessor* p = Processor();
  if (!p || !g_snd.index) return 0;
  // The reference keeps the event alive while its record waits in the queue.
  auto* ev = static_cast<CSndEventItem*>(g_snd.index->tables[SND_TABLE_EVENTS].FindAndRetainShared(eventID));
  if (!ev) return 0;
  const uint32_t size = SndCmdSize<SndCmdPostEvent>();
  uint8_t* rec = SndCommandRingReserve(p, size);
  if (!rec) {
    ev->Release();
    return 0;
  }
  SndCmdPostEvent b = {};
  b.gameObj = gameObj;
  // 0 is the answer of a failed post: the counter skips it when it wraps.
  do b.playingID = SndAtomicAddU32(&g_snd.playingIdCounter, 1);
  while (b.playingID == 0);
  b.playingIdArg = playingIdArg;
  b.externals = externals;
  b.event = ev;
  SndPostBlock post = {gameObj, b.playingID, playingIdArg, {0, 0, 0}, externals};
  // Registered before the commit, so the playing ID is known by the time the record can be
  // processed.
  if (SndPlayingIdRegister(g_snd.playingIds, &post, cb, cookie, flags, eventID) != SND_Success) {
    ev->Release();
    // A reserved record has to be committed even when it is abandoned. The cancelled type goes
    // with a body that was never filled in.
    SndCommandRingCommit(p, rec, SND_CMD_CANCELLED, size);
    return 0;
  }
  memcpy(rec + SND_CMD_HEADER_SIZE, &b, sizeof b);
  SndCommandRingCommit(p, rec, SND_CMD_POST_EVENT, size);
  return b.playingID;
}

SNDRESULT SetRTPC(uint32_t id, float value, SndGameObjectID obj, int32_t ms, uint32_t curve, bool bypass) {
  // Playing ID 0 is never given to a post, so this sets the value without naming one.
  return SetRTPCScoped(id, value, obj, 0, ms, curve, bypass);
}

SNDRESULT SetRTPCScoped(uint32_t id, float value, SndGameObjectID obj, SndPlayingID pid, int32_t ms, uint32_t curve,
                        bool bypass) {
  // A value that is not a number would reach every curve and voice the
  // game parameter drives.
  if (!(value == value)) return SND_InvalidParameter;
  bool ok;
  // A bypass with no duration also takes the longer record, because the short one has no field for
  // the flag. On the short path the curve is dropped.
  if (ms || bypass) {
    ok = Queue(SND_CMD_SET_RTPC_WITH_TRANSITION, SndCmdSetRtpcTransition{id, value, obj, pid, ms, curve, bypass ? 1u : 0u});
  } else {
    ok = Queue(SND_CMD_SET_RTPC, SndCmdSetRtpc{id, value, obj, pid});
  }
  return ok ? SND_Success : SND_Fail;
}

SNDRESULT ChangeState(uint32_t group, uint32_t state, bool skipTransition, bool bypassHook) {
  // Both forms of "no state" become 0, so the record carries a single value for it.
  if (state == 0x2CA33BDBu) state = 0;  // "none"
  SndCmdChangeState b = {group, state, uint8_t(skipTransition), uint8_t(bypassHook), {0, 0}};
  return Queue(SND_CMD_CHANGE_STATE, b) ? SND_Success : SND_Fail;
}

SNDRESULT AddGameObject(SndGameObjectID id, const char*, uint32_t mask) {
  // Masks from 0 to 255 pass and 256 is refused. The name argument is not used.
  if (id == 0 || id == SND_INVALID_GAME_OBJECT || mask >= 256) return SND_InvalidParameter;
  return Queue(SND_CMD_ADD_GAME_OBJECT, SndCmdAddGameObject{id, mask, 0}) ? SND_Success : SND_Fail;
}

SNDRESULT RemoveGameObject(SndGameObjectID id) {
  if (id == 0) return SND_Fail;
  return Queue(SND_CMD_REMOVE_GAME_OBJECT, SndCmdGameObject{id}) ? SND_Success : SND_Fail;
}

SNDRESULT StopAllPlayback(SndGameObjectID obj) {
  return Queue(SND_CMD_STOP_ALL, SndCmdGameObject{obj}) ? SND_Success : SND_Fail;
}

namespace {
// Bank name of a bank file name: the name cut at its last "." (only its
// first 259 characters count); the bank ID is its hash.
size_t BankBaseName(const char* name, char (&buf)[260]) {
  // Stops at 259 characters so that the terminating zero still fits in the 260 bytes.
  size_t n = 0;
  while (n < 259 && name[n]) {
    buf[n] = name[n];
    ++n;
  }
  buf[n] = 0;
  // Searches from the end: "Init.bnk" becomes "Init" with length 4, and "a.b.bnk" becomes "a.b". A
  // name without a dot is kept whole.
  for (size_t i = n; i > 0; --i) {
    if (buf[i - 1] == '.') {
      buf[i - 1] = 0;
      return i - 1;
    }
  }
  return n;
}

// Blocks the calling thread until the request has been answered, with either kind of loader.
SNDRESULT SyncBankRequest(uint32_t type, const char* name, SndPoolId pool, uint32_t* outBankID, SndPoolId* outPool) {
  char base[260];
  size_t len = BankBaseName(name, base);
  uint32_t bankID = HashName(base);
  // Written before the engine is looked at, so the caller gets the ID even if the request then
  // fails.
  if (outBankID) *outBankID = bankID;
  CSndBankLoader* m = g_snd.initialised ? g_snd.bankMgr : nullptr;
  if (!m) return SND_Fail;
  m->RecordBankName(bankID, base, uint32_t(len));
  SndBankSyncRecord sync;
  SNDRESULT r = CSndBankLoader::PrepareSyncWait(&sync);
  if (r != SND_Success) return r;
  SndBankRequest req = {};
  req.type = type;
  // Both managers report through the completion routine, so that direct
  // loading gives the same results as the bank thread.
  req.callback = &SndBankCompletionSignal;
  req.cookie = &sync;
  // Queued as a file by name: the bank manager looks the bank ID up in its
  // bank-name table and opens the name recorded just above ("Init.bnk"),
  // not "<bank ID>.bnk".
  req.sourceKind = SND_BANKSRC_FILE_BY_NAME;
  req.word1 = bankID;
  req.word2 = uintptr_t(intptr_t(pool));
  // The request holds the address of sync, which lives on this stack frame, so the function must
  // not return before the wait is over.
  r = CSndBankLoader::WaitSync(&sync, m->QueueRequest(req));
  if (outPool) *outPool = sync.pool;
  return r;
}
}  // namespace

SNDRESULT LoadBank(const char* name, SndPoolId pool, uint32_t* outBankID) {
  if (!name) return SND_InvalidParameter;
  return SyncBankRequest(SND_BANKREQ_LOAD, name, pool, outBankID, nullptr);
}

// The bank is found by its name alone. The second argument is ignored.
SNDRESULT UnloadBank(const char* name, const void*, SndPoolId* outPool) {
  if (!name) return SND_InvalidParameter;
  return SyncBankRequest(SND_BANKREQ_UNLOAD, name, SND_INVALID_POOL_ID, nullptr, outPool);
}

SNDRESULT SetRandomSeed(uint32_t seed) {
  // Queued instead of set directly, so the new seed takes its place in order among the other
  // records.
  return Queue(SND_CMD_SET_SEED, SndCmdSeed{seed}) ? SND_Success : SND_Fail;
}

SNDRESULT SetBusCallback(SndUniqueID busID, SndBusCallbackFn callback) {
  // Both kinds of bus callback share one record type. The second field, 0 here and 1 for meters,
  // goes with which of the two pointers is filled.
  return Queue(SND_CMD_BUS_CALLBACK, SndCmdBusCallback{busID, 0, 0, callback, nullptr}) ? SND_Success : SND_Fail;
}

SNDRESULT SetBusMeterCallback(SndUniqueID busID, SndBusMeterCallbackFn callback, uint32_t meterFlags) {
  return Queue(SND_CMD_BUS_CALLBACK, SndCmdBusCallback{busID, 1, meterFlags, nullptr, callback}) ? SND_Success
                                                                                              : SND_Fail;
}

namespace {
// Queues a capture record with a default-pool copy of the text (none: stop).
SNDRESULT QueueCaptureRecord(uint16_t type, const char* text) {
  // Tested before the text is copied, because without an engine there may be no pool to copy it
  // into.
  if (!Processor()) return SND_Fail;
  char* copy = nullptr;
  if (text) {
    const size_t n = strlen(text) + 1;
    copy = static_cast<char*>(SND::MemoryMgr::Allocate(SND::DefaultPoolId(), n));
    if (!copy) return SND_InsufficientMemory;
    memcpy(copy, text, n);
  }
  // From here on the copy belongs to the record. It is freed below only when no record could be
  // queued.
  if (Queue(type, SndCmdOutputCapture{copy})) return SND_Success;
  if (copy) SND::MemoryMgr::Release(SND::DefaultPoolId(), copy);
  return SND_Fail;
}
}  // namespace

SNDRESULT StartOutputCapture(const char* fileName) {
  if (!fileName || !*fileName) return SND_InvalidParameter;
  return QueueCaptureRecord(SND_CMD_OUTPUT_CAPTURE, fileName);
}

SNDRESULT StopOutputCapture() { return QueueCaptureRecord(SND_CMD_OUTPUT_CAPTURE, nullptr); }

SNDRESULT AddOutputCaptureMarker(const char* text) {
  // Null has to be refused here, since a record without text means stop. An empty marker text is
  // allowed.
  if (!text) return SND_InvalidParameter;
  return QueueCaptureRecord(SND_CMD_OUTPUT_CAPTURE_MARKER, text);
}

SNDRESULT AddOutputDevice(uint32_t deviceType, uint32_t deviceKey, uint32_t listenerMask, uint32_t spare) {
  // Adding and removing use the same record type, with 1 or 0 in the fifth field.
  return Queue(SND_CMD_OUTPUT_DEVICE, SndCmdOutputDevice{listenerMask, spare, deviceType, deviceKey, 1, {}})
             ? SND_Success
             : SND_Fail;
}

SNDRESULT RemoveOutputDevice(uint32_t deviceType, uint32_t deviceKey) {
  return Queue(SND_CMD_OUTPUT_DEVICE, SndCmdOutputDevice{0, 0, deviceType, deviceKey, 0, {}}) ? SND_Success
                                                                                              : SND_Fail;
}

SNDRESULT SetOutputDeviceVolume(uint32_t deviceType, uint32_t deviceKey, float volume) {
  return Queue(SND_CMD_OUTPUT_DEVICE_VOLUME, SndCmdDeviceVolume{deviceType, deviceKey, volume}) ? SND_Success
                                                                                               : SND_Fail;
}

SNDRESULT SetPanningRule(uint32_t deviceType, uint32_t deviceKey, uint32_t rule) {
  // This body takes the key before the type, the reverse of the volume record above. Both
  // arguments are uint32_t, so the compiler would not notice a swap.
  return Queue(SND_CMD_OUTPUT_DEVICE_WORD, SndCmdDeviceWord{deviceKey, deviceType, rule}) ? SND_Success : SND_Fail;
}

SNDRESULT SetSpeakerAngles(const float* degrees, uint32_t count, float heightDegrees, uint32_t deviceType,
                           uint32_t deviceKey) {
  if (!degrees || !count) return SND_InvalidParameter;
  if (!Processor()) return SND_Fail;
  // The record is handled later, when the caller's array may be gone, so it carries its own copy.
  auto* copy = static_cast<float*>(SND::MemoryMgr::Allocate(SND::DefaultPoolId(), count * sizeof(float)));
  if (!copy) return SND_InsufficientMemory;
  memcpy(copy, degrees, count * sizeof(float));
  if (Queue(SND_CMD_SPEAKER_ANGLES, SndCmdSpeakerAngles{copy, count, heightDegrees, deviceType, deviceKey}))
    return SND_Success;
  SND::MemoryMgr::Release(SND::DefaultPoolId(), copy);
  return SND_Fail;
}

SNDRESULT SetListenerSpeakerOffsets(uint32_t listener, bool spatialised, uint32_t channelConfig,
                                    const float* offsetsDb) {
  if (listener >= 8) return SND_InvalidParameter;
  if (!Processor()) return SND_Fail;
  float* copy = nullptr;
  if (offsetsDb) {
    // The length of offsetsDb follows from the channel configuration: the caller must supply one
    // float per channel. A configuration without channels is refused only when offsets are given.
    const uint32_t n = SndChannelCount(channelConfig);
    if (!n) return SND_InvalidParameter;
    copy = static_cast<float*>(SND::MemoryMgr::Allocate(SND::DefaultPoolId(), n * sizeof(float)));
    if (!copy) return SND_InsufficientMemory;
    memcpy(copy, offsetsDb, n * sizeof(float));
  }
  if (Queue(SND_CMD_LISTENER_SPEAKER_OFFSETS,
            SndCmdListenerSpeakerOffsets{listener, copy, channelConfig, uint8_t(spatialised ? 1 : 0), {0, 0, 0}}))
    return SND_Success;
  if (copy) SND::MemoryMgr::Release(SND::DefaultPoolId(), copy);
  return SND_Fail;
}

SNDRESULT SetListenerMasks(uint32_t listener, bool inMaskA, bool inMaskB) {
  if (listener >= 8) return SND_InvalidParameter;
  if (!Processor()) return SND_Fail;
  return Queue(SND_CMD_LISTENER_MASKS, SndCmdListenerMasks{listener, uint8_t(inMaskA), uint8_t(inMaskB), {0, 0}})
             ? SND_Success
             : SND_Fail;
}

}  // namespace SoundEngine
}  // namespace SND

// The caller must already hold a reference, since a count that has reached zero means the array
// has been freed.
void SndExternalSourceArrayAddRef(SndExternalSourceArray* a) { __atomic_add_fetch(&a->refCount, 1, __ATOMIC_SEQ_CST); }

// Whoever drops the last reference frees the file names and then the array. They come from the
// default pool, so this has to happen before Term deletes it.
void SndExternalSourceArrayRelease(SndExternalSourceArray* a) {
  if (__atomic_sub_fetch(&a->refCount, 1, __ATOMIC_SEQ_CST) != 0) return;
  for (uint32_t i = 0; i < a->count; ++i)
    if (a->items[i].szFile) SND::MemoryMgr::Release(SND::DefaultPoolId(), const_cast<char*>(a->items[i].szFile));
  SND::MemoryMgr::Release(SND::DefaultPoolId(), a);
}

namespace {
std::atomic<SndEngineErrorObserver> g_engineErrorObserver{nullptr};
}  // namespace

// Formats the message only when an observer is set, and cuts it to 511 characters. The result is
// the same either way, so a caller can return it directly as its own error.
SNDRESULT SndReportEngineError(const char* fmt, ...) {
  // Loaded once, so the test and the call use the same pointer even if another thread swaps the
  // observer in between.
  const SndEngineErrorObserver observer = g_engineErrorObserver.load(std::memory_order_acquire);
  if (observer) {
    char message[512];
    va_list args;
    va_start(args, fmt);
    vsnprintf(message, sizeof message, fmt, args);
    va_end(args);
    observer(message);
  }
  return SND_NotCompatible;
}

// Returns the previous observer so that it can be put back later; null turns reporting off. A
// report already under way may still call the old one after this returns, so it must stay
// callable.
SndEngineErrorObserver SndSetEngineErrorObserver(SndEngineErrorObserver observer) {
  return g_engineErrorObserver.exchange(observer, std::memory_order_acq_rel);
}
