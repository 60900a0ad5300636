#pragma once
// The item screens' fixture: their libraries, item records as the data
// layer hands them over, and the requests a screen made.

#include <string>
#include <vector>

#include "game/heroes/records/XRInventoryItem.h"
#include "game/heroes/records/XRProgressInfo.h"
#include "game/store/shop/XRTechLab.h"
#include "platform/foundation/Clock.h"
#include "tests/support/FeatureFixture.h"

namespace shoptest {

struct ShopFixture : featuretest::FeatureFixture {
    void SetUp() override {
        FeatureFixture::SetUp();
        useLibraries("tests/game/store/shop/layouts");
    }

    // A dictionary with the pairs of `extra` added to (or replacing those of) `base`.
    static Value with(Value base, const Value& extra) {
        Value d = base.isDictionary() ? base.copy() : Value::dictionary();
        if (auto e = extra.asDictionary())
            for (size_t i = 0; i < e->count(); ++i) d.setObjectForKey(e->keyAt(i), e->valueAt(i));
        return d;
    }

    // A shop item of the category; `extra` adds or replaces keys.
    static Value item(int id, int category = 0, const Value& extra = Value()) {
        return with(Value::dictionary({{"item_id", id}, {"item_category", category}, {"name", "Item " + std::to_string(id)},
                                       {"attack", 12}, {"defense", 8}, {"cost", 2500}, {"owned", 3}, {"rarity", "rare"}}),
                    extra);
    }

    // A sale item as the server lists it ("id"; "amount" owned; unlocked);
    // `extra` adds or replaces keys.
    static Value saleItem(int id, int category = 0, const Value& extra = Value()) {
        return with(Value::dictionary({{"id", id}, {"item_category", category}, {"name", "Item " + std::to_string(id)},
                                       {"attack", 12}, {"defense", 8}, {"cost", 2500}, {"amount", 3}, {"rarity", "rare"},
                                       {"is_unlocked", 1}}),
                    extra);
    }
    // The results of a reply with a sale list of that type ("weapons",
    // "gear", "tech") and the build slots (by slot name).
    static Value saleResults(const char* type, const Value& items, const Value& slots = Value::dictionary(),
                             const char* dialogue = "") {
        return Value::dictionary(
            {{"player_sale_items", Value::dictionary({{"type", type}, {"dialogue", dialogue}, {"item_list", items}})},
             {"player_build_slots", Value::dictionary({{"slots", slots}})}});
    }

    // A construction that began `gone` seconds ago and lasts `total`.
    static Value progress(double gone, double total, int quantity = 1) {
        return Value::dictionary({{"info", "BUILDING 1"}, {"time_stamp", secondsSince1970() - gone},
                                  {"time_total_number", total}, {"quantity", quantity}});
    }

    // A construction slot as the server sends it: `total` seconds for all
    // `quantity` units, `gone` of them passed.
    static Value slot(int id, double gone, double total, int quantity = 1, int category = 0) {
        return Value::dictionary({{"id", id}, {"type", category}, {"build_time", total / quantity},
                                  {"quantity_left", quantity}, {"time_remaining", total - gone}});
    }

    // The tech lab's reply: one recipe making a blaster (item 30 of
    // category 2) of that many parts, each owned twice of five needed, and
    // the build slots.
    static Value techLabResults(int parts, const Value& slots = Value::dictionary()) {
        Value ingredients = Value::array();
        for (int i = 1; i <= parts; ++i)
            ingredients.append(Value::dictionary({{"id", i}, {"item_category", 6}, {"name", "Part " + std::to_string(i)},
                                                  {"count", 2}, {"amt", 5}, {"image", "placeholder/disc_red.png"}}));
        const Value reward = Value::dictionary({{"id", 30}, {"item_category", 2}, {"type", 500}, {"name", "Blaster"},
                                                {"attack", 20}, {"defense", 4}, {"build_time", 3600}, {"rarity", "epic"}});
        const Value recipe = Value::dictionary({{"id", 77}, {"canCombine", 1}, {"reward_owned", 0}, {"buy_value", 0},
                                                {"reward", reward}, {"ingredients", ingredients}});
        return Value::dictionary({{"XRTechLabLayer", Value::dictionary({{"list", Value::array({recipe})}})},
                                  {"player_build_slots", Value::dictionary({{"slots", slots}})}});
    }
    // The craft detail screen as xr-client opens it: the tech lab from its
    // reply, a tap on the recipe's plank, the screen the lab asks the shell for.
    static std::shared_ptr<XRTechLabItemExpandedLayer> openRecipe(featuretest::FeatureFixture& f, const Value& results) {
        f.library("tech_lab/tech_lab.xml", xrtest::readWholeFile(xrtest::sourceTree() / "tests/game/store/shop/layouts/tech_lab.txt"));
        auto lab = f.showResults<XRTechLabLayer>(results);
        if (!lab) return nullptr;
        f.frames(30);
        f.click(at(lab->mV(), "holder|plank_2_30|asset|contents"));
        return f.openAskedScene<XRTechLabItemExpandedLayer>();
    }

    // A reply's envelope through the game's data factory and parser table,
    // every entry on to the data maps; false when the reply does not parse.
    bool deliverReply(const Value& envelope) { return replyEnvelope(envelope); }

    // The parameters of every submitted action of that name.
    std::vector<Value> submittedNamed(const std::string& action) const {
        std::vector<Value> out;
        for (const auto& [id, params] : dataFactory->submitted)
            if (id == action) out.push_back(params);
        return out;
    }

    // The node at a path below a root, or null.
    static sg::NodePtr at(const sg::NodePtr& root, const std::string& path) {
        auto clip = std::dynamic_pointer_cast<KTMovieClip>(root);
        return clip ? clip->getChildByNameSequence(path) : nullptr;
    }
    static std::string textAt(const sg::NodePtr& root, const std::string& path) { return text(at(root, path)); }
    static bool shown(const sg::NodePtr& node) { return node && node->isVisible(); }
};

}  // namespace shoptest
