// File packages: one file holding many banks and media files, with lookup
// tables in its header. The package-aware I/O looks files up in every loaded
// package (newest first) before it searches the base directories.
#pragma once

#include "sound/stream/SndDefaultIOHook.h"
#include "sound/stream/SndFilePackageLUT.h"

class CSndFilePackage {
 public:
  virtual void Destroy();
  virtual ~CSndFilePackage();

  CSndFilePackage* pNextItem;
  CSndFilePackageLUT lut;
  uint32_t packageId;
  uint32_t totalHeaderSize;
  SndPoolId poolId;
  uint8_t* headerMem;
  bool ownsPool;
  bool fixedBlockPool;
  int64_t packageFileSize;

 protected:
  CSndFilePackage();
  // Gives the single allocation (header and object) back.
  void ReleaseMemory();
};

class CSndDiskPackage : public CSndFilePackage {
 public:
  // Loads the package; see CSndFilePackageLowLevelIOBlocking::LoadFilePackage.
  static SNDRESULT Load(const char* fileName, SndPoolId poolId, CSndDiskPackage*& out);
  void Destroy() override;
  ~CSndDiskPackage() override;

  SND::StreamMgr::ISndStdStream* stream;
  uint32_t blockSize;
  void* fileHandle;

 private:
  CSndDiskPackage();
};

class CSndFilePackageLowLevelIOBlocking : public CSndDefaultIOHookBlocking {
 public:
  CSndFilePackageLowLevelIOBlocking();
  ~CSndFilePackageLowLevelIOBlocking() override;

  SNDRESULT Term();

  // 1, or 22 when the package does not hold the current language (it is
  // loaded all the same); 2 for a malformed package or failed read; the
  // stream manager's answer when the file cannot be opened.
  SNDRESULT LoadFilePackage(const char* fileName, uint32_t& outPackageId, SndPoolId poolId = -1);
  SNDRESULT UnloadFilePackage(uint32_t packageId);
  SNDRESULT UnloadAllFilePackages();
  uint32_t PackageCount() const { return m_count; }

  SNDRESULT Open(const char* fileName, SndOpenMode openMode, SndFileOpenFlags* flags, bool& syncOpen,
                 SndFileDescriptor& outDesc) override;
  SNDRESULT Open(uint32_t fileId, SndOpenMode openMode, SndFileOpenFlags* flags, bool& syncOpen,
                 SndFileDescriptor& outDesc) override;
  SNDRESULT Close(SndFileDescriptor& desc) override;
  uint32_t QueryBlockSize(SndFileDescriptor& desc) override;

 protected:
  // Called after a packaged file's descriptor is filled.
  virtual void InitPackagedFileDescriptor(SndFileDescriptor&) {}

 private:
  // 1 with the descriptor filled, 66 when no package holds a usable entry.
  SNDRESULT FindPackaged(uint32_t fileId, uint64_t externalId, bool external, SndFileOpenFlags* flags,
                         SndFileDescriptor& desc);
  static void OnLanguageChange(const char* language, void* cookie);

  CSndFilePackage* m_head;
  CSndFilePackage* m_tail;
  uint32_t m_count;
  bool m_observerRegistered;
};
