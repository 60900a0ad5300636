// The music track node and its bank body, and the item reader that the
// bank loader calls for music items.
#include <math.h>
#include <string.h>

#include "sound/core/SndBankItems.h"
#include "sound/core/SndBankMgr.h"
#include "sound/core/SndBankReader.h"
#include "sound/core/SndEngineGlobals.h"
#include "sound/core/SndMemoryMgr.h"
#include "sound/core/SndRandom.h"
#include "sound/hierarchy/SndHierarchyUtil.h"
#include "sound/music/SndMidiPlayback.h"
#include "sound/music/SndMusicEngine.h"
#include "sound/music/SndMusicContainers.h"
#include "sound/music/SndMusicNodes.h"

using sndhier::Pool;

namespace {

constexpr SNDRESULT kShortBody = SND_BankReadError;

void* Alloc(size_t n) { return SND::MemoryMgr::Allocate(Pool(), n); }
void Free(void* p) {
  if (p) SND::MemoryMgr::Release(Pool(), p);
}

// The codec word holds the codec number in its upper 16 bits, so a word of 0x00120003 yields 0x12.
uint32_t CodecNumber(const CSndSourceDescription* d) { return d->codec >> 16; }
// An all-ones word is excluded separately, so it never counts as MIDI, whatever number its upper
// half would give.
bool IsMidi(const CSndSourceDescription* d) { return CodecNumber(d) == SND_CODEC_MIDI && d->codec != 0xFFFFFFFFu; }

// Frees the point arrays before the array that refers to them. Pointer and counts all end at zero,
// so a second call does nothing and a new read starts from an empty list.
void FreeAutomations(CSndMusicTrackNode* n) {
  for (uint32_t i = 0; i < n->automationCount; ++i) Free(n->automations[i].points);
  Free(n->automations);
  n->automations = nullptr;
  n->automationCount = n->automationCapacity = 0;
}

void FreeSwitchParams(CSndMusicTrackNode* n) {
  if (!n->switchParams) return;
  Free(n->switchParams->switches);
  Free(n->switchParams);
  n->switchParams = nullptr;
}

// Stores one source under its ID: a media source already listed stays as
// it is; a plug-in source gets a new description.
SNDRESULT StoreSource(CSndMusicTrackNode* n, const SndSourceDescriptionRecord& rec) {
  // IDs stay unique in the list because a source is appended only when this search finds no entry.
  SndMusicTrackSource* entry = nullptr;
  for (uint32_t i = 0; i < n->sourceCount; ++i)
    if (n->sources[i].sourceID == rec.sourceID) entry = &n->sources[i];
  if (entry && !rec.params) return SND_Success;
  auto* d = static_cast<CSndSourceDescription*>(Alloc(sizeof(CSndSourceDescription)));
  // The new description is built completely before the list is touched, so a failed allocation
  // leaves an existing entry as it was.
  if (!d) return SND_Fail;
  memset(d, 0, sizeof *d);
  SndSourceDescInit(d);
  if (rec.params) {
    SndSourceDescSetPlugin(d, rec.sourceID);
    // For a plug-in source the codec word is the plug-in ID itself, written after the plug-in
    // setup so that this value is the one that stays.
    d->codec = rec.pluginID;
  } else {
    SndSourceDescSetMedia(d, rec.pluginID, rec.sourceID, rec.fileID, rec.fileOffset, rec.inMemorySize, rec.flags);
  }
  // Only a plug-in source gets here with an entry. The old description is cleared and then freed,
  // and the new one takes its place, so the entry keeps its position and look-ahead.
  if (entry) {
    SndSourceDescClear(entry->desc);
    Free(entry->desc);
    entry->desc = d;
    return SND_Success;
  }
  // The list did not take the description, so it is still owned here and has to be cleared and
  // freed before returning.
  if (n->sourceCount == n->sourceCapacity && !sndhier::Grow(n->sources, n->sourceCapacity, 1)) {
    SndSourceDescClear(d);
    Free(d);
    return SND_Fail;
  }
  // The look-ahead is the node's present value. In a full read that is provisional, because the
  // body gives the real one last; in a partial read the value from the earlier full read stands.
  // MIDI sources get zero.
  n->sources[n->sourceCount++] = {rec.sourceID, d, IsMidi(d) ? 0 : n->lookAhead};
  return SND_Success;
}

struct RawClip {
  uint32_t subTrack, sourceID;
  double playAt, beginTrim, endTrim, sourceDuration;
};

// The clips in samples; false for a time that is not finite or does not fit.
SNDRESULT ConvertClip(const RawClip& r, SndMusicClip* out, bool* keep) {
  int32_t start, duration, sourceDuration, offset;
  if (!SndMusicMsToSamples(r.playAt + r.beginTrim, &start) ||
      !SndMusicMsToSamples(r.sourceDuration + r.endTrim - r.beginTrim, &duration) ||
      !SndMusicMsToSamples(r.sourceDuration, &sourceDuration) || !SndMusicMsToSamples(r.beginTrim, &offset))
    return SND_Fail;
  // A clip that lasts no time, or whose source lasts none, plays nothing.
  *keep = duration > 0 && sourceDuration > 0;
  if (!*keep) return SND_Success;
  // The offset is brought into 0 to sourceDuration - 1. A beginTrim before the source's start
  // wraps round to its tail: -500 in a source of 4000 becomes 3500. The modulo relies on the check
  // above that sourceDuration is positive.
  offset %= sourceDuration;
  if (offset < 0) offset += sourceDuration;
  *out = {r.subTrack, r.sourceID, start, duration, sourceDuration, offset};
  return SND_Success;
}

// Reads all records into a temporary array, converts them, and replaces the node's clips only when
// every one has converted, so a failure leaves the old clips in place.
SNDRESULT ReadClips(CSndMusicTrackNode* n, SndBankCursor& c) {
  const uint32_t count = c.U32();
  if (c.overrun) return kShortBody;
  // A body without clips carries no sub-track count either, so nothing more may be read here.
  if (count == 0) return SND_Success;
  // One record takes 40 bytes: two 32-bit words and four doubles. Checking the count against the
  // remaining bytes first keeps a wrong count from driving a huge allocation.
  if (!c.Reserve(count, 40)) return kShortBody;
  auto* raw = static_cast<RawClip*>(Alloc(sizeof(RawClip) * count));
  if (!raw) return SND_InsufficientMemory;
  for (uint32_t i = 0; i < count; ++i) {
    raw[i].subTrack = c.U32();
    raw[i].sourceID = c.U32();
    raw[i].playAt = c.F64();
    raw[i].beginTrim = c.F64();
    raw[i].endTrim = c.F64();
    raw[i].sourceDuration = c.F64();
  }
  const uint32_t subTracks = c.U32();
  if (c.overrun) {
    Free(raw);
    return kShortBody;
  }
  auto* clips = static_cast<SndMusicClip*>(Alloc(sizeof(SndMusicClip) * count));
  if (!clips) {
    Free(raw);
    return SND_Fail;
  }
  uint32_t kept = 0;
  for (uint32_t i = 0; i < count; ++i) {
    bool keep;
    // Converts straight into the next free slot. When a clip is not kept, kept does not advance
    // and the following clip overwrites that slot.
    if (ConvertClip(raw[i], &clips[kept], &keep) != SND_Success) {
      Free(raw);
      Free(clips);
      return SND_Fail;
    }
    kept += keep;
  }
  Free(raw);
  Free(n->clips);
  n->clips = clips;
  n->clipCount = kept;
  // Capacity records the allocated size, which exceeds clipCount when clips were dropped.
  n->clipCapacity = count;
  n->subTrackCount = subTracks;
  return SND_Success;
}

SNDRESULT ReadAutomations(CSndMusicTrackNode* n, SndBankCursor& c) {
  FreeAutomations(n);
  const uint32_t count = c.U32();
  if (c.overrun) return kShortBody;
  if (count == 0) return SND_Success;
  // Each automation needs at least 12 bytes: two words and its point count. Its points are checked
  // on their own below.
  if (!c.Reserve(count, 12)) return kShortBody;
  n->automations = static_cast<SndMusicAutomation*>(Alloc(sizeof(SndMusicAutomation) * count));
  if (!n->automations) return SND_Fail;
  n->automationCapacity = count;
  const double rate = double(SndEngineSampleRate());
  for (uint32_t i = 0; i < count; ++i) {
    // The count goes up before the points are read, so after a failure halfway FreeAutomations
    // still reaches the points of this entry.
    SndMusicAutomation& a = n->automations[n->automationCount++];
    // Braced initialisation evaluates from left to right, which the two reads depend on to take
    // the words in record order.
    a = {c.U32(), c.U32(), nullptr, 0, 0};
    const uint32_t points = c.U32();
    if (c.overrun || !c.Reserve(points, 12)) return kShortBody;
    a.points = points ? static_cast<SndMusicAutomationPoint*>(Alloc(sizeof(SndMusicAutomationPoint) * points)) : nullptr;
    // The loop runs even when the point array could not be allocated, because the cursor must pass
    // over these bytes to reach the next automation.
    for (uint32_t k = 0; k < points; ++k) {
      const float seconds = c.F32();
      const float value = c.F32();
      const uint32_t interpolation = c.U32();
      // Point times change from seconds to whole samples, rounded half away from zero: 0.5 s at
      // 48000 Hz is 24000. Values that are not finite or exceed the 32-bit range are refused
      // before the integer cast.
      const double t = double(seconds) * rate;
      if (!isfinite(t) || fabs(t) >= 2147483648.0 || !isfinite(value)) return SND_Fail;
      if (a.points) a.points[k] = {float(int64_t(t > 0 ? t + 0.5 : t - 0.5)), value, interpolation};
    }
    // Set only once all points are filled in. An automation without an array keeps a count of
    // zero.
    if (a.points) a.pointCount = points;
  }
  return SND_Success;
}

// Expects switchParams to be allocated already. The position of a value in the switch list is the
// number of the sub-track it selects.
SNDRESULT ReadSwitchParams(CSndMusicTrackNode* n, SndBankCursor& c) {
  SndMusicSwitchParams* s = n->switchParams;
  s->groupType = c.U8();
  s->groupID = c.U32();
  s->defaultSwitch = c.U32();
  const uint32_t count = c.U32();
  if (c.overrun || !c.Reserve(count, 4)) return kShortBody;
  Free(s->switches);
  s->switches = nullptr;
  s->switchCount = s->switchCapacity = 0;
  if (count) {
    s->switches = static_cast<uint32_t*>(Alloc(sizeof(uint32_t) * count));
    if (!s->switches) return SND_Fail;
    s->switchCapacity = count;
    // The reserve check above covers exactly these reads; the fields after the list are covered by
    // the overrun test at the end.
    for (uint32_t i = 0; i < count; ++i) s->switches[s->switchCount++] = c.U32();
  }
  s->fadeOut.ms = int32_t(c.U32());
  s->fadeOut.curve = int32_t(c.U32());
  // Only the offsets are turned into samples here. The fade lengths stay in milliseconds.
  s->fadeOut.offset = int32_t(SndMusicMsToSamplesInt(int32_t(c.U32())));
  // Only the low five bits are kept as the sync type.
  s->syncType = c.U32() & 0x1F;
  s->cueFilter = c.U32();
  s->fadeIn.ms = int32_t(c.U32());
  s->fadeIn.curve = int32_t(c.U32());
  s->fadeIn.offset = int32_t(SndMusicMsToSamplesInt(int32_t(c.U32())));
  return c.overrun ? kShortBody : SND_Success;
}

}  // namespace

