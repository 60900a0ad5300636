// The play path (MIDI filter, initial delay, Play down to voice creation),
// the play and control actions, and the hierarchy's registration in the core.
#include <math.h>
#include <string.h>

#include "sound/core/SndBankMgr.h"
#include "sound/core/SndCommandProcessor.h"
#include "sound/core/SndCommands.h"
#include "sound/core/SndContinuation.h"
#include "sound/core/SndEngineGlobals.h"
#include "sound/core/SndMemoryMgr.h"
#include "sound/core/SndRandom.h"
#include "sound/hierarchy/SndEffectItems.h"
#include "sound/hierarchy/SndModulators.h"
#include "sound/hierarchy/SndAttenuation.h"
#include "sound/hierarchy/SndBus.h"
#include "sound/hierarchy/SndContainers.h"
#include "sound/hierarchy/SndDecisionTree.h"
#include "sound/hierarchy/SndDynamicSequence.h"
#include "sound/hierarchy/SndStreamPins.h"
#include "sound/hierarchy/SndHierarchy.h"
#include "sound/hierarchy/SndHierarchyUtil.h"
#include "sound/hierarchy/SndModulatorRegistry.h"
#include "sound/hierarchy/SndVoice.h"

namespace {

using namespace sndhier;

// When set, this function takes the place of SndCreatePlaybackInstanceReal in
// SndCreatePlaybackInstance; null selects the real one.
SndVoiceCreationFn g_voiceSeam;
void* g_voiceCookie;

CSndHierarchyNode* FindNode(SndUniqueID id, bool bus) { return sndhier::FindNode<CSndHierarchyNode>(id, bus); }

// Only shifts the value by a half away from zero and leaves dropping the fraction to the integer
// conversion at the call: 2.5 becomes 3.0 and -2.5 becomes -3.0.
double RoundHalfAway(double v) { return v < 0 ? v - 0.5 : v + 0.5; }

// A seek's position as every target takes it: a fraction within [0, 1] (0
// for one that is not a number), or whole milliseconds, saturated.
float SeekPosition(float v, bool isFraction) {
  // The order of the comparisons matters: a NaN fails v > 0 and so ends up as 0, where a test for
  // v < 0 first would let it through.
  if (isFraction) return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
  return float(SndFloatToI32(v));
}

// Appends an entry at the tail, reusing a freed one where it can. Only a new allocation is checked
// against maximum, since a freed entry was let in under that limit before. The entry's other
// fields are not cleared, so the caller must fill them in. Null means the list is full or memory
// ran out.
template <class E>
E* TakeEntry(CSndMidiNoteTracker::List<E>& l) {
  E* e = l.free;
  if (e) {
    l.free = e->next;
  } else {
    if (l.count >= l.maximum) return nullptr;
    e = static_cast<E*>(SND::MemoryMgr::Allocate(Pool(), sizeof(E)));
    if (!e) return nullptr;
  }
  e->next = nullptr;
  if (l.tail) l.tail->next = e;
  else l.head = e;
  l.tail = e;
  ++l.count;
  return e;
}

// Releases both the live and the freed entries, reading next before each release. What the entries
// point to is not released here; SndMidiNoteTrackerRelease drops the node references before it
// calls this.
template <class E>
void FreeList(CSndMidiNoteTracker::List<E>& l) {
  for (E* e = l.head; e;) {
    E* n = e->next;
    SND::MemoryMgr::Release(Pool(), e);
    e = n;
  }
  for (E* e = l.free; e;) {
    E* n = e->next;
    SND::MemoryMgr::Release(Pool(), e);
    e = n;
  }
  l = {};
}

}  // namespace

// ---------------------------------------------------------------------------
// MIDI note trackers

CSndMidiNoteTracker* SndMidiNoteTrackerCreate() { return SndNew<CSndMidiNoteTracker>(Pool()); }

int32_t SndMidiNoteTrackerAddRef(CSndMidiNoteTracker* t) { return ++t->refCount; }

// The last reference gives back what the tracker holds: one reference per node entry, taken in
// CSndSoundNode::Play, and the game object. Voice entries and delayed plays each hold a reference
// on the tracker, so it cannot reach zero while one of them still counts on it. After a result of
// 0 the pointer is dead.
int32_t SndMidiNoteTrackerRelease(CSndMidiNoteTracker* t) {
  int32_t n = --t->refCount;
  if (n) return n;
  for (auto* e = t->nodes.head; e; e = e->next) e->node->Release();
  if (t->gameObj) SndGameObjectRelease(t->gameObj);
  FreeList(t->nodes);
  FreeList(t->voices);
  FreeList(t->actions);
  SndDelete(Pool(), t);
  return 0;
}

namespace {
// Moves the entry whose item is `item` to the free list; false when none is.
template <class E, class I>
bool Unlist(CSndMidiNoteTracker::List<E>& l, I E::*field, const I item) {
  // prev trails the walk so that removing the last entry can move tail back; otherwise TakeEntry
  // would append behind an entry that now sits on the free list.
  E* prev = nullptr;
  for (E* e = l.head; e; prev = e, e = e->next) {
    if (e->*field != item) continue;
    if (prev) prev->next = e->next;
    else l.head = e->next;
    if (l.tail == e) l.tail = prev;
    e->next = l.free;
    l.free = e;
    --l.count;
    return true;
  }
  return false;
}
}  // namespace

void SndMidiNoteTrackerAddVoice(CSndMidiNoteTracker* t, CSndPBI* voice, uint32_t kind) {
  auto* e = TakeEntry(t->voices);
  // Without an entry no reference is taken either. SndMidiNoteTrackerRemoveVoice then finds
  // nothing and releases nothing, so the count stays balanced.
  if (!e) return;
  e->kind = kind;
  e->voice = voice;
  ++t->refCount;
}

// May destroy the tracker, when the voice's entry held its last reference.
void SndMidiNoteTrackerRemoveVoice(CSndMidiNoteTracker* t, CSndPBI* voice) {
  if (Unlist(t->voices, &CSndMidiNoteTracker::VoiceEntry::voice, voice)) SndMidiNoteTrackerRelease(t);
}

// ---------------------------------------------------------------------------
// MIDI behaviour inherited up the tree

namespace {
// Climbs to the closest node that has the flag, or to the root when none has it. The root
// therefore supplies the settings for a branch without an override, and the result is never null.
const CSndHierarchyNode* Nearest(const CSndHierarchyNode* n, uint32_t flag) {
  while (n->parent && !(n->flags & flag)) n = n->parent;
  return n;
}
}  // namespace

