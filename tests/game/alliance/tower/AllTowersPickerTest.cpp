// The all-towers member picker: the tiers of members without a tower and
// of each tower's defenders and attackers, opening and closing a tier, and
// the pick handed back to the roster screen.

#include <gtest/gtest.h>

#include "game/alliance/tower/XREmpireBattleSelectPlayerFromAllTowersPopup.h"
#include "game/alliance/tower/XREmpireBattleTowerLayer.h"
#include "game/alliance/war/XRBattlefieldPeaceful.h"
#include "platform/foundation/Handlers.h"
#include "tests/support/FeatureFixture.h"

namespace {

Value member(int id, const char* tower, bool defender) {
    Value m = Value::dictionary({{"id", std::to_string(id)}, {"name", "m" + std::to_string(id)}, {"level", 7}, {"class", 1}});
    if (*tower) m.setObjectForKey(Value("building_form_id"), Value::dictionary({{"bid", tower}, {"slt", 1}, {"def", defender}}));
    return m;
}

Value guild(const Value& members, const char* keep = "Keep") {
    return Value::dictionary({{"members", members},
                              {"buildings", Value::array({Value::dictionary({{"id", 5}, {"name", "Empty"}, {"defender_slots", 4}}),
                                                          Value::dictionary({{"id", 7}, {"name", keep}, {"defender_slots", 6}}),
                                                          Value::dictionary({{"id", 9}, {"name", "Gate"}, {"defender_slots", 3}})})},
                              {"title", "Pick"}});
}

// Tower 7 with 4 defenders and 2 attackers, tower 9 with 1 attacker.
Value towersOnly() {
    Value m = Value::array();
    for (int i = 0; i < 4; ++i) m.append(member(10 + i, "7", true));
    for (int i = 0; i < 2; ++i) m.append(member(20 + i, "7", false));
    m.append(member(30, "9", false));
    return m;
}

struct AllTowersPickerTest : featuretest::FeatureFixture {
    std::shared_ptr<XREmpireBattleTowerLayer> tower;
    size_t requestsBefore = 0;

    void SetUp() override {
        FeatureFixture::SetUp();
        useLibraries("tests/game/alliance/home/layouts");
    }
    // The picker as xr-client opens it: the sample's tower roster (the
    // player an officer), SWAP chosen for its first defender, and the tower
    // screen's request for the picker (no reply) opened by the shell's own
    // code, the screen the one told of the pick; the guild's players come as
    // a reply.
    std::shared_ptr<XREmpireBattleSelectPlayerFromAllTowersPopup> openWith(const Value& members, const char* keep = "Keep") {
        tower = showSample<XREmpireBattleTowerLayer>();
        if (!tower) return nullptr;
        click(at(tower->defense(), "holder|defense_0"));
        const auto lists = delegate->callsNamed("baseLayer:showSelectionList:withTitle:currentSelection:delegate:userData:");
        if (lists.empty()) return nullptr;
        tower->selectionListDoneWithOptionsUserData(Value(), Value("Swap"), lists.back().args.at(4));
        settle();
        requestsBefore = delegate->sceneRequests().size();
        auto popup = openAskedPopup<XREmpireBattleSelectPlayerFromAllTowersPopup>();
        if (popup) reply("empireBattleGuildPlayersData", guild(members, keep));
        return popup;
    }
    // The requests made through the shell since the picker was asked for.
    std::vector<std::string> pickerRequests() const {
        const auto all = delegate->sceneRequests();
        return std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(std::min(requestsBefore, all.size())), all.end());
    }
    static KTMovieClipPtr at(const KTMovieClipPtr& from, const std::string& path) {
        return from ? std::dynamic_pointer_cast<KTMovieClip>(from->getChildByNameSequence(path)) : nullptr;
    }
    // Labels are not clips: read them by path.
    static std::string textAt(const KTMovieClipPtr& from, const std::string& path) {
        return from ? FeatureFixture::text(from->getChildByNameSequence(path)) : std::string();
    }
    static std::vector<float> tierYs(const KTMovieClipPtr& pane) {
        std::vector<float> out;
        for (size_t n = 0; auto tier = std::dynamic_pointer_cast<KTMovieClip>(pane->findChildByName("tier_" + std::to_string(n))); ++n)
            out.push_back(tier->position().y);
        return out;
    }
};

