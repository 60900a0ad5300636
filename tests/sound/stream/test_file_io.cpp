// The game-side file hook and file packages on real files.
#include <stdio.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "StreamTestUtil.h"
#include "sound/core/SndObjectIndex.h"
#include "sound/stream/SndFilePackage.h"

using namespace SND::StreamMgr;
using namespace sndtest;
using sndcontent::PackageWriter;

namespace {

// Runs the blocking file hook, its path search and its packages on real files in a scratch folder,
// going through the stream manager as a game would. FileIO brings up the managers and then the
// hook `io`; ReadByName and ReadById open a standard stream and pass it to ReadAll, which reads
// and destroys it. Packages builds on this with a base path and with package files written from
// PackageFixture, whose contents are the expected bytes. The hook is initialised after the stream
// manager exists and ended before it goes, which also holds for a change of language.
class FileIO : public StreamEnv {
 protected:
  // The managers come first, because the hook creates its device in the stream manager.
  void SetUp() override {
    StreamEnv::SetUp();
    ASSERT_EQ(io.Init(DeviceSettings()), SND_Success);
  }
  // Reverse order of SetUp: the hook ends while its stream manager still exists.
  void TearDown() override {
    io.Term();
    StreamEnv::TearDown();
  }
  // A manager for another language, with the hook set up again.
  void SwitchLanguage(const char* language) {
    // Restart destroys the stream manager, so the hook has to let go of it first. The package
    // tests add their base path and load their package again after a switch.
    io.Term();
    ASSERT_TRUE(Restart(language));
    ASSERT_EQ(io.Init(DeviceSettings()), SND_Success);
  }

  // The codec picks the extension for a file asked for by ID, 0 giving .bnk and 4 giving .smd.
  // Company 1 leads to the external files of a package.
  static SndFileOpenFlags Flags(uint32_t company, uint32_t codec, bool languageSpecific = false) {
    SndFileOpenFlags f{};
    f.companyId = company;
    f.codecId = codec;
    f.isLanguageSpecific = languageSpecific;
    f.cacheId = SND_NO_CACHE_ID;
    return f;
  }
  // Reads the whole file by name or ID through a standard stream.
  SNDRESULT ReadAll(ISndStdStream* s, std::vector<uint8_t>& out) {
    // Takes over the stream: it is destroyed here whether the read succeeds or not, and a null
    // stream counts as a failure. `out` ends up with just the bytes that arrived.
    out.clear();
    if (!s) return SND_Fail;
    SndStreamInfo info;
    s->QueryInfo(info);
    uint32_t bs = s->BlockSize();
    // A file opened later by the I/O thread has no size yet: ask for plenty.
    size_t want = info.isOpen ? size_t(info.fileSize) : 65536;
    // Reads have to ask for whole blocks, so the size is rounded up and one more block is added.
    // For 5000 bytes in blocks of 512 that is 5120 + 512 = 5632. The extra block also keeps the
    // request above zero for an empty file.
    std::vector<uint8_t> buf((want + bs - 1) / bs * bs + bs);
    uint32_t got = 0;
    SNDRESULT r = s->Read(buf.data(), uint32_t(buf.size()), true, 50, 0, got);
    s->Destroy();
    buf.resize(got);
    out = buf;
    return r;
  }
  SNDRESULT ReadByName(const char* name, SndFileOpenFlags flags, std::vector<uint8_t>& out) {
    ISndStdStream* s = nullptr;
    // The last argument opens the file during this call, so a missing or refused file shows in the
    // result here and not at the first read.
    SNDRESULT r = mgr->CreateStdStream(name, &flags, SND_OPEN_READ, s, true);
    return r == SND_Success ? ReadAll(s, out) : r;
  }
  SNDRESULT ReadById(uint32_t id, SndFileOpenFlags flags, std::vector<uint8_t>& out) {
    ISndStdStream* s = nullptr;
    SNDRESULT r = mgr->CreateStdStream(id, &flags, SND_OPEN_READ, s, true);
    return r == SND_Success ? ReadAll(s, out) : r;
  }

  // Base directories end with a separator: file names are appended to them.
  std::string Base() const { return dir.path() + "/"; }

  CSndFilePackageLowLevelIOBlocking io;
  // Removed by its destructor, which runs after TearDown has ended the hook.
  TempDir dir;
};

// /proc/self/fd holds one symbolic link per open descriptor, including the one that this iteration
// opens itself. The number is therefore good for comparing two calls, not as an exact count. It
// needs Linux.
size_t OpenDescriptorCount() {
  size_t n = 0;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) n += e.is_symlink() ? 1 : 0;
  return n;
}

TEST_F(FileIO, AFileOpenedForADeviceThatIsGoneIsClosedThroughTheResolversHook) {
  ASSERT_TRUE(sndcontent::writePatternedFile(dir / "lost.bin", 100));
  io.AddBasePath(Base().c_str());
  // The hook's device goes; the hook, still the resolver, opens files for it.
  ASSERT_EQ(SND::StreamMgr::DestroyDevice(io.DeviceId()), SND_Success);
  // Taken after the device has gone, so that descriptors released with it do not hide a leak.
  const size_t before = OpenDescriptorCount();
  // Three tries make a leak add up: one lost descriptor per failed creation would leave the count
  // 3 too high.
  for (int i = 0; i < 3; ++i) {
    ISndStdStream* s = nullptr;
    EXPECT_EQ(mgr->CreateStdStream("lost.bin", nullptr, SND_OPEN_READ, s, true), SND_Fail);
    EXPECT_EQ(s, nullptr);
  }
  EXPECT_EQ(OpenDescriptorCount(), before) << "every file the resolver opened was closed";
}

