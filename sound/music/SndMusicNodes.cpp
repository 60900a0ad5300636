// Music nodes: the common body of segments and containers, meters and
// stingers, the playback-speed query, actions handed to the music player,
// and the bank readers of segments and tracks.
#include "sound/music/SndMusicNodes.h"

#include <math.h>
#include <string.h>

#include "sound/core/SndBankItems.h"
#include "sound/core/SndBankMgr.h"
#include "sound/core/SndBankReader.h"
#include "sound/core/SndEngineGlobals.h"
#include "sound/core/SndMemoryMgr.h"
#include "sound/core/SndPlayingIds.h"
#include "sound/core/SndRandom.h"
#include "sound/hierarchy/SndHierarchyUtil.h"
#include "sound/music/SndMusicContexts.h"
#include "sound/music/SndMusicEngine.h"

using sndhier::Pool;

namespace {

// Moves x half a unit away from zero; the rounding is finished by the integer cast at the caller,
// which truncates. 2.5 becomes 3.0 and then 3, while -2.5 becomes -3.0 and then -3.
double Round(double x) { return x > 0 ? x + 0.5 : x - 0.5; }

// What a body reader answers for a cursor that ran out: 56, as the
// hierarchy's readers do.
constexpr SNDRESULT kShortBody = SND_BankReadError;

void* Alloc(size_t n) { return SND::MemoryMgr::Allocate(Pool(), n); }
// Null is accepted, so clean-up paths can hand over cue names and lists that were never allocated.
void Free(void* p) {
  if (p) SND::MemoryMgr::Release(Pool(), p);
}

// Runs a hierarchy reader that takes a raw cursor over the rest of c.
template <class Fn>
SNDRESULT WithRaw(SndBankCursor& c, Fn fn) {
  // The reader advances p and left by reference, and both go back into the cursor whatever it
  // answers, so the next field is read from where it stopped.
  const uint8_t* p = c.p;
  uint32_t left = c.left;
  SNDRESULT r = fn(p, left);
  c.p = p;
  c.left = left;
  return r;
}

}  // namespace

// Rounds to the nearest sample and writes *out only on success. At 48000 Hz, 10 ms gives 480.
bool SndMusicMsToSamples(double ms, int32_t* out) {
  const double v = ms * double(SndEngineSampleRate()) * 0.001;
  // NaN compares false against both bounds below, so without this test it would reach the integer
  // cast, which is undefined for it.
  if (!isfinite(v)) return false;
  const double r = Round(v);
  // The bounds apply before truncation: a value between -2147483649 and -2147483648 still
  // truncates to the smallest int32, so the lower limit lies one further out.
  if (r >= 2147483648.0 || r <= -2147483649.0) return false;
  *out = int32_t(r);
  return true;
}

// Integer arithmetic that truncates, unlike the rounding conversion above: 9 ms at 44100 Hz is
// 396.9 samples, which gives 396 here and 397 there.
int64_t SndMusicMsToSamplesInt(int64_t ms) { return ms * int64_t(SndEngineSampleRate()) / 1000; }

// Has no range check, so the caller must pass a sample count whose milliseconds fit in 32 bits.
int32_t SndMusicSamplesToMs(int64_t samples) {
  const double v = double(samples) * 1000.0 / double(SndEngineSampleRate());
  return int32_t(Round(v));
}

void SndStingerListFree(SndStingerList* list) {
  if (!list) return;
  Free(list->items);
  Free(list);
}

// --- node base ----------------------------------------------------------------------

CSndMusicNodeBase::CSndMusicNodeBase(SndUniqueID id) : CSndParentNode(id), meter(), musicFlags(0), stingers(nullptr) {
  flags &= ~SND_NF_IN_BUS_TABLE;
}

CSndMusicNodeBase::~CSndMusicNodeBase() { SndStingerListFree(stingers); }

// Only tests, without linking the child. The order decides the answer: a child that already has a
// parent is reported as such before its ID is looked up here.
SNDRESULT CSndMusicNodeBase::CanAddChild(CSndHierarchyNode* child) {
  if (childCount >= 0xFFFF) return SND_TooMany;
  if (!AcceptsChildType(child->NodeType())) return SND_NotCompatible;
  if (child->parent) return SND_ChildAlreadyHasAParent;
  if (FindChild(child->ID())) return SND_AlreadyExists;
  return SND_Success;
}

