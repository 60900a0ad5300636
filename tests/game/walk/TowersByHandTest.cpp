// The alliance war's towers in the client as xr-client runs it (the real
// shell against the sample script), played by hand where things are drawn.
// A training fight attacks its building by itself while the building can be
// attacked and stops once the shield is down and defenders stand; the
// player then picks a defender and a skill, and the fight goes on after the
// reply. In the war, the player's own hospital offers its health packs on
// its core, and an enemy defender low enough to be finished offers FINISH,
// whose moves attack it.

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "framework/ui/text/KTLabel.h"
#include "game/alliance/tower/XREmpireBattleNewTowerLayer.h"
#include "game/alliance/tower/XREmpireBattleTowerPlayer.h"
#include "game/data/KTJsonResponder2.h"
#include "platform/foundation/Log.h"
#include "tests/support/DrawnShellScenario.h"

namespace {

struct TowersByHand : xrtest::DrawnShellScenario {
    std::shared_ptr<XREmpireBattleNewTowerLayer> tower() const {
        return std::dynamic_pointer_cast<XREmpireBattleNewTowerLayer>(shell()->getCurrentScene());
    }
    std::shared_ptr<XREmpireBattleNewTowerLayer> fight() const {
        auto screen = tower();
        return screen && screen->isHoloDeck() ? screen : nullptr;
    }
    long sent(const std::string& action) const {
        const auto actions = server->actions();
        return std::count(actions.begin(), actions.end(), action);
    }
    // Every request answered and handled, nothing asked since.
    bool settled() const { return KTJsonResponder2::pendingRequestCount() == 0 && !shell()->loadingPopup(); }

    // The training room's request for a fight, as the room sends it.
    void openFight() {
        ask("XREmpireBattleTowerWarLayer",
            Value::dictionary({{"level", "level_4"}, {"campaign", "campaign_1"}, {"tower_formation_id", "f3"},
                               {"empire_id", "732536211"}, {"holodeck", 1}}));
        ASSERT_TRUE(until([&] { return fight() != nullptr; })) << ::testing::PrintToString(server->actions());
        ASSERT_TRUE(until([&] {
            return sent("empire_battle_attack_building_action") >= 2 ||
                   (sent("empire_battle_attack_building_action") == 1 && settled());
        })) << ::testing::PrintToString(server->actions());
        wait(1.0);
    }
    // A building of the battlefield, as the war screen asks for it.
    void open(const char* formation, const char* empire) {
        ask("XREmpireBattleTowerWarLayer", Value::dictionary({{"tower_formation_id", formation}, {"empire_id", empire}}));
        ASSERT_TRUE(until([&] { return tower() && settled(); })) << ::testing::PrintToString(server->actions());
        wait(1.0);
    }
    static std::string words(const sg::NodePtr& node) {
        auto label = std::dynamic_pointer_cast<KTLabel>(node);
        return label && label->activeString() ? label->activeString()->string() : std::string();
    }
    // The first defender clicked where drawn; the skills come in.
    void pickDefender(const std::shared_ptr<XREmpireBattleNewTowerLayer>& screen) {
        auto portrait = std::dynamic_pointer_cast<KTMovieClip>(
            screen->mV()->getChildByNameSequence("scroll_building|plank_0_defense|slot_0|shake_animation|lt_holder"));
        ASSERT_TRUE(portrait);
        const auto tap = clickShown(portrait);
        ASSERT_TRUE(tap.pressed == portrait) << "the click on the defender pressed " << xrtest::pressedName(tap);
        wait(1.5);
    }
    // The first skill clicked where drawn, and the attack it sends answered.
    void attackWithFirstSkill(const std::shared_ptr<XREmpireBattleNewTowerLayer>& screen) {
        auto skill = std::dynamic_pointer_cast<KTMovieClip>(screen->mV()->getChildByName("power_1"));
        ASSERT_TRUE(skill);
        const auto tap = clickShown(skill);
        ASSERT_TRUE(tap.pressed == skill) << "the click on the skill pressed " << xrtest::pressedName(tap);
        ASSERT_TRUE(until([&] { return sent("empire_battle_attack_player_action") == 1 && settled(); }))
            << ::testing::PrintToString(server->actions());
    }
};

}  // namespace

TEST_F(TowersByHand, ATrainingFightAttacksItsBuildingByItselfUntilTheShieldIsDownAndStaysOpen) {
    enterShell();
    openFight();
    EXPECT_EQ(sent("empire_battle_attack_building_action"), 1) << ::testing::PrintToString(server->actions());
    ASSERT_TRUE(fight()) << "the fight went back to " << shell()->getCurrentScene()->className();
}

TEST_F(TowersByHand, InTrainingADefenderAndASkillClickedWhereDrawnAttackAndTheFightGoesOn) {
    enterShell();
    openFight();
    auto tower = fight();
    ASSERT_TRUE(tower);
    ASSERT_NO_FATAL_FAILURE(pickDefender(tower));
    ASSERT_NO_FATAL_FAILURE(attackWithFirstSkill(tower));
    // The objective's animation plays out, and the level's reward shows.
    ASSERT_TRUE(until([&] {
        auto popup = shell()->getHighestZOrderPopup();
        return popup && popup->isKindOf("XRHoloDeckObjectivePopup");
    }, 30.0));
    wait(1.0);
    EXPECT_TRUE(fight()) << "the fight went back to " << shell()->getCurrentScene()->className();
    EXPECT_EQ(sent("empire_battle_attack_building_action"), 1);
}

