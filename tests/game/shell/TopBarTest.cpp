// The shell's top bar on the test clock: refill countdowns and their ticks,
// the value counters and change animations, experience wrapping at a
// level-up, the bar buttons and the currency quick list.

#include "PersistentFixture.h"
#include "framework/ui/util/KTConstants.h"
#include "platform/foundation/Clock.h"

#include <limits>

using namespace shelltest;

namespace {

// Checks the top bar from the outside: server-style replies go in, time is moved by hand, and
// label texts, clip frames, visibility and opacity are read back by path. A typical test builds
// its energy bar with bar(), delivers it through playerData(), then steps frames() or the loop
// before checking. The reply has to come first, since it creates the countdowns and fills the data
// the buttons depend on. Several tests send a second reply to the same shell, so what the first
// one left behind is part of the check.
class TopBarTest : public PersistentTest {
protected:
    // Stamps stat_time with the current time, so a ticker counts its full length from the moment
    // the bar is built. A nil ticker or fill leaves its key out altogether instead of sending a
    // nil value, which describes a bar with nothing to count down.
    static Value bar(int64_t current, int64_t maximum, Value ticker = Value(), Value fill = Value()) {
        Value d = Value::dictionary({{"currentValue", Value(current)}, {"maxValue", Value(maximum)},
                                     {"stat_time", Value(secondsSince1970())}});
        if (!ticker.isNil()) d.setObjectForKey(Value("ticker"), ticker);
        if (!fill.isNil()) d.setObjectForKey(Value("fillTime"), fill);
        return d;
    }
    // Only energy and experience vary. Stamina and health carry no ticker, so energy is the one
    // bar that can keep a countdown or the periodic switch alive. The fixed favor of 12 and level
    // 7 are asserted by the experience test, so changing them here breaks it.
    void playerData(const Value& energy, const Value& xp = Value()) {
        Value view = Value::dictionary({{"energyData", energy},
                                        {"staminaData", bar(5, 10)},
                                        {"healthData", bar(100, 100)},
                                        {"cashData", Value::dictionary({{"currentValue", 1234567}})},
                                        {"favorData", Value::dictionary({{"currentValue", 12}})},
                                        {"player_level", 7}});
        if (!xp.isNil()) view.setObjectForKey(Value("xpData"), xp);
        reply(Value::dictionary({{"playerData", view}}));
    }
};

}  // namespace

TEST_F(TopBarTest, AnEnergyCountdownAddsAPointAndStartsTheNextFillTime) {
    // The two durations differ on purpose: the first point is due after 30 seconds and the
    // following one after 60, so a countdown that reused the first ticker would show up below.
    playerData(bar(10, 20, Value(30), Value(60)));
    EXPECT_EQ(topText("energy|status_txt"), "10 / 20");
    ASSERT_TRUE(shell->energyTimer());
    EXPECT_TRUE(shell->switchScheduled());
    frames(29.0);
    EXPECT_EQ(topText("energy|status_txt"), "10 / 20");
    EXPECT_EQ(topText("energy|time_txt"), "(0:01)");
    // Brings the total to 30.5 seconds, just past the 30-second ticker, so exactly one point is
    // added.
    frames(1.5);
    EXPECT_EQ(topText("energy|status_txt"), "11 / 20");
    EXPECT_EQ(topText("energy_refill|stat_delta"), "1");
    EXPECT_EQ(shell->priorValues()["energy"].longValue(), 11);
    ASSERT_TRUE(shell->energyTimer());
    // Once the point lands, the stored ticker holds the fillTime of 60, no longer the 30 that was
    // sent.
    EXPECT_EQ(shell->energyData()["ticker"].longValue(), 60);
    EXPECT_DOUBLE_EQ(shell->energyTimer()->duration(), 60.0);
}

TEST_F(TopBarTest, TheLastPointEndsTheCountdown) {
    // One point short of the maximum, so the single tick at 2 seconds fills the bar and there is
    // nothing left to time.
    playerData(bar(19, 20, Value(2), Value(60)));
    frames(2.5);
    EXPECT_EQ(topText("energy|status_txt"), "20 / 20");
    EXPECT_EQ(topText("energy_refill|stat_delta"), "1");
    EXPECT_FALSE(shell->energyTimer());
    // With no countdown left the 10-second switch stops at its next turn.
    loop.advance(XRPersistentUILayer::kSwitchSeconds + 0.1);
    EXPECT_FALSE(shell->switchScheduled());
    EXPECT_FALSE(shell->showingTimers());
}

