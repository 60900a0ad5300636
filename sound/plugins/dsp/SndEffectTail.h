// The tail of an effect with memory (a look-ahead, a delay line, a decay):
// once its input has ended, the effect keeps receiving zero-padded buffers,
// reported as data ready, until it has produced its tail length in frames.
#pragma once

#include <stdint.h>

#include "sound/core/SndAudioBuffer.h"

struct SndEffectTail {
  static constexpr uint32_t kIdle = 0xFFFFFFFFu;

  uint32_t remaining = kIdle;  // frames of tail still to produce
  uint32_t lastLength = 0;     // the tail length in force when the tail started

  // At the start of Execute, before any processing, with the effect's
  // current tail length T. A buffer that still has input leaves the tail
  // idle (or restarts it at T when its state says the input ends there); a
  // running tail grows when T grows and never shrinks. The frames the buffer
  // lacks are zeroed and counted against the tail; while some remain the
  // state becomes 45, so the engine keeps calling the effect.
  void Handle(SndAudioBuffer* buffer, uint32_t tailFrames);
  bool Running() const { return remaining != kIdle && remaining != 0; }
};
