/*
 * Runs the premium store screen, whose two tabs, market and crates, take turns in one "menu" clip.
 * A tab tap empties the menu and asks the shell for data; the names in dataMap lead the replies to
 * identifierSetMarket or identifierSetCrate, which rebuild the content, switch the tab buttons and
 * set the scroll height. Buy taps send the tapped entry's "buy_id" through the factory, and
 * identifierPostItemPurchase later refreshes the limited offers and reports the result. Much of
 * the code finds its clips by path at the time of use, so the names given to added children have
 * to stay in step with those paths.
 */
#include "game/store/premium/XROracleLayer.h"

#include <algorithm>
#include <climits>

#include "framework/display/render/KTVisit.h"
#include "framework/ui/text/KTLabel.h"
#include "game/data/XRViewData.h"
#include "game/store/crates/XRStoreClips.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Handlers.h"

// Taps and data replies reach the methods by these strings. A name used in kOffers, in dataMap or
// in a listen call needs its entry here.
XR_HANDLERS(XROracleLayer, XR_HANDLER("marketTab:andParams:", marketTabAndParams),
            XR_HANDLER("crateTab:andParams:", crateTabAndParams), XR_HANDLER("favorBuy:andParams:", favorBuyAndParams),
            XR_HANDLER("energyBuy:andParams:", energyBuyAndParams),
            XR_HANDLER("staminaBuy:andParams:", staminaBuyAndParams),
            XR_HANDLER("moneyBuy:andParams:", moneyBuyAndParams), XR_HANDLER("alliesBuy:andParams:", alliesBuyAndParams),
            XR_HANDLER("chatBuy:andParams:", chatBuyAndParams), XR_HANDLER("nameBuy:andParams:", nameBuyAndParams),
            XR_HANDLER("limitedBuy:params:", limitedBuyParams),
            XR_HANDLER("scratcherBuy:andParams:", scratcherBuyAndParams),
            XR_HANDLER("assetClick:params:", assetClickParams),
            XR_HANDLER("lieutenantClick:params:", lieutenantClickParams),
            XR_HANDLER("crateClick:params:", crateClickParams),
            XR_HANDLER("pressPromo:withParams:", pressPromoWithParams),
            XR_HANDLER("identifier:persistentDataUpdate:", identifierPersistentDataUpdate),
            XR_HANDLER("identifier:setMarket:", identifierSetMarket),
            XR_HANDLER("identifier:setCrate:", identifierSetCrate),
            XR_HANDLER("identifier:postItemPurchase:", identifierPostItemPurchase));

using namespace storeclips;
using XRViewData::localized;
using XRViewData::textForm;

namespace {

// These identifiers serve three ways: as the scene asked for, as a key of the configuration
// dictionary and as a key of dataMap.
constexpr const char* kMarket = "oracleMarket";
constexpr const char* kCrates = "oracleCrateDynamic";

// A fixed offer: its child, the tap handler, its title and second label.
struct Offer {
    // Names both the clip below the market contents and the offer's entry in the market data.
    const char* child;
    const char* handler;
    const char* titleKey;
    const char* title;
    const char* secondLabel;
    // Null when the offer has no fixed second text. The cash offer is such a case: its amount
    // varies, and XRMarketPlank writes "info_txt" from the "text" in the data.
    const char* secondKey;
    const char* second;
};
constexpr Offer kOffers[] = {
    {"offer_1", "energyBuy:andParams:", "comm_energy_caps", "ENERGY", "refill_txt", "profile_full_recharge",
     "FULL RECHARGE"},
    {"offer_2", "staminaBuy:andParams:", "comm_stamina_caps", "STAMINA", "refill_txt", "profile_full_recharge",
     "FULL RECHARGE"},
    {"offer_3", "moneyBuy:andParams:", "comm_cash_caps", "CASH", "info_txt", nullptr, nullptr},
    {"offer_4", "alliesBuy:andParams:", "oracle_allies", "AGENTS", "members_txt", "oracle_allies_sub", "3 MEMBERS"},
    {"offer_5", "chatBuy:andParams:", "oracle_chat", "CHAT", "tokens_txt", "oracle_chat_sub", "100 TOKENS"},
    {"offer_6", "nameBuy:andParams:", "oracle_name_change", "NAME CHANGE", nullptr, nullptr, nullptr},
};
// Label text only: a purchase sends the "buy_id" and not this number, so changing it alters what
// is displayed and nothing in the request.
constexpr const char* kCost = "10";

bool isHero(const Value& option) { return option["is_general"].boolValue(); }

// The holder is emptied even when the asset is null, so a missing background leaves it blank
// instead of showing the one from the other tab.
void replaceContent(const std::shared_ptr<KTMovieClip>& holder, const sg::NodePtr& asset) {
    if (!holder) return;
    holder->removeAllChildren();
    if (asset) holder->addChild(asset);
}

}  // namespace

