// Playback contexts of music: the tree that a playing music object builds
// (sequences of segments, segments, tracks and their voices), the sequencer
// that clocks each tree, the chain items and the timeline iterator that
// walks the segments a tree will play, and the music voice.
#pragma once

#include "sound/core/SndStates.h"
#include "sound/core/SndTransition.h"
#include "sound/hierarchy/SndVoice.h"
#include "sound/music/SndMusicEngine.h"
#include "sound/music/SndMusicNodes.h"

class CSndMusicSequencer;
class CSndMusicPlaybackContext;
class CSndSegmentSequenceContext;
struct SndSegmentChainItem;
struct SndMusicTimelineIterator;

// States of a context (state byte bits 0-3) and its paused bit.
enum : uint8_t {
  SND_CTX_IDLE = 0,
  SND_CTX_PLAYING = 1,
  SND_CTX_STOPPING = 2,
  SND_CTX_STOPPED = 4,
  SND_CTX_PAUSED = 0x10,
};
constexpr uint32_t SND_NO_STOP_OFFSET = 0xFFFFFFFFu;
constexpr uint32_t SND_CB_POSITION_REPORTS = 0x200000;

// What a parent context drives in a child (music contexts, music voices).
class CSndPlaybackChildContext {
 public:
  virtual ~CSndPlaybackChildContext() = default;
  // A scheduled stop falls inside the current frame at this offset.
  virtual void EndAtFrameOffset(uint32_t offset) = 0;
  virtual void OnFrameEnd() = 0;
  // Offset into the current frame, SND_NO_STOP_OFFSET for none.
  virtual void Stop(uint32_t stopOffset) = 0;
  virtual void Pause() = 0;
  virtual void Resume() = 0;
  // A gain owned by an ancestor (the address of its gain field) changed.
  virtual void SetFadeGain(const void* owner, float gain) = 0;
  // Only the playback speed (54) is sent.
  virtual void SetPlaybackProperty(uint32_t id, float value) = 0;
  virtual void Refresh() = 0;
  virtual void AddRef() = 0;
  virtual void Release() = 0;

  CSndPlaybackChildContext* sibling = nullptr;
  CSndMusicPlaybackContext* parent = nullptr;
};

struct SndMusicContextFade {
  int32_t ms;
  int32_t curve;
  int32_t offset;  // samples (play fades)
};

// Reference counting, children, the lifecycle state and the play, stop,
// pause and resume fades of every music context.
class CSndMusicPlaybackContext : public CSndPlaybackChildContext, public CSndFadeTarget {
 public:
  CSndMusicPlaybackContext() = default;
  ~CSndMusicPlaybackContext() override;

  void EndAtFrameOffset(uint32_t) override {}
  void OnFrameEnd() override;
  void Stop(uint32_t stopOffset) override;
  void Pause() override;
  void Resume() override;
  void SetFadeGain(const void* owner, float gain) override;
  void SetPlaybackProperty(uint32_t id, float value) override;
  void Refresh() override;
  void AddRef() override { ++refCount; }
  void Release() override;
  void OnFadeEvent(uint32_t kind, float value, bool finished) override;  // the transition's values

  virtual void OnPlayed() { state = uint8_t((state & ~0x0F) | SND_CTX_PLAYING); }
  virtual void OnStopped() { state = uint8_t((state & ~0x0F) | SND_CTX_STOPPED); }
  // A context without parent leaves the music player.
  virtual void Unregister() {}

  void PlayWithFade(const SndMusicContextFade& fade);
  void StopWithFade(int32_t ms, int32_t curve, uint32_t stopOffset);
  void PauseWithFade(int32_t ms, int32_t curve);
  void ResumeWithFade(int32_t ms, int32_t curve, bool force);
  void StopImmediately() { Stop(0); }
  bool IsFadingOut() const { return playStopFade && SndFadeTransitionIsStopOrPauseFade(playStopFade); }

  void AddChildContext(CSndPlaybackChildContext* child);
  // Stops every child (each held while the others stop).
  void StopChildren(uint32_t offset);
  void RemoveChildContext(CSndPlaybackChildContext* child);

  uint8_t StateValue() const { return state & 0x0F; }
  bool IsActive() const { return (state & 0x03) && !(state & SND_CTX_PAUSED); }
  bool IsStoppingOrStopped() const { return state & 0x0E; }
  bool IsPaused() const { return state & SND_CTX_PAUSED; }