// The node owns its descriptions, so each is cleared and freed before the array that points to
// them.
CSndMusicTrackNode::~CSndMusicTrackNode() {
  for (uint32_t i = 0; i < sourceCount; ++i) {
    SndSourceDescClear(sources[i].desc);
    Free(sources[i].desc);
  }
  Free(sources);
  Free(clips);
  FreeAutomations(this);
  FreeSwitchParams(this);
}

// Returns the new node with the reference that its creator must release or hand on. The flag is
// taken off before the node enters the index.
CSndMusicTrackNode* SndMusicTrackCreate(SndUniqueID id) {
  auto* n = SndNew<CSndMusicTrackNode>(Pool(), id);
  if (!n) return nullptr;
  n->flags &= ~SND_NF_IN_BUS_TABLE;
  SndNodeRegisterInIndex(n);
  return n;
}

// Reads the fields strictly in body order. A partial read stops after the node's initial values,
// leaving track type, switch parameters and look-ahead from the earlier full read. On failure the
// fields already read stay in the node, and what they allocated is freed with it.
SNDRESULT SndMusicTrackReadBody(CSndMusicTrackNode* n, const uint8_t* body, uint32_t size, bool partial) {
  SndBankCursor c(body, size);
  // Skips the item's ID, which ReadItem has already taken from these four bytes.
  c.U32();
  const uint8_t midi = c.U8();
  const uint32_t sourceCount = c.U32();
  if (c.overrun) return kShortBody;
  // Bit 2 of the byte moves to bit 0 and bit 1 stays where it is, so 4 gives 1, 2 gives 2 and 6
  // gives 3.
  n->midiFlags = uint8_t(((midi >> 2) & 1) | ((midi >> 1) & 1) << 1);
  for (uint32_t i = 0; i < sourceCount; ++i) {
    SndSourceDescriptionRecord rec;
    // The source reader works on copies of the position and remaining size, which go back into the
    // cursor only after success.
    const uint8_t* p = c.p;
    uint32_t left = c.left;
    SNDRESULT r = SndReadSourceDescription(p, left, &rec);
    if (r != SND_Success) return r;
    c.p = p;
    c.left = left;
    r = StoreSource(n, rec);
    if (r != SND_Success) return r;
  }
  SNDRESULT r = ReadClips(n, c);
  if (r == SND_Success) r = ReadAutomations(n, c);
  if (r != SND_Success) return r;
  const uint8_t* p = c.p;
  uint32_t left = c.left;
  r = SndNodeSetInitialValues(n, p, left, partial);
  if (r != SND_Success) return r;
  c.p = p;
  c.left = left;
  if (partial) return SND_Success;
  const uint8_t type = c.U8();
  if (c.overrun) return kShortBody;
  // Switch parameters live only as long as the type stays the same. A re-read with the same type
  // reuses the block and replaces its switch list.
  if (type != n->trackType) FreeSwitchParams(n);
  n->trackType = type;
  if (type == SND_TRACK_SWITCH) {
    if (!n->switchParams) {
      n->switchParams = static_cast<SndMusicSwitchParams*>(Alloc(sizeof(SndMusicSwitchParams)));
      if (!n->switchParams) return SND_InsufficientMemory;
      memset(n->switchParams, 0, sizeof(SndMusicSwitchParams));
      n->switchParams->syncType = SND_SYNC_NEVER;
    }
    r = ReadSwitchParams(n, c);
    if (r != SND_Success) return r;
  }
  const uint32_t lookAheadMs = c.U32();
  if (c.overrun) return kShortBody;
  const float scaled = float(lookAheadMs) * SndMusicPlayer::LookAheadRatio();
  int32_t lookAhead;
  // The player's ratio scales the look-ahead before conversion. A negative result is refused,
  // since it would start clips late instead of early.
  if (!SndMusicMsToSamples(double(scaled), &lookAhead) || lookAhead < 0) return SND_Fail;
  n->lookAhead = lookAhead;
  // The look-ahead is the last field, so sources stored earlier in this read receive it now. MIDI
  // sources keep zero.
  for (uint32_t i = 0; i < n->sourceCount; ++i)
    if (!IsMidi(n->sources[i].desc)) n->sources[i].lookAhead = lookAhead;
  return SND_Success;
}

