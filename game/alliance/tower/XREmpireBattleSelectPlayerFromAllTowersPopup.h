#pragma once
// The officers' member picker for a roster change: the members without a
// tower first, then every tower with members, its defenders and attackers,
// each group a tier that a tap on its background opens or closes. The
// tapped member goes back to the roster screen with the params it opened
// the picker with.

#include <functional>
#include <memory>
#include <string>

#include "game/shell/XRBases.h"

class XREmpireBattleSelectPlayerFromAllTowersPopup : public XRPopupBase {
    XR_OBJECT(XREmpireBattleSelectPlayerFromAllTowersPopup, XRPopupBase)
public:
    static constexpr float kCardX = 9, kCardStep = 102, kRowStep = 170, kTitle = 27, kClosedTier = 27;
    static constexpr const char* kNoTower = "1000";   // the group of the players without a tower
    static constexpr const char* kPickHandler = "XREmpireBattleSelectPlayerFromAllTowersPopup:selectedPlayer:andParams:";

    std::string libraryName() const override { return "empire/menu_empire.xml"; }
    bool initWithDictionary(const Value& d) override;
    const Value& dataMap() const override;
    std::shared_ptr<KTMovieClip> centeredContents() override;
    std::shared_ptr<KTMovieClip> scaledContents() override { return nullptr; }
    void configureWithDictionary(const Value& d) override;

    // The roster by tower id as text; members without "building_form_id"
    // are placed under 1000 as defenders of no slot, so a pick of one
    // sends 1000.
    Value parseServerData(const Value& entry) override;

    void identifierHandlePlayerData(const Value& identifier, const Value& data);
    void pressClose();
    void tappedPlayerWithParams(const Value& card, const Value& record);
    void expandContractWithParams(const Value& background, const Value& params);
    void setScrollAreaHeight();

    std::shared_ptr<KTMovieClip> scroll() const;
    // The height of tier n's clip: 27 closed, its bounds' height open.
    static float tierHeight(const std::shared_ptr<KTMovieClip>& tier);
    // Lays the tiers of a parsed roster into the pane, cards made by `make`
    // and taps reported to `self`; the height they take.
    static float layTiers(const std::function<KTMovieClipPtr(const std::string&)>& make, const ObjectPtr& self,
                          const KTMovieClipPtr& pane, const Value& parsed);
    // Opens or closes the tier whose background is `tapped`; the tiers below follow.
    static void toggleTier(const KTMovieClipPtr& pane, const Object* tapped);
    const Value& closeParams() const { return closeParams_; }

private:
    void actionClose();
    Value closeParams_;
    std::weak_ptr<sg::Node> allTowersDelegate_;
};
