// The list of alliances to join and the screen of another alliance.

#include "game/alliance/home/XREmpireListLayer.h"
#include "game/alliance/home/XREmpireOtherLayer.h"
#include "tests/game/alliance/home/EmpireFixture.h"

using namespace empiretest;

namespace {

// Alliances as the server lists them.
Value empires(int n) {
    // Row i gets the id 40 + i as a string and the name "e" + i, so a click on row 1 must send
    // "41". Because ids and row numbers differ, a request that sent the row index instead of the
    // id would show up.
    Value out = Value::array();
    for (int i = 0; i < n; ++i)
        out.append(Value::dictionary({{"id", Value(std::to_string(40 + i))},
                                         {"name", "e" + std::to_string(i)},
                                         {"members", "12/50"},
                                         {"img", "placeholder/disc_red"}}));
    return out;
}

// Another alliance as the server sends it: "Dockers" (77) with these members and trophies.
Value otherView(const Value& members, const Value& trophies = Value::array()) {
    return Value::dictionary({{"guild", Value::dictionary({{"id", "77"},
                                                          {"name", "Dockers"},
                                                          {"img", "placeholder/disc_blue"},
                                                          {"members", members},
                                                          {"season_trophies", trophies},
                                                          {"gmPost", "news"},
                                                          {"desc", "motto"}})},
                              {"empire_stats", "stats"}});
}

}  // namespace

