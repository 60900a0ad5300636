#pragma once
// The shop: three tabs (weapons, gear, tech) whose items stand in two
// tiers, the basic items and the special ones the player owns. A tab tap
// asks the server for the tab and the list is rebuilt when it arrives;
// tapping an item opens the item detail screen.
//
//   menu_asset: shop_buttons (info_txt, weapons_btn[_on], gear_btn[_on],
//               vehicles_btn[_on], each labelled at btn|txt), holder

#include <memory>
#include <string>

#include "game/store/shop/XRShopAndPropertiesLayer.h"
#include "platform/foundation/Properties.h"

class XRShopTabs : public KTCustomType {
    XR_OBJECT(XRShopTabs, KTCustomType)
};

class XRShopInterface : public KTCustomType {
    XR_OBJECT(XRShopInterface, KTCustomType)
public:
    XR_PROPERTY(std::shared_ptr<XRShopTabs>, shop_buttons)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, holder)
};

class XRShopLayer : public XRTierListLayer {
    XR_OBJECT(XRShopLayer, XRTierListLayer)
public:
    std::string libraryName() const override { return "properties/menu_assets.xml"; }
    const Value& dataMap() const override;
    bool initWithDictionary(const Value& d) override { return initWithLinkageAndDictionary("menu_asset", d); }
    void configureWithDictionary(const Value& view) override;
    std::string layerGetBackIdentifier() const override { return activeTab_; }

    void onWeaponsButtonClick();
    void onGearButtonClick();
    void onVehiclesButtonClick();
    void updateTabs();
    void identifierWeaponsSubpageDataReady(const Value& identifier, const Value& view);
    void identifierGearSubpageDataReady(const Value& identifier, const Value& view);
    void identifierTechSubpageDataReady(const Value& identifier, const Value& view);
    // [basic tier, special tier]: category 0, then other categories owned at least once.
    static Value sortSubpageItems(const Value& records);

    TierLayout tierLayout() const override { return {0.0f, true, false, "shopTierPlankClickEvent:withParams:"}; }
    std::shared_ptr<KTMovieClip> tierHolder() const override;
    void completeForPlank(const std::shared_ptr<XRPurchaseItemPlank>& plank) override;

    std::shared_ptr<XRShopInterface> shopInterface() const { return std::dynamic_pointer_cast<XRShopInterface>(mV()); }
    const std::string& activeTab() const { return activeTab_; }
    int currentSubpage() const { return currentSubpage_; }
    const Value& originalItems() const { return originalItems_; }

private:
    void showTab(const char* tab, const char* request);
    void subpageReady(const Value& view, const char* key, int subpage);

    std::string activeTab_;
    Value originalItems_;
    int currentSubpage_ = 0;
};
