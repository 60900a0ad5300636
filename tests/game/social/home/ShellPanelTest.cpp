// The mini chat panel inside the real shell: the shell sets its tabs for
// each new central screen and hears its drags by handler text.

#include "framework/display/render/KTVisit.h"
#include "framework/ui/widgets/KTPaging.h"
#include "game/social/home/XRMiniChatPanel.h"
#include "tests/game/shell/PersistentFixture.h"

using namespace shelltest;

namespace {

// A central screen that hides the primary chat tab and brings the war tab.
class XRChatlessTestLayer : public FixtureScreen {
    XR_OBJECT(XRChatlessTestLayer, FixtureScreen)
public:
    bool hidePrimaryChatTab() const override { return true; }
    Value secondaryChatIdentifier() const override { return Value("empire_battle_secondary_chat"); }
};

struct ShellPanelTest : PersistentTest {
    std::shared_ptr<XRMiniChatPanel> panel() const {
        return std::dynamic_pointer_cast<XRMiniChatPanel>(shell->bottom()->getChildByName("chat_panel"));
    }
    bool swipes() const {
        return std::dynamic_pointer_cast<KTSwipeClip>(shell->bottom()->getChildByName("subnav_swipe"))->swipesEnabled;
    }
    // A point of the node's space as the window reports it.
    static sg::Point ui(const std::shared_ptr<KTMovieClip>& node, sg::Point local) {
        return sg::Director::shared().convertToUI(node->convertToWorldSpace(local));
    }
};

TEST_F(ShellPanelTest, NewScreensSetTheTabs) {
    auto p = panel();
    ASSERT_TRUE(p);
    EXPECT_TRUE(p->part("chat_handle")->isVisible());
    reply(Value::dictionary({{"XRChatlessTestLayer", Value::dictionary()}}));
    ASSERT_TRUE(shell->getCurrentScene()->isKindOf("XRChatlessTestLayer"));
    EXPECT_FALSE(p->part("chat_handle")->isVisible());
    EXPECT_TRUE(p->part("chat_handle_secondary")->isVisible());
    EXPECT_EQ(p->getChatType(), "main");
    // The closed panel blanks its preview for the new screen.
    EXPECT_EQ(p->contents()->currentFrameLabel(), "blank");

    reply(Value::dictionary({{"XRNewsLayer", Value::dictionary()}}));
    EXPECT_TRUE(p->part("chat_handle")->isVisible());
    EXPECT_FALSE(p->part("chat_handle_secondary")->isVisible());
}

TEST_F(ShellPanelTest, ADragOnThePanelStopsTheBottomBarsSwipesUntilItEnds) {
    auto p = panel();
    ASSERT_TRUE(p);
    frames(0.1);  // drawn once, the panel takes touches
    auto tab = p->part("chat_handle");
    const sg::Rect box = kt::getBounds(tab.get()).rect();
    const sg::Point mid{box.origin.x + box.size.width / 2, box.origin.y + box.size.height / 2};
    auto touch = std::make_shared<sg::Touch>(1, ui(tab, mid));
    auto& dispatcher = sg::Director::shared().touchDispatcher();
    EXPECT_TRUE(swipes());
    dispatcher.touchesBegan({touch}, nullptr);
    EXPECT_FALSE(swipes());
    // Ten points up from where it took the tab: the contents height 10, below the preview.
    const sg::Point held = p->convertToNodeSpace(tab->convertToWorldSpace(mid));
    touch->moveTo(ui(p, {held.x, held.y + 10}), 0);
    dispatcher.touchesMoved({touch}, nullptr);
    EXPECT_FLOAT_EQ(p->contentsY(), 10);
    EXPECT_FALSE(swipes());
    dispatcher.touchesEnded({touch}, nullptr);
    EXPECT_TRUE(swipes());
    frames(0.5);
    EXPECT_FLOAT_EQ(p->contentsY(), 0);
}

}  // namespace
