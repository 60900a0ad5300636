// The hero roster played by hand: the client against the sample script,
// real pixels on a headless context, and clicks at the window pixels where
// the player sees each tab, chair, row and button, through the host's
// input path.

#include <algorithm>
#include <string>

#include "framework/ui/widgets/KTTableView.h"
#include "game/heroes/XRLieutenantChairs.h"
#include "game/heroes/XRLieutenantsLayer.h"
#include "game/shell/XRCommonPopups.h"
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
    static std::shared_ptr<KTMovieClip> clipAt(const std::shared_ptr<KTLayerBase>& layer, const std::string& path) {
        return layer && layer->mV() ? std::dynamic_pointer_cast<KTMovieClip>(layer->mV()->getChildByNameSequence(path))
                                    : nullptr;
    }
    // The roster on its fusion tab, opened by a click where the FUSION tab shows.
    std::shared_ptr<XRLieutenantsLayer> openFusion() {
        enterShell();
        auto screen = openRoster();
        if (!screen) return nullptr;
        auto root = std::dynamic_pointer_cast<XRLieutenantsInterface>(screen->mV());
        if (!root) return nullptr;
        clickWhereShown(root->fusion_btn(), "the FUSION tab");
        until([&] { return screen->currentTab() == "fusion" && screen->fusionScene() && !shell()->loadingPopup(); });
        wait(1.0);
        return screen->fusionScene() ? screen : nullptr;
    }
    // A click where a slot's add button shows, then on the first hero of the
    // choose popup the server's reply opens; waits until the popup has gone.
    void chooseByAddButton(const std::shared_ptr<XRLieutenantsLayer>& screen, const std::string& button) {
        clickWhereShown(clipOf(screen->fusionScene()->getChildByName(button)), button);
        ASSERT_TRUE(until([&] { return topPopup() && topPopup()->isKindOf("XRLieutenantChoosePopup"); }))
            << "no choose popup opened from " << button;
        wait(1.0);
        auto popup = topPopup();
        clickWhereShown(clipAt(popup, "centered_contents|popup|lieutenant_scroll|plank_0"), "the first hero to choose");
        ASSERT_TRUE(until([&] { return topPopup() != popup; }, 5.0)) << "the choose popup did not close";
        wait(1.0);
    }
    static std::shared_ptr<KTMovieClip> clipOf(const sg::NodePtr& node) { return std::dynamic_pointer_cast<KTMovieClip>(node); }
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

