// The audio session: what the engine asks of it for its settings, and how
// interruptions reach the game's callback and the engine's listeners.
#include <string.h>

#include "OutputTestSupport.h"
#include "platform/audio/Session.h"
#include "sound/lower/SndAudioSession.h"

using namespace outtest;

namespace {

struct SessionTest : OutputTest {
  void SetUp() override {
    OutputTest::SetUp();
    audio::Session::shared().reset();
  }
  void TearDown() override {
    SndAudioSessionTerm();
    audio::Session::shared().reset();
    OutputTest::TearDown();
  }
  // The value of the last request for a property, or nothing.
  template <class T>
  static bool Requested(uint32_t property, T* out) {
    bool found = false;
    for (const auto& c : audio::Session::shared().calls())
      if (c.operation == "setProperty" && c.property == property && c.value.size() == sizeof(T)) {
        memcpy(out, c.value.data(), sizeof(T));
        found = true;
      }
    return found;
  }
};

}  // namespace

TEST_F(SessionTest, TheSettingsGiveTheirRequests) {
  struct Case {
    uint32_t category;
    uint8_t mute;
    bool mixRequested;
    uint32_t mix;
  } cases[] = {
      {audio::kCategorySoloAmbient, 1, false, 0},
      {audio::kCategoryMedia, 1, true, 0},  // muting the others: do not mix
      {audio::kCategoryMedia, 0, true, 1},
      {audio::kCategoryPlayAndRecord, 0, true, 1},
      {audio::kCategoryAmbient, 0, false, 0},
  };
  for (const Case& c : cases) {
    audio::Session::shared().reset();
    SndPlatformFillDefaultSettings(&g_snd.platform);
    g_snd.platform.uAudioSessionCategory = c.category;
    g_snd.platform.bMuteOtherApps = c.mute;
    g_snd.settings.uNumSamplesPerFrame = 1024;
    EXPECT_EQ(SndAudioSessionSetUp(), SND_Success);
    uint32_t category = 0, mix = 0;
    double rate = 0;
    float duration = 0;
    EXPECT_TRUE(Requested(audio::kPropertyCategory, &category));
    EXPECT_EQ(category, c.category);
    EXPECT_EQ(Requested(audio::kPropertyMixWithOthers, &mix), c.mixRequested) << c.category;
    EXPECT_EQ(mix, c.mix) << c.category;
    EXPECT_TRUE(Requested(audio::kPropertySampleRate, &rate));
    EXPECT_EQ(rate, 48000.0);
    EXPECT_TRUE(Requested(audio::kPropertyBufferDuration, &duration));
    EXPECT_EQ(duration, 1024.0f / 48000.0f);
    EXPECT_TRUE(audio::Session::shared().active());
  }
  SndAudioSessionTerm();
  EXPECT_FALSE(audio::Session::shared().active());
}

namespace {

struct Heard {
  std::vector<std::string> log;
  SNDRESULT answer = SND_Success;
};
Heard g_heard;

SNDRESULT OnGameInterruption(bool entering, void* cookie) {
  static_cast<Heard*>(cookie)->log.push_back(entering ? "game begins" : "game ends");
  return static_cast<Heard*>(cookie)->answer;
}

struct Listener : CSndInterruptionListener {
  explicit Listener(const char* name, bool leave = false) : name(name), leave(leave) {}
  void OnInterruption(uint32_t state) override {
    g_heard.log.push_back(name + (state ? " begins" : " ends"));
    if (leave) CSndAudioSessionHelper::Instance().RemoveInterruptionListener(this);
    // A nested interruption is refused while this one is handled.
    nested = CSndAudioSessionHelper::Instance().HandleInterruption(state);
  }
  std::string name;
  bool leave;
  SNDRESULT nested = 0;
};

}  // namespace

TEST_F(SessionTest, InterruptionsReachTheGameThenTheListenersUnlessTheGameAnswers2) {
  g_heard = Heard();
  g_snd.platform.interruptionCallback = &OnGameInterruption;
  g_snd.platform.interruptionCallbackCookie = &g_heard;
  ASSERT_EQ(SndAudioSessionSetUp(), SND_Success);
  Listener first("first"), second("second", true);
  auto& helper = CSndAudioSessionHelper::Instance();
  helper.AddInterruptionListener(&first);
  helper.AddInterruptionListener(&second);

  // Before the main output exists nothing is told.
  audio::Session::shared().raiseInterruption(audio::kBeginInterruption);
  EXPECT_TRUE(g_heard.log.empty());

  SndOutputSettings settings;
  SndFillDefaultOutputSettings(&settings);
  ASSERT_EQ(SndCreateMainOutputDevice(&settings, 1, 255, 0), SND_Success);
  audio::Session::shared().raiseInterruption(audio::kBeginInterruption);
  // Newest first; the second listener leaves while it is told.
  EXPECT_EQ(g_heard.log, (std::vector<std::string>{"game begins", "second begins", "first begins"}));
  EXPECT_EQ(first.nested, SND_StillPending);
  EXPECT_EQ(helper.Listeners(), &first);

  // The game answers 2 at the end: the session is active again, the listeners
  // hear nothing.
  g_heard.log.clear();
  g_heard.answer = SND_Fail;
  audio::Session::shared().setActive(false);
  EXPECT_EQ(helper.HandleInterruption(audio::kEndInterruption), SND_Fail);
  EXPECT_EQ(g_heard.log, (std::vector<std::string>{"game ends"}));
  EXPECT_TRUE(audio::Session::shared().active());

  g_heard.answer = SND_Success;
  g_heard.log.clear();
  EXPECT_EQ(helper.HandleInterruption(audio::kEndInterruption), SND_Success);
  EXPECT_EQ(g_heard.log, (std::vector<std::string>{"game ends", "first ends"}));

  // Deactivation forgets the listeners untold.
  SndAudioSessionTerm();
  EXPECT_EQ(helper.Listeners(), nullptr);
  g_snd.platform.interruptionCallback = nullptr;
}

