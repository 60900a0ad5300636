// The lower engine's graph through the whole engine: which output devices
// hear a voice as devices come and go and as its game object's listeners
// change; an instance of a sample-accurate sequence queued behind the voice
// that plays it; the voices the lower engine holds and counts; what the
// duration callback says of a streamed sound; and output paced by the timer
// thread when no device renders.
// Frames are pulled from the pull unit or paced by a clock the test advances;
// nothing sleeps.
#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>

#include <atomic>
#include <string>
#include <utility>
#include <vector>

#include "platform/audio/OutputUnit.h"
#include "sound/bridge/XRSoundBridge.h"
#include "sound/core/SndCurve.h"
#include "sound/core/SndEngineGlobals.h"
#include "sound/core/SndLowerEngineSeam.h"
#include "sound/core/SndPlayingIds.h"
#include "sound/hierarchy/SndBus.h"
#include "sound/hierarchy/SndVoice.h"
#include "sound/lower/SndLowerEngine.h"
#include "sound/lower/SndOutputDevices.h"
#include "sound/lower/SndSinks.h"
#include "sound/lower/SndVoiceContext.h"
#include "tests/sound/bridge/BridgeTestSupport.h"
#include "tests/sound/lower/ManualEngineClock.h"
#include "tools/sndcontent/SndBankWriter.h"

namespace {

using SND::SoundEngine::HashName;

using bridgetest::FirstSoundFrame;
using bridgetest::kFrame;
constexpr int kRing = 4;  // frames the sink's ring holds ahead of the pull

// The example media (16-bit sine at 48 kHz, amplitude 0.4, half a second).
std::vector<int16_t> Sine(std::initializer_list<float> freqs) { return bridgetest::ExampleSines(freqs); }

// The factor of the example's path: one fast 0 dB conversion for the voice
// volume, one for its path level and one for the master bus.
double PathFactor() {
  const double stage = SndFastDbToLinear(0.0f);
  return stage * stage * stage;
}

// Every frame of a stereo stream (scaled by `scale`) within `lsb` of the
// pieces of media laid out from their start frames (mono media feeds both
// channels), silence elsewhere.
struct Piece {
  long start;
  const std::vector<int16_t>* media;
  int channels;
};
template <class T>
void ExpectStream(const std::vector<T>& got, double scale, const std::vector<Piece>& pieces, double factor,
                  double lsb, const char* what, long from = 0, long to = -1) {
  int bad = 0;
  if (to < 0 || to > long(got.size()) / 2) to = long(got.size()) / 2;
  for (long i = from; i < to && bad < 5; ++i)
    for (int c = 0; c < 2; ++c) {
      double want = 0.0;
      for (const Piece& p : pieces) {
        const long frames = long(p.media->size()) / p.channels;
        if (i >= p.start && i < p.start + frames)
          want += (*p.media)[size_t((i - p.start) * p.channels + (p.channels == 2 ? c : 0))] * factor;
      }
      const double have = double(got[size_t(i * 2 + c)]) * scale;
      if (fabs(have - want) > lsb) {
        ADD_FAILURE() << what << ": frame " << i << " channel " << c << ": " << have << ", want " << want;
        ++bad;
      }
    }
}

// The bridge on the example banks, with what the tests post and read back.
class BridgeRun : public bridgetest::PulledBridgeTest {
 protected:
  void SetUp() override {
    PulledBridgeTest::SetUp();
    if (!HasFatalFailure()) LoadBank("Example.bnk");
  }
  SndPlayingID Post(const char* name, SndGameObjectID obj = XRSoundBridge::kGameObject) {
    const SndPlayingID id =
        SND::SoundEngine::TriggerEvent(HashName(name), obj, SND_CB_END_OF_EVENT, &OnEnd, this, 0, nullptr, 0);
    SND::SoundEngine::SubmitCommands();
    return id;
  }
  static void OnEnd(uint32_t type, SndCallbackInfo* info) {
    if (type == SND_CB_END_OF_EVENT) ++static_cast<BridgeRun*>(info->pCookie)->ends;
  }
  std::vector<int16_t> ReadCapture(const std::string& name) const {
    return bridgetest::ReadCaptureSamples(dir + "/Audio/iOS/" + name);
  }

