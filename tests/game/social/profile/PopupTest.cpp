// The profile card: the own card's greyed actions, another player's actions
// and their replies, and the alliance button.

#include <gtest/gtest.h>

#include "framework/display/input/KTMovieClipHelper.h"
#include "game/social/profile/XRProfilePopup.h"
#include "tests/game/social/profile/ProfileFixture.h"

namespace {

// Shows the profile card from a made-up reply, presses its buttons and checks the requests, the
// screens opened and whether the card closes. card builds the reply, showCard displays it, and
// canChat, attackRefused and attackStarts play the server's answers, so they belong after the
// click that sends the request. closed looks through all calls recorded on the delegate, so a test
// showing several cards clears them before expecting one to be still open.
struct PopupTest : profiletest::ProfileFixture {
    // The card's reply as the server sends it: the popup's own section (with
    // `extra` laid over it: "from_chat", "ally", "guild_id", "guild_name")
    // and the player's stats.
    static Value card(bool self, Value extra = Value()) {
        Value popup = Value::dictionary({{"is_self", self ? 1 : 0}, {"id", self ? 1 : 2}, {"from_chat", false}});
        // With the default empty Value there is no dictionary and the section stays as built.
        // Otherwise the extra entries go in last, so a given from_chat replaces the false set
        // above. The player's stats are not reached by extra.
        if (auto e = extra.asDictionary())
            for (size_t i = 0; i < e->count(); ++i) popup.setObjectForKey(e->keyAt(i), e->valueAt(i));
        return Value::dictionary(
            {{"XRProfilePopup", popup},
             {"update_player_stats", Value::dictionary({{"name", "Vesper"}, {"level", 12}, {"rank_name", "Captain"},
                                                        {"rank_id", 7}, {"faction", 2}})}});
    }
    std::shared_ptr<XRProfilePopup> showCard(bool self, Value extra = Value()) {
        return showResults<XRProfilePopup>(card(self, extra));
    }
    // The chat check's answer.
    void canChat(bool can, const char* context, int player) {
        reply("can_chat_with_player", Value::dictionary({{"can_chat", can}, {"context", context}, {"player_id", player}}));
    }
    // The answer to an attack: refused, or the sample script's fight.
    void attackRefused() {
        reply("battle_list_battle_action",
              Value::dictionary({{"cannot_battle", true}, {"battle_result", Value::dictionary({{"IS_DUEL", 0}})}}));
    }
    void attackStarts() { replyFromSample("battle_list_battle_action.json"); }
    // Gives null when the card has no such child or the child is not a movie clip. The result is
    // dereferenced directly by the tests and by tappable, so the name must exist on the card.
    std::shared_ptr<KTMovieClip> button(const std::shared_ptr<XRProfilePopup>& popup, const char* name) {
        return std::dynamic_pointer_cast<KTMovieClip>(popup->card()->getChildByName(name));
    }
    static bool tappable(const std::shared_ptr<KTMovieClip>& clip) { return KTClipEvents::hasEventType(*clip, "ON_CLICK"); }
    bool closed() const { return delegate->called("basePopupClose:"); }
};

TEST_F(PopupTest, TheOwnCardGreysActionsAndOpensTheOwnProfileAndWall) {
    auto popup = showCard(true);
    ASSERT_TRUE(popup);
    for (const char* b : {"duel_btn", "invade_btn", "ally_btn", "gift_btn", "chat_btn"}) {
        // Grey colour and the missing click handler are checked separately, since a button could
        // look disabled and still react.
        EXPECT_TRUE(button(popup, b)->grayscale()) << b;
        EXPECT_FALSE(tappable(button(popup, b))) << b;
    }
    EXPECT_FALSE(button(popup, "remove_ally_btn")->isVisible());
    EXPECT_EQ(text(popup->card()->getChildByNameSequence("profile_btn|btn|txt")), "PROFILE >");
    EXPECT_EQ(text(popup->card()->getChildByNameSequence("name_txt_clip|text")), "VESPER");

    click(popup->card()->getChildByName("input_txt"));
    ASSERT_EQ(dataFactory->submittedIds(), std::vector<std::string>{"can_chat_with_player"});
    // The own card asks with player 0, not with the id 1 from its section, and the same 0 goes
    // into the profile's parameters.
    EXPECT_EQ(dataFactory->submitted[0].second, Value::dictionary({{"player_id", 0}, {"context", "wall"}}));
    // The wall is not opened by the click itself but by this positive answer, which carries back
    // the context and player of the request.
    canChat(true, "wall", 0);
    Value wall = XRProfileLayer::profileParams(0);
    wall.setObjectForKey(Value("start_tab"), Value("profileWall"));
    ASSERT_EQ(asked().size(), 1u);
    EXPECT_EQ(asked()[0], (std::pair<std::string, Value>{"XRProfileLayer", wall}));
    EXPECT_TRUE(closed());

    auto again = showCard(true);
    // The first card has already asked for a profile and closed; without clearing, its request
    // would be counted with this one.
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
        // Both records are emptied for each case, or the second would find the first one's
        // request, its screen and its closing.
        delegate->calls.clear();
        dataFactory->clear();
        auto popup = showCard(false, Value::dictionary({{"from_chat", c.fromChat}}));
        ASSERT_TRUE(popup);
        click(button(popup, "chat_btn"));
        ASSERT_EQ(dataFactory->submitted.size(), 1u);
        EXPECT_EQ(dataFactory->submitted[0].second, Value::dictionary({{"player_id", 2}, {"context", c.context}}));
        // The refusal comes first on the same card: it must stay open and still accept the later
        // permission.
        canChat(false, c.context, 2);
        EXPECT_FALSE(closed());
        canChat(true, c.context, 2);
        ASSERT_EQ(asked().size(), 1u);
        // Opened from the chat, the card asks for the private chat view alone; opened elsewhere,
        // it asks for the whole chat popup and names that view as its start_tab.
        EXPECT_EQ(asked()[0], (std::pair<std::string, Value>{c.opens, c.params}));
        EXPECT_TRUE(closed());
    }
}

