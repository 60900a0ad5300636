// The menus a screen adds to the shell's bottom bar, played by hand: the
// client against the sample script, real pixels on a headless context, and a
// click at the middle of what a button shows, through the host's input path.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "tests/support/DrawnShellScenario.h"

namespace {

class SubnavByHand : public xrtest::DrawnShellScenario {
protected:
    // The button of that name in the menu the bottom bar shows.
    std::shared_ptr<KTMovieClip> menuButton(const char* name) const {
        auto menu = shell()->translateSubnavIndex(shell()->currentSecondaryMenu());
        return menu ? std::dynamic_pointer_cast<KTMovieClip>(menu->getChildByName(name)) : nullptr;
    }
    // The first shown clip of the screen named `name` whose parent is named
    // `parent`, in the order the screen holds them.
    std::shared_ptr<KTMovieClip> firstShown(const std::string& parent, const std::string& name) const {
        std::function<std::shared_ptr<KTMovieClip>(const sg::NodePtr&)> find = [&](const sg::NodePtr& node) {
            for (const auto& child : node->children()) {
                if (!child->isVisible()) continue;
                auto clip = std::dynamic_pointer_cast<KTMovieClip>(child);
                auto holder = dynamic_cast<KTMovieClip*>(node.get());
                if (clip && holder && clip->getName() == name && holder->getName() == parent) return clip;
                if (auto found = find(child)) return found;
            }
            return std::shared_ptr<KTMovieClip>();
        };
        return screen() ? find(screen()) : nullptr;
    }
    // A click where the clip shows, which must reach it and bring the shell
    // to `next`.
    void clickOpens(const std::shared_ptr<KTMovieClip>& clip, const char* next) {
        ASSERT_TRUE(clip);
        const auto tap = clickShown(clip);
        ASSERT_TRUE(tap.pressed == clip) << "the click at " << tap.x << "," << tap.y << " on " << clip->getName()
                                         << " pressed " << xrtest::pressedName(tap);
        ASSERT_TRUE(comesToShow(next)) << screen()->className();
    }
    // Each button of the menu the bottom bar shows, pressed on its word
    // (the finger lifted off, so nothing runs), is what the press reaches;
    // then BACK, clicked on its word, takes the player back to `previous`.
    void backTo(const char* previous) {
        auto menu = shell()->translateSubnavIndex(shell()->currentSecondaryMenu());
        ASSERT_TRUE(menu) << "no menu of " << screen()->className() << " in the bottom bar";
        xrtest::WindowFinger finger;
        for (const auto& child : menu->children()) {
            auto button = std::dynamic_pointer_cast<KTMovieClip>(child);
            if (!button || !button->isVisible()) continue;
            const auto word = xrtest::drawnBoxOfButton(*context, button);
            ASSERT_TRUE(word) << button->getName() << " does not show";
            const auto press = finger.tapWorld(xrtest::centreOf(*word), [](const auto&) { return false; });
            EXPECT_TRUE(press.pressed == button) << "the press at " << press.x << "," << press.y << " on "
                                                 << button->getName() << " reached " << xrtest::pressedName(press);
        }
        auto back = menuButton("back_btn");
        ASSERT_TRUE(back) << "no BACK in the bottom bar over " << screen()->className();
        std::optional<sg::Rect> word;
        const auto tap = clickShown(back, &word);
        ASSERT_TRUE(word) << "the word BACK does not show";
        EXPECT_TRUE(tap.pressed == back) << "the click at " << tap.x << "," << tap.y << " on BACK pressed "
                                         << xrtest::pressedName(tap);
        EXPECT_TRUE(comesToShow(previous)) << screen()->className();
    }
};

}  // namespace

// The alliance upgrades and an upgrade's detail: their menus' buttons
// answer on their words (the mini chat's tab lay under them), and BACK takes
// the player from the detail to the upgrades and from there to the screen
// before.
TEST_F(SubnavByHand, TheAllianceUpgradesMenusAnswerOnTheirWords) {
    enterShell();
    ask("XREmpireUpgradeLayer");
    ASSERT_TRUE(comesToShow("XREmpireUpgradeLayer"));
    clickOpens(firstShown("upgrade_name_0", "plank"), "XREmpireUpgradeExpandedLayer");
    backTo("XREmpireUpgradeLayer");
    backTo("XRHomeLayer");
}

// A property opens on a click where it shows (the mini chat's backdrop lay
// over the foot of the list); in its detail, the menu's buttons answer on
// their words and BACK takes the player back to the properties.
TEST_F(SubnavByHand, APropertysDetailOpensWhereItShowsAndItsMenuAnswersOnItsWords) {
    enterShell();
    ask("XRPropertiesLayer");
    ASSERT_TRUE(comesToShow("XRPropertiesLayer"));
    clickOpens(firstShown("asset", "contents"), "XRPurchaseItemExpandedLayer");
    backTo("XRPropertiesLayer");
}
