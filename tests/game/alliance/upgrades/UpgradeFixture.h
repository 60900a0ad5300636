#pragma once
// The alliance upgrade screens' fixture: their library, builders of upgrade
// levels and readers of the shell calls they make.

#include <string>
#include <vector>

#include "framework/ui/text/KTLabel.h"
#include "tests/support/FeatureFixture.h"

namespace upgradetest {

inline Value item(const char* name, int required, int owned) {
    return Value::dictionary({{"name", name}, {"item", 1}, {"amt_req", required}, {"owned", owned}, {"img", "placeholder/disc_red.png"},
                              {"met", owned >= required}});
}

// The next level of "Iron Wall" as the server sends it: $2M and 3725 s to
// build, its requirements met.
inline Value nextLevel(featuretest::Fields fields = {}) {
    return featuretest::with(Value::dictionary({{"name", "Iron Wall"}, {"desc", "+5% defense"}, {"long_desc", "Thicker walls."},
                                   {"img", "placeholder/disc_blue.png"}, {"cost", 2000000}, {"time", 3725},
                                   {"requirements", Value::dictionary({{"met", true}, {"missing", Value::array()}})}}),
                fields);
}
inline Value unmet(const Value& missing) { return Value::dictionary({{"met", false}, {"missing", missing}}); }

// An upgrade of level 1 as the server sends it, $500k given towards its
// next level (none: complete), no build under way.
inline Value serverUpgrade(const Value& next, featuretest::Fields fields = {}) {
    Value u = Value::dictionary({{"level", 1}, {"remaining_time", 0}, {"skill_id", 44}, {"donation_level", 500000},
                                 {"contributors", Value::array()},
                                 {"current_level", Value::dictionary({{"name", "Iron Wall"}, {"desc", "+5% defense"},
                                                                      {"long_desc", "Thicker walls."},
                                                                      {"img", "placeholder/disc_blue.png"}, {"cost", 0}, {"time", 0}})}});
    if (!next.isAbsent()) u.setObjectForKey(Value("next_level"), next);
    return featuretest::with(u, fields);
}

// The ladder of building 3 ("Keep") as the server sends it, its upgrades
// numbered from 1; a player of rank above 0 may build.
inline Value ladder(const Value& upgrades, long long rank = 1) {
    Value numbered = Value::dictionary();
    for (size_t i = 0; i < upgrades.count(); ++i) numbered.setObjectForKey(Value(std::to_string(i + 1)), upgrades.at(i));
    return Value::dictionary({{"building", Value::dictionary({{"formation_id", "3"}, {"name", "Keep"}})},
                              {"player_rank", rank},
                              {"player_donations_available", 3},
                              {"upgrades", numbered}});
}

struct UpgradeTest : featuretest::FeatureFixture {
    void SetUp() override {
        FeatureFixture::SetUp();
        useLibraries("tests/game/alliance/upgrades/layouts");
        // The building header draws its building from the buildings library.
        library("empire_battle_buildings/empire_battle_buildings.xml",
                "fps 30\nsymbol building_warehouse clip export=1\nsymbol building_hospital clip export=1\n");
    }
    static KTMovieClipPtr at(const KTMovieClipPtr& from, const std::string& path) {
        return from ? std::dynamic_pointer_cast<KTMovieClip>(from->getChildByNameSequence(path)) : nullptr;
    }
    static std::string textAt(const KTMovieClipPtr& from, const std::string& path) {
        return from ? text(from->getChildByNameSequence(path)) : std::string();
    }
    static bool shownAt(const KTMovieClipPtr& from, const std::string& path) {
        auto node = from ? from->getChildByNameSequence(path) : nullptr;
        return node && node->isVisible();
    }
    // The screen's secondary menu, put under its root so that taps reach it.
    KTMovieClipPtr menuOf(const std::shared_ptr<KTLayerBase>& screen) {
        if (!screen || screen->secondaryMenus().count() == 0) return nullptr;
        auto menu = std::dynamic_pointer_cast<KTMovieClip>(screen->secondaryMenus().at(0).asObject());
        if (menu && !menu->parent()) screen->mV()->addChildWithName(menu, "menu_on_test");
        return menu;
    }
    // The last content height and whether it went back to the origin.
    std::pair<float, bool> lastHeight() const {
        auto calls = delegate->callsNamed("baseLayer:setScrollContentHeight:andGotoOrigin:");
        if (calls.empty()) return {-1, false};
        return {calls.back().args.at(0).floatValue(), calls.back().args.at(1).boolValue()};
    }
};

}  // namespace upgradetest
