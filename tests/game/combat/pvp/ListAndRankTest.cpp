// The fight list (rows, fight starts, profile and rank requests, the record
// header) and the rank ladder.

#include <gtest/gtest.h>

#include "framework/display/library/KTLibrary.h"
#include "game/combat/pvp/XRBattleListLayer.h"
#include "tests/game/combat/pvp/PvpFixture.h"

using namespace pvptest;

namespace {

// An opponent under the keys that a row reads, not those of the server's list: name_txt for name,
// empire_txt for guild_name, rank_txt and rank_id for rank_name and rank_idx. The figures are
// strings here and numbers there. Fields in more let a test change single values.
Value opponent(const std::string& id, Fields more = {}) {
    return dictionaryOf(more, Value::dictionary({{"id", id}, {"name_txt", "rival " + id}, {"empire_txt", "guild"},
                                                 {"level", "12"}, {"army_size", "5"}, {"rank_txt", "captain"},
                                                 {"rank_id", "4"}, {"leader_seat", "2"}}));
}

// The fight list as the server sends it: n rivals (ids from 100) and the player's record.
Value listEntry(int n) {
    Value rivals = Value::array();
    // Row i holds the rival with id 100 + i, so an id found in a request tells which row was
    // clicked.
    for (int i = 0; i < n; ++i)
        rivals.append(Value::dictionary({{"id", std::to_string(100 + i)}, {"name", "rival " + std::to_string(100 + i)},
                                         {"guild_name", "guild"}, {"level", 12}, {"army_size", 5}, {"rank_name", "captain"},
                                         {"rank_idx", 4}, {"leader_seat", 2}}));
    return Value::dictionary({{"battle_list", rivals}, {"rank_name", "captain"}, {"rank", 4},
                              {"achievements", Value::dictionary({{"battle", Value::dictionary({{"wins", 9}, {"losses", 2},
                                                                                               {"kills", 3}, {"killed", 1}})}})}});
}

struct ListAndRankTest : PvpTest {
    void TearDown() override {
        // The flag is static and would carry over into later tests. Resetting it in TearDown also
        // covers a test that an ASSERT ends in the middle of its tablet round.
        KTLibrary::setUseTabletAssets(false);
        PvpTest::TearDown();
    }
};

TEST_F(ListAndRankTest, RowsStandBelowTheHeaderOnePerOpponent) {
    for (bool tablet : {false, true}) {
        KTLibrary::setUseTabletAssets(tablet);
        // A tablet row is 55 high and a phone row 73, below a header of 222 on both. Three rows
        // give 441 on the phone and 387 on the tablet, and the third row stands at -368 or -332.
        const float step = tablet ? 55.f : 73.f;
        auto screen = show<XRBattleListLayer>(listEntry(3));
        ASSERT_TRUE(screen);
        EXPECT_FLOAT_EQ(lastHeight(), step * 3 + 222);
        auto list = rowsOf(screen->listInterface());
        ASSERT_EQ(list.size(), 3u);
        for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(list[i]->position().y, -222 - step * i) << i;
        EXPECT_EQ(textAt(list[1], "plank|name_txt"), "RIVAL 101");
        EXPECT_EQ(textAt(list[1], "plank|empire_txt"), "[GUILD]");
        EXPECT_EQ(textAt(list[1], "plank|war_btn|btn|txt"), "WAR");
        EXPECT_EQ(textAt(list[1], "plank|duel_btn|btn|txt"), "DUEL");
        shell->removeChild(shell->central.get(), true);
        shell->central.reset();
    }
    // The tablet flag is still on from the loop's last round, but with no rows the row height
    // drops out and the header's 222 remains.
    auto empty = show<XRBattleListLayer>(listEntry(0));
    ASSERT_TRUE(empty);
    EXPECT_FLOAT_EQ(lastHeight(), 222.f);
    EXPECT_TRUE(rowsOf(empty->listInterface()).empty());
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

TEST_F(ListAndRankTest, TheRowInfoShowsThePartsPresent) {
    // The first line of info holds level and agents, the second the rank. The line break belongs
    // to the rank part, so a rank without a level still starts with an empty line. A guild that is
    // absent, null or empty shows no brackets.
    struct Case {
        Value opponent;
        const char* info;
        const char* empire;
    } cases[] = {
        {Value::dictionary({{"level", "12"}}), "LV12", ""},
        {Value::dictionary({{"level", "12"}, {"army_size", "5"}, {"empire_txt", Value::null()}}), "LV12 - AGENTS:5", ""},
        {opponent("1"), "LV12 - AGENTS:5\nCAPTAIN(4)", "[GUILD]"},
        {Value::dictionary({{"rank_txt", "major"}, {"rank_id", 2}, {"empire_txt", ""}}), "\nMAJOR(2)", ""},
    };
    auto screen = show<XRBattleListLayer>(listEntry(1));
    ASSERT_TRUE(screen);
    for (const auto& c : cases) {
        EXPECT_EQ(XRBattleListPlank::infoText(c.opponent), c.info);
        // The row is taken by its link name and filled directly, not through the table, so each
        // case can give it a dictionary that lacks keys.
        auto row = std::dynamic_pointer_cast<XRBattleListPlank>(at(std::dynamic_pointer_cast<KTMovieClip>(screen->getAssetForLinkName("battle_list_plank")), "plank"));
        ASSERT_TRUE(row);
        row->populateWithDictionaryAndLoader(c.opponent, screen);
        EXPECT_EQ(text(row->info_txt()), c.info);
        EXPECT_EQ(text(row->empire_txt()), c.empire);
    }
    EXPECT_TRUE(provider->asked("battle_rank_2/rank_4.png"));
}

// The same sample reply answers both a war and a duel request, yet a different screen opens each
// time: the choice comes from the button pressed last, not from the reply.
TEST_F(ListAndRankTest, AFightStartOpensTheScreenOfTheLastButtonPressed) {
    auto screen = show<XRBattleListLayer>(listEntry(2));
    ASSERT_TRUE(screen);
    auto list = rowsOf(screen->listInterface());
    ASSERT_EQ(list.size(), 2u);
    delegate->calls.clear();
    // War sends duel as the string "0" and the duel button sends "1". The second row gives
    // opponent 101.
    click(at(list[1], "plank|war_btn"));
    EXPECT_EQ(submittedParams("battle_list_battle_action"),
              std::vector<Value>{Value::dictionary({{"opponent_id", "101"}, {"duel", "0"}, {"from_outside_battle", true}})});
    EXPECT_EQ(delegate->sounds(), std::vector<std::string>{"attack_button_press"});
    replyFromSample("battle_list_battle_action.json");
    click(at(list[0], "plank|duel_btn"));
    // The war request is still in the list, so the newest entry is the one to look at.
    EXPECT_EQ(submittedParams("battle_list_battle_action").back()["duel"], Value("1"));
    // A reply with cannot_battle opens no screen, even with IS_DUEL set. That is why three replies
    // build just two scenes, and the sample reply after it still opens the duel.
    reply("battle_list_battle_action", json(R"({"battle_result": {"IS_DUEL": 1}, "cannot_battle": true})"));
    replyFromSample("battle_list_battle_action.json");
    auto built = builtScenes();
    ASSERT_EQ(built.size(), 2u);
    EXPECT_EQ(built[0].first, "XRInvadeLayer");
    EXPECT_FALSE(built[0].second["attack_results"].isNil());
    EXPECT_EQ(built[1].first, "XRDuelLayer");

    // The portrait opens the profile; the header and the rank tab the rank screen.
    delegate->calls.clear();
    // Two parts of the portrait are tried on two different rows, so both the click areas and the
    // ids passed on, 100 and 101, are checked.
    click(at(list[0], "plank|invis_button"));
    click(at(list[1], "plank|icon_holder"));
    EXPECT_EQ(sceneParams("XRProfilePopup"),
              (std::vector<Value>{Value::dictionary({{"id", "100"}}), Value::dictionary({{"id", "101"}})}));
    click(screen->listInterface()->player_info());
    click(screen->listInterface()->buttons()->rank_btn());
    EXPECT_EQ(delegate->sceneRequests(),
              (std::vector<std::string>{"XRProfilePopup", "XRProfilePopup", "XRBattleRankLayer", "XRBattleRankLayer"}));
    EXPECT_EQ(delegate->sounds(), (std::vector<std::string>{"click", "click", "click", "click"}));
    // Going between list and ladder replaces the screen on the way back, where the home screen is
    // not treated so.
    EXPECT_TRUE(screen->shouldReplaceOnBack("XRBattleRankLayer"));
    EXPECT_FALSE(screen->shouldReplaceOnBack("XRHomeLayer"));

    // A row leaving the table loses its listeners.
    screen->KTTableViewRemovingClip(nullptr, list[0]);
    // The earlier fight requests are dropped first, so an empty list proves that the removed row
    // sent nothing.
    dataFactory->clear();
    click(at(list[0], "plank|war_btn"));
    EXPECT_TRUE(dataFactory->submitted.empty());
}

TEST_F(ListAndRankTest, TheRecordHeaderAndTheTabs) {
    auto screen = show<XRBattleListLayer>(listEntry(1));
    ASSERT_TRUE(screen);
    auto root = screen->listInterface();
    EXPECT_EQ(textAt(root, "player_info|rank_txt"), "CAPTAIN RANK 4");
    EXPECT_EQ(textAt(root, "player_info|wins_txt"), "9");
    // This figure is the record's "killed" (1), how often the player was executed, and not "kills"
    // (3).
    EXPECT_EQ(textAt(root, "player_info|times_executed_txt"), "1");
    EXPECT_EQ(textAt(root, "player_info|title_txt_executed"), "TIMES EXECUTED");
    EXPECT_EQ(delegate->callsNamed("baseLayer:setTitleString:").back().args[0], Value("FIGHT"));
    auto tabs = root->buttons();
    // Each tab has two clips, one for the chosen state and one for the other, and just one of the
    // pair may show. On this screen the list tab is the chosen one.
    EXPECT_TRUE(tabs->list_btn_on()->isVisible());
    EXPECT_FALSE(tabs->list_btn()->isVisible());
    EXPECT_TRUE(tabs->rank_btn()->isVisible());
    EXPECT_FALSE(tabs->rank_btn_on()->isVisible());
    EXPECT_EQ(textAt(tabs, "rank_btn|btn|txt"), "RANK");
    EXPECT_TRUE(hasPicture(at(root, "hero_holder|icon_holder")));
}

// The rank ladder as the server sends it: the player at rank 2, two tiers of
// three ranks, a crown for rank 3.
Value rankEntry() {
    // The player's 300 points equal the threshold of rank 3 while the rank field says 2, so the
    // ladder's highlight on plank 2 has to come from the rank. Rank 3 alone carries an item, which
    // makes the two tiers differ in clip and in clicks.
    return featuretest::FeatureFixture::json(R"({"battle_ranks": {
        "player_info": {"rank": 2, "rank_title": "major", "points": 300},
        "achievements": {"battle": {"wins": 4, "losses": 1, "kills": 6, "killed": 2}},
        "info": [
            {"tier_title": "bronze", "ranks": [{"rank": 1, "points": 100, "title": "R1"}, {"rank": 2, "points": 200, "title": "R2"},
                {"rank": 3, "points": 300, "title": "R3",
                 "item_reward": {"name": "Crown", "item": {"name": "Crown", "rarity": "epic", "id": 9, "buy_value": 100}}}]},
            {"tier_title": "silver", "ranks": [{"rank": 4, "points": 400, "title": "R4"}, {"rank": 5, "points": 500, "title": "R5"},
                {"rank": 6, "points": 600, "title": "R6"}]}]}})");
}

