/*
 * Declares one layer that is at once the fight screen, the delegate of the battle clip and the
 * delegate of the scrolling holder, so replies, taps, scroll reports and target changes all arrive
 * at the same object. They meet in shared fields: the selected sub-boss, the stored attack
 * parameters, the result queue and the position of the background. The declarations are grouped by
 * the part of the screen they serve, and the accessors expose that state for reading. A change to
 * one of those fields can therefore matter to several groups at once.
 */
#pragma once
// The older boss fight: the battlefield (a scrolling holder with the boss
// clip over a panning background, arrows, the target sub-boss with its
// sub-bar, the execute button and the "tap to attack" hint), the health bar
// with its countdown, the bar of buttons that follows the fight's state
// (join, attack, re-attack, collect, cooldown), the low-health warning, the
// end-of-fight clip, the result queue fed from each attack reply's popups
// (own hits merged into one result, ally banners) and the panel that
// switches between the leaderboard and the battle log.

#include <memory>
#include <string>

#include "framework/ui/text/KTTimer.h"
#include "game/combat/boss/XRBossBattle.h"
#include "game/combat/boss/XRBossFightHolder.h"
#include "game/combat/boss/XRBossLists.h"
#include "game/combat/boss/XRBossResults.h"
#include "game/shell/XRBases.h"

// A bar of buttons of the fight; each button is present only where the
// symbol has it.
class XRBossFightSubNav : public KTCustomType {
    XR_OBJECT(XRBossFightSubNav, KTCustomType)
public:
    // The answer can be an empty pointer, since a bar without that button has no clip to hand
    // back. Test it before use, for every bar and not just the ones known to have the button.
    std::shared_ptr<KTMovieClip> button(const char* name) const;
};

