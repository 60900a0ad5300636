// The multichannel look-ahead limiter (company 256, ID 103): mono, stereo
// and 5.1 run through one gain computer whose gain, taken from the loudest
// channel, is applied to every channel (the low-frequency one included);
// the signal leaves the effect late by the look-ahead L (0.85 ms plus the
// 0.325 ms smoothing window, each in whole samples) and is scaled to the
// output ceiling. 7.1 is accepted by the channel check and then refused.
#pragma once

#include <stdint.h>

#include "sound/partner/limiter/ProcessMemoryBlock.h"
#include "sound/plugins/dsp/SndBuiltInEffect.h"
#include "sound/plugins/dsp/SndEffectTail.h"

// Init's answer for a channel layout the effect does not process.
constexpr SNDRESULT SND_UnsupportedChannelConfig = 78;

// IDs: 0 ceiling (dB, -36..0, else 0), 1 threshold (dB, -36..0, else 0),
// 2 knee (percent, 0..100, else 0), 3 release (ms, 1..5000, else 10),
// 4 release mode (0..5, else 0). Bank block (20 bytes): the four floats,
// then the mode as a 32-bit integer.
class CSndMultichannelLimiterParams final : public CSndBuiltInParams<CSndMultichannelLimiterParams> {
 public:
  static const SndParamTable kTable;
  SNDRESULT SetParam(uint16_t paramID, const void* value, uint32_t size) override;
  SNDRESULT SetParamBlock(const void* block, uint32_t size) override;

  float ceiling = 0.0f;
  float threshold = 0.0f;
  float knee = 0.0f;
  float release = 10.0f;
  uint32_t releaseMode = 0;
  uint8_t dirty = 1;  // set by every write, cleared when the effect takes the values
};

// The working copy of the parameters, in double.
struct SndLimiterValues {
  double ceiling = 0.0;
  double threshold = 0.0;
  double knee = 0.0;
  double release = 10.0;
  uint32_t releaseMode = 0;
};

// Sizes of the lane state blocks (mono, stereo, 5.1), in bytes.
constexpr uint32_t kLimiterStateBytes[3] = {6472, 7696, 10176};
// The longest look-ahead the lines hold.
constexpr uint32_t kLimiterLineCapacity = 151;

// Look-ahead parts at a rate: the ramp N1, the window n and L = N1 + n.
struct SndLimiterLengths {
  uint32_t ramp, window, lookAhead;
};
SndLimiterLengths SndLimiterLengthsAt(uint32_t sampleRate);

// The 600 entries of the gain curve for threshold B' (dB, -36..-12) and
// knee (percent), in double, stored as floats.
void SndLimiterGainTable(double lowered, double knee, float* table);

// One layout's limiter on c linked channels. Its state is one block carved
// by Prepare; Push recomputes the constants from the parameters.
template <uint32_t kChannels>
class LimiterLane {
 public:
  // Running values kept between blocks.
  struct Vars {
    float lookAhead, holdReload, window;
    float rampCoef, fastRelease, slowAttack, slowRelease, outputGain;
    float envelope, target, rampStep, slow, hold, writePos, windowPos;
    float maxGain;
    uint32_t queueHead, queueCount;  // the detector's running maximum
  };

  void Prepare(uint32_t sampleRate, ProcessMemoryBlock* block);
  void Push(const SndLimiterValues& v);
  // In place on `frames` frames of the channels. kScan: the detector's
  // maximum by a scan of its line (the same result, the benchmark's peer).
  template <bool kScan = false>
  void Process(float* const* channels, uint32_t frames);
  uint32_t LookAhead() const { return m_lookAhead; }
  const float* GainTable() const { return m_table; }
  const Vars& State() const { return *m_vars; }
  // The record of GetMonitorData for this layout.
  void FillMonitor(uint32_t configWord, float* out) const;

  uint32_t sampleRate = 44100;
  uint32_t channels = kChannels;
  float rampTime = 0.00085f;
  float smoothTime = 0.000325f;

 private:
  uint32_t m_ramp = 0, m_lookAhead = 0, m_window = 0;
  Vars* m_vars = nullptr;
  float* m_weights = nullptr;
  float* m_history = nullptr;
  float* m_table = nullptr;
  float* m_lines = nullptr;     // kChannels lines of the capacity
  float* m_detector = nullptr;  // stereo and 5.1
  float* m_delayed = nullptr;
  float* m_queueMag = nullptr;
  uint32_t* m_queuePos = nullptr;
  float* m_monitorIn = nullptr;
  float* m_monitorOut = nullptr;
};

