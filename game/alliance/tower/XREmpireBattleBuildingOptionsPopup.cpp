/*
 * Shows the menu for one tapped building and turns its buttons into requests. The params given at
 * init choose the layout and name the delegate, and they are then bound to the buttons, so a
 * handler gets the same dictionary back and reads the formation and empire ids from it. View,
 * assign and upgrade ask the scene for another layer, while relocate goes to the delegate. These
 * four then close the popup at once; cancel closes it with an animation.
 */
#include "game/alliance/tower/XREmpireBattleBuildingOptionsPopup.h"

#include "game/alliance/war/XRBattlefieldPeaceful.h"
#include "game/alliance/war/XRWarSupport.h"
#include "platform/foundation/Handlers.h"

// Listeners are attached by these strings, so a name changed here must also change in the button
// table of configureWithDictionary.
XR_HANDLERS(XREmpireBattleBuildingOptionsPopup, XR_HANDLER("cancelSelected", cancelSelected),
            XR_HANDLER("viewSelected:withParams:", viewSelectedWithParams),
            XR_HANDLER("assignSelected:withParams:", assignSelectedWithParams),
            XR_HANDLER("moveSelected:withParams:", moveSelectedWithParams),
            XR_HANDLER("upgradeSelected:withParams:", upgradeSelectedWithParams));

using namespace war;

namespace {

Value formationOf(const Value& params) { return params["data"]["building"]["formation_id"]; }

}  // namespace

bool XREmpireBattleBuildingOptionsPopup::initWithDictionary(const Value& params) {
    // Held weakly: the popup does not keep the battlefield alive, and the delegate may be gone
    // when a button is pressed.
    delegate_ = ParentBox::childOf(params["delegate"]);
    return initWithLinkageAndDictionary(params["isOfficer"].boolValue() ? "popup_options_officer" : "popup_options_non_officer",
                                        params);
}

// Null when the node has gone or does not implement the delegate interface, so callers test the
// result.
XREmpireBattleBuildingOptionsPopupDelegate* XREmpireBattleBuildingOptionsPopup::buildingOptionsDelegate() const {
    return dynamic_cast<XREmpireBattleBuildingOptionsPopupDelegate*>(delegate_.lock().get());
}

void XREmpireBattleBuildingOptionsPopup::configureWithDictionary(const Value& params) {
    auto root = mV();
    if (!root) return;
    auto self = shared_from_this();
    setTextLabel(root->getChildByNameSequence("header|title_txt"), text("empire_responses", "Responses"));
    struct Button {
        const char* name;
        const char* key;
        const char* english;
        const char* handler;
    };
    const bool officer = params["isOfficer"].boolValue();
    const Button buttons[] = {
        {"cancel_btn", "comm_cancel_caps", "CANCEL", "cancelSelected"},
        {"assign_btn", "empire_assign_caps", "ASSIGN", "assignSelected:withParams:"},
        {"upgrade_btn", "empire_upgrade_caps", "UPGRADE", "upgradeSelected:withParams:"},
        {"move_building_btn", "empire_relocate_caps", "RELOCATE", "moveSelected:withParams:"},
        {"view_btn", "empire_view_building_caps", "VIEW BUILDING", "viewSelected:withParams:"},
    };
    for (const auto& b : buttons) {
        auto button = clipOf(root->findChildByName(b.name));
        // For an officer view_btn is passed over even when the layout has it: it keeps its drawn
        // text and gets no listener.
        if (!button || (std::string(b.name) == "view_btn" && officer)) continue;
        auto face = button->getChildByName("btn");
        heroes::setButtonText(face, text(b.key, b.english));
        // The whole params dictionary travels with the listener; the handlers need no copy of it
        // in the popup.
        listen(face, self, b.handler, params);
    }
}

void XREmpireBattleBuildingOptionsPopup::cancelSelected() {
    sound(this, "cancel_and_back_button_press");
    auto root = mV();
    // Frame indices start at 0, so a clip of 20 frames ends at 19. Without a root clip 0 is sent.
    const long last = root ? static_cast<long>(root->frameCount()) - 1 : 0;
    if (auto d = baseDelegate()) d->basePopupCloseWithAnimationEnd(this, Value("close"), Value(static_cast<long long>(last)));
}

// View and assign lead to the same tower layer. The ids are read and the request is sent before
// the popup is told to close.
void XREmpireBattleBuildingOptionsPopup::askTower(const Value& params) {
    askScene(this, "XREmpireBattleTowerLayer",
             Value::dictionary({{"tower_formation_id", formationOf(params)}, {"empire_id", params["empire_id"]}}));
    click(this);
    if (auto d = baseDelegate()) d->basePopupClose(this);
}

void XREmpireBattleBuildingOptionsPopup::viewSelectedWithParams(const Value&, const Value& params) { askTower(params); }
void XREmpireBattleBuildingOptionsPopup::assignSelectedWithParams(const Value&, const Value& params) { askTower(params); }

void XREmpireBattleBuildingOptionsPopup::moveSelectedWithParams(const Value&, const Value& params) {
    // With the delegate gone nothing is relocated, but the popup still closes.
    if (auto d = buildingOptionsDelegate()) d->battlefieldPeacefulBuildingOptionsMoveSelected(this, params);
    click(this);
    if (auto d = baseDelegate()) d->basePopupClose(this);
}

void XREmpireBattleBuildingOptionsPopup::upgradeSelectedWithParams(const Value&, const Value& params) {
    askScene(this, "XREmpireUpgradeLayer", Value::dictionary({{"tower_formation_id", formationOf(params)}}));
    click(this);
    if (auto d = baseDelegate()) d->basePopupClose(this);
}
