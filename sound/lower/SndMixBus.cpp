/*
 * Mixes voices and child buses into one frame of float channels per bus, runs up to four insert
 * effects in place, and works out the gain pair and matrices with which the parent mixes the
 * result. Settings come from the bus node through a replaceable table of functions. After Init,
 * inputs join and are mixed by MixVoice and MixBusInput; ProcessFrame then runs effects, volume,
 * panning and meter, and ResetBuffer silences the buffer. An optional mixer plug-in takes over the
 * mixing of inputs. Effects are created at the first mix, the mixer when an input joins.
 */
#include "sound/lower/SndMixBus.h"

#include <math.h>
#include <string.h>

#include "sound/core/SndCurve.h"
#include "sound/core/SndEngineGlobals.h"
#include "sound/core/SndMemoryMgr.h"
#include "sound/core/SndPluginRegistry.h"
#include "sound/core/SndRTPCMgr.h"
#include "sound/core/SndStreamMgrInstance.h"
#include "sound/hierarchy/SndBus.h"
#include "sound/hierarchy/SndBusContext.h"
#include "sound/hierarchy/SndHierarchy.h"
#include "sound/lower/SndBusConnection.h"
#include "sound/lower/SndLowerEngine.h"
#include "sound/lower/SndOutputDevices.h"
#include "sound/lower/SndPanningServices.h"

// --- bus context over the hierarchy's bus nodes ------------------------------

namespace {

// Node flags a mix bus reads.
constexpr uint32_t kNodeBusPositioning = 1u << 21;
constexpr uint32_t kNodeOwnMixBus = 1u << 22;
// Properties of a bus node.
constexpr uint8_t kPropPanLeftRight = 11;
constexpr uint8_t kPropPanFrontBack = 12;
constexpr uint8_t kPropCentrePct = 13;
constexpr uint8_t kPropThreshold = 26;
constexpr uint8_t kPropRatio = 27;
constexpr uint8_t kPropRelease = 28;
constexpr uint8_t kPropMeterParam = 29;
constexpr uint8_t kPropMeterParamMin = 30;
constexpr uint8_t kPropMeterParamMax = 31;

uint32_t NodeID(CSndBusNode* b) { return b ? b->ID() : 0; }
// Without a node the bus's own volume is 0 dB, while the volume all the way up is taken from the
// first master bus, or is 0 dB if there is none.
float NodeVolume(CSndBusNode* b, bool allTheWay) {
  if (b) return SndBusGetVolumeValue(b, allTheWay, 5);
  if (!allTheWay) return 0.0f;
  CSndBusNode* masters[2];
  SndGetMasterBuses(masters);
  return masters[0] ? SndBusGetVolumeValue(masters[0], true, 5) : 0.0f;
}
SndChannelConfig NodeConfig(CSndBusNode* b) { return b ? b->channelConfig : 0; }
// Buses that do not mix are skipped on the way up, so the result is the nearest ancestor that
// mixes, or null at the top.
CSndBusNode* NodeParentMixing(CSndBusNode* b) {
  CSndBusNode* p = b ? b->parentBus : nullptr;
  while (p && !p->IsMixingBus()) p = p->parentBus;
  return p;
}
// Effects reach a bus as the effect records registered by ID.
const SndVoiceEffectRecord* NodeEffect(CSndBusNode* b, uint32_t slot, bool* bypass) {
  // The bypass state is handed out even when the slot is empty; ID 0 means no effect.
  bool bypassed = false;
  const uint32_t id = b ? SndNodeEffectOfSlot(b, slot, nullptr, &bypassed) : 0;
  if (bypass) *bypass = bypassed;
  return id ? SndFindVoiceEffect(id) : nullptr;
}
const SndVoiceEffectRecord* NodeMixer(CSndBusNode* b) {
  return b && b->mixerPluginID ? SndFindVoiceEffect(b->mixerPluginID) : nullptr;
}
const SndVoiceEffectRecord* NodePropertyEffect(CSndBusNode* b) {
  // The ID is signed here: -1 stands for no node, and 0 or less finds no effect.
  const int32_t id = b ? SndNodeGetPropertyEffectID(b) : -1;
  return id > 0 ? SndFindVoiceEffect(SndUniqueID(id)) : nullptr;
}
bool NodeEffectsBypassed(CSndBusNode* b) { return SndBusCtxAreEffectsBypassed(b); }
bool NodeHasMixer(CSndBusNode* b) { return b && b->mixerPluginID != 0; }
// Slots 0 to 3 are the insert effects; a higher number means the mixer, which CSndMixBus::GetMedia
// asks for as slot 4.
SndUniqueID NodeMediaID(CSndBusNode* b, uint32_t slot, uint32_t index) {
  bool bypassed = false;
  const SndVoiceEffectRecord* effect = slot < 4 ? NodeEffect(b, slot, &bypassed) : NodeMixer(b);
  return effect ? effect->MediaOf(index) : 0;
}
bool NodeIsAux(CSndBusNode* b) { return b && b->NodeType() == SND_NODE_AUX_BUS; }
bool NodePanning(CSndBusNode* b, SndBusPanning* out) {
  *out = SndBusPanning{};
  // The output is already zeroed at this point, so a node without its own positioning yields a
  // centred, disabled pan along with false.
  if (!b || !(b->flags & kNodeBusPositioning)) return false;
  // Each value with what a game parameter adds to it (targets 20, 21, 11).
  const SndRTPCKey global{};
  out->fLeftRight = b->PropFloat(kPropPanLeftRight) + b->TargetValue(20, global);
  out->fFrontBack = b->PropFloat(kPropPanFrontBack) + b->TargetValue(21, global);
  out->fCentrePct = b->PropFloat(kPropCentrePct) + b->TargetValue(11, global);
  out->bEnabled = (b->flags & SND_NF_PANNING_2D) ? 1 : 0;
  return true;
}
bool NodeMetered(CSndBusNode* b) { return b && (b->flags & kNodeOwnMixBus); }
void NodeMeterSettings(CSndBusNode* b, SndBusMeterSettings* out) {
  *out = SndBusMeterSettings{};
  if (!b) return;
  const SndRTPCKey global{};
  // Unlike the pan values, where the parameter's part is added, a driven value here replaces the
  // property altogether.
  out->fThreshold = b->Driven(32) ? b->TargetValue(32, global) : b->PropFloat(kPropThreshold);
  out->fRatio = b->Driven(34) ? b->TargetValue(34, global) : b->PropFloat(kPropRatio);
  out->fRelease = b->Driven(33) ? b->TargetValue(33, global) : b->PropFloat(kPropRelease);
  // The caller gets three bits. 0x20 and 0x40 report changes and are cleared by the reading, so a
  // second call sees them only if they were set again; 0x10 is a lasting choice and stays.
  out->uFlags = b->busFlags & 0x70;
  b->busFlags &= uint16_t(~0x60u);
}
void NodePublish(CSndBusNode* b, float value) {
  if (!b || !g_snd.rtpc) return;
  const int32_t id = b->PropInt(kPropMeterParam);
  if (!id) return;
  const float lo = b->PropFloat(kPropMeterParamMin), hi = b->PropFloat(kPropMeterParamMax);
  // The value is held within the parameter's own range before it is set: with a range of -48 to 0,
  // a level of -60 is published as -48.
  value = value < lo ? lo : (value > hi ? hi : value);
  g_snd.rtpc->SetValueNoTransition(uint32_t(id), value, SndRTPCKey{});
}
// Bit 0 marks a master bus, bit 1 a bus of the primary tree; both can be set at once.
uint32_t NodeMasterBits(CSndBusNode* b) {
  if (!b) return 0;
  return (b->IsMaster() ? 1u : 0u) | ((b->busFlags & SND_BUS_PRIMARY_TREE) ? 2u : 0u);
}
// Takes a reference and then an activity count. If the activity is refused, both are given back,
// so a false return leaves nothing for NodeRelease to undo. A null node succeeds, and NodeRelease
// accepts it in turn.
bool NodeRetain(CSndBusNode* b) {
  if (!b) return true;
  b->AddRef();
  if (b->IncrementActivity(3)) return true;
  b->DecrementActivity(3);
  b->Release();
  return false;
}
void NodeRelease(CSndBusNode* b) {
  if (!b) return;
  b->DecrementActivity(3);
  b->Release();
}
bool RegistryHasCallback(uint32_t busID) { return SndBusCallbackRegistryHasCallback(busID); }
uint32_t RegistryFlags(uint32_t busID) { return SndBusCallbackRegistryGetFlags(busID); }
bool RegistryInvoke(uint32_t busID, SndBusCallbackRecord* record) {
  return SndBusCallbackRegistryInvoke(busID, record);
}
bool RegistryMeterInvoke(uint32_t busID, SND::ISndPluginMeter* meter, SndChannelConfig config) {
  return SndBusCallbackRegistryInvokeWithFlags(busID, meter, config);
}

const SndBusContextOps kDefaultOps = {
    NodeID,        NodeVolume,     NodeConfig,    NodeParentMixing, NodeEffect,      NodeEffectsBypassed,
    NodeHasMixer,  NodeMixer,      NodePropertyEffect, NodeMediaID,     NodeIsAux,       NodePanning,
    NodeMetered,   NodeMeterSettings, NodePublish, NodeMasterBits,  NodeRetain,      NodeRelease,
    RegistryHasCallback, RegistryFlags, RegistryInvoke, RegistryMeterInvoke,
};
const SndBusContextOps* g_ops = &kDefaultOps;

// Media by index for an effect slot (0-3) or the mixer (4): the list's
// entry, else the media the bus node binds to the index, which the list
// then holds (with its references) while the plug-in runs.
bool LookUpMedia(SndEffectMediaList* list, CSndBusNode* node, uint32_t slot, uint32_t index,
                 const uint8_t** outData, uint32_t* outSize) {
  return SndEffectMediaListGet(list, index, SndBusCtx().getMediaID(node, slot, index), outData, outSize);
}

// What an insert effect on a bus sees of it.
class CSndBusEffectContext final : public SND::ISndPluginEffectContext {
 public:
  CSndBusEffectContext(CSndMixBus* bus, uint32_t slot) : m_bus(bus), m_slot(slot) {}
  // The media references last as long as the context, which ReleaseSlotContents deletes after the
  // plug-in's Term.
  ~CSndBusEffectContext() override { SndEffectMediaListRelease(&m_media); }
  CSndStreamMgr* GetStreamMgr() override { return SND::StreamMgr::GetInstance(); }
  uint16_t GetFrameSize() override { return m_bus->GetFrameSize(); }
  SNDRESULT GetMedia(uint32_t index, const uint8_t** outData, uint32_t* outSize) override {
    return LookUpMedia(&m_media, m_bus->BusNode(), m_slot, index, outData, outSize) ? SND_Success : SND_Fail;
  }
  SNDRESULT ServiceUnavailable() override { return SND_Fail; }
  SNDRESULT ServiceNone() override { return SND_NotImplemented; }
  bool IsOnAuxBus() override { return SndBusCtx().isAuxBus(m_bus->BusNode()); }
  void* GetVoice() override { return nullptr; }
  const SndEffectMediaList& Media() const { return m_media; }

