// The convolution reverb: the input folded down to stereo (or mono), or
// every channel on its own, convolved with an impulse response from bank
// media and spread back over the speakers with a stereo width, per-speaker
// levels, a pre-delay and a rear delay. Engine frames shorter than the
// response's block size are gathered into whole blocks.
#pragma once

#include "sound/plugins/dsp/DspDelay.h"
#include "sound/plugins/dsp/SndBuiltInEffect.h"
#include "sound/plugins/dsp/SndEffectTail.h"
#include "sound/plugins/reverb/DspPartitionedConvolver.h"

enum : uint32_t {
  SND_CONVOLUTION_FOLD_DOWN = 0,
  SND_CONVOLUTION_PER_CHANNEL = 1,
};

struct SndConvolutionReverbValues {
  float preDelayMs = 0.0f;
  float frontRearDelayMs = 0.0f;
  float width = 180.0f;  // degrees
  float inputCentre = 1.0f;
  float inputLfe = 0.0f;
  float front = 1.0f, rear = 1.0f, centre = 1.0f, lfe = 0.0f;
  float dry = 1.0f;
  float wet = 0.25f;
  uint32_t mode = SND_CONVOLUTION_FOLD_DOWN;
};

class CSndConvolutionReverbParams final : public CSndBuiltInParams<CSndConvolutionReverbParams> {
 public:
  static const SndParamTable kTable;
  // 1 (unknown IDs change nothing); 31 for a null or short value.
  SNDRESULT SetParam(uint16_t paramID, const void* value, uint32_t size) override;
  SNDRESULT SetParamBlock(const void* block, uint32_t size) override;

  SndConvolutionReverbValues values;
};

namespace DSP {
// L' = c L + s R, R' = c R + s L with c = 0.707106 + width x 0.001627189 and
// s = sqrt(1 - c^2) (0 when not positive), c and s gliding from the first
// width's values to the second's over the frames.
void StereoWidth(float* left, float* right, float fromDegrees, float toDegrees, uint32_t frames);
}  // namespace DSP

class CSndConvolutionReverbEffect final : public CSndBuiltInEffect {
 public:
  // 1; 79 without media; 2 for media made for another rate or malformed
  // (reported), or a block size and frame size that do not divide one
  // another, or no memory for the block buffer; 52 for other allocations.
  SNDRESULT Init(SND::ISndPluginMemAlloc* allocator, SND::ISndPluginEffectContext* context,
                 SND::ISndPluginParams* params, SndAudioFormat* format) override;
  SNDRESULT Reset() override;
  void Execute(SndAudioBuffer* io) override;
  SNDRESULT CanRelocateMedia() override { return 1; }
  SNDRESULT MediaRelocated(const uint8_t* oldAddress, const uint8_t* newAddress) override {
    return m_convolver.MediaMoved(newAddress, oldAddress);
  }

  const DSP::PartitionedConvolver& Convolver() const { return m_convolver; }
  uint32_t TailFrames() const { return m_tailFrames; }
  SndChannelConfig ProcessingConfig() const { return m_processingConfig; }
  bool TrueStereo() const { return m_trueStereo; }

 private:
  enum { kMaxLines = 16 };
  void ReleaseMemory(SND::ISndPluginMemAlloc* allocator) override;
  SndChannelConfig ProcessingConfigFor(uint32_t mode) const;
  SNDRESULT BuildPreDelays();
  SNDRESULT BuildRearDelays();
  void ComputeTailLength();
  bool AppendInput(const SndAudioBuffer* io);
  void Deliver(SndAudioBuffer* io, bool processed, const SndAudioBuffer& view);
  void Process(SndAudioBuffer* view);
  void ProcessPerChannel(SndAudioBuffer* view, uint32_t blocks, float* time, DSP::Complex* spectrum, float* work);
  void FoldDown(const SndAudioBuffer* view, float* work, uint32_t stride, uint32_t frames);
  void Spread(SndAudioBuffer* view, float* work, uint32_t stride, uint32_t frames);

  DSP::PartitionedConvolver m_convolver;
  SndConvolutionReverbValues m_current, m_previous;
  SndEffectTail m_tail;
  uint32_t m_tailFrames = 0;
  SndChannelConfig m_formatConfig = 0;
  SndChannelConfig m_processingConfig = 0;
  uint32_t m_preDelayLines = 0;
  uint32_t m_fs = 0;
  bool m_trueStereo = false;
  bool m_onAuxBus = false;
  DSP::DelayLine m_preDelays[kMaxLines];
  DSP::DelayLine m_rearDelays[2];
  float* m_block = nullptr;  // B frames per format channel
  uint32_t m_blockPos = 0;
  uint32_t m_blockValid = 0;
  uint32_t m_pending = 0;
  SNDRESULT m_pendingState = SND_DataReady;
  CSndConvolutionReverbParams* m_params = nullptr;
  SND::ISndPluginMemAlloc* m_alloc = nullptr;
};
