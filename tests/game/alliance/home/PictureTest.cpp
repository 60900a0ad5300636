// The alliance screen drawn: the first boss and leaderboard rows, the home
// segment's info panel, banner and member pictures, as pixels on screen; the
// tabs and sort buttons clicked where their captions are drawn.

#include "game/heroes/records/XRLieutenantItem.h"
#include "tests/game/alliance/home/EmpireFixture.h"
#include "tests/support/DrawingFeatureFixture.h"
#include "tests/support/WindowFinger.h"

using namespace empiretest;

namespace {

constexpr sg::Color4B kBlue{0x46, 0x8C, 0xF0, 255}, kRed{0xE6, 0x50, 0x46, 255};
// The two spots drawn in greyscale.
constexpr sg::Color4B kGreyBlue{0x82, 0x82, 0x82, 255}, kGreyRed{0x7C, 0x7C, 0x7C, 255};
// The rows' backing panel at 40 % over black.
constexpr sg::Color4B kRowPanel{0x10, 0x14, 0x20, 255};
constexpr sg::Color4B kWhite{255, 255, 255, 255};

struct EmpirePictureTest : featuretest::DrawingFeatureFixture {
    void SetUp() override {
        DrawingFeatureFixture::SetUp();
        useLibraries("tests/game/alliance/home/layouts");
    }
    // The screen once its rows have come in.
    gfx::Image shown() {
        frames(40);
        return picture();
    }
    // Light pixels (text) in a rectangle.
    static int light(const gfx::Image& image, int x, int y, int width, int height) {
        return count(image, x, y, width, height, kWhite, 100);
    }
};

// A member as the server lists it, with its small picture or none.
Value memberFromServer(int id, const std::string& picture) {
    return featuretest::with(empiretest::member(id, "m" + std::to_string(id), 3), {{"player_lt_small", Value(picture)}});
}

}  // namespace

TEST_F(EmpirePictureTest, TheFirstBossRowShowsOnlyTheVoteOfferedInColour) {
    // The alliance screen, then its bosses tab answered.
    auto screen = show<XREmpireLayer>(homeView(members(1)));
    ASSERT_TRUE(screen);
    reply("empireBossData", votingList({serverBoss("a", "1", true, 90), serverBoss("b", "2", false, 90)}));
    const gfx::Image image = shown();
    // The first row: up offered (blue), down greyed; the row below it the other way round.
    const struct {
        int y;
        sg::Color4B up, down;
    } rows[] = {{162, kBlue, kGreyRed}, {232, kGreyBlue, kRed}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.y);
        EXPECT_GT(count(image, 244, row.y, 28, 28, row.up), 200);
        EXPECT_GT(count(image, 284, row.y, 28, 28, row.down), 200);
        EXPECT_EQ(count(image, 244, row.y, 28, 28, row.up.r == kBlue.r ? kGreyBlue : kBlue), 0);
        EXPECT_EQ(count(image, 284, row.y, 28, 28, row.down.r == kRed.r ? kGreyRed : kRed), 0);
    }
    // The first row's name, and nothing of a row between the header and it.
    EXPECT_GT(light(image, 44, 140, 30, 20), 5);
    EXPECT_EQ(count(image, 244, 100, 76, 60, kBlue) + count(image, 244, 100, 76, 60, kGreyRed), 0);
}

TEST_F(EmpirePictureTest, TheFirstLeaderRowStandsUnderTheRankLine) {
    // The alliance screen, then its leaderboard tab answered: the sample's
    // board of one page with three rows, the alliance fourth in the league shown.
    auto screen = show<XREmpireLayer>(homeView(members(1)));
    ASSERT_TRUE(screen);
    Value board = sample("seasonalLeaderboardData.json")["results"]["seasonalLeaderboardData"];
    board.setObjectForKey(Value("leaderboard_data"), leaderRows(3));
    board.setObjectForKey(Value("num_of_pages"), Value(1));
    board["guild_ranking_info"].setObjectForKey(Value("current_rank_desc"), Value("4"));
    reply("seasonalLeaderboardData", board);
    const gfx::Image image = shown();
    // The first row's panel fills its band, with its rank, name and points in it.
    EXPECT_GT(count(image, 160, 147, 160, 38, kRowPanel, 3), 5000);
    EXPECT_GT(light(image, 2, 160, 12, 16), 3);    // "1"
    EXPECT_GT(light(image, 68, 155, 30, 18), 10);  // "a0"
    EXPECT_GT(light(image, 190, 160, 40, 16), 10); // "3W - 1L (75%)"
    // Above it only the header: the rank line in red, no row panel.
    EXPECT_EQ(count(image, 160, 100, 160, 44, kRowPanel, 3), 0);
    EXPECT_GT(count(image, 44, 122, 116, 16, sg::Color4B{255, 0, 0, 255}, 60), 20);
}

