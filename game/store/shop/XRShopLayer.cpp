/*
 * Fills the shop's tier list one tab at a time. The first view passed to configureWithDictionary
 * goes straight to the data handler of the tab it holds; later a tap goes through showTab, which
 * marks the tab and sends a request, and dataMap names the handler for the reply. Both ways end in
 * subpageReady, which rebuilds the list. activeTab_ therefore changes at the tap, while
 * currentSubpage_ and originalItems_ change only once data is there.
 */
#include "game/store/shop/XRShopLayer.h"

#include "game/store/shop/XRItemPlanks.h"
#include "game/store/shop/XRShopClips.h"
#include "platform/foundation/Handlers.h"

XR_HANDLERS(XRShopLayer, XR_HANDLER("onWeaponsButtonClick", onWeaponsButtonClick),
            XR_HANDLER("onGearButtonClick", onGearButtonClick),
            XR_HANDLER("onVehiclesButtonClick", onVehiclesButtonClick),
            XR_HANDLER("identifier:weaponsSubpageDataReady:", identifierWeaponsSubpageDataReady),
            XR_HANDLER("identifier:gearSubpageDataReady:", identifierGearSubpageDataReady),
            XR_HANDLER("identifier:techSubpageDataReady:", identifierTechSubpageDataReady));

using namespace shopclips;

namespace {
constexpr const char* kWeapons = "shopWeaponsSubpage";
constexpr const char* kGear = "shopGearSubpage";
constexpr const char* kTech = "shopTechSubpage";

// The button name is also the stem of its selected twin: weapons_btn is swapped with
// weapons_btn_on, and both carry the same caption.
struct Tab {
    const char* button;
    const char* subpage;
    const char* textKey;
    const char* text;
};
constexpr Tab kTabs[] = {
    {"weapons_btn", kWeapons, "shop_page_weapons_tab_title", "WEAPONS"},
    {"gear_btn", kGear, "shop_page_gear_tab_title", "GEAR"},
    {"vehicles_btn", kTech, "shop_page_tech_tab_title", "TECH"},
};
}  // namespace

// The keys are the requests showTab sends and the values are names from the handler table above,
// so a string changed in one place must change in the other. The map is built once, which keeps
// the returned reference valid.
const Value& XRShopLayer::dataMap() const {
    static const Value map = Value::dictionary({
        {"shopWeaponsSubpageTab", "identifier:weaponsSubpageDataReady:"},
        {"shopGearSubpageTab", "identifier:gearSubpageDataReady:"},
        {"shopTechSubpageTab", "identifier:techSubpageDataReady:"},
    });
    return map;
}

std::shared_ptr<KTMovieClip> XRShopLayer::tierHolder() const {
    auto ui = shopInterface();
    return ui ? ui->holder() : nullptr;
}

void XRShopLayer::configureWithDictionary(const Value& view) {
    auto ui = shopInterface();
    if (!ui) return;
    auto tabs = ui->shop_buttons();
    setText(nodeAt(tabs, "info_txt"), "");
    if (auto d = baseDelegate()) d->baseLayerSetTitleString(this, text("shop_page_title", "SHOP"));
    auto self = sharedSelfAs<Object>();
    listen(nodeAt(tabs, "weapons_btn"), self, "onWeaponsButtonClick");
    listen(nodeAt(tabs, "gear_btn"), self, "onGearButtonClick");
    listen(nodeAt(tabs, "vehicles_btn"), self, "onVehiclesButtonClick");
    for (const Tab& tab : kTabs) {
        const std::string caption = text(tab.textKey, tab.text);
        setText(nodeAt(tabs, std::string(tab.button) + "|btn|txt"), caption);
        setText(nodeAt(tabs, std::string(tab.button) + "_on|btn|txt"), caption);
    }
    // The first key present wins, in the order weapons, gear, tech. With none of them no list is
    // built and activeTab_ keeps its value.
    if (has(view, "weapons")) {
        identifierWeaponsSubpageDataReady(Value(kWeapons), view);
        activeTab_ = kWeapons;
    } else if (has(view, "gear")) {
        identifierGearSubpageDataReady(Value(kGear), view);
        activeTab_ = kGear;
    } else if (has(view, "tech")) {
        identifierTechSubpageDataReady(Value(kTech), view);
        activeTab_ = kTech;
    }
    updateTabs();
    sound(this, "UI_slides_in");
}

// Compares the text of activeTab_ with each subpage name. While it is still empty nothing matches,
// so the three plain buttons show and no selected one does.
void XRShopLayer::updateTabs() {
    auto ui = shopInterface();
    auto tabs = ui ? ui->shop_buttons() : nullptr;
    for (const Tab& tab : kTabs) {
        const bool on = activeTab_ == tab.subpage;
        showAt(tabs, std::string(tab.button) + "_on", on);
        showAt(tabs, tab.button, !on);
    }
}

void XRShopLayer::showTab(const char* tab, const char* request) {
    activeTab_ = tab;
    updateTabs();
    sound(this, "UI_slides_in");
    ask(this, request);
}

void XRShopLayer::onWeaponsButtonClick() { showTab(kWeapons, "shopWeaponsSubpageTab"); }
void XRShopLayer::onGearButtonClick() { showTab(kGear, "shopGearSubpageTab"); }
void XRShopLayer::onVehiclesButtonClick() { showTab(kTech, "shopTechSubpageTab"); }

void XRShopLayer::identifierWeaponsSubpageDataReady(const Value&, const Value& view) { subpageReady(view, "weapons", 0); }
void XRShopLayer::identifierGearSubpageDataReady(const Value&, const Value& view) { subpageReady(view, "gear", 1); }
void XRShopLayer::identifierTechSubpageDataReady(const Value&, const Value& view) { subpageReady(view, "tech", 2); }

// The old planks, the height and the toggle states go before addTierPlanks runs, or the previous
// tab's planks would stay among the new ones. originalItems_ keeps the records as they came,
// including those the sorting leaves out.
void XRShopLayer::subpageReady(const Value& view, const char* key, int subpage) {
    auto ui = shopInterface();
    if (!ui) return;
    if (auto holder = ui->holder()) holder->removeAllChildren();
    listHeight_ = 0;
    resetTiers();
    setText(nodeAt(ui->shop_buttons(), "info_txt"), view["info_txt"].stringValue());
    originalItems_ = view[key];
    addTierPlanks(sortSubpageItems(originalItems_));
    currentSubpage_ = subpage;
}

// Category 0 goes to the basic tier whatever is owned; category 3 with 2 owned goes to the special
// tier, and with 0 owned it is dropped. A missing item_category reads as 0 and so counts as basic.
// The order within a tier is that of the records, and both tiers are returned even when empty.
Value XRShopLayer::sortSubpageItems(const Value& records) {
    Value basic = Value::array(), special = Value::array();
    if (auto list = records.asArray()) {
        for (const Value& record : *list) {
            if (number(record["item_category"]) == 0) basic.append(record);
            else if (number(record["owned"]) >= 1) special.append(record);
        }
    }
    return Value::array({
        Value::dictionary({{"info", text("shop_page_basic_items_title", "BASIC ITEMS SHOP")}, {"items", basic}}),
        Value::dictionary({{"info", text("shop_page_special_items_title", "SPECIAL ITEMS")}, {"items", special}}),
    });
}

void XRShopLayer::completeForPlank(const std::shared_ptr<XRPurchaseItemPlank>& plank) {
    if (plank) plank->completeShopBuilding();
}
