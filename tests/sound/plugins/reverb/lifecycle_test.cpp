// What every plug-in of the library shares: in-place effects that answer a
// time skip with 45; only the convolution reverb follows moved media.
#include <gtest/gtest.h>

#include "ReverbTestSupport.h"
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

}  // namespace
