/*
 * Declares each item record twice: as a mutable twin, which has the fill functions, and as a
 * read-only class that names this twin. The field lists are macros expanded in both, so the two
 * sides offer the same properties. The fill functions are static and take their own twin type, so
 * a server fill reaches its parent by an explicit call and not by virtual dispatch. The derived
 * texts are computed from the fields on each call and are not stored.
 */
#pragma once
// Item records: what the server says a player can own, read from its
// dictionaries into read-only records that screens read by property name.
//
//   XRInventoryItem
//     XRPurchaseItem
//       XREquipItem
//         XRWeaponItem -> XRGiftItem
//         XRGearItem
//         XRVehicleItem
//         XRLieutenantItem (XRLieutenantItem.h)
//       XRPropertyItem
//       XRTechLabItem
//
// Each has its XRMutable twin in the same tree.

#include <string>

#include "game/heroes/records/XRProgressInfo.h"
#include "game/heroes/records/XRRecordPair.h"

// Texts derived from a record's fields, shared by both twins.
namespace XRItemTexts {
// These take a Dictionary so that a record of either twin can pass itself, and the wording exists
// only once.
std::string inventoryRewardText(const Dictionary& item);
std::string equipRewardText(const Dictionary& item);
std::string equipCrateStats(const Dictionary& item);
// Falls back on the cost alone when attack or defense is nil.
std::string equipMissingDescription(const Dictionary& item);
}  // namespace XRItemTexts

// Each F pairs a field's name with the capitalised form used in its setter: F(item_id, Item_id)
// goes with item_id() and setItem_id(). Both twins expand the list, so a field added here appears
// on both. Attack and defense belong to this root list, which lets plain items such as tech lab
// ingredients carry them.
#define XR_INVENTORY_FIELDS(F)                                                                          \
    F(item_id, Item_id) F(item_type, Item_type) F(item_category, Item_category) F(name, Name)           \
    F(image_filename, Image_filename) F(info, Info) F(rarity, Rarity) F(rarity_text, Rarity_text)       \
    F(owned, Owned) F(limit, Limit) F(needed, Needed) F(attack, Attack) F(defense, Defense)             \
    F(building_progress, Building_progress) F(is_lieutenant, Is_lieutenant)                             \
    F(image_small_filename, Image_small_filename) F(image_full_filename, Image_full_filename)
// Fields are declared here even if only some subclasses fill them: the purchase fill sets neither
// locked, power_txt, required nor description, which weapons, gear, vehicles and properties set
// themselves.
#define XR_PURCHASE_FIELDS(F)                                                                           \
    F(info_2, Info_2) F(power_short, Power_short) F(cost, Cost) F(denominations, Denominations)         \
    F(locked, Locked) F(power_txt, Power_txt) F(required, Required) F(description, Description)        \
    F(income, Income)
// Level means the "min_level" key for equipment, but the hero's own level in a hero record, which
// reuses this field.
#define XR_EQUIP_FIELDS(F) F(level, Level) F(battleRank, BattleRank)
#define XR_WEAPON_FIELDS(F) F(sub_type, Sub_type)
#define XR_GIFT_FIELDS(F) F(gift_id, Gift_id)
// True when the server sent a power for the property; this also decides whether its stats line may
// speak of levels.
#define XR_PROPERTY_ITEM_FIELDS(F) F(property_with_buff, Property_with_buff)
// componentArray holds inventory records as values, one per ingredient. alchemy_id is the recipe's
// id, kept apart from item_id, which is the id of the item made.
#define XR_TECH_LAB_FIELDS(F)                                                                           \
    F(componentArray, ComponentArray) F(help_txt, Help_txt) F(build_time, Build_time)                   \
    F(canCreate, CanCreate) F(alchemy_id, Alchemy_id)

// ---- mutable twins -------------------------------------------------------------------------

