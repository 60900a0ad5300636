// The finisher played by hand: the client against the sample script, real
// pixels on a headless context, and clicks at the middle of what a plank or
// a button of the bottom bar shows, through the host's input path. A move's
// result card brings its own bar (EXIT, and TRY AGAIN after a failure),
// which stays until one of its buttons is clicked.

#include <optional>
#include <string>

#include "game/combat/pvp/XRBattleExecutionLayer.h"
#include "game/shell/XRTopBarWidgets.h"
#include "tests/support/DrawnShellScenario.h"

// The home screen, which this program does not link.
using shelltest::FixtureScreen;
class XRHomeLayer : public FixtureScreen {
    XR_OBJECT(XRHomeLayer, FixtureScreen)
};

namespace {

// A failed move as the server answers it.
constexpr const char* kFailure = R"({"action": "perform_execution", "results": {"perform_execution": {"battle_result":
    {"results": {"EXECUTE_RESULT": 0, "EXECUTE_INFO": {"name": "Two Bullets", "image": "placeholder/disc_blue.png"},
     "EXECUTE_SKILL_PERCENT": 60, "TRIES_LEFT": 2}}}}, "results_common": []})";

class FinisherByHand : public xrtest::DrawnShellScenario {
protected:
    size_t sent(const std::string& action) const {
        size_t n = 0;
        for (const auto& request : server->requests()) n += request.action == action;
        return n;
    }
    // The bar the bottom bar shows now.
    std::shared_ptr<KTMovieClip> bar() const { return shell()->translateSubnavIndex(shell()->currentSecondaryMenu()); }
    std::shared_ptr<KTMovieClip> barButton(const char* name) const {
        auto menu = bar();
        return menu ? std::dynamic_pointer_cast<KTMovieClip>(menu->getChildByName(name)) : nullptr;
    }
    // The fight list, then the finisher over it, as the sample script answers both.
    std::shared_ptr<XRBattleExecutionLayer> openFinisher() {
        enterShell();
        if (HasFatalFailure()) return nullptr;
        ask("XRBattleListLayer");
        if (HasFatalFailure() || !comesToShow("XRBattleListLayer")) return nullptr;
        ask("XRBattleExecutionLayer");
        if (HasFatalFailure() || !comesToShow("XRBattleExecutionLayer")) return nullptr;
        wait(1.0);  // the planks have come in
        return std::dynamic_pointer_cast<XRBattleExecutionLayer>(screen());
    }
    // The first plank, clicked where its move's name shows; its reply's card.
    std::shared_ptr<KTMovieClip> clickFirstMove(const XRBattleExecutionLayer& finisher, const char* card) {
        auto plank = shownNamed(finisher.mV()->getChildByName("holder"), "plank");
        EXPECT_TRUE(plank) << "no move is shown";
        if (!plank) return nullptr;
        const size_t before = sent("perform_execution");
        const auto tap = clickShown(plank);
        EXPECT_TRUE(tap.pressed == plank) << "the click at " << tap.x << "," << tap.y << " pressed " << xrtest::pressedName(tap);
        EXPECT_TRUE(until([&] { return sent("perform_execution") > before && !shell()->loadingPopup(); }));
        wait(2.0);  // the card and its bar have come in, and whatever the reply and its notices bring after
        return std::dynamic_pointer_cast<KTMovieClip>(finisher.mV()->getChildByName(card));
    }
    // A click where the bar's button shows, which must reach it.
    void clickBarButton(const char* name, const char* word) {
        auto button = barButton(name);
        ASSERT_TRUE(button) << "no " << word << " in the bottom bar; it shows "
                            << (bar() ? bar()->linkageName() : std::string("nothing"));
        ASSERT_EQ(shell::labelText(button->getChildByNameSequence("btn|txt")), word);
        std::optional<sg::Rect> shown;
        const auto tap = clickShown(button, &shown);
        ASSERT_TRUE(shown) << "the word " << word << " does not show";
        ASSERT_TRUE(tap.pressed == button) << "the click at " << tap.x << "," << tap.y << " on " << word << " pressed "
                                           << xrtest::pressedName(tap);
    }
};

}  // namespace

// The finisher's bar outlasts what opens over the screen: BACK after its
// question is closed, and the sample's successful move's EXIT after the
// move's loading notice has gone. EXIT, clicked, takes the player back to
// the fight list.
TEST_F(FinisherByHand, ExitAfterASuccessLeadsBackToTheFightList) {
    auto finisher = openFinisher();
    ASSERT_TRUE(finisher) << "the finisher did not open";
    // BACK asks first; the question closed, BACK stays.
    clickBarButton("back_btn", "BACK");
    ASSERT_TRUE(until([&] { return shell()->getHighestZOrderPopup() != nullptr; }, 5.0)) << "BACK asks nothing";
    wait(1.0);
    ASSERT_TRUE(closePopups());
    EXPECT_TRUE(barButton("back_btn")) << "BACK is gone after its question";
    EXPECT_EQ(screen(), finisher);

    auto won = clickFirstMove(*finisher, "successPopup");
    ASSERT_TRUE(won) << "no success card";
    ASSERT_TRUE(bar());
    EXPECT_EQ(bar()->linkageName(), "subnav_success");
    EXPECT_FALSE(barButton("back_btn")) << "BACK came back over the success card";
    EXPECT_FALSE(barButton("try_again_btn"));
    clickBarButton("exit_btn", "EXIT");
    EXPECT_TRUE(comesToShow("XRBattleListLayer")) << "EXIT leads to " << screen()->className();
}

// A failed move shows its card with TRY AGAIN and EXIT; TRY AGAIN takes the
// card away and brings back BACK, and the moves answer again.
TEST_F(FinisherByHand, TryAgainAfterAFailureBringsBackTheMoves) {
    server->script("perform_execution", {kFailure});
    auto finisher = openFinisher();
    ASSERT_TRUE(finisher) << "the finisher did not open";
    auto failed = clickFirstMove(*finisher, "failPopup");
    ASSERT_TRUE(failed) << "no failure card";
    ASSERT_TRUE(bar());
    EXPECT_EQ(bar()->linkageName(), "subnav_fail");
    EXPECT_FALSE(barButton("back_btn")) << "BACK came back over the failure card";
    ASSERT_TRUE(barButton("exit_btn"));
    clickBarButton("try_again_btn", "TRY AGAIN");
    wait(1.0);
    EXPECT_FALSE(finisher->mV()->getChildByName("failPopup")) << "the failure card stays";
    EXPECT_TRUE(barButton("back_btn")) << "TRY AGAIN does not bring BACK";
    EXPECT_EQ(screen(), finisher);
    // The moves take clicks again: the next one is sent and fails as well.
    EXPECT_TRUE(clickFirstMove(*finisher, "failPopup")) << "no failure card after the second move";
}
