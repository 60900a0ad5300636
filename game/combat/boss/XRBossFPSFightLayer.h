/*
 * Holds the fight's state between server replies and declares the entry points that change it.
 * Replies enter through the identifier... handlers, which pass them on to the panel, target, log
 * or result methods, while taps enter through the ...WithParams handlers and sendAction() hands
 * requests to the factory. Replies, swipes, device motion and timers work on one set of fields, so
 * replacing one, such as attackParams_, changes what the next event finds. Set-up runs from
 * initWithDictionary() through configureWithDictionary() to didLoadBossClips(), and onExit() takes
 * it down.
 */
#pragma once
// The first-person boss fight: the current tier's targets side by side over
// the tier background in a pannable, tilting holder, the health bar with the
// fight's countdown, and the attack panel as the shell's secondary menu. One
// class serves community and event fights ("is_event" picks the actions).
//
// The server computes every hit, health, tier and reward; the screen sends
// the requests, shows what comes back, and keeps only animations, scroll
// positions and display countdowns. Until the tier's art has loaded (and,
// for a running fight, a target is chosen) a barrier holds the panel back.

#include <memory>
#include <string>
#include <vector>

#include "framework/ui/screens/KTLayerBase.h"
#include "framework/ui/text/KTTimer.h"
#include "framework/ui/widgets/KTPaging.h"
#include "game/combat/boss/XRBossFPSHud.h"
#include "game/combat/boss/XRBossFightHolder.h"
#include "game/shell/XRBases.h"

