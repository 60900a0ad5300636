// The stereo widener (260/1) and the 5.1 virtualiser (260/2).
#include <gtest/gtest.h>

#include "sound/partner/3d/Snd3DVirtualizers.h"
#include "tests/sound/partner/3d/Spatial3DTestSupport.h"

using namespace spatialtest;

namespace {

TEST(Spatial3DSwitch, OffLeavesTheBufferBitIdentical) {
  Harness h(SND_PLUGIN_ID_3D_SWITCH);
  ASSERT_EQ(h.Start(), SND_Success);
  EXPECT_EQ(h.info.bInPlace, 1);
  const Signal x{sndsignal::Noise(3000, 1), sndsignal::Noise(3000, 2)};
  EXPECT_EQ(h.Run(x), x);
  h.Stop();
}

TEST(Spatial3DSwitch, MonoInputKeepsOnlyTheDirectPathThroughTheOutputEqualiser) {
  Harness h(SND_PLUGIN_ID_3D_SWITCH);
  ASSERT_EQ(h.Start(Block().U8(1).bytes), SND_Success);
  const std::vector<float> x = sndsignal::Noise(2048, 3, 0.5);
  const Signal out = h.Run(Signal{x, x});

  // Model: low + high = x, both at -1.5 dB, then the output equaliser.
  spatial_core::SpEQSettings eq;
  eq.enabled = 1;
  eq.bands[0] = {100, 0.7f, 0};
  eq.bands[1] = {180, 1, 0};
  eq.bands[2] = {700, 1, -0.7f};
  eq.bands[3] = {2100, 1, 0};
  spatial_core::SpParametricEQ model;
  model.Configure(eq);
  std::vector<float> l(2048), r(2048);
  for (int i = 0; i < 2048; ++i) l[i] = r[i] = 0.8414f * x[i];
  model.Process(l.data(), r.data(), 1024);
  model.Process(l.data() + 1024, r.data() + 1024, 1024);
  for (int i = 0; i < 2048; ++i) {
    ASSERT_NEAR(out[0][i], l[i], 2e-5) << i;
    ASSERT_EQ(out[0][i], out[1][i]) << i;
  }
  h.Stop();
}

TEST(Spatial3DSwitch, SideSignalIsRenderedToBothEars) {
  Harness h(SND_PLUGIN_ID_3D_SWITCH);
  ASSERT_EQ(h.Start(), SND_Success);
  h.SetParam(0, 1.0f);
  const std::vector<float> x = sndsignal::Noise(4096, 4, 0.3);
  const Signal out = h.Run(Signal{x, std::vector<float>(4096, 0.0f)});
  // Without the virtual speakers, a hard-left input stays out of the right ear.
  EXPECT_GT(sndsignal::Rms(out[1], 1024), 0.1 * sndsignal::Rms(out[0], 1024));
  h.Instance()->Reset();
  h.SetParam(0, 0.0f);
  const Signal passed = h.Run(Signal{x, x});
  EXPECT_EQ(passed[0], x);
  h.Stop();
}

TEST(Spatial3DRoomSim, OffDownmixesAndSilencesTheOtherChannels) {
  Harness h(SND_PLUGIN_ID_ROOM_SIM, k51);
  ASSERT_EQ(h.Start(), SND_Success);
  Signal x(6, std::vector<float>(512, 0.0f));
  x[2] = std::vector<float>(512, 1.0f);
  const Signal out = h.Run(x);
  for (int i = 0; i < 512; ++i) {
    ASSERT_EQ(out[0][i], 0.70710677f);
    ASSERT_EQ(out[1][i], 0.70710677f);
    for (int c = 2; c < 6; ++c) ASSERT_EQ(out[c][i], 0.0f);
  }
  h.Stop();
}

TEST(Spatial3DRoomSim, PresetGainsAndReapplicationOnAnyChange) {
  Harness h(SND_PLUGIN_ID_ROOM_SIM, k51);
  const Block b = Block().U8(1).U8(1).F32(50).F32(40).U8(1);
  ASSERT_EQ(b.bytes.size(), 11u);
  ASSERT_EQ(h.Start(b.bytes), SND_Success);
  Signal x(6, sndsignal::Noise(1024, 7, 0.1));
  Signal out;
  h.Execute(x, 0, SND_DataReady, &out);
  spatial_core::SpSurroundVirtualizer& dsp = h.PluginAs<CSndRoomSimEffect>().Dsp();
  EXPECT_NEAR(dsp.frontGain, 2.985, 1e-3);
  EXPECT_NEAR(dsp.centreGain, 0.9333, 1e-4);
  EXPECT_NEAR(dsp.lowGain, 0.06745, 1e-5);
  EXPECT_NEAR(dsp.surroundGain, 1.694, 1e-3);
  EXPECT_NEAR(dsp.directGain, 0.2506, 1e-4);
  EXPECT_NEAR(dsp.Room().AttenuationGain(), 0.25, 1e-6);
  EXPECT_NE(dsp.Room().RoomSim(), nullptr);
  for (int c = 2; c < 6; ++c) EXPECT_EQ(sndsignal::Peak(out[c]), 0.0);
  EXPECT_GT(sndsignal::Rms(out[0]), 0.0);

  // Only the distance changes: the room follows at the next buffer.
  h.SetParam(2, 80.0f);
  h.Execute(x, 0, SND_DataReady, nullptr);
  EXPECT_NEAR(dsp.Room().AttenuationGain(), 0.04, 1e-6);
  h.SetParam(4, 0.0f);  // the reverberator instead
  h.Execute(x, 0, SND_DataReady, nullptr);
  EXPECT_EQ(dsp.Room().RoomSim(), nullptr);
  EXPECT_NE(dsp.Room().Combs(), nullptr);
  h.SetParam(0, 0.0f);
  h.Execute(x, 0, SND_DataReady, nullptr);
  EXPECT_FALSE(dsp.On());
  EXPECT_EQ(dsp.Room().Combs(), nullptr);
  h.Stop();
}

TEST(Spatial3DVirtualizers, OnlyTheirOwnSpeakerLayouts) {
  struct Case {
    uint32_t id;
    SndChannelConfig config;
    SNDRESULT result;
  };
  const Case cases[] = {
      {SND_PLUGIN_ID_3D_SWITCH, SND_CHANNEL_CONFIG_STEREO, SND_Success},
      {SND_PLUGIN_ID_3D_SWITCH, kMono, 78},
      {SND_PLUGIN_ID_3D_SWITCH, k51, 78},
      {SND_PLUGIN_ID_3D_SWITCH, SndAnonymousChannelConfig(2), 78},
      {SND_PLUGIN_ID_ROOM_SIM, k51, SND_Success},
      {SND_PLUGIN_ID_ROOM_SIM, SndStandardChannelConfig(0x3F), 78},
      {SND_PLUGIN_ID_ROOM_SIM, SND_CHANNEL_CONFIG_STEREO, 78},
  };
  for (const Case& c : cases) {
    Harness h(c.id, c.config);
    EXPECT_EQ(h.Start(), c.result) << c.id << " " << std::hex << c.config;
    h.Stop();
  }
  CSnd3DSwitchParams s;
  CSndRoomSimParams r;
  const float one = 1.0f;
  EXPECT_EQ(s.SetParam(1, &one, 4), SND_InvalidParameter);
  EXPECT_EQ(s.SetParam(0, &one, 4), SND_Success);
  EXPECT_EQ(r.SetParam(5, &one, 4), SND_InvalidParameter);
  EXPECT_EQ(r.SetParam(4, &one, 4), SND_Success);
}

}  // namespace
