// The summon popup drawn, as pixels on screen: its title, REQUIRES: and close
// button inside the top of its panel, each requirement's picture on its
// plank, and the close and ask buttons answering a click where they are
// drawn, through the host's input path.

#include <gtest/gtest.h>

#include "framework/ui/text/KTLabel.h"
#include "game/combat/boss/XRBossSummonPopup.h"
#include "tests/support/DrawingFeatureFixture.h"
#include "tests/support/WindowFinger.h"

namespace {

struct SummonPictureTest : featuretest::DrawingFeatureFixture {
    static constexpr sg::Color4B kPanel{0x28, 0x32, 0x50, 255};

    void SetUp() override {
        DrawingFeatureFixture::SetUp();
        useLibraries("tests/game/store/shop/layouts");
    }
    // The popup as the boss list asks for it: a boss the player cannot
    // summon yet, three requirements, items to ask friends for.
    std::shared_ptr<XRBossSummonPopup> open() {
        auto popup = show<XRBossSummonPopup>(json(R"({"name": "Troll", "key": "troll", "lvl_range": "10-20",
            "summonable": 0, "summon_gift_id": "g7", "requirements": [
            {"img": "placeholder/disc_blue.png", "owned": 2, "amt": 5, "info": "Horn"},
            {"img": "placeholder/disc_blue.png", "owned": 1, "amt": 1, "info": "Map"},
            {"img": "placeholder/disc_blue.png", "owned": 0, "amt": 3, "info": "Egg"}]})"));
        frames(40);
        return popup;
    }
};

TEST_F(SummonPictureTest, TheHeaderStandsInsideThePanelsTop) {
    auto popup = open();
    ASSERT_TRUE(popup);
    auto contents = popup->contents();
    ASSERT_TRUE(contents);
    const gfx::Image image = picture();
    // The title on the panel.
    const auto title = xrtest::drawnBox(*context, contents->getChildByName("name_txt"), &image);
    ASSERT_TRUE(title);
    EXPECT_TRUE(standsOn(image, *title, kPanel));
    const auto panel = xrtest::drawnBox(*context, contents->getChildByName("bg"), &image);
    ASSERT_TRUE(panel) << "no panel";
    EXPECT_GE(panel->minX(), 0);
    EXPECT_LE(panel->maxX(), kWidth);
    for (const char* part : {"name_txt", "requires_txt", "close_btn"}) {
        SCOPED_TRACE(part);
        const auto box = xrtest::drawnBox(*context, contents->getChildByName(part), &image);
        ASSERT_TRUE(box) << "not drawn";
        // Inside the panel, in its top fifth.
        EXPECT_GE(box->minX(), panel->minX());
        EXPECT_LE(box->maxX(), panel->maxX());
        EXPECT_LE(box->maxY(), panel->maxY());
        EXPECT_GE(box->minY(), panel->maxY() - panel->size.height / 5);
    }
    // Each requirement's picture on its own plank.
    auto holder = contents->getChildByName("holder");
    ASSERT_TRUE(holder);
    int planks = 0;
    for (const auto& child : holder->children()) {
        auto plank = std::dynamic_pointer_cast<KTMovieClip>(child);
        if (!plank || !plank->getChildByName("bg")) continue;
        ++planks;
        const auto back = xrtest::drawnBox(*context, plank->getChildByName("bg"), &image);
        const auto icon = xrtest::drawnBox(*context, plank->getChildByName("icon_holder"), &image);
        ASSERT_TRUE(back && icon);
        EXPECT_GE(icon->minY(), back->minY());
        EXPECT_LE(icon->maxY(), back->maxY()) << "the picture rises out of its plank";
        EXPECT_LE(back->maxX(), panel->maxX());
    }
    EXPECT_EQ(planks, 3);
}

TEST_F(SummonPictureTest, CloseAndAskAnswerWhereTheyAreDrawn) {
    auto popup = open();
    ASSERT_TRUE(popup);
    auto contents = popup->contents();
    ASSERT_TRUE(contents);
    xrtest::WindowFinger finger;
    // ASK FOR ITEMS, at the middle of its words: the request for the items, and the popup closes.
    auto ask = std::dynamic_pointer_cast<KTMovieClip>(contents->getChildByName("ask_btn"));
    ASSERT_TRUE(ask);
    ASSERT_EQ(text(std::dynamic_pointer_cast<KTLabel>(ask->getChildByName("txt"))), "ASK FOR ITEMS");
    const auto words = xrtest::drawnBoxOfButton(*context, ask);
    ASSERT_TRUE(words);
    const auto tap = finger.tapWorld(xrtest::centreOf(*words));
    EXPECT_TRUE(tap.pressed == ask) << "the click at " << tap.x << "," << tap.y << " pressed "
                                    << (tap.pressed ? tap.pressed->getName() : std::string("nothing"));
    EXPECT_EQ(dataFactory->submittedIds(), std::vector<std::string>{"boss_summon_component_request_action"});
    EXPECT_EQ(delegate->callsNamed("basePopupClose:withAnimation:end:").size(), 1u);

    // The close button, whole inside the window, at the middle of its art,
    // on a popup opened again.
    delegate->calls.clear();
    popup = open();
    ASSERT_TRUE(popup);
    auto close = std::dynamic_pointer_cast<KTMovieClip>(popup->contents()->getChildByName("close_btn"));
    const auto art = xrtest::drawnBoxOfButton(*context, close);
    ASSERT_TRUE(art);
    // Drawn whole: nothing of it beyond the window's edge.
    EXPECT_NEAR(art->size.width, worldBounds(close).size.width, 2);
    const auto closing = finger.tapWorld(xrtest::centreOf(*art));
    EXPECT_TRUE(closing.pressed == close) << "pressed " << (closing.pressed ? closing.pressed->getName() : std::string("nothing"));
    EXPECT_EQ(delegate->callsNamed("basePopupClose:withAnimation:end:").size(), 1u);
}

}  // namespace
