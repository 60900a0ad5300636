// The mini chat played by hand on the alliance war's battlefield, whose
// bottom bar carries a mini chat of its own: the client against the sample
// script, real pixels on a headless context, clicks at the window pixels
// where the player sees the tab.

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "game/social/chat/XRChatHeaders.h"
#include "game/social/home/XRMiniChatPanel.h"
#include "tests/support/DrawnShellScenario.h"

namespace {

class ChatByHand : public xrtest::DrawnShellScenario {};

}  // namespace

// A click on the world chat's tab opens the preview; a second click on the
// same tab closes it again (a click on the other tab would switch to the
// war chat's lines instead).
TEST_F(ChatByHand, TheWarScreensChatPreviewClosesByASecondClickOnItsTab) {
    enterShell();
    ask("XREmpireBattleWarLayer");
    // The battlefield's own bottom bar, not the shell's, carries this mini chat.
    std::shared_ptr<XRMiniChatPanel> panel;
    std::function<void(const sg::NodePtr&)> find = [&](const sg::NodePtr& node) {
        if (auto p = std::dynamic_pointer_cast<XRMiniChatPanel>(node)) panel = p;
        for (const auto& child : node->children()) find(child);
    };
    ASSERT_TRUE(until([&] {
        auto scene = shell()->getCurrentScene();
        if (!scene || !scene->isKindOf("XREmpireBattleWarLayer")) return false;
        find(scene);
        return panel && panel->part("chat_handle") && panel->part("chat_handle")->isVisible();
    })) << "the battlefield's bottom bar with its chat tabs";
    until([] { return false; }, 2.0);  // the screen has settled
    ASSERT_EQ(panel->contentsY(), 0) << "the preview starts closed";

    auto tab = panel->part("chat_handle");
    xrtest::WindowFinger finger;
    auto clickTab = [&] {
        const auto box = xrtest::drawnBox(*context, tab);
        if (!box) return xrtest::WindowTap{};
        const auto tap = finger.tapWorld(xrtest::centreOf(*box));
        until([] { return false; }, 1.0);  // the contents have moved
        return tap;
    };
    auto opened = clickTab();
    EXPECT_EQ(opened.pressed, panel) << "the tab's click reaches the mini chat";
    ASSERT_GT(panel->contentsY(), 0) << "the first click opens the preview";
    clickTab();
    EXPECT_EQ(panel->contentsY(), 0) << "the second click on the same tab closes it";
}

// The first-person attack's bar carries a mini chat with the world chat's
// tab and the war chat's: a click at the middle of what the chat shows
// lands on a tab's face and opens that tab's section of the preview, and a
// click on the tab of the section shown closes it again.
TEST_F(ChatByHand, TheFirstPersonAttacksChatOpensWhereItShowsAndClosesByItsTab) {
    enterShell();
    ask("XREveFPSAttackLayer", Value::dictionary());
    std::shared_ptr<XRMiniChatPanel> panel;
    ASSERT_TRUE(until([&] {
        auto scene = std::dynamic_pointer_cast<KTLayerBase>(shell()->getCurrentScene());
        if (!scene || !scene->isKindOf("XREveFPSAttackLayer") || !scene->mV()) return false;
        panel = std::dynamic_pointer_cast<XRMiniChatPanel>(
            scene->mV()->getChildByNameSequence("popup_fps_nav|mini_chat"));
        return panel && panel->part("chat_handle_secondary") && panel->part("chat_handle_secondary")->isVisible();
    })) << "the attack's bar with its two chat tabs";
    wait(2.0);  // the screen has come in
    ASSERT_EQ(panel->contentsY(), 0) << "the preview starts closed";

    const auto worldFace = xrtest::drawnBox(*context, panel->part("chat_handle"));
    const auto warFace = xrtest::drawnBox(*context, panel->part("chat_handle_secondary"));
    ASSERT_TRUE(worldFace && warFace) << "both tabs are drawn";
    std::optional<sg::Rect> shown;
    const auto opened = clickShown(panel, &shown);
    ASSERT_TRUE(shown);
    const sg::Point middle = xrtest::centreOf(*shown);
    EXPECT_TRUE(opened.pressed == panel) << "the click at " << opened.x << "," << opened.y << " pressed "
                                         << xrtest::pressedName(opened);
    wait(1.0);  // the contents have moved
    ASSERT_GT(panel->contentsY(), 0) << "the click at the middle of the chat opens its preview";
    const bool onWar = panel->part("plank_attach_secondary")->isVisible();
    ASSERT_TRUE(worldFace->containsPoint(middle) || warFace->containsPoint(middle))
        << "the middle of the chat lies on no tab";
    EXPECT_EQ(onWar, warFace->containsPoint(middle))
        << "the click on the " << (onWar ? "world" : "war") << " chat's tab opened the other section";

    const auto tab = xrtest::drawnBox(*context, panel->part(onWar ? "chat_handle_secondary" : "chat_handle"));
    ASSERT_TRUE(tab) << "the tab of the section shown is drawn";
    xrtest::WindowFinger finger;
    const auto closing = finger.tapWorld(xrtest::centreOf(*tab));
    EXPECT_TRUE(closing.pressed == panel) << "the tab's click reaches the mini chat: " << xrtest::pressedName(closing);
    wait(1.0);
    EXPECT_EQ(panel->contentsY(), 0) << "a click on the tab of the section shown closes the preview";
}

