/*
 * Runs the LFO and envelope modulators that drive sound parameters. Triggering a target finds the
 * modulators that drive it and creates or retriggers a context for each one's key; contexts join
 * one active list, which is evaluated once per frame in groups, pushed to the subscribers and then
 * cleared of what has finished. A context is reference counted and shared by its modulator's
 * instance table, the active list and the data lists of voices. Ending it clears its modulator
 * pointer and gives back what it holds, while its memory goes with the last reference. Volumes
 * (parameters 0 and 36) are not pushed: voices read them as linear gain mappings.
 */
#include "sound/hierarchy/SndModulatorRegistry.h"

#include <math.h>
#include <string.h>

#include <initializer_list>

#include "sound/core/SndCommandProcessor.h"
#include "sound/core/SndEngineGlobals.h"
#include "sound/core/SndGrowArray.h"
#include "sound/core/SndMemoryMgr.h"
#include "sound/core/SndModulatorSeam.h"
#include "sound/hierarchy/SndContainers.h"
#include "sound/hierarchy/SndVoice.h"

namespace {

SndPoolId Pool() { return SND::DefaultPoolId(); }

constexpr uint32_t kBuckets = 193;
// A modulator driving a modulator driving ... fires this deep at most (a
// bank may make them drive each other in a circle).
constexpr uint32_t kMaxTriggerDepth = 8;

// The modulators that drive some parameter of one target, each referenced.
struct TargetRecord {
  TargetRecord* next;
  // Matched by address alone, so a trigger has to pass the very pointer the subscription carries,
  // which for a node or a layer is its RTPC target base, not the object itself.
  const void* target;
  CSndModulator** modulators;
  uint32_t count, capacity;
};

// The engine evaluates the contexts of one kind in groups of up to 16:
// each group holds their output records and one aligned buffer with a
// slice for each member that runs at audio rate. Groups are kept from frame
// to frame; a context's current output points into its group.
constexpr uint32_t kGroupSize = 16;

struct ModulatorGroup {
  ModulatorGroup* next;
  // Set back to 0 for each frame. Groups in use come first in the list, so evaluation stops at the
  // first group with a count of 0.
  uint32_t count;
  // The sum over the audio-rate members: three of them with a frame of 512 samples need 1536.
  uint32_t bufferNeed;      // floats
  uint32_t bufferCapacity;  // floats
  float* buffer;
  // Borrowed pointers, filled anew each frame from the active list, which holds the references.
  CSndModulatorCtx* members[kGroupSize];
  SndModulatorOutput outputs[kGroupSize];
};

struct GroupList {
  ModulatorGroup* head;
  ModulatorGroup* last;  // the last group used this frame
};

struct Registry {
  TargetRecord* buckets[kBuckets];
  uint32_t count;
  // The engine's active contexts.
  CSndModulatorCtx* head;
  CSndModulatorCtx* tail;
  uint32_t activeCount;
  GroupList groups[2];  // by kind: LFOs, envelopes
};
Registry g_reg = {};

// 193 is prime, so the alignment that addresses have in common does not leave whole runs of
// buckets empty.
uint32_t Bucket(const void* target) { return uint32_t(reinterpret_cast<uintptr_t>(target) % kBuckets); }

TargetRecord* FindRecord(const void* target) {
  for (TargetRecord* r = g_reg.buckets[Bucket(target)]; r; r = r->next)
    if (r->target == target) return r;
  return nullptr;
}

CSndIndexTable* ModulatorTable() {
  CSndObjectIndex* idx = SndGetObjectIndex();
  return idx ? &idx->tables[SND_TABLE_MODULATORS] : nullptr;
}

// Holds the modulator table's lock for a scope. The same lock guards the target records and the
// subscriber lists, so code that changes either takes it too. Without an object index nothing is
// locked.
struct TableLock {
  CSndIndexTable* t;
  TableLock() : t(ModulatorTable()) {
    if (t) SndMutexLock(&t->lock);
  }
  ~TableLock() {
    if (t) SndMutexUnlock(&t->lock);
  }
};

// The result carries a reference the caller has to release; null without an index or for an
// unknown ID.
CSndModulator* FindModulator(uint32_t id) {
  CSndIndexTable* t = ModulatorTable();
  return t ? static_cast<CSndModulator*>(t->FindAndRetain(id)) : nullptr;
}

bool KeyEqual(const SndRTPCKey& a, const SndRTPCKey& b) { return SndRTPCKeyEqual(a, b); }

// Whether key k lies within the scope s (an any field of s matches all).
bool KeyWithin(const SndRTPCKey& k, const SndRTPCKey& s) {
  // The test is one-sided. The scope {object A, rest any} takes in the key {A, playing ID 7, note
  // 60}, but a key whose playing ID is 0 does not lie within a scope that asks for playing ID 7.
  return (!s.gameObj || s.gameObj == k.gameObj) && (!s.playingID || s.playingID == k.playingID) &&
         (!s.midiTargetID || s.midiTargetID == k.midiTargetID) &&
         (s.midiChannel == 255 || s.midiChannel == k.midiChannel) &&
         (s.midiNote == 255 || s.midiNote == k.midiNote) && (!s.pbi || s.pbi == k.pbi);
}

// --- instance tables ------------------------------------------------------------

int32_t FindInstance(const CSndModulator* m, const SndRTPCKey& key) {
  for (uint32_t i = 0; i < m->instanceCount; ++i)
    if (KeyEqual(m->instances[i].key, key)) return int32_t(i);
  return -1;
}

// The key's slot, created empty when missing; -1 when memory runs out.
int32_t InsertInstance(CSndModulator* m, const SndRTPCKey& key) {
  const int32_t found = FindInstance(m, key);
  if (found >= 0) return found;
  // The slot array and instanceKeys hold the same keys; the second serves the override test when
  // values are pushed. The count goes up only after both steps worked, so a failure leaves no
  // half-made slot.
  if (!SndGrowArray(m->instances, m->instanceCount, m->instanceCapacity, 4)) return -1;
  if (!SndRtpcValueTableInsert(&m->instanceKeys, key)) return -1;
  m->instances[m->instanceCount] = {key, nullptr};
  return int32_t(m->instanceCount++);
}

// Takes the slot out; the caller owns the reference it held.
void RemoveInstanceAt(CSndModulator* m, uint32_t i) {
  // The key is read out of the slot before the slot is overwritten. The last slot then moves into
  // place i (removing 1 of 4 puts slot 3 at 1), so a loop that removes must look at i again
  // instead of advancing.
  SndRtpcValueTableRemove(&m->instanceKeys, m->instances[i].key);
  m->instances[i] = m->instances[--m->instanceCount];
}

void FreeInstances(CSndModulator* m) {
  for (uint32_t i = 0; i < m->instanceCount; ++i)
    if (m->instances[i].ctx) m->instances[i].ctx->Release();
  m->instanceCount = 0;
  SND::MemoryMgr::Release(Pool(), m->instances);
  m->instances = nullptr;
  m->instanceCapacity = 0;
  SndRtpcValueTableClear(&m->instanceKeys);
}

// --- contexts ---------------------------------------------------------------------

bool Dead(const CSndModulatorCtx* c) {
  // Contexts of the scopes up to SND_MODSCOPE_NOTE live only as long as a voice's data list holds
  // them; wider ones go on without voices until they finish or are ended.
  return !c->modulator || c->state == SND_MODCTX_FINISHED ||
         (c->scope <= SND_MODSCOPE_NOTE && c->attachedVoices == 0);
}

CSndModulatorCtx* NewContext(uint32_t kind) {
  auto* c = static_cast<CSndModulatorCtx*>(SND::MemoryMgr::Allocate(Pool(), sizeof(CSndModulatorCtx)));
  if (!c) return nullptr;
  memset(static_cast<void*>(c), 0, sizeof *c);
  c->kind = kind;
  // This reference belongs to the creator. TriggerOne gives it up once the table and the active
  // list have taken their own.
  c->refCount = 1;
  // Zero is a valid MIDI channel and note, so the cleared memory does not say "none"; 255 does.
  c->note = c->channel = 255;
  c->releasePoint = SND_MODULATOR_NO_RELEASE;
  return c;
}

// Chooses audio or control rate; an audioLength of 0 means control rate. With a frame of 1024
// samples an LFO goes to audio rate above 12000 / 1024, about 11.7, and an envelope when the
// shorter of attack and decay is under 2048 samples. It must run again whenever frequency, attack
// or decay changes.
void UpdateRateMode(CSndModulatorCtx* c) {
  const uint32_t frame = SndEngineSamplesPerFrame();
  bool audio = false;
  if (c->modulator && c->modulator->audioRate) {
    if (c->kind == SND_MODULATOR_LFO) {
      audio = c->lfo.frequency > 12000.0f / float(frame);
    } else {
      const uint32_t shorter = c->env.attack < c->env.decay ? c->env.attack : c->env.decay;
      audio = shorter < 2 * frame;
    }
  }
  c->audioLength = audio ? frame : 0;
}

void Prime(CSndModulatorCtx* c) {
  if (c->kind == SND_MODULATOR_LFO) {
    c->previous = 0.0f;
    if (c->lfo.attack == 0) {
      // The sample is drawn from a copy, so the context's own oscillator stays where it was and
      // the first frame still starts at its beginning.
      SndLfoOscillator osc = c->lfo.osc;
      float one = 0.0f;
      SndLfoGenerate(&osc, &one, 1, 1.0f, 1.0f, c->lfo.pulseWidth);
      c->previous = one;
    }
    return;
  }
  // This test has to come before the next line. A fresh envelope without attack gets a start level
  // there, and would lose its frame offset if the level were set first.
  if (c->env.startLevel != 0.0f) c->startOffset = 0;
  // Without an attack the envelope starts where the attack would have ended: at 1.0 when a decay
  // follows, or at the sustain level when the decay is 0 as well.
  if (c->env.attack == 0) c->env.startLevel = c->env.decay == 0 ? c->env.sustainLevel : 1.0f;
}

void EndContext(CSndModulatorCtx* c);

// Remembers a node, once and with a reference, so that StopWhatItDrove can stop it when there is
// no note tracker. EndContext gives the references back. A null node is ignored, and without
// memory the node is not attached.
void Attach(CSndModulatorCtx* c, CSndHierarchyNode* n) {
  if (!n) return;
  for (uint32_t i = 0; i < c->attachedCount; ++i)
    if (c->attached[i] == n) return;
  if (!SndGrowArray(c->attached, c->attachedCount, c->attachedCapacity)) return;
  n->AddRef();
  c->attached[c->attachedCount++] = n;
}

// Starts a new or retriggered context.
void StartContext(CSndModulatorCtx* c, CSndModulator* m, const SndModulatorTrigger& t) {
  // A retrigger from another note or playing ID first ends the old run, which returns its tracker
  // and node references before new ones are taken. `previous` is left alone by this, so an
  // envelope can be computed from the level it had reached. A new context has neither field set
  // and passes through.
  if ((c->tracker && c->tracker != t.tracker) || (c->playingID && c->playingID != t.playingID)) EndContext(c);
  const uint8_t status = t.midiEvent[0] & 0xF0;
  // Note-off, note-on and polyphonic pressure are the channel messages whose first data byte is a
  // note number; for others the note stays 255.
  const bool noted = status == 0x80 || status == 0x90 || status == 0xA0;
  c->modulator = m;
  c->state = SND_MODCTX_RUNNING;
  c->age = 0;
  c->startOffset = t.frameOffset > 0 ? uint32_t(t.frameOffset) : 0;
  c->gameObj = nullptr;
  c->midiTarget = t.midiTarget;
  c->channel = t.midiEvent[1];
  c->note = 255;
  c->scope = uint8_t(m->Scope());
  if (c->scope != SND_MODSCOPE_GLOBAL) {
    c->gameObj = t.gameObj;
    if (c->scope == SND_MODSCOPE_VOICE) c->voice = t.voice;
    if (c->scope <= SND_MODSCOPE_NOTE) {
      if (noted) c->note = t.midiEvent[2];
      // A tracker still held here is the trigger's own, since a different one was let go at the
      // top, so the reference is taken once.
      if (!c->tracker && t.tracker) {
        SndMidiNoteTrackerAddRef(t.tracker);
        c->tracker = t.tracker;
      }
      Attach(c, t.object);
      c->playingID = t.playingID;
      // With no note, channel, playing ID or voice, nothing tells this context from others of the
      // same game object, so its scope widens to the object. The check after this block widens it
      // further to global when there is no object either.
      if (c->note == 255 && c->channel == 255 && !c->playingID && !c->voice) c->scope = SND_MODSCOPE_GAME_OBJECT;
    }
    if (!c->gameObj) c->scope = SND_MODSCOPE_GLOBAL;
  }
  // Built only after the scope is settled, because Key() widens by it. The modulator's own
  // parameters are then computed for this key.
  const SndRTPCKey key = c->Key();
  if (c->kind == SND_MODULATOR_LFO) {
    static_cast<CSndLFOModulator*>(m)->ComputeInstance(&c->lfo, key);
    c->setUpOscillator = false;
  } else {
    static_cast<CSndEnvelopeModulator*>(m)->ComputeInstance(&c->env, &c->releasePoint, c->previous, key);
  }
  // Both steps read what ComputeInstance has just set. Prime comes last because it overwrites the
  // envelope's start level.
  UpdateRateMode(c);
  Prime(c);
}

// Stops what an ending envelope asks to stop.
void StopWhatItDrove(CSndModulatorCtx* c) {
  // Only envelopes with SND_MODPROP_STOP_AT_END go on from here. Voice scope stops its one voice,
  // note scope stops the note's voices or else the attached nodes, and wider scopes stop nothing.
  CSndModulator* m = c->modulator;
  if (!m || m->kind != SND_MODULATOR_ENVELOPE || !m->PropInt(SND_MODPROP_STOP_AT_END)) return;
  if (c->scope == SND_MODSCOPE_VOICE) {
    // A voice that is ending lets go of its contexts as it goes.
    if (c->voice && !c->voice->terminated) c->voice->Stop(0, 4);
    return;
  }
  if (c->scope != SND_MODSCOPE_NOTE) return;
  if (c->tracker) {
    for (auto* e = c->tracker->voices.head; e; e = e->next)
      if (e->voice && !e->voice->terminated) e->voice->Stop(0, 4);
    return;
  }
  for (uint32_t i = 0; i < c->attachedCount; ++i) {
    CSndHierarchyNode* n = c->attached[i];
    // Pending actions for the node are dealt with before the stop, limited to the same game object
    // and playing ID.
    if (g_snd.processor) {
      SndObjectKey k = {n->ID(), false};
      SndCancelPendingActionsForNode(g_snd.processor, &k, c->gameObj, c->playingID);
    }
    SndNodeExecuteStop(n, c->gameObj, c->playingID, 0, 4);
  }
}

// The stop comes before the fields are cleared, since it needs the modulator, voice, tracker and
// nodes. A second call does no harm: the modulator is null, so nothing is stopped, and no
// references are left to give back. The modulator pointer itself holds no reference, so contexts
// must be ended before their modulator goes. Neither the active list nor the instance table is
// changed here.
void EndContext(CSndModulatorCtx* c) {
  c->state = SND_MODCTX_FINISHED;
  StopWhatItDrove(c);
  c->modulator = nullptr;
  c->voice = nullptr;
  c->midiTarget = 0;
  c->playingID = 0;
  c->note = c->channel = 255;
  for (uint32_t i = 0; i < c->attachedCount; ++i) c->attached[i]->Release();
  c->attachedCount = 0;
  c->gameObj = nullptr;
  if (c->tracker) SndMidiNoteTrackerRelease(c->tracker);
  c->tracker = nullptr;
  c->current = nullptr;
}

// Ends the modulator's contexts within the key's scope; the global key's
// own context only when the key is global.
void EndWithin(CSndModulator* m, const SndRTPCKey& scope) {
  const bool global = SndRTPCKeyIsGlobal(scope);
  for (uint32_t i = 0; i < m->instanceCount; ++i) {
    const CSndModulator::Instance& in = m->instances[i];
    if (!in.ctx || !KeyWithin(in.key, scope)) continue;
    if (!global && SndRTPCKeyIsGlobal(in.key)) continue;
    // The slot stays in the table, so the index remains valid; PushModulator takes ended contexts
    // out on the next frame.
    EndContext(in.ctx);
  }
}

// A context that is still running when its last reference goes is ended first, so that its node
// and tracker references are returned before the memory is.
void ReleaseContext(CSndModulatorCtx* c) {
  if (--c->refCount > 0) return;
  if (c->modulator) EndContext(c);
  SND::MemoryMgr::Release(Pool(), c->attached);
  SND::MemoryMgr::Release(Pool(), c);
}

// --- engine -----------------------------------------------------------------------

void AppendActive(CSndModulatorCtx* c) {
  // The list's own reference, which DropFinished releases when it unlinks the context.
  c->AddRef();
  c->nextActive = nullptr;
  if (g_reg.tail) g_reg.tail->nextActive = c;
  else g_reg.head = c;
  g_reg.tail = c;
  ++g_reg.activeCount;
}

// A context stands still only when all its voices are paused: with 3 attached and 2 paused it
// runs, with 3 of 3 it holds its value and does not age. Global contexts run regardless.
bool Evaluated(const CSndModulatorCtx* c) {
  return c->scope == SND_MODSCOPE_GLOBAL || c->pausedVoices == 0 || c->pausedVoices < c->attachedVoices;
}

// The group the next context of a kind joins: the one being filled, the
// next kept one, or a new one. Null when a new one cannot be allocated.
ModulatorGroup* GroupToJoin(GroupList& list) {
  // `last` is null at the start of a frame, so filling begins again at the head of the kept
  // groups. The 17th context of a kind moves on to the second group.
  ModulatorGroup* g = list.last;
  if (g && g->count < kGroupSize) return g;
  ModulatorGroup* next = g ? g->next : list.head;
  if (!next) {
    next = static_cast<ModulatorGroup*>(SND::MemoryMgr::Allocate(Pool(), sizeof(ModulatorGroup)));
    if (!next) return nullptr;
    memset(static_cast<void*>(next), 0, sizeof *next);
    if (g) g->next = next;
    else list.head = next;
  }
  list.last = next;
  return next;
}

void FreeGroups(ModulatorGroup* g) {
  while (g) {
    ModulatorGroup* next = g->next;
    SND::MemoryMgr::ReleaseAligned(Pool(), g->buffer);
    SND::MemoryMgr::Release(Pool(), g);
    g = next;
  }
}

// Keeps the kept groups past the last one used only while that one is at
// least half full.
void TrimGroups(GroupList& list) {
  // Half full is 8 of 16 members: with 8 the spare groups stay for a rise in the number of
  // contexts, with 7 they are freed. When no group was used this frame the whole list goes.
  if (list.last && list.last->count >= kGroupSize / 2) return;
  // A reference to the link itself, so the same two lines cut the chain off after the last used
  // group or at the head.
  ModulatorGroup*& tail = list.last ? list.last->next : list.head;
  FreeGroups(tail);
  tail = nullptr;
}

// Grows the group's buffer to what its audio-rate members need this frame;
// on failure they run at control rate this frame.
void SizeBuffer(ModulatorGroup* g) {
  // The old buffer is freed before the new one is allocated because its samples are not needed:
  // Evaluate has already made the active contexts let go of their outputs. After a failure the
  // capacity is 0, so the next frame that needs a buffer tries again.
  if (g->bufferNeed <= g->bufferCapacity) return;
  SND::MemoryMgr::ReleaseAligned(Pool(), g->buffer);
  g->buffer = static_cast<float*>(SND::MemoryMgr::AllocateAligned(Pool(), g->bufferNeed * sizeof(float), 16));
  g->bufferCapacity = g->buffer ? g->bufferNeed : 0;
}

void EvaluateGroup(ModulatorGroup* g, uint32_t frame) {
  SizeBuffer(g);
  uint32_t used = 0;
  for (uint32_t i = 0; i < g->count; ++i) {
    CSndModulatorCtx* c = g->members[i];
    float* audio = nullptr;
    // Slices are handed out in member order: with a frame of 512 the first audio-rate member
    // writes at 0 and the second at 512. When the buffer could not be had, `audio` stays null and
    // the member yields control values only.
    if (c->audioLength && g->bufferCapacity >= used + frame) {
      audio = g->buffer + used;
      used += frame;
    }
    SndModulatorFrame f;
    if (c->kind == SND_MODULATOR_LFO) {
      // OnParamChanged only sets the mark, so several changes between two frames cost one set-up,
      // made with the latest values.
      if (c->setUpOscillator) {
        SndLfoSetup(&c->lfo.osc, SND_LFO_RATE, c->lfo.waveform, c->lfo.frequency, c->lfo.smoothing);
        c->setUpOscillator = false;
      }
      f = SndLfoFrame(&c->lfo, c->age, frame, audio);
    } else {
      f = SndEnvelopeFrame(c->env, c->age, c->startOffset, c->releasePoint, c->previous, frame, audio);
    }
    SndModulatorOutput* out = &g->outputs[i];
    out->buffer = audio;
    out->value = f.value;
    out->peak = f.peak;
    out->low = f.low;
    // -1 means no change of state, so a context that is releasing stays so until it finishes.
    out->state = f.finished ? SND_MODCTX_FINISHED : -1;
    c->current = out;
    // An ended envelope reports it with this frame.
    if (f.finished) c->state = SND_MODCTX_FINISHED;
  }
}

// Evaluates every running context for one frame. 52 when a group could not
// be allocated: the contexts left over are not evaluated this frame.
SNDRESULT Evaluate(uint32_t frame) {
  // Member counts are cleared but groups and buffers stay allocated, so a steady number of
  // contexts needs no new groups.
  for (GroupList& list : g_reg.groups) {
    for (ModulatorGroup* g = list.head; g; g = g->next) g->count = g->bufferNeed = 0;
    list.last = nullptr;
  }
  SNDRESULT result = SND_Success;
  for (CSndModulatorCtx* c = g_reg.head; c; c = c->nextActive) {
    // Take over the last frame's output before its record is reused.
    if (c->current) {
      if (c->current->state != -1) c->state = uint8_t(c->current->state);
      // The last frame's value becomes the start of this one, so ramps from `previous` to the
      // current value join without a step.
      c->previous = c->current->value;
      c->current = nullptr;
    }
    // After a failed allocation the loop still runs to its end, because the remaining contexts
    // must drop their pointers into the old output records before those are reused. Skipped
    // contexts do not age.
    if (!c->modulator || c->state == SND_MODCTX_FINISHED || !Evaluated(c) || result != SND_Success) continue;
    ModulatorGroup* g = GroupToJoin(g_reg.groups[c->kind == SND_MODULATOR_LFO ? 0 : 1]);
    if (!g) {
      result = SND_InsufficientMemory;
      continue;
    }
    // The age moves on before evaluation, so the generators receive the age at the end of the
    // frame: 512, not 0, for the first frame of 512 samples.
    c->age += frame;
    g->members[g->count++] = c;
    if (c->audioLength) g->bufferNeed += frame;
  }
  for (GroupList& list : g_reg.groups) {
    TrimGroups(list);
    for (ModulatorGroup* g = list.head; g && g->count; g = g->next) EvaluateGroup(g, frame);
  }
  return result;
}

// Unlinks dead contexts and gives back the list's reference. Some die without having been ended,
// such as a note's context whose last voice has left, so EndContext is called here for them. One
// that a voice still holds stays in memory without a modulator.
void DropFinished() {
  CSndModulatorCtx* prev = nullptr;
  for (CSndModulatorCtx* c = g_reg.head; c;) {
    CSndModulatorCtx* next = c->nextActive;
    if (!Dead(c)) {
      prev = c;
      c = next;
      continue;
    }
    if (prev) prev->nextActive = next;
    else g_reg.head = next;
    if (g_reg.tail == c) g_reg.tail = prev;
    --g_reg.activeCount;
    EndContext(c);
    ReleaseContext(c);
    c = next;
  }
}

// Parameters 0 and 36 of anything but an effect reach voices through their mappings; pushing them
// as well would apply them twice. This is the reverse of the test that sets audioRate in
// AddSubscriber.
bool PushedByRegistry(const SndRTPCSubscription* s) {
  return s->kind == SND_RTPC_SUB_EFFECT_PARAMS || (s->paramID != 0 && s->paramID != 36);
}

// Pushes first and cleans up second, so that a context that finished in this frame still delivers
// its last value before its slot goes.
void PushModulator(CSndModulator* m) {
  for (uint32_t i = 0; i < m->instanceCount; ++i) {
    CSndModulatorCtx* c = m->instances[i].ctx;
    if (!c || !c->modulator) continue;
    const SndRTPCKey key = m->instances[i].key;
    // Lets a push that spreads over several objects skip those with a narrower key of their own.
    // If the modulator has a global context and one for object A, the global value leaves A to its
    // own.
    const CSndRtpcOverrideTest overridden(&m->instanceKeys, key);
    for (uint32_t s = 0; s < m->subscriberCount; ++s) {
      SndRTPCSubscription* sub = m->subscribers[s];
      if (!PushedByRegistry(sub)) continue;
      const bool fans = sub->kind == SND_RTPC_SUB_NODE || sub->kind == SND_RTPC_SUB_LAYER ||
                        sub->kind == SND_RTPC_SUB_SWITCH_GROUP;
      SndRtpcPushSubscriptionValue(sub, m->ID(), c->previous, c->CurrentValue(), key, fans ? &overridden : nullptr);
    }
  }
  // Removal moves the last slot into place i, so i advances only past slots that stay. Empty slots
  // go as well, and the table's reference is released here.
  for (uint32_t i = 0; i < m->instanceCount;) {
    CSndModulatorCtx* c = m->instances[i].ctx;
    if (c && !Dead(c)) {
      ++i;
      continue;
    }
    RemoveInstanceAt(m, i);
    if (c) ReleaseContext(c);
  }
}

// Holds the table lock for the whole walk, so subscribers cannot be added or removed by another
// thread in the middle of a push.
void PushAll() {
  CSndIndexTable* t = ModulatorTable();
  if (!t) return;
  TableLock hold;
  for (CSndIndexedObject* b : t->buckets) {
    for (CSndIndexedObject* o = b; o; o = o->pNextItem) {
      auto* m = static_cast<CSndModulator*>(o);
      m->AddRef();
      PushModulator(m);
      m->Release();
    }
  }
}

// --- triggering -----------------------------------------------------------------

CSndModulatorCtx* GetOrCreate(CSndModulator* m, CSndModulatorCtx* existing, const SndModulatorTrigger& t,
                              bool* created) {
  *created = false;
  if (!m->AcceptsTrigger(t)) return nullptr;
  if (!existing) {
    // Outside voice scope, a trigger with flags 0 can join a context that exists but does not
    // create one.
    if (m->Scope() != SND_MODSCOPE_VOICE && t.flags == 0) return nullptr;
    CSndModulatorCtx* c = NewContext(m->kind);
    if (!c) return nullptr;
    StartContext(c, m, t);
    *created = true;
    return c;
  }
  // A retrigger restarts the same context in place, so voices already attached to it follow. In
  // other cases the existing context is returned unchanged and the new voice simply shares it.
  if (m->CanRetrigger() && (t.flags == 1 || t.flags == 3)) StartContext(existing, m, t);
  return existing;
}

SNDRESULT TriggerOne(CSndModulator* m, const SndModulatorTrigger& t, SndModulatorData* data) {
  const uint8_t status = t.midiEvent[0] & 0xF0;
  SndRTPCKey key;
  key.gameObj = t.gameObj;
  key.playingID = t.playingID;
  key.midiTargetID = t.midiTarget;
  key.midiChannel = t.midiEvent[0] ? t.midiEvent[1] : 255;
  key.midiNote = status == 0x80 || status == 0x90 || status == 0xA0 ? t.midiEvent[2] : 255;
  key.pbi = t.voice;
  // Widening drops what the modulator's scope ignores, so triggers that differ only there share a
  // slot: two playing IDs on one game object meet in one context when the scope is the game
  // object.
  key = m->WidenKey(key);
  const int32_t slot = InsertInstance(m, key);
  if (slot < 0) return SND_Fail;
  CSndModulatorCtx* existing = m->instances[slot].ctx;
  if (existing && Dead(existing)) existing = nullptr;
  bool created;
  CSndModulatorCtx* c = GetOrCreate(m, existing, t, &created);
  if (!c) {
    // Removes only an empty slot, such as one just inserted. A slot that still holds a dead
    // context is left for PushModulator.
    if (!m->instances[slot].ctx) RemoveInstanceAt(m, uint32_t(slot));
    return SND_Fail;
  }
  if (m->instances[slot].ctx != c) {
    CSndModulatorCtx* old = m->instances[slot].ctx;
    c->AddRef();
    m->instances[slot].ctx = c;
    if (old) ReleaseContext(old);
  }
  // Adding the context to the voice's data raises attachedVoices. Without that a context of note
  // or voice scope would count as dead at the end of the next frame.
  const SNDRESULT r = data ? SndModulatorDataAddContext(data, c, t.targetKind, t.target) : SND_Success;
  if (created) {
    // The context joins the active list only once its key is recorded; otherwise it is ended at
    // once and its slot is cleaned up by the next push.
    if (SndScopeAddModulatorKey(m->ID(), &key) == SND_Success) AppendActive(c);
    else EndWithin(m, key);
    ReleaseContext(c);  // the creation's reference; the table holds one
  }
  return r;
}

SNDRESULT TriggerTarget(const SndModulatorTrigger& t, SndModulatorData* data, uint32_t depth) {
  // The record may change while modulators fire (a context ending stops
  // voices, the bank thread adds subscribers): work on the modulators as
  // they are now, each referenced.
  CSndModulator* local[16];
  // Up to 16 modulators fit on the stack; a longer list comes from the pool and is freed at the
  // end.
  CSndModulator** list = local;
  uint32_t n = 0;
  {
    TableLock hold;
    TargetRecord* rec = FindRecord(t.target);
    if (!rec) return SND_Success;
    if (rec->count > 16) {
      list = static_cast<CSndModulator**>(SND::MemoryMgr::Allocate(Pool(), rec->count * sizeof(CSndModulator*)));
      if (!list) return SND_InsufficientMemory;
    }
    n = rec->count;
    for (uint32_t i = 0; i < n; ++i) {
      list[i] = rec->modulators[i];
      list[i]->AddRef();
    }
  }
  SNDRESULT result = SND_Success;
  for (uint32_t i = 0; i < n; ++i) {
    CSndModulator* m = list[i];
    // One failure does not keep the other modulators from firing. Only the outermost level reports
    // it, so a nested modulator that refuses the trigger does not make the call fail.
    if (TriggerOne(m, t, data) != SND_Success && depth == 0) result = SND_Fail;
    // Depths 0 to 7 fire. The inner trigger carries the same key and voice data, with the
    // modulator's own parameters as its target, so the contexts that shape this modulator belong
    // to the same voice.
    if (depth + 1 < kMaxTriggerDepth) {
      SndModulatorTrigger inner = t;
      inner.target = m->ParamTarget();
      inner.targetKind = SND_RTPC_SUB_MODULATOR;
      TriggerTarget(inner, data, depth + 1);
    }
    m->Release();
  }
  if (list != local) SND::MemoryMgr::Release(Pool(), list);
  return result;
}

// --- curves to gains ---------------------------------------------------------------

// A curve's y as the gain factor a voice applies: the curve's scaling
// first (dB to linear, log, or the dB conversion), then dB to a factor.
float Factor(float y, uint32_t scaling) {
  float v = y;
  if (scaling == SND_SCALING_DB || scaling == SND_SCALING_LOG || scaling == SND_SCALING_DB_TO_LIN) {
    // A curve of a single point at x = 0 makes the curve evaluator apply its scaling to y and
    // nothing else.
    SndCurvePoint p = {0.0f, y, 4};
    const SndCurve one = {&p, 1, scaling};
    v = SndEvaluateCurve(&one, 0.0f, 0, nullptr);
  }
  // -20 gives 0.1 and 0 gives 1; anything below -740 counts as silence.
  return v / 20.0f < -37.0f ? 0.0f : powf(10.0f, v / 20.0f);
}

// --- core seam ----------------------------------------------------------------------

bool CurrentValue(uint32_t id, const SndRTPCKey& key, float* out) {
  // A local copy, because the lookup writes the widened key back and this interface hands in a
  // constant one.
  SndRTPCKey k = key;
  return SndModulatorRegistryGetCurrentValue(id, &k, out);
}
bool PreviousValue(uint32_t id, const SndRTPCKey& key, float* out) {
  SndRTPCKey k = key;
  return SndModulatorRegistryGetPreviousValue(id, &k, out);
}

// Filled by position, so the order here must follow the order of the fields in SndModulatorSeam.
const SndModulatorSeam kSeam = {
    SndModulatorRegistryInit,          SndModulatorRegistryTerm,          SndModulatorRegistryStopAll,
    SndModulatorRegistryProcessFrame,  SndModulatorRegistryAddSubscriber, SndModulatorRegistryRemoveSubscriber,
    CurrentValue,                      PreviousValue,                     SndModulatorRegistryReleaseKey,
};

}  // namespace

