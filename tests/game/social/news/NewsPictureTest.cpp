// The news screen drawn, as pixels on screen: the NEWS and WALL tabs below
// the screen's top with their captions and unread counts on them, the sort
// bar below them.

#include <gtest/gtest.h>

#include "game/social/news/XRNewsLayer.h"
#include "tests/support/DrawingFeatureFixture.h"

namespace {

struct NewsPictureTest : featuretest::DrawingFeatureFixture {
    static constexpr sg::Color4B kPanel{0x28, 0x32, 0x50, 255}, kGold{0xFF, 0xD2, 0x4A, 255},
                                kWhite{255, 255, 255, 255}, kBlue{0x46, 0x8C, 0xF0, 255},
                                kGrey{0xE6, 0xE6, 0xE6, 255};

    void SetUp() override {
        DrawingFeatureFixture::SetUp();
        useLibraries("tests/game/social/news/layouts");
        useLibraries("tests/game/social/profile/layouts");
        hangBelowBars();
    }
};

TEST_F(NewsPictureTest, TheTabsStandBelowTheTopAndAboveTheSortBar) {
    auto screen = showSample<XRNewsLayer>();
    ASSERT_TRUE(screen);
    frames(60);
    const gfx::Image image = picture();
    // Down the NEWS tab right of its caption: the tab's panel, a gap, the sort button's panel.
    const auto [tabTop, tabBottom] = tabRowDown(image, 120, kPanel, "the sort bar");
    ASSERT_GE(tabTop, 0);
    // NEWS gold and WALL white on their tabs, the settings button beside them.
    const int rows = tabBottom - tabTop + 1;
    EXPECT_GT(count(image, 40, tabTop, 100, rows, kGold, 60), 20) << "NEWS";
    EXPECT_GT(count(image, 180, tabTop, 110, rows, kWhite, 60), 20) << "WALL";
    EXPECT_GT(count(image, 290, tabTop, 30, rows, kBlue, 30), 100) << "the settings button";
    // The unread counts (3 news, 1 wall post) at the right ends of their tabs.
    EXPECT_GT(count(image, 115, tabTop, 27, rows, kGrey, 100), 5) << "the news count";
    EXPECT_GT(count(image, 257, tabTop, 27, rows, kGrey, 100), 5) << "the wall count";
}

}  // namespace
