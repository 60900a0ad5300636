// Voices started by one event start together: when one of them streams from
// a file whose first buffer comes late, the others wait for it, and all of
// them begin at the same sample of the same frame. The streamed file sits
// behind a deferred I/O device whose transfers complete only when the test
// says; frames are pulled from the output unit.
#include <gtest/gtest.h>
#include <math.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "sound/core/SndCurve.h"
#include "sound/stream/SndStreamMgr.h"
#include "tests/sound/bridge/BridgeTestSupport.h"
#include "tests/sound/stream/MockHooks.h"
#include "tools/sndcontent/SndBankWriter.h"

namespace group_start_test {

namespace {

using bridgetest::kFrame;
constexpr int kRing = 4;  // frames queued in the sink's ring ahead of the pull
constexpr uint32_t kStreamFileId = 4100;
constexpr int kDelayMs = 5;        // a delay shorter than a frame:
constexpr int kDelayFrames = 240;  // the voice starts this far into its frame

// Events of one sound in memory and one streamed, each in its own bank: both
// at once, or one of them after the short delay (of its play action, or of
// its sound, which plays it through a nested delayed action).
struct PairEvent {
  const char* name;
  sndcontent::PairedPlayDelay memory, streamed;
};
constexpr PairEvent kPairs[] = {
    {"play_pair", {}, {}},
    {"play_pair_stream_later", {}, {kDelayMs, 0.0f}},
    {"play_pair_memory_later", {kDelayMs, 0.0f}, {}},
    {"play_pair_memory_sound_later", {0, kDelayMs / 1000.0f}, {}},
};

// A quarter second of 48 kHz stereo with a cosine (first sample at full
// swing, so the start shows to the sample) on one channel, silence on the
// other.
std::vector<int16_t> OneSided(int channel, double frequency) {
  const int frames = 12000;
  std::vector<int16_t> s(size_t(frames) * 2, 0);
  for (int i = 0; i < frames; ++i)
    s[size_t(i) * 2 + size_t(channel)] = int16_t(lround(0.4 * 32767.0 * cos(6.283185307179586 * frequency * i / 48000)));
  return s;
}

std::vector<uint8_t> Wav(const std::vector<int16_t>& samples) {
  sndcontent::MediaDesc d;
  d.channels = 2;
  return sndcontent::makeMedia(d, samples);
}

// Hands the streamed file to the mock file system (on the deferred device)
// and every other open to the resolver that was installed before.
class StreamResolver : public SND::StreamMgr::ISndFileLocationResolver {
 public:
  StreamResolver(sndtest::MockFileSystem& fs, ISndFileLocationResolver* next) : fs_(fs), next_(next) {}
  SNDRESULT Open(const char* name, SndOpenMode mode, SndFileOpenFlags* flags, bool& syncOpen,
                 SndFileDescriptor& desc) override {
    return next_->Open(name, mode, flags, syncOpen, desc);
  }
  SNDRESULT Open(uint32_t fileId, SndOpenMode mode, SndFileOpenFlags* flags, bool& syncOpen,
                 SndFileDescriptor& desc) override {
    if (fileId == kStreamFileId) return fs_.Open(fileId, mode, flags, syncOpen, desc);
    return next_->Open(fileId, mode, flags, syncOpen, desc);
  }

 private:
  sndtest::MockFileSystem& fs_;
  ISndFileLocationResolver* next_;
};

class GroupStart : public bridgetest::PulledBridgeTest {
 protected:
  void WriteBanks() override {
    for (const PairEvent& e : kPairs)
      WriteBank(std::string(e.name) + ".bnk", sndcontent::pairedPlayBank(e.name, e.name, Wav(memoryMedia),
                                                                         kStreamFileId, e.memory, e.streamed));
  }
  void SetUp() override {
    PulledBridgeTest::SetUp();
    if (HasFatalFailure()) return;
    for (const PairEvent& e : kPairs) ASSERT_NO_FATAL_FAILURE(LoadBank((std::string(e.name) + ".bnk").c_str()));

    // The streamed file, on a device whose transfers wait for the test. One
    // transfer holds the whole file.
    SndIODeviceSettings s;
    SND::StreamMgr::GetDefaultDeviceSettings(s);
    s.schedulerTypeFlags = SND_SCHEDULER_DEFERRED_LINED_UP;
    s.granularity = 64 * 1024;
    s.ioMemorySize = 256 * 1024;
    deviceId = SND::StreamMgr::CreateDevice(s, &hook);
    ASSERT_NE(deviceId, SND::StreamMgr::SND_INVALID_DEVICE_ID);
    fs.deviceId = deviceId;
    fs.Add(std::to_string(kStreamFileId), Wav(streamMedia));
    previous = SND::StreamMgr::GetFileLocationResolver();
    resolver = std::make_unique<StreamResolver>(fs, previous);
    SND::StreamMgr::SetFileLocationResolver(resolver.get());
  }
  void TearDown() override {
    if (bridge) {
      // No voice may read the file any more when its device goes.
      SND::SoundEngine::StopAllPlayback(SND_INVALID_GAME_OBJECT);
      SND::SoundEngine::SubmitCommands();
      for (int i = 0; i < 64 && Voices(); ++i) Pull(1);
      if (resolver) SND::StreamMgr::SetFileLocationResolver(previous);
      hook.CompleteAll();
      if (deviceId != SND::StreamMgr::SND_INVALID_DEVICE_ID) SND::StreamMgr::DestroyDevice(deviceId);
    }
    PulledBridgeTest::TearDown();
  }
  void Pull(int n) { PulledBridgeTest::Pull(n, &pulled); }
  SndPlayingID Post(const char* event) {
    const SndPlayingID id = SND::SoundEngine::TriggerEvent(SND::SoundEngine::HashName(event), XRSoundBridge::kGameObject,
                                                           SND_CB_END_OF_EVENT, &OnEnd, this, 0, nullptr, 0);
    SND::SoundEngine::SubmitCommands();
    return id;
  }
  static void OnEnd(uint32_t type, SndCallbackInfo* info) {
    if (type == SND_CB_END_OF_EVENT) ++static_cast<GroupStart*>(info->pCookie)->ends;
  }
  long PulledFrames() const { return long(pulled.size() / 2); }
  // The first frame at which `channel` of the pulled stream sounds, or -1.
  long FirstSound(int channel) const {
    for (size_t i = size_t(channel); i < pulled.size(); i += 2)
      if (pulled[i] != 0.0f) return long(i / 2);
    return -1;
  }
  // The pulled channel equals the media's channel x factor from `start` on,
  // within one LSB, and is silent elsewhere.
  void ExpectChannel(int channel, const std::vector<int16_t>* media, long start, double factor, const char* what) {
    const long frames = media ? long(media->size() / 2) : 0;
    int bad = 0;
    for (long i = 0; i < PulledFrames() && bad < 5; ++i) {
      const double want = i >= start && i < start + frames ? (*media)[size_t((i - start) * 2 + channel)] * factor : 0.0;
      const double have = double(pulled[size_t(i * 2 + channel)]) * 32768.0;
      if (fabs(have - want) > 1.0) {
        ADD_FAILURE() << what << ": frame " << i << ": " << have << ", want " << want;
        ++bad;
      }
    }
  }

