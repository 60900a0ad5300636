// The voice source of a sound that plays a source plug-in (source type 2)
// instead of media: it makes the plug-in its sound's effect item names (the
// custom effect of the sound's source ID, else the shareset of that ID),
// hands it a clone of the item's parameters, runs it once per fill into a
// buffer of the plug-in's own format and answers what the plug-in asks of
// its voice. Audio thread only.
#pragma once

#include "sound/core/SndEffectMedia.h"
#include "sound/lower/SndEffectNodes.h"
#include "sound/lower/SndEmitterInfo.h"
#include "sound/lower/SndSourceNode.h"

class CSndSrcPluginHost final : public CSndSrcNodeBase,
                                public SND::ISndPluginSourceContext,
                                public CSndInstanceEmitterInfo {
 public:
  explicit CSndSrcPluginHost(CSndVoiceInstance* instance);
  ~CSndSrcPluginHost() override;

  // Start: 1, or 2 with everything taken given back (no effect item or
  // plug-in, a failed clone, Init or Reset, a layout other than anonymous,
  // stereo or centre).
  SNDRESULT StartSource() override;
  SNDRESULT StopSource() override;
  // The plug-in's Execute into the kept buffer; its state is the result.
  void GetBuffer(SndPipelineState* state) override;
  void ReleaseOutput() override;
  // The plug-in's own skip; one that does not skip renders and discards.
  SNDRESULT SkipFrames(uint32_t* ioFrames) override;
  // Coming back from the beginning resets the plug-in.
  void EnterVirtual(uint32_t behaviour) override;
  float GetDuration() override;
  SNDRESULT StopLooping() override;
  void* GetPluginParams() override { return m_holder.m_params; }
  // The running parameters (a CSndPluginParamHolder): what game parameters
  // and the walk over an effect's live instances reach.
  void* GetParamTarget() override { return static_cast<CSndPluginParamHolder*>(&m_holder); }
  SNDRESULT ExecuteSeek() override;
  // The plug-in's linear envelope in dB (0 without plug-in).
  float GetEnvelope(uint32_t lookBack) override;
  bool CanRelocateMedia() override { return false; }
  SndEffectMediaList* PluginMediaList() override { return &m_media; }
  SND::ISndPlugin* MediaPlugin() override { return m_plugin; }

  // SND::ISndPluginSourceContext.
  CSndStreamMgr* GetStreamMgr() override;
  uint16_t GetFrameSize() override;
  SNDRESULT GetMedia(uint32_t index, const uint8_t** outData, uint32_t* outSize) override;
  SNDRESULT ServiceNoneA() override { return SND_NotImplemented; }
  SNDRESULT ServiceNoneB() override { return SND_NotImplemented; }
  uint16_t GetLoopCount() override { return m_instance->uLoopCount; }
  SND::ISndPluginEmitterInfo* GetVoiceInfo() override { return this; }
  uint32_t GetMidiEvent() override { return m_instance->uMidiEvent; }

  SND::ISndPluginSource* Plugin() const { return m_plugin; }
  const SndAudioFormat& Format() const { return m_format; }

 protected:
  CSndVoiceInstance* EmitterInstance() override { return m_instance; }

 private:
  SNDRESULT FailStart();
  bool FloatLayout() const;

  SndPipelineBuffer m_output;
  uint16_t m_capacity = 0;  // frames the kept buffer holds
  SndAudioFormat m_format;
  SndEffectMediaList m_media;
  CSndPluginParamHolder m_holder;
  SND::ISndPluginSource* m_plugin = nullptr;
};

// Makes the host for a playback instance (the lower-engine pool); null when
// memory runs out.
CSndSrcNodeBase* SndCreatePluginSourceHost(CSndVoiceInstance* instance);
