#pragma once
// The alliance screens' fixture: the library of tests/game/alliance/home/
// layouts, builders of member, boss and leaderboard rows, and readers of
// what the screens asked of the shell.

#include <string>
#include <vector>

#include "framework/display/library/KTLibrary.h"
#include "framework/ui/text/KTLabel.h"
#include "game/alliance/home/XREmpireLayer.h"
#include "game/data/XRLocalizedText.h"
#include "game/heroes/records/XRGameRecords.h"
#include "tests/support/FeatureFixture.h"

namespace empiretest {

inline Value member(int id, const std::string& name, int level, int rank = 0, int officers = 0, int rankId = 0) {
    return Value::dictionary({{"player_id", Value(std::to_string(id))},
                              {"name_txt", Value(name)},
                              {"lvl_txt", Value("LV" + std::to_string(level))},
                              {"level", Value(static_cast<long long>(level))},
                              {"battle_rank_id", Value(static_cast<long long>(rank))},
                              {"empire_rank_sorting_priority", Value(static_cast<long long>(officers))},
                              {"empire_rank_id", Value(static_cast<long long>(rankId))}});
}

inline Value members(int n) {
    Value out = Value::array();
    for (int i = 0; i < n; ++i) out.append(member(i, "m" + std::to_string(i), i % 7));
    return out;
}

inline Value homeView(const Value& allies, const Value& trophies = Value::array()) {
    return Value::dictionary({{"identifier", "empireHomeData"},
                              {"allies", allies},
                              {"name", "Dockers"},
                              {"notifications", Value(3)},
                              {"empire", "placeholder/disc_blue.png"},
                              {"trophies", trophies},
                              {"news", Value::dictionary({{"info", "news"}})},
                              {"motto", Value::dictionary({{"info", "motto"}})},
                              {"stats", Value::dictionary({{"info", "stats"}})},
                              {"boss", Value::dictionary({{"info", "boss"}})}});
}

// A boss record as the data layer makes it.
inline Value boss(const char* key, const char* owner, bool canUpVote, double timeLeft, bool event = false) {
    return XREmpireBossItem::dictionaryWithDictionary(Value::dictionary({{"bossKey", key},
                              {"ownerId", owner},
                              {"name", key},
                              {"votes", Value(4)},
                              {"timeLeft", Value(timeLeft)},
                              {"currentHealth", Value(50)},
                              {"maxHealth", Value(100)},
                              {"numberOfAttackers", Value(2)},
                              {"maxAttackers", Value(10)},
                              {"canUpVote", Value(canUpVote)},
                              {"isEvent", Value(event)}}))
        ->asValue();
}

// n leaderboard rows, ranked from 1.
inline Value leaderRows(int n) {
    Value out = Value::array();
    for (int i = 0; i < n; ++i)
        out.append(Value::dictionary(
            {{"order", Value(i + 1)},
             {"empire", Value::dictionary({{"empirename", "a" + std::to_string(i)},
                                           {"empiresize", "10/50"},
                                           {"empireid", Value(std::to_string(100 + i))},
                                           {"rankpts", "1,000"}})}}));
    return out;
}

inline Value trophy(const char* linkage) { return Value::dictionary({{"linkage", linkage}, {"rank", Value(1)}}); }

struct EmpireTest : featuretest::FeatureFixture {
    void SetUp() override {
        FeatureFixture::SetUp();
        useLibraries("tests/game/alliance/home/layouts");
    }
    void TearDown() override {
        KTLibrary::setUseTabletAssets(false);
        sg::Director::shared().setAnimationInterval(1.0 / 60);
        XRLocalizedText::reset();
        FeatureFixture::TearDown();
    }

    // Whether the last content height went with a scroll to the top.
    bool lastToOrigin() const { return !heights().empty() && heights().back().args.at(1).boolValue(); }
    // The last selection list offered: options, title, current, delegate, user data.
    std::vector<Value> lastList() const {
        auto calls = delegate->callsNamed("baseLayer:showSelectionList:withTitle:currentSelection:delegate:userData:");
        return calls.empty() ? std::vector<Value>{} : calls.back().args;
    }
    static std::vector<std::string> texts(const Value& list) {
        std::vector<std::string> out;
        for (size_t i = 0; i < list.count(); ++i) out.push_back(list.at(i).stringValue());
        return out;
    }
    // Chooses a label of the last list as the list popup reports it.
    void choose(const std::shared_ptr<KTLayerBase>& screen, const std::string& label) {
        auto args = lastList();
        ASSERT_FALSE(args.empty()) << "no list offered";
        const Value call[] = {Value(), Value(label), args.at(4)};
        screen->performWith("selectionListDone:withOptions:userData:", call);
        settle();
    }
    // The one secondary menu the screen keeps, or null.
    static KTMovieClipPtr menuOf(const std::shared_ptr<KTLayerBase>& screen) {
        const Value& menus = screen->secondaryMenus();
        if (menus.count() != 1) return nullptr;
        return std::dynamic_pointer_cast<KTMovieClip>(menus.at(0).asObject());
    }
    // Frames a quarter of a second apart, for tests that wait many seconds.
    void coarseFrames() { sg::Director::shared().setAnimationInterval(0.25); }

    std::shared_ptr<XREmpireLayer> showHome(const Value& view) { return showView<XREmpireLayer>(view); }
};

}  // namespace empiretest
