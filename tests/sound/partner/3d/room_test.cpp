// The room model: distance attenuation and its two reverbs.
#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>

#include <set>
#include <vector>

#include "sound/partner/3d/SpatialRoom.h"
#include "tests/support/SndSignal.h"

using namespace spatial_core;

namespace {

// A manager over the heap that counts its blocks and can refuse them.
struct CountingManager {
  // Holds the blocks handed out and not yet returned; its size is the number of live reverbs in
  // these tests. The other counter goes up on success only, so a refused request does not show in
  // it.
  std::set<void*> live;
  int allocations = 0;
  bool refuse = false;

  static int Allocate(void* user, void** out, size_t size) {
    auto* self = static_cast<CountingManager*>(user);
    *out = self->refuse ? nullptr : malloc(size);
    // A non-zero result reports failure, with the out pointer already null.
    if (!*out) return 1;
    ++self->allocations;
    self->live.insert(*out);
    return 0;
  }
  static void Release(void* user, void* block) {
    auto* self = static_cast<CountingManager*>(user);
    // erase gives 1 just for a block that is still live, so a double release or a foreign pointer
    // is noted before free is reached.
    EXPECT_EQ(self->live.erase(block), 1u);
    free(block);
  }
  // The returned manager points back at this object, which must therefore outlive the room model.
  // The tests declare it first, as locals are destroyed in reverse order.
  spatial_memory::MANAGER Manager() { return spatial_memory::MANAGER{Allocate, Release, this}; }
};

// Distance g and room amount f are percentages from 0 to 100. Attenuation is on by default, so
// tests that compare the dry signal have to switch it off.
SpRoomSettings Room(int32_t kind, float g, float f, uint8_t reverb = 1) {
  SpRoomSettings s;
  s.attenuation = 1;
  s.reverb = reverb;
  s.law = 1;
  s.kind = kind;
  s.distance = g;
  s.room = f;
  return s;
}

TEST(SpatialRoom, AttenuationCurvesAndInvalidSettings) {
  struct Case {
    int32_t kind, curve;
    float e, g, f;
    int result;
    bool active;
    float gain;
  };
  // Curve 1 gives 0.5 at distance 50 and curve 0 its square, 0.25. An unknown curve such as 4 is
  // no error but leaves the gain at 1. A distance of 101 or a NaN minimum fails and switches
  // attenuation off, while a bad room amount or reverb kind fails with the attenuation already in
  // force.
  const Case cases[] = {
      {1, 0, 0, 50, 0, 0, true, 0.25f},       {1, 0, 0, 0, 0, 0, false, 1.0f},
      {1, 1, 0, 50, 0, 0, true, 0.5f},        {1, 2, 20, 50, 0, 0, true, 1.0f / 3},
      {1, 3, 20, 50, 0, 0, true, 1.0f / 3},   {1, 2, 0, 0, 0, 0, true, 0.0f},
      {1, 2, 0, 70, 0, 0, true, 0.0f},        {1, 4, 0, 50, 0, 0, false, 1.0f},
      {1, 0, 0, 101, 0, 1, false, 1.0f},      {1, 0, 0, 50, -1, 1, true, 0.25f},
      {2, 0, 0, 50, 0, 1, true, 0.25f},       {1, 0, NAN, 50, 0, 1, false, 1.0f},
  };
  for (const Case& c : cases) {
    CountingManager m;
    SpRoomModel room(m.Manager());
    SpRoomSettings s = Room(c.kind, c.g, c.f);
    s.curve = c.curve;
    s.minDistance = c.e;
    EXPECT_EQ(room.Configure(s), c.result) << c.kind << " " << c.curve << " " << c.e << " " << c.g << " " << c.f;
    EXPECT_EQ(room.AttenuationActive(), c.active) << c.curve << " " << c.g;
    EXPECT_NEAR(room.AttenuationGain(), c.gain, 1e-6) << c.curve << " " << c.g;
    // A refused configuration must not have asked for any memory, even where the attenuation was
    // accepted.
    if (c.result) {
      EXPECT_EQ(room.Combs(), nullptr);
      EXPECT_EQ(room.RoomSim(), nullptr);
      EXPECT_EQ(m.allocations, 0);
    }
  }
}

TEST(SpatialRoom, ReverberatorLevelsFollowTheLaw) {
  CountingManager m;
  SpRoomModel room(m.Manager());
  ASSERT_EQ(room.Configure(Room(SP_REVERB_COMBS, 50, 100)), 0);
  ASSERT_NE(room.Combs(), nullptr);
  // With a = 0.5 from the distance and b = 1 from the room amount, law 1 gives 1.8 x 0.5 x 1 x 0.8
  // = 0.72.
  EXPECT_NEAR(room.Combs()->Wet(), 0.72, 1e-6);
  EXPECT_EQ(room.Combs()->Dry(), 1.0f);
  EXPECT_NEAR(room.Combs()->Feedback(), 0.84, 1e-6);

  SpRoomSettings other = Room(SP_REVERB_COMBS, 50, 100);
  other.law = 0;  // 0.75ab / (1 - 0.75a) x 0.8
  room.Configure(other);
  // Here 0.75ab is 0.375 and the divisor 1 - 0.375 = 0.625, so the level is 0.6 x 0.8 = 0.48.
  EXPECT_NEAR(room.Combs()->Wet(), 0.8 * 0.375 / 0.625, 1e-6);
}

TEST(SpatialRoom, RoomSimulationRingAndTaps) {
  CountingManager m;
  SpRoomModel room(m.Manager());
  ASSERT_EQ(room.Configure(Room(SP_REVERB_ROOM_SIM, 50, 100)), 0);
  const SpRoomSim* sim = room.RoomSim();
  ASSERT_NE(sim, nullptr);
  // This is the last index, so the ring holds 5922 samples.
  EXPECT_EQ(sim->RingLast(), 5921);
  const int k[32] = {120,  1635, 2564, 4210, 5946, 6879, 8795, 9666, 5144, 5644, 10203, 12020, 5311, 5541, 10903, 11988,
                     64,   255,  3500, 4899, 7122, 8465, 4977, 12419, 5788, 9828, 1035, 3035, 7511, 8232, 9254, 6428};
  // The offsets are scaled to the ring and cut to whole samples: 120 becomes 53.02 and so 53. The
  // largest, 12419, becomes 5487 and stays inside the ring.
  for (int t = 0; t < 32; ++t) EXPECT_EQ(sim->Tap(t), int(5921.0 / 13400.0 * k[t])) << t;
  EXPECT_NEAR(sim->Level(0), 0.5, 1e-6);

  // An impulse on each side comes back from the lines on that side.
  for (int side = 0; side < 2; ++side) {
    CountingManager n;
    SpRoomModel fresh(n.Manager());
    SpRoomSettings s = Room(SP_REVERB_ROOM_SIM, 100, 100);
    // The dry impulse is expected back at exactly 1, which attenuation would change.
    s.attenuation = 0;
    fresh.Configure(s);
    // 12288 samples are twelve blocks and a little over two passes of the ring.
    std::vector<float> l(12288, 0.0f), r(12288, 0.0f);
    (side ? r : l)[0] = 1.0f;
    for (size_t at = 0; at < l.size(); at += 1024) fresh.Process(l.data() + at, r.data() + at, 1024);
    const std::vector<float>& same = side ? r : l;
    EXPECT_EQ(same[0], 1.0f) << side;  // dry, then the taps
    // Starts at sample 1 to leave out the dry impulse, so what remains is reverb.
    EXPECT_GT(sndsignal::Rms(same, 1), 1e-3) << side;
  }
}

TEST(SpatialRoom, SwitchingTheKindSwapsTheBlocksInOneConfiguration) {
  CountingManager m;
  SpRoomModel room(m.Manager());
  room.Configure(Room(SP_REVERB_COMBS, 50, 50));
  EXPECT_NE(room.Combs(), nullptr);
  EXPECT_EQ(m.live.size(), 1u);
  room.Configure(Room(SP_REVERB_ROOM_SIM, 50, 50));
  EXPECT_EQ(room.Combs(), nullptr);
  EXPECT_NE(room.RoomSim(), nullptr);
  // One live block after two allocations shows that the first reverb was released in the same call
  // that made the second.
  EXPECT_EQ(m.live.size(), 1u);
  EXPECT_EQ(m.allocations, 2);
  room.Configure(Room(SP_REVERB_ROOM_SIM, 50, 50, 0));
  EXPECT_TRUE(m.live.empty());
  room.Configure(Room(SP_REVERB_COMBS, 50, 50));
  room.Reset();
  EXPECT_TRUE(m.live.empty());
}

TEST(SpatialRoom, SixtySecondsOfNoiseStayFiniteInEitherReverb) {
  for (int32_t kind : {SP_REVERB_ROOM_SIM, SP_REVERB_COMBS}) {
    // Runs once for each kind and uses the kind's own number as the law.
    for (int32_t law : {kind}) {  // both laws, one with each reverb
      CountingManager m;
      SpRoomModel room(m.Manager());
      SpRoomSettings s = Room(kind, 100, 100);
      s.law = law;
      s.attenuation = 0;
      room.Configure(s);
      std::vector<float> l = sndsignal::Noise(1024, 1), r = sndsignal::Noise(1024, 2);
      double peak = 0.0, tail = 0.0;
      // Integer division gives 2583 blocks, just under 60 seconds.
      const int blocks = 60 * 44100 / 1024;
      for (int b = 0; b < blocks; ++b) {
        // Process works in place, so each round starts from a fresh copy; otherwise the output
        // would be fed back in as input.
        std::vector<float> bl = l, br = r;
        room.Process(bl.data(), br.data(), 1024);
        for (int i = 0; i < 1024; ++i) {
          // Has to come before the peak, because std::max would let a NaN pass unnoticed.
          ASSERT_TRUE(isfinite(bl[i]) && isfinite(br[i])) << kind << " block " << b;
          peak = std::max(peak, double(fabs(bl[i])));
        }
        if (b == blocks - 1) tail = sndsignal::Rms(bl) - sndsignal::Rms(l);
      }
      EXPECT_LT(peak, 50.0) << kind << " law " << law;
      EXPECT_NE(tail, 0.0) << kind;  // the reverb is audible
    }
  }
}

TEST(SpatialRoom, ReverbIsSkippedWhenItsBlockCannotBeHad) {
  CountingManager m;
  m.refuse = true;
  SpRoomModel room(m.Manager());
  // A refused block is not a configuration error: the call succeeds, and the attenuation still
  // runs without the reverb.
  EXPECT_EQ(room.Configure(Room(SP_REVERB_COMBS, 50, 100)), 0);
  EXPECT_EQ(room.Combs(), nullptr);
  std::vector<float> l = sndsignal::Noise(256, 4), r = l, l0 = l;
  room.Process(l.data(), r.data(), 256);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(l[i], l0[i] * 0.25f);
  m.refuse = false;
  room.Configure(Room(SP_REVERB_COMBS, 50, 100));
  EXPECT_NE(room.Combs(), nullptr);  // the next configuration tries again
}

TEST(SpatialRoom, FrozenReverberatorRecirculatesWithoutNewInput) {
  CountingManager m;
  SpRoomModel room(m.Manager());
  room.Configure(Room(SP_REVERB_COMBS, 100, 100));
  NEWVERB* verb = room.Combs();
  std::vector<float> l = sndsignal::Noise(2048, 6), r = l;
  // 2048 samples are longer than the longest comb line, 1617 + 23, so every line holds sound
  // before the freeze.
  verb->Process(l.data(), r.data(), 2048);
  verb->SetMode(1.0f);
  // Without the dry signal the outputs below are the recirculating tail alone; the loud input
  // would otherwise cover it.
  verb->SetDry(0.0f);
  EXPECT_EQ(verb->Feedback(), 1.0f);
  std::vector<float> z1(4096, 0.0f), z2(4096, 0.0f), loud(4096, 1.0f), loud2(4096, 1.0f);
  verb->Process(z1.data(), z2.data(), 4096);
  const double before = sndsignal::Rms(z1, 2048);
  verb->Process(loud.data(), loud2.data(), 4096);  // no new input is taken
  EXPECT_GT(before, 0.0);
  // The tail neither grows nor dies at feedback 1, but the two windows cut the circulating lines
  // at different points, hence the 20 percent margin.
  EXPECT_NEAR(sndsignal::Rms(loud, 2048) / before, 1.0, 0.2);
}

// The reverberator in double precision: eight damped combs and four
// allpasses per channel, the right channel's lines 23 samples longer.
struct CombsModel {
  // One ring: i is both the read and the write place, and store is the damping state, which the
  // allpasses leave unused.
  struct Line {
    std::vector<double> b;
    size_t i = 0;
    double store = 0.0;
  };
  Line combs[2][8], allpasses[2][4];
  double wet1, wet2, dry;
  // wet2 is zero, so neither channel's tail is mixed into the other.
  CombsModel(double wet, double dry) : wet1(wet), wet2(0.0), dry(dry) {
    const int comb[8] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617}, allpass[4] = {556, 441, 341, 225};
    for (int ch = 0; ch < 2; ++ch) {
      for (int c = 0; c < 8; ++c) combs[ch][c].b.assign(comb[c] + 23 * ch, 0.0);
      for (int a = 0; a < 4; ++a) allpasses[ch][a].b.assign(allpass[a] + 23 * ch, 0.0);
    }
  }
  void Step(double& l, double& r) {
    // Both channels' lines are fed the same mono sum; the stereo image comes from the 23 extra
    // samples on the right.
    const double input = 0.015 * (l + r);
    double acc[2] = {0.0, 0.0};
    for (int ch = 0; ch < 2; ++ch) {
      for (Line& c : combs[ch]) {
        // Read before the write below, so a sample returns after the full length of the line, 1116
        // samples for the first left comb.
        const double out = c.b[c.i];
        // A one-pole lowpass inside the loop: highs lose more than lows on each pass. At low
        // frequencies the loop gain is the 0.84 used next, so the tail decays.
        c.store = out * 0.8 + c.store * 0.2;
        c.b[c.i] = input + c.store * 0.84;
        c.i = (c.i + 1) % c.b.size();
        acc[ch] += out;
      }
      for (Line& a : allpasses[ch]) {
        const double b = a.b[a.i];
        a.b[a.i] = acc[ch] + 0.5 * b;
        // Must follow the write to the ring, which needs the input that this line replaces.
        acc[ch] = b - acc[ch];
        a.i = (a.i + 1) % a.b.size();
      }
    }
    l = dry * l + wet1 * acc[0] + wet2 * acc[1];
    r = dry * r + wet1 * acc[1] + wet2 * acc[0];
  }
};

