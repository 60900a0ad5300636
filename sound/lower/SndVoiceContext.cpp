/*
 * Runs one playing voice, from the sources it reads to the bus connections it feeds. A current and
 * an optional next source each have their own instance record, and the two records swap roles at a
 * switch. In a frame, UpdateVoiceParams sets the voice volume, rays and sends,
 * ComputeConnectionGains turns them into a gain and a silence bit per connection, and PrepareFrame
 * works out matrices and filters and decides whether the voice renders, goes virtual, waits or
 * stops. Each step reads what the one before left in the voice, so the order matters. Stop marks
 * the voice for destruction; Term releases the sources and the chain.
 */
#include "sound/lower/SndVoiceContext.h"

#include <math.h>
#include <string.h>

#include <initializer_list>

#include "sound/core/SndCurve.h"
#include "sound/core/SndEngineGlobals.h"
#include "sound/core/SndMemoryMgr.h"
#include "sound/core/SndPlayingIds.h"
#include "sound/core/SndPositionStore.h"
#include "sound/hierarchy/SndModulatorRegistry.h"
#include "sound/hierarchy/SndSpeakerMatrix.h"
#include "sound/hierarchy/SndVoice.h"
#include "sound/lower/SndLowerEngine.h"
#include "sound/lower/SndSourceNode.h"

// --- mix-bus table ---------------------------------------------------------------

namespace {

// Neutral answers for a voice without a mixer: unity gain, no parent to walk to, no meter and no
// device, so callers of the table need no null check.
float NoGain(const CSndMixBus*) { return 1.0f; }
CSndMixBus* NoParent(const CSndMixBus*) { return nullptr; }
bool NoMeter(const CSndMixBus*, SndMeteredBusValues*) { return false; }
void NoPeak(CSndMixBus*, float) {}
SndChannelConfig NoConfig(const CSndMixBus*) { return SND_CHANNEL_CONFIG_STEREO; }
uint32_t NoID(const CSndMixBus*) { return 0; }
void NoConnect(CSndMixBus*, CSndVoiceConnection*) {}
SndOutputDevice* NoDevice(uint32_t, uint32_t) { return nullptr; }

const SndVoiceBusOps kNoBuses = {NoGain, NoParent, NoMeter, NoPeak, NoConfig, NoID, NoConnect, NoConnect, NoDevice};
const SndVoiceBusOps* g_busOps = &kNoBuses;

// The registered effect records (few: a linear table).
struct EffectEntry {
  SndUniqueID id;
  const SndVoiceEffectRecord* record;
};
constexpr uint32_t kMaxEffects = 64;
EffectEntry g_effects[kMaxEffects];
uint32_t g_effectCount = 0;

// The modulator targets that scale a voice's samples: the volume (0) and
// the additional volume (36).
constexpr uint64_t kVolumeModulatorTargets = (uint64_t(1) << 0) | (uint64_t(1) << 36);

// Halves go away from zero on both sides, 2.5 to 3 and -2.5 to -3, since the cast alone truncates.
inline int64_t RoundHalfAway(double v) { return int64_t(v < 0 ? v - 0.5 : v + 0.5); }

// The source's media format as the pitch node reads it.
SndAudioFormat InstanceFormat(const CSndVoiceInstance& p) {
  SndAudioFormat f;
  // The low six bits hold the sample width and the rest the block size: 272 gives 16 bits and 4
  // bytes, a 16-bit stereo frame.
  const uint32_t bits = p.uSampleFormat & 0x3F;
  const uint32_t align = p.uSampleFormat >> 6;
  // 16-bit media are interleaved; float media reach the voice per channel.
  if (bits == 32)
    f.Set(p.uSampleRate, p.channelConfig, bits, align, SND_SAMPLE_TYPE_FLOAT, SND_INTERLEAVE_NON_INTERLEAVED);
  else
    f.Set(p.uSampleRate, p.channelConfig, bits, align, SND_SAMPLE_TYPE_INT, SND_INTERLEAVE_INTERLEAVED);
  return f;
}

uint32_t ContinuousLookAhead() { return g_snd.settings.uContinuousPlaybackLookAhead; }

// The range value's flag that makes a metered voice follow its media's
// loudness envelope.
constexpr uint8_t kRangeFollowsEnvelope = 0x2;

inline float Clamp100(float v) { return v < 0.0f ? 0.0f : (v > 100.0f ? 100.0f : v); }

}  // namespace

void SndSetVoiceBusOps(const SndVoiceBusOps* ops) { g_busOps = ops ? ops : &kNoBuses; }
const SndVoiceBusOps* SndGetVoiceBusOps() { return g_busOps; }

SNDRESULT SndRegisterVoiceEffect(SndUniqueID effectID, const SndVoiceEffectRecord* record) {
  for (uint32_t i = 0; i < g_effectCount; ++i)
    if (g_effects[i].id == effectID) {
      // Registering an ID again replaces its record, even when the table is full. The record is
      // kept by pointer, so it must outlive its entry.
      g_effects[i].record = record;
      return SND_Success;
    }
  if (g_effectCount == kMaxEffects) return SND_Fail;
  g_effects[g_effectCount++] = {effectID, record};
  return SND_Success;
}

void SndUnregisterVoiceEffect(SndUniqueID effectID) {
  for (uint32_t i = 0; i < g_effectCount; ++i)
    if (g_effects[i].id == effectID) {
      // The last entry fills the gap, so the table stays dense but its order changes.
      g_effects[i] = g_effects[--g_effectCount];
      return;
    }
}

const SndVoiceEffectRecord* SndFindVoiceEffect(SndUniqueID effectID) {
  for (uint32_t i = 0; i < g_effectCount; ++i)
    if (g_effects[i].id == effectID) return g_effects[i].record;
  // A registered record wins; SndEffectItemRecord is asked for an ID the table does not hold.
  return SndEffectItemRecord(effectID);
}

// --- construction ---------------------------------------------------------------------

CSndVoiceContext::CSndVoiceContext(uint32_t outputRate) : m_outputRate(outputRate) {
  for (SndVoiceAuxSlot& a : m_auxSends) a = {0.0f, 0.0f, 0, 1};
  // A source keeps a pointer to its record, so a switch exchanges these two pointers instead of
  // copying one record over the other.
  m_current = &m_params[0];
  m_spare = &m_params[1];
}

CSndVoiceContext::~CSndVoiceContext() {
  if (m_source || m_nextSource || m_built) Term();
  while (m_connections) RemoveConnection(m_connections);
  m_rays.Free();
}

CSndPBI* CSndVoiceContext::Instance() const { return m_current->pPBI; }

SndUniqueID CSndVoiceContext::GetNodeID() const {
  CSndPBI* pbi = Instance();
  return pbi ? pbi->GetNodeID() : m_current->nodeID;
}

uint16_t CSndVoiceContext::FrameSize() { return uint16_t(SndEngineSamplesPerFrame()); }

float CSndVoiceContext::PlaybackRatio() const {
  // A music voice's speed is already in its pitch, and a pitch that is not
  // a number leaves the rate as it is. The ratio stays within the
  // resampler's steps (1/65536 to 65536).
  const float rate = m_current->uSampleRate ? float(m_current->uSampleRate) : float(m_outputRate);
  const float pitch = m_current->fPitch == m_current->fPitch ? m_current->fPitch : 0.0f;
  // A 24000 Hz source at 48000 Hz output and 1200 cents up: 0.5 times 2 is 1.0, one source frame
  // for each output frame.
  const float ratio = rate / float(m_outputRate ? m_outputRate : 1) * exp2f(pitch / 1200.0f);
  return ratio > 65536.0f ? 65536.0f : ratio > 1.0f / 65536.0f ? ratio : 1.0f / 65536.0f;
}

