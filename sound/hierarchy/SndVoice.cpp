// The playback instance: gains and parameters gathered from the tree, the
// play, stop, pause and resume fades, the commands to the lower engine and
// the voice's places in the limiters.
#include "sound/hierarchy/SndVoice.h"

#include <math.h>
#include <string.h>

#include "sound/core/SndBankMgr.h"
#include "sound/core/SndEngineGlobals.h"
#include "sound/core/SndPlayingIds.h"
#include "sound/core/SndRandom.h"
#include "sound/hierarchy/SndBus.h"
#include "sound/hierarchy/SndHierarchyUtil.h"
#include "sound/hierarchy/SndModulatorRegistry.h"
#include "sound/hierarchy/SndPaths.h"

namespace {

using namespace sndhier;

// Counts the voices built; the constructor raises it before use, so the first voice gets serial 1.
uint32_t g_serial;

CSndLowerEngineStub g_stub;
// Never null: it starts at the stub, and the setter falls back to the stub when given null. The
// voice code therefore calls through it without a test.
CSndLowerEngineVoices* g_lower = &g_stub;

// Fade targets of a voice.
constexpr uint32_t kPlayTarget = SND_FADE_PLAY_IN;
constexpr uint32_t kStopTarget = SND_FADE_STOP_OUT;
constexpr uint32_t kPauseTarget = SND_FADE_PAUSE;
constexpr uint32_t kResumeTarget = SND_FADE_RESUME;

float Clamp100(float v) { return v < 0 ? 0 : v > 100 ? 100 : v; }

// An entry is identified by its owner together with bit 0 of its flags, where 1 stands for the
// owner's gain for all objects and 0 for its gain for one game object. One owner can thus have two
// entries. Returns -1 when there is none.
int32_t FindGain(const SndVoiceGainEntry* g, uint32_t n, const void* owner, uint8_t kind) {
  for (uint32_t i = 0; i < n; ++i)
    if (g[i].owner == owner && (g[i].flags & 1) == kind) return int32_t(i);
  return -1;
}

}  // namespace

// --- lower engine --------------------------------------------------------------

SNDRESULT CSndLowerEngineStub::PostVoiceCommand(CSndPBI* voice, uint32_t command) {
  // With a failure set as the answer the command is refused before it is recorded or counted.
  if (answer != SND_Success) return answer;
  // The ring keeps the last 256 commands while total goes on counting: command number 256 (from 0)
  // overwrites slot 0.
  ring[total % 256] = {voice, voice->GetNodeID(), voice->playingID, command};
  ++total;
  if (answering && (command == SND_VOICECMD_PLAY || command == SND_VOICECMD_PLAY_PAUSED) &&
      toAnswerCount < sizeof toAnswer / sizeof *toAnswer)
    toAnswer[toAnswerCount++] = voice;
  return SND_Success;
}

void CSndLowerEngineStub::PurgeVoiceCommands(CSndPBI* voice) {
  ++purges;
  // The last entry fills the hole, and stepping i back makes the loop look at it as well. At i = 0
  // the unsigned index wraps and the loop's increment brings it back to 0.
  for (uint32_t i = 0; i < toAnswerCount; ++i)
    if (toAnswer[i] == voice) toAnswer[i--] = toAnswer[--toAnswerCount];
}

// Answers each queued play as if the voice had started with no length and ended at once. Both
// calls go on to queue deferred commands rather than finish the voice here.
void CSndLowerEngineStub::RunVoiceCommands() {
  for (uint32_t i = 0; i < toAnswerCount; ++i) {
    toAnswer[i]->OnVoiceStarted(0.0f);
    toAnswer[i]->DetachSourceAndNotifyEnd(1);
  }
  toAnswerCount = 0;
}

// The ring's old contents stay in place; with total at 0 the next command is written to slot 0
// again.
void CSndLowerEngineStub::Reset() {
  total = purges = toAnswerCount = 0;
  answer = SND_Success;
  answering = true;
}

CSndLowerEngineStub* SndLowerEngineStubInstance() { return &g_stub; }

void SndSetLowerEngineVoices(CSndLowerEngineVoices* lower) { g_lower = lower ? lower : &g_stub; }
CSndLowerEngineVoices* SndGetLowerEngineVoices() { return g_lower; }

float SndVoiceDbToLinear(float db) { return SndFastDbToLinear(db); }

// --- construction ----------------------------------------------------------------

