// The shell drawn on a headless context against the sample script: the
// tablet's help button clicked where its word shows, and the picture the
// overlay is cached into while the shell is locked.

#include <string>
#include <vector>

#include "framework/display/library/KTLibrary.h"
#include "tests/support/DrawnShellScenario.h"

using namespace shelltest;

namespace {

class ShellByHand : public xrtest::DrawnShellScenario {
protected:
    void TearDown() override {
        KTLibrary::setUseTabletAssets(false);
        xrtest::DrawnShellScenario::TearDown();
    }
};

// The bar of a tablet: the five buttons closer together, and help at the end.
const char* const kTabletNavigation = R"(
symbol subnav_main_tablet clip export=1
  child main_btn nav_button
  child news_btn nav_button
  child favor_btn nav_button
  child empire_btn nav_button
  child more_btn nav_button
  child help_btn nav_button
timeline subnav_main_tablet 20
  layer news_btn
    key 0 x=52
  layer favor_btn
    key 0 x=104
  layer empire_btn
    key 0 x=156
  layer more_btn
    key 0 x=208
  layer help_btn
    key 0 x=260
  labels
    label 0 enter_right
    label 4 entered_right
  actions
    action 4 stop
)";

}  // namespace

TEST_F(ShellByHand, OnATabletTheWordHelpAtTheEndOfTheBarOpensTheHelp) {
    KTLibrary::setUseTabletAssets(true);
    cache->files[server->graphicsUrl() + "persistent/persistent_menu.xml"] =
        generateLibrary(layoutDescription("persistent_menu.txt") + kTabletNavigation);
    enterShell();
    wait(1.0);  // the bar has slid in
    auto help = std::dynamic_pointer_cast<KTMovieClip>(shell()->primaryNav()->getChildByName("help_btn"));
    ASSERT_TRUE(help) << "the tablet's bar is not the one shown";
    EXPECT_EQ(shell::labelText(help->getChildByNameSequence("btn|txt")), "HELP");

    std::optional<sg::Rect> shown;
    const auto tap = clickShown(help, &shown);
    ASSERT_TRUE(shown) << "the word is not drawn";
    EXPECT_EQ(tap.pressed, help) << "the click pressed " << xrtest::pressedName(tap);
    ASSERT_TRUE(until([&] {
        auto popup = shell()->getHighestZOrderPopup();
        return popup && popup->isKindOf("XRSettingsHelpPopup") && !shell()->loadingPopup();
    })) << ::testing::PrintToString(server->actions());
    EXPECT_TRUE(received("XRSettingsHelpPopup"));
}

TEST_F(ShellByHand, TheLockedShellsPictureLiesExactlyOverTheBarsItStandsFor) {
    enterShell();
    wait(1.0);
    auto& director = sg::Director::shared();
    director.drawScene(0);
    const gfx::Image live = context->readPixels();
    ASSERT_TRUE(xrtest::drawnBox(*context, shell()->top(), &live)) << "no bars to stand for";
    shell()->cacheUI();
    ASSERT_TRUE(shell()->isUICached());
    // The overlay still draws below its picture (drawing it shows it again):
    // with all it holds hidden, everything seen is the picture.
    std::vector<sg::NodePtr> hidden;
    for (const auto& child : shell()->mV()->children())
        if (child->isVisible()) hidden.push_back(child), child->setVisible(false);
    director.drawScene(0);
    const gfx::Image cached = context->readPixels();
    for (const auto& child : hidden) child->setVisible(true);
    const auto moved = xrtest::changedBox(live, cached);
    EXPECT_FALSE(moved) << "the picture differs from the bars at " << moved->origin.x << "," << moved->origin.y << " "
                        << moved->size.width << "x" << moved->size.height;
    shell()->uncacheUI();
}
