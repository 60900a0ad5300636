/*
 * Builds sound banks in memory as little-endian bytes, and with them the example content and a set
 * of malformed banks. Each add method of BankWriter serialises its definition into an item body at
 * once and appends it to a list, so the order of the calls is the order of the items. build() then
 * lays the collected lists out as chunks, and write() stores the result. The patch functions work
 * on finished bytes instead, finding their place by walking chunk and item headers. The example
 * builders use the same writer and tie sounds, actions and events together by hashed names or
 * fixed numbers.
 */
#include "tools/sndcontent/SndBankWriter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "tools/sndcontent/SndContent.h"
#include "tools/sndcontent/SndSourceBlocks.h"

namespace sndcontent {

namespace {

void u8(std::vector<uint8_t>& o, uint8_t v) { o.push_back(v); }
// Low byte first, so 0x0403 is stored as 03 04; patchActionCode counts on this when it replaces
// the high byte of an action type.
void u16(std::vector<uint8_t>& o, uint16_t v) {
  o.push_back(uint8_t(v));
  o.push_back(uint8_t(v >> 8));
}
void u32(std::vector<uint8_t>& o, uint32_t v) {
  for (int i = 0; i < 4; ++i) o.push_back(uint8_t(v >> (8 * i)));
}
// Copies the bit pattern and does not convert the number: 1.0f is 0x3F800000 and goes out as 00 00
// 80 3F. switchPoint relies on this to carry an ID inside a float.
void f32(std::vector<uint8_t>& o, float f) {
  uint32_t v;
  std::memcpy(&v, &f, 4);
  u32(o, v);
}
void bytes(std::vector<uint8_t>& o, const std::vector<uint8_t>& b) { o.insert(o.end(), b.begin(), b.end()); }
// Writes 12 bytes per point and no count. The callers write the count themselves because its width
// differs: 16 bits for parameter and attenuation curves, 32 bits for layer crossfades, automations
// and switch groups.
void points(std::vector<uint8_t>& o, const std::vector<CurvePoint>& pts) {
  for (const CurvePoint& p : pts) {
    f32(o, p.x);
    f32(o, p.y);
    u32(o, p.shape);
  }
}
// The size field counts the payload alone, not the 8 bytes of tag and size, so the next chunk
// begins at start + 8 + size. findChunk steps by the same sum.
void chunk(std::vector<uint8_t>& o, uint32_t tag, const std::vector<uint8_t>& payload) {
  u32(o, tag);
  u32(o, uint32_t(payload.size()));
  bytes(o, payload);
}
// Does no range check: four bytes from the given position must exist.
uint32_t rd32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
void wr32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

// Shared by nodes, buses, modulators, effects, attenuations and layers, so a change of layout here
// reaches all of them. The curve and point counts are 16 bits wide, which limits each list to
// 65,535 entries.
void writeParamCurves(std::vector<uint8_t>& b, const std::vector<NodeCurve>& curves) {
  u16(b, uint16_t(curves.size()));
  for (const NodeCurve& c : curves) {
    u32(b, c.driver);
    u8(b, c.driverType);
    u8(b, c.accumulation);
    u8(b, c.target);
    u32(b, c.curveId);
    u8(b, c.scaling);
    u16(b, uint16_t(c.points.size()));
    points(b, c.points);
  }
}

// The group count is 32 bits wide and the state count of each group 16. A state is a pair of IDs:
// the state itself, then the state item that holds its properties, as added by addStateItem.
void writeSyncsAndCurves(std::vector<uint8_t>& b, const std::vector<NodeStateGroup>& stateGroups,
                         const std::vector<NodeCurve>& curves) {
  u32(b, uint32_t(stateGroups.size()));
  for (const NodeStateGroup& g : stateGroups) {
    u32(b, g.group);
    u8(b, g.syncType);
    u16(b, uint16_t(g.states.size()));
    for (const auto& s : g.states) {
      u32(b, s.first);
      u32(b, s.second);
    }
  }
  writeParamCurves(b, curves);
}

// All IDs come before all values, not pair by pair. Properties 0 and 58 become 02 00 3A followed
// by two 4-byte values. The ranges follow in the same way, with minimum and maximum together. Both
// counts are single bytes, so 255 entries is the limit, and an empty list is just a zero byte.
void writeProps(std::vector<uint8_t>& b, const std::vector<PropertyValue>& props,
                const std::vector<PropertyRange>& ranges) {
  u8(b, uint8_t(props.size()));
  for (const auto& p : props) u8(b, p.id);
  for (const auto& p : props) u32(b, p.raw);
  u8(b, uint8_t(ranges.size()));
  for (const auto& r : ranges) u8(b, r.id);
  for (const auto& r : ranges) {
    u32(b, r.rawMin);
    u32(b, r.rawMax);
  }
}

// Writes the part that sounds, containers and music nodes share. Several blocks are present only
// when a flag or count written earlier calls for them, so the flag bytes and the blocks have to
// change together; otherwise a reader loses its place for the rest of the item.
void writeNodeBody(std::vector<uint8_t>& b, const NodeBody& n, bool extension) {
  u8(b, n.overrideParentEffects ? 1 : 0);
  u8(b, uint8_t(n.effects.size()));
  // The bypass byte exists only when there is at least one effect. A node without effects goes
  // from the zero count straight to the attached-effect byte.
  if (!n.effects.empty()) {
    u8(b, n.bypassBits);
    for (const NodeEffect& e : n.effects) {
      u8(b, e.slot);
      u32(b, e.effectId);
      u8(b, e.shareset ? 1 : 0);
      u8(b, e.rendered ? 1 : 0);
    }
  }
  u8(b, n.overrideAttachedEffect);
  u32(b, n.overrideBus);
  u32(b, n.parent);
  u8(b, n.priorityBits);
  writeProps(b, n.properties, n.ranges);
  u8(b, n.positioningBits);
  // The 3D block needs both bit 1 and bit 8. underMasterBus sets 1 | 2 = 3, so its bodies stop
  // after the positioning byte and carry no attenuation.
  if ((n.positioningBits & 1) && (n.positioningBits & 8)) {
    u8(b, n.bits3d);
    u32(b, n.attenuation);
    // Low bits equal to 1 leave out the path data; 0, 2 and 3 write it, even if the vertex and
    // play lists are empty and only their zero counts go out.
    if ((n.bits3d & 3) != 1) {
      u8(b, n.pathMode);
      u32(b, n.pathTransitionMs);
      u32(b, uint32_t(n.vertices.size()));
      for (const auto& v : n.vertices)
        for (float f : v) f32(b, f);
      u32(b, uint32_t(n.playList.size()));
      for (const auto& item : n.playList) {
        u32(b, item[0]);
        u32(b, item[1]);
      }
      // The play list goes out in two passes: the first two words of each item, then the remaining
      // three of each. Items A and B give A0 A1 B0 B1 A2 A3 A4 B2 B3 B4, with no second count.
      for (const auto& item : n.playList)
        for (int i = 2; i < 5; ++i) u32(b, item[i]);
    }
  }
  u8(b, n.auxBits);
  // No count precedes the auxiliary bus IDs; bit 8 alone announces them.
  if (n.auxBits & 8)
    for (uint32_t id : n.auxBuses) u32(b, id);
  u8(b, n.advancedBits);
  u8(b, n.virtualQueue);
  u16(b, n.maxInstances);
  u8(b, n.belowThreshold);
  u8(b, n.advancedBitsE);
  writeSyncsAndCurves(b, n.stateGroups, n.curves);
  // An extra zero word closes each node body when the bank's node extension is set. build()
  // records that setting in the header, which is how a reader can tell that the word is there.
  if (extension) u32(b, 0);
}

// The low 32 bits go first, which makes the whole 8-byte value little-endian like the other
// numbers.
void f64(std::vector<uint8_t>& o, double d) {
  uint64_t u;
  std::memcpy(&u, &d, 8);
  u32(o, uint32_t(u));
  u32(o, uint32_t(u >> 32));
}
// Source record: codec key, stream type, media ID, file ID (the bank for
// media in memory), file offset (not for a stream with its start in
// memory), in-memory size, source bits.
void writeSource(std::vector<uint8_t>& b, const SoundSource& s, uint32_t bankId) {
  if (s.pluginKey) {
    // Plug-in key, stream type 0, effect item, no file, offset or size,
    // source bits, then the parameter block and its size.
    u32(b, s.pluginKey);
    u8(b, 0);
    // For a plug-in source mediaId holds the ID of an effect item and not of a medium;
    // addPluginSound fills it that way.
    u32(b, s.mediaId);
    for (int i = 0; i < 3; ++i) u32(b, 0);
    u8(b, s.sourceBits);
    u32(b, uint32_t(s.pluginParams.size()));
    bytes(b, s.pluginParams);
    return;
  }
  u32(b, mediaCodecKey(s.format));
  u8(b, s.streamType);
  u32(b, s.mediaId);
  u32(b, s.streamType == SoundSource::kInMemory ? bankId : s.fileId);
  // The three stream types differ here. In memory the record goes on with bank ID, 0, size;
  // streamed, with file ID, file offset, size; streamed with its start in memory, with file ID,
  // size, and is therefore four bytes shorter.
  if (s.streamType != SoundSource::kStreamedStart) u32(b, s.streamType == SoundSource::kInMemory ? 0 : s.fileOffset);
  u32(b, s.size);
  u8(b, s.sourceBits);
}
// The offset is signed and its cast keeps the two's complement bits, so -10 is written as
// 0xFFFFFFF6.
void writeFade(std::vector<uint8_t>& b, const MusicFade& f) {
  u32(b, f.ms);
  u32(b, f.curve);
  u32(b, uint32_t(f.offsetMs));
}

// An empty list still writes its zero count, so actions that carry exceptions have at least these
// four bytes.
void writeExceptions(std::vector<uint8_t>& b, const std::vector<std::pair<uint32_t, bool>>& list) {
  u32(b, uint32_t(list.size()));
  for (const auto& e : list) {
    u32(b, e.first);
    u8(b, e.second ? 1 : 0);
  }
}

}  // namespace

// Stores the float's bits: 50.0f becomes 0x42480000. The item records no value type, so a reader
// must know from the ID whether the word is a float or an integer, and choosing propI instead of
// propF changes the meaning without any error.
PropertyValue propF(uint8_t id, float value) {
  uint32_t raw;
  std::memcpy(&raw, &value, 4);
  return {id, raw};
}
PropertyValue propI(uint8_t id, int32_t value) { return {id, uint32_t(value)}; }
// Both bounds are bit copies like the value in propF; their order is not checked.
PropertyRange rangeF(uint8_t id, float lo, float hi) {
  PropertyRange r = {id, 0, 0};
  std::memcpy(&r.rawMin, &lo, 4);
  std::memcpy(&r.rawMax, &hi, 4);
  return r;
}
PropertyRange rangeI(uint8_t id, int32_t lo, int32_t hi) { return {id, uint32_t(lo), uint32_t(hi)}; }

BankWriter::BankWriter(uint32_t bankId, uint32_t version) : bankId_(bankId), version_(version) {}

// Only collects the bytes; the position in the data chunk is worked out in build(). IDs are not
// compared, so adding one twice yields two index entries with the same ID.
void BankWriter::addMedia(uint32_t mediaId, std::vector<uint8_t> b) { media_.push_back({mediaId, std::move(b)}); }

// The item adders all end here. The body is expected to begin with the item's 32-bit ID, which
// each adder writes first and patchActionCode counts on when it looks inside an action.
void BankWriter::addItem(uint8_t type, std::vector<uint8_t> body) { items_.push_back({type, std::move(body)}); }

// The filler bytes follow a fixed pattern, 11, 48, 85 and so on, wrapping at 256 (the eighth is
// 14), so repeated runs give identical banks. The body is 4 + extra bytes long and does not form a
// real item of its type.
void BankWriter::addOpaqueItem(uint8_t type, uint32_t id, uint32_t extra) {
  std::vector<uint8_t> b;
  u32(b, id);
  for (uint32_t i = 0; i < extra; ++i) b.push_back(uint8_t(i * 37 + 11));
  addItem(type, std::move(b));
}

// Short form for sounds that need only a media ID and size; the other source fields keep their
// defaults.
void BankWriter::addSound(uint32_t id, uint32_t mediaId, uint32_t mediaSize, const NodeBody& body) {
  SoundSource source;
  source.mediaId = mediaId;
  source.size = mediaSize;
  addSound(id, source, body);
}

void BankWriter::addSound(uint32_t id, const SoundSource& s, const NodeBody& body) {
  std::vector<uint8_t> b;
  u32(b, id);
  writeSource(b, s, bankId_);
  // The node extension is read as each item is added, whereas build() writes the header last. It
  // has to be set before the first node goes in, or the header and the earlier bodies disagree.
  writeNodeBody(b, body, nodeExtension_ != 0);
  addItem(kItemSound, std::move(b));
}


// Writes two items: a custom effect, then a sound whose source names it by effectId. Both carry
// the parameter block, so the effect receives a copy first and the move into the source comes
// after that.
void BankWriter::addPluginSound(uint32_t id, uint32_t effectId, uint32_t pluginKey, std::vector<uint8_t> block,
                                const NodeBody& body) {
  EffectItemDef effect(effectId, pluginKey, block);
  effect.shareset = false;
  addEffect(effect);
  SoundSource source;
  source.mediaId = effectId;
  source.pluginKey = pluginKey;
  source.pluginParams = std::move(block);
  addSound(id, source, body);
}

void BankWriter::addMusicTrack(const MusicTrack& t) {
  std::vector<uint8_t> b;
  u32(b, t.id);
  u8(b, t.midiFlags);
  u32(b, uint32_t(t.sources.size()));
  // The bank ID is passed along because an in-memory source record names the bank that holds its
  // media.
  for (const SoundSource& s : t.sources) writeSource(b, s, bankId_);
  u32(b, uint32_t(t.clips.size()));
  for (const MusicClip& c : t.clips) {
    u32(b, c.subTrack);
    u32(b, c.sourceId);
    f64(b, c.playAtMs);
    f64(b, c.beginTrimMs);
    f64(b, c.endTrimMs);
    f64(b, c.sourceDurationMs);
  }
  // The sub-track count is written only when the track has clips. Without them the automation
  // count follows the zero clip count directly.
  if (!t.clips.empty()) u32(b, t.subTracks);
  u32(b, uint32_t(t.automations.size()));
  for (const MusicAutomation& a : t.automations) {
    u32(b, a.clipIndex);
    u32(b, a.type);
    u32(b, uint32_t(a.points.size()));
    points(b, a.points);
  }
  writeNodeBody(b, t.node, nodeExtension_ != 0);
  u8(b, t.trackType);
  // Type 3 alone carries the switch block; for other types the contents of switchTrack are ignored
  // and the look-ahead follows the type byte.
  if (t.trackType == 3) {
    const MusicSwitchTrack& w = t.switchTrack;
    u8(b, w.groupType);
    u32(b, w.group);
    u32(b, w.defaultSwitch);
    u32(b, uint32_t(w.switches.size()));
    for (uint32_t v : w.switches) u32(b, v);
    writeFade(b, w.fadeOut);
    u32(b, w.syncType);
    u32(b, w.cueFilter);
    writeFade(b, w.fadeIn);
  }
  u32(b, t.lookAheadMs);
  addItem(kItemMusicTrack, std::move(b));
}

namespace {

// Tree data size, mode, then the 12-byte nodes.
void writeDecisionTree(std::vector<uint8_t>& b, uint8_t mode, const std::vector<DecisionNode>& nodes) {
  // The size is in bytes, not nodes: a root with two leaves writes 36. Nodes keep the order given,
  // and inner nodes refer to their children by position in that list, so inserting a node means
  // renumbering the inner nodes that point past it.
  u32(b, uint32_t(nodes.size() * 12));
  u8(b, mode);
  for (const DecisionNode& n : nodes) {
    u32(b, n.key);
    u32(b, n.value);
    u16(b, n.weight);
    u16(b, n.probability);
  }
}

// The common body of music nodes after the ID.
void writeMusicNodeBody(std::vector<uint8_t>& b, const MusicNodeBody& m, bool nodeExtension) {
  u8(b, m.midiFlags);
  writeNodeBody(b, m.node, nodeExtension);
  u32(b, uint32_t(m.children.size()));
  for (uint32_t c : m.children) u32(b, c);
  // Grid, tempo and beats are written whether or not the node overrides its parent's meter; the
  // flag after them says so, and the layout stays the same in both cases.
  f64(b, m.gridMs);
  f64(b, m.gridOffsetMs);
  f32(b, m.tempo);
  u8(b, m.beats);
  u8(b, m.beatValue);
  u8(b, m.overrideMeter ? 1 : 0);
  u32(b, uint32_t(m.stingers.size()));
  for (const MusicStinger& st : m.stingers) {
    u32(b, st.trigger);
    u32(b, st.segment);
    u32(b, st.syncType);
    u32(b, st.cueFilter);
    u32(b, st.dontRepeatMs);
    u32(b, st.lookAheadCount);
  }
}

// Takes the list by value, so sorting leaves the caller's order alone. {9, 2, 5} is written as 3,
// 2, 5, 9; duplicates stay, and an empty list is a zero count.
void writeSortedIds(std::vector<uint8_t>& b, std::vector<uint32_t> ids) {
  std::sort(ids.begin(), ids.end());
  u32(b, uint32_t(ids.size()));
  for (uint32_t id : ids) u32(b, id);
}

// Rules keep the order in which they were given, while the source and destination IDs inside each
// rule are sorted.
void writeMusicRules(std::vector<uint8_t>& b, const std::vector<MusicRule>& rules) {
  u32(b, uint32_t(rules.size()));
  for (const MusicRule& r : rules) {
    writeSortedIds(b, r.sources);
    writeSortedIds(b, r.destinations);
    writeFade(b, r.fadeOut);
    u32(b, r.syncType);
    u32(b, r.cueFilter);
    u8(b, r.playPostExit ? 1 : 0);
    writeFade(b, r.fadeIn);
    u32(b, r.destinationCueFilter);
    u32(b, r.jumpToItem);
    u16(b, r.entryType);
    u8(b, r.playPreEntry ? 1 : 0);
    u8(b, r.matchSourceCue ? 1 : 0);
    u8(b, r.hasSegment ? 1 : 0);
    // A rule without a transition segment ends at its flag byte. The segment's fields are left out
    // altogether, not zeroed, so rules differ in length and can only be read one after another.
    if (!r.hasSegment) continue;
    u32(b, r.segment.segment);
    writeFade(b, r.segment.fadeIn);
    writeFade(b, r.segment.fadeOut);
    u8(b, r.segment.playPreEntry ? 1 : 0);
    u8(b, r.segment.playPostExit ? 1 : 0);
  }
}

}  // namespace

void BankWriter::addMusicPlaylist(const MusicPlaylist& p) {
  std::vector<uint8_t> b;
  u32(b, p.id);
  writeMusicNodeBody(b, p.body, nodeExtension_ != 0);
  writeMusicRules(b, p.rules);
  u32(b, uint32_t(p.items.size()));
  // The playlist tree is stored as a flat list of 30-byte items tied together by childCount.
  // Nothing here compares those counts with the items that follow, so the caller must keep them in
  // step: a group of three leaves needs childCount 3 and four items in all.
  for (const MusicPlaylistItem& i : p.items) {
    u32(b, i.segment);
    u32(b, i.itemId);
    u32(b, i.childCount);
    u32(b, i.mode);
    u16(b, i.loopCount);
    // The loop bounds are signed and keep their bits, so -1 goes out as 0xFFFF.
    u16(b, uint16_t(i.loopMin));
    u16(b, uint16_t(i.loopMax));
    u32(b, i.weight);
    u16(b, i.avoidRepeat);
    u8(b, 0);
    u8(b, i.shuffle ? 1 : 0);
  }
  addItem(kItemMusicPlaylist, std::move(b));
}

void BankWriter::addMusicSwitch(const MusicSwitch& w) {
  std::vector<uint8_t> b;
  u32(b, w.id);
  writeMusicNodeBody(b, w.body, nodeExtension_ != 0);
  writeMusicRules(b, w.rules);
  u8(b, w.continuePlaying ? 1 : 0);
  u32(b, uint32_t(w.arguments.size()));
  // All group IDs come first, then all type bytes: two arguments give G1 G2 T1 T2.
  // addDialogueEvent interleaves the same pairs as G1 T1 G2 T2, so the two loops cannot share
  // code.
  for (const auto& a : w.arguments) u32(b, a.first);
  for (const auto& a : w.arguments) u8(b, a.second);
  writeDecisionTree(b, w.treeMode, w.tree);
  addItem(kItemMusicSwitch, std::move(b));
}

void BankWriter::addMusicSegment(const MusicSegment& seg) {
  std::vector<uint8_t> b;
  u32(b, seg.id);
  writeMusicNodeBody(b, seg.body, nodeExtension_ != 0);
  f64(b, seg.durationMs);
  u32(b, uint32_t(seg.cues.size()));
  for (const MusicCue& c : seg.cues) {
    u32(b, c.id);
    f64(b, c.positionMs);
    // A cue name is stored as a length and its characters, with no terminating zero; an unnamed
    // cue writes just a zero length.
    u32(b, uint32_t(c.name.size()));
    b.insert(b.end(), c.name.begin(), c.name.end());
  }
  addItem(kItemMusicSegment, std::move(b));
}

// Encodes a number as in MIDI files: groups of 7 bits, highest first, with the top bit set on all
// but the last byte. 300 splits into 0x2C and 2 and comes out as 82 2C; 0 still yields one byte,
// because the loop runs before it tests. Five groups hold 35 bits, enough for any 32-bit value.
void writeVarLen(std::vector<uint8_t>& b, uint32_t v) {
  uint8_t groups[5];
  int n = 0;
  do {
    groups[n++] = uint8_t(v & 0x7F);
    v >>= 7;
  } while (v && n < 5);
  while (n-- > 0) b.push_back(uint8_t(groups[n] | (n ? 0x80 : 0)));
}

// Appends the delta time and then the bytes as given, status byte included; nothing checks that
// they form a valid event. Returning the clip lets calls be chained.
MidiClip& MidiClip::event(uint32_t delta, std::vector<uint8_t> bytes) {
  writeVarLen(data, delta);
  data.insert(data.end(), bytes.begin(), bytes.end());
  return *this;
}

// The length counts the payload but not the leading F0, so a closing F7 has to be part of the
// payload if the message needs one.
MidiClip& MidiClip::sysex(uint32_t delta, const std::vector<uint8_t>& payload) {
  writeVarLen(data, delta);
  data.push_back(0xF0);
  writeVarLen(data, uint32_t(payload.size()));
  data.insert(data.end(), payload.begin(), payload.end());
  return *this;
}

// meta(0, 0x2F, {}) appends 00 FF 2F 00, the end-of-track event of a MIDI file. No such event is
// added automatically, so the caller has to end the clip.
MidiClip& MidiClip::meta(uint32_t delta, uint8_t type, const std::vector<uint8_t>& payload) {
  writeVarLen(data, delta);
  data.push_back(0xFF);
  data.push_back(type);
  writeVarLen(data, uint32_t(payload.size()));
  data.insert(data.end(), payload.begin(), payload.end());
  return *this;
}

// The tick count is written high byte first, unlike the other numbers here: 480 gives 01 E0. The
// tempo after it is little-endian again. dropLast cuts bytes off the finished clip to make a
// truncated one; a value at or above its length gives an empty result.
std::vector<uint8_t> MidiClip::build(size_t dropLast) const {
  std::vector<uint8_t> b;
  b.push_back(uint8_t(ticksPerQuarter >> 8));
  b.push_back(uint8_t(ticksPerQuarter));
  f32(b, tempo);
  b.insert(b.end(), data.begin(), data.end());
  b.resize(b.size() > dropLast ? b.size() - dropLast : 0);
  return b;
}

// The child list is the only link made here: the children are items of their own, and their
// bodies, with the parent field, are left as they were added.
void BankWriter::addGroupingNode(uint32_t id, const NodeBody& body, const std::vector<uint32_t>& children) {
  std::vector<uint8_t> b;
  u32(b, id);
  writeNodeBody(b, body, nodeExtension_ != 0);
  u32(b, uint32_t(children.size()));
  for (uint32_t c : children) u32(b, c);
  addItem(kItemGrouping, std::move(b));
}

void BankWriter::addRandomSequence(const RandomSequenceDef& d) {
  std::vector<uint8_t> b;
  u32(b, d.id);
  writeNodeBody(b, d.node, nodeExtension_ != 0);
  u16(b, d.loopCount);
  u16(b, uint16_t(d.loopMin));
  u16(b, uint16_t(d.loopMax));
  f32(b, d.transitionMs);
  f32(b, d.transitionMin);
  f32(b, d.transitionMax);
  u16(b, d.avoidRepeat);
  u8(b, d.transitionMode);
  u8(b, d.randomType);
  u8(b, d.mode);
  u8(b, d.flags);
  u32(b, uint32_t(d.children.size()));
  for (uint32_t c : d.children) u32(b, c);
  // The playlist is separate from the child list and has a 16-bit count where the children have
  // 32. It gives each child its weight, and a child missing from it is not reported.
  u16(b, uint16_t(d.playlist.size()));
  for (const auto& [child, weight] : d.playlist) {
    u32(b, child);
    u32(b, weight);
  }
  addItem(kItemRandomSequence, std::move(b));
}

void BankWriter::addSwitchContainer(const SwitchContainerDef& d) {
  std::vector<uint8_t> b;
  u32(b, d.id);
  writeNodeBody(b, d.node, nodeExtension_ != 0);
  u8(b, d.groupType);
  u32(b, d.group);
  u32(b, d.defaultSwitch);
  u8(b, d.continuousValidation ? 1 : 0);
  u32(b, uint32_t(d.children.size()));
  for (uint32_t c : d.children) u32(b, c);
  u32(b, uint32_t(d.lists.size()));
  // Each switch value has its own list of child IDs, so one child may stand under several values.
  // The per-child settings follow in a separate list and are matched by child ID, not by position.
  for (const auto& [value, children] : d.lists) {
    u32(b, value);
    u32(b, uint32_t(children.size()));
    for (uint32_t c : children) u32(b, c);
  }
  u32(b, uint32_t(d.settings.size()));
  for (const SwitchChildDef& s : d.settings) {
    u32(b, s.child);
    u8(b, s.bits);
    u8(b, s.mode);
    u32(b, uint32_t(s.fadeOutMs));
    u32(b, uint32_t(s.fadeInMs));
  }
  addItem(kItemSwitch, std::move(b));
}

void BankWriter::addLayerContainer(const LayerContainerDef& d) {
  std::vector<uint8_t> b;
  u32(b, d.id);
  writeNodeBody(b, d.node, nodeExtension_ != 0);
  u32(b, uint32_t(d.children.size()));
  for (uint32_t c : d.children) u32(b, c);
  u32(b, uint32_t(d.layers.size()));
  for (const LayerDef& l : d.layers) {
    u32(b, l.id);
    writeParamCurves(b, l.curves);
    u32(b, l.crossfadeParam);
    u8(b, l.crossfadeKind);
    u32(b, uint32_t(l.associations.size()));
    // An association ties a child to a crossfade curve over the layer's parameter. Its point count
    // is 32 bits wide, unlike that of the curves written just before.
    for (const LayerAssociation& a : l.associations) {
      u32(b, a.child);
      u32(b, uint32_t(a.crossfade.size()));
      points(b, a.crossfade);
    }
  }
  addItem(kItemLayer, std::move(b));
}

void BankWriter::addDialogueEvent(const DialogueEventDef& d) {
  std::vector<uint8_t> b;
  u32(b, d.id);
  u8(b, d.probability);
  u32(b, uint32_t(d.arguments.size()));
  for (const auto& [group, type] : d.arguments) {
    u32(b, group);
    u8(b, type);
  }
  writeDecisionTree(b, d.mode, d.nodes);
  addItem(kItemDialogueEvent, std::move(b));
}

// Fills in the parent and leaves the rest of the bus at its defaults, then shares the full
// overload, so both forms produce the same layout.
void BankWriter::addBus(uint32_t id, uint32_t parentBus, bool aux) {
  BusBody body;
  body.parent = parentBus;
  addBus(id, body, aux);
}

void BankWriter::addBus(uint32_t id, const BusBody& bus, bool aux) {
  std::vector<uint8_t> b;
  u32(b, id);
  u32(b, bus.parent);
  // Buses have properties but no ranges, so writeProps cannot be used: it would add a range count
  // that has no place in this layout.
  u8(b, uint8_t(bus.properties.size()));
  for (const auto& p : bus.properties) u8(b, p.id);
  for (const auto& p : bus.properties) u32(b, p.raw);
  u8(b, bus.bitsA);
  u8(b, bus.bitsB);
  u16(b, bus.maxInstances);
  u32(b, bus.channelConfig);
  u8(b, bus.bitsE);
  u32(b, uint32_t(bus.recoveryMs));
  f32(b, bus.maxDuckVolume);
  u32(b, uint32_t(bus.ducks.size()));
  for (const BusDuck& d : bus.ducks) {
    u32(b, d.target);
    f32(b, d.volume);
    u32(b, uint32_t(d.fadeOutMs));
    u32(b, uint32_t(d.fadeInMs));
    u8(b, d.curve);
    u8(b, d.property);
  }
  u8(b, uint8_t(bus.effects.size()));
  // As with nodes, the bypass byte appears only when effects follow. The last byte of each effect
  // is a fixed zero, where a node body writes the rendered flag.
  if (!bus.effects.empty()) u8(b, bus.bypassBits);
  for (const NodeEffect& e : bus.effects) {
    u8(b, e.slot);
    u32(b, e.effectId);
    u8(b, e.shareset ? 1 : 0);
    u8(b, 0);
  }
  u32(b, bus.mixerPlugin);
  u8(b, bus.mixerShareset ? 1 : 0);
  u8(b, bus.bitsX);
  writeSyncsAndCurves(b, bus.stateGroups, bus.curves);
  if (nodeExtension_) u32(b, 0);
  addItem(aux ? kItemAuxBus : kItemBus, std::move(b));
}

// An LFO and an envelope have the same body layout, and the item type alone tells them apart. The
// same property ID can therefore mean different things in the two.
void BankWriter::addModulator(const ModulatorDef& m) {
  std::vector<uint8_t> b;
  u32(b, m.id);
  writeProps(b, m.properties, m.ranges);
  writeParamCurves(b, m.curves);
  addItem(m.envelope ? kItemEnvelope : kItemLfo, std::move(b));
}

// The fixed part is followed by media references, parameter bindings and base values, each with
// its own count: 8 bits for the media and 16 for the other two. The shareset flag is not stored in
// the body; it selects the item type.
void BankWriter::addEffect(const EffectItemDef& e) {
  std::vector<uint8_t> b;
  u32(b, e.id);
  u32(b, e.pluginKey);
  u32(b, uint32_t(e.params.size()));
  bytes(b, e.params);
  u8(b, uint8_t(e.media.size()));
  for (const auto& m : e.media) {
    u8(b, m.first);
    u32(b, m.second);
  }
  writeParamCurves(b, e.bindings);
  u16(b, uint16_t(e.trailing.size()));
  for (const auto& t : e.trailing) {
    u8(b, t.first);
    f32(b, t.second);
  }
  addItem(e.shareset ? kItemEffectShareSet : kItemCustomEffect, std::move(b));
}

void BankWriter::addAttenuation(uint32_t id, const AttenuationBody& a) {
  std::vector<uint8_t> b;
  u32(b, id);
  u8(b, a.cone ? 1 : 0);
  // The five cone values exist only when the flag is set; otherwise the slot bytes come right
  // after it.
  if (a.cone) {
    f32(b, a.coneInside);
    f32(b, a.coneOutside);
    f32(b, a.coneOutsideVolume);
    f32(b, a.coneLowPass);
    f32(b, a.coneHighPass);
  }
  // Each slot byte is an index into the curve list that follows, and no count precedes the slots.
  // Indices are not checked against the list, which lets bankWithBadAttenuation name curve 9 when
  // there is one curve.
  for (uint8_t s : a.slots) u8(b, s);
  u8(b, uint8_t(a.curves.size()));
  for (const AttenuationCurveDef& c : a.curves) {
    u8(b, c.scaling);
    u16(b, uint16_t(c.points.size()));
    points(b, c.points);
  }
  writeParamCurves(b, a.paramCurves);
  addItem(kItemAttenuation, std::move(b));
}

// Makes one of two malformed attenuations. With badSlot the first slot names curve 9 in a list of
// one; without it the slot is valid but the list holds eight curves. Everything else in the bank
// is well formed, so a reader's reaction can be put down to that one property.
std::vector<uint8_t> bankWithBadAttenuation(bool badSlot) {
  BankWriter w(hashName32("BadAttenuation"));
  AttenuationBody a;
  a.slots[0] = badSlot ? 9 : 0;
  for (int i = 0; i < (badSlot ? 1 : 8); ++i) a.curves.push_back({0, {{0.0f, 0.0f, 4}, {100.0f, -1.0f, 4}}});
  w.addAttenuation(hashName32("bad_attenuation"), a);
  return w.build();
}

void BankWriter::addAction(uint32_t id, uint16_t actionType, uint32_t target) {
  ActionDef a;
  a.id = id;
  a.type = actionType;
  a.target = target;
  addAction(a);
}

// An action has a common head and then a tail whose layout depends on its type, so a new action
// code needs its own case below if it carries data.
void BankWriter::addAction(const ActionDef& a) {
  std::vector<uint8_t> b;
  u32(b, a.id);
  u16(b, a.type);
  u32(b, a.target);
  u8(b, a.targetIsBus ? 1 : 0);
  writeProps(b, a.properties, a.ranges);
  // The value block is 13 bytes long: a byte that gives the meaning, the value and its random
  // bounds. Seek does not use it, as it writes the same three floats behind a flag of its own.
  auto valueBlock = [&] {
    u8(b, a.valueMeaning);
    f32(b, a.value);
    f32(b, a.valueMin);
    f32(b, a.valueMax);
  };
  // The high byte of the type chooses the tail: 0x0403 falls into case 0x04. The low byte has no
  // influence on the layout, so 0x0102 and 0x0103 are written alike.
  switch (a.type >> 8) {
    case 0x01: case 0x06: case 0x07:  // stop, mute, unmute
      u8(b, a.curve);
      writeExceptions(b, a.exceptions);
      break;
    case 0x02: case 0x03:  // pause, resume
      u8(b, a.curve);
      u8(b, a.flag);
      writeExceptions(b, a.exceptions);
      break;
    case 0x04:  // play
      u8(b, a.curve);
      // A play action names the bank of its target, and this writer always gives its own ID. The
      // target should therefore be an item of the same bank.
      u32(b, bankId_);
      break;
    case 0x08: case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x0E: case 0x0F: case 0x20: case 0x30:
      u8(b, a.curve);
      valueBlock();
      writeExceptions(b, a.exceptions);
      break;
    case 0x12: case 0x19:  // set state, set switch
      u32(b, a.group);
      u32(b, a.member);
      break;
    case 0x13: case 0x14:  // set and reset game parameter
      u8(b, a.curve);
      u8(b, a.flag);
      valueBlock();
      writeExceptions(b, a.exceptions);
      break;
    case 0x1A: case 0x1B:  // effect bypass
      u8(b, a.bypass);
      u8(b, a.slotMask);
      writeExceptions(b, a.exceptions);
      break;
    case 0x1E:  // seek
      u8(b, a.seekIsFraction ? 1 : 0);
      f32(b, a.value);
      f32(b, a.valueMin);
      f32(b, a.valueMax);
      u8(b, a.snapToMarker ? 1 : 0);
      writeExceptions(b, a.exceptions);
      break;
    // Codes without a case end after their properties. An unknown code lands here too and raises
    // no error.
    default:  // use and unuse state, stop looping, trigger, release envelopes
      break;
  }
  addItem(kItemAction, std::move(b));
}

void BankWriter::addStateItem(uint32_t id, const std::vector<std::pair<uint8_t, float>>& properties) {
  std::vector<uint8_t> b;
  u32(b, id);
  u8(b, uint8_t(properties.size()));
  // IDs first and then values, as in writeProps, but without a range count behind them.
  for (const auto& p : properties) u8(b, p.first);
  for (const auto& p : properties) f32(b, p.second);
  addItem(kItemState, std::move(b));
}

void BankWriter::addEvent(uint32_t id, const std::vector<uint32_t>& actions) {
  std::vector<uint8_t> b;
  u32(b, id);
  // Actions are referred to by ID and may be added before or after the event. An empty list gives
  // an event with a zero count.
  u32(b, uint32_t(actions.size()));
  for (uint32_t a : actions) u32(b, a);
  addItem(kItemEvent, std::move(b));
}

// Adds the whole chain from event to action to sound and derives the three IDs from one name: "x",
// "x/sound" and "x/action". Using a name twice in a bank would repeat all three. The media has to
// be added separately with addMedia.
uint32_t BankWriter::addPlayEvent(const std::string& eventName, uint32_t mediaId, uint32_t mediaSize,
                                  uint32_t bus) {
  uint32_t eventId = hashName32(eventName);
  uint32_t soundId = hashName32(eventName + "/sound");
  uint32_t actionId = hashName32(eventName + "/action");
  NodeBody body;
  body.overrideBus = bus;
  addSound(soundId, mediaId, mediaSize, body);
  addAction(actionId, kActionPlay, soundId);
  addEvent(eventId, {actionId});
  return eventId;
}

void BankWriter::addBankName(uint32_t bankId, const std::string& name) { names_.push_back({bankId, name}); }

// Setting the flag is what makes build() write the settings chunk; without a call the chunk is
// absent, not empty. A second call replaces the first settings.
void BankWriter::setGlobalSettings(GlobalSettings s) {
  settings_ = std::move(s);
  hasSettings_ = true;
}

void BankWriter::setEnvironmentCurves(const std::array<EnvironmentCurve, 6>& c) {
  curves_ = c;
  hasCurves_ = true;
}

// Raw chunks are written last and unchanged. Giving one the tag of a regular chunk does not
// replace that chunk, and findChunk would return the earlier one.
void BankWriter::addRawChunk(uint32_t tag, std::vector<uint8_t> payload) { raw_.push_back({tag, std::move(payload)}); }

// Changes no member, so it can be called repeatedly with the same result; the corpus tool builds
// one writer anew for each malformation. The vector p serves as scratch space for several chunks
// and must be cleared before each use, or the previous payload would be written again.
std::vector<uint8_t> BankWriter::build() const {
  std::vector<uint8_t> out;
  std::vector<uint8_t> p;
  u32(p, version_);
  u32(p, bankId_);
  u32(p, language_);
  u16(p, nodeExtension_);
  u16(p, 0);
  u32(p, 0);
  // Padding lengthens the header chunk beyond its 20 bytes and moves what follows. It makes banks
  // that can only be read by going by the chunk size and not by a fixed header length.
  for (uint32_t i = 0; i < headerPadding_; ++i) p.push_back(0);
  chunk(out, chunkTag("BKHD"), p);

  if (hasSettings_) {
    p.clear();
    f32(p, settings_.volumeThresholdDb);
    u16(p, settings_.maxVoices);
    // Three lists follow one another here, each behind its own count: state groups with their
    // transition times, switch groups driven by a game parameter, and the parameters themselves.
    u32(p, uint32_t(settings_.stateGroups.size()));
    for (const auto& g : settings_.stateGroups) {
      u32(p, g.id);
      u32(p, g.defaultMs);
      u32(p, uint32_t(g.transitions.size()));
      for (const auto& t : g.transitions) {
        u32(p, t.from);
        u32(p, t.to);
        u32(p, t.ms);
      }
    }
    u32(p, uint32_t(settings_.switchGroups.size()));
    for (const auto& s : settings_.switchGroups) {
      u32(p, s.id);
      u32(p, s.gameParameter);
      u8(p, s.scaling);
      u32(p, uint32_t(s.points.size()));
      points(p, s.points);
    }
    u32(p, uint32_t(settings_.gameParameters.size()));
    for (const auto& g : settings_.gameParameters) {
      u32(p, g.id);
      f32(p, g.defaultValue);
      u32(p, g.rampMode);
      f32(p, g.rampUp);
      f32(p, g.rampDown);
      u8(p, g.binding);
    }
    chunk(out, chunkTag("STMG"), p);
  }
  if (hasCurves_) {
    p.clear();
    // No count is written: the array type fixes the number of curves at six, and a disabled curve
    // still takes its place.
    for (const auto& c : curves_) {
      u8(p, c.enabled ? 1 : 0);
      u8(p, c.scaling);
      u16(p, uint16_t(c.points.size()));
      points(p, c.points);
    }
    chunk(out, chunkTag("ENVS"), p);
  }
  if (!media_.empty()) {
    std::vector<uint8_t> index, data;
    for (const Media& m : media_) {
      while (data.size() % 16) data.push_back(0);
      // The padding above has to come before the offset is taken. After a first medium of 100
      // bytes the second starts at 112, a multiple of 16, while the first keeps its size of 100.
      // Offsets count from the start of the data payload, not of the bank, and nothing is padded
      // after the last medium.
      u32(index, m.id);
      u32(index, uint32_t(data.size()));
      u32(index, uint32_t(m.bytes.size()));
      bytes(data, m.bytes);
    }
    chunk(out, chunkTag("DIDX"), index);
    chunk(out, chunkTag("DATA"), data);
  }
  if (!items_.empty()) {
    p.clear();
    u32(p, uint32_t(items_.size()));
    for (const Item& it : items_) {
      u8(p, it.type);
      // The item size covers the body with its ID, but not the type byte or the size field. The
      // next item is therefore 5 + size bytes further on, the step that patchItemSize and
      // patchActionCode take.
      u32(p, uint32_t(it.body.size()));
      bytes(p, it.body);
    }
    chunk(out, chunkTag("HIRC"), p);
  }
  if (!names_.empty()) {
    p.clear();
    u32(p, 1);  // string type
    u32(p, uint32_t(names_.size()));
    for (const auto& n : names_) {
      u32(p, n.first);
      u8(p, uint8_t(n.second.size()));
      p.insert(p.end(), n.second.begin(), n.second.begin() + std::min<size_t>(n.second.size(), 255));
    }
    chunk(out, chunkTag("STID"), p);
  }
  for (const auto& r : raw_) chunk(out, r.first, r.second);
  return out;
}

bool BankWriter::write(const std::string& path) const { return writeFile(path, build()); }

std::vector<uint8_t> makeWavPcm16(uint32_t rate, uint16_t channels, const std::vector<int16_t>& samples) {
  MediaDesc d;
  d.sampleRate = rate;
  d.channels = channels;
  return makeMedia(d, samples);
}

// Returns the offset of the chunk's 8-byte header, not of its payload, or -1 if there is none. The
// tag is compared before the size is used, so a chunk with an impossible size is still found, but
// the search cannot get past it.
long findChunk(const std::vector<uint8_t>& bank, uint32_t tag) {
  size_t at = 0;
  while (at + 8 <= bank.size()) {
    if (rd32(bank, at) == tag) return long(at);
    // The sum is made in 64 bits so that a size close to 4 GB cannot wrap around to a small offset
    // and send the search backwards.
    uint64_t next = uint64_t(at) + 8 + rd32(bank, at + 4);
    if (next > bank.size()) break;
    at = size_t(next);
  }
  return -1;
}

// Works on its own copy; a length at or above the bank's size returns the bank unchanged.
std::vector<uint8_t> truncated(std::vector<uint8_t> bank, size_t keep) {
  if (keep < bank.size()) bank.resize(keep);
  return bank;
}

// Changes the size field and leaves the payload as it is. After a size that reaches past the end,
// findChunk no longer sees the chunks behind this one, so any patch to those has to be made first.
bool patchChunkSize(std::vector<uint8_t>& bank, uint32_t tag, uint32_t size) {
  long at = findChunk(bank, tag);
  if (at < 0) return false;
  wr32(bank, size_t(at) + 4, size);
  return true;
}

// The offset counts from the payload, 8 bytes after the header. The range check is made against
// the end of the bank, so the caller has to keep the offset inside the chunk. Returns false and
// changes nothing if the chunk is absent or the word does not fit.
bool patchChunkU32(std::vector<uint8_t>& bank, uint32_t tag, size_t offset, uint32_t value) {
  long at = findChunk(bank, tag);
  if (at < 0 || size_t(at) + 8 + offset + 4 > bank.size()) return false;
  wr32(bank, size_t(at) + 8 + offset, value);
  return true;
}

bool patchItemCount(std::vector<uint8_t>& bank, uint32_t count) { return patchChunkU32(bank, chunkTag("HIRC"), 0, count); }

bool patchItemSize(std::vector<uint8_t>& bank, size_t item, uint32_t size) {
  long at = findChunk(bank, chunkTag("HIRC"));
  if (at < 0) return false;
  // Twelve bytes are the chunk header (8) and the item count (4); the first item starts behind
  // them.
  size_t p = size_t(at) + 12;
  for (size_t i = 0; i < item; ++i) {
    if (p + 5 > bank.size()) return false;
    p += 5 + rd32(bank, p + 1);
  }
  // The target's own header must fit as well. On false the bank is untouched, because the single
  // write comes after all checks.
  if (p + 5 > bank.size()) return false;
  wr32(bank, p + 1, size);
  return true;
}

bool patchActionCode(std::vector<uint8_t>& bank, uint8_t code) {
  long at = findChunk(bank, chunkTag("HIRC"));
  if (at < 0) return false;
  size_t end = size_t(at) + 8 + rd32(bank, size_t(at) + 4);
  // The chunk size may already be patched to something larger than the bank, so the walk ends at
  // whichever limit comes first.
  if (end > bank.size()) end = bank.size();
  for (size_t p = size_t(at) + 12; p + 5 <= end; p += 5 + rd32(bank, p + 1)) {
    // Item header: type byte, u32 size; an action body starts with its ID
    // and then its u16 type, whose high byte is the code.
    if (bank[p] == kItemAction && p + 5 + 6 <= end) {
      // Five bytes of item header, four of ID and one for the low byte of the type lead to the
      // high byte. With code 0x21 the type 0x0403 becomes 0x2103. Only the first action in the
      // bank is changed.
      bank[p + 5 + 5] = code;
      return true;
    }
  }
  return false;
}

bool patchVersion(std::vector<uint8_t>& bank, uint32_t version) {
  return patchChunkU32(bank, chunkTag("BKHD"), 0, version);
}

bool patchMediaIndex(std::vector<uint8_t>& bank, size_t entry, int field, uint32_t value) {
  // An index entry is 12 bytes: field 0 is the media ID, 1 the offset and 2 the size. Entry 0 with
  // field 1 therefore patches the word at payload offset 4.
  return patchChunkU32(bank, chunkTag("DIDX"), entry * 12 + size_t(field) * 4, value);
}

// ---------------------------------------------------------------------------
// Example content

const char* const kExampleBanks[3] = {"Init.bnk", "Global_Audio.bnk", "Example.bnk"};
const char* const kExampleEvents[] = {"play_tone_low", "play_tone_high", "play_chord"};
// exampleBank spells these names again as literals in its controlEvent calls, so renaming one
// takes a change in both places. The same holds for the container events below.
const char* const kExampleControlEvents[] = {"play_group",      "stop_group",       "pause_group",
                                             "resume_group",    "set_group_volume", "set_music_battle",
                                             "set_intensity_high", "set_threat"};
const size_t kExampleControlEventCount = sizeof(kExampleControlEvents) / sizeof(kExampleControlEvents[0]);
const char* const kExampleContainerEvents[4] = {"play_random", "play_sequence", "play_intensity", "play_layers"};
const size_t kExampleEventCount = sizeof(kExampleEvents) / sizeof(kExampleEvents[0]);
const char* const kGlobalSounds[] = {"click", "sfx_on", "sfx_off", "music_on", "music_off", "gunshot"};
const size_t kGlobalSoundCount = sizeof(kGlobalSounds) / sizeof(kGlobalSounds[0]);

const char* const kExampleMediaEvents[2] = {"play_adpcm", "play_stream"};
const char* const kExampleEffectEvents[1] = {"play_chord_room"};
const uint32_t kExampleRoomReverbEffect = hashName32("Room Reverb");
const char* const kExampleModulatorEvents[2] = {"play_tremolo", "play_swell"};
const char* const kExampleCodec4Events[2] = {"play_tone_c4", "play_stream_c4"};
const char* const kExampleAacEvents[2] = {"play_tone_aac", "play_stream_aac"};
const char* const kExampleMusicEvent = "play_music";
const char* const kExampleSourceEvents[3] = {"source_tone", "source_sweep", "source_synth"};
const char* const kExampleMusicContainerEvents[2] = {"play_music_switch", "play_music_playlist"};

namespace {

constexpr uint32_t kExampleRate = 48000;

// Interleaved 16-bit sines at 48 kHz, one frequency per channel.
std::vector<int16_t> sines(const std::vector<float>& freqs, float seconds) {
  return sineChannels(freqs, kExampleRate, uint32_t(seconds * kExampleRate), 0.4f);
}

std::vector<uint8_t> tone(float freq, float seconds, uint16_t channels = 1) {
  return makeWavPcm16(kExampleRate, channels, sineSamples(freq, kExampleRate, uint32_t(seconds * kExampleRate), channels, 0.4f));
}

// A sound body that is 2D with panning off (positioning overridden, panning
// given and disabled) and outputs right under the master bus.
NodeBody underMasterBus() {
  NodeBody body;
  body.overrideBus = hashName32("Master Audio Bus");
  // Bits 1 and 2 make 3; without bit 8 writeNodeBody leaves out the 3D block.
  body.positioningBits = 1 | 2;
  return body;
}

}  // namespace

// In a switch curve the y value is not a number but the bits of a switch ID. It has to stay a bit
// copy all the way, with no arithmetic on y, because converting the ID to a float would round it.
CurvePoint switchPoint(float x, uint32_t switchId, uint32_t shape) {
  CurvePoint p = {x, 0.0f, shape};
  std::memcpy(&p.y, &switchId, 4);
  return p;
}

namespace {

// threatSlot becomes the binding byte of the "threat" parameter: 0 for the regular example bank, 9
// for initBankWithSlot9. Nothing else differs between the two.
BankWriter exampleInitBank(uint8_t threatSlot) {
  BankWriter init(hashName32("Init"));
  GlobalSettings gs;
  gs.volumeThresholdDb = -60.0f;
  gs.maxVoices = 48;
  gs.stateGroups.push_back({hashName32("music_state"), 500,
                            {{hashName32("menu"), hashName32("battle"), 250}}});
  // "threat" chooses the switch: "low" is placed at 0 and "high" at 50. The set_threat event of
  // the example bank sets 75, beyond the second point.
  gs.switchGroups.push_back({hashName32("intensity"), hashName32("threat"), 0,
                             {switchPoint(0.0f, hashName32("low")), switchPoint(50.0f, hashName32("high"))}});
  gs.gameParameters.push_back({hashName32("sfx_volume"), 100.0f, 0, 0.0f, 0.0f, 0});
  gs.gameParameters.push_back({hashName32("music_volume"), 100.0f, 0, 0.0f, 0.0f, 0});
  gs.gameParameters.push_back({hashName32("threat"), 0.0f, 0, 0.0f, 0.0f, threatSlot});
  init.setGlobalSettings(gs);
  std::array<EnvironmentCurve, 6> curves;
  for (auto& c : curves) {
    c.enabled = true;
    c.scaling = 2;
    c.points = {{0.0f, 0.0f, 4}, {100.0f, -24.0f, 4}};
  }
  init.setEnvironmentCurves(curves);
  // The master bus follows "sfx_volume": 0 dB at its default of 100.
  BusBody master;
  NodeCurve sfx;
  sfx.driver = hashName32("sfx_volume");
  sfx.target = 0;
  sfx.curveId = hashName32("Master Audio Bus/sfx_volume");
  sfx.points = {{0.0f, -96.3f, 4}, {100.0f, 0.0f, 4}};
  master.curves.push_back(sfx);
  init.addBus(hashName32("Master Audio Bus"), master);
  init.addBus(hashName32("Music"), hashName32("Master Audio Bus"));
  init.addBus(hashName32("SFX"), hashName32("Master Audio Bus"));
  init.addBankName(hashName32("Global_Audio"), "Global_Audio");
  init.addBankName(hashName32("Example"), "Example");
  // The music state "battle" raises the volume of what follows the group.
  init.addStateItem(hashName32("music_state.battle"), {{0, 3.0f}, {2, -100.0f}});
  return init;
}

// Declared ahead because exampleBanks uses it before the definition. The default argument belongs
// here and must not be repeated at the definition.
BankWriter exampleBank(std::string_view badMedia, const ExampleCodec4* codec4 = nullptr);

}  // namespace

std::vector<uint8_t> initBankWithSlot9() { return exampleInitBank(9).build(); }

// Without codec4 the example bank simply lacks the codec-4 and AAC sounds. The order is fixed as
// in kExampleBanks, with the settings bank first; the corpus tool takes it by index.
std::vector<std::pair<std::string, std::vector<uint8_t>>> exampleBanks(const ExampleCodec4* codec4) {
  std::vector<std::pair<std::string, std::vector<uint8_t>>> out;
  out.push_back({kExampleBanks[0], exampleInitBank(0).build()});

  BankWriter global(hashName32("Global_Audio"));
  for (size_t i = 0; i < kGlobalSoundCount; ++i) {
    uint32_t mediaId = 1000 + uint32_t(i);
    std::vector<uint8_t> wav = tone(440.0f + 110.0f * float(i), 0.05f);
    // The size has to be read before the vector is moved into the writer on the next line.
    uint32_t size = uint32_t(wav.size());
    global.addMedia(mediaId, std::move(wav));
    global.addPlayEvent(std::string("play_") + kGlobalSounds[i], mediaId, size, hashName32("Master Audio Bus"));
  }
  out.push_back({kExampleBanks[1], global.build()});

  out.push_back({kExampleBanks[2], exampleBank({}, codec4).build()});
  return out;
}

namespace {

// The media of Example.bnk's streamed sound: one second of stereo 16-bit PCM.
std::vector<uint8_t> exampleStreamMedia() {
  MediaDesc d;
  d.channels = 2;
  return makeMedia(d, sines({440.0f, 660.0f}, 1.0f));
}

// Sounds on the built-in source plug-ins (company 0, type source), each
// with its custom effect and a play event.
void addExampleSourceSounds(BankWriter& example, const NodeBody& direct) {
  ToneBlock toneBlock;  // 440 Hz at -12 dB for 1 s, one centre channel
  SignalGeneratorBlock sweep;
  sweep.levelDb = -12.0f;
  sweep.startFrequency = kExampleSweepHz[0];
  sweep.endFrequency = kExampleSweepHz[1];
  sweep.sweep = 1;
  sweep.sweepShape = 1;  // curved
  sweep.duration = 2.0f;
  SynthOneBlock synth;
  synth.frequency = kExampleSynthHz;
  synth.outputLevelDb = -12.0f;
  synth.noiseLevelDb = -96.0f;
  synth.osc[0].waveform = 3;  // sawtooth
  synth.osc[1].cents = 700;   // a fifth above
  synth.osc[1].levelDb = -6.0f;
  const struct {
    uint32_t pluginID;
    std::vector<uint8_t> block;
  } sounds[3] = {{100, pluginBlock(toneBlock)}, {102, pluginBlock(sweep)}, {148, pluginBlock(synth)}};
  for (uint32_t i = 0; i < 3; ++i) {
    // Each source takes three consecutive IDs: 4100 to 4102 for the first, up to 4108 for the
    // last. The order of the blocks above must match kExampleSourceEvents, since both are read
    // with the same index.
    const uint32_t effect = 4100 + 3 * i, sound = effect + 1, action = effect + 2;
    // The plug-in key has the type in its low bits and the plug-in ID in the upper 16: ID 100 with
    // type 2 gives 0x00640002.
    example.addPluginSound(sound, effect, 2u + (sounds[i].pluginID << 16), sounds[i].block, direct);
    example.addAction(action, kActionPlay, sound);
    example.addEvent(hashName32(kExampleSourceEvents[i]), {action});
  }
}

// Numbered media are kept apart by range: tones from 2000, group 2100, ADPCM 2200, codec 4 at
// 2300, music 2400, containers from 2500, AAC 2600, music bars from 2800 and the modulated tone at
// 4002. An addition needs a free number, because the writer does not check for duplicates.
BankWriter exampleBank(std::string_view badMedia, const ExampleCodec4* codec4) {
  BankWriter example(hashName32("Example"));
  // Every sound of the bank is 2D with panning off, right under the master bus.
  const NodeBody direct = underMasterBus();
  auto playEvent = [&](const std::string& name, const SoundSource& source) {
    uint32_t soundId = hashName32(name + "/sound");
    uint32_t actionId = hashName32(name + "/action");
    example.addSound(soundId, source, direct);
    example.addAction(actionId, kActionPlay, soundId);
    example.addEvent(hashName32(name), {actionId});
  };
  // Half a second of 16-bit sine at 48 kHz: two mono tones and a stereo
  // chord (a fifth: C4 on the left, G4 on the right).
  const std::vector<int16_t> tones[3] = {sines({220.0f}, 0.5f), sines({880.0f}, 0.5f), sines({261.63f, 392.0f}, 0.5f)};
  // The loop runs over kExampleEvents but reads tones by the same index, so a further event name
  // needs a further entry in tones.
  for (size_t i = 0; i < kExampleEventCount; ++i) {
    SoundSource source;
    source.mediaId = 2000 + uint32_t(i);
    std::vector<uint8_t> wav = makeWavPcm16(kExampleRate, i == 2 ? 2 : 1, tones[i]);
    // Only the first tone is replaced. The size below is taken from the replacement, so the media
    // index and the sound's record agree and the media bytes themselves are what is malformed.
    if (i == 0 && !badMedia.empty()) wav = malformedMedia(badMedia);
    source.size = uint32_t(wav.size());
    example.addMedia(source.mediaId, std::move(wav));
    playEvent(kExampleEvents[i], source);
    if (i == 2) {
      // The chord again, through the room reverb with its defaults (plug-in
      // 118 of company 0, an effect).
      example.addEffect({kExampleRoomReverbEffect, 3u + (118u << 16)});
      NodeBody reverberated = direct;
      reverberated.effects = {{0, kExampleRoomReverbEffect}};
      const std::string name = kExampleEffectEvents[0];
      // The same source record serves a second sound, so both play one medium and the bank stores
      // the chord once.
      example.addSound(hashName32(name + "/sound"), source, reverberated);
      example.addAction(hashName32(name + "/action"), kActionPlay, hashName32(name + "/sound"));
      example.addEvent(hashName32(name), {hashName32(name + "/action")});
    }
  }
  // A 440 Hz tone whose volume follows modulators: a 4 Hz sine LFO at
  // 50 % depth (the gain 1 - output: between 0.5 and 1), and a voice-scope
  // envelope (0.5 s attack, 0.5 s decay to 50 %, 0.5 s held, 0.5 s release;
  // the gain is its output) that stops the looping tone as it ends. The
  // modulators come first: the sounds' curves name them.
  {
    constexpr uint32_t kTremolo = 4000, kSwell = 4001, kMedia = 4002;
    ModulatorDef lfo{kTremolo};
    lfo.properties = {propF(2, 50.0f), propF(3, 0.0f), propF(4, 4.0f), propI(5, 0)};
    example.addModulator(lfo);
    ModulatorDef swell{kSwell, true};
    swell.properties = {propF(9, 0.5f), propF(10, 50.0f), propF(11, 0.5f), propF(12, 50.0f), propF(13, 0.5f),
                        propF(14, 0.5f)};
    example.addModulator(swell);
    SoundSource source;
    source.mediaId = kMedia;
    std::vector<uint8_t> wav = makeWavPcm16(kExampleRate, 1, sines({440.0f}, 1.0f));
    source.size = uint32_t(wav.size());
    example.addMedia(kMedia, std::move(wav));
    // The two curves run in opposite directions: a modulator output of 1 means -96.3 dB for the
    // tremolo and 0 dB for the swell. The order of the entries follows kExampleModulatorEvents.
    const struct {
      uint32_t modulator;
      float gainAt0, gainAt1;  // dB
      bool loops;
    } driven[2] = {{kTremolo, 0.0f, -96.3f, false}, {kSwell, -96.3f, 0.0f, true}};
    for (uint32_t i = 0; i < 2; ++i) {
      NodeBody body = direct;
      NodeCurve c;
      c.driver = driven[i].modulator;
      c.driverType = 2;
      c.target = 0;
      c.curveId = 4005 + i;
      c.points = {{0.0f, driven[i].gainAt0, 4}, {1.0f, driven[i].gainAt1, 4}};
      body.curves.push_back(c);
      // Property 58 is the loop setting: 0 loops without end, and the codec-4 tone below uses 3
      // for three passes. The endless loop is harmless here because the envelope stops the voice.
      if (driven[i].loops) body.properties.push_back(propI(58, 0));
      const std::string name = kExampleModulatorEvents[i];
      example.addSound(4003 + i, source, body);
      example.addAction(4007 + i, kActionPlay, 4003 + i);
      example.addEvent(hashName32(name), {4007 + i});
    }
  }
  // Half a second of IMA ADPCM in the bank, and a stereo sound streamed from
  // the loose file "3000.smd".
  SoundSource adpcm;
  adpcm.mediaId = 2200;
  adpcm.format = MediaFormat::Adpcm;
  MediaDesc adpcmDesc;
  adpcmDesc.format = MediaFormat::Adpcm;
  std::vector<uint8_t> adpcmMedia = makeMedia(adpcmDesc, sines({550.0f}, 0.5f));
  adpcm.size = uint32_t(adpcmMedia.size());
  example.addMedia(adpcm.mediaId, std::move(adpcmMedia));
  playEvent(kExampleMediaEvents[0], adpcm);
  SoundSource stream;
  // No medium is added for this sound: its data is the loose file that exampleStreamedFiles names
  // after the same ID, so the event needs that file next to the bank.
  stream.mediaId = kExampleStreamFileId;
  stream.fileId = kExampleStreamFileId;
  stream.streamType = SoundSource::kStreamed;
  playEvent(kExampleMediaEvents[1], stream);
  if (codec4) {
    // A codec-4 tone in the bank looping three passes, and a mono codec-4
    // sound streamed from "3001.smd".
    SoundSource tone;
    tone.mediaId = 2300;
    tone.format = MediaFormat::Codec4;
    tone.size = uint32_t(codec4->tone.size());
    example.addMedia(tone.mediaId, codec4->tone);
    NodeBody looping = direct;
    looping.properties.push_back(propI(58, 3));
    // playEvent always uses the plain body, so this looping sound adds its three items by hand,
    // with IDs derived in the same way.
    const uint32_t soundId = hashName32(std::string(kExampleCodec4Events[0]) + "/sound");
    const uint32_t actionId = hashName32(std::string(kExampleCodec4Events[0]) + "/action");
    example.addSound(soundId, tone, looping);
    example.addAction(actionId, kActionPlay, soundId);
    example.addEvent(hashName32(kExampleCodec4Events[0]), {actionId});
    SoundSource streamed;
    streamed.mediaId = kExampleCodec4StreamFileId;
    streamed.fileId = kExampleCodec4StreamFileId;
    streamed.format = MediaFormat::Codec4;
    streamed.streamType = SoundSource::kStreamed;
    playEvent(kExampleCodec4Events[1], streamed);
  }
  // Both AAC media must be present for either sound to be added; a codec4 argument without them
  // still gives the two codec-4 events.
  if (codec4 && !codec4->aacTone.empty() && !codec4->aacStream.empty()) {
    // An AAC tone in the bank, and a mono AAC sound streamed from "3002.smd".
    SoundSource tone;
    tone.mediaId = 2600;  // the containers take 2500 and up
    tone.format = MediaFormat::Aac;
    tone.size = uint32_t(codec4->aacTone.size());
    example.addMedia(tone.mediaId, codec4->aacTone);
    playEvent(kExampleAacEvents[0], tone);
    SoundSource streamed;
    streamed.mediaId = kExampleAacStreamFileId;
    streamed.fileId = kExampleAacStreamFileId;
    streamed.format = MediaFormat::Aac;
    streamed.streamType = SoundSource::kStreamed;
    playEvent(kExampleAacEvents[1], streamed);
  }

  // A grouping node on the SFX bus over two further sounds, and events that
  // drive it and the game syncs.
  const uint32_t group = hashName32("example_group");
  const uint32_t groupSounds[2] = {hashName32("example_group.a"), hashName32("example_group.b")};
  for (uint32_t i = 0; i < 2; ++i) {
    uint32_t mediaId = 2100 + i;
    std::vector<uint8_t> wav = tone(i ? 660.0f : 440.0f, 0.25f);
    uint32_t size = uint32_t(wav.size());
    example.addMedia(mediaId, std::move(wav));
    NodeBody body;
    body.properties = {propF(0, -3.0f)};
    example.addSound(groupSounds[i], mediaId, size, body);
  }
  NodeBody groupBody;
  groupBody.overrideBus = hashName32("SFX");
  groupBody.properties = {propF(0, -6.0f)};
  // The state item named here is added in exampleInitBank, not in this bank. The two hashes must
  // come from the same text, and the settings bank has to be loaded for the state to have an
  // effect.
  groupBody.stateGroups.push_back({hashName32("music_state"), 0, {{hashName32("battle"), hashName32("music_state.battle")}}});
  example.addGroupingNode(group, groupBody, {groupSounds[0], groupSounds[1]});
  // Takes the action by value, so setting the ID does not touch the caller's variable and one
  // ActionDef can be changed step by step for several events.
  auto controlEvent = [&](const char* name, ActionDef a) {
    uint32_t eventId = hashName32(name);
    a.id = hashName32(std::string(name) + "/action");
    example.addAction(a);
    example.addEvent(eventId, {a.id});
  };
  ActionDef a;
  a.type = 0x0403;
  a.target = groupSounds[0];
  controlEvent("play_group", a);
  a.type = 0x0102;
  a.target = group;
  controlEvent("stop_group", a);
  a.type = 0x0202;
  a.flag = 1;
  controlEvent("pause_group", a);
  a.type = 0x0302;
  // The variable is reused, so the 1 set for the pause event has to be cleared. The target remains
  // the group from stop_group onwards, while play_group starts just its first sound.
  a.flag = 0;
  controlEvent("resume_group", a);
  a.type = 0x0A02;
  a.value = -12.0f;
  controlEvent("set_group_volume", a);
  ActionDef st;
  st.type = 0x1204;
  st.group = hashName32("music_state");
  st.member = hashName32("battle");
  controlEvent("set_music_battle", st);
  ActionDef sw;
  sw.type = 0x1903;
  sw.group = hashName32("intensity");
  sw.member = hashName32("high");
  controlEvent("set_intensity_high", sw);
  ActionDef gp;
  gp.type = 0x1302;
  gp.target = hashName32("threat");
  gp.value = 75.0f;
  controlEvent("set_threat", gp);

  // Containers over short tones of their own: a random one, a continuous
  // sequence that crossfades, a switch container on "intensity" and a layer
  // container whose two looping tones "threat" crossfades.
  uint32_t containerMedia = 2500;
  // Each call takes the next media number, so the order of the calls fixes the numbering. Calls
  // inside a braced list run from left to right: the random container gets 2500, 2501 and 2502.
  auto childTone = [&](const std::string& name, float hz, float seconds, const NodeBody& body = {}) {
    std::vector<uint8_t> wav = tone(hz, seconds);
    const uint32_t size = uint32_t(wav.size());
    const uint32_t mediaId = containerMedia++;
    example.addMedia(mediaId, std::move(wav));
    const uint32_t id = hashName32(name);
    example.addSound(id, mediaId, size, body);
    return id;
  };
  auto playContainer = [&](const char* name, uint32_t target) {
    ActionDef p;
    p.type = 0x0403;
    p.target = target;
    controlEvent(name, p);
  };
  RandomSequenceDef random;
  random.id = hashName32("example_random");
  random.node = direct;
  random.children = {childTone("example_random.a", 330.0f, 0.3f), childTone("example_random.b", 440.0f, 0.3f),
                     childTone("example_random.c", 550.0f, 0.3f)};
  // Equal weights give the three tones the same chance; with avoidRepeat at 1 the tone just played
  // is left out of the next draw.
  for (uint32_t c : random.children) random.playlist.push_back({c, 50000});
  random.avoidRepeat = 1;
  example.addRandomSequence(random);
  playContainer("play_random", random.id);
  RandomSequenceDef sequence;
  sequence.id = hashName32("example_sequence");
  sequence.node = direct;
  sequence.children = {childTone("example_sequence.a", 523.25f, 1.0f), childTone("example_sequence.b", 659.25f, 1.0f)};
  for (uint32_t c : sequence.children) sequence.playlist.push_back({c, 50000});
  sequence.mode = 1;
  sequence.flags = 2 | 8 | 16;  // reset at each play, continuous, global
  sequence.transitionMode = 1;
  sequence.transitionMs = 200.0f;
  sequence.loopCount = 2;
  example.addRandomSequence(sequence);
  playContainer("play_sequence", sequence.id);
  SwitchContainerDef intensity;
  intensity.id = hashName32("example_intensity");
  intensity.node = direct;
  NodeBody looping;
  looping.properties.push_back(propI(58, 0));
  const uint32_t low = childTone("example_intensity.low", 196.0f, 0.5f, looping);
  const uint32_t high = childTone("example_intensity.high", 392.0f, 0.5f, looping);
  intensity.children = {low, high};
  intensity.group = hashName32("intensity");
  intensity.defaultSwitch = hashName32("low");
  intensity.continuousValidation = true;
  // Every switch value used here has one child, and "low" is also the default, so the container
  // has something to play before "intensity" has been set.
  intensity.lists = {{hashName32("low"), {low}}, {hashName32("high"), {high}}};
  intensity.settings = {{low, 0, 1, 300, 300}, {high, 0, 1, 300, 300}};
  example.addSwitchContainer(intensity);
  playContainer("play_intensity", intensity.id);
  LayerContainerDef layers;
  layers.id = hashName32("example_layers");
  layers.node = direct;
  const uint32_t calm = childTone("example_layers.calm", 261.63f, 0.5f, looping);
  const uint32_t tense = childTone("example_layers.tense", 311.13f, 0.5f, looping);
  layers.children = {calm, tense};
  LayerDef layer;
  layer.id = hashName32("example_layers/threat");
  layer.crossfadeParam = hashName32("threat");
  // The curves mirror each other: at a "threat" of 0 the calm tone has gain 1 and the tense one 0,
  // and at 100 it is the reverse. Both tones loop so that either can take over at any time.
  layer.associations = {{calm, {{0.0f, 1.0f, 4}, {100.0f, 0.0f, 4}}}, {tense, {{0.0f, 0.0f, 4}, {100.0f, 1.0f, 4}}}};
  layers.layers = {layer};
  example.addLayerContainer(layers);
  playContainer("play_layers", layers.id);

  // Music: one segment whose track plays a 5 s sine of its own from the
  // segment's start (the pre-entry included).
  const uint32_t musicMedia = 2400;
  std::vector<uint8_t> sine = tone(kExampleMusicHz, 5.0f);
  SoundSource musicSource;
  musicSource.mediaId = musicMedia;
  musicSource.size = uint32_t(sine.size());
  example.addMedia(musicMedia, std::move(sine));
  MusicTrack track;
  track.id = hashName32("example_music/track");
  track.sources = {musicSource};
  // The clip starts at 0, trims nothing and gives the length of its source in milliseconds. 5000.0
  // has to match the 5 seconds of the sine above and the segment's duration below.
  track.clips = {{0, musicMedia, 0.0, 0.0, 0.0, 5000.0}};
  example.addMusicTrack(track);
  MusicSegment segment;
  segment.id = hashName32("example_music");
  segment.body.node = underMasterBus();
  segment.body.children = {track.id};
  segment.body.overrideMeter = true;
  segment.durationMs = 5000.0;
  segment.cues = {{hashName32("entry"), 500.0, "entry"}, {hashName32("verse"), 2500.0, "verse"},
                  {hashName32("exit"), 4500.0, "exit"}};
  example.addMusicSegment(segment);
  ActionDef music;
  music.type = kActionPlay;
  music.target = segment.id;
  controlEvent(kExampleMusicEvent, music);

  // Music containers: segments of one bar (2 s at 120 BPM) whose track plays
  // a tone of its own (media and objects from 2800). A switch container
  // follows "music_state" (menu: calm, battle: fight) and moves at the next
  // bar with a 500 ms fade-out; a playlist plays three segments in turn.
  auto barSegment = [&](uint32_t id, float hz) {
    // The medium and the segment share one number, which works because media and items are kept in
    // separate lists. The track is an item too and needs its own ID, 100 higher: segment 2800 has
    // track 2900.
    const uint32_t media = id;
    std::vector<uint8_t> wav = tone(hz, 2.0f);
    SoundSource source;
    source.mediaId = media;
    source.size = uint32_t(wav.size());
    example.addMedia(media, std::move(wav));
    MusicTrack t;
    t.id = id + 100;
    t.sources = {source};
    t.clips = {{0, media, 0.0, 0.0, 0.0, 2000.0}};
    example.addMusicTrack(t);
    MusicSegment seg;
    seg.id = id;
    seg.body.node = underMasterBus();
    seg.body.children = {t.id};
    seg.body.overrideMeter = true;
    seg.durationMs = 2000.0;
    seg.cues = {{hashName32("entry"), 0.0, "entry"}, {hashName32("exit"), 2000.0, "exit"}};
    example.addMusicSegment(seg);
    return id;
  };
  const uint32_t menuSegment = barSegment(2800, 261.63f), battleSegment = barSegment(2801, 311.13f);
  MusicSwitch musicSwitch;
  musicSwitch.id = 2810;
  musicSwitch.body.node = underMasterBus();
  musicSwitch.body.children = {menuSegment, battleSegment};
  MusicRule nextBar;
  nextBar.syncType = 2;
  nextBar.fadeOut = {500, 4, 0};
  musicSwitch.rules = {nextBar};
  musicSwitch.arguments = {{hashName32("music_state"), 1}};
  std::vector<std::pair<uint32_t, uint32_t>> leaves = {{hashName32("menu"), menuSegment}, {hashName32("battle"), battleSegment}};
  // The leaves are placed in ascending order of their keys. The keys are hashes, whose order has
  // nothing to do with that of the names, so they are sorted here and not written down in a fixed
  // order.
  std::sort(leaves.begin(), leaves.end());
  // The root stands at index 0 and says that its children begin at index 1 and number two, which
  // is where the loop below puts the leaves.
  musicSwitch.tree = {decisionInner(0, 1, 2)};
  for (const auto& l : leaves) musicSwitch.tree.push_back({l.first, l.second});
  example.addMusicSwitch(musicSwitch);
  const uint32_t parts[3] = {barSegment(2802, 329.63f), barSegment(2803, 392.0f), barSegment(2804, 440.0f)};
  MusicPlaylist playlist;
  playlist.id = 2811;
  playlist.body.node = underMasterBus();
  playlist.body.children = {parts[0], parts[1], parts[2]};
  playlist.rules = {MusicRule()};
  MusicPlaylistItem root;
  root.itemId = 2820;
  // Has to equal the number of leaves pushed behind the root in the loop below.
  root.childCount = 3;
  playlist.items = {root};
  for (uint32_t i = 0; i < 3; ++i) {
    MusicPlaylistItem leaf;
    leaf.itemId = 2821 + i;
    leaf.segment = parts[i];
    playlist.items.push_back(leaf);
  }
  example.addMusicPlaylist(playlist);
  for (uint32_t i = 0; i < 2; ++i) {
    ActionDef play;
    play.type = kActionPlay;
    // Index 0 is the switch container and 1 the playlist, in the order of
    // kExampleMusicContainerEvents.
    play.target = i ? playlist.id : musicSwitch.id;
    controlEvent(kExampleMusicContainerEvents[i], play);
  }
  addExampleSourceSounds(example, direct);
  return example;
}

}  // namespace

// Each name is the file ID used by the matching streamed sound plus ".smd". The PCM file is always
// returned; the others depend on codec4 and, for AAC, on a stream that is not empty.
std::vector<std::pair<std::string, std::vector<uint8_t>>> exampleStreamedFiles(const ExampleCodec4* codec4) {
  std::vector<std::pair<std::string, std::vector<uint8_t>>> out = {
      {std::to_string(kExampleStreamFileId) + ".smd", exampleStreamMedia()}};
  if (codec4) out.push_back({std::to_string(kExampleCodec4StreamFileId) + ".smd", codec4->stream});
  if (codec4 && !codec4->aacStream.empty())
    out.push_back({std::to_string(kExampleAacStreamFileId) + ".smd", codec4->aacStream});
  return out;
}

std::vector<uint8_t> exampleBankWithMalformedMedia(std::string_view kind) {
  // A first call with a small size finds out whether the kind is known before the whole bank is
  // built. An empty result tells the caller that it is not a media kind, and the command line tool
  // then tries its other malformations.
  if (malformedMedia(kind, 16).empty()) return {};
  return exampleBank(kind).build();
}

// Writes the banks and then the streamed files, and stops at the first failure; files written
// before that remain. An existing directory is not an error, and error may be null if the text is
// not wanted.
bool writeExampleBanks(const std::string& resourceDir, std::string* error, const ExampleCodec4* codec4) {
  std::string dir = resourceDir + "/Audio/iOS/";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) {
    if (error) *error = "cannot create " + dir + ": " + ec.message();
    return false;
  }
  auto files = exampleBanks(codec4);
  for (auto& f : exampleStreamedFiles(codec4)) files.push_back(std::move(f));
  for (const auto& b : files) {
    if (!writeFile(dir + b.first, b.second)) {
      if (error) *error = "cannot write " + dir + b.first;
      return false;
    }
  }
  return true;
}

