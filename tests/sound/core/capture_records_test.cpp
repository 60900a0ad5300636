// The output-capture records: queued by the engine's interface with a copy
// of their text, run on the engine thread through the installed capture, and
// their text given back to the default pool whether they ran or not.
#include <string>
#include <vector>

#include "SndTestEngine.h"
#include "sound/core/SndCommandProcessor.h"

namespace capture_records_test {

namespace {

std::vector<std::string> g_calls;
void Start(const char* name) { g_calls.push_back(std::string("start ") + name); }
void Stop() { g_calls.push_back("stop"); }
void Marker(const char* text) { g_calls.push_back(std::string("marker ") + text); }
const SndOutputCaptureHooks kCapture = {&Start, &Stop, &Marker};

struct CaptureRecords : sndtest::EngineTest {
  void SetUp() override {
    g_calls.clear();
    SndSetOutputCaptureHooks(&kCapture);
    EngineTest::SetUp();
  }
  void TearDown() override {
    EngineTest::TearDown();
    SndSetOutputCaptureHooks(nullptr);
  }
};

}  // namespace

TEST_F(CaptureRecords, RunInOrderOnTheEngineThread) {
  EXPECT_EQ(SND::SoundEngine::StartOutputCapture(""), SND_InvalidParameter);
  EXPECT_EQ(SND::SoundEngine::StartOutputCapture(nullptr), SND_InvalidParameter);
  EXPECT_EQ(SND::SoundEngine::AddOutputCaptureMarker(nullptr), SND_InvalidParameter);
  std::string name = "out.wav";
  ASSERT_EQ(SND::SoundEngine::StartOutputCapture(name.c_str()), SND_Success);
  name = "changed";  // the record holds its own copy
  ASSERT_EQ(SND::SoundEngine::AddOutputCaptureMarker("intro"), SND_Success);
  ASSERT_EQ(SND::SoundEngine::StopOutputCapture(), SND_Success);
  EXPECT_TRUE(g_calls.empty());
  Frames(1);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"start out.wav", "marker intro", "stop"}));
}

TEST_F(CaptureRecords, UnrunRecordsGiveTheirTextBackAtTermination) {
  // Queued, never submitted: the engine's end discards them (the fixture
  // checks that the default pool is empty then).
  ASSERT_EQ(SND::SoundEngine::StartOutputCapture("left.wav"), SND_Success);
  ASSERT_EQ(SND::SoundEngine::AddOutputCaptureMarker("left"), SND_Success);
}

}  // namespace capture_records_test