namespace {

// What the game's input callback received.
struct Input {
  std::vector<float> samples;
  uint32_t buffers = 0, channels = 0, bytes = 0;
  int calls = 0;
  SNDRESULT answer = SND_Success;
};
Input g_input;

SNDRESULT OnGameInput(void* bufferList, void* cookie) {
  auto* in = static_cast<Input*>(cookie);
  const auto* list = static_cast<const audio::BufferList*>(bufferList);
  ++in->calls;
  in->buffers = list->count;
  in->channels = list->buffers[0].channels;
  in->bytes = list->buffers[0].dataBytes;
  const auto* data = static_cast<const float*>(list->buffers[0].data);
  in->samples.assign(data, data + list->buffers[0].dataBytes / sizeof(float));
  return in->answer;
}

}  // namespace

// Input reaches the game only in the recording categories and only while
// the session reports input; its answer decides what the unit hears back.
TEST_F(SessionTest, InputFramesReachTheGameInRecordingCategoriesWithInputPresent) {
  constexpr int32_t kNotTaken = int32_t(audio::fourCC("wha?"));
  struct Case {
    uint32_t category;
    uint32_t available;
    SNDRESULT answer;
    int32_t unitHears;  // -1: no input callback was installed
  } cases[] = {
      {audio::kCategoryPlayAndRecord, 1, SND_Success, 0},
      {audio::kCategoryRecord, 1, SND_Fail, kNotTaken},
      {audio::kCategoryPlayAndRecord, 0, SND_Success, -1},  // no input present
      {audio::kCategorySoloAmbient, 1, SND_Success, -1},
      {audio::kCategoryMedia, 1, SND_Success, -1},
  };
  const std::vector<float> arrived = {0.5f, -0.25f, 0.125f};
  for (const Case& c : cases) {
    audio::Session::shared().reset();
    audio::Session::shared().raiseInputAvailable(c.available);
    g_snd.platform.uAudioSessionCategory = c.category;
    g_snd.platform.inputCallback = &OnGameInput;
    g_snd.platform.inputCallbackCookie = &g_input;
    g_input = Input();
    g_input.answer = c.answer;
    auto* sink = static_cast<CSndRemoteIOSink*>(SndCreateSink(SND_SINK_TYPE_REMOTEIO));
    ASSERT_NE(sink, nullptr);
    ASSERT_EQ(sink->Unit()->kind(), audio::OutputUnit::Kind::Pull);
    auto* unit = static_cast<audio::PullUnit*>(sink->Unit());
    // A second, shorter delivery reuses the scratch buffer and hands over
    // only its own frames.
    EXPECT_EQ(unit->pushInput(arrived.data(), 3), c.unitHears) << c.category;
    EXPECT_EQ(unit->pushInput(arrived.data(), 2), c.unitHears) << c.category;
    if (c.unitHears == -1) {
      EXPECT_EQ(g_input.calls, 0) << c.category;
    } else {
      EXPECT_EQ(g_input.calls, 2);
      EXPECT_EQ(g_input.buffers, 1u);
      EXPECT_EQ(g_input.channels, 1u);
      EXPECT_EQ(g_input.bytes, 2 * sizeof(float));
      EXPECT_EQ(g_input.samples, (std::vector<float>{0.5f, -0.25f}));
    }
    sink->Term(SndPluginAllocator());
  }
  g_snd.platform.inputCallback = nullptr;
}

// While recording, input that comes and goes switches the category between
// the recording one and ambient; other categories stay as they are.
TEST_F(SessionTest, InputComingAndGoingSwitchesOnlyARecordingCategory) {
  struct Case {
    uint32_t category;
    uint32_t available;
    uint32_t inForce;
  } cases[] = {
      {audio::kCategoryPlayAndRecord, 0, audio::kCategoryAmbient},
      {audio::kCategoryPlayAndRecord, 1, audio::kCategoryPlayAndRecord},
      {audio::kCategoryRecord, 0, audio::kCategoryAmbient},
      {audio::kCategorySoloAmbient, 0, audio::kCategorySoloAmbient},
      {audio::kCategoryMedia, 1, audio::kCategoryMedia},
  };
  for (const Case& c : cases) {
    audio::Session::shared().reset();
    SndPlatformFillDefaultSettings(&g_snd.platform);
    g_snd.platform.uAudioSessionCategory = c.category;
    ASSERT_EQ(SndAudioSessionSetUp(), SND_Success);
    audio::Session::shared().raiseInputAvailable(c.available);
    uint32_t category = 0, size = sizeof category;
    ASSERT_EQ(audio::Session::shared().getProperty(audio::kPropertyCategory, &size, &category), audio::kNoError);
    EXPECT_EQ(category, c.inForce) << c.category << " input " << c.available;
  }
}
