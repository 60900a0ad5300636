// The shell's smaller duties: achievement toasts, the news badge, the hero
// portrait, the stamina selector and the chat popup's requests and channels.

#include "PersistentFixture.h"

using namespace shelltest;

namespace {

// These three popups add no behaviour to FixturePopup. The tests tell them apart by class name,
// and for the chat popup also read the params it was opened with.
class XRChatPopup : public FixturePopup {
    XR_OBJECT(XRChatPopup, FixturePopup)
};
class XRAchievementLayer : public FixturePopup {
    XR_OBJECT(XRAchievementLayer, FixturePopup)
};
class XRStarterAchievementLayer : public FixturePopup {
    XR_OBJECT(XRStarterAchievementLayer, FixturePopup)
};

// Both helpers look their clip up afresh on every call, so a check made after a reply sees the
// node tree as it then stands.
class ShellFeaturesTest : public PersistentTest {
protected:
    std::shared_ptr<KTMovieClip> toast() const { return topClip("popup_achievement_complete"); }
    // The path names one child per "|" step, from the bottom bar down. A last node that is not a
    // KTMovieClip gives null, and the tests use the result unchecked, so the layout has to hold
    // this clip.
    std::shared_ptr<KTMovieClip> selector() const {
        return std::dynamic_pointer_cast<KTMovieClip>(
            shell->bottom()->getChildByNameSequence("chat_panel|mini_chat_contents|stamina_selector"));
    }
};

}  // namespace

TEST_F(ShellFeaturesTest, AchievementEntriesPlayTheTabAndShowTheirToast) {
    auto tab = topClip("tab_achievements|tab_achievements");
    // An empty list of claimable achievements is still enough to play the tab, but there is no
    // name to show, so the toast stays hidden.
    reply(Value::dictionary({{"achievement_unlocked", Value::dictionary({{"achievements_claimable", Value::array()}})}}));
    EXPECT_EQ(tab->currentFrameLabel(), "unlocked");
    EXPECT_EQ(toast()->currentFrameLabel(), "hidden");
    reply(Value::dictionary({{"achievement_unlocked",
                              Value::dictionary({{"achievements_claimable",
                                                  Value::array({Value::dictionary({{"name", "First Blood"}}),
                                                                Value::dictionary({{"name", "Second"}})})}})}}));
    // Of the two names in the reply, the toast shows the first.
    EXPECT_EQ(topText("popup_achievement_complete|text_wrapper|txt"), "First Blood");
    EXPECT_EQ(toast()->currentFrameLabel(), "slide_out");
    frames(1.0);
    reply(Value::dictionary({{"starter_goal_completed", Value::dictionary({{"name", "Recruit an agent"}})}}));
    // A finished starter goal uses the same toast clip. Both toasts are checked at the label
    // "slide_out", so it is the text that proves the second one replaced the first.
    EXPECT_EQ(topText("popup_achievement_complete|text_wrapper|txt"), "Recruit an agent");
    EXPECT_EQ(toast()->currentFrameLabel(), "slide_out");
}

TEST_F(ShellFeaturesTest, PlayerDataSetsTheNewsBadgeAndThePortrait) {
    auto news = std::dynamic_pointer_cast<KTMovieClip>(shell->primaryNav()->getChildByName("news_btn"));
    reply(Value::dictionary({{"playerData", Value::dictionary({{"notification_news", 3},
                                                               {"lt", Value::dictionary({{"image_filename", "heroes/a.png"},
                                                                                         {"star", 2}})}})}}));
    auto badge = std::dynamic_pointer_cast<KTMovieClip>(news->getChildByName("news_badge"));
    ASSERT_TRUE(badge);
    EXPECT_EQ(badge->linkageName(), "_assets/badge_notifications");
    EXPECT_EQ(shell::labelText(badge->getChildByNameSequence("info_txt_wrapper|txt")), "3");
    EXPECT_TRUE(badge->isVisible());
    // The star icon is one above the hero's stars; the portrait its image.
    auto asked = [&](const std::string& name) {
        // Matches the end of the URL, so the server's address in front does not matter. The length
        // test must come first: the sizes are unsigned, and a URL shorter than the name would wrap
        // the start position. For the 12 characters of "heroes/a.png", a URL of 40 is compared
        // from position 28.
        return std::any_of(cache->asked.begin(), cache->asked.end(),
                           [&](const std::string& url) { return url.size() >= name.size() && url.compare(url.size() - name.size(), name.size(), name) == 0; });
    };
    EXPECT_TRUE(asked("common_graphics/icon_star_3.png"));
    EXPECT_TRUE(asked("heroes/a.png"));
    // Without a count the badge goes and is not made again.
    reply(Value::dictionary({{"playerData", Value::dictionary({{"player_level", 3}})}}));
    EXPECT_FALSE(news->getChildByName("news_badge"));
}

