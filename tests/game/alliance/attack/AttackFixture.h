#pragma once
// The attack tests' fixture: the attack screen's library and its weapons,
// a tower of nine floors (four above the defence, four defence floors, one
// basement) with seven defenders in group 0, one in group 1 and the
// building, attack lists for defenders and for the building, and helpers
// to reach the floors, defenders and requests.

#include <cmath>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "game/alliance/attack/XREveFPSAttackLayer.h"
#include "game/alliance/war/XRWarSupport.h"
#include "platform/foundation/Clock.h"
#include "tests/support/FeatureFixture.h"

namespace attacktest {

using featuretest::Fields;
using featuretest::with;

inline Value row(Fields fields = {}) { return with(Value::dictionary({{"img", "placeholder/panel.png"}}), fields); }

inline Value defender(const std::string& id, Fields fields = {}) {
    return with(Value::dictionary({{"player_id", id}, {"player_linkage", "placeholder/disc_blue.png"}, {"health", 150},
                                   {"health_max", 300}, {"member_name", "Def " + id}, {"level", 9}, {"points", 4},
                                   {"def", true}, {"class", 1}}),
                fields);
}

inline Value building(Fields fields = {}) {
    return with(Value::dictionary({{"player_id", "b1"}, {"is_building", true}, {"health", 500}, {"health_max", 1000},
                                   {"formation_id", "f9"}, {"empire_building_id", "eb3"}, {"name", "Bunker"},
                                   {"level", 3}, {"player_linkage", "placeholder/disc_red.png"}}),
                fields);
}

inline Value attack(long long id, const char* name, const char* linkage, Fields fields = {}) {
    return with(Value::dictionary({{"skill_id", id}, {"name", name}, {"type", "Normal"}, {"cost", 1},
                                   {"img", "placeholder/disc_red.png"},
                                   {"fps", Value::dictionary({{"xml", "empire_battle/fps_weapons.xml"}, {"linkage", linkage}})}}),
                fields);
}

inline Value sevenDefenders() {
    Value group = Value::array();
    for (int i = 0; i < 7; ++i) group.append(defender("p" + std::to_string(i)));
    return group;
}

// Tokens below the cap: 3 of 5, 300 s a token, the last one 100 s ago.
inline Value status(Fields fields = {}) {
    return with(Value::dictionary({{"tokens", 3}, {"max_tokens", 5}, {"token_duration", 300}, {"cur_time", 10100},
                                   {"last_update", 10000}, {"points", 70}, {"health", 800}, {"health_max", 1000},
                                   {"armor", 0}, {"armor_max", 100}}),
                fields);
}

// The attack options as the server sends them.
inline Value attackView(Fields fields = {}) {
    return with(
        Value::dictionary({
            {"player_status", status()},
            {"building", Value::dictionary({{"formation_id", "f9"}, {"shield", 40}})},
            {"target_status", Value::dictionary({{"guild_id", "g22"}})},
            {"view_empire_id", "g22"},
            {"all_skills", Value::array({attack(11, "Rifle", "rifle"), attack(12, "Launcher", "launcher")})},
            {"building_skills", Value::array({attack(21, "Charge", "launcher", {{"type", "Building"}})})},
            {"prev_skill_id", "11"},
            {"all_executions", Value::array()},
            {"all_backgrounds",
             Value::dictionary({{"off", Value::array({row(), row(), row(), row()})},
                                {"def", Value::array({row(), row({{"add_separator", true}}), row(), row(), row()})},
                                {"basement", Value::array({row()})}})},
            {"all_players", Value::array({sevenDefenders(), Value::array({defender("q1")}), Value::array({building()})})},
            {"empire_war_chat", Value::dictionary({{"channel", "war_7"}, {"channel_type", 3}})},
        }),
        fields);
}

struct AttackFixture : featuretest::FeatureFixture {
    std::shared_ptr<XREveFPSAttackLayer> screen;

    void SetUp() override {
        FeatureFixture::SetUp();
        useLibraries("tests/game/alliance/attack/layouts");
        const auto placeholders = xrtest::sourceTree() / "tools/xr-fakeserver/sample/graphics/placeholder";
        std::filesystem::create_directories(root / "placeholder");
        for (const auto& entry : std::filesystem::directory_iterator(placeholders))
            std::filesystem::copy_file(entry.path(), root / "placeholder" / entry.path().filename(),
                                       std::filesystem::copy_options::overwrite_existing);
        // The class icons the bars load.
        std::filesystem::create_directories(root / "common_graphics");
        for (const char* name : {"specops", "brawler", "blaster"})
            std::filesystem::copy_file(placeholders / "disc_blue.png", root / ("common_graphics/icon_class_" + std::string(name) + ".png"),
                                       std::filesystem::copy_options::overwrite_existing);
    }

    // The screen opened by the reply that names it, with the options under the request's name.
    std::shared_ptr<XREveFPSAttackLayer> open(const Value& entry = attackView()) {
        screen = showResults<XREveFPSAttackLayer>(
            Value::dictionary({{"XREveFPSAttackLayer", Value::dictionary()}, {"empireBattleAttackOptionsData", entry}}));
        if (screen) settle();
        return screen;
    }
    // An attack's reply as the server sends it: the sample script's tower
    // with the attack's result, the building at the shield given and the
    // entry's fields laid over it.
    Value attackReply(const Value& result, int shield = 40, Fields entry = {}) const {
        const Value sampled = sample("empire_battle_attack_player_action.json")["results"]["empire_battle_attack_player_action"];
        return with(with(sampled, {{"attack_results", result},
                                   {"building", Value::dictionary({{"formation_id", "f9"}, {"shield", shield}})}}),
                    entry);
    }

    std::shared_ptr<KTMovieClip> at(const std::string& path) const { return war::clipAt(screen->mV(), path); }
    std::string textAt(const std::string& path) const {
        auto node = screen->mV()->getChildByNameSequence(path);
        if (auto label = war::textLabelOf(node)) return text(label);
        return text(node);
    }
    KTMovieClipPtr floor(int i) const { return screen->backgroundClipArray().at(static_cast<size_t>(i)); }
    std::shared_ptr<KTRotaryClip> dial(int i) const {
        return std::dynamic_pointer_cast<KTRotaryClip>(floor(i)->getChildByName("player_holder"));
    }
    KTMovieClipPtr enemy(const std::string& id) const { return screen->enemyClips().at(id); }
    // The floor a defender stands on, -1 for none.
    int floorOf(const std::string& id) const {
        auto clip = enemy(id);
        for (size_t i = 0; i < screen->backgroundClipArray().size(); ++i)
            if (clip->parent() == dial(static_cast<int>(i)).get()) return static_cast<int>(i);
        return -1;
    }
    Value dialParams(int i) const { return Value::dictionary({{"floor", i}}); }
    std::vector<std::pair<std::string, Value>> attacks() const {
        std::vector<std::pair<std::string, Value>> out;
        for (const auto& s : dataFactory->submitted)
            if (s.first.rfind("empire_battle_attack_", 0) == 0) out.push_back(s);
        return out;
    }
    // Waits for posted loads and runs a second of frames.
    void run(double seconds = 1.0) {
        settle();
        frames(static_cast<int>(std::lround(seconds / sg::Director::shared().animationInterval())));
        settle();
    }
};

}  // namespace attacktest
