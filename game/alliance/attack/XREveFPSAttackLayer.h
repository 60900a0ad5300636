/*
 * Declares the screen layer for the tower fight, which is at once the layer, the delegate of the
 * token countdown and the delegate of the floor dials. Screen events and server answers enter
 * through handlers that take Value pairs, while the private helpers work on typed clips. The
 * selection ties the groups together: the dial and row handlers deal with the selected enemy, and
 * the attack, weapon and result methods work with that choice. Rows, defender clips and the
 * selected weapon are held in fields between calls, so a method that rebuilds one of them affects
 * the others that read it.
 */
#pragma once
// The first-person attack on one enemy tower: the tower's floors stacked in
// a vertical pane that comes to rest on whole floors, the defenders on a
// dial per floor, the building's bar over the tower, the weapon selector
// with the offered attacks, the weapon in first person, the attack
// requests and their results (hits, shakes, the results pop-up), the
// execution menu, the attack-token countdown and the pinch hook of the war
// battlefield.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "framework/ui/text/KTTimer.h"
#include "framework/ui/widgets/KTRotaryClip.h"
#include "game/alliance/attack/XREveFPSAttackClips.h"
#include "game/shell/XRBases.h"

// A forward declaration is enough here because the header holds the recognizer only through a
// shared_ptr; code that creates it or calls it needs the full type.
class KTPinchGestureRecognizer;

// The two delegate bases make this object the receiver of countdown and dial callbacks. Those
// methods are marked override, so a signature changed in either interface fails to compile here
// instead of silently going uncalled.
class XREveFPSAttackLayer : public XRLayerBase, public KTTimerDelegate, public KTRotaryClipDelegate {
    XR_OBJECT(XREveFPSAttackLayer, XRLayerBase)
public:
    // Settling and flinging.
    static constexpr float kScrollTime = 0.25f, kSettleRate = 2.0f, kFlingRate = 5.0f, kFlingSpeed = 10.0f;
    static constexpr float kFocusLift = 85.0f;
    static constexpr int kSettleRetries = 2;
    // Dials, shield, bars and the execute button.
    static constexpr float kDialRadius = 0.9f, kOutOfFocusScale = 0.4f, kShieldX = -75.0f, kBuildingBarLift = 60.0f;
    // The z values rise from the shield at 5 through the building bar at 6 to the results at 20.
    // Among siblings the bar therefore draws over the shield and the results over both, so keep
    // that order when changing one of them.
    static constexpr int kOutOfFocusY = 25, kShieldZ = 5, kBuildingBarZ = 6, kResultsZ = 20;
    static constexpr float kExecuteY = -410.0f;
    // The weapon stands in when the pane is within this of its top.
    static constexpr float kWeaponTopSlack = 15.0f;
    // Shakes: a step, the shrink per swing, the swings.
    static constexpr float kShakeStep = 0.035f, kShakeSwing = 1.5f;
    static constexpr int kCriticalSwings = 6, kHitSwings = 3;

    ~XREveFPSAttackLayer() override;
    std::string libraryName() const override { return "empire_battle/empire_battle_fps.xml"; }
    bool initWithDictionary(const Value& d) override;
    // Returned by reference, so the map has to outlive the call; a table built as a local in the
    // body would dangle.
    const Value& dataMap() const override;
    bool persistentScrollEnabled() const override { return false; }
    bool layerGoesOnBack() const override { return false; }
    std::string persistentUIState() const override { return "both_hidden"; }
    void configureWithDictionary(const Value& view) override;
    void onExit() override;

    // This class keeps no field for these four clips; it hands each out as a shared_ptr by value.
    // A caller that stores the result keeps the clip alive, even after it has left the screen.
    std::shared_ptr<XREveFPSFightInterface> mainInterface() const;
    std::shared_ptr<XREveFPSWeaponSelectInterface> weaponSelectorInterface() const;
    std::shared_ptr<KTMovieClip> bgScroll() const;
    std::shared_ptr<KTMovieClip> bgHolder() const;

