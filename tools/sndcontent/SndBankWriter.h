// Bank writer for tests, fuzz corpora, benchmarks and the example content:
// the chunk framing, every chunk the engine reads (BKHD, DIDX, DATA, HIRC,
// STID, STMG, ENVS), hierarchy items, sounds on media in the bank or
// streamed, and malformed banks on request. Media files themselves are made
// by SndMediaWriter.h. Plain C++ with the standard library.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tools/sndcontent/SndMediaWriter.h"

namespace sndcontent {

constexpr uint32_t kBankVersion = 112;

// Four-character chunk tag as the engine compares it (little-endian).
constexpr uint32_t chunkTag(const char (&s)[5]) {
  return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
         uint32_t(uint8_t(s[3])) << 24;
}

struct CurvePoint {
  float x;
  float y;
  uint32_t shape;
};

struct StateTransition {
  uint32_t from;
  uint32_t to;
  uint32_t ms;
};
struct StateGroupDef {
  uint32_t id;
  uint32_t defaultMs;
  std::vector<StateTransition> transitions;
};
// A point of a parameter-driven switch group: its y carries the switch ID's
// raw 32-bit pattern.
CurvePoint switchPoint(float x, uint32_t switchId, uint32_t shape = 9);

struct SwitchGroupDef {
  uint32_t id;
  uint32_t gameParameter;
  uint8_t scaling;
  std::vector<CurvePoint> points;
};
struct GameParameterDef {
  uint32_t id;
  float defaultValue;
  uint32_t rampMode = 0;   // 0 none, 1 slew rate, 2 filtering over time
  float rampUp = 0.0f;     // units per second (mode 1) or seconds (mode 2)
  float rampDown = 0.0f;
  uint8_t binding = 0;     // built-in slot 1-6, 0 none
};
struct GlobalSettings {
  float volumeThresholdDb = -50.0f;
  uint16_t maxVoices = 64;
  std::vector<StateGroupDef> stateGroups;
  std::vector<SwitchGroupDef> switchGroups;
  std::vector<GameParameterDef> gameParameters;
};
struct EnvironmentCurve {
  bool enabled = false;
  uint8_t scaling = 0;
  std::vector<CurvePoint> points;
};

// Hierarchy item types.
enum : uint8_t {
  kItemState = 1,
  kItemSound = 2,
  kItemAction = 3,
  kItemEvent = 4,
  kItemRandomSequence = 5,
  kItemSwitch = 6,
  kItemGrouping = 7,
  kItemBus = 8,
  kItemLayer = 9,
  kItemMusicSegment = 10,
  kItemMusicTrack = 11,
  kItemMusicSwitch = 12,
  kItemMusicPlaylist = 13,
  kItemAttenuation = 14,
  kItemDialogueEvent = 15,
  kItemSkipped16 = 16,
  kItemAuxBus = 20,
  kItemEffectShareSet = 18,
  kItemCustomEffect = 19,
  kItemLfo = 21,
  kItemEnvelope = 22,
};

// Action types used by the example content.
constexpr uint16_t kActionPlay = 0x0403;
constexpr uint16_t kActionStopAll = 0x0104;

// A property of a node or an action: ID and its 4-byte value (f32 or i32 by
// property), or a {minimum, maximum} range.
struct PropertyValue {
  uint8_t id;
  uint32_t raw;
};
PropertyValue propF(uint8_t id, float value);
PropertyValue propI(uint8_t id, int32_t value);
struct PropertyRange {
  uint8_t id;
  uint32_t rawMin;
  uint32_t rawMax;
};
PropertyRange rangeF(uint8_t id, float lo, float hi);
PropertyRange rangeI(uint8_t id, int32_t lo, int32_t hi);

// The common part of sound, container and grouping-node bodies.
struct NodeEffect {
  uint8_t slot;
  uint32_t effectId;
  bool shareset = false;
  bool rendered = false;
};
struct NodeStateGroup {
  uint32_t group;
  uint8_t syncType = 0;
  std::vector<std::pair<uint32_t, uint32_t>> states;  // {state ID, state object ID}
};
struct NodeCurve {
  uint32_t driver;  // game parameter (or modulator with driverType 2)
  uint8_t driverType = 0;
  uint8_t accumulation = 1;
  uint8_t target;
  uint32_t curveId;
  uint8_t scaling = 0;
  std::vector<CurvePoint> points;
};
struct NodeBody {
  bool overrideParentEffects = false;
  uint8_t bypassBits = 0;
  std::vector<NodeEffect> effects;
  uint8_t overrideAttachedEffect = 0;
  uint32_t overrideBus = 0;
  uint32_t parent = 0;
  uint8_t priorityBits = 0;  // bit 0 override priority, 1 distance offset, 2-5 MIDI bits
  std::vector<PropertyValue> properties;
  std::vector<PropertyRange> ranges;
  // Positioning: bits P (bit 0 override, 1 panning given, 2 2D panning,
  // 3 3D information, 4-7 record flags); with bit 3 the 3D bits and the
  // attenuation, and for 3D position types other than 1 the path part.
  uint8_t positioningBits = 0;
  uint8_t bits3d = 1;
  uint32_t attenuation = 0;
  uint8_t pathMode = 0;
  uint32_t pathTransitionMs = 0;
  std::vector<std::array<float, 4>> vertices;
  std::vector<std::array<uint32_t, 5>> playList;  // item (2 words) and three ranges
  uint8_t auxBits = 0;  // bits 0-2 override and use flags, bit 3 the four IDs follow
  std::array<uint32_t, 4> auxBuses = {0, 0, 0, 0};
  uint8_t advancedBits = 0;
  uint8_t virtualQueue = 0;
  uint16_t maxInstances = 0;
  uint8_t belowThreshold = 0;
  uint8_t advancedBitsE = 0;
  std::vector<NodeStateGroup> stateGroups;
  std::vector<NodeCurve> curves;
};

// An effect item (type 18 shareset, 19 custom effect): the plug-in key (all
// bits set: none), its packed parameter block, media by index, the game
// parameters or modulators that drive its parameters (`target` is the
// plug-in parameter) and the base values they act on.
struct EffectItemDef {
  EffectItemDef(uint32_t id_, uint32_t key = 0xFFFFFFFFu, std::vector<uint8_t> block = {})
      : id(id_), pluginKey(key), params(std::move(block)) {}
  uint32_t id;
  uint32_t pluginKey;
  std::vector<uint8_t> params;
  std::vector<std::pair<uint8_t, uint32_t>> media;  // {index, media ID}
  std::vector<NodeCurve> bindings;
  std::vector<std::pair<uint8_t, float>> trailing;  // {key, value}
  bool shareset = true;
};

// A modulator (type 21 LFO, 22 envelope): its properties, their random
// ranges and the game parameters that drive its own parameters (42-48 of
// the LFO, 50-55 of the envelope; `target` is the parameter).
struct ModulatorDef {
  ModulatorDef(uint32_t id_, bool envelope_ = false) : id(id_), envelope(envelope_) {}
  uint32_t id;
  bool envelope;
  std::vector<PropertyValue> properties;
  std::vector<PropertyRange> ranges;
  std::vector<NodeCurve> curves;
};

// A bus body: parent, properties, limits, channel configuration, ducks,
// effects, mixer plug-in, state groups and game-parameter curves.
struct BusDuck {
  uint32_t target;
  float volume;  // dB
  int32_t fadeOutMs = 0;
  int32_t fadeInMs = 0;
  uint8_t curve = 4;
  uint8_t property = 0;  // 0 voice volume, 5 bus volume
};
struct BusBody {
  uint32_t parent = 0;
  std::vector<PropertyValue> properties;
  uint8_t bitsA = 0;  // bit 0 bus positioning, bit 1 2D panning
  uint8_t bitsB = 0;  // bit 0 newest first, 1 use virtual, 2 limit scope, 3 mute by flag
  uint16_t maxInstances = 0;
  uint32_t channelConfig = 0;
  uint8_t bitsE = 0;  // bit 0 own mix bus
  int32_t recoveryMs = 0;
  float maxDuckVolume = -96.3f;
  std::vector<BusDuck> ducks;
  uint8_t bypassBits = 0;
  std::vector<NodeEffect> effects;
  uint32_t mixerPlugin = 0;
  bool mixerShareset = false;
  uint8_t bitsX = 0;
  std::vector<NodeStateGroup> stateGroups;
  std::vector<NodeCurve> curves;
};

// An attenuation body: cone, the 7 curve slots (255 none), the curves and
// the game-parameter curves.
struct AttenuationCurveDef {
  uint8_t scaling = 0;
  std::vector<CurvePoint> points;
};
struct AttenuationBody {
  bool cone = false;
  float coneInside = 0, coneOutside = 0, coneOutsideVolume = 0, coneLowPass = 0, coneHighPass = 0;
  std::array<uint8_t, 7> slots = {255, 255, 255, 255, 255, 255, 255};
  std::vector<AttenuationCurveDef> curves;
  std::vector<NodeCurve> paramCurves;
};

// An action body: the common part and the class part of its code.
struct ActionDef {
  uint32_t id;
  uint16_t type;  // code << 8 | scope
  uint32_t target = 0;
  bool targetIsBus = false;
  std::vector<PropertyValue> properties;
  std::vector<PropertyRange> ranges;
  uint8_t curve = 4;
  uint8_t flag = 0;  // pause: include delayed resumes; resume: master; game parameter: bypass interpolation
  std::vector<std::pair<uint32_t, bool>> exceptions;
  // Value block of the value actions, and the seek position with its range.
  uint8_t valueMeaning = 1;
  float value = 0.0f, valueMin = 0.0f, valueMax = 0.0f;
  bool seekIsFraction = false, snapToMarker = false;
  uint32_t group = 0, member = 0;  // set state / set switch
  uint8_t bypass = 0, slotMask = 0;  // effect bypass
};

// The source record of a sound.
struct SoundSource {
  enum StreamType : uint8_t {
    kInMemory = 0,       // media in the bank (addMedia)
    kStreamed = 1,       // media read from the file `fileId`
    kStreamedStart = 2,  // streamed; its first `size` bytes are in the bank too
  };
  uint32_t mediaId = 0;
  // In memory: the media size. Streamed with its start: the size of that
  // start (see mediaStart). Streamed: bytes to keep in memory, usually 0.
  uint32_t size = 0;
  MediaFormat format = MediaFormat::Pcm16;
  uint8_t streamType = kInMemory;
  // Streamed: the file that holds the media, a loose "<fileId>.smd" or a
  // media entry of a file package; 0 in memory (the bank's ID is written).
  uint32_t fileId = 0;
  uint32_t fileOffset = 0;  // not written for kStreamedStart
  uint8_t sourceBits = 0;
  // A source plug-in instead of media (pluginKey not 0, type 2): mediaId
  // names the effect item that carries the plug-in and its parameters, and
  // the record carries the packed block too.
  uint32_t pluginKey = 0;
  std::vector<uint8_t> pluginParams;
};

// Music items. The common part of segments and containers: MIDI flags, the
// node body, children (written before), the meter and the stingers.
struct MusicStinger {
  uint32_t trigger;
  uint32_t segment = 0;
  uint32_t syncType = 2;
  uint32_t cueFilter = 0;
  uint32_t dontRepeatMs = 0;
  uint32_t lookAheadCount = 0;
};
struct MusicNodeBody {
  uint8_t midiFlags = 0;  // bit 1 tempo source, bit 2 target
  NodeBody node;
  std::vector<uint32_t> children;
  double gridMs = 0.0, gridOffsetMs = 0.0;
  float tempo = 120.0f;
  uint8_t beats = 4, beatValue = 4;
  bool overrideMeter = false;
  std::vector<MusicStinger> stingers;
};
struct MusicCue {
  uint32_t id;
  double positionMs;
  std::string name;  // empty: none
};
struct MusicSegment {
  uint32_t id;
  MusicNodeBody body;
  double durationMs = 0.0;
  std::vector<MusicCue> cues;  // entry first, exit last
};
struct MusicClip {
  uint32_t subTrack = 0;
  uint32_t sourceId = 0;
  double playAtMs = 0.0, beginTrimMs = 0.0, endTrimMs = 0.0, sourceDurationMs = 0.0;
};
// Automation points: time in seconds, value, interpolation.
struct MusicAutomation {
  uint32_t clipIndex = 0;
  uint32_t type = 0;  // 0 volume, 1 low-pass, 2 high-pass, 3 fade-in, 4 fade-out
  std::vector<CurvePoint> points;
};
struct MusicFade {
  uint32_t ms = 0;
  uint32_t curve = 4;
  int32_t offsetMs = 0;
};
struct MusicSwitchTrack {
  uint8_t groupType = 0;  // 0 switch group, 1 state group
  uint32_t group = 0;
  uint32_t defaultSwitch = 0;
  std::vector<uint32_t> switches;  // the value of each sub-track
  MusicFade fadeOut;
  uint32_t syncType = 0;
  uint32_t cueFilter = 0;
  MusicFade fadeIn;
};
struct MusicTrack {
  uint32_t id;
  uint8_t midiFlags = 0;
  std::vector<SoundSource> sources;  // each names its media by mediaId (the clip's source ID)
  std::vector<MusicClip> clips;
  uint32_t subTracks = 1;
  std::vector<MusicAutomation> automations;
  NodeBody node;
  uint8_t trackType = 0;  // 0 normal, 1 random step, 2 sequence step, 3 switch
  MusicSwitchTrack switchTrack;
  uint32_t lookAheadMs = 0;
};

// A MIDI clip (the media of a source of codec 16): ticks per quarter
// (big-endian), tempo (float), then {delta, event} pairs. An event with a
// first byte below 0x80 uses the running status; system-exclusive and meta
// events carry their length as a variable-length quantity.
struct MidiClip {
  uint16_t ticksPerQuarter = 480;
  float tempo = 120.0f;
  std::vector<uint8_t> data;  // the events as written
  MidiClip& event(uint32_t delta, std::vector<uint8_t> bytes);
  MidiClip& sysex(uint32_t delta, const std::vector<uint8_t>& payload);
  MidiClip& meta(uint32_t delta, uint8_t type, const std::vector<uint8_t>& payload);
  // The blob; dropLast > 0 cuts that many bytes off its end.
  std::vector<uint8_t> build(size_t dropLast = 0) const;
};
void writeVarLen(std::vector<uint8_t>& b, uint32_t v);

// A random/sequence container (item type 5).
struct RandomSequenceDef {
  uint32_t id;
  NodeBody node;
  std::vector<uint32_t> children;  // written before the container
  uint16_t loopCount = 1;           // 0 infinite
  int16_t loopMin = 0, loopMax = 0;
  float transitionMs = 0.0f, transitionMin = 0.0f, transitionMax = 0.0f;
  uint16_t avoidRepeat = 0;
  uint8_t transitionMode = 0;  // 0 none, 1-2 crossfade, 3 delay, 4 sample-accurate, 5 trigger rate
  uint8_t randomType = 0;      // 0 standard, 1 shuffle
  uint8_t mode = 0;            // 0 random, 1 sequence
  // Bit 1 reset the position at each play, 2 turn back at the end, 3
  // continuous, 4 global scope.
  uint8_t flags = 2 | 16;
  std::vector<std::pair<uint32_t, uint32_t>> playlist;  // {child, weight}; 50000 is the plain weight
};
// A switch container (item type 6).
struct SwitchChildDef {
  uint32_t child;
  uint8_t bits = 0;  // bit 0 first play only, bit 1 keep playing across values
  uint8_t mode = 0;  // 1 stop with the fade-out on a change away, else play to the end
  int32_t fadeOutMs = 0, fadeInMs = 0;
};
struct SwitchContainerDef {
  uint32_t id;
  NodeBody node;
  uint8_t groupType = 0;  // 0 switch group, 1 state group
  uint32_t group = 0;
  uint32_t defaultSwitch = 0;
  bool continuousValidation = false;
  std::vector<uint32_t> children;
  std::vector<std::pair<uint32_t, std::vector<uint32_t>>> lists;  // {switch, children}
  std::vector<SwitchChildDef> settings;
};
// A layer container (item type 9) with its crossfade layers.
struct LayerAssociation {
  uint32_t child;
  std::vector<CurvePoint> crossfade;
};
struct LayerDef {
  uint32_t id;
  std::vector<NodeCurve> curves;  // on the layer's children (volume 0, pitch 2, low-pass 3, high-pass 4)
  uint32_t crossfadeParam = 0;
  uint8_t crossfadeKind = 0;
  std::vector<LayerAssociation> associations;
};
struct LayerContainerDef {
  uint32_t id;
  NodeBody node;
  std::vector<uint32_t> children;
  std::vector<LayerDef> layers;
};
// A decision-tree node of a dialogue event: leaf {key, audio node}, or an
// inner node {key, first child, child count}; weight and probability 0-100.
struct DecisionNode {
  uint32_t key;
  uint32_t value;  // leaf: audio node; inner: first child | count << 16
  uint16_t weight = 50;
  uint16_t probability = 100;
};
inline DecisionNode decisionInner(uint32_t key, uint16_t first, uint16_t count) {
  return {key, uint32_t(first) | uint32_t(count) << 16, 50, 100};
}
struct DialogueEventDef {
  uint32_t id;
  uint8_t probability = 100;
  std::vector<std::pair<uint32_t, uint8_t>> arguments;  // {group, type}
  uint8_t mode = 0;  // 0 best match, else weighted
  std::vector<DecisionNode> nodes;
};

// Music containers (item types 12 and 13): transition rules, then the
// container's own body. ID lists are written sorted.
struct MusicTransitionSegment {
  uint32_t segment = 0;
  MusicFade fadeIn, fadeOut;
  bool playPreEntry = false, playPostExit = false;
};
constexpr uint32_t kMusicAny = 0xFFFFFFFFu;
struct MusicRule {
  std::vector<uint32_t> sources{kMusicAny};
  std::vector<uint32_t> destinations{kMusicAny};
  MusicFade fadeOut;
  uint32_t syncType = 7;  // exit cue
  uint32_t cueFilter = 0;
  bool playPostExit = false;
  MusicFade fadeIn;
  uint32_t destinationCueFilter = 0;
  uint32_t jumpToItem = 0;
  uint16_t entryType = 0;  // 0 entry cue, 1 same time, 2 random cue, 3 random user cue
  bool playPreEntry = false;
  bool matchSourceCue = false;
  bool hasSegment = false;
  MusicTransitionSegment segment;
};
// A playlist item (30 bytes): a leaf when segment is not 0, else a group
// followed by its childCount children, depth first.
struct MusicPlaylistItem {
  uint32_t segment = 0;
  uint32_t itemId = 0;
  uint32_t childCount = 0;
  uint32_t mode = 0;  // 0 sequence continuous, 1 sequence step, 2 random continuous, 3 random step
  uint16_t loopCount = 1;  // 0 forever
  int16_t loopMin = 0, loopMax = 0;
  uint32_t weight = 50000;
  uint16_t avoidRepeat = 0;
  bool shuffle = false;
};
struct MusicPlaylist {
  uint32_t id;
  MusicNodeBody body;  // children: the segments, written before
  std::vector<MusicRule> rules;
  std::vector<MusicPlaylistItem> items;
};
struct MusicSwitch {
  uint32_t id;
  MusicNodeBody body;
  std::vector<MusicRule> rules;
  bool continuePlaying = true;
  std::vector<std::pair<uint32_t, uint8_t>> arguments;  // {group, type: 0 switch, 1 state}
  uint8_t treeMode = 0;
  std::vector<DecisionNode> tree;
};

class BankWriter {
 public:
  explicit BankWriter(uint32_t bankId, uint32_t version = kBankVersion);

