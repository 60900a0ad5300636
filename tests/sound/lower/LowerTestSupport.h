// Test support for the lower engine: a memory manager with a lower-engine
// pool, a test source that delivers buffers made in code, and a test voice
// that plays the voice context's part (frame size, instances, chaining).
#pragma once

#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <vector>

#include "sound/core/SndEngineGlobals.h"
#include "sound/core/SndMemoryMgr.h"
#include "sound/core/SndPluginRegistry.h"
#include "sound/lower/SndLowerEngine.h"
#include "sound/lower/SndPipelineNode.h"
#include "sound/lower/SndPitchNode.h"
#include "sound/lower/SndVoiceInstance.h"
#include "tools/sndtestplugins/SndTestPlugins.h"

namespace lowertest {

class LowerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SndMemoryMgrSettings s{20};
    ASSERT_EQ(SND::MemoryMgr::Init(&s), SND_Success);
    ASSERT_EQ(CSndLowerEngine::CreatePool(8 * 1024 * 1024), SND_Success);
  }
  void TearDown() override {
    SND::MemoryMgr::SetAllocFailHook(nullptr, nullptr);
    SndPoolUsage u{};
    SND::MemoryMgr::PoolUsage(SND::LowerEnginePoolId(), &u);
    EXPECT_EQ(u.uUsed, 0u) << "lower-engine memory leaked";
    CSndLowerEngine::DestroyPool();
    SND::MemoryMgr::Term();
  }
  // Every allocation fails while armed.
  static bool FailAll(void*) { return true; }
  void FailAllocations(bool on) { SND::MemoryMgr::SetAllocFailHook(on ? FailAll : nullptr, nullptr); }
};

inline SndAudioFormat Pcm16(uint32_t rate, uint32_t channels) {
  SndAudioFormat f;
  const SndChannelConfig cfg = channels == 1   ? SND_CHANNEL_CONFIG_MONO_CENTER
                               : channels == 2 ? SND_CHANNEL_CONFIG_STEREO
                                               : SndAnonymousChannelConfig(channels);
  f.Set(rate, cfg, 16, 2 * channels, SND_SAMPLE_TYPE_INT, SND_INTERLEAVE_INTERLEAVED);
  return f;
}
inline SndAudioFormat Float32(uint32_t rate, uint32_t channels) {
  SndAudioFormat f = Pcm16(rate, channels);
  f.Set(rate, f.channelConfig, 32, 4 * channels, SND_SAMPLE_TYPE_FLOAT, SND_INTERLEAVE_NON_INTERLEAVED);
  return f;
}

// Media made in code: frames x channels samples (as floats in [-1, 1)),
// delivered in chunks in the media's own layout.
class TestSource : public ISndVoiceSource {
 public:
  TestSource(const SndAudioFormat& format, std::vector<float> samples, uint32_t chunk)
      : format(format), channels(format.NumChannels()), data(std::move(samples)), chunk(chunk) {
    frames = uint32_t(data.size() / channels);
  }
  // Frame f, channel c of the media, as the node should read it.
  float At(uint32_t f, uint32_t c) const {
    const float v = data[size_t(f) * channels + c];
    return Is16() ? float(ToInt16(v)) / 32768.0f : v;
  }
  bool Is16() const { return format.BitsPerSample() == 16; }
  static int16_t ToInt16(float v) { return int16_t(lrintf(v * 32767.0f)); }

  // The voice pulls the source: fills the state's buffer with the next chunk.
  void Fill(SndPipelineState* st) {
    const uint32_t n = frames - pos < chunk ? frames - pos : chunk;
    st->buffer.ResetDescriptor();
    scratch.assign(size_t(chunk) * channels * 4 + 16, 0);
    if (Is16()) {
      auto* s = reinterpret_cast<int16_t*>(scratch.data());
      for (uint32_t f = 0; f < n; ++f)
        for (uint32_t c = 0; c < channels; ++c) s[f * channels + c] = ToInt16(data[size_t(pos + f) * channels + c]);
    } else {
      auto* s = reinterpret_cast<float*>(scratch.data());
      for (uint32_t f = 0; f < n; ++f)
        for (uint32_t c = 0; c < channels; ++c) s[size_t(c) * chunk + f] = data[size_t(pos + f) * channels + c];
    }
    st->buffer.pData = scratch.data();
    st->buffer.channelConfig = format.channelConfig;
    st->buffer.uMaxFrames = uint16_t(chunk);
    st->buffer.uValidFrames = uint16_t(n);
    st->buffer.posInfo.uStartPos = pos;
    if (markers) markers->FillBuffer(markerInstance, &st->buffer, pos);
    pos += n;
    st->eResult = pos >= frames ? SND_NoMoreData : SND_DataReady;
    st->buffer.eState = st->eResult;
    ++fills;
  }
  void ReleaseBuffer() override { ++releases; }
  SNDRESULT SkipFrames(uint32_t* ioFrames) override {
    const uint32_t n = frames - pos < *ioFrames ? frames - pos : *ioFrames;
    pos += n;
    *ioFrames = n;
    return pos >= frames ? SND_NoMoreData : SND_DataReady;
  }
  SNDRESULT Seek() override {
    pos = 0;
    return SND_Success;
  }
  // Going virtual from the beginning rewinds, as a media source does.
  void EnterVirtual(uint32_t behaviour) override {
    virtuals.push_back(behaviour);
    if (behaviour == SND_VIRTUAL_FROM_BEGINNING) pos = 0;
  }
  SNDRESULT LeaveVirtual(uint32_t, bool) override { return SND_Success; }

