/*
 * Tests the registry that keeps a playing ID alive while instances or pending actions are counted
 * on it, and that delivers callbacks for it. Register makes an entry, the tests drive the registry
 * directly, and Callback records what arrives in the global g_seen, which the tests then read.
 * Callback also calls back into the registry while an end of event is delivered. The last test
 * covers parameter values and modulator keys scoped to a playing ID, which must go when the ID
 * ends.
 */
#include <thread>

#include "SndTestEngine.h"

namespace {

using namespace sndtest;

struct Seen {
  std::vector<uint32_t> types;
  SndMarkerInfo marker = {};
  SndMusicSyncInfo sync = {};
  uint32_t instanceMaskInCallback = 0;
  bool bucketFreeInCallback = false;
};
Seen g_seen;

void Callback(uint32_t type, SndCallbackInfo* info) {
  g_seen.types.push_back(type);
  // The info block is cast by type, so a record is copied just for the type that carries it. A
  // marker is matched by equality, a music sync by any bit of its group.
  if (type == SND_CB_MARKER) g_seen.marker = *reinterpret_cast<SndMarkerInfo*>(info);
  if (type & SND_CB_MUSIC_SYNC_ALL) g_seen.sync = *reinterpret_cast<SndMusicSyncInfo*>(info);
  if (type == SND_CB_PLAYLIST_SELECT) {
    auto* p = reinterpret_cast<SndPlaylistSelectInfo*>(info);
    // Both values differ from what the caller passes in (2 and 0), so the test can tell that they
    // were copied back.
    p->selected = 7;
    p->itemDone = 1;
  }
  if (type == SND_CB_END_OF_EVENT) {
    // The registry is free while a callback runs: a callback may ask again,
    // and another thread finds the bucket of the ending ID unlocked.
    SndPlayingIdAddInstance(g_snd.playingIds, 12345, &g_seen.instanceMaskInCallback);
    SndMutex* bucket = &g_snd.playingIds->buckets[info->playingID % SND_PLAYING_ID_BUCKETS].lock;
    // The try-lock runs on a second thread because the callback's own thread could not show
    // whether others are shut out. The join makes the result ready before the test reads it.
    std::thread other([&] {
      g_seen.bucketFreeInCallback = SndMutexTryLock(bucket);
      if (g_seen.bucketFreeInCallback) SndMutexUnlock(bucket);
    });
    other.join();
  }
}

class PlayingIdsTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // g_seen outlives a test, and the checks count its types from zero.
    g_seen = Seen();
  }
  // A new entry starts with one pending action, the post's own, so a test ends the ID by releasing
  // that one too. The post names game object 9 and event 555.
  SndPlayingID Register(SndPlayingID id, uint32_t mask, SndCallbackFunc cb = &Callback) {
    SndPostBlock post = {9, id, 0, {0, 0, 0}, nullptr};
    EXPECT_EQ(SndPlayingIdRegister(g_snd.playingIds, &post, cb, this, mask, 555), SND_Success);
    return id;
  }
};

TEST_F(PlayingIdsTest, EndsWhenInstancesAndPendingActionsAreDone) {
  CSndPlayingIdRegistry* r = g_snd.playingIds;
  Register(40, SND_CB_END_OF_EVENT | SND_CB_MARKER);
  uint32_t mask = 0;
  SndPlayingIdAddInstance(r, 40, &mask);
  EXPECT_EQ(mask, uint32_t(SND_CB_END_OF_EVENT | SND_CB_MARKER));
  // Pending actions go from 1 to 2, then down to 0 by the two releases; the one instance alone
  // keeps the ID alive.
  SndPlayingIdAddPendingAction(r, 40);
  SndPlayingIdReleasePendingAction(r, 40);
  SndPlayingIdReleasePendingAction(r, 40);  // the post's own count
  EXPECT_TRUE(g_seen.types.empty()) << "an instance is still alive";
  SndPlayingIdNotifyMarker(r, 40, 3, 4800, "cue");
  // The last count goes here, so the end of event is delivered inside this call, after the marker.
  SndPlayingIdReleaseInstance(r, 40);
  ASSERT_EQ(g_seen.types.size(), 2u);
  EXPECT_EQ(g_seen.types[0], uint32_t(SND_CB_MARKER));
  EXPECT_EQ(g_seen.marker.identifier, 3u);
  EXPECT_EQ(g_seen.marker.base.eventID, 555u);
  EXPECT_EQ(g_seen.types[1], uint32_t(SND_CB_END_OF_EVENT));
  EXPECT_EQ(r->count, 0u);
  // Nothing is delivered for a playing ID that has ended.
  SndPlayingIdNotifyMarker(r, 40, 3, 4800, "cue");
  SndPlayingIdReleaseInstance(r, 40);
  EXPECT_EQ(g_seen.types.size(), 2u);
}