 private:
  CSndMixBus* m_bus;
  uint32_t m_slot;
  SndEffectMediaList m_media;
};

constexpr float kMeterScale = 1.0009619f;
// As many samples per channel as one filter phase has taps.
constexpr uint32_t kTruePeakHistory = 12;

}  // namespace

const SndBusContextOps& SndBusContextDefaultOps() { return kDefaultOps; }
// Null brings back the node-based table. A bus retains its node through the table set at Init and
// releases it through the one set at destruction, so a swap while buses live must keep the two
// matched.
void SndSetBusContextOps(const SndBusContextOps* ops) { g_ops = ops ? ops : &kDefaultOps; }
const SndBusContextOps& SndBusCtx() { return *g_ops; }

// The share of the level above the threshold that UpdateMeterDrivenValue adds to the threshold: 0
// at a ratio of 1, 0.75 at a ratio of 4, nearing 1 as the ratio grows.
float SndMeterRatioFactor(float ratio) {
  // A ratio below 1 (0 above all) or not a number would turn the factor
  // infinite or negative; it counts as 1: no compression.
  if (!(ratio >= 1.0f)) return 0.0f;
  return 1.0f - 1.0f / ratio;
}

// --- mix kernels -------------------------------------------------------------

void SndMixWithMatrices(const SndAudioBuffer* in, SndAudioBuffer* out, float g0, float g1, const float* previous,
                        const float* current) {
  // The length of the mix is the output's full frame, not the input's valid frames, so the input
  // must be padded with zeros to that length beforehand. Rows follow the input channels and lie
  // SndPairedRowStride(outs) floats apart, which may be more than outs.
  const uint32_t ins = in->NumChannels(), outs = out->NumChannels();
  const uint32_t stride = SndPairedRowStride(outs);
  const uint32_t n = out->uMaxFrames;
  if (!n) return;
  const float inv = 1.0f / float(n);
  if (ins == 1 && outs == 2) {
    // A mono voice on a stereo bus at steady gains: both sides in one pass.
    const float l0 = g0 * previous[0], l1 = g1 * current[0], r0 = g0 * previous[1], r1 = g1 * current[1];
    // Taken only when neither side ramps and neither is silent; anything else goes through the
    // general loop below, which handles one input and output pair at a time.
    if ((l1 - l0) * inv == 0.0f && (r1 - r0) * inv == 0.0f && l0 != 0.0f && r0 != 0.0f) {
      SndMixChannelIntoPair(in->Channel(0), out->Channel(0), out->Channel(1), l0, r0, n);
      return;
    }
  }
  for (uint32_t i = 0; i < ins; ++i) {
    const float* src = in->Channel(i);
    for (uint32_t o = 0; o < outs; ++o) {
      const float start = g0 * previous[i * stride + o];
      const float end = g1 * current[i * stride + o];
      SndMixChannelWithRamp(src, out->Channel(o), start, (end - start) * inv, n);
    }
  }
}

// The matrices are single rows here, one gain per output channel, since there is a single source
// channel. The source must hold the output's uMaxFrames samples.
void SndMixChannelToOutputs(const float* in, SndAudioBuffer* out, float g0, float g1, const float* previous,
                            const float* current) {
  const uint32_t n = out->uMaxFrames;
  if (!n) return;
  const float inv = 1.0f / float(n);
  for (uint32_t o = 0; o < out->NumChannels(); ++o) {
    const float start = g0 * previous[o];
    const float end = g1 * current[o];
    SndMixChannelWithRamp(in, out->Channel(o), start, (end - start) * inv, n);
  }
}

// --- meter -------------------------------------------------------------------

// The published four-phase interpolation filter of the loudness standard
// (ITU-R BS.1770): phase p holds taps p, p + 4, ... of the 48-tap filter.
const float CSndBusMeter::kTruePeakTaps[4][12] = {
    {0.0017089843750f, 0.0109863281250f, -0.0196533203125f, 0.0332031250000f, -0.0594482421875f,
     0.1373291015625f, 0.9721679687500f, -0.1022949218750f, 0.0476074218750f, -0.0266113281250f,
     0.0148925781250f, -0.0083007812500f},
    {-0.0291748046875f, 0.0292968750000f, -0.0517578125000f, 0.0891113281250f, -0.1665039062500f,
     0.4650878906250f, 0.7797851562500f, -0.2003173828125f, 0.1015625000000f, -0.0582275390625f,
     0.0330810546875f, -0.0189208984375f},
    {-0.0189208984375f, 0.0330810546875f, -0.0582275390625f, 0.1015625000000f, -0.2003173828125f,
     0.7797851562500f, 0.4650878906250f, -0.1665039062500f, 0.0891113281250f, -0.0517578125000f,
     0.0292968750000f, -0.0291748046875f},
    {-0.0083007812500f, 0.0148925781250f, -0.0266113281250f, 0.0476074218750f, -0.1022949218750f,
     0.9721679687500f, 0.1373291015625f, -0.0594482421875f, 0.0332031250000f, -0.0196533203125f,
     0.0109863281250f, 0.0017089843750f},
};

