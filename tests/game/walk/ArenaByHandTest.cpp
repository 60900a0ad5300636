// The arena's sign-up played by hand: the sample script's arena, its list
// asked for again through the FIGHT LIST tab where the tab is drawn, and the
// sign-up page's YES and NO clicked where the player sees them, through the
// host's input path, with the pane scrolled as a player's drag would.

#include <cmath>
#include <string>

#include "framework/display/input/KTScrollPane.h"
#include "game/combat/pvp/XRArenaBattleListLayer.h"
#include "game/shell/XRClipWrappers.h"
#include "tests/support/DrawnShellScenario.h"

namespace {

class ArenaByHand : public xrtest::DrawnShellScenario, public ::testing::WithParamInterface<bool> {
protected:
    std::shared_ptr<XRArenaBattleListLayer> openArena() {
        enterShell();
        if (HasFatalFailure()) return nullptr;
        ask("XRArenaBattleListLayer");
        std::shared_ptr<XRArenaBattleListLayer> arena;
        const bool shown = until([&] {
            arena = std::dynamic_pointer_cast<XRArenaBattleListLayer>(shell()->getCurrentScene());
            return arena && arena->arenaInterface() && !shell()->loadingPopup();
        });
        if (!shown) return nullptr;
        wait(2.0);  // the screen has come in
        return arena;
    }
    size_t sent(const std::string& action) const {
        size_t n = 0;
        for (const auto& request : server->requests()) n += request.action == action;
        return n;
    }
    // Clicks the tab where it is drawn, and waits for the request it makes and its reply.
    void clickTab(const std::shared_ptr<KTMovieClip>& tab, const char* action) {
        ASSERT_TRUE(tab);
        const size_t before = sent(action);
        const auto tap = clickShown(tab);
        ASSERT_TRUE(tap.pressed == tab) << tab->getName() << ": " << xrtest::pressedName(tap);
        ASSERT_TRUE(until([&] { return sent(action) > before && !shell()->loadingPopup(); }));
        wait(1.0);
    }
    static std::shared_ptr<XRArenaOptIn> signUpPage(const XRArenaBattleListLayer& arena) {
        auto holder = arena.arenaInterface()->holder();
        auto panel = holder ? std::dynamic_pointer_cast<XRArenaOptInInterface>(holder->getChildByName("popup_opt_in")) : nullptr;
        return panel ? panel->popup() : nullptr;
    }
    // A click where the button shows, the screen's pane scrolled through its
    // range (as a drag leaves it) until the button shows whole in the window.
    xrtest::WindowTap clickWithinReach(const std::shared_ptr<KTMovieClip>& button) {
        const sg::Size window = sg::Director::shared().winSize();
        auto inWindow = [&] {
            sg::Director::shared().drawScene(0);
            const auto box = xrtest::drawnBoxOfButton(*context, button);
            return box && box->minY() >= 0 && box->maxY() <= window.height && box->minX() >= 0 && box->maxX() <= window.width;
        };
        if (inWindow()) return clickShown(button);
        for (sg::Node* n = button->parent(); n; n = n->parent()) {
            auto* pane = dynamic_cast<KTMovieClip*>(n);
            if (!pane || !pane->activeScrollView() || !pane->useScrollY()) continue;
            const auto range = KTScrollPane::boundsOf(*pane);
            const sg::Point start = pane->scrollPosition();
            for (int i = 0; i <= 16; ++i) {
                pane->setScrollPosition({start.x, range.bottom + (range.top - range.bottom) * static_cast<float>(i) / 16});
                if (inWindow()) return clickShown(button);
            }
            pane->setScrollPosition(start);
        }
        return {};
    }
};

}  // namespace

// The list asked for again offers the next season's sign-up. Its YES and NO
// lie below the list's tabs and answer where they are drawn, each sending
// the player's choice; the reply shows the season's countdown.
TEST_P(ArenaByHand, TheSignUpsAnswerIsClickedWhereItShows) {
    const bool join = GetParam();
    auto arena = openArena();
    ASSERT_TRUE(arena) << "the arena did not open";
    auto tabs = arena->arenaInterface()->buttons();
    ASSERT_TRUE(tabs);
    clickTab(tabs->rewards_btn(), "arenaRewardData");
    clickTab(tabs->list_btn(), "arenaListData");
    auto page = signUpPage(*arena);
    ASSERT_TRUE(page && page->buttons()) << "no sign-up page";
    auto answer = join ? page->buttons()->yes_btn() : page->buttons()->no_btn();
    ASSERT_TRUE(answer);
    ASSERT_EQ(shell::labelText(answer->getChildByNameSequence("btn|txt")), join ? "YES" : "NO");

    const size_t before = sent("arena_opt_in_or_cancel");
    const auto tap = clickWithinReach(answer);
    ASSERT_TRUE(tap.pressed == answer) << "the click at " << tap.x << "," << tap.y << " pressed " << xrtest::pressedName(tap);
    ASSERT_TRUE(until([&] { return sent("arena_opt_in_or_cancel") > before && !shell()->loadingPopup(); }));
    std::string choice;
    for (const auto& request : server->requests())
        if (request.action == "arena_opt_in_or_cancel") choice = request.field("opt_in");
    EXPECT_EQ(choice, join ? "1" : "0");
    wait(1.0);
    // The reply's countdown page, which asks nothing.
    auto countdown = signUpPage(*arena);
    ASSERT_TRUE(countdown);
    EXPECT_NE(countdown, page);
    EXPECT_FALSE(countdown->buttons() && countdown->buttons()->isVisible());
}

INSTANTIATE_TEST_SUITE_P(Answers, ArenaByHand, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Yes" : "No"; });