TEST_F(FileIO, PatternedFileReadsByteExact) {
  const uint64_t size = 1024 * 1024;
  // 1 MiB is 64 times the device granularity of 16384, so the file takes many transfers.
  ASSERT_TRUE(sndcontent::writePatternedFile(dir / "big.bin", size, 11));
  io.AddBasePath(Base().c_str());
  ISndStdStream* s = nullptr;
  ASSERT_EQ(mgr->CreateStdStream("big.bin", nullptr, SND_OPEN_READ, s, true), SND_Success);
  EXPECT_EQ(s->BlockSize(), 1u);
  // Uneven request sizes, across transfer boundaries.
  std::vector<uint8_t> all;
  // The sizes lie around the granularity of 16384: 1 + 16383 ends exactly on a boundary and the
  // next read crosses one. A round takes 132776 bytes. The eighth round meets the end of the file
  // in its 100000-byte read, which gets the last 86375.
  const uint32_t sizes[] = {1, 16383, 16385, 100000, 7};
  size_t i = 0;
  for (;;) {
    std::vector<uint8_t> buf(sizes[i++ % 5]);
    uint32_t got = 0;
    ASSERT_EQ(s->Read(buf.data(), uint32_t(buf.size()), true, 50, 0, got), SND_Success);
    // Just `got` bytes count, as the last read is shorter than its buffer.
    all.insert(all.end(), buf.begin(), buf.begin() + got);
    bool eof = false;
    s->Position(&eof);
    if (eof) break;
  }
  EXPECT_EQ(all, sndcontent::patternedBytes(size, 11));

  // A read 100 bytes before the end asks for 100 bytes and sets the end of file.
  int64_t moved = 0;
  ASSERT_EQ(s->Seek(-100, SND_MOVE_END, moved), SND_Success);
  std::vector<uint8_t> tail(16384);
  uint32_t got = 0;
  ASSERT_EQ(s->Read(tail.data(), 16384, true, 50, 0, got), SND_Success);
  EXPECT_EQ(got, 100u);
  bool eof = false;
  EXPECT_EQ(s->Position(&eof), int64_t(size));
  EXPECT_TRUE(eof);
  // The third argument starts the pattern at that offset, so this is the last 100 bytes of the
  // file.
  EXPECT_EQ(memcmp(tail.data(), sndcontent::patternedBytes(100, 11, size - 100).data(), 100), 0);
  // Reading again at the end is no error: it succeeds with 0 bytes.
  ASSERT_EQ(s->Read(tail.data(), 16384, true, 50, 0, got), SND_Success);
  EXPECT_EQ(got, 0u);
  s->Destroy();
}

TEST_F(FileIO, WriteThenReadBack) {
  io.AddBasePath(Base().c_str());
  auto data = sndcontent::patternedBytes(70000, 21);
  ISndStdStream* w = nullptr;
  ASSERT_EQ(mgr->CreateStdStream("capture.raw", nullptr, SND_OPEN_WRITE, w, true), SND_Success);
  uint32_t got = 0;
  ASSERT_EQ(w->Write(data.data(), 40000, true, 50, 0, got), SND_Success);
  // The second write continues where the first stopped, at byte 40000, without a seek.
  ASSERT_EQ(w->Write(data.data() + 40000, 30000, true, 50, 0, got), SND_Success);
  // The writing stream is closed before the file is opened again for reading.
  w->Destroy();
  std::vector<uint8_t> back;
  ASSERT_EQ(ReadByName("capture.raw", Flags(0, 4), back), SND_Success);
  EXPECT_EQ(back, data);
}

TEST_F(FileIO, ReadWriteModeKeepsTheFileAndReadsIt) {
  io.AddBasePath(Base().c_str());
  ASSERT_TRUE(sndcontent::writePatternedFile(dir / "rw.bin", 1000, 1));
  ISndStdStream* s = nullptr;
  ASSERT_EQ(mgr->CreateStdStream("rw.bin", nullptr, SND_OPEN_READ_WRITE, s, true), SND_Success);
  uint8_t patch[4] = {9, 9, 9, 9};
  uint32_t got = 0;
  ASSERT_EQ(s->Write(patch, 4, true, 50, 0, got), SND_Success);  // at the start, not appended
  int64_t moved;
  // The write moved the stream to byte 4; without the seek the read would miss the patch and
  // return 996 bytes.
  ASSERT_EQ(s->Seek(0, SND_MOVE_BEGIN, moved), SND_Success);
  std::vector<uint8_t> buf(1000);
  ASSERT_EQ(s->Read(buf.data(), 1000, true, 50, 0, got), SND_Success);
  EXPECT_EQ(got, 1000u);
  auto expected = sndcontent::patternedBytes(1000, 1);
  // Four patched bytes followed by the old 996: the mode neither cuts the file nor appends to it.
  memcpy(expected.data(), patch, 4);
  EXPECT_EQ(buf, expected);
  s->Destroy();
  // A missing file is created.
  ASSERT_EQ(mgr->CreateStdStream("new.bin", nullptr, SND_OPEN_READ_WRITE, s, true), SND_Success);
  s->Destroy();
  EXPECT_EQ(access((dir / "new.bin").c_str(), F_OK), 0);
}

