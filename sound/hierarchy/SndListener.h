// The engine's eight listeners: where they are, how they scale distances,
// their per-speaker offsets and the output device each one feeds; and the
// rays from a listener to each emitter position.
#pragma once

#include "sound/core/SndAudioBuffer.h"
#include "sound/core/SndGameObjects.h"
#include "sound/hierarchy/SndRays.h"

struct SndListenerRecord {
  SndListenerPosition position;  // front, top, position and distance scaling
  uint8_t spatialised;           // 0: every ray is heard without position
  void* offsetAlloc;             // the offsets' buffer (dB then linear), 16-byte aligned
  float* offsetsDb;
  float* offsetsLinear;
  SndChannelConfig offsetConfig;  // the layout the offsets are given for
  float matrix[9];                // rows: side (top x front), top, front
  uint32_t deviceType, deviceID;  // the output device it feeds
  uint8_t dirty;                  // changed since the last notification
};

// An emitter's positions as rays see them: the records, their count, the
// listeners they are heard by and the multi-position type (low 3 bits of
// flags; 0 uses one position whatever the count).
struct SndSoundPositionRef {
  SndSoundPosition* positions;
  uint16_t count;
  uint8_t listenerMask;
  uint8_t flags;
};

class CSndListener {
 public:
  static SndListenerRecord* Get(uint32_t index) { return index < SND_MAX_LISTENERS ? &records_[index] : nullptr; }

  // 31 for an index past 7.
  static SNDRESULT SetPosition(uint32_t index, const SndListenerPosition* position);
  static SNDRESULT SetScalingFactor(uint32_t index, float factor);
  // Offsets in dB per speaker of `config` (null values remove them); 31 for
  // an index past 7 or a layout without channels, 2 when memory fails.
  static SNDRESULT SetSpeakerOffsets(uint32_t index, uint8_t spatialised, SndChannelConfig config, const float* db);
  static void SetPipelineMasks(uint32_t index, bool inMaskA, bool inMaskB);
  static void SetOutputDevice(uint32_t listenerMask, uint32_t deviceType, uint32_t deviceID);
  static uint32_t MaskA() { return maskA_; }
  static uint32_t MaskB() { return maskB_; }

  // Every listener back at its defaults (lower-engine start), offsets freed
  // (stop), every matrix recomputed and every listener dirty (output change).
  static void ResetAll();
  static void TermAll();
  static void RefreshAll();
  // Once per frame: the game objects heard by changed listeners recompute
  // their rays; the dirty marks are cleared. Answers the mask it handed on.
  static uint32_t NotifyChanges();

  // Rays of an emitter towards every listener of its mask (listener bit 0
  // upward, then each position); the nearest ray's distance and index.
  // A ray array that cannot grow keeps the rays computed so far.
  static void ComputeVolumeRays(const SndSoundPositionRef& emitter, float scaling, SndRayArray* rays,
                                float* minDistance, uint32_t* nearest);
  static void ComputeGameObjectRays(CSndRegisteredObj* obj, float* minDistance, uint32_t* nearest);

 private:
  static SndListenerRecord records_[SND_MAX_LISTENERS];
  static uint32_t maskA_, maskB_;
};

// The smallest distance from an emitter's positions to its listeners, each
// scaled by the listener only (1.0e10 without listeners).
float SndComputeMinListenerDistance(const SndSoundPositionRef& emitter);

// Fills the core's listener seam.
void SndListenersInstall();
