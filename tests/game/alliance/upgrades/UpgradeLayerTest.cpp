// The upgrade ladder of a building: the rows' places and what each state
// shows, the build countdown that asks for the ladder again, and the way
// into an upgrade's detail and back.

#include "game/alliance/upgrades/XREmpireUpgradeLayer.h"
#include "platform/foundation/Clock.h"
#include "tests/game/alliance/upgrades/UpgradeFixture.h"

using namespace upgradetest;

namespace {

// Rows are looked up by instance names counted from 0, while ladder() numbers the upgrades it
// sends from 1, so the upgrade sent as "2" is upgrade_name_1 on screen.
struct UpgradeLayerTest : UpgradeTest {
    // Wraps the upgrades in the fixture's standard ladder: building 3, "Keep", a player of rank 1.
    // Tests that need another building name or rank must build the ladder themselves and wait for
    // the rows.
    std::shared_ptr<XREmpireUpgradeLayer> showLadder(const Value& upgrades) {
        auto screen = show<XREmpireUpgradeLayer>(ladder(upgrades));
        seconds(0.5);   // the rows come in one by one
        return screen;
    }
    // Gives null when a step of the path is missing, so callers assert on it before reading
    // positions; the screen itself must not be null.
    static KTMovieClipPtr plank(const std::shared_ptr<XREmpireUpgradeLayer>& s, int i) {
        return at(s->mV(), "holder|upgrade_name_" + std::to_string(i) + "|plank");
    }
};

TEST_F(UpgradeLayerTest, RowsStandUnderTheTitleBarAndSetTheContentHeight) {
    Value list = Value::array();
    for (int i = 0; i < 4; ++i) list.append(serverUpgrade(nextLevel()));
    auto screen = showLadder(list);
    ASSERT_TRUE(screen);
    auto holder = at(screen->mV(), "holder");
    EXPECT_EQ(textAt(holder, "tierUpgrades|txt"), "Upgrades");
    // The first row stands at -25 and each next one 69 points lower: -25 - 3 * 69 = -232 for the
    // fourth.
    const float ys[] = {-25, -94, -163, -232};
    for (int i = 0; i < 4; ++i) {
        auto row = at(holder, "upgrade_name_" + std::to_string(i));
        ASSERT_TRUE(row) << i;
        EXPECT_FLOAT_EQ(row->position().y, ys[i]) << i;
    }
    // lastHeight() answers {-1, false} when the screen never set a height, so this also fails if
    // the call is left out.
    EXPECT_EQ(lastHeight(), (std::pair<float, bool>{471, true}));
    EXPECT_EQ(screen->buildingID().stringValue(), "3");
    EXPECT_EQ(screen->secondaryMenus().count(), 1u);
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

// The sample script's ladder of its infirmary: the header above the rows
// shows the building's picture, name, power, description and stats.
TEST_F(UpgradeLayerTest, TheHeaderShowsTheServedBuilding) {
    auto screen = showSample<XREmpireUpgradeLayer>();
    ASSERT_TRUE(screen);
    seconds(0.5);
    auto header = at(screen->mV(), "header");
    ASSERT_TRUE(header);
    EXPECT_EQ(textAt(header, "name_txt"), "INFIRMARY");
    EXPECT_EQ(textAt(header, "power_txt"), "Heals 40 HP");
    EXPECT_EQ(textAt(header, "description_txt"), "Heals the defenders.");
    EXPECT_EQ(textAt(header, "info_txt"), "Value: 120 PTS\nHP: 5000\nDefender Slots: 5");
    auto building = at(header, "icon_holder_building|building");
    ASSERT_TRUE(building);
    // The linkage name tells which symbol was picked; building_hospital is one of the two that the
    // fixture's SetUp puts in the buildings library.
    EXPECT_EQ(building->linkageName(), "building_hospital");
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

TEST_F(UpgradeLayerTest, EachStateShowsItsOwnParts) {
    // Three things are missing, and the lock is expected to name only "Gate": the last entry that
    // is not an item. "Keep level 2" comes before it, and "Bolt" is passed over because item()
    // marks it with an item key.
    const Value locked = nextLevel({{"requirements", unmet(Value::array({Value::dictionary({{"name", "Keep level 2"}}),
                                                                         Value::dictionary({{"name", "Gate"}}), item("Bolt", 2, 0)}))}});
    // With nothing but items missing the lock still shows, but its text is empty.
    const Value itemsOnly = nextLevel({{"requirements", unmet(Value::array({item("Bolt", 2, 0)}))}});
    // Nothing to give, but an item still short.
    const Value nothingNeeded =
        nextLevel({{"cost", 0}, {"requirements", Value::dictionary({{"met", true}, {"missing", Value::array({item("Bolt", 2, 0)})}})}});
    // In locked, an empty string differs from nullptr: the lock is visible and has no words.
    struct Case {
        const char* what;
        Value upgrade;
        const char* locked;      // nullptr: the lock hidden
        const char* donation;    // nullptr: no donation parts
        float bar;
        bool building, max;
    };
    // For "collecting", $500k of $2M is given, so $1.5M is still needed and the bar stands at
    // 0.25. A cost of 0 counts as a full bar rather than dividing by zero. For "building",
    // remaining_time holds the moment the build ends, in seconds since 1970, not a duration. "top"
    // passes an absent next level, so serverUpgrade() leaves the next_level key out.
    const Case cases[] = {
        {"locked", serverUpgrade(locked), "REQUIRES GATE", nullptr, 0, false, false},
        {"locked by items", serverUpgrade(itemsOnly), "", nullptr, 0, false, false},
        {"collecting", serverUpgrade(nextLevel()), nullptr, "CASH NEEDED: $1.5M", 0.25f, false, false},
        {"nothing to collect", serverUpgrade(nothingNeeded, {{"donation_level", 0}}), nullptr, "CASH NEEDED: $0", 1, false, false},
        {"ready", serverUpgrade(nextLevel(), {{"donation_level", 2000000}}), nullptr, "READY TO BUILD!", 1, false, false},
        {"building", serverUpgrade(nextLevel(), {{"remaining_time", secondsSince1970() + 1000}}), nullptr, nullptr, 0, true, false},
        {"top", serverUpgrade(Value(), {{"level", 5}}), nullptr, nullptr, 0, false, true},
    };
    // Every case gets a screen of its own with a single upgrade, hence row 0 throughout.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto screen = showLadder(Value::array({c.upgrade}));
        ASSERT_TRUE(screen);
        auto p = plank(screen, 0);
        ASSERT_TRUE(p);
        EXPECT_EQ(textAt(p, "name_txt"), "IRON WALL");
        EXPECT_EQ(shownAt(p, "locked"), c.locked != nullptr);
        if (c.locked) EXPECT_EQ(textAt(p, "locked|txt"), c.locked);
        EXPECT_EQ(shownAt(p, "donation_progress"), c.donation != nullptr);
        EXPECT_EQ(shownAt(p, "donation_info_txt"), c.donation != nullptr);
        if (c.donation) {
            EXPECT_EQ(textAt(p, "donation_info_txt"), c.donation);
            // The fill slides behind the cap at x 96 by its share of 96 points.
            EXPECT_NEAR(at(p, "donation_progress|bar")->position().x, 96 * c.bar, 0.5);
        }
        EXPECT_EQ(shownAt(p, "building_progress"), c.building);
        EXPECT_EQ(shownAt(p, "max_txt"), c.max);
        if (c.max) EXPECT_EQ(textAt(p, "max_txt"), "MAX LEVEL!");
        // These two parts stay hidden in every state, the running build included; that one shows
        // building_progress instead.
        EXPECT_FALSE(shownAt(p, "progress_bar"));
        EXPECT_FALSE(shownAt(p, "bar_bg"));
        // The label names the level being worked towards, so an upgrade at level 1 reads LV2. At
        // the top there is no next level and its own level, 5, is shown.
        EXPECT_EQ(textAt(p, "level_wrapper|txt"), c.max ? "LV5" : "LV2");
    }
}

TEST_F(UpgradeLayerTest, ALevelZeroShowsNoLevel) {
    // Without a next level the row would show the upgrade's own level, which is 0 here, so the
    // whole wrapper is hidden instead of reading "LV0".
    auto screen = showLadder(Value::array({serverUpgrade(Value(), {{"level", 0}})}));
    ASSERT_TRUE(screen);
    EXPECT_FALSE(shownAt(plank(screen, 0), "level_wrapper"));
}

TEST_F(UpgradeLayerTest, AFinishedBuildAsksForTheLadderAgain) {
    // A build of 8 s that ends in 3 s.
    const Value building = serverUpgrade(nextLevel({{"time", 8}}), {{"remaining_time", secondsSince1970() + 3}});
    auto screen = showLadder(Value::array({serverUpgrade(nextLevel()), building}));
    ASSERT_TRUE(screen);
    // Countdowns are kept under the row's instance name; the building upgrade is second in the
    // list, so its key ends in 1.
    ASSERT_EQ(screen->timers().count("upgrade_name_1"), 1u);
    // The lookup must also work backwards, from the timer to its row.
    EXPECT_EQ(screen->instanceNameForTimer(screen->timers().at("upgrade_name_1").get()), "upgrade_name_1");
    EXPECT_TRUE(shownAt(plank(screen, 1), "building_progress"));
    // Nothing may be asked while the build still runs; otherwise the single request counted below
    // could not be put down to its end.
    EXPECT_TRUE(delegate->sceneRequests().empty());
    // showLadder() has already let 0.5 s pass, so this reaches 3.5 s, beyond the end at 3 s.
    seconds(3);
    EXPECT_FALSE(shownAt(plank(screen, 1), "building_progress"));
    const auto asked = sceneParams("XREmpireUpgradeLayer");
    ASSERT_EQ(asked.size(), 1u);
    // The request carries the formation_id that ladder() gave the building.
    EXPECT_EQ(asked[0]["tower_formation_id"].stringValue(), "3");
}

TEST_F(UpgradeLayerTest, ABuildWhoseEndHasPassedStartsNoCountdown) {
    // A build whose end the server puts before now: no countdown, and no
    // asking again at once (which would ask over and over).
    const Value building = serverUpgrade(nextLevel({{"time", 8}}), {{"remaining_time", secondsSince1970() - 1}});
    auto screen = showLadder(Value::array({building}));
    ASSERT_TRUE(screen);
    EXPECT_TRUE(screen->timers().empty());
    // Waits as long as the test of a running build does, so that a late request would be seen too.
    seconds(3);
    EXPECT_TRUE(sceneParams("XREmpireUpgradeLayer").empty());
}

TEST_F(UpgradeLayerTest, ARowOpensItsDetailAndBackLeaves) {
    // Fully paid and with its requirements met, this upgrade is ready to build; the detail
    // receives that as state 2, checked below.
    const Value second = serverUpgrade(nextLevel(), {{"donation_level", 2000000}});
    auto screen = showLadder(Value::array({serverUpgrade(nextLevel()), second}));
    ASSERT_TRUE(screen);
    click(plank(screen, 1));
    const auto opened = delegate->callsNamed("dontUseBaseLayer:dontUseThisSceneId:withParams:");
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].args.at(0).stringValue(), "XREmpireUpgradeExpandedLayer");
    EXPECT_EQ(opened[0].args.at(1)["next"]["state"].longValue(), 2);
    EXPECT_EQ(delegate->sounds(), std::vector<std::string>{"click"});