  uint32_t callbackMask = 0;
  CSndPlaybackChildContext* firstChild = nullptr;
  CSndFadeTransition* playStopFade = nullptr;
  CSndFadeTransition* pauseFade = nullptr;
  int32_t refCount = 0;
  float playStopGain = 0.0f;
  float pauseGain = 1.0f;
  uint32_t stopOffset = SND_NO_STOP_OFFSET;
  uint16_t pauseCount = 0;
  uint8_t state = 0;

 private:
  void AddFade(CSndFadeTransition** slot, uint32_t kind, float from, float to, int32_t ms, int32_t curve);
};

// Where the earliest upcoming switch-relevant event lies (sequencer time).
struct SndMusicNextEvent {
  int64_t time;
  uint8_t valid;
};

// A seek of a newly prepared context: a fraction of the active duration or
// a position in samples.
struct SndMusicSeek {
  double value;
  bool isFraction;
};

// Music contexts that place items on a musical timeline.
class CSndMusicTimelineContext : public CSndMusicPlaybackContext {
 public:
  void OnStopped() override;
  void Unregister() override;

  virtual void OnScheduled() {}
  virtual void Process(int64_t time, uint32_t frameLength, SndMusicNextEvent& next) = 0;
  // Prepares a new context to start at the entry a destination chooses (or
  // at a start position without one); answers the look-ahead it needs. The
  // source cue is the cue a destination that matches the source's cue takes.
  virtual int32_t Prepare(const SndMusicDestination* entry, int32_t startPosition, const SndMusicSeek* seek,
                          uint32_t* cueOut, uint32_t sourceCue) = 0;
  virtual void NextSegment(SndMusicTimelineIterator& it, uint32_t flags) = 0;
  // The iterator moved on inside `child` (a context of this one whose time
  // 0 lies at `childOffset` on the iterator's timeline): a later child that
  // starts at or before where it stands takes over.
  virtual void NextFromChild(SndMusicTimelineIterator&, CSndMusicTimelineContext* /*child*/, int64_t /*childOffset*/) {}
  virtual void SyncIterator(SndMusicTimelineIterator& it) = 0;
  virtual void GetTimeBounds(int64_t* first, int64_t* second) = 0;
  virtual CSndMusicNodeBase* Node() = 0;
  virtual bool IsIdleForTransition() = 0;
  virtual void StopAtTime(int64_t time) = 0;
  virtual void OnPendingChange() {}
  virtual SNDRESULT SeekByTime(int32_t*, bool) { return SND_Fail; }
  virtual SNDRESULT SeekByPercent(float*, bool) { return SND_Fail; }
  virtual SNDRESULT GetPlayingPosition(SndMusicPlayingPosition* info) { return PlayingPosition(info, false); }

  // Joins the parent (taking its sequencer) or becomes a top-level context.
  SNDRESULT Register(CSndRegisteredObj* gameObj, const SndPlayRequest& req);
  int64_t GetAbsoluteOffset() const;
  CSndMusicSegmentNode* GetCurrentSegmentNode(CSndMusicNodeBase** container);
  // The position record, from the item playing now or (look-ahead) the
  // first one scheduled.
  SNDRESULT PlayingPosition(SndMusicPlayingPosition* info, bool lookAhead);
  int32_t GetDuration();
  bool IsTopLevel() const { return parent == nullptr; }

  CSndMusicSequencer* sequencer = nullptr;
  int64_t timeOffset = 0;
  CSndMusicTimelineContext* nextTopLevel = nullptr;
  bool listed = false;  // in the player's list
};

// --- chain items and the timeline iterator ---------------------------------------

// An action held by a chain item until its time: a stinger (0) or a
// deferred state change (1).
struct SndMusicPendingAction {
  int64_t time;  // relative to the item's segment entry
  int32_t type;
  void* data;
  SndMusicPendingAction* next;
};
enum : int32_t { SND_PENDING_STINGER = 0, SND_PENDING_STATE_CHANGE = 1 };

