// The attack panel: its three forms, the attack and its strength, the
// collect and exit buttons, and the finishing move.

#include <gtest/gtest.h>

#include "game/combat/boss/XRBossClipSupport.h"
#include "tests/game/combat/boss/BossFixture.h"

using namespace bosstest;

namespace {

// Checks which attack panel a fight's state brings up and what its buttons send. Each test shows a
// fight, takes the newest panel with lastPanel, tells its form by the linkage name and taps
// through clickPanel. The outcome is read from the recorded traffic: submissions and requests in
// dataFactory, calls and sounds in delegate. Those records pile up during a test, so a check for
// silence needs a cleared or untouched record.
struct FightPanelTest : BossTest {};

TEST_F(FightPanelTest, ACollectableFightShowsTheCollectPanel) {
    auto screen = showFight(fight({{"can_collect", 1}, {"state", "done"}}));
    ASSERT_TRUE(screen);
    auto panel = lastPanel();
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->linkageName(), "subnav_collect");
    auto collect = at(panel, "collect_btn");
    EXPECT_EQ(textAt(collect, "btn|txt"), "COLLECT");
    EXPECT_FALSE(collect->grayscale());
    // The fight behind the panel is greyed while the collect button keeps its colour, leaving it
    // as the thing to tap.
    EXPECT_TRUE(screen->container()->grayscale());
    EXPECT_EQ(delegate->callsNamed("baseLayer:gotoAndPlay:").back().args[0], Value("return_to_standard_UI"));
    clickPanel(screen, collect);
    // Comparing the whole list also proves that one tap makes one submission.
    EXPECT_EQ(submittedParams("boss_fight_collect_action"),
              std::vector<Value>{Value::dictionary({{"boss_key", "b1"}, {"owner_id", "7"}})});
    // The tap itself greys the button; no reply has come yet.
    EXPECT_TRUE(collect->grayscale());

    // Already collected: a grey button that ignores taps.
    shell->removeChild(shell->central.get(), true);
    // The shell keeps its own pointer to the screen besides the child link, so both are dropped
    // before a second fight is shown.
    shell->central.reset();
    // Without this the first fight's submission would still be on record and the check for none at
    // the end would fail.
    dataFactory->clear();
    auto collected = showFight(fight({{"has_collected", true}, {"state", "done"}}));
    ASSERT_TRUE(collected);
    collect = at(lastPanel(), "collect_btn");
    EXPECT_TRUE(collect->grayscale());
    clickPanel(collected, collect);
    // The grey look goes with a real block: the tap on the collected fight's button submits
    // nothing.
    EXPECT_TRUE(dataFactory->submitted.empty());
}

TEST_F(FightPanelTest, AFledBossShowsItsCooldownOnce) {
    auto screen = showFight(fight({{"state", "fled"}, {"time", 3725}}));
    ASSERT_TRUE(screen);
    auto panel = lastPanel();
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->linkageName(), "subnav_cooldown");
    // 3725 seconds are 1 hour, 2 minutes and 5 seconds; the text drops the odd seconds.
    EXPECT_EQ(textAt(panel, "cooldown|time_txt"), "Cooldown: 1hrs 2mins.");
    EXPECT_EQ(textAt(panel, "cooldown|title_txt"), "BOSS HAS FLED!");
    EXPECT_EQ(textAt(panel, "exit_btn|btn|txt"), "EXIT");
    // A different time, 60 seconds, makes a rebuilt or rewritten panel show up, since its text
    // would no longer read 1hrs 2mins.
    refresh(fight({{"state", "fled"}, {"time", 60}}));
    EXPECT_EQ(lastPanel(), panel) << "the cooldown panel is built again";
    EXPECT_EQ(textAt(panel, "cooldown|time_txt"), "Cooldown: 1hrs 2mins.");
    clickPanel(screen, at(panel, "exit_btn"));
    // Leaving is handed to the delegate; the panel does not close the screen by itself.
    EXPECT_TRUE(delegate->called("baseLayerBack:"));
    EXPECT_EQ(delegate->sounds().back(), "click");
}

