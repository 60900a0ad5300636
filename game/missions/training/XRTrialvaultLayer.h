#pragma once
// The training rooms' map: two tabs (TRAINING OPS and CAMPAIGN) of numbered
// levels drawn as a panned path of mission buttons, and below it the
// chosen level's details: chances and refills, difficulty tabs, objective,
// enemies, rewards, the heroes that fight, and START.
//
// The path eases toward its targets in fixed steps of 0.02 s: the scroll
// position with rubber banding at both ends, buttons on a bowed curve with
// a little fixed jitter, the selected column spread apart, the selected
// ring grown, the lines stretched between the button edges. Only the
// columns within three of the centre have clips.

#include <memory>
#include <string>

#include "framework/ui/widgets/KTExpandableList.h"
#include "framework/ui/widgets/KTPaging.h"
#include "game/heroes/XRLieutenantPlanks.h"
#include "game/shell/XRBases.h"

// ---- clips -------------------------------------------------------------------------------------

class XRTrialvaultCampaignTabs : public KTCustomType {
    XR_OBJECT(XRTrialvaultCampaignTabs, KTCustomType)
};
class XRTrialvaultLayerInterface : public KTCustomType {
    XR_OBJECT(XRTrialvaultLayerInterface, KTCustomType)
public:
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, grid_clip)
    XR_PROPERTY(std::shared_ptr<KTPanSwipeClip>, pan_clip)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, mission_buttons)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, contents)
    XR_PROPERTY(std::shared_ptr<XRTrialvaultCampaignTabs>, buttons)
};
class XRTrialvaultChancesPlank : public KTCustomType {
    XR_OBJECT(XRTrialvaultChancesPlank, KTCustomType)
};
class XRTrialvaultDifficultyTabs : public KTCustomType {
    XR_OBJECT(XRTrialvaultDifficultyTabs, KTCustomType)
};
class XRTrialvaultMissionInfo : public KTCustomType {
    XR_OBJECT(XRTrialvaultMissionInfo, KTCustomType)
public:
    XR_PROPERTY(std::shared_ptr<KTExpandableListHolder>, content_holder)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, mission_heroes_holder)
};
class XRTrialvaultReward : public KTCustomType {
    XR_OBJECT(XRTrialvaultReward, KTCustomType)
};
class XRTrialvaultHeroInfo : public XRLieutenantCommonPlank {
    XR_OBJECT(XRTrialvaultHeroInfo, XRLieutenantCommonPlank)
};
class XRTrialvaultSubnav : public KTCustomType {
    XR_OBJECT(XRTrialvaultSubnav, KTCustomType)
};
class XRTrialvaultMissionIcon : public KTCustomType {
    XR_OBJECT(XRTrialvaultMissionIcon, KTCustomType)
};

// ---- the path's geometry -----------------------------------------------------------------------

namespace trialvault {
constexpr float kColumnWidth = 90;
constexpr float kStep = 0.02f;
// Column 0 holds level index 0, column 1 indexes 1 and 2, then three each.
int columnOfIndex(int index);
int columnCount(int levels);
float scrollMax(int columns);
// The base height of an index in its column.
float baseY(int index, int column);
bool travelsUp(int column);
// The fixed jitter of a button.
int jitterX(int index, int column);
int jitterY(int index, int column);
// The first index of a column and one past its last (within levels).
int firstIndexOfColumn(int column);
int endIndexOfColumn(int column, int levels);
}  // namespace trialvault

// ---- the screen --------------------------------------------------------------------------------

class XRTrialvaultLayer : public XRLayerBase, public PanSwipeProtocol, public KTExpandableListHolderDelegate {
    XR_OBJECT(XRTrialvaultLayer, XRLayerBase)
public:
    static constexpr sg::Color3B kDisabledTabColor{44, 44, 44};
    static constexpr sg::Color3B kGoldTitleColor{255, 192, 0};
    static sg::Color3B rankColor(int64_t rank);

    std::string libraryName() const override { return "trialvault/menu_trialvault.xml"; }
    bool initWithDictionary(const Value& dictionary) override {
        return initWithLinkageAndDictionary("menu_trialvault", dictionary);
    }
    const Value& dataMap() const override;
    void configureWithDictionary(const Value& dictionary) override;
    void onExit() override;

    std::shared_ptr<XRTrialvaultLayerInterface> trialvaultInterface() const;

    // ---- tabs and levels ----
    void selectTab(int tab);
    void tabPressedTabData(const Value& sender, const Value& data);
    void swapContentsTabData(const Value& clip, const Value& data);
    void missionIconPressedButtonData(const Value& sender, const Value& data);
    void selectMissionPlayFrame(int index, const std::string& label);
    void buildPlanksForDifficulty(unsigned difficulty);
    void difficultyPressedData(const Value& sender, const Value& data);
    void refillChancesPressedParams(const Value& sender, const Value& params);
    void openClassPowerPopupPowerData(const Value& sender, const Value& power);
    void startCurrentMission();
    void identifierLevelData(const Value& identifier, const Value& data);
    void scrollHeightUpdated(KTExpandableListHolder& holder) override;

    // ---- the path ----
    void updateVisuals(float dt);
    void createButtonAndLineIfNeededColumn(int index, int column);
    void removeButtonAndLine(int index);
    void updateButtonColumnPosXPosYTravelsUpLoopTimes(int index, int column, float x, float y, bool up, int steps);
    void updateLine(int index);
    static void setRankClipWithRanksAndRankValue(KTMovieClip* clip, const Value& ranks, const std::string& key);
    void unlockedButtonButtonData(const Value& sender, const Value& data);
    float panSwipeStartingPositionChange(sg::Point) override { return 0; }
    void panSwipeStart() override { mPanningActive = true; }
    void panSwipeUpdatePositionChangeTotalPositionChangeTouchEnded(float seconds, float change, float total,
                                                                  bool ended) override;
    // The ring radius of a button for the lines.
    float ringRadius(int index, float scaleX) const;

    std::shared_ptr<KTMovieClip> button(int index) const;
    std::shared_ptr<KTMovieClip> line(int index) const;

    // ---- state (the path reads and writes these) ----
    uint8_t mCurrentTab = 1;
    unsigned mCurrentDifficulty = 1;
    Value mTrainingOps, mCampaigns, mTrainingOpsDetailed, mCampaignsDetailed, mCurrentTabButtons, mCurrentTabDetailed;
    Value mEquippedHeroes, mRefillCosts;
    int32_t mCurrentTotalLevels = 0, mLastUnlockedIndex = 0, mAnimateUnlockedIndex = -1, mLastSelectedIndex = 0,
            mSelectedIndex = 0, mSelectedColumn = 0, mColumnMax = 0;
    float mScrollMax = 1.0f, mScrollTarget = 0, mScrollPosition = 0, mScrollScale = 0, mScrollScaleTarget = 1.0f,
          mScrollOpacity = 0, mScrollOpacityTarget = 1.0f, mUpdateTime = 0, mNewSelectItemTime = 999.0f;
    bool mPanningActive = false;
    std::shared_ptr<KTMovieClip> mCurrentSubnav;

private:
    Value currentDetails() const;
    void showTab(int tab);
    void addRewardList(KTExpandableListHolder& holder, const std::vector<Value>& rewards, size_t firstIndex,
                       const char* name, const std::string& title, bool gold);
    void addHeroList(KTExpandableListHolder& holder, const Value& heroes);
    std::shared_ptr<KTExpandableList> newList(const std::string& title);
};
