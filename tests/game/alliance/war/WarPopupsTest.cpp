// The location choice and the rewards popup.

#include <gtest/gtest.h>

#include <algorithm>

#include "framework/display/render/KTVisit.h"
#include "game/alliance/war/XREmpireBattleWarPopups.h"
#include "tests/game/alliance/war/WarFixture.h"

using namespace wartest;

namespace {

struct WarPopupsTest : WarFixture {
    // The first argument of every popup close the delegate recorded, in order. Comparing the whole
    // list also catches a popup that closes twice.
    std::vector<std::string> closes() const {
        std::vector<std::string> out;
        for (const auto& c : delegate->callsNamed("basePopupClose:withAnimation:end:")) out.push_back(c.args[0].stringValue());
        return out;
    }
};

TEST_F(WarPopupsTest, EachLocationSendsOneRequestAndCloses) {
    struct Case {
        const char* button;
        std::vector<std::string> asked;
        // Whether the scene request must carry the time zone offset; only the war's does in these
        // rows.
        bool withOffset;
        std::vector<std::string> closes;
        const char* sound;
    } cases[] = {
        {"empire_war", {"XREmpireBattleWarLayer"}, true, {"close"}, "click"},
        {"empire_home", {"XREmpireLayer"}, false, {"close"}, "click"},
        {"close_btn", {}, false, {"close"}, "cancel_and_back_button_press"},
    };
    for (const auto& c : cases) {
        // The delegate keeps recording across the loop, so without this the second row would also
        // see the requests, closes and sounds of the first.
        delegate->calls.clear();
        auto popup = showSample<XREmpireBattleSelectPopup>();
        ASSERT_TRUE(popup);
        auto contents = at(popup->mV(), "centered_contents|popup");
        EXPECT_EQ(textAt(contents, "title_txt"), "CHOOSE EMPIRE LOCATION");
        EXPECT_EQ(textAt(contents, "war_txt"), "EMPIRE WAR");
        click(at(contents, c.button));
        EXPECT_EQ(delegate->sceneRequests(), c.asked) << c.button;
        if (c.withOffset) {
            const auto call = delegate->callsNamed("baseLayer:getSceneInformation:withParams:");
            // Must hold before call[0] is read. The count checked below then makes
            // time_zone_offset the only parameter sent.
            ASSERT_EQ(call.size(), 1u);
            EXPECT_TRUE(call[0].args[1].hasKey("time_zone_offset"));
            EXPECT_EQ(call[0].args[1].count(), 1u);
        }
        EXPECT_EQ(closes(), c.closes) << c.button;
        EXPECT_EQ(delegate->sounds(), std::vector<std::string>{c.sound}) << c.button;
    }
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

// The rewards reply as the server sends it (its entries at the top of the results).
Value rewards(bool victory, const Value& winners, const Value& losers) {
    // Board 1 always takes the winners and board 2 the losers. The victory flag does not swap
    // them; it only decides the title.
    return Value::dictionary({{"victory", victory}, {"txt_points", "+40 alliance points"}, {"txt_coins", "12 coins"},
                              {"txt_bonus", "3 bonus"}, {"disp_1_name", "Wolves"}, {"disp_2_name", "Ravens"},
                              {"disp_1_mvp", winners}, {"disp_2_mvp", losers}});
}

// A board as the server sends it: two players, then rows without one.
Value serverBoard() {
    // Makes a row with a player. It has no "val", which is laid over the Damage row alone.
    auto mvp = [](const char* category, int id, int cls) {
        return Value::dictionary({{"pid", id}, {"cat", category}, {"name", "Ace"}, {"level", 12}, {"class", cls},
                                  {"general", "placeholder/disc_red.png"}, {"general_rarity", "rare"}, {"gstars", 1}});
    };
    Value b = Value::array({featuretest::with(mvp("Damage", 5, 1), {{"val", 12345}}), mvp("Heals", 6, 3)});
    // Five rows without a player bring the board to seven. The first still names a category,
    // "Kills", and the other four are blank.
    for (int i = 0; i < 5; ++i) b.append(Value::dictionary({{"cat", i == 0 ? "Kills" : ""}}));
    return b;
}
Value serverFillers() {
    // Seven rows, none with a player. The first names a category, which on its own must not make
    // the board count as filled.
    Value b = Value::array();
    for (int i = 0; i < 7; ++i) b.append(Value::dictionary({{"cat", i ? "" : "Kills"}}));
    return b;
}

// The losers' board holds fillers only and is still shown, because the winners' board has players.
// One real board is enough to keep both visible.
TEST_F(WarPopupsTest, RewardsShowTheResultAndBothBoards) {
    auto popup = showResults<XREmpireBattleRewardsPopup>(rewards(false, serverBoard(), serverFillers()));
    ASSERT_TRUE(popup);
    auto contents = at(popup->mV(), "centered_contents|popup");
    EXPECT_EQ(textAt(contents, "title_holder|title|txt"), "DEFEAT!");
    auto inner = at(contents, "rewardScroll|rewards_scroll_contents");
    EXPECT_EQ(textAt(inner, "empire_points_txt"), "+40 alliance points");
    EXPECT_EQ(textAt(inner, "rewards_class_coins|bonus_txt_wrapper"), "3 bonus");
    EXPECT_EQ(textAt(inner, "winners|name_txt"), "Wolves");
    EXPECT_EQ(textAt(inner, "winners|slot_1|title_txt"), "Damage: 12,345");
    EXPECT_TRUE(inner->getChildByName("winners")->isVisible());
    EXPECT_TRUE(inner->getChildByName("losers")->isVisible());
    click(at(contents, "close_btn"));
    EXPECT_EQ(closes(), std::vector<std::string>{"close"});
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

TEST_F(WarPopupsTest, BoardsOfFillersOnlyHideAndShrinkThePane) {
    // The pane and a board as they stand with a real board shown.
    float window = 0, board = 0, full = 0;
    {
        // The inner scope lets go of this popup before the second one opens; only the three
        // measured heights are kept.
        auto shown = showResults<XREmpireBattleRewardsPopup>(rewards(true, serverBoard(), serverFillers()));
        ASSERT_TRUE(shown);
        auto pane = at(shown->mV(), "centered_contents|popup|rewardScroll");
        ASSERT_TRUE(pane);
        window = kt::getBounds(pane.get()).rect().size.height;
        board = kt::getBounds(at(pane, "rewards_scroll_contents|winners").get()).rect().size.height;
        EXPECT_TRUE(pane->scrollAutoSize());
        full = pane->getContentSize().height;
    }
    // With a board height of zero the size formula below would subtract nothing and prove little.
    ASSERT_GT(board, 0);

    // The two ways a board can lack players are covered together: rows without any, and no rows at
    // all.
    auto popup = showResults<XREmpireBattleRewardsPopup>(rewards(true, serverFillers(), Value::array()));
    ASSERT_TRUE(popup);
    auto contents = at(popup->mV(), "centered_contents|popup");
    EXPECT_EQ(textAt(contents, "title_holder|title|txt"), "VICTORY!");
    auto pane = at(contents, "rewardScroll");
    auto inner = at(pane, "rewards_scroll_contents");
    EXPECT_FALSE(inner->getChildByName("winners")->isVisible());
    EXPECT_FALSE(inner->getChildByName("losers")->isVisible());
    // Automatic sizing was on in the first popup. It is off here, where the content height is set
    // from the formula instead.
    EXPECT_FALSE(pane->scrollAutoSize());
    // The pane's content is its height less two boards', and no shorter
    // than the pane's window.
    EXPECT_FLOAT_EQ(pane->getContentSize().width, 320);
    // For example, a window of 300 with boards of 100 leaves 300 - 200 = 100. If the scroll
    // rectangle is 250 high, the result is 250, since the larger of the two is used.
    EXPECT_FLOAT_EQ(pane->getContentSize().height, std::max(pane->scrollRect().size.height, window - 2 * board));
    EXPECT_LT(pane->getContentSize().height, full);

    // An empty board counts as invalid too. The server's rows go through processMVPInfo first,
    // because the check works on the parsed form.
    EXPECT_TRUE(XREmpireBattleRewardsContents::hasInvalidCount(Value::array()));
    EXPECT_TRUE(XREmpireBattleRewardsContents::hasInvalidCount(parser->processMVPInfo(serverFillers())));
    // A board as the parser makes it from the server's rows.
    EXPECT_FALSE(XREmpireBattleRewardsContents::hasInvalidCount(
        parser->processMVPInfo(sampleWar()["empire_data_own"]["mvp"])));
}

}  // namespace
