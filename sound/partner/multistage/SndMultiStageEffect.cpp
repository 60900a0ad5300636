#include "sound/partner/multistage/SndMultiStageEffect.h"

#include <string.h>

#include "sound/plugins/dsp/DspConvert.h"
#include "sound/plugins/dsp/DspGain.h"

// --- parameters ------------------------------------------------------------------

namespace {

enum class Kind { Enable, Word, Truncated, Decibels };

// The wet share in percent, within 0 to 100 (not a number: all wet).
float ValidMix(float mix) { return DSP::Limit(mix, 0.0f, 100.0f, 100.0f); }

// Where SetParam writes an ID, how, and which changed flag it raises.
struct Target {
  void* field;
  Kind kind;
  uint8_t* changed;
};

bool Find(MultiStageValues& v, uint16_t id, Target* t) {
  auto word = [&](void* field, uint8_t* changed) { *t = {field, Kind::Word, changed}; };
  auto& b = v.bandLimit;
  auto& s = v.saturation;
  auto& f = v.filter;
  auto& n = v.noiseFloor;
  auto& g = v.gate;
  auto& p = v.presetBank;
  auto& r = v.reducer;
  auto& o = v.output;
  switch (id) {
    case 0: *t = {&s.enable, Kind::Enable, &s.changed}; break;
    case 1: word(&s.type, &s.changed); break;
    case 2: word(&s.drive, &s.changed); break;
    case 3: word(&s.character, &s.changed); break;
    case 4: word(&s.asymmetry, &s.changed); break;
    case 10: *t = {&g.enable, Kind::Enable, &g.changed}; break;
    case 11: word(&g.thresholdDb, &g.changed); break;
    case 12: word(&g.floorDb, &g.changed); break;
    case 13: word(&g.attackMs, &g.changed); break;
    case 14: word(&g.holdMs, &g.changed); break;
    case 15: word(&g.releaseMs, &g.changed); break;
    case 20: *t = {&p.enable, Kind::Enable, &p.changed}; break;
    case 21: word(&p.preset, &p.changed); break;
    case 22: word(&p.frequencyScale, &p.changed); break;
    case 30: *t = {&r.enable, Kind::Enable, &r.changed}; break;
    case 31: *t = {&r.resolution, Kind::Truncated, &r.changed}; break;
    case 32: *t = {&r.holdLength, Kind::Truncated, &r.changed}; break;
    case 33: word(&r.bandwidth, &r.changed); break;
    case 40: *t = {&o.inputGain, Kind::Decibels, &o.changed}; break;
    case 41: *t = {&o.wetGain, Kind::Decibels, &o.changed}; break;
    case 42: word(&o.mix, &o.changed); break;
    case 50: *t = {&b.enable, Kind::Enable, &b.changed}; break;
    case 51: word(&b.lowPassOrder, &b.changed); break;
    case 52: word(&b.lowPassFrequency, &b.changed); break;
    case 53: word(&b.lowPassResonance, &b.changed); break;
    case 54: word(&b.highPassOrder, &b.changed); break;
    case 55: word(&b.highPassFrequency, &b.changed); break;
    case 56: word(&b.highPassResonance, &b.changed); break;
    case 60: *t = {&f.enable, Kind::Enable, &f.changed}; break;
    case 61: word(&f.type, &f.changed); break;
    case 62: word(&f.frequency, &f.changed); break;
    case 63: word(&f.resonance, &f.changed); break;
    case 64: word(&f.gainDb, &f.changed); break;
    case 70: *t = {&n.enable, Kind::Enable, &n.changed}; break;
    case 71: word(&n.levelDb, &n.changed); break;
    case 72: word(&n.lowPassFrequency, &n.changed); break;
    case 73: word(&n.highPassFrequency, &n.changed); break;
    case 74: word(&n.duckThresholdDb, &n.changed); break;
    case 75: word(&n.duckedDb, &n.changed); break;
    case 76: word(&n.recoveryMs, &n.changed); break;
    default: return false;
  }
  return true;
}

}  // namespace

SNDRESULT CSndMultiStageParams::SetParam(uint16_t paramID, const void* value, uint32_t size) {
  Target t;
  if (!Find(values, paramID, &t)) return SND_InvalidParameter;
  const SndParamValue v(value, size);
  SNDRESULT r;
  switch (t.kind) {
    case Kind::Enable: {
      uint8_t byte;
      r = v.FirstByte(&byte);
      if (r == SND_Success) *static_cast<uint8_t*>(t.field) = byte != 0;
      break;
    }
    case Kind::Word: r = v.Word(static_cast<uint32_t*>(t.field)); break;
    case Kind::Truncated: r = v.TruncatedInt(static_cast<int32_t*>(t.field)); break;
    case Kind::Decibels: r = v.DbAsLinear(static_cast<float*>(t.field)); break;
  }
  if (r == SND_Success) *t.changed = 1;
  return r;
}