// The screen is its own delegate for swipes, device motion, the progress circle and timers. The
// swipe and motion delegates are set in configureWithDictionary() and cleared in onExit(), and a
// new delegate of this kind needs the same pairing.
class XRBossFPSFightLayer : public XRLayerBase,
                            public KTReplacesMusic,
                            public PanSwipeProtocol,
                            public XRBossMotionDelegate,
                            public XRBossFPSProgressCircleDelegate,
                            public KTTimerDelegate {
    XR_OBJECT(XRBossFPSFightLayer, XRLayerBase)
public:
    // The charge bar's callback interval. It has the same figure as kChargeTickAmount below, so a
    // change to one calls for a look at the other.
    static constexpr float kChargeTickSeconds = 0.33f;
    static constexpr double kChargeTickAmount = 0.33;
    static constexpr float kCentreSeconds = 0.25f;
    static constexpr float kCentrePeriod = 2.0f;
    static constexpr double kPanSpeedDivisor = 75.0;
    // Both ends of the pan step's range, in whole units.
    static constexpr int kPanStepMin = 3, kPanStepMax = 100;
    static constexpr float kPanDeadZone = 5;
    static constexpr float kMaxRoll = 35;
    static constexpr int kParallaxSwipeFrames = 2, kParallaxSwipeLastFrame = 99;
    // An exclusive limit: the low-health warning is cleared from 11 upwards, not at 10.
    static constexpr int64_t kHealedAbove = 10;

    // ---- hooks ----
    std::string libraryName() const override { return "boss_fps/menu_boss_fight_fps.xml"; }
    // Stores the available attacks and resets the return positions and leader page before handing
    // over to the base class.
    bool initWithDictionary(const Value& dictionary) override;
    const Value& dataMap() const override;
    bool persistentScrollEnabled() const override { return false; }
    bool layerGoesOnBack() const override { return false; }
    std::string musicForReplacement() override { return "vantor_battle_loop"; }
    std::string soundEffectForTransition() override { return "enter_fight_boss_flyin"; }
    // Returns early when the root clip is missing, with only serverDictionary_ stored, so the
    // barrier and the charge tick are then not scheduled.
    void configureWithDictionary(const Value& dictionary) override;
    // Stops both scheduled callbacks and the boss timer, and restores the shell's scroll
    // rectangle. Set-up changes to the shell need their counterpart here.
    void onExit() override;
    ~XRBossFPSFightLayer() override;

    std::shared_ptr<KTMovieClip> bossFightInterface() const { return mV(); }
    // A fresh instance of "popup_fps_nav" on every call.
    std::shared_ptr<KTMovieClip> weaponSelectorInterface();
    // Null when the clip is missing or is not of this class, so the result must be tested. The
    // lookup is made afresh on each call, which means a replaced clip is picked up.
    std::shared_ptr<XRBossFightHolder> bossHolder() const;
    std::shared_ptr<XRBossFPSFightHealthBar> healthBar() const;
    std::shared_ptr<KTMovieClip> container() const;
    // The tier clip in the holder ("boss_tier"), or null.
    std::shared_ptr<KTMovieClip> tierClip() const;
    std::shared_ptr<KTMovieClip> backgroundHolder() const;

    // ---- loading barrier ----
    void didLoadBossClips();

    // ---- reply handlers ----
    void identifierAttackResults(const Value& identifier, const Value& data);
    // Takes the same path as an attack reply, but with attacking_ set to false first.
    void identifierRefreshData(const Value& identifier, const Value& data);
    void identifierGetLeaders(const Value& identifier, const Value& data);
    // Clears the old rows and switches the tab buttons before laying the new entries out.
    void identifierGetLog(const Value& identifier, const Value& data);
    // Updates the stored attack parameters and class first, then the panel, then the targets; the
    // order matters because the panel may read the stored values.
    void identifierJoinResults(const Value& identifier, const Value& data);
    void identifierCollectResults(const Value& identifier, const Value& data);
    void identifierOutOfAmmo(const Value& identifier, const Value& data);
    // Also receives level-up data, and acts only if that data holds a health value above
    // kHealedAbove.
    void identifierPlayerHealed(const Value& identifier, const Value& data);
    void identifierPlayerNeedsCollect(const Value& identifier, const Value& data);
    void identifierBossChatPreview(const Value& identifier, const Value& data);
    // Clears the low-health warning on an explicit false value only; a missing key leaves it as it
    // is.
    void identifierPersistentDataUpdate(const Value& identifier, const Value& data);
    void identifierPopupMessage(const Value& identifier, const Value& data);
    // Keeps the data in rewardPopupData_ and shows nothing itself.
    void identifierDelayedPopupMessage(const Value& identifier, const Value& data);
    void identifierSetupRepeatAttackSubnav(const Value& identifier, const Value& data);

    // ---- attack panel and requests ----
    void setupSubnavWithDictionary(const Value& clip, const Value& dictionary);
    Value getDefaultAttackWithDictionary(const Value& dictionary) const;
    void setupSubnavClassAttackWithParams(const std::shared_ptr<KTMovieClip>& panel, const Value& dictionary);
    void disableSubnavButtons();
    void brawlerClickWithParams(const Value& clip, const Value& params);
    void specopClickWithParams(const Value& clip, const Value& params);
    void blasterClickWithParams(const Value& clip, const Value& params);
    void attackClickWithParams(const Value& clip, const Value& params);
    void attackMinionWithParams(const Value& tap);
    void selectStaminaWithParams(const Value& clip, const Value& attacks);
    void selectionListSelectedOptionUserData(const Value& popup, const Value& option, const Value& userData);
    void selectionListDoneWithOptionsUserData(const Value& popup, const Value& options, const Value& userData);
    // Empty because closing the list needs no work, yet it has to exist: the handler table
    // registers it by name.
    void selectionListClosePopup(const Value&) {}
    void callToArmsClickWithParams(const Value& clip, const Value& params);
    void clickCollectWithParams(const Value& clip, const Value& params);
    void checkExecute();
    void executeClickWithParams(const Value& clip, const Value& params);
    void goBackWithParams(const Value& clip, const Value& params);

    // ---- tiers, targets, panning ----
    void setupTierBackground(const Value& dictionary);
    void setupTierMinions(const Value& dictionary);
    void backgroundDidLoad(const Value& result);
    void tierClipDidLoad(const Value& result);
    void addTierMinionsToClip(const Value& result);
    void selectNewMinionWithParams(const Value& clip, const Value& params);
    void selectClosestBoss(float x, bool scrollTo, bool allowDead);
    void setSelectedTargetWithParams(const Value& clip, const Value& params);
    bool setSelectedTargetWithParamsAndScrollTo(const std::shared_ptr<KTMovieClip>& clip, const Value& params,
                                                bool scroll);
    void playMinionSelectAnims(const std::shared_ptr<KTMovieClip>& holder);
    void centerOnBoss(const Value& minionKey);
    void updateMinionsWithParams(const Value& clip, const Value& dictionary);
    void updateTierDataFromAttack(const Value& dictionary);
    bool tierDidChange(const Value& dictionary) const;
    void killBossClip(const std::shared_ptr<KTMovieClip>& holder);
    // Takes a plain pointer and so does not own the node; the caller must keep it alive for the
    // length of the call.
    static void stopChildren(sg::Node* node);
    void stopBackgroundClip();
    void matchBackgroundWithStance();
    void setBossDoneState();
    void updateStance();
    void updateParallaxState();
    // Contributes no offset for any starting point, and the start of a swipe does nothing either.
    // Panning is therefore driven by the update callback alone.
    float panSwipeStartingPositionChange(sg::Point) override { return 0; }
    void panSwipeStart() override {}
    void panSwipeUpdatePositionChangeTotalPositionChangeTouchEnded(float seconds, float change, float total,
                                                                  bool ended) override;
    void updateDeviceMotion(XRBossFightHolder* holder) override;
    // The pan step of a change over an interval (a non-positive interval
    // counts as the fastest swipe).
    static int panStep(float change, float seconds);
    // The parallax frame of a roll on a clip of that many frames.
    static int parallaxFrameForRoll(float roll, int frameCount);

    // ---- results, challenge mode and effects ----
    void handleAttackResultsExecute(const Value& dictionary, bool execute);
    void setupChallengeMode();
    void applyChallengeFlow();
    void setupChallengeBar();
    void updateChallengeBar();
    // The charge bar from the challenge state of the fight's last entry, when it carries one.
    void setupChargeBarFromChallenge();
    void setupChargeBarWithParams(const Value& params);
    void tickChargeBar();
    void updateChargeBar();
    void chargeCritIncreaseWithNewCrit(const Value& clip, const Value& crit);
    // The timer and label are plain pointers that belong to others; use them during the call and
    // do not store them.
    void timerSetFormattedStringOnLabelForTimeWithMaxTime(KTTimer* timer, KTLabel* label, double remaining,
                                                          double maxTime) override;
    void timerFinishedCountingForLabel(KTTimer* timer, KTLabel* label) override;
    float getStaggerTimerProgress() override;
    void playHitAnimWithParams(const Value& clip, const Value& dictionary);
    void removeHitAnimWithParams(const Value& clip, const Value& dictionary);
    void animateBossHitWithParams(const Value& clip, const Value& dictionary);
    void showOutOfAmmo(const Value& message);
    void showPopupMessage(const Value& message);
    void showTransitionPopup(const Value& level);
    void showVictoryPopup(const Value& dictionary);
    void removeAttackResultPopup(const Value& clip);
    void removeTransitionPopup(const Value& clip);
    void removeResultPopups();
    void setShowingPopup(bool on);
    void showLowHealth();
    void playPastHealthDelay(const Value& clip);
    void clearLowHealth();
    void showHealPopup();
    // The stagger mask's frame and the bar's fraction for a fraction (a
    // non-number or one outside 0..1 is clamped first).
    static int maskFrameFor(double fraction);
    static double clampedFraction(double fraction);

    // ---- leaderboard, battle log and info links ----
    void setupLeaders(const Value& dictionary);
    void setupLogs(const Value& dictionary);
    void setLogs(const Value& dictionary);
    void layoutLogEntries(const Value& entries);
    void fixScrollViewRectForDeltaYAndGotoLogs(float deltaY, bool gotoLogs);
    void setupOnlinePanel(const Value& dictionary);
    void selectLeaderboardWithParams(const Value& clip, const Value& params);
    void selectLogWithParams(const Value& clip, const Value& params);
    void showPlayerProfileWithParams(const Value& clip, const Value& row);
    void showRewardsWithParams(const Value& clip, const Value& params);
    void showHowToPlayWithParams(const Value& clip, const Value& params);

    // ---- state ----
    bool bossActive() const { return bossActive_; }
    bool isEvent() const { return isEvent_; }
    bool attacking() const { return attacking_; }
    bool lowHealthShown() const;
    bool showingPopup() const { return showingPopup_; }
    bool hasLeaders() const { return hasLeaders_; }
    // Stays at -1 from initialisation until a page is set, so -1 must not be used as an index.
    int64_t leaderPage() const { return leaderPage_; }
    // This getter and the others that return a reference give the live member, not a snapshot: a
    // later reply can change it under the caller, and it ends with the screen. Copy the value to
    // keep it.
    const Value& challenge() const { return challenge_; }
    const Value& challengeState() const { return challengeState_; }
    bool chargeBarEnabled() const { return chargeBarEnabled_; }
    bool chargeBarMaxedOut() const { return chargeBarMaxedOut_; }
    double chargeBarProgress() const { return chargeBarProgress_; }
    double staggerTimeLeft() const { return staggerTimeLeft_; }
    const std::shared_ptr<KTTimer>& staggerTimer() const { return staggerTimer_; }
    const Value& serverDictionary() const { return serverDictionary_; }
    const Value& tierData() const { return tierData_; }
    int64_t currTier() const { return currTier_; }
    const Value& currLevel() const { return currLevel_; }
    const Value& selectedMinion() const { return selectedMinion_; }
    const std::shared_ptr<KTMovieClip>& selectedMinionClip() const { return selectedMinionClip_; }
    const Value& minionClips() const { return minionClips_; }
    const Value& minionPosition() const { return minionPosition_; }
    const Value& bossReturnPositions() const { return bossReturnPositions_; }
    const Value& attackSelection() const { return attackSelection_; }
    const Value& playerClass() const { return playerClass_; }
    const Value& previousAttack() const { return previousAttack_; }
    int64_t prevStamSelection() const { return prevStamSelection_; }
    const Value& attackParams() const { return attackParams_; }
    const Value& bossChatParams() const { return bossChatParams_; }
    const Value& rewardPopupData() const { return rewardPopupData_; }
    const std::string& currentStance() const { return currentStance_; }
    const std::string& parallaxFrame() const { return parallaxFrame_; }
    bool challengeActive() const { return challengeActive_; }
    int bossLoadCount() const { return bossLoadCount_; }
    int bossLoadMax() const { return bossLoadMax_; }
    const std::shared_ptr<KTTimer>& bossTimer() const { return bossTimer_; }
    // The secondary menus last handed to the shell.
    const Value& currentMenus() const { return currentMenus_; }
    sg::Rect oldScrollRect() const { return oldScrollRect_; }
    const std::string& selectedAtkType() const { return selectedAtkType_; }
    const std::string& selectedAtkId() const { return selectedAtkId_; }

private:
    Value currentTierEntries() const;
    Value entryForKey(const Value& minionKey) const;
    std::shared_ptr<KTMovieClip> minionClipFor(const Value& entry) const;
    std::shared_ptr<KTMovieClip> parallaxClip() const;
    void goToStance(const std::string& label);
    void fillHealthBar(const Value& fight, const Value& subBoss);
    void countBossLoad(const char* what, const Value& name, bool failed);
    void classClick(const char* sound, const char* classKey, const Value& params);
    std::shared_ptr<KTMovieClip> staggerClip(const char* path) const;
    std::shared_ptr<KTMovieClip> resultsHolder() const;
    std::shared_ptr<KTMovieClip> logsClip() const;
    void showResultPopup(const std::string& linkage, const std::string& name, const char* textPath,
                         const std::string& text, bool removeAtEnd);
    void setLogTabs(bool leaderboard);
    void sendAction(const char* action, const Value& params);
    void setMenus(Value menus);

    // attacking_ is true after an attack reply and false after a refresh. bossActive_ is set from
    // the state "engage" and decides whether the barrier waits for a target.
    bool attacking_ = false, showingPopup_ = false, isEvent_ = false, challengeActive_ = false, bossActive_ = false;
    // A tier clip that failed to load: no intro will choose a target.
    bool tierFailed_ = false;
    // The dictionary the screen was configured with. The barrier builds the first attack panel
    // from it, so it must outlive configureWithDictionary().
    Value serverDictionary_;
    // Shared with the health bar, which receives it on each fill and returns the one to keep. It
    // can be null before the first fill.
    std::shared_ptr<KTTimer> bossTimer_;
    // Nil means that no target is chosen, and a running fight's barrier waits on exactly that.
    Value selectedMinion_;
    std::shared_ptr<KTMovieClip> selectedMinionClip_;
    // challengeState_ is taken from the "challenge" key during set-up, ahead of the barrier that
    // starts challenge mode.
    Value challenge_, challengeState_;
    std::string selectedAtkType_, selectedAtkId_, currentStance_, parallaxFrame_;
    Value tierData_;
    int64_t currTier_ = 0;
    Value currLevel_;
    Value minionClips_ = Value::dictionary();
    // bossId_ is read from "boss_key", not from a key of its own name; playerClass_ is filled by a
    // join reply.
    Value bossId_, ownerId_, playerClass_;
    // attackParams_ comes from "attacks" at set-up but from "attack_params" in a join reply, so
    // both keys must carry the same kind of data.
    Value attackSelection_, availAttacks_, attackParams_;
    int64_t prevStamSelection_ = 0;
    Value playerAmmo_, playerSuperAmmo_, playerAmmoMax_, playerSuperAmmoMax_;
    Value bossChatParams_;
    // Replaced with a new dictionary on initialisation, so positions from an earlier use do not
    // carry over.
    Value bossReturnPositions_ = Value::dictionary();
    Value minionPosition_ = Value::dictionary();
    int64_t leaderPage_ = -1;
    // The last delayed reward message. One slot only: a newer message overwrites one that is still
    // waiting.
    Value rewardPopupData_;
    // Put back to -1 both on exit and on destruction, the same value it starts with.
    int weaponCallbackBlock_ = -1;
    // The barrier compares these two: it waits while the count is below the maximum. Equal zeros
    // pass, so the maximum has to be raised before the first check.
    int bossLoadCount_ = 0, bossLoadMax_ = 0;
    Value previousAttack_;
    // The shell's own scroll rectangle from before the fight, kept solely to be restored on exit.
    sg::Rect oldScrollRect_{};
    // Starts as an empty array rather than nil, so a reader can treat it as a list from the
    // beginning.
    Value currentMenus_ = Value::array();
    bool chargeBarEnabled_ = false, chargeBarCritEnabled_ = false, chargeBarMaxedOut_ = false, hasLeaders_ = false;
    double chargeBarMax_ = 0, chargeBarOrigMax_ = 0, chargeBarProgress_ = 0, chargeBarDecayRate_ = 0;
    double staggerMaxTime_ = 0, staggerTimeLeft_ = 0;
    std::string chargeBarText_;
    std::shared_ptr<KTTimer> staggerTimer_;
};

// The name an event fight is asked for under: the same screen, which reads
// "is_event" from its dictionary.
class XRBossFPSEventFightLayer : public XRBossFPSFightLayer {
    // Adds no state or behaviour of its own, so a change to the base class reaches both kinds of
    // fight. Differences between them belong behind isEvent_.
    XR_OBJECT(XRBossFPSEventFightLayer, XRBossFPSFightLayer)
};