// --- contexts --------------------------------------------------------------------

SndRTPCKey CSndModulatorCtx::Key() const {
  SndRTPCKey k;
  k.gameObj = gameObj;
  k.playingID = playingID;
  k.midiTargetID = midiTarget;
  k.midiChannel = channel;
  k.midiNote = note;
  k.pbi = voice;
  return SndModulatorWidenKey(k, scope);
}

void CSndModulatorCtx::Release() { ReleaseContext(this); }

// The two clamps also keep the division safe from zero: when x0 equals x1, each number x is at or
// below one or at or above the other, and returns early.
float SndLerpClamped(float x0, float y0, float x1, float y1, float x) {
  if (x <= x0) return y0;
  if (x >= x1) return y1;
  return y0 + (y1 - y0) * (x - x0) / (x1 - x0);
}

// --- registry --------------------------------------------------------------------

SNDRESULT SndModulatorRegistryInit() {
  // This forgets the contents without freeing them, so it belongs before the first use or after
  // SndModulatorRegistryTerm.
  memset(&g_reg, 0, sizeof g_reg);
  return SND_Success;
}

// Ending clears each context's modulator, which makes it dead, so the pass that follows empties
// the active list. Instance tables keep their references until the next push or
// SndModulatorEndAll.
void SndModulatorRegistryStopAll() {
  for (CSndModulatorCtx* c = g_reg.head; c; c = c->nextActive) EndContext(c);
  DropFinished();
}

