// In-memory files behind a mock resolver and mock blocking and deferred
// hooks. Transfers are logged so tests can check what the I/O thread did
// and in which order.
#pragma once

#include "StreamTestUtil.h"

namespace sndtest {

struct MockFile {
  std::string name;
  std::vector<uint8_t> data;
  uint32_t blockSize = 1;
};

struct TransferLog {
  std::string file;
  uint64_t position;
  uint32_t size;
  int8_t priority;
};

// The resolver and the state shared by both hook kinds.
class MockFileSystem : public SND::StreamMgr::ISndFileLocationResolver {
 public:
  MockFile& Add(const std::string& name, std::vector<uint8_t> data, uint32_t blockSize = 1) {
    std::lock_guard<std::mutex> l(mu);
    auto& f = files[name];
    f.name = name;
    f.data = std::move(data);
    f.blockSize = blockSize;
    return f;
  }

  SNDRESULT Open(const char* fileName, SndOpenMode, SndFileOpenFlags*, bool& syncOpen,
                 SndFileDescriptor& desc) override {
    std::lock_guard<std::mutex> l(mu);
    ++opens;
    desc.deviceId = deviceId;
    auto it = files.find(fileName);
    if (it == files.end()) return SND_FileNotFound;
    if (!syncOpen && deferOpens) return SND_Success;  // the I/O thread opens it later
    syncOpen = true;
    desc.fileSize = int64_t(it->second.data.size());
    desc.fileHandle = &it->second;
    desc.customParamSize = it->second.blockSize;
    return SND_Success;
  }
  SNDRESULT Open(uint32_t fileId, SndOpenMode mode, SndFileOpenFlags* flags, bool& syncOpen,
                 SndFileDescriptor& desc) override {
    return Open(std::to_string(fileId).c_str(), mode, flags, syncOpen, desc);
  }

  std::vector<TransferLog> Log() {
    std::lock_guard<std::mutex> l(mu);
    return log;
  }
  size_t LogSize() {
    std::lock_guard<std::mutex> l(mu);
    return log.size();
  }

  // Under mu: a transfer logged, a transfer queued or a file closed.
  void Changed() { progress.Bump(); }

  std::mutex mu;
  Progress progress;
  std::map<std::string, MockFile> files;
  std::vector<TransferLog> log;
  uint32_t deviceId = 0;
  int opens = 0;
  bool deferOpens = false;
  int closes = 0;
};

// Blocking hook. A read of the file named `gateFile` waits until Release():
// it holds the I/O thread so that tests can queue several requests.
class MockBlockingHook : public SND::StreamMgr::ISndIOHookBlocking {
 public:
  explicit MockBlockingHook(MockFileSystem& fs) : fs_(fs) {}

  SNDRESULT Read(SndFileDescriptor& desc, const SndTransferHeuristics& h, void* buffer,
                 SndTransferInfo& t) override {
    MockFile* f = static_cast<MockFile*>(desc.fileHandle);
    {
      std::lock_guard<std::mutex> l(fs_.mu);
      fs_.log.push_back({f->name, t.filePosition, t.requestedSize, h.priority});
      fs_.Changed();
    }
    if (f->name == gateFile) {
      std::unique_lock<std::mutex> l(gateMu_);
      inGate_ = true;
      gateCv_.notify_all();
      gateCv_.wait(l, [&] { return open_; });
    }
    if (failReads) return SND_Fail;
    if (t.filePosition + t.requestedSize > f->data.size()) return SND_Fail;
    memcpy(buffer, f->data.data() + t.filePosition, t.requestedSize);
    return SND_Success;
  }
  SNDRESULT Write(SndFileDescriptor& desc, const SndTransferHeuristics& h, void* data, SndTransferInfo& t) override {
    MockFile* f = static_cast<MockFile*>(desc.fileHandle);
    std::lock_guard<std::mutex> l(fs_.mu);
    fs_.log.push_back({f->name, t.filePosition, t.requestedSize, h.priority});
    fs_.Changed();
    if (f->data.size() < t.filePosition + t.requestedSize) f->data.resize(t.filePosition + t.requestedSize);
    memcpy(f->data.data() + t.filePosition, data, t.requestedSize);
    return SND_Success;
  }
  SNDRESULT Close(SndFileDescriptor&) override {
    std::lock_guard<std::mutex> l(fs_.mu);
    ++fs_.closes;
    fs_.Changed();
    return SND_Success;
  }
  uint32_t QueryBlockSize(SndFileDescriptor& desc) override {
    return desc.customParamSize ? desc.customParamSize : 1;
  }
  void DescribeDevice(SndDeviceDescription&) override {}
  uint32_t QueryDeviceData() override { return 0; }

