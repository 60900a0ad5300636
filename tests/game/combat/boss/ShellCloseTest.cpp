// The older fight's attack popup in the real shell: its close button clicks
// and the shell lets the popup go.

#include "game/combat/boss/XRBossFightAttackPopup.h"
#include "tests/game/shell/RealShellPopupFixture.h"

using namespace shelltest;

namespace {

struct BossAttackShellTest : RealShellPopupTest {};

TEST_F(BossAttackShellTest, TheCloseButtonClicksAndCloses) {
    useFeatureLibraries("tests/game/combat/boss");
    useFeatureLibraries("tests/game/combat/pvp");
    const Value melee = Value::dictionary({{"id", "m1"}, {"type", "melee"}, {"cost", 1}});
    // The player's class, 3, is also the key of the one attack list, so the popup has an attack to
    // show. The chosen sub-boss carries both a bossId and an id, which differ.
    const Value view = Value::dictionary(
        {{"class", 3},
         {"owner_id", "9"},
         {"boss_key", "o1"},
         {"selected_subboss", Value::dictionary({{"bossId", "ogre_a"}, {"id", "sub_a"}, {"can_execute", 1}})},
         {"attacks", Value::dictionary({{"3", Value::array({melee})}})},
         {"attack_descriptions", Value::array({Value::dictionary({{"attack", "Snipe"}})})},
         {"recently_healed", false}});
    auto popup = open("XRBossFightAttackPopup", view);
    ASSERT_TRUE(popup);
    auto close = std::dynamic_pointer_cast<KTMovieClip>(popup->mV()->getChildByNameSequence("header|close_btn"));
    ASSERT_TRUE(close);
    // Sounds made while opening are dropped, so the one click below can come from the button
    // alone.
    shell->sounds.clear();
    tap(close);
    EXPECT_EQ(shell->sounds, std::vector<std::string>{"click"});
    // The shell may take a moment to let the popup go, so the check waits up to 3 seconds.
    EXPECT_TRUE(closesWithin(popup, 3.0));
}

}  // namespace
