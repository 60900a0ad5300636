// Fuzzes the bank chunk loop and the item readers (music items too): any bytes loaded as a
// bank (copied, and used in place) must be refused with a code or load and
// unload cleanly.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "sound/core/SndBankMgr.h"
#include "sound/core/SndEngineGlobals.h"
#include "sound/core/SndMemoryMgr.h"
#include "sound/core/SndSoundEngine.h"
#include "sound/core/SndStandIns.h"
#include "sound/music/SndMusicEngine.h"
#include "sound/stream/SndStreamMgr.h"

namespace {

bool StartEngine() {
  SndMemoryMgrSettings ms{20};
  if (SND::MemoryMgr::Init(&ms) != SND_Success) return false;
  SndStreamManagerSettings ss;
  SND::StreamMgr::GetDefaultSettings(ss);
  ss.memorySize = 64 * 1024;
  ss.language = nullptr;
  if (!SND::StreamMgr::Create(ss)) return false;
  SndEngineSettings es;
  SND::SoundEngine::FillDefaultSettings(&es);
  es.uDefaultPoolSize = 32 * 1024 * 1024;
  es.bUseBankThread = 0;  // every request runs on the fuzzing thread
  // The music engine reads the music items (segments and tracks).
  return SND::SoundEngine::Init(&es, nullptr) == SND_Success && SND::MusicEngine::Init(nullptr) == SND_Success;
}

struct Result {
  SNDRESULT r = 0;
};
void Done(uint32_t, const void*, SNDRESULT r, SndPoolId, void* cookie) { static_cast<Result*>(cookie)->r = r; }

void LoadAndUnload(const uint8_t* bank, size_t size, uint32_t kind) {
  CSndBankLoader* m = g_snd.bankMgr;
  Result res;
  SndBankRequest r = {};
  r.type = SND_BANKREQ_LOAD;
  r.callback = &Done;
  r.cookie = &res;
  r.sourceKind = kind;
  r.word1 = 1234;
  r.word2 = uintptr_t(intptr_t(-1));
  r.word3 = reinterpret_cast<uintptr_t>(bank);
  r.word4 = size;
  m->QueueRequest(r);
  if (res.r != SND_Success) return;
  Result un;
  r.type = SND_BANKREQ_UNLOAD;
  r.cookie = &un;
  m->QueueRequest(r);
  // The bank goes once the engine thread has run the unload command.
  SND::SoundEngine::SubmitCommands();
  SndTestSinkRenderFrames(0);
  SndTestSinkRenderFrames(0);
}

}  // namespace

// The engine starts before the first input: its start does not count
// against an input's time limit.
static bool g_up = false;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_up = StartEngine();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!g_up) return 0;
  // A copy of exactly `size` bytes, so reads past the input are caught.
  uint8_t* copy = new uint8_t[size ? size : 1];
  if (size) memcpy(copy, data, size);
  LoadAndUnload(copy, size, SND_BANKSRC_MEMORY_COPY);
  LoadAndUnload(copy, size, SND_BANKSRC_MEMORY_IN_PLACE);
  delete[] copy;
  return 0;
}
