// The item detail screen: its menu by kind of item, the amount list, the
// purchase and its reply, the speed-up and the countdown; the purchase
// confirmation that closes itself.

#include <gtest/gtest.h>

#include "ShopFixture.h"
#include "framework/display/input/KTMovieClipHelper.h"
#include "platform/foundation/Handlers.h"
#include "game/store/shop/XRItemPlanks.h"
#include "game/store/shop/XRPropertiesLayer.h"
#include "game/store/shop/XRPurchaseItemExpandedLayer.h"

using namespace shoptest;

// Stands for the shell as the popups' delegate.
class PopupWatcher : public Object {
    XR_OBJECT(PopupWatcher, Object)
public:
    // Selector names in the order the calls arrive, so a test can check which call came, how often
    // and in what order.
    std::vector<std::string> calls;
    void purchaseClosed(const Value&) { calls.push_back("closePropertyPurchasePopup:"); }
    void collectClosed(const Value&) { calls.push_back("closeCashCollectPopup:"); }
    void scrolled() { calls.push_back("scrollIntoPosition"); }
};
// Ties each selector string to its method. The methods record these same strings, so an expected
// list of calls reads as a list of selectors; a renamed selector has to change in both places.
XR_HANDLERS(PopupWatcher, XR_HANDLER("closePropertyPurchasePopup:", purchaseClosed),
            XR_HANDLER("closeCashCollectPopup:", collectClosed), XR_HANDLER("scrollIntoPosition", scrolled));

namespace {

// Each test builds an item record, opens the detail screen on it and reads the texts and the menu
// back. Purchases are followed through the requests the fixture collects, and server answers are
// fed in with replyResults, so no test needs a real server.
struct DetailTest : ShopFixture {
    // A failed opening is recorded here but the null pointer is still returned, because a fatal
    // gtest assertion can't be used in a function that returns a value.
    std::shared_ptr<XRPurchaseItemExpandedLayer> detail(const Value& record) {
        auto d = show<XRPurchaseItemExpandedLayer>(record);
        EXPECT_TRUE(d);
        return d;
    }
    // The one menu the screen shows.
    static std::shared_ptr<KTMovieClip> menu(const std::shared_ptr<XRPurchaseItemExpandedLayer>& d) {
        // Read from the screen at each call, because the screen swaps its menu when a countdown
        // starts or ends; a clip kept from earlier would show the old one. Exactly one menu may
        // stand at a time.
        const Value menus = d->secondaryMenus();
        EXPECT_EQ(menus.count(), 1u);
        return std::dynamic_pointer_cast<KTMovieClip>(menus.at(0).asObject());
    }
    static std::string info(const std::shared_ptr<XRPurchaseItemExpandedLayer>& d, const std::string& child) {
        return textAt(d->mV(), "info|" + child);
    }
};

}  // namespace

