// The goals tab (pulling its handle open, the slide back, taps at rest) and
// the claimed-reward card.

#include <gtest/gtest.h>

#include "game/heroes/progression/XRAchievementTab.h"
#include "tests/game/heroes/progression/ProgressionFixture.h"
#include "tests/support/TouchScript.h"

namespace {

// Plays scripted touches on the goals tab and taps on the claimed card, then checks positions,
// frames and recorded calls. The tab tests begin with placeTab(), which puts the tab into the
// card's scene and works out the centre that touches are measured from. The handle travels from 0
// to 45 and the sidebar follows 45 behind it, while goals counts how often the popup was asked
// for. The touch state in KTMovieClipHelper is shared, so tests that change it reset it.
struct GoalsTabTest : progressiontest::ProgressionFixture {
    std::shared_ptr<XRAchievementClaimedPopup> card;
    std::shared_ptr<XRAchievementTab> tab;
    sg::Point centre;

    static Value claimed() {
        return Value::dictionary({{"msg", "500 gold and a crate"}, {"img", "placeholder/disc_blue.png"}});
    }
    // The tab in a running scene (the card's library holds it), its handle's
    // touch area at the top left.
    void placeTab() {
        card = showView<XRAchievementClaimedPopup>(claimed());
        ASSERT_TRUE(card);
        tab = std::dynamic_pointer_cast<XRAchievementTab>(card->getAssetForLinkName("goals_tab"));
        ASSERT_TRUE(tab);
        tab->setPosition({0, -60});
        card->mV()->addChildWithName(tab, "goals_tab");
        tab->setDelegate(Value(ObjectPtr(goals)));
        auto area = tab->handle()->getChildByName("tab");
        const sg::Rect box = kt::getBounds(area.get()).rect();
        // Converted only after the tab has its position and parent, because the world point
        // depends on both. Moving the tab later would leave centre pointing at the old place.
        centre = area->convertToWorldSpace({box.origin.x + box.size.width / 2, box.origin.y + box.size.height / 2});
        settle();
    }
    float handleX() const { return tab->handle()->position().x; }
    float sidebarX() const { return tab->sidebar()->position().x; }
};

TEST_F(GoalsTabTest, PullingTheHandleOpensTheGoalsOnceAtFullStretch) {
    placeTab();
    EXPECT_EQ(text(tab->handle()->getChildByNameSequence("guide|goals_txt")), "GOALS");
    EXPECT_FALSE(tab->sidebar()->isVisible());
    TouchScript fingers;
    fingers.down({{1, centre.x, centre.y}});
    fingers.move({{1, centre.x + 30, centre.y}});
    EXPECT_FLOAT_EQ(handleX(), 30);
    // The sidebar is at the handle's x minus 45: 30 - 45 = -15 here, and 0 at full stretch.
    EXPECT_FLOAT_EQ(sidebarX(), -15);
    EXPECT_TRUE(tab->sidebar()->isVisible());
    EXPECT_EQ(goals->openCount, 0);
    fingers.move({{1, centre.x + 80, centre.y}});
    // A pull of 80 is held at 45, and reaching that limit is what opens the goals, without waiting
    // for the release.
    EXPECT_FLOAT_EQ(handleX(), 45);
    EXPECT_FLOAT_EQ(sidebarX(), 0);
    EXPECT_EQ(goals->openCount, 1);
    // The touch was cancelled: it moves the handle no more.
    fingers.move({{1, centre.x + 90, centre.y}});
    fingers.up({1});
    EXPECT_EQ(goals->openCount, 1);
    EXPECT_FLOAT_EQ(handleX(), 45);
    // The opened popup slides the tab back.
    tab->resetTab();
    seconds(0.3);
    EXPECT_FLOAT_EQ(handleX(), 0);
    EXPECT_FALSE(tab->sidebar()->isVisible());
}

TEST_F(GoalsTabTest, DraggingBackPinsTheHandleAndAReleaseSlidesItBack) {
    placeTab();
    TouchScript fingers;
    fingers.down({{1, centre.x, centre.y}});
    fingers.move({{1, centre.x + 30, centre.y}});
    fingers.move({{1, centre.x - 10, centre.y}});
    // 30 to the right and then 40 to the left would give -10, but the handle stops at 0.
    EXPECT_FLOAT_EQ(handleX(), 0);
    EXPECT_FALSE(tab->sidebar()->isVisible());
    fingers.move({{1, centre.x + 8, centre.y}});
    // Movement counts from the last touch point and not from where the finger went down: from -10
    // to +8 is 18, so the distance lost at the stop is not owed back.
    EXPECT_FLOAT_EQ(handleX(), 18);
    fingers.up({1});
    // 18 of 45 points back in 0.1 s.
    seconds(0.05);
    EXPECT_GT(handleX(), 0);
    EXPECT_LT(handleX(), 18);
    // Makes 0.15 s since the release, past the end of the slide.
    seconds(0.1);
    EXPECT_FLOAT_EQ(handleX(), 0);
    EXPECT_FLOAT_EQ(sidebarX(), -45);
    EXPECT_FALSE(tab->sidebar()->isVisible());
    EXPECT_EQ(goals->openCount, 0);
}

TEST_F(GoalsTabTest, ATapOpensOnlyAtRestAndInsideTheTab) {
    placeTab();
    TouchScript fingers;
    // Outside the touch area: refused, and the tap opens nothing.
    fingers.down({{1, centre.x + 150, centre.y}});
    fingers.up({1});
    // Called directly after the touch, so the handler has to judge by what the touch left behind
    // whether it may open.
    tab->pressHandler();
    EXPECT_EQ(goals->openCount, 0);
    // Mid-drag.
    fingers.down({{2, centre.x, centre.y}});
    // A pull of 20 stays short of 45, so the drag itself cannot open the goals and the count tests
    // only the handler.
    fingers.move({{2, centre.x + 20, centre.y}});
    tab->pressHandler();
    EXPECT_EQ(goals->openCount, 0);
    fingers.up({2});
    // The handle has to be back at 0 before the last tap, since a tap counts only at rest.
    seconds(0.3);
    KTMovieClipHelper::sharedHelper().reset();
    // At rest, inside.
    fingers.down({{3, centre.x, centre.y}});
    fingers.up({3});
    tab->pressHandler();
    EXPECT_EQ(goals->openCount, 1);
}

TEST_F(GoalsTabTest, ATouchIsRefusedWhileAPaneScrolls) {
    placeTab();
    // Stands for a list being scrolled elsewhere. The same 30 point drag that moves the handle in
    // the first test must leave it at 0.
    KTMovieClipHelper::sharedHelper().scrollerActive = true;
    TouchScript fingers;
    fingers.down({{1, centre.x, centre.y}});
    fingers.move({{1, centre.x + 30, centre.y}});
    fingers.up({1});
    EXPECT_FLOAT_EQ(handleX(), 0);
    // The helper is shared, so a flag left set would block touches in later tests.
    KTMovieClipHelper::sharedHelper().reset();
}

TEST_F(GoalsTabTest, TheClaimedCardClosesOnceAtItsLastFrame) {
    auto popup = showView<XRAchievementClaimedPopup>(claimed());
    ASSERT_TRUE(popup);
    auto inner = popup->popup();
    EXPECT_EQ(text(inner->getChildByNameSequence("success_clip|success_txt")), "SUCCESS!");
    EXPECT_EQ(text(inner->getChildByNameSequence("txt_wrapper|you_received_txt")), "You received:");
    EXPECT_EQ(text(inner->getChildByNameSequence("txt_wrapper|txt")), "500 gold and a crate");
    EXPECT_EQ(delegate->sounds(), std::vector<std::string>{"achievement_claimed"});
    seconds(0.5);
    EXPECT_FALSE(delegate->called("basePopupClose:")) << "waits for a tap";
    auto centered = popup->centeredContents();
    const int close = centered->getFrameIndexFromLabel("close");
    click(inner);
    // One tap sends both the centred contents and the inner clip to their own "close" frames.
    EXPECT_EQ(centered->currentFrame(), close);
    EXPECT_EQ(inner->currentFrame(), inner->getFrameIndexFromLabel("close"));
    // Lets the closing run a few frames, so a restart by the second tap would show as a jump back
    // to the label.
    frames(8);
    const int along = centered->currentFrame();
    EXPECT_GT(along, close);
    click(inner);
    EXPECT_EQ(centered->currentFrame(), along) << "a second tap does not restart the close";
    seconds(0.5);
    // Exactly one close is reported after two taps, once the animation has run out.
    EXPECT_EQ(delegate->callsNamed("basePopupClose:").size(), 1u);
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

}  // namespace
