// The profile played by hand: the client against the sample script, real
// pixels on a headless context, and clicks at the window pixels where the
// player sees a section's title, the message's CHANGE and the options'
// words, through the host's input path. Each click must reach what is drawn
// there and do what it does.

#include <functional>
#include <memory>
#include <string>

#include "game/social/profile/XRProfileLayer.h"

#include "tests/support/DrawnShellScenario.h"

namespace {

class ProfileByHand : public xrtest::DrawnShellScenario {
protected:
    // The profile of the player id, its reply in and its sections laid out.
    std::shared_ptr<XRProfileLayer> openProfile(const char* pid) {
        const size_t before = server->requestCount();
        shell()->getSceneInformationWithParams(Value("XRProfileLayer"), XRProfileLayer::profileParams(pid));
        std::shared_ptr<XRProfileLayer> screen;
        until([&] {
            screen = std::dynamic_pointer_cast<XRProfileLayer>(shell()->getCurrentScene());
            return screen && server->requestCount() > before && !shell()->loadingPopup() && screen->content("stats_header");
        });
        wait(1.0);
        return screen;
    }

    // Scrolls the profile's pane so that the node's point stands at the
    // middle of the screen, as a player's drag brings it there.
    static void bringToMiddle(const std::shared_ptr<sg::Node>& node) {
        for (sg::Node* n = node->parent(); n; n = n->parent()) {
            auto* pane = dynamic_cast<KTMovieClip*>(n);
            if (!pane || !pane->activeScrollView()) continue;
            const float y = node->convertToWorldSpace({0, 0}).y;
            const sg::Point at = pane->scrollPosition();
            pane->setScrollPosition({at.x, at.y + sg::Director::shared().winSize().height / 2 - y});
            sg::Director::shared().drawScene(0);
            return;
        }
    }

    // A click at the middle of the section's title as drawn, through the
    // host's input path.
    xrtest::WindowTap clickTitle(const std::shared_ptr<XRProfileSection>& section) {
        bringToMiddle(section);
        const auto box = xrtest::drawnBox(*context, section->getChildByName("name_txt"));
        EXPECT_TRUE(box) << "the title of " << section->getName() << " is not drawn";
        if (!box) return {};
        xrtest::WindowFinger finger;
        const auto tap = finger.tapWorld(xrtest::centreOf(*box));
        wait(0.5);
        return tap;
    }

    static bool folded(const std::shared_ptr<XRProfileSection>& section) {
        auto attach = section->menuAttach();
        return attach && !attach->isVisible();
    }
};

}  // namespace

// With STATS folded, the sections below move up into its place: a click on
// each of their titles there reaches that section, not the folded rows.
TEST_F(ProfileByHand, AFoldedSectionLeavesItsPlaceToTheSectionsBelow) {
    enterShell();
    auto screen = openProfile("0");
    ASSERT_TRUE(screen);
    auto stats = screen->section("stats");
    ASSERT_TRUE(stats);
    clickTitle(stats);
    ASSERT_TRUE(folded(stats));
    for (const char* name : {"ranks", "packs"}) {
        auto section = screen->section(name);
        ASSERT_TRUE(section) << name;
        const auto tap = clickTitle(section);
        EXPECT_TRUE(tap.pressed == section) << "the click on the title of " << name << " pressed "
                                        << xrtest::pressedName(tap);
        EXPECT_TRUE(folded(section)) << name;
    }
}
