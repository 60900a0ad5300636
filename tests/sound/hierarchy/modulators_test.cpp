// Modulators read from banks: the instance parameters they compute (random
// ranges, clamps, seconds as samples, game parameters), the triggers they
// accept, and their game-parameter subscriptions.
#include "sound/core/SndEngineGlobals.h"
#include "sound/core/SndRandom.h"
#include "sound/hierarchy/SndModulatorRegistry.h"
#include "sound/hierarchy/SndModulators.h"
#include "tests/sound/hierarchy/HierarchyTestEnv.h"

namespace hiertest {
namespace modulators_test {
namespace {

using sndcontent::ModulatorDef;
using sndcontent::propF;
using sndcontent::propI;
using sndcontent::rangeF;

constexpr uint32_t kBank = 0x4D4F4455;
// The trigger test also takes kEnvelope + 1 and kEnvelope + 2, and kLfo + 1 is the same number as
// kEnvelope, so a new ID has to avoid these.
constexpr uint32_t kLfo = 0x2710, kEnvelope = 0x2711;
const uint32_t kDrive = hashName32("modulator_drive");

class ModulatorsTest : public HierarchyTest {
 protected:
  // Loads the modulators in one bank; the bank keeps them.
  void Load(const std::vector<ModulatorDef>& defs) {
    BankWriter w(kBank);
    for (const ModulatorDef& d : defs) w.addModulator(d);
    ASSERT_EQ(LoadMemory(w.build(), kBank), SND_Success);
  }
  // Returns a borrowed pointer: the reference is given back at once, so the result stays valid
  // only while something else, here the loaded bank, holds the modulator. An unknown ID gives
  // null.
  CSndModulator* Find(uint32_t id) {
    CSndModulator* m = SndModulatorFindAndRetain(id);
    if (m) m->Release();
    return m;
  }
  // Computes one fresh instance with an empty key. Lookup and computation share one lock scope,
  // because Find keeps no reference. The cast is unchecked, so kLfo must be loaded, and as an LFO.
  SndLfoParams Lfo() {
    SndLfoParams p;
    CSndScopedLock hold(SndGlobalLock());
    static_cast<CSndLFOModulator*>(Find(kLfo))->ComputeInstance(&p, SndRTPCKey{});
    return p;
  }
  // Works like Lfo(), but also passes in the previous output level and hands back the release
  // point, counted in samples.
  SndEnvelopeParams Envelope(uint32_t* releasePoint, float previous = 0.0f) {
    SndEnvelopeParams p;
    CSndScopedLock hold(SndGlobalLock());
    static_cast<CSndEnvelopeModulator*>(Find(kEnvelope))->ComputeInstance(&p, releasePoint, previous, SndRTPCKey{});
    return p;
  }
};

TEST_F(ModulatorsTest, LfoInstancesClampConvertAndOffset) {
  ModulatorDef lfo{kLfo};
  // Percentages become fractions and seconds become samples at 48000 Hz: 120 + 30 = 150 % is cut
  // to 1.0, 0.5 s gives 24000 samples, 25000 is cut to 20000, 40 becomes 0.4 and 200 degrees are
  // cut to 180.
  lfo.properties = {propF(2, 120.0f), propF(3, 0.5f), propF(4, 25000.0f), propI(5, 1), propF(6, 40.0f),
                    propF(8, 200.0f)};
  lfo.ranges = {rangeF(2, 30.0f, 30.0f), rangeF(7, 2.0f, 2.0f)};  // depth 150 %, pulse width 0 + 2
  Load({lfo});
  // A known seed lets the check below notice even a single draw: both ranges have equal ends, so
  // their offset is added without using the generator.
  SndRandomSetSeed(12345);
  const SndLfoParams p = Lfo();
  EXPECT_EQ(g_SndRandomSeed, 12345u) << "an empty range draws nothing";
  EXPECT_FLOAT_EQ(p.depth, 1.0f);
  EXPECT_EQ(p.attack, 24000u);
  EXPECT_FLOAT_EQ(p.frequency, 20000.0f);
  EXPECT_EQ(p.waveform, 1);
  EXPECT_FLOAT_EQ(p.smoothing, 0.4f);
  EXPECT_FLOAT_EQ(p.pulseWidth, 0.02f);
  EXPECT_FLOAT_EQ(p.initialPhase, 180.0f);
  // The triangle's start phase: 180 degrees of a period of 1, plus 0.25.
  EXPECT_FLOAT_EQ(p.osc.phase, 0.75f);
  EXPECT_FLOAT_EQ(p.osc.increment, 20000.0f / 48000.0f);
}

// A waveform number beyond 32 bits once it is a float saturates: the same
// unknown waveform on every machine.
TEST_F(ModulatorsTest, AWaveformOutOfRangeSaturates) {
  ModulatorDef lfo{kLfo};
  // INT32_MAX has no exact float; it rounds up to 2147483648, one more than int32_t holds, and
  // converting that back with a plain cast would be undefined.
  lfo.properties = {propI(5, INT32_MAX)};
  Load({lfo});
  EXPECT_EQ(Lfo().waveform, INT32_MAX);
}

TEST_F(ModulatorsTest, ARangeDrawsFromTheEngineGenerator) {
  ModulatorDef lfo{kLfo};
  lfo.properties = {propF(4, 10.0f)};
  lfo.ranges = {rangeF(4, -2.0f, 6.0f)};
  Load({lfo});
  SndRandomSetSeed(777);
  // One step of the generator, worked out by hand: 777 * 214013 + 2531011 = 168819112.
  const uint32_t next = 777u * 214013u + 2531011u;
  // Bits 16 to 30 form the 15-bit draw, here 2575. Dividing by 32767 rather than 32768 lets r
  // reach 1, so both ends of a range can occur.
  const float r = float((next >> 16) & 0x7FFF) / 32767.0f;
  // The range is an offset on the property: 10 - 2 is the low end and 8 the width from -2 to 6,
  // which gives about 8.63 for this seed.
  EXPECT_FLOAT_EQ(Lfo().frequency, 10.0f - 2.0f + 8.0f * r);
  // Exactly one step was taken, so parameters without a range must not draw.
  EXPECT_EQ(g_SndRandomSeed, next);
}

TEST_F(ModulatorsTest, EnvelopeInstancesAndTheirReleasePoint) {
  ModulatorDef env{kEnvelope, true};
  env.properties = {propF(9, 0.25f), propF(10, 40.0f), propF(11, 0.5f), propF(12, 70.0f), propF(13, 1.0f),
                    propF(14, 2.0f)};
  Load({env});
  uint32_t releasePoint = 0;
  SndEnvelopeParams p = Envelope(&releasePoint, 1.7f);
  EXPECT_FLOAT_EQ(p.startLevel, 1.0f);  // the previous output, clamped
  EXPECT_EQ(p.attack, 12000u);
  EXPECT_FLOAT_EQ(p.attackCurve, 0.4f);
  EXPECT_EQ(p.decay, 24000u);
  EXPECT_FLOAT_EQ(p.sustainLevel, 0.7f);
  EXPECT_EQ(p.release, 96000u);
  // The release point is attack, decay and sustain time added up, 84000 samples here; the release
  // length of 96000 is not part of it.
  EXPECT_EQ(releasePoint, 12000u + 24000u + 48000u);

  struct Case {
    const char* name;
    std::vector<sndcontent::PropertyValue> properties;
    uint32_t releasePoint;
  };
  // In the last row the times are 1920000000 and 960000000 samples. Each is below 2^31 but their
  // sum, 2880000000, is not, so the sum needs its own check besides the one on each time.
  const Case cases[] = {
      {"sustain time -1: held until released", {propF(13, -1.0f)}, SND_MODULATOR_NO_RELEASE},
      {"the default sustain time holds too", {}, SND_MODULATOR_NO_RELEASE},
      {"times past the counter saturate", {propF(9, 3e38f), propF(13, 0.0f)}, SND_MODULATOR_NO_RELEASE},
      {"a sum past the counter saturates", {propF(9, 40000.0f), propF(11, 20000.0f), propF(13, 0.0f)},
       SND_MODULATOR_NO_RELEASE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case reuses the same bank and modulator IDs, so the previous bank goes first; on the
    // first pass that is the one loaded above.
    ASSERT_EQ(UnloadMemory(kBank), SND_Success);
    ModulatorDef e{kEnvelope, true};
    e.properties = c.properties;
    Load({e});
    Envelope(&releasePoint);
    EXPECT_EQ(releasePoint, c.releasePoint);
  }
}

TEST_F(ModulatorsTest, GameParametersDriveTheirOwnParametersOnly) {
  ModulatorDef lfo{kLfo};
  // The own frequency of 3 differs from the driven 30, so the later check shows that the curve's
  // value replaces it and is not added, which would give 33.
  lfo.properties = {propF(4, 3.0f)};
  // Frequency (44) follows the game parameter; an entry on parameter 80
  // is no parameter of a modulator and sets no bit.
  lfo.curves = {{kDrive, 0, 1, 44, hashName32("lfo/frequency"), 0, {{0.0f, 0.0f, 4}, {100.0f, 100.0f, 4}}},
                {kDrive, 0, 1, 80, hashName32("lfo/other"), 0, {{0.0f, 0.0f, 4}, {100.0f, 100.0f, 4}}}};
  Load({lfo});
  {
    CSndScopedLock hold(SndGlobalLock());
    // Parameter 44 is bit 2 of the mask; the curve on 80 must leave it unchanged.
    EXPECT_EQ(Find(kLfo)->paramMask, 1u << 2);
  }
  SND::SoundEngine::SetRTPC(kDrive, 30.0f, SND_INVALID_GAME_OBJECT, 0, 4, false);
  Frames(0);
  EXPECT_FLOAT_EQ(Lfo().frequency, 30.0f);
  // Unloading drops every subscription of the modulator, masked or not.
  const uint32_t before = [] {
    CSndScopedLock hold(SndGlobalLock());
    return g_snd.rtpc->SubscriptionCount();
  }();
  ASSERT_EQ(UnloadMemory(kBank), SND_Success);
  CSndScopedLock hold(SndGlobalLock());
  // Two fewer, as the curve on parameter 80 was subscribed too although it has no bit in the mask.
  EXPECT_EQ(g_snd.rtpc->SubscriptionCount(), before - 2);
  EXPECT_EQ(SndModulatorFindAndRetain(kLfo), nullptr);
}

TEST_F(ModulatorsTest, TriggersTheyAccept) {
  ModulatorDef lfo{kLfo};
  ModulatorDef onPlay{kEnvelope, true};
  ModulatorDef onNoteOff{kEnvelope + 1, true};
  onNoteOff.properties = {propI(15, 2)};
  ModulatorDef never{kEnvelope + 2, true};
  never.properties = {propI(15, 5)};
  Load({lfo, onPlay, onNoteOff, never});
  struct Case {
    uint32_t modulator;
    uint8_t status, velocity, origin;
    bool accepted;
  };
  // By the MIDI convention a note-on with velocity 0 counts as a note-off, so 0x91 with velocity 0
  // is refused by the LFO while 0x92 with velocity 0 starts the note-off envelope. The low four
  // bits are the channel and do not matter. Status 0 stands for a trigger without a MIDI event.
  const Case cases[] = {
      {kLfo, 0, 0, 0, true},           {kLfo, 0x90, 100, 0, true},     {kLfo, 0x91, 0, 0, false},
      {kLfo, 0x80, 64, 0, false},      {kEnvelope, 0, 0, 0, true},     {kEnvelope, 0x90, 100, 1, true},
      {kEnvelope, 0x80, 0, 3, false},  {kEnvelope + 1, 0, 0, 0, false}, {kEnvelope + 1, 0x80, 64, 0, true},
      {kEnvelope + 1, 0x92, 0, 0, true}, {kEnvelope + 1, 0x90, 9, 0, false}, {kEnvelope + 2, 0x80, 0, 0, false},
      {kEnvelope + 2, 0, 0, 0, false},
  };
  CSndScopedLock hold(SndGlobalLock());
  for (const Case& c : cases) {
    SndModulatorTrigger t = {};
    t.midiEvent[0] = c.status;
    t.midiEvent[1] = 255;
    t.midiEvent[3] = c.velocity;
    t.flags = c.origin;
    CSndModulator* m = Find(c.modulator);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->AcceptsTrigger(t), c.accepted)
        << std::hex << c.modulator << " status " << int(c.status) << " velocity " << std::dec << int(c.velocity)
        << " origin " << int(c.origin);
    EXPECT_EQ(m->CanRetrigger(), c.modulator != kLfo);
  }
}

TEST_F(ModulatorsTest, AVolumeCurveBecomesTheGainLineAVoiceApplies) {
  // -6.0206 dB is a gain of one half.
  const struct Case {
    std::vector<sndcontent::CurvePoint> points;
    uint8_t target;
    bool found;
    // The gain at x is base + scale * x. The first case runs from gain 1 at 0 to 0.5 at 1, so 1 -
    // 0.5x; the second from 0.5 at 0.5 to 1 at 1, so slope 1 and base 0. Two points at one x have
    // no slope, and the first point's gain is kept.
    float base, scale;
  } cases[] = {
      {{{0.0f, 0.0f, 4}, {1.0f, -6.0206f, 4}}, 0, true, 1.0f, -0.5f},
      {{{0.5f, -6.0206f, 4}, {1.0f, 0.0f, 4}}, 36, true, 0.0f, 1.0f},
      {{{0.0f, -6.0206f, 4}}, 0, true, 0.5f, 0.0f},                     // one point: a constant
      {{{1.0f, 0.0f, 4}, {1.0f, -20.0f, 4}}, 0, true, 1.0f, 0.0f},      // one x: a constant
      {{{0.0f, 0.0f, 4}, {1.0f, 1200.0f, 4}}, 2, false, 0.0f, 0.0f},    // pitch: pushed per frame
  };
  BankWriter w(kBank);
  w.addModulator(ModulatorDef{kLfo});
  for (uint32_t i = 0; i < std::size(cases); ++i) {
    NodeBody body;
    body.curves = {{kLfo, 2, 1, cases[i].target, 0x3100 + i, 0, cases[i].points}};
    w.addSound(0x3000 + i, 10, 0, body);
  }
  ASSERT_EQ(LoadMemory(w.build(), kBank), SND_Success);
  CSndScopedLock hold(SndGlobalLock());
  EXPECT_TRUE(Find(kLfo)->audioRate);
  // The pitch curve counts as a subscriber as well, even though no gain line is found for it.
  EXPECT_EQ(Find(kLfo)->subscriberCount, uint32_t(std::size(cases)));
  for (uint32_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SndModulatorMapping m = {};
    // The cast to CSndRtpcNodeTarget has to come before the conversion to void*: a base class may
    // lie at another address than the node itself, and a void pointer can no longer be adjusted.
    const void* target = static_cast<CSndRtpcNodeTarget*>(Node(0x3000 + i));
    ASSERT_EQ(SndModulatorRegistryFindAudioRateMapping(target, c.target, kLfo, &m), c.found) << i;
    if (!c.found) continue;
    EXPECT_NEAR(m.base, c.base, 1e-4) << i;
    EXPECT_NEAR(m.scale, c.scale, 1e-4) << i;
    EXPECT_EQ(m.param, c.target) << i;
    EXPECT_FALSE(SndModulatorRegistryFindAudioRateMapping(target, c.target, kLfo + 1, &m)) << "another modulator";
  }
}

}  // namespace
}  // namespace modulators_test
}  // namespace hiertest
