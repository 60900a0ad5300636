/*
 * Runs insert effect plug-ins as stages of a voice's pipeline, either in place on the incoming
 * buffer or out of place into a buffer of the node's own. SndCreateInsertEffectNode makes the
 * plug-in, chooses the node kind and initialises it with its own clone of the effect's parameters.
 * PullOutput then either asks for input or goes straight to ProcessInput, which runs the effect or
 * its bypass, and ReleaseOutput gives the buffer up. Once m_inputFinished is set, the effect is
 * called without new input so that it can play out its tail.
 */
#include "sound/lower/SndEffectNodes.h"

#include <string.h>

#include "sound/core/SndMemoryMgr.h"
#include "sound/core/SndPluginRegistry.h"
#include "sound/core/SndEngineGlobals.h"
#include "sound/core/SndStreamMgrInstance.h"
#include "sound/hierarchy/SndPanning.h"
#include "sound/hierarchy/SndEffectItems.h"
#include "sound/hierarchy/SndVoice.h"
#include "sound/lower/SndAudioConvert.h"
#include "sound/lower/SndLowerEngine.h"
#include "sound/lower/SndVoiceInstance.h"

// ---- common -----------------------------------------------------------------

SNDRESULT CSndVoiceEffectContext::GetMedia(uint32_t index, const uint8_t** outData, uint32_t* outSize) {
  const SndUniqueID id = m_effect ? m_effect->MediaOf(index) : 0;
  return SndEffectMediaListGet(&m_media, index, id, outData, outSize) ? SND_Success : SND_Fail;
}

// Holds a reference on the effect's item and a private clone of its parameters, which game
// parameters can then change for this holder alone. An effect without parameters succeeds with
// m_params null. When cloning fails the effect and its reference stay held, so the caller has to
// Drop or Take again.
bool CSndPluginParamHolder::Take(const SndVoiceEffectRecord* effect, const SndRTPCKey& filter, CSndPBI* voice) {
  Drop();
  m_effect = effect;
  if (!effect) return true;
  if (effect->item) effect->item->AddRef();
  if (effect->pParams) {
    m_params = effect->pParams->Clone(SndPluginAllocator());
    if (!m_params) return false;
  }
  // Subscribing comes last, because the subscriptions target this holder and need the clone to be
  // in place.
  if (effect->item && m_params) {
    SndEffectSubscribeRtpcs(effect->item, this, filter);
    // Modulators are matched by the voice's full key when there is a voice, and by the filter
    // otherwise.
    SndEffectSubscribeModulators(effect->item, this, voice ? voice->key : filter);
  }
  return true;
}

void CSndPluginParamHolder::Drop() {
  if (!m_effect && !m_params) return;
  // The order matters: updates are stopped first, then the clone is terminated, and the item's
  // reference is given back last. A second call finds both fields null and does nothing.
  if (m_params && g_snd.rtpc) g_snd.rtpc->UnsubscribeTarget(static_cast<CSndRtpcEffectParams*>(this));
  if (m_params) m_params->Term(SndPluginAllocator());
  m_params = nullptr;
  if (m_effect && m_effect->item) m_effect->item->Release();
  m_effect = nullptr;
}

SNDRESULT CSndInsertEffectNode::Init(SND::ISndPluginEffect* plugin, const SndVoiceEffectRecord* effect,
                                     uint32_t /*slot*/, ISndVoicePipelineHost* voice, const SndAudioFormat& format) {
  // The plug-in works on a copy of the format and whatever it changes there is discarded. The
  // out-of-place node overrides this method because it needs the output layout.
  SndAudioFormat fmt = format;
  return InitCommon(plugin, effect, voice, &fmt);
}

