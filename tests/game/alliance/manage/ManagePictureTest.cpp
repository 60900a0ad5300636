// The recruitment and decide popups drawn, as pixels on screen (they open
// from other popups, so no client run shows them alone), and the creation
// popup's banner strip seen through its mask as it slides.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "game/alliance/manage/XREmpireBannerPopups.h"
#include "game/alliance/manage/XREmpireMemberPopups.h"
#include "tests/game/alliance/manage/ManageFixture.h"
#include "tests/support/DrawingFeatureFixture.h"

namespace {

constexpr sg::Color4B kRed{0xE6, 0x50, 0x46, 255}, kBlue{0x46, 0x8C, 0xF0, 255}, kWhite{255, 255, 255, 255};

struct ManagePictureTest : featuretest::DrawingFeatureFixture {
    void SetUp() override {
        DrawingFeatureFixture::SetUp();
        useLibraries("tests/game/alliance/manage/layouts");
        useLibraries("tests/game/alliance/home/layouts");
    }
    gfx::Image shown() {
        frames(20);
        return picture();
    }
};

TEST_F(ManagePictureTest, TheRecruitmentButtonsShowAndTheSwitchShowsItsState) {
    // Opened by the shell with the settings popup's row: no reply.
    auto popup = openRecruitment(*this, true);
    ASSERT_TRUE(popup);
    gfx::Image image = shown();
    // CONFIRM and EXIT, each a red face with its caption on it, and
    // nothing of either caption below its face.
    EXPECT_GT(count(image, 45, 315, 90, 22, kRed), 1000);
    EXPECT_GT(count(image, 195, 315, 90, 22, kRed), 1000);
    EXPECT_GT(count(image, 60, 318, 60, 14, kWhite, 100), 10) << "CONFIRM";
    EXPECT_GT(count(image, 210, 318, 60, 14, kWhite, 100), 10) << "EXIT";
    EXPECT_EQ(count(image, 30, 338, 260, 16, kWhite, 100), 0) << "a caption hangs below its face";
    // The switch on: its red side shows, the blue one not.
    EXPECT_GT(count(image, 250, 68, 20, 20, kRed), 200);
    EXPECT_EQ(count(image, 250, 68, 46, 20, kBlue), 0);

    click(at(popup->contents(), "on_off_toggle_recruitment"));
    image = shown();
    EXPECT_EQ(count(image, 250, 68, 20, 20, kRed), 0);
    EXPECT_GT(count(image, 250, 68, 46, 20, kBlue), 200);
    EXPECT_GT(count(image, 45, 315, 90, 22, kRed), 1000);
}

TEST_F(ManagePictureTest, TheDecidePopupShowsThePlayersCardWithItsButton) {
    // Opened by the shell with the tapped card's row: no reply.
    auto popup = openDecide(*this, 4, 3);
    ASSERT_TRUE(popup);
    const gfx::Image image = shown();
    EXPECT_GT(count(image, 129, 205, 82, 22, kRed), 800);
    // Nothing drawn below the card.
    EXPECT_EQ(count(image, 0, 300, 320, 180, kRed), 0);
}

TEST_F(ManagePictureTest, TheStripShowsTheChosenBannerThroughItsMask) {
    // Blue, red, blue.
    Value banners = Value::array();
    for (int i = 0; i < 3; ++i) {
        const std::string name = "banners/b" + std::to_string(i) + ".png";
        std::filesystem::create_directories((root / name).parent_path());
        std::filesystem::copy_file(
            xrtest::sourceTree() / "tools/xr-fakeserver/sample/graphics/placeholder" / (i == 1 ? "disc_red.png" : "disc_blue.png"),
            root / name, std::filesystem::copy_options::overwrite_existing);
        banners.append(Value(name));
    }
    auto popup = show<XREmpireCreatePopup>(
        Value::dictionary({{"success", true}, {"cost", 20}, {"max_chars", 12}, {"banners", banners}}));
    ASSERT_TRUE(popup);
    gfx::Image image = shown();
    // The first banner at the wrapper's x 80, the second beside it; nothing
    // of the strip outside the mask.
    EXPECT_GT(count(image, 130, 166, 56, 56, kBlue), 1500);
    EXPECT_GT(count(image, 210, 166, 56, 56, kRed), 1500);
    EXPECT_EQ(count(image, 130, 240, 140, 30, kBlue) + count(image, 130, 240, 140, 30, kRed), 0);

    click(at(popup->contents(), "right_btn"));
    image = shown();
    EXPECT_GT(count(image, 130, 166, 56, 56, kRed), 1500);
    EXPECT_EQ(count(image, 130, 166, 56, 56, kBlue), 0);
    EXPECT_GT(count(image, 210, 166, 56, 56, kBlue), 1500);
}

// The members' buttons, from the sample server's reply: each caption draws
// every letter of MODIFY (a small caption's texture is point-sampled, so one
// drawn narrower than itself loses whole columns), and all alike.
TEST_F(ManagePictureTest, EveryMemberButtonDrawsItsWholeCaption) {
    auto popup = showSample<XREmpireManagePopup>();
    ASSERT_TRUE(popup);
    seconds(1);
    const gfx::Image image = shown();
    // The columns holding a light pixel, from the caption box's left edge to
    // the next card (the box is wider than a card).
    const auto lit = [&](const sg::NodePtr& label) {
        const sg::Size size = label->contentSize();
        const sg::Point a = worldOf(label), b = worldOf(label, {size.width, size.height});
        std::vector<int> columns;
        for (int x = 0; x < 90; ++x)
            for (int y = 0; y < static_cast<int>(b.y - a.y); ++y)
                if (near(pixelAt(image, {a.x + x + 0.5f, a.y + y + 0.5f}), kWhite, 100)) {
                    columns.push_back(x);
                    break;
                }
        return columns;
    };
    std::vector<std::vector<int>> captions;
    for (const auto& child : popup->holder()->children()) {
        auto card = std::dynamic_pointer_cast<KTMovieClip>(child);
        auto label = card ? card->getChildByNameSequence("plank|add_remove_btn|btn|txt") : nullptr;
        if (!label || text(label) != "MODIFY" || worldOf(label).y < 0) continue;
        captions.push_back(lit(label));
    }
    ASSERT_EQ(captions.size(), 3u) << "the first row's three buttons";
    // Six letters, each a run of columns apart from the next.
    const auto letters = [](const std::vector<int>& columns) {
        int runs = 0;
        for (size_t i = 0; i < columns.size(); ++i) runs += i == 0 || columns[i] != columns[i - 1] + 1;
        return runs;
    };
    EXPECT_EQ(letters(captions[0]), 6) << ::testing::PrintToString(captions[0]);
    EXPECT_EQ(captions[1], captions[0]);
    EXPECT_EQ(captions[2], captions[0]);
}

}  // namespace