// Contexts go first because their current outputs point into the groups freed next. The records
// then return the references they held on modulators.
void SndModulatorRegistryTerm() {
  SndModulatorRegistryStopAll();
  for (GroupList& list : g_reg.groups) {
    FreeGroups(list.head);
    list = {};
  }
  for (TargetRecord*& b : g_reg.buckets) {
    while (TargetRecord* r = b) {
      b = r->next;
      for (uint32_t i = 0; i < r->count; ++i) r->modulators[i]->Release();
      SND::MemoryMgr::Release(Pool(), r->modulators);
      SND::MemoryMgr::Release(Pool(), r);
    }
  }
  g_reg.count = 0;
}

void SndModulatorRegistryInstall() { SndInstallModulatorSeam(&kSeam); }

SNDRESULT SndModulatorRegistryAddSubscriber(uint32_t modulatorID, SndRTPCSubscription* sub) {
  TableLock hold;
  CSndModulator* m = FindModulator(modulatorID);
  if (!m) return SND_Fail;
  TargetRecord* rec = FindRecord(sub->target);
  if (!rec) {
    rec = static_cast<TargetRecord*>(SND::MemoryMgr::Allocate(Pool(), sizeof(TargetRecord)));
    if (!rec) {
      m->Release();
      return SND_Fail;
    }
    memset(rec, 0, sizeof *rec);
    rec->target = sub->target;
    TargetRecord*& head = g_reg.buckets[Bucket(sub->target)];
    rec->next = head;
    head = rec;
    ++g_reg.count;
  }
  // A modulator is listed once per target however many of its parameters it drives; otherwise one
  // trigger would fire it several times.
  bool listed = false;
  for (uint32_t i = 0; i < rec->count; ++i) listed = listed || rec->modulators[i] == m;
  if (!listed) {
    if (!SndGrowArray(rec->modulators, rec->count, rec->capacity)) {
      m->Release();
      return SND_Fail;
    }
    // The record's own reference, separate from the one FindModulator took, which is released at
    // the end.
    m->AddRef();
    rec->modulators[rec->count++] = m;
  }
  SNDRESULT r = SND_Success;
  // Subscribers are kept sorted by address and without duplicates, so adding the same one again
  // changes nothing and succeeds.
  uint32_t at = 0;
  while (at < m->subscriberCount && m->subscribers[at] < sub) ++at;
  if (at == m->subscriberCount || m->subscribers[at] != sub) {
    if (!SndGrowArray(m->subscribers, m->subscriberCount, m->subscriberCapacity)) {
      r = SND_InsufficientMemory;
    } else {
      memmove(m->subscribers + at + 1, m->subscribers + at, (m->subscriberCount - at) * sizeof *m->subscribers);
      m->subscribers[at] = sub;
      ++m->subscriberCount;
      // Allows contexts to run at audio rate. It is not taken back when the subscriber leaves, and
      // a running context takes it into account the next time UpdateRateMode is called.
      if (sub->kind != SND_RTPC_SUB_EFFECT_PARAMS && (sub->paramID == 0 || sub->paramID == 36)) m->audioRate = true;
    }
  }
  m->Release();
  return r;
}

