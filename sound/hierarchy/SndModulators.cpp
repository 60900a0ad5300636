/*
 * Turns bank items into modulator objects and computes from them the parameters a running instance
 * starts with. A registered reader creates the object in the modulator table, then SetFromBank
 * fills its property and range bundles and subscribes its parameters to their drivers. When a
 * trigger is accepted, ComputeInstance takes each value in a fixed order: authored or default,
 * replaced by a driven one, shifted by a random offset, held to its range and converted to samples
 * or a fraction. The readers have to be registered before a bank with such items is read.
 */
#include "sound/hierarchy/SndModulators.h"

#include <math.h>
#include <string.h>

#include "sound/core/SndAction.h"
#include "sound/core/SndBankItems.h"
#include "sound/core/SndBankReader.h"
#include "sound/core/SndEngineGlobals.h"
#include "sound/core/SndMemoryMgr.h"
#include "sound/core/SndRandom.h"
#include "sound/hierarchy/SndEffectItems.h"
#include "sound/hierarchy/SndModulatorRegistry.h"

namespace {

// The largest finite float: as an upper bound it changes nothing but infinity, which becomes
// finite.
constexpr float kMaxSeconds = 3.4028235e38f;
constexpr uint32_t kFirstParam = 42;
// 73 - 42 is 31, so a bit for each parameter of this span fits the 32 bits of paramMask.
constexpr uint32_t kLastParam = 73;

// DefaultOf fills one member, the one IsIntegerProp calls for, and the reader has to take that
// same member.
union PropValue {
  float f;
  int32_t i;
};

bool IsIntegerProp(uint8_t id) {
  return id == SND_MODPROP_SCOPE || id == SND_MODPROP_STOP_AT_END || id == SND_MODPROP_LFO_WAVEFORM ||
         id == SND_MODPROP_ENV_TRIGGER;
}

PropValue DefaultOf(uint8_t id) {
  // Indexed by property ID. The entries of integer properties are placeholders, since the branches
  // below take those IDs first.
  static const float kFloats[SND_MODPROP_COUNT] = {0, 0, 1.0f, 1.0f, 1.0f, 0, 0, 0,
                                                    0, 100.0f, 0.5f, 200.0f, 0.3f, -1.0f, 1000.0f, 0};
  PropValue v;
  if (id == SND_MODPROP_STOP_AT_END || id == SND_MODPROP_ENV_TRIGGER) v.i = 1;
  else if (IsIntegerProp(id)) v.i = 0;
  else v.f = id < SND_MODPROP_COUNT ? kFloats[id] : 0.0f;
  return v;
}

// The parameter under which game parameters drive a property; 0 for none.
uint32_t ParamOf(uint8_t id) {
  // The two groups have different offsets: LFO depth 2 gives 42 and phase 8 gives 48, while
  // envelope attack 9 gives 50 and release 14 gives 55. 49 belongs to no property.
  if (id >= SND_MODPROP_LFO_DEPTH && id <= SND_MODPROP_LFO_PHASE) return 40u + id;
  if (id >= SND_MODPROP_ENV_ATTACK && id <= SND_MODPROP_ENV_RELEASE) return 41u + id;
  return 0;
}

// The property a game parameter drives (ParamOf's inverse); SND_MODPROP_COUNT for none.
uint8_t PropOf(uint32_t paramID) {
  if (paramID >= 40u + SND_MODPROP_LFO_DEPTH && paramID <= 40u + SND_MODPROP_LFO_PHASE) return uint8_t(paramID - 40u);
  if (paramID >= 41u + SND_MODPROP_ENV_ATTACK && paramID <= 41u + SND_MODPROP_ENV_RELEASE) return uint8_t(paramID - 41u);
  return SND_MODPROP_COUNT;
}

// Not a number passes through unchanged, as both comparisons fail; InRange differs in this.
float Clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

// The range a property is held to, at a context's start and on a running
// context alike (one that is not a number goes to the low end); false for a
// property kept as it is.
bool RangeOf(uint8_t id, float* lo, float* hi) {
  *lo = 0.0f;
  switch (id) {
    case SND_MODPROP_LFO_DEPTH:
    case SND_MODPROP_LFO_SMOOTHING:
    case SND_MODPROP_LFO_PULSE_WIDTH:
    case SND_MODPROP_ENV_CURVE:
    case SND_MODPROP_ENV_SUSTAIN: *hi = 100.0f; return true;
    case SND_MODPROP_LFO_ATTACK:
    case SND_MODPROP_ENV_ATTACK:
    case SND_MODPROP_ENV_DECAY:
    case SND_MODPROP_ENV_RELEASE: *hi = kMaxSeconds; return true;
    case SND_MODPROP_LFO_FREQUENCY: *hi = 20000.0f; return true;
    case SND_MODPROP_LFO_PHASE:
      *lo = -180.0f;
      *hi = 180.0f;
      return true;
    default: return false;
  }
}

float InRange(uint8_t id, float v) {
  float lo, hi;
  if (!RangeOf(id, &lo, &hi)) return v;
  // Testing v > lo first is what sends a value that is not a number to lo.
  return v > lo ? (v < hi ? v : hi) : lo;
}

CSndIndexTable* ModulatorTable() {
  CSndObjectIndex* idx = SndGetObjectIndex();
  return idx ? &idx->tables[SND_TABLE_MODULATORS] : nullptr;
}

// The kind is a template argument so that both item types get a reader of the one plain signature
// the registration takes. On success result is left untouched and the object goes to the caller.
template <uint32_t Kind>
CSndIndexedObject* ReadModulator(SndUniqueID id, const uint8_t* body, uint32_t size, SNDRESULT* result) {
  CSndModulator* m = SndModulatorCreate(id, Kind);
  if (!m) {
    *result = SND_InsufficientMemory;
    return nullptr;
  }
  const SNDRESULT r = m->SetFromBank(body, size);
  if (r != SND_Success) {
    *result = r;
    // Released rather than deleted: the object is already in the table, where a lookup may have
    // retained it.
    m->Release();
    return nullptr;
  }
  return m;
}

}  // namespace

