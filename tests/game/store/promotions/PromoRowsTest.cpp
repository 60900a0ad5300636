// The promotion rows of a screen (filling, looping, cycling on the test
// clock, taps), the two banners with their countdowns, and the promotion
// popup.

#include <gtest/gtest.h>

#include "framework/ui/text/KTLabel.h"
#include "platform/foundation/Clock.h"
#include "game/store/promotions/XRPromoBanner.h"
#include "game/store/promotions/XRPromoLayer.h"
#include "game/store/promotions/XRPromoPopup.h"
#include "tests/support/FeatureFixture.h"

namespace {

using featuretest::with;

// Two rows around 100 of the screen's own contents.
class PromoRowsTestLayer : public XRPromoLayer {
    XR_OBJECT(PromoRowsTestLayer, XRPromoLayer)
public:
    std::string libraryName() const override { return "promo/rows.xml"; }
    // Builds the screen from the "rows" symbol of kRows, which has the three clips top, contents
    // and bottom that the overrides below look up.
    bool initWithDictionary(const Value& d) override { return initWithLinkageAndDictionary("rows", d); }
    // The height of the screen without promotions. Each test with one filled row expects 100 + 40,
    // the 40 being a banner's height.
    float baseHeight() const override { return 100; }
    std::shared_ptr<KTMovieClip> topContents() const override { return clip("contents"); }
    std::shared_ptr<KTMovieClip> topPromoHolder() const override { return clip("top"); }
    std::shared_ptr<KTMovieClip> bottomPromoHolder() const override { return clip("bottom"); }
    // Keeps the total height that setPromos returns, so the tests can compare it with
    // baseHeight().
    void configureWithDictionary(const Value& d) override { height = setPromos(d); }
    // Gives null before the screen has its movie clip, and also when the name is missing or
    // belongs to another kind of node.
    std::shared_ptr<KTMovieClip> clip(const char* name) const {
        return mV() ? std::dynamic_pointer_cast<KTMovieClip>(mV()->getChildByName(name)) : nullptr;
    }
    // No real height is negative, so -1 shows that configureWithDictionary has not run.
    float height = -1;
};

// A banner 280 x 40 (its picture holder) with texts inside it; the corner banner alike.
constexpr const char* kRows = R"(fps 30
symbol frame clip holderWidth=280 holderHeight=40 holderY=-40
symbol caption text value= width=80 height=14 font=Verdana-Bold size=9 color=FFFFFF
symbol wrapper - class=XRLabelWrapper
  child txt caption
symbol dot clip holderWidth=8 holderHeight=8 holderY=-8
symbol promo_holder - class=XRPromoBanner export=1
  child icon_holder frame
  child orange_title_txt caption
  child red_title_txt caption
  child green_title_txt caption
  child blue_title_txt caption
  child banner_info_txt caption
  child status_txt_wrapper wrapper
  child time_txt_wrapper wrapper
  child indicator dot
  child txt caption
timeline promo_holder 1
  layer orange_title_txt
    key 0 x=10 y=-14
  layer red_title_txt
    key 0 x=10 y=-14
  layer green_title_txt
    key 0 x=10 y=-14
  layer blue_title_txt
    key 0 x=10 y=-14
  layer banner_info_txt
    key 0 x=100 y=-14
  layer status_txt_wrapper
    key 0 x=10 y=-40
  layer time_txt_wrapper
    key 0 x=100 y=-40
  layer indicator
    key 0 x=190 y=-30
  layer txt
    key 0 x=190 y=-14
symbol corner - class=XRLowerRightPromoBanner export=1
  child icon_holder frame
  child date_txt_wrapper wrapper
  child indicator dot
  child status_txt_wrapper wrapper
  child time_txt_wrapper wrapper
  child txt caption
timeline corner 1
  layer date_txt_wrapper
    key 0 x=10 y=-14
  layer status_txt_wrapper
    key 0 x=10 y=-40
  layer time_txt_wrapper
    key 0 x=100 y=-40
  layer indicator
    key 0 x=190 y=-30
  layer txt
    key 0 x=190 y=-14
symbol display - class=KTSegmentedScroller scrollX scrollRectX=0 scrollRectY=-40 scrollRectWidth=320 scrollRectHeight=40
symbol arrow clip holderWidth=10 holderHeight=40 holderY=-40
symbol row - class=XRPromoContainer
  child display display
  child fade_left arrow
  child fade_right arrow
timeline row 1
  layer fade_right
    key 0 x=310 y=0
symbol block clip holderWidth=320 holderHeight=100 holderY=-100
symbol rows clip export=1
  child top row
  child contents block
  child bottom row
timeline rows 1
  layer contents
    key 0 x=0 y=-10
  layer bottom
    key 0 x=0 y=-110
)";

