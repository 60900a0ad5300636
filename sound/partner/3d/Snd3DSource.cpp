/*
 * Turns 3D parameters into processor settings, limits how many voices get full rendering, and runs
 * the processor that renders one voice. Parameter objects fill a settings struct, the budget may
 * cut a copy of it down, and the processor's Configure translates the result for its binaural and
 * room stages before Process runs them. The budget is one global object shared by the voices. A
 * voice has to refresh its node between two frame callbacks, or the second one drops it; that
 * callback also evens out who is inside the budget.
 */
#include "sound/partner/3d/Snd3DSource.h"

#include "sound/core/SndSoundEngine.h"

// --- settings and parameter objects ------------------------------------------------

void Snd3DApplyEnginePosition(Snd3DInputSettings* s, bool angles, bool distance, const SndEmitterListenerPair& ray) {
  if (angles) {
    // Radians to degrees with the sign turned round: a ray azimuth of +pi/2 gives -90, which wraps
    // to 270, and -pi/2 gives 90. One turn is added at most. The elevation keeps its sign.
    float azimuth = float(-double(ray.azimuth) * 57.29577951308232);
    if (azimuth < 0.0f) azimuth += 360.0f;
    s->azimuth = azimuth;
    s->elevation = float(double(ray.elevation) * 57.29577951308232);
  }
  if (distance) {
    // The lower limit of 1 keeps a maximum distance of 0 from dividing by zero. With a maximum of
    // 100, a distance of 25 gives 25 percent and one of 500 is capped at 100.
    const float maxDistance = s->maxDistance > 1.0f ? s->maxDistance : 1.0f;
    const float percent = ray.distance * 100.0f / maxDistance;
    s->distancePercent = percent < 100.0f ? percent : 100.0f;
  }
}

namespace {

// The float parameters both objects share (IDs 0-4): azimuths within ten
// turns either way (the core wraps them) and elevations within +-90 degrees, the percentages within
// 0-100, the maximum distance up to 1e6; then switches (any float, on when
// not 0) from ID 5 on.
template <size_t N>
constexpr std::array<SndParamRange, N> InputRanges() {
  return SndBuildRanges<N>([](SndParamRanges& add) {
    add.Add({0, SND_PARAM_FLOAT, -3600.0, 3600.0, 0.0});
    add.Add({1, SND_PARAM_FLOAT, -90.0, 90.0, 0.0});
    add.Add(SndPercentRange(2, 0.0));
    add.Add(SndPercentRange(3, 0.0));
    add.Add({4, SND_PARAM_FLOAT, 0.0, 1e6, 100.0});
    for (uint16_t id = 5; id < N; ++id) add.Add(SndAnyFloatRange(id, 0.0));
  });
}
// The count includes the five floats: 13 leaves eight switches, IDs 5 to 12, and 15 leaves ten,
// IDs 5 to 14. The switch arrays further down have to keep these sizes.
constexpr auto kSourceRanges = InputRanges<13>();
constexpr auto kInputRanges = InputRanges<15>();

// The float parameters both objects share (IDs 0-4, block offsets 0-16).
SNDRESULT SetCommonFloat(Snd3DInputSettings* s, uint16_t id, const SndParamValue& v) {
  float f;
  // Reads into a local first, so a rejected value leaves the settings unchanged.
  if (v.Float(&f) != SND_Success) return SND_InvalidParameter;
  switch (id) {
    case 0: s->azimuth = Snd3DAzimuthFromParameter(f); break;
    case 1: s->elevation = f; break;
    case 2: s->distancePercent = f; break;
    case 3: s->roomPercent = f; break;
    // This is ID 4: both callers send higher IDs elsewhere.
    default: s->maxDistance = f; break;
  }
  return SND_Success;
}

void ReadCommonFloats(Snd3DInputSettings* s, SndParamBlockReader* r) {
  // Converted just when a new value was read; otherwise the stored azimuth, already converted,
  // would be converted again.
  if (r->F32(0, &s->azimuth)) s->azimuth = Snd3DAzimuthFromParameter(s->azimuth);
  r->F32(1, &s->elevation);
  r->F32(2, &s->distancePercent);
  r->F32(3, &s->roomPercent);
  r->F32(4, &s->maxDistance);
}

// The switches of the block, one byte each, from ID 5 on.
template <size_t N>
void ReadSwitches(SndParamBlockReader* r, uint8_t* const (&fields)[N]) {
  for (uint16_t i = 0; i < N; ++i) r->U8(uint16_t(5 + i), fields[i]);
}

SNDRESULT SetSwitch(uint8_t* field, const SndParamValue& v) { return v.FloatSwitch(field); }

Snd3DInputSettings Forced(Snd3DInputSettings* s) {
  // Sets the flags in the stored object as well as in the returned copy, so Get changes its
  // object.
  s->enabled = 1;
  s->roomEnabled = 1;
  return *s;
}

}  // namespace

