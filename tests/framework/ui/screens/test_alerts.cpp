/*
 * Drives a rate-limited popup against a hand-moved clock and reads the outcome from the shared
 * alert centre, which lists the alerts shown so far and those still up. The fixture swaps in the
 * clock, empties the centre and mutes the log before each test, then undoes this afterwards. Most
 * calls go through show(), which fixes the title and button so that only the message text and the
 * clock decide whether an alert appears.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/ui/screens/KTRateLimitedPopup.h"
#include "platform/app/Alert.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"

namespace {

// Joins the message and the button index, as in "first#0", so a test can tell which of several
// open alerts was answered.
class RecordingDelegate : public app::AlertViewDelegate {
public:
    void alertViewClickedButtonAtIndex(app::AlertView& alert, int buttonIndex) override {
        answers.push_back(alert.message() + "#" + std::to_string(buttonIndex));
    }
    std::vector<std::string> answers;
};

class RateLimitedPopupTest : public ::testing::Test {
protected:
    void SetUp() override {
        Clock::setCurrent(&clock);
        // The centre is shared by the whole process, so alerts left by another test would
        // otherwise turn up in history().
        app::AlertCenter::shared().clear();
        setLogSink([](LogLevel, const std::string&) {});
        popup = make<KTRateLimitedPopup>();
    }
    void TearDown() override {
        // The clock is a member of the fixture and was installed by address, so it must be
        // uninstalled before the fixture is destroyed.
        Clock::setCurrent(nullptr);
        app::AlertCenter::shared().clear();
        setLogSink({});
    }
    // Returns the popup's own verdict: true when the alert was shown, false when it was refused.
    bool show(const std::string& message) {
        return popup->displayPopupWithTitleAndMessageAndCancelButtonTitleWithDelegate("Sorry!", message, "Ok");
    }
    static const std::vector<std::string>& history() { return app::AlertCenter::shared().history(); }

    TestClock clock;
    std::shared_ptr<KTRateLimitedPopup> popup;
};

TEST_F(RateLimitedPopupTest, SameMessageIsRefusedWithinTheThreshold) {
    EXPECT_EQ(popup->rateLimitThreshold(), 5.0);
    // Calendar time drives the interval: shown at 0 s and 6 s, refused at 3 s.
    EXPECT_TRUE(show("timeout"));
    clock.advance(3.0);
    EXPECT_FALSE(show("timeout"));
    clock.advance(3.0);
    EXPECT_TRUE(show("timeout"));
    // Exactly the threshold later is still too soon.
    clock.advance(5.0);
    EXPECT_FALSE(show("timeout"));
    // Showings at 0 s and 6 s leave entries; the refusals at 3 s and 11 s leave none. The last is
    // refused because 11 - 6 equals the 5.0 threshold and does not exceed it.
    EXPECT_EQ(history(), (std::vector<std::string>{"Sorry! | timeout | Ok", "Sorry! | timeout | Ok"}));
}

TEST_F(RateLimitedPopupTest, IntervalRunsFromTheLastShowingNotTheLastRefusal) {
    EXPECT_TRUE(show("a"));
    clock.advance(4.0);
    EXPECT_FALSE(show("a"));
    clock.advance(1.5);   // 5.5 s after the showing, 1.5 s after the refusal
    EXPECT_TRUE(show("a"));
    EXPECT_EQ(popup->lastDisplayTime(), clock.now());
}

TEST_F(RateLimitedPopupTest, DifferentMessagesAreAlwaysShown) {
    EXPECT_TRUE(show("A"));
    clock.advance(0.3);
    EXPECT_TRUE(show("B"));
    clock.advance(0.3);
    EXPECT_TRUE(show("A"));
    // The second "A" comes 0.6 s after the first, well inside the threshold, and still appears
    // because "B" was shown in between: only the latest message is compared.
    EXPECT_EQ(history(), (std::vector<std::string>{"Sorry! | A | Ok", "Sorry! | B | Ok", "Sorry! | A | Ok"}));
    EXPECT_EQ(popup->lastMessage(), "A");
    EXPECT_EQ(app::AlertCenter::shared().frontAlert()->numberOfButtons(), 1);
}

TEST_F(RateLimitedPopupTest, SharedPopupIsOneInstanceAndAnswersReachTheDelegate) {
    EXPECT_EQ(&KTRateLimitedPopup::sharedPopup(), &KTRateLimitedPopup::sharedPopup());
    auto delegate = std::make_shared<RecordingDelegate>();
    popup->displayPopupWithTitleAndMessageAndCancelButtonTitleWithDelegate("t", "first", "Ok", delegate);
    popup->displayPopupWithTitleAndMessageAndCancelButtonTitleWithDelegate("t", "second", "Ok", delegate);
    EXPECT_EQ(app::AlertCenter::shared().visibleAlerts().size(), 2u);
    EXPECT_TRUE(app::AlertCenter::shared().answer(0));
    // With two alerts open, the answer reaches the one shown first.
    EXPECT_EQ(delegate->answers, (std::vector<std::string>{"first#0"}));
    // A delegate that has gone is not called.
    delegate.reset();
    EXPECT_TRUE(app::AlertCenter::shared().answer(0));
    // Two alerts were shown and both are now answered, the second with nobody listening, so
    // nothing is left to answer.
    EXPECT_FALSE(app::AlertCenter::shared().answer(0));
}

}  // namespace
