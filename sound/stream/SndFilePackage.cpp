/*
 * Serves files out of packages, each one file with a lookup header in front, and falls back to
 * loose files when no package has the one asked for. Loading reads the header into memory, sets up
 * the lookup table and links the package at the head of a list that opens search from there. A
 * packaged file gets a descriptor with the package's own handle and a block size that is not zero,
 * which is how closing and block-size queries tell it from a loose file. A package must therefore
 * stay loaded while files from it are in use.
 */
#include "sound/stream/SndFilePackage.h"

#include <stdio.h>
#include <string.h>

#include "sound/core/SndMemoryMgr.h"
#include "sound/core/SndObjectIndex.h"
#include "sound/core/SndStreamMgrInstance.h"

using namespace SND::StreamMgr;

namespace {

// Rounds up to a multiple of m: 100 with m 16 gives 112. An m of 0 or 1 returns v as it is, which
// also avoids dividing by zero.
uint64_t RoundUp(uint64_t v, uint64_t m) { return m <= 1 ? v : (v + m - 1) / m * m; }

constexpr int8_t kHeaderReadPriority = 50;

}  // namespace

// ---------------------------------------------------------------------------
// Packages.

CSndFilePackage::CSndFilePackage()
    : pNextItem(nullptr), packageId(0), totalHeaderSize(0), poolId(SND_INVALID_POOL_ID), headerMem(nullptr),
      ownsPool(false), fixedBlockPool(false), packageFileSize(0) {}

CSndFilePackage::~CSndFilePackage() {}

void CSndFilePackage::ReleaseMemory() {
  // The object lives in the same allocation as the header, behind it.
  SndPoolId pool = poolId;
  // Copied to locals because the members are gone once the destructor has run, and the memory
  // under them goes next.
  uint8_t* mem = headerMem;
  bool owns = ownsPool, fixed = fixedBlockPool;
  this->~CSndFilePackage();
  // The three ways mirror those in which Load gets the memory. A pool made for this package gets
  // its block back first and is then deleted; a pool from the caller stays.
  if (owns) {
    SND::MemoryMgr::ReturnBlock(pool, mem);
    SND::MemoryMgr::DeletePool(pool);
  } else if (fixed) {
    SND::MemoryMgr::ReturnBlock(pool, mem);
  } else {
    SND::MemoryMgr::ReleaseAligned(pool, mem);
  }
}

void CSndFilePackage::Destroy() { ReleaseMemory(); }

CSndDiskPackage::CSndDiskPackage() : stream(nullptr), blockSize(1), fileHandle(nullptr) {}

CSndDiskPackage::~CSndDiskPackage() {}

void CSndDiskPackage::Destroy() {
  // The stream goes first: the base Destroy frees the memory this object lives in, so nothing may
  // follow it. Handles given out for packaged files end here too.
  if (stream) stream->Destroy();
  stream = nullptr;
  CSndFilePackage::Destroy();
}