SNDRESULT CSndMultiStageParams::SetParamBlock(const void* block, uint32_t size) {
  SndParamBlockReader r(block, size);
  MultiStageValues& v = values;
  r.U8(&v.bandLimit.enable);
  r.I32(&v.bandLimit.lowPassOrder);
  r.F32(&v.bandLimit.lowPassFrequency);
  r.F32(&v.bandLimit.lowPassResonance);
  r.I32(&v.bandLimit.highPassOrder);
  r.F32(&v.bandLimit.highPassFrequency);
  r.F32(&v.bandLimit.highPassResonance);
  r.U8(&v.saturation.enable);
  r.I32(&v.saturation.type);
  r.F32(&v.saturation.drive);
  r.F32(&v.saturation.character);
  r.F32(&v.saturation.asymmetry);
  r.U8(&v.filter.enable);
  r.I32(&v.filter.type);
  r.F32(&v.filter.frequency);
  r.F32(&v.filter.resonance);
  r.F32(&v.filter.gainDb);
  r.U8(&v.noiseFloor.enable);
  r.F32(&v.noiseFloor.levelDb);
  r.F32(&v.noiseFloor.lowPassFrequency);
  r.F32(&v.noiseFloor.highPassFrequency);
  r.F32(&v.noiseFloor.duckThresholdDb);
  r.F32(&v.noiseFloor.duckedDb);
  r.F32(&v.noiseFloor.recoveryMs);
  r.U8(&v.presetBank.enable);
  r.I32(&v.presetBank.preset);
  r.F32(&v.presetBank.frequencyScale);
  r.U8(&v.gate.enable);
  r.F32(&v.gate.thresholdDb);
  r.F32(&v.gate.floorDb);
  r.F32(&v.gate.attackMs);
  r.F32(&v.gate.holdMs);
  r.F32(&v.gate.releaseMs);
  r.U8(&v.reducer.enable);
  r.I32(&v.reducer.resolution);
  r.I32(&v.reducer.holdLength);
  r.F32(&v.reducer.bandwidth);
  r.DbAsLinear(&v.output.inputGain);
  r.DbAsLinear(&v.output.wetGain);
  r.F32(&v.output.mix);
  v.SetChanged(1, 1);
  return SND_Success;
}

// --- effect -------------------------------------------------------------------------

SNDRESULT CSndMultiStageEffect::Init(SND::ISndPluginMemAlloc* allocator, SND::ISndPluginEffectContext*,
                                     SND::ISndPluginParams* params, SndAudioFormat* format) {
  m_params = static_cast<CSndMultiStageParams*>(params);
  m_allocator = allocator;
  m_sampleRate = format->uSampleRate;
  const uint32_t channels = SndChannelCount(format->channelConfig);
  m_channels = channels;
  m_stagesPrepared = 0;
  m_tailFrames = 0;
  const MultiStageValues& v = m_params->values;
  auto prepare = [&](auto& stage, Stage index, uint8_t enable) -> SNDRESULT {
    if (!enable) return SND_Success;
    SNDRESULT r = m_blocks[index].Allocate(allocator, stage.StateSize(channels));
    if (r == SND_Success) r = stage.Init(m_sampleRate, channels, &m_blocks[index]);
    if (r == SND_Success) ++m_stagesPrepared;
    return r;
  };
  SNDRESULT r = prepare(m_bandLimit, BAND_LIMIT, v.bandLimit.enable);
  if (r == SND_Success) r = prepare(m_saturation, SATURATION, v.saturation.enable);
  if (r == SND_Success) r = prepare(m_filter, FILTER, v.filter.enable);
  if (r == SND_Success) r = prepare(m_noiseFloor, NOISE_FLOOR, v.noiseFloor.enable);
  if (r == SND_Success) r = prepare(m_gate, GATE, v.gate.enable);
  if (r == SND_Success) r = prepare(m_presetBank, PRESET_BANK, v.presetBank.enable);
  if (r == SND_Success) r = prepare(m_reducer, REDUCER, v.reducer.enable);
  if (r != SND_Success) return r;
  m_inputGain = v.output.inputGain;
  m_wetGain = v.output.wetGain;
  m_mix = ValidMix(v.output.mix);
  return SND_Success;
}

void CSndMultiStageEffect::ReleaseMemory(SND::ISndPluginMemAlloc* allocator) {
  for (ProcessMemoryBlock& b : m_blocks) b.Free(allocator);
}

