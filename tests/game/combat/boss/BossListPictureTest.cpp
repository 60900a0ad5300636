// The boss list drawn, as pixels on screen: the tabs below the screen's top,
// and the player's fights with their whole names under the header's line.

#include <gtest/gtest.h>

#include "framework/ui/text/KTLabel.h"
#include "game/combat/boss/XRBossListLayer.h"
#include "tests/support/DrawingFeatureFixture.h"

namespace {

constexpr sg::Color4B kPanel{0x28, 0x32, 0x50, 255}, kBlack{0, 0, 0, 255}, kRed{0xE6, 0x50, 0x46, 255};

struct BossListPictureTest : featuretest::DrawingFeatureFixture {
    void SetUp() override {
        DrawingFeatureFixture::SetUp();
        useLibraries("tests/game/combat/boss/layouts");
        hangBelowBars();
    }
    // The list as the shell opens it, on the player's fights of the sample.
    std::shared_ptr<XRBossListLayer> openYours() {
        auto screen = show<XRBossListLayer>(Value::null());
        if (!screen) return nullptr;
        replyFromSample("bossListYours.json");
        frames(60);
        return screen;
    }
};

TEST_F(BossListPictureTest, TheTabsStandBelowTheTop) {
    auto screen = openYours();
    ASSERT_TRUE(screen);
    const gfx::Image image = picture();
    EXPECT_EQ(count(image, 0, 0, kWidth, kBarsBottom, kBlack), kWidth * kBarsBottom) << "drawn above the screen's top";
    // PUBLIC and CREATE, white on their panels just below the top.
    for (int x : {8, 114}) {
        EXPECT_GT(count(image, x, kBarsBottom, 90, 30, kPanel), 1000) << x;
        EXPECT_GT(count(image, x, kBarsBottom, 90, 30, {255, 255, 255, 255}, 60), 20) << x;
    }
}

TEST_F(BossListPictureTest, YourFightsShowTheirWholeNamesUnderTheHeaderLine) {
    auto screen = openYours();
    ASSERT_TRUE(screen);
    const gfx::Image image = picture();
    const char* names[] = {"Boss Hunters' Troll", "Boss Hunters' Ogre", "Boss Hunters' Troll"};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(names[i]);
        auto name = std::dynamic_pointer_cast<KTLabel>(
            screen->list()->getChildByNameSequence("your_plank_" + std::to_string(i) + "|plank|info_txt"));
        ASSERT_TRUE(name);
        ASSERT_EQ(text(name), names[i]);
        const sg::Rect box = worldBounds(name);
        const float width = KTText(names[i]).singleLineSize(name->font()).width;
        // Drawn from its first letter to its last: no later plank's panel over it.
        const auto [first, last] = lightColumns(image, box);
        EXPECT_LE(first, box.minX() + 3);
        EXPECT_GE(last, box.minX() + width - 4) << "the name is cut at " << last;
        EXPECT_LE(box.maxX(), kWidth);
    }
    // The header's line clear of the first fight's picture.
    auto line = screen->list()->getChildByNameSequence("menu_yours|header|txt");
    ASSERT_TRUE(line);
    const sg::Rect shown = onView(worldBounds(line));
    EXPECT_EQ(count(image, static_cast<int>(shown.minX()), static_cast<int>(shown.minY()), static_cast<int>(shown.size.width),
                    static_cast<int>(shown.size.height), kRed, 30),
              0);
    EXPECT_GT(lightColumns(image, worldBounds(line)).second, 200) << "the line is not drawn whole";
}

}  // namespace
