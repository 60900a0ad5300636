/*
 * Checks that writeFileDurably replaces a file's contents as a whole and leaves no temporary file
 * behind, whether it succeeds or fails. Each test works under its own TemporaryPaths root, reads
 * files back with contents() and lists folders with entries(), where a leftover would show up as
 * an extra name.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/foundation/DurableFile.h"
#include "platform/foundation/Paths.h"

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened also reads as empty text, so an empty result alone does not prove
// that the file exists.
std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Sorted because directory iteration has no fixed order.
std::vector<std::string> entries(const std::string& folder) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

TEST(DurableFile, WritesIntoNewFoldersAndReplacesWholeLeavingNothingBeside) {
    TemporaryPaths paths;
    const std::string folder = paths.root() + "/a/b";
    const std::string path = folder + "/journal.json";
    // The explicit length of 16 carries the nul and the ten characters after it; without it the
    // string would end at "first".
    ASSERT_TRUE(writeFileDurably(path, std::string("first\0with a nul", 16)));
    EXPECT_EQ(contents(path), std::string("first\0with a nul", 16));
    ASSERT_TRUE(writeFileDurably(path, "2"));
    EXPECT_EQ(contents(path), "2");
    ASSERT_TRUE(writeFileDurably(path, ""));
    EXPECT_EQ(contents(path), "");
    EXPECT_EQ(entries(folder), std::vector<std::string>{"journal.json"});
}

TEST(DurableFile, AFailedWriteKeepsTheTargetAndRemovesItsTemporaryFile) {
    TemporaryPaths paths;
    // A folder where the file should be: the rename over it fails.
    const std::string path = paths.root() + "/Documents/held";
    fs::create_directories(path + "/inside");
    std::string why;
    EXPECT_FALSE(writeFileDurably(path, "new", &why));
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(why.rfind("rename failed: ", 0), 0u) << why;
    EXPECT_TRUE(fs::is_directory(path + "/inside"));
    EXPECT_EQ(entries(paths.root() + "/Documents"), std::vector<std::string>{"held"});

    // A file where the folder should be: nothing can be created.
    { std::ofstream(paths.root() + "/plain") << "x"; }
    why.clear();
    EXPECT_FALSE(writeFileDurably(paths.root() + "/plain/file", "new", &why));
    EXPECT_EQ(why.rfind("cannot create a temporary file: ", 0), 0u) << why;
    EXPECT_EQ(contents(paths.root() + "/plain"), "x");
}

}  // namespace
