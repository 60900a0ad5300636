// Playback instances (one per playing sound on one game object), the voice
// registry with its limits and deferred commands, and the interface through
// which voices command the lower engine.
#pragma once

#include "sound/core/SndTransition.h"
#include "sound/hierarchy/SndHierarchy.h"
#include "sound/hierarchy/SndListener.h"

class CSndPBI;
class CSndBankRecord;
class CSndVoiceContext;
class CSndPositioningParams;
struct CSndPath;

// --- lower engine --------------------------------------------------------------

enum : uint32_t {
  SND_VOICECMD_PLAY = 0,
  SND_VOICECMD_PLAY_PAUSED = 1,
  SND_VOICECMD_PAUSE = 2,
  SND_VOICECMD_RESUME = 3,
  SND_VOICECMD_STOP_LOOPING = 4,
  SND_VOICECMD_SEEK = 5,
};

// What voices ask of the lower engine. It answers later through the
// deferred instance commands (3 started, 4 ended) and MarkVirtual /
// UnmarkVirtual.
class CSndLowerEngineVoices {
 public:
  virtual SNDRESULT PostVoiceCommand(CSndPBI* voice, uint32_t command) = 0;
  // Drops every command still queued for the voice.
  virtual void PurgeVoiceCommands(CSndPBI* voice) = 0;
  // Once per frame, before rendering.
  virtual void RunVoiceCommands() {}
  // The effects that apply to the voice changed (a bus's mixer plug-in).
  virtual void OnVoiceEffectsChanged(CSndPBI*) {}
  // The bypass bits of the voice's effects changed (bit i slot i, bit 4
  // all), or one of its effect slots holds another effect now.
  virtual void OnVoiceBypassChanged(CSndPBI*) {}
  virtual void OnVoiceEffectSlotChanged(CSndPBI*, uint32_t /*slot*/) {}
  // The bank that holds the voice's media goes away and another copy of it
  // stays: whether the source that plays the voice can follow the media
  // there, then the move itself (false: the source could not follow). A
  // voice no source has read yet follows by itself.
  virtual bool CanFollowMedia(CSndPBI*) { return true; }
  virtual bool FollowMedia(CSndPBI*, const uint8_t* /*newMedia*/, uint32_t /*newSize*/,
                           const uint8_t* /*oldMedia*/) {
    return true;
  }
  // The voice's insert effects let go of the bank's media: true when one of
  // them cannot follow.
  virtual bool ReattachEffectMedia(CSndPBI*, const CSndBankRecord*) { return false; }

 protected:
  ~CSndLowerEngineVoices() = default;
};

// Null installs the recording stub again.
void SndSetLowerEngineVoices(CSndLowerEngineVoices* lower);
CSndLowerEngineVoices* SndGetLowerEngineVoices();

// Stands in for the lower engine: records the commands in order (the last
// 256 are kept). Answering, it starts every voice it was told to play and
// ends it in the same frame, as a lower engine would a voice whose source
// has nothing to render; tests turn answering off and answer themselves.
struct SndVoiceCommandRecord {
  CSndPBI* voice;
  SndUniqueID node;
  SndPlayingID playingID;
  uint32_t command;
};
class CSndLowerEngineStub final : public CSndLowerEngineVoices {
 public:
  SNDRESULT PostVoiceCommand(CSndPBI* voice, uint32_t command) override;
  void PurgeVoiceCommands(CSndPBI* voice) override;
  void RunVoiceCommands() override;
  // Clears the record; answering goes back on.
  void Reset();
  // The i-th command of the last 256 (0 = oldest kept).
  const SndVoiceCommandRecord& At(uint32_t i) const { return ring[(total - Kept() + i) % 256]; }
  uint32_t Kept() const { return total < 256 ? total : 256; }
  SndVoiceCommandRecord ring[256];
  uint32_t total = 0;
  uint32_t purges = 0;
  SNDRESULT answer = SND_Success;
  bool answering = true;
  CSndPBI* toAnswer[1024];
  uint32_t toAnswerCount = 0;
};
CSndLowerEngineStub* SndLowerEngineStubInstance();

// --- playback instance ---------------------------------------------------------

struct SndPriorityBlock {
  float effective;
  uint32_t serial;
  float base;
  float distanceOffset;
};

struct SndVoiceGainEntry {
  const void* owner;
  uint8_t flags;  // bit 0 owner kind, bit 1 survives a recomputation
  float gain;
};

