#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "platform/foundation/Paths.h"
#include "platform/foundation/ReadFile.h"

namespace {

void put(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

TEST(ReadFile, GivesAFileWholeAndRefusesWhatIsNoReadableFile) {
    TemporaryPaths paths;
    const std::string root = paths.root();
    const std::string binary("png\0\xff\x01tail", 10);
    put(root + "/picture.png", binary);
    put(root + "/empty.plist", "");
    put(root + "/Fenêtre ✓ 名前.xml", "<a/>");
    std::filesystem::create_directories(root + "/folder.png");
    ASSERT_EQ(::mkfifo((root + "/pipe").c_str(), 0600), 0);
    put(root + "/ten", "0123456789");
    // A link that leads round to itself: there is something at the path, but it cannot be opened.
    std::filesystem::create_symlink(root + "/loop", root + "/loop");
    // A file that reports no size yet holds bytes, as a file that grows while it is read.
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    const std::string command((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(command.size(), 8u);

    struct Case {
        const char* name;
        std::string path;
        size_t limit;
        std::optional<std::string> bytes;
        FileReadError refusal;
    };
    const Case cases[] = {
        {"a file with a nul and high bytes", root + "/picture.png", kFileReadDefaultLimit, binary, {}},
        {"an empty file", root + "/empty.plist", kFileReadDefaultLimit, std::string(), {}},
        {"a non-ASCII path", root + "/Fenêtre ✓ 名前.xml", kFileReadDefaultLimit, std::string("<a/>"), {}},
        {"a file at its bound", root + "/ten", 10, std::string("0123456789"), {}},
        {"a file over its bound", root + "/ten", 9, std::nullopt, FileReadError::TooLarge},
        {"a file larger than it says", "/proc/self/cmdline", kFileReadDefaultLimit, command, {}},
        // Refused, not cut at the bound and given as the whole file.
        {"a file larger than it says, over its bound", "/proc/self/cmdline", 8, std::nullopt, FileReadError::TooLarge},
        {"nothing there", root + "/missing.png", kFileReadDefaultLimit, std::nullopt, FileReadError::Missing},
        {"under a file", root + "/ten/x", kFileReadDefaultLimit, std::nullopt, FileReadError::Missing},
        {"no path", "", kFileReadDefaultLimit, std::nullopt, FileReadError::Missing},
        {"a link round to itself", root + "/loop", kFileReadDefaultLimit, std::nullopt, FileReadError::Unreadable},
        // Opens, then fails at its first read (nothing is mapped at its start).
        {"a file whose read fails", "/proc/self/mem", kFileReadDefaultLimit, std::nullopt, FileReadError::Unreadable},
        {"a folder", root + "/folder.png", kFileReadDefaultLimit, std::nullopt, FileReadError::Folder},
        // Would wait for a writer for ever if it were opened to be read.
        {"a pipe", root + "/pipe", kFileReadDefaultLimit, std::nullopt, FileReadError::NotAFile},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Error error;
        const auto bytes = readFile(c.path, &error, c.limit);
        EXPECT_EQ(bytes, c.bytes);
        if (c.bytes) {
            EXPECT_EQ(error.code(), 0);
        } else {
            EXPECT_TRUE(isFileReadError(error, c.refusal)) << error.text();
            // The log line names what was asked for.
            if (!c.path.empty()) EXPECT_NE(error.description().find(c.path), std::string::npos) << error.text();
        }
    }
    // A refusal needs no error to report into.
    EXPECT_EQ(readFile(root + "/folder.png"), std::nullopt);
}

// A program started with its standard input closed gets descriptor 0 for the
// next file it opens: that file is read as any other, and closed after.
TEST(ReadFile, AFileOpenedAsDescriptorZeroIsReadAndClosed) {
    TemporaryPaths paths;
    const std::string path = paths.root() + "/settings.plist";
    put(path, "<plist/>");
    const int input = ::dup(0);
    ::close(0);
    Error error;
    const auto bytes = readFile(path, &error);
    const bool closedAfter = ::fcntl(0, F_GETFD) == -1;
    if (input >= 0) {
        ::dup2(input, 0);
        ::close(input);
    }
    EXPECT_EQ(bytes, std::optional<std::string>("<plist/>")) << error.text();
    EXPECT_TRUE(closedAfter) << "the file stays open";
}

TEST(ReadFile, AFileItsOwnerMayNotReadIsRefused) {
    if (::geteuid() == 0) GTEST_SKIP() << "root may read every file";
    TemporaryPaths paths;
    const std::string path = paths.root() + "/secret.plist";
    put(path, "x");
    ASSERT_EQ(::chmod(path.c_str(), 0200), 0);
    Error error;
    EXPECT_EQ(readFile(path, &error), std::nullopt);
    EXPECT_TRUE(isFileReadError(error, FileReadError::Unreadable)) << error.text();
}

}  // namespace
