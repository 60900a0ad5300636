// The voice context driven frame by frame: starting virtual or skipped while
// below the volume threshold, sample-accurate start offsets, late-start and
// starvation notifications, the pipeline build with insert effects, and the
// end of a voice whose source cannot start.
#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

#include <string.h>

#include "sound/core/SndBankMgr.h"
#include "sound/core/SndGameObjects.h"
#include "sound/core/SndPlayingIds.h"
#include "sound/lower/SndLowerEngine.h"
#include "sound/sources/SndMediaFormat.h"
#include "sound/sources/SndPcmAdpcmSources.h"
#include "sound/sources/SndSourceKind.h"
#include "tests/sound/hierarchy/VoiceTestEnv.h"
#include "tests/sound/sources/SourcesTestSupport.h"
#include "tests/sound/stream/MockHooks.h"
#include "tests/sound/voicectx/TestSource.h"
#include "tests/sound/voicectx/VoiceHarness.h"
#include "tools/sndtestplugins/SndTestPlugins.h"

namespace vctxtest {
namespace {

using hiertest::ActionDef;
using sndcontent::NodeBody;
using sndcontent::NodeEffect;

constexpr uint32_t kBank = 0x56435458;
constexpr uint32_t kMaster = 0xB0000001;
constexpr uint32_t kSound = 0x100;

struct Notifications {
  int starvations = 0;
  int ends = 0;
  SndPlayingID endedID = 0;
  std::vector<std::pair<SndPlayingID, uint32_t>> markers;  // playing ID, position
};
void OnCallback(uint32_t type, SndCallbackInfo* info) {
  auto* n = static_cast<Notifications*>(info->pCookie);
  if (type == SND_CB_STARVATION) ++n->starvations;
  if (type == SND_CB_MARKER) n->markers.push_back({info->playingID, reinterpret_cast<SndMarkerInfo*>(info)->position});
  if (type == SND_CB_END_OF_EVENT) {
    ++n->ends;
    n->endedID = info->playingID;
  }
}

// An instance that answers the restart question of its voice as the test
// says: go on (0), seek to `seekTo` (1) or stop (2).
struct RestartAnswer {
  uint32_t answer = 0;
  uint32_t seekTo = 0;
  uint32_t wait = 0;  // output frames to wait before the sought position
  int asked = 0;
};
class RestartingPBI final : public CSndPBI {
 public:
  RestartingPBI(RestartAnswer* a, CSndSoundTreeNode* node, const CSndSourceDescription* source,
                const SndPlayRequest& req, const SndPriorityBlock& prio)
      : CSndPBI(node, source, req, prio), m_answer(a) {}
  uint32_t VirtualRestart(uint32_t) override {
    ++m_answer->asked;
    if (m_answer->answer == 1) {
      seekValue = m_answer->seekTo;
      seekRequest = SND_SEEK_PENDING;
      sampleOffset = m_answer->wait;
    }
    return m_answer->answer;
  }

 private:
  RestartAnswer* m_answer;
};
// Voices are made as the engine makes them, of the class above.
SNDRESULT MakeRestartingVoice(void* cookie, CSndSoundNode* node, const CSndSourceDescription* source,
                              const SndPlayRequest& req) {
  return SndCreatePlaybackInstanceWith(
      [](void* answer, CSndSoundTreeNode* n, const CSndSourceDescription* s, const SndPlayRequest& r,
         const SndPriorityBlock& prio) -> CSndPBI* {
        return SndNew<RestartingPBI>(SND::DefaultPoolId(), static_cast<RestartAnswer*>(answer), n, s, r, prio);
      },
      cookie, node, source, req);
}

class VoiceContextTest : public hiertest::VoiceTest {
 protected:
  void SetUp() override {
    VoiceTest::SetUp();
    ASSERT_EQ(CSndLowerEngine::CreatePool(8 * 1024 * 1024), SND_Success);
    ASSERT_EQ(sndtestplugins::RegisterTestPlugins(), SND_Success);
    sndtestplugins::Log().Clear();
    notes = {};
    InstallTestSources();
    harness = std::make_unique<VoiceHarness>();
    bus = harness->AddBus(kMaster);
  }
  void TearDown() override {
    {
      CSndScopedLock hold(SndGlobalLock());
      harness.reset();
    }
    Frames(1);
    UninstallTestSources();
    for (SndUniqueID id : effects) SndUnregisterVoiceEffect(id);
    SndPoolUsage u{};
    SND::MemoryMgr::PoolUsage(SND::LowerEnginePoolId(), &u);
    EXPECT_EQ(u.uUsed, 0u) << "lower-engine memory leaked";
    CSndLowerEngine::DestroyPool();
    VoiceTest::TearDown();
  }

  // One sound under the master bus with the given body, and its play event.
  // `addSound` writes the sound instead of a plain one.
  void Load(const NodeBody& body, const std::vector<std::pair<uint32_t, std::vector<uint8_t>>>& media = {},
            const std::function<void(sndcontent::BankWriter&, const NodeBody&)>& addSound = nullptr) {
    sndcontent::BankWriter w(kBank);
    w.addBus(kMaster, 0);
    for (const auto& m : media) w.addMedia(m.first, m.second);
    NodeBody b = body;
    b.overrideBus = kMaster;
    if (addSound) addSound(w, b);
    else AddPlainSound(w, kSound, b);
    ActionDef a;
    a.type = 0x0403;
    a.target = kSound;
    AddEvent(w, "play", a);
    ASSERT_EQ(LoadMemory(w.build(), kBank), SND_Success);
    AddObject(100);
  }
  // Posts the event and hands the playback instance it made to the harness.
  CSndPBI* Start(int32_t frameOffset = 0, SNDRESULT expect = SND_Success, float gainBefore = 1.0f,
               RecordingBus* target = nullptr, bool metered = false) {
    playingID = SND::SoundEngine::TriggerEventById(sndcontent::hashName32("play"), 100,
                                                   uint32_t(SND_CB_STARVATION) | uint32_t(SND_CB_END_OF_EVENT) | uint32_t(SND_CB_MARKER),
                                                   OnCallback, &notes,
                                                   nullptr, 0);
    Frames(0);
    std::vector<CSndPBI*> v = Voices();
    EXPECT_EQ(v.size(), 1u);
    if (v.empty()) return nullptr;
    CSndPBI* pbi = v[0];
    CSndScopedLock hold(SndGlobalLock());
    if (gainBefore != 1.0f) pbi->SetGainEntry(this, 0, gainBefore);
    pbi->fullGatherMask = metered;
    EXPECT_EQ(harness->Play(pbi, target ? target : bus, frameOffset), expect);
    return pbi;
  }
  void SetGain(CSndPBI* pbi, float gain) {
    CSndScopedLock hold(SndGlobalLock());
    pbi->SetGainEntry(this, 0, gain);
  }
  void Run(uint32_t n = 1) {
    for (uint32_t i = 0; i < n; ++i) {
      {
        CSndScopedLock hold(SndGlobalLock());
        harness->Frame();
      }
      Frames(1);
    }
  }
  bool Heard(size_t frame) const { return bus->Peak(frame) > 0.0f; }
  // Mono PCM of 16 or 24 bits whose frame p holds the value of TestSample(p).
  static sourcestest::Bytes TestPcm(uint32_t frames, uint16_t bits = 16) {
    sourcestest::Bytes data;
    for (uint32_t p = 0; p < frames; ++p) {
      const uint32_t v = p % 8192 + 1;
      for (uint32_t b = 0; b < bits / 8u; ++b) data.push_back(uint8_t(bits == 16 ? v >> (8 * b) : (v << 8) >> (8 * b)));
    }
    return sourcestest::Riff().Chunk("fmt ", sourcestest::PcmFormat(1, bits)).Chunk("data", data).bytes;
  }
  // The next voice plays `media` from memory (held by the caller).
  void PlayFromMemory(const sourcestest::Bytes& media) {
    SndSourceDescInit(&memoryDesc);
    memoryDesc.typeWord = uint16_t(SND_SOURCE_TYPE_IN_MEMORY << 2);
    memoryDesc.codec = (SND_CODEC_PCM << 16) | 1;
    const uint8_t* data = media.data();
    const uint32_t size = uint32_t(media.size());
    harness->prepareInstance = [this, data, size](CSndVoiceInstance* p) {
      p->pSource = &memoryDesc;
      p->pMedia = data;
      p->uMediaSize = size;
    };
  }
  void UseEffect(uint32_t effectID, uint32_t plugin) {
    auto rec = std::make_unique<SndVoiceEffectRecord>();
    rec->uPluginKey = sndtestplugins::Key(plugin);
    rec->effectID = effectID;
    ASSERT_EQ(SndRegisterVoiceEffect(effectID, rec.get()), SND_Success);
    records.push_back(std::move(rec));
    effects.push_back(effectID);
  }

