// The daily login calendar's claim and day markers, the odds list and the
// profile's scratcher plank, against the sample library.

#include <gtest/gtest.h>

#include "game/store/promotions/XRDailyPromoLayer.h"
#include "framework/ui/text/KTLabel.h"
#include "game/store/promotions/XRScratchOddsPopup.h"
#include "tests/support/FeatureFixture.h"

namespace {

using featuretest::FeatureFixture;

// Runs the daily login calendar, the scratcher odds list and the profile's scratcher plank on
// sample layouts, with time moved by hand. Popups are shown from dictionaries, then their clips
// are looked up by path below the popup's contents and checked for frame, position, text and
// colour. The calendar tests turn on how much time has passed: the claim is sent by closing early
// or by the popup's own delay, and in both cases once. Submissions are read from dataFactory,
// sounds and closes from delegate.
struct DailyAndOddsTest : FeatureFixture {
    void SetUp() override {
        FeatureFixture::SetUp();
        useLibraries("tests/game/store/promotions/layouts");
    }
    // Builds a calendar of ten days in which day 6 has no reward entry, so one prize stays without
    // a picture. The argument is both the streak and the reward's day, and that day is what the
    // claim sends back.
    static Value daily(int inRow) {
        Value rewards = Value::dictionary();
        for (int k = 1; k <= 10; ++k)
            if (k != 6) rewards.setObjectForKey(Value(std::to_string(k)), Value::dictionary({{"img", "placeholder/disc_blue.png"}}));
        return Value::dictionary({{"reward_info", Value::dictionary({{"day", Value(inRow)}})},
                                  {"promo_img", "placeholder/panel.png"},
                                  {"weekly_rewards", rewards},
                                  {"days_in_row", Value(inRow)},
                                  {"time_left", "5h 10m"}});
    }
    // The path is relative to the popup's contents, so "title_txt" reads
    // centered_contents|popup|title_txt.
    template <class T>
    static std::string textAt(const std::shared_ptr<T>& p, const std::string& path) {
        return text(p->mV()->getChildByNameSequence("centered_contents|popup|" + path));
    }
    // The director animates only while the loop advances and is stopped again before returning, so
    // a test decides how much time lies between two checks.
    void seconds(double s) {
        auto& director = sg::Director::shared();
        director.startAnimation();
        loop->advance(s);
        director.stopAnimation();
    }
    // Gives null when the path leads nowhere or to a node that is not a KTMovieClip, such as a
    // label.
    template <class T>
    static std::shared_ptr<KTMovieClip> at(const std::shared_ptr<T>& p, const std::string& path) {
        return std::dynamic_pointer_cast<KTMovieClip>(p->mV()->getChildByNameSequence("centered_contents|popup|" + path));
    }
};

TEST_F(DailyAndOddsTest, ClosingEarlyClaimsOnceBeforeClosing) {
    auto popup = showResults<XRDailyPromoLayer>(daily(4));
    ASSERT_TRUE(popup);
    EXPECT_EQ(textAt(popup, "time_txt"), "5h 10m");
    EXPECT_EQ(textAt(popup, "title_txt"), "DAILY LOGIN BONUS");
    // Stays short of the three seconds after which the claim goes by itself, so the submission
    // below is owed to the close button.
    seconds(2.5);
    EXPECT_TRUE(dataFactory->submittedIds().empty());
    click(at(popup, "close_btn"));
    ASSERT_EQ(dataFactory->submittedIds(), std::vector<std::string>{"claim_daily"});
    EXPECT_EQ(dataFactory->submitted[0].second, Value::dictionary({{"day", Value(4)}}));
    EXPECT_TRUE(delegate->called("basePopupClose:withAnimation:end:"));
    EXPECT_TRUE(delegate->sounds().empty());
    // Long enough to pass the popup's own claim time as well as the closing animation; the count
    // must still be one.
    seconds(5);
    EXPECT_EQ(dataFactory->submittedIds().size(), 1u);
    // The shell let it go once its close had played.
    EXPECT_TRUE(shell->popups.empty());
    // The test's own pointer keeps the popup alive here, which is why its parent can still be
    // asked for after the shell dropped it.
    EXPECT_FALSE(popup->parent());
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

TEST_F(DailyAndOddsTest, TheClaimGoesByItselfAfterThreeSeconds) {
    auto popup = showResults<XRDailyPromoLayer>(daily(1));
    ASSERT_TRUE(popup);
    seconds(3.1);
    EXPECT_EQ(dataFactory->submittedIds(), std::vector<std::string>{"claim_daily"});
    // Closing after the automatic claim must not send a second one.
    click(at(popup, "close_btn"));
    EXPECT_EQ(dataFactory->submittedIds().size(), 1u);
}

TEST_F(DailyAndOddsTest, DaysBeforeTodayAreDoneTodayPlaysAndLaterDaysWait) {
    auto popup = showResults<XRDailyPromoLayer>(daily(4));
    ASSERT_TRUE(popup);
    for (int k = 1; k <= 10; ++k) {
        auto day = at(popup, "day_" + std::to_string(k));
        if (k < 4) {
            // Frames count from zero, so a finished day rests on frameCount() - 1. With a streak
            // of 4 that holds for days 1 to 3, day 4 plays, and days 5 to 10 stand still.
            EXPECT_EQ(day->currentFrame(), day->frameCount() - 1) << k;
            EXPECT_FALSE(day->playing()) << k;
        } else {
            EXPECT_EQ(day->playing(), k == 4) << k;
        }
    }
    // holderContents is the child a holder gains with its picture. Day 6 has no reward entry and
    // so gains none, while its neighbour day 5 does.
    EXPECT_FALSE(at(popup, "prize_6")->getChildByName("holderContents"));
    EXPECT_TRUE(at(popup, "prize_5")->getChildByName("holderContents"));
    EXPECT_TRUE(at(popup, "dailybg_holder")->getChildByName("holderContents"));
}

TEST_F(DailyAndOddsTest, OddsGroupsAndPrizesStackDownwards) {
    // The colour key is left out altogether when no colour is passed, which is the case that must
    // fall back to white.
    auto prize = [](const char* name, Value color = Value()) {
        Value p = Value::dictionary({{"name", Value(name)}, {"odds", "1:10"}, {"index", Value(1)}});
        if (!color.isAbsent()) p.setObjectForKey(Value("color"), color);
        return p;
    };
    const Value groups = Value::array(
        {Value::dictionary({{"header", "Gold"},
                            {"prizes", Value::array({prize("a", Value::dictionary({{"r", Value(255)}, {"g", Value(0)}, {"b", Value(16)}})),
                                                     prize("b"), prize("c")})}}),
         Value::dictionary({{"header", "Silver"}, {"prizes", Value::array({prize("d"), prize("e")})}}),
         Value::dictionary({{"header", "Empty"}, {"prizes", Value::array()}})});
    auto popup = show<XRScratchOddsPopup>(Value::dictionary({{"title", "ODDS"}, {"scratcher_groups", groups}}));
    ASSERT_TRUE(popup);
    EXPECT_EQ(textAt(popup, "title_txt"), "ODDS");
    auto y = [&](const std::string& name) { return at(popup, "odds_scroll|" + name)->position(); };
    // A group takes 50 for its header and 12 for each prize. Gold starts at 0 with prizes at -50,
    // -62 and -74, so Silver starts at -50 - 3 * 12 = -86. Silver's two prizes follow at -136 and
    // -148, which puts the empty group at -86 - 50 - 24 = -160.
    EXPECT_FLOAT_EQ(y("plank_group_0").y, 0);
    EXPECT_FLOAT_EQ(y("plank_group_1").y, -86);
    EXPECT_FLOAT_EQ(y("plank_group_2").y, -160);
    const float prizes[] = {-50, -62, -74};
    for (int p = 0; p < 3; ++p) {
        EXPECT_FLOAT_EQ(y("plank_prize_0_" + std::to_string(p)).y, prizes[p]);
        EXPECT_FLOAT_EQ(y("plank_prize_0_" + std::to_string(p)).x, 10);
    }
    EXPECT_FLOAT_EQ(y("plank_prize_1_0").y, -136);
    EXPECT_FLOAT_EQ(y("plank_prize_1_1").y, -148);
    EXPECT_EQ(textAt(popup, "odds_scroll|plank_group_1|title_txt"), "Silver");
    EXPECT_EQ(textAt(popup, "odds_scroll|plank_prize_0_1|prize_txt"), "b");

    auto label = [&](const std::string& path) {
        return std::dynamic_pointer_cast<KTLabel>(popup->mV()->getChildByNameSequence("centered_contents|popup|odds_scroll|" + path));
    };
    ASSERT_TRUE(label("plank_prize_0_0|odds_txt"));
    // The prize's colour covers its odds and its number alike; the next prize has none and stays
    // white.
    EXPECT_EQ(label("plank_prize_0_0|odds_txt")->textColor(), (sg::Color3B{255, 0, 16}));
    EXPECT_EQ(label("plank_prize_0_0|number_txt")->textColor(), (sg::Color3B{255, 0, 16}));
    EXPECT_EQ(label("plank_prize_0_1|odds_txt")->textColor(), (sg::Color3B{255, 255, 255}));
    click(at(popup, "close_btn"));
    EXPECT_EQ(delegate->sounds(), std::vector<std::string>{"click"});
    EXPECT_TRUE(delegate->called("basePopupClose:withAnimation:end:"));
}

TEST_F(DailyAndOddsTest, TheProfilePlankShowsItsCount) {
    auto popup = show<XRScratchOddsPopup>(Value::dictionary({{"title", "ODDS"}}));
    ASSERT_TRUE(popup);
    // The plank is taken by link name from the popup's library, and the popup is then passed as
    // its loader. The popup itself needs no groups for this.
    auto plank = std::dynamic_pointer_cast<XRProfileScratchers>(popup->getAssetForLinkName("plank_scratchers"));
    ASSERT_TRUE(plank);
    plank->configureWithDictionaryAndLoader(
        Value::dictionary({{"scratcher_desc", "Gold cards"}, {"amt", Value(3)}, {"profile_img", "placeholder/panel.png"}}), popup);
    EXPECT_EQ(text(plank->getChildByNameSequence("use_scratcher|btn|txt")), "SCRATCH");
    EXPECT_EQ(text(plank->getChildByName("total_title_txt")), "Total:");
    EXPECT_EQ(text(plank->getChildByName("total_txt")), "3");
    EXPECT_EQ(text(plank->getChildByName("info_txt")), "Gold cards");
    EXPECT_TRUE(std::dynamic_pointer_cast<KTMovieClip>(plank->getChildByName("scratcher_img_holder"))->getChildByName("holderContents"));
}

}  // namespace