// Climbs until a node overrides the meter (bit 4) or the music part of the tree ends. If nobody
// overrides, the topmost music node's meter is returned, which the constructor zeroed; the period
// arithmetic below therefore has to cope with periods of 0. The result refers to a node's own
// field and is valid only while that node lives.
const SndMusicMeter& CSndMusicNodeBase::GetMeter() const {
  const CSndMusicNodeBase* n = this;
  for (;;) {
    if (n->musicFlags & 4) return n->meter;
    const CSndHierarchyNode* p = n->parent;
    // This range test is what makes the static_cast below valid: it relies on the music node types
    // having consecutive values from segment to switch.
    if (!p || p->NodeType() < SND_NODE_MUSIC_SEGMENT || p->NodeType() > SND_NODE_MUSIC_SWITCH) return n->meter;
    n = static_cast<const CSndMusicNodeBase*>(p);
  }
}

// Looks at this node alone and gives 0 when it does not override; GetMeter is the query that
// climbs.
float CSndMusicNodeBase::GetOwnTempo(bool* overrides) const {
  *overrides = musicFlags & 4;
  return *overrides ? meter.tempo : 0.0f;
}

void CSndMusicNodeBase::GetPlaybackSpeed(float& speed, const SndRTPCKey& key) {
  for (CSndHierarchyNode* n = this; n; n = n->parent) {
    if (const void* v = SndPropBundle::Find(n->props, SND_PROP_PLAYBACK_SPEED, 4)) speed *= sndhier::F32At(v);
    if (n->Driven(SND_TARGET_PLAYBACK_SPEED)) speed *= n->TargetValue(SND_TARGET_PLAYBACK_SPEED, key);
  }
}

void CSndMusicNodeBase::Refresh(uint32_t reason) {
  CSndParentNode::Refresh(reason);
  // Only the low eight bits of the reason reach the player, as its resync argument.
  SndMusicPlayer::RequestSpeedRefresh(uint8_t(reason));
}

void CSndMusicNodeBase::OnOtherParamChange(float, uint32_t target, CSndRegisteredObj*) {
  if (target == SND_TARGET_PLAYBACK_SPEED) SndMusicPlayer::RequestSpeedRefresh(0);
}

// Passes the action to the player's contexts with this node as the filter. Types other than stop,
// pause and resume fall through untouched, which leaves the seek type 4 to ExecuteSeek.
void CSndMusicNodeBase::FanOutAction(const SndExecuteActionRecord& rec) {
  switch (rec.type) {
    case 0:
      SndMusicPlayer::StopContexts(this, rec.gameObj, rec.transitionMs, rec.curve, rec.playingID);
      break;
    case 1:
      SndMusicPlayer::PauseContexts(this, rec.gameObj, rec.transitionMs, rec.curve, rec.playingID);
      break;
    case 2:
      SndMusicPlayer::ResumeContexts(this, rec.gameObj, rec.transitionMs, rec.curve, rec.resumeAll != 0,
                                     rec.playingID);
      break;
    default:
      break;
  }
}

// Bit 0 of seekFlags selects a fraction, clamped to 0..1, over a time in milliseconds; bit 1 asks
// for snapping in both cases. A fraction of 1.5 thus seeks to 1.0.
void CSndMusicNodeBase::ExecuteSeek(const SndExecuteActionRecord& rec) {
  if (rec.seekFlags & 1) {
    float f = rec.seekValue < 0.0f ? 0.0f : rec.seekValue > 1.0f ? 1.0f : rec.seekValue;
    SndMusicPlayer::SeekContextsByPercent(this, rec.gameObj, rec.playingID, f, rec.seekFlags & 2);
  } else {
    SndMusicPlayer::SeekContextsByTime(this, rec.gameObj, rec.playingID, SndFloatToI32(rec.seekValue),
                                       rec.seekFlags & 2);
  }
}

