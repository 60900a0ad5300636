// Insert effects inside a voice: the in-place node (the plug-in works on
// the voice's buffer) and the out-of-place node (the plug-in consumes the
// node's input and fills its own output, possibly at another rate or
// channel layout).
#pragma once

#include "sound/core/SndEffectMedia.h"
#include "sound/core/SndPluginInterfaces.h"
#include "sound/hierarchy/SndEffectItems.h"
#include "sound/lower/SndPipelineNode.h"

class CSndStreamMgr;

// What an effect in a voice sees of it: the stream manager, the frame size,
// the media its effect binds (looked up once per index and held while the
// plug-in runs), never an auxiliary bus, and the voice's emitter
// information (`SND::ISndPluginEmitterInfo`).
class CSndVoiceEffectContext : public SND::ISndPluginEffectContext {
 public:
  CSndVoiceEffectContext(CSndStreamMgr* streamMgr, uint16_t frameSize, ISndVoicePipelineHost* voice,
                         const SndVoiceEffectRecord* effect = nullptr)
      : m_streamMgr(streamMgr), m_frameSize(frameSize), m_voice(voice), m_effect(effect) {}
  ~CSndVoiceEffectContext() override { SndEffectMediaListRelease(&m_media); }
  CSndStreamMgr* GetStreamMgr() override { return m_streamMgr; }
  uint16_t GetFrameSize() override { return m_frameSize; }
  SNDRESULT GetMedia(uint32_t index, const uint8_t** outData, uint32_t* outSize) override;
  SNDRESULT ServiceUnavailable() override { return SND_Fail; }
  SNDRESULT ServiceNone() override { return SND_NotImplemented; }
  bool IsOnAuxBus() override { return false; }
  void* GetVoice() override { return m_voice ? m_voice->EmitterInfo() : nullptr; }

  SndEffectMediaList& MediaList() { return m_media; }

 private:
  CSndStreamMgr* m_streamMgr;
  uint16_t m_frameSize;
  ISndVoicePipelineHost* m_voice;
  const SndVoiceEffectRecord* m_effect;
  SndEffectMediaList m_media;
};

// The running instance's parameter clone, which game parameters and
// modulators change through SetParam: the target (kind 0) of the effect's
// bindings, whose base values are the effect's trailing values. It holds a
// reference on the effect item while it holds the clone.
class CSndPluginParamHolder : public CSndRtpcEffectParams {
 public:
  virtual ~CSndPluginParamHolder() { Drop(); }
  virtual uint32_t GetParamBinding(uint16_t paramID) {
    return m_effect && m_effect->item ? SndEffectFindRtpcBinding(m_effect->item, paramID) : 0;
  }
  virtual SndUniqueID GetMediaID(uint32_t index) { return m_effect ? m_effect->MediaOf(index) : 0; }
  virtual SndUniqueID GetEffectID() { return m_effect ? m_effect->effectID : 0; }
  float GetParam(uint32_t paramID) override {
    return m_effect && m_effect->item ? SndEffectGetTrailingValue(m_effect->item, paramID) : 0.0f;
  }
  void SetParam(uint32_t paramID, const void* value, uint32_t size) override {
    if (m_params) m_params->SetParam(uint16_t(paramID), value, size);
  }

  // Clones the effect's parameters (false when that fails) and subscribes
  // the clone to the effect's game parameters for the key's game object,
  // and to its modulators for the voice that plays it (none on a bus).
  bool Take(const SndVoiceEffectRecord* effect, const SndRTPCKey& filter, CSndPBI* voice = nullptr);
  // Unsubscribes, terminates the clone and lets the effect go.
  void Drop();

  SND::ISndPluginParams* m_params = nullptr;
  const SndVoiceEffectRecord* m_effect = nullptr;
};

class CSndInsertEffectNode : public CSndPipelineNode {
 public:
  ~CSndInsertEffectNode() override {}
  // Clones the effect's parameters, makes the effect context, then the
  // plug-in's Init and Reset; their failures are returned (2 for the node's own).
  virtual SNDRESULT Init(SND::ISndPluginEffect* plugin, const SndVoiceEffectRecord* effect, uint32_t slot,
                         ISndVoicePipelineHost* voice, const SndAudioFormat& format);
  virtual void Term();
  // Terminates the plug-in through the allocator.
  virtual void ReleaseMemory();
  virtual SNDRESULT ResetInput() { return SND_NotImplemented; }
  virtual void PullOutput(SndPipelineState* state) = 0;
  virtual void ProcessInput(SndPipelineState* state) = 0;
  SND::ISndPluginEffect* Plugin() const { return m_plugin; }
  SndChannelConfig OutputConfig() const { return m_outputConfig; }

