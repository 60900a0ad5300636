// The war times popup: the four slots in the player's zone with the
// alliance's current ones marked, the player's own time, ticks and the
// request they make, and the reply that shows the update under way.

#include <unicode/locid.h>
#include <unicode/timezone.h>

#include "game/alliance/war/XREmpireBattleTimePopup.h"
#include "game/alliance/war/XRWarSupport.h"
#include "platform/foundation/Clock.h"
#include "tests/support/FeatureFixture.h"

namespace {

// The time zone and locale used by ICU are defaults of the whole process. SetUp saves them and
// fixes UTC and en_US, so the texts do not depend on the machine, and TearDown puts them back for
// the tests that follow.
struct TimePopupTest : featuretest::FeatureFixture {
    std::unique_ptr<icu::TimeZone> zone;
    icu::Locale locale;

    void SetUp() override {
        FeatureFixture::SetUp();
        useLibraries("tests/game/alliance/war/layouts");
        // createDefault() hands over a copy that the caller owns. It must be taken before
        // adoptDefault() below replaces the default.
        zone.reset(icu::TimeZone::createDefault());
        locale = icu::Locale::getDefault();
        icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone("UTC"));
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale("en_US"), status);
    }
    void TearDown() override {
        // adoptDefault() takes ownership, so the pointer is released to it; keeping it in zone as
        // well would delete the zone twice.
        icu::TimeZone::adoptDefault(zone.release());
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(locale, status);
        FeatureFixture::TearDown();
    }
    std::shared_ptr<KTMovieClip> contents(const std::shared_ptr<XREmpireBattleTimePopup>& p) {
        return war::clipAt(p->mV(), "centered_contents|popup");
    }
    // Slots are numbered 1 to 4, as in the clip names. Each call is one tap, so a second call for
    // the same slot takes the tick away.
    void tick(const std::shared_ptr<XREmpireBattleTimePopup>& p, int slot) {
        click(contents(p)->getChildByNameSequence("timeslot_" + std::to_string(slot) + "|click_region"));
    }
    // The alliance screen's EDIT opens the popup by its class with the time
    // data of its battle tab's reply (no request): here the sample script's
    // reply as the parser reads it (2:00 AM, 2:00 PM and 8:00 PM the
    // alliance's times, in PST), through the shell's own popup code.
    Value timeData() {
        return parser->getEmpirePeacetimeBattleData(sample("empireBattleHomeData.json")["results"])["ownEmpire"]["timeData"];
    }
    // Goes through the shell rather than constructing the popup, with buildsScreens on just for
    // that call; settle() runs before the opened popup is looked up.
    std::shared_ptr<XREmpireBattleTimePopup> open() {
        delegate->buildsScreens = true;
        shell->dontUseBaseLayerDontUseThisPopupIdWithParams(nullptr, "XREmpireBattleTimePopup", timeData());
        delegate->buildsScreens = false;
        settle();
        return opened<XREmpireBattleTimePopup>();
    }
    // Clears earlier submissions first, so exactly one must come from this press. The check is an
    // EXPECT because an ASSERT cannot be used in a function that returns a value; with nothing
    // submitted, an empty Value goes back instead of reading the end of an empty list.
    Value confirm(const std::shared_ptr<XREmpireBattleTimePopup>& p) {
        dataFactory->submitted.clear();
        click(contents(p)->getChildByName("confirm_btn"));
        EXPECT_EQ(dataFactory->submitted.size(), 1u);
        return dataFactory->submitted.empty() ? Value() : dataFactory->submitted.back().second;
    }
};