// The id doubles as a title of type "blue", so a banner's blue_title_txt tells which promotion it
// shows. The given fields are then laid over these three.
Value promo(const char* id, featuretest::Fields fields = {}) {
    return with(Value::dictionary({{"promo_id", id}, {"banner_title", id}, {"banner_title_type", "blue"}}), fields);
}

struct PromoRowsTest : featuretest::FeatureFixture {
    void SetUp() override {
        FeatureFixture::SetUp();
        // The path must equal what PromoRowsTestLayer::libraryName() returns, or the screen would
        // not find its symbols.
        library("promo/rows.xml", kRows);
    }
    std::shared_ptr<PromoRowsTestLayer> open(const Value& promos) {
        auto screen = showView<PromoRowsTestLayer>(promos);  // a screen of this test's own: no parser knows it
        if (screen) frames(1);
        return screen;
    }
    static std::shared_ptr<KTSegmentedScroller> display(const std::shared_ptr<KTMovieClip>& row) {
        return std::dynamic_pointer_cast<KTSegmentedScroller>(row->getChildByName("display"));
    }
    // The banners of a row by name, their ids and x positions.
    static std::vector<std::pair<std::string, float>> banners(const std::shared_ptr<KTMovieClip>& row) {
        std::vector<std::pair<std::string, float>> out;
        auto d = display(row);
        // Banners are named promo_0, promo_1 and so on without gaps, so the first missing name
        // ends the row. Loop copies carry such names too and are part of the result.
        for (int i = 0;; ++i) {
            auto banner = std::dynamic_pointer_cast<KTMovieClip>(d->getChildByName("promo_" + std::to_string(i)));
            if (!banner) break;
            out.emplace_back(text(banner->getChildByName("blue_title_txt")), banner->position().x);
        }
        return out;
    }
};

}  // namespace

TEST_F(PromoRowsTest, ARowWithoutPromotionsHidesAndAddsNothing) {
    // The key missing, the key set to null and an empty list must all look the same: both rows
    // hidden, the height at the bare 100 and the contents at the layout's own -10.
    for (const Value& top : {Value(), Value::null(), Value::array()}) {
        Value promos = Value::dictionary();
        if (!top.isAbsent()) promos.setObjectForKey(Value("promo_top"), top);
        auto screen = open(promos);
        ASSERT_TRUE(screen);
        EXPECT_FALSE(screen->clip("top")->isVisible());
        EXPECT_FALSE(screen->clip("bottom")->isVisible());
        EXPECT_EQ(screen->height, 100);
        EXPECT_EQ(screen->clip("contents")->position().y, -10);
    }
}