const SndParamTable CSnd3DSourceParams::kTable = SndParamTableOf(kSourceRanges);
const SndParamTable CSnd3DInputParams::kTable = SndParamTableOf(kInputRanges);

SNDRESULT CSnd3DSourceParams::SetParam(uint16_t id, const void* value, uint32_t size) {
  const SndParamValue v(kTable, id, value, size);
  Snd3DInputSettings& s = settings;
  if (id <= 4) return SetCommonFloat(&s, id, v);
  // In ID order from 5 on, and the same order as in SetParamBlock: ID 5 is fullRendering, ID 12 is
  // switch1.
  uint8_t* switches[8] = {&s.fullRendering, &s.correctionEq, &s.interpolated, &s.attenuation,
                          &s.reverb,        &s.roomSim,      &s.switch0,      &s.switch1};
  if (id > 12) return SND_InvalidParameter;
  return SetSwitch(switches[id - 5], v);
}

SNDRESULT CSnd3DSourceParams::SetParamBlock(const void* block, uint32_t size) {
  SndParamBlockReader r(block, size, kTable);
  Snd3DInputSettings& s = settings;
  ReadCommonFloats(&s, &r);
  uint8_t* const switches[] = {&s.fullRendering, &s.correctionEq, &s.interpolated, &s.attenuation,
                               &s.reverb,        &s.roomSim,      &s.switch0,      &s.switch1};
  ReadSwitches(&r, switches);
  return SND_Success;
}

Snd3DInputSettings CSnd3DSourceParams::Get() { return Forced(&settings); }

SNDRESULT CSnd3DInputParams::SetParam(uint16_t id, const void* value, uint32_t size) {
  const SndParamValue v(kTable, id, value, size);
  Snd3DInputSettings& s = settings;
  if (id <= 4) return SetCommonFloat(&s, id, v);
  // Unlike the source's order, switch0 and switch1 stand before the groups they govern in the
  // mixer: ID 5 is switch0, ID 9 is switch1.
  uint8_t* switches[10] = {&s.switch0,     &s.fullRendering, &s.correctionEq, &s.interpolated, &s.switch1,
                           &s.attenuation, &s.reverb,        &s.roomSim,      &s.switch2,      &s.switch3};
  if (id > 14) return SND_InvalidParameter;
  return SetSwitch(switches[id - 5], v);
}

SNDRESULT CSnd3DInputParams::SetParamBlock(const void* block, uint32_t size) {
  SndParamBlockReader r(block, size, kTable);
  Snd3DInputSettings& s = settings;
  ReadCommonFloats(&s, &r);
  uint8_t* const switches[] = {&s.switch0,     &s.fullRendering, &s.correctionEq, &s.interpolated, &s.switch1,
                               &s.attenuation, &s.reverb,        &s.roomSim,      &s.switch2,      &s.switch3};
  ReadSwitches(&r, switches);
  return SND_Success;
}

Snd3DInputSettings CSnd3DInputParams::Get() { return Forced(&settings); }

// --- voice budget ------------------------------------------------------------------

namespace {

using Entry = Snd3DVoiceBudgetNode::Entry;

// A circular list closed by its sentinel, so linking and unlinking need no null checks. List 0
// holds the voices inside the budget, list 1 those waiting. Append and Remove keep the count in
// step.
struct BudgetList {
  uint8_t limited;
  uint32_t capacity;
  uint32_t count;
  Entry sentinel;
};

// A linked node is in the list of all nodes, and its entry is in exactly one of the two budget
// lists. The sentinels point at themselves, so this object must stay where it was built.
struct Budget {
  uint8_t registered = 0;
  Snd3DVoiceBudgetNode all;
  BudgetList lists[2];