TEST_F(FightPanelTest, ARunningFightShowsTheClassesThatHaveAttacks) {
    auto screen = showFight();
    ASSERT_TRUE(screen);
    auto panel = lastPanel();
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->linkageName(), "subnav_3");
    // Of the three class buttons only the brawler's is in colour, matching the default class "2"
    // and attack "jab" checked below.
    EXPECT_FALSE(at(panel, "brawler_btn")->grayscale());
    EXPECT_TRUE(at(panel, "specop_btn")->grayscale());
    EXPECT_TRUE(at(panel, "blaster_btn")->grayscale());
    EXPECT_EQ(textAt(panel, "brawler_btn|btn|txt"), "Brawler");
    EXPECT_EQ(textAt(panel, "repeat_attack_btn|btn|txt"), "REPEAT ATTACK");
    // The default attack: the first entry of the first class with attacks.
    EXPECT_EQ(screen->attackSelection()["id"], Value("jab"));
    EXPECT_EQ(screen->playerClass(), Value("2"));
    auto tabs = delegate->callsNamed("baseLayer:setStaminaTab:");
    ASSERT_FALSE(tabs.empty());
    // The stamina tab receives the class's attack list together with the cost of the attack chosen
    // by default, 5 for the jab.
    EXPECT_EQ(tabs.back().args[0], Value::dictionary({{"attacks", attacks()}, {"cost", 5}}));
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

TEST_F(FightPanelTest, TheBrawlerButtonAttacksTheChosenTargetAsTheFirstClassButton) {
    // class_btn_1 sets the class that the first button stands for. The owner's id happens to be
    // "7" as well, so two fields of the request below hold the same text for unrelated reasons.
    auto screen = showFight(fight({{"class_btn_1", "7"}}));
    ASSERT_TRUE(screen);
    // Guards the expected monster_id: the target with key 12 is sent as "m12".
    ASSERT_EQ(screen->selectedMinion()["minion_key"], Value(12));
    clickPanel(screen, at(lastPanel(), "brawler_btn"));
    // The cost goes out as the text "5", although the stamina tab is given the number 5. The
    // comparison is exact, so an extra or missing key fails it too.
    const Value sent = Value::dictionary({{"attack_id", "jab"},
                                          {"attack_type", "melee"},
                                          {"cost", "5"},
                                          {"boss_key", "b1"},
                                          {"class", "7"},
                                          {"owner_id", "7"},
                                          {"monster_id", "m12"}});
    EXPECT_EQ(submittedParams("boss_fight_attack"), std::vector<Value>{sent});
    // The request is kept as the previous attack in the form in which it was sent.
    EXPECT_EQ(screen->previousAttack(), sent);
    // Attacking moves the player's class from the default to the button's own.
    EXPECT_EQ(screen->playerClass(), Value("7"));
    EXPECT_EQ(delegate->sounds().back(), "brawler_attack");
}

TEST_F(FightPanelTest, WithoutATargetAnAttackSendsNothing) {
    // A fight that is over with every target dead chooses none, yet keeps its panel.
    const Value dead = Value::dictionary(
        {{"1", tier({minion(11, 0, {{"health", 0}}), minion(12, 1, {{"health", 0}}), minion(13, 2, {{"health", 0}})})}});
    auto screen = showFight(fight({{"state", "done"}, {"tier_data", dead}}));
    ASSERT_TRUE(screen);
    // Makes sure the tap below meets the case meant here; with a target still chosen the test
    // would prove nothing about a missing one.
    ASSERT_TRUE(screen->selectedMinion().isNil());
    clickPanel(screen, at(lastPanel(), "brawler_btn"));
    EXPECT_TRUE(submittedParams("boss_fight_attack").empty());
    // The refused attack is not remembered either, so it leaves nothing to repeat.
    EXPECT_TRUE(screen->previousAttack().isNil());
}

