// The rendering side of a bus on one output device. Voices (through their
// bus connections) and child buses are mixed into its buffer during the
// frame; at the end of the frame the bus runs its mixer plug-in hooks, its
// four insert effects, its volume and 2D panning and its meter, and is then
// mixed into its parent or handed to its device. Gains move linearly across
// the frame from last frame's to this frame's values.
#pragma once

#include "sound/core/SndCurve.h"
#include "sound/core/SndPluginInterfaces.h"
#include "sound/lower/SndAudioConvert.h"
#include "sound/lower/SndEffectNodes.h"
#include "sound/lower/SndPipelineBuffer.h"
#include "sound/lower/SndVoiceContext.h"

class CSndBusNode;
class CSndMixBus;
class CSndBusConnection;

// --- what a mix bus asks of its bus node ------------------------------------

// The bus node's 2D panning as the mix bus applies it.
struct SndBusPanning {
  float fLeftRight = 0.5f;
  float fFrontBack = 1.0f;
  float fCentrePct = 100.0f;
  uint8_t bEnabled = 0;
};

// Threshold, ratio and release of a metered bus, with the change bits the
// bus node keeps (bit 4 dB mode, bit 5 release changed, bit 6 threshold or
// ratio changed); reading clears bits 5 and 6.
struct SndBusMeterSettings {
  float fThreshold = 0.0f;  // dB
  float fRatio = 1.0f;
  float fRelease = 0.0f;    // seconds
  uint16_t uFlags = 0;
};

// The bus-node side of a mix bus: the hierarchy's answers by default, a
// table that tests (and the hierarchy, as its bus nodes grow) replace. A
// null bus node is a device's root bus. Effects reach the bus as effect
// records (plug-in key and the bank's parameters).
struct SndBusContextOps {
  uint32_t (*getID)(CSndBusNode* bus);
  float (*queryValue)(CSndBusNode* bus, bool allTheWay);  // bus volume, dB
  SndChannelConfig (*getChannelConfig)(CSndBusNode* bus);
  CSndBusNode* (*getParentMixingBus)(CSndBusNode* bus);
  const SndVoiceEffectRecord* (*getEffect)(CSndBusNode* bus, uint32_t slot, bool* bypass);
  bool (*areEffectsBypassed)(CSndBusNode* bus);
  bool (*hasMixerPlugin)(CSndBusNode* bus);
  const SndVoiceEffectRecord* (*getMixerPlugin)(CSndBusNode* bus);
  const SndVoiceEffectRecord* (*getPropertyEffect)(CSndBusNode* bus);
  // The media bound to an index by the effect of a slot (0-3) or by the
  // mixer (4); 0 when none.
  SndUniqueID (*getMediaID)(CSndBusNode* bus, uint32_t slot, uint32_t index);
  bool (*isAuxBus)(CSndBusNode* bus);
  // True when the bus node drives its mix bus's panning (the values filled).
  bool (*getPanning)(CSndBusNode* bus, SndBusPanning* out);
  bool (*isMetered)(CSndBusNode* bus);
  void (*readMeterSettings)(CSndBusNode* bus, SndBusMeterSettings* out);
  void (*publishMeterValue)(CSndBusNode* bus, float value);
  uint32_t (*masterBits)(CSndBusNode* bus);  // bit 0 master, bit 1 primary tree
  // A reference and one activity (kind 3) on the node; false on failure.
  bool (*retain)(CSndBusNode* bus);
  void (*release)(CSndBusNode* bus);
  // Bus callback registry.
  bool (*hasCallback)(uint32_t busID);
  uint32_t (*callbackMeterFlags)(uint32_t busID);
  bool (*invokeCallback)(uint32_t busID, SndBusCallbackRecord* record);
  bool (*invokeMeterCallback)(uint32_t busID, SND::ISndPluginMeter* meter, SndChannelConfig config);
};
const SndBusContextOps& SndBusContextDefaultOps();
// Null restores the defaults.
void SndSetBusContextOps(const SndBusContextOps* ops);
const SndBusContextOps& SndBusCtx();

// --- meter -------------------------------------------------------------------

enum : uint32_t {
  SND_METER_PEAK = 1u << 0,
  SND_METER_TRUE_PEAK = 1u << 1,
  SND_METER_RMS = 1u << 2,
  SND_METER_K_POWER = 1u << 4,
  SND_METER_FLAGS = 0x1F,
};