// A read that starts where the file ends gets nothing and says so: a
// reader going until the end of the file stops there. Writing over the
// whole file leaves the stream at its end without a read having seen it.
TEST_F(FileIO, AReadAtTheEndOfTheFileReportsTheEnd) {
  io.AddBasePath(Base().c_str());
  ASSERT_TRUE(sndcontent::writePatternedFile(dir / "end.bin", 1024, 1));
  ISndStdStream* s = nullptr;
  ASSERT_EQ(mgr->CreateStdStream("end.bin", nullptr, SND_OPEN_READ_WRITE, s, true), SND_Success);
  const auto data = sndcontent::patternedBytes(1024, 2);
  uint32_t got = 0;
  ASSERT_EQ(s->Write(const_cast<uint8_t*>(data.data()), 1024, true, 50, 0, got), SND_Success);
  // Starts as true, so that the false below can only come from Position.
  bool end = true;
  EXPECT_EQ(s->Position(&end), 1024);
  EXPECT_FALSE(end);
  std::vector<uint8_t> buf(1024);
  ASSERT_EQ(s->Read(buf.data(), 1024, true, 50, 0, got), SND_Success);
  EXPECT_EQ(got, 0u);
  // A read of 0 bytes at the end completes normally; the stream does not go into its error state.
  EXPECT_EQ(s->Status(), SND_STM_STATUS_COMPLETED);
  EXPECT_EQ(s->Position(&end), 1024);
  EXPECT_TRUE(end);
  s->Destroy();
}

TEST_F(FileIO, ShortReadAndFullDiskFail) {
  io.AddBasePath(Base().c_str());
  ASSERT_TRUE(sndcontent::writePatternedFile(dir / "shrinks.bin", 1000));
  ISndStdStream* s = nullptr;
  ASSERT_EQ(mgr->CreateStdStream("shrinks.bin", nullptr, SND_OPEN_READ, s, true), SND_Success);
  // The file shrinks after it was opened, so the stream still counts on 1000 bytes. Getting 500 is
  // then an error, unlike a read that runs past a known end.
  ASSERT_EQ(truncate((dir / "shrinks.bin").c_str(), 500), 0);
  std::vector<uint8_t> buf(1000);
  uint32_t got = 0;
  EXPECT_EQ(s->Read(buf.data(), 1000, true, 50, 0, got), SND_Fail);
  EXPECT_EQ(s->Status(), SND_STM_STATUS_ERROR);
  s->Destroy();

  // /dev/full is a device whose writes fail as if the disk were full. Systems without it skip this
  // part.
  if (access("/dev/full", W_OK) == 0) {
    // With this base path the plain name "full" becomes /dev/full. The device is opened for
    // writing, so the rule that reads take regular files only does not stand in the way.
    io.AddBasePath("/dev/");
    ASSERT_EQ(mgr->CreateStdStream("full", nullptr, SND_OPEN_WRITE, s, true), SND_Success);
    EXPECT_EQ(s->Write(buf.data(), 1000, true, 50, 0, got), SND_Fail);
    s->Destroy();
  }
}

TEST_F(FileIO, BaseDirectoriesNewestFirstAndNamesById) {
  std::string a = dir.Mkdir("A"), b = dir.Mkdir("B");
  ASSERT_TRUE(sndcontent::writeFile(a + "/same.bnk", {'A'}));
  ASSERT_TRUE(sndcontent::writeFile(b + "/same.bnk", {'B'}));
  ASSERT_TRUE(sndcontent::writeFile(a + "/12345.bnk", {'b', 'n', 'k'}));
  ASSERT_TRUE(sndcontent::writeFile(a + "/12345.smd", {'s', 'm', 'd'}));
  EXPECT_EQ(io.AddBasePath((a + "/").c_str()), SND_Success);
  EXPECT_EQ(io.AddBasePath((b + "/").c_str()), SND_Success);
  // A folder that does not exist is refused when it is added, not at the first search.
  EXPECT_EQ(io.AddBasePath((dir / "missing").c_str()), SND_PathNotFound);
  std::vector<uint8_t> out;
  // Both folders hold the name, and the one added last is searched first.
  ASSERT_EQ(ReadByName("same.bnk", Flags(0, 0), out), SND_Success);
  EXPECT_EQ(out, std::vector<uint8_t>{'B'});
  // An ID becomes a file name by its codec: 12345 with codec 0 is 12345.bnk, and with codec 4 it
  // is 12345.smd.
  ASSERT_EQ(ReadById(12345, Flags(0, 0), out), SND_Success);
  EXPECT_EQ(out, (std::vector<uint8_t>{'b', 'n', 'k'}));
  ASSERT_EQ(ReadById(12345, Flags(0, 4), out), SND_Success);
  EXPECT_EQ(out, (std::vector<uint8_t>{'s', 'm', 'd'}));
  // For company 2 the ID leads to no file, even though 12345.bnk exists.
  EXPECT_EQ(ReadById(12345, Flags(2, 0), out), SND_Fail);
  EXPECT_EQ(ReadById(999, Flags(0, 0), out), SND_Fail);
}

