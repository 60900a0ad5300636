// The tower roster screen: the defender and attacker lists with their free
// slots and add buttons, the moves members and officers make, the answer
// of the all-towers picker and the rebuild from the reply.

#include <gtest/gtest.h>

#include "game/alliance/tower/XREmpireBattleTowerLayer.h"
#include "game/heroes/XRHeroSupport.h"
#include "tests/support/FeatureFixture.h"

namespace TowerRosterTest {

namespace {

// A player row as the server lists it in a tower's roster.
Value player(int id, const char* tower) {
    // The id goes in as a string, so player(11, "307") is listed as "11" with the name "p11", and
    // the tests compare target ids as text.
    return Value::dictionary({{"id", std::to_string(id)}, {"bid", tower}, {"name", "p" + std::to_string(id)}, {"level", 9},
                              {"symbol", "placeholder/disc_blue"}, {"slt", 0}, {"general", "placeholder/disc_blue.png"},
                              {"class", 1}});
}

// Defenders are numbered from 10 and attackers from 50, so a target id in a request tells which
// list and which card it came from: "11" is the second defender. The formation id matches the
// tower of the players' rows, "307".
Value roster(bool officer, int slots, int defenders, int attackers) {
    Value defense = Value::array(), offense = Value::array();
    for (int i = 0; i < defenders; ++i) defense.append(player(10 + i, "307"));
    for (int i = 0; i < attackers; ++i) offense.append(player(50 + i, "307"));
    return Value::dictionary({{"building", Value::dictionary({{"formation_id", "307"}, {"defender_slots", slots}})},
                              {"defense", defense},
                              {"offense", offense},
                              {"is_officer", officer}});
}

// The full set of parameters of a move request. lastMove() checks the count as well as each name,
// so a dropped key fails and so does an added one.
const char* kKeys[] = {"move_direction", "target_id1", "target_id2", "to_defender",
                       "tower_id1",      "tower_id2",  "add_self",   "tower_formation_id"};

struct TowerRosterTest : featuretest::FeatureFixture {
    void SetUp() override {
        FeatureFixture::SetUp();
        useLibraries("tests/game/alliance/home/layouts");
    }
    // Path steps are parted by "|". A null start, a missing child and a node that is not a movie
    // clip all come out as null, so calls can be chained without checks between them.
    static KTMovieClipPtr clip(const KTMovieClipPtr& from, const std::string& path) {
        return from ? std::dynamic_pointer_cast<KTMovieClip>(from->getChildByNameSequence(path)) : nullptr;
    }
    // Gives "instance:linkage" for each card in child order, which lets one comparison cover the
    // order, the names and the kind of card. The section must have a holder; children that are not
    // movie clips are skipped.
    static std::vector<std::string> cards(const KTMovieClipPtr& section) {
        std::vector<std::string> out;
        for (const auto& c : clip(section, "holder")->children())
            if (auto k = std::dynamic_pointer_cast<KTMovieClip>(c)) out.push_back(k->instanceName() + ":" + k->linkageName());
        return out;
    }
    // Uses EXPECT and an early return because a gtest ASSERT cannot stand in a function that
    // returns a value. With nothing submitted the test fails here and gets a null Value instead of
    // reading the back of an empty list.
    Value lastMove() {
        auto sent = dataFactory->submitted;
        EXPECT_FALSE(sent.empty());
        if (sent.empty()) return Value();
        EXPECT_EQ(sent.back().first, "empire_battle_move_player_action");
        EXPECT_EQ(sent.back().second.count(), 8u);
        for (const char* k : kKeys) EXPECT_TRUE(sent.back().second.hasKey(k)) << k;
        return sent.back().second;
    }
    // Answers the latest selection list as the list itself would: the label picked, together with
    // the user data the screen handed over as the fifth argument. The screen must have opened a
    // list first.
    void choose(const std::shared_ptr<XREmpireBattleTowerLayer>& screen, const std::string& label) {
        auto lists = delegate->callsNamed("baseLayer:showSelectionList:withTitle:currentSelection:delegate:userData:");
        ASSERT_FALSE(lists.empty());
        screen->selectionListDoneWithOptionsUserData(Value(), Value(label), lists.back().args.at(4));
        settle();
    }
};

// Five slots with two defenders leave three free cards, which take up room like filled ones and so
// decide where the attackers begin.
TEST_F(TowerRosterTest, FreeSlotsShowAsEmptyCardsAndPushTheAttackersDown) {
    auto screen = show<XREmpireBattleTowerLayer>(roster(false, 5, 2, 4));
    ASSERT_TRUE(screen);
    auto defense = screen->defense(), offense = screen->offense();
    ASSERT_TRUE(defense && offense);
    EXPECT_EQ(cards(defense), (std::vector<std::string>{"defense_0:plank_roster", "defense_1:plank_roster",
                                                        "defense_2:lieutenant_empty", "defense_3:lieutenant_empty",
                                                        "defense_4:lieutenant_empty"}));
    auto fifth = clip(defense, "holder|defense_4");
    // Cards stand three to a row, 105 apart across and 170 down. Index 4 is the second card of the
    // second row: x is 2 + 105 and y is -170.
    EXPECT_FLOAT_EQ(fifth->position().x, 2 + 105);
    EXPECT_FLOAT_EQ(fifth->position().y, -170);
    EXPECT_EQ(FeatureFixture::text(fifth->getChildByName("empty_txt")), "EMPTY");
    // The attackers start two card rows lower, 2 * 170 = 340, since the five defender slots need
    // two rows.
    EXPECT_FLOAT_EQ(offense->position().y, -85.95f - 340);
    EXPECT_EQ(FeatureFixture::text(defense->getChildByNameSequence("title|txt")), "Defensive Slots (2/5)");
    EXPECT_EQ(FeatureFixture::text(offense->getChildByNameSequence("title|txt")), "Offensive Slots (4)");
    const auto heights = delegate->callsNamed("baseLayer:setScrollContentHeight:andGotoOrigin:");
    ASSERT_FALSE(heights.empty());
    // Two rows of defender slots and two rows for the four attackers make 680, and the fixed 344
    // brings the height to 1024.
    EXPECT_FLOAT_EQ(heights.back().args.at(0).floatValue(), 170 * 2 + 170 * 2 + 344);
    EXPECT_FALSE(heights.back().args.at(1).boolValue());
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

// Whether the defenders' button works depends on the free slots: two of two taken greys it and a
// tap submits nothing, while one of three leaves it active.
TEST_F(TowerRosterTest, AMemberAddsHimselfWhileASlotIsFree) {
    auto full = show<XREmpireBattleTowerLayer>(roster(false, 2, 2, 0));
    ASSERT_TRUE(full);
    EXPECT_EQ(clip(full->defense(), "button_holder|button")->linkageName(), "add_yourself_grey");
    EXPECT_EQ(cards(full->defense()).size(), 2u);
    click(clip(full->defense(), "button_holder|button"));
    EXPECT_TRUE(dataFactory->submitted.empty());

    click(clip(full->offense(), "button_holder|button"));   // attackers can always be joined
    Value m = lastMove();
    EXPECT_FALSE(m["to_defender"].boolValue());
    EXPECT_TRUE(m["add_self"].boolValue());

    auto open = show<XREmpireBattleTowerLayer>(roster(false, 3, 1, 0));
    ASSERT_TRUE(open);
    click(clip(open->defense(), "button_holder|button"));
    m = lastMove();
    EXPECT_TRUE(m["to_defender"].boolValue());
    EXPECT_TRUE(m["add_self"].boolValue());
    for (const char* k : {"move_direction", "target_id1", "target_id2"}) EXPECT_EQ(m[k].stringValue(), "") << k;
    // A member who adds himself names no other tower, so all three tower keys carry the tower on
    // screen.
    for (const char* k : {"tower_id1", "tower_id2", "tower_formation_id"}) EXPECT_EQ(m[k].stringValue(), "307") << k;
    click(clip(open->defense(), "holder|defense_2"));   // a free slot does the same
    EXPECT_TRUE(lastMove()["add_self"].boolValue());
    EXPECT_EQ(delegate->sounds().back(), "stamina_button_press");
}

// A tap on an occupied card gives an officer a list of options, and each option becomes one move
// request for that card's player.
TEST_F(TowerRosterTest, AnOfficerRelocatesACardsPlayer) {
    struct Case {
        const char* option;
        const char* direction;
        const char* tower2;
    };
    // A move left or right names its direction and keeps the screen's own tower "307" as the
    // second tower; only Remove puts "1000" there.
    const Case cases[] = {{"Remove", "", "1000"}, {"Move Left", "left", "307"}, {"Move Right", "right", "307"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option);
        auto screen = show<XREmpireBattleTowerLayer>(roster(true, 3, 2, 1));
        ASSERT_TRUE(screen);
        click(clip(screen->defense(), "holder|defense_1"));
        auto lists = delegate->callsNamed("baseLayer:showSelectionList:withTitle:currentSelection:delegate:userData:");
        ASSERT_FALSE(lists.empty());
        EXPECT_EQ(lists.back().args.at(1).stringValue(), "Relocate Player");
        EXPECT_EQ(lists.back().args.at(0).count(), 6u);
        choose(screen, c.option);
        const Value m = lastMove();
        EXPECT_EQ(m["move_direction"].stringValue(), c.direction);
        // Card defense_1 is the second defender, 10 + 1, so the request must name player 11.
        EXPECT_EQ(m["target_id1"].stringValue(), "11");
        EXPECT_EQ(heroes::textOf(m["tower_id2"]), c.tower2);
        EXPECT_EQ(m["tower_formation_id"].stringValue(), "307");
        EXPECT_FALSE(m["add_self"].boolValue());
    }
    // The submissions of the three cases above are still in the list, so Cancel is checked by an
    // unchanged count and not by an empty list.
    const size_t before = dataFactory->submitted.size();
    auto screen = show<XREmpireBattleTowerLayer>(roster(true, 3, 2, 1));
    click(clip(screen->offense(), "holder|offense_0"));
    choose(screen, "Cancel");
    EXPECT_EQ(dataFactory->submitted.size(), before);
}

// Both ways to the picker end in the same callback, which tells them apart by the parameters the
// screen gave when it opened the picker. These have to come back unchanged.
TEST_F(TowerRosterTest, SwapAndAddTakeThePickersPlayerAndTower) {
    auto screen = show<XREmpireBattleTowerLayer>(roster(true, 3, 2, 0));
    ASSERT_TRUE(screen);
    click(clip(screen->defense(), "holder|defense_0"));
    choose(screen, "Swap");
    auto opened = delegate->callsNamed("dontUseBaseLayer:dontUseThisPopupId:withParams:");
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].args.at(0).stringValue(), "XREmpireBattleSelectPlayerFromAllTowersPopup");
    const Value q = opened[0].args.at(1)["params"];
    EXPECT_TRUE(q["isSwap"].boolValue());
    // The picker must report to this very screen, so the node in the delegate entry is compared by
    // address.
    EXPECT_EQ(ParentBox::childOf(opened[0].args.at(1)["delegate"]).get(), static_cast<sg::Node*>(screen.get()));
    // The picker's answer holds the player's tower one level down, under building_form_id and bid.
    const Value picked = Value::dictionary({{"player_id", "77"}, {"building_form_id", Value::dictionary({{"bid", "412"}})}});
    screen->selectPlayerFromAllTowersPopupSelectedPlayerAndParams(Value(), picked, q);
    Value m = lastMove();
    // In a swap the tapped card's player comes first, 10 from tower 307, and the picked one
    // second, 77 from tower 412.
    EXPECT_EQ(m["target_id1"].stringValue(), "10");
    EXPECT_EQ(m["target_id2"].stringValue(), "77");
    EXPECT_EQ(m["tower_id1"].stringValue(), "307");
    EXPECT_EQ(m["tower_id2"].stringValue(), "412");

