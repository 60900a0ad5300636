// The hero roster played by hand: the client against the sample script,
// real pixels on a headless context, and clicks at the window pixels where
// the player sees each tab, chair, row and button, through the host's
// input path.

#include <algorithm>
#include <string>

#include "framework/ui/widgets/KTTableView.h"
#include "game/heroes/XRLieutenantChairs.h"
#include "game/heroes/XRLieutenantsLayer.h"
#include "tests/support/DrawnShellScenario.h"

namespace {

class HeroesByHand : public xrtest::DrawnShellScenario {
protected:
    std::shared_ptr<KTLayerBase> topPopup() const {
        return std::dynamic_pointer_cast<KTLayerBase>(shell()->getHighestZOrderPopup());
    }
    // The roster as the shell shows it for the server's reply.
    std::shared_ptr<XRLieutenantsLayer> openRoster() {
        ask("XRLieutenantsLayer");
        until([&] {
            auto screen = std::dynamic_pointer_cast<XRLieutenantsLayer>(shell()->getCurrentScene());
            return screen && screen->carousel() && !shell()->loadingPopup();
        });
        wait(2.0);
        return std::dynamic_pointer_cast<XRLieutenantsLayer>(shell()->getCurrentScene());
    }
    // A click where the clip shows, which must reach it.
    void clickWhereShown(const std::shared_ptr<KTMovieClip>& clip, const std::string& what) {
        ASSERT_TRUE(clip) << what;
        const auto tap = clickShown(clip);
        EXPECT_TRUE(tap.pressed == clip) << "the click on " << what << " at " << tap.x << "," << tap.y << " pressed "
                                         << xrtest::pressedName(tap);
    }
    // The row of the shown tab's table at index i; null when the table has not made it.
    static std::shared_ptr<KTMovieClip> row(const std::shared_ptr<XRLieutenantsLayer>& screen, int i) {
        auto table = std::dynamic_pointer_cast<KTTableView>(screen->scene());
        return table ? std::dynamic_pointer_cast<KTMovieClip>(table->getChildByName(table->getIdentifierForIndex(i)))
                     : nullptr;
    }
    size_t requestsOf(const std::string& action) const {
        const auto actions = server->actions();
        return static_cast<size_t>(std::count(actions.begin(), actions.end(), action));
    }
};

}  // namespace

// The COMBINE tab lists the player's stacks of one hero: a stack of two,
// clicked where its row shows, asks to combine them, and YES on the
// confirmation sends the server that stack's first hero twice.
TEST_F(HeroesByHand, TheCombineTabsRowsShowAndAPairClickedIsCombined) {
    enterShell();
    auto screen = openRoster();
    ASSERT_TRUE(screen);
    auto root = std::dynamic_pointer_cast<XRLieutenantsInterface>(screen->mV());
    ASSERT_TRUE(root);
    const size_t asked = requestsOf("lieutenantsCombine");
    clickWhereShown(root->combine_btn(), "the COMBINE tab");
    ASSERT_TRUE(until([&] { return requestsOf("lieutenantsCombine") > asked && !shell()->loadingPopup(); }));
    wait(2.0);
    ASSERT_EQ(screen->currentTab(), "combine");

    auto pair = row(screen, 0);
    ASSERT_TRUE(pair) << "the combine tab made no row";
    ASSERT_TRUE(xrtest::drawnBoxOfButton(*context, pair)) << "its first row does not show";
    clickWhereShown(pair, "the first stack");
    wait(1.0);
    auto confirm = topPopup();
    ASSERT_TRUE(confirm && confirm->isKindOf("XRGenericPopup")) << "no confirmation opened";
    auto yes = std::dynamic_pointer_cast<KTMovieClip>(
        confirm->mV()->getChildByNameSequence("centered_contents|popup|confirmation_buttons|yes_btn"));
    clickWhereShown(yes, "YES");
    ASSERT_TRUE(until([&] { return requestsOf("combine_lieutenants") > 0; })) << "no combine was asked for";
    const auto requests = server->requests();
    const auto combine = std::find_if(requests.rbegin(), requests.rend(),
                                      [](const auto& r) { return r.action == "combine_lieutenants"; });
    // VEX, the sample's first pair (its first copy 9001).
    EXPECT_EQ(combine->field("general1"), "150_101_9001");
    EXPECT_EQ(combine->field("general2"), "150_101_9001");
}

// The ring starts its chairs part way into their entrance, the chosen one
// furthest; the chosen chair is still entering when it is chosen, turns to
// its selected pose as its entrance ends, and the others idle.
TEST_F(HeroesByHand, TheChosenChairEntersThenStandsSelectedAndTheOthersIdle) {
    enterShell();
    auto screen = openRoster();
    ASSERT_TRUE(screen);
    auto chairs = screen->carousel();
    ASSERT_TRUE(chairs && chairs->itemArray().count() > 1);
    const size_t chosen = chairs->getSelectedIndex();
    for (size_t i = 0; i < chairs->itemArray().count(); ++i) {
        auto chair = chairs->chairAt(i);
        ASSERT_TRUE(chair) << i;
        const int frame = chair->currentFrame();
        const int selected = chair->getFrameIndexFromLabel("selected");
        if (i == chosen) {
            EXPECT_GE(frame, selected) << "the chosen chair does not stand selected";
            EXPECT_LT(frame, chair->getFrameIndexFromLabel("fadeOutSelect")) << "the chosen chair";
        } else {
            EXPECT_GE(frame, chair->getFrameIndexFromLabel("unselected")) << "chair " << i;
            EXPECT_LT(frame, selected) << "chair " << i << " stands selected";
        }
    }
}

// The hero grid lies below the chairs, where no hero shows with the pane
// at its top: the chosen chair, clicked, scrolls the grid into view, and a
// hero the player owns, clicked there, opens its list of choices.
TEST_F(HeroesByHand, TheChosenChairBringsTheGridInAndAHeroOpensItsChoices) {
    enterShell();
    auto screen = openRoster();
    ASSERT_TRUE(screen);
    auto chairs = screen->carousel();
    ASSERT_TRUE(chairs && chairs->getSelectedIndex() < chairs->itemArray().count());
    EXPECT_FALSE(row(screen, 0) && xrtest::drawnBoxOfButton(*context, row(screen, 0)))
        << "a hero shows with the pane at its top";

    auto chosen = chairs->itemArray().at(chairs->getSelectedIndex()).objectForKey("mc").asObject();
    const auto box = xrtest::drawnBox(*context, std::dynamic_pointer_cast<KTMovieClip>(chosen));
    ASSERT_TRUE(box) << "the chosen chair does not show";
    xrtest::WindowFinger finger;
    finger.tapWorld(xrtest::centreOf(*box));
    wait(2.0);
    auto hero = row(screen, 0);
    ASSERT_TRUE(hero) << "no row was made once the grid scrolled in";
    ASSERT_TRUE(xrtest::drawnBoxOfButton(*context, hero)) << "the grid did not come into view";
    clickWhereShown(hero, "the first hero");
    ASSERT_TRUE(until([&] { return topPopup() && !shell()->loadingPopup(); }));
    EXPECT_TRUE(topPopup()->isKindOf("XRHeroSelectionList")) << topPopup()->className();
}
