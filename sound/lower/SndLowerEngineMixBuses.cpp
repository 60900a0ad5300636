/*
 * Creates buses that each own one buffer of float channels, and mixes voices and child buses into
 * it. A frame goes in a fixed order: voices and children are mixed in, SndLowerMixBusProcessFrame
 * turns the bus volume into a gain pair, the parent mixes the buffer with that pair, and
 * SndLowerMixBusReset silences it. The samples themselves are not scaled by the bus volume; the
 * ramp is applied when the parent mixes them. Voices get at the buses through a table of functions
 * that has to be installed first.
 */
#include "sound/lower/SndLowerEngineMixBuses.h"

#include <string.h>

#include "sound/core/SndMemoryMgr.h"
#include "sound/core/SndCurve.h"
#include "sound/lower/SndAudioConvert.h"
#include "sound/lower/SndOutputDevices.h"
#include "sound/lower/SndVoiceContext.h"

namespace {

float BusGain(const CSndMixBus* b) { return SndLowerMixBus::From(b)->linearGain; }
CSndMixBus* BusParent(const CSndMixBus* b) {
  SndLowerMixBus* p = SndLowerMixBus::From(b)->parent;
  return p ? p->AsMixBus() : nullptr;
}
// These buses keep no meter: false leaves the values unwritten, and a reported peak is dropped.
bool BusMeter(const CSndMixBus*, SndMeteredBusValues*) { return false; }
void BusPeak(CSndMixBus*, float) {}
SndChannelConfig BusConfig(const CSndMixBus* b) { return SndLowerMixBus::From(b)->buffer.channelConfig; }
uint32_t BusID(const CSndMixBus* b) { return SndLowerMixBus::From(b)->id; }
void BusConnect(CSndMixBus* b, CSndVoiceConnection*) { ++SndLowerMixBus::From(b)->inputs; }
void BusDisconnect(CSndMixBus* b, CSndVoiceConnection*) { --SndLowerMixBus::From(b)->inputs; }
SndOutputDevice* FindDevice(uint32_t type, uint32_t key) { return SndFindOutputDevice(type, key); }

const SndVoiceBusOps kOps = {BusGain, BusParent, BusMeter, BusPeak, BusConfig, BusID, BusConnect, BusDisconnect,
                             FindDevice};

}  // namespace

void SndLowerMixBusInstallVoiceOps() { SndSetVoiceBusOps(&kOps); }

SndLowerMixBus* SndLowerMixBusCreate(uint32_t id, CSndBusNode* node, uint32_t deviceType, uint32_t deviceKey,
                                     SndLowerMixBus* parent, SndChannelConfig config, uint32_t frameSize) {
  const SndPoolId pool = SND::LowerEnginePoolId();
  auto* b = static_cast<SndLowerMixBus*>(SND::MemoryMgr::AllocateAligned(pool, sizeof(SndLowerMixBus), 16));
  if (!b) return nullptr;
  new (b) SndLowerMixBus();
  const size_t bytes = size_t(SndChannelCount(config)) * frameSize * sizeof(float);
  // An empty configuration still gets 16 bytes, so a null pointer means failure and nothing else.
  // Two channels of 512 frames take 2 * 512 * 4 = 4096 bytes.
  void* data = SND::MemoryMgr::AllocateAligned(pool, bytes ? bytes : 16, 16);
  if (!data) {
    SND::MemoryMgr::ReleaseAligned(pool, b);
    return nullptr;
  }
  memset(data, 0, bytes);
  b->id = id;
  b->node = node;
  b->deviceType = deviceType;
  b->deviceKey = deviceKey;
  b->parent = parent;
  b->state = SND_MIXBUS_IDLE;
  b->linearGain = b->previousVolume = b->currentVolume = 1.0f;
  b->buffer.ResetDescriptor();
  b->buffer.pData = data;
  b->buffer.channelConfig = config;
  b->buffer.uMaxFrames = uint16_t(frameSize);
  // Counted only once both allocations have succeeded, so a failed creation leaves the parent's
  // count as it was.
  if (parent) ++parent->inputs;
  return b;
}

void SndLowerMixBusDestroy(SndLowerMixBus* b) {
  if (!b) return;
  // The parent is written to here, so it must outlive its children.
  if (b->parent) --b->parent->inputs;
  const SndPoolId pool = SND::LowerEnginePoolId();
  SND::MemoryMgr::ReleaseAligned(pool, b->buffer.pData);
  b->~SndLowerMixBus();
  SND::MemoryMgr::ReleaseAligned(pool, b);
}

void SndLowerMixBusMixVoice(SndLowerMixBus* b, const SndPipelineBuffer& in, const CSndVoiceConnection* c) {
  const uint32_t n = in.uValidFrames;
  if (!in.pData || !n || !c->matrix || !c->previousMatrix) return;
  const uint32_t outs = b->buffer.NumChannels();
  const uint32_t stride = SndMatrixStride(b->buffer.channelConfig);
  for (uint32_t i = 0; i < in.NumChannels(); ++i) {
    const float* src = in.Channel(i);
    for (uint32_t o = 0; o < outs; ++o) {
      // A matrix has one row per input channel, stride floats apart. A gain going from 0 to 1 over
      // 512 frames climbs by 1/512 per frame; a pair silent at both ends is skipped.
      const float g0 = c->previousMatrix[i * stride + o], g1 = c->matrix[i * stride + o];
      if (g0 == 0.0f && g1 == 0.0f) continue;
      SndMixChannelWithRamp(src, b->buffer.Channel(o), g0, (g1 - g0) / float(n), n);
    }
  }
  if (n > b->buffer.uValidFrames) b->buffer.uValidFrames = uint16_t(n);
  b->state = SND_MIXBUS_MIXED;
}

SndPipelineBuffer* SndLowerMixBusProcessFrame(SndLowerMixBus* b) {
  b->previousVolume = b->currentVolume;
  b->currentVolume = SndFastDbToLinear(b->ownDb);
  // On the first frame there is no earlier volume to start from, so both ends of the ramp are set
  // to the current one.
  if (!b->volumeApplied) {
    b->previousVolume = b->currentVolume;
    b->volumeApplied = true;
  }
  b->buffer.fStartGain = b->previousVolume;
  b->buffer.fEndGain = b->currentVolume;
  return &b->buffer;
}

void SndLowerMixBusMixInput(SndLowerMixBus* parent, const SndPipelineBuffer& child) {
  const uint32_t n = child.uValidFrames;
  if (!n) return;
  const uint32_t outs = parent->buffer.NumChannels(), ins = child.NumChannels();
  const float inc = (child.fEndGain - child.fStartGain) / float(n);
  for (uint32_t o = 0; o < outs; ++o) {
    // Channel to channel; a mono child feeds every channel of the parent.
    const uint32_t i = ins == 1 ? 0 : o;
    // Parent channels beyond the child's get nothing, and child channels beyond the parent's are
    // not mixed.
    if (i >= ins) continue;
    SndMixChannelWithRamp(child.Channel(i), parent->buffer.Channel(o), child.fStartGain, inc, n);
  }
  if (n > parent->buffer.uValidFrames) parent->buffer.uValidFrames = uint16_t(n);
  parent->state = SND_MIXBUS_MIXED;
}

void SndLowerMixBusReset(SndLowerMixBus* b) {
  // With no valid frames nothing was mixed in, so the samples are still zero and need no clearing.
  if (b->buffer.uValidFrames)
    memset(b->buffer.pData, 0, size_t(b->buffer.NumChannels()) * b->buffer.uMaxFrames * sizeof(float));
  b->buffer.uValidFrames = 0;
}
