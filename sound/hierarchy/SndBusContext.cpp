/*
 * Answers the lower engine's questions about a bus node and keeps the table of game callbacks per
 * bus. The query functions accept a null bus and give a neutral answer for it, while setting a
 * mixer plug-in or publishing a value needs a real bus. Callbacks arrive as a command record, are
 * stored in one of two arrays by bus ID, and are looked up again when a mix bus invokes them. Both
 * arrays share one lock and one flag, so registry calls have an effect only between init and term.
 */
#include "sound/hierarchy/SndBusContext.h"

#include <string.h>

#include "sound/core/SndCommands.h"
#include "sound/core/SndEngineGlobals.h"
#include "sound/core/SndGrowArray.h"
#include "sound/core/SndRTPCMgr.h"
#include "sound/hierarchy/SndBus.h"
#include "sound/hierarchy/SndVoice.h"

// --- bus context -----------------------------------------------------------------

CSndBusNode* SndBusCtxGetParentMixingBus(CSndBusNode* bus) {
  if (!bus) return nullptr;
  // The walk starts at the parent, so a bus that mixes does not return itself.
  for (CSndBusNode* b = bus->parentBus; b; b = b->parentBus)
    if (b->IsMixingBus()) return b;
  return nullptr;
}

SndUniqueID SndBusCtxGetID(const CSndBusNode* bus) { return bus ? bus->ID() : 0; }

float SndBusCtxQueryValue(CSndBusNode* bus, bool allTheWay) {
  if (bus) return SndBusGetVolumeValue(bus, allTheWay, 5);
  if (!allTheWay) return 0.0f;
  CSndBusNode* masters[2];
  SndGetMasterBuses(masters);
  return masters[0] ? SndBusGetVolumeValue(masters[0], true, 5) : 0.0f;
}

SndChannelConfig SndBusCtxGetChannelConfig(const CSndBusNode* bus) { return bus ? bus->channelConfig : 0; }

// The flag is written before the null test, so the caller gets a defined value even without a bus.
uint32_t SndBusCtxGetEffect(const CSndBusNode* bus, uint32_t slot, bool* bypassed) {
  *bypassed = false;
  return bus ? SndNodeEffectOfSlot(bus, slot, nullptr, bypassed) : 0;
}

bool SndBusCtxAreEffectsBypassed(CSndBusNode* bus) {
  if (!bus) return false;
  // A value driven on property 28 wins over both stored bits; it is read with an empty key, hence
  // not for one particular game object.
  if (bus->Driven(28)) return bus->TargetValue(28, SndRTPCKey()) != 0.0f;
  // What an action set on the bus, else the bank's bit.
  if (bus->globalMods) return (bus->globalMods->bypass & 0x10) != 0;
  return bus->effects && (bus->effects->bankBypass & 0x10);
}

bool SndBusCtxHasMixerPlugin(const CSndBusNode* bus) { return bus && bus->mixerPluginID; }

uint32_t SndBusCtxGetMixerPlugin(const CSndBusNode* bus, bool* shareset) {
  *shareset = bus && bus->mixerShareset;
  return bus ? bus->mixerPluginID : 0;
}

int32_t SndBusCtxGetPropertyEffect(const CSndBusNode* bus) { return bus ? SndNodeGetPropertyEffectID(bus) : -1; }

bool SndBusCtxIsAuxBus(const CSndBusNode* bus) { return bus && bus->NodeType() == SND_NODE_AUX_BUS; }

// --- mixer plug-in and published value ----------------------------------------------

SNDRESULT SndBusSetMixerPlugin(CSndBusNode* bus, uint32_t pluginID, bool shareset, uint32_t stamp) {
  // An equal stamp is still accepted. Removal resets the stamp to 0: after a plug-in set at stamp
  // 5, a change at 3 is ignored, but once a removal at 6 has passed, a change at 3 is taken.
  if (stamp < bus->mixerStamp) return SND_Success;
  // Compared before the fields are overwritten; the voices are told only afterwards, so they find
  // the new plug-in.
  const bool changed = pluginID != bus->mixerPluginID || shareset != (bus->mixerShareset != 0);
  bus->mixerStamp = pluginID ? stamp : 0;
  bus->mixerPluginID = pluginID;
  bus->mixerShareset = pluginID && shareset;
  if (changed)
    SndForEachVoiceUnder(bus, [](CSndPBI* v, void*) { SndGetLowerEngineVoices()->OnVoiceEffectsChanged(v); }, nullptr);
  return SND_Success;
}

void SndBusPublishValueToGameParameter(CSndBusNode* bus, float value) {
  const uint32_t id = uint32_t(bus->PropInt(29));
  if (!id || !g_snd.rtpc) return;
  // The upper limit needs a lookup of its own because its default is 200: with property 31 unset,
  // 250 is published as 200.
  const float lo = bus->PropFloat(30), hi = bus->props && SndPropBundle::Find(bus->props, 31, 4) ? bus->PropFloat(31) : 200.0f;
  value = value < lo ? lo : value > hi ? hi : value;
  g_snd.rtpc->SetValueNoTransition(id, value, SndRTPCKey());
}

// --- callback registry ----------------------------------------------------------------