  std::atomic<int> ends{0};
};

// --- frames pulled from the pull unit ------------------------------------------

class PulledRun : public BridgeRun {
 protected:
  void Pull(int n) { PulledBridgeTest::Pull(n, &pulled); }
  // Loudest sample of pulled frame `frame`.
  float Peak(long frame) const {
    float m = 0.0f;
    for (long i = frame * kFrame * 2; i < (frame + 1) * kFrame * 2 && i < long(pulled.size()); ++i)
      m = fmaxf(m, fabsf(pulled[size_t(i)]));
    return m;
  }
  std::vector<float> pulled;
};

// The devices the first voice of the lower engine is connected to.
std::vector<std::pair<uint32_t, uint32_t>> FirstVoiceDevices() {
  CSndScopedLock hold(SndGlobalLock());
  std::vector<std::pair<uint32_t, uint32_t>> out;
  if (CSndVoiceContext* v = CSndLowerEngine::FirstVoice())
    for (CSndVoiceConnection* c = v->Connections(); c; c = c->next) out.emplace_back(c->deviceType, c->deviceKey);
  return out;
}

TEST_F(PulledRun, AVoiceIsHeardThroughTheDevicesThatHearItsGameObject) {
  constexpr SndGameObjectID kEmitter = 300;
  constexpr uint32_t kType = 8, kKey = 1;  // a device heard through the main output
  ASSERT_EQ(SND::SoundEngine::AddGameObject(kEmitter, "emitter", 0), SND_Success);
  ASSERT_NE(Post("play_tone_low", kEmitter), 0u);
  Pull(1);
  {
    // The tone's master bus stands for a secondary tree's: its voices play on
    // the secondary devices only.
    CSndScopedLock hold(SndGlobalLock());
    CSndVoiceContext* v = CSndLowerEngine::FirstVoice();
    ASSERT_TRUE(v && v->Instance());
    CSndBusNode* root = v->Instance()->outputBus;
    ASSERT_NE(root, nullptr);
    while (root->parentBus) root = root->parentBus;
    root->busFlags = uint16_t(root->busFlags & ~SND_BUS_PRIMARY_TREE);
  }
  using Devices = std::vector<std::pair<uint32_t, uint32_t>>;
  const Devices none, secondary = {{kType, kKey}};
  struct Step {
    const char* what;
    void (*act)();
    Devices devices;
  };
  const Step steps[] = {
      {"a device hears listener 1, the game object starts using it",
       [] {
         SND::SoundEngine::AddOutputDevice(kType, kKey, 0b10);
         SND::SoundEngine::AddGameObject(kEmitter, "emitter", 0b10);
       },
       secondary},
      {"the device goes", [] { SND::SoundEngine::RemoveOutputDevice(kType, kKey); }, none},
      {"the device comes back", [] { SND::SoundEngine::AddOutputDevice(kType, kKey, 0b10); }, secondary},
      {"the game object leaves listener 1", [] { SND::SoundEngine::AddGameObject(kEmitter, "emitter", 0b01); }, none},
      {"and takes it again", [] { SND::SoundEngine::AddGameObject(kEmitter, "emitter", 0b11); }, secondary},
  };
  std::vector<std::pair<long, bool>> expectHeard;  // pulled frame, heard
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    s.act();
    SND::SoundEngine::SubmitCommands();
    const long first = long(pulled.size() / 2 / kFrame);
    Pull(3);
    EXPECT_EQ(FirstVoiceDevices(), s.devices);
    // The frames rendered in this step leave the ring behind the ones queued
    // before; the first of them may still ramp.
    for (long f = first + kRing + 1; f < first + kRing + 3; ++f) expectHeard.emplace_back(f, !s.devices.empty());
  }
  Pull(kRing);
  EXPECT_EQ(Voices(), 1u) << "the tone still plays";
  for (auto [frame, heard] : expectHeard) {
    if (heard) EXPECT_GT(Peak(frame), 0.1f) << "frame " << frame;
    else EXPECT_EQ(Peak(frame), 0.0f) << "frame " << frame;
  }
}