SNDRESULT CSndMusicNodeBase::ExecuteAction(const SndExecuteActionRecord& rec) {
  // Holds a reference for the whole call, since stopping contexts or acting on children could
  // otherwise drop the last one while members are still in use.
  AddRef();
  FanOutAction(rec);
  // Segments and switch containers seek; playlists do not.
  if (rec.type == 4 && NodeType() != SND_NODE_MUSIC_PLAYLIST) ExecuteSeek(rec);
  // Children are visited only while this node records plays or activity; the contexts above have
  // been told either way.
  if (activity && (activity->playCount || activity->activityCount)) {
    // Runs from the last index down, so that a child removing itself would not shift the ones
    // still to be visited.
    for (uint32_t i = childCount; i-- > 0;) {
      // An action that comes by way of a bus skips children with an override bus of their own,
      // because they do not follow this node's routing.
      if (rec.busFlag && children[i]->overrideBus) continue;
      children[i]->ExecuteAction(rec);
    }
  }
  Release();
  return SND_Success;
}

SNDRESULT CSndMusicNodeBase::ExecuteActionExcept(const SndExecuteActionRecord& rec) {
  AddRef();
  FanOutAction(rec);
  // Narrower than in ExecuteAction: here only segments seek, not switch containers. The base call
  // below deals with the children.
  if (rec.type == 4 && NodeType() == SND_NODE_MUSIC_SEGMENT) ExecuteSeek(rec);
  CSndParentNode::ExecuteActionExcept(rec);
  Release();
  return SND_Success;
}

// All or nothing: either every stinger segment is prepared or none stays prepared by this call.
// Stingers with segment ID 0 are skipped here and in UnprepareOwnMedia alike, which keeps the
// calls paired.
SNDRESULT CSndMusicNodeBase::PrepareOwnMedia() {
  if (!stingers) return SND_Success;
  for (uint32_t i = 0; i < stingers->count; ++i) {
    if (!stingers->items[i].segmentID) continue;
    SNDRESULT r = SndPrepareNodeByID(stingers->items[i].segmentID);
    if (r != SND_Success) {
      // The post-decrement steps past the entry that failed: a failure at index 2 undoes 1 and
      // then 0.
      while (i-- > 0)
        if (stingers->items[i].segmentID) SndUnprepareNodeByID(stingers->items[i].segmentID);
      return r;
    }
  }
  return SND_Success;
}

void CSndMusicNodeBase::UnprepareOwnMedia() {
  if (!stingers) return;
  for (uint32_t i = 0; i < stingers->count; ++i)
    if (stingers->items[i].segmentID) SndUnprepareNodeByID(stingers->items[i].segmentID);
}

// Stinger segments come first and are given back if the base part fails, so a failed call leaves
// no stinger preparation behind.
SNDRESULT CSndMusicNodeBase::PrepareMedia() {
  SNDRESULT r = PrepareOwnMedia();
  if (r != SND_Success) return r;
  r = CSndParentNode::PrepareMedia();
  if (r != SND_Success) UnprepareOwnMedia();
  return r;
}

void CSndMusicNodeBase::UnprepareMedia() {
  CSndParentNode::UnprepareMedia();
  UnprepareOwnMedia();
}

