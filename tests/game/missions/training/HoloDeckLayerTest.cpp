// The training level: which buildings show and take taps, the hero slider
// with its health bars, the packs, quitting and the objective popup.

#include "game/missions/training/XRHoloDeckLayer.h"
#include "platform/foundation/Json.h"
#include "tests/support/FeatureFixture.h"

namespace {

// A level of player 7 made at 100: buildings by formation, heroes as given.
Value levelView(const char* buildingsRow0, const char* heroes, const char* extra = "") {
    // The keys "7_100" are player_id 7 and created_at 100 joined by an underscore, so they must
    // change together with those two fields. The caller's buildings fill row "0" and the other two
    // rows stay empty. The extra text goes in last, just before the closing brace, so it must
    // start with a comma; a key it repeats, such as "class", has to win over the earlier one,
    // which the cases passing extra fields count on.
    std::string json = std::string(R"({"active":true,"collected":false,"level_id":3,"campaign_id":1,"class":1,
      "sniper_view":true,"tokens":4,"max_tokens":10,"level_number":3,"level_name":"Docks","player_id":7,
      "created_at":100,"data":{"battle_data":{"7_100":{"0":)") + buildingsRow0 + R"(,"1":[],"2":[]}}},
      "power_data":{"7_100":{"health_packs":1,"token_packs":0}},
      "powers_data":{"7_100":{"health_packs":5,"token_packs":2}},
      "general_snapshots":)" + heroes + R"(,"current_general_snapshot":{"player_info":{"general_id":22}})" + extra + "}";
    return parseJson(json);
}

// One plain, one hidden and one unusable building, listed from column 2 down to column 0, so that
// they land in slot_1, slot_2 and slot_3 in this order. Each building's three symbols have
// different names, so the linkage name of the clip on the field tells which one was chosen.
const char* kBuildings = R"([{"building":{"formation_id":"0_2","move_clip_def":"bunker","hidden_move_clip_def":"bunker_hidden",
      "specop_move_clip_def":"bunker_specop"}},
    {"building":{"formation_id":"0_1","hidden":true,"move_clip_def":"tower","hidden_move_clip_def":"tower_hidden",
      "specop_move_clip_def":"tower_specop"}},
    {"building":{"formation_id":"0_0","unusable":true,"move_clip_def":"tower","hidden_move_clip_def":"tower_hidden",
      "specop_move_clip_def":"tower_specop"}}])";

// Three health cases: half full (300 of 600), fallen (0 of 600), and a maximum of 0, which must
// not be divided by. The second hero has general_id 22, the one levelView names as current. The
// ids under general_info (501 to 503) differ from the general_ids (21 to 23), so a test can tell
// which of them a request carries.
const char* kHeroes = R"([
  {"general_small_img":"placeholder/panel.png","general_rarity":2,"health":300,"health_max":600,"class":1,
   "general_info":[{"id":501}],"player_info":{"general_id":21}},
  {"general_small_img":"placeholder/panel.png","general_rarity":3,"health":0,"health_max":600,"class":2,
   "general_info":[{"id":502}],"player_info":{"general_id":22}},
  {"general_small_img":"placeholder/panel.png","general_rarity":1,"health":5,"health_max":0,"class":3,
   "general_info":[{"id":503}],"player_info":{"general_id":23}}])";

// Opens training levels and reads back what they asked of the shell. The delegate's call list
// keeps growing through a test, also when a second screen is opened, so counts taken from asked()
// are running totals.
struct HoloDeckTest : featuretest::FeatureFixture {
    void SetUp() override {
        FeatureFixture::SetUp();
        useLibraries("tests/game/missions/training/layouts");
        library("pop_ups/popups.xml", xrtest::readWholeFile(xrtest::sourceTree() / "tests/game/shell/layouts/popups.txt"));
    }
    // Runs 20 frames after opening, so that the checks see the level once its first frames have
    // played. A screen that failed to open comes back as null without running any, for the
    // caller's ASSERT_TRUE to report.
    std::shared_ptr<XRHoloDeckLayer> showLevel(const Value& view) {
        auto screen = show<XRHoloDeckLayer>(view);
        if (screen) frames(20);
        return screen;
    }
    // The path names nested children, parted by "|". The result is null for a null root, for a
    // missing child and for a child that is not a KTMovieClip, so a test that uses it directly
    // needs the path to exist in the layout.
    static std::shared_ptr<KTMovieClip> at(const std::shared_ptr<KTMovieClip>& root, const std::string& path) {
        return root ? std::dynamic_pointer_cast<KTMovieClip>(root->getChildByNameSequence(path)) : nullptr;
    }
    static std::string textAt(const std::shared_ptr<KTMovieClip>& root, const std::string& path) {
        return root ? text(root->getChildByNameSequence(path)) : std::string();
    }
    // Gathers, in call order, the parameters of each scene request for this id. A scene can be
    // requested with or without parameters; the short form adds a nil Value, so the size of the
    // result is the number of requests whichever form was used.
    std::vector<Value> asked(const std::string& id) const {
        std::vector<Value> out;
        for (const auto& c : delegate->calls)
            if ((c.name == "baseLayer:getSceneInformation:withParams:" || c.name == "baseLayer:getSceneInformation:") &&
                c.args[0].stringValue() == id)
                out.push_back(c.args.size() > 1 ? c.args[1] : Value());
        return out;
    }
};

}  // namespace

