/*
 * Moves values over time: a running fade steps once per audio frame towards its target, along a
 * curve or by smoothing, and tells its users each new value. The lists own the fades and destroy
 * them, while callers keep bare pointers that end with the fade. Pausing and resuming just change
 * the state; the next frame pass does the time keeping. Start times come from the engine's frame
 * counter, and durations are rounded up to whole frames.
 */
#include "sound/core/SndTransition.h"

#include <math.h>
#include <string.h>

#include "sound/core/SndCurve.h"
#include "sound/core/SndEngineGlobals.h"
#include "sound/core/SndMemoryMgr.h"

namespace {

inline SndPoolId Pool() { return SND::DefaultPoolId(); }

// The share of the remaining distance kept after one frame; a longer time gives a value closer to
// 1. The 0 for no duration makes Evaluate follow the curve instead.
float SmoothingCoefficient(int32_t ms) {
  if (ms <= 0) return 0.0f;
  return expf(-float(SndEngineSamplesPerFrame()) / (float(ms) * 9.6f));
}

void Notify(CSndFadeTransition* f, float value, bool finished) {
  // Users may remove themselves while told: the last user then takes the
  // leaver's slot and is told there before the walk moves on.
  for (uint32_t i = 0; i < f->userCount;) {
    CSndFadeTarget* u = f->users[i];
    u->OnFadeEvent(f->kind, value, finished);
    if (i < f->userCount && f->users[i] == u) ++i;
  }
}

void ClearUsers(CSndFadeTransition* f) {
  Pool();
  SND::MemoryMgr::Release(Pool(), f->users);
  f->users = nullptr;
  f->userCount = f->userCapacity = 0;
}

void Destroy(CSndFadeTransition* f) {
  ClearUsers(f);
  SND::MemoryMgr::Release(Pool(), f);
}

// The end lies at startFrame + durationFrames, so a fade of 0 frames finishes at its first
// evaluation. With start 10 and 4 frames, frame 11 gives progress 0.25 and frame 14 delivers the
// target.
void Evaluate(CSndFadeTransition* f, uint32_t frame) {
  float value;
  bool finished = false;
  if (frame < f->startFrame + f->durationFrames) {
    if ((f->flags & 4) && f->smoothing != 0.0f) {
      // From 1 towards 0 with a coefficient of 0.9 the values run 0.9, 0.81 and so on. This
      // approach does not reach the target by itself; the last frame jumps to it. Progress is left
      // untouched.
      value = f->target + f->smoothing * (f->current - f->target);
    } else {
      f->progress = frame <= f->startFrame ? 0.0f : float(frame - f->startFrame) / float(f->durationFrames);
      value = f->curve <= 8 ? SndInterpolateShape(f->curve, f->progress, f->start, f->target) : 0.0f;
    }
  } else {
    value = f->target;
    f->progress = 1.0f;
    finished = true;
  }
  f->current = value;
  // Marks current as a computed value, from which SndFadeTransitionChangeTarget then starts.
  f->flags |= 2;
  Notify(f, (f->flags & 1) ? (finished ? f->targetDb : SndFastLinearToDb(value)) : value, finished);
  // Written after the users are told, so it replaces the state left by a last user that removed
  // itself meanwhile, and the frame pass destroys the fade at once.
  if (finished) f->state = SND_FADE_FINISHED;
}

// Evaluates at the end: users receive the target, finished.
void Finish(CSndFadeTransition* f) {
  f->current = f->target;
  f->flags |= 2;
  Notify(f, (f->flags & 1) ? f->targetDb : f->target, true);
}

bool Setup(CSndFadeTransition* f, const SndTransitionParams* p) {
  f->kind = p->kind;
  f->flags = uint8_t((p->dB ? 1 : 0) | (p->smoothing ? 4 : 0));
  f->start = p->dB ? SndFastDbToLinear(p->start) : p->start;
  f->target = p->dB ? SndFastDbToLinear(p->target) : p->target;
  f->targetDb = p->target;
  f->current = f->start;
  uint32_t curve = p->curve;
  // A falling fade takes the opposite curve, 1 becoming 7 and 4 staying 4; curves 3 and 5 are kept
  // as they are.
  if (p->mirrorOnFadeOut && f->start >= f->target && curve != 3 && curve != 5 && curve <= 8) curve = 8 - curve;
  f->curve = curve;
  f->startFrame = SndEngineFrameCounter();
  f->durationFrames = SndDurationFrames(p->durationMs);
  f->progress = 0.0f;
  f->pausedAt = 0;
  f->smoothing = (p->smoothing && p->durationMs) ? SmoothingCoefficient(p->durationMs) : 0.0f;
  return SndFadeTransitionAddUser(f, p->user) == SND_Success;
}

// Fills the gap with the last item, so order is not kept and a loop must look at index i again.
// The fade itself is not released.
void RemoveAt(CSndTransitionList::List* l, uint32_t i) {
  l->items[i] = l->items[l->count - 1];
  --l->count;
}

}  // namespace

