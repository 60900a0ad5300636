// The first node after a voice's source: resamples the source to the
// output rate with the voice's pitch, plays the silent lead-in of a
// sample-accurate start, discards the pending skip of a start offset and
// hands over to the next source of a continuous container without a gap.
#pragma once

#include "sound/lower/SndPipelineNode.h"
#include "sound/lower/SndResampler.h"

class CSndPitchNode : public CSndPipelineNode {
 public:
  ~CSndPitchNode() override { Term(); }

  // 1; 2 for a format the resampler cannot read (8- or 24-bit PCM, no
  // channels, a rate of 0): the voice's pipeline build then fails.
  SNDRESULT Init(const SndAudioFormat& format, CSndVoiceInstance* instance, uint32_t outputRate);
  void Term();
  void SetVoice(ISndVoicePipelineHost* voice) { m_voice = voice; }
  void SetSource(ISndVoiceSource* source) { m_source = source; }

  // Start of a pull: the result stays 43 when the voice must pull the source.
  void PullOutput(SndPipelineState* state);
  // The source just filled the state's buffer (or finished).
  void ProcessInput(SndPipelineState* state);

  void ReleaseOutput() override;
  SNDRESULT SkipFrames(uint32_t* ioFrames) override;
  void EnterVirtual(uint32_t behaviour) override;
  SNDRESULT LeaveVirtual(uint32_t behaviour, bool useSourceOffset) override;
  SNDRESULT Seek() override;
  // Media moved in memory: a held input follows it.
  void RelocateInput(const uint8_t* newBase, const uint8_t* oldBase);

  CSndResampler& Resampler() { return m_resampler; }
  const SndPipelineBuffer& HeldInput() const { return m_input; }
  bool HoldsInput() const { return m_input.uValidFrames > 0; }
  bool InputFinished() const { return m_inputFinished; }
  CSndVoiceInstance* Instance() const { return m_instance; }
  ISndVoiceSource* Source() const { return m_source; }

 private:
  void DropInput();
  SNDRESULT ChainToNextSource();
  SNDRESULT DeinterleaveOutput();

  CSndResampler m_resampler;
  SndPipelineBuffer m_input;
  SndPipelineBuffer m_output;
  ISndVoicePipelineHost* m_voice = nullptr;
  CSndVoiceInstance* m_instance = nullptr;
  ISndVoiceSource* m_source = nullptr;
  SndAudioFormat m_format{};
  uint32_t m_outputRate = 0;
  uint16_t m_skipRemaining = 0;
  bool m_inputFinished = false;
  bool m_positionCaptured = false;
  bool m_leadInPending = false;
};