TEST_F(FileIO, OnlyRegularFilesAreReadAndWhatIsNoneLeavesTheSearchGoingOn) {
  std::string a = dir.Mkdir("A"), b = dir.Mkdir("B");
  ASSERT_TRUE(sndcontent::writeFile(a + "/7.bnk", {'b', 'n', 'k'}));
  ASSERT_TRUE(sndcontent::writeFile(a + "/music.smd", {'s', 'm', 'd'}));
  // In the newer folder, the same names are a folder and a pipe (which would
  // wait for a writer for ever if it were opened to be read).
  ASSERT_TRUE(std::filesystem::create_directory(b + "/7.bnk"));
  ASSERT_EQ(mkfifo((b + "/music.smd").c_str(), 0600), 0);
  ASSERT_TRUE(std::filesystem::create_directory(b + "/alone.bnk"));
  ASSERT_EQ(io.AddBasePath((a + "/").c_str()), SND_Success);
  ASSERT_EQ(io.AddBasePath((b + "/").c_str()), SND_Success);
  std::vector<uint8_t> out;
  // The newer folder B offers just a directory of that name, so the search has to go on to A
  // instead of stopping with an error.
  ASSERT_EQ(ReadById(7, Flags(0, 0), out), SND_Success);
  EXPECT_EQ(out, (std::vector<uint8_t>{'b', 'n', 'k'}));
  // If the pipe were opened for reading, this call would block and the test would hang.
  ASSERT_EQ(ReadByName("music.smd", Flags(0, 0), out), SND_Success);
  EXPECT_EQ(out, (std::vector<uint8_t>{'s', 'm', 'd'}));
  // A folder with nothing behind it is no file at all.
  ISndStdStream* s = nullptr;
  EXPECT_EQ(mgr->CreateStdStream("alone.bnk", nullptr, SND_OPEN_READ, s, true), SND_Fail);
  EXPECT_EQ(s, nullptr);
}

TEST_F(FileIO, PathBuilding) {
  char out[SND_MAX_PATH];
  // 258 characters and a one-letter name make 259, the longest path accepted. A second letter
  // makes 260, which leaves no room for the terminator. BuildPath adds no separator of its own.
  std::string dir258(258, 'd');
  EXPECT_EQ(CSndMultipleFileLocation::BuildPath(dir258.c_str(), "ab", nullptr, SND_OPEN_READ, out), SND_Fail);
  EXPECT_EQ(CSndMultipleFileLocation::BuildPath(dir258.c_str(), "a", nullptr, SND_OPEN_READ, out), SND_Success);
  EXPECT_EQ(strlen(out), 259u);
  // A name that is too long by itself, or missing, is a wrong parameter, whereas a join that grows
  // too long is a plain failure.
  EXPECT_EQ(CSndMultipleFileLocation::BuildPath("/d/", std::string(260, 'n').c_str(), nullptr, SND_OPEN_READ, out),
            SND_InvalidParameter);
  EXPECT_EQ(CSndMultipleFileLocation::BuildPath("/d/", nullptr, nullptr, SND_OPEN_READ, out), SND_InvalidParameter);
  SndFileOpenFlags lang = Flags(0, 4, true);
  // The language flag adds a folder only when a language is set; the fixture starts without one,
  // so the file is looked for in the base folder.
  ASSERT_EQ(CSndMultipleFileLocation::BuildPath("/d/", "x.smd", &lang, SND_OPEN_READ, out), SND_Success);
  EXPECT_STREQ(out, "/d/x.smd");  // no current language
  SndFileDescriptor desc{};
  // 4 is no open mode, and it is refused before the file is looked for: the missing file below
  // gives another result.
  EXPECT_EQ(CSndMultipleFileLocation::OpenPath("/x", 4, desc), SND_InvalidParameter);
  EXPECT_EQ(CSndMultipleFileLocation::OpenPath((dir / "none").c_str(), SND_OPEN_READ, desc), SND_FileNotFound);
}

TEST_F(FileIO, LanguageFolderOfTheCurrentLanguage) {
  SwitchLanguage("french");
  std::string fr = dir.Mkdir("french");
  ASSERT_TRUE(sndcontent::writeFile(fr + "/v.smd", {'f', 'r'}));
  ASSERT_TRUE(sndcontent::writeFile(dir / "v.smd", {'x'}));
  io.AddBasePath(Base().c_str());
  std::vector<uint8_t> out;
  // The same name exists in the base folder and in its language folder, and the flag alone decides
  // which is read.
  ASSERT_EQ(ReadByName("v.smd", Flags(0, 4, true), out), SND_Success);
  EXPECT_EQ(out, (std::vector<uint8_t>{'f', 'r'}));
  ASSERT_EQ(ReadByName("v.smd", Flags(0, 4, false), out), SND_Success);
  EXPECT_EQ(out, std::vector<uint8_t>{'x'});

  // Near the longest path: the language folder is followed by its separator
  // and the name, or the path is refused; never the name glued to the folder.
  SndFileOpenFlags lang = Flags(0, 4, true);
  char path[SND_MAX_PATH];
  // SND_MAX_PATH - 9 letters, 7 characters for "french/" and 1 for the name make SND_MAX_PATH - 1,
  // which leaves exactly the terminator's place. One letter more has to be refused.
  const std::string fits(SND_MAX_PATH - 3 - strlen("french"), 'd');
  ASSERT_EQ(CSndMultipleFileLocation::BuildPath(fits.c_str(), "x", &lang, SND_OPEN_READ, path), SND_Success);
  EXPECT_EQ(std::string(path), fits + "french/x");
  const std::string full = fits + "d";
  EXPECT_EQ(CSndMultipleFileLocation::BuildPath(full.c_str(), "x", &lang, SND_OPEN_READ, path), SND_Fail);
}

