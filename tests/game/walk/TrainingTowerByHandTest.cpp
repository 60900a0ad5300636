// A training fight in the client as xr-client runs it (the real shell
// against the sample script): the training room's tower attacks its
// building by itself while the building can be attacked, and stops once
// its shield is down and defenders stand; the player then picks a defender
// and a skill where they are drawn, and the fight goes on after the reply.

#include <algorithm>
#include <string>

#include "game/alliance/tower/XREmpireBattleNewTowerLayer.h"
#include "game/data/KTJsonResponder2.h"
#include "tests/support/DrawnShellScenario.h"

namespace {

struct TrainingTowerByHand : xrtest::DrawnShellScenario {
    std::shared_ptr<XREmpireBattleNewTowerLayer> fight() const {
        auto tower = std::dynamic_pointer_cast<XREmpireBattleNewTowerLayer>(shell()->getCurrentScene());
        return tower && tower->isHoloDeck() ? tower : nullptr;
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
};

}  // namespace

TEST_F(TrainingTowerByHand, TheBuildingIsAttackedByItselfUntilItsShieldIsDownAndTheFightStays) {
    enterShell();
    openFight();
    EXPECT_EQ(sent("empire_battle_attack_building_action"), 1) << ::testing::PrintToString(server->actions());
    ASSERT_TRUE(fight()) << "the fight went back to " << shell()->getCurrentScene()->className();
}

TEST_F(TrainingTowerByHand, ADefenderAndASkillClickedWhereDrawnAttackAndTheFightGoesOn) {
    enterShell();
    openFight();
    auto tower = fight();
    ASSERT_TRUE(tower);
    auto portrait = std::dynamic_pointer_cast<KTMovieClip>(
        tower->mV()->getChildByNameSequence("scroll_building|plank_0_defense|slot_0|shake_animation|lt_holder"));
    ASSERT_TRUE(portrait);
    auto tap = clickShown(portrait);
    ASSERT_TRUE(tap.pressed == portrait) << "the click on the defender pressed " << xrtest::pressedName(tap);
    wait(1.5);  // the skills come in

    auto skill = std::dynamic_pointer_cast<KTMovieClip>(tower->mV()->getChildByName("power_1"));
    ASSERT_TRUE(skill);
    tap = clickShown(skill);
    ASSERT_TRUE(tap.pressed == skill) << "the click on the skill pressed " << xrtest::pressedName(tap);
    ASSERT_TRUE(until([&] { return sent("empire_battle_attack_player_action") == 1 && settled(); }))
        << ::testing::PrintToString(server->actions());
    // The objective's animation plays out, and the level's reward shows.
    ASSERT_TRUE(until([&] {
        auto popup = shell()->getHighestZOrderPopup();
        return popup && popup->isKindOf("XRHoloDeckObjectivePopup");
    }, 30.0));
    wait(1.0);
    EXPECT_TRUE(fight()) << "the fight went back to " << shell()->getCurrentScene()->className();
    EXPECT_EQ(sent("empire_battle_attack_building_action"), 1);
}