TEST_F(PlayingIdsTest, MasksAndDeliverers) {
  CSndPlayingIdRegistry* r = g_snd.playingIds;
  Register(50, SND_CB_END_OF_EVENT | SND_CB_MARKER | 0x100000, nullptr);
  uint32_t mask = 0;
  SndPlayingIdAddInstance(r, 50, &mask);
  EXPECT_EQ(mask, uint32_t(SND_CB_MARKER | 0x100000)) << "without a callback only 0xFFF02004 bits stay";

  Register(51, SND_CB_PLAYLIST_SELECT | 0x200 | 0x800 | SND_CB_MIDI_EVENT);
  uint32_t selected = 2, done = 0;
  SndPlayingIdNotifyPlaylistSelect(r, 51, 77, 5, &selected, &done);
  EXPECT_EQ(selected, 7u) << "the callback's choice is copied back";
  EXPECT_EQ(done, 1u);
  // At 48000 Hz and a speed of 2.0, 48000 samples last 48000 / 48000 / 2 = 0.5 s and 96000 last
  // 1.0 s.
  SndSegmentSampleCounts seg = {{48000, 96000, 0, 24000}};
  // Two types are offered but the entry asked for 0x200 and not 0x400, so the callback gets 0x200.
  SndPlayingIdNotifyMusicSync(r, 51, 0x200 | 0x400, &seg, 2.0f, 48000);
  ASSERT_EQ(g_seen.types.back(), 0x200u) << "only the asked-for bits";
  EXPECT_EQ(g_seen.sync.base.eventID, 0x200u) << "the fourth word carries the type";
  EXPECT_FLOAT_EQ(g_seen.sync.durations[0], 0.5f);
  EXPECT_FLOAT_EQ(g_seen.sync.durations[1], 1.0f);
  size_t before = g_seen.types.size();
  SndPlayingIdNotifyMusicSync(r, 51, 0x1000, &seg, 1.0f, 48000);
  SndPlayingIdNotifyDuration(r, 51, 1.0f, 1.0f, 3, false);
  EXPECT_EQ(g_seen.types.size(), before) << "types not asked for are not delivered";
  SndPlayingIdNotifyMidiEvent(r, 51, 0x90, 1, 60, 100);
  EXPECT_EQ(g_seen.types.back(), uint32_t(SND_CB_MIDI_EVENT));
  // Entries not ended here are freed with the registry at Term.
}

TEST_F(PlayingIdsTest, CallbackMayReenterTheRegistry) {
  CSndPlayingIdRegistry* r = g_snd.playingIds;
  // This entry must exist before 60 ends, because the callback adds an instance to it. Its mask
  // bit 0x4 lies within 0xFFF02004 and so stays without a callback.
  Register(12345, 0x4, nullptr);
  Register(60, SND_CB_END_OF_EVENT);
  // With no instance, releasing the post's count ends the ID at once, and the callback has run
  // when this returns.
  SndPlayingIdReleasePendingAction(r, 60);
  ASSERT_EQ(g_seen.types.size(), 1u);
  EXPECT_EQ(g_seen.instanceMaskInCallback, 0x4u);
  EXPECT_TRUE(g_seen.bucketFreeInCallback);
  SndPlayingIdWaitForCallbacks(r);  // returns at once: no callback runs
  uint32_t inst, pend;
  ASSERT_TRUE(SndPlayingIdCounts(r, 12345, &inst, &pend));
  EXPECT_EQ(inst, 1u);
}

TEST_F(PlayingIdsTest, ScopedValuesGoWithTheirPlayingIdAndObject) {
  SND::SoundEngine::AddGameObject(9, "e", 1);
  Frames(0);
  CSndScopedLock hold(SndGlobalLock());
  CSndPlayingIdRegistry* r = g_snd.playingIds;
  Register(70, 0, nullptr);
  CSndRegisteredObj* obj = SndGameObjectRegistryGet(g_snd.gameObjects, 9);
  SndRTPCKey key;
  key.gameObj = obj;
  key.playingID = 70;
  // A copy taken while the key still names playing ID 70; the original is turned into the
  // object-wide key below.
  const SndRTPCKey pidKey = key;
  EXPECT_EQ(g_snd.rtpc->SetValueNoTransition(500, 5.0f, key), SND_Success);
  EXPECT_EQ(g_snd.rtpc->SetValueNoTransition(400, 4.0f, key), SND_Success);
  EXPECT_EQ(SndScopeAddModulatorKey(600, &key), SND_Success);
  key.playingID = 0;
  EXPECT_EQ(g_snd.rtpc->SetValueNoTransition(500, 3.0f, key), SND_Success);
  EXPECT_EQ(obj->subscriptions.rtpcs.count, 1u) << "only the object-wide one";
  SndRTPCKey global;
  EXPECT_EQ(SndScopeAddRtpcKey(1, &global), SND_Success) << "the global key names no scope";

  bool own;
  EXPECT_EQ(g_snd.rtpc->GetValue(500, pidKey, &own), 5.0f);
  EXPECT_TRUE(own);
  SndPlayingIdReleasePendingAction(r, 70);  // ends: its values go
  EXPECT_EQ(g_snd.rtpc->GetValue(500, pidKey, &own), 3.0f) << "the object's value shows through";
  EXPECT_FALSE(own);
  // Parameter 400 was set for the playing ID alone, so no wider value is left to show through.
  EXPECT_EQ(g_snd.rtpc->GetValue(400, pidKey, &own), 0.0f);
  EXPECT_EQ(g_snd.modulators->unsubscribes, 1u);
  // Gives back the object obtained above before it is removed from the registry.
  SndGameObjectRelease(obj);
  SndGameObjectRegistryRemove(g_snd.gameObjects, 9);
  EXPECT_EQ(g_snd.rtpc->FindEntry(500)->values.root.count, 0u) << "the object's value went with it";
}

}  // namespace