// Designs the two filters that K_POWER runs in series. The coefficients are divided by a0, so
// RunBiquad has no division to do. A sample rate of 0 counts as 48000.
void CSndBusMeter::DesignKWeighting(uint32_t sampleRate, SndMeterBiquad* shelf, SndMeterBiquad* highPass) {
  const float fs = float(sampleRate ? sampleRate : 48000);
  {
    // High shelf: the gain is 1 at the lowest frequencies and A squared at the highest, about
    // 1.585 or 4 dB.
    const float w0 = 9443.0f / fs, A = 1.2589254f;
    const float c = cosf(w0), s = sinf(w0);
    const float twoSqrtAAlpha = s * 0.70422537f * 2.2440369f;
    const float a0 = (A + 1) - (A - 1) * c + twoSqrtAAlpha;
    shelf->b0 = A * ((A + 1) + (A - 1) * c + twoSqrtAAlpha) / a0;
    shelf->b1 = -2 * A * ((A - 1) + (A + 1) * c) / a0;
    shelf->b2 = A * ((A + 1) + (A - 1) * c - twoSqrtAAlpha) / a0;
    shelf->a1 = 2 * ((A - 1) - (A + 1) * c) / a0;
    shelf->a2 = ((A + 1) - (A - 1) * c - twoSqrtAAlpha) / a0;
  }
  {
    // High pass: the three b coefficients add up to zero, so a constant offset is removed, while
    // the highest frequencies keep a gain of 1.
    const float w0 = 238.761f / fs;
    const float c = cosf(w0), alpha = sinf(w0);
    const float a0 = 1 + alpha;
    highPass->b0 = (1 + c) * 0.5f / a0;
    highPass->b1 = -(1 + c) / a0;
    highPass->b2 = (1 + c) * 0.5f / a0;
    highPass->a1 = -2 * c / a0;
    highPass->a2 = (1 - alpha) / a0;
  }
}

CSndBusMeter* CSndBusMeter::Create(uint32_t flags, SndChannelConfig config, uint32_t sampleRate) {
  const uint32_t channels = SndChannelCount(config);
  // The object, then four arrays of floats: peak, RMS, true peak, history.
  const size_t head = (sizeof(CSndBusMeter) + 15) & ~size_t(15);
  // Room for all the arrays is reserved whatever the flags ask for: a stereo meter takes 2 * (3 +
  // 12) = 30 floats. The header size is rounded up to 16 so that the floats start aligned.
  const size_t arrays = sizeof(float) * channels * (3 + kTruePeakHistory);
  void* mem = SND::MemoryMgr::AllocateAligned(SND::LowerEnginePoolId(), head + arrays, 16);
  if (!mem) return nullptr;
  auto* m = new (mem) CSndBusMeter();
  float* f = reinterpret_cast<float*>(static_cast<uint8_t*>(mem) + head);
  memset(f, 0, arrays);
  m->m_flags = flags & SND_METER_FLAGS;
  m->m_channels = channels;
  m->m_config = config;
  m->m_peak = f;
  m->m_rms = f + channels;
  m->m_truePeak = f + 2 * channels;
  m->m_history = f + 3 * channels;
  DesignKWeighting(sampleRate, &m->m_shelf, &m->m_highPass);
  if (SndChannelConfigType(config) == SND_CHANNEL_CONFIG_STANDARD) {
    const uint32_t mask = SndChannelMask(config);
    const uint32_t bits[3] = {SND_SPEAKER_FRONT_LEFT, SND_SPEAKER_FRONT_RIGHT, SND_SPEAKER_FRONT_CENTER};
    // A speaker's channel number is the count of mask bits below its own: with two lower speakers
    // present it is channel 2. A speaker missing from the mask leaves its entry untouched, and
    // Measure skips negative entries.
    for (uint32_t k = 0; k < 3; ++k)
      if (mask & bits[k]) m->m_kChannel[k] = __builtin_popcount(mask & (bits[k] - 1));
  }
  return m;
}

void CSndBusMeter::Destroy(CSndBusMeter* m) {
  if (!m) return;
  m->~CSndBusMeter();
  // The arrays lie in the same block as the object, so one release frees both.
  SND::MemoryMgr::ReleaseAligned(SND::LowerEnginePoolId(), m);
}

namespace {
float RunBiquad(const SndMeterBiquad& q, float* st, float x) {
  // The state is four floats: the last two inputs, then the last two outputs, newest first in each
  // pair. It must carry over from frame to frame, or the filter would click at frame borders.
  const float y = q.b0 * x + q.b1 * st[0] + q.b2 * st[1] - q.a1 * st[2] - q.a2 * st[3];
  st[1] = st[0];
  st[0] = x;
  st[3] = st[2];
  st[2] = y;
  return y;
}
}  // namespace

void CSndBusMeter::Measure(const SndAudioBuffer& buffer, float gain) {
  const uint32_t channels = m_channels < buffer.NumChannels() ? m_channels : buffer.NumChannels();
  // Silence zeroes the requested values at once and leaves the filter state and true-peak history
  // where they stood.
  if (gain == 0.0f) {
    if (m_flags & SND_METER_PEAK) memset(m_peak, 0, sizeof(float) * m_channels);
    if (m_flags & SND_METER_RMS) memset(m_rms, 0, sizeof(float) * m_channels);
    if (m_flags & SND_METER_TRUE_PEAK) memset(m_truePeak, 0, sizeof(float) * m_channels);
    if (m_flags & SND_METER_K_POWER) m_kPower = 0.0f;
    return;
  }
  const float g = gain * kMeterScale;
  const uint32_t frames = buffer.uValidFrames;
  // RMS and K power are averaged over the full frame, so missing frames count as silence: 256
  // samples of 1.0 in a frame of 512 give sqrt(0.5), about 0.707, before the gain.
  const uint32_t maxFrames = buffer.uMaxFrames ? buffer.uMaxFrames : 1;
  for (uint32_t c = 0; c < channels; ++c) {
    const float* x = buffer.Channel(c);
    if (m_flags & SND_METER_PEAK) {
      float peak = 0.0f;
      for (uint32_t f = 0; f < frames; ++f) peak = fmaxf(peak, fabsf(x[f]));
      m_peak[c] = peak * g;
    }
    if (m_flags & SND_METER_RMS) {
      float sum = 0.0f;
      for (uint32_t f = 0; f < frames; ++f) sum += x[f] * x[f];
      m_rms[c] = sqrtf(sum / float(maxFrames)) * g;
    }
    if (m_flags & SND_METER_TRUE_PEAK) {
      // Each channel has its own 12 samples of history, kept between calls so that the filter runs
      // on across frame borders.
      float* h = m_history + c * kTruePeakHistory;  // newest last
      float peak = 0.0f;
      for (uint32_t f = 0; f < frames; ++f) {
        memmove(h, h + 1, sizeof(float) * (kTruePeakHistory - 1));
        h[kTruePeakHistory - 1] = x[f];
        // The four phases estimate the signal at points between samples, so a peak that falls
        // between two samples is found too. Tap 0 meets the newest sample, hence the reversed
        // index.
        for (uint32_t p = 0; p < 4; ++p) {
          float y = 0.0f;
          for (uint32_t k = 0; k < kTruePeakHistory; ++k) y += kTruePeakTaps[p][k] * h[kTruePeakHistory - 1 - k];
          peak = fmaxf(peak, fabsf(y));
        }
      }
      m_truePeak[c] = peak * g;
    }
  }
  // One sum over front left, front right and front centre; other channels do not count, and a
  // configuration that is not a standard one gives 0.
  if (m_flags & SND_METER_K_POWER) {
    float sum = 0.0f;
    if (SndChannelConfigType(m_config) == SND_CHANNEL_CONFIG_STANDARD) {
      for (uint32_t k = 0; k < 3; ++k) {
        const int32_t c = m_kChannel[k];
        if (c < 0 || uint32_t(c) >= channels) continue;
        const float* x = buffer.Channel(uint32_t(c));
        for (uint32_t f = 0; f < frames; ++f) {
          // The first four state floats belong to the shelf and the next four to the high pass,
          // which filters the shelf's output.
          const float y = RunBiquad(m_highPass, m_kState[k] + 4, RunBiquad(m_shelf, m_kState[k], x[f]));
          sum += y * y;
        }
      }
    }
    // The gain is squared because this is a power and not an amplitude.
    m_kPower = g * g * sum / float(maxFrames);
  }
}

