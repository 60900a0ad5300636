// The stereo widener (260/1) and the 5.1 virtualiser (260/2).
#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>

#include "sound/partner/3d/Snd3DVirtualizers.h"
#include "sound/partner/3d/SpatialBinaural.h"
#include "sound/partner/3d/SpatialRoom.h"
#include "tests/sound/partner/3d/Spatial3DTestSupport.h"

using namespace spatialtest;

namespace {

// Runs both virtualisers through a Harness and compares their output with models put together from
// the same core filters, speakers and room. WidenerModel and SurroundModel spell out the order of
// the stages and the preset gains, so a change to a preset or to the order has to be made in both
// places. The models work in blocks of kFrame and keep their filters across blocks, so signal
// lengths must be whole multiples of it. The remaining tests cover the off state, the reaction to
// changed parameters and the accepted layouts.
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
  // The widener's whole parameter block is this one byte, its on switch.
  ASSERT_EQ(h.Start(Block().U8(1).bytes), SND_Success);
  const std::vector<float> x = sndsignal::Noise(2048, 3, 0.5);
  const Signal out = h.Run(Signal{x, x});

  // Model: low + high = x, both at -1.5 dB, then the output equaliser.
  spatial_core::SpEQSettings eq;
  // The same four bands appear in WidenerModel; the two have to stay in step.
  eq.enabled = 1;
  eq.bands[0] = {100, 0.7f, 0};
  eq.bands[1] = {180, 1, 0};
  eq.bands[2] = {700, 1, -0.7f};
  eq.bands[3] = {2100, 1, 0};
  spatial_core::SpParametricEQ model;
  model.Configure(eq);
  std::vector<float> l(2048), r(2048);
  // With equal channels the side signal 0.4 * (l - r) is zero and the virtual speakers stay
  // silent. What remains is the input times 10^(-1.5 / 20) = 0.8414.
  for (int i = 0; i < 2048; ++i) l[i] = r[i] = 0.8414f * x[i];
  model.Process(l.data(), r.data(), 1024);
  model.Process(l.data() + 1024, r.data() + 1024, 1024);
  for (int i = 0; i < 2048; ++i) {
    // The tolerance covers rounding from splitting and rejoining the bands. The two ears get the
    // same arithmetic, so they must match exactly.
    ASSERT_NEAR(out[0][i], l[i], 2e-5) << i;
    ASSERT_EQ(out[0][i], out[1][i]) << i;
  }
  h.Stop();
}

// Decibels to an amplitude factor: -1.5 gives 0.8414, 7.5 gives 2.371.
double Gain(double db) { return pow(10.0, db / 20.0); }

// A fixed virtual speaker (kind 2 side 0/1, or kind 3 loudspeaker 0-4),
// rendered in full.
spatial_core::SpBinauralSettings Speaker(int32_t kind, int32_t index) {
  spatial_core::SpBinauralSettings s;
  s.mode = spatial_core::SP_MODE_FULL;
  s.kind = kind;
  s.order = 8;
  s.sideOrIndex = index;
  return s;
}

spatial_core::SpEQSettings Eq(std::initializer_list<spatial_core::SpEQBand> bands) {
  spatial_core::SpEQSettings s;
  s.enabled = 1;
  int i = 0;
  // Fills the bands from index 0 without a bounds check, so the list must not be longer than the
  // array; callers here pass four.
  for (const spatial_core::SpEQBand& b : bands) s.bands[i++] = b;
  return s;
}

