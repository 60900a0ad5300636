/*
 * Fills the mutable twins of the item records from server dictionaries or with sample data, and
 * builds the texts derived from their fields. A server fill runs from the root of the class tree
 * down: each class calls its parent's fill first, then adds its own fields and replaces those that
 * it reads differently. That order matters, because the same field, such as owned or info, may
 * come from another key in a subclass. The text functions at the top read the finished fields, so
 * they reflect whichever class wrote last.
 */
#include "game/heroes/records/XRInventoryItem.h"

#include <vector>

#include "framework/ui/util/KTConstants.h"
#include "framework/ui/util/KTExtras.h"

using namespace XRRecordText;

namespace {

// Locked unless the server says the item is unlocked.
Value lockedFrom(const XRServerRead& read) { return Value(!read.value("is_unlocked").boolValue()); }

}  // namespace

// ---- derived texts -------------------------------------------------------------------------

std::string XRItemTexts::inventoryRewardText(const Dictionary& item) {
    // The line break is there even when the name or the info is empty.
    return of(item.objectForKey("name")) + "\n" + of(item.objectForKey("info"));
}

// Weapons, gear and vehicles filled from the server have an empty info, so they show the "no
// bonus" text on the last line. A sample record with index 2 has its own info and reads "ITEM 2",
// "12 Atk/7 Def", "Sample item 2" with the pattern given here.
std::string XRItemTexts::equipRewardText(const Dictionary& item) {
    std::string info = of(item.objectForKey("info"));
    if (info.empty()) info = localized("item_no_bonus_power", "No bonus power");
    return format("item_stats", "%1$@\n%2$@ Atk/%3$@ Def\n%4$@",
                  {Value(upper(item.objectForKey("name"))), Value(of(item.objectForKey("attack"))),
                   Value(of(item.objectForKey("defense"))), Value(info)});
}

std::string XRItemTexts::equipCrateStats(const Dictionary& item) {
    return format("crate_stats", "%1$@ Atk / %2$@ Def",
                  {Value(of(item.objectForKey("attack"))), Value(of(item.objectForKey("defense")))});
}

// Both stats must be present for the long form; if either one is nil, the other is left out too
// and only the cost is shown.
std::string XRItemTexts::equipMissingDescription(const Dictionary& item) {
    const Value attack = item.objectForKey("attack");
    const Value defense = item.objectForKey("defense");
    const std::string cost = currency(item.objectForKey("cost"));
    if (attack.isNil() || defense.isNil())
        return format("item_cost", "Cost: %1$@", {Value(cost)});
    return format("item_stats_and_cost", "%1$@ Atk / %2$@ Def\nCost: %3$@",
                  {Value(of(attack)), Value(of(defense)), Value(cost)});
}

// ---- XRInventoryItem -----------------------------------------------------------------------

void XRMutableInventoryItem::fillFromServer(XRMutableInventoryItem& r, const XRServerRead& read) {
    // The keys read here are defaults for the whole tree. Subclasses run this first and then
    // overwrite some of the fields, so a changed key reaches only the classes that do not replace
    // that field.
    r.setItem_id(read.value("id"));
    r.setItem_type(read.value("type"));
    r.setItem_category(read.value("item_category"));
    r.setName(read.value("name"));
    // The picture may come under either of two keys; "img" is the fallback.
    r.setImage_filename(read.valueOr("image", "img"));
    r.setInfo(read.value("description"));
    const Value rarity = read.value("rarity");
    r.setRarity(rarity);
    const Value rarityText = read.value("rarity_text");
    // Without a display text of its own, the rarity doubles as one, so a server rarity of "rare"
    // fills both fields.
    r.setRarity_text(rarityText.isAbsent() ? rarity : rarityText);
    r.setOwned(read.value("owned"));
    r.setLimit(read.value("limit"));
    r.setNeeded(read.valueOr("amt", "need"));
    r.setAttack(read.value("attack"));
    r.setDefense(read.value("defense"));
    // The progress fields lie in the item's own dictionary, not in a nested one, so the progress
    // record is built from the same input. Without "time_remaining" the field is not touched.
    if (read.has("time_remaining"))
        r.setBuilding_progress(
            XRProgressInfo::populateItemFromServerWithTranslations(read.server, read.translations)->asValue());
    // Heroes come through here as well; their own fill sets this to true afterwards.
    r.setIs_lieutenant(Value(false));
}

