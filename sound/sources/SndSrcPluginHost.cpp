/*
 * Runs a source plug-in as a voice's source. StartSource takes the effect's parameters, creates
 * and initialises the plug-in and publishes its format on the voice; GetBuffer then has it render
 * into one kept buffer, and StopSource lets go of the buffer, the plug-in and the parameters.
 * Skips, seeks, durations and envelopes go to the plug-in, with units converted where needed. The
 * format settled in Init also decides how the kept buffer is allocated and freed, so it must not
 * change while that buffer exists.
 */
#include "sound/sources/SndSrcPluginHost.h"

#include <string.h>

#include <new>

#include "sound/core/SndEngineGlobals.h"
#include "sound/core/SndMemoryMgr.h"
#include "sound/core/SndPluginRegistry.h"
#include "sound/core/SndStreamMgrInstance.h"
#include "sound/hierarchy/SndHierarchy.h"
#include "sound/hierarchy/SndEffectItems.h"
#include "sound/hierarchy/SndVoice.h"

namespace {

// Before Init: one channel (centre) of non-interleaved float at the
// engine's rate; the plug-in may change any of it.
SndAudioFormat DefaultFormat() {
  return SndAudioFormat::Processing(SndEngineSampleRate(), SND_CHANNEL_CONFIG_MONO_CENTER);
}

// Anonymous layouts of any count, stereo and centre only.
bool AcceptedLayout(SndChannelConfig c) {
  switch (SndChannelConfigType(c)) {
    case SND_CHANNEL_CONFIG_ANONYMOUS: return true;
    case SND_CHANNEL_CONFIG_STANDARD: {
      const uint32_t mask = SndChannelMask(c);
      return mask == SND_SPEAKER_SETUP_STEREO || mask == SND_SPEAKER_FRONT_CENTER;
    }
    default: return false;
  }
}

}  // namespace

CSndSrcPluginHost::CSndSrcPluginHost(CSndVoiceInstance* instance)
    : CSndSrcNodeBase(instance), m_format(DefaultFormat()) {
  m_output.ResetDescriptor();
}

CSndSrcPluginHost::~CSndSrcPluginHost() {
  StopSource();
  // Released only after the plug-in has been terminated, since GetMedia may have given it pointers
  // to this media.
  SndEffectMediaListRelease(&m_media);
}

bool CSndSrcPluginHost::FloatLayout() const {
  return m_format.SampleType() == SND_SAMPLE_TYPE_FLOAT && m_format.Interleave() == SND_INTERLEAVE_NON_INTERLEAVED;
}

// StopSource copes with a start broken off at any step, as a missing plug-in or buffer is skipped.
SNDRESULT CSndSrcPluginHost::FailStart() {
  StopSource();
  return SND_Fail;
}

SNDRESULT CSndSrcPluginHost::StartSource() {
  const CSndSourceDescription* d = m_instance->pSource;
  const SndVoiceEffectRecord* effect = d ? SndEffectItemRecord(d->sourceID) : nullptr;
  if (!effect || effect->uPluginKey == SND_NO_PLUGIN_KEY) return FailStart();

  SndRTPCKey filter;
  CSndPBI* pbi = m_instance->pPBI;
  if (pbi) filter = SndEffectInstanceFilter(pbi->key);
  // The item's reference, the parameter clone, its game parameters and
  // modulators.
  if (!m_holder.Take(effect, filter, pbi)) return FailStart();

  void* created = nullptr;
  SND::ISndPluginMemAlloc* alloc = SndPluginAllocator();
  SndPluginInfo info{};
  if (SndPluginRegistryCreatePluginOfType(alloc, effect->uPluginKey, SND_PLUGIN_TYPE_SOURCE, &info, &created) !=
      SND_Success)
    return FailStart();
  // Kept before Init is called, so that FailStart also terminates a plug-in whose Init fails.
  m_plugin = static_cast<SND::ISndPluginSource*>(created);

  m_format = DefaultFormat();
  if (m_plugin->Init(alloc, this, m_holder.m_params, &m_format) != SND_Success) return FailStart();
  // An anonymous layout passes with any count, so zero channels must be refused separately.
  if (!AcceptedLayout(m_format.channelConfig) || !SndChannelCount(m_format.channelConfig)) return FailStart();
  if (m_plugin->Reset() != SND_Success) return FailStart();

  m_instance->uSampleRate = m_format.uSampleRate;
  // Channels that name no speakers play on the usual ones of their count,
  // so that a listener hears them.
  const SndChannelConfig c = m_format.channelConfig;
  m_instance->channelConfig =
      SndChannelConfigType(c) == SND_CHANNEL_CONFIG_ANONYMOUS ? SndChannelConfigOfCount(SndChannelCount(c)) : c;
  m_instance->uSampleFormat = m_format.uBitsAndAlign;
  m_instance->uFormatFlags = m_format.uTypeBits;
  return SND_Success;
}

SNDRESULT CSndSrcPluginHost::StopSource() {
  ReleaseOutput();
  SND::ISndPluginMemAlloc* alloc = SndPluginAllocator();
  // Init was given the parameters held by m_holder, so the plug-in is terminated before they are
  // dropped.
  if (m_plugin) m_plugin->Term(alloc);
  m_plugin = nullptr;
  m_holder.Drop();  // unsubscribes, terminates the clone, lets the item go
  return SND_Success;
}

void CSndSrcPluginHost::ReleaseOutput() {
  if (m_output.pData) {
    // The release must match the way GetBuffer allocated: AllocStorage for non-interleaved float,
    // a plain aligned block otherwise.
    if (FloatLayout())
      m_output.FreeStorage();
    else
      SND::MemoryMgr::ReleaseAligned(SND::LowerEnginePoolId(), m_output.pData);
  }
  m_output.ResetDescriptor();
}

