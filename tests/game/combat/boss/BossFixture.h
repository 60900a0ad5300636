#pragma once
// The boss fight tests' fixture: the fight's libraries of tests/game/combat/
// boss/layouts (a tier of three target slots at x -100, 0 and 150, two
// target libraries, a background), fight dictionaries built field by field,
// and a library provider that holds the loads of chosen libraries until the
// test lets them through, so that a case decides when art arrives.

#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "framework/display/library/KTCacheProvider.h"
#include "game/combat/boss/XRBossFPSFightLayer.h"
#include "game/data/TestDataFactory.h"
#include "platform/foundation/Paths.h"
#include "tests/support/SourceTree.h"
#include "tests/support/FeatureFixture.h"
#include "tools/foldercache/KTFolderCacheProvider.h"

namespace bosstest {

using Fields = std::initializer_list<std::pair<const char*, Value>>;

inline Value dictionaryOf(Fields fields, Value base = Value::dictionary()) {
    for (const auto& [key, value] : fields) base.setObjectForKey(Value(key), value);
    return base;
}

// A target of the sample tier: slot n (0, 1, 2), alive with 100 of 200.
inline Value minion(int64_t key, int64_t slot, Fields fields = {}) {
    const char* art = slot == 1 ? "b" : "a";
    return dictionaryOf(fields, Value::dictionary({
                                    {"minion_key", key},
                                    {"minion_num", slot},
                                    {"minion_id", "m" + std::to_string(key)},
                                    {"minion_xml", std::string("boss_fps/minions/minion_") + art + ".xml"},
                                    {"minion_linkage", std::string("minion_") + art},
                                    {"health", 100},
                                    {"max_health", 200},
                                    {"name", "Target " + std::to_string(key)},
                                    {"class_id", 2},
                                    {"object_name", "minion_" + std::to_string(slot + 1)},
                                    {"default_frame", "idle"},
                                }));
}

inline Value tier(std::vector<Value> minions) {
    Value entries = Value::dictionary();
    for (const Value& m : minions) entries.setObjectForKey(Value(m["minion_key"].stringValue()), m);
    return entries;
}

// The attacks of the three classes: the brawler's (class 2) list only.
inline Value attacks() {
    return Value::dictionary({
        {"1", Value::array()},
        {"2", Value::array({Value::dictionary({{"id", "jab"}, {"type", "melee"}, {"cost", 5}}),
                            Value::dictionary({{"id", "hook"}, {"type", "melee"}, {"cost", 10}}),
                            Value::dictionary({{"id", "slam"}, {"type", "special"}, {"cost", 20}}),
                            Value::dictionary({{"id", "nova"}, {"type", "super"}, {"cost", 30}})})},
        {"3", Value::array()},
    });
}

// A running community fight on tier 1 with targets 11, 12 and 13.
inline Value fight(Fields fields = {}) {
    const Value tap = Value::dictionary(
        {{"boss_key", "b1"}, {"owner_id", "7"}, {"class_btn_1", "2"}, {"class_btn_2", "1"}, {"class_btn_3", "3"}});
    return dictionaryOf(
        fields,
        Value::dictionary({
            {"boss_key", "b1"},
            {"owner_id", "7"},
            {"creator_id", "9"},
            {"creator_name", "Hunter"},
            {"boss_name", "Ogre"},
            {"state", "engage"},
            {"curr_tier", 1},
            {"curr_level", 3},
            {"curr_tier_xml", "boss_fps/tiers/tier_1.xml"},
            {"curr_tier_linkage", "tier_1"},
            {"curr_tier_background", "boss_fps/backgrounds/bg_1.xml"},
            {"curr_tier_background_linkage", "bg_1"},
            {"tier_data", Value::dictionary({{"1", tier({minion(11, 0), minion(12, 1), minion(13, 2)})}})},
            {"attacks", attacks()},
            {"class_btn_1", "2"},
            {"class_btn_2", "1"},
            {"class_btn_3", "3"},
            {"params", tap},
            {"time", 3725},
        }));
}

// The offline data factory's sample for an identifier, read from the
// source tree's bundle (read only; the bundle root is put back).
inline Value offlineSample(const char* identifier) {
    const std::string saved = Paths::bundle();
    Paths::setBundleRoot((xrtest::sourceTree() / "bundle").string());
    const Value sample = make<TestDataFactory>()->getDictionaryForString(identifier);
    Paths::setBundleRoot(saved);
    return sample;
}

// Answers the loads of libraries whose address holds a held text only when
// the test lets them through.
class HeldProvider : public KTFolderCacheProvider {
    XR_OBJECT(bosstest::HeldProvider, KTFolderCacheProvider)
public:
    std::vector<std::string> held;
    struct Pending {
        std::string url;
        int32_t type;
        std::weak_ptr<Object> target;
        std::string selector;
        Value params;
    };
    std::vector<Pending> pending;

