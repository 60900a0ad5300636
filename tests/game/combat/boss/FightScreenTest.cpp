// The fight screen: set-up against the shell, the kinds of fight, the reply
// entries it answers itself, leaving, and the loading barrier.

#include <gtest/gtest.h>

#include "game/combat/boss/XRBossClipSupport.h"
#include "tests/game/combat/boss/BossFixture.h"

using namespace bosstest;

namespace {

// Opens a boss fight screen through the fixture and checks what it does to its surroundings: the
// calls the shell's delegate records, the parameters it submits and its own state after a reply.
// Each test shows its own screen and then feeds it clicks, replies or withheld libraries. The mini
// chat class below records into static lists that outlive a test, so a test that reads them clears
// them first. The barrier tests compare the load count with its maximum, because the weapon panel
// must not appear before the two meet.
struct FightScreenTest : BossTest {};

// The mini chat contents under the chat's class name (the chat is not linked
// here): what the fight hands them.
class XRMiniChatContents : public KTCustomType {
    XR_OBJECT(XRMiniChatContents, KTCustomType)
public:
    // A function-local static collects from whichever instance the panel builds, so a test need
    // not find that instance. It lives as long as the process and keeps the lines of earlier tests
    // until it is cleared.
    static std::vector<Value>& previews() {
        static std::vector<Value> lines;
        return lines;
    }
    // Keeps the lines exactly as they come and drops the loader, so a test can compare what the
    // fight handed over.
    void populateBossChatPreviewWithLoader(const Value& lines, const Value&) { previews().push_back(lines); }
    static std::vector<Value>& persistent() {
        static std::vector<Value> views;
        return views;
    }
    // An override of the base class's call, unlike the preview call above, which is not virtual
    // here and is bound by name below the class.
    void populateWithDictionaryAndLoader(const Value& d, const ObjectPtr&) override { persistent().push_back(d); }
};

}  // namespace

// Binds the selector string to the method for callers that know only the name. The spelling must
// match the fight's, colons included; otherwise previews() stays empty and the chat preview test
// fails.
XR_HANDLERS(XRMiniChatContents, XR_HANDLER("populateBossChatPreview:withLoader:", populateBossChatPreviewWithLoader));

namespace {

// Opening changes the shell and closing has to undo it, so the test reads the delegate's calls
// twice: once after the screen is up and once after it has left.
TEST_F(FightScreenTest, TheWeaponPanelLiftsTheShellScrollViewUntilTheScreenCloses) {
    auto screen = showFight();
    ASSERT_TRUE(screen);
    auto heights = delegate->callsNamed("baseLayer:setScrollContentHeight:andGotoOrigin:");
    ASSERT_EQ(heights.size(), 1u);
    // The same 220 appears in both calls, here as a height of -220 and below as a rect at y -220
    // that is 220 high, so the two have to change together.
    EXPECT_FLOAT_EQ(heights[0].args[0].floatValue(), -220.f);
    EXPECT_TRUE(heights[0].args[1].boolValue());
    auto rects = delegate->callsNamed("baseLayer:setScrollViewRect:");
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_EQ(rects[0].args[0], featuretest::rectValue({{0, -220}, {0, 220}}));
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());

    // Watches the screen without keeping it alive. A strong pointer left in the test would make
    // the expiry check at the end fail for the wrong reason.
    std::weak_ptr<XRBossFPSFightLayer> weak = screen;
    // Drops the calls made while opening, so the count of one below covers the closing alone.
    delegate->calls.clear();
    screen.reset();
    // The child is removed while shell->central still points at it, since the raw pointer is taken
    // from there; after the reset it would be null. The test's own pointer, the shell's child and
    // central all have to let go before the screen can die.
    shell->removeChild(shell->central.get(), true);
    shell->central.reset();
    settle();
    rects = delegate->callsNamed("baseLayer:setScrollViewRect:");
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_EQ(rects[0].args[0], featuretest::rectValue({}));
    auto labels = delegate->callsNamed("baseLayer:gotoAndPlay:");
    // Checked fatally because back() on an empty vector is undefined. Only the last label matters,
    // as it decides what the shell is left showing.
    ASSERT_FALSE(labels.empty());
    EXPECT_EQ(labels.back().args[0], Value("return_to_standard_UI"));
    auto tabs = delegate->callsNamed("baseLayer:setStaminaTab:");
    ASSERT_FALSE(tabs.empty());
    EXPECT_EQ(tabs.back().args[0], Value::dictionary({{"close", true}}));
    // The screen may outlive its removal for a moment; it has one second of running time to be
    // released.
    seconds(1.0);
    EXPECT_TRUE(weak.expired()) << "the closed fight is still held";
}

