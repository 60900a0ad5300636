/*
 * Finds files in a list of base directories, opens them with stdio and moves their data for one
 * blocking I/O device. An open turns a name or a numeric id into one path per directory, and the
 * first path that opens fills the descriptor, whose FILE handle then serves the reads, the writes
 * and the close. Init has to come before the opens, because the descriptor carries the device id
 * made there, and at least one base directory must have been added for a file to be found.
 */
#include "sound/stream/SndDefaultIOHook.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "sound/core/SndMemoryMgr.h"

using namespace SND::StreamMgr;

// ---------------------------------------------------------------------------
// Base directories and paths.

CSndMultipleFileLocation::CSndMultipleFileLocation() : m_head(nullptr) {}

CSndMultipleFileLocation::~CSndMultipleFileLocation() { Term(); }

// Leaves the list empty, so a second run does nothing: the destructor calls this again after the
// hook's own Term.
void CSndMultipleFileLocation::Term() {
  while (Node* n = m_head) {
    m_head = n->next;
    SND::MemoryMgr::Release(GetPoolID(), n);
  }
}

SNDRESULT CSndMultipleFileLocation::AddBasePath(const char* directory) {
  if (!directory) return SND_InvalidParameter;
  size_t len = strlen(directory);
  // Keeps room for the language folder, its slash and the terminator. With no language set, a
  // directory of 258 characters passes and one of 259 is refused.
  if (len + strlen(GetCurrentLanguage()) + 1 >= SND_MAX_PATH) return SND_InvalidParameter;
  // Node already has one path byte, which takes the terminator.
  Node* n = static_cast<Node*>(SND::MemoryMgr::Allocate(GetPoolID(), sizeof(Node) + len));
  if (!n) return SND_InsufficientMemory;
  memcpy(n->path, directory, len + 1);
  n->next = m_head;
  m_head = n;
  // The node is linked before this check, so a caller that gets SND_PathNotFound has still changed
  // the list.
  struct stat st;
  if (stat(directory, &st) != 0 || !S_ISDIR(st.st_mode)) return SND_PathNotFound;
  return SND_Success;
}

// No separator is put after the directory, so base paths have to end in one: "snd/", language "en"
// and "1.bnk" give "snd/en/1.bnk", while "snd" would give "snden/1.bnk".
SNDRESULT CSndMultipleFileLocation::BuildPath(const char* directory, const char* fileName,
                                              const SndFileOpenFlags* flags, SndOpenMode openMode, char* out) {
  if (!fileName) return SND_InvalidParameter;
  size_t nameLen = strlen(fileName);
  if (nameLen >= SND_MAX_PATH) return SND_InvalidParameter;
  size_t len = strlen(directory);
  if (len > SND_MAX_PATH - 1) len = SND_MAX_PATH - 1;
  memcpy(out, directory, len);
  out[len] = 0;
  const char* lang = GetCurrentLanguage();
  // The language folder applies to reading alone; a file opened for writing goes straight into the
  // base directory.
  if (flags && openMode == SND_OPEN_READ && flags->isLanguageSpecific && lang[0]) {
    size_t langLen = strlen(lang);
    if (nameLen + langLen + 1 >= SND_MAX_PATH) return SND_Fail;
    size_t room = SND_MAX_PATH - 1 - len;
    size_t n = langLen < room ? langLen : room;
    memcpy(out + len, lang, n);
    len += n;
    if (len < SND_MAX_PATH - 1) out[len++] = '/';
    out[len] = 0;
  }
  // The terminator needs the last byte, so the path may have at most 259 characters.
  if (len + nameLen >= SND_MAX_PATH) return SND_Fail;
  memcpy(out + len, fileName, nameLen + 1);
  return SND_Success;
}

// Only a regular file is read: a folder (which opens, and fails at its first
// read) or a device is as good as no file, so the search goes on to the next
// base path. The file is opened without blocking, so that a pipe is refused at
// once instead of waiting for a writer.
static FILE* OpenRegularForReading(const char* path) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return nullptr;
  struct stat st;
  // The check is made on the open descriptor and not on the path, so it holds for the very file
  // that will be read, even if the name is replaced meanwhile.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return nullptr;
  }
  const int status = fcntl(fd, F_GETFL);
  if (status != -1) fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
  FILE* f = fdopen(fd, "rb");
  // fdopen takes over the descriptor only when it succeeds; on failure it must be closed here or
  // it leaks.
  if (!f) close(fd);
  return f;
}

