#pragma once
// The hero screens' fixture: their libraries, heroes as the data layer
// hands them over, and heroes and the roster's reply as the server sends them.

#include <string>
#include <vector>

#include "game/heroes/records/XRLieutenantItem.h"
#include "tests/support/FeatureFixture.h"

namespace herotest {

struct HeroFixture : featuretest::FeatureFixture {
    void SetUp() override {
        FeatureFixture::SetUp();
        useLibraries("tests/game/heroes/layouts");
    }

    // A hero record with the given classes and power; `extra` adds or replaces keys.
    static Value hero(int id, std::vector<std::string> classes, int attack = 10, int defense = 10,
                      const Value& owned = Value(1), const Value& extra = Value()) {
        Value list = Value::array();
        for (const auto& c : classes) list.append(Value(c));
        Value d = Value::dictionary({{"item_id", id}, {"item_category", 150}, {"id", 7000 + id},
                                     {"name", "Hero " + std::to_string(id)}, {"classes", list}, {"attack", attack},
                                     {"defense", defense}, {"star", 1}, {"level", 2}, {"maxLevel", 10},
                                     {"rarity", "rare"}, {"cost", 2500},
                                     {"holder_filename", std::string(kGraphicsUrl) + "lieutenant_portraits/lieutenant.xml"},
                                     {"image_filename", "placeholder/disc_blue.png"}});
        if (!owned.isAbsent()) d.setObjectForKey(Value("owned"), owned);
        if (auto e = extra.asDictionary())
            for (size_t i = 0; i < e->count(); ++i) d.setObjectForKey(e->keyAt(i), e->valueAt(i));
        return XRLieutenantItem::dictionaryWithDictionary(d)->asValue();
    }

    static Value skin(int id, bool owned, bool canUnlock = true) {
        return Value::dictionary({{"unlockId", id}, {"name", "Skin " + std::to_string(id)}, {"owned", owned ? 1 : 0},
                                  {"canUnlock", canUnlock ? 1 : 0}, {"fullImage", "placeholder/panel.png"},
                                  {"unlockRequireTxt", "Win 3 fights"}});
    }

    // Seats "1" .. "count"; `seated` puts heroes in seats.
    static Value chairs(int count, const std::vector<std::pair<std::string, Value>>& seated = {},
                        const std::string& leader = "") {
        Value out = Value::dictionary();
        for (int n = 1; n <= count; ++n) {
            const std::string id = std::to_string(n);
            Value seat = Value::dictionary({{"is_leader", leader == id ? 1 : 0}, {"chair_name", "Seat " + id}});
            for (const auto& [s, h] : seated)
                if (s == id) seat.setObjectForKey(Value("lt"), h);
            out.setObjectForKey(Value(id), seat);
        }
        return out;
    }

    // ---- the roster as the server sends it ----

    // A hero as the server lists it in the roster: the keys the record reads
    // from the server (owned in "amount", stars in "stars", skins in "skins").
    // `extra` adds or replaces server keys.
    static Value serverHero(int id, std::vector<std::string> classes, int attack = 10, int defense = 10,
                            const Value& owned = Value(1), const Value& extra = Value()) {
        Value list = Value::array();
        for (const auto& c : classes) list.append(Value(c));
        Value d = Value::dictionary({{"id", id}, {"item_category", 150}, {"name", "Hero " + std::to_string(id)},
                                     {"classes", list}, {"attack", attack}, {"defense", defense}, {"stars", 1},
                                     {"level", 2}, {"level_max", 10}, {"lvl_max", 9}, {"rarity", "rare"}, {"cost", 2500},
                                     {"image", "placeholder/disc_blue.png"}, {"image_large", "placeholder/disc_blue.png"}});
        if (!owned.isAbsent()) d.setObjectForKey(Value("amount"), owned);
        if (auto e = extra.asDictionary())
            for (size_t i = 0; i < e->count(); ++i) d.setObjectForKey(e->keyAt(i), e->valueAt(i));
        return d;
    }
    // A skin as the server lists it under a hero's "skins".
    static Value serverSkin(int id, bool owned, bool canUnlock = true) {
        return Value::dictionary({{"unlock_id", id}, {"name", "Skin " + std::to_string(id)}, {"owned", owned ? 1 : 0},
                                  {"can_unlock", canUnlock ? 1 : 0}, {"img_full", "placeholder/panel.png"},
                                  {"req_text", "Win 3 fights"}});
    }
    // The results of the roster's assign request: the owned heroes, `seats`
    // seats with the heroes seated by id, the heroes for sale and the others.
    // An owned hero's inventory entry (none without "amount") carries its
    // amount, level caps and item bonuses, as the server sends them there.
    static Value assignResults(const Value& owned, int seats, const std::vector<std::pair<std::string, int>>& seated = {},
                               int unlocked = 3, const Value& forSale = Value::array(),
                               const Value& others = Value::array()) {
        Value constants = Value::dictionary();
        for (int n = 1; n <= seats; ++n)
            constants.setObjectForKey(Value(std::to_string(n)), Value::dictionary({{"name", "Seat " + std::to_string(n)}}));
        Value generals = Value::array();
        for (const auto& [seat, id] : seated) generals.append(Value::dictionary({{"id", id}, {"seat_position", seat}}));
        Value items = Value::dictionary();
        for (const Value& h : *owned.asArray()) {
            if (!h.hasKey("amount")) continue;
            Value entry = Value::dictionary({{"power_items", Value::array()}});
            for (const char* key : {"amount", "lvl_max", "level_max", "item_augment_attack", "item_augment_defense"})
                if (h.hasKey(key)) entry.setObjectForKey(Value(key), h[key]);
            items.setObjectForKey(Value("150_" + h["id"].stringValue()), entry);
        }
        return Value::dictionary(
            {{"lieutenantsAssign", Value::dictionary({{"owned_lieutenants", owned},
                                                      {"purchasable_lieutenants", forSale},
                                                      {"other_lieutenants", others}})},
             {"load_inner_circle",
              Value::dictionary({{"chairs_constants", constants}, {"generals", generals}, {"leader_seat", ""},
                                 {"generals_unlocked", unlocked},
                                 {"equipment", Value::dictionary({{"brawler_tech", 3}, {"blaster_tech", 4},
                                                                  {"tech", 12}, {"weapons", 5}, {"gear", 6}})}})},
             {"player_assign_items", Value::dictionary({{"item_list", items}, {"combine_count", 2}})}});
    }

    float lastScrollHeight() const {
        auto calls = delegate->callsNamed("baseLayer:setScrollContentHeight:andGotoOrigin:");
        return calls.empty() ? -1 : calls.back().args[0].floatValue();
    }
    // The parameters of the last request of that identifier through the shell.
    Value lastRequestParams(const std::string& identifier) const {
        Value out;
        for (const auto& c : delegate->callsNamed("baseLayer:getSceneInformation:withParams:"))
            if (c.args[0].stringValue() == identifier) out = c.args[1];
        return out;
    }
    // The text at a path below a clip.
    static std::string textAt(const std::shared_ptr<KTMovieClip>& clip, std::string_view path) {
        return clip ? text(clip->getChildByNameSequence(path)) : std::string();
    }

    // The parameters of every submitted action of that name.
    std::vector<Value> submittedNamed(const std::string& action) const {
        std::vector<Value> out;
        for (const auto& [id, params] : dataFactory->submitted)
            if (id == action) out.push_back(params);
        return out;
    }
};

}  // namespace herotest