TEST_F(FileIO, NamesThatLeaveTheSoundFoldersAreRefusedForReading) {
  std::string base = dir.Mkdir("sound");
  // The file really exists beside the sound folder, so a name that got through would return data.
  ASSERT_TRUE(sndcontent::writeFile(dir / "secret.bnk", {'s'}));
  dir.Mkdir("sound/sub");
  io.AddBasePath((base + "/").c_str());
  std::vector<uint8_t> out;
  // Separators are refused even when they lead downwards, as in sub/x.bnk, and so are a backslash
  // and an empty name. The result differs from the SND_Fail of a file that is merely missing.
  for (const char* name : {"../secret.bnk", "..", "/etc/passwd", "sub/x.bnk", "a\\b.bnk", ""}) {
    EXPECT_EQ(ReadByName(name, Flags(0, 0), out), SND_InvalidParameter) << name;
  }
  // Writing goes where the caller says.
  ISndStdStream* s = nullptr;
  // Writing accepts a folder in the name; "sub" was made above, so the file has somewhere to go.
  ASSERT_EQ(mgr->CreateStdStream("sub/out.wav", nullptr, SND_OPEN_WRITE, s, true), SND_Success);
  s->Destroy();
}

TEST_F(FileIO, DeferredOpenByTheIOThread) {
  io.Term();
  // The second argument lets the hook leave opening to the I/O thread, which the streams below ask
  // for by passing false as their last argument.
  ASSERT_EQ(io.Init(DeviceSettings(), true), SND_Success);
  ASSERT_TRUE(sndcontent::writePatternedFile(dir / "later.bnk", 5000, 3));
  io.AddBasePath(Base().c_str());
  ISndStdStream* s = nullptr;
  SndFileOpenFlags f = Flags(0, 0);
  ASSERT_EQ(mgr->CreateStdStream("later.bnk", &f, SND_OPEN_READ, s, false), SND_Success);
  SndStreamInfo info;
  s->QueryInfo(info);
  // Creating the stream succeeded although the file has not been opened yet. Its size is unknown,
  // so ReadAll takes its fallback of 65536 bytes and gets 5000.
  EXPECT_FALSE(info.isOpen);
  std::vector<uint8_t> out;
  ASSERT_EQ(ReadAll(s, out), SND_Success);
  EXPECT_EQ(out, sndcontent::patternedBytes(5000, 3));
  // A missing file does not show when the stream is created; the first read is what fails. Callers
  // that allow later opens have to check both results.
  ASSERT_EQ(mgr->CreateStdStream("nothere.bnk", &f, SND_OPEN_READ, s, false), SND_Success);
  EXPECT_EQ(ReadAll(s, out), SND_Fail);
}

// A file opened later by the I/O thread is opened with the mode the stream was
// created with, whatever the first request does.
TEST_F(FileIO, DeferredOpenKeepsTheOpenMode) {
  io.Term();
  ASSERT_EQ(io.Init(DeviceSettings(), true), SND_Success);
  io.AddBasePath(Base().c_str());
  ASSERT_TRUE(sndcontent::writePatternedFile(dir / "rw.bin", 1000, 1));
  ISndStdStream* s = nullptr;
  ASSERT_EQ(mgr->CreateStdStream("rw.bin", nullptr, SND_OPEN_READ_WRITE, s, false), SND_Success);
  uint8_t patch[4] = {9, 9, 9, 9};
  uint32_t got = 0;
  // This write is what gets the file opened. If the mode followed the request instead of the
  // stream, the file would be emptied first.
  EXPECT_EQ(s->Write(patch, 4, true, 50, 0, got), SND_Success);
  s->Destroy();
  auto expected = sndcontent::patternedBytes(1000, 1);
  memcpy(expected.data(), patch, 4);
  EXPECT_EQ(sndcontent::readFile(dir / "rw.bin"), expected);  // patched, not cut to 4 bytes

  // Created for writing, read first: the file is still made for writing.
  ASSERT_EQ(mgr->CreateStdStream("out.bin", nullptr, SND_OPEN_WRITE_OVERWRITE, s, false), SND_Success);
  std::vector<uint8_t> buf(16);
  // The new file is empty, so the read ends at once with 0 bytes, and the write after it starts at
  // byte 0.
  EXPECT_EQ(s->Read(buf.data(), 16, true, 50, 0, got), SND_Success);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(s->Write(patch, 4, true, 50, 0, got), SND_Success);
  s->Destroy();
  EXPECT_EQ(sndcontent::readFile(dir / "out.bin"), std::vector<uint8_t>(patch, patch + 4));
}

// ---------------------------------------------------------------------------
// Packages.

