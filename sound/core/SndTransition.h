// Fades: a value moving from a start to a target over whole audio frames
// along one of nine curves, reported once per frame to its users.
#pragma once

#include "sound/core/SndTypes.h"

enum : uint32_t {
  SND_FADE_PLAY_IN = 0x1000000,
  SND_FADE_STOP_OUT = 0x2000000,
  SND_FADE_PAUSE = 0x4000000,
  SND_FADE_RESUME = 0x8000000,
  SND_FADE_RTPC = 0x10000000,
  SND_FADE_RESET = 0x20000000,
};

enum SndFadeState : uint32_t {
  SND_FADE_CREATED = 0,
  SND_FADE_RUNNING = 1,
  SND_FADE_PAUSE_REQUESTED = 2,
  SND_FADE_PAUSED = 3,
  SND_FADE_RESUME_REQUESTED = 4,
  SND_FADE_FINISHED = 5,
  SND_FADE_NO_USER = 6,
};

// What a fade reports to: its first virtual operation receives each value.
class CSndFadeTarget {
 public:
  virtual void OnFadeEvent(uint32_t kind, float value, bool finished) = 0;

 protected:
  ~CSndFadeTarget() = default;
};

struct CSndFadeTransition {
  uint32_t kind;
  float start;
  float target;
  float current;
  uint32_t startFrame;
  uint32_t durationFrames;
  float progress;
  uint32_t pausedAt;
  CSndFadeTarget** users;
  uint32_t userCount;
  uint32_t userCapacity;
  uint32_t curve;
  uint32_t state;
  uint8_t flags;  // bit 0 dB, bit 1 computed, bit 2 smoothing
  float smoothing;
  float targetDb;  // a fade in dB ends on its target exactly, not on a round trip through the linear value
};

struct SndTransitionParams {
  CSndFadeTarget* user;
  uint32_t kind;
  float start;
  float target;
  int32_t durationMs;
  uint32_t curve;
  bool dB;
  bool mirrorOnFadeOut;
  bool smoothing;
};

class CSndTransitionList {
 public:
  struct List {
    CSndFadeTransition** items;
    uint32_t count;
  };
  uint32_t maxPerList;
  List lists[2];
};

SNDRESULT SndTransitionListInit(CSndTransitionList* list, uint32_t maximum);
void SndTransitionListTerm(CSndTransitionList* list);
CSndFadeTransition* SndTransitionListAdd(CSndTransitionList* list, const SndTransitionParams* p, bool startRunning,
                                         uint32_t listIndex);
void SndTransitionListFrame(CSndTransitionList* list, uint32_t frame);
void SndTransitionListPauseAll(CSndTransitionList* list, uint32_t listIndex);
void SndTransitionListResumeAll(CSndTransitionList* list, uint32_t listIndex);

uint32_t SndFadeTransitionPause(CSndFadeTransition* f);
void SndFadeTransitionResume(CSndFadeTransition* f);
SNDRESULT SndFadeTransitionAddUser(CSndFadeTransition* f, CSndFadeTarget* user);
SNDRESULT SndFadeTransitionRemoveUser(CSndFadeTransition* f, CSndFadeTarget* user);
bool SndFadeTransitionIsStopOrPauseFade(const CSndFadeTransition* f);
bool SndFadeTransitionIsFinished(const CSndFadeTransition* f);
uint32_t SndFadeTransitionChangeTarget(CSndFadeTransition* f, uint32_t kind, float target, int32_t durationMs,
                                       uint32_t curve, uint32_t meaning);
// Frames of a duration in milliseconds: ceil(ms / frame duration ms).
uint32_t SndDurationFrames(int32_t ms);
