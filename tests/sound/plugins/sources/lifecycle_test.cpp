// What every source of the library shares: wild settings.
#include <gtest/gtest.h>

#include <string>

#include "SourcesTestSupport.h"

namespace {

// Whatever a bank or a game sets, every source's output stays finite and
// bounded, and is heard again when valid settings return (a note-on
// event for the synthesiser).
TEST(SourcePlugins, WildSettingsStayFiniteAndRecover) {
  for (const SndPluginFactory& f : kSndSourcePlugins) {
    plugintest::WildPlugin p(f.create, f.createParams);
    p.source = true;
    p.config = SND_CHANNEL_CONFIG_MONO_CENTER;
    p.midiEvent = 0x64459000u;
    plugintest::WildRun run;
    run.idCount = 60;
    run.frames = 256;
    run.wildBuffers = 6;
    run.settleBuffers = 8;
    for (const std::string& failure : plugintest::WildSettingFailures<plugintest::SourceHarness>(p, f.name, run))
      ADD_FAILURE() << failure;
  }
}

}  // namespace