CSndPBI::CSndPBI(CSndSoundTreeNode* n, const CSndSourceDescription* src, const SndPlayRequest& req,
                 const SndPriorityBlock& prio)
    : nextGlobal(nullptr), nextInNode(nullptr), callbackMask(0), gains(nullptr), gainCount(0), gainCapacity(0),
      nodeVolume(0), nodePitch(0), nodeLowPass(0), nodeHighPass(0), positioning(nullptr), playParams{},
      externals(req.externals), playingID(req.playingID), playFade(nullptr), pauseFade(nullptr),
      carriedPlayFade(req.carriedPlayFade), carriedPauseFade(req.carriedPauseFade), carriedPath(req.carriedPath),
      creator(req.creator), sequence(req.sequenceValue), node(n), source(src), gameObj(req.gameObj),
      volumeSum(0), multiplier(1), pitch(0), lowPassTotal(0), highPassTotal(0), additionalVolume(0), rangeValue(0),
      rangeFlags(0), levelFlag(false), outputBusVolume(0), outputBusFilter1(0), outputBusFilter2(0), userSendVolume{}, userSendBus{},
      gameSendVolume(0), useGameSends(false), baseVolume(0), lowPassFromNode(0), lowPassFromParams(0),
      highPassFromNode(0), highPassFromParams(0), playbackSpeed(1), playFadeGain(1), pauseFadeGain(1),
      pathDepth(req.pathDepth), seekValue(0), loopCount(1), startState(0), lowerState(SND_VOICE_IDLE),
      positioningKind(0), mode3d(0), behaviour(0), queueBehaviour(0), behaviourCached(false), updatePending(true),
      parametersComputed(false), modulatorsGathered(true), gatheredOnce(false), startedInLower(false),
      finished(false), endedByLower(false), stoppedAtOnce(false), stopRequested(false), paused(false),
      loopCountSet(false), stopReasonSet(false), terminated(false), effectsBypassed(false), overLimit(false),
      overLimitLastFrame(false), isVirtual(false), playFadeIsFadeIn(false), fullGatherMask(false),
      originFlag(req.flags & 2), limitsEntered(false), inPlayingID(false), stopReason(0), seekRequest(0), priority(prio),
      pauseCount(0), sampleOffset(req.sampleOffset), media(nullptr), mediaSize(0), mediaID(0), mediaBank(nullptr), scaledMaxRadius(0),
      pan{}, panApplied{101.0f, 0, 0, 0}, stopOffset(-1), pathEntry(nullptr), pathID(0), nodeLimiter(nullptr),
      busLimiter(nullptr), outputBus(nullptr), ownPositions{}, ownPositionsCopied(false), ownsSource(false) {
  // The arrays are copied whole, so the voice does not depend on the request's copies afterwards.
  memcpy(playParams, req.playParams, sizeof playParams);
  memcpy(path, req.path, sizeof path);
  if (externals) SndExternalSourceArrayAddRef(externals);
  priority.serial = ++g_serial;
  key.gameObj = gameObj;
  key.playingID = playingID;
  // Only notes off, notes on and status 0xA0 give the voice a channel and a note of its own.
  // Otherwise both are 255, the value ApplyGameParameter reads as "no channel" or "no note" in a
  // key.
  bool noted = req.midiStatus == 0x80 || req.midiStatus == 0x90 || req.midiStatus == 0xA0;
  key.midiChannel = noted ? req.midiChannel : 255;
  key.midiNote = noted ? req.midiNote : 255;
  key.midiTargetID = req.midiStatus ? req.midiTarget : 0;
  key.pbi = this;
  // Packs the event with the status in the lowest byte: status 0x90, channel 1, note 60 and
  // velocity 100 give 0x643C0190. A low byte of 0 later means that no MIDI event started the
  // voice.
  midiEvent = uint32_t(req.midiStatus) | uint32_t(req.midiChannel) << 8 | uint32_t(req.midiNote) << 16 |
              uint32_t(req.midiVelocity) << 24;
  if (req.carriedModulators) SndModulatorDataShare(&modulatorData, req.carriedModulators);
  if (req.tracker && (req.midiStatus == 0x80 || req.midiStatus == 0x90)) {
    // Its note releases it: a voice of a note-off is only tracked, one whose
    // node breaks its loop at the note-off is told so, the others stop.
    const uint32_t kind = req.midiStatus == 0x80 ? 1 : SndNodeMidiNoteOffMode(node) == 2.0f ? 2 : 3;
    noteTracker = req.tracker;
    SndMidiNoteTrackerAddVoice(noteTracker, this, kind);
  }
  // The references on the game object and the node taken here are given back in Term, not in the
  // destructor.
  if (gameObj) SndGameObjectAddRef(gameObj);
  node->AddRef();
  outputBus = SndNodeGetOutputBus(node);
  // One ancestor with this flag is enough to make every gather of this voice include the range
  // values; otherwise RecomputeAudioParameters masks them out.
  for (const CSndHierarchyNode* x = node; x; x = x->parent)
    if (x->flags & 0x40) fullGatherMask = true;
}

// Frees what Term leaves: the modulator data, the external sources and the voice's own positions.
// LeaveNote does nothing if Term has already run it, because the tracker pointer is null by then.
CSndPBI::~CSndPBI() {
  LeaveNote();
  SndModulatorDataDestroy(&modulatorData);
  if (externals) SndExternalSourceArrayRelease(externals);
  SND::MemoryMgr::Release(SND::DefaultPoolId(), ownPositions.positions);
}

// --- play path -------------------------------------------------------------------

uint8_t CSndPBI::InheritedBehaviour() {
  // The inherited pair is looked up on the first call and kept, together with the queue behaviour
  // that the same lookup fills in.
  if (!behaviourCached) {
    behaviour = SndNodeGetInheritedBehaviourPair(node, &queueBehaviour);
    behaviourCached = true;
  }
  return behaviour;
}

// Made afresh for each count so that it carries the priority the voice has at that moment.
SndCountingRecord CSndPBI::CountingRecord() const {
  SndCountingRecord r = {};
  r.priority = priority.effective;
  r.gameObj = gameObj;
  r.flags = 3;
  return r;
}

// Enters the voice in the node's list and the limiters before anything that can fail. After a
// failure those entries are still there, and Term is what takes them out.
SNDRESULT CSndPBI::Init(SndLimiter* nl, SndLimiter* bl) {
  nodeLimiter = nl;
  busLimiter = bl;
  // The voice goes to the head of the node's list, so the newest voice comes first. If no activity
  // record could be made, it is simply not listed.
  if (SndActivityRecordCreate(node) || node->activity) {
    nextInNode = node->activity->voices;
    node->activity->voices = this;
  }
  // The last argument names the kind of limiter: 1 for the node's, 2 for the bus's, 0 for the
  // global one. Term must remove the voice with the same numbers.
  if (nodeLimiter) SndLimiterInsert(nodeLimiter, this, 1);
  if (busLimiter) SndLimiterInsert(busLimiter, this, 2);
  SndLimiterInsert(SndGlobalLimiter(), this, 0);
  if (!playingID) return SND_Fail;
  if (g_snd.playingIds) {
    SNDRESULT r = SndPlayingIdAddInstance(g_snd.playingIds, playingID, &callbackMask);
    if (r != SND_Success) return r;
    // Set only once the instance is counted, so that Term does not release one that was never
    // added.
    inPlayingID = true;
  }
  // Such data does not come from the bank manager, so no bank is noted and Term, testing the same
  // type bit, does not release it there.
  if (source && (source->typeWord & 0x100) && source->SourceType() == 3) {
    // Data the game handed over with the post.
    media = static_cast<const uint8_t*>(source->data);
    mediaSize = source->size;
  } else if (source && source->size && g_snd.bankMgr) {
    uint32_t size = 0;
    CSndBankRecord* bank = nullptr;
    media = SndBankLoaderGetMedia(g_snd.bankMgr, source->sourceID, &size, &bank);
    // Media that is not found is no failure here; the voice goes on with a null media pointer.
    if (media) {
      mediaSize = size;
      mediaID = source->sourceID;
      mediaBank = bank;
    }
  }
  JoinCarriedFades();
  return SND_Success;
}