TEST_F(PulledRun, DeviceRecordsReachTheMainDevice) {
  ASSERT_NE(Post("play_chord"), 0u);
  Pull(3);
  const long before = long(pulled.size() / 2);
  // Volume: reached over the next rendered frame, which leaves the ring after
  // the frames queued before it.
  ASSERT_EQ(SND::SoundEngine::SetOutputDeviceVolume(SND_MAIN_DEVICE_TYPE, 0, 0.5f), SND_Success);
  ASSERT_EQ(SND::SoundEngine::SetPanningRule(SND_MAIN_DEVICE_TYPE, 0, 2), SND_Success);
  const float angles[] = {30.0f};
  ASSERT_EQ(SND::SoundEngine::SetSpeakerAngles(angles, 1, 20.0f, SND_MAIN_DEVICE_TYPE, 0), SND_Success);
  // Refused angles (the first must lie below 90 degrees) leave the stored ones.
  const float refused[] = {90.0f};
  ASSERT_EQ(SND::SoundEngine::SetSpeakerAngles(refused, 1, 0.0f, SND_MAIN_DEVICE_TYPE, 0), SND_Success);
  EXPECT_EQ(SND::SoundEngine::SetSpeakerAngles(nullptr, 1, 0.0f, SND_MAIN_DEVICE_TYPE, 0), SND_InvalidParameter);
  SND::SoundEngine::SubmitCommands();
  Pull(30);
  {
    CSndScopedLock hold(SndGlobalLock());
    CSndOutputDevice* main = SndGetMainOutputDevice();
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->panningWord, 2u);
    float degrees = 0.0f, height = 0.0f;
    uint32_t count = 1;
    ASSERT_EQ(SndOutputDeviceGetSpeakerAngles(main, &degrees, &count, &height), SND_Success);
    EXPECT_NEAR(degrees, 30.0f, 0.36f);
    EXPECT_EQ(height, 20.0f);
  }
  const long start = FirstSoundFrame(pulled);
  ASSERT_GE(start, 0);
  const std::vector<int16_t> chord = Sine({261.63f, 392.0f});
  const long ramp = (before / kFrame + kRing) * kFrame;
  ExpectStream(pulled, 32768.0, {{start, &chord, 2}}, PathFactor(), 1.0, "before", 0, ramp);
  ExpectStream(pulled, 32768.0, {{start, &chord, 2}}, PathFactor() * 0.5, 1.0, "after", ramp + kFrame);
}

// Marks every instance that is told to play as one of a sample-accurate
// sequence, as a continuous container would.
class MarkSequence final : public CSndLowerEngineVoices {
 public:
  explicit MarkSequence(CSndLowerEngineVoices* real) : real_(real) {}
  SNDRESULT PostVoiceCommand(CSndPBI* voice, uint32_t command) override {
    if (command <= SND_VOICECMD_PLAY_PAUSED) voice->sequence = 77;
    return real_->PostVoiceCommand(voice, command);
  }
  void PurgeVoiceCommands(CSndPBI* voice) override { real_->PurgeVoiceCommands(voice); }
  void RunVoiceCommands() override { real_->RunVoiceCommands(); }

 private:
  CSndLowerEngineVoices* real_;
};

