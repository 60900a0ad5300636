// The alliance screen: entry by identifier, tabs and their requests, the
// segment replaced by every reply, the back stack, and the member roster
// with its pages and sorts.

#include <cmath>

#include "game/alliance/manage/XREmpireActivityPopups.h"
#include "tests/game/alliance/home/EmpireFixture.h"

using namespace empiretest;

namespace {

// One row per identifier. The empty symbol stands for an identifier that installs no segment, and
// replied chooses how the loop opens the screen: through a full reply or by putting a view
// straight in the data map.
struct Entry {
    const char* identifier;
    const char* symbol;   // of the segment installed, "" for none
    const char* back;     // the back identifier after it
    bool replied;         // the screen's own reply carries it (else only a view names it)
};

// A one-page leaderboard view holding just what the paging and the filter need. The row that uses
// it passes list type 2 and expects the battle board's back identifier, although its own
// identifier names no kind.
Value leaderView(const char* identifier, int listType) {
    return Value::dictionary({{"identifier", identifier},
                              {"list_type", Value(listType)},
                              {"current_page", Value(1)},
                              {"total_pages", Value(1)},
                              {"time_filter", Value::dictionary({{"season_id", "100"}, {"season_year", Value(1)}})}});
}

// Gives the instance names in child order. Children that are not movie clips are left out, so the
// size of the result counts clips only, which is how the paging tests count planks.
std::vector<std::string> plankNames(const KTMovieClipPtr& holder) {
    std::vector<std::string> out;
    for (const auto& child : holder->children())
        if (auto clip = std::dynamic_pointer_cast<KTMovieClip>(child)) out.push_back(clip->instanceName());
    return out;
}

}  // namespace