TEST_F(TimePopupTest, ShowsTheSlotsInThePlayersZoneAndMarksTheCurrentOnes) {
    loop->clock().setNow(1700000000);   // 22:13 UTC
    auto popup = open();
    ASSERT_TRUE(popup);
    auto c = contents(popup);
    const std::string mine = text(c->getChildByName("time_txt"));   // the space before PM varies by ICU version
    // rfind() with position 0 matches only at the start, so this is a prefix test. The clock's
    // 22:13 reads as 10:13 PM under the UTC default from SetUp.
    EXPECT_EQ(mine.rfind("MY TIME: PST 10:13", 0), 0u) << mine;
    EXPECT_EQ(mine.substr(mine.size() - 2), "PM") << mine;
    EXPECT_EQ(text(c->getChildByNameSequence("timeslot_2|timeslot_text")), "PST 8:00 AM");
    EXPECT_EQ(text(c->getChildByName("title_txt")), "TIME SELECTION");
    EXPECT_EQ(text(c->getChildByNameSequence("confirm_btn|btn|txt")), "CONFIRM");
    // Slot 2 is 8:00 AM, which is not among the alliance's 2:00 AM, 2:00 PM and 8:00 PM, so it
    // alone is off.
    const char* marks[] = {"on", "off", "on", "on"};
    for (int n = 1; n <= 4; ++n) {
        auto slot = war::clipAt(c, "timeslot_" + std::to_string(n));
        EXPECT_EQ(war::clipAt(slot, "selected_toggle")->currentFrameLabel(), marks[n - 1]) << n;
        // The current slots are marked by selected_toggle only; the player's ticks start empty
        // even on those rows.
        EXPECT_EQ(war::clipAt(slot, "check_toggle")->currentFrameLabel(), "off") << n;
    }
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

TEST_F(TimePopupTest, ConfirmSendsTheTicksAndThePopupStaysOpen) {
    struct Case {
        std::vector<int> taps;
        const char* expected[4];
    };
    // With no taps all four go out as "false", although three slots are marked as current: only
    // ticks count. In the last case slot 2 is tapped twice and ends unticked, leaving slot 4.
    const Case cases[] = {
        {{}, {"false", "false", "false", "false"}},
        {{1, 2, 3, 4}, {"true", "true", "true", "true"}},
        {{2, 2, 4}, {"false", "false", "false", "true"}},
    };
    for (const auto& c : cases) {
        // The previous round closed its popup, and those calls would otherwise trip the checks
        // below that nothing was closed.
        delegate->calls.clear();
        auto popup = open();
        ASSERT_TRUE(popup);
        for (int slot : c.taps) tick(popup, slot);
        const Value sent = confirm(popup);
        EXPECT_EQ(dataFactory->submittedIds().back(), "empire_battle_change_times_action");
        // Only the presence of the offset is checked, not its value.
        EXPECT_TRUE(sent.hasKey("time_zone_offset"));
        for (int i = 0; i < 4; ++i) EXPECT_EQ(sent["hr" + std::to_string(i + 1)].stringValue(), c.expected[i]) << i;
        // Confirming must leave the ticks on screen just as they were sent.
        for (int n = 1; n <= 4; ++n)
            EXPECT_EQ(war::clipAt(contents(popup), "timeslot_" + std::to_string(n) + "|check_toggle")->currentFrameLabel(),
                      std::string(c.expected[n - 1]) == "true" ? "on" : "off");
        EXPECT_FALSE(delegate->called("basePopupClose:withAnimation:end:"));
        EXPECT_FALSE(delegate->called("basePopupClose:"));
        // Closes this round's popup before the next one opens its own.
        popup->pressCloseButton();
        settle();
    }
}

TEST_F(TimePopupTest, OnlyASuccessfulUpdateShowsTheUpdatingText) {
    auto popup = open();
    ASSERT_TRUE(popup);
    auto description = war::clipAt(contents(popup), "descriptionText");
    const int before = description->currentFrame();
    // A reply without the expected content must leave the text alone. It comes before the good
    // one, because once "updating" shows, an unwanted change to it could no longer be seen.
    reply("empire_battle_change_times_action", Value::dictionary({{"other", 1}}));
    EXPECT_EQ(description->currentFrame(), before);
    replyFromSample("empire_battle_change_times_action.json");
    EXPECT_EQ(description->currentFrameLabel(), "updating");
}

TEST_F(TimePopupTest, CloseGoesWithTheBackSound) {
    auto popup = open();
    ASSERT_TRUE(popup);
    click(contents(popup)->getChildByName("close_btn"));
    EXPECT_EQ(delegate->sounds(), std::vector<std::string>{"cancel_and_back_button_press"});
    const auto closes = delegate->callsNamed("basePopupClose:withAnimation:end:");
    ASSERT_EQ(closes.size(), 1u);
    EXPECT_EQ(closes[0].args.at(0).stringValue(), "close");
    // Leaving this way sends no change of times.
    EXPECT_TRUE(dataFactory->submitted.empty());
}

}  // namespace

// ---- the popup drawn ----------------------------------------------------------------------------

namespace {

struct TimePopupDrawingTest : TimePopupTest {
    // The constructor runs before SetUp, so real drawing is already chosen when the fixture sets
    // itself up.
    TimePopupDrawingTest() { drawRealPixels(); }
};

// A tick is drawn at the slot ticked and goes with a second tap; the
// alliance's current slots are marked on their own rows.
TEST_F(TimePopupDrawingTest, ATickIsDrawnAtItsSlot) {
    auto popup = open();
    ASSERT_TRUE(popup);
    hangFromTop();
    auto c = contents(popup);
    // Finds the centre of a toggle's art in world coordinates, the point at which its colour is
    // sampled.
    auto middle = [&](int slot, const char* toggle) {
        const sg::Rect r = worldBounds(c->getChildByNameSequence("timeslot_" + std::to_string(slot) + "|" + toggle + "|art"));
        return sg::Point{r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2};
    };
    const sg::Point check2 = middle(2, "check_toggle");
    // The point must lie inside the 320 by 480 screen, or the pixel checks would prove nothing;
    // "not blue" in particular would pass off screen.
    ASSERT_TRUE(check2.x > 0 && check2.x < 320 && check2.y > 0 && check2.y < 480) << check2.x << ", " << check2.y;
    const sg::Color3B blue{70, 140, 240};

    // Before any tap, slot 1 carries the current mark and slot 2 does not. Both kinds of mark are
    // the same blue, so only the place sampled tells them apart.
    gfx::Image image = drawn();
    EXPECT_FALSE(colourIs(pixelAt(image, check2), blue, 40));
    EXPECT_TRUE(colourIs(pixelAt(image, middle(1, "selected_toggle")), blue));
    EXPECT_FALSE(colourIs(pixelAt(image, middle(2, "selected_toggle")), blue, 40));

    tick(popup, 2);
    // The image is a snapshot, so it has to be drawn anew after each tap.
    image = drawn();
    EXPECT_TRUE(colourIs(pixelAt(image, check2), blue));
    // Slot 1 stays unticked, which shows that the tick landed on the tapped row only.
    EXPECT_FALSE(colourIs(pixelAt(image, middle(1, "check_toggle")), blue, 40));

    tick(popup, 2);
    EXPECT_FALSE(colourIs(pixelAt(drawn(), check2), blue, 40));
}

}  // namespace
