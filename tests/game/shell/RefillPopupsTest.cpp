// The energy and stamina popups with their live countdown and buttons, and
// the hospital's heal popup.

#include <cmath>

#include "framework/ui/text/KTLabel.h"
#include "game/shell/XRRefillPopups.h"
#include "platform/foundation/Clock.h"
#include "tests/support/FeatureFixture.h"

namespace {

// Serves the two popup layouts under the paths the popups load them from. The base SetUp runs
// first, as library() needs what it prepares.
struct RefillPopupsTest : featuretest::FeatureFixture {
    void SetUp() override {
        FeatureFixture::SetUp();
        for (const auto& [path, file] : {std::pair{"pop_ups/popup_persistent.xml", "popup_persistent.txt"},
                                         std::pair{"pop_ups/popup_heal.xml", "popup_heal.txt"}})
            library(path, xrtest::readWholeFile(xrtest::sourceTree() / "tests/game/shell/layouts" / file));
    }

    // A resource entry as the popups read it: ticker is the seconds left until the next point,
    // measured at stat_time, and fillTime is what each later point takes. The defaults read as
    // 1:15 and then 1:30.
    static Value resource(int current, int maximum, int base, double ticker = 75, double fillTime = 90) {
        return Value::dictionary({{"currentValue", current}, {"maxValue", maximum}, {"baseValue", base},
                                  {"ticker", ticker}, {"fillTime", fillTime}, {"stat_time", secondsSince1970()}});
    }

    // The director's frames over that many seconds of the test clock.
    void seconds(double s) { frames(static_cast<int>(std::lround(s / sg::Director::shared().animationInterval()))); }

