// The favor pack popup: its planks from the pack records, a tap that buys the
// pack's product and closes, and the end of the purchase.

#include <gtest/gtest.h>

#include "game/data/XRGameSeams.h"
#include "game/store/premium/XRFavorPackPopup.h"
#include "tests/support/FeatureFixture.h"

namespace {

// Records what a screen asks the purchase manager.
struct RecordingPurchases : KTInAppPurchase {
    struct Buy {
        std::string product;
        ObjectPtr target;
        std::string selector;
    };
    // Kept in the order of the requests, so a test can check both how many purchases were asked
    // for and which product each one named.
    std::vector<Buy> buys;
    bool buyProductForTargetAndSelector(const std::string& product, const ObjectPtr& target,
                                        const std::string& selector) override {
        // Reports the purchase as accepted but calls nothing back. The result arrives only when a
        // test calls `purchasedFavorPack` itself, which lets it choose the moment and the outcome.
        buys.push_back({product, target, selector});
        return true;
    }
};

// A pack as the server lists it.
Value pack(const char* product, const char* description, const char* price) {
    // The price comes without a currency sign; the popup is expected to add it, so "0.99" reads
    // "$0.99" on the plank.
    return Value::dictionary({{"iap_product_id", product}, {"description", description}, {"dollar", price},
                              {"image_url", "placeholder/disc_blue.png"}, {"title", "info"}});
}

struct FavorPackPopupTest : featuretest::FeatureFixture {
    void SetUp() override {
        FeatureFixture::SetUp();
        library("oracle/popup_buy_favor.xml",
                xrtest::readWholeFile(xrtest::sourceTree() / "tests/game/shell/layouts/popup_buy_favor.txt"));
        purchases = std::make_shared<RecordingPurchases>();
        // The purchase manager is shared by the whole process, so the recorder is put in place
        // before a test opens its popup.
        KTInAppPurchase::setSharedInstance(purchases);
    }
    void TearDown() override {
        // Takes the recorder out again, so that a later test in the same process does not send its
        // purchases to this one.
        KTInAppPurchase::setSharedInstance(nullptr);
        FeatureFixture::TearDown();
    }
    // The packs, the balance and the promotion line lie in three separate sections of the reply.
    // Only the packs vary between tests; the balance of 42 and the promotion text are fixed and
    // checked by value.
    std::shared_ptr<XRFavorPackPopup> open(Value packs) {
        return showResults<XRFavorPackPopup>(
            Value::dictionary({{"favor_points_denominations", Value::dictionary({{"amounts", packs}})},
                               {"player_oracle_sale_items", Value::dictionary({{"owned_favor", 42}})},
                               {"promo_txt", Value::dictionary({{"txt", "Double credits today!"}})}}));
    }
    std::shared_ptr<RecordingPurchases> purchases;
};

}  // namespace