void CSndVoiceContext::RefreshParams(CSndVoiceInstance* params) {
  CSndPBI* pbi = params->pPBI;
  if (!pbi) return;
  pbi->EnsureParameters();
  params->fPitch = pbi->pitch;
  // A speed of zero, below zero or not a number counts as normal speed.
  params->fPlaybackSpeed = pbi->playbackSpeed > 0.0f ? pbi->playbackSpeed : 1.0f;
  params->bEffectsBypassed = pbi->effectsBypassed;
  params->bParamsCurrent = 1;
}

bool CSndVoiceContext::EnsureRay() {
  if (m_rays.capacity) return true;
  // Keeps room for at least one ray, which the path without 3D positioning fills each frame.
  // SetSource asks for it early, so that want of memory shows before the source is started.
  if (!m_rays.Reserve(1)) return false;
  SndRayInit(m_rays.items, 0);
  return true;
}

// --- sources ---------------------------------------------------------------------------

void CSndVoiceContext::DestroySource(CSndSrcNodeBase*& source, uint32_t code) {
  if (!source) return;
  // The pointer is taken by reference and cleared at the end, so the member passed in does not go
  // on pointing at a destroyed source. The notification comes first because it runs on the source
  // itself.
  source->StopAndNotify(code);
  SndDestroyVoiceSource(source);
  source = nullptr;
}

// Takes ownership of a given source: on a result other than success or not ready it has been
// destroyed and its instance told with code 1. A source that is not ready is kept and started
// later.
SNDRESULT CSndVoiceContext::SetSource(CSndSrcNodeBase* source, bool asCurrent) {
  if (!source) return SND_Fail;
  CSndVoiceInstance* params = source->Instance();
  CSndPBI* pbi = params->pPBI;
  if (pbi) pbi->lowerVoice = this;
  // The behaviours below the threshold are taken from the first source's instance; sources that
  // follow in the same voice do not change them here.
  if (!m_firstSourceSet) {
    m_firstSourceSet = true;
    if (pbi) {
      m_belowThreshold = pbi->InheritedBehaviour();
      m_virtualBehaviour = pbi->queueBehaviour;
    }
    if (!EnsureRay()) {
      DestroySource(source, 1);
      return SND_Fail;
    }
    if (m_belowThreshold != SND_BEHAVIOUR_CONTINUE && pbi && pbi->IsBelowThreshold()) {
      // A voice that must not live on in silence ends before its source is started; the result of
      // its own tells this from a failure.
      if (m_belowThreshold == SND_BEHAVIOUR_KILL) {
        DestroySource(source, 1);
        return SND_PartialSuccess;
      }
      if (m_virtualBehaviour == SND_VIRTUAL_FROM_BEGINNING) {
        // Starts virtual: the source starts only once the voice is heard.
        if (m_flags & SND_VOICECTX_AUDIBLE) pbi->MarkVirtual();
        m_flags &= uint8_t(~SND_VOICECTX_AUDIBLE);
        (asCurrent ? m_source : m_nextSource) = source;
        return SND_Success;
      }
    }
  }
  const SNDRESULT res = source->StartOnce();
  if (res != SND_Success && res != SND_NotReadyYet) {
    DestroySource(source, 1);
    return res;
  }
  (asCurrent ? m_source : m_nextSource) = source;
  return res;
}

SNDRESULT CSndVoiceContext::CreateNextSource(CSndPBI* instance) {
  // The spare record belongs to the waiting source. A second one is refused until the first has
  // been promoted or destroyed, as loading it would overwrite a record in use.
  if (m_nextSource) return SND_Fail;
  SndLoadVoiceInstance(m_spare, instance);
  CSndSrcNodeBase* source = SndCreateVoiceSource(m_spare);
  if (!source) return SND_Fail;
  return SetSource(source, false);
}

CSndVoiceInstance* CSndVoiceContext::NextInstance() { return m_nextSource ? m_spare : nullptr; }

SNDRESULT CSndVoiceContext::StartNextSource(SndAudioFormat* outFormat) {
  if (!m_nextSource) return SND_Fail;
  const SNDRESULT res = m_nextSource->StartOnce();
  // The format is read from the record a source publishes into, so it is handed out only once the
  // start has succeeded.
  if (res == SND_Success && outFormat) *outFormat = InstanceFormat(*m_spare);
  return res;
}

ISndVoiceSource* CSndVoiceContext::PromoteNextSource() {
  if (!m_nextSource) return nullptr;
  SwitchToNextSource();
  // The pitch node must be pointed at the new source at once, since the one it read from is
  // already destroyed. The rest of the chain stays as it is.
  m_pitch.SetSource(m_source);
  return m_source;
}

SNDRESULT CSndVoiceContext::SwitchToNextSource() {
  // The ended source still reads its own record while it notifies, so it goes before the records
  // swap and the old one is wiped.
  DestroySource(m_source, 0);
  m_source = m_nextSource;
  m_nextSource = nullptr;
  CSndVoiceInstance* t = m_current;
  m_current = m_spare;
  m_spare = t;
  // The markers of the ended source's last frame still name its playing ID.
  const SndPlayingID endedID = m_spare->playingID;
  *m_spare = CSndVoiceInstance{};
  m_spare->playingID = endedID;
  if (!m_source) return SND_Fail;
  m_source->NotifyStarted();
  // The volume stage keeps its own instance pointer, which would otherwise still name the ended
  // sound.
  m_volumeStage.instance = Instance();
  return SND_Success;
}

void CSndVoiceContext::PostLateNotification() {
  // The flag makes PrepareFrame ask the instance whether to seek or stop, after which PrepareFrame
  // clears it.
  m_flags |= SND_VOICECTX_LATE_NOTIFIED;
  if (g_snd.playingIds) SndPlayingIdNotifySourceEvent(g_snd.playingIds, m_current->playingID, GetNodeID());
}

SNDRESULT CSndVoiceContext::CheckPendingStart() {
  if (!m_source) return SND_Fail;
  const SNDRESULT res = m_source->StartOnce();
  if (res == SND_Success) {
    // The start offset counts source frames. At ratio 1.0, 512 frames a buffer and a look-ahead of
    // 1 the bound is 1024: an offset of 900 may go ahead, one of 1500 waits.
    const double need = double(PlaybackRatio()) * FrameSize() * double(ContinuousLookAhead() + 1);
    const int64_t frames = RoundHalfAway(need);
    if (int64_t(m_current->iFrameOffset) < frames) {
      // A negative offset means the start time has passed. The event is posted once until the flag
      // is cleared, and not for a source that waits for prebuffering.
      if (m_current->iFrameOffset < 0 && !m_source->WaitsForPrebuffering() &&
          !(m_flags & SND_VOICECTX_LATE_NOTIFIED))
        PostLateNotification();
      return SND_Success;
    }
    return SND_NotReadyYet;
  }
  if (res == SND_NotReadyYet) {
    if (m_current->iFrameOffset < 0 && !m_source->WaitsForPrebuffering() && !(m_flags & SND_VOICECTX_LATE_NOTIFIED))
      PostLateNotification();
    return SND_NotReadyYet;
  }
  return SND_Fail;
}

void CSndVoiceContext::NotifyStarvation() {
  if (!m_source || m_source->WaitsForPrebuffering()) return;
  PostLateNotification();
}

// --- the chain ---------------------------------------------------------------------------

