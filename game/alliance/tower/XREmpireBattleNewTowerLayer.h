#pragma once
// The tower battle screen: one tower of the alliance war (or a training
// fight) as a vertical scroll. On top the core with the building's bars and
// its one action; below it the floors of defenders, then of attackers, three
// player slots a floor; the skills row that attacks the selected defender,
// the attack animations and results, the finisher, the attack-token and
// health-pack countdowns, and the training mode's hero slider.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "framework/ui/text/KTTimer.h"
#include "game/alliance/war/XRBattlefieldWarClips.h"
#include "game/shell/XRBases.h"

class XREmpireBattleTowerPlayer;

// The screen's root clip.
class XREmpireBattleBuildingInfo : public KTCustomType {
    XR_OBJECT(XREmpireBattleBuildingInfo, KTCustomType)
public:
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, scroll_building)
    XR_PROPERTY(std::shared_ptr<XREmpireWarUIBottom>, bottom)
    XR_PROPERTY(std::shared_ptr<XREmpireBattleResultOverlay>, result_overlay)
};

// The core: the building's health and shield bars and its action button.
class XREveBuildingCore : public KTCustomType {
    XR_OBJECT(XREveBuildingCore, KTCustomType)
};

// One of the three skill buttons.
class XREmpireBattlePowerHolder : public KTCustomType {
    XR_OBJECT(XREmpireBattlePowerHolder, KTCustomType)
};

// The scrolling tower.
class XRBattlefieldTowerScroll : public KTCustomType {
    XR_OBJECT(XRBattlefieldTowerScroll, KTCustomType)
};

class XREmpireBattleNewTowerLayer : public XRLayerBase, public KTTimerDelegate {
    XR_OBJECT(XREmpireBattleNewTowerLayer, XRLayerBase)
public:
    static constexpr const char* kLibrary = "empire_battle_event/menu_world_war_tower.xml";
    static constexpr const char* kRefresh = "empireBattlTowerWarRefresh";
    static constexpr const char* kPlayerAttack = "empire_battle_attack_player_action";
    static constexpr const char* kBuildingAttack = "empire_battle_attack_building_action";
    static constexpr const char* kAttackOptions = "empireBattleAttackOptionsData";
    // The core's place and the room it and its button take.
    static constexpr float kCoreY = -75, kCoreRoom = 75, kButtonRoom = 75, kTrainingCoreRoom = 50;
    static constexpr float kDividerRoom = 20.9f, kTrainingFoot = 20.9f, kContentExtra = 175;
    static constexpr float kShieldX = -30, kShieldScale = 1.2f;
    static constexpr int kShieldZ = 5, kCoreZ = 6, kFloorZ = 4;
    // A raised slot.
    static constexpr int kRaisedZ = 1000;
    static constexpr float kRaisedScale = 1.18f, kRaiseDx = -9.45f, kRaiseDy = 21.51f;
    static constexpr float kParallax = 150, kBackY = 100.6f;

    ~XREmpireBattleNewTowerLayer() override;
    std::string libraryName() const override { return kLibrary; }
    bool initWithDictionary(const Value& d) override;
    const Value& dataMap() const override;
    bool persistentScrollEnabled() const override { return false; }
    bool layerGoesOnBack() const override { return false; }
    std::string persistentUIState() const override { return "hide_both"; }
    Value layerGetBackParams() const override;
    void configureWithDictionary(const Value& tower) override;
    void onExit() override;

    // ---- layout ----
    float buildView(const Value& tower);
    float buildCoreWithOffset(const Value& tower, float offset);
    void populateCoreInfo(const Value& tower);
    float buildPlanksWithDictionaryWithOffset(const std::string& list, const Value& tower, float offset);
    void updateBuildingInfo(const Value& tower);
    void updatePlanksForType(const Value& tower, const std::string& list);
    void setupSceneBoundsWithSize(const Value& tower, int height);
    void populateBattleVictory(const Value& tower);
    void populateBuildingInfo(const Value& tower);
    void updateStuff(float dt);

    // ---- selection ----
    void pressPlankWithParams(const Value& clip, const Value& params);
    void scalePlankUp(const std::shared_ptr<KTMovieClip>& slot, bool up);
    void scrollPlanktoCenter();
    void openPlayerPopupWithParams(const Value& clip, const Value& params);

    // ---- buttons ----
    void pressRefreshWithParams(const Value& clip, const Value& params);
    void pressHealthPackWithParams(const Value& clip, const Value& params);
    void pressArmorPackWithParams(const Value& clip, const Value& params);
    void pressCoreWithParams(const Value& clip, const Value& params);
    void pressFinishWithParams(const Value& clip, const Value& params);
    void doNothing(const Value& clip);
    // "xrChatButtonClick": the chat popup, with the war chat's parameters for a war chat.
    void pressChat(const Value& name, const Value& sender, const Value& object);
    void miniChatPanelOpenChatWithParams(const Value& panel, const Value& params);
    void miniChatPanelSetSubnavSwipesEnabled(const Value&, const Value&) {}

    // ---- skills and attacks ----
    void populateSkillsRow();
    void cleanSkillsRow();
    void shiftSkillsLeft();
    void shiftSkillsRight();
    void showSkillDesc();
    void showDesc();
    void hideSkillDesc();
    void attackSelectedEnemyWithParams(const Value& clip, const Value& params);
    void handleAnimationsWithParams(const Value& reply);
    void handleAttackResults(const Value& reply);
    void handleAttackResultsWithParams(const Value& clip, const Value& reply);
    void cleanEffectHolders();

