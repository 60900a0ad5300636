/*
 * Takes the effect's settings by ID or as one bank block and runs audio through its stages.
 * SetParam asks Find for an ID's field, conversion and changed flag; SetParamBlock fills the same
 * fields at once and raises all flags. Init gives per-channel state to the stages enabled at that
 * moment. Each Execute copies the settings, lets ApplyChanged pass changed groups to their stages,
 * clears the flags, then works through the channels in place and mixes in the signal kept from
 * before the stages. The gains and mix last applied are kept between calls, so a change glides
 * over one block.
 */
#include "sound/partner/multistage/SndMultiStageEffect.h"

#include <string.h>

#include "sound/plugins/dsp/DspConvert.h"
#include "sound/plugins/dsp/DspGain.h"

// --- parameters ------------------------------------------------------------------

namespace {

enum class Kind { Enable, Int, Float, Truncated, Decibels };

// Shares in percent within 0-100 (the preset bank's frequency scale up to
// 1000 %), frequencies within 1 Hz-96 kHz, times up to a minute, levels and
// thresholds in dB, the filter's gain within +-96 dB; the saturation type
// (0-9), preset (0-163) and resolution (0-15) within what the stages
// define, orders any word, the hold length within a second at 48 kHz.
constexpr auto kMultiStageRanges = SndBuildRanges<40>([](SndParamRanges& add) {
  const auto hertz = [](uint16_t id, double fallback) {
    return SndParamRange{id, SND_PARAM_FLOAT, kSndLeastFrequency, kSndGreatestFrequency, fallback};
  };
  const auto ms = [](uint16_t id, double fallback) {
    return SndParamRange{id, SND_PARAM_FLOAT, 0.0, 60000.0, fallback};
  };
  // These seven enables and the 33 entries below fill the 40 places asked for above. A new
  // parameter needs a raised count, an entry here, a case in Find and a read in SetParamBlock.
  for (uint16_t enable : {0, 10, 20, 30, 50, 60, 70}) add.Add(SndByteRange(enable, 0));
  add.Add({1, SND_PARAM_WORD, 0.0, 9.0, 0.0});
  add.Add(SndPercentRange(2, 0.0));
  add.Add(SndPercentRange(3, 0.0));
  add.Add(SndPercentRange(4, 0.0));
  add.Add(SndGainDbRange(11, -40.0));
  add.Add(SndGainDbRange(12, 0.0));
  add.Add(ms(13, 1.0));
  add.Add(ms(14, 10.0));
  add.Add(ms(15, 100.0));
  add.Add({21, SND_PARAM_WORD, 0.0, 163.0, 0.0});
  add.Add({22, SND_PARAM_FLOAT, 0.0, 1000.0, 100.0});
  // 31 and 32 are floats here although the stage takes integers, to match Kind::Truncated in Find:
  // a resolution sent as 7.9 is stored as 7.
  add.Add({31, SND_PARAM_FLOAT, 0.0, 15.0, 0.0});
  add.Add({32, SND_PARAM_FLOAT, -48000.0, 48000.0, 0.0});
  add.Add(SndPercentRange(33, 0.0));
  add.Add(SndGainDbRange(40, 0.0));
  add.Add(SndGainDbRange(41, 0.0));
  add.Add(SndPercentRange(42, 100.0));
  add.Add(SndWordRange(51, 0));
  add.Add(hertz(52, 18000.0));
  add.Add(SndPercentRange(53, 0.0));
  add.Add(SndWordRange(54, 0));
  add.Add(hertz(55, 40.0));
  add.Add(SndPercentRange(56, 0.0));
  add.Add({61, SND_PARAM_WORD, 0.0, 2.0, 1.0});
  add.Add(hertz(62, 1000.0));
  add.Add(SndPercentRange(63, 0.0));
  add.Add({64, SND_PARAM_FLOAT, -96.0, 96.0, -96.0});
  add.Add(SndGainDbRange(71, -96.0));
  add.Add(hertz(72, 18000.0));
  add.Add(hertz(73, 40.0));
  add.Add(SndGainDbRange(74, 0.0));
  add.Add(SndGainDbRange(75, -20.0));
  add.Add(ms(76, 20.0));
});

// Where SetParam writes an ID, how, and which changed flag it raises.
struct Target {
  // What this points to depends on kind, and SetParam casts by it: uint8_t for Enable, int32_t for
  // Int and Truncated, float for Float and Decibels. A case in Find with the wrong kind would
  // still compile.
  void* field;
  Kind kind;
  uint8_t* changed;
};

// Fills t with pointers into v, so v has to be the live values and not a copy. An unknown ID
// returns false and leaves t unset, which is why SetParam returns before reading it.
bool Find(MultiStageValues& v, uint16_t id, Target* t) {
  auto word = [&](int32_t* field, uint8_t* changed) { *t = {field, Kind::Int, changed}; };
  auto real = [&](float* field, uint8_t* changed) { *t = {field, Kind::Float, changed}; };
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
    case 2: real(&s.drive, &s.changed); break;
    case 3: real(&s.character, &s.changed); break;
    case 4: real(&s.asymmetry, &s.changed); break;
    case 10: *t = {&g.enable, Kind::Enable, &g.changed}; break;
    case 11: real(&g.thresholdDb, &g.changed); break;
    case 12: real(&g.floorDb, &g.changed); break;
    case 13: real(&g.attackMs, &g.changed); break;
    case 14: real(&g.holdMs, &g.changed); break;
    case 15: real(&g.releaseMs, &g.changed); break;
    case 20: *t = {&p.enable, Kind::Enable, &p.changed}; break;
    case 21: word(&p.preset, &p.changed); break;
    case 22: real(&p.frequencyScale, &p.changed); break;
    case 30: *t = {&r.enable, Kind::Enable, &r.changed}; break;
    case 31: *t = {&r.resolution, Kind::Truncated, &r.changed}; break;
    case 32: *t = {&r.holdLength, Kind::Truncated, &r.changed}; break;
    case 33: real(&r.bandwidth, &r.changed); break;
    case 40: *t = {&o.inputGain, Kind::Decibels, &o.changed}; break;
    case 41: *t = {&o.wetGain, Kind::Decibels, &o.changed}; break;
    case 42: real(&o.mix, &o.changed); break;
    case 50: *t = {&b.enable, Kind::Enable, &b.changed}; break;
    case 51: word(&b.lowPassOrder, &b.changed); break;
    case 52: real(&b.lowPassFrequency, &b.changed); break;
    case 53: real(&b.lowPassResonance, &b.changed); break;
    case 54: word(&b.highPassOrder, &b.changed); break;
    case 55: real(&b.highPassFrequency, &b.changed); break;
    case 56: real(&b.highPassResonance, &b.changed); break;
    case 60: *t = {&f.enable, Kind::Enable, &f.changed}; break;
    case 61: word(&f.type, &f.changed); break;
    case 62: real(&f.frequency, &f.changed); break;
    case 63: real(&f.resonance, &f.changed); break;
    case 64: real(&f.gainDb, &f.changed); break;
    case 70: *t = {&n.enable, Kind::Enable, &n.changed}; break;
    case 71: real(&n.levelDb, &n.changed); break;
    case 72: real(&n.lowPassFrequency, &n.changed); break;
    case 73: real(&n.highPassFrequency, &n.changed); break;
    case 74: real(&n.duckThresholdDb, &n.changed); break;
    case 75: real(&n.duckedDb, &n.changed); break;
    case 76: real(&n.recoveryMs, &n.changed); break;
    default: return false;
  }
  return true;
}

}  // namespace

