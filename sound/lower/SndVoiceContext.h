// One playing voice of the lower engine: its source (and the next one of a
// sample-accurate chain), the processing chain it builds (pitch node, up to
// four insert effects, the all-paths filter, the volume stage, and the
// separate dry-path filter), its connections to mix buses and its aux
// sends. Once per frame it updates its volumes, decides whether it is
// audible or virtual, starts its source when its start time comes and
// records the play position. Audio thread only.
#pragma once

#include "sound/hierarchy/SndPanning.h"
#include "sound/hierarchy/SndRays.h"
#include "sound/lower/SndEffectNodes.h"
#include "sound/lower/SndEmitterInfo.h"
#include "sound/lower/SndFilterNode.h"
#include "sound/lower/SndPitchNode.h"
#include "sound/lower/SndVoiceInstance.h"

class CSndPBI;
class CSndBankRecord;
class CSndSrcNodeBase;
class CSndMixBus;
class CSndVoiceContext;

// --- what a voice needs of its mix buses -------------------------------------

// The values of a metered bus that the voice's level follows.
struct SndMeteredBusValues {
  float accumulatedDb;  // the bus's own dB plus its parents'
  float thresholdDb;
  float ratioFactor;
  float outputLevelDb;
};

// Mix buses belong to the lower engine's mixer; the voice reaches them
// through this table, which the mixer (or a test) installs.
struct SndVoiceBusOps {
  float (*linearGain)(const CSndMixBus* bus);
  CSndMixBus* (*parent)(const CSndMixBus* bus);
  // Null for a bus of the plain variant.
  bool (*meterValues)(const CSndMixBus* bus, SndMeteredBusValues* out);
  void (*raisePeak)(CSndMixBus* bus, float levelDb);
  SndChannelConfig (*channelConfig)(const CSndMixBus* bus);
  uint32_t (*busID)(const CSndMixBus* bus);
  void (*connectInput)(CSndMixBus* bus, struct CSndVoiceConnection* c);
  void (*disconnectInput)(CSndMixBus* bus, struct CSndVoiceConnection* c);
  // The output device of a type and key, or null.
  SndOutputDevice* (*findDevice)(uint32_t type, uint32_t key);
};
// Null restores the table that knows no bus (every lookup fails).
void SndSetVoiceBusOps(const SndVoiceBusOps* ops);
const SndVoiceBusOps* SndGetVoiceBusOps();

// --- insert effects ------------------------------------------------------------

// The effects that voices and buses run, by effect ID: the bank's effect
// items (custom effects, then sharesets). Records registered by hand come
// first; lower-engine tests without banks use them. An ID that no bank
// defines leaves its slot empty.
SNDRESULT SndRegisterVoiceEffect(SndUniqueID effectID, const SndVoiceEffectRecord* record);
void SndUnregisterVoiceEffect(SndUniqueID effectID);
const SndVoiceEffectRecord* SndFindVoiceEffect(SndUniqueID effectID);

// --- a voice's connection to one mix bus ----------------------------------------

enum : uint8_t {
  SND_CONNECTION_SILENT = 0x2,         // silent in this frame
  SND_CONNECTION_SILENT_BEFORE = 0x4,  // silent in the previous frame
  SND_CONNECTION_METERED_PATH = 0x10,  // a metered bus lies at or above the target bus
};

struct CSndVoiceConnection : CSndBusInputConnection {
  CSndVoiceConnection* next;
  CSndVoiceContext* voice;
  CSndMixBus* bus;
  SndPairedBuffer matrices;  // current in pFirst, previous in pSecond
  float gain;                // this frame's path gain (silence and metering)
  uint8_t silence;           // SND_CONNECTION_* bits
  uint8_t kind;              // 0 dry, 1 game-defined send, 2 user-defined send

  bool Silent() const { return silence & SND_CONNECTION_SILENT; }
  bool SilentBefore() const { return silence & SND_CONNECTION_SILENT_BEFORE; }
  bool Mixed() const { return !(Silent() && SilentBefore()); }
};

// --- the volume stage ----------------------------------------------------------

// The last stage of the chain: applies the modulator gains to the chain's
// output (nothing while the instance has no modulator data).
class CSndVolumeStage : public CSndPipelineNode {
 public:
  void ReleaseOutput() override {
    if (m_input) m_input->ReleaseOutput();
  }
  SNDRESULT SkipFrames(uint32_t* ioFrames) override { return m_input ? m_input->SkipFrames(ioFrames) : SND_DataReady; }
  void EnterVirtual(uint32_t behaviour) override {
    if (m_input) m_input->EnterVirtual(behaviour);
  }
  CSndPBI* instance = nullptr;
};

// --- the voice -----------------------------------------------------------------

struct SndVoiceAuxSlot {
  float nextLevel;
  float previousLevel;
  uint32_t busID;
  uint32_t flags;
};

enum : uint32_t {
  SND_VOICECTX_CREATED = 0,
  SND_VOICECTX_PLAYING = 1,
  SND_VOICECTX_DESTROY = 2,
  SND_VOICECTX_PAUSED = 3,
};

