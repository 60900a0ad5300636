#pragma once
// The newer tower battle screen, as far as it goes here: the tower's
// building panel from the tower dictionary the older screen hands over. The
// floors, skills and attacks of the full screen replace it later under the
// same name.

#include <string>

#include "game/shell/XRBases.h"

class XREmpireBattleNewTowerLayer : public XRLayerBase {
    XR_OBJECT(XREmpireBattleNewTowerLayer, XRLayerBase)
public:
    std::string libraryName() const override { return "empire_battle/menu_empire_battle.xml"; }
    bool initWithDictionary(const Value& d) override { return initWithLinkageAndDictionary("menu_building_info", d); }
    bool persistentScrollEnabled() const override { return false; }
    bool layerGoesOnBack() const override { return false; }
    void configureWithDictionary(const Value& tower) override;
};