const SndParamTable CSndMultiStageParams::kTable = SndParamTableOf(kMultiStageRanges);

SNDRESULT CSndMultiStageParams::SetParam(uint16_t paramID, const void* value, uint32_t size) {
  Target t;
  if (!Find(values, paramID, &t)) return SND_InvalidParameter;
  const SndParamValue v(kTable, paramID, value, size);
  SNDRESULT r;
  switch (t.kind) {
    case Kind::Enable: {
      uint8_t byte;
      r = v.FirstByte(&byte);
      // The byte goes through a local, so a failed read leaves the switch as it was.
      if (r == SND_Success) *static_cast<uint8_t*>(t.field) = byte != 0;
      break;
    }
    case Kind::Int: r = v.SignedWord(static_cast<int32_t*>(t.field)); break;
    case Kind::Float: r = v.Float(static_cast<float*>(t.field)); break;
    case Kind::Truncated: r = v.TruncatedInt(static_cast<int32_t*>(t.field)); break;
    case Kind::Decibels: r = v.DbAsLinear(static_cast<float*>(t.field)); break;
  }
  // Raised only after a successful store, so a refused value triggers no Apply. An equal value
  // raises it too, as nothing here compares old and new.
  if (r == SND_Success) *t.changed = 1;
  return r;
}