  void SetBypass(bool bypass) { m_bypass = bypass; }
  bool InputFinished() const { return m_inputFinished; }
  CSndPluginParamHolder& ParamHolder() { return m_holder; }
  CSndVoiceEffectContext* Context() const { return m_context; }

  SNDRESULT LeaveVirtual(uint32_t behaviour, bool useSourceOffset) override;

 protected:
  SNDRESULT InitCommon(SND::ISndPluginEffect* plugin, const SndVoiceEffectRecord* effect,
                       ISndVoicePipelineHost* voice, SndAudioFormat* format);
  // The slot's flag or the instance's cached effects-bypassed flag; the
  // first bypassed frame resets the plug-in.
  bool CheckBypass();

  ISndVoicePipelineHost* m_voice = nullptr;
  CSndPluginParamHolder m_holder;
  CSndVoiceEffectContext* m_context = nullptr;
  SND::ISndPluginEffect* m_plugin = nullptr;
  uint8_t m_bypass = 0;
  uint8_t m_bypassedLastFrame = 0;
  bool m_inputFinished = false;
  SndChannelConfig m_outputConfig = 0;
};

class CSndInPlaceEffectNode : public CSndInsertEffectNode {
 public:
  ~CSndInPlaceEffectNode() override { Term(); }
  void ReleaseMemory() override;
  void PullOutput(SndPipelineState* state) override;
  void ProcessInput(SndPipelineState* state) override;
  void ReleaseOutput() override;
  SNDRESULT SkipFrames(uint32_t* ioFrames) override;
  void EnterVirtual(uint32_t behaviour) override;
  SNDRESULT Seek() override;

 private:
  SND::ISndPluginInPlaceEffect* Effect() const { return static_cast<SND::ISndPluginInPlaceEffect*>(m_plugin); }
  void* m_ownBuffer = nullptr;
};

class CSndOutOfPlaceEffectNode : public CSndInsertEffectNode {
 public:
  ~CSndOutOfPlaceEffectNode() override { Term(); }
  SNDRESULT Init(SND::ISndPluginEffect* plugin, const SndVoiceEffectRecord* effect, uint32_t slot,
                 ISndVoicePipelineHost* voice, const SndAudioFormat& format) override;
  void Term() override;
  SNDRESULT ResetInput() override;
  void PullOutput(SndPipelineState* state) override;
  void ProcessInput(SndPipelineState* state) override;
  void CompleteOutput(SndPipelineState* state) override;
  void ReleaseOutput() override;
  SNDRESULT SkipFrames(uint32_t* ioFrames) override;
  void EnterVirtual(uint32_t behaviour) override;
  SNDRESULT Seek() override;

  float InputRate() const { return m_inputRate; }
  float OutputRate() const { return m_outputRate; }

 private:
  SND::ISndPluginOutOfPlaceEffect* Effect() const { return static_cast<SND::ISndPluginOutOfPlaceEffect*>(m_plugin); }
  // Bypassed: the input converted to the output layout at gain 1 (false
  // when the conversion's matrix cannot be made).
  bool PassThrough();
  // The conversion from input layout `in` to the output layout, made at the
  // first bypassed frame and kept (null without memory).
  const float* PassMatrix(SndChannelConfig in);

  SndPipelineBuffer m_input;
  SndPipelineBuffer m_output;
  uint32_t m_requestedFrames = 0;
  uint32_t m_inputOffset = 0;
  uint32_t m_heldBefore = 0;
  uint32_t m_consumedTotal = 0;
  uint32_t m_outputTotal = 0;
  float m_inputRate = 1.0f;
  float m_outputRate = 1.0f;
  uint32_t m_consumedForRate = 0;
  uint32_t m_skipDue = 0;
  float* m_passMatrix = nullptr;
  SndChannelConfig m_passMatrixInput = 0;
};

// Creates the plug-in of the effect through the registry and the node that
// hosts it: GetInfo (a plug-in with the second flag set is terminated and the
// slot stays empty), the in-place or out-of-place node by the in-place flag,
// then Init; null when anything fails (nothing is kept), with *outOfMemory
// set when the node itself could not be allocated.
CSndInsertEffectNode* SndCreateInsertEffectNode(const SndVoiceEffectRecord* effect, uint32_t slot,
                                                ISndVoicePipelineHost* voice, const SndAudioFormat& format,
                                                bool* outOfMemory = nullptr);
void SndDestroyInsertEffectNode(CSndInsertEffectNode* node);
