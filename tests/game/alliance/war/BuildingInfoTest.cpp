// The building panel the tower-war screen shows over a battlefield
// building: when an enemy building can be attacked.

#include <gtest/gtest.h>

#include "game/alliance/tower/XREmpireBattleTowerWarLayer.h"
#include "tests/game/alliance/war/WarFixture.h"

using namespace wartest;

namespace {

struct BuildingInfoTest : WarFixture {
    void SetUp() override {
        WarFixture::SetUp();
        // The defender icons the sub-header loads.
        const auto placeholder = xrtest::sourceTree() / "tools/xr-fakeserver/sample/graphics/placeholder/disc_blue.png";
        for (const char* name : {"common_graphics/icon_defender.png", "common_graphics/icon_defender_broken.png"})
            std::filesystem::copy_file(placeholder, root / name, std::filesystem::copy_options::overwrite_existing);
    }
    // The sample script's tower in the older view, an enemy's building
    // with the fields given laid over the sample's.
    std::shared_ptr<XREmpireBattleTowerWarLayer> openTower(Fields building) {
        const Value entry = sample("XREmpireBattleTowerWarLayer.json")["results"]["XREmpireBattleTowerWarLayer"];
        auto screen = show<XREmpireBattleTowerWarLayer>(
            with(entry, {{"eve_fps_killswitch", true}, {"own_empire", false}, {"battle_over", false},
                         {"building", with(entry["building"], building)}}));
        if (screen) settle();
        return screen;
    }
};

TEST_F(BuildingInfoTest, AnEnemyBuildingCanBeAttackedUntilItsLastHitPoint) {
    struct Case {
        long long hitpoints;
        bool attack;
    } cases[] = {{1, true}, {0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hitpoints);
        auto screen = openTower({{"hitpoints", c.hitpoints}, {"shield", 0}, {"show_health_bar", true}});
        ASSERT_TRUE(screen);
        auto sub = screen->buildingInterface()->header()->getSubheader();
        ASSERT_TRUE(sub);
        EXPECT_EQ(sub->attack_btn()->isVisible(), c.attack);
        EXPECT_EQ(sub->attack_btn()->mouseEnabled(), c.attack);
        EXPECT_EQ(sub->attack_grey()->isVisible(), !c.attack);
        EXPECT_EQ(textAt(sub, "attack_btn|button|status_txt"), "ATTACK");
    }
}

}  // namespace