// Takes the subscription off one modulator, or with ID 0 off each that no longer drives one of its
// curves. A modulator still named by a curve is kept, so curves must be taken out of the
// subscription before this call.
void SndModulatorRegistryRemoveSubscriber(SndRTPCSubscription* sub, uint32_t modulatorID) {
  TableLock hold;
  TargetRecord* rec = FindRecord(sub->target);
  if (!rec) return;
  for (uint32_t i = 0; i < rec->count;) {
    CSndModulator* m = rec->modulators[i];
    bool drives = false;
    for (uint32_t k = 0; k < sub->curveCount; ++k) drives = drives || sub->curves[k].driverID == m->ID();
    if ((modulatorID && m->ID() != modulatorID) || drives) {
      ++i;
      continue;
    }
    for (uint32_t k = 0; k < m->subscriberCount; ++k) {
      if (m->subscribers[k] != sub) continue;
      memmove(m->subscribers + k, m->subscribers + k + 1, (m->subscriberCount - k - 1) * sizeof *m->subscribers);
      --m->subscriberCount;
      break;
    }
    // Another subscription may tie the modulator to the same target; while one does, the record
    // must go on listing it or triggers would miss it.
    bool sameTarget = false;
    for (uint32_t k = 0; k < m->subscriberCount; ++k) sameTarget = sameTarget || m->subscribers[k]->target == rec->target;
    if (sameTarget) {
      ++i;
      continue;
    }
    rec->modulators[i] = rec->modulators[--rec->count];
    m->Release();
  }
  if (rec->count) return;
  // Walking the links rather than the records lets the same code unlink the bucket's first record
  // and a later one.
  for (TargetRecord** p = &g_reg.buckets[Bucket(rec->target)]; *p; p = &(*p)->next) {
    if (*p != rec) continue;
    *p = rec->next;
    --g_reg.count;
    SND::MemoryMgr::Release(Pool(), rec->modulators);
    SND::MemoryMgr::Release(Pool(), rec);
    return;
  }
}

