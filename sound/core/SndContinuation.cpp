/*
 * Keeps the fades a continuation holds and their user registrations in step, so that they can
 * steer the waiting action. Adopting a fade registers the owner and fills a slot; forgetting it,
 * dropping it once finished or destroying the action removes the owner and empties the slot. Both
 * slots share one owner field, which each adopt call overwrites, so the two fades must be adopted
 * with the same owner.
 */
#include "sound/core/SndContinuation.h"

#include "sound/core/SndCommandProcessor.h"
#include "sound/core/SndTransition.h"

namespace {

SndContinuationReselectFn g_reselect = nullptr;

// Adopting the fade already held must not end its registration, hence the slot != fade test. The
// slot takes the fade even when registration fails, so only the returned result tells the caller.
SNDRESULT Adopt(CSndFadeTransition*& slot, CSndFadeTransition* fade, CSndPendingAction* owner) {
  SNDRESULT r = SND_Success;
  if (fade && owner) r = SndFadeTransitionAddUser(fade, owner);
  if (slot && slot != fade && owner) SndFadeTransitionRemoveUser(slot, owner);
  slot = fade;
  return r;
}

void Forget(CSndFadeTransition*& slot, CSndPendingAction* owner) {
  if (slot && owner) SndFadeTransitionRemoveUser(slot, owner);
  slot = nullptr;
}

}  // namespace

CSndContinuationPlayAction::CSndContinuationPlayAction()
    : CSndActionItem(SND_ACTION_CONTINUATION, 0), playFade(nullptr), pauseFade(nullptr), predecessor(nullptr),
      predecessorFadeMs(0), carriedPauseCount(0), owner(nullptr) {}

CSndContinuationPlayAction::~CSndContinuationPlayAction() {
  Forget(playFade, owner);
  Forget(pauseFade, owner);
}

SNDRESULT SndContinuationActionAdoptPlayFade(CSndContinuationPlayAction* a, CSndFadeTransition* fade,
                                             CSndPendingAction* owner) {
  a->owner = owner;
  return Adopt(a->playFade, fade, owner);
}

SNDRESULT SndContinuationActionAdoptPauseFade(CSndContinuationPlayAction* a, CSndFadeTransition* fade,
                                              CSndPendingAction* owner) {
  a->owner = owner;
  return Adopt(a->pauseFade, fade, owner);
}

void SndContinuationActionSetPredecessor(CSndContinuationPlayAction* a, CSndPBI* instance, int32_t fadeMs) {
  a->predecessor = instance;
  a->predecessorFadeMs = fadeMs;
}

// The address is only compared, so the instance may already be in teardown; predecessorFadeMs
// keeps its value.
void SndContinuationActionForgetPredecessor(CSndContinuationPlayAction* a, const CSndPBI* instance) {
  if (a->predecessor == instance) a->predecessor = nullptr;
}

void SndContinuationActionDropFinishedPauseFade(CSndContinuationPlayAction* a) {
  if (a->pauseFade && SndFadeTransitionIsFinished(a->pauseFade)) Forget(a->pauseFade, a->owner);
}

void SndContinuationActionForgetPlayFade(CSndContinuationPlayAction* a) { Forget(a->playFade, a->owner); }
void SndContinuationActionForgetPauseFade(CSndContinuationPlayAction* a) { Forget(a->pauseFade, a->owner); }

void SndSetContinuationReselectHook(SndContinuationReselectFn fn) { g_reselect = fn; }

// With no hook installed the answer is false, the same as for a chain with nothing left.
bool SndContinuationReselectTarget(CSndContinuationPlayAction* action) {
  return g_reselect && g_reselect(action);
}
