// The stat points popup drawn, as pixels on screen: its panel within the
// screen with the title, the points, the close button and every row on it.

#include <gtest/gtest.h>

#include "game/heroes/progression/XRStatsPopup.h"
#include "tests/support/DrawingFeatureFixture.h"
#include "tests/support/WindowFinger.h"

namespace {

// Draws the stat points popup and measures where its parts land on the screen. The test first
// takes the panel's drawn box and holds it against the screen's edges, then holds the popup's
// texts, its close button and the parts of the five stat rows against that box. A part inside the
// panel is therefore on the screen as well.
struct StatsPopupPictureTest : featuretest::DrawingFeatureFixture {
    void SetUp() override {
        DrawingFeatureFixture::SetUp();
        useLibraries("tests/game/heroes/progression/layouts");
    }
    // The popup as the shell opens it, on the sample's five points.
    std::shared_ptr<XRStatsPopup> open() {
        auto popup = showSample<XRStatsPopup>();
        // The frames let the popup finish opening, so that positions are not measured in
        // mid-animation.
        if (popup) frames(60);
        return popup;
    }
};

TEST_F(StatsPopupPictureTest, ThePanelStandsOnTheScreenWithEveryTextAndButtonOnIt) {
    auto popup = open();
    ASSERT_TRUE(popup);
    auto p = popup->popup();
    // The box may be empty when nothing was drawn, hence the assertion before it is dereferenced
    // here and in the loops below.
    const auto panel = shown(p->getChildByName("bg"));
    ASSERT_TRUE(panel);
    EXPECT_GE(panel->minX(), 0);
    EXPECT_LE(panel->maxX(), kWidth) << "the panel runs off the screen";
    EXPECT_GE(panel->minY(), 0);
    EXPECT_LE(panel->maxY(), kHeight);
    for (const char* part : {"title", "available_txt", "info_txt", "cost_txt", "close_btn"}) {
        SCOPED_TRACE(part);
        const auto box = shown(p->getChildByName(part));
        ASSERT_TRUE(box) << "not drawn";
        EXPECT_TRUE(inside(*box, *panel)) << "not on the panel: " << box->minX() << "," << box->minY() << " " << box->maxX() << "," << box->maxY() << " panel " << panel->minX() << "," << panel->minY() << " " << panel->maxX() << "," << panel->maxY();
    }
    for (const char* key : {"energy", "stamina", "attack", "defense", "health"}) {
        SCOPED_TRACE(key);
        // Rows are looked up by stat key, the same keys the server's view uses.
        auto row = popup->pane()->plank(key);
        ASSERT_TRUE(row);
        for (const char* part : {"title", "info_txt", "points_txt", "stat_btn"}) {
            SCOPED_TRACE(part);
            const auto box = shown(row->getChildByName(part));
            ASSERT_TRUE(box) << "not drawn";
            EXPECT_TRUE(inside(*box, *panel)) << "not on the panel: " << box->minX() << "," << box->minY() << " " << box->maxX() << "," << box->maxY() << " panel " << panel->minX() << "," << panel->minY() << " " << panel->maxX() << "," << panel->maxY();
        }
    }
}

}  // namespace