TEST_F(PromoRowsTest, OnePromotionStandsStill) {
    auto screen = open(Value::dictionary({{"promo_bottom", Value::array({promo("P")})}}));
    ASSERT_TRUE(screen);
    auto row = screen->clip("bottom");
    EXPECT_EQ(banners(row), (std::vector<std::pair<std::string, float>>{{"P", 0}}));
    auto d = display(row);
    // A single promotion gets no copies for looping and cannot be dragged, so promo_0 is the
    // promotion itself.
    EXPECT_EQ(d->segments, 1u);
    EXPECT_EQ(d->loopDummies, 0u);
    EXPECT_FALSE(d->scrollTouch());
    // The scroll window is 320 wide and a banner 280; the 40 left over makes 20 on each side.
    EXPECT_EQ(d->insets, 20);
    EXPECT_EQ(screen->height, 100 + 40);
    EXPECT_EQ(screen->clip("contents")->position().y, -10);  // only the top row moves it

    // Neither an arrow nor 15 seconds, more than two cycles of seven, may move a row of one.
    click(std::dynamic_pointer_cast<KTMovieClip>(row->getChildByName("fade_right")));
    seconds(15);
    EXPECT_EQ(d->currentSegment(), 0u);
}

TEST_F(PromoRowsTest, SeveralPromotionsLoopAndAdvanceEverySevenSecondsUnlessTouched) {
    auto screen = open(Value::dictionary({{"promo_top", Value::array({promo("P"), promo("Q"), promo("R")})}}));
    ASSERT_TRUE(screen);
    auto row = screen->clip("top");
    // To loop without a visible jump, the last promotion is copied to the front and the first to
    // the end. P, Q and R become R, P, Q, R, P, each 280 further on than the one before.
    EXPECT_EQ(banners(row), (std::vector<std::pair<std::string, float>>{
                                {"R", 0}, {"P", 280}, {"Q", 560}, {"R", 840}, {"P", 1120}}));
    auto d = display(row);
    // Segments count the real promotions and leave out the copies, of which there is one at each
    // end. The content is as wide as all five banners: 5 * 280 = 1400.
    EXPECT_EQ(d->segments, 3u);
    EXPECT_EQ(d->loopDummies, 1u);
    EXPECT_EQ(d->insets, 20);
    EXPECT_EQ(d->getContentSize().width, 1400);
    EXPECT_EQ(screen->height, 100 + 40);
    // The filled top row pushes the contents down by its height: -10 - 40 = -50.
    EXPECT_EQ(screen->clip("contents")->position().y, -50);

    EXPECT_EQ(d->currentSegment(), 0u);
    // 6.5 seconds fall short of the seven-second step, and one more second passes it.
    seconds(6.5);
    EXPECT_EQ(d->currentSegment(), 0u);
    seconds(1);
    EXPECT_EQ(d->currentSegment(), 1u);

    // The scroller's callbacks are called by hand in place of a real drag. While a touch is held,
    // 20 seconds pass without a step; once it ends, 7.5 seconds are enough for one.
    screen->segmentScrollerUserInteractionStarted(*d);
    seconds(20);
    EXPECT_EQ(d->currentSegment(), 1u);
    screen->segmentScrollerUserInteractionEnded(*d);
    seconds(7.5);
    EXPECT_EQ(d->currentSegment(), 2u);

    // The arrows step either way.
    click(std::dynamic_pointer_cast<KTMovieClip>(row->getChildByName("fade_left")));
    EXPECT_EQ(d->currentSegment(), 1u);
    click(std::dynamic_pointer_cast<KTMovieClip>(row->getChildByName("fade_right")));
    EXPECT_EQ(d->currentSegment(), 2u);
}

