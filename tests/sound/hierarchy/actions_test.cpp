// Play and control actions, the play path to the voice-creation seam, and
// the core records that reach the hierarchy.
#include <cmath>
#include <cstring>

#include "sound/core/SndCommands.h"

#include "tests/sound/hierarchy/HierarchyTestEnv.h"

namespace hiertest {
namespace actions_test {
namespace {

using sndcontent::propF;
using sndcontent::propI;

// The bank's ID also names the file its media is read from, as decimal digits followed by .smd.
constexpr uint32_t kBank = 0x41435453;
constexpr uint32_t kMaster = 0xB0000001;
constexpr uint32_t kSecondMaster = 0xB0000002;
constexpr uint32_t kGroup = 0x200;
constexpr uint32_t kSound = 0x100;

// Master bus, a grouping node on it and a sound under the grouping node.
BankWriter TreeBank(const NodeBody& sound = {}) {
  BankWriter w(kBank);
  w.addBus(kMaster, 0);
  w.addBus(kSecondMaster, 0, true);
  HierarchyTest::AddPlainSound(w, kSound, sound);
  NodeBody g;
  g.overrideBus = kMaster;
  w.addGroupingNode(kGroup, g, {kSound});
  return w;
}

// Leaves the action's ID unset: AddEvent derives it from the event name, so actions under
// different event names do not clash.
ActionDef Action(uint16_t type, uint32_t target, std::vector<sndcontent::PropertyValue> props = {}) {
  ActionDef a;
  a.type = type;
  a.target = target;
  a.properties = std::move(props);
  return a;
}

TEST_F(HierarchyTest, PlayReachesTheSeamWithItsGameObjectAndPlayingID) {
  BankWriter w = TreeBank();
  // 0x0403 is the play action with a node as its target; the tests below use it throughout.
  AddEvent(w, "play", Action(0x0403, kSound));
  AddEvent(w, "play_group", Action(0x0403, kGroup));
  AddEvent(w, "play_missing", Action(0x0403, 0xABCDEF));
  ASSERT_EQ(LoadMemory(w.build(), kBank), SND_Success);
  AddObject(100);
  SndPlayingID id = Post("play");
  ASSERT_EQ(played.size(), 1u);
  EXPECT_EQ(played[0].node, kSound);
  EXPECT_EQ(played[0].gameObj, 100u);
  EXPECT_EQ(played[0].playingID, id);
  // A grouping node is never a play target; a missing target plays nothing.
  Post("play_group");
  Post("play_missing");
  EXPECT_EQ(played.size(), 1u);
}

TEST_F(HierarchyTest, ProbabilityFollowsTheGenerator) {
  BankWriter w = TreeBank();
  // Property 16 is the chance to play in percent, here at both ends and in the middle.
  AddEvent(w, "never", Action(0x0403, kSound, {propF(16, 0.0f)}));
  AddEvent(w, "always", Action(0x0403, kSound, {propF(16, 100.0f)}));
  AddEvent(w, "half", Action(0x0403, kSound, {propF(16, 50.0f)}));
  ASSERT_EQ(LoadMemory(w.build(), kBank), SND_Success);
  AddObject(100);
  // A fixed seed makes the run repeatable, though 0 and 100 percent must hold for any draw.
  Seed(99);
  for (int i = 0; i < 20; ++i) Post("never");
  EXPECT_TRUE(played.empty());
  for (int i = 0; i < 20; ++i) Post("always");
  EXPECT_EQ(played.size(), 20u);
  played.clear();
  // A model of the generator from the same seed predicts every draw.
  Seed(4242);
  uint32_t model = 4242;
  auto draw15 = [&model] {
    // The unsigned product wraps at 32 bits, which the generator relies on. Bits 16 to 30 are the
    // draw, giving 15 bits.
    model = model * 214013u + 2531011u;
    return (model >> 16) & 0x7FFFu;
  };
  size_t expected = 0;
  for (int i = 0; i < 64; ++i) {
    // Two draws make one 30-bit number, the first as the high half. Swapping them would predict
    // other outcomes.
    uint32_t hi = draw15();
    uint32_t v = hi << 15 | draw15();
    // The number is scaled to 0 to 100 and compared with the chance, so a play happens when v is
    // at most 2^29.
    if (double(v) * 100.0 / double(1u << 30) <= 50.0) ++expected;
  }
  for (int i = 0; i < 64; ++i) Post("half");
  EXPECT_EQ(played.size(), expected);
  // The bounds keep the equality meaningful: a seed that gave nearly all or nearly no plays would
  // hardly test the 50 percent case.
  EXPECT_GT(expected, 16u);
  EXPECT_LT(expected, 48u);
}

TEST_F(HierarchyTest, InitialDelaySchedulesTheSoundOneSecondLater) {
  NodeBody delayed;
  // Property 59 is the initial delay in seconds; 1.0 is 48000 samples.
  delayed.properties = {propF(59, 1.0f)};
  BankWriter w = TreeBank(delayed);
  AddEvent(w, "play", Action(0x0403, kSound));
  ASSERT_EQ(LoadMemory(w.build(), kBank), SND_Success);
  AddObject(100);
  uint32_t start = SndEngineFrameCounter();
  Post("play");
  EXPECT_TRUE(played.empty());
  const uint32_t spf = SndEngineSamplesPerFrame();
  // The loop stops at the first play and allows two frames of slack, so a sound that never comes
  // fails the test instead of hanging it.
  for (uint32_t i = 0; i < 48000 / spf + 2 && played.empty(); ++i) Frames(1);
  ASSERT_EQ(played.size(), 1u);
  // Whole frames plus the offset inside the last one must give the exact delay. With 1024 samples
  // per frame, 46 frames are 47104 samples and the offset has to be 896.
  EXPECT_EQ(uint64_t(played[0].frame - start) * spf + played[0].sampleOffset, 48000u);
  EXPECT_EQ(played[0].gameObj, 100u);
}

TEST_F(HierarchyTest, InitialDelayInsideASequenceShiftsTheSampleOffset) {
  NodeBody delayed;
  delayed.properties = {propF(59, 0.5f)};
  BankWriter w = TreeBank(delayed);
  ASSERT_EQ(LoadMemory(w.build(), kBank), SND_Success);
  // The node is called directly here, not through the command ring, so the test takes the engine
  // lock itself.
  CSndScopedLock hold(SndGlobalLock());
  SndPlayRequest req;
  SndPlayRequestInit(req);
  // With a sequence value set, the delay is not scheduled but added to the request's offset: 100 +
  // 0.5 * 48000 = 24100, and the seam is reached within the call.
  req.sequenceValue = 7;
  req.sampleOffset = 100;
  EXPECT_EQ(SndNodePlayStep(Tree(kSound), req), SND_Success);
  ASSERT_EQ(played.size(), 1u);
  EXPECT_EQ(played[0].sampleOffset, 24100u);
}

TEST_F(HierarchyTest, MidiFilter) {
  struct Case {
    const char* name;
    std::vector<sndcontent::PropertyValue> props;
    uint8_t channel, note, velocity;
    SNDRESULT result;
    uint8_t noteOut, velocityOut;
  };
  // Mask 0x0002 has bit 1 set, so channel 1 passes and channel 0 does not. Note 120 + 12 = 132
  // clamps to 127, which an upper key limit of 126 then rejects, so the range is checked after the
  // transposition. Velocity 100 - 127 = -27 is raised to 1, and a lower velocity limit of 110
  // rejects 100.
  const Case cases[] = {
      {"channel outside the mask", {propI(53, 0x0002)}, 0, 60, 100, SND_MidiEventFiltered, 0, 0},
      {"channel inside the mask", {propI(53, 0x0002)}, 1, 60, 100, SND_Success, 60, 100},
      {"transposition clamps to 127", {propI(47, 12)}, 0, 120, 100, SND_Success, 127, 100},
      {"clamped note outside the key range", {propI(47, 12), propI(50, 126)}, 0, 120, 100, SND_MidiEventFiltered, 0, 0},
      {"velocity offset leaves at least 1", {propI(48, -127)}, 0, 60, 100, SND_Success, 60, 1},
      {"velocity outside its range", {propI(51, 110)}, 0, 60, 100, SND_MidiEventFiltered, 0, 0},
  };
  // The properties are part of the bank, so it is built and loaded anew for each case and unloaded
  // at the end, leaving the same IDs free for the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NodeBody b;
    b.properties = c.props;
    ASSERT_EQ(LoadMemory(TreeBank(b).build(), kBank), SND_Success);
    {
      // The inner block ends this lock before the bank is unloaded.
      CSndScopedLock hold(SndGlobalLock());
      SndPlayRequest req;
      SndPlayRequestInit(req);
      // 144 is 0x90, the MIDI note-on status; the channel is passed apart from it.
      req.midiStatus = 144;
      req.midiChannel = c.channel;
      req.midiNote = c.note;
      req.midiVelocity = c.velocity;
      req.flags = 1;
      played.clear();
      EXPECT_EQ(SndNodePlayStep(Tree(kSound), req), c.result);
      if (c.result == SND_Success) {
        ASSERT_EQ(played.size(), 1u);
        EXPECT_EQ(played[0].midiNote, c.noteOut);
        EXPECT_EQ(played[0].midiVelocity, c.velocityOut);
      } else {
        EXPECT_TRUE(played.empty());
      }
    }
    ASSERT_EQ(UnloadMemory(kBank), SND_Success);
  }
}

TEST_F(HierarchyTest, ANoteOnSetsTheNoteVelocityAndFrequencyOfItsVoice) {
  ASSERT_EQ(LoadMemory(TreeBank().build(), kBank), SND_Success);
  CSndScopedLock hold(SndGlobalLock());
  SndPlayRequest req;
  SndPlayRequestInit(req);
  req.midiStatus = 144;
  req.midiChannel = 3;
  req.midiNote = 57;
  req.midiVelocity = 90;
  req.flags = 1;
  ASSERT_EQ(SndNodePlayStep(Tree(kSound), req), SND_Success);
  // The values are set for this channel and note, so a lookup has to name both to find them.
  SndRTPCKey key;
  key.midiChannel = 3;
  key.midiNote = 57;
  SndRTPCKey otherNote = key;
  otherNote.midiNote = 58;
  // Parameter 133 holds the note, 129 the velocity and 132 the frequency. Note 57 is 12 semitones
  // below A4 (69, 440 Hz), and so half of that.
  struct Expect {
    uint32_t parameter;
    float value;
  } expects[] = {{133, 57.0f}, {129, 90.0f}, {132, 220.0f}};  // A3 is 220 Hz
  for (const Expect& e : expects) {
    bool own = false;
    EXPECT_NEAR(g_snd.rtpc->GetValue(e.parameter, key, &own), e.value, 1e-3) << e.parameter;
    EXPECT_TRUE(own) << e.parameter;
    // The value is ignored here; the flag tells whether it was set for this very key or came from
    // elsewhere.
    g_snd.rtpc->GetValue(e.parameter, otherNote, &own);
    EXPECT_FALSE(own) << e.parameter << ": another note's voice keeps its own";
  }
}

TEST_F(HierarchyTest, PreparingAParentPreparesTheMediaOfEveryChild) {
  BankWriter w(kBank);
  w.addBus(kMaster, 0);
  const uint32_t sounds[] = {0x101, 0x102, 0x103};
  for (uint32_t i = 0; i < 3; ++i) {
    w.addMedia(5000 + i, std::vector<uint8_t>(64, uint8_t(i + 1)));
    w.addSound(sounds[i], 5000 + i, 64);
  }
  NodeBody g;
  g.overrideBus = kMaster;
  w.addGroupingNode(kGroup, g, {sounds[0], sounds[1], sounds[2]});
  ASSERT_EQ(LoadMemory(w.build(), kBank), SND_Success);
  // Loading may already hold references, so the checks compare with the counts found before the
  // prepare.
  int before[3];
  for (uint32_t i = 0; i < 3; ++i) before[i] = Mgr()->MediaRefs(5000 + i);
  ASSERT_EQ(SndPrepareNodeByID(kGroup), SND_Success);
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(Mgr()->MediaRefs(5000 + i), before[i] + 1) << "child " << i;
  // Must undo the prepare exactly, one reference per child, or the media would outlive its use.
  SndUnprepareNodeByID(kGroup);
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(Mgr()->MediaRefs(5000 + i), before[i]) << "child " << i;
  ASSERT_EQ(UnloadMemory(kBank), SND_Success);
}

TEST_F(HierarchyTest, PausesAndResumesOfDelayedActions) {
  BankWriter w = TreeBank();
  // Property 14 is the action's delay in milliseconds; 500 are 24000 samples at 48 kHz.
  ActionDef delayed = Action(0x0403, kSound, {propI(14, 500)});
  AddEvent(w, "play_later", delayed);
  ActionDef pause = Action(0x0202, kGroup);
  AddEvent(w, "pause", pause);
  AddEvent(w, "resume", Action(0x0302, kGroup));
  ActionDef master = Action(0x0302, kGroup);
  // The flag makes this a master resume, told apart from the plain resume of the same type and
  // target.
  master.flag = 1;
  AddEvent(w, "resume_master", master);
  AddEvent(w, "stop", Action(0x0102, kGroup));
  ASSERT_EQ(LoadMemory(w.build(), kBank), SND_Success);
  AddObject(100);
  Post("play_later");
  // The pause names the group while the waiting action targets the sound below it, so the match
  // has to look up the tree. Two pauses give level 2 and the plain resume leaves 1.
  Post("pause");
  Post("pause");
  Post("resume");
  // The 40 frames have to outlast the 500 ms, or an empty list would prove nothing; that takes at
  // least 600 samples per frame.
  for (int i = 0; i < 40; ++i) Frames(1);
  EXPECT_TRUE(played.empty()) << "one pause level is left";
  Post("resume_master");
  for (int i = 0; i < 40 && played.empty(); ++i) Frames(1);
  EXPECT_EQ(played.size(), 1u);
  // Stop cancels what waits under the target.
  played.clear();
  Post("play_later");
  Post("stop");
  for (int i = 0; i < 40; ++i) Frames(1);
  EXPECT_TRUE(played.empty());
  // The stopped action must be gone from both lists, the waiting and the paused one, not merely
  // silent.
  EXPECT_EQ(g_snd.processor->pending.count + g_snd.processor->paused.count, 0u);
}

// A delay of 50,000,000 ms is more samples than 32 bits hold at 48 kHz:
// it waits as long as they can count, instead of wrapping below 0 and
// playing at once.
TEST_F(HierarchyTest, AnActionDelayTooLongToCountWaitsInsteadOfPlayingAtOnce) {
  BankWriter w = TreeBank();
  // 50,000,000 ms * 48 samples are 2,400,000,000, above the signed 32-bit limit of 2,147,483,647.
  AddEvent(w, "play_much_later", Action(0x0403, kSound, {propI(14, 50000000)}));
  ASSERT_EQ(LoadMemory(w.build(), kBank), SND_Success);
  AddObject(100);
  Post("play_much_later");
  for (int i = 0; i < 40; ++i) Frames(1);
  EXPECT_TRUE(played.empty());
  // Shows that the action still waits and was not dropped, which an empty play list alone would
  // not tell.
  EXPECT_EQ(g_snd.processor->pending.count, 1u);
}

TEST_F(HierarchyTest, ControlActionsReachTheTreeByScope) {
  BankWriter w = TreeBank();
  AddEvent(w, "stop_target", Action(0x0102, kGroup));
  AddEvent(w, "pause_all", Action(0x0204, 0));
  ActionDef except = Action(0x0308, 0);
  // The group is excepted from a resume of everything, so the sound below it is passed over while
  // both buses still see the action.
  except.exceptions = {{kGroup, false}};
  AddEvent(w, "resume_except", except);
  AddEvent(w, "release_all", Action(0x1F04, 0));
  AddEvent(w, "release_target", Action(0x1F02, kSound));
  ActionDef seek = Action(0x1E02, kSound);
  // The value is taken as a fraction of the sound, not as a time, and arrives as seekValue 0.5
  // with seekFlags 1.
  seek.seekIsFraction = true;
  seek.value = 0.5f;
  AddEvent(w, "seek_middle", seek);
  ASSERT_EQ(LoadMemory(w.build(), kBank), SND_Success);
  AddObject(100);
  auto* sound = static_cast<CSndSoundNode*>(Node(kSound));
  auto* bus = static_cast<CSndBusNode*>(Node(kMaster, true));
  auto* second = static_cast<CSndBusNode*>(Node(kSecondMaster, true));
  SndCountingRecord rec = {};
  {
    CSndScopedLock hold(SndGlobalLock());
    // Stands in for a playing voice, as the seam makes none. The decrement at the end must match
    // it for the node's activity to go back to null.
    sound->IncrementPlayCount(rec);
  }
  struct Step {
    const char* event;
    uint32_t type;
    uint32_t soundSeen, busSeen, secondSeen;
  };
  // The counts are running totals, so a step that does not reach a node repeats the number above
  // it. The type is the last one the sound saw: it stays 1, the pause, through both steps that
  // miss the sound. Actions on a target go down from it and leave the buses above untouched.
  const Step steps[] = {
      {"stop_target", 0, 1, 0, 0},
      {"pause_all", 1, 2, 1, 1},
      {"resume_except", 1, 2, 2, 2},  // the group is excepted: the sound stays paused
      {"release_all", 1, 2, 2, 2},    // scope 4 answers 2 and does nothing
      {"release_target", 5, 3, 2, 2},
      {"seek_middle", 4, 4, 2, 2},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.event);
    Post(s.event);
    EXPECT_EQ(sound->actionsSeen, s.soundSeen);
    EXPECT_EQ(sound->lastAction.type, s.type);
    EXPECT_EQ(bus->actionsSeen, s.busSeen);
    EXPECT_EQ(second->actionsSeen, s.secondSeen);
  }
  EXPECT_FLOAT_EQ(sound->lastAction.seekValue, 0.5f);
  EXPECT_EQ(sound->lastAction.seekFlags, 1);
  CSndScopedLock hold(SndGlobalLock());
  SndCountingRecord done = {};
  sound->DecrementPlayCount(done);
  EXPECT_EQ(sound->activity, nullptr);
}

TEST_F(HierarchyTest, StopAllPlaybackAndStopPlayingIdReachBothMasterBuses) {
  BankWriter w = TreeBank();
  AddEvent(w, "play_later", Action(0x0403, kSound, {propI(14, 500)}));
  ASSERT_EQ(LoadMemory(w.build(), kBank), SND_Success);
  AddObject(100);
  auto* bus = static_cast<CSndBusNode*>(Node(kMaster, true));
  auto* second = static_cast<CSndBusNode*>(Node(kSecondMaster, true));
  Post("play_later");
  // The invalid game object ID stands for all objects. The stop goes to both master buses and also
  // cancels the play still waiting.
  SND::SoundEngine::StopAllPlayback(SND_INVALID_GAME_OBJECT);
  Frames(0);
  EXPECT_EQ(bus->actionsSeen, 1u);
  EXPECT_EQ(second->actionsSeen, 1u);
  EXPECT_EQ(g_snd.processor->pending.count, 0u);
  SndPlayingID id = Post("play_later");
  // Record 28: stop one playing ID.
  SndCmdStopPlayingId body = {id, 0, 4};
  const uint32_t size = SND_CMD_HEADER_SIZE + sizeof body;
  // The record is reserved, filled behind its header and then committed; the commit hands it to
  // the processor, so the body has to be complete before it.
  uint8_t* rec = SndCommandRingReserve(g_snd.processor, size);
  ASSERT_NE(rec, nullptr);
  memcpy(rec + SND_CMD_HEADER_SIZE, &body, sizeof body);
  SndCommandRingCommit(g_snd.processor, rec, SND_CMD_STOP_PLAYING_ID, size);
  Frames(0);
  // The totals go from 1 to 2, as the buses already saw the first stop.
  EXPECT_EQ(bus->actionsSeen, 2u);
  EXPECT_EQ(second->actionsSeen, 2u);
  EXPECT_EQ(g_snd.processor->pending.count, 0u);
  for (int i = 0; i < 30; ++i) Frames(1);
  EXPECT_TRUE(played.empty());
}

TEST_F(HierarchyTest, PreparingAnEventPreparesItsMedia) {
  BankWriter w(kBank);
  auto wav = sndcontent::makeWavPcm16(48000, 1, sndcontent::sineSamples(440.0f, 48000, 64, 1));
  uint32_t size = uint32_t(wav.size());
  // Media the bank does not carry: the sound's source names the file of
  // its bank ID.
  w.addSound(kSound, 7000, size);
  AddEvent(w, "play", Action(0x0403, kSound));
  ASSERT_EQ(LoadMemory(w.build(), kBank), SND_Success);
  // The file has to be there before the prepare, which is what reads it; loading the bank
  // succeeded without it.
  WriteBank(std::to_string(kBank) + ".smd", wav);
  uint32_t before = Mgr()->MediaCount();
  uint32_t ev = hashName32("play");
  SndBankRequest prep = {};
  prep.type = SND_BANKREQ_PREPARE_EVENTS;
  // word1 is the number of events. For a single one, word2 holds the event ID itself and not a
  // pointer to a list.
  prep.word1 = 1;
  prep.word2 = ev;
  banktest::Completion c = RunRequest(prep);
  EXPECT_EQ(c.result, SND_Success);
  EXPECT_EQ(Mgr()->MediaCount(), before + 1);
  EXPECT_EQ(Node(kSound)->m_lRef, 2) << "a prepared node stays referenced";
  // The same request with another type, so it names the same event and gives back what the prepare
  // took.
  SndBankRequest unprep = prep;
  unprep.type = SND_BANKREQ_UNPREPARE_EVENTS;
  EXPECT_EQ(RunRequest(unprep).result, SND_Success);
  EXPECT_EQ(Mgr()->MediaCount(), before);
  EXPECT_EQ(Node(kSound)->m_lRef, 1);
}

// Media named by prepared events load after the structure, in one batch at
// the end of the request. When one of them cannot load, the request takes
// back exactly the references it took: a media that an event prepared
// earlier shares stays with that event, whatever the order of the batch.
TEST_F(HierarchyTest, AFailedDeferredMediaLoadTakesBackOnlyWhatTheRequestTook) {
  BankWriter w(kBank);
  auto wav = sndcontent::makeWavPcm16(48000, 1, sndcontent::sineSamples(440.0f, 48000, 64, 1));
  const uint32_t size = uint32_t(wav.size());
  // Media the bank does not carry, read from the file of its bank ID: 7000
  // twice, and 7001, which asks for more bytes than the file holds.
  w.addSound(kSound, 7000, size);
  w.addSound(kSound + 1, 7000, size);
  w.addSound(kSound + 2, 7001, size + 4096);
  AddEvent(w, "held", Act(0x0403, kSound));
  AddEvent(w, "shared", Act(0x0403, kSound + 1));
  AddEvent(w, "missing", Act(0x0403, kSound + 2));
  ASSERT_EQ(LoadMemory(w.build(), kBank), SND_Success);
  WriteBank(std::to_string(kBank) + ".smd", wav);
  // One event goes inline in word2; several go as an array from the engine's default pool, handed
  // over with the request and so not freed here.
  auto prepare = [&](std::vector<uint32_t> events, bool on = true) -> SNDRESULT {
    SndBankRequest r = {};
    r.type = on ? SND_BANKREQ_PREPARE_EVENTS : SND_BANKREQ_UNPREPARE_EVENTS;
    r.word1 = events.size();
    if (events.size() == 1) {
      r.word2 = events[0];
    } else {
      auto* ids = static_cast<uint32_t*>(SND::MemoryMgr::Allocate(SND::DefaultPoolId(), 4 * uint32_t(events.size())));
      if (!ids) return SND_InsufficientMemory;
      std::copy(events.begin(), events.end(), ids);
      r.word2 = reinterpret_cast<uintptr_t>(ids);
    }
    return RunRequest(r).result;
  };
  const uint32_t held = hashName32("held"), shared = hashName32("shared"), missing = hashName32("missing");
  // The reference held by this event is the one that the failing requests below must leave alone.
  ASSERT_EQ(prepare({held}), SND_Success);
  ASSERT_EQ(Mgr()->MediaRefs(7000), 1);
  // Both orders matter: a shared media taken before the failure has to be given back once, and one
  // not yet taken must not be given back at all.
  for (bool sharedFirst : {true, false}) {
    SCOPED_TRACE(sharedFirst ? "shared first" : "missing first");
    EXPECT_NE(prepare(sharedFirst ? std::vector<uint32_t>{shared, missing} : std::vector<uint32_t>{missing, shared}),
              SND_Success);
    EXPECT_EQ(Mgr()->MediaRefs(7000), 1);
    EXPECT_EQ(Mgr()->MediaRefs(7001), 0);
    uint32_t got = 0;
    // GetMedia adds a reference that ReleaseMedia below gives back; without the pair the final
    // check for 0 would fail.
    const uint8_t* m = Mgr()->GetMedia(7000, &got, nullptr);
    ASSERT_NE(m, nullptr) << "the prepared event lost its media";
    EXPECT_EQ(got, size);
    EXPECT_EQ(memcmp(m, "RIFF", 4), 0);
    Mgr()->ReleaseMedia(7000);
  }
  // With the last event unprepared the count falls from 1 to 0, so the failed requests left
  // nothing behind.
  EXPECT_EQ(prepare({held}, false), SND_Success);
  EXPECT_EQ(Mgr()->MediaRefs(7000), 0);
}

TEST_F(HierarchyTest, AnActionListedByTwoEventsIsRefused) {
  BankWriter w = TreeBank();
  // The ID is given by hand because AddEvent would make a separate action for each event.
  w.addAction(0x7001, 0x0403, kSound);
  w.addEvent(0xE1, {0x7001});
  w.addEvent(0xE2, {0x7001});
  EXPECT_EQ(LoadMemory(w.build(), kBank), SND_Fail);
  // The refusal covers the whole bank: the buses and nodes listed with the events must not stay
  // behind.
  EXPECT_EQ(AllObjects(), 0u);
}

}  // namespace
}  // namespace actions_test
}  // namespace hiertest
