// The local social network: its settings file, its records of the player and
// friends, and completions off the caller's thread.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <fstream>
#include <thread>
#include <unistd.h>

#include "platform/foundation/RunLoop.h"
#include "platform/services/SocialNetwork.h"

namespace {

struct SocialNetworkTest : ::testing::Test {
    TestRunLoop loop;
    // The process id in the name keeps test processes running at the same time out of each other's
    // files.
    std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                   ("xr-social-" + std::to_string(::getpid()));
    void SetUp() override { std::filesystem::create_directories(folder); }
    void TearDown() override { std::filesystem::remove_all(folder); }
    std::string write(const char* name, const char* text) {
        auto path = folder / name;
        // The temporary stream is closed at the end of this statement, so the text is on file
        // before the path is returned. An existing file of that name is overwritten.
        std::ofstream(path) << text;
        return path.string();
    }
};

TEST_F(SocialNetworkTest, TheSettingsFileGivesThePlayerAndFriendsAndABadOneTheBuiltInPlayer) {
    auto network = svc::LocalSocialNetwork::fromFile(write("good.json", R"({"player": {"id": "9", "name": "Ivy"},
        "friends": [{"id": "3", "name": "Cal", "picture": "https://pic.test/3.png"}, {"id": "4", "name": "Dee"}]})"));
    network->openNow(Value::array());
    // The two completions run on worker threads, possibly at once and in
    // either order: each records its own answer by path.
    std::map<std::string, Value> results;
    std::atomic<int> offCaller{0};
    const auto caller = std::this_thread::get_id();
    for (const std::string path : {"me", "me/friends"}) {
        network->graphRequest(path, Value::dictionary(), "GET",
                              [&, path](const Value& result, const std::optional<Error>&) {
                                  if (std::this_thread::get_id() != caller) ++offCaller;
                                  // Only the main run loop writes to the map, so it needs no lock,
                                  // unlike the counter above, which the workers change directly.
                                  // The result is copied since the reference belongs to the
                                  // completion's call.
                                  RunLoop::main().post([&results, path, result] { results[path] = result; });
                              });
    }
    // Both completions and their posted writes must be finished before the map is read below.
    loop.runUntilIdle();
    EXPECT_EQ(offCaller.load(), 2);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results["me"], Value::dictionary({{"id", "9"}, {"name", "Ivy"}}));
    // The settings file gives the picture as a plain string, but the answer nests it under
    // picture, data, url. A friend without one gets no picture key at all.
    EXPECT_EQ(results["me/friends"]["data"][0]["picture"]["data"]["url"], Value("https://pic.test/3.png"));
    EXPECT_FALSE(results["me/friends"]["data"][1].hasKey("picture"));

    // The first text is JSON cut short; the second parses but is an array and not an object. Both
    // must set the error and still return a network.
    for (const char* text : {"{\"player\": ", "[1, 2]"}) {
        std::optional<Error> error;
        auto fallback = svc::LocalSocialNetwork::fromFile(write("bad.json", text), &error);
        ASSERT_TRUE(error) << text;
        EXPECT_EQ(error->domain(), "LocalSocialNetwork");
        ASSERT_TRUE(fallback);
    }
    std::optional<Error> missing;
    // A missing file is reported through the same error argument as a malformed one.
    svc::LocalSocialNetwork::fromFile((folder / "none.json").string(), &missing);
    EXPECT_TRUE(missing);
}

}  // namespace