TEST_F(TopBarTest, ALossCountsDownAndShowsTheChange) {
    // This reply only sets the prior value; the next one is compared with it, giving 7 - 12 = -5.
    playerData(bar(12, 20));
    playerData(bar(7, 20));
    EXPECT_EQ(topText("energy_loss|stat_delta"), "-5");
    EXPECT_EQ(topClip("energy_loss")->currentFrameLabel(), "anim_start");
    EXPECT_EQ(topText("energy|status_txt"), "12 / 20");
    // The counter ticks with the director's frames.
    frames(0.4);
    // The exact number midway depends on the frame steps, so the check is only that the label has
    // left 12 and not yet arrived at 7.
    const std::string halfway = topText("energy|status_txt");
    EXPECT_NE(halfway, "12 / 20");
    EXPECT_NE(halfway, "7 / 20");
    frames(0.45);
    EXPECT_EQ(topText("energy|status_txt"), "7 / 20");
    // Reaching the maximum plays only the full refill, without a number.
    playerData(bar(20, 20));
    EXPECT_EQ(topClip("energy_refill_full")->currentFrameLabel(), "anim_start");
    // Nothing earlier in this test plays this clip, so the start label could only come from the
    // refill to 20.
    EXPECT_NE(topClip("energy_refill")->currentFrameLabel(), "anim_start");
}

TEST_F(TopBarTest, ExperienceCountsDownAndWrapsAtALevelUp) {
    Value xp = Value::dictionary({{"displayPrior", 100}, {"displayDiff", 250}, {"displayWrapTo", 1000},
                                  {"currentBarProgress", 0.25}});
    playerData(bar(5, 20), xp);
    EXPECT_EQ(topText("exp_txt_clip|exp_txt"), "100XP");
    EXPECT_FLOAT_EQ(topClip("progress_bar|progress")->scaleX(), 0.25f);
    // The counter running on the label.
    auto counter = std::dynamic_pointer_cast<XRRapidCountLabel>(
        shell->top()->getChildByNameSequence("exp_txt_clip|exp_txt")->getChildByTag(XRRapidCountLabel::kTag));
    ASSERT_TRUE(counter);
    // Calls the counter's callback directly with a count of 100: the label shows displayPrior
    // minus the count, 100 - 100 = 0.
    shell->rapidCountLabelUpdateValueWithParameters(counter.get(), 100, xp);
    EXPECT_EQ(topText("exp_txt_clip|exp_txt"), "0XP");
    frames(1.0);
    // The full count of 250 passes the prior 100, so displayWrapTo is added: 100 - 250 + 1000 =
    // 850.
    EXPECT_EQ(topText("exp_txt_clip|exp_txt"), "850XP");
    EXPECT_EQ(topText("level_txt_clip|level_txt"), "LV7");
    EXPECT_EQ(shell->moreParams()["playerLevel"].longValue(), 7);
    EXPECT_EQ(topText("currency|fp_txt"), "12");
}

// Hostile values count in the data layer's wrapping arithmetic (the
// sanitizer stops the test on a signed overflow).
TEST_F(TopBarTest, ExperienceCountingWithHugeValuesWrapsInsteadOfOverflowing) {
    // Expected texts go through the same formatter as the label, so only the arithmetic is under
    // test.
    auto expTextOf = [](int64_t v) { return KTConstants::formatMoneyFromNumber(Value(v)) + "XP"; };
    const int64_t most = std::numeric_limits<int64_t>::max();
    Value xp = Value::dictionary({{"displayPrior", Value::integer64(most)}, {"displayDiff", 1},
                                  {"displayWrapTo", Value::integer64(most)}, {"currentBarProgress", 0.5}});
    playerData(bar(5, 20), xp);
    auto counter = std::dynamic_pointer_cast<XRRapidCountLabel>(
        shell->top()->getChildByNameSequence("exp_txt_clip|exp_txt")->getChildByTag(XRRapidCountLabel::kTag));
    ASSERT_TRUE(counter);
    // Subtracting -1 from the largest value wraps to the smallest. The count is not above the
    // prior, so displayWrapTo stays out; adding it would give -1.
    shell->rapidCountLabelUpdateValueWithParameters(counter.get(), -1, xp);
    EXPECT_EQ(topText("exp_txt_clip|exp_txt"), expTextOf(std::numeric_limits<int64_t>::min()));
    // Here both steps wrap: -most - most comes to 2, and adding displayWrapTo gives most + 2,
    // which is the minimum plus 1.
    shell->rapidCountLabelUpdateValueWithParameters(counter.get(), most, Value::dictionary(
        {{"displayPrior", Value::integer64(-most)}, {"displayWrapTo", Value::integer64(most)}}));
    EXPECT_EQ(topText("exp_txt_clip|exp_txt"), expTextOf(std::numeric_limits<int64_t>::min() + 1));
}

TEST_F(TopBarTest, BarButtonsNeedPlayerData) {
    shell->pressEnergy(Value());
    EXPECT_TRUE(factory->asked.empty());
    EXPECT_TRUE(shell->sounds.empty());
    playerData(bar(3, 20));
    shell->pressEnergy(Value());
    ASSERT_EQ(factory->asked.size(), 1u);
    EXPECT_EQ(factory->asked[0].first, "XREnergyPopup");
    EXPECT_EQ(factory->asked[0].second["currentValue"].longValue(), 3);
    EXPECT_EQ(shell->sounds, std::vector<std::string>{"stamina_button_press"});
}

