// Running out of energy, stamina, tokens, cash or favor points; bank deposits
// and withdrawals; the hero rewards of a collected mission; speeding up a
// timed build for favor points.

#include <algorithm>

#include "game/data/KTEncoding.h"
#include "game/data/XRServerDataFactory.h"
#include "game/data/XRViewData.h"

using namespace XRViewData;

namespace {

// One row of the offer table: an action and a pack flag select it, and the rest is what the popup
// shows. Each text has a localization key beside its English wording, and both go to localized()
// together.
struct ResourceOffer {
    const char* action;  // null: any other action
    bool pack;           // the offer when the player holds packs
    const char* titleKey;
    const char* title;
    const char* messageKey;
    const char* message;
    const char* rechargeAction;
    const char* icon;
};

constexpr const char* kFavorIcon = "common_graphics/icon_favor.png";

// No two rows share both action and pack flag, so the order of the rows does not affect which one
// offerFor finds. Energy and stamina have two rows each, one for a player with packs and one for a
// player without.
constexpr ResourceOffer kOffers[] = {
    {"out_of_energy", true, "comm_need_more_energy", "You need more Energy", "comm_recharge_energy_pack_ask",
     "Recharge with Energy Pack?", "use_energy_pack", "common_graphics/icon_energy_pack.png"},
    {"out_of_energy", false, "comm_need_more_energy", "You need more Energy", "comm_recharge_energy_ask",
     "Recharge your Energy?", "recharge_energy", kFavorIcon},
    {"out_of_stamina", true, "comm_need_more_stamina", "You need more Stamina", "comm_recharge_stamina_pack_ask",
     "Recharge with Stamina Pack?", "use_stamina_pack", "common_graphics/icon_stamina_pack.png"},
    {"out_of_stamina", false, "comm_need_more_stamina", "You need more Stamina", "comm_recharge_stamina_ask",
     "Recharge your Stamina?", "recharge_stamina", kFavorIcon},
    {"out_of_tokens", false, "comm_need_more_tokens", "You need more Tokens!", "comm_recharge_tokens_ask",
     "Recharge your Tokens?", "recharge_tokens", kFavorIcon},
};
// Kept outside kOffers because its action is null: offerFor compares a std::string with each row's
// action, and comparing with a null pointer is undefined.
constexpr ResourceOffer kOtherResource = {nullptr, false, "comm_need_more_resources", "You need more Resources",
                                          "comm_get_more_ask", "Get more?", "no_action", kFavorIcon};

// Returns a reference to one of the constants above, so the result stays valid for the whole run
// and needs no copy.
const ResourceOffer& offerFor(const std::string& action, bool hasPacks) {
    for (const ResourceOffer& offer : kOffers) {
        // Tokens come in no packs: their one row takes any count.
        const bool tokens = action == "out_of_tokens";
        // For "out_of_energy" without packs, the first row matches the action but not the flag,
        // and the second row answers with "recharge_energy". For "out_of_tokens" the flag is not
        // compared, so a player reported with packs still gets the token row.
        if (action == offer.action && (tokens || offer.pack == hasPacks)) return offer;
    }
    // An unknown or empty action ends here and gets the general text with "no_action".
    return kOtherResource;
}

}  // namespace

Value XRServerDataFactory::getOutOfResourcesPopup(const Value& results) {
    const std::string action = results.stringForKey("action");
    // A single pack is enough to switch from the favor point offer to the pack offer.
    const bool hasPacks = results.objectForKey("packs").longValue() >= 1;
    // The chosen row also decides which number the popup shows: the "packs" count for a pack
    // offer, the "cost" for any other. With "out_of_stamina" and 3 packs, "value" comes from
    // "packs"; with 0 packs it comes from "cost".
    const ResourceOffer& offer = offerFor(action, hasPacks);
    Value view = Value::dictionary();
    view.setObjectForKey(Value("title"), Value(localized(offer.titleKey, offer.title)));
    view.setObjectForKey(Value("message"), Value(localized(offer.messageKey, offer.message)));
    // A count or cost the server left out is not shown as a number.
    setExpected(view, "value", results.objectForKey(offer.pack ? "packs" : "cost"), "getOutOfResourcesPopup:");
    view.setObjectForKey(Value("canRecharge"), Value(results.objectForKey("can_recharge").boolValue()));
    view.setObjectForKey(Value("rechargeAction"), Value(offer.rechargeAction));
    view.setObjectForKey(Value("iconImage"), Value(offer.icon));
    return view;
}

