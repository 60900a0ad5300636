// Buses: their values as voices and mix buses see them, ducking, mute by
// flag, the master buses and the sorted child arrays.
#pragma once

#include "sound/core/SndTransition.h"
#include "sound/hierarchy/SndHierarchy.h"

class CSndPBI;
class CSndBankRecord;

// A bus this bus ducks while it has voices.
struct SndDuckEntry {
  uint32_t target;
  float volume;  // dB
  int32_t fadeOutMs;
  int32_t fadeInMs;
  uint8_t curve;
  uint8_t property;  // 0 voice volume, 5 bus volume
};

// A duck another bus applies to this one, and its running fade.
struct SndDuckItem final : public CSndFadeTarget {
  void OnFadeEvent(uint32_t kind, float value, bool finished) override;
  CSndBusNode* bus;  // the ducked bus
  uint32_t duckingBus;
  uint8_t property;
  CSndFadeTransition* fade;
  float value;  // dB
};

enum : uint16_t {
  SND_BUS_CACHE_VALID = 1,
  SND_BUS_DUCK_STATE_SHIFT = 1,
  SND_BUS_FROM_BANK = 1u << 4,
  SND_BUS_PRIMARY_TREE = 1u << 7,
  SND_BUS_MUTE_BY_FLAG = 1u << 8,
};
enum : uint32_t { SND_DUCK_IDLE = 0, SND_DUCKING = 1, SND_DUCK_WAITING = 2 };

uint32_t SndBusDuckState(const CSndBusNode* bus);
// The duck total of one property (0 or 5), not below the maximum duck volume.
float SndBusDuckTotal(const CSndBusNode* bus, uint8_t property);
bool SndBusIsDucked(const CSndBusNode* bus);
void SndBusApplyDucking(CSndBusNode* bus, uint32_t state);
void SndBusReleasePendingUnduck(CSndBusNode* bus);

// Selector 0 voice volume, 5 bus volume.
float SndBusGetVolumeValue(CSndBusNode* bus, bool allTheWay, uint32_t selector);
float SndBusCachedVoiceVolume(CSndBusNode* bus);
float SndBusCachedBusVolume(CSndBusNode* bus);
// Any bus value changed: every cache is recomputed on its next read.
void SndBusInvalidateCachedVolumes();
// Pitch, filters and the gain entries of the bus chain for a voice.
void SndBusGatherForVoice(CSndBusNode* bus, SndGatheredParams& out, const SndRTPCKey& key);

void SndMuteFlaggedBuses();
void SndUnmuteFlaggedBuses();
bool SndBusesMuted();
void SndClearMasterBuses();

// What a bus tells the lower engine's mix buses of its ID (one per output
// device): its volume in dB, absolute or as an offset, its effect bypass
// bits (0-3 the slots, 4 all), a 2D pan value (11 centre percentage, 20
// left-right, 21 front-back, 64 panning enabled), a slot to re-create; and
// a bank whose data goes away, whose media the bus effects that read it
// let go; and the walk over the live instances of an effect (bus and voice
// alike) that effect items use to reach running plug-ins. The lower engine
// fills it when it installs itself; until then the buses have no mix buses
// to tell.
struct SndVoiceEffectRecord;
class CSndRtpcEffectParams;
struct SndBusMixOps {
  void (*setVolume)(uint32_t busID, float db);
  void (*addVolumeOffset)(uint32_t busID, float db);
  void (*setEffectBypass)(uint32_t busID, uint32_t bits, uint32_t mask);
  void (*setPanValue)(uint32_t busID, float value, uint32_t property);
  void (*resetEffectSlot)(uint32_t busID, uint32_t slot);
  void (*reloadEffectsForMedia)(const CSndBankRecord* bank);
  void (*forEachEffectInstance)(const SndVoiceEffectRecord* effect,
                                void (*fn)(CSndRtpcEffectParams* target, const SndRTPCKey& key, void* cookie),
                                void* cookie);
  // The bus's callbacks changed: its mix buses read them again.
  void (*callbacksChanged)(uint32_t busID);
};
// Null removes them.
void SndSetBusMixOps(const SndBusMixOps* ops);
const SndBusMixOps* SndGetBusMixOps();

// Calls fn for every voice playing below a node (bus or not).
void SndForEachVoiceUnder(CSndHierarchyNode* n, void (*fn)(CSndPBI*, void*), void* cookie);

// The slot that keeps an array of objects sorted by ascending ID (an equal
// ID goes before the existing one); grows the array by one when full; null
// (the array unchanged) when it cannot grow.
CSndHierarchyNode** SndSortedChildArrayInsertSlot(CSndHierarchyNode**& items, uint32_t& count, uint32_t& capacity,
                                                  SndUniqueID id);