    // The back button sits in the secondary menu, which menuOf() hangs under the screen's root
    // before it can be tapped.
    auto menu = menuOf(screen);
    ASSERT_TRUE(menu);
    EXPECT_EQ(textAt(menu, "back_btn|btn|txt"), "BACK");
    click(at(menu, "back_btn"));
    EXPECT_TRUE(delegate->called("baseLayerBack:"));
    // The list still holds the "click" from opening the row, so only the last sound is compared.
    EXPECT_EQ(delegate->sounds().back(), "cancel_and_back_button_press");
}

}  // namespace

// Names outside ASCII show in capitals letter by letter: the building's in
// the header, the upgrade's in its row and the one it waits for in its lock.
TEST_F(UpgradeLayerTest, NamesOutsideAsciiShowInCapitals) {
    // Each accented letter takes more than one byte in UTF-8, so raising the case byte by byte
    // would leave it small or break it.
    const Value next = nextLevel({{"name", "Mur d'épée"}, {"requirements", unmet(Value::array({Value::dictionary({{"name", "Hôpital"}})}))}});
    Value view = ladder(Value::array({serverUpgrade(next)}));
    // Replaces the "Keep" that ladder() put in. The ß has to become SS, so the capitals can be
    // longer than the name served.
    view["building"].setObjectForKey(Value("name"), Value("Château straße"));
    auto screen = show<XREmpireUpgradeLayer>(view);
    seconds(0.5);
    ASSERT_TRUE(screen);
    EXPECT_EQ(textAt(screen->mV(), "header|name_txt"), "CHÂTEAU STRASSE");
    auto p = plank(screen, 0);
    ASSERT_TRUE(p);
    EXPECT_EQ(textAt(p, "name_txt"), "MUR D'ÉPÉE");
    EXPECT_EQ(textAt(p, "locked|txt"), "REQUIRES HÔPITAL");
}
