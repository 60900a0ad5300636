// Registered game objects (emitters) and their registry.
#pragma once

#include "sound/core/SndTypes.h"

struct SndVector {
  float x, y, z;
};
struct SndSoundPosition {
  SndVector position;
  SndVector orientation;
};
struct SndAuxSend {
  SndUniqueID auxBusID;
  float level;
};
// One emitter-listener ray of a game object.
struct SndEmitterListenerPair {
  float distance;
  float azimuth;
  float elevation;
  float emitterAngle;
  uint8_t listenerBit;
};
struct SndNodeRef {
  SndUniqueID nodeID;
  uint8_t isBus;
};
struct SndNodeData {
  SndUniqueID nodeID;
  uint32_t words[2];
};
// Sorted array of IDs (modulators or game parameters) scoped to an owner.
struct SndIdArray {
  uint32_t* items = nullptr;
  uint32_t count = 0;
  uint32_t capacity = 0;
  bool Insert(uint32_t id);  // false when it cannot grow; true when present or added
  void Free();
};
struct SndSubscriptionList {
  SndIdArray modulators;
  SndIdArray rtpcs;
};

class CSndRegisteredObj;
class CSndPBI;

// Scope of a game-parameter value, fade, subscription or modulator instance:
// every field has an "any" value; all six at "any" is the global key.
struct SndRTPCKey {
  CSndRegisteredObj* gameObj = nullptr;  // null: any
  SndPlayingID playingID = 0;            // 0: any
  SndUniqueID midiTargetID = 0;          // 0: any
  uint8_t midiChannel = 255;             // 255: any
  uint8_t midiNote = 255;                // 255: any
  CSndPBI* pbi = nullptr;                // null: any
};

// Pooled list of node references (grows one node at a time).
struct SndNodeRefList {
  SndNodeRef* items = nullptr;
  uint32_t count = 0;
  uint32_t capacity = 0;
};

constexpr uint32_t SND_MAX_LISTENERS = 8;
constexpr uint32_t SND_GAMEOBJ_REGISTERED = 0x80000000u;
constexpr uint32_t SND_GAMEOBJ_RAYS_DIRTY = 0x40000000u;
constexpr uint32_t SND_GAMEOBJ_REFMASK = 0x3FFFFFFFu;

class CSndRegisteredObj {
 public:
  SndSubscriptionList subscriptions;
  SndNodeRefList* nodeList;
  SndSoundPosition* positions;
  uint16_t positionCount;
  uint8_t listenerMask;
  uint8_t multiPositionMode;
  SndAuxSend auxSends[4];
  SndNodeData* nodeData;
  uint32_t nodeDataCount;
  uint32_t nodeDataCapacity;
  uint8_t obstruction[SND_MAX_LISTENERS];
  uint8_t occlusion[SND_MAX_LISTENERS];
  float outputBusVolume;
  float scalingFactor;
  SndEmitterListenerPair* rays;
  uint32_t rayCount;
  uint32_t rayCapacity;
  SndGameObjectID id;
  uint32_t state;  // bits 0-29 references, bit 30 rays dirty, bit 31 registered

  uint32_t RefCount() const { return state & SND_GAMEOBJ_REFMASK; }
  bool IsRegistered() const { return state & SND_GAMEOBJ_REGISTERED; }
};

// Reference handling on the state word; dropping to 0 destroys the object.
void SndGameObjectAddRef(CSndRegisteredObj* obj);
void SndGameObjectRelease(CSndRegisteredObj* obj);
void SndGameObjectDestroy(CSndRegisteredObj* obj);

constexpr uint32_t SND_GAMEOBJ_BUCKETS = 193;

struct SndGameObjEntry {
  SndGameObjEntry* next;
  SndGameObjectID id;
  CSndRegisteredObj* obj;
};

class CSndGameObjectRegistry {
 public:
  SndNodeRefList globalNodes;
  SndPoolId pool;
  SndGameObjEntry* buckets[SND_GAMEOBJ_BUCKETS];
  uint32_t count;
};

SNDRESULT SndGameObjectRegistryInit(CSndGameObjectRegistry* r);
void SndGameObjectRegistryTerm(CSndGameObjectRegistry* r);
CSndRegisteredObj* SndGameObjectRegistryAdd(CSndGameObjectRegistry* r, SndGameObjectID id, uint32_t listenerMask);
void SndGameObjectRegistryRemove(CSndGameObjectRegistry* r, SndGameObjectID id);
void SndGameObjectRegistryRemoveAll(CSndGameObjectRegistry* r);
CSndRegisteredObj* SndGameObjectRegistryGet(CSndGameObjectRegistry* r, SndGameObjectID id);
SNDRESULT SndGameObjectRegistrySetPositions(CSndGameObjectRegistry* r, SndGameObjectID id,
                                            const SndSoundPosition* positions, uint16_t count, uint8_t mode);
