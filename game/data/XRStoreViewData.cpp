// The premium store: its market of offers, favor packs and scratch cards, the
// crate links, the crate screen with its drops by rarity, crate rolls,
// purchases for favor points and the property purchase popup.

#include "game/data/KTEncoding.h"
#include "game/data/XRServerDataFactory.h"
#include "game/data/XRViewData.h"
#include "platform/foundation/Format.h"

using namespace XRViewData;

namespace {

// The smallest form of an offer. The id is stored as text, "1" and not 1, and callers may add
// further fields to the dictionary, as the scratch cards do.
Value buyId(const char* id) { return Value::dictionary({{Value("buy_id"), Value(id)}}); }

// "limited_max" and "items_left", each only when the server sent a value.
void setLimits(const Value& offer, const Value& source) {
    // The server writes this key as limitedMax, unlike its neighbour items_left, which has the
    // same name on both sides.
    setIfPresent(offer, "limited_max", source.objectForKey("limitedMax"), true);
    setIfPresent(offer, "items_left", source.objectForKey("items_left"), true);
}

}  // namespace

// Starts from a writable copy of the layer's own data and adds at most one part. The market is
// tested first, so a reply that holds both keys shows the market and leaves the crate links out.
// With neither key the view is the layer's data alone.
Value XRServerDataFactory::getOracleDictionary(const Value& results) {
    Value view = writableCopy(results.objectForKey("XROracleLayer"));
    if (results.hasKey("oracleMarket")) {
        view.setObjectForKey(Value("oracleMarket"), getOracleMarketDictionary(results));
    } else if (results.hasKey("oracleCrateDynamic")) {
        view.setObjectForKey(Value("oracleCrateDynamic"), getOracleCrateDictionary(results));
    }
    return view;
}

Value XRServerDataFactory::getOracleCrateDictionary(const Value& results) {
    const Value crates = mapList(results.objectForKey("oracleCrateDynamic").objectForKey("list"), [](const Value& e) {
        Value link = Value::dictionary();
        setExpected(link, "id", e.objectForKey("id"), "getOracleCrateDictionary:");
        const Value plain = e.objectForKey("img_notext");
        // The picture without text is preferred, and img is used when img_notext is absent. The
        // title beside it falls back to an empty text, so each link has one.
        setExpected(link, "link_image", plain.isAbsent() ? e.objectForKey("img") : plain, "getOracleCrateDictionary:");
        const Value title = e.objectForKey("title");
        link.setObjectForKey(Value("title"), title.isAbsent() ? Value("") : title);
        return link;
    });
    return Value::dictionary({{Value("crates"), crates}});
}

// Turns the buy options into a dictionary of named offers: heroes go under "offer_lieutenant",
// other items under numbered keys. Without a list of options the result is an empty dictionary,
// which getOracleMarketDictionary and getOraclePurchaseItemDictionary still put into their views.
Value XRServerDataFactory::getOracleItems(const Value& saleItems) {
    static constexpr const char* kParser = "getOracleItems:";
    Value offers = Value::dictionary();
    // Counts the numbered offers and not the list positions: for a list of item, hero, item the
    // keys are offer_asset_1, offer_lieutenant and offer_asset_2, with no gap where the hero
    // stood.
    long long assets = 0;
    if (auto list = saleItems.objectForKey("buy_options").asArray()) {
        for (const Value& b : *list) {
            if (b.objectForKey("is_general").longValue() == 1) {
                Value hero = recordOperation("XRMutableLieutenantItem", "populateForServer:withTranslations:", b, Value());
                // When the record operation gives no dictionary, a copy of the server's entry
                // stands in, so the fields below have something to be set on and the hero is still
                // offered.
                if (!hero.isDictionary()) hero = writableCopy(b);
                hero.setObjectForKey(Value("name"), upperCaseOrAbsent(hero.objectForKey("name")));
                hero.setObjectForKey(Value("is_general"), Value(true));
                // These fields are taken from the server's entry again, after the record was
                // populated, so they hold the server's values under the names the view uses;
                // itemId becomes "item_id".
                setExpected(hero, "favor", b.objectForKey("favor"), kParser);
                setExpected(hero, "buy_id", b.objectForKey("buy_id"), kParser);
                setExpected(hero, "power", b.objectForKey("power"), kParser);
                setExpected(hero, "item_id", b.objectForKey("itemId"), kParser);
                setLimits(hero, b);
                // There is one key for heroes, so a second hero in the list replaces the first.
                offers.setObjectForKey(Value("offer_lieutenant"), recordWithDictionary("XRLieutenantItem", hero));
                continue;
            }
            Value item = writableCopy(b);
            setExpected(item, "name", upperCaseOrAbsent(b.objectForKey("name")), kParser);
            // The type fields move up one level: the server's item_type becomes item_category, and
            // item_sub_type becomes item_type. All reads are from b and all writes go to the copy,
            // so the order of the steps cannot mix up old and new values.
            setExpected(item, "item_category", b.objectForKey("item_type"), kParser);
            if (const Value subType = b.objectForKey("item_sub_type"); !subType.isAbsent()) {
                item.setObjectForKey(Value("item_type"), subType);
                item.asDictionary()->removeObjectForKey(Value("item_sub_type"));
            } else {
                // Without a sub type the copied item_type has to go, or the category would also be
                // read as the item's type.
                item.asDictionary()->removeObjectForKey(Value("item_type"));
            }
            setLimits(item, b);
            setExpected(item, "item_id", b.objectForKey("itemId"), kParser);
            offers.setObjectForKey(Value(stringWithFormat("offer_asset_%d", ++assets)), item);
        }
    }
    return offers;
}