  SndAudioFormat format;
  uint32_t channels;
  std::vector<float> data;
  uint32_t chunk;
  uint32_t frames = 0;
  uint32_t pos = 0;
  int fills = 0;
  int releases = 0;
  std::vector<uint32_t> virtuals;  // the behaviours it was sent virtual with
  const SndSourceMarkerList* markers = nullptr;  // attached to the buffers when set
  CSndVoiceInstance* markerInstance = nullptr;
  std::vector<uint8_t> scratch;
};

class TestVoice : public ISndVoicePipelineHost {
 public:
  uint16_t FrameSize() override { return frameSize; }
  CSndVoiceInstance* CurrentInstance() override { return current; }
  CSndVoiceInstance* NextInstance() override { return next; }
  SNDRESULT StartNextSource(SndAudioFormat* out) override {
    if (!nextSource) return SND_NotReadyYet;
    *out = nextSource->format;
    return SND_Success;
  }
  ISndVoiceSource* PromoteNextSource() override {
    source = nextSource;
    current = next;
    nextSource = nullptr;
    next = nullptr;
    return source;
  }

  // Plays the voice's pull through the pitch node: the result, with the
  // output in st->buffer on 45 or 17.
  SNDRESULT Pull(CSndPitchNode& pitch, SndPipelineState* st) {
    st->buffer.ResetDescriptor();
    st->buffer.uMaxFrames = frameSize;
    st->eResult = SND_DataNeeded;
    pitch.PullOutput(st);
    while (st->eResult == SND_DataNeeded) {
      source->Fill(st);
      pitch.ProcessInput(st);
    }
    return st->eResult;
  }

  uint16_t frameSize = 1024;
  CSndVoiceInstance* current = nullptr;
  CSndVoiceInstance* next = nullptr;
  TestSource* source = nullptr;
  TestSource* nextSource = nullptr;
};

// Frames of a sine at `hz` (of a `rate` media), the same on every channel
// but scaled by 1 / (channel + 1).
inline std::vector<float> Sine(uint32_t frames, uint32_t channels, double hz, double rate, double phase = 0) {
  std::vector<float> v(size_t(frames) * channels);
  for (uint32_t f = 0; f < frames; ++f)
    for (uint32_t c = 0; c < channels; ++c)
      v[size_t(f) * channels + c] = float(0.8 * sin(2 * M_PI * hz * f / rate + phase) / (c + 1));
  return v;
}

// The lower engine with the plug-in registry holding the recording test
// plug-ins, and one parameter object at its defaults.
class TestPluginsTest : public LowerTest {
 protected:
  void SetUp() override {
    LowerTest::SetUp();
    // The registry keeps its tables in the engine's default pool.
    defaultPool = SND::MemoryMgr::NewPool(nullptr, 256 * 1024, 64, SND_POOL_ATTR_MALLOC, 0);
    g_snd.defaultPool = defaultPool;
    SndPluginRegistryInit();
    ASSERT_EQ(sndtestplugins::RegisterTestPlugins(), SND_Success);
    params = sndtestplugins::CreateParams(SndPluginAllocator());
    params->Init(SndPluginAllocator(), nullptr, 0);
    sndtestplugins::Log().Clear();
  }
  void TearDown() override {
    params->Term(SndPluginAllocator());
    SndPluginRegistryTerm();
    g_snd.defaultPool = SND_INVALID_POOL_ID;
    SND::MemoryMgr::DeletePool(defaultPool);
    LowerTest::TearDown();
  }
  SndPoolId defaultPool = SND_INVALID_POOL_ID;
  SND::ISndPluginParams* params = nullptr;
};

}  // namespace lowertest
