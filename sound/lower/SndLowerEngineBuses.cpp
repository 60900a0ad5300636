// What the hierarchy's bus nodes change on their mix buses (volume, bypass,
// 2D panning, effect slots), a bank going away under the buses' effects,
// and the walk over every live instance of an effect.
#include "sound/core/SndGameObjects.h"
#include "sound/hierarchy/SndBus.h"
#include "sound/hierarchy/SndVoice.h"
#include "sound/lower/SndBusConnection.h"
#include "sound/lower/SndLowerEngine.h"
#include "sound/lower/SndMixBus.h"
#include "sound/lower/SndSourceNode.h"
#include "sound/lower/SndVoiceContext.h"

namespace {

// Calls fn(bus) for every mix bus of the bus ID.
template <class Fn>
void ForEachBusOf(uint32_t busID, Fn fn) {
  // An ID can have one mix bus per device, so the loop goes on after a match. The count is read
  // once up front: fn must not add or remove buses, since MixBusAt gives null past the end.
  for (uint32_t i = 0, n = CSndLowerEngine::MixBusCount(); i < n; ++i) {
    CSndMixBus* bus = CSndLowerEngine::MixBusAt(i);
    if (bus->BusID() == busID) fn(bus);
  }
}

}  // namespace

void SndLowerEngineSetBusProperty5(uint32_t busID, float db) {
  ForEachBusOf(busID, [&](CSndMixBus* bus) { bus->SetOwnDb(db); });
}

void SndLowerEngineAddBusProperty5Offset(uint32_t busID, float offset) {
  ForEachBusOf(busID, [&](CSndMixBus* bus) { bus->AddOwnDb(offset); });
}

void SndLowerEngineSetBusEffectBypass(uint32_t busID, uint32_t bits, uint32_t mask) {
  ForEachBusOf(busID, [&](CSndMixBus* bus) { bus->SetBypass(bits, mask); });
}

void SndLowerEngineSetBusProperty(uint32_t busID, float value, uint32_t property) {
  ForEachBusOf(busID, [&](CSndMixBus* bus) { bus->SetPanValue(value, property); });
}

void SndLowerEngineBusCallbacksChanged(uint32_t busID) {
  ForEachBusOf(busID, [](CSndMixBus* bus) { bus->RefreshCallbacks(); });
}

void SndLowerEngineResetBusEffectSlot(uint32_t busID, uint32_t slot) {
  // Slots run from 0 to 3; slot 4 returns before a bus is touched.
  if (slot >= 4) return;
  ForEachBusOf(busID, [&](CSndMixBus* bus) {
    // The match is by ID alone and also yields retired buses, which must not get a new effect.
    if (bus->State() != SND_MIXBUS_RETIRED) bus->CreateEffectSlot(slot);
  });
}

void SndLowerEngineReloadBusEffectsForMedia(const CSndBankRecord* bank) {
  if (!bank) return;
  for (uint32_t i = 0, n = CSndLowerEngine::MixBusCount(); i < n; ++i) {
    CSndMixBus* bus = CSndLowerEngine::MixBusAt(i);
    const bool effects = bus->EffectsUseMedia(bank);
    // Reattaching is tried only for a mixer that uses the bank, and even when the effects already
    // force a rebuild. With no effect on the bank and a successful reattach, nothing is recreated.
    const bool mixerStays = !bus->MixerUsesMedia(bank) || bus->ReattachMixerMedia(bank);
    if (effects || !mixerStays) bus->RecreateEffects();
  }
}

void SndLowerEngineForEachEffectInstance(const SndVoiceEffectRecord* effect,
                                         void (*fn)(CSndPluginParamHolder* holder, const SndRTPCKey& key,
                                                    void* cookie),
                                         void* cookie) {
  // A null effect would otherwise match holders whose m_effect is null.
  if (!effect || !fn) return;
  for (uint32_t i = 0, n = CSndLowerEngine::MixBusCount(); i < n; ++i)
    CSndLowerEngine::MixBusAt(i)->ForEachParamHolder(effect, fn, cookie);
  // Walks attached voices only, not those pending on their source. fn must leave the voice list
  // and the connections alone, because the next links are read after it returns.
  for (CSndVoiceContext* v = CSndLowerEngine::FirstVoice(); v; v = v->next) {
    SndRTPCKey key;
    // Without an instance the key keeps its default value; the voice's holders all get the same
    // key.
    if (CSndPBI* pbi = v->Instance()) key = pbi->key;
    // A source plug-in's host answers its running parameters.
    if (CSndSrcNodeBase* source = v->Source()) {
      auto* holder = static_cast<CSndPluginParamHolder*>(source->GetParamTarget());
      if (holder && holder->m_effect == effect) fn(holder, key, cookie);
    }
    for (uint32_t slot = 0; slot < 4; ++slot) {
      CSndInsertEffectNode* node = v->Effect(slot);
      if (node && node->ParamHolder().m_effect == effect) fn(&node->ParamHolder(), key, cookie);
    }
    for (CSndVoiceConnection* c = v->Connections(); c; c = c->next) {
      // Looked up per connection, so a voice feeding two buses can reach fn twice here.
      CSndBusConnection* context = c->bus ? c->bus->InputContextOf(c) : nullptr;
      if (context && context->PositioningParams().m_params && context->PositioningParams().m_effect == effect)
        fn(&context->PositioningParams(), key, cookie);
    }
  }
}

namespace {
struct WalkAdapter {
  SndEffectInstanceVisitor fn;
  void* cookie;
};
void VisitHolder(CSndPluginParamHolder* holder, const SndRTPCKey& key, void* cookie) {
  auto* a = static_cast<WalkAdapter*>(cookie);
  a->fn(holder, key, a->cookie);
}
void WalkEffectInstances(const SndVoiceEffectRecord* effect, SndEffectInstanceVisitor fn, void* cookie) {
  // The adapter can live on the stack because the walk calls back before it returns; a visitor
  // gets its own cookie, not this one.
  WalkAdapter a = {fn, cookie};
  SndLowerEngineForEachEffectInstance(effect, VisitHolder, &a);
}
// Entries are matched by position. The first two share a signature, so swapping them would still
// compile.
const SndBusMixOps kBusMixOps = {
    &SndLowerEngineSetBusProperty5,    &SndLowerEngineAddBusProperty5Offset,
    &SndLowerEngineSetBusEffectBypass, &SndLowerEngineSetBusProperty,
    &SndLowerEngineResetBusEffectSlot, &SndLowerEngineReloadBusEffectsForMedia,
    &WalkEffectInstances,              &SndLowerEngineBusCallbacksChanged,
};
}  // namespace

// The table is static, so the pointer handed over stays valid.
void SndInstallLowerEngineBusOps() { SndSetBusMixOps(&kBusMixOps); }
