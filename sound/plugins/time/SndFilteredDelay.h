// The stereo feedback delay: two lines, each with its own input and time,
// feeding back into themselves and into each other through a 2 x 2 gain
// matrix, the signal entering them filtered by one biquad, their outputs
// mixed into the front pair (or into a mono centre) with a wet level.
#pragma once

#include "sound/plugins/dsp/DspBiquad.h"
#include "sound/plugins/dsp/DspDelay.h"
#include "sound/plugins/dsp/SndBuiltInEffect.h"
#include "sound/plugins/dsp/SndEffectTail.h"

// IDs: 0 cross-feedback enabled, 1 feedback enabled, 2 dry level (dB),
// 3 wet level (dB), 4 front/rear balance (-100 .. 100), 5 filter type (0
// none, 1 .. 7 the biquad designs 0 .. 6), 6 filter gain (dB), 7 filter
// frequency, 8 filter Q, 9 line A input, 10 line A time (s), 11 A -> A and
// 12 A -> B gains (dB), 13 line B input, 14 line B time (s), 15 B -> B and
// 16 B -> A gains (dB). Line inputs: 0 the front side, 1 the centre, 2 both
// at 0.707, 3 silence. Bank block (62 bytes): line A (input, time, A -> A,
// A -> B), line B (input, time, B -> B, B -> A), filter type, gain,
// frequency, Q, dry, wet, balance, then the feedback and cross-feedback
// bytes.
class CSndFilteredDelayParams final : public CSndBuiltInParams<CSndFilteredDelayParams> {
 public:
  static const SndParamTable kTable;
  SNDRESULT SetParam(uint16_t paramID, const void* value, uint32_t size) override;
  SNDRESULT SetParamBlock(const void* block, uint32_t size) override;
  void MarkChanged() { changed = kAllChanged; }

  static constexpr uint32_t kAllChanged = (1u << 17) - 1;

  struct Values {
    uint8_t crossFeedback = 0;
    uint8_t feedback = 0;
    float dry = 1.0f;
    float wet = 1.0f;
    float balance = 0.0f;
    uint32_t filterType = 0;
    float filterGain = 1.0f;
    float filterFrequency = 1000.0f;
    float filterQ = 1.0f;
    uint32_t inputA = 0;
    float timeA = 0.5f;
    float gainAA = 0.25f;
    float gainAB = 0.25f;
    uint32_t inputB = 0;
    float timeB = 0.5f;
    float gainBB = 0.25f;
    float gainBA = 0.25f;
  } v;
  uint32_t changed = kAllChanged;  // bit n: parameter n
};

class CSndFilteredDelayEffect final : public CSndBuiltInEffect {
 public:
  SNDRESULT Init(SND::ISndPluginMemAlloc* allocator, SND::ISndPluginEffectContext* context,
                 SND::ISndPluginParams* params, SndAudioFormat* format) override;
  SNDRESULT Reset() override;
  void Execute(SndAudioBuffer* io) override;

  uint32_t TailFrames() const { return m_tailFrames; }
  uint32_t LengthA() const { return m_lineA.length; }
  uint32_t LengthB() const { return m_lineB.length; }

 protected:
  void ReleaseMemory(SND::ISndPluginMemAlloc* allocator) override;

 private:
  void CopyValues();
  void UpdateFilter();
  void BoundLoop();
  void ComputeTail();
  SNDRESULT CreateLines();
  void Process(SndAudioBuffer* io, float* scratch);
  void RunLines(float* a, float* b, float* x, float* y, uint32_t n);

  CSndFilteredDelayParams* m_params = nullptr;
  SND::ISndPluginMemAlloc* m_allocator = nullptr;
  float m_rate = 48000.0f;
  uint32_t m_frameSize = 1024;
  bool m_onAuxBus = false;
  DSP::DelayMemory m_lineA, m_lineB;
  DSP::BiquadFilter<DSP::SingleChannelPolicy> m_filterA, m_filterB;
  CSndFilteredDelayParams::Values m_cur, m_prev;
  SndEffectTail m_tail;
  uint32_t m_tailFrames = 0;
  bool m_filterChanged = true;
  double m_filterPeak = 1.0;  // the largest gain of the lines' filter
};