TEST_F(HoloDeckTest, WhoSeesWhichBuildingAndWhichTakeTaps) {
    // "unusable" outranks "hidden": the last row sets both for a viewer who sees hidden buildings,
    // and still gets the hidden symbol and no tap. With "hidden" alone, the viewer decides: one
    // who sees it gets the specop symbol and may tap, another gets the hidden symbol and may not.
    // A key left out counts as false, as "unusable" does in the first row.
    struct Case {
        const char* building;
        bool seesHidden;
        const char* symbol;
        bool taps;
    } cases[] = {
        {R"({"hidden":false})", false, "move_clip_def", true},
        {R"({"hidden":true})", true, "specop_move_clip_def", true},
        {R"({"hidden":true})", false, "hidden_move_clip_def", false},
        {R"({"unusable":true})", true, "hidden_move_clip_def", false},
        {R"({"unusable":true,"hidden":true})", true, "hidden_move_clip_def", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.building);
        const Value b = parseJson(c.building);
        EXPECT_EQ(XRHoloDeckLayer::symbolForBuilding(b, c.seesHidden), c.symbol);
        EXPECT_EQ(XRHoloDeckLayer::buildingIsTappable(b, c.seesHidden), c.taps);
    }
    // A formation id is row_column, and the columns run backwards across the slots. The expected
    // values fit row * 3 + 3 - column: "0_2" gives 0 + 3 - 2 = 1 and "2_0" gives 6 + 3 - 0 = 9. An
    // id outside the three by three grid gives an empty name.
    EXPECT_EQ(XRHoloDeckLayer::slotForFormation("0_2"), "slot_1");
    EXPECT_EQ(XRHoloDeckLayer::slotForFormation("2_0"), "slot_9");
    EXPECT_EQ(XRHoloDeckLayer::slotForFormation("3_3"), "");
}

TEST_F(HoloDeckTest, ASpecOpWithSniperViewTapsAHiddenBuildingIntoTheTowerScreen) {
    // levelView's defaults, class 1 with "sniper_view" true, are what make this viewer see hidden
    // buildings.
    auto screen = showLevel(levelView(kBuildings, kHeroes));
    ASSERT_TRUE(screen);
    auto field = screen->battleField();
    ASSERT_TRUE(field);
    EXPECT_EQ(at(field, "slot_1|building")->linkageName(), "bunker");
    EXPECT_EQ(at(field, "slot_2|building")->linkageName(), "tower_specop");
    EXPECT_EQ(at(field, "slot_3|building")->linkageName(), "tower_hidden");
    // The unusable building comes first, while no request has been made yet, so the empty list
    // proves that its tap did nothing.
    click(at(field, "slot_3|hitbox"));
    EXPECT_TRUE(asked("XREmpireBattleTowerWarLayer").empty());
    click(at(field, "slot_2|hitbox"));
    ASSERT_EQ(asked("XREmpireBattleTowerWarLayer").size(), 1u);
    // The tower is named by its formation id and not by its slot: slot_2 sends "0_1". The campaign
    // goes as a string with a prefix, so campaign_id 1 becomes "campaign_1".
    EXPECT_EQ(asked("XREmpireBattleTowerWarLayer")[0],
              Value::dictionary({{"level", "level_3"}, {"campaign", "campaign_1"}, {"tower_formation_id", "0_1"},
                                 {"empire_id", "732536211"}, {"holodeck", 1}}));
    EXPECT_EQ(delegate->sounds().back(), "select_hero");
    // The parameters for coming back to this level name the same level and campaign as the tower
    // request, with "from_back" added.
    EXPECT_EQ(screen->layerGetBackParams(),
              Value::dictionary({{"level", "level_3"}, {"campaign", "campaign_1"}, {"from_back", true}}));
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());

    // Another class sees the hidden one plain hidden and cannot tap it.
    auto brawler = showLevel(levelView(kBuildings, kHeroes, R"(,"class":2)"));
    // "sniper_view" is still true in this view and the class alone has changed, so the view flag
    // is not enough to see a hidden building.
    EXPECT_EQ(at(brawler->battleField(), "slot_2|building")->linkageName(), "tower_hidden");
    click(at(brawler->battleField(), "slot_2|hitbox"));
    // Still 1: that is the first screen's request, kept in the shared call list. A tap that got
    // through here would make it 2.
    EXPECT_EQ(asked("XREmpireBattleTowerWarLayer").size(), 1u);
}