const SndMusicTrackSource* CSndMusicTrackNode::GetSource(uint32_t sourceID) const {
  for (uint32_t i = 0; i < sourceCount; ++i)
    if (sources[i].sourceID == sourceID) return &sources[i];
  return nullptr;
}

// True as soon as one source with a type other than 0 has bit 0x80 set. ReadItem uses this to
// decide whether a track that already exists must read its body again.
bool CSndMusicTrackNode::HasMediaGiven() const {
  for (uint32_t i = 0; i < sourceCount; ++i) {
    const CSndSourceDescription* d = sources[i].desc;
    if (d->SourceType() != 0 && (d->typeWord & 0x80)) return true;
  }
  return false;
}

// Moves the sequence on, so call it once per play. With three sub-tracks the index goes 0, 1, 2
// and back to 0.
uint32_t CSndMusicTrackNode::NextSubTrack() {
  if (trackType == SND_TRACK_SEQUENCE_STEP) {
    ++sequenceIndex;
    // Compared as an unsigned 16-bit number. With no sub-tracks the test holds for every index and
    // the result is 0.
    if (uint16_t(sequenceIndex) >= subTrackCount) sequenceIndex = 0;
    return uint32_t(sequenceIndex);
  }
  // The count is tested first because the modulo would otherwise divide by zero.
  if (trackType == SND_TRACK_RANDOM_STEP && subTrackCount) return SndRandom15() % subTrackCount;
  return 0;
}

