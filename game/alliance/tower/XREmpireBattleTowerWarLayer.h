/*
 * Declares the tower war screen: a typed root clip, a sub-navigation type, and the layer that
 * receives taps, replies and timer ticks. The layer keeps the tower dictionary, two building
 * sections, three menus and the current plank as members, so what one callback stores is what the
 * next one works on. Token, health-pack and armor-pack counts are plain numbers, while the
 * countdowns live in five timer slots that report back through the KTTimerDelegate methods. A
 * stopped timer can wait in a retired list, because it may still be inside its own tick.
 */
#pragma once
// The screen a tapped war building's reply builds. It hands the tower to
// the newer tower battle screen; behind the kill switch it shows the older
// tower view instead: the building header with its one action button, the
// defenders and attackers as grids of player cards, the select, attack and
// repeat menus, result cards after each attack, and the attack-token,
// health-pack and nuke countdowns.

#include <memory>
#include <string>

#include "framework/ui/text/KTTimer.h"
#include "game/alliance/tower/XRTowerTimers.h"
#include "game/alliance/war/XRBattlefieldWarBuildingInfo.h"
#include "game/alliance/war/XRBattlefieldWarClips.h"
#include "game/shell/XRBases.h"

// A forward declaration is enough, because this header only holds and returns the type through
// shared_ptr. Code that calls into it needs the full definition.
class XRBossResultsLayer;

// The type userInterface() casts the layer's root clip to. That cast is dynamic, so it gives null
// when there is no root clip or the root is of another type; test the result before reading a
// holder from it.
class XREmpireBattleInterface : public KTCustomType {
    XR_OBJECT(XREmpireBattleInterface, KTCustomType)
public:
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, bg_holder)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, menu_holder)
    XR_PROPERTY(std::shared_ptr<XREmpireBattlePersistentHeader>, header)
    XR_PROPERTY(std::shared_ptr<XREmpireBattleResultOverlay>, result_overlay)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, join_holder)
};

// Adds no members to KTCustomType; it gives this clip a class of its own, which a dynamic cast can
// tell apart.
class XREmpireBattleSubNav : public KTCustomType {
    XR_OBJECT(XREmpireBattleSubNav, KTCustomType)
};

// One object is the delegate for several countdowns, so a timer callback has only its timer and
// label arguments to tell which slot it belongs to.
class XREmpireBattleTowerWarLayer : public XRLayerBase, public KTTimerDelegate {
    XR_OBJECT(XREmpireBattleTowerWarLayer, XRLayerBase)
public:
    static constexpr const char* kNewTowerLayer = "XREmpireBattleNewTowerLayer";
    static constexpr const char* kRefresh = "empireBattlTowerWarRefresh";
    static constexpr const char* kPlayerAttack = "empire_battle_attack_player_action";
    static constexpr const char* kBuildingAttack = "empire_battle_attack_building_action";
    static constexpr const char* kAttackOptions = "empireBattleGetPlayerAttackOptionsData";
    // The card grid: three cards a row.
    static constexpr float kCardLeft = 2, kCardStep = 105, kRowHeight = 239, kOffenseTop = -35, kListExtra = 274;
    // A raised card.
    static constexpr int kRaisedZ = 1000;
    // The offsets are half of what a 105 by 239 card cell gains at this scale: 105 x 0.18 / 2 =
    // 9.45 to the left and 239 x 0.18 / 2 = 21.51 up. They keep a card that scales from its top
    // left corner centred on its place, so a new scale, column step or row height needs new
    // offsets.
    static constexpr float kRaisedScale = 1.18f, kRaiseDx = -9.45f, kRaiseDy = 21.51f;

