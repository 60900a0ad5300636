// The older fight's screen: its bar of buttons by the fight's state, joining
// with the results held back until the class reply, the attack replies
// (re-attack bar, hit sounds, tier unlock, heal, collect, end clips), and
// the battlefield (centring and attacking, background travel, arrows, the
// target and its execute button).

#include <gtest/gtest.h>

#include "game/combat/boss/XRBossClipSupport.h"
#include "game/combat/boss/XRBossFightLayer.h"
#include "tests/game/combat/boss/BossFixture.h"

namespace OlderFightBarTest {

using namespace bosstest;

namespace {

// Builds one target of a tier. `bossId` is the name used for selecting it and for finding its
// clip, while `id` carries a "sub_" prefix and is what the requests send, as in `monster_id`
// "sub_ogre_b". Keeping the two different lets a test notice when one is used in place of the
// other. The defaults give a target at half health, 50 of 100, that cannot be executed.
Value target(const char* id, Fields fields = {}) {
    return dictionaryOf(fields, Value::dictionary({{"bossId", id},
                                                   {"id", std::string("sub_") + id},
                                                   {"health", 50},
                                                   {"max_health", 100},
                                                   {"can_execute", 0}}));
}

// The ogre at tier 1 with "ogre_a" at x 100 and "ogre_b" at x 400; the
// player has joined as class 2.
Value ogre(Fields fields = {}, Value tier = Value()) {
    // A tier passed in replaces the whole default, so a test that changes one target has to list
    // the other one as well. The tier is stored under the key "1", which has to agree with
    // `current_tier`.
    if (tier.isNil()) tier = Value::dictionary({{"ogre_a", target("ogre_a")}, {"ogre_b", target("ogre_b")}});
    return dictionaryOf(fields, Value::dictionary({
                                    {"img", "ogre"},
                                    {"boss_key", "o1"},
                                    {"creator_id", "9"},
                                    {"creator_name", "Hunter"},
                                    {"boss_name", "Ogre"},
                                    {"current_tier", 1},
                                    {"state", "active"},
                                    {"time", 3725},
                                    {"class", 2},
                                    {"tier_data", Value::dictionary({{"1", tier}})},
                                }));
}

// Wraps the fields of one hit as an entry for the `popups` array, where the key names the kind of
// result to show.
Value hit(Fields fields) { return Value::dictionary({{"boss_fight_attack_regular_hit", dictionaryOf(fields)}}); }

struct OlderFightBarTest : BossTest {
    // Opens the screen from a reply holding the fight and its popups and returns once it can be
    // used. The result is null when no screen came up, so the tests assert on it first. The order
    // of the waits matters: the popup and the boss clip have to be configured before the half
    // second in which the tier's entry runs out, or the positions read later would still be those
    // from before the set-up.
    std::shared_ptr<XRBossFightLayer> open(const Value& boss = ogre(), const Value& popups = Value::array()) {
        auto screen = showResults<XRBossFightLayer>(
            Value::dictionary({{"got_monster", Value::dictionary({{"boss_data", boss}, {"popups", popups}})}}));
        if (!screen) return screen;
        loop->runUntil([&] { return screen->resultsPopup() && screen->resultsPopup()->configured(); }, 5.0);
        // A fight without a shown tier may have no boss clip, so this wait is conditional. Tests
        // that use the battlefield assert on `bossClip()` themselves.
        if (screen->bossClip()) loop->runUntil([&] { return screen->bossClip()->configured(); }, 5.0);
        seconds(0.5);  // the tier's entry ends: the battlefield is set up
        return screen;
    }
    // Gives the name of the bar last handed to the shell, or an empty string when there is none.
    // The test with the missing bar symbol relies on that empty string.
    std::string bar() const {
        auto panel = lastPanel();
        return panel ? panel->linkageName() : std::string();
    }
    std::shared_ptr<KTMovieClip> button(const char* name) const { return at(lastPanel(), name); }
    // Taps a button of the bar as the shell shows it (the bar in the tree).
    void press(const char* name) {
        // A failed assertion here leaves `press` alone and not the calling test, which goes on to
        // its own expectations.
        auto panel = lastPanel();
        ASSERT_TRUE(panel);
        // A panel that already has a parent is left where it is, so pressing several buttons of
        // the same bar adds it to the tree once.
        if (!panel->parent()) shell->central->mV()->addChildWithName(panel, "bar_on_test");
        click(button(name));
    }
    void attackReply(const Value& boss, const Value& popups = Value::array()) {
        replyResults("boss_fight_attack",
                     Value::dictionary({{"attack_boss_result", Value::dictionary({{"boss_data", boss}, {"popups", popups}})}}));
    }
    // The clips of the targets are children of the boss clip's root, named by `bossId` without the
    // "sub_" prefix.
    std::shared_ptr<KTMovieClip> boss(const std::shared_ptr<XRBossFightLayer>& screen, const char* id) {
        return at(screen->bossClip()->mV(), id);
    }
    // Counts the results now in the popup's holder. A missing holder counts as 0, so a test can
    // ask before the first result has arrived.
    size_t results(const std::shared_ptr<XRBossFightLayer>& screen) {
        auto holder = screen->resultsPopup()->holder();
        return holder ? holder->children().size() : 0;
    }
};

TEST_F(OlderFightBarTest, TheBarFollowsTheFightsState) {
    struct Case {
        const char* name;
        Value boss;
        const char* bar;
        const char* path;
        const char* text;
    };
    // Each case changes just the fields that choose its bar: a fled state, a null class, nothing
    // at all, or tier 0 with the state "collect". The cooldown text drops the seconds left over:
    // 4000 is 1 hour and 400 seconds, and 400 seconds are 6 whole minutes with 40 to spare, hence
    // "1hrs 6mins.".
    const Case cases[] = {
        {"fled", ogre({{"state", "fled"}, {"time", 4000}}), "subnav_cooldown", "cooldown|time_txt", "Cooldown: 1hrs 6mins."},
        {"not joined", ogre({{"class", Value::null()}}), "subnav_3", "join_fight_btn|btn|txt", "JOIN\nFIGHT"},
        {"joined", ogre(), "subnav_1", "change_attack_btn|btn|txt", "CHANGE ATTACK"},
        {"defeated", ogre({{"current_tier", 0}, {"state", "collect"}}), "subnav_collect", "collect_btn|btn|txt", "COLLECT"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        delegate->calls.clear();
        auto screen = open(c.boss);
        ASSERT_TRUE(screen);
        EXPECT_EQ(bar(), c.bar);
        EXPECT_EQ(textAt(lastPanel(), c.path), c.text);
    }
    // The exit buttons go back.
    press("exit_btn");
    // The bar pressed is the one left by the last case, `subnav_collect`.
    EXPECT_TRUE(delegate->called("baseLayerBack:"));
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

TEST_F(OlderFightBarTest, ACollectedFightGreysCollectAndStillSendsIt) {
    auto screen = open(ogre({{"current_tier", 0}, {"state", "collected"}}));
    ASSERT_TRUE(screen);
    auto collect = button("collect_btn");
    ASSERT_TRUE(collect);
    EXPECT_TRUE(collect->grayscale());
    press("collect_btn");
    // Comparing the whole list also proves that one tap sends one request. The `owner_id` "9" is
    // the fight's `creator_id`, not an id of the player.
    ASSERT_EQ(submittedParams("boss_fight_collect_action"),
              std::vector<Value>{Value::dictionary({{"boss_key", "o1"}, {"owner_id", "9"}})});
    // The success clip is the queue's final result.
    EXPECT_EQ(textAt(bossclips::clipOf(screen->resultsPopup()->holder()->children().back()), "success_txt|txt"), "SUCCESS!");
}

TEST_F(OlderFightBarTest, JoiningHoldsTheResultsBackUntilTheClassReply) {
    // The null class overrides the default 2, which makes this a fight not yet joined, and the
    // single hit is the result that has to be held back.
    auto screen = open(ogre({{"class", Value::null()}}), Value::array({hit({{"id", "ogre_a"}, {"raw_damage_string", "10"}})}));
    ASSERT_TRUE(screen);
    EXPECT_EQ(results(screen), 0u);
    EXPECT_EQ(screen->pendingJoinPopups().count(), 1u);

    press("join_fight_btn");
    ASSERT_EQ(submittedParams("choose_class_boss_action"),
              std::vector<Value>{Value::dictionary({{"boss_key", "o1"}, {"owner_id", "9"}})});
    EXPECT_EQ(delegate->sounds(), std::vector<std::string>{"stamina_button_press"});

    // A tap on a boss joins too while the join bar shows.
    click(boss(screen, "ogre_b"));
    // The first request has had no reply yet, so the second one shows that waiting for a reply
    // does not block joining again. The tap on the boss also opens no attack popup.
    EXPECT_EQ(submittedParams("choose_class_boss_action").size(), 2u);
    EXPECT_TRUE(dataFactory->askedIds().empty());

    // This reply carries no popups of its own. The one result counted below can therefore only be
    // the hit held since the screen opened, and the pending list has to be nil afterwards so that
    // it is not shown twice.
    replyResults("choose_class", Value::dictionary({{"got_monster", Value::dictionary({{"boss_data", ogre()}})}}));
    EXPECT_EQ(bar(), "subnav_1");
    EXPECT_EQ(results(screen), 1u);
    EXPECT_TRUE(screen->pendingJoinPopups().isNil());
    // The class was null when the screen opened, so the 2 must have come from the fight in the
    // class reply.
    EXPECT_EQ(screen->currentAttackParams()["class"], Value(2));
}

TEST_F(OlderFightBarTest, AttackRepliesMoveTheBarsAndPlayTheFirstMatchingHitSound) {
    auto screen = open();
    ASSERT_TRUE(screen);
    // `params` is the attack to remember for a repeat and `origDictionary` the fight it belongs
    // to. The first stored attack changes the bar from `subnav_1` to `subnav_2`.
    const Value first = Value::dictionary({{"params", Value::dictionary({{"attack_id", "a1"}})}, {"origDictionary", ogre()}});
    handOver("bossFightAttackData", first);
    EXPECT_EQ(bar(), "subnav_2");
    const size_t barCalls = delegate->callsNamed("baseLayer:setSecondaryMenus:").size();
    handOver("bossFightAttackData", Value::dictionary({{"params", Value::dictionary({{"attack_id", "a2"}})}}));
    // With the repeat bar already up, a second attack replaces the stored one without setting the
    // menus again, so the count taken before it must not grow.
    EXPECT_EQ(delegate->callsNamed("baseLayer:setSecondaryMenus:").size(), barCalls);
    EXPECT_EQ(screen->previousAttack()["attack_id"], Value("a2"));

    struct Case {
        std::vector<const char*> titles;
        std::vector<std::string> sounds;
    };
    // The titles are matched by a word in them, whatever its case. The third case fixes the order:
    // the plain hit does not end the search, the second popup matches "powerful" and plays its
    // sound, and the critical hit after it stays silent. One reply thus plays at most one of these
    // sounds.
    const Case cases[] = {
        {{"Critical Strike"}, {"machine_gun"}},
        {{"A POWERFUL blow"}, {"powerful_hit"}},
        {{"Plain hit", "A POWERFUL blow", "critical too"}, {"powerful_hit"}},
        {{"Plain hit"}, {}},
    };
    for (const auto& c : cases) {
        // The screen stays open through the loop, so the record is emptied to leave just this
        // reply's sounds for the comparison.
        delegate->calls.clear();
        Value popups = Value::array();
        for (const char* t : c.titles) popups.asArray()->append(hit({{"id", "ogre_a"}, {"title", t}}));
        attackReply(ogre(), popups);
        EXPECT_EQ(delegate->sounds(), c.sounds) << c.titles.front();
    }
    EXPECT_TRUE(screen->retrieveSubnav("subnav_2")) << "a running fight keeps its bar";
}

TEST_F(OlderFightBarTest, ATierUnlockClearsTheTargetAndScrollsHome) {
    auto screen = open();
    ASSERT_TRUE(screen && screen->bossClip());
    handOver("bossFightAttackData", Value::dictionary({{"params", Value::dictionary({{"attack_id", "a1"}})}, {"origDictionary", ogre()}}));
    ASSERT_FALSE(screen->selectedSubBoss().isNil());
    auto holder = screen->fightHolder();
    // Moves the field away from its start, since otherwise the return to 0 checked below would
    // prove nothing.
    holder->setScrollPosition({-200, holder->scrollPosition().y});

    attackReply(ogre({{"tier_unlock", 1}}));
    EXPECT_TRUE(screen->previousAttack().isNil());
    // Unlocking a tier drops the stored attack, and without one there is nothing to repeat, so the
    // bar falls back to `subnav_1`.
    EXPECT_EQ(bar(), "subnav_1");
    // Scrolling is switched off as soon as the reply is handled, before the movement home has run,
    // so that a drag cannot work against it.
    EXPECT_FALSE(holder->scrollEnabled());
    seconds(0.6);
    EXPECT_FLOAT_EQ(holder->scrollPosition().x, 0);
    EXPECT_FLOAT_EQ(screen->bossClip()->mV()->position().x, 0);
}

TEST_F(OlderFightBarTest, HealthHealingCollectingAndTheEnd) {
    auto screen = open(ogre({{"low_health", 1}}));
    ASSERT_TRUE(screen);
    // Looks the popup up afresh on each call. A clip kept from the first look would still be there
    // after the screen had removed it.
    auto warning = [&] { return at(screen->mV(), "low_health_holder|low_health_popup"); };
    ASSERT_TRUE(warning());
    // The two replies lie on either side of the limit: a health of 10 leaves the warning up and 11
    // takes it away. The player already counts as recently healed after the first one, so that
    // flag does not depend on the warning.
    replyResults("heal_player", Value::dictionary({{"heal_success", Value::dictionary({{"health", 10}})}}));
    EXPECT_TRUE(warning());
    EXPECT_TRUE(screen->recentlyHealed());
    replyResults("heal_player", Value::dictionary({{"heal_success", Value::dictionary({{"health", 11}})}}));
    EXPECT_FALSE(warning());

    attackReply(ogre({{"current_tier", 0}, {"state", "collect"}}));
    EXPECT_EQ(bar(), "subnav_collect");
    EXPECT_TRUE(screen->selectedSubBoss().isNil());
    replyFromSample("boss_fight_collect_action.json");
    auto reward = delegate->callsNamed("dontUseBaseLayer:dontUseThisPopupId:withParams:");
    // The assertion on the size has to come before `reward[0]`, and it also shows that one collect
    // reply opens one reward popup.
    ASSERT_EQ(reward.size(), 1u);
    EXPECT_EQ(reward[0].args[0], Value("XRRewardPopup"));
    EXPECT_TRUE(button("collect_btn")->grayscale());

    // A second screen is opened for the fled fight. Its failure clip is read from the back of the
    // holder, since the end clip comes after the other results.
    auto fled = open(ogre({{"state", "fled"}}));
    ASSERT_TRUE(fled);
    auto last = bossclips::clipOf(fled->resultsPopup()->holder()->children().back());
    EXPECT_EQ(textAt(last, "fail_txt|txt"), "FAILURE!");

    click(at(fled->mV(), "info_btn"));
    auto info = delegate->callsNamed("baseLayer:getSceneInformation:withParams:");
    ASSERT_FALSE(info.empty());
    EXPECT_EQ(info.back().args[0], Value("XRBossFightInfoPopup"));
    EXPECT_EQ(info.back().args[1], Value::dictionary({{"owner_id", "9"}, {"boss_key", "o1"}}));
}

// A finger on the low-health warning's heal button asks for the heal popup.
TEST_F(OlderFightBarTest, TheLowHealthWarningsHealButtonAsksForTheHealPopup) {
    hangFromTop();  // the warning hangs below the screen's top, as the shell shows it
    auto screen = open(ogre({{"low_health", 1}}));
    ASSERT_TRUE(screen);
    auto heal = at(screen->mV(), "low_health_holder|low_health_popup|heal_btn");
    ASSERT_TRUE(heal);
    // Forgets what was requested while the screen opened, so that the list compared at the end
    // holds the finger's request alone.
    dataFactory->clear();
    // Unlike `press` and `click`, this reports whether the touch reached the button, and the
    // message names the clip that covered it if it did not.
    const auto outcome = xrtest::touchClip(heal);
    ASSERT_EQ(outcome.kind, xrtest::TouchOutcome::Tapped)
        << "covered by " << (outcome.cover ? outcome.cover->instanceName() : "nothing");
    settle();
    EXPECT_EQ(dataFactory->askedIds(), std::vector<std::string>{"XRHealPopup"});
}

// ---- the battlefield ----------------------------------------------------------------------------

TEST_F(OlderFightBarTest, ATierShownSetsUpTheHolderAndATapCentresThenAttacks) {
    auto screen = open();
    ASSERT_TRUE(screen && screen->bossClip());
    auto holder = screen->fightHolder();
    // Bounds -60 to 560: the root moves right by 60, the content is 620 wide.
    EXPECT_FLOAT_EQ(screen->currentBGZero(), -60);
    EXPECT_FLOAT_EQ(screen->bossClip()->mV()->position().x, 60);
    EXPECT_FLOAT_EQ(holder->getContentSize().width, 620);
    EXPECT_TRUE(holder->scrollEnabled());
    // The first target is selected when the tier is shown, without a tap.
    EXPECT_EQ(screen->selectedSubBoss()["bossId"], Value("ogre_a"));

    // A new target centres: 320 × 0.5 − (60 + 400), and does not attack.
    click(boss(screen, "ogre_b"));
    EXPECT_EQ(screen->selectedSubBoss()["bossId"], Value("ogre_b"));
    // The boss clip takes no taps while the field is moving and takes them again once it has
    // arrived. A second tap during the movement therefore cannot count as an attack on a target
    // that is not yet centred.
    EXPECT_FALSE(screen->bossClip()->mouseEnabled());
    seconds(0.4);
    // This is also the furthest the field can scroll, 320 - 620 = -300, so the target reaches the
    // exact centre without being stopped by the end.
    EXPECT_FLOAT_EQ(holder->scrollPosition().x, -300);
    EXPECT_TRUE(screen->bossClip()->mouseEnabled());
    EXPECT_TRUE(dataFactory->askedIds().empty());

    // The centred target attacks at once: the popup without a stored attack...
    click(boss(screen, "ogre_b"));
    ASSERT_EQ(dataFactory->askedIds(), std::vector<std::string>{"XRBossFightAttackPopup"});
    const Value asked = dataFactory->asked[0].second;
    EXPECT_EQ(asked["selected_subboss"]["bossId"], Value("ogre_b"));
    EXPECT_EQ(asked["player_class"], Value(2));
    EXPECT_EQ(asked["recently_healed"], Value(false));

    // ...and the stored one once there is one, at the current target.
    handOver("bossFightAttackData", Value::dictionary({{"params", Value::dictionary({{"attack_id", "a1"}, {"attack_type", "skill"}})},
                                                      {"origDictionary", ogre()}}));
    delegate->calls.clear();
    click(boss(screen, "ogre_b"));
    // The request joins the stored attack's own fields with the target selected now and the
    // fight's key. The stored attack names no target, so `monster_id` must come from the
    // selection.
    ASSERT_EQ(submittedParams("boss_fight_attack"),
              std::vector<Value>{Value::dictionary(
                  {{"attack_id", "a1"}, {"attack_type", "skill"}, {"monster_id", "sub_ogre_b"}, {"boss_key", "o1"}})});
    EXPECT_EQ(delegate->sounds(), std::vector<std::string>{"slam"});
    EXPECT_FALSE(delegate->called("dontUseBaseLayer:handleReceivedData:forIdentifier:"));
}

// A library without the attack bar: the screen shows no bar, yet the fight
// is still known, so a tap on the centred target asks for the attack popup
// of this fight and this class.
TEST_F(OlderFightBarTest, WithoutItsBarTheFightStillAttacks) {
    std::string description = xrtest::readWholeFile(xrtest::sourceTree() / "tests/game/combat/boss/layouts/menu_boss_fight.txt");
    // Both entries are renamed, the symbol and its timeline. The newline put before the search
    // text ties the match to the start of a line, and the trailing space keeps out longer names
    // that begin the same way.
    for (const std::string line : {"symbol subnav_1 ", "timeline subnav_1 "}) {
        const auto where = description.find("\n" + line);
        ASSERT_NE(where, std::string::npos) << line;
        // `where` is the position of the newline, so adding the length of `line` lands on its
        // trailing space. For "symbol subnav_1 ", 16 characters long, the text goes in at `where`
        // + 16 and gives "symbol subnav_1_gone ".
        description.insert(where + line.size(), "_gone");
    }
    library("boss/menu_boss_fight.xml", description);

    auto screen = open();
    ASSERT_TRUE(screen && screen->bossClip());
    EXPECT_EQ(bar(), "");
    click(boss(screen, "ogre_b"));
    seconds(0.4);
    click(boss(screen, "ogre_b"));
    ASSERT_EQ(dataFactory->askedIds(), std::vector<std::string>{"XRBossFightAttackPopup"});
    const Value asked = dataFactory->asked[0].second;
    EXPECT_EQ(asked["selected_subboss"]["bossId"], Value("ogre_b"));
    EXPECT_EQ(asked["boss_key"], Value("o1"));
    EXPECT_EQ(asked["player_class"], Value(2));
}

TEST_F(OlderFightBarTest, ARepeatedAttackSoundsByItsTypeAndTheClass) {
    struct Case {
        const char* type;
        int64_t playerClass;
        std::vector<std::string> sounds;
    };
    // For a skill the class decides: 2 plays "slam", 3 plays "bomb" and 7 plays nothing. Melee and
    // execution both play "gunshot", the latter even for class 7. The silent case still has to
    // send its attack.
    for (const Case& c : {Case{"skill", 2, {"slam"}}, Case{"skill", 3, {"bomb"}}, Case{"melee", 2, {"gunshot"}},
                          Case{"execution", 7, {"gunshot"}}, Case{"skill", 7, {}}}) {
        SCOPED_TRACE(std::string(c.type) + " " + std::to_string(c.playerClass));
        auto screen = open(ogre({{"class", c.playerClass}}));
        ASSERT_TRUE(screen && screen->bossClip());
        click(boss(screen, "ogre_b"));
        seconds(0.4);
        // The fight handed over repeats the case's class, because the default of `ogre()` would
        // bring class 2 back into the screen's data.
        handOver("bossFightAttackData",
                Value::dictionary({{"params", Value::dictionary({{"attack_id", "a1"}, {"attack_type", c.type}})},
                                   {"origDictionary", ogre({{"class", c.playerClass}})}}));
        delegate->calls.clear();
        // Requests pile up over the cases, so they are emptied before the tap that is counted. The
        // earlier tap just centred the target.
        dataFactory->submitted.clear();
        click(boss(screen, "ogre_b"));
        EXPECT_EQ(submittedParams("boss_fight_attack").size(), 1u);
        EXPECT_EQ(delegate->sounds(), c.sounds);
    }
}

TEST_F(OlderFightBarTest, TheBackgroundPansAndTheArrowsShowPastTheEnds) {
    auto screen = open();
    ASSERT_TRUE(screen);
    auto bg = at(screen->mV(), "bg_holder|holder");
    ASSERT_TRUE(bg);
    // The background can move by the part of it that does not fit into the 320 wide view. If
    // nothing were left over, each expected position would be 0 and the checks would pass without
    // any movement, hence the assertion.
    const float travel = bossclips::boundsWidth(bg.get()) - 320;
    ASSERT_GT(travel, 0);
    struct Case {
        float t, expected;
    };
    // The expected values fit halving below the middle and multiplying by 1.5 above it, held at 1:
    // 0.25 gives 0.125, 0.6 gives 0.9, and 0.8 would give 1.2 but stops at 1.0. Exactly 0.5 stays
    // 0.5.
    for (const Case c : {Case{0.25f, 0.125f}, Case{0.6f, 0.9f}, Case{0.8f, 1.0f}, Case{0.5f, 0.5f}}) {
        screen->panBackgroundToWithDuration(c.t, 0.1f);
        seconds(0.2);
        EXPECT_NEAR(bg->position().x, -c.expected * travel, 0.01) << c.t;
    }

    auto holder = screen->fightHolder();
    auto shown = [&](const char* arrow) { return screen->mV()->getChildByNameSequence(std::string(arrow) + "|arrow")->isVisible(); };
    // The left arrow is already hidden a few points before the left end, so the field need not
    // rest exactly on 0. The arrows are read straight after the scroll position is set, with no
    // time in between.
    holder->setScrollPosition({-4, 0});
    EXPECT_FALSE(shown("arrow_left"));
    EXPECT_TRUE(shown("arrow_right"));
    holder->setScrollPosition({-296, 0});  // 5 short of the right end (-300)
    EXPECT_TRUE(shown("arrow_left"));
    EXPECT_FALSE(shown("arrow_right"));
    // Scrolling moves the background by the ratio of the tier's range.
    holder->setScrollPosition({-60, 0});
    // No time passes before this check: scrolling places the background at once, while
    // `panBackgroundToWithDuration` above takes its duration to get there.
    EXPECT_NEAR(bg->position().x, -0.5f * travel, 0.01);
}

TEST_F(OlderFightBarTest, TheExecuteButtonFollowsAnExecutableTarget) {
    const Value tier = Value::dictionary({{"ogre_a", target("ogre_a", {{"can_execute", 1}})}, {"ogre_b", target("ogre_b")}});
    auto screen = open(ogre({}, tier), Value::array());
    ASSERT_TRUE(screen);
    auto execute = [&] { return at(screen->mV(), "execute_holder|execute"); };
    auto button = execute();
    ASSERT_TRUE(button);
    screen->checkExecuteButton(Value("ogre_a"));
    // Comparing the clips themselves shows that the button was kept and not replaced by a new one
    // of the same name.
    EXPECT_EQ(execute(), button) << "a second check of the same target keeps the button";
    EXPECT_FALSE(screen->setSubBoss(screen->selectedSubBoss())) << "the same target twice changes nothing";

    click(button);
    ASSERT_EQ(dataFactory->askedIds(), std::vector<std::string>{"XRBossExecutionLayer"});
    const Value p = dataFactory->asked[0].second;
    // From here on `click` names this dictionary and hides the helper, so a tap in this test has
    // to come before this line.
    const Value click = Value::dictionary({{"execute_subboss", "sub_ogre_a"}, {"class", 2}, {"boss_key", "o1"}, {"owner_id", "9"}});
    EXPECT_EQ(p["click_data"], click);
    EXPECT_EQ(p["back_action"], Value("XRBossFightLayer"));
    EXPECT_EQ(p["attack_action"], Value("boss_fight_attack"));
    EXPECT_EQ(p["execute_subboss"], Value("sub_ogre_a"));

    // A dead target loses it.
    attackReply(ogre({}, Value::dictionary({{"ogre_a", target("ogre_a", {{"can_execute", 1}, {"health", 0}})},
                                            {"ogre_b", target("ogre_b")}})));
    // Target "ogre_a" still has `can_execute` 1, but its health of 0 rules it out. The selection
    // moves on to "ogre_b", which cannot be executed, and so no button remains.
    EXPECT_EQ(screen->selectedSubBoss()["bossId"], Value("ogre_b"));
    EXPECT_FALSE(execute());
}

}  // namespace

// The running fight's bar as the player presses it: attack and change attack
// open the attack popup at the target, call backup asks the allies, and
// once an attack is stored, repeat sends it again while change attack still
// opens the popup.
TEST_F(OlderFightBarTest, TheAttackBarsButtonsAttackAskForBackupRepeatAndChange) {
    auto screen = open();
    ASSERT_TRUE(screen && screen->bossClip());
    ASSERT_EQ(bar(), "subnav_1");
    press("attack_btn");
    ASSERT_EQ(dataFactory->askedIds(), std::vector<std::string>{"XRBossFightAttackPopup"});
    EXPECT_EQ(dataFactory->asked[0].second["selected_subboss"]["bossId"], Value("ogre_a"));

    // The record is not cleared in this test, so the sound of the backup button is measured as one
    // more than were heard before it.
    const size_t heard = delegate->sounds().size();
    press("call_to_arms_btn");
    EXPECT_EQ(submittedParams("boss_fight_call_to_action"),
              std::vector<Value>{Value::dictionary({{"boss_key", "o1"}, {"owner_id", "9"}})});
    EXPECT_EQ(delegate->sounds().size(), heard + 1);
    EXPECT_EQ(delegate->sounds().back(), "click");
    EXPECT_EQ(dataFactory->askedIds().size(), 1u);

    handOver("bossFightAttackData", Value::dictionary({{"params", Value::dictionary({{"attack_id", "a1"}, {"attack_type", "melee"}})},
                                                      {"origDictionary", ogre()}}));
    // Asserted because `repeat_attack_btn` is pressed next and needs the bar that comes with a
    // stored attack.
    ASSERT_EQ(bar(), "subnav_2");
    press("repeat_attack_btn");
    EXPECT_EQ(submittedParams("boss_fight_attack"),
              std::vector<Value>{Value::dictionary(
                  {{"attack_id", "a1"}, {"attack_type", "melee"}, {"monster_id", "sub_ogre_a"}, {"boss_key", "o1"}})});
    EXPECT_EQ(dataFactory->askedIds().size(), 1u) << "a repeat opens no popup";

    press("change_attack_btn");
    EXPECT_EQ(dataFactory->askedIds(), (std::vector<std::string>{"XRBossFightAttackPopup", "XRBossFightAttackPopup"}));
    // The count is still 1 from the repeat: changing the attack asks for the popup and sends
    // nothing by itself.
    EXPECT_EQ(submittedParams("boss_fight_attack").size(), 1u);
}

}  // namespace OlderFightBarTest
