// The item plank's texts, lock, arrow and construction bar, and the bars' ticks.

#include <gtest/gtest.h>

#include "ShopFixture.h"
#include "framework/display/clip/KTAssetFactory.h"
#include "game/store/shop/XRItemPlanks.h"
#include "game/store/shop/XRShopLayer.h"

using namespace shoptest;

namespace {

// Planks are made by a shop screen, so the fixture opens one with an empty list of weapons and
// each test asks it for single planks from its own records.
struct PlankTest : ShopFixture {
    std::shared_ptr<XRShopLayer> screen;
    void SetUp() override {
        // The base fixture has to be set up first, since showing the screen relies on it.
        ShopFixture::SetUp();
        screen = showResults<XRShopLayer>(saleResults("weapons", Value::array()));
        ASSERT_TRUE(screen);
    }
    std::shared_ptr<XRPurchaseItemPlank> plank(const Value& record) {
        // The screen returns a wrapping clip; the plank itself is its child named "asset". The
        // cast gives null for another type, which is recorded as a failure here.
        auto clip = screen->makeItemPlank("p", record);
        auto p = std::dynamic_pointer_cast<XRPurchaseItemPlank>(at(clip, "asset"));
        EXPECT_TRUE(p);
        return p;
    }
};

}  // namespace

