/*
 * Checks the registry of game objects: what adding, changing and removing an object does, and what
 * remains when an allocation fails. Some tests queue commands and let Frames(0) apply them, others
 * call the registry functions directly; both then read the object's fields under the global lock.
 * An object obtained with SndGameObjectRegistryGet carries a reference that the test has to
 * release. A lock is given up again before a later Frames call.
 */
#include <math.h>

#include "SndTestEngine.h"
#include "sound/core/SndCommands.h"

namespace {

using namespace sndtest;

class GameObjectsTest : public EngineTest {
 protected:
  CSndGameObjectRegistry* R() { return g_snd.gameObjects; }
  // Queues a record with a body and optional trailing entries.
  template <class B>
  void Queue(uint16_t type, const B& body, const void* extra = nullptr, uint32_t extraBytes = 0) {
    CSndCommandProcessor* p = SndGetCommandProcessor();
    uint32_t size = SND_CMD_HEADER_SIZE + sizeof body + extraBytes;
    uint8_t* rec = SndCommandRingReserve(p, size);
    ASSERT_NE(rec, nullptr);
    // The body goes in at byte 4 while the size is built from SND_CMD_HEADER_SIZE, so the two have
    // to agree. The commit follows the copies, so that the record is complete when it is handed
    // over.
    memcpy(rec + 4, &body, sizeof body);
    if (extraBytes) memcpy(rec + 4 + sizeof body, extra, extraBytes);
    SndCommandRingCommit(p, rec, type, size);
  }
};

TEST_F(GameObjectsTest, RegistrationThroughCommands) {
  ASSERT_EQ(SND::SoundEngine::AddGameObject(10, "a", 1), SND_Success);
  ASSERT_EQ(SND::SoundEngine::AddGameObject(203, "b", 3), SND_Success);  // same bucket as 10
  SND::SoundEngine::AddGameObject(10, "a again", 6);
  Frames(0);
  CSndScopedLock hold(SndGlobalLock());
  EXPECT_EQ(R()->count, 3u) << "0, 10 and 203";
  CSndRegisteredObj* o = SndGameObjectRegistryGet(R(), 10);
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->listenerMask, 6) << "adding again only changes the mask";
  // Only the top two bits are compared; the low 30 may hold anything.
  EXPECT_EQ(o->state & 0xC0000000u, 0xC0000000u);
  EXPECT_EQ(o->scalingFactor, 1.0f);
  SndGameObjectRelease(o);
  CSndRegisteredObj* zero = SndGameObjectRegistryGet(R(), 0);
  ASSERT_NE(zero, nullptr);
  EXPECT_EQ(zero->listenerMask, 0xFF);
  EXPECT_EQ(zero->positionCount, 1);
  SndGameObjectRelease(zero);
}

TEST_F(GameObjectsTest, RemovedObjectLivesWhileReferenced) {
  SND::SoundEngine::AddGameObject(10, "a", 1);
  SND::SoundEngine::AddGameObject(11, "b", 1);
  Frames(0);
  CSndRegisteredObj* held;
  {
    CSndScopedLock hold(SndGlobalLock());
    held = SndGameObjectRegistryGet(R(), 10);  // a voice's reference
  }
  SND::SoundEngine::RemoveGameObject(10);
  Frames(0);
  {
    CSndScopedLock hold(SndGlobalLock());
    EXPECT_EQ(SndGameObjectRegistryGet(R(), 10), nullptr) << "lookups no longer find it";
    EXPECT_FALSE(held->IsRegistered());
    // Removal dropped the registry's own reference, so the one in held is the last and keeps the
    // fields readable.
    EXPECT_EQ(held->RefCount(), 1u);
    EXPECT_EQ(held->id, 10u);
    SndGameObjectRelease(held);  // destroyed now
  }
  // 0xFFFFFFFF removes all objects but 0. Object 10 has left already, so this takes 11 and the
  // count falls to 1.
  SND::SoundEngine::RemoveGameObject(0xFFFFFFFFu);
  Frames(0);
  CSndScopedLock hold(SndGlobalLock());
  EXPECT_EQ(R()->count, 1u) << "remove-all keeps game object 0";
  CSndRegisteredObj* zero = SndGameObjectRegistryGet(R(), 0);
  EXPECT_NE(zero, nullptr);
  SndGameObjectRelease(zero);
}

