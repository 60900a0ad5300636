// The first-person boss fights played by hand: the client against the
// sample script, real pixels on a headless context, clicks at the window
// pixels where the player sees the stagger bar.

#include <algorithm>

#include "game/combat/boss/XRBossFPSFightLayer.h"
#include "tests/support/DrawnShellScenario.h"

namespace {

class BossFightByHand : public xrtest::DrawnShellScenario, public ::testing::WithParamInterface<const char*> {
protected:
    // The fight of the test's kind, asked for from the home screen, its
    // attack panel shown and its targets in.
    void openFight(std::shared_ptr<XRBossFPSFightLayer>& fight) {
        const char* kind = GetParam();
        enterShell();
        ask(kind);
        ASSERT_TRUE(until([&] {
            fight = std::dynamic_pointer_cast<XRBossFPSFightLayer>(shell()->getCurrentScene());
            return fight && fight->isKindOf(kind) && fight->mV() && !shell()->loadingPopup();
        })) << "the fight";
        ASSERT_TRUE(until([&] { return shownNamed(shell(), "brawler_btn") != nullptr; })) << "the fight's attack panel";
        wait(2.0);  // the targets have come in
    }
    // That fight, once the player has attacked with the first class button of its bar.
    void attackInFight(std::shared_ptr<XRBossFPSFightLayer>& fight) {
        ASSERT_NO_FATAL_FAILURE(openFight(fight));
        auto attack = shownNamed(shell(), "brawler_btn");
        ASSERT_TRUE(attack);
        const auto attacked = clickShown(attack);
        ASSERT_TRUE(attacked.pressed == attack) << "the attack button: " << xrtest::pressedName(attacked);
    }
};

}  // namespace

// The stagger bar, shown in a challenge, answers a click at the middle of
// what it draws (its charge, which slides in from the left of its track and
// lay over the first target's holder where it showed outside the track): in
// an event fight it opens the event's screen.
TEST_P(BossFightByHand, TheStaggerBarAnswersWhereItShows) {
    const char* kind = GetParam();
    // The stagger bar comes with a challenge, which the reply to an attack brings.
    std::shared_ptr<XRBossFPSFightLayer> fight;
    ASSERT_NO_FATAL_FAILURE(attackInFight(fight));
    auto bar = std::dynamic_pointer_cast<KTMovieClip>(
        fight->mV()->getChildByNameSequence("boss_holder_container|stagger_container|progress_bar"));
    ASSERT_TRUE(bar);
    ASSERT_TRUE(until([&] { return bar->parent()->isVisible() && !shell()->loadingPopup(); }))
        << "the stagger bar shows";
    wait(2.0);  // the bar has slid to its charge
    const auto before = server->actions().size();
    std::optional<sg::Rect> shown;
    const auto tap = clickShown(bar, &shown);
    ASSERT_TRUE(shown) << "nothing of the stagger bar shows";
    // The charge shows within the bar's track, not beside it.
    auto track = fight->mV()->getChildByNameSequence("boss_holder_container|stagger_container|progress_bar_bg");
    ASSERT_TRUE(track);
    const auto bounds = kt::getBounds(track.get());
    const float trackLeft = track->convertToWorldSpace({bounds.min.x, bounds.min.y}).x;
    EXPECT_GE(shown->origin.x, trackLeft - 1) << "the charge shows left of its track";
    EXPECT_TRUE(tap.pressed == bar) << "the click at " << tap.x << "," << tap.y << " pressed "
                                    << xrtest::pressedName(tap);
    wait(1.0);
    const auto actions = server->actions();
    const bool event = std::string(kind) == "XRBossFPSEventFightLayer";
    EXPECT_EQ(std::count(actions.begin() + before, actions.end(), std::string("XRBossSpecialEventLayer")),
              event ? 1 : 0)
        << "the event's screen is asked for in an event fight only";
}

// The reply to an attack starts the stagger countdown (5 or 10 seconds in
// the sample's replies); when it runs out the fight asks for itself again.
TEST_P(BossFightByHand, TheStaggerCountdownRunsOutAndTheFightAsksForItselfAgain) {
    const char* kind = GetParam();
    std::shared_ptr<XRBossFPSFightLayer> fight;
    ASSERT_NO_FATAL_FAILURE(attackInFight(fight));
    auto timer = fight->mV()->getChildByNameSequence("boss_holder_container|stagger_container|stagger_timer");
    ASSERT_TRUE(timer);
    ASSERT_TRUE(until([&] { return timer->isVisible() && !shell()->loadingPopup(); }, 5.0)) << "the countdown shows";
    const auto before = server->actions().size();
    const bool event = std::string(kind) == "XRBossFPSEventFightLayer";
    const std::string refresh = event ? "get_community_boss_basic_data" : "get_fps_boss_basic_data";
    // The request reaches the server on its own thread: it is waited for.
    EXPECT_TRUE(until([&] {
        const auto actions = server->actions();
        return std::count(actions.begin() + before, actions.end(), refresh) == 1 && !shell()->loadingPopup();
    }, 15.0)) << ::testing::PrintToString(server->actions());
    EXPECT_TRUE(shell()->getCurrentScene() == fight);
}

// The fight's attack panel shows in the shell's bottom bar and still shows
// once a popup opened over the fight has closed again: its first class
// button, clicked where it is drawn, attacks.
TEST_P(BossFightByHand, TheAttackPanelStaysOnceAPopupOverTheFightCloses) {
    std::shared_ptr<XRBossFPSFightLayer> fight;
    ASSERT_NO_FATAL_FAILURE(openFight(fight));
    // A leader's profile, opened over the fight and closed.
    std::shared_ptr<KTMovieClip> leader;
    ASSERT_TRUE(until([&] { return (leader = shownNamed(fight->mV(), "leader_0")) != nullptr; })) << "the leaders";
    const auto opened = clickShown(leader);
    ASSERT_TRUE(opened.pressed == leader) << "the first leader: " << xrtest::pressedName(opened);
    ASSERT_TRUE(until([&] { return shell()->getHighestZOrderPopup() != nullptr && !shell()->loadingPopup(); }))
        << "no popup opens over the fight";
    ASSERT_TRUE(closePopups());
    auto attack = shownNamed(shell(), "brawler_btn");
    ASSERT_TRUE(attack) << "the attack panel is gone once a popup over the fight has closed";
    const auto before = server->actions().size();
    const auto tap = clickShown(attack);
    EXPECT_TRUE(tap.pressed == attack) << "the attack button: " << xrtest::pressedName(tap);
    EXPECT_TRUE(until([&] {
        const auto actions = server->actions();
        return std::count(actions.begin() + before, actions.end(), std::string("boss_fight_attack")) == 1;
    })) << ::testing::PrintToString(server->actions());
}

INSTANTIATE_TEST_SUITE_P(Fights, BossFightByHand, ::testing::Values("XRBossFPSFightLayer", "XRBossFPSEventFightLayer"));
