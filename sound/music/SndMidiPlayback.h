// MIDI playback of music tracks: a MIDI context reads one MIDI clip for a
// track context, and the event manager of each sequencer gathers the events
// of all its MIDI contexts once per frame, tracks the notes per target node
// (sustain pedal included), plays and releases notes on the targets and
// turns controllers and pitch bend into game-parameter values.
#pragma once

#include "sound/music/SndMidiClipReader.h"
#include "sound/music/SndMusicContexts.h"

class CSndMidiEventManager;
class CSndMidiPlaybackContext;

// What every MIDI context holds: the game object, the play request it was
// started with, its fade, its target node and whether its gains mute it.
class CSndMidiContextBase {
 public:
  virtual ~CSndMidiContextBase();
  // 1 when the target resolves, else 2.
  virtual SNDRESULT Start() { return ResolveTarget() ? SND_Success : SND_Fail; }
  virtual SndUniqueID GetTrackID() const { return 0; }
  virtual bool IsStopped() const { return false; }
  // True when a target node was found (and is held).
  virtual bool ResolveTarget() = 0;
  virtual CSndMidiEventManager* GetManager() const = 0;

  CSndMidiContextBase* nextInManager = nullptr;
  CSndRegisteredObj* gameObj = nullptr;  // one reference
  uint32_t playParams[3] = {};
  SndExternalSourceArray* externals = nullptr;  // one reference
  SndPlayingID playingID = 0;
  SndMusicContextFade fade = {0, 4, 0};
  uint32_t keyWord = 0;  // the third word of the game-parameter key
  CSndHierarchyNode* target = nullptr;  // one reference
  SndUniqueID targetID = 0;
  int32_t midiRefs = 1;
  uint8_t muted = 0;
};

// One MIDI clip playing for a track context.
class CSndMidiPlaybackContext final : public CSndMidiContextBase, public CSndPlaybackChildContext {
 public:
  enum : uint8_t { kEnded = 1, kPaused = 2, kEnding = 4, kFirstFrame = 8, kStopped = 16 };

  CSndMidiPlaybackContext(CSndMidiEventManager* manager, CSndTrackPlaybackContext* track, CSndMusicTrackNode* node,
                          const SndMusicTrackSource* source, const SndMusicClip* clip, int32_t startOffset,
                          int32_t frameOffset);
  ~CSndMidiPlaybackContext() override;

  SNDRESULT Start() override;
  bool ResolveTarget() override;
  SndUniqueID GetTrackID() const override;
  bool IsStopped() const override { return flags & kStopped; }
  CSndMidiEventManager* GetManager() const override { return manager; }
  void SetGainEntry(const void* owner, float gain, uint8_t kind);

  // CSndPlaybackChildContext.
  void EndAtFrameOffset(uint32_t offset) override;
  void OnFrameEnd() override {}
  void Stop(uint32_t stopOffset) override;
  void Pause() override;
  void Resume() override;
  void SetFadeGain(const void*, float) override {}
  void SetPlaybackProperty(uint32_t, float) override {}
  void Refresh() override {}
  void AddRef() override { ++midiRefs; }
  void Release() override;

  // Tempo of the music around the track for the clip (0: the clip's own).
  float HierarchyTempo() const;
  bool Ending() const { return flags & kEnding; }
  // Leaves the track context's children (the track forgets its stop).
  void LeaveTrackContext();

  CSndMidiEventManager* manager;
  CSndMusicTrackNode* trackNode;  // one reference
  const SndMusicTrackSource* source;
  const SndMusicClip* clip;
  const uint8_t* media = nullptr;
  uint32_t mediaSize = 0;
  CSndBankRecord* mediaBank = nullptr;
  CSndMidiClipReader reader;
  SndVoiceGainEntry* gains = nullptr;
  uint32_t gainCount = 0, gainCapacity = 0;
  int32_t startOffset;
  int32_t startFrameOffset;
  uint32_t stopOffset = SND_NO_STOP_OFFSET;
  uint8_t flags = kFirstFrame;
  bool listed = false;  // in the manager's and the track node's lists
  CSndMidiPlaybackContext* nextInTrack = nullptr;

 private:
  void DropSelf();
  void RefreshMuted();
  void StopDueNotes();
};

