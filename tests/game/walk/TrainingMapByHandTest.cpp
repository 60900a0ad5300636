// The training map played by hand: each mission button's badge stands
// under its LVL and number, and a click where they are drawn selects its
// own mission.

#include "game/missions/training/XRTrialvaultLayer.h"
#include "tests/support/DrawnShellScenario.h"

namespace {

using TrainingMapByHand = xrtest::DrawnShellScenario;

}  // namespace

TEST_F(TrainingMapByHand, EachMissionButtonsBadgeStandsUnderItsLevelAndAnswersThere) {
    enterShell();
    ask("XRTrialvaultLayer");
    std::shared_ptr<XRTrialvaultLayer> map;
    ASSERT_TRUE(until([&] {
        map = std::dynamic_pointer_cast<XRTrialvaultLayer>(shell()->getCurrentScene());
        return map && map->trialvaultInterface() && map->button(1);
    }));
    wait(2.0);  // the path has come in
    ASSERT_GE(map->mLastUnlockedIndex, 2);
    const sg::Size window = sg::Director::shared().winSize();
    int clicked = 0;
    // Up the path and back down: each click moves the selection, and the
    // path with it.
    std::vector<int> order;
    for (int i = 1; i <= map->mLastUnlockedIndex; ++i) order.push_back(i);
    for (int i = map->mLastUnlockedIndex - 1; i >= 0; --i) order.push_back(i);
    for (const int i : order) {
        SCOPED_TRACE("mission button " + std::to_string(i));
        auto button = map->button(i);
        ASSERT_TRUE(button);
        auto number = std::dynamic_pointer_cast<KTLabel>(button->getChildByNameSequence("level_txt_wrapper|level_txt"));
        ASSERT_TRUE(number);
        ASSERT_EQ(number->activeString()->string(), std::to_string(i + 1));
        std::optional<sg::Rect> shown;
        const auto tap = clickShown(button, &shown);
        ASSERT_TRUE(shown) << "nothing of the button shows";
        // Its badge is drawn round its words, not beside them.
        if (const auto badge = xrtest::drawnBox(*context, button->getChildByName("icon_holder"))) {
            const sg::Point words = xrtest::centreOf(*shown), middle = xrtest::centreOf(*badge);
            EXPECT_NEAR(middle.x, words.x, 8) << "the badge stands beside the words";
            EXPECT_NEAR(middle.y, words.y, 8) << "the badge stands above or below the words";
        }
        // A button the path has carried to the window's edge is the pan's to bring in.
        if (shown->minX() <= 0 || shown->maxX() >= window.width) continue;
        EXPECT_TRUE(tap.pressed == button) << "the click at " << tap.x << "," << tap.y << " pressed "
                                           << xrtest::pressedName(tap);
        wait(1.0);
        EXPECT_EQ(map->mSelectedIndex, i);
        ++clicked;
    }
    EXPECT_GE(clicked, map->mLastUnlockedIndex);
}
