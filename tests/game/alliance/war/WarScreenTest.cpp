// The war screen: its phases, requests, countdowns and tokens, the intro
// pan over the pane, and the nuke launch and strike.

#include <gtest/gtest.h>

#include "framework/display/input/KTMovieClipHelper.h"
#include "framework/display/render/KTVisit.h"
#include "tests/game/alliance/war/WarFixture.h"

using namespace wartest;

namespace {

// Each test stores the layer it opens in screen, and the helpers read through it, so they may be
// called once screen has been asserted. Assigning a new screen drops this fixture's hold on the
// earlier one, which is how the looping tests open a fresh war on each pass.
struct WarScreenTest : WarFixture {
    std::shared_ptr<XREmpireBattleWarLayer> screen;
    std::shared_ptr<KTMovieClip> ui() const { return screen->mV(); }
    std::string headerTime() const { return textAt(ui(), "header|time_txt"); }
    // The text comes back with its colour tags, so the expected strings below spell out the markup
    // as well as the numbers.
    std::string tokens() const { return textAt(ui(), "bottom|tokens_wrapper|amount_txt_wrapper"); }
    // Counting the building-click observers in the shared centre shows whether the layer has
    // registered itself: 0 before joining, and still 1 after any later refresh.
    size_t observers() const { return NotificationCenter::defaultCenter().observerCount(war::kBuildingClick); }
};

// ---- phases -------------------------------------------------------------------------------------

// The join panel shows both alliances' names in capitals letter by letter.
TEST_F(WarScreenTest, TheJoinPanelShowsAllianceNamesOutsideAsciiInCapitals) {
    // The inner with calls change just the name, so the rest of each empire's dictionary still
    // reaches the panel.
    const Value war = sampleWar({{"has_joined_battle", false}});
    screen = warReply(with(war, {{"empire_data_own", with(war["empire_data_own"], {{"name", "les épées"}})},
                                 {"empire_data_other", with(war["empire_data_other"], {{"name", "ёжики"}})}}));
    ASSERT_TRUE(screen);
    auto join = at(ui(), "join_holder|join");
    ASSERT_TRUE(join);
    // In UTF-8 é and ё take two bytes each, so upper-casing byte by byte in ASCII would leave them
    // small, as in "LES éPéES".
    EXPECT_EQ(textAt(join, "popup|text_your_empire|name_txt"), "LES ÉPÉES");
    EXPECT_EQ(textAt(join, "popup|text_enemy_empire|name_txt"), "ЁЖИКИ");
}


TEST_F(WarScreenTest, BeforeJoiningTheJoinPanelStandsInForTheHeader) {
    screen = warReply(sampleWar({{"has_joined_battle", false}}));
    ASSERT_TRUE(screen);
    auto join = at(ui(), "join_holder|join");
    ASSERT_TRUE(join);
    EXPECT_EQ(join->zOrder(), 1000);
    EXPECT_FLOAT_EQ(join->position().y, -3);
    EXPECT_EQ(textAt(join, "popup|versus_txt"), "VS");
    EXPECT_EQ(textAt(join, "popup|text_enemy_empire|name_txt"), "RAVENS");
    EXPECT_EQ(textAt(join, "popup|cost_txt"), "COST: 10 STAMINA");
    // JOIN is not part of the screen's own clip. It sits in a menu clip handed out through
    // secondaryMenus, which is why the button is looked up under subnav and not under ui().
    const Value menus = screen->secondaryMenus();
    ASSERT_EQ(menus.count(), 1u);
    auto subnav = std::dynamic_pointer_cast<KTMovieClip>(menus[0].asObject());
    EXPECT_EQ(textAt(subnav, "join_btn|button|txt"), "JOIN");
    EXPECT_FALSE(ui()->getChildByName("header")->isVisible());
    ASSERT_TRUE(delegate->called("baseLayer:gotoAndPlay:"));
    EXPECT_EQ(delegate->callsNamed("baseLayer:gotoAndPlay:")[0].args[0], Value("standard_UI"));
    // Until the player joins, nothing listens for building taps, and wired() reports the same
    // state from the layer's side.
    EXPECT_EQ(observers(), 0u);
    EXPECT_FALSE(screen->wired());

    // The listener is checked by its selector name, then the handler is called directly with nil
    // arguments, so the request does not depend on a touch reaching the button.
    EXPECT_TRUE(KTClipEvents::hasEventListener(*at(subnav, "join_btn"), "ON_CLICK", screen.get(), "pressJoinBattle:withParams:"));
    screen->pressJoinBattleWithParams(Value(), Value());
    // Ids are listed in the order they were submitted: the chat preview was asked for before the
    // join request, and an extra or repeated request would break the match.
    EXPECT_EQ(dataFactory->submittedIds(), (std::vector<std::string>{"chatEvePreviewData", "empire_battle_opt_in_action"}));
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

TEST_F(WarScreenTest, TheJoinPanelCountsDownTheTimeLeftToJoin) {
    // The sample's war has an hour left.
    screen = warReply(sampleWar({{"has_joined_battle", false}}));
    ASSERT_TRUE(screen);
    auto join = at(ui(), "join_holder|join");
    ASSERT_TRUE(join);
    EXPECT_EQ(textAt(join, "popup|time_txt"), "TIME REMAINING: 1:00:00");
    // An hour is 3600 s; 65 s later 3535 s are left, which is 58 minutes and 55 seconds.
    jump(65);
    EXPECT_EQ(textAt(join, "popup|time_txt"), "TIME REMAINING: 0:58:55");
}

TEST_F(WarScreenTest, JoiningWiresTheScreenOnceInPlace) {
    screen = warReply(sampleWar({{"has_joined_battle", false}}));
    ASSERT_TRUE(screen);
    ASSERT_TRUE(at(ui(), "join_holder|join"));
    // Opening in the join phase already sent a gotoAndPlay for "standard_UI". Clearing the log
    // leaves just the calls caused by the join reply.
    delegate->calls.clear();
    // The opt-in reply carries the whole war, now in its joined state, and the screen already open
    // must take it over instead of being rebuilt.
    reply("empire_battle_opt_in_action", sampleWar());
    EXPECT_TRUE(screen->wired());
    EXPECT_EQ(observers(), 1u);
    // The join phase is gone: panel, JOIN, hidden header and the join bars.
    EXPECT_FALSE(at(ui(), "join_holder|join"));
    EXPECT_EQ(screen->secondaryMenus().count(), 0u);
    EXPECT_TRUE(ui()->getChildByName("header")->isVisible());
    const auto bars = delegate->callsNamed("baseLayer:gotoAndPlay:");
    ASSERT_EQ(bars.size(), 1u);
    // The bars return to the state the screen itself names, where the join phase had forced
    // "standard_UI".
    EXPECT_EQ(bars[0].args[0], Value(screen->persistentUIState()));
    // Kept to compare by identity: the refresh must update this same contents node, not put an
    // equal new one in its place.
    auto contents = screen->contents();
    // A further war reply goes to a screen that is already wired, so it must neither register a
    // second observer nor send the bars again.
    reply("empireBattleWarRefresh", sampleWar());
    EXPECT_EQ(observers(), 1u);
    EXPECT_EQ(screen->contents(), contents);
    EXPECT_EQ(delegate->callsNamed("baseLayer:gotoAndPlay:").size(), 1u) << "a refresh replays the shell's bars";
}

TEST_F(WarScreenTest, AfterTheWarTheOverlayAndCollectShow) {
    // Both outcomes go through the same checks, because the result decides the title alone. The
    // arguments of phase are the war's seconds left, the seconds left to collect, and whether it
    // was won.
    for (bool victory : {true, false}) {
        screen = warReply(sampleWar({{"battle_status", phase(0, 0, victory)}}));
        ASSERT_TRUE(screen);
        EXPECT_EQ(textAt(ui(), "result_overlay|result|title_holder|title|txt"), victory ? "VICTORY" : "DEFEAT");
        EXPECT_EQ(textAt(ui(), "collect_holder|collect_holder|collect_btn|button|txt"), "COLLECT");
        EXPECT_FALSE(ui()->getChildByNameSequence("header|refresh_btn")->isVisible());
        EXPECT_FALSE(ui()->getChildByNameSequence("bottom|tokens_wrapper")->isVisible());
        // With zero seconds in both fields there is nothing to count, so neither timer may exist.
        EXPECT_FALSE(screen->collectTimer());
        EXPECT_FALSE(screen->battleTimer());
    }
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

TEST_F(WarScreenTest, CollectingStopsThePaneUntilTheRewardsArrive) {
    screen = warReply(sampleWar({{"battle_status", phase(0, 0)}, {"can_collect", true}}));
    ASSERT_TRUE(screen);
    auto pane = at(ui(), "battlefield_scroll");
    // While a reward waits to be collected the pane takes no touches, so the battlefield cannot be
    // dragged under the collect button.
    EXPECT_FALSE(pane->mouseEnabled());
    click(at(ui(), "collect_holder|collect_holder|collect_btn"));
    EXPECT_EQ(sceneParams("empire_battle_collect_action").size(), 1u);
    // The button is switched off as soon as the request goes out, so a second tap cannot send
    // another one before the reply.
    EXPECT_FALSE(at(ui(), "collect_holder|collect_holder")->mouseEnabled());
    replyFromSample("XREmpireBattleRewardsPopup.json");   // a victory
    // The rewards reply, not the tap, gives the pane back. If the reply left it disabled, the
    // battlefield would stay frozen.
    EXPECT_TRUE(pane->mouseEnabled());
    EXPECT_EQ(screen->secondaryMenus().count(), 0u);
}

TEST_F(WarScreenTest, ACollectThatIsNotAllowedGreysTheButtonAndKeepsThePane) {
    screen = warReply(sampleWar({{"battle_status", phase(0, 0)}, {"can_collect", false}}));
    ASSERT_TRUE(screen);
    auto collect = at(ui(), "collect_holder|collect_holder");
    // Being unable to collect reverses the case above: the button is grey and dead, and the pane
    // stays open to touches since there is nothing to wait for.
    EXPECT_TRUE(collect->grayscale());
    EXPECT_FALSE(collect->mouseEnabled());
    EXPECT_TRUE(at(ui(), "battlefield_scroll")->mouseEnabled());
}

TEST_F(WarScreenTest, ARefreshKeepsTheBattlefieldAndRemakesTheTimers) {
    // With from_back false the screen opens with the intro pan, which this test needs in order to
    // see that a refresh does not start it a second time.
    screen = warReply(sampleWar({{"from_back", false}}));
    ASSERT_TRUE(screen);
    auto contents = screen->contents();
    auto timer = screen->battleTimer();
    EXPECT_TRUE(screen->introRunning());
    seconds(5);   // the pan has ended
    EXPECT_FALSE(screen->introRunning());
    // The refresh also says from_back false, so the flag alone would ask for the pan again. It
    // must count on opening only.
    reply("empireBattleWarRefresh",
          sampleWar({{"from_back", false},
                     {"battle_status", Value::dictionary({{"time_left", 100}, {"time_left_to_collect", 0}, {"won", false}})}}));
    EXPECT_EQ(screen->contents(), contents);
    EXPECT_FALSE(screen->introRunning());
    ASSERT_TRUE(screen->battleTimer());
    // The old countdown would go on from the old time, so a refresh has to replace the timer. The
    // new one starts at 100 s, shown as 0:01:40.
    EXPECT_NE(screen->battleTimer(), timer);
    EXPECT_EQ(headerTime(), "0:01:40");
    click(at(ui(), "header|refresh_btn"));
    // A refresh asked for by hand is sent with nil parameters, unlike the one the screen sends
    // itself when the war ends, which carries a time zone offset.
    EXPECT_EQ(sceneParams("empireBattleWarRefresh"), std::vector<Value>{Value()});
}

// ---- taps and chat ------------------------------------------------------------------------------

TEST_F(WarScreenTest, ABuildingTapAsksForItsTowerWithItsAlliance) {
    screen = warReply(sampleWarBack());
    ASSERT_TRUE(screen);
    // The hitbox's slot number and side together choose the tower: slot_4 on the own side gives
    // "o4" with alliance 9, slot_3 on the enemy side gives "e3" with alliance 8.
    click(at(ui(), "battlefield_scroll|contents|battlefield|empire_yours|slot_4|hitbox"));
    click(at(ui(), "battlefield_scroll|contents|battlefield|empire_enemy|slot_3|hitbox"));
    const auto asked = sceneParams("XREmpireBattleTowerWarLayer");
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0], Value::dictionary({{"tower_formation_id", "o4"}, {"empire_id", 9}}));
    EXPECT_EQ(asked[1], Value::dictionary({{"tower_formation_id", "e3"}, {"empire_id", 8}}));
    EXPECT_EQ(delegate->sounds().front(), "eve_enter");
    EXPECT_EQ(delegate->sounds().back(), "stamina_button_press");
}

TEST_F(WarScreenTest, BoardEntriesOpenProfilesAndChatOpensWithTheWarChannel) {
    screen = warReply(sampleWarBack());
    ASSERT_TRUE(screen);
    click(at(ui(), "battlefield_scroll|contents|enemy_leaderboard|slot_1"));
    // The enemy's first MVP row as the parser made it from the sample's.
    const auto profiles = sceneParams("XRProfilePopup");
    ASSERT_EQ(profiles.size(), 1u);
    // Fields are compared one at a time, so the parsed row may hold further keys without failing
    // the test.
    for (const auto& [key, value] : std::initializer_list<std::pair<const char*, Value>>{
             {"category", Value("Damage")}, {"name", Value("Ace")}, {"id", Value(102)}, {"level", Value(12)},
             {"class", Value(1)}, {"value", Value(12345)}})
        EXPECT_EQ(profiles[0][key], value) << key;
    // This click names a category but no player, so there is no profile to open and the count
    // stays at 1.
    NotificationCenter::defaultCenter().post(war::kMVPClick, Value(), Value::dictionary({{"category", "Kills"}}));
    EXPECT_EQ(sceneParams("XRProfilePopup").size(), 1u);

    // Both ways into the war chat, the board's chat slot and a posted click of type "war", must
    // pass these same parameters. A click of type "global" opens the same popup with nil.
    const Value warParams = Value::dictionary({{"war_chat_channel", "war_9_8"}, {"war_chat_type", 3}, {"type", "war"}});
    click(at(ui(), "battlefield_scroll|contents|empire_leaderboard|slot_chat"));
    NotificationCenter::defaultCenter().post(war::kChatClick, Value(), Value::dictionary({{"type", "war"}}));
    NotificationCenter::defaultCenter().post(war::kChatClick, Value(), Value::dictionary({{"type", "global"}}));
    const auto opened = delegate->callsNamed("dontUseBaseLayer:dontUseThisPopupId:withParams:");
    ASSERT_EQ(opened.size(), 3u);
    for (const auto& c : opened) EXPECT_EQ(c.args[0], Value("XRChatPopup"));
    EXPECT_EQ(opened[0].args[1], warParams);
    EXPECT_EQ(opened[1].args[1], warParams);
    EXPECT_TRUE(opened[2].args[1].isNil());
}

// ---- timers and tokens --------------------------------------------------------------------------

TEST_F(WarScreenTest, TheCollectCountdownRunsDownWithoutATokenCountdown) {
    // The war itself is over and 120 s remain to collect, so the header shows 0:02:00 and no
    // tokens recharge.
    screen = warReply(sampleWar({{"battle_status", phase(0, 120)}}));
    ASSERT_TRUE(screen);
    const std::string before = tokens();
    EXPECT_EQ(headerTime(), "0:02:00");
    EXPECT_FALSE(screen->tokenTimer());
    // Five seconds past the end, the header must stand at zero and not run into negative time.
    jump(125);
    EXPECT_EQ(headerTime(), "0:00:00");
    EXPECT_EQ(tokens(), before);
}

TEST_F(WarScreenTest, TheWarsEndAsksForARefreshOnce) {
    screen = warReply(sampleWar({{"battle_status", phase(10, 0)}}));
    ASSERT_TRUE(screen);
    // At 9 of 10 seconds no request may have gone out yet.
    jump(9);
    EXPECT_TRUE(sceneParams("empireBattleWarRefresh").empty());
    // Now 14 s have passed, 4 s beyond the end, which leaves room for further ticks that would
    // send a second request if the end were not handled just once.
    jump(5);
    const auto asked = sceneParams("empireBattleWarRefresh");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_TRUE(asked[0].hasKey("time_zone_offset"));
}

TEST_F(WarScreenTest, TokensRechargeOneByOneUpToTheMaximum) {
    // The server's clock stands 100 s after the last update. The header then shows 3:20, or 200 s,
    // so a token here takes 300 s and the part already elapsed is counted.
    const Value status = with(sampleWar()["player_status"], {{"tokens", 3}, {"cur_time", 1100}, {"last_update", 1000}});
    screen = warReply(sampleWar({{"player_status", status}}));
    ASSERT_TRUE(screen);
    EXPECT_EQ(tokens(), "<color:#04C1F8>(3:20)</color> <color:#FCD000>3/5</color>");
    // Two seconds beyond the 200 s that were left: the fourth token has arrived and a new 300 s
    // countdown has just begun.
    jump(202);
    EXPECT_EQ(screen->currentTokens(), 4);
    EXPECT_GT(at(ui(), "bottom|tokens_wrapper")->currentFrame(), 0) << "it played from \"gain\"";
    // Only the start "(4:5" is compared, because about 298 s remain and the exact second depends
    // on when the tick falls.
    EXPECT_EQ(tokens().rfind("<color:#04C1F8>(4:5", 0), 0u) << tokens();
    EXPECT_NE(tokens().find("</color> <color:#FCD000>4/5</color>"), std::string::npos) << tokens();
    // 502 s have passed in all and the fifth token was due at 500, so the maximum is reached, the
    // timer goes, and the text loses its colour tags.
    jump(300);
    EXPECT_EQ(tokens(), "5/5");
    EXPECT_FALSE(screen->tokenTimer());
}

// A token that takes no time to come back, under a huge maximum: one token a
// tick, not every token at once inside the screen's opening (which ran out of
// stack).
TEST_F(WarScreenTest, TokensWithoutARechargeTimeComeBackOneATick) {
    // The maximum, 6442450944, is one and a half times 2 to the 32nd, so it does not fit a 32-bit
    // integer. It must still be printed in full.
    const Value status = with(sampleWar()["player_status"],
                              {{"tokens", 3}, {"max_tokens", 6442450944.0}, {"token_duration", 0}});
    screen = warReply(sampleWar({{"player_status", status}}));
    ASSERT_TRUE(screen);
    // Opening brings back exactly one token, 3 to 4, and leaves the rest to the ticks.
    EXPECT_EQ(screen->currentTokens(), 4);
    EXPECT_NE(tokens().find("<color:#FCD000>4/6442450944</color>"), std::string::npos) << tokens();
    // The countdown ticks on whole seconds: two or three of them in 3 s.
    seconds(3);
    const long long now = screen->currentTokens();
    // From 4, two ticks give 6 and three give 7. Both are accepted since the start may fall
    // anywhere within a second.
    EXPECT_TRUE(now == 6 || now == 7) << now;
    EXPECT_NE(tokens().find("<color:#FCD000>" + std::to_string(now) + "/6442450944</color>"), std::string::npos)
        << tokens();
}

TEST_F(WarScreenTest, FullTokensShowWithoutACountdown) {
    screen = warReply(sampleWar({{"player_status", with(sampleWar()["player_status"], {{"tokens", 5}})}}));
    ASSERT_TRUE(screen);
    // Tokens that are full from the start keep the yellow markup, whereas the text left by a
    // finished recharge is a plain "5/5".
    EXPECT_EQ(tokens(), "<color:#FCD000>5/5</color>");
    EXPECT_FALSE(screen->tokenTimer());
}

TEST_F(WarScreenTest, ANegativeCollectTimeEndsOnItsFirstTick) {
    // Both times are set: 5 s of war left and a collect time of -3. The header must show zero,
    // neither the war's 0:00:05 nor a negative time.
    screen = warReply(sampleWar({{"battle_status", phase(5, -3)}}));
    ASSERT_TRUE(screen);
    EXPECT_EQ(headerTime(), "0:00:00");
}

// ---- pane and intro -----------------------------------------------------------------------------

struct PanCase {
    // Enemy slots still standing in this case; an empty list leaves the pan nothing to aim at.
    std::vector<const char*> targetable;
    float share;   // of -dx where the pan ends
};

TEST_F(WarScreenTest, ThePanSettlesOnTheTargetableColumn) {
    // Shares are fractions of the scroll range: with a dx of 320, 23/32 puts the pane at -230.
    // Alone, slot_5 gives 20/32, but with slot_1 standing as well the pan goes on to 23/32.
    // Without a target it ends in the centre.
    const PanCase cases[] = {{{"slot_5", "slot_1"}, 23.f / 32}, {{"slot_5"}, 20.f / 32}, {{"slot_3"}, 17.f / 32}, {{}, 0.5f}};
    for (const auto& c : cases) {
        // The enemy's standing buildings are the ones to aim at.
        Value standing = Value::array();
        for (const char* s : c.targetable) standing.append(Value(s));
        screen = warReply(sampleWar({{"from_back", false}, {"battle_data", enemyStanding(standing)}}));
        ASSERT_TRUE(screen);
        auto pane = at(ui(), "battlefield_scroll");
        // The pane can scroll by its content's width less the window's, from 0 at the left edge to
        // -dx at the right. If dx were 0, each share would give the same place and the cases would
        // prove nothing.
        const float dx = pane->getContentSize().width - pane->scrollRect().size.width;
        ASSERT_GT(dx, 0);
        auto crosshair = at(ui(), "battlefield_scroll|contents|battlefield|empire_enemy|slot_3|crosshair");
        // The contents take no taps while the pan runs and must take them again once it is over,
        // as checked below.
        EXPECT_FALSE(pane->getChildByName("contents") && at(pane, "contents")->mouseEnabled());
        // The stages add up to 4.4 s, by which time the pan has swept out, come back and released
        // the contents.
        seconds(0.5 + 2.0 + 0.5 + 1.2 + 0.2);
        EXPECT_NEAR(pane->scrollPosition().x, -dx * c.share, 0.5) << ::testing::PrintToString(c.targetable);
        EXPECT_FALSE(screen->introRunning());
        EXPECT_TRUE(at(pane, "contents")->mouseEnabled());
        // The crosshair watched is slot_3's in each pass, so it may be marked in the third case
        // alone.
        const bool marked = std::find(c.targetable.begin(), c.targetable.end(), std::string("slot_3")) != c.targetable.end();
        // A crosshair may have played and stopped by now, so having left frame 0 counts as well as
        // still playing.
        EXPECT_EQ(crosshair->playing() || crosshair->currentFrame() > 0, marked);
    }
}

TEST_F(WarScreenTest, SkippingOpensCentredAtTheBottomWithoutCrosshairs) {
    screen = warReply(sampleWar({{"from_back", true}, {"battle_data", enemyStanding(Value::array({"slot_1"}))}}));
    ASSERT_TRUE(screen);
    auto pane = at(ui(), "battlefield_scroll");
    const float dx = pane->getContentSize().width - pane->scrollRect().size.width;
    const float dy = pane->getContentSize().height - pane->scrollRect().size.height;
    EXPECT_FLOAT_EQ(pane->scrollPosition().x, -dx * 0.5f);
    // The bottom is at -dy, but when the content is no taller than the window there is nothing to
    // scroll and y stays 0.
    EXPECT_FLOAT_EQ(pane->scrollPosition().y, dy > 0 ? -dy : 0);
    EXPECT_FALSE(screen->introRunning());
    // Slot_1 is standing and would be a target, yet its crosshair rests on frame 0 because marking
    // belongs to the intro that was skipped.
    EXPECT_EQ(at(ui(), "battlefield_scroll|contents|battlefield|empire_enemy|slot_1|crosshair")->currentFrame(), 0);
}

TEST_F(WarScreenTest, ADragDuringThePanStopsItAndMarksTheTargetsAtOnce) {
    screen = warReply(sampleWar({{"from_back", false}, {"battle_data", enemyStanding(Value::array({"slot_1"}))}}));
    ASSERT_TRUE(screen);
    // After 0.3 s the intro is still under way, so the touch below interrupts it.
    seconds(0.3);
    auto pane = at(ui(), "battlefield_scroll");
    const float dx = pane->getContentSize().width - pane->scrollRect().size.width;
    ASSERT_GT(dx, 0);
    // A finger put down on the pane and drawn a little to the left.
    const sg::Rect box = kt::getBounds(pane.get()).rect();
    // The pane's middle is taken in its own coordinates, turned into world space, and then into
    // the UI coordinates that touches use.
    const sg::Point middle = pane->convertToWorldSpace({box.origin.x + box.size.width / 2, box.origin.y + box.size.height / 2});
    auto touch = std::make_shared<sg::Touch>(nextTouch++, sg::Director::shared().convertToUI(middle));
    auto& touches = sg::Director::shared().touchDispatcher();
    touches.touchesBegan({touch}, nullptr);
    // Moving the finger 20 points is what makes this a drag; a touch that only rests on the pane
    // would not test the interruption.
    touch->moveTo(sg::Director::shared().convertToUI({middle.x - 20, middle.y}), 0);
    touches.touchesMoved({touch}, nullptr);
    settle();
    EXPECT_FALSE(screen->introRunning());
    auto crosshair = at(ui(), "battlefield_scroll|contents|battlefield|empire_enemy|slot_1|crosshair");
    // Stopping the pan must not lose the marking: the crosshair plays at once, without waiting for
    // the time the pan would have taken.
    EXPECT_TRUE(crosshair->playing());
    touches.touchesEnded({touch}, nullptr);
    // The pan would have swept to the far edge and come back to slot 1's column.
    seconds(5);
    // An uninterrupted pan would rest at 23/32 of the range, about -0.72 dx. Staying right of
    // -0.25 dx shows it did not resume after the finger was lifted.
    EXPECT_GT(pane->scrollPosition().x, -dx * 0.25f);
}

TEST_F(WarScreenTest, TheBottomButtonsFollowTheChatPanel) {
    screen = warReply(sampleWarBack());
    ASSERT_TRUE(screen);
    at(ui(), "bottom|chat_panel|mini_chat_contents")->setPosition({0, 40});
    // The buttons are placed as frames pass, so a few must run after the panel has moved.
    seconds(0.1);
    // Each button keeps its own fixed distance above the panel: with the panel at 40, the health
    // bar stands at 168.65.
    EXPECT_FLOAT_EQ(at(ui(), "bottom|health_bar")->position().y, 40 + 128.65f);
    EXPECT_FLOAT_EQ(at(ui(), "bottom|lieutenant_btn")->position().y, 40 + 169.9f);
    EXPECT_FLOAT_EQ(at(ui(), "bottom|home_btn")->position().y, 40 + 139.8f);
}

// ---- nukes --------------------------------------------------------------------------------------

TEST_F(WarScreenTest, AnOwnNukeCountsDownAndAnnouncesItsLaunchOnce) {
    const double now = secondsSince1970();
    // The sample's war with the own alliance's (9) nuke launched now.
    const Value nukes = Value::dictionary(
        {{"9", Value::dictionary({{"time_launched", now}, {"time_until_launch", 300}, {"targeted_building", 7}})}});
    screen = warReply(sampleWar({{"nuke_battle_data", nukes}}));
    ASSERT_TRUE(screen);
    auto alert = at(ui(), "battlefield_scroll|contents|bg|nuclear_alert");
    EXPECT_TRUE(alert->isVisible());
    EXPECT_EQ(textAt(alert, "your_launch_txt"), "0:05:00");
    EXPECT_FALSE(alert->getChildByName("enemy_launch_txt")->isVisible());
    // Two seconds past the launch time the alert hides, and the ticks after the launch must not
    // announce it again.
    jump(302);
    EXPECT_FALSE(alert->isVisible());
    EXPECT_EQ(sceneParams("empire_battle_launch_nuke_action").size(), 1u);
}

TEST_F(WarScreenTest, TheCountdownShowsTheSidesWithANukeAndHidesWithoutOne) {
    // The expected texts are the seconds written as hours, minutes and seconds: 3700 s is one
    // hour, one minute and 40 seconds, so 1:01:40.
    struct Case {
        const char* what;
        double own, enemy;         // seconds to launch, 0 for no nuke
        bool alert;
        const char* ownText;       // "" when the side's line is hidden
        const char* enemyText;
    } cases[] = {
        {"none", 0, 0, false, "", ""},
        {"own", 300, 0, true, "0:05:00", ""},
        {"enemy", 0, 120, true, "", "0:02:00"},
        {"both", 60, 3700, true, "0:01:00", "1:01:40"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const double now = secondsSince1970();
        // The sample's war, own alliance 9 and enemy 8, with the nukes launched now.
        Value nukes = Value::dictionary();
        // A side with 0 seconds gets no entry at all, so the first case sends an empty dictionary
        // and not a nuke whose time has run out.
        for (const auto& [id, remaining] : {std::pair<const char*, double>{"9", c.own}, {"8", c.enemy}})
            if (remaining != 0)
                nukes.setObjectForKey(Value(id), Value::dictionary({{"time_launched", now}, {"time_until_launch", remaining},
                                                                    {"targeted_building", 7}}));
        screen = warReply(sampleWar({{"nuke_battle_data", nukes}}));
        ASSERT_TRUE(screen);
        auto alert = at(ui(), "battlefield_scroll|contents|bg|nuclear_alert");
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->isVisible(), c.alert);
        if (!c.alert) continue;
        // An empty expected text means the line must be hidden, so the first character decides
        // which check applies.
        EXPECT_EQ(alert->getChildByName("your_launch_txt")->isVisible(), *c.ownText != 0);
        EXPECT_EQ(alert->getChildByName("enemy_launch_txt")->isVisible(), *c.enemyText != 0);
        if (*c.ownText) EXPECT_EQ(textAt(alert, "your_launch_txt"), c.ownText);
        if (*c.enemyText) EXPECT_EQ(textAt(alert, "enemy_launch_txt"), c.enemyText);
    }
}

TEST_F(WarScreenTest, ALaunchReplyStrikesTheTargetWithinItsWindow) {
    // The war opens without a nuke, so a strike can come only from the replies below.
    screen = warReply(sampleWarBack({{"nuke_battle_data", Value::dictionary()}}));
    ASSERT_TRUE(screen);
    const double now = secondsSince1970();
    // The launch moment is time_launched plus time_until_launch, which works out as now - ago:
    // launch(10) describes a nuke that went off ten seconds ago.
    auto launch = [&](double ago) {
        return Value::dictionary({{"nuke_battle_data", Value::dictionary({{"9", Value::dictionary({{"targeted_building", 7},
                                                                                                   {"time_launched", now - ago - 60},
                                                                                                   {"time_until_launch", 60}})}})},
                                  {"empire_data_own", Value::dictionary({{"id", 9}})},
                                  {"empire_data_other", Value::dictionary({{"id", 8}})}});
    };
    auto slot = at(ui(), "battlefield_scroll|contents|battlefield|empire_enemy|slot_7");
    reply("empire_battle_launch_nuke_action", launch(20));
    // The wait is longer than the 1.1 s after which a valid strike appears below, so its absence
    // means the 20 s old launch was refused, not merely delayed.
    seconds(1.5);
    EXPECT_FALSE(slot->findChildByName("strike"));
    reply("empire_battle_launch_nuke_action", launch(10));
    // A strike within the window is not immediate: it is still absent at 0.5 s and there at 1.1 s.
    seconds(0.5);
    EXPECT_FALSE(slot->findChildByName("strike"));
    seconds(0.6);
    auto strike = std::dynamic_pointer_cast<KTMovieClip>(slot->findChildByName("strike"));
    ASSERT_TRUE(strike);
    EXPECT_EQ(strike->zOrder(), 1000);
    EXPECT_FLOAT_EQ(strike->position().x, 45);
    EXPECT_FLOAT_EQ(strike->position().y, 0);
    seconds(2.5);
    // The strike clip takes itself off the slot when it has played, so strikes do not pile up on a
    // building.
    EXPECT_FALSE(slot->findChildByName("strike"));
}

}  // namespace
