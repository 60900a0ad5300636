/*
 * Declares the popup, the clip tree it expects and the header that draws the hero. The popup casts
 * its root clip to the interface type to reach the buttons, and passes itself to the header as the
 * loader of its pictures.
 */
#pragma once
// The small action popup over an owned hero of the roster's grid: assign
// to the selected seat, open the hero card, open the hero upgrade screen on
// its powers tab, or cancel.

#include <memory>
#include <string>

#include "game/shell/XRBases.h"

class XRHeroSelectionListHeader : public KTCustomType {
    XR_OBJECT(XRHeroSelectionListHeader, KTCustomType)
public:
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, bg)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, portrait)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, icon_1)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, icon_2)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, icon_3)
    XR_PROPERTY(sg::NodePtr, name_txt)
    XR_PROPERTY(sg::NodePtr, bonus_txt)
    void populateWithDictionaryAndLoader(const Value& params, const ObjectPtr& loader) override;
};

class XRHeroSelectionListInterface : public KTCustomType {
    XR_OBJECT(XRHeroSelectionListInterface, KTCustomType)
public:
    XR_PROPERTY(std::shared_ptr<XRHeroSelectionListHeader>, header)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, assign_btn)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, upgrade_btn)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, biography_btn)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, cancel_btn)
};

class XRHeroSelectionList : public XRPopupBase {
    XR_OBJECT(XRHeroSelectionList, XRPopupBase)
public:
    std::string libraryName() const override { return "lieutenants/hero_upgrade.xml"; }
    // Fixes the linkage name, so a caller supplies only the dictionary.
    bool initWithDictionary(const Value& d) override { return initWithLinkageAndDictionary("popup_hero", d); }
    // Drops the delegate it is given; the handlers work through baseDelegate().
    void setPopupDelegate(std::weak_ptr<Object>) override {}
    void configureWithDictionary(const Value& params) override;
    void populateWithDictionary(const Value& params);
    void cancelSelected();
    void bioSelected();
    void upgradeSelected();
    void assignSelected();

private:
    // Null while there is no clip, or when the clip is of another type, so callers test it.
    std::shared_ptr<XRHeroSelectionListInterface> root() const;
    // The parameters of the last populate; the button handlers read `lieutenant`, `assignSeat` and
    // `seatedLieutenants` from it.
    Value data_;
};
