// The open-recruitment switch and the banner change popup.

#include <gtest/gtest.h>

#include "game/alliance/manage/XREmpireBannerPopups.h"
#include "tests/game/alliance/manage/ManageFixture.h"

using namespace managetest;

namespace {

// The shell opens the recruitment popup itself with the settings popup's
// row (no reply names it): openRecruitment() takes that way.
struct RecruitmentAndBannerTest : ManageTest {
    // Submissions pile up over the rounds of a test, so the latest one counts; an empty value
    // means that nothing was sent.
    Value sentRecruitment() {
        const auto sent = submittedParams("change_open_recruitment");
        return sent.empty() ? Value() : sent.back()["open_recruitment"];
    }
};

// The switch's state goes out whether or not it was touched. In the last part a switch opened off
// and tapped once is sent as true, so the value follows the switch and not the row the popup was
// opened with.
TEST_F(RecruitmentAndBannerTest, ConfirmSendsTheSwitchEvenUnchanged) {
    for (bool open : {true, false}) {
        auto popup = openRecruitment(*this, open);
        ASSERT_TRUE(popup);
        auto toggle = at(popup->contents(), "on_off_toggle_recruitment");
        EXPECT_EQ(toggle->currentFrame(), toggle->getFrameIndexFromLabel(open ? "toggle_on" : "toggle_off"));
        EXPECT_EQ(textAt(popup->contents(), "confirm_btn|btn|txt"), "CONFIRM");
        // Getting here took a tap in the settings popup; clearing keeps earlier calls out of the
        // sound and close checks.
        delegate->calls.clear();
        click(at(popup->contents(), "confirm_btn"));
        EXPECT_EQ(sentRecruitment(), Value(open));
        EXPECT_EQ(delegate->sounds(), std::vector<std::string>{"click"});
        EXPECT_TRUE(closed());
        settle();
    }
    auto popup = openRecruitment(*this, false);
    ASSERT_TRUE(popup);
    click(at(popup->contents(), "on_off_toggle_recruitment"));
    click(at(popup->contents(), "confirm_btn"));
    EXPECT_EQ(sentRecruitment(), Value(true));
    expectNoMisses();
}

TEST_F(RecruitmentAndBannerTest, ExitAndCloseSendNothing) {
    for (const char* name : {"exit_btn", "close_btn"}) {
        auto popup = openRecruitment(*this, true);
        ASSERT_TRUE(popup);
        // The switch is turned first, so there is a change that either button has to drop.
        click(at(popup->contents(), "on_off_toggle_recruitment"));
        click(at(popup->contents(), name));
        EXPECT_TRUE(dataFactory->submitted.empty()) << name;
        EXPECT_TRUE(closed()) << name;
        settle();
    }
}

Value banners(int n) {
    Value list = Value::array();
    for (int i = 0; i < n; ++i) list.append(Value("b" + std::to_string(i) + ".png"));
    return list;
}

TEST_F(RecruitmentAndBannerTest, TheBannerPopupOpensOnTheCurrentBanner) {
    auto popup = show<XREmpireChangeBannerPopup>(Value::dictionary({{"banners", banners(6)}, {"cur_banner_index", 3}}));
    ASSERT_TRUE(popup);
    auto strip = popup->strip();
    ASSERT_TRUE(strip);
    auto third = strip->getChildByName("banner_3");
    ASSERT_TRUE(third);
    EXPECT_FLOAT_EQ(third->position().y, 0.f);
    EXPECT_FLOAT_EQ(third->scaleX(), 1.f);
    // A banner's position is relative to the strip, and the strip slides, so the sum is where the
    // banner stands. The chosen one belongs at x 80.
    EXPECT_FLOAT_EQ(strip->position().x + third->position().x, 80.f);
    // The dictionary above names no cost, so this price does not come from it.
    EXPECT_EQ(textAt(popup->contents(), "cost_txt"), "Cost 20 Power Credits");

    click(at(popup->contents(), "left_btn"));
    // The slide takes time. One step left from 3 brings banner 2 to x 80, and 2 is then the index
    // the change button submits.
    seconds(0.2);
    EXPECT_FLOAT_EQ(strip->position().x + strip->getChildByName("banner_2")->position().x, 80.f);
    click(at(popup->contents(), "change_btn"));
    const auto sent = submittedParams("empire_change_banner_action");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["selectedBannerIndex"], Value(2));
    EXPECT_EQ(sent[0]["banners"].count(), 6u);  // the configure dictionary goes along
    EXPECT_EQ(delegate->sounds(), (std::vector<std::string>{"click", "click"}));
    EXPECT_TRUE(closed());
    expectNoMisses();
}

TEST_F(RecruitmentAndBannerTest, TheBannerPopupsCloseAndExitClickAndSendNothing) {
    for (const char* name : {"close_btn", "exit_btn"}) {
        auto popup = show<XREmpireChangeBannerPopup>(Value::dictionary({{"banners", banners(3)}, {"cur_banner_index", 0}}));
        ASSERT_TRUE(popup);
        click(at(popup->contents(), "right_btn"));
        seconds(0.2);
        // The arrow's own click is cleared away, leaving the closing button's sound to be checked.
        // The move from banner 0 to 1 must not be sent.
        delegate->calls.clear();
        click(at(popup->contents(), name));
        EXPECT_EQ(delegate->sounds(), std::vector<std::string>{"click"}) << name;
        EXPECT_TRUE(closed()) << name;
        EXPECT_TRUE(dataFactory->submitted.empty()) << name;
        settle();
    }
}

// With an empty list the arrows have nowhere to go, while the change button still submits the
// index the popup was opened with, 4.
TEST_F(RecruitmentAndBannerTest, WithoutBannersTheArrowsAreSilentAndChangeKeepsTheCurrentIndex) {
    auto popup = show<XREmpireChangeBannerPopup>(Value::dictionary({{"banners", Value::array()}, {"cur_banner_index", 4}}));
    ASSERT_TRUE(popup);
    click(at(popup->contents(), "left_btn"));
    click(at(popup->contents(), "right_btn"));
    EXPECT_TRUE(delegate->sounds().empty());
    click(at(popup->contents(), "change_btn"));
    ASSERT_EQ(submittedParams("empire_change_banner_action").size(), 1u);
    EXPECT_EQ(submittedParams("empire_change_banner_action")[0]["selectedBannerIndex"], Value(4));
}

// The strip does not wrap around. With two banners, right at index 1 is silent, left goes to 0
// with a click, and left again is silent, so there is one sound in all.
TEST_F(RecruitmentAndBannerTest, TheLastAndFirstBannersStopTheArrowsWithoutAClick) {
    auto popup = show<XREmpireChangeBannerPopup>(Value::dictionary({{"banners", banners(2)}, {"cur_banner_index", 1}}));
    ASSERT_TRUE(popup);
    click(at(popup->contents(), "right_btn"));
    EXPECT_TRUE(delegate->sounds().empty());
    click(at(popup->contents(), "left_btn"));
    // The second press should meet a strip at rest on banner 0.
    seconds(0.2);
    click(at(popup->contents(), "left_btn"));
    EXPECT_EQ(delegate->sounds(), std::vector<std::string>{"click"});
    EXPECT_EQ(popup->bannerIndex(), 0u);
}

}  // namespace
