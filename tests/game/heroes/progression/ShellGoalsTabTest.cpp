// The goals tab in the real shell: its text after the shell's configure, a
// tap that opens the goals popup, and the open popup sliding a pulled tab
// back.

#include "tests/game/shell/PersistentFixture.h"

#include "game/heroes/progression/XRAchievementLayer.h"
#include "game/heroes/progression/XRAchievementTab.h"
#include "tests/support/SourceTree.h"
#include "tests/support/TouchScript.h"

using namespace shelltest;

namespace {

class ShellGoalsTabTest : public PersistentTest {
protected:
    void SetUp() override {
        PersistentTest::SetUp();
        cache->files[XRLayerBase::graphicsShortUrl() + "achievements/menu_achievements.xml"] =
            generate(readTextFile(xrtest::sourceTree() /
                                  "tests/game/heroes/progression/layouts/menu_achievements.txt"));
    }
    std::shared_ptr<XRAchievementTab> tab() const {
        return std::dynamic_pointer_cast<XRAchievementTab>(topClip("tab_achievements"));
    }
    std::shared_ptr<XRAchievementLayer> goalsPopup() const {
        return std::dynamic_pointer_cast<XRAchievementLayer>(shell->getHighestZOrderPopup());
    }
};

}  // namespace

TEST_F(ShellGoalsTabTest, TheTabOpensTheGoalsAndTheOpenedPopupSlidesItBack) {
    frames(0.1);  // the shell's scene runs
    auto t = tab();
    ASSERT_TRUE(t);
    EXPECT_EQ(shell::labelText(t->handle()->getChildByNameSequence("guide|goals_txt")), "GOALS");
    EXPECT_FALSE(t->sidebar()->isVisible());

    auto area = t->handle()->getChildByName("tab");
    const sg::Rect box = kt::getBounds(area.get()).rect();
    const sg::Point centre =
        area->convertToWorldSpace({box.origin.x + box.size.width / 2, box.origin.y + box.size.height / 2});
    // The finger lands on the tab, and the tab's click reaches the shell.
    TouchScript fingers;
    fingers.down({{1, centre.x, centre.y}});
    fingers.up({1});
    shelltest::tap(t);
    loop.runUntilIdle();
    EXPECT_EQ(std::count(shell->sounds.begin(), shell->sounds.end(), "click"), 1);
    ASSERT_TRUE(goalsPopup());

    // Pulled partway, the tab slides back once the popup reports it is open.
    t->handle()->setPosition({20, t->handle()->position().y});
    t->sidebar()->setVisible(true);
    frames(1.0);
    EXPECT_FLOAT_EQ(t->handle()->position().x, 0);
    EXPECT_FALSE(t->sidebar()->isVisible());
    EXPECT_EQ(factory->submitted.size(), 1u);
    EXPECT_EQ(factory->submitted.at(0).first, "get_achievement_data");
}