    // ---- screen -------------------------------------------------------------------------------
    void identifierUpdatePersistent(const Value& identifier, const Value& data);
    void identifierRefreshData(const Value& identifier, const Value& data);
    void backPressedWithParams(const Value& clip, const Value& params);
    void refreshPressedWithParams(const Value& clip, const Value& params);
    void showPlayerProfileWithParams(const Value& clip, const Value& record);
    void pressMiniChatWithParams(const Value& clip, const Value& params);
    void miniChatPanelOpenChatWithParams(const Value& panel, const Value& params);
    // The empty body accepts the chat panel's request and changes nothing on this layer.
    void miniChatPanelSetSubnavSwipesEnabled(const Value&, const Value&) {}
    void setupTimers(const Value& view);
    void timerSetFormattedStringOnLabelForTimeWithMaxTime(KTTimer* timer, KTLabel* label, double remaining,
                                                          double maxTime) override;
    void timerFinishedCountingForLabel(KTTimer* timer, KTLabel* label) override;
    void updateTokenTimer();
    void configurePlayerHealthBar();
    void addGestureListeners(const Value& notification);
    void removeGestureListeners(const Value& notification);
    // Takes the recognizer wrapped in a Value, whereas pinchStep takes a plain state and scale, so
    // the pinch logic can be driven without a real gesture.
    void pinched(const Value& recognizer);
    // The pinch steps as the recognizer reports them (state, scale).
    void pinchStep(int state, float scale);

    // ---- floors -------------------------------------------------------------------------------
    float configureBackgroundWithOffsetY(const Value& rows, float y);
    void setShowShield(bool show);
    void settleOnClosestBackground(sg::Point p);
    void KTMovieClipDidScroll(const Value& clip);
    void KTMovieClipFinishedScrolling(const Value& clip);
    // Reaching a defender can take two movements: the pane travels vertically to the floor, and
    // the floor's dial turns to the player. The toPlayer flag concerns the second one, which
    // scrollRowToPlayer offers separately.
    void scrollToBackgroundForPlayerIdAndAnimateAndScrollToPlayer(const std::string& id, bool animate, bool toPlayer);
    void scrollRowToPlayer(const std::string& id);
    // The pane offset that shows a row a third of the way down.
    float scrollTargetFor(const KTMovieClipPtr& row) const;

    // ---- defenders ----------------------------------------------------------------------------
    void setupTierEnemies(const Value& view);
    bool selectedClip(const KTMovieClipPtr& clip) override;
    void rotaryIsScrolling(KTRotaryClip& rotary, bool scrolling) override;
    void selectLeftPlayerWithParams(const Value& clip, const Value& params);
    void selectCenterPlayerWithParams(const Value& clip, const Value& params);
    void selectRightPlayerWithParams(const Value& clip, const Value& params);
    void setSelectedEnemy(const Value& enemy);
    void selectEnemyFromBackgroundClip(const KTMovieClipPtr& row);
    // Being const, this lookup leaves the selection as it was; selectEnemyWithId is the call for
    // changing it.
    Value getEnemyDataForId(const std::string& id) const;
    void selectEnemyWithId(const std::string& id);
    void setSelectedTargetWithParams(const Value& clip, const Value& params);
    void updateEnemiesWithParams(const Value& weapon, const Value& result);
    void updateTierDataEnemy(const Value& enemy);
    void killEnemyClip(const KTMovieClipPtr& holder);
    // Counterpart of killEnemyClip on the same holder. A visual change added to one of the two
    // needs its reverse in the other, or a revived defender keeps traces of the defeat.
    void unkillEnemyClip(const KTMovieClipPtr& holder);
    void setBuildingGreyscale(bool grey);
    // Static, so it can read no layer state; it works on a borrowed node and takes no ownership of
    // it.
    static void stopChildren(sg::Node* clip);

    // ---- attacks and weapons ------------------------------------------------------------------
    void configureAttackSelectorWithSkills(const Value& view);
    void updateAttacksForPlayer();
    void updateAttacksForBuilding();
    // Stores a copy of the id and does nothing else, so the attack selector is not refreshed by
    // this call.
    void updatePrevSkillId(const std::string& id) { prevSkillId_ = id; }
    void attackSelectedEnemy();
    void attackSelectedEnemyWithParams(const Value& clip, const Value& attack);
    void updateAttackParams(const Value& view);
    void selectNewWeaponWithParams(const Value& attack);
    void showWeaponWithName(const KTMovieClipPtr& clip, const std::string& name);
    void removeOldWeaponWithParams(const Value& old, const Value& params);
    void hookWeaponSounds();
    void playSoundForClipWithParams(const Value& clip, const Value& params);
    void skillPressedWithParams(const Value& clip, const Value& params);
    void playSelectWeaponSound();
    void assignSkillInfoPositionWithBottom(sg::Point position, sg::Point bottom);

