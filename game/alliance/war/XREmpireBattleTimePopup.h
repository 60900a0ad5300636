#pragma once
// The alliance's daily war times: four slots shown in the player's time
// zone, the alliance's current ones marked green, ticks the player sets
// and sends as the alliance's new choice. The server applies its rules.

#include <array>
#include <memory>

#include "game/shell/XRBases.h"

class XREmpireBattleTimePopupTimeslot : public KTCustomType {
    XR_OBJECT(XREmpireBattleTimePopupTimeslot, KTCustomType)
public:
    // {"slotInfo": {"text", "current"}, "timeZone"}.
    void populateWithDictionaryAndLoader(const Value& slot, const ObjectPtr& loader) override;
};

class XREmpireBattleTimePopupContents : public KTCustomType {
    XR_OBJECT(XREmpireBattleTimePopupContents, KTCustomType)
public:
    // The time data: "timeZone", "allBattleSlots".
    void populateWithDictionaryAndLoader(const Value& timeData, const ObjectPtr& loader) override;
};

class XREmpireBattleTimePopup : public XRPopupBase {
    XR_OBJECT(XREmpireBattleTimePopup, XRPopupBase)
public:
    std::string libraryName() const override { return "pop_ups/popup_time_selection.xml"; }
    bool initWithDictionary(const Value& d) override { return initWithLinkageAndDictionary("popup_time_selection", d); }
    const Value& dataMap() const override;
    std::shared_ptr<KTMovieClip> centeredContents() override;
    std::shared_ptr<KTMovieClip> scaledContents() override;
    void configureWithDictionary(const Value& timeData) override;

    void pressCloseButton();
    void pressConfirmButton();
    void pressCheckWithParams(const Value& clip, const Value& params);
    void confirmActionData(const Value& identifier, const Value& data);

    // 1 for a ticked slot, 0 otherwise; all 0 on opening.
    const std::array<int, 4>& selectedTimeslots() const { return selectedTimeslots_; }

private:
    std::shared_ptr<KTMovieClip> contents() const;
    std::array<int, 4> selectedTimeslots_{};
};
