// The tower battle screen in the real shell: a training fight whose building
// has fallen goes back through the shell's back stack.

#include "tests/game/shell/PersistentFixture.h"

#include "game/alliance/tower/XREmpireBattleNewTowerLayer.h"
#include "tests/support/SampleLibraries.h"

using namespace shelltest;

// The training rooms' screen lives in a library above this one: a stand-in
// under its name is the screen the fight was entered from.
class XRHoloDeckLayer : public FixtureScreen {
    XR_OBJECT(XRHoloDeckLayer, FixtureScreen)
};

namespace {

class TowerShellBackTest : public PersistentTest {
protected:
    void SetUp() override {
        PersistentTest::SetUp();
        for (const auto& library : xrtest::findSampleLibraries(xrtest::sourceTree() / "tests/game/alliance/tower"))
            cache->files[XRLayerBase::graphicsShortUrl() + library.path] = generate(readTextFile(library.description));
    }

    // A training fight on an attackable building (no defenders, shield down)
    // with the hit points given, entered from the training rooms.
    void fight(int hitpoints, bool ended) {
        reply(Value::dictionary({{"XRHoloDeckLayer", Value::dictionary()}}));
        factory->asked.clear();
        const Value status = Value::dictionary({{"tokens", 5}, {"max_tokens", 5}, {"token_duration", 300},
                                                {"cur_time", 10100}, {"last_update", 10000}, {"points", 40}});
        const Value building = Value::dictionary({{"formation_id", "f9"}, {"type_str", "main"}, {"name", "Keep"},
                                                  {"level", 4}, {"hitpoints", hitpoints}, {"max_hitpoints", 100},
                                                  {"shield", 0}, {"shield_max", 60}});
        const Value view = Value::dictionary(
            {{"own_tower", false}, {"battleEnded", ended}, {"empire_id", "e22"}, {"active_defenders", 0},
             {"building", building}, {"player_status", status}, {"defense", Value::array()},
             {"offense", Value::array()}, {"holodeck", true}, {"level_id", 4}, {"campaign_id", 2},
             {"ltData", Value::dictionary()}});
        reply(Value::dictionary({{"XREmpireBattleNewTowerLayer", view}}));
        ASSERT_TRUE(shell->getCurrentScene()->isKindOf("XREmpireBattleNewTowerLayer"));
        frames(0.1);
    }
    // The requests for the training rooms, by their parameters.
    std::vector<Value> backRequests() const {
        std::vector<Value> out;
        for (const auto& [identifier, params] : factory->asked)
            if (identifier == "XRHoloDeckLayer") out.push_back(params);
        return out;
    }
};

}  // namespace

TEST_F(TowerShellBackTest, AFallenTrainingBuildingGoesBackToTheTrainingRooms) {
    fight(0, false);
    const auto back = backRequests();
    ASSERT_EQ(back.size(), 1u);
    EXPECT_TRUE(back[0]["from_back"].boolValue());
}

TEST_F(TowerShellBackTest, AStandingBuildingOrAnEndedFightStays) {
    for (const auto& [hitpoints, ended] : {std::pair{1, false}, std::pair{0, true}}) {
        SCOPED_TRACE(hitpoints);
        fight(hitpoints, ended);
        EXPECT_TRUE(backRequests().empty());
        EXPECT_TRUE(shell->getCurrentScene()->isKindOf("XREmpireBattleNewTowerLayer"));
    }
}
