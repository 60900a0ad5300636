/*
 * Routes button taps, server replies, list choices and timer callbacks into one layer object.
 * Handlers for taps receive the clip and, where needed, a value with parameters; handlers for
 * replies receive an identifier and the data, from which the segment on show is built or refilled.
 * Roster, page numbers, leaderboard filters and the last chosen building are fields of the layer
 * and not of a segment, so they outlast the replacement of a segment clip. A value kept from an
 * earlier reply can therefore still be there when the next segment is installed.
 */
#pragma once
// The player's own alliance: four tabs (home, battle, bosses, leaders) over
// one segment at a time. Each tab asks the server for its segment and the
// reply replaces the segment clip. Home shows the members in pages with
// sorts; bosses the proposed bosses with their votes; leaders the seasonal
// rankings of alliances, by kind, page, tier and season.

#include <memory>
#include <string>

#include "game/alliance/home/XREmpireHomeClips.h"
#include "game/alliance/home/XREmpireSegmentClips.h"
#include "game/alliance/home/XREmpireSupport.h"
#include "framework/ui/text/KTTimer.h"
#include "game/alliance/war/XRBattlefieldPeaceful.h"
#include "game/shell/XRBases.h"


// The layer is itself the delegate of its boss planks, its timer and the building options popup. A
// delegate pointer to it is valid only while the layer lives, so a timer or popup that could
// outlast it has to be detached first.
class XREmpireLayer : public XRLayerBase,
                      public XREmpireBossPlankDelegate,
                      public KTTimerDelegate,
                      public XREmpireBattleBuildingOptionsPopupDelegate {
    XR_OBJECT(XREmpireLayer, XRLayerBase)
public:
    // The sum is folded at compile time and gives 334.65.
    static constexpr float kHomeBase = 324.65f + 10.f;
    // Row heights are floats, but addEmpirePlanksWithDictionariesHeight takes an int. 70 and 40
    // pass through unchanged, while a height such as 70.5 would be cut to 70 and the rows would
    // drift from any layout computed with the float.
    static constexpr float kBossRowHeight = 70, kBossBase = 112.6f;
    static constexpr float kLeaderRowHeight = 40, kLeaderBase = 286 + 10;

    std::string libraryName() const override { return "empire/menu_empire.xml"; }
    // The dictionary is handed on unchanged; the linkage name is fixed here and goes together with
    // the library that libraryName returns, so the two have to be changed together.
    bool initWithDictionary(const Value& d) override { return initWithLinkageAndDictionary("menu_empire", d); }
    const Value& dataMap() const override;
    // This answer and the identifier below come from two separate fields, so code that changes
    // where back leads has to keep both in step.
    bool layerGoesOnBack() const override { return goesOnBack_; }
    std::string layerGetBackIdentifier() const override { return currentBackIdentifier_; }
    void configureWithDictionary(const Value& dictionary) override;
    void onExit() override;

    // The cast is checked at run time: the result is null when the root clip is missing or has
    // another type, so test it before use.
    std::shared_ptr<XREmpireInterface> userInterface() const { return std::dynamic_pointer_cast<XREmpireInterface>(mV()); }
    // The segment clip shown ("child" of the root's holder), or null.
    KTMovieClipPtr segment() const;

    // ---- segments by reply ----
    void segmentButtonIdentifierHomeData(const Value& identifier, const Value& data);
    void segmentButtonIdentifierBossData(const Value& identifier, const Value& data);
    void segmentButtonIdentifierBattleData(const Value& identifier, const Value& data);
    void segmentButtonIdentifierLeadersData(const Value& identifier, const Value& data);
    void identifierEmpireLeadersBoss(const Value& identifier, const Value& data);
    void identifierEmpireLeadersBattle(const Value& identifier, const Value& data);
    void refreshFeaturedBossListData(const Value& identifier, const Value& data);
    void refreshEmpireBattlePeacetimeData(const Value& identifier, const Value& data);
    void playerHasQuitEmpireData(const Value& identifier, const Value& data);

    // ---- tabs and buttons ----
    void home(const Value& clip);
    void battle(const Value& clip);
    void bosses(const Value& clip);
    void leaders(const Value& clip);
    void settings(const Value& clip);
    void activity(const Value& clip);
    void trophiesWithParams(const Value& clip, const Value& trophies);
    void pressPlayerPlankWithParams(const Value& clip, const Value& member);
    void pageSelect();
    void sortSelect();
    void setCurrentTab(const KTMovieClipPtr& tab);

    // ---- members ----
    void changedHomeSort(bool toOrigin);
    void homeFillPlanks(bool toOrigin);

    // ---- selection lists ----
    void selectionListSelectedOptionUserData(const Value& list, const Value& option, const Value& userData);
    void selectionListDoneWithOptionsUserData(const Value& list, const Value& option, const Value& userData);
    void selectionListClosePopup(const Value& list);

    // ---- bosses ----
    void addBossClickWithParams(const Value& clip, const Value& params);
    // The plank arrives as a raw pointer, which passes no ownership; keep the boss value and not
    // the plank if something is needed after the call.
    void empireBossPlankVoteUpBoss(XREmpireBossPlank* plank, const Value& boss) override;
    void empireBossPlankVoteDownBoss(XREmpireBossPlank* plank, const Value& boss) override;
    void empireBossPlankSelectedBoss(XREmpireBossPlank* plank, const Value& boss) override;
    void empireLayerBossSelected(const Value& sender, const Value& boss);
    // Clips of the symbol filled with each dictionary, height apart downwards.
    Planks addEmpirePlanksWithDictionariesHeight(const std::string& symbol, const Value& dictionaries, int height);

    // ---- battle ----
    std::shared_ptr<XRBattlefieldPeaceful> battleSegment() const;
    void hookupBattleWithScene(const Value& data, const KTMovieClipPtr& scene);
    void battleTimeEditButtonSelectedWithParams(const Value& clip, const Value& timeData);
    void touchEventsShouldBeEnabledForBuildings(bool on);
    void touchEventsShouldBeEnabledForBuildingMoveGridWithCurrentSlot(bool on, long currentSlot);
    void setClickDelegates();
    void selectedBattlefieldBuildingWithParams(const Value& clip, const Value& params);
    void selectedMoveSlotWithParams(const Value& clip, const Value& params);
    void battlefieldPeacefulBuildingOptionsMoveSelected(KTLayerBase* popup, const Value& params) override;
    void timerSetFormattedStringOnLabelForTimeWithMaxTime(KTTimer* timer, KTLabel* label, double remaining,
                                                          double maxTime) override;
    void timerFinishedCountingForLabel(KTTimer* timer, KTLabel* label) override;
    // The parameters a tap on building slot n (1 to 9) hands on.
    Value buildingParameters(int n) const;
    // Returns a reference to the field, not a copy. If the timer is replaced, the reference shows
    // the new one; copy the pointer to hold on to the old one.
    const KTTimerPtr& preBattleTimer() const { return preBattleTimer_; }
    const Value& lastSelectedBuilding() const { return lastSelectedBuilding_; }

    // ---- leaderboards ----
    static std::string identifierForListType(const Value& listType);
    void leadersFillPlanksWithData(const KTMovieClipPtr& segment, const Value& rows);
    void pressLeaderboardPlankWithParams(const Value& clip, const Value& row);
    void leaderBoardBossEventHandlerWithParams(const Value& clip, const Value& params);
    void leaderBoardBattleEventHandlerWithParams(const Value& clip, const Value& params);
    void leaderPageSelect();
    void leaderSortTierSelect();
    void leaderSortTimeSelect();
    void handleBossLeaderboardSortOrPageChangeWithSelectionParams(const std::string& label, const Value& userData);

    // ---- state ----
    bool goesOnBack() const { return goesOnBack_; }
    // Gives read access without copying; later changes to the roster show through a reference that
    // was kept.
    const alliance::Roster& roster() const { return roster_; }
    // Both page numbers are 0 until something sets them, so a maximum of 0 can mean that no
    // leaderboard data has been taken in yet.
    long leaderCurrentPage() const { return leaderCurrentPage_; }
    long maxLeaderPages() const { return maxLeaderPages_; }

private:
    KTMovieClipPtr installSegment(const std::string& symbol, const Value& data, bool fill);
    void hookupHome(const Value& data, const KTMovieClipPtr& scene);
    void hookupBoss(const Value& data, const KTMovieClipPtr& scene);
    void hookupLeaders(const Value& data, const KTMovieClipPtr& scene);
    std::shared_ptr<XREmpireHome> homeSegment() const;
    std::shared_ptr<XREmpireLeaderBoard> leaderSegment() const;
    // The flags of this method and the next are named for opposite kinds: true stands for battle
    // here and for boss in switchKind. Passing one flag straight to the other would swap the
    // rankings, so negate it.
    void fillLeaderboard(const Value& data, bool battle);
    void switchKind(const Value& clip, bool boss);
    void vote(const Value& boss, int up);

    Value peacetimeBattleDictionary_, lastSelectedBuilding_;
    KTTimerPtr preBattleTimer_;
    // Starts as true while the identifier below starts empty, so a fresh layer reports that it
    // goes on back before any identifier has been set.
    bool goesOnBack_ = true;
    std::string currentBackIdentifier_;
    alliance::Roster roster_;
    long leaderCurrentPage_ = 0, maxLeaderPages_ = 0;
    Value leaderboardListType_, leaderboardTierSort_, leaderboardTierFilters_, leaderboardTimeSort_,
        leaderboardTimeFilters_, typeOptions_;
};