  std::unique_ptr<VoiceHarness> harness;
  RecordingBus* bus = nullptr;
  Notifications notes;
  SndPlayingID playingID = 0;
  std::vector<std::unique_ptr<SndVoiceEffectRecord>> records;
  std::vector<SndUniqueID> effects;
  CSndSourceDescription memoryDesc;
};

// Below the volume threshold at its start, by below-threshold and virtual
// behaviour: what happens to the source while inaudible and from where it
// plays once heard.
TEST_F(VoiceContextTest, BelowThresholdAtStartFollowsTheBehaviourPair) {
  const uint32_t frame = SndEngineSamplesPerFrame();
  struct Case {
    uint8_t belowThreshold, virtualBehaviour;
    SNDRESULT play;             // the play command's answer
    bool startedWhileSilent;    // the source started before it was heard
    uint32_t skippedFrames;     // source frames skipped while inaudible
    uint32_t firstHeardAt;      // the media frame first handed out once heard
    bool pulledWhileSilent;
    bool builtWhileSilent;      // the chain exists before the voice is heard
    bool fadesIn;               // heard first as a fade from silence (a fresh chain starts at its level)
  } cases[] = {
      {2, 0, SND_Success, false, 0, 0, false, false, false},
      {2, 1, SND_Success, true, 3, 3 * frame, false, true, true},
      {1, 0, SND_PartialSuccess, false, 0, 0, false, false, false},
      {0, 0, SND_Success, true, 0, 3 * frame, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "below " << int(c.belowThreshold) << " virtual " << int(c.virtualBehaviour));
    TearDown();
    SetUp();
    NodeBody body;
    body.belowThreshold = c.belowThreshold;
    body.virtualQueue = c.virtualBehaviour;
    Load(body);
    CSndPBI* pbi = Start(0, c.play, 0.0f);
    ASSERT_NE(pbi, nullptr);
    if (c.play != SND_Success) {
      EXPECT_EQ(harness->VoiceCount(), 0u);
      Frames(1);
      EXPECT_EQ(notes.ends, 1);
      EXPECT_EQ(notes.endedID, playingID);
      continue;
    }
    Run(3);
    EXPECT_EQ(SourceLog().started > 0, c.startedWhileSilent);
    EXPECT_EQ(SourceLog().skips.size(), c.skippedFrames ? size_t(c.skippedFrames) : size_t(0));
    if (c.skippedFrames) EXPECT_EQ(SourceLog().skips.back(), (c.skippedFrames - 1) * frame);
    EXPECT_EQ(!SourceLog().fills.empty(), c.pulledWhileSilent);
    for (size_t f = 0; f < 3; ++f) EXPECT_FALSE(Heard(f)) << "frame " << f;
    if (c.belowThreshold == 2) EXPECT_TRUE(pbi->isVirtual);
    ASSERT_EQ(harness->VoiceCount(), 1u);
    EXPECT_EQ(harness->Voice()->PipelineBuilt(), c.builtWhileSilent);

    const size_t fillsBefore = SourceLog().fills.size();
    SetGain(pbi, 1.0f);
    Run(1);
    ASSERT_GT(SourceLog().fills.size(), fillsBefore);
    EXPECT_EQ(SourceLog().fills[fillsBefore], c.firstHeardAt);
    EXPECT_TRUE(Heard(3));
    EXPECT_TRUE(harness->Voice()->PipelineBuilt());
    EXPECT_FALSE(pbi->isVirtual);
    // What the bus got is the media from that frame on (mono spread to two
    // channels at an equal gain), at a constant gain or faded in from
    // silence over the frame.
    auto gainAt = [&](uint32_t i) { return bus->Sample(3, 0, i) / TestSample(c.firstHeardAt + i); };
    if (c.fadesIn) {
      EXPECT_EQ(bus->Sample(3, 0, 0), 0.0f);
      EXPECT_GT(gainAt(64), 0.0f);
      EXPECT_NEAR(gainAt(500) / 500.0f, gainAt(64) / 64.0f, gainAt(64) / 64.0f * 1e-3f);
    } else {
      EXPECT_GT(gainAt(0), 0.0f);
      EXPECT_NEAR(gainAt(500), gainAt(0), gainAt(0) * 1e-3f);
    }
    EXPECT_NEAR(bus->Sample(3, 1, 500), bus->Sample(3, 0, 500), 1e-7f);
  }
}

// A voice back from virtual asks its instance where to go on: from where
// the time spent virtual brought it, from where the instance says (after
// the frames it asks to wait), or not at all.
TEST_F(VoiceContextTest, AVoiceBackFromVirtualGoesOnWhereItsInstanceSays) {
  const uint32_t frame = SndEngineSamplesPerFrame();
  const sourcestest::Bytes media = TestPcm(20 * frame);
  struct Case {
    uint32_t answer;
    uint32_t wait;
    uint32_t heardFrom;  // media frame heard first once back; 0: not heard
  } cases[] = {{0, 0, 5 * frame}, {1, 0, 700}, {1, 2 * frame, 700}, {2, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "answer " << c.answer << " wait " << c.wait);
    TearDown();
    SetUp();
    SndSetVoiceSourceFactory(&SndMakeVoiceSource);
    PlayFromMemory(media);
    RestartAnswer restart;
    restart.answer = c.answer;
    restart.seekTo = 700;
    restart.wait = c.wait;
    SndSetVoiceCreationSeam(&MakeRestartingVoice, &restart);
    NodeBody body;
    body.belowThreshold = 2;
    body.virtualQueue = 1;  // counts the time spent virtual
    Load(body);
    CSndPBI* pbi = Start(0);
    ASSERT_NE(pbi, nullptr);
    Run(2);
    ASSERT_TRUE(Heard(1));
    SetGain(pbi, 0.0f);
    Run(3);
    EXPECT_FALSE(Heard(3));
    EXPECT_TRUE(pbi->isVirtual);
    EXPECT_EQ(restart.asked, 0);
    SetGain(pbi, 1.0f);
    const size_t back = 5 + c.wait / frame;
    Run(uint32_t(back - 4));
    EXPECT_EQ(restart.asked, 1);
    if (!c.heardFrom) {
      EXPECT_FALSE(Heard(5));
      EXPECT_TRUE(pbi->finished || harness->VoiceCount() == 0u);
      continue;
    }
    for (size_t f = 5; f < back; ++f) EXPECT_FALSE(Heard(f)) << "waiting, frame " << f;
    ASSERT_TRUE(Heard(back));
    // Faded in from silence over the frame: the gain grows in a straight
    // line only over the media frames it was given.
    auto gainAt = [&](uint32_t i) { return bus->Sample(back, 0, i) / TestSample(c.heardFrom + i); };
    EXPECT_GT(gainAt(64), 0.0f);
    EXPECT_NEAR(gainAt(500) / 500.0f, gainAt(64) / 64.0f, gainAt(64) / 64.0f * 1e-3f);
  }
}

// A voice whose source starts after its start time asks its instance, as
// one back from virtual does: go on from the media's start, go to where the
// instance says, or stop unheard.
TEST_F(VoiceContextTest, AVoiceStartedLateGoesOnWhereItsInstanceSays) {
  struct Case {
    uint32_t answer;
    int32_t readFrom;  // media frame of the first buffer; -1: nothing read
  } cases[] = {{0, 0}, {1, 700}, {2, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "answer " << c.answer);
    TearDown();
    SetUp();
    RestartAnswer restart;
    restart.answer = c.answer;
    restart.seekTo = 700;
    SndSetVoiceCreationSeam(&MakeRestartingVoice, &restart);
    Load({});
    SourceScript().notReadyStarts = 2;
    CSndPBI* pbi = Start(0);
    ASSERT_NE(pbi, nullptr);
    Run(4);
    EXPECT_EQ(restart.asked, 1);
    if (c.readFrom < 0) {
      for (size_t f = 0; f < 4; ++f) EXPECT_FALSE(Heard(f)) << f;
      EXPECT_TRUE(SourceLog().fills.empty());
      EXPECT_EQ(harness->VoiceCount(), 0u);
      continue;
    }
    ASSERT_FALSE(SourceLog().fills.empty());
    EXPECT_EQ(SourceLog().fills[0], uint32_t(c.readFrom));
    EXPECT_TRUE(Heard(3));
  }
}

// A start offset two frames ahead: the voice is not pulled in those frames
// and is heard from the offset's sample in the frame it falls into.
TEST_F(VoiceContextTest, AStartOffsetTwoFramesAheadIsPulledOnlyInTheFrameItFallsInto) {
  const uint32_t frame = SndEngineSamplesPerFrame();
  Load({});
  Start(int32_t(2 * frame + 10));
  Run(4);
  const auto& h = harness->History();
  ASSERT_EQ(h.size(), 4u);
  EXPECT_FALSE(h[0].pulled);
  EXPECT_FALSE(h[1].pulled);
  EXPECT_TRUE(h[2].pulled);
  EXPECT_TRUE(h[3].pulled);
  EXPECT_FALSE(Heard(0));
  EXPECT_FALSE(Heard(1));
  ASSERT_FALSE(SourceLog().fills.empty());
  EXPECT_EQ(SourceLog().fills[0], 0u);
  // Silence up to the offset inside the frame, then the media's first frame.
  for (uint32_t i = 0; i < 10; ++i) EXPECT_EQ(bus->Sample(2, 0, i), 0.0f) << i;
  const float gain = bus->Sample(2, 0, 10) / TestSample(0);
  EXPECT_GT(gain, 0.0f);
  EXPECT_NEAR(bus->Sample(2, 0, 11) / TestSample(1), gain, 1e-4f);
}

// A source that is late to start posts the late-start notification once;
// a source that starves posts a starvation notification in each frame it
// has nothing, and the voice goes on afterwards.
TEST_F(VoiceContextTest, LateStartAndStarvationAreNotified) {
  Load({});
  SourceScript().notReadyStarts = 2;
  SourceScript().starvedFills = 2;
  Start(0);
  EXPECT_EQ(harness->PendingCount(), 1u);
  Run(1);  // not ready yet, but still in time
  EXPECT_EQ(notes.starvations, 0);
  EXPECT_EQ(harness->PendingCount(), 1u);
  Run(1);  // ready after its start time: late; attached, and its first fill starves
  EXPECT_EQ(harness->PendingCount(), 0u);
  ASSERT_EQ(harness->VoiceCount(), 1u);
  EXPECT_EQ(notes.starvations, 2);
  Run(1);  // starves again
  EXPECT_EQ(notes.starvations, 3);
  EXPECT_FALSE(Heard(1));
  EXPECT_FALSE(Heard(2));
  Run(1);
  EXPECT_TRUE(Heard(3));
  EXPECT_EQ(notes.starvations, 3);
  ASSERT_FALSE(SourceLog().fills.empty());
  EXPECT_EQ(SourceLog().fills[0], 0u);
}

// A source still waiting for its stream's first buffers is not reported
// as starving.
TEST_F(VoiceContextTest, StarvationWhileWaitingForTheFirstBuffersIsNotNotified) {
  Load({});
  SourceScript().starvedFills = 2;
  SourceScript().waitsForFirstBuffers = true;
  SourceScript().notReadyStarts = 1;
  Start(int32_t(SndEngineSamplesPerFrame()));
  Run(1);
  // Ready in time: no late start either.
  EXPECT_EQ(harness->VoiceCount(), 1u);
  EXPECT_EQ(notes.starvations, 0);
}

// Insert effects: slot 0 runs a gain plug-in, slot 1 a plug-in that refuses
// voices (released, slot skipped), slot 2 one whose Init fails (slot empty),
// slot 3 an effect nobody registered (opaque: empty). The voice plays on
// through the one effect that is left.
TEST_F(VoiceContextTest, BuildPipelineKeepsOnlyTheEffectsThatCanRun) {
  UseEffect(0xE1, sndtestplugins::kGainID);
  UseEffect(0xE2, sndtestplugins::kVoiceRefusedID);
  UseEffect(0xE3, sndtestplugins::kFailInitID);
  NodeBody body;
  body.effects = {NodeEffect{0, 0xE1}, NodeEffect{1, 0xE2}, NodeEffect{2, 0xE3}, NodeEffect{3, 0xE4}};
  Load(body);
  Start(0);
  ASSERT_EQ(harness->VoiceCount(), 1u);
  CSndVoiceContext* v = harness->Voice();
  ASSERT_TRUE(v->PipelineBuilt());
  EXPECT_NE(v->Effect(0), nullptr);
  EXPECT_EQ(v->Effect(1), nullptr);
  EXPECT_EQ(v->Effect(2), nullptr);
  EXPECT_EQ(v->Effect(3), nullptr);
  const auto& log = sndtestplugins::Log();
  EXPECT_EQ(log.Count("Refused.GetInfo"), 1);
  EXPECT_EQ(log.Count("Refused.Term"), 1);
  EXPECT_EQ(log.Count("Refused.Init"), 0);
  EXPECT_EQ(log.Count("FailInit.Init"), 1);
  EXPECT_EQ(log.Count("FailInit.Term"), 1);
  Run(2);
  EXPECT_EQ(log.Count("Gain.Execute(45)"), 2);
  EXPECT_EQ(log.Count("Refused.Execute") + log.Count("FailInit.Execute"), 0);
  EXPECT_TRUE(Heard(0));
  EXPECT_TRUE(Heard(1));
}

// A slot whose effect node cannot be allocated fails the voice's chain: the
// voice is not heard, and the plug-in made for it is let go.
TEST_F(VoiceContextTest, AnEffectNodeThatCannotBeAllocatedFailsTheVoice) {
  UseEffect(0xE1, sndtestplugins::kGainID);
  NodeBody body;
  body.effects = {NodeEffect{0, 0xE1}};
  Load(body);
  // The first engine allocation after the plug-in answered its information
  // (the node's) fails.
  struct Arm {
    int infos;
    bool fired;
  } arm = {sndtestplugins::Log().Count("Gain.GetInfo"), false};
  SND::MemoryMgr::SetAllocFailHook(
      [](void* cookie) {
        auto* a = static_cast<Arm*>(cookie);
        if (a->fired || sndtestplugins::Log().Count("Gain.GetInfo") == a->infos) return false;
        a->fired = true;
        return true;
      },
      &arm);
  Start(0, SND_Fail);
  SND::MemoryMgr::SetAllocFailHook(nullptr, nullptr);
  ASSERT_TRUE(arm.fired);
  EXPECT_EQ(sndtestplugins::Log().Count("Gain.Term"), 1);
  EXPECT_EQ(harness->VoiceCount(), 0u);
  Run(2);
  EXPECT_FALSE(Heard(0));
  EXPECT_FALSE(Heard(1));
}

// Bypass and slot reset of a running effect: a bypassed gain leaves the
// samples as they are; a reset slot gets a new plug-in.
TEST_F(VoiceContextTest, EffectSlotsCanBeBypassedAndMadeAgain) {
  UseEffect(0xE1, sndtestplugins::kGainID);
  records[0]->pParams = sndtestplugins::CreateParams(SndPluginAllocator());
  records[0]->pParams->Init(SndPluginAllocator(), nullptr, 0);
  const float half = 0.5f;
  records[0]->pParams->SetParam(0, &half, sizeof half);
  NodeBody body;
  body.effects = {NodeEffect{0, 0xE1}};
  Load(body);
  Start(0);
  CSndVoiceContext* v = harness->Voice();
  ASSERT_NE(v, nullptr);
  ASSERT_NE(v->Effect(0), nullptr);
  Run(1);
  const float halved = bus->Sample(0, 0, 10) / TestSample(10);
  {
    CSndScopedLock hold(SndGlobalLock());
    v->SetEffectBypass(1, 1);
  }
  Run(1);
  EXPECT_NEAR(bus->Sample(1, 0, 10) / TestSample(1024 + 10), 2.0f * halved, 1e-4f);
  const int inits = sndtestplugins::Log().Count("Gain.Init");
  {
    CSndScopedLock hold(SndGlobalLock());
    v->ResetEffectSlot(0);
  }
  ASSERT_NE(v->Effect(0), nullptr);
  EXPECT_EQ(sndtestplugins::Log().Count("Gain.Init"), inits + 1);
  EXPECT_EQ(sndtestplugins::Log().Count("Gain.Term"), 1);
  Run(1);
  EXPECT_NEAR(bus->Sample(2, 0, 10) / TestSample(2048 + 10), halved, 1e-4f);
  records[0]->pParams->Term(SndPluginAllocator());
}

// A slot made again with another layout (mono into stereo) makes the effect
// above it again for the new layout, and the voice is heard in stereo.
TEST_F(VoiceContextTest, ASlotMadeAgainInAnotherLayoutMakesTheEffectAboveAgain) {
  UseEffect(0xE1, sndtestplugins::kGainID);
  UseEffect(0xE2, sndtestplugins::kGainID);
  NodeBody body;
  body.effects = {NodeEffect{0, 0xE1}, NodeEffect{1, 0xE2}};
  Load(body);
  Start(0);
  CSndVoiceContext* v = harness->Voice();
  ASSERT_NE(v, nullptr);
  ASSERT_NE(v->Effect(1), nullptr);
  Run(1);
  const auto& log = sndtestplugins::Log();
  const int inits = log.Count("Gain.Init"), terms = log.Count("Gain.Term");
  records[0]->uPluginKey = sndtestplugins::Key(sndtestplugins::kMonoToStereoID);
  {
    CSndScopedLock hold(SndGlobalLock());
    v->ResetEffectSlot(0);
  }
  EXPECT_EQ(log.Count("MonoToStereo.Init"), 1);
  EXPECT_EQ(log.Count("Gain.Term"), terms + 2) << "the gains of both slots went";
  EXPECT_EQ(log.Count("Gain.Init"), inits + 1) << "the gain above was made again";
  ASSERT_NE(v->Effect(1), nullptr);
  EXPECT_EQ(v->GetChannelConfig(), SND_CHANNEL_CONFIG_STEREO);
  Run(1);
  ASSERT_NE(bus->Sample(1, 0, 10), 0.0f);
  EXPECT_FLOAT_EQ(bus->Sample(1, 1, 10), -bus->Sample(1, 0, 10));
}

// Paused, the voice is not pulled and goes on where it stopped once
// resumed; told to stop looping, a voice looping forever plays to the end
// of its media and ends.
TEST_F(VoiceContextTest, PauseResumeAndStopLooping) {
  SourceScript().loopForever = true;
  SourceScript().totalFrames = 4096;
  Load({});
  CSndPBI* pbi = Start(0);
  CSndVoiceContext* v = harness->Voice();
  ASSERT_NE(v, nullptr);
  Run(1);
  {
    CSndScopedLock hold(SndGlobalLock());
    v->Pause();
  }
  EXPECT_EQ(v->State(), SND_VOICECTX_PAUSED);
  Run(2);
  EXPECT_FALSE(Heard(1));
  EXPECT_FALSE(Heard(2));
  {
    CSndScopedLock hold(SndGlobalLock());
    v->Resume();
  }
  Run(1);
  const float gain = bus->Sample(0, 0, 0) / TestSample(0);
  EXPECT_NEAR(bus->Sample(3, 0, 0) / TestSample(1024), gain, 1e-4f);
  Run(3);  // the media's 4,096 frames heard, then it loops
  EXPECT_NEAR(bus->Sample(6, 0, 0) / TestSample(0), gain, 1e-4f);
  {
    CSndScopedLock hold(SndGlobalLock());
    v->StopLoopingFor(pbi);
  }
  Run(3);  // the rest of this pass, and the voice ends with it
  EXPECT_TRUE(Heard(9));
  EXPECT_NEAR(bus->Sample(9, 0, 1023) / TestSample(4095), gain, 1e-4f);
  EXPECT_EQ(harness->VoiceCount(), 0u);
  Frames(1);
  EXPECT_EQ(notes.ends, 1);
}

// Real media through the sources library: 16-bit PCM is heard sample for
// sample; 24-bit media cannot start, and the voice ends at once with code 1
// and its playing ID.
TEST_F(VoiceContextTest, MediaPlayOrEndTheVoiceByTheirFormat) {
  struct Case {
    uint16_t bits;
    SNDRESULT play;
  } cases[] = {{16, SND_Success}, {24, SND_InvalidFile}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bits << "-bit");
    TearDown();
    SetUp();
    SndSetVoiceSourceFactory(&SndMakeVoiceSource);
    const uint32_t frames = 4800;
    const sourcestest::Bytes media = TestPcm(frames, c.bits);
    PlayFromMemory(media);
    static bool* s_ended;
    bool endedByLower = false;
    s_ended = &endedByLower;
    SndSetVoiceTrace([](const char* what, const CSndPBI* v, SndUniqueID, SndGameObjectID, SndPlayingID, uint32_t) {
      if (std::string(what) == "ended") *s_ended = v->endedByLower;
    });
    Load({});
    Start(0, c.play);
    if (c.play == SND_Success) {
      Run(2);
      const float gain = bus->Sample(1, 0, 0) / TestSample(1024);
      EXPECT_GT(gain, 0.0f);
      for (uint32_t i : {1u, 100u, 1023u}) EXPECT_NEAR(bus->Sample(1, 0, i) / TestSample(1024 + i), gain, 1e-4f) << i;
      EXPECT_EQ(notes.ends, 0);
    } else {
      EXPECT_EQ(harness->VoiceCount(), 0u);
      Frames(1);
      EXPECT_TRUE(endedByLower);
      EXPECT_EQ(notes.ends, 1);
      EXPECT_EQ(notes.endedID, playingID);
    }
    SndSetVoiceTrace(nullptr);
  }
}

// An instance stopped at a sample of the next frame (as the music engine
// stops its voices at a sync point) is heard up to that sample, silent
// after it, and ends in that frame.
TEST_F(VoiceContextTest, AStopAtASampleEndsTheVoiceThere) {
  SndSetVoiceSourceFactory(&SndMakeVoiceSource);
  const sourcestest::Bytes media = TestPcm(48000);
  PlayFromMemory(media);
  Load({});
  CSndPBI* pbi = Start();
  ASSERT_NE(pbi, nullptr);
  Run(1);
  {
    CSndScopedLock hold(SndGlobalLock());
    pbi->stopOffset = 300;
  }
  Run(1);
  const float gain = bus->Sample(1, 0, 0) / TestSample(1024);
  EXPECT_GT(gain, 0.0f);
  EXPECT_NEAR(bus->Sample(1, 0, 299) / TestSample(1024 + 299), gain, 1e-4f);
  for (uint32_t i : {300u, 301u, 1023u}) EXPECT_EQ(bus->Sample(1, 0, i), 0.0f) << i;
  Run(1);
  EXPECT_EQ(harness->VoiceCount(), 0u);
  EXPECT_EQ(notes.ends, 1);
}

// A plug-in source hands the voice float samples, one channel after the
// other: the voice plays them as they are, a sine of the tone's level.
TEST_F(VoiceContextTest, AFloatSourcePlaysItsSamplesAsTheyAre) {
  SndSetVoiceSourceFactory(&SndMakeVoiceSource);
  // 750 Hz at -6 dB: 64 samples a cycle at 48 kHz.
  Load({}, {}, [](sndcontent::BankWriter& w, const NodeBody& b) {
    w.addPluginSound(kSound, kSound + 1, sndtestplugins::ToneSourceKey(), sndtestplugins::ToneBlock(750.0f, -6.0f), b);
  });
  ASSERT_NE(Start(0), nullptr);
  Run(3);
  ASSERT_TRUE(Heard(2));
  float peak = 0.0f;
  for (uint32_t i = 0; i < 1024; ++i) peak = std::max(peak, std::fabs(bus->Sample(2, 0, i)));
  EXPECT_NEAR(peak, 0.5f * 0.70710678f, 0.005f);  // the mono tone in each of two channels at -3 dB
  // One cycle later the same sample.
  for (uint32_t i : {0u, 17u, 500u}) EXPECT_NEAR(bus->Sample(2, 0, i + 64), bus->Sample(2, 0, i), 1e-3f) << i;
}

// A voice that starts virtual has a source that has read nothing of its
// media yet: moved to another copy (the first one freed), it plays that
// copy from its first frame once heard.
TEST_F(VoiceContextTest, AVoiceWhoseSourceHasNotReadItsMediaYetPlaysTheCopyItMovedTo) {
  SndSetVoiceSourceFactory(&SndMakeVoiceSource);
  auto first = std::make_unique<sourcestest::Bytes>(TestPcm(4800));
  const sourcestest::Bytes copy = *first;
  PlayFromMemory(*first);
  NodeBody body;
  body.belowThreshold = 2;  // virtual, from the beginning once heard
  body.virtualQueue = 0;
  Load(body);
  CSndPBI* pbi = Start(0, SND_Success, 0.0f);
  ASSERT_NE(pbi, nullptr);
  Run(2);
  ASSERT_EQ(harness->VoiceCount(), 1u);
  {
    CSndScopedLock hold(SndGlobalLock());
    CSndVoiceContext* v = harness->Voice();
    EXPECT_TRUE(v->CanFollowMedia(pbi));
    EXPECT_TRUE(v->FollowMedia(pbi, copy.data(), uint32_t(copy.size()), first->data()));
  }
  first.reset();
  SetGain(pbi, 1.0f);
  Run(1);
  const float gain = bus->Sample(2, 0, 0) / TestSample(0);
  EXPECT_GT(gain, 0.0f);
  for (uint32_t i : {1u, 100u, 1023u}) EXPECT_NEAR(bus->Sample(2, 0, i) / TestSample(i), gain, 1e-4f) << i;
}

// Sample-accurate chaining: the next source queued on a voice takes over
// inside the frame in which the current one ends, without a gap; the first
// instance ends and the voice plays the second one's.
TEST_F(VoiceContextTest, TheNextSourceTakesOverInTheFrameTheCurrentOneEnds) {
  SourceScript().totalFrames = 1500;
  SourceScript().markers = {1400};
  Load({});
  CSndPBI* first = Start(0);
  ASSERT_NE(first, nullptr);
  const SndPlayingID firstID = playingID;
  const SndPlayingID secondID = SND::SoundEngine::TriggerEventById(
      sndcontent::hashName32("play"), 100, SND_CB_MARKER, OnCallback, &notes, nullptr, 0);
  Frames(0);
  CSndPBI* second = nullptr;
  for (CSndPBI* v : Voices())
    if (v != first) second = v;
  ASSERT_NE(second, nullptr);
  CSndVoiceContext* v = harness->Voice();
  {
    CSndScopedLock hold(SndGlobalLock());
    ASSERT_EQ(v->CreateNextSource(second), SND_Success);
  }
  EXPECT_NE(v->NextSource(), nullptr);
  Run(2);
  ASSERT_EQ(harness->VoiceCount(), 1u);
  EXPECT_EQ(v->Instance(), second);
  EXPECT_EQ(v->NextSource(), nullptr);
  const uint32_t frame = harness->frameSize;
  const uint32_t tail = 1500 - frame;  // frames of the first media in frame 1
  const float gain = bus->Sample(1, 0, 0) / TestSample(frame);
  EXPECT_GT(gain, 0.0f);
  EXPECT_NEAR(bus->Sample(1, 0, tail - 1) / TestSample(1499), gain, 1e-4f);
  EXPECT_NEAR(bus->Sample(1, 0, tail) / TestSample(0), gain, 1e-4f);
  EXPECT_NEAR(bus->Sample(1, 0, frame - 1) / TestSample(frame - 1 - tail), gain, 1e-4f);
  // The ending media's marker reaches its own playing ID in that frame.
  ASSERT_EQ(notes.markers.size(), 1u);
  EXPECT_EQ(notes.markers[0], std::make_pair(firstID, 1400u));
  Frames(1);
  const std::vector<CSndPBI*> left = Voices();
  EXPECT_EQ(std::count(left.begin(), left.end(), first), 0) << "the first instance ended";
  EXPECT_EQ(std::count(left.begin(), left.end(), second), 1);
  // The second media's marker, a frame later, reaches the second playing ID.
  Run(1);
  ASSERT_EQ(notes.markers.size(), 2u);
  EXPECT_EQ(notes.markers[1], std::make_pair(secondID, 1400u));
}

// An aux connection carries the voice scaled by its send level; once no
// send names its bus, the next gain computation destroys it.
TEST_F(VoiceContextTest, AnAuxConnectionFollowsTheSendsOfItsBus) {
  Load({});
  Start(0);
  RecordingBus* aux = harness->AddBus(0xA0);
  CSndVoiceContext* v = harness->Voice();
  ASSERT_NE(v, nullptr);
  {
    CSndScopedLock hold(SndGlobalLock());
    v->AuxSends()[0] = {0.5f, 0.5f, 0xA0, 1};
    v->AuxSendCount() = 1;
    ASSERT_EQ(v->AddConnection(aux->AsMixBus(), SND_MAIN_DEVICE_TYPE, 0, 1), SND_Success);
  }
  EXPECT_EQ(aux->inputs, 1u);
  EXPECT_EQ(v->ConnectionCount(), 2u);
  Run(2);
  ASSERT_GT(bus->Sample(1, 0, 100), 0.0f);
  // (the dry path also carries the fast dB-to-linear of the bus volumes)
  EXPECT_NEAR(aux->Sample(1, 0, 100) / bus->Sample(1, 0, 100), 0.5f, 2e-3f);
  {
    CSndScopedLock hold(SndGlobalLock());
    v->AuxSendCount() = 0;
  }
  Run(1);
  EXPECT_EQ(aux->inputs, 0u);
  EXPECT_EQ(v->ConnectionCount(), 1u);
  EXPECT_FALSE(aux->Peak(2) > 0.0f);
  EXPECT_GT(bus->Peak(2), 0.0f);
}

// Over its playback limit a voice is silenced: its gains go to 0 over one
// frame on every connection, sends included (the send list fades out), and
// the send's connection goes the frame after.
TEST_F(VoiceContextTest, AVoiceOverItsLimitFadesOutWithItsSends) {
  NodeBody body;
  body.auxBits = 1 | 2;  // the game object's sends are used
  Load(body);
  RecordingBus* aux = harness->AddBus(0xA0);
  {
    CSndScopedLock hold(SndGlobalLock());
    const SndAuxSend send = {0xA0, 0.5f};
    ASSERT_EQ(SndGameObjectRegistrySetAuxSends(g_snd.gameObjects, 100, &send, 1), SND_Success);
  }
  CSndPBI* pbi = Start(0);
  ASSERT_NE(pbi, nullptr);
  CSndVoiceContext* v = harness->Voice();
  ASSERT_NE(v, nullptr);
  {
    CSndScopedLock hold(SndGlobalLock());
    ASSERT_EQ(v->AddConnection(aux->AsMixBus(), SND_MAIN_DEVICE_TYPE, 0, 1), SND_Success);
  }
  Run(2);
  const float sendLevel = 0.5f * SndFastDbToLinear(0.0f);
  ASSERT_EQ(v->AuxSendCount(), 1);
  EXPECT_FLOAT_EQ(v->AuxSends()[0].nextLevel, sendLevel);
  const uint32_t n = harness->frameSize;
  auto gainAt = [&](const RecordingBus* b, size_t frame, uint32_t i) {
    return b->Sample(frame, 0, i) / TestSample(uint32_t(frame) * n + i);
  };
  const float dryGain = gainAt(bus, 1, 100);
  ASSERT_GT(dryGain, 0.0f);
  EXPECT_NEAR(gainAt(aux, 1, 100) / dryGain, sendLevel, 1e-3f);

  // The limiters mark a voice over its limit frame by frame.
  auto runOverLimit = [&] {
    {
      CSndScopedLock hold(SndGlobalLock());
      pbi->overLimit = true;
    }
    Run(1);
  };
  runOverLimit();
  EXPECT_EQ(v->VoiceVolume(), 0.0f);
  // Both paths ramp from their level at the frame's start to 0 at its end.
  for (const RecordingBus* b : {bus, aux}) {
    const float level = b == bus ? dryGain : dryGain * sendLevel;
    EXPECT_NEAR(gainAt(b, 2, 1), level * float(n - 1) / float(n), level * 2e-3f);
    EXPECT_NEAR(gainAt(b, 2, n / 2), level * 0.5f, level * 2e-3f);
    EXPECT_NEAR(gainAt(b, 2, n - 1), level / float(n), level * 2e-3f);
  }
  ASSERT_EQ(v->AuxSendCount(), 1);
  EXPECT_EQ(v->AuxSends()[0].nextLevel, 0.0f);
  EXPECT_FLOAT_EQ(v->AuxSends()[0].previousLevel, sendLevel);

  runOverLimit();
  EXPECT_EQ(v->AuxSendCount(), 0);
  EXPECT_EQ(aux->inputs, 0u) << "the faded send's connection is gone";
  EXPECT_EQ(v->ConnectionCount(), 1u);
  EXPECT_EQ(bus->Peak(3), 0.0f);
}

// A voice whose instance asks for bus metering reports its level to the
// nearest metered bus at or above the bus it plays on, in dB of the path's
// gain (bus gains included); a bus of the plain variant gets nothing.
TEST_F(VoiceContextTest, AMeteredVoiceReportsItsLevelToTheNearestMeteredBusAbove) {
  RecordingBus* top = harness->AddBus(0xC0);
  top->metered = true;
  RecordingBus* child = harness->AddBus(0xC1, top);
  child->ownDb = -6.0f;
  Load({});
  Start(0, SND_Success, 1.0f, child, true);
  CSndVoiceContext* v = harness->Voice();
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->MeteredBus(), top->AsMixBus());
  Run(1);
  EXPECT_NEAR(top->peakDb, -6.0f, 0.05f);
  EXPECT_NEAR(v->ReportedLevel(), -6.0f, 0.05f);
  EXPECT_EQ(child->peakDb, SND_VOICE_NO_LEVEL);
  EXPECT_GT(child->Peak(0), 0.0f);
}