SNDRESULT SndModulatorRegistryTrigger(const SndModulatorTrigger& t, SndModulatorData* data) {
  return TriggerTarget(t, data, 0);
}

// Answers a borrowed pointer, valid only while someone else holds the context; null when the
// widened key has no slot or its slot is empty.
CSndModulatorCtx* SndModulatorFindContext(CSndModulator* m, const SndRTPCKey& key) {
  const int32_t i = FindInstance(m, m->WidenKey(key));
  return i >= 0 ? m->instances[i].ctx : nullptr;
}

namespace {
// On success the caller's key is replaced by the widened one the value was found under, which
// tells how widely it applies. On failure neither key nor output is touched.
bool GetValue(uint32_t modulatorID, SndRTPCKey* key, float* out, bool current) {
  CSndModulator* m = FindModulator(modulatorID);
  if (!m) return false;
  const SndRTPCKey widened = m->WidenKey(*key);
  const int32_t i = FindInstance(m, widened);
  CSndModulatorCtx* c = i >= 0 ? m->instances[i].ctx : nullptr;
  if (c) {
    *key = widened;
    *out = current ? c->CurrentValue() : c->previous;
  }
  m->Release();
  return c != nullptr;
}
}  // namespace

bool SndModulatorRegistryGetCurrentValue(uint32_t modulatorID, SndRTPCKey* key, float* out) {
  return GetValue(modulatorID, key, out, true);
}

