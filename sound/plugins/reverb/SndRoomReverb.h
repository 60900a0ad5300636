// The algorithmic room reverb: the input summed to mono feeds named early
// reflections (left and right taps) and a late tail (four allpasses, then
// N four-line diffuse units), both mixed back with a stereo width and
// per-speaker levels; up to three EQ bands sit on the input, the tail input
// or the reflections.
#pragma once

#include "sound/plugins/dsp/DspBiquad.h"
#include "sound/plugins/dsp/DspNoise.h"
#include "sound/plugins/dsp/SndBuiltInEffect.h"
#include "sound/plugins/dsp/SndEffectTail.h"
#include "sound/plugins/reverb/DspReverbBlocks.h"

struct SndReflectionPattern {
  const char* name;
  uint32_t leftCount;
  const DSP::ReflectionTap* left;
  uint32_t rightCount;
  const DSP::ReflectionTap* right;
};

constexpr uint32_t kSndRoomReverbPatternCount = 31;
extern const SndReflectionPattern SndRoomReverbReflectionPatterns[kSndRoomReverbPatternCount];

// EQ band positions.
enum : uint32_t {
  SND_ROOM_EQ_OFF = 0,
  SND_ROOM_EQ_REFLECTIONS = 1,
  SND_ROOM_EQ_TAIL = 2,
  SND_ROOM_EQ_INPUT = 3,
};

struct SndRoomReverbBand {
  float gainDb, frequency, q;
};

// What every block reads and ramps (IDs 10, 11, 15, 16, 23-35, 50-53, 60-62).
struct SndRoomReverbLevels {
  float reverbTime = 1.2f;
  float hfRatio = 2.25f;
  float diffusion = 100.0f;
  float width = 180.0f;
  SndRoomReverbBand bands[3] = {{0, 100, 1}, {0, 1000, 1}, {0, 10000, 1}};
  float front = 1.0f, rear = 1.0f, centre = 1.0f;
  float lfe = 1.5848926e-05f;
  float dry = 1.0f;
  float reflections = 0.1f;
  float reverb = 0.07079458f;  // stored 3 dB below its dB value
  uint8_t coefficientsChanged = 1;
};

struct SndRoomReverbBandPlace {
  uint32_t position, type;
};

// What rebuilds parts of the reverb (IDs 0-4, 12-14, 20-22, 26, 27, 31, 32, 40, 41).
struct SndRoomReverbStructure {
  uint32_t pattern = 23;  // "Large Room"
  float reverbDelayMs = 25.0f;
  float reflectionScale = 0.0f;
  float rearDelayMs = 40.0f;
  float size = 80.0f;
  float spread = 100.0f;
  uint32_t units = 8;
  float centreInput = 1.0f;
  float lfeInput = 1.5848926e-05f;
  SndRoomReverbBandPlace places[3] = {{SND_ROOM_EQ_INPUT, 0}, {SND_ROOM_EQ_INPUT, 1}, {SND_ROOM_EQ_INPUT, 2}};
  uint8_t eqOn = 0;
  uint8_t reflectionsOn = 1;
  uint8_t structureChanged = 1;
};

// Parameters 100-110: the voicing of the structure, read when a part is built.
struct SndRoomReverbTuning {
  float sizeMinMs = 8.0f, sizeMaxMs = 50.0f;
  float unitRandomPercent = 2.0f;
  float spreadMin = 0.1f, spreadMax = 0.8f;
  float allpassRatioPercent = 66.0f;
  float firstAllpassMs = 15.0f;
  float allpassRandomPercent = 5.0f;
  float dcCornerHz = 40.0f;
  float unitInputDelayMs = 0.5f;
  float unitInputRandomPercent = 50.0f;
};

class CSndRoomReverbParams final : public CSndBuiltInParams<CSndRoomReverbParams> {
 public:
  static const SndParamTable kTable;
  // 1 (unknown IDs change nothing); 31 for a null or short value.
  SNDRESULT SetParam(uint16_t paramID, const void* value, uint32_t size) override;
  SNDRESULT SetParamBlock(const void* block, uint32_t size) override;
  void MarkChanged() { levels.coefficientsChanged = structure.structureChanged = 1; }

  SndRoomReverbLevels levels;
  SndRoomReverbStructure structure;
  SndRoomReverbTuning tuning;
};

// One EQ filter and the position of the band that owns it.
struct SndRoomReverbEqFilter {
  DSP::BiquadFilter<DSP::SingleChannelPolicy> filter;
  uint32_t position;
};

