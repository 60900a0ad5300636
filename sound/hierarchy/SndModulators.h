// Modulators read from banks (item types 21 LFO, 22 envelope): their
// authored properties, the random ranges around them, the game parameters
// that drive them, what triggers they accept, and the parameters of one
// running instance computed from all of that.
#pragma once

#include "sound/core/SndObjectIndex.h"
#include "sound/core/SndRTPCMgr.h"
#include "sound/hierarchy/SndHierarchy.h"
#include "sound/hierarchy/SndModulatorSignal.h"

enum SndModulatorPropID : uint8_t {
  SND_MODPROP_SCOPE = 0,         // 0 voice, 1 note or playing ID, 2 game object, 3 global
  SND_MODPROP_STOP_AT_END = 1,   // envelope: stop playback when it ends
  SND_MODPROP_LFO_DEPTH = 2,     // percent
  SND_MODPROP_LFO_ATTACK = 3,    // seconds
  SND_MODPROP_LFO_FREQUENCY = 4, // hertz
  SND_MODPROP_LFO_WAVEFORM = 5,
  SND_MODPROP_LFO_SMOOTHING = 6, // percent
  SND_MODPROP_LFO_PULSE_WIDTH = 7,
  SND_MODPROP_LFO_PHASE = 8,     // degrees
  SND_MODPROP_ENV_ATTACK = 9,    // seconds
  SND_MODPROP_ENV_CURVE = 10,    // percent: the level at half the attack
  SND_MODPROP_ENV_DECAY = 11,
  SND_MODPROP_ENV_SUSTAIN = 12,  // percent
  SND_MODPROP_ENV_SUSTAIN_TIME = 13,  // seconds; negative: until released
  SND_MODPROP_ENV_RELEASE = 14,
  SND_MODPROP_ENV_TRIGGER = 15,  // 1 when played, 2 on note-off
  SND_MODPROP_COUNT = 16,
};

enum : uint32_t { SND_MODULATOR_LFO = 0, SND_MODULATOR_ENVELOPE = 1 };

// What decides whether a modulator takes a trigger: its MIDI event
// (status, channel, note, velocity; status 0 for none) and its origin flag
// (`flags`).
inline uint8_t SndTriggerStatus(const SndModulatorTrigger& t) { return t.midiEvent[0]; }
inline uint8_t SndTriggerVelocity(const SndModulatorTrigger& t) { return t.midiEvent[3]; }

class CSndModulator : public CSndIndexedObject, public CSndRtpcModulatorTarget {
 public:
  CSndModulator(SndUniqueID id, uint32_t kind) : CSndIndexedObject(id), kind(kind) {}
  ~CSndModulator() override;
  int32_t AddRef() override;
  int32_t Release() override;

  // Reads the body (after the item header): 1, 2 when memory runs out, 44
  // for a body cut short.
  SNDRESULT SetFromBank(const uint8_t* body, uint32_t size);
  virtual bool CanRetrigger() const = 0;
  virtual bool AcceptsTrigger(const SndModulatorTrigger& t) const = 0;
  // A game parameter (or modulator) driving one of its own parameters
  // changed: every running instance within the key's scope takes it.
  void OnParamChanged(uint32_t paramID, float value, const SndRTPCKey& key) override;
  // 0 voice, 1 note or playing ID, 2 game object, 3 global.
  uint32_t Scope() const;
  // The key narrowed to what the scope distinguishes.
  SndRTPCKey WidenKey(SndRTPCKey key) const;

  // The property's authored value or its default.
  float PropFloat(uint8_t id) const;
  int32_t PropInt(uint8_t id) const;
  // The value an instance starts with for a key: authored, or what the game
  // parameters give when they drive it, plus the random offset of its range.
  float InstanceValue(uint8_t id, const SndRTPCKey& key) const;
  // The target subscriptions name for this modulator's own parameters.
  void* ParamTarget() { return static_cast<CSndRtpcModulatorTarget*>(this); }

  uint32_t kind;
  uint8_t* props = nullptr;   // bundle of 4-byte values
  uint8_t* ranges = nullptr;  // bundle of {minimum, maximum} offsets
  uint32_t paramMask = 0;     // bit (parameter - 42) per driven parameter

  // The running contexts by key (each holding a reference), and the same
  // keys in a value tree for the overridden test of pushes.
  struct Instance {
    SndRTPCKey key;
    class CSndModulatorCtx* ctx;
  };
  Instance* instances = nullptr;
  uint32_t instanceCount = 0, instanceCapacity = 0;
  SndRtpcValueTable instanceKeys = {};
  // The subscriptions it drives, sorted by address.
  SndRTPCSubscription** subscribers = nullptr;
  uint32_t subscriberCount = 0, subscriberCapacity = 0;
  // Some subscriber takes its output sample by sample (a volume of a
  // voice): contexts may run at audio rate.
  bool audioRate = false;
};

class CSndLFOModulator final : public CSndModulator {
 public:
  explicit CSndLFOModulator(SndUniqueID id) : CSndModulator(id, SND_MODULATOR_LFO) {}
  bool CanRetrigger() const override { return false; }
  bool AcceptsTrigger(const SndModulatorTrigger& t) const override;
  // Depth, attack, phase, waveform, frequency, smoothing, pulse width and a
  // set-up oscillator at its start phase.
  void ComputeInstance(SndLfoParams* out, const SndRTPCKey& key) const;
};

class CSndEnvelopeModulator final : public CSndModulator {
 public:
  explicit CSndEnvelopeModulator(SndUniqueID id) : CSndModulator(id, SND_MODULATOR_ENVELOPE) {}
  bool CanRetrigger() const override { return true; }
  bool AcceptsTrigger(const SndModulatorTrigger& t) const override;
  // The stages and the release point (samples from the start;
  // SND_MODULATOR_NO_RELEASE when it waits for its voice). A restarted
  // envelope starts from its previous output.
  void ComputeInstance(SndEnvelopeParams* out, uint32_t* releasePoint, float previousOutput,
                       const SndRTPCKey& key) const;
};

// A new modulator of kind 0 (LFO) or 1 (envelope) registered in the
// modulator table; null for another kind or when memory runs out.
CSndModulator* SndModulatorCreate(SndUniqueID id, uint32_t kind);
// The loaded modulator of an ID with one more reference, or null.
CSndModulator* SndModulatorFindAndRetain(SndUniqueID id);
// Seconds as samples of the engine's rate, rounded half away from zero and
// saturating at 2147483647.
uint32_t SndModulatorSamples(float seconds);
// A value of a modulator's parameter (42-48 of the LFO, 50-55 of the
// envelope) within the range a new context takes it in: a running context
// is changed within the same bounds.
float SndModulatorParamInRange(uint32_t paramID, float value);

// A key narrowed to what a scope distinguishes: 0 all of it, 1 no voice
// (nor playing ID under a note), 2 the game object alone, 3 nothing.
SndRTPCKey SndModulatorWidenKey(SndRTPCKey key, uint32_t scope);

// Registers the bank readers of item types 21 and 22.
void SndModulatorsRegister();