bool SndModulatorRegistryGetPreviousValue(uint32_t modulatorID, SndRTPCKey* key, float* out) {
  return GetValue(modulatorID, key, out, false);
}

void SndModulatorRegistryProcessFrame() {
  // Out of memory for a group: the contexts left over hold their outputs
  // this frame and are evaluated again the next.
  (void)Evaluate(SndEngineSamplesPerFrame());
  // The push has to come between the other two: it needs the values just evaluated, and
  // DropFinished would clear the modulator of a finished context, whose last value would then not
  // be delivered.
  PushAll();
  DropFinished();
}

void SndModulatorRegistryReleaseKey(uint32_t modulatorID, const SndRTPCKey& key) {
  CSndModulator* m = FindModulator(modulatorID);
  if (!m) return;
  EndWithin(m, key);
  m->Release();
}

// Ends the contexts, then drops the table's references and last those of the active list. Contexts
// that voices still hold outlive the modulator with a null pointer to it. The subscriptions belong
// to others, so only the array of pointers is freed.
void SndModulatorEndAll(CSndModulator* m) {
  for (uint32_t i = 0; i < m->instanceCount; ++i)
    if (m->instances[i].ctx) EndContext(m->instances[i].ctx);
  FreeInstances(m);
  DropFinished();
  SND::MemoryMgr::Release(Pool(), m->subscribers);
  m->subscribers = nullptr;
  m->subscriberCount = m->subscriberCapacity = 0;
}

bool SndModulatorRegistryFindAudioRateMapping(const void* target, uint32_t param, uint32_t modulatorID,
                                              SndModulatorMapping* out) {
  if (!g_snd.rtpc || (param != 0 && param != 36)) return false;
  SndRTPCSubscription* s = g_snd.rtpc->FindSubscription(const_cast<void*>(target), param);
  if (!s || s->kind == SND_RTPC_SUB_EFFECT_PARAMS) return false;
  bool found = false;
  // When several curves name this modulator, the last one with points decides.
  for (uint32_t i = 0; i < s->curveCount; ++i) {
    const SndRTPCCurve& c = s->curves[i];
    if (c.driverID != modulatorID || !c.curve.count) continue;
    const SndCurvePoint& p0 = c.curve.points[0];
    const SndCurvePoint& p1 = c.curve.points[c.curve.count > 1 ? 1 : 0];
    const float g0 = Factor(p0.y, c.curve.scaling);
    const float g1 = Factor(p1.y, c.curve.scaling);
    // A one-point curve, or two points at one x, is a constant gain.
    if (c.curve.count < 2 || p1.x == p0.x) {
      out->scale = 0.0f;
      out->base = g0;
    } else {
      // The first two points define a straight line in gain: a factor of 0.1 at x = 0 and 1.0 at x
      // = 1 give scale 0.9 and base 0.1, so a modulator value of 0.5 yields 0.55.
      out->scale = (g1 - g0) / (p1.x - p0.x);
      out->base = g0 - p0.x * out->scale;
    }
    out->param = param;
    found = true;
  }
  return found;
}

