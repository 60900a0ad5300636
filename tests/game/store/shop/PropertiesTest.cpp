// The properties screen: its tiers, the income counter and its overload,
// collecting (and a failed collection), the hint bubble, a finished
// construction; the collect animation.

#include <gtest/gtest.h>

#include "ShopFixture.h"
#include "game/store/shop/XRPropertiesLayer.h"
#include "platform/foundation/Handlers.h"

using namespace shoptest;

// Builds server replies by hand, opens the properties screen on them and checks the texts, nodes,
// requests and popups that follow. header() gives the cash numbers, view() joins them with sale
// items and build slots, and open() shows the result. Time passes in two ways: moveNow() shifts
// the loop's clock without running a frame, while frames() lets timers and animations run. Replies
// to a collection go in through deliverReply(), so a test picks success or failure once the
// counter has grown. CollectWatcher is the collect animation's delegate and records its calls in
// order.
class CollectWatcher : public Object {
    XR_OBJECT(CollectWatcher, Object)
public:
    std::vector<std::string> calls;
    void closed(const Value&) { calls.push_back("closeCashCollectPopup:"); }
    void scrolled() { calls.push_back("scrollIntoPosition"); }
};
// The popup reaches its delegate by these names, so the strings must match what it sends,
// including the colon on the handler that takes an argument.
XR_HANDLERS(CollectWatcher, XR_HANDLER("closeCashCollectPopup:", closed), XR_HANDLER("scrollIntoPosition", scrolled));

namespace {

struct PropertiesTest : ShopFixture {
    // The income numbers of the properties' sale list, as the server sends them.
    static Value header(double collect, double max, double rate, double overload = 0.1) {
        // The hourly rate is fixed at 1800 while rate is counted per second, so the two agree at
        // 0.5 (0.5 * 3600 = 1800). The counter tests grow the cash by rate; the hourly figure
        // shows up in the overload text.
        return Value::dictionary({{"dialogue", "Collect your income."}, {"cash_rate_hourly", 1800}, {"cash_rate_hourly_bonus", 0}, {"cash_rate_no_round", rate},
                                  {"cash_amount", collect}, {"max_amount", max}, {"overload_scale", overload}});
    }
    // The properties' reply: an income property, the items given and the build slots.
    static Value view(const Value& head, const Value& items = Value::array(), const Value& slots = Value::dictionary()) {
        // The item list goes into a copy, so the header passed in stays without one.
        Value saleList = head.copy();
        // Item 1 heads the list in every reply, so there is an income property even when no items
        // are given.
        Value list = Value::array({saleItem(1, 0)});
        for (const Value& item : *items.asArray()) list.append(item);
        saleList.setObjectForKey(Value("item_list"), list);
        return Value::dictionary({{"player_sale_items", saleList},
                                  {"player_build_slots", Value::dictionary({{"slots", slots}})},
                                  {"property_under_construction", Value::dictionary({{"img", "placeholder/panel.png"}})},
                                  {"hint_text", "Buy new properties."}});
    }
    // A property under construction, and its build slot.
    static Value building() { return Value::array({saleItem(9, 0)}); }
    // The id 9 matches the item from building(), which ties the slot to its property. When gone
    // exceeds total, the slot's time_remaining is negative.
    static Value buildSlot(double gone, double total) { return Value::dictionary({{"s0", slot(9, gone, total)}}); }
    std::shared_ptr<XRPropertiesLayer> open(const Value& v) {
        auto p = showResults<XRPropertiesLayer>(v);
        EXPECT_TRUE(p);
        return p;
    }
    std::string headerText(const std::shared_ptr<XRPropertiesLayer>& p, const char* child) {
        return textAt(p->mV(), std::string("header|") + child);
    }
    // No frame runs here, so the text on screen is stale until updateCash() or frames() follows.
    void moveNow(double seconds) { loop->clock().setNow(loop->clock().now() + seconds); }
};

std::vector<std::string> tierTitles(const std::shared_ptr<XRPropertiesLayer>& p) {
    std::vector<std::string> out;
    for (const auto& t : p->planks()) out.push_back(featuretest::FeatureFixture::text(t->getChildByNameSequence("plank|info_txt")));
    return out;
}

}  // namespace

