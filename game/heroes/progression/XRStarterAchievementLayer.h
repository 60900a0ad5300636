#pragma once
// "YOUR GOALS": the new player's three starter goals (power, money and
// respect) under a guide's speech bubble. A goal in progress leads, on a
// tap, to where it can be done; a completed one offers COLLECT.
//
//   menu_starter_achievements: bg, tab_achievements_close, swipe_left,
//   container (title_txt, bubble, listHolder|planks with plank_power,
//   plank_money, plank_respect: title, name_txt, task_txt, reward_txt,
//   reward_holder, incomplete_clip, collect_clip|collect_btn,
//   completed_clip, checkmark)

#include <memory>
#include <string>

#include "game/heroes/progression/XRAchievementLayer.h"

class XRStarterAchievementInterface : public KTCustomType {
    XR_OBJECT(XRStarterAchievementInterface, KTCustomType)
};
class XRStarterAchievementContainer : public KTCustomType {
    XR_OBJECT(XRStarterAchievementContainer, KTCustomType)
};
class XRStarterAchievementListHolder : public KTCustomType {
    XR_OBJECT(XRStarterAchievementListHolder, KTCustomType)
};
class XRStarterAchievementList : public KTCustomType {
    XR_OBJECT(XRStarterAchievementList, KTCustomType)
};

class XRStarterAchievementPlankAchievementInner : public KTCustomType {
    XR_OBJECT(XRStarterAchievementPlankAchievementInner, KTCustomType)
public:
    static constexpr int64_t kInProgress = 100;
    static constexpr int64_t kClaimable = 101;
    void populateWithDictionaryAndLoader(const Value& goal, const ObjectPtr& loader) override;
};

class XRStarterAchievementLayer : public XRGoalsPopup {
    XR_OBJECT(XRStarterAchievementLayer, XRGoalsPopup)
public:
    // The rows in the order of the reply's goals.
    static constexpr const char* kRows[] = {"plank_power", "plank_money", "plank_respect"};
    // The list's content before the tablet ratio.
    static constexpr float kListWidth = 288;
    static constexpr float kListHeight = 374;

    std::string libraryName() const override { return "achievements/menu_achievements.xml"; }
    bool initWithDictionary(const Value& dictionary) override {
        return initWithLinkageAndDictionary("menu_starter_achievements", dictionary);
    }
    const Value& dataMap() const override;
    void configureWithDictionary(const Value& dictionary) override;

    void loadAchievements();
    void identifierWithAchievementData(const Value& identifier, const Value& data);
    void identifierNewStarterAchievementPopup(const Value& identifier, const Value& data);
    void configurePlankWithDictionary(const std::shared_ptr<KTMovieClip>& plank, const Value& goal);
    void onClickClaimAchievementFromWithAchievementId(const Value& clip, const Value& achievementId);
    void onClickFromGoalShowHomeScreenWithHighlight(const Value& clip, const Value& highlight);
    void onClickFromGoalShowScene(const Value& clip, const Value& scene);

    std::shared_ptr<KTMovieClip> child(const std::string& path) const;
    std::shared_ptr<KTMovieClip> plank(int index) const;

protected:
    // The root's last frame.
    Value closeEndFrame() const override;
};
