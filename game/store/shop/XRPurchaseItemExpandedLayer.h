#pragma once
// The item detail screen: one item at full size with its stats, cost, owned
// count and, while units are built, a construction countdown. Items are
// bought here ("item_purchase" with the amount chosen from the item's
// denominations); a running construction can be sped up. The actions stand
// in the shell's sub-navigation bar, one menu at a time.

#include <memory>
#include <string>

#include "framework/ui/text/KTTimer.h"
#include "game/shell/XRBases.h"
#include "game/store/shop/XRItemPlanks.h"
#include "platform/foundation/Properties.h"

// The amount choice: a box with its label "txt".
class XRDropDownAmount : public KTCustomType {
    XR_OBJECT(XRDropDownAmount, KTCustomType)
};

// The information panel.
class XRPurchaseItemExpandedInterface : public KTCustomType {
    XR_OBJECT(XRPurchaseItemExpandedInterface, KTCustomType)
public:
    XR_PROPERTY(sg::NodePtr, name_txt)
    XR_PROPERTY(sg::NodePtr, cost_txt)
    XR_PROPERTY(sg::NodePtr, info_txt)
    XR_PROPERTY(sg::NodePtr, info_txt_2)
    XR_PROPERTY(sg::NodePtr, owned_txt)
    XR_PROPERTY(sg::NodePtr, power_txt)
    XR_PROPERTY(std::shared_ptr<XRDropDownAmount>, amount)
    XR_PROPERTY(std::shared_ptr<XRBuildingProgress>, building_progress)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, top)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, middle)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, bottom)

    static constexpr int64_t kMaxCost = 1000000000;
    void populateWithDictionary(const Value& record);
    void updateWithDictionary(const Value& update);
    void adjustDescriptionFieldSize(const std::string& text);
    void complete();

private:
    void showCost(const Value& cost, bool property);
};

class XRPurchaseItemExpandedLayerInterface : public KTCustomType {
    XR_OBJECT(XRPurchaseItemExpandedLayerInterface, KTCustomType)
public:
    XR_PROPERTY(std::shared_ptr<XRPurchaseItemExpandedInterface>, info)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, icon_holder)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, properties_frame)
};

class XRPurchaseItemExpandedLayer : public XRLayerBase, public KTTimerDelegate {
    XR_OBJECT(XRPurchaseItemExpandedLayer, XRLayerBase)
public:
    ~XRPurchaseItemExpandedLayer() override;
    std::string libraryName() const override { return "properties/menu_assets.xml"; }
    const Value& dataMap() const override;
    bool initWithDictionary(const Value& d) override;
    bool layerGoesOnBack() const override { return false; }
    void configureWithDictionary(const Value& record) override;
    void onExit() override;

    // A property is of type 1200 or 1500.
    static bool isProperty(const Value& record);

    void amountClickedWithParams(const Value& clip, const Value& record);
    void selectionListSelectedOptionUserData(const Value& list, const Value& option, const Value& userData);
    void selectionListDoneWithOptionsUserData(const Value& list, const Value& selection, const Value& userData);
    void selectionListClosePopup(const Value& list);
    void purchaseSubNavClickWithParams(const Value& clip, const Value& record);
    void identifierPurchaseResult(const Value& identifier, const Value& view);
    void backSubNavClickWithParams(const Value& clip, const Value& record);
    void pressSpeedUpWithParams(const Value& clip, const Value& params);
    void identifierGetSpeedUpData(const Value& identifier, const Value& record);
    void timerSetFormattedStringOnLabelForTimeWithMaxTime(KTTimer* timer, KTLabel* label, double remaining,
                                                          double duration) override;
    void timerFinishedCountingForLabel(KTTimer* timer, KTLabel* label) override;

    std::shared_ptr<XRPurchaseItemExpandedLayerInterface> purchaseInterface() const {
        return std::dynamic_pointer_cast<XRPurchaseItemExpandedLayerInterface>(mV());
    }
    int64_t itemPurchaseCount() const { return itemPurchaseCount_; }
    const Value& originalParams() const { return originalParams_; }
    const KTTimerPtr& timer() const { return timer_; }
    const std::shared_ptr<KTMovieClip>& primarySubNav() const { return primarySubNav_; }

private:
    std::shared_ptr<KTMovieClip> menu(const char* linkage);
    // A labelled menu button with its listener (none when handler is null).
    void button(const std::shared_ptr<KTMovieClip>& menu, const char* child, const std::string& caption,
                const char* handler, const Value& params);
    std::shared_ptr<KTMovieClip> speedUpMenu(const Value& itemId, const Value& backParams);
    void startTimer(const Value& progress);
    void stopTimer();
    void setOnlyMenu(const std::shared_ptr<KTMovieClip>& menu);

    int64_t itemPurchaseCount_ = 1;
    int64_t itemID_ = 0;
    Value originalParams_;
    KTTimerPtr timer_;
    std::shared_ptr<KTMovieClip> primarySubNav_;
};
