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

    // The screen for "target_pid", through the shell as a reply opens it.
    std::shared_ptr<XRProfileLayer> open(const Value& targetPid, Value extra = Value()) {
        Value params = XRProfileLayer::profileParams(targetPid);
        if (auto e = extra.asDictionary())
            for (size_t i = 0; i < e->count(); ++i) params.setObjectForKey(e->keyAt(i), e->valueAt(i));
        return showView<XRProfileLayer>(params);
    }
    // The own profile or another's with its STATS reply delivered.
    std::shared_ptr<XRProfileLayer> openStats(bool own, Value view = Value()) {
        auto screen = open(own ? Value("0") : Value("2"));
        if (screen) deliverView("profileStats", view.isNil() ? statsView(own) : view);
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
