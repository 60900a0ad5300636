// Game sound names to event IDs. The table is built before main and lives
// for the whole run; names are matched exactly (case-sensitive).
#pragma once

#include <stdint.h>

class XRSoundMappings {
 public:
  // The name's event ID, or the ID of "click" for a null or unknown name.
  static uint32_t eventForSound(const char* name);
  static uint32_t entryCount();
  static constexpr uint32_t kClickEvent = 0x12976062u;
};