TEST_F(EmpireTest, ConfigureInstallsTheSegmentItsIdentifierNamesAndTitlesTheScreen) {
    const Entry entries[] = {
        {"empireHomeData", "menu_empire_own", "XREmpireLayer", true},
        {"empireBossData", "menu_vote_boss", "XREmpireLayer", false},
        {"empireBattleHomeData", "menu_battlefield", "empireBattleHomeData", true},
        {"seasonalLeaderboardData", "menu_leaderboard", "seasonalLeaderboardBattleData", false},
        {"seasonalLeaderboardBossData", "menu_leaderboard", "seasonalLeaderboardBossData", true},
        {"seasonalLeaderboardBattleData", "menu_leaderboard", "seasonalLeaderboardBattleData", true},
        {"somethingElse", "", "", false},
    };
    // Each row opens a screen of its own within one test, so the trace names the identifier that
    // failed. A failed ASSERT ends the whole table, while a failed EXPECT lets the remaining rows
    // run.
    for (const auto& e : entries) {
        SCOPED_TRACE(e.identifier);
        const std::string id = e.identifier;
        std::shared_ptr<XREmpireLayer> screen;
        if (e.replied) {
            // The screen's reply as the server sends it (the sample script's).
            screen = showResults<XREmpireLayer>(id == "empireHomeData" ? homeResults(2, Value::array(), "XREmpireLayer")
                                                                       : sampleResults(id + ".json"));
        } else {
            // No reply opens the screen on this segment: the view goes straight to the data map.
            Value view = id.rfind("seasonal", 0) == 0 ? leaderView(e.identifier, 2) : homeView(members(2));
            // The identifier is set last so that it alone tells the rows apart. "empireBossData"
            // and "somethingElse" both get the same home view of two members, yet the first must
            // install menu_vote_boss and the second nothing.
            view.setObjectForKey(Value("identifier"), Value(e.identifier));
            screen = showHomeView(view);
        }
        ASSERT_TRUE(screen);
        auto child = screen->segment();
        // Looks at the first character: the empty string begins with its terminator, so the "" row
        // takes the branch that expects no segment.
        if (*e.symbol) {
            ASSERT_TRUE(child);
            EXPECT_EQ(child->linkageName(), e.symbol);
        } else {
            EXPECT_FALSE(child);
        }
        // The back identifier is not always the one that opened the screen: home and bosses both
        // go back to "XREmpireLayer", and the leaderboard without a kind goes back to the battle
        // board.
        EXPECT_EQ(screen->layerGetBackIdentifier(), e.back);
        // The delegate's calls are not cleared between the rows, so the newest title is the one
        // that belongs to this screen. It is the same for every segment, even when none is
        // installed.
        auto titles = delegate->callsNamed("baseLayer:setTitleString:");
        ASSERT_FALSE(titles.empty());
        EXPECT_EQ(titles.back().args.at(0).stringValue(), "ALLIANCE");
    }
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

// Taps and replies are tested apart. A tap only sends a request, and the segment changes when a
// reply arrives; the first half therefore collects requests and the second half feeds in replies
// one after another.
TEST_F(EmpireTest, TabsAskForTheirSegmentsAndEveryReplyReplacesTheChild) {
    auto screen = showHomeReply(3);
    ASSERT_TRUE(screen);
    auto tabs = screen->userInterface()->button_holder();
    EXPECT_FALSE(tabs->home_btn()->isVisible());
    EXPECT_TRUE(tabs->home_btn_on()->isVisible());

    click(tabs->home_btn());   // hidden while its segment shows
    click(tabs->bosses_btn());
    click(tabs->leaders_btn());
    click(tabs->battle_btn());
    // This reply has to come before the next tap. It moves the screen off the home segment, which
    // brings the home button back; without it the second home tap would be as silent as the first.
    replyFromSample("empireBattleHomeData.json");
    click(tabs->home_btn());
    // Five taps leave four requests, in the order of the taps. "empireHomeData" stands last and
    // not first, which shows that the tap on the hidden button sent nothing.
    EXPECT_EQ(delegate->sceneRequests(),
              (std::vector<std::string>{"empireBossData", "seasonalLeaderboardData", "empireBattleHomeData", "empireHomeData"}));
    const Value battleParams = sceneParams("empireBattleHomeData").at(0);
    // The battle request carries the time zone offset and nothing else, while the boss request has
    // no parameters at all: the value is absent, not an empty dictionary.
    EXPECT_EQ(battleParams.count(), 1u);
    EXPECT_TRUE(battleParams.objectForKey("time_zone_offset").isNumber());
    EXPECT_TRUE(sceneParams("empireBossData").at(0).isAbsent());
    // Four sounds for five taps: the hidden button is silent as well.
    EXPECT_EQ(delegate->sounds(), (std::vector<std::string>{"click", "click", "click", "click"}));

    // What is held here is the segment of the battle reply, as the home tap above has had no
    // answer yet. Holding it also keeps the old object alive, so the new segment cannot get the
    // same address and the comparison below means something.
    auto home = screen->segment();
    reply("empireBossData", Value::dictionary({{"voting_list", Value::dictionary()}}));
    auto bosses = screen->segment();
    ASSERT_TRUE(bosses);
    EXPECT_NE(bosses, home);
    EXPECT_EQ(bosses->linkageName(), "menu_vote_boss");
    // Exactly one child proves that the old segment was taken out of the holder and not merely
    // covered by the new one.
    EXPECT_EQ(screen->userInterface()->holder()->children().size(), 1u);
    EXPECT_TRUE(tabs->bosses_btn_on()->isVisible());
    EXPECT_FALSE(tabs->home_btn_on()->isVisible());
    EXPECT_EQ(screen->layerGetBackIdentifier(), "XREmpireLayer");

    // The same request name can end in either kind of board. The reply's content decides, and here
    // it makes the boss board the one to go back to.
    replyResults("seasonalLeaderboardData", leaderResults(1));
    EXPECT_EQ(screen->segment()->linkageName(), "menu_leaderboard");
    EXPECT_EQ(screen->layerGetBackIdentifier(), "seasonalLeaderboardBossData");
    replyFromSample("empireBattleHomeData.json");
    EXPECT_EQ(screen->segment()->linkageName(), "menu_battlefield");
    EXPECT_EQ(screen->layerGetBackIdentifier(), "empireBattleHomeData");
    replyResults("empireHomeData", homeResults(1));
    EXPECT_EQ(screen->segment()->linkageName(), "menu_empire_own");
    EXPECT_EQ(screen->layerGetBackIdentifier(), "XREmpireLayer");
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

// Quitting the alliance changes only whether the layer may go on the back stack: true before the
// quit reply, false after it. The tabs keep sending requests, as the boss tap shows.
TEST_F(EmpireTest, AfterQuittingTheScreenNeverGoesOnTheBackStackButStillAnswers) {
    auto screen = showHomeReply(1);
    ASSERT_TRUE(screen);
    EXPECT_TRUE(screen->layerGoesOnBack());
    replyFromSample("empire_quit_action.json");
    EXPECT_FALSE(screen->layerGoesOnBack());
    click(screen->userInterface()->button_holder()->bosses_btn());
    EXPECT_EQ(delegate->sceneRequests(), std::vector<std::string>{"empireBossData"});
}

TEST_F(EmpireTest, SettingsStaySilentUntilTheHomeSegmentWasShown) {
    // No reply opens the screen on the bosses: the view goes straight to the data map.
    Value bosses = Value::dictionary({{"identifier", "empireBossData"}, {"bosses", Value::array()}});
    // Opening on the bosses gives a screen that has never had a home segment, the one state in
    // which the settings button must do nothing.
    auto screen = showHomeView(bosses);
    ASSERT_TRUE(screen);
    auto settings = screen->userInterface()->button_holder()->settings_btn();
    click(settings);
    EXPECT_TRUE(delegate->sceneRequests().empty());
    // The first home reply wakes the settings button. The pointer taken before it stays good,
    // because the button belongs to the screen's own interface and not to the segment that is
    // replaced.
    replyResults("empireHomeData", homeResults(1));
    click(settings);
    EXPECT_EQ(delegate->sceneRequests(), std::vector<std::string>{"XREmpireSettingsPopup"});

    // The header's badge and activity button, and the trophies, go their ways.
    replyResults("empireHomeData", homeResults(1, Value::array({serverTrophy("boss")})));
    // Every reply installs a new segment, so the home clip has to be fetched again after each one.
    // A pointer from before the reply would lead to clips that are no longer on the screen.
    auto home = std::dynamic_pointer_cast<XREmpireHome>(screen->segment());
    ASSERT_TRUE(home);
    click(home->header()->notifications()->notifications_empire());
    click(home->header()->activity_btn());
    click(home->trophy_holder());
    // The list still begins with the settings request from above, so the three taps added only
    // two. The remaining one went to the data factory, which is checked separately below.
    EXPECT_EQ(delegate->sceneRequests(),
              (std::vector<std::string>{"XREmpireSettingsPopup", "XREmpireSettingsPopup", "XREmpireTrophyPopup"}));
    EXPECT_EQ(sceneParams("XREmpireTrophyPopup").at(0).objectForKey("trophies").count(), 1u);
    EXPECT_EQ(dataFactory->submittedIds(), std::vector<std::string>{"XREmpireActivityPopup"});

    // Without trophies the holder stays silent; the featured boss page leads to the bosses.
    replyResults("empireHomeData", homeResults(1));
    home = std::dynamic_pointer_cast<XREmpireHome>(screen->segment());
    click(home->trophy_holder());
    // Still one, the request from before: the tap on the empty trophy holder added none.
    EXPECT_EQ(sceneParams("XREmpireTrophyPopup").size(), 1u);
    click(std::dynamic_pointer_cast<XREmpirePanelScroll>(home->panelPages())->boss());
    EXPECT_EQ(delegate->sceneRequests().back(), "empireBossData");
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

// The trophies of the sample script's alliance, tapped on the home segment:
// each opens in the popup as the symbol its kind names, with its picture,
// rank and year.
TEST_F(EmpireTest, TheServedTrophiesShowTheirPictureRankAndYearInThePopup) {
    auto screen = showSample<XREmpireLayer>();
    ASSERT_TRUE(screen);
    auto home = std::dynamic_pointer_cast<XREmpireHome>(screen->segment());
    ASSERT_TRUE(home);
    click(home->trophy_holder());
    const auto asked = sceneParams("XREmpireTrophyPopup");
    ASSERT_EQ(asked.size(), 1u);
    // The popup is opened by hand with the parameters the tap sent, so the test covers both ends:
    // what the home segment hands over and what the popup makes of it.
    auto popup = show<XREmpireTrophyPopup>(asked.back());
    ASSERT_TRUE(popup);
    seconds(1);
    auto grid = at(popup->contents(), "holder");
    ASSERT_TRUE(grid);
    struct Shown {
        const char* symbol;
        const char* rank;   // "" for none shown
        const char* year;
    };
    // The banner has neither rank nor year. Its two text fields must still exist but be hidden,
    // which is why visibility is checked for each trophy and the text only where one is expected.
    const Shown expected[] = {{"trophy_boss_large", "1", "2"}, {"trophy_eve_large", "3", "2"}, {"trophy_banner_large", "", ""}};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        auto trophy = std::dynamic_pointer_cast<XREmpireTrophyHolder>(at(grid, "trophy_" + std::to_string(i)));
        ASSERT_TRUE(trophy);
        EXPECT_EQ(trophy->linkageName(), expected[i].symbol);
        auto picture = at(trophy, "icon_holder");
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture->children().size(), 1u);
        auto rank = trophy->getChildByName("rank_txt");
        auto year = trophy->getChildByName("info_txt");
        ASSERT_TRUE(rank && year);
        EXPECT_EQ(rank->isVisible(), *expected[i].rank != 0);
        EXPECT_EQ(year->isVisible(), *expected[i].year != 0);
        if (*expected[i].rank) EXPECT_EQ(textAt(trophy, "rank_txt"), expected[i].rank);
        if (*expected[i].year) EXPECT_EQ(textAt(trophy, "info_txt"), expected[i].year);
    }
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

TEST_F(EmpireTest, MembersArePagedAndLaidOutByTheAssetSet) {
    // The probe and its position matter only for rows with members; the rows with none leave the
    // loop before a plank is looked up.
    struct Case {
        bool tablet;
        int members;
        std::vector<size_t> pages;
        size_t probe;          // a plank index to place
        sg::Point at;
        float firstHeight;
    };
    // The height with no rows at all, 334.65. Every full height is this plus the number of rows
    // times the row step.
    const float base = 324.65f + 10.f;
    // The phone has three columns and pages of 99, which is 33 full rows: 33 * 170 + 334.65 =
    // 5944.65. The tablet has four columns and pages of 100, so 25 * 136 + 334.65 = 3734.65. Plank
    // 4 on the phone and plank 5 on the tablet both stand in the second column of the second row,
    // so one point checks both steps.
    const Case cases[] = {
        {false, 0, {}, 0, {0, 0}, base},
        {true, 0, {}, 0, {0, 0}, base},
        {false, 250, {99, 99, 52}, 4, {104, -170}, 33 * 170 + base},
        {true, 250, {100, 100, 50}, 5, {74, -136}, 25 * 136 + base},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << (c.tablet ? "tablet " : "phone ") << c.members);
        // The asset set must be chosen before the screen is built, since page size and grid follow
        // from it. The later call to memberGrid() reads the same setting.
        KTLibrary::setUseTabletAssets(c.tablet);
        // Drops the calls of the previous row; the rows without members compare the whole list of
        // sounds with a single click.
        delegate->calls.clear();
        auto screen = showHome(homeView(members(c.members)));
        ASSERT_TRUE(screen);
        std::vector<size_t> sizes;
        for (const auto& page : screen->roster().pages) sizes.push_back(page.count());
        EXPECT_EQ(sizes, c.pages);
        auto home = std::dynamic_pointer_cast<XREmpireHome>(screen->segment());
        ASSERT_TRUE(home);
        EXPECT_NEAR(lastHeight(), c.firstHeight, 0.01);
        EXPECT_TRUE(lastToOrigin());

        auto sorts = home->button_holder();
        click(sorts->page_btn());
        // With no members the page button still clicks but offers no list, so there is nothing to
        // choose and the rest of the loop does not apply.
        if (c.members == 0) {
            EXPECT_TRUE(home->holder()->children().empty());
            EXPECT_TRUE(lastList().empty());
            EXPECT_EQ(delegate->sounds(), std::vector<std::string>{"click"});
            continue;
        }
        EXPECT_EQ(plankNames(home->holder()).size(), c.pages[0]);
        auto plank = at(home->holder(), "plank" + std::to_string(c.probe));
        ASSERT_TRUE(plank);
        EXPECT_EQ(plank->position(), c.at);
        // The list call holds the labels first, then the title, then the label of the page now
        // shown.
        ASSERT_FALSE(lastList().empty());
        EXPECT_EQ(texts(lastList()[0]), (std::vector<std::string>{"1", "2", "3", "Cancel"}));
        EXPECT_EQ(lastList()[1].stringValue(), "Select a page");
        EXPECT_EQ(lastList()[2].stringValue(), "1");

        choose(screen, "3");
        // Page numbers count from 1 while the expected sizes are indexed from 0, so page 3 is
        // compared with entry 2.
        EXPECT_EQ(screen->roster().currentPage, 3);
        EXPECT_EQ(plankNames(home->holder()).size(), c.pages[2]);
        const auto grid = alliance::memberGrid();
        // A part row takes a full row's height, and the cast to float lets ceil see the fraction.
        // On the phone 52 / 3 gives 18 rows and 3394.65; on the tablet 50 / 4 gives 13 rows and
        // 2102.65.
        EXPECT_NEAR(lastHeight(), std::ceil(static_cast<float>(c.pages[2]) / grid.columns) * grid.rowStep + base, 0.01);
        // Only the first showing scrolls to the origin; choosing another page sets the height
        // without that.
        EXPECT_FALSE(lastToOrigin());
        EXPECT_EQ(textAt(home, "button_holder|page_btn|info_txt_wrapper|txt"), "Page 3");
    }
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

TEST_F(EmpireTest, SortsOrderByTheirKeysAndKeepTheServersOrderForTies) {
    // name, level, battle rank, officer priority
    Value roster = Value::array({member(1, "bea", 5, 1, 0), member(2, "Adam", 5, 3, 2), member(3, "carl", 9, 3, 2),
                                 member(4, "Ben", 5, 1, 2), member(5, "adam", 5, 0, 0)});
    auto screen = showHome(homeView(roster));
    ASSERT_TRUE(screen);
    // Reads the roster anew on each call, so it gives the order after the latest sort.
    auto ids = [&] {
        std::vector<std::string> out;
        for (size_t i = 0; i < screen->roster().members.count(); ++i)
            out.push_back(screen->roster().members.at(i).objectForKey("player_id").stringValue());
        return out;
    };
    // Level first: 9, then the fives by name (Adam and adam tie and keep their order).
    EXPECT_EQ(ids(), (std::vector<std::string>{"3", "2", "5", "1", "4"}));

    auto home = std::dynamic_pointer_cast<XREmpireHome>(screen->segment());
    struct Sort {
        const char* label;
        std::vector<std::string> order;
    };
    // Names ignore case: Adam, adam, bea, Ben, carl. Rank and officer priority run from high to
    // low, with ties settled by level and then by name: carl and Adam both have rank 3, and carl's
    // level 9 puts him first. Level comes last in the table to show that the first order returns.
    const Sort sorts[] = {
        {"Name", {"2", "5", "1", "4", "3"}},
        {"Rank", {"3", "2", "1", "4", "5"}},
        {"Officers", {"3", "2", "4", "5", "1"}},
        {"Level", {"3", "2", "5", "1", "4"}},
    };
    for (const auto& s : sorts) {
        SCOPED_TRACE(s.label);
        click(home->button_holder()->sort_btn());
        EXPECT_EQ(texts(lastList()[0]), (std::vector<std::string>{"Level", "Name", "Rank", "Officers", "Cancel"}));
        choose(screen, s.label);
        EXPECT_EQ(ids(), s.order);
        EXPECT_EQ(textAt(home, "button_holder|sort_btn|info_txt_wrapper|txt"), std::string("Sort: ") + s.label);
        EXPECT_FALSE(lastToOrigin());
    }

    // Cancel changes nothing; a tap on a plank asks for the member's profile.
    const size_t before = heights().size();
    click(home->button_holder()->sort_btn());
    choose(screen, "Cancel");
    EXPECT_EQ(heights().size(), before);
    delegate->calls.clear();
    // The roster is in level order again (3, 2, 5, 1, 4), so plank1 is the second member and the
    // profile is asked for with id 2.
    click(at(home->holder(), "plank1|plank"));
    EXPECT_EQ(delegate->sceneRequests(), std::vector<std::string>{"XRProfilePopup"});
    EXPECT_EQ(sceneParams("XRProfilePopup").at(0), Value::dictionary({{"id", "2"}}));
    EXPECT_EQ(delegate->sounds(), std::vector<std::string>{"click"});
}

TEST_F(EmpireTest, ASortResetsToTheFirstPageAndTheShownPageRefillsInPlace) {
    auto screen = showHome(homeView(members(250)));
    ASSERT_TRUE(screen);
    auto home = std::dynamic_pointer_cast<XREmpireHome>(screen->segment());
    click(home->button_holder()->page_btn());
    choose(screen, "2");
    // The sort below only proves a reset if the roster has really left the first page, hence an
    // ASSERT.
    ASSERT_EQ(screen->roster().currentPage, 2);
    click(home->button_holder()->sort_btn());
    choose(screen, "Name");
    EXPECT_EQ(screen->roster().currentPage, 1);
    EXPECT_EQ(plankNames(home->holder()).size(), 99u);
    EXPECT_EQ(textAt(home->holder(), "plank0|plank|name_txt"), "m0");
    EXPECT_FALSE(lastToOrigin());

    // The page shown chosen again: filled anew, the scroll position kept.
    auto first = at(home->holder(), "plank0");
    click(home->button_holder()->page_btn());
    choose(screen, "1");
    EXPECT_NE(at(home->holder(), "plank0"), first);
    EXPECT_EQ(plankNames(home->holder()).size(), 99u);
    EXPECT_FALSE(lastToOrigin());
}

TEST_F(EmpireTest, SortLabelsAreComparedInTheirLocalisedForm) {
    // Three keys are translated and all others fall back to the English text, so the list mixes
    // both and shows that each label is looked up on its own.
    XRLocalizedText::install({[](std::string_view key, std::string_view english) {
        if (key == "comm_name") return std::string("Nöm");
        if (key == "comm_level") return std::string("Nivö");
        if (key == "comm_cancel") return std::string("Annul");
        return std::string(english);
    }, {}, {}, {}});
    // The two members swap places between the sorts: zed leads by level, Ann by name. The first id
    // is therefore enough to tell which sort is in force.
    Value roster = Value::array({member(1, "zed", 9), member(2, "Ann", 1)});
    auto screen = showHome(homeView(roster));
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->roster().currentSort, "Nivö");
    auto home = std::dynamic_pointer_cast<XREmpireHome>(screen->segment());
    click(home->button_holder()->sort_btn());
    EXPECT_EQ(texts(lastList()[0]), (std::vector<std::string>{"Nivö", "Nöm", "Rank", "Officers", "Annul"}));
    choose(screen, "Name");   // the English label is no sort in this language
    EXPECT_EQ(screen->roster().members.at(0).objectForKey("player_id").stringValue(), "1");
    click(home->button_holder()->sort_btn());
    choose(screen, "Nöm");
    EXPECT_EQ(screen->roster().members.at(0).objectForKey("player_id").stringValue(), "2");
    click(home->button_holder()->sort_btn());
    // Cancel, too, is known by its translated label: the sort stays at "Nöm" and does not become
    // "Annul".
    choose(screen, "Annul");
    EXPECT_EQ(screen->roster().currentSort, "Nöm");
}