TEST_F(FightPanelTest, TheStaminaListOffersTheClassOrdinaryAttacksInOrder) {
    auto screen = showFight();
    ASSERT_TRUE(screen);
    screen->selectStaminaWithParams(Value(), attacks());
    auto lists = delegate->callsNamed("baseLayer:showSelectionList:withTitle:currentSelection:delegate:userData:");
    ASSERT_EQ(lists.size(), 1u);
    const Value labels = Value::array({"5 Stamina", "10 Stamina"});
    // The labels are built from the costs, in the order of the attacks.
    EXPECT_EQ(lists[0].args[0], labels);
    EXPECT_EQ(lists[0].args[1], Value("Select Attack Strength"));
    // The list opens on the label of the attack in use, the jab at 5.
    EXPECT_EQ(lists[0].args[2], Value("5 Stamina"));
    // The user data carries the title and the labels, and it is handed back unchanged with the
    // choice so that the screen can tell which list was answered.
    const Value user = lists[0].args[4];
    EXPECT_EQ(user["title"], Value("Stamina"));
    EXPECT_EQ(user["list"], labels);

    // Plays the host's part: the chosen label comes back as text and has to be matched to an
    // attack again, here "10 Stamina" to the hook.
    screen->selectionListSelectedOptionUserData(Value(), Value("10 Stamina"), user);
    EXPECT_EQ(screen->attackSelection()["id"], Value("hook"));
    EXPECT_EQ(screen->selectedAtkId(), "hook");
    EXPECT_EQ(screen->selectedAtkType(), "melee");
    // After a choice the tab is sent the new cost alone, without the attack list it had at the
    // start.
    EXPECT_EQ(delegate->callsNamed("baseLayer:setStaminaTab:").back().args[0], Value::dictionary({{"cost", 10}}));
    EXPECT_TRUE(delegate->called("baseLayer:selectionListDone:"));
    clickPanel(screen, at(lastPanel(), "brawler_btn"));
    ASSERT_EQ(submittedParams("boss_fight_attack").size(), 1u);
    // Follows the choice through to the request: the next attack is charged 10 and no longer the
    // default 5.
    EXPECT_EQ(submittedParams("boss_fight_attack")[0]["cost"], Value("10"));
}

TEST_F(FightPanelTest, AnExecutableTargetGetsTheExecuteButtonUntilItCannotBeExecuted) {
    // Only minion 12, the target chosen by default, carries the flag. It is written in both
    // states, so the second refresh says false outright.
    auto executable = [](bool on) {
        return Value::dictionary({{"1", tier({minion(11, 0), minion(12, 1, {{"can_execute", on}}), minion(13, 2)})}});
    };
    // The two kinds of fight share the whole flow and differ in the screen to return to and in the
    // action that carries out the move.
    for (const bool event : {false, true}) {
        SCOPED_TRACE(event ? "event" : "community");
        auto screen = showFight(fight({{"tier_data", executable(true)}, {"is_event", event}}));
        ASSERT_TRUE(screen);
        auto holder = bossclips::clipOf(screen->mV()->getChildByName("execute_holder"));
        // The class comes with the panel; the next update of the tier offers the move.
        EXPECT_FALSE(holder->getChildByName("execute"));
        // The same data again is enough, because the class is known by now.
        refresh(fight({{"tier_data", executable(true)}, {"is_event", event}}));
        auto button = bossclips::clipOf(holder->getChildByName("execute"));
        ASSERT_TRUE(button);
        EXPECT_EQ(button->linkageName(), "execute_btn1");
        click(button);
        ASSERT_FALSE(dataFactory->asked.empty());
        EXPECT_EQ(dataFactory->asked.back().first, "XRBossExecutionLayer");
        // Target 12 appears twice: once as the one to execute and once as the one to return to
        // afterwards.
        EXPECT_EQ(dataFactory->asked.back().second,
                  Value::dictionary({{"execute_subboss", 12},
                                     {"class", "2"},
                                     {"boss_key", "b1"},
                                     {"owner_id", "7"},
                                     {"community_boss", 1},
                                     {"back_minion_id", 12},
                                     {"back_action", event ? "XRBossFPSEventFightLayer" : "XRBossFPSFightLayer"},
                                     {"attack_action", event ? "execute_event_boss" : "execute_community_boss"}}));
        refresh(fight({{"tier_data", executable(false)}, {"is_event", event}}));
        EXPECT_FALSE(holder->getChildByName("execute")) << screen->selectedMinion().description();
        // Clears the shell so that the next kind of fight starts with a screen of its own.
        shell->removeChild(shell->central.get(), true);
        shell->central.reset();
    }
}

}  // namespace