// Has two forms. Without player_scaled_offers the view holds just the buy options and the owned
// favor; with them it also gets the fixed offers, the scratch cards and the favor packs. Readers
// must therefore expect the offer keys to be missing.
Value XRServerDataFactory::getOracleMarketDictionary(const Value& results) {
    const Value saleItems = results.objectForKey("player_oracle_sale_items");
    const Value scaled = results.objectForKey("player_scaled_offers");
    if (scaled.isAbsent()) {
        return Value::dictionaryUntilAbsent(
            {{Value("buyOptions"), getOracleItems(saleItems)}, {Value("head"), saleItems.objectForKey("owned_favor")}});
    }
    const Value market = results.objectForKey("oracleMarket");
    const Value scratch = market.objectForKey("scratcher_data");
    // Both scratch cards share one picture and differ in their buy id and their text image, which
    // is why the key of the text image is a parameter.
    auto scratcher = [&](const char* id, const char* textImage) {
        Value s = buyId(id);
        setExpected(s, "scratcher_img", scratch.objectForKey("scratcher_img"), "getOracleMarketDictionary:");
        setExpected(s, "scratcher_text_img", scratch.objectForKey(textImage), "getOracleMarketDictionary:");
        return s;
    };
    // The offer's text is made here because it contains the amount: a cash value of 20 gives "A
    // $20 OFFER" in the English form. The amount is narrowed to 32 bits to fit the %1$d of the
    // format. The buy id "3" is the one that the numbered offers around it leave out.
    Value cashDeal = Value::dictionary(
        {{Value("text"), Value(localized("oracle_cash_deal", "A $%1$d OFFER",
                                         {Value::integer32(static_cast<int32_t>(scaled.objectForKey("cash").longValue()))}))},
         {Value("buy_id"), Value("3")}});
    const Value packs = mapList(results.objectForKey("favor_points_denominations").objectForKey("amounts"),
                                [&](const Value& pack) { return itemRecord("XRFavorPackItem", pack); });
    Value view = Value::dictionaryUntilAbsent({
        {Value("offer_1"), buyId("1")},
        {Value("offer_2"), buyId("2")},
        {Value("offer_3"), cashDeal},
        // Slots 4 to 6 buy ids 5, 6 and 4.
        {Value("offer_4"), buyId("5")},
        {Value("offer_5"), buyId("6")},
        {Value("offer_6"), buyId("4")},
        {Value("scratchers"), Value::dictionary({{Value("scratcher_1"), scratcher("33", "scratcher_one_text_img")},
                                                 {Value("scratcher_10"), scratcher("34", "scratcher_ten_text_img")}})},
        {Value("buyOptions"), getOracleItems(saleItems)},
        {Value("head"), saleItems.objectForKey("owned_favor")},
        {Value("planks"), packs},
    });
    // The two promo entries are added only if the favor packs made it into the view, so a view
    // without packs has no promos either.
    if (view.hasKey("planks")) {
        setIfPresent(view, "promo_top", market.objectForKey("promo_top"), true);
        setIfPresent(view, "promo_bottom", market.objectForKey("promo_bottom"), true);
    }
    return view;
}

// ---- crates -------------------------------------------------------------------------------------