// Follows one list of three alliances from its captions and row places to the requests its buttons
// make. The cost of 20 from the view ends up in the founding caption as "20FP".
TEST_F(EmpireTest, TheListPlacesItsRowsAndTitlesTheFounding) {
    auto list = show<XREmpireListLayer>(Value::dictionary({{"list", empires(3)}, {"cost", Value(20)}}));
    ASSERT_TRUE(list);
    seconds(1);
    auto root = list->listInterface();
    EXPECT_EQ(textAt(root, "button_holder|name_txt"), "CREATE ALLIANCE (20FP)");
    EXPECT_EQ(textAt(root, "button_holder|create_btn|btn|txt"), "CREATE");
    EXPECT_EQ(textAt(root, "icon_holder|txt"), "JOIN/CREATE ALLIANCE");
    auto holder = root->holder();
    // Rows hang downwards 40 apart, so plank0 is at y 0, plank1 at -40 and plank2 at -80.
    ASSERT_EQ(holder->children().size(), 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(at(holder, "plank" + std::to_string(i))->position(), (sg::Point{0, -40.f * i}));
    // The height is three rows of 40 less the holder's y: a holder standing at y -60 would give
    // 180.
    EXPECT_NEAR(lastHeight(), 3 * 40 - holder->position().y, 0.01);
    EXPECT_EQ(textAt(holder, "plank1|plank|name_txt"), "e1");
    EXPECT_EQ(textAt(holder, "plank1|plank|info_txt"), "12/50");

    // Joining sends the request straight from the list, with id 40 + 1, and opens no scene.
    click(at(holder, "plank1|plank|join_btn"));
    EXPECT_EQ(submittedParams("empire_join_action"), std::vector<Value>{Value::dictionary({{"guild_id", "41"}})});
    EXPECT_TRUE(delegate->sceneRequests().empty());
    // The icon and the row's own click area both open the alliance. The ids arrive in click order:
    // 42 for plank2, then 40 for plank0.
    click(at(holder, "plank2|plank|icon_holder"));
    click(at(holder, "plank0|plank|click_area"));
    EXPECT_EQ(sceneParams("XREmpireOtherLayer"),
              (std::vector<Value>{Value::dictionary({{"guild_id", "42"}}), Value::dictionary({{"guild_id", "40"}})}));
    // The one submitted request is the join from above; opening an alliance goes through the scene
    // request alone.
    EXPECT_EQ(dataFactory->submittedIds().size(), 1u);

    // Founding is asked for without parameters, so the popup's scene request carries an absent
    // value and not an empty dictionary.
    click(at(root, "button_holder|create_btn"));
    EXPECT_EQ(delegate->sceneRequests().back(), "XREmpireCreatePopup");
    EXPECT_TRUE(sceneParams("XREmpireCreatePopup").at(0).isAbsent());
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

// With no rows the same sum is 0 * 40 less the holder's y, so the list still reports the space
// above the holder.
TEST_F(EmpireTest, AnEmptyListIsAsHighAsTheHolderStandsLow) {
    auto list = show<XREmpireListLayer>(Value::dictionary({{"list", Value::array()}, {"cost", Value(5)}}));
    ASSERT_TRUE(list);
    EXPECT_NEAR(lastHeight(), -list->listInterface()->holder()->position().y, 0.01);
    EXPECT_TRUE(list->listInterface()->holder()->children().empty());
}

// The third and fourth numbers are equal for all three members, so they cannot decide the order.
// The expected 2, 3, 1 follows the fifth number rising (1, 5, 9) and equally the sixth falling (4,
// 2, 1).
TEST_F(EmpireTest, AnotherAllianceSortsOfficersByRankIdAndJoinsByItsId) {
    Value roster = Value::array({member(1, "a", 5, 0, 9, 1), member(2, "b", 5, 0, 1, 4), member(3, "c", 5, 0, 5, 2)});
    auto other = show<XREmpireOtherLayer>(otherView(roster));
    ASSERT_TRUE(other);
    EXPECT_FALSE(other->layerGoesOnBack());
    auto root = other->otherInterface();
    click(root->button_holder()->sort_btn());
    choose(other, "Officers");
    // The order is read from the roster itself; the click on plank0 further down shows that the
    // drawn rows follow it.
    std::vector<std::string> ids;
    for (size_t i = 0; i < other->roster().members.count(); ++i)
        ids.push_back(other->roster().members.at(i).objectForKey("player_id").stringValue());
    EXPECT_EQ(ids, (std::vector<std::string>{"2", "3", "1"}));
    // Three members fill one row of 170, and 293 is added for the rest of the screen.
    EXPECT_NEAR(lastHeight(), 1 * 170 + 293, 0.01);

    // Its panel has two pages; no trophies leave the holder silent.
    EXPECT_EQ(root->info_panel()->holder()->segments, 2u);
    EXPECT_EQ(textAt(root, "info_panel|holder|panel_scroll|stats|title"), "STATS");
    EXPECT_EQ(textAt(root, "info_panel|holder|panel_scroll|motto|title"), "DESCRIPTION");
    EXPECT_EQ(textAt(root, "header|name_txt"), "Dockers");
    // Emptied here so that the check below sees what the click on the trophy holder causes and
    // nothing earlier.
    delegate->calls.clear();
    click(root->trophy_holder());
    EXPECT_TRUE(root->trophy_holder()->children().empty());
    EXPECT_TRUE(delegate->calls.empty());

    // Joining sits in the screen's menu here, and sends the "id" of the guild entry, 77.
    auto menu = menuOf(other);
    ASSERT_TRUE(menu);
    EXPECT_EQ(textAt(menu, "join_btn|btn|txt"), "JOIN");
    clickMenu(other, at(menu, "join_btn"));
    EXPECT_EQ(submittedParams("empire_join_action"), std::vector<Value>{Value::dictionary({{"guild_id", "77"}})});

    // plank0 shows the first member after sorting, so the profile asked for is player 2 and not
    // player 1, who came first from the server.
    click(at(root, "holder|plank0|plank"));
    EXPECT_EQ(sceneParams("XRProfilePopup"), std::vector<Value>{Value::dictionary({{"id", "2"}})});
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

TEST_F(EmpireTest, AnotherAlliancesPagesClickTwiceAndItsTrophiesOpenThePopup) {
    auto other = show<XREmpireOtherLayer>(otherView(members(120), Value::array({serverTrophy("boss")})));
    ASSERT_TRUE(other);
    auto root = other->otherInterface();
    // 120 members at three to a row would need 40 rows; the height of 33 rows shows that the first
    // page stops at 99 members.
    EXPECT_NEAR(lastHeight(), 33 * 170 + 293, 0.01);
    click(root->button_holder()->page_btn());
    EXPECT_EQ(delegate->sounds(), (std::vector<std::string>{"click", "click"}));
    EXPECT_EQ(texts(lastList()[0]), (std::vector<std::string>{"1", "2", "Cancel"}));
    // The second page holds the remaining 120 - 99 = 21 members, which makes 7 rows of three.
    choose(other, "2");
    EXPECT_EQ(root->holder()->children().size(), 21u);
    EXPECT_NEAR(lastHeight(), 7 * 170 + 293, 0.01);
    EXPECT_FALSE(lastToOrigin());
    // One trophy is enough to make the holder answer a click, unlike the empty one in the test
    // above.
    click(root->trophy_holder());
    EXPECT_EQ(sceneParams("XREmpireTrophyPopup").size(), 1u);
}
