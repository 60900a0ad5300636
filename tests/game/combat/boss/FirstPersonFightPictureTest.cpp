// The first-person boss fight drawn, as pixels on screen: each target shows
// whole above the log tabs and answers a click where it shows, through the
// host's input path.

#include <gtest/gtest.h>

#include "game/combat/boss/XRBossFPSFightLayer.h"
#include "tests/support/DrawingFeatureFixture.h"
#include "tests/support/WindowFinger.h"

namespace {

// Draws the fight and measures on the picture whether each target is whole, clear of the log tabs
// and clickable where it is seen. The layouts are added after the base set-up, and the tier and
// the tabs are taken from the same screen. Drawn boxes are compared first; then a tap goes through
// the window, and the pressed node is traced back to its target.
struct FirstPersonFightPictureTest : featuretest::DrawingFeatureFixture {
    void SetUp() override {
        DrawingFeatureFixture::SetUp();
        useLibraries("tests/game/combat/boss/layouts");
        hangBelowBars();
    }
};

TEST_F(FirstPersonFightPictureTest, EachTargetShowsWholeAboveTheLogTabsAndAnswersWhereItShows) {
    auto screen = showSample<XRBossFPSFightLayer>();
    ASSERT_TRUE(screen);
    frames(120);
    auto tier = std::dynamic_pointer_cast<KTMovieClip>(screen->mV()->getChildByNameSequence("boss_holder_container|boss_holder|boss_tier"));
    ASSERT_TRUE(tier) << "no targets";
    auto logs = std::dynamic_pointer_cast<KTMovieClip>(screen->mV()->getChildByNameSequence("boss_holder_container|menu_logs"));
    ASSERT_TRUE(logs);
    std::optional<sg::Rect> tabs;
    // Joins the boxes of those tabs that are drawn; a tab without a box is left out.
    for (const char* tab : {"leader_btn", "leader_btn_on", "log_btn", "log_btn_on"})
        if (auto box = xrtest::drawnBox(*context, logs->getChildByName(tab))) tabs = tabs ? tabs->unionWith(*box) : *box;
    ASSERT_TRUE(tabs) << "no log tab shows";
    xrtest::WindowFinger finger;
    for (const char* name : {"minion_1", "minion_2", "minion_3"}) {
        SCOPED_TRACE(name);
        auto target = std::dynamic_pointer_cast<KTMovieClip>(tier->getChildByName(name));
        ASSERT_TRUE(target);
        // What shows of it, and what would show with nothing over it.
        const auto shown = xrtest::drawnBox(*context, target);
        // Hiding the log menu gives the target's full box for comparison. The menu must be visible
        // again before the tap, or it could not catch a click meant for the target.
        logs->setVisible(false);
        const auto whole = xrtest::drawnBox(*context, target);
        logs->setVisible(true);
        ASSERT_TRUE(shown && whole) << "not drawn";
        EXPECT_GE(shown->size.height, whole->size.height) << "the target is cut";
        EXPECT_GE(whole->minY(), tabs->maxY()) << "a log tab lies over the target";
        const auto tap = finger.tapWorld(xrtest::centreOf(*whole));
        bool ownPart = false;
        // The pressed node may lie deep inside the target, so its parents are searched too.
        for (const sg::Node* n = tap.pressed.get(); n; n = n->parent()) ownPart = ownPart || n == target.get();
        EXPECT_TRUE(ownPart) << "the click at " << tap.x << "," << tap.y << " pressed "
                             << (tap.pressed ? tap.pressed->getName() : std::string("nothing"));
        // Lets the tap take effect before the next target is measured.
        frames(30);
    }
}

}  // namespace
