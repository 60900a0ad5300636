/*
 * Shows four daily war times, lets the player tick them and sends the choice.
 * configureWithDictionary fills the contents and attaches the listeners, each tap on a slot flips
 * one entry of selectedTimeslots_, and confirming turns that array into request parameters. The
 * reply comes back to confirmActionData through the name given in dataMap, and switches the
 * description to its updating state.
 */
#include "game/alliance/war/XREmpireBattleTimePopup.h"

#include <unicode/datefmt.h>
#include <unicode/locid.h>

#include "framework/ui/util/KTConstants.h"
#include "game/alliance/war/XRWarSupport.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Handlers.h"

// These strings are the link to the listeners and to dataMap, so a renamed selector must be
// changed in both places.
XR_HANDLERS(XREmpireBattleTimePopup, XR_HANDLER("pressCloseButton", pressCloseButton),
            XR_HANDLER("pressConfirmButton", pressConfirmButton), XR_HANDLER("pressCheck:withParams:", pressCheckWithParams),
            XR_HANDLER("confirmAction:data:", confirmActionData));

using namespace war;

namespace {

// The device's current time in the short time style, without a date.
std::string shortTimeNow() {
    // The caller owns the formatter that ICU creates, hence the unique_ptr. If none can be made
    // the result is empty and the label shows the time zone alone.
    std::unique_ptr<icu::DateFormat> f(icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, icu::Locale::getDefault()));
    if (!f) return std::string();
    icu::UnicodeString out;
    // ICU dates count milliseconds, so the seconds are multiplied by 1000.
    f->format(static_cast<UDate>(secondsSince1970() * 1000.0), out);
    std::string s;
    out.toUTF8String(s);
    return s;
}

// Takes an index from 0 and gives a name from 1: index 0 is "timeslot_1" and index 3 is
// "timeslot_4".
std::string slotName(size_t i) { return "timeslot_" + std::to_string(i + 1); }

}  // namespace

void XREmpireBattleTimePopupTimeslot::populateWithDictionaryAndLoader(const Value& d, const ObjectPtr& loader) {
    KTCustomType::populateWithDictionaryAndLoader(d, loader);
    setTextLabel(getChildByName("timeslot_text"),
             stringWithFormat("%@ %@", Value(textOf(d["timeZone"])), Value(textOf(d["slotInfo"]["text"]))));
    // "selected_toggle" marks a time the alliance already has. It is separate from "check_toggle",
    // which shows the player's own ticks.
    if (d["slotInfo"]["current"].boolValue())
        if (auto toggle = clipOf(getChildByName("selected_toggle"))) toggle->gotoAndStop(Value("on"));
}

void XREmpireBattleTimePopupContents::populateWithDictionaryAndLoader(const Value& t, const ObjectPtr& loader) {
    KTCustomType::populateWithDictionaryAndLoader(t, loader);
    setTextLabel(getChildByName("time_txt"),
             format("empire_my_time", "MY TIME: %1$@ %2$@", {Value(textOf(t["timeZone"])), Value(shortTimeNow())}));
    // The time zone is stored once for all slots, so it is packed with each slot's entry for the
    // row to print both.
    for (size_t i = 0; i < 4; ++i)
        if (auto slot = clipOf(getChildByName(slotName(i))))
            slot->populateWithDictionaryAndLoader(
                Value::dictionary({{"slotInfo", t["allBattleSlots"][i]}, {"timeZone", t["timeZone"]}}), loader);
}

// The key must equal the action name used in pressConfirmButton, as it ties the reply to its
// handler.
const Value& XREmpireBattleTimePopup::dataMap() const {
    static const Value map = Value::dictionary({{"empire_battle_change_times_action", "confirmAction:data:"}});
    return map;
}

std::shared_ptr<KTMovieClip> XREmpireBattleTimePopup::centeredContents() { return clipAt(mV(), "centered_contents"); }
std::shared_ptr<KTMovieClip> XREmpireBattleTimePopup::scaledContents() { return clipAt(mV(), "background"); }
std::shared_ptr<KTMovieClip> XREmpireBattleTimePopup::contents() const { return clipAt(mV(), "centered_contents|popup"); }

