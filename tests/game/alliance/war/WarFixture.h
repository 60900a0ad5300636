#pragma once
// The war tests' fixture: the war, home and buildings libraries of the
// sample descriptions, war views built field by field (two alliances 11 and
// 22, nine buildings a side), a recording mini chat panel, and waits on the
// test clock (a long jump with no frames, then a second of frames).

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

// A standing building of the kind with 30 of 40, no shield, 2 defenders.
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

inline Value nineBuildings() {
    static const char* kinds[] = {"main", "bunker", "sniper", "hospital", "armory", "bunker_upgrade", "research", "nuke", "normal"};
    Value info = Value::dictionary();
    for (int n = 1; n <= 9; ++n) info.setObjectForKey(Value("slot_" + std::to_string(n)), building(kinds[n - 1]));
    return info;
}

inline Value player(const char* category, long long id, long long cls, Fields fields = {}) {
    return with(Value::dictionary({{"category", category}, {"name", "Ace"}, {"id", id}, {"level", 12}, {"class", cls},
                                   {"lt", Value::dictionary()}}),
                fields);
}

inline Value board() {
    Value b = Value::array({player("Damage", 5, 1, {{"value", 12345}}), player("Heals", 6, 3)});
    for (int i = 0; i < 5; ++i) b.append(Value::dictionary({{"category", i == 0 ? "Kills" : ""}}));
    return b;
}

inline Value alliance(long long id, const char* name) {
    return Value::dictionary({{"empireId", id}, {"empireName", name}, {"empireBanner", "banners/b" + std::to_string(id)},
                              {"empireMemberCount", 17}, {"empirePoints", 420}, {"MVPInfo", board()},
                              {"chatPreview", Value::dictionary({{"info_txt", "Hold the line"}, {"lt", Value::dictionary()}})},
                              {"buildingInfo", nineBuildings()}});
}

// A running war that the player has joined: 3600 s left, tokens full.
inline Value warView(Fields fields = {}) {
    return with(Value::dictionary({
                    {"battle_channel", "war_1"},
                    {"channel_type", 3},
                    {"player_status", Value::dictionary({{"tokens", 5}, {"max_tokens", 5}, {"token_duration", 300},
                                                         {"cur_time", 1000}, {"last_update", 1000}, {"points", 77},
                                                         {"class", 2}})},
                    {"battleTimeRemaining", 3600},
                    {"timeToCollect", 0},
                    {"victory", false},
                    {"canCollect", false},
                    {"ownEmpire", alliance(11, "Wolves")},
                    {"enemyEmpire", alliance(22, "Ravens")},
                    {"battleStatus", Value::dictionary({{"playerInBattle", true},
                                                        {"own_data", Value::dictionary({{"name", "Wolves"}, {"record", "(3-1)"}})},
                                                        {"enemy_data", Value::dictionary({{"name", "Ravens"}, {"record", "(2-2)"}})},
                                                        {"start_time", 0}, {"duration", 3600}, {"cost", 10}})},
                    {"skipAnim", true},
                    {"targetable", Value::array()},
                    {"ltData", Value::dictionary()},
                }),
                fields);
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
                                 "banners/b11.png", "banners/b22.png"}) {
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

    std::shared_ptr<XREmpireBattleWarLayer> war(const Value& view) {
        auto screen = showView<XREmpireBattleWarLayer>(view);
        if (screen) settle();
        return screen;
    }
    // The sample script's war (Wolves 9 against Ravens 8, joined, 3600 s
    // left) with the fields laid over its entry.
    Value sampleWar(Fields fields = {}) const {
        return with(sample("XREmpireBattleWarLayer.json")["results"]["XREmpireBattleWarLayer"], fields);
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