CSndInsertEffectNode* CSndVoiceContext::MakeEffect(uint32_t slot, SndAudioFormat* format, bool* outOfMemory) {
  if (outOfMemory) *outOfMemory = false;
  CSndPBI* pbi = Instance();
  if (!pbi || !pbi->node) return nullptr;
  bool bypassed = false;
  // The bypass state returned here is not used; RefreshEffectBypass applies it once the node sits
  // in its slot.
  const uint32_t effectID = SndNodeEffectOfSlot(pbi->node, slot, pbi->gameObj, &bypassed);
  if (!effectID) return nullptr;
  // An effect no bank defines leaves the slot empty.
  const SndVoiceEffectRecord* record = SndFindVoiceEffect(effectID);
  if (!record) return nullptr;
  CSndInsertEffectNode* node = SndCreateInsertEffectNode(record, slot, this, *format, outOfMemory);
  if (!node) return nullptr;
  // An out-of-place effect may change what runs above it.
  const SndChannelConfig out = node->OutputConfig();
  if (out && out != format->channelConfig) *format = SndAudioFormat::Processing(format->uSampleRate, out);
  return node;
}

void CSndVoiceContext::LinkChain() {
  // Links from bottom to top: source, pitch, filled effect slots, filter, volume stage. Empty
  // slots are passed over. This must run after a slot is made anew, or the node above would keep a
  // pointer to the destroyed one.
  CSndPipelineNode* below = m_source;
  m_pitch.SetInput(m_source);
  m_pitch.SetSource(m_source);
  below = &m_pitch;
  for (CSndInsertEffectNode* e : m_effects)
    if (e) {
      e->SetInput(below);
      below = e;
    }
  m_allPaths.SetInput(below);
  m_volumeStage.SetInput(&m_allPaths);
}

SNDRESULT CSndVoiceContext::BuildPipeline() {
  if (!m_source) return SND_Fail;
  RefreshParams(m_current);
  // The source must have started by now, because its published format is the input for everything
  // built above it.
  const SndAudioFormat format = InstanceFormat(*m_current);
  m_pitch.SetVoice(this);
  if (m_pitch.Init(format, m_current, m_outputRate) != SND_Success) return SND_Fail;

  // Above the pitch node audio runs at the output rate; from here on the running format follows
  // the layout each effect puts out.
  SndAudioFormat running = SndAudioFormat::Processing(m_outputRate, format.channelConfig);
  for (uint32_t slot = 0; slot < 4; ++slot) {
    if (m_effects[slot]) {
      SndDestroyInsertEffectNode(m_effects[slot]);
      m_effects[slot] = nullptr;
    }
    // An effect that cannot be made for want of memory fails the build;
    // one that refuses the voice or fails its set-up leaves its slot empty.
    bool outOfMemory;
    m_effects[slot] = MakeEffect(slot, &running, &outOfMemory);
    if (outOfMemory) return SND_Fail;
  }

  m_channelConfig = running.channelConfig;
  const uint32_t channels = SndChannelCount(m_channelConfig);
  // Both filters are sized by channel count; terminating them first lets the build run again over
  // an existing chain.
  m_allPaths.Term();
  m_dryPath.Term();
  if (m_allPaths.Init(channels, 0, m_outputRate) != SND_Success ||
      m_dryPath.Init(channels, 1, m_outputRate) != SND_Success)
    return SND_Fail;
  m_volumeStage.instance = Instance();
  LinkChain();
  m_built = true;
  // The next ApplyVolumes then counts as a first frame, so no matrix from before the build serves
  // as its starting point.
  m_flags &= uint8_t(~SND_VOICECTX_PREPARED);
  RefreshAllEffectBypass();
  return SND_Success;
}

void CSndVoiceContext::TermEffects() {
  for (CSndInsertEffectNode*& e : m_effects)
    if (e) {
      SndDestroyInsertEffectNode(e);
      e = nullptr;
    }
}

void CSndVoiceContext::TermChain() {
  TermEffects();
  m_pitch.Term();
  m_allPaths.Term();
  m_dryPath.Term();
  m_built = false;
}

void CSndVoiceContext::ResetEffectSlot(uint32_t slot) {
  if (slot >= 4 || !m_built) return;
  // The format below the slot: the output of the nearest effect beneath it.
  SndChannelConfig below = m_current->channelConfig;
  for (uint32_t s = 0; s < slot; ++s)
    if (m_effects[s] && m_effects[s]->OutputConfig()) below = m_effects[s]->OutputConfig();
  // An empty slot, or an effect without a layout of its own, passes the layout below it through.
  auto outputOf = [&](const CSndInsertEffectNode* e) { return e && e->OutputConfig() ? e->OutputConfig() : below; };
  const SndChannelConfig outputBefore = outputOf(m_effects[slot]);
  if (m_effects[slot]) {
    SndDestroyInsertEffectNode(m_effects[slot]);
    m_effects[slot] = nullptr;
  }
  SndAudioFormat running = SndAudioFormat::Processing(m_outputRate, below);
  m_effects[slot] = MakeEffect(slot, &running);
  // If slot 0 goes from stereo to mono output, the effect in the next filled slot no longer fits.
  // The work is handed on to that slot, and the call that finds no further change sets up the
  // filters and links the chain.
  if (outputOf(m_effects[slot]) != outputBefore) {
    // The effect above was made for the layout this slot gave before: it is
    // made again for the new one (and sets the voice's layout up in turn).
    for (uint32_t s = slot + 1; s < 4; ++s)
      if (m_effects[s]) {
        RefreshEffectBypass(slot);
        ResetEffectSlot(s);
        return;
      }
  }
  SndChannelConfig top = below;
  for (uint32_t s = 0; s < 4; ++s)
    if (m_effects[s] && m_effects[s]->OutputConfig()) top = m_effects[s]->OutputConfig();
  // The filters are made again only when the voice's final layout changed, which otherwise keeps
  // their running state.
  if (top != m_channelConfig) {
    m_channelConfig = top;
    m_allPaths.Term();
    m_dryPath.Term();
    m_allPaths.Init(SndChannelCount(top), 0, m_outputRate);
    m_dryPath.Init(SndChannelCount(top), 1, m_outputRate);
  }
  LinkChain();
  RefreshEffectBypass(slot);
}

void CSndVoiceContext::SetEffectBypass(uint32_t bits, uint32_t mask) {
  // The mask selects the slots and bits gives their state: bits 5 with mask 3 bypasses slot 0,
  // takes slot 1 out of bypass and leaves slots 2 and 3 alone.
  for (uint32_t s = 0; s < 4; ++s)
    if ((mask >> s) & 1)
      if (m_effects[s]) m_effects[s]->SetBypass((bits >> s) & 1);
}

void CSndVoiceContext::RefreshEffectBypass(uint32_t slot) {
  CSndPBI* pbi = Instance();
  if (slot >= 4 || !m_effects[slot] || !pbi || !pbi->node) return;
  bool bypassed = false;
  SndNodeEffectOfSlot(pbi->node, slot, pbi->gameObj, &bypassed);
  m_effects[slot]->SetBypass(bypassed);
}

void CSndVoiceContext::RefreshAllEffectBypass() {
  for (uint32_t s = 0; s < 4; ++s) RefreshEffectBypass(s);
}

bool CSndVoiceContext::ReattachEffectMedia(const CSndBankRecord* bank) {
  // Stops at the first owner that attaches something, so one call serves at most one plug-in.
  for (CSndInsertEffectNode* e : m_effects)
    if (e && e->Context() && SndPluginAttachMediaForTarget(&e->Context()->MediaList(), bank, e->Plugin())) return true;
  // A source plug-in's media go the same way.
  for (CSndSrcNodeBase* s : {m_source, m_nextSource})
    if (s && s->PluginMediaList() && SndPluginAttachMediaForTarget(s->PluginMediaList(), bank, s->MediaPlugin()))
      return true;
  return false;
}

