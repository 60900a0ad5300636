// A source made in code for the voice-context tests: 16-bit mono media at
// the output rate whose sample at frame p is p % 8192 + 1 (so what a bus
// receives tells which frames played), with scripted starts and fills.
#pragma once

#include <vector>

#include "sound/lower/SndSourceNode.h"

namespace vctxtest {

struct TestSourceScript {
  uint32_t totalFrames = 48000;
  uint32_t sampleRate = 0;      // 0: the engine's output rate
  uint32_t notReadyStarts = 0;  // starts answering 63 before the first 1
  SNDRESULT startResult = SND_Success;  // once ready
  uint32_t starvedFills = 0;    // fills answering 46 after the start
  bool waitsForFirstBuffers = false;
  bool loopForever = false;     // the whole media loops without end
  std::vector<uint8_t> envelope;  // the media's loudness envelope ("lvd " payload), if any
  std::vector<uint32_t> markers;  // marker positions; identifiers count from 1
};

// What the sources made since the last Reset did.
struct TestSourceRecord {
  uint32_t starts = 0;         // StartSource calls
  uint32_t started = 0;        // starts that answered 1
  std::vector<uint32_t> fills;  // position of every buffer handed out
  std::vector<uint32_t> skips;  // position of every skip
  uint32_t stops = 0;
};

TestSourceScript& SourceScript();
TestSourceRecord& SourceLog();
// Installs the factory that makes test sources (and resets the record).
void InstallTestSources();
void UninstallTestSources();

// The sample value of media frame p, as a float.
inline float TestSample(uint32_t p) { return float(p % 8192 + 1) / 32768.0f; }

}  // namespace vctxtest
