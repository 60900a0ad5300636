// The premium store: what it asks for when opened, the market's offers,
// limits and promotion rows, the purchase of a limited item, and the crates.

#include <gtest/gtest.h>

#include "game/store/premium/XROracleLayer.h"
#include "tests/support/FeatureFixture.h"

namespace {

using featuretest::with;

// Has no times, so the banner it makes needs no countdown; the timed case adds them with `with`.
Value promo(const char* id) {
    return Value::dictionary({{"promo_id", id}, {"clickable", true}, {"banner_title", "SALE"},
                              {"banner_title_type", "green"}, {"promo_duration", "ALL WEEK"}});
}

// A buy option as the server lists it.
Value itemOption(int id, const char* buyId) {
    // Carries neither a limit nor a defense value. The tests rely on both gaps: the limit text
    // stays hidden and the defense is shown as 0.
    return Value::dictionary({{"name", "Blade"}, {"image", "placeholder/disc_blue.png"}, {"favor", 25},
                              {"power", Value::dictionary({{"icon_text", "+3 POWER"}})}, {"attack", 10},
                              {"itemId", id}, {"buy_id", buyId}, {"item_type", 500}});
}

Value hero() {
    // `is_general` marks the record as the hero. Its power is a plain string, while an item's is a
    // dictionary holding the text.
    return Value::dictionary({{"is_general", 1}, {"name", "Raven"}, {"favor", 40}, {"buy_id", "20"},
                              {"power", "+5"}, {"itemId", 7}});
}

// The items for sale: a limited blade, the hero and a second blade.
Value saleItems(int left = 3) {
    // The hero stands between the two blades on purpose: the second blade is third in this list
    // but second among the items, so an index that counted the hero would show up as 2 instead of
    // 1.
    return Value::dictionary(
        {{"owned_favor", 42},
         {"buy_options", Value::array({with(itemOption(11, "21"), {{"limitedMax", 5}, {"items_left", left}}), hero(),
                                       itemOption(12, "22")})}});
}

// The market's reply as the server sends it; `market` is laid over its own section.
Value market(featuretest::Fields fields = {}) {
    // `fields` replaces keys of the "oracleMarket" section only. A test that needs other sale
    // items sets that section on the finished reply.
    Value own = Value::dictionary(
        {{"promo_top", Value::array({promo("1")})},
         {"promo_bottom", Value::array({promo("2")})},
         {"scratcher_data", Value::dictionary({{"scratcher_img", "placeholder/disc_blue.png"},
                                               {"scratcher_one_text_img", "placeholder/disc_blue.png"},
                                               {"scratcher_ten_text_img", "placeholder/disc_blue.png"}})}});
    return Value::dictionary({{"oracleMarket", with(own, fields)},
                              {"player_scaled_offers", Value::dictionary({{"cash", 5000}})},
                              {"player_oracle_sale_items", saleItems()},
                              {"favor_points_denominations", Value::dictionary({{"amounts", Value::array()}})}});
}

struct OracleLayerTest : featuretest::FeatureFixture {
    void SetUp() override {
        FeatureFixture::SetUp();
        useLibraries("tests/game/store/premium/layouts");
    }
    // Opens the store with its contents already in the reply, so the market is built without a
    // further request, then runs two frames. Returns null if the store did not open; callers
    // assert on that first.
    std::shared_ptr<XROracleLayer> openMarket() {
        Value results = market();
        // The store's own entry is empty; what the tests read comes from the sections beside it.
        results.setObjectForKey(Value("XROracleLayer"), Value::dictionary());
        auto store = showResults<XROracleLayer>(results);
        if (store) frames(2);
        return store;
    }
};

}  // namespace

TEST_F(OracleLayerTest, OpenedWithoutContentsItAsksForTheTabItNames) {
    // With no identifier, or with the store's own name as identifier, the market is requested; a
    // tab's name requests that tab.
    struct Case {
        Value view;
        const char* asked;
    } cases[] = {
        {Value::dictionary(), "oracleMarket"},
        {Value::dictionary({{"identifier", "oracleCrateDynamic"}}), "oracleCrateDynamic"},
        {Value::dictionary({{"identifier", "XROracleLayer"}}), "oracleMarket"},
    };
    for (const auto& c : cases) {
        // The delegate is shared by the cases, so the calls of the previous one are cleared before
        // the next is opened.
        delegate->calls.clear();
        auto store = show<XROracleLayer>(c.view);
        ASSERT_TRUE(store);
        EXPECT_EQ(delegate->sceneRequests(), std::vector<std::string>{c.asked}) << c.asked;
        // Until the reply arrives there is nothing to scroll, so the reported height is 0.
        EXPECT_EQ(lastHeight(), 0);
    }
}