CSndSrcNodeBase* CSndVoiceContext::SourceOf(const CSndPBI* instance) const {
  for (CSndSrcNodeBase* s : {m_source, m_nextSource})
    if (s && s->Instance()->pPBI == instance) return s;
  return nullptr;
}

bool CSndVoiceContext::CanFollowMedia(const CSndPBI* instance) const {
  CSndSrcNodeBase* s = SourceOf(instance);
  // A voice with no source for the instance has nothing to move and does not stand in the way.
  return !s || s->CanRelocateMedia();
}

bool CSndVoiceContext::FollowMedia(const CSndPBI* instance, const uint8_t* newMedia, uint32_t newSize,
                                   const uint8_t* oldMedia) {
  CSndSrcNodeBase* s = SourceOf(instance);
  if (!s) return true;
  // If the source refuses, its record keeps the old address and the move counts as failed.
  if (s->RelocateMedia(newMedia, oldMedia) != SND_Success) return false;
  // A source that has not started yet reads the media from its record.
  s->Instance()->pMedia = newMedia;
  s->Instance()->uMediaSize = newSize;
  if (m_pitch.Source() == s && s->PipelineReadsMedia()) RelocatePipelineMedia(newMedia, oldMedia);
  return true;
}

bool CSndVoiceContext::EffectsUseMediaData(const void* data) {
  for (CSndInsertEffectNode* e : m_effects)
    if (e && e->Context() && SndPluginUsesMediaData(&e->Context()->MediaList(), data)) return true;
  for (CSndSrcNodeBase* s : {m_source, m_nextSource})
    if (s && s->PluginMediaList() && SndPluginUsesMediaData(s->PluginMediaList(), data)) return true;
  return false;
}

// --- connections ----------------------------------------------------------------------------

SNDRESULT CSndVoiceContext::AddConnection(CSndMixBus* bus, uint32_t deviceType, uint32_t deviceKey, uint8_t kind) {
  CSndPBI* pbi = Instance();
  CSndMixBus* metered = nullptr;
  const bool wantsMeter = pbi && pbi->fullGatherMask;
  if (wantsMeter) {
    SndMeteredBusValues v;
    // The search goes up from the connected bus to the first one with a meter. The dry connection
    // to the main device decides which bus the voice reports its level to.
    for (CSndMixBus* b = bus; b; b = g_busOps->parent(b))
      if (g_busOps->meterValues(b, &v)) {
        metered = b;
        break;
      }
    if (kind == 0 && deviceType == SND_MAIN_DEVICE_TYPE && deviceKey == 0) m_meteredBus = metered;
  }
  m_flags |= SND_VOICECTX_CONNECTIONS_CHANGED;
  auto* c = static_cast<CSndVoiceConnection*>(
      SND::MemoryMgr::AllocateAligned(SND::LowerEnginePoolId(), sizeof(CSndVoiceConnection), 16));
  if (!c) return SND_Fail;
  memset(static_cast<void*>(c), 0, sizeof(*c));
  c->volume = c->previousVolume = 1.0f;
  c->gain = 1.0f;
  c->deviceType = deviceType;
  c->deviceKey = deviceKey;
  c->aux = kind;
  // The bit of value 4 stays in aux but is taken out of kind, so 5 becomes 1. The gain code reads
  // 0 as dry, 1 as a game send and the rest as user sends.
  c->kind = uint8_t(kind & ~4u);
  c->flags = 1;
  c->voice = this;
  c->bus = bus;
  c->outputConfig = g_busOps->channelConfig(bus);
  // On a voice already heard, the new connection counts as silent before, so ApplyVolumes gives it
  // a previous volume of 0 and it does not jump in at full level.
  c->silence = uint8_t(((m_flags & SND_VOICECTX_AUDIBLE) ? SND_CONNECTION_SILENT_BEFORE : 0) |
                       (metered ? SND_CONNECTION_METERED_PATH : 0));
  c->lowPassAllPaths = c->highPassAllPaths = c->lowPassDry = c->highPassDry = 0.0f;
  c->next = m_connections;
  m_connections = c;
  ++m_connectionCount;
  g_busOps->connectInput(bus, c);
  if (SndOutputDevice* device = g_busOps->findDevice(deviceType, deviceKey)) {
    SndSpeakerPanTable* table = nullptr;
    // The device needs panning data for this layout. The connection is already listed and attached
    // to its bus by now, so a failure undoes both through RemoveConnection.
    if (!SndOutputDeviceFindPanTable(device, SndChannelMask(c->outputConfig)) &&
        SndOutputDeviceAddPanTable(device, SndChannelMask(c->outputConfig), &table) != SND_Success) {
      RemoveConnection(c);
      return SND_Fail;
    }
  }
  return SND_Success;
}

void CSndVoiceContext::RemoveConnection(CSndVoiceConnection* c) {
  // The connection must be one of this voice's, since the count drops whatever the search finds.
  // It is freed here, so a loop over the list has to fetch the next pointer before calling this.
  for (CSndVoiceConnection** p = &m_connections; *p; p = &(*p)->next)
    if (*p == c) {
      *p = c->next;
      break;
    }
  --m_connectionCount;
  g_busOps->disconnectInput(c->bus, c);
  SndReleasePairedBuffer(&c->matrices);
  c->matrix = c->previousMatrix = nullptr;
  SND::MemoryMgr::ReleaseAligned(SND::LowerEnginePoolId(), c);
  m_flags |= SND_VOICECTX_CONNECTIONS_CHANGED;
}

uint32_t CSndVoiceContext::SndCountVolumeRaysForListenerMask(uint8_t mask) const {
  uint32_t n = 0;
  for (uint32_t i = 0; i < m_rays.count; ++i) n += (m_rays.items[i].listenerBit & mask) != 0;
  return n;
}

const SndRayVolumeData* CSndVoiceContext::SndGetVolumeRayForListenerMask(uint8_t mask, uint32_t n) const {
  for (uint32_t i = 0; i < m_rays.count; ++i)
    if (m_rays.items[i].listenerBit & mask) {
      if (n == 0) return &m_rays.items[i];
      --n;
    }
  return nullptr;
}

void CSndVoiceContext::MarkLevelNotComputed() {
  // 101.0 is the mark ApplyVolumes tests to have the matrices computed anew; it later writes the
  // applied pan over it.
  if (CSndPBI* pbi = Instance()) pbi->panApplied[0] = 101.0f;
}

// --- the frame ---------------------------------------------------------------------------------

bool CSndVoiceContext::Is3D() const {
  const CSndPBI* pbi = Instance();
  return pbi && pbi->positioningKind != 0 && pbi->positioning;
}

