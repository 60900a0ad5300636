// Shared fixtures of the stream manager's tests: memory manager and stream
// manager set-up, a scratch folder, an in-memory file system behind mock
// hooks, a manual engine clock and waits for what other threads do.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "sound/core/SndMemoryMgr.h"
#include "sound/platform/SndPlatform.h"
#include "sound/stream/SndStreamMgr.h"
#include "tools/sndcontent/SndContent.h"

namespace sndtest {

// What the other threads of a test did: the device's wakes of its clients
// (every transfer that ends wakes them), the mock file system's transfers,
// queued transfers and closes, and what the test's own threads report. A
// test waits for the state it needs by looking again after each change.
class Progress {
 public:
  void Bump() {
    {
      std::lock_guard<std::mutex> l(mu_);
      ++changes_;
    }
    cv_.notify_all();
  }
  // Bumped on every wake of the device's clients.
  void Watch(uint32_t deviceId) { SND::StreamMgr::SetClientWakeObserver(deviceId, &Progress::Woken, this); }
  // True once `pred` holds; false when nothing changed for 20 s, so that a
  // broken wake-up fails the test instead of hanging it.
  bool WaitFor(const std::function<bool()>& pred) {
    for (;;) {
      uint64_t seen;
      {
        std::lock_guard<std::mutex> l(mu_);
        seen = changes_;
      }
      if (pred()) return true;
      std::unique_lock<std::mutex> l(mu_);
      if (!cv_.wait_for(l, std::chrono::seconds(20), [&] { return changes_ != seen; })) return pred();
    }
  }

 private:
  static void Woken(void* self) { static_cast<Progress*>(self)->Bump(); }

  std::mutex mu_;
  std::condition_variable cv_;
  uint64_t changes_ = 0;
};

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
    std::string tmpl = (std::filesystem::temp_directory_path() / "xr-sndstream-XXXXXX").string();
    path_ = mkdtemp(tmpl.data());
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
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
