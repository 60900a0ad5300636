// The war and duel screens played by hand: clicks at pixels of the window
// through the host's input path, where the player sees the fight, its
// result card, its "TAP TO ATTACK" words and the duel's item rows.

#include <algorithm>

#include "game/combat/pvp/XRBattleLayer.h"
#include "framework/ui/text/KTLabel.h"
#include "framework/ui/text/KTText.h"
#include "game/shell/XRTopBarWidgets.h"
#include "tests/support/DrawnShellScenario.h"

namespace {

class FightsByHand : public xrtest::DrawnShellScenario, public ::testing::WithParamInterface<const char*> {
protected:
    // The fight screen of the parameter's kind, as the sample opens it.
    std::shared_ptr<XRBattleLayer> openFight() {
        const char* kind = GetParam();
        std::shared_ptr<XRBattleLayer> fight;
        enterShell();
        if (HasFatalFailure()) return nullptr;
        ask(kind);
        const bool shown = until([&] {
            fight = std::dynamic_pointer_cast<XRBattleLayer>(shell()->getCurrentScene());
            return fight && fight->isKindOf(kind) && fight->battleInterface() && !shell()->loadingPopup();
        });
        if (!shown) return nullptr;
        wait(2.0);  // the screen has come in
        return fight;
    }
    size_t attacks() const {
        const auto actions = server->actions();
        return static_cast<size_t>(std::count(actions.begin(), actions.end(), std::string("battle_attack")));
    }
    // The result card shown now, or none.
    static std::shared_ptr<KTMovieClip> shownCard(const XRBattleLayer& fight) {
        auto holder = fight.battleInterface()->holder();
        auto card = holder ? holder->findChildByName(fight.currentResultName()) : nullptr;
        return std::dynamic_pointer_cast<KTMovieClip>(card);
    }
    // A click on the opponent's health bar, where the player sees it: the
    // fight takes it as an attack, and its result card comes.
    std::shared_ptr<KTMovieClip> attackOnTheOpponent(XRBattleLayer& fight) {
        auto bar = fight.battleInterface()->player_2()->getChildByNameSequence("player_info|progress_bar");
        const auto box = bar ? xrtest::drawnBox(*context, bar) : std::nullopt;
        if (!box) return nullptr;
        const size_t before = attacks();
        xrtest::WindowFinger finger;
        const auto tap = finger.tapWorld(xrtest::centreOf(*box));
        EXPECT_TRUE(tap.pressed == fight.battleInterface()->tap_region()) << "the opponent's bar: " << xrtest::pressedName(tap);
        std::shared_ptr<KTMovieClip> card;
        EXPECT_TRUE(until([&] { return attacks() > before && (card = shownCard(fight)); }));
        wait(1.0);  // the card has come in, and what the reply brings over it
        EXPECT_TRUE(closePopups());
        return card;
    }
    // The fight opened, attacked once, with its result card and where the card is drawn.
    struct WithACard {
        std::shared_ptr<XRBattleLayer> fight;
        std::shared_ptr<KTMovieClip> card;
        sg::Rect box;
    };
    std::optional<WithACard> openWithACard() {
        WithACard out;
        if (!(out.fight = openFight()) || !(out.card = attackOnTheOpponent(*out.fight))) return std::nullopt;
        const auto box = xrtest::drawnBox(*context, out.card);
        if (!box) return std::nullopt;
        out.box = *box;
        return out;
    }
};

}  // namespace

// The words that ask for a tap, shown once the result card has left, lie
// on the area a tap attacks on: a click on them attacks again.
TEST_P(FightsByHand, TheTapToAttackWordsAttack) {
    auto opened = openWithACard();
    ASSERT_TRUE(opened) << "no result card is drawn";
    auto fight = opened->fight;
    // A click on the card sends it off; the words come back.
    xrtest::WindowFinger().tapWorld(xrtest::centreOf(opened->box));
    ASSERT_TRUE(until([&] { return !shownCard(*fight) && fight->tapToAttack()->parent(); }, 5.0));
    wait(1.0);
    auto words = fight->tapToAttack()->getChildByNameSequence("tap_txt|attack_txt");
    ASSERT_TRUE(words);
    ASSERT_EQ(shell::labelText(words), "TAP TO ATTACK");
    const auto box = xrtest::drawnBox(*context, words);
    ASSERT_TRUE(box) << "the words are not drawn";
    const size_t before = attacks();
    xrtest::WindowFinger finger;
    const auto tap = finger.tapWorld(xrtest::centreOf(*box));
    EXPECT_TRUE(tap.pressed == fight->battleInterface()->tap_region())
        << "the click at " << tap.x << "," << tap.y << " pressed " << xrtest::pressedName(tap);
    EXPECT_TRUE(until([&] { return attacks() > before; }, 5.0)) << "no attack was sent";
}

