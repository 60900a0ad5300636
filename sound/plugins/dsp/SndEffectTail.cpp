/*
 * Counts an effect's tail down across buffers once the input has ended, padding each buffer and
 * holding its state at data ready until the count reaches zero.
 */
#include "sound/plugins/dsp/SndEffectTail.h"

void SndEffectTail::Handle(SndAudioBuffer* buffer, uint32_t tailFrames) {
  // Every length below the idle mark, so a long tail never reads as idle.
  if (tailFrames > kIdle - 1) tailFrames = kIdle - 1;
  if (buffer->eState != SND_NoMoreData) {
    remaining = kIdle;
    return;
  }
  if (remaining == kIdle || buffer->uValidFrames != 0) {
    remaining = tailFrames;
    lastLength = tailFrames;
  } else if (remaining == 0) {
    return;
  } else if (lastLength < tailFrames) {
    const uint32_t grow = tailFrames - lastLength;
    // Tested by subtraction, so that remaining + grow can neither wrap nor land on kIdle.
    remaining = remaining > kIdle - 1 - grow ? kIdle - 1 : remaining + grow;
    lastLength = tailFrames;
  }
  const uint32_t room =
      buffer->uValidFrames < buffer->uMaxFrames ? uint32_t(buffer->uMaxFrames - buffer->uValidFrames) : 0;
  remaining -= remaining < room ? remaining : room;
  buffer->ZeroPadToMaxFrames();
  if (remaining > 0) buffer->eState = SND_DataReady;
}
