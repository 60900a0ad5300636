/*
 * Declares two screens that load from one library file under different linkage names: a list layer
 * and a detail layer for a single record. Each layer's initWithDictionary only picks its linkage
 * and passes the dictionary on. The property classes nest to mirror the clip tree, and each layer
 * reaches its tree by casting mV() to the matching interface type. The detail layer also
 * implements the timer delegate, and it keeps the timer and the record as its own state.
 */
#pragma once
// The tech lab: craftable rewards as a flat list of item planks (a green
// arrow on those that can be made now), and the craft detail screen with
// the reward's build time and stats, the components it needs with owned and
// needed counts, and CREATE; a reward being made shows a countdown and
// SPEED UP instead.

#include <memory>
#include <string>

#include "framework/ui/text/KTTimer.h"
#include "game/store/shop/XRShopAndPropertiesLayer.h"
#include "platform/foundation/Properties.h"

class XRTechLabInterface : public KTCustomType {
    XR_OBJECT(XRTechLabInterface, KTCustomType)
public:
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, holder)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, sort_buttons)
};

class XRTechLabLayer : public XRShopAndPropertiesLayer {
    XR_OBJECT(XRTechLabLayer, XRShopAndPropertiesLayer)
public:
    std::string libraryName() const override { return "tech_lab/tech_lab.xml"; }
    const Value& dataMap() const override;
    // The linkage chooses the clip inside the library; XRTechLabItemExpandedLayer opens the same
    // library with another linkage, so both names must exist in that one XML file.
    bool initWithDictionary(const Value& d) override { return initWithLinkageAndDictionary("menu_tech_lab", d); }
    void configureWithDictionary(const Value& view) override;
    void identifierDataRefresh(const Value& identifier, const Value& view);
    void assetClickWithParams(const Value& clip, const Value& record) override;
    void completeForPlank(const std::shared_ptr<XRPurchaseItemPlank>& plank) override;

    // Gives null when mV() is not an XRTechLabInterface, so check the result before reaching for
    // holder or sort_buttons.
    std::shared_ptr<XRTechLabInterface> userInterface() const { return std::dynamic_pointer_cast<XRTechLabInterface>(mV()); }
};

// The reward's panel: component icons, bar and labels.
class XRTechExpandedInfoPlank : public KTCustomType {
    XR_OBJECT(XRTechExpandedInfoPlank, KTCustomType)
public:
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, holder)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, building_progress)
    XR_PROPERTY(sg::NodePtr, cost_txt)
    XR_PROPERTY(sg::NodePtr, name_txt)
    XR_PROPERTY(sg::NodePtr, bonus_txt)
    XR_PROPERTY(sg::NodePtr, info_txt_2)
    XR_PROPERTY(sg::NodePtr, requires_txt)
};

// One type serves both menus of XRTechLabExpandedInterface, so code that fills icon_holder and
// info can work on either of them. A property added here appears in both.
class XRTechLabExpandedSubMenu : public KTCustomType {
    XR_OBJECT(XRTechLabExpandedSubMenu, KTCustomType)
public:
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, icon_holder)
    XR_PROPERTY(std::shared_ptr<XRTechExpandedInfoPlank>, info)
};

class XRTechLabExpandedInterface : public KTCustomType {
    XR_OBJECT(XRTechLabExpandedInterface, KTCustomType)
public:
    XR_PROPERTY(std::shared_ptr<XRTechLabExpandedSubMenu>, info_menu)
    XR_PROPERTY(std::shared_ptr<XRTechLabExpandedSubMenu>, speed_menu)
};

// The layer is its own timer delegate. The two timer callbacks receive plain pointers to the timer
// and the label, which give this class no ownership of either.
class XRTechLabItemExpandedLayer : public XRLayerBase, public KTTimerDelegate {
    XR_OBJECT(XRTechLabItemExpandedLayer, XRLayerBase)
public:
    // Component icons: three a row, 100 apart, rows 62 apart downwards.
    static constexpr float kIconStep = 100, kRowWidth = 300, kRowStep = 62;

    ~XRTechLabItemExpandedLayer() override;
    std::string libraryName() const override { return "tech_lab/tech_lab.xml"; }
    const Value& dataMap() const override;
    bool initWithDictionary(const Value& d) override { return initWithLinkageAndDictionary("menu_expanded", d); }
    bool layerGoesOnBack() const override { return false; }
    void configureWithDictionary(const Value& record) override;
    void onExit() override;

    void setupInfoData(const Value& record);
    void setupSpeedupData(const Value& record);
    void createSubNavClickWithParams(const Value& clip, const Value& record);
    void identifierCreateResult(const Value& identifier, const Value& view);
    void pressSpeedUpWithParams(const Value& clip, const Value& params);
    void identifierGetSpeedUpData(const Value& identifier, const Value& view);
    void backSubNavClickWithParams(const Value& clip, const Value& record);
    void techLabExpandedLayerPurchaseComplete(const Value& screen, const Value& params);
    void itemClickedWithParams(const Value& clip, const Value& params);
    void timerSetFormattedStringOnLabelForTimeWithMaxTime(KTTimer* timer, KTLabel* label, double remaining,
                                                          double duration) override;
    void timerFinishedCountingForLabel(KTTimer* timer, KTLabel* label) override;

    // As with the list layer, the cast gives null when the root object has another type.
    std::shared_ptr<XRTechLabExpandedInterface> infoInterface() const {
        return std::dynamic_pointer_cast<XRTechLabExpandedInterface>(mV());
    }
    // A reference to the member, not a copy: it ends with the layer and follows later assignments
    // to itemData_. Copy the Value to keep it longer.
    const Value& itemData() const { return itemData_; }
    // Also a reference to the member, so it shows whatever timer_ holds at the time it is read.
    const KTTimerPtr& timer() const { return timer_; }

private:
    std::shared_ptr<KTMovieClip> menuWithBack(const char* linkage, const char* child, const std::string& caption,
                                              const char* handler, const Value& params, const Value& backParams);
    void setOnlyMenu(const std::shared_ptr<KTMovieClip>& menu);
    void stopTimer();

    // Starts at 0, so 0 is what a reader sees before an id has been assigned.
    int64_t itemID_ = 0;
    KTTimerPtr timer_;
    Value itemData_;
};
