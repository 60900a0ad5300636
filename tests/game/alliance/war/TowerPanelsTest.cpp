// The panels the tower-war screen shows from this library: the building
// panel (when an enemy building can be attacked) and the player's header
// (the class icon, or the skull once the player is down).

#include <gtest/gtest.h>

#include "game/alliance/tower/XREmpireBattleTowerWarLayer.h"
#include "tests/game/alliance/war/WarFixture.h"

using namespace wartest;

namespace {

struct TowerPanelsTest : WarFixture {
    std::shared_ptr<XREmpireBattleTowerWarLayer> screen;

    void SetUp() override {
        WarFixture::SetUp();
        // The defender icons the sub-header loads.
        const auto placeholder = xrtest::sourceTree() / "tools/xr-fakeserver/sample/graphics/placeholder/disc_blue.png";
        for (const char* name : {"common_graphics/icon_defender.png", "common_graphics/icon_defender_broken.png"})
            std::filesystem::copy_file(placeholder, root / name, std::filesystem::copy_options::overwrite_existing);
    }
    // The sample script's tower in the older view: an enemy's building and
    // the player's status with the fields given laid over the sample's.
    Value tower(Fields building, Fields status = {}) const {
        const Value entry = sample("XREmpireBattleTowerWarLayer.json")["results"]["XREmpireBattleTowerWarLayer"];
        return with(entry, {{"eve_fps_killswitch", true}, {"own_empire", false}, {"battle_over", false},
                            {"building", with(entry["building"], building)},
                            {"player_status", with(entry["player_status"], status)}});
    }
    bool open(const Value& entry) {
        screen = show<XREmpireBattleTowerWarLayer>(entry);
        if (screen) settle();
        return screen != nullptr;
    }
};

TEST_F(TowerPanelsTest, AnEnemyBuildingCanBeAttackedUntilItsLastHitPoint) {
    struct Case {
        long long hitpoints;
        bool attack;
    } cases[] = {{1, true}, {0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hitpoints);
        ASSERT_TRUE(open(tower({{"hitpoints", c.hitpoints}, {"shield", 0}, {"show_health_bar", true}})));
        auto sub = screen->buildingInterface()->header()->getSubheader();
        ASSERT_TRUE(sub);
        EXPECT_EQ(sub->attack_btn()->isVisible(), c.attack);
        EXPECT_EQ(sub->attack_btn()->mouseEnabled(), c.attack);
        EXPECT_EQ(sub->attack_grey()->isVisible(), !c.attack);
        EXPECT_EQ(textAt(sub, "attack_btn|button|status_txt"), "ATTACK");
    }
}

TEST_F(TowerPanelsTest, TheOwnNukeOffersItsButtonOnlyWithNoLaunchUnderWay) {
    for (const long long untilLaunch : {0LL, 1LL}) {
        SCOPED_TRACE(untilLaunch);
        // The own silo, activated and powered, its arming not begun.
        const Value n = Value::dictionary({{"current_activation_tokens", 3}, {"required_activation_tokens", 3},
                                           {"current_launch_tokens", 0}, {"required_launch_tokens", 3},
                                           {"cur_power", 50}, {"min_power", 40}, {"max_power", 100}, {"power_rate", 1},
                                           {"time_activated", secondsSince1970() - 50}, {"time_launched", 0},
                                           {"time_until_launch", untilLaunch}, {"has_launched", false}});
        ASSERT_TRUE(open(with(tower({{"type_str", "nuke"}, {"nuke_info", n}}), {{"own_empire", true}})));
        auto sub = screen->buildingInterface()->header()->getSubheader();
        ASSERT_TRUE(sub);
        EXPECT_EQ(sub->attack_btn()->isVisible(), untilLaunch == 0);
        EXPECT_EQ(sub->attack_grey()->isVisible(), untilLaunch != 0);
    }
}

TEST_F(TowerPanelsTest, ThePlayersHeaderShowsTheSkullWhileDownAndTheClassIconOnceBack) {
    // The sample's player is an enforcer (class 2) with 800 of 1000.
    ASSERT_TRUE(open(tower({}, {{"health", 0}})));
    auto header = screen->userInterface()->header();
    ASSERT_TRUE(header);
    EXPECT_TRUE(header->getChildByName("skull_icon")->isVisible());
    EXPECT_FALSE(header->getChildByName("class_icon_attach")->isVisible());

    reply(XREmpireBattleTowerWarLayer::kRefresh, tower({}));
    EXPECT_FALSE(header->getChildByName("skull_icon")->isVisible());
    EXPECT_TRUE(header->getChildByName("class_icon_attach")->isVisible());
    auto icon = at(header, "class_icon_attach|class_icon");
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->linkageName(), "icon_enforcer_small");

    reply(XREmpireBattleTowerWarLayer::kRefresh, tower({}, {{"health", 0}}));
    EXPECT_TRUE(header->getChildByName("skull_icon")->isVisible());
    EXPECT_FALSE(header->getChildByName("class_icon_attach")->isVisible());
}

}  // namespace
