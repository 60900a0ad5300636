// Effect items: the bank's definition of one plug-in instance (which
// plug-in, its parameter object read from the packed block, the media it
// binds, the game parameters and modulators that drive its parameters and
// the base values they act on). Sharesets (item type 18) serve many nodes
// and buses; custom effects (item type 19) belong to one node, or are made
// by the engine for a source plug-in played from outside.
#pragma once

#include "sound/core/SndCurve.h"
#include "sound/core/SndObjectIndex.h"
#include "sound/core/SndPluginInterfaces.h"
#include "sound/core/SndRTPCMgr.h"

class CSndEffectItemBase;

// A media index of an effect and the media bound to it.
struct SndEffectMediaBinding {
  uint32_t index;
  SndUniqueID mediaID;
};

// The effect a slot plays as the lower engine sees it: the plug-in key, the
// bank's parameter object (cloned for every running instance) and the media
// it binds. `item` is the effect item it belongs to (null for records a
// test registers by hand); a running instance holds a reference on it.
struct SndVoiceEffectRecord {
  uint32_t uPluginKey = 0;
  SND::ISndPluginParams* pParams = nullptr;
  SndUniqueID effectID = 0;
  const SndEffectMediaBinding* pMediaBindings = nullptr;
  uint32_t uMediaBindingCount = 0;
  CSndEffectItemBase* item = nullptr;

  // The media bound to an index; 0 when none.
  SndUniqueID MediaOf(uint32_t index) const {
    for (uint32_t i = 0; i < uMediaBindingCount; ++i)
      if (pMediaBindings[i].index == index) return pMediaBindings[i].mediaID;
    return 0;
  }
};

// One game parameter (or modulator, driver type 2) that drives a plug-in
// parameter through a curve.
struct SndEffectRtpcBinding {
  uint32_t driverID;
  uint8_t driverType;
  uint8_t accumulation;
  uint32_t curveID;
  uint8_t paramID;
  SndCurvePoint* points;
  uint32_t pointCount;
  uint8_t scaling;
};

struct SndEffectTrailingValue {
  uint32_t key;
  float value;
};

constexpr uint32_t SND_NO_PLUGIN_KEY = 0xFFFFFFFFu;

// Reads one game-parameter binding as banks write them (driver, driver
// type, accumulation, parameter, curve ID, scaling, points). Its points are
// a copy from the default pool (none when that cannot be had), which the
// caller frees. False when the body ends inside it.
struct SndBankCursor;
bool SndReadBankBinding(SndBankCursor& c, SndEffectRtpcBinding* out);
void SndFreeBankBinding(SndEffectRtpcBinding* b);

class CSndEffectItemBase : public CSndIndexedObject {
 public:
  explicit CSndEffectItemBase(SndUniqueID id);
  ~CSndEffectItemBase() override;
  virtual bool IsShareSet() const = 0;

  const SndVoiceEffectRecord& Record() const { return record; }
  uint32_t PluginKey() const { return record.uPluginKey; }
  SND::ISndPluginParams* Params() const { return record.pParams; }

  SndVoiceEffectRecord record;
  SndEffectMediaBinding* media = nullptr;
  uint32_t mediaCount = 0;
  uint32_t mediaCapacity = 0;
  SndEffectRtpcBinding* bindings = nullptr;
  uint32_t bindingCount = 0;
  uint32_t bindingCapacity = 0;
  SndEffectTrailingValue* trailing = nullptr;
  uint32_t trailingCount = 0;
  uint32_t trailingCapacity = 0;
};

class CSndEffectShareSetItem final : public CSndEffectItemBase {
 public:
  using CSndEffectItemBase::CSndEffectItemBase;
  int32_t AddRef() override;
  int32_t Release() override;
  bool IsShareSet() const override { return true; }
};

class CSndCustomEffectItem final : public CSndEffectItemBase {
 public:
  using CSndEffectItemBase::CSndEffectItemBase;
  int32_t AddRef() override;
  int32_t Release() override;
  bool IsShareSet() const override { return false; }
};

// New items (no plug-in, empty lists) registered in their table; null when
// memory runs out.
CSndEffectShareSetItem* SndEffectShareSetCreate(SndUniqueID id);
CSndCustomEffectItem* SndCustomEffectCreate(SndUniqueID id);

// Reads a type-18 or type-19 body (after the item header): 1, the
// parameter object's Init failure, or 44 for a body cut short.
SNDRESULT SndEffectItemReadBody(CSndEffectItemBase* item, const uint8_t* body, uint32_t size);
// What the items' parameter objects are made and terminated with (default
// pool: banks release their items after the lower engine has gone).
SND::ISndPluginMemAlloc* SndEffectItemAllocator();
// Replaces the plug-in (the previous parameter object is terminated); the
// parameter object comes from SndEffectItemAllocator().
void SndEffectSetPlugin(CSndEffectItemBase* item, uint32_t pluginKey, SND::ISndPluginParams* params);
// Replaces every binding of the same (parameter, curve) by this one (its
// points copied). With notify, every live instance of the effect follows.
void SndEffectAddBinding(CSndEffectItemBase* item, const SndEffectRtpcBinding& binding, bool notify);
void SndEffectRemoveBinding(CSndEffectItemBase* item, uint8_t paramID, uint32_t curveID, bool notify);
void SndEffectSetTrailingValue(CSndEffectItemBase* item, uint32_t key, float value);
// Accumulation of the first binding that drives the parameter; 0 when none.
uint32_t SndEffectFindRtpcBinding(const CSndEffectItemBase* item, uint32_t paramID);
// The base value the bindings of a parameter act on; 0 when absent.
float SndEffectGetTrailingValue(const CSndEffectItemBase* item, uint32_t key);
// The key by which a running instance's parameters follow their game
// parameters: the voice's game object, playing ID, MIDI target, channel and
// note (a value set for one event's playing ID reaches its voices only).
SndRTPCKey SndEffectInstanceFilter(const SndRTPCKey& voiceKey);
// Subscribes a running instance's parameters (kind 0) to every binding.
void SndEffectSubscribeRtpcs(const CSndEffectItemBase* item, CSndRtpcEffectParams* target, const SndRTPCKey& filter);
// Fires, once, the modulators that drive the item's parameters for a
// running instance whose subscriptions name `target` (a voice's instance:
// the key names the voice, whose modulator data holds the contexts).
SNDRESULT SndEffectSubscribeModulators(const CSndEffectItemBase* item, CSndRtpcEffectParams* target,
                                       const SndRTPCKey& key);

// The effect of an ID: the custom effect, else the shareset; null when
// neither is loaded. No reference is taken (the caller runs under the
// engine lock that bank unloading takes).
const SndVoiceEffectRecord* SndEffectItemRecord(SndUniqueID id);

// What the lower engine's walk over the live instances of an effect
// (`SndBusMixOps::forEachEffectInstance`) calls for each.
typedef void (*SndEffectInstanceVisitor)(CSndRtpcEffectParams* target, const SndRTPCKey& key, void* cookie);

// Registers the bank readers of item types 18 and 19.
void SndEffectItemsRegister();