// The room simulation in double precision: two rings of h + 1 samples read
// by 32 taps, cross-mixed, and rotated in sixteen pairs.
struct RoomSimModel {
  static constexpr int kK[32] = {120,  1635, 2564, 4210,  5946, 6879, 8795,  9666, 5144, 5644, 10203,
                                 12020, 5311, 5541, 10903, 11988, 64,   255,   3500, 4899, 7122, 8465,
                                 4977, 12419, 5788, 9828,  1035, 3035, 7511,  8232, 9254, 6428};
  static constexpr double kA[32] = {0,    0.025, 0,   0.1,  0,   0.2, 0,    0.3, 0.325, -0.35, 0.375,
                                    -0.4, 0.15,  -0.2, 0.25, -0.3, 0.1, -0.1, -0.1, 0.1,  0.1,   0.1,
                                    -0.1, 0.1,   0.1,  0.1,  -0.1, -0.1, 0.1, 0.1,  0.1,  -0.1};
  static constexpr double kB[32] = {0.0125, 0,    -0.05, 0,    0.15, 0,   0.25, 0,    -0.325, 0.35, -0.375,
                                    0.4,    0.15, 0.2,   0.25, 0.3,  0.1, 0.1,  0.1,  -0.1,   0.1,  -0.1,
                                    0.1,    0.1,  0.1,   0.1,  0.1,  0.1, 0.1,  -0.1, -0.1,   0.1};
  // (first on line 2?, tap of the first, tap of the second on the other line)
  static constexpr int kPairs[16][3] = {{0, 3, 0},   {1, 2, 1},   {0, 7, 4},   {1, 6, 5},   {0, 11, 8},  {1, 10, 9},
                                        {0, 15, 12}, {1, 14, 13}, {0, 19, 16}, {1, 18, 17}, {0, 21, 20}, {1, 23, 22},
                                        {0, 25, 24}, {1, 27, 26}, {1, 29, 28}, {1, 31, 30}};
  // Taps and write place advance together, so each tap has a fixed delay of (w - tap) modulo h +
  // 1. The first, at 53 with w = 1, reads 5870 samples back; the one at 5487 reads 436 back. A
  // larger offset thus means a shorter delay.
  int h = 5921, w = 1, taps[32];
  std::vector<double> line[2];
  double y[2] = {0.0, 0.0}, level, room;
  RoomSimModel(double distance, double roomAmount) : level(distance), room(roomAmount) {
    line[0].assign(h + 1, 0.0);
    line[1].assign(h + 1, 0.0);
    for (int k = 0; k < 32; ++k) taps[k] = int(h / 13400.0 * kK[k]);
  }
  void Step(double& l, double& r) {
    const double in[2] = {l, r};
    double s[2] = {0.0, 0.0};
    for (int c = 0; c < 2; ++c) {
      // Reads the oldest sample, written 5922 steps ago, before the next line replaces it. The 8/9
      // smoothing darkens what is fed back.
      y[c] = (8.0 * y[c] + line[c][w]) / 9.0;
      line[c][w] = -(in[c] + 0.09 * y[c]);
    }
    for (int k = 0; k < 32; ++k) {
      s[0] += kA[k] * line[0][taps[k]];
      s[1] += kB[k] * line[1][taps[k]];
    }
    // Each side gives up an eighth of the other line's sum. For distance 0.6 and room 0.8 the
    // factor in front is 1.8 x 0.75 x 0.48 = 0.648.
    l += 1.8 * 0.75 * (s[0] - 0.125 * s[1]) * level * room;
    r += 1.8 * 0.75 * (s[1] - 0.125 * s[0]) * level * room;
    for (const auto& p : kPairs) {
      double& first = line[p[0]][taps[p[1]]];
      double& second = line[1 - p[0]][taps[p[2]]];
      // The rotation comes after the taps were summed, so it affects later reads only. The second
      // line uses the first one's new value; computing both from the old values would give
      // different samples.
      first -= 0.196875 * second;
      second += 0.196875 * first;
    }
    // Index h is still part of the ring, so the wrap comes after it and not at it.
    w = w == h ? 0 : w + 1;
    for (int& t : taps) t = t == h ? 0 : t + 1;
  }
};

