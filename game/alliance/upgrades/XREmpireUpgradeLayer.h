#pragma once
// The upgrade ladder of one alliance building: a row per upgrade with its
// level, state, donation progress and build countdown. A row opens the
// upgrade's detail; a finished build asks the server for the ladder again.

#include <map>
#include <memory>
#include <string>

#include "framework/ui/text/KTTimer.h"
#include "game/shell/XRBases.h"

// A row: the upgrade's next level (or the current one at the top of the
// ladder) with what its state shows.
class XREmpireUpgradePlank : public KTCustomType {
    XR_OBJECT(XREmpireUpgradePlank, KTCustomType)
public:
    void populateWithDictionaryAndLoader(const Value& upgrade, const ObjectPtr& loader) override;
};

// The screen's root: the rows' "holder" and the building's "header".
class XREmpireUpgradeInterface : public KTCustomType {
    XR_OBJECT(XREmpireUpgradeInterface, KTCustomType)
};

class XREmpireUpgradeLayer : public XRLayerBase, public KTTimerDelegate {
    XR_OBJECT(XREmpireUpgradeLayer, XRLayerBase)
public:
    static constexpr float kFirstRow = -25, kRowStep = 69, kContentBase = 195;

    std::string libraryName() const override { return "empire/menu_empire_upgrade.xml"; }
    bool initWithDictionary(const Value& d) override;
    void configureWithDictionary(const Value& d) override;
    void onExit() override;

    void pressPlankWithParams(const Value& clip, const Value& upgrade);
    void pressBackWithParams(const Value& clip, const Value& params);
    // The row a countdown belongs to; empty for a timer the screen does not keep.
    std::string instanceNameForTimer(const KTTimer* timer) const;

    void timerSetFormattedStringOnLabelForTimeWithMaxTime(KTTimer* timer, KTLabel* label, double remaining,
                                                          double maxTime) override;
    void timerFinishedCountingForLabel(KTTimer* timer, KTLabel* label) override;

    const Value& buildingID() const { return buildingID_; }
    const std::map<std::string, KTTimerPtr>& timers() const { return timers_; }

private:
    KTMovieClipPtr rowProgress(const std::string& row) const;
    std::map<std::string, KTTimerPtr> timers_;
    Value buildingID_;
};
