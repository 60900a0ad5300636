#pragma once
// The missing-items popup: one row per hero and item a job lacks, with the
// shortfall and a BUY button, the total price and BUY ALL. A bought row
// leaves and the rest move up; the last bought row, BUY ALL and either
// choice of the out-of-cash popup close it.

#include <memory>
#include <string>

#include "framework/display/clip/KTCustomType.h"
#include "game/shell/XRBases.h"

class XRMissingPlank : public KTCustomType {
    XR_OBJECT(XRMissingPlank, KTCustomType)
public:
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, icon_holder)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, buy_btn)
    // {"item": record, "missing": number}.
    void populateWithDictionaryAndLoader(const Value& row, const ObjectPtr& loader) override;
    // The height of its bounds + 10.
    float getHeight();
};

class XRMissingPopupContents : public KTCustomType {
    XR_OBJECT(XRMissingPopupContents, KTCustomType)
public:
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, holder)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, buy_btn)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, close_btn)
};

class XRMissingPopupInterfaceContents : public KTCustomType {
    XR_OBJECT(XRMissingPopupInterfaceContents, KTCustomType)
public:
    XR_PROPERTY(std::shared_ptr<XRMissingPopupContents>, popup)
};

class XRMissingPopupInterface : public KTCustomType {
    XR_OBJECT(XRMissingPopupInterface, KTCustomType)
public:
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, background)
    XR_PROPERTY(std::shared_ptr<XRMissingPopupInterfaceContents>, centered_contents)
};

class XRMissingPopup : public XRPopupBase {
    XR_OBJECT(XRMissingPopup, XRPopupBase)
public:
    std::string libraryName() const override { return "pop_ups/popup_missing.xml"; }
    bool initWithDictionary(const Value& d) override { return initWithLinkageAndDictionary("popup_missing", d); }
    const Value& dataMap() const override;
    std::shared_ptr<KTMovieClip> scaledContents() override;
    std::shared_ptr<KTMovieClip> centeredContents() override;
    void setPopupDelegate(std::weak_ptr<Object>) override {}
    void configureWithDictionary(const Value& dictionary) override;

    std::shared_ptr<XRMissingPopupInterface> missingPopupInterface() const;
    // "item_CATEGORY_ID".
    static std::string instanceNameForCategoryAndId(const Value& category, const Value& itemId);

    void pressBuyAllButtonWithParams(const Value& sender, const Value& params);
    void pressBuyButtonWithParams(const Value& sender, const Value& params);
    void pressCloseButton(const Value& sender, const Value& params);
    void identifierGetMissingItemPurchase(const Value& identifier, const Value& data);
    void identifierGetAllItemPurchase(const Value& identifier, const Value& data);
    void identifierLeave(const Value& identifier, const Value& data);
    void close();

    const Value& currentCost() const { return currentCost_; }
    sg::Size currentSize() const { return currentSize_; }

private:
    std::shared_ptr<KTMovieClip> holder() const;
    void closeAnimated();
    // Lays the rows in holder down from 0; answers the offset after the last.
    float layOutRows(const std::vector<std::shared_ptr<KTMovieClip>>& rows);
    void purchase(const char* action, const Value& params);

    Value currentCost_ = Value(0);
    Value lieutenants_, assets_, jobId_;
    sg::Size currentSize_{};
    // The rows in their order (holder's children may include others).
    std::vector<std::shared_ptr<KTMovieClip>> rows_;
};
