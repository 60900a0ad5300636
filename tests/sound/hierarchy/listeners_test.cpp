// Listeners: the records that move and scale them, the rays game objects
// compute towards them, the notification of changed listeners, and their
// speaker offsets.
#include <cmath>
#include <cstring>

#include "sound/core/SndCommandProcessor.h"
#include "sound/core/SndCommands.h"
#include "sound/core/SndRTPCMgr.h"
#include "sound/hierarchy/SndListener.h"
#include "sound/hierarchy/SndPanning.h"
#include "tests/sound/hierarchy/HierarchyTestEnv.h"

namespace hiertest {
namespace {

class ListenersTest : public HierarchyTest {
 protected:
  CSndGameObjectRegistry* R() { return g_snd.gameObjects; }
  template <class B>
  void Queue(uint16_t type, const B& body) {
    CSndCommandProcessor* p = SndGetCommandProcessor();
    const uint32_t size = SND_CMD_HEADER_SIZE + sizeof body;
    uint8_t* rec = SndCommandRingReserve(p, size);
    ASSERT_NE(rec, nullptr);
    memcpy(rec + 4, &body, sizeof body);
    SndCommandRingCommit(p, rec, type, size);
  }
};

TEST_F(ListenersTest, RaysAndBuiltInParameters) {
  SND::SoundEngine::AddGameObject(7, "e", 3);  // listeners 0 and 1
  Frames(0);
  CSndScopedLock hold(SndGlobalLock());
  for (uint32_t slot = 1; slot <= 6; ++slot) g_snd.rtpc->BindBuiltInParam(slot, 100 + slot);

  SndSoundPosition pos[3] = {{{3, 0, 4}, {0, 0, -1}}, {{0, 0, 10}, {0, 0, 1}}, {{1, 0, 0}, {0, 0, 1}}};
  EXPECT_EQ(SndGameObjectRegistrySetPositions(R(), 7, pos, 3, 1), SND_Success);
  CSndRegisteredObj* o = SndGameObjectRegistryGet(R(), 7);  // in use: rays are kept up to date
  auto builtIn = [o](uint32_t slot) { return g_snd.rtpc->GetValue(100 + slot, SndRTPCKeyForObject(o)); };
  EXPECT_EQ(SndGameObjCountRays(o, 0xFF), 6u) << "3 positions x 2 listeners";
  EXPECT_EQ(SndGameObjCountRays(o, 1), 3u);
  SndGameObjectRegistryFrame(R());
  ASSERT_EQ(o->rayCount, 6u);
  EXPECT_EQ(o->rays[0].listenerBit, 1);
  EXPECT_EQ(o->rays[3].listenerBit, 2);
  EXPECT_FLOAT_EQ(o->rays[0].distance, 5.0f);
  // The closest ray (position 3, distance 1, straight to the side) feeds the built-ins.
  EXPECT_FLOAT_EQ(builtIn(1), 1.0f);
  EXPECT_NEAR(fabsf(builtIn(2)), 90.0f, 1e-3f);
  EXPECT_EQ(g_snd.rtpc->GetValue(101, SndRTPCKey()), 0.0f) << "set for the object only";
  // A single position without multi-position mode: one ray per listener.
  SndGameObjectRegistrySetPositions(R(), 7, pos, 1, 0);
  SndGameObjectRegistrySetScalingFactor(R(), 7, 5.0f);
  SndGameObjectRegistrySetObstructionOcclusion(R(), 7, 0, 1.0f, 0.5f);
  SndGameObjectRegistryFrame(R());
  EXPECT_EQ(o->rayCount, 2u);
  EXPECT_FLOAT_EQ(builtIn(1), 1.0f) << "5 scaled by 5";
  EXPECT_NEAR(builtIn(4), acosf(0.8f) * 57.29578f, 1e-3f) << "emitter angle";
  EXPECT_NEAR(builtIn(5), 100.0f, 1e-3f);
  EXPECT_NEAR(builtIn(6), 127 * 0.3921569f, 1e-3f);
  SndGameObjectRelease(o);
}

// Listener records move and scale the listeners; the game objects that
// hear them recompute their rays in the same frame.
TEST_F(ListenersTest, RecordsReachTheListenersAndTheirObjects) {
  SND::SoundEngine::AddGameObject(8, "e", 2);  // listener 1 only
  Frames(0);
  SndSoundPosition at = {{0, 0, 4}, {0, 0, 1}};
  {
    CSndScopedLock hold(SndGlobalLock());
    SndGameObjectRegistrySetPositions(R(), 8, &at, 1, 0);
  }
  // Listener 1 moves to (0, 0, 8) facing -z, and halves its distances.
  Queue(SND_CMD_LISTENER_POSITION, SndCmdListenerPosition{1, {0, 0, -1}, {0, 1, 0}, {0, 0, 8}});
  Queue(SND_CMD_LISTENER_SCALING, SndCmdListenerScaling{1, 2.0f});
  Queue(SND_CMD_LISTENER_POSITION, SndCmdListenerPosition{9, {0, 0, 1}, {0, 1, 0}, {5, 5, 5}});
  Frames(0);
  CSndScopedLock hold(SndGlobalLock());
  const SndListenerRecord* l = CSndListener::Get(1);
  EXPECT_FLOAT_EQ(l->position.position.z, 8.0f);
  EXPECT_FLOAT_EQ(l->position.scalingFactor, 2.0f);
  // side = top x front = (0,1,0) x (0,0,-1) = (-1, 0, 0)
  EXPECT_FLOAT_EQ(l->matrix[0], -1.0f);
  EXPECT_FLOAT_EQ(l->matrix[8], -1.0f);
  EXPECT_EQ(l->dirty, 0) << "notified and cleared";
  EXPECT_FLOAT_EQ(CSndListener::Get(0)->position.position.x, 0.0f) << "listener 9 does not exist";
  CSndRegisteredObj* o = SndGameObjectRegistryGet(R(), 8);
  SndGameObjectRegistryFrame(R());
  ASSERT_EQ(o->rayCount, 1u);
  EXPECT_EQ(o->rays[0].listenerBit, 2);
  EXPECT_FLOAT_EQ(o->rays[0].distance, 2.0f) << "4 away, scaled by 2";
  EXPECT_NEAR(o->rays[0].azimuth, 0.0f, 1e-6f) << "straight ahead of a listener facing -z";
  SndGameObjectRelease(o);
}

// The game's listener operations reach the listeners through the ring: the
// speaker offsets (kept in dB and as linear gains) and the two masks.
TEST_F(ListenersTest, SpeakerOffsetsAndMasksArriveThroughTheirOperations) {
  const float offsets[2] = {-6.0f, -1000.0f};
  EXPECT_EQ(SND::SoundEngine::SetListenerSpeakerOffsets(8, true, SND_CHANNEL_CONFIG_STEREO, offsets),
            SND_InvalidParameter);
  ASSERT_EQ(SND::SoundEngine::SetListenerSpeakerOffsets(2, false, SND_CHANNEL_CONFIG_STEREO, offsets), SND_Success);
  ASSERT_EQ(SND::SoundEngine::SetListenerMasks(3, false, true), SND_Success);
  Frames(0);
  {
    CSndScopedLock hold(SndGlobalLock());
    const SndListenerRecord* l = CSndListener::Get(2);
    ASSERT_NE(l->offsetsDb, nullptr);
    EXPECT_FLOAT_EQ(l->offsetsDb[0], -6.0f);
    EXPECT_FLOAT_EQ(l->offsetsLinear[0], SndFastDbToLinear(-6.0f));
    EXPECT_FLOAT_EQ(l->offsetsLinear[1], 0.0f);
    EXPECT_EQ(l->spatialised, 0);
    EXPECT_EQ(CSndListener::MaskA() & 8u, 0u);
    EXPECT_EQ(CSndListener::MaskB() & 8u, 8u);
  }
  // No offsets any more, and back in the first mask only.
  ASSERT_EQ(SND::SoundEngine::SetListenerSpeakerOffsets(2, true, 0, nullptr), SND_Success);
  ASSERT_EQ(SND::SoundEngine::SetListenerMasks(3, true, false), SND_Success);
  Frames(0);
  CSndScopedLock hold(SndGlobalLock());
  EXPECT_EQ(CSndListener::Get(2)->offsetsDb, nullptr);
  EXPECT_EQ(CSndListener::Get(2)->spatialised, 1);
  EXPECT_EQ(CSndListener::MaskA() & 8u, 8u);
  EXPECT_EQ(CSndListener::MaskB() & 8u, 0u);
}

TEST_F(ListenersTest, NotificationMaskAndErrors) {
  CSndScopedLock hold(SndGlobalLock());
  CSndListener::NotifyChanges();
  const SndListenerPosition p = {{0, 0, 1}, {0, 1, 0}, {1, 2, 3}, 1.0f};
  EXPECT_EQ(CSndListener::SetPosition(7, &p), SND_Success);
  EXPECT_EQ(CSndListener::SetScalingFactor(2, 3.0f), SND_Success);
  EXPECT_EQ(CSndListener::SetPosition(8, &p), SND_InvalidParameter);
  EXPECT_EQ(CSndListener::NotifyChanges(), 0x84u);
  EXPECT_EQ(CSndListener::NotifyChanges(), 0u) << "cleared";
  CSndListener::RefreshAll();
  EXPECT_EQ(CSndListener::NotifyChanges(), 0xFFu);

  CSndListener::SetPipelineMasks(3, false, true);
  EXPECT_EQ(CSndListener::MaskA() & 8, 0u);
  EXPECT_EQ(CSndListener::MaskB(), 8u);
  CSndListener::SetOutputDevice(0x6, 20, 4);
  EXPECT_EQ(CSndListener::Get(1)->deviceType, 20u);
  EXPECT_EQ(CSndListener::Get(2)->deviceID, 4u);
  EXPECT_EQ(CSndListener::Get(0)->deviceType, SND_MAIN_DEVICE_TYPE);
  CSndListener::ResetAll();
  EXPECT_EQ(CSndListener::MaskA() & 8, 8u);
  EXPECT_FLOAT_EQ(CSndListener::Get(7)->position.position.x, 0.0f);
}

TEST_F(ListenersTest, SpeakerOffsets) {
  CSndScopedLock hold(SndGlobalLock());
  const float db[3] = {-6.0f, -1000.0f, 0.0f};
  const SndChannelConfig three = SndStandardChannelConfig(7);
  ASSERT_EQ(CSndListener::SetSpeakerOffsets(0, 0, three, db), SND_Success);
  const SndListenerRecord* l = CSndListener::Get(0);
  EXPECT_EQ(l->spatialised, 0);
  ASSERT_NE(l->offsetsLinear, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(l->offsetAlloc) % 16, 0u);
  EXPECT_NEAR(l->offsetsLinear[0], std::pow(10.0, -6.0 / 20), 1e-3);
  EXPECT_EQ(l->offsetsLinear[1], 0.0f) << "-1000 dB is silence";
  EXPECT_NEAR(l->offsetsLinear[2], 1.0f, 2e-3) << "the fast conversion";
  EXPECT_EQ(l->offsetsDb[1], -1000.0f);
  EXPECT_EQ(CSndListener::SetSpeakerOffsets(0, 1, SndAnonymousChannelConfig(0), db), SND_InvalidParameter);
  EXPECT_EQ(l->offsetsLinear, nullptr) << "the previous offsets went";
  EXPECT_EQ(CSndListener::SetSpeakerOffsets(8, 1, three, db), SND_InvalidParameter);
  ASSERT_EQ(CSndListener::SetSpeakerOffsets(0, 1, three, db), SND_Success);
  EXPECT_EQ(CSndListener::SetSpeakerOffsets(0, 1, three, nullptr), SND_Success);
  EXPECT_EQ(l->offsetAlloc, nullptr);
  EXPECT_EQ(l->spatialised, 1);
}

// A ray array grows at once to what the emitter needs, and keeps rays
// computed so far when it cannot.
TEST_F(ListenersTest, VoiceRaysFromAnEmitterReference) {
  CSndScopedLock hold(SndGlobalLock());
  SndSoundPosition pos[2] = {{{0, 0, 3}, {0, 0, -1}}, {{0, 0, 1}, {0, 0, -1}}};
  SndSoundPositionRef e = {pos, 2, 0x5, 1};
  SndRayArray rays;
  float minDistance;
  uint32_t nearest;
  CSndListener::ComputeVolumeRays(e, 1.0f, &rays, &minDistance, &nearest);
  ASSERT_EQ(rays.count, 4u);
  EXPECT_EQ(rays.items[2].listenerBit, 4);
  EXPECT_FLOAT_EQ(minDistance, 1.0f);
  EXPECT_EQ(nearest, 1u);
  EXPECT_EQ(rays.items[0].dry, 1.0f) << "volumes start at 1";
  e.flags = 0;  // one position whatever the count
  CSndListener::ComputeVolumeRays(e, 1.0f, &rays, &minDistance, &nearest);
  EXPECT_EQ(rays.count, 2u);
  rays.Free();
  // The growth to 4 fails, then one ray at a time: the third fails.
  e.flags = 1;
  int calls = 0;
  SND::MemoryMgr::SetAllocFailHook(
      [](void* n) {
        int k = ++*static_cast<int*>(n);
        return k == 1 || k == 4;
      },
      &calls);
  CSndListener::ComputeVolumeRays(e, 1.0f, &rays, &minDistance, &nearest);
  SND::MemoryMgr::SetAllocFailHook(nullptr, nullptr);
  ASSERT_EQ(rays.count, 2u);
  EXPECT_FLOAT_EQ(rays.items[1].distance, 1.0f);
  EXPECT_EQ(nearest, 1u);
  rays.Free();
}

}  // namespace
}  // namespace hiertest