TEST_F(HoloDeckTest, TheSliderGreysTheFallenAndLocksTheEmptySlots) {
    auto screen = showLevel(levelView("[]", kHeroes));
    ASSERT_TRUE(screen);
    auto slider = at(screen->mV(), "bottom|hero_container");
    // Slots count from 1 in the order of the hero list. The current hero's general_id 22 belongs
    // to the second entry, hence slot 2.
    EXPECT_EQ(screen->selectedSlot(), 2);
    // The bar's horizontal scale is health over maximum: 300 / 600 = 0.5.
    EXPECT_FLOAT_EQ(at(slider, "hero_1|health_bar")->scaleX(), 0.5f);
    EXPECT_FLOAT_EQ(at(slider, "hero_3|health_bar")->scaleX(), 0.0f);  // no positive maximum
    EXPECT_TRUE(at(slider, "hero_2|hero_icon_holder|lt_holder")->grayscale());
    EXPECT_TRUE(at(slider, "hero_2|frame_holder")->grayscale());
    EXPECT_FALSE(at(slider, "hero_1|hero_icon_holder|lt_holder")->grayscale());
    // Three heroes leave slots 4 and 5 without one: these show the lock and hide their health bar.
    for (int n : {4, 5}) {
        EXPECT_TRUE(slider->getChildByNameSequence("hero_" + std::to_string(n) + "|hero_locked")->isVisible()) << n;
        EXPECT_FALSE(at(slider, "hero_" + std::to_string(n) + "|health_bar")->isVisible()) << n;
    }
    // This hero is both fallen and the one in play, and its tap must send nothing. The check comes
    // before the tap on hero_1, while the list of submitted requests is still empty.
    click(at(slider, "hero_2|hero_icon_holder|lt_holder"));
    EXPECT_TRUE(dataFactory->submitted.empty());
    click(at(slider, "hero_1|hero_icon_holder|lt_holder"));
    ASSERT_EQ(dataFactory->submittedIds(), std::vector<std::string>{"holodeck_switch_hero"});
    // The switch sends the id from the hero's first "general_info" entry, 501, and not the
    // general_id 21 by which the current hero is matched.
    EXPECT_EQ(dataFactory->submitted[0].second, Value::dictionary({{"hero_id", 501}}));

    // Packs: shown by "power_data", counted by "powers_data".
    auto top = screen->header();
    EXPECT_TRUE(at(top, "health_pack")->isVisible());
    // The 5 comes from "powers_data"; "power_data" says 1 for the same pack, which is enough to
    // show it.
    EXPECT_EQ(textAt(top, "health_pack|amount|info_txt_wrapper|txt"), "5");
    EXPECT_EQ(textAt(top, "health_pack|bonus|txt"), "1000");
    // "power_data" has 0 token packs, so the pack stays hidden although "powers_data" counts 2.
    EXPECT_FALSE(at(top, "token_pack")->isVisible());
    EXPECT_EQ(textAt(top, "level_txt"), "LEVEL: 3");
    EXPECT_EQ(textAt(screen->mV(), "bottom|tokens_wrapper|amount_txt_wrapper|txt"), "4/10");
    click(at(top, "health_pack"));
    EXPECT_EQ(dataFactory->submittedIds().back(), "holodeck_health_refill");

    // The switch reply rebuilds the slider around its current hero.
    replyResults("holodeck_switch_hero",
            parseJson(R"({"holodeck_switch_hero":{"all_heroes":[{"health":600,"health_max":600,"general_info":[{"id":9}],
              "player_info":{"general_id":9}}],"current_hero":{"player_info":{"general_id":9}},"player_stats":{"class":2}}})"));
    // The reply's one hero, general_id 9, is also its current hero, so the selection moves from
    // slot 2 to slot 1. The class is now 2, from the reply's "player_stats", where the level was
    // opened with 1.
    EXPECT_EQ(screen->selectedSlot(), 1);
    EXPECT_EQ(screen->classID(), 2);
    // Slot 2 held a hero before the reply, so a rebuild must also put locks back on slots that
    // have become empty.
    EXPECT_TRUE(slider->getChildByNameSequence("hero_2|hero_locked")->isVisible());
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