SNDRESULT CSndInsertEffectNode::InitCommon(SND::ISndPluginEffect* plugin, const SndVoiceEffectRecord* effect,
                                           ISndVoicePipelineHost* voice, SndAudioFormat* fmt) {
  m_voice = voice;
  m_bypass = 0;
  m_bypassedLastFrame = 0;
  m_inputFinished = false;
  // Stored before anything can fail, so that ReleaseMemory terminates the plug-in after a failed
  // initialisation too.
  m_plugin = plugin;
  SND::ISndPluginMemAlloc* alloc = SndPluginAllocator();
  // Without a current instance the filter keeps its default value and the parameters are not tied
  // to a voice.
  SndRTPCKey filter;
  CSndPBI* pbi = nullptr;
  if (const CSndVoiceInstance* inst = voice ? voice->CurrentInstance() : nullptr) pbi = inst->pPBI;
  if (pbi) filter = SndEffectInstanceFilter(pbi->key);
  if (!m_holder.Take(effect, filter, pbi)) return SND_Fail;
  m_context = SndNew<CSndVoiceEffectContext>(SND::LowerEnginePoolId(), SND::StreamMgr::GetInstance(),
                                             voice ? voice->FrameSize() : uint16_t(1024), voice, effect);
  if (!m_context) return SND_Fail;
  SNDRESULT r = plugin->Init(alloc, m_context, m_holder.m_params, fmt);
  if (r != SND_Success) return r;
  return plugin->Reset();
}

void CSndInsertEffectNode::ReleaseMemory() {
  if (m_plugin) m_plugin->Term(SndPluginAllocator());
  m_plugin = nullptr;
}

void CSndInsertEffectNode::Term() {
  // Undoes InitCommon in reverse: the plug-in was given the parameters and the context, so it is
  // terminated before either goes away.
  ReleaseMemory();
  m_holder.Drop();
  SndDelete(SND::LowerEnginePoolId(), m_context);
  m_context = nullptr;
}

// Bypass comes from the node's own flag or from the instance. The plug-in is reset once, on the
// first bypassed pass, so that no old state sounds when it is switched back on. The callers clear
// m_bypassedLastFrame when the effect runs, which arms the next reset.
bool CSndInsertEffectNode::CheckBypass() {
  const CSndVoiceInstance* inst = m_voice ? m_voice->CurrentInstance() : nullptr;
  if (!m_bypass && !(inst && inst->bEffectsBypassed)) return false;
  if (!m_bypassedLastFrame) {
    m_plugin->Reset();
    m_bypassedLastFrame = 1;
  }
  return true;
}

SNDRESULT CSndInsertEffectNode::LeaveVirtual(uint32_t behaviour, bool useSourceOffset) {
  // EnterVirtual does not pass the call to a finished input, so leaving must not reach it either.
  if (m_inputFinished) return SND_Success;
  return CSndPipelineNode::LeaveVirtual(behaviour, useSourceOffset);
}

// ---- in place ----------------------------------------------------------------

void CSndInPlaceEffectNode::ReleaseMemory() {
  CSndInsertEffectNode::ReleaseMemory();
  if (m_ownBuffer) SND::MemoryMgr::ReleaseAligned(SND::LowerEnginePoolId(), m_ownBuffer);
  m_ownBuffer = nullptr;
}

void CSndInPlaceEffectNode::PullOutput(SndPipelineState* state) {
  if (m_inputFinished) {
    // The effect may replace this result with its own while it still has a tail. A bypassed effect
    // leaves it alone, so the stage ends at once.
    state->eResult = SND_NoMoreData;
    ProcessInput(state);  // the effect's tail
  } else {
    state->eResult = SND_DataNeeded;
  }
}

void CSndInPlaceEffectNode::ProcessInput(SndPipelineState* state) {
  if (CheckBypass()) return;  // the buffer passes unchanged
  m_bypassedLastFrame = 0;
  if (state->eResult == SND_NoMoreData) m_inputFinished = true;
  SndPipelineBuffer& b = state->buffer;
  // A buffer without data arises when the input has ended and the effect still runs. It then gets
  // aligned storage of the node's own with no valid frames, into which it can write its tail.
  if (!b.pData) {
    if (!m_ownBuffer) {
      const size_t bytes = size_t(b.NumChannels()) * b.uMaxFrames * sizeof(float);
      m_ownBuffer = SND::MemoryMgr::AllocateAligned(SND::LowerEnginePoolId(), bytes ? bytes : 16, 16);
      if (!m_ownBuffer) {
        state->eResult = SND_Fail;
        return;
      }
    }
    b.pData = m_ownBuffer;
    b.uValidFrames = 0;
  }
  b.eState = state->eResult;
  Effect()->Execute(&b);
  // The effect's state replaces the input's result, so an effect with a tail can keep the stage
  // going after SND_NoMoreData.
  state->eResult = b.eState;
}