// ---- clips ---------------------------------------------------------------------------------------

void XRMenuMarket::populateWithDictionaryAndLoader(const Value& market, const ObjectPtr& loader) {
    // Hands every offer clip its own part of the market data; an offer the layout lacks is passed
    // over.
    for (const Offer& offer : kOffers) {
        if (auto clip = clipOf(getChildByName(offer.child))) clip->populateWithDictionaryAndLoader(market[offer.child], loader);
    }
}

void XRMarketPlank::populateWithDictionaryAndLoader(const Value& offer, const ObjectPtr& loader) {
    XRPlank::populateWithDictionaryAndLoader(offer, loader);
    // Without a "text" in the data the label keeps what it already shows.
    if (!offer["text"].isNil()) setText(getChildByName("info_txt"), textForm(offer["text"]));
    setText(getChildByName("cost_txt"), kCost);
}

// A hero is filled by the base class, any other item just gets its icon loaded. The labels both
// kinds share are written afterwards, so for a hero they replace what the base class put there.
void XROracleAssetPlank::populateWithDictionaryAndLoader(const Value& option, const ObjectPtr& loader) {
    if (isHero(option)) {
        XRLieutenantCommonPlank::populateWithDictionaryAndLoader(option, loader);
    } else {
        loadImage(loader, clipOf(getChildByName("icon_holder")), option["image"], false);
    }
    setText(getChildByName("cost_txt"), std::to_string(option["favor"].longValue()));
    setText(getChildByName("name_txt"), textForm(option["name"]));
    const Value power = option["power"];
    // "power" comes either as a dictionary with an "icon_text" or as the plain value to print.
    setText(getChildByName("bonus_txt"), textForm(power.isDictionary() ? power["icon_text"] : power));
    // Missing values count as 0 so that both lines of the text stay filled: attack 12 without a
    // defense reads "12 Attack" above "0 Defense".
    const Value attack = option["attack"].isNil() ? Value(0) : option["attack"];
    const Value defense = option["defense"].isNil() ? Value(0) : option["defense"];
    setText(getChildByName("info_txt"), localized("item_attack_defense", "%1$@ Attack\n%2$@ Defense", {attack, defense}));
    auto limit = getChildByName("limit_txt");
    const Value most = option["limited_max"], left = option["items_left"];
    // Both numbers are needed to work out the count bought. With limited_max 50 and items_left 47
    // the label reads "Limit: 3/50"; if either is missing it is hidden.
    const bool limited = !most.isNil() && !left.isNil();
    show(limit, limited);
    // The count bought, held within the int range "%d" prints.
    if (limited) {
        const int64_t bought =
            std::clamp<int64_t>(XRViewData::saturatingSubtract(most.longValue(), left.longValue()), INT_MIN, INT_MAX);
        setText(limit, localized("oracle_purchase_limit", "Limit: %1$d/%2$@", {Value(bought), most}));
    }
    // The cast lets just KTLabel children take the alignment; a missing child or one of another
    // type is skipped.
    for (const char* name : {"cost_txt", "name_txt", "bonus_txt", "info_txt"}) {
        if (auto label = std::dynamic_pointer_cast<KTLabel>(getChildByName(name))) label->setVerticalAlignment(0);
    }
}