float SndModulatorParamInRange(uint32_t paramID, float value) {
  const uint8_t id = PropOf(paramID);
  return id < SND_MODPROP_COUNT ? InRange(id, value) : value;
}

uint32_t SndModulatorSamples(float seconds) {
  // At 48000 Hz, 0.5 s gives 24000.0, then 24000.5, which the cast cuts to 24000. Negative times
  // end as 0.
  const double samples = double(seconds) * double(SndEngineSampleRate());
  const double rounded = samples < 0 ? samples - 0.5 : samples + 0.5;
  // The negated test also catches a value that is not a number, which would make the cast below
  // undefined.
  if (!(rounded < 2147483647.0)) return SND_MODULATOR_NO_RELEASE;
  return rounded > 0 ? uint32_t(rounded) : 0;
}

// The order matters: parameter changes are cut off first, then the running contexts end while the
// property bundles still exist, and the bundles go last.
CSndModulator::~CSndModulator() {
  // Every subscription on its parameters goes, driven bits or not.
  if (g_snd.rtpc) g_snd.rtpc->UnsubscribeTarget(ParamTarget());
  paramMask = 0;
  SndModulatorEndAll(this);
  SndPropBundle::Free(&props);
  SndPropBundle::Free(&ranges);
}

int32_t CSndModulator::AddRef() { return SndIndexedAddRef(ModulatorTable(), this); }
int32_t CSndModulator::Release() { return SndIndexedRelease(ModulatorTable(), this); }

SNDRESULT CSndModulator::SetFromBank(const uint8_t* body, uint32_t size) {
  // The body is an ID, n property IDs and n 4-byte values, m range IDs and m 8-byte pairs, then a
  // 16-bit count of bindings. With n = 2 and m = 1 that is 4+1+2+8+1+1+8+2 = 27 bytes before the
  // first binding.
  SndBankCursor c(body, size);
  c.U32();  // the ID
  const uint8_t n = c.U8();
  const uint8_t* ids = c.Bytes(n);
  const uint8_t* values = c.Bytes(4u * n);
  const uint8_t m = c.U8();
  const uint8_t* rangeIds = c.Bytes(m);
  const uint8_t* rangeValues = c.Bytes(8u * m);
  const uint16_t entries = c.U16();
  // One test covers all the reads above, and it comes before any pointer into the body is used or
  // an old bundle is freed.
  if (c.overrun) return SND_BankReadError;
  bool failed = false;
  SndPropBundle::Free(&props);
  SndPropBundle::Free(&ranges);
  props = SndPropBundle::Make(n, ids, values, 4, &failed);
  ranges = SndPropBundle::Make(m, rangeIds, rangeValues, 8, &failed);
  if (failed) return SND_InsufficientMemory;

  for (uint32_t i = 0; i < entries; ++i) {
    SndEffectRtpcBinding b;
    // Bindings read before the broken one stay subscribed; the destructor removes them when the
    // reader releases the object.
    if (!SndReadBankBinding(c, &b)) return SND_BankReadError;
    // A parameter outside the modulator's own sets no bit.
    if (b.paramID >= kFirstParam && b.paramID <= kLastParam) paramMask |= 1u << (b.paramID - kFirstParam);
    if (g_snd.rtpc)
      g_snd.rtpc->SubscribeTarget(ParamTarget(), b.driverID, b.driverType, b.accumulation, b.paramID, b.curveID,
                                  b.scaling, b.points, b.pointCount, SndRTPCKey{}, SND_RTPC_SUB_MODULATOR);
    SndFreeBankBinding(&b);
  }
  return SND_Success;
}