// Lower-engine state of a voice.
enum : uint8_t { SND_VOICE_IDLE = 0, SND_VOICE_PAUSED = 8, SND_VOICE_PLAYING = 0x18 };

// Stop reasons (3 bits) and refusal reasons.
enum : uint8_t {
  SND_STOP_NO_FADE = 0,
  SND_STOP_LIMIT = 1,
  SND_STOP_GLOBAL_LIMIT = 2,
  SND_STOP_MEMORY = 3,
};
enum : uint32_t {
  SND_REFUSED_LIMIT = 32,
  SND_REFUSED_GLOBAL_LIMIT = 33,
  SND_REFUSED_MEMORY = 34,
  SND_REFUSED_THRESHOLD = 41,
};

// Virtual behaviours.
enum : uint8_t { SND_BEHAVIOUR_CONTINUE = 0, SND_BEHAVIOUR_KILL = 1, SND_BEHAVIOUR_VIRTUAL = 2 };

// One aux send of a voice: the bus, its linear level and whether the game
// (1) or the node (2) asked for it.
struct SndVoiceAuxSend {
  SndUniqueID busID;
  float level;
  uint8_t kind;
};
constexpr uint32_t SND_MAX_VOICE_AUX_SENDS = 8;

// The codec number (bits 16-31 of a source's codec key) of a source the
// game names when it posts (external source).
constexpr uint32_t SND_CODEC_EXTERNAL = 8;

class CSndPBI : public CSndFadeTarget, public CSndRtpcInstanceTarget {
 public:
  CSndPBI(CSndSoundTreeNode* node, const CSndSourceDescription* source, const SndPlayRequest& req,
          const SndPriorityBlock& priority);
  virtual ~CSndPBI();

  // Virtual operations.
  virtual void StopImmediately(uint32_t mode);
  virtual SNDRESULT Init(SndLimiter* nodeLimiter, SndLimiter* busLimiter);
  virtual void Term(bool flag);
  void OnFadeEvent(uint32_t kind, float value, bool finished) override;  // transition values
  virtual void OnProgress(float) {}
  // Loops end; `asking` is the node whose stop-looping reached the voice.
  virtual void StopLooping(const CSndHierarchyNode* asking = nullptr);
  virtual void SeekByTime(int32_t ms, bool snap);
  virtual void SeekByPercent(float percent, bool snap);
  // The voice's envelopes that wait for it start their release now.
  virtual void ReleaseModulatorEnvelopes();
  // Asked when the voice comes back from virtual or started late, with its
  // virtual behaviour: 0 go on, 1 seek to the seek request (which the
  // answer may have set), 2 stop.
  virtual uint32_t VirtualRestart(uint32_t /*behaviour*/) { return 0; }
  virtual void RecomputeAudioParameters();
  virtual void PauseNow(bool withCommand);
  virtual void ResumeNow();
  virtual int32_t TakeStopOffset();

  // Play path.
  SNDRESULT PrepareForPlay(float scaledMaxRadius, bool notKill, uint32_t* reason);
  void SetLoopCount();
  SNDRESULT Play(const SndPlayFade* fade, bool startPaused, bool countAsStart);
  void Stop(int32_t fadeMs, uint32_t curve, bool silentWithoutFade = true);
  void Pause(int32_t fadeMs, uint32_t curve);
  void Resume(int32_t fadeMs, uint32_t curve, bool force);
  void ExecuteActionRecord(const SndExecuteActionRecord& rec);
  void StopWithReason(uint8_t reason);
  // Leaves the MIDI note it was started for.
  void LeaveNote();
  void ApplyLimitBehaviour(uint8_t reason);

  // The node's effect bypass (bits under the mask; bit 4 all effects) or
  // one of its effect slots changed: the voice's effect chain follows.
  void OnBypassChanged(uint32_t bits, uint32_t mask);
  void OnEffectChanged(uint32_t slot);

  // A game-parameter change of a target (its delta) for the voices whose key
  // the change's key matches (any field may be a wildcard).
  void ApplyGameParameter(uint32_t target, const SndRTPCKey& changeKey, float delta);

  // Gains.
  SNDRESULT SetGainEntry(const void* owner, uint8_t kind, float gain);
  SNDRESULT SetGainEntryFromNode(float gain, const void* owner, uint8_t kind, bool exclusive);
  void RefreshGainMultiplier();