// The view is fixed and reads nothing from the reply. The two override texts replace the button
// labels with the market and the jobs, matching the two ways to more cash that the message names.
Value XRServerDataFactory::getOutOfMoneyDictionary(const Value&) {
    return Value::dictionary(
        {{Value("message"), Value(localized("comm_need_more_money",
                                            "You need more Cash! Do more jobs or purchase more at the Black Market!"))},
         {Value("item"), itemRecord("XRInventoryItem", Value::dictionary({{Value("image"), Value("common_graphics/icon_money.png")}}))},
         {Value("close_scene"), Value("XROracleLayer")},
         {Value("cancel_message"), Value("more_quests")},
         {Value("show_buttons"), Value(true)},
         {Value("yes_override"), Value(localized("comm_market_caps", "MARKET"))},
         {Value("cancel_override"), Value(localized("comm_jobs_caps", "JOBS"))},
         {Value("genericSound"), Value("fail")}});
}

// The server's own "msg" fills the %1$@ place in the localized question, so a translation can put
// it anywhere in the sentence.
Value XRServerDataFactory::getOutOfFavorDictionary(const Value& results) {
    return Value::dictionary(
        {{Value("message"), Value(localized("comm_purchase_more_ask_variable", "%1$@ Would you like to purchase more?",
                                            {Value(textForm(results.objectForKey("msg")))}))},
         {Value("item"), itemRecord("XRInventoryItem", Value::dictionary({{Value("image"), Value(kFavorIcon)}}))},
         {Value("close_scene"), Value("XROracleLayer")},
         {Value("popupPacks"), Value("true")},
         {Value("show_buttons"), Value(true)},
         {Value("genericSound"), Value("fail")}});
}

Value XRServerDataFactory::getRechargeTokensDictionary(const Value& results) {
    const Value tokens = results.objectForKey("recharge_tokens");
    Value view = Value::dictionary();
    setExpected(view, "currentTokens", tokens.objectForKey("tokens"), "getRechargeTokensDictionary:");
    setExpected(view, "maxTokens", tokens.objectForKey("tokens_max"), "getRechargeTokensDictionary:");
    return view;
}

// The title is local text, while the message is the server's, read from the "stash_success" entry.
Value XRServerDataFactory::getBankDepositDictionary(const Value& results) {
    return Value::dictionaryUntilAbsent(
        {{Value("title"), Value(localized("comm_cash_deposited", "Cash Deposited"))},
         {Value("message"), results.objectForKey("stash_success").objectForKey("msg")}});
}

// Same shape as the deposit view, but the message comes from "withdraw_success".
Value XRServerDataFactory::getBankWithdrawDictionary(const Value& results) {
    return Value::dictionaryUntilAbsent(
        {{Value("title"), Value(localized("comm_cash_withdrawn", "Cash Withdrawn"))},
         {Value("message"), results.objectForKey("withdraw_success").objectForKey("msg")}});
}

// Flattens the rewards of a collected mission into one list of hero records. The list is in the
// view even when it is empty, so a reader can tell a mission without heroes from a missing key.
Value XRServerDataFactory::getRewardDictionary(const Value& results) {
    const Value collect = results.objectForKey("collect_job");
    Value rewards = Value::array();
    forEachValue(collect.objectForKey("rewards").objectForKey("results"), [&](const Value&, const Value& entry) {
        // An entry can bring several heroes, and each becomes a row of its own. Entries whose
        // "monster_reward" is not an array add nothing.
        if (auto monsters = entry.objectForKey("monster_reward").asArray()) {
            for (const Value& monster : *monsters) rewards.append(itemRecord("XRLieutenantItem", monster.objectForKey("item")));
        }
    });
    Value view = Value::dictionary({{Value("rewards"), rewards}});
    // The action is set only when the reply held a collected mission; without it the view carries
    // just the empty list.
    if (!collect.isAbsent()) view.setObjectForKey(Value("action"), Value("collect_job"));
    return view;
}

