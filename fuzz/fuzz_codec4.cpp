// Fuzzes codec-4 media in memory: the header and layout checks, the compact
// setup parsed with the codebook library, and every packet decoded, looping
// twice. The first byte picks a playback (loop count, a seek); any bytes
// must be refused or decode without leaving the media or the setup block.
#include "FuzzMediaSource.h"
#include "sound/sources/SndVorbisSources.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = (FuzzMediaSetUp(), true);
  (void)ready;
  FuzzMediaPlayback play(data, size, 997, 3);
  if (!play) return 0;
  play.src = static_cast<CSndSrcNodeBase*>(SndVorbisCreateMemSource(&play.inst));
  if (play.src && play.src->StartOnce() == SND_Success) play.PullAll();
  return 0;
}
