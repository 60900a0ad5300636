// Continuous voices: the look-up of the next item of their chain and its
// launch, at the start of the voice (crossfades, trigger rate, sample-
// accurate chaining) or at its end (no transition, delay, short items).
#include "sound/hierarchy/SndContinuousPBI.h"

#include <string.h>

#include "sound/core/SndCommandProcessor.h"
#include "sound/core/SndContinuation.h"
#include "sound/core/SndEngineGlobals.h"
#include "sound/core/SndMemoryMgr.h"
#include "sound/hierarchy/SndContainers.h"
#include "sound/hierarchy/SndDynamicSequence.h"
#include "sound/hierarchy/SndHierarchyUtil.h"

namespace {

using namespace sndhier;

// Passes a chain of items from voice to voice, each voice looking up and scheduling its own
// successor. AdvanceChain picks the next item, Launch turns it and the chain into a play request,
// and two moments call them: OnProgress when the voice starts and Term when it ends. A start that
// launches drops the chain and the next ID, so that Term finds nothing to launch a second time;
// what cannot be settled at the start is kept for Term. Once a chain has no levels left,
// ContinueDynamic hands over to the dynamic sequence behind it.
uint32_t g_sequenceCounter = 0;

// The shortest item that crossfades from its start; shorter ones hand on at
// their end.
constexpr float kMinCrossfadeItemMs = 50.0f;

// What a launch hands on to the next voice besides the chain: a crossfade
// gives it a fade-in of its own, so only the pause fade.
constexpr int kPauseFade = 1, kPlayAndPauseFades = 2;

// v to the nearest integer, halves away from zero.
double Nearest(double v) { return v < 0 ? v - 0.5 : v + 0.5; }

}  // namespace

uint32_t SndNextSequenceValue() {
  // Zero stands for "no sequence" in a play request, so the wrap skips it: after 0xFFFFFFFF the
  // counter goes to 0, is raised again and 1 is returned.
  if (!++g_sequenceCounter) ++g_sequenceCounter;
  return g_sequenceCounter;
}

CSndContinuousModePBI::CSndContinuousModePBI(CSndSoundTreeNode* n, const CSndSourceDescription* src,
                                             const SndPlayRequest& req, const SndPriorityBlock& prio)
    : CSndPBI(n, src, req, prio),
      chain(req.chainContext ? req.chainContext->chain : nullptr),
      continuousMask(req.continuousMask),
      level(SndContinuousDepth(req.continuousMask)),
      midiStatus_(req.midiStatus),
      midiChannel_(req.midiChannel),
      midiNote_(req.midiNote),
      midiVelocity_(req.midiVelocity),
      midiTarget_(req.midiTarget),
      tracker_(req.tracker) {
  // The references taken here outlast the request, whose context may live on the caller's stack;
  // the destructor and ReleaseChain give them back.
  if (tracker_) SndMidiNoteTrackerAddRef(tracker_);
  if (chain) SndContinuousChainAddRef(chain);
  if (creator) creator->AddRef();
  // A request without a sequence value starts a sequence of its own; only a chained launch passes
  // the old one on.
  if (!sequence) sequence = SndNextSequenceValue();
  // Pauses the item before it carried over.
  pauseCount = req.pauseFlag;
}

CSndContinuousModePBI::~CSndContinuousModePBI() {
  ReleaseChain();
  if (launched_) {
    // The scheduled play still names this voice as the one to fade out, so that tie is cut before
    // the reference goes.
    SndContinuationActionForgetPredecessor(launched_, this);
    launched_->Release();
  }
  if (creator) creator->Release();
  if (tracker_) SndMidiNoteTrackerRelease(tracker_);
}

void CSndContinuousModePBI::ReleaseChain() {
  if (chain) SndContinuousChainRelease(chain);
  chain = nullptr;
}

void CSndContinuousModePBI::ForgetNext() {
  // An ID of 0 with the look-up marked as done makes AdvanceChain return at once and leaves Term
  // nothing to launch.
  nextID = 0;
  nextLookedUp = true;
}

SNDRESULT CSndContinuousModePBI::Init(SndLimiter* nl, SndLimiter* bl) {
  SNDRESULT r = CSndPBI::Init(nl, bl);
  if (startState == 0 && pauseCount && !pauseFade) startState = 1;
  return r;
}