  void WaitInGate() {
    std::unique_lock<std::mutex> l(gateMu_);
    gateCv_.wait(l, [&] { return inGate_; });
  }
  void Release() {
    std::lock_guard<std::mutex> l(gateMu_);
    open_ = true;
    gateCv_.notify_all();
  }

  std::string gateFile;
  std::atomic<bool> failReads{false};

 private:
  MockFileSystem& fs_;
  std::mutex gateMu_;
  std::condition_variable gateCv_;
  bool inGate_ = false;
  bool open_ = false;
};

// Deferred hook: transfers are queued and completed later by CompleteAll(),
// typically from another thread.
class MockDeferredHook : public SND::StreamMgr::ISndIOHookDeferred {
 public:
  explicit MockDeferredHook(MockFileSystem& fs) : fs_(fs) {}

  SNDRESULT Read(SndFileDescriptor& desc, const SndTransferHeuristics& h, SndDeferredTransferInfo& t) override {
    MockFile* f = static_cast<MockFile*>(desc.fileHandle);
    std::lock_guard<std::mutex> l(fs_.mu);
    fs_.log.push_back({f->name, t.filePosition, t.requestedSize, h.priority});
    queue_.push_back({&t, f, false});
    fs_.Changed();
    return SND_Success;
  }
  SNDRESULT Write(SndFileDescriptor&, const SndTransferHeuristics&, SndDeferredTransferInfo&) override {
    return SND_Fail;
  }
  void Cancel(SndFileDescriptor&, SndDeferredTransferInfo& t, bool&) override {
    std::lock_guard<std::mutex> l(fs_.mu);
    ++cancels;
    for (auto& q : queue_)
      if (q.info == &t) q.cancelled = true;
  }
  SNDRESULT Close(SndFileDescriptor&) override { return SND_Success; }
  uint32_t QueryBlockSize(SndFileDescriptor&) override { return 1; }
  void DescribeDevice(SndDeviceDescription&) override {}
  uint32_t QueryDeviceData() override { return 0; }

  size_t Queued() {
    std::lock_guard<std::mutex> l(fs_.mu);
    return queue_.size();
  }
  // Waits until at least `count` transfers are queued (false when nothing
  // changed for 20 s).
  bool WaitForQueued(size_t count) {
    return fs_.progress.WaitFor([&] { return Queued() >= count; });
  }
  // Completes every queued transfer: cancelled ones (and all of them while
  // failReads is set) with a failure, the others with their data. Answers
  // how many were completed.
  size_t CompleteAll() { return Complete(SIZE_MAX); }
  // Completes the oldest queued transfer only (if any).
  size_t CompleteOne() { return Complete(1); }
  size_t Complete(size_t most) {
    std::deque<Pending> q;
    {
      std::lock_guard<std::mutex> l(fs_.mu);
      while (!queue_.empty() && q.size() < most) {
        q.push_back(queue_.front());
        queue_.pop_front();
      }
    }
    for (auto& p : q) {
      SNDRESULT r = SND_Fail;
      if (!p.cancelled && !failReads && p.info->filePosition + p.info->requestedSize <= p.file->data.size()) {
        memcpy(p.info->buffer, p.file->data.data() + p.info->filePosition, p.info->requestedSize);
        r = SND_Success;
      }
      p.info->callback(p.info, r);
    }
    return q.size();
  }

  int cancels = 0;
  std::atomic<bool> failReads{false};

 private:
  struct Pending {
    SndDeferredTransferInfo* info;
    MockFile* file;
    bool cancelled;
  };
  MockFileSystem& fs_;
  std::deque<Pending> queue_;
};

}  // namespace sndtest