// The widener's piece, step by step from its preset: crossover, side
// extractor, gains, the two side speakers through the correction curve,
// the output equaliser. `speakers` false leaves the rendered side out.
Signal WidenerModel(const Signal& in, bool speakers) {
  using namespace spatial_core;
  // One crossover per channel, kept outside the block loop so that filter history carries on from
  // block to block.
  SpCrossoverLowpass cross[2];
  for (SpCrossoverLowpass& c : cross) c.Design(100, 0, 0.81f);
  SpBinauralSource side[2];
  for (int s = 0; s < 2; ++s) side[s].Configure(1, Speaker(SP_LOOKUP_SIDE, s));
  SpEQUnit correction;
  correction.Configure(SpEQSelect{1, 0, {0, 0, 0, 0}});
  SpParametricEQ output;
  output.Configure(Eq({{100, 0.7f, 0}, {180, 1, 0}, {700, 1, -0.7f}, {2100, 1, 0}}));
  Signal out = in;
  const float direct = Gain(-1.5), low = Gain(-1.5), sideGain = Gain(7.5);
  for (size_t at = 0; at < in[0].size(); at += kFrame) {
    float* l = out[0].data() + at;
    float* r = out[1].data() + at;
    float lowL[kFrame], lowR[kFrame], f[kFrame], g[kFrame], aL[kFrame], aR[kFrame], bL[kFrame], bR[kFrame];
    // Split leaves the high band in `l` and puts the low band in `lowL`. Only the high band goes
    // through the side extractor; the low band rejoins further down.
    cross[0].Split(l, lowL, kFrame);
    cross[1].Split(r, lowR, kFrame);
    for (int i = 0; i < kFrame; ++i) {
      // Taken from both channels before either changes. For l = 1, r = 0: f = 0.4, so l becomes
      // 0.6 and r 0.4 before the direct gain. The sum stays 1 while the difference shrinks to 0.2.
      f[i] = 0.4f * (l[i] - r[i]);
      l[i] = (l[i] - f[i]) * direct;
      r[i] = (r[i] + f[i]) * direct;
      // The side gain comes after the direct lines have used the plain `f`; applied earlier, it
      // would remove 2.371 times too much from the fronts.
      f[i] *= sideGain;
      g[i] = -f[i];
    }
    side[0].Process(aL, aR, f, kFrame);
    side[1].Process(bL, bR, g, kFrame);
    // Both speakers reach both ears, so they are summed per ear first and share a single
    // correction unit.
    for (int i = 0; i < kFrame; ++i) aL[i] += bL[i], aR[i] += bR[i];
    correction.Process(aL, aR, kFrame);
    for (int i = 0; i < kFrame; ++i) {
      // The low band is added after the correction, so it passes only through the output
      // equaliser.
      l[i] += low * lowL[i] + (speakers ? aL[i] : 0.0f);
      r[i] += low * lowR[i] + (speakers ? aR[i] : 0.0f);
    }
    output.Process(l, r, kFrame);
  }
  return out;
}

TEST(Spatial3DSwitch, SideSignalIsRenderedToBothEars) {
  Harness h(SND_PLUGIN_ID_3D_SWITCH);
  ASSERT_EQ(h.Start(), SND_Success);
  h.SetParam(0, 1.0f);
  // Different seeds and levels keep l - r well away from zero, so the side speakers have something
  // to play.
  const Signal x{sndsignal::Noise(4096, 4, 0.3), sndsignal::Noise(4096, 5, 0.1)};
  const Signal out = h.Run(x);
  const Signal model = WidenerModel(x, true), unrendered = WidenerModel(x, false);
  for (int c = 0; c < 2; ++c) {
    for (int i = 0; i < 4096; ++i) ASSERT_NEAR(out[c][i], model[c][i], 1e-4) << c << " " << i;
    // The side speakers are a large part of each ear.
    std::vector<float> rendered(4096);
    // The output equaliser is linear, so subtracting the two models leaves just the side speakers'
    // share.
    for (int i = 0; i < 4096; ++i) rendered[i] = model[c][i] - unrendered[c][i];
    EXPECT_GT(sndsignal::Rms(rendered, 1024), 0.3 * sndsignal::Rms(out[c], 1024)) << c;
  }
  // The filters hold history from the run above; after the reset and with the switch off, none of
  // it may leak into the output.
  h.Instance()->Reset();
  h.SetParam(0, 0.0f);
  const Signal passed = h.Run(x);
  EXPECT_EQ(passed, x);
  h.Stop();
}