TEST_F(TopBarTest, TheCurrencyQuickListAsksOrOpensTheBank) {
    auto choose = [&](const char* text) {
        reply(Value::dictionary(
            {{"selectionData", Value::dictionary({{"identifier", "XRCashPopup"}, {"selection", text}})}}));
    };
    choose("BUY GEAR");
    EXPECT_EQ(factory->askedIds(), std::vector<std::string>{"shopGearSubpage"});
    choose("BANK");
    // The count stays at 1 because BANK opens its popup directly without asking the factory, and
    // the list is not cleared between choices.
    EXPECT_EQ(factory->askedIds().size(), 1u);
    auto top = shell->getHighestZOrderPopup();
    ASSERT_TRUE(top);
    EXPECT_TRUE(top->isKindOf("XRBankPopup"));
    choose("SOMETHING ELSE");
    EXPECT_EQ(factory->askedIds().size(), 1u);
}

// While a bar counts down, every 10 seconds it swaps between its countdown and its value.
TEST_F(TopBarTest, ACountingBarSwapsCountdownAndValueEveryTenSeconds) {
    // A 300-second ticker outlasts the roughly 20 seconds sampled, so no point arrives to disturb
    // the labels.
    playerData(bar(10, 20, Value(300), Value(600)));
    auto shows = [&] {
        const auto time = shell->top()->getChildByNameSequence("energy|time_txt");
        const auto status = shell->top()->getChildByNameSequence("energy|status_txt");
        // A missing label reads as -1, and anything but a clean 0 and 255 pair is returned as
        // numbers, so a failure prints the actual opacities.
        const int t = time ? time->opacity() : -1, s = status ? status->opacity() : -1;
        return t == 255 && s == 0 ? std::string("countdown") : t == 0 && s == 255 ? std::string("value")
                                                                                : std::to_string(t) + "/" + std::to_string(s);
    };
    const std::string first = shows();
    // Samples fall at 10.5 and 20.5 seconds, half a second after each turn, leaving the opacities
    // time to settle.
    frames(XRPersistentUILayer::kSwitchSeconds + 0.5);
    const std::string second = shows();
    frames(XRPersistentUILayer::kSwitchSeconds);
    const std::string third = shows();
    EXPECT_EQ(first, "value");
    EXPECT_EQ(second, "countdown");
    EXPECT_EQ(third, "value");
}

// "upgrade_ready" turns the home button into the level-up button, whose tap opens the stats popup.
TEST_F(TopBarTest, AnUpgradeReadyRoutesTheHomeButtonToTheStatsPopup) {
    struct Case {
        bool ready;
        const char* asked;
        Value params;
    };
    // Both cases run on one shell in this order, so the second also proves that clearing the flag
    // brings the home button back.
    const Case cases[] = {
        {true, "XRStatsPopup", Value::dictionary({{"target_pid", "0"}})},
        {false, "XRProfileLayer", Value::dictionary({{"money", "false"}, {"type", "all"}, {"target_pid", "0"}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ready);
        reply(Value::dictionary({{"playerData", Value::dictionary({{"energyData", bar(5, 10)}, {"staminaData", bar(5, 10)},
                                                                   {"healthData", bar(100, 100)}, {"player_level", 7},
                                                                   {"upgrade_ready", c.ready}})}}));
        auto levelUp = topClip("level_btn|level_anim"), home = topClip("home_btn|level_anim");
        ASSERT_TRUE(levelUp && home);
        EXPECT_EQ(levelUp->isVisible(), c.ready);
        EXPECT_EQ(home->isVisible(), !c.ready);
        // Drops what the previous case recorded, so the counts below belong to this tap alone.
        factory->asked.clear();
        shell->sounds.clear();
        tap(c.ready ? levelUp : home);
        loop.runUntilIdle();
        ASSERT_EQ(factory->asked.size(), 1u);
        EXPECT_EQ(factory->asked[0].first, c.asked);
        EXPECT_EQ(factory->asked[0].second, c.params);
        EXPECT_EQ(shell->sounds, std::vector<std::string>{"click"});
    }
}

TEST_F(TopBarTest, AnUpdateWithoutABarKeepsItsValueAndCountdown) {
    playerData(bar(10, 20, Value(30), Value(60)));
    // The next player data leaves the energy out: the bar keeps showing 10
    // and its countdown still adds the next point.
    reply(Value::dictionary({{"playerData", Value::dictionary({{"staminaData", bar(5, 10)},
                                                               {"healthData", bar(100, 100)},
                                                               {"player_level", 7}})}}));
    frames(1.0);
    EXPECT_EQ(topText("energy|status_txt"), "10 / 20");
    frames(29.5);
    EXPECT_EQ(topText("energy|status_txt"), "11 / 20");
    EXPECT_EQ(topText("energy_refill|stat_delta"), "1");
    EXPECT_EQ(shell->priorValues()["energy"].longValue(), 11);
    ASSERT_TRUE(shell->energyTimer());
    // The second reply carried no energy, so this 60 can only come from the fillTime kept from the
    // first.
    EXPECT_DOUBLE_EQ(shell->energyTimer()->duration(), 60.0);
}
