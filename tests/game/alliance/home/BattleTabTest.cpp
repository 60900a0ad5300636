// The battle tab between wars: the field of nine buildings with its clips
// under construction, the countdown to the next war, the building options
// asked for by a tap, the move grid with its swap request, and the war
// times popup opened by EDIT.

#include "framework/display/input/KTMovieClipHelper.h"
#include "game/alliance/tower/XREmpireBattleBuildingOptionsPopup.h"
#include "game/alliance/war/XRBattlefieldPeaceful.h"
#include "platform/foundation/Clock.h"
#include "tests/game/alliance/home/EmpireFixture.h"

namespace BattleTabTest {

using namespace empiretest;

namespace {

// The battle tab's reply as the server sends it for alliance 12, "Dockers"
// (14-3, 24/30, the player an officer), its next war at 2:00 PM PST, the
// countdown given. Slot n holds the building of formation "10n" of the
// kind, unless the kind is empty.
Value battleView(const std::vector<const char*>& kinds, const Value& timerCount = Value::null()) {
    Value info = Value::dictionary();
    for (size_t i = 0; i < kinds.size(); ++i) {
        const std::string slot = "slot_" + std::to_string(i + 1);
        if (*kinds[i] == 0) info.setObjectForKey(Value(slot), Value::dictionary());
        else
            info.setObjectForKey(Value(slot), Value::dictionary({{"building", Value::dictionary({{"type_id", kinds[i]},
                                                                                             {"formation_id", std::to_string(101 + i)}})}}));
    }
    const Value display = Value::dictionary(
        {{"next_hour", 14},
         {"next", timerCount},
         {"zones", Value::dictionary({{"short_name", "PST"}})},
         {"slots", Value::array({Value::dictionary({{"key", 2}, {"text", "2:00 AM"}}), Value::dictionary({{"key", 14}, {"text", "2:00 PM"}})})}});
    return Value::dictionary({{"empire_data_own", Value::dictionary({{"id", "12"},
                                                                     {"name", "Dockers"},
                                                                     {"wins", 14},
                                                                     {"losses", 3},
                                                                     {"is_officer", true},
                                                                     {"img", "placeholder/disc_blue"},
                                                                     {"count", "24/30"}})},
                              {"next_battle", Value::dictionary({{"display", display}})},
                              {"battle_data", Value::dictionary({{"12", info}})}});
}
// The buildings of the reply's own alliance.
Value buildingsOf(const Value& entry) { return entry["battle_data"]["12"]; }

Value nine() { return battleView({"main", "bunker", "sniper", "hospital", "armory", "research", "nuke", "normal", "main"}); }

// The buildings library: each symbol with scaffolding and smoke that show
// their state by label; the hospital is drawn blue.
const char* kBuildings = R"(fps 30
symbol panel bitmap src=placeholder/panel.png width=32 height=32
symbol blue bitmap src=placeholder/disc_blue.png width=32 height=32
symbol scaffolding clip
  child art panel
timeline scaffolding 3
  actions
    action 0 stop
    action 1 stop
    action 2 stop
  labels
    label 1 intro
symbol construction clip
  child art panel
timeline construction 3
  actions
    action 0 stop
    action 1 stop
    action 2 stop
  labels
    label 1 start_smoke
    label 2 stop_smoke
symbol building_hospital clip export=1
  child scaffolding scaffolding
  child construction construction
  child art blue
symbol building_warehouse clip export=1
  child scaffolding scaffolding
  child construction construction
symbol building_warehouse_constructing clip export=1
  child scaffolding scaffolding
  child construction construction
)";

struct BattleTabTest : EmpireTest {
    void SetUp() override {
        EmpireTest::SetUp();
        library("empire_battle_buildings/empire_battle_buildings.xml", kBuildings);
        xrtest::copyPlaceholders(root / "empire_battle_buildings");
    }
    // The alliance screen, then its battle tab answered with the reply.
    std::shared_ptr<XREmpireLayer> openBattle(const Value& entry) {
        auto screen = showHome(homeView(members(1)));
        if (screen) reply("empireBattleHomeData", entry);
        return screen;
    }
    std::shared_ptr<XRBattlefieldPeaceful> field(const std::shared_ptr<XREmpireLayer>& s) { return s->battleSegment(); }
    KTMovieClipPtr area(const std::shared_ptr<XREmpireLayer>& s, int n) {
        return at(field(s), "battlefield|click_" + std::to_string(n));
    }
    KTMovieClipPtr grid(const std::shared_ptr<XREmpireLayer>& s, int n) { return at(field(s), "slot_" + std::to_string(n)); }
    // The building clip slot n of the field shows.
    KTMovieClipPtr building(const std::shared_ptr<XREmpireLayer>& s, int n) {
        return at(field(s), "battlefield|slot_" + std::to_string(n) + "|holder|building");
    }
    // The building clip of a field whose only building is of the kind.
    KTMovieClipPtr fieldOfOne(const char* kind) {
        auto screen = openBattle(battleView({kind}));
        if (!screen) return nullptr;
        settle();
        return building(screen, 1);
    }
    // A tap on slot n's building, then RELOCATE in the options popup that
    // the tap asked for, opened with the parameters it was asked with.
    void relocate(const std::shared_ptr<XREmpireLayer>& s, int n) {
        click(area(s, n));
        const auto asked = sceneParams("XREmpireBattleBuildingOptionsPopup");
        ASSERT_FALSE(asked.empty());
        auto popup = show<XREmpireBattleBuildingOptionsPopup>(asked.back());
        ASSERT_TRUE(popup);
        click(popup->mV()->getChildByNameSequence("move_building_btn|btn"));
        EXPECT_TRUE(delegate->called("basePopupClose:"));
        settle();
    }
    // A long wait with no frames, then three seconds of frames: a tick
    // comes at most a second into them.
    void jump(double s) {
        loop->advance(s - 3);
        seconds(3);
    }
};

TEST_F(BattleTabTest, TheHeaderAndTheFixedTextsShowTheAlliance) {
    auto screen = openBattle(nine());
    ASSERT_TRUE(screen);
    auto segment = field(screen);
    ASSERT_TRUE(segment);
    EXPECT_EQ(textAt(segment, "header_1|name_txt"), "Dockers");
    EXPECT_EQ(textAt(segment, "header_1|info_txt"), "(14-3)");
    EXPECT_EQ(textAt(segment, "header_1|info_txt_2"), "2:00 PM");
    EXPECT_EQ(textAt(segment, "header_1|members_1|info_txt|txt"), "24/30");
    EXPECT_EQ(textAt(segment, "header_1|next_battle_txt"), "NEXT BATTLE:");
    EXPECT_EQ(textAt(segment, "header_1|edit_btn|btn|txt"), "EDIT");
    EXPECT_EQ(textAt(segment, "relocate_header|txt"), "SELECT NEW LOCATION");
    EXPECT_EQ(textAt(segment, "move_player_header|txt"), "SELECT BUILDING TO MOVE");
    EXPECT_EQ(textAt(segment, "slot_7|txt"), "7");
    EXPECT_EQ(screen->layerGetBackIdentifier(), "empireBattleHomeData");
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

TEST_F(BattleTabTest, ThePreBattleCountdownAsksForTheWarOnceAtZero) {
    for (const Value& none : {Value::null(), Value(0)}) {
        auto screen = openBattle(battleView({"main"}, none));
        ASSERT_TRUE(screen);
        EXPECT_FALSE(screen->preBattleTimer());
    }
    auto screen = openBattle(battleView({"main"}, Value(5)));
    ASSERT_TRUE(screen);
    ASSERT_TRUE(screen->preBattleTimer());
    const std::string first = textAt(field(screen), "header_1|time_txt");
    EXPECT_TRUE(first == "5s" || first == "4s") << first;
    seconds(2.2);
    const std::string later = textAt(field(screen), "header_1|time_txt");
    EXPECT_TRUE(later == "3s" || later == "2s") << later;
    EXPECT_TRUE(sceneParams("XREmpireBattleWarLayer").empty());
    jump(10);
    const auto asked = sceneParams("XREmpireBattleWarLayer");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_TRUE(asked[0].hasKey("time_zone_offset"));
}

TEST_F(BattleTabTest, ATapOnABuildingAsksForItsOptionsWithTheSlotsParameters) {
    auto screen = openBattle(nine());
    ASSERT_TRUE(screen);
    click(area(screen, 4));
    EXPECT_EQ(delegate->sounds(), std::vector<std::string>{"stamina_button_press"});
    const auto asked = sceneParams("XREmpireBattleBuildingOptionsPopup");
    ASSERT_EQ(asked.size(), 1u);
    const Value p = asked[0];
    EXPECT_EQ(p["data"]["building"]["type_id"].stringValue(), "hospital");
    EXPECT_EQ(p["slotNumber"].longValue(), 4);
    EXPECT_TRUE(p["isOfficer"].boolValue());
    EXPECT_EQ(p["empire_id"].stringValue(), "12");
    EXPECT_EQ(ParentBox::childOf(p["delegate"]).get(), static_cast<sg::Node*>(screen.get()));
}

TEST_F(BattleTabTest, RelocatingShowsTheGridAndSwapsWithTheTargetSlot) {
    auto screen = openBattle(nine());
    ASSERT_TRUE(screen);
    relocate(screen, 2);
    EXPECT_EQ(field(screen)->currentFrameLabel(), "new_location_menu");
    EXPECT_EQ(colourAt(grid(screen, 2), "txt"), (sg::Color3B{166, 166, 166}));
    EXPECT_EQ(colourAt(grid(screen, 7), "txt"), (sg::Color3B{0, 0, 0}));

    delegate->calls.clear();
    click(area(screen, 5));   // buildings do nothing while the grid shows
    EXPECT_TRUE(delegate->calls.empty());

    click(grid(screen, 7));
    const auto sent = submittedParams("empire_battle_swap_buildings_action");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["tower_id1"].stringValue(), "102");
    EXPECT_EQ(sent[0]["tower_id2"].stringValue(), "107");
    EXPECT_TRUE(sent[0].hasKey("time_zone_offset"));
    EXPECT_EQ(delegate->sounds(), std::vector<std::string>{"click"});

    delegate->calls.clear();
    click(grid(screen, 3));   // the grid is off again
    EXPECT_EQ(submittedParams("empire_battle_swap_buildings_action").size(), 1u);

    // The reply reinstalls the field from its view, where slot 7 now holds
    // the moved building; its buildings answer taps again.
    Value swapped = nine();
    const Value info = buildingsOf(swapped);
    const Value second = info["slot_2"], seventh = info["slot_7"];
    info.setObjectForKey(Value("slot_2"), seventh);
    info.setObjectForKey(Value("slot_7"), second);
    reply("empire_battle_swap_buildings_action", swapped);
    EXPECT_EQ(field(screen)->currentFrameLabel(), "");
    click(area(screen, 7));
    const auto asked = sceneParams("XREmpireBattleBuildingOptionsPopup");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0]["data"]["building"]["formation_id"].stringValue(), "102");
    EXPECT_EQ(asked[0]["slotNumber"].longValue(), 7);
}