TEST_F(AllTowersPickerTest, TowersWithMembersStackTheirDefendersAndAttackers) {
    auto popup = openWith(towersOnly());
    ASSERT_TRUE(popup);
    EXPECT_EQ(pickerRequests(), std::vector<std::string>{"empireBattleGuildPlayersData"});
    auto pane = popup->scroll();
    EXPECT_EQ(tierYs(pane), (std::vector<float>{0, -591}));   // tower 5 has nobody: no tier
    auto keep = at(pane, "tier_0|plank");
    EXPECT_EQ(textAt(keep, "title_txt"), "KEEP");
    auto holder = at(keep, "holder");
    EXPECT_EQ(at(holder, "defender_0")->position().y, -27);
    EXPECT_EQ(at(holder, "defender_3")->position().y, -27 - 170);
    EXPECT_EQ(at(holder, "defender_3")->position().x, 9);
    EXPECT_EQ(at(holder, "attackers")->position().y, -367);
    EXPECT_EQ(at(holder, "attacker_0")->position().y, -394);
    EXPECT_EQ(at(holder, "attacker_1")->position().x, 9 + 102);
    EXPECT_EQ(textAt(holder, "defenders|txt"), "Defensive Slots (4/6)");
    EXPECT_EQ(textAt(holder, "attackers|txt"), "Offensive Slots (2)");
    EXPECT_EQ(FeatureFixture::text(popup->mV()->getChildByNameSequence("centered_contents|popup|title")), "Pick");
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

TEST_F(AllTowersPickerTest, MembersWithoutATowerComeFirstAndPickAsTower1000) {
    Value members = towersOnly();
    members.append(member(40, "", false));
    auto popup = openWith(members);
    ASSERT_TRUE(popup);
    auto pane = popup->scroll();
    EXPECT_EQ(tierYs(pane), (std::vector<float>{0, -197, -197 - 591}));
    EXPECT_EQ(textAt(pane, "tier_0|plank|title_txt"), "UNASSIGNED");
    dataFactory->submitted.clear();
    click(at(pane, "tier_0|plank|holder|defender_0"));
    // The tower screen swaps its first defender (11, of tower 3: the
    // opening params came back unchanged) with the pick, of tower 1000.
    const auto moves = submittedParams("empire_battle_move_player_action");
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0]["target_id2"].stringValue(), "40");
    EXPECT_EQ(moves[0]["tower_id2"].stringValue(), "1000");
    EXPECT_EQ(moves[0]["target_id1"].stringValue(), "11");
    EXPECT_EQ(moves[0]["tower_id1"].stringValue(), "3");
    EXPECT_EQ(delegate->callsNamed("basePopupClose:withAnimation:end:").size(), 1u);
    seconds(2);  // the shell lets the picker go once its close has played
    EXPECT_TRUE(shell->popups.empty());
    EXPECT_FALSE(popup->parent());
}

TEST_F(AllTowersPickerTest, ATierOpensAndClosesAndTheOthersFollow) {
    auto popup = openWith(towersOnly());
    ASSERT_TRUE(popup);
    auto pane = popup->scroll();
    const auto before = tierYs(pane);
    delegate->calls.clear();   // the tower screen's own taps
    auto bg = at(pane, "tier_0|plank|bg");
    click(bg);
    EXPECT_FALSE(at(pane, "tier_0|plank|holder")->isVisible());
    EXPECT_EQ(at(pane, "tier_0|plank|arrow")->currentFrameLabel(), "close");
    EXPECT_GT(tierYs(pane)[1], before[1]);
    click(bg);
    EXPECT_TRUE(at(pane, "tier_0|plank|holder")->isVisible());
    EXPECT_EQ(tierYs(pane), before);
    EXPECT_EQ(delegate->sounds(), (std::vector<std::string>{"click", "click"}));
}

// ---- the picker drawn ----------------------------------------------------------------------------

struct AllTowersPickerDrawingTest : AllTowersPickerTest {
    AllTowersPickerDrawingTest() { drawRealPixels(); }
};

// Closing the first tower's tier hides its cards and lifts the next tier
// into view; opening it again draws the cards where they were.
TEST_F(AllTowersPickerDrawingTest, AClosedTierHidesItsCardsAndTheNextMovesUp) {
    auto popup = openWith(towersOnly());
    ASSERT_TRUE(popup);
    hangFromTop();
    auto pane = popup->scroll();
    auto middle = [&](const std::string& card) {
        const sg::Rect r = worldBounds(at(pane, card + "|face"));
        return sg::Point{r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2};
    };
    const sg::Color3B card{70, 140, 240};
    // The Keep's fourth defender, on its second row; the Gate's attacker.
    const sg::Point fourth = middle("tier_0|plank|holder|defender_3");
    gfx::Image image = drawn();
    EXPECT_TRUE(colourIs(pixelAt(image, fourth), card));
    EXPECT_LT(middle("tier_1|plank|holder|attacker_0").y, 0);

    auto bg = at(pane, "tier_0|plank|bg");
    click(bg);
    image = drawn();
    EXPECT_FALSE(colourIs(pixelAt(image, fourth), card, 40));
    const sg::Point gate = middle("tier_1|plank|holder|attacker_0");
    EXPECT_GT(gate.y, 0);
    EXPECT_TRUE(colourIs(pixelAt(image, gate), card));

    click(bg);
    image = drawn();
    EXPECT_TRUE(colourIs(pixelAt(image, fourth), card));
}

}  // namespace

// A tower's name outside ASCII heads its tier in capitals letter by letter.
TEST_F(AllTowersPickerTest, ATowerNameOutsideAsciiHeadsItsTierInCapitals) {
    auto popup = openWith(towersOnly(), "Château d'épée");
    ASSERT_TRUE(popup);
    EXPECT_EQ(textAt(popup->scroll(), "tier_0|plank|title_txt"), "CHÂTEAU D'ÉPÉE");
}