// --- the mix bus -------------------------------------------------------------

CSndMixBus* CSndMixBus::Create(bool metered) {
  CSndMixBus* bus = SndNew<CSndMixBus>(SND::LowerEnginePoolId());
  // Marked before Init runs, because Init fills the meter-driven fields only for a metered bus.
  if (bus && metered) bus->m_flags2 |= 2;
  return bus;
}

void CSndMixBus::Destroy(CSndMixBus* bus) { SndDelete(SND::LowerEnginePoolId(), bus); }

CSndMixBus::~CSndMixBus() {
  // Init may have stopped half way; m_busNode is set only once the node was retained, so nothing
  // is released that was not taken.
  if (m_busNode) SndBusCtx().release(m_busNode);
  m_busNode = nullptr;
  m_buffer.FreeStorage();
  ReleaseAllEffects();
  m_propertyParams.Drop();
  while (CSndBusConnection* context = m_voiceContexts) {
    m_voiceContexts = context->next;
    SndDelete(SND::LowerEnginePoolId(), context);
  }
  if (m_mixer) {
    ReleaseSlotContents(m_mixer);
    SndDelete(SND::LowerEnginePoolId(), m_mixer);
    m_mixer = nullptr;
  }
  // The mixer's media are let go only after its Term has run above.
  SndEffectMediaListRelease(&m_mixerMedia);
  CSndBusMeter::Destroy(m_meter);
  m_meter = nullptr;
  SndReleasePairedBuffer(&m_matrices);
}

// Retains the node, then allocates the buffer and matrices, and last the mixer's slot. An early
// failure returns with part of the bus set up, and the destructor frees what was taken. Insert
// effects and the mixer plug-in are not created here.
SNDRESULT CSndMixBus::Init(void* owner, SndChannelConfig config, SndChannelConfig parentConfig,
                           uint32_t sampleRate, CSndBusNode* busNode, uint32_t deviceType, uint32_t deviceKey,
                           CSndMixBus* parent) {
  const SndBusContextOps& ops = SndBusCtx();
  m_owner = owner;
  m_busNode = nullptr;
  m_busID = ops.getID(busNode);
  m_deviceType = deviceType;
  m_deviceKey = deviceKey;
  m_parent = parent;
  m_parentConfig = parentConfig;
  m_sampleRate = sampleRate;
  ReadCallbackFlags();

  const uint32_t frames = SndEngineSamplesPerFrame();
  // Set before InitMeteredFields, which works out the release from the frame count.
  m_ramp.uFrames = frames;
  m_ramp.fInvFrames = 1.0f / float(frames);

  if (!ops.retain(busNode)) return SND_Fail;
  m_busNode = busNode;

  m_state = SND_MIXBUS_IDLE;
  m_inputCount = 0;
  m_buffer.ResetDescriptor();
  if (m_buffer.AllocStorage(uint16_t(frames), config) != SND_Success) return SND_InsufficientMemory;
  memset(m_buffer.pData, 0, sizeof(float) * frames * SndChannelCount(config));
  m_buffer.eState = SND_NoMoreData;
  m_buffer.uValidFrames = 0;

  m_ownDb = ops.queryValue(busNode, false);
  // Makes the first UpdateVolumeAndPanning copy the current volume and matrix over the previous
  // ones, so the bus starts without a ramp.
  m_flags &= uint16_t(~kMatricesReady);
  if (ops.areEffectsBypassed(busNode)) m_fxFlags |= 1;
  ReadPanning();
  m_panApplied = SndBusPanning{};
  // No pan from -100 to 100 equals 101, so the first update sees a change and computes the matrix.
  m_panApplied.fLeftRight = 101.0f;

  if (SndAllocPairedBuffer(&m_matrices, SndChannelCount(config), SndChannelCount(parentConfig)) != SND_Success)
    return SND_InsufficientMemory;

  if (ops.hasMixerPlugin(busNode)) {
    m_mixer = SndNew<SndBusPluginSlot>(SND::LowerEnginePoolId());
    // Only the slot is made here, and its presence says that the bus wants a mixer; CreateMixer
    // fills it when an input joins.
    if (!m_mixer) return SND_InsufficientMemory;
  }
  if (IsMetered()) InitMeteredFields();
  RecreateMeter();
  return SND_Success;
}

void CSndMixBus::SetParent(CSndMixBus* parent, SndChannelConfig parentConfig) {
  m_parent = parent;
  // The matrices depend on the parent's channel configuration alone, so they and their ramp carry
  // on when it stays the same.
  if (parentConfig == m_parentConfig) return;
  // The new pair is allocated before the old one is freed, and m_parentConfig changes together
  // with it: the configuration gives the row stride with which the matrices are read.
  SndPairedBuffer fresh{};
  if (SndAllocPairedBuffer(&fresh, SndChannelCount(m_buffer.channelConfig), SndChannelCount(parentConfig)) !=
      SND_Success)
    return;
  SndReleasePairedBuffer(&m_matrices);
  m_matrices = fresh;
  m_parentConfig = parentConfig;
  m_flags &= uint16_t(~kMatricesReady);
  m_panApplied.fLeftRight = 101.0f;
}

void CSndMixBus::InitMeteredFields() {
  SndBusMeterSettings s;
  SndBusCtx().readMeterSettings(m_busNode, &s);
  m_threshold = s.fThreshold;
  m_ratioFactor = SndMeterRatioFactor(s.fRatio);
  // The share of the old value kept per frame while the level falls. A release of 0.1 and 512
  // frames give exp(-512 / 4800), about 0.90; a release of 0 gives 0, so the value drops at once.
  m_releaseCoef = s.fRelease > 0.0f ? expf(-float(m_ramp.uFrames) / (s.fRelease * 48000.0f)) : 0.0f;
  // -4096 dB stands for no level at all; UpdateMeterDrivenValue puts the peak back to it after
  // use.
  m_meterPeak = -4096.0f;
  m_smoothed = -4096.0f;
  m_outputLevel = -4096.0f;
}

void CSndMixBus::ReadPanning() {
  if (SndBusCtx().getPanning(m_busNode, &m_pan))
    m_flags |= kPanFromNode;
  else
    m_flags &= uint16_t(~kPanFromNode);
}

void CSndMixBus::InputJoins(SND::ISndPluginMixerInputContext* input) {
  // A bus that was not mixing takes its volume afresh and starts without a ramp. One already
  // mixing keeps both, since a jump there would be heard.
  if (m_state != SND_MIXBUS_MIXED) {
    m_ownDb = SndBusCtx().queryValue(m_busNode, false);
    m_flags &= uint16_t(~kMatricesReady);
  }
  if (m_mixer) {
    // The mixer is created before its first input is announced. If creation fails, the next input
    // to join tries again.
    if (!m_mixer->pPlugin) CreateMixer();
    SND::ISndPluginMixer* mixer = Mixer();
    if (mixer && input) mixer->InputAdded(input);
  }
  // Counted even without a context, because DisconnectInput and DisconnectChild lower the count in
  // any case.
  ++m_inputCount;
}