TEST_F(PromoRowsTest, ATapFollowsTheBannersAction) {
    // Four kinds of banner: one that is not clickable and does nothing; one with an action, which
    // opens that scene with exactly its own parameters; and two without an action, which open
    // XRPromoPopup. Those two get the promotion's id added to promo_params, or the id alone when
    // there are none.
    struct Case {
        Value promo;
        const char* scene;
        Value params;
    } cases[] = {
        {promo("1"), nullptr, Value()},
        {promo("2", {{"clickable", true}, {"promo_action", "XRShopLayer"},
                     {"promo_action_params", Value::dictionary({{"tab", "gear"}})}}),
         "XRShopLayer", Value::dictionary({{"tab", "gear"}})},
        {promo("3", {{"clickable", true}, {"promo_params", Value::dictionary({{"kind", "sale"}})}}), "XRPromoPopup",
         Value::dictionary({{"kind", "sale"}, {"promo_id", "3"}})},
        {promo("4", {{"clickable", true}}), "XRPromoPopup", Value::dictionary({{"promo_id", "4"}})},
    };
    for (const auto& c : cases) {
        auto screen = open(Value::dictionary({{"promo_top", Value::array({c.promo})}}));
        ASSERT_TRUE(screen);
        // Forgets the calls made while the screen opened, since the banner that is not clickable
        // must leave the list empty.
        delegate->calls.clear();
        // With one promotion in the row there are no loop copies, so promo_0 is the banner under
        // test.
        click(std::dynamic_pointer_cast<KTMovieClip>(display(screen->clip("top"))->getChildByName("promo_0")));
        // A null scene marks the banner that ignores taps: not even the button sound may be
        // recorded.
        if (!c.scene) {
            EXPECT_TRUE(delegate->calls.empty());
            continue;
        }
        EXPECT_EQ(delegate->sounds(), std::vector<std::string>{"stamina_button_press"});
        auto asked = sceneParams(c.scene);
        ASSERT_EQ(asked.size(), 1u) << c.scene;
        EXPECT_EQ(asked[0], c.params);
    }
    // The popup's parameters are a copy: the promotion keeps its own.
    EXPECT_FALSE(cases[2].promo["promo_params"].hasKey("promo_id"));
}

TEST_F(PromoRowsTest, ALiveBannerIsGreenOverADayAndOrangeUnder) {
    const double now = secondsSince1970();
    struct Case {
        double remaining;
        sg::Color3B colour;
        const char* time;
    } cases[] = {{90000, {119, 250, 34}, "25:00:00"}, {3600, {252, 164, 38}, "1:00:00"}};
    for (const auto& c : cases) {
        auto screen = open(Value::dictionary({{"promo_top", Value::array({promo("P", {{"start_time", now - 60},
                                                                                     {"end_time", now + c.remaining},
                                                                                     {"time_remaining", c.remaining}})})}}));
        ASSERT_TRUE(screen);
        auto banner = std::dynamic_pointer_cast<KTMovieClip>(display(screen->clip("top"))->getChildByName("promo_0"));
        // Timers and banners are kept in step by index: timer 0 counts for banner 0.
        ASSERT_EQ(screen->promoTimers().size(), 1u);
        EXPECT_EQ(screen->promoBanners()[0], banner);
        EXPECT_TRUE(banner->getChildByName("indicator")->isVisible());
        EXPECT_EQ(banner->getChildByName("indicator")->color(), c.colour);
        EXPECT_EQ(textAt(banner, "status_txt_wrapper|txt"), "LIVE NOW!");
        EXPECT_EQ(colourAt(banner, "status_txt_wrapper|txt"), c.colour);
        EXPECT_EQ(textAt(banner, "time_txt_wrapper|txt"), c.time);
        // The remaining time is red in both cases; only the indicator and the status text change
        // with the time left.
        EXPECT_EQ(colourAt(banner, "time_txt_wrapper|txt"), (sg::Color3B{255, 0, 0}));
    }
}