TEST_F(FightScreenTest, TheKindOfFightChoosesItsButtons) {
    auto event = showFight(fight({{"is_event", 1}}));
    ASSERT_TRUE(event);
    auto pane = event->container();
    EXPECT_TRUE(event->isEvent());
    EXPECT_EQ(textAt(pane, "boss_level|text"), "3");
    EXPECT_TRUE(at(pane, "boss_level")->isVisible());
    click(at(pane, "rewards_btn"));
    EXPECT_EQ(delegate->sceneRequests().back(), "XRBossSpecialEventLayer");
    click(at(pane, "btn_cta"));
    // In an event fight this button submits nothing. The community fight below sends boss_key and
    // owner_id from the button of the same name.
    EXPECT_TRUE(submittedParams("boss_fight_call_to_action").empty());

    // Takes the first fight off the shell before the second is shown. The event pointer still
    // holds that screen, so it is removed here but not destroyed.
    shell->removeChild(shell->central.get(), true);
    shell->central.reset();
    auto community = showFight();
    ASSERT_TRUE(community);
    // The container has to be fetched again: until here pane names the first fight's, and the
    // checks would read the wrong screen.
    pane = community->container();
    EXPECT_FALSE(at(pane, "boss_level")->isVisible());
    EXPECT_FALSE(at(pane, "rewards_btn")->isVisible());
    EXPECT_EQ(textAt(pane, "btn_cta|txt_cta"), "CALL BACKUP");
    click(at(pane, "info_btn"));
    auto info = delegate->callsNamed("baseLayer:getSceneInformation:withParams:");
    ASSERT_FALSE(info.empty());
    EXPECT_EQ(info.back().args[0], Value("XRBossFightInfoPopup"));
    // The info popup gets owner "7" while the call to action below sends owner "9", so the two ids
    // must not be exchanged for one another.
    EXPECT_EQ(info.back().args[1], Value::dictionary({{"owner_id", "7"}, {"boss_key", "b1"}}));
    click(at(pane, "btn_cta"));
    // Comparing the whole vector proves both the content and that one click submits once.
    EXPECT_EQ(submittedParams("boss_fight_call_to_action"),
              std::vector<Value>{Value::dictionary({{"boss_key", "b1"}, {"owner_id", "9"}})});
    EXPECT_EQ(delegate->sounds().back(), "click");
}

TEST_F(FightScreenTest, AnEventFightReplyBuildsTheSameScreen) {
    auto screen = show<XRBossFPSEventFightLayer>(fight({{"is_event", 1}}));
    ASSERT_TRUE(screen);
    // The screen was opened with plain show, so the wait is explicit; the panel checked below
    // appears only after the loads are in.
    runUntilLoaded(screen);
    EXPECT_TRUE(screen->isEvent());
    EXPECT_EQ(screen->libraryName(), "boss_fps/menu_boss_fight_fps.xml");
    ASSERT_TRUE(lastPanel());
    EXPECT_EQ(lastPanel()->linkageName(), "subnav_3");
}

TEST_F(FightScreenTest, HealingAboveTenClearsTheLowHealthWarning) {
    auto screen = showFight(fight({{"low_health", 1}}));
    ASSERT_TRUE(screen);
    EXPECT_TRUE(screen->lowHealthShown());
    // Health 10 is the last value that keeps the warning and 11 the first that clears it, so the
    // comparison is strictly greater than ten.
    replyResults("heal_player", Value::dictionary({{"heal_success", Value::dictionary({{"health", 10}})}}));
    EXPECT_TRUE(screen->lowHealthShown());
    replyResults("heal_player", Value::dictionary({{"heal_success", Value::dictionary({{"health", 11}})}}));
    EXPECT_FALSE(screen->lowHealthShown());
}

TEST_F(FightScreenTest, TheAttackReplyBringsTheAttackToRepeat) {
    auto screen = showFight();
    ASSERT_TRUE(screen);
    // Nothing can be repeated before the first attack. Checking that here shows that the values
    // below come from the reply.
    ASSERT_TRUE(screen->previousAttack().isNil());
    // The sample script's attack reply holds the attack to repeat beside the result.
    ASSERT_TRUE(replyFromSample("boss_fight_attack.json"));
    EXPECT_EQ(screen->previousAttack()["attack_id"].stringValue(), "jab");
    EXPECT_EQ(screen->previousAttack()["monster_id"].stringValue(), "m12");
    EXPECT_EQ(screen->prevStamSelection(), 5);
}