// A voice streamed from a file whose transfers complete only when the test
// says so.
class StreamedVoiceTest : public VoiceContextTest {
 protected:
  void SetUp() override {
    VoiceContextTest::SetUp();
    previousResolver = SND::StreamMgr::GetFileLocationResolver();
    SND::StreamMgr::SetFileLocationResolver(&fs);
    MakeDevice(8, 0.0f);
    SndSetVoiceSourceFactory(&SndMakeVoiceSource);
  }
  // The stream device (replacing the one there is): transfers of 2 KB, at
  // most `maxConcurrentIO` at a time; a target buffering of `targetMs`
  // (0: the default).
  void MakeDevice(uint32_t maxConcurrentIO, float targetMs) {
    if (deviceId != SND::StreamMgr::SND_INVALID_DEVICE_ID) SND::StreamMgr::DestroyDevice(deviceId);
    SndIODeviceSettings s;
    SND::StreamMgr::GetDefaultDeviceSettings(s);
    s.granularity = 2048;
    s.ioMemorySize = 128 * 1024;
    s.schedulerTypeFlags = SND_SCHEDULER_DEFERRED_LINED_UP;
    s.maxConcurrentIO = maxConcurrentIO;
    if (targetMs > 0.0f) s.targetAutoStmBufferLength = targetMs;
    deviceId = SND::StreamMgr::CreateDevice(s, &deferred);
    ASSERT_NE(deviceId, SND::StreamMgr::SND_INVALID_DEVICE_ID);
    fs.deviceId = deviceId;
  }
  // The voice streams file 17: 16-bit mono PCM at `rate` whose frame p
  // holds value(p). Answers the file.
  sourcestest::Bytes StreamFile(uint32_t frames, uint32_t (*value)(uint32_t), bool waitForPrebuffering = false,
                                uint32_t rate = 48000) {
    sourcestest::Bytes data;
    for (uint32_t p = 0; p < frames; ++p) sourcestest::Put16(data, value(p));
    const sourcestest::Bytes file =
        sourcestest::Riff().Chunk("fmt ", sourcestest::PcmFormat(1, 16, rate)).Chunk("data", data).bytes;
    fs.Add("17", file);
    SndSourceDescInit(&desc);
    desc.typeWord = uint16_t(SND_SOURCE_TYPE_STREAMED << 2);
    desc.codec = (SND_CODEC_PCM << 16) | 1;
    desc.file = 17;
    harness->prepareInstance = [this, waitForPrebuffering](CSndVoiceInstance* p) {
      p->pSource = &desc;
      p->pMedia = nullptr;
      p->uMediaSize = 0;
      p->bWaitForPrebuffering = waitForPrebuffering;
    };
    return file;
  }
  void TearDown() override {
    {
      CSndScopedLock hold(SndGlobalLock());
      harness.reset();
    }
    deferred.CompleteAll();
    SND::StreamMgr::DestroyDevice(deviceId);
    deviceId = SND::StreamMgr::SND_INVALID_DEVICE_ID;
    SND::StreamMgr::SetFileLocationResolver(previousResolver);
    VoiceContextTest::TearDown();
  }
  // Completes the transfers the I/O thread has asked for.
  bool Pump() {
    if (!deferred.WaitForQueued(1)) return false;
    deferred.CompleteAll();
    return true;
  }