void CSndVoiceContext::UpdateVoiceParams() {
  CSndPBI* pbi = Instance();
  if (!pbi) return;
  RefreshParams(m_current);
  if (m_flags & SND_VOICECTX_BYPASS_STALE) {
    m_flags &= uint8_t(~SND_VOICECTX_BYPASS_STALE);
    RefreshAllEffectBypass();
  }
  const bool firstFrame = !(m_flags & SND_VOICECTX_AUX_GATHERED);
  m_flags |= SND_VOICECTX_AUX_GATHERED;
  if (pbi->overLimit) {
    // Inaudible while over its limit; its path and priority still move, and
    // its sends fade out.
    m_voiceVolume = 0.0f;
    // With no rays, each connection finds a path level of 0 in ComputeConnectionGains and so a
    // gain of 0. The ray storage itself stays.
    m_rays.count = 0;
    pbi->UpdatePositioning();
    if (m_auxSendCount && pbi->HasAuxSends()) {
      const SndVoiceAuxSend none = {0, 0.0f, 0};
      CSndLowerEngine::UpdateAuxSends(&none, m_auxSends, firstFrame, &m_auxSendCount, this);
    }
    return;
  }
  // Volumes in dB are summed before the conversion; the multiplier is applied to the linear
  // result.
  m_voiceVolume = SndFastDbToLinear(pbi->volumeSum + pbi->GetOutputBusVolume()) * pbi->multiplier;
  if (Is3D()) {
    pbi->ComputeVolumeRays3D(pbi->mode3d, &m_rays);
    SndComputeRayVolumes(pbi->mode3d, pbi, m_rays.items, m_rays.count);
  } else if (EnsureRay()) {
    // One ray heard by every listener of the game object, at its dry level.
    SndRayVolumeData& ray = m_rays.items[0];
    SndRayInit(&ray, 0);
    ray.listenerBit = pbi->gameObj ? pbi->gameObj->listenerMask : 1;
    const float objectDry = pbi->gameObj ? pbi->gameObj->outputBusVolume : 1.0f;
    ray.dry = objectDry * SndFastDbToLinear(pbi->GetVolumeIncludingBus());
    m_rays.count = 1;
  }
  if (pbi->HasAuxSends()) {
    SndVoiceAuxSend sends[SND_MAX_VOICE_AUX_SENDS];
    pbi->GatherAuxSends(sends);
    CSndLowerEngine::UpdateAuxSends(sends, m_auxSends, firstFrame, &m_auxSendCount, this);
  }
}

void CSndVoiceContext::ComputeConnectionGains() {
  // What the volume modulators leave of the voice counts for silence and
  // metering; the samples themselves are scaled in ApplyModulatorGains.
  float base = m_voiceVolume;
  if (const CSndPBI* pbi = Instance(); pbi && pbi->modulatorData.list)
    base *= SndModulatorDataProductEnd(&pbi->modulatorData, kVolumeModulatorTargets);
  const float threshold = g_snd.voiceThresholdLinear;
  for (CSndVoiceConnection* c = m_connections; c;) {
    CSndVoiceConnection* next = c->next;
    uint8_t deviceMask = 0xFF;
    if (SndOutputDevice* d = g_busOps->findDevice(c->deviceType, c->deviceKey)) deviceMask = d->listenerMask;
    const SndRayVolumeData* ray = nullptr;
    // If several rays reach the device's listeners, the last one in the list counts.
    for (uint32_t i = 0; i < m_rays.count; ++i)
      if (m_rays.items[i].listenerBit & deviceMask) ray = &m_rays.items[i];
    float path = 0.0f;
    if (ray) path = c->kind == 0 ? ray->dry : (c->kind == 1 ? ray->gameAux : ray->userAux);
    if (c->kind != 0) {
      const uint32_t busID = g_busOps->busID(c->bus);
      float sends = 0.0f;
      bool named = false;
      // Several sends may name the same bus, and their levels add up. A bus that no send names has
      // lost its send, so its connection is removed.
      for (uint32_t i = 0; i < m_auxSendCount; ++i)
        if (m_auxSends[i].busID == busID) {
          sends += m_auxSends[i].nextLevel;
          named = true;
        }
      if (!named) {
        RemoveConnection(c);
        c = next;
        continue;
      }
      path *= sends;
    }
    // A base of 0.5, a dry ray of 0.8 and a bus gain of 0.5 give 0.2. A gain equal to the
    // threshold already counts as silent.
    c->gain = base * path * g_busOps->linearGain(c->bus);
    c->silence = uint8_t((c->silence & ~SND_CONNECTION_SILENT) | (c->gain <= threshold ? SND_CONNECTION_SILENT : 0));
    c = next;
  }

  if (!m_meteredBus) return;
  float g = 0.0f;
  // The loudest connection on a metered path stands for the whole voice.
  for (CSndVoiceConnection* c = m_connections; c; c = c->next)
    if ((c->silence & SND_CONNECTION_METERED_PATH) && c->gain > g) g = c->gain;
  if (!m_connections || g <= 0.0f) {
    m_reportedLevel = SND_VOICE_NO_LEVEL;
    return;
  }
  m_reportedLevel = SndFastLevelDb(g);
  ReportLevel();
}

void CSndVoiceContext::ReportLevel() {
  float reported = m_reportedLevel;
  // A voice that follows its media's loudness envelope reports what is
  // heard now, and nothing while the media is quieter than its range.
  CSndPBI* pbi = Instance();
  if (pbi && (pbi->rangeFlags & kRangeFollowsEnvelope)) {
    const float envelopeDb = GetSourceEnvelope();
    // Written so that a value that is not a number reports nothing either. With a range of 30, an
    // envelope of -20 dB turns a level of -6 into -26, while one of -40 is not reported at all.
    if (!(-envelopeDb < pbi->rangeValue)) return;
    reported += envelopeDb;
  }
  g_busOps->raisePeak(m_meteredBus, reported);
}

bool CSndVoiceContext::ComputeMatrix(CSndVoiceConnection* c, float level, bool silent, bool recompute) {
  const SndChannelConfig in = m_channelConfig;
  const SndChannelConfig out = c->outputConfig;
  const uint32_t rows = SndChannelCount(in);
  const uint32_t stride = SndMatrixStride(out);
  // A changed layout or the first use needs new storage. Both matrices start as zeros and a
  // recompute is forced, because the old coefficients mean nothing in the new layout.
  if (c->inputConfig != in || !c->matrices.pAlloc) {
    SndReleasePairedBuffer(&c->matrices);
    c->matrix = c->previousMatrix = nullptr;
    c->matrixFloats = 0;
    if (!rows || SndAllocPairedBuffer(&c->matrices, rows, SndChannelCount(out)) != SND_Success) return false;
    memset(c->matrices.pFirst, 0, sizeof(float) * rows * stride);
    memset(c->matrices.pSecond, 0, sizeof(float) * rows * stride);
    c->inputConfig = in;
    c->matrixFloats = rows * stride;
    recompute = true;
  }
  // The two matrices change places: last frame's result becomes the previous one and its older
  // partner is overwritten. Both ends of the frame's change stay at hand without a copy.
  float* t = c->matrices.pFirst;
  c->matrices.pFirst = c->matrices.pSecond;
  c->matrices.pSecond = t;
  c->matrix = c->matrices.pFirst;
  c->previousMatrix = c->matrices.pSecond;
  c->previousVolume = c->volume;
  if (silent) {
    // A silent connection keeps its panning and lets only the volume go to 0, so a fade-out does
    // not move between the speakers.
    memcpy(c->matrix, c->previousMatrix, sizeof(float) * c->matrixFloats);
    c->volume = 0.0f;
    return true;
  }
  CSndPBI* pbi = Instance();
  if (!pbi) {
    // A voice without instance (tests) is centred at the level.
    SndComputeSpeakerPanningMatrix(0.5f, 0.0f, 0.0f, false, in, out, c->matrix);
    c->volume = level;
  } else if (Is3D()) {
    SndComputeSpeakerMatrix3D(pbi, m_rays.items, m_rays.count, in, level, c);
  } else {
    SndApplySpeakerPanning2D(pbi, pbi->gameObj, in, level, recompute, c);
  }
  return true;
}

void CSndVoiceContext::MixGains(const CSndVoiceConnection* c, float* g0, float* g1) const {
  *g0 = c->previousVolume;
  *g1 = c->volume;
  // The dry path has no send levels. For a send, its previous and next levels shape both ends: a
  // steady volume of 0.5 on a send going from 0 to 0.4 runs from 0 to 0.2.
  if (c->kind == 0) return;
  const uint32_t busID = g_busOps->busID(c->bus);
  float previous = 0.0f, next = 0.0f;
  for (uint32_t i = 0; i < m_auxSendCount; ++i)
    if (m_auxSends[i].busID == busID) {
      previous += m_auxSends[i].previousLevel;
      next += m_auxSends[i].nextLevel;
    }
  *g0 *= previous;
  *g1 *= next;
}