SNDRESULT CSndMultipleFileLocation::OpenPath(const char* path, SndOpenMode openMode, SndFileDescriptor& desc) {
  if (!path || openMode > SND_OPEN_READ_WRITE) return SND_InvalidParameter;
  FILE* f = nullptr;
  switch (openMode) {
    case SND_OPEN_READ: f = OpenRegularForReading(path); break;
    case SND_OPEN_WRITE: f = fopen(path, "wb"); break;
    case SND_OPEN_WRITE_OVERWRITE: f = fopen(path, "w+b"); break;
    case SND_OPEN_READ_WRITE:
      // Reading and writing anywhere in the file, which is kept as it is and
      // made when it does not exist yet.
      f = fopen(path, "r+b");
      // "w+b" empties an existing file, so it is tried only when the file is missing. Any other
      // error, such as a refused permission, leaves the file untouched.
      if (!f && errno == ENOENT) f = fopen(path, "w+b");
      break;
  }
  if (!f) return SND_FileNotFound;
  struct stat st;
  if (fstat(fileno(f), &st) != 0) {
    fclose(f);
    return SND_Fail;
  }
  desc.fileSize = int64_t(st.st_size);
  desc.fileHandle = f;
  desc.startSector = 0;
  // Zero marks a plain file with its own handle; the package-aware hook tests this field when it
  // closes a file or reports a block size.
  desc.customParamSize = 0;
  desc.customParam = nullptr;
  return SND_Success;
}

// The newest directory that works wins, for writing too, so a new file lands in the first one
// where it can be created. The reasons for failures are lost: the caller gets SND_Fail, also for
// an empty list.
SNDRESULT CSndMultipleFileLocation::Open(const char* fileName, SndOpenMode openMode, const SndFileOpenFlags* flags,
                                         SndFileDescriptor& desc) {
  char path[SND_MAX_PATH];
  for (Node* n = m_head; n; n = n->next) {
    if (BuildPath(n->path, fileName, flags, openMode, path) != SND_Success) continue;
    if (OpenPath(path, openMode, desc) == SND_Success) return SND_Success;
  }
  return SND_Fail;
}

// ---------------------------------------------------------------------------
// Resolver and hook.

CSndDefaultIOHookBlocking::CSndDefaultIOHookBlocking() : m_deviceId(SND_INVALID_DEVICE_ID), m_asyncOpen(false) {}

CSndDefaultIOHookBlocking::~CSndDefaultIOHookBlocking() {}

SNDRESULT CSndDefaultIOHookBlocking::Init(const SndIODeviceSettings& settings, bool asyncOpen) {
  if (settings.schedulerTypeFlags != SND_SCHEDULER_BLOCKING) return SND_Fail;
  m_asyncOpen = asyncOpen;
  // With several hooks, the first one initialised becomes the resolver and later ones leave it in
  // place.
  if (!GetFileLocationResolver()) SetFileLocationResolver(this);
  m_deviceId = CreateDevice(settings, static_cast<ISndIOHookBlocking*>(this));
  return m_deviceId == SND_INVALID_DEVICE_ID ? SND_Fail : SND_Success;
}

SNDRESULT CSndDefaultIOHookBlocking::Term() {
  m_location.Term();
  // Another hook may hold the resolver role, and it must keep it.
  if (GetFileLocationResolver() == this) SetFileLocationResolver(nullptr);
  SNDRESULT r = DestroyDevice(m_deviceId);
  m_deviceId = SND_INVALID_DEVICE_ID;
  return r;
}

bool CSndDefaultIOHookBlocking::IsSafeFileName(const char* fileName) {
  if (!fileName || !fileName[0]) return false;
  if (strchr(fileName, '/') || strchr(fileName, '\\')) return false;
  // Comparing the whole name is enough: without a separator, dots inside a longer name such as
  // "a..b" cannot lead to the parent folder.
  return strcmp(fileName, "..") != 0;
}

