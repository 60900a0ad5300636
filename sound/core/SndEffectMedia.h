// The media a running plug-in instance took by index: each entry holds a
// reference on its media (and on the bank that serves it), so a bank going
// away can move the media under the plug-in or find who still uses it.
#pragma once

#include "sound/core/SndTypes.h"

class CSndBankRecord;
namespace SND {
class ISndPlugin;
}

struct SndEffectMediaEntry {
  uint32_t index;
  const uint8_t* data;
  uint32_t size;
  uint32_t mediaID;
  CSndBankRecord* bank;  // the bank that serves the data, or null
};

struct SndEffectMediaList {
  SndEffectMediaEntry* entries = nullptr;
  uint32_t count = 0;
  uint32_t capacity = 0;
};

// Looks the media up (taking its references) and stores it for the index,
// replacing what the index held. Null when the media is not loaded or the
// list cannot grow (nothing is held then).
const SndEffectMediaEntry* SndEffectMediaListSet(SndEffectMediaList* list, uint32_t index, uint32_t mediaID);
// The media of an index: the list's entry, else the media of `mediaID` (0:
// none), which the list then holds. False, with null and 0, when neither.
bool SndEffectMediaListGet(SndEffectMediaList* list, uint32_t index, uint32_t mediaID, const uint8_t** outData,
                           uint32_t* outSize);
// True when an entry is served by the bank.
bool SndEffectMediaListServedBy(const SndEffectMediaList* list, const CSndBankRecord* bank);
// Drops every entry's references and frees the list.
void SndEffectMediaListRelease(SndEffectMediaList* list);

// Moves one entry to where its media is served now, when the plug-in
// follows moved media and accepts the move: true then; false leaves the
// entry as it was.
bool SndPluginAttachMedia(SndEffectMediaEntry* entry, SND::ISndPlugin* plugin);
// Moves every entry served by `bank`; true when one of them could not move
// (the plug-in must then be made again or stopped).
bool SndPluginAttachMediaForTarget(SndEffectMediaList* list, const CSndBankRecord* bank, SND::ISndPlugin* plugin);
// True when an entry holds the data.
bool SndPluginUsesMediaData(const SndEffectMediaList* list, const void* data);
