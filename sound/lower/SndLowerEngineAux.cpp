// A voice's aux sends: the list it keeps from frame to frame (each send's
// level at the start and at the end of the frame, so that a send that
// changes ramps and one that goes fades out over one frame) and its
// connections to the aux buses on the devices that hear it.
#include "sound/hierarchy/SndBus.h"
#include "sound/hierarchy/SndHierarchyUtil.h"
#include "sound/hierarchy/SndVoice.h"
#include "sound/lower/SndLowerEngine.h"
#include "sound/lower/SndMixBus.h"
#include "sound/lower/SndOutputDevices.h"
#include "sound/lower/SndVoiceContext.h"

namespace {

// Whether the nearest bus at or above `bus` that mixes on its own belongs
// to the primary master-bus tree (a voice without one plays on the main
// output, as the primary tree does).
bool InPrimaryTree(CSndBusNode* bus) {
  while (bus && !bus->IsMixingBus()) bus = bus->parentBus;
  return !bus || (bus->busFlags & SND_BUS_PRIMARY_TREE) != 0;
}

bool HasConnectionTo(const CSndVoiceContext* v, const CSndMixBus* bus) {
  for (const CSndVoiceConnection* c = v->Connections(); c; c = c->next)
    if (c->bus == bus) return true;
  return false;
}

}  // namespace

void CSndLowerEngine::UpdateAuxSends(const SndVoiceAuxSend* sends, SndVoiceAuxSlot* list, bool firstFrame,
                                     uint8_t* count, CSndVoiceContext* voice) {
  // The sends still heard at the end of last frame.
  SndVoiceAuxSlot heard[SND_VOICE_MAX_AUX_SENDS];
  uint32_t heardCount = 0;
  for (uint32_t i = 0; i < *count && i < SND_VOICE_MAX_AUX_SENDS; ++i)
    if (list[i].nextLevel > 0.0f) heard[heardCount++] = list[i];

  uint32_t n = 0;
  for (; n < SND_VOICE_MAX_AUX_SENDS && sends[n].busID; ++n)
    list[n] = {sends[n].level, firstFrame ? 0.0f : sends[n].level, sends[n].busID, sends[n].kind};

  // A send kept ramps from where it was; one that went fades out to 0.
  const uint32_t fresh = n;
  for (uint32_t h = 0; h < heardCount; ++h) {
    uint32_t j = 0;
    while (j < fresh && list[j].busID != heard[h].busID) ++j;
    if (j < fresh)
      list[j].previousLevel = heard[h].nextLevel;
    else if (n < SND_VOICE_MAX_AUX_SENDS)
      list[n++] = {0.0f, heard[h].nextLevel, heard[h].busID, heard[h].flags};
  }
  *count = uint8_t(n);
  for (uint32_t i = 0; i < n; ++i) ConnectAuxSend(voice, list[i]);
}

void CSndLowerEngine::ConnectAuxSend(CSndVoiceContext* voice, const SndVoiceAuxSlot& entry) {
  CSndPBI* pbi = voice->Instance();
  if (!pbi || !entry.busID) return;
  CSndBusNode* aux = sndhier::FindNode<CSndBusNode>(entry.busID, true);
  if (!aux) return;  // not loaded: the send is not heard
  const bool auxPrimary = InPrimaryTree(aux);
  // A send across to the other tree is marked as such.
  const uint8_t kind = uint8_t((entry.flags & 3) | (auxPrimary != InPrimaryTree(pbi->outputBus) ? 4 : 0));
  const uint8_t listeners = pbi->gameObj ? pbi->gameObj->listenerMask : 0;
  for (CSndOutputDevice* d = SndGetOutputDevices(); d; d = d->pNext) {
    const bool main = d->type == SND_MAIN_DEVICE_TYPE && d->id == 0;
    if (main != auxPrimary || !(d->listenerMask & listeners)) continue;
    CSndMixBus* bus = GetMixBus(aux, d->type, d->id);
    if (!bus) continue;
    bus->SetKeepAlive(true);
    if (!HasConnectionTo(voice, bus)) voice->AddConnection(bus, d->type, d->id, kind);
  }
  aux->Release();
}