  sndtest::MockFileSystem fs;
  sndtest::MockDeferredHook deferred{fs};
  uint32_t deviceId = SND::StreamMgr::SND_INVALID_DEVICE_ID;
  SND::StreamMgr::ISndFileLocationResolver* previousResolver = nullptr;
  CSndSourceDescription desc;
};

// The stream's first buffer comes after the voice's start time: the voice
// waits, posts its late start once, and plays from the first frame when
// the data comes. Later, a buffer that is not there in time starves the
// voice (notified, nothing heard) and it goes on where it stopped.
TEST_F(StreamedVoiceTest, AStreamWhoseBuffersComeLateIsNotifiedAndPlaysOnWhereItStopped) {
  const uint32_t frames = 8192;
  StreamFile(frames, [](uint32_t p) { return p + 1; });
  Load({});
  Start(0);
  ASSERT_EQ(harness->PendingCount(), 1u);
  Run(3);
  EXPECT_EQ(harness->PendingCount(), 1u);
  EXPECT_EQ(notes.starvations, 1);  // late, once
  for (size_t f = 0; f < 3; ++f) EXPECT_FALSE(Heard(f));

  // Frames are played while data is there, a frame without data starves;
  // what is heard is the media's frames in order, without a gap.
  uint32_t next = 0;  // the media frame heard next
  float gain = 0.0f;
  int starvedFrames = 0;
  bool pump = true;  // the data asked for so far arrives before this frame
  for (size_t f = 3; f < 40 && next < frames; ++f) {
    const int before = notes.starvations;
    if (pump) ASSERT_TRUE(Pump());
    pump = false;
    Run(1);
    if (!Heard(f)) {
      if (!harness->PendingCount()) {
        EXPECT_EQ(notes.starvations, before + 1) << "frame " << f;
        ++starvedFrames;
      }
      pump = true;
      continue;
    }
    if (gain == 0.0f) gain = bus->Sample(f, 0, 0) / TestSample(next);
    for (uint32_t i : {0u, 511u, 1023u})
      ASSERT_NEAR(bus->Sample(f, 0, i) / TestSample(next + i), gain, 1e-3f) << "frame " << f << " sample " << i;
    next += harness->frameSize;
  }
  EXPECT_EQ(next, frames);
  EXPECT_GE(starvedFrames, 1);
}

