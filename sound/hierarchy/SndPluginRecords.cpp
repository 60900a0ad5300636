#include "sound/hierarchy/SndPluginRecords.h"

#include <string.h>

#include "sound/core/SndCommandProcessor.h"
#include "sound/core/SndCommands.h"
#include "sound/core/SndEngineGlobals.h"
#include "sound/core/SndGameObjects.h"
#include "sound/core/SndPlayingIds.h"
#include "sound/core/SndPluginRegistry.h"
#include "sound/platform/SndPlatform.h"
#include "sound/hierarchy/SndBusContext.h"
#include "sound/hierarchy/SndEffectItems.h"
#include "sound/hierarchy/SndHierarchy.h"
#include "sound/hierarchy/SndHierarchyUtil.h"

namespace {

using sndhier::FindNode;

// The engine's custom effect for the plug-in, made with its default
// parameters the first time; it lives until the engine shuts down.
bool EnsureDirectEffect(SndUniqueID id, uint32_t pluginKey) {
  CSndIndexTable* t = SndGetObjectIndex() ? &SndGetObjectIndex()->tables[SND_TABLE_CUSTOM_EFFECTS] : nullptr;
  if (!t) return false;
  if (CSndIndexedObject* found = t->FindAndRetain(id)) {
    found->Release();
    return true;
  }
  SND::ISndPluginMemAlloc* alloc = SndEffectItemAllocator();
  SND::ISndPluginParams* params = nullptr;
  if (SndPluginRegistryCreateParams(alloc, pluginKey, &params) != SND_Success || !params) return false;
  if (params->Init(alloc, nullptr, 0) != SND_Success) {
    params->Term(alloc);
    return false;
  }
  CSndCustomEffectItem* item = SndCustomEffectCreate(id);
  if (!item) {
    params->Term(alloc);
    return false;
  }
  SndEffectSetPlugin(item, pluginKey, params);
  return true;
}

// The engine's sound on the plug-in, made the first time (with one
// reference, which the engine lets go at shut-down) under the primary
// master bus, so that what stops everything stops it too; the caller gets
// another reference.
CSndSoundNode* EnsureDirectSound(SndUniqueID id) {
  if (CSndSoundNode* n = FindNode<CSndSoundNode>(id, false)) return n;
  CSndSoundNode* n = SndSoundNodeCreate(id);
  if (!n) return nullptr;
  SndSourceDescSetPlugin(&n->source, id);
  CSndBusNode* masters[2];
  SndGetMasterBuses(masters);
  if (masters[0]) {
    n->AddRef();  // AddChild takes it
    masters[0]->AddChild(n);
  }
  n->AddRef();
  return n;
}

CSndRegisteredObj* GameObject(SndGameObjectID id) {
  return g_snd.gameObjects ? SndGameObjectRegistryGet(g_snd.gameObjects, id) : nullptr;
}

void PluginSource(const SndCmdPluginSource& b) {
  const SndUniqueID id = SndDirectPluginSourceID(b.companyID, b.pluginID);
  CSndRegisteredObj* obj = GameObject(b.gameObj);
  if (!obj) return;
  if (b.operation == 1) {
    if (CSndHierarchyNode* n = FindNode<CSndHierarchyNode>(id, false)) {
      SndNodeExecuteStop(n, obj, 0, 0, 4);
      n->Release();
    }
  } else if (b.operation == 0 && EnsureDirectEffect(id, SndPluginKey(SND_PLUGIN_TYPE_SOURCE, b.companyID, b.pluginID))) {
    if (CSndSoundNode* n = EnsureDirectSound(id)) {
      // A playing ID of its own, as a posted event gets, held until the
      // play has been tried.
      SndPlayingID playingID;
      do playingID = SndAtomicAddU32(&g_snd.playingIdCounter, 1);
      while (playingID == 0);
      SndPostBlock post = {b.gameObj, playingID, 0, {0, 0, 0}, nullptr};
      if (g_snd.playingIds && SndPlayingIdRegister(g_snd.playingIds, &post, nullptr, nullptr, 0, id) == SND_Success) {
        SndPlayRequest req;
        SndPlayRequestInit(req);
        req.creator = n;
        req.gameObj = obj;
        req.playingID = playingID;
        req.flags = 3;
        n->Play(req);
        SndPlayingIdReleasePendingAction(g_snd.playingIds, playingID);
      }
      n->Release();
    }
  }
  SndGameObjectRelease(obj);
}

}  // namespace

void SndPluginRecord(uint16_t type, const uint8_t* body) {
  switch (type) {
    case SND_CMD_PLUGIN_SOURCE: {
      SndCmdPluginSource b;
      memcpy(&b, body, sizeof b);
      PluginSource(b);
      break;
    }
    case SND_CMD_NODE_EFFECT: {
      SndCmdNodeEffect b;
      memcpy(&b, body, sizeof b);
      if (CSndHierarchyNode* n = FindNode<CSndHierarchyNode>(b.node, b.bus != 0)) {
        SndNodeSetEffectSlot(n, b.slot, b.effect, true, 2);
        n->Release();
      }
      break;
    }
    case SND_CMD_BUS_MIXER: {
      SndCmdBusMixer b;
      memcpy(&b, body, sizeof b);
      if (CSndHierarchyNode* n = FindNode<CSndHierarchyNode>(b.bus, b.busFlag != 0)) {
        if (n->IsBusNode()) SndBusSetMixerPlugin(static_cast<CSndBusNode*>(n), b.mixer, true, 2);
        n->Release();
      }
      break;
    }
    default:
      break;
  }
}