// The menu depends on more than the category. A special item without a rank, or a record without a
// cost, can only be viewed; a rank makes the special item purchasable. A property with a buff
// offers UPGRADE once it is owned (2 here) and PURCHASE while the count is 0.
TEST_F(DetailTest, TheMenuFollowsTheKindOfItem) {
    struct Case {
        const char* what;
        Value record;
        const char* linkage;
        const char* button;
        const char* caption;
    } cases[] = {
        {"special without a rank", item(1, 2), "subnav_view", "back_btn", "BACK"},
        {"special with a rank", item(2, 2, Value::dictionary({{"battleRank", 3}})), "subnav_expanded", "purchase_btn",
         "PURCHASE"},
        {"upgradable property", item(3, 0, Value::dictionary({{"item_type", 1200}, {"property_with_buff", true}, {"owned", 2}})),
         "subnav_upgrade", "upgrade_btn", "UPGRADE"},
        {"property not owned", item(4, 0, Value::dictionary({{"item_type", 1200}, {"property_with_buff", true}, {"owned", 0}})),
         "subnav_expanded", "purchase_btn", "PURCHASE"},
        {"no cost", Value::dictionary({{"item_id", 5}, {"name", "Gift"}}), "subnav_view", "back_btn", "BACK"},
    };
    for (auto& c : cases) {
        auto d = detail(c.record);
        ASSERT_TRUE(d) << c.what;
        auto m = menu(d);
        ASSERT_TRUE(m) << c.what;
        EXPECT_EQ(m->linkageName(), c.linkage) << c.what;
        EXPECT_EQ(textAt(m, std::string(c.button) + "|btn|txt"), c.caption) << c.what;
        // The back button must be there in each case, also beside a purchase or upgrade button.
        EXPECT_EQ(textAt(m, "back_btn|btn|txt"), "BACK") << c.what;
    }
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

// The server's text wins over the number: the first record carries a power of 9 as well, yet only
// "+5% income" shows. With neither, the line must be hidden and not just empty.
TEST_F(DetailTest, ThePowerLineShowsTheServersTextOrThePowerOrNothing) {
    struct Case {
        const char* what;
        Value extra;
        const char* text;
        bool shownLine;
    } cases[] = {
        {"the server's text", Value::dictionary({{"power_txt", "+5% income"}, {"power", 9}}), "+5% income", true},
        {"a power", Value::dictionary({{"power", 12}}), "POWER: 12", true},
        {"neither", Value::dictionary(), "", false},
    };
    for (auto& c : cases) {
        auto d = detail(item(1, 0, c.extra));
        ASSERT_TRUE(d) << c.what;
        EXPECT_EQ(info(d, "power_txt"), c.text) << c.what;
        EXPECT_EQ(shown(at(d->mV(), "info|power_txt")), c.shownLine) << c.what;
    }
}

TEST_F(DetailTest, ALockedItemShowsAGreyPurchaseThatSendsNothing) {
    auto d = detail(item(1, 0, Value::dictionary({{"locked", 1}})));
    auto button = std::dynamic_pointer_cast<KTMovieClip>(at(menu(d), "purchase_btn"));
    ASSERT_TRUE(button);
    // The locked button stays in the menu but is grey and has no click listener, so a tap has
    // nothing to run and no request can leave.
    EXPECT_TRUE(button->grayscale());
    EXPECT_FALSE(KTClipEvents::hasEventType(*button, "ON_CLICK"));
}

// A cost of 2500 reads "$2,500 x", with the amount starting at 1. For two thousand million the
// test asks only for some text without a dollar sign, so the wording of the replacement can change
// freely.
TEST_F(DetailTest, TheCostReadsInDollarsOrNotApplicableAboveTheMaximum) {
    auto d = detail(item(1, 0, Value::dictionary({{"cost", 2500}})));
    EXPECT_EQ(info(d, "cost_txt"), "$2,500 x");
    EXPECT_EQ(info(d, "amount|txt"), "1");
    auto huge = detail(item(2, 0, Value::dictionary({{"cost", 2000000000LL}})));
    EXPECT_EQ(info(huge, "cost_txt").find('$'), std::string::npos);
    EXPECT_FALSE(info(huge, "cost_txt").empty());
}

// Follows an amount from the list to the request: a click on the amount field asks the shell for a
// selection list, the shell's answer comes back through selectionListDoneWithOptionsUserData, and
// the purchase then sends what was chosen.
TEST_F(DetailTest, TheAmountListChoosesWhatThePurchaseSends) {
    const Value record = item(7, 0, Value::dictionary({{"denominations", Value::array({1, 5, 10})}}));
    auto d = detail(record);
    click(at(d->mV(), "info|amount"));
    auto list = delegate->callsNamed("baseLayer:showSelectionList:withTitle:currentSelection:delegate:userData:");
    ASSERT_EQ(list.size(), 1u);
    // The record's amounts are numbers, but the list gets them as strings with "Cancel" added at
    // the end. The current selection is a string too, "1" before anything is chosen.
    EXPECT_EQ(list[0].args.at(0), Value::array({"1", "5", "10", "Cancel"}));
    EXPECT_EQ(list[0].args.at(1), Value("Select a purchase amount"));
    EXPECT_EQ(list[0].args.at(2), Value("1"));

    // "Cancel" arrives through the same callback as an amount, so it must be told apart by its
    // text: the count stays 1, while "10" changes the field.
    d->selectionListDoneWithOptionsUserData(Value(), Value("Cancel"), Value());
    EXPECT_EQ(d->itemPurchaseCount(), 1);
    d->selectionListDoneWithOptionsUserData(Value(), Value("10"), Value());
    EXPECT_EQ(info(d, "amount|txt"), "10");
    // The menu stands in the shell's bar: its button's listener is what a tap runs.
    auto button = std::dynamic_pointer_cast<KTMovieClip>(at(menu(d), "purchase_btn"));
    ASSERT_TRUE(KTClipEvents::hasEventSelector(*button, "ON_CLICK", "purchaseSubNavClick:withParams:", record));
    d->purchaseSubNavClickWithParams(Value(button), record);
    ASSERT_EQ(submittedNamed("item_purchase").size(), 1u);
    // The amount goes out as the string picked from the list, while the category and the id stay
    // numbers. A number 10 here would not equal the expected dictionary.
    EXPECT_EQ(submittedNamed("item_purchase")[0],
              Value::dictionary({{"item_category", 0}, {"id", 7}, {"amount", "10"}}));
    EXPECT_EQ(delegate->sounds().back(), "chaching");
}

// One reply does several things: it opens the confirmation, raises the owned count, starts the
// countdown, swaps the menu for the speed-up one and updates the cost of the next item. The test
// checks them in turn on the same screen.
TEST_F(DetailTest, APurchaseReplyStartsTheCountdownOfTheLastMatchingItem) {
    auto d = detail(item(7, 0, Value::dictionary({{"owned", 1}})));
    const Value message = Value::dictionary(
        {{"cost_of_next_item", 3000}, {"item_name", "Item 7"}, {"image", "placeholder/panel.png"}});
    // Two of the three slots are for item 7. The slot of item 8 lies between them with a larger
    // time and count, so a search that ignored the id would show in both the owned total and the
    // duration.
    replyResults("item_purchase",
                 Value::dictionary({{"buy_success_message", message},
                                    {"player_build_slots",
                                     Value::dictionary({{"slots", Value::dictionary({{"s0", slot(7, 0, 100, 1)},
                                                                                     {"s1", slot(8, 0, 500, 4)},
                                                                                     {"s2", slot(7, 0, 50, 2)}})}})}}));
    // The data factory opened the confirmation first.
    ASSERT_FALSE(shell->popups.empty());
    EXPECT_EQ(shell->popups.back()->className(), std::string("XRPropertyPurchasePopup"));
    // Both matching records counted: 1 + 1 + 2.
    EXPECT_EQ(d->originalParams()["owned"], Value(4));
    ASSERT_TRUE(d->timer());
    // The duration is that of s2, the last match, with 50. Stopping at the first match would give
    // 100, and taking the last slot before it, whatever its item, would give 500.
    EXPECT_DOUBLE_EQ(d->timer()->duration(), 50);
    EXPECT_EQ(menu(d)->linkageName(), "subnav_speed_up");
    // The new price comes from cost_of_next_item in the success message, 3000 here.
    EXPECT_EQ(info(d, "cost_txt"), "$3,000 x");

    auto speed = std::dynamic_pointer_cast<KTMovieClip>(at(menu(d), "speed_btn"));
    // The slot parameter holds the item's id, 7, and not the key "s0" or "s2" of the build slot.
    ASSERT_TRUE(KTClipEvents::hasEventSelector(*speed, "ON_CLICK", "pressSpeedUp:withParams:",
                                               Value::dictionary({{"slot", 7}})));
    d->pressSpeedUpWithParams(Value(speed), Value::dictionary({{"slot", 7}}));
    auto asked = delegate->callsNamed("baseLayer:getSceneInformation:withParams:");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].args.at(0), Value("XRSpeedUpPopup"));
    EXPECT_EQ(asked[0].args.at(1), Value::dictionary({{"slot", 7}}));
}

