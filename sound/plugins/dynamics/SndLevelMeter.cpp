#include "sound/plugins/dynamics/SndLevelMeter.h"

#include <math.h>

#include "sound/core/SndEngineGlobals.h"
#include "sound/core/SndMemoryMgr.h"
#include "sound/core/SndRTPCMgr.h"

// --- parameters ----------------------------------------------------------------

namespace {

// Times up to a minute; the floor and ceiling from -200 dB (a level the
// release reaches, so that the voice ends) to the loudest gain a setting
// may ask for, so that what the meter publishes is a number.
constexpr double kLeastPublishedDb = -200.0;
constexpr SndParamRange kLevelMeterRanges[] = {
    {0, SND_PARAM_FLOAT, 0.0, 60.0, 0.0},    // attack, s
    {1, SND_PARAM_FLOAT, 0.0, 60.0, 0.1},    // release, s
    {2, SND_PARAM_WORD, 0.0, kSndParamAnyWord, 0.0},  // mode
    {4, SND_PARAM_FLOAT, kLeastPublishedDb, kSndGreatestGainDb, -48.0},  // floor
    {5, SND_PARAM_FLOAT, kLeastPublishedDb, kSndGreatestGainDb, 6.0},    // ceiling
    {6, SND_PARAM_FLOAT, 0.0, 60.0, 0.0},    // hold, s
    {CSndLevelMeterParams::kGameParameterID, SND_PARAM_WORD, 0.0, kSndParamAnyWord, 0.0},
};

}  // namespace

const SndParamTable CSndLevelMeterParams::kTable = SndParamTableOf(kLevelMeterRanges);

SNDRESULT CSndLevelMeterParams::SetParam(uint16_t paramID, const void* value, uint32_t size) {
  const SndParamValue v(kTable, paramID, value, size);
  switch (paramID) {
    case 0: return v.Float(&attack);
    case 1: return v.Float(&release);
    case 2: return v.Word(&mode);
    case 4: return v.Float(&floor);
    case 5: return v.Float(&ceiling);
    case 6: return v.Float(&hold);
    case kGameParameterID: return v.Word(&gameParameter);
    default: return SND_InvalidParameter;
  }
}

SNDRESULT CSndLevelMeterParams::SetParamBlock(const void* block, uint32_t size) {
  SndParamBlockReader r(block, size, kTable);
  r.F32(0, &attack);
  r.F32(1, &release);
  r.F32(4, &floor);
  r.F32(5, &ceiling);
  r.F32(6, &hold);
  r.U8Widened(2, &mode);
  r.U32(kGameParameterID, &gameParameter);
  return SND_Success;
}

// --- registry ------------------------------------------------------------------

struct SndLevelMeterRegistry {
  SND::ISndPluginMemAlloc* allocator;  // the first meter's: frees the terminated ones
  uint32_t count;
  CSndLevelMeterEffect* last;
  CSndLevelMeterEffect* first;
  SndPoolId pool;
  // Set when the engine terminated with meters still alive: they then
  // unlink and free themselves at their Term, and the last frees the registry.
  bool detached;

  void Append(CSndLevelMeterEffect* m) {
    m->m_next = nullptr;
    if (last)
      last->m_next = m;
    else
      first = m;
    last = m;
    ++count;
  }
  void Unlink(CSndLevelMeterEffect* m) {
    CSndLevelMeterEffect* before = nullptr;
    for (CSndLevelMeterEffect* k = first; k; before = k, k = k->m_next) {
      if (k != m) continue;
      (before ? before->m_next : first) = m->m_next;
      if (last == m) last = before;
      --count;
      return;
    }
  }
  // Frees the meters whose Term came, after they published their floor.
  void CollectTerminated() {
    for (CSndLevelMeterEffect* m = first; m;) {
      CSndLevelMeterEffect* next = m->m_next;
      if (m->m_terminated) {
        Unlink(m);
        SndPluginDelete(allocator, m);
      }
      m = next;
    }
  }
};

namespace {

SndLevelMeterRegistry* g_slot = nullptr;

void FreeRegistry(SndLevelMeterRegistry* r) {
  if (g_slot == r) g_slot = nullptr;
  SND::MemoryMgr::Release(r->pool, r);
}

}  // namespace

SndLevelMeterRegistry* SndLevelMeterSlot() { return g_slot; }

void SndLevelMeterFrameCallback(int32_t isTerm) {
  SndLevelMeterRegistry* r = g_slot;
  if (!r) return;
  if (!isTerm && g_snd.rtpc) {
    // Each game parameter once, in order of first appearance, at the level
    // of the loudest meter on it.
    for (CSndLevelMeterEffect* m = r->first; m; m = m->m_next) {
      const uint32_t id = m->m_gameParameter;
      if (id == 0) continue;
      bool seen = false;
      for (CSndLevelMeterEffect* k = r->first; k != m && !seen; k = k->m_next) seen = k->m_gameParameter == id;
      if (seen) continue;
      float level = m->Published();
      for (CSndLevelMeterEffect* k = m->m_next; k; k = k->m_next)
        if (k->m_gameParameter == id && k->Published() > level) level = k->Published();
      g_snd.rtpc->SetValue(id, level, SndRTPCKey{}, SndRtpcFadeParams{0, 4, false}, SND_RTPC_SET_ABSOLUTE);
    }
  }
  r->CollectTerminated();
  if (r->count == 0 || isTerm) {
    SND::SoundEngine::RemoveFrameCallbackNoLock(&SndLevelMeterFrameCallback);
    g_slot = nullptr;
    if (r->count == 0)
      FreeRegistry(r);
    else
      r->detached = true;
  }
}