TEST_F(BattleTabTest, ATargetWithoutAnotherBuildingSendsNothingAndGoesBack) {
    // Slot 3 is empty; slot 4 holds slot 1's formation again.
    Value view = battleView({"main", "bunker", "", "hospital"});
    buildingsOf(view)["slot_4"]["building"].setObjectForKey(Value("formation_id"), Value(101));
    const int targets[] = {1, 3, 4};   // its own slot, an empty slot, the same formation
    for (int target : targets) {
        SCOPED_TRACE(target);
        auto screen = openBattle(view);
        ASSERT_TRUE(screen);
        relocate(screen, 1);
        delegate->calls.clear();
        click(grid(screen, target));
        EXPECT_TRUE(submittedParams("empire_battle_swap_buildings_action").empty());
        EXPECT_EQ(delegate->sounds(), std::vector<std::string>{"cancel_and_back_button_press"});
        EXPECT_EQ(field(screen)->currentFrameLabel(), "back_2");
        click(area(screen, 2));
        EXPECT_EQ(sceneParams("XREmpireBattleBuildingOptionsPopup").size(), 1u);
    }
}

TEST_F(BattleTabTest, EditOpensTheWarTimesLocallyWithTheTimeData) {
    auto screen = openBattle(nine());
    ASSERT_TRUE(screen);
    click(at(field(screen), "header_1|edit_btn"));
    EXPECT_EQ(delegate->sounds(), std::vector<std::string>{"stamina_button_press"});
    const auto opened = delegate->callsNamed("dontUseBaseLayer:dontUseThisPopupId:withParams:");
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].args.at(0).stringValue(), "XREmpireBattleTimePopup");
    EXPECT_EQ(opened[0].args.at(1)["timeZone"].stringValue(), "PST");
}

