#pragma once
// The profile tests' fixture: the profile library, the screen opened as the
// shell opens it, and replies as the data layer hands them over.

#include <string>

#include "framework/ui/text/KTLabel.h"
#include "game/social/profile/XRProfileLayer.h"
#include "tests/support/FeatureFixture.h"

namespace profiletest {

struct ProfileFixture : featuretest::FeatureFixture {
    decltype(KTAssetFactory::makers().label) standIns;

    void SetUp() override {
        // Real labels: rows measure their texts.
        standIns = KTAssetFactory::makers().label;
        KTLabel::install();
        FeatureFixture::SetUp();
        useLibraries("tests/game/social/profile/layouts");
    }
    void TearDown() override {
        FeatureFixture::TearDown();
        KTAssetFactory::makers().label = standIns;
    }

    static Value stat(const char* key, int points) {
        return Value::dictionary({{"key", key}, {"info", "Short"}, {"points", points}, {"availablePoints", 6},
                                  {"allowExpansion", false}});
    }
    static Value item(int n, int owned = 1) {
        return Value::dictionary({{"item_id", n}, {"name", "Item " + std::to_string(n)}, {"owned", owned},
                                  {"image_filename", "placeholder/disc_red.png"}});
    }
    static Value items(int count) {
        Value list = Value::array();
        for (int k = 0; k < count; ++k) list.append(item(k + 1, k + 2));
        return list;
    }
    static Value blockTexts() {
        return Value::dictionary({{"chat_block_popup_title", "Block?"}, {"chat_block_popup_msg", "Hide their chat."},
                                  {"chat_unblock_popup_title", "Unblock?"}, {"chat_unblock_popup_msg", "Show it again."}});
    }
    // The "profileStats" view of the own profile (with "stats") or another
    // player's; `inventory` replaces the item lists.
    static Value statsView(bool own, Value inventory = Value()) {
        if (inventory.isNil())
            inventory = Value::dictionary({{"heroes", items(2)}, {"weapons", items(4)}, {"gear", Value::array()}});
        inventory.setObjectForKey(Value("packs"), Value::dictionary({{"energy_packs", 1}, {"stamina_packs", 0}}));
        Value sections = Value::dictionary(
            {{"ranks", Value::dictionary({{"rank_txt", "Captain"}, {"info_txt", "Rank 7"}, {"wins_txt", "152"}})},
             {"inventory", inventory}});
        if (own)
            sections.setObjectForKey(
                Value("stats"), Value::dictionary({{"energy", stat("energy", 120)}, {"stamina", stat("stamina", 50)},
                                                   {"health", stat("health", 100)}, {"attack", stat("attack", 30)},
                                                   {"defense", stat("defense", 20)}, {"points", 6}}));
        return Value::dictionary({{"player_id", own ? 1 : 2}, {"name_txt", own ? "Rook" : "Vesper"},
                                  {"level_txt", 27}, {"empire_txt", "wolves"}, {"faction", 2},
                                  {"message_txt", "Hold the line."}, {"ally", false}, {"sections", sections},
                                  {"max_chars", 140}, {"chat_blocked", false},
                                  {"chat_block_popup_text", blockTexts()}});
    }

    // ---- the STATS reply as the server sends it ----

    // An item of the player's items: a hero (type 200) or a weapon (500).
    static Value serverItem(int type, int n, int amount) {
        return Value::dictionary({{"type", type}, {"item_id", n}, {"name", "Item " + std::to_string(n)},
                                  {"amount", amount}, {"image", "placeholder/disc_red.png"},
                                  {"image_large", "placeholder/disc_red.png"}});
    }
    // The results of "profileStats": the player (the own one with the stats
    // to spend; `player` laid over it), the profile's own section and the
    // items (two heroes and four weapons, owned 2, 3, ... of each).
    static Value statsResults(bool own, featuretest::Fields player = {}) {
        Value stats = Value::dictionary(
            {{"id", own ? 1 : 2}, {"name", own ? "Rook" : "Vesper"}, {"level", 27}, {"empire", "wolves"},
             {"faction", 2}, {"ally", 0}, {"rank_name", "Captain"}, {"rank_id", 7}, {"rank_img", "r7.png"},
             {"achievementInfo", Value::dictionary({{"battle", Value::dictionary({{"wins", 152}})}})}});
        if (own)
            stats = featuretest::with(stats, {{"skill_pts", 6}, {"energy_max", 120}, {"energy_bonus", 0},
                                              {"stamina_max", 50}, {"stamina_bonus", 0}, {"attack", 30},
                                              {"attack_bonus", 0}, {"defense", 20}, {"defense_bonus", 0},
                                              {"health_max", 100}, {"health_bonus", 0}});
        stats = featuretest::with(stats, player);
        Value items = Value::array();
        for (int k = 0; k < 2; ++k) items.append(serverItem(200, k + 1, k + 2));
        for (int k = 0; k < 4; ++k) items.append(serverItem(500, k + 1, k + 2));
        return Value::dictionary(
            {{"update_player_stats", stats},
             {"profileStats", Value::dictionary({{"profile_msg", "Hold the line."}, {"max_chars", 140},
                                                 {"energy_packs", 1}, {"stamina_packs", 0}, {"chat_blocked", false},
                                                 {"scratchers", 0}, {"chat_block_popup_text", blockTexts()}})},
             {"player_items", Value::dictionary({{"item_list", items}})}});
    }

    // The screen for "target_pid", as the shell opens it (the data factory answers it itself).
    std::shared_ptr<XRProfileLayer> open(const Value& targetPid, Value extra = Value()) {
        Value params = XRProfileLayer::profileParams(targetPid);
        if (auto e = extra.asDictionary())
            for (size_t i = 0; i < e->count(); ++i) params.setObjectForKey(e->keyAt(i), e->valueAt(i));
        return show<XRProfileLayer>(params);
    }
    // The own profile or another's with its STATS reply.
    std::shared_ptr<XRProfileLayer> openStats(bool own, featuretest::Fields player = {}) {
        auto screen = open(own ? Value("0") : Value("2"));
        if (screen) replyResults("profileStats", statsResults(own, player));
        return screen;
    }
    // The same with a view the test made, straight to the data map: for the
    // screen's handling of a view no reply gives.
    std::shared_ptr<XRProfileLayer> openStatsView(bool own, const Value& view) {
        auto screen = open(own ? Value("0") : Value("2"));
        if (screen) deliverView("profileStats", view);
        return screen;
    }

    // The last scroll height the screen set, and whether it scrolled to the top.
    std::pair<float, bool> scrollHeight() const {
        auto calls = delegate->callsNamed("baseLayer:setScrollContentHeight:andGotoOrigin:");
        if (calls.empty()) return {-1, false};
        return {calls.back().args[0].floatValue(), calls.back().args[1].boolValue()};
    }
    // The scene requests with their parameters, in order.
    std::vector<std::pair<std::string, Value>> asked() const {
        std::vector<std::pair<std::string, Value>> out;
        for (const auto& c : delegate->callsNamed("baseLayer:getSceneInformation:withParams:"))
            out.emplace_back(c.args[0].stringValue(), c.args[1]);
        return out;
    }
    std::shared_ptr<KTMovieClip> clip(const std::shared_ptr<XRProfileLayer>& screen, const std::string& path) const {
        return std::dynamic_pointer_cast<KTMovieClip>(screen->content(path));
    }
};

}  // namespace profiletest
