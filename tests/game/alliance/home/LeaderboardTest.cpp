// The leaderboard segment: page button, rank line, rows, the kind switch
// and the requests of the page, tier and season lists.

#include "game/data/XRLocalizedText.h"
#include "tests/game/alliance/home/EmpireFixture.h"

namespace LeaderboardTest {

using namespace empiretest;

namespace {

// The title is the bare tier name; the button and the list show it with "League" added, as in
// "Gold League".
Value tierOption(const char* title, int tier, bool selected) {
    return Value::dictionary({{"title", title}, {"tier", Value(tier)}, {"selected", selected}});
}
// Season id and year go back to the server in the requests, while the title is the label the
// player chooses.
Value seasonOption(const char* title, const char* id, int year, bool selected = false) {
    return Value::dictionary({{"title", title}, {"season_id", id}, {"season_year", Value(year)}, {"selected", selected}});
}

// A board as the server sends it: the BATTLE kind (or BOSS) on tier
// `shownTier` and the spring season, the alliance ranked 17 in tier 3 (Gold).
Value battleView(int shownTier, int totalPages = 2, const Value& leaders = leaderRows(2), const char* kind = "BATTLE") {
    const std::string shown = kind;
    // The board's present kind, season and tier are given by the selected flags of the option
    // lists. The alliance's own tier stays 3 whatever shownTier is, so passing 2 gives a board
    // filtered to a tier the alliance is not in.
    Value v = Value::dictionary({
        {"leaderboard_types_options", Value::dictionary({{"1", Value::dictionary({{"name", "BOSS"}, {"selected", shown == "BOSS"}})},
                                                         {"2", Value::dictionary({{"name", "BATTLE"}, {"selected", shown == "BATTLE"}})}})},
        {"seasons_options", Value::array({seasonOption("Spring 2", "1", 2, true), seasonOption("Lifetime", "100", 1),
                                          seasonOption("Summer 2", "2", 2)})},
        {"tier_options", Value::dictionary({{"2", tierOption("Silver", 2, shownTier == 2)}, {"3", tierOption("Gold", 3, shownTier == 3)}})},
        {"guild_ranking_info", Value::dictionary({{"current_rank_desc", "17"}, {"tier", Value(3)},
                                                  {"image", "placeholder/disc_red.png"}, {"rank_plate_image", "placeholder/disc_red.png"}})},
        {"current_page", Value(1)},
        {"num_of_pages", Value(totalPages)},
        {"leaderboard_data", leaders},
    });
    return v;
}

// The boss kind with the alliance unranked.
Value bossView(int totalPages) {
    Value v = battleView(3, totalPages, leaderRows(2), "BOSS");
    // Rank "0" is how an unranked alliance is written. Only this field is changed; the tier and
    // images of the battle view remain.
    v["guild_ranking_info"].setObjectForKey(Value("current_rank_desc"), Value("0"));
    return v;
}

struct LeaderboardTest : EmpireTest {
    // The alliance screen, then its leaderboard tab answered with the board.
    std::shared_ptr<XREmpireLayer> openBoard(const Value& board) {
        // If the alliance screen does not open, no reply is sent and the empty pointer goes back
        // to the test, whose ASSERT reports it.
        auto screen = showHome(homeView(members(1)));
        if (screen) reply("seasonalLeaderboardData", board);
        return screen;
    }
};

}  // namespace

TEST_F(LeaderboardTest, ThePageButtonShowsFromTwoPagesAndTheRankLineFollowsTheTierFilter) {
    struct Case {
        Value view;
        bool pageButton, sortButton;
        const char* line;
        sg::Color3B colour;
    };
    // When the filter shows the alliance's own tier, the line gives the bare rank in red. On
    // another tier it is white and names the alliance's tier, here Gold while Silver is shown. The
    // boss board has no tier button, and one page alone hides the page button.
    const Case cases[] = {
        {battleView(3, 1), false, true, "Your Current Rank: #17", {255, 0, 0}},
        {battleView(2, 2), true, true, "Your Rank: Gold #17", {255, 255, 255}},
        {bossView(2), true, false, "Your Alliance is currently UNRANKED", {255, 255, 255}},
    };
    for (const auto& c : cases) {
        auto screen = openBoard(c.view);
        ASSERT_TRUE(screen);
        auto board = screen->segment();
        ASSERT_TRUE(board);
        EXPECT_EQ(at(board, "button_holder|page_btn")->isVisible(), c.pageButton);
        EXPECT_EQ(at(board, "button_holder|sort_btn")->isVisible(), c.sortButton);
        EXPECT_EQ(textAt(board, "icon_holder|txt"), c.line);
        EXPECT_EQ(colourAt(board, "icon_holder|txt"), c.colour);
        // The page text is set even where the button is hidden.
        EXPECT_EQ(textAt(board, "button_holder|page_btn|info_txt_wrapper|txt"), "Page 1");
    }
    auto screen = openBoard(battleView(3));
    auto board = screen->segment();
    EXPECT_EQ(textAt(board, "button_holder|sort_btn|info_txt_wrapper|txt"), "Gold League");
    EXPECT_EQ(textAt(board, "button_holder|season_holder|season|title"), "SPRING");
    EXPECT_EQ(textAt(board, "button_holder|season_holder|season|txt"), "2");
    EXPECT_EQ(textAt(board, "icon_holder|leaderboard_txt"), "LEADERBOARD");
    EXPECT_EQ(at(board, "icon_holder|trophy_holder|trophy")->linkageName(), "trophy_eve_small");
    EXPECT_TRUE(at(board, "button_holder|battle_btn_on")->isVisible());
    EXPECT_FALSE(at(board, "button_holder|battle_btn")->isVisible());
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

TEST_F(LeaderboardTest, LeaderRowsStandFortyApartAndOpenTheirAlliance) {
    auto screen = openBoard(battleView(3, 2, leaderRows(12)));
    ASSERT_TRUE(screen);
    // 296 is the height without rows, and each row adds 40: 296 + 12 * 40 = 776. The same step
    // puts plank11 at 11 * -40 = -440.
    EXPECT_NEAR(lastHeight(), 776, 0.01);
    auto holder = at(screen->segment(), "holder");
    ASSERT_EQ(holder->children().size(), 12u);
    EXPECT_EQ(at(holder, "plank11")->position(), (sg::Point{0, -440}));
    // The row index counts from 0 and the rank from 1, so plank3 shows rank 4.
    EXPECT_EQ(textAt(holder, "plank3|rank_holder|rank_txt"), "4");
    EXPECT_EQ(textAt(holder, "plank3|name_txt_wrapper|txt"), "a3");
    click(at(holder, "plank3"));
    EXPECT_EQ(sceneParams("XREmpireOtherLayer"), std::vector<Value>{Value::dictionary({{"guild_id", "103"}})});

    // A reply without rows empties them: the height of no rows.
    reply("seasonalLeaderboardBattleData", battleView(3, 2, Value::array()));
    // The reply has installed a new segment, so the holder is looked up again and the earlier
    // pointer is not used.
    EXPECT_TRUE(at(screen->segment(), "holder")->children().empty());
    EXPECT_NEAR(lastHeight(), 296, 0.01);
}

TEST_F(LeaderboardTest, ChoosingWhatIsShownSendsNothingAndOtherChoicesAskForThePage) {
    auto screen = openBoard(battleView(3, 3));
    ASSERT_TRUE(screen);
    // Fetched once for all the choices below: they only send requests, and as no reply comes
    // before the boss board, the segment and its buttons stay in place.
    auto buttons = at(screen->segment(), "button_holder");
    click(at(buttons, "page_btn"));
    EXPECT_EQ(texts(lastList()[0]), (std::vector<std::string>{"Page 1", "Page 2", "Page 3"}));
    EXPECT_EQ(lastList()[2].stringValue(), "Page 1");
    choose(screen, "Page 1");
    click(at(buttons, "sort_btn"));
    choose(screen, "Gold League");
    // The seasons list bears its title in the player's language.
    XRLocalizedText::install({[](std::string_view key, std::string_view english) {
                                  return key == "empire_season" ? std::string("Saisons") : std::string(english);
                              },
                              nullptr, nullptr, nullptr});
    click(at(buttons, "season_holder"));
    // The tap has already built the list with the translated title, so the English texts can
    // return before the list is checked and a season chosen.
    XRLocalizedText::reset();
    EXPECT_EQ(texts(lastList()[0]), (std::vector<std::string>{"Spring 2", "Lifetime", "Summer 2"}));
    EXPECT_EQ(lastList()[1], Value("Saisons"));
    choose(screen, "Spring 2");
    // Page 1, Gold League and Spring 2 are what the board already shows, so three taps and three
    // choices leave no request.
    EXPECT_TRUE(sceneParams("seasonalLeaderboardBattleData").empty());

    struct Choice {
        const char* list;
        const char* label;
        Value expected;
    };
    // Each choice starts from the board as last replied and not from the choice before it: after
    // Silver and Lifetime, Summer 2 is still asked for with tier 3. A new tier or season goes back
    // to page 1, while a new page keeps both filters.
    const Choice choices[] = {
        {"page_btn", "Page 3",
         Value::dictionary({{"leaderboard_type", "2"}, {"page", Value(3)}, {"season_id", "1"}, {"season_year", Value(2)}, {"tier", Value(3)}})},
        {"sort_btn", "Silver League",
         Value::dictionary({{"leaderboard_type", "2"}, {"page", Value(1)}, {"season_id", "1"}, {"season_year", Value(2)}, {"tier", Value(2)}})},
        // Lifetime: no tier whatever the filter.
        {"season_holder", "Lifetime",
         Value::dictionary({{"leaderboard_type", "2"}, {"page", Value(1)}, {"season_id", "100"}, {"season_year", Value(1)}, {"tier", Value(0)}})},
        {"season_holder", "Summer 2",
         Value::dictionary({{"leaderboard_type", "2"}, {"page", Value(1)}, {"season_id", "2"}, {"season_year", Value(2)}, {"tier", Value(3)}})},
    };
    for (const auto& c : choices) {
        SCOPED_TRACE(c.label);
        delegate->calls.clear();
        click(at(buttons, c.list));
        choose(screen, c.label);
        EXPECT_EQ(sceneParams("seasonalLeaderboardBattleData"), std::vector<Value>{c.expected});
    }

    // The boss kind sends tier 0 always.
    reply("seasonalLeaderboardBossData", bossView(3));
    delegate->calls.clear();
    click(at(screen->segment(), "button_holder|page_btn"));
    choose(screen, "Page 2");
    // The boss view still has Gold selected among its tier options, yet the request sends tier 0.
    // Season and year are passed on as on the battle board.
    EXPECT_EQ(sceneParams("seasonalLeaderboardBossData"),
              std::vector<Value>{Value::dictionary(
                  {{"leaderboard_type", "1"}, {"page", Value(2)}, {"season_id", "1"}, {"season_year", Value(2)}, {"tier", Value(0)}})});
}

TEST_F(LeaderboardTest, TheKindSwitchSendsTheLastMatchingTypeKey) {
    Value board = battleView(3);
    // Two keys now name the boss kind, "1" and "9". The request below must carry "9", the later of
    // the two.
    board["leaderboard_types_options"].setObjectForKey(Value("9"), Value::dictionary({{"name", "BOSS"}}));
    auto screen = openBoard(board);
    ASSERT_TRUE(screen);
    auto buttons = at(screen->segment(), "button_holder");
    click(at(buttons, "boss_btn"));
    // The switch shows the new kind at once, without waiting for a reply. That also frees the
    // battle button, which was hidden while its kind was shown, for the next tap.
    EXPECT_TRUE(at(buttons, "boss_btn_on")->isVisible());
    EXPECT_FALSE(at(buttons, "battle_btn_on")->isVisible());
    click(at(buttons, "battle_btn"));
    // A change of kind sends the type key alone, with no page, season or tier.
    EXPECT_EQ(sceneParams("seasonalLeaderboardBossData"), std::vector<Value>{Value::dictionary({{"leaderboard_type", "9"}})});
    EXPECT_EQ(sceneParams("seasonalLeaderboardBattleData"), std::vector<Value>{Value::dictionary({{"leaderboard_type", "2"}})});
    EXPECT_EQ(delegate->sounds(), (std::vector<std::string>{"click", "click"}));
}

}  // namespace LeaderboardTest