uint32_t CSndModulator::Scope() const {
  const int32_t scope = PropInt(SND_MODPROP_SCOPE);
  // An unknown scope falls back to the narrowest, the voice.
  return scope >= 0 && scope <= 3 ? uint32_t(scope) : 0;
}

SndRTPCKey SndModulatorWidenKey(SndRTPCKey key, uint32_t scope) {
  // The steps add up: a wider scope also drops what the narrower ones drop.
  if (scope >= 1) {
    key.pbi = nullptr;
    // 255 stands for no note. At scope 1 a key with note 60 and playing ID 7 loses the 7, while
    // one with note 255 keeps it.
    if (key.midiNote != 255) key.playingID = 0;
  }
  if (scope >= 2) {
    key.midiNote = key.midiChannel = 255;
    key.midiTargetID = 0;
    key.playingID = 0;
  }
  if (scope >= 3) key.gameObj = nullptr;
  return key;
}

SndRTPCKey CSndModulator::WidenKey(SndRTPCKey key) const { return SndModulatorWidenKey(key, Scope()); }

float CSndModulator::PropFloat(uint8_t id) const {
  if (const void* v = SndPropBundle::Find(props, id, 4)) {
    float f;
    memcpy(&f, v, 4);
    return f;
  }
  return DefaultOf(id).f;
}

int32_t CSndModulator::PropInt(uint8_t id) const {
  if (const void* v = SndPropBundle::Find(props, id, 4)) {
    int32_t i;
    memcpy(&i, v, 4);
    return i;
  }
  return DefaultOf(id).i;
}

// The random offset is drawn anew on each call, so two calls may differ. The result is not yet
// held to its range; ComputeInstance does that.
float CSndModulator::InstanceValue(uint8_t id, const SndRTPCKey& key) const {
  float value = IsIntegerProp(id) ? float(PropInt(id)) : PropFloat(id);
  const uint32_t param = ParamOf(id);
  if (param && (paramMask >> (param - kFirstParam) & 1u) && g_snd.rtpc)
    value = g_snd.rtpc->GetTargetParamValue(const_cast<CSndModulator*>(this)->ParamTarget(), param, key);
  // Integer properties can be driven but take no random offset.
  if (IsIntegerProp(id)) return value;
  // A negative sustain time waits for the voice: no offset.
  if (id == SND_MODPROP_ENV_SUSTAIN_TIME && value < 0.0f) return value;
  if (const void* r = SndPropBundle::Find(ranges, id, 8)) {
    float range[2];
    memcpy(range, r, 8);
    value += range[0];
    // An authored 2.0 with the range {-0.5, 0.5} gives 1.5 for a random 0 and 2.5 for 32767. When
    // both ends are equal the offset is fixed and no random number is used up.
    if (range[1] - range[0] != 0.0f) value += (range[1] - range[0]) * (float(SndRandom15()) / 32767.0f);
  }
  return value;
}

bool CSndLFOModulator::AcceptsTrigger(const SndModulatorTrigger& t) const {
  const uint8_t status = SndTriggerStatus(t);
  // In MIDI a note-on with velocity 0 is a note-off, so it starts no LFO.
  return status == 0 || ((status & 0xF0) == 0x90 && SndTriggerVelocity(t) != 0);
}