bool SndNodeMidiPlaysOnNoteOn(const CSndHierarchyNode* n) { return Nearest(n, SND_NF_OVERRIDE_MIDI)->PropInt(46) == 1; }

// Both answers come from the same deciding node. A value of 2 in property 46 wins over the flag,
// so the flag counts only for the other values.
float SndNodeMidiNoteOffMode(const CSndHierarchyNode* n) {
  const CSndHierarchyNode* d = Nearest(n, SND_NF_OVERRIDE_MIDI);
  if (d->PropInt(46) == 2) return 1.0f;
  return (d->flags & SND_NF_NOTE_OFF_BREAKS_LOOP) ? 2.0f : 0.0f;
}

// The root note is written even when the result is false, so the caller has to test the result
// before using it.
bool SndNodeMidiNoteTracking(const CSndHierarchyNode* n, int32_t* rootNote) {
  const CSndHierarchyNode* d = Nearest(n, SND_NF_OVERRIDE_NOTE_TRACKING);
  *rootNote = d->PropInt(45);
  return d->flags & SND_NF_NOTE_TRACKING;
}

// ---------------------------------------------------------------------------
// Play path

void SndPlayRequestInit(SndPlayRequest& req) {
  memset(&req, 0, sizeof req);
  // Zero is a valid MIDI channel, so a request without one needs a value outside the channel
  // range.
  req.midiChannel = 255;
}

namespace {
SndRTPCKey MidiKey(const SndPlayRequest& req) {
  SndRTPCKey k;
  k.gameObj = req.gameObj;
  k.playingID = req.playingID;
  k.midiTargetID = req.midiTarget;
  k.midiChannel = req.midiChannel;
  // Note-off (128), note-on (144) and polyphonic aftertouch (160) are the MIDI messages that carry
  // a note number. For other messages the key's note is 255, which no MIDI note can equal.
  bool noted = req.midiStatus == 128 || req.midiStatus == 144 || req.midiStatus == 160;
  k.midiNote = noted ? req.midiNote : 255;
  return k;
}
}  // namespace

// While bit 0 of the flags is set, the ancestors filter the event first, so transposition and
// ranges apply from the root down and each node starts from the note its parent left. Only the
// channel test runs on the way up. A refusal can leave the changes of some ancestors in req, so
// the caller has to give the request up.
SNDRESULT SndNodeFilterMidiEvent(CSndHierarchyNode* node, SndPlayRequest& req) {
  // Masking with 31 keeps the shift inside the 32-bit word. Channel 9 tests bit 9 of property 53,
  // and the initial channel value 255 tests bit 31.
  if (!((uint32_t(node->PropInt(53)) >> (req.midiChannel & 31)) & 1)) return SND_MidiEventFiltered;
  if (req.flags & 1) {
    if (node->parent) {
      SNDRESULT r = SndNodeFilterMidiEvent(node->parent, req);
      if (r != SND_Success) return r;
    }
    // With the flag cleared, nodes further down that get this request filter for themselves alone
    // and do not climb through the ancestors again.
    req.flags &= ~1u;
  }
  // The key is built after the ancestors have run and before this node's own offset, so driven
  // values are looked up under the note the parent passed down.
  SndRTPCKey key = MidiKey(req);
  int32_t note = int32_t(req.midiNote) + node->PropInt(47);
  if (node->Driven(39)) note += SndFloatToI32(RoundHalfAway(node->TargetValue(39, key)));
  // Clamping comes before the range test: note 120 with an offset of 12 gives 132, is held at 127,
  // and still passes a node whose upper limit is 127.
  note = note < 0 ? 0 : note > 127 ? 127 : note;
  if (note < node->PropInt(49) || note > node->PropInt(50)) return SND_MidiEventFiltered;
  int32_t vel = int32_t(req.midiVelocity) + node->PropInt(48);
  if (node->Driven(40)) vel += SndFloatToI32(RoundHalfAway(node->TargetValue(40, key)));
  // The lower bound is 1, not 0, because a note-on with velocity 0 means note-off in MIDI, and the
  // play path tests for a velocity above zero.
  vel = vel < 1 ? 1 : vel > 127 ? 127 : vel;
  if (vel < node->PropInt(51) || vel > node->PropInt(52)) return SND_MidiEventFiltered;
  // Written only after both range tests, so a node that refuses the event leaves its own offsets
  // out of the request.
  req.midiNote = uint8_t(note);
  req.midiVelocity = uint8_t(vel);
  return SND_Success;
}

namespace {

// A play deferred by an initial delay, or the next item of a continuous
// chain: the scheduler runs it as the engine's continuation play, and it
// plays its target with the request it was made from (its chain context
// copied, the chain referenced).
class CSndDelayedPlayAction final : public CSndContinuationPlayAction {
 public:
  // Gives back every reference SndScheduleContinuationPlay took, which is why its failure exits
  // need only release the action. The action has to leave the tracker's list before the tracker is
  // released; otherwise the list could keep a pointer to a destroyed action.
  ~CSndDelayedPlayAction() override {
    if (path) SndPathManagerRemoveUser(path);
    if (CSndMidiNoteTracker* t = request.tracker) {
      Unlist(t->actions, &CSndMidiNoteTracker::ActionEntry::action, static_cast<CSndActionItem*>(this));
      SndMidiNoteTrackerRelease(t);
    }
    SndContinuousContextDestroy(&context);
    SndModulatorDataDestroy(&modulators);
    if (request.creator) request.creator->Release();
  }
  SNDRESULT Execute(CSndPendingAction* pa) override {
    if (CSndPBI* p = predecessor) {
      // Cleared before the call, so the predecessor is not stopped a second time through this
      // action.
      predecessor = nullptr;
      p->Stop(predecessorFadeMs, predecessorCurve);
    }
    // The target is kept by ID and looked up only now, since the node may have gone while the play
    // was waiting.
    CSndHierarchyNode* n = FindNode(targetID, false);
    if (!n) return SND_IDNotFound;
    // Works on a copy, so the stored request keeps its values. What belongs to this run comes from
    // the pending action, and the pointers set below lead into this action's own members, so they
    // are valid only while it lives.
    SndPlayRequest req = request;
    req.gameObj = pa->gameObj;
    req.playingID = pa->playingID;
    req.externals = pa->externals;
    req.sampleOffset = pa->sampleOffset;
    req.playFade = &fade;
    req.carriedPlayFade = playFade;
    req.carriedPauseFade = pauseFade;
    req.carriedPath = path;
    req.carriedModulators = &modulators;
    req.chainContext = context.chain ? &context : nullptr;
    // Flag 4 makes SndNodeApplyInitialDelay skip the delay once. Without it the delayed play would
    // meet the same delay again and be put off each time it ran.
    if (delayApplied) req.flags |= 4;
    SNDRESULT r = SndNodePlayStep(static_cast<CSndSoundTreeNode*>(n), req);
    n->Release();
    return r;
  }
  SndPlayRequest request;
  SndPlayFade fade;
  SndContinuousContext context = {};
  CSndPath* path = nullptr;  // held for the next item
  SndModulatorData modulators = {};  // shared with the next item
  bool delayApplied = true;
  uint32_t predecessorCurve = 4;
};

SNDRESULT ScheduleDelayedPlay(CSndSoundTreeNode* node, const SndPlayRequest& req, uint32_t samples) {
  return SndScheduleContinuationPlay(node->ID(), req, samples, true);
}

}  // namespace

