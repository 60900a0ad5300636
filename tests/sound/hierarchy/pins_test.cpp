// Stream-cache pins: the streamed files an event reaches for a game object
// through a switch container, followed through that object's switch
// changes, kept once per priority, never for sources without an in-memory
// part, and dropped with the event.
#include <cstring>
#include <fstream>

#include "sound/core/SndCommands.h"
#include "sound/core/SndStreamMgrInstance.h"
#include "sound/hierarchy/SndStreamPins.h"
#include "sound/stream/SndStreamMgr.h"
#include "tests/sound/hierarchy/HierarchyTestEnv.h"

namespace hiertest {
namespace pins_test {
namespace {

using sndcontent::SoundSource;
using sndcontent::SwitchContainerDef;

constexpr uint32_t kBank = 0x50494E53;
constexpr uint32_t kS1 = 0x501, kS2 = 0x502, kS3 = 0x503;
constexpr uint32_t kSwitch = 0x510, kGroup = 0x77, kValueA = 0xA1, kValueB = 0xB1, kParam = 0x78;

class PinTest : public HierarchyTest {
 protected:
  void SetUp() override {
    HierarchyTest::SetUp();
    // The streamed files, under either name the file hook may look for.
    for (uint32_t f : {11u, 12u, 13u})
      for (const char* ext : {".smd", ".bnk"}) {
        std::ofstream out(soundDir + std::to_string(f) + ext, std::ios::binary);
        std::vector<char> bytes(4096, char(f));
        out.write(bytes.data(), std::streamsize(bytes.size()));
      }
    ASSERT_EQ(LoadMemory(Bank(false), kBank), SND_Success);
    AddObject(100);
    AddObject(200);
  }
  // The sounds under the switch container; `driven`: its group follows the
  // game parameter kParam (0 picks A, 100 picks B).
  static std::vector<uint8_t> Bank(bool driven) {
    BankWriter w(kBank);
    const std::pair<uint32_t, std::pair<uint32_t, uint32_t>> sounds[] = {
        {kS1, {11, 256}}, {kS2, {12, 256}}, {kS3, {13, 0}}};
    for (const auto& [id, file] : sounds) {
      SoundSource s;
      s.mediaId = id;
      s.streamType = SoundSource::kStreamed;
      s.fileId = file.first;
      s.size = file.second;
      w.addSound(id, s);
    }
    SwitchContainerDef d;
    d.id = kSwitch;
    d.group = kGroup;
    d.defaultSwitch = kValueA;
    d.children = {kS1, kS2, kS3};
    d.lists = {{kValueA, {kS1, kS3}}, {kValueB, {kS2}}};
    w.addSwitchContainer(d);
    if (driven) {
      sndcontent::GlobalSettings gs;
      float a, b;
      memcpy(&a, &kValueA, 4);
      memcpy(&b, &kValueB, 4);
      gs.switchGroups.push_back({kGroup, kParam, 0, {{0.0f, a, 4}, {100.0f, b, 4}}});
      gs.gameParameters.push_back({kParam, 0.0f});
      w.setGlobalSettings(gs);
    }
    AddEvent(w, "play_switch", Act(0x0403, kSwitch));
    return w.build();
  }
  void SetSwitch(uint32_t value, SndGameObjectID obj) {
    QueueRecord(SND_CMD_SET_SWITCH, SndCmdSetSwitch{obj, kGroup, value});
  }
  void Pin(SndGameObjectID obj, uint8_t priority, bool pin = true) {
    CSndIndexedObject* ev = g_snd.index->tables[SND_TABLE_EVENTS].FindAndRetain(hashName32("play_switch"));
    ASSERT_NE(ev, nullptr);
    SndCmdPinEvent b = {};
    b.event = ev;
    b.gameObj = obj;
    b.priority = priority;
    b.pin = pin;
    QueueRecord(SND_CMD_PIN_EVENT, b);
  }
  static bool Pinned(uint32_t file) {
    float percent;
    bool full;
    return SND::StreamMgr::GetInstance()->GetPinnedFileStatus(file, percent, full) == SND_Success;
  }
  static std::vector<bool> PinnedFiles() { return {Pinned(11), Pinned(12), Pinned(13)}; }
};

TEST_F(PinTest, PinsFollowTheGameObjectsSwitch) {
  SetSwitch(kValueA, 100);
  Pin(100, 10);
  EXPECT_EQ(PinnedFiles(), (std::vector<bool>{true, false, false})) << "file 13 has no in-memory part";
  EXPECT_EQ(SndPinWatcherCount(), 1u);
  SetSwitch(kValueB, 100);
  EXPECT_EQ(PinnedFiles(), (std::vector<bool>{false, true, false}));
  // Another object's change leaves these pins alone.
  SetSwitch(kValueA, 200);
  EXPECT_EQ(PinnedFiles(), (std::vector<bool>{false, true, false}));
  // Unpinning lets go of the files and the watcher.
  Pin(100, 10, false);
  EXPECT_EQ(PinnedFiles(), (std::vector<bool>{false, false, false}));
  EXPECT_EQ(SndPinEntryCount(), 0u);
  EXPECT_EQ(SndPinWatcherCount(), 0u);
}

TEST_F(PinTest, PinningAgainHoldsNoSecondReference) {
  SetSwitch(kValueA, 100);
  for (uint8_t second : {10, 20}) {
    SCOPED_TRACE(int(second));
    Pin(100, 10);
    Pin(100, second);
    EXPECT_EQ(SndPinEntryCount(), 1u);
    Pin(100, 10, false);
    EXPECT_FALSE(Pinned(11)) << "one unpin releases the pair";
  }
}

// A game parameter set for all game objects moves the pins of every object
// that follows it, and leaves those of an object that holds its own value.
TEST_F(PinTest, AChangeForAllLeavesObjectsWithTheirOwnValue) {
  ASSERT_EQ(UnloadMemory(kBank), SND_Success);
  ASSERT_EQ(LoadMemory(Bank(true), kBank), SND_Success);
  SND::SoundEngine::SetRTPC(kParam, 0.0f, 200, 0, 4, true);  // 200 holds A
  Frames(0);
  Pin(100, 10);
  Pin(200, 10);
  EXPECT_EQ(PinnedFiles(), (std::vector<bool>{true, false, false}));
  SND::SoundEngine::SetRTPC(kParam, 100.0f, SND_INVALID_GAME_OBJECT, 0, 4, true);
  Frames(0);
  EXPECT_EQ(PinnedFiles(), (std::vector<bool>{true, true, false})) << "100 follows to B, 200 keeps A";
  SND::SoundEngine::SetRTPC(kParam, 100.0f, 200, 0, 4, true);
  Frames(0);
  EXPECT_EQ(PinnedFiles(), (std::vector<bool>{false, true, false}));
}

TEST_F(PinTest, APinWithoutGameObjectAndTheEventGoingAway) {
  Pin(SND_INVALID_GAME_OBJECT, 5);
  EXPECT_EQ(PinnedFiles(), (std::vector<bool>{true, false, false})) << "the default value's list";
  SetSwitch(kValueB, 100);
  Pin(100, 5);
  EXPECT_EQ(SndPinEntryCount(), 2u);
  EXPECT_EQ(PinnedFiles(), (std::vector<bool>{true, true, false}));
  // Unloading the bank destroys the event: every entry goes, with its
  // game-object reference (the pool check at termination would fail).
  EXPECT_EQ(UnloadMemory(kBank), SND_Success);
  EXPECT_EQ(SndPinEntryCount(), 0u);
  EXPECT_EQ(SndPinWatcherCount(), 0u);
  EXPECT_EQ(PinnedFiles(), (std::vector<bool>{false, false, false}));
}

}  // namespace
}  // namespace pins_test
}  // namespace hiertest