TEST_F(PromoRowsTest, AnUpcomingCountdownEndsIntoTheWholeRun) {
    const double now = secondsSince1970();
    // The start is 5 seconds away and the end 3605, so the run that follows lasts 3600 seconds, an
    // hour.
    auto screen = open(Value::dictionary({{"promo_top", Value::array({promo("P", {{"start_time", now + 5},
                                                                                 {"end_time", now + 3605},
                                                                                 {"time_to_start", 5}})})}}));
    ASSERT_TRUE(screen);
    auto banner = std::dynamic_pointer_cast<KTMovieClip>(display(screen->clip("top"))->getChildByName("promo_0"));
    ASSERT_EQ(screen->promoTimers().size(), 1u);
    // Kept so that the timer which takes its place after the start can be told from it.
    auto first = screen->promoTimers()[0];
    EXPECT_EQ(textAt(banner, "status_txt_wrapper|txt"), "STARTS IN");
    EXPECT_EQ(colourAt(banner, "status_txt_wrapper|txt"), (sg::Color3B{46, 169, 239}));
    EXPECT_FALSE(banner->getChildByName("indicator")->isVisible());
    // A subclass's own countdowns are not the banners'.
    auto own = KTTimer::timerWithLabelDelegateTimeLeftAndMaxTime(
        std::dynamic_pointer_cast<KTLabel>(banner->getChildByName("txt")), nullptr, 5, 5);
    // False tells the caller that the timer is not one of the screen's promotion timers, which
    // leaves a subclass free to handle it. A timer from promoTimers() is answered with true.
    EXPECT_FALSE(screen->promoTimerSetFormattedString(own.get(), nullptr, 1, 5));
    EXPECT_FALSE(screen->promoTimerFinishedCounting(own.get(), nullptr));
    EXPECT_TRUE(screen->promoTimerSetFormattedString(first.get(), nullptr, 5, 5));
    EXPECT_EQ(textAt(banner, "time_txt_wrapper|txt"), "0:00:05");
    // Outlasts the 5 seconds to the start. The finished timer is replaced at its own index, so the
    // list still has one entry, holding a new running timer while the old one has stopped.
    seconds(7);
    ASSERT_EQ(screen->promoTimers().size(), 1u);
    EXPECT_NE(screen->promoTimers()[0], first);
    EXPECT_FALSE(first->running());
    EXPECT_TRUE(screen->promoTimers()[0]->running());
    EXPECT_EQ(textAt(banner, "time_txt_wrapper|txt").substr(0, 2), "0:");  // the new run ticks down from 1:00:00
    EXPECT_EQ(textAt(banner, "status_txt_wrapper|txt"), "STARTS IN");

    // A live promotion without a start to wait for ends as finished and keeps its countdown.
    auto live = open(Value::dictionary({{"promo_top", Value::array({promo("Q", {{"start_time", now - 5},
                                                                               {"end_time", now + 20},
                                                                               {"time_remaining", 3}})})}}));
    ASSERT_TRUE(live);
    auto ended = live->promoTimers().at(0);
    // The countdown runs on time_remaining, 3 seconds, and not on end_time, which is still 20
    // seconds off when the screen opens. Five seconds therefore end it.
    seconds(5);
    EXPECT_EQ(live->promoTimers().at(0), ended);
    auto over = std::dynamic_pointer_cast<KTMovieClip>(display(live->clip("top"))->getChildByName("promo_0"));
    EXPECT_EQ(textAt(over, "banner_info_txt"), "EVENT FINISHED");
    EXPECT_EQ(textAt(over, "time_txt_wrapper|txt"), "RESULTS");
    // Reporting the end a second time is still answered as the screen's own timer, and does not
    // start another run in its place.
    EXPECT_TRUE(live->promoTimerFinishedCounting(ended.get(), nullptr));
    EXPECT_EQ(live->promoTimers().at(0), ended);
}

TEST_F(PromoRowsTest, BannersWithoutDatesShowTheirDuration) {
    // The three promotions differ in layout and dates: P uses the default banner and Q the corner
    // one, both with a duration text and no dates. R has all four time fields set to zero, which
    // counts as neither waiting to start nor still running.
    auto screen = open(Value::dictionary(
        {{"promo_top", Value::array({promo("P", {{"promo_duration", "ALL WEEK"}}),
                                     promo("Q", {{"promo_layout", "corner"}, {"promo_duration", "TWO DAYS"}}),
                                     promo("R", {{"promo_layout", "corner"}, {"start_time", 0}, {"end_time", 0},
                                                 {"time_to_start", 0}, {"time_remaining", 0}})})}}));
    ASSERT_TRUE(screen);
    auto d = display(screen->clip("top"));
    auto banner = [&](int i) { return std::dynamic_pointer_cast<KTMovieClip>(d->getChildByName("promo_" + std::to_string(i))); };
    // promo_0 is the loop copy of R; P, Q and R follow.
    EXPECT_EQ(textAt(banner(1), "txt"), "ALL WEEK");
    // With no time to count, the wrapper for it is hidden and the plain txt label carries the
    // message instead.
    EXPECT_FALSE(banner(1)->getChildByName("time_txt_wrapper")->isVisible());
    EXPECT_EQ(textAt(banner(2), "txt"), "TWO DAYS");
    EXPECT_EQ(textAt(banner(3), "txt"), "Calculating results...");
    EXPECT_EQ(colourAt(banner(3), "txt"), (sg::Color3B{72, 235, 0}));
    EXPECT_FALSE(banner(3)->getChildByName("time_txt_wrapper")->isVisible());
    // None of the three has a countdown, so no timer may be left running for them.
    EXPECT_TRUE(screen->promoTimers().empty());
}