void CSndVoiceContext::ApplyVolumes(SndChannelConfig) {
  CSndPBI* pbi = Instance();
  const float threshold = g_snd.voiceThresholdLinear;
  SndMeteredBusValues mv;
  if (m_meteredBus && g_busOps->meterValues(m_meteredBus, &mv)) {
    // With an accumulated level of 0 dB, a threshold of 10, a voice at 20 and a factor of 0.5, the
    // window is 10 plus half of the excess 10, so 15, and the gain is -15 dB. outputLevelDb is a
    // lower bound for the window: at 18 the gain would be -18 dB.
    float window = mv.accumulatedDb + mv.thresholdDb;
    const float excess = m_reportedLevel - window;
    if (excess > 0.0f) window += excess * mv.ratioFactor;
    if (window < mv.outputLevelDb) window = mv.outputLevelDb;
    const float gain = SndFastDbToLinear(mv.accumulatedDb - window);
    for (CSndVoiceConnection* c = m_connections; c; c = c->next) {
      c->gain *= gain;
      c->silence = uint8_t((c->silence & ~SND_CONNECTION_SILENT) | (c->gain <= threshold ? SND_CONNECTION_SILENT : 0));
    }
    m_voiceVolume *= gain;
  }
  // A voice without connections keeps both values true and so counts as silent.
  bool allSilent = true, allSilentBefore = true;
  for (CSndVoiceConnection* c = m_connections; c; c = c->next) {
    allSilent &= c->Silent();
    allSilentBefore &= c->SilentBefore();
  }
  const bool firstFrame = !(m_flags & SND_VOICECTX_PREPARED);
  bool audible;
  if (firstFrame) {
    audible = !allSilent;
    // Without a start fade the first frame begins at full level, which keeps the attack of the
    // sound; with one, each connection starts from silence.
    const bool fadeIn = allSilent || (m_source && m_source->HasStartFade());
    for (CSndVoiceConnection* c = m_connections; c; c = c->next)
      c->silence = uint8_t((c->silence & ~SND_CONNECTION_SILENT_BEFORE) | (fadeIn ? SND_CONNECTION_SILENT_BEFORE : 0));
  } else {
    // One more frame is rendered after all connections fall silent, so the volume can run down to
    // 0 instead of being cut off.
    audible = !(allSilent && allSilentBefore);
  }
  m_applied.audible = audible;
  m_applied.allSilent = allSilent;
  for (float& f : m_applied.filters) f = 0.0f;
  // An inaudible voice leaves early, so its matrices and the flag for changed connections stay as
  // they are until it is heard again.
  if (!audible) return;

  // The voice gain: the output bus volumes, and the gains the media's
  // loudness envelope carries (the second always, the first when the
  // instance has the level flag).
  float envelope = 1.0f;
  if (m_source && m_source->EnvelopeData()) {
    envelope = m_source->EnvelopeGain(1);
    if (pbi && pbi->levelFlag) envelope *= m_source->EnvelopeGain(0);
  }
  const float busGain = pbi ? SndFastDbToLinear(pbi->GetVolumeIncludingBus()) : 1.0f;
  const bool threeD = Is3D();
  const bool recompute = (pbi && pbi->panApplied[0] == 101.0f) || (m_flags & SND_VOICECTX_CONNECTIONS_CHANGED);
  for (float& f : m_applied.filters) f = 100.0f;
  for (CSndVoiceConnection* c = m_connections; c; c = c->next) {
    // The dry volumes of 3D rays already carry the bus volumes: applied
    // again here they would count twice.
    const float level = m_voiceVolume * envelope * (threeD && c->kind == 0 ? 1.0f : busGain);
    // A connection whose matrices cannot be made is left out of this frame.
    if (!ComputeMatrix(c, level, c->Silent(), recompute)) continue;
    if (!c->Silent()) {
      if (pbi && (pbi->callbackMask & SND_CB_SPEAKER_MATRIX)) SndPostSpeakerMatrixCallback(pbi->playingID, level, c);
      if (c->kind == 0) {
        // The dry connections share the voice's filters, so the lowest value among the audible
        // ones is used; 100 is merely where the search for the minimum starts.
        m_applied.filters[0] = fminf(m_applied.filters[0], c->lowPassAllPaths);
        m_applied.filters[1] = fminf(m_applied.filters[1], c->lowPassDry);
        m_applied.filters[2] = fminf(m_applied.filters[2], c->highPassAllPaths);
        m_applied.filters[3] = fminf(m_applied.filters[3], c->highPassDry);
      }
    }
    if (c->SilentBefore()) {
      // The previous matrix is made equal to the new one, so sound coming out of silence rises in
      // place and does not sweep over from an old panning.
      memcpy(c->previousMatrix, c->matrix, sizeof(float) * c->matrixFloats);
      c->previousVolume = 0.0f;
    } else if (firstFrame) {
      memcpy(c->previousMatrix, c->matrix, sizeof(float) * c->matrixFloats);
      c->previousVolume = c->volume;
    }
  }
  if (pbi) {
    memcpy(pbi->panApplied, pbi->pan, sizeof(pbi->pan));
    pbi->updatePending = false;
  }
  m_flags &= uint8_t(~SND_VOICECTX_CONNECTIONS_CHANGED);
}

namespace {

// A changed target starts the filter's glide from where it stands.
void SetFilterTarget(SndBQFParams& p, float target) {
  if (p.fTarget == target) return;
  // The glide is counted in eighths: from 0 towards 80 with uStep at 4 the filter stands at 40,
  // and the new glide starts there instead of jumping to either end.
  p.fCurrent += (p.fTarget - p.fCurrent) * 0.125f * float(p.uStep);
  p.bChanged = 1;
  p.fTarget = target;
}

}  // namespace

