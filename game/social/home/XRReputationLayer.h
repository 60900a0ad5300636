#pragma once
// The reputation screen: four research factions, each with its points, a
// ladder of rewards that unlock as the points grow, and a bonus. The
// faction with the most points heads the screen; the player picks a faction
// and researches it ("pay_respect"), after which a cooldown counts down.
//
//   menu_reputation: demi_cartel, demi_mafia, demi_street, demi_syndicate
//   ("on", "off"), header (info_txt, icon_holder), holder; "checkpoint"
//   panel_cartel, panel_mafia, panel_street, panel_syndicate: faction_txt,
//   description_txt, cooldown (limit_txt), info_txt, txt, bonus_txt
//   asset_plank: plank (icon_holder, faction_holder, locked); subnav: respect_btn

#include <memory>
#include <string>

#include "framework/ui/text/KTTimer.h"
#include "game/shell/XRBases.h"
#include "game/shell/XRTextHolders.h"

class XRReputationInterface : public KTCustomType {
    XR_OBJECT(XRReputationInterface, KTCustomType)
};

// A faction's panel: its increment and points.
class XRReputationPanel : public XRPlank {
    XR_OBJECT(XRReputationPanel, XRPlank)
public:
    void populateWithDictionaryAndLoader(const Value& dictionary, const ObjectPtr& loader) override;
};

// One reward of a faction's ladder.
class XRReputationRewardPlank : public XRItemPlank {
    XR_OBJECT(XRReputationRewardPlank, XRItemPlank)
public:
    void populateWithDictionaryAndLoader(const Value& dictionary, const ObjectPtr& loader) override;
    float getHeight() const;
};

class XRReputationLayer : public XRLayerBase, public KTTimerDelegate {
    XR_OBJECT(XRReputationLayer, XRLayerBase)
public:
    struct Faction {
        const char* key;
        int demi;  // the server's id
        const char* nameKey;
        const char* name;
        const char* panel;
        const char* bonusHeaderKey;
        const char* bonusHeader;
        const char* bonusKey;
        const char* bonus;
        const char* storyKey;
        const char* story;
        const char* button;
        const char* selectHandler;
    };
    static const Faction kFactions[4];
    // Reward planks: the first at kFirstRewardY, each kRewardSpacing below.
    static constexpr float kFirstRewardY = -115;
    static constexpr float kRewardSpacing = 70;

    ~XRReputationLayer() override;
    std::string libraryName() const override { return "reputation/menu_reputation.xml"; }
    bool initWithDictionary(const Value& dictionary) override;
    const Value& dataMap() const override;
    void configureWithDictionary(const Value& dictionary) override;
    void onExit() override;

    std::shared_ptr<KTMovieClip> reputationInterface() const { return mV(); }
    // The faction with the most points, ties to the earlier of cartel,
    // mafia, street, syndicate.
    static int getDominantFaction(const Value& dictionaries);
    // A copy of the faction's dictionary with "text" its display name.
    static Value dictionaryWithDictionaryAndFaction(const Value& dictionaries, int faction);

    void setDominantFactionParams(const Value& sender, const Value& dictionaries);
    void setReputationPanelForInfo(int faction, const Value& info);
    void setSelectionZOrder();
    void showRewards(const Value& rewards);
    void setHighestPrizeLevels();
    void updateCooldownText();
    void respectButtonTimeOutCallBack();
    void selectCartelParams(const Value&, const Value& params) { select(0, params); }
    void selectMafiaParams(const Value&, const Value& params) { select(1, params); }
    void selectStreetParams(const Value&, const Value& params) { select(2, params); }
    void selectSyndicateParams(const Value&, const Value& params) { select(3, params); }
    void plankSelectedParams(const Value& clip, const Value& params);
    void payRespectParams(const Value& clip, const Value& params);
    void identifierUpdateReputation(const Value& identifier, const Value& dictionaries);
    void identifierPayRespectResult(const Value& identifier, const Value& result);

    void timerSetFormattedStringOnLabelForTimeWithMaxTime(KTTimer* timer, KTLabel* label, double remaining,
                                                          double maxTime) override;
    void timerFinishedCountingForLabel(KTTimer* timer, KTLabel* label) override;

    int selectedFactionNum() const { return selectedFactionNum_; }
    std::shared_ptr<KTMovieClip> selectedFaction() const { return selectedFaction_.lock(); }
    int demiPay() const { return demiPay_; }
    int cooldownSecondsLeft() const { return cooldownSecondsLeft_; }
    int cooldownSecondsMax() const { return cooldownSecondsMax_; }
    const int64_t* maxPrizeLevels() const { return maxPrizeLevels_; }
    const Value& factionParams(int faction) const { return params_[faction]; }
    const KTTimerPtr& cooldownTimer() const { return cooldownTimer_; }
    std::shared_ptr<KTMovieClip> child(const std::string& path) const;
    // The research button of the secondary menu.
    std::shared_ptr<KTMovieClip> respectButton() const;

private:
    void select(int faction, const Value& params);
    void setRespectButtonGrey(bool grey);
    void fillHeader(const Value& dictionaries);
    void stopCooldownTimer();

    int selectedFactionNum_ = 0;
    std::weak_ptr<KTMovieClip> selectedFaction_;
    int demiPay_ = 0;
    int cooldownSecondsLeft_ = 0;
    int cooldownSecondsMax_ = 0;
    Value params_[4];
    int64_t maxPrizeLevels_[4] = {0, 0, 0, 0};
    KTTimerPtr cooldownTimer_;
    std::shared_ptr<KTMovieClip> subnav_;
};