void CSndInPlaceEffectNode::ReleaseOutput() {
  // Storage made for the tail belongs to this node and is freed here. Otherwise the samples lie in
  // the input's buffer, and the release is passed down to its owner.
  if (m_ownBuffer) {
    SND::MemoryMgr::ReleaseAligned(SND::LowerEnginePoolId(), m_ownBuffer);
    m_ownBuffer = nullptr;
  } else if (m_input) {
    m_input->ReleaseOutput();
  }
}

SNDRESULT CSndInPlaceEffectNode::SkipFrames(uint32_t* ioFrames) {
  if (m_inputFinished) return SND_NoMoreData;
  // In place, one input frame makes one output frame, so the effect and the input skip the same
  // count.
  Effect()->SkipFrames(*ioFrames);
  return m_input ? m_input->SkipFrames(ioFrames) : SND_DataReady;
}

void CSndInPlaceEffectNode::EnterVirtual(uint32_t behaviour) {
  // On resume the plug-in keeps its state. Other behaviours reset it, and playing from the
  // beginning also reopens a finished input.
  if (behaviour != SND_VIRTUAL_RESUME) m_plugin->Reset();
  if (behaviour == SND_VIRTUAL_FROM_BEGINNING) m_inputFinished = false;
  if (!m_inputFinished && m_input) m_input->EnterVirtual(behaviour);
}

SNDRESULT CSndInPlaceEffectNode::Seek() {
  m_plugin->Reset();
  m_inputFinished = false;
  return CSndPipelineNode::Seek();
}

// ---- out of place -------------------------------------------------------------

SNDRESULT CSndOutOfPlaceEffectNode::Init(SND::ISndPluginEffect* plugin, const SndVoiceEffectRecord* effect,
                                         uint32_t slot, ISndVoicePipelineHost* voice, const SndAudioFormat& format) {
  m_input.ResetDescriptor();
  m_output.ResetDescriptor();
  m_inputRate = m_outputRate = 1.0f;
  m_inputOffset = m_heldBefore = m_consumedTotal = m_outputTotal = m_consumedForRate = m_skipDue = 0;
  (void)slot;
  // The plug-in announces its output layout in the format it is given.
  SndAudioFormat fmt = format;
  // Init may rewrite fmt, and the channel layout it leaves there sizes the output buffer and the
  // bypass matrix.
  const SNDRESULT r = InitCommon(plugin, effect, voice, &fmt);
  m_outputConfig = fmt.channelConfig;
  return r;
}

void CSndOutOfPlaceEffectNode::Term() {
  CSndInsertEffectNode::Term();
  m_output.FreeStorage();
  m_output.ReleaseMarkers();
  m_input.ReleaseMarkers();
  if (m_passMatrix) SND::MemoryMgr::ReleaseAligned(SND::LowerEnginePoolId(), m_passMatrix);
  m_passMatrix = nullptr;
}

SNDRESULT CSndOutOfPlaceEffectNode::ResetInput() {
  // Held samples belong to the stage below, so it is told to release them before the descriptor
  // that refers to them is cleared.
  if (m_input.pData && Input()) Input()->ReleaseOutput();
  m_input.ReleaseMarkers();
  m_input.ResetDescriptor();
  m_inputOffset = 0;
  return SND_Success;
}

void CSndOutOfPlaceEffectNode::PullOutput(SndPipelineState* state) {
  // Kept for ProcessInput, which sizes the output buffer by it at a point where state->buffer may
  // describe the input instead.
  m_requestedFrames = state->buffer.uMaxFrames;
  if (m_inputFinished) {
    state->eResult = SND_NoMoreData;
    ProcessInput(state);
  } else if (m_input.uValidFrames) {
    ProcessInput(state);
  } else {
    state->eResult = SND_DataNeeded;
  }
}

