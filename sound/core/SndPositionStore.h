// Where playing sounds are: the lower engine's sources report, per playing
// ID, their position, rate and duration and their streaming buffer status
// on the audio thread; the game's threads read them under the store's mutex.
#pragma once

#include "sound/core/SndTypes.h"
#include "sound/platform/SndPlatform.h"

struct SndPositionReport {
  int32_t position;  // milliseconds
  float rate;
  int32_t duration;
  uint32_t flag;
};

struct SndPositionRecord {
  SndPlayingID playingID;
  uint64_t timeStamp;
  const void* source;
  SndPositionReport report;
};

enum : uint32_t { SND_BUFFER_PARTLY = 1, SND_BUFFER_NOTHING_YET = 2, SND_BUFFER_FULL = 17 };

struct SndBufferRecord {
  SndPlayingID playingID;
  uint32_t frame;
  int32_t position;
  uint32_t status;
};

class CSndPositionStore {
 public:
  SNDRESULT Init();
  void Term();

  // Audio thread (the only writer).
  SNDRESULT Add(SndPlayingID id, const void* source);
  void Update(SndPlayingID id, const SndPositionReport& report, const void* source);
  void SetPaused(SndPlayingID id, float rate);
  void Remove(SndPlayingID id, const void* source);
  void RemoveKey(SndPlayingID id);
  void SetBufferStatus(SndPlayingID id, int32_t position, uint32_t status, const void* source, uint32_t frame);
  // Once per frame while records exist.
  void RefreshTimeStamp();

  // Any thread: copies of a playing ID's records; false when none.
  bool GetPosition(SndPlayingID id, SndPositionRecord* out);
  bool GetBufferStatus(SndPlayingID id, SndBufferRecord* out);
  uint32_t PositionCount();

  SndMutex lock;

 private:
  int32_t FindPosition(SndPlayingID id) const;
  int32_t FindBuffer(SndPlayingID id) const;
  bool GrowPositions();

  SndPositionRecord* positions_ = nullptr;
  uint32_t positionCount_ = 0, positionCapacity_ = 0;
  SndBufferRecord* buffers_ = nullptr;
  uint32_t bufferCount_ = 0, bufferCapacity_ = 0;
  uint64_t now_ = 0;
};