// A special item drops its cost line unless it has a rank. A help text takes the place of the
// cost, in capitals, and a missing defense reads as 0. Units under construction count as owned: 3
// owned and 2 being built give "OWNED: 5".
TEST_F(PlankTest, TheInfoTextFollowsTheKindOfItem) {
    struct Case {
        const char* what;
        Value record;
        std::string info;
        bool powerShown;
    } cases[] = {
        {"basic", item(1, 0), "12 Atk/8 Def\nCOST: $2,500\nOWNED: 3", false},
        {"special", item(2, 2), "12 Atk/8 Def\nOWNED: 3", false},
        {"special with a rank", item(3, 2, Value::dictionary({{"battleRank", 4}})),
         "12 Atk/8 Def\nCOST: $2,500\nOWNED: 3", false},
        {"needs parts", Value::dictionary({{"item_id", 4}, {"item_category", 0}, {"help_txt", "needs parts"},
                                           {"attack", 5}, {"owned", 1}, {"power_txt", "x"}}),
         "5 Atk/0 Def\nNEEDS PARTS\nOWNED: 1", false},
        {"owned counts what is built", item(5, 0, Value::dictionary({{"building_progress", progress(0, 60, 2)}})),
         "12 Atk/8 Def\nCOST: $2,500\nOWNED: 5", false},
    };
    for (auto& c : cases) {
        auto p = plank(c.record);
        EXPECT_EQ(textAt(p, "contents|info_txt"), c.info) << c.what;
        // The power line stays hidden in all these cases, even for the record that carries a
        // power_txt.
        EXPECT_EQ(shown(at(p, "contents|power_txt")), c.powerShown) << c.what;
    }
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

TEST_F(PlankTest, AShortPowerIsBlueAndTheInfoStandsWithoutAttack) {
    auto p = plank(Value::dictionary({{"item_id", 1}, {"item_category", 0}, {"info", "Earns cash"},
                                      {"power_short", "+10%"}, {"info_2", "Level %@"}, {"owned", 2}}));
    EXPECT_EQ(textAt(p, "contents|info_txt"), "Earns cash");
    EXPECT_EQ(textAt(p, "contents|power_txt"), "+10%");
    // The "%@" in info_2 is filled with the owned count, so "Level %@" with 2 owned reads "Level
    // 2".
    EXPECT_EQ(textAt(p, "contents|info_txt2"), "Level 2");
    auto power = std::dynamic_pointer_cast<KTLabel>(at(p, "contents|power_txt"));
    ASSERT_TRUE(power);
    EXPECT_EQ(power->textColor(), (sg::Color3B{73, 155, 245}));
}

// The lock needs room below the limit: 1 of 2 shows it with the required text, 2 of 2 hides it. A
// special item shows none even at 0 of 2.
TEST_F(PlankTest, TheLockShowsOnlyBelowTheLimitAndCanCreateColoursTheArrow) {
    auto below = plank(item(1, 0, Value::dictionary({{"locked", 1}, {"owned", 1}, {"limit", 2}, {"required", "Level 9"}})));
    EXPECT_TRUE(shown(at(below, "contents|locked")));
    EXPECT_EQ(textAt(below, "contents|locked|txt"), "Level 9");
    auto reached = plank(item(2, 0, Value::dictionary({{"locked", 1}, {"owned", 2}, {"limit", 2}})));
    EXPECT_FALSE(shown(at(reached, "contents|locked")));
    auto special = plank(item(3, 2, Value::dictionary({{"locked", 1}, {"owned", 0}, {"limit", 2}})));
    EXPECT_FALSE(shown(at(special, "contents|locked")));

    auto craftable = plank(item(4, 0, Value::dictionary({{"canCreate", true}})));
    EXPECT_EQ(at(craftable, "contents|arrow_btn")->color(), (sg::Color3B{1, 255, 2}));
}

TEST_F(PlankTest, AConstructionShowsItsBarInsteadOfTheTexts) {
    auto p = plank(item(1, 0, Value::dictionary({{"building_progress", progress(30, 120)}})));
    auto bar = std::dynamic_pointer_cast<XRBuildingProgress>(at(p, "contents|building_progress"));
    ASSERT_TRUE(bar);
    EXPECT_TRUE(shown(bar));
    EXPECT_FALSE(shown(at(p, "contents|info_txt")));
    // The bar shows the share already done: 30 of 120 gives 0.25.
    EXPECT_FLOAT_EQ(bar->fraction(), 0.25f);
    EXPECT_EQ(textAt(bar, "info_txt"), "BUILDING 1");

    // Called directly, so the switch back to the texts is checked without waiting for the
    // construction to run out.
    p->completeShopBuilding();
    EXPECT_FALSE(shown(bar));
    EXPECT_EQ(textAt(p, "contents|info_txt"), "Done!");
    EXPECT_TRUE(shown(at(p, "contents|info_txt")));

    auto plain = plank(item(2));
    EXPECT_FALSE(shown(at(plain, "contents|building_progress")));
}

TEST_F(PlankTest, BarsFillFromWhatIsLeftAndRewriteTheTimeOnlyOnChange) {
    auto p = plank(item(1, 0, Value::dictionary({{"building_progress", progress(0, 120)}})));
    auto bar = std::dynamic_pointer_cast<XRBuildingProgress>(at(p, "contents|building_progress"));
    ASSERT_TRUE(bar);
    struct Case {
        double left, total;
        float fill;
    } cases[] = {{30, 120, 0.75f}, {200, 120, 0.0f}, {0, 120, 1.0f}, {10, 0, 0.0f}, {0, 0, 1.0f}, {-5, 0, 1.0f}};
    for (const auto& c : cases) {
        bar->updateWithTimeAndMaxTime(c.left, c.total);
        EXPECT_FLOAT_EQ(bar->fraction(), c.fill) << c.left << " of " << c.total;
    }
    bar->updateWithTimeAndMaxTime(90, 120);
    // The count of writes is taken after the text for 90 is set. Moving to 90.4 reads the same on
    // screen, so the label must not be written again; comparing the text alone would not show a
    // needless rewrite.
    const int writes = bar->timeWrites();
    const std::string shownTime = textAt(bar, "time_txt");
    bar->updateWithTimeAndMaxTime(90.4, 120);
    EXPECT_EQ(textAt(bar, "time_txt"), shownTime);
    EXPECT_EQ(bar->timeWrites(), writes);
}

// A help text outside ASCII shows in capitals letter by letter.
TEST_F(PlankTest, AHelpTextOutsideAsciiShowsInCapitals) {
    auto p = plank(Value::dictionary({{"item_id", 4}, {"item_category", 0}, {"help_txt", "pièces détachées"},
                                      {"attack", 5}, {"owned", 1}}));
    // The accents survive the change to capitals, and the missing defense again reads 0.
    EXPECT_EQ(textAt(p, "contents|info_txt"), "5 Atk/0 Def\nPIÈCES DÉTACHÉES\nOWNED: 1");
}
