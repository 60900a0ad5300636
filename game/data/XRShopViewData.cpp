// Properties (buildings that yield cash) and the shop's weapons, gear and
// tech pages: sale items joined with their build slots, the income header,
// a purchase and the collection of property cash.

#include "framework/ui/util/KTConstants.h"
#include "game/data/XRServerDataFactory.h"
#include "game/data/XRViewData.h"

using namespace XRViewData;

namespace {

// A sale item with the sale list's denominations and the state of the build
// slot that builds it (the later of two matching slots wins).
struct PreparedItem {
    // A writable copy of the sale entry, so the fields that prepare and its callers set do not
    // reach the reply.
    Value item;
    // Stays false until a slot matches. getPropertiesDictionary sorts by it; shopSubpage uses just
    // the item.
    bool building = false;
};

// Goes through all the slots for each sale item, without stopping at the first match.
PreparedItem prepare(const Value& sale, const Value& saleList, const Value& slots) {
    PreparedItem out{XRViewData::writableCopy(sale)};
    out.item.setObjectForKey(Value("denominations"), saleList.objectForKey("denominations"));
    const int64_t id = sale.objectForKey("id").longValue();
    const int64_t category = sale.objectForKey("item_category").longValue();
    XRViewData::forEachValue(slots, [&](const Value&, const Value& slot) {
        // Both the id and the category must agree, because an id alone does not settle the match:
        // a slot with id 7 and type 2 does not belong to a sale item with id 7 and item_category
        // 1.
        if (slot.objectForKey("id").longValue() != id || slot.objectForKey("type").longValue() != category) return;
        // These four fields describe the running build and are taken from the slot, replacing
        // values of the same name that the sale item brought along.
        for (const char* key : {"build_time", "quantity_left", "time_remaining", "time"}) {
            out.item.setObjectForKey(Value(key), slot.objectForKey(key));
        }
        out.building = true;
    });
    return out;
}

}  // namespace

// The slots come in two shapes: wrapped in a dictionary under "slots", or directly under
// "player_build_slots". Callers get the inner collection in both cases and walk it with
// forEachValue.
Value XRServerDataFactory::buildSlotsOf(const Value& results) {
    const Value slots = results.objectForKey("player_build_slots");
    return slots.hasKey("slots") ? slots.objectForKey("slots") : slots;
}

// Fills the header from the sale list as a whole, not from its items. Several fields change name
// on the way: cash_rate_hourly becomes "income_txt", dialogue becomes "info_txt", cash_amount
// becomes "collect".
Value XRServerDataFactory::buildPropertiesHeader(const Value& saleList) {
    static constexpr const char* kParser = "buildPropertiesHeader:";
    Value header = Value::dictionary();
    setExpected(header, "income_txt", textFormOrAbsent(saleList.objectForKey("cash_rate_hourly")), kParser);
    const Value bonus = saleList.objectForKey("cash_rate_hourly_bonus");
    // A bonus whose whole part is below 1 shows as "0", so -5 and 0 both give "0" while 250 gives
    // its text form. An absent bonus is passed on as absent and does not turn into "0".
    setExpected(header, "bonus_income_txt",
                bonus.isAbsent() ? Value() : Value(bonus.longValue() < 1 ? std::string("0") : textForm(bonus)), kParser);
    setExpected(header, "info_txt", saleList.objectForKey("dialogue"), kParser);
    setExpected(header, "cash_time", saleList.objectForKey("cash_time"), kParser);
    setExpected(header, "cash_rate", saleList.objectForKey("cash_rate_no_round"), kParser);
    const Value cash = saleList.objectForKey("cash_amount");
    const Value max = saleList.objectForKey("max_amount");
    setExpected(header, "collect", cash, kParser);
    setExpected(header, "max", max, kParser);
    const double have = cash.doubleValue();
    const double most = max.doubleValue();
    // The fill of the bar, capped at 1.0: 250 of 1000 gives 0.25 and 1200 of 1000 gives 1.0. The
    // comparison comes first, so 0 of 0 gives 1.0 and never reaches the division by zero.
    header.setObjectForKey(Value("progress_scale"), Value(have >= most ? 1.0 : have / most));
    const Value overload = saleList.objectForKey("overload_scale");
    // Without a value from the server the scale is 0.1; a value that was sent is used unchanged,
    // even a smaller one.
    header.setObjectForKey(Value("overload_scale"), overload.isAbsent() ? Value(0.1) : overload);
    return header;
}

