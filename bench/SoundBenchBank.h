#pragma once
// Loads a bank the benchmark built into memory, in place, and waits for it.

#include <cstdint>
#include <vector>

#include "sound/core/SndBankMgr.h"
#include "sound/core/SndEngineGlobals.h"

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