SNDRESULT SndGameObjectRegistrySetListeners(CSndGameObjectRegistry* r, SndGameObjectID id, uint32_t mask);
SNDRESULT SndGameObjectRegistrySetAuxSends(CSndGameObjectRegistry* r, SndGameObjectID id, const SndAuxSend* sends,
                                           uint32_t count);
SNDRESULT SndGameObjectRegistrySetOutputBusVolume(CSndGameObjectRegistry* r, SndGameObjectID id, float value);
SNDRESULT SndGameObjectRegistrySetScalingFactor(CSndGameObjectRegistry* r, SndGameObjectID id, float value);
SNDRESULT SndGameObjectRegistrySetObstructionOcclusion(CSndGameObjectRegistry* r, SndGameObjectID id,
                                                       uint32_t listener, float obstruction, float occlusion);
void SndRegistryFlagObjectsForListeners(CSndGameObjectRegistry* r, uint32_t listenerMask);
void SndGameObjectRegistryFrame(CSndGameObjectRegistry* r);
uint32_t SndGameObjCountRays(const CSndRegisteredObj* obj, uint32_t listenerMask);
void SndGameObjUpdateRays(CSndRegisteredObj* obj);

SNDRESULT SndGameObjectAddNodeRef(CSndRegisteredObj* obj, SndUniqueID nodeID, bool isBus);
// Told, for each node a game object lists, that the object goes away (the
// hierarchy drops the node's modifications for it).
typedef void (*SndGameObjectNodeGoneFn)(SndUniqueID nodeID, bool isBus, CSndRegisteredObj* obj);
void SndSetGameObjectNodeGoneHook(SndGameObjectNodeGoneFn fn);
SndNodeRef* SndGameObjectAcquireNodeEntry(SndNodeRefList* list, SndUniqueID nodeID, bool isBus);
void SndGameObjectGetNodeData(const CSndRegisteredObj* obj, SndUniqueID nodeID, uint32_t out[2]);
SNDRESULT SndGameObjectSetNodeData(CSndRegisteredObj* obj, SndUniqueID nodeID, const uint32_t words[2]);
void SndGameObjectRemoveNodeData(CSndGameObjectRegistry* r, CSndRegisteredObj* obj, SndUniqueID nodeID);

// Playback instances keep their own subscription lists; the playback layer
// installs the function that finds an instance's list (null: none).
typedef SndSubscriptionList* (*SndInstanceSubscriptionsFunc)(CSndPBI* instance);
void SndSetInstanceSubscriptions(SndInstanceSubscriptionsFunc fn);

// Records that a game parameter (or modulator) holds a value in the key's
// narrowest scope: the playback instance, else the playing ID, else the game
// object. 1, or 2 when the scope's array cannot grow.
SNDRESULT SndScopeAddRtpcKey(uint32_t rtpcID, const SndRTPCKey* key);
SNDRESULT SndScopeAddModulatorKey(uint32_t modulatorID, const SndRTPCKey* key);
void SndSubscriptionListInit(SndSubscriptionList* list);
// Every listed modulator and game parameter is unsubscribed for the key,
// then both arrays are freed.
void SndSubscriptionListRelease(SndSubscriptionList* list, const SndRTPCKey* key);

// Where a listener is and how it scales distances: the geometry rays are
// computed from.
struct SndListenerPosition {
  SndVector front;
  SndVector top;
  SndVector position;
  float scalingFactor;
};
// Scaled distance, azimuth, elevation and emitter angle of one ray.
float SndComputeRayGeometry(const SndListenerPosition* listener, const SndSoundPosition* emitter, float scaling,
                            SndEmitterListenerPair* ray);

// The listeners belong to the playback layer, which installs how the
// listener records reach them and how a game object's rays are computed.
// Without it listener records are dropped and game objects have no rays.
struct SndListenerSeam {
  // Front, top and position of a listener (its scaling is not touched).
  SNDRESULT (*setPosition)(uint32_t index, const SndListenerPosition* position);
  SNDRESULT (*setScalingFactor)(uint32_t index, float factor);
  // Rebuilds obj->rays over its listener mask; the index of the nearest ray.
  void (*computeRays)(CSndRegisteredObj* obj, uint32_t* nearest);
  // Speaker offsets in dB for a channel configuration (null: none), and
  // whether the listener is spatialised.
  SNDRESULT (*setSpeakerOffsets)(uint32_t index, uint8_t spatialised, uint32_t channelConfig, const float* db);
  // The listener's bit in the two global listener masks.
  void (*setMasks)(uint32_t index, bool inMaskA, bool inMaskB);
};
void SndInstallListeners(const SndListenerSeam* seam);
const SndListenerSeam* SndGetListeners();
