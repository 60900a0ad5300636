#pragma once
// The alliance war battlefield: both alliances' fields on one scrolling,
// zoomable pane under a header with names, points, banners and the war
// countdown, the player's bar with health, points, attack tokens and the
// mini chat, the MVP boards and nuke countdowns. Before the player joins a
// join panel stands in for the header; after the war VICTORY or DEFEAT and
// a COLLECT button. Tapping a building opens its tower battle.

#include <memory>
#include <string>

#include "framework/ui/text/KTTimer.h"
#include "game/alliance/war/XRBattlefieldWarClips.h"
#include "game/alliance/war/XRBattlefieldWarField.h"
#include "game/shell/XRBases.h"
#include "platform/scenegraph/Actions.h"

class XREmpireBattleJoinPopupContents : public KTCustomType {
    XR_OBJECT(XREmpireBattleJoinPopupContents, KTCustomType)
public:
    void populateWithDictionaryAndLoader(const Value& status, const ObjectPtr& loader) override;
};

class XREmpireBattleWarLayer : public XRLayerBase, public KTTimerDelegate {
    XR_OBJECT(XREmpireBattleWarLayer, XRLayerBase)
public:
    // The pan: wait, sweep to the far end, wait, settle on the target.
    static constexpr float kPanWait = 0.5f, kPanSweep = 2.0f, kPanSettle = 1.2f, kPanEaseRate = 2.0f;
    // Where the bottom bar's buttons stand above the chat panel.
    static constexpr float kHealthBarLift = 128.65f, kLieutenantLift = 169.9f, kHomeLift = 139.8f;
    static constexpr double kStrikeDelay = 1.0, kStrikeWindow = 15.0;

    ~XREmpireBattleWarLayer() override;
    std::string libraryName() const override { return "empire_battle/menu_empire_battle.xml"; }
    bool initWithDictionary(const Value& d) override { return initWithLinkageAndDictionary("menu_battlefield", d); }
    const Value& dataMap() const override;
    bool persistentScrollEnabled() const override { return false; }
    std::string persistentUIState() const override { return "both_hidden"; }
    bool hidePrimaryChatTab() const override { return true; }
    void movedToForegroundAfterInterval() override;
    void configureWithDictionary(const Value& view) override;
    void onEnter() override;
    void onExit() override;

    // ---- phases and actions ----
    void configureJoinPopupWithData(const Value& status);
    // Once the player is in the war: the join panel, its countdown and JOIN
    // go, the header comes back and the shell's bars take this screen's state.
    void leaveJoinPhase();
    void configureWarAftermathWithData(const Value& view);
    void pressJoinBattleWithParams(const Value& clip, const Value& params);
    void pressCollectWithParams(const Value& clip, const Value& params);
    void pressRefresh();
    void pressMVPChatSlotWithParams(const Value& clip, const Value& params);
    void identifierPlayerCollected(const Value& identifier, const Value& data);
    void identifierHandleRefresh(const Value& identifier, const Value& data);
    void identifierUpdatePersistent(const Value& identifier, const Value& data);
    void handleBuildingClick(const Value& info, const Value& name, const Value& object);
    void handleMVPButtonClick(const Value& info, const Value& name, const Value& object);
    void handleChatClick(const Value& info, const Value& name, const Value& object);
    // The mini chat asks to open the chat.
    void miniChatPanelOpenChatWithParams(const Value& panel, const Value& params);

    // ---- timers and tokens ----
    void setupTimers(const Value& view);
    void timerSetFormattedStringOnLabelForTimeWithMaxTime(KTTimer* timer, KTLabel* label, double remaining,
                                                          double maxTime) override;
    void timerFinishedCountingForLabel(KTTimer* timer, KTLabel* label) override;

    // ---- pane, intro and follow ----
    void setupScrollPane();
    sg::Size boundsSize();
    void introAnimation(bool skip);
    void finishPan();
    void battlefieldScrollTouchesMoved();
    void moveStuffAlongWithChatPanel();

    // ---- nukes ----
    void handleLaunchNuke(const Value& info, const Value& name, const Value& object);
    void identifierHandleNukeLaunch(const Value& identifier, const Value& data);

    std::shared_ptr<XRBattlefieldWar> userInterface() const { return std::dynamic_pointer_cast<XRBattlefieldWar>(mV()); }
    const std::shared_ptr<XRBattlefieldWarScrollContents>& contents() const { return contents_; }
    const Value& empireData() const { return empireData_; }
    const Value& warParams() const { return warParams_; }
    long long currentTokens() const { return currentTokens_; }
    const KTTimerPtr& battleTimer() const { return battleTimer_; }
    const KTTimerPtr& collectTimer() const { return collectTimer_; }
    const KTTimerPtr& tokenTimer() const { return tokenTimer_; }
    const KTTimerPtr& joinBattleTimer() const { return joinBattleTimer_; }
    bool introRunning() const { return introAnimationSequence_ != nullptr; }
    bool wired() const { return wired_; }

private:
    void startTimer(KTTimerPtr& slot, const sg::NodePtr& text, double timestamp, double duration);
    std::shared_ptr<KTLabel> tokenLabel() const;
    std::shared_ptr<KTMovieClip> bottomChild(const std::string& name) const;
    void wireBattlefield();
    // The battlefield's notifications, answered only while the screen is shown.
    void observeBattlefield(bool on);
    void stopTimer(KTTimerPtr& timer);

    std::shared_ptr<XRBattlefieldWarScrollContents> contents_;
    Value empireData_ = Value::dictionary();
    Value warParams_ = Value::dictionary();
    Value targetableBuildings_ = Value::array();
    long long currentTokens_ = 0, maxTokens_ = 0;
    double tokenRechargeRate_ = 0;
    KTTimerPtr battleTimer_, collectTimer_, tokenTimer_, joinBattleTimer_;
    KTTimerPtr retiredTimer_;   // the last token countdown that ended
    sg::ActionPtr introAnimationSequence_;
    // Set once the battlefield's notifications, listeners and intro are set up.
    bool wired_ = false;
    bool joining_ = false;  // the join panel is up
};