void CSndSrcPluginHost::GetBuffer(SndPipelineState* state) {
  SndPipelineBuffer& b = state->buffer;
  if (!m_plugin) {
    b.ResetDescriptor();
    state->eResult = SND_Fail;
    return;
  }
  uint16_t maxFrames = b.uMaxFrames;
  if (!maxFrames) {
    state->eResult = SND_NoMoreData;
    return;
  }
  if (m_output.pData) {
    // A first call for 1024 frames sets the capacity; a later one for 2048 gets 1024, one for 512
    // gets 512.
    if (maxFrames > m_capacity) maxFrames = m_capacity;  // a kept buffer never grows
  } else {
    if (FloatLayout()) {
      if (m_output.AllocStorage(maxFrames, m_format.channelConfig) != SND_Success) {
        state->eResult = SND_Fail;
        return;
      }
    } else {
      const size_t bytes = size_t(m_format.BlockAlign()) * maxFrames;
      m_output.pData = SND::MemoryMgr::AllocateAligned(SND::LowerEnginePoolId(), bytes ? bytes : 16, 16);
      if (!m_output.pData) {
        state->eResult = SND_Fail;
        return;
      }
    }
    m_capacity = maxFrames;
  }
  m_output.channelConfig = m_format.channelConfig;
  m_output.uMaxFrames = maxFrames;
  m_output.uValidFrames = 0;
  // Execute reports through this field, and its final value becomes the fill's result.
  m_output.eState = SND_DataNeeded;
  m_plugin->Execute(&m_output);
  static_cast<SndAudioBuffer&>(b) = m_output;
  // The plug-in sees its own layout, while the voice downstream sees the published one, which can
  // differ for anonymous channels.
  b.channelConfig = m_instance->channelConfig;
  b.fStartGain = b.fEndGain = 1.0f;
  state->eResult = m_output.eState;
}

SNDRESULT CSndSrcPluginHost::SkipFrames(uint32_t* ioFrames) {
  if (!m_plugin) return SND_DataReady;
  const uint32_t asked = *ioFrames;
  const SNDRESULT r = m_plugin->SkipFrames(ioFrames);
  // The plug-in may have changed the count before declining, so the base class gets the original
  // number.
  if (r != SND_NotImplemented) return r;
  *ioFrames = asked;
  return CSndSrcNodeBase::SkipFrames(ioFrames);
}

void CSndSrcPluginHost::EnterVirtual(uint32_t behaviour) {
  // The plug-in is rewound on the way in, so it is already at its beginning when the voice
  // returns.
  if (behaviour == SND_VIRTUAL_FROM_BEGINNING && m_plugin) m_plugin->Reset();
}

float CSndSrcPluginHost::GetDuration() { return m_plugin ? m_plugin->GetDurationMs() : 0.0f; }

SNDRESULT CSndSrcPluginHost::StopLooping() { return m_plugin ? m_plugin->StopLooping() : SND_Fail; }

SNDRESULT CSndSrcPluginHost::ExecuteSeek() {
  const uint32_t rate = m_format.uSampleRate;
  uint32_t frames;
  if (m_instance->uSeekRequest & SND_SEEK_BY_PERCENT) {
    float percent;
    // For a percent request the field carries the bits of a float, not a frame count.
    memcpy(&percent, &m_instance->uSeekFrames, sizeof percent);
    const float duration = m_plugin ? m_plugin->GetDurationMs() : 0.0f;
    // Milliseconds times fraction times rate: 2000 ms at 0.25 and 48000 Hz give frame 24000.
    frames = SndFloatToU32(double(duration) * double(percent) * double(rate) * 0.001);
  } else {
    // Converts from the engine's rate to the plug-in's: 24000 at 48000 Hz become 22050 at 44100.
    // The 64-bit product keeps large positions from overflowing.
    frames = uint32_t(uint64_t(m_instance->uSeekFrames) * rate / SndEngineSampleRate());
  }
  m_instance->uSeekFrames = 0;
  m_instance->uSeekRequest &= uint8_t(~(SND_SEEK_PENDING | SND_SEEK_BY_PERCENT | SND_SEEK_SNAP_TO_MARKER));
  return m_plugin ? m_plugin->Seek(frames) : SND_Fail;
}

float CSndSrcPluginHost::GetEnvelope(uint32_t) {
  // The tiny offset keeps a silent envelope from reaching the level conversion as zero.
  return m_plugin ? SndFastLevelDb(m_plugin->GetEnvelope() + 1e-38f) : 0.0f;
}

CSndStreamMgr* CSndSrcPluginHost::GetStreamMgr() { return SND::StreamMgr::GetInstance(); }

uint16_t CSndSrcPluginHost::GetFrameSize() { return uint16_t(SndEngineSamplesPerFrame()); }

SNDRESULT CSndSrcPluginHost::GetMedia(uint32_t index, const uint8_t** outData, uint32_t* outSize) {
  SndUniqueID media = m_holder.m_effect ? m_holder.m_effect->MediaOf(index) : 0;
  if (media == 0xFFFFFFFFu) media = 0;
  const bool found = SndEffectMediaListGet(&m_media, index, media, outData, outSize);
  return found ? SND_Success : SND_Fail;
}

CSndSrcNodeBase* SndCreatePluginSourceHost(CSndVoiceInstance* instance) {
  void* p = SndAllocVoiceSource(sizeof(CSndSrcPluginHost));
  return p ? new (p) CSndSrcPluginHost(instance) : nullptr;
}
