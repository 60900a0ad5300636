// Shared set-up of the bank tests: memory manager, stream manager with the
// package-aware file I/O over a scratch sound folder, and a running engine
// (bank thread or direct bank manager) whose engine thread runs for real.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "sound/core/SndBankMgr.h"
#include "sound/core/SndBankThread.h"
#include "sound/core/SndEngineGlobals.h"
#include "sound/core/SndMemoryMgr.h"
#include "sound/core/SndObjectIndex.h"
#include "sound/core/SndSoundEngine.h"
#include "sound/core/SndStandIns.h"
#include "sound/core/SndStates.h"
#include "sound/core/SndStreamMgrInstance.h"
#include "sound/stream/SndFilePackage.h"
#include "sound/stream/SndStreamMgr.h"
#include "tools/sndcontent/SndBankWriter.h"
#include "tools/sndcontent/SndContent.h"

namespace banktest {

using sndcontent::BankWriter;
using sndcontent::hashName32;

// Everything a request reports through its callback.
struct Completion {
  int calls = 0;
  uint32_t id = 0;
  SNDRESULT result = 0;
  SndPoolId pool = -2;
  const void* mem = nullptr;
};
// Counting calls instead of setting a flag makes a request that answers twice show up as 2. The
// cookie must point to a Completion that outlives the request.
inline void RecordCompletion(uint32_t id, const void* mem, SNDRESULT result, SndPoolId pool, void* cookie) {
  auto* c = static_cast<Completion*>(cookie);
  ++c->calls;
  c->id = id;
  c->mem = mem;
  c->result = result;
  c->pool = pool;
}

// A failed ASSERT returns from Start and leaves the later steps undone, so Stop checks the engine,
// io, the stream manager and dir before taking each one down.
class BankEnv {
 public:
  // Starts everything; `threaded` selects the bank thread.
  void Start(bool threaded) {
    // mkdtemp overwrites the trailing X characters in place, so it needs a writable string. dir is
    // assigned after it succeeds; on failure dir stays empty and Stop removes nothing.
    std::string tmpl = (std::filesystem::temp_directory_path() / "xr-banks-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
    // The closing slash is needed because WriteBank joins folder and file name by plain
    // concatenation.
    soundDir = dir + "/Audio/iOS/";
    std::filesystem::create_directories(soundDir);
    SndMemoryMgrSettings ms{20};
    ASSERT_EQ(SND::MemoryMgr::Init(&ms), SND_Success);
    SndStreamManagerSettings ss;
    SND::StreamMgr::GetDefaultSettings(ss);
    ss.memorySize = 256 * 1024;
    ss.language = nullptr;
    ASSERT_NE(SND::StreamMgr::Create(ss), nullptr);
    SndIODeviceSettings ds;
    SND::StreamMgr::GetDefaultDeviceSettings(ds);
    ds.ioMemorySize = 256 * 1024;
    io = new CSndFilePackageLowLevelIOBlocking();
    ASSERT_EQ(io->Init(ds, false), SND_Success);
    io->AddBasePath(soundDir.c_str());
    SndEngineSettings es;
    SND::SoundEngine::FillDefaultSettings(&es);
    es.uDefaultPoolSize = 8 * 1024 * 1024;
    es.bUseBankThread = threaded ? 1 : 0;
    SndPlatformSettings ps;
    SND::SoundEngine::FillDefaultPlatformSettings(&ps);
    ASSERT_EQ(SND::SoundEngine::Init(&es, &ps), SND_Success);
  }

  void Stop() {
    if (SND::SoundEngine::IsReady()) {
      SND::SoundEngine::Term();
      EXPECT_EQ(g_snd.defaultPoolUsedAtTerm, 0u) << "bank objects were not returned to the default pool";
    }
    // Teardown reverses Start: engine, I/O device, stream manager, memory manager. Clearing io
    // lets a repeated Stop pass over it.
    if (io) {
      io->Term();
      delete io;
      io = nullptr;
    }
    if (CSndStreamMgr* m = SND::StreamMgr::GetInstance()) m->Destroy();
    // The hook's cookie can be a local of a test, so the hook is dropped before the memory manager
    // shuts down.
    SND::MemoryMgr::SetAllocFailHook(nullptr, nullptr);
    SND::MemoryMgr::Term();
    if (!dir.empty()) std::filesystem::remove_all(dir);
    dir.clear();
  }

  void WriteBank(const std::string& file, const std::vector<uint8_t>& bytes) {
    ASSERT_TRUE(sndcontent::writeFile(soundDir + file, bytes));
  }

  CSndBankLoader* Mgr() { return g_snd.bankMgr; }

  // Runs a request and waits for its callback (bank thread or direct).
  Completion Run(SndBankRequest req) {
    Completion c;
    SndBankSyncRecord sync;
    // The sync record has to be ready before the request is queued, since the callback can run
    // before QueueRequest returns; with the direct manager it does.
    EXPECT_EQ(Mgr()->PrepareSyncWait(&sync), SND_Success);
    struct Both {
      Completion* c;
      SndBankSyncRecord* s;
    } both{&c, &sync};
    // One cookie has to serve both the recorder and the signal, hence the pair. Recording comes
    // first: once signalled, the waiting thread may return from Run, and c, sync and both are its
    // locals.
    req.callback = [](uint32_t id, const void* mem, SNDRESULT r, SndPoolId pool, void* cookie) {
      auto* b = static_cast<Both*>(cookie);
      RecordCompletion(id, mem, r, pool, b->c);
      SndBankCompletionSignal(id, mem, r, pool, b->s);
    };
    req.cookie = &both;
    Mgr()->WaitSync(&sync, Mgr()->QueueRequest(req));
    return c;
  }

  // Loads a bank held in memory (copied, or used in place).
  SNDRESULT LoadMemory(const std::vector<uint8_t>& bank, uint32_t bankID, bool inPlace = false) {
    SndBankRequest r = {};
    r.type = SND_BANKREQ_LOAD;
    r.sourceKind = inPlace ? SND_BANKSRC_MEMORY_IN_PLACE : SND_BANKSRC_MEMORY_COPY;
    r.word1 = bankID;
    // Going through intptr_t sets all bits at pointer width, whatever that width is.
    r.word2 = uintptr_t(intptr_t(-1));
    // Run blocks until the callback, so a temporary vector is enough for a copied bank. An
    // in-place bank needs its bytes kept until it has been unloaded.
    r.word3 = reinterpret_cast<uintptr_t>(bank.data());
    r.word4 = bank.size();
    return Run(r).result;
  }
  // A bank loaded in place is unloaded with the same address it was loaded from; leaving inPlace
  // null asks for the copied kind.
  SNDRESULT UnloadMemory(uint32_t bankID, const void* inPlace = nullptr) {
    SndBankRequest r = {};
    r.type = SND_BANKREQ_UNLOAD;
    r.sourceKind = inPlace ? SND_BANKSRC_MEMORY_IN_PLACE : SND_BANKSRC_MEMORY_COPY;
    r.word1 = bankID;
    r.word3 = reinterpret_cast<uintptr_t>(inPlace);
    return Run(r).result;
  }

  // Objects of a table of the index.
  static uint32_t Count(SndIndexTable t) { return g_snd.index ? g_snd.index->tables[t].count : 0; }
  static uint32_t AllObjects() {
    uint32_t n = 0;
    for (uint32_t t = 0; t < SND_TABLE_COUNT; ++t) n += Count(SndIndexTable(t));
    return n;
  }
  // Returns 0 when the ID is not in the table. Unlike Count, it needs an existing index.
  static int32_t Refs(SndIndexTable t, uint32_t id) {
    CSndIndexedObject* o = g_snd.index->tables[t].Find(id);
    return o ? o->m_lRef : 0;
  }

  std::string dir;
  std::string soundDir;
  CSndFilePackageLowLevelIOBlocking* io = nullptr;
};

// A small bank: `events` play events on 16-bit PCM media.
inline std::vector<uint8_t> SmallBank(const std::string& name, int events = 2) {
  BankWriter w(hashName32(name));
  for (int i = 0; i < events; ++i) {
    auto wav = sndcontent::makeWavPcm16(48000, 1, sndcontent::sineSamples(440.0f, 48000, 64, 1));
    // The size is read before std::move hands the buffer over; addPlayEvent still needs it
    // afterwards.
    uint32_t size = uint32_t(wav.size());
    w.addMedia(uint32_t(5000 + i), std::move(wav));
    w.addPlayEvent(name + "_event" + std::to_string(i), uint32_t(5000 + i), size);
  }
  return w.build();
}

}  // namespace banktest
