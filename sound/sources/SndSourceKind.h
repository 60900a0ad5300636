// Which source a voice reads from, chosen from its sound's source
// description: the source type (bits 2-6 of the description's flags) and the
// plug-in/codec ID (codec = ID >> 16).
#pragma once

#include <stdint.h>

enum : uint32_t {
  SND_SOURCE_TYPE_STREAMED = 1,
  SND_SOURCE_TYPE_PLUGIN = 2,
  SND_SOURCE_TYPE_IN_MEMORY = 3,
};

enum class SndSourceKind : uint8_t {
  None,           // no source can be made: the voice ends with code 1
  Plugin,         // a source plug-in
  MemPCM,
  FilePCM,
  MemADPCM,
  FileADPCM,
  CodecRegistry,  // a codec registered at start-up (its streamed creator for type 1)
};

constexpr uint32_t SndSourceTypeOf(uint16_t descriptionFlags) { return (descriptionFlags >> 2) & 0x1F; }

SndSourceKind SndChooseSourceKind(uint32_t sourceType, uint32_t pluginID);
