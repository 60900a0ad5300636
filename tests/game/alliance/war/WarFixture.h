#pragma once
// The war tests' fixture: the war, home and buildings libraries of the
// sample descriptions, the sample script's war entry (the own alliance 9,
// the enemy 8, nine buildings a side) with fields laid over it as the
// server sends them, and waits on the test clock (a long jump with no
// frames, then a second of frames).

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "game/alliance/war/XREmpireBattleWarLayer.h"
#include "game/alliance/war/XRWarSupport.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Handlers.h"
#include "platform/foundation/NotificationCenter.h"
#include "tests/support/FeatureFixture.h"

namespace wartest {

using featuretest::Fields;
using featuretest::with;

// A building entry as the server lists it in a slot: the kind with 30 of
// 40, no shield, 2 defenders.
inline Value building(const char* type, Fields fields = {}) {
    return Value::dictionary({{"building", with(Value::dictionary({{"type_id", type},
                                                                     {"health", 30},
                                                                     {"health_max", 40},
                                                                     {"shield", 0},
                                                                     {"shield_max", 10},
                                                                     {"defenders_alive", 2},
                                                                     {"show_health_bar", false},
                                                                     {"formation_id", std::string("f_") + type}}),
                                                fields)}});
}

// The war's phase as the server sends it: seconds left, seconds to collect, won.
inline Value phase(long long timeLeft, long long toCollect, bool won = false) {
    return Value::dictionary({{"time_left", timeLeft}, {"time_left_to_collect", toCollect}, {"won", won}});
}

struct WarFixture : featuretest::FeatureFixture {
    void SetUp() override {
        FeatureFixture::SetUp();
        useLibraries("tests/game/alliance/war/layouts");
        useLibraries("tests/game/social/home/layouts");
        useLibraries("tests/game/missions/training/layouts");
        // The pictures the screen loads (a missing one costs a failed fetch).
        const auto placeholder = xrtest::sourceTree() / "tools/xr-fakeserver/sample/graphics/placeholder/disc_blue.png";
        for (const char* name : {"common_graphics/icon_class_assassin.png", "common_graphics/icon_class_enforcer.png",
                                 "common_graphics/icon_class_heavy_weapons.png", "common_graphics/icon_class_sniper.png",
                                 "placeholder/disc_blue.png", "placeholder/disc_red.png"}) {
            std::filesystem::create_directories((root / name).parent_path());
            std::filesystem::copy_file(placeholder, root / name, std::filesystem::copy_options::overwrite_existing);
        }
        // Pans and countdowns take seconds: a coarse frame keeps them cheap
        // (both advance by the frame's delta, whatever its length).
        sg::Director::shared().setAnimationInterval(kFrame);
    }
    void TearDown() override {
        sg::Director::shared().setAnimationInterval(1.0 / 60);
        FeatureFixture::TearDown();
    }
    static constexpr double kFrame = 1.0 / 15;

    // A long wait on the test clock with no frames drawn, then three
    // seconds of frames: a countdown's tick comes at most a second into the
    // frames, and one it starts ticks a second later.
    void jump(double s) {
        loop->advance(s - 3);
        seconds(3);
    }

    // The sample script's war (Wolves 9 against Ravens 8, joined, 3600 s
    // left) with the fields laid over its entry.
    Value sampleWar(Fields fields = {}) const {
        return with(sample("XREmpireBattleWarLayer.json")["results"]["XREmpireBattleWarLayer"], fields);
    }
    // The sample's war come back to ("from_back"): no intro pan, the
    // battlefield takes taps at once.
    Value sampleWarBack(Fields fields = {}) const { return with(sampleWar(fields), {{"from_back", true}}); }
    // The sample's buildings ("battle_data") with one alliance's slots
    // replaced by those given (9 is the own alliance, 8 the enemy).
    Value sampleBuildings(const char* alliance, const Value& slots) const {
        return with(sampleWar()["battle_data"], {{alliance, slots}});
    }
    // The sample's buildings with only the enemy's slots named standing, the
    // others razed.
    Value enemyStanding(const Value& standing) const {
        Value slots = sampleWar()["battle_data"]["8"].copy();
        for (int n = 1; n <= 9; ++n) {
            const std::string name = "slot_" + std::to_string(n);
            const bool stands = standing.asArray() && standing.asArray()->contains(Value(name));
            slots.setObjectForKey(Value(name), Value::dictionary({{"building", with(slots[name]["building"], {{"health", stands ? 30 : 0}})}}));
        }
        return sampleBuildings("8", slots);
    }
    // The screen opened by the reply that names it, with the entry given.
    std::shared_ptr<XREmpireBattleWarLayer> warReply(const Value& entry) {
        auto screen = show<XREmpireBattleWarLayer>(entry);
        if (screen) settle();
        return screen;
    }
    static std::string textAt(const std::shared_ptr<KTMovieClip>& root, const std::string& path) {
        auto node = root ? root->getChildByNameSequence(path) : nullptr;
        if (auto label = war::textLabelOf(node)) return text(label);
        return text(node);
    }
};

}  // namespace wartest