Value XRServerDataFactory::getEmptyRewardDictionary(const Value& results) {
    if (results.objectForKey("collect_job").isAbsent()) {
        // The error is reported only if a delegate is still there, but the result is absent either
        // way.
        if (auto d = dataFactoryDelegate()) {
            d->dataFactoryError(this, KTError::errorWithKTCodeWithDescriptionAndReason(
                                          1004, localized("comm_missing_data_message", "Missing data from server."),
                                          localized("comm_job_collection_message", "Expecting job collection")));
        }
        return Value();
    }
    return Value::dictionary({{Value("action"), Value("collect_job")}});
}

// Pairs the server's costs with fixed labels by position alone, so the order of kLabels must
// follow the order of the server's "costs" list.
Value XRServerDataFactory::getSpeedUpDictionary(const Value& results) {
    static constexpr std::pair<const char*, const char*> kLabels[] = {
        {"comm_complete_now", "Complete Now!"},     {"comm_reduce_30_minutes", "Reduce 30 minutes"},
        {"comm_reduce_2_hours", "Reduce 2 hours"},  {"comm_reduce_8_hours", "Reduce 8 hours"},
        {"comm_reduce_24_hours", "Reduce 24 hours"}};
    const Value speedUp = results.objectForKey("XRSpeedUpPopup");
    const Value costs = speedUp.objectForKey("costs");
    Value options = Value::array();
    // Stops at the shorter of the two lists, so neither is read past its end. Three costs give the
    // options up to "Reduce 2 hours", seven costs still give five options, and a "costs" value
    // that is no array gives none.
    const size_t count = std::min(std::size(kLabels), costs.isArray() ? costs.count() : size_t{0});
    for (size_t i = 0; i < count; ++i) {
        options.append(Value::dictionary({{Value("info_txt"), Value(localized(kLabels[i].first, kLabels[i].second))},
                                          {Value("cost_txt"), Value(textForm(costs.at(i)))}}));
    }
    return Value::dictionaryUntilAbsent({{Value("favor_txt"), textFormOrAbsent(speedUp.objectForKey("favor"))},
                                         {Value("slot"), speedUp.objectForKey("slot")},
                                         {Value("options"), options}});
}

Value XRServerDataFactory::getSpedUpDictionary(const Value& results) {
    const Value spedUp = results.objectForKey("speed_up");
    // The fields below are written into a copy, so the item inside the reply stays as it was
    // received.
    Value item = writableCopy(spedUp.objectForKey("item"));
    item.setObjectForKey(Value("owned"), spedUp.objectForKey("owned"));
    // The slot's timing and quantity replace fields of the same name in the item. Without a slot
    // dictionary the item keeps its own values.
    if (const Value slot = spedUp.objectForKey("slot"); slot.isDictionary()) {
        for (const char* key : {"build_time", "quantity_left", "time_remaining", "time"}) {
            item.setObjectForKey(Value(key), slot.objectForKey(key));
        }
    }
    return itemRecord("XREquipItem", item);
}

// Ties each selector string to its method. Two of these strings, those of the resources popup and
// the token recharge, are also written out in the setExpected calls above and have to be changed
// together with them.
XR_VIEW_DATA_PARSERS(ResourceViewData,
                     XR_HANDLER("getOutOfResourcesPopup:", getOutOfResourcesPopup),
                     XR_HANDLER("getOutOfMoneyDictionary:", getOutOfMoneyDictionary),
                     XR_HANDLER("getOutOfFavorDictionary:", getOutOfFavorDictionary),
                     XR_HANDLER("getRechargeTokensDictionary:", getRechargeTokensDictionary),
                     XR_HANDLER("getBankDepositDictionary:", getBankDepositDictionary),
                     XR_HANDLER("getBankWithdrawDictionary:", getBankWithdrawDictionary),
                     XR_HANDLER("getRewardDictionary:", getRewardDictionary),
                     XR_HANDLER("getEmptyRewardDictionary:", getEmptyRewardDictionary),
                     XR_HANDLER("getSpeedUpDictionary:", getSpeedUpDictionary),
                     XR_HANDLER("getSpedUpDictionary:", getSpedUpDictionary));
