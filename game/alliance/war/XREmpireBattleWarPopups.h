#pragma once
// The war's popups: where to go from the home hub (the war or the alliance
// home), and the rewards after collecting (VICTORY! or DEFEAT!, points,
// class coins and both alliances' MVP boards); and the plank of one battle
// status line.

#include <memory>

#include "game/shell/XRBases.h"

class XREmpireBattleSelectPopup : public XRPopupBase {
    XR_OBJECT(XREmpireBattleSelectPopup, XRPopupBase)
public:
    std::string libraryName() const override { return "home/menu_home.xml"; }
    bool initWithDictionary(const Value& d) override { return initWithLinkageAndDictionary("popup_empire_war", d); }
    std::shared_ptr<KTMovieClip> centeredContents() override;
    std::shared_ptr<KTMovieClip> scaledContents() override;
    void configureWithDictionary(const Value& params) override;
    void pressCloseButton();
    void pressEmpireBattleButton();
    void pressEmpireHomeButton();

private:
    void closePopup();
};

class XREmpireBattleRewardsPopupContentHeader : public KTCustomType {
    XR_OBJECT(XREmpireBattleRewardsPopupContentHeader, KTCustomType)
public:
    void populateWithDictionaryAndLoader(const Value& rewards, const ObjectPtr& loader) override;
};

class XREmpireBattleRewardsPopupLeaderboard : public KTCustomType {
    XR_OBJECT(XREmpireBattleRewardsPopupLeaderboard, KTCustomType)
public:
    void populateWithDictionaryAndLoader(const Value& board, const ObjectPtr& loader) override;
};

class XREmpireBattleRewardsPopupScrollContents : public KTCustomType {
    XR_OBJECT(XREmpireBattleRewardsPopupScrollContents, KTCustomType)
public:
    void populateWithDictionaryAndLoader(const Value& rewards, const ObjectPtr& loader) override;
};

class XREmpireBattleRewardsContents : public KTCustomType {
    XR_OBJECT(XREmpireBattleRewardsContents, KTCustomType)
public:
    void populateWithDictionaryAndLoader(const Value& rewards, const ObjectPtr& loader) override;
    // An empty board, or one of fillers only (entries of at most one key).
    static bool hasInvalidCount(const Value& board);
};

class XREmpireBattleRewardsPopup : public XRPopupBase {
    XR_OBJECT(XREmpireBattleRewardsPopup, XRPopupBase)
public:
    std::string libraryName() const override { return "empire_battle/menu_empire_battle.xml"; }
    bool initWithDictionary(const Value& d) override { return initWithLinkageAndDictionary("popup_rewards", d); }
    std::shared_ptr<KTMovieClip> centeredContents() override;
    std::shared_ptr<KTMovieClip> scaledContents() override { return nullptr; }
    void configureWithDictionary(const Value& rewards) override;
    void pressCloseButton();
};

class XREmpireBattleStatusPopupContents : public XRPlank {
    XR_OBJECT(XREmpireBattleStatusPopupContents, XRPlank)
public:
    void populateWithDictionaryAndLoader(const Value& status, const ObjectPtr& loader) override;
};
