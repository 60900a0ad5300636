// Music items of sound banks: the node base shared by segments and the
// containers (meter, stingers, playback speed, actions), the segment with
// its cues and musical-time queries, and the track with its sources, clips
// and automation.
#pragma once

#include "sound/core/SndBankReader.h"
#include "sound/hierarchy/SndHierarchy.h"

class CSndMusicPlaybackContext;
class CSndMusicTimelineContext;
class CSndSegmentPlaybackContext;

// Music node types (NodeType) and the bank item types that carry them.
enum : uint32_t {
  SND_NODE_MUSIC_TRACK = 6,
  SND_NODE_MUSIC_SEGMENT = 7,
  SND_NODE_MUSIC_PLAYLIST = 8,
  SND_NODE_MUSIC_SWITCH = 9,
};
enum : uint8_t {
  SND_ITEM_MUSIC_SEGMENT = 10,
  SND_ITEM_MUSIC_TRACK = 11,
  SND_ITEM_MUSIC_SWITCH = 12,
  SND_ITEM_MUSIC_PLAYLIST = 13,
};

// Sync types of rules, stingers and switch tracks.
enum : uint32_t {
  SND_SYNC_IMMEDIATE = 0,
  SND_SYNC_NEXT_GRID = 1,
  SND_SYNC_NEXT_BAR = 2,
  SND_SYNC_NEXT_BEAT = 3,
  SND_SYNC_NEXT_CUE = 4,
  SND_SYNC_NEXT_USER_CUE = 5,
  SND_SYNC_ENTRY_CUE = 6,
  SND_SYNC_EXIT_CUE = 7,
  SND_SYNC_NEVER = 8,
};

// The playback-speed property and the game-parameter target that drives it.
constexpr uint8_t SND_PROP_PLAYBACK_SPEED = 54;
constexpr uint32_t SND_TARGET_PLAYBACK_SPEED = 41;

// Musical meter in samples (tempo in beats per minute).
struct SndMusicMeter {
  float tempo;
  int32_t beat;
  int32_t bar;
  int32_t gridPeriod;
  int32_t gridOffset;
};

// A stinger as the bank gives it.
struct SndStingerDef {
  uint32_t triggerID;
  SndUniqueID segmentID;  // 0: no segment
  uint32_t syncType;
  uint32_t cueFilter;     // 0: any cue
  uint32_t dontRepeatMs;
  uint32_t lookAheadCount;  // 0 or 1
};
struct SndStingerList {
  SndStingerDef* items;
  uint32_t count, capacity;
};
void SndStingerListFree(SndStingerList* list);

// The destination part of a transition rule: where the destination enters
// and how it fades in. The transition rules themselves come with the
// containers; a segment and the stinger search only take this part.
struct SndMusicDestination {
  int32_t fadeInMs;
  int32_t fadeInCurve;
  int32_t fadeInOffset;  // samples
  uint32_t cueFilter;
  uint32_t jumpToItem;
  // bits 0-2 entry type (0 entry cue, 1 same time, 2 random cue, 3 random
  // user cue), bit 3 play the pre-entry, bit 4 match the source's cue
  uint8_t flags;
};
enum : uint8_t {
  SND_ENTRY_CUE = 0,
  SND_ENTRY_SAME_TIME = 1,
  SND_ENTRY_RANDOM_CUE = 2,
  SND_ENTRY_RANDOM_USER_CUE = 3,
  SND_DEST_PLAY_PRE_ENTRY = 0x8,
  SND_DEST_MATCH_SOURCE_CUE = 0x10,
};

// Base of segments and the music containers.
class CSndMusicNodeBase : public CSndParentNode {
 public:
  explicit CSndMusicNodeBase(SndUniqueID id);
  ~CSndMusicNodeBase() override;

  SNDRESULT Play(SndPlayRequest& req) override = 0;
  SNDRESULT CanAddChild(CSndHierarchyNode* child) override;
  // Node types this node accepts as children.
  virtual bool AcceptsChildType(uint32_t type) const = 0;
  SNDRESULT ExecuteAction(const SndExecuteActionRecord& rec) override;
  SNDRESULT ExecuteActionExcept(const SndExecuteActionRecord& rec) override;
  SNDRESULT PrepareMedia() override;
  void UnprepareMedia() override;
  void OnOtherParamChange(float value, uint32_t target, CSndRegisteredObj* gameObj) override;
  // A property changed at run time (the playback speed among them).
  void Refresh(uint32_t reason) override;

  // A new context of this node under a parent (null: top level), or null.
  virtual CSndMusicTimelineContext* CreateContext(CSndMusicTimelineContext* parent, CSndRegisteredObj* gameObj,
                                                  const SndPlayRequest& req) = 0;
  // Multiplies speed by this node's factor and its ancestors'.
  void GetPlaybackSpeed(float& speed, const SndRTPCKey& key);
  virtual SNDRESULT PrepareOwnMedia();
  virtual void UnprepareOwnMedia();

