// The 3D mixer on a bus of the harness's fakes.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <memory>

#include "sound/partner/3d/Snd3DMixer.h"
#include "tests/sound/partner/3d/Spatial3DTestSupport.h"

using namespace spatialtest;

namespace {

// Owns one mixer with its parameters, allocator and context. Start must come before any use of
// mixer or params, which are null until then. The destructor calls Stop, so a test that ends early
// still releases both.
struct MixerBus {
  plugintest::TestAlloc alloc;
  plugintest::FakeMixerContext context;
  SND::ISndPluginParams* params = nullptr;
  CSnd3DMixer* mixer = nullptr;
  SndAudioFormat format;

  explicit MixerBus(SndChannelConfig config = SND_CHANNEL_CONFIG_STEREO)
      : format(SndAudioFormat::Processing(48000, config)) {}
  ~MixerBus() { Stop(); }

  SNDRESULT Start() {
    // The parameters are created and initialised first because the mixer's Init takes them.
    params = Factory(SND_PLUGIN_ID_3D_MIXER).createParams(&alloc);
    params->Init(&alloc, nullptr, 0);
    // The factory's pointer is read as the mixer interface before the step down to the concrete
    // class; the tests need the latter for Find, Connect and InputCount.
    mixer = static_cast<CSnd3DMixer*>(
        static_cast<SND::ISndPluginMixer*>(Factory(SND_PLUGIN_ID_3D_MIXER).create(&alloc)));
    return mixer->Init(&alloc, &context, params, &format);
  }
  // The mixer goes before the parameters it was given. Clearing both pointers makes a second call,
  // such as the destructor's, release nothing twice. The leak count is taken last, when both
  // objects should have returned their memory.
  void Stop() {
    if (mixer) mixer->Term(&alloc);
    if (params) params->Term(&alloc);
    mixer = nullptr;
    params = nullptr;
    EXPECT_EQ(alloc.Leaks(), 0);
  }
  // Passes every value as a four-byte float, the on/off switches included.
  void SetParam(uint16_t id, float v) { params->SetParam(id, &v, 4); }
};

// A voice input with its own buffer of `config`, every channel `c` holding
// x + c (so that channels can be told apart).
struct Voice {
  // The mixer finds a voice by the address of this member, so a Voice must not move while it is
  // connected.
  plugintest::FakeMixerInputContext input;
  plugintest::TestBuffer buffer;
  Voice(SndChannelConfig config, uint16_t frames, const std::vector<float>& x, bool distinct = false)
      : buffer(config, frames) {
    Signal s(buffer.b.NumChannels(), x);
    // Channels 0 and 1 both keep x; from channel 2 up the offset is 100 times the number, so
    // channel 2 is shifted by 200. Any leak of an upper channel into the mix is then far larger
    // than the signal.
    if (distinct)
      for (size_t c = 2; c < s.size(); ++c)
        for (float& v : s[c]) v += 100.0f * float(c);
    buffer.Fill(s, 0, SND_DataReady);
  }
};

TEST(Spatial3DMixer, RampsTheGainAcrossPiecesOfALongBus) {
  // The voice budget is shared by the whole process, so nodes left by an earlier test are dropped
  // before this one counts or renders.
  SettleBudget();
  MixerBus bus;
  ASSERT_EQ(bus.Start(), SND_Success);
  Voice v(kMono, 2048, std::vector<float>(2048, 1.0f));
  bus.mixer->InputAdded(&v.input);
  plugintest::TestBuffer mix(SND_CHANNEL_CONFIG_STEREO, 2048);
  bus.mixer->MixInput(&v.input, 0.0f, 1.0f, &v.buffer.b, &mix.b);
  EXPECT_EQ(mix.b.uValidFrames, 2048);
  const double rendered = 0.5 * 0.7088 * 1.4109068;  // straight ahead, gains only
  // One ramp has to span all 2048 frames: sample 1024 gets half the final gain, about 0.25. A ramp
  // restarted for each piece would be near its end at 1023 and back near zero at 1024.
  for (int i : {0, 1, 1023, 1024, 1500, 2047}) {
    EXPECT_NEAR(mix.b.Channel(0)[i], rendered * i / 2048.0, 1e-5) << i;
    EXPECT_NEAR(mix.b.Channel(1)[i], rendered * i / 2048.0, 1e-5) << i;
  }
  bus.Stop();
}

TEST(Spatial3DMixer, VoiceWithoutParametersUsesTheBusSwitchesAndHalfTheRoom) {
  SettleBudget();
  MixerBus bus;
  ASSERT_EQ(bus.Start(), SND_Success);
  bus.SetParam(0, 1.0f);  // full rendering
  bus.SetParam(4, 1.0f);  // reverb
  Voice v(kMono, kFrame, sndsignal::Noise(kFrame, 3));
  bus.mixer->InputAdded(&v.input);
  plugintest::TestBuffer mix(SND_CHANNEL_CONFIG_STEREO, kFrame);
  bus.mixer->MixInput(&v.input, 1.0f, 1.0f, &v.buffer.b, &mix.b);
  Snd3DMixerInput* input = bus.mixer->Find(&v.input);
  ASSERT_NE(input, nullptr);
  EXPECT_EQ(input->processor.Binaural().Mode(), spatial_core::SP_MODE_FULL);
  ASSERT_NE(input->processor.Room().Combs(), nullptr);
  // The wet level is a product with the distance, so at distance 0 it is zero although the reverb
  // block exists.
  EXPECT_NEAR(input->processor.Room().Combs()->Wet(), 0.8 * 1.8 * 0.0 * 0.5, 1e-6);  // distance 0: no reverb level
  for (int i = 0; i < kFrame; ++i) ASSERT_EQ(mix.b.Channel(0)[i], mix.b.Channel(1)[i]) << i;  // straight ahead

  // The voice's own parameters place it; their own switches win over the bus's.
  CSnd3DInputParams own;
  own.Init(nullptr, nullptr, 0);
  const float right = 90.0f, on = 1.0f, off = 0.0f;
  own.SetParam(0, &right, 4);
  own.SetParam(5, &on, 4);   // own rendering options...
  own.SetParam(6, &off, 4);  // ...gains only
  v.input.params = &own;
  plugintest::TestBuffer mix2(SND_CHANNEL_CONFIG_STEREO, kFrame);
  // 60 buffers are 61440 frames, far more than the 4096-sample fade out of full rendering, and
  // they let the 3 percent gain steps settle.
  for (int i = 0; i < 60; ++i) {  // the gains glide over there
    // Cleared each time so that the levels below belong to the last buffer and not to a sum of all
    // rounds.
    memset(mix2.b.pData, 0, sizeof(float) * 2 * kFrame);
    bus.mixer->MixInput(&v.input, 1.0f, 1.0f, &v.buffer.b, &mix2.b);
  }
  EXPECT_EQ(input->processor.Binaural().Mode(), spatial_core::SP_MODE_GAINS);
  // The settled gains differ by 1.4051 / 0.1138, about 12, so a factor of 3 leaves wide room.
  EXPECT_GT(sndsignal::Rms(std::vector<float>(mix2.b.Channel(1), mix2.b.Channel(1) + kFrame), 512),
            3 * sndsignal::Rms(std::vector<float>(mix2.b.Channel(0), mix2.b.Channel(0) + kFrame), 512));
  bus.Stop();
}

TEST(Spatial3DMixer, ParametersOfAnotherPlugInAreNotRead) {
  SettleBudget();
  MixerBus bus;
  ASSERT_EQ(bus.Start(), SND_Success);
  // The 3D source effect's parameters, to the right; its object is not the
  // 3D input's, so the voice is mixed as one without parameters.
  CSnd3DSourceParams other;
  other.Init(nullptr, nullptr, 0);
  const float right = 90.0f;
  other.SetParam(0, &right, 4);
  Voice v(kMono, kFrame, std::vector<float>(kFrame, 1.0f));
  v.input.params = &other;
  // The key, not the pointer, tells whose parameters these are. Read as the 3D input's type, the
  // object would be taken for a class it is not.
  v.input.paramsKey = SndPluginKey(SND_PLUGIN_TYPE_EFFECT, kSnd3DCompany, SND_PLUGIN_ID_3D_SOURCE);
  bus.mixer->InputAdded(&v.input);
  plugintest::TestBuffer mix(SND_CHANNEL_CONFIG_STEREO, kFrame);
  bus.mixer->MixInput(&v.input, 1.0f, 1.0f, &v.buffer.b, &mix.b);
  // Rules out silence, which would satisfy the equality below as well.
  EXPECT_GT(fabs(mix.b.Channel(0)[10]), 0.1f);
  for (int i = 0; i < kFrame; ++i) ASSERT_EQ(mix.b.Channel(0)[i], mix.b.Channel(1)[i]) << i;
  bus.Stop();
}

TEST(Spatial3DMixer, AnglesFromTheEngineRay) {
  SettleBudget();
  MixerBus bus;
  ASSERT_EQ(bus.Start(), SND_Success);
  // Switch 6 takes the angles from the engine's ray. Switch 7, the one for distance, stays off, so
  // the ray's 5 has no part in the expected levels.
  bus.SetParam(6, 1.0f);
  Voice v(kMono, kFrame, std::vector<float>(kFrame, 1.0f));
  v.input.voice.rays = {SndEmitterListenerPair{5, float(-M_PI / 2), 0, 0, 1}};  // left
  bus.mixer->InputAdded(&v.input);
  plugintest::TestBuffer mix(SND_CHANNEL_CONFIG_STEREO, kFrame);
  bus.mixer->MixInput(&v.input, 1.0f, 1.0f, &v.buffer.b, &mix.b);
  EXPECT_NEAR(mix.b.Channel(0)[10], 0.5 * 1.4051 * 1.4109068, 1e-5);
  // Sample 10 already carries the far ear's level because gains-only rendering has no delay; with
  // full rendering this ear would still be silent until sample 29.
  EXPECT_NEAR(mix.b.Channel(1)[10], 0.5 * 0.1138 * 1.4109068, 1e-5);
  bus.Stop();
}

TEST(Spatial3DMixer, OnlyTheFirstTwoChannelsInAndOut) {
  SettleBudget();
  MixerBus bus(k51);
  ASSERT_EQ(bus.Start(), SND_Success);
  const std::vector<float> x = sndsignal::Noise(kFrame, 5, 0.2);
  Voice surround(k51, kFrame, x, true);
  std::vector<float> twice = x;
  // The first two surround channels are both x and are folded by adding, so a mono voice of 2x
  // must match. Doubling is exact in floating point, which allows the comparison for equality.
  for (float& s : twice) s *= 2.0f;
  Voice mono(kMono, kFrame, twice);
  bus.mixer->InputAdded(&surround.input);
  bus.mixer->InputAdded(&mono.input);
  plugintest::TestBuffer a(k51, kFrame), b(k51, kFrame);
  // Marks one frame in each upper channel: the 9 must survive and its neighbour stay 0, which
  // shows that the mixer neither clears nor writes these channels.
  for (uint32_t c = 2; c < 6; ++c) a.b.Channel(c)[7] = b.b.Channel(c)[7] = 9.0f;
  bus.mixer->MixInput(&surround.input, 1.0f, 1.0f, &surround.buffer.b, &a.b);
  bus.mixer->MixInput(&mono.input, 1.0f, 1.0f, &mono.buffer.b, &b.b);
  for (uint32_t c = 0; c < 6; ++c)
    for (int i = 0; i < kFrame; ++i) ASSERT_EQ(a.b.Channel(c)[i], b.b.Channel(c)[i]) << c << " " << i;
  for (uint32_t c = 2; c < 6; ++c) {
    EXPECT_EQ(a.b.Channel(c)[7], 9.0f);
    EXPECT_EQ(a.b.Channel(c)[8], 0.0f);
  }
  bus.Stop();
}

TEST(Spatial3DMixer, MonoBusRefusedAndFailedInputsLeaveTheBusAlone) {
  MixerBus mono(kMono);
  EXPECT_EQ(mono.Start(), 78);
  mono.Stop();

  SettleBudget();
  MixerBus bus;
  ASSERT_EQ(bus.Start(), SND_Success);
  Voice v(kMono, kFrame, std::vector<float>(kFrame, 1.0f));
  // Counts from the allocations made so far, so that the very next one, made by Connect, is
  // refused.
  bus.alloc.FailAt(bus.alloc.mallocs + 1);
  EXPECT_EQ(bus.mixer->Connect(&v.input), 1);
  EXPECT_EQ(bus.mixer->InputCount(), 0u);
  plugintest::TestBuffer mix(SND_CHANNEL_CONFIG_STEREO, kFrame);
  // An odd frame count serves as a marker: mixing a voice that is not connected must leave both
  // the count and the samples as they were.
  mix.b.uValidFrames = 17;
  bus.mixer->MixInput(&v.input, 1.0f, 1.0f, &v.buffer.b, &mix.b);
  EXPECT_EQ(mix.b.uValidFrames, 17);
  for (int i = 0; i < kFrame; ++i) ASSERT_EQ(mix.b.Channel(0)[i], 0.0f);
  bus.Stop();
}

TEST(Spatial3DMixer, DisconnectionAndTermReleaseEveryInput) {
  SettleBudget();
  MixerBus bus;
  ASSERT_EQ(bus.Start(), SND_Success);
  bus.SetParam(4, 1.0f);
  bus.SetParam(5, 1.0f);  // room simulation
  // Held by pointer because a growing vector would move the voices and change the addresses the
  // mixer knows them by.
  std::vector<std::unique_ptr<Voice>> voices;
  for (int i = 0; i < 3; ++i) {
    voices.push_back(std::make_unique<Voice>(kMono, kFrame, sndsignal::Noise(kFrame, i)));
    bus.mixer->InputAdded(&voices.back()->input);
    plugintest::TestBuffer mix(SND_CHANNEL_CONFIG_STEREO, kFrame);
    bus.mixer->MixInput(&voices.back()->input, 1.0f, 1.0f, &voices.back()->buffer.b, &mix.b);
  }
  EXPECT_EQ(Snd3DVoiceBudgetCount(0), 3u);
  bus.mixer->InputRemoved(&voices[1]->input);
  EXPECT_EQ(bus.mixer->InputCount(), 2u);
  EXPECT_EQ(Snd3DVoiceBudgetCount(0), 2u);
  EXPECT_EQ(bus.mixer->Find(&voices[1]->input), nullptr);
  // Term with two inputs still connected and their contexts gone.
  voices.clear();
  bus.Stop();
  EXPECT_EQ(Snd3DVoiceBudgetCount(0) + Snd3DVoiceBudgetCount(1), 0u);
}

TEST(Spatial3DMixer, ParametersAndEachFailedMalloc) {
  CSnd3DMixerParams p;
  const Block b = Block().U8(1).U8(0).U8(1).U8(0).U8(1).U8(0).U8(1).U8(0);
  p.Init(nullptr, b.bytes.data(), 8);
  // Both start at the opposite of the expected value, so Get has to write each of them.
  uint8_t angles = 0, distance = 1;
  p.settings.azimuth = 33.0f;
  const Snd3DInputSettings s = p.Get(&angles, &distance);
  EXPECT_EQ(s.fullRendering + s.interpolated + s.reverb, 3);
  EXPECT_EQ(s.correctionEq + s.attenuation + s.roomSim, 0);
  EXPECT_EQ(angles, 1);
  EXPECT_EQ(distance, 0);
  // The stored azimuth of 33 must not come out while the angles are taken from the engine.
  EXPECT_EQ(s.azimuth, 0.0f);
  EXPECT_EQ(s.enabled, 1);
  const float one = 1.0f;
  EXPECT_EQ(p.SetParam(8, &one, 4), SND_InvalidParameter);

  // The first allocation belongs to the parameters and the second to the mixer, so each round
  // leaves one object alive. A mixer that never saw Init must still return its memory through
  // Term.
  for (int n = 1; n <= 2; ++n) {
    plugintest::TestAlloc alloc;
    alloc.FailAt(n);
    SND::ISndPluginParams* params = Factory(SND_PLUGIN_ID_3D_MIXER).createParams(&alloc);
    void* mixer = Factory(SND_PLUGIN_ID_3D_MIXER).create(&alloc);
    EXPECT_TRUE(params == nullptr || mixer == nullptr);
    if (mixer) static_cast<SND::ISndPluginMixer*>(mixer)->Term(&alloc);
    if (params) params->Term(&alloc);
    EXPECT_EQ(alloc.Leaks(), 0);
  }
}

}  // namespace