  // Header fields beyond ID and version.
  void setLanguage(uint32_t languageId) { language_ = languageId; }
  void setNodeExtension(uint16_t flag) { nodeExtension_ = flag; }
  // Extra payload bytes after the 20 header bytes (ignored by readers).
  void setHeaderPadding(uint32_t bytes) { headerPadding_ = bytes; }

  // Media: one DIDX entry and its bytes in DATA (each aligned to 16 bytes).
  void addMedia(uint32_t mediaId, std::vector<uint8_t> bytes);

  // Hierarchy items in the order given.
  void addItem(uint8_t type, std::vector<uint8_t> body);
  // An item whose body is its ID followed by `extra` filler bytes.
  void addOpaqueItem(uint8_t type, uint32_t id, uint32_t extra = 8);
  // A sound whose source record names media kept in this bank (16-bit PCM),
  // then the common node body.
  void addSound(uint32_t id, uint32_t mediaId, uint32_t mediaSize, const NodeBody& body = {});
  // A sound on any source the writer knows: media in this bank, streamed
  // from a file, or streamed with its start in this bank.
  void addSound(uint32_t id, const SoundSource& source, const NodeBody& body = {});
  // A sound that plays a source plug-in: the custom effect `effectId` with
  // the plug-in key and its packed parameter block, and the sound on it.
  void addPluginSound(uint32_t id, uint32_t effectId, uint32_t pluginKey, std::vector<uint8_t> block,
                      const NodeBody& body = {});
  // A grouping node over children written before it.
  void addGroupingNode(uint32_t id, const NodeBody& body, const std::vector<uint32_t>& children);
  // Containers (children written before them) and dialogue events.
  void addRandomSequence(const RandomSequenceDef& def);
  void addSwitchContainer(const SwitchContainerDef& def);
  void addLayerContainer(const LayerContainerDef& def);
  void addDialogueEvent(const DialogueEventDef& def);
  // A bus (or auxiliary bus) with its parent bus and every list empty.
  void addBus(uint32_t id, uint32_t parentBus, bool aux = false);
  // A bus (or auxiliary bus) with every field of its body.
  void addBus(uint32_t id, const BusBody& body, bool aux = false);
  // Music items (a segment after its tracks).
  void addMusicTrack(const MusicTrack& track);
  void addMusicSegment(const MusicSegment& segment);
  void addMusicPlaylist(const MusicPlaylist& playlist);
  void addMusicSwitch(const MusicSwitch& container);
  // An LFO or envelope modulator.
  void addModulator(const ModulatorDef& def);
  // An effect shareset or custom effect.
  void addEffect(const EffectItemDef& def);
  // An attenuation (item type 14).
  void addAttenuation(uint32_t id, const AttenuationBody& body);
  // An action: ID, type, target, no properties; play actions add this bank's ID.
  void addAction(uint32_t id, uint16_t actionType, uint32_t target);
  // An action with every field of its code.
  void addAction(const ActionDef& action);
  // A state object (item type 1): ID and its property values (f32).
  void addStateItem(uint32_t id, const std::vector<std::pair<uint8_t, float>>& properties);
  // An event listing its actions (they must be written before it).
  void addEvent(uint32_t id, const std::vector<uint32_t>& actions);
  // Convenience: a sound on the media (output to `bus` when not 0), a play
  // action and the event "name". Returns the event ID (the hash of the name).
  uint32_t addPlayEvent(const std::string& eventName, uint32_t mediaId, uint32_t mediaSize, uint32_t bus = 0);