// Gives how many samples early a source must be started. Only type 1 uses the stored look-ahead,
// and not when it plays from its beginning with bit 2 set in the type word.
int32_t CSndMusicTrackNode::SourceLookAhead(const SndMusicTrackSource& s, bool fromStartOfPrefetched) {
  int32_t a = 0;
  const CSndSourceDescription* d = s.desc;
  if (d->SourceType() == 1 && !(fromStartOfPrefetched && (d->typeWord & 2))) a = s.lookAhead;
  // The slow decoder needs a further 0.4 s whatever the source type, which is 19200 samples at
  // 48000 Hz.
  if (d->codec != 0xFFFFFFFFu && (d->codec >> 16) == SND_CODEC_SLOW_DECODER)
    a += int32_t(uint32_t(float(SndEngineSampleRate()) * 0.4f));
  return a;
}

// Finds the lead needed to begin playback at a track position, as the largest need of any clip,
// whichever sub-track it belongs to. A clip 1000 samples ahead with a look-ahead of 4800 needs
// 3800; one 4800 or more ahead needs none.
int32_t CSndMusicTrackNode::GetLookAheadAt(int32_t position) const {
  int32_t best = 0;
  for (uint32_t i = 0; i < clipCount; ++i) {
    const SndMusicClip& clip = clips[i];
    const SndMusicTrackSource* s = GetSource(clip.sourceID);
    if (!s) continue;
    const int64_t d = int64_t(clip.start) - position;
    // Only a clip not yet begun, with no source offset, plays from the start of its source. One
    // already under way is entered in the middle and needs its full look-ahead.
    int64_t a = SourceLookAhead(*s, d >= 0 && clip.sourceOffset == 0);
    if (d >= 0) a -= d;
    if (a > best) best = int32_t(a);
  }
  return best;
}

