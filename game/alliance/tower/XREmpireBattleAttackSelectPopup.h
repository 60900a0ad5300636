#pragma once
// The attack choice over a tower's player or the tower itself: up to three
// rows, one per option group, each showing one attack of its group at a
// time (browsed with arrows or swipes) with its token cost and a button that
// sends it; a header with the hero class, the tokens and their countdown.

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "framework/ui/text/KTTimer.h"
#include "game/alliance/tower/XRTowerTimers.h"
#include "game/shell/XRBases.h"

class XREmpireBattleAttackPlank : public XRPlank {
    XR_OBJECT(XREmpireBattleAttackPlank, XRPlank)
public:
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, arrow_left)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, arrow_right)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, icon_holder)
    XR_PROPERTY(sg::NodePtr, name_txt)
    XR_PROPERTY(sg::NodePtr, cost_txt)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, button_holder)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, bg)
    void populateWithDictionaryAndLoader(const Value& option, const ObjectPtr& loader) override;
};

class XREmpireBattleAttackSelectPopupHeader : public KTCustomType {
    XR_OBJECT(XREmpireBattleAttackSelectPopupHeader, KTCustomType)
public:
    XR_PROPERTY(sg::NodePtr, info_txt_1)
    XR_PROPERTY(sg::NodePtr, info_txt_2)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, close_btn)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, icon_holder)
    XR_PROPERTY(sg::NodePtr, name_txt)
    void populateWithDictionaryAndLoader(const Value& status, const ObjectPtr& loader) override;
    void setTokensAndTokensMax(const Value& tokens, const Value& maximum);
    // "icon_heavy" for heavy weapons, else "icon_" and the class.
    static std::string iconSymbol(const std::string& cls);
    // The class as shown: each word capitalised, heavy weapons by its text.
    static std::string className(const std::string& cls);
};

class XREmpireBattleAttackSelectPopupInterface : public KTCustomType {
    XR_OBJECT(XREmpireBattleAttackSelectPopupInterface, KTCustomType)
public:
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, holder)
    XR_PROPERTY(std::shared_ptr<XREmpireBattleAttackSelectPopupHeader>, header)
};

class XREmpireBattleAttackSelectPopup : public XRPopupBase, public KTTimerDelegate {
    XR_OBJECT(XREmpireBattleAttackSelectPopup, XRPopupBase)
public:
    static constexpr float kRowHeight = 74;
    static constexpr const char* kOptionsRequest = "empireBattleGetPlayerAttackOptionsData";

    ~XREmpireBattleAttackSelectPopup() override;
    std::string libraryName() const override { return "empire_battle/menu_empire_battle.xml"; }
    bool initWithDictionary(const Value& d) override { return initWithLinkageAndDictionary("popup_attack_select", d); }
    void configureWithDictionary(const Value& options) override;
    void onExit() override;

    void pressAttackWithParams(const Value& clip, const Value& params);
    void pressChangeAttackWithParams(const Value& clip, const Value& params);
    void attackCheckPointWithParams(const Value& clip, const Value& params);
    void pressClose();
    void setStatus(const Value& status);
    void timerSetFormattedStringOnLabelForTimeWithMaxTime(KTTimer* timer, KTLabel* label, double remaining,
                                                          double maxTime) override;
    void timerFinishedCountingForLabel(KTTimer* timer, KTLabel* label) override;

    std::shared_ptr<XREmpireBattleAttackSelectPopupInterface> userInterface() const {
        return std::dynamic_pointer_cast<XREmpireBattleAttackSelectPopupInterface>(mV());
    }
    static const std::array<const char*, 3>& keyList();
    const std::string& actionIdentifier() const { return actionIdentifier_; }
    const Value& targetID() const { return targetID_; }
    const Value& buttonParams() const { return buttonParams_; }
    int currentIndex(int group) const { return currentList_.at(static_cast<size_t>(group)); }
    long long currentTokens() const { return tokens_.tokens; }
    const KTTimerPtr& rechargeTimer() const { return rechargeTimer_; }

private:
    // Fills a row with option i of its group: the plank, the button and its
    // touches, the button parameters.
    void showOption(const std::shared_ptr<KTMovieClip>& row, int group, int index);
    void stopTimer();
    void startTimer(double timestamp);

    std::array<int, 3> currentList_{0, 0, 0};
    Value attackList_ = Value::dictionary();
    Value buttonParams_ = Value::dictionary();
    Value targetID_, empireID_;
    std::string actionIdentifier_;
    tower::TokenCount tokens_;
    KTTimerPtr rechargeTimer_;
    std::vector<KTTimerPtr> retired_;
};