// Sample values depend on the index alone, so the same index gives the same record. Index 5 gives
// "Item 5" with 2 owned, since 5 % 3 is 2.
void XRMutableInventoryItem::fillForTestFactory(XRMutableInventoryItem& r, int index) {
    r.setItem_id(Value(index));
    r.setName(Value("Item " + std::to_string(index)));
    r.setImage_filename(Value("common_graphics/icon_item.png"));
    r.setInfo(Value("Sample item " + std::to_string(index)));
    r.setRarity(Value("common"));
    r.setRarity_text(Value("common"));
    r.setOwned(Value(index % 3));
    r.setIs_lieutenant(Value(false));
}

// ---- XRPurchaseItem ------------------------------------------------------------------------

void XRMutablePurchaseItem::fillFromServer(XRMutablePurchaseItem& r, const XRServerRead& read) {
    XRMutableInventoryItem::fillFromServer(r, read);
    static const Value kInfo2("Purchase Info 2");  // one shared placeholder text
    // Properties and tech lab records replace this text with their own in the rest of their fill.
    r.setInfo_2(kInfo2);
    r.setPower_short(read.value("power_short"));
    // Falls back on "buy_value" for items that carry no "cost".
    r.setCost(read.valueOr("cost", "buy_value"));
    r.setDenominations(read.raw("denominations"));
}

int XRPurchaseItem::compareByPrice(const XRPurchaseItem& other) const {
    // Compares instead of subtracting, since a difference of two 64-bit costs could overflow or
    // lose its sign when cut down to int. Costs of 500 and 2000 give -1; equal costs give 0.
    const int64_t a = KTConstants::int64ValueOf(cost());
    const int64_t b = KTConstants::int64ValueOf(other.cost());
    return a < b ? -1 : (a > b ? 1 : 0);
}

int XRPurchaseItem::compareByLockAndPriceMaxedStay(const XRPurchaseItem& other) const {
    const bool lockedHere = KTConstants::int64ValueOf(locked()) != 0;
    const bool lockedThere = KTConstants::int64ValueOf(other.locked()) != 0;
    if (lockedHere && !lockedThere && KTConstants::int64ValueOf(owned()) <= 0) return 1;
    if (lockedThere && !lockedHere && KTConstants::int64ValueOf(other.owned()) <= 0) return -1;
    return compareByPrice(other);
}

// ---- XREquipItem ---------------------------------------------------------------------------

void XRMutableEquipItem::fillFromServer(XRMutableEquipItem& r, const XRServerRead& read) {
    XRMutablePurchaseItem::fillFromServer(r, read);
    // Attack and defense were already set by the inventory fill; here they are read again as
    // numbers and replace the earlier values.
    r.setAttack(read.number("attack"));
    r.setDefense(read.number("defense"));
    // Here the level is the one under "min_level"; heroes overwrite it with their own "level".
    r.setLevel(read.number("min_level"));
    r.setBattleRank(read.number("battle_rank"));
}

void XRMutableEquipItem::fillForTestFactory(XRMutableEquipItem& r, int index) {
    // Goes straight to the inventory samples, as purchase items add none of their own. Index 2
    // then gives attack 12, defense 7, cost 3000 and level 3.
    XRMutableInventoryItem::fillForTestFactory(r, index);
    r.setAttack(Value(10 + index));
    r.setDefense(Value(5 + index));
    r.setCost(Value(1000 * (index + 1)));
    r.setLevel(Value(index + 1));
}

namespace {

// What weapons, gear and vehicles read after the equip fields; the power
// text is theirs to read.
template <class Mutable>
void fillOwnedEquipment(Mutable& r, const XRServerRead& read) {
    // The inventory fill put the server's description into info. It moves to the description field
    // here, and info is emptied so that reward texts do not repeat it.
    r.setInfo(Value(std::string()));
    r.setLocked(lockedFrom(read));
    // Replaces the count read from "owned": for these items the player's number is under "amount".
    r.setOwned(read.value("amount"));
    r.setRequired(read.value("required"));
    r.setDescription(read.value("description"));
}

// A number becomes its integer as text; text stays; anything else is empty.
void setPowerTextFromServerString(XRMutableEquipItem& r, const XRServerRead& read) {
    // Without a "power" key the field is left alone, so it does not become an empty text.
    if (read.has("power")) r.setPower_txt(Value(KTConstants::parseServerStringForKey(read.server, "power")));
}

}  // namespace

