// The voice command list: play groups start together, a late voice holds its
// group (and only its group), stopped instances are reported and dropped,
// commands for voices not started yet wait, and nodes come back.
#include <string>
#include <vector>

#include "LowerTestSupport.h"
#include "sound/hierarchy/SndVoice.h"

namespace voice_commands_test {
namespace {

using lowertest::LowerTest;

// Voices scripted per instance: how many frames their source stays not
// ready, whether they are stopped at once, what they answer.
class ScriptedHost : public CSndVoiceCommandHost {
 public:
  struct Voice {
    bool exists = false;
    bool attached = false;
    bool started = false;
    bool stoppedAtOnce = false;
    int framesNotReady = 0;  // retries answering 63 before the source is ready
    SNDRESULT prepareFails = SND_Success;
    bool retryFails = false;
  };
  Voice voices[8];
  std::vector<std::string> log;

  static CSndPBI* Inst(int i) { return reinterpret_cast<CSndPBI*>(uintptr_t(0x1000 + i * 16)); }
  static int Index(CSndPBI* p) { return int((reinterpret_cast<uintptr_t>(p) - 0x1000) / 16); }
  static CSndVoiceContext* Ctx(int i) { return reinterpret_cast<CSndVoiceContext*>(uintptr_t(0x9000 + i * 16)); }
  static int CtxIndex(CSndVoiceContext* v) { return int((reinterpret_cast<uintptr_t>(v) - 0x9000) / 16); }