void CSndLFOModulator::ComputeInstance(SndLfoParams* out, const SndRTPCKey& key) const {
  *out = SndLfoParams{};
  // The range is applied last, so a driven value or a random offset cannot push a parameter out of
  // it.
  auto value = [&](uint8_t id) { return InRange(id, InstanceValue(id, key)); };
  out->depth = value(SND_MODPROP_LFO_DEPTH) * 0.01f;
  out->attack = SndModulatorSamples(value(SND_MODPROP_LFO_ATTACK));
  out->initialPhase = value(SND_MODPROP_LFO_PHASE);
  out->waveform = SndFloatToI32(InstanceValue(SND_MODPROP_LFO_WAVEFORM, key));
  out->frequency = value(SND_MODPROP_LFO_FREQUENCY);
  out->smoothing = value(SND_MODPROP_LFO_SMOOTHING) * 0.01f;
  out->pulseWidth = value(SND_MODPROP_LFO_PULSE_WIDTH) * 0.01f;
  // The setup has to come before the start phase, because the waveform decides whether the phase
  // is in radians or 0-1. The oscillator runs at its own fixed rate, while the attack above is in
  // samples of the engine's rate.
  SndLfoSetup(&out->osc, SND_LFO_RATE, out->waveform, out->frequency, out->smoothing);
  SndLfoSetStartPhase(&out->osc, out->initialPhase);
}

bool CSndEnvelopeModulator::AcceptsTrigger(const SndModulatorTrigger& t) const {
  const int32_t trigger = PropInt(SND_MODPROP_ENV_TRIGGER);
  // The low four bits are the MIDI channel, so 0x83 is tested as 0x80.
  const uint8_t status = SndTriggerStatus(t) & 0xF0;
  if (status == 0) return trigger == 1;
  if (trigger == 1) return t.flags != 3;
  if (trigger == 2) return status == 0x80 || (status == 0x90 && SndTriggerVelocity(t) == 0);
  return false;
}

void CSndEnvelopeModulator::ComputeInstance(SndEnvelopeParams* out, uint32_t* releasePoint, float previousOutput,
                                            const SndRTPCKey& key) const {
  auto value = [&](uint8_t id) { return InRange(id, InstanceValue(id, key)); };
  auto samples = [&](uint8_t id) { return SndModulatorSamples(value(id)); };
  out->startLevel = Clamp(previousOutput, 0.0f, 1.0f);
  out->attack = samples(SND_MODPROP_ENV_ATTACK);
  out->attackCurve = value(SND_MODPROP_ENV_CURVE) * 0.01f;
  out->sustainLevel = value(SND_MODPROP_ENV_SUSTAIN) * 0.01f;
  out->decay = samples(SND_MODPROP_ENV_DECAY);
  out->release = samples(SND_MODPROP_ENV_RELEASE);
  // Taken without the range step, because the sign carries a meaning here.
  const float hold = InstanceValue(SND_MODPROP_ENV_SUSTAIN_TIME, key);
  if (hold < 0.0f) {
    *releasePoint = SND_MODULATOR_NO_RELEASE;
    return;
  }
  // Summed in 64 bits, as three saturated lengths would overflow 32. An attack of 4800, a decay of
  // 9600 and a hold of 24000 release at 38400; a sum past the limit becomes the same value as
  // waiting for the voice.
  const uint64_t point = uint64_t(out->attack) + out->decay + SndModulatorSamples(Clamp(hold, 0.0f, kMaxSeconds));
  *releasePoint = point < SND_MODULATOR_NO_RELEASE ? uint32_t(point) : SND_MODULATOR_NO_RELEASE;
}

CSndModulator* SndModulatorCreate(SndUniqueID id, uint32_t kind) {
  CSndIndexTable* table = ModulatorTable();
  if (!table) return nullptr;
  CSndModulator* m = nullptr;
  if (kind == SND_MODULATOR_LFO) m = SndNew<CSndLFOModulator>(SND::DefaultPoolId(), id);
  else if (kind == SND_MODULATOR_ENVELOPE) m = SndNew<CSndEnvelopeModulator>(SND::DefaultPoolId(), id);
  // ID 0 stays out of the table, so such a modulator can't be found by ID.
  if (m && id) table->Insert(m);
  return m;
}

CSndModulator* SndModulatorFindAndRetain(SndUniqueID id) {
  CSndIndexTable* table = ModulatorTable();
  return table ? static_cast<CSndModulator*>(table->FindAndRetain(id)) : nullptr;
}

void SndModulatorsRegister() {
  SndModulatorRegistryInstall();
  SndSetHierarchyItemReader(21, ReadModulator<SND_MODULATOR_LFO>);
  SndSetHierarchyItemReader(22, ReadModulator<SND_MODULATOR_ENVELOPE>);
}