Value XRServerDataFactory::buildCrateItemsWithRarity(const Value& drops, const std::string& rarity) {
    // Both tables are built once, on the first call, and shared by all later ones, so nothing may
    // change them. Heroes need their own because their image names shift: image_large is paired
    // with image, and image with image_small.
    static const Value heroTranslations =
        Value::dictionary({{Value("image_large"), Value("image")}, {Value("image"), Value("image_small")},
                           {Value("owned"), Value("hasItem")}, {Value("id"), Value("item_id")}});
    static const Value itemTranslations = Value::dictionary(
        {{Value("owned"), Value("hasItem")}, {Value("amount"), Value("hasItem")}, {Value("type"), Value("item_type")}});
    const Value list = mapList(drops.objectForKey("items"), [&](const Value& drop) {
        // The rarity goes on a copy: the reply keeps its own items.
        Value source = writableCopy(drop);
        source.setObjectForKey(Value("rarity"), Value(rarity));
        const bool hero = drop.objectForKey("is_general").boolValue();
        // The type is read from the drop, and the record is made from the copy that has the
        // rarity, so the rarity has to be set before this call.
        Value record = itemForTypeForServer(drop.objectForKey("item_type"), source,
                                            hero ? heroTranslations : itemTranslations);
        if (record.isAbsent()) {
            XR_LOG("buildCrateItems:withRarity: no record reads item type %@; the drop is left out",
                   drop.objectForKey("item_type"));
            // An absent Value stands for a drop that no record class reads. The log line above
            // names its type, as the gap would otherwise go unnoticed on the screen.
            return Value();
        }
        if (!hero) return record;
        // A hero's record gets its power in two steps: it is remade as a mutable item, given the
        // drop's power, and then turned into the plain inventory item that the list holds. The
        // power must be set between the two conversions to be part of the result.
        Value withPower = recordWithDictionary("XRMutableInventoryItem", record);
        withPower.setObjectForKey(Value("power"), drop.objectForKey("power"));
        return recordWithDictionary("XRInventoryItem", withPower);
    });
    return Value::dictionaryUntilAbsent({{Value("rarity_text"), drops.objectForKey("rarity_text")},
                                         {Value("chance"), drops.objectForKey("percent_drop")},
                                         {Value("drops"), list}});
}

// The server numbers the rarities from "1" for epic down to "4" for common, and this is where the
// numbers get their names. The same name is written on each drop of that group, so the key and the
// text beside it must be changed together.
Value XRServerDataFactory::getCrateLayerDataDictionary(const Value& results) {
    const Value crate = results.objectForKey("XRCrateLayer");
    const Value data = crate.objectForKey("chest_data");
    return Value::dictionaryUntilAbsent({
        {Value("epic"), buildCrateItemsWithRarity(data.objectForKey("1"), "epic")},
        {Value("rare"), buildCrateItemsWithRarity(data.objectForKey("2"), "rare")},
        {Value("uncommon"), buildCrateItemsWithRarity(data.objectForKey("3"), "uncommon")},
        {Value("common"), buildCrateItemsWithRarity(data.objectForKey("4"), "common")},
        {Value("crate_id"), crate.objectForKey("crate_id")},
        {Value("bg_imgs"), crate.objectForKey("bg_imgs")},
        {Value("vouchers"), crate.objectForKey("crate_vouchers")},
        {Value("title"), crate.objectForKey("title")},
    });
}

// Joins two parts of the reply: the reward and the rolls come from chest_roll_result, while favor,
// info and vouchers come from the purchase that the caller picked. The parser name is passed in so
// that each caller is named in its own checks.
Value XRServerDataFactory::crateRollResult(const Value& results, const Value& purchase, const char* parser) {
    const Value roll = results.objectForKey("chest_roll_result");
    Value view = Value::dictionary();
    setExpected(view, "reward", roll.objectForKey("reward"), parser);
    setExpected(view, "rolls", roll.objectForKey("rolls"), parser);
    setExpected(view, "favor", purchase.objectForKey("favor"), parser);
    setExpected(view, "info", purchase.objectForKey("info"), parser);
    setExpected(view, "vouchers", purchase.objectForKey("vouchers"), parser);
    setIfPresent(view, "title", purchase.objectForKey("title"));
    return view;
}

// A single crate may be paid for in two ways, and the reply has a different key for each. The
// purchase is looked for first and the voucher second; whichever is found goes through
// crateRollResult in the same way.
Value XRServerDataFactory::getSingleCratePurchaseResultDictionary(const Value& results) {
    Value purchase = results.objectForKey("chest_single_purchase");
    if (purchase.isAbsent()) purchase = results.objectForKey("chest_single_voucher");
    if (purchase.isAbsent()) {
        // With neither key there is nothing to show: the delegate, if one is set, gets error 1004
        // with a localized text, and the caller gets an absent Value instead of a view.
        if (auto d = dataFactoryDelegate()) {
            d->dataFactoryError(this, KTError::errorWithKTCodeWithDescriptionAndReason(
                                          1004, localized("comm_missing_crate_data", "Missing data for crate"),
                                          localized("comm_missing_crate_data_reason", "Single voucher was missing")));
        }
        return Value();
    }
    return crateRollResult(results, purchase, "getSingleCratePurchaseResultDictionary:");
}