// All or nothing: when one source fails, those prepared before it are unprepared, and the failed
// one is left out of that.
SNDRESULT CSndMusicTrackNode::PrepareMedia() {
  for (uint32_t i = 0; i < sourceCount; ++i) {
    SNDRESULT r = SndSourceDescPrepareMedia(sources[i].desc);
    if (r != SND_Success) {
      while (i-- > 0) SndSourceDescUnprepareMedia(sources[i].desc);
      return r;
    }
  }
  return SND_Success;
}

void CSndMusicTrackNode::CollectSources(SndSourceCollector& c) {
  for (uint32_t i = 0; i < sourceCount; ++i) SndSourceCollectorAddSource(&c, sources[i].desc);
}

void CSndMusicTrackNode::UnprepareMedia() {
  for (uint32_t i = 0; i < sourceCount; ++i) SndSourceDescUnprepareMedia(sources[i].desc);
}

void CSndMusicTrackNode::Refresh(uint32_t reason) {
  CSndSoundTreeNode::Refresh(reason);
  SndMusicPlayer::RequestSpeedRefresh(uint8_t(reason));
}

// The gain must reach both kinds of playback on this track: MIDI contexts in their own list and
// voices in the node's activity, which may be null.
void CSndMusicTrackNode::ApplyGainEntryAll(const CSndHierarchyNode* owner, float gain, bool) {
  for (CSndMidiPlaybackContext* c = midiContexts; c; c = c->nextInTrack) c->SetGainEntry(owner, gain, 1);
  for (CSndPBI* v = activity ? activity->voices : nullptr; v; v = v->nextInNode)
    v->SetGainEntryFromNode(gain, owner, 1, false);
}

void CSndMusicTrackNode::ApplyGainEntry(const CSndHierarchyNode* owner, CSndRegisteredObj* o, float gain) {
  for (CSndMidiPlaybackContext* c = midiContexts; c; c = c->nextInTrack)
    if (c->gameObj == o) c->SetGainEntry(owner, gain, 0);
  for (CSndPBI* v = activity ? activity->voices : nullptr; v; v = v->nextInNode)
    if (v->gameObj == o) v->SetGainEntryFromNode(gain, owner, 0, true);
}

void CSndMusicTrackNode::OnOtherParamChange(float, uint32_t target, CSndRegisteredObj*) {
  if (target == SND_TARGET_PLAYBACK_SPEED) SndMusicPlayer::RequestSpeedRefresh(0);
}

// --- item reader ------------------------------------------------------------------