  // Meter of the nearest node with its own, else the topmost ancestor's.
  const SndMusicMeter& GetMeter() const;
  // Own tempo (0 without an own meter); overrides answers the flag.
  float GetOwnTempo(bool* overrides) const;
  bool OverridesMidiTempoSource() const { return musicFlags & 1; }
  bool OverridesMidiTarget() const { return musicFlags & 2; }

  SndMusicMeter meter;
  uint8_t musicFlags;  // bit 0 MIDI tempo source, bit 1 MIDI target, bit 2 own meter
  SndStingerList* stingers;

 protected:
  // The seek of an action record, executed on this node's contexts.
  void ExecuteSeek(const SndExecuteActionRecord& rec);
  // Stop, pause and resume of an action record on this node's contexts.
  void FanOutAction(const SndExecuteActionRecord& rec);
};

// Reads the common body of a segment or container (after the ID): MIDI
// flags, the node's common body, children, meter and stingers.
SNDRESULT SndMusicNodeReadCommon(CSndMusicNodeBase* n, SndBankCursor& c);

// Appends the stingers of a node's ancestors and then its own; a later
// entry replaces an earlier one of the same trigger. False when out of
// memory (the list keeps what it had).
bool SndMusicCollectStingers(const CSndHierarchyNode* node, SndStingerList* list);

// --- segment ------------------------------------------------------------------

struct SndMusicCue {
  uint32_t id;
  int32_t position;  // samples from the segment start
  char* name;        // owned, or null
};

class CSndMusicSegmentNode final : public CSndMusicNodeBase {
 public:
  explicit CSndMusicSegmentNode(SndUniqueID id) : CSndMusicNodeBase(id) {}
  ~CSndMusicSegmentNode() override;

  uint32_t NodeType() const override { return SND_NODE_MUSIC_SEGMENT; }
  bool AcceptsChildType(uint32_t type) const override { return type == SND_NODE_MUSIC_TRACK; }
  SNDRESULT Play(SndPlayRequest& req) override;
  CSndMusicTimelineContext* CreateContext(CSndMusicTimelineContext* parent, CSndRegisteredObj* gameObj,
                                          const SndPlayRequest& req) override;
  // The segment's own context under a parent; one reference for the caller.
  CSndSegmentPlaybackContext* CreateSegmentContext(CSndMusicPlaybackContext* parent);

  class CSndMusicTrackNode* GetTrack(uint32_t index) const;

  // Positions relative to the entry cue E; X is the exit cue. With one cue
  // it is both entry and exit.
  int32_t Entry() const { return cueCount ? cues[0].position : 0; }
  int32_t Exit() const { return cueCount ? cues[cueCount - 1].position : 0; }
  int32_t GetEntryPosition() const { return Entry(); }
  int32_t GetActiveDuration() const { return Exit() - Entry(); }
  int32_t GetPostExitDuration() const { return duration - Exit(); }

  // The next sync point of a kind at or after a position (cueID in: the
  // filter, out: the cue). 1 found, 2 none in this segment (the point may
  // still be written, past the exit cue).
  SNDRESULT SyncPointAfter(int32_t position, uint32_t syncType, uint32_t* cueID, bool skip, int32_t* syncOut) const;
  void GetDestinationEntry(const SndMusicDestination& dest, int32_t position, uint32_t sourceCueID,
                           uint32_t* cueIDOut, int32_t* positionOut) const;
  int32_t PickRandomCue(int32_t position, uint32_t filter, uint32_t firstIndex, uint32_t* cueIDOut) const;
  int32_t FindNearestCue(int32_t position) const;
  void CountMeterPoints(int32_t start, uint32_t length, uint32_t* bars, uint32_t* beats, uint32_t* grids) const;
  // Delivers each user cue of [start, start + length) to the playing ID.
  void NotifyCuesInWindow(SndPlayingID playingID, float speed, int32_t start, uint32_t length) const;
  // The sync types the segment (its tracks, then itself and its ancestors)
  // gives a state group; the count written (at most max).
  uint32_t FindStateSyncTypes(uint32_t stateGroup, uint8_t* out, uint32_t max) const;

  SndMusicCue* cues = nullptr;
  uint32_t cueCount = 0, cueCapacity = 0;
  int32_t duration = 0;
};
CSndMusicSegmentNode* SndMusicSegmentCreate(SndUniqueID id);
SNDRESULT SndMusicSegmentReadBody(CSndMusicSegmentNode* n, const uint8_t* body, uint32_t size);

// --- track --------------------------------------------------------------------

struct SndMusicTrackSource {
  uint32_t sourceID;
  CSndSourceDescription* desc;  // owned
  int32_t lookAhead;            // samples (streamed sources)
};

struct SndMusicClip {
  uint32_t subTrack;
  uint32_t sourceID;
  int32_t start;           // samples from the segment start
  int32_t duration;
  int32_t sourceDuration;
  int32_t sourceOffset;    // 0 <= offset < source duration
};