// Reads the fields in the block's own order, which differs from the ID order. The stages take 25 +
// 17 + 17 + 25 + 9 + 21 + 13 bytes and the output group 12, 139 in all. Moving one read would
// shift the fields after it.
SNDRESULT CSndMultiStageParams::SetParamBlock(const void* block, uint32_t size) {
  SndParamBlockReader r(block, size, kTable);
  MultiStageValues& v = values;
  r.U8(50, &v.bandLimit.enable);
  r.I32(51, &v.bandLimit.lowPassOrder);
  r.F32(52, &v.bandLimit.lowPassFrequency);
  r.F32(53, &v.bandLimit.lowPassResonance);
  r.I32(54, &v.bandLimit.highPassOrder);
  r.F32(55, &v.bandLimit.highPassFrequency);
  r.F32(56, &v.bandLimit.highPassResonance);
  r.U8(0, &v.saturation.enable);
  r.I32(1, &v.saturation.type);
  r.F32(2, &v.saturation.drive);
  r.F32(3, &v.saturation.character);
  r.F32(4, &v.saturation.asymmetry);
  r.U8(60, &v.filter.enable);
  r.I32(61, &v.filter.type);
  r.F32(62, &v.filter.frequency);
  r.F32(63, &v.filter.resonance);
  r.F32(64, &v.filter.gainDb);
  r.U8(70, &v.noiseFloor.enable);
  r.F32(71, &v.noiseFloor.levelDb);
  r.F32(72, &v.noiseFloor.lowPassFrequency);
  r.F32(73, &v.noiseFloor.highPassFrequency);
  r.F32(74, &v.noiseFloor.duckThresholdDb);
  r.F32(75, &v.noiseFloor.duckedDb);
  r.F32(76, &v.noiseFloor.recoveryMs);
  r.U8(20, &v.presetBank.enable);
  r.I32(21, &v.presetBank.preset);
  r.F32(22, &v.presetBank.frequencyScale);
  r.U8(10, &v.gate.enable);
  r.F32(11, &v.gate.thresholdDb);
  r.F32(12, &v.gate.floorDb);
  r.F32(13, &v.gate.attackMs);
  r.F32(14, &v.gate.holdMs);
  r.F32(15, &v.gate.releaseMs);
  r.U8(30, &v.reducer.enable);
  r.I32(31, &v.reducer.resolution);
  r.I32(32, &v.reducer.holdLength);
  r.F32(33, &v.reducer.bandwidth);
  r.DbAsLinear(40, &v.output.inputGain);
  r.DbAsLinear(41, &v.output.wetGain);
  r.F32(42, &v.output.mix);
  v.SetChanged(1, 1);
  return SND_Success;
}

// --- effect -------------------------------------------------------------------------