// The reply names item 9 only, so the open screen of item 7 must neither start a timer nor lose
// its purchase menu.
TEST_F(DetailTest, AReplyWithoutTheItemLeavesTheScreen) {
    auto d = detail(item(7));
    replyResults("item_purchase", Value::dictionary({{"player_build_slots", Value::dictionary({{"s0", slot(9, 0, 5)}})}}));
    EXPECT_FALSE(d->timer());
    EXPECT_EQ(menu(d)->linkageName(), "subnav_expanded");
}

// The construction lasts one second and ninety frames carry the screen past its end without any
// reply. The description and the progress bar trade places: the description is hidden while the
// bar runs and comes back when the bar goes.
TEST_F(DetailTest, TheCountdownsEndRestoresThePrimaryMenu) {
    auto d = detail(item(7, 0, Value::dictionary({{"building_progress", progress(0, 1)}})));
    EXPECT_EQ(menu(d)->linkageName(), "subnav_speed_up");
    EXPECT_FALSE(shown(at(d->mV(), "info|info_txt")));
    frames(90);
    EXPECT_EQ(menu(d)->linkageName(), "subnav_expanded");
    EXPECT_TRUE(shown(at(d->mV(), "info|info_txt")));
    EXPECT_FALSE(shown(at(d->mV(), "info|building_progress")));
}

TEST_F(DetailTest, TheScrollHeightFollowsTheDescriptionPanel) {
    auto d = detail(item(7, 0, Value::dictionary({{"description", "A long text\nover\nseveral\nlines\nof\nwords"}})));
    // The middle piece is stretched to fit the description and never shrinks below its own size,
    // hence a scale of at least 1.
    const float scale = d->purchaseInterface()->info()->middle()->scaleY();
    EXPECT_GE(scale, 1.0f);
    auto heights = delegate->callsNamed("baseLayer:setScrollContentHeight:andGotoOrigin:");
    ASSERT_FALSE(heights.empty());
    // The scroll height is a fixed 252 plus 55 for each unit of the middle piece's scale: a scale
    // of 2 would give 362. The last request counts, as the screen may ask for a height more than
    // once.
    EXPECT_FLOAT_EQ(heights.back().args.at(0).floatValue(), 252.0f + 55.0f * scale);
    EXPECT_EQ(heights.back().args.at(1), Value(true));
}