void CSndContinuousModePBI::StopImmediately(uint32_t mode) {
  // Next item and chain go before the base stop, so that a Term that follows neither launches an
  // item nor continues a dynamic sequence.
  ForgetNext();
  ReleaseChain();
  CSndPBI::StopImmediately(mode);
}

void CSndContinuousModePBI::AdvanceChain(bool fromStart) {
  // The chain moves on once per voice; a second step would skip an item. Only StopLooping reopens
  // the look-up.
  if (nextLookedUp) return;
  SndUniqueID next = 0;
  CSndSoundTreeNode* container = nullptr;
  uint32_t depth = level;
  const uint32_t found =
      SndContinuousChainAdvance(&chain, gameObj, continuousMask, &depth, path, fromStart, &next, &container);
  // The flag stays unset here, so that Term asks again with fromStart false.
  if (found == 2) return;  // a fork waits for the end of the voice
  nextLookedUp = true;
  if (found == 1) {
    level = depth;
    nextID = next;
    transitionMode = uint8_t(container->ChainTransitionMode() & 0xF);
    // Only these modes have a duration. The others get 0, which Term also reads as having no wait
    // on which a pause could be held.
    const bool timed = transitionMode == 1 || transitionMode == 2 || transitionMode == 3 || transitionMode == 5;
    transitionMs = timed ? container->ChainTransitionMs(gameObj) : 0.0f;
    return;
  }
  level = depth;
  // A chain without levels is still kept while it has a dynamic sequence, because ContinueDynamic
  // needs it.
  if (chain && !chain->count && !chain->dynamic) ReleaseChain();
}

bool CSndContinuousModePBI::ContinueDynamic() {
  if (nextID || !chain || chain->count || !chain->dynamic) return false;
  auto* s = static_cast<CSndDynamicSequence*>(chain->dynamic);
  // The chain's reference may be the last one on the sequence, so one is taken before the chain is
  // released. The result is true even if the sequence has no item left to play.
  s->AddRef();
  ReleaseChain();
  SndDynamicSequenceContinue(s);
  s->Release();
  return true;
}

void CSndContinuousModePBI::Launch(uint32_t samples, bool sequenceChained, bool asOrigin, CSndPBI* fadeOut,
                                   int32_t fadeOutMs, uint32_t pauses, int handOn) {
  SndContinuousContext ctx = {};
  // The chain is only lent to the request: the next voice takes its own reference, and the callers
  // release this one after the launch.
  ctx.chain = chain;
  ctx.transitionMode = transitionMode;
  ctx.transitionMs = transitionMs;
  SndPlayRequest r = {};
  r.playKind = 1;
  r.creator = creator;
  r.gameObj = gameObj;
  memcpy(r.playParams, playParams, sizeof r.playParams);
  r.externals = externals;
  r.playingID = playingID;
  r.pathDepth = level;
  memcpy(r.path, path, sizeof r.path);
  r.continuousMask = continuousMask;
  r.chainContext = &ctx;
  r.sequenceValue = sequenceChained ? sequence : 0;
  r.midiStatus = midiStatus_;
  r.midiChannel = midiChannel_;
  r.midiNote = midiNote_;
  r.midiVelocity = midiVelocity_;
  r.midiTarget = midiTarget_;
  r.tracker = tracker_;
  r.flags = asOrigin ? 2 : 0;
  // A pause that cannot wait on the pending play reaches the next voice.
  const bool waitsPaused = pauses && samples >= SndEngineSamplesPerFrame();
  // The pause count goes either to the pending play or to the next voice, never to both, or it
  // would need resuming twice. With 1024 samples per frame, a delay of 4800 holds the pause on the
  // pending play, while one of 480 passes it to the voice.
  r.pauseFlag = waitsPaused ? 0 : pauseCount;
  SndPlayFade fade = {0, 4, 0};
  // The fade-in has the length and curve of the predecessor's fade-out, so the two mirror each
  // other across the overlap.
  if (fadeOut) fade = {fadeOutMs, transitionMode == 2 ? 1u : 4u, 0};
  r.playFade = &fade;
  SndContinuationLaunch launch = {};
  launch.predecessor = fadeOut;
  launch.predecessorFadeMs = fadeOutMs;
  launch.predecessorCurve = transitionMode == 2 ? 1 : 4;
  launch.pauses = waitsPaused ? pauses : 0;
  launch.pauseFade = handOn >= 1 ? pauseFade : nullptr;
  launch.playFade = handOn >= 2 ? playFade : nullptr;
  launch.path = pathEntry;
  launch.modulators = &modulatorData;
  CSndContinuationPlayAction* action = nullptr;
  launch.actionOut = fadeOut ? &action : nullptr;
  if (SndScheduleContinuationPlay(nextID, r, samples, false, launch) == SND_Success && action) {
    // The returned action is kept with its reference, so that this voice can withdraw as
    // predecessor if it ends first.
    if (launched_) launched_->Release();
    launched_ = action;
  }
}

