#pragma once
// What the sound benchmarks share: the engine started without a bank
// thread, a bank they built loaded in place, and the ratio of each
// benchmark to its peer measured earlier in the same run.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "sound/core/SndBankMgr.h"
#include "sound/core/SndEngineGlobals.h"
#include "sound/core/SndMemoryMgr.h"
#include "sound/stream/SndStreamMgr.h"

// The memory manager, a small stream manager and the engine (default pool
// of `defaultPoolBytes`, 0 for the default); false when any does not start.
inline bool StartBenchSoundEngine(uint32_t defaultPoolBytes) {
  SndMemoryMgrSettings ms{20};
  if (SND::MemoryMgr::Init(&ms) != SND_Success) return false;
  SndStreamManagerSettings ss;
  SND::StreamMgr::GetDefaultSettings(ss);
  ss.memorySize = 64 * 1024;
  ss.language = nullptr;
  if (!SND::StreamMgr::Create(ss)) return false;
  SndEngineSettings es;
  SND::SoundEngine::FillDefaultSettings(&es);
  if (defaultPoolBytes) es.uDefaultPoolSize = defaultPoolBytes;
  es.bUseBankThread = 0;
  return SND::SoundEngine::Init(&es, nullptr) == SND_Success;
}

// Wall time per item of a peer is kept by name; the other benchmarks of the
// name report their ratio to it as the counter x_peer.
inline void ReportBenchRatio(benchmark::State& state, const char* name, bool isPeer, double nsPerItem) {
  static std::map<std::string, double> peers;
  if (isPeer) peers[name] = nsPerItem;
  else if (peers.count(name)) state.counters["x_peer"] = nsPerItem / peers[name];
}

// Loads a bank the benchmark built into memory, in place, and waits for it.
inline SNDRESULT LoadBenchBankInPlace(uint32_t bankID, const std::vector<uint8_t>& bank) {
  SndBankRequest r = {};
  r.type = SND_BANKREQ_LOAD;
  r.sourceKind = SND_BANKSRC_MEMORY_IN_PLACE;
  r.word1 = bankID;
  r.word2 = uintptr_t(intptr_t(-1));
  r.word3 = reinterpret_cast<uintptr_t>(bank.data());
  r.word4 = bank.size();
  SndBankSyncRecord sync;
  g_snd.bankMgr->PrepareSyncWait(&sync);
  r.callback = SndBankCompletionSignal;
  r.cookie = &sync;
  return g_snd.bankMgr->WaitSync(&sync, g_snd.bankMgr->QueueRequest(r));
}