// ---- weapons, gifts, gear, vehicles ----------------------------------------------------------

void XRMutableWeaponItem::fillFromServer(XRMutableWeaponItem& r, const XRServerRead& read) {
    XRMutableEquipItem::fillFromServer(r, read);
    // Must follow the equip fill, which would otherwise write info and owned over these values.
    fillOwnedEquipment(r, read);
    setPowerTextFromServerString(r, read);
    r.setSub_type(read.numberOr("sub_type", "item_sub_type"));
}

void XRMutableGiftItem::fillFromServer(XRMutableGiftItem& r, const XRServerRead& read) {
    XRMutableWeaponItem::fillFromServer(r, read);
    // A gift reads as a weapon in all other respects, including its power text and sub type.
    r.setGift_id(read.number("gift_id"));
}

void XRMutableGearItem::fillFromServer(XRMutableGearItem& r, const XRServerRead& read) {
    XRMutableEquipItem::fillFromServer(r, read);
    fillOwnedEquipment(r, read);
    // Gear keeps the server's power as it came, number or text.
    const Value power = read.value("power");
    // An absent power leaves the field as it was.
    if (!power.isAbsent()) r.setPower_txt(power);
}

void XRMutableVehicleItem::fillFromServer(XRMutableVehicleItem& r, const XRServerRead& read) {
    XRMutableEquipItem::fillFromServer(r, read);
    fillOwnedEquipment(r, read);
    setPowerTextFromServerString(r, read);
}

// ---- XRPropertyItem ------------------------------------------------------------------------

void XRMutablePropertyItem::fillFromServer(XRMutablePropertyItem& r, const XRServerRead& read) {
    // Info, owned and the placeholder in info_2 from this call are all replaced below.
    XRMutablePurchaseItem::fillFromServer(r, read);
    r.setInfo(Value(std::string()));
    const bool buffed = read.has("power");
    Value powerText;
    // With a "power" key the text is the server's own; otherwise it states the hourly income, so
    // an income of 500 is formatted as money and placed in the rate pattern.
    if (buffed) {
        powerText = read.value("power");
    } else {
        powerText = Value(format("property_income_rate", "INCOME: $%1$@/hr",
                                 {Value(KTConstants::formatMoney(read.value("income")))}));
    }
    r.setProperty_with_buff(Value(buffed));
    r.setPower_short(read.value("power_short"));
    r.setPower_txt(powerText);
    r.setLocked(lockedFrom(read));
    const Value owned = read.value("amount");
    r.setOwned(owned);

    // The stats line: cost, then how many are owned out of the limit.
    const int64_t type = read.raw("type").longValue();
    // Only types 1200 and 1500 count in levels, and only when they have a power. Type 1200 with a
    // power, 3 owned and a limit of 10 shows "LEVEL: 3/10"; without the power it shows "OWNED:
    // 3/10".
    const bool levelled = read.has("type") && (type == 1200 || type == 1500) && buffed;
    const std::string cost = KTNumberExtras::currencyWithMax(read.raw("buy_value"), 1000000000);
    // A missing amount and an empty text both show as "0", so the line does not lose its number.
    const std::string count = owned.isNil() ? std::string("0") : of(owned);
    const std::string limit = KTConstants::parseServerStringForKey(read.server, "limit");
    // Both patterns take the same three values in the same order: cost, count, limit.
    const std::initializer_list<Value> values = {Value(cost), Value(count.empty() ? "0" : count), Value(limit)};
    r.setInfo_2(Value(levelled ? format("property_level_stats", "COST: %1$@\nLEVEL: %2$@/%3$@", values)
                               : format("property_owned_stats", "COST: %1$@\nOWNED: %2$@/%3$@", values)));
    r.setRequired(read.value("required"));
    r.setDescription(read.value("description"));
}

// ---- XRTechLabItem -------------------------------------------------------------------------

