// The seven stages of the multi-stage effect. Each keeps one state per
// channel, carved one after another from the stage's block; apply rewrites
// coefficients and constants in every channel's state (filters, envelopes,
// gains and counters carry on), process runs one channel in place.
#pragma once

#include <stdint.h>

#include "sound/partner/limiter/ProcessMemoryBlock.h"
#include "sound/partner/multistage/MultiStageDesigners.h"

// A setting taken within [lo, hi]; not a number counts as 0 (then limited).
inline double MultiStageLimit(double v, double lo, double hi) {
  if (!(v == v)) v = 0.0;
  return v < lo ? lo : (v > hi ? hi : v);
}

// What every stage has: its rate and channels and the channels' states.
template <class ChannelState>
class MultiStageStage {
 public:
  static constexpr uint32_t kFloats = sizeof(ChannelState) / sizeof(float);
  uint32_t StateSize(uint32_t channelCount) const { return channelCount * uint32_t(sizeof(ChannelState)); }
  // 1; 52 when the block has nothing for the channels.
  SNDRESULT Init(uint32_t rate, uint32_t channelCount, ProcessMemoryBlock* block) {
    if (channelCount && block->Empty()) return SND_InsufficientMemory;
    sampleRate = rate;
    channels = channelCount;
    m_states = block->CarveArray<ChannelState>(channelCount);
    return SND_Success;
  }
  bool Prepared() const { return m_states != nullptr; }
  ChannelState& Channel(uint32_t c) { return m_states[c]; }
  const ChannelState& Channel(uint32_t c) const { return m_states[c]; }

  uint32_t sampleRate = 44100;
  uint32_t channels = 1;

 protected:
  ChannelState* m_states = nullptr;
};

// --- band limit: a high-pass pair, then a low-pass pair ------------------------------
struct MultiStageBandLimitState {
  MultiStageSection sections[4];
  MultiStageHistory histories[4];
  float unused[12];
};
class MultiStageBandLimit : public MultiStageStage<MultiStageBandLimitState> {
 public:
  // Orders: 1 runs both sections of a pair, any other value one.
  void Apply(double lowPassFrequency, double lowPassResonance, int32_t lowPassOrder, double highPassFrequency,
             double highPassResonance, int32_t highPassOrder);
  void Process(uint32_t channel, float* x, uint32_t frames);
  uint32_t tail = 0;
};

// --- filter: one high-pass, peaking or low-pass section ----------------------------------
struct MultiStageFilterState {
  MultiStageSection section;
  MultiStageHistory history;
  float unused[3];
};
class MultiStageFilter : public MultiStageStage<MultiStageFilterState> {
 public:
  // Types: 0 high-pass, 1 peaking, 2 low-pass; others pass the signal.
  void Apply(double frequency, double resonance, double gainDb, int32_t type);
  void Process(uint32_t channel, float* x, uint32_t frames);
  uint32_t tail = 0;
};

// --- gate ----------------------------------------------------------------------------------
struct MultiStageGateState {
  float threshold, floorGain, openGain;
  uint32_t holdReload;
  float attack, release;
  uint32_t counter;
  float gain, lastInput, lastOutput;
  float unused[9];
};
class MultiStageGate : public MultiStageStage<MultiStageGateState> {
 public:
  void Apply(double thresholdDb, double floorDb, double attackMs, double holdMs, double releaseMs);
  void Process(uint32_t channel, float* x, uint32_t frames);
};

// --- reducer: resolution and sample-rate reduction, then a band-pass -------------------------
struct MultiStageReducerState {
  uint32_t shift;
  int32_t holdLength;
  MultiStageSection bandPass;
  float inputGain, outputGain, held;
  int32_t counter;
  MultiStageHistory history;
  float unused[10];
};
class MultiStageReducer : public MultiStageStage<MultiStageReducerState> {
 public:
  // Resolution index 0..15 for 24 down to 2 bits (other indexes keep 24).
  void Apply(int32_t resolution, int32_t holdLength, double bandwidth);
  void Process(uint32_t channel, float* x, uint32_t frames);
};

// --- saturation ------------------------------------------------------------------------------
struct MultiStageSaturationState {
  float inputGain, threshold;
  float envB0, envB1, envA1;
  float rising, falling, envelopeWeight;
  float asymmetryReference;
  MultiStageSection offset;
  float runningInputGain, lastEnvelopeInput, envelope, one, gain;
  float makeup, asymmetry;
  MultiStageHistory offsetHistory;
  float outputGain, wet, dry;
  float passThrough;  // a type without a table entry
  float curve[256];
  float unused[9];
};
class MultiStageSaturation : public MultiStageStage<MultiStageSaturationState> {
 public:
  // Types 0..9; others pass the signal.
  void Apply(double drive, double character, double asymmetry, int32_t type);
  void Process(uint32_t channel, float* x, uint32_t frames);
};

// --- noise floor -------------------------------------------------------------------------------
struct MultiStageNoiseFloorState {
  MultiStageSection highPass, lowPass;
  MultiStageHistory highPassHistory, lowPassHistory;
  float duckThreshold, duckedLevel;
  uint32_t holdReload;
  float falling, recovery, level, normalGain;
  uint32_t counter;
  float gain, lastNoise, lastInput, lastOutput;
  float unused[12];
};
class MultiStageNoiseFloor : public MultiStageStage<MultiStageNoiseFloorState> {
 public:
  void Apply(double levelDb, double highPassFrequency, double lowPassFrequency, double duckThresholdDb,
             double duckedDb, double recoveryMs);
  // `noise`: the channel's values in -0.5..0.5.
  void Process(uint32_t channel, float* x, const float* noise, uint32_t frames);
};

// --- preset filter bank ------------------------------------------------------------------------
struct MultiStagePresetBankState {
  MultiStageSection sections[7];
  float wet, dry;
  MultiStageHistory histories[7];
  float unused[25];
};
class MultiStagePresetBank : public MultiStageStage<MultiStagePresetBankState> {
 public:
  // Presets 0..163; another index runs seven neutral sections at unity.
  void Apply(int32_t preset, double frequencyScale);
  void Process(uint32_t channel, float* x, uint32_t frames);
  uint32_t tail = 0;
};

static_assert(MultiStageBandLimit::kFloats == 48 && MultiStageFilter::kFloats == 12 && MultiStageGate::kFloats == 19 &&
                  MultiStageReducer::kFloats == 25 && MultiStageSaturation::kFloats == 294 &&
                  MultiStageNoiseFloor::kFloats == 42 && MultiStagePresetBank::kFloats == 90,
              "per-channel states keep their sizes");
