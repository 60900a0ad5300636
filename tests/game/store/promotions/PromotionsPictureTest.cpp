// The scratch card, the daily calendar and the odds list drawn: stamps show
// on the card and nowhere else, past days look done and later ones waiting,
// and a prize's own colour reaches its odds text.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "game/store/promotions/XRDailyPromoLayer.h"
#include "game/store/promotions/XRScratchOddsPopup.h"
#include "game/store/promotions/XRScratcherLayer.h"
#include "tests/support/DrawingFeatureFixture.h"

namespace {

// Draws the scratch card, the daily calendar and the odds list into an image and judges them by
// their pixels. Each test shows a popup, finds a node's world rectangle and counts or samples
// colours there, which takes in what a check of the node tree cannot see, such as masking and
// opacity. Red and blue are the art colours looked for, always within a tolerance. The scratch
// card is drawn twice, before and after rubbing, and the counts are compared.
constexpr sg::Color4B kRed{0xE6, 0x50, 0x46, 255}, kBlue{0x46, 0x8C, 0xF0, 255};

struct PromotionsPictureTest : featuretest::DrawingFeatureFixture {
    void SetUp() override {
        DrawingFeatureFixture::SetUp();
        useLibraries("tests/game/store/promotions/layouts");
        // A fixed seed makes random choices repeat from run to run, so the pixel counts stay
        // comparable.
        seedRandom(5);
    }
    // Pixels of the colour in a world rectangle, shrunk by `inset` on each side.
    static int countIn(const gfx::Image& image, sg::Rect world, sg::Color4B colour, float inset = 0, int tolerance = 12) {
        // World y grows upwards and image rows grow downwards, so the top row comes from the
        // rectangle's upper edge. In an image 320 high, a rectangle at y = 100 with height 50
        // starts at row 320 - 150 = 170.
        const int x = static_cast<int>(std::ceil(world.origin.x + inset));
        const int top = kHeight - static_cast<int>(std::floor(world.origin.y + world.size.height - inset));
        const int w = static_cast<int>(world.size.width - 2 * inset), h = static_cast<int>(world.size.height - 2 * inset);
        // An inset that uses up the whole rectangle leaves nothing to count and gives 0.
        return w > 0 && h > 0 ? count(image, x, top, w, h, colour, tolerance) : 0;
    }
    // Returns the plain node without a cast, so labels can be measured as well as clips.
    template <class T>
    static sg::NodePtr at(const std::shared_ptr<T>& p, const std::string& path) {
        return p->mV()->getChildByNameSequence("centered_contents|popup|" + path);
    }
};

TEST_F(PromotionsPictureTest, RubbingACellShowsStampsOnTheCardAndNowhereElse) {
    auto popup = showResults<XRScratcherLayer>(Value::dictionary(
        {{"scratch_type", "gold"},
         {"winning_number", Value(21)},
         {"slots", Value::array({Value::dictionary({{"number", Value(7)}, {"tier", "$5"}})})},
         {"scratcher_title", "GOLD CARD"}}));
    ASSERT_TRUE(popup);
    auto contents = popup->mask()->getChildByName("contents");
    ASSERT_TRUE(contents);
    const sg::Rect card = worldBounds(contents);
    const gfx::Image before = picture();
    ASSERT_GT(before.width, 0);
    // Strokes 4 apart across the middle of the second cell of the lower row.
    const CGBBox& bounds = popup->contentBounds();
    // One column to the right of the lower left corner lies the second cell of the lower row, the
    // cell with index 1 in stampCount below.
    const float left = bounds.min.x + popup->colSize(), bottom = bounds.min.y;
    // The strokes keep 8 away from the cell's edges, so that neighbouring cells are not rubbed.
    for (float y = bottom + 8; y <= bottom + popup->rowSize() - 8; y += 4)
        for (float x = left + 8; x <= left + popup->colSize() - 8; x += 4)
            popup->scratcherMaskDrawScratchAtPoint(popup->mask().get(), {x, y});
    ASSERT_GT(popup->stampCount(1), 0u);
    // The rubbing must not have completed the card, since the second picture is meant to show it
    // still in play.
    ASSERT_FALSE(popup->claimed());
    const gfx::Image after = picture();
    // The difference between the two pictures is taken because the card's art may hold red of its
    // own before any rubbing.
    EXPECT_GT(countIn(after, card, kRed) - countIn(before, card, kRed), 500);
    // Outside the card nothing changed.
    const sg::Rect whole(0, 0, kWidth, kHeight);
    // Red on the whole screen minus red on the card is the red outside it, and that must be the
    // same in both pictures.
    EXPECT_EQ(countIn(after, whole, kRed) - countIn(after, card, kRed), countIn(before, whole, kRed) - countIn(before, card, kRed));
}

TEST_F(PromotionsPictureTest, PastDaysShowDoneLaterDaysDimAndADayWithoutPictureEmpty) {
    Value rewards = Value::dictionary();
    for (int k = 1; k <= 10; ++k)
        if (k != 6) rewards.setObjectForKey(Value(std::to_string(k)), Value::dictionary({{"img", "placeholder/disc_blue.png"}}));
    auto popup = showResults<XRDailyPromoLayer>(Value::dictionary({{"reward_info", Value::dictionary({{"day", Value(4)}})},
                                                            {"weekly_rewards", rewards},
                                                            {"days_in_row", Value(4)},
                                                            {"time_left", "5h 10m"}}));
    ASSERT_TRUE(popup);
    // Gives the calendar time to settle before the single picture is taken.
    frames(60);
    const gfx::Image image = picture();
    ASSERT_GT(image.width, 0);
    // A done day's marker is drawn in full colour; a waiting one at 30 %.
    auto marker = [&](int day) {
        const sg::Rect art = worldBounds(std::dynamic_pointer_cast<KTMovieClip>(at(popup, "day_" + std::to_string(day)))->getChildByName("art"));
        return pixelAt(image, {art.origin.x + art.size.width / 2, art.origin.y + art.size.height / 2});
    };
    for (int day : {1, 2, 3}) EXPECT_TRUE(colourIs(marker(day), {kBlue.r, kBlue.g, kBlue.b}, 16)) << day;
    // The tolerance is wider here than for the done days, 60 against 16, so a waiting marker must
    // be clearly off the full blue and not just a shade away.
    for (int day : {5, 7, 10}) EXPECT_FALSE(colourIs(marker(day), {kBlue.r, kBlue.g, kBlue.b}, 60)) << day;
    auto prize = [&](int day) { return countIn(image, worldBounds(at(popup, "prize_" + std::to_string(day))), kBlue, 0, 16); };
    EXPECT_GT(prize(5), 300);
    EXPECT_GT(prize(7), 300);
    // Day 6 has no reward entry, so a point inside its holder must not show the blue disc that
    // fills the others.
    const sg::Point six = worldOf(at(popup, "prize_6"), {20, -20});
    EXPECT_FALSE(colourIs(pixelAt(image, six), {kBlue.r, kBlue.g, kBlue.b}, 40));
}

TEST_F(PromotionsPictureTest, APrizesOwnColourReachesItsOddsText) {
    auto prize = [](const char* name, Value color = Value()) {
        Value p = Value::dictionary({{"name", Value(name)}, {"odds", "1:10"}, {"index", Value(1)}});
        if (!color.isAbsent()) p.setObjectForKey(Value("color"), color);
        return p;
    };
    const Value groups = Value::array({Value::dictionary(
        {{"header", "Gold"},
         {"prizes", Value::array({prize("a", Value::dictionary({{"r", Value(255)}, {"g", Value(0)}, {"b", Value(16)}})), prize("b")})}})});
    auto popup = show<XRScratchOddsPopup>(Value::dictionary({{"title", "ODDS"}, {"scratcher_groups", groups}}));
    ASSERT_TRUE(popup);
    frames(20);
    const gfx::Image image = picture();
    ASSERT_GT(image.width, 0);
    auto odds = [&](int k) { return worldBounds(at(popup, "odds_scroll|plank_prize_0_" + std::to_string(k) + "|odds_txt")); };
    constexpr sg::Color4B kPrizeRed{255, 0, 16, 255}, kWhite{255, 255, 255, 255};
    // The wide tolerance of 40 lets in slightly blended text pixels, yet keeps the two colours
    // apart: their green values are 0 and 255. Each row must show its own colour and none of the
    // other.
    EXPECT_GT(countIn(image, odds(0), kPrizeRed, 0, 40), 10);
    EXPECT_EQ(countIn(image, odds(0), kWhite, 0, 40), 0);
    EXPECT_GT(countIn(image, odds(1), kWhite, 0, 40), 10);
    EXPECT_EQ(countIn(image, odds(1), kPrizeRed, 0, 40), 0);
    // The first group's header, at the top of the pane's window.
    EXPECT_GT(countIn(image, worldBounds(at(popup, "odds_scroll|plank_group_0|title_txt")), kWhite, 0, 40), 10);
}

}  // namespace
