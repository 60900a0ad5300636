// Bodies of the command records the engine writes (after the 4-byte header).
// Written and read by copying, so their alignment inside the ring does not
// matter. On this 64-bit build pointers take 8 bytes, so records that carry
// pointers are larger than on a 32-bit build (a post is 48 bytes, not 36).
#pragma once

#include "sound/core/SndSoundEngine.h"
#include "sound/core/SndTypes.h"

class CSndIndexedObject;

struct SndExternalSourceArray;
class CSndEventItem;

struct SndCmdEndOfBatch {
  uint32_t batch;
};
struct SndCmdPostEvent {
  SndGameObjectID gameObj;
  SndPlayingID playingID;
  SndPlayingID playingIdArg;
  uint32_t reserved[3];
  SndExternalSourceArray* externals;
  CSndEventItem* event;
};
struct SndCmdSetRtpc {
  uint32_t rtpcID;
  float value;
  SndGameObjectID gameObj;
  SndPlayingID playingID;
};
struct SndCmdSetRtpcTransition {
  uint32_t rtpcID;
  float value;
  SndGameObjectID gameObj;
  SndPlayingID playingID;
  int32_t durationMs;
  uint32_t curve;
  uint32_t bypass;
};
// Game-sync records that this system's operations do not write (tests do).
struct SndCmdResetRtpc {  // 5 (the first three fields), 6
  uint32_t rtpcID;
  SndGameObjectID gameObj;  // -1: the global value
  SndPlayingID playingID;
  int32_t durationMs;
  uint32_t curve;
  uint32_t bypass;
};
struct SndCmdSetSwitch {  // 8
  SndGameObjectID gameObj;
  uint32_t switchGroup;
  uint32_t switchID;
};
struct SndCmdPostToObservers {  // 10
  SndGameObjectID gameObj;  // -1: every observer
  uint32_t id;
};
struct SndCmdChangeState {
  uint32_t stateGroup;
  uint32_t state;
  uint8_t skipTransition;
  uint8_t bypassHook;
  uint8_t pad[2];
};
struct SndCmdAddGameObject {
  SndGameObjectID id;
  uint32_t listenerMask;
  uint32_t name;  // not kept
};
struct SndCmdGameObject {
  SndGameObjectID id;
};
struct SndCmdBankUnloaded {
  void* bankRecord;
};
struct SndCmdStopPlayingId {
  SndPlayingID playingID;
  int32_t durationMs;
  uint32_t curve;
};
// A source plug-in played or stopped directly: the engine's own sound and
// custom effect of ID ((plug-in ID << 16) + (company ID << 4) + 2) with bit
// 31 set.
// The engine gives the voice a playing ID of its own.
struct SndCmdPluginSource {
  SndGameObjectID gameObj;
  uint32_t value;  // not read
  uint32_t reserved;
  uint32_t companyID;
  uint32_t pluginID;
  uint32_t operation;  // 0 play, 1 stop
};
// A node's effect slot or a bus's mixer plug-in set to a shareset; `bus`
// says in which table the node is found.
struct SndCmdNodeEffect {
  SndUniqueID node;
  uint32_t slot;
  SndUniqueID effect;
  uint32_t bus;
};
struct SndCmdBusMixer {
  SndUniqueID bus;
  uint32_t unused;
  SndUniqueID mixer;
  uint32_t busFlag;
};