TEST_F(PulledRun, AnInstanceOfASequenceStartsRightAfterTheVoiceThatPlaysIt) {
  CSndLowerEngineVoices* real = SndGetLowerEngineVoices();
  MarkSequence mark(real);
  {
    CSndScopedLock hold(SndGlobalLock());
    SndSetLowerEngineVoices(&mark);
  }
  ASSERT_NE(Post("play_tone_low"), 0u);
  Pull(8);
  ASSERT_NE(Post("play_tone_high"), 0u);
  Pull(1);
  {
    CSndScopedLock hold(SndGlobalLock());
    EXPECT_EQ(CSndLowerEngine::VoiceCount(), 1u) << "queued behind the playing voice";
    ASSERT_NE(CSndLowerEngine::FirstVoice(), nullptr);
    EXPECT_NE(CSndLowerEngine::FirstVoice()->NextSource(), nullptr);
  }
  Pull(40);
  {
    CSndScopedLock hold(SndGlobalLock());
    SndSetLowerEngineVoices(real);
  }
  EXPECT_EQ(ends.load(), 2);
  // The high tone's first sample follows the low tone's last one, inside a
  // frame: no gap, no overlap.
  const long start = FirstSoundFrame(pulled);
  ASSERT_GE(start, 0);
  const std::vector<int16_t> low = Sine({220.0f}), high = Sine({880.0f});
  ExpectStream(pulled, 32768.0, {{start, &low, 1}, {start + 24000, &high, 1}}, PathFactor() * 0.70710677, 1.0,
               "pulled");
}

TEST_F(PulledRun, TheLowerEngineCountsEveryVoiceItHolds) {
  // Voices feeding one bus are kept together: the second and third go in
  // among the others rather than at the end of the list.
  for (const char* event : {"play_tone_low", "play_tone_high", "play_tone_low"}) ASSERT_NE(Post(event), 0u);
  Pull(2);
  {
    CSndScopedLock hold(SndGlobalLock());
    uint32_t listed = 0;
    for (CSndVoiceContext* v = CSndLowerEngine::FirstVoice(); v; v = v->next) ++listed;
    EXPECT_EQ(listed, 3u);
    EXPECT_EQ(CSndLowerEngine::VoiceCount(), 3u);
  }
  Pull(60);
  EXPECT_EQ(ends.load(), 3);
  CSndScopedLock hold(SndGlobalLock());
  EXPECT_EQ(CSndLowerEngine::FirstVoice(), nullptr);
  EXPECT_EQ(CSndLowerEngine::VoiceCount(), 0u);
}

// What the duration callback tells of a sound held in the bank and of one
// streamed from its file.
struct HeardDuration {
  std::atomic<int> calls{0};
  std::atomic<float> duration{0.0f};
  std::atomic<int> streaming{-1};
  static void OnDuration(uint32_t type, SndCallbackInfo* info) {
    if (type != SND_CB_DURATION) return;
    auto* d = reinterpret_cast<SndDurationInfo*>(info);
    auto* self = static_cast<HeardDuration*>(info->pCookie);
    self->duration = d->duration;
    self->streaming = d->streaming;
    ++self->calls;
  }
};

TEST_F(PulledRun, TheDurationCallbackSaysWhetherTheSoundStreams) {
  const struct {
    const char* event;
    int streaming;
  } cases[] = {{"play_adpcm", 0}, {"play_stream", 1}};
  for (const auto& c : cases) {
    HeardDuration heard;
    ASSERT_NE(SND::SoundEngine::TriggerEvent(HashName(c.event), XRSoundBridge::kGameObject, SND_CB_DURATION,
                                             &HeardDuration::OnDuration, &heard, 0, nullptr, 0),
              0u);
    SND::SoundEngine::SubmitCommands();
    for (int i = 0; i < 40 && heard.calls.load() == 0; ++i) Pull(1);
    EXPECT_EQ(heard.calls.load(), 1) << c.event;
    EXPECT_EQ(heard.streaming.load(), c.streaming) << c.event;
    EXPECT_GT(heard.duration.load(), 0.0f) << c.event;
    SND::SoundEngine::StopAllPlayback(SND_INVALID_GAME_OBJECT);
    SND::SoundEngine::SubmitCommands();
    Pull(4);
  }
}

