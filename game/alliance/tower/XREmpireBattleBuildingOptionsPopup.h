#pragma once
// The small menu a tap on a building of the peaceful battlefield opens:
// view the building's roster, assign defenders, relocate it, upgrade it or
// cancel. Officers and members get different layouts; a button the layout
// lacks is simply not offered.

#include <memory>

#include "game/shell/XRBases.h"

class XREmpireBattleBuildingOptionsPopupDelegate;

class XREmpireBattleBuildingOptionsPopup : public XRPopupBase {
    XR_OBJECT(XREmpireBattleBuildingOptionsPopup, XRPopupBase)
public:
    std::string libraryName() const override { return "empire/menu_empire.xml"; }
    // The officers' layout for "isOfficer", else the members'; the delegate
    // is the child of the "delegate" holder.
    bool initWithDictionary(const Value& params) override;
    void configureWithDictionary(const Value& params) override;

    void cancelSelected();
    void viewSelectedWithParams(const Value& clip, const Value& params);
    void assignSelectedWithParams(const Value& clip, const Value& params);
    void moveSelectedWithParams(const Value& clip, const Value& params);
    void upgradeSelectedWithParams(const Value& clip, const Value& params);

    XREmpireBattleBuildingOptionsPopupDelegate* buildingOptionsDelegate() const;

private:
    void askTower(const Value& params);
    std::weak_ptr<sg::Node> delegate_;
};