TEST_F(GameObjectsTest, SettersAndTheirLimits) {
  SND::SoundEngine::AddGameObject(7, "e", 3);
  Frames(0);
  CSndScopedLock hold(SndGlobalLock());
  SndAuxSend five[5] = {{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}};
  EXPECT_EQ(SndGameObjectRegistrySetAuxSends(R(), 7, five, 5), SND_Fail);
  SndAuxSend three[3] = {{1, 0.5f}, {2, 0.0f}, {3, 0.25f}};
  EXPECT_EQ(SndGameObjectRegistrySetAuxSends(R(), 7, three, 3), SND_Success);
  CSndRegisteredObj* o = SndGameObjectRegistryGet(R(), 7);
  EXPECT_EQ(o->auxSends[0].auxBusID, 1u);
  // The remaining sends move up to close the gap: 1, 2, 3 is stored as 1, 3 and then zeroed slots.
  EXPECT_EQ(o->auxSends[1].auxBusID, 3u) << "level 0 dropped";
  EXPECT_EQ(o->auxSends[2].auxBusID, 0u);
  EXPECT_EQ(o->auxSends[3].level, 0.0f);
  EXPECT_EQ(SndGameObjectRegistrySetObstructionOcclusion(R(), 7, 2, 0.5f, 1.0f), SND_Success);
  // 0.5 * 255 = 127.5 is cut to 127, not rounded up.
  EXPECT_EQ(o->obstruction[2], 127);
  EXPECT_EQ(o->occlusion[2], 255);
  // Not a number counts as none; out of range saturates.
  EXPECT_EQ(SndGameObjectRegistrySetObstructionOcclusion(R(), 7, 2, NAN, 1e30f), SND_Success);
  EXPECT_EQ(o->obstruction[2], 0);
  EXPECT_EQ(o->occlusion[2], 255);
  // In C++ the conversion of such floats to an integer is undefined, so the limits have to be
  // applied before it.
  EXPECT_EQ(SndGameObjectRegistrySetObstructionOcclusion(R(), 7, 2, -INFINITY, -NAN), SND_Success);
  EXPECT_EQ(o->obstruction[2], 0);
  EXPECT_EQ(o->occlusion[2], 0);
  EXPECT_EQ(SndGameObjectRegistrySetObstructionOcclusion(R(), 7, 8, 0.5f, 0.5f), SND_Fail);
  EXPECT_EQ(SndGameObjectRegistrySetOutputBusVolume(R(), 99, 0.5f), SND_Fail) << "not registered";
  EXPECT_EQ(SndGameObjectRegistrySetScalingFactor(R(), 7, 2.0f), SND_Success);

  uint32_t words[2] = {5, 6}, out[2];
  // SND_Fail is no error here: it tells that node 1000 had no data yet and an entry was made.
  // Replacing that entry below gives SND_Success.
  EXPECT_EQ(SndGameObjectSetNodeData(o, 1000, words), SND_Fail) << "added";
  words[1] = 9;
  EXPECT_EQ(SndGameObjectSetNodeData(o, 1000, words), SND_Success) << "replaced";
  SndGameObjectGetNodeData(o, 1000, out);
  EXPECT_EQ(out[1], 9u);
  // With a null object the node's data goes from the game objects at large, o included. Reading it
  // afterwards writes zeros: out[0] held 5 before.
  SndGameObjectRemoveNodeData(R(), nullptr, 1000);
  SndGameObjectGetNodeData(o, 1000, out);
  EXPECT_EQ(out[0], 0u);
  EXPECT_EQ(SndGameObjectAddNodeRef(o, 55, false), SND_Success);
  EXPECT_EQ(SndGameObjectAddNodeRef(o, 55, false), SND_Success);
  EXPECT_EQ(o->nodeList->count, 1u);
  SndGameObjectRelease(o);
}

TEST_F(GameObjectsTest, PositionAndListenerRecords) {
  SND::SoundEngine::AddGameObject(8, "e", 1);
  SndSoundPosition pos[3] = {{{0, 0, 2}, {0, 0, 1}}, {{0, 0, 4}, {0, 0, 1}}, {{0, 0, 6}, {0, 0, 1}}};
  Queue(SND_CMD_MULTI_POSITIONS, SndCmdPositions{8, 3, 1, 0}, pos, sizeof pos);
  Queue(SND_CMD_SET_LISTENERS, SndCmdSetListeners{8, 3});
  Queue(SND_CMD_OBSTRUCTION, SndCmdObstruction{8, 1, 0.5f, 0.25f});
  SndAuxSend sends[2] = {{100, 0.5f}, {200, 1.0f}};
  Queue(SND_CMD_AUX_SENDS, SndCmdAuxSends{8, 2}, sends, sizeof sends);
  Queue(SND_CMD_OUTPUT_BUS_VOLUME, SndCmdObjectValue{8, 0.5f});
  Frames(0);
  CSndScopedLock hold(SndGlobalLock());
  CSndRegisteredObj* o = SndGameObjectRegistryGet(R(), 8);
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->positionCount, 3);
  EXPECT_EQ(o->listenerMask, 3);
  EXPECT_EQ(o->obstruction[1], 127);
  // 0.25 * 255 = 63.75, cut to 63.
  EXPECT_EQ(o->occlusion[1], 63);
  EXPECT_EQ(o->auxSends[1].auxBusID, 200u);
  EXPECT_EQ(o->outputBusVolume, 0.5f);
  SndGameObjectRelease(o);
}

TEST_F(GameObjectsTest, RegistrationWithoutMemoryKeepsNothing) {
  FailingAllocator fail;
  CSndScopedLock hold(SndGlobalLock());
  // Each pass makes a later allocation of the add fail. Whichever it is, only object 0 may be left
  // in the registry.
  for (int n = 1; n <= 2; ++n) {
    fail.Arm(n);
    EXPECT_EQ(SndGameObjectRegistryAdd(R(), 500, 1), nullptr) << n;
    FailingAllocator::Disarm();
    EXPECT_EQ(R()->count, 1u);
  }
  SndSoundPosition p = {{1, 2, 3}, {0, 0, 1}};
  ASSERT_NE(SndGameObjectRegistryAdd(R(), 501, 1), nullptr);
  fail.Arm(1);
  // The call reports success although its allocation failed; the loss shows only in positionCount.
  EXPECT_EQ(SndGameObjectRegistrySetPositions(R(), 501, &p, 1, 0), SND_Success);
  FailingAllocator::Disarm();
  CSndRegisteredObj* o = SndGameObjectRegistryGet(R(), 501);
  EXPECT_EQ(o->positionCount, 0) << "positions keep none";
  fail.Arm(1);
  // Called directly because the lock is already held, and so that the armed failure falls into
  // this pass.
  SndGameObjectRegistryFrame(R());
  FailingAllocator::Disarm();
  EXPECT_EQ(o->rayCount, 0u) << "rays are not computed";
  SndGameObjectRelease(o);
}

}  // namespace