void CSndPBI::SetLoopCount() {
  double count = node->PropInt(58);
  // The range is added to the property: a count of 2 with a range of 1 to 3 gives 3 to 5. A random
  // fraction of 0.5 there yields 2 + 1 + floor(0.5 x 2 + 0.5) = 4.
  if (const void* r = SndPropBundle::Find(node->ranges, 58, 8)) {
    int32_t mm[2];
    memcpy(mm, r, 8);
    if (mm[0] == mm[1]) count += mm[0];
    else count += mm[0] + floor(double(float(SndRandom15()) / 32767.0f) * (double(mm[1]) - double(mm[0])) + 0.5);
  }
  // 0 plays for ever; counts beyond the field's range play as often as it holds.
  loopCount = uint16_t(count < 0 ? 0 : count > 65535 ? 65535 : count);
  // The path starts the first time a count is set; later calls change the count without starting
  // it again.
  if (!loopCountSet && pathEntry) StartPath();
  loopCountSet = true;
}

SNDRESULT CSndPBI::Play(const SndPlayFade* fade, bool startPaused, bool countAsStart) {
  if (fade && fade->transitionMs > 0) {
    // The gain drops to 0 before the fade is made, because StartFade begins a new fade at the
    // current gain.
    playFadeGain = 0;
    RefreshGainMultiplier();
    StartFade(false, kPlayTarget, fade->transitionMs, fade->curve);
  }
  SNDRESULT r;
  // startState 1 comes from a carried pause fade that had already ended. The voice is then posted
  // as paused, and its modulators, play fade and path are held as well.
  if (startState == 1 || startPaused) {
    paused = true;
    SndModulatorDataPause(&modulatorData);
    r = g_lower->PostVoiceCommand(this, SND_VOICECMD_PLAY_PAUSED);
    if (playFade) SndFadeTransitionPause(playFade);
    if (pathEntry) SndPathManagerPause(pathEntry);
  } else {
    r = g_lower->PostVoiceCommand(this, SND_VOICECMD_PLAY);
  }
  if (r != SND_Success) return r;
  SndVoiceTraceEvent("play posted", this, 0);
  // startState 2 means that the voice followed an item already stopped, so it ends straight after
  // its play command was posted.
  if (startState == 2) StopImmediately(0);
  (void)countAsStart;
  return SND_Success;
}

// --- fades -----------------------------------------------------------------------

void CSndPBI::StartFade(bool pauseKind, uint32_t target, int32_t ms, uint32_t curve) {
  // Each voice has one slot for play and stop fades and one for pause and resume fades, so a stop
  // can run while a pause fade is still under way.
  CSndFadeTransition*& slot = pauseKind ? pauseFade : playFade;
  float end = (target == kStopTarget || target == kPauseTarget) ? 0.0f : 1.0f;
  // A running fade is turned towards the new target instead of being replaced, which keeps a
  // single transition per slot.
  if (slot) {
    SndFadeTransitionChangeTarget(slot, target, end, ms, curve, 0);
    return;
  }
  SndTransitionParams p = {};
  p.user = this;
  p.kind = target;
  // Starting from the gain in force avoids a jump: a stop requested at a gain of 0.4 fades from
  // 0.4, not from 1.
  p.start = pauseKind ? pauseFadeGain : playFadeGain;
  p.target = end;
  p.durationMs = ms;
  p.curve = curve;
  slot = g_snd.transitions ? SndTransitionListAdd(g_snd.transitions, &p, true, 1) : nullptr;
  if (!pauseKind) playFadeIsFadeIn = target == kPlayTarget;
  // When no transition could be made, the fade counts as ended at once, so a stop or pause still
  // takes effect, though without a ramp.
  if (!slot) OnFadeEvent(target, end, true);
}

void CSndPBI::JoinCarriedFades() {
  // A continuous chain sounds as one: the voice follows the fades of the
  // item before from where they are. A stop or pause fade that has already
  // ended stops or pauses it as it starts; a play fade it cannot join stops it.
  for (int k = 0; k < 2; ++k) {
    // The play fade is handled first, so a startState of 2 set by it is not lowered to 1 by the
    // pause fade below.
    const bool pauseKind = k == 1;
    CSndFadeTransition* f = pauseKind ? carriedPauseFade : carriedPlayFade;
    CSndFadeTransition*& slot = pauseKind ? pauseFade : playFade;
    if (!f || slot) continue;
    if (SndFadeTransitionAddUser(f, this) != SND_Success) {
      if (!pauseKind) startState = 2;
      continue;
    }
    if (SndFadeTransitionIsFinished(f)) {
      if (SndFadeTransitionIsStopOrPauseFade(f)) {
        if (!pauseKind) startState = 2;
        else if (startState == 0) startState = 1;
      }
      // The voice joined the transition only to look at its state, so it leaves a finished one
      // again and the slot stays free.
      SndFadeTransitionRemoveUser(f, this);
      continue;
    }
    slot = f;
    (pauseKind ? pauseFadeGain : playFadeGain) = f->current;
    if (!pauseKind) playFadeIsFadeIn = f->kind == kPlayTarget;
  }
  // The carried pointers are used once; from here on only the slots refer to fades this voice has
  // joined.
  carriedPlayFade = carriedPauseFade = nullptr;
  RefreshGainMultiplier();
}

