#pragma once
// The goals popup ("GOALS"): every achievement of the player by category.
// A category header folds its rows away; a row shows the achievement's
// active level and can be expanded ("Show More...") into one row per level;
// a claimable level is collected with COLLECT. The server keeps all
// progress: the popup asks for the data and sends claims.
//
//   menu_achievements: bg, tab_achievements_close, swipe_left, achievements
//   (holder, title, txt, info_txt)
//   plank_tier: holder, plank_inner (title_txt; "open", "opened", "close")
//   plank_achievement: plank (task_txt, number_txt, icon_holder, name_txt,
//   incomplete_clip, collect_clip|collect_btn, collected_clip,
//   profile_listener, more_wrapper|more_txt)
//   plank_achievement_extension: the same without more_wrapper

#include <memory>
#include <string>
#include <vector>

#include "game/shell/XRBases.h"

class XRAchievementLayer;

// Row spacing and tier gap before the tablet ratio.
namespace achievements {
constexpr float kRowHeight = 69.7f;
constexpr float kExtensionHeight = 66.7f;
constexpr float kTierGap = 31.65f;
// The level keys ("1", "2", ...) of an achievement's levels, by their number.
std::vector<std::string> sortedLevels(const Value& achievementInfo);
// A new clip of a symbol of the owner's own library (null when it has none).
std::shared_ptr<KTMovieClip> symbolOf(const KTMovieClip& owner, const char* linkage);
}  // namespace achievements

class XRAchievementInterface : public KTCustomType {
    XR_OBJECT(XRAchievementInterface, KTCustomType)
};
class XRAchievementMoreWrapper : public KTCustomType {
    XR_OBJECT(XRAchievementMoreWrapper, KTCustomType)
};
class XRAchievementCollectClipExt : public KTCustomType {
    XR_OBJECT(XRAchievementCollectClipExt, KTCustomType)
};
class XRAchievementPlankTierInner : public KTCustomType {
    XR_OBJECT(XRAchievementPlankTierInner, KTCustomType)
};

// What the achievement row and the extension row share: one level.
class XRAchievementLevelRow : public XRDelegatedClip {
    XR_OBJECT(XRAchievementLevelRow, XRDelegatedClip)
public:
    void fillLevel(const Value& level, const Value& achievementId, const Value& scene, bool attachEvents,
                   const ObjectPtr& loader);
};

class XRAchievementPlankAchievementInner : public XRAchievementLevelRow {
    XR_OBJECT(XRAchievementPlankAchievementInner, XRAchievementLevelRow)
public:
    // The collapsed row: the active level, "Show More..." with more than one level.
    void populateMoreSectionWithAchievementInfoAndAttachEventsAndLoader(const Value& achievement, bool attachEvents,
                                                                        const ObjectPtr& loader);
    // The first row of the expanded form: the lowest level, "Show Less...".
    void populateLessSectionWithAchievementInfoAndAttachEventsAndLoader(const Value& achievement, bool attachEvents,
                                                                        const ObjectPtr& loader);
    void populateWithAchievementInfoAndAchievementIdAndSceneAndAttachEventsAndLoader(const Value& level,
                                                                                   const Value& achievementId,
                                                                                   const Value& scene,
                                                                                   bool attachEvents,
                                                                                   const ObjectPtr& loader);
};

class XRAchievementPlankAcievement : public KTCustomType {
    XR_OBJECT(XRAchievementPlankAcievement, KTCustomType)
public:
    std::shared_ptr<XRAchievementPlankAchievementInner> inner() const;
};

class XRAchievementPlankExtension : public XRAchievementLevelRow {
    XR_OBJECT(XRAchievementPlankExtension, XRAchievementLevelRow)
public:
    void populateWithDictionaryAndAchievementIdAndSceneAndAttachEventsAndLoader(const Value& level,
                                                                               const Value& achievementId,
                                                                               const Value& scene, bool attachEvents,
                                                                               const ObjectPtr& loader);
};