    // The path names one child per step, separated by "|", starting from the popup's root clip.
    static sg::NodePtr at(const std::shared_ptr<XRPopupBase>& popup, std::string_view path) {
        return popup->mV()->getChildByNameSequence(path);
    }
    static std::string textAt(const std::shared_ptr<XRPopupBase>& popup, std::string_view path) {
        return text(at(popup, path));
    }
    // The fallback {1, 2, 3} stands for "no label there". It is not the white that a test expects,
    // so a missing label fails the comparison and does not crash it.
    static sg::Color3B colourAt(const std::shared_ptr<XRPopupBase>& popup, std::string_view path) {
        auto label = std::dynamic_pointer_cast<KTLabel>(at(popup, path));
        return label ? label->textColor() : sg::Color3B{1, 2, 3};
    }
    // Asks by identity whether the shell still lists this popup, so another popup of the same
    // class does not count.
    bool isOpen(const std::shared_ptr<XRPopupBase>& popup) const {
        return std::find(shell->popups.begin(), shell->popups.end(), popup) != shell->popups.end();
    }
};

bool sameColour(sg::Color3B a, sg::Color3B b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

}  // namespace

TEST_F(RefillPopupsTest, TheEnergyPopupCountsPointsBackLive) {
    // Measured half a second ahead: the countdown ticks on whole seconds of
    // the clock, so each tick falls between two readings of its text.
    const double start = secondsSince1970();
    // The maximum of 10 lies above the base of 8, and this is what gives the maximum its bonus
    // colour below. With both equal it stays white, as the stamina test shows.
    Value energy = resource(7, 10, 8);
    energy.setObjectForKey(Value("stat_time"), Value(start + 0.5));
    auto popup = show<XREnergyPopup>(energy);
    ASSERT_TRUE(popup);
    EXPECT_EQ(textAt(popup, "header|current_energy_txt_wrapper|txt"), "7 /");
    EXPECT_EQ(textAt(popup, "header|max_energy_txt_wrapper|txt"), " 10");
    EXPECT_TRUE(sameColour(colourAt(popup, "header|max_energy_txt_wrapper|txt"), XRResourcePopupHeader::kBonusColor));
    EXPECT_EQ(textAt(popup, "header|energy_ticker_txt_wrapper|txt"), "(more in 1:15)");
    EXPECT_EQ(textAt(popup, "header|title_txt"), "ENERGY");
    EXPECT_EQ(textAt(popup, "jobs_btn|btn|txt"), "GO TO STORY");
    EXPECT_EQ(textAt(popup, "refill_energy_btn|btn|txt"), "RECHARGE ENERGY");
    EXPECT_EQ(textAt(popup, "cancel_btn|btn|txt|info_txt"), "CANCEL");
    ASSERT_TRUE(popup->timer());

    // Moves the clock to t seconds after start, not by t seconds, so time already spent does not
    // add up. The name hides the fixture's at() for the rest of this test, which is why that one
    // is called by its full name further down.
    const auto at = [&](double t) { seconds(start + t - secondsSince1970()); };
    // The ticker was measured at 0.5, so at 1.5 one second is gone: 75 - 1 = 74, shown as 1:14. At
    // 11.5 it is eleven seconds: 64, shown as 1:04.
    at(1.5);
    EXPECT_EQ(textAt(popup, "header|energy_ticker_txt_wrapper|txt"), "(more in 1:14)");
    at(11.5);
    EXPECT_EQ(textAt(popup, "header|energy_ticker_txt_wrapper|txt"), "(more in 1:04)");

    // At zero one point comes back and a new point takes the fill time.
    const auto until = [&](const char* current, double limit) {
        // Looks every 0.1 seconds of the test clock and stops as soon as the text matches, so the
        // checks that follow see the popup right after the point came back.
        for (double waited = 0; waited < limit; waited += 0.1) {
            if (textAt(popup, "header|current_energy_txt_wrapper|txt") == current) return true;
            seconds(0.1);
        }
        return false;
    };
    // From 11.5 seconds on, a limit of 70 reaches 81.5, past the moment around 75.5 when the
    // countdown runs out.
    ASSERT_TRUE(until("8 /", 70));
    EXPECT_NEAR(secondsSince1970() - start, 75, 1.5);
    EXPECT_EQ(textAt(popup, "header|energy_ticker_txt_wrapper|txt"), "(more in 1:30)");
    // The popup writes the next countdown into its own dictionary: a ticker of 90 together with
    // the time it starts from. The two belong together, since a ticker means nothing without the
    // time it was measured at.
    EXPECT_EQ(popup->dataDictionary()["ticker"], Value(90));
    EXPECT_NEAR(popup->dataDictionary()["stat_time"].doubleValue(), secondsSince1970(), 0.2);
    ASSERT_TRUE(popup->timer());

    // The last point: full, the countdown hidden, no timer left.
    ASSERT_TRUE(until("10 /", 190));
    // Two more points at 90 seconds each take 180, inside the limit of 190. At 10 of 10 there is
    // nothing left to count, so the text is hidden and the timer ends.
    EXPECT_FALSE(RefillPopupsTest::at(popup, "header|energy_ticker_txt_wrapper")->isVisible());
    EXPECT_FALSE(popup->timer());
}

// Already full when opened: the popup must neither start a timer nor show a countdown, although
// the entry still carries a ticker of 75.
TEST_F(RefillPopupsTest, AFullResourceRunsNoTimerAndAnUnraisedMaximumKeepsItsColour) {
    auto popup = show<XRStaminaPopup>(resource(10, 10, 10));
    ASSERT_TRUE(popup);
    EXPECT_FALSE(popup->timer());
    EXPECT_FALSE(at(popup, "header|stamina_ticker_txt_wrapper")->isVisible());
    EXPECT_TRUE(sameColour(colourAt(popup, "header|max_stamina_txt_wrapper|txt"), sg::Color3B{255, 255, 255}));
    EXPECT_EQ(textAt(popup, "header|title_txt"), "STAMINA");
    EXPECT_EQ(textAt(popup, "summon_btn|btn|txt"), "SUMMON BOSS");
    EXPECT_EQ(delegate->sounds(), std::vector<std::string>{"stamina_selection_buttons"});
}

// Each row names either the scene its button goes to or the action it submits, never both. The
// empty side is checked too, so a button that did both would fail.
TEST_F(RefillPopupsTest, ButtonsGoOrRequestARefillAndCloseAtOnce) {
    struct Case {
        bool stamina;
        const char* button;
        const char* scene;
        Value params;
        const char* action;
    } cases[] = {
        {false, "jobs_btn", "XRJobsLayer", Value(), nullptr},
        {false, "refill_energy_btn", nullptr, Value(), "energy_refill_requestpopup"},
        {true, "battle_btn", "XRBattleListLayer", Value(), nullptr},
        {true, "boss_list_btn", "XRBossListLayer", Value(), nullptr},
        {true, "summon_btn", "XRBossListLayer", Value::dictionary({{"start_tab", "bossListCreate"}}), nullptr},
        {true, "refill_stamina_btn", nullptr, Value(), "stamina_refill_requestpopup"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        delegate->calls.clear();
        // Cleared before the popup opens and not again, so a request sent merely by opening it
        // would also show up in the checks.
        dataFactory->submitted.clear();
        std::shared_ptr<XRPopupBase> popup;
        if (c.stamina) popup = show<XRStaminaPopup>(resource(3, 10, 10));
        else popup = show<XREnergyPopup>(resource(3, 10, 10));
        ASSERT_TRUE(popup);
        // Cleared a second time because opening makes calls of its own, such as the stamina
        // popup's opening sound, which would spoil the exact list of sounds below.
        delegate->calls.clear();
        click(at(popup, c.button));
        if (c.scene) {
            EXPECT_EQ(delegate->sceneRequests(), std::vector<std::string>{c.scene});
            const auto withParams = delegate->callsNamed("baseLayer:getSceneInformation:withParams:");
            // Without parameters the button has to use the plain scene request, so no call of the
            // form that carries parameters may be recorded. Only the summon button passes any, to
            // start on the create tab.
            if (c.params.isNil()) {
                EXPECT_TRUE(withParams.empty());
            } else {
                ASSERT_EQ(withParams.size(), 1u);
                EXPECT_EQ(withParams[0].args[1], c.params);
            }
            EXPECT_TRUE(dataFactory->submitted.empty());
        } else {
            ASSERT_EQ(dataFactory->submittedIds(), std::vector<std::string>{c.action});
            EXPECT_TRUE(dataFactory->submitted[0].second.isNil());
        }
        EXPECT_EQ(delegate->sounds(), std::vector<std::string>{"stamina_button_press"});
        // Closed without the close animation.
        EXPECT_TRUE(delegate->called("basePopupClose:"));
        // The close without animation and the one with it are separate calls to the shell, and
        // just the first may appear. The popup is then off the shell's list at once.
        EXPECT_FALSE(delegate->called("basePopupClose:withAnimation:end:"));
        EXPECT_FALSE(isOpen(popup));
    }
}

// Cancel differs from the other buttons: it has its own sound, submits nothing, and closes by way
// of the animation.
TEST_F(RefillPopupsTest, CancelPlaysItsSoundAndClosesWithTheAnimation) {
    auto popup = show<XREnergyPopup>(resource(3, 10, 10));
    ASSERT_TRUE(popup);
    delegate->calls.clear();
    auto cancel = std::dynamic_pointer_cast<KTMovieClip>(at(popup, "cancel_btn"));
    ASSERT_TRUE(cancel);
    click(cancel);
    EXPECT_EQ(delegate->sounds(), std::vector<std::string>{"cancel_and_back_button_press"});
    const auto closes = delegate->callsNamed("basePopupClose:withAnimation:end:");
    ASSERT_EQ(closes.size(), 1u);
    EXPECT_EQ(closes[0].args[0], Value("close"));
    // Frames count from 0, so the last one is frameCount() - 1. The cancel button passes it
    // explicitly as the end of the close.
    EXPECT_EQ(closes[0].args[1], Value(popup->mV()->frameCount() - 1));
    EXPECT_TRUE(dataFactory->submitted.empty());
}

// The cost may arrive as a number or as a string, and both are shown with a dollar sign. Zero and
// a missing cost both read "FULL HEALTH".
TEST_F(RefillPopupsTest, TheHealPopupShowsItsCostAndSendsTheHeal) {
    struct Case {
        Value entry;  // as the server sends it
        const char* cost;
    } cases[] = {
        {Value::dictionary({{"heal_cost", 250}}), "$250"},
        {Value::dictionary({{"heal_cost", "40"}}), "$40"},
        {Value::dictionary({{"heal_cost", 0}}), "FULL HEALTH"},
        {Value::dictionary(), "FULL HEALTH"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry.description());
        auto popup = show<XRHealPopup>(c.entry);
        ASSERT_TRUE(popup);
        EXPECT_EQ(textAt(popup, "centered_contents|popup|cost_txt"), c.cost);
        EXPECT_EQ(textAt(popup, "centered_contents|popup|title"), "HOSPITAL");
        EXPECT_EQ(textAt(popup, "centered_contents|popup|heal_btn|btn|txt"), "HEAL");
        // Each popup is closed and given time to go before the next case opens its own, so the
        // cases do not pile up in the shell.
        popup->pressCloseButton();
        settle();
    }

    delegate->calls.clear();
    auto popup = show<XRHealPopup>(Value::dictionary({{"heal_cost", 250}}));
    ASSERT_TRUE(popup);
    EXPECT_EQ(delegate->sounds(), std::vector<std::string>{"hospital_need_healing_UI_window"});
    // The opening sound was checked just above. Clearing it leaves only what the heal button
    // causes.
    delegate->calls.clear();
    click(at(popup, "centered_contents|popup|heal_btn"));
    ASSERT_EQ(dataFactory->submittedIds(), std::vector<std::string>{"heal_player"});
    // The cost goes back as the number 250 under the key "cost_txt", not as the "$250" shown on
    // the label.
    EXPECT_EQ(dataFactory->submitted[0].second, Value::dictionary({{"cost_txt", 250}}));
    EXPECT_EQ(delegate->sounds(), (std::vector<std::string>{"UI_window_slides_down", "recharge"}));
    ASSERT_EQ(delegate->callsNamed("basePopupClose:withAnimation:end:").size(), 1u);
    EXPECT_EQ(delegate->callsNamed("basePopupClose:withAnimation:end:")[0].args[0], Value("close"));
    // The close plays where the shell plays it: the shell lets the popup go.
    seconds(2);
    EXPECT_TRUE(shell->popups.empty());
    EXPECT_FALSE(popup->parent());
}