// Receives each step of either fade. Play and stop targets drive playFadeGain, pause and resume
// targets drive pauseFadeGain, and the two are multiplied in RefreshGainMultiplier.
void CSndPBI::OnFadeEvent(uint32_t target, float value, bool done) {
  if (target == kPlayTarget || target == kStopTarget) {
    playFadeGain = value;
    if (done) {
      // The slot is emptied before StopImmediately below, which releases fades itself and would
      // otherwise remove this voice from the transition a second time.
      if (playFade) SndFadeTransitionRemoveUser(playFade, this);
      playFade = nullptr;
    }
    RefreshGainMultiplier();
    if (done && target == kStopTarget) StopImmediately(0);
    return;
  }
  if (target == kPauseTarget || target == kResumeTarget) {
    pauseFadeGain = value;
    if (done) {
      if (pauseFade) SndFadeTransitionRemoveUser(pauseFade, this);
      pauseFade = nullptr;
    }
    RefreshGainMultiplier();
    if (done && target == kPauseTarget) PauseNow(false);
  }
}

void CSndPBI::ReleaseFades() {
  if (playFade) SndFadeTransitionRemoveUser(playFade, this);
  if (pauseFade) SndFadeTransitionRemoveUser(pauseFade, this);
  playFade = pauseFade = nullptr;
}

// --- stop, pause, resume ------------------------------------------------------------

void CSndPBI::StopImmediately(uint32_t mode) {
  // The first call decides; later ones do nothing, whatever their mode.
  if (stoppedAtOnce) return;
  stoppedAtOnce = true;
  // Modes other than 0 and 2 only leave the mark: fades and path stay, and finished is not set.
  if (mode != 0 && mode != 2) return;
  ReleaseFades();
  if (pathEntry) SndPathManagerRemoveVoice(pathEntry, this);
  pathEntry = nullptr;
  finished = true;
  startedInLower = false;
}

// Tries the gentlest way that still works: a fade when time is given, an immediate stop when the
// lower engine has not started the voice, else a running fade cut short, and last a hard stop.
void CSndPBI::Stop(int32_t ms, uint32_t curve, bool silentWithoutFade) {
  // A voice that is paused or on its way to a pause stops at once, since a stop fade would have
  // nothing audible to work on.
  if (paused || (pauseFade && pauseFade->kind == kPauseTarget)) {
    StopImmediately(0);
    return;
  }
  stopRequested = true;
  if (ms > 0) {
    StartFade(false, kStopTarget, ms, curve);
    return;
  }
  if (!startedInLower) {
    StopImmediately(0);
    return;
  }
  if (playFade) {
    // With a length of 0 the running fade is sent to the stop target, so the stop itself comes
    // through OnFadeEvent rather than from here.
    SndFadeTransitionChangeTarget(playFade, kStopTarget, 0.0f, 0, 4, 0);
    return;
  }
  if (silentWithoutFade) {
    playFadeGain = 0;
    multiplier = 0;
    // The first reason given is kept, so a voice stopped for a limit does not change its reason
    // here.
    if (!stopReasonSet) {
      stopReasonSet = true;
      stopReason = SND_STOP_NO_FADE;
    }
  }
  StopImmediately(0);
}

void CSndPBI::Pause(int32_t ms, uint32_t curve) {
  // Each request is counted, even when the voice is already paused, so that Resume can tell how
  // many are still open.
  ++pauseCount;
  if (ms > 0) {
    StartFade(true, kPauseTarget, ms, curve);
  } else if (lowerState == SND_VOICE_IDLE) {
    PauseNow(true);
  } else if (pauseFade) {
    SndFadeTransitionChangeTarget(pauseFade, kPauseTarget, 0.0f, 0, 4, 0);
  } else {
    PauseNow(true);
  }
}

void CSndPBI::PauseNow(bool withCommand) {
  // A repeated pause is dropped here, so the path, the fade and the modulators are held once and
  // need one resume.
  if (paused || stoppedAtOnce) return;
  paused = true;
  pauseFadeGain = 0;
  RefreshGainMultiplier();
  if (withCommand) g_lower->PostVoiceCommand(this, SND_VOICECMD_PAUSE);
  if (playFade) SndFadeTransitionPause(playFade);
  if (pathEntry) SndPathManagerPause(pathEntry);
  SndModulatorDataPause(&modulatorData);
}

void CSndPBI::Resume(int32_t ms, uint32_t curve, bool force) {
  // Three pauses need three resumes: the count goes from 3 to 2 to 1 and the third call resumes.
  // With force, one call is enough.
  if (!force && pauseCount > 1) {
    --pauseCount;
    return;
  }
  pauseCount = 0;
  // If a pause fade is still running, the voice is not paused yet and this does nothing; the code
  // below then turns that fade back towards 1.
  ResumeNow();
  if (ms > 0) {
    StartFade(true, kResumeTarget, ms, curve);
  } else if (pauseFade) {
    SndFadeTransitionChangeTarget(pauseFade, kResumeTarget, 1.0f, 0, 4, 0);
  } else {
    pauseFadeGain = 1.0f;
    RefreshGainMultiplier();
  }
}

void CSndPBI::ResumeNow() {
  // A voice already stopped is not brought back, and one that is not paused gets no resume
  // command.
  if (!paused || stoppedAtOnce) return;
  paused = false;
  if (pathEntry) SndPathManagerResume(pathEntry);
  SndModulatorDataResume(&modulatorData);
  g_lower->PostVoiceCommand(this, SND_VOICECMD_RESUME);
  if (playFade) SndFadeTransitionResume(playFade);
}

