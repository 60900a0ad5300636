// The tower: floors, dividers and the shield, settling and flinging, the
// defenders on the floors and choosing a target.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>

#include "framework/display/input/KTHolder.h"
#include "tests/game/alliance/attack/AttackFixture.h"

using namespace attacktest;

namespace {

struct TowerTest : AttackFixture {
    std::shared_ptr<KTMovieClip> pane() const { return screen->bgScroll(); }
    // Settles from the pane offset whose focus line falls on the floor.
    void settleOn(int i) {
        const float y = floor(i)->position().y;
        screen->settleOnClosestBackground({0, pane()->scrollTop() - y - (pane()->scrollRect().size.height * 0.5f - 85)});
        run(0.5);
    }
    void fling(float speed) {
        pane()->setScrollPosition({0, (pane()->scrollTop() + pane()->scrollBottom()) / 2});
        pane()->setScrollVelocity({0, speed});
        screen->KTMovieClipFinishedScrolling(Value(ObjectPtr(pane())));
        run(0.5);
    }
};

TEST_F(TowerTest, FloorsStackFromTheTopWithTheirDividers) {
    ASSERT_TRUE(open());
    // Four floors above the defence, four defence floors (the first "def"
    // entry is dropped) and the basement.
    ASSERT_EQ(screen->backgroundClipArray().size(), 9u);
    EXPECT_EQ(screen->defenseRowIndex(), 4);
    EXPECT_EQ(screen->rowDividerCount(), 1);
    auto holder = screen->bgHolder();
    for (int i = 0; i < 9; ++i) EXPECT_EQ(holder->getChildByName("player_holder_row_" + std::to_string(i)), floor(i));
    // 400 wide in a 320 pane: centred by half the excess. Floors overlap
    // by a point; the divider above floor 7 takes its 20 points.
    EXPECT_FLOAT_EQ(floor(0)->position().x, -40);
    EXPECT_FLOAT_EQ(floor(1)->position().y, -99);
    EXPECT_FLOAT_EQ(floor(6)->position().y, -594);
    auto divider = war::clipAt(holder, "player_holder_divider_7");
    ASSERT_TRUE(divider);
    EXPECT_FLOAT_EQ(divider->position().y, -693);
    EXPECT_FLOAT_EQ(divider->position().x, -40);
    EXPECT_FLOAT_EQ(floor(7)->position().y, -713);
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

TEST_F(TowerTest, ADefenceListOfOneEntryGivesNoDefenceFloor) {
    Value view = attackView({{"all_players", Value::array()}});
    view.setObjectForKey(Value("all_backgrounds"),
                         Value::dictionary({{"off", Value::array({row(), row()})}, {"def", Value::array({row()})},
                                            {"basement", Value::array({row()})}}));
    ASSERT_TRUE(open(view));
    EXPECT_EQ(screen->backgroundClipArray().size(), 3u);
    EXPECT_EQ(screen->defenseRowIndex(), 2);   // the basement follows at once
    // Three floors: a settle near either end still lands on the one between.
    for (int end : {0, 2}) {
        settleOn(end);
        EXPECT_EQ(screen->currentFloorIndex(), 1) << end;
    }
}

TEST_F(TowerTest, TheShieldCoversTheTowerUntilAResultBreaksIt) {
    ASSERT_TRUE(open());
    // The tower ends 911 points down (eight floors of 99, the divider's
    // 20); shield clips are 150 high.
    const auto& names = screen->shieldChildren();
    ASSERT_EQ(names.size(), 7u);
    EXPECT_EQ(names.front(), "shield_anim_0");
    EXPECT_EQ(names.back(), "shield_anim_900");
    EXPECT_FLOAT_EQ(war::clipAt(pane(), "shield_anim_150")->position().y, -150);

    auto result = [&](int shield) {
        return attackReply(Value::dictionary({{"player_stats", status()}, {"target_stats", defender("p0")}}), shield);
    };
    reply("empire_battle_attack_player_action", result(0));
    EXPECT_FALSE(screen->showShield());
    EXPECT_FALSE(pane()->findChildByName("shield_anim_0"));
    reply("empire_battle_attack_player_action", result(40));
    EXPECT_FALSE(pane()->findChildByName("shield_anim_0"));

    open(attackView({{"building", Value::dictionary({{"formation_id", "f9"}, {"shield", 0}})}}));
    EXPECT_TRUE(screen->shieldChildren().empty());
}

TEST_F(TowerTest, AShieldClipUnderAPointHighEndsTheStacking) {
    // The shield symbol is replaced through a second library description.
    const auto path = xrtest::sourceTree() / "tests/game/alliance/attack/layouts/empire_battle_fps.txt";
    std::ifstream in(path);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string art = "symbol shield_art bitmap src=placeholder/disc_blue.png width=470 height=150\n";
    ASSERT_NE(text.find(art), std::string::npos);
    std::string thin = text;
    thin.replace(thin.find(art), art.size(), "symbol shield_art bitmap src=placeholder/disc_blue.png width=470 height=0.5\n");
    library("empire_battle/empire_battle_fps.xml", thin);
    ASSERT_TRUE(open());
    EXPECT_EQ(screen->shieldChildren(), std::vector<std::string>{"shield_anim_0"});
    EXPECT_TRUE(pane()->findChildByName("shield_anim_0"));
}

TEST_F(TowerTest, ADragSettlesOnTheNearestInnerFloor) {
    ASSERT_TRUE(open());
    settleOn(5);
    EXPECT_EQ(screen->currentFloorIndex(), 5);
    EXPECT_EQ(screen->selectedEnemy()["player_id"], Value("p6"));   // alone on floor 5
    EXPECT_FLOAT_EQ(pane()->scrollPosition().y,
                    std::clamp(screen->scrollTargetFor(floor(5)), pane()->scrollTop(), pane()->scrollBottom()));

    // Near the top or the bottom floor: those frame the tower.
    for (int end : {0, 8}) {
        settleOn(end);
        EXPECT_GE(screen->currentFloorIndex(), 1) << end;
        EXPECT_LE(screen->currentFloorIndex(), 7) << end;
    }
}

TEST_F(TowerTest, AFlingJumpsByItsSpeedWithinTheInnerFloors) {
    ASSERT_TRUE(open());
    struct Case {
        int from;
        float speed;
        int to;
    };
    // A slow release, and one at exactly the fling speed, settle where the
    // pane stands (its middle, by floor 4).
    for (const Case& c : {Case{3, 25, 6}, Case{6, 25, 7}, Case{3, -25, 2}, Case{5, 5, 4}, Case{5, 10, 4}}) {
        settleOn(c.from);
        ASSERT_EQ(screen->currentFloorIndex(), c.from);
        fling(c.speed);
        EXPECT_EQ(screen->currentFloorIndex(), c.to) << c.from << " " << c.speed;
        EXPECT_EQ(pane()->scrollVelocity().y, 0);
    }
}

// A fling sets off fast and slows into its floor; a settle starts and ends
// gently. Measured as the share of the way covered a fifth of the way in.
TEST_F(TowerTest, AFlingSetsOffFastAndASettleStartsGently) {
    ASSERT_TRUE(open());
    const auto shareAfterAFifth = [&](const std::function<void()>& start) {
        const float from = pane()->scrollPosition().y;
        start();
        frames(static_cast<int>(std::lround(XREveFPSAttackLayer::kScrollTime / 5 / sg::Director::shared().animationInterval())));
        const float early = pane()->scrollPosition().y;
        run(1.0);   // the fling and the scroll to the defender it lands on
        const float to = pane()->scrollPosition().y;
        EXPECT_GT(std::fabs(to - from), 50) << "the pane moves a floor or more";
        return (early - from) / (to - from);
    };
    settleOn(3);
    const float fling = shareAfterAFifth([&] {
        pane()->setScrollVelocity({0, 25});
        screen->KTMovieClipFinishedScrolling(Value(ObjectPtr(pane())));
    });
    EXPECT_EQ(screen->currentFloorIndex(), 6);
    EXPECT_GT(fling, 0.4f);

    pane()->setScrollPosition({0, pane()->scrollTop()});
    const float settle = shareAfterAFifth([&] {
        const float y = floor(5)->position().y;
        screen->settleOnClosestBackground({0, pane()->scrollTop() - y - (pane()->scrollRect().size.height * 0.5f - 85)});
    });
    EXPECT_EQ(screen->currentFloorIndex(), 5);
    EXPECT_LT(settle, 0.15f);
}

// A floor with no defender in front leaves nothing targeted: the attack in
// front then fires at no one, not at the last floor's defender.
TEST_F(TowerTest, SettlingOnAnEmptyFloorLeavesNoTarget) {
    ASSERT_TRUE(open());
    settleOn(5);
    ASSERT_EQ(screen->selectedEnemy()["player_id"], Value("p6"));
    settleOn(3);
    EXPECT_EQ(screen->currentFloorIndex(), 3);
    EXPECT_FALSE(screen->selectedEnemy().isDictionary());
    auto weapons = screen->weaponSelectorInterface()->dial();
    ASSERT_TRUE(weapons && weapons->currentClip());
    click(weapons->currentClip());
    EXPECT_TRUE(attacks().empty()) << (attacks().empty() ? "" : attacks()[0].first);
}

// The dial's defenders stand 25 points under its centre, on the floor, the
// one in front at full size and those behind it smaller and lower still.
TEST_F(TowerTest, DefendersStandOnTheFloorUnderTheDialsCentre) {
    ASSERT_TRUE(open());
    run(0.5);
    auto front = dial(7)->currentClip();
    ASSERT_TRUE(front);
    EXPECT_FLOAT_EQ(front->scaleY(), 1);
    EXPECT_FLOAT_EQ(front->position().y, -25);
    for (const char* id : {"p0", "p1", "p2"}) {
        if (enemy(id) == front) continue;
        EXPECT_LT(enemy(id)->scaleY(), 1) << id;
        EXPECT_LT(enemy(id)->position().y, -25) << id;
    }
}

TEST_F(TowerTest, TouchingTheTowerStopsASettle) {
    ASSERT_TRUE(open());
    screen->settleOnClosestBackground({0, pane()->scrollTop()});
    ASSERT_GT(pane()->numberOfRunningActions(), 0u);
    pane()->setScrollTouch(true);
    pane()->setIsScrolling(true);
    pane()->setScrollPosition({0, pane()->scrollPosition().y - 3});
    EXPECT_EQ(pane()->numberOfRunningActions(), 0u);
}

TEST_F(TowerTest, DefendersStandThreeToAFloorFromTheirGroupsLowestFloor) {
    ASSERT_TRUE(open());
    const std::pair<const char*, int> places[] = {{"p0", 7}, {"p2", 7}, {"p3", 6}, {"p5", 6}, {"p6", 5}, {"q1", 2}, {"b1", 4}};
    for (const auto& [id, at] : places) EXPECT_EQ(floorOf(id), at) << id;
    // The building's bar stands over the tower, not on its clip.
    ASSERT_TRUE(screen->buildingHealthBar());
    EXPECT_EQ(pane()->getChildByName("building_info_holder"), screen->buildingHealthBar());
    EXPECT_FALSE(enemy("b1")->findChildByName("boss_health_bar"));
    EXPECT_TRUE(enemy("b1")->atFrameLabel("selected"));
    EXPECT_FALSE(screen->selectedEnemy().isDictionary());
}

TEST_F(TowerTest, ADefenderBeyondTheFloorsIsSkipped) {
    Value group = Value::array();
    for (int i = 0; i < 15; ++i) group.append(defender("p" + std::to_string(i)));
    ASSERT_TRUE(open(attackView({{"all_players", Value::array({group})}})));
    // The first three would stand on floor 9, which the tower lacks.
    for (const char* gone : {"p0", "p1", "p2"}) EXPECT_EQ(screen->enemyClips().count(gone), 0u) << gone;
    EXPECT_EQ(floorOf("p3"), 8);
    EXPECT_EQ(floorOf("p14"), 5);
    screen->scrollRowToPlayer("p0");
    screen->scrollToBackgroundForPlayerIdAndAnimateAndScrollToPlayer("p1", true, true);
    EXPECT_FALSE(screen->selectedEnemy().isDictionary());
}

TEST_F(TowerTest, ScrollingToADefenderTurnsItsFloorsDialAndSelectsIt) {
    ASSERT_TRUE(open());
    // Defenders behind their floor's front, on floors away from the tower's start.
    for (const char* id : {"p4", "p5", "p1", "p2"}) {
        const int at = floorOf(id);
        ASSERT_GE(at, 0) << id;
        ASSERT_NE(dial(at)->currentClip(), enemy(id)) << id << " already in front";
        screen->scrollToBackgroundForPlayerIdAndAnimateAndScrollToPlayer(id, false, true);
        run(1.0);
        EXPECT_EQ(dial(at)->currentClip(), enemy(id)) << id;
        EXPECT_EQ(screen->selectedEnemy()["player_id"], Value(id)) << id;
        EXPECT_EQ(screen->currentFloorIndex(), at) << id;
        EXPECT_FLOAT_EQ(pane()->scrollPosition().y,
                        std::clamp(screen->scrollTargetFor(floor(at)), pane()->scrollTop(), pane()->scrollBottom()))
            << id;
    }
}

TEST_F(TowerTest, TheFirstTapSelectsTheFrontDefenderAndTheSecondFires) {
    ASSERT_TRUE(open());
    auto front = dial(7)->currentClip();
    ASSERT_TRUE(front);
    const std::string id = front->getName().substr(std::string("player_").size());
    click(front->getChildByName("holder"));
    EXPECT_EQ(screen->selectedEnemy()["player_id"], Value(id));
    EXPECT_TRUE(attacks().empty());
    click(front->getChildByName("holder"));
    ASSERT_EQ(attacks().size(), 1u);
    EXPECT_EQ(attacks()[0].first, "empire_battle_attack_player_action");
    EXPECT_EQ(attacks()[0].second, Value::dictionary({{"skill_id", "11"}, {"attack_type", "Normal"}, {"target_id", id}}));

    // While the dial is swiped nothing fires and the tower holds still.
    screen->rotaryIsScrolling(*dial(7), true);
    EXPECT_FALSE(pane()->scrollEnabled());
    click(front->getChildByName("holder"));
    screen->selectCenterPlayerWithParams(Value(), dialParams(7));
    screen->skillPressedWithParams(Value(), Value());
    EXPECT_EQ(attacks().size(), 1u);
    screen->rotaryIsScrolling(*dial(7), false);
    EXPECT_TRUE(pane()->scrollEnabled());
}

// The floor's side tap areas turn its dial, and the defender brought to the
// front becomes the target; left and right turn opposite ways.
TEST_F(TowerTest, TheSideTapAreasTurnTheDialAndTargetTheNewFront) {
    ASSERT_TRUE(open());
    auto front = [&] { return dial(7)->currentClip(); };
    const auto first = front();
    ASSERT_TRUE(first);
    click(floor(7)->getChildByName("select_right"));
    run(1.0);
    const auto turned = front();
    ASSERT_TRUE(turned);
    EXPECT_NE(turned, first);
    EXPECT_EQ(screen->selectedEnemy()["player_id"], Value(turned->getName().substr(std::string("player_").size())));
    click(floor(7)->getChildByName("select_left"));
    run(1.0);
    EXPECT_EQ(front(), first) << "left turns back";
    EXPECT_EQ(screen->selectedEnemy()["player_id"], Value(first->getName().substr(std::string("player_").size())));
}

TEST_F(TowerTest, TheTargetsKindChoosesTheAttacks) {
    ASSERT_TRUE(open());
    auto names = [&] {
        std::vector<std::string> out;
        for (size_t i = 0; i < screen->attackParams().count(); ++i)
            out.push_back(screen->attackParams()[std::to_string(i)]["name"].stringValue());
        return out;
    };
    screen->setSelectedEnemy(screen->getEnemyDataForId("p0"));
    EXPECT_EQ(names(), (std::vector<std::string>{"Rifle", "Launcher"}));
    EXPECT_EQ(screen->selectedAttack()["skill_id"], Value(11));   // the last used, in front
    screen->setSelectedEnemy(screen->getEnemyDataForId("b1"));
    EXPECT_EQ(names(), (std::vector<std::string>{"Charge"}));
    screen->setSelectedEnemy(screen->getEnemyDataForId("p3"));
    screen->selectNewWeaponWithParams(screen->attackParams()["1"]);
    screen->setSelectedEnemy(screen->getEnemyDataForId("q1"));
    EXPECT_EQ(screen->selectedAttack()["name"], Value("Launcher"));   // the list stayed
}

TEST_F(TowerTest, TheExecuteButtonFollowsTheTarget) {
    Value view = attackView();
    view["all_players"][0].asArray()->set(3, defender("p3", {{"can_execute", true}}));
    ASSERT_TRUE(open(view));
    auto button = at("btn_execute");
    EXPECT_FALSE(button->mouseEnabled());
    screen->setSelectedEnemy(screen->getEnemyDataForId("p3"));
    EXPECT_FLOAT_EQ(button->position().y, -410);
    EXPECT_TRUE(button->mouseEnabled());
    EXPECT_TRUE(button->isVisible());
    run(0.1);
    ASSERT_GT(button->currentFrame(), 0);
    screen->setSelectedEnemy(screen->getEnemyDataForId("p4"));
    EXPECT_EQ(button->currentFrame(), 0);
    EXPECT_FALSE(button->mouseEnabled());
}

TEST_F(TowerTest, DeathGreysADefenderAndTheBuildingGreysTheTower) {
    ASSERT_TRUE(open());
    auto holder = war::clipAt(enemy("p0"), "holder");
    holder->addChildWithName(make<KTMovieClip>(), "hit_3");
    screen->updateTierDataEnemy(defender("p0", {{"health", 0}}));
    EXPECT_TRUE(war::clipAt(holder, "image_holder")->grayscale());
    EXPECT_FALSE(holder->findChildByName("hit_3"));
    screen->updateTierDataEnemy(defender("p0", {{"health", 20}}));
    EXPECT_FALSE(war::clipAt(holder, "image_holder")->grayscale());

    run(0.5);   // the floors' pictures load
    screen->updateTierDataEnemy(building({{"health", 0}}));
    for (const auto& f : screen->backgroundClipArray()) {
        ASSERT_TRUE(f->findChildByName(KTHolder::kContentsName));
        EXPECT_TRUE(f->grayscale());
    }
}

}  // namespace
