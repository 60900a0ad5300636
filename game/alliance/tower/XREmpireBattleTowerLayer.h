#pragma once
// The standing roster of one alliance tower between wars: its defenders
// (up to the tower's slots, free slots shown as empty cards) and its
// attackers. Any member can add himself; an officer can add any member,
// swap two players between towers, remove a player or move him one tower
// left or right. Every change is one request whose reply is the new roster.

#include <memory>

#include "game/alliance/war/XRBattlefieldPeaceful.h"
#include "game/shell/XRBases.h"

class XREmpireBattleTowerLayer : public XRLayerBase {
    XR_OBJECT(XREmpireBattleTowerLayer, XRLayerBase)
public:
    static constexpr float kCardStep = 105, kCardX = 2, kRowStep = 170, kOffenseY = -85.95f, kContentBase = 344;
    static constexpr const char* kNoTower = "1000";   // the tower id of players without a tower

    std::string libraryName() const override { return "empire/menu_empire.xml"; }
    bool initWithDictionary(const Value& d) override { return initWithLinkageAndDictionary("menu_building_info", d); }
    bool layerGoesOnBack() const override { return false; }
    const Value& dataMap() const override;
    void configureWithDictionary(const Value& roster) override;
    void onExit() override;

    void populateSections(const Value& roster);
    void identifierRefreshData(const Value& identifier, const Value& roster);

    void pressBackWithParams(const Value& clip, const Value& params);
    void initiateAddToDefenseWithParams(const Value& clip, const Value& roster);
    void initiateAddToOffenseWithParams(const Value& clip, const Value& roster);
    void defenseAddSelfWithParams(const Value& clip, const Value& roster);
    void offenseAddSelfWithParams(const Value& clip, const Value& roster);
    void tappedPlayerWithParams(const Value& clip, const Value& record);
    void viewPlayerWithParams(const Value& params);
    void showListOfAllPlayersInAllTowersWithParams(const Value& params);
    void movePlayerWithParams(const Value& move);

    void selectionListSelectedOptionUserData(const Value& list, const Value& option, const Value& userData);
    void selectionListDoneWithOptionsUserData(const Value& list, const Value& option, const Value& userData);
    void selectionListClosePopup(const Value& list);
    // The all-towers picker's answer: the picked member and the params it was opened with.
    void selectPlayerFromAllTowersPopupSelectedPlayerAndParams(const Value& popup, const Value& player, const Value& params);

    std::shared_ptr<XRBattlefieldPeacefulBuildingSection> defense() const { return defense_; }
    std::shared_ptr<XRBattlefieldPeacefulBuildingSection> offense() const { return offense_; }
    bool viewingPlayerIsOfficer() const { return viewingPlayerIsOfficer_; }

private:
    void addSelf(const Value& roster, bool toDefender);
    void initiateAdd(const Value& roster, bool toDefender);
    KTMovieClipPtr asset(const std::string& symbol);
    std::shared_ptr<XRBattlefieldPeacefulBuildingSection> defense_, offense_;
    bool viewingPlayerIsOfficer_ = false;
};