// Second-order section, direct form I, double-free: the K-weighting stages.
struct SndMeterBiquad {
  float b0, b1, b2, a1, a2;  // normalised by a0
};

class CSndBusMeter : public SND::ISndPluginMeter {
 public:
  // 16-byte aligned from the lower-engine pool; null on exhaustion.
  static CSndBusMeter* Create(uint32_t flags, SndChannelConfig config, uint32_t sampleRate);
  static void Destroy(CSndBusMeter* m);

  const float* GetPeak() override { return m_peak; }
  const float* GetTruePeak() override { return m_truePeak; }
  const float* GetRMS() override { return m_rms; }
  float GetKPower() override { return m_kPower; }

  // Measures the buffer (its valid frames; max frames for RMS and power)
  // with the gain g (0 clears the requested results).
  void Measure(const SndAudioBuffer& buffer, float gain);
  uint32_t Flags() const { return m_flags; }

  // The K-weighting stages for a rate: the high shelf and the high-pass.
  static void DesignKWeighting(uint32_t sampleRate, SndMeterBiquad* shelf, SndMeterBiquad* highPass);
  // The four-phase, 48-tap oversampling filter of the true-peak detector.
  static const float kTruePeakTaps[4][12];

 private:
  uint32_t m_flags = 0;
  uint32_t m_channels = 0;
  SndChannelConfig m_config = 0;
  float* m_peak = nullptr;
  float* m_rms = nullptr;
  float* m_truePeak = nullptr;
  float* m_history = nullptr;  // channels x 12, newest last
  float m_kPower = 0.0f;
  SndMeterBiquad m_shelf{}, m_highPass{};
  int32_t m_kChannel[3] = {-1, -1, -1};
  float m_kState[3][8] = {};  // per stage: x1, x2, y1, y2
};

// --- the mix bus -------------------------------------------------------------

enum : uint8_t {
  SND_MIXBUS_IDLE = 4,
  SND_MIXBUS_MIXED = 1,
  SND_MIXBUS_RETIRED = 2,
};

// Called for every live parameter holder of an effect, with the key its
// game parameters are read for.
typedef void (*SndEffectInstanceFn)(CSndPluginParamHolder* holder, const SndRTPCKey& key, void* cookie);

// One insert-effect slot or the mixer of a bus.
struct SndBusPluginSlot {
  CSndPluginParamHolder holder;
  SND::ISndPlugin* pPlugin = nullptr;
  SND::ISndPluginEffectContext* pContext = nullptr;
  int32_t iEffectID = -1;
  uint8_t uFlags = 0;  // bit 0 bypass requested, bit 1 bypassed in the previous frame
};

class CSndMixBus : public SND::ISndPluginMixerInputContext, public SND::ISndPluginMixerContext {
 public:
  // Made in the lower-engine pool (its blocks are 16-byte aligned); the
  // metered variant adds the meter-to-parameter fields. Null on exhaustion.
  static CSndMixBus* Create(bool metered);
  static void Destroy(CSndMixBus* bus);
  CSndMixBus() = default;
  ~CSndMixBus() override;

  // 1; 2 when the bus node cannot be held; 52 when memory runs out.
  SNDRESULT Init(void* owner, SndChannelConfig config, SndChannelConfig parentConfig, uint32_t sampleRate,
                 CSndBusNode* busNode, uint32_t deviceType, uint32_t deviceKey, CSndMixBus* parent);

  // Inputs come and go: voice connections and child buses.
  void ConnectInput(CSndVoiceConnection* connection);
  void DisconnectInput(CSndVoiceConnection* connection);
  void ConnectChild(CSndMixBus* child);
  void DisconnectChild(CSndMixBus* child);
  // What the bus's mixer sees of a connected voice (null without a mixer).
  CSndBusConnection* InputContextOf(const CSndVoiceConnection* connection) const;

  // Mixes a voice's pulled buffer through a connection's matrices with its
  // gains; returns the frames mixed.
  uint32_t MixVoice(SndPipelineState* state, CSndVoiceConnection* connection, float previousGain,
                    float currentGain);
  // Mixes a child's processed buffer (its gain pair is the child's volume ramp).
  void MixBusInput(SndPipelineBuffer* childBuffer, CSndMixBus* child);
  // End of frame: mixer hooks, effects, volume and panning, meter. The
  // output is the bus buffer, its gain pair the volume ramp.
  void ProcessFrame(SndPipelineBuffer** outBuffer);
  void ResetBuffer();