// The result card takes clicks where its panel is drawn, and no further:
// a click just beside it reaches the fight under it.
TEST_P(FightsByHand, AResultCardAnswersWhereItIsDrawn) {
    auto opened = openWithACard();
    ASSERT_TRUE(opened) << "no result card is drawn";
    const auto& fight = opened->fight;
    const auto& card = opened->card;
    const sg::Rect* box = &opened->box;
    xrtest::WindowFinger finger;
    const float middle = box->origin.y + box->size.height / 2;
    for (const float x : {box->minX() - 3, box->maxX() + 3}) {
        if (x < 0 || x >= sg::Director::shared().winSize().width) continue;
        SCOPED_TRACE("beside the card at x " + std::to_string(x));
        const auto tap = finger.tapWorld({x, middle}, [](const auto&) { return false; });
        EXPECT_FALSE(tap.pressed == card) << "the card answers at " << tap.x << "," << tap.y;
    }
    const auto tap = finger.tapWorld(xrtest::centreOf(*box));
    EXPECT_TRUE(tap.pressed == card) << xrtest::pressedName(tap);
    EXPECT_TRUE(until([&] { return !shownCard(*fight); }, 3.0)) << "a click on the card does not send it off";
}

// Every text of both fighters' cards that lies in the window shows whole:
// no disc or bar drawn over it, none of it under the shell's bars.
TEST_P(FightsByHand, EachFightersTextShowsWhole) {
    auto fight = openFight();
    ASSERT_TRUE(fight);
    const sg::Size window = sg::Director::shared().winSize();
    sg::Director::shared().drawScene(0);
    const gfx::Image frame = context->readPixels();
    int checked = 0;
    std::function<void(const sg::NodePtr&)> visit = [&](const sg::NodePtr& node) {
        if (!node->isVisible()) return;
        if (auto label = std::dynamic_pointer_cast<KTLabel>(node)) {
            const auto shown = label->activeString();
            if (!shown || shown->string().empty()) return;
            const std::string text = shown->string();
            const float width = KTText(text).singleLineSize(label->font()).width;
            const sg::Point at = label->convertToWorldSpace({0, 0});
            // Only what a screen's height of scrolling shows at once.
            if (at.y < 70 || at.y > window.height) return;
            SCOPED_TRACE("\"" + text + "\"");
            const auto box = xrtest::drawnBox(*context, label, &frame);
            ASSERT_TRUE(box) << "not drawn at all";
            EXPECT_GE(box->size.width, std::min(width, window.width - at.x) - 4) << "cut at " << box->maxX();
            EXPECT_GE(box->size.height, 6) << "cut at the top or the bottom";
            ++checked;
            return;
        }
        for (const auto& child : node->children()) visit(child);
    };
    for (const auto& card : {fight->battleInterface()->player_1(), fight->battleInterface()->player_2()}) visit(card);
    EXPECT_GE(checked, 10);
}

// The fight's own bar (ATTACK and RUN) shows in the shell's bottom bar, and
// still shows once a popup opened over the fight has closed again: RUN,
// clicked where it is drawn, leaves the fight.
TEST_P(FightsByHand, TheBarsRunButtonLeavesTheFight) {
    auto fight = openFight();
    ASSERT_TRUE(fight);
    ASSERT_TRUE(shownNamed(shell(), "run_btn")) << "the fight's bar does not show";
    // A fighter's profile, opened over the fight and closed.
    auto profile = shownNamed(fight->battleInterface()->player_1(), "profile_listener");
    ASSERT_TRUE(profile);
    const auto opened = clickShown(profile);
    ASSERT_TRUE(opened.pressed == profile) << xrtest::pressedName(opened);
    ASSERT_TRUE(until([&] { return shell()->getHighestZOrderPopup() != nullptr; })) << "no profile opens";
    ASSERT_TRUE(closePopups());
    auto run = shownNamed(shell(), "run_btn");
    ASSERT_TRUE(run) << "the fight's bar is gone once a popup over it has closed";
    const auto tap = clickShown(run);
    EXPECT_TRUE(tap.pressed == run) << "RUN: " << xrtest::pressedName(tap);
    EXPECT_TRUE(until([&] { return shell()->getCurrentScene() != fight; })) << "RUN does not leave the fight";
}

INSTANTIATE_TEST_SUITE_P(WarAndDuel, FightsByHand, ::testing::Values("XRInvadeLayer", "XRDuelLayer"),
                         [](const auto& info) { return std::string(info.param).substr(2); });