TEST_F(FightScreenTest, RepliesTheScreenAnswersItself) {
    auto screen = showFight();
    ASSERT_TRUE(screen);
    const Value first = Value::dictionary({{"params", Value::dictionary({{"attack_id", "jab"}})},
                                           {"cost", 5},
                                           {"origDictionary", fight()}});
    // The whole params dictionary becomes the attack to repeat, and cost becomes the remembered
    // stamina choice.
    handOver("bossFightAttackData", first);
    EXPECT_EQ(screen->previousAttack(), Value::dictionary({{"attack_id", "jab"}}));
    EXPECT_EQ(screen->prevStamSelection(), 5);
    // This entry comes without origDictionary and must change nothing: the attack stays jab and
    // the choice 5, not hook and 10.
    handOver("bossFightAttackData", Value::dictionary({{"params", Value::dictionary({{"attack_id", "hook"}})}, {"cost", 10}}));
    EXPECT_EQ(screen->previousAttack(), Value::dictionary({{"attack_id", "jab"}}));
    EXPECT_EQ(screen->prevStamSelection(), 5);

    // The sample's collect: a weapon and favor points, 25 points.
    replyFromSample("boss_fight_collect_action.json");
    auto popups = delegate->callsNamed("dontUseBaseLayer:dontUseThisPopupId:withParams:");
    ASSERT_EQ(popups.size(), 1u);
    EXPECT_EQ(popups[0].args[0], Value("XRRewardPopup"));
    EXPECT_EQ(popups[0].args[1]["points"], Value(25));
    // The count is asserted before the rewards are indexed. Their order matters too: the weapon
    // comes first and the favor points second.
    ASSERT_EQ(popups[0].args[1]["rewards"].count(), 2u);
    EXPECT_EQ(popups[0].args[1]["rewards"][0]["name"], Value("Laser Rifle"));
    EXPECT_EQ(popups[0].args[1]["rewards"][1]["type"], Value("favor"));

    // A channel without preview lines is enough to set the chat parameters; the type "boss_fps" is
    // not in the reply and is added by the screen.
    replyResults("boss_fps_chat", Value::dictionary({{"chat_preview_channel_boss", "boss_b1"}}));
    EXPECT_EQ(screen->bossChatParams(), Value::dictionary({{"boss_chat_channel", "boss_b1"}, {"type", "boss_fps"}}));
}

TEST_F(FightScreenTest, TheBossChatPreviewReachesAWeaponPanelsMiniChat) {
    auto screen = showFight();
    ASSERT_TRUE(screen);
    // Cleared once the screen is up, so that anything recorded while it opened does not count
    // toward the single entry expected below.
    XRMiniChatContents::previews().clear();
    const Value lines = Value::array({Value::dictionary({{"name", "Ann"}, {"text", "hit it"}})});
    // The parser hands on the whole results.
    ASSERT_TRUE(replyResults("boss_fps_chat",
                             Value::dictionary({{"chat_preview_channel_boss", "boss_b1"}, {"chat_preview_boss", lines}})));
    EXPECT_EQ(screen->bossChatParams(), Value::dictionary({{"boss_chat_channel", "boss_b1"}, {"type", "boss_fps"}}));
    // The chat receives only the value under chat_preview_boss, once and unchanged, not the
    // results dictionary around it.
    EXPECT_EQ(XRMiniChatContents::previews(), std::vector<Value>{lines});
}

// The player's data of a reply reaches a weapon panel's mini chat, which
// shows the player's chat state from it.
TEST_F(FightScreenTest, ThePlayersDataReachesAWeaponPanelsMiniChat) {
    auto screen = showFight();
    ASSERT_TRUE(screen);
    XRMiniChatContents::persistent().clear();
    ASSERT_TRUE(replyFromSample("refreshPersistentData.json"));
    // One reply must bring exactly one hand-over. The check is fatal because the next lines read
    // element 0.
    ASSERT_EQ(XRMiniChatContents::persistent().size(), 1u);
    EXPECT_TRUE(XRMiniChatContents::persistent()[0]["energyData"].isDictionary())
        << XRMiniChatContents::persistent()[0].description();
}

// ---- the loading barrier ----

