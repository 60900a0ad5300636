// A voice's processing chain is a pull pipeline: source, pitch node, up to
// four insert-effect nodes, filter nodes. Every stage but the source derives
// from CSndPipelineNode. The voice context that owns the chain is seen by the
// nodes through ISndVoicePipelineHost, and the source through ISndVoiceSource.
#pragma once

#include "sound/core/SndAudioBuffer.h"
#include "sound/lower/SndPipelineBuffer.h"

class CSndVoiceInstance;
namespace SND {
class ISndPluginEmitterInfo;
}

enum : uint32_t {
  SND_VIRTUAL_FROM_BEGINNING = 0,
  SND_VIRTUAL_FROM_ELAPSED = 1,
  SND_VIRTUAL_RESUME = 2,
};

// What the pitch node needs of the voice's source.
class ISndVoiceSource {
 public:
  virtual ~ISndVoiceSource() {}
  // The buffer last delivered has been consumed.
  virtual void ReleaseBuffer() = 0;
  // Skips input frames; answers 45, 17 (finished) or a failure.
  virtual SNDRESULT SkipFrames(uint32_t* ioFrames) = 0;
  virtual SNDRESULT Seek() = 0;
  virtual void EnterVirtual(uint32_t behaviour) = 0;
  virtual SNDRESULT LeaveVirtual(uint32_t behaviour, bool useSourceOffset) = 0;
};

// What the nodes need of the voice that runs them.
class ISndVoicePipelineHost {
 public:
  virtual ~ISndVoicePipelineHost() {}
  virtual uint16_t FrameSize() = 0;
  // The playback instance of the source now playing.
  virtual CSndVoiceInstance* CurrentInstance() = 0;
  // The instance of the next queued source, or null.
  virtual CSndVoiceInstance* NextInstance() = 0;
  // Starts the next source: 1 with its media format; 2 failure; anything
  // else: not ready yet.
  virtual SNDRESULT StartNextSource(SndAudioFormat* outFormat) = 0;
  // Releases the current source; the next one becomes the voice's.
  virtual ISndVoiceSource* PromoteNextSource() = 0;
  // What the voice's plug-ins may ask of it (null when it answers nothing).
  virtual SND::ISndPluginEmitterInfo* EmitterInfo() { return nullptr; }
};

class CSndPipelineNode {
 public:
  virtual ~CSndPipelineNode() {}
  // Finishes a pull (the out-of-place effect node); nothing elsewhere.
  virtual void CompleteOutput(SndPipelineState* /*state*/) {}
  // The voice has mixed the frame: release what this stage holds for it.
  virtual void ReleaseOutput() = 0;
  virtual SNDRESULT SkipFrames(uint32_t* ioFrames) = 0;
  virtual void EnterVirtual(uint32_t behaviour) = 0;
  virtual SNDRESULT LeaveVirtual(uint32_t behaviour, bool useSourceOffset) {
    return m_input ? m_input->LeaveVirtual(behaviour, useSourceOffset) : SND_Success;
  }
  virtual SNDRESULT Seek() { return m_input ? m_input->Seek() : SND_Fail; }
  virtual float GetInputPitch() { return m_input ? m_input->GetInputPitch() : 1.0f; }
  virtual void SetInput(CSndPipelineNode* input) { m_input = input; }

  CSndPipelineNode* Input() const { return m_input; }

 protected:
  CSndPipelineNode* m_input = nullptr;
};