// Dynamic sequences (the sequence referenced by the writer; the engine
// releases that reference after the record).
struct SndCmdDynamicSequenceTarget {
  SndGameObjectID gameObj;
  uint32_t unused[5];
  CSndIndexedObject* sequence;
};
struct SndCmdDynamicSequenceOperation {
  CSndIndexedObject* sequence;
  uint32_t operation;  // 0-6
  int32_t transitionMs;
  uint32_t curve;
};
// Stream pins of an event for a game object (-1: none); the event is
// referenced by the writer and released by the engine.
struct SndCmdPinEvent {
  CSndIndexedObject* event;
  SndGameObjectID gameObj;
  uint8_t priority;
  uint8_t pin;
  uint8_t pad[2];
};
// Stop, pause or resume what an event plays (29), seek it (34): the event is
// referenced by the writer and released by the engine; game object -1: all.
struct SndCmdEventAction {  // 29
  CSndIndexedObject* event;
  SndGameObjectID gameObj;
  uint32_t kind;  // 0 stop, 1 pause, 2 resume, 3 stop
  int32_t durationMs;
  uint32_t curve;
  SndPlayingID playingID;
};
struct SndCmdEventSeek {  // 34
  CSndIndexedObject* event;
  SndGameObjectID gameObj;
  float position;  // ms, or a fraction of the duration
  SndPlayingID playingID;
  uint8_t isFraction;
  uint8_t snapToMarker;
  uint8_t pad[2];
};
struct SndCmdMuteFlaggedBuses {  // 45
  uint8_t on;
  uint8_t pad[3];
};
// Game-object and listener records that this system's operations do not
// write but the engine executes when present.
struct SndCmdSetPosition {  // 13
  SndGameObjectID id;
  float position[3];
  float orientation[3];
};
struct SndCmdSetListeners {  // 14
  SndGameObjectID id;
  uint32_t listenerMask;
};
struct SndCmdListenerPosition {  // 16
  uint32_t listener;
  float front[3];
  float top[3];
  float position[3];
};
struct SndCmdAuxSends {  // 18, followed by count {bus ID, level} pairs
  SndGameObjectID id;
  uint32_t count;
};
struct SndCmdObjectValue {  // 19 output-bus volume, 31 scaling factor
  SndGameObjectID id;
  float value;
};
struct SndCmdObstruction {  // 20
  SndGameObjectID id;
  uint32_t listener;
  float obstruction;
  float occlusion;
};
struct SndCmdPositions {  // 32, followed by count positions of 6 floats
  SndGameObjectID id;
  uint16_t count;
  uint8_t mode;
  uint8_t pad;
};
struct SndCmdListenerScaling {  // 33
  uint32_t listener;
  float value;
};
// 36: a file name starts the capture, null stops it; 37: a marker. The text
// comes from the default pool and goes back to it after the record ran.
struct SndCmdOutputCapture {
  char* text;
};
struct SndCmdDeviceVolume {  // 21
  uint32_t type;
  uint32_t key;
  float volume;
};
struct SndCmdOutputDevice {  // 27
  uint32_t listenerMask;
  uint32_t spare;
  uint32_t type;
  uint32_t key;
  uint8_t add;
  uint8_t pad[3];
};
struct SndCmdDeviceWord {  // 40
  uint32_t key;
  uint32_t type;
  uint32_t value;
};
// 41: the angles come from the default pool and go back to it after the
// record ran.
struct SndCmdSpeakerAngles {
  float* degrees;
  uint32_t count;
  float height;
  uint32_t type;
  uint32_t key;
};
// 17: a listener's speaker offsets in dB (a copy from the default pool that
// goes back to it after the record ran; null: none) for a channel
// configuration, and whether the listener is spatialised.
struct SndCmdListenerSpeakerOffsets {
  uint32_t listener;
  float* offsetsDb;
  uint32_t channelConfig;
  uint8_t spatialised;
  uint8_t pad[3];
};
// 26: whether the listener is in the two global listener masks.
struct SndCmdListenerMasks {
  uint32_t listener;
  uint8_t inMaskA;
  uint8_t inMaskB;
  uint8_t pad[2];
};
struct SndCmdSeed {
  uint32_t seed;
};

// A bus callback registered, replaced or (null) removed: the record
// callback, or with `meter` the meter callback and its flags.
struct SndCmdBusCallback {
  SndUniqueID bus;
  uint32_t meter;
  uint32_t meterFlags;
  SndBusCallbackFn fn;
  SndBusMeterCallbackFn meterFn;
};

// Size of a record with body B, header included, rounded to 4.
template <class B>
constexpr uint32_t SndCmdSize() {
  return (4 + uint32_t(sizeof(B)) + 3) & ~3u;
}