// Nobody presses anything: the popup tells its delegate to close when its own run ends. After 5
// frames it must still be open, and by 65 it must have asked exactly once.
TEST_F(DetailTest, TheConfirmationShowsTheBoughtItemAndClosesAtItsEnd) {
    // The data factory opens it for a purchase's reply with a success message.
    replyResults("item_purchase", Value::dictionary({{"buy_success_message",
                                                      Value::dictionary({{"image", "placeholder/panel.png"}, {"item_name", ""}})}}));
    auto popup = opened<XRPropertyPurchasePopup>();
    ASSERT_TRUE(popup);
    auto centered = popup->centeredContents();
    // An empty item name must leave the name line empty while the fixed texts still show.
    EXPECT_EQ(textAt(centered, "popup|txt_wrapper|txt"), "");
    EXPECT_EQ(textAt(centered, "popup|txt_wrapper|success_msg"), "STARTED BUILDING");
    EXPECT_EQ(textAt(centered, "popup|success_clip|success_txt"), "SUCCESS!");
    auto watcher = make<PopupWatcher>();
    // The watcher is set before any further frames run, so the closing call reaches it and is
    // recorded.
    popup->setPopupDelegate(watcher);
    frames(5);
    EXPECT_TRUE(watcher->calls.empty());
    frames(60);
    EXPECT_EQ(watcher->calls, std::vector<std::string>{"closePropertyPurchasePopup:"});
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

// The item's name outside ASCII shows in capitals letter by letter.
TEST_F(DetailTest, ANameOutsideAsciiShowsInCapitals) {
    // Accented letters take their capitals, é to É and ô to Ô, while the spaces and the apostrophe
    // stay. Upper-casing byte by byte would miss the letters that take two bytes in UTF-8.
    auto d = detail(item(1, 0, Value::dictionary({{"name", "Épée de l'hôpital"}})));
    ASSERT_TRUE(d);
    EXPECT_EQ(info(d, "name_txt"), "ÉPÉE DE L'HÔPITAL");
}

// A layout whose middle piece has no height: the piece keeps its scale, the
// scroll height stays that of an unstretched panel and the bottom piece
// still moves below the description.
TEST_F(DetailTest, AMiddlePieceWithoutHeightKeepsItsScale) {
    // The shared layout is read and changed in memory only, so the file stays as the other tests
    // need it.
    std::string description = xrtest::readWholeFile(xrtest::sourceTree() / "tests/game/store/shop/layouts/menu_assets.txt");
    const std::string tall = "    key 0 y=-32 scaleX=9.5 scaleY=1\n";
    const auto where = description.find(tall);
    // Stops the test when the layout no longer holds this exact line; otherwise the replacement
    // would have no place to go and the case would not be set up. Whoever edits that key in the
    // layout must edit the string here too.
    ASSERT_NE(where, std::string::npos);
    description.replace(where, tall.size(), "    key 0 y=-32 scaleX=9.5 scaleY=0\n");
    // Registered before the screen opens, so that the screen is built from the changed layout.
    library("properties/menu_assets.xml", description);

    auto d = detail(item(7, 0, Value::dictionary({{"description", "A long text\nover\nseveral\nlines"}})));
    ASSERT_TRUE(d);
    auto info = d->purchaseInterface()->info();
    EXPECT_FLOAT_EQ(info->middle()->scaleY(), 1.0f);
    auto heights = delegate->callsNamed("baseLayer:setScrollContentHeight:andGotoOrigin:");
    ASSERT_FALSE(heights.empty());
    // With the scale kept at 1 the height is 252 + 55 = 307, although the description has several
    // lines.
    EXPECT_FLOAT_EQ(heights.back().args.at(0).floatValue(), 252.0f + 55.0f);
    auto text = at(d->mV(), "info|info_txt_2");
    auto label = std::dynamic_pointer_cast<KTLabel>(text);
    ASSERT_TRUE(label);
    // Here y grows upwards, so the lower edge of the text is its position less the label's height.
    // The bottom piece must lie below that edge even though the middle piece could not be
    // stretched.
    EXPECT_LT(info->bottom()->position().y, text->position().y - label->dimensions().height);
}
