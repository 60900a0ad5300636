// The home segment's clips: trophies, the self-paging info panel and its
// dots, the page and sort buttons, the request badge.

#include "tests/game/alliance/home/EmpireFixture.h"

using namespace empiretest;

namespace {

// Writes the dots as a string, one digit for each from panel_1 to panel_n: '1' for a dot on frame
// 0, '0' for one on another frame or not found. With four dots "0100" means that the second page
// is shown.
std::string dots(const std::shared_ptr<XREmpirePanelHost>& host, int n) {
    std::string out;
    for (int k = 1; k <= n; ++k) {
        auto dot = std::dynamic_pointer_cast<KTMovieClip>(
            host->info_panel()->dots()->getChildByName("panel_" + std::to_string(k)));
        out += dot && dot->currentFrame() == 0 ? '1' : '0';
    }
    return out;
}

}  // namespace

TEST_F(EmpireTest, FiveTrophiesShowFourOnATwoColumnGrid) {
    Value trophies = Value::array({serverTrophy("boss"), serverTrophy("battle"), serverTrophy("banner"), serverTrophy("boss"),
                                   serverTrophy("battle")});
    auto screen = showHome(homeView(members(1), trophies));
    ASSERT_TRUE(screen);
    auto home = std::dynamic_pointer_cast<XREmpireHome>(screen->segment());
    ASSERT_TRUE(home);
    auto holder = home->trophy_holder();
    ASSERT_EQ(holder->children().size(), 4u);
    // Two columns, 50 apart both ways, filled row by row: index 3 is column 1 of row 1, so (50,
    // -50). The fifth trophy gets no clip.
    const sg::Point expected[] = {{0, 0}, {50, 0}, {0, -50}, {50, -50}};
    const char* linkages[] = {"trophy_boss_small", "trophy_eve_small", "trophy_banner_small", "trophy_boss_small"};
    for (int k = 0; k < 4; ++k) {
        auto clip = at(holder, "trophy_" + std::to_string(k));
        ASSERT_TRUE(clip);
        EXPECT_EQ(clip->position(), expected[k]);
        EXPECT_EQ(clip->linkageName(), linkages[k]);
    }
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

TEST_F(EmpireTest, TheInfoPanelPagesEverySevenSecondsUntilTouchedAndResumesAfter) {
    coarseFrames();
    auto screen = showHome(homeView(members(1)));
    ASSERT_TRUE(screen);
    auto home = std::dynamic_pointer_cast<XREmpireHome>(screen->segment());
    ASSERT_TRUE(home);
    auto scroller = home->info_panel()->holder();
    ASSERT_TRUE(scroller);
    EXPECT_EQ(scroller->segments, 4u);
    EXPECT_TRUE(scroller->scrollRubberBanding());
    EXPECT_EQ(dots(home, 4), "1000");
    EXPECT_EQ(textAt(home, "info_panel|holder|panel_scroll|news|title"), "NEWS");
    EXPECT_EQ(textAt(home, "info_panel|holder|panel_scroll|boss|title"), "FEATURED BOSS");
    EXPECT_EQ(textAt(home, "info_panel|holder|panel_scroll|motto|info_txt"), "motto");

    // The checks stand at 6.5 s and 7.5 s, on either side of the seven-second turn, so they do not
    // depend on the exact frame in which it happens.
    seconds(6.5);
    EXPECT_EQ(scroller->currentSegment(), 0u);
    seconds(1.0);
    EXPECT_EQ(scroller->currentSegment(), 1u);
    EXPECT_EQ(dots(home, 4), "0100");

    // A finger on the panel stops the paging; its end plays the swipe once
    // and pages again 7 s later.
    home->segmentScrollerUserInteractionStarted(*scroller);
    // Long enough for two turns if the paging were still running.
    seconds(15);
    EXPECT_EQ(scroller->currentSegment(), 1u);
    delegate->calls.clear();
    home->segmentScrollerUserInteractionEnded(*scroller);
    EXPECT_EQ(delegate->sounds(), std::vector<std::string>{"swipe_hero"});
    seconds(6.5);
    EXPECT_EQ(scroller->currentSegment(), 1u);
    seconds(1.0);
    EXPECT_EQ(scroller->currentSegment(), 2u);
    // Still the one swipe from the end of the touch: the page that turned by itself after it made
    // no sound.
    EXPECT_EQ(delegate->sounds(), std::vector<std::string>{"swipe_hero"});

    // Off the scene the schedule ends.
    reply("empireBossData", Value::dictionary({{"voting_list", Value::dictionary()}}));
    // The test's own pointer keeps the replaced home segment alive, so its schedule can still be
    // asked about after it has left the scene.
    EXPECT_FALSE(home->isScheduled(XREmpirePanelHost::kPagingKey));
}

TEST_F(EmpireTest, SortHolderAndBadgeShowTheirTexts) {
    auto screen = showHome(homeView(members(1)));
    ASSERT_TRUE(screen);
    auto home = std::dynamic_pointer_cast<XREmpireHome>(screen->segment());
    auto sorts = home->button_holder();
    // The setter counts pages from 0 and the button shows them from 1, unlike the roster's
    // currentPage, which is already the number shown.
    sorts->setCurrentPage(0);
    EXPECT_EQ(textAt(home, "button_holder|page_btn|info_txt_wrapper|txt"), "Page 1");
    sorts->setCurrentSort("Rank");
    EXPECT_EQ(textAt(home, "button_holder|sort_btn|info_txt_wrapper|txt"), "Sort: Rank");
    EXPECT_EQ(textAt(home, "header|name_txt"), "Dockers");

    auto badge = home->header()->notifications()->notifications_empire();
    EXPECT_TRUE(badge->isVisible());
    EXPECT_EQ(textAt(badge, "info_txt_wrapper|txt"), "3");
    // The count comes as a string, and "0" hides the badge altogether. The header is filled again
    // in place, so the badge pointer from above stays valid.
    home->header()->populateWithDictionaryAndLoader(Value::dictionary({{"notifications", "0"}}), screen);
    EXPECT_FALSE(badge->isVisible());
}