// ---- the screen ------------------------------------------------------------------------------------

const Value& XROracleLayer::dataMap() const {
    // Built once on first use and shared by all instances, which is why a reference can be
    // returned.
    static const Value map = Value::dictionary({
        {"playerData", "identifier:persistentDataUpdate:"},
        {kMarket, "identifier:setMarket:"},
        {kCrates, "identifier:setCrate:"},
        {"oracle_purchase_item", "identifier:postItemPurchase:"},
    });
    return map;
}

// Null unless the menu holds a child named "menu_market". Other methods rely on this to tell that
// the market is not on display and then leave things alone.
std::shared_ptr<KTMovieClip> XROracleLayer::marketContents() const { return clipAt(mV(), "menu|menu_market|contents"); }
std::shared_ptr<KTMovieClip> XROracleLayer::topPromoHolder() const {
    return clipAt(mV(), "menu|menu_market|top_promo_holder");
}
std::shared_ptr<KTMovieClip> XROracleLayer::bottomPromoHolder() const { return clipAt(marketContents(), "promo_holder"); }

void XROracleLayer::askScene(const char* identifier, const Value& params) {
    if (auto shell = baseDelegate()) shell->baseLayerGetSceneInformationWithParams(this, Value(identifier), params);
}

void XROracleLayer::configureWithDictionary(const Value& d) {
    // The base layer is configured first; the tab texts and listeners are added to its interface
    // afterwards.
    XRPromoLayer::configureWithDictionary(d);
    auto ui = oracleInterface();
    const auto self = sharedSelfAs<Object>();
    const std::string market = localized("oracle_tab_1", "V.E.X.A.R.");
    const std::string crates = localized("more_crate_title", "H.E.R.O. BEACON");
    // Both the plain and the "_on" clip of a tab get the text, since showTabs swaps which of the
    // two is visible.
    for (const char* tab : {"black_market_btn", "black_market_btn_on"})
        setTextAt(ui, std::string("oracle_buttons|") + tab + "|btn|txt", market);
    for (const char* tab : {"crates_btn", "crates_btn_on"})
        setTextAt(ui, std::string("oracle_buttons|") + tab + "|btn|txt", crates);
    listen(clipAt(ui, "oracle_buttons|black_market_btn"), self, "marketTab:andParams:");
    listen(clipAt(ui, "oracle_buttons|crates_btn"), self, "crateTab:andParams:");
    if (auto shell = baseDelegate()) {
        shell->baseLayerSetTitleString(this, localized("oracle_title", "POWER CREDITS"));
        // The height stays 0 until a tab has its content; the method that builds the tab then sets
        // the real one.
        shell->baseLayerSetScrollContentHeightAndGotoOrigin(this, 0, true);
    }
    // Data delivered with the configuration is shown at once, without a request, and crate data
    // goes before market data. With neither present, an "identifier" naming the crates asks for
    // that tab, and everything else falls back to the market.
    if (d.hasKey(kCrates)) {
        identifierSetCrate(Value(kCrates), d[kCrates]);
    } else if (d.hasKey(kMarket)) {
        identifierSetMarket(Value(kMarket), d[kMarket]);
    } else if (d["identifier"].isText() && d["identifier"].stringValue() == kCrates) {
        oracleLayerGetCrateDictionary(Value());
    } else {
        oracleLayerGetMarketDictionary(Value());
    }
}

// Shows one lit and one plain button: for the market, "black_market_btn_on" and "crates_btn". The
// tap listeners sit on the plain buttons, so a tap on the lit tab does not load it again.
void XROracleLayer::showTabs(bool market) {
    auto ui = oracleInterface();
    show(clipAt(ui, "oracle_buttons|black_market_btn_on"), market);
    show(clipAt(ui, "oracle_buttons|crates_btn"), market);
    show(clipAt(ui, "oracle_buttons|black_market_btn"), !market);
    show(clipAt(ui, "oracle_buttons|crates_btn_on"), !market);
}

