// The alliance war's towers in the client as xr-client runs it (the real
// shell against the sample script), played by hand: the player's own
// hospital offers its health packs on its core, and an enemy defender low
// enough to be finished offers FINISH, whose moves attack it.

#include <algorithm>
#include <string>

#include "framework/ui/text/KTLabel.h"
#include "game/alliance/tower/XREmpireBattleNewTowerLayer.h"
#include "game/alliance/tower/XREmpireBattleTowerPlayer.h"
#include "game/data/KTJsonResponder2.h"
#include "tests/support/DrawnShellScenario.h"

namespace {

// The tests' common ground. Nothing about the screen is cached here: each helper asks the shell or
// the server afresh, so it can be polled inside until() while requests are still running.
struct WarTowerByHand : xrtest::DrawnShellScenario {
    // Null while the shell shows some other kind of scene, so waiting for it to be non-null waits
    // for the tower screen itself.
    std::shared_ptr<XREmpireBattleNewTowerLayer> tower() const {
        return std::dynamic_pointer_cast<XREmpireBattleNewTowerLayer>(shell()->getCurrentScene());
    }
    // Counts exact matches over the whole log the server returns. The tests wait for a count of
    // exactly 1, so an action already sent twice never satisfies the wait.
    long sent(const std::string& action) const {
        const auto actions = server->actions();
        return std::count(actions.begin(), actions.end(), action);
    }
    bool settled() const { return KTJsonResponder2::pendingRequestCount() == 0 && !shell()->loadingPopup(); }

    // A building of the battlefield, as the war screen asks for it.
    void open(const char* formation, const char* empire) {
        ask("XREmpireBattleTowerWarLayer", Value::dictionary({{"tower_formation_id", formation}, {"empire_id", empire}}));
        // A failed ASSERT returns from open() alone, not from the test that called it. That is why
        // both tests check the screen again right after.
        ASSERT_TRUE(until([&] { return tower() && settled(); })) << ::testing::PrintToString(server->actions());
        wait(1.0);
    }
    // A missing node, a node that is no label and a label without a string all give "", so a
    // comparison fails with a readable message instead of following a null pointer.
    static std::string words(const sg::NodePtr& node) {
        auto label = std::dynamic_pointer_cast<KTLabel>(node);
        return label && label->activeString() ? label->activeString()->string() : std::string();
    }
};

}  // namespace

TEST_F(WarTowerByHand, TheOwnHospitalsCoreUsesAHealthPackWhereItIsDrawn) {
    enterShell();
    open("o1", "9");
    auto screen = tower();
    ASSERT_TRUE(screen);
    auto button = std::dynamic_pointer_cast<KTMovieClip>(screen->coreInfo()->getChildByName("destroy_btn"));
    ASSERT_TRUE(button);
    EXPECT_EQ(words(button->getChildByNameSequence("button|txt")), "Use Health Pack");
    auto header = screen->buildingInfoHeader();
    ASSERT_TRUE(header);
    // rfind with position 0 can match only at the very start, so a result of 0 means "begins
    // with". Whatever the text says after the count is left open.
    EXPECT_EQ(words(header->getChildByName("special_txt")).rfind("Health Pack: 2", 0), 0u)
        << words(header->getChildByName("special_txt"));

    // clickShown reports which clip took the press. Comparing it with the button catches another
    // clip lying over the button and taking the click.
    const auto tap = clickShown(button);
    ASSERT_TRUE(tap.pressed == button) << "the click on the core's button pressed " << xrtest::pressedName(tap);
    ASSERT_TRUE(until([&] { return sent("empire_battle_heal_action") == 1 && settled(); }))
        << ::testing::PrintToString(server->actions());
    wait(0.5);
    // The same object must still be the current scene: the reply updates the screen in place. The
    // header is then fetched again, so the count is read from the one the screen holds now, down
    // from 2 to 1.
    ASSERT_TRUE(tower() == screen);
    header = screen->buildingInfoHeader();
    ASSERT_TRUE(header);
    EXPECT_EQ(words(header->getChildByName("special_txt")).rfind("Health Pack: 1", 0), 0u)
        << words(header->getChildByName("special_txt"));
}

TEST_F(WarTowerByHand, FinishOnAWeakDefenderOpensTheMovesAndAMoveAttacksIt) {
    enterShell();
    open("e1", "22");
    auto screen = tower();
    ASSERT_TRUE(screen);
    std::shared_ptr<KTMovieClip> finish;
    // Slots without the button give a null cast and are skipped, and a hidden button does not
    // count. With several visible ones the last slot visited wins.
    for (const auto& [id, slot] : screen->playerClips()) {
        auto button = std::dynamic_pointer_cast<KTMovieClip>(slot->getChildByName("execute_btn"));
        if (button && button->isVisible()) finish = button;
    }
    ASSERT_TRUE(finish) << "no defender offers FINISH";
    auto tap = clickShown(finish);
    ASSERT_TRUE(tap.pressed == finish) << "the click on FINISH pressed " << xrtest::pressedName(tap);
    std::shared_ptr<KTLayerBase> popup;
    // The popup is assigned inside the condition, so once the wait succeeds it holds the very
    // popup that passed the check.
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
    // Passes with no popup at all or with a different one on top; only the moves still being on
    // top fails it.
    EXPECT_FALSE(shell()->getHighestZOrderPopup() && shell()->getHighestZOrderPopup()->isKindOf("XREmpireBattleExecutionPopup"));
    EXPECT_TRUE(tower() == screen);
}