    ~XREmpireBattleTowerWarLayer() override;
    // The older view last built and still alive (the attack choice it opens
    // reads its target there), or null.
    static std::shared_ptr<XREmpireBattleTowerWarLayer> shownTowerView();
    std::string libraryName() const override { return "empire_battle/menu_empire_battle.xml"; }
    bool initWithDictionary(const Value& d) override { return initWithLinkageAndDictionary("menu_empire_battle", d); }
    // Returned by reference, so the map has to outlive the call; a local dictionary would leave
    // the caller with a dangling reference.
    const Value& dataMap() const override;
    bool persistentScrollEnabled() const override { return false; }
    bool layerGoesOnBack() const override { return false; }
    Value secondaryChatIdentifier() const override { return Value("empire_battle_secondary_chat"); }
    void movedToForegroundAfterInterval() override;
    void configureWithDictionary(const Value& tower) override;
    void onExit() override;

    // ---- actions ----
    void pressRefreshWithParams(const Value& clip, const Value& params);
    void pressAttackBuildingWithParams(const Value& clip, const Value& params);
    void pressHealthPackWithParams(const Value& clip, const Value& params);
    void pressArmorPackWithParams(const Value& clip, const Value& params);
    void pressActivateNukeWithParams(const Value& clip, const Value& params);
    void pressAttackWithParams(const Value& clip, const Value& params);
    void pressRepeatWithParams(const Value& clip, const Value& params);
    void pressView(const Value& clip);
    void viewPlayerWithParams(const Value& user);

    // ---- replies ----
    void identifierAttackComplete(const Value& identifier, const Value& data);
    void identifierHealComplete(const Value& identifier, const Value& data);
    void identifierArmorComplete(const Value& identifier, const Value& data);
    void identifierNukeComplete(const Value& identifier, const Value& data);
    void identifierHandleRefresh(const Value& identifier, const Value& data);
    void showResultForIdentifier(const Value& result, const std::string& identifier);

    // ---- selection lists opened for the screen ----
    void selectionListDoneWithOptionsUserData(const Value& list, const Value& option, const Value& user);
    void selectionListClosePopup(const Value& list);
    void selectionListSelectedOptionUserData(const Value& list, const Value& option, const Value& user);

    // ---- lists and cards ----
    void populateHeaders(const Value& tower);
    void populateSectionsRefresh(const Value& tower, bool refresh);
    void updateSections(const Value& tower);
    void tappedPlayerWithParams(const Value& card, const Value& entry);
    void scalePlankUp(const std::shared_ptr<KTMovieClip>& card, bool up);
    void clearCurrentPlank();

    // ---- countdowns ----
    void setStatus(const Value& status);
    void setHealthPacks(const Value& tower);
    void setArmorPacks(const Value& tower);
    void setNukeData(const Value& tower);
    void setupNukeTimers(const Value& building);
    void timerSetFormattedStringOnLabelForTimeWithMaxTime(KTTimer* timer, KTLabel* label, double remaining,
                                                          double maxTime) override;
    // Can be called from within the ending timer's own tick, so that timer object must stay alive
    // until the call returns. This is what retired_ is for.
    void timerFinishedCountingForLabel(KTTimer* timer, KTLabel* label) override;