using LimiterProcessMonoFloatImpl = LimiterLane<1>;
using LimiterProcessStereoFloatImpl = LimiterLane<2>;
using LimiterProcessSurroundFloatImpl = LimiterLane<6>;
// 7.1 has a placeholder and no processing.
struct LimiterProcessSurround71FloatImpl {
  uint8_t unused;
};

// The frame over the four layouts: only the one Init prepares exists.
template <class Mono, class Stereo, class Surround, class Surround71>
class MultiChannelSurroundProcess {
 public:
  template <class Lane>
  struct Holder {
    Lane* lane = nullptr;
  };

  virtual ~MultiChannelSurroundProcess() = default;
  virtual void Execute(SndAudioBuffer* io);
  virtual void UpdateParameters();
  virtual uint32_t GetMonitorDataSize() { return 0; }
  virtual void GetMonitorData(void* /*out*/) {}
  virtual void SetMonoParameters(Mono* lane) = 0;
  virtual void SetStereoParameters(Stereo* lane) = 0;
  virtual void SetSurroundParameters(Surround* lane) = 0;
  virtual void SetSurround71Parameters(Surround71* lane) = 0;

  // Prepares the layout of the speaker mask: 1; 2 for 7.1; 52 when memory
  // runs out (what was had stays for Term); 78 for any other mask.
  SNDRESULT Init(SND::ISndPluginMemAlloc* allocator, uint32_t speakerMask);
  uint32_t GetNumTailFrames(uint32_t sampleRate) const;
  void Term(SND::ISndPluginMemAlloc* allocator);

  uint32_t sampleRate = 44100;

 protected:
  template <class Lane>
  SNDRESULT PrepareLane(SND::ISndPluginMemAlloc* allocator, Holder<Lane>*& holder, ProcessMemoryBlock& block,
                        uint32_t channels, uint32_t bytes);

  Holder<Mono>* m_mono = nullptr;
  Holder<Stereo>* m_stereo = nullptr;
  Holder<Surround>* m_surround = nullptr;
  Surround71* m_surround71 = nullptr;
  ProcessMemoryBlock m_blocks[4];
};

class MultiChannelLimiterProcess final
    : public MultiChannelSurroundProcess<LimiterProcessMonoFloatImpl, LimiterProcessStereoFloatImpl,
                                         LimiterProcessSurroundFloatImpl, LimiterProcessSurround71FloatImpl> {
 public:
  uint32_t GetMonitorDataSize() override;
  void GetMonitorData(void* out) override;
  void SetMonoParameters(LimiterProcessMonoFloatImpl* lane) override { lane->Push(values); }
  void SetStereoParameters(LimiterProcessStereoFloatImpl* lane) override { lane->Push(values); }
  void SetSurroundParameters(LimiterProcessSurroundFloatImpl* lane) override { lane->Push(values); }
  void SetSurround71Parameters(LimiterProcessSurround71FloatImpl*) override {}

  const LimiterProcessMonoFloatImpl* Mono() const { return m_mono ? m_mono->lane : nullptr; }
  const LimiterProcessStereoFloatImpl* Stereo() const { return m_stereo ? m_stereo->lane : nullptr; }
  const LimiterProcessSurroundFloatImpl* Surround() const { return m_surround ? m_surround->lane : nullptr; }

  SndLimiterValues values;
};

class CSndMultichannelLimiterEffect final : public CSndBuiltInEffect {
 public:
  SNDRESULT Init(SND::ISndPluginMemAlloc* allocator, SND::ISndPluginEffectContext* context,
                 SND::ISndPluginParams* params, SndAudioFormat* format) override;
  SNDRESULT Reset() override { return SND_Success; }
  void Execute(SndAudioBuffer* io) override;

  MultiChannelLimiterProcess* Process() const { return m_process; }
  uint32_t TailFrames() const { return m_tailFrames; }

 protected:
  void ReleaseMemory(SND::ISndPluginMemAlloc* allocator) override;

 private:
  CSndMultichannelLimiterParams* m_params = nullptr;
  MultiChannelLimiterProcess* m_process = nullptr;
  SndEffectTail m_tail;
  uint32_t m_tailFrames = 0;
};