struct SndSegmentChainItem {
  SndSegmentChainItem* next;
  int64_t start;  // chain time of the segment's entry cue
  SndMusicPendingAction* actions;
  CSndSegmentPlaybackContext* segment;  // one reference, null for an empty item
  SndUniqueID segmentID;
  int32_t playPosition;  // item time
  SndMusicContextFade fadeIn;
  int32_t stopPosition;
  SndMusicContextFade fadeOut;
  uint8_t flags;  // bit 0 play pending, bit 1 stop pending, bit 2 cut

  // Prepares the segment for an audible start; answers the look-ahead.
  int32_t SchedulePlay(int32_t startPosition, int32_t audibleStart);
  void ScheduleStop(int32_t fadeMs, int32_t curve, int32_t position);
  void SetStopAtEnd(bool withPostExit);
  void Process(int32_t w, uint32_t length, float speed, bool flush);
  void CutAt(int64_t chainTime);
  void TakeActionsFrom(int64_t itemTime, SndMusicPendingAction** out);
  void Clear();
  void ApplyStateChanges();
  bool IsFinished() const { return !segment && !(flags & 2) && !actions; }
};
enum : uint8_t { SND_ITEM_PLAY_PENDING = 1, SND_ITEM_STOP_PENDING = 2, SND_ITEM_CUT = 4 };
SndSegmentChainItem* SndSegmentChainItemCreate(int64_t start, CSndSegmentPlaybackContext* segment);
void SndSegmentChainItemDestroy(SndSegmentChainItem* item);

// Walks the segments a tree of contexts plays: the current chain item of
// one sequence, then the following ones. A switch context hands the walk to
// the context of its item, adding that context's offset on its timeline.
struct SndMusicTimelineIterator {
  SndSegmentChainItem* item = nullptr;
  CSndSegmentSequenceContext* owner = nullptr;
  int64_t offset = 0;  // the owner's time 0 on the timeline the walk started from
  int64_t limit = 0;
  bool unbounded = true;
  bool noSync = false;
  bool moved = false;
  bool lookAhead = false;

  SndMusicTimelineIterator(CSndMusicTimelineContext* ctx, bool lookAhead);
  bool HasItem() const { return item != nullptr; }
  bool HasNext() const { return item && (item->next || !unbounded); }
  bool Next();
  CSndMusicSegmentNode* CurrentSegmentNode(CSndMusicNodeBase** container) const;
  int64_t AccumulatedOffset() const { return offset; }
  int64_t CurrentItemStart() const;
  int64_t CurrentItemAbsoluteStart() const;
  int64_t ToItemTime(int64_t time) const;
  int64_t FromItemTime(int64_t position) const;
  void SetCurrent(SndSegmentChainItem* i, CSndSegmentSequenceContext* o);
  void SetLimit(int64_t l, bool unboundedLimit) {
    limit = l;
    unbounded = unboundedLimit;
  }
  // 1 found, 2 none, 3 beyond the current item; the cue the sync point
  // stands on in `cueOut` when given (0 for none).
  SNDRESULT FindSyncPoint(int64_t time, uint32_t syncType, uint32_t cueFilter, bool skipCurrent, bool allowEmpty,
                          int64_t* result, uint32_t* cueOut = nullptr) const;
};

// A chain of segment items on one timeline.
class CSndSegmentSequenceContext : public CSndMusicTimelineContext {
 public:
  ~CSndSegmentSequenceContext() override;
  void Process(int64_t time, uint32_t frameLength, SndMusicNextEvent& next) override;
  int32_t Prepare(const SndMusicDestination* entry, int32_t startPosition, const SndMusicSeek* seek,
                  uint32_t* cueOut, uint32_t sourceCue) override;
  void NextSegment(SndMusicTimelineIterator& it, uint32_t flags) override;
  void SyncIterator(SndMusicTimelineIterator& it) override;
  void GetTimeBounds(int64_t* first, int64_t* second) override;
  bool IsIdleForTransition() override;
  void StopAtTime(int64_t time) override;
  void OnStopped() override;

  virtual bool AllowsSync() = 0;
  virtual bool ScheduleNextItem() { return false; }
  virtual void ScheduleAhead(int64_t) {}
  virtual SndSegmentChainItem* FinalItem() { return last; }

  SndSegmentChainItem* Append(int64_t start, CSndSegmentPlaybackContext* segment);
  void RemoveAllItems();

  SndSegmentChainItem* last = nullptr;
  SndSegmentChainItem* first = nullptr;
  int32_t startPosition = 0;