void CSndMixBus::ConnectInput(CSndVoiceConnection* c) {
  // A mixer addresses each voice through a context of its own; without one
  // (memory ran out) the voice is mixed by the built-in mix.
  CSndBusConnection* context = m_mixer ? SndNew<CSndBusConnection>(SND::LowerEnginePoolId(), c) : nullptr;
  if (context) {
    context->next = m_voiceContexts;
    m_voiceContexts = context;
  }
  InputJoins(context);
}

void CSndMixBus::DisconnectInput(CSndVoiceConnection* c) {
  if (m_inputCount) --m_inputCount;
  for (CSndBusConnection** p = &m_voiceContexts; *p; p = &(*p)->next) {
    if ((*p)->Connection() != c) continue;
    CSndBusConnection* context = *p;
    *p = context->next;
    // The mixer is told before the context is deleted, while the pointer it knows is still valid.
    // A voice that never got a context only lowers the count.
    if (SND::ISndPluginMixer* mixer = Mixer()) mixer->InputRemoved(context);
    SndDelete(SND::LowerEnginePoolId(), context);
    return;
  }
}

// A child bus is itself the context the mixer knows it by, so nothing is allocated here and
// DisconnectChild has nothing to free.
void CSndMixBus::ConnectChild(CSndMixBus* child) { InputJoins(child); }

void CSndMixBus::DisconnectChild(CSndMixBus* child) {
  if (m_inputCount) --m_inputCount;
  if (SND::ISndPluginMixer* mixer = Mixer()) mixer->InputRemoved(child);
}

CSndBusConnection* CSndMixBus::InputContextOf(const CSndVoiceConnection* c) const {
  for (CSndBusConnection* context = m_voiceContexts; context; context = context->next)
    if (context->Connection() == c) return context;
  return nullptr;
}

// Bits of m_fxFlags: 4 says that the insert effects were created, 1 that all are bypassed now, 2
// that they were in the last frame run. The effects are created once, at the first mix, and the
// bypass is read again then. A retired bus keeps its state.
void CSndMixBus::PrepareFirstMix() {
  if (!(m_fxFlags & 4)) {
    for (uint32_t s = 0; s < 4; ++s) CreateEffectSlot(s);
    m_fxFlags |= 4;
    if (SndBusCtx().areEffectsBypassed(m_busNode))
      m_fxFlags |= 1;
    else
      m_fxFlags &= uint8_t(~1u);
  }
  m_buffer.eState = SND_DataReady;
  if (m_state == SND_MIXBUS_IDLE) m_state = SND_MIXBUS_MIXED;
}

// Returns the number of valid frames taken from the voice, counted before padding; 0 means that
// the bus was left alone.
uint32_t CSndMixBus::MixVoice(SndPipelineState* state, CSndVoiceConnection* c, float g0, float g1) {
  SndPipelineBuffer& in = state->buffer;
  const uint32_t frames = in.uValidFrames;
  if (!frames) return 0;
  PrepareFirstMix();
  in.fStartGain = g0;
  in.fEndGain = g1;
  // Both the built-in mix and the bus buffer work in full frames, so a voice that ends after 100
  // of 512 frames has to be followed by zeros.
  in.ZeroPadToMaxFrames();
  SND::ISndPluginMixer* mixer = Mixer();
  CSndBusConnection* context = mixer ? InputContextOf(c) : nullptr;
  // A voice without a context goes through its own matrices even when a mixer runs. In a matrix
  // pair pSecond is the previous one and pFirst the current one.
  if (context) {
    in.eState = state->eResult;
    mixer->MixInput(context, g0, g1, &in, &m_buffer);
  } else if (c->matrices.pAlloc) {
    SndMixWithMatrices(&in, &m_buffer, g0, g1, c->matrices.pSecond, c->matrices.pFirst);
  }
  // A full frame is valid after any input, since the input was padded to that length.
  m_buffer.uValidFrames = uint16_t(m_ramp.uFrames);
  return frames;
}

// The child must have run ProcessFrame first, as that sets the gain pair and the matrices used
// here. Three ways lead in: the mixer plug-in; a plain channel-to-channel ramp when the child has
// no pan, no callback and the same configuration; or the child's matrices.
void CSndMixBus::MixBusInput(SndPipelineBuffer* in, CSndMixBus* child) {
  if (!in->uValidFrames) return;
  PrepareFirstMix();
  in->ZeroPadToMaxFrames();
  const float g0 = in->fStartGain, g1 = in->fEndGain;
  if (SND::ISndPluginMixer* mixer = Mixer()) {
    mixer->MixInput(child, g0, g1, in, &m_buffer);
  } else if (!child->m_pan.bEnabled && !(child->m_flags & kHasCallback) &&
             in->channelConfig == m_buffer.channelConfig) {
    const uint32_t n = m_buffer.uMaxFrames;
    const float inc = (g1 - g0) / float(n);
    for (uint32_t c = 0; c < in->NumChannels(); ++c) SndMixChannelWithRamp(in->Channel(c), m_buffer.Channel(c), g0, inc, n);
  } else if (child->CurrentMatrix()) {
    SndMixWithMatrices(in, &m_buffer, g0, g1, child->PreviousMatrix(), child->CurrentMatrix());
  }
  m_buffer.uValidFrames = uint16_t(m_ramp.uFrames);
}

// In the flags of a slot and of the bus, bit 1 means bypassed now and 2 bypassed in the previous
// run. An effect is reset once, when its bypass begins: flags 1 lead to a Reset and become 3, and
// with 3 it neither runs nor resets.
void CSndMixBus::RunEffects() {
  const bool allNow = m_fxFlags & 1, allBefore = m_fxFlags & 2;
  for (SndBusPluginSlot& slot : m_slots) {
    if (!slot.pPlugin) continue;
    const bool bypassNow = (slot.uFlags & 1) || allNow;
    const bool bypassBefore = (slot.uFlags & 2) || allBefore;
    if (!bypassNow)
      static_cast<SND::ISndPluginInPlaceEffect*>(slot.pPlugin)->Execute(&m_buffer);
    else if (!bypassBefore)
      slot.pPlugin->Reset();
    slot.uFlags = uint8_t((slot.uFlags & ~2u) | ((slot.uFlags & 1u) << 1));
  }
  m_fxFlags = uint8_t((m_fxFlags & ~2u) | ((m_fxFlags & 1u) << 1));
}

