#pragma once
// The research lab: four research branches on a rotating subjects clip, one
// shown at a time with its points, bonus, story and rewards; a swipe or a
// tap turns to the next or previous branch, RESEARCH sends a research of the
// shown branch, and a cooldown counts down until the next one.
//
//   menu_research: monitor_animation, research_subjects (<branch>_front with
//   "activate"), info_txt_wrapper, timer_container, currency_wrapper,
//   list_holder, research_header, rewards_title, arrows_clip, swipe_holder
//   plank_reward: plank (image_holder, icon_holder, name_txt, requires_txt,
//   amount_txt, acquired_txt, icon_locked); subnav: respect_btn

#include <memory>
#include <string>

#include "framework/ui/text/KTTimer.h"
#include "framework/ui/widgets/KTPaging.h"
#include "game/shell/XRBases.h"

class XRResearchInterface : public KTCustomType {
    XR_OBJECT(XRResearchInterface, KTCustomType)
};

// One reward row of a branch.
class XRResearchRewardPlank : public XRPlank {
    XR_OBJECT(XRResearchRewardPlank, XRPlank)
public:
    void populateWithDictionaryAndLoader(const Value& dictionary, const ObjectPtr& loader) override;
};

class XRResearchLayer : public XRLayerBase, public KTTimerDelegate, public PanSwipeProtocol {
    XR_OBJECT(XRResearchLayer, XRLayerBase)
public:
    // A branch: its view key, the code a research sends, its texts and the
    // subjects' labels that turn to it.
    struct Faction {
        const char* key;
        int demi;
        const char* nameKey;
        const char* name;
        const char* bonusKey;
        const char* bonus;
        const char* storyKey;
        const char* story;
        const char* quoteKey;
        const char* quote;
        const char* forwardLabel;
        const char* reverseLabel;
    };
    static const Faction kFactions[4];
    // Reward rows stand this far apart, the first at kFirstRewardY.
    static constexpr float kRewardSpacing = 75;
    static constexpr float kFirstRewardY = 15;

    ~XRResearchLayer() override;
    std::string libraryName() const override { return "research/menu_research.xml"; }
    bool initWithDictionary(const Value& dictionary) override {
        return initWithLinkageAndDictionary("menu_research", dictionary);
    }
    const Value& dataMap() const override;
    void configureWithDictionary(const Value& dictionary) override;
    void gainingFocus() override;
    void onExit() override;

    // The branch with the most points; ties go to combat, arcane, support, bio.
    static int getDominantFaction(const Value& dictionary);

    void clickNextFaction();
    void nextFactionClickParams(const Value& clip, const Value& data);
    void setNextFaction();
    void setPreviousFaction();
    void setFactionInfo(int faction);
    void performResearchWithParams(const Value& clip, const Value& params);
    void plankSelectedParams(const Value& clip, const Value& params);
    void identifierUpdateResearch(const Value&, const Value&) {}
    void identifierPerformResearchResult(const Value& identifier, const Value& data);
    void researchButtonTimeOutCallBack();

    float panSwipeStartingPositionChange(sg::Point) override { return 0; }
    void panSwipeStart() override {}
    void panSwipeUpdatePositionChangeTotalPositionChangeTouchEnded(float seconds, float change, float total,
                                                                  bool ended) override;

    void timerSetFormattedStringOnLabelForTimeWithMaxTime(KTTimer* timer, KTLabel* label, double remaining,
                                                          double maxTime) override;
    void timerFinishedCountingForLabel(KTTimer* timer, KTLabel* label) override;

    const Value& serverDictionary() const { return serverDictionary_; }
    int selectedFaction() const { return selectedFaction_; }
    int demiPay() const { return demiPay_; }
    int cooldownSecondsLeft() const { return cooldownSecondsLeft_; }
    int cooldownSecondsMax() const { return cooldownSecondsMax_; }
    bool researchSuccessful() const { return researchSuccessful_; }
    const std::shared_ptr<KTTimer>& cooldownTimer() const { return cooldownTimer_; }
    sg::NodePtr node(const std::string& path) const;
    std::shared_ptr<KTMovieClip> child(const std::string& path) const;
    std::shared_ptr<KTMovieClip> researchButton() const;

private:
    bool subjectsPlaying() const;
    void playForward();
    void playReverse();
    void playSubjects(const char* label);
    void setupTimer();
    void stopTimer();
    void setResearchButtonGrey(bool grey);
    void modifyDictionaryFactionWithResearchDictionary(int faction, const Value& research);

    Value serverDictionary_;
    int selectedFaction_ = 0;
    int demiPay_ = 0;
    int cooldownSecondsLeft_ = 0;
    int cooldownSecondsMax_ = 0;
    bool researchSuccessful_ = false;
    std::shared_ptr<KTTimer> cooldownTimer_;
    std::shared_ptr<KTMovieClip> subnav_;
};