TEST_F(ShellFeaturesTest, TheStaminaSelectorFollowsItsTab) {
    // The cost of 5 is expected in two places, the selector's own text and the delta inside the
    // "stamina_loss" clip. The "play" value and the frame label it leads to are spelled
    // differently: "stamina_loss" gives "stam_loss".
    shell->baseLayerSetStaminaTab(nullptr, Value::dictionary({{"cost", 5}, {"play", "stamina_loss"}}));
    EXPECT_TRUE(selector()->isVisible());
    EXPECT_EQ(shell::labelText(selector()->getChildByName("txt_stamina")), "5");
    EXPECT_EQ(shell::labelText(selector()->getChildByNameSequence("stamina_loss|stat_delta")), "5");
    EXPECT_EQ(selector()->currentFrameLabel(), "stam_loss");
    // "close" hides it even with a cost.
    shell->baseLayerSetStaminaTab(nullptr, Value::dictionary({{"close", 1}, {"cost", 9}}));
    EXPECT_FALSE(selector()->isVisible());
    // Closing does not write the new cost: the text keeps the earlier 5, not 9.
    EXPECT_EQ(shell::labelText(selector()->getChildByName("txt_stamina")), "5");
}

TEST_F(ShellFeaturesTest, ChatRequestsAndChannels) {
    // One row pairs an operation and its params with the identifier and parameters the factory
    // must then be asked for.
    struct Case {
        const char* operation;
        Value params;
        const char* identifier;
        Value sent;
    };
    // The rows differ in what becomes of the params. Boss and profile pass them on unchanged, the
    // message request sends its sort type in place of {"x", 1}, and the private one adds "reset"
    // to the target.
    const Case cases[] = {
        {"chatPopupGetMainData:", Value(), "chatMainData", Value()},
        {"chatPopupGetBossData:withParams:", Value::dictionary({{"boss", 4}}), "chatBossData", Value::dictionary({{"boss", 4}})},
        {"chatPopupGetMessageData:withParams:", Value::dictionary({{"x", 1}}), "chatMessageData",
         Value::dictionary({{"sort_type", "time"}})},
        {"chatPopupGetPrivateData:withParams:", Value::dictionary({{"target_id", "77"}}), "chatPrivateData",
         Value::dictionary({{"target_id", "77"}, {"reset", true}})},
        {"chatPopupShowProfile:withParams:", Value::dictionary(), "XRProfilePopup", Value::dictionary()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.operation);
        // Emptied for each row, so that entry 0 below is this row's request and the count of 1
        // rules out a second one.
        factory->asked.clear();
        ASSERT_TRUE(shell->respondsTo(c.operation));
        shell->perform(c.operation, {Value(), c.params});
        ASSERT_EQ(factory->asked.size(), 1u);
        EXPECT_EQ(factory->asked[0].first, c.identifier);
        EXPECT_EQ(factory->asked[0].second.description(), c.sent.description());
    }
    // Joining and leaving are checked further down, in the connection's ordered list of calls.
    shell->perform("chatPopupJoinChannel:withName:", {Value(), Value("room_1")});
    shell->perform("chatPopupLeaveChannel:withName:", {Value(), Value("room_1")});
    // The mini chat channel chosen in the popup goes to the server; sorting contacts does nothing.
    factory->submitted.clear();
    shell->perform("chatPopupSetDefault:withName:", {Value(), Value("empire_4")});
    shell->perform("chatPopupSortContacts:withParams:", {Value(), Value::dictionary()});
    // Two operations ran since the list was emptied; a single entry shows that the sorting
    // submitted nothing.
    ASSERT_EQ(factory->submitted.size(), 1u);
    EXPECT_EQ(factory->submitted[0].first, "set_preview_channel");
    EXPECT_EQ(factory->submitted[0].second, Value::dictionary({{"selection", "empire_4"}}));
    // The mini chat follows the channel named in the player data, not the choice itself:
    // "empire_4" was submitted above, yet the calls hold just "mini global_en".
    reply(Value::dictionary({{"playerData", Value::dictionary({{"chat_preview_channel", "global_en"}})}}));
    EXPECT_EQ(XRRecordingChatConnection::connection()->calls(),
              (std::vector<std::string>{"subscribe room_1", "unsubscribe room_1", "mini global_en"}));
    EXPECT_EQ(shell->chatConnection(), XRRecordingChatConnection::connection());

    // A war chat before any player data carries war information opens with no parameters.
    shell->perform("miniChatPanel:openChatWithParams:", {Value(), Value::dictionary({{"type", "war"}})});
    auto chat = std::dynamic_pointer_cast<FixturePopup>(shell->getHighestZOrderPopup());
    ASSERT_TRUE(chat && chat->isKindOf("XRChatPopup"));
    EXPECT_TRUE(chat->params.isNil());
    // The panel under the chat popup takes no mouse input while the popup is open; closing through
    // closeChatPopup gives it back.
    EXPECT_FALSE(std::dynamic_pointer_cast<KTMovieClip>(shell->bottom()->getChildByName("chat_panel"))->mouseEnabled());
    shell->closeChatPopup();
    EXPECT_TRUE(std::dynamic_pointer_cast<KTMovieClip>(shell->bottom()->getChildByName("chat_panel"))->mouseEnabled());
}

