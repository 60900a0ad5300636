// Test support: a running engine with a frozen clock, frames on request, a
// stand-in stream manager and a test action class.
#pragma once

#include <gtest/gtest.h>
#include <string.h>

#include <vector>

#include "sound/core/SndAction.h"
#include "sound/core/SndCommandProcessor.h"
#include "sound/core/SndEngineGlobals.h"
#include "sound/core/SndMemoryMgr.h"
#include "sound/core/SndGameObjects.h"
#include "sound/core/SndPlayingIds.h"
#include "sound/core/SndRandom.h"
#include "sound/core/SndSoundEngine.h"
#include "sound/core/SndStandIns.h"
#include "sound/core/SndStates.h"
#include "sound/core/SndStreamMgrInstance.h"

namespace sndtest {

// Any non-null object stands for the stream manager: the engine only asks
// whether there is one.
inline CSndStreamMgr* FakeStreamMgr() {
  static char token;
  return reinterpret_cast<CSndStreamMgr*>(&token);
}

inline uint64_t FrozenClock(void*) { return 1000000000ull; }

// Fails the n-th pool allocation after arming (and every one after it when
// `sticky`), so that every failure point can be reached in turn.
struct FailingAllocator {
  int countdown = 0;
  bool sticky = false;
  bool failed = false;
  static bool Hook(void* self) {
    auto* f = static_cast<FailingAllocator*>(self);
    if (f->countdown <= 0) return f->sticky && f->failed;
    if (--f->countdown == 0) {
      f->failed = true;
      return true;
    }
    return false;
  }
  void Arm(int n, bool stickyFail = false) {
    countdown = n;
    sticky = stickyFail;
    failed = false;
    SND::MemoryMgr::SetAllocFailHook(&Hook, this);
  }
  static void Disarm() { SND::MemoryMgr::SetAllocFailHook(nullptr, nullptr); }
};

// What test actions record when they run.
struct Fired {
  SndUniqueID action;
  uint32_t frame;
  uint32_t offset;
  SndPlayingID playingID;
  SndGameObjectID gameObj;
};

inline std::vector<Fired>& FiredLog() {
  static std::vector<Fired> log;
  return log;
}

class CSndTestAction : public CSndActionItem {
 public:
  CSndTestAction(uint16_t type, SndUniqueID id) : CSndActionItem(type, id) {}
  SNDRESULT Execute(CSndPendingAction* pa) override {
    FiredLog().push_back({ID(), SndEngineFrameCounter(), pa->sampleOffset, pa->playingID,
                          pa->gameObj ? pa->gameObj->id : SND_INVALID_GAME_OBJECT});
    return SND_Success;
  }
};

inline CSndActionItem* CreateTestAction(uint16_t type, SndUniqueID id) {
  return SndNew<CSndTestAction>(SND::DefaultPoolId(), type, id);
}

// Test actions use the trigger code (0x1D), with any scope.
constexpr uint8_t kTestCode = 0x1D;

inline void Put32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

// Action body with an optional delay property (ms) and range (ms).
inline std::vector<uint8_t> ActionBody(SndUniqueID id, uint16_t type, SndUniqueID target, int32_t delayMs,
                                       int32_t rangeMin = 0, int32_t rangeMax = 0, bool ranged = false) {
  std::vector<uint8_t> b;
  Put32(b, id);
  b.push_back(uint8_t(type));
  b.push_back(uint8_t(type >> 8));
  Put32(b, target);
  b.push_back(0);
  b.push_back(1);  // one property: delay
  b.push_back(14);
  Put32(b, uint32_t(delayMs));
  b.push_back(ranged ? 1 : 0);
  if (ranged) {
    b.push_back(14);
    Put32(b, uint32_t(rangeMin));
    Put32(b, uint32_t(rangeMax));
  }
  return b;
}

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set before the engine thread starts, which reads it from then on.
    SndSetEngineClock(clock_, nullptr);
    SndMemoryMgrSettings ms{20};
    ASSERT_EQ(SND::MemoryMgr::Init(&ms), SND_Success);
    SND::StreamMgr::SetInstance(FakeStreamMgr());
    SndRegisterActionCreator(kTestCode, &CreateTestAction);
    SND::SoundEngine::FillDefaultSettings(&settings_);
    SND::SoundEngine::FillDefaultPlatformSettings(&platform_);
    settings_.uDefaultPoolSize = 4 * 1024 * 1024;
    FiredLog().clear();
    if (startEngine_) {
      ASSERT_EQ(SND::SoundEngine::Init(&settings_, &platform_), SND_Success);
    }
  }
  void TearDown() override {
    ReleaseLoaded();
    SND::SoundEngine::Term();
    EXPECT_EQ(g_snd.defaultPoolUsedAtTerm, 0u) << "engine objects were not returned to the default pool";
    FailingAllocator::Disarm();
    SndRegisterActionCreator(kTestCode, nullptr);
    SND::StreamMgr::SetInstance(nullptr);
    SND::MemoryMgr::Term();
    SndSetEngineClock(nullptr, nullptr);
  }

  // Submits and lets the engine thread run a wake-up rendering n frames.
  void Frames(uint32_t n) {
    SND::SoundEngine::SubmitCommands();
    SndTestSinkRenderFrames(n);
  }

  // Loads an action as a bank would (holding one reference until unload).
  CSndActionItem* LoadAction(const std::vector<uint8_t>& body) {
    CSndScopedLock hold(SndGlobalLock());
    uint16_t type = uint16_t(body[4] | body[5] << 8);
    uint32_t id = uint32_t(body[0] | body[1] << 8 | body[2] << 16 | uint32_t(body[3]) << 24);
    CSndActionItem* a = SndCreateActionFromBank(type, id);
    if (!a) return nullptr;
    if (SndActionSetInitialValues(a, body.data(), uint32_t(body.size())) != SND_Success) {
      a->Release();
      return nullptr;
    }
    loaded_.push_back(a);
    return a;
  }

  CSndEventItem* LoadEvent(SndUniqueID id, const std::vector<SndUniqueID>& actions) {
    std::vector<uint8_t> b;
    Put32(b, id);
    Put32(b, uint32_t(actions.size()));
    for (SndUniqueID a : actions) Put32(b, a);
    CSndEventItem* ev = SndEventItemCreate(id);
    if (!ev) return nullptr;
    if (SndEventItemSetActions(ev, b.data(), uint32_t(b.size())) != SND_Success) {
      ev->Release();
      return nullptr;
    }
    SndEventItemRegister(ev);
    loaded_.push_back(ev);
    return ev;
  }

  void ReleaseLoaded() {
    for (auto it = loaded_.rbegin(); it != loaded_.rend(); ++it) (*it)->Release();
    loaded_.clear();
  }

  bool startEngine_ = true;
  SndClockFn clock_ = &FrozenClock;
  SndEngineSettings settings_;
  SndPlatformSettings platform_;
  std::vector<CSndIndexedObject*> loaded_;
};

}  // namespace sndtest