// --- effect ----------------------------------------------------------------------

SNDRESULT CSndLevelMeterEffect::Init(SND::ISndPluginMemAlloc* allocator, SND::ISndPluginEffectContext* context,
                                     SND::ISndPluginParams* params, SndAudioFormat* format) {
  m_params = static_cast<CSndLevelMeterParams*>(params);
  m_context = context;
  m_allocator = allocator;
  m_sampleRate = format->uSampleRate;
  m_floor = m_params->floor;
  m_gameParameter = m_params->gameParameter;
  SndLevelMeterRegistry* r = g_slot;
  if (!r) {
    const SndPoolId pool = SND::LowerEnginePoolId();
    r = static_cast<SndLevelMeterRegistry*>(SND::MemoryMgr::Allocate(pool, sizeof(SndLevelMeterRegistry)));
    if (!r) return SND_Fail;
    *r = SndLevelMeterRegistry{allocator, 0, nullptr, nullptr, pool, false};
    if (SND::SoundEngine::AddFrameCallbackNoLock(&SndLevelMeterFrameCallback) != SND_Success) {
      SND::MemoryMgr::Release(pool, r);
      return SND_Fail;
    }
    g_slot = r;
  }
  r->Append(this);
  m_registry = r;
  return SND_Success;
}

SNDRESULT CSndLevelMeterEffect::Term(SND::ISndPluginMemAlloc* allocator) {
  SndLevelMeterRegistry* r = m_registry;
  if (r && !r->detached) {
    m_terminated = 1;
    return SND_Success;
  }
  if (r) {
    r->Unlink(this);
    if (r->count == 0) FreeRegistry(r);
  }
  SndPluginDelete(allocator, this);
  return SND_Success;
}

SNDRESULT CSndLevelMeterEffect::Reset() {
  const float floor = m_params->floor;
  m_holdTimer = 0.0f;
  m_peak = m_output = floor;
  for (float& h : m_history) h = floor;
  return SND_Success;
}

void CSndLevelMeterEffect::Execute(SndAudioBuffer* io) {
  const CSndLevelMeterParams& p = *m_params;
  const uint32_t v = io->uValidFrames, frames = io->uMaxFrames;
  const float duration = float(frames) / float(m_sampleRate);

  double level = 0.0;
  if (v != 0 && io->NumChannels() != 0) {
    if (p.mode == 0) {
      float lo = io->Channel(0)[0], hi = lo;
      for (uint32_t c = 0; c < io->NumChannels(); ++c) {
        const float* x = io->Channel(c);
        for (uint32_t i = 0; i < v; ++i) {
          lo = x[i] < lo ? x[i] : lo;
          hi = x[i] > hi ? x[i] : hi;
        }
      }
      level = fabsf(lo) > hi ? fabsf(lo) : hi;
    } else {
      double loudest = 0.0;
      for (uint32_t c = 0; c < io->NumChannels(); ++c) {
        const float* x = io->Channel(c);
        double sum = 0.0;
        for (uint32_t i = 0; i < v; ++i) sum += double(x[i]) * double(x[i]);
        if (sum / v > loudest) loudest = sum / v;
      }
      level = sqrt(loudest);
    }
  }
  const float db = float(20.0 * log10(level));
  float lc = db > p.floor ? db : p.floor;
  lc = lc < p.ceiling ? lc : p.ceiling;

  float e;
  if (m_output < lc) {
    // Rising: at most 10 dB per attack time; the held history starts over.
    m_holdTimer = 0.0f;
    for (float& h : m_history) h = p.floor;
    e = p.attack == 0.0f ? lc : fminf(lc, m_output + 10.0f * float(frames) / (p.attack * float(m_sampleRate)));
    m_peak = e;
  } else {
    m_holdTimer += duration;
    if (m_holdTimer < p.hold) {
      // Within the hold time: the level goes into the slot of this moment.
      const int k = int(floor(double(m_holdTimer) / double(p.hold) * 8.0 + 0.5));
      if (k >= 1) m_history[k - 1] = fmaxf(m_history[k - 1], lc);
      m_peak = fmaxf(m_peak, lc);
      e = lc;
    } else {
      // Hold over: the loudest of the level and the history takes over, and
      // the slots after it are held for what remains of their time.
      uint32_t j = 0;  // the loudest slot, the last one on ties
      for (uint32_t i = 1; i < kHistory; ++i)
        if (m_history[i] >= m_history[j]) j = i;
      e = m_history[j];
      if (lc > e) {
        e = lc;
        j = kHistory;
      }
      m_holdTimer = float(kHistory - j) * p.hold * 0.11111111f;
      for (uint32_t i = 0; i < kHistory; ++i) m_history[i] = i + j + 1 < kHistory ? m_history[i + j + 1] : p.floor;
      m_peak = e;
    }
    if (p.release != 0.0f) e = fmaxf(e, m_output - 10.0f * duration / p.release);
  }
  m_output = e;

  if (io->eState == SND_NoMoreData && m_output > p.floor) {
    io->ZeroPadToMaxFrames();
    io->eState = SND_DataReady;
  }
  m_floor = p.floor;
  m_gameParameter = p.gameParameter;
}