struct SndMusicAutomationPoint {
  float time;  // samples
  float value;
  uint32_t interpolation;
};
// Automation types: 0 volume, 1 low-pass, 2 high-pass, 3 fade-in, 4 fade-out.
struct SndMusicAutomation {
  uint32_t clipIndex;
  uint32_t type;
  SndMusicAutomationPoint* points;
  uint32_t pointCount;
  uint32_t hint;
};

struct SndMusicFade {
  int32_t ms;
  int32_t curve;
  int32_t offset;  // samples
};

// Switch tracks: one sub-track per value of a switch or state group.
struct SndMusicSwitchParams {
  uint32_t groupID;
  uint32_t defaultSwitch;
  uint8_t groupType;  // 0 switch group, 1 state group
  uint32_t* switches;  // value of sub-track i
  uint32_t switchCount, switchCapacity;
  uint32_t syncType;  // SND_SYNC_NEVER: never change
  uint32_t cueFilter;
  SndMusicFade fadeOut;
  SndMusicFade fadeIn;
};

enum : uint8_t {
  SND_TRACK_NORMAL = 0,
  SND_TRACK_RANDOM_STEP = 1,
  SND_TRACK_SEQUENCE_STEP = 2,
  SND_TRACK_SWITCH = 3,
};

// Codec numbers (bits 16-31 of a source key) that matter to tracks.
constexpr uint32_t SND_CODEC_MIDI = 16;
constexpr uint32_t SND_CODEC_SLOW_DECODER = 10;  // needs 0.4 s more look-ahead

class CSndMusicTrackNode final : public CSndSoundTreeNode {
 public:
  explicit CSndMusicTrackNode(SndUniqueID id) : CSndSoundTreeNode(id) {}
  ~CSndMusicTrackNode() override;

  uint32_t NodeType() const override { return SND_NODE_MUSIC_TRACK; }
  SNDRESULT Play(SndPlayRequest&) override { return 0; }
  SNDRESULT ExecuteAction(const SndExecuteActionRecord&) override { return SND_Success; }
  SNDRESULT ExecuteActionExcept(const SndExecuteActionRecord& rec) override;
  SNDRESULT PrepareMedia() override;
  void UnprepareMedia() override;
  // The streamed sources of its clips (stream pins).
  void CollectSources(SndSourceCollector& c) override;
  void OnOtherParamChange(float value, uint32_t target, CSndRegisteredObj* gameObj) override;
  void Refresh(uint32_t reason) override;
  // Gains reach the MIDI contexts playing the track, then its voices.
  void ApplyGainEntryAll(const CSndHierarchyNode* owner, float gain, bool busOnly) override;
  void ApplyGainEntry(const CSndHierarchyNode* owner, CSndRegisteredObj* o, float gain) override;

  const SndMusicTrackSource* GetSource(uint32_t sourceID) const;
  bool HasMediaGiven() const;
  uint32_t NextSubTrack();
  uint32_t GetDefaultSwitch() const { return switchParams ? switchParams->defaultSwitch : 0; }
  int32_t GetLookAheadAt(int32_t position) const;
  // Look-ahead a clip of a source needs (the source's streaming look-ahead,
  // none for a prefetched start, plus the slow decoder's).
  static int32_t SourceLookAhead(const SndMusicTrackSource& s, bool fromStartOfPrefetched);

  SndMusicTrackSource* sources = nullptr;
  uint32_t sourceCount = 0, sourceCapacity = 0;
  SndMusicAutomation* automations = nullptr;
  uint32_t automationCount = 0, automationCapacity = 0;
  uint32_t subTrackCount = 0;
  SndMusicClip* clips = nullptr;
  uint32_t clipCount = 0, clipCapacity = 0;
  int32_t lookAhead = 0;
  uint8_t trackType = SND_TRACK_NORMAL;
  int16_t sequenceIndex = -1;
  SndMusicSwitchParams* switchParams = nullptr;
  uint8_t midiFlags = 0;  // bit 0 override MIDI target, bit 1 override MIDI tempo source
  class CSndMidiPlaybackContext* midiContexts = nullptr;  // playing this track
};
CSndMusicTrackNode* SndMusicTrackCreate(SndUniqueID id);
// partial: a track loaded already without media is read again.
SNDRESULT SndMusicTrackReadBody(CSndMusicTrackNode* n, const uint8_t* body, uint32_t size, bool partial);

// The item reader the music engine installs in the bank loader.
SNDRESULT SndMusicReadItem(const uint8_t* header, void* bankRecord, uint32_t bankID);

// Samples of a bank time: R(ms x rate x 0.001); false when the result is not
// finite or does not fit in 32 bits.
bool SndMusicMsToSamples(double ms, int32_t* out);
// ms x rate / 1000 in 64-bit integers.
int64_t SndMusicMsToSamplesInt(int64_t ms);
int32_t SndMusicSamplesToMs(int64_t samples);