struct PackageFixture {
  // The seeds and lengths all differ, so a lookup that returns the wrong entry cannot match by
  // chance.
  std::vector<uint8_t> initBank = sndcontent::patternedBytes(3000, 1);
  std::vector<uint8_t> media = sndcontent::patternedBytes(5000, 2);
  std::vector<uint8_t> voiceEn = sndcontent::patternedBytes(700, 3);
  std::vector<uint8_t> voiceFr = sndcontent::patternedBytes(900, 4);
  std::vector<uint8_t> external = sndcontent::patternedBytes(1200, 5);
  std::vector<uint8_t> externalById = sndcontent::patternedBytes(64, 6);

  PackageWriter Writer(uint32_t blockSize = 512) const {
    PackageWriter w(blockSize);
    w.addLanguage("English", 1);
    w.addLanguage("French", 2);
    // Banks are stored under the hash of their name without extension; reading "Init.bnk" finds
    // this entry.
    w.addBank(sndcontent::hashName32("Init"), initBank);
    // Added without a language, so it belongs to language 0 and is found by requests that are not
    // language-specific.
    w.addMedia(4242, media);
    // The ID 500 appears twice and is told apart by language: 1 is English and 2 is French.
    w.addMedia(500, voiceEn, 1);
    w.addMedia(500, voiceFr, 2);
    w.addExternal(sndcontent::hashName64("Ext/Theme.smd"), external);
    // An external file asked for by ID is looked up by the name made from it, so ID 123 with codec
    // 4 finds the hash of "123.smd".
    w.addExternal(sndcontent::hashName64("123.smd"), externalById);
    return w;
  }
};

class Packages : public FileIO {
 protected:
  void SetUp() override {
    FileIO::SetUp();
    io.AddBasePath(Base().c_str());
  }
  uint32_t Load(const std::string& name, SNDRESULT expected = SND_Success) {
    uint32_t id = 0;
    // A non-fatal check, because fatal gtest assertions cannot be used in a function that returns
    // a value.
    EXPECT_EQ(io.LoadFilePackage(name.c_str(), id), expected) << name;
    return id;
  }
  PackageFixture fx;
};

TEST_F(Packages, FilesAreFoundByNameIdAndExternalId) {
  ASSERT_TRUE(fx.Writer().write(dir / "all.snpk"));
  uint32_t id = Load("all.snpk");
  // The ID of a package is the hash of its file name, extension included.
  EXPECT_EQ(id, SND::SoundEngine::HashName("all.snpk"));
  std::vector<uint8_t> out;
  ASSERT_EQ(ReadByName("Init.bnk", Flags(0, 0), out), SND_Success);
  EXPECT_EQ(out, fx.initBank);
  // The lower-case name gives the same hash as "Init", so letter case does not matter for banks;
  // the external name below shows the same.
  ASSERT_EQ(ReadById(SND::SoundEngine::HashName("init"), Flags(0, 0), out), SND_Success);
  EXPECT_EQ(out, fx.initBank);
  ASSERT_EQ(ReadById(4242, Flags(0, 4), out), SND_Success);
  EXPECT_EQ(out, fx.media);
  ASSERT_EQ(ReadByName("ext/THEME.smd", Flags(1, 4), out), SND_Success);
  EXPECT_EQ(out, fx.external);
  ASSERT_EQ(ReadById(123, Flags(1, 4), out), SND_Success);
  EXPECT_EQ(out, fx.externalById);
  // Not language-specific: language 0, which this package does not hold.
  EXPECT_EQ(ReadById(500, Flags(0, 4), out), SND_Fail);
  // A loose file is found when no package holds it.
  ASSERT_TRUE(sndcontent::writeFile(dir / "Loose.bnk", {'L'}));
  ASSERT_EQ(ReadByName("Loose.bnk", Flags(0, 0), out), SND_Success);
  EXPECT_EQ(out, std::vector<uint8_t>{'L'});
  // The ID is used up by the first unload, so a second one fails. The bank is then out of reach,
  // as no loose file has its name.
  EXPECT_EQ(io.UnloadFilePackage(id), SND_Success);
  EXPECT_EQ(io.UnloadFilePackage(id), SND_Fail);
  EXPECT_EQ(ReadByName("Init.bnk", Flags(0, 0), out), SND_Fail);
}

TEST_F(Packages, PackagedFilesUseThePackageBlockSize) {
  ASSERT_TRUE(fx.Writer(512).write(dir / "all.snpk"));
  Load("all.snpk");
  ISndStdStream* s = nullptr;
  SndFileOpenFlags f = Flags(0, 4);
  ASSERT_EQ(mgr->CreateStdStream(4242, &f, SND_OPEN_READ, s, true), SND_Success);
  EXPECT_EQ(s->BlockSize(), 512u);
  std::vector<uint8_t> buf(4096);
  uint32_t got = 0;
  EXPECT_EQ(s->Read(buf.data(), 1000, true, 50, 0, got), SND_Fail);  // not a block multiple
  int64_t moved = 0;
  // A seek goes to the start of the block that holds the target: 1000 / 512 = 1, so the stream
  // moves to 512 and says so in `moved`. A caller has to skip the other 488 bytes itself.
  ASSERT_EQ(s->Seek(1000, SND_MOVE_BEGIN, moved), SND_Success);
  EXPECT_EQ(moved, 512);
  buf.resize(8192);
  ASSERT_EQ(s->Read(buf.data(), 8192, true, 50, 0, got), SND_Success);
  // The request for 16 blocks is cut at the end of the entry, not at a block boundary: 5000 - 512
  // = 4488 bytes.
  EXPECT_EQ(got, 5000u - 512u);
  EXPECT_EQ(memcmp(buf.data(), fx.media.data() + 512, got), 0);
  s->Destroy();
  // Closing a packaged file leaves the package open.
  std::vector<uint8_t> out;
  ASSERT_EQ(ReadById(4242, Flags(0, 4), out), SND_Success);
  EXPECT_EQ(out, fx.media);
}