enum : uint8_t {
  SND_VOICECTX_AUDIBLE = 0x1,          // audible in the last frame
  SND_VOICECTX_PREPARED = 0x2,         // prepared at least once since the chain was built
  SND_VOICECTX_AUX_GATHERED = 0x4,     // aux sends gathered once
  SND_VOICECTX_LATE_NOTIFIED = 0x8,    // a late-start or starvation notification is pending
  SND_VOICECTX_CONNECTIONS_CHANGED = 0x10,
  SND_VOICECTX_BYPASS_STALE = 0x20,    // the effects' bypass is read again before the next frame
};

constexpr uint32_t SND_VOICE_MAX_AUX_SENDS = 8;
constexpr float SND_VOICE_NO_LEVEL = -4096.0f;

class CSndVoiceContext : public ISndVoicePipelineHost, public CSndInstanceEmitterInfo {
 public:
  explicit CSndVoiceContext(uint32_t outputRate);
  ~CSndVoiceContext() override;

  // Abstract operations of every voice.
  void Term();
  void TermWithCode(uint32_t code);
  void Stop();
  void Pause();
  void Resume();
  void StopLoopingFor(CSndPBI* instance);
  void SeekSource();
  // The instance's answer to a return from virtual or a late start (0 go
  // on, 1 seek, 2 stop); on 1 the source's seek request is the instance's.
  uint32_t AskVirtualRestart(CSndPBI* pbi);

  // Insert effects. Reattaching moves the effects' media served by a bank
  // that goes away: true when one of them cannot follow.
  bool ReattachEffectMedia(const CSndBankRecord* bank);
  bool EffectsUseMediaData(const void* data);
  void ResetEffectSlot(uint32_t slot);
  void SetEffectBypass(uint32_t bits, uint32_t mask);
  void RefreshAllEffectBypass();
  // The bypass of the voice's effects changed: read again before its next
  // frame, once the change is wholly stored.
  void InvalidateEffectBypass() { m_flags |= SND_VOICECTX_BYPASS_STALE; }
  void RefreshEffectBypass(uint32_t slot);

  // The instance's media moved to another copy (its bank goes away): the
  // source that plays it (current or next) is asked whether it can follow,
  // then follows, and so does the pitch node when it holds a buffer the
  // source handed out straight from the media. Without a source of the
  // instance nothing has read the media: both are true.
  bool CanFollowMedia(const CSndPBI* instance) const;
  bool FollowMedia(const CSndPBI* instance, const uint8_t* newMedia, uint32_t newSize, const uint8_t* oldMedia);

  SndChannelConfig GetChannelConfig() const { return m_channelConfig; }
  void RelocatePipelineMedia(const uint8_t* newBase, const uint8_t* oldBase) { m_pitch.RelocateInput(newBase, oldBase); }
  SndUniqueID GetNodeID() const;
  float GetSourceEnvelope();

  // Ray queries of the mixer-input contexts.
  uint32_t SndCountVolumeRaysForListenerMask(uint8_t mask) const;
  const SndRayVolumeData* SndGetVolumeRayForListenerMask(uint8_t mask, uint32_t n) const;
  void MarkLevelNotComputed();

  // Set-up: 1 keeps the source (started, starting, or virtual); 3 the voice
  // is refused (below the threshold with behaviour "stop"); other failures
  // as the source's start returned them. The source is destroyed unless kept.
  SNDRESULT SetSource(CSndSrcNodeBase* source, bool asCurrent);
  SNDRESULT CreateNextSource(CSndPBI* instance);
  // A pending voice: 1 attach now, 63 not yet, 2 failure.
  SNDRESULT CheckPendingStart();
  void NotifyStarvation();
  SNDRESULT BuildPipeline();

  // The frame, in this order.
  void UpdateVoiceParams();
  void ComputeConnectionGains();
  // True when the voice is to be pulled in this frame.
  bool PrepareFrame(SndPipelineState* state);
  void ApplyVolumes(SndChannelConfig config);
  void RecordPosition(SndPipelineState* state);
  void ReleasePipelineBuffers();
  SNDRESULT SwitchToNextSource();

  // `kind`: 0 dry, 1 game-defined send, 2 user-defined send; bit 2 marks a
  // send to a bus of the other master-bus tree.
  SNDRESULT AddConnection(CSndMixBus* bus, uint32_t deviceType, uint32_t deviceKey, uint8_t kind);
  // The gains a connection is mixed with from the start to the end of this
  // frame: its own, and for a send times the summed levels of the voice's
  // sends to its bus (the previous levels at the start, the next at the end).
  void MixGains(const CSndVoiceConnection* c, float* g0, float* g1) const;
  void Play();
  // The volume stage's step over the chain's output.
  void ApplyModulatorGains(SndPipelineBuffer* buffer);

  // ISndVoicePipelineHost.
  uint16_t FrameSize() override;
  CSndVoiceInstance* CurrentInstance() override { return m_current; }
  CSndVoiceInstance* NextInstance() override;
  SNDRESULT StartNextSource(SndAudioFormat* outFormat) override;
  ISndVoiceSource* PromoteNextSource() override;
  SND::ISndPluginEmitterInfo* EmitterInfo() override { return this; }
  // Plug-ins are answered for the current instance and its game object.
  CSndVoiceInstance* EmitterInstance() override { return m_current; }