namespace {

struct RecordEntry {
  SndUniqueID bus;
  SndBusCallbackFn fn;
};
struct MeterEntry {
  SndUniqueID bus;
  SndBusMeterCallbackFn fn;
  uint32_t flags;
};

struct Registry {
  SndMutex lock;
  bool up = false;
  RecordEntry* records = nullptr;
  uint32_t recordCount = 0, recordCapacity = 0;
  MeterEntry* meters = nullptr;
  uint32_t meterCount = 0, meterCapacity = 0;
} g_callbacks;

// Linear search of an unsorted array. The pointer holds only while the lock is held, since adding
// or removing entries can move them.
template <class Entry>
Entry* Find(Entry* items, uint32_t count, SndUniqueID bus) {
  for (uint32_t i = 0; i < count; ++i)
    if (items[i].bus == bus) return &items[i];
  return nullptr;
}

// Replaces, adds or (fn null) removes the bus's entry.
template <class Entry>
SNDRESULT Set(Entry*& items, uint32_t& count, uint32_t& capacity, const Entry& e) {
  // Tested before locking, because the mutex exists only after init.
  if (!g_callbacks.up) return SND_Fail;
  CSndScopedLock hold(&g_callbacks.lock);
  Entry* found = Find(items, count, e.bus);
  if (!e.fn) {
    // The last entry fills the gap, so order is not kept: removing the first of three moves the
    // third to index 0.
    if (found) *found = items[--count];
    return SND_Success;
  }
  if (found) {
    *found = e;
    return SND_Success;
  }
  if (!SndGrowArray(items, count, capacity, 4)) return SND_Fail;
  items[count++] = e;
  return SND_Success;
}

}  // namespace

void SndBusCallbackRegistryInit() {
  if (g_callbacks.up) return;
  // Recursive, because callbacks run under this lock and may call the registry again on the same
  // thread.
  SndMutexInitRecursive(&g_callbacks.lock);
  g_callbacks.up = true;
}

void SndBusCallbackRegistryTerm() {
  if (!g_callbacks.up) return;
  SND::MemoryMgr::Release(SND::DefaultPoolId(), g_callbacks.records);
  SND::MemoryMgr::Release(SND::DefaultPoolId(), g_callbacks.meters);
  SndMutexDestroy(&g_callbacks.lock);
  // A fresh registry also clears the flag, so a second term does nothing and init can run again.
  g_callbacks = Registry();
}

SNDRESULT SndBusCallbackRegistrySet(SndUniqueID bus, SndBusCallbackFn fn) {
  return Set(g_callbacks.records, g_callbacks.recordCount, g_callbacks.recordCapacity, RecordEntry{bus, fn});
}

SNDRESULT SndBusCallbackRegistrySetMeter(SndUniqueID bus, SndBusMeterCallbackFn fn, uint32_t flags) {
  return Set(g_callbacks.meters, g_callbacks.meterCount, g_callbacks.meterCapacity, MeterEntry{bus, fn, flags});
}

bool SndBusCallbackRegistryInvoke(SndUniqueID bus, SndBusCallbackRecord* record) {
  if (!g_callbacks.up) return false;
  CSndScopedLock hold(&g_callbacks.lock);
  const RecordEntry* e = Find(g_callbacks.records, g_callbacks.recordCount, bus);
  if (!e) return false;
  // Holding the lock during the call makes a removal from another thread wait until the callback
  // has returned.
  e->fn(record);
  return true;
}

bool SndBusCallbackRegistryInvokeWithFlags(SndUniqueID bus, SND::ISndPluginMeter* meter, SndChannelConfig config) {
  if (!g_callbacks.up) return false;
  CSndScopedLock hold(&g_callbacks.lock);
  const MeterEntry* e = Find(g_callbacks.meters, g_callbacks.meterCount, bus);
  if (!e) return false;
  e->fn(meter, config, e->flags);
  return true;
}

void SndBusCallbackCommand(const uint8_t* body) {
  SndCmdBusCallback b;
  // Copied into a local record, so the body needs no particular alignment.
  memcpy(&b, body, sizeof b);
  if (b.meter) SndBusCallbackRegistrySetMeter(b.bus, b.meterFn, b.meterFlags);
  else SndBusCallbackRegistrySet(b.bus, b.fn);
  // Told after the registry has changed, so mix buses that read it again see the new entry.
  if (const SndBusMixOps* ops = SndGetBusMixOps(); ops && ops->callbacksChanged) ops->callbacksChanged(b.bus);
}

bool SndBusCallbackRegistryHasCallback(SndUniqueID bus) {
  if (!g_callbacks.up) return false;
  CSndScopedLock hold(&g_callbacks.lock);
  return Find(g_callbacks.records, g_callbacks.recordCount, bus) || Find(g_callbacks.meters, g_callbacks.meterCount, bus);
}

uint32_t SndBusCallbackRegistryGetFlags(SndUniqueID bus) {
  if (!g_callbacks.up) return 0;
  CSndScopedLock hold(&g_callbacks.lock);
  const MeterEntry* e = Find(g_callbacks.meters, g_callbacks.meterCount, bus);
  // 0 can mean no meter callback or one registered with no flags.
  return e ? e->flags : 0;
}
