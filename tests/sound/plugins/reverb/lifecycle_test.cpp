// What every plug-in of the library shares: in-place effects that answer a
// time skip with 45; only the convolution reverb follows moved media.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "ReverbTestSupport.h"
#include "tests/support/SndSignal.h"
#include "tools/sndcontent/SndImpulseResponse.h"

namespace {

using namespace reverbtest;

TEST(ReverbPlugins, AreInPlaceEffectsThatSkipTime) {
  for (const SndPluginFactory& f : kSndReverbPlugins) {
    const bool mono = f.id == SND_PLUGIN_ID_RESONANT_FILTER;
    Harness h(f.id, mono ? SND_CHANNEL_CONFIG_MONO_CENTER : SND_CHANNEL_CONFIG_STEREO);
    const bool media = f.id == SND_PLUGIN_ID_CONVOLUTION_REVERB;
    if (media) h.context.media = sndcontent::impulseResponseMedia({std::vector<float>(100, 0.5f)}, {});
    ASSERT_EQ(h.Start(), SND_Success) << f.name;
    EXPECT_EQ(h.info.uType, SND_PLUGIN_TYPE_EFFECT) << f.name;
    EXPECT_EQ(h.info.bInPlace, 1) << f.name;
    EXPECT_EQ(h.info.bSecondFlag, 0) << f.name;
    EXPECT_EQ(h.Instance()->CanRelocateMedia(), media ? 1 : 0) << f.name;
    EXPECT_EQ(h.Skip(1024), SND_DataReady) << f.name;
  }
}

// Whatever a bank or a game sets, every reverb's output stays finite and
// bounded, and comes back when valid settings return.
TEST(ReverbPlugins, WildSettingsStayFiniteAndRecover) {
  for (const SndPluginFactory& f : kSndReverbPlugins) {
    if (f.id == SND_PLUGIN_ID_CONVOLUTION_REVERB) continue;  // its impulse response comes from media
    plugintest::WildPlugin p(f);
    if (f.id == SND_PLUGIN_ID_RESONANT_FILTER) p.config = SND_CHANNEL_CONFIG_MONO_CENTER;
    plugintest::WildRun run;
    run.frames = 256;
    run.wildBuffers = 6;
    run.settleBuffers = 8;
    for (const std::string& failure : plugintest::WildSettingFailures<plugintest::EffectHarness>(p, f.name, run))
      ADD_FAILURE() << failure;
  }
}

// A high-frequency ratio below 1 with a short reverb time: every line
// filter keeps its pole inside the unit circle, so the tail of a burst of
// noise dies away (it ran to infinity within a tenth of a second).
TEST(ReverbPlugins, ShortTimesWithHighFrequencyRatiosBelowOneDecay) {
  struct Case {
    uint32_t plugin;
    uint16_t timeID, ratioID;
  };
  for (const Case& c : {Case{SND_PLUGIN_ID_ROOM_REVERB, 10, 11}, Case{SND_PLUGIN_ID_DELAY_NETWORK_REVERB, 0, 1}}) {
    for (float ratio : {0.5f, 0.1f}) {
      Harness h(c.plugin, SND_CHANNEL_CONFIG_STEREO);
      ASSERT_EQ(h.Start(), SND_Success);
      ASSERT_EQ(h.SetParam(c.timeID, 0.05f), SND_Success);
      ASSERT_EQ(h.SetParam(c.ratioID, ratio), SND_Success);
      const std::vector<float> burst = sndsignal::Noise(1024, 3, 0.5);
      Signal out;
      for (int k = 0; k < 48; ++k) h.Execute(Signal(2, k == 0 ? burst : std::vector<float>(1024, 0.0f)), 0, SND_DataReady, &out);
      double late = 0.0;
      for (size_t i = 0; i < out[0].size(); ++i) {
        ASSERT_TRUE(std::isfinite(out[0][i]) && std::isfinite(out[1][i])) << Factory(c.plugin).name << " ratio " << ratio << " frame " << i;
        if (i >= 36 * 1024) late = std::max(late, double(fabsf(out[0][i])));
      }
      EXPECT_LT(late, 1e-3) << Factory(c.plugin).name << " ratio " << ratio;
    }
  }
}

}  // namespace
