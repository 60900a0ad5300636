#pragma once
// The alliance screens' fixture: the library of tests/game/alliance/home/
// layouts, builders of member, boss and leaderboard rows, and readers of
// what the screens asked of the shell.

#include <initializer_list>
#include <string>
#include <vector>

#include "framework/display/library/KTLibrary.h"
#include "framework/ui/text/KTLabel.h"
#include "game/alliance/home/XREmpireLayer.h"
#include "game/data/XRLocalizedText.h"
#include "game/heroes/records/XRGameRecords.h"
#include "tests/support/FeatureFixture.h"

namespace empiretest {

// A member as the server lists it: its battle rank (the sort by rank), its
// officer priority (the own alliance's sort by officers) and its rank in
// the alliance (another alliance's sort by officers).
inline Value member(int id, const std::string& name, int level, int rank = 0, int officers = 0, int rankId = 0) {
    return Value::dictionary({{"player_id", Value(std::to_string(id))},
                              {"player_name", Value(name)},
                              {"player_level", Value(static_cast<long long>(level))},
                              {"symbol", "placeholder/disc_blue.png"},
                              {"rank_idx", Value(static_cast<long long>(rank))},
                              {"empire_member_rank_priority", Value(static_cast<long long>(officers))},
                              {"rank", Value(static_cast<long long>(rankId))},
                              {"class", 1}});
}

inline Value members(int n) {
    Value out = Value::array();
    for (int i = 0; i < n; ++i) out.append(member(i, "m" + std::to_string(i), i % 7));
    return out;
}

// The own alliance as the server sends it: "Dockers" with these members and
// season trophies, three pending requests, no featured boss.
inline Value homeView(const Value& members, const Value& trophies = Value::array()) {
    const Value request = Value::dictionary({{"player_id", "1"}});
    return Value::dictionary(
        {{"guild", Value::dictionary({{"id", "12"},
                                      {"name", "Dockers"},
                                      {"img", "placeholder/disc_blue"},
                                      {"season_trophies", trophies},
                                      {"gmPost", "news"},
                                      {"desc", "motto"}})},
         {"guild_info", Value::dictionary({{"name", "Dockers"},
                                           {"members", members},
                                           {"requests", Value::array({request, request, request})}})},
         {"empire_stats", "stats"}});
}

// A boss of the voting list as the server sends it.
inline Value serverBoss(const char* key, const char* owner, bool canUpVote, int timeLeft, bool event = false) {
    return Value::dictionary({{"boss_key", key}, {"creator_id", owner}, {"name", key}, {"likes", 4}, {"time_left", timeLeft},
                              {"cur_health", 50}, {"max_health", 100}, {"num_attackers", 2}, {"max_attackers", 10},
                              {"canUpVote", canUpVote}, {"is_event", event}});
}
// The voting list's reply (under the identifier's own key).
inline Value votingList(std::initializer_list<Value> bosses) {
    Value list = Value::dictionary();
    int n = 0;
    for (const Value& b : bosses) list.setObjectForKey(Value(std::to_string(n++)), b);
    return Value::dictionary({{"voting_list", list}});
}

// n leaderboard rows as the server lists them, ranked from 1: alliance
// "a<i>" of id 100 + i, 1,000 points, 3 wins and 1 loss.
inline Value leaderRows(int n) {
    Value out = Value::array();
    for (int i = 0; i < n; ++i)
        out.append(Value::dictionary({{"rank", Value(i + 1)},
                                      {"name", "a" + std::to_string(i)},
                                      {"member_count", 10},
                                      {"standard_img", "placeholder/disc_blue.png"},
                                      {"guild_id", Value(std::to_string(100 + i))},
                                      {"points", 1000},
                                      {"wins", 3},
                                      {"losses", 1}}));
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

    // The screen opened by its reply with the alliance entry given.
    std::shared_ptr<XREmpireLayer> showHome(const Value& entry) { return show<XREmpireLayer>(entry); }
    // The screen built from a view handed straight to its data map, for the
    // tests about which segment a view's identifier installs.
    std::shared_ptr<XREmpireLayer> showHomeView(const Value& view) { return showView<XREmpireLayer>(view); }

    // ---- replies as the server sends them ----

    // The results of the sample script's reply FILE.
    Value sampleResults(const std::string& file) const { return sample(file)["results"].copy(); }
    // A trophy as the server lists it ("boss", "battle" or "banner").
    static Value serverTrophy(const char* type) {
        return Value::dictionary({{"type", type}, {"rank_image", "placeholder/disc_red.png"}, {"rank", 1}, {"season_year", 2}});
    }
    // The home reply under KEY ("empireHomeData", or "XREmpireLayer" that
    // opens the screen): the sample script's alliance with n members (the
    // sample's first member over again, as "m0", "m1", ... of levels i % 7)
    // and the trophies given.
    Value homeResults(int n, const Value& trophies = Value::array(), const char* key = "empireHomeData") const {
        Value entry = sampleResults("XREmpireLayer.json")["XREmpireLayer"];
        const Value model = entry["guild_info"]["members"][0];
        Value list = Value::array();
        for (int i = 0; i < n; ++i)
            list.append(featuretest::with(model, {{"player_id", Value(std::to_string(i))},
                                                  {"player_name", Value("m" + std::to_string(i))},
                                                  {"player_level", Value(i % 7)}}));
        entry["guild_info"].setObjectForKey(Value("members"), list);
        entry["guild"].setObjectForKey(Value("season_trophies"), trophies);
        return Value::dictionary({{Value(key), entry}});
    }
    // The screen opened by the home reply.
    std::shared_ptr<XREmpireLayer> showHomeReply(int n, const Value& trophies = Value::array()) {
        return showResults<XREmpireLayer>(homeResults(n, trophies, "XREmpireLayer"));
    }
    // The leaderboard reply with the BOSS (list type 1) or BATTLE (2) board chosen.
    Value leaderResults(int listType) const {
        Value results = sampleResults("seasonalLeaderboardData.json");
        const Value options = results["seasonalLeaderboardData"]["leaderboard_types_options"];
        options["1"].setObjectForKey(Value("selected"), Value(listType == 1));
        options["2"].setObjectForKey(Value("selected"), Value(listType == 2));
        return results;
    }
};

}  // namespace empiretest
