#pragma once
// The older boss fight, as far as its results and lists go: the battlefield
// clip, the health bar with its countdown, the result queue fed from each
// attack reply's popups (own hits merged into one result, ally banners),
// and the panel that switches between the leaderboard and the battle log.
// Its bar of buttons, attack popup, targeting and tier panning are not
// part of this screen yet.

#include <memory>
#include <string>

#include "framework/ui/text/KTTimer.h"
#include "game/combat/boss/XRBossBattle.h"
#include "game/combat/boss/XRBossLists.h"
#include "game/combat/boss/XRBossResults.h"
#include "game/shell/XRBases.h"

class XRBossFightLayer : public XRLayerBase, public KTReplacesMusic, public XRBossBattleDelegate {
    XR_OBJECT(XRBossFightLayer, XRLayerBase)
public:
    static constexpr float kBannerSeconds = 5.0f, kBannerFadeSeconds = 0.5f;
    static constexpr float kMinListHeight = 90, kLogBackgroundHeight = 316, kScrollExtra = 319.35f;
    static constexpr float kLeaderRowHeight = 55, kLeaderListPadding = 16;
    static constexpr float kLogsPanelY = -300;

    std::string libraryName() const override { return "boss/menu_boss_fight.xml"; }
    bool initWithDictionary(const Value& dictionary) override;
    const Value& dataMap() const override;
    bool layerGoesOnBack() const override { return false; }
    bool isOwnDelegate() const override { return true; }
    std::string musicForReplacement() override { return "vantor_battle_loop"; }
    std::string soundEffectForTransition() override { return "enter_fight_boss_flyin"; }
    void configureWithDictionary(const Value& dictionary) override;
    void onExit() override;

    // ---- reply entries ----
    void identifierShowPlank(const Value& identifier, const Value& data);
    void identifierCollectResult(const Value& identifier, const Value& data);
    void infoClickWithParams(const Value& clip, const Value& params);
    void leaderPlankClickWithParams(const Value& clip, const Value& row);

    // ---- results ----
    void appendNewPopupsShowAllyAttack(const Value& popups, bool showAllies);
    void appendPopups(const Value& popups);
    Value compositeResultsWithLTAndLTDamage(const Value& own, const Value& hero, const Value& heroDamage);
    Value getHitPositionsAndAnimate(const Value& ids);
    void appendAllyAttacks(const Value& allies);
    void finishAllyAttacks();
    void playAttackHitAnimation(const Value& popups);
    void finishAttackHit(const Value& clip);
    static bool popupsContainPlayerExecutionResult(const Value& popups);

    // ---- leaderboard and battle log ----
    void leaderboardClick();
    void logClick();
    void leaderboardClickAndGotoOriginAndReloadData(const Value& rows, bool gotoOrigin, bool reload);
    void setLogsAndGotoOrigin(bool gotoOrigin);
    static void turnOnButtonTurnOffButton(const sg::NodePtr& on, const sg::NodePtr& off);
    void plankTableDelegateAttachPlankEventListenersWithDictionary(const ObjectPtr& delegate, const KTMovieClipPtr& row,
                                                                   const Value& dictionary) override;
    void plankTableDelegateRemoveEventListeners(const ObjectPtr& delegate, const KTMovieClipPtr& row) override;

    // ---- the battlefield's delegate (targeting is not part of this screen yet) ----
    void startBattleWithParams(XRBossBattle*, const Value&) override {}
    void centerUIWithParams(XRBossBattle*, const Value&) override {}
    bool selectBossWithParams(const std::shared_ptr<KTMovieClip>& boss, const Value& entry) override;
    void centerOnBossInBattleDoAttackOnlyIfAtBossForceChangeWithParams(const std::shared_ptr<KTMovieClip>&, XRBossBattle*,
                                                                     bool, bool, bool, const Value&) override {}

    // ---- state ----
    const std::shared_ptr<XRBossResultsLayer>& resultsPopup() const { return resultsPopup_; }
    const std::shared_ptr<XRBossBattle>& bossClip() const { return bossClip_; }
    const Value& assetDictionary() const { return assetDictionary_; }
    const std::string& logOrLeader() const { return logOrLeader_; }
    bool useNewPopups() const { return useNewPopups_; }
    const std::shared_ptr<KTTimer>& healthTimer() const { return healthTimer_; }
    const std::shared_ptr<XRBossFightLeaderboardTableDelegate>& tableDelegate() const { return tableDelegate_; }
    const Value& selectedSubBoss() const { return selectedSubBoss_; }
    std::shared_ptr<KTMovieClip> logsPanel() const;
    std::shared_ptr<KTMovieClip> bossHolder() const;

private:
    void setListHeight(float height, bool gotoOrigin);
    std::shared_ptr<XRBossFightAttackResultPopup> resultClip(const std::string& linkage, const Value& data);

    std::shared_ptr<XRBossResultsLayer> resultsPopup_;
    std::shared_ptr<XRBossBattle> bossClip_;
    std::shared_ptr<KTTimer> healthTimer_;
    std::shared_ptr<XRBossFightLeaderboardTableDelegate> tableDelegate_;
    Value assetDictionary_ = Value::dictionary();
    Value currentAttackParams_, currentLogParams_, currentAttackerListParams_, selectedSubBoss_;
    std::string logOrLeader_ = "leader";
    bool useNewPopups_ = true;
};
