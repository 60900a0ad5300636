// The attack choice popup in the real shell: its close button plays the back
// sound and the shell lets the popup go.

#include "game/alliance/tower/XREmpireBattleAttackSelectPopup.h"
#include "tests/game/shell/RealShellPopupFixture.h"

using namespace shelltest;

namespace {

struct AttackChoiceShellTest : RealShellPopupTest {};

TEST_F(AttackChoiceShellTest, TheCloseButtonClosesWithTheBackSound) {
    useFeatureLibraries("tests/game/alliance/war");
    const Value option = Value::dictionary({{"name", "Jab"}, {"cost", 2}, {"skill_id", 1}, {"type", "Normal"},
                                            {"button_name", "FIRE"}, {"disabled", false}});
    // The reply's own form: the attacks are grouped under numbered keys, here the single group
    // attacks_1, and the player has all 5 of 5 tokens.
    const Value view = Value::dictionary(
        {{"player_status", Value::dictionary({{"tokens", 5}, {"max_tokens", 5}, {"token_duration", 60}, {"cur_time", 1000},
                                              {"last_update", 990}})},
         {"original_identifier", "empireBattleGetPlayerAttackOptionsData"},
         {"target_id", "p7"},
         {"empire_id", "e22"},
         {"attacks", Value::dictionary({{"attacks_1", Value::array({option})}})}});
    auto popup = std::dynamic_pointer_cast<XREmpireBattleAttackSelectPopup>(open("XREmpireBattleAttackSelectPopup", view));
    ASSERT_TRUE(popup);
    // Either step may give null, so the header is asserted before the tap uses it.
    auto header = popup->userInterface() ? popup->userInterface()->header() : nullptr;
    ASSERT_TRUE(header && header->close_btn());
    // Opening may have played sounds of its own; cleared, the list holds what the tap causes.
    shell->sounds.clear();
    tap(header->close_btn());
    EXPECT_EQ(shell->sounds, std::vector<std::string>{"cancel_and_back_button_press"});
    // The popup need not be gone at the tap itself: the shell has 3 seconds to let it go.
    EXPECT_TRUE(closesWithin(popup, 3.0));
}

}  // namespace