 private:
  void SetItemLimit(SndMusicTimelineIterator& it, SndSegmentChainItem* item);
};

// The sequence that plays one segment: by itself, as a stinger, or inside a
// container.
class CSndChainableSegmentContext final : public CSndSegmentSequenceContext {
 public:
  explicit CSndChainableSegmentContext(CSndMusicSegmentNode* node);
  ~CSndChainableSegmentContext() override;
  CSndMusicNodeBase* Node() override { return segmentNode; }
  bool AllowsSync() override { return true; }
  SNDRESULT Init(CSndRegisteredObj* gameObj, const SndPlayRequest& req);
  // 1 with the look-ahead, else 2.
  SNDRESULT BuildChain(CSndRegisteredObj* gameObj, const SndPlayRequest& req, int32_t start, int32_t* lookAhead);
  SNDRESULT SeekByTime(int32_t* ms, bool snapToCue) override;
  SNDRESULT SeekByPercent(float* fraction, bool snapToCue) override;
  SNDRESULT SeekTo(int32_t position);
  SNDRESULT GetPlayingPosition(SndMusicPlayingPosition* info) override { return PlayingPosition(info, true); }

  CSndMusicSegmentNode* segmentNode;
};

// A sequence with one empty item: what a switch context plays for a
// destination without music. It holds itself until it stops.
class CSndEmptySequenceContext final : public CSndSegmentSequenceContext {
 public:
  CSndMusicNodeBase* Node() override { return nullptr; }
  bool AllowsSync() override { return true; }
  void OnStopped() override;
  uint8_t holdsSelf = 0;
};
// Attaches a new context (its one reference) under a parent (null: top
// level) and initialises it; what it is attached to holds it then. Null
// (the context stopped and released) when Init fails.
template <class C>
C* SndMusicStartContext(C* ctx, CSndMusicTimelineContext* parentContext, CSndRegisteredObj* gameObj,
                        const SndPlayRequest& req) {
  if (!ctx) return nullptr;
  ctx->AddRef();
  if (parentContext) parentContext->AddChildContext(ctx);
  if (ctx->Init(gameObj, req) != SND_Success) {
    ctx->Stop(0);
    ctx->Release();
    return nullptr;
  }
  ctx->Release();
  return ctx;
}
// A node's play: a new top-level context, scheduled and played with the
// request's fade. 2 when no context can be made.
SNDRESULT SndMusicPlayNode(CSndMusicNodeBase* node, SndPlayRequest& req);

// Under a parent context (null: top level); null when it cannot be made.
CSndEmptySequenceContext* SndEmptySequenceContextCreate(CSndMusicTimelineContext* parent, CSndRegisteredObj* gameObj,
                                                        const SndPlayRequest& req);

// --- segment and track contexts ---------------------------------------------------

class CSndTrackPlaybackContext;
class CSndMusicVoicePBI;

// A scheduled action of a segment (play a sub-track, stop a track context)
// or of a track (play a clip, stop a voice), kept sorted by time.
struct SndScheduledAction {
  SndScheduledAction* next;
  int32_t time;
  uint8_t type;  // 0 play, 1 stop
  // Segment actions.
  CSndMusicTrackNode* track;
  uint32_t subTrack;
  SndMusicContextFade fade;
  int32_t startPosition;
  CSndTrackPlaybackContext* trackContext;
  // Track actions.
  const SndMusicClip* clip;
  int32_t remaining;
  int32_t sourceOffset;
  int32_t lookAhead;
  struct SndMusicAutomationLink* links;
  CSndPlaybackChildContext* voice;
  bool hasAutomation;
};
struct SndScheduledActionList {
  SndScheduledAction* head = nullptr;
  void Insert(SndScheduledAction* a);
  SndScheduledAction* PopDue(int32_t windowStart, uint32_t length);
  void Clear();
  void RemoveStopsFor(const void* target);
};

struct SndMusicAutomationLink {
  const SndMusicAutomation* automation;
  CSndMusicVoicePBI* voice;
  int32_t start;
  SndMusicAutomationLink* next;
};

class CSndMusicSwitchFollower;