// One event starts two sounds, one from media in the bank and one from a loose file, so that their
// start can be compared. The caller has to supply the file for streamFileId, since the bank only
// refers to it.
std::vector<uint8_t> pairedPlayBank(const std::string& bankName, const std::string& eventName,
                                    std::vector<uint8_t> memoryMedia, uint32_t streamFileId, PairedPlayDelay memory,
                                    PairedPlayDelay streamed) {
  BankWriter bank(hashName32(bankName));
  SoundSource inMemory;
  inMemory.mediaId = hashName32(eventName + "/memory");
  inMemory.size = uint32_t(memoryMedia.size());
  bank.addMedia(inMemory.mediaId, std::move(memoryMedia));
  SoundSource fromFile;
  fromFile.mediaId = streamFileId;
  fromFile.fileId = streamFileId;
  fromFile.streamType = SoundSource::kStreamed;
  const SoundSource sources[2] = {inMemory, fromFile};
  const PairedPlayDelay delays[2] = {memory, streamed};
  const char* const kinds[2] = {"/memory", "/streamed"};
  std::vector<uint32_t> actions;
  for (int i = 0; i < 2; ++i) {
    NodeBody body = underMasterBus();
    // The two delays are set in different places: this one is a property of the sound, in seconds
    // as a float, while actionMs below is an integer property of the action, in milliseconds. They
    // can be combined, and a zero leaves the property out altogether.
    if (delays[i].initialSeconds > 0.0f) body.properties = {propF(59, delays[i].initialSeconds)};
    ActionDef play;
    play.id = hashName32(eventName + kinds[i] + "/action");
    play.type = kActionPlay;
    play.target = hashName32(eventName + kinds[i] + "/sound");
    if (delays[i].actionMs) play.properties = {propI(14, int32_t(delays[i].actionMs))};
    bank.addSound(play.target, sources[i], body);
    bank.addAction(play);
    actions.push_back(play.id);
  }
  bank.addEvent(hashName32(eventName), actions);
  return bank.build();
}

std::vector<uint8_t> makeSizedBank(uint32_t bankId, size_t mediaBytes, uint32_t mediaCount, uint32_t itemCount) {
  BankWriter w(bankId);
  // Avoids a division by zero on the next line; a request for no media yields one medium with all
  // the bytes.
  if (mediaCount == 0) mediaCount = 1;
  // The division drops the remainder, so the total can fall short by up to mediaCount - 1 bytes.
  // One megabyte over 64 media gives 16,384 bytes each.
  size_t each = mediaBytes / mediaCount;
  for (uint32_t i = 0; i < mediaCount; ++i) w.addMedia(100000 + i, patternedBytes(each, i));
  // These items have the type of a sound but hold filler after the ID, 28 bytes in all. They give
  // the item chunk bulk and cannot be played.
  for (uint32_t i = 0; i < itemCount; ++i) w.addOpaqueItem(kItemSound, 0x10000000u + i, 24);
  return w.build();
}

}  // namespace sndcontent
