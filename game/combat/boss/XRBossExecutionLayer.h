#pragma once
// The boss finisher: the finishing moves of a boss or sub-boss as a grid
// of three columns. A move sends the fight's attack action with its id; the
// reply brings the fight back. The back button returns to the fight.

#include <string>

#include "game/shell/XRBases.h"

class XRBossExecutionLayer : public XRLayerBase {
    XR_OBJECT(XRBossExecutionLayer, XRLayerBase)
public:
    static constexpr float kColumnStep = 105, kRowStep = 150;
    static constexpr int kColumns = 3;

    std::string libraryName() const override { return "battle/menu_execution.xml"; }
    bool initWithDictionary(const Value& d) override { return initWithLinkageAndDictionary("menu_execution", d); }
    const Value& dataMap() const override;
    bool layerGoesOnBack() const override { return false; }
    void configureWithDictionary(const Value& dictionary) override;

    void plankPressedWithParams(const Value& clip, const Value& params);
    void backPressedWithParams(const Value& clip, const Value& params);
    void identifierReloadBoss(const Value& identifier, const Value& data);
    void identifierReloadBossFPS(const Value& identifier, const Value& data);

    // What a move sends, from the screen's dictionary.
    static Value moveParams(const Value& dictionary, const Value& move);

    const std::string& attackAction() const { return attackAction_; }
    const std::string& backAction() const { return backAction_; }

private:
    std::string attackAction_, backAction_;
    Value backData_;
};