  // Levels.
  bool IsBelowThreshold();
  float GetOutputBusVolume();
  float GetVolumeIncludingBus();
  float Volume() {
    EnsureParameters();
    return volumeSum;
  }
  float GainMultiplier() {
    EnsureParameters();
    return multiplier;
  }
  // Triggers the modulators of the node, its ancestors and its bus for the
  // voice (origin 1 a play, 0 a regather).
  void GatherModulators(uint32_t origin);
  // What a trigger takes from the voice: its node, game object, MIDI event
  // and note tracker, playing ID and start offset.
  void FillModulatorTrigger(SndModulatorTrigger& t);
  void MarkParametersDirty(bool withModulators) {
    parametersComputed = false;
    if (withModulators) modulatorsGathered = false;
  }
  void EnsureParameters() {
    if (!parametersComputed) RecomputeAudioParameters();
  }

  // From the lower engine.
  void OnVoiceStarted(float durationMs);
  void DetachSourceAndNotifyEnd(uint32_t code);
  void MarkVirtual();
  void UnmarkVirtual(bool reapplyLimit);
  SndUniqueID GetNodeID() const { return node->ID(); }
  // The bank `bank` goes away: the voice moves what it plays from it to
  // another copy; true when it cannot (the caller stops it).
  bool RelocateMedia(const void* bank);

  // Limits.
  bool Counts() const { return !stopReasonSet && !overLimit && !isVirtual; }
  bool IsStopping() const { return stopReasonSet; }
  uint8_t InheritedBehaviour();
  void SetEffectivePriority(float p);

  // Positioning, per frame: the rays of a 3D voice (mode 1 game-defined,
  // else user-defined), its path and distance priority, and whether it
  // hears several positions of one game object at once.
  void ComputeVolumeRays3D(uint32_t mode, SndRayArray* rays);
  void UpdatePositioning();
  bool IsMultiPositionGameDefined() const;
  // Game object's sends, then the node's; an entry with bus 0 ends a list
  // shorter than 8. Answers the number written.
  uint32_t GatherAuxSends(SndVoiceAuxSend out[SND_MAX_VOICE_AUX_SENDS]) const;
  bool HasAuxSends() const;
  // A positioning game parameter of the node that decides the voice's
  // positioning: 10 the kind, 11 centre, 20 and 21 the pans, 64 panner on,
  // 37 and 38 the emitter (percent of the maximum distance), 65 follow the
  // game object, 66 path loops, 67 path transition time, 68 path mode.
  void SetPositioningParameter(float value, uint32_t target);
  bool TakesPositioningFrom(const CSndHierarchyNode* n) const;
  // Game parameters 13, 14 and 15 of the attenuation: the cone values.
  void SetConeValue(uint32_t paramID, float value) override;

  // What plug-ins may ask of the voice they run on (2 when there is none).
  SNDRESULT GetEmitterPosition(uint32_t index, SndSoundPosition* out) const;
  SNDRESULT GetListenerData(uint32_t mask, SndListenerRecord* out) const;
  SNDRESULT GetEmitterListenerPair(uint32_t index, uint32_t mask, SndEmitterListenerPair* out) const;
  // The attenuation's spread (5) or focus (6) curve at a distance, 0 without.
  float EvaluateAttenuationCurve(uint32_t slot, float distance) const;

  // The note this voice plays for (a reference held while listed in it).
  CSndMidiNoteTracker* noteTracker = nullptr;

  // Links.
  CSndPBI* nextGlobal;
  CSndPBI* nextInNode;

  uint32_t callbackMask;
  SndVoiceGainEntry* gains;
  uint32_t gainCount, gainCapacity;
  float nodeVolume, nodePitch, nodeLowPass, nodeHighPass;
  float nodeAdditionalVolume = 0;  // the random share drawn at the first gather
  CSndPositioningParams* positioning;
  uint32_t playParams[3];
  SndExternalSourceArray* externals;
  SndPlayingID playingID;
  CSndFadeTransition* playFade;
  CSndFadeTransition* pauseFade;
  // Fades handed on by the item before, joined at Init, and its path,
  // joined when the voice prepares (no reference held).
  CSndFadeTransition* carriedPlayFade;
  CSndFadeTransition* carriedPauseFade;
  CSndPath* carriedPath;
  CSndHierarchyNode* creator;
  uint32_t sequence;
  CSndSoundTreeNode* node;
  const CSndSourceDescription* source;
  CSndRegisteredObj* gameObj;

