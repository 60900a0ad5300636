// Test support for the hierarchy: an engine with banks loaded from memory,
// the voice-creation seam recording each play, and frames granted one at a
// time.
#pragma once

#include <string.h>

#include <vector>

#include "sound/core/SndCommandProcessor.h"
#include "sound/core/SndCommands.h"
#include "sound/core/SndRandom.h"
#include "sound/core/SndStandIns.h"
#include "sound/hierarchy/SndHierarchy.h"
#include "tests/sound/banks/BankTestEnv.h"

namespace hiertest {

using sndcontent::ActionDef;
using sndcontent::BankWriter;
using sndcontent::hashName32;
using sndcontent::NodeBody;

struct Played {
  SndUniqueID node;
  SndGameObjectID gameObj;
  SndPlayingID playingID;
  uint32_t sampleOffset;
  uint32_t frame;
  uint8_t midiNote, midiVelocity;
};

struct Limited {
  SndUniqueID node;
  uint16_t maximum;
  float priority;
};

class HierarchyTest : public ::testing::Test, public banktest::BankEnv {
 protected:
  void SetUp() override {
    Start(false);
    SndSetVoiceCreationSeam(&Record, this);
    SndSetLimiterSeam(&RecordLimit, this);
  }
  void TearDown() override {
    SndSetVoiceCreationSeam(nullptr, nullptr);
    SndSetLimiterSeam(nullptr, nullptr);
    Stop();
  }

  static SNDRESULT Record(void* self, CSndSoundNode* node, const CSndSourceDescription*, const SndPlayRequest& req) {
    auto* t = static_cast<HierarchyTest*>(self);
    t->played.push_back({node->ID(), req.gameObj ? req.gameObj->id : SND_INVALID_GAME_OBJECT, req.playingID,
                         req.sampleOffset, SndEngineFrameCounter(), req.midiNote, req.midiVelocity});
    return t->seamAnswer;
  }
  static void RecordLimit(void* self, CSndHierarchyNode* node, SndLimiter* l, float priority, CSndRegisteredObj*) {
    static_cast<HierarchyTest*>(self)->limited.push_back({node->ID(), l->maximum, priority});
  }

  void Frames(uint32_t n) {
    SND::SoundEngine::SubmitCommands();
    SndTestSinkRenderFrames(n);
  }
  // Writes a record into the command ring as the engine's operations do and,
  // unless asked not to, runs it.
  template <class B>
  void QueueRecord(uint16_t type, const B& body, bool run = true) {
    CSndCommandProcessor* p = SndGetCommandProcessor();
    const uint32_t size = SndCmdSize<B>();
    uint8_t* rec = SndCommandRingReserve(p, size);
    ASSERT_NE(rec, nullptr);
    memcpy(rec + SND_CMD_HEADER_SIZE, &body, sizeof body);
    SndCommandRingCommit(p, rec, type, size);
    if (run) Frames(0);
  }
  void Seed(uint32_t seed) {
    SND::SoundEngine::SetRandomSeed(seed);
    Frames(0);
  }
  SndPlayingID Post(const char* event, SndGameObjectID obj = 100) {
    SndPlayingID id = SND::SoundEngine::TriggerEventById(hashName32(event), obj, 0, nullptr, nullptr, nullptr, 0);
    Frames(0);
    return id;
  }
  void AddObject(SndGameObjectID id = 100) {
    SND::SoundEngine::AddGameObject(id, "object", 1);
    Frames(0);
  }


 public:
  // A node by ID as loaded (no reference taken; valid while its bank is).
  static CSndHierarchyNode* Node(uint32_t id, bool bus = false) {
    CSndIndexTable* t = SndObjectIndexTable(g_snd.index, bus);
    CSndScopedLock hold(&t->lock);
    return static_cast<CSndHierarchyNode*>(t->Find(id));
  }
  static CSndSoundTreeNode* Tree(uint32_t id) { return static_cast<CSndSoundTreeNode*>(Node(id)); }

 protected:


 public:
  // A sound without media (size 0), enough for most tests.
  static void AddPlainSound(BankWriter& w, uint32_t id, const NodeBody& body = {}) { w.addSound(id, id, 0, body); }
  // An action of a type on a target node.
  static ActionDef Act(uint16_t type, uint32_t target) {
    ActionDef a;
    a.type = type;
    a.target = target;
    return a;
  }
  static void AddEvent(BankWriter& w, const char* name, ActionDef a) {
    a.id = hashName32(std::string(name) + "/action");
    w.addAction(a);
    w.addEvent(hashName32(name), {a.id});
  }

 protected:
  banktest::Completion RunRequest(SndBankRequest r) { return BankEnv::Run(r); }

  std::vector<Played> played;
  std::vector<Limited> limited;
  SNDRESULT seamAnswer = SND_Success;
};

}  // namespace hiertest