// The 5.1 piece, step by step from its preset: channel gains, the side
// extractor on the front pair, five loudspeakers, the correction and the
// front and rear equalisers, the room, half the low-frequency channel and
// the output equaliser.
Signal SurroundModel(const Signal& in, const spatial_core::SpRoomSettings& roomSettings,
                     spatial_memory::MANAGER manager) {
  using namespace spatial_core;
  SpBinauralSource speaker[5];
  // Maps feed order to loudspeaker index: feeds 0 and 1, the side pair, go to loudspeakers 1 and
  // 2, the centre to 0, the surrounds to 3 and 4. It must stay aligned with `feeds` below.
  const int32_t index[5] = {1, 2, 0, 3, 4};
  for (int s = 0; s < 5; ++s) speaker[s].Configure(1, Speaker(SP_LOOKUP_SPEAKER, index[s]));
  // One unit for the front pair and one for the rear pair; the centre gets no correction.
  SpEQUnit correction[2];
  for (SpEQUnit& u : correction) u.Configure(SpEQSelect{1, 1, {-3.4f, -7.5f, -4.4f, -3.5f}});
  SpParametricEQ front, rear, output;
  front.Configure(Eq({{200, 1, 1.1f}, {500, 1, 0}, {8400, 1, 1.5f}, {17000, 1, 1.5f}}));
  rear.Configure(Eq({{30, 0.42f, -12}, {120, 1, -3.2f}, {250, 1, -3.2f}, {1800, 0.54f, -0.2f}}));
  output.Configure(Eq({{75, 1, 0}, {200, 1, 0}, {4000, 1, 0}, {10000, 1, 0}}));
  SpRoomModel room(manager);
  room.Configure(roomSettings);
  // Input order is left, right, centre, low frequency, then two surrounds. The factors come to
  // about 2.985 twice, 0.9333, 0.06745 and 1.694 twice, the values the preset test reads from the
  // plug-in.
  const float gain[6] = {float(Gain(12.5) * 0.7079), float(Gain(12.5) * 0.7079), float(Gain(-0.6)),
                         float(Gain(-17.4) * 0.5), float(Gain(10.6) * 0.5), float(Gain(10.6) * 0.5)};
  const float direct = Gain(-3.0) * 0.35395;
  // Six channels as in the plug-in, but only the first two are written; the others stay zero.
  Signal out(6, std::vector<float>(in[0].size(), 0.0f));
  for (size_t at = 0; at < in[0].size(); at += kFrame) {
    float ch[6][kFrame], f[kFrame], g[kFrame], render[5][2][kFrame];
    for (int c = 0; c < 6; ++c)
      for (int i = 0; i < kFrame; ++i) ch[c][i] = in[c][at + i] * gain[c];
    for (int i = 0; i < kFrame; ++i) {
      // For left = 1, right = 0: ch[0] is 2.985 and f is 1.194, so the direct pair becomes 0.449
      // and 0.299. Unlike the widener, the side feed gets no further gain.
      f[i] = 0.4f * (ch[0][i] - ch[1][i]);
      g[i] = -f[i];
      ch[0][i] = (ch[0][i] - f[i]) * direct;
      ch[1][i] = (ch[1][i] + f[i]) * direct;
    }
    const float* feeds[5] = {f, g, ch[2], ch[4], ch[5]};
    for (int s = 0; s < 5; ++s) speaker[s].Process(render[s][0], render[s][1], feeds[s], kFrame);
    // Folds each pair into its first slot: render[0] becomes the front pair and render[3] the rear
    // pair, while render[2] stays the centre.
    for (int e = 0; e < 2; ++e)
      for (int i = 0; i < kFrame; ++i) render[0][e][i] += render[1][e][i], render[3][e][i] += render[4][e][i];
    // Runs before the direct signal is added below, so the direct fronts pass the front equaliser
    // but not the correction.
    correction[0].Process(render[0][0], render[0][1], kFrame);
    correction[1].Process(render[3][0], render[3][1], kFrame);
    for (int e = 0; e < 2; ++e)
      for (int i = 0; i < kFrame; ++i) render[0][e][i] += ch[e][i];
    front.Process(render[0][0], render[0][1], kFrame);
    rear.Process(render[3][0], render[3][1], kFrame);
    float* l = out[0].data() + at;
    float* r = out[1].data() + at;
    for (int i = 0; i < kFrame; ++i) {
      l[i] = render[0][0][i] + render[2][0][i] + render[3][0][i];
      r[i] = render[0][1][i] + render[2][1][i] + render[3][1][i];
    }
    // The low-frequency channel joins after the room and so gets no attenuation or reverb, but the
    // output equaliser still covers it.
    room.Process(l, r, kFrame);
    for (int i = 0; i < kFrame; ++i) l[i] += 0.5f * ch[3][i], r[i] += 0.5f * ch[3][i];
    output.Process(l, r, kFrame);
  }
  return out;
}

// Returns 0 on success and 1 when malloc gives null; `*out` is written either way. The first
// argument is the manager's context, null here and unused.
int HeapAllocate(void*, void** out, size_t size) {
  *out = malloc(size);
  return *out ? 0 : 1;
}
// free accepts null, so releasing a null block does nothing.
void HeapRelease(void*, void* block) { free(block); }