  // Accumulated parameters.
  float volumeSum, multiplier, pitch, lowPassTotal, highPassTotal, additionalVolume, rangeValue;
  uint8_t rangeFlags;
  // The level flag handed down the node chain: the voice takes the first
  // gain of its media's loudness envelope too.
  bool levelFlag;
  float outputBusVolume, outputBusFilter1, outputBusFilter2;
  float userSendVolume[4];
  uint32_t userSendBus[4];
  float gameSendVolume;
  bool useGameSends;

  SndRTPCKey key;
  // The MIDI event that started the voice: status, channel, note and
  // velocity from the lowest byte up (status 0: none).
  uint32_t midiEvent = 0;
  float baseVolume, lowPassFromNode, lowPassFromParams, highPassFromNode, highPassFromParams;
  float playbackSpeed, playFadeGain, pauseFadeGain;
  uint32_t pathDepth;
  int16_t path[32];
  uint32_t seekValue;
  uint16_t loopCount;

  // State.
  uint8_t startState;  // 0 normal, 1 start paused, 2 stop at once after starting
  uint8_t lowerState;
  uint8_t positioningKind, mode3d;
  uint8_t behaviour, queueBehaviour;
  bool behaviourCached, updatePending, parametersComputed, modulatorsGathered, gatheredOnce;
  bool startedInLower, finished, endedByLower, stoppedAtOnce, stopRequested, paused, loopCountSet;
  bool stopReasonSet, terminated, effectsBypassed, overLimit, overLimitLastFrame, isVirtual;
  bool playFadeIsFadeIn, fullGatherMask, originFlag;
  bool limitsEntered;  // the node's instance counting ran
  bool inPlayingID;    // counted by its playing ID
  uint8_t stopReason;
  uint8_t seekRequest;  // bit 0 pending, bit 1 by percent, bit 2 snap

  SndPriorityBlock priority;
  uint32_t pauseCount;
  uint32_t sampleOffset;
  // Non-zero: pitch changes reach the source at once instead of ramping
  // (music voices, whose pitch follows the playback speed).
  uint8_t pitchJump = 0;
  const uint8_t* media;
  uint32_t mediaSize;
  uint32_t mediaID;  // the source whose media this voice holds (0 none)
  CSndBankRecord* mediaBank;  // the bank the media lies in, referenced
  float scaledMaxRadius;
  float pan[4];      // left-right, front-rear, centre, panner enabled
  float panApplied[4];
  int32_t stopOffset;
  CSndPath* pathEntry;
  uint32_t pathID;
  SndLimiter* nodeLimiter;
  SndLimiter* busLimiter;
  CSndBusNode* outputBus;
  SndSoundPositionRef ownPositions;  // the game object's positions, copied once
  bool ownPositionsCopied;
  bool ownsSource;  // a clone resolved from the post's external sources
  // The lower engine's voice that plays this instance (or holds it as the
  // next source of its chain); set when the voice takes its source, cleared
  // when the source goes.
  CSndVoiceContext* lowerVoice = nullptr;
  // The modulator contexts the voice holds (a continuation voice shares its
  // predecessor's).
  SndModulatorData modulatorData = {};
  // The modulators and game parameters that keep instances or values for
  // this voice alone; they let go of them when it ends.
  SndSubscriptionList subscriptions;

 private:
  SNDRESULT GatherPositioning();
  // The 2D pans, each time the parameters are gathered; music voices take
  // theirs, with the driven emitter offsets, from the music query.
  virtual void GatherPans();
  // The 2D panning block from the node that decides the positioning.
  void GatherPanning();
  SNDRESULT SetUpPath();
  // The path's start, and the continuation state the node keeps for it.
  void StartPath();
  bool PathContinuation(struct SndPathContinuation* out) const;
  void KeepPathContinuation(const struct SndPathContinuation& c) const;
  void ReleasePositioning();
  void UpdateDistancePriority(float minDistance);
  void StartFade(bool pauseKind, uint32_t target, int32_t ms, uint32_t curve);
  void JoinCarriedFades();
  void ReleaseFades();
  SndCountingRecord CountingRecord() const;
  bool FollowMovedMedia();
};

// --- voice registry ------------------------------------------------------------

