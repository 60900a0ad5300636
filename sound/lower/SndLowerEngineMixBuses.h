// The lower engine's mix buses as its frame drives them: one per bus node and
// output device (or a device's root bus), a buffer of one frame per channel
// that voices and child buses are mixed into, the bus volume applied as a
// ramp from last frame's to this frame's, and the graph fields (parent,
// device, inputs, state). Voices reach them through the bus table of the
// voice context, which the lower engine installs.
#pragma once

#include "sound/lower/SndPipelineBuffer.h"

class CSndBusNode;
class CSndMixBus;
struct CSndVoiceConnection;

constexpr uint32_t SND_DEVICE_ROOT_BUS_ID = 0xFFFFFFFFu;

enum : uint32_t {
  SND_MIXBUS_MIXED = 1,    // something was mixed into it this frame
  SND_MIXBUS_RETIRED = 2,
  SND_MIXBUS_IDLE = 4,
};

struct SndLowerMixBus {
  uint32_t id;  // bus node ID, SND_DEVICE_ROOT_BUS_ID for a device's root
  CSndBusNode* node;
  uint32_t deviceType, deviceKey;
  SndLowerMixBus* parent;
  uint32_t state;
  uint32_t inputs;  // voice connections and child buses
  bool keepAlive;
  float ownDb, accumulatedDb, linearGain;
  float previousVolume, currentVolume;
  bool volumeApplied;  // the first frame does not ramp
  SndPipelineBuffer buffer;

  CSndMixBus* AsMixBus() { return reinterpret_cast<CSndMixBus*>(this); }
  static SndLowerMixBus* From(const CSndMixBus* b) {
    return reinterpret_cast<SndLowerMixBus*>(const_cast<CSndMixBus*>(b));
  }
};

// Null when memory is short. A bus with a parent counts as one more input of it.
SndLowerMixBus* SndLowerMixBusCreate(uint32_t id, CSndBusNode* node, uint32_t deviceType, uint32_t deviceKey,
                                     SndLowerMixBus* parent, SndChannelConfig config, uint32_t frameSize);
void SndLowerMixBusDestroy(SndLowerMixBus* bus);
// Mixes a voice's buffer through the connection's matrices (ramped from the
// previous to the current one over the frame).
void SndLowerMixBusMixVoice(SndLowerMixBus* bus, const SndPipelineBuffer& in, const CSndVoiceConnection* c);
// The frame's output: the volume moves on and becomes the buffer's gain pair.
SndPipelineBuffer* SndLowerMixBusProcessFrame(SndLowerMixBus* bus);
// Mixes a child's output into its parent, channel to channel, with the
// child's gain pair.
void SndLowerMixBusMixInput(SndLowerMixBus* parent, const SndPipelineBuffer& child);
// Clears the buffer for the next frame.
void SndLowerMixBusReset(SndLowerMixBus* bus);
// The bus table the voice contexts use.
void SndLowerMixBusInstallVoiceOps();
