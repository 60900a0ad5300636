#pragma once
// The properties screen: the player's income buildings in tiers (under
// construction, income, safe houses, upgrades) under a header with the
// hourly income, the cash waiting and the storage limit. The waiting cash
// grows once a second from the server's rate (slowly past the limit) until
// it is collected; an agent's bubble gives a hint. Also the collect
// animation and the purchase confirmation that the item detail screen's
// purchase brings.

#include <memory>
#include <string>

#include "game/shell/XRTextHolders.h"
#include "game/store/shop/XRShopAndPropertiesLayer.h"
#include "platform/foundation/Properties.h"

class XRPropertiesHeader : public KTCustomType {
    XR_OBJECT(XRPropertiesHeader, KTCustomType)
public:
    static constexpr sg::Color3B kOverloadColor{255, 0, 0};
    static constexpr sg::Color3B kMaxColor{124, 123, 123};
    XR_PROPERTY(sg::NodePtr, income_txt)
    XR_PROPERTY(sg::NodePtr, bonus_income_txt)
    XR_PROPERTY(sg::NodePtr, collect_txt)
    XR_PROPERTY(sg::NodePtr, max_txt)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, collect_btn)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, collect_progress)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, collect_overload)

    void populateWithDictionary(const Value& header);
    // {"amount", "progress", "rate", "overload_scale", optional "max_amount"}.
    void updateWithParams(const Value& params);
};

class XRPropertiesInterface : public KTCustomType {
    XR_OBJECT(XRPropertiesInterface, KTCustomType)
public:
    XR_PROPERTY(std::shared_ptr<XRPropertiesHeader>, header)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, agent)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, chat_bubble)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, info_btn)
};

class XRPropertiesLayer : public XRTierListLayer {
    XR_OBJECT(XRPropertiesLayer, XRTierListLayer)
public:
    static constexpr int kEntryFrames = 50;
    static constexpr float kBubbleSeconds = 8.0f;

    std::string libraryName() const override { return "properties/menu_assets.xml"; }
    const Value& dataMap() const override;
    bool initWithDictionary(const Value& d) override { return initWithLinkageAndDictionary("menu_property", d); }
    std::string layerGetBackIdentifier() const override { return "propertyData"; }
    void configureWithDictionary(const Value& view) override;

    void updateCash();
    void setBackgroundWithImage(bool construction, const std::string& image);
    void adjustChatBubble();
    void collapseChatBubble();
    void collectButtonClickWithParams(const Value& clip, const Value& params);
    void identifierCollectButtonResult(const Value& identifier, const Value& view);
    void infoButtonClickWithParams(const Value& clip, const Value& params);
    void chatBubbleClickWithParams(const Value& clip, const Value& params);

    TierLayout tierLayout() const override { return {-233.5f, false, true, "tierPlankClickEvent:withParams:"}; }
    std::shared_ptr<KTMovieClip> tierHolder() const override;
    void completeForPlank(const std::shared_ptr<XRPurchaseItemPlank>& plank) override;

    std::shared_ptr<XRPropertiesInterface> propertiesInterface() const {
        return std::dynamic_pointer_cast<XRPropertiesInterface>(mV());
    }
    double lastAmount() const { return lastAmount_; }
    double startTime() const { return startTime_; }
    double collectRate() const { return collectRate_; }
    const std::string& hintText() const { return hintText_; }
    const Value& dataDictionary() const { return data_; }

private:
    bool entering() const;
    double overloadScale() const;

    Value data_;
    double maxAmount_ = 0, lastAmount_ = 0, collectRate_ = 0, startTime_ = 0;
    Value incomeHourly_;
    std::string hintText_;
};

// The collect animation: closes itself at its last frame or on a tap.
class XRCashCollectPopupContents : public KTCustomType {
    XR_OBJECT(XRCashCollectPopupContents, KTCustomType)
public:
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, suitcase)
};

class XRCashCollectPopup : public XRPopupBase {
    XR_OBJECT(XRCashCollectPopup, XRPopupBase)
public:
    std::string libraryName() const override { return "properties/menu_assets.xml"; }
    bool initWithDictionary(const Value& d) override { return initWithLinkageAndDictionary("popup_collect", d); }
    void setPopupDelegate(std::weak_ptr<Object> delegate) override { delegate_ = std::move(delegate); }
    void configureWithDictionary(const Value& d) override;
    void onAnimationDone();

private:
    std::weak_ptr<Object> delegate_;
};

// The bought item's name over "STARTED BUILDING".
class XRPurchaseLabelWrapper : public XRLabelWrapper {
    XR_OBJECT(XRPurchaseLabelWrapper, XRLabelWrapper)
public:
    XR_PROPERTY(sg::NodePtr, success_msg)
};

class XRPropertyPurchasePopupContents : public KTCustomType {
    XR_OBJECT(XRPropertyPurchasePopupContents, KTCustomType)
public:
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, image)
    XR_PROPERTY(std::shared_ptr<XRPurchaseLabelWrapper>, txt_wrapper)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, success_clip)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, ring)
};

class XRPropertyPurchasePopupInterface : public KTCustomType {
    XR_OBJECT(XRPropertyPurchasePopupInterface, KTCustomType)
public:
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, background)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, centered_contents)
};

// The short "started building" animation after a purchase; at its end it
// closes and the shell leaves the detail screen.
class XRPropertyPurchasePopup : public XRPopupBase {
    XR_OBJECT(XRPropertyPurchasePopup, XRPopupBase)
public:
    std::string libraryName() const override { return "properties/menu_assets.xml"; }
    bool initWithDictionary(const Value& d) override {
        return initWithLinkageAndDictionary("popup_purchase_confirmation", d);
    }
    std::shared_ptr<KTMovieClip> scaledContents() override;
    std::shared_ptr<KTMovieClip> centeredContents() override;
    void setPopupDelegate(std::weak_ptr<Object> delegate) override { delegate_ = std::move(delegate); }
    void configureWithDictionary(const Value& d) override;
    void onAnimationDone();

private:
    std::weak_ptr<Object> delegate_;
};