void CSndOutOfPlaceEffectNode::ProcessInput(SndPipelineState* state) {
  if (state->eResult == SND_NoMoreData) m_inputFinished = true;
  // A new input is taken over only when nothing is held, as a partly consumed one must not be
  // overwritten. The base assignment does not cover posInfo or the markers. Those are transferred
  // separately, and the markers go into a list that m_input later releases itself.
  if (!m_input.pData && !m_input.uValidFrames) {
    const SndPipelineBuffer& in = state->buffer;
    m_input.ResetDescriptor();
    static_cast<SndAudioBuffer&>(m_input) = in;
    m_input.posInfo = in.posInfo;
    m_inputOffset = 0;
    if (in.uNumMarkers) m_input.CopyMarkersInRange(in, 0, in.uValidFrames);
  }
  m_input.eState = state->eResult;
  // The output buffer survives passes in which the effect asks for more data, so it can be filled
  // from several inputs. It is allocated again only after ReleaseOutput.
  if (!m_output.pData) {
    if (m_output.AllocStorage(uint16_t(m_requestedFrames), m_outputConfig) != SND_Success) {
      state->eResult = SND_Fail;
      return;
    }
    m_output.eState = SND_DataNeeded;
  }
  // CompleteOutput finds the consumed count by comparing this value with what is left afterwards,
  // so it must be taken before the effect or the bypass runs.
  m_heldBefore = m_input.uValidFrames;
  if (CheckBypass()) {
    if (!PassThrough()) {
      state->eResult = SND_Fail;
      return;
    }
  } else {
    m_bypassedLastFrame = 0;
    Effect()->Execute(&m_input, m_inputOffset, &m_output);
  }
  CompleteOutput(state);
}

const float* CSndOutOfPlaceEffectNode::PassMatrix(SndChannelConfig in) {
  // The matrix is rebuilt only when the input layout changes; the output layout is fixed by Init.
  // If the allocation below fails the pointer is null, and the next call tries again.
  if (m_passMatrix && m_passMatrixInput == in) return m_passMatrix;
  const uint32_t rows = SndChannelCount(in), stride = SndMatrixStride(m_outputConfig);
  if (m_passMatrix) SND::MemoryMgr::ReleaseAligned(SND::LowerEnginePoolId(), m_passMatrix);
  const size_t bytes = size_t(rows ? rows : 1) * (stride ? stride : 4) * sizeof(float);
  m_passMatrix = static_cast<float*>(SND::MemoryMgr::AllocateAligned(SND::LowerEnginePoolId(), bytes, 16));
  if (!m_passMatrix) return nullptr;
  m_passMatrixInput = in;
  // The speaker panning matrix at position 0 without the panner: a plain
  // conversion between the layouts.
  SndComputeSpeakerPanningMatrix(0.0f, 0.0f, 0.0f, false, in, m_outputConfig, m_passMatrix);
  // It places speakers only towards stereo and centre outputs; a speaker
  // it leaves out that the output has still reaches that speaker, so that
  // a bypassed effect between wider layouts is not silent.
  if (SndChannelConfigType(in) == SND_CHANNEL_CONFIG_STANDARD &&
      SndChannelConfigType(m_outputConfig) == SND_CHANNEL_CONFIG_STANDARD) {
    const uint32_t inMask = SndChannelMask(in), outMask = SndChannelMask(m_outputConfig);
    uint32_t row = 0;
    // Walks the speaker bits from low to high, one matrix row for each speaker present in the
    // input.
    for (uint32_t bit = 1; bit && row < rows; bit <<= 1) {
      if (!(inMask & bit)) continue;
      float* r = m_passMatrix + row++ * stride;
      bool placed = false;
      for (uint32_t o = 0; o < stride; ++o) placed |= r[o] != 0.0f;
      // A speaker's column is the number of output speakers with lower bits. With an output mask
      // of 0x33 and bit 0x10, the bits below are 0x3, so the gain goes to column 2.
      if (!placed && (outMask & bit)) r[__builtin_popcount(outMask & (bit - 1))] = 1.0f;
    }
  }
  return m_passMatrix;
}

