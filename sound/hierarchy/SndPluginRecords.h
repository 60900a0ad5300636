// Command records that the playback layer carries out for plug-ins: a
// source plug-in played or stopped directly (on a sound and custom effect
// the engine makes itself), a node's effect slot and a bus's mixer plug-in
// set from the game.
#pragma once

#include <stdint.h>

#include "sound/core/SndTypes.h"

// Executes record 35, 38 or 39 (body after the header).
void SndPluginRecord(uint16_t type, const uint8_t* body);
// The ID of the sound and custom effect that play a source plug-in directly.
constexpr SndUniqueID SndDirectPluginSourceID(uint32_t companyID, uint32_t pluginID) {
  return ((pluginID << 16) + (companyID << 4) + 2u) | 0x80000000u;
}