  Budget() {
    all.previous = all.next = &all;
    lists[0].limited = 1;
    lists[0].capacity = kSnd3DVoiceBudget;
    lists[1].limited = 0;
    lists[1].capacity = 0;
    for (BudgetList& l : lists) {
      l.count = 0;
      l.sentinel.previous = l.sentinel.next = &l.sentinel;
    }
  }
};

// Lives for the whole program; used on the audio thread only.
Budget g_budget;

void Append(int32_t list, Entry* e) {
  BudgetList& l = g_budget.lists[list];
  e->list = list;
  // Goes in at the tail, so between equal priorities Extreme finds the entry that joined the list
  // earlier.
  e->previous = l.sentinel.previous;
  e->next = &l.sentinel;
  l.sentinel.previous->next = e;
  l.sentinel.previous = e;
  ++l.count;
}

void Remove(Entry* e) {
  e->previous->next = e->next;
  e->next->previous = e->previous;
  e->previous = e->next = nullptr;
  --g_budget.lists[e->list].count;
}

// The entry of the largest (list 0) or smallest (list 1) priority; the
// first found on ties; null when empty.
Entry* Extreme(int32_t list, bool largest) {
  BudgetList& l = g_budget.lists[list];
  Entry* best = nullptr;
  for (Entry* e = l.sentinel.next; e != &l.sentinel; e = e->next)
    if (!best || (largest ? e->priority > best->priority : e->priority < best->priority)) best = e;
  return best;
}

void Move(Entry* e, int32_t to) {
  // Remove has to come first: it lowers the count of the list named in the entry, which Append
  // then overwrites.
  Remove(e);
  Append(to, e);
}

// Trims list 0 to the budget, fills free places from list 1, then swaps while a waiting voice is
// louder than one inside. With a budget of two, -0.9 and -0.2 inside and -0.5 waiting, -0.2 and
// -0.5 change places and the loop ends.
void Rebalance() {
  while (g_budget.lists[0].count > kSnd3DVoiceBudget) Move(Extreme(0, true), 1);
  while (g_budget.lists[0].count < kSnd3DVoiceBudget && g_budget.lists[1].count) Move(Extreme(1, false), 0);
  for (;;) {
    Entry* loudestWaiting = Extreme(1, false);
    Entry* quietestIn = Extreme(0, true);
    // Equal priorities do not swap; otherwise two equal voices would trade places for ever.
    if (!loudestWaiting || !quietestIn || !(quietestIn->priority > loudestWaiting->priority)) break;
    Move(quietestIn, 1);
    Move(loudestWaiting, 0);
  }
}

}  // namespace

void Snd3DVoiceBudgetEnsureRegistered() {
  if (g_budget.registered) return;
  // The flag is set on success alone, so a failed registration is tried again at the next call.
  if (SND::SoundEngine::AddFrameCallbackNoLock(&Snd3DVoiceBudgetFrameCallback) == SND_Success)
    g_budget.registered = 1;
}

void Snd3DVoiceBudgetRefresh(Snd3DVoiceBudgetNode* node, Snd3DInputSettings* s, float priority) {
  Snd3DVoiceBudgetEnsureRegistered();
  node->seen = 1;
  node->entry.priority = priority;
  // A new node picks its list here. One already linked just updates its priority and keeps its
  // list until a rebalance or another voice's coming or going moves it.
  if (!node->linked) {
    node->linked = 1;
    node->entry.owner = node;
    node->previous = g_budget.all.previous;
    node->next = &g_budget.all;
    g_budget.all.previous->next = node;
    g_budget.all.previous = node;
    if (g_budget.lists[0].count < g_budget.lists[0].capacity) {
      Append(0, &node->entry);
    } else {
      Entry* quietest = Extreme(0, true);
      // With the budget full, a newcomer at -0.6 pushes out a quietest voice at -0.3; at -0.3 it
      // would wait. The displaced voice notices at its own next refresh.
      if (quietest && priority < quietest->priority) {
        Move(quietest, 1);
        Append(0, &node->entry);
      } else {
        Append(1, &node->entry);
      }
    }
  }
  // A waiting voice still plays, but without reverb, and Configure then picks gains mode for it if
  // it is enabled.
  if (node->entry.list == 1) {
    s->fullRendering = 0;
    s->reverb = 0;
  }
}