bool CSndOutOfPlaceEffectNode::PassThrough() {
  const float* matrix = m_input.pData ? PassMatrix(m_input.channelConfig) : nullptr;
  if (m_input.pData && !matrix) return false;
  const uint32_t stride = SndMatrixStride(m_outputConfig);
  const uint32_t held = m_input.uValidFrames;
  const uint32_t outMax = m_output.uMaxFrames;
  const uint32_t n = held < outMax ? held : outMax;
  // The count is rounded up to a multiple of 16, so 100 held frames become 112. The limits that
  // follow keep it within the output and within the input's storage behind the offset, but never
  // below n.
  uint32_t m = (n + 15) & ~15u;
  if (m > outMax) m = outMax;
  if (m_input.uMaxFrames && m > m_input.uMaxFrames - m_inputOffset) m = m_input.uMaxFrames - m_inputOffset;
  if (m < n) m = n;
  const uint32_t inChannels = m_input.NumChannels(), outChannels = m_output.NumChannels();
  for (uint32_t o = 0; o < outChannels; ++o) memset(m_output.Channel(o), 0, m * sizeof(float));
  if (m_input.pData) {
    for (uint32_t i = 0; i < inChannels; ++i) {
      float* src = m_input.Channel(i) + m_inputOffset;
      // The rounded-up part of the source is cleared, so that stale samples behind the valid ones
      // are not mixed in.
      if (m > n) memset(src + n, 0, (m - n) * sizeof(float));
      for (uint32_t o = 0; o < outChannels; ++o) {
        const float g = matrix[i * stride + o];
        if (g != 0.0f) SndMixChannelWithRamp(src, m_output.Channel(o), g, 0.0f, m);
      }
    }
  }
  m_output.uValidFrames = uint16_t(m);
  m_input.uValidFrames = 0;  // consumed
  m_output.eState = m_inputFinished ? SND_NoMoreData
                    : m_output.uValidFrames >= m_output.uMaxFrames ? SND_DataReady
                                                                    : SND_DataNeeded;
  return true;
}

void CSndOutOfPlaceEffectNode::CompleteOutput(SndPipelineState* state) {
  const uint32_t consumed = m_heldBefore - m_input.uValidFrames;
  // Uses the offset from before this pass, so it must run before m_inputOffset is advanced below.
  if (consumed && m_input.uNumMarkers) m_output.CopyMarkersInRange(m_input, m_inputOffset, consumed);
  const bool complete = m_output.eState == SND_NoMoreData || m_output.eState == SND_DataReady;
  const CSndVoiceInstance* inst = m_voice ? m_voice->CurrentInstance() : nullptr;
  if (inst && inst->WantsPosition()) {
    m_consumedForRate += consumed;
    if (complete) {
      m_inputRate = (float(consumed) + float(m_consumedForRate) + 7.0f * m_inputRate) / 8.0f;
      // Smooths the frame count with seven parts old value and one part new: from 1, a full buffer
      // of 1024 gives (7 + 1024) / 8 = 128.875.
      m_outputRate = (7.0f * m_outputRate + float(m_output.uValidFrames)) / 8.0f;
      m_consumedForRate = 0;
      if (m_input.posInfo.uStartPos != SND_POSITION_UNKNOWN) {
        state->buffer.posInfo = m_input.posInfo;
        // Moves the position to the first frame this pass read: a buffer starting at 4096 with
        // offset 256 reports 4352.
        state->buffer.posInfo.uStartPos += m_inputOffset;
        state->buffer.posInfo.fRate = m_outputRate > 0.0f ? m_inputRate / m_outputRate : 1.0f;
        m_output.posInfo = state->buffer.posInfo;
      }
    }
  }
  m_inputOffset += consumed;
  m_consumedTotal += consumed;
  if (!m_input.uValidFrames) {
    // Used up: the stage below may release it.
    if (m_input.pData && Input()) Input()->ReleaseOutput();
    m_input.ReleaseMarkers();
    m_input.ResetDescriptor();
    m_inputOffset = 0;
    // The stage below may now reuse the samples, so the pipeline state must not describe them any
    // more. This comes before the output is stored into the same buffer, which it would otherwise
    // erase.
    state->buffer.ResetDescriptor();
  }
  if (complete) {
    m_outputTotal += m_output.uValidFrames;
    state->buffer = m_output;
  }
  // Without a complete output the effect's own state goes out, and the partly filled buffer stays
  // in m_output for the next pass.
  state->eResult = m_output.eState;
}