void CSndMixBus::UpdateVolumeAndPanning() {
  const uint32_t rows = SndChannelCount(m_buffer.channelConfig);
  // Size in bytes of one matrix of the pair: a row per channel of this bus, each as wide as the
  // stride for the parent's channels.
  const size_t half = sizeof(float) * rows * SndPairedRowStride(SndChannelCount(m_parentConfig));
  m_previousVolume = m_currentVolume;
  // Last frame's matrix becomes the ramp's start before the current one can change. With the pan
  // unchanged the two are equal and the gains hold steady.
  if (m_matrices.pFirst) memcpy(m_matrices.pSecond, m_matrices.pFirst, half);
  m_currentVolume = SndFastDbToLinear(m_ownDb);

  const bool changed = m_pan.fLeftRight != m_panApplied.fLeftRight || m_pan.fFrontBack != m_panApplied.fFrontBack ||
                       m_pan.fCentrePct != m_panApplied.fCentrePct || m_pan.bEnabled != m_panApplied.bEnabled;
  if (changed && m_matrices.pFirst) {
    // Maps -100..100 to 0..1: -100 gives 0, -50 gives 0.25, 0 gives 0.5 and 100 gives 1. Values
    // outside are clamped, as a game parameter can push the sum past the range.
    float x = (m_pan.fLeftRight + 100.0f) * 0.005f;
    x = x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x);
    memset(m_matrices.pFirst, 0, half);
    SndComputeSpeakerPanningMatrix(x, m_pan.fFrontBack, m_pan.fCentrePct, m_pan.bEnabled != 0,
                                   m_buffer.channelConfig, m_parentConfig, m_matrices.pFirst);
  }
  bool called = false;
  if (SndChannelConfigType(m_buffer.channelConfig) == SND_CHANNEL_CONFIG_STANDARD && (m_flags & kHasCallback) &&
      m_busID != 0) {
    SndBusCallbackRecord record;
    // The callback gets pointers to the live matrix and volume, so what it writes there is what
    // the parent mixes with.
    record.pMatrix = m_matrices.pFirst;
    record.inputConfig = m_buffer.channelConfig;
    record.outputConfig = m_parentConfig;
    record.pVolume = &m_currentVolume;
    record.pBus = this;
    record.pParent = m_parent;
    called = SndBusCtx().invokeCallback(m_busID, &record);
  }
  // While the callback reports true, a pan change not yet marked as applied stays pending, so the
  // next frame computes the matrix anew before the callback sees it.
  if (!called) m_panApplied = m_pan;
  // Comes after the callback, so that the first frame starts from the gains the callback chose and
  // does not ramp towards them.
  if (!(m_flags & kMatricesReady)) {
    m_previousVolume = m_currentVolume;
    if (m_matrices.pFirst) memcpy(m_matrices.pSecond, m_matrices.pFirst, half);
    m_flags |= kMatricesReady;
  }
}

// The order matters: the mixer finishes its sum before the effects read the buffer, and the meter
// needs the volume that UpdateVolumeAndPanning has just set. The samples are left unscaled; the
// parent applies the gain pair as it mixes.
void CSndMixBus::ProcessFrame(SndPipelineBuffer** outBuffer) {
  SND::ISndPluginMixer* mixer = Mixer();
  if (mixer) mixer->AllInputsMixed(&m_buffer);
  if (m_state == SND_MIXBUS_MIXED) RunEffects();
  UpdateVolumeAndPanning();
  m_buffer.fStartGain = m_previousVolume;
  m_buffer.fEndGain = m_currentVolume;
  if (m_meter) {
    // The samples do not carry the bus volume yet, so the meter is given it. An empty buffer
    // passes 0, which zeroes the readings.
    const float g = m_buffer.uValidFrames ? m_currentVolume : 0.0f;
    m_meter->Measure(m_buffer, g);
    // Only flags asked for through the registry lead to the callback; a meter made just for the
    // mixer reports through EffectsDone.
    if ((m_flags >> kRegistryMeterShift) & SND_METER_FLAGS)
      SndBusCtx().invokeMeterCallback(m_busID, m_meter, m_buffer.channelConfig);
  }
  if (mixer) mixer->EffectsDone(&m_buffer, m_meter);
  if (outBuffer) *outBuffer = &m_buffer;
}

void CSndMixBus::ResetBuffer() {
  // A bus goes idle only at the reset after a frame in which nothing marked the buffer as holding
  // data. Until then it stays mixed, so its effects still run in the first frame without input. A
  // retired bus stays retired.
  if (m_state != SND_MIXBUS_RETIRED)
    m_state = m_buffer.eState == SND_NoMoreData ? SND_MIXBUS_IDLE : SND_MIXBUS_MIXED;
  m_buffer.eState = SND_NoMoreData;
  m_buffer.uValidFrames = 0;
  if (m_buffer.pData) memset(m_buffer.pData, 0, sizeof(float) * m_buffer.uMaxFrames * m_buffer.NumChannels());
}

void CSndMixBus::SetOwnDb(float db) {
  m_ownDb = db;
  // The pan is read again from the node here, which replaces values put in by SetPanValue.
  ReadPanning();
}

// The numbers are parameter targets, with 11, 20 and 21 as in NodePanning. The value replaces the
// whole sum of property and parameter, and the next UpdateVolumeAndPanning notices the difference.
void CSndMixBus::SetPanValue(float value, uint32_t property) {
  switch (property) {
    case 11: m_pan.fCentrePct = value; break;
    case 20: m_pan.fLeftRight = value; break;
    case 21: m_pan.fFrontBack = value; break;
    case 64: m_pan.bEnabled = value > 0.0f ? 1 : 0; break;
    default: break;
  }
}

// Bits 0 to 3 stand for the slots and bit 4 for the whole bus; the mask picks which change. Bits
// 0x11 with mask 0x10 bypass the whole bus and leave slot 0 alone. The previous-bypass bit is
// kept, so RunEffects can tell when a bypass begins.
void CSndMixBus::SetBypass(uint32_t bits, uint32_t mask) {
  for (uint32_t s = 0; s < 4; ++s)
    if (mask & (1u << s)) m_slots[s].uFlags = uint8_t((m_slots[s].uFlags & ~1u) | ((bits >> s) & 1u));
  if (mask & 0x10) m_fxFlags = uint8_t((m_fxFlags & ~1u) | ((bits >> 4) & 1u));
}

bool CSndMixBus::TakeEffect(SndBusPluginSlot* slot, const SndVoiceEffectRecord* effect) {
  // Written even if Take fails; both callers then empty the slot, which sets it back to -1.
  slot->iEffectID = int32_t(effect->effectID);
  return slot->holder.Take(effect, SndRTPCKey{});
}

void CSndMixBus::ReleaseSlotContents(SndBusPluginSlot* slot) {
  if (!slot) return;
  SND::ISndPluginMemAlloc* alloc = SndPluginAllocator();
  // The plug-in ends first, while the parameters and context it was given still exist. Dropping
  // either earlier would leave Term with dangling pointers. The bypass flags are not touched.
  if (slot->pPlugin) slot->pPlugin->Term(alloc);
  slot->pPlugin = nullptr;
  slot->holder.Drop();
  slot->iEffectID = -1;
  if (slot->pContext) SndDelete(SND::LowerEnginePoolId(), slot->pContext);
  slot->pContext = nullptr;
}

void CSndMixBus::ReleaseEffectSlot(uint32_t slot) {
  if (slot < 4) ReleaseSlotContents(&m_slots[slot]);
}

void CSndMixBus::ReleaseAllEffects() {
  for (uint32_t s = 0; s < 4; ++s) ReleaseEffectSlot(s);
}

// Whatever the slot held is released first, and each failure on the way leaves it empty, so
// RunEffects simply passes over it.
void CSndMixBus::CreateEffectSlot(uint32_t n) {
  if (n >= 4) return;
  ReleaseEffectSlot(n);
  bool bypass = false;
  const SndVoiceEffectRecord* effect = SndBusCtx().getEffect(m_busNode, n, &bypass);
  if (!effect) return;
  SndBusPluginSlot& slot = m_slots[n];
  if (!TakeEffect(&slot, effect)) {
    ReleaseEffectSlot(n);
    return;
  }
  slot.uFlags = uint8_t((slot.uFlags & ~1u) | (bypass ? 1u : 0u));
  SND::ISndPluginMemAlloc* alloc = SndPluginAllocator();
  auto* context = SndNew<CSndBusEffectContext>(SND::LowerEnginePoolId(), this, n);
  slot.pContext = context;
  void* created = nullptr;
  SndPluginInfo info{};
  if (!context || SndPluginRegistryCreatePluginOfType(alloc, effect->uPluginKey, SND_PLUGIN_TYPE_EFFECT, &info,
                                                      &created) != SND_Success) {
    ReleaseEffectSlot(n);
    return;
  }
  auto* plugin = static_cast<SND::ISndPluginEffect*>(created);
  // Stored before the checks below, so that ReleaseEffectSlot also ends a plug-in that is turned
  // down or fails in Init.
  slot.pPlugin = plugin;
  // A bus runs its effects in place on its own buffer; a plug-in that sets
  // the second flag, or works out of place, cannot run there.
  if (info.bSecondFlag || !info.bInPlace) {
    ReleaseEffectSlot(n);
    return;
  }
  SndAudioFormat format = SndAudioFormat::Processing(m_sampleRate, m_buffer.channelConfig);
  if (plugin->Init(alloc, context, slot.holder.m_params, &format) != SND_Success || plugin->Reset() != SND_Success)
    ReleaseEffectSlot(n);
}

