/*
 * Carries markers from a source's media positions to the playing IDs they are reported to.
 * SndSourceMarkerList owns the markers and their labels; FillBuffer attaches those inside a source
 * buffer, CopyMarkersInRange moves them on to an output buffer, and
 * SndPlayingIdNotifyBufferMarkers reports them. Buffer markers are shallow copies that borrow
 * szLabel, so the source list has to outlive the buffers filled from it, and labels must be set
 * before filling.
 */
#include "sound/lower/SndPipelineBuffer.h"

#include <string.h>

#include "sound/core/SndEngineGlobals.h"
#include "sound/core/SndMemoryMgr.h"
#include "sound/core/SndPlayingIds.h"
#include "sound/lower/SndVoiceInstance.h"

namespace {
inline SndPoolId Pool() { return SND::LowerEnginePoolId(); }
}  // namespace

void SndPipelineBuffer::ReleaseMarkers() {
  // Frees the array alone; the labels its entries point to belong to the source list.
  if (pMarkers) SND::MemoryMgr::Release(Pool(), pMarkers);
  pMarkers = nullptr;
  uNumMarkers = 0;
}

void SndPipelineBuffer::CopyMarkersInRange(const SndPipelineBuffer& src, uint32_t first, uint32_t count) {
  uint32_t found = 0;
  for (uint32_t i = 0; i < src.uNumMarkers; ++i) {
    const uint32_t p = src.pMarkers[i].uPositionInBuffer;
    // Testing p >= first before subtracting keeps the unsigned difference from wrapping, and first
    // + count is never formed, so it cannot overflow. With first 100 and count 50, 149 matches and
    // 150 does not.
    if (p >= first && p - first < count) ++found;
  }
  if (!found) return;
  const uint32_t total = uNumMarkers + found;
  auto* list = static_cast<SndBufferMarker*>(SND::MemoryMgr::Allocate(Pool(), total * sizeof(SndBufferMarker)));
  if (!list) {
    ReleaseMarkers();
    return;
  }
  if (uNumMarkers) memcpy(list, pMarkers, uNumMarkers * sizeof(SndBufferMarker));
  uint32_t n = uNumMarkers;
  for (uint32_t i = 0; i < src.uNumMarkers; ++i) {
    const uint32_t p = src.pMarkers[i].uPositionInBuffer;
    if (p >= first && p - first < count) {
      list[n] = src.pMarkers[i];
      list[n].uPositionInBuffer = 0;
      ++n;
    }
  }
  ReleaseMarkers();
  pMarkers = list;
  uNumMarkers = uint16_t(total);
}

SNDRESULT SndSourceMarkerList::Init(uint32_t count) {
  uCount = 0;
  pMarkers = nullptr;
  if (!count) return SND_Success;
  pMarkers = static_cast<SndSourceMarker*>(SND::MemoryMgr::Allocate(Pool(), count * sizeof(SndSourceMarker)));
  if (!pMarkers) return SND_InsufficientMemory;
  // Zeroing makes each szLabel null, which Term and SetLabel rely on to tell whether there is a
  // label to free.
  memset(pMarkers, 0, count * sizeof(SndSourceMarker));
  uCount = count;
  return SND_Success;
}

void SndSourceMarkerList::Term() {
  for (uint32_t i = 0; i < uCount; ++i)
    if (pMarkers[i].szLabel) SND::MemoryMgr::Release(Pool(), pMarkers[i].szLabel);
  if (pMarkers) SND::MemoryMgr::Release(Pool(), pMarkers);
  pMarkers = nullptr;
  uCount = 0;
}

SNDRESULT SndSourceMarkerList::SetLabel(uint32_t index, const char* text, uint32_t length) {
  if (index >= uCount) return SND_InvalidParameter;
  auto* copy = static_cast<char*>(SND::MemoryMgr::Allocate(Pool(), length + 1));
  if (!copy) return SND_InsufficientMemory;
  memcpy(copy, text, length);
  copy[length] = 0;
  // The old label goes only after the copy succeeded, so running out of memory leaves it in place.
  if (pMarkers[index].szLabel) SND::MemoryMgr::Release(Pool(), pMarkers[index].szLabel);
  pMarkers[index].szLabel = copy;
  return SND_Success;
}

void SndSourceMarkerList::FillBuffer(CSndVoiceInstance* instance, SndPipelineBuffer* buffer, uint32_t first) const {
  if (!uCount || !instance || !instance->WantsMarkers()) return;
  buffer->ReleaseMarkers();
  const uint32_t valid = buffer->uValidFrames;
  uint32_t found = 0;
  for (uint32_t i = 0; i < uCount; ++i)
    if (pMarkers[i].uPosition >= first && pMarkers[i].uPosition - first < valid) ++found;
  if (!found) return;
  auto* list = static_cast<SndBufferMarker*>(SND::MemoryMgr::Allocate(Pool(), found * sizeof(SndBufferMarker)));
  if (!list) return;
  uint32_t n = 0;
  for (uint32_t i = 0; i < uCount; ++i) {
    const uint32_t p = pMarkers[i].uPosition;
    // Positions become relative to the buffer: with first 1000 and 512 valid frames, a marker at
    // 1200 lands at 200 and one at 1512 is left out.
    if (p >= first && p - first < valid) list[n++] = SndBufferMarker{instance, p - first, pMarkers[i]};
  }
  buffer->pMarkers = list;
  buffer->uNumMarkers = uint16_t(found);
}

void SndSourceMarkerList::NotifyRange(CSndVoiceInstance* instance, uint32_t from, uint32_t to) const {
  if (!instance || !instance->WantsMarkers() || !g_snd.playingIds) return;
  for (uint32_t i = 0; i < uCount; ++i) {
    const SndSourceMarker& m = pMarkers[i];
    // The half-open range lets adjoining calls, such as 0 to 512 and 512 to 1024, report a marker
    // at 512 once.
    if (m.uPosition >= from && m.uPosition < to)
      SndPlayingIdNotifyMarker(g_snd.playingIds, instance->playingID, m.uIdentifier, m.uPosition, m.szLabel);
  }
}

void SndPlayingIdNotifyBufferMarkers(CSndPlayingIdRegistry* registry, SndPipelineBuffer* buffer) {
  for (uint32_t i = 0; i < buffer->uNumMarkers; ++i) {
    const SndBufferMarker& m = buffer->pMarkers[i];
    // Markers placed at 0 by CopyMarkersInRange pass as soon as the buffer has one valid frame.
    if (!m.pContext || m.uPositionInBuffer >= buffer->uValidFrames) continue;
    SndPlayingIdNotifyMarker(registry, m.pContext->playingID, m.marker.uIdentifier, m.marker.uPosition,
                             m.marker.szLabel);
  }
  buffer->pMarkers = nullptr;
  buffer->uNumMarkers = 0;
}

const SndSourceMarker* SndSourceMarkerList::Nearest(uint32_t position) const {
  const SndSourceMarker* best = nullptr;
  uint32_t bestDistance = 0;
  for (uint32_t i = 0; i < uCount; ++i) {
    const uint32_t p = pMarkers[i].uPosition;
    const uint32_t d = p > position ? p - position : position - p;
    // The strict comparison keeps the earlier entry on a tie: for markers at 100 and 200, position
    // 150 gives whichever is listed first.
    if (!best || d < bestDistance) {
      best = &pMarkers[i];
      bestDistance = d;
    }
  }
  return best;
}
