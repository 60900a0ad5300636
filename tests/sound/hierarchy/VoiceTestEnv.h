// Test support for voices: the hierarchy's engine with voices made for real,
// the lower engine's recording stub, and the answers the lower engine would
// give (started, ended) injected under the engine lock.
#pragma once

#include <vector>

#include "sound/hierarchy/SndBus.h"
#include "sound/hierarchy/SndVoice.h"
#include "tests/sound/hierarchy/HierarchyTestEnv.h"

namespace hiertest {

class VoiceTest : public HierarchyTest {
 protected:
  void SetUp() override {
    HierarchyTest::SetUp();
    SndSetVoiceCreationSeam(nullptr, nullptr);
    SndSetLimiterSeam(nullptr, nullptr);
    Stub()->Reset();
    Stub()->answering = false;
  }
  void TearDown() override {
    HierarchyTest::TearDown();
    Stub()->Reset();
  }

  static CSndLowerEngineStub* Stub() { return SndLowerEngineStubInstance(); }

  static std::vector<CSndPBI*> Voices() {
    CSndScopedLock hold(SndGlobalLock());
    std::vector<CSndPBI*> out;
    for (CSndPBI* v = SndFirstVoice(); v; v = v->nextGlobal) out.push_back(v);
    return out;
  }
  // Voices still running (not finished by a stop).
  static uint32_t Running() {
    uint32_t n = 0;
    for (CSndPBI* v : Voices()) n += !v->finished;
    return n;
  }
  void Started(CSndPBI* v) {
    {
      CSndScopedLock hold(SndGlobalLock());
      v->OnVoiceStarted(1000.0f);
    }
    Frames(1);
  }
  // The lower engine ends every voice that was stopped.
  void EndFinished() {
    {
      CSndScopedLock hold(SndGlobalLock());
      for (CSndPBI* v = SndFirstVoice(); v; v = v->nextGlobal)
        if (v->finished) v->DetachSourceAndNotifyEnd(1);
    }
    Frames(1);
  }
  void End(CSndPBI* v) {
    {
      CSndScopedLock hold(SndGlobalLock());
      v->DetachSourceAndNotifyEnd(1);
    }
    Frames(1);
  }
  static uint32_t CommandsOf(uint32_t command) {
    uint32_t n = 0;
    for (uint32_t i = 0; i < Stub()->Kept(); ++i) n += Stub()->At(i).command == command;
    return n;
  }
};

}  // namespace hiertest
