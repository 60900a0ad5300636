#pragma once
// The common item popup: one item of a list in detail (picture, name in its
// rarity colour, rarity, type, owned or used count, stats, power and
// description in a scrolling text). With two or more items the player pages
// through the list, wrapping at both ends, with the arrows or a swipe; the
// content changes halfway through the paging animation.

#include <memory>
#include <string>

#include "game/shell/XRBases.h"
#include "platform/foundation/Properties.h"

class XRAssetPopupScrollContents : public KTCustomType {
    XR_OBJECT(XRAssetPopupScrollContents, KTCustomType)
public:
    XR_PROPERTY(sg::NodePtr, rarity_txt)
    XR_PROPERTY(sg::NodePtr, info_txt)
    XR_PROPERTY(sg::NodePtr, stats_txt)
    XR_PROPERTY(sg::NodePtr, bonus_txt)
    XR_PROPERTY(sg::NodePtr, info_txt_1)
    // Fills the texts of the item at "index" of "items"; the extra height
    // the description needs (negative when boxes moved up).
    float populateWithDictionaryAndLoaderHeight(const Value& dictionary, const ObjectPtr& loader);
    void populateWithDictionaryAndLoader(const Value& dictionary, const ObjectPtr& loader) override {
        populateWithDictionaryAndLoaderHeight(dictionary, loader);
    }
    static std::string textForInventoryType(const Value& type);
};

class XRAssetPopupScrollHolder : public KTCustomType {
    XR_OBJECT(XRAssetPopupScrollHolder, KTCustomType)
public:
    XR_PROPERTY(std::shared_ptr<XRAssetPopupScrollContents>, info)
};

class XRAssetPopupContents : public KTCustomType {
    XR_OBJECT(XRAssetPopupContents, KTCustomType)
public:
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, close_btn)
    XR_PROPERTY(sg::NodePtr, title_txt)
    XR_PROPERTY(std::shared_ptr<XRAssetPopupScrollHolder>, info_scroll_holder)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, icon_holder)
    void populateWithDictionaryAndLoader(const Value& dictionary, const ObjectPtr& loader) override;
};

class XRAssetPopupInterfaceContents : public KTCustomType {
    XR_OBJECT(XRAssetPopupInterfaceContents, KTCustomType)
public:
    XR_PROPERTY(std::shared_ptr<XRAssetPopupContents>, popup)
};

class XRAssetPopupInterface : public KTCustomType {
    XR_OBJECT(XRAssetPopupInterface, KTCustomType)
public:
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, centered_contents)
};

class XRAssetPopup : public XRPopupBase {
    XR_OBJECT(XRAssetPopup, XRPopupBase)
public:
    std::string libraryName() const override { return "pop_ups/popups.xml"; }
    bool initWithDictionary(const Value& d) override { return initWithLinkageAndDictionary("popup_asset_info", d); }
    std::shared_ptr<KTMovieClip> scaledContents() override { return nullptr; }
    std::shared_ptr<KTMovieClip> centeredContents() override;
    void setPopupDelegate(std::weak_ptr<Object> delegate) override { assetPopupDelegate_ = std::move(delegate); }
    void configureWithDictionary(const Value& dictionary) override;

    void clickCloseParams(const Value& clip, const Value& params);
    void clickArrowParams(const Value& clip, const Value& params);
    void scrollHalfwayParams(const Value& clip, const Value& params);
    void resetState();

    std::shared_ptr<XRAssetPopupContents> popup() const;
    int64_t currentIndex() const { return currentIndex_; }
    const Value& itemArray() const { return itemArray_; }

private:
    int64_t currentIndex_ = 0;
    Value itemArray_;
    sg::Point descriptionOrigin_, bonusLabelOrigin_;
    sg::Size descriptionSize_;
    std::weak_ptr<Object> assetPopupDelegate_;
};