class XRMutableInventoryItem : public KTMutableItem {
    // The twins stand before the read-only classes because each of those names its twin in
    // XR_RECORD.
    XR_MUTABLE_RECORD(XRMutableInventoryItem, KTMutableItem)
    XR_INVENTORY_FIELDS(XR_RECORD_FIELD)
    static void fillFromServer(XRMutableInventoryItem& r, const XRServerRead& read);
    // Sets a small sample only; fields such as limit, needed and attack stay unset at this level.
    static void fillForTestFactory(XRMutableInventoryItem& r, int index);
    // "name\ninfo".
    virtual std::string reward_txt() const { return XRItemTexts::inventoryRewardText(*this); }
    // Plain items have no stats line. The empty default lets a caller ask any item without knowing
    // its class; equipment overrides it.
    virtual std::string crate_stats() const { return std::string(); }
};

// Adds what a shop needs, and keeps the reward text of a plain item; only equipment changes that.
class XRMutablePurchaseItem : public XRMutableInventoryItem {
    XR_MUTABLE_RECORD(XRMutablePurchaseItem, XRMutableInventoryItem)
    XR_PURCHASE_FIELDS(XR_RECORD_FIELD)
    static void fillFromServer(XRMutablePurchaseItem& r, const XRServerRead& read);
};

class XRMutableEquipItem : public XRMutablePurchaseItem {
    XR_MUTABLE_RECORD(XRMutableEquipItem, XRMutablePurchaseItem)
    XR_EQUIP_FIELDS(XR_RECORD_FIELD)
    static void fillFromServer(XRMutableEquipItem& r, const XRServerRead& read);
    // Sample equipment adds stats, cost and level to the inventory sample.
    static void fillForTestFactory(XRMutableEquipItem& r, int index);
    // The override has to exist on both twins, since they share no class below their framework
    // bases that could hold it.
    std::string reward_txt() const override { return XRItemTexts::equipRewardText(*this); }
    std::string crate_stats() const override { return XRItemTexts::equipCrateStats(*this); }
    // Not virtual: it is offered from equipment downwards, and every such class uses the same
    // wording.
    std::string missing_description() const { return XRItemTexts::equipMissingDescription(*this); }
};

class XRMutableWeaponItem : public XRMutableEquipItem {
    XR_MUTABLE_RECORD(XRMutableWeaponItem, XRMutableEquipItem)
    XR_WEAPON_FIELDS(XR_RECORD_FIELD)
    static void fillFromServer(XRMutableWeaponItem& r, const XRServerRead& read);
};

// Derives from the weapon twin, so a gift has all the weapon fields and adds only its id.
class XRMutableGiftItem : public XRMutableWeaponItem {
    XR_MUTABLE_RECORD(XRMutableGiftItem, XRMutableWeaponItem)
    XR_GIFT_FIELDS(XR_RECORD_FIELD)
    static void fillFromServer(XRMutableGiftItem& r, const XRServerRead& read);
};

// Has no field of its own; the class exists for its fill, which keeps the server's power in its
// original form where weapons turn it into text.
class XRMutableGearItem : public XRMutableEquipItem {
    XR_MUTABLE_RECORD(XRMutableGearItem, XRMutableEquipItem)
    static void fillFromServer(XRMutableGearItem& r, const XRServerRead& read);
};

// Differs from a weapon in its fill only by having no sub type.
class XRMutableVehicleItem : public XRMutableEquipItem {
    XR_MUTABLE_RECORD(XRMutableVehicleItem, XRMutableEquipItem)
    static void fillFromServer(XRMutableVehicleItem& r, const XRServerRead& read);
};

// Derives from purchase and not from equipment, so a property has no level or battle rank field;
// the level in its stats line is its owned count.
class XRMutablePropertyItem : public XRMutablePurchaseItem {
    XR_MUTABLE_RECORD(XRMutablePropertyItem, XRMutablePurchaseItem)
    XR_PROPERTY_ITEM_FIELDS(XR_RECORD_FIELD)
    static void fillFromServer(XRMutablePropertyItem& r, const XRServerRead& read);
};