  const std::vector<int16_t> memoryMedia = OneSided(0, 300.0);  // left
  const std::vector<int16_t> streamMedia = OneSided(1, 500.0);  // right
  sndtest::MockFileSystem fs;
  sndtest::MockDeferredHook hook{fs};
  uint32_t deviceId = SND::StreamMgr::SND_INVALID_DEVICE_ID;
  SND::StreamMgr::ISndFileLocationResolver* previous = nullptr;
  std::unique_ptr<StreamResolver> resolver;
  std::vector<float> pulled;
  std::atomic<int> ends{0};
};

TEST_F(GroupStart, VoicesOfOneEventWaitForALateStreamAndStartOnTheirSamples) {
  struct Case {
    const PairEvent& event;
    int lateFrames;  // frames rendered after the post before the first buffer comes
    bool readFails;
  };
  const Case cases[] = {
      {kPairs[0], 1, false},
      {kPairs[0], 5, false},
      // Within the frame they start in, each voice keeps its own delay.
      {kPairs[1], 4, false},
      {kPairs[2], 4, false},
      {kPairs[3], 4, false},
      // The stream never comes: its voice is dropped and the other one no
      // longer waits for it.
      {kPairs[0], 3, true},
  };
  const double stage = SndFastDbToLinear(0.0f);
  const double factor = stage * stage * stage;  // voice volume, path level, master bus
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.event.name << ", " << c.lateFrames << " frames late"
                                    << (c.readFails ? ", read fails" : ""));
    pulled.clear();
    ends = 0;
    Pull(1);
    ASSERT_NE(Post(c.event.name), 0u);
    Pull(c.lateFrames);
    ASSERT_TRUE(fs.progress.WaitFor([&] { return hook.Queued() == 1; }));
    EXPECT_EQ(FirstSound(0), -1) << "the voice in memory did not wait";

    hook.failReads = c.readFails;
    const long completedAt = PulledFrames();
    ASSERT_EQ(hook.CompleteAll(), 1u);
    hook.failReads = false;
    Pull(20);

    // Both begin in the first frame rendered after the buffer came (heard
    // after the frames already queued in the ring), each after its delay.
    const long frameStart = completedAt + kRing * kFrame;
    auto delayed = [](const sndcontent::PairedPlayDelay& d) { return d.actionMs || d.initialSeconds > 0.0f; };
    const long memoryStart = frameStart + (delayed(c.event.memory) ? kDelayFrames : 0);
    const long streamStart = frameStart + (delayed(c.event.streamed) ? kDelayFrames : 0);
    EXPECT_EQ(FirstSound(0), memoryStart);
    if (!c.readFails) EXPECT_EQ(FirstSound(1), streamStart);
    ExpectChannel(0, &memoryMedia, memoryStart, factor, "in memory");
    ExpectChannel(1, c.readFails ? nullptr : &streamMedia, streamStart, factor, "streamed");
    EXPECT_EQ(ends.load(), 1);
    EXPECT_EQ(Voices(), 0u);
  }
}

TEST_F(GroupStart, AGroupStoppedWhileItWaitsIsNeverHeard) {
  Pull(1);
  ASSERT_NE(Post(kPairs[0].name), 0u);
  Pull(3);
  ASSERT_TRUE(fs.progress.WaitFor([&] { return hook.Queued() == 1; }));
  SND::SoundEngine::StopAllPlayback(SND_INVALID_GAME_OBJECT);
  SND::SoundEngine::SubmitCommands();
  Pull(2);
  hook.CompleteAll();  // the data comes after all
  Pull(20);
  EXPECT_EQ(FirstSound(0), -1);
  EXPECT_EQ(FirstSound(1), -1);
  EXPECT_EQ(ends.load(), 1);
  EXPECT_EQ(Voices(), 0u);
}

}  // namespace

}  // namespace group_start_test