// A category: its header and its rows.
class XRAchievementPlankTier : public KTCustomType {
    XR_OBJECT(XRAchievementPlankTier, KTCustomType)
public:
    void populateWithDictionaryAndLoader(const Value& category, const ObjectPtr& loader) override;
    void populateShowMoreInformationForAchievementIdWithDictionaryAndLoader(const Value& achievement,
                                                                           const ObjectPtr& loader);
    void recalculateTierPlankScrollAreaWithDictionary(const Value& achievements);
    // The rows' height (no ratio), 0 while folded.
    int childrenHeight() const;
    std::shared_ptr<KTMovieClip> holder() const;
    std::shared_ptr<KTMovieClip> row(const std::string& name) const;
};

class XRAchievementContainer : public KTCustomType {
    XR_OBJECT(XRAchievementContainer, KTCustomType)
public:
    // Builds one tier per category, placed one under the other; the list's
    // content size follows. The tiers are not yet in the list.
    std::vector<KTMovieClipPtr> populateTiersWithDictionaryAndLoader(const Value& data, const ObjectPtr& loader);
    void recalculateScrollArea();
    std::shared_ptr<KTMovieClip> holder() const;
};

// What both goals popups share: the shell's lock while open, the close,
// background and swipe listeners, telling the delegate once loading has
// started, and closing with the label "close" on every path.
class XRGoalsPopup : public XRPopupBase {
    XR_OBJECT(XRGoalsPopup, XRPopupBase)
public:
    void setPopupDelegate(std::weak_ptr<Object> delegate) override { goalsDelegate_ = std::move(delegate); }
    void closeButtonClick();
    void closeButtonSwipe();
    void closeButtonAction();

protected:
    void attachCloseListeners();
    // The delegate (the shell when none was set) hears achievementLayerOpened:.
    void tellDelegateOpened();
    // The frame the close animation ends at (none: the clip's own end).
    virtual Value closeEndFrame() const { return Value(); }

private:
    std::weak_ptr<Object> goalsDelegate_;
    bool closed_ = false;
};

class XRAchievementLayer : public XRGoalsPopup {
    XR_OBJECT(XRAchievementLayer, XRGoalsPopup)
public:
    std::string libraryName() const override { return "achievements/menu_achievements.xml"; }
    bool initWithDictionary(const Value& dictionary) override;
    const Value& dataMap() const override;
    void configureWithDictionary(const Value& dictionary) override;

    static std::vector<std::string> sortedAchievementLevelsWithAchievementInfo(const Value& info) {
        return achievements::sortedLevels(info);
    }

    void loadAchievements();
    void identifierWithAchievementData(const Value& identifier, const Value& data);
    void identifierClaimedAchievement(const Value& identifier, const Value& data);
    void identifierNewAchievementPopup(const Value& identifier, const Value& data);
    void showMoreAchievementWithParams(const Value& clip, const Value& params);
    void showLessAchievementWithParams(const Value& clip, const Value& params);
    void categoryHeaderPressedWithParams(const Value& clip, const Value& params);
    void collectAchievementPressedWithParams(const Value& clip, const Value& params);
    void gotoAchievementSceneWithScene(const Value& clip, const Value& scene);
    void scrollToAchievement(const std::string& achievementId);

    const Value& achievementsDictionary() const { return achievementsDictionary_; }
    const Value& achievementsContainer() const { return achievementsContainer_; }
    std::shared_ptr<XRAchievementContainer> container() const;
    std::shared_ptr<XRAchievementPlankTier> tier(const std::string& category) const;

private:
    void layoutAfterChange(const std::shared_ptr<XRAchievementPlankTier>& tier, const std::string& category);
    void setCountText(const Value& data);

    Value achievementsDictionary_ = Value::dictionary();
    Value achievementsContainer_ = Value::dictionary();
    std::vector<KTMovieClipPtr> tiers_;
};