// One recipe, shown as the item that it makes: name, picture and stats come from the reward.
class XRMutableTechLabItem : public XRMutablePurchaseItem {
    XR_MUTABLE_RECORD(XRMutableTechLabItem, XRMutablePurchaseItem)
    XR_TECH_LAB_FIELDS(XR_RECORD_FIELD)
    static void fillFromServer(XRMutableTechLabItem& r, const XRServerRead& read);
};

// ---- read-only records -----------------------------------------------------------------

class XRInventoryItem : public KTItem {
    // The read-only class declares no fill of its own; the third argument names the twin that has
    // it.
    XR_RECORD(XRInventoryItem, KTItem, XRMutableInventoryItem)
    XR_INVENTORY_FIELDS(XR_RECORD_FIELD)
    virtual std::string reward_txt() const { return XRItemTexts::inventoryRewardText(*this); }
    virtual std::string crate_stats() const { return std::string(); }
    // The embedded progress record, when there is one.
    std::shared_ptr<XRProgressInfo> buildingProgress() const { return recordIn<XRProgressInfo>(building_progress()); }
};

// Orders of two records in a list: below zero when a comes first.
class XRPurchaseItem : public XRInventoryItem {
    XR_RECORD(XRPurchaseItem, XRInventoryItem, XRMutablePurchaseItem)
    XR_PURCHASE_FIELDS(XR_RECORD_FIELD)
    // By cost as an integer, cheapest first.
    int compareByPrice(const XRPurchaseItem& other) const;
    // A locked record that is not owned goes after an unlocked one; every
    // other pair by cost.
    int compareByLockAndPriceMaxedStay(const XRPurchaseItem& other) const;
};

// Carries the same text overrides as its twin, so a text changed in one class alone would make the
// two disagree. Heroes derive from here as well and get these texts with their name in info.
class XREquipItem : public XRPurchaseItem {
    XR_RECORD(XREquipItem, XRPurchaseItem, XRMutableEquipItem)
    XR_EQUIP_FIELDS(XR_RECORD_FIELD)
    // "NAME\n<atk> Atk/<def> Def\n<info or No bonus power>".
    std::string reward_txt() const override { return XRItemTexts::equipRewardText(*this); }
    std::string crate_stats() const override { return XRItemTexts::equipCrateStats(*this); }
    // What a missing-item row shows: stats and cost, or the cost alone.
    std::string missing_description() const { return XRItemTexts::equipMissingDescription(*this); }
};

class XRWeaponItem : public XREquipItem {
    XR_RECORD(XRWeaponItem, XREquipItem, XRMutableWeaponItem)
    XR_WEAPON_FIELDS(XR_RECORD_FIELD)
};

// Being a weapon record too, a gift can go wherever an XRWeaponItem reference is taken.
class XRGiftItem : public XRWeaponItem {
    XR_RECORD(XRGiftItem, XRWeaponItem, XRMutableGiftItem)
    XR_GIFT_FIELDS(XR_RECORD_FIELD)
};

class XRGearItem : public XREquipItem {
    XR_RECORD(XRGearItem, XREquipItem, XRMutableGearItem)
};

class XRVehicleItem : public XREquipItem {
    XR_RECORD(XRVehicleItem, XREquipItem, XRMutableVehicleItem)
};

// Its info is empty after a server fill; the text about the property is in description, and the
// cost and count line is in info_2.
class XRPropertyItem : public XRPurchaseItem {
    XR_RECORD(XRPropertyItem, XRPurchaseItem, XRMutablePropertyItem)
    XR_PROPERTY_ITEM_FIELDS(XR_RECORD_FIELD)
};

class XRTechLabItem : public XRPurchaseItem {
    XR_RECORD(XRTechLabItem, XRPurchaseItem, XRMutableTechLabItem)
    XR_TECH_LAB_FIELDS(XR_RECORD_FIELD)
};
