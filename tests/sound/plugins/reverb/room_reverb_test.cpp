// The room reverb: its structure from the defaults, the early reflections
// of the default pattern, the output layouts, the decay and the lifecycle.
#include <gtest/gtest.h>
#include <math.h>

#include <algorithm>
#include <complex>
#include <limits>
#include <vector>

#include "ReverbTestSupport.h"
#include "sound/plugins/reverb/SndRoomReverb.h"

namespace {

using namespace reverbtest;
using sndsignal::Impulse;

CSndRoomReverbEffect& Room(Harness& h) { return h.PluginAs<CSndRoomReverbEffect>(); }
CSndRoomReverbParams& RoomParams(Harness& h) { return h.ParamsAs<CSndRoomReverbParams>(); }

// The unit lengths as the voicing describes them: 4N draws of the
// generator spread from the shortest to twice the span, sorted, each made
// odd and free of small odd divisors, and distinct from its predecessor.
std::vector<uint32_t> ModelUnitLengths(uint32_t n, uint32_t fs) {
  const float lmax = 8.0f + (50.0f - 8.0f) * 0.01f * 80.0f, ratio = 0.1f + (0.8f - 0.1f) * 0.01f * 100.0f;
  const float lmin = lmax * ratio, span = 2.0f * (lmax - lmin);
  uint32_t x = 7032007u;
  std::vector<float> ms(4 * n);
  for (uint32_t i = 0; i < 4 * n; ++i) {
    x = x * 196314165u + 907633515u;
    const float base = lmin + span * float(i) / float(4 * n - 1);
    ms[i] = base + float(x) * 2.3283064365386963e-10f * (2.0f * 0.01f * base);
  }
  std::sort(ms.begin(), ms.end());
  std::vector<uint32_t> out;
  uint32_t previous = 0;
  for (float v : ms) {
    uint32_t len = uint32_t(v * 0.001f * float(fs)) | 1u;
    const uint32_t limit = uint32_t(sqrt(double(len))) + 1;
    auto composite = [&](uint32_t l) {
      for (uint32_t k = 3; k < limit; k += 2)
        if (l % k == 0) return true;
      return false;
    };
    while (composite(len) || len == previous) len += 2;
    out.push_back(previous = len);
  }
  return out;
}

TEST(RoomReverb, DefaultsBuildTheStructureTheVoicingDescribes) {
  Harness h(SND_PLUGIN_ID_ROOM_REVERB);
  ASSERT_EQ(h.Start(), SND_Success);
  CSndRoomReverbEffect& r = Room(h);
  EXPECT_EQ(r.ReflectionsPreDelay().Length(), 1332u);
  EXPECT_EQ(r.TailFrames(), 58800u);
  ASSERT_EQ(r.UnitCount(), 8u);
  EXPECT_FLOAT_EQ(r.TailNormalisation(), float(1.0 / sqrt(8.0)));
  const std::vector<uint32_t> model = ModelUnitLengths(8, 48000);
  for (uint32_t j = 0; j < 8; ++j)
    for (int k = 0; k < 4; ++k) {
      const uint32_t length = r.Unit(j).lines[k].Length();
      EXPECT_EQ(length, model[k * 8 + j]) << j << "/" << k;
      EXPECT_EQ(length % 2, 1u);
      EXPECT_GE(length, uint32_t(33.28 * 48)) << j << "/" << k;
      EXPECT_LE(length, uint32_t(49.92 * 1.02 * 48) + 8) << j << "/" << k;
    }
  for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(r.Allpass(k).Gain(), 0.61803f) << k;
  EXPECT_LT(r.Allpass(0).Length(), r.Allpass(3).Length());
}

TEST(RoomReverb, DiffusionOpensTheAllpassesLongestFirst) {
  const struct {
    float diffusion;
    float gains[4];
  } cases[] = {{100, {0.61803f, 0.61803f, 0.61803f, 0.61803f}},
               {50, {0, 0, 0.61803f, 0.61803f}},
               {25, {0, 0, 0, 0.61803f}},
               {0, {0, 0, 0, 0}}};
  for (const auto& c : cases) {
    Harness h(SND_PLUGIN_ID_ROOM_REVERB);
    ASSERT_EQ(h.Start(), SND_Success);
    ASSERT_EQ(h.SetParam(15, c.diffusion), SND_Success);
    h.Execute(Both(std::vector<float>(1024, 0.0f)), 0, SND_DataReady, nullptr);
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(Room(h).Allpass(k).Gain(), c.gains[k], 1e-6) << c.diffusion << " " << k;
  }
}

// A unit impulse on the left and right channels: the dry sample, then the
// default pattern's first taps (the two within four samples of the first
// dropped), scaled by the mono sum (sqrt 2) and the reflections level
// (0.1); with a centre channel beside them, the same taps from a mono sum
// over three channels (sqrt 2/3 of the stereo one).
TEST(RoomReverb, ImpulseGivesTheDefaultPatternsFirstReflections) {
  const struct {
    float scale;
    std::vector<std::pair<size_t, float>> left, right;
  } cases[] = {
      {0, {{0, 1.0f}, {1332, 0.0550f}, {1404, 0.0877f}}, {{0, 1.0f}, {1332, 0.0754f}, {1476, 0.0485f}}},
      {100, {{0, 1.0f}, {2664, 0.0550f}, {2808, 0.0877f}}, {{0, 1.0f}, {2664, 0.0754f}, {2952, 0.0485f}}},
  };
  for (const auto& c : cases)
    for (const SndChannelConfig config : {SND_CHANNEL_CONFIG_STEREO, SndStandardChannelConfig(0x7)}) {
      Harness h(SND_PLUGIN_ID_ROOM_REVERB, config);
      ASSERT_EQ(h.Start(), SND_Success);
      ASSERT_EQ(h.SetParam(2, c.scale), SND_Success);
      h.SetParam(62, -300.0f);  // the reflections alone
      Signal out;
      Signal in = Both(Impulse(4096));
      in.resize(SndChannelCount(config), std::vector<float>(4096, 0.0f));
      for (size_t at = 0; at < 4096; at += kFrame) h.Execute(in, at, SND_DataReady, &out);
      if (c.scale == 100) EXPECT_EQ(Room(h).ReflectionsPreDelay().Length(), 2664u);
      const float sum = config == SND_CHANNEL_CONFIG_STEREO ? 1.0f : sqrtf(2.0f / 3.0f);
      for (int side = 0; side < 2; ++side) {
        const auto& taps = side ? c.right : c.left;
        for (const auto& [at, value] : taps)
          EXPECT_NEAR(out[side][at], at == 0 ? value : value * sum, 5e-5) << std::hex << config << " " << side << " @" << std::dec << at;
        // Nothing before the first reflection but the dry sample.
        EXPECT_EQ(sndsignal::Peak(out[side], 1, taps[1].first), 0.0) << std::hex << config << " " << side;
      }
    }
}

// Where each layout's reverberation goes: named channels carry the dry
// signal and reverb, channels the layouts do not name keep their input.
TEST(RoomReverb, LayoutsRouteTheTailAsNamed) {
  const struct {
    const char* name;
    uint32_t mask;
    std::vector<int> wet;        // channels that gain reverberation
    std::vector<int> untouched;  // channels that keep their input exactly
  } cases[] = {
      {"7.1", 0x63F, {0, 1, 2, 3, 4, 7}, {5, 6}},
      {"3.0", 0x7, {0, 1, 2}, {}},
      {"2.1", 0xB, {0, 1, 2}, {}},
      {"LFE only", 0x8, {}, {0}},
  };
  for (const auto& c : cases) {
    const SndChannelConfig config = SndStandardChannelConfig(c.mask);
    Harness h(SND_PLUGIN_ID_ROOM_REVERB, config);
    ASSERT_EQ(h.Start(), SND_Success) << c.name;
    h.SetParam(53, 0.0f);  // the LFE output at full level
    const uint32_t channels = SndChannelCount(config);
    Signal in(channels, std::vector<float>(16384, 0.0f));
    for (auto& ch : in) ch[0] = 0.5f;
    for (size_t k = 0; k < in[channels - 1].size(); ++k) in[channels - 1][k] += k == 10 ? 0.25f : 0.0f;
    Signal out;
    for (size_t at = 0; at < 16384; at += kFrame) h.Execute(in, at, SND_DataReady, &out);
    for (int ch : c.wet) EXPECT_GT(sndsignal::Rms(out[ch], 2000), 1e-4) << c.name << " channel " << ch;
    for (int ch : c.untouched) EXPECT_EQ(out[ch], in[ch]) << c.name << " channel " << ch;
    if (c.mask == 0x7) EXPECT_TRUE(RoomParams(h).levels.front == 1.0f && RoomParams(h).levels.rear == 1.0f);
  }
}

// The tail starts after the reverb delay; a run-time change of the delays
// rebuilds them.
TEST(RoomReverb, DelaysPlaceTheTailAndFollowChanges) {
  auto onset = [](float reverbDelayMs) {
    Harness h(SND_PLUGIN_ID_ROOM_REVERB, SND_CHANNEL_CONFIG_MONO_CENTER);
    EXPECT_EQ(h.Start(), SND_Success);
    h.SetParam(4, 0.0f);     // reflections off
    h.SetParam(60, -300.0f);  // no dry signal
    h.SetParam(1, reverbDelayMs);
    // A silent buffer first: the dry level glides to 0 across it.
    const Signal in{Impulse(5 * kFrame, kFrame)};
    h.Execute(in, 0, SND_DataReady, nullptr);
    Signal out;
    for (size_t at = kFrame; at < in[0].size(); at += kFrame) h.Execute(in, at, SND_DataReady, &out);
    size_t first = 0;
    while (first < out[0].size() && fabsf(out[0][first]) < 1e-6f) ++first;
    return first;
  };
  const size_t late = onset(25.0f), early = onset(0.0f);
  EXPECT_GE(late, 1200u + uint32_t(33.28 * 48));
  EXPECT_EQ(late - early, 1200u);

  Harness h(SND_PLUGIN_ID_ROOM_REVERB, SndStandardChannelConfig(0x3F));
  ASSERT_EQ(h.Start(), SND_Success);
  EXPECT_EQ(Room(h).RearDelay(0).Length(), 1920u);  // 40 ms
  h.SetParam(3, 80.0f);
  h.Execute(Signal(6, std::vector<float>(kFrame, 0.0f)), 0, SND_DataReady, nullptr);
  EXPECT_EQ(Room(h).RearDelay(0).Length(), 3840u);
  EXPECT_EQ(Room(h).RearDelay(1).Length(), 3840u);
}

// The gain of a biquad of the design the equaliser names (0 low shelf,
// 1 peaking, 2 high shelf) at `f` Hz, in double precision.
double BandGain(int type, double fs, double f0, double gainDb, double q, double f) {
  const double A = pow(10.0, gainDb / 40.0), w0 = 2.0 * M_PI * f0 / fs, c = cos(w0), s = sin(w0);
  const double beta = 2.0 * sqrt(A) * s * M_SQRT1_2, alpha = s / (2.0 * q);
  double b[3], a[3];
  if (type == 0) {
    b[0] = A * ((A + 1) - (A - 1) * c + beta), b[1] = 2 * A * ((A - 1) - (A + 1) * c);
    b[2] = A * ((A + 1) - (A - 1) * c - beta);
    a[0] = (A + 1) + (A - 1) * c + beta, a[1] = -2 * ((A - 1) + (A + 1) * c), a[2] = (A + 1) + (A - 1) * c - beta;
  } else if (type == 1) {
    b[0] = 1 + alpha * A, b[1] = -2 * c, b[2] = 1 - alpha * A;
    a[0] = 1 + alpha / A, a[1] = -2 * c, a[2] = 1 - alpha / A;
  } else {
    b[0] = A * ((A + 1) + (A - 1) * c + beta), b[1] = -2 * A * ((A - 1) + (A + 1) * c);
    b[2] = A * ((A + 1) + (A - 1) * c - beta);
    a[0] = (A + 1) - (A - 1) * c + beta, a[1] = 2 * ((A - 1) - (A + 1) * c), a[2] = (A + 1) - (A - 1) * c - beta;
  }
  const std::complex<double> z1 = std::polar(1.0, -2.0 * M_PI * f / fs), z2 = z1 * z1;
  return std::abs((b[0] + b[1] * z1 + b[2] * z2) / (a[0] + a[1] * z1 + a[2] * z2));
}

// The three equaliser bands on the input: a steady sine comes out of the
// reverberation scaled by the three bands' gain at its frequency (the
// reverb is linear, so the bands may sit before it), as a biquad model of
// each band's design says.
TEST(RoomReverb, EqualiserBandsShapeTheInputAsTheirDesignsSay) {
  const struct {
    int type;
    float frequency, gainDb, q;
  } bands[3] = {{0, 200, 9, 1}, {1, 1000, -12, 2}, {2, 8000, 6, 1}};
  auto level = [&](bool eq, double f) {
    Harness h(SND_PLUGIN_ID_ROOM_REVERB);
    EXPECT_EQ(h.Start(), SND_Success);
    h.SetParam(60, -300.0f);  // no dry signal
    h.SetParam(10, 0.3f);     // a short tail, settled within the first half
    const uint8_t on = eq ? 1 : 0;
    h.Params()->SetParam(20, &on, 1);
    for (uint16_t b = 0; b < 3; ++b) {  // positions stay 3: on the input
      const uint32_t type = uint32_t(bands[b].type);
      h.Params()->SetParam(uint16_t(22 + 5 * b), &type, 4);
      h.SetParam(uint16_t(23 + 5 * b), bands[b].gainDb);
      h.SetParam(uint16_t(24 + 5 * b), bands[b].frequency);
      h.SetParam(uint16_t(25 + 5 * b), bands[b].q);
    }
    const Signal in = Both(sndsignal::Sine(f, 0.25, 48 * kFrame));
    Signal out;
    for (size_t at = 0; at < in[0].size(); at += kFrame) h.Execute(in, at, SND_DataReady, &out);
    return sndsignal::Magnitude(out[0], f, kRate, 24 * kFrame, 48 * kFrame);
  };
  for (double f : {50.0, 200.0, 1000.0, 2500.0, 12000.0}) {
    double model = 1.0;
    for (const auto& b : bands) model *= BandGain(b.type, kRate, b.frequency, b.gainDb, b.q, f);
    const double plain = level(false, f);
    ASSERT_GT(plain, 1e-4) << f;
    EXPECT_NEAR(sndsignal::Db(level(true, f) / plain), sndsignal::Db(model), 0.1) << f << " Hz";
  }
}

// Behind the listener the reflections come the rear delay (40 ms) after
// those in front. On an auxiliary bus the dry signal is gone from the
// start, and stays gone when the dry level is set again while playing.
TEST(RoomReverb, RearReflectionsComeLaterAndAnAuxiliaryBusDropsTheDry) {
  auto first = [](const std::vector<float>& x, size_t from) {
    for (size_t i = from; i < x.size(); ++i)
      if (fabsf(x[i]) > 1e-6f) return int(i - from);  // not the tail, 300 dB down
    return -1;
  };
  for (bool aux : {false, true}) {
    Harness h(SND_PLUGIN_ID_ROOM_REVERB, SndStandardChannelConfig(0x3F));  // FL FR FC BL BR, the LFE last
    h.context.onAuxBus = aux;
    ASSERT_EQ(h.Start(), SND_Success);
    h.SetParam(62, -300.0f);  // the reflections alone
    Signal in(6, std::vector<float>(16 * kFrame, 0.0f)), out;
    in[0][0] = 1.0f;
    for (size_t at = 0; at < 8 * kFrame; at += kFrame) h.Execute(in, at, SND_DataReady, &out);
    EXPECT_EQ(first(out[0], 0), aux ? 1332 : 0) << aux;  // the reflections' pre-delay: 27.75 ms
    EXPECT_EQ(first(out[3], 0), 1332 + 1920) << aux;
    EXPECT_EQ(first(out[4], 0), 1332 + 1920) << aux;
    // The dry level set again: a coefficient update.
    h.SetParam(60, 0.0f);
    in[0][8 * kFrame + 100] = 1.0f;
    for (size_t at = 8 * kFrame; at < 16 * kFrame; at += kFrame) h.Execute(in, at, SND_DataReady, &out);
    EXPECT_NEAR(out[0][8 * kFrame + 100], aux ? 0.0f : 1.0f, 1e-6) << aux;
  }
}

TEST(RoomReverb, DecaysInTheReverbTimeAndStaysFinite) {
  for (float t : {0.5f, 1.2f, 3.0f}) {
    Harness h(SND_PLUGIN_ID_ROOM_REVERB, SND_CHANNEL_CONFIG_MONO_CENTER);
    ASSERT_EQ(h.Start(), SND_Success);
    h.SetParam(10, t);
    h.SetParam(11, 1.0f);
    h.SetParam(4, 0.0f);   // reflections off
    h.SetParam(60, -200.0f);  // no dry signal
    const uint32_t frames = uint32_t((t * 1.5 + 0.2) * kRate) / kFrame * kFrame;
    Signal in{Impulse(frames)};
    Signal out;
    for (size_t at = 0; at < frames; at += kFrame) h.Execute(in, at, SND_DataReady, &out);
    // From the tail's onset (the reverb delay and the shortest lines).
    const std::vector<float> tail(out[0].begin() + 2400, out[0].end());
    const double measured = DecayTime(tail);
    EXPECT_NEAR(measured, t, 0.1 * t) << t;
  }
  Harness h(SND_PLUGIN_ID_ROOM_REVERB);
  ASSERT_EQ(h.Start(), SND_Success);
  // Long enough for a feedback path that grows to pass any bound.
  const Signal in = Both(sndsignal::Noise(8 * 48000, 3));
  Signal out;
  bool finite = true;
  for (size_t at = 0; at < in[0].size(); at += kFrame) {
    h.Execute(in, at, SND_DataReady, nullptr);
    for (uint32_t i = 0; i < kFrame; ++i) finite &= std::isfinite(h.last.b.Channel(0)[i]) && fabsf(h.last.b.Channel(0)[i]) < 100.0f;
  }
  EXPECT_TRUE(finite);
}

TEST(RoomReverb, TailEndsAfterTheTailLength) {
  Harness h(SND_PLUGIN_ID_ROOM_REVERB);
  ASSERT_EQ(h.Start(), SND_Success);
  const Signal out = h.Run(Both(Impulse(kFrame)));
  // 58800 frames after the input's last frame, rounded up to whole buffers.
  EXPECT_EQ(h.tailBuffers, (58800u + kFrame - 1) / kFrame);
  EXPECT_EQ(h.last.b.eState, SND_NoMoreData);
  EXPECT_GT(sndsignal::Rms(out[0], kFrame, 2 * kFrame), 1e-4);
}

TEST(RoomReverb, ParametersAreStoredAsTheTableSays) {
  dsptest::HeapAlloc alloc;
  auto* p = static_cast<CSndRoomReverbParams*>(SndCreateRoomReverbParams(&alloc));
  ASSERT_EQ(p->Init(&alloc, nullptr, 0), SND_Success);
  EXPECT_FLOAT_EQ(p->levels.reverb, 0.07079458f);
  const float minus20 = -20.0f;
  p->levels.coefficientsChanged = 0;
  EXPECT_EQ(p->SetParam(62, &minus20, 4), SND_Success);
  EXPECT_FLOAT_EQ(p->levels.reverb, 0.07079458f);
  EXPECT_EQ(p->levels.coefficientsChanged, 1);
  const CSndRoomReverbParams before = *p;
  EXPECT_EQ(p->SetParam(7, &minus20, 4), SND_Success);
  EXPECT_EQ(p->SetParam(111, &minus20, 4), SND_Success);
  EXPECT_EQ(p->SetParam(10, nullptr, 4), SND_InvalidParameter);
  EXPECT_EQ(memcmp(&before.levels, &p->levels, sizeof p->levels), 0);
  EXPECT_EQ(memcmp(&before.structure, &p->structure, sizeof p->structure), 0);
  const uint32_t units = 4;
  p->structure.structureChanged = 0;
  EXPECT_EQ(p->SetParam(14, &units, 4), SND_Success);
  EXPECT_EQ(p->structure.units, 4u);
  EXPECT_EQ(p->structure.structureChanged, 1);
  const float tuning = 12.0f;
  EXPECT_EQ(p->SetParam(106, &tuning, 4), SND_Success);
  EXPECT_EQ(p->tuning.firstAllpassMs, 12.0f);
  p->Term(&alloc);
  EXPECT_EQ(alloc.live, 0);
}

// At Init an index outside the table answers 2; at run time it is not
// taken and the pattern in use stays.
TEST(RoomReverb, PatternOutsideTheTableIsRefused) {
  plugintest::TestAlloc alloc;
  plugintest::FakeEffectContext context;
  SND::ISndPluginParams* params = SndCreateRoomReverbParams(&alloc);
  ASSERT_EQ(params->Init(&alloc, nullptr, 0), SND_Success);
  const uint32_t index = 31;
  params->SetParam(0, &index, 4);
  auto* effect = static_cast<SND::ISndPluginEffect*>(SndCreateRoomReverbEffect(&alloc));
  SndAudioFormat format = SndAudioFormat::Processing(48000, SND_CHANNEL_CONFIG_STEREO);
  EXPECT_EQ(effect->Init(&alloc, &context, params, &format), SND_Fail);
  effect->Term(&alloc);
  params->Term(&alloc);
  EXPECT_EQ(alloc.Leaks(), 0);

  Harness h(SND_PLUGIN_ID_ROOM_REVERB);
  ASSERT_EQ(h.Start(), SND_Success);
  h.Params()->SetParam(0, &index, 4);
  Signal out;
  h.Execute(Both(Impulse(kFrame)), 0, SND_DataReady, &out);
  EXPECT_EQ(RoomParams(h).structure.pattern, 23u);
  EXPECT_EQ(Room(h).ReflectionsPreDelay().Length(), 1332u);
  EXPECT_NEAR(out[0][0], 1.0f, 1e-6);
}

// A bank asking for more units, or longer lines, than a room can use gets
// the most its parameter table allows: the structure is built at once
// instead of searching prime lengths for minutes, and its lines stay
// within what a line can hold.
TEST(RoomReverb, StructuresBeyondTheirBoundsBuildTheLargestAllowed) {
  struct Case {
    uint16_t id;
    float f;
    uint32_t u;
    uint32_t units;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {{14, 0, 1000000u, 64}, {14, 0, 65u, 64}, {12, 1e30f, 0, 8}, {12, nan, 0, 8},
                        {106, 1e9f, 0, 8},     {101, 2e7f, 0, 8}, {100, -5.0f, 0, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    plugintest::TestAlloc alloc;
    plugintest::FakeEffectContext context;
    SND::ISndPluginParams* params = SndCreateRoomReverbParams(&alloc);
    ASSERT_EQ(params->Init(&alloc, nullptr, 0), SND_Success);
    if (c.id == 14) params->SetParam(c.id, &c.u, 4);
    else params->SetParam(c.id, &c.f, 4);
    auto* effect = static_cast<CSndRoomReverbEffect*>(
        static_cast<SND::ISndPluginEffect*>(SndCreateRoomReverbEffect(&alloc)));
    SndAudioFormat format = SndAudioFormat::Processing(48000, SND_CHANNEL_CONFIG_STEREO);
    EXPECT_EQ(effect->Init(&alloc, &context, params, &format), SND_Success);
    EXPECT_EQ(effect->UnitCount(), c.units);
    for (uint32_t j = 0; j < effect->UnitCount(); ++j)
      for (int line = 0; line < 4; ++line) EXPECT_LE(effect->Unit(j).lines[line].Length(), 480000u) << j;
    for (int k = 0; k < 4; ++k) EXPECT_LE(effect->Allpass(k).Length(), 480000u) << k;
    effect->Term(&alloc);
    params->Term(&alloc);
    EXPECT_EQ(alloc.Leaks(), 0);
  }
}

TEST(RoomReverb, EachFailedAllocationAnswers52AndLeaksNothing) {
  const std::vector<SNDRESULT> results =
      plugintest::StartWithEachMallocFailing(SndCreateRoomReverbEffect, SndCreateRoomReverbParams);
  ASSERT_GT(results.size(), 40u);
  for (size_t i = 0; i < results.size(); ++i) EXPECT_EQ(results[i], SND_InsufficientMemory) << "Malloc " << i + 1;
}

TEST(RoomReverb, ReflectionPatternsFollowTheTable) {
  ASSERT_EQ(kSndRoomReverbPatternCount, 31u);
  EXPECT_STREQ(SndRoomReverbReflectionPatterns[23].name, "Large Room");
  EXPECT_STREQ(SndRoomReverbReflectionPatterns[9].name, "Cathedral");
  for (const SndReflectionPattern& p : SndRoomReverbReflectionPatterns)
    for (int side = 0; side < 2; ++side) {
      const uint32_t n = side ? p.rightCount : p.leftCount;
      const DSP::ReflectionTap* taps = side ? p.right : p.left;
      ASSERT_TRUE(n >= 1 && n <= 64) << p.name;
      for (uint32_t i = 1; i < n; ++i) EXPECT_LT(taps[i - 1].timeMs, taps[i].timeMs) << p.name << " " << i;
      for (uint32_t i = 0; i < n; ++i) EXPECT_NEAR(taps[i].timeMs * 48.0, round(taps[i].timeMs * 48.0), 0.01);
    }
  const SndReflectionPattern& cathedral = SndRoomReverbReflectionPatterns[9];
  ASSERT_EQ(cathedral.leftCount, 8u);
  EXPECT_FLOAT_EQ(cathedral.left[2].gain, -0.3875f);
  EXPECT_FLOAT_EQ(cathedral.right[8].timeMs, 164.6875f);
  const SndReflectionPattern& room = SndRoomReverbReflectionPatterns[23];
  EXPECT_FLOAT_EQ(room.left[room.leftCount - 1].timeMs, 124.4792f);
  EXPECT_FLOAT_EQ(room.right[room.rightCount - 1].gain, -0.0698f);
}

// Every pattern renders: Init and a buffer on each of the 31.
TEST(RoomReverb, EveryPatternRenders) {
  for (uint32_t index = 0; index < kSndRoomReverbPatternCount; ++index) {
    Harness h(SND_PLUGIN_ID_ROOM_REVERB);
    ASSERT_EQ(h.Start(), SND_Success);
    h.Params()->SetParam(0, &index, 4);
    Signal out;
    const Signal in = Both(Impulse(8 * kFrame));
    for (size_t at = 0; at < in[0].size(); at += kFrame) h.Execute(in, at, SND_DataReady, &out);
    EXPECT_GT(sndsignal::Rms(out[0], 1, 8000), 1e-4) << SndRoomReverbReflectionPatterns[index].name;
  }
}

TEST(RoomReverbBlocks, EarlyReflectionsDropTapsOfEqualDelayAndClampTheLast) {
  dsptest::HeapAlloc alloc;
  DSP::EarlyReflections er;
  // At 1 kHz a millisecond is one sample: taps 0, 1 and 3 samples after
  // the first share delay 0; 8 samples is the next; the right side's last
  // tap (22) lies beyond the length (22 rounded down to 20).
  const DSP::ReflectionTap left[] = {{10.0f, 0.5f}, {11.0f, 0.25f}, {13.0f, 0.125f}, {18.0f, -0.75f}};
  const DSP::ReflectionTap right[] = {{10.0f, 0.3f}, {32.0f, 0.2f}};
  ASSERT_EQ(er.Init(&alloc, 0.0f, left, right, 4, 2, 1000), SND_Success);
  EXPECT_EQ(er.Length(), 20u);
  EXPECT_EQ(er.Left().count, 2);
  std::vector<float> in = Impulse(64), l(64), r(64);
  er.Process(in.data(), l.data(), r.data(), 64);
  EXPECT_FLOAT_EQ(l[0], 0.5f);
  EXPECT_FLOAT_EQ(l[8], -0.75f);
  EXPECT_FLOAT_EQ(r[0], 0.3f);
  EXPECT_FLOAT_EQ(r[16], 0.2f);  // moved to the length less 4
  EXPECT_EQ(sndsignal::Peak(l, 9), 0.0);
  const DSP::ReflectionTap none[] = {{0, 0}};
  EXPECT_EQ(er.Init(&alloc, 0.0f, left, none, 4, 0, 48000), SND_Fail);
  const DSP::ReflectionTap far[] = {{0.0f, 1.0f}, {2000.0f, 1.0f}};
  EXPECT_EQ(er.Init(&alloc, 0.0f, far, far, 2, 2, 48000), SND_Fail);  // 96000 samples
  er.Term(&alloc);
  EXPECT_EQ(alloc.live, 0);
}

TEST(RoomReverbBlocks, DiffuseUnitOutputSignsFollowTheLines) {
  dsptest::HeapAlloc alloc;
  DSP::DiffuseUnit unit;
  const uint32_t lengths[4] = {5, 7, 11, 13};
  ASSERT_EQ(unit.Init(&alloc, lengths, 1.0f, 1.0f, 48000), SND_Success);
  for (auto& f : unit.filters) f = {0.0f, 1.0f, 0.0f};
  std::vector<float> in = Impulse(16), out(16, 0.0f), out2(16, 0.0f);
  unit.ProcessTwoOutputs(in.data(), out.data(), out2.data(), 16);
  EXPECT_FLOAT_EQ(out[5], 1.0f);
  EXPECT_FLOAT_EQ(out[7], -1.0f);
  EXPECT_FLOAT_EQ(out[11], 1.0f);
  EXPECT_FLOAT_EQ(out2[11], -1.0f);
  EXPECT_EQ(out[0], 0.0f);
  unit.Term(&alloc);
  unit.inputDelay.Term(&alloc);
  EXPECT_EQ(alloc.live, 0);
}

TEST(RoomReverbBlocks, AllpassWithoutGainIsADelay) {
  dsptest::HeapAlloc alloc;
  DSP::ReverbAllpass ap;
  ASSERT_EQ(ap.Init(&alloc, 9, 0.0f), SND_Success);
  std::vector<float> x = Impulse(32, 3);
  ap.Process(x.data(), 32);
  EXPECT_EQ(x, Impulse(32, 12));
  ap.Term(&alloc);
}

TEST(RoomReverbBlocks, DownmixWeighsEachLayout) {
  const struct {
    uint32_t mask;
    float centre, lfe;
    float expected;  // the sum of a unit sample on every channel
  } cases[] = {
      {0x3, 1.0f, 1.0f, 2.0f * sqrtf(0.5f)},
      {0x3F, 1.0f, 1.5848926e-05f, 0.0f},  // filled in below
      {0x4, 0.0f, 1.0f, 0.0f},                // a lone silent centre: silence
  };
  for (const auto& c : cases) {
    const SndChannelConfig config = SndStandardChannelConfig(c.mask);
    plugintest::TestBuffer b(config, 8);
    for (uint32_t ch = 0; ch < b.b.NumChannels(); ++ch)
      for (int i = 0; i < 8; ++i) b.b.Channel(ch)[i] = 1.0f;
    float out[8];
    SndRoomReverbDownmix(&b.b, 8, 0, out, c.mask, c.centre, c.lfe);
    float want = c.expected;
    if (c.mask == 0x3F) {
      const double w = sqrt(1.0 / (4.0 + 1.0 + double(c.lfe) * c.lfe));
      EXPECT_NEAR(w, 0.4472, 1e-4);
      want = float(w * (4.0 + 1.0 + c.lfe));
    }
    EXPECT_NEAR(out[7], want, 1e-5) << c.mask;
  }
}

}  // namespace
