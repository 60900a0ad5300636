// The lower engine's voice path at scale: N mono 44.1 kHz voices, each
// resampled to 48 kHz, through both voice filters, panned by its own gain
// matrix and mixed into a stereo bus, which is then processed. Reported per
// voice-frame, with the largest voice count that fits in half of a frame's
// time budget (1024 frames at 48 kHz). The peer is the same chain written as
// plain per-sample loops (linear interpolation, direct-form biquads, a mix
// with a per-sample gain), run in the same process on the same media.
#include <benchmark/benchmark.h>
#include <math.h>

#include <utility>
#include <vector>

#include "sound/core/SndMemoryMgr.h"
#include "sound/hierarchy/SndPanning.h"
#include "sound/lower/SndFilterNode.h"
#include "sound/lower/SndLowerEngine.h"
#include "sound/lower/SndMixBus.h"
#include "sound/lower/SndResampler.h"

namespace {

constexpr uint32_t kFrames = 1024;
constexpr uint32_t kInputFrames = 944;  // 1024 x 44100 / 48000, rounded up, plus one
// Half of 1024 / 48000 s, about 10.67 million nanoseconds.
constexpr double kHalfFrameBudgetNs = 0.5 * kFrames / 48000.0 * 1e9;

// One-time setup through a static initialiser: the memory manager first, then a 64 MB pool for up
// to 256 voices and the bus.
void EnsurePool() {
  static bool ready = [] {
    SndMemoryMgrSettings s{20};
    SND::MemoryMgr::Init(&s);
    return CSndLowerEngine::CreatePool(64 * 1024 * 1024) == SND_Success;
  }();
  (void)ready;
}

// One sine per voice, 37 Hz apart from 220 Hz up; voice 255 is at 9655 Hz, still under half the
// 44.1 kHz rate. The peak of 12000 fits 16 bits. The extra sample gives interpolation a right-hand
// neighbour.
std::vector<int16_t> Media(uint32_t voice) {
  std::vector<int16_t> m(kInputFrames + 1);
  for (uint32_t i = 0; i < m.size(); ++i)
    m[i] = int16_t(12000.0 * sin(2.0 * M_PI * (220.0 + 37.0 * voice) * i / 44100.0));
  return m;
}

// Both chains report through here, so their counters are comparable. An iteration is one frame of
// all the voices, and kInvert turns the voice-frame rate into time per voice-frame.
void Report(benchmark::State& state, uint32_t voices) {
  state.SetItemsProcessed(int64_t(state.iterations()) * voices * kFrames);
  state.counters["ns_per_voice_frame"] =
      benchmark::Counter(double(voices) * kFrames, benchmark::Counter::kIsIterationInvariantRate |
                                                       benchmark::Counter::kInvert);
  // Voices per half frame: half the budget over the time one voice takes
  // for a frame.
  state.counters["max_voices_half_frame"] =
      benchmark::Counter(double(voices) * kHalfFrameBudgetNs * 1e-9, benchmark::Counter::kIsIterationInvariantRate);
}

struct EngineVoice {
  std::vector<int16_t> media;
  CSndResampler resampler;
  CSndVoiceFilterPair filters;
  CSndVoiceConnection connection{};
  float pan = 0.5f;
};

// Setup connects every voice to one stereo bus; each iteration then runs one whole frame, taking
// each voice through resampler, filters, panning and mix before the bus is processed once.
void BM_MixVoices(benchmark::State& state) {
  EnsurePool();
  const uint32_t n = uint32_t(state.range(0));
  CSndMixBus* bus = CSndMixBus::Create(false);
  bus->Init(nullptr, SND_CHANNEL_CONFIG_STEREO, SND_CHANNEL_CONFIG_STEREO, 48000, nullptr, SND_MAIN_DEVICE_TYPE, 0,
            nullptr);
  SndAudioFormat fmt;
  fmt.Set(44100, SND_CHANNEL_CONFIG_MONO_CENTER, 16, 2, SND_SAMPLE_TYPE_INT, SND_INTERLEAVE_INTERLEAVED);
  // Sized once and never grown, because the bus is given the address of each voice's connection,
  // which must not move until it is disconnected.
  std::vector<EngineVoice> voices(n);
  // One mono scratch buffer serves all voices, so a voice has to be mixed before the next one is
  // resampled over it.
  std::vector<float> out(kFrames);
  for (uint32_t v = 0; v < n; ++v) {
    EngineVoice& e = voices[v];
    e.media = Media(v);
    e.resampler.Init(fmt, 48000);
    e.resampler.SetPitch(0.0f, false);
    e.filters.Init(1, 0, 48000);
    e.filters.lowPassParams.SetTarget(30.0f);
    e.filters.highPassParams.SetTarget(10.0f);
    e.connection.bus = bus;
    e.connection.outputConfig = SND_CHANNEL_CONFIG_STEREO;
    // A pair of one-input, two-output gain matrices: one for the current frame's gains, one for
    // the last frame's.
    SndAllocPairedBuffer(&e.connection.matrices, 1, 2);
    bus->ConnectInput(&e.connection);
    // Pans run from 0.0 to 1.0 in steps of 0.1, and voice 11 starts again at 0.0.
    e.pan = float(v % 11) / 10.0f;
  }
  uint32_t frame = 0;
  for (auto _ : state) {
    for (EngineVoice& e : voices) {
      // Resample one frame.
      SndAudioBuffer in;
      in.pData = e.media.data();
      in.channelConfig = SND_CHANNEL_CONFIG_MONO_CENTER;
      in.uMaxFrames = in.uValidFrames = uint16_t(kInputFrames);
      SndPipelineState st;
      st.buffer.pData = out.data();
      st.buffer.channelConfig = SND_CHANNEL_CONFIG_MONO_CENTER;
      st.buffer.uMaxFrames = uint16_t(kFrames);
      st.buffer.uValidFrames = 0;
      // Every frame replays the same media from its start, so the resampler is rewound. A frame
      // needs about 1024 x 0.91875 = 941 input frames, within the 944 supplied.
      e.resampler.m_inputOffset = 0;
      e.resampler.m_outputOffset = 0;
      e.resampler.m_position = 0x10000;
      e.resampler.m_requestedFrames = kFrames;
      e.resampler.Execute(&in, &st.buffer);
      // Marks the buffer as a full frame, so that the filters and the mix work on all 1024 frames.
      st.buffer.uValidFrames = uint16_t(kFrames);
      st.eResult = SND_DataReady;
      // Filter, pan (the panner moves a little every frame), mix.
      e.filters.Execute(&st.buffer);
      SndPairedBuffer& m = e.connection.matrices;
      // The swap keeps last frame's gains in pSecond and frees pFirst for the new ones; writing
      // without it would lose the previous gains.
      std::swap(m.pFirst, m.pSecond);
      m.pFirst[0] = m.pFirst[1] = 0.0f;
      SndComputeSpeakerPanningMatrix(e.pan + 0.001f * float(frame & 7), 0.0f, 100.0f, true,
                                     SND_CHANNEL_CONFIG_MONO_CENTER, SND_CHANNEL_CONFIG_STEREO, m.pFirst);
      bus->MixVoice(&st, &e.connection, 1.0f, 1.0f);
    }
    SndPipelineBuffer* mixed = nullptr;
    // The order matters: the mixed output is read before ResetBuffer, which readies the bus for
    // the next frame's voices.
    bus->ProcessFrame(&mixed);
    benchmark::DoNotOptimize(mixed->Channel(1)[kFrames - 1]);
    bus->ResetBuffer();
    ++frame;
  }
  Report(state, n);
  for (EngineVoice& e : voices) {
    // Each connection leaves the bus before its matrices are released, and the bus is destroyed
    // only when no voice is connected.
    bus->DisconnectInput(&e.connection);
    SndReleasePairedBuffer(&e.connection.matrices);
    e.filters.Term();
    e.resampler.Term();
  }
  CSndMixBus::Destroy(bus);
}

// The peer: the same chain as plain loops.
struct PlainVoice {
  std::vector<int16_t> media;
  double phase = 0.0;
  // Coefficients in the order Biquad reads them: three for the input and its two predecessors,
  // then two for the past outputs.
  float lp[5], hp[5];
  float lpState[4] = {}, hpState[4] = {};
  float pan = 0.5f;
  // Gains reached at the end of the last frame; starting from zero, the first frame fades in.
  float prevL = 0.0f, prevR = 0.0f;
};

// Second-order section with a Q of 0.7071, divided through by a0 so that Biquad needs no division.
// At 0 Hz the low-pass coefficients give a gain of 1, while the high-pass input coefficients sum
// to 0.
void Design(float* c, double f0, bool lowPass) {
  const double w0 = 2.0 * M_PI * f0 / 48000.0, alpha = sin(w0) / (2.0 * 0.7071), cw = cos(w0);
  const double a0 = 1.0 + alpha;
  if (lowPass) {
    c[0] = float((1 - cw) / 2 / a0);
    c[1] = float((1 - cw) / a0);
    c[2] = c[0];
  } else {
    c[0] = float((1 + cw) / 2 / a0);
    c[1] = float(-(1 + cw) / a0);
    c[2] = c[0];
  }
  c[3] = float(-2 * cw / a0);
  c[4] = float((1 - alpha) / a0);
}

// Direct form I: s holds the last two inputs, then the last two outputs. The older entry of each
// pair is overwritten first, or the newer value would be lost.
float Biquad(const float* c, float* s, float x) {
  const float y = c[0] * x + c[1] * s[0] + c[2] * s[1] - c[3] * s[2] - c[4] * s[3];
  s[1] = s[0];
  s[0] = x;
  s[3] = s[2];
  s[2] = y;
  return y;
}

void BM_MixVoicesPlainLoops(benchmark::State& state) {
  const uint32_t n = uint32_t(state.range(0));
  std::vector<PlainVoice> voices(n);
  for (uint32_t v = 0; v < n; ++v) {
    voices[v].media = Media(v);
    Design(voices[v].lp, 7000.0, true);
    Design(voices[v].hp, 60.0, false);
    voices[v].pan = float(v % 11) / 10.0f;
  }
  std::vector<float> left(kFrames), right(kFrames);
  uint32_t frame = 0;
  const double step = 44100.0 / 48000.0;
  for (auto _ : state) {
    // The voices add into these buffers, so they are cleared every frame, as the bus is reset in
    // the engine's chain.
    std::fill(left.begin(), left.end(), 0.0f);
    std::fill(right.begin(), right.end(), 0.0f);
    for (PlainVoice& p : voices) {
      const float x = p.pan + 0.001f * float(frame & 7);
      const float gl = sqrtf(1.0f - x), gr = sqrtf(x);
      double pos = 0.0;
      for (uint32_t f = 0; f < kFrames; ++f, pos += step) {
        // At output frame 1 the position is 0.91875, so samples 0 and 1 are weighted 0.08125 and
        // 0.91875. The last position, about 939.9, reads samples 939 and 940 of the 945.
        const uint32_t i = uint32_t(pos);
        const float t = float(pos - i);
        const float s = (float(p.media[i]) * (1.0f - t) + float(p.media[i + 1]) * t) * (1.0f / 32768.0f);
        const float y = Biquad(p.hp, p.hpState, Biquad(p.lp, p.lpState, s));
        // Runs from 0 to 1023/1024, so the new gain is met exactly at the next frame's first
        // sample, which starts from prevL and prevR.
        const float k = float(f) / kFrames;
        left[f] += y * (p.prevL + (gl - p.prevL) * k);
        right[f] += y * (p.prevR + (gr - p.prevR) * k);
      }
      p.prevL = gl;
      p.prevR = gr;
    }
    benchmark::DoNotOptimize(right[kFrames - 1]);
    ++frame;
  }
  Report(state, n);
}

// Both chains run at the same voice counts, so each engine result has a plain-loop one to set
// against it.
BENCHMARK(BM_MixVoices)->Arg(16)->Arg(64)->Arg(256);
BENCHMARK(BM_MixVoicesPlainLoops)->Arg(16)->Arg(64)->Arg(256);

}  // namespace

BENCHMARK_MAIN();