void CSndContinuousModePBI::OnProgress(float d) {
  // With either of these bits set nothing is looked up here, and Term does all the work.
  if (queueBehaviour & 3) return;
  AdvanceChain(true);
  if (nextLookedUp && ContinueDynamic()) {
    successorLaunched = true;
    return;
  }
  if (!nextID) return;
  const uint32_t rate = SndEngineSampleRate();
  const uint32_t frame = SndEngineSamplesPerFrame();
  if (transitionMode == 4) {
    // Sample-accurate: the next item queues behind this voice's sequence.
    Launch(0, true, false, nullptr, 0, 0, kPlayAndPauseFades);
  } else if ((transitionMode == 1 || transitionMode == 2) && d >= kMinCrossfadeItemMs) {
    // The overlap is at most half the item, so a fade-in and a fade-out fit in it. For an item of
    // 1000 ms and a transition of 800 ms, x is 500 and at 48 kHz the next item starts after 24000
    // samples.
    const float x = transitionMs < d * 0.5f ? transitionMs : d * 0.5f;
    const uint32_t delay = SndFloatToU32(Nearest((double(d) - x) * rate * 0.001));
    Launch(delay, false, false, this, SndFloatToI32(Nearest(x)), pauseCount, kPauseFade);
  } else if (transitionMode == 5) {
    uint32_t delay = SndFloatToU32(Nearest(double(transitionMs) * rate * 0.001));
    // At least one frame, which is also what Launch needs to hold a pause on the pending play.
    if (delay < frame) delay = frame;
    // Counted from where this voice starts within its first frame, so that
    // every item follows the one before it by the same time; a delay
    // already at the longest stays there.
    delay = delay > UINT32_MAX - sampleOffset ? UINT32_MAX : delay + sampleOffset;
    Launch(delay, false, false, nullptr, 0, pauseCount, kPlayAndPauseFades);
  } else {
    // Delays, plain successions and crossfades of short items keep their next ID and chain for
    // Term.
    return;
  }
  successorLaunched = true;
  // Launch reads both the chain and the next ID, so they are dropped only after it.
  ReleaseChain();
  ForgetNext();
}

void CSndContinuousModePBI::Term(bool flag) {
  if (!terminated) {
    // A fork that was put off at the start is resolved now.
    AdvanceChain(false);
    // Whatever was to fade this voice out finds it gone.
    if (launched_) {
      SndContinuationActionForgetPredecessor(launched_, this);
      launched_->Release();
      launched_ = nullptr;
    }
    if (g_snd.processor) SndRefreshPendingContinuations(g_snd.processor, this);
    const bool crossfading = transitionMode == 1 || transitionMode == 2;
    // A requested stop ends a crossfading chain, whereas in the other modes only an immediate stop
    // does.
    bool launch = nextID && !stoppedAtOnce && !(stopRequested && crossfading);
    if (launch) {
      // Looked up only to see that the node still exists; Launch works from the ID, so the
      // reference is not kept.
      CSndHierarchyNode* next = FindNode<CSndHierarchyNode>(nextID, false);
      launch = next != nullptr;
      if (next) next->Release();
    }
    // ContinueDynamic comes before the startedInLower test, so the sequence moves on even when
    // this voice was never heard.
    if (!nextID && !stoppedAtOnce && ContinueDynamic() && startedInLower) successorLaunched = true;
    if (launch) {
      const uint32_t frame = SndEngineSamplesPerFrame();
      const uint32_t transition = SndMsToSamples(transitionMs);
      uint32_t delay = 0;
      bool chained = false, origin = false;
      if (updatePending || flag) {
        // The voice never played: the next item starts where it would have.
        origin = true;
        // With 1024 samples per frame and a look-ahead of 1 this is 11264 samples; a transition of
        // 24000 samples would replace it.
        delay = frame * (g_snd.settings.uContinuousPlaybackLookAhead + 10);
        if ((transitionMode == 3 || transitionMode == 5) && transition > delay) delay = transition;
      } else if (transitionMode == 4) {
        chained = true;
      } else if (transitionMode == 3) {
        delay = transition;
      }
      const bool pauseWithIt = transitionMs != 0 && pauseCount && !pauseFade;
      Launch(delay, chained, origin, nullptr, 0, pauseWithIt ? pauseCount : 0, kPlayAndPauseFades);
      if (startedInLower) successorLaunched = true;
    }
    ReleaseChain();
    nextID = 0;
  }
  CSndPBI::Term(flag);
}