void XRMutableTechLabItem::fillFromServer(XRMutableTechLabItem& r, const XRServerRead& read) {
    // The base fill reads the recipe's own dictionary. What the record shows is the item being
    // made, so most of those fields are replaced below from "reward".
    XRMutablePurchaseItem::fillFromServer(r, read);
    // An ingredient counts what the player holds under "count".
    static const Value ingredientNames = Value::dictionary({{"owned", "count"}});
    std::vector<Value> components;
    // Each ingredient becomes a full inventory record, in the server's order. An ingredient with a
    // "count" of 3 reads as 3 owned. Without a list the component array is empty, not nil.
    if (auto list = read.raw("ingredients").asArray()) {
        components.reserve(list->count());
        for (const Value& entry : *list)
            components.push_back(XRInventoryItem::populateItemFromServerWithTranslations(entry, ingredientNames)->asValue());
    }
    r.setComponentArray(Value::array(std::move(components)));
    r.setHelp_txt(read.raw("help"));

    const Value reward = read.raw("reward");
    // Anything but a dictionary is swapped for an empty Value, so the lookups below do not run on
    // a text or a number.
    const Value made = reward.isDictionary() ? reward : Value();
    r.setImage_filename(made.objectForKey("image"));
    r.setName(made.objectForKey("name"));
    r.setAttack(made.objectForKey("attack"));
    r.setDefense(made.objectForKey("defense"));
    // The stats are passed as integers to match the %d places in the pattern. The cost in this
    // text is the reward's own "buy_value", while the cost field below takes the recipe's.
    r.setInfo(Value(format("tech_item_info", "%1$d Atk / %2$d Def\nCost: %3$@\nOwned: %4$d",
                           {Value::integer64(made.objectForKey("attack").longValue()),
                            Value::integer64(made.objectForKey("defense").longValue()),
                            Value(currency(made.objectForKey("buy_value"))),
                            Value::integer64(read.raw("reward_owned").longValue())})));
    r.setCost(read.raw("buy_value"));
    r.setInfo_2(read.raw("help"));
    r.setRarity(made.objectForKey("rarity"));
    r.setDescription(made.objectForKey("description"));
    r.setItem_category(made.objectForKey("item_category"));
    r.setItem_type(made.objectForKey("type"));
    r.setItem_id(made.objectForKey("id"));
    r.setBuild_time(made.objectForKey("build_time"));
    // The held count of the reward lies beside it in the recipe, not inside the reward dictionary.
    r.setOwned(read.raw("reward_owned"));
    r.setCanCreate(read.raw("canCombine"));
    // Two ids live on this record: item_id is the reward's and alchemy_id is the recipe's.
    r.setAlchemy_id(read.raw("id"));
    // Drops any progress that the inventory fill built from a top-level "time_remaining"; here
    // only a nested "building_progress" dictionary counts.
    r.setBuilding_progress(Value());
    const Value progress = read.raw("building_progress");
    if (progress.isDictionary())
        r.setBuilding_progress(XRProgressInfo::populateItemFromServerWithTranslations(progress, Value())->asValue());
}

// Every record class and every twin in the header has its line in this list; a new pair of classes
// adds two.
XR_RECORD_HANDLERS(XRInventoryItem);
XR_MUTABLE_RECORD_HANDLERS(XRMutableInventoryItem);
XR_RECORD_HANDLERS(XRPurchaseItem);
XR_MUTABLE_RECORD_HANDLERS(XRMutablePurchaseItem);
XR_RECORD_HANDLERS(XREquipItem);
XR_MUTABLE_RECORD_HANDLERS(XRMutableEquipItem);
XR_RECORD_HANDLERS(XRWeaponItem);
XR_MUTABLE_RECORD_HANDLERS(XRMutableWeaponItem);
XR_RECORD_HANDLERS(XRGiftItem);
XR_MUTABLE_RECORD_HANDLERS(XRMutableGiftItem);
XR_RECORD_HANDLERS(XRGearItem);
XR_MUTABLE_RECORD_HANDLERS(XRMutableGearItem);
XR_RECORD_HANDLERS(XRVehicleItem);
XR_MUTABLE_RECORD_HANDLERS(XRMutableVehicleItem);
XR_RECORD_HANDLERS(XRPropertyItem);
XR_MUTABLE_RECORD_HANDLERS(XRMutablePropertyItem);
XR_RECORD_HANDLERS(XRTechLabItem);
XR_MUTABLE_RECORD_HANDLERS(XRMutableTechLabItem);