// With frames of 21 ms, 100 ms gives (100 + 20) / 21 = 5 frames.
uint32_t SndDurationFrames(int32_t ms) {
  if (ms <= 0) return 0;
  uint32_t f = SndFrameDurationMs();
  return (uint32_t(ms) + f - 1) / f;
}

SNDRESULT SndTransitionListInit(CSndTransitionList* list, uint32_t maximum) {
  list->maxPerList = maximum ? maximum : 255;
  for (auto& l : list->lists) {
    l.count = 0;
    l.items = static_cast<CSndFadeTransition**>(SND::MemoryMgr::Allocate(Pool(), sizeof(void*) * list->maxPerList));
  }
  if (!list->lists[0].items || !list->lists[1].items) {
    for (auto& l : list->lists) {
      SND::MemoryMgr::Release(Pool(), l.items);
      l.items = nullptr;
    }
    return SND_InsufficientMemory;
  }
  return SND_Success;
}

void SndTransitionListTerm(CSndTransitionList* list) {
  for (auto& l : list->lists) {
    for (uint32_t i = 0; i < l.count; ++i) {
      Finish(l.items[i]);
      Destroy(l.items[i]);
    }
    l.count = 0;
    SND::MemoryMgr::Release(Pool(), l.items);
    l.items = nullptr;
  }
}

CSndFadeTransition* SndTransitionListAdd(CSndTransitionList* list, const SndTransitionParams* p, bool startRunning,
                                         uint32_t listIndex) {
  CSndTransitionList::List* l = &list->lists[listIndex ? 1 : 0];
  CSndFadeTransition* f = nullptr;
  if (l->items && l->count < list->maxPerList) {
    f = static_cast<CSndFadeTransition*>(SND::MemoryMgr::Allocate(Pool(), sizeof(CSndFadeTransition)));
    if (f) {
      // The user array must start out null with zero counts, because Setup adds the first user to
      // it.
      memset(f, 0, sizeof *f);
      if (!Setup(f, p)) {
        Destroy(f);
        f = nullptr;
      } else {
        l->items[l->count++] = f;
      }
    }
  } else if (l->items && l->count) {
    // Full: the most advanced fade finishes now and its object is reused.
    float best = -1.0f;
    uint32_t bi = 0;
    for (uint32_t i = 0; i < l->count; ++i) {
      if (l->items[i]->progress > best) {
        best = l->items[i]->progress;
        bi = i;
      }
    }
    f = l->items[bi];
    Finish(f);
    ClearUsers(f);
    f->kind = SND_FADE_RESET;
    f->state = SND_FADE_CREATED;
    // Taken out before Setup, so that a failure there does not leave a destroyed fade in the list.
    // The former users have been told it finished and must drop their pointers, as the object now
    // serves another fade.
    RemoveAt(l, bi);
    if (!Setup(f, p)) {
      Destroy(f);
      f = nullptr;
    } else {
      l->items[l->count++] = f;
    }
  }
  if (!f) {
    // No fade to be had: the change happens at once.
    if (p->user) p->user->OnFadeEvent(p->kind, p->target, true);
    return nullptr;
  }
  // The frame pass skips a created fade, and pause and resume leave it as it is, so its state must
  // be set from outside before it runs.
  f->state = startRunning ? SND_FADE_RUNNING : SND_FADE_CREATED;
  return f;
}

void SndTransitionListFrame(CSndTransitionList* list, uint32_t frame) {
  for (auto& l : list->lists) {
    uint32_t i = 0;
    while (i < l.count) {
      CSndFadeTransition* f = l.items[i];
      switch (f->state) {
        case SND_FADE_PAUSE_REQUESTED:
          f->pausedAt = frame;
          f->state = SND_FADE_PAUSED;
          break;
        case SND_FADE_RESUME_REQUESTED:
          // Shifts the start by the time spent paused. Started at 10, paused at 14 and resumed at
          // 20, the fade gets start 16 and goes on with 4 frames elapsed.
          f->startFrame += frame - f->pausedAt;
          f->state = SND_FADE_RUNNING;
          [[fallthrough]];
        case SND_FADE_RUNNING:
          Evaluate(f, frame);
          if (f->state == SND_FADE_FINISHED) {
            // i is not advanced, since the last fade now sits in this slot.
            RemoveAt(&l, i);
            Destroy(f);
            continue;
          }
          break;
        case SND_FADE_NO_USER:
          RemoveAt(&l, i);
          Destroy(f);
          continue;
        default: break;
      }
      ++i;
    }
  }
}