// Each reverb, heard through the room model on a left impulse and a later,
// smaller right one, against its model: the dry level, every line's
// delay, the taps, the damping and the wet levels all show in the tail.
TEST(SpatialRoom, BothReverbsFollowTheirModelsSampleBySample) {
  for (int32_t kind : {SP_REVERB_COMBS, SP_REVERB_ROOM_SIM}) {
    CountingManager m;
    SpRoomModel room(m.Manager());
    SpRoomSettings s = Room(kind, 60, 80);
    s.attenuation = 0;
    ASSERT_EQ(room.Configure(s), 0);
    const int n = 16384;
    std::vector<float> l(n, 0.0f), r(n, 0.0f);
    // The two impulses differ in time, size and sign, so swapped channels or a wrong cross-mix
    // cannot cancel out.
    l[0] = 1.0f;
    r[300] = -0.5f;
    std::vector<float> in = l, inRight = r;
    for (int at = 0; at < n; at += 1024) room.Process(l.data() + at, r.data() + at, 1024);

    // The wet level comes to 1.8 x 0.6 x 0.8 x 0.8 = 0.6912.
    CombsModel combs(1.8 * 0.6 * 0.8 * 0.8, 1.0);  // wet = 1.8ab x 0.8 (x 3 / 3), width 1
    RoomSimModel sim(0.6, 0.8);
    double energy = 0.0;
    for (int i = 0; i < n; ++i) {
      double ml = in[i], mr = inRight[i];
      if (kind == SP_REVERB_COMBS)
        combs.Step(ml, mr);
      else
        sim.Step(ml, mr);
      ASSERT_NEAR(l[i], ml, 1e-4) << kind << " left " << i;
      ASSERT_NEAR(r[i], mr, 1e-4) << kind << " right " << i;
      // Sample 300 is the last dry impulse, so the energy from 311 on belongs to the tail. Without
      // it, two silent outputs would also agree.
      if (i > 310) energy += ml * ml + mr * mr;
    }
    EXPECT_GT(energy, 1e-3) << kind;  // there is a tail to compare
  }
}

}  // namespace