  // What the lower engine's frame reads and drives.
  CSndVoiceContext* next = nullptr;
  CSndSrcNodeBase* Source() const { return m_source; }
  CSndSrcNodeBase* NextSource() const { return m_nextSource; }
  CSndPBI* Instance() const;
  CSndPitchNode& PitchNode() { return m_pitch; }
  CSndFilterNode& AllPathsFilter() { return m_allPaths; }
  CSndFilterNode& DryPathFilter() { return m_dryPath; }
  CSndVolumeStage& VolumeStage() { return m_volumeStage; }
  CSndInsertEffectNode* Effect(uint32_t slot) const { return m_effects[slot]; }
  CSndVoiceConnection* Connections() const { return m_connections; }
  uint32_t ConnectionCount() const { return m_connectionCount; }
  SndVoiceAuxSlot* AuxSends() { return m_auxSends; }
  uint8_t& AuxSendCount() { return m_auxSendCount; }
  uint32_t State() const { return m_state; }
  uint8_t Flags() const { return m_flags; }
  bool Audible() const { return m_flags & SND_VOICECTX_AUDIBLE; }
  bool PipelineBuilt() const { return m_built; }
  float VoiceVolume() const { return m_voiceVolume; }
  float ReportedLevel() const { return m_reportedLevel; }
  CSndMixBus* MeteredBus() const { return m_meteredBus; }
  uint32_t VirtualBehaviour() const { return m_virtualBehaviour; }
  uint32_t BelowThresholdBehaviour() const { return m_belowThreshold; }
  // The playback-instance record the chain's nodes read (pitch, frame
  // offset, pending skip), refreshed from the instance every frame.
  CSndVoiceInstance& Params() { return *m_current; }
  // The instance's source-frames-per-output-frame factor.
  float PlaybackRatio() const;

 private:
  void DestroySource(CSndSrcNodeBase*& source, uint32_t code);
  CSndSrcNodeBase* SourceOf(const CSndPBI* instance) const;
  void TermEffects();
  void TermChain();
  void RefreshParams(CSndVoiceInstance* params);
  bool EnsureRay();
  void RemoveConnection(CSndVoiceConnection* c);
  // The instance's seek request becomes the source's.
  void TakeInstanceSeek(const CSndPBI* pbi);
  // Swaps the connection's matrices and computes the current one and the
  // connection's gain for the level (a silent connection keeps last frame's
  // matrix at gain 0): false when the matrices cannot be made.
  bool ComputeMatrix(CSndVoiceConnection* c, float level, bool silent, bool recompute);
  // Positioned in 3D (rays, speaker matrix) rather than panned in 2D.
  bool Is3D() const;
  CSndInsertEffectNode* MakeEffect(uint32_t slot, SndAudioFormat* format, bool* outOfMemory = nullptr);
  void LinkChain();
  void PostLateNotification();
  // Raises the metered bus's peak to the voice's level (with the media's
  // envelope when the instance follows it).
  void ReportLevel();

  CSndSrcNodeBase* m_source = nullptr;
  CSndSrcNodeBase* m_nextSource = nullptr;
  CSndMixBus* m_meteredBus = nullptr;
  SndRayArray m_rays;
  float m_voiceVolume = 0.0f;
  float m_reportedLevel = SND_VOICE_NO_LEVEL;
  uint32_t m_state = SND_VOICECTX_CREATED;
  uint32_t m_virtualBehaviour = 0;
  uint32_t m_belowThreshold = 0;
  uint8_t m_flags = SND_VOICECTX_AUDIBLE;
  uint32_t m_connectionCount = 0;
  CSndVoiceConnection* m_connections = nullptr;
  SndVoiceAuxSlot m_auxSends[SND_VOICE_MAX_AUX_SENDS];
  uint8_t m_auxSendCount = 0;
  uint32_t m_outputRate;
  SndChannelConfig m_channelConfig = 0;
  CSndPitchNode m_pitch;
  CSndFilterNode m_allPaths;
  CSndInsertEffectNode* m_effects[4] = {nullptr, nullptr, nullptr, nullptr};
  CSndVolumeStage m_volumeStage;
  CSndFilterNode m_dryPath;
  // The records the sources and nodes read: the current source's and the
  // next one's (they swap when the next source takes over).
  CSndVoiceInstance m_params[2];
  CSndVoiceInstance* m_current;
  CSndVoiceInstance* m_spare;
  struct {
    bool audible;
    bool allSilent;
    float filters[4];  // all-paths low-pass, dry low-pass, all-paths high-pass, dry high-pass
  } m_applied = {};
  bool m_built = false;
  bool m_firstSourceSet = false;

 public:
  // Drops every connection (dry and aux) to the output device (type, key):
  // the device went, or the voice's game object is no longer heard through it.
  void RemoveConnectionsTo(uint32_t deviceType, uint32_t deviceKey);
};