// A resume still waiting goes straight back to paused: the start has not been shifted yet, so the
// old pausedAt still counts.
void SndTransitionListPauseAll(CSndTransitionList* list, uint32_t idx) {
  auto& l = list->lists[idx ? 1 : 0];
  for (uint32_t i = 0; i < l.count; ++i) {
    if (l.items[i]->state == SND_FADE_RUNNING) l.items[i]->state = SND_FADE_PAUSE_REQUESTED;
    else if (l.items[i]->state == SND_FADE_RESUME_REQUESTED) l.items[i]->state = SND_FADE_PAUSED;
  }
}

void SndTransitionListResumeAll(CSndTransitionList* list, uint32_t idx) {
  auto& l = list->lists[idx ? 1 : 0];
  for (uint32_t i = 0; i < l.count; ++i) SndFadeTransitionResume(l.items[i]);
}

uint32_t SndFadeTransitionPause(CSndFadeTransition* f) {
  if (f->state == SND_FADE_RESUME_REQUESTED) f->state = SND_FADE_PAUSED;
  else if (f->state == SND_FADE_RUNNING) f->state = SND_FADE_PAUSE_REQUESTED;
  return f->state;
}

// A pause that no frame pass has seen is simply cancelled, as no time has been recorded for it.
void SndFadeTransitionResume(CSndFadeTransition* f) {
  if (f->state == SND_FADE_PAUSE_REQUESTED) f->state = SND_FADE_RUNNING;
  else if (f->state == SND_FADE_PAUSED) f->state = SND_FADE_RESUME_REQUESTED;
}

SNDRESULT SndFadeTransitionAddUser(CSndFadeTransition* f, CSndFadeTarget* user) {
  for (uint32_t i = 0; i < f->userCount; ++i)
    if (f->users[i] == user) return SND_Fail;
  if (f->userCount == f->userCapacity) {
    uint32_t cap = f->userCapacity + 8;
    auto* n = static_cast<CSndFadeTarget**>(SND::MemoryMgr::Allocate(Pool(), cap * sizeof(void*)));
    // The old array is still in place here, so a failed growth leaves the fade unchanged.
    if (!n) return SND_Fail;
    if (f->userCount) memcpy(n, f->users, f->userCount * sizeof(void*));
    SND::MemoryMgr::Release(Pool(), f->users);
    f->users = n;
    f->userCapacity = cap;
  }
  f->users[f->userCount++] = user;
  return SND_Success;
}

SNDRESULT SndFadeTransitionRemoveUser(CSndFadeTransition* f, CSndFadeTarget* user) {
  for (uint32_t i = 0; i < f->userCount; ++i) {
    if (f->users[i] == user) {
      f->users[i] = f->users[--f->userCount];
      // The fade is marked and not destroyed, because this can run inside Notify; a later frame
      // pass releases it.
      if (f->userCount == 0) f->state = SND_FADE_NO_USER;
      return SND_Success;
    }
  }
  return SND_NotInList;
}

bool SndFadeTransitionIsStopOrPauseFade(const CSndFadeTransition* f) {
  return f->kind == SND_FADE_PAUSE || f->kind == SND_FADE_STOP_OUT;
}
bool SndFadeTransitionIsFinished(const CSndFadeTransition* f) { return f->state == SND_FADE_FINISHED; }

uint32_t SndFadeTransitionChangeTarget(CSndFadeTransition* f, uint32_t kind, float target, int32_t ms, uint32_t curve,
                                       uint32_t meaning) {
  uint32_t oldKind = f->kind;
  f->kind = kind;
  if (f->flags & 4) f->smoothing = SmoothingCoefficient(ms);
  float oldTarget = f->target;
  if (f->flags & 1) {
    if (f->flags & 2) f->start = f->current;  // current is kept linear
    f->target = SndFastDbToLinear(target);
    // Meaning 2 makes the target relative to the old one: decibels add, while the linear values
    // multiply. From -6 dB, a change of -6 gives -12 dB, or about 0.5 * 0.5 = 0.25.
    f->targetDb = meaning == 2 ? f->targetDb + target : target;
    if (meaning == 2) f->target *= oldTarget;
  } else {
    if (f->flags & 2) f->start = f->current;
    f->target = meaning == 2 ? target + oldTarget : target;
  }
  f->curve = (f->target <= f->start && curve != 3 && curve != 5 && curve <= 8) ? 8 - curve : curve;
  uint32_t frames = SndDurationFrames(ms);
  uint32_t now = SndEngineFrameCounter();
  // Repeating a play, stop, pause or resume fade may shorten it but not stretch it: with 10 frames
  // left, a request for 50 gives 10. This must read startFrame before it is overwritten below.
  if (kind == oldKind && kind >= SND_FADE_PLAY_IN && kind <= SND_FADE_RESUME) {
    uint32_t end = f->startFrame + f->durationFrames;
    uint32_t left = end > now ? end - now : 0;
    if (frames > left) frames = left;
  }
  f->durationFrames = frames;
  f->startFrame = now;
  // If the fade is paused, the resume adds the time since now to a start of now, so the whole new
  // duration still lies ahead.
  f->pausedAt = now;
  f->progress = 0.0f;
  return frames;
}