// The battle and holder callbacks pass raw pointers, which carry no ownership, so treat them as
// borrowed for the length of the call. The owning reference to the battle is bossClip_.
class XRBossFightLayer : public XRLayerBase,
                         public KTReplacesMusic,
                         public XRBossBattleDelegate,
                         public XRBossFightHolderDelegate {
    XR_OBJECT(XRBossFightLayer, XRLayerBase)
public:
    static constexpr float kCentreSeconds = 0.25f, kCentrePeriod = 2.0f;
    static constexpr float kTierUnlockSeconds = 0.5f;
    static constexpr float kMinContentWidth = 320;
    static constexpr float kArrowSlack = 5;
    static constexpr int64_t kHealthyAbove = 10;

    static constexpr float kBannerSeconds = 5.0f, kBannerFadeSeconds = 0.5f;
    static constexpr float kMinListHeight = 90, kLogBackgroundHeight = 316, kScrollExtra = 319.35f;
    static constexpr float kLeaderRowHeight = 55, kLeaderListPadding = 16;
    static constexpr float kLogsPanelY = -300;

    std::string libraryName() const override { return "boss/menu_boss_fight.xml"; }
    bool initWithDictionary(const Value& dictionary) override;
    // Returns a reference, so the map has to outlive the call, as a function-local static does. A
    // map built on the stack would leave the caller with a dangling reference.
    const Value& dataMap() const override;
    bool layerGoesOnBack() const override { return false; }
    bool isOwnDelegate() const override { return true; }
    std::string musicForReplacement() override { return "vantor_battle_loop"; }
    std::string soundEffectForTransition() override { return "enter_fight_boss_flyin"; }
    void configureWithDictionary(const Value& dictionary) override;
    void onExit() override;

    Value secondaryChatIdentifier() const override { return Value("boss_secondary_chat"); }

    // ---- reply entries ----
    void identifierShowPlank(const Value& identifier, const Value& data);
    // The reply entries share one signature, the identifier first and the reply's data second, so
    // that they can be called alike through a selector. A new entry needs the same shape.
    void identifierCollectResult(const Value& identifier, const Value& data);
    void identifierChooseClassResult(const Value& identifier, const Value& data);
    void identifierPlayerHealed(const Value& identifier, const Value& data);
    void identifierStoreAttack(const Value& identifier, const Value& data);

    // ---- taps ----
    void infoClickWithParams(const Value& clip, const Value& params);
    void leaderPlankClickWithParams(const Value& clip, const Value& row);
    void clickJoinFightWithParams(const Value& clip, const Value& params);
    void collectRewardsWithParams(const Value& clip, const Value& params);
    void goBackWithParams(const Value& clip, const Value& params);
    void callToArmsClick();
    void attackClick();
    void repeatAttackClick();
    void changeAttackClick();
    void showHealPopup();
    void executeClickWithParams(const Value& clip, const Value& params);

    // ---- attacks ----
    // Opens the attack popup on the fight's parameters for that target.
    void changeAttackClickForSubboss(const Value& params, const Value& subBoss);
    void doChangeAttack();
    // Sends the stored attack again at the current target; nothing without one.
    void doRepeatAttack();

    // ---- the bar of buttons ----
    std::shared_ptr<XRBossFightSubNav> retrieveSubnav(const std::string& linkage) const;
    // Unlike retrieveSubnav, these getters are not const, so a call may change the layer as well
    // as answer a bar. Don't treat them as plain lookups.
    std::shared_ptr<XRBossFightSubNav> getSubNavCooldown();
    std::shared_ptr<XRBossFightSubNav> getSubNavCollect();
    std::shared_ptr<XRBossFightSubNav> getReattackMenu(const Value& params);
    void setupSubnavWithParams(const std::shared_ptr<XRBossFightSubNav>& bar, const Value& params);
    void updateSubNav(const Value& boss);

    // ---- warnings and the end ----
    void checkLowHealth(const Value& boss);
    void showLowHealth();
    void clearLowHealth();
    void playPastHealthDelay(const Value& clip);
    void checkEndClip(const Value& boss);

    // ---- results ----
    void appendNewPopupsShowAllyAttack(const Value& popups, bool showAllies);
    void appendPopups(const Value& popups);
    Value compositeResultsWithLTAndLTDamage(const Value& own, const Value& hero, const Value& heroDamage);
    Value getHitPositionsAndAnimate(const Value& ids);
    void appendAllyAttacks(const Value& allies);
    void finishAllyAttacks();
    void playAttackHitAnimation(const Value& popups);
    void finishAttackHit(const Value& clip);
    // Static, so the answer rests on the popups passed in and not on the fight's current state.
    static bool popupsContainPlayerExecutionResult(const Value& popups);
    // Result-popup type to library linkage, new or old popups.
    static const Value& popupLinkages(bool newPopups);

    // ---- leaderboard and battle log ----
    void leaderboardClick();
    void logClick();
    // The two flags are independent: a caller can ask for the rows to be reloaded without moving
    // the scroll position, or the reverse.
    void leaderboardClickAndGotoOriginAndReloadData(const Value& rows, bool gotoOrigin, bool reload);
    void setLogsAndGotoOrigin(bool gotoOrigin);
    // Both parameters have the same type, so swapping them compiles and lights the wrong button.
    // The first is the one to turn on.
    static void turnOnButtonTurnOffButton(const sg::NodePtr& on, const sg::NodePtr& off);
    void plankTableDelegateAttachPlankEventListenersWithDictionary(const ObjectPtr& delegate, const KTMovieClipPtr& row,
                                                                   const Value& dictionary) override;
    // Counterpart of the attach call above. A listener put on a row there has to come off here, or
    // a row attached a second time would answer one tap twice.
    void plankTableDelegateRemoveEventListeners(const ObjectPtr& delegate, const KTMovieClipPtr& row) override;

    // ---- the battlefield ----
    void startBattleWithParams(XRBossBattle* battle, const Value& params) override;
    void centerUIWithParams(XRBossBattle* battle, const Value& boss) override;
    bool selectBossWithParams(const std::shared_ptr<KTMovieClip>& boss, const Value& entry) override;
    // The three flags stand side by side and are all bool, so a swapped pair compiles without a
    // warning. Their order follows the method's name: attack, only if at the boss, force the
    // change.
    void centerOnBossInBattleDoAttackOnlyIfAtBossForceChangeWithParams(const std::shared_ptr<KTMovieClip>& boss,
                                                                     XRBossBattle* battle, bool doAttack, bool onlyIfAtBoss,
                                                                     bool forceChange, const Value& entry) override;
    void bossFightDidScroll(XRBossFightHolder* holder) override;
    // Answers whether the target changed.
    bool setSubBoss(const Value& subBoss);
    void clearSubBoss();
    void updateSubBoss(const Value& boss);
    // Takes the id of the earlier target, so a caller has to read it before setSubBoss or
    // clearSubBoss replaces the selection.
    void checkExecuteButton(const Value& oldBossId);
    void createTapText(bool stopWhereItIs);
    void enableBossTouches();
    void gotoSubbossAttack();
    void gotoSubbossChangeAttack();
    void updateArrows(XRBossFightHolder* holder);
    // The argument is a position along the pan and not an x coordinate; backgroundX does that
    // conversion.
    void moveBackgroundTo(float t);
    void panBackgroundToWithDuration(float t, float seconds);

    // ---- state ----
    const std::shared_ptr<XRBossResultsLayer>& resultsPopup() const { return resultsPopup_; }
    // These accessors hand out references to the layer's own fields, so what is seen through one
    // changes when the field does. Copy the shared pointer to keep an object alive beyond that.
    const std::shared_ptr<XRBossBattle>& bossClip() const { return bossClip_; }
    const Value& assetDictionary() const { return assetDictionary_; }
    const std::string& logOrLeader() const { return logOrLeader_; }
    bool useNewPopups() const { return useNewPopups_; }
    const std::shared_ptr<KTTimer>& healthTimer() const { return healthTimer_; }
    const std::shared_ptr<XRBossFightLeaderboardTableDelegate>& tableDelegate() const { return tableDelegate_; }
    const Value& selectedSubBoss() const { return selectedSubBoss_; }
    const Value& previousAttack() const { return previousAttack_; }
    const Value& currentAttackParams() const { return currentAttackParams_; }
    const Value& changeAttackParams() const { return changeAttackParams_; }
    const Value& pendingJoinPopups() const { return pendingJoinPopups_; }
    bool recentlyHealed() const { return recentlyHealed_; }
    float currentBGZero() const { return currentBGZero_; }
    float currentBGRange() const { return currentBGRange_; }
    const std::shared_ptr<KTMovieClip>& tapText() const { return tapText_; }
    // No field of this class backs these three. Each call returns a pointer of its own, which has
    // to be tested because the clip may not be there.
    std::shared_ptr<XRBossFightHolder> fightHolder() const;
    std::shared_ptr<KTMovieClip> logsPanel() const;
    std::shared_ptr<KTMovieClip> bossHolder() const;

private:
    void showBar(const std::shared_ptr<XRBossFightSubNav>& bar);
    std::shared_ptr<XRBossFightSubNav> subnav(const std::string& linkage);
    void wireCollectBar(const std::shared_ptr<XRBossFightSubNav>& bar, const Value& boss);
    void sendAttack(const Value& params);
    void playAttackSound(const Value& popups);
    std::shared_ptr<KTMovieClip> backgroundHolder() const;
    float backgroundX(float t) const;
    void setListHeight(float height, bool gotoOrigin);
    std::shared_ptr<XRBossFightAttackResultPopup> resultClip(const std::string& linkage, const Value& data);

    std::shared_ptr<XRBossResultsLayer> resultsPopup_;
    std::shared_ptr<XRBossBattle> bossClip_;
    std::shared_ptr<KTTimer> healthTimer_;
    std::shared_ptr<XRBossFightLeaderboardTableDelegate> tableDelegate_;
    Value assetDictionary_ = Value::dictionary();
    std::shared_ptr<KTMovieClip> tapText_;
    // These start as default Values and not as dictionaries, so code that reads one has to allow
    // for nothing having been stored yet. An attack repeated before a first one is such a case.
    Value currentAttackParams_, changeAttackParams_, currentLogParams_, currentAttackerListParams_, selectedSubBoss_;
    Value previousAttack_, pendingJoinPopups_;
    // Names the side of the panel in view. It starts on the leaderboard.
    std::string logOrLeader_ = "leader";
    // Both are 0 until the battlefield is set up, so a background position worked out before then
    // has no range to move in.
    float currentBGZero_ = 0, currentBGRange_ = 0;
    // The first flag chooses between the two linkage tables of popupLinkages and starts on the new
    // one.
    bool useNewPopups_ = true, recentlyHealed_ = false;
};