// Emptying the menu also makes marketContents return null, so a player update that arrives before
// the new content finds nothing to write to.
void XROracleLayer::emptyMenu() {
    if (auto menu = clipAt(mV(), "menu")) menu->removeAllChildren();
}

// ---- tabs ------------------------------------------------------------------------------------------

void XROracleLayer::marketTabAndParams(const Value&, const Value&) {
    if (auto shell = baseDelegate()) shell->baseLayerPlayGenericClick(this);
    // The old content goes before the request, so it cannot be tapped while the reply is awaited.
    // The tab buttons change later, when the new content is built.
    emptyMenu();
    clearPromos();
    oracleLayerGetMarketDictionary(Value());
}

void XROracleLayer::crateTabAndParams(const Value&, const Value&) {
    if (auto shell = baseDelegate()) shell->baseLayerPlayGenericClick(this);
    // The banners' countdowns belong to the market rows just removed, so they are cleared along
    // with them.
    emptyMenu();
    clearPromos();
    oracleLayerGetCrateDictionary(Value());
}

void XROracleLayer::oracleLayerGetMarketDictionary(const Value&) { askScene(kMarket); }
void XROracleLayer::oracleLayerGetCrateDictionary(const Value&) { askScene(kCrates); }

// ---- the market --------------------------------------------------------------------------------------

void XROracleLayer::identifierSetMarket(const Value&, const Value& market) {
    auto ui = oracleInterface();
    auto menu = clipAt(ui, "menu");
    // Without the interface or its menu clip the method leaves before it has changed anything.
    if (!ui || !menu) return;
    const auto self = sharedSelfAs<Object>();
    replaceContent(clipAt(ui, "bg"), getAssetForLinkName("bg"));
    // Emptied here as well, because this method also runs for data that did not follow a tab tap;
    // a second "menu_market" would otherwise join the first.
    emptyMenu();
    if (auto asset = getAssetForLinkName("oracle_contents")) menu->addChildWithName(asset, "menu_market");
    // Looked up after the asset is in the menu, because the lookup goes by the name just given. If
    // the asset is missing this is null, and the texts, listeners and offers below are skipped.
    auto contents = marketContents();
    if (contents) contents->populateWithDictionaryAndLoader(market, self);

    setTextAt(contents, "marketHeader|header|favor_title_txt", localized("oracle_favor_title", "POWER CREDITS"));
    setTextAt(contents, "marketHeader|header|favor_txt", textForm(market["head"]));
    setTextAt(contents, "marketHeader|header|info_txt",
              localized("oracle_top_info", "V.E.X.A.R. offers special services for Power Credits!"));
    setTextAt(contents, "marketHeader|favor_btn|btn|get_favor_txt",
              localized("oracle_get_favor_title", "GET POWER CREDITS"));
    // The whole market dictionary goes along; favorBuyAndParams passes it on as the parameters of
    // the pack popup's request.
    listen(clipAt(contents, "marketHeader|favor_btn"), self, "favorBuy:andParams:", market);

    for (const Offer& offer : kOffers) {
        auto clip = clipAt(contents, offer.child);
        if (!clip) continue;
        // Written after the clips have filled themselves from the data, so these localized titles
        // are the ones that remain.
        setText(clip->getChildByName("title_txt"), localized(offer.titleKey, offer.title));
        if (offer.secondKey) setText(clip->getChildByName(offer.secondLabel), localized(offer.secondKey, offer.second));
        setTextAt(clip, "purchase_btn|btn|cost_txt", kCost);
        // The handler receives the offer's own entry, from which buyIdOf later takes the "buy_id".
        // The entry is looked up by the child's name, so the two must agree.
        listen(clipAt(clip, "purchase_btn"), self, offer.handler, market[offer.child]);
    }
    populateBuyOptions(market["buyOptions"], true);
    showTabs(true);

    // The rows are new: the countdowns of the banners they replace go.
    clearPromos();
    const float promos = setPromos(market);
    // The scroll height is the value from setPromos, plus the distance from the menu's y to
    // kMarketBottom, plus 5 points. A menu with a larger y shortens it by the same amount.
    if (auto shell = baseDelegate())
        shell->baseLayerSetScrollContentHeightAndGotoOrigin(this, promos + (kMarketBottom - menu->position().y) + 5, true);
}

