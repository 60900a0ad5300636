#pragma once
// One promotion in detail: its title, picture, headline, subtitle, the list
// of what it offers, how long it runs and one action (the button, or the
// whole contents when the promotion names no button) that opens the
// premium store or the scene the promotion names.
//
//   popup_promo: background, centered_contents|popup (title_txt, close_btn,
//     contents: image_holder, promo_button, item_list_txt, subheader_txt,
//     time_txt, promo_header_txt)

#include <memory>
#include <string>

#include "game/shell/XRBases.h"

class XRPromoPopupInterface : public KTCustomType {
    XR_OBJECT(XRPromoPopupInterface, KTCustomType)
};

class XRPromoPopupInterfaceContents : public KTCustomType {
    XR_OBJECT(XRPromoPopupInterfaceContents, KTCustomType)
};

class XRPromoPopupContents : public KTCustomType {
    XR_OBJECT(XRPromoPopupContents, KTCustomType)
};

// The promotion's texts; each hidden when the promotion lacks it.
class XRPromoPopupInnerContents : public KTCustomType {
    XR_OBJECT(XRPromoPopupInnerContents, KTCustomType)
public:
    void populateWithDictionaryAndLoader(const Value& dictionary, const ObjectPtr& loader) override;
};

class XRPromoPopup : public XRPopupBase {
    XR_OBJECT(XRPromoPopup, XRPopupBase)
public:
    std::string libraryName() const override { return "home/menu_home.xml"; }
    bool initWithDictionary(const Value& d) override { return initWithLinkageAndDictionary("popup_promo", d); }
    void setPopupDelegate(std::weak_ptr<Object>) override {}
    std::shared_ptr<KTMovieClip> scaledContents() override;
    std::shared_ptr<KTMovieClip> centeredContents() override;
    void configureWithDictionary(const Value& dictionary) override;

    // The action; its parameters are the promotion.
    void pressPromoWithParams(const Value& sender, const Value& promo);
    void pressClose();

    std::shared_ptr<KTMovieClip> body() const;
};
