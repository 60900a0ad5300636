// The training level in the client as xr-client runs it (the real shell
// against the sample script): the shell's mini chat gives way to the
// level's own footer while the level is shown, and the level's home button
// takes the player back to the training map, the mini chat with it.

#include "framework/display/clip/KTMovieClip.h"
#include "game/missions/training/XRHoloDeckLayer.h"
#include "tests/support/ClipClick.h"
#include "tests/support/ShellScenario.h"

namespace {

using TrainingLevelInShell = xrtest::ShellScenario;

}  // namespace

TEST_F(TrainingLevelInShell, TheLevelHidesTheMiniChatAndItsHomeButtonBringsBackTheMapAndTheChat) {
    enterShell();
    auto chat = [&]() -> sg::NodePtr {
        auto s = shell();
        auto bottom = s ? s->bottom() : nullptr;
        return bottom ? bottom->getChildByNameSequence("chat_panel|mini_chat_contents") : nullptr;
    };
    ASSERT_TRUE(chat());
    EXPECT_TRUE(chat()->isVisible());

    ask("XRHoloDeckLayer", Value::dictionary({{"level", "level_1"}, {"campaign", "campaign_1"}}));
    std::shared_ptr<XRHoloDeckLayer> level;
    ASSERT_TRUE(until([&] {
        level = std::dynamic_pointer_cast<XRHoloDeckLayer>(shell()->getCurrentScene());
        return level && level->configured();
    }));
    EXPECT_FALSE(chat()->isVisible());

    auto home = std::dynamic_pointer_cast<KTMovieClip>(level->header()->getChildByName("home_btn"));
    ASSERT_TRUE(home);
    EXPECT_EQ(xrtest::touchClip(home).kind, xrtest::TouchOutcome::Tapped);
    ASSERT_TRUE(until([&] { return shell()->getCurrentScene()->isKindOf("XRTrialvaultLayer"); }))
        << ::testing::PrintToString(server->actions());
    EXPECT_TRUE(received("XRTrialvaultLayer"));
    EXPECT_TRUE(chat()->isVisible());
}
