// The profile card: the own card's greyed actions, another player's actions
// and their replies, and the alliance button.

#include <gtest/gtest.h>

#include "framework/display/input/KTMovieClipHelper.h"
#include "game/social/profile/XRProfilePopup.h"
#include "tests/game/social/profile/ProfileFixture.h"

namespace {

struct PopupTest : profiletest::ProfileFixture {
    static Value card(bool self, Value extra = Value()) {
        Value d = Value::dictionary({{"is_self", self}, {"player_id", self ? 1 : 2}, {"name", "Vesper"},
                                     {"from_chat", false}, {"chat", "[1/2/26]Rook:Hi"}, {"info", "LEVEL: 12"},
                                     {"rank_txt", "CAPTAIN\nRank 7"}, {"items", Value::array()}, {"faction", 2},
                                     {"rank_id", 7}});
        if (auto e = extra.asDictionary())
            for (size_t i = 0; i < e->count(); ++i) d.setObjectForKey(e->keyAt(i), e->valueAt(i));
        return d;
    }
    std::shared_ptr<KTMovieClip> button(const std::shared_ptr<XRProfilePopup>& popup, const char* name) {
        return std::dynamic_pointer_cast<KTMovieClip>(popup->card()->getChildByName(name));
    }
    static bool tappable(const std::shared_ptr<KTMovieClip>& clip) { return KTClipEvents::hasEventType(*clip, "ON_CLICK"); }
    bool closed() const { return delegate->called("basePopupClose:"); }
};

TEST_F(PopupTest, TheOwnCardGreysActionsAndOpensTheOwnProfileAndWall) {
    auto popup = showView<XRProfilePopup>(card(true));
    ASSERT_TRUE(popup);
    for (const char* b : {"duel_btn", "invade_btn", "ally_btn", "gift_btn", "chat_btn"}) {
        EXPECT_TRUE(button(popup, b)->grayscale()) << b;
        EXPECT_FALSE(tappable(button(popup, b))) << b;
    }
    EXPECT_FALSE(button(popup, "remove_ally_btn")->isVisible());
    EXPECT_EQ(text(popup->card()->getChildByNameSequence("profile_btn|btn|txt")), "PROFILE >");
    EXPECT_EQ(text(popup->card()->getChildByNameSequence("name_txt_clip|text")), "VESPER");

    click(popup->card()->getChildByName("input_txt"));
    ASSERT_EQ(dataFactory->submittedIds(), std::vector<std::string>{"can_chat_with_player"});
    EXPECT_EQ(dataFactory->submitted[0].second, Value::dictionary({{"player_id", 0}, {"context", "wall"}}));
    deliverView("can_chat_with_player", Value::dictionary({{"can_chat", true}, {"context", "wall"}, {"player_id", 0}}));
    Value wall = XRProfileLayer::profileParams(0);
    wall.setObjectForKey(Value("start_tab"), Value("profileWall"));
    ASSERT_EQ(asked().size(), 1u);
    EXPECT_EQ(asked()[0], (std::pair<std::string, Value>{"XRProfileLayer", wall}));
    EXPECT_TRUE(closed());

    auto again = showView<XRProfilePopup>(card(true));
    delegate->calls.clear();
    click(again->card()->getChildByName("profile_btn"));
    ASSERT_EQ(asked().size(), 1u);
    EXPECT_EQ(asked()[0], (std::pair<std::string, Value>{"XRProfileLayer", XRProfileLayer::profileParams(0)}));
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

TEST_F(PopupTest, ChatStaysInsideTheChatWhenOpenedFromIt) {
    struct Case {
        bool fromChat;
        const char* context;
        const char* opens;
        Value params;
    };
    const Case cases[] = {
        {true, "within_chat", "chatPrivateData", Value::dictionary({{"target_id", 2}})},
        {false, "outside_chat", "XRChatPopup", Value::dictionary({{"target_id", 2}, {"start_tab", "chatPrivateData"}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.context);
        delegate->calls.clear();
        dataFactory->clear();
        auto popup = showView<XRProfilePopup>(card(false, Value::dictionary({{"from_chat", c.fromChat}})));
        ASSERT_TRUE(popup);
        click(button(popup, "chat_btn"));
        ASSERT_EQ(dataFactory->submitted.size(), 1u);
        EXPECT_EQ(dataFactory->submitted[0].second, Value::dictionary({{"player_id", 2}, {"context", c.context}}));
        deliverView("can_chat_with_player", Value::dictionary({{"can_chat", false}, {"context", c.context}, {"player_id", 2}}));
        EXPECT_FALSE(closed());
        deliverView("can_chat_with_player", Value::dictionary({{"can_chat", true}, {"context", c.context}, {"player_id", 2}}));
        ASSERT_EQ(asked().size(), 1u);
        EXPECT_EQ(asked()[0], (std::pair<std::string, Value>{c.opens, c.params}));
        EXPECT_TRUE(closed());
    }
}

TEST_F(PopupTest, AnotherPlayersActionsSendTheirRequests) {
    auto popup = showView<XRProfilePopup>(card(false));
    ASSERT_TRUE(popup);
    EXPECT_TRUE(button(popup, "gift_btn")->grayscale());
    EXPECT_FALSE(tappable(button(popup, "gift_btn")));
    EXPECT_FALSE(button(popup, "remove_ally_btn")->isVisible());
    click(button(popup, "ally_btn"));
    EXPECT_EQ(dataFactory->submitted.back(),
              (std::pair<std::string, Value>{"hire_ally", Value::dictionary({{"target_id", 2}})}));
    EXPECT_TRUE(closed());

    auto ally = showView<XRProfilePopup>(card(false, Value::dictionary({{"ally", true}})));
    EXPECT_FALSE(button(ally, "ally_btn")->isVisible());
    click(button(ally, "remove_ally_btn"));
    EXPECT_EQ(dataFactory->submitted.back(),
              (std::pair<std::string, Value>{"remove_ally", Value::dictionary({{"remove_player_id", 2},
                                                                                {"remap_output_action", "1"},
                                                                                {"sort_type", "level"}})}));

    auto fight = showView<XRProfilePopup>(card(false));
    delegate->calls.clear();
    click(button(fight, "invade_btn"));
    EXPECT_EQ(dataFactory->submitted.back().second,
              Value::dictionary({{"duel", "0"}, {"opponent_id", 2}, {"from_outside_battle", true}}));
    deliverView("battle_list_battle_action", Value::dictionary({{"cannot_battle", true}}));
    EXPECT_FALSE(closed());
    deliverView("battle_list_battle_action", Value::dictionary({{"opponent", "x"}}));
    EXPECT_TRUE(closed());
    auto built = delegate->callsNamed("dontUseBaseLayer:dontUseThisSceneId:withParams:");
    ASSERT_EQ(built.size(), 1u);
    EXPECT_EQ(built[0].args[0], Value("XRInvadeLayer"));

    // An invasion refused, the player duels instead: the duel's screen opens.
    auto second = showView<XRProfilePopup>(card(false));
    click(button(second, "invade_btn"));
    deliverView("battle_list_battle_action", Value::dictionary({{"cannot_battle", true}}));
    click(button(second, "duel_btn"));
    deliverView("battle_list_battle_action", Value::dictionary({{"opponent", "x"}}));
    built = delegate->callsNamed("dontUseBaseLayer:dontUseThisSceneId:withParams:");
    ASSERT_EQ(built.size(), 2u);
    EXPECT_EQ(built[1].args[0], Value("XRDuelLayer"));
}

TEST_F(PopupTest, TheAllianceButtonOpensOnlyARealAlliance) {
    auto freeAgent = showView<XRProfilePopup>(card(false));
    auto empire = std::dynamic_pointer_cast<KTMovieClip>(freeAgent->card()->getChildByName("empire_btn"));
    EXPECT_EQ(text(empire->getChildByName("empire_txt")), "Free Agent");
    EXPECT_TRUE(empire->grayscale());
    EXPECT_FALSE(tappable(empire));

    auto zero = showView<XRProfilePopup>(card(false, Value::dictionary({{"empire", "wolves"}, {"empire_id", 0}})));
    EXPECT_EQ(text(zero->card()->getChildByNameSequence("empire_btn|empire_txt")), "[WOLVES]");
    delegate->calls.clear();
    click(zero->card()->getChildByName("empire_btn"));
    EXPECT_TRUE(closed());
    EXPECT_TRUE(asked().empty());

    auto real = showView<XRProfilePopup>(card(false, Value::dictionary({{"empire", "wolves"}, {"empire_id", 12}})));
    delegate->calls.clear();
    click(real->card()->getChildByName("empire_btn"));
    ASSERT_EQ(asked().size(), 1u);
    EXPECT_EQ(asked()[0], (std::pair<std::string, Value>{"XREmpireOtherLayer", Value::dictionary({{"guild_id", 12}})}));
}

TEST(ProfilePopupIcons, ClassesAndFactionsWithoutAnIconLoadNothing) {
    EXPECT_EQ(XRProfilePopupView::classIcon("sniper"), "common_graphics/icon_class_sniper.png");
    EXPECT_EQ(XRProfilePopupView::classIcon("cook"), "");
    EXPECT_EQ(XRProfilePopupView::factionIcon(Value(4)), "common_graphics/icon_street.png");
    EXPECT_EQ(XRProfilePopupView::factionIcon(Value(0)), "");
    // The profile header reads a missing faction as the first.
    EXPECT_EQ(XRProfileHeader::factionIcon(Value()), "common_graphics/icon_mafia.png");
}

}  // namespace