// Replaces the mixer plug-in, if the bus has a slot for one. The old one ends before its media are
// released. Inputs already connected are not announced here; RecreateEffects does that for the
// voices.
void CSndMixBus::CreateMixer() {
  if (!m_mixer) return;
  ReleaseSlotContents(m_mixer);
  SndEffectMediaListRelease(&m_mixerMedia);
  const SndVoiceEffectRecord* effect = SndBusCtx().getMixerPlugin(m_busNode);
  if (!effect) return;
  if (!TakeEffect(m_mixer, effect)) {
    ReleaseSlotContents(m_mixer);
    return;
  }
  SND::ISndPluginMemAlloc* alloc = SndPluginAllocator();
  void* created = nullptr;
  SndPluginInfo info{};
  if (SndPluginRegistryCreatePluginOfType(alloc, effect->uPluginKey, SND_PLUGIN_TYPE_MIXER, &info, &created) !=
      SND_Success) {
    ReleaseSlotContents(m_mixer);
    return;
  }
  auto* mixer = static_cast<SND::ISndPluginMixer*>(created);
  m_mixer->pPlugin = mixer;
  SndAudioFormat format = SndAudioFormat::Processing(m_sampleRate, m_buffer.channelConfig);
  if (mixer->Init(alloc, this, m_mixer->holder.m_params, &format) != SND_Success || mixer->Reset() != SND_Success)
    ReleaseSlotContents(m_mixer);
}

SND::ISndPluginParams* CSndMixBus::GetPropertyEffectParams() {
  // Tried once per bus: the flag is set before the attempt, so a missing effect or a failed copy
  // is remembered as null and not looked up again.
  if (!(m_flags & kParamsCreated)) {
    m_flags |= kParamsCreated;
    const SndVoiceEffectRecord* effect = SndBusCtx().getPropertyEffect(m_busNode);
    if (effect && effect->pParams && effect->uPluginKey == kSndPositioningParamsKey &&
        !m_propertyParams.Take(effect, SndRTPCKey{}))
      m_propertyParams.Drop();
  }
  return m_propertyParams.m_params;
}

uint32_t CSndMixBus::GetPositioningParamsKey() {
  // Reading m_effect relies on the parameters being there, hence the call first.
  return GetPropertyEffectParams() ? m_propertyParams.m_effect->uPluginKey : 0;
}

void CSndMixBus::ReadCallbackFlags() {
  const SndBusContextOps& ops = SndBusCtx();
  // m_flags holds two sets of meter flags, one asked for by the registry and one by the mixer.
  // Just the registry's set and the callback bit are replaced here.
  m_flags &= uint16_t(~(kHasCallback | (SND_METER_FLAGS << kRegistryMeterShift)));
  if (ops.hasCallback(m_busID)) m_flags |= kHasCallback;
  m_flags |= uint16_t((ops.callbackMeterFlags(m_busID) & SND_METER_FLAGS) << kRegistryMeterShift);
}

void CSndMixBus::RefreshCallbacks() {
  ReadCallbackFlags();
  RecreateMeter();
}

void CSndMixBus::RecreateMeter() {
  // The meter covers what either side asks for. With the same flags it is kept, along with its
  // filter state; with none there is no meter, and ProcessFrame also copes with one that could not
  // be allocated.
  const uint32_t flags = ((m_flags >> kRegistryMeterShift) | (m_flags >> kMixerMeterShift)) & SND_METER_FLAGS;
  if (m_meter && m_meter->Flags() == flags) return;
  CSndBusMeter::Destroy(m_meter);
  m_meter = flags ? CSndBusMeter::Create(flags, m_buffer.channelConfig, m_sampleRate) : nullptr;
}

void CSndMixBus::SetMeterFlags(uint32_t flags) {
  m_flags = uint16_t((m_flags & ~(SND_METER_FLAGS << kMixerMeterShift)) |
                     ((flags & SND_METER_FLAGS) << kMixerMeterShift));
  RecreateMeter();
}

// Turns the peak reported since the last call into a smoothed level that drives a game parameter.
// It applies to metered buses and ends by clearing the peak, so peaks for the next value must be
// reported afterwards.
void CSndMixBus::UpdateMeterDrivenValue() {
  if (!IsMetered()) return;
  SndBusMeterSettings s;
  SndBusCtx().readMeterSettings(m_busNode, &s);
  if (s.uFlags & 0x40) {
    m_ratioFactor = SndMeterRatioFactor(s.fRatio);
    m_threshold = s.fThreshold;
  }
  if (s.uFlags & 0x20)
    m_releaseCoef = s.fRelease > 0.0f ? expf(-float(m_ramp.uFrames) / (s.fRelease * 48000.0f)) : 0.0f;

  // With a peak of -8, an accumulated volume of 0, a threshold of -20 and a factor of 0.75, the
  // level is 12 and the target -20 + 9 = -11. Below the threshold the target rests on the
  // threshold.
  const float level = m_meterPeak - m_accumulatedDb - m_threshold;
  const float target = level > 0.0f ? m_threshold + m_ratioFactor * level : m_threshold;
  const float k = m_releaseCoef;
  // A rise is followed at once and a fall is smoothed, either in decibels (0x10 set) or in linear
  // amplitude. In decibels, falling from -11 to -20 with k = 0.9 gives -9.9 - 2 = -11.9 after one
  // frame.
  if (s.uFlags & 0x10) {
    m_smoothed = target >= m_smoothed ? target : k * m_smoothed + (1.0f - k) * target;
  } else {
    const float lin = SndFastDbToLinear(target), prev = SndFastDbToLinear(m_smoothed);
    m_smoothed = SndFastLinearToDb(lin >= prev ? lin : k * prev + (1.0f - k) * lin);
  }
  // Still half a decibel or more above its target, the value has a way to fall, so the bus is kept
  // alive to finish the release.
  if (m_smoothed - target >= 0.5f) SetKeepAlive(true);
  // The published value leaves out the accumulated volume that was subtracted above; the output
  // level has it added back.
  m_outputLevel = m_smoothed + m_accumulatedDb;
  SndBusCtx().publishMeterValue(m_busNode, m_smoothed);
  m_meterPeak = -4096.0f;
}

void CSndMixBus::Get2DPanPosition(float* x, float* y, float* z) {
  *x = *y = *z = 0.0f;
  // A bus that does not take its pan from the node sits at the origin.
  if (!(m_flags & kPanFromNode)) return;
  auto clamp = [](float v) { return v < -1.0f ? -1.0f : (v > 1.0f ? 1.0f : v); };
  *x = clamp(m_pan.fLeftRight * 0.01f);
  *y = clamp(m_pan.fFrontBack * 0.01f);
}

void CSndMixBus::GetGainMatrices(float* outPrevious, float* outCurrent) {
  const size_t floats =
      size_t(SndChannelCount(m_buffer.channelConfig)) * SndPairedRowStride(SndChannelCount(m_parentConfig));
  if (m_matrices.pFirst) {
    memcpy(outPrevious, m_matrices.pSecond, sizeof(float) * floats);
    memcpy(outCurrent, m_matrices.pFirst, sizeof(float) * floats);
  } else {
    memset(outPrevious, 0, sizeof(float) * floats);
    memset(outCurrent, 0, sizeof(float) * floats);
  }
}

// --- the mixer's services ----------------------------------------------------

