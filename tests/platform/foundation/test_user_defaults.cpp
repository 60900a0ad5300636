/*
 * Checks that UserDefaults writes its values to a property list which a second instance on the
 * same path can read back, and that Paths keeps file names inside its roots. Each test first makes
 * a TemporaryPaths, which points the roots at a directory of its own and gives the earlier ones
 * back when it goes out of scope.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/foundation/Paths.h"
#include "platform/foundation/UserDefaults.h"

namespace {

TEST(UserDefaults, ValuesSurviveAReload) {
    TemporaryPaths paths;
    UserDefaults& defaults = UserDefaults::standard();
    EXPECT_EQ(defaults.path(), paths.root() + "/config/defaults.plist");
    ASSERT_TRUE(defaults.setObjectForKey("volume", Value(0.75)));
    ASSERT_TRUE(defaults.setObjectForKey("loginKind", Value("guest")));
    ASSERT_TRUE(defaults.setObjectForKey("pending", Value::array({Value::dictionary({{"id", -3}}), Value(true)})));
    ASSERT_TRUE(defaults.setObjectForKey("gone", Value(1)));
    ASSERT_TRUE(defaults.removeObjectForKey("gone"));

    // A second instance has to load the file, so these reads show what was written rather than
    // what the first one holds in memory.
    UserDefaults again(defaults.path());
    EXPECT_DOUBLE_EQ(again.doubleForKey("volume"), 0.75);
    EXPECT_EQ(again.stringForKey("loginKind"), "guest");
    EXPECT_EQ(again.objectForKey("pending"), Value::array({Value::dictionary({{"id", -3}}), Value(true)}));
    // Numbers compare equal across integer and double, so the equality above would not notice -3
    // coming back as a double.
    EXPECT_TRUE(again.objectForKey("pending")[0]["id"].isInteger());
    EXPECT_TRUE(again.objectForKey("gone").isAbsent());
    // No temporary files left beside it.
    size_t files = 0;
    for (auto& e : std::filesystem::directory_iterator(paths.root() + "/config")) files += e.is_regular_file();
    EXPECT_EQ(files, 1u);
}

TEST(UserDefaults, StoredValuesAreCopiesAndDefaultsFillGaps) {
    TemporaryPaths paths;
    UserDefaults defaults(paths.root() + "/d.plist");
    defaults.registerDefaults(Value::dictionary({{"music", true}, {"cacheVersion", 3}}));
    EXPECT_TRUE(defaults.boolForKey("music"));
    EXPECT_EQ(defaults.integerForKey("cacheVersion"), 3);
    // The caller's default counts only when the key is neither stored nor registered.
    EXPECT_EQ(defaults.integerForKey("missing", 9), 9);
    defaults.setObjectForKey("music", Value(false));
    // A stored false must win over the registered true; a lookup that took false for a missing
    // value would give true here.
    EXPECT_FALSE(defaults.boolForKey("music"));

    Value list = Value::array({1});
    defaults.setObjectForKey("list", list);
    list.append(2);  // a later change to the caller's array is not stored
    EXPECT_EQ(defaults.objectForKey("list").count(), 1u);
    // Registered defaults are not written.
    UserDefaults reread(paths.root() + "/d.plist");
    EXPECT_TRUE(reread.objectForKey("cacheVersion").isAbsent());
    EXPECT_EQ(reread.objectForKey("music"), Value(false));
}

TEST(UserDefaults, UnwritableValuesAndUnreadableFilesAreHandled) {
    TemporaryPaths paths;
    const std::string file = paths.root() + "/bad.plist";
    std::ofstream(file) << "<plist><dict><key>a</key>";  // truncated
    UserDefaults defaults(file);
    // A file that cannot be parsed leaves the defaults empty, with no entries taken from its
    // readable start.
    EXPECT_EQ(defaults.dictionaryRepresentation().count(), 0u);
    EXPECT_TRUE(std::filesystem::exists(file + ".unreadable"));  // kept for inspection
    Error error;
    // A property list has no form for null, even nested in an array, so the set fails and fills in
    // the error. The next set shows that a refused value does not block later writes.
    EXPECT_FALSE(defaults.setObjectForKey("x", Value::array({Value::null()}), &error));
    EXPECT_EQ(error.domain(), kPropertyListErrorDomain);
    EXPECT_TRUE(defaults.setObjectForKey("y", Value(1), &error));
}

TEST(Paths, RootsAreConfigurableAndNamesStayInside) {
    TemporaryPaths outer;
    // These are the outer object's roots, so the last check shows that nested objects restore the
    // roots they found.
    const std::vector<std::string> saved = {Paths::bundle(), Paths::documents(), Paths::caches(), Paths::config()};
    {
        TemporaryPaths paths;
        EXPECT_EQ(Paths::documents(), paths.root() + "/Documents");
        EXPECT_TRUE(std::filesystem::is_directory(paths.root() + "/Documents"));
        EXPECT_EQ(Paths::caches(), paths.root() + "/Caches");
        EXPECT_EQ(Paths::bundle(), paths.root() + "/bundle");
        EXPECT_EQ(Paths::documentsFile("save/slot1.plist"), paths.root() + "/Documents/save/slot1.plist");
        // Names are judged after their dots are resolved: "a/../b" stays inside and becomes "b",
        // while "a/../../secret" climbs above the root and gives an empty string, as an absolute
        // name does.
        EXPECT_EQ(Paths::cachesFile("a/../b"), paths.root() + "/Caches/b");
        EXPECT_EQ(Paths::bundleFile("../secret"), "");
        EXPECT_EQ(Paths::bundleFile("a/../../secret"), "");
        EXPECT_EQ(Paths::documentsFile("/etc/passwd"), "");
    }
    // Every root is given back.
    EXPECT_EQ((std::vector<std::string>{Paths::bundle(), Paths::documents(), Paths::caches(), Paths::config()}), saved);
}

}  // namespace
