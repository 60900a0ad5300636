// Running modulators: the registry of which modulators drive which objects,
// the running instances (contexts) of each modulator by scope, the engine
// that evaluates every context once per audio frame, and the modulator data
// through which a voice holds its contexts and applies those that shape its
// volume sample by sample. Everything runs on the engine thread under the
// global engine lock; lookups by modulator ID also take the modulator
// table's lock, since the bank thread adds and releases modulators.
#pragma once

#include "sound/hierarchy/SndModulators.h"

enum : uint8_t { SND_MODCTX_RUNNING = 1, SND_MODCTX_RELEASING = 2, SND_MODCTX_FINISHED = 3 };
enum : uint32_t {
  SND_MODSCOPE_VOICE = 0,
  SND_MODSCOPE_NOTE = 1,  // or playing ID
  SND_MODSCOPE_GAME_OBJECT = 2,
  SND_MODSCOPE_GLOBAL = 3,
};

// One frame's output of a context: its value (the frame's last), its peak
// and its lowest value in the frame, the frame's samples at audio rate (else
// null) and its state (-1, or 3 when an envelope reached its end).
struct SndModulatorOutput {
  float* buffer;
  int32_t state;
  float value;
  float peak;
  float low;
};

class CSndModulatorCtx {
 public:
  CSndModulatorCtx* nextActive;
  CSndModulator* modulator;  // null once ended
  CSndPBI* voice;            // voice scope only
  CSndHierarchyNode** attached;  // the objects that triggered it, referenced
  uint32_t attachedCount, attachedCapacity;
  CSndRegisteredObj* gameObj;
  CSndMidiNoteTracker* tracker;  // referenced
  uint8_t note, channel;
  SndUniqueID midiTarget;
  SndPlayingID playingID;
  SndModulatorOutput* current;  // in the engine's group of it; null when not evaluated this frame
  uint32_t startOffset;
  uint32_t releasePoint;  // samples of age; SND_MODULATOR_NO_RELEASE: none
  uint32_t age;
  int32_t refCount;
  uint8_t state;
  uint8_t scope;
  float previous;  // the output of the last evaluated frame
  uint32_t attachedVoices;
  uint32_t audioLength;  // 0 control rate, else the frame size
  uint32_t pausedVoices;
  uint32_t kind;  // SND_MODULATOR_LFO or SND_MODULATOR_ENVELOPE
  bool setUpOscillator;
  SndLfoParams lfo;
  SndEnvelopeParams env;

  // The key its outputs are pushed for: its fields widened to its scope.
  SndRTPCKey Key() const;
  float CurrentValue() const { return current ? current->value : previous; }
  void AddRef() { ++refCount; }
  void Release();
};

// --- registry --------------------------------------------------------------

SNDRESULT SndModulatorRegistryInit();
void SndModulatorRegistryTerm();
// Installs the registry behind the core's modulator manager.
void SndModulatorRegistryInstall();

SNDRESULT SndModulatorRegistryAddSubscriber(uint32_t modulatorID, SndRTPCSubscription* sub);
void SndModulatorRegistryRemoveSubscriber(SndRTPCSubscription* sub, uint32_t modulatorID);
// Fires every modulator that drives the trigger's target, then those that
// drive them. 1 when every direct one fired, else 2; 1 for a target no
// modulator drives.
SNDRESULT SndModulatorRegistryTrigger(const SndModulatorTrigger& t, SndModulatorData* data);
bool SndModulatorRegistryGetCurrentValue(uint32_t modulatorID, SndRTPCKey* key, float* out);
bool SndModulatorRegistryGetPreviousValue(uint32_t modulatorID, SndRTPCKey* key, float* out);
void SndModulatorRegistryProcessFrame();
void SndModulatorRegistryReleaseKey(uint32_t modulatorID, const SndRTPCKey& key);
// Ends every running context (engine shut-down).
void SndModulatorRegistryStopAll();
// Whether the modulator drives the target's parameter 0 or 36 sample by
// sample, and how: the voice multiplies by base + scale x output.
struct SndModulatorMapping {
  float base;
  float scale;
  uint32_t param;
};
bool SndModulatorRegistryFindAudioRateMapping(const void* target, uint32_t param, uint32_t modulatorID,
                                              SndModulatorMapping* out);
// Ends every context of a modulator that goes away.
void SndModulatorEndAll(CSndModulator* m);
// The running contexts (for tests and tools).
uint32_t SndModulatorActiveCount();
CSndModulatorCtx* SndModulatorFirstActive();
// The context of a modulator for exactly the key widened to its scope.
CSndModulatorCtx* SndModulatorFindContext(CSndModulator* m, const SndRTPCKey& key);

// Clamped linear interpolation.
float SndLerpClamped(float x0, float y0, float x1, float y1, float x);

// --- a voice's modulator data ---------------------------------------------------

// Starts the release of every listed context that has none scheduled, at
// `time` samples from now.
void SndModulatorCtxListRelease(SndModulatorData* data, uint32_t time);
void SndModulatorDataPause(SndModulatorData* data);
void SndModulatorDataResume(SndModulatorData* data);
// A continuation voice shares the list of the voice it continues.
void SndModulatorDataShare(SndModulatorData* to, const SndModulatorData* from);
// Adds a context once (one reference, one more attached voice) with the
// target's audio-rate mappings.
SNDRESULT SndModulatorDataAddContext(SndModulatorData* data, CSndModulatorCtx* ctx, uint32_t targetKind,
                                     const void* target);
uint32_t SndModulatorDataContextCount(const SndModulatorData* data);
CSndModulatorCtx* SndModulatorDataContextAt(const SndModulatorData* data, uint32_t i);

// What the lower engine asks. The mask has one bit per parameter (0-63).
struct SndModulatorAudioTarget {
  const float* buffer;
  float base;
  float scale;
};
struct SndModulatorFrameTarget {
  float start;
  float end;
};
void SndModulatorDataCountTargets(const SndModulatorData* data, uint64_t mask, uint32_t* audio, uint32_t* control);
void SndModulatorDataCollectTargets(const SndModulatorData* data, uint64_t mask, SndModulatorAudioTarget* audio,
                                    uint32_t* audioCount, SndModulatorFrameTarget* control, uint32_t* controlCount);
// The product of the mappings at the contexts' previous outputs: the gain
// at the frame's start.
float SndModulatorDataProductStart(const SndModulatorData* data, uint64_t mask);
// The most the mappings can give the voice in this frame, for its silence
// decision and its metered level: per mapping the larger of its gains at the
// output's peak and at its lowest value of the frame (the previous output
// for a context not evaluated). A curve whose gain falls as the output rises
// is loudest at the lowest value; taken at the peak, a voice heard between
// the peaks would count as silent.
float SndModulatorDataProductEnd(const SndModulatorData* data, uint64_t mask);

// The audio-rate mappings of a node's targets 0 and 36, and of a crossfade
// layer's target 0, for a modulator.
void SndNodeCollectAudioRateMappings(CSndHierarchyNode* node, uint32_t modulatorID, SndModulatorMapping** mappings,
                                     uint32_t* count, uint32_t* capacity);
class CSndCrossfadeLayer;
void SndLayerCollectAudioRateMappings(CSndCrossfadeLayer* layer, uint32_t modulatorID, SndModulatorMapping** mappings,
                                      uint32_t* count, uint32_t* capacity);