// Grey is for a hero at exactly 0 health; one below 0 keeps its colours,
// and neither takes a tap.
TEST_F(HoloDeckTest, OnlyAHeroAtExactlyZeroHealthIsGreyed) {
    // The level's current hero is still general_id 22, the second one here. The hero at -20 is
    // therefore not the one in play, and its ignored tap comes from its health.
    const char* heroes = R"([
      {"general_small_img":"placeholder/panel.png","general_rarity":2,"health":-20,"health_max":600,"class":1,
       "general_info":[{"id":501}],"player_info":{"general_id":21}},
      {"general_small_img":"placeholder/panel.png","general_rarity":3,"health":0,"health_max":600,"class":2,
       "general_info":[{"id":502}],"player_info":{"general_id":22}}])";
    auto screen = showResults<XRHoloDeckLayer>(Value::dictionary({{"XRHoloDeckLayer", levelView("[]", heroes)}}));
    ASSERT_TRUE(screen);
    frames(20);
    auto slider = at(screen->mV(), "bottom|hero_container");
    EXPECT_FALSE(at(slider, "hero_1|hero_icon_holder|lt_holder")->grayscale());
    EXPECT_FALSE(at(slider, "hero_1|frame_holder")->grayscale());
    EXPECT_TRUE(at(slider, "hero_2|hero_icon_holder|lt_holder")->grayscale());
    EXPECT_TRUE(at(slider, "hero_2|frame_holder")->grayscale());
    // Both taps go through the same holder that sends a switch for a living hero who is not in
    // play, so the empty list of requests below means they were refused.
    for (const char* slot : {"hero_1", "hero_2"}) click(at(slider, std::string(slot) + "|hero_icon_holder|lt_holder"));
    EXPECT_TRUE(dataFactory->submitted.empty());
}