uint32_t SndModulatorActiveCount() { return g_reg.activeCount; }
CSndModulatorCtx* SndModulatorFirstActive() { return g_reg.head; }

// A change of a modulator's own parameter reaches its running contexts
// within the key's scope, without a random offset, held to the range a new
// context has (a frequency far above the oscillator's rate would leave its
// phase unwrapped and its output unbounded).
void CSndModulator::OnParamChanged(uint32_t paramID, float value, const SndRTPCKey& key) {
  value = SndModulatorParamInRange(paramID, value);
  const SndRTPCKey scope = WidenKey(key);
  const bool global = SndRTPCKeyIsGlobal(scope);
  for (uint32_t i = 0; i < instanceCount; ++i) {
    CSndModulatorCtx* c = instances[i].ctx;
    if (!c || !c->modulator || !KeyWithin(instances[i].key, scope)) continue;
    if (!global && SndRTPCKeyIsGlobal(instances[i].key)) continue;
    if (c->kind == SND_MODULATOR_LFO) {
      switch (paramID) {
        case 42: c->lfo.depth = value * 0.01f; break;
        case 43: c->lfo.attack = SndModulatorSamples(value); break;
        case 44:
          c->lfo.frequency = value;
          // The oscillator was set up for the old frequency; it is set up again at the next
          // evaluation. The rate mode depends on the frequency too and is updated here.
          c->setUpOscillator = true;
          UpdateRateMode(c);
          break;
        case 45:
          c->lfo.waveform = SndFloatToI32(value);
          c->setUpOscillator = true;
          break;
        case 46: c->lfo.smoothing = value * 0.01f; break;
        case 47: c->lfo.pulseWidth = value * 0.01f; break;
        default: break;
      }
      continue;
    }
    switch (paramID) {
      case 50:
        c->env.attack = SndModulatorSamples(value);
        UpdateRateMode(c);
        break;
      case 51: c->env.attackCurve = value * 0.01f; break;
      case 52:
        c->env.decay = SndModulatorSamples(value);
        UpdateRateMode(c);
        break;
      case 53: c->env.sustainLevel = value * 0.01f; break;
      case 54: {
        // The automatic release comes after attack, decay and the sustain time given here: 480 +
        // 960 + 4800 samples make 6240. The sum is taken in 64 bits so that long times cannot wrap
        // round to an early release. A negative time means no automatic release.
        const uint64_t point = uint64_t(c->env.attack) + c->env.decay + SndModulatorSamples(value);
        c->releasePoint = value >= 0.0f && point < SND_MODULATOR_NO_RELEASE ? uint32_t(point) : SND_MODULATOR_NO_RELEASE;
        break;
      }
      case 55: c->env.release = SndModulatorSamples(value); break;
      default: break;
    }
  }
}

// --- a voice's modulator data ---------------------------------------------------

struct SndModulatorList {
  struct Entry {
    // Referenced, and counted once in the context's attachedVoices for as long as the entry
    // exists.
    CSndModulatorCtx* ctx;
    SndModulatorMapping* mappings;
    uint32_t mappingCount, mappingCapacity;
  };
  // The number of voice data sharing this list. Sharing does not raise attachedVoices, which
  // counts lists and not their users.
  int32_t refCount;
  Entry* entries;
  uint32_t count, capacity;
};

// Has to come before any other use of the data. The list itself is made when the first context is
// added.
void SndModulatorDataInit(SndModulatorData* data) { data->list = nullptr; }

void SndModulatorDataDestroy(SndModulatorData* data) {
  SndModulatorList* l = data->list;
  data->list = nullptr;
  if (!l) return;
  // The voice goes: no context may stop it any more.
  for (uint32_t i = 0; i < l->count; ++i) l->entries[i].ctx->voice = nullptr;
  if (--l->refCount > 0) return;
  for (uint32_t i = 0; i < l->count; ++i) {
    SndModulatorList::Entry& e = l->entries[i];
    // When the last list lets go, a context of note or voice scope counts as dead and leaves the
    // active list at the end of the next frame.
    if (e.ctx->attachedVoices) --e.ctx->attachedVoices;
    ReleaseContext(e.ctx);
    SND::MemoryMgr::Release(Pool(), e.mappings);
  }
  SND::MemoryMgr::Release(Pool(), l->entries);
  SND::MemoryMgr::Release(Pool(), l);
}

// `to` must be initialised, since what it holds is released first, and must not be the same object
// as `from`, whose list would be lost.
void SndModulatorDataShare(SndModulatorData* to, const SndModulatorData* from) {
  SndModulatorDataDestroy(to);
  to->list = from->list;
  if (to->list) ++to->list->refCount;
}

SNDRESULT SndModulatorDataAddContext(SndModulatorData* data, CSndModulatorCtx* ctx, uint32_t targetKind,
                                     const void* target) {
  SndModulatorList* l = data->list;
  if (!l) {
    l = static_cast<SndModulatorList*>(SND::MemoryMgr::Allocate(Pool(), sizeof(SndModulatorList)));
    if (!l) return SND_Fail;
    memset(l, 0, sizeof *l);
    l->refCount = 1;
    data->list = l;
  }
  SndModulatorList::Entry* e = nullptr;
  // Several targets of one voice can reach the same context. It then keeps one entry, and each
  // further call only adds mappings to it.
  for (uint32_t i = 0; i < l->count && !e; ++i)
    if (l->entries[i].ctx == ctx) e = &l->entries[i];
  if (!e) {
    if (!SndGrowArray(l->entries, l->count, l->capacity, l->capacity ? 1 : 4)) return SND_Fail;
    e = &l->entries[l->count++];
    memset(e, 0, sizeof *e);
    e->ctx = ctx;
    ctx->AddRef();
    ++ctx->attachedVoices;
  }
  // A context that has already ended is still listed, but there is no modulator whose mappings
  // could be collected.
  if (!ctx->modulator) return SND_Success;
  // The untyped pointer was made from the RTPC target base, so it has to be cast back to that base
  // before going to the derived type; a direct cast could give a wrong address.
  if (targetKind == SND_RTPC_SUB_NODE)
    SndNodeCollectAudioRateMappings(static_cast<CSndHierarchyNode*>(
                                        static_cast<CSndRtpcNodeTarget*>(const_cast<void*>(target))),
                                    ctx->modulator->ID(), &e->mappings, &e->mappingCount, &e->mappingCapacity);
  else if (targetKind == SND_RTPC_SUB_LAYER)
    SndLayerCollectAudioRateMappings(static_cast<CSndCrossfadeLayer*>(
                                         static_cast<CSndRtpcLayerTarget*>(const_cast<void*>(target))),
                                     ctx->modulator->ID(), &e->mappings, &e->mappingCount, &e->mappingCapacity);
  return SND_Success;
}