// A metered voice that follows its media's loudness envelope reports its
// level lowered by the envelope, and nothing while the media is quieter
// than the range value; the level it keeps for its own metering stays
// without the envelope.
TEST_F(VoiceContextTest, AVoiceFollowingItsEnvelopeReportsWhatIsHeardWithinItsRange) {
  // One envelope point: the media is 12 dB below full scale throughout.
  std::vector<uint8_t> envelope(16 + 6, 0);
  const float one = 1.0f;
  memcpy(&envelope[0], &one, 4);
  memcpy(&envelope[4], &one, 4);
  envelope[8] = 1;    // point count
  envelope[16 + 4] = 12;  // attenuation of the point at frame 0
  struct Case {
    bool follows;
    float range;
    float peakDb;  // what the metered bus got
  } cases[] = {
      {false, 20.0f, -6.0f},
      {true, 20.0f, -18.0f},
      {true, 10.0f, SND_VOICE_NO_LEVEL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "follows " << c.follows << " range " << c.range);
    TearDown();
    SetUp();
    SourceScript().envelope = envelope;
    RecordingBus* top = harness->AddBus(0xC0);
    top->metered = true;
    RecordingBus* child = harness->AddBus(0xC1, top);
    child->ownDb = -6.0f;
    NodeBody body;
    body.properties = {sndcontent::propF(32, c.range)};
    body.advancedBitsE = c.follows ? 0x9 : 0x1;  // overrides the range; hands its flag to the voice
    Load(body);
    CSndPBI* pbi = Start(0, SND_Success, 1.0f, child, true);
    ASSERT_NE(pbi, nullptr);
    {
      CSndScopedLock hold(SndGlobalLock());
      pbi->MarkParametersDirty(false);  // gathered again with the range
    }
    Run(2);
    EXPECT_EQ(pbi->rangeValue, c.range);
    if (c.peakDb == SND_VOICE_NO_LEVEL)
      EXPECT_EQ(top->peakDb, SND_VOICE_NO_LEVEL);
    else
      EXPECT_NEAR(top->peakDb, c.peakDb, 0.05f);
    EXPECT_NEAR(harness->Voice()->ReportedLevel(), -6.0f, 0.05f);
    EXPECT_GT(child->Peak(1), 0.0f) << "the envelope changes the report, not the sound";
  }
}