// Fills the limited offers, where each key of the options names the plank clip it belongs to. With
// bind set, for a newly built market, the planks also get their tap listeners. After a purchase
// bind is false: the planks are refilled and keep the listeners they have. Nothing happens when
// the options are no dictionary or the market is not shown.
void XROracleLayer::populateBuyOptions(const Value& options, bool bind) {
    auto contents = marketContents();
    auto entries = options.asDictionary();
    if (!contents || !entries) return;
    const auto self = sharedSelfAs<Object>();
    Value items = Value::array();
    std::vector<std::shared_ptr<KTMovieClip>> itemPlanks;
    Value hero;
    std::shared_ptr<KTMovieClip> heroPlank;
    // Returning true goes on to the next entry, so a key without a matching plank does not end the
    // walk.
    entries->forEach([&](const Value& key, const Value& option) {
        auto plank = clipAt(contents, textForm(key));
        if (!plank) return true;
        plank->populateWithDictionaryAndLoader(option, self);
        if (!bind) return true;
        listen(clipAt(plank, "purchase_btn"), self, "limitedBuy:params:", option);
        if (isHero(option)) {
            hero = option;
            heroPlank = plank;
        } else {
            // Option and plank are appended together, which keeps an item's place in both lists
            // the same.
            items.append(option);
            itemPlanks.push_back(plank);
        }
        return true;
    });
    // The hit region takes the tap for the details popup, while "purchase_btn" has its own
    // listener for buying. A region that is an XRDelegatedClip is also given the plank's icon
    // holder as its delegate.
    auto bindHit = [&](const std::shared_ptr<KTMovieClip>& plank, const char* handler, const Value& params) {
        auto hit = clipAt(plank, "hit_region");
        if (auto delegated = std::dynamic_pointer_cast<XRDelegatedClip>(hit))
            delegated->setMovieClipDelegate(plank->getChildByName("icon_holder"));
        listen(hit, self, handler, params);
    };
    // Bound after the walk because each item plank carries the finished list along with its own
    // index. If the options come as item, hero, item, the two items get the indices 0 and 1, and
    // the hero is bound on its own below.
    for (size_t i = 0; i < itemPlanks.size(); ++i)
        bindHit(itemPlanks[i], "assetClick:params:",
                Value::dictionary({{"index", Value::integer64(static_cast<int64_t>(i))}, {"items", items}, {"type", "Item"}}));
    if (heroPlank) bindHit(heroPlank, "lieutenantClick:params:", hero.copy());
}

// Touches the balance label and nothing else. While the crates are shown the update is dropped,
// and a market built later takes its balance from "head" in its own data.
void XROracleLayer::identifierPersistentDataUpdate(const Value&, const Value& player) {
    auto contents = marketContents();
    if (!contents) return;
    setTextAt(contents, "marketHeader|header|favor_txt", textForm(player["player_favor_points"]));
}