// Sorts each sale item into exactly one of four lists and adds the header, the construction image
// and the hint. The lists keep the server's order, and a reply without items gives four empty
// lists, not missing keys.
Value XRServerDataFactory::getPropertiesDictionary(const Value& results) {
    const Value saleList = results.objectForKey("player_sale_items");
    const Value slots = buildSlotsOf(results);
    Value inProgress = Value::array(), safehouses = Value::array(), upgrades = Value::array(), income = Value::array();
    if (auto items = saleList.objectForKey("item_list").asArray()) {
        for (const Value& sale : *items) {
            const PreparedItem prepared = prepare(sale, saleList, slots);
            const Value record = itemRecord("XRPropertyItem", prepared.item);
            // The order of the tests decides. A matching build slot comes first, so an item of
            // type 1500 that is being built goes to the properties in progress and not to the
            // safehouses. Of the rest, type 1500 comes before power_short, and what passes no test
            // counts as income.
            if (prepared.building) {
                inProgress.append(record);
            } else if (prepared.item.objectForKey("type").longValue() == 1500) {
                safehouses.append(record);
            } else if (!prepared.item.objectForKey("power_short").isNil()) {
                upgrades.append(record);
            } else {
                income.append(record);
            }
        }
    }
    const Value construction = results.objectForKey("property_under_construction").objectForKey("img");
    const Value hint = results.objectForKey("hint_text");
    // The image falls back to an empty text and the hint to a localized sentence, so both keys
    // carry a value even when the server sent neither.
    return Value::dictionary({
        {Value("inProgressProperties"), inProgress},
        {Value("safehouseProperties"), safehouses},
        {Value("upgradeProperties"), upgrades},
        {Value("incomeProperties"), income},
        {Value("header"), buildPropertiesHeader(saleList)},
        {Value("constructionImage"), construction.isAbsent() ? Value("") : construction},
        {Value("agentHintText"),
         hint.isAbsent() ? Value(localized("property_hint",
                                           "Buy new properties and upgrade them. Come back to collect revenues."))
                         : hint},
    });
}

// The shared body of the shop pages: the caller chooses the key that holds the records and the
// class they are made as. Items that are being built stay in the same list as the others; they
// differ by the build fields that prepare copied from the slot.
Value XRServerDataFactory::shopSubpage(const Value& results, const char* key, const char* recordClass) {
    const Value saleList = results.objectForKey("player_sale_items");
    const Value slots = buildSlotsOf(results);
    const Value records = mapList(saleList.objectForKey("item_list"), [&](const Value& sale) {
        Value item = prepare(sale, saleList, slots).item;
        // The upper-case name is set on prepare's copy, before the record is made from it, so the
        // record gets the changed name and the reply keeps its own.
        item.setObjectForKey(Value("name"), upperCaseOrAbsent(item.objectForKey("name")));
        return itemRecord(recordClass, item);
    });
    return Value::dictionaryUntilAbsent(
        {{Value("info_txt"), Value(KTConstants::parseServerStringForKey(saleList, "dialogue"))}, {Value(key), records}});
}

// The page is chosen by the exact type text of the sale list. A missing or different type, also
// one in other letter case, gives the shared empty dictionary.
Value XRServerDataFactory::getShopSubpageDictionary(const Value& results) {
    const Value type = results.objectForKey("player_sale_items").objectForKey("type");
    if (type == Value("weapons")) return getShopWeaponsSubpageDictionary(results);
    if (type == Value("tech")) return getShopTechSubpageDictionary(results);
    if (type == Value("gear")) return getShopGearSubpageDictionary(results);
    return emptyDictionary_;
}

// Gives the view for the purchase and, as a side effect, may deliver the data of a second popup.
// The build items come from the slots alone, without joining them to sale items.
Value XRServerDataFactory::getPurchaseItemDictionary(const Value& results) {
    const Value message = results.objectForKey("buy_success_message");
    Value view = Value::dictionary();
    setExpected(view, "message", message, "getPurchaseItemDictionary:");
    Value built = Value::array();
    forEachValue(buildSlotsOf(results), [&](const Value&, const Value& slot) {
        built.append(itemRecord("XRPropertyItem", slot));
    });
    view.setObjectForKey(Value("build_items"), built);
    if (!message.isAbsent()) {
        // The message is itself the source that the popup builder reads its image and item name
        // from. Without a message no popup is delivered, but the build items are still returned.
        deliver(Value::dictionary({{Value("XRPropertyPurchasePopup"), getPropertyPurchasePopupDictionary(message)}}));
    }
    return view;
}

// On success the view has the server's message and the new cash_time. On failure it has a
// localized message and no cash_time, so a reader must not count on that key.
Value XRServerDataFactory::getPropertiesCollectResultMessage(const Value& results) {
    const Value collect = results.objectForKey("collect_cash_reserve");
    Value view = Value::dictionary();
    const bool collected = collect.objectForKey("success").boolValue();
    if (collected) {
        setExpected(view, "message", collect.objectForKey("msg"), "getPropertiesCollectResultMessage:");
        setExpected(view, "cash_time", collect.objectForKey("cash_time"), "getPropertiesCollectResultMessage:");
    }
    // The failure text only for a failure: a collection without its message is still one.
    if (!collected) {
        view.setObjectForKey(Value("message"),
                             Value(localized("comm_something_wrong", "Oh oh! Something went wrong. Please try again later.")));
    }
    return view;
}

// Ties the handler names to the methods. The first three page entries after
// getShopSubpageDictionary give direct access to the pages that it otherwise chooses by type.
XR_VIEW_DATA_PARSERS(ShopViewData,
                     XR_HANDLER("buildPropertiesHeader:", buildPropertiesHeader),
                     XR_HANDLER("getPropertiesDictionary:", getPropertiesDictionary),
                     XR_HANDLER("getPropertiesCollectResultMessage:", getPropertiesCollectResultMessage),
                     XR_HANDLER("getShopSubpageDictionary:", getShopSubpageDictionary),
                     XR_HANDLER("getShopWeaponsSubpageDictionary:", getShopWeaponsSubpageDictionary),
                     XR_HANDLER("getShopGearSubpageDictionary:", getShopGearSubpageDictionary),
                     XR_HANDLER("getShopTechSubpageDictionary:", getShopTechSubpageDictionary),
                     XR_HANDLER("getPurchaseItemDictionary:", getPurchaseItemDictionary));
