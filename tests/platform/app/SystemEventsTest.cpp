// Push payloads and opened URLs reach the application's delegate only through
// the test entry; opening a URL without a window is recorded, not run.

#include <gtest/gtest.h>

#include "platform/app/SystemEvents.h"

namespace SystemEventsTest {

namespace {

class Recorder : public app::SystemEventsDelegate {
public:
    std::vector<std::pair<Value, app::ApplicationState>> pushes;
    std::vector<std::string> urls;
    void didReceiveRemoteNotification(const Value& payload, app::ApplicationState state) override {
        pushes.emplace_back(payload, state);
    }
    bool openURL(const std::string& url, const std::string& source) override {
        urls.push_back(url + " from " + source);
        return url.rfind("xr:", 0) == 0;
    }
};

class SystemEventsTest : public ::testing::Test {
protected:
    void SetUp() override {
        app::SystemServices::reset();
        app::SystemServices::setDelegate(recorder);
    }
    void TearDown() override {
        app::SystemServices::setDelegate({});
        app::SystemServices::reset();
    }
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
};

}  // namespace

TEST_F(SystemEventsTest, DeliveriesReachTheDelegateWithTheirStateAndAnswer) {
    const Value payload = Value::dictionary({{Value("aps"), Value::dictionary({{Value("badge"), Value(2)}})}});
    app::testing::deliverRemoteNotification(payload, app::ApplicationState::Background);
    ASSERT_EQ(recorder->pushes.size(), 1u);
    EXPECT_EQ(recorder->pushes[0].first, payload);
    EXPECT_EQ(recorder->pushes[0].second, app::ApplicationState::Background);
    EXPECT_TRUE(app::testing::deliverOpenURL("xr://open", "mail"));
    EXPECT_FALSE(app::testing::deliverOpenURL("other://open"));
    EXPECT_EQ(recorder->urls, (std::vector<std::string>{"xr://open from mail", "other://open from "}));

    recorder.reset();  // a delegate that has gone hears nothing
    EXPECT_FALSE(app::testing::deliverOpenURL("xr://open"));
}

TEST_F(SystemEventsTest, OpeningAURLWithoutAWindowIsRecordedAndTheBadgeKept) {
    // A URL that a shell would split stays one argument, and is only recorded here.
    EXPECT_TRUE(app::SystemServices::openURL("https://store.test/app?a=1;touch /tmp/x"));
    EXPECT_EQ(app::SystemServices::openedURLs(), std::vector<std::string>{"https://store.test/app?a=1;touch /tmp/x"});
    app::SystemServices::setApplicationIconBadgeNumber(4);
    EXPECT_EQ(app::SystemServices::applicationIconBadgeNumber(), 4);
}

}  // namespace SystemEventsTest
