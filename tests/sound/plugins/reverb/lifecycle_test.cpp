#include <gtest/gtest.h>

#include "ReverbTestSupport.h"

namespace {

using namespace reverbtest;

TEST(ReverbPlugins, AreInPlaceEffects) {
  for (const SndPluginFactory& f : kSndReverbPlugins) {
    Harness h(f.id, f.id == SND_PLUGIN_ID_RESONANT_FILTER ? SND_CHANNEL_CONFIG_MONO_CENTER : SND_CHANNEL_CONFIG_STEREO);
    if (f.id == SND_PLUGIN_ID_CONVOLUTION_REVERB) continue;
    ASSERT_EQ(h.Start(), SND_Success) << f.name;
    EXPECT_EQ(h.info.uType, SND_PLUGIN_TYPE_EFFECT) << f.name;
    EXPECT_EQ(h.info.bInPlace, 1) << f.name;
    EXPECT_EQ(h.Skip(1024), SND_DataReady) << f.name;
  }
}

}  // namespace