class CSndSegmentPlaybackContext final : public CSndMusicPlaybackContext {
 public:
  CSndSegmentPlaybackContext(CSndMusicSegmentNode* node);
  ~CSndSegmentPlaybackContext() override;
  SNDRESULT Init(CSndMusicPlaybackContext* parentContext);
  void Pause() override;
  void OnPlayed() override;
  void OnStopped() override;

  int32_t PrepareAt(int32_t startPos);
  void ProcessWindow(int32_t position, uint32_t length, float speed);
  int32_t CurrentPosition();
  int32_t PositionFromStart() { return CurrentPosition() + segmentNode->GetEntryPosition(); }
  CSndSegmentSequenceContext* Sequence() const { return static_cast<CSndSegmentSequenceContext*>(parent); }
  CSndMusicSequencer* Sequencer() const;
  void RemoveStopsFor(CSndTrackPlaybackContext* track) { actions.RemoveStopsFor(track); }
  CSndTrackPlaybackContext* FindTrackContext(const CSndMusicTrackNode* track, uint32_t subTrack, bool activeOnly);

  SndScheduledActionList actions;
  CSndMusicSegmentNode* segmentNode;
  SndSegmentChainItem* chainItem = nullptr;
  CSndMusicSwitchFollower* followers = nullptr;
  int32_t startPosition = 0;
};

class CSndTrackPlaybackContext final : public CSndMusicPlaybackContext {
 public:
  CSndTrackPlaybackContext(CSndSegmentPlaybackContext* segment, CSndMusicTrackNode* node, uint32_t subTrack);
  ~CSndTrackPlaybackContext() override;
  void Init();
  void Refresh() override;
  void OnPlayed() override;
  void OnStopped() override;

  void ProcessWindow(int32_t position, uint32_t length, float speed);
  void RemoveVoice(CSndMusicVoicePBI* voice);
  void RemoveVoice(CSndPlaybackChildContext* midiContext) { actions.RemoveStopsFor(midiContext); }
  bool ResyncSourceOffset(CSndMusicVoicePBI* voice, int32_t* out, int32_t* lookAhead = nullptr);
  CSndSegmentPlaybackContext* Segment() const { return static_cast<CSndSegmentPlaybackContext*>(parent); }

  SndScheduledActionList actions;
  SndMusicAutomationLink* links = nullptr;
  CSndMusicTrackNode* trackNode;
  uint32_t subTrack;
  SndModulatorData modulators;  // the modulator contexts triggered for this context
  int32_t startPosition = 0;
  uint8_t flags = 0;  // bit 0 clips scheduled, bit 1 creation reference dropped

 private:
  void ScheduleClips();
  // The voice or MIDI context of a clip; *voice is set for a voice only.
  CSndPlaybackChildContext* StartClip(SndScheduledAction* a, int32_t frameOffset, float speed,
                                      CSndMusicVoicePBI** voice);
  void DeliverAutomation(int32_t at);
};

// Follows the switch or state group of a switch track for a segment context.
class CSndMusicSwitchFollower final : public CSndSwitchAware {
 public:
  CSndMusicSwitchFollower(CSndSegmentPlaybackContext* segment, CSndMusicTrackNode* track);
  ~CSndMusicSwitchFollower() override;
  void OnSwitchChange(uint32_t value, const SndRTPCKey& key, uintptr_t extra) override;
  void Evaluate();
  bool IsActive(uint32_t subTrack) const;

  CSndSegmentPlaybackContext* segment;
  CSndMusicTrackNode* track;
  uint16_t* active = nullptr;
  uint32_t activeCount = 0, activeCapacity = 0;
  uint32_t current = 0;
  uint32_t previous = 0;
  CSndMusicSwitchFollower* next = nullptr;
  bool subscribed = false;

 private:
  void Rebuild();
  void ScheduleChange();
};

// --- music voice ------------------------------------------------------------------

class CSndMusicVoicePBI final : public CSndPBI, public CSndPlaybackChildContext {
 public:
  CSndMusicVoicePBI(CSndTrackPlaybackContext* track, CSndMusicTrackNode* node, const CSndSourceDescription* source,
                    const SndPlayRequest& req, const SndMusicClip* clip, const SndPriorityBlock& priority,
                    int32_t sourceOffset, int32_t frameOffset, float speed);
  ~CSndMusicVoicePBI() override;

