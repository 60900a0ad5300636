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