namespace {

// The meter a body gives, or false when the node inherits its parent's (no
// override, or values that make no meter: the mend of tempo 0).
bool ReadMeter(float tempo, uint8_t beats, uint8_t beatValue, SndMusicMeter* m) {
  // Written as a negated comparison so that a NaN tempo is refused along with zero and negative
  // ones.
  if (!(tempo > 0.0f) || !isfinite(tempo) || beatValue == 0) return false;
  int32_t beat;
  // Tempo counts quarter notes per minute and beatValue is the note that makes a beat. Tempo 120
  // with beatValue 4 gives 500 ms, or 24000 samples at 48000 Hz; with beatValue 8 it gives 250 ms.
  if (!SndMusicMsToSamples(60.0 / double(tempo) * (4.0 / double(beatValue)) * 1000.0, &beat)) return false;
  // Multiplied in 64 bits because up to 255 beats may exceed int32. Zero beats give a bar of 0,
  // which later counts as having no bars.
  const int64_t bar = int64_t(beats) * beat;
  if (bar > INT32_MAX) return false;
  // The output is written only after the last check, and the grid fields are left to the caller.
  m->tempo = tempo;
  m->beat = beat;
  m->bar = int32_t(bar);
  return true;
}

// Replaces the node's stingers with the m definitions at the cursor.
SNDRESULT ReadStingers(CSndMusicNodeBase* n, SndBankCursor& c) {
  const uint32_t m = c.U32();
  if (c.overrun) return kShortBody;
  if (m == 0) {
    SndStingerListFree(n->stingers);
    n->stingers = nullptr;
    return SND_Success;
  }
  // Each definition is six 32-bit fields, 24 bytes, so the count is checked against the body
  // before it sizes an allocation.
  if (!c.Reserve(m, 24)) return kShortBody;
  if (!n->stingers) {
    auto* list = static_cast<SndStingerList*>(Alloc(sizeof(SndStingerList)));
    if (!list) return SND_Fail;
    list->items = static_cast<SndStingerDef*>(Alloc(sizeof(SndStingerDef) * m));
    if (!list->items) {
      Free(list);
      return SND_Fail;
    }
    list->count = 0;
    list->capacity = m;
    n->stingers = list;
  }
  SndStingerList* list = n->stingers;
  // An existing array is reused and refilled from the start. The count rises only after an entry
  // is complete, so a failure midway still leaves a list that can be walked and freed.
  list->count = 0;
  for (uint32_t i = 0; i < m; ++i) {
    SndStingerDef d;
    d.triggerID = c.U32();
    d.segmentID = c.U32();
    d.syncType = c.U32() & 0x1F;
    d.cueFilter = c.U32();
    d.dontRepeatMs = c.U32();
    d.lookAheadCount = c.U32();
    // Growth is needed only when an earlier list with less room is reused; a list made above
    // already has capacity m.
    if (list->count == list->capacity && !sndhier::Grow(list->items, list->capacity, 2)) return SND_Fail;
    list->items[list->count++] = d;
  }
  return SND_Success;
}

}  // namespace

// Reads the part shared by music nodes and leaves the cursor just behind the stingers, where the
// type's own fields begin. It works directly on the node, so children added before a failure stay
// added.
SNDRESULT SndMusicNodeReadCommon(CSndMusicNodeBase* n, SndBankCursor& c) {
  c.U32();  // the ID
  const uint8_t midi = c.U8();
  if (c.overrun) return kShortBody;
  // Bits 1 and 2 of the byte move down to bits 0 and 1, so 6 becomes 3. Bit 4 is carried over
  // because it belongs to the meter step below.
  n->musicFlags = uint8_t((n->musicFlags & 4) | ((midi >> 1) & 1) | ((midi >> 1) & 2));
  SNDRESULT r = WithRaw(c, [&](const uint8_t*& p, uint32_t& left) { return SndNodeSetInitialValues(n, p, left, false); });
  if (r != SND_Success) return r;
  const uint32_t childCount = c.U32();
  if (c.overrun || !c.Reserve(childCount, 4)) return kShortBody;
  if (childCount && n->ReserveChildren(childCount) != SND_Success) return SND_InsufficientMemory;
  for (uint32_t i = 0; i < childCount; ++i) {
    r = n->AddChildByID(c.U32());
    if (r != SND_Success) return r;
  }
  // The meter fields are in the body even without an override and must be read regardless, or the
  // stingers would be read from the wrong place.
  const double grid = c.F64();
  const double gridOffset = c.F64();
  const float tempo = c.F32();
  const uint8_t beats = c.U8();
  const uint8_t beatValue = c.U8();
  const uint8_t overrideMeter = c.U8();
  if (c.overrun) return kShortBody;
  SndMusicMeter m = {};
  if (overrideMeter) {
    // A grid that is no time refuses the body; a tempo or time signature
    // that makes no meter leaves the parent's.
    if (!SndMusicMsToSamples(grid, &m.gridPeriod) || !SndMusicMsToSamples(gridOffset, &m.gridOffset) ||
        m.gridPeriod < 0)
      return SND_Fail;
    if (ReadMeter(tempo, beats, beatValue, &m)) {
      // Meter and bit 4 are set together: GetMeter trusts the meter of any node that has the bit.
      n->meter = m;
      n->musicFlags |= 4;
    }
  }
  return ReadStingers(n, c);
}

