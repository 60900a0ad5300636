// The leaderboard segment: page button, rank line, rows, the kind switch
// and the requests of the page, tier and season lists.

#include "game/data/XRLocalizedText.h"
#include "tests/game/alliance/home/EmpireFixture.h"

namespace LeaderboardTest {

using namespace empiretest;

namespace {

Value tierFilter(const char* title, int tier) { return Value::dictionary({{"title", title}, {"tier", Value(tier)}}); }
Value seasonFilter(const char* title, const char* id, int year) {
    return Value::dictionary({{"title", title}, {"season_id", id}, {"season_year", Value(year)}});
}

// A battle leaderboard on tier filter `shownTier`, the alliance ranked 17 in tier 3.
Value battleView(int shownTier, int totalPages = 2, const Value& leaders = leaderRows(2)) {
    Value v = Value::dictionary({
        {"identifier", "seasonalLeaderboardData"},
        {"list_type", Value(2)},
        {"current_page", Value(1)},
        {"total_pages", Value(totalPages)},
        {"filter", tierFilter(shownTier == 3 ? "Gold" : "Silver", shownTier)},
        {"filter_options", Value::array({tierFilter("Silver", 2), tierFilter("Gold", 3)})},
        {"time_filter", seasonFilter("Spring 2", "1", 2)},
        {"time_filter_options", Value::array({seasonFilter("Spring 2", "1", 2), seasonFilter("Lifetime", "100", 1),
                                              seasonFilter("Summer 2", "2", 2)})},
        {"type_options", Value::dictionary({{"7", Value::dictionary({{"name", "BOSS"}})},
                                            {"8", Value::dictionary({{"name", "BATTLE"}})},
                                            {"9", Value::dictionary({{"name", "BOSS"}})}})},
        {"rank", Value::dictionary({{"current_rank_desc", "17"}, {"tier", Value(3)}, {"tier_name", "Gold"}})},
        {"current_trophy", trophy("trophy_eve_large")},
    });
    if (!leaders.isAbsent()) v.setObjectForKey(Value("leaders"), leaders);
    return v;
}

Value bossView(int totalPages) {
    Value v = battleView(3, totalPages);
    v.setObjectForKey(Value("list_type"), Value(1));
    v.setObjectForKey(Value("rank"), Value::dictionary({{"current_rank_desc", "0"}}));
    return v;
}

}  // namespace

TEST_F(EmpireTest, ThePageButtonShowsFromTwoPagesAndTheRankLineFollowsTheTierFilter) {
    struct Case {
        Value view;
        bool pageButton, sortButton;
        const char* line;
        sg::Color3B colour;
    };
    const Case cases[] = {
        {battleView(3, 1), false, true, "Your Current Rank: #17", {255, 0, 0}},
        {battleView(2, 2), true, true, "Your Rank: Gold #17", {255, 255, 255}},
        {bossView(2), true, false, "Your Alliance is currently UNRANKED", {255, 255, 255}},
    };
    for (const auto& c : cases) {
        auto screen = showHome(c.view);
        ASSERT_TRUE(screen);
        auto board = screen->segment();
        ASSERT_TRUE(board);
        EXPECT_EQ(at(board, "button_holder|page_btn")->isVisible(), c.pageButton);
        EXPECT_EQ(at(board, "button_holder|sort_btn")->isVisible(), c.sortButton);
        EXPECT_EQ(textAt(board, "icon_holder|txt"), c.line);
        EXPECT_EQ(colourAt(board, "icon_holder|txt"), c.colour);
        EXPECT_EQ(textAt(board, "button_holder|page_btn|info_txt_wrapper|txt"), "Page 1");
    }
    auto screen = showHome(battleView(3));
    auto board = screen->segment();
    EXPECT_EQ(textAt(board, "button_holder|sort_btn|info_txt_wrapper|txt"), "Gold");
    EXPECT_EQ(textAt(board, "button_holder|season_holder|season|title"), "SPRING");
    EXPECT_EQ(textAt(board, "button_holder|season_holder|season|txt"), "2");
    EXPECT_EQ(textAt(board, "icon_holder|leaderboard_txt"), "LEADERBOARD");
    EXPECT_EQ(at(board, "icon_holder|trophy_holder|trophy")->linkageName(), "trophy_eve_large");
    EXPECT_TRUE(at(board, "button_holder|battle_btn_on")->isVisible());
    EXPECT_FALSE(at(board, "button_holder|battle_btn")->isVisible());
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

TEST_F(EmpireTest, LeaderRowsStandFortyApartAndOpenTheirAlliance) {
    auto screen = showHome(battleView(3, 2, leaderRows(12)));
    ASSERT_TRUE(screen);
    EXPECT_NEAR(lastHeight(), 776, 0.01);
    auto holder = at(screen->segment(), "holder");
    ASSERT_EQ(holder->children().size(), 12u);
    EXPECT_EQ(at(holder, "plank11")->position(), (sg::Point{0, -440}));
    EXPECT_EQ(textAt(holder, "plank3|rank_holder|rank_txt"), "4");
    EXPECT_EQ(textAt(holder, "plank3|name_txt_wrapper|txt"), "a3");
    click(at(holder, "plank3"));
    EXPECT_EQ(sceneParams("XREmpireOtherLayer"), std::vector<Value>{Value::dictionary({{"guild_id", "103"}})});

    // A reply without rows empties them and keeps the height.
    const size_t before = heights().size();
    deliverView("seasonalLeaderboardBattleData", battleView(3, 2, Value()));
    EXPECT_TRUE(at(screen->segment(), "holder")->children().empty());
    EXPECT_EQ(heights().size(), before);
}

TEST_F(EmpireTest, ChoosingWhatIsShownSendsNothingAndOtherChoicesAskForThePage) {
    auto screen = showHome(battleView(3, 3));
    ASSERT_TRUE(screen);
    auto buttons = at(screen->segment(), "button_holder");
    click(at(buttons, "page_btn"));
    EXPECT_EQ(texts(lastList()[0]), (std::vector<std::string>{"Page 1", "Page 2", "Page 3"}));
    EXPECT_EQ(lastList()[2].stringValue(), "Page 1");
    choose(screen, "Page 1");
    click(at(buttons, "sort_btn"));
    choose(screen, "Gold");
    // The seasons list bears its title in the player's language.
    XRLocalizedText::install({[](std::string_view key, std::string_view english) {
                                  return key == "empire_season" ? std::string("Saisons") : std::string(english);
                              },
                              nullptr, nullptr, nullptr});
    click(at(buttons, "season_holder"));
    XRLocalizedText::reset();
    EXPECT_EQ(texts(lastList()[0]), (std::vector<std::string>{"Spring 2", "Lifetime", "Summer 2"}));
    EXPECT_EQ(lastList()[1], Value("Saisons"));
    choose(screen, "Spring 2");
    EXPECT_TRUE(sceneParams("seasonalLeaderboardBattleData").empty());

    struct Choice {
        const char* list;
        const char* label;
        Value expected;
    };
    const Choice choices[] = {
        {"page_btn", "Page 3",
         Value::dictionary({{"leaderboard_type", Value(2)}, {"page", Value(3)}, {"season_id", "1"}, {"season_year", Value(2)}, {"tier", Value(3)}})},
        {"sort_btn", "Silver",
         Value::dictionary({{"leaderboard_type", Value(2)}, {"page", Value(1)}, {"season_id", "1"}, {"season_year", Value(2)}, {"tier", Value(2)}})},
        // Lifetime: no tier whatever the filter.
        {"season_holder", "Lifetime",
         Value::dictionary({{"leaderboard_type", Value(2)}, {"page", Value(1)}, {"season_id", "100"}, {"season_year", Value(1)}, {"tier", Value(0)}})},
        {"season_holder", "Summer 2",
         Value::dictionary({{"leaderboard_type", Value(2)}, {"page", Value(1)}, {"season_id", "2"}, {"season_year", Value(2)}, {"tier", Value(3)}})},
    };
    for (const auto& c : choices) {
        SCOPED_TRACE(c.label);
        delegate->calls.clear();
        click(at(buttons, c.list));
        choose(screen, c.label);
        EXPECT_EQ(sceneParams("seasonalLeaderboardBattleData"), std::vector<Value>{c.expected});
    }

    // The boss kind sends tier 0 always.
    deliverView("seasonalLeaderboardBossData", bossView(3));
    delegate->calls.clear();
    click(at(screen->segment(), "button_holder|page_btn"));
    choose(screen, "Page 2");
    EXPECT_EQ(sceneParams("seasonalLeaderboardBossData"),
              std::vector<Value>{Value::dictionary(
                  {{"leaderboard_type", Value(1)}, {"page", Value(2)}, {"season_id", "1"}, {"season_year", Value(2)}, {"tier", Value(0)}})});
}

TEST_F(EmpireTest, TheKindSwitchSendsTheLastMatchingTypeKey) {
    auto screen = showHome(battleView(3));
    ASSERT_TRUE(screen);
    auto buttons = at(screen->segment(), "button_holder");
    click(at(buttons, "boss_btn"));
    EXPECT_TRUE(at(buttons, "boss_btn_on")->isVisible());
    EXPECT_FALSE(at(buttons, "battle_btn_on")->isVisible());
    click(at(buttons, "battle_btn"));
    EXPECT_EQ(sceneParams("seasonalLeaderboardBossData"), std::vector<Value>{Value::dictionary({{"leaderboard_type", "9"}})});
    EXPECT_EQ(sceneParams("seasonalLeaderboardBattleData"), std::vector<Value>{Value::dictionary({{"leaderboard_type", "8"}})});
    EXPECT_EQ(delegate->sounds(), (std::vector<std::string>{"click", "click"}));
}

}  // namespace LeaderboardTest