namespace {
// The mappings of the target's driven volumes (`params`, of which `driven`
// has the bit) for a modulator, each once.
void CollectMappings(const void* target, uint64_t driven, std::initializer_list<uint32_t> params,
                     uint32_t modulatorID, SndModulatorMapping** mappings, uint32_t* count, uint32_t* capacity) {
  for (uint32_t param : params) {
    // The driven mask spares the lookup: parameter 36, for example, is searched for only when bit
    // 36 is set.
    if (!((driven >> param) & 1)) continue;
    SndModulatorMapping m = {0.0f, 1.0f, SND_RTPC_DEFAULT_PARAM};
    if (!SndModulatorRegistryFindAudioRateMapping(target, param, modulatorID, &m)) continue;
    bool known = false;
    for (uint32_t i = 0; i < *count; ++i) known = known || (*mappings)[i].param == param;
    if (known || !SndGrowArray(*mappings, *count, *capacity)) continue;
    (*mappings)[(*count)++] = m;
  }
}
}  // namespace

void SndNodeCollectAudioRateMappings(CSndHierarchyNode* node, uint32_t modulatorID, SndModulatorMapping** mappings,
                                     uint32_t* count, uint32_t* capacity) {
  // The cast to the base yields the address the subscriptions were registered under; the node's
  // own address may differ.
  CollectMappings(static_cast<CSndRtpcNodeTarget*>(node), node->drivenMask, {0, 36}, modulatorID, mappings, count,
                  capacity);
}

void SndLayerCollectAudioRateMappings(CSndCrossfadeLayer* layer, uint32_t modulatorID, SndModulatorMapping** mappings,
                                      uint32_t* count, uint32_t* capacity) {
  CollectMappings(static_cast<CSndRtpcLayerTarget*>(layer), layer->drivenMask, {0}, modulatorID, mappings, count,
                  capacity);
}

uint32_t SndModulatorDataContextCount(const SndModulatorData* data) { return data->list ? data->list->count : 0; }

CSndModulatorCtx* SndModulatorDataContextAt(const SndModulatorData* data, uint32_t i) {
  return data->list && i < data->list->count ? data->list->entries[i].ctx : nullptr;
}

void SndModulatorCtxListRelease(SndModulatorData* data, uint32_t time) {
  for (uint32_t i = 0; i < SndModulatorDataContextCount(data); ++i) {
    CSndModulatorCtx* c = data->list->entries[i].ctx;
    // `time` counts from the context's present age: age 9600 and time 100 release at 9700. A
    // release point that is already set is kept.
    if (c->releasePoint == SND_MODULATOR_NO_RELEASE) c->releasePoint = time + c->age;
    if (c->state != SND_MODCTX_FINISHED) c->state = SND_MODCTX_RELEASING;
  }
}

void SndModulatorDataPause(SndModulatorData* data) {
  for (uint32_t i = 0; i < SndModulatorDataContextCount(data); ++i) {
    CSndModulatorCtx* c = data->list->entries[i].ctx;
    ++c->pausedVoices;
    // This mirrors the test in Evaluated. When the last running voice pauses, the value reached
    // becomes `previous` and the output is dropped, so the context holds that value until a voice
    // resumes.
    if (c->pausedVoices >= c->attachedVoices && c->scope != SND_MODSCOPE_GLOBAL) {
      if (c->current) c->previous = c->current->value;
      c->current = nullptr;
    }
  }
}

void SndModulatorDataResume(SndModulatorData* data) {
  for (uint32_t i = 0; i < SndModulatorDataContextCount(data); ++i) {
    CSndModulatorCtx* c = data->list->entries[i].ctx;
    // Stops at 0, so a resume without a matching pause does not wrap the count.
    if (c->pausedVoices) --c->pausedVoices;
  }
}

namespace {
// Visits the mappings whose parameter has its bit in the mask. The check against 64 comes first
// because shifting a 64-bit value by 64 or more is undefined.
template <class Fn>
void ForEachMapping(const SndModulatorData* data, uint64_t mask, Fn fn) {
  if (!data->list) return;
  for (uint32_t i = 0; i < data->list->count; ++i) {
    const SndModulatorList::Entry& e = data->list->entries[i];
    if (!e.ctx->modulator) continue;  // ended: it shapes nothing any more
    for (uint32_t k = 0; k < e.mappingCount; ++k)
      if (e.mappings[k].param < 64 && (mask >> e.mappings[k].param) & 1) fn(e.ctx, e.mappings[k]);
  }
}
// The buffer test matters as well as the length: a context that wants audio rate but got no slice
// this frame is treated as control rate.
bool AudioRate(const CSndModulatorCtx* c) { return c->current && c->current->buffer && c->audioLength; }
}  // namespace

// Gives the array sizes for SndModulatorDataCollectTargets. Both sort by the same test, so the
// counts fit as long as no frame is evaluated and nothing is ended, paused or added in between.
void SndModulatorDataCountTargets(const SndModulatorData* data, uint64_t mask, uint32_t* audio, uint32_t* control) {
  *audio = *control = 0;
  ForEachMapping(data, mask, [&](const CSndModulatorCtx* c, const SndModulatorMapping&) {
    ++*(AudioRate(c) ? audio : control);
  });
}

void SndModulatorDataCollectTargets(const SndModulatorData* data, uint64_t mask, SndModulatorAudioTarget* audio,
                                    uint32_t* audioCount, SndModulatorFrameTarget* control, uint32_t* controlCount) {
  // The counts come in as capacities and go out as numbers written, so they are saved before being
  // cleared. Targets beyond a capacity are left out.
  const uint32_t audioCap = *audioCount, controlCap = *controlCount;
  *audioCount = *controlCount = 0;
  ForEachMapping(data, mask, [&](const CSndModulatorCtx* c, const SndModulatorMapping& m) {
    if (AudioRate(c)) {
      if (*audioCount < audioCap) audio[(*audioCount)++] = {c->current->buffer, m.base, m.scale};
    } else if (*controlCount < controlCap) {
      // The gain at the start and at the end of the frame: base 0.1 and scale 0.9 with a value
      // going from 0 to 1 give 0.1 and 1.0.
      control[(*controlCount)++] = {m.base + m.scale * c->previous, m.base + m.scale * c->CurrentValue()};
    }
  });
}

// Multiplies the gains at the start of the frame; 1.0 when no mapping matches.
float SndModulatorDataProductStart(const SndModulatorData* data, uint64_t mask) {
  float product = 1.0f;
  ForEachMapping(data, mask,
                 [&](const CSndModulatorCtx* c, const SndModulatorMapping& m) { product *= m.base + m.scale * c->previous; });
  return product;
}

float SndModulatorDataProductEnd(const SndModulatorData* data, uint64_t mask) {
  float product = 1.0f;
  ForEachMapping(data, mask, [&](const CSndModulatorCtx* c, const SndModulatorMapping& m) {
    const float high = c->current ? c->current->peak : c->previous;
    const float low = c->current ? c->current->low : c->previous;
    // Takes the larger gain the context reaches within the frame. Both ends are needed because a
    // falling curve is loudest at the low value: base 1, scale -0.5, peak 1 and low 0.2 give 0.5
    // and 0.9, so 0.9 counts.
    product *= fmaxf(m.base + m.scale * high, m.base + m.scale * low);
  });
  return product;
}