// Each prepared, enabled stage whose group changed takes its values; the
// filters' tails move the effect's by their difference.
void CSndMultiStageEffect::ApplyChanged(const MultiStageValues& v) {
  auto due = [](const auto& stage, const auto& group) { return stage.Prepared() && group.enable && group.changed; };
  auto retail = [&](uint32_t before, uint32_t after) { m_tailFrames += after - before; };
  if (due(m_bandLimit, v.bandLimit)) {
    const auto& b = v.bandLimit;
    const uint32_t before = m_bandLimit.tail;
    m_bandLimit.Apply(b.lowPassFrequency, b.lowPassResonance, b.lowPassOrder, b.highPassFrequency,
                      b.highPassResonance, b.highPassOrder);
    retail(before, m_bandLimit.tail);
  }
  if (due(m_saturation, v.saturation)) {
    const auto& s = v.saturation;
    m_saturation.Apply(s.drive, s.character, s.asymmetry, s.type);
  }
  if (due(m_filter, v.filter)) {
    const auto& f = v.filter;
    const uint32_t before = m_filter.tail;
    m_filter.Apply(f.frequency, f.resonance, f.gainDb, f.type);
    retail(before, m_filter.tail);
  }
  if (due(m_noiseFloor, v.noiseFloor)) {
    const auto& n = v.noiseFloor;
    m_noiseFloor.Apply(n.levelDb, n.highPassFrequency, n.lowPassFrequency, n.duckThresholdDb, n.duckedDb,
                       n.recoveryMs);
  }
  if (due(m_presetBank, v.presetBank)) {
    const uint32_t before = m_presetBank.tail;
    m_presetBank.Apply(v.presetBank.preset, v.presetBank.frequencyScale);
    retail(before, m_presetBank.tail);
  }
  if (due(m_gate, v.gate)) {
    const auto& g = v.gate;
    m_gate.Apply(g.thresholdDb, g.floorDb, g.attackMs, g.holdMs, g.releaseMs);
  }
  if (due(m_reducer, v.reducer)) m_reducer.Apply(v.reducer.resolution, v.reducer.holdLength, v.reducer.bandwidth);
}

void CSndMultiStageEffect::Execute(SndAudioBuffer* io) {
  if (!m_params) return;
  MultiStageValues v = m_params->values;
  v.output.mix = ValidMix(v.output.mix);
  ApplyChanged(v);
  m_params->values.SetChanged(0, 0);
  m_tail.Handle(io, m_tailFrames);
  const uint32_t n = io->uValidFrames;
  if (n == 0) return;
  float* dry = SndPluginAllocArray<float>(m_allocator, io->uMaxFrames);
  if (!dry) return;
  const bool noisy = v.noiseFloor.enable && m_noiseFloor.Prepared();
  float* noise = noisy ? SndPluginAllocArray<float>(m_allocator, io->uMaxFrames) : nullptr;
  if (noisy && !noise) {
    SndPluginFreeArray(m_allocator, dry);
    return;
  }
  auto on = [](const auto& stage, const auto& group) { return stage.Prepared() && group.enable; };
  const float wetOld = m_mix * 0.01f * m_wetGain, dryOld = 1.0f - m_mix * 0.01f;
  const float wetNew = v.output.mix * 0.01f * v.output.wetGain, dryNew = 1.0f - v.output.mix * 0.01f;
  // A buffer with more channels than the format of Init runs the channels
  // the stages have state for.
  uint32_t channels = SndChannelCount(io->channelConfig);
  if (channels > m_channels) channels = m_channels;
  for (uint32_t c = 0; c < channels; ++c) {
    float* x = io->Channel(c);
    // The input gain, as the block-to-block ramp applies it to one channel.
    SndAudioBuffer one = *io;
    one.pData = x;
    one.channelConfig = SndAnonymousChannelConfig(1);
    DSP::ApplyGainRamp(&one, m_inputGain, v.output.inputGain);
    memcpy(dry, x, sizeof(float) * n);
    if (on(m_bandLimit, v.bandLimit)) m_bandLimit.Process(c, x, n);
    if (on(m_saturation, v.saturation)) m_saturation.Process(c, x, n);
    if (on(m_filter, v.filter)) m_filter.Process(c, x, n);
    if (noisy) {
      for (uint32_t i = 0; i < n; ++i) noise[i] = NextNoise(&m_seed);
      m_noiseFloor.Process(c, x, noise, n);
    }
    if (on(m_presetBank, v.presetBank)) m_presetBank.Process(c, x, n);
    if (on(m_gate, v.gate)) m_gate.Process(c, x, n);
    if (on(m_reducer, v.reducer)) m_reducer.Process(c, x, n);
    // The mix with the signal after the input gain, gliding when it changed.
    if (wetOld == wetNew && dryOld == dryNew) {
      for (uint32_t i = 0; i < n; ++i) x[i] = wetNew * x[i] + dryNew * dry[i];
    } else {
      const float wetStep = (wetNew - wetOld) / float(n), dryStep = (dryNew - dryOld) / float(n);
      for (uint32_t i = 0; i < n; ++i)
        x[i] = (wetOld + float(i) * wetStep) * x[i] + (dryOld + float(i) * dryStep) * dry[i];
    }
  }
  m_inputGain = v.output.inputGain;
  m_wetGain = v.output.wetGain;
  m_mix = v.output.mix;
  SndPluginFreeArray(m_allocator, noise);
  SndPluginFreeArray(m_allocator, dry);
}