void CSndPBI::ExecuteActionRecord(const SndExecuteActionRecord& rec) {
  // A null game object or a playing ID of 0 in the record matches every voice; otherwise the
  // record must name this one.
  if (rec.gameObj && rec.gameObj != gameObj) return;
  if (rec.playingID && rec.playingID != playingID) return;
  switch (rec.type) {
    case 0:
      Stop(rec.transitionMs, rec.curve);
      break;
    case 1:
      Pause(rec.transitionMs, rec.curve);
      break;
    case 2:
      Resume(rec.transitionMs, rec.curve, rec.resumeAll != 0);
      break;
    case 3:
      StopLooping(rec.node);
      break;
    case 4:
      // Bit 0 of the flags says that the value is a fraction and not milliseconds; bit 1 asks for
      // snapping in both cases.
      if (rec.seekFlags & 1) SeekByPercent(rec.seekValue, rec.seekFlags & 2);
      else SeekByTime(SndFloatToI32(rec.seekValue), rec.seekFlags & 2);
      break;
    case 5:
      ReleaseModulatorEnvelopes();
      break;
    default:
      break;
  }
}

void CSndPBI::ReleaseModulatorEnvelopes() { SndModulatorCtxListRelease(&modulatorData, 0); }

void CSndPBI::GatherModulators(uint32_t origin) {
  SndModulatorTrigger t = {};
  FillModulatorTrigger(t);
  t.flags = origin;
  SndNodeTriggerModulators(node, t, &modulatorData, 1);
  modulatorsGathered = true;
  // Parameters gathered before the contexts existed read their outputs now.
  if (origin) parametersComputed = false;
}

void CSndPBI::FillModulatorTrigger(SndModulatorTrigger& t) {
  t.object = node;
  t.gameObj = gameObj;
  // A voice a MIDI event started hands on that event and its note's
  // tracker, so note-scope contexts follow the note.
  if (midiEvent & 0xFF) {
    // Undoes the packing of the constructor, lowest byte first: status, channel, note, velocity.
    for (int i = 0; i < 4; ++i) t.midiEvent[i] = uint8_t(midiEvent >> (8 * i));
  } else {
    // Without a MIDI event the status byte stays 0, and channel and note are 255 from the key.
    t.midiEvent[1] = key.midiChannel;
    t.midiEvent[2] = key.midiNote;
  }
  t.tracker = noteTracker;
  t.midiTarget = key.midiTargetID;
  t.playingID = playingID;
  t.frameOffset = int32_t(sampleOffset);
  t.voice = this;
}

// A count of 1 makes the pass now playing the last; the command tells the lower engine, which may
// already hold the old count. The node passed in is not looked at.
void CSndPBI::StopLooping(const CSndHierarchyNode*) {
  loopCount = 1;
  g_lower->PostVoiceCommand(this, SND_VOICECMD_STOP_LOOPING);
}

void CSndPBI::SeekByTime(int32_t ms, bool snap) {
  // Before the start is the start.
  if (ms < 0) ms = 0;
  // Turns milliseconds into samples. The product needs 64 bits: 60000 ms at 48000 Hz is
  // 2,880,000,000, more than an int32_t holds, before the division brings it to 2,880,000.
  seekValue = uint32_t(int64_t(ms) * int64_t(SndEngineSampleRate()) / 1000);
  // Bit 1 marks a seek as requested, bit 2 says that seekValue holds a fraction, and bit 4 asks
  // for snapping.
  seekRequest = uint8_t(1 | (snap ? 4 : 0));
  g_lower->PostVoiceCommand(this, SND_VOICECMD_SEEK);
}

void CSndPBI::SeekByPercent(float percent, bool snap) {
  // Written so that a NaN fails the first comparison and becomes 0.
  percent = percent > 0.0f ? (percent < 1.0f ? percent : 1.0f) : 0.0f;
  // seekValue holds either samples or the raw bits of this float. Read it together with bit 2 of
  // seekRequest, or the number means nothing.
  memcpy(&seekValue, &percent, 4);
  seekRequest = uint8_t(1 | 2 | (snap ? 4 : 0));
  g_lower->PostVoiceCommand(this, SND_VOICECMD_SEEK);
}

// Reading the offset also clears it to -1, so a second call finds none.
int32_t CSndPBI::TakeStopOffset() {
  int32_t v = stopOffset;
  stopOffset = -1;
  return v;
}

void CSndPBI::StopWithReason(uint8_t reason) {
  // Only the first reason is stored, cut to its low three bits; the stop below is asked for in any
  // case.
  if (!stopReasonSet) {
    stopReasonSet = true;
    stopReason = uint8_t(reason & 7);
  }
  Stop(0, 4);
}

// Called for a voice that lost its place in a limiter. A virtual behaviour only marks it here, a
// kill stops it with the reason, and any other behaviour lets it play on.
void CSndPBI::ApplyLimitBehaviour(uint8_t reason) {
  switch (InheritedBehaviour()) {
    case SND_BEHAVIOUR_VIRTUAL:
      overLimit = true;
      break;
    case SND_BEHAVIOUR_KILL:
      StopWithReason(reason);
      break;
    default:
      break;
  }
}

// --- gains and parameters ------------------------------------------------------------

void CSndPBI::RefreshGainMultiplier() {
  float product = 1.0f;
  // Gains multiply: entries of 0.5 and 0.8 with a play fade at 0.5 and no pause fade give 0.2. A
  // negative product is raised to 0.
  for (uint32_t i = 0; i < gainCount; ++i) product *= gains[i].gain;
  product *= playFadeGain * pauseFadeGain;
  multiplier = product > 0 ? product : 0;
  // The volume is kept in decibels and summed apart from the linear product; IsBelowThreshold
  // converts it before joining the two.
  volumeSum = nodeVolume + baseVolume;
}