TEST_F(ShellFeaturesTest, TheChatPopupOpensAndClosesWithoutAMiniChatPanel) {
    // With the panel gone before the popup opens, both opening and closing have to cope with a
    // null lookup of "chat_panel".
    shell->bottom()->getChildByName("chat_panel")->removeFromParent();
    ASSERT_EQ(shell->bottom()->getChildByName("chat_panel"), nullptr);
    shell->perform("miniChatPanel:openChatWithParams:", {Value(), Value::dictionary({{"type", "main"}})});
    auto chat = shell->getHighestZOrderPopup();
    ASSERT_TRUE(chat && chat->isKindOf("XRChatPopup"));
    shell->closeChatPopup();
    loop.runUntilIdle();
    auto top = shell->getHighestZOrderPopup();
    // Either no popup at all or one of another class passes.
    EXPECT_FALSE(top && top->isKindOf("XRChatPopup"));
}

TEST_F(ShellFeaturesTest, ASecondChatPopupReplacesTheFirst) {
    shell->perform("miniChatPanel:openChatWithParams:", {Value(), Value::dictionary({{"type", "global"}})});
    auto first = shell->getHighestZOrderPopup();
    ASSERT_TRUE(first && first->isKindOf("XRChatPopup"));
    shell->perform("miniChatPanel:openChatWithParams:", {Value(), Value::dictionary({{"type", "global"}})});
    auto second = shell->getHighestZOrderPopup();
    ASSERT_TRUE(second && second->isKindOf("XRChatPopup"));
    // The test still holds the first popup, so the second cannot have been given the same address
    // and the comparison is sound.
    EXPECT_NE(first, second);
    EXPECT_FALSE(first->parent());  // gone from the popup container
    size_t chats = 0;
    // Adds 1 for each chat popup at any depth, which would also catch one left below the top.
    for (const auto& popup : shell->getAllPopups()) chats += popup->isKindOf("XRChatPopup");
    EXPECT_EQ(chats, 1u);
    EXPECT_EQ(shell->chatPopup(), second);
}

TEST_F(ShellFeaturesTest, TheAchievementsTabOpensTheStarterGoalsOrTheAchievements) {
    // Both rounds run on the same shell, so the second also shows that a later false overrides the
    // earlier true.
    for (bool starter : {true, false}) {
        SCOPED_TRACE(starter);
        reply(Value::dictionary({{"playerData", Value::dictionary({{"show_starter_achievements", starter}})}}));
        // Without this the second round would find two clicks.
        shell->sounds.clear();
        tap(topClip("tab_achievements"));
        loop.runUntilIdle();
        auto popup = shell->getHighestZOrderPopup();
        ASSERT_TRUE(popup);
        // Wrapping the expected name in a std::string compares the text and not two pointers.
        EXPECT_EQ(popup->className(), std::string(starter ? "XRStarterAchievementLayer" : "XRAchievementLayer"));
        EXPECT_EQ(shell->sounds, std::vector<std::string>{"click"});
        EXPECT_EQ(topClip("tab_achievements|tab_achievements")->currentFrame(), 0);
        // Closed so that the next round cannot mistake this popup for the one its own tap should
        // open.
        shell->closePopup(popup);
    }
}