SNDRESULT CSndDefaultIOHookBlocking::Open(const char* fileName, SndOpenMode openMode, SndFileOpenFlags* flags,
                                          bool& syncOpen, SndFileDescriptor& outDesc) {
  outDesc.deviceId = m_deviceId;
  if (openMode == SND_OPEN_READ && !IsSafeFileName(fileName)) return SND_InvalidParameter;
  // Success with syncOpen still false means that nothing is open yet: just the device id has been
  // filled in.
  if (!syncOpen && m_asyncOpen) return SND_Success;
  syncOpen = true;
  return m_location.Open(fileName, openMode, flags, outDesc);
}

SNDRESULT CSndDefaultIOHookBlocking::Open(uint32_t fileId, SndOpenMode openMode, SndFileOpenFlags* flags,
                                          bool& syncOpen, SndFileDescriptor& outDesc) {
  outDesc.deviceId = m_deviceId;
  if (!flags || flags->companyId > SND_COMPANY_EXTERNAL) return SND_Fail;
  if (!syncOpen && m_asyncOpen) return SND_Success;
  syncOpen = true;
  char name[16];
  // The codec picks the extension: id 1234 gives "1234.bnk" for codec 0 and "1234.smd" otherwise.
  // The longest id has ten digits, so name and terminator take 15 of the 16 bytes.
  snprintf(name, sizeof name, flags->codecId != 0 ? "%u.smd" : "%u.bnk", fileId);
  return m_location.Open(name, openMode, flags, outDesc);
}

SNDRESULT CSndDefaultIOHookBlocking::Read(SndFileDescriptor& desc, const SndTransferHeuristics&, void* buffer,
                                          SndTransferInfo& transfer) {
  FILE* f = static_cast<FILE*>(desc.fileHandle);
  if (!f || transfer.filePosition > uint64_t(INT64_MAX)) return SND_Fail;
  // The position is set for each transfer because packaged files share one handle, whose position
  // is wherever the last transfer left it.
  if (fseeko(f, off_t(transfer.filePosition), SEEK_SET) != 0) return SND_Fail;
  // Streams ask only for bytes the file has: fewer means the file is damaged
  // or shrank, and the rest of the buffer would keep stale data.
  size_t n = fread(buffer, 1, transfer.requestedSize, f);
  return n == transfer.requestedSize ? SND_Success : SND_Fail;
}

SNDRESULT CSndDefaultIOHookBlocking::Write(SndFileDescriptor& desc, const SndTransferHeuristics&, void* data,
                                           SndTransferInfo& transfer) {
  FILE* f = static_cast<FILE*>(desc.fileHandle);
  if (!f || transfer.filePosition > uint64_t(INT64_MAX)) return SND_Fail;
  if (fseeko(f, off_t(transfer.filePosition), SEEK_SET) != 0) return SND_Fail;
  // A partial write (a full disk) is a failure: the file would be cut short.
  size_t n = fwrite(data, 1, transfer.requestedSize, f);
  // Flushing here makes a full disk show up in this write's result instead of at the close.
  if (fflush(f) != 0 || n != transfer.requestedSize) return SND_Fail;
  return SND_Success;
}

SNDRESULT CSndDefaultIOHookBlocking::Close(SndFileDescriptor& desc) {
  FILE* f = static_cast<FILE*>(desc.fileHandle);
  // Cleared before fclose, so a second close finds no handle and succeeds without touching the
  // freed FILE.
  desc.fileHandle = nullptr;
  if (!f) return SND_Success;
  return fclose(f) == 0 ? SND_Success : SND_Fail;
}

// stdio reads at any byte offset, so plain files need no alignment.
uint32_t CSndDefaultIOHookBlocking::QueryBlockSize(SndFileDescriptor&) { return 1; }

void CSndDefaultIOHookBlocking::DescribeDevice(SndDeviceDescription&) {}

uint32_t CSndDefaultIOHookBlocking::QueryDeviceData() { return m_asyncOpen ? 1 : 0; }