// Gathers the stingers in force at a node into the caller's list. False means the list could not
// grow, and what was gathered so far stays in it.
bool SndMusicCollectStingers(const CSndHierarchyNode* node, SndStingerList* list) {
  if (!node) return true;
  // Ancestors go first, so that nearer nodes can replace their entries for the same trigger.
  if (!SndMusicCollectStingers(node->parent, list)) return false;
  const uint32_t type = node->NodeType();
  if (type < SND_NODE_MUSIC_SEGMENT || type > SND_NODE_MUSIC_SWITCH) return true;
  const SndStingerList* own = static_cast<const CSndMusicNodeBase*>(node)->stingers;
  if (!own) return true;
  for (uint32_t i = 0; i < own->count; ++i) {
    const SndStingerDef& d = own->items[i];
    for (uint32_t j = 0; j < list->count;) {
      // The last entry moves into the gap and j stays put so that it is tested as well. Order is
      // not kept; among equal triggers within one node, the later definition wins.
      if (list->items[j].triggerID == d.triggerID) list->items[j] = list->items[--list->count];
      else ++j;
    }
    if (list->count == list->capacity && !sndhier::Grow(list->items, list->capacity, 2)) return false;
    list->items[list->count++] = d;
  }
  return true;
}

// --- segment ------------------------------------------------------------------------

namespace {
void FreeCues(SndMusicCue* cues, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) Free(cues[i].name);
  Free(cues);
}
}  // namespace

CSndMusicSegmentNode::~CSndMusicSegmentNode() { FreeCues(cues, cueCount); }

CSndMusicSegmentNode* SndMusicSegmentCreate(SndUniqueID id) {
  auto* n = SndNew<CSndMusicSegmentNode>(Pool(), id);
  if (n) SndNodeRegisterInIndex(n);
  return n;
}

// The cues are built in a separate array and swapped in only when all of them are good, so a bad
// cue leaves the old cues and duration in place. The common part has been applied to the node by
// then.
SNDRESULT SndMusicSegmentReadBody(CSndMusicSegmentNode* n, const uint8_t* body, uint32_t size) {
  SndBankCursor c(body, size);
  SNDRESULT r = SndMusicNodeReadCommon(n, c);
  if (r != SND_Success) return r;
  const double durationMs = c.F64();
  const uint32_t count = c.U32();
  if (c.overrun) return kShortBody;
  int32_t duration;
  if (!SndMusicMsToSamples(durationMs, &duration)) return SND_Fail;
  if (count == 0) {
    n->duration = duration;
    return SND_Success;
  }
  // Each cue takes at least 16 bytes.
  if (!c.Reserve(count, 16)) return kShortBody;
  auto* cues = static_cast<SndMusicCue*>(Alloc(sizeof(SndMusicCue) * count));
  if (!cues) return SND_InsufficientMemory;
  uint32_t read = 0;
  r = SND_Success;
  for (; read < count; ++read) {
    SndMusicCue& q = cues[read];
    q.id = c.U32();
    const double ms = c.F64();
    const uint32_t len = c.U32();
    const uint8_t* name = len ? c.Bytes(len) : nullptr;
    // Set before any break below, so an entry given up midway never holds a stray pointer.
    q.name = nullptr;
    if (c.overrun) {
      r = kShortBody;
      break;
    }
    // Cues must lie within 0..duration in ascending order, with equal positions allowed. The
    // searches depend on it: they stop at the first match or at the end of a window, and take the
    // first cue as entry and the last as exit.
    if (!SndMusicMsToSamples(ms, &q.position) || q.position < 0 || q.position > duration ||
        (read && q.position < cues[read - 1].position)) {
      r = SND_Fail;
      break;
    }
    if (name) {
      // The body gives a length and no terminator, hence the extra byte.
      q.name = static_cast<char*>(Alloc(len + 1));
      if (!q.name) {
        r = SND_Fail;
        break;
      }
      memcpy(q.name, name, len);
      q.name[len] = 0;
    }
  }
  if (r != SND_Success) {
    // Counts the finished cues only; entries beyond the broken one were never written and must not
    // be touched.
    FreeCues(cues, read + (read < count && cues[read].name ? 1 : 0));
    return r;
  }
  FreeCues(n->cues, n->cueCount);
  n->cues = cues;
  n->cueCount = n->cueCapacity = count;
  n->duration = duration;
  return SND_Success;
}

CSndMusicTrackNode* CSndMusicSegmentNode::GetTrack(uint32_t index) const {
  return index < childCount ? static_cast<CSndMusicTrackNode*>(children[index]) : nullptr;
}

