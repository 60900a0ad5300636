// The interfaces that plug-ins implement or receive. The order of the
// operations in each class is its operation table and is binding: plug-ins
// and engine exchange these tables.
#pragma once

#include "sound/core/SndAudioBuffer.h"
#include "sound/core/SndPluginRegistry.h"

class CSndStreamMgr;
// Declared where they are built (game objects, bus connections, panning).
struct SndEmitterListenerPair;
struct SndSoundPosition;
struct SndPluginRay;
struct SndSpeakerRecord;
struct SndSpeakerLayout3D;

// Filled by GetInfo.
struct SndPluginInfo {
  uint32_t uType;      // 2 source, 3 effect, 6 mixer, 7 sink
  uint8_t bInPlace;    // 1: the effect processes its buffer in place
  uint8_t bSecondFlag; // set: never run in a voice, refused on a bus
  uint8_t uReserved[2];
};

namespace SND {

// The engine-wide allocator handed to creators, Init, Term and Clone.
class ISndPluginMemAlloc {
 public:
  virtual ~ISndPluginMemAlloc() {}
  virtual void* Malloc(size_t size) = 0;  // 16-byte aligned; null when exhausted
  virtual void Free(void* p) = 0;
};

// Parameter object of a plug-in.
class ISndPluginParams {
 public:
  virtual ~ISndPluginParams() {}
  // 1; 31 for a null value or an ID that is not the plug-in's.
  virtual SNDRESULT SetParam(uint16_t paramID, const void* value, uint32_t size) = 0;
  virtual ISndPluginParams* Clone(ISndPluginMemAlloc* allocator) = 0;
  // size 0: defaults; otherwise SetParamBlock.
  virtual SNDRESULT Init(ISndPluginMemAlloc* allocator, const void* block, uint32_t size) = 0;
  virtual SNDRESULT Term(ISndPluginMemAlloc* allocator) = 0;
  // The bank's packed little-endian parameter block.
  virtual SNDRESULT SetParamBlock(const void* block, uint32_t size) = 0;
};

class ISndPluginEmitterInfo;

// What an effect sees of the voice or bus it runs in.
class ISndPluginEffectContext {
 public:
  virtual ~ISndPluginEffectContext() {}
  virtual CSndStreamMgr* GetStreamMgr() = 0;
  virtual uint16_t GetFrameSize() = 0;
  virtual SNDRESULT GetMedia(uint32_t index, const uint8_t** outData, uint32_t* outSize) = 0;
  virtual SNDRESULT ServiceUnavailable() = 0;  // always 2
  virtual SNDRESULT ServiceNone() = 0;         // always 0
  virtual bool IsOnAuxBus() = 0;               // always false in a voice
  virtual void* GetVoice() = 0;                // the voice's ISndPluginEmitterInfo; null on a bus
};

// What a source plug-in sees of its voice.
class ISndPluginSourceContext {
 public:
  virtual ~ISndPluginSourceContext() {}
  virtual CSndStreamMgr* GetStreamMgr() = 0;
  virtual uint16_t GetFrameSize() = 0;
  // The media bound to an index; null and 0 when none.
  virtual SNDRESULT GetMedia(uint32_t index, const uint8_t** outData, uint32_t* outSize) = 0;
  virtual SNDRESULT ServiceNoneA() = 0;  // always 0
  virtual SNDRESULT ServiceNoneB() = 0;  // always 0
  virtual uint16_t GetLoopCount() = 0;
  virtual ISndPluginEmitterInfo* GetVoiceInfo() = 0;
  virtual uint32_t GetMidiEvent() = 0;  // the instance's 4-byte MIDI event
};

// The head every plug-in shares. Init follows in each kind, with the
// context of that kind.
class ISndPlugin {
 public:
  virtual ~ISndPlugin() {}
  // Releases what the plug-in holds, destroys it and frees it.
  virtual SNDRESULT Term(ISndPluginMemAlloc* allocator) = 0;
  virtual SNDRESULT Reset() = 0;
  virtual SNDRESULT GetInfo(SndPluginInfo* out) = 0;
  virtual SNDRESULT CanRelocateMedia() { return 0; }
  virtual SNDRESULT MediaRelocated(const uint8_t* /*oldAddress*/, const uint8_t* /*newAddress*/) { return 0; }
};

class ISndPluginEffect : public ISndPlugin {
 public:
  virtual SNDRESULT Init(ISndPluginMemAlloc* allocator, ISndPluginEffectContext* context,
                         ISndPluginParams* params, SndAudioFormat* format) = 0;
};

// An effect that processes its buffer in place (GetInfo in-place flag 1).
// Execute may change valid frames and state: 45 while it still produces
// output, 17 when its tail is over.
class ISndPluginInPlaceEffect : public ISndPluginEffect {
 public:
  virtual void Execute(SndAudioBuffer* io) = 0;
  virtual SNDRESULT SkipFrames(uint32_t frames) = 0;
};

// An effect that consumes input from an offset and fills a separate output
// (another rate or channel layout), setting the output's state. The input's
// valid frames drop by the frames it consumed.
class ISndPluginOutOfPlaceEffect : public ISndPluginEffect {
 public:
  virtual void Execute(SndAudioBuffer* in, uint32_t inOffset, SndAudioBuffer* out) = 0;
  virtual SNDRESULT SkipFrames(uint32_t* ioFrames) = 0;  // frames consumed
};

class ISndPluginSource : public ISndPlugin {
 public:
  virtual SNDRESULT Init(ISndPluginMemAlloc* allocator, ISndPluginSourceContext* context, ISndPluginParams* params,
                         SndAudioFormat* format) = 0;
  virtual float GetDurationMs() = 0;  // 0 when not known
  virtual float GetEnvelope() { return 1.0f; }
  virtual SNDRESULT StopLooping() = 0;
  virtual SNDRESULT Seek(uint32_t frame) = 0;
  virtual SNDRESULT SkipFrames(uint32_t* ioFrames) = 0;
  // Fills up to max frames; valid frames and state 45 or 17.
  virtual void Execute(SndAudioBuffer* out) = 0;
};

// Voice information a connection hands to mixers and source plug-ins.
class ISndPluginEmitterInfo {
 public:
  virtual ~ISndPluginEmitterInfo() {}
  virtual SndGameObjectID GetGameObjectID() = 0;
  virtual uint32_t GetNumEmitterListenerPairs() = 0;
  virtual SNDRESULT GetEmitterListenerPair(uint32_t index, SndEmitterListenerPair* out) = 0;
  virtual uint32_t GetNumPositions() = 0;
  virtual SNDRESULT GetPosition(uint32_t index, SndSoundPosition* out) = 0;
  virtual uint32_t GetMultiPositionType() = 0;
  virtual float GetGameObjectScaling() = 0;
  virtual uint32_t GetListenerMask() = 0;
  virtual SNDRESULT GetListenerData(uint32_t mask, void* out) = 0;
  virtual SndPlayingID GetPlayingID() = 0;
  virtual float GetPriority() = 0;
};

// One input of a mixer plug-in: a voice connection or a child bus. The
// first 18 operations are answered by every input, the last 11 (voice
// information) by voice connections only.
class ISndPluginMixerInputContext {
 public:
  virtual ~ISndPluginMixerInputContext() {}
  virtual ISndPluginParams* GetPositioningParams() = 0;
  // The plug-in key of what GetPositioningParams answers (0 with none): a
  // mixer reads the object only when the key is the one it expects.
  virtual uint32_t GetPositioningParamsKey() = 0;
  virtual ISndPluginEmitterInfo* GetVoiceInformation() = 0;  // null for a bus
  virtual SndUniqueID GetSourceObjectID() = 0;
  virtual void* GetUserValue() = 0;
  virtual void SetUserValue(void* value) = 0;
  virtual bool IsPositioned() = 0;
  virtual float GetCentrePercentage() = 0;  // 0-1
  virtual uint32_t GetPositioningType() = 0;
  virtual uint32_t GetSpatialMode() = 0;
  virtual void Get2DPanPosition(float* x, float* y, float* z) = 0;
  virtual uint32_t CountRays() = 0;
  virtual SNDRESULT GetRay(uint32_t index, SndPluginRay* out) = 0;  // 1, or 2
  virtual float EvaluateRayCurve5(uint32_t index) = 0;
  virtual float EvaluateRayCurve6(uint32_t index) = 0;
  virtual uint32_t QueryNodePositioning(uint32_t argument) = 0;
  // Copies the previous and current gain matrices (input channels x output
  // channels padded to 4) into the caller's arrays; zeros when there are none.
  virtual void GetGainMatrices(float* outPrevious, float* outCurrent) = 0;
  // Voice information (voice connections).
  virtual uint32_t GetListenerMask() = 0;
  virtual SndPlayingID GetPlayingID() = 0;
  virtual float GetPriority() = 0;
  virtual SndGameObjectID GetGameObjectID() = 0;
  virtual uint32_t GetNumEmitterListenerPairs() = 0;
  virtual SNDRESULT GetEmitterListenerPair(uint32_t index, SndEmitterListenerPair* out) = 0;
  virtual uint32_t GetNumPositions() = 0;
  virtual uint32_t GetMultiPositionType() = 0;
  virtual float GetGameObjectScaling() = 0;
  virtual SNDRESULT GetPosition(uint32_t index, SndSoundPosition* out) = 0;
  virtual SNDRESULT GetListenerData(uint32_t mask, void* out) = 0;
};

// Meter quantities handed to a mixer's EffectsDone.
class ISndPluginMeter {
 public:
  virtual ~ISndPluginMeter() {}
  virtual const float* GetPeak() = 0;
  virtual const float* GetTruePeak() = 0;
  virtual const float* GetRMS() = 0;
  virtual float GetKPower() = 0;
};

// The bus a mixer plug-in runs on, as the mixer sees it: engine services,
// the bus's identity and gain, panning services and the mix kernels.
class ISndPluginMixerContext {
 public:
  virtual ~ISndPluginMixerContext() {}
  virtual CSndStreamMgr* GetStreamMgr() = 0;
  virtual uint16_t GetFrameSize() = 0;
  // Media bound to the bus's mixer effect; null and 0 when none.
  virtual const uint8_t* GetMedia(uint32_t index, const uint8_t** outData, uint32_t* outSize) = 0;
  virtual SNDRESULT ServiceUnavailable() = 0;  // always 2
  virtual SNDRESULT ServiceNone() = 0;         // always 0
  virtual uint32_t GetBusID() = 0;
  // Bit 0: the master bus of its tree; bit 1: in the primary master bus's tree.
  virtual uint32_t GetMasterBusBits() = 0;
  virtual float GetCumulativeGain() = 0;
  virtual SNDRESULT GetSpeakerAngles(float* outAngles, uint32_t* ioCount, float* outHeight) = 0;
  virtual SNDRESULT ComputeChannelConversion(SndChannelConfig in, SndChannelConfig out, float spread,
                                             float* outMatrix) = 0;
  virtual SNDRESULT ComputePanning2D(float x, float y, float centre, SndChannelConfig in, SndChannelConfig out,
                                     float* outMatrix) = 0;
  virtual SNDRESULT ComputeSpeakerVolumesDirect(float azimuth, SndChannelConfig out, float passed,
                                                float* outGains) = 0;
  virtual SNDRESULT CreateSpeakerLayout3D(ISndPluginMemAlloc* allocator, const SndSpeakerRecord* speakers,
                                          uint32_t count, SndSpeakerLayout3D** outLayout) = 0;
  virtual SNDRESULT PanToSpeakerLayout3D(const SndSpeakerLayout3D* layout, float azimuth, float elevation,
                                         uint32_t outputs, float* outGains) = 0;
  virtual SNDRESULT ReleaseSpeakerLayout3D(ISndPluginMemAlloc* allocator, SndSpeakerLayout3D* layout) = 0;
  virtual SNDRESULT ComputeSpeakerGains(float azimuth, float spread, float focus, uint32_t inputs,
                                        SndChannelConfig out, float extra, float* outGains) = 0;
  virtual void MixWithMatrices(SndAudioBuffer* in, SndAudioBuffer* out, float previousGain, float currentGain,
                               const float* previousMatrix, const float* currentMatrix) = 0;
  virtual void MixChannelToOutputs(const float* inChannel, SndAudioBuffer* out, float previousGain,
                                   float currentGain, const float* previousGains, const float* currentGains) = 0;
  virtual void MixChannel(const float* in, float* out, float startGain, float endGain, uint32_t frames) = 0;
  virtual void SetMeterFlags(uint32_t flags) = 0;
};

// A mixer plug-in (type 6): mixes a bus's inputs in place of the built-in mix.
class ISndPluginMixer : public ISndPlugin {
 public:
  virtual SNDRESULT Init(ISndPluginMemAlloc* allocator, ISndPluginMixerContext* context, ISndPluginParams* params,
                         SndAudioFormat* format) = 0;
  virtual void InputAdded(ISndPluginMixerInputContext* input) = 0;
  virtual void InputRemoved(ISndPluginMixerInputContext* input) = 0;
  virtual void MixInput(ISndPluginMixerInputContext* input, float previousGain, float currentGain,
                        SndAudioBuffer* in, SndAudioBuffer* mix) = 0;
  virtual void AllInputsMixed(SndAudioBuffer* mix) = 0;  // before the bus's insert effects
  virtual void EffectsDone(SndAudioBuffer* mix, ISndPluginMeter* meter) = 0;
};

}  // namespace SND

// What the bus callback of a bus receives each frame (it may change the
// matrix and the volume in place).
struct SndBusCallbackRecord {
  uint32_t uReserved0 = 0;
  int32_t iReserved1 = -1;
  uint32_t uReserved2 = 0;
  uint32_t uReserved3 = 0;
  float* pMatrix = nullptr;
  SndChannelConfig inputConfig = 0;
  SndChannelConfig outputConfig = 0;
  float* pVolume = nullptr;
  SND::ISndPluginMixerInputContext* pBus = nullptr;
  SND::ISndPluginMixerContext* pParent = nullptr;
};

// What plug-ins and their parameter objects allocate with: 16-byte-aligned
// blocks of the lower-engine pool (the default pool before there is one).
class CSndPluginMemAlloc : public SND::ISndPluginMemAlloc {
 public:
  void* Malloc(size_t size) override;
  void Free(void* p) override;
};

CSndPluginMemAlloc* SndPluginAllocator();
