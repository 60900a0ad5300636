// Shared fixtures of the stream manager's tests: memory manager and stream
// manager set-up, a scratch folder, an in-memory file system behind mock
// hooks, a manual engine clock and a bounded wait for other threads.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sound/core/SndMemoryMgr.h"
#include "sound/platform/SndPlatform.h"
#include "sound/stream/SndStreamMgr.h"
#include "tools/sndcontent/SndContent.h"

namespace sndtest {

// Waits (yielding) until `pred` holds; false after a generous bound, so a
// broken wake-up fails the test instead of hanging it.
inline bool WaitUntil(const std::function<bool()>& pred) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::yield();
  }
  return true;
}

// Memory manager and stream manager for one test.
class StreamEnv : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(Up(nullptr)); }
  void TearDown() override { Down(); }

  bool Up(const char* language) {
    SndMemoryMgrSettings ms{20};
    if (SND::MemoryMgr::Init(&ms) != SND_Success) return false;
    SndStreamManagerSettings ss;
    SND::StreamMgr::GetDefaultSettings(ss);
    ss.memorySize = 1024 * 1024;
    ss.language = language;
    mgr = SND::StreamMgr::Create(ss);
    return mgr != nullptr;
  }
  void Down() {
    if (mgr) mgr->Destroy();
    mgr = nullptr;
    SND::MemoryMgr::Term();
  }
  // A stream manager for another current language.
  bool Restart(const char* language) {
    Down();
    return Up(language);
  }

  static SndIODeviceSettings DeviceSettings(uint32_t granularity = 16384, uint32_t memory = 256 * 1024) {
    SndIODeviceSettings s;
    SND::StreamMgr::GetDefaultDeviceSettings(s);
    s.granularity = granularity;
    s.ioMemorySize = memory;
    return s;
  }

  CSndStreamMgr* mgr = nullptr;
};

// A scratch folder removed at the end of the test.
class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/xr-sndstream-XXXXXX";
    path_ = mkdtemp(tmpl);
  }
  ~TempDir() {
    std::string cmd = "rm -rf '" + path_ + "'";
    (void)!system(cmd.c_str());
  }
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  std::string Mkdir(const std::string& name) const {
    std::string p = path_ + "/" + name;
    mkdir(p.c_str(), 0755);
    return p;
  }

 private:
  std::string path_;
};

// Manual engine clock in nanosecond ticks.
class TestClock {
 public:
  TestClock() { SndSetEngineClock(&TestClock::Now, this); }
  ~TestClock() { SndSetEngineClock(nullptr, nullptr); }
  void AdvanceMs(uint64_t ms) { ticks_ += ms * 1000000ull; }

 private:
  static uint64_t Now(void* self) { return static_cast<TestClock*>(self)->ticks_.load(); }
  std::atomic<uint64_t> ticks_{1000000000ull};
};

}  // namespace sndtest
