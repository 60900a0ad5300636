// Fuzzes the MIDI clip reader: any bytes as a clip must be refused or read
// to its end (seeking, collecting windows, looping, saving and restoring
// positions) without reading outside the clip.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <vector>

#include "sound/core/SndMemoryMgr.h"
#include "sound/music/SndMidiClipReader.h"

// Without the engine there is no default pool: collected events are walked
// over and not kept.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    SndMemoryMgrSettings ms{20};
    return SND::MemoryMgr::Init(&ms) == SND_Success;
  }();
  if (!ready || size > (1u << 20)) return 0;
  // An exact copy: reading one byte past it is caught.
  std::vector<uint8_t> clip(data, data + size);
  CSndMidiClipReader r;
  if (r.Init(clip.data(), uint32_t(clip.size())) != SND_Success) return 0;
  r.SetTempo(size > 7 ? float(data[7]) : 0.0f);
  for (bool loop : {false, true}) {
    r.SetLoop(loop);
    r.SeekToTime(size > 6 ? float(data[6]) : 0.0f);
    SndMidiClipPosition saved;
    r.SavePosition(&saved);
    for (int w = 0; w < 8; ++w) {
      SndMidiClipEvent* head = nullptr;
      SndMidiClipEvent** tail = &head;
      r.CollectEvents(21.333f, &tail);
      SndMidiClipEventListFree(head);
    }
    r.RestorePosition(saved);
    SndMidiEvent e;
    int32_t index;
    for (int i = 0; i < 64 && r.NextChannelEvent(&e, &index); ++i) {
    }
  }
  return 0;
}