namespace {
// Smallest G + kP (k >= 0) greater than a; a + 1 when P is 0.
int64_t NextMultiple(int64_t a, int64_t period, int64_t offset) {
  // With offset 20 and period 100, position 10 gives 20, position 20 gives 120 and position 250
  // gives 320. A point exactly at a is passed over.
  if (period <= 0) return a + 1;
  if (a < offset) return offset;
  return offset + ((a - offset) / period + 1) * period;
}
}  // namespace

// Positions are relative to the entry cue, while cue positions count from the start of the
// segment, hence the E terms. *cueID is a filter on input for the two cue searches (0 matches any
// cue) and the cue reached on output, or 0 for grid, bar and beat.
SNDRESULT CSndMusicSegmentNode::SyncPointAfter(int32_t a, uint32_t syncType, uint32_t* cueID, bool skip,
                                               int32_t* syncOut) const {
  const int64_t active = GetActiveDuration();
  if (!cueCount || a < 0 || a > active || syncType > SND_SYNC_EXIT_CUE) return SND_Fail;
  const SndMusicMeter& m = GetMeter();
  // Skipping moves the reference on by one, which drops a point lying directly after a. With bars
  // of 48000 and a = 47999 the answer is 48000, or 96000 with skip. The 64-bit type keeps the sum
  // from overflowing.
  const int64_t ref = int64_t(a) + (skip ? 1 : 0);
  const int32_t E = Entry();
  int64_t sync = 0;
  switch (syncType) {
    case SND_SYNC_IMMEDIATE:
      *cueID = 0;
      *syncOut = a;
      return SND_Success;
    case SND_SYNC_NEXT_GRID:
      sync = NextMultiple(ref, m.gridPeriod, m.gridOffset);
      break;
    case SND_SYNC_NEXT_BAR:
      sync = NextMultiple(ref, m.bar, 0);
      break;
    case SND_SYNC_NEXT_BEAT:
      sync = NextMultiple(ref, m.beat, 0);
      break;
    case SND_SYNC_NEXT_CUE: {
      const uint32_t filter = *cueID;
      // A cue exactly at a counts here, and skip leaves out just the entry cue. If nothing
      // matches, the exit cue answers, so this case does not fail.
      for (uint32_t i = skip ? 1 : 0; i < cueCount; ++i) {
        if (cues[i].position >= E + a && (!filter || cues[i].id == filter)) {
          *cueID = cues[i].id;
          *syncOut = cues[i].position - E;
          return SND_Success;
        }
      }
      *cueID = cues[cueCount - 1].id;
      *syncOut = int32_t(active);
      return SND_Success;
    }
    case SND_SYNC_NEXT_USER_CUE: {
      const uint32_t filter = *cueID;
      // Leaves out the entry and exit cues and wants a cue strictly after a. With the entry at
      // 1000 and a = 500, a cue at 1500 is passed over here but accepted by the search above.
      for (uint32_t i = 1; i + 1 < cueCount; ++i) {
        if (cues[i].position > E + a && (!filter || cues[i].id == filter)) {
          *cueID = cues[i].id;
          *syncOut = cues[i].position - E;
          return SND_Success;
        }
      }
      return SND_Fail;
    }
    case SND_SYNC_ENTRY_CUE:
      // The entry cue lies at 0, so it can only be met from there and not when it is to be
      // skipped.
      if (a != 0 || skip) return SND_Fail;
      *cueID = cues[0].id;
      *syncOut = 0;
      return SND_Success;
    default:  // exit cue
      *cueID = cues[cueCount - 1].id;
      *syncOut = int32_t(active);
      return SND_Success;
  }
  *cueID = 0;
  *syncOut = sync > INT32_MAX ? INT32_MAX : int32_t(sync);
  // A point beyond the exit is a failure, yet the clamped position has been written; callers must
  // go by the result code.
  return sync > active ? SND_Fail : SND_Success;
}

