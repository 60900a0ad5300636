#pragma once
// The crate screen's entry and its purchase replies as the server sends
// them, and a roll popup opened the way xr-client opens one: the crate
// screen shown from its entry, a purchase's reply through the game's data
// factory, and the popup the crate screen then asks the shell for.

#include <memory>
#include <string>
#include <type_traits>

#include "game/store/crates/XRCrateLayer.h"
#include "game/store/crates/XRCrateRollPopup.h"
#include "tests/support/FeatureFixture.h"

namespace cratetest {

// A drop as the server lists it: an item ("id", "image"), or a hero
// ("is_general", "item_id", type 200).
inline Value drop(const std::string& id, const std::string& name, bool hero = false) {
    if (hero)
        return Value::dictionary({{"item_id", Value(id)}, {"name", Value(name)}, {"item_type", 200},
                                  {"item_category", "hero"}, {"is_general", Value(true)}, {"hasItem", 1}});
    return Value::dictionary({{"id", Value(id)}, {"name", Value(name)}, {"item_type", 500},
                              {"item_category", "weapon"}, {"hasItem", 1}});
}

// The crate's entry with these drops in its common tier and none in the others.
inline Value crate(const Value& drops) {
    const Value none = Value::dictionary({{"items", Value::array()}});
    const Value common = Value::dictionary({{"rarity_text", "common"}, {"percent_drop", 50}, {"items", drops}});
    return Value::dictionary({{"chest_data", Value::dictionary({{"1", none}, {"2", none}, {"3", none}, {"4", common}})},
                              {"crate_id", "c7"},
                              {"title", "Iron Crate"},
                              {"crate_vouchers", Value(0)}});
}

// The results of a crate purchase's reply: the rolls won and the purchase entry.
inline Value purchase(const char* action, const Value& rewards, int vouchers = 0) {
    const int rolls = std::string(action) == "chest_triple_purchase" ? 3 : 1;
    return Value::dictionary({{"chest_roll_result", Value::dictionary({{"reward", rewards}, {"rolls", Value(rolls)}})},
                              {Value(action), Value::dictionary({{"favor", Value(250)},
                                                                 {"info", "Opened"},
                                                                 {"vouchers", Value(vouchers)},
                                                                 {"title", "Iron Crate"}})}});
}

// The purchase that opens the popup class.
template <class Popup>
const char* purchaseOf() {
    return std::is_same_v<Popup, XRCrateTriplePopup> ? "chest_triple_purchase" : "chest_single_purchase";
}

// The roll popup the crate screen opens for a purchase that won the rewards.
template <class Popup>
std::shared_ptr<Popup> rolled(featuretest::FeatureFixture& f, const Value& rewards, const Value& drops, int vouchers = 0) {
    if (!f.show<XRCrateLayer>(crate(drops))) return nullptr;
    f.replyResults(purchaseOf<Popup>(), purchase(purchaseOf<Popup>(), rewards, vouchers));
    return f.openAskedPopup<Popup>();
}

}  // namespace cratetest