    // ---- results ------------------------------------------------------------------------------
    void identifierAttackResults(const Value& identifier, const Value& view);
    void identifierBuildingAttackResults(const Value& identifier, const Value& view);
    void handleAttackResultsWithParamsAndExecute(const Value& view, bool execute);
    void playWeaponAttackAnimWithParams(const KTMovieClipPtr& weapon, const Value& result);
    void playHitAnimWithParams(const Value& weapon, const Value& hit);
    void removeHitAnimWithParams(const Value& effect, const Value& hit);
    void doneAttackingWithParams(const Value& weapon, const Value& params);
    void animateEnemyHitWithParams(const KTMovieClipPtr& clip, const Value& hit);

    // ---- executions ---------------------------------------------------------------------------
    void executePressedWithParams(const Value& clip, const Value& params);
    void executePlankPressedWithParams(const Value& plank, const Value& record);
    void executeInterfaceClosedWithParams(const Value& clip, const Value& params);

    // ---- state, for the tests -----------------------------------------------------------------
    const Value& playerStats() const { return playerStats_; }
    long long currentTokens() const { return currentTokens_; }
    long long maxTokens() const { return maxTokens_; }
    const KTTimerPtr& tokenTimer() const { return tokenTimer_; }
    const Value& warParams() const { return warParams_; }
    const Value& attackParams() const { return attackParams_; }
    const std::string& prevSkillId() const { return prevSkillId_; }
    const Value& selectedAttack() const { return selectedAttack_; }
    const KTMovieClipPtr& selectedWeapon() const { return selectedWeapon_; }
    const std::string& prevWeaponAnim() const { return prevWeaponAnim_; }
    const Value& executionParams() const { return executionParams_; }
    const std::vector<KTMovieClipPtr>& backgroundClipArray() const { return backgroundClipArray_; }
    const std::map<std::string, KTMovieClipPtr>& rowBackgroundPositions() const { return rowBackgroundPositions_; }
    int currentFloorIndex() const { return currentFloorIndex_; }
    int defenseRowIndex() const { return defenseRowIndex_; }
    int rowDividerCount() const { return rowDividerCount_; }
    bool showShield() const { return showShield_; }
    const std::vector<std::string>& shieldChildren() const { return shieldChildren_; }
    const Value& tierData() const { return tierData_; }
    const std::map<std::string, KTMovieClipPtr>& enemyClips() const { return enemyClips_; }
    const Value& selectedEnemy() const { return selectedEnemy_; }
    const std::shared_ptr<XREveFPSFightHealthBar>& buildingHealthBar() const { return buildingHealthBar_; }
    bool rowScrolling() const { return rowScrolling_; }
    const std::shared_ptr<KTPinchGestureRecognizer>& pinchRecognizer() const { return pinchRecognizer_; }
    bool pinchEnabled() const { return pinchEnabled_; }
    sg::Point skillInfoPosition() const { return skillInfoPosition_; }
    sg::Point skillInfoBottomPosition() const { return skillInfoBottomPosition_; }

private:
    std::shared_ptr<KTMovieClip> child(const std::string& path) const;
    std::shared_ptr<KTMovieClip> executeButton() const;
    std::shared_ptr<KTRotaryClip> dialOf(const KTMovieClipPtr& row) const;
    std::shared_ptr<KTRotaryClip> dialOfFloor(const Value& params) const;
    // Leads from a clip to the floor that holds it; dialOf and rowIndex then lead from that floor
    // to its dial and its number.
    KTMovieClipPtr rowOfClip(const KTMovieClipPtr& clip) const;
    int rowIndex(const KTMovieClipPtr& row) const;
    // Goes the opposite way to enemyClips_, which finds a clip by id.
    std::string idOfClip(const KTMovieClipPtr& clip) const;
    void settleFrom(sg::Point p, int retries);
    // The callback defaults to an empty std::function. Invoking an empty one throws
    // std::bad_function_call, so it has to be tested before the call.
    void scrollPaneTo(sg::Point target, float rate, std::function<void()> then = nullptr);
    void startTokenTimer(double timestamp);
    void stopTokenTimer();
    void fillClip(const KTMovieClipPtr& clip, const Value& record);
    void loadPortrait(const KTMovieClipPtr& clip, const std::shared_ptr<KTRotaryClip>& dial, const Value& record);
    void showWeaponAfterLoad(const KTMovieClipPtr& weapon);
    // The weapon comes in with its intro while the tower is at its top,
    // else it stands on its last frame.
    bool weaponAtTop() const;
    void standWeapon(const KTMovieClipPtr& weapon);
    void setExecuteShown(bool on);
    void applyResults(const Value& view, bool execute);

