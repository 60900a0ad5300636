// Weapons, attack requests and their results, executions and the bars.

#include <algorithm>
#include <set>

#include <gtest/gtest.h>

#include "framework/display/input/KTHolder.h"
#include "framework/ui/util/KTUtilities.h"
#include "tests/game/alliance/attack/AttackFixture.h"

using namespace attacktest;

namespace {

// Follows an attack on the opened screen from the choice of a weapon to the server's answer. A
// test opens the screen, aims at a target, and then reads the submitted requests or feeds in a
// reply built by result(). A reply shows its pop-up at once, but with a weapon that has hit labels
// the defenders' records change after the last hit, so such tests run frames before they look. The
// closing tests fill planks and bars straight from dictionaries, without an attack.
struct FiringTest : AttackFixture {
    // The gore flag is a static setting that outlives the fixture; clearing it here keeps a test
    // that stops halfway from changing the next one.
    void TearDown() override {
        KTSettingsFlags::setShowGoreOn(false);
        AttackFixture::TearDown();
    }
    // Looked up afresh at each call, because choosing a weapon replaces the clip and a stored
    // pointer would go on naming the old one.
    std::shared_ptr<KTMovieClip> weapon() const { return at("fps_holder|fps_weapon"); }
    // Aims at p0 with the attack shown in front (the rifle) loaded.
    void aim(const char* id = "p0") {
        screen->setSelectedEnemy(screen->getEnemyDataForId(id));
        // Gives the weapon's load and the selector time to settle before a test fires or replies.
        run(0.2);
    }
    // A won attack on p0 that kills it, as the server sends it.
    Value result(Fields fields, Fields entry = {}) const {
        // The first argument is laid over the attack's result, the second over the reply around
        // it. A key is replaced whole: passing target_stats with a plain defender("p0") turns the
        // kill into a hit that leaves p0 at 150 health.
        return attackReply(with(Value::dictionary({{"player_stats", status()},
                                                   {"target_stats", defender("p0", {{"health", 0}})},
                                                   {"target_id", "p0"},
                                                   {"player_id", "p0"},
                                                   {"victory", true},
                                                   {"player_damage", 5},
                                                   {"player_guild_points", 12},
                                                   {"target_damage", 40},
                                                   {"bonus_msg", "Bonus!"}}),
                                fields),
                           40, entry);
    }
    // A defender's death is read from the greyed picture, so this checks what the screen shows and
    // not just the stored record.
    bool dead(const char* id) const { return war::clipAt(enemy(id), "holder|image_holder")->grayscale(); }
};

TEST_F(FiringTest, OnlyTheLastChosenWeaponIsShown) {
    ASSERT_TRUE(open());
    // Brings in the weapons' library, so that the later launcher choice can be shown without
    // waiting.
    screen->selectNewWeaponWithParams(attack(12, "Launcher", "launcher"));
    run(0.2);
    ASSERT_TRUE(weapon()) << "the weapons' library is at hand";
    // The first choice's library is still loading when the second, from the
    // library at hand, is shown: the first arrives late and is not shown.
    library("empire_battle/fps_weapons_late.xml",
            xrtest::readWholeFile(xrtest::sourceTree() / "tests/game/alliance/attack/layouts/fps_weapons.txt"));
    screen->selectNewWeaponWithParams(
        attack(11, "Rifle", "rifle", {{"fps", Value::dictionary({{"xml", "empire_battle/fps_weapons_late.xml"}, {"linkage", "rifle"}})}}));
    // No frame runs between the two choices, so the rifle's load is still pending when the
    // launcher is put up.
    screen->selectNewWeaponWithParams(attack(12, "Launcher", "launcher"));
    EXPECT_EQ(weapon()->linkageName(), "launcher");
    run(0.2);
    auto holder = at("fps_holder");
    // The count matters as much as the name: the late rifle must neither replace the launcher nor
    // be added beside it.
    ASSERT_EQ(holder->children().size(), 1u);
    EXPECT_EQ(weapon()->linkageName(), "launcher");
    EXPECT_EQ(screen->selectedWeapon(), weapon());
    EXPECT_EQ(screen->selectedAttack()["skill_id"], Value(12));
}

TEST_F(FiringTest, TheWeaponSelectorTurnsChoosesAndFiresTheFrontAttack) {
    ASSERT_TRUE(open());
    aim();
    auto dial = screen->weaponSelectorInterface()->dial();
    ASSERT_TRUE(dial);
    // Finds the spoke by index each time, since aiming at the building puts a different set of
    // spokes on the same dial.
    auto spoke = [&](int i) { return war::clipAt(dial, "skill_" + std::to_string(i)); };
    ASSERT_TRUE(spoke(0) && spoke(1));
    EXPECT_FALSE(spoke(2));
    EXPECT_EQ(text(war::textLabelOf(spoke(1)->getChildByName("name_txt"))), "Launcher");
    EXPECT_EQ(text(war::textLabelOf(spoke(1)->getChildByName("cost_txt"))), "1");
    EXPECT_EQ(dial->currentClip(), spoke(0));   // the last used attack
    EXPECT_EQ(textAt("popup_fps_nav|subnav_info|skill_name_txt"), "Rifle");

    // Turning is itself a choice: once the spoke comes to the front, the attack, its caption and
    // the weapon all change without a tap.
    dial->rotateLeft();
    run(0.5);
    ASSERT_EQ(dial->currentClip(), spoke(1));
    const auto sounds = delegate->sounds();
    EXPECT_EQ(std::count(sounds.begin(), sounds.end(), "FPS_SelectWeapon1"), 1);
    EXPECT_EQ(screen->selectedAttack()["skill_id"], Value(12));
    EXPECT_EQ(textAt("popup_fps_nav|subnav_info|skill_name_txt"), "Launcher");
    EXPECT_EQ(weapon()->linkageName(), "launcher");

    click(spoke(0));   // not in front: nothing fires
    EXPECT_TRUE(attacks().empty());
    click(spoke(1));
    ASSERT_EQ(attacks().size(), 1u);
    // The attack's record holds the number 12, but the request carries it as the string "12".
    EXPECT_EQ(attacks()[0].second, Value::dictionary({{"skill_id", "12"}, {"attack_type", "Normal"}, {"target_id", "p0"}}));

    // The building's attacks replace the spokes.
    aim("b1");
    // The building's list has a single attack, so the second spoke has to disappear rather than
    // keep the launcher.
    EXPECT_EQ(text(war::textLabelOf(spoke(0)->getChildByName("name_txt"))), "Charge");
    EXPECT_FALSE(spoke(1));
}

TEST_F(FiringTest, ASoundLabelPlaysItsSound) {
    ASSERT_TRUE(open());
    screen->selectNewWeaponWithParams(attack(11, "Rifle", "rifle"));
    run(0.5);   // past "sound/FPS_Shot" and "sound"
    // The bare "sound" label has no name after a slash and adds nothing, hence exactly one entry.
    EXPECT_EQ(delegate->sounds(), std::vector<std::string>{"FPS_Shot"});
}

TEST_F(FiringTest, RequestsCarryTheTargetsKeys) {
    ASSERT_TRUE(open());
    aim("b1");
    // Without parameters the attack in front is used, here the building's own with id 21.
    screen->attackSelectedEnemy();
    aim("p1");
    // The attack passed in wins over the selected one; as it has no type, attack_type is sent as
    // an empty string instead of being left out.
    screen->attackSelectedEnemyWithParams(Value(), Value::dictionary({{"skill_id", 7}}));
    ASSERT_EQ(attacks().size(), 2u);
    EXPECT_EQ(attacks()[0].first, "empire_battle_attack_building_action");
    // The building is addressed by its formation id "f9" in target_id, not by its player_id "b1".
    EXPECT_EQ(attacks()[0].second, Value::dictionary({{"skill_id", "21"}, {"empire_building_id", "eb3"},
                                                      {"target_id", "f9"}, {"next_player_id", "-1"}}));
    EXPECT_EQ(attacks()[1].second, Value::dictionary({{"skill_id", "7"}, {"attack_type", ""}, {"target_id", "p1"}}));
}

TEST_F(FiringTest, AnUpdatedAttackReplacesOnlyItsEntry) {
    ASSERT_TRUE(open());
    aim();
    reply("empire_battle_attack_player_action",
          result({}, {{"updated_attacks", Value::array({attack(12, "Launcher+", "launcher"), attack(99, "Other", "rifle")})}}));
    // Attack 12 is matched by its skill id and replaced where it stands; 99 matches nothing and is
    // not appended, so the count stays at 2.
    EXPECT_EQ(screen->attackParams().count(), 2u);
    EXPECT_EQ(screen->attackParams()["0"]["name"], Value("Rifle"));
    EXPECT_EQ(screen->attackParams()["1"]["name"], Value("Launcher+"));
}

TEST_F(FiringTest, AWeaponWithoutHitsAppliesTheResultAtOnce) {
    ASSERT_TRUE(open());
    aim();
    screen->selectNewWeaponWithParams(attack(12, "Launcher", "launcher"));
    run(0.2);
    // No frames run between this reply and the checks: with no hit label to wait for, the records
    // must change within the reply itself.
    reply("empire_battle_attack_player_action", result({}));
    EXPECT_TRUE(dead("p0"));
    EXPECT_EQ(weapon()->currentFrameLabel(), "shoot");
}

// Splash damage: the other defenders the reply names take their new records
// too, and only they.
TEST_F(FiringTest, SplashDamageReachesTheOtherDefendersItNames) {
    ASSERT_TRUE(open());
    aim();
    screen->selectNewWeaponWithParams(attack(12, "Launcher", "launcher"));
    run(0.2);
    reply("empire_battle_attack_player_action",
          result({{"additional_targets", Value::array({defender("p1", {{"health", 0}})})}}));
    EXPECT_TRUE(dead("p0"));
    EXPECT_TRUE(dead("p1"));
    // The control: a defender the reply does not name keeps its state.
    EXPECT_FALSE(dead("p2"));
    EXPECT_EQ(screen->getEnemyDataForId("p1")["health"].longValue(), 0);
}

TEST_F(FiringTest, HitsPlayOnTheWeaponsFramesAndTheRecordsChangeAfterTheLast) {
    ASSERT_TRUE(open());
    aim();
    // Fixes the random choices of the hit effects, so the run can be repeated.
    seedRandom(7);
    reply("empire_battle_attack_player_action", result({}));
    // The shot has only begun: the pop-up already announces the victory while the defender still
    // stands.
    EXPECT_FALSE(dead("p0"));
    EXPECT_EQ(screen->prevWeaponAnim(), "shoot");
    EXPECT_EQ(textAt("results_holder|attack_result|title_txt_holder|title_txt"), "VICTORY!");
    run(1.0);
    EXPECT_TRUE(dead("p0"));
    EXPECT_EQ(screen->getEnemyDataForId("p0")["health"], Value(0));

    // The rifle alternates its two shots.
    reply("empire_battle_attack_player_action", result({{"target_stats", defender("p0")}}));
    // The first reply played "shoot", so the second takes the alternative and the third comes back
    // to the first.
    EXPECT_EQ(screen->prevWeaponAnim(), "shoot_alt");
    reply("empire_battle_attack_player_action", result({{"target_stats", defender("p0")}}));
    EXPECT_EQ(screen->prevWeaponAnim(), "shoot");
}

// Every hit label of the shot puts its effect on the target, the first one
// too: the rifle's three hits show "hit_1" to "hit_3" on the defender, and
// each effect goes at its last frame.
TEST_F(FiringTest, EveryHitOfAShotShowsItsEffectOnTheTarget) {
    ASSERT_TRUE(open());
    aim();
    ASSERT_EQ(weapon()->linkageName(), "rifle");
    auto holder = war::clipAt(enemy("p0"), "holder");
    // The defender lives on, so its effects are not cleared by its death.
    reply("empire_battle_attack_player_action", result({{"target_stats", defender("p0")}}));
    // Effects come and go at different times, so the names are gathered over 60 frames, sampled
    // every third one, instead of being expected together.
    std::set<std::string> seen;
    for (int i = 0; i < 20; ++i) {
        frames(3);
        for (const auto& node : holder->children())
            if (auto clip = war::clipOf(node); clip && clip->getName().rfind("hit_", 0) == 0) seen.insert(clip->getName());
    }
    EXPECT_EQ(seen, (std::set<std::string>{"hit_1", "hit_2", "hit_3"}));
    // A second on, before the rifle comes round to its first hit again, every effect is gone.
    for (const auto& node : holder->children())
        if (auto clip = war::clipOf(node)) EXPECT_NE(clip->getName().rfind("hit_", 0), 0u) << clip->getName() << " stays on the defender";
}

TEST_F(FiringTest, AHitEffectEndsWithinItsTarget) {
    ASSERT_TRUE(open());
    run(0.3);   // the portraits load
    auto holder = war::clipAt(enemy("p0"), "holder");
    auto contents = holder->getChildByNameSequence(std::string("image_holder|") + KTHolder::kContentsName);
    ASSERT_TRUE(contents);
    const CGBBox box = kt::getBounds(contents.get());
    // The width of the loaded portrait is the limit the effects have to stay within, which is why
    // the portrait must be there first.
    const float width = box.max.x - box.min.x;
    bool scaled = false;
    // Place and scale of the effect are random, so several seeds are tried to reach positions
    // close to the edge.
    for (uint64_t seed = 1; seed <= 12; ++seed) {
        seedRandom(seed);
        screen->playHitAnimWithParams(Value(), Value::dictionary({{"target_id", "p0"}, {"hit_number", 1}}));
        auto effect = war::clipAt(holder, "hit_1");
        ASSERT_TRUE(effect);
        // An effect counts as 40 wide before scaling: at scale 0.5 it takes 20, so its x may be at
        // most the width less 20.
        EXPECT_LE(effect->position().x + 40 * effect->scaleX(), width + 0.01f) << seed;
        // A negative scale would mirror the effect and still meet the limit above, so it is ruled
        // out separately.
        EXPECT_GE(effect->scaleX(), 0.0f);
        scaled = scaled || effect->scaleX() < 1;
    }
    // At least one seed must have needed shrinking, or the limit would have been tested with
    // effects that fit anyway.
    EXPECT_TRUE(scaled);
}

TEST_F(FiringTest, TheGoreSettingPicksTheHitSymbol) {
    ASSERT_TRUE(open());
    for (bool gore : {true, false}) {
        KTSettingsFlags::setShowGoreOn(gore);
        // The target matches no defender, so the effect goes to the general effects holder, and
        // the hit number gives it the name "hit_2".
        screen->playHitAnimWithParams(Value(), Value::dictionary({{"target_id", "none"}, {"hit_number", 2}}));
        auto effect = at("effects_holder|hit_2");
        ASSERT_TRUE(effect);
        EXPECT_EQ(effect->linkageName(), gore ? "popups_boss_2/popup_hit_1" : "popups_boss_2/popup_hit_clean");
    }
}

TEST_F(FiringTest, ShakesSwingAndComeBackToTheirRestPosition) {
    ASSERT_TRUE(open());
    struct Case {
        Value hit;
        bool whole;
        double lasts;
    };
    // A critical hit shakes the whole interface and lasts longer; an ordinary one shakes just the
    // defender's clip.
    const Case cases[] = {{Value::dictionary({{"player_id", "p0"}, {"critical", true}}), true, 0.455},
                          {Value::dictionary({{"player_id", "p0"}}), false, 0.245}};
    for (const auto& c : cases) {
        auto clip = c.whole ? std::static_pointer_cast<KTMovieClip>(screen->mainInterface()) : enemy("p0");
        // Taken before the first shake, so the final check also catches a second shake that
        // mistook a mid-swing position for rest.
        const sg::Point home = clip->position();
        screen->animateEnemyHitWithParams(enemy("p0"), c.hit);
        run(0.05);
        EXPECT_NE(clip->position().x, home.x);
        // A second shake mid-swing starts again from the rest position.
        screen->animateEnemyHitWithParams(enemy("p0"), c.hit);
        // Now the full duration has passed since the first shake but 0.05 s less since the second.
        // An action still running therefore shows that the second shake started its time over.
        run(c.lasts - 0.05);
        EXPECT_NE(clip->numberOfRunningActions(), 0u);
        run(0.5);
        EXPECT_EQ(clip->numberOfRunningActions(), 0u);
        EXPECT_NEAR(clip->position().x, home.x, 1e-3f);   // back at rest, but for rounding
    }
}

TEST_F(FiringTest, ThePopUpNamesTheOutcome) {
    ASSERT_TRUE(open());
    aim();
    reply("empire_battle_attack_player_action", result({{"attack_type", "Execution"}}));
    EXPECT_EQ(textAt("results_holder|attack_result|title_txt_holder|title_txt"), "SUCCESS!");
    EXPECT_EQ(textAt("results_holder|attack_result|health_txt_holder|health_txt"), "-5 HEALTH");
    EXPECT_EQ(textAt("results_holder|attack_result|pts_txt_holder|pts_txt"), "+12PTS");
    EXPECT_EQ(textAt("results_holder|attack_result|dmg_txt_holder|dmg_txt"), "40 DMG");
    EXPECT_EQ(textAt("results_holder|attack_result|info_txt_holder|info_txt"), "Bonus!");
    EXPECT_TRUE(dead("p0"));   // an execution applies at once

    // A lost attack reads "DEFEAT!" even as an execution; the type changes the wording of a win
    // only.
    reply("empire_battle_attack_building_action", result({{"victory", false}, {"attack_type", "Execution"}}));
    // Fetched again after the second reply, because that reply puts up a new pop-up in place of
    // the one read above.
    auto title = war::textLabelOf(screen->mV()->getChildByNameSequence("results_holder|attack_result|title_txt_holder|title_txt"));
    ASSERT_TRUE(title);
    EXPECT_EQ(text(title), "DEFEAT!");
    EXPECT_EQ(title->color().r, 255);
    EXPECT_EQ(title->color().g, 0);
    // The new pop-up replaces the earlier one instead of piling up on it.
    EXPECT_EQ(at("results_holder")->children().size(), 1u);
}

// ---- executions ---------------------------------------------------------------------------------

Value execution(const char* name, long long sort, long long skill, long long percent) {
    // The percentage decides whether the plank is locked and how far it is filled; sort order and
    // skill id decide its place in the menu.
    return Value::dictionary({{"name", name}, {"sort_order", sort}, {"skill_id", skill}, {"percent", percent},
                              {"required", "Level 30"}, {"token_cost", 2}, {"power_percent", 50}, {"desc", "More points"},
                              {"img", "placeholder/disc_red.png"}, {"type", "Execution"}});
}

TEST_F(FiringTest, AnExecutionOpensFromOnePercent) {
    ASSERT_TRUE(open());
    struct Case {
        long long percent;
        const char* name;
        bool locked;
    };
    // 0 and 1 are the two sides of the boundary. A locked plank also leaves the percentage out of
    // its name.
    for (const Case& c : {Case{0, "Axe", true}, Case{1, "Axe\n(1%)", false}, Case{40, "Axe\n(40%)", false}}) {
        SCOPED_TRACE(c.percent);
        // A new plank for each case, so nothing a locked fill hid or greyed can carry over to the
        // next.
        auto plank = war::clipOf(screen->getAssetForLinkName("_assets/plank"));
        ASSERT_TRUE(plank);
        plank->populateWithDictionaryAndLoader(execution("Axe", 1, 4, c.percent), screen);
        EXPECT_EQ(text(war::textLabelOf(plank->getChildByName("name_txt"))), c.name);
        EXPECT_EQ(plank->getChildByName("lock_txt")->isVisible(), c.locked);
        EXPECT_EQ(plank->getChildByName("cost_txt")->isVisible(), !c.locked);
        EXPECT_EQ(war::clipAt(plank, "icon_holder")->grayscale(), c.locked);
    }
}

TEST_F(FiringTest, TheExecutionMenuListsPlanksAndFiresOne) {
    ASSERT_TRUE(open(attackView({{"all_executions", Value::array({execution("Slow", 2, 5, 100), execution("Quick", 1, 9, 40),
                                                                  execution("Locked", 1, 3, 0)})}})));
    aim();
    screen->executePressedWithParams(Value(), Value());
    auto menu = at("execute_menu_holder|execute_interface");
    ASSERT_TRUE(menu);
    auto scroll = war::clipAt(menu, "exec_scroll");
    // Pairs sort by their first member, so this yields the names from left to right, whatever
    // order the scroll lists its clips in.
    std::vector<std::pair<float, std::string>> order;
    for (const auto& name : scroll->subclipNames()) order.emplace_back(war::clipAt(scroll, name)->position().x, name);
    std::sort(order.begin(), order.end());
    ASSERT_EQ(order.size(), 3u);
    // The entries came as Slow (2, 5), Quick (1, 9), Locked (1, 3). Sort order 1 goes before 2,
    // and skill 3 before 9.
    EXPECT_EQ(order[0].second, "Locked");   // equal sort orders by skill id
    EXPECT_EQ(order[1].second, "Quick");
    EXPECT_EQ(order[2].second, "Slow");

    auto locked = war::clipAt(scroll, "Locked");
    EXPECT_EQ(text(war::textLabelOf(locked->getChildByName("lock_txt"))), "Required:\nLevel 30");
    EXPECT_FALSE(locked->getChildByName("cost_txt")->isVisible());
    EXPECT_FALSE(locked->getChildByName("bonus_txt")->isVisible());
    EXPECT_EQ(war::textLabelOf(locked->getChildByName("name_txt"))->color().r, 99);
    EXPECT_TRUE(war::clipAt(locked, "icon_holder")->grayscale());
    auto quick = war::clipAt(scroll, "Quick");
    // The fill drops by the unfilled share of the plank's own bounds: the
    // captions start at 0 and the 70-high picture is drawn from 35 down,
    // so a plank fresh from the library is 105 high.
    auto fresh = std::dynamic_pointer_cast<KTMovieClip>(screen->getAssetForLinkName("_assets/plank"));
    ASSERT_TRUE(fresh);
    const CGBBox box = kt::getBounds(fresh.get());
    ASSERT_FLOAT_EQ(box.max.y - box.min.y, 105);
    struct Fill {
        const char* plank;
        float y;
    };
    // Slow is full and stays at 0, Quick lacks 60 percent and drops 0.6 x 105 = 63, Locked drops
    // the whole 105.
    for (const Fill& f : {Fill{"Slow", 0}, Fill{"Quick", -0.6f * 105}, Fill{"Locked", -105}})
        EXPECT_NEAR(war::clipAt(war::clipAt(scroll, f.plank), "percent_bg")->position().y, f.y, 0.01f) << f.plank;
    EXPECT_EQ(text(war::textLabelOf(quick->getChildByName("name_txt"))), "Quick\n(40%)");
    EXPECT_EQ(text(war::textLabelOf(quick->getChildByName("bonus_txt"))), "50% chance:\nMore points");

    // While the menu is open the view behind it takes no touches; firing must give them back, as
    // checked after the click.
    EXPECT_FALSE(at("boss_holder_container")->mouseEnabled());
    EXPECT_FALSE(at("btn_execute")->mouseChildren());
    // A locked plank still sends its request; the lock is a matter of display on this side.
    click(locked);   // the server decides
    ASSERT_EQ(attacks().size(), 1u);
    EXPECT_EQ(attacks()[0].second, Value::dictionary({{"skill_id", "3"}, {"attack_type", "Execution"}, {"target_id", "p0"}}));
    EXPECT_EQ(delegate->sounds().back(), "click");
    EXPECT_FALSE(at("execute_menu_holder")->findChildByName("execute_interface"));
    EXPECT_TRUE(at("boss_holder_container")->mouseEnabled());

    screen->executePressedWithParams(Value(), Value());
    click(at("execute_menu_holder|execute_interface|btn_close"));
    // The close button lets the menu leave over some frames, so it is still there right after the
    // click, whereas firing removed it at once.
    EXPECT_TRUE(at("execute_menu_holder")->findChildByName("execute_interface"));
    run(0.5);
    EXPECT_FALSE(at("execute_menu_holder")->findChildByName("execute_interface"));
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

// ---- bars ---------------------------------------------------------------------------------------

TEST_F(FiringTest, ThePlayersBarNamesItsState) {
    ASSERT_TRUE(open());
    auto bar = at("health_bar");
    struct Case {
        long long health, armor;
        const char* text;
    };
    // With a maximum of 1000 the wording turns at a fifth: 199 is wounded, 200 is not. Armor above
    // 0 takes over the caption at 200 health, but with no health left "Dead" wins over any armor.
    for (const Case& c : {Case{150, 0, "Wounded: 150/1000"}, Case{1, 0, "Wounded: 1/1000"}, Case{199, 0, "Wounded: 199/1000"},
                          Case{200, 0, "Health: 200/1000"}, Case{200, 1, "Armor: 1/100"}, Case{0, 5, "Dead: 0/1000"}}) {
        bar->populateWithDictionaryAndLoader(status({{"health", c.health}, {"armor", c.armor}}), screen);
        EXPECT_EQ(textAt("health_bar|txt"), c.text);
    }
    // Reads the bar as the last case left it, with no health.
    EXPECT_FLOAT_EQ(at("health_bar|progress_bar")->scaleX(), 0);

    const Value broken = Value::dictionary({{"1001", Value::dictionary({{"img", "placeholder/disc_red.png"}})}});
    // The same effect is given twice: at 0 health its icon must stay hidden, at the default 800 it
    // must show.
    bar->populateWithDictionaryAndLoader(status({{"health", 0}, {"effects", broken}}), screen);
    EXPECT_FALSE(bar->getChildByName("health_icon")->isVisible());
    bar->populateWithDictionaryAndLoader(status({{"effects", broken}}), screen);
    EXPECT_TRUE(bar->getChildByName("health_icon")->isVisible());

    // One effect more than the nine icons checked below; the extra one must not keep those nine
    // from showing.
    Value ten = Value::dictionary();
    for (int i = 1; i <= 10; ++i)
        ten.setObjectForKey(Value(std::to_string(i)), Value::dictionary({{"img", "placeholder/disc_blue.png"}}));
    bar->populateWithDictionaryAndLoader(status({{"effects", ten}}), screen);
    for (int i = 1; i <= 9; ++i) EXPECT_TRUE(bar->getChildByName("icon_" + std::to_string(i))->isVisible()) << i;
}

TEST_F(FiringTest, AFightBarShowsShieldOrHidesItsStats) {
    ASSERT_TRUE(open());
    auto bar = std::dynamic_pointer_cast<XREveFPSFightHealthBar>(war::clipAt(enemy("p1"), "boss_health_bar"));
    ASSERT_TRUE(bar);
    // A shield above 0 takes the place of the health figures, so 30/60 is shown and not 500/1000;
    // at 0 the health comes back.
    bar->populateWithDictionaryAndLoader(building({{"shield", 30}, {"shield_max", 60}, {"is_building", true}}), screen);
    EXPECT_EQ(text(war::textLabelOf(bar->getChildByName("hp_txt"))), "30/60");
    bar->populateWithDictionaryAndLoader(building({{"shield", 0}}), screen);
    EXPECT_EQ(text(war::textLabelOf(bar->getChildByName("hp_txt"))), "500/1000");
    EXPECT_EQ(text(war::textLabelOf(bar->getChildByName("boss_name_txt"))), "Bunker LV. 3");

    // Hidden stats: no pictures, no bar moves, but the profile still opens.
    auto hidden = std::dynamic_pointer_cast<XREveFPSFightHealthBar>(war::clipAt(enemy("p2"), "boss_health_bar"));
    run(0.5);
    ASSERT_FALSE(war::clipAt(hidden, "info_holder1")->children().empty());   // the class icon of the placement
    // Emptied by hand after the first icon has loaded, so any child found later could only come
    // from the hidden fill.
    war::clipAt(hidden, "info_holder1")->removeAllChildren();
    hidden->populateWithDictionaryAndLoader(defender("p2", {{"invisible", true}, {"health", 1}}), screen);
    run(0.5);
    EXPECT_EQ(text(war::textLabelOf(hidden->getChildByName("hp_txt"))), "\?\?\?/\?\?\?");
    EXPECT_TRUE(war::clipAt(hidden, "info_holder1")->children().empty());
    EXPECT_FLOAT_EQ(war::clipAt(hidden, "health_bar")->scaleX(), 0.5f);   // 150 of 300 from the placement
    click(hidden);
    EXPECT_EQ(delegate->sceneRequests(), std::vector<std::string>{"XRProfilePopup"});
}

TEST_F(FiringTest, ABarWithoutAMaximumIsEmpty) {
    ASSERT_TRUE(open());
    auto bar = std::dynamic_pointer_cast<XREveFPSFightHealthBar>(war::clipAt(enemy("p1"), "boss_health_bar"));
    // 50 of 0 has no ratio and must give an empty bar, not an infinite scale; armor at 80 of 40
    // gives 2.
    bar->populateWithDictionaryAndLoader(defender("p1", {{"health", 50}, {"health_max", 0}, {"armor", 80}, {"armor_max", 40}}), screen);
    run(0.5);
    EXPECT_FLOAT_EQ(war::clipAt(bar, "health_bar")->scaleX(), 0);
    EXPECT_FLOAT_EQ(war::clipAt(bar, "armor_bar")->scaleX(), 2);   // other ratios stay unclamped
}

// Needs no screen or fixture, since the picture is worked out from the type string alone.
TEST(PeacefulBuildingHeader, ScaffoldingAndSmokeFollowTheBuildingsState) {
    struct Case {
        const char* type;
        const char* symbol;
        bool scaffolding, smoke;
    };
    // The ending sets the flags and the part before it names the symbol. "constructing" alone has
    // nothing before it and gets a picture of its own with neither flag, and "main" maps to
    // "building_hq".
    for (const Case& c : {Case{"armory_scaffolding", "building_armory", true, false},
                          Case{"armory_constructing", "building_armory", true, true},
                          Case{"constructing", "building_warehouse_constructing", false, false},
                          Case{"main", "building_hq", false, false}}) {
        const auto picture = XRBattlefieldPeacefulBuildingHeader::pictureFor(c.type);
        EXPECT_EQ(picture.symbol, c.symbol) << c.type;
        EXPECT_EQ(picture.scaffolding, c.scaffolding) << c.type;
        EXPECT_EQ(picture.smoke, c.smoke) << c.type;
    }
}

}  // namespace
