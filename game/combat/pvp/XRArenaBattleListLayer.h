/*
 * Declares the arena screen's clip classes and the layer that drives them. XRArenaBattleListLayer
 * answers the table's questions about its rows, is the delegate of the countdown timers, and has
 * one method for each click or reply it handles. The clip classes are mostly filled through
 * populateWithDictionaryAndLoader, which receives a data value and a loader, so they need no
 * knowledge of the layer's own type. The layer keeps the shared state: which tab shows, the token
 * counts and the running timers. Opponent rows reuse the plank and list behaviour of the
 * XRBattleListPlank and XROpponentListLayer bases.
 */
#pragma once
// The arena ("BATTLE ROYALE"): a timed fight event. Between events an
// information panel (opt in with YES or NO, a countdown to the start, or
// the closing panel); while one runs, the player's arena card (rank,
// points, health, tokens with their recharge countdown, time left) over
// the opponents' rows; a second tab shows the reward tables.

#include <memory>
#include <string>
#include <vector>

#include "framework/ui/text/KTTimer.h"
#include "game/combat/pvp/XRBattleListLayer.h"
#include "game/shell/XRClipWrappers.h"

class XRArenaListPlank : public XRBattleListPlank {
    XR_OBJECT(XRArenaListPlank, XRBattleListPlank)
public:
    void populateWithDictionaryAndLoader(const Value& opponent, const ObjectPtr& loader) override;
};

// Holds a pair of clips for each tab, a plain one and an _on one. setTabs takes a single bool, so
// exactly two states can be expressed; a third tab would need another kind of argument.
class XRArenaListLayerTabs : public KTCustomType {
    XR_OBJECT(XRArenaListLayerTabs, KTCustomType)
public:
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, list_btn)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, list_btn_on)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, rewards_btn)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, rewards_btn_on)
    void setTabs(bool listShown);
};

class XRArenaListHeader : public KTCustomType {
    XR_OBJECT(XRArenaListHeader, KTCustomType)
public:
    void populateWithDictionaryAndLoader(const Value& state, const ObjectPtr& loader) override;
    void setTokenStringWithCurrentTokensMaxTokens(uint32_t current, uint32_t maximum);
};

// The table view is itself the root clip of the screen, so the header card, the tab buttons and
// the background are reached as its properties, through arenaInterface().
class XRArenaListInterface : public KTTableView {
    XR_OBJECT(XRArenaListInterface, KTTableView)
public:
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, bg)
    XR_PROPERTY(std::shared_ptr<XRArenaListHeader>, player_info)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, holder)
    XR_PROPERTY(std::shared_ptr<XRArenaListLayerTabs>, buttons)
};

class XRArenaOptIn : public KTCustomType {
    XR_OBJECT(XRArenaOptIn, KTCustomType)
public:
    static constexpr sg::Color3B kWarning{255, 0, 0};
    XR_PROPERTY(std::shared_ptr<XRLabelWrapper>, title_txt_wrapper)
    XR_PROPERTY(std::shared_ptr<XRLabelWrapper>, arena_txt_wrapper)
    XR_PROPERTY(std::shared_ptr<XRButtonGroupYesNo>, buttons)
    void populateWithDictionaryAndLoader(const Value& state, const ObjectPtr& loader) override;
};

class XRArenaOptInInterface : public KTCustomType {
    XR_OBJECT(XRArenaOptInInterface, KTCustomType)
public:
    XR_PROPERTY(std::shared_ptr<XRArenaOptIn>, popup)
};

class XRArenaRewardsSubheader : public KTCustomType {
    XR_OBJECT(XRArenaRewardsSubheader, KTCustomType)
public:
    void populateWithDictionaryAndLoader(const Value& rewards, const ObjectPtr& loader) override;
};

class XRArenaRewardsHeader : public KTCustomType {
    XR_OBJECT(XRArenaRewardsHeader, KTCustomType)
public:
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, bg)
    XR_PROPERTY(std::shared_ptr<XRArenaRewardsSubheader>, header)
};

class XRArenaRewardTitlePlank : public KTCustomType {
    XR_OBJECT(XRArenaRewardTitlePlank, KTCustomType)
public:
    void populateWithDictionaryAndLoader(const Value& header, const ObjectPtr& loader) override;
};

class XRArenaPlankTier : public KTCustomType {
    XR_OBJECT(XRArenaPlankTier, KTCustomType)
public:
    void populateWithDictionaryAndLoader(const Value& header, const ObjectPtr& loader) override;
};

class XRArenaRewardPlank : public XRPlank {
    XR_OBJECT(XRArenaRewardPlank, XRPlank)
public:
    static constexpr sg::Color3B kCurrentRank{66, 203, 255};
    void populateWithDictionaryAndLoader(const Value& row, const ObjectPtr& loader) override;
};