// On success the caller owns the package and ends it with Destroy; on failure `out` stays null and
// what was taken so far has been given back.
SNDRESULT CSndDiskPackage::Load(const char* fileName, SndPoolId poolId, CSndDiskPackage*& out) {
  out = nullptr;
  CSndStreamMgr* mgr = SND::StreamMgr::GetInstance();
  if (!mgr) return SND_Fail;
  SndFileOpenFlags flags{};
  flags.companyId = SND_COMPANY_ENGINE;
  flags.codecId = SND_CODEC_FILE_PACKAGE;
  flags.cacheId = SND_NO_CACHE_ID;
  ISndStdStream* stm = nullptr;
  SNDRESULT r = mgr->CreateStdStream(fileName, &flags, SND_OPEN_READ, stm, true);
  if (r != SND_Success) return r;

  const uint32_t bs = stm->BlockSize() ? stm->BlockSize() : 1;
  const int64_t fileSize = stm->FileDescriptor()->fileSize;
  // The first 8 bytes hold the mark and the header size, but reads go in whole blocks: a block
  // size of 1 reads 8 bytes, one of 2048 reads 2048.
  const uint32_t firstSize = (8 % bs == 0) ? 8 : bs;
  uint8_t* first = static_cast<uint8_t*>(SND::MemoryMgr::Allocate(GetPoolID(), firstSize));
  if (!first) {
    stm->Destroy();
    return SND_Fail;
  }
  uint32_t got = 0;
  r = stm->Read(first, firstSize, true, kHeaderReadPriority, 0, got);
  uint64_t headerTotal = 0;
  bool ok = r == SND_Success && got >= 8 && memcmp(first, "SNPK", 4) == 0;
  if (ok) {
    // Put together byte by byte as little-endian, so the host's byte order does not matter. The
    // stored size leaves out these first 8 bytes, and the sum is made in 64 bits so that a huge
    // value cannot wrap to a small one.
    uint32_t headerSize = uint32_t(first[4]) | (uint32_t(first[5]) << 8) | (uint32_t(first[6]) << 16) |
                          (uint32_t(first[7]) << 24);
    headerTotal = uint64_t(headerSize) + 8;
    // The header must hold its fixed part and lie within the file.
    ok = headerSize != 0 && headerTotal >= SND_PACKAGE_FIXED_HEADER && headerTotal <= uint64_t(fileSize);
  }
  if (!ok) {
    SND::MemoryMgr::Release(GetPoolID(), first);
    stm->Destroy();
    return SND_Fail;
  }

  // One allocation: the header rounded up to the block size, then the object.
  const uint64_t headerMemSize = RoundUp(headerTotal, bs);
  // A header of 5000 bytes with blocks of 2048 takes 6144, and the object follows at 6144. With a
  // block size of 1, a header of 5001 bytes puts the object at 5008, the next multiple of 16.
  const uint64_t objectOffset = RoundUp(headerMemSize, 16);
  const uint64_t total = objectOffset + sizeof(CSndDiskPackage);
  uint8_t* mem = nullptr;
  bool owns = false, fixed = false;
  SndPoolId pool = poolId;
  if (total <= 0xFFFFFFFFu) {
    // Without a pool from the caller, the package gets a private one with a single block of
    // exactly the needed size.
    if (poolId == SND_INVALID_POOL_ID) {
      uint32_t align = bs < 16 ? 16 : bs;
      pool = SND::MemoryMgr::NewPool(nullptr, uint32_t(total), uint32_t(total),
                                     SND_POOL_ATTR_MALLOC | SND_POOL_ATTR_FIXED_BLOCKS, align);
      if (pool != SND_INVALID_POOL_ID) {
        mem = static_cast<uint8_t*>(SND::MemoryMgr::TakeBlock(pool));
        if (!mem)
          SND::MemoryMgr::DeletePool(pool);
        else
          owns = true;
      }
    } else if (SND::MemoryMgr::IsValidPool(poolId) == SND_Success) {
      if (SND::MemoryMgr::PoolAttributes(poolId) & SND_POOL_ATTR_FIXED_BLOCKS) {
        // A fixed-block pool cannot give more than its block size, so header and object must fit
        // together in one block.
        if (SND::MemoryMgr::PoolBlockSize(poolId) >= total) {
          mem = static_cast<uint8_t*>(SND::MemoryMgr::TakeBlock(poolId));
          fixed = mem != nullptr;
        }
      } else {
        mem = static_cast<uint8_t*>(SND::MemoryMgr::AllocateAligned(poolId, size_t(total), 16));
      }
    }
  }
  // Reached for a total beyond 32 bits, an invalid pool, blocks that are too small and a failed
  // allocation alike. No package object exists yet, so buffer and stream are released by hand.
  if (!mem) {
    SND::MemoryMgr::Release(GetPoolID(), first);
    stm->Destroy();
    return SND_Fail;
  }
  // Once the fields below are set, Destroy can release the stream, the memory and a private pool,
  // and the later failures rely on that.
  CSndDiskPackage* pkg = new (mem + objectOffset) CSndDiskPackage();
  pkg->poolId = pool;
  pkg->headerMem = mem;
  pkg->ownsPool = owns;
  pkg->fixedBlockPool = fixed;
  pkg->stream = stm;
  pkg->blockSize = bs;
  pkg->fileHandle = stm->FileDescriptor()->fileHandle;
  pkg->packageFileSize = fileSize;
  pkg->totalHeaderSize = uint32_t(headerTotal);
  // The id depends on the name alone, so loading the same name twice gives two packages with one
  // id.
  pkg->packageId = SND::SoundEngine::HashName(fileName);

  uint64_t have = got < headerMemSize ? got : headerMemSize;
  memcpy(mem, first, size_t(have));
  SND::MemoryMgr::Release(GetPoolID(), first);
  if (have < headerTotal) {
    // In the example of 5000 bytes, 2048 are there already and 2952 are missing; they round up to
    // 4096, which ends exactly at the 6144 allocated. A shorter read is accepted if it reaches the
    // end of the header.
    uint64_t missing = RoundUp(headerTotal - have, bs);
    uint32_t got2 = 0;
    r = stm->Read(mem + have, uint32_t(missing), true, kHeaderReadPriority, 0, got2);
    if (r != SND_Success || have + got2 < headerTotal) {
      pkg->Destroy();
      return SND_Fail;
    }
  }
  if (pkg->lut.Setup(mem, headerTotal) != SND_Success) {
    pkg->Destroy();
    return SND_Fail;
  }
  out = pkg;
  return SND_Success;
}

