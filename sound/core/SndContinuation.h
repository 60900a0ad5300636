// The engine-made continuation play (type 0x0503): the action a continuous
// playback instance schedules to start the next item of its chain. This is
// the part the scheduler deals with: the fades that steer the pending
// action, the predecessor it will fade out, and whether its chain can pick
// another target when looping stops. The play request it rebuilds comes
// with the playback layer.
#pragma once

#include "sound/core/SndAction.h"

class CSndPBI;
struct CSndFadeTransition;

constexpr uint16_t SND_ACTION_CONTINUATION = 0x0503;

class CSndContinuationPlayAction : public CSndActionItem {
 public:
  CSndContinuationPlayAction();
  // Both fades lose the owner as a user.
  ~CSndContinuationPlayAction() override;
  // The play path is the playback layer's; until it exists nothing plays.
  SNDRESULT Execute(CSndPendingAction*) override { return SND_Success; }

  CSndFadeTransition* playFade;
  CSndFadeTransition* pauseFade;
  CSndPBI* predecessor;  // faded out when the action fires
  int32_t predecessorFadeMs;
  // Pauses that reached the action while its pause fade ran; applied when
  // the fade ends.
  uint32_t carriedPauseCount;
  CSndPendingAction* owner;  // the user registered on the fades
};

inline bool SndIsContinuation(const CSndActionItem* a) { return a && a->eActionType == SND_ACTION_CONTINUATION; }

// The owner becomes a user of the new fade (2 when it already is one) and
// stops being a user of the old one.
SNDRESULT SndContinuationActionAdoptPlayFade(CSndContinuationPlayAction* a, CSndFadeTransition* fade,
                                             CSndPendingAction* owner);
SNDRESULT SndContinuationActionAdoptPauseFade(CSndContinuationPlayAction* a, CSndFadeTransition* fade,
                                              CSndPendingAction* owner);
void SndContinuationActionSetPredecessor(CSndContinuationPlayAction* a, CSndPBI* instance, int32_t fadeMs);
// Clears the predecessor when it is that instance.
void SndContinuationActionForgetPredecessor(CSndContinuationPlayAction* a, const CSndPBI* instance);
// When the pause fade has finished, the owner stops being its user and the
// action forgets it.
void SndContinuationActionDropFinishedPauseFade(CSndContinuationPlayAction* a);
// Forgets the play (or pause) fade: the owner stops being its user.
void SndContinuationActionForgetPlayFade(CSndContinuationPlayAction* a);
void SndContinuationActionForgetPauseFade(CSndContinuationPlayAction* a);

// Asks the action's chain to pick a target again now that looping stops
// (the playback layer installs it): true with the action's target updated,
// false when nothing can follow. Without a chain nothing can be re-selected.
typedef bool (*SndContinuationReselectFn)(CSndContinuationPlayAction* action);
void SndSetContinuationReselectHook(SndContinuationReselectFn fn);
bool SndContinuationReselectTarget(CSndContinuationPlayAction* action);
