#pragma once
// A training-room level in progress: the enemy's 3 x 3 buildings, the
// player's heroes in a slider of five slots with health bars, the level's
// number and name, health and token packs and the tokens. A building hands
// the fight to the tower screen in training mode; quitting confirms first.
// The objective popup shows the level's points and rewards when the tower
// screen reports the objective complete.

#include <memory>
#include <string>

#include "game/shell/XRBases.h"

class XRHoloDeckHeroContainer : public KTCustomType {
    XR_OBJECT(XRHoloDeckHeroContainer, KTCustomType)
};

class XRHoloDeckLayer : public XRLayerBase {
    XR_OBJECT(XRHoloDeckLayer, XRLayerBase)
public:
    static constexpr int kSlots = 5;
    static constexpr const char* kTrainingEmpireId = "732536211";
    static constexpr const char* kBuildingsLibrary = "empire_battle_buildings/empire_battle_buildings.xml";

    std::string libraryName() const override { return "trialvault/holodeck.xml"; }
    bool initWithDictionary(const Value& dictionary) override {
        return initWithLinkageAndDictionary("menu_holodeck", dictionary);
    }
    const Value& dataMap() const override;
    Value layerGetBackParams() const override;
    void configureWithDictionary(const Value& dictionary) override;
    void onExit() override;

    // The slot name of a formation id ("0_2" -> "slot_1"); empty when none.
    static std::string slotForFormation(const std::string& formationId);
    // The shown symbol of a building for a player who can (or cannot) see hidden ones.
    static std::string symbolForBuilding(const Value& building, bool seesHidden);
    static bool buildingIsTappable(const Value& building, bool seesHidden);
    // A health bar's fill: 0 when the maximum is not positive.
    static float healthRatio(const Value& snapshot);

    void setupScrollPane();
    void setupBuildings();
    void setupHeader();
    void setupNewHeroSlider();
    void setupFooter();
    void updateHealthBars(const Value& clip = Value(), const Value& params = Value());

    void buildingClickedWithParams(const Value& sender, const Value& building);
    void heroClickedWithParams(const Value& sender, const Value& params);
    void healthPacksBtnClickedWithParams(const Value& sender, const Value& params);
    void tokenPacksBtnClickedWithParams(const Value& sender, const Value& params);
    void backBtnClickedWithParams(const Value& sender, const Value& params);
    void quitClicked();
    void identifierUpdateHeroSlider(const Value& identifier, const Value& data);
    void identifierQuitLevel(const Value& identifier, const Value& data);

    const Value& empireData() const { return empireData_; }
    const Value& targetableBuildings() const { return targetableBuildings_; }
    const Value& availableHeroes() const { return availableHeroes_; }
    int classID() const { return classID_; }
    bool sniperView() const { return sniperView_; }
    int selectedSlot() const { return selectedSlot_; }
    std::shared_ptr<KTMovieClip> battleField() const { return battleField_; }
    std::shared_ptr<KTMovieClip> header() const { return header_; }

private:
    void requestMap();
    std::shared_ptr<KTMovieClip> heroContainer() const;
    void setMiniChatVisible(bool on);

    Value empireData_, targetableBuildings_, layoutData_, availableHeroes_, currentHero_, classMapper_;
    Value currentTokens_, maxTokens_;
    std::shared_ptr<KTMovieClip> contents_, battleField_, header_;
    int classID_ = 0;
    bool sniperView_ = false;
    int64_t holodeckLevelID_ = 0, holodeckCampaignID_ = 0;
    int selectedSlot_ = 1;
    std::string dataKey_;
};

class XRHoloDeckObjectivePopup : public XRPopupBase {
    XR_OBJECT(XRHoloDeckObjectivePopup, XRPopupBase)
public:
    std::string libraryName() const override { return "pop_ups/popups.xml"; }
    bool initWithDictionary(const Value& d) override {
        return initWithLinkageAndDictionary("popup_vr_objective_complete", d);
    }
    std::shared_ptr<KTMovieClip> scaledContents() override { return nullptr; }
    std::shared_ptr<KTMovieClip> centeredContents() override;
    void setPopupDelegate(std::weak_ptr<Object> d) override { objectivepPopupDelegate_ = std::move(d); }
    void configureWithDictionary(const Value& dictionary) override;
    void finishPopupAtFrame(const Value& clip, const Value& frame);
    void popupClickedWithParams(const Value& sender, const Value& params);

private:
    void closeThroughDelegate();
    std::weak_ptr<Object> objectivepPopupDelegate_;
};