// The shell's pane scrolls over the whole level, from its top bar to its
// footer, and the battlefield goes into the level's scrolling part; the
// home button leaves for the map at once, without asking.
TEST_F(HoloDeckTest, TheShellScrollsOverTheWholeLevelAndHomeLeavesForTheMap) {
    auto screen = showLevel(levelView(kBuildings, kHeroes));
    ASSERT_TRUE(screen);
    // The level stands from 0 down to -340: the pane's content is c = -340 - 340,
    // its view starts at c + 340 and is -c high.
    const auto height = delegate->callsNamed("baseLayer:setScrollContentHeight:andGotoOrigin:");
    ASSERT_EQ(height.size(), 1u);
    EXPECT_EQ(height[0].args, (std::vector<Value>{Value(-680.0f), Value(true)}));
    const auto rect = delegate->callsNamed("baseLayer:setScrollViewRect:");
    ASSERT_EQ(rect.size(), 1u);
    EXPECT_EQ(rect[0].args[0], featuretest::rectValue({{0, -340}, {320, 680}}));
    auto contents = at(screen->mV(), "scroll_building|contents");
    ASSERT_TRUE(contents);
    // The building hitboxes lie inside this clip, so it and its children must take touches for a
    // building to be tapped.
    EXPECT_TRUE(contents->mouseEnabled() && contents->mouseChildren());
    EXPECT_EQ(screen->battleField(), at(contents, "battlefield|empire_enemy"));

    EXPECT_TRUE(asked("XRTrialvaultLayer").empty());
    click(at(screen->header(), "home_btn"));
    ASSERT_EQ(asked("XRTrialvaultLayer").size(), 1u);
    // Nil means the map was asked for without parameters; asked() gives a nil Value for that form.
    EXPECT_TRUE(asked("XRTrialvaultLayer")[0].isNil());
    // The whole list of sounds is compared, so this also checks that opening the level played
    // none.
    EXPECT_EQ(delegate->sounds(), std::vector<std::string>{"cancel_and_back_button_press"});
    // Neither a popup nor a request to the server: this sets the home button apart from
    // "back_btn", which asks first.
    EXPECT_FALSE(delegate->called("baseLayer:showGenericPopup:"));
    EXPECT_TRUE(dataFactory->submitted.empty());
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

TEST_F(HoloDeckTest, QuittingConfirmsAndOnlyASuccessfulReplyLeaves) {
    auto screen = showLevel(levelView("[]", kHeroes));
    ASSERT_TRUE(screen);
    EXPECT_TRUE(asked("XRTrialvaultLayer").empty());
    click(at(screen->mV(), "bottom|back_btn"));
    const auto popups = delegate->callsNamed("baseLayer:showGenericPopup:");
    ASSERT_EQ(popups.size(), 1u);
    // The popup carries the name of the quit request as its close action. The test does not press
    // the popup's button but goes straight on to the server's replies to that request.
    EXPECT_EQ(popups[0].args[0]["close_action"], Value("holodeck_quit_level"));
    EXPECT_EQ(popups[0].args[0]["yes_override"], Value("QUIT"));
    // A refused quit keeps the player in the level. It is answered first, so that the single map
    // request counted after the second reply can come from the successful one alone.
    replyResults("holodeck_quit_level", parseJson(R"({"holodeck_quit_level":{"success":false}})"));
    EXPECT_TRUE(asked("XRTrialvaultLayer").empty());
    replyResults("holodeck_quit_level", parseJson(R"({"holodeck_quit_level":{"success":true}})"));
    EXPECT_EQ(asked("XRTrialvaultLayer").size(), 1u);

    // A level over and collected asks for the map at once.
    showLevel(levelView("[]", kHeroes, R"(,"active":false,"collected":true)"));
    // One request from the quit above and one from this level. The second comes without a tap or a
    // reply, from opening the level alone.
    EXPECT_EQ(asked("XRTrialvaultLayer").size(), 2u);
}

TEST_F(HoloDeckTest, TheObjectivePopupShowsThePointsAndATapLeavesForTheMap) {
    // The sample's points agree with each other: 950 for kills, less 50 for damage, plus 0 for
    // tokens, make 900. The damage is given as a positive number and the popup puts the minus sign
    // before it.
    auto popup = show<XRHoloDeckObjectivePopup>(parseJson(R"({"total_points":900,"kill_points":950,"damage_points":50,
      "token_points":0,"medal":"GOLD","reward":"Well done","rewards":[{"name":"Cash","amount":"x100"}]})"));
    ASSERT_TRUE(popup);
    auto points = at(popup->mV(), "centered_contents|popup|rewardScroll|rewards_scroll_contents");
    EXPECT_EQ(textAt(points, "objective_txt_holder|total_txt"), "TOTAL POINTS: 900");
    EXPECT_EQ(textAt(points, "objective_txt_holder|damage_txt"), "DMG PENALTY: -50");
    // The one entry of "rewards" fills slot_1, and the title of the slot after it must stay empty.
    EXPECT_EQ(textAt(points, "winners|slot_1|title_txt"), "Cash");
    EXPECT_EQ(textAt(points, "winners|slot_2|title_txt"), "");
    // The tap goes to the popup's root and has two effects, closing the popup and asking for the
    // map. Playing out to the last frame has the first effect without the second.
    click(popup->mV());
    EXPECT_TRUE(delegate->called("basePopupClose:"));
    EXPECT_EQ(asked("XRTrialvaultLayer").size(), 1u);
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

// A lone hero is the one in play: its slot is selected and takes no tap (no
// switch to ask for), and the four slots after it stand locked.
TEST_F(HoloDeckTest, ALoneHeroTakesNoTapAndTheOtherSlotsStandLocked) {
    // The level still names general_id 22 as current, and this list holds 21 alone. Slot 1 must be
    // selected even so, and being selected is what keeps this living hero from sending a switch.
    const char* lone = R"([{"general_small_img":"placeholder/panel.png","general_rarity":2,"health":300,"health_max":600,
      "class":1,"general_info":[{"id":501}],"player_info":{"general_id":21}}])";
    auto screen = showLevel(levelView("[]", lone));
    ASSERT_TRUE(screen);
    auto slider = at(screen->mV(), "bottom|hero_container");
    EXPECT_EQ(screen->selectedSlot(), 1);
    EXPECT_FALSE(slider->getChildByNameSequence("hero_1|hero_locked")->isVisible());
    EXPECT_FLOAT_EQ(at(slider, "hero_1|health_bar")->scaleX(), 0.5f);
    for (int n = 2; n <= 5; ++n) {
        EXPECT_TRUE(slider->getChildByNameSequence("hero_" + std::to_string(n) + "|hero_locked")->isVisible()) << n;
        EXPECT_FALSE(at(slider, "hero_" + std::to_string(n) + "|health_bar")->isVisible()) << n;
    }
    click(at(slider, "hero_1|hero_icon_holder|lt_holder"));
    EXPECT_TRUE(dataFactory->submitted.empty());
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