// Refreshes the planks first, then builds the message from the server's text and the stock left.
// The popup appears even when the market is not shown or no option matches the purchase.
void XROracleLayer::identifierPostItemPurchase(const Value&, const Value& reply) {
    const Value options = reply["buyOptions"];
    populateBuyOptions(options, false);
    const Value purchased = reply["oracle_item_purchased"];
    std::string msg = textForm(purchased["msg"]);
    std::string message;
    // Puts a space after every colon and the line below ends the text with an exclamation mark:
    // "Bought:Sword" becomes "Bought: Sword!".
    for (char c : msg) message += c == ':' ? std::string(": ") : std::string(1, c);
    message += "!";
    const int64_t id = purchased["info"]["id"].longValue();
    if (auto entries = options.asDictionary()) {
        entries->forEach([&](const Value&, const Value& option) {
            if (option["item_id"].longValue() != id) return true;
            // An option without "items_left" adds no sentence about stock. A value of 0 says that
            // no more are available, and 3 gives "Only 3 remain available for purchase."
            const Value left = option["items_left"];
            if (!left.isNil())
                message += "  " + (left.longValue() < 1
                                       ? localized("oracle_no_items", "No more are available for purchase.")
                                       : localized("oracle_item_amount", "Only %1$@ remain available for purchase.", {left}));
            // Ends the walk at the first option with the purchased id, so at most one stock
            // sentence is added.
            return false;
        });
    }
    if (auto shell = baseDelegate())
        shell->baseLayerShowGenericPopup(
            this, Value::dictionary({{"title", localized("comm_congratulations", "Congratulations!")}, {"message", message}}));
}

// ---- crates ------------------------------------------------------------------------------------------

void XROracleLayer::identifierSetCrate(const Value&, const Value& view) {
    auto ui = oracleInterface();
    auto menu = clipAt(ui, "menu");
    if (!ui || !menu) return;
    const auto self = sharedSelfAs<Object>();
    // The background is swapped before the menu is rebuilt; the market does the same with its own
    // asset.
    replaceContent(clipAt(ui, "bg"), getAssetForLinkName("bg_crate"));
    emptyMenu();
    auto crateMenu = clipOf(getAssetForLinkName("menu_crate/menu_crate"));
    setTextAt(crateMenu, "header|mystery_crate_txt", localized("oracle_mystery_crate", "MYSTERY CRATES!"));
    setTextAt(crateMenu, "header|mystery_crate_info_txt",
              localized("oracle_mys_crate_info",
                        "Each Mystery Crate contains a random item or hero that is extremely powerful and limited."));
    setTextAt(crateMenu, "header|choose_txt", localized("oracle_choose_below", "CHOOSE BELOW"));
    auto holder = clipAt(crateMenu, "holder");
    const Value crates = view["crates"];
    // Declared outside the loop because the last row's step is used again for the scroll height.
    float step = 0;
    for (size_t i = 0; i < crates.count(); ++i) {
        const Value crate = crates[i];
        auto asset = clipOf(getAssetForLinkName("crate_select_holder"));
        if (!asset) continue;
        auto icon = clipAt(asset, "icon_holder");
        loadImage(self, icon, crate["link_image"], true);
        setText(asset->getChildByName("txt"), textForm(crate["title"]));
        // A row is as tall as its icon holder plus kCrateGap, or just the gap without a holder.
        // Rows go downwards from 0: with a step of 150 they sit at 0, -150 and -300.
        step = (icon ? icon->holderSize().height : 0) + kCrateGap;
        asset->setPosition({asset->position().x, -step * static_cast<float>(i)});
        listen(asset, self, "crateClick:params:", crate);
        // The name comes from the asset's address, so the rows, which all use the same link name,
        // normally get different ones.
        if (holder)
            holder->addChildWithName(asset, stringWithFormat("%lu", static_cast<unsigned long>(
                                                                         std::hash<const void*>{}(asset.get()))));
    }
    // Under this name marketContents does not find the menu, which keeps balance and purchase
    // updates from writing into the crate tab.
    if (crateMenu) menu->addChildWithName(crateMenu, "menu_crate");
    // Runs after the crate menu has been added, so that the bounds take in the new rows.
    kt::updateBoundsFromChildren(menu.get());
    showTabs(false);
    // Three crates with a step of 150 give 3 * 150 + 200 = 650; an empty list gives 0 without the
    // extra 200.
    if (auto shell = baseDelegate())
        shell->baseLayerSetScrollContentHeightAndGotoOrigin(
            this, crates.count() ? step * static_cast<float>(crates.count()) + 200 : 0, true);
}

