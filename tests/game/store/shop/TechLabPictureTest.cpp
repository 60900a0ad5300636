// The tech lab drawn, as pixels on screen: the lab's note below the
// screen's top, each item's picture and texts on its own plank, and the
// craft detail a click on an item's name opens (through the host's input
// path) with REQUIRES above the components and each component's picture
// and count on its panel.

#include <gtest/gtest.h>

#include "ShopFixture.h"
#include "game/store/shop/XRTechLab.h"
#include "tests/support/DrawingFeatureFixture.h"
#include "tests/support/WindowFinger.h"

namespace {

// Draws the sample's tech lab and measures where its parts land on screen, first in the list and
// then in the craft detail. The shown helper yields a part's drawn box, or nothing when the part
// is not drawn, so each box is asserted before it is read. Heights grow upwards: one part lies
// below another when its maxY is no more than the other's minY. The second test clicks the window
// itself, then opens the scene that click asked for.
struct TechLabPictureTest : featuretest::DrawingFeatureFixture {
    void SetUp() override {
        DrawingFeatureFixture::SetUp();
        useLibraries("tests/game/store/shop/layouts");
        hangBelowBars();
    }
    // The highest point a screen may reach: the screen's height less the part the bars cover.
    static constexpr float kTop = kHeight - kBarsBottom;
    // The sample's lab, every picture loaded.
    std::shared_ptr<XRTechLabLayer> open() {
        auto lab = showSample<XRTechLabLayer>();
        // The frames let the screen come in and its pictures load before anything is measured. A
        // lab that did not open is returned as null for the test to report.
        if (lab) frames(60);
        return lab;
    }
};

TEST_F(TechLabPictureTest, EachItemShowsItsPictureAndTextsOnItsOwnPlank) {
    auto lab = open();
    ASSERT_TRUE(lab);
    const auto note = shown(lab->userInterface()->sort_buttons());
    ASSERT_TRUE(note) << "the lab's note does not show";
    EXPECT_LE(note->maxY(), kTop) << "the note rises above the screen's top";
    auto holder = lab->userInterface()->holder();
    ASSERT_TRUE(holder);
    int planks = 0;
    // Starts as the note and then becomes each plank's panel in turn, so every plank is measured
    // against its nearest neighbour above. This needs the holder's children to run from top to
    // bottom.
    std::optional<sg::Rect> above = note;
    for (const auto& row : holder->children()) {
        auto contents = std::dynamic_pointer_cast<KTMovieClip>(std::dynamic_pointer_cast<KTMovieClip>(row)->getChildByNameSequence("asset|contents"));
        // Children without an item's contents are passed over and not counted.
        if (!contents) continue;
        SCOPED_TRACE(text(contents->getChildByName("name_txt")));
        const auto panel = shown(contents->getChildByName("bg"));
        ASSERT_TRUE(panel);
        EXPECT_LE(panel->maxX(), kWidth) << "the plank runs off the screen";
        EXPECT_LE(panel->maxY(), above->minY()) << "the plank lies over what is above it";
        for (const char* part : {"icon_holder", "name_txt", "arrow_btn"}) {
            SCOPED_TRACE(part);
            const auto box = shown(contents->getChildByName(part));
            ASSERT_TRUE(box) << "not drawn";
            EXPECT_TRUE(inside(*box, *panel)) << "not on the plank";
        }
        above = panel;
        ++planks;
    }
    // The count keeps the test from passing when the loop found no planks to check.
    EXPECT_EQ(planks, 2);
}

TEST_F(TechLabPictureTest, AnItemsNameClickedOpensItsDetailWithEachComponentOnItsPanel) {
    auto lab = open();
    ASSERT_TRUE(lab);
    auto holder = lab->userInterface()->holder();
    ASSERT_TRUE(holder && !holder->children().empty());
    auto contents = std::dynamic_pointer_cast<KTMovieClip>(
        std::dynamic_pointer_cast<KTMovieClip>(holder->children().front())->getChildByNameSequence("asset|contents"));
    ASSERT_TRUE(contents);
    const auto name = shown(contents->getChildByName("name_txt"));
    ASSERT_TRUE(name);
    xrtest::WindowFinger finger;
    // The click goes to the middle of the drawn name and not to a chosen clip, so whatever lies on
    // top there receives it.
    const auto tap = finger.tapWorld(xrtest::centreOf(*name));
    bool ownPart = false;
    // The pressed node may be the item's contents or something deeper inside, so its parents are
    // searched too. When nothing was pressed the loop does not run and the check fails.
    for (const sg::Node* n = tap.pressed.get(); n; n = n->parent()) ownPart = ownPart || n == contents.get();
    EXPECT_TRUE(ownPart) << "the click at " << tap.x << "," << tap.y << " pressed "
                         << (tap.pressed ? tap.pressed->getName() : std::string("nothing"));
    auto detail = openAskedScene<XRTechLabItemExpandedLayer>();
    ASSERT_TRUE(detail);
    frames(60);
    auto info = detail->infoInterface()->info_menu()->info();
    ASSERT_TRUE(info);
    // The heading divides the page: the name and cost must lie wholly above its box, and the
    // components wholly below it.
    const auto heading = shown(info->requires_txt());
    ASSERT_TRUE(heading) << "REQUIRES does not show";
    for (const char* part : {"name_txt", "cost_txt"}) {
        SCOPED_TRACE(part);
        const auto box = shown(info->getChildByName(part));
        ASSERT_TRUE(box);
        EXPECT_LE(box->maxY(), kTop) << "above the screen's top";
        EXPECT_GE(box->minY(), heading->maxY()) << "not above REQUIRES";
    }
    // With no components the loop below would check nothing and pass.
    ASSERT_FALSE(info->holder()->children().empty());
    for (const auto& child : info->holder()->children()) {
        auto component = std::dynamic_pointer_cast<KTMovieClip>(child);
        ASSERT_TRUE(component);
        const auto panel = shown(component->getChildByName("bg"));
        ASSERT_TRUE(panel);
        // Each component is compared with the heading only, not with its neighbours, so their
        // order in the holder does not matter.
        EXPECT_LE(panel->maxY(), heading->minY()) << "the component lies over REQUIRES";
        for (const char* part : {"icon_holder", "info_txt"}) {
            SCOPED_TRACE(part);
            const auto box = shown(component->getChildByName(part));
            ASSERT_TRUE(box) << "not drawn";
            EXPECT_TRUE(inside(*box, *panel)) << "not on the component's panel";
        }
    }
}

}  // namespace
