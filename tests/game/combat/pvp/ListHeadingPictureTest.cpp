// The fight list's heading drawn from the sample server's reply, as pixels
// on screen: each record's title and number side by side on one line, the
// number clear of its title and inside the window.

#include <gtest/gtest.h>

#include "framework/ui/text/KTLabel.h"
#include "game/combat/pvp/XRBattleListLayer.h"
#include "tests/support/DrawingFeatureFixture.h"
#include "tests/support/WindowFinger.h"

namespace {

struct ListHeadingPictureTest : featuretest::DrawingFeatureFixture {
    void SetUp() override {
        DrawingFeatureFixture::SetUp();
        useLibraries("tests/game/combat/pvp/layouts");
        hangBelowBars();
    }
};

TEST_F(ListHeadingPictureTest, EachRecordShowsItsTitleThenItsNumberApart) {
    auto screen = showSample<XRBattleListLayer>();
    ASSERT_TRUE(screen);
    frames(60);
    const gfx::Image image = picture();
    auto heading = screen->listInterface()->player_info();
    ASSERT_TRUE(heading);
    const struct {
        const char* title;
        const char* number;
    } records[] = {{"title_txt_wins", "wins_txt"},
                   {"title_txt_losses", "losses_txt"},
                   {"title_txt_executions", "executions_txt"},
                   {"title_txt_executed", "times_executed_txt"}};
    for (const auto& r : records) {
        SCOPED_TRACE(r.title);
        const auto title = xrtest::drawnBox(*context, heading->getChildByName(r.title), &image);
        const auto number = xrtest::drawnBox(*context, heading->getChildByName(r.number), &image);
        ASSERT_TRUE(title && number) << "not drawn";
        EXPECT_GT(number->minX(), title->maxX() + 4) << "the number over its title";
        EXPECT_NEAR(number->origin.y + number->size.height / 2, title->origin.y + title->size.height / 2, 2)
            << "not on the title's line";
        EXPECT_LE(number->maxX(), kWidth);
    }
}

}  // namespace
