// The hire list drawn, as pixels on screen: the tabs between the top of the
// screen and the header, and each row's alliance line whole on its row.

#include <gtest/gtest.h>

#include "game/social/profile/XRAlliesLayer.h"
#include "tests/support/DrawingFeatureFixture.h"

namespace {

constexpr sg::Color4B kPanel{0x28, 0x32, 0x50, 255}, kBlack{0, 0, 0, 255};

struct AlliesPictureTest : featuretest::DrawingFeatureFixture {
    void SetUp() override {
        DrawingFeatureFixture::SetUp();
        useLibraries("tests/game/social/profile/layouts");
        useLibraries("tests/game/heroes/layouts");  // the rows' hero portraits
        hangBelowBars();
    }
    // The screen as the shell's alliance button opens it, on the hire tab
    // with the sample's five players, every portrait loaded.
    std::shared_ptr<XRAlliesLayer> openHire() {
        auto screen = showSample<XRAlliesLayer>();
        if (!screen) return nullptr;
        replyFromSample("alliesHire.json");
        frames(60);
        return screen;
    }
};

TEST_F(AlliesPictureTest, TheHireTabsStandBetweenTheTopAndTheHeader) {
    auto screen = openHire();
    ASSERT_TRUE(screen);
    const gfx::Image image = picture();
    // Nothing above the screen's top.
    EXPECT_EQ(count(image, 0, 0, kWidth, kBarsBottom, kBlack), kWidth * kBarsBottom);
    // Down the YOUR AGENTS tab, left of its caption: the tab's panel, a gap,
    // then the header's panel.
    int y = kBarsBottom;
    while (y < kHeight && near(pixel(image, 30, y), kBlack)) ++y;
    const int tabTop = y;
    while (y < kHeight && near(pixel(image, 30, y), kPanel)) ++y;
    const int tabBottom = y;
    while (y < kHeight && near(pixel(image, 30, y), kBlack)) ++y;
    EXPECT_GT(tabBottom - tabTop, 20) << "the tab's panel";
    EXPECT_GT(y, tabBottom) << "no gap between the tab and the header";
    EXPECT_TRUE(near(pixel(image, 30, y + 2), kPanel)) << "the header's panel";
    // Both captions on their tabs.
    EXPECT_GT(count(image, 60, tabTop, 90, tabBottom - tabTop, {255, 255, 255, 255}, 60), 20) << "YOUR AGENTS";
    EXPECT_GT(count(image, 220, tabTop, 90, tabBottom - tabTop, {0xFF, 0xD2, 0x4A, 255}, 60), 20) << "HIRE AGENTS";
}

TEST_F(AlliesPictureTest, EachHireRowShowsItsWholeAllianceLine) {
    auto screen = openHire();
    ASSERT_TRUE(screen);
    const gfx::Image image = picture();
    auto header = screen->header("menu_hire_allies");
    ASSERT_TRUE(header);
    // Marlow of the Iron Wolves and Sable of the Owls, above other rows.
    for (const char* row : {"ally_200", "ally_202"}) {
        SCOPED_TRACE(row);
        auto line = header->getChildByNameSequence(std::string(row) + "|plank|empire_txt");
        ASSERT_TRUE(line);
        const sg::Rect box = worldBounds(line);
        // The line's box within the screen, and on its row's panel at its corners.
        EXPECT_GE(box.minX(), 0);
        EXPECT_LE(box.maxX(), kWidth);
        const sg::Rect shown = onView(box);
        for (sg::Point corner : {sg::Point(shown.minX() - 2, shown.minY() + 1), sg::Point(shown.maxX() + 1, shown.minY() + 1),
                                 sg::Point(shown.minX() - 2, shown.maxY() - 1), sg::Point(shown.maxX() + 1, shown.maxY() - 1)})
            EXPECT_TRUE(near(pixel(image, static_cast<int>(corner.x), static_cast<int>(corner.y)), kPanel))
                << "no row panel at " << corner.x << ", " << corner.y;
        // The text starts with its bracket at the box's left edge: nothing covers its start.
        const auto [first, last] = lightColumns(image, box);
        EXPECT_GE(first, box.minX());
        EXPECT_LE(first, box.minX() + 3) << "the start of the line is not drawn";
        EXPECT_LT(last, box.maxX());
        EXPECT_GT(last - first, row == std::string("ally_200") ? 50 : 20) << "the line is cut";
    }
}

}  // namespace
