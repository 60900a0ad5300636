// The own profile drawn, as pixels on screen: the STATS and WALL tabs below
// the screen's top with their captions on them, and the STATS header below
// the tabs.

#include <gtest/gtest.h>

#include "game/social/profile/XRProfileLayer.h"
#include "tests/support/DrawingFeatureFixture.h"

namespace {

struct ProfilePictureTest : featuretest::DrawingFeatureFixture {
    static constexpr sg::Color4B kPanel{0x28, 0x32, 0x50, 255}, kGold{0xFF, 0xD2, 0x4A, 255},
                                kWhite{255, 255, 255, 255};

    void SetUp() override {
        DrawingFeatureFixture::SetUp();
        useLibraries("tests/game/social/profile/layouts");
        useLibraries("tests/game/heroes/layouts");  // the message's portrait
        hangBelowBars();
    }
};

TEST_F(ProfilePictureTest, TheTabsStandBelowTheTopAndAboveTheHeader) {
    auto screen = show<XRProfileLayer>(XRProfileLayer::profileParams("0"));
    ASSERT_TRUE(screen);
    replyFromSample("profileStats@target_pid=0.json");
    frames(60);
    const gfx::Image image = picture();
    // Down the STATS tab right of its caption: the tab's panel, a gap, the header's panel.
    const auto [tabTop, tabBottom] = tabRowDown(image, 120, kPanel, "the header");
    ASSERT_GE(tabTop, 0);
    // STATS gold on the left tab, WALL white on the right one, both on their panels.
    const int rows = tabBottom - tabTop + 1;
    EXPECT_GT(count(image, 40, tabTop, 100, rows, kGold, 60), 20) << "STATS";
    EXPECT_GT(count(image, 180, tabTop, 120, rows, kWhite, 60), 20) << "WALL";
    EXPECT_GT(count(image, 180, tabTop, 120, rows, kPanel), 2500) << "the WALL tab's panel";
}

}  // namespace