TEST_F(FavorPackPopupTest, EachPackGetsAPlankInTheScrollingHolder) {
    auto popup = open(Value::array({pack("p.100", "100 credits", "0.99"), pack("p.550", "550 credits", "4.99")}));
    ASSERT_TRUE(popup);
    frames(30);
    auto body = popup->body();
    ASSERT_TRUE(body) << ::testing::PrintToString(misses());
    EXPECT_EQ(text(body->getChildByName("title")), "POWER POINT OPTIONS");
    EXPECT_EQ(text(body->getChildByName("your_favor_txt")), "YOUR POWER:");
    EXPECT_EQ(text(body->getChildByName("txt")), "42");
    EXPECT_EQ(text(body->getChildByName("time_txt")), "Double credits today!");

    auto holder = std::dynamic_pointer_cast<KTMovieClip>(body->getChildByName("holder"));
    ASSERT_TRUE(holder);
    std::vector<float> ys;
    std::vector<std::string> titles, prices;
    for (const auto& node : holder->children()) {
        auto child = std::dynamic_pointer_cast<KTMovieClip>(node);
        auto plank = child ? std::dynamic_pointer_cast<KTMovieClip>(child->getChildByName("plank")) : nullptr;
        // The holder may have children that are not packs; only those with a "plank" clip inside
        // are counted.
        if (!plank) continue;
        ys.push_back(child->position().y);
        EXPECT_EQ(child->position().x, 5);
        titles.push_back(text(plank->getChildByName("title_txt")));
        prices.push_back(text(plank->getChildByName("cost_txt")));
        // The icon holder stays hidden even though each pack record names an image.
        EXPECT_FALSE(plank->getChildByName("icon_holder")->isVisible());
    }
    // The planks lie 98 apart, going down from -2. Two of them give the holder its height of 2 *
    // 98 = 196, checked below.
    EXPECT_EQ(ys, (std::vector<float>{-2, -100}));
    EXPECT_EQ(titles, (std::vector<std::string>{"100 credits", "550 credits"}));
    EXPECT_EQ(prices, (std::vector<std::string>{"$0.99", "$4.99"}));
    EXPECT_EQ(holder->getContentSize().height, 196);
    // The height is the one computed from the planks, so the holder must not size itself by its
    // contents.
    EXPECT_FALSE(holder->scrollAutoSize());
    EXPECT_EQ(delegate->sounds(), std::vector<std::string>{"favor_point_options"});
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

TEST_F(FavorPackPopupTest, ATapBuysThePackAndClosesTheSuccessShowsTheServersPopupAndTheStore) {
    auto popup = open(Value::array({pack("p.100", "100 credits", "0.99"), pack("p.550", "550 credits", "4.99")}));
    ASSERT_TRUE(popup);
    frames(30);
    auto holder = popup->body()->getChildByName("holder");
    // Asserted rather than expected, because the next line indexes the second child.
    ASSERT_EQ(holder->children().size(), 2u);
    // Taps the second pack, so a popup that bought the first one whatever was tapped would fail on
    // the product.
    click(std::dynamic_pointer_cast<KTMovieClip>(holder->children()[1])->getChildByName("plank"));
    ASSERT_EQ(purchases->buys.size(), 1u);
    EXPECT_EQ(purchases->buys[0].product, "p.550");
    // The popup names itself as the target, together with the selector the result is to be
    // delivered to.
    EXPECT_EQ(purchases->buys[0].target.get(), popup.get());
    EXPECT_EQ(purchases->buys[0].selector, "purchasedFavorPack:");
    // The popup asks to be closed on the tap itself: the recorder has sent no result by this
    // point.
    auto closes = delegate->callsNamed("basePopupClose:withAnimation:end:");
    ASSERT_EQ(closes.size(), 1u);
    EXPECT_EQ(closes[0].args[0], Value("close"));
    EXPECT_EQ(delegate->sounds().back(), "cancel_and_back_button_press");
    // The shell lets it go once its close has played.
    seconds(2);
    EXPECT_TRUE(shell->popups.empty());
    // The shell has let go of the popup, but the test's own pointer keeps it alive for the late
    // callbacks below.
    EXPECT_FALSE(popup->parent());

    // The manager calls back after the popup closed.
    delegate->calls.clear();
    // A failed purchase arrives with null data and must make no request at all, neither a popup
    // nor a change of screen.
    popup->purchasedFavorPack(Value::dictionary({{"success", false}, {"data", Value::null()}}));
    EXPECT_TRUE(delegate->calls.empty());
    const Value shown = Value::dictionary({{"title", "Thank you!"}, {"message", "You now have 100."}});
    popup->purchasedFavorPack(Value::dictionary(
        {{"success", true}, {"data", Value::dictionary({{"results", Value::dictionary({{"popup", shown}})}})}}));
    auto popups = delegate->callsNamed("baseLayer:showGenericPopup:");
    ASSERT_EQ(popups.size(), 1u);
    // The server's popup record is passed on unchanged, and the store is requested once as well,
    // so that it opens again after a successful purchase.
    EXPECT_EQ(popups[0].args[0], shown);
    EXPECT_EQ(delegate->sceneRequests(), std::vector<std::string>{"XROracleLayer"});
}