  void addBankName(uint32_t bankId, const std::string& name);
  void setGlobalSettings(GlobalSettings settings);
  void setEnvironmentCurves(const std::array<EnvironmentCurve, 6>& curves);
  // Any chunk, written after the others.
  void addRawChunk(uint32_t tag, std::vector<uint8_t> payload);

  size_t itemCount() const { return items_.size(); }
  uint32_t bankId() const { return bankId_; }

  std::vector<uint8_t> build() const;
  bool write(const std::string& path) const;

 private:
  struct Item {
    uint8_t type;
    std::vector<uint8_t> body;
  };
  struct Media {
    uint32_t id;
    std::vector<uint8_t> bytes;
  };
  uint32_t bankId_;
  uint32_t version_;
  uint32_t language_ = 0;
  uint16_t nodeExtension_ = 0;
  uint32_t headerPadding_ = 0;
  std::vector<Media> media_;
  std::vector<Item> items_;
  std::vector<std::pair<uint32_t, std::string>> names_;
  bool hasSettings_ = false;
  GlobalSettings settings_;
  bool hasCurves_ = false;
  std::array<EnvironmentCurve, 6> curves_;
  std::vector<std::pair<uint32_t, std::vector<uint8_t>>> raw_;
};

// Extensible WAVE with 16-bit PCM samples (interleaved): makeMedia with
// the default description at this rate and channel count.
std::vector<uint8_t> makeWavPcm16(uint32_t sampleRate, uint16_t channels, const std::vector<int16_t>& samples);

// A bank whose attenuation names more than 7 curves (or, with badSlot, a
// curve slot byte outside 0-6 and 255).
std::vector<uint8_t> bankWithBadAttenuation(bool badSlot);

// Malformations of a built bank.
// Offset of the header of the first chunk with this tag, or -1.
long findChunk(const std::vector<uint8_t>& bank, uint32_t tag);
std::vector<uint8_t> truncated(std::vector<uint8_t> bank, size_t keep);
// Sets a chunk's declared size (false when the chunk is absent).
bool patchChunkSize(std::vector<uint8_t>& bank, uint32_t tag, uint32_t size);
// Sets the item count at the start of HIRC.
bool patchItemCount(std::vector<uint8_t>& bank, uint32_t count);
// Sets the size of the n-th hierarchy item.
bool patchItemSize(std::vector<uint8_t>& bank, size_t item, uint32_t size);
bool patchVersion(std::vector<uint8_t>& bank, uint32_t version);
// Sets the action code (high byte of the type) of the first action item.
bool patchActionCode(std::vector<uint8_t>& bank, uint8_t code);
// Sets the offset (field 1) or size (field 2) of DIDX entry n.
bool patchMediaIndex(std::vector<uint8_t>& bank, size_t entry, int field, uint32_t value);
// Patches a u32 inside a chunk's payload at `offset`.
bool patchChunkU32(std::vector<uint8_t>& bank, uint32_t tag, size_t offset, uint32_t value);

// Names of the example content.
extern const char* const kExampleBanks[3];  // "Init.bnk", "Global_Audio.bnk", "Example.bnk"
extern const char* const kExampleEvents[];   // events of "Example.bnk"
extern const size_t kExampleEventCount;
// Further events of "Example.bnk": play, stop, pause, resume and set the
// volume of its grouping node, set a state, a switch and a game parameter.
extern const char* const kExampleControlEvents[];
// Containers of "Example.bnk": a random container of three tones (avoid
// repeat 1), a continuous sequence of two tones crossfading over 200 ms
// and played twice, a switch container on "intensity" (continuous
// validation) and a layer container whose two looping tones "threat"
// crossfades.
extern const char* const kExampleContainerEvents[4];
extern const size_t kExampleControlEventCount;
// "Init.bnk" of the example content whose game parameter "threat" names the
// built-in slot 9, which no slot array answers.
std::vector<uint8_t> initBankWithSlot9();
// Events of "Example.bnk" on other media: an IMA ADPCM sound in the bank
// and a sound streamed from a loose file.
extern const char* const kExampleMediaEvents[2];  // "play_adpcm", "play_stream"
// "play_chord_room": the chord of "play_chord" with the room reverb (its
// defaults) as the insert effect in slot 0, the bank's effect shareset
// kExampleRoomReverbEffect.
extern const char* const kExampleEffectEvents[1];
extern const uint32_t kExampleRoomReverbEffect;
// "play_tremolo": a 1 s 440 Hz tone whose volume follows a 4 Hz sine LFO
// at 50 % depth; "play_swell": the tone looping under a voice-scope
// envelope on its volume (0.5 s attack, decay to 50 %, hold, release) that
// stops it as it ends, after 2 s.
extern const char* const kExampleModulatorEvents[2];
// The music of "Example.bnk": the event "play_music" plays a segment of
// 5 s (120 BPM 4/4; cues "entry" at 500 ms, "verse" at 2500 ms, "exit" at
// 4500 ms) whose one track plays a 5 s sine of the bank from its start.
extern const char* const kExampleMusicEvent;  // "play_music"
// "play_music_switch": a switch container on "music_state" (menu, battle)
// over two one-bar segments, moving at the next bar; "play_music_playlist":
// a playlist of three one-bar segments played once in turn.
extern const char* const kExampleMusicContainerEvents[2];
constexpr float kExampleMusicHz = 330.0f;
// Sounds of "Example.bnk" on the built-in source plug-ins: "source_tone"
// (the tone: 440 Hz at -12 dB for 1 s), "source_sweep" (the signal
// generator: a sine at -12 dB sweeping on a curve from 100 to 1000 Hz in
// 2 s) and "source_synth" (the synthesiser: a sawtooth at 220 Hz and a sine
// a fifth above, until stopped).
extern const char* const kExampleSourceEvents[3];
constexpr float kExampleSweepHz[2] = {100.0f, 1000.0f};
constexpr float kExampleSynthHz = 220.0f;
// The file ID of the streamed example sound (its file is "3000.smd").
constexpr uint32_t kExampleStreamFileId = 3000;
// Codec-4 media of the example content (made by tools/sndencode, which this
// library does not link): a stereo tone kept in "Example.bnk" and played
// by play_tone_c4 looping three passes, and a mono sound streamed by
// play_stream_c4 from the loose file "3001.smd".
// With `aacTone` and `aacStream` (codec 10), also a stereo tone kept in
// the bank and played by play_tone_aac, and a mono sound streamed by
// play_stream_aac from "3002.smd".
struct ExampleCodec4 {
  std::vector<uint8_t> tone;
  std::vector<uint8_t> stream;
  std::vector<uint8_t> aacTone;
  std::vector<uint8_t> aacStream;
};
constexpr uint32_t kExampleAacStreamFileId = 3002;
extern const char* const kExampleAacEvents[2];  // "play_tone_aac", "play_stream_aac"
constexpr uint32_t kExampleCodec4StreamFileId = 3001;
extern const char* const kExampleCodec4Events[2];  // "play_tone_c4", "play_stream_c4"
// The banks of the example content, by file name (with the codec-4 sounds
// when their media is given).
std::vector<std::pair<std::string, std::vector<uint8_t>>> exampleBanks(const ExampleCodec4* codec4 = nullptr);
// The loose streamed files of the example content, by file name.
std::vector<std::pair<std::string, std::vector<uint8_t>>> exampleStreamedFiles(const ExampleCodec4* codec4 = nullptr);
// "Example.bnk" whose play_tone_low media (ID 2000) is broken in the way
// `kind` of malformedMedia names; empty for an unknown kind.
std::vector<uint8_t> exampleBankWithMalformedMedia(std::string_view kind);
// Writes the banks and the streamed files into resourceDir + "/Audio/iOS/"
// (created as needed). On failure returns false with a message in `error`.
bool writeExampleBanks(const std::string& resourceDir, std::string* error, const ExampleCodec4* codec4 = nullptr);
// Game sounds whose events "Global_Audio.bnk" carries ("click", "sfx_on", ...).
extern const char* const kGlobalSounds[];
extern const size_t kGlobalSoundCount;

// A bank named `bankName` with the one event `eventName`, whose two play
// actions start two sounds together (2D, panning off, under the master bus):
// one on `memoryMedia` kept in the bank, one streamed from the loose file
// `streamFileId` ("<streamFileId>.smd"), each after its delays.
struct PairedPlayDelay {
  uint32_t actionMs = 0;        // the play action's delay
  float initialSeconds = 0.0f;  // the sound's initial delay
};
std::vector<uint8_t> pairedPlayBank(const std::string& bankName, const std::string& eventName,
                                    std::vector<uint8_t> memoryMedia, uint32_t streamFileId,
                                    PairedPlayDelay memory = {}, PairedPlayDelay streamed = {});

// A bank of about `mediaBytes` of media in `mediaCount` pieces with
// `itemCount` hierarchy items, for benchmarks.
std::vector<uint8_t> makeSizedBank(uint32_t bankId, size_t mediaBytes, uint32_t mediaCount, uint32_t itemCount);

}  // namespace sndcontent
