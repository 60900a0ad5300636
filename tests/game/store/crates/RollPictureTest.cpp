// The roll popups drawn while their reels turn: a reel shows, through its
// window, the plank its scroll position puts there, and nothing of the
// planks scrolled out of it.

#include <gtest/gtest.h>

#include <cmath>

#include "CrateReplies.h"
#include "tests/support/DrawingFeatureFixture.h"

namespace {

constexpr sg::Color3B kBlue{0x46, 0x8C, 0xF0}, kRed{0xE6, 0x50, 0x46};

struct RollPictureTest : featuretest::DrawingFeatureFixture {
    void SetUp() override {
        DrawingFeatureFixture::SetUp();
        useLibraries("tests/game/store/crates/layouts");
        seedRandom(23);
    }
    // Drops alternating between heroes (red planks) and items (blue planks), as the server lists them.
    static Value drops(int n) {
        Value items = Value::array();
        for (int k = 0; k < n; ++k) items.append(cratetest::drop(std::to_string(10 + k), "Drop " + std::to_string(k), k % 2 == 0));
        return items;
    }
    static Value won(const std::string& id) {
        return Value::dictionary({{"id", Value(id)}, {"item", Value("prize " + id)}, {"type", "common"}});
    }
    static Value rewards() { return Value::array({won("10"), won("11"), won("12")}); }

    // Mid-spin, each plank of the first reel whose middle lies inside the
    // reel's window shows its colour there, and one scrolled out of it does
    // not show outside.
    void checkMidSpin(const std::shared_ptr<XRCrateRollPopup>& popup, const Value& items) {
        ASSERT_TRUE(popup);
        ASSERT_FALSE(popup->crateWheels().empty());
        frames(20);
        ASSERT_TRUE(popup->spinning());
        const auto& wheel = popup->crateWheels().at(0);
        ASSERT_GT(wheel->curScrollPos(), 0.0f);
        ASSERT_LT(wheel->curScrollPos(), wheel->totalScrollDistance());
        const gfx::Image image = picture();
        ASSERT_GT(image.width, 0);

        auto pane = wheel->scrollWheelMovieClip();
        // The pane's window moves against its scroll position in the pane's own space.
        const sg::Rect window = pane->scrollRect();
        const sg::Point origin{window.origin.x - pane->scrollPosition().x,
                               window.origin.y - pane->scrollPosition().y - pane->scrollInternalOffset()};
        const sg::Point top = pane->convertToWorldSpace(origin + sg::Point{0, window.size.height});
        const sg::Point bottom = pane->convertToWorldSpace(origin);
        const float low = std::min(top.y, bottom.y), high = std::max(top.y, bottom.y);
        int inside = 0, outside = 0;
        for (size_t k = 0; k <= items.count() + 1; ++k) {
            auto plank = pane->getChildByName(XRCrateWheel::kPlankFormat + std::to_string(k));
            ASSERT_TRUE(plank) << k;
            // The plank's disc, in the middle of its bounds.
            const sg::Rect disc = worldBounds(plank);
            const sg::Point middle{disc.origin.x + disc.size.width / 2, disc.origin.y + disc.size.height / 2};
            const Value& record = wheel->wheelItems().at(k == 0 ? items.count() - 1 : (k == items.count() + 1 ? 0 : k - 1));
            const sg::Color3B colour = record.boolForKey("is_lieutenant") ? kRed : kBlue;
            const sg::Color4B drawn = pixelAt(image, middle);
            if (middle.y > low + 4 && middle.y < high - 4) {
                EXPECT_TRUE(colourIs(drawn, colour)) << "plank " << k << " at y " << middle.y;
                ++inside;
            } else if (middle.y < low - 4 || middle.y > high + 4) {
                EXPECT_FALSE(colourIs(drawn, colour, 40)) << "plank " << k << " drawn outside the window at y " << middle.y;
                ++outside;
            }
        }
        EXPECT_GE(inside, 1);
        EXPECT_GE(outside, 1);
    }
};

TEST_F(RollPictureTest, MidSpinTheThreeReelPopupShowsThePlankItsScrollPutsInTheWindow) {
    const Value items = drops(6);
    checkMidSpin(cratetest::rolled<XRCrateTriplePopup>(*this, rewards(), items), items);
}

TEST_F(RollPictureTest, MidSpinTheOneReelPopupShowsThePlankItsScrollPutsInTheWindow) {
    const Value items = drops(6);
    checkMidSpin(cratetest::rolled<XRCrateSinglePopup>(*this, rewards(), items), items);
}

}  // namespace
