// The shop's tabs and tiers, the tier list's opening and closing, the flat
// list's taps and the countdowns that route to the planks.

#include <gtest/gtest.h>

#include "ShopFixture.h"
#include "game/store/shop/XRItemPlanks.h"
#include "game/store/shop/XRShopLayer.h"
#include "game/store/shop/XRTechLab.h"

using namespace shoptest;

namespace {

// Feeds the shop made-up server replies through the fixture, then checks the data it keeps, the
// planks it builds and the calls its delegate records. The shop helper also runs the frames in
// which the tiers enter and open, so a test that needs the state before that calls showResults
// itself. Planks are found by path: an item's clip is named after its tier's title, then _item_
// and its index from 0, with the drawn parts under asset. Timers are tied to planks by that same
// name, so closing a tier also takes away what its countdowns write to.
struct ShopTest : ShopFixture {
    // The tier clip of that index in the holder.
    static std::shared_ptr<KTMovieClip> tier(const std::shared_ptr<XRShopLayer>& shop, size_t i) {
        // An index past the last tier gives null instead of reading outside the list.
        return i < shop->planks().size() ? shop->planks()[i] : nullptr;
    }
    // Item records, for a screen's own calls.
    static Value items(int n, int category = 0) {
        Value list = Value::array();
        for (int i = 0; i < n; ++i) list.append(item(100 + i, category));
        return list;
    }
    // Sale items as the server lists them.
    static Value saleItems(int n, int category = 0) {
        Value list = Value::array();
        // Ids run from 100 in list order, so the item at index 1 has id 101; the detail screen's
        // test relies on this.
        for (int i = 0; i < n; ++i) list.append(saleItem(100 + i, category));
        return list;
    }
    // The shop opened by its reply: a sale list of that type.
    std::shared_ptr<XRShopLayer> shop(const char* type, const Value& list, const Value& slots = Value::dictionary(),
                                      const char* dialogue = "") {
        auto s = showResults<XRShopLayer>(saleResults(type, list, slots, dialogue));
        // EXPECT, since gtest's ASSERT macros need a function that returns void. A caller that
        // goes on to use the shop checks the pointer again.
        EXPECT_TRUE(s);
        frames(12);   // the tiers enter and open
        return s;
    }
    static std::vector<float> ys(const std::shared_ptr<XRShopLayer>& s) {
        std::vector<float> out;
        // Copies the heights out, so a list taken before a tier moves can be compared with one
        // taken after.
        for (const auto& p : s->planks()) out.push_back(p->position().y);
        return out;
    }
};

}  // namespace