// Every channel of a 5.1 bed at once, each its own noise, against the
// model: without the room, with the reverberator and with the room
// simulation (distance 50 %, room 40 %).
TEST(Spatial3DRoomSim, RendersTheBedAsItsModelDoes) {
  struct Case {
    uint8_t roomOn, roomSim;
  };
  for (const Case c : {Case{0, 0}, Case{1, 0}, Case{1, 1}}) {
    Harness h(SND_PLUGIN_ID_ROOM_SIM, k51);
    ASSERT_EQ(h.Start(Block().U8(1).U8(c.roomOn).F32(50).F32(40).U8(c.roomSim).bytes), SND_Success);
    Signal x;
    // Seeds 20 to 25 and levels 0.05 to 0.30 differ per channel, so two swapped channels would not
    // cancel out in the comparison.
    for (uint32_t ch = 0; ch < 6; ++ch) x.push_back(sndsignal::Noise(3072, 20 + ch, 0.05 * (ch + 1)));
    const Signal out = h.Run(x);
    spatial_core::SpRoomSettings room;
    // One switch drives both stages, so the case with the room off also has no distance
    // attenuation.
    room.attenuation = room.reverb = c.roomOn;
    room.law = 1;
    room.kind = c.roomSim ? spatial_core::SP_REVERB_ROOM_SIM : spatial_core::SP_REVERB_COMBS;
    room.distance = 50;
    room.room = 40;
    const Signal model = SurroundModel(x, room, spatial_memory::MANAGER{HeapAllocate, HeapRelease, nullptr});
    for (int ch = 0; ch < 2; ++ch)
      for (int i = 0; i < 3072; ++i)
        ASSERT_NEAR(out[ch][i], model[ch][i], 2e-4) << int(c.roomOn) << int(c.roomSim) << " ch " << ch << " " << i;
    for (int ch = 2; ch < 6; ++ch) EXPECT_EQ(sndsignal::Peak(out[ch]), 0.0);
    h.Stop();
  }
}

TEST(Spatial3DRoomSim, OffDownmixesAndSilencesTheOtherChannels) {
  Harness h(SND_PLUGIN_ID_ROOM_SIM, k51);
  ASSERT_EQ(h.Start(), SND_Success);
  Signal x(6, std::vector<float>(512, 0.0f));
  // Only the centre carries signal, so each ear shows the centre's downmix factor alone. Off is
  // thus not a pass-through here, unlike in the widener.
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
  // Two flags, two floats and one flag: 1 + 1 + 4 + 4 + 1 = 11 bytes, in the order of ids 0 to 4.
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
  // The gain is (1 - distance / 100) squared: 50 gives 0.25, and the 80 set below gives 0.04.
  EXPECT_NEAR(dsp.Room().AttenuationGain(), 0.25, 1e-6);
  EXPECT_NE(dsp.Room().RoomSim(), nullptr);
  for (int c = 2; c < 6; ++c) EXPECT_EQ(sndsignal::Peak(out[c]), 0.0);
  EXPECT_GT(sndsignal::Rms(out[0]), 0.0);

  // Only the distance changes: the room follows at the next buffer.
  h.SetParam(2, 80.0f);
  h.Execute(x, 0, SND_DataReady, nullptr);
  EXPECT_NEAR(dsp.Room().AttenuationGain(), 0.04, 1e-6);
  // The two reverbs replace each other: once the change is applied, the room simulation is gone
  // and the combs exist.
  h.SetParam(4, 0.0f);  // the reverberator instead
  h.Execute(x, 0, SND_DataReady, nullptr);
  EXPECT_EQ(dsp.Room().RoomSim(), nullptr);
  EXPECT_NE(dsp.Room().Combs(), nullptr);
  // Switching off takes effect at the next buffer too, and the reverberator is released with it.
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
  // The layout itself must match, not just the channel count: an anonymous two-channel
  // configuration is refused although stereo is accepted.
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
    // Stop is also called after a refused start, so it has to cope with a plug-in that never ran.
    h.Stop();
  }
  CSnd3DSwitchParams s;
  CSndRoomSimParams r;
  const float one = 1.0f;
  // Each set refuses the id just past its last one: the widener has only id 0, the virtualiser ids
  // 0 to 4.
  EXPECT_EQ(s.SetParam(1, &one, 4), SND_InvalidParameter);
  EXPECT_EQ(s.SetParam(0, &one, 4), SND_Success);
  EXPECT_EQ(r.SetParam(5, &one, 4), SND_InvalidParameter);
  EXPECT_EQ(r.SetParam(4, &one, 4), SND_Success);
}

}  // namespace