// Heroes chosen for the fusion through the choose popup show in their
// slots and open their options where they show; the second slot's add
// button, still shown once the first other hero is chosen, leaves that hero
// to be tapped; and the tabs still answer where they show.
TEST_F(HeroesByHand, TheFusionsChosenHeroesAndTabsAnswerWhereTheyShow) {
    auto screen = openFusion();
    ASSERT_TRUE(screen) << "no fusion tab";
    const auto fusion = screen->fusionScene();
    chooseByAddButton(screen, "add_btn_1");
    ASSERT_TRUE(screen->fusionLieutenantMain().isDictionary()) << "no main hero was chosen";
    const auto options = [&](const std::string& slot) {
        clickWhereShown(clipOf(fusion->getChildByName(slot)), slot);
        ASSERT_TRUE(until([&] { return topPopup() && topPopup()->isKindOf("XRSelectionListPopup"); }, 5.0))
            << "the options of " << slot << " did not open";
        wait(1.0);
        auto list = topPopup();
        clickWhereShown(clipAt(list, "popup|close_btn"), "the options' close button");
        ASSERT_TRUE(until([&] { return topPopup() != list; }, 5.0)) << "the options did not close";
        wait(1.0);
    };
    options("main_lieutenant");
    // Change, the options' first row, then DONE: the choose popup opens for
    // another main hero, and once it is chosen the screen answers again.
    clickWhereShown(clipOf(fusion->getChildByName("main_lieutenant")), "the main hero");
    ASSERT_TRUE(until([&] { return topPopup() && topPopup()->isKindOf("XRSelectionListPopup"); }, 5.0));
    wait(1.0);
    {
        auto list = std::dynamic_pointer_cast<XRSelectionListPopup>(topPopup());
        ASSERT_TRUE(list);
        clickWhereShown(clipOf(list->rowHolder()->getChildByName("plank_0")), "Change");
        wait(0.2);
        clickWhereShown(clipAt(list, "popup|close_btn"), "the options' DONE");
        ASSERT_TRUE(until([&] { return topPopup() && topPopup()->isKindOf("XRLieutenantChoosePopup"); }, 5.0))
            << "Change opened no choose popup";
        wait(1.0);
        auto popup = topPopup();
        clickWhereShown(clipAt(popup, "centered_contents|popup|lieutenant_scroll|plank_1"), "another hero to choose");
        ASSERT_TRUE(until([&] { return topPopup() != popup; }, 5.0)) << "the choose popup did not close";
        wait(1.0);
    }
    options("main_lieutenant");
    chooseByAddButton(screen, "add_btn_2");
    ASSERT_TRUE(screen->fusionLieutenant1().isDictionary()) << "no other hero was chosen";
    ASSERT_TRUE(fusion->getChildByName("add_btn_2")->isVisible());
    options("fusion_lieutenant_1");
    options("main_lieutenant");
    auto root = std::dynamic_pointer_cast<XRLieutenantsInterface>(screen->mV());
    clickWhereShown(root->buy_btn(), "the BUY tab");
}

// The fusion's confirmation stands in the window: CANCEL and its close
// button, clicked where they show, close it asking nothing; FUSE sends the
// three heroes chosen.
TEST_F(HeroesByHand, TheFusionsConfirmationAnswersWhereItsButtonsShow) {
    auto screen = openFusion();
    ASSERT_TRUE(screen) << "no fusion tab";
    chooseByAddButton(screen, "add_btn_1");
    chooseByAddButton(screen, "add_btn_2");
    chooseByAddButton(screen, "add_btn_3");
    ASSERT_TRUE(screen->fusionLieutenant2().isDictionary()) << "the three heroes were not chosen";
    const auto confirm = [&] {
        clickWhereShown(clipOf(screen->fusionScene()->getChildByName("fuse_btn")), "the tab's FUSE");
        until([&] { return topPopup() && topPopup()->isKindOf("XRLieutenantConfirmPopup"); }, 5.0);
        wait(1.0);
        auto popup = topPopup();
        return popup && popup->isKindOf("XRLieutenantConfirmPopup") ? popup : nullptr;
    };
    for (const std::string button : {"cancel_btn", "top|close_btn"}) {
        SCOPED_TRACE(button);
        auto popup = confirm();
        ASSERT_TRUE(popup) << "no confirmation opened";
        clickWhereShown(clipAt(popup, "centered_contents|popup|" + button), button);
        EXPECT_TRUE(until([&] { return topPopup() != popup; }, 5.0)) << "the confirmation did not close";
        wait(1.0);
    }
    EXPECT_EQ(requestsOf("merge_lieutenants"), 0u);
    auto popup = confirm();
    ASSERT_TRUE(popup) << "no confirmation opened";
    clickWhereShown(clipAt(popup, "centered_contents|popup|fuse_btn"), "FUSE");
    ASSERT_TRUE(until([&] { return requestsOf("merge_lieutenants") > 0; })) << "no fusion was asked for";
    const auto requests = server->requests();
    const auto merge = std::find_if(requests.rbegin(), requests.rend(),
                                    [](const auto& r) { return r.action == "merge_lieutenants"; });
    // Marlo, then Kade and Rook, each the first hero offered.
    EXPECT_EQ(merge->field("main_lieutenant_id"), "102");
    EXPECT_EQ(merge->field("first_lieutenant_id"), "103");
    EXPECT_EQ(merge->field("second_lieutenant_id"), "104");
}
