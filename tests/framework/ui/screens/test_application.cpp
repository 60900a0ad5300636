/*
 * Exercises how the application base turns data factory callbacks into work for its subclass. A
 * reply is split into one identifierDataReceived call per entry, an error becomes an alert, and a
 * logout is written to the user defaults before the subclass hook runs. TestApplication records
 * what reaches it, while the fixture supplies temporary paths, an empty alert centre and a
 * captured log, so the tests can compare both sides.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/ui/screens/KTApplication.h"
#include "framework/ui/util/KTSharedLibStrings.h"
#include "platform/app/Alert.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/UserDefaults.h"

namespace {

class TestApplication : public KTApplication {
    XR_OBJECT(TestApplication, KTApplication)

public:
    void identifierDataReceived(const std::string& identifier, const Value& data) override {
        // The perform call raises before the push_back below is reached, so a "do_job" entry never
        // appears in entries. The error is left to the caller, which is what the reply test relies
        // on.
        if (identifier == "do_job") perform("identifier:doJob:", Value(identifier), data);   // no such handler
        entries.push_back(identifier + "=" + data.description());
    }
    void loginFailedWithError(const Error& error) override { failures.push_back(error.code()); }
    // Left empty on purpose: the base version raises UnrecognizedOperation.
    void loginComplete() override {}
    void logoutComplete() override {
        // What the defaults hold when the subclass is told.
        previousLoginSeen = UserDefaults::standard().stringForKey("previousLogin");
        // A second UserDefaults opened on the same path has to read the stored file, which
        // separates a value already written out from one held only in memory by the standard
        // instance.
        UserDefaults reread(UserDefaults::standard().path());
        previousLoginOnDisk = reread.stringForKey("previousLogin");
    }

    std::vector<std::string> entries;
    std::vector<int> failures;
    std::string previousLoginSeen;
    std::string previousLoginOnDisk;
};

class ApplicationTest : public ::testing::Test {
protected:
    void SetUp() override {
        KTSharedLibStrings::resetShared();
        app::AlertCenter::shared().clear();
        setLogSink([this](LogLevel, const std::string& line) { logged.push_back(line); });
    }
    void TearDown() override {
        app::AlertCenter::shared().clear();
        // The sink captures this fixture, so it has to be removed before the fixture is destroyed.
        setLogSink({});
    }

    // As a member it is constructed before SetUp and destroyed after TearDown, so it covers the
    // whole of each test.
    TemporaryPaths paths;
    std::vector<std::string> logged;
};

TEST_F(ApplicationTest, ReplyIsSpreadOverOneHandlerPerEntry) {
    auto application = make<TestApplication>();
    // The ":0" and ":1" suffixes let one identifier occur twice in a dictionary. They are cut off
    // before the handler is called, so both entries arrive as "playerData", in insertion order.
    auto reply = std::make_shared<OrderedDictionary>();
    reply->setObjectForKey(Value("playerData:0"), Value(1));
    reply->setObjectForKey(Value("do_job:0"), Value("ok"));
    reply->setObjectForKey(Value("playerData:1"), Value(2));
    // A key without a suffix is passed on as it stands, and a null value is still delivered rather
    // than skipped.
    reply->setObjectForKey(Value("plain"), Value::null());
    application->dataFactoryDataReceived(nullptr, Value(reply));
    // The entry whose handler is missing fails alone, logged by its identifier.
    EXPECT_EQ(application->entries, (std::vector<std::string>{"playerData=1", "playerData=2", "plain=<null>"}));
    // Exactly one line is logged, and the two entries after the failing one were still handled, so
    // a failure does not end the loop over the reply.
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find("handler \"do_job\" failed: TestApplication does not implement identifier:doJob:"),
              std::string::npos) << logged[0];
    // A reply that is not a dictionary carries no entries.
    application->dataFactoryDataReceived(nullptr, Value("garbage"));
    EXPECT_EQ(application->entries.size(), 3u);
}

TEST_F(ApplicationTest, ServerErrorsAreShownEveryTime) {
    auto application = make<TestApplication>();
    const Error error("XR", 106, "The request timed out.");
    application->dataFactoryError(nullptr, error);
    application->dataFactoryError(nullptr, error);   // not rate-limited
    EXPECT_EQ(app::AlertCenter::shared().history(),
              (std::vector<std::string>{"Sorry! | The request timed out. | Ok", "Sorry! | The request timed out. | Ok"}));
    auto front = app::AlertCenter::shared().frontAlert();
    ASSERT_TRUE(front);
    EXPECT_EQ(front->numberOfButtons(), 1);
    // The only button is the cancel button, hence index 0 for both the button and the answer
    // below.
    EXPECT_EQ(front->cancelButtonIndex(), 0);
    // The application is the alert's delegate: answering reaches it and takes the alert down.
    EXPECT_TRUE(app::AlertCenter::shared().answer(0));
    // Two alerts were raised and one was answered, so one remains.
    EXPECT_EQ(app::AlertCenter::shared().visibleAlerts().size(), 1u);
}

TEST_F(ApplicationTest, LogoutIsStoredBeforeTheSubclassHears) {
    auto application = make<TestApplication>();
    // Starting from a different value proves that the logout overwrites an existing entry.
    UserDefaults::standard().setObjectForKey("previousLogin", Value("ios"));
    application->dataFactoryLogoutComplete();
    EXPECT_EQ(application->previousLoginSeen, "loggedOut");
    EXPECT_EQ(application->previousLoginOnDisk, "loggedOut");

    // The failure reaches the subclass hook with its error code unchanged.
    application->dataFactoryLoginFailedWithError(Error("XR", 100, "no connection"));
    EXPECT_EQ(application->failures, (std::vector<int>{100}));
}

TEST_F(ApplicationTest, BaseLeavesLoginOutcomesToTheSubclass) {
    auto base = make<KTApplication>();
    // With no subclass to implement the hooks, each outcome raises, so a concrete application has
    // to override all three.
    EXPECT_THROW(base->dataFactoryLoginFailedWithError(Error("XR", 1, "x")), UnrecognizedOperation);
    EXPECT_THROW(base->loginComplete(), UnrecognizedOperation);
    EXPECT_THROW(base->dataFactoryLogoutComplete(), UnrecognizedOperation);
    // The logout was recorded before the missing operation was reached.
    EXPECT_EQ(UserDefaults::standard().stringForKey("previousLogin"), "loggedOut");
    // The empty notices do nothing.
    base->dataFactoryLoadingIdentifer(nullptr, Value("do_job"));
    base->dataFactoryMovedToForeground(nullptr);
    base->dataFactoryMovedToForegroundAfterInterval(nullptr);
    // There is nothing to assert for these notices: the test fails only if one of them throws.
    base->dataFactoryMustUpdateUrl("update", Value("https://example.invalid/app"));
    base->identifierDataReceived("x", Value(1));
}

}  // namespace