TEST_F(ShopTest, AViewWithGearSelectsTheGearTabAndSortsItsTiers) {
    // One basic item and three of category 3 whose amounts are 0, null and 1. Only the last of
    // these reaches the special tier, so that tier ends up with item 4 alone.
    Value gear = Value::array({saleItem(1, 0), saleItem(2, 3, Value::dictionary({{"amount", 0}})),
                               saleItem(3, 3, Value::dictionary({{"amount", Value::null()}})),
                               saleItem(4, 3, Value::dictionary({{"amount", 1}}))});
    auto s = shop("gear", gear, Value::dictionary(), "Gear for sale");
    ASSERT_TRUE(s);
    auto tabs = at(s->mV(), "shop_buttons");
    EXPECT_EQ(s->activeTab(), "shopGearSubpage");
    EXPECT_EQ(s->currentSubpage(), 1);
    // Each tab is a pair of clips in the same place: the one ending in _on shows for the selected
    // tab, the plain one for the others.
    EXPECT_TRUE(shown(at(tabs, "gear_btn_on")));
    EXPECT_FALSE(shown(at(tabs, "gear_btn")));
    for (const char* off : {"weapons_btn_on", "vehicles_btn_on"}) EXPECT_FALSE(shown(at(tabs, off))) << off;
    for (const char* on : {"weapons_btn", "vehicles_btn"}) EXPECT_TRUE(shown(at(tabs, on))) << on;
    EXPECT_EQ(textAt(tabs, "info_txt"), "Gear for sale");
    EXPECT_EQ(textAt(tabs, "vehicles_btn|btn|txt"), "TECH");

    // The sorting is called again on the kept list, to check the grouping as data, apart from the
    // planks drawn from it.
    const Value tiers = XRShopLayer::sortSubpageItems(s->originalItems());
    EXPECT_EQ(tiers.at(0)["info"], Value("BASIC ITEMS SHOP"));
    EXPECT_EQ(tiers.at(0)["items"].count(), 1u);
    // Stops here on a wrong count, because the item at index 0 is read below.
    ASSERT_EQ(tiers.at(1)["items"].count(), 1u);
    EXPECT_EQ(tiers.at(1)["info"], Value("SPECIAL ITEMS"));
    EXPECT_EQ(tiers.at(1)["items"].at(0)["item_id"], Value(4));
    // Both tiers opened: the special item's plank stands under its tier.
    EXPECT_TRUE(at(tier(s, 1), "SPECIAL ITEMS_item_0"));
    EXPECT_EQ(delegate->callsNamed("baseLayer:setTitleString:").at(0).args.at(0), Value("SHOP"));
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

TEST_F(ShopTest, AnEmptyListShowsTwoOpenEmptyTiers) {
    auto s = shop("weapons", Value::array());
    // The count must be checked first: with no planks at all the loop below would pass without
    // testing anything.
    ASSERT_EQ(s->planks().size(), 2u);
    for (const auto& p : s->planks()) EXPECT_TRUE(s->tierOpen(p));
}

TEST_F(ShopTest, TabsAskForTheirDataAndGoingBackAsksForTheTabShown) {
    auto s = shop("weapons", saleItems(1));
    click(at(s->mV(), "shop_buttons|vehicles_btn"));
    // The tab changes on the click, before any data has come. The request carries the subpage's
    // name with Tab added, while the identifier for going back is the name alone.
    EXPECT_EQ(s->activeTab(), "shopTechSubpage");
    EXPECT_EQ(delegate->sceneRequests(), std::vector<std::string>{"shopTechSubpageTab"});
    EXPECT_EQ(s->layerGetBackIdentifier(), "shopTechSubpage");
    // The tab's data (the sample script's) rebuilds the list in place.
    const Value tab = sample("shopTechSubpageTab.json");
    replyEnvelope(tab);
    EXPECT_EQ(s->currentSubpage(), 2);
    // The expected count is read from the sample, so changing the sample's items does not break
    // the test. The check after it keeps two empty lists from passing as equal.
    EXPECT_EQ(s->originalItems().count(), tab["results"]["player_sale_items"]["item_list"].count());
    EXPECT_GT(s->originalItems().count(), 0u);
}

TEST_F(ShopTest, OpeningATierMovesTheLaterTiersAndTheHeightClosingUndoesIt) {
    // Not opened through the shop helper, whose 12 frames would open the tiers before their first
    // positions are noted.
    auto s = showResults<XRShopLayer>(saleResults("weapons", saleItems(4)));
    ASSERT_TRUE(s);
    // Before entering ends nothing is open.
    const auto before = ys(s);
    const float height = s->listHeight();
    frames(12);
    ASSERT_TRUE(s->tierOpen(tier(s, 0)));
    // Heights grow upwards, so a tier pushed down loses 300. The second tier is open too but has
    // no items, which is why the list grows by the first tier's 300 alone.
    EXPECT_FLOAT_EQ(ys(s)[1], before[1] - 300);   // 4 items x 75
    EXPECT_FLOAT_EQ(s->listHeight(), height + 300);
    // The tier's own plank is the switch: a click on it while the tier is open closes it.
    click(at(tier(s, 0), "plank"));
    EXPECT_FALSE(s->tierOpen(tier(s, 0)));
    EXPECT_FLOAT_EQ(ys(s)[1], before[1]);
    EXPECT_FLOAT_EQ(s->listHeight(), height);
    // Closing takes the item clips out of the tier instead of hiding them, so the path finds
    // nothing.
    EXPECT_FALSE(at(tier(s, 0), "BASIC ITEMS SHOP_item_0"));
    EXPECT_EQ(delegate->sounds().back(), "click");
}

TEST_F(ShopTest, ALaterTierOpensOnlyWhenSmall) {
    auto s = shop("weapons", saleItems(1));
    // The sizes sit on both sides of the limit. The first two tiers open even with 20 items; after
    // them a tier of 16 stays closed and one of 15 opens.
    const Value tiers = Value::array({
        Value::dictionary({{"info", "A"}, {"items", items(20)}}),
        Value::dictionary({{"info", "B"}, {"items", items(20)}}),
        Value::dictionary({{"info", "C"}, {"items", items(16)}}),
        Value::dictionary({{"info", "D"}, {"items", items(15)}}),
    });
    at(s->mV(), "holder");
    // The shop's own two tiers must go first, or indexes 0 to 3 would not be the four tiers added
    // next.
    std::dynamic_pointer_cast<KTMovieClip>(at(s->mV(), "holder"))->removeAllChildren();
    s->addTierPlanks(tiers);
    // Calls the handler for the end of the entering directly, with the last plank, instead of
    // running frames until it comes.
    s->lastPlankFinishedEnteringWithParams(Value(tier(s, 3)), tiers);
    const bool expected[] = {true, true, false, true};
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(s->tierOpen(tier(s, i)), expected[i]) << i;
}

TEST_F(ShopTest, TappingAnItemOpensTheDetailScreenWithItsRecord) {
    auto s = shop("weapons", saleItems(2));
    click(at(tier(s, 0), "BASIC ITEMS SHOP_item_1|asset|contents"));
    auto opened = delegate->callsNamed("dontUseBaseLayer:dontUseThisSceneId:withParams:");
    // Exactly one call, which also makes the reads of the first entry below valid.
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].args.at(0), Value("XRPurchaseItemExpandedLayer"));
    EXPECT_EQ(opened[0].args.at(1)["item_id"], Value(101));
}

