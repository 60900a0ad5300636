// What every source of the library shares: wild settings, and buffers of
// any length written within their frames.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SourcesTestSupport.h"

namespace {

// Whatever a bank or a game sets, every source's output stays finite and
// bounded, and is heard again when valid settings return (a note-on
// event for the synthesiser).
TEST(SourcePlugins, WildSettingsStayFiniteAndRecover) {
  for (const SndPluginFactory& f : kSndSourcePlugins) {
    plugintest::WildPlugin p(f);
    p.config = SND_CHANNEL_CONFIG_MONO_CENTER;
    p.midiEvent = 0x64459000u;
    plugintest::WildRun run;
    run.frames = 256;
    run.wildBuffers = 6;
    run.settleBuffers = 8;
    for (const std::string& failure : plugintest::WildSettingFailures<plugintest::SourceHarness>(p, f.name, run))
      ADD_FAILURE() << failure;
  }
}

// However many frames a buffer holds, no source writes past them: in the
// engine another channel's or another voice's samples follow them.
TEST(SourcePlugins, NothingIsWrittenPastTheBuffer) {
  constexpr float kGuard = 12345.0f;
  for (const SndPluginFactory& f : kSndSourcePlugins)
    for (const uint16_t frames : {1024, 1023, 1022, 1021}) {
      srctest::Harness h(f.id, SND_CHANNEL_CONFIG_MONO_CENTER, frames);
      h.context.loopCount = 0;
      ASSERT_EQ(h.Start(), SND_Success) << f.name;
      std::vector<float> storage(frames + 8u, kGuard);
      SndAudioBuffer b;
      b.pData = storage.data();
      b.channelConfig = SND_CHANNEL_CONFIG_MONO_CENTER;
      b.uMaxFrames = frames;
      for (int i = 0; i < 3; ++i) {
        b.uValidFrames = 0;
        b.eState = SND_DataNeeded;
        h.Instance()->Execute(&b);
        ASSERT_LE(b.uValidFrames, frames) << f.name;
        for (size_t k = frames; k < storage.size(); ++k)
          ASSERT_EQ(storage[k], kGuard) << f.name << ", " << frames << " frames, sample " << k;
      }
    }
}

}  // namespace