SNDRESULT CSndPBI::SetGainEntry(const void* owner, uint8_t kind, float gain) {
  kind &= 1;
  int32_t i = FindGain(gains, gainCount, owner, kind);
  // A gain of 1 changes nothing in the product, so its entry is removed rather than stored.
  if (gain == 1.0f) {
    if (i >= 0) {
      memmove(&gains[i], &gains[i + 1], (gainCount - uint32_t(i) - 1) * sizeof *gains);
      --gainCount;
    }
  } else if (i >= 0) {
    gains[i].gain = gain;
  } else {
    if (gainCount == gainCapacity && !Grow(gains, gainCapacity, 1)) return SND_Fail;
    // Bit 2 marks an entry handed over live. RecomputeAudioParameters keeps those and drops the
    // ones it gathered itself.
    gains[gainCount++] = {owner, uint8_t(kind | 2), gain};
  }
  RefreshGainMultiplier();
  return SND_Success;
}

SNDRESULT CSndPBI::SetGainEntryFromNode(float gain, const void* owner, uint8_t kind, bool exclusive) {
  kind &= 1;
  // In exclusive mode an owner has one entry at most, and the one for a game object wins over the
  // one for all.
  if (exclusive) {
    int32_t other = FindGain(gains, gainCount, owner, uint8_t(kind ^ 1));
    if (other >= 0) {
      // A gain for all must not disturb the game object's own, so it is ignored, and that still
      // counts as success.
      if (kind == 1) return SND_Success;
      memmove(&gains[other], &gains[other + 1], (gainCount - uint32_t(other) - 1) * sizeof *gains);
      --gainCount;
    }
    // Here a gain of 1 must be stored after all: the entry is what keeps a later gain for all from
    // taking hold. SetGainEntry would delete it.
    if (gain == 1.0f && kind == 0) {
      int32_t i = FindGain(gains, gainCount, owner, 0);
      if (i >= 0) {
        gains[i].gain = gain;
      } else {
        if (gainCount == gainCapacity && !Grow(gains, gainCapacity, 1)) return SND_Fail;
        gains[gainCount++] = {owner, 2, gain};
      }
      RefreshGainMultiplier();
      return SND_Success;
    }
  }
  return SetGainEntry(owner, kind, gain);
}

void CSndPBI::ApplyGameParameter(uint32_t target, const SndRTPCKey& k, float delta) {
  // A field of the key that is null, 0 or, for channel and note, 255 matches any voice. Each other
  // field must equal the voice's own, or the change is for another voice.
  if ((k.gameObj && k.gameObj != key.gameObj) || (k.playingID && k.playingID != key.playingID) ||
      (k.midiTargetID && k.midiTargetID != key.midiTargetID) || (k.midiChannel != 255 && k.midiChannel != key.midiChannel) ||
      (k.midiNote != 255 && k.midiNote != key.midiNote) || (k.pbi && k.pbi != this))
    return;
  switch (target) {
    case 0:
    case 5:
      // The change is added to the last gathered volume, so small updates need no new gather.
      baseVolume += delta;
      RefreshGainMultiplier();
      break;
    case 2:
      pitch += delta;
      break;
    case 3:
      lowPassFromParams += delta;
      lowPassTotal = lowPassFromNode + lowPassFromParams;
      break;
    case 4:
      highPassFromParams += delta;
      highPassTotal = highPassFromNode + highPassFromParams;
      break;
    case 8: {
      // The new base; the distance adjustment stays.
      float old = priority.base;
      // Here delta is the new value itself, not a difference. With a base of 50, an effective
      // priority of 40 and a delta of 70, the result is 70 + (40 - 50) = 60.
      priority.base = delta;
      SetEffectivePriority(delta + (priority.effective - old));
      break;
    }
    case 19:
      gameSendVolume += delta;
      break;
    case 35:
      rangeValue += delta;
      break;
    case 36:
      additionalVolume += delta;
      break;
    case 56: case 57: case 58: case 59:
      userSendVolume[target - 56] += delta;
      break;
    case 60:
      outputBusVolume += delta;
      break;
    case 61:
      outputBusFilter1 += delta;
      break;
    case 62:
      outputBusFilter2 += delta;
      break;
    default:
      break;
  }
}

void CSndPBI::OnBypassChanged(uint32_t bits, uint32_t mask) {
  // Bit 0x10 covers the bypass of all effects; the flag changes only when the mask includes that
  // bit. The lower engine is told of any change.
  if (mask & 0x10) effectsBypassed = (bits & 0x10) != 0;
  g_lower->OnVoiceBypassChanged(this);
}

void CSndPBI::OnEffectChanged(uint32_t slot) { g_lower->OnVoiceEffectSlotChanged(this, slot); }

