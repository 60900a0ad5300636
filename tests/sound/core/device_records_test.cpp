// The output-device records: queued by the engine's interface, run on the
// engine thread through the installed device hooks with the fields the
// caller gave, and a speaker-angle copy given back to the default pool
// whether the record ran or not.
#include <string>
#include <vector>

#include "SndTestEngine.h"
#include "sound/core/SndCommandProcessor.h"

namespace device_records_test {

namespace {

std::vector<std::string> g_calls;
void Add(std::string s) { g_calls.push_back(std::move(s)); }
void SetVolume(uint32_t type, uint32_t key, float volume) {
  Add("volume " + std::to_string(type) + "/" + std::to_string(key) + " " + std::to_string(volume));
}
void AddDevice(uint32_t type, uint32_t key, uint32_t mask, uint32_t spare) {
  Add("add " + std::to_string(type) + "/" + std::to_string(key) + " mask " + std::to_string(mask) + " spare " +
      std::to_string(spare));
}
void RemoveDevice(uint32_t type, uint32_t key) { Add("remove " + std::to_string(type) + "/" + std::to_string(key)); }
void SetRule(uint32_t type, uint32_t key, uint32_t rule) {
  Add("rule " + std::to_string(type) + "/" + std::to_string(key) + " " + std::to_string(rule));
}
void SetAngles(uint32_t type, uint32_t key, const float* degrees, uint32_t count, float height) {
  std::string s = "angles " + std::to_string(type) + "/" + std::to_string(key);
  for (uint32_t i = 0; i < count; ++i) s += " " + std::to_string(int(degrees[i]));
  Add(s + " height " + std::to_string(int(height)));
}
const SndOutputDeviceCommandHooks kDevices = {&SetVolume, &AddDevice, &RemoveDevice, &SetRule, &SetAngles};

struct DeviceRecords : sndtest::EngineTest {
  void SetUp() override {
    g_calls.clear();
    SndSetOutputDeviceCommandHooks(&kDevices);
    EngineTest::SetUp();
  }
  void TearDown() override {
    EngineTest::TearDown();
    SndSetOutputDeviceCommandHooks(nullptr);
  }
};

}  // namespace

TEST_F(DeviceRecords, RunInOrderWithTheirFields) {
  float angles[] = {30.0f, 110.0f};
  EXPECT_EQ(SND::SoundEngine::SetSpeakerAngles(nullptr, 2, 0.0f, 16, 0), SND_InvalidParameter);
  EXPECT_EQ(SND::SoundEngine::SetSpeakerAngles(angles, 0, 0.0f, 16, 0), SND_InvalidParameter);
  ASSERT_EQ(SND::SoundEngine::AddOutputDevice(8, 3, 0b10, 77), SND_Success);
  ASSERT_EQ(SND::SoundEngine::SetOutputDeviceVolume(8, 3, 0.25f), SND_Success);
  ASSERT_EQ(SND::SoundEngine::SetPanningRule(16, 0, 2), SND_Success);
  ASSERT_EQ(SND::SoundEngine::SetSpeakerAngles(angles, 2, 15.0f, 16, 0), SND_Success);
  angles[0] = 60.0f;  // the record holds its own copy
  ASSERT_EQ(SND::SoundEngine::RemoveOutputDevice(8, 3), SND_Success);
  EXPECT_TRUE(g_calls.empty());
  Frames(1);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"add 8/3 mask 2 spare 77", "volume 8/3 0.250000", "rule 16/0 2",
                                               "angles 16/0 30 110 height 15", "remove 8/3"}));
}

TEST_F(DeviceRecords, UnrunAngleRecordsGiveTheirCopyBackAtTermination) {
  // Queued, never submitted: the engine's end discards it (the fixture checks
  // that the default pool is empty then).
  const float angles[] = {45.0f};
  ASSERT_EQ(SND::SoundEngine::SetSpeakerAngles(angles, 1, 0.0f, 16, 0), SND_Success);
}

}  // namespace device_records_test
