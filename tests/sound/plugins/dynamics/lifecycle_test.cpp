// What every plug-in of the library shares: its information and time skip,
// Mallocs failing one after another, blocks shorter than their layout,
// clones, allocations inside Execute that fail, and wild settings.
#include <gtest/gtest.h>
#include <math.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "DynamicsTestSupport.h"
#include "sound/plugins/dynamics/SndCompressorExpander.h"
#include "sound/plugins/dynamics/SndDistortion.h"
#include "sound/plugins/dynamics/SndGainEffect.h"
#include "sound/plugins/dynamics/SndLevelMeter.h"
#include "sound/plugins/dynamics/SndParametricEq.h"
#include "sound/plugins/dynamics/SndPeakLimiter.h"

namespace {

using namespace dyntest;

// Holds the plug-ins of one factory table to the same contract, from creation through Init,
// Execute and Clone to Term. Tests that loop over the table pick up a new entry by themselves,
// while those with their own rows of ids, Malloc counts or block sizes need one added by hand. A
// counting allocator that can be told to fail at a given Malloc drives the failure tests and shows
// whether blocks are returned. The level meter is left out where a full start is needed, since its
// registry lives in the engine, and is otherwise tested through its parameters.
TEST(DynamicsPlugins, AreInPlaceEffectsThatSkipTimeWithoutChangingState) {
  for (const SndPluginFactory& f : kSndDynamicsPlugins) {
    if (f.id == SND_PLUGIN_ID_LEVEL_METER) continue;  // its registry needs the engine (level_meter_test)
    Harness h(f.id);
    ASSERT_EQ(h.Start(), SND_Success) << f.name;
    EXPECT_EQ(h.info.uType, SND_PLUGIN_TYPE_EFFECT) << f.name;
    EXPECT_EQ(h.info.bInPlace, 1) << f.name;
    EXPECT_EQ(h.info.bSecondFlag, 0) << f.name;
    EXPECT_EQ(h.Instance()->CanRelocateMedia(), 0) << f.name;
    EXPECT_EQ(h.Skip(1024), SND_DataReady) << f.name;
  }
}

// Init without a block: the defaults of each parameter table.
TEST(DynamicsPlugins, InitWithoutABlockLoadsTheDefaults) {
  dsptest::HeapAlloc alloc;
  // Only the parameter object is made, with no effect beside it, which is why the level meter can
  // take part without an engine.
  auto make = [&](uint32_t id) {
    SND::ISndPluginParams* p = Factory(id).createParams(&alloc);
    EXPECT_EQ(p->Init(&alloc, nullptr, 0), SND_Success);
    return p;
  };
  // Compressor and expander share one parameter class; the factory decides the defaults. The
  // thresholds differ, and attack and release are swapped: 0.01 s and 0.1 s against 0.1 s and 0.01
  // s.
  auto* comp = static_cast<CSndDynamicsParams*>(make(SND_PLUGIN_ID_COMPRESSOR));
  auto* exp = static_cast<CSndDynamicsParams*>(make(SND_PLUGIN_ID_EXPANDER));
  const SndDynamicsValues& c = comp->values;
  const SndDynamicsValues& e = exp->values;
  EXPECT_TRUE(c.threshold == -12 && c.ratio == 4 && c.attack == 0.01f && c.release == 0.1f && c.outputGain == 1 &&
              c.lfe == 1 && c.link == 1);
  EXPECT_TRUE(e.threshold == -30 && e.ratio == 4 && e.attack == 0.1f && e.release == 0.01f && e.outputGain == 1 &&
              e.lfe == 1 && e.link == 1);
  // Both flags must be up after Init, so that the first Execute builds the limiter's state from
  // these values.
  auto* lim = static_cast<CSndPeakLimiterParams*>(make(SND_PLUGIN_ID_PEAK_LIMITER));
  EXPECT_TRUE(lim->threshold == -12 && lim->ratio == 10 && lim->release == 0.2f && lim->outputGain == 1 &&
              lim->lookAhead == 0.01f && lim->lfe == 1 && lim->link == 1 && lim->coefficientsChanged && lim->rebuild);
  auto* eq = static_cast<CSndParametricEqParams*>(make(SND_PLUGIN_ID_PARAMETRIC_EQ));
  const SndEqBand want[3] = {{SND_EQ_LOW_SHELF, 0, 120, 5, 1}, {SND_EQ_PEAKING, 0, 2000, 5, 1},
                             {SND_EQ_HIGH_SHELF, 0, 5000, 5, 1}};
  for (int b = 0; b < 3; ++b)
    EXPECT_TRUE(eq->bands[b].type == want[b].type && eq->bands[b].gainDb == 0 &&
                eq->bands[b].frequency == want[b].frequency && eq->bands[b].q == 5 && eq->bands[b].on == 1 &&
                eq->changed[b] == 1)
        << b;
  // The equaliser keeps its output gain in decibels, so 0 leaves the level alone; the outputGain
  // fields checked above are factors, where that value is 1.
  EXPECT_TRUE(eq->outputGainDb == 0 && eq->lfe == 1);
  auto* dist = static_cast<CSndDistortionParams*>(make(SND_PLUGIN_ID_DISTORTION));
  const SndDistortionValues& d = dist->values;
  // The bands are off by default but still flagged as changed.
  for (const SndDistortionBand& band : d.bands)
    EXPECT_TRUE(band.type == DSP::BIQUAD_LOW_SHELF && band.gainDb == 0 && band.frequency == 1000 && band.q == 1 &&
                band.on == 0 && band.changed == 1);
  EXPECT_TRUE(d.type == 0 && d.drive == 50 && d.tone == 50 && d.rectification == 0 && d.changed == 1 &&
              d.outputGain == 1 && d.wetDry == 100);
  auto* meter = static_cast<CSndLevelMeterParams*>(make(SND_PLUGIN_ID_LEVEL_METER));
  EXPECT_TRUE(meter->attack == 0 && meter->release == 0.1f && meter->mode == 0 && meter->floor == -48 &&
              meter->ceiling == 6 && meter->hold == 0 && meter->gameParameter == 0);
  auto* gain = static_cast<CSndGainParams*>(make(SND_PLUGIN_ID_GAIN));
  EXPECT_TRUE(gain->gainDb == 0 && gain->secondGainDb == 0);
  // Each object goes back through the allocator that made it; the count of live blocks below must
  // then be zero.
  for (SND::ISndPluginParams* p : std::initializer_list<SND::ISndPluginParams*>{comp, exp, lim, eq, dist, meter, gain})
    EXPECT_EQ(p->Term(&alloc), SND_Success);
  EXPECT_EQ(alloc.live, 0);
}

// Init answers 52 for every Malloc that fails (a creator that fails makes
// no object at all), and every block taken so far comes back at Term.
TEST(DynamicsPlugins, EachMallocFailingInTurnGives52AndLeavesNothing) {
  const struct {
    uint32_t id;
    // The exact number of Mallocs a start makes. An allocation added to or taken out of a creator
    // or an Init has to be matched here, or the size check below fails.
    size_t mallocs;  // parameters, effect, state
  } cases[] = {{SND_PLUGIN_ID_COMPRESSOR, 3},   {SND_PLUGIN_ID_EXPANDER, 3}, {SND_PLUGIN_ID_PEAK_LIMITER, 4},
               {SND_PLUGIN_ID_PARAMETRIC_EQ, 3}, {SND_PLUGIN_ID_GAIN, 2},     {SND_PLUGIN_ID_DISTORTION, 5},
               {SND_PLUGIN_ID_LEVEL_METER, 2}};
  for (const auto& c : cases) {
    // Starts the plug-in again and again, with a later Malloc failing each time, and returns one
    // result per failure; the number of results is thus the number of Mallocs.
    const std::vector<SNDRESULT> results = plugintest::StartWithEachMallocFailing(
        Factory(c.id).create, Factory(c.id).createParams, {}, plugintest::Format{48000, SND_CHANNEL_CONFIG_STEREO, kFrame});
    EXPECT_EQ(results.size(), c.mallocs) << Factory(c.id).name;
    for (const SNDRESULT r : results) EXPECT_EQ(r, SND_InsufficientMemory) << Factory(c.id).name;
  }
}

// A block cut short: the fields wholly inside it are read, the others keep
// their defaults.
TEST(DynamicsPlugins, AShortBlockKeepsTheDefaultsPastItsEnd) {
  using sndcontent::pluginBlock;
  auto cut = [](std::vector<uint8_t> block, size_t size) {
    block.resize(size);
    return block;
  };
  // Every value in this block and the limiter's differs from its default, so a field that was read
  // cannot be mistaken for one that was skipped.
  sndcontent::DynamicsBlock dyn{-20.0f, 8.0f, 0.5f, 0.7f, -3.0f, 0, 0};
  sndcontent::PeakLimiterBlock lim{-6.0f, 20.0f, 0.002f, 0.4f, 3.0f, 0, 0};
  sndcontent::ParametricEqBlock eq;
  for (auto& band : eq.bands) band = {SND_EQ_NOTCH, 3.0f, 777.0f, 2.0f, 0};
  eq.outputGainDb = -2.0f;
  sndcontent::DistortionBlock dist;
  dist.type = 2;
  dist.drive = 90.0f;
  dist.tone = 10.0f;
  sndcontent::LevelMeterBlock meter{0.2f, 0.3f, -60.0f, 0.0f, 0.5f, 1, 99};
  const struct {
    uint32_t id;
    std::vector<uint8_t> block;
    std::function<void(Harness&)> check;
  } cases[] = {
      {SND_PLUGIN_ID_COMPRESSOR, cut(pluginBlock(dyn), 10),
       [](Harness& h) {
         // Threshold fills bytes 0 to 3 and ratio 4 to 7; attack would need 8 to 11, and the block
         // ends after byte 9.
         const SndDynamicsValues& v = h.ParamsAs<CSndDynamicsParams>().values;
         EXPECT_EQ(v.threshold, -20.0f);
         EXPECT_EQ(v.ratio, 8.0f);
         EXPECT_EQ(v.attack, 0.01f);  // its bytes reach past the end
         EXPECT_EQ(v.outputGain, 1.0f);
         EXPECT_EQ(v.link, 1);
       }},
      {SND_PLUGIN_ID_PEAK_LIMITER, cut(pluginBlock(lim), 21),
       [](Harness& h) {
         // Five floats take 20 bytes, so byte 20 is lfe, the last one present, and link at byte 21
         // is gone. The block's order differs from the parameter object's default check:
         // look-ahead comes before release.
         const CSndPeakLimiterParams& p = h.ParamsAs<CSndPeakLimiterParams>();
         EXPECT_EQ(p.lookAhead, 0.002f);
         EXPECT_EQ(p.lfe, 0);
         EXPECT_EQ(p.link, 1);
       }},
      {SND_PLUGIN_ID_PARAMETRIC_EQ, cut(pluginBlock(eq), 40),
       [](Harness& h) {
         // A band is packed into 17 bytes, four 4-byte fields and a one-byte switch. Band 1 ends
         // with byte 33, the type of band 2 takes 34 to 37, and its gain would need 38 to 41, past
         // the cut at 40.
         const CSndParametricEqParams& p = h.ParamsAs<CSndParametricEqParams>();
         EXPECT_EQ(p.bands[1].on, 0);
         EXPECT_EQ(p.bands[2].type, SND_EQ_NOTCH);
         EXPECT_EQ(p.bands[2].gainDb, 0.0f);
         EXPECT_EQ(p.bands[2].frequency, 5000.0f);
         EXPECT_EQ(p.outputGainDb, 0.0f);
       }},
      {SND_PLUGIN_ID_DISTORTION, cut(pluginBlock(dist), 110),
       [](Harness& h) {
         // Six bands of 17 bytes make 102; type takes bytes 102 to 105 and drive 106 to 109, so
         // tone is the first field outside.
         const SndDistortionValues& v = h.ParamsAs<CSndDistortionParams>().values;
         EXPECT_EQ(v.type, 2u);
         EXPECT_EQ(v.drive, 90.0f);
         EXPECT_EQ(v.tone, 50.0f);
         EXPECT_EQ(v.wetDry, 100.0f);
       }},
      {SND_PLUGIN_ID_LEVEL_METER, cut(pluginBlock(meter), 24),
       [](Harness& h) {
         // The five floats end at byte 20 and mode lies before the cut at 24, while the game
         // parameter reaches past it and stays 0.
         const CSndLevelMeterParams& p = h.ParamsAs<CSndLevelMeterParams>();
         EXPECT_EQ(p.hold, 0.5f);
         EXPECT_EQ(p.mode, 1u);
         EXPECT_EQ(p.gameParameter, 0u);
       }},
      {SND_PLUGIN_ID_GAIN, cut(pluginBlock(sndcontent::GainBlock{-6.0f, -9.0f}), 7),
       [](Harness& h) {
         // One byte short of the second gain: a field with three of its four bytes present is not
         // read in part.
         EXPECT_EQ(h.ParamsAs<CSndGainParams>().gainDb, -6.0f);
         EXPECT_EQ(h.ParamsAs<CSndGainParams>().secondGainDb, 0.0f);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Factory(c.id).name);
    Harness h(c.id);
    h.Start(c.block);  // the meter's Init fails here without an engine; its values are read
    c.check(h);
  }
}

TEST(DynamicsPlugins, ClonesCopyTheValuesAndRaiseEveryChangeFlag) {
  Harness eq(SND_PLUGIN_ID_PARAMETRIC_EQ), dist(SND_PLUGIN_ID_DISTORTION), lim(SND_PLUGIN_ID_PEAK_LIMITER),
      comp(SND_PLUGIN_ID_COMPRESSOR);
  for (Harness* h : {&eq, &dist, &lim, &comp}) {
    ASSERT_EQ(h->Start(), SND_Success);
    h->Execute(Both(std::vector<float>(kFrame, 0.1f)), 0, SND_DataReady, nullptr);  // clears the flags
  }
  // Id 7 is the frequency of band 1 (5 * 1 + 2). Setting it raises that band's flag alone, so the
  // sum of 3 in the clone can only come from Clone raising the other two.
  ASSERT_EQ(eq.SetParam(7, 3000.0f), SND_Success);
  ASSERT_EQ(comp.SetParam(0, -3.0f), SND_Success);
  auto* eqClone = static_cast<CSndParametricEqParams*>(eq.Params()->Clone(&eq.alloc));
  EXPECT_EQ(eqClone->bands[1].frequency, 3000.0f);
  EXPECT_EQ(eqClone->changed[0] + eqClone->changed[1] + eqClone->changed[2], 3);
  auto* distClone = static_cast<CSndDistortionParams*>(dist.Params()->Clone(&dist.alloc));
  EXPECT_EQ(distClone->values.changed, 1);
  EXPECT_EQ(distClone->values.bands[5].changed, 1);
  auto* limClone = static_cast<CSndPeakLimiterParams*>(lim.Params()->Clone(&lim.alloc));
  // Both flags were cleared by the block above and nothing was set since; the clone must raise
  // them itself, because an effect made for it has built nothing yet.
  EXPECT_EQ(limClone->rebuild + limClone->coefficientsChanged, 2);
  auto* compClone = static_cast<CSndDynamicsParams*>(comp.Params()->Clone(&comp.alloc));
  EXPECT_EQ(compClone->values.threshold, -3.0f);
  // Release was never set, so this shows that untouched values are carried over along with changed
  // ones.
  EXPECT_EQ(compClone->values.release, 0.1f);
  for (auto [h, clone] : {std::pair<Harness*, SND::ISndPluginParams*>{&eq, eqClone}, {&dist, distClone},
                          {&lim, limClone}, {&comp, compClone}})
    EXPECT_EQ(clone->Term(&h->alloc), SND_Success);
  // Counted from the Mallocs made so far, this makes the very next one fail, which is the clone's
  // own.
  comp.alloc.FailAt(comp.alloc.mallocs + 1);
  EXPECT_EQ(comp.Params()->Clone(&comp.alloc), nullptr);
}

// Allocations inside Execute: a dry copy the distortion cannot take leaves
// the block zero-padded and unprocessed; a limiter that cannot rebuild
// passes its buffer and tries again at the next one.
TEST(DynamicsPlugins, FailedAllocationsInsideExecuteLeaveTheBufferAndRetry) {
  {
    sndcontent::DistortionBlock block;
    block.type = 4;
    block.drive = 100;
    Harness h(SND_PLUGIN_ID_DISTORTION);
    ASSERT_EQ(h.Start(sndcontent::pluginBlock(block)), SND_Success);
    const std::vector<float> x = sndsignal::Sine(440, 0.5, 700);
    // Armed only after Start, so the failure hits the first Malloc inside Execute and not one of
    // Init's.
    h.alloc.FailAt(h.alloc.mallocs + 1);
    Signal out;
    h.Execute(Both(x), 0, SND_DataReady, &out);
    // Only 700 samples went in, yet a whole buffer comes out: the padding is done although the
    // processing is not.
    ASSERT_EQ(out[0].size(), kFrame);
    for (size_t i = 0; i < kFrame; ++i) ASSERT_EQ(out[0][i], i < x.size() ? x[i] : 0.0f) << i;
  }
  {
    Harness h(SND_PLUGIN_ID_PEAK_LIMITER);
    ASSERT_EQ(h.Start(), SND_Success);
    const std::vector<float> x(kFrame, 0.1f);
    // Uses up the rebuild flag that Init raised. Without this block, the failure below would hit
    // the first build instead of a rebuild.
    h.Execute(Both(x), 0, SND_DataReady, nullptr);
    // Id 2 is the look-ahead time; changing it calls for a new delay buffer, and so for a Malloc
    // in the next Execute.
    ASSERT_EQ(h.SetParam(2, 0.001f), SND_Success);
    h.alloc.FailAt(h.alloc.mallocs + 1);
    Signal out;
    h.Execute(Both(x), 0, SND_DataReady, &out);
    EXPECT_EQ(out[0], x);  // unprocessed
    out.clear();
    // No parameter is set again: the request for a rebuild must have outlived the failed attempt.
    h.Execute(Both(x), 0, SND_DataReady, &out);
    // 0.001 s at 48000 Hz is 48 frames.
    EXPECT_EQ(h.PluginAs<CSndPeakLimiterEffect>().LookAheadFrames(), 48u);
    // The rebuilt delay starts out empty, so outputs 0 to 47 are silent and the first input sample
    // appears at 48.
    EXPECT_EQ(out[0][47], 0.0f);
    EXPECT_NE(out[0][48], 0.0f);
  }
}

// A negative attack or release time (a time constant cannot be) responds at
// once, as 0 s does: the detector never grows away from its target. Loud
// and quiet bursts make both the attack and the release act; every sample
// matches the effect set to 0 s.
TEST(DynamicsPlugins, NegativeAttackAndReleaseTimesRespondAtOnceAsZeroDoes) {
  Signal in(2);
  for (int burst = 0; burst < 6; ++burst) {
    // Even bursts peak at 0.9, about -0.9 dB, and odd ones at 0.01, which is -40 dB. The default
    // thresholds of -12 and -30 dB lie between the two, so each change of burst crosses them.
    const std::vector<float> x = sndsignal::Sine(1000, burst % 2 ? 0.01 : 0.9, 6 * kFrame);
    for (auto& channel : in) channel.insert(channel.end(), x.begin(), x.end());
  }
  // Ids 2 and 3 are attack and release for the compressor and expander. The limiter has only a
  // release, also id 3; its id 2 is the look-ahead.
  const struct {
    uint32_t plugin;
    uint16_t param;
  } times[] = {{SND_PLUGIN_ID_COMPRESSOR, 2}, {SND_PLUGIN_ID_COMPRESSOR, 3}, {SND_PLUGIN_ID_EXPANDER, 2},
               {SND_PLUGIN_ID_EXPANDER, 3},   {SND_PLUGIN_ID_PEAK_LIMITER, 3}};
  for (const auto& t : times) {
    Harness zero(t.plugin);
    ASSERT_EQ(zero.Start(), SND_Success);
    ASSERT_EQ(zero.SetParam(t.param, 0.0f), SND_Success);
    const Signal reference = zero.Run(in);
    // A decay factor of the form exp(-1 / (t * rate)) would exceed 1 for a negative t, about
    // 1.00002 at -1 s, and grow with each sample. The three sizes run from a plausible slip to an
    // extreme.
    for (const float seconds : {-1.0f, -20.0f, -1e9f}) {
      SCOPED_TRACE(testing::Message() << "plug-in " << t.plugin << " parameter " << t.param << " at " << seconds);
      Harness h(t.plugin);
      ASSERT_EQ(h.Start(), SND_Success);
      ASSERT_EQ(h.SetParam(t.param, seconds), SND_Success);
      const Signal out = h.Run(in);
      ASSERT_EQ(out.size(), reference.size());
      // Counting, rather than asserting inside the loop, gives one failure per setting with the
      // extent of the damage. NaN differs from itself, so two runs that both went wrong that way
      // would still be counted.
      size_t differing = 0;
      for (size_t c = 0; c < out.size(); ++c) {
        ASSERT_EQ(out[c].size(), reference[c].size());
        for (size_t i = 0; i < out[c].size(); ++i) differing += out[c][i] != reference[c][i];
      }
      EXPECT_EQ(differing, 0u);
    }
  }
}

// Whatever a bank or a game sets, every effect's output stays finite and
// bounded, and comes back when valid settings return.
TEST(DynamicsPlugins, WildSettingsStayFiniteAndRecover) {
  for (const SndPluginFactory& f : kSndDynamicsPlugins) {
    if (f.id == SND_PLUGIN_ID_LEVEL_METER) continue;  // it needs the engine, and passes its input
    plugintest::WildPlugin p(f);
    // Each string describes one failure, and an empty list is a pass. ADD_FAILURE does not end the
    // test, so all of them are reported and the remaining plug-ins still run.
    for (const std::string& failure : plugintest::WildSettingFailures<plugintest::EffectHarness>(p, f.name))
      ADD_FAILURE() << failure;
  }
}

}  // namespace