  void SetOwnDb(float db);
  void AddOwnDb(float offset) { m_ownDb += offset; }
  void SetPanValue(float value, uint32_t property);
  void SetBypass(uint32_t bits, uint32_t mask);
  // Reads the bus callbacks registered for its bus ID again.
  void RefreshCallbacks();
  void CreateEffectSlot(uint32_t slot);
  void ReleaseEffectSlot(uint32_t slot);
  void ReleaseAllEffects();
  void CreateMixer();
  SND::ISndPluginParams* GetPropertyEffectParams();
  // Media served by the bank, read by an insert effect or by the mixer.
  bool EffectsUseMedia(const CSndBankRecord* bank) const;
  bool MixerUsesMedia(const CSndBankRecord* bank) const;
  // The mixer follows its media out of the bank to where it is served now;
  // false when it cannot (it then still reads the old place).
  bool ReattachMixerMedia(const CSndBankRecord* bank);
  // The four insert effects (once the bus created them) and the mixer are
  // made again from the bus node.
  void RecreateEffects();
  // The holders of the effect's live instances on this bus: its insert
  // slots, its property-57 parameters and its mixer.
  void ForEachParamHolder(const SndVoiceEffectRecord* effect, SndEffectInstanceFn fn, void* cookie);

  // Meter-to-parameter step of the metered variant, before the voices run.
  void UpdateMeterDrivenValue();
  // A voice metered through this bus reports its level (dB) for the frame.
  void ReportPeak(float db) {
    if (db > m_meterPeak) m_meterPeak = db;
  }

  // Accumulated dB from the root to this bus, set by the frame.
  void SetAccumulatedDb(float parentDb) {
    m_accumulatedDb = parentDb + m_ownDb;
    m_accumulatedLinear = SndFastDbToLinear(m_accumulatedDb);
  }

  // State read by the frame, the connections and metered voices.
  uint8_t State() const { return m_state; }
  void Retire() { m_state = SND_MIXBUS_RETIRED; }
  uint32_t InputCount() const { return m_inputCount; }
  uint32_t BusID() const { return m_busID; }
  void SetBusID(uint32_t id) { m_busID = id; }
  CSndBusNode* BusNode() const { return m_busNode; }
  CSndMixBus* Parent() const { return m_parent; }
  void SetParent(CSndMixBus* parent, SndChannelConfig parentConfig);
  uint32_t DeviceType() const { return m_deviceType; }
  uint32_t DeviceKey() const { return m_deviceKey; }
  SndChannelConfig ChannelConfig() const { return m_buffer.channelConfig; }
  SndChannelConfig ParentConfig() const { return m_parentConfig; }
  SndPipelineBuffer& Buffer() { return m_buffer; }
  float OwnDb() const { return m_ownDb; }
  float AccumulatedDb() const { return m_accumulatedDb; }
  float AccumulatedLinear() const { return m_accumulatedLinear; }
  float PreviousVolume() const { return m_previousVolume; }
  float CurrentVolume() const { return m_currentVolume; }
  const float* CurrentMatrix() const { return m_matrices.pFirst; }
  const float* PreviousMatrix() const { return m_matrices.pSecond; }
  bool KeepAlive() const { return m_flags2 & 1; }
  void SetKeepAlive(bool on) { m_flags2 = uint8_t(on ? (m_flags2 | 1) : (m_flags2 & ~1)); }
  bool IsMetered() const { return m_flags2 & 2; }
  CSndBusMeter* Meter() const { return m_meter; }
  const SndBusPanning& Panning() const { return m_pan; }
  bool BypassAll() const { return m_fxFlags & 1; }
  bool SlotBypassed(uint32_t slot) const { return m_slots[slot].uFlags & 1; }
  SND::ISndPlugin* SlotPlugin(uint32_t slot) const { return m_slots[slot].pPlugin; }
  SND::ISndPluginMixer* Mixer() const { return m_mixer ? static_cast<SND::ISndPluginMixer*>(m_mixer->pPlugin) : nullptr; }
  uint32_t SampleRate() const { return m_sampleRate; }
  // Metered variant: what voices metered through this bus read back.
  float MeterPeak() const { return m_meterPeak; }
  float MeterThreshold() const { return m_threshold; }
  float MeterRatioFactor() const { return m_ratioFactor; }
  float MeterSmoothed() const { return m_smoothed; }
  float MeterOutputLevel() const { return m_outputLevel; }
  float MeterRelease() const { return m_releaseCoef; }