TEST_F(TowersByHand, TheSkillsRightArrowClickedWhereDrawnShowsTheNextSkills) {
    enterShell();
    openFight();
    auto tower = fight();
    ASSERT_TRUE(tower);
    ASSERT_NO_FATAL_FAILURE(pickDefender(tower));
    auto name = [&](const char* power) {
        return words(tower->mV()->getChildByNameSequence((std::string(power) + "|skill_name_wrapper|skill_name_txt").c_str()));
    };
    ASSERT_EQ(name("power_3"), "Shotgun");

    // Four skills: the fourth lies beyond the right arrow.
    auto arrow = std::dynamic_pointer_cast<KTMovieClip>(tower->mV()->getChildByName("arrow_right"));
    ASSERT_TRUE(arrow);
    const auto tap = clickShown(arrow);
    ASSERT_TRUE(tap.pressed == arrow) << "the click on the right arrow at " << tap.x << "," << tap.y << " pressed "
                                      << xrtest::pressedName(tap);
    wait(0.5);
    EXPECT_EQ(name("power_2"), "Grenade");
    EXPECT_FALSE(tower->mV()->getChildByName("power_3")->isVisible());
}

TEST_F(TowersByHand, TheOwnHospitalsCoreUsesAHealthPackWhereItIsDrawn) {
    enterShell();
    open("o1", "9");
    auto screen = tower();
    ASSERT_TRUE(screen);
    auto button = std::dynamic_pointer_cast<KTMovieClip>(screen->coreInfo()->getChildByName("destroy_btn"));
    ASSERT_TRUE(button);
    EXPECT_EQ(words(button->getChildByNameSequence("button|txt")), "Use Health Pack");
    auto header = screen->buildingInfoHeader();
    ASSERT_TRUE(header);
    EXPECT_EQ(words(header->getChildByName("special_txt")).rfind("Health Pack: 2", 0), 0u)
        << words(header->getChildByName("special_txt"));
    // The countdown beside the count is coloured, not shown as its markup.
    EXPECT_EQ(words(header->getChildByName("special_txt")).find("<color"), std::string::npos)
        << words(header->getChildByName("special_txt"));

    const auto tap = clickShown(button);
    ASSERT_TRUE(tap.pressed == button) << "the click on the core's button pressed " << xrtest::pressedName(tap);
    ASSERT_TRUE(until([&] { return sent("empire_battle_heal_action") == 1 && settled(); }))
        << ::testing::PrintToString(server->actions());
    wait(0.5);
    ASSERT_TRUE(tower() == screen);
    header = screen->buildingInfoHeader();
    ASSERT_TRUE(header);
    EXPECT_EQ(words(header->getChildByName("special_txt")).rfind("Health Pack: 1", 0), 0u)
        << words(header->getChildByName("special_txt"));
}

TEST_F(TowersByHand, FinishOnAWeakDefenderOpensTheMovesAndAMoveAttacksIt) {
    enterShell();
    open("e1", "22");
    auto screen = tower();
    ASSERT_TRUE(screen);
    std::shared_ptr<KTMovieClip> finish;
    for (const auto& [id, slot] : screen->playerClips()) {
        auto button = std::dynamic_pointer_cast<KTMovieClip>(slot->getChildByName("execute_btn"));
        if (button && button->isVisible()) finish = button;
    }
    ASSERT_TRUE(finish) << "no defender offers FINISH";
    auto tap = clickShown(finish);
    ASSERT_TRUE(tap.pressed == finish) << "the click on FINISH pressed " << xrtest::pressedName(tap);
    std::shared_ptr<KTLayerBase> popup;
    ASSERT_TRUE(until([&] {
        popup = shell()->getHighestZOrderPopup();
        return popup && popup->isKindOf("XREmpireBattleExecutionPopup");
    }));
    wait(1.0);
    auto move = std::dynamic_pointer_cast<KTMovieClip>(
        popup->mV()->getChildByNameSequence("centered_contents|popup|plank_holder_01|plank"));
    ASSERT_TRUE(move);
    tap = clickShown(move);
    ASSERT_TRUE(tap.pressed == move) << "the click on the first move pressed " << xrtest::pressedName(tap);
    ASSERT_TRUE(until([&] { return sent("empire_battle_attack_player_action") == 1 && settled(); }))
        << ::testing::PrintToString(server->actions());
    wait(0.5);
    EXPECT_FALSE(shell()->getHighestZOrderPopup() && shell()->getHighestZOrderPopup()->isKindOf("XREmpireBattleExecutionPopup"));
    EXPECT_TRUE(tower() == screen);
}

// The war's attack replies name no animation: the hit goes without one, and
// nothing on the way (the library named by nothing) throws out of a handler.
TEST_F(TowersByHand, AnAttackOnADefenderClickedWhereDrawnFailsNoHandler) {
    std::mutex mutex;
    std::vector<std::string> errors;
    setLogSink([&](LogLevel level, const std::string& line) {
        std::lock_guard lock(mutex);
        if (level >= LogLevel::Error) errors.push_back(line);
    });
    struct Unhook {
        ~Unhook() { setLogSink({}); }
    } unhook;
    enterShell();
    open("e1", "22");
    auto screen = tower();
    ASSERT_TRUE(screen);
    ASSERT_NO_FATAL_FAILURE(pickDefender(screen));
    {
        std::lock_guard lock(mutex);
        errors.clear();  // the launch's own complaints (no store script, no database)
    }
    ASSERT_NO_FATAL_FAILURE(attackWithFirstSkill(screen));
    wait(2.0);
    std::lock_guard lock(mutex);
    EXPECT_TRUE(errors.empty()) << ::testing::PrintToString(errors);
    EXPECT_TRUE(tower() == screen);
}