void CSndOutOfPlaceEffectNode::ReleaseOutput() {
  m_output.FreeStorage();
  m_output.ReleaseMarkers();
  m_output.ResetDescriptor();
}

SNDRESULT CSndOutOfPlaceEffectNode::SkipFrames(uint32_t* ioFrames) {
  if (m_inputFinished) return SND_NoMoreData;
  // The effect replaces the output frame count with the input frames it would use, and the caller
  // gets that number back.
  const SNDRESULT r = Effect()->SkipFrames(ioFrames);
  m_consumedTotal += *ioFrames;
  m_skipDue += *ioFrames;
  const uint32_t frameSize = m_voice ? m_voice->FrameSize() : 1024;
  // The input is skipped in whole engine frames and the rest is carried over. At a frame size of
  // 1024, three calls of 1500 input frames skip one, one and two frames, leaving 476, 952 and 404
  // due.
  while (r == SND_DataReady && m_skipDue >= frameSize && Input()) {
    uint32_t frames = frameSize;
    m_skipDue -= frameSize;
    if (Input()->SkipFrames(&frames) == SND_NoMoreData) {
      // This call still returns the effect's answer; the end of the input shows as SND_NoMoreData
      // on the next one.
      m_inputFinished = true;
      break;
    }
  }
  return r;
}

void CSndOutOfPlaceEffectNode::EnterVirtual(uint32_t behaviour) {
  // A resuming voice keeps both the plug-in's state and the input it holds. For other behaviours
  // the held samples would be out of place later, so they are released with the reset.
  if (behaviour != SND_VIRTUAL_RESUME) {
    m_plugin->Reset();
    ResetInput();
  }
  if (behaviour == SND_VIRTUAL_FROM_BEGINNING) m_inputFinished = false;
  if (!m_inputFinished && Input()) Input()->EnterVirtual(behaviour);
}

SNDRESULT CSndOutOfPlaceEffectNode::Seek() {
  m_plugin->Reset();
  ResetInput();
  m_inputFinished = false;
  return CSndPipelineNode::Seek();
}

// Returns null on failure. outOfMemory is set only when the node itself cannot be allocated, so
// callers can tell that case from a missing plug-in or a failed Init.
CSndInsertEffectNode* SndCreateInsertEffectNode(const SndVoiceEffectRecord* effect, uint32_t slot,
                                                ISndVoicePipelineHost* voice, const SndAudioFormat& format,
                                                bool* outOfMemory) {
  if (outOfMemory) *outOfMemory = false;
  void* created = nullptr;
  SndPluginInfo info{};
  if (!effect || SndPluginRegistryCreatePluginOfType(SndPluginAllocator(), effect->uPluginKey, SND_PLUGIN_TYPE_EFFECT,
                                                     &info, &created) != SND_Success)
    return nullptr;
  auto* plugin = static_cast<SND::ISndPluginEffect*>(created);
  if (info.bSecondFlag) {
    // Until a node has taken the plug-in over in Init, each early return has to terminate it here.
    plugin->Term(SndPluginAllocator());
    return nullptr;
  }
  CSndInsertEffectNode* node;
  if (info.bInPlace)
    node = SndNew<CSndInPlaceEffectNode>(SND::LowerEnginePoolId());
  else
    node = SndNew<CSndOutOfPlaceEffectNode>(SND::LowerEnginePoolId());
  if (!node) {
    plugin->Term(SndPluginAllocator());
    if (outOfMemory) *outOfMemory = true;
    return nullptr;
  }
  if (node->Init(plugin, effect, slot, voice, format) != SND_Success) {
    SndDestroyInsertEffectNode(node);  // terminates the plug-in too
    return nullptr;
  }
  return node;
}

void SndDestroyInsertEffectNode(CSndInsertEffectNode* node) { SndDelete(SND::LowerEnginePoolId(), node); }