// The media's loudness envelope carries two gains: the voice takes the
// second always and the first when its node hands it the level flag, from
// its very first samples on.
TEST_F(VoiceContextTest, TheEnvelopeGainsSetTheLevelFromTheFirstSample) {
  // The gain of the first frame's samples against the media's.
  auto heard = [&](const std::vector<uint8_t>& envelope, uint8_t advancedBits) {
    TearDown();
    SetUp();
    SourceScript().envelope = envelope;
    NodeBody body;
    body.advancedBitsE = advancedBits;
    Load(body);
    std::vector<float> gains;
    if (!Start(0)) return gains;
    Run(1);
    for (uint32_t i : {0u, 1u, 511u, 1023u}) gains.push_back(bus->Sample(0, 0, i) / TestSample(i));
    return gains;
  };
  const std::vector<float> plain = heard({}, 0);
  ASSERT_EQ(plain.size(), 4u);
  ASSERT_GT(plain[0], 0.0f);
  struct Case {
    float first, second;
    uint8_t advancedBits;  // bit 1: the node overrides the level flag; bit 2: the flag
    float gain;            // against the same voice without an envelope
  } cases[] = {
      {0.5f, 1.0f, 0x0, 1.0f},
      {0.5f, 1.0f, 0x6, 0.5f},
      {0.5f, 0.25f, 0x6, 0.125f},
      {0.5f, 0.25f, 0x2, 0.25f},
      {4.0f, 0.5f, 0x6, 2.0f},
      {NAN, 0.5f, 0x6, 0.5f},  // not a number: no gain
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "gains " << c.first << ", " << c.second << " bits " << int(c.advancedBits));
    std::vector<uint8_t> envelope(16, 0);  // no points: the gains alone
    memcpy(&envelope[0], &c.first, 4);
    memcpy(&envelope[4], &c.second, 4);
    const std::vector<float> gains = heard(envelope, c.advancedBits);
    ASSERT_EQ(gains.size(), plain.size());
    for (size_t i = 0; i < gains.size(); ++i) EXPECT_NEAR(gains[i], c.gain * plain[i], 1e-4f) << "sample " << i;
  }
}

