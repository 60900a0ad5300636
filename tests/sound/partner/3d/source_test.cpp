// The 3D source effect, its parameters, the engine-position step and the
// voice budget.
#include <gtest/gtest.h>
#include <math.h>

#include <memory>

#include "sound/partner/3d/Snd3DSourceEffect.h"
#include "tests/sound/partner/3d/Spatial3DTestSupport.h"

using namespace spatialtest;

namespace {

// Drives the source effect through a Harness: start, set parameters by id, execute buffers, stop,
// then read the output or the plug-in's own processor. Azimuth reaches the core counter-clockwise
// whether it comes from a parameter or from the voice's rays, and both routes are held to that
// convention. The voice budget is shared state behind free functions. Nodes are refreshed between
// two frame callbacks, and one left out of a round is dropped, so tests that render a source or
// count voices call SettleBudget first.
TEST(Spatial3DParams, AzimuthIsStoredCounterClockwise) {
  struct Case {
    float parameter, stored;
  };
  // Positive angles follow 360 - p: 90 gives 270 and 360 gives 0. The result is not wrapped into 0
  // to 360, so 400 ends at -40. Zero stays 0 instead of becoming 360.
  for (const Case c : {Case{360, 0}, Case{-30, 30}, Case{90, 270}, Case{400, -40}, Case{0, 0}}) {
    CSnd3DSourceParams p;
    ASSERT_EQ(p.SetParam(0, &c.parameter, 4), SND_Success);
    EXPECT_EQ(p.Get().azimuth, c.stored) << c.parameter;
    CSnd3DInputParams q;
    ASSERT_EQ(q.SetParam(0, &c.parameter, 4), SND_Success);
    EXPECT_EQ(q.Get().azimuth, c.stored) << c.parameter;
  }
}

TEST(Spatial3DParams, BlocksAndIdsOfBothParameterSets) {
  CSnd3DSourceParams p;
  // Five floats and eight one-byte flags make 5 * 4 + 8 = 28 bytes, in the order of ids 0 to 12.
  // Set by id, a flag travels as a four-byte float instead.
  const Block b = Block().F32(90).F32(10).F32(20).F32(30).F32(200).U8(1).U8(0).U8(1).U8(1).U8(0).U8(1).U8(1).U8(0);
  ASSERT_EQ(b.bytes.size(), 28u);
  p.Init(nullptr, b.bytes.data(), 28);
  Snd3DInputSettings s = p.Get();
  EXPECT_EQ(s.azimuth, 270.0f);
  EXPECT_EQ(s.elevation, 10.0f);
  EXPECT_EQ(s.distancePercent, 20.0f);
  EXPECT_EQ(s.roomPercent, 30.0f);
  EXPECT_EQ(s.maxDistance, 200.0f);
  // Each flag has its own power of two, so one sum tells exactly which are set: the bytes 1 0 1 1
  // 0 1 1 0 give 1 + 4 + 8 + 32 + 64 = 109.
  EXPECT_EQ(s.fullRendering + s.correctionEq * 2 + s.interpolated * 4 + s.attenuation * 8 + s.reverb * 16 +
                s.roomSim * 32 + s.switch0 * 64 + s.switch1 * 128,
            1 + 4 + 8 + 32 + 64);
  // Neither of these two has a byte in the block, yet both must be on after Init.
  EXPECT_EQ(s.enabled, 1);
  EXPECT_EQ(s.roomEnabled, 1);
  const float one = 1.0f;
  // 13 is one past the last id. A null value is refused even for the valid id 12.
  EXPECT_EQ(p.SetParam(13, &one, 4), SND_InvalidParameter);
  EXPECT_EQ(p.SetParam(12, &one, 4), SND_Success);
  EXPECT_EQ(p.SetParam(12, nullptr, 4), SND_InvalidParameter);

  CSnd3DInputParams q;
  q.Init(nullptr, nullptr, 0);
  EXPECT_EQ(q.Get().maxDistance, 100.0f);
  // This set has ten flags, 5 * 4 + 10 = 30 bytes, in another order: switch0 leads and switch1
  // precedes attenuation. A block written for one set therefore cannot be read as the other.
  const Block c = Block().F32(0).F32(0).F32(0).F32(0).F32(50).U8(1).U8(1).U8(0).U8(0).U8(1).U8(1).U8(0).U8(1).U8(1).U8(
      0);
  ASSERT_EQ(c.bytes.size(), 30u);
  q.Init(nullptr, c.bytes.data(), 30);
  s = q.Get();
  EXPECT_EQ(s.switch0 + s.fullRendering * 2 + s.correctionEq * 4 + s.interpolated * 8 + s.switch1 * 16 +
                s.attenuation * 32 + s.reverb * 64 + s.roomSim * 128 + s.switch2 * 256 + s.switch3 * 512,
            1 + 2 + 16 + 32 + 128 + 256);
  EXPECT_EQ(q.SetParam(15, &one, 4), SND_InvalidParameter);
  EXPECT_EQ(q.SetParam(14, &one, 4), SND_Success);
}

TEST(Spatial3DParams, EnginePositionScalesTheDistanceAndTurnsTheAngles) {
  struct Case {
    float distance, maxDistance, percent;
  };
  // Percent is distance over maximum, capped at 100: 250 / 100 gives 100, 50 / 200 gives 25. The
  // last two cases need a maximum below 1 to count as 1, which also avoids dividing by zero: 0.5
  // gives 50 and 0.25 gives 25.
  for (const Case c : {Case{250, 100, 100}, Case{50, 200, 25}, Case{0.5f, 0.5f, 50}, Case{0.25f, 0, 25}}) {
    Snd3DInputSettings s;
    s.maxDistance = c.maxDistance;
    // The angle flag is false, so the pair's 1.0 and 0.5 radians must be ignored and azimuth stays
    // 0.
    Snd3DApplyEnginePosition(&s, false, true, SndEmitterListenerPair{c.distance, 1.0f, 0.5f, 0, 0});
    EXPECT_FLOAT_EQ(s.distancePercent, c.percent) << c.distance << "/" << c.maxDistance;
    EXPECT_EQ(s.azimuth, 0.0f);
  }
  Snd3DInputSettings s;
  // Angles arrive in radians: pi / 2 is stored as 360 - 90 = 270, pi / 6 as 30. The distance flag
  // is false, so the 10 leaves the percentage at 0.
  Snd3DApplyEnginePosition(&s, true, false, SndEmitterListenerPair{10, float(M_PI / 2), float(M_PI / 6), 0, 0});
  EXPECT_NEAR(s.azimuth, 270.0, 1e-4);  // the engine's clockwise right is the core's 270
  EXPECT_NEAR(s.elevation, 30.0, 1e-4);
  EXPECT_EQ(s.distancePercent, 0.0f);
  // A second call on the same settings replaces the angle and does not add to it.
  Snd3DApplyEnginePosition(&s, true, false, SndEmitterListenerPair{10, float(-M_PI / 2), 0, 0, 0});
  EXPECT_NEAR(s.azimuth, 90.0, 1e-4);
}

// One out-of-place call: `in` frames of `x` (every channel the same) into an
// output that already holds `valid` frames.
struct OutOfPlace {
  plugintest::TestBuffer in, out;
  OutOfPlace(SndChannelConfig config, uint16_t frames) : in(config, frames), out(SND_CHANNEL_CONFIG_STEREO, frames) {}
  // Refills the input and resets the output's count and state, so one object serves several calls.
  // Old output samples are not cleared.
  void Run(Harness& h, const std::vector<float>& x, uint16_t valid = 0) {
    in.Fill(Signal(in.b.NumChannels(), x), 0, SND_DataReady);
    out.b.uValidFrames = valid;
    out.b.eState = SND_DataNeeded;
    h.ExecuteOutOfPlace(&in.b, 0, &out.b);
  }
};

TEST(Spatial3DSource, OutputIsStereoAndFillsWhatRoomIsLeft) {
  SettleBudget();
  Harness h(SND_PLUGIN_ID_3D_SOURCE, kMono);
  ASSERT_EQ(h.Start(), SND_Success);
  EXPECT_EQ(h.audioFormat.channelConfig, 0x3102u);
  EXPECT_EQ(h.info.bInPlace, 0);
  EXPECT_EQ(h.Skip(100), SND_DataReady);

  OutOfPlace io(kMono, kFrame);
  // The output has room for kFrame - 256 frames. That many are consumed, which leaves 256 in the
  // input whatever kFrame is.
  io.Run(h, sndsignal::Noise(kFrame, 1), 256);
  EXPECT_EQ(io.in.b.uValidFrames, 256);
  EXPECT_EQ(io.out.b.uValidFrames, kFrame);
  EXPECT_EQ(io.out.b.eState, SND_DataReady);
  // Straight ahead, gains only by default: both ears alike, written from frame 256.
  EXPECT_EQ(io.out.b.Channel(0)[256], io.out.b.Channel(1)[256]);
  // Output frame 256 holds input sample 0. The three factors multiply to about 0.500.
  EXPECT_NEAR(io.out.b.Channel(0)[256], 0.5 * 0.7088 * 1.4109068 * sndsignal::Noise(kFrame, 1)[0], 1e-6);
  EXPECT_EQ(io.out.b.Channel(0)[255], 0.0f);

  // The end of the input: state 17 and the output left alone.
  io.in.b.uValidFrames = 0;
  io.in.b.eState = SND_NoMoreData;
  io.out.b.uValidFrames = 5;
  // A marker on the first frame a write would touch, so that even written silence would be
  // noticed.
  io.out.b.Channel(0)[5] = 3.0f;
  io.out.b.eState = SND_DataNeeded;
  h.ExecuteOutOfPlace(&io.in.b, 0, &io.out.b);
  EXPECT_EQ(io.out.b.eState, SND_NoMoreData);
  EXPECT_EQ(io.out.b.uValidFrames, 5);
  EXPECT_EQ(io.out.b.Channel(0)[5], 3.0f);

  // A partial output: state 43.
  io.Run(h, sndsignal::Noise(100, 2));
  // All 100 frames are taken but the buffer is not full, so its state keeps asking for more.
  EXPECT_EQ(io.out.b.uValidFrames, 100);
  EXPECT_EQ(io.out.b.eState, SND_DataNeeded);
  h.Stop();
  EXPECT_EQ(Snd3DVoiceBudgetCount(0) + Snd3DVoiceBudgetCount(1), 0u);
}

// Full rendering with reverb, 90 degrees to the right, of `config` input.
Signal RenderRight(SndChannelConfig config, const std::vector<float>& x, uint16_t frames, float scale = 1.0f) {
  Harness h(SND_PLUGIN_ID_3D_SOURCE, config, frames);
  EXPECT_EQ(h.Start(), SND_Success);
  // Ids follow the block order: 2 and 3 are the distance and room percentages, 5 full rendering, 8
  // attenuation, 9 reverb.
  h.SetParam(0, 90.0f);
  h.SetParam(2, 30.0f);
  h.SetParam(3, 80.0f);
  h.SetParam(5, 1.0f);
  h.SetParam(8, 1.0f);
  h.SetParam(9, 1.0f);
  Signal out(2);
  OutOfPlace io(config, frames);
  std::vector<float> scaled = x;
  for (float& v : scaled) v *= scale;
  // The length of `x` must be a whole multiple of `frames`, because each slice takes `frames`
  // samples; 4096 suits both 1024 and 2048.
  for (size_t at = 0; at < x.size(); at += frames) {
    io.Run(h, std::vector<float>(scaled.begin() + at, scaled.begin() + at + frames));
    io.out.AppendTo(&out);
  }
  h.Stop();
  return out;
}

TEST(Spatial3DSource, ChannelsAreSummedAndLongBuffersRenderInPieces) {
  SettleBudget();
  const std::vector<float> x = sndsignal::Noise(4096, 8, 0.3);
  // Two equal channels sum to x + x, so the mono input is scaled by 2 to match. Doubling a float
  // is exact, which allows comparing for equality.
  const Signal mono = RenderRight(kMono, x, 1024, 2.0f);
  const Signal stereo = RenderRight(SND_CHANNEL_CONFIG_STEREO, x, 1024);
  const Signal longBuffers = RenderRight(kMono, x, 2048, 2.0f);
  EXPECT_EQ(mono, stereo);
  EXPECT_EQ(mono, longBuffers);
  EXPECT_GT(sndsignal::Rms(mono[1]), 2.0 * sndsignal::Rms(mono[0]));  // heard on the right
}

TEST(Spatial3DSource, AnglesAndDistanceComeFromTheVoiceWhenAsked) {
  SettleBudget();
  Harness h(SND_PLUGIN_ID_3D_SOURCE, kMono);
  // Distance 50 against the maximum of 200 set below is 25 %; -pi / 2 is stored as 90, the left.
  h.voice.rays = {SndEmitterListenerPair{50, float(-M_PI / 2), 0, 0, 1}};
  h.context.voice = &h.voice;
  ASSERT_EQ(h.Start(), SND_Success);
  h.SetParam(0, 90.0f);  // right by the parameters, left by the engine
  h.SetParam(4, 200.0f);
  h.SetParam(8, 1.0f);
  h.SetParam(11, 1.0f);
  h.SetParam(12, 1.0f);
  OutOfPlace io(kMono, kFrame);
  io.Run(h, std::vector<float>(kFrame, 1.0f));
  // Attenuation is (1 - 0.25) squared, 0.5625, which brings the left ear's 0.991 down to about
  // 0.558.
  EXPECT_NEAR(io.out.b.Channel(0)[10], 0.5 * 1.4051 * 1.4109068 * 0.75 * 0.75, 1e-5);  // distance 25 %
  EXPECT_NEAR(h.PluginAs<CSnd3DSourceEffect>().Processor().AttenuationGain(), 0.5625, 1e-6);
  h.Stop();
}

TEST(Spatial3DBudget, TheQuietestOfElevenWaitsAndMovesInWhenASlotFrees) {
  SettleBudget();
  Snd3DVoiceBudgetNode nodes[11];
  // Returns 2 while the node keeps both stages and 0 once the refresh has cleared them. In the
  // sort key lower means louder: node 10 has -11, node 0 has -1.
  auto refresh = [&](int i) {
    Snd3DInputSettings s;
    s.fullRendering = s.reverb = 1;
    Snd3DVoiceBudgetRefresh(&nodes[i], &s, -float(i + 1));  // node 0 the quietest
    return s.fullRendering + s.reverb;
  };
  // Nodes 0 to 9 take the ten slots. Node 10 then outranks node 0 and displaces it at once, before
  // any frame callback.
  for (int i = 0; i < 11; ++i) refresh(i);
  EXPECT_EQ(Snd3DVoiceBudgetCount(0), 10u);
  EXPECT_EQ(Snd3DVoiceBudgetCount(1), 1u);
  EXPECT_TRUE(nodes[0].OverBudget());
  Snd3DVoiceBudgetFrameCallback(0);
  for (int i = 0; i < 11; ++i) EXPECT_EQ(refresh(i), i == 0 ? 0 : 2) << i;
  Snd3DVoiceBudgetFrameCallback(0);

  // Node 5 stops: one frame later node 0 has its slot.
  for (int i = 0; i < 11; ++i)
    if (i != 5) refresh(i);
  // Node 5 was last refreshed before the previous callback, so a whole round has passed without it
  // and this callback unlinks it.
  Snd3DVoiceBudgetFrameCallback(0);
  EXPECT_FALSE(nodes[5].linked);
  EXPECT_EQ(refresh(0), 2);
  EXPECT_EQ(Snd3DVoiceBudgetCount(0), 10u);
  EXPECT_EQ(Snd3DVoiceBudgetCount(1), 0u);

  // A source that turns quiet leaves the budget at the next frame.
  refresh(5);
  Snd3DVoiceBudgetFrameCallback(0);
  for (int i = 0; i < 11; ++i) {
    Snd3DInputSettings s;
    // Key 0 ranks node 7 below even node 0 with its -1. The settings are left at their defaults
    // because only the ranking is checked.
    Snd3DVoiceBudgetRefresh(&nodes[i], &s, i == 7 ? 0.0f : -float(i + 1));
  }
  Snd3DVoiceBudgetFrameCallback(0);
  EXPECT_TRUE(nodes[7].OverBudget());
  EXPECT_FALSE(nodes[0].OverBudget());
  // The nodes are locals, so they have to leave the shared lists before they go out of scope.
  for (Snd3DVoiceBudgetNode& n : nodes) Snd3DVoiceBudgetUnregister(&n);
  EXPECT_EQ(Snd3DVoiceBudgetCount(0) + Snd3DVoiceBudgetCount(1), 0u);
}

TEST(Spatial3DBudget, ElevenSourceEffectsLeaveTheQuietestWithoutReverb) {
  SettleBudget();
  std::vector<std::unique_ptr<Harness>> sources;
  for (int i = 0; i < 11; ++i) {
    sources.push_back(std::make_unique<Harness>(SND_PLUGIN_ID_3D_SOURCE, kMono));
    Harness& h = *sources.back();
    ASSERT_EQ(h.Start(), SND_Success);
    // At 90 % the attenuation is 0.1 squared, 0.01; the next farthest, source 10 at 10 %, still
    // has 0.81.
    h.SetParam(2, i == 4 ? 90.0f : float(i));  // source 4 the farthest, so the quietest
    h.SetParam(3, 50.0f);
    h.SetParam(5, 1.0f);
    h.SetParam(8, 1.0f);
    h.SetParam(9, 1.0f);
  }
  // Source 4 executes before sources 5 to 10, so a ranking they complete can reach its rendering
  // only in a later round.
  for (int block = 0; block < 3; ++block) {
    for (auto& h : sources) {
      OutOfPlace io(kMono, kFrame);
      io.Run(*h, std::vector<float>(kFrame, 0.1f));
    }
    Snd3DVoiceBudgetFrameCallback(0);
  }
  for (int i = 0; i < 11; ++i) {
    spatial_core::SpSourceProcessor& p = sources[i]->PluginAs<CSnd3DSourceEffect>().Processor();
    EXPECT_EQ(p.Room().Combs() == nullptr, i == 4) << i;
    EXPECT_EQ(p.Binaural().Mode(), i == 4 ? spatial_core::SP_MODE_GAINS : spatial_core::SP_MODE_FULL) << i;
  }
  // There is no Stop call: destroying a harness must itself take its source out of the budget.
  sources.clear();
  EXPECT_EQ(Snd3DVoiceBudgetCount(0) + Snd3DVoiceBudgetCount(1), 0u);
}

TEST(Spatial3DSource, EachFailedMallocIsReportedAndNothingLeaks) {
  for (uint32_t id : {SND_PLUGIN_ID_3D_SOURCE, SND_PLUGIN_ID_3D_SWITCH, SND_PLUGIN_ID_ROOM_SIM}) {
    // Each plug-in gets a layout it accepts; otherwise the start could fail for its format and not
    // for memory.
    const SndChannelConfig config =
        id == SND_PLUGIN_ID_ROOM_SIM ? k51 : (id == SND_PLUGIN_ID_3D_SOURCE ? kMono : SND_CHANNEL_CONFIG_STEREO);
    const std::vector<SNDRESULT> results = plugintest::StartWithEachMallocFailing(
        Factory(id).create, Factory(id).createParams, {}, plugintest::Format{48000, config, kFrame});
    ASSERT_EQ(results.size(), 2u) << id;  // the parameters, then the plug-in
    for (SNDRESULT r : results) EXPECT_EQ(r, SND_InsufficientMemory) << id;
  }

  // A reverb that cannot be had: rendered without it; the next block gets it.
  SettleBudget();
  Harness h(SND_PLUGIN_ID_3D_SOURCE, kMono);
  ASSERT_EQ(h.Start(), SND_Success);
  h.SetParam(3, 50.0f);
  h.SetParam(9, 1.0f);
  // The reverb was switched on after Start, so its memory is requested during the next execute,
  // and that request is the one made to fail.
  h.alloc.FailAt(h.alloc.mallocs + 1);
  OutOfPlace io(kMono, kFrame);
  io.Run(h, std::vector<float>(kFrame, 0.5f));
  EXPECT_EQ(h.PluginAs<CSnd3DSourceEffect>().Processor().Room().Combs(), nullptr);
  // Input 0.5 times the plain gain of about 0.500 gives 0.250, so the failed reverb costs the
  // direct sound nothing.
  EXPECT_NEAR(io.out.b.Channel(0)[100], 0.25 * 0.7088 * 1.4109068, 1e-6);
  io.Run(h, std::vector<float>(kFrame, 0.5f));
  EXPECT_NE(h.PluginAs<CSnd3DSourceEffect>().Processor().Room().Combs(), nullptr);
  h.Stop();
}

}  // namespace