CSndStreamMgr* CSndMixBus::GetStreamMgr() { return SND::StreamMgr::GetInstance(); }

const uint8_t* CSndMixBus::GetMedia(uint32_t index, const uint8_t** outData, uint32_t* outSize) {
  LookUpMedia(&m_mixerMedia, m_busNode, 4, index, outData, outSize);
  return *outData;
}

bool CSndMixBus::EffectsUseMedia(const CSndBankRecord* bank) const {
  // Contexts in m_slots are made by CreateEffectSlot alone, which is what makes the cast below
  // valid.
  for (const SndBusPluginSlot& slot : m_slots)
    if (slot.pContext &&
        SndEffectMediaListServedBy(&static_cast<const CSndBusEffectContext*>(slot.pContext)->Media(), bank))
      return true;
  return false;
}

bool CSndMixBus::MixerUsesMedia(const CSndBankRecord* bank) const {
  return SndEffectMediaListServedBy(&m_mixerMedia, bank);
}

bool CSndMixBus::ReattachMixerMedia(const CSndBankRecord* bank) {
  SND::ISndPluginMixer* mixer = Mixer();
  return mixer && !SndPluginAttachMediaForTarget(&m_mixerMedia, bank, mixer);
}

void CSndMixBus::RecreateEffects() {
  // Before the first mix there is nothing to recreate: PrepareFirstMix will create the effects
  // from the settings of that time. A mixer not yet running is likewise left to InputJoins.
  if (m_fxFlags & 4)
    for (uint32_t s = 0; s < 4; ++s) CreateEffectSlot(s);
  if (!m_mixer || !m_mixer->pPlugin) return;
  CreateMixer();
  // The new mixer meets the voices already connected.
  if (SND::ISndPluginMixer* mixer = Mixer())
    for (CSndBusConnection* context = m_voiceContexts; context; context = context->next) mixer->InputAdded(context);
}

// Calls fn for each parameter copy taken from this very record, compared by address: insert slots
// and mixer with a live plug-in, and the property effect's parameters.
void CSndMixBus::ForEachParamHolder(const SndVoiceEffectRecord* effect, SndEffectInstanceFn fn, void* cookie) {
  if (!effect) return;
  const SndRTPCKey global;
  for (SndBusPluginSlot& slot : m_slots)
    if (slot.pPlugin && slot.holder.m_effect == effect) fn(&slot.holder, global, cookie);
  if (m_propertyParams.m_params && m_propertyParams.m_effect == effect) fn(&m_propertyParams, global, cookie);
  if (m_mixer && m_mixer->pPlugin && m_mixer->holder.m_effect == effect) fn(&m_mixer->holder, global, cookie);
}

uint32_t CSndMixBus::GetMasterBusBits() { return SndBusCtx().masterBits(m_busNode); }

SNDRESULT CSndMixBus::GetSpeakerAngles(float* outAngles, uint32_t* ioCount, float* outHeight) {
  // Looked up on each call, as the bus stores the device's type and key and not a pointer that
  // could outlive it.
  CSndOutputDevice* device = SndFindOutputDevice(m_deviceType, m_deviceKey);
  if (!device) return SND_Fail;
  return SndOutputDeviceGetSpeakerAngles(device, outAngles, ioCount, outHeight);
}

SNDRESULT CSndMixBus::ComputeChannelConversion(SndChannelConfig in, SndChannelConfig out, float spread,
                                               float* outMatrix) {
  return SndComputeChannelConversion(in, out, spread, outMatrix);
}

SNDRESULT CSndMixBus::ComputePanning2D(float x, float y, float centre, SndChannelConfig in, SndChannelConfig out,
                                       float* outMatrix) {
  return SndComputePanning2D(x, y, centre, in, out, outMatrix);
}

SNDRESULT CSndMixBus::ComputeSpeakerVolumesDirect(float azimuth, SndChannelConfig out, float, float* outGains) {
  return SndComputeSpeakerVolumesOnDevice(SndFindOutputDevice(m_deviceType, m_deviceKey), azimuth, out, outGains);
}

SNDRESULT CSndMixBus::CreateSpeakerLayout3D(SND::ISndPluginMemAlloc* allocator, const SndSpeakerRecord* speakers,
                                            uint32_t count, SndSpeakerLayout3D** outLayout) {
  return SndCreateSpeakerLayout3D(allocator, speakers, count, outLayout);
}

SNDRESULT CSndMixBus::PanToSpeakerLayout3D(const SndSpeakerLayout3D* layout, float azimuth, float elevation,
                                           uint32_t outputs, float* outGains) {
  return SndPanToSpeakerLayout3D(layout, azimuth, elevation, outputs, outGains);
}

SNDRESULT CSndMixBus::ReleaseSpeakerLayout3D(SND::ISndPluginMemAlloc* allocator, SndSpeakerLayout3D* layout) {
  return SndReleaseSpeakerLayout3D(allocator, layout);
}

SNDRESULT CSndMixBus::ComputeSpeakerGains(float azimuth, float spread, float focus, uint32_t inputs,
                                          SndChannelConfig out, float, float* outGains) {
  return SndComputeSpeakerGainsOnDevice(SndFindOutputDevice(m_deviceType, m_deviceKey), azimuth, spread, focus,
                                        inputs, out, outGains);
}

void CSndMixBus::MixWithMatrices(SndAudioBuffer* in, SndAudioBuffer* out, float g0, float g1,
                                 const float* previous, const float* current) {
  SndMixWithMatrices(in, out, g0, g1, previous, current);
}

void CSndMixBus::MixChannelToOutputs(const float* in, SndAudioBuffer* out, float g0, float g1,
                                     const float* previous, const float* current) {
  SndMixChannelToOutputs(in, out, g0, g1, previous, current);
}

void CSndMixBus::MixChannel(const float* in, float* out, float startGain, float endGain, uint32_t frames) {
  // The check also keeps the step from dividing by zero. From 0.5 to 1.0 over 256 frames the gain
  // climbs by 0.5 / 256 per frame.
  if (frames) SndMixChannelWithRamp(in, out, startGain, (endGain - startGain) / float(frames), frames);
}

// --- the voices' view of the buses ---------------------------------------------

namespace {
float VoiceBusGain(const CSndMixBus* b) { return b->AccumulatedLinear(); }
CSndMixBus* VoiceBusParent(const CSndMixBus* b) { return b->Parent(); }
bool VoiceBusMeter(const CSndMixBus* b, SndMeteredBusValues* out) {
  // An unmetered bus leaves the output as it was, so the caller must look at the result first.
  if (!b->IsMetered()) return false;
  *out = SndMeteredBusValues{b->AccumulatedDb(), b->MeterThreshold(), b->MeterRatioFactor(), b->MeterOutputLevel()};
  return true;
}
void VoiceBusPeak(CSndMixBus* b, float db) { b->ReportPeak(db); }
SndChannelConfig VoiceBusConfig(const CSndMixBus* b) { return b->ChannelConfig(); }
uint32_t VoiceBusID(const CSndMixBus* b) { return b->BusID(); }
void VoiceBusConnect(CSndMixBus* b, CSndVoiceConnection* c) { b->ConnectInput(c); }
void VoiceBusDisconnect(CSndMixBus* b, CSndVoiceConnection* c) { b->DisconnectInput(c); }
SndOutputDevice* VoiceBusDevice(uint32_t type, uint32_t key) { return SndFindOutputDevice(type, key); }

// The entries must stay in the order of the fields of SndVoiceBusOps, since the table is filled by
// position.
const SndVoiceBusOps kVoiceBusOps = {VoiceBusGain,   VoiceBusParent,    VoiceBusMeter,
                                     VoiceBusPeak,   VoiceBusConfig,    VoiceBusID,
                                     VoiceBusConnect, VoiceBusDisconnect, VoiceBusDevice};
}  // namespace

const SndVoiceBusOps& SndMixBusVoiceOps() { return kVoiceBusOps; }