TEST_F(BattleTabTest, EverySlotOfTheFieldShowsItsBuilding) {
    const std::vector<const char*> kinds = {"hospital", "normal", "normal", "normal", "normal",
                                            "normal",   "normal", "normal", "hospital"};
    auto screen = openBattle(battleView(kinds));
    ASSERT_TRUE(screen);
    settle();
    for (int n = 1; n <= 9; ++n) {
        auto b = building(screen, n);
        ASSERT_TRUE(b) << "slot " << n;
        EXPECT_EQ(b->linkageName(), n == 1 || n == 9 ? "building_hospital" : "building_warehouse") << "slot " << n;
    }
}

TEST_F(BattleTabTest, BuildingsUnderConstructionShowScaffoldingAndSmoke) {
    struct Case {
        const char* type;
        const char* symbol;
        const char* scaffolding;   // label the scaffolding stands at ("" for frame 0)
        const char* smoke;
    };
    const Case cases[] = {
        {"hospital_scaffolding", "building_hospital", "intro", ""},
        {"hospital_constructing", "building_hospital", "intro", "start_smoke"},
        {"hospital", "building_hospital", "", "stop_smoke"},
        {"constructing", "building_warehouse_constructing", "", "stop_smoke"},
        {"normal_constructing", "building_warehouse", "intro", "start_smoke"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        auto b = fieldOfOne(c.type);
        ASSERT_TRUE(b);
        EXPECT_EQ(b->linkageName(), c.symbol);
        EXPECT_EQ(at(b, "scaffolding")->currentFrameLabel(), c.scaffolding);
        EXPECT_EQ(at(b, "construction")->currentFrameLabel(), c.smoke);
    }
}

TEST_F(BattleTabTest, TheSampleBuildingsShowScaffoldingAndSmokeOnlyUnderConstruction) {
    // The sample client's buildings library: its scaffolding and smoke are
    // seen only while the field asks for them.
    useLibraries("tests/game/missions/training/layouts");
    struct Case {
        const char* type;
        const char* symbol;
        bool scaffolding, smoke;
    };
    const Case cases[] = {
        {"hospital_scaffolding", "building_hospital", true, false},
        {"hospital_constructing", "building_hospital", true, true},
        {"hospital", "building_hospital", false, false},
        {"constructing", "building_warehouse_constructing", false, false},
        {"normal_scaffolding", "building_warehouse", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        auto b = fieldOfOne(c.type);
        ASSERT_TRUE(b);
        EXPECT_EQ(b->linkageName(), c.symbol);
        auto art = b->getChildByNameSequence("scaffolding|art"), smoke = b->getChildByNameSequence("construction|smoke");
        ASSERT_TRUE(art && smoke);
        EXPECT_EQ(art->opacity() > 0, c.scaffolding);
        EXPECT_EQ(smoke->opacity() > 0, c.smoke);
    }
}

TEST_F(BattleTabTest, ASlotMissingFromTheInfoKeepsItsBuilding) {
    auto screen = openBattle(battleView({"hospital", "normal"}));
    ASSERT_TRUE(screen);
    settle();
    auto segment = field(screen);
    auto kept = building(screen, 2);
    ASSERT_TRUE(kept);
    // The field filled again with the parsed alliance of a reply that lacks slot 2.
    Value own = parser->getEmpirePeacetimeBattleData(Value::dictionary({{"empireBattleHomeData", battleView({"hospital"})}}))["ownEmpire"];
    segment->battlefield()->populateWithDictionaryAndLoader(own, screen);
    settle();
    EXPECT_EQ(building(screen, 2), kept);
    EXPECT_NE(building(screen, 1), nullptr);
}

}  // namespace

// ---- the field drawn ----------------------------------------------------------------------------

namespace {

struct BattleTabDrawingTest : BattleTabTest {
    BattleTabDrawingTest() { drawRealPixels(); }
};

// A building is drawn in the slot the view gives it, under the slot's
// click area, and moves with a swap reply.
TEST_F(BattleTabDrawingTest, ABuildingIsDrawnInItsSlotAndMovesWithTheSwap) {
    auto screen = openBattle(battleView({"", "hospital"}));
    ASSERT_TRUE(screen);
    settle();
    hangFromTop();
    // The middle of the hospital's picture, drawn at its slot in the field.
    const sg::Rect art = worldBounds(building(screen, 2)->getChildByName("art"));
    ASSERT_EQ(art.size.width, 32);
    const sg::Point offset = art.origin - worldOf(at(field(screen), "battlefield|slot_2")) + sg::Point{16, 16};
    auto middleOf = [&](int n) { return worldOf(at(field(screen), "battlefield|slot_" + std::to_string(n)), offset); };
    // The hospital's blue, a quarter of the click area's red over it.
    const sg::Color3B hospital{110, 125, 197};

    gfx::Image image = drawn();
    EXPECT_TRUE(colourIs(pixelAt(image, middleOf(2)), hospital, 6));
    EXPECT_FALSE(colourIs(pixelAt(image, middleOf(7)), hospital, 40));

    reply("empire_battle_swap_buildings_action", battleView({"", "", "", "", "", "", "hospital"}));
    image = drawn();
    EXPECT_TRUE(colourIs(pixelAt(image, middleOf(7)), hospital, 6));
    EXPECT_FALSE(colourIs(pixelAt(image, middleOf(2)), hospital, 40));
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

}  // namespace

}  // namespace BattleTabTest