TEST_F(PropertiesTest, TheTiersFollowWhatIsBuiltAndOwned) {
    // Item 9 is the one the build slot refers to; item 8, with type 1500, is what keeps the
    // safehouse tier once something is under construction.
    const Value both = Value::array({saleItem(9, 0), saleItem(8, 0, Value::dictionary({{"type", 1500}}))});
    using V = std::vector<std::string>;
    EXPECT_EQ(tierTitles(open(view(header(0, 1000, 0)))), (V{"INCOME PROPERTIES", "SAFEHOUSE", "UPGRADE PROPERTIES"}));
    EXPECT_EQ(tierTitles(open(view(header(0, 1000, 0), both, buildSlot(0, 60)))),
              (V{"UNDER CONSTRUCTION", "INCOME PROPERTIES", "SAFEHOUSE", "UPGRADE PROPERTIES"}));
    // With a construction and no item of type 1500 the safehouse tier is gone, though the first
    // case shows it without such an item when nothing is being built.
    auto p = open(view(header(0, 1000, 0), building(), buildSlot(0, 60)));
    EXPECT_EQ(tierTitles(p), (V{"UNDER CONSTRUCTION", "INCOME PROPERTIES", "UPGRADE PROPERTIES"}));
    // The construction background and agent.
    EXPECT_TRUE(p->mV()->findChildByName("bg_sliding"));
    EXPECT_FALSE(p->mV()->findChildByName("bg_mansion"));
    EXPECT_EQ(p->propertiesInterface()->agent()->currentFrameLabel(), "construction");
    frames(20);
    for (const auto& t : p->planks()) EXPECT_TRUE(p->tierOpen(t));
    EXPECT_EQ(delegate->callsNamed("baseLayer:setTitleString:").back().args.at(0), Value("PROPERTIES"));
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

TEST_F(PropertiesTest, TheCounterGrowsSlowerPastTheLimitAndShowsTheOverload) {
    auto p = open(view(header(900, 1000, 0.5)));
    moveNow(100);
    p->updateCash();
    // Below the limit the full rate counts: 900 + 100 s * 0.5 = 950.
    EXPECT_EQ(headerText(p, "collect_txt"), "$950");
    EXPECT_EQ(headerText(p, "max_txt"), "(Max: $1,000)");
    moveNow(300);
    p->updateCash();
    // After 400 s the full rate would give 900 + 200 = 1,100. The 100 above the limit of 1,000
    // count at the overload scale of 0.1, which leaves 1,010.
    EXPECT_EQ(headerText(p, "collect_txt"), "$1,010");
    auto head = p->propertiesInterface()->header();
    EXPECT_TRUE(shown(head->collect_overload()));
    EXPECT_FALSE(shown(head->collect_progress()));
    // The hourly 1,800 times the scale of 0.1 gives the $180.
    EXPECT_EQ(headerText(p, "max_txt"), "Storage Overload! Only $180/hr can be stored.");
    EXPECT_EQ(std::dynamic_pointer_cast<KTLabel>(head->max_txt())->textColor(), (sg::Color3B{255, 0, 0}));
}

TEST_F(PropertiesTest, TheCounterRunsEverySecondOnlyWithARate) {
    auto still = open(view(header(100, 1000, 0)));
    moveNow(50);
    // 70 frames last longer than one second, so a running counter would have updated by itself;
    // updateCash() is not called in this test.
    frames(70);
    EXPECT_EQ(headerText(still, "collect_txt"), "$100");
    auto running = open(view(header(100, 1000, 1)));
    moveNow(49);   // and 70 frames' 1.2 s
    frames(70);
    EXPECT_EQ(headerText(running, "collect_txt"), "$150");
}

TEST_F(PropertiesTest, ACollectionEmptiesTheCounterAndPlaysTheAnimation) {
    auto p = open(view(header(900, 1000, 0.5)));
    moveNow(400);
    p->updateCash();
    // Taken while the storage is overloaded, to show further down that collecting leaves this text
    // as it was, even though the overload node is hidden.
    const std::string max = headerText(p, "max_txt");
    click(at(p->mV(), "header|collect_btn"));
    // The click submits the action once; the counter is checked after the reply is delivered by
    // hand.
    EXPECT_EQ(submittedNamed("collect_cash_reserve").size(), 1u);
    ASSERT_TRUE(deliverReply(parseJson(
        R"({"action":"collect_cash_reserve","results":{"collect_cash_reserve":{"success":true,"msg":"Collected $1,010","cash_time":5}}})")));
    EXPECT_EQ(headerText(p, "collect_txt"), "$0");
    EXPECT_EQ(headerText(p, "max_txt"), max);
    EXPECT_FALSE(shown(p->propertiesInterface()->header()->collect_overload()));
    EXPECT_EQ(delegate->sceneRequests(), std::vector<std::string>{"XRCashCollectPopup"});
    EXPECT_EQ(p->lastAmount(), 0);
}

TEST_F(PropertiesTest, ACollectionWithoutAMessageIsStillACollection) {
    auto p = open(view(header(900, 1000, 0.5)));
    moveNow(400);
    p->updateCash();
    // Nothing is clicked here: the reply alone empties the counter, and its success flag decides
    // even with no msg.
    ASSERT_TRUE(deliverReply(parseJson(R"({"action":"collect_cash_reserve","results":{"collect_cash_reserve":{"success":true,"cash_time":5}}})")));
    EXPECT_EQ(headerText(p, "collect_txt"), "$0");
    EXPECT_EQ(p->lastAmount(), 0);
    EXPECT_EQ(delegate->sceneRequests(), std::vector<std::string>{"XRCashCollectPopup"});
    EXPECT_TRUE(delegate->callsNamed("baseLayer:showGenericPopup:").empty());
}

TEST_F(PropertiesTest, AFailedCollectionKeepsTheCashAndSaysWhy) {
    auto p = open(view(header(900, 1000, 0.5)));
    moveNow(400);
    p->updateCash();
    const double start = p->startTime();
    ASSERT_TRUE(deliverReply(parseJson(R"({"action":"collect_cash_reserve","results":{"collect_cash_reserve":{"success":false,"msg":"no"}}})")));
    EXPECT_EQ(headerText(p, "collect_txt"), "$1,010");
    // The base stays at the 900 from the reply, not the 1,010 on display. Since the counter adds
    // the time since startTime to this base, both must stay unchanged together, or the 400 s
    // already passed would be lost or counted twice.
    EXPECT_EQ(p->lastAmount(), 900);
    EXPECT_EQ(p->startTime(), start);
    EXPECT_TRUE(delegate->sceneRequests().empty());
    auto popups = delegate->callsNamed("baseLayer:showGenericPopup:");
    ASSERT_EQ(popups.size(), 1u);
    // The player sees a fixed text, not the "no" from the reply.
    EXPECT_EQ(popups[0].args.at(0)["message"], Value("Oh oh! Something went wrong. Please try again later."));
}

TEST_F(PropertiesTest, TheHintOpensAfterTheEntryAndClosesItselfAfterEightSeconds) {
    auto p = open(view(header(0, 1000, 0)));
    auto ui = p->propertiesInterface();
    click(ui->info_btn());
    EXPECT_TRUE(shown(ui->info_btn()));   // still entering
    frames(110);
    // Makes sure the entry is over, so that the second click tests the open hint and not the
    // ignored one above.
    ASSERT_GT(p->mV()->currentFrame(), XRPropertiesLayer::kEntryFrames);
    click(ui->info_btn());
    EXPECT_FALSE(shown(ui->info_btn()));
    EXPECT_EQ(ui->chat_bubble()->opacity(), 255);
    EXPECT_EQ(textAt(ui->chat_bubble(), "txt_wrapper|txt"), "Buy new properties.");
    // Eight seconds at 60 frames each, with 10 frames to spare.
    frames(60 * 8 + 10);
    EXPECT_TRUE(shown(ui->info_btn()));
    EXPECT_EQ(ui->chat_bubble()->opacity(), 0);
}

TEST_F(PropertiesTest, AFinishedConstructionAsksForTheScreenAgain) {
    auto p = open(view(header(0, 1000, 0), building(), buildSlot(0, 1)));
    // About 1.7 s, enough for the one-second construction to run out while the screen is open.
    frames(100);
    EXPECT_EQ(dataFactory->askedIds(), std::vector<std::string>{"propertyData"});
}

TEST_F(PropertiesTest, AConstructionAlreadyOverCompletesItsPlankAndAsksForTheScreenAgain) {
    // Over before its countdown starts: it finishes before its plank stands in its tier.
    auto p = open(view(header(0, 1000, 0), building(), buildSlot(120, 60)));
    frames(20);
    EXPECT_EQ(dataFactory->askedIds(), std::vector<std::string>{"propertyData"});
    // The timer's entry outlives the finish, and its first member is the node name by which the
    // plank is found in the tiers below.
    ASSERT_EQ(p->timers().size(), 1u);
    sg::NodePtr plank;
    for (const auto& tier : p->planks())
        if (auto clip = std::dynamic_pointer_cast<KTMovieClip>(tier); clip && !plank) plank = clip->findChildByName(p->timers()[0].first);
    ASSERT_TRUE(plank);
    EXPECT_EQ(textAt(plank, "asset|contents|info_txt2"), "Done!");
    EXPECT_FALSE(shown(at(plank, "asset|contents|building_progress")));
}

TEST_F(PropertiesTest, TheCollectAnimationClosesAtItsEnd) {
    auto popup = show<XRCashCollectPopup>();
    ASSERT_TRUE(popup);
    auto watcher = make<CollectWatcher>();
    // The delegate is set before configuring, so that the scroll call, expected first, is recorded
    // too.
    popup->setPopupDelegate(watcher);
    popup->configureWithDictionary(Value());
    frames(60);
    EXPECT_EQ(watcher->calls, (std::vector<std::string>{"scrollIntoPosition", "closeCashCollectPopup:"}));
}