// ---- the promotion popup -----------------------------------------------------------------------

struct PromoPopupTest : featuretest::FeatureFixture {
    void SetUp() override {
        FeatureFixture::SetUp();
        useLibraries("tests/game/social/home/layouts");
    }
};

TEST_F(PromoPopupTest, TheActionOpensTheNamedSceneOrTheStore) {
    // The first case has no button text, so the button is hidden and the tap goes to the contents.
    // Without optional_identifier the scene falls back to XROracleLayer. The promotion's id is
    // added to whatever parameters there are: {tab: gear} arrives as {tab: gear, promo_id: 9}.
    struct Case {
        featuretest::Fields fields;
        bool button;
        const char* scene;
        Value params;
    } cases[] = {
        {{}, false, "XROracleLayer", Value::dictionary({{"promo_id", "9"}})},
        {{{"button_text", "GO"}, {"optional_params", Value::dictionary()}}, true, "XROracleLayer",
         Value::dictionary({{"promo_id", "9"}})},
        {{{"button_text", "GO"}, {"optional_identifier", "XRShopLayer"},
          {"optional_params", Value::dictionary({{"tab", "gear"}})}},
         true, "XRShopLayer", Value::dictionary({{"tab", "gear"}, {"promo_id", "9"}})},
    };
    for (const auto& c : cases) {
        const Value view = with(Value::dictionary({{"title", "SALE"}, {"promo_id", "9"}, {"popup_title", "BIG SALE"},
                                                   {"popup_img", "placeholder/disc_red.png"}}),
                                c.fields);
        auto popup = show<XRPromoPopup>(view);
        ASSERT_TRUE(popup);
        frames(10);
        auto body = popup->body();
        ASSERT_TRUE(body) << ::testing::PrintToString(misses());
        EXPECT_EQ(textAt(body, "title_txt"), "SALE");
        EXPECT_EQ(textAt(body, "contents|promo_header_txt"), "BIG SALE");
        // None of the views here holds a subheader, and its label must be hidden rather than left
        // with the layout's text.
        EXPECT_FALSE(at(body, "contents")->getChildByName("subheader_txt")->isVisible());
        auto button = at(body, "contents|promo_button");
        EXPECT_EQ(button->isVisible(), c.button);
        // Only calls made by the tap may count towards the scene, sound and close checked below.
        delegate->calls.clear();
        click(c.button ? button : at(body, "contents"));
        auto asked = sceneParams(c.scene);
        ASSERT_EQ(asked.size(), 1u) << c.scene;
        EXPECT_EQ(asked[0], c.params);
        EXPECT_EQ(delegate->sounds(), std::vector<std::string>{"cancel_and_back_button_press"});
        EXPECT_TRUE(delegate->called("basePopupClose:withAnimation:end:"));
        // The shell keeps the popup until its closing animation is over, so frames must run before
        // the popup list is empty and the parent gone. Each case thus starts with an empty shell.
        frames(30);
        EXPECT_TRUE(shell->popups.empty()) << "the shell let the popup go once its close had played";
        EXPECT_FALSE(popup->parent());
    }
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}
