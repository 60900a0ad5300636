#pragma once
// The alliance finisher: the finishing moves for a beaten defender, one
// card each; a tap on an unlocked move sends the finishing attack and
// closes the popup.

#include <memory>
#include <string>

#include "game/shell/XRBases.h"

class XREmpireBattleFinisherPopupInterface : public KTCustomType {
    XR_OBJECT(XREmpireBattleFinisherPopupInterface, KTCustomType)
};

class XREmpireBattleExecutionPopup : public XRPopupBase {
    XR_OBJECT(XREmpireBattleExecutionPopup, XRPopupBase)
public:
    std::string libraryName() const override { return "empire_battle_event/menu_world_war_tower.xml"; }
    bool initWithDictionary(const Value& d) override { return initWithLinkageAndDictionary("alliance_finisher", d); }
    void setPopupDelegate(std::weak_ptr<Object> delegate) override { finisherPopupDelegate_ = std::move(delegate); }
    std::shared_ptr<KTMovieClip> scaledContents() override { return nullptr; }
    std::shared_ptr<KTMovieClip> centeredContents() override;
    void configureWithDictionary(const Value& d) override;

    void executePlayerWithParams(const Value& clip, const Value& params);
    void pressClose();

private:
    std::weak_ptr<Object> finisherPopupDelegate_;
};