    // For an officer this button opens the picker instead of adding himself at once.
    click(clip(screen->offense(), "button_holder|button"));
    opened = delegate->callsNamed("dontUseBaseLayer:dontUseThisPopupId:withParams:");
    ASSERT_EQ(opened.size(), 2u);
    const Value add = opened[1].args.at(1)["params"];
    EXPECT_FALSE(add["to_defender"].boolValue());
    screen->selectPlayerFromAllTowersPopupSelectedPlayerAndParams(Value(), picked, add);
    m = lastMove();
    // In an add the picked player is the one who moves, so he is the first target and the towers
    // run from his own, 412, to the one on screen, 307: the reverse of the swap.
    EXPECT_EQ(m["target_id1"].stringValue(), "77");
    EXPECT_EQ(m["tower_id1"].stringValue(), "412");
    EXPECT_EQ(m["tower_id2"].stringValue(), "307");
    EXPECT_FALSE(m["to_defender"].boolValue());
}

// The first roster is a plain member's with all slots taken; the reply changes the rank and both
// lists, so anything left from the first build would show.
TEST_F(TowerRosterTest, TheReplyRebuildsTheScreen) {
    auto screen = show<XREmpireBattleTowerLayer>(roster(false, 3, 3, 0));
    ASSERT_TRUE(screen);
    reply("empire_battle_move_player_action", roster(true, 3, 1, 2));
    EXPECT_TRUE(screen->viewingPlayerIsOfficer());
    // One defender and two free slots again make three cards.
    EXPECT_EQ(cards(screen->defense()).size(), 3u);
    EXPECT_EQ(cards(screen->offense()).size(), 2u);
    EXPECT_EQ(clip(screen->defense(), "button_holder|button")->linkageName(), "add_modify_btn");
    // Exactly the two sections, defenders and attackers: a rebuild that added to the old ones
    // would leave more.
    EXPECT_EQ(clip(screen->mV(), "holder")->children().size(), 2u);
    EXPECT_EQ(clip(screen->mV(), "bg")->children().size(), 1u);
}

}  // namespace

}  // namespace TowerRosterTest
