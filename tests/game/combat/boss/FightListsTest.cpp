// The first-person fight's leaderboard, battle log, online panel and the
// log entries' tag stripping.

#include <gtest/gtest.h>

#include <cmath>

#include "game/combat/boss/XRBossClipSupport.h"
#include "game/combat/boss/XRBossLists.h"
#include "tests/game/combat/boss/BossFixture.h"

using namespace bosstest;

namespace {

// Feeds the fight screen canned replies and reads back what its log panel and online panel show. A
// test builds the screen with showFight, pushes data in with refresh, reply or replyResults, then
// looks clips up by path under the screen. The leaderboard and the battle log share one holder
// clip, so the row names, leader_N or log_N, tell which list is drawn. The helpers are static so
// that the plain test of the tag stripping can build entries without a screen.
struct FightListsTest : BossTest {
    static std::shared_ptr<KTMovieClip> logs(const std::shared_ptr<XRBossFPSFightLayer>& s) {
        return at(s->container(), "menu_logs");
    }
    // Only rank, name and id vary; level, contribution and guild are fixed, so the texts checked
    // on the first row would read the same on the others.
    static Value attacker(int64_t rank, const char* name, int64_t id) {
        return Value::dictionary({{"leader_rank", rank}, {"name", name}, {"id", id}, {"lvl", 14}, {"contribution", 12345},
                                  {"guild_name", "CLAN"}, {"class", 3}, {"brank", 2}});
    }
    static Value entry(const char* msg) { return Value::dictionary({{"msg", msg}, {"time", 0}}); }
};

TEST(BossLogEntries, TagsAreStrippedUpToSixTimes) {
    struct Case {
        const char* in;
        const char* out;
    };
    // A removal runs from a "<" to the next ">", so "<<x>" goes as one tag. The first case holds
    // exactly six tags and loses them all; the second holds seven and keeps the last. An empty
    // "<>" and a "<" that is never closed stay as text.
    for (const Case& c : {Case{"<b>BOB</b> hit <i>OGRE</i> for <u>5</u>", "BOB hit OGRE for 5"},
                          Case{"<1><2><3><4><5><6><7>seven", "<7>seven"},
                          Case{"no tags at all", "no tags at all"},
                          Case{"a <> b <c> d", "a <> b  d"},
                          Case{"<<x> y", " y"},
                          Case{"open <never closed", "open <never closed"}})
        EXPECT_EQ(bossfight::stripTags(c.in), c.out) << c.in;
    // Without a msg the whole entry comes back empty, even though it has a time.
    EXPECT_EQ(bossfight::stripLogEntry(Value::dictionary({{"time", 5}})), Value::dictionary());
    EXPECT_EQ(bossfight::stripLogEntry(FightListsTest::entry("<b>hi</b>"))["info"], Value("hi"));
    // A time of 0 still gives some text; the wording is left open here.
    EXPECT_FALSE(bossfight::stripLogEntry(FightListsTest::entry("hi"))["time"].stringValue().empty());
}

TEST_F(FightListsTest, LeaderRowsStackByRankAndOpenTheProfile) {
    // The attackers arrive as ranks 3, 1, 2, so the order of the rows below can only come from
    // sorting.
    auto screen = showFight(fight({{"attacker_list", Value::array({attacker(3, "CAL", 30), attacker(1, "ANN", 10), attacker(2, "BEA", 20)})}}));
    ASSERT_TRUE(screen);
    EXPECT_TRUE(screen->hasLeaders());
    auto holder = at(logs(screen), "holder");
    ASSERT_EQ(holder->children().size(), 3u);
    // The first row sits at -18 and each next one lies lower by the measured height of the row
    // above plus a gap of 2: a row 30 high would put its follower at -50. Row names count from 0
    // while ranks count from 1.
    float y = -18;
    const char* names[] = {"ANN", "BEA", "CAL"};
    for (int i = 0; i < 3; ++i) {
        auto row = at(holder, "leader_" + std::to_string(i));
        ASSERT_TRUE(row) << i;
        EXPECT_EQ(textAt(row, "plank|name_txt"), names[i]);
        EXPECT_FLOAT_EQ(row->position().x, 5);
        EXPECT_FLOAT_EQ(row->position().y, y) << i;
        y -= bossclips::measuredHeight(row.get()) + 2;
    }
    auto first = at(holder, "leader_0");
    EXPECT_EQ(textAt(first, "plank|info_txt"), "LV14");
    EXPECT_EQ(textAt(first, "plank|empire_txt"), "[CLAN]");
    EXPECT_EQ(textAt(first, "plank|points_txt"), "12,345 pts");
    EXPECT_EQ(textAt(first, "plank|rank_txt"), "1");
    click(first);
    EXPECT_EQ(dataFactory->askedIds().back(), "XRProfilePopup");
    // The profile is asked for by the attacker's id, 10 for ANN, and not by rank or row index.
    EXPECT_EQ(dataFactory->asked.back().second, Value::dictionary({{"id", 10}}));
    EXPECT_EQ(delegate->sounds().back(), "click");

    // The leaderboard tab asks for the list; a tap with a page keeps it.
    click(at(logs(screen), "log_btn"));
    // Drops whatever the switch to the log tab asked for, so the exact comparison below sees the
    // leaderboard tab's request alone.
    dataFactory->asked.clear();
    click(at(logs(screen), "leader_btn"));
    EXPECT_EQ(delegate->sounds().back(), "boss_leaderboard_log_tab");
    // -1 stands for no page chosen, which keeps it apart from page 0, a real page set a few lines
    // below.
    EXPECT_EQ(screen->leaderPage(), -1);
    ASSERT_EQ(dataFactory->askedIds(), std::vector<std::string>{"get_community_boss_leaders"});
    EXPECT_EQ(dataFactory->asked[0].second, Value::dictionary({{"owner_id", "7"}, {"boss_key", "b1"}}));
    screen->selectLeaderboardWithParams(Value(), Value::dictionary({{"page", 0}}));
    EXPECT_EQ(screen->leaderPage(), 0);

    // An empty list still counts as having leaders.
    reply("get_community_boss_leaders", Value::dictionary({{"attacker_list", Value::array()}, {"page", 2}}));
    // The holder was fetched before the tab changes, so this also shows that the same clip is
    // emptied and not swapped for another.
    EXPECT_TRUE(holder->children().empty());
    EXPECT_TRUE(screen->hasLeaders());
    EXPECT_EQ(screen->leaderPage(), 2);
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

TEST_F(FightListsTest, TheLogTabShowsTheLatestResultsLogAndStretchesTheBackground) {
    auto screen = showFight();
    ASSERT_TRUE(screen);
    // The log arrives before its tab is tapped, and no reply is given between the tap and the row
    // checks.
    refresh(
            fight({{"battle_log", Value::array({entry("<b>ONE</b>"), entry("TWO"), entry("THREE")})}}));
    auto panel = logs(screen);
    click(at(panel, "log_btn"));
    EXPECT_EQ(delegate->sounds().back(), "boss_battle_log_tab");
    // The chosen tab shows its "_on" clip in place of its button, while the other tab's button
    // stays visible to be tapped.
    EXPECT_TRUE(at(panel, "log_btn_on")->isVisible());
    EXPECT_FALSE(at(panel, "log_btn")->isVisible());
    EXPECT_TRUE(at(panel, "leader_btn")->isVisible());
    auto holder = at(panel, "holder");
    ASSERT_EQ(holder->children().size(), 3u);
    // Log rows start at -5 and step down by the heights of their two texts plus 2. After the loop
    // y is where a fourth row would go, and the stretch check below uses it as the list's depth.
    float y = -5;
    for (int i = 0; i < 3; ++i) {
        auto row = at(holder, "log_" + std::to_string(i));
        ASSERT_TRUE(row);
        EXPECT_FLOAT_EQ(row->position().y, y) << i;
        y -= bossclips::measuredHeight(row->getChildByName("time_txt").get()) +
             bossclips::measuredHeight(row->getChildByName("info_txt").get()) + 2;
    }
    EXPECT_EQ(textAt(holder, "log_0|info_txt"), "ONE");
    auto background = panel->getChildByName("log_bg");
    const float hb = bossclips::measuredHeight(panel->getChildByName("leader_btn").get());
    // The scale goes back to 1 first so that hg is the unstretched height, whatever the tap on the
    // tab did to it.
    background->setScaleY(1);
    const float hg = bossclips::measuredHeight(background.get());
    screen->fixScrollViewRectForDeltaYAndGotoLogs(y, false);
    // The background must cover the tab button and the list: with a button 20 high, y at -100 and
    // a background 60 high, the scale is (20 + 100) / 60 = 2.
    EXPECT_NEAR(background->scaleY(), (hb - y) / hg, 1e-4);

    // The log reply shows its own entries under its identifier.
    reply("get_community_boss_log", Value::dictionary({{"log_entries", Value::array({entry("ONLY")})}}));
    // One row where there were three: the reply replaces the list and does not add to it.
    ASSERT_EQ(holder->children().size(), 1u);
    EXPECT_EQ(textAt(holder, "log_0|info_txt"), "ONLY");
    EXPECT_TRUE(at(panel, "leader_btn")->isVisible());
    EXPECT_FALSE(at(panel, "log_btn")->isVisible());

    // A background without a box keeps its scale.
    panel->removeChildByName("log_bg");
    // A bare clip has no content to measure, so the stretch would divide by a height of zero.
    auto empty = std::make_shared<KTMovieClip>();
    empty->setScaleY(0.5f);
    panel->addChildWithName(empty, "log_bg");
    screen->fixScrollViewRectForDeltaYAndGotoLogs(-101, true);
    EXPECT_FLOAT_EQ(empty->scaleY(), 0.5f);
}

// The count is grouped by thousands and the names are joined with line breaks. A later result
// carrying the same keys replaces both, so ANN and BEA are gone once CAL arrives.
TEST_F(FightListsTest, TheOnlinePanelCountsAndNamesTheAttackers) {
    auto screen = showFight(fight({{"num_attackers", 1234}, {"online_names", Value::array({"ANN", "BEA"})}}));
    ASSERT_TRUE(screen);
    EXPECT_EQ(textAt(screen->mV(), "online_clip|online_txt"), "1,234 online");
    EXPECT_EQ(textAt(screen->mV(), "online_clip|name_txt"), "ANN\nBEA");
    replyResults("boss_popup_message", fight({{"msg", "hi"}, {"num_attackers", 2}, {"online_names", Value::array({"CAL"})}}));
    EXPECT_EQ(textAt(screen->mV(), "online_clip|online_txt"), "2 online");
    EXPECT_EQ(textAt(screen->mV(), "online_clip|name_txt"), "CAL");
}

}  // namespace