    // ---- replies ----
    void identifierHealComplete(const Value& identifier, const Value& data);
    void identifierArmorComplete(const Value& identifier, const Value& data);
    void identifierNukeComplete(const Value& identifier, const Value& data);
    void identifierHandleRefresh(const Value& identifier, const Value& data);
    void identifierUpdatePersistent(const Value& identifier, const Value& data);
    void identifierPopulateAttackOptions(const Value& identifier, const Value& data);
    void identifierAttackResults(const Value& identifier, const Value& data);
    void identifierBuildingAttackResults(const Value& identifier, const Value& data);

    // ---- training mode ----
    void updateHeroSlider();
    void slideHeroIn(int position);
    void updateHealthBars();
    void updateCurrentHeroHealthBars();
    void heroClickedWithParams(const Value& clip, const Value& params);
    void identifierUpdateHeroSlider(const Value& identifier, const Value& data);
    void handleMileStoneAnimation(const Value& buildingData);
    void handleMileStoneAnimCleanupWithParams(const Value& clip, const Value& buildingData);
    void stopMilestoneAnimationWithParams(const Value& clip, const Value& buildingData);

    // ---- countdowns ----
    void setupTimers(const Value& tower);
    void setupBuildingTimersInHeader(const Value& tower, const std::shared_ptr<KTMovieClip>& header);
    void timerSetFormattedStringOnLabelForTimeWithMaxTime(KTTimer* timer, KTLabel* label, double remaining,
                                                          double maxTime) override;
    void timerFinishedCountingForLabel(KTTimer* timer, KTLabel* label) override;

    // ---- state ----
    std::shared_ptr<XREmpireBattleBuildingInfo> userInterface() const {
        return std::dynamic_pointer_cast<XREmpireBattleBuildingInfo>(mV());
    }
    const std::shared_ptr<KTMovieClip>& coreInfo() const { return coreInfo_; }
    const std::shared_ptr<KTMovieClip>& buildingInfoHeader() const { return buildingInfoHeader_; }
    bool destroyBtnOn() const { return destroyBtnOn_; }
    bool isHoloDeck() const { return isHoloDeck_; }
    // The tower shown: the building, its floors and the player's state, as last configured or refreshed.
    const Value& tower() const { return tower_; }
    const std::map<std::string, std::shared_ptr<XREmpireBattleTowerPlayer>>& playerClips() const { return playerClips_; }
    const std::map<std::string, float>& plankPositions() const { return plankPositions_; }
    float plankHeight() const { return plankHeight_; }
    float maxScroll() const { return maxScroll_; }
    const std::shared_ptr<KTMovieClip>& currentPlank() const { return currentPlank_; }
    const Value& currentPlayer() const { return currentPlayer_; }
    bool fpsOpen() const { return fpsOpen_; }
    int currentSkillIdx() const { return currentSkillIdx_; }
    long long currentTokens() const { return currentTokens_; }
    long long currentHealthPacks() const { return currentHealthPacks_; }
    const KTTimerPtr& tokenTimer() const { return tokenTimer_; }
    const KTTimerPtr& healthPackTimer() const { return healthPackTimer_; }
    int currentHeroPos() const { return currentHeroPos_; }

private:
    std::shared_ptr<KTMovieClip> child(const std::string& path) const;
    Value towerParams() const;
    Value level() const;
    Value campaign() const;
    void fillSlot(const std::shared_ptr<XREmpireBattleTowerPlayer>& slot, const Value& entry, bool refresh);
    void finishButton(const std::shared_ptr<XREmpireBattleTowerPlayer>& slot, const Value& entry);
    std::shared_ptr<KTMovieClip> tokenLabel() const;
    void stopTimer(KTTimerPtr& timer);
    void startTimer(KTTimerPtr& slot, const sg::NodePtr& text, double start, double duration);
    void moveStuffAlongWithChatPanel();
    std::shared_ptr<KTMovieClip> heroContainer() const;
    // The way back to the training level when the hero's class cannot see
    // an invisible building; true when taken.
    bool classRule();
    // Tokens and points of an attack reply, on the bottom bar.
    void takePlayerStats(const Value& result);

    Value tower_, warParams_ = Value::dictionary();
    bool isHoloDeck_ = false, invisible_ = false;
    long holodeckLevelID_ = 0, holodeckCampaignID_ = 0;
    std::shared_ptr<KTMovieClip> coreInfo_, buildingInfoHeader_;
    bool destroyBtnOn_ = false;
    std::map<std::string, std::shared_ptr<XREmpireBattleTowerPlayer>> playerClips_;
    std::map<std::string, float> plankPositions_;
    float plankHeight_ = 0, maxScroll_ = 0, prevScroll_ = 0, backY_ = kBackY;
    std::shared_ptr<KTMovieClip> currentPlank_;
    Value currentPlayer_;
    int plankZ_ = 0;
    bool fpsOpen_ = false;
    Value playerSkills_ = Value::array(), executions_ = Value::array(), playerStats_ = Value::dictionary();
    int currentSkillIdx_ = 0;
    Value availableHeroes_ = Value::array(), currentHero_ = Value::dictionary();
    int currentHeroPos_ = 0;
    long long currentTokens_ = 0, maxTokens_ = 0, currentHealthPacks_ = 0;
    double tokenRechargeRate_ = 0, healthPackDuration_ = 0;
    KTTimerPtr tokenTimer_, healthPackTimer_;
    // Timers that ended, kept until the tick that ended them has returned.
    std::vector<KTTimerPtr> retired_;
};