// Fills the popup and connects its buttons; without the contents clip it does nothing. The popup
// passes itself on as the loader and as the listener.
void XREmpireBattleTimePopup::configureWithDictionary(const Value& timeData) {
    auto popup = contents();
    if (!popup) return;
    auto self = shared_from_this();
    popup->populateWithDictionaryAndLoader(timeData, self);
    setTextLabel(popup->getChildByName("title_txt"), text("time_selection_caps", "TIME SELECTION"));
    setTextLabel(popup->getChildByName("choose_txt"), text("choose_time_caps", "CHOOSE 3 OUT OF 4 TIME SLOTS TO FIGHT!"));
    setTextLabel(popup->getChildByNameSequence("descriptionText|green|info_txt"),
             text("time_info_1_caps",
                  "These are your available Alliance War fight times. Choose up to 3 times to battle per day."));
    setTextLabel(popup->getChildByNameSequence("descriptionText|green|info_txt_2"),
             text("time_info_2_caps", "Green Box indicates currently selected times."));
    // Written now with the other texts, because confirmActionData later changes just the frame and
    // sets no text.
    setTextLabel(popup->getChildByNameSequence("descriptionText|red|info_txt"),
             text("time_info_red_caps", "Your changes are updating.\nThe new war times will be resolved at\n12:00:00 UTC."));
    heroes::setButtonText(popup->getChildByName("confirm_btn"), text("comm_confirm_caps", "CONFIRM"));
    listen(popup->getChildByName("close_btn"), self, "pressCloseButton");
    listen(popup->getChildByName("confirm_btn"), self, "pressConfirmButton");
    // Each listener carries its index from 0 to 3, which pressCheckWithParams uses directly as the
    // array position.
    for (size_t i = 0; i < 4; ++i)
        listen(popup->getChildByNameSequence(slotName(i) + "|click_region"), self, "pressCheck:withParams:",
               Value::dictionary({{"slot", Value(static_cast<long long>(i))}}));
}

void XREmpireBattleTimePopup::pressCheckWithParams(const Value&, const Value& params) {
    click(this);
    const long long i = params["slot"].longValue();
    // The index comes from a dictionary, so it is checked before it reaches the array of four.
    if (i < 0 || i > 3) return;
    int& ticked = selectedTimeslots_[static_cast<size_t>(i)];
    // A second tap undoes the first: 0 becomes 1, then 0 again. The array is what gets sent, and
    // the toggle's frame merely follows it.
    ticked = ticked == 0 ? 1 : 0;
    if (auto check = clipAt(contents(), slotName(static_cast<size_t>(i)) + "|check_toggle"))
        check->gotoAndStop(Value(ticked ? "on" : "off"));
}

void XREmpireBattleTimePopup::pressConfirmButton() {
    click(this);
    Value params = timeZoneParams();
    // All four slots are sent, unticked ones too, as the words "true" and "false". With the first
    // and third ticked, hr1 and hr3 are "true" and hr2 and hr4 are "false".
    for (size_t i = 0; i < 4; ++i)
        params.setObjectForKey(Value("hr" + std::to_string(i + 1)), Value(selectedTimeslots_[i] == 1 ? "true" : "false"));
    submit(this, "empire_battle_change_times_action", params);
}

void XREmpireBattleTimePopup::confirmActionData(const Value&, const Value& data) {
    // A reply without this key leaves the description as it is.
    if (!data.hasKey("update_successful")) return;
    if (auto description = clipAt(contents(), "descriptionText")) description->gotoAndStop(Value("updating"));
}

void XREmpireBattleTimePopup::pressCloseButton() {
    sound(this, "cancel_and_back_button_press");
    // Closing is left to the base delegate; without one, the press just plays its sound.
    if (auto d = baseDelegate()) d->basePopupCloseWithAnimationEnd(this, Value("close"), Value());
}