// The added half turns dropping the fraction into rounding: 1.5 ms at 44,100 Hz is 66.15 samples,
// or 66.65 before the conversion.
uint32_t SndMsToSamples(double ms) { return SndFloatToU32(ms * SndEngineSampleRate() * 0.001 + 0.5); }

SNDRESULT SndScheduleContinuationPlay(SndUniqueID target, const SndPlayRequest& req, uint32_t samples,
                                      bool delayApplied) {
  return SndScheduleContinuationPlay(target, req, samples, delayApplied, SndContinuationLaunch{});
}

// Builds an action that owns copies or references of what the request needs later, then wraps it
// in a pending action for the scheduler. The steps that can fail come before the predecessor and
// the fades are attached, so a failed call leaves those as they were.
SNDRESULT SndScheduleContinuationPlay(SndUniqueID target, const SndPlayRequest& req, uint32_t samples,
                                      bool delayApplied, const SndContinuationLaunch& launch) {
  CSndCommandProcessor* p = g_snd.processor;
  if (!p) return SND_Fail;
  auto* a = SndNew<CSndDelayedPlayAction>(Pool());
  if (!a) return SND_Fail;
  a->SetTarget(target, false);
  a->request = req;
  if (a->request.creator) a->request.creator->AddRef();
  // These pointers lead to data of the current call, which may be gone when the action runs. They
  // are cleared here, and the action keeps its own path, modulators, context and fade instead.
  a->request.chainContext = nullptr;
  a->request.carriedPlayFade = a->request.carriedPauseFade = nullptr;
  a->request.carriedPath = nullptr;
  a->request.carriedModulators = nullptr;
  if (launch.modulators) SndModulatorDataShare(&a->modulators, launch.modulators);
  if (CSndMidiNoteTracker* t = a->request.tracker) {
    SndMidiNoteTrackerAddRef(t);
    // A note's play waiting for its delay: the note-off cancels it.
    if (req.midiStatus == 0x90) {
      // When no entry can be had the play is still scheduled. The tracker reference was taken
      // before this and is dropped by the destructor, with or without an entry.
      if (auto* e = TakeEntry(t->actions)) {
        e->mode = 3;
        e->action = a;
      }
    }
  }
  if ((a->path = launch.path)) SndPathManagerAddUser(a->path);
  a->delayApplied = delayApplied;
  if (req.chainContext) {
    SndContinuousContextCopy(&a->context, req.chainContext);
    a->context.chain = req.chainContext->chain;
    if (a->context.chain) SndContinuousChainAddRef(a->context.chain);
  }
  a->fade = req.playFade ? *req.playFade : SndPlayFade{0, 4, 0};
  // The delay property is a signed integer, so a larger count is held at INT32_MAX; a plain cast
  // could turn it negative.
  const int32_t delay = samples > uint32_t(INT32_MAX) ? INT32_MAX : int32_t(samples);
  if (a->SetIntProperty(SND_PROP_DELAY, delay, 0, 0) != SND_Success) {
    // Releasing the action runs its destructor, which undoes the path, tracker, creator, modulator
    // and context steps taken above.
    a->Release();
    return SND_InsufficientMemory;
  }
  auto* pa = SndNew<CSndPendingAction>(Pool(), req.gameObj);
  if (!pa) {
    a->Release();
    return SND_InsufficientMemory;
  }
  pa->action = a;
  pa->playingID = req.playingID;
  pa->externals = req.externals;
  if (pa->externals) SndExternalSourceArrayAddRef(pa->externals);
  // No failure is returned from here on, so a predecessor is tied to the new action only once that
  // action is sure to be scheduled.
  if (launch.predecessor) {
    SndContinuationActionSetPredecessor(a, launch.predecessor, launch.predecessorFadeMs);
    a->predecessorCurve = launch.predecessorCurve;
  }
  // The pending play follows the fades it hands on: a stop fade that ends
  // first cancels it, a pause fade that ends pauses it.
  if (launch.playFade) SndContinuationActionAdoptPlayFade(a, launch.playFade, pa);
  if (launch.pauseFade) SndContinuationActionAdoptPauseFade(a, launch.pauseFade, pa);
  SndScheduleActionPaused(p, pa, launch.pauses);  // takes its own reference on the action
  // The reference from creation goes to a caller that asked for the action, and that caller must
  // release it; otherwise it is dropped here and the scheduler's own reference remains.
  if (launch.actionOut) *launch.actionOut = a;
  else a->Release();
  return SND_Success;
}

// Success means the play goes on now, and SND_PartialSuccess means it has been scheduled for
// later. The delay is the sum of the node's property, its driven value and a random draw; a total
// of zero or less means no delay.
SNDRESULT SndNodeApplyInitialDelay(CSndSoundTreeNode* node, SndPlayRequest& req) {
  // The skip holds for this node alone: with the flag cleared, nodes further down still apply
  // their own delays.
  if (req.flags & 4) {
    req.flags &= ~4u;
    return SND_Success;
  }
  double delay = node->PropFloat(59);
  if (node->Driven(6)) {
    SndRTPCKey k;
    k.gameObj = req.gameObj;
    delay += node->TargetValue(6, k);
  }
  if (const void* r = SndPropBundle::Find(node->ranges, 59, 8)) {
    float mm[2];
    memcpy(mm, r, 8);
    // Both ends can be drawn: for a range of 0.5 to 1.5, a draw of 0 adds 0.5 and a draw of 32767
    // adds 1.5.
    delay += mm[1] == mm[0] ? mm[0] : mm[0] + float(SndRandom15()) / 32767.0f * (mm[1] - mm[0]);
  }
  if (delay <= 0) return SND_Success;
  // The delay is in seconds, so 0.75 at 48,000 Hz makes 36,000 samples.
  const uint32_t samples = SndFloatToU32(RoundHalfAway(delay * SndEngineSampleRate()));
  // A request with a sequence value is not deferred. The delay joins its sample offset and the
  // play carries on down the tree at once.
  if (req.sequenceValue) {
    req.sampleOffset += samples;
    return SND_Success;
  }
  SNDRESULT r = ScheduleDelayedPlay(node, req, samples);
  return r == SND_Success ? SND_PartialSuccess : r;
}