// Returns true when the chain must render this frame. Volumes come first because audibility
// decides the rest; the virtual state, a late start and the offset countdown follow, and the chain
// is built last, once the start falls into the frame.
bool CSndVoiceContext::PrepareFrame(SndPipelineState* state) {
  CSndPBI* pbi = Instance();
  if (pbi && pbi->stopOffset >= 0) {
    state->bEndOfMedia = 1;
    // A stop offset of 0 leaves no frame to play. With a later one the frame can still render, and
    // RecordPosition cuts the buffer.
    if (pbi->stopOffset == 0) return false;
  }
  state->buffer.channelConfig = m_channelConfig;
  ApplyVolumes(m_channelConfig);
  // Silent connections supply no filter values of their own, so a voice fading out keeps the
  // targets it had and its tone does not change on the way down.
  if (m_applied.allSilent && m_built) {
    m_applied.filters[0] = m_allPaths.Filters().lowPassParams.fTarget;
    m_applied.filters[1] = m_dryPath.Filters().lowPassParams.fTarget;
    m_applied.filters[2] = m_allPaths.Filters().highPassParams.fTarget;
    m_applied.filters[3] = m_dryPath.Filters().highPassParams.fTarget;
  }
  // At least one source frame a frame: a voice at a very low pitch still
  // counts its start down, renders and ends.
  const int64_t rounded = RoundHalfAway(double(PlaybackRatio()) * state->buffer.uMaxFrames);
  const int64_t needed = rounded > 1 ? rounded : 1;
  // Kept from before the countdown, because the render decision at the end compares the offset as
  // it stood at the start of the frame.
  int32_t offsetBefore = m_current->iFrameOffset;
  const bool wasAudible = (m_flags & SND_VOICECTX_AUDIBLE) != 0;
  const bool audible = m_applied.audible;
  bool render = false;

  if (!audible) {
    if (m_belowThreshold == SND_BEHAVIOUR_KILL) {
      Stop();
    } else if (m_belowThreshold == SND_BEHAVIOUR_VIRTUAL) {
      // Entering is done once, on the change from audible. With the resume behaviour the chain
      // keeps the output it holds; otherwise it is given back.
      if (wasAudible && m_built) {
        m_volumeStage.EnterVirtual(m_virtualBehaviour);
        if (m_virtualBehaviour != SND_VIRTUAL_RESUME) m_volumeStage.ReleaseOutput();
      }
      // Here time goes on while the voice is unheard, so frames are consumed without sound, but
      // not before the voice's start falls into the frame.
      if (m_virtualBehaviour == SND_VIRTUAL_FROM_ELAPSED && int64_t(offsetBefore) < needed && m_source &&
          m_source->Started()) {
        // The chain takes output frames and its pitch node turns them into
        // source frames at its own rate (the pitch holds a music voice's
        // speed); a source alone takes its own frames.
        uint32_t frames = m_built ? uint32_t(state->buffer.uMaxFrames) : uint32_t(needed);
        state->eResult = m_built ? m_volumeStage.SkipFrames(&frames) : m_source->SkipFrames(&frames);
      }
    } else {
      render = true;
    }
  } else {
    if (m_connections) {
      CSndVoiceFilterPair& all = m_allPaths.Filters();
      CSndVoiceFilterPair& dry = m_dryPath.Filters();
      const float ownLow = pbi ? pbi->lowPassTotal : 0.0f;
      const float ownHigh = pbi ? pbi->highPassTotal : 0.0f;
      SetFilterTarget(all.lowPassParams, Clamp100(m_applied.filters[0]));
      SetFilterTarget(dry.lowPassParams, Clamp100(fmaxf(m_applied.filters[1], ownLow)));
      SetFilterTarget(all.highPassParams, Clamp100(m_applied.filters[2]));
      SetFilterTarget(dry.highPassParams, Clamp100(fmaxf(m_applied.filters[3], ownHigh)));
    }
    // A started source that was already heard simply goes on, and a voice without the virtual
    // behaviour has nothing to come back from.
    if ((wasAudible && m_source && m_source->Started()) || m_belowThreshold != SND_BEHAVIOUR_VIRTUAL) {
      render = true;
    } else if (m_source && !m_source->Started()) {
      // A voice that began virtual has not started its source yet. If it is not ready it is tried
      // again next frame; a failure stops the voice.
      const SNDRESULT res = m_source->StartOnce();
      if (res == SND_Success)
        render = true;
      else if (res != SND_NotReadyYet)
        Stop();
    } else if (m_source) {
      // On the way back from virtual, the answer 1 means seek first, 2 means end, and 0 means go
      // on without a seek.
      const uint32_t answer = AskVirtualRestart(pbi);
      if (answer == 2) {
        Stop();
      } else {
        // A voice that seeks to where it should be first waits the frames
        // its instance asked for.
        if (answer == 1) offsetBefore = m_current->iFrameOffset = int32_t(pbi->sampleOffset);
        const SNDRESULT res = m_built ? m_volumeStage.LeaveVirtual(m_virtualBehaviour, answer == 1)
                                      : m_source->LeaveVirtual(m_virtualBehaviour, answer == 1);
        if (res == SND_Success)
          render = true;
        else
          Stop();
      }
    }
  }

  // A late or starved voice puts the same question to its instance, so it can jump ahead or end
  // instead of playing on behind time.
  if (m_flags & SND_VOICECTX_LATE_NOTIFIED) {
    const uint32_t answer = AskVirtualRestart(pbi);
    if (answer == 2) {
      Stop();
      render = false;
    } else if (answer == 1) {
      SeekSource();
      for (CSndVoiceConnection* c = m_connections; c; c = c->next) c->silence |= SND_CONNECTION_SILENT_BEFORE;
    }
    m_flags &= uint8_t(~SND_VOICECTX_LATE_NOTIFIED);
  }

  if (m_current->iFrameOffset >= 0) {
    // With 512 frames needed, an offset of 700 does not render and drops to 188. The next frame
    // renders, as 188 is less than 512, and takes the offset to -324, after which it is no longer
    // counted down.
    const int64_t left = int64_t(m_current->iFrameOffset) - needed;
    m_current->iFrameOffset = int32_t(left < INT32_MIN ? INT32_MIN : left);
  }
  // A voice that keeps playing below the threshold never counts as virtual
  // (it would have no way back).
  if (pbi && m_belowThreshold != SND_BEHAVIOUR_CONTINUE) {
    if (wasAudible && !audible)
      pbi->MarkVirtual();
    else if (!wasAudible && audible)
      pbi->UnmarkVirtual(true);
  }
  m_flags = uint8_t((m_flags & ~SND_VOICECTX_AUDIBLE) | (audible ? SND_VOICECTX_AUDIBLE : 0));

  if (render && m_state != SND_VOICECTX_DESTROY) {
    // A Stop further up has already ruled rendering out through the state; here the voice also
    // waits until its start lies within this frame.
    render = int64_t(offsetBefore) < needed;
    if (render && !m_built) {
      // The volumes above were worked out with the layout from before the build. They are applied
      // again for the real one, as a first frame and with the pan marked for recomputing.
      if (BuildPipeline() == SND_Success) {
        RefreshParams(m_current);
        if (pbi) pbi->panApplied[0] = 101.0f;
        state->buffer.channelConfig = m_channelConfig;
        ApplyVolumes(m_channelConfig);
      } else {
        Stop();
        render = false;
      }
    }
  } else {
    render = false;
  }
  m_flags |= SND_VOICECTX_PREPARED;
  return render;
}

uint32_t CSndVoiceContext::AskVirtualRestart(CSndPBI* pbi) {
  if (!pbi) return 0;
  const uint32_t answer = pbi->VirtualRestart(m_virtualBehaviour);
  // The seek is copied before the caller acts on the answer, so the source finds it in the voice's
  // record.
  if (answer == 1) TakeInstanceSeek(pbi);
  return answer;
}

void CSndVoiceContext::TakeInstanceSeek(const CSndPBI* pbi) {
  m_current->uSeekFrames = pbi->seekValue;
  m_current->uSeekRequest = pbi->seekRequest;
}