void CSndPBI::RecomputeAudioParameters() {
  // A voice that gathered before gathers again because something it reads
  // changed.
  if (gatheredOnce) SndVoiceTraceEvent("regathered", this, 0);
  // Everything gathered starts from nothing, since the changes added by ApplyGameParameter are
  // already part of what the tree reports now and would count twice.
  volumeSum = 0;
  multiplier = 1;
  pitch = lowPassTotal = highPassTotal = 0;
  // The game-parameter shares of the filters are gathered with the rest.
  lowPassFromParams = highPassFromParams = 0;
  outputBusVolume = outputBusFilter1 = outputBusFilter2 = 0;
  gameSendVolume = 0;
  useGameSends = false;
  for (uint32_t i = 0; i < 4; ++i) userSendVolume[i] = 0, userSendBus[i] = 0;
  rangeFlags &= ~3u;
  // Entries that do not survive a recomputation go (order is not kept).
  for (uint32_t i = 0; i < gainCount;) {
    if (gains[i].flags & 2) {
      ++i;
      continue;
    }
    // The last entry takes this place and i is not advanced, so the moved entry is tested as well.
    gains[i] = gains[--gainCount];
  }
  GatherPanning();
  panApplied[0] = 101.0f;

  SndGatheredParams out = {};
  SndGatheredRanges ranges = {};
  uint32_t mask = fullGatherMask ? SND_GATHER_ALL : (SND_GATHER_ALL & ~SND_GATHER_RANGE);
  node->GatherParameters(out, mask, key, !gatheredOnce, &ranges, true);
  if (outputBus) SndBusGatherForVoice(outputBus, out, key);
  for (uint32_t i = 0; i < out.gainCount; ++i) {
    // A gain the node also handed over live is kept once: the gathered
    // value replaces it, and an entry for one game object masks the node's
    // entry for all.
    const SndGainEntry& g = out.Gain(i);
    const uint8_t kind = g.global ? 1 : 0;
    const int32_t same = FindGain(gains, gainCount, g.owner, kind);
    if (same >= 0) {
      gains[same].gain = g.gain;
      continue;
    }
    // The game object's entry masks the one for all, so the latter is not added beside it.
    if (kind == 1 && FindGain(gains, gainCount, g.owner, 0) >= 0) continue;
    if (gainCount == gainCapacity && !Grow(gains, gainCapacity, 1)) break;
    // Stored without bit 2, which makes the next recomputation drop the entry and gather it anew.
    gains[gainCount++] = {g.owner, kind, g.gain};
  }
  SndGatheredParamsRelease(out);
  if (!gatheredOnce) {
    // The range offsets are taken over on the first gather only. Later gathers reuse them, so a
    // voice that is sounding does not shift in pitch or volume because some parameter changed.
    nodeVolume = ranges.volume;
    nodePitch = ranges.pitch;
    nodeLowPass = ranges.lowPass;
    nodeHighPass = ranges.highPass;
    nodeAdditionalVolume = ranges.additionalVolume;
  }
  gatheredOnce = true;
  pitch = out.pitch + nodePitch;
  lowPassFromNode = out.lowPass + nodeLowPass;
  // The shares of node and parameters are kept apart, so ApplyGameParameter can change one and add
  // the two up again.
  lowPassTotal = lowPassFromNode + lowPassFromParams;
  highPassFromNode = out.highPass + nodeHighPass;
  highPassTotal = highPassFromNode + highPassFromParams;
  baseVolume = out.volume;
  additionalVolume = nodeAdditionalVolume + out.additionalVolume;
  rangeValue = out.rangeValue;
  rangeFlags = out.rangeFlags;
  levelFlag = out.levelFlag;
  outputBusVolume = out.outputBusVolume;
  outputBusFilter1 = out.outputBusFilter1;
  outputBusFilter2 = out.outputBusFilter2;
  for (uint32_t i = 0; i < 4; ++i) userSendVolume[i] = out.userSendVolume[i], userSendBus[i] = out.userSendBus[i];
  gameSendVolume = out.gameSendVolume;
  useGameSends = out.useGameSends;
  RefreshGainMultiplier();

  // Priority: a changed base moves the voice in its limiters.
  const CSndHierarchyNode* d = node;
  while (d->parent && !(d->flags & SND_NF_OVERRIDE_PRIORITY)) d = d->parent;
  // The priority comes from the nearest node upwards that overrides it, or from the root when none
  // does. A driven priority is evaluated for this voice's key.
  float base = d->Driven(8) ? const_cast<CSndHierarchyNode*>(d)->TargetValue(8, key) : d->PropFloat(6);
  float offset = (d->flags & SND_NF_DISTANCE_OFFSET) ? d->PropFloat(7) : 0.0f;
  if (base != priority.base || offset != priority.distanceOffset) {
    priority.base = base;
    priority.distanceOffset = offset;
    // With a distance offset in force, the effective priority is left as it is instead of being
    // set to the bare base.
    if (priority.base != priority.effective && offset == 0) SetEffectivePriority(priority.base);
  }
  if (!modulatorsGathered) GatherModulators(0);
  parametersComputed = true;
}

void CSndPBI::SetEffectivePriority(float p) {
  // Clamped before the comparison, so a priority of 120 on a voice already at 100 moves nothing.
  p = Clamp100(p);
  if (p == priority.effective) return;
  if (nodeLimiter) SndLimiterReposition(nodeLimiter, p, this);
  if (busLimiter) SndLimiterReposition(busLimiter, p, this);
  // After Term both limiter pointers are null and terminated is set, so a late change does not
  // touch the global limiter the voice has left.
  if (nodeLimiter || busLimiter || !terminated) SndLimiterReposition(SndGlobalLimiter(), p, this);
  priority.effective = p;
}

float CSndPBI::GetOutputBusVolume() { return outputBus ? SndBusCachedVoiceVolume(outputBus) : 0.0f; }

float CSndPBI::GetVolumeIncludingBus() {
  return outputBusVolume + (outputBus ? SndBusCachedBusVolume(outputBus) : 0.0f);
}

bool CSndPBI::IsBelowThreshold() {
  EnsureParameters();
  float level = SndFastDbToLinear(volumeSum + GetOutputBusVolume()) * multiplier *
                SndFastDbToLinear(GetVolumeIncludingBus());
  // Equality counts as below, so a fully faded voice with a level of 0 qualifies even when the
  // threshold is 0.
  return g_snd.voiceThresholdLinear >= level;
}

// --- lower-engine answers ------------------------------------------------------------

void CSndPBI::OnVoiceStarted(float durationMs) {
  // The state changes at once, while the rest of the reaction is queued and carried out later. The
  // end notice below works the same way.
  lowerState = SND_VOICE_PLAYING;
  SndQueueDeferredInstanceCommand(this, 3, 0, durationMs);
}