// ---------------------------------------------------------------------------
// Package-aware I/O.

CSndFilePackageLowLevelIOBlocking::CSndFilePackageLowLevelIOBlocking()
    : m_head(nullptr), m_tail(nullptr), m_count(0), m_observerRegistered(false) {}

CSndFilePackageLowLevelIOBlocking::~CSndFilePackageLowLevelIOBlocking() {}

SNDRESULT CSndFilePackageLowLevelIOBlocking::Term() {
  // Packages go first, while the device their streams read from still exists. The observer must be
  // removed as well, since it holds a pointer to this object.
  UnloadAllFilePackages();
  if (m_observerRegistered) {
    RemoveLanguageChangeObserver(this);
    m_observerRegistered = false;
  }
  return CSndDefaultIOHookBlocking::Term();
}

SNDRESULT CSndFilePackageLowLevelIOBlocking::LoadFilePackage(const char* fileName, uint32_t& outPackageId,
                                                             SndPoolId poolId) {
  outPackageId = 0;
  CSndDiskPackage* pkg = nullptr;
  SNDRESULT r = CSndDiskPackage::Load(fileName, poolId, pkg);
  if (r != SND_Success) {
    if (r == SND_Fail) fprintf(stderr, "sound: file package \"%s\" cannot be loaded\n", fileName ? fileName : "");
    return r;
  }
  if (!m_observerRegistered) {
    // Registered once, with the first package that loads. The package is not in the list yet, so a
    // failure here has to destroy it directly.
    if (AddLanguageChangeObserver(&OnLanguageChange, this) != SND_Success) {
      pkg->Destroy();
      return SND_Fail;
    }
    m_observerRegistered = true;
  }
  // The observer reports just later changes, so the current language is set by hand. Its result is
  // returned although the package stays loaded: a result other than success can come with a valid
  // outPackageId.
  SNDRESULT lang = pkg->lut.SetCurrentLanguage(GetCurrentLanguage());
  // At the head, so a newer package overrides files of the same id in older ones.
  pkg->pNextItem = m_head;
  m_head = pkg;
  if (!m_tail) m_tail = pkg;
  ++m_count;
  outPackageId = pkg->packageId;
  return lang;
}

// Removes the newest package with this id; an older one loaded under the same name stays and needs
// another call.
SNDRESULT CSndFilePackageLowLevelIOBlocking::UnloadFilePackage(uint32_t packageId) {
  CSndFilePackage* prev = nullptr;
  for (CSndFilePackage* p = m_head; p; prev = p, p = p->pNextItem) {
    if (p->packageId != packageId) continue;
    if (prev)
      prev->pNextItem = p->pNextItem;
    else
      m_head = p->pNextItem;
    // For a sole package prev is null, which leaves both ends of the list empty.
    if (m_tail == p) m_tail = prev;
    --m_count;
    p->Destroy();
    return SND_Success;
  }
  return SND_Fail;
}

SNDRESULT CSndFilePackageLowLevelIOBlocking::UnloadAllFilePackages() {
  while (CSndFilePackage* p = m_head) {
    // The next pointer is read before Destroy frees the memory that holds it.
    m_head = p->pNextItem;
    p->Destroy();
  }
  m_tail = nullptr;
  m_count = 0;
  return SND_Success;
}

void CSndFilePackageLowLevelIOBlocking::OnLanguageChange(const char* language, void* cookie) {
  auto* self = static_cast<CSndFilePackageLowLevelIOBlocking*>(cookie);
  for (CSndFilePackage* p = self->m_head; p; p = p->pNextItem) p->lut.SetCurrentLanguage(language);
}