// A note, a note-off or a controller waiting on a target (reference
// counted; it holds its context, its target and its note's tracker).
struct SndMidiNoteEvent {
  enum : uint8_t { kStarted = 1, kTriggered = 2, kOff = 4 };
  SndMidiNoteEvent* next;
  int32_t refCount;
  CSndMidiNoteTracker* tracker;
  CSndMidiPlaybackContext* context;
  CSndHierarchyNode* target;
  SndMidiEvent event;
  int32_t frameOffset;  // samples until it is due
  uint8_t flags;
};

// The notes of one target node and its sustain pedals.
struct SndMidiTargetRecord {
  CSndHierarchyNode* target;  // one reference
  SndMidiNoteEvent* head;
  SndMidiNoteEvent* tail;
  uint32_t sustainMask;  // bit c: controller 64 of channel c at 64 or more
};

// One frame's events as they were read, ordered by frame offset.
struct SndMidiQueuedEvent {
  enum : uint32_t { kEnding = 1u << 30, kFirstFrame = 1u << 31, kIndexMask = (1u << 30) - 1 };
  CSndMidiPlaybackContext* context;  // one reference
  SndMidiEvent event;
  int32_t frameOffset;
  uint32_t word;
  SndMidiQueuedEvent* next;
};

// The MIDI side of one sequencer.
class CSndMidiEventManager {
 public:
  ~CSndMidiEventManager();

  // One frame: read every context, route the events, play and release.
  void AdvanceFrame(uint32_t frameAdvance, float speed);
  void StopContextNotes(CSndMidiPlaybackContext* ctx);
  void PauseContextNotes(CSndMidiPlaybackContext* ctx);
  void ResumeContextNotes(CSndMidiPlaybackContext* ctx);
  // Releases every note of every context now (the tree stops).
  void StopAllNotes();
  // Note-offs for a context's unreleased notes due within a frame.
  void StopDueNotes(CSndMidiPlaybackContext* ctx, uint32_t frameSize);

  void AddContext(CSndMidiPlaybackContext* ctx);
  void RemoveContext(CSndMidiPlaybackContext* ctx);
  CSndMidiPlaybackContext* FirstContext() const { return static_cast<CSndMidiPlaybackContext*>(contexts); }
  uint32_t TargetCount() const { return recordCount; }
  const SndMidiTargetRecord* Record(uint32_t i) const { return &records[i]; }

 private:
  SndMidiTargetRecord* FindRecord(const CSndHierarchyNode* target, bool create);
  void ReadFrameEvents(CSndMidiPlaybackContext* ctx, SndMidiQueuedEvent** queue, uint32_t frameAdvance);
  void StartOfContext(CSndMidiPlaybackContext* ctx, int32_t frameOffset, uint32_t eventIndex,
                      SndMidiQueuedEvent** queue);
  void Route(CSndMidiPlaybackContext* ctx, SndMidiEvent ev, int32_t frameOffset, bool matchContext);
  void ProcessTargets(uint32_t frameAdvance);
  void ApplyParameters(SndMidiTargetRecord* rec, const SndMidiNoteEvent* n);
  void StartNote(SndMidiNoteEvent* n);
  void ReleaseNote(SndMidiNoteEvent* n);
  void SendContextOffs(SndMidiTargetRecord* rec, CSndMidiPlaybackContext* ctx, int32_t frameOffset, bool allChannels,
                       int32_t onlyChannel, int32_t notAfter);
  void RemoveReleased(CSndMidiPlaybackContext* ctx, bool stopVoices);
  void RemoveReleasedIf(bool (*leaves)(const SndMidiNoteEvent*, const void*), const void* arg, bool stopVoices);

  CSndMidiContextBase* contexts = nullptr;
  SndMidiTargetRecord* records = nullptr;
  uint32_t recordCount = 0, recordCapacity = 0;
  SndMidiNoteEvent* releasedHead = nullptr;
  SndMidiNoteEvent* releasedTail = nullptr;
};

// 31 without a track node; 2 when the context cannot be made or started
// (*out null); 1 otherwise.
SNDRESULT SndMidiCreateContext(CSndMidiEventManager* manager, CSndTrackPlaybackContext* track,
                               CSndMusicTrackNode* node, const SndMusicTrackSource* source,
                               CSndRegisteredObj* gameObj, const SndMusicContextFade& fade, const SndPlayRequest& req,
                               const SndMusicClip* clip, int32_t startOffset, int32_t frameOffset,
                               CSndMidiPlaybackContext** out);
