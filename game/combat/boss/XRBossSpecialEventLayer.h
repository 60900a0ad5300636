#pragma once
// A timed boss event: its banner, status and dates, the player's standing,
// and two tabs ("join" explains the event, "rewards" lists the reward tiers
// and their items) whose planks slide in one after another and slide out,
// last first, when the tab changes. JOIN opens the scene the server names.

#include <memory>
#include <string>
#include <vector>

#include "game/shell/XRBases.h"

class XRBossSpecialEventInterface : public KTCustomType {
    XR_OBJECT(XRBossSpecialEventInterface, KTCustomType)
};

class XRSpecialEventStatusWrapper : public KTCustomType {
    XR_OBJECT(XRSpecialEventStatusWrapper, KTCustomType)
};

class XRSpecialEventDateWrapper : public KTCustomType {
    XR_OBJECT(XRSpecialEventDateWrapper, KTCustomType)
};

class XRBossSpecialEventCurrentRewardsInfoInner : public KTCustomType {
    XR_OBJECT(XRBossSpecialEventCurrentRewardsInfoInner, KTCustomType)
};

// The header plank: rank, gold items, and the boss level and points once
// the event has started (its pending status before).
class XRBossSpecialEventCurrentRewardInfoPlank : public KTCustomType {
    XR_OBJECT(XRBossSpecialEventCurrentRewardInfoPlank, KTCustomType)
public:
    void populateWithDictionaryAndLoader(const Value& event, const ObjectPtr& loader) override;
};

class XRBossSpecialEventLayer : public XRLayerBase {
    XR_OBJECT(XRBossSpecialEventLayer, XRLayerBase)
public:
    static constexpr float kTopGap = 20;

    std::string libraryName() const override { return "event/menu_event.xml"; }
    bool initWithDictionary(const Value& d) override { return initWithLinkageAndDictionary("menu_event_boss", d); }
    void configureWithDictionary(const Value& dictionary) override;

    void tabButtonPressed(const Value& clip);
    void selectTab(const std::shared_ptr<KTMovieClip>& pressed);
    void cycleContent();
    void headerAdded(const Value& clip);
    void contentAdded(const Value& clip);
    void contentRemoved(const Value& clip);
    void clickJoinWithParams(const Value& clip, const Value& params);
    void backPressedWithParams(const Value& clip, const Value& params);
    void showLieutenantRewardWithParams(const Value& clip, const Value& params);
    void showRewardWithParams(const Value& clip, const Value& params);

    using Planks = std::vector<std::shared_ptr<KTMovieClip>>;
    const Planks& joinInfoPlanks() const { return joinInfoPlanks_; }
    const Planks& rewardsPlanks() const { return rewardsPlanks_; }
    const Planks& currentContentPlanks() const { return current_; }
    const Planks& pendingRemoveContentPlanks() const { return pendingRemove_; }
    const Planks& pendingAddContentPlanks() const { return pendingAdd_; }
    bool waitToCycle() const { return waitToCycle_; }
    float joinInfoHeight() const { return joinInfoHeight_; }
    float rewardsHeight() const { return rewardsHeight_; }
    std::shared_ptr<KTMovieClip> menuHolder() const;

private:
    void buildJoinPlank(const Value& d, float top);
    void buildRewardPlanks(const Value& d, float top);
    void buildSubnav(const Value& d, bool live);
    void stepDone(const Value& clip, const char* label, const char* handler);

    std::shared_ptr<KTMovieClip> rewardInfoPlank_;
    Planks joinInfoPlanks_, rewardsPlanks_, current_, pendingAdd_, pendingRemove_;
    bool waitToCycle_ = false;
    float joinInfoHeight_ = 0, rewardsHeight_ = 0;
    std::string defaultHeaderImage_, rewardsHeaderImage_;
};