// The filter runs before the delay, so a note that the node refuses is not scheduled at all. A
// play that was put off counts as a success here, and its later run comes back through this
// function.
SNDRESULT SndNodePlayStep(CSndSoundTreeNode* node, SndPlayRequest& req) {
  if (req.midiStatus == 144 && req.midiVelocity) {
    SNDRESULT r = SndNodeFilterMidiEvent(node, req);
    if (r != SND_Success) return r;
  }
  SNDRESULT r = SndNodeApplyInitialDelay(node, req);
  if (r == SND_PartialSuccess) return SND_Success;
  if (r != SND_Success) return r;
  return node->Play(req);
}

// Pass null for fn to go back to real voice creation.
void SndSetVoiceCreationSeam(SndVoiceCreationFn fn, void* cookie) {
  g_voiceSeam = fn;
  g_voiceCookie = cookie;
}

SNDRESULT SndCreatePlaybackInstance(CSndSoundNode* node, const CSndSourceDescription* source,
                                    const SndPlayRequest& req) {
  return g_voiceSeam ? g_voiceSeam(g_voiceCookie, node, source, req)
                     : SndCreatePlaybackInstanceReal(node, source, req);
}

// For a note-on, the note's values are published and the node is entered in the tracker before the
// voice is created. Both happen even for a node that does not play on note-on, so the tracker
// knows of it when the note ends.
SNDRESULT CSndSoundNode::Play(SndPlayRequest& req) {
  if (req.midiStatus == 144 && req.midiVelocity) {
    bool plays = SndNodeMidiPlaysOnNoteOn(this);
    SndRTPCKey key = MidiKey(req);
    if (g_snd.rtpc) {
      g_snd.rtpc->SetValueNoTransition(133, float(req.midiNote), key);
      g_snd.rtpc->SetValueNoTransition(129, float(req.midiVelocity), key);
      // Equal temperament with note 69 at 440 Hz: note 81 is 12 semitones higher and gives 440 * 2
      // = 880.
      g_snd.rtpc->SetValueNoTransition(132, float(440.0 * pow(2.0, (int32_t(req.midiNote) - 69) / 12.0)), key);
    }
    if (CSndMidiNoteTracker* t = req.tracker) {
      if (auto* e = TakeEntry(t->nodes)) {
        e->noteOffMode = SndNodeMidiNoteOffMode(this);
        e->node = this;
        // Matches the release per node entry in SndMidiNoteTrackerRelease, so the node outlives
        // the tracker's pointer to it.
        AddRef();
        // The channel goes in the high byte and the note in the low one: channel 2, note 60 gives
        // 512 + 60 = 572.
        e->channelNote = uint16_t(req.midiChannel << 8 | req.midiNote);
      }
    }
    if (!plays) return SND_MidiEventFiltered;
  }
  return SndCreatePlaybackInstance(this, &source, req);
}

// ---------------------------------------------------------------------------
// Actions

namespace {

// Plays a sound tree node on the pending action's game object, after an optional probability draw.
// A draw that fails returns success, so skipping the play is not reported as an error.
class CSndActionPlay final : public CSndActionItem {
 public:
  CSndActionPlay(uint16_t type, SndUniqueID id) : CSndActionItem(type, id), bankID(0xFFFFFFFFu) {}
  SNDRESULT ReadSpecificParams(const uint8_t*& c, uint32_t& left) override {
    ActionBodyReader r{c, left};
    r.Curve(this);
    bankID = r.U32();
    if (r.bad) return SND_Fail;
    flags |= 0x20;
    return SND_Success;
  }
  uint32_t PlayBankID() const override { return bankID; }
  SNDRESULT Execute(CSndPendingAction* pa) override {
    if (const void* p = SndPropBundle::Find(props, SND_PROP_PROBABILITY, 4)) {
      float prob;
      memcpy(&prob, p, 4);
      // Zero needs its own test: the draw itself can be 0, and 0 > 0 is false, so the sound would
      // sometimes play. For a probability of 25, a draw of 30 skips the play and a draw of 20 lets
      // it through.
      if (prob == 0.0f) return SND_Success;
      double draw = double(SndRandom30()) * 100.0 / double(1u << 30);
      if (draw > prob) return SND_Success;
    }
    CSndHierarchyNode* n = FindNode(targetID, TargetIsBus());
    if (!n) return SND_IDNotFound;
    // A bus is not a CSndSoundTreeNode, so it has to leave before the cast below.
    if (n->IsBusNode()) {
      n->Release();
      return SND_Success;
    }
    // The fade lives on this stack frame. A play that gets deferred copies it, as
    // SndScheduleContinuationPlay does, and does not keep the pointer.
    SndPlayFade fade = {SndActionTransitionTime(this), Curve(), 0};
    SndPlayRequest req;
    SndPlayRequestInit(req);
    req.creator = n;
    req.playFade = &fade;
    req.gameObj = pa->gameObj;
    req.playingID = pa->playingID;
    memcpy(req.playParams, pa->reserved, sizeof req.playParams);
    req.externals = pa->externals;
    if (req.externals) SndExternalSourceArrayAddRef(req.externals);
    req.sampleOffset = pa->sampleOffset;
    req.flags = 3;
    SNDRESULT r = SndNodePlayStep(static_cast<CSndSoundTreeNode*>(n), req);
    n->Release();
    if (req.externals) SndExternalSourceArrayRelease(req.externals);
    return r;
  }
  uint32_t bankID;
};

// Stop, pause, resume, seek and release envelopes share this: the
// exception list and the family flag.
class CSndActionActive : public CSndActionItem {
 public:
  CSndActionActive(uint16_t type, SndUniqueID id) : CSndActionItem(type, id), familyFlag(0) {}
  ~CSndActionActive() override { except.Clear(); }

