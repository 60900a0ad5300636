/*
 * Keeps at most one position record and one buffer record per playing ID in two unsorted arrays
 * that are searched linearly. The audio thread creates, updates and removes records; readers get
 * copies made under the lock, so they hold no pointer into an array that may move. now_ is a
 * cached clock value that stamps the records and has to be refreshed by the caller once per frame.
 * Init comes before all other calls, and Term after the last reader, as it destroys the lock.
 */
#include "sound/core/SndPositionStore.h"

#include <string.h>

#include "sound/core/SndMemoryMgr.h"

namespace {

// Capacity becomes exactly `wanted`, with no reserve. If the allocation fails, the old array and
// its capacity stay as they were.
template <class T>
bool GrowTo(T*& items, uint32_t count, uint32_t& capacity, uint32_t wanted) {
  if (wanted <= capacity) return true;
  auto* n = static_cast<T*>(SND::MemoryMgr::Allocate(SND::DefaultPoolId(), wanted * sizeof(T)));
  if (!n) return false;
  if (items) {
    memcpy(n, items, count * sizeof(T));
    SND::MemoryMgr::Release(SND::DefaultPoolId(), items);
  }
  items = n;
  capacity = wanted;
  return true;
}

}  // namespace

SNDRESULT CSndPositionStore::Init() {
  SndMutexInitRecursive(&lock);
  // Room for 8 positions is made here, and the ninth record starts growth by one at a time;
  // buffers_ stays null until the first status. After a failure the lock is already destroyed, so
  // Term must not follow.
  if (!GrowTo(positions_, 0, positionCapacity_, 8)) {
    SndMutexDestroy(&lock);
    return SND_InsufficientMemory;
  }
  now_ = SndEngineClockTicks();
  return SND_Success;
}

void CSndPositionStore::Term() {
  if (positions_) SND::MemoryMgr::Release(SND::DefaultPoolId(), positions_);
  if (buffers_) SND::MemoryMgr::Release(SND::DefaultPoolId(), buffers_);
  positions_ = nullptr;
  buffers_ = nullptr;
  positionCount_ = positionCapacity_ = bufferCount_ = bufferCapacity_ = 0;
  SndMutexDestroy(&lock);
}

int32_t CSndPositionStore::FindPosition(SndPlayingID id) const {
  for (uint32_t i = 0; i < positionCount_; ++i)
    if (positions_[i].playingID == id) return int32_t(i);
  return -1;
}

int32_t CSndPositionStore::FindBuffer(SndPlayingID id) const {
  for (uint32_t i = 0; i < bufferCount_; ++i)
    if (buffers_[i].playingID == id) return int32_t(i);
  return -1;
}

bool CSndPositionStore::GrowPositions() {
  return positionCount_ < positionCapacity_ || GrowTo(positions_, positionCount_, positionCapacity_, positionCapacity_ + 1);
}

void CSndPositionStore::RefreshTimeStamp() { now_ = SndEngineClockTicks(); }

// The search runs before the lock is taken, which relies on the audio thread being the only one
// that changes the array. An ID that already has a record keeps its first source. A new record
// carries position -1, duration -1 and rate 1 until Update reports real ones.
SNDRESULT CSndPositionStore::Add(SndPlayingID id, const void* source) {
  if (FindPosition(id) >= 0) return SND_Success;
  RefreshTimeStamp();
  CSndScopedLock hold(&lock);
  if (!GrowPositions()) return SND_Fail;
  positions_[positionCount_++] = {id, now_, source, {-1, 1.0f, -1, 1}};
  return SND_Success;
}

void CSndPositionStore::Update(SndPlayingID id, const SndPositionReport& report, const void* source) {
  CSndScopedLock hold(&lock);
  int32_t i = FindPosition(id);
  if (i < 0) {
    RefreshTimeStamp();
    if (!GrowPositions()) return;
    i = int32_t(positionCount_++);
    positions_[i] = {id, now_, source, {-1, 1.0f, -1, 1}};
  }
  SndPositionRecord& r = positions_[i];
  if (r.source != source) return;  // another source owns the record
  r.report = report;
  r.timeStamp = now_;
}

// Stamps the record with now_ and replaces the rate, but leaves the position as last reported.
void CSndPositionStore::SetPaused(SndPlayingID id, float rate) {
  int32_t i = FindPosition(id);
  if (i < 0) return;
  CSndScopedLock hold(&lock);
  positions_[i].timeStamp = now_;
  positions_[i].report.rate = rate;
}

// Takes out the position record alone, and only for the source that owns it; RemoveKey drops both
// records whoever owns them. With 5 records and i = 2, the last 5 - 2 - 1 = 2 move down and the
// order is kept.
void CSndPositionStore::Remove(SndPlayingID id, const void* source) {
  int32_t i = FindPosition(id);
  if (i < 0 || positions_[i].source != source) return;
  CSndScopedLock hold(&lock);
  memmove(&positions_[i], &positions_[i + 1], (positionCount_ - uint32_t(i) - 1) * sizeof *positions_);
  --positionCount_;
}

void CSndPositionStore::RemoveKey(SndPlayingID id) {
  CSndScopedLock hold(&lock);
  int32_t i = FindPosition(id);
  if (i >= 0) {
    memmove(&positions_[i], &positions_[i + 1], (positionCount_ - uint32_t(i) - 1) * sizeof *positions_);
    --positionCount_;
  }
  i = FindBuffer(id);
  if (i >= 0) {
    memmove(&buffers_[i], &buffers_[i + 1], (bufferCount_ - uint32_t(i) - 1) * sizeof *buffers_);
    --bufferCount_;
  }
}

// The first report of a new frame replaces the record; further ones in that frame are merged. In
// frame 7, position 300 with FULL and then 120 with PARTLY leave 120 and PARTLY, and a later 500
// with FULL changes neither. NOTHING_YET from a second source leaves the merged values alone.
void CSndPositionStore::SetBufferStatus(SndPlayingID id, int32_t position, uint32_t status, const void*,
                                        uint32_t frame) {
  int32_t i = FindBuffer(id);
  CSndScopedLock hold(&lock);
  if (i < 0) {
    if (!GrowTo(buffers_, bufferCount_, bufferCapacity_, bufferCount_ + 1)) return;
    buffers_[bufferCount_++] = {id, frame, position, status};
    return;
  }
  SndBufferRecord& r = buffers_[i];
  if (r.frame != frame) {
    r.position = position;
    r.status = status;
  } else if (status != SND_BUFFER_NOTHING_YET) {
    // Sources of one playing ID in one frame: the least buffered counts.
    if (position < r.position) r.position = position;
    if (r.status != SND_BUFFER_PARTLY) r.status = status;
  }
  r.frame = frame;
}

// When there is no record, *out is left untouched.
bool CSndPositionStore::GetPosition(SndPlayingID id, SndPositionRecord* out) {
  CSndScopedLock hold(&lock);
  int32_t i = FindPosition(id);
  if (i < 0) return false;
  *out = positions_[i];
  return true;
}

bool CSndPositionStore::GetBufferStatus(SndPlayingID id, SndBufferRecord* out) {
  CSndScopedLock hold(&lock);
  int32_t i = FindBuffer(id);
  if (i < 0) return false;
  *out = buffers_[i];
  return true;
}

uint32_t CSndPositionStore::PositionCount() {
  CSndScopedLock hold(&lock);
  return positionCount_;
}