namespace {

template <class N>
SNDRESULT CreateAndRead(CSndBankLoader* loader, SndUniqueID id, const uint8_t* body, uint32_t size,
                        N* (*create)(SndUniqueID), SNDRESULT (*read)(N*, const uint8_t*, uint32_t), N** out) {
  // The hold spans creation and reading, because a track enters the index as soon as it is
  // created, before its body has been read.
  CSndBankEngineLockHold engine(loader);
  N* n = create(id);
  if (!n) return SND_Fail;
  SNDRESULT r = read(n, body, size);
  if (r != SND_Success) {
    n->Release();
    return r;
  }
  *out = n;
  return SND_Success;
}

SNDRESULT ReadTrackFull(CSndMusicTrackNode* n, const uint8_t* body, uint32_t size) {
  return SndMusicTrackReadBody(n, body, size, false);
}

SNDRESULT ReadItem(CSndBankLoader* loader, CSndBankRecord* bank, uint8_t type, const uint8_t* body, uint32_t size) {
  // The first four bytes are the ID, so a shorter body cannot name its object.
  if (size < 4) return kShortBody;
  SndUniqueID id;
  memcpy(&id, body, 4);
  // The lookup adds a reference. From here on every path must either release it or pass it to the
  // bank's item list.
  CSndIndexedObject* found = SndObjectIndexFindAndRetain(g_snd.index, id, false);
  CSndHierarchyNode* node = nullptr;
  if (type == SND_ITEM_MUSIC_TRACK) {
    auto* track = found && found->QueryKind() == 0 &&
                          static_cast<CSndHierarchyNode*>(found)->NodeType() == SND_NODE_MUSIC_TRACK
                      ? static_cast<CSndMusicTrackNode*>(found)
                      : nullptr;
    if (found && !track) {
      found->Release();
      return SND_Fail;
    }
    if (track) {
      // A track that is already loaded reads the body again only while none of its sources has bit
      // 0x80 set, and then only the partial part.
      if (!(track->sourceCount && track->HasMediaGiven())) {
        CSndBankEngineLockHold engine(loader);
        SNDRESULT r = SndMusicTrackReadBody(track, body, size, true);
        if (r != SND_Success) {
          track->Release();
          return r;
        }
      }
      node = track;
    } else {
      CSndMusicTrackNode* created = nullptr;
      SNDRESULT r = CreateAndRead<CSndMusicTrackNode>(loader, id, body, size, SndMusicTrackCreate, ReadTrackFull,
                                                      &created);
      if (r != SND_Success) return r;
      node = created;
    }
  } else if (found) {
    node = static_cast<CSndHierarchyNode*>(found);
  } else if (type == SND_ITEM_MUSIC_SWITCH) {
    CSndMusicSwitchNode* created = nullptr;
    SNDRESULT r = CreateAndRead<CSndMusicSwitchNode>(loader, id, body, size, SndMusicSwitchCreate,
                                                     SndMusicSwitchReadBody, &created);
    if (r != SND_Success) return r;
    node = created;
  } else if (type == SND_ITEM_MUSIC_PLAYLIST) {
    CSndMusicPlaylistNode* created = nullptr;
    SNDRESULT r = CreateAndRead<CSndMusicPlaylistNode>(loader, id, body, size, SndMusicPlaylistCreate,
                                                       SndMusicPlaylistReadBody, &created);
    if (r != SND_Success) return r;
    node = created;
  } else {
    CSndMusicSegmentNode* created = nullptr;
    SNDRESULT r = CreateAndRead<CSndMusicSegmentNode>(loader, id, body, size, SndMusicSegmentCreate,
                                                      SndMusicSegmentReadBody, &created);
    if (r != SND_Success) return r;
    node = created;
  }
  // The node brings one reference, from the lookup or from its creation. The list keeps it, and if
  // the append fails it is dropped here.
  if (!SndBankItemListAppend(loader, bank, node)) node->Release();
  return SND_Success;
}

}  // namespace

SNDRESULT SndMusicReadItem(const uint8_t* header, void* bankRecord, uint32_t) {
  const uint8_t type = header[0];
  // A type outside the music range is reported as partial success before any bytes of the body are
  // taken.
  if (type < SND_ITEM_MUSIC_SEGMENT || type > SND_ITEM_MUSIC_PLAYLIST) return SND_PartialSuccess;
  uint32_t size;
  // The size follows the type byte directly and so is unaligned, hence the copy.
  memcpy(&size, header + 1, 4);
  CSndBankLoader* loader = SndGetBankLoader();
  if (!loader) return SND_Fail;
  const uint8_t* body = SndBankReaderAcquireBytes(size);
  if (!body) return SND_Fail;
  SNDRESULT r = ReadItem(loader, static_cast<CSndBankRecord*>(bankRecord), type, body, size);
  // Must come after ReadItem, which parses directly out of the acquired bytes, and must run for
  // failed reads too.
  SndBankReaderReleaseBytes();
  return r;
}