  // The reference from FindNode keeps the node alive while it executes the record, and is dropped
  // before returning.
  SNDRESULT OnTarget(uint32_t k, CSndPendingAction* pa, float seek = 0, uint8_t seekFlags = 0) {
    CSndHierarchyNode* n = FindNode(targetID, TargetIsBus());
    if (!n) return SND_IDNotFound;
    SndExecuteActionRecord r = Record(k, pa, seek, seekFlags);
    n->ExecuteAction(r);
    n->Release();
    return SND_Success;
  }
  void OnAll(uint32_t k, CSndPendingAction* pa, bool exceptList, float seek = 0, uint8_t seekFlags = 0) {
    SndExecuteActionRecord r = Record(k, pa, seek, seekFlags);
    if (exceptList) r.except = &except;
    // Pausing or resuming everything holds or releases every running fade
    // too (a value fading stays where it is until the resume); a pause of
    // one game object or playing ID leaves the others' fades alone.
    if ((k == 1 || k == 2) && !r.gameObj && !r.playingID && g_snd.transitions)
      for (uint32_t list = 0; list < 2; ++list)
        (k == 1 ? SndTransitionListPauseAll : SndTransitionListResumeAll)(g_snd.transitions, list);
    // The record enters at the top of the tree, through up to two master buses; a null slot is
    // skipped.
    CSndBusNode* masters[2];
    SndGetMasterBuses(masters);
    for (CSndBusNode* b : masters) {
      if (!b) continue;
      if (exceptList) b->ExecuteActionExcept(r);
      else b->ExecuteAction(r);
    }
    // Stop, pause and resume reach the dynamic sequences of the scope too.
    if (k <= 2 && !exceptList && !r.playingID) SndDynamicSequenceGlobalAction(k, r.gameObj);
  }
  // Turns the action into the record that nodes execute. An odd scope value limits it to the
  // pending action's game object, otherwise the object is null. A seek (kind 4) takes effect
  // without a transition, and resumeAll is filled in only for a resume (kind 2).
  SndExecuteActionRecord Record(uint32_t k, CSndPendingAction* pa, float seek, uint8_t seekFlags) const {
    SndExecuteActionRecord r = {};
    r.type = k;
    r.gameObj = Scope() & 1 ? pa->gameObj : nullptr;
    r.playingID = pa->playingIdArg;
    r.transitionMs = k == 4 ? 0 : SndActionTransitionTime(this);
    r.curve = k == 4 ? 4 : Curve();
    r.stateFade = familyFlag;
    r.resumeAll = k == 2 ? familyFlag : 0;
    r.seekValue = seek;
    r.seekFlags = seekFlags;
    return r;
  }
  CSndRegisteredObj* ScopeObject(CSndPendingAction* pa) const { return Scope() & 1 ? pa->gameObj : nullptr; }

  // The record goes to the target, to both master buses, or to both with
  // the exception list, by scope; then the scheduler's pass of the class.
  enum class Reach { Target, All, Except };
  virtual void OnPending(CSndCommandProcessor*, Reach, const SndObjectKey*, CSndRegisteredObj*, SndPlayingID) {}
  // Handles what is already playing first and the actions still waiting in the scheduler second.
  // The kinds passed as k are 0 stop, 1 pause, 2 resume and 4 seek; a scope not listed does
  // nothing and succeeds.
  SNDRESULT RunByScope(uint32_t k, CSndPendingAction* pa, float seek = 0, uint8_t seekFlags = 0) {
    CSndCommandProcessor* p = g_snd.processor;
    CSndRegisteredObj* o = ScopeObject(pa);
    switch (Scope()) {
      case SND_SCOPE_TARGET_ALL:
      case SND_SCOPE_TARGET_OBJECT: {
        // A missing node does not end the case early: the waiting actions are still handled by
        // key, and the node's error is returned afterwards.
        SNDRESULT r = OnTarget(k, pa, seek, seekFlags);
        SndObjectKey key = {targetID, TargetIsBus()};
        if (p) OnPending(p, Reach::Target, &key, o, pa->playingIdArg);
        return r;
      }
      case SND_SCOPE_ALL:
      case SND_SCOPE_ALL_OBJECT:
        OnAll(k, pa, false, seek, seekFlags);
        if (p) OnPending(p, Reach::All, nullptr, o, pa->playingIdArg);
        return SND_Success;
      case SND_SCOPE_ALL_EXCEPT:
      case SND_SCOPE_ALL_EXCEPT_OBJECT:
        OnAll(k, pa, true, seek, seekFlags);
        if (p) OnPending(p, Reach::Except, nullptr, o, pa->playingIdArg);
        return SND_Success;
      default:
        return SND_Success;
    }
  }
  // The body is read in the order it is stored: curve, the optional extra byte, then the
  // exceptions. The reader's state is checked before the list, so a short body fails without its
  // exceptions being read.
  SNDRESULT ReadCurveAndExceptions(const uint8_t*& c, uint32_t& left, uint8_t* extra) {
    ActionBodyReader r{c, left};
    r.Curve(this);
    if (extra) *extra = r.U8();
    if (r.bad) return SND_Fail;
    return r.Exceptions(except);
  }