// A conversation a player opens with another player (CHAT on a profile)
// heads its lines with a frame of the other player's name and alliance; a
// click where the frame is drawn asks for that player's profile.
TEST_F(ChatByHand, AConversationsHeadOpensTheOtherPlayersProfileWhereItIsDrawn) {
    enterShell();
    ask("XRChatPopup", Value::dictionary({{"target_id", "101"}, {"start_tab", "chatPrivateData"}}));
    std::shared_ptr<KTMovieClip> frame;
    ASSERT_TRUE(until([&] {
        auto chat = shell()->chatPopup();
        auto header = std::dynamic_pointer_cast<XRChatPopupHeaderPrivate>(
            chat && chat->mV() ? chat->mV()->getChildByNameSequence("header|current_header") : nullptr);
        frame = header ? std::dynamic_pointer_cast<KTMovieClip>(header->getChildByName("title_frame")) : nullptr;
        return frame != nullptr;
    })) << "the chat opens on the conversation";
    wait(2.0);  // the conversation has come in
    const size_t before = server->requestCount();
    std::optional<sg::Rect> shown;
    const auto tap = clickShown(frame, &shown);
    ASSERT_TRUE(shown) << "nothing of the frame at the conversation's head shows";
    EXPECT_TRUE(tap.pressed == frame) << "the click at " << tap.x << "," << tap.y << " pressed " << xrtest::pressedName(tap);
    ASSERT_TRUE(until([&] { return server->requestCount() > before && !shell()->loadingPopup(); }));
    const auto asked = server->requests().back();
    EXPECT_EQ(asked.action, "XRProfilePopup");
    EXPECT_TRUE(std::find(asked.fields.begin(), asked.fields.end(), std::pair<std::string, std::string>("id", "101")) !=
                asked.fields.end())
        << "the profile asked for is not the other player's";
}

// The home's mini chat dragged by its tab, through the window as a player
// drags the mouse: up, the contents follow the finger and rest at the
// preview; the tab, where it is drawn then, dragged down, they follow it
// down and rest closed, the tab back where it was; up again, open again.
// None of the drags is long enough to open the whole chat.
TEST_F(ChatByHand, TheHomesChatPreviewFollowsItsTabUpAndDownAndRestsOpenOrClosed) {
    enterShell();
    wait(1.0);  // the bars have slid in
    ASSERT_TRUE(shell()->getCurrentScene()->isKindOf("XRHomeLayer"));
    const auto panel = std::dynamic_pointer_cast<XRMiniChatPanel>(shell()->bottom()->getChildByName("chat_panel"));
    ASSERT_TRUE(panel);
    const auto tab = panel->part("chat_handle");
    ASSERT_EQ(panel->contentsY(), 0) << "the preview starts closed";
    const auto closedTab = xrtest::drawnBox(*context, tab);
    ASSERT_TRUE(closedTab) << "the tab is not drawn";
    const float preview = XRMiniChatPanel::kPreviewHeight / panel->scaleS();
    ASSERT_EQ(panel->scaleS(), 1) << "the drags below count a window pixel as a point";

    // A drag of `by` points (a point a frame) from the middle of the tab as
    // it is drawn now; checks that the contents follow the finger from the
    // height they stood at, then lets the contents settle.
    xrtest::WindowFinger finger;
    auto dragTab = [&](const char* what, float by) {
        SCOPED_TRACE(what);
        const auto box = xrtest::drawnBox(*context, tab);
        ASSERT_TRUE(box) << "the tab is not drawn";
        const float from = panel->contentsY();
        const sg::Point start = xrtest::centreOf(*box);
        const int steps = static_cast<int>(std::abs(by));
        int step = -1;
        std::string strayed;
        finger.dragWorld(start, {start.x, start.y + by}, steps, [&] {
            wait(1.0 / 15);
            const float held = std::clamp(from + by * static_cast<float>(++step) / static_cast<float>(steps), 0.f, 51.f);
            if (std::abs(panel->contentsY() - held) > 1.5f && strayed.empty())
                strayed = "at step " + std::to_string(step) + " the finger stands at " + std::to_string(held) +
                          ", the contents at " + std::to_string(panel->contentsY());
        });
        EXPECT_EQ(strayed, "") << "the contents do not follow the finger";
        wait(1.0);  // the contents have settled
        EXPECT_FALSE(shell()->chatPopup()) << "the drag opened the whole chat";
    };

    dragTab("the first drag up", 40);
    EXPECT_FLOAT_EQ(panel->contentsY(), preview) << "the preview does not rest open";

    dragTab("the drag down", -40);
    EXPECT_FLOAT_EQ(panel->contentsY(), 0) << "the preview does not rest closed";
    const auto tabAfter = xrtest::drawnBox(*context, tab);
    ASSERT_TRUE(tabAfter);
    EXPECT_EQ(tabAfter->origin.y, closedTab->origin.y) << "the tab is not drawn back where it stood closed";

    dragTab("the drag up again", 40);
    EXPECT_FLOAT_EQ(panel->contentsY(), preview) << "the preview does not open again";
}