// The instance knows its voice from the moment the voice takes its source,
// also while the voice waits for it and while it is queued as the next
// source of a chain; the lower engine finds a voice that is in none of its
// lists through it, and only for the commands that may reach it there.
TEST_F(VoiceContextTest, AnInstanceKnowsItsVoiceAndCommandsFindItThroughIt) {
  SourceScript().notReadyStarts = 1;
  Load({});
  CSndPBI* first = Start(0);
  ASSERT_NE(first, nullptr);
  ASSERT_EQ(harness->PendingCount(), 1u);
  CSndVoiceContext* v = harness->Pending();
  EXPECT_EQ(first->lowerVoice, v);

  SndVoiceCommand cmd{};
  cmd.instance = first;
  cmd.word = SND_VOICECMD_PLAY;
  {
    CSndScopedLock hold(SndGlobalLock());
    EXPECT_EQ(CSndLowerEngine::FindVoice(&cmd), v);
  }
  EXPECT_FALSE(cmd.Resolved()) << "a voice that has not started yet";
  Run(1);
  ASSERT_EQ(harness->Voice(), v);
  {
    CSndScopedLock hold(SndGlobalLock());
    EXPECT_EQ(CSndLowerEngine::FindVoice(&cmd), v);
  }
  EXPECT_TRUE(cmd.Resolved());

  // A second instance queued behind the first one on the same voice.
  SourceScript().notReadyStarts = 0;
  SND::SoundEngine::TriggerEventById(sndcontent::hashName32("play"), 100, 0, nullptr, nullptr, nullptr, 0);
  Frames(0);
  CSndPBI* second = nullptr;
  for (CSndPBI* p : Voices())
    if (p != first) second = p;
  ASSERT_NE(second, nullptr);
  {
    CSndScopedLock hold(SndGlobalLock());
    ASSERT_EQ(v->CreateNextSource(second), SND_Success);
  }
  EXPECT_EQ(second->lowerVoice, v);
  struct Case {
    uint16_t type;
    bool found;
  } cases[] = {{SND_VOICECMD_STOP_LOOPING, true}, {SND_VOICECMD_PAUSE, false}, {SND_VOICECMD_SEEK, false}};
  for (const Case& c : cases) {
    SndVoiceCommand next{};
    next.instance = second;
    next.word = c.type;
    CSndScopedLock hold(SndGlobalLock());
    EXPECT_EQ(CSndLowerEngine::FindVoice(&next), c.found ? v : nullptr) << "command " << c.type;
  }
  // The next source is dropped: the second instance has no voice any more,
  // the first one still has it.
  {
    CSndScopedLock hold(SndGlobalLock());
    v->StopLoopingFor(second);
  }
  EXPECT_EQ(second->lowerVoice, nullptr);
  EXPECT_EQ(first->lowerVoice, v);
  {
    CSndScopedLock hold(SndGlobalLock());
    v->Stop();
  }
  Run(1);
  EXPECT_EQ(harness->VoiceCount(), 0u);
  EXPECT_EQ(first->lowerVoice, nullptr);
}

// What a plug-in asks of the voice it runs in: the game object's identity,
// positions and listeners, the playing ID and the priority, the same
// through an insert effect's context.
TEST_F(VoiceContextTest, PluginsAskTheVoiceAboutItsEmitter) {
  UseEffect(0xE1, sndtestplugins::kGainID);
  NodeBody body;
  body.effects = {NodeEffect{0, 0xE1}};
  Load(body);
  const SndSoundPosition positions[2] = {{{1.0f, 2.0f, 3.0f}, {0.0f, 0.0f, 1.0f}}, {{-4.0f, 0.0f, 5.0f}, {1.0f, 0.0f, 0.0f}}};
  {
    CSndScopedLock hold(SndGlobalLock());
    ASSERT_EQ(SndGameObjectRegistrySetPositions(g_snd.gameObjects, 100, positions, 2, 1), SND_Success);
    ASSERT_EQ(SndGameObjectRegistrySetScalingFactor(g_snd.gameObjects, 100, 2.5f), SND_Success);
  }
  CSndPBI* pbi = Start(0);
  ASSERT_NE(pbi, nullptr);
  CSndVoiceContext* v = harness->Voice();
  ASSERT_NE(v, nullptr);
  ASSERT_NE(v->Effect(0), nullptr);
  CSndScopedLock hold(SndGlobalLock());
  auto* info = static_cast<SND::ISndPluginEmitterInfo*>(v->Effect(0)->Context()->GetVoice());
  ASSERT_EQ(info, static_cast<SND::ISndPluginEmitterInfo*>(v));
  EXPECT_EQ(info->GetGameObjectID(), SndGameObjectID(100));
  EXPECT_EQ(info->GetPlayingID(), playingID);
  EXPECT_EQ(info->GetPriority(), pbi->priority.effective);
  EXPECT_EQ(info->GetListenerMask(), pbi->gameObj->listenerMask);
  EXPECT_EQ(info->GetMultiPositionType(), 1u);
  EXPECT_EQ(info->GetGameObjectScaling(), 2.5f);
  ASSERT_EQ(info->GetNumPositions(), 2u);
  SndSoundPosition got{};
  ASSERT_EQ(info->GetPosition(1, &got), SND_Success);
  EXPECT_EQ(got.position.x, -4.0f);
  EXPECT_EQ(got.position.z, 5.0f);
  EXPECT_EQ(info->GetPosition(2, &got), SND_Fail);
  SndListenerPosition listener{};
  EXPECT_EQ(info->GetListenerData(pbi->gameObj->listenerMask, &listener), SND_Success);
  EXPECT_EQ(info->GetListenerData(0, &listener), SND_Fail);
}