  SndExceptionList except;
  uint8_t familyFlag;
};

class CSndActionStop final : public CSndActionActive {
 public:
  using CSndActionActive::CSndActionActive;
  SNDRESULT ReadSpecificParams(const uint8_t*& c, uint32_t& left) override {
    return ReadCurveAndExceptions(c, left, nullptr);
  }
  SNDRESULT Execute(CSndPendingAction* pa) override { return RunByScope(0, pa); }
  // What waits under the target (or everything, or all but the list) is
  // cancelled.
  void OnPending(CSndCommandProcessor* p, Reach reach, const SndObjectKey* key, CSndRegisteredObj* o,
                 SndPlayingID id) override {
    // Waiting actions are matched by target key, by object and playing ID alone, or by the
    // exception list, in step with what the record reached.
    if (reach == Reach::Target) SndCancelPendingActionsForNode(p, key, o, id);
    else if (reach == Reach::All) SndCancelPendingActionsForObject(p, o, id);
    else SndCancelPendingActionsExcept(p, o, &except, id);
  }
};

class CSndActionPause final : public CSndActionActive {
 public:
  // The value 1 stands until the body is read, so an action made without a body also holds waiting
  // resume actions.
  CSndActionPause(uint16_t type, SndUniqueID id) : CSndActionActive(type, id), includeResumes(1) {}
  SNDRESULT ReadSpecificParams(const uint8_t*& c, uint32_t& left) override {
    return ReadCurveAndExceptions(c, left, &includeResumes);
  }
  SNDRESULT Execute(CSndPendingAction* pa) override { return RunByScope(1, pa); }
  void OnPending(CSndCommandProcessor* p, Reach reach, const SndObjectKey* key, CSndRegisteredObj* o,
                 SndPlayingID id) override {
    // When the scope is everything, key is null, and the same call is used without a target.
    if (reach == Reach::Except) SndPausePendingActionsExcept(p, o, &except, includeResumes != 0, id);
    else SndPausePendingActionsForNode(p, key, o, includeResumes != 0, id);
  }
  uint8_t includeResumes;
};

class CSndActionResume final : public CSndActionActive {
 public:
  using CSndActionActive::CSndActionActive;
  SNDRESULT ReadSpecificParams(const uint8_t*& c, uint32_t& left) override {
    // The byte read here lands in familyFlag, so it reaches both the nodes, through Record, and
    // the waiting actions, through OnPending.
    return ReadCurveAndExceptions(c, left, &familyFlag);
  }
  SNDRESULT Execute(CSndPendingAction* pa) override { return RunByScope(2, pa); }
  // With the master flag paused actions resume at once, else one level.
  void OnPending(CSndCommandProcessor* p, Reach reach, const SndObjectKey* key, CSndRegisteredObj* o,
                 SndPlayingID id) override {
    if (reach == Reach::Except) SndResumePendingActionsExcept(p, o, &except, familyFlag != 0, id);
    else SndResumePendingActionsForNode(p, key, o, familyFlag != 0, id);
  }
};

// Sends kind 5 to one node. Scopes without a target are refused, and because RunByScope is not
// used, waiting actions are left alone.
class CSndActionReleaseEnvelopes final : public CSndActionActive {
 public:
  using CSndActionActive::CSndActionActive;
  SNDRESULT Execute(CSndPendingAction* pa) override {
    if (Scope() != SND_SCOPE_TARGET_ALL && Scope() != SND_SCOPE_TARGET_OBJECT) return SND_Fail;
    return OnTarget(5, pa);
  }
};

// Moves what is playing to a position with an optional random spread. OnPending is not overridden,
// so waiting actions are unaffected.
class CSndActionSeek final : public CSndActionActive {
 public:
  using CSndActionActive::CSndActionActive;
  SNDRESULT ReadSpecificParams(const uint8_t*& c, uint32_t& left) override {
    ActionBodyReader r{c, left};
    isFraction = r.U8();
    position = r.F32();
    rangeMin = r.F32();
    rangeMax = r.F32();
    snap = r.U8();
    if (r.bad) return SND_Fail;
    return r.Exceptions(except);
  }
  SNDRESULT Execute(CSndPendingAction* pa) override {
    float v = position + rangeMin;
    // The range is added to the position: position 1000 with a range of -100 to 100 starts from
    // 900, and a full draw of 32767 brings it to 1100. Equal ends skip the draw and use up no
    // random number.
    if (rangeMax != rangeMin) v += float(SndRandom15()) / 32767.0f * (rangeMax - rangeMin);
    // The limits of SeekPosition apply after the spread, so a fraction of 0.9 plus 0.3 ends at 1.
    // Bit 0 of the flags marks a fraction and bit 1 a snap; both together give 3.
    return RunByScope(4, pa, SeekPosition(v, isFraction), uint8_t((isFraction ? 1 : 0) | (snap ? 2 : 0)));
  }
  uint8_t isFraction = 0, snap = 0;
  float position = 0, rangeMin = 0, rangeMax = 0;
};

// Goes to the target node whatever the scope; the scope decides only whether one game object or
// all are meant. Plays still waiting under the target are told as well, otherwise they would begin
// looping later.
class CSndActionStopLooping final : public CSndActionItem {
 public:
  using CSndActionItem::CSndActionItem;
  SNDRESULT Execute(CSndPendingAction* pa) override {
    CSndHierarchyNode* n = FindNode(targetID, TargetIsBus());
    if (!n) return SND_IDNotFound;
    SndExecuteActionRecord r = {};
    r.type = 3;
    r.gameObj = Scope() & 1 ? pa->gameObj : nullptr;
    r.playingID = pa->playingIdArg;
    r.curve = 4;
    r.node = n;
    n->ExecuteAction(r);
    SndObjectKey key = {targetID, TargetIsBus()};
    if (g_snd.processor) SndStopLoopingPendingActions(g_snd.processor, &key, r.gameObj, r.playingID);
    n->Release();
    return SND_Success;
  }
};

// Gives each action class a plain function with the same signature, which SndRegisterActionCreator
// can store; a constructor has no address to pass.
template <class T>
CSndActionItem* Make(uint16_t type, SndUniqueID id) {
  return SndNew<T>(Pool(), type, id);
}

// --- registration ------------------------------------------------------------

template <class N, N* (*Create)(SndUniqueID)>
CSndIndexedObject* ReadTreeNode(SndUniqueID id, const uint8_t* body, uint32_t size, SNDRESULT* result,
                                SNDRESULT (*read)(N*, const uint8_t*, uint32_t)) {
  N* n = Create(id);
  if (!n) {
    *result = SND_InsufficientMemory;
    return nullptr;
  }
  SNDRESULT r = read(n, body, size);
  if (r != SND_Success) {
    *result = r;
    // A node that fails to read is dropped with its creation reference and the reason goes into
    // *result. On success *result is not written, so its earlier value stands.
    n->Release();
    return nullptr;
  }
  return n;
}

SNDRESULT ReadSoundBody(CSndSoundNode* n, const uint8_t* body, uint32_t size) {
  return SndSoundNodeSetInitialValues(n, body, size, false);
}

CSndIndexedObject* ReadSound(SndUniqueID id, const uint8_t* body, uint32_t size, SNDRESULT* result) {
  return ReadTreeNode<CSndSoundNode, SndSoundNodeCreate>(id, body, size, result, ReadSoundBody);
}
// A sound loaded by another bank is read again, effects only, until its
// source has media: the source, and the rendered flags of its effects.
SNDRESULT RereadSound(CSndIndexedObject* existing, const uint8_t* body, uint32_t size) {
  // Only kind 4 may be cast to CSndSoundNode below. Another kind under the same ID has nothing to
  // read again and counts as a success.
  if (existing->QueryKind() != 4) return SND_Success;
  auto* n = static_cast<CSndSoundNode*>(existing);
  if (n->source.SourceType() != 0 && (n->source.typeWord & 0x80)) return SND_Success;
  return SndSoundNodeSetInitialValues(n, body, size, true);
}

CSndIndexedObject* ReadGrouping(SndUniqueID id, const uint8_t* body, uint32_t size, SNDRESULT* result) {
  return ReadTreeNode<CSndGroupingNode, SndGroupingNodeCreate>(id, body, size, result,
                                                               SndGroupingNodeSetInitialValues);
}
CSndIndexedObject* ReadAttenuation(SndUniqueID id, const uint8_t* body, uint32_t size, SNDRESULT* result) {
  CSndAttenuation* a = SndAttenuationCreate(id);
  if (!a) {
    *result = SND_InsufficientMemory;
    return nullptr;
  }
  // Follows the same contract as ReadTreeNode: null with *result set on failure, otherwise an
  // object whose creation reference goes to the caller.
  SNDRESULT r = SndAttenuationSetInitialValues(a, body, size);
  if (r != SND_Success) {
    *result = r;
    a->Release();
    return nullptr;
  }
  return a;
}
// ReadTreeNode needs a creator that takes only an ID, so this function, CreateBus and CreateAuxBus
// fix the extra argument of theirs.
CSndRandomSequenceNode* CreateRandomSequence(SndUniqueID id) { return SndRandomSequenceCreate(id, 1); }
CSndIndexedObject* ReadRandomSequence(SndUniqueID id, const uint8_t* body, uint32_t size, SNDRESULT* result) {
  return ReadTreeNode<CSndRandomSequenceNode, CreateRandomSequence>(id, body, size, result,
                                                                    SndRandomSequenceSetInitialValues);
}
CSndIndexedObject* ReadSwitch(SndUniqueID id, const uint8_t* body, uint32_t size, SNDRESULT* result) {
  return ReadTreeNode<CSndSwitchNode, SndSwitchNodeCreate>(id, body, size, result, SndSwitchNodeSetInitialValues);
}
CSndIndexedObject* ReadLayerContainer(SndUniqueID id, const uint8_t* body, uint32_t size, SNDRESULT* result) {
  return ReadTreeNode<CSndLayerContainerNode, SndLayerContainerCreate>(id, body, size, result,
                                                                       SndLayerContainerSetInitialValues);
}
CSndIndexedObject* ReadDialogueEvent(SndUniqueID id, const uint8_t* body, uint32_t size, SNDRESULT* result) {
  CSndDialogueEventItem* item = SndDialogueEventCreate(id);
  if (!item) {
    *result = SND_InsufficientMemory;
    return nullptr;
  }
  SNDRESULT r = SndDialogueEventReadBody(item, body, size);
  if (r != SND_Success) {
    *result = r;
    item->Release();
    return nullptr;
  }
  return item;
}
CSndBusNode* CreateBus(SndUniqueID id) { return SndBusNodeCreate(id, false); }
CSndBusNode* CreateAuxBus(SndUniqueID id) { return SndBusNodeCreate(id, true); }
CSndIndexedObject* ReadBus(SndUniqueID id, const uint8_t* body, uint32_t size, SNDRESULT* result) {
  // The first bus read since the master bus went (or since start) begins a
  // new bus tree: the master buses are chosen again.
  if (g_snd.bankMgr && !g_snd.bankMgr->masterBusDefined) SndClearMasterBuses();
  return ReadTreeNode<CSndBusNode, CreateBus>(id, body, size, result, SndBusNodeSetInitialValues);
}
CSndIndexedObject* ReadAuxBus(SndUniqueID id, const uint8_t* body, uint32_t size, SNDRESULT* result) {
  return ReadTreeNode<CSndBusNode, CreateAuxBus>(id, body, size, result, SndBusNodeSetInitialValues);
}

// A node counts as under itself. That comparison uses IDs alone and so works when neither node is
// loaded; the ancestor test needs both, and a missing one gives false.
bool NodeUnder(SndUniqueID target, bool targetIsBus, const SndObjectKey* node) {
  if (target == node->id && targetIsBus == node->isBus) return true;
  CSndHierarchyNode* t = FindNode(target, targetIsBus);
  if (!t) return false;
  CSndHierarchyNode* other = FindNode(node->id, node->isBus);
  bool under = other && SndNodeHasAncestor(t, other);
  if (other) other->Release();
  t->Release();
  return under;
}

// The list is asked about the ID first, which also covers a target that is not loaded. After that
// the walk runs from the node to the root, so excepting a parent excepts everything beneath it.
bool NodeExcepted(SndUniqueID target, bool targetIsBus, const SndExceptionList* list) {
  if (list->Contains(target, targetIsBus)) return true;
  CSndHierarchyNode* t = FindNode(target, targetIsBus);
  if (!t) return false;
  bool excepted = false;
  for (CSndHierarchyNode* n = t; n && !excepted; n = n->parent) excepted = SndIsNodeInExceptList(n, list);
  t->Release();
  return excepted;
}

// A null object stops everything. The stop carries no playing ID and a transition of 0 ms.
void StopAllHook(CSndRegisteredObj* o) {
  CSndBusNode* masters[2];
  SndGetMasterBuses(masters);
  for (CSndBusNode* b : masters)
    if (b) SndNodeExecuteStop(b, o, 0, 0, 4);
  // The dynamic sequences of the scope stop too.
  SndDynamicSequenceGlobalAction(0, o);
}

// The game object of a record: -1 is every object (null); one that is not
// registered makes the record do nothing (false).
bool RecordObject(SndGameObjectID id, CSndRegisteredObj** out) {
  *out = nullptr;
  if (id == SND_INVALID_GAME_OBJECT) return true;
  *out = g_snd.gameObjects ? SndGameObjectRegistryGet(g_snd.gameObjects, id) : nullptr;
  // A non-null object comes with a reference that the caller must drop, as EventRecord does.
  return *out != nullptr;
}

// Each play action's target executes the record; the event's other actions
// have their waiting instances paused, resumed or cancelled (kinds 1, 2,
// else), when asked.
void OnEventActions(const CSndEventItem* event, SndExecuteActionRecord r, int32_t pendingKind) {
  CSndCommandProcessor* p = g_snd.processor;
  for (CSndActionItem* a = event->pActions; a; a = a->pNextInEvent) {
    if (a->Code() != 0x04) {
      // A negative kind, which seeks use, leaves the waiting instances as they are.
      if (!p || pendingKind < 0) continue;
      if (pendingKind == 1) SndPauseInstancesOfActionByKey(p, a->ID(), r.playingID);
      else if (pendingKind == 2) SndResumeInstancesOfActionByKey(p, a->ID(), r.playingID);
      else SndCancelPendingInstancesOfActionByKey(p, a->ID(), r.playingID);
      continue;
    }
    // A play action whose target is not loaded is passed over, and the event's remaining actions
    // still run.
    CSndHierarchyNode* n = FindNode(a->targetID, a->TargetIsBus());
    if (!n) continue;
    n->ExecuteAction(r);
    n->Release();
  }
}

// Both record types begin with the event pointer, so it can be read before the type is known. The
// fields are copied out with memcpy because the body is a plain byte stream with no promise of
// alignment.
void EventRecord(uint16_t type, const uint8_t* body) {
  SndExecuteActionRecord r = {};
  CSndIndexedObject* event;
  memcpy(&event, body, sizeof event);
  if (!event) return;
  int32_t pendingKind = -1;
  SndGameObjectID objectID;
  if (type == SND_CMD_EVENT_ACTION) {
    SndCmdEventAction b;
    memcpy(&b, body, sizeof b);
    objectID = b.gameObj;
    // Kinds other than 1 and 2 become 0, a stop, and the same value then decides what happens to
    // the waiting instances.
    r.type = b.kind == 1 || b.kind == 2 ? b.kind : 0;
    r.playingID = b.playingID;
    r.transitionMs = b.durationMs;
    r.curve = b.curve;
    pendingKind = int32_t(r.type);
  } else {
    SndCmdEventSeek b;
    memcpy(&b, body, sizeof b);
    objectID = b.gameObj;
    r.type = 4;
    r.playingID = b.playingID;
    r.curve = 4;
    r.seekValue = SeekPosition(b.position, b.isFraction);
    r.seekFlags = uint8_t((b.isFraction ? 1 : 0) | (b.snapToMarker ? 2 : 0));
  }
  // A record for an object that is no longer registered ends here; going on with a null object
  // would apply it to every object.
  if (!RecordObject(objectID, &r.gameObj)) return;
  OnEventActions(static_cast<const CSndEventItem*>(event), r, pendingKind);
  if (r.gameObj) SndGameObjectRelease(r.gameObj);
}

void PlaybackRecord(uint16_t type, const uint8_t* body, bool execute) {
  switch (type) {
    case SND_CMD_EVENT_ACTION:
    case SND_CMD_EVENT_SEEK:
      if (execute) EventRecord(type, body);
      break;
    case SND_CMD_MUTE_FLAGGED_BUSES: {
      SndCmdMuteFlaggedBuses b;
      memcpy(&b, body, sizeof b);
      if (!execute) break;
      if (b.on) SndMuteFlaggedBuses();
      else SndUnmuteFlaggedBuses();
      break;
    }
    default:
      // Called even when execute is false, and the flag goes along with it, so the playback code
      // sees the records that are not to be run.
      SndPlaybackRecord(type, body, execute);
      break;
  }
}

// The object is null, so the stop is narrowed by the playing ID alone and reaches it on whichever
// object it plays.
void StopPlayingIdHook(SndPlayingID id, int32_t ms, uint32_t curve) {
  CSndBusNode* masters[2];
  SndGetMasterBuses(masters);
  for (CSndBusNode* b : masters)
    if (b) SndNodeExecuteStop(b, nullptr, id, ms, curve);
}

// Unpreparing gives no result, so it is reported as a success; only preparing can fail.
SNDRESULT PrepareNodeMedia(SndUniqueID node, bool prepare) {
  if (prepare) return SndPrepareNodeByID(node);
  SndUnprepareNodeByID(node);
  return SND_Success;
}

}  // namespace