SNDRESULT CSndMultiStageEffect::Init(SND::ISndPluginMemAlloc* allocator, SND::ISndPluginEffectContext*,
                                     SND::ISndPluginParams* params, SndAudioFormat* format) {
  // The pointer is kept, not the values: Execute reads the settings from this object and clears
  // its flags, so it has to stay alive as long as the effect runs.
  m_params = static_cast<CSndMultiStageParams*>(params);
  m_allocator = allocator;
  m_sampleRate = format->uSampleRate;
  const uint32_t channels = SndChannelCount(format->channelConfig);
  m_channels = channels;
  m_stagesPrepared = 0;
  m_tailFrames = 0;
  const MultiStageValues& v = m_params->values;
  // Gives one stage its block and states. A stage disabled now succeeds without memory, stays
  // unprepared and is skipped by Execute even if enabled later, until Init runs again with it on.
  // The block is sized before the stage carves it: the gate's 19 floats are 76 bytes, so two
  // channels ask for 152.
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
  // Starting from the current settings keeps the first Execute from gliding in from the member
  // defaults.
  m_inputGain = v.output.inputGain;
  m_wetGain = v.output.wetGain;
  m_mix = v.output.mix;
  return SND_Success;
}

// The stages' state pointers lead into these blocks, so no stage may run once they are freed.
void CSndMultiStageEffect::ReleaseMemory(SND::ISndPluginMemAlloc* allocator) {
  for (ProcessMemoryBlock& b : m_blocks) b.Free(allocator);
}

// Each prepared, enabled stage whose group changed takes its values; the
// filters' tails move the effect's by their difference.
void CSndMultiStageEffect::ApplyChanged(const MultiStageValues& v) {
  auto due = [](const auto& stage, const auto& group) { return stage.Prepared() && group.enable && group.changed; };
  // The difference may be negative and then wraps, but unsigned addition still brings the sum out
  // right: a total of 500 with one filter going from 300 to 100 adds 2^32 - 200 and gives 300.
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
    // This stage takes the high-pass frequency before the low-pass one, the reverse of the band
    // limit's call above. Both are doubles, so a swap would compile unnoticed.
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
  ApplyChanged(v);
  // Flags of disabled stages are cleared as well, without their values being applied. Switching a
  // prepared stage on through its enable ID raises the group's flag again, and ApplyChanged then
  // passes the whole group.
  m_params->values.SetChanged(0, 0);
  // Follows ApplyChanged, which may just have changed m_tailFrames, and precedes the read of
  // uValidFrames, so a frame count set by Handle would be the one used.
  m_tail.Handle(io, m_tailFrames);
  const uint32_t n = io->uValidFrames;
  // An empty block ends here, before the divisions by n below. The last applied gains and mix stay
  // as they were, so a pending change glides in the next block that has frames.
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
  // The wet gain scales the processed part alone: mix 25 with a wet gain of 2 gives wet 0.5 and
  // dry 0.75. The old pair comes from the last block processed, the new one from this call's
  // settings.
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
    // Taken after the input gain and before the first stage, as the stages overwrite x.
    memcpy(dry, x, sizeof(float) * n);
    if (on(m_bandLimit, v.bandLimit)) m_bandLimit.Process(c, x, n);
    if (on(m_saturation, v.saturation)) m_saturation.Process(c, x, n);
    if (on(m_filter, v.filter)) m_filter.Process(c, x, n);
    if (noisy) {
      // The seed runs on across channels and blocks, so each channel gets its own stretch of the
      // sequence. From the initial 784329 the first step gives 355408744, which is read as about
      // 0.083.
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
      // The glide starts at the old weights and stops one step short of the new ones, with which
      // the next block begins. With n = 4 and wet going from 0 to 1 the weights are 0, 0.25, 0.5
      // and 0.75.
      const float wetStep = (wetNew - wetOld) / float(n), dryStep = (dryNew - dryOld) / float(n);
      for (uint32_t i = 0; i < n; ++i)
        x[i] = (wetOld + float(i) * wetStep) * x[i] + (dryOld + float(i) * dryStep) * dry[i];
    }
  }
  // Stored after the loop, since every channel has to glide from the same old values.
  m_inputGain = v.output.inputGain;
  m_wetGain = v.output.wetGain;
  m_mix = v.output.mix;
  SndPluginFreeArray(m_allocator, noise);
  SndPluginFreeArray(m_allocator, dry);
}