    // ---- state ----
    std::shared_ptr<XREmpireBattleInterface> userInterface() const { return std::dynamic_pointer_cast<XREmpireBattleInterface>(mV()); }
    // The getters that return a const reference expose the member itself. Copy the pointer before
    // calling something that may rebuild the screen, or the reference will show the new or null
    // value.
    const std::shared_ptr<XRBattlefieldWarBuildingInfo>& buildingInterface() const { return buildingInterface_; }
    const std::shared_ptr<XRBattlefieldWarBuildingSection>& defense() const { return defense_; }
    const std::shared_ptr<XRBattlefieldWarBuildingSection>& offense() const { return offense_; }
    const std::shared_ptr<KTMovieClip>& selectSubNav() const { return selectSubNav_; }
    const std::shared_ptr<KTMovieClip>& attackViewSubNav() const { return attackViewSubNav_; }
    const std::shared_ptr<KTMovieClip>& repeatAttackSubNav() const { return repeatAttackSubNav_; }
    const std::shared_ptr<XRBossResultsLayer>& resultsPopup() const { return resultsPopup_; }
    const std::shared_ptr<KTMovieClip>& lastResultCard() const { return lastResultCard_; }
    const Value& lastResult() const { return lastResult_; }
    const std::shared_ptr<KTMovieClip>& currentPlank() const { return currentPlank_; }
    const Value& currentPlayer() const { return currentPlayer_; }
    long long currentTokens() const { return tokens_.tokens; }
    long long currentHealthPacks() const { return currentHealthPacks_; }
    long long currentArmorPacks() const { return currentArmorPacks_; }
    // A timer slot can be null, since tower::retireTimer empties the slot it stops. Test it before
    // use.
    const KTTimerPtr& rechargeTimer() const { return rechargeTimer_; }
    const KTTimerPtr& healthPackTimer() const { return healthPackTimer_; }
    const KTTimerPtr& nukePowerTimer() const { return nukePowerTimer_; }
    const KTTimerPtr& nukeArmTimer() const { return nukeArmTimer_; }
    const KTTimerPtr& nukeLaunchTimer() const { return nukeLaunchTimer_; }
    const Value& dataDictionary() const { return dataDictionary_; }

private:
    void handOver(const Value& tower);
    std::shared_ptr<KTMovieClip> buildSubNav(const char* symbol);
    std::shared_ptr<XRBattlefieldWarBuildingSubheader> subheader() const;
    std::shared_ptr<KTMovieClip> buildingButton() const;
    std::shared_ptr<KTMovieClip> nukeClip() const;
    std::shared_ptr<KTMovieClip> cardOf(const std::shared_ptr<XRBattlefieldWarBuildingSection>& section, const Value& entry) const;
    void showMenu(const std::shared_ptr<KTMovieClip>& menu);
    bool menusHold(const std::shared_ptr<KTMovieClip>& menu) const;
    void buildingButtonOn(bool on);
    // Takes the slot by reference, not a copy of the pointer, so that the slot itself can be
    // emptied.
    void stopTimer(KTTimerPtr& timer);
    // A start moment such as tower::takeTokenStatus returns is on this device's clock. If the
    // server reports cur_time 1000 and last_update 940, the start is 60 seconds before now, and a
    // 300 second token has 240 seconds to go.
    void startTimer(KTTimerPtr& slot, const sg::NodePtr& text, double timestamp, double duration, double interval);
    Value towerParams() const;

    Value dataDictionary_;
    bool picturesLoaded_ = false;
    std::shared_ptr<XRBattlefieldWarBuildingInfo> buildingInterface_;
    std::shared_ptr<XRBattlefieldWarBuildingSection> defense_, offense_;
    std::shared_ptr<KTMovieClip> selectSubNav_, attackViewSubNav_, repeatAttackSubNav_;
    std::shared_ptr<XRBossResultsLayer> resultsPopup_;
    std::shared_ptr<KTMovieClip> lastResultCard_;
    Value lastResult_;
    std::shared_ptr<KTMovieClip> currentPlank_;
    Value currentPlayer_;
    int plankZ_ = 0;
    Value lastType_, lastSkillID_, lastOptionGroup_;
    std::string repeatActionIdentifier_;
    // Starts as 0 of 0, which full() counts as full because it tests tokens >= maximum. After a
    // status, 3 of 5 is below the cap, while 5 of 5 and 6 of 5 are both full.
    tower::TokenCount tokens_;
    long long currentHealthPacks_ = 0, currentArmorPacks_ = 0;
    double healthPackDuration_ = 0;
    // Starts as an empty dictionary and not as an absent value, so it can be treated as a
    // dictionary before any nuke data has come.
    Value nukeInfo_ = Value::dictionary();
    KTTimerPtr rechargeTimer_, healthPackTimer_, nukePowerTimer_, nukeArmTimer_, nukeLaunchTimer_;
    // Timers that ended, kept until the tick that ended them has returned.
    std::vector<KTTimerPtr> retired_;
};