// ---- buying ------------------------------------------------------------------------------------------

void XROracleLayer::oracleLayerItemBuyWithParams(const Value&, const Value& params) {
    // The shared way out for the fixed and limited offers; without a factory nothing is submitted.
    if (auto f = factory()) f->submitUserActionWithParams(Value("oracle_purchase"), params);
}

void XROracleLayer::oracleLayerFavorBuyWithParams(const Value&, const Value& params) {
    if (auto f = factory()) f->getInformationForIdentifierWithParams(Value("XRFavorPackPopup"), params);
}

namespace {
// Reduces the tapped entry to its id, so titles, images and counts from the display data are not
// sent along.
Value buyIdOf(const Value& tapped) { return Value::dictionary({{"buy_id", tapped["buy_id"]}}); }
}  // namespace

// The handlers have identical bodies but need separate members, since each is registered under its
// own name. The sound plays on the tap, before any reply, and so does not tell whether the
// purchase succeeded.
#define XR_ORACLE_BUY(Member)                                                        \
    void XROracleLayer::Member(const Value& sender, const Value& tapped) {           \
        oracleLayerItemBuyWithParams(sender, buyIdOf(tapped));                       \
        if (auto shell = baseDelegate()) shell->baseLayerPlaySound(this, "chaching"); \
    }
XR_ORACLE_BUY(energyBuyAndParams)
XR_ORACLE_BUY(staminaBuyAndParams)
XR_ORACLE_BUY(moneyBuyAndParams)
XR_ORACLE_BUY(alliesBuyAndParams)
XR_ORACLE_BUY(chatBuyAndParams)
XR_ORACLE_BUY(nameBuyAndParams)
XR_ORACLE_BUY(limitedBuyParams)
#undef XR_ORACLE_BUY

void XROracleLayer::scratcherBuyAndParams(const Value&, const Value& scratcher) {
    // Not made with the macro because it submits a different action and adds a "perform" entry to
    // the id.
    if (auto f = factory())
        f->submitUserActionWithParams(Value("buy_more_scratcher"),
                                      Value::dictionary({{"buy_id", scratcher["buy_id"]}, {"perform", "oracle"}}));
    if (auto shell = baseDelegate()) shell->baseLayerPlaySound(this, "chaching");
}

void XROracleLayer::favorBuyAndParams(const Value& sender, const Value& market) {
    if (auto shell = baseDelegate()) shell->baseLayerPlaySound(this, "get_favor_button_press");
    oracleLayerFavorBuyWithParams(sender, market);
}

void XROracleLayer::assetClickParams(const Value&, const Value& click) {
    if (auto shell = baseDelegate()) shell->baseLayerPlayGenericClick(this);
    // The parameters are the dictionary made in populateBuyOptions, with the index, the full item
    // list and the type, passed on unchanged.
    askScene("XRAssetPopup", click);
}

void XROracleLayer::lieutenantClickParams(const Value&, const Value& hero) {
    if (auto shell = baseDelegate()) shell->baseLayerPlayGenericClick(this);
    // The hero is still an offer here, so the popup is requested with assigning and choosing skins
    // switched off.
    askScene("XRLieutenantAssignPopup",
             Value::dictionary({{"lieutenant", hero}, {"canAssign", false}, {"canSelectSkins", false}}));
}

void XROracleLayer::crateClickParams(const Value&, const Value& crate) {
    // The whole crate record is passed as the parameters, and the request goes to the factory
    // instead of through askScene.
    if (auto f = factory()) f->getInformationForIdentifierWithParams(Value("XRCrateLayer"), crate);
    if (auto shell = baseDelegate()) shell->baseLayerPlayGenericClick(this);
}

void XROracleLayer::pressPromoWithParams(const Value&, const Value& promo) {
    // The promotion's id is all that is passed on from the tapped banner.
    askScene("XRPromoPopup", Value::dictionary({{"promo_id", promo["promo_id"]}}));
}
