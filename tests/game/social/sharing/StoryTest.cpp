// The story popup on the test clock: the tap that closes it, the pan through
// the page, the player's own scroll, and pages and panes with nothing to pan.

#include <gtest/gtest.h>

#include "game/social/sharing/XRStoryPopup.h"
#include "platform/foundation/Log.h"
#include "tests/support/FeatureFixture.h"

namespace {

// Fixture for tests timed from the moment a popup appears. `open` shows the popup and notes the
// loop's time, `until` runs frames up to a moment counted from there, and `closes` picks the close
// calls out of everything the delegate received.
struct StoryTest : featuretest::FeatureFixture {
    // Each `open` overwrites this, so a test that opens a second popup counts its seconds from the
    // second one.
    double shownAt = 0;

    void SetUp() override {
        FeatureFixture::SetUp();
        useLibraries("tests/game/social/sharing/layouts");
    }
    std::shared_ptr<XRStoryPopup> open(const char* key = "intro") {
        auto popup = showView<XRStoryPopup>(Value::dictionary({{"story_key", key}}));
        // Read after `showView` returns, so any time spent showing the popup does not count
        // towards `until`.
        shownAt = loop->loop().time();
        return popup;
    }
    // Frames until `seconds` after the popup was shown.
    void until(double seconds) {
        // What is left is worked out afresh from the clock, so rounding in one call does not add
        // up over several. Adding 0.5 rounds to the nearest frame: 4.9 s is 294 frames, and going
        // on to 5.1 s is 12 more. A moment already past runs no frames.
        const double left = shownAt + seconds - loop->loop().time();
        if (left > 0) frames(static_cast<int>(left * 60 + 0.5));
    }
    std::vector<featuretest::DelegateCall> closes() const {
        return delegate->callsNamed("basePopupClose:withAnimation:end:");
    }
};

TEST_F(StoryTest, ATapClosesThePopupOnlyAfterItsMoment) {
    auto popup = open();
    ASSERT_TRUE(popup);
    ASSERT_TRUE(popup->storyClip());
    EXPECT_EQ(popup->storyClip()->instanceName(), "story");
    EXPECT_EQ(popup->storyClip()->parent(), popup->scroller().get());
    EXPECT_EQ(popup->scroller()->getChildByName("story"), popup->storyClip());
    until(1.0);
    // The same tap is tried on both sides of the popup's moment: at 1.0 s it is ignored, at 1.2 s
    // it closes.
    click(popup->storyClip());
    EXPECT_TRUE(closes().empty());
    until(1.2);
    click(popup->storyClip());
    ASSERT_EQ(closes().size(), 1u);
    EXPECT_EQ(closes()[0].args[0], Value("close"));
    // The close is sent with the index of the interface's last frame, one less than the frame
    // count.
    EXPECT_EQ(closes()[0].args[1], Value(popup->storyPopupInterface()->frameCount() - 1));
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

TEST_F(StoryTest, APageThreePanesTallPansFromFiveSecondsOverThirtyToItsEnd) {
    auto popup = open();
    ASSERT_TRUE(popup);
    auto pane = popup->scroller();
    const float top = pane->scrollPosition().y;
    EXPECT_FLOAT_EQ(top, -400);   // the page's top in view
    until(4.9);
    EXPECT_EQ(pane->numberOfRunningActions(), 0u);
    until(5.1);
    EXPECT_EQ(pane->numberOfRunningActions(), 1u);
    until(20.0);
    // The pan starts at 5 s and covers 400 units in 30 s. At 20 s half of that is done, so -400 +
    // 200 = -200. The tolerance of 8 units is about 0.6 s of movement.
    EXPECT_NEAR(pane->scrollPosition().y, -200, 8) << "one visible height every 15 s";
    // The pan is due to end at 5 + 30 = 35 s; the extra half second leaves room for its last
    // frames.
    until(35.5);
    EXPECT_FLOAT_EQ(pane->scrollPosition().y, 0);
    EXPECT_EQ(pane->numberOfRunningActions(), 0u);
}

TEST_F(StoryTest, ThePlayersScrollOrAnInterfaceStillPlayingStopsThePan) {
    {
        auto popup = open();
        until(4.0);
        popup->scroller()->setIsScrolling(true);
        // Six frames run with the flag set. It is cleared well before 5 s, so the missing pan
        // below shows that one scroll by the player is remembered, not just checked at the start
        // time.
        until(4.1);
        EXPECT_FALSE(popup->shouldAutoScroll());
        popup->scroller()->setIsScrolling(false);
        until(6.0);
        EXPECT_EQ(popup->scroller()->numberOfRunningActions(), 0u) << "the pan never starts";
        EXPECT_FLOAT_EQ(popup->scroller()->scrollPosition().y, -400);
    }
    {
        auto popup = open();
        // Just short of 5 s, so the interface is still playing when the pan would start.
        until(4.95);
        popup->storyPopupInterface()->gotoAndPlay(Value("open"));
        until(6.0);
        EXPECT_EQ(popup->scroller()->numberOfRunningActions(), 0u);
    }
}

TEST_F(StoryTest, APageShorterThanThePaneOrAPaneWithNoHeightStartsNoPan) {
    {
        auto popup = open("short");
        ASSERT_TRUE(popup && popup->storyClip());
        const sg::Point start = popup->scroller()->scrollPosition();
        until(6.0);
        EXPECT_EQ(popup->scroller()->numberOfRunningActions(), 0u);
        EXPECT_EQ(popup->scroller()->scrollPosition(), start);
    }
    {
        // The page's top in view of a pane that shows nothing: the pan would never end.
        auto popup = open();
        auto pane = popup->scroller();
        sg::Rect rect = pane->scrollRect();
        rect.size.height = 0;
        pane->setScrollRect(rect);
        // A page 600 high in a pane of height 0 has its top in view at 0 - 600 = -600.
        pane->setScrollPosition({0, -600});
        until(6.0);
        EXPECT_EQ(pane->numberOfRunningActions(), 0u);
        EXPECT_FLOAT_EQ(pane->scrollPosition().y, -600);
    }
}

TEST_F(StoryTest, AKeyWithoutAPageLetsThePaneCloseThePopupAfterItsMoment) {
    std::vector<std::string> logged;
    setLogSink([&](LogLevel, const std::string& line) { logged.push_back(line); });
    // Declared after `logged`, so it is destroyed first and the sink is gone before the vector it
    // writes to. It also restores the sink when an ASSERT leaves the test early.
    struct Restore {
        ~Restore() { setLogSink(nullptr); }
    } restore;
    auto popup = open("nowhere");
    ASSERT_TRUE(popup);
    EXPECT_FALSE(popup->storyClip());
    until(1.0);
    // There is no page clip to tap here, so the pane itself has to take the tap.
    click(popup->scroller());
    EXPECT_TRUE(closes().empty());
    until(1.2);
    click(popup->scroller());
    ASSERT_EQ(closes().size(), 1u);
    EXPECT_EQ(closes()[0].args[0], Value("close"));
    std::vector<std::string> aboutThePage;
    for (const auto& line : logged)
        if (line.find("story") != std::string::npos) aboutThePage.push_back(line);
    // Other log lines may appear; only those that mention a story count, and the absent page is
    // reported just once.
    ASSERT_EQ(aboutThePage.size(), 1u) << ::testing::PrintToString(logged);
    EXPECT_NE(aboutThePage[0].find("no story page \"story_nowhere\""), std::string::npos) << aboutThePage[0];
}

TEST(StoryPan, OnlyAPageTallerThanAVisiblePaneHasAPan) {
    struct Case {
        float h, v;
        std::optional<float> seconds;
    };
    // The times fit 15 s for each visible height still hidden: (600 - 200) / 200 * 15 = 30 and
    // (300 - 200) / 200 * 15 = 7.5. An equal or shorter page has nothing to pan, and a height of 0
    // must give no value, since it would be the divisor.
    for (const Case& c : {Case{600, 200, 30.0f}, Case{300, 200, 7.5f}, Case{200, 200, std::nullopt},
                          Case{100, 200, std::nullopt}, Case{600, 0, std::nullopt}}) {
        EXPECT_EQ(XRStoryPopup::panDuration(c.h, c.v), c.seconds) << c.h << " in " << c.v;
    }
}

}  // namespace