TEST_F(EmpirePictureTest, TheHomeShowsItsInfoPageBannerAndMemberPictures) {
    auto screen = show<XREmpireLayer>(
        homeView(Value::array({memberFromServer(1, "placeholder/disc_blue.png"), memberFromServer(2, "")})));
    ASSERT_TRUE(screen);
    const gfx::Image image = shown();
    // The info panel's first page: "NEWS" over the news text, inside the panel.
    EXPECT_GT(light(image, 78, 88, 60, 16), 20);
    EXPECT_GT(light(image, 78, 104, 60, 14), 10);
    // The banner hangs below the tab row with a gap between them.
    EXPECT_GT(count(image, 8, 86, 66, 66, kBlue), 2000);
    EXPECT_EQ(count(image, 0, 34, 80, 44, kBlue), 0);
    // The first member's picture above its name; the second has none.
    EXPECT_GT(count(image, 22, 222, 68, 68, kBlue), 2000);
    EXPECT_EQ(count(image, 126, 222, 68, 68, kBlue), 0);
    EXPECT_GT(light(image, 8, 290, 30, 16), 5);
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

// Each tab's and sort button's caption is drawn on its face, and a click at
// the middle of the caption, through the host's input path, presses that
// button and no other: the tab asks for its segment. (The shown segment's
// tab takes no clicks.)
TEST_F(EmpirePictureTest, EachTabAndSortButtonAnswersOnItsCaption) {
    auto screen = showSample<XREmpireLayer>();
    ASSERT_TRUE(screen);
    auto home = std::dynamic_pointer_cast<XREmpireHome>(screen->segment());
    ASSERT_TRUE(home);
    shown();
    auto tabs = screen->userInterface()->button_holder();
    auto sorts = home->button_holder();
    const struct {
        KTMovieClipPtr button;
        const char* caption;
        sg::Color4B face;
        const char* asks;  // the segment the click asks for, if any
        bool clicked = true;
    } buttons[] = {
        {tabs->home_btn_on(), "HOME", kBlue, nullptr, false},
        {tabs->battle_btn(), "BATTLE", kRed, "empireBattleHomeData"},
        {tabs->bosses_btn(), "BOSSES", kRed, "empireBossData"},
        {tabs->leaders_btn(), "LEADERS", kRed, "seasonalLeaderboardData"},
        {sorts->page_btn(), "Page 1", kRed, nullptr},
        {sorts->sort_btn(), "Sort: Level", kRed, nullptr},
    };
    xrtest::WindowFinger finger;
    for (const auto& b : buttons) {
        SCOPED_TRACE(b.caption);
        ASSERT_TRUE(b.button);
        auto label = std::dynamic_pointer_cast<KTLabel>(b.button->getChildByNameSequence(
            b.button == sorts->page_btn() || b.button == sorts->sort_btn() ? "info_txt_wrapper|txt" : "btn|txt"));
        ASSERT_TRUE(label);
        ASSERT_EQ(text(label), b.caption);
        const gfx::Image image = picture();
        const auto box = xrtest::drawnBox(*context, label, &image);
        ASSERT_TRUE(box) << "the caption is not drawn";
        // The face all around the caption.
        EXPECT_TRUE(standsOn(image, *box, b.face, 2));
        if (!b.clicked) continue;
        delegate->calls.clear();
        const auto tap = finger.tapWorld(xrtest::centreOf(*box));
        EXPECT_TRUE(tap.pressed == b.button) << "the click at " << tap.x << "," << tap.y << " pressed "
                                             << (tap.pressed ? tap.pressed->getName() : std::string("nothing"));
        if (b.asks) EXPECT_EQ(delegate->sceneRequests(), std::vector<std::string>{b.asks});
        settle();
    }
}
