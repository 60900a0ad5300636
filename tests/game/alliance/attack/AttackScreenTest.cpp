// The attack screen itself: leaving and refreshing, the token countdown,
// the refresh reply and the pinch hook.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "framework/ui/gestures/KTGestureRecognizer.h"
#include "platform/foundation/NotificationCenter.h"
#include "tests/game/alliance/attack/AttackFixture.h"

using namespace attacktest;

namespace {

struct AttackScreenTest : AttackFixture {
    std::string tokens() const { return textAt("popup_fps_nav|subnav_info|time_txt"); }
    Value submittedWith(const std::string& id) const {
        for (const auto& s : dataFactory->submitted)
            if (s.first == id) return s.second;
        return Value();
    }
};

TEST_F(AttackScreenTest, BackAndRefreshSendTheirActions) {
    ASSERT_TRUE(open());
    EXPECT_EQ(submittedWith("chatEvePreviewData"), Value::dictionary({{"channel", "war_7"}}));
    click(at("top_nav|back_btn"));
    EXPECT_EQ(submittedWith("XREmpireBattleWarLayer"), Value::dictionary({{"from_back", true}}));
    click(at("top_nav|refresh_btn"));
    EXPECT_EQ(submittedWith("empireBattleAttackOptionsDataRefresh"),
              Value::dictionary({{"guild_id", "g22"}, {"target_id", "f9"}, {"on_building", true}}));
    EXPECT_EQ(screen->warParams()["war_chat_type"], Value(3));
    EXPECT_FALSE(screen->layerGoesOnBack());
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

// The bar's mini chat offers the war chat: a tap on its tab opens the war
// preview, a tap on the open preview opens the chat popup on the war channel.
TEST_F(AttackScreenTest, TheMiniChatOpensTheWarChat) {
    ASSERT_TRUE(open());
    auto chat = at("popup_fps_nav|mini_chat");
    ASSERT_TRUE(chat);
    auto tab = war::clipAt(chat, "mini_chat_contents|chat_handle_secondary");
    ASSERT_TRUE(tab);
    EXPECT_TRUE(tab->isVisible());
    auto tapAt = [&](const sg::NodePtr& node, float fx, float fy) {
        const sg::Rect box = kt::getBounds(node.get()).rect();
        const sg::Point world = node->convertToWorldSpace({box.origin.x + box.size.width * fx, box.origin.y + box.size.height * fy});
        auto touch = std::make_shared<sg::Touch>(nextTouch++, sg::Director::shared().convertToUI(world));
        sg::Director::shared().touchDispatcher().touchesBegan({touch}, nullptr);
        sg::Director::shared().touchDispatcher().touchesEnded({touch}, nullptr);
        settle();
    };
    tapAt(tab, 0.5f, 0.5f);
    run(0.5);
    EXPECT_TRUE(war::clipAt(chat, "mini_chat_contents|plank_attach_secondary")->isVisible());
    EXPECT_GT(war::clipAt(chat, "mini_chat_contents")->position().y, 0);
    tapAt(war::clipAt(chat, "mini_chat_contents|bg"), 0.9f, 0.9f);
    const auto opened = delegate->callsNamed("dontUseBaseLayer:dontUseThisPopupId:withParams:");
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].args.at(0), Value("XRChatPopup"));
    EXPECT_EQ(opened[0].args.at(1),
              Value::dictionary({{"war_chat_channel", "war_7"}, {"war_chat_type", 3}, {"type", "war"}}));
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

TEST_F(AttackScreenTest, TokensAtTheCapShowNoCountdown) {
    ASSERT_TRUE(open(attackView({{"player_status", status({{"tokens", 5}})}})));
    EXPECT_EQ(tokens(), "<color:#FCD000>5/5</color>");
    EXPECT_FALSE(screen->tokenTimer());
}

TEST_F(AttackScreenTest, TheCountdownRunsFromTheServersLastTokenAndEndsAtTheCap) {
    // 4 of 5, the last token 100 s before the server's time: 200 s to go.
    ASSERT_TRUE(open(attackView({{"player_status", status({{"tokens", 4}})}})));
    ASSERT_TRUE(screen->tokenTimer());
    run(1.5);
    EXPECT_THAT(tokens(), ::testing::MatchesRegex(R"(<color:#04C1F8>\(3:1[89]\)</color> <color:#FCD000>4/5</color>)"));

    // A result changes the numbers, not the countdown.
    const auto timer = screen->tokenTimer();
    reply("empire_battle_attack_player_action",
          attackReply(Value::dictionary({{"player_stats", status({{"tokens", 3}, {"points", 90}})}, {"target_stats", defender("p0")}})));
    EXPECT_EQ(screen->tokenTimer(), timer);
    EXPECT_EQ(screen->currentTokens(), 3);
    EXPECT_EQ(textAt("popup_fps_nav|subnav_info|points_txt"), "90");
    run(1.0);
    EXPECT_THAT(tokens(), ::testing::MatchesRegex(R"(<color:#04C1F8>\(3:1[78]\)</color> <color:#FCD000>3/5</color>)"));

    // Back at 4 of 5; when the countdown ends the cap is reached.
    reply("empire_battle_attack_player_action",
          attackReply(Value::dictionary({{"player_stats", status({{"tokens", 4}})}, {"target_stats", defender("p0")}})));
    loop->advance(190);
    run(10);
    EXPECT_EQ(tokens(), "5/5");
    EXPECT_FALSE(screen->tokenTimer());
}

// A token that takes no time (or less, or too little to move the clock) to
// come back gives no countdown: the counts show as they are. Each countdown
// ended at once and started the next within the first one's start, which then
// ran on a dropped timer.
TEST_F(AttackScreenTest, ATokenTimeOfZeroOrLessShowsTheCountsWithoutACountdown) {
    for (double duration : {0.0, -300.0, 1e-300}) {
        SCOPED_TRACE(duration);
        ASSERT_TRUE(open(attackView({{"player_status", status({{"token_duration", duration}})}})));
        EXPECT_EQ(tokens(), "<color:#FCD000>3/5</color>");
        EXPECT_FALSE(screen->tokenTimer());
        EXPECT_EQ(screen->currentTokens(), 3);
    }
}

TEST_F(AttackScreenTest, TheRefreshReplyUpdatesDefendersAndThePlayerInPlace) {
    ASSERT_TRUE(open());
    const auto clip = enemy("p2");
    reply("empireBattleAttackOptionsDataRefresh",
          attackView({{"all_players", Value::array({Value::array({defender("p2", {{"health", 0}})})})},
                      {"player_status", status({{"health", 150}})}}));
    EXPECT_EQ(enemy("p2"), clip);
    EXPECT_EQ(screen->getEnemyDataForId("p2")["health"], Value(0));
    EXPECT_TRUE(war::clipAt(clip, "holder|image_holder")->grayscale());
    EXPECT_EQ(textAt("health_bar|txt"), "Wounded: 150/1000");
}

TEST_F(AttackScreenTest, APinchMaximisesOrMinimisesTheView) {
    ASSERT_TRUE(open());
    EXPECT_FALSE(screen->pinchRecognizer());
    std::vector<std::pair<std::string, Value>> posted;
    auto& center = NotificationCenter::defaultCenter();
    for (const char* name : {"xrEmpireBattleMaximizeFPSView", "xrEmpireBattleMinimizeFPSView"})
        center.addObserver(name, [&posted, name](const Value& info, const Value&) { posted.emplace_back(name, info); });

    center.post("xrEmpireBattleMaximizeFPSView");
    ASSERT_TRUE(screen->pinchRecognizer());
    EXPECT_EQ(screen->pinchRecognizer()->node(), screen->mainInterface());
    screen->selectEnemyWithId("p0");   // nothing fires: no target yet
    screen->setSelectedEnemy(screen->getEnemyDataForId("p4"));
    posted.clear();

    struct Case {
        std::vector<float> scales;
        const char* expected;
    };
    const Case cases[] = {
        {{0.4f, 0.7f}, "xrEmpireBattleMaximizeFPSView"},   // the last scale below 1 counts
        {{0.7f, 0.4f}, "xrEmpireBattleMinimizeFPSView"},
        {{1.2f, 1.5f}, "xrEmpireBattleMinimizeFPSView"},   // never below 1
    };
    for (const auto& c : cases) {
        posted.clear();
        if (!screen->pinchEnabled()) center.post("xrEmpireBattleMaximizeFPSView");
        posted.clear();
        const auto recognizer = screen->pinchRecognizer();
        screen->pinchStep(1, 1);
        for (float s : c.scales) screen->pinchStep(2, s);
        screen->pinchStep(3, 1);
        ASSERT_EQ(posted.size(), 1u);
        EXPECT_EQ(posted[0].first, c.expected);
        if (posted[0].first == std::string("xrEmpireBattleMaximizeFPSView")) {
            EXPECT_EQ(posted[0].second, Value::dictionary({{"player_id", "p4"}}));
            // Removed; the screen's own maximise observer adds a new one.
            const auto& watching = screen->mainInterface()->gestureRecognizers();
            EXPECT_EQ(std::find(watching.begin(), watching.end(), recognizer), watching.end());
        } else {
            EXPECT_FALSE(screen->pinchEnabled());   // the screen's own minimise observer
        }
    }
    center.post("xrEmpireBattleMinimizeFPSView");
    EXPECT_FALSE(screen->pinchRecognizer());
}

}  // namespace