// --- frames paced by the timer thread on a clock the test advances ----------------

// Counts the engine's rendered frames (its frame callbacks run once per frame).
struct FrameCount {
  SndMutex lock;
  SndCondition cond;
  uint32_t frames = 0;
};
FrameCount g_frames;

class TimedRun : public BridgeRun {
 protected:
  void SetUp() override {
    SndMutexInit(&g_frames.lock);
    SndConditionInit(&g_frames.cond);
    clock = new sndtest::ManualEngineClock();
    BridgeRun::SetUp();
    if (!HasFatalFailure()) ASSERT_EQ(SND::SoundEngine::AddFrameCallback(&OnFrame), SND_Success);
  }
  // No output unit can be made: the no-device sink stands in and the timer
  // thread paces the frames.
  SndOutputUnitKind UnitKind() const override { return SndOutputUnitKind::None; }
  void TearDown() override {
    if (bridge) {
      SND::SoundEngine::StopAllPlayback(SND_INVALID_GAME_OBJECT);
      SND::SoundEngine::SubmitCommands();
      for (int i = 0; i < 64 && Voices(); ++i) Step();
      SND::SoundEngine::RemoveFrameCallback(&OnFrame);
    }
    BridgeRun::TearDown();
    delete clock;
    SndConditionDestroy(&g_frames.cond);
    SndMutexDestroy(&g_frames.lock);
  }
  static void OnFrame(int32_t isTerm) {
    if (isTerm) return;
    CSndScopedLock hold(&g_frames.lock);
    ++g_frames.frames;
    SndConditionBroadcast(&g_frames.cond);
  }
  static uint32_t Frames() {
    CSndScopedLock hold(&g_frames.lock);
    return g_frames.frames;
  }
  // One period of clock time: the timer wakes the engine, which renders the
  // frame that period is worth.
  void Step() {
    const uint32_t before = Frames();
    clock->AdvanceToNextPeriod();
    CSndScopedLock hold(&g_frames.lock);
    while (g_frames.frames == before) SndConditionWait(&g_frames.cond, &g_frames.lock);
  }

  sndtest::ManualEngineClock* clock = nullptr;
};

TEST_F(TimedRun, WithoutADeviceTheTimerPacesFramesThatPlayAndCapture) {
  {
    const SndLowerEngineState* state = SndLowerEngine();
    CSndScopedLock hold(SndGlobalLock());
    EXPECT_TRUE(state->timerMode && state->renderInTimerMode);
    EXPECT_TRUE(CSndLowerEngine::Timer().ThreadRunning());
  }
  ASSERT_EQ(SND::SoundEngine::StartOutputCapture("timed.wav"), SND_Success);
  ASSERT_NE(Post("play_chord"), 0u);
  const uint32_t start = Frames();
  // Half a second of chord is 23.4 frames of clock time.
  while (ends.load() == 0 && Frames() - start < 60) Step();
  EXPECT_EQ(ends.load(), 1);
  EXPECT_GE(Frames() - start, 24u);
  EXPECT_LE(Frames() - start, 26u);
  ASSERT_EQ(SND::SoundEngine::StopOutputCapture(), SND_Success);
  SND::SoundEngine::SubmitCommands();
  Step();

  const std::vector<int16_t> captured = ReadCapture("timed.wav");
  const long at = FirstSoundFrame(captured);
  ASSERT_GE(at, 0);
  const std::vector<int16_t> chord = Sine({261.63f, 392.0f});
  ExpectStream(captured, 1.0, {{at, &chord, 2}}, PathFactor() * 32767.0 / 32768.0, 1.001, "captured");
}

}  // namespace