    bool getFileOfTypeWithCallbackTargetAndSelectorAndParams(const std::string& url, int32_t type,
                                                             std::weak_ptr<Object> target, const std::string& selector,
                                                             const Value& params) override {
        for (const auto& h : held)
            if (url.find(h) != std::string::npos) {
                pending.push_back({url, type, std::move(target), selector, params});
                return true;
            }
        return KTFolderCacheProvider::getFileOfTypeWithCallbackTargetAndSelectorAndParams(url, type, std::move(target),
                                                                                         selector, params);
    }
    // Lets the held loads whose address holds the text through; how many.
    int release(const std::string& text) {
        int n = 0;
        std::vector<Pending> keep;
        for (auto& p : pending) {
            if (p.url.find(text) == std::string::npos) {
                keep.push_back(std::move(p));
                continue;
            }
            ++n;
            KTFolderCacheProvider::getFileOfTypeWithCallbackTargetAndSelectorAndParams(p.url, p.type, p.target, p.selector,
                                                                                      p.params);
        }
        pending = std::move(keep);
        return n;
    }
};

struct BossTest : featuretest::FeatureFixture {
    std::shared_ptr<HeldProvider> provider;

    void SetUp() override {
        FeatureFixture::SetUp();
        useLibraries("tests/game/combat/boss/layouts");
        provider = std::make_shared<HeldProvider>();
        provider->setRoot(root.string());
        KTCacheFactory::setCacheProvider(provider);
    }

    // The fight open on the server's fight entry, every load through and a target chosen.
    std::shared_ptr<XRBossFPSFightLayer> showFight(const Value& entry = fight()) {
        auto screen = show<XRBossFPSFightLayer>(entry);
        if (screen) runUntilLoaded(screen);
        return screen;
    }
    void runUntilLoaded(const std::shared_ptr<XRBossFPSFightLayer>& screen) {
        loop->runUntil([&] { return screen->bossLoadCount() >= screen->bossLoadMax() && screen->tierClip(); }, 5.0);
        seconds(1.0);
    }
    static std::shared_ptr<KTMovieClip> at(const std::shared_ptr<KTMovieClip>& root, const std::string& path) {
        return root ? std::dynamic_pointer_cast<KTMovieClip>(root->getChildByNameSequence(path)) : nullptr;
    }
    static std::string textAt(const std::shared_ptr<KTMovieClip>& root, const std::string& path) {
        return root ? text(root->getChildByNameSequence(path)) : std::string();
    }
    std::vector<Value> submittedParams(const std::string& id) const {
        std::vector<Value> out;
        for (const auto& [action, params] : dataFactory->submitted)
            if (action == id) out.push_back(params);
        return out;
    }
    // The panel the screen shown keeps for the shell's bottom bar (what the
    // shell shows whenever the screen is on top), or null.
    std::shared_ptr<KTMovieClip> lastPanel() const {
        const Value menus = delegate->central ? delegate->central->secondaryMenus() : Value();
        if (menus.count() == 0) return nullptr;
        return std::dynamic_pointer_cast<KTMovieClip>(menus.at(0).asObject());
    }
    // Taps a button of a panel as the shell shows it.
    void clickPanel(const std::shared_ptr<XRBossFPSFightLayer>& screen, const std::shared_ptr<KTMovieClip>& button) {
        ASSERT_TRUE(button);
        auto panel = button->parent();
        if (panel && !panel->parent()) screen->mV()->addChildWithName(std::dynamic_pointer_cast<sg::Node>(panel->shared_from_this()), "panel_on_test");
        click(button);
    }
    void seconds(double s) { frames(static_cast<int>(s * 60.0 + 0.5)); }
    // A refresh of the fight: the server's entry as both basic-data requests carry it.
    void refresh(const Value& entry) { replyResults("get_fps_boss_basic_data", Value::dictionary({{"get_community_boss_basic_data", entry}})); }
    // What a screen or popup hands the others through the shell (the attack
    // popup's chosen attack), as the game's shell passes it on.
    void handOver(const std::string& identifier, const Value& data) {
        delegate->FeatureShell::dontUseBaseLayerHandleReceivedDataForIdentifier(nullptr, data, identifier);
        settle();
    }
};

}  // namespace bosstest
