// The game-side file I/O: a file-location resolver that searches a list of
// base directories (with an optional language folder) and opens files with
// stdio, and the blocking low-level hook of one I/O device that reads and
// writes them.
#pragma once

#include "sound/stream/SndStreamMgr.h"

constexpr uint32_t SND_MAX_PATH = 260;

// The list of base directories, newest first, and the path building.
class CSndMultipleFileLocation {
 public:
  CSndMultipleFileLocation();
  ~CSndMultipleFileLocation();

  // 1 when the directory exists, 36 when it does not (it is searched all the
  // same), 31 for a directory too long, 52 without memory.
  SNDRESULT AddBasePath(const char* directory);
  void Term();

  // Opens `fileName` from the first base directory that has it: 1, or 2.
  SNDRESULT Open(const char* fileName, SndOpenMode openMode, const SndFileOpenFlags* flags, SndFileDescriptor& desc);

  // Builds directory + optional language folder + file name into `out`
  // (SND_MAX_PATH bytes): 1, 31 for a missing or too long name, 2 when the
  // whole path does not fit.
  static SNDRESULT BuildPath(const char* directory, const char* fileName, const SndFileOpenFlags* flags,
                             SndOpenMode openMode, char* out);
  // Opens one path: 1, 31 for a bad mode or path, 66 when it cannot be
  // opened, 2 when its size cannot be read.
  static SNDRESULT OpenPath(const char* path, SndOpenMode openMode, SndFileDescriptor& desc);

 private:
  struct Node {
    Node* next;
    char path[1];
  };
  Node* m_head;
};

class CSndDefaultIOHookBlocking : public SND::StreamMgr::ISndFileLocationResolver,
                                  public SND::StreamMgr::ISndIOHookBlocking {
 public:
  CSndDefaultIOHookBlocking();
  ~CSndDefaultIOHookBlocking() override;

  // Needs the blocking scheduler (flags exactly 1). Installs itself as the
  // resolver when none is installed and creates its device.
  SNDRESULT Init(const SndIODeviceSettings& settings, bool asyncOpen = false);
  SNDRESULT Term();
  SNDRESULT AddBasePath(const char* directory) { return m_location.AddBasePath(directory); }
  uint32_t DeviceId() const { return m_deviceId; }

  // Resolver.
  SNDRESULT Open(const char* fileName, SndOpenMode openMode, SndFileOpenFlags* flags, bool& syncOpen,
                 SndFileDescriptor& outDesc) override;
  SNDRESULT Open(uint32_t fileId, SndOpenMode openMode, SndFileOpenFlags* flags, bool& syncOpen,
                 SndFileDescriptor& outDesc) override;
  SND::StreamMgr::ISndLowLevelIOHook* AsLowLevelHook() override { return this; }
  // Hook.
  SNDRESULT Read(SndFileDescriptor& desc, const SndTransferHeuristics& heuristics, void* buffer,
                 SndTransferInfo& transfer) override;
  SNDRESULT Write(SndFileDescriptor& desc, const SndTransferHeuristics& heuristics, void* data,
                  SndTransferInfo& transfer) override;
  SNDRESULT Close(SndFileDescriptor& desc) override;
  uint32_t QueryBlockSize(SndFileDescriptor& desc) override;
  void DescribeDevice(SndDeviceDescription& out) override;
  uint32_t QueryDeviceData() override;

  // A file name that comes from a bank may not leave the sound folders: for
  // reading, names with a path separator, ".." or nothing in them are refused.
  static bool IsSafeFileName(const char* fileName);

 protected:
  CSndMultipleFileLocation m_location;
  uint32_t m_deviceId;
  bool m_asyncOpen;
};