void CSndMusicSegmentNode::GetDestinationEntry(const SndMusicDestination& dest, int32_t position,
                                               uint32_t sourceCueID, uint32_t* cueIDOut, int32_t* positionOut) const {
  // The default answer is the requested position wrapped into the active part: 2500 in a segment
  // of 1000 gives 500. The cases below replace it or add a cue ID.
  const int32_t active = GetActiveDuration();
  *positionOut = active > 0 ? position % active : 0;
  *cueIDOut = 0;
  switch (dest.flags & 7) {
    case SND_ENTRY_RANDOM_USER_CUE:
    case SND_ENTRY_RANDOM_CUE: {
      const uint32_t filter = (dest.flags & SND_DEST_MATCH_SOURCE_CUE) ? sourceCueID : dest.cueFilter;
      *positionOut =
          PickRandomCue(*positionOut, filter, (dest.flags & 7) == SND_ENTRY_RANDOM_USER_CUE ? 1 : 0, cueIDOut);
      break;
    }
    case SND_ENTRY_CUE:
      // The cue is named only when the position asked for is 0; any other position keeps cue ID 0.
      if (position == 0 && cueCount) *cueIDOut = cues[0].id;
      break;
    default:
      break;
  }
}

// Draws among the cues from firstIndex on that lie at or after the position, and returns an
// entry-relative position. The exit cue is no candidate, and without candidates the entry cue is
// the answer.
int32_t CSndMusicSegmentNode::PickRandomCue(int32_t position, uint32_t filter, uint32_t firstIndex,
                                            uint32_t* cueIDOut) const {
  if (!cueCount) return 0;
  const int32_t E = Entry();
  // With one cue the entry is the exit too: it is the only answer.
  if (cueCount < 2) {
    *cueIDOut = cues[0].id;
    return 0;
  }
  const uint32_t last = cueCount - 1;
  uint32_t index = firstIndex;
  while (index < last && cues[index].position < E + position) ++index;
  uint32_t candidates = 0;
  if (!filter) {
    candidates = index < last ? last - index : 0;
  } else {
    for (uint32_t i = index > 1 ? index : 1; i < last; ++i) candidates += cues[i].id == filter;
    // The entry cue counts even when its ID does not match the filter, provided the search starts
    // at it.
    if (index == 0) ++candidates;
  }
  if (!candidates) {
    *cueIDOut = cues[0].id;
    return 0;
  }
  // The walk below must visit candidates exactly as they were counted. With IDs 7, 5, 9, 5, 8,
  // filter 5 and index 0 there are three: k = 0 takes the entry, 1 takes index 1 and 2 takes index
  // 3.
  uint32_t k = SndRandom15() % candidates;
  uint32_t chosen;
  if (!filter) {
    chosen = index + k;
  } else {
    chosen = 0;
    bool found = false;
    uint32_t i = index;
    if (index == 0) {
      if (k == 0) found = true;
      else --k, i = 1;
    }
    for (; !found && i < last; ++i) {
      if (cues[i].id != filter) continue;
      if (k == 0) {
        chosen = i;
        found = true;
        break;
      }
      --k;
    }
    if (!found) chosen = 0;
  }
  *cueIDOut = cues[chosen].id;
  return cues[chosen].position - E;
}

// Returns the entry-relative position of the closest cue, leaving out the exit unless it is the
// only cue. The strict comparison gives ties to the earlier cue: with cues at 1000, 3000 and 5000,
// position 1000 lies midway between the first two and yields 0.
int32_t CSndMusicSegmentNode::FindNearestCue(int32_t position) const {
  if (!cueCount) return 0;
  const int32_t E = Entry();
  const uint32_t end = cueCount > 1 ? cueCount - 1 : 1;
  uint32_t best = 0;
  int64_t bestDistance = INT64_MAX;
  for (uint32_t i = 0; i < end; ++i) {
    const int64_t d = llabs(int64_t(cues[i].position) - (int64_t(E) + position));
    if (d < bestDistance) {
      bestDistance = d;
      best = i;
    }
  }
  return cues[best].position - E;
}

namespace {
// Multiples of P in [s, s + length), in unsigned 32-bit arithmetic.
uint32_t Count(int32_t s, uint32_t length, int32_t period) {
  if (period <= 0 || length == 0) return 0;
  const uint32_t P = uint32_t(period);
  // The phase of s within its period, made non-negative because s may lie before the grid offset:
  // -30 with period 100 gives 70.
  const uint32_t m = uint32_t(int64_t(s) % period + period) % P;
  // Adding P to both terms keeps m - 1 from wrapping when m is 0. For s = 90, length 20 and period
  // 100 this is 209 / 100 - 189 / 100 = 1, the point at 100.
  return (P + m + length - 1) / P - (P + m - 1) / P;
}
}  // namespace