TEST_F(OracleLayerTest, TheMarketSellsEachOfferByItsBuyIdWithoutAsking) {
    auto store = openMarket();
    ASSERT_TRUE(store);
    auto contents = store->marketContents();
    ASSERT_TRUE(contents) << ::testing::PrintToString(misses());
    EXPECT_EQ(textAt(contents, "offer_1|title_txt"), "ENERGY");
    EXPECT_EQ(textAt(contents, "offer_2|refill_txt"), "FULL RECHARGE");
    // The amount is the player's own, taken from the "cash" value of the scaled offers.
    EXPECT_EQ(textAt(contents, "offer_3|info_txt"), "A $5000 OFFER");
    EXPECT_EQ(textAt(contents, "offer_4|members_txt"), "3 MEMBERS");
    EXPECT_EQ(textAt(contents, "offer_6|title_txt"), "NAME CHANGE");
    EXPECT_EQ(textAt(contents, "offer_5|purchase_btn|btn|cost_txt"), "10");
    EXPECT_EQ(textAt(contents, "marketHeader|header|favor_txt"), "42");

    delegate->calls.clear();
    for (const char* offer : {"offer_1", "offer_2", "offer_3", "offer_4", "offer_5", "offer_6"})
        click(at(contents, std::string(offer) + "|purchase_btn"));
    std::vector<std::string> ids;
    for (const Value& p : submittedParams("oracle_purchase")) ids.push_back(p["buy_id"].stringValue());
    // The buy id is not the number of the offer: offers 4, 5 and 6 send "5", "6" and "4". Deriving
    // the id from the position in the layout would buy the wrong thing.
    EXPECT_EQ(ids, (std::vector<std::string>{"1", "2", "3", "5", "6", "4"}));
    // Six clicks play one sound each, and nothing else is heard in between.
    EXPECT_EQ(delegate->sounds(), std::vector<std::string>(6, "chaching"));

    // The live balance reaches the header.
    Value update = envelopeOf("refreshPersistentData", Value::dictionary());
    // The new balance travels in the common part of the envelope while the reply's own results are
    // empty, so the header has to follow player data that comes with any answer, not just a market
    // reply.
    update.setObjectForKey(Value("results_common"),
                           Value::array({Value::dictionary({{"action", "playerData"}, {"player_favor_points", 57}})}));
    replyEnvelope(update);
    EXPECT_EQ(textAt(contents, "marketHeader|header|favor_txt"), "57");
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

TEST_F(OracleLayerTest, BuyOptionsShowTheirLimitAndOpenTheirDetails) {
    auto store = openMarket();
    ASSERT_TRUE(store);
    auto contents = store->marketContents();
    ASSERT_TRUE(contents);
    // The text counts what has been bought, not what is left: 5 allowed minus 3 left gives 2.
    EXPECT_EQ(textAt(contents, "offer_asset_1|limit_txt"), "Limit: 2/5");
    EXPECT_FALSE(at(contents, "offer_asset_2")->getChildByName("limit_txt")->isVisible());
    EXPECT_EQ(textAt(contents, "offer_asset_1|cost_txt"), "25");
    EXPECT_EQ(textAt(contents, "offer_asset_1|bonus_txt"), "+3 POWER");
    EXPECT_EQ(textAt(contents, "offer_asset_1|info_txt"), "10 Attack\n0 Defense");
    // The record says "Raven"; the name is put in capitals here and also in the record sent to the
    // assign popup.
    EXPECT_EQ(textAt(contents, "offer_lieutenant|name_txt"), "RAVEN");

    delegate->calls.clear();
    // Only the purchase button buys. The two hit regions clicked next open details, which is why
    // exactly one purchase is expected below.
    click(at(contents, "offer_lieutenant|purchase_btn"));
    click(at(contents, "offer_asset_2|hit_region"));
    click(at(contents, "offer_lieutenant|hit_region"));
    ASSERT_EQ(submittedParams("oracle_purchase").size(), 1u);
    EXPECT_EQ(submittedParams("oracle_purchase")[0]["buy_id"], Value("20"));
    // Item offers are counted without the hero, in the server's order.
    auto asset = sceneParams("XRAssetPopup");
    ASSERT_EQ(asset.size(), 1u);
    // The clicked blade is third in the server's list, but with the hero left out it has index 1
    // of two.
    EXPECT_EQ(asset[0]["index"].longValue(), 1);
    EXPECT_EQ(asset[0]["type"], Value("Item"));
    ASSERT_EQ(asset[0]["items"].count(), 2u);
    // The popup reads "item_id", while the server's record calls the same number "itemId", so the
    // store has to convert the records it passes on.
    EXPECT_EQ(asset[0]["items"][0]["item_id"].longValue(), 11);
    auto assign = sceneParams("XRLieutenantAssignPopup");
    ASSERT_EQ(assign.size(), 1u);
    EXPECT_EQ(assign[0]["lieutenant"]["name"], Value("RAVEN"));
    EXPECT_EQ(assign[0]["canAssign"], Value(false));

    // The packs: the factory is asked with the market view.
    dataFactory->asked.clear();
    click(at(contents, "marketHeader|favor_btn"));
    ASSERT_EQ(dataFactory->asked.size(), 1u);
    EXPECT_EQ(dataFactory->asked[0].first, "XRFavorPackPopup");
    // The factory is given the balance of 42 under "head".
    EXPECT_EQ(dataFactory->asked[0].second["head"].longValue(), 42);
    EXPECT_EQ(delegate->sounds().back(), "get_favor_button_press");
}

TEST_F(OracleLayerTest, AHugeOrNegativeLimitIsShownWithoutOverflow) {
    Value results = market();
    Value items = Value::dictionary(
        {{"owned_favor", 42},
         {"buy_options", Value::array({with(itemOption(11, "21"), {{"limitedMax", 9.3e18}, {"items_left", -5}})})}});
    // Replaces the whole sale section, so the one item with extreme numbers is the only one on
    // offer.
    results.setObjectForKey(Value("player_oracle_sale_items"), items);
    results.setObjectForKey(Value("XROracleLayer"), Value::dictionary());
    auto store = showResults<XROracleLayer>(results);
    ASSERT_TRUE(store);
    frames(2);
    const std::string shown = textAt(store->marketContents(), "offer_asset_1|limit_txt");
    // 9.3e18 is more than a signed 64-bit integer can hold, and subtracting -5 from the limit
    // makes the count larger still. The shown count must stop at 2147483647. `rfind` with position
    // 0 tests just the start of the text, so the part after the slash is left open.
    EXPECT_EQ(shown.rfind("Limit: 2147483647/", 0), 0u) << shown;
}

TEST_F(OracleLayerTest, PromotionRowsFrameTheMarketAndAddTheirHeight) {
    auto store = openMarket();
    ASSERT_TRUE(store);
    auto contents = store->marketContents();
    auto menu = at(store->mV(), "menu");
    ASSERT_TRUE(contents && menu);
    // The height of one promotion row. With both rows shown the contents move down by one, and the
    // total grows by two, 88.
    const float banner = 44;
    EXPECT_EQ(contents->position().y, -banner);
    EXPECT_TRUE(store->topPromoHolder()->isVisible());
    EXPECT_TRUE(store->bottomPromoHolder()->isVisible());
    EXPECT_EQ(lastHeight(), 2 * banner + (620 - menu->position().y) + 5);

    // Without promotions the rows hide and add nothing.
    delegate->calls.clear();
    // Null and an empty array are two ways of sending no promotions, and both must hide their row.
    // The height is then the same sum without the 88.
    replyResults("oracleMarket", market({{"promo_top", Value::null()}, {"promo_bottom", Value::array()}}));
    contents = store->marketContents();
    EXPECT_EQ(contents->position().y, 0);
    EXPECT_FALSE(store->topPromoHolder()->isVisible());
    EXPECT_EQ(lastHeight(), (620 - menu->position().y) + 5);

    // A timed banner's countdown is kept once, however often the market comes.
    const Value timed = Value::array({with(promo("5"), {{"start_time", 1}, {"end_time", 2}, {"time_to_start", 600}})});
    // The same timed banner comes twice. The second reply builds the rows again, so a timer added
    // per reply would leave two.
    replyResults("oracleMarket", market({{"promo_top", timed}}));
    replyResults("oracleMarket", market({{"promo_top", timed}}));
    ASSERT_EQ(store->promoTimers().size(), 1u);
    // The banner kept must be the one hanging in the row now shown, not one left from the earlier
    // reply.
    EXPECT_EQ(store->promoBanners()[0]->parent(), store->topPromoHolder()->getChildByName("display").get());

    // A banner asks for the promotion popup with its id only.
    replyResults("oracleMarket", market());
    delegate->calls.clear();
    click(at(store->topPromoHolder(), "display|promo_0"));
    auto popup = sceneParams("XRPromoPopup");
    ASSERT_EQ(popup.size(), 1u);
    // Compares the whole dictionary, so passing on the title or the duration along with the id
    // would fail.
    EXPECT_EQ(popup[0], Value::dictionary({{"promo_id", "1"}}));
    EXPECT_TRUE(delegate->sounds().empty());
}

TEST_F(OracleLayerTest, ALimitedPurchaseSaysWhatRemains) {
    struct Case {
        int left;
        const char* message;
    } cases[] = {
        {0, "You bought: BLADE!  No more are available for purchase."},
        {3, "You bought: BLADE!  Only 3 remain available for purchase."},
    };
    // Each case opens a store of its own, so the purchase starts from the same 3 left.
    for (const auto& c : cases) {
        auto store = openMarket();
        ASSERT_TRUE(store);
        delegate->calls.clear();
        // The id "11" is a string here and a number in the sale items, and the two have to match
        // for the remaining count to be found. The message is reworked too: "You bought:BLADE"
        // gains a space and an exclamation mark before the sentence about what remains.
        replyResults("oracle_purchase",
                     Value::dictionary({{"oracle_item_purchased", Value::dictionary({{"msg", "You bought:BLADE"},
                                                                                     {"info", Value::dictionary({{"id", "11"}})}})},
                                        {"player_oracle_sale_items", saleItems(c.left)}}));
        auto popups = delegate->callsNamed("baseLayer:showGenericPopup:");
        ASSERT_EQ(popups.size(), 1u);
        EXPECT_EQ(popups[0].args[0]["title"], Value("Congratulations!"));
        EXPECT_EQ(popups[0].args[0]["message"].stringValue(), c.message);
        // The reply's new sale items also refresh the offer behind the popup: with 0 left it reads
        // 5/5, with 3 left 2/5.
        EXPECT_EQ(textAt(store->marketContents(), "offer_asset_1|limit_txt"), "Limit: " + std::to_string(5 - c.left) + "/5");
    }
}

TEST_F(OracleLayerTest, TheCrateTabListsCratesThatOpenTheCrateScreen) {
    auto store = openMarket();
    ASSERT_TRUE(store);
    delegate->calls.clear();
    click(at(store->mV(), "oracle_buttons|crates_btn"));
    EXPECT_EQ(delegate->sceneRequests(), std::vector<std::string>{"oracleCrateDynamic"});
    // The market is taken away as soon as the tab is clicked, before the crates have arrived.
    EXPECT_TRUE(at(store->mV(), "menu")->children().empty());

    // The record the crate screen is to receive. The server's list has the image under
    // "img_notext", and the store passes it on as "link_image".
    auto crate = [](const char* id) {
        return Value::dictionary({{"id", id}, {"link_image", "placeholder/disc_red.png"}, {"title", id}});
    };
    auto serverCrate = [](const char* id) {
        return Value::dictionary({{"id", id}, {"img_notext", "placeholder/disc_red.png"}, {"title", id}});
    };
    reply("oracleCrateDynamic", Value::dictionary({{"list", Value::array({serverCrate("c1"), serverCrate("c2")})}}));
    auto holder = at(store->mV(), "menu|menu_crate|holder");
    ASSERT_TRUE(holder);
    ASSERT_EQ(holder->children().size(), 2u);
    std::vector<float> ys;
    for (const auto& child : holder->children()) ys.push_back(child->position().y);
    EXPECT_EQ(ys, (std::vector<float>{0, -80}));
    // Each crate takes 80, and a filled list adds a fixed 200, so two crates give 360. The empty
    // list at the end gives 0, without the 200.
    EXPECT_EQ(lastHeight(), 80 * 2 + 200);
    // The lit button takes the place of the plain one once the tab's list is shown.
    EXPECT_TRUE(at(store->mV(), "oracle_buttons|crates_btn_on")->isVisible());
    EXPECT_FALSE(at(store->mV(), "oracle_buttons|crates_btn")->isVisible());

    dataFactory->asked.clear();
    // Clicks the second crate, so handing over the first record for every row would be noticed.
    click(std::dynamic_pointer_cast<KTMovieClip>(holder->children()[1]));
    ASSERT_EQ(dataFactory->asked.size(), 1u);
    EXPECT_EQ(dataFactory->asked[0].first, "XRCrateLayer");
    EXPECT_EQ(dataFactory->asked[0].second, crate("c2"));

    reply("oracleCrateDynamic", Value::dictionary({{"list", Value::array()}}));
    EXPECT_EQ(lastHeight(), 0);
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}