  // SND::ISndPluginMixerInputContext (this bus as an input of its parent).
  SND::ISndPluginParams* GetPositioningParams() override { return GetPropertyEffectParams(); }
  uint32_t GetPositioningParamsKey() override;
  SND::ISndPluginEmitterInfo* GetVoiceInformation() override { return nullptr; }
  SndUniqueID GetSourceObjectID() override { return m_busID; }
  void* GetUserValue() override { return m_userValue; }
  void SetUserValue(void* value) override { m_userValue = value; }
  bool IsPositioned() override { return (m_flags & kPanFromNode) && m_pan.bEnabled; }
  float GetCentrePercentage() override { return (m_flags & kPanFromNode) ? m_pan.fCentrePct * 0.01f : 1.0f; }
  uint32_t GetPositioningType() override { return 0; }
  uint32_t GetSpatialMode() override { return 0; }
  void Get2DPanPosition(float* x, float* y, float* z) override;
  uint32_t CountRays() override { return 0; }
  SNDRESULT GetRay(uint32_t, SndPluginRay*) override { return SND_Fail; }
  float EvaluateRayCurve5(uint32_t) override { return 0.0f; }
  float EvaluateRayCurve6(uint32_t) override { return 0.0f; }
  uint32_t QueryNodePositioning(uint32_t) override { return 0; }
  void GetGainMatrices(float* outPrevious, float* outCurrent) override;
  uint32_t GetListenerMask() override { return 0; }
  SndPlayingID GetPlayingID() override { return 0; }
  float GetPriority() override { return 0.0f; }
  SndGameObjectID GetGameObjectID() override { return SND_INVALID_GAME_OBJECT; }
  uint32_t GetNumEmitterListenerPairs() override { return 0; }
  SNDRESULT GetEmitterListenerPair(uint32_t, SndEmitterListenerPair*) override { return SND_Fail; }
  uint32_t GetNumPositions() override { return 0; }
  uint32_t GetMultiPositionType() override { return 0; }
  float GetGameObjectScaling() override { return 1.0f; }
  SNDRESULT GetPosition(uint32_t, SndSoundPosition*) override { return SND_Fail; }
  SNDRESULT GetListenerData(uint32_t, void*) override { return SND_Fail; }

  // SND::ISndPluginMixerContext (this bus as its mixer sees it).
  CSndStreamMgr* GetStreamMgr() override;
  uint16_t GetFrameSize() override { return uint16_t(m_ramp.uFrames); }
  const uint8_t* GetMedia(uint32_t index, const uint8_t** outData, uint32_t* outSize) override;
  SNDRESULT ServiceUnavailable() override { return SND_Fail; }
  SNDRESULT ServiceNone() override { return SND_NotImplemented; }
  uint32_t GetBusID() override { return m_busID; }
  uint32_t GetMasterBusBits() override;
  float GetCumulativeGain() override { return m_accumulatedLinear; }
  SNDRESULT GetSpeakerAngles(float* outAngles, uint32_t* ioCount, float* outHeight) override;
  SNDRESULT ComputeChannelConversion(SndChannelConfig in, SndChannelConfig out, float spread,
                                     float* outMatrix) override;
  SNDRESULT ComputePanning2D(float x, float y, float centre, SndChannelConfig in, SndChannelConfig out,
                             float* outMatrix) override;
  SNDRESULT ComputeSpeakerVolumesDirect(float azimuth, SndChannelConfig out, float passed, float* outGains) override;
  SNDRESULT CreateSpeakerLayout3D(SND::ISndPluginMemAlloc* allocator, const SndSpeakerRecord* speakers,
                                  uint32_t count, SndSpeakerLayout3D** outLayout) override;
  SNDRESULT PanToSpeakerLayout3D(const SndSpeakerLayout3D* layout, float azimuth, float elevation, uint32_t outputs,
                                 float* outGains) override;
  SNDRESULT ReleaseSpeakerLayout3D(SND::ISndPluginMemAlloc* allocator, SndSpeakerLayout3D* layout) override;
  SNDRESULT ComputeSpeakerGains(float azimuth, float spread, float focus, uint32_t inputs, SndChannelConfig out,
                                float extra, float* outGains) override;
  void MixWithMatrices(SndAudioBuffer* in, SndAudioBuffer* out, float previousGain, float currentGain,
                       const float* previousMatrix, const float* currentMatrix) override;
  void MixChannelToOutputs(const float* inChannel, SndAudioBuffer* out, float previousGain, float currentGain,
                           const float* previousGains, const float* currentGains) override;
  void MixChannel(const float* in, float* out, float startGain, float endGain, uint32_t frames) override;
  void SetMeterFlags(uint32_t flags) override;