TEST_F(ShopTest, ACountdownTicksItsPlankAndCompletesItAtZero) {
    // The slot gives item 1 a countdown of 2 seconds, short enough to run out within the test's
    // frames.
    auto s = shop("weapons", Value::array({saleItem(1, 0)}), Value::dictionary({{"s0", slot(1, 0, 2)}}));
    auto plank = std::dynamic_pointer_cast<XRPurchaseItemPlank>(at(tier(s, 0), "BASIC ITEMS SHOP_item_0|asset"));
    ASSERT_TRUE(plank);
    ASSERT_EQ(s->timers().size(), 1u);
    // The timer leads back to its plank through the item clip's name, the same name the path above
    // uses.
    EXPECT_EQ(s->instanceNameForTimer(s->timers()[0].second.get()), "BASIC ITEMS SHOP_item_0");
    auto bar = std::dynamic_pointer_cast<XRBuildingProgress>(at(plank, "contents|building_progress"));
    // With the 12 frames the helper has already run this makes 72, which at 60 a second is 1.2 s,
    // and 1.2 of 2 is 0.6. The 90 frames after it bring the total to 2.7 s, past the end.
    frames(60);
    EXPECT_NEAR(bar->fraction(), 0.6f, 0.05f);   // 1.2 s of 2
    frames(90);
    EXPECT_EQ(textAt(plank, "contents|info_txt"), "Done!");
    EXPECT_FALSE(shown(bar));
}

TEST_F(ShopTest, ACountdownWhosePlankIsGoneDoesNothing) {
    // 60 seconds, so the countdown is still running when the tier closes.
    auto s = shop("weapons", Value::array({saleItem(1, 0)}), Value::dictionary({{"s0", slot(1, 0, 60)}}));
    // Holds its own reference, so the timer stays valid for the calls below whatever closing the
    // tier does to the shop's list.
    auto timer = s->timers().at(0).second;
    click(at(tier(s, 0), "plank"));   // closes the tier: the plank leaves
    // The handlers are called by hand with no label, as a late tick and a late finish would reach
    // them; the last call has no timer either.
    s->timerSetFormattedStringOnLabelForTimeWithMaxTime(timer.get(), nullptr, 10, 60);
    s->timerFinishedCountingForLabel(timer.get(), nullptr);
    s->timerFinishedCountingForLabel(nullptr, nullptr);
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

TEST_F(ShopTest, TheFlatListTakesTapsOnlyFromItemsThatMayOpen) {
    library("tech_lab/tech_lab.xml", xrtest::readWholeFile(xrtest::sourceTree() / "tests/game/store/shop/layouts/tech_lab.txt"));
    Value list = Value::array({
        item(1, 0, Value::dictionary({{"locked", 1}, {"owned", 1}, {"limit", 2}})),
        item(2, 0, Value::dictionary({{"locked", 1}, {"owned", 2}, {"limit", 2}})),
        item(3, 0),
    });
    // The rule reads "locked" and "limit", which no recipe of the tech lab's
    // reply carries: the list goes to the screen as its view.
    auto lab = showView<XRTechLabLayer>(Value::dictionary({{"techItems", list}}));
    ASSERT_TRUE(lab);
    frames(30);
    auto holder = lab->userInterface()->holder();
    // Item 1 is locked with 1 owned of 2 and takes no tap. Item 2 is locked too, but its 2 owned
    // meet the limit, so it does. Item 3 carries neither key and is open.
    const bool tappable[] = {false, true, true};
    for (int i = 0; i < 3; ++i) {
        // Plank names count from 1, while the loop and the list count from 0.
        auto contents = std::dynamic_pointer_cast<KTMovieClip>(at(holder, "plank_0_" + std::to_string(i + 1) + "|asset|contents"));
        ASSERT_TRUE(contents) << i;
        EXPECT_EQ(KTClipEvents::hasEventType(*contents, "ON_CLICK"), tappable[i]) << i;
    }
    // The second plank hangs one row of 75 below the first.
    EXPECT_FLOAT_EQ(at(holder, "plank_0_2")->position().y, -75);
    click(at(holder, "plank_0_3|asset|contents"));
    auto opened = delegate->callsNamed("dontUseBaseLayer:dontUseThisSceneId:withParams:");
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].args.at(0), Value("XRTechLabItemExpandedLayer"));
}

// The sample script's shop as xr-client shows it: what the player owns of
// each item counted, and no lock on an item the player may buy.
TEST_F(ShopTest, TheSampleShopCountsWhatIsOwnedAndLocksNothingOpen) {
    auto s = showSample<XRShopLayer>();
    ASSERT_TRUE(s);
    frames(12);
    auto pistol = at(tier(s, 0), "BASIC ITEMS SHOP_item_0|asset|contents");
    ASSERT_TRUE(pistol);
    // An item with a price has a COST line between its stats and the owned count; the special item
    // below goes straight from stats to count.
    EXPECT_EQ(textAt(pistol, "info_txt"), "12 Atk/8 Def\nCOST: $2,500\nOWNED: 3");
    EXPECT_FALSE(shown(at(pistol, "locked")));
    auto golden = at(tier(s, 1), "SPECIAL ITEMS_item_0|asset|contents");
    ASSERT_TRUE(golden);
    EXPECT_EQ(textAt(golden, "info_txt"), "40 Atk/10 Def\nOWNED: 1");
}
