#pragma once
// The premium store. Two tabs: the market (fixed offers paid with premium
// currency, the limited buy options, the button that opens the packs of
// premium currency, promotion rows above and below) and the crates (each
// opens the crate screen). Every tab change and every purchase asks the
// server again; each reply rebuilds the shown tab.
//
//   menu_oracle: oracle_buttons (black_market_btn[_on], crates_btn[_on],
//     each labelled at btn|txt), bg, menu
//   oracle_contents (under menu as menu_market): top_promo_holder,
//     contents (XRMenuMarket: marketHeader (header: favor_title_txt,
//     favor_txt, info_txt; favor_btn|btn|get_favor_txt), offer_1 .. offer_6,
//     offer_lieutenant, offer_asset_N, promo_holder)
//   menu_crate/menu_crate (under menu as menu_crate): header, holder

#include <memory>
#include <string>

#include "game/heroes/XRLieutenantPlanks.h"
#include "game/store/promotions/XRPromoLayer.h"

// The market contents: hands each fixed offer its dictionary.
class XRMenuMarket : public KTCustomType {
    XR_OBJECT(XRMenuMarket, KTCustomType)
public:
    void populateWithDictionaryAndLoader(const Value& market, const ObjectPtr& loader) override;
};

// One fixed offer: its caption and the cost "10".
class XRMarketPlank : public XRPlank {
    XR_OBJECT(XRMarketPlank, XRPlank)
public:
    void populateWithDictionaryAndLoader(const Value& offer, const ObjectPtr& loader) override;
};

// One limited buy option (an item, or the hero offer): price, name, bonus,
// attack and defense, and how many of the limit were bought.
class XROracleAssetPlank : public XRLieutenantCommonPlank {
    XR_OBJECT(XROracleAssetPlank, XRLieutenantCommonPlank)
public:
    void populateWithDictionaryAndLoader(const Value& option, const ObjectPtr& loader) override;
};

class XROracleLayer : public XRPromoLayer {
    XR_OBJECT(XROracleLayer, XRPromoLayer)
public:
    static constexpr float kMarketBottom = 620;
    static constexpr float kCrateGap = 10;

    std::string libraryName() const override { return "oracle/menu_oracle_ci.xml"; }
    const Value& dataMap() const override;
    bool initWithDictionary(const Value& d) override { return initWithLinkageAndDictionary("menu_oracle", d); }
    void configureWithDictionary(const Value& dictionary) override;

    std::shared_ptr<KTMovieClip> oracleInterface() const { return mV(); }
    std::shared_ptr<KTMovieClip> marketContents() const;
    std::shared_ptr<KTMovieClip> topContents() const override { return marketContents(); }
    std::shared_ptr<KTMovieClip> topPromoHolder() const override;
    std::shared_ptr<KTMovieClip> bottomPromoHolder() const override;
    float baseHeight() const override { return 0; }
    // Banners open the promotion popup.
    void pressPromoWithParams(const Value& sender, const Value& promo) override;

    // Tabs.
    void marketTabAndParams(const Value& sender, const Value& params);
    void crateTabAndParams(const Value& sender, const Value& params);
    // Buying.
    void favorBuyAndParams(const Value& sender, const Value& market);
    void energyBuyAndParams(const Value& sender, const Value& offer);
    void staminaBuyAndParams(const Value& sender, const Value& offer);
    void moneyBuyAndParams(const Value& sender, const Value& offer);
    void alliesBuyAndParams(const Value& sender, const Value& offer);
    void chatBuyAndParams(const Value& sender, const Value& offer);
    void nameBuyAndParams(const Value& sender, const Value& offer);
    void limitedBuyParams(const Value& sender, const Value& option);
    void scratcherBuyAndParams(const Value& sender, const Value& scratcher);
    void assetClickParams(const Value& sender, const Value& click);
    void lieutenantClickParams(const Value& sender, const Value& hero);
    void crateClickParams(const Value& sender, const Value& crate);
    // Requests.
    void oracleLayerGetMarketDictionary(const Value& sender);
    void oracleLayerGetCrateDictionary(const Value& sender);
    void oracleLayerFavorBuyWithParams(const Value& sender, const Value& params);
    void oracleLayerItemBuyWithParams(const Value& sender, const Value& params);
    // Replies.
    void identifierPersistentDataUpdate(const Value& identifier, const Value& player);
    void identifierSetMarket(const Value& identifier, const Value& market);
    void identifierSetCrate(const Value& identifier, const Value& crates);
    void identifierPostItemPurchase(const Value& identifier, const Value& purchase);

private:
    void askScene(const char* identifier, const Value& params = Value());
    void showTabs(bool market);
    void populateBuyOptions(const Value& options, bool bind);
    void emptyMenu();
};
