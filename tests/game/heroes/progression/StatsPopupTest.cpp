// The stat points popup: spending points, stamina's double cost, the one
// action sent on closing, locked stats, the bonus texts and expanding a row.

#include <gtest/gtest.h>

#include "game/heroes/progression/XRStatsPopup.h"
#include "tests/game/heroes/progression/ProgressionFixture.h"

namespace {

// Opens the stat points popup on a hand-built server view, taps its buttons and checks the points
// left, the row texts and the request sent. The view comes from view(), which builds its five
// stats with stat(), and open() lets the popup finish opening before a test touches it. Taps
// change only the popup's own numbers; the request goes out once, after the closing animation has
// run. The tests therefore advance time after closing and look at the submitted actions only then.
struct StatsPopupTest : progressiontest::ProgressionFixture {
    static Value stat(const char* key, int points, int available, int bonus = 0, bool locked = false) {
        return Value::dictionary({{"key", key}, {"name", key}, {"points", points}, {"bonus", bonus},
                                  {"info", locked ? "Unlock at Level 10" : "Short text"},
                                  {"longText", "A long explanation of this stat that runs over several lines of the row, "
                                               "so that the row has to grow to show all of it to the player."},
                                  {"availablePoints", available}, {"locked", locked}, {"allowExpansion", true}});
    }
    // The same points go into the view and into each stat's availablePoints, so the two agree.
    // lowLevel locks attack, defense and health but leaves energy and stamina open. Energy's
    // points and bonus can be set apart for the bonus test.
    static Value view(int points, bool lowLevel = false, int energyPoints = 10, int energyBonus = 0) {
        return Value::dictionary({{"points", points},
                                  {"energy", stat("energy", energyPoints, points, energyBonus)},
                                  {"stamina", stat("stamina", 5, points)},
                                  {"attack", stat("attack", 3, points, 0, lowLevel)},
                                  {"defense", stat("defense", 3, points, 0, lowLevel)},
                                  {"health", stat("health", 100, points, 0, lowLevel)}});
    }
    std::shared_ptr<XRStatsPopup> open(const Value& v) {
        auto popup = showView<XRStatsPopup>(v);
        if (popup) seconds(0.3);
        return popup;
    }
    // Follows the pane and the row without null checks, so the popup must have been asserted and
    // the key must name an existing row.
    static std::shared_ptr<KTMovieClip> button(const std::shared_ptr<XRStatsPopup>& p, const char* key) {
        return std::dynamic_pointer_cast<KTMovieClip>(p->pane()->plank(key)->getChildByName("stat_btn"));
    }
};

TEST_F(StatsPopupTest, SpendingTheLastPointClosesAndSendsEveryAllocation) {
    auto popup = open(view(3));
    ASSERT_TRUE(popup);
    auto p = popup->popup();
    EXPECT_EQ(text(p->getChildByName("title")), "UPGRADE STATS");
    EXPECT_EQ(text(p->getChildByName("info_txt")), "3");
    EXPECT_EQ(text(popup->pane()->plank("stamina")->getChildByNameSequence("title|title")), "STAMINA");

    // Stamina takes two points for one step: 3 - 2 = 1 point is left, while the stat itself goes
    // from 5 to 6.
    click(button(popup, "stamina"));
    EXPECT_EQ(popup->statPoints(), 1);
    EXPECT_EQ(text(p->getChildByName("info_txt")), "1");
    EXPECT_EQ(text(popup->pane()->plank("stamina")->getChildByName("points_txt")), "6");
    // The button greys out as soon as the remaining point falls short of stamina's price of two,
    // while attack, at one point, can still be bought.
    EXPECT_TRUE(button(popup, "stamina")->grayscale());
    EXPECT_FALSE(button(popup, "stamina")->mouseEnabled());
    EXPECT_FALSE(button(popup, "attack")->grayscale());
    EXPECT_EQ(delegate->sounds().back(), "upgrade_stat_plus");
    // One point cannot pay for stamina.
    click(button(popup, "stamina"));
    EXPECT_EQ(popup->statPoints(), 1);
    EXPECT_TRUE(dataFactory->submitted.empty());

    click(button(popup, "attack"));
    EXPECT_EQ(popup->statPoints(), 0);
    EXPECT_TRUE(dataFactory->submitted.empty()) << "sent before the popup closed";
    // Spending the last point starts the close animation by itself, with no tap on the close
    // button; the request waits until that animation has run.
    EXPECT_EQ(popup->centeredContents()->currentFrame(), popup->centeredContents()->getFrameIndexFromLabel("close"));
    seconds(0.5);
    ASSERT_EQ(dataFactory->submittedIds(), std::vector<std::string>{"upgrade_stats"});
    // The numbers count steps bought, not points paid: stamina is 1 although it cost two. Stats
    // left alone are sent as 0, so the dictionary has all five keys.
    EXPECT_EQ(dataFactory->submitted[0].second,
              Value::dictionary({{"energy", 0}, {"stamina", 1}, {"attack", 1}, {"defense", 0}, {"health", 0}}));
    EXPECT_EQ(closes("basePopupClose:"), 1);
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

TEST_F(StatsPopupTest, ClosingWithoutSpendingSendsNothing) {
    auto popup = open(view(3));
    ASSERT_TRUE(popup);
    click(popup->popup()->getChildByName("close_btn"));
    EXPECT_EQ(delegate->sounds().back(), "click");
    seconds(0.5);
    EXPECT_TRUE(dataFactory->submitted.empty());
    EXPECT_EQ(closes("basePopupClose:"), 1);
}

TEST_F(StatsPopupTest, LockedStatsAndStatsNoPointPaysForAreGrey) {
    auto popup = open(view(1, true));
    ASSERT_TRUE(popup);
    for (const char* key : {"attack", "defense", "health"}) {
        SCOPED_TRACE(key);
        EXPECT_TRUE(button(popup, key)->grayscale());
        EXPECT_EQ(text(popup->pane()->plank(key)->getChildByName("info_txt")), "Unlock at Level 10");
        // A locked row is marked by its grey button and its info text; the clip named "locked"
        // stays hidden.
        EXPECT_FALSE(popup->pane()->plank(key)->getChildByName("locked")->isVisible());
    }
    EXPECT_TRUE(button(popup, "stamina")->grayscale()) << "one point does not pay for stamina";
    EXPECT_FALSE(button(popup, "energy")->grayscale());
    click(button(popup, "attack"));
    // A tap on a locked stat must not use up the point, even though one point would pay for
    // attack.
    EXPECT_EQ(popup->statPoints(), 1);
}

TEST_F(StatsPopupTest, ValuesShowTheirBonusAndWhatWasAdded) {
    struct Case {
        int bonus;
        const char* text;
        bool red;
    };
    for (const Case& c : {Case{-3, "(-3)", true}, Case{4, "(+4)", false}, Case{0, "", false}}) {
        SCOPED_TRACE(c.text);
        auto popup = open(view(2, false, 12, c.bonus));
        ASSERT_TRUE(popup);
        auto bonus = std::dynamic_pointer_cast<KTLabel>(popup->pane()->plank("energy")->getChildByName("bonus_txt"));
        ASSERT_TRUE(bonus);
        EXPECT_EQ(text(bonus), c.text);
        const sg::Color3B color = bonus->textColor();
        // Compares all three colour parts, so red is expected for the negative bonus alone and a
        // positive bonus must have some other colour.
        EXPECT_EQ(color.r == 170 && color.g == 40 && color.b == 40, c.red);
        click(button(popup, "energy"));
        // The points text counts the bought step and leaves the bonus out: 12 + 1 = 13 in each
        // case, also with a bonus of -3 or 4.
        EXPECT_EQ(text(popup->pane()->plank("energy")->getChildByName("points_txt")), "13");
        // Closes this case's popup before the next opens, walking a copy because closing may
        // change the shell's list.
        for (const auto& p : std::vector(shell->popups)) shell->closePopupGotoNextPopup(p, false);
    }
}

TEST_F(StatsPopupTest, ExpandingARowMovesTheRowsBelowAndCollapsingRestoresThePane) {
    auto popup = open(view(3));
    ASSERT_TRUE(popup);
    auto pane = popup->pane();
    // The height and positions are taken before any tap; the moves below are measured from them,
    // and collapsing has to bring them back.
    const float height = pane->getContentSize().height;
    const float attackY = pane->holder("attack")->position().y;
    const float energyY = pane->holder("energy")->position().y;
    auto expanded = std::dynamic_pointer_cast<KTLabel>(pane->plank("stamina")->getChildByName("info_txt_expanded"));
    ASSERT_TRUE(expanded);
    const float before = expanded->contentSize().height;
    click(pane->plank("stamina")->getChildByName("title"));
    const float grown = expanded->contentSize().height - before;
    // The row takes up 16 units of the text's growth without getting taller. With less growth than
    // that, the checks below would not show any movement.
    ASSERT_GT(grown, 16.0f);
    // Lower on the screen means a smaller y. If the text grew by 40, attack would move down by 40
    // - 16 = 24 and the popup's height would rise by the same 24.
    EXPECT_FLOAT_EQ(pane->holder("attack")->position().y, attackY - (grown - 16));
    EXPECT_FLOAT_EQ(pane->holder("energy")->position().y, energyY) << "rows above stay";
    EXPECT_FLOAT_EQ(popup->currentSize().height, height + grown - 16);
    auto arrow = clipAt(pane->plank("stamina"), "title|expand_contract");
    EXPECT_EQ(arrow->currentFrame(), arrow->getFrameIndexFromLabel("expand"));

    // The same title tap toggles the row, so a second one must undo the whole layout change
    // without leaving an offset behind.
    click(pane->plank("stamina")->getChildByName("title"));
    EXPECT_FLOAT_EQ(pane->holder("attack")->position().y, attackY);
    EXPECT_FLOAT_EQ(popup->currentSize().height, height);
    EXPECT_FLOAT_EQ(pane->getContentSize().height, height);
}

}  // namespace