SNDRESULT SndVoiceRegistryInit();
void SndVoiceRegistryTerm();
uint32_t SndVoiceCount();
uint32_t SndVirtualVoiceCount();
CSndPBI* SndFirstVoice();
uint32_t SndStartedVoiceCount();

SNDRESULT SndCreatePlaybackInstanceReal(CSndSoundTreeNode* node, const CSndSourceDescription* source,
                                        const SndPlayRequest& req);
// Makes the voice object of a play in pool memory (null when none is left).
typedef CSndPBI* (*SndVoiceConstructor)(void* cookie, CSndSoundTreeNode* node, const CSndSourceDescription* source,
                                        const SndPlayRequest& req, const SndPriorityBlock& prio);
// Creates, admits and starts the voice of a play as the engine does, the
// voice object made by `construct`; SndCreatePlaybackInstanceReal is this
// with the engine's own voices (SndNewPlaybackInstance).
SNDRESULT SndCreatePlaybackInstanceWith(SndVoiceConstructor construct, void* cookie, CSndSoundTreeNode* node,
                                        const CSndSourceDescription* source, const SndPlayRequest& req);
// The steps that admit a new voice, in the order a caller runs them: the
// node's over-limit behaviour (true unless it kills), the voice's priority
// adjusted by distance (with the scaled reach), the global limit (2 when the
// voice is refused), PrepareForPlay, the node limits (1 started, 3 refused
// with the reason, else the failure of Init), then SndRegisterPlaybackInstance
// on success or SndDiscardNewInstance on failure.
bool SndNodeHasInheritedModeOtherThanOne(const CSndHierarchyNode* node);
void SndComputeDistanceAdjustedPriority(const CSndSoundTreeNode* node, CSndRegisteredObj* gameObj,
                                        SndPriorityBlock* prio, float* radius);
SNDRESULT SndEnforceGlobalVoiceLimit(float priority, uint32_t* reason);
SNDRESULT SndStartOrRefuseInstance(CSndPBI* voice, bool notKill, SNDRESULT globalLimit, uint32_t* reason,
                                   bool* counted);
// Ends a voice that did not start (counted: the limit check ran) and frees it.
void SndDiscardNewInstance(CSndPBI* voice, bool counted, SNDRESULT result, uint32_t reason);
SNDRESULT SndEnforceLimiter(SndLimiter* limiter, uint16_t maximum, float priority, CSndRegisteredObj* gameObj,
                            bool newestFirst, bool useVirtual, CSndSoundTreeNode** outNode, uint8_t reason);
void SndReleaseVoiceLimitSlot(bool reapply);
void SndVoiceRegistryCountVirtual(int32_t delta);
int32_t SndCheckMemoryThresholds(float priority);
void SndRegisterPlaybackInstance(CSndPBI* voice);
SndLimiter* SndGlobalLimiter();

// Limiters of voices (kind 0 global, 1 node, 2 bus).
SNDRESULT SndLimiterInsert(SndLimiter* l, CSndPBI* voice, uint8_t kind);
void SndLimiterRemove(SndLimiter* l, CSndPBI* voice, uint8_t kind);
void SndLimiterReposition(SndLimiter* l, float newPriority, CSndPBI* voice);
// Sets the order among equal priorities and sorts the voices in it.
void SndLimiterSetNewestFirst(SndLimiter* l, bool newestFirst);
void SndPlaybackLimiterEnforce(SndLimiter* l, uint8_t reason);
void SndResetPlaybackLimitFlags();

// Deferred instance commands: 3 started (B: duration), 4 ended (A: code).
SNDRESULT SndQueueDeferredInstanceCommand(CSndPBI* voice, uint32_t command, uint32_t a, float b);
void SndFlushDeferredInstanceCommands();
uint32_t SndDeferredCommandsAllocated();  // entries taken from the pool now

void SndStopPlaybackUsingBankData(const void* bankRecord);

// Voice trace (snd-play --trace): created, refused with reason, ended.
typedef void (*SndVoiceTraceFn)(const char* what, const CSndPBI* voice, SndUniqueID node, SndGameObjectID obj,
                                SndPlayingID id, uint32_t reason);
void SndSetVoiceTrace(SndVoiceTraceFn fn);
void SndVoiceTraceEvent(const char* what, const CSndPBI* voice, uint32_t reason);

// Fast dB to linear (0 far below the threshold).
float SndVoiceDbToLinear(float db);
