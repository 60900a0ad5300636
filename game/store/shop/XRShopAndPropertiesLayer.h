#pragma once
// What the shop, the properties screen and the tech lab share: the
// construction countdowns of their item planks (by the plank's instance
// name), the flat list of item planks, and the way to the item detail
// screen. The shop and the properties screen show their items as a tier
// list: collapsible tier planks, each opening into the item planks of its
// tier.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "framework/ui/text/KTTimer.h"
#include "game/shell/XRBases.h"

class XRPurchaseItemPlank;
class XRShopTierPlank;

class XRShopAndPropertiesLayer : public XRLayerBase, public KTTimerDelegate {
    XR_OBJECT(XRShopAndPropertiesLayer, XRLayerBase)
public:
    ~XRShopAndPropertiesLayer() override;

    // 75 with phone assets, 65 with tablet assets.
    static float plankSpacing();

    // The flat list: one "asset_plank" per record below the holder, from
    // the offset down, entering with the screen's timeline while it stands
    // at its first frame.
    void addPlanksInitialOffsetWithHolderAndInterface(const Value& records, int offset,
                                                      const std::shared_ptr<KTMovieClip>& holder,
                                                      const std::shared_ptr<KTMovieClip>& interface);
    virtual void assetClickWithParams(const Value& clip, const Value& record);
    void shopPropertiesLayerPurchaseItemExpandedLayer(KTLayerBase* screen, const Value& record);

    // The plank name that counts with this timer, or empty.
    std::string instanceNameForTimer(const KTTimer* timer) const;
    void timerSetFormattedStringOnLabelForTimeWithMaxTime(KTTimer* timer, KTLabel* label, double remaining,
                                                          double duration) override;
    void timerFinishedCountingForLabel(KTTimer* timer, KTLabel* label) override;
    // A plank's construction has ended.
    virtual void completeForPlank(const std::shared_ptr<XRPurchaseItemPlank>& plank);

    // A new "asset_plank" under the name, its "asset" filled with the record.
    std::shared_ptr<KTMovieClip> makeItemPlank(const std::string& name, const Value& record);
    // The countdown of a plank whose record has a construction, kept under the name.
    void startCountdown(const std::shared_ptr<KTMovieClip>& plank, const std::string& name, const Value& record);

    const std::vector<std::pair<std::string, KTTimerPtr>>& timers() const { return timers_; }
    const std::shared_ptr<KTMovieClip>& plankHolder() const { return plankHolder_; }
    void onExit() override;

protected:
    void stopTimers();
    // The "asset" plank of a holder's child of that name.
    static std::shared_ptr<XRPurchaseItemPlank> itemPlankIn(const sg::NodePtr& plankClip);
    // The plank a timer counts for: the clip of the timer's name that holds
    // its label, found whether or not the plank stands in a holder yet (a
    // construction already over finishes as its countdown starts).
    std::shared_ptr<KTMovieClip> plankOfTimer(const KTTimer* timer, const KTLabel* label) const;

private:
    std::vector<std::pair<std::string, KTTimerPtr>> timers_;
    std::shared_ptr<KTMovieClip> plankHolder_;
};

// Who takes a tier plank's requests.
class XRShopTierPlankDelegate {
public:
    virtual ~XRShopTierPlankDelegate() = default;
    virtual void shopTierPlankExpandParamsByAmount(XRShopTierPlank* plank, const Value& tier, float amount) = 0;
    virtual void shopTierPlankContractParamsByAmount(XRShopTierPlank* plank, const Value& tier, float amount) = 0;
    virtual void shopTierItemClickedParams(XRShopTierPlank* plank, const Value& record) = 0;
};

class XRShopTierPlank : public XRPlank {
    XR_OBJECT(XRShopTierPlank, XRPlank)
public:
    static float assetHeight();
    static float expandAmount(const Value& items) { return assetHeight() * static_cast<float>(items.count()); }
    XRShopTierPlankDelegate* shopTierPlankDelegate() const;

    void expandParams(const Value& clip, const Value& tier);
    void contractParams(const Value& clip, const Value& tier);
    void itemClickedParams(const Value& clip, const Value& record);
    // Plays "open" and adds the tier's item planks below it, in its parent.
    void openWithLoader(const Value& tier, const std::shared_ptr<XRShopAndPropertiesLayer>& screen);
    // Removes them and plays "close".
    void close(const Value& tier);
    // "TITLE_item_N".
    std::string itemName(int index) const;
};

// The tier list of the shop and the properties screen. The two differ in
// the holder, the list's height and where the tiers stand (tierLayout).
class XRTierListLayer : public XRShopAndPropertiesLayer, public XRShopTierPlankDelegate {
    XR_OBJECT(XRTierListLayer, XRShopAndPropertiesLayer)
public:
    struct TierLayout {
        float firstY;          // y of tier 0
        bool heightFirst;      // the height is set before the tiers (shop) or after them
        bool openEveryTier;    // every tier opens when entering ends, or the first two and small ones
        const char* clickEvent;  // the tier tap's handler
    };
    static constexpr int kSmallTier = 15;

    virtual TierLayout tierLayout() const = 0;
    virtual std::shared_ptr<KTMovieClip> tierHolder() const = 0;

    void addTierPlanks(const Value& tiers);
    void lastPlankFinishedEnteringWithParams(const Value& clip, const Value& tiers);
    void tierPlankClickEventWithParams(const Value& plank, const Value& tier);
    void tierPlankClickWithParams(const Value& plank, const Value& tier);
    void movePlanksByDelta(XRShopTierPlank* plank, float delta);
    void shopTierPlankExpandParamsByAmount(XRShopTierPlank* plank, const Value& tier, float amount) override;
    void shopTierPlankContractParamsByAmount(XRShopTierPlank* plank, const Value& tier, float amount) override;
    void shopTierItemClickedParams(XRShopTierPlank* plank, const Value& record) override;

    const std::vector<std::shared_ptr<KTMovieClip>>& planks() const { return planks_; }
    bool tierOpen(const std::shared_ptr<KTMovieClip>& tierClip) const;
    float listHeight() const { return listHeight_; }

protected:
    // Clears the toggle states and the tier planks before a rebuild.
    void resetTiers();
    void setListHeight(float height, bool toOrigin);
    static std::string hashKey(const void* plank);

    Value toggleStates_ = Value::dictionary();
    std::vector<std::shared_ptr<KTMovieClip>> planks_;
    float listHeight_ = 0;
};