TEST_F(FightScreenTest, TheBarrierWaitsForEveryTargetAndAChosenOne) {
    // Libraries matching "minions/" stay unanswered until release is called, which lets the test
    // watch the barrier fill step by step.
    provider->held = {"minions/"};
    auto view = fight({{"curr_tier_background", "boss_fps/bg.png"}});
    // Without the linkage key the background is named by its path alone.
    view.asDictionary()->removeObjectForKey(Value("curr_tier_background_linkage"));
    auto screen = show<XRBossFPSFightLayer>(view);
    ASSERT_TRUE(screen);
    loop->runUntil([&] { return screen->tierClip() != nullptr; }, 5.0);
    seconds(1.0);
    // Four loads are awaited: one for each of the three targets and one more. That one does not
    // depend on the held libraries, so the count already stands at 1.
    EXPECT_EQ(screen->bossLoadMax(), 4);
    EXPECT_EQ(screen->bossLoadCount(), 1);
    EXPECT_FALSE(lastPanel()) << "no panel before the targets are in";

    EXPECT_EQ(provider->release("minion_a"), 1);  // one library for two targets
    seconds(0.5);
    // One released library raises the count from 1 to 3, because two targets were waiting for it.
    // The barrier counts targets, not libraries.
    EXPECT_EQ(screen->bossLoadCount(), 3);
    EXPECT_FALSE(lastPanel()) << "no panel before the targets are in";
    EXPECT_EQ(provider->release("minion_b"), 1);
    seconds(0.5);
    // The last target makes it 4 of 4, and only now are the panel built and a target chosen.
    EXPECT_EQ(screen->bossLoadCount(), 4);
    ASSERT_TRUE(lastPanel());
    EXPECT_EQ(lastPanel()->linkageName(), "subnav_3");
    EXPECT_FALSE(screen->selectedMinion().isNil());
}

TEST_F(FightScreenTest, AnActiveFightWithNoTargetToChooseBuildsNoPanel) {
    // Tier "1" exists but holds no targets, so nothing is added to the one load that remains.
    auto view = fight({{"tier_data", Value::dictionary({{"1", Value::dictionary()}})}});
    auto screen = showFight(view);
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->bossLoadMax(), 1);
    EXPECT_EQ(screen->bossLoadCount(), 1);
    // The barrier is full at 1 of 1 and still no panel appears, so a finished wait alone does not
    // bring one.
    EXPECT_FALSE(lastPanel());
}

TEST_F(FightScreenTest, AnInactiveFightGreysAndStopsItsCountdownOnceLoaded) {
    auto screen = showFight(fight({{"state", "done"}}));
    ASSERT_TRUE(screen);
    EXPECT_FALSE(screen->bossActive());
    EXPECT_TRUE(screen->bossHolder()->grayscale());
    EXPECT_EQ(screen->bossTimer(), nullptr);
    // The text is read, three seconds pass and it is read again; a countdown still running would
    // have changed it.
    const std::string shown = textAt(screen->container(), "boss_health_bar|time_txt");
    seconds(3.0);
    EXPECT_EQ(textAt(screen->container(), "boss_health_bar|time_txt"), shown);
    auto background = bossclips::clipOf(screen->backgroundHolder()->getChildByName("holderContents"));
    ASSERT_TRUE(background);
    EXPECT_TRUE(background->grayscale());
    // Every target arrived dead to an inactive fight: grey and stopped.
    for (const char* key : {"11", "12", "13"}) {
        auto holder = bossclips::clipIn(screen->minionClips()[key]);
        ASSERT_TRUE(holder) << key;
        EXPECT_TRUE(holder->grayscale()) << key;
    }
    // Unlike the active fight without targets above, an inactive fight does get its panel.
    ASSERT_TRUE(lastPanel());
}

TEST_F(FightScreenTest, AFailedLoadStillEndsTheWait) {
    // Target 11 names a library that cannot load, and so does the background below; target 12
    // keeps its usual one.
    auto view = fight({{"tier_data", Value::dictionary({{"1", tier({minion(11, 0, {{"minion_xml", "boss_fps/minions/none.xml"}}),
                                                                     minion(12, 1)})}})}});
    view.setObjectForKey(Value("curr_tier_background"), Value("boss_fps/backgrounds/none.xml"));
    auto screen = showFight(view);
    ASSERT_TRUE(screen);
    // A failed load counts like a successful one: two targets and one further load give 3 of 3. If
    // failures were not counted, the panel would never come.
    EXPECT_EQ(screen->bossLoadCount(), 3);
    EXPECT_EQ(screen->bossLoadMax(), 3);
    ASSERT_TRUE(lastPanel());
    // The holder for target 11 exists although its library failed; it merely has no
    // "holderContents" child. Code that walks the targets has to allow for that.
    auto holder = bossclips::clipIn(screen->minionClips()["11"]);
    ASSERT_TRUE(holder);
    EXPECT_FALSE(holder->getChildByName("holderContents"));

    // A tier clip that cannot load chooses no target: the wait ends without one.
    shell->removeChild(shell->central.get(), true);
    shell->central.reset();
    delegate->calls.clear();
    auto broken = showFight(fight({{"curr_tier_xml", "boss_fps/tiers/none.xml"}}));
    ASSERT_TRUE(broken);
    seconds(0.5);
    // Compared with each other and not with a number, since what matters here is that the wait
    // ends.
    EXPECT_EQ(broken->bossLoadCount(), broken->bossLoadMax());
    ASSERT_TRUE(lastPanel());
}

}  // namespace
