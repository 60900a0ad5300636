/*
 * Maps a source type and plug-in ID to the source to create, giving None wherever no source fits.
 */
#include "sound/sources/SndSourceKind.h"

#include "sound/sources/SndMediaFormat.h"

SndSourceKind SndChooseSourceKind(uint32_t sourceType, uint32_t pluginID) {
  if (sourceType == 0) return SndSourceKind::None;
  if (sourceType == SND_SOURCE_TYPE_PLUGIN) return SndSourceKind::Plugin;
  if (pluginID < 0x10000) return SndSourceKind::None;
  const uint32_t codec = pluginID >> 16;
  if (codec == SND_CODEC_PCM || codec == SND_CODEC_ADPCM) {
    const bool pcm = codec == SND_CODEC_PCM;
    if (sourceType == SND_SOURCE_TYPE_IN_MEMORY) return pcm ? SndSourceKind::MemPCM : SndSourceKind::MemADPCM;
    if (sourceType == SND_SOURCE_TYPE_STREAMED) return pcm ? SndSourceKind::FilePCM : SndSourceKind::FileADPCM;
    return SndSourceKind::None;
  }
  // Other codecs skip the type check: type 5 with such a codec still goes to the registry.
  return SndSourceKind::CodecRegistry;
}