// The triple roll has a single key in the reply, so there is no second one to try, and the entry
// goes straight to crateRollResult.
Value XRServerDataFactory::getTripleCratePurchaseResultDictionary(const Value& results) {
    return crateRollResult(results, results.objectForKey("chest_triple_purchase"),
                           "getTripleCratePurchaseResultDictionary:");
}

// ---- purchases ----------------------------------------------------------------------------------

Value XRServerDataFactory::getOraclePurchaseChoice(const Value& envelope) {
    return Value(envelope.objectForKey("results").hasKey("oracle_item_purchased") ? "oracle_purchase_item"
                                                                                  : "oracle_purchase_generic");
}

// Besides the purchased item, the view gets the buy options from the same reply, built by
// getOracleItems just as for the market.
Value XRServerDataFactory::getOraclePurchaseItemDictionary(const Value& results) {
    Value view = Value::dictionary();
    setExpected(view, "oracle_item_purchased", results.objectForKey("oracle_item_purchased"),
                "getOraclePurchaseItemDictionary:");
    view.setObjectForKey(Value("buyOptions"), getOracleItems(results.objectForKey("player_oracle_sale_items")));
    return view;
}

// Handles the purchases that share one message popup. The table gives for each kind its key in the
// reply, how the message is written and the sound, with a null pointer for no sound.
Value XRServerDataFactory::getOraclePurchaseGenericDictionary(const Value& results) {
    static constexpr struct {
        const char* key;
        const char* format;
        const char* sound;
    } kPurchases[] = {{"oracle_recharge", "%@!", "recharge"},
                      {"oracle_money", "%@", nullptr},
                      {"oracle_name_change", "%@!", nullptr},
                      {"oracle_buy_allies", "%@", nullptr},
                      {"oracle_chat_tokens", "%@", nullptr}};
    // The table's order decides when a reply has several of these keys: the first one found makes
    // the popup and the others are ignored.
    for (const auto& p : kPurchases) {
        const Value purchase = results.objectForKey(p.key);
        if (purchase.isAbsent()) continue;
        // With a msg of "Energy restored", oracle_recharge gives "Energy restored!" while a "%@"
        // row gives the text unchanged.
        Value view = Value::dictionary(
            {{Value("message"), Value(stringWithFormat(p.format, textForm(purchase.objectForKey("msg"))))}});
        if (p.sound) view.setObjectForKey(Value("genericSound"), Value(p.sound));
        view.setObjectForKey(Value("title"), Value(localized("comm_congratulations", "Congratulations!")));
        return view;
    }
    return emptyDictionary_;
}

// Reads the picture from image or, if that is absent, from img. getPurchaseItemDictionary calls it
// with the success message in place of the results, so it must look for nothing outside that
// dictionary.
Value XRServerDataFactory::getPropertyPurchasePopupDictionary(const Value& results) {
    const Value image = results.objectForKey("image");
    const Value name = results.objectForKey("item_name");
    Value view = Value::dictionary();
    setExpected(view, "imageName", image.isAbsent() ? results.objectForKey("img") : image,
                "getPropertyPurchasePopupDictionary:");
    view.setObjectForKey(Value("propertyName"), name.isAbsent() ? Value("") : name);
    return view;
}

// Two names, getCrateLayerDictionary: and getCrateLayerDataDictionary:, lead to the same method,
// so a change there affects both. getCratePopup: is tied to a handler that is not one of the
// builders above.
XR_VIEW_DATA_PARSERS(StoreViewData,
                     XR_HANDLER("buildCrateItems:withRarity:", buildCrateItemsWithRarity),
                     XR_HANDLER("getOracleDictionary:", getOracleDictionary),
                     XR_HANDLER("getOracleMarketDictionary:", getOracleMarketDictionary),
                     XR_HANDLER("getOracleCrateDictionary:", getOracleCrateDictionary),
                     XR_HANDLER("getOracleItems:", getOracleItems),
                     XR_HANDLER("getCrateLayerDictionary:", getCrateLayerDataDictionary),
                     XR_HANDLER("getCrateLayerDataDictionary:", getCrateLayerDataDictionary),
                     XR_HANDLER("getCratePopup:", doNotSendUpdateToDatamap),
                     XR_HANDLER("getSingleCratePurchaseResultDictionary:", getSingleCratePurchaseResultDictionary),
                     XR_HANDLER("getTripleCratePurchaseResultDictionary:", getTripleCratePurchaseResultDictionary),
                     XR_HANDLER("getOraclePurchaseChoice:", getOraclePurchaseChoice),
                     XR_HANDLER("getOraclePurchaseItemDictionary:", getOraclePurchaseItemDictionary),
                     XR_HANDLER("getOraclePurchaseGenericDictionary:", getOraclePurchaseGenericDictionary),
                     XR_HANDLER("getPropertyPurchasePopupDictionary:", getPropertyPurchasePopupDictionary));