class CSndRoomReverbEffect final : public CSndBuiltInEffect {
 public:
  // 1; 52 when memory runs out; 2 for an unusable reflection pattern (an
  // index outside the table, a side with too many taps or too long a span).
  SNDRESULT Init(SND::ISndPluginMemAlloc* allocator, SND::ISndPluginEffectContext* context,
                 SND::ISndPluginParams* params, SndAudioFormat* format) override;
  SNDRESULT Reset() override;
  void Execute(SndAudioBuffer* io) override;

  // What the tests look at.
  uint32_t TailFrames() const { return m_tailFrames; }
  uint32_t UnitCount() const { return m_units ? m_unitCount : 0; }
  const DSP::DiffuseUnit& Unit(uint32_t j) const { return m_units[j]; }
  const DSP::ReverbAllpass& Allpass(int k) const { return m_allpasses[k]; }
  const DSP::ReverbDelay& ReflectionsPreDelay() const { return m_delays[kPreDelay]; }
  const DSP::ReverbDelay& RearDelay(int side) const { return m_delays[kRearLeft + side]; }
  const DSP::EarlyReflections* Reflections() const { return m_reflections; }
  uint32_t EqFilterCount() const { return m_eqCount; }
  float TailNormalisation() const { return m_norm; }

  // The 4N unit lengths in samples, sorted, made prime-like; false when one
  // would be longer than a line can be.
  static bool UnitLengths(const SndRoomReverbStructure& s, const SndRoomReverbTuning& t, uint32_t fs,
                          float* values, uint32_t* out);
  // The allpass gain of stage k (0 shortest) at a diffusion in percent.
  static float AllpassGain(float diffusion, int k);
  // Raises to an odd length with no odd divisor below its square root + 1,
  // distinct from `previous`; 0 when the time is longer than a line can be.
  static uint32_t PrimeLength(float ms, uint32_t fs, uint32_t previous);

 private:
  enum { kPreDelay = 0, kReverbDelay = 1, kRearLeft = 2, kRearRight = 3 };
  static constexpr uint32_t kBlock = 256;

  void ReleaseMemory(SND::ISndPluginMemAlloc* allocator) override;
  SNDRESULT BuildUnits();
  void TermUnits();
  SNDRESULT BuildAllpasses();
  SNDRESULT BuildEqFilters();
  void DesignBand(int band);
  SNDRESULT BuildReflections(SndChannelConfig config);
  SNDRESULT BuildPreDelay();
  SNDRESULT BuildRearDelays(SndChannelConfig config);
  SNDRESULT BuildReverbDelay();
  uint8_t ReflectionOutputs(SndChannelConfig config) const;
  SNDRESULT UpdateStructure(SndChannelConfig config);
  void UpdateCoefficients();
  void ComputeTailLength();
  void RunEq(uint32_t position, float* left, float* right, uint32_t frames);
  void FeedInput(SndAudioBuffer* io, uint32_t n, uint32_t at, uint32_t mask, float* x, float* t);
  void ProcessStereo(SndAudioBuffer* io);
  void ProcessThreeFront(SndAudioBuffer* io);

  DSP::ReverbAllpass m_allpasses[4];
  DSP::DCBlocker m_dc[4];  // front left, front right, rear left, rear right
  DSP::ReverbDelay m_delays[4];
  SndEffectTail m_tail;
  uint32_t m_tailFrames = 0;
  float m_norm = 1.0f;
  uint32_t m_unitCount = 0;
  uint32_t m_fs = 0;
  uint8_t m_eqCount = 0;
  uint8_t m_bandFirst[3] = {};
  uint8_t m_reflectionOutputs = 0;
  bool m_onAuxBus = false;
  DSP::DiffuseUnit* m_units = nullptr;
  SndRoomReverbEqFilter* m_eq = nullptr;
  DSP::EarlyReflections* m_reflections = nullptr;
  CSndRoomReverbParams* m_params = nullptr;
  SND::ISndPluginMemAlloc* m_alloc = nullptr;
  SndRoomReverbLevels m_levelSnapshot;
  SndRoomReverbStructure m_structureSnapshot;
};

// The mono sum of the input channels into `out` (zeroed first), each at an
// equal-power weight; centre and LFE at their input levels (at most 1).
void SndRoomReverbDownmix(const SndAudioBuffer* buffer, uint32_t frames, uint32_t offset, float* out,
                          uint32_t speakerMask, float centreLevel, float lfeLevel);