    Value playerStats_ = Value::dictionary();
    // Both counts are 0 until they are filled, so a comparison made before then sees current equal
    // to maximum, as if the tokens were full.
    long long currentTokens_ = 0, maxTokens_ = 0;
    double tokenRechargeRate_ = 0;
    // The timer callbacks receive a raw KTTimer pointer. Dropping the last owner inside such a
    // callback would destroy the timer while its own code is still running; the second pointer
    // gives a replaced timer a place to stay alive.
    KTTimerPtr tokenTimer_, retiredTimer_;
    Value warParams_ = Value::dictionary();

    Value buildingAttacks_ = Value::array(), playerAttacks_ = Value::array();
    std::string prevSkillId_;
    Value attackParams_ = Value::dictionary();
    // Default constructed, unlike the dictionaries around it, so code must allow for no attack
    // being selected before it reads keys from it.
    Value selectedAttack_;
    long long weaponCallbackBlock_ = 0;
    KTMovieClipPtr selectedWeapon_;
    std::string prevWeaponAnim_;
    sg::Point skillInfoPosition_, skillInfoBottomPosition_;

    Value executionParams_ = Value::dictionary();

    // Holds the row clips themselves, not coordinates. It and backgroundClipArray_ both own what
    // they hold, so a row stored in both lives until it is removed from both.
    std::map<std::string, KTMovieClipPtr> rowBackgroundPositions_;
    std::vector<KTMovieClipPtr> backgroundClipArray_;
    // Starts at 0 even while there are no floors, so the value alone does not prove that a floor
    // exists; check that backgroundClipArray_ is not empty as well.
    int currentFloorIndex_ = 0;
    // Row numbers start at 0, so -1 stands for no defense row. Test for it before indexing:
    // converted to an unsigned index, -1 becomes a huge number far outside the vector.
    int defenseRowIndex_ = -1;
    int rowDividerCount_ = 0;
    bool showShield_ = false;
    std::vector<std::string> shieldChildren_;

    Value tierData_ = Value::array();
    // A map keeps one clip per key, so two records with the same id cannot both have an entry
    // here.
    std::map<std::string, KTMovieClipPtr> enemyClips_;
    Value selectedEnemy_;
    // Weak, so the selection does not keep a removed clip alive. Lock it and test the result on
    // each use: selectedEnemy_ can still hold the record after the clip is gone.
    std::weak_ptr<KTMovieClip> selectedEnemyClip_;
    // Stores the points by value, so an entry remains usable when its clip has moved or been
    // destroyed.
    std::map<std::string, sg::Point> enemyReturnPositions_;
    std::shared_ptr<XREveFPSFightHealthBar> buildingHealthBar_;
    bool rowScrolling_ = false;
    bool placing_ = false;
    // Being a constant false, it leaves a test such as rowScrolling_ || swiped_ equal to
    // rowScrolling_ alone. A const member also removes the implicit assignment operators of the
    // class.
    const bool swiped_ = false;   // nothing sets it; it guards beside rowScrolling

    std::shared_ptr<KTPinchGestureRecognizer> pinchRecognizer_;
    bool pinchEnabled_ = false;
    // Kept in a field because a pinch arrives as a series of separate pinchStep calls, and a local
    // would be lost between them.
    float pinchProgress_ = 0;
};