  bool HasVoice(CSndPBI* p) override { return voices[Index(p)].exists; }
  bool IsStoppedAtOnce(CSndPBI* p) override { return voices[Index(p)].stoppedAtOnce; }
  void ReportVoiceEnded(CSndPBI* p, uint32_t code) override {
    log.push_back("ended " + std::to_string(Index(p)) + " code " + std::to_string(code));
  }
  SNDRESULT PrepareVoice(SndVoiceCommand* c) override {
    Voice& v = voices[Index(c->instance)];
    if (v.prepareFails != SND_Success) return v.prepareFails;
    v.exists = true;
    if (v.framesNotReady == 0) {
      v.attached = true;
      c->SetResolved();
    }
    return SND_Success;  // attached, or pending until its source is ready
  }
  SNDRESULT RetryPendingVoice(CSndPBI* p) override {
    Voice& v = voices[Index(p)];
    if (v.retryFails) {
      v.exists = false;
      log.push_back("failed " + std::to_string(Index(p)));
      return SND_Fail;
    }
    if (v.framesNotReady > 0 && --v.framesNotReady > 0) return SND_NotReadyYet;
    v.attached = true;
    return SND_Success;
  }
  void CancelPendingVoice(CSndPBI* p) override {
    voices[Index(p)].exists = false;
    log.push_back("cancelled " + std::to_string(Index(p)) + ", ended code 1");
  }
  CSndVoiceContext* InstanceVoice(CSndPBI* p) override { return voices[Index(p)].exists ? Ctx(Index(p)) : nullptr; }
  CSndVoiceContext* FindVoice(SndVoiceCommand* c) override {
    Voice& v = voices[Index(c->instance)];
    if (!v.exists) return nullptr;
    if (v.started) c->SetResolved();
    return Ctx(Index(c->instance));
  }
  void RunCommand(CSndVoiceContext* ctx, SndVoiceCommand* c) override {
    static const char* kNames[] = {"play", "play-paused", "pause", "resume", "stop-looping", "seek"};
    int i = CtxIndex(ctx);
    if (c->IsPlay()) voices[i].started = true;
    log.push_back(std::string(kNames[c->Type()]) + " " + std::to_string(i));
  }
  // One engine frame's worth: what ran.
  std::vector<std::string> Frame(SndVoiceCommandList& list) {
    log.clear();
    list.Process(this);
    return log;
  }
};

using Log = std::vector<std::string>;

class VoiceCommandsTest : public LowerTest {
 protected:
  void SetUp() override {
    LowerTest::SetUp();
    ASSERT_EQ(list.Init(), SND_Success);
  }
  void TearDown() override {
    list.Term();
    LowerTest::TearDown();
  }
  SndVoiceCommandList list;
  ScriptedHost host;
};

TEST_F(VoiceCommandsTest, AGroupWaitsForItsLateVoiceAndStartsTogetherWhileLaterGroupsGoOn) {
  // One event: voice 0 in memory, voice 1 streamed with a first buffer two
  // frames late. The next event: voice 2, ready at once.
  host.voices[1].framesNotReady = 3;
  ASSERT_EQ(list.Add(SND_VOICECMD_PLAY, ScriptedHost::Inst(0)), SND_Success);
  ASSERT_EQ(list.Add(SND_VOICECMD_PLAY, ScriptedHost::Inst(1)), SND_Success);
  list.CloseGroup();
  ASSERT_EQ(list.Add(SND_VOICECMD_PLAY, ScriptedHost::Inst(2)), SND_Success);
  EXPECT_TRUE(list.VoicesToPrepare());

  EXPECT_EQ(host.Frame(list), Log({"play 2"}));
  EXPECT_FALSE(list.VoicesToPrepare());
  EXPECT_EQ(host.Frame(list), Log({}));
  EXPECT_EQ(host.Frame(list), Log({"play 0", "play 1"}));
  EXPECT_EQ(list.Count(), 0u);
  EXPECT_EQ(list.Head(), nullptr);
}

TEST_F(VoiceCommandsTest, StoppedInstancesAreReportedEndedAndReleaseTheirGroup) {
  // 0: stopped before its voice existed; 1: stopped while pending, in a group
  // with 2, which must not wait for it.
  host.voices[0].stoppedAtOnce = true;
  host.voices[1].framesNotReady = 5;
  list.Add(SND_VOICECMD_PLAY, ScriptedHost::Inst(0));
  list.CloseGroup();
  list.Add(SND_VOICECMD_PLAY, ScriptedHost::Inst(1));
  list.Add(SND_VOICECMD_PLAY_PAUSED, ScriptedHost::Inst(2));
  EXPECT_EQ(host.Frame(list), Log({"ended 0 code 1"}));
  host.voices[1].stoppedAtOnce = true;
  EXPECT_EQ(host.Frame(list), Log({"cancelled 1, ended code 1", "play-paused 2"}));
  EXPECT_EQ(list.Count(), 0u);
}

TEST_F(VoiceCommandsTest, FailedVoicesAreDroppedAndTheRestOfTheGroupPlays) {
  host.voices[0].prepareFails = SND_Fail;
  host.voices[1].framesNotReady = 2;
  host.voices[1].retryFails = true;
  list.Add(SND_VOICECMD_PLAY, ScriptedHost::Inst(0));
  list.Add(SND_VOICECMD_PLAY, ScriptedHost::Inst(1));
  list.Add(SND_VOICECMD_PLAY, ScriptedHost::Inst(2));
  EXPECT_EQ(host.Frame(list), Log({"failed 1", "play 2"}));
  EXPECT_EQ(list.Count(), 0u);
}

TEST_F(VoiceCommandsTest, CommandsForVoicesNotStartedWaitAndThoseWithoutVoiceAreDropped) {
  host.voices[0].framesNotReady = 2;
  list.Add(SND_VOICECMD_PLAY, ScriptedHost::Inst(0));
  list.CloseGroup();
  list.Add(SND_VOICECMD_PAUSE, ScriptedHost::Inst(0));  // before its voice started
  list.Add(SND_VOICECMD_SEEK, ScriptedHost::Inst(3));   // no voice at all
  EXPECT_EQ(host.Frame(list), Log({}));
  EXPECT_EQ(list.Count(), 2u);
  EXPECT_EQ(host.Frame(list), Log({"play 0", "pause 0"}));
  list.Add(SND_VOICECMD_RESUME, ScriptedHost::Inst(0));
  list.Add(SND_VOICECMD_STOP_LOOPING, ScriptedHost::Inst(0));
  EXPECT_EQ(host.Frame(list), Log({"resume 0", "stop-looping 0"}));
}

TEST_F(VoiceCommandsTest, NodesBeyondTheBlockComeFromThePoolUnlessLimitedAndAllReturn) {
  for (uint32_t i = 0; i < SndVoiceCommandList::kBlockNodes + 3; ++i)
    ASSERT_EQ(list.Add(SND_VOICECMD_SEEK, ScriptedHost::Inst(int(i % 2))), SND_Success);
  list.SetLimit(SndVoiceCommandList::kBlockNodes + 3);
  EXPECT_EQ(list.Add(SND_VOICECMD_SEEK, ScriptedHost::Inst(0)), SND_Fail);
  list.RemovePBI(ScriptedHost::Inst(0));
  EXPECT_EQ(list.Count(), (SndVoiceCommandList::kBlockNodes + 3) / 2);
  for (SndVoiceCommand* c = list.Head(); c; c = c->next) EXPECT_EQ(c->instance, ScriptedHost::Inst(1));
  EXPECT_EQ(host.Frame(list), Log({}));  // no voices: every command is dropped
  EXPECT_EQ(list.Count(), 0u);
  // Full again after removal; the pool nodes went back (the fixture checks).
  for (uint32_t i = 0; i < SndVoiceCommandList::kBlockNodes + 2; ++i)
    ASSERT_EQ(list.Add(SND_VOICECMD_PAUSE, ScriptedHost::Inst(2)), SND_Success);
}

}  // namespace
}  // namespace voice_commands_test