TEST_F(ListAndRankTest, TheRankLadderPlacesItsTiersAndOffersTheRewardItems) {
    auto screen = show<XRBattleRankLayer>(rankEntry());
    ASSERT_TRUE(screen);
    // Each tier takes 150 and the rest of the screen 174, so two tiers give 474.
    EXPECT_FLOAT_EQ(lastHeight(), 2 * 150 + 174);
    seconds(1.0);
    auto header = std::dynamic_pointer_cast<KTMovieClip>(screen->rankInterface()->header());
    // The header has 13 children of its own and the tiers are added behind them, so they are found
    // under the instance names for counts 13 and 14.
    ASSERT_EQ(header->childrenCount(), 13u + 2);
    auto first = at(header, KTLayerBase::instanceNameForCount(13));
    auto second = at(header, KTLayerBase::instanceNameForCount(14));
    ASSERT_TRUE(first && second);
    // A tier with an item among its rewards uses the full clip, one without uses the clip for SP
    // alone. The second stands one tier height lower: -140 - 150 = -290.
    EXPECT_EQ(first->linkageName(), "tier_set");
    EXPECT_EQ(second->linkageName(), "tier_set_sp_only");
    EXPECT_EQ(first->position(), (sg::Point{0, -140}));
    EXPECT_EQ(second->position(), (sg::Point{0, -290}));

    EXPECT_EQ(textAt(header, "rank_txt"), "RANK 2");
    EXPECT_EQ(textAt(header, "info_txt"), "MAJOR");
    EXPECT_EQ(textAt(header, "title_txt_points"), "BATTLE POINTS");
    EXPECT_EQ(textAt(first, "plank_2|info_txt"), "200 - R2");
    EXPECT_EQ(textAt(first, "plank_1|reward_txt"), "+5 SP");
    EXPECT_EQ(textAt(first, "name_plank|info_txt"), "BRONZE");
    // The current rank takes the tier title's colour; the others keep their own.
    EXPECT_EQ(colourAt(first, "name_plank|info_txt"), (sg::Color3B{240, 200, 80}));
    EXPECT_EQ(colourAt(first, "plank_2|info_txt"), (sg::Color3B{240, 200, 80}));
    EXPECT_EQ(colourAt(first, "plank_1|info_txt"), (sg::Color3B{255, 255, 255}));
    EXPECT_EQ(colourAt(first, "plank_3|reward_txt"), (sg::Color3B{214, 99, 190}));
    EXPECT_TRUE(provider->asked("battle_rank_2/rank_6.png"));

    auto tabs = screen->rankInterface()->buttons();
    EXPECT_TRUE(tabs->rank_btn_on()->isVisible());
    EXPECT_FALSE(tabs->rank_btn()->isVisible());
    EXPECT_TRUE(screen->shouldReplaceOnBack("XRBattleListLayer"));

    delegate->calls.clear();
    // Plank 3 of the second tier is rank 6, which has no item; the same plank in the first tier is
    // rank 3 with the Crown.
    click(at(second, "plank_3"));
    EXPECT_TRUE(builtScenes().empty()) << "a rank without an item takes no tap";
    click(at(first, "plank_3"));
    auto built = builtScenes();
    ASSERT_EQ(built.size(), 1u);
    EXPECT_EQ(built[0].first, "XRPurchaseItemExpandedLayer");
    EXPECT_EQ(built[0].second["name"], Value("Crown"));
    click(tabs->list_btn());
    // The item's screen is built directly and so does not count as a scene request; the list tab's
    // request stands alone.
    EXPECT_EQ(delegate->sceneRequests(), std::vector<std::string>{"XRBattleListLayer"});
    // Three clicks but two sounds: the plank without an item stays silent.
    EXPECT_EQ(delegate->sounds(), (std::vector<std::string>{"click", "click"}));
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

}  // namespace
