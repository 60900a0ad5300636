// The alliance's war times played by hand in the client as xr-client runs
// it (the real shell against the sample script): the battle tab's EDIT opens
// the time popup, and its close button, clicked where it is drawn, closes it.

#include "game/data/KTJsonResponder2.h"
#include "tests/support/DrawnShellScenario.h"

namespace {

using BattleTimeByHand = xrtest::DrawnShellScenario;

}  // namespace

TEST_F(BattleTimeByHand, TheTimePopupOpensFromTheBattleTabAndClosesByItsCloseButton) {
    enterShell();
    ask("XREmpireLayer");
    auto screen = [&] { return shell()->getCurrentScene(); };
    ASSERT_TRUE(until([&] { return screen() && screen()->isKindOf("XREmpireLayer"); }));
    wait(1.0);
    auto find = [&](const char* path) {
        return std::dynamic_pointer_cast<KTMovieClip>(screen()->mV()->getChildByNameSequence(path));
    };
    std::shared_ptr<KTMovieClip> tab;
    ASSERT_TRUE(until([&] { return (tab = find("button_holder|battle_btn")) != nullptr; }));
    auto tap = clickShown(tab);
    ASSERT_TRUE(tap.pressed == tab) << "the click on the battle tab pressed " << xrtest::pressedName(tap);
    std::shared_ptr<KTMovieClip> edit;
    ASSERT_TRUE(until([&] {
        edit = find("holder|child|header_1|edit_btn");
        return edit && KTJsonResponder2::pendingRequestCount() == 0;
    }));
    wait(1.0);
    tap = clickShown(edit);
    ASSERT_TRUE(tap.pressed == edit) << "the click on EDIT pressed " << xrtest::pressedName(tap);
    std::shared_ptr<KTLayerBase> popup;
    ASSERT_TRUE(until([&] {
        popup = shell()->getHighestZOrderPopup();
        return popup && popup->isKindOf("XREmpireBattleTimePopup");
    }));
    wait(1.0);
    auto close = std::dynamic_pointer_cast<KTMovieClip>(popup->mV()->getChildByNameSequence("centered_contents|popup|close_btn"));
    ASSERT_TRUE(close);
    tap = clickShown(close);
    ASSERT_TRUE(tap.pressed == close) << "the click on the close button pressed " << xrtest::pressedName(tap);
    EXPECT_TRUE(until([&] { return shell()->getHighestZOrderPopup() != popup; }, 5.0)) << "the time popup stays open";
}