void CSndVoiceContext::ApplyModulatorGains(SndPipelineBuffer* buffer) {
  CSndPBI* pbi = Instance();
  if (!pbi || !buffer->HasData() || !pbi->modulatorData.list) return;
  const SndModulatorData* data = &pbi->modulatorData;
  const uint32_t frames = buffer->uValidFrames;
  const uint32_t channels = buffer->NumChannels();
  auto scaleAll = [&](float gain) {
    if (gain == 1.0f) return;
    for (uint32_t c = 0; c < channels; ++c) {
      float* x = buffer->Channel(c);
      for (uint32_t i = 0; i < frames; ++i) x[i] *= gain;
    }
  };
  // For an instance stopped at once with no stop offset pending, the modulators' gain at the start
  // of the frame is held over the whole buffer.
  if (pbi->stoppedAtOnce && pbi->stopOffset < 0) {
    scaleAll(SndModulatorDataProductStart(data, kVolumeModulatorTargets));
    return;
  }
  uint32_t audioCount, controlCount;
  SndModulatorDataCountTargets(data, kVolumeModulatorTargets, &audioCount, &controlCount);
  if (!audioCount && !controlCount) return;
  constexpr uint32_t kMax = 16;
  SndModulatorAudioTarget audio[kMax];
  SndModulatorFrameTarget control[kMax];
  // The counts go in as the room in the arrays, so at most 16 targets of each kind are applied.
  audioCount = controlCount = kMax;
  SndModulatorDataCollectTargets(data, kVolumeModulatorTargets, audio, &audioCount, control, &controlCount);
  for (uint32_t a = 0; a < audioCount; ++a) {
    const SndModulatorAudioTarget& t = audio[a];
    for (uint32_t c = 0; c < channels; ++c) {
      float* x = buffer->Channel(c);
      for (uint32_t i = 0; i < frames; ++i) x[i] *= t.buffer[i] * t.scale + t.base;
    }
  }
  for (uint32_t k = 0; k < controlCount; ++k) {
    const SndModulatorFrameTarget& t = control[k];
    if (t.start == t.end || !frames) {
      scaleAll(t.start);
      continue;
    }
    const float step = (t.end - t.start) / float(frames);
    for (uint32_t c = 0; c < channels; ++c) {
      float* x = buffer->Channel(c);
      // The step is added before use, so the last frame lands on the end value: 1.0 to 0.0 over 4
      // frames gives 0.75, 0.5, 0.25 and 0. Each channel starts the ramp anew.
      float g = t.start;
      for (uint32_t i = 0; i < frames; ++i) {
        g += step;
        x[i] *= g;
      }
    }
  }
}

void CSndVoiceContext::RecordPosition(SndPipelineState* state) {
  CSndPBI* pbi = Instance();
  const SndBufferPosInfo& pos = state->buffer.posInfo;
  if (m_current->WantsPosition() && pos.uStartPos != SND_POSITION_UNKNOWN && g_snd.positions && pos.uSampleRate) {
    SndPositionReport r;
    r.position = int32_t(pos.uStartPos);
    r.rate = pos.fRate;
    r.duration = pos.uFileEnd == SND_POSITION_UNKNOWN ? 0 : int32_t(pos.uFileEnd);
    r.flag = pos.uSampleRate;
    g_snd.positions->Update(m_current->playingID, r, m_source);
  }
  if (pbi) {
    const int32_t stop = pbi->TakeStopOffset();
    // A stop at 200 in a 512-frame buffer leaves 200 valid frames and marks the end of the media
    // there.
    if (stop >= 0 && uint32_t(stop) < state->buffer.uValidFrames) {
      state->buffer.uValidFrames = uint16_t(stop);
      state->bEndOfMedia = 1;
    }
  }
  // The next source is started here if it has not been by the time the pitch node has used up its
  // input. A source that is not ready yet leaves the frame's result alone.
  if (m_nextSource && !m_nextSource->Started() && m_pitch.InputFinished() &&
      m_nextSource->StartOnce() == SND_Fail)
    state->eResult = SND_Fail;
}

void CSndVoiceContext::ReleasePipelineBuffers() {
  if (m_built) m_volumeStage.ReleaseOutput();
  // This frame's silence becomes the silence before of the next one, which is what gives
  // ApplyVolumes its one closing frame.
  for (CSndVoiceConnection* c = m_connections; c; c = c->next)
    c->silence = uint8_t((c->silence & ~SND_CONNECTION_SILENT_BEFORE) | (c->Silent() ? SND_CONNECTION_SILENT_BEFORE : 0));
}

// --- play state ---------------------------------------------------------------------------------

void CSndVoiceContext::Play() {
  // A voice is set playing once, from the created state; a second call while it plays or is paused
  // ends it.
  if (m_state == SND_VOICECTX_CREATED) {
    if (m_source) m_source->NotifyStarted();
    m_state = SND_VOICECTX_PLAYING;
  } else if (m_state != SND_VOICECTX_DESTROY) {
    Stop();
  }
}

void CSndVoiceContext::Stop() {
  // Frees nothing: sources and chain stay until Term, so PrepareFrame can call this in the middle
  // of its work and go on using them.
  if (m_source) m_source->NotifyStopped();
  m_state = SND_VOICECTX_DESTROY;
}

void CSndVoiceContext::Pause() {
  if (m_state == SND_VOICECTX_PLAYING) {
    if (m_source) m_source->NotifyPaused();
    m_state = SND_VOICECTX_PAUSED;
  } else {
    Stop();
  }
}

void CSndVoiceContext::Resume() {
  if (m_state == SND_VOICECTX_PLAYING) return;
  if (m_state == SND_VOICECTX_PAUSED) {
    // The resampler's step has 16 fraction bits, so a step of 32768 is reported as a rate of 0.5.
    if (m_source) m_source->NotifyResumed(float(m_pitch.Resampler().CurrentStep()) / 65536.0f);
    m_state = SND_VOICECTX_PLAYING;
  } else {
    Stop();
  }
}

void CSndVoiceContext::TermWithCode(uint32_t code) {
  // The pitch node lets go of the source first, because it is itself terminated only after the
  // source has been destroyed.
  m_pitch.SetSource(nullptr);
  DestroySource(m_source, code);
  DestroySource(m_nextSource, 0);
  TermChain();
  m_flags |= SND_VOICECTX_AUDIBLE;
}

void CSndVoiceContext::Term() { TermWithCode(0); }

void CSndVoiceContext::StopLoopingFor(CSndPBI* instance) {
  if (m_source && m_current->pPBI == instance) {
    // A source that has not started, or cannot leave its loop, has no last pass to finish, so the
    // voice stops at once.
    if (!m_source->Started() || m_source->StopLooping() != SND_Success) Stop();
  } else if (m_nextSource && m_spare->pPBI == instance) {
    DestroySource(m_nextSource, 0);
  }
}

void CSndVoiceContext::SeekSource() {
  // The seek the instance asked for, which the source reads from the voice.
  if (CSndPBI* pbi = Instance()) TakeInstanceSeek(pbi);
  if (m_virtualBehaviour == SND_VIRTUAL_FROM_BEGINNING && m_belowThreshold == SND_BEHAVIOUR_VIRTUAL &&
      !(m_flags & SND_VOICECTX_AUDIBLE)) {
    // Such a voice starts from the beginning once it is heard, so the seek is dropped in both the
    // record and the instance; otherwise it would be taken up later.
    m_current->uSeekRequest = 0;
    if (CSndPBI* pbi = Instance()) pbi->seekRequest = 0;
    return;
  }
  if (!m_source || !m_source->Started()) return;
  // Output made before the jump is given back before the source moves, so that old audio does not
  // follow the new position.
  ReleasePipelineBuffers();
  const SNDRESULT res = m_built ? m_volumeStage.Seek() : m_source->Seek();
  if (res != SND_Success) Stop();
}

float CSndVoiceContext::GetSourceEnvelope() {
  if (!m_source) return 0.0f;
  // Frames the pitch node still holds have left the source but have not been heard, so the
  // envelope lookup goes back by that many.
  return m_source->GetEnvelope(m_pitch.HeldInput().uValidFrames);
}

void CSndVoiceContext::RemoveConnectionsTo(uint32_t deviceType, uint32_t deviceKey) {
  for (CSndVoiceConnection* c = m_connections; c;) {
    CSndVoiceConnection* next = c->next;
    if (c->deviceType == deviceType && c->deviceKey == deviceKey) {
      // The level the voice reports follows the main device's dry path.
      if (c->kind == 0 && deviceType == SND_MAIN_DEVICE_TYPE && deviceKey == 0) m_meteredBus = nullptr;
      RemoveConnection(c);
    }
    c = next;
  }
}