TEST_F(Packages, AutomaticStreamFromPackage) {
  ASSERT_TRUE(fx.Writer(512).write(dir / "all.snpk"));
  Load("all.snpk");
  SndFileOpenFlags f = Flags(0, 4);
  ISndAutoStream* s = nullptr;
  ASSERT_EQ(mgr->CreateAutoStream(4242, &f, {20.0f, 0, 0, 1, 50}, nullptr, s, true), SND_Success);
  ASSERT_EQ(s->Start(), SND_Success);
  void* b;
  uint32_t size;
  // SND_NoMoreData still comes with a valid buffer, the last one. The 5000 bytes fit into one
  // granule of 16384.
  ASSERT_EQ(s->NextBuffer(b, size, true), SND_NoMoreData);  // the whole file fits one buffer
  ASSERT_EQ(size, 5000u);
  // The comparison has to come before ReleaseStreamBuffer, which gives the buffer back to the
  // stream.
  EXPECT_EQ(memcmp(b, fx.media.data(), size), 0);
  s->ReleaseStreamBuffer();
  s->Destroy();
}

TEST_F(Packages, LanguagesComeFromTheCurrentLanguage) {
  ASSERT_TRUE(fx.Writer().write(dir / "all.snpk"));
  std::vector<uint8_t> out;
  // "english" in lower case finds the package's "English", so language names match without regard
  // to case.
  for (auto [lang, expected] : {std::pair{"French", &fx.voiceFr}, std::pair{"english", &fx.voiceEn}}) {
    SwitchLanguage(lang);
    io.AddBasePath(Base().c_str());
    Load("all.snpk");
    ASSERT_EQ(ReadById(500, Flags(0, 4, true), out), SND_Success) << lang;
    EXPECT_EQ(out, *expected) << lang;
    // A language-specific request does not fall back to language 0, where 4242 is stored.
    ASSERT_EQ(ReadById(4242, Flags(0, 4, true), out), SND_Fail) << lang;  // no entry for the language
  }
  SwitchLanguage("german");
  io.AddBasePath(Base().c_str());
  // The result is a warning more than a failure: the package counts as loaded and its files
  // without a language stay readable.
  Load("all.snpk", SND_InvalidLanguage);  // loaded all the same
  EXPECT_EQ(io.PackageCount(), 1u);
  ASSERT_EQ(ReadById(4242, Flags(0, 4), out), SND_Success);
}

TEST_F(Packages, LastLoadedPackageWins) {
  PackageWriter a, b;
  a.addBank(sndcontent::hashName32("Shared"), {'a'});
  b.addBank(sndcontent::hashName32("Shared"), {'b'});
  ASSERT_TRUE(a.write(dir / "a.snpk"));
  ASSERT_TRUE(b.write(dir / "b.snpk"));
  Load("a.snpk");
  uint32_t idB = Load("b.snpk");
  std::vector<uint8_t> out;
  ASSERT_EQ(ReadByName("Shared.bnk", Flags(0, 0), out), SND_Success);
  EXPECT_EQ(out, std::vector<uint8_t>{'b'});
  // Unloading the newer package uncovers the older one's entry, which had been hidden and not
  // replaced.
  io.UnloadFilePackage(idB);
  ASSERT_EQ(ReadByName("Shared.bnk", Flags(0, 0), out), SND_Success);
  EXPECT_EQ(out, std::vector<uint8_t>{'a'});
  EXPECT_EQ(io.UnloadAllFilePackages(), SND_Success);
  EXPECT_EQ(io.PackageCount(), 0u);
}

TEST_F(Packages, MalformedPackagesAreNotLoaded) {
  const std::vector<uint8_t> good = fx.Writer(512).build();
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
  } cases[] = {
      {"short file", [](auto& b) { b.resize(6); }},
      {"empty file", [](auto& b) { b.clear(); }},
      {"magic", [](auto& b) { b[3] = 'X'; }},
      {"header size 0", [](auto& b) { sndcontent::putU32(b, 4, 0); }},
      {"header size wraps", [](auto& b) { sndcontent::putU32(b, 4, 0xFFFFFFFFu); }},
      {"header past end of file", [](auto& b) { b.resize(sndcontent::getU32(b, 4)); }},
      {"version 0", [](auto& b) { sndcontent::putU32(b, 8, 0); }},
      {"table larger than header", [](auto& b) { sndcontent::putU32(b, 20, 0x7FFFFFFFu); }},
  };
  for (const Case& c : cases) {
    // A fresh copy per case, so that one kind of damage does not carry over into the next.
    std::vector<uint8_t> bad = good;
    c.damage(bad);
    ASSERT_TRUE(sndcontent::writeFile(dir / "bad.snpk", bad));
    Load("bad.snpk", SND_Fail);
    // A refused package must leave no trace in the list, or later lookups would search it.
    EXPECT_EQ(io.PackageCount(), 0u) << c.what;
  }
  // A package file that is missing gives the same result as a damaged one.
  Load("nothere.snpk", SND_Fail);
}