// Six heroes fill all five slots, none locked, each with its own health; the
// sixth has no slot, and the fifth takes taps like the others.
TEST_F(HoloDeckTest, SixHeroesFillAllFiveSlots) {
    // Hero k has 100 * k health of 1000, so slot n must show a bar of 0.1 * n, and a hero put in
    // the wrong slot would show. The two ids are 600 + k and 30 + k, again different, so that the
    // fifth hero's switch must send 605 and not 35.
    std::string heroes = "[";
    for (int k = 1; k <= 6; ++k) {
        if (k > 1) heroes += ",";
        heroes += R"({"general_small_img":"placeholder/panel.png","general_rarity":1,"health":)" + std::to_string(100 * k) +
                  R"(,"health_max":1000,"class":2,"general_info":[{"id":)" + std::to_string(600 + k) +
                  R"(}],"player_info":{"general_id":)" + std::to_string(30 + k) + "}}";
    }
    heroes += "]";
    auto screen = showLevel(levelView("[]", heroes.c_str()));
    ASSERT_TRUE(screen);
    auto slider = at(screen->mV(), "bottom|hero_container");
    // The loop ends at 5, the number of slots on the slider; the sixth hero is in the data to
    // check that one too many does no harm to the others.
    for (int n = 1; n <= 5; ++n) {
        const std::string slot = "hero_" + std::to_string(n);
        EXPECT_FALSE(slider->getChildByNameSequence(slot + "|hero_locked")->isVisible()) << n;
        EXPECT_TRUE(at(slider, slot + "|health_bar")->isVisible()) << n;
        EXPECT_FLOAT_EQ(at(slider, slot + "|health_bar")->scaleX(), 0.1f * static_cast<float>(n)) << n;
    }
    click(at(slider, "hero_5|hero_icon_holder|lt_holder"));
    ASSERT_EQ(dataFactory->submittedIds(), std::vector<std::string>{"holodeck_switch_hero"});
    EXPECT_EQ(dataFactory->submitted[0].second, Value::dictionary({{"hero_id", 605}}));
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

// The objective popup stays up once open; played out to its last frame it
// closes itself, once, and leaves the player where they are.
TEST_F(HoloDeckTest, TheObjectivePopupClosesItselfAtItsLastFrame) {
    // With the total as its single field, the popup must still open and report no misses.
    auto popup = show<XRHoloDeckObjectivePopup>(parseJson(R"({"total_points":900})"));
    ASSERT_TRUE(popup);
    const auto root = popup->mV();
    ASSERT_TRUE(root);
    // Time alone must not close the popup: after 40 frames without a tap it is still open.
    frames(40);
    EXPECT_FALSE(delegate->called("basePopupClose:"));
    // Playing on from the "close" label brings the timeline to its last frame within the 40 frames
    // that follow, and reaching that frame is what closes the popup.
    root->gotoAndPlay(Value("close"));
    frames(40);
    EXPECT_EQ(delegate->callsNamed("basePopupClose:").size(), 1u);
    // The same section is played a second time, so the last frame is reached again; the count must
    // stay at 1, or the shell would be told twice to close one popup.
    root->gotoAndPlay(Value("close"));
    frames(40);
    EXPECT_EQ(delegate->callsNamed("basePopupClose:").size(), 1u);
    EXPECT_TRUE(asked("XRTrialvaultLayer").empty());
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}