// An effect's media: bound by index, looked up once and held while the
// plug-in runs; the voice tells whether its effects use a piece of data and
// whether they can follow their media when its bank goes.
TEST_F(VoiceContextTest, EffectMediaAreHeldByIndexAndFollowTheirBank) {
  UseEffect(0xE1, sndtestplugins::kGainID);
  static const SndEffectMediaBinding bindings[] = {{0, 0x5001}, {3, 0x5999}};  // 0x5999 is in no bank
  records[0]->pMediaBindings = bindings;
  records[0]->uMediaBindingCount = 2;
  NodeBody body;
  body.effects = {NodeEffect{0, 0xE1}};
  Load(body, {{0x5001, {1, 2, 3, 4, 5, 6, 7, 8}}});
  Start(0);
  CSndVoiceContext* v = harness->Voice();
  ASSERT_NE(v, nullptr);
  ASSERT_NE(v->Effect(0), nullptr);
  CSndScopedLock hold(SndGlobalLock());
  CSndVoiceEffectContext* context = v->Effect(0)->Context();

  uint32_t size = 0;
  CSndBankRecord* bank = nullptr;
  const uint8_t* inBank = g_snd.bankMgr->GetMedia(0x5001, &size, &bank);
  ASSERT_NE(inBank, nullptr);
  g_snd.bankMgr->ReleaseMedia(0x5001);
  if (bank && (bank->flags & SND_BANKREC_MEDIA_ADDS_REF)) bank->Release(false);

  EXPECT_FALSE(v->EffectsUseMediaData(inBank)) << "nothing asked for yet";
  const uint8_t* data = nullptr;
  uint32_t got = 0;
  ASSERT_EQ(context->GetMedia(0, &data, &got), SND_Success);
  EXPECT_EQ(data, inBank);
  EXPECT_EQ(got, 8u);
  ASSERT_EQ(context->GetMedia(0, &data, &got), SND_Success);
  EXPECT_EQ(context->MediaList().count, 1u) << "the same entry answers again";
  struct Missing {
    uint32_t index;
  } missing[] = {{1}, {3}};  // not bound; bound to media no bank has
  for (const Missing& m : missing) {
    EXPECT_EQ(context->GetMedia(m.index, &data, &got), SND_Fail) << m.index;
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(got, 0u);
  }
  EXPECT_TRUE(v->EffectsUseMediaData(inBank));
  EXPECT_FALSE(v->EffectsUseMediaData(inBank + 1));
  // The gain plug-in does not follow moved media: its bank going away
  // cannot leave it running; another bank does not concern it.
  EXPECT_TRUE(v->ReattachEffectMedia(bank));
  EXPECT_FALSE(v->ReattachEffectMedia(reinterpret_cast<CSndBankRecord*>(&size)));
}

// A streamed voice that waits for its stream's first buffers stays in the
// pending list past its start time, reported late only once it starts,
// until the stream holds what it needs, and then plays from the media's
// first frame at once; without the wait it starts on its first buffer and
// starves on it as well.
TEST_F(StreamedVoiceTest, AVoiceWaitingForPrebufferingStartsOnlyOnceItsStreamIsFull) {
  struct Case {
    bool waits;
    uint32_t transfersBeforeStart;  // completed transfers of 2 KB when the voice is attached
    int notifications;              // late start and starvation, all in the frame it is attached
    bool heardAtStart;              // heard in the frame it was attached
  } cases[] = {{false, 1, 2, false}, {true, 3, 1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "waits " << c.waits);
    TearDown();
    SetUp();
    // One transfer at a time; 60 ms of 16-bit mono at 48 kHz is 5,760 bytes:
    // the header and data of three transfers.
    MakeDevice(1, 60.0f);
    StreamFile(48000, [](uint32_t p) { return p % 8192 + 1; }, c.waits);
    Load({});
    Start(0);
    ASSERT_EQ(harness->PendingCount(), 1u);
    Run(1);  // nothing read yet: from here on the voice is late
    EXPECT_EQ(notes.starvations, 0);
    uint32_t transfers = 0;
    while (harness->PendingCount() && transfers < 10) {
      ASSERT_TRUE(Pump());
      ++transfers;
      EXPECT_EQ(notes.starvations, 0) << "while it waits";
      Run(1);
    }
    EXPECT_EQ(transfers, c.transfersBeforeStart);
    EXPECT_EQ(notes.starvations, c.notifications);
    const size_t f = harness->frame - 1;
    for (size_t g = 0; g < f; ++g) EXPECT_FALSE(Heard(g)) << "frame " << g;
    ASSERT_EQ(Heard(f), c.heardAtStart);
    if (!c.heardAtStart) continue;
    // From the media's first frame on.
    const float gain = bus->Sample(f, 0, 0) / TestSample(0);
    EXPECT_GT(gain, 0.0f);
    for (uint32_t i : {1u, 100u, 1023u}) EXPECT_NEAR(bus->Sample(f, 0, i) / TestSample(i), gain, 1e-3f) << i;
  }
}

// A streamed voice whose start is held in memory follows that start to
// another copy (the first one freed) while it plays from it, the pitch node
// holding part of a buffer read from it (44.1 kHz media, 48 kHz output):
// it is heard as it is without the move.
TEST_F(StreamedVoiceTest, AVoicePlayingItsStartFromMemoryFollowsItToAnotherCopy) {
  const uint32_t headFrames = 8000;  // about eight and a half output frames
  const size_t heardFrames = 8;
  std::vector<float> heard[2];
  for (int move = 0; move < 2; ++move) {
    SCOPED_TRACE(move ? "moved" : "not moved");
    if (move) {
      TearDown();
      SetUp();
    }
    const sourcestest::Bytes file = StreamFile(48000, [](uint32_t p) { return p % 8192 + 1; }, false, 44100);
    desc.typeWord |= SND_SOURCE_PREFETCHED;
    const size_t headSize = file.size() - (48000 - headFrames) * 2;
    auto head = std::make_unique<sourcestest::Bytes>(file.begin(), file.begin() + long(headSize));
    const sourcestest::Bytes copy = *head;
    harness->prepareInstance = [&](CSndVoiceInstance* p) {
      p->pSource = &desc;
      p->pMedia = head->data();
      p->uMediaSize = uint32_t(head->size());
    };
    Load({});
    CSndPBI* pbi = Start(0);
    ASSERT_NE(pbi, nullptr);
    Run(3);
    if (move) {
      CSndScopedLock hold(SndGlobalLock());
      CSndVoiceContext* v = harness->Voice();
      ASSERT_NE(v, nullptr);
      ASSERT_TRUE(v->PitchNode().HoldsInput());
      EXPECT_TRUE(v->CanFollowMedia(pbi));
      EXPECT_TRUE(v->FollowMedia(pbi, copy.data(), uint32_t(copy.size()), head->data()));
      head.reset();
    }
    Run(uint32_t(heardFrames) - 3);
    for (size_t f = 0; f < heardFrames; ++f) {
      EXPECT_TRUE(Heard(f)) << "frame " << f;
      for (uint32_t i = 0; i < harness->frameSize; ++i) heard[move].push_back(bus->Sample(f, 0, i));
    }
  }
  EXPECT_TRUE(heard[0] == heard[1]);
}

}  // namespace
}  // namespace vctxtest