void CSndMusicSegmentNode::CountMeterPoints(int32_t start, uint32_t length, uint32_t* bars, uint32_t* beats,
                                            uint32_t* grids) const {
  *bars = *beats = *grids = 0;
  int64_t s = start, len = length;
  // Cuts off what lies before the entry cue: a start of -100 with length 300 becomes 0 with length
  // 200. The end is then cut at the active duration.
  if (s < 0) {
    if (len <= -s) return;
    len += s;
    s = 0;
  }
  const int64_t active = GetActiveDuration();
  if (s + len > active) {
    if (s >= active) return;
    len = active - s;
  }
  const SndMusicMeter& m = GetMeter();
  *bars = Count(int32_t(s), uint32_t(len), m.bar);
  *beats = Count(int32_t(s), uint32_t(len), m.beat);
  *grids = Count(int32_t(s - m.gridOffset), uint32_t(len), m.gridPeriod);
}

// Reports the user cues in the half-open window from start to start + length, so adjoining windows
// do not report a cue twice. Entry and exit cues are left out, which is why fewer than three cues
// mean nothing to do.
void CSndMusicSegmentNode::NotifyCuesInWindow(SndPlayingID playingID, float speed, int32_t start,
                                              uint32_t length) const {
  if (cueCount < 3) return;
  const int64_t s = int64_t(start) + Entry();
  int64_t lower = s;
  if (s < 0) {
    if (s + length <= 0) return;
    lower = 0;
  }
  const SndMusicMeter& m = GetMeter();
  const SndSegmentSampleCounts counts = {{uint32_t(m.beat), uint32_t(m.bar), uint32_t(m.gridPeriod),
                                          uint32_t(m.gridOffset)}};
  for (uint32_t i = 1; i + 1 < cueCount; ++i) {
    const int64_t p = cues[i].position;
    if (p < lower) continue;
    // Cues are in ascending order, so none after this one can fall inside the window.
    if (p >= s + length) break;
    if (g_snd.playingIds)
      SndPlayingIdNotifySegmentMarker(g_snd.playingIds, playingID, &counts, speed, SndEngineSampleRate(), cues[i].id,
                                      cues[i].name);
    // Dividing by the speed turns the distance within the segment into output samples: a cue 960
    // samples into the window at speed 2 is heard after 480. The speed must not be 0.
    SndMusicTraceEvent("user cue", cues[i].id, playingID, int64_t(double(p - Entry() - start) / double(speed)));
  }
}

// Writes at most max sync types and returns how many; repeated types are kept. Tracks and the
// chains of their override buses are asked first.
uint32_t CSndMusicSegmentNode::FindStateSyncTypes(uint32_t stateGroup, uint8_t* out, uint32_t max) const {
  uint32_t n = 0;
  auto collect = [&](const CSndHierarchyNode* node) {
    for (const CSndStateGroupEntry* e = node->stateGroups; e && n < max; e = e->nextOfNode)
      if (e->groupID == stateGroup) out[n++] = e->syncType;
  };
  for (uint32_t i = 0; i < childCount; ++i) {
    collect(children[i]);
    for (const CSndHierarchyNode* b = children[i]->overrideBus; b; b = static_cast<const CSndBusNode*>(b)->parentBus)
      collect(b);
  }
  // The segment and its ancestors are consulted only when no track or bus knew the state group.
  if (n) return n;
  for (const CSndHierarchyNode* x = this; x; x = x->parent) collect(x);
  return n;
}

// Without cues there is neither entry nor exit to time the playback by, so the request is refused
// before a context is involved.
SNDRESULT CSndMusicSegmentNode::Play(SndPlayRequest& req) {
  if (!cueCount) return SND_Fail;
  return SndMusicPlayNode(this, req);
}

// Type 1 pauses the state transitions and any other type resumes them, and only when the record
// asks for it with stateFade. Nothing is passed on to children.
SNDRESULT CSndMusicTrackNode::ExecuteActionExcept(const SndExecuteActionRecord& rec) {
  if (rec.stateFade) SndNodePauseResumeStateTransitions(this, rec.type == 1);
  return SND_Success;
}
