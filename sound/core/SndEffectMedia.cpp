/*
 * Keeps a list of media blocks keyed by index, searched linearly, where each entry owns the
 * references its lookup took from the bank manager. Entries come in through a set or a first get,
 * and a successful move exchanges an entry's references for fresh ones. The release call gives
 * back what is left, so a list has to be released before it is discarded.
 */
#include "sound/core/SndEffectMedia.h"

#include "sound/core/SndAudioBuffer.h"
#include "sound/core/SndBankMgr.h"
#include "sound/core/SndEngineGlobals.h"
#include "sound/core/SndGrowArray.h"
#include "sound/core/SndPluginInterfaces.h"

namespace {

// Drops the references an entry's lookup took.
void Drop(uint32_t mediaID, CSndBankRecord* bank) { SndBankLoaderDropMedia(g_snd.bankMgr, mediaID, bank); }

const uint8_t* Lookup(uint32_t mediaID, uint32_t* size, CSndBankRecord** bank) {
  *size = 0;
  *bank = nullptr;
  return g_snd.bankMgr ? SndBankLoaderGetMedia(g_snd.bankMgr, mediaID, size, bank) : nullptr;
}

SndEffectMediaEntry* EntryOf(const SndEffectMediaList* list, uint32_t index) {
  for (uint32_t i = 0; i < list->count; ++i)
    if (list->entries[i].index == index) return &list->entries[i];
  return nullptr;
}

}  // namespace

const SndEffectMediaEntry* SndEffectMediaListSet(SndEffectMediaList* list, uint32_t index, uint32_t mediaID) {
  uint32_t size = 0;
  CSndBankRecord* bank = nullptr;
  // The new media is looked up before the old entry is dropped, so a failed lookup leaves the
  // index as it was, and setting the same media again never gives up its last reference in
  // between.
  const uint8_t* data = Lookup(mediaID, &size, &bank);
  if (!data) return nullptr;
  SndEffectMediaEntry* e = EntryOf(list, index);
  if (e) {
    Drop(e->mediaID, e->bank);
  } else {
    if (!SndGrowArray(list->entries, list->count, list->capacity, 1, SND::LowerEnginePoolId())) {
      Drop(mediaID, bank);
      return nullptr;
    }
    e = &list->entries[list->count++];
  }
  *e = {index, data, size, mediaID, bank};
  return e;
}

bool SndEffectMediaListGet(SndEffectMediaList* list, uint32_t index, uint32_t mediaID, const uint8_t** outData,
                           uint32_t* outSize) {
  const SndEffectMediaEntry* e = EntryOf(list, index);
  // An entry already held wins even if it was stored for a different mediaID; the ID only matters
  // for an index with no entry.
  if (!e && mediaID) e = SndEffectMediaListSet(list, index, mediaID);
  *outData = e ? e->data : nullptr;
  *outSize = e ? e->size : 0;
  return e != nullptr;
}

bool SndEffectMediaListServedBy(const SndEffectMediaList* list, const CSndBankRecord* bank) {
  for (uint32_t i = 0; i < list->count; ++i)
    if (list->entries[i].bank == bank) return true;
  return false;
}

void SndEffectMediaListRelease(SndEffectMediaList* list) {
  for (uint32_t i = 0; i < list->count; ++i) Drop(list->entries[i].mediaID, list->entries[i].bank);
  if (list->entries) SND::MemoryMgr::Release(SND::LowerEnginePoolId(), list->entries);
  *list = SndEffectMediaList{};
}

bool SndPluginAttachMedia(SndEffectMediaEntry* entry, SND::ISndPlugin* plugin) {
  if (!plugin || plugin->CanRelocateMedia() != SND_Success) return false;
  uint32_t size = 0;
  CSndBankRecord* bank = nullptr;
  const uint8_t* data = Lookup(entry->mediaID, &size, &bank);
  if (!data) return false;
  // Both the old and the new block are referenced during this call, so the plug-in can switch from
  // one to the other; only one set of references is dropped afterwards.
  if (plugin->MediaRelocated(entry->data, data) != SND_Success) {
    Drop(entry->mediaID, bank);
    return false;
  }
  Drop(entry->mediaID, entry->bank);
  entry->data = data;
  entry->size = size;
  entry->bank = bank;
  return true;
}

bool SndPluginAttachMediaForTarget(SndEffectMediaList* list, const CSndBankRecord* bank, SND::ISndPlugin* plugin) {
  // Stops at the first entry that cannot move: earlier ones stay moved, later ones are not tried.
  for (uint32_t i = 0; i < list->count; ++i)
    if (list->entries[i].bank == bank && !SndPluginAttachMedia(&list->entries[i], plugin)) return true;
  return false;
}

bool SndPluginUsesMediaData(const SndEffectMediaList* list, const void* data) {
  for (uint32_t i = 0; i < list->count; ++i)
    if (list->entries[i].data == data) return true;
  return false;
}
