#pragma once
// The home screen: one stack of planks, each the summary of a part of the
// game (training rooms, boss fight, alliance and its war, missions, battle
// rank, research, heroes, operations, shop) with a countdown or a bar where
// the reply gives one, each asking the shell for that part when tapped.
// Banner rows above and below come from the promotion base. The screen
// changes nothing itself and is rebuilt from every reply to "XRHomeLayer".
//
//   menu_home: top_promo_holder, contents (promo_holder, trialvault, jobs,
//   fight, affiliation, lieutenants, properties, shop, boss_fight_holder,
//   empire_holder, scan, flicker1..3; "openNoTrialvault",
//   "openTrialvaultTop", "openTrialvaultUnder" and their "opened..." ends)
//   fight_btn, empire_btn, join_empire, empire_battle_*_btn: the boss and
//   alliance planks put into boss_fight_holder and empire_holder

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "framework/ui/text/KTTimer.h"
#include "game/store/promotions/XRPromoLayer.h"
#include "game/shell/XRBases.h"

class XRHomeScan : public KTCustomType {
    XR_OBJECT(XRHomeScan, KTCustomType)
public:
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, scan_lines)
};

class XRHomeContents : public KTCustomType {
    XR_OBJECT(XRHomeContents, KTCustomType)
public:
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, promo_holder)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, trialvault)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, boss_fight_holder)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, empire_holder)
};

class XRHomeInterface : public KTCustomType {
    XR_OBJECT(XRHomeInterface, KTCustomType)
public:
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, top_promo_holder)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, contents)
};

// The boss plank: join, locked, fighting or collect.
class XRHomeBossInfoLabel : public KTCustomType {
    XR_OBJECT(XRHomeBossInfoLabel, KTCustomType)
};
class XRHomeMainBossInfo : public KTCustomType {
    XR_OBJECT(XRHomeMainBossInfo, KTCustomType)
};
class XRHomeMainFightPlank : public KTCustomType {
    XR_OBJECT(XRHomeMainFightPlank, KTCustomType)
};
// The alliance plank of a member without a running war.
class XRHomeMainEmpirePlank : public KTCustomType {
    XR_OBJECT(XRHomeMainEmpirePlank, KTCustomType)
};
// The alliance plank of a running or finished war.
class XRHomeMainEmpireBattlePlank : public KTCustomType {
    XR_OBJECT(XRHomeMainEmpireBattlePlank, KTCustomType)
};
// The alliance plank of a player without an alliance.
class XRHomeMainPlank : public KTCustomType {
    XR_OBJECT(XRHomeMainPlank, KTCustomType)
};

class XRHomeLayer : public XRPromoLayer {
    XR_OBJECT(XRHomeLayer, XRPromoLayer)
public:
    // The content height without banners, and what the training-room plank adds.
    static constexpr float kBaseHeight = 553;
    static constexpr float kTrialvaultHeight = 67;

    XRHomeLayer();
    ~XRHomeLayer() override;
    std::string libraryName() const override { return "home/menu_home.xml"; }
    bool initWithDictionary(const Value& dictionary) override {
        return initWithLinkageAndDictionary("menu_home", dictionary);
    }
    void configureWithDictionary(const Value& dictionary) override;
    void onExit() override;
    // A fresh home screen replaces this one after a long absence.
    void movedToForegroundAfterInterval() override;

    std::shared_ptr<XRHomeInterface> homeInterface() const;
    std::shared_ptr<KTMovieClip> contents() const;
    // A node at a "a|b" path below contents.
    sg::NodePtr plankNode(const std::string& path) const;

    float baseHeight() const override { return kBaseHeight; }
    std::shared_ptr<KTMovieClip> topContents() const override { return contents(); }
    std::shared_ptr<KTMovieClip> topPromoHolder() const override;
    std::shared_ptr<KTMovieClip> bottomPromoHolder() const override;

    // Plank taps: the clip's "ON_CLICK" to buttonClick with {"id": name}.
    void attachToClipWithName(const sg::NodePtr& clip, const std::string& name);
    void buttonClickParams(const Value& clip, const Value& params);
    void homeLayerTrialvault();
    void homeLayerJobs();
    void homeLayerFight();
    void homeLayerAffiliation();
    void homeLayerLieutenants();
    void homeLayerProperties();
    void homeLayerShop();
    void summonClick();
    void bossClick();
    void empireClickWithParams(const Value& clip, const Value& params);
    void empireJoinClickWithParams(const Value& clip, const Value& params);
    void empireBattleClickWithParams(const Value& clip, const Value& params);

    // Each fills one plank from the whole reply.
    void setTrialvaultPlank(const Value& d);
    void setBossPlank(const Value& d);
    void setEmpirePlank(const Value& d);
    void setJobsPlank(const Value& d);
    void setFightsPlank(const Value& d);
    void setAffiliationPlank(const Value& d);
    void setLieutenantsPlank(const Value& d);
    void setPropertyPlank(const Value& d);
    void setShopPlank(const Value& d);
    void openAnimationComplete();

    void timerSetFormattedStringOnLabelForTimeWithMaxTime(KTTimer* timer, KTLabel* label, double remaining,
                                                          double maxTime) override;
    void timerFinishedCountingForLabel(KTTimer* timer, KTLabel* label) override;

    const std::map<std::string, std::string>& homeLayerSelectors() const { return homeLayerSelectors_; }
    const std::string& empirePrefix() const { return empirePrefix_; }
    const std::optional<std::string>& pendingHighlight() const { return pendingHighlight_; }
    void setPendingHighlight(std::optional<std::string> name) { pendingHighlight_ = std::move(name); }
    const std::optional<std::string>& trialvaultMission() const { return trialvaultMission_; }
    const std::string& holodeckLevelID() const { return holodeckLevelID_; }
    const std::string& holodeckCampaignID() const { return holodeckCampaignID_; }
    double timestamp() const { return timestamp_; }
    const KTTimerPtr& trialvaultTimer() const { return trialvaultTimer_; }
    const KTTimerPtr& propertyTimer() const { return propertyTimer_; }
    const KTTimerPtr& shopTimer() const { return shopTimer_; }
    const KTTimerPtr& bossTimer() const { return bossTimer_; }
    const KTTimerPtr& affiliationTimer() const { return affiliationTimer_; }
    const KTTimerPtr& empireBattleTimer() const { return empireBattleTimer_; }

private:
    // A copy of the reply's plank dictionary to add the plank keys to.
    static Value plankDictionary(const Value& d, const char* key);
    // Populates the plank of contents and binds its tap.
    void fillPlank(const std::string& name, const Value& dictionary);
    void startTimer(KTTimerPtr& field, const sg::NodePtr& label, double timeLeft, double maxTime);
    void startTimerFromTimestamp(KTTimerPtr& field, const sg::NodePtr& label, double duration);
    void hideBar(const std::string& plank);
    // Asks the shell for the identifier, then plays "click".
    void openWithClick(const std::string& identifier, const Value& params = Value());
    void stopTimers();

    std::map<std::string, std::string> homeLayerSelectors_;
    std::string empirePrefix_;
    std::optional<std::string> pendingHighlight_;
    std::optional<std::string> trialvaultMission_;
    std::string holodeckLevelID_ = "0";
    std::string holodeckCampaignID_ = "0";
    double timestamp_ = 0;
    KTTimerPtr trialvaultTimer_, propertyTimer_, shopTimer_, bossTimer_, affiliationTimer_, empireBattleTimer_;
};