void Snd3DVoiceBudgetUnregister(Snd3DVoiceBudgetNode* node) {
  // A node that was never linked or has already left is ignored, so callers need not track it.
  if (!node->linked) return;
  node->previous->next = node->next;
  node->next->previous = node->previous;
  node->previous = node->next = nullptr;
  const bool wasIn = node->entry.list == 0;
  Remove(&node->entry);
  node->linked = 0;
  // Hands the freed place to the loudest waiting voice at once, without waiting for the frame
  // callback.
  if (wasIn && g_budget.lists[1].count) Move(Extreme(1, false), 0);
}

void Snd3DVoiceBudgetFrameCallback(int32_t isTerm) {
  for (Snd3DVoiceBudgetNode* n = g_budget.all.next; n != &g_budget.all;) {
    // Taken beforehand, because unregistering clears the node's links.
    Snd3DVoiceBudgetNode* next = n->next;
    if (!n->seen) Snd3DVoiceBudgetUnregister(n);
    n = next;
  }
  // Comes after the sweep: the marks just tested are cleared for the next frame, so a voice that
  // is not refreshed by then drops out.
  for (Snd3DVoiceBudgetNode* n = g_budget.all.next; n != &g_budget.all; n = n->next) n->seen = 0;
  Rebalance();
  if (isTerm) {
    // Lets a later refresh register the callback again.
    g_budget.registered = 0;
    SND::SoundEngine::RemoveFrameCallbackNoLock(&Snd3DVoiceBudgetFrameCallback);
  }
}

// The mask keeps the index at 0 or 1, so 2 reads list 0.
uint32_t Snd3DVoiceBudgetCount(int32_t list) { return g_budget.lists[list & 1].count; }
bool Snd3DVoiceBudgetRegistered() { return g_budget.registered != 0; }

// --- source processor ----------------------------------------------------------------

namespace spatial_core {

int SpSourceProcessor::Configure(const Snd3DInputSettings& s) {
  SpBinauralSettings b;
  b.mode = !s.enabled ? SP_MODE_NONE : (s.fullRendering ? SP_MODE_FULL : SP_MODE_GAINS);
  b.unity = 0;
  b.panLeft = b.panRight = 0.0f;
  b.kind = s.interpolated ? SP_LOOKUP_INTERPOLATED : SP_LOOKUP_NEAREST;
  b.azimuth = s.azimuth;
  b.elevation = s.elevation;
  b.order = 8;
  b.correctionEq = s.correctionEq;

  SpRoomSettings r;
  r.attenuation = s.attenuation;
  r.curve = s.attenuation ? int32_t(s.attenuationCurve) : 0;
  r.reverb = s.reverb;
  // Must follow the copies above, since it overrides both; the curve set earlier stays.
  if (!s.roomEnabled) r.attenuation = r.reverb = 0;
  r.law = 1;
  r.kind = s.roomSim ? SP_REVERB_ROOM_SIM : SP_REVERB_COMBS;
  r.distance = s.distancePercent;
  r.room = s.roomPercent;
  r.minDistance = 0.0f;
  // Both stages are configured before the results are combined, so a failure in the first does not
  // skip the second. The answer is 0 when both return 0.
  const int binaural = m_binaural.Configure(0, b);
  const int room = m_room.Configure(r);
  return binaural | room;
}

void SpSourceProcessor::Process(float* outLeft, float* outRight, const float* in, uint32_t count) {
  // The binaural stage makes the stereo pair from the mono input; the room stage then works on
  // that pair in place, so the order matters.
  m_binaural.Process(outLeft, outRight, in, count);
  m_room.Process(outLeft, outRight, count);
}

void SpSourceProcessor::Reset() {
  m_binaural.Reset();
  m_room.Reset();
}

}  // namespace spatial_core