 private:
  static constexpr uint16_t kParamsCreated = 1u << 0;
  static constexpr uint16_t kPanFromNode = 1u << 1;
  static constexpr uint16_t kHasCallback = 1u << 2;
  static constexpr uint16_t kMatricesReady = 1u << 3;
  static constexpr uint32_t kRegistryMeterShift = 4;
  static constexpr uint32_t kMixerMeterShift = 9;

  void PrepareFirstMix();
  void InputJoins(SND::ISndPluginMixerInputContext* input);
  void ReadPanning();
  void RecreateMeter();
  void ReadCallbackFlags();
  void RunEffects();
  void UpdateVolumeAndPanning();
  void ReleaseSlotContents(SndBusPluginSlot* slot);
  // Clones the effect's parameters into the slot's holder: false on failure.
  bool TakeEffect(SndBusPluginSlot* slot, const SndVoiceEffectRecord* effect);
  void InitMeteredFields();

  void* m_owner = nullptr;
  uint32_t m_deviceType = 0;
  uint32_t m_deviceKey = 0;
  SndPairedBuffer m_matrices{};
  SndChannelConfig m_parentConfig = 0;
  uint32_t m_busID = 0;
  CSndBusNode* m_busNode = nullptr;
  SndOutputRampState m_ramp;
  SndPipelineBuffer m_buffer;
  CSndBusMeter* m_meter = nullptr;
  void* m_userValue = nullptr;
  float m_previousVolume = 1.0f, m_currentVolume = 1.0f;
  float m_accumulatedDb = 0.0f, m_accumulatedLinear = 1.0f;
  float m_ownDb = 0.0f;
  SndBusPanning m_pan;
  SndBusPanning m_panApplied;
  CSndPluginParamHolder m_propertyParams;
  uint16_t m_flags = 0;
  SndBusPluginSlot m_slots[4];
  SndBusPluginSlot* m_mixer = nullptr;
  SndEffectMediaList m_mixerMedia;
  CSndBusConnection* m_voiceContexts = nullptr;  // with a mixer: one per connected voice
  uint8_t m_fxFlags = 0;  // bit 0 bypass all, bit 1 bypassed all last frame, bit 2 effects created
  uint8_t m_state = SND_MIXBUS_IDLE;
  uint32_t m_inputCount = 0;
  CSndMixBus* m_parent = nullptr;
  uint8_t m_flags2 = 0;  // bit 0 keep alive, bit 1 metered
  uint32_t m_sampleRate = 48000;
  // Metered variant.
  float m_meterPeak = -4096.0f;
  float m_smoothed = -4096.0f;
  float m_outputLevel = -4096.0f;
  float m_releaseCoef = 0.0f;
  float m_threshold = 0.0f;
  float m_ratioFactor = 0.0f;
};

// The mix of a buffer with I channels into one with O channels: every input
// channel into every output channel, ramped from g0 x Mp[i][o] to
// g1 x Mc[i][o] over the output's max frames (matrix rows padded to 4).
void SndMixWithMatrices(const SndAudioBuffer* in, SndAudioBuffer* out, float g0, float g1, const float* previous,
                        const float* current);
// One channel into every output with per-output gains and the gain pair.
void SndMixChannelToOutputs(const float* in, SndAudioBuffer* out, float g0, float g1, const float* previous,
                            const float* current);

// Ratio factor of a compressor ratio: a ratio below 1 or not a number counts
// as 1 (no compression).
float SndMeterRatioFactor(float ratio);

// The bus-level entry points by the names the lower engine calls.
inline void SndMixBusConnectInput(CSndMixBus* bus, CSndVoiceConnection* c) { bus->ConnectInput(c); }
inline void SndMixBusDisconnectInput(CSndMixBus* bus, CSndVoiceConnection* c) { bus->DisconnectInput(c); }

// The voices' view of the mix buses (gains, parents, metering, inputs and
// devices), for the lower engine to install with SndSetVoiceBusOps.
const SndVoiceBusOps& SndMixBusVoiceOps();