void CSndContinuousModePBI::StopLooping(const CSndHierarchyNode* asking) {
  CSndHierarchyNode* next = nextLookedUp && nextID ? FindNode<CSndHierarchyNode>(nextID, false) : nullptr;
  // If the item already chosen lies outside the asking node, the play is leaving that node anyway
  // and the chain stays as it is.
  const bool outside = next && asking && !SndNodeHasAncestor(next, asking);
  if (next) next->Release();
  if (!outside) {
    ForgetNext();
    // The choice made earlier may lie in a level that is removed below, so the look-up is opened
    // again.
    nextLookedUp = false;
    // The levels under the asking node end here.
    while (chain && chain->count) {
      SndContinuousItem& item = chain->items[chain->count - 1];
      if (asking && !SndNodeHasAncestor(item.node, asking)) break;
      if (item.fork) {
        auto* multi = static_cast<CSndMultiPlayNode*>(item.node);
        CSndContinuousChain* parent = item.parent;
        // Both are reached through the chain, which the call below may replace, so they are held
        // across it.
        multi->AddRef();
        SndContinuousChainAddRef(parent);
        item.fork = false;
        CSndContinuousChain* before = chain;
        SndMultiPlayReleaseChain(multi, parent, &chain);
        SndContinuousChainRelease(parent);
        multi->Release();
        // The same chain still in place means its last level was not removed; popping it keeps the
        // loop moving.
        if (chain == before) SndContinuousChainPop(chain);
        continue;
      }
      // Falls back to the next shallower continuous level: at level 4 with mask 1011 (binary) the
      // bits left are 0011. Level 0 is kept apart because the shift would be negative.
      level = level ? SndContinuousDepth(continuousMask & ((1u << (level - 1)) - 1)) : 0;
      SndContinuousChainPop(chain);
    }
    if (chain && !chain->count) ReleaseChain();
    if (!chain) nextLookedUp = true;
  }
  CSndPBI::StopLooping(asking);
}

bool CSndContinuousModePBI::SeekRefused() const {
  for (const CSndHierarchyNode* n = node->parent; n; n = n->parent) {
    if (n->NodeType() != SND_NODE_RANDOM_SEQUENCE) continue;
    // In these modes the successor is timed or queued from the start of the voice, and a seek
    // would not move it. Every ancestor is checked, not just the nearest container.
    const uint32_t m = static_cast<const CSndRandomSequenceNode*>(n)->ChainTransitionMode();
    if (m == 1 || m == 2 || m == 5 || (m == 4 && !originFlag)) return true;
  }
  return false;
}

void CSndContinuousModePBI::SeekByTime(int32_t ms, bool snap) {
  if (!SeekRefused()) CSndPBI::SeekByTime(ms, snap);
}

void CSndContinuousModePBI::SeekByPercent(float percent, bool snap) {
  if (!SeekRefused()) CSndPBI::SeekByPercent(percent, snap);
}

CSndPBI* SndNewPlaybackInstance(CSndSoundTreeNode* node, const CSndSourceDescription* source,
                                const SndPlayRequest& req, const SndPriorityBlock& prio) {
  // Kind 1 comes from Launch and kind 2 from a dynamic sequence; without a chain either one gets
  // an ordinary voice.
  if ((req.playKind == 1 || req.playKind == 2) && req.chainContext)
    return SndNew<CSndContinuousModePBI>(Pool(), node, source, req, prio);
  return SndNew<CSndPBI>(Pool(), node, source, req, prio);
}