// Deriving from KTTimerDelegate lets this one layer serve the reward, token and arena timers. The
// callbacks therefore receive the timer and its label as arguments, which is how one call can be
// told from another.
class XRArenaBattleListLayer : public XROpponentListLayer, public KTTimerDelegate {
    XR_OBJECT(XRArenaBattleListLayer, XROpponentListLayer)
public:
    static constexpr float kRowHeight = 70, kTabletRowHeight = 52, kOffset = 278;
    static constexpr float kPanelPadding = 20, kRewardsTop = -165, kSectionTitleStep = 100, kTierTitleStep = 25,
                           kRewardStep = 50, kRewardsPadding = 120;
    // The reward sections in their fixed order: rows, header.
    static constexpr const char* kRewardSections[4][2] = {
        {"rank_rewards", "rank_rewards_header"},
        {"contribution_rewards", "contribution_rewards_header"},
        {"bonus_rewards", "bonus_rewards_header"},
        {"lucky_rewards", "lucky_rewards_header"},
    };

    ~XRArenaBattleListLayer() override;
    std::string libraryName() const override { return "battle/menu_battle_list.xml"; }
    bool initWithDictionary(const Value& d) override;
    const Value& dataMap() const override;
    void movedToForegroundAfterInterval() override;
    void configureWithDictionary(const Value& dictionary) override;
    void onExit() override;

    // ---- views ----
    void configureViewWithParams(const Value& view);
    void configureRewards(const Value& view);
    void setHelpEnabled(const Value& topic);

    // ---- table: the opponents while the list tab shows ----
    int KTTableViewNumberOfElements(KTTableView* table) override;
    bool answersShouldAnimatePlanksNow() const override { return true; }
    // Answers false while isInitialLoad_ is set, which is its starting value, so planks are not
    // animated until that flag has been cleared. answersShouldAnimatePlanksNow does not depend on
    // the flag.
    bool KTTableViewShouldAnimatePlanksNow(KTTableView*) override { return !isInitialLoad_; }

    // ---- timers ----
    void timerFinishedCountingForLabel(KTTimer* timer, KTLabel* label) override;
    void timerSetFormattedStringOnLabelForTimeWithMaxTime(KTTimer* timer, KTLabel* label, double remaining,
                                                          double maxTime) override;

    // ---- controls and replies ----
    void arenaListClickWithParams(const Value& clip, const Value& params);
    void rewardsClickWithParams(const Value& clip, const Value& params);
    void optInButtonClickWithParams(const Value& clip, const Value& params);
    void pressHelpWithParams(const Value& clip, const Value& params);
    void pressAssetWithParams(const Value& clip, const Value& params);
    // This and the next three methods share the (identifier, data) signature. The data comes by
    // const reference, so a method that needs it after returning must store its own copy.
    void identifierArenaOptInResult(const Value& identifier, const Value& data);
    void identifierArenaListData(const Value& identifier, const Value& data);
    void identifierArenaRewards(const Value& identifier, const Value& data);
    void identifierTokensRecharged(const Value& identifier, const Value& data);

    std::shared_ptr<XRArenaListInterface> arenaInterface() const {
        // The cast gives null when mV() is empty or holds a view of another class, so callers must
        // check the result before using it.
        return std::dynamic_pointer_cast<XRArenaListInterface>(mV());
    }
    // The three timer getters return references to the members, not copies. A caller that needs
    // the timer to outlive a change of the member must copy the shared_ptr, and must expect null
    // when no timer is set.
    const std::shared_ptr<KTTimer>& rewardTimer() const { return rewardTimer_; }
    const std::shared_ptr<KTTimer>& tokenTimer() const { return tokenTimer_; }
    const std::shared_ptr<KTTimer>& arenaTimer() const { return arenaTimer_; }
    uint32_t currentTokenCount() const { return currentTokenCount_; }
    bool isShowingListView() const { return isShowingListView_; }
    bool helpSet() const { return helpSet_; }

protected:
    // Hands the base list the linkage name of the row clip, the two row heights (70, or 52 for
    // tablets) and the offset 278. Changing the row design means changing the clip and these
    // numbers together.
    RowLayout rowLayout() const override { return {"arena_list_plank", kRowHeight, kTabletRowHeight, kOffset}; }
    bool arenaFights() const override { return true; }

private:
    std::shared_ptr<KTMovieClip> addPanel(const Value& state, bool withButtons);
    // The timer is taken by non-const reference so that the member passed in can itself be
    // replaced, for example tokenTimer_ by a new timer.
    std::shared_ptr<KTTimer> restart(std::shared_ptr<KTTimer>& timer, const sg::NodePtr& label, double left, double total);
    // Works with retired_: a timer that ends during its own tick is still executing, and dropping
    // its last shared_ptr there would destroy it under its own running method.
    void retire(std::shared_ptr<KTTimer>& timer);
    void reloadTable();
    void refreshTokens();

    // The list tab is the starting state, before any data or click has arrived.
    bool isShowingListView_ = true;
    bool helpSet_ = false;
    bool isInitialLoad_ = true;
    std::shared_ptr<KTTimer> rewardTimer_, tokenTimer_, arenaTimer_;
    // Timers ended inside their own tick, kept until the next end.
    std::vector<std::shared_ptr<KTTimer>> retired_;
    // Both counts are unsigned, so compare them before subtracting: 3 - 5 would wrap to 4294967294
    // and not give -2.
    uint32_t currentTokenCount_ = 0, maxTokenCount_ = 0;
    // Starts at 0, so a calculation that divides by the rate has to allow for the time before it
    // is set.
    double tokenRechargeRate_ = 0;
};