TEST_F(PopupTest, AnotherPlayersActionsSendTheirRequests) {
    auto popup = showCard(false);
    ASSERT_TRUE(popup);
    // The gift button is disabled on another player's card too, not just on the own one.
    EXPECT_TRUE(button(popup, "gift_btn")->grayscale());
    EXPECT_FALSE(tappable(button(popup, "gift_btn")));
    EXPECT_FALSE(button(popup, "remove_ally_btn")->isVisible());
    click(button(popup, "ally_btn"));
    EXPECT_EQ(dataFactory->submitted.back(),
              (std::pair<std::string, Value>{"hire_ally", Value::dictionary({{"target_id", 2}})}));
    // The card closes on the click, without waiting for the server's answer to the hire.
    EXPECT_TRUE(closed());

    // For an existing ally the two buttons swap: the add button is hidden and the remove button
    // takes the click.
    auto ally = showCard(false, Value::dictionary({{"ally", 1}}));
    EXPECT_FALSE(button(ally, "ally_btn")->isVisible());
    click(button(ally, "remove_ally_btn"));
    EXPECT_EQ(dataFactory->submitted.back(),
              (std::pair<std::string, Value>{"remove_ally", Value::dictionary({{"remove_player_id", 2},
                                                                                {"remap_output_action", "1"},
                                                                                {"sort_type", "level"}})}));

    auto fight = showCard(false);
    // The hire above has already recorded a closing, so closed could not be false below without
    // this.
    delegate->calls.clear();
    click(button(fight, "invade_btn"));
    // The types matter in this comparison: duel is the text "0", while opponent_id is a number.
    EXPECT_EQ(dataFactory->submitted.back().second,
              Value::dictionary({{"duel", "0"}, {"opponent_id", 2}, {"from_outside_battle", true}}));
    attackRefused();
    // Unlike the hire, an attack keeps the card open until the fight is accepted, so the player
    // can try something else after a refusal.
    EXPECT_FALSE(closed());
    attackStarts();
    EXPECT_TRUE(closed());
    auto built = delegate->callsNamed("dontUseBaseLayer:dontUseThisSceneId:withParams:");
    ASSERT_EQ(built.size(), 1u);
    EXPECT_EQ(built[0].args[0], Value("XRInvadeLayer"));

    // An invasion refused, the player duels instead: the duel's screen opens.
    auto second = showCard(false);
    click(button(second, "invade_btn"));
    attackRefused();
    click(button(second, "duel_btn"));
    attackStarts();
    built = delegate->callsNamed("dontUseBaseLayer:dontUseThisSceneId:withParams:");
    ASSERT_EQ(built.size(), 2u);
    EXPECT_EQ(built[1].args[0], Value("XRDuelLayer"));
}