SNDRESULT CSndFilePackageLowLevelIOBlocking::FindPackaged(uint32_t fileId, uint64_t externalId, bool external,
                                                          SndFileOpenFlags* flags, SndFileDescriptor& desc) {
  for (CSndFilePackage* p = m_head; p; p = p->pNextItem) {
    SndPackagedFile entry;
    bool found = external ? p->lut.LookupExternal(externalId, flags, &entry) : p->lut.LookupFile(fileId, flags, &entry);
    if (!found) continue;
    // An entry without a block size would hand out the package's own handle
    // as a plain file; one past the end would read beyond the package.
    uint64_t end = uint64_t(entry.startBlock) * entry.blockSize + entry.fileSize;
    // Start block 10 with blocks of 2048 and 500 bytes ends at 20980, so the package must have at
    // least that many bytes. The search then goes on, and an older package may still supply the
    // file.
    if (entry.blockSize == 0 || end > uint64_t(p->packageFileSize)) {
      fprintf(stderr, "sound: file package %u has a broken entry for file %llu; ignored\n", p->packageId,
              (unsigned long long)entry.fileId);
      continue;
    }
    desc.deviceId = m_deviceId;
    // The cast holds because LoadFilePackage, which fills the list, links disk packages and no
    // other kind.
    desc.fileHandle = static_cast<CSndDiskPackage*>(p)->fileHandle;
    desc.fileSize = int64_t(entry.fileSize);
    desc.startSector = entry.startBlock;
    // The unit startSector counts in, and at the same time the mark of a packaged file.
    desc.customParamSize = entry.blockSize;
    desc.customParam = nullptr;
    InitPackagedFileDescriptor(desc);
    return SND_Success;
  }
  return SND_FileNotFound;
}

SNDRESULT CSndFilePackageLowLevelIOBlocking::Open(const char* fileName, SndOpenMode openMode,
                                                  SndFileOpenFlags* flags, bool& syncOpen,
                                                  SndFileDescriptor& outDesc) {
  // Writes and opens without flags skip the packages and go straight to loose files.
  if (openMode == SND_OPEN_READ && flags && fileName) {
    SNDRESULT r = SND_FileNotFound;
    if (flags->companyId == SND_COMPANY_EXTERNAL) {
      // External files are looked up by a hash of the full name, extension included, unlike the
      // banks below.
      r = FindPackaged(0, CSndFilePackageLUT::HashExternalName(fileName), true, flags, outDesc);
    } else if (flags->companyId == SND_COMPANY_ENGINE && flags->codecId == 0) {
      char base[SND_MAX_PATH];
      size_t n = strnlen(fileName, SND_MAX_PATH - 1);
      memcpy(base, fileName, n);
      base[n] = 0;
      // Cuts at the last dot, so "music.bnk" is hashed as "music" and "a.b.bnk" as "a.b".
      if (char* dot = strrchr(base, '.')) *dot = 0;
      r = FindPackaged(SND::SoundEngine::HashName(base), 0, false, flags, outDesc);
    }
    if (r == SND_Success) {
      // The package's handle is open already, so nothing is left to defer, even when the caller
      // would have accepted a later open.
      syncOpen = true;
      return r;
    }
  }
  return CSndDefaultIOHookBlocking::Open(fileName, openMode, flags, syncOpen, outDesc);
}

SNDRESULT CSndFilePackageLowLevelIOBlocking::Open(uint32_t fileId, SndOpenMode openMode, SndFileOpenFlags* flags,
                                                  bool& syncOpen, SndFileDescriptor& outDesc) {
  if (openMode == SND_OPEN_READ && flags) {
    SNDRESULT r = SND_FileNotFound;
    if (flags->companyId == SND_COMPANY_ENGINE) {
      r = FindPackaged(fileId, 0, false, flags, outDesc);
    } else if (flags->companyId == SND_COMPANY_EXTERNAL) {
      char name[24];
      // An external id is turned into its file name first, so that opening by id and opening by
      // name reach the same hashed entry.
      snprintf(name, sizeof name, "%u.smd", fileId);
      r = FindPackaged(0, CSndFilePackageLUT::HashExternalName(name), true, flags, outDesc);
    }
    if (r == SND_Success) {
      syncOpen = true;
      return r;
    }
  }
  return CSndDefaultIOHookBlocking::Open(fileId, openMode, flags, syncOpen, outDesc);
}

SNDRESULT CSndFilePackageLowLevelIOBlocking::Close(SndFileDescriptor& desc) {
  // A packaged file shares the package's handle, which stays open.
  if (desc.customParamSize != 0) return SND_Success;
  // Loose files own their handle and are closed for real; a package's handle ends with its stream.
  return CSndDefaultIOHookBlocking::Close(desc);
}

uint32_t CSndFilePackageLowLevelIOBlocking::QueryBlockSize(SndFileDescriptor& desc) {
  // Reads of a packaged file have to keep to the blocks of its package, while a loose file can be
  // read at any byte.
  return desc.customParamSize != 0 ? desc.customParamSize : 1;
}
