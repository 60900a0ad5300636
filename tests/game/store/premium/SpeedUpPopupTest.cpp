// The speed-up popup's options, the button to the store beside the
// balance, and the prompt that opens the packs.

#include <gtest/gtest.h>

#include "framework/ui/text/KTLabel.h"
#include "game/store/premium/XRSpeedUpPopup.h"
#include "tests/support/FeatureFixture.h"

namespace {

// Shows the speed-up popup from a hand-built view, reads its texts and taps its buttons through
// the feature fixture. The view builder and the expectations share these labels, so option i of
// the view is checked against label i on screen. A tap shows its effect in two recorders:
// dataFactory holds what was submitted, delegate holds scene requests, closes and sounds. The last
// test does the same for the prompt shown when credits run out.
const char* kLabels[] = {"Complete Now!", "Reduce 30 minutes", "Reduce 2 hours", "Reduce 8 hours", "Reduce 24 hours"};

// The count is cut to five because kLabels has five entries: speedUpView(3) gives costs 10, 20 and
// 30, and speedUpView(7) stops at 50.
Value speedUpView(size_t costs, const char* balance = "120") {
    Value options = Value::array();
    for (size_t i = 0; i < std::min<size_t>(costs, 5); ++i)
        options.append(Value::dictionary({{"info_txt", kLabels[i]}, {"cost_txt", std::to_string(10 * (i + 1))}}));
    return Value::dictionary({{"favor_txt", balance}, {"slot", "7"}, {"options", options}});
}

struct SpeedUpPopupTest : featuretest::FeatureFixture {
    void SetUp() override {
        FeatureFixture::SetUp();
        // The first of each pair is the path the layout is registered under, the second the text
        // file that holds it.
        for (const auto& [path, file] : {std::pair{"pop_ups/popups.xml", "popups.txt"},
                                         std::pair{"oracle/popup_buy_favor.xml", "popup_buy_favor.txt"}})
            library(path, xrtest::readWholeFile(xrtest::sourceTree() / "tests/game/shell/layouts" / file));
    }
    // A popup that failed to show comes back null with no frames run, so each caller asserts it
    // before use.
    std::shared_ptr<XRSpeedUpPopup> open(const Value& view) {
        auto popup = showView<XRSpeedUpPopup>(view);
        if (popup) frames(10);
        return popup;
    }
};

}  // namespace

TEST_F(SpeedUpPopupTest, EachCostShowsItsOptionInOrderUpToFive) {
    struct Case {
        Value view;
        size_t shown;
    } cases[] = {{speedUpView(3), 3}, {speedUpView(7), 5}, {Value::dictionary({{"favor_txt", "1"}, {"slot", "7"}}), 0}};
    for (const auto& c : cases) {
        auto popup = open(c.view);
        ASSERT_TRUE(popup);
        auto body = popup->body();
        ASSERT_TRUE(body) << ::testing::PrintToString(misses());
        EXPECT_EQ(textAt(body, "name_txt"), "SPEED UP");
        for (size_t i = 0; i < 5; ++i) {
            // Clip names count from 1 and the labels from 0: i = 1 reads option_2, whose cost is
            // 20.
            auto option = at(body, "option_" + std::to_string(i + 1));
            ASSERT_TRUE(option);
            EXPECT_EQ(option->isVisible(), i < c.shown) << "option " << i + 1 << " of " << c.shown;
            if (i < c.shown) {
                EXPECT_EQ(textAt(option, "info_txt"), kLabels[i]);
                EXPECT_EQ(textAt(option, "cost_txt"), std::to_string(10 * (i + 1)));
                EXPECT_EQ(textAt(option, "buy_btn|btn|txt"), "PURCHASE");
            }
        }
    }
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

TEST_F(SpeedUpPopupTest, AnOptionSendsItsSelectionAndSlotOnceAndCloses) {
    auto popup = open(speedUpView(3));
    ASSERT_TRUE(popup);
    click(at(popup->body(), "option_2|buy_btn"));
    EXPECT_EQ(dataFactory->submittedIds(), std::vector<std::string>{"speed_up"});
    // The second option sends 1, its index from zero, as a 64-bit integer, while the slot goes
    // back as the string the view held.
    EXPECT_EQ(submittedParams("speed_up")[0],
              Value::dictionary({{"selection", Value::integer64(1)}, {"slot", "7"}}));
    auto closes = delegate->callsNamed("basePopupClose:withAnimation:end:");
    ASSERT_EQ(closes.size(), 1u);
    EXPECT_EQ(closes[0].args[0], Value("close"));
}

TEST_F(SpeedUpPopupTest, GetMoreStandsBesideTheBalanceAndOpensTheStore) {
    for (const char* balance : {"5", "1234567890"}) {
        auto popup = open(speedUpView(1, balance));
        ASSERT_TRUE(popup);
        auto body = popup->body();
        auto wrapper = at(body, "favor_txt_wrapper");
        auto label = std::dynamic_pointer_cast<KTLabel>(wrapper->getChildByName("txt"));
        ASSERT_TRUE(label);
        EXPECT_EQ(text(label), balance);
        EXPECT_GT(label->dimensions().width, 0);
        // The button sits 2 past the measured text. A one-digit and a ten-digit balance are both
        // tried, so a fixed position could not pass.
        EXPECT_EQ(at(body, "buy_favor_btn")->position().x, wrapper->position().x + label->dimensions().width + 2);
        EXPECT_EQ(textAt(body, "buy_favor_btn|btn|txt"), "Get More");
    }
    auto popup = open(speedUpView(1));
    // Drops what opening recorded, so the scene request below can only come from the tap.
    delegate->calls.clear();
    click(at(popup->body(), "buy_favor_btn"));
    EXPECT_EQ(delegate->sceneRequests(), std::vector<std::string>{"XROracleLayer"});
    EXPECT_TRUE(delegate->called("basePopupClose:withAnimation:end:"));
    EXPECT_TRUE(dataFactory->submitted.empty());
}

TEST_F(SpeedUpPopupTest, ThePromptOpensThePacks) {
    auto prompt = showView<XRGetFPPromptPopup>(Value::dictionary());
    ASSERT_TRUE(prompt);
    frames(10);
    auto body = at(prompt->mV(), "centered_contents|popup");
    ASSERT_TRUE(body) << ::testing::PrintToString(misses());
    EXPECT_EQ(textAt(body, "name_txt"), "NOT ENOUGH POWER CREDITS");
    EXPECT_EQ(textAt(body, "txt"), "DO YOU WANT TO GET MORE?");
    EXPECT_EQ(textAt(body, "favor_btn|favor_txt"), "ENTER MARKET");
    click(at(body, "favor_btn"));
    ASSERT_EQ(dataFactory->submittedIds(), std::vector<std::string>{"XRFavorPackPopup"});
    // The packs are asked for by id alone; the submission carries nil instead of a dictionary.
    EXPECT_TRUE(dataFactory->submitted[0].second.isNil());
    EXPECT_EQ(delegate->sounds(), std::vector<std::string>{"click"});
    EXPECT_TRUE(delegate->called("basePopupClose:withAnimation:end:"));
}