TEST_F(PopupTest, TheAllianceButtonOpensOnlyARealAlliance) {
    auto freeAgent = showCard(false);
    auto empire = std::dynamic_pointer_cast<KTMovieClip>(freeAgent->card()->getChildByName("empire_btn"));
    EXPECT_EQ(text(empire->getChildByName("empire_txt")), "Free Agent");
    EXPECT_TRUE(empire->grayscale());
    // Without an alliance name the button is only a label, so it must have no click handler.
    EXPECT_FALSE(tappable(empire));

    // A name with id 0 gives a button that can be pressed: the card closes, but no alliance screen
    // is asked for. With id 12 below, the same click asks for it.
    auto zero = showCard(false, Value::dictionary({{"guild_name", "wolves"}, {"guild_id", 0}}));
    EXPECT_EQ(text(zero->card()->getChildByNameSequence("empire_btn|empire_txt")), "[WOLVES]");
    delegate->calls.clear();
    click(zero->card()->getChildByName("empire_btn"));
    EXPECT_TRUE(closed());
    EXPECT_TRUE(asked().empty());

    auto real = showCard(false, Value::dictionary({{"guild_name", "wolves"}, {"guild_id", 12}}));
    delegate->calls.clear();
    click(real->card()->getChildByName("empire_btn"));
    ASSERT_EQ(asked().size(), 1u);
    EXPECT_EQ(asked()[0], (std::pair<std::string, Value>{"XREmpireOtherLayer", Value::dictionary({{"guild_id", 12}})}));
}

// The icon lookups are static and need no card, so this is a plain test without the fixture. An
// unknown class or faction gives an empty path instead of a default picture.
TEST(ProfilePopupIcons, ClassesAndFactionsWithoutAnIconLoadNothing) {
    EXPECT_EQ(XRProfilePopupView::classIcon("sniper"), "common_graphics/icon_class_sniper.png");
    EXPECT_EQ(XRProfilePopupView::classIcon("cook"), "");
    EXPECT_EQ(XRProfilePopupView::factionIcon(Value(4)), "common_graphics/icon_street.png");
    EXPECT_EQ(XRProfilePopupView::factionIcon(Value(0)), "");
    // The profile header reads a missing faction as the first.
    EXPECT_EQ(XRProfileHeader::factionIcon(Value()), "common_graphics/icon_mafia.png");
}

// The close button plays the closing animation where the shell plays it, and
// the shell lets the card go when it ends.
TEST_F(PopupTest, TheCloseButtonClosesTheCard) {
    auto popup = showCard(false);
    ASSERT_TRUE(popup);
    click(popup->card()->getChildByName("close_btn"));
    // The card is let go only when the animation has ended, so time has to pass before the checks.
    seconds(2);
    EXPECT_TRUE(shell->popups.empty());
    EXPECT_FALSE(popup->parent());
}

}  // namespace

// The card shows names outside ASCII in capitals letter by letter.
TEST_F(PopupTest, TheCardShowsNamesOutsideAsciiInCapitals) {
    Value results = card(false, Value::dictionary({{"guild_name", "ёжики"}, {"guild_id", 0}}));
    // The name is in the stats section, which extra does not reach, so it is changed in the
    // finished reply before the card is shown.
    results["update_player_stats"].setObjectForKey(Value("name"), Value("Émile"));
    auto popup = showResults<XRProfilePopup>(results);
    ASSERT_TRUE(popup);
    EXPECT_EQ(text(popup->card()->getChildByNameSequence("name_txt_clip|text")), "ÉMILE");
    // These letters take more than one byte in UTF-8, so capitalising byte by byte as ASCII would
    // leave them small. The guild id 0 does not keep the name from being shown.
    EXPECT_EQ(text(popup->card()->getChildByNameSequence("empire_btn|empire_txt")), "[ЁЖИКИ]");
}
