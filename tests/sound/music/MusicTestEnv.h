// Test support for the music engine: the hierarchy's voice test with the
// music engine started, a lower engine that records what each voice was
// asked (creation frame, start frame offset, source offset, stop offset) and
// starts and ends voices as a real one would, and the music callbacks of
// playing IDs recorded with their frame.
#pragma once

#include <thread>
#include <vector>

#include "sound/core/SndPlayingIds.h"
#include "sound/music/SndMusicContexts.h"
#include "sound/music/SndMusicEngine.h"
#include "tests/sound/hierarchy/VoiceTestEnv.h"

namespace musictest {

using sndcontent::BankWriter;
using sndcontent::hashName32;
using sndcontent::MusicClip;
using sndcontent::MusicCue;
using sndcontent::MusicSegment;
using sndcontent::MusicStinger;
using sndcontent::MusicTrack;
using sndcontent::SoundSource;

struct VoiceLog {
  CSndPBI* voice;
  SndUniqueID node;
  uint32_t createdFrame;
  uint32_t startOffset;
  uint32_t sourceOffset;
  float pitch;
  uint8_t pitchJump;
  uint32_t stoppedFrame = 0xFFFFFFFFu;
  int32_t stopOffset = -1;
};

// Starts every voice it is told to play in the frame it is told, and ends a
// stopped voice in the frame of its stop, recording the in-frame offset.
class RecordingLower final : public CSndLowerEngineVoices {
 public:
  SNDRESULT PostVoiceCommand(CSndPBI* v, uint32_t command) override {
    if (command == SND_VOICECMD_PLAY || command == SND_VOICECMD_PLAY_PAUSED) {
      log.push_back({v, v->GetNodeID(), SndEngineFrameCounter(), v->sampleOffset, v->seekValue, 0.0f, v->pitchJump});
      toStart.push_back(v);
    }
    return SND_Success;
  }
  void PurgeVoiceCommands(CSndPBI* v) override {
    for (auto& l : live)
      if (l == v) l = nullptr;
  }
  void RunVoiceCommands() override {
    for (CSndPBI* v : toStart) {
      v->OnVoiceStarted(5000.0f);
      live.push_back(v);
    }
    toStart.clear();
    for (CSndPBI*& v : live) {
      if (!v) continue;
      v->EnsureParameters();
      VoiceLog* l = Find(v);
      if (l) l->pitch = v->pitch;
      if (!v->finished) continue;
      if (l) {
        l->stoppedFrame = SndEngineFrameCounter();
        l->stopOffset = v->TakeStopOffset();
      }
      CSndPBI* ending = v;
      v = nullptr;
      ending->DetachSourceAndNotifyEnd(1);
    }
  }
  VoiceLog* Find(const CSndPBI* v) {
    for (size_t i = log.size(); i-- > 0;)
      if (log[i].voice == v) return &log[i];
    return nullptr;
  }
  std::vector<VoiceLog> log;
  std::vector<CSndPBI*> toStart;
  std::vector<CSndPBI*> live;
};

struct Callback {
  uint32_t type;
  uint32_t frame;
  uint32_t marker;
  std::string name;
};

class MusicTest : public hiertest::VoiceTest {
 protected:
  void SetUp() override {
    VoiceTest::SetUp();
    lower = RecordingLower();
    callbacks.clear();
    SndSetLowerEngineVoices(&lower);
    ASSERT_EQ(SND::MusicEngine::Init(nullptr), SND_Success);
    Seed(12345);
  }
  void TearDown() override {
    TermMusic();
    SndSetLowerEngineVoices(nullptr);
    VoiceTest::TearDown();
  }
  // Term waits for the engine thread: frames are granted from another thread.
  void TermMusic() {
    if (!SND::MusicEngine::IsReady()) return;
    bool done = false;
    std::thread frames([&] {
      while (!__atomic_load_n(&done, __ATOMIC_ACQUIRE)) Frames(1);
    });
    SND::MusicEngine::Term();
    __atomic_store_n(&done, true, __ATOMIC_RELEASE);
    frames.join();
  }

  static void OnCallback(uint32_t type, SndCallbackInfo* info) {
    auto* self = static_cast<MusicTest*>(info->pCookie);
    Callback c = {type, SndEngineFrameCounter(), 0, {}};
    if (type == SND_CB_MIDI_EVENT) {
      auto* m = reinterpret_cast<SndMidiEventInfo*>(info);
      c.marker = uint32_t(m->status) << 24 | uint32_t(m->channel) << 16 | uint32_t(m->note) << 8 | m->velocity;
    }
    if (type == SND_CB_SEGMENT_MARKER) {
      auto* m = reinterpret_cast<SndSegmentMarkerInfo*>(info);
      c.marker = m->marker;
      if (m->name) c.name = m->name;
    }
    self->callbacks.push_back(c);
  }
  SndPlayingID PostWithCallbacks(const char* event, uint32_t mask, SndGameObjectID obj = 100) {
    SndPlayingID id =
        SND::SoundEngine::TriggerEventById(hashName32(event), obj, mask, &OnCallback, this, nullptr, 0);
    return id;
  }
  std::vector<Callback> Of(uint32_t type) const {
    std::vector<Callback> out;
    for (const Callback& c : callbacks)
      if (c.type == type) out.push_back(c);
    return out;
  }

  // A bank with the segment of the example (120 BPM 4/4, cues 500 ms
  // "entry", 2500 ms "verse", 4500 ms "exit", 5 s) on one in-memory track.
  static MusicSegment ExampleSegment(uint32_t id, std::vector<uint32_t> tracks) {
    MusicSegment s;
    s.id = id;
    s.body.node.overrideBus = hashName32("Master Audio Bus");
    s.body.children = std::move(tracks);
    s.body.overrideMeter = true;
    s.durationMs = 5000.0;
    s.cues = {{hashName32("entry"), 500.0, "entry"}, {hashName32("verse"), 2500.0, "verse"},
              {hashName32("exit"), 4500.0, "exit"}};
    return s;
  }
  static MusicTrack ClipTrack(uint32_t id, uint32_t media, double playAt, double lengthMs, bool streamed,
                              uint32_t lookAheadMs = 0) {
    MusicTrack t;
    t.id = id;
    SoundSource s;
    s.mediaId = media;
    s.size = streamed ? 0 : 64;
    // Stream type 2 streams the whole file (1 has its start prefetched).
    s.streamType = streamed ? SoundSource::kStreamedStart : SoundSource::kInMemory;
    s.fileId = streamed ? media : 0;
    t.sources = {s};
    t.clips = {{0, media, playAt, 0.0, 0.0, lengthMs}};
    t.lookAheadMs = lookAheadMs;
    return t;
  }
  static void AddBuses(BankWriter& w) { w.addBus(hashName32("Master Audio Bus"), 0); }
  static void AddPlay(BankWriter& w, const char* event, uint32_t target) {
    hiertest::ActionDef a;
    a.type = sndcontent::kActionPlay;
    a.target = target;
    AddEvent(w, event, a);
  }

  RecordingLower lower;
  std::vector<Callback> callbacks;
};

}  // namespace musictest
