/*
 * Exercises a store that keeps each secret as a file in a private folder. Every test gets a fresh
 * temporary base folder, with the store root two levels below it and not yet created. Values are
 * written and read back through the same or a second store, while the tests look at the folder
 * directly for permissions, leftover files and paths outside the root.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <sys/stat.h>

#include "platform/security/SecretStore.h"

using sec::SecretStore;
namespace fs = std::filesystem;

namespace {

class SecretStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "xr-secrets-XXXXXX").string();
        // mkdtemp overwrites the X characters in place, so it needs the string's writable buffer,
        // and pattern holds the real folder name only after the call.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        base_ = pattern;
        root_ = base_ / "data" / "secrets";
    }
    void TearDown() override { fs::remove_all(base_); }

    static unsigned modeOf(const fs::path& p) {
        struct stat st {};
        EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
        // Drops the file type bits of st_mode, leaving permissions that compare directly with
        // values such as 0600.
        return st.st_mode & 0777;
    }

    fs::path base_;
    fs::path root_;
};

}  // namespace

TEST_F(SecretStoreTest, PersistsAcrossInstancesWithPrivateModes) {
    {
        SecretStore store(root_);
        EXPECT_FALSE(store.get("XRKeychainDeviceId"));
        ASSERT_TRUE(store.set("XRKeychainDeviceId", "0123456789abcdef0123456789abcdef"));
    }
    // The first store has been destroyed by now, so the value can only come from disk.
    SecretStore reopened(root_);
    EXPECT_EQ(reopened.get("XRKeychainDeviceId"), "0123456789abcdef0123456789abcdef");
    EXPECT_EQ(modeOf(reopened.pathFor("XRKeychainDeviceId")), 0600u);
    EXPECT_EQ(modeOf(root_), 0700u);

    // Replacing keeps one file, mode 0600, and leaves no temporary file behind.
    ASSERT_TRUE(reopened.set("XRKeychainDeviceId", std::string("bin\0ary", 7)));
    // The length of 7 is given explicitly because the value contains a zero byte; built from the
    // literal alone it would end at "bin".
    EXPECT_EQ(reopened.get("XRKeychainDeviceId"), std::string("bin\0ary", 7));
    EXPECT_EQ(modeOf(reopened.pathFor("XRKeychainDeviceId")), 0600u);
    EXPECT_EQ(std::distance(fs::directory_iterator(root_), fs::directory_iterator()), 1);

    ASSERT_TRUE(reopened.remove("XRKeychainDeviceId"));
    EXPECT_FALSE(reopened.get("XRKeychainDeviceId"));
    // Removing an item that is already gone still counts as success, so removal can be repeated.
    EXPECT_TRUE(reopened.remove("XRKeychainDeviceId"));
    EXPECT_TRUE(reopened.set("empty", ""));
    // An empty value is a stored item, distinct from a missing one, for which get returns no
    // value.
    EXPECT_EQ(reopened.get("empty"), "");
}

TEST_F(SecretStoreTest, ItemNamesCannotLeaveTheRoot) {
    SecretStore store(root_);
    for (const char* name : {"../escape", "a/b", "..", ".hidden", "sp ace"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(store.set(name, "v"));
        EXPECT_EQ(store.get(name), "v");
        // A slash taken literally would put "a/b" in a subfolder, and its parent would no longer
        // be the root.
        EXPECT_EQ(store.pathFor(name).parent_path(), root_);
    }
    EXPECT_FALSE(fs::exists(root_.parent_path() / "escape"));
    // Distinct names never share a file.
    EXPECT_NE(store.pathFor("a/b"), store.pathFor("a%2Fb"));
    EXPECT_FALSE(store.set("", "v"));
}

TEST_F(SecretStoreTest, FailureNamesTheItemButNeverTheValue) {
    // A plain file where the folder should be makes every write fail.
    std::ofstream(base_ / "blocked") << "x";
    SecretStore store(base_ / "blocked" / "secrets");
    std::string error;
    EXPECT_FALSE(store.set("token", "s3cr3t-value", &error));
    EXPECT_NE(error.find("token"), std::string::npos);
    EXPECT_EQ(error.find("s3cr3t-value"), std::string::npos);
    EXPECT_FALSE(store.get("token"));
}

TEST_F(SecretStoreTest, SharedStoreFollowsItsRoot) {
    SecretStore::setSharedRoot(root_);
    SecretStore& shared = SecretStore::shared();
    ASSERT_TRUE(shared.set("item", "one"));
    SecretStore::setSharedRoot(base_ / "other");
    // Changing the root redirects the one shared object, so references taken earlier stay valid
    // and follow the new folder.
    EXPECT_EQ(&SecretStore::shared(), &shared);
    EXPECT_FALSE(SecretStore::shared().get("item"));
    SecretStore::setSharedRoot(root_);
    // Switching roots neither moves nor deletes items: "one" is found again on return.
    EXPECT_EQ(SecretStore::shared().get("item"), "one");
}