TEST_F(Packages, BrokenEntriesCountAsAbsent) {
  // Entries with block size 0, or lying past the end of the package, are
  // skipped and the loose files searched instead.
  PackageWriter w(16);
  w.addBank(sndcontent::hashName32("Zero"), {'z'});
  w.addBank(sndcontent::hashName32("Beyond"), {'p'});
  std::vector<uint8_t> pkg = w.build();
  // The bank table follows the fixed header (no language map); entries are
  // sorted by ID.
  size_t table = PackageWriter::kSectionsOffset + 4;
  // The order in the table follows the hashes, so it is worked out here and not assumed.
  bool zeroFirst = sndcontent::hashName32("Zero") < sndcontent::hashName32("Beyond");
  // An entry takes 20 bytes. If "Beyond" has the smaller hash, it lies at `table` and "Zero" at
  // table + 20.
  size_t zero = table + (zeroFirst ? 0 : 20), beyond = table + (zeroFirst ? 20 : 0);
  sndcontent::putU32(pkg, zero + 4, 0);                // block size 0
  sndcontent::putU32(pkg, beyond + 12, 0x10000000u);   // start block far past the end
  ASSERT_TRUE(sndcontent::writeFile(dir / "broken.snpk", pkg));
  // The header is intact and the package loads; the damage comes to light when an entry is looked
  // up.
  Load("broken.snpk");
  std::vector<uint8_t> out;
  EXPECT_EQ(ReadByName("Zero.bnk", Flags(0, 0), out), SND_Fail);
  EXPECT_EQ(ReadByName("Beyond.bnk", Flags(0, 0), out), SND_Fail);
  // The same request failed just before, so the data can only come from the loose file.
  ASSERT_TRUE(sndcontent::writeFile(dir / "Zero.bnk", {'L'}));
  ASSERT_EQ(ReadByName("Zero.bnk", Flags(0, 0), out), SND_Success);
  EXPECT_EQ(out, std::vector<uint8_t>{'L'});
}

TEST_F(Packages, PackageInCallerPool) {
  ASSERT_TRUE(fx.Writer().write(dir / "all.snpk"));
  SndPoolId heap = SND::MemoryMgr::NewPool(nullptr, 64 * 1024, 64, SND_POOL_ATTR_MALLOC, 0);
  // In a pool of fixed blocks the package's table has to fit into one block: 8192 bytes are enough
  // here, 64 are not.
  SndPoolId blocks = SND::MemoryMgr::NewPool(nullptr, 2 * 8192, 8192, SND_POOL_ATTR_MALLOC | SND_POOL_ATTR_FIXED_BLOCKS, 16);
  SndPoolId tiny = SND::MemoryMgr::NewPool(nullptr, 2 * 64, 64, SND_POOL_ATTR_MALLOC | SND_POOL_ATTR_FIXED_BLOCKS, 16);
  uint32_t id = 0;
  EXPECT_EQ(io.LoadFilePackage("all.snpk", id, heap), SND_Success);
  // The same file may be loaded again while it is still loaded, here into another pool.
  EXPECT_EQ(io.LoadFilePackage("all.snpk", id, blocks), SND_Success);
  EXPECT_EQ(io.LoadFilePackage("all.snpk", id, tiny), SND_Fail);  // blocks too small
  EXPECT_EQ(io.LoadFilePackage("all.snpk", id, 19), SND_Fail);    // not a pool
  std::vector<uint8_t> out;
  ASSERT_EQ(ReadByName("Init.bnk", Flags(0, 0), out), SND_Success);
  EXPECT_EQ(out, fx.initBank);
  // A package given no pool makes one of its own: it takes the first free
  // slot, which the probe shows.
  SndPoolId own = SND::MemoryMgr::NewPool(nullptr, 64, 64, SND_POOL_ATTR_MALLOC | SND_POOL_ATTR_FIXED_BLOCKS, 16);
  ASSERT_NE(own, SND_INVALID_POOL_ID);
  // Deleting the probe frees its slot again, so `own` now names the pool that the next load is
  // going to create.
  SND::MemoryMgr::DeletePool(own);
  EXPECT_EQ(io.LoadFilePackage("all.snpk", id), SND_Success);
  EXPECT_EQ(SND::MemoryMgr::IsValidPool(own), SND_Success);
  // All packages have to go before the usage is checked, since they hold memory in the caller's
  // pools until then.
  io.UnloadAllFilePackages();
  // The caller's pools stay, empty; the package's own pool goes with it.
  for (SndPoolId p : {heap, blocks}) {
    ASSERT_EQ(SND::MemoryMgr::IsValidPool(p), SND_Success) << p;
    SndPoolUsage u;
    SND::MemoryMgr::PoolUsage(p, &u);
    EXPECT_EQ(u.uUsed, 0u) << p;
  }
  EXPECT_NE(SND::MemoryMgr::IsValidPool(own), SND_Success);
  // The caller made these pools and deletes them, after the last package has left them and before
  // TearDown ends the memory manager.
  for (SndPoolId p : {heap, blocks, tiny}) SND::MemoryMgr::DeletePool(p);
}

}  // namespace
