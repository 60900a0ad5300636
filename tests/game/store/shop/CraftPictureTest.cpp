// The craft detail screen drawn: its components' pictures where the grid
// puts them, with their counts, and nothing past the last one.

#include <gtest/gtest.h>

#include "ShopFixture.h"
#include "game/store/shop/XRTechLab.h"
#include "tests/support/DrawingFeatureFixture.h"

namespace {

// The colour looked for at the middle of each component's icon holder, and the one that must be
// missing where an eighth icon would stand.
constexpr sg::Color3B kRed{0xE6, 0x50, 0x46};

struct CraftPictureTest : featuretest::DrawingFeatureFixture {
    void SetUp() override {
        DrawingFeatureFixture::SetUp();
        useLibraries("tests/game/store/shop/layouts");
    }
    // World centre of a node, taken as the origin of its bounds plus half their size: bounds at
    // (10, 20) measuring 40 by 30 give (30, 35).
    static sg::Point middleOf(const sg::NodePtr& node) {
        const sg::Rect r = worldBounds(node);
        return {r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2};
    }
};

TEST_F(CraftPictureTest, EachComponentShowsItsPictureAndCountWhereTheGridPutsIt) {
    auto screen = shoptest::ShopFixture::openRecipe(*this, shoptest::ShopFixture::techLabResults(7));
    ASSERT_TRUE(screen);
    frames(10);
    auto holder = std::dynamic_pointer_cast<KTMovieClip>(screen->mV()->getChildByNameSequence("info_menu|info|holder"));
    ASSERT_TRUE(holder);
    ASSERT_EQ(holder->children().size(), 7u);
    const gfx::Image image = picture();
    ASSERT_GT(image.width, 0);

    for (size_t i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        auto component = std::dynamic_pointer_cast<KTMovieClip>(holder->children()[i]);
        ASSERT_TRUE(component);
        EXPECT_TRUE(colourIs(pixelAt(image, middleOf(component->getChildByName("icon_holder"))), kRed));
        // "2/5" in white over the component's panel.
        const sg::Rect count = worldBounds(component->getChildByName("info_txt"));
        // Counts near-white pixels in the first 30 columns of the label, over its full height. All
        // three channels must exceed 200, so the red of an icon never counts. Asking for more than
        // five shows that something is written without tying the test to glyph shapes; PopupsTest
        // checks the words themselves.
        int light = 0;
        for (int y = 0; y < static_cast<int>(count.size.height); ++y)
            for (int x = 0; x < 30; ++x) {
                const sg::Color4B c = pixelAt(image, {count.origin.x + static_cast<float>(x), count.origin.y + static_cast<float>(y)});
                light += c.r > 200 && c.g > 200 && c.b > 200 ? 1 : 0;
            }
        EXPECT_GT(light, 5);
    }
    // Where an eighth component would stand (beside the seventh), no picture.
    auto seventh = holder->children()[6];
    // With three components a row, the seventh opens the third row, so an eighth would stand one
    // icon step to its right.
    const sg::Point spare = middleOf(std::dynamic_pointer_cast<KTMovieClip>(seventh)->getChildByName("icon_holder")) +
                            sg::Point{XRTechLabItemExpandedLayer::kIconStep, 0};
    EXPECT_FALSE(colourIs(pixelAt(image, spare), kRed, 40));
}

}  // namespace