// Connects the hierarchy to the core through tables of readers, action creators and hooks. It must
// run before a bank is loaded, because items and actions are built through these entries. The
// numbers are the type codes under which the core looks them up, so each has to match the class it
// is given: 0x04, for example, is also the code OnEventActions tests to recognise a play action.
void SndHierarchyRegister() {
  SndEffectItemsRegister();
  SndModulatorsRegister();
  SndSetHierarchyItemReader(2, ReadSound);
  SndSetHierarchyItemReader(5, ReadRandomSequence);
  SndSetHierarchyItemReader(6, ReadSwitch);
  SndSetHierarchyItemReader(7, ReadGrouping);
  SndSetHierarchyItemReader(9, ReadLayerContainer);
  SndSetHierarchyItemReader(15, ReadDialogueEvent);
  // Sounds are the only type here that is read again when it already exists.
  SndSetHierarchyItemRereader(2, RereadSound);
  SndSetHierarchyItemReader(8, ReadBus);
  SndSetHierarchyItemReader(20, ReadAuxBus);
  SndSetHierarchyItemReader(14, ReadAttenuation);
  SndRegisterActionCreator(0x01, Make<CSndActionStop>);
  SndRegisterActionCreator(0x02, Make<CSndActionPause>);
  SndRegisterActionCreator(0x03, Make<CSndActionResume>);
  SndRegisterActionCreator(0x04, Make<CSndActionPlay>);
  SndRegisterActionCreator(0x1C, Make<CSndActionStopLooping>);
  SndRegisterActionCreator(0x1E, Make<CSndActionSeek>);
  SndRegisterActionCreator(0x1F, Make<CSndActionReleaseEnvelopes>);
  SndSetNodeHierarchyHooks(NodeUnder, NodeExcepted);
  SndSetPlaybackStopHooks(StopAllHook, StopPlayingIdHook);
  SndSetPlaybackRecordHook(PlaybackRecord);
  SndSetEventDestroyHook(SndUnpinAllOfEvent);
  SndSetNodeMediaPrepareHook(PrepareNodeMedia);
  SndRegisterValueActions();
  SndVoicesInstall();
}

namespace {
// Every program that links the hierarchy has it installed.
struct SndHierarchyAutoRegister {
  // Runs during static initialisation, where the order between source files is not fixed. The
  // registration calls must therefore not depend on objects that another file constructs at
  // start-up.
  SndHierarchyAutoRegister() { SndHierarchyRegister(); }
} g_autoRegister;
}  // namespace