  // CSndPBI.
  void StopImmediately(uint32_t mode) override;
  SNDRESULT Init(SndLimiter* nodeLimiter, SndLimiter* busLimiter) override;
  void Term(bool flag) override;
  void RecomputeAudioParameters() override;
  int32_t TakeStopOffset() override;
  // Back from virtual or started late: the voice seeks to where the music is.
  uint32_t VirtualRestart(uint32_t) override { return ComputeStartOffset(); }
  void GatherPans() override;

  // CSndPlaybackChildContext.
  void EndAtFrameOffset(uint32_t offset) override;
  void OnFrameEnd() override {}
  void Stop(uint32_t stopOffset) override;
  void Pause() override { PauseNow(true); }
  void Resume() override;
  void SetFadeGain(const void* owner, float gain) override { SetGainEntry(owner, 0, gain); }
  void SetPlaybackProperty(uint32_t id, float value) override;
  void Refresh() override {}
  void AddRef() override {}
  void Release() override {}

  void SetAutomationValue(uint32_t type, float value);
  // Moves the start to the nearest frame boundary at the current speed.
  void AlignToFrameGrid();
  // A fresh source offset from the track context (2 when it has none).
  SNDRESULT ComputeStartOffset();

  CSndTrackPlaybackContext* Track() const { return static_cast<CSndTrackPlaybackContext*>(parent); }

  const SndMusicClip* clip;
  uint8_t musicFlags = 0;  // bit 0 ended by its context, bit 1 has a fade-out automation
  bool aligned = false;    // the start was realigned (or needs none)
  bool joined = false;     // in its track context's children
  float lowPassAutomation = 0.0f, highPassAutomation = 0.0f;
};

// --- sequencer --------------------------------------------------------------------

struct SndStingerRecord {
  SndStingerRecord* next;
  CSndMusicTimelineContext* context;  // one reference, or null
  uint32_t triggerID;
  SndUniqueID segmentID;
  int64_t syncTime;
  int32_t dontRepeat;
  int32_t lookAhead;
  int32_t playLength;
  uint8_t retrigger;
};

class CSndMusicSequencer final : public CSndStateObserver {
 public:
  CSndMusicSequencer(CSndMusicTimelineContext* top, const SndPlayRequest& req, CSndRegisteredObj* gameObj);
  ~CSndMusicSequencer();

  void AdvanceFrame(uint32_t frameSize);
  void ProcessFrame(int64_t time, uint32_t frameLength);
  void OnPost(uint32_t triggerID) override { StingerSearch(triggerID, false); }
  // Delay until the next point at which the group may change (0: now).
  int64_t NearestStateSync(uint32_t stateGroup, uint8_t* advanced, int64_t* syncTime);
  SNDRESULT ScheduleStateChange(void* record, uint8_t advance, int64_t syncTime);
  void DiscardStingers();
  void CancelAction(SndMusicPendingAction* action);
  int64_t Now() const { return clock - top->timeOffset; }
  // The MIDI event manager of the tree, made when a MIDI clip first plays
  // (null when it cannot be made).
  class CSndMidiEventManager* Midi();
  void StopMidiNotes();

  int64_t clock = 0;
  CSndMusicTimelineContext* top;
  uint32_t playParams[3];
  SndExternalSourceArray* externals;
  SndPlayingID playingID;
  CSndRegisteredObj* gameObj;
  SndStingerRecord* stingers = nullptr;
  int32_t frameAdvance = 0;
  float speed = 1.0f;
  uint8_t speedValid = 0;
  uint8_t refreshPending = 0;
  bool observing = false;
  class CSndMidiEventManager* midi = nullptr;

 private:
  void StingerSearch(uint32_t triggerID, bool retriggered);
  bool CreateStingerRecord(SndMusicTimelineIterator& it, const SndStingerDef& def, CSndMusicTimelineContext* ctx,
                           int64_t syncTime, int32_t lookAhead, bool retrigger);
  void Notify(int64_t time, uint32_t length);
  // 0 sync point found, 1 none in the segment, 2 immediate, 3 not used.
  int FindStateSync(SndMusicTimelineIterator& it, uint32_t stateGroup, int64_t now, int64_t* syncTime);
};

// A play request for contexts made by the sequencer (stingers): its game
// object, playing ID and the copied words.
SndPlayRequest SndMusicSequencerRequest(const CSndMusicSequencer* s);