void CSndPBI::DetachSourceAndNotifyEnd(uint32_t code) {
  lowerVoice = nullptr;
  SndQueueDeferredInstanceCommand(this, 4, code, 0);
}

void CSndPBI::MarkVirtual() {
  // Guards the counts: marking twice would raise them twice, while UnmarkVirtual lowers them once.
  if (isVirtual) return;
  isVirtual = true;
  SndVoiceRegistryCountVirtual(+1);
  SndCountingRecord r = CountingRecord();
  node->IncrementVirtualCount(r);
}

void CSndPBI::UnmarkVirtual(bool reapply) {
  if (!isVirtual) return;
  isVirtual = false;
  SndReleaseVoiceLimitSlot(reapply);
  SndCountingRecord r = CountingRecord();
  // Tells the node that the voice is becoming audible again. Term sends the record without this
  // mark, since there the voice is leaving for good.
  r.returningFromVirtual = 1;
  node->DecrementVirtualCount(r);
}

bool CSndPBI::RelocateMedia(const void* bank) {
  if (!bank) return false;
  // When the voice's own media lies in this bank and cannot be moved elsewhere, the answer is true
  // and the effects are not looked at.
  if (media && mediaBank == bank && !FollowMovedMedia()) return true;
  // Its insert effects may read media of the bank too, whether or not the
  // voice's own media lay there.
  return g_lower->ReattachEffectMedia(this, static_cast<const CSndBankRecord*>(bank));
}

bool CSndPBI::FollowMovedMedia() {
  if (!g_snd.bankMgr || !g_lower->CanFollowMedia(this)) return false;
  // The bank going away no longer serves the media: another loaded bank or
  // a prepared copy does, or nothing.
  uint32_t size = 0;
  CSndBankRecord* bank = nullptr;
  // A successful lookup takes a use of the media that must be given back: the new one is dropped
  // if the move fails, the old one if it succeeds.
  const uint8_t* moved = SndBankLoaderGetMedia(g_snd.bankMgr, mediaID, &size, &bank);
  if (!moved) return false;
  // A copy of another size is other media under the same ID: the source's
  // offsets, taken from the old header, need not fit in it.
  if (size != mediaSize || !g_lower->FollowMedia(this, moved, size, media)) {
    SndBankLoaderDropMedia(g_snd.bankMgr, mediaID, bank);
    return false;
  }
  // The old use is dropped only after the lower engine has moved to the new copy, and while
  // mediaBank still names the old bank.
  SndBankLoaderDropMedia(g_snd.bankMgr, mediaID, mediaBank);
  media = moved;
  mediaBank = bank;
  return true;
}

// --- termination ---------------------------------------------------------------------

void CSndPBI::LeaveNote() {
  if (CSndMidiNoteTracker* t = noteTracker) {
    // Cleared before the tracker is called, so a second LeaveNote finds nothing to do.
    noteTracker = nullptr;
    SndMidiNoteTrackerRemoveVoice(t, this);
  }
}

// Takes back what the constructor and Init entered. The node is needed for the counts and the
// voice list, so its reference is given up only after those steps.
void CSndPBI::Term(bool) {
  LeaveNote();
  // The virtual count is lowered here directly, without the slot release that UnmarkVirtual
  // performs.
  if (isVirtual) {
    isVirtual = false;
    SndVoiceRegistryCountVirtual(-1);
    SndCountingRecord r = CountingRecord();
    node->DecrementVirtualCount(r);
  }
  if (!terminated) {
    terminated = true;
    if (nodeLimiter) SndLimiterRemove(nodeLimiter, this, 1);
    if (busLimiter) SndLimiterRemove(busLimiter, this, 2);
    SndLimiterRemove(SndGlobalLimiter(), this, 0);
    nodeLimiter = busLimiter = nullptr;
  }
  ReleaseFades();
  startedInLower = false;
  if (inPlayingID && g_snd.playingIds) SndPlayingIdReleaseInstance(g_snd.playingIds, playingID);
  inPlayingID = false;
  SndSubscriptionListRelease(&subscriptions, &key);
  FreeArray(gains);
  gains = nullptr;
  gainCount = gainCapacity = 0;
  if (SndActivityRecord* a = node->activity) {
    // Walks the links themselves rather than the voices, so the head of the list and a voice in
    // the middle are unlinked in the same way.
    for (CSndPBI** link = &a->voices; *link; link = &(*link)->nextInNode) {
      if (*link != this) continue;
      *link = nextInNode;
      break;
    }
  }
  // A voice that was counted as playing lowers the count; one that failed or ended before that has
  // no count to lower, so only the record is freed if nothing else uses it.
  if (limitsEntered) {
    SndCountingRecord r = CountingRecord();
    node->DecrementPlayCount(r);
    limitsEntered = false;
  } else {
    SndActivityRecordFreeIfUnused(node);
  }
  const bool givenMedia = source && (source->typeWord & 0x100);
  // Media the game supplied with the post was not taken from the bank manager and must not be
  // released to it.
  if (media && !givenMedia && g_snd.bankMgr) SndBankLoaderReleaseMedia(g_snd.bankMgr, mediaID);
  if (mediaBank && (mediaBank->flags & SND_BANKREC_MEDIA_ADDS_REF)) mediaBank->Release(false);
  media = nullptr;
  mediaBank = nullptr;
  ReleasePositioning();
  // Comes after the counting records above, which still carry the game object.
  if (gameObj) SndGameObjectRelease(gameObj);
  gameObj = nullptr;
  node->Release();
  // A description made for this voice alone is cleared and freed with it; a shared one belongs to
  // someone else and is left untouched.
  if (ownsSource) {
    auto* own = const_cast<CSndSourceDescription*>(source);
    SndSourceDescClear(own);
    SND::MemoryMgr::Release(SND::DefaultPoolId(), own);
    source = nullptr;
    ownsSource = false;
  }
}
