#pragma once
// The packs of premium currency the platform store sells: one plank per pack
// in a scrolling holder; a tap buys the pack through the purchase manager and
// closes the popup, and a redemption that succeeds later shows the server's
// popup and opens the premium store again with the new balance.

#include <memory>
#include <string>

#include "game/shell/XRBases.h"

// The popup's body: its titles, the balance and the promotion line.
class XRFavorPackPopupContents : public KTCustomType {
    XR_OBJECT(XRFavorPackPopupContents, KTCustomType)
public:
    void populateWithDictionaryAndLoader(const Value& dictionary, const ObjectPtr& loader) override;
};

// One pack: its description, its dollar price and its picture.
class XRFavorPointPlank : public XRPlank {
    XR_OBJECT(XRFavorPointPlank, XRPlank)
public:
    void populateWithDictionaryAndLoader(const Value& dictionary, const ObjectPtr& loader) override;
};

class XRFavorPackPopup : public XRPopupBase {
    XR_OBJECT(XRFavorPackPopup, XRPopupBase)
public:
    static constexpr float kPlankStep = 98;

    std::string libraryName() const override { return "oracle/popup_buy_favor.xml"; }
    bool initWithDictionary(const Value& d) override { return initWithLinkageAndDictionary("popup_buy_favor", d); }
    void setPopupDelegate(std::weak_ptr<Object>) override {}
    std::shared_ptr<KTMovieClip> scaledContents() override;
    std::shared_ptr<KTMovieClip> centeredContents() override;
    void configureWithDictionary(const Value& dictionary) override;

    // The pack's record: buys its product, then closes.
    void assetClickWithParams(const Value& clip, const Value& record);
    // The purchase's end {"success", "data"}: on success the server's popup and the store.
    void purchasedFavorPack(const Value& result);
    void actionClose();

    std::shared_ptr<KTMovieClip> body() const;
};
