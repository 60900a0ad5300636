/*
 * Builds the More menu from a table and routes its presses. configureWithDictionary walks
 * kButtons, fills in each button's two texts and binds its handler by name. Most presses ask the
 * base delegate to open a scene or popup, while log-out, Game Center and part of the transfer go
 * to the data factory or the Game Center wrapper. The delegate, factory and wrapper are fetched
 * anew at each press, and a press whose target is absent skips that step. The layer keeps no state
 * of its own between presses.
 */
#include "game/shell/XRMoreLayer.h"

#include "framework/display/input/KTMovieClipHelper.h"
#include "framework/ui/text/KTLabel.h"
#include "game/data/KTServerDataFactory.h"
#include "game/data/XRDefines.h"
#include "game/data/XRViewData.h"
#include "game/shell/AppController.h"
#include "game/shell/KTGameKit.h"
#include "game/shell/XRSettingsShared.h"
#include "platform/foundation/Handlers.h"

// The handler texts in kButtons must match these names exactly. The two names with "withParams:"
// receive the clicked clip and the bound dictionary.
XR_HANDLERS(XRMoreLayer, XR_HANDLER("profilePressed", profilePressed), XR_HANDLER("cratesPressed", cratesPressed),
            XR_HANDLER("bankPressed", bankPressed), XR_HANDLER("techPressed", techPressed),
            XR_HANDLER("healPressed", healPressed),
            XR_HANDLER("supportPressed:withParams:", supportPressedWithParams),
            XR_HANDLER("feedbackPressed:withParams:", feedbackPressedWithParams),
            XR_HANDLER("helpPressed", helpPressed), XR_HANDLER("forumsPressed", forumsPressed),
            XR_HANDLER("settingsPressed", settingsPressed), XR_HANDLER("transferPressed", transferPressed),
            XR_HANDLER("logOutPressed", logOutPressed), XR_HANDLER("legalPressed", legalPressed),
            XR_HANDLER("gameCenterPressed", gameCenterPressed));

namespace {

using XRViewData::localized;

// One row of the menu. Each key is paired with its English default, and withParams decides whether
// the view dictionary travels with the click.
struct Button {
    const char* child;
    const char* titleKey;
    const char* title;
    const char* infoKey;
    const char* info;
    const char* handler;
    bool withParams;
};

// Buttons are found by child name, so the order of rows has no effect on the layout; positions
// come from the view. A new row needs a child of that name and a handler registered above.
constexpr Button kButtons[] = {
    {"profile", "profile_title", "PROFILE", "more_profile_info", "Check your stats, items, achievements, & wall posts.",
     "profilePressed", false},
    {"crates", "more_crate_title", "H.E.R.O. BEACON", "more_crate_info", "Take the chance and win epic heroes.",
     "cratesPressed", false},
    {"bank", "more_bank_title", "BANK", "more_bank_info", "Keep your money safe from attackers for a small fee.",
     "bankPressed", false},
    {"tech", "more_tech_lab_title", "TECH LAB", "more_tech_lab_info",
     "Combine items into powerful weapons, vehicles and more.", "techPressed", false},
    {"heal", "more_heal_title", "HEAL", "more_heal_info", "Have the doctor heal you back to your full fighting potential.",
     "healPressed", false},
    {"support", "more_support_title", "FAQ/SUPPORT", "more_support_info",
     "Talk to a Velto customer support member for help.", "supportPressed:withParams:", true},
    {"feedback", "more_feedback_title", "FEEDBACK", "more_feedback_info",
     "Tell us what you think and help us improve the player experience.", "feedbackPressed:withParams:", true},
    {"help", "more_help_title", "HELP", "more_help_info", "Gain tips on how to play.", "helpPressed", false},
    {"forums", "more_forums_title", "FORUMS", "more_forums_info",
     "Discuss strategies, create alliances with other players.", "forumsPressed", false},
    {"settings", "more_settings_title", "SETTINGS", "more_settings_info", "Change your settings.", "settingsPressed",
     false},
    {"transfer", "more_transfer_title", "CHARACTER TRANSFER", "more_transfer_info",
     "Transfer characters between devices.", "transferPressed", false},
    {"log_out", "more_logout_title", "LOG OUT", "more_logout_info", "Log in/out using Facebook or iPhone.",
     "logOutPressed", false},
    {"legal", "more_legal_title", "LEGAL", "more_legal_info", "Links to Velto and Vantor documents.", "legalPressed",
     false},
    {"platformSpecificButton", "more_game_center_title", "GAME CENTER", "more_game_center_info",
     "Leaderboards, achievements, and other players.", "gameCenterPressed", false},
};

}  // namespace

std::shared_ptr<KTMovieClip> XRMoreLayer::moreLayerInterface() const { return mV(); }

void XRMoreLayer::configureWithDictionary(const Value& dictionary) {
    auto root = mV();
    if (!root) return;
    auto self = sharedSelfAs<Object>();
    for (const Button& b : kButtons) {
        auto button = std::dynamic_pointer_cast<KTMovieClip>(root->getChildByName(b.child));
        // A child that is missing or is not a movie clip skips its row only; the other buttons are
        // still set up.
        if (!button) continue;
        shell::setLabelText(button->getChildByName("title_txt"), localized(b.titleKey, b.title));
        const auto info = button->getChildByName("info_txt");
        shell::setLabelText(info, localized(b.infoKey, b.info));
        if (auto label = std::dynamic_pointer_cast<KTLabel>(info)) label->setVerticalAlignment(0);
        // Support and feedback get the whole view dictionary, for example {"playerLevel": 12},
        // which reaches their handlers as params. The other rows are bound with an absent value.
        settings::bindClick(button, self, b.handler, b.withParams ? dictionary : Value());
    }
    if (auto last = root->getChildByName("platformSpecificButton")) {
        // The drop is measured from the present position, so this step expects to run once per
        // built view: y = -900 becomes -909, and a second run would make it -918.
        last->setPosition({last->position().x, last->position().y - kPlatformButtonDrop});
    }
    if (auto d = baseDelegate()) {
        d->baseLayerSetScrollContentHeightAndGotoOrigin(this, kContentHeight, true);
        d->baseLayerSetTitleString(this, localized("more_title", "MORE"));
    }
}

// The common press sound; without a delegate the press stays silent.
void XRMoreLayer::click() {
    if (auto d = baseDelegate()) d->baseLayerPlaySound(this, "click");
}

// Opens a destination that needs nothing but its identifier. Destinations with parameters call the
// delegate directly instead.
void XRMoreLayer::ask(const char* identifier) {
    if (auto d = baseDelegate()) d->baseLayerGetSceneInformation(this, Value(identifier));
    click();
}

void XRMoreLayer::profilePressed() {
    auto d = baseDelegate();
    if (!d) return;
    // The values are texts, "false" and "0" included, not a boolean and a number. This press has
    // its own slide sound, so it does not go through click().
    d->baseLayerGetSceneInformationWithParams(
        this, Value("XRProfileLayer"),
        Value::dictionary({{Value("money"), Value("false")}, {Value("type"), Value("all")}, {Value("target_pid"), Value("0")}}));
    d->baseLayerPlaySound(this, "UI_slides_in");
}

// Cannot use ask(), because the layer must also be told which identifier to show.
void XRMoreLayer::cratesPressed() {
    if (auto d = baseDelegate())
        d->dontUseBaseLayerDontUseThisSceneIdWithParams(
            this, "XROracleLayer", Value::dictionary({{Value("identifier"), Value("oracleCrateDynamic")}}));
    click();
}

// These five differ only in the identifier; popups and full layers go through the same delegate
// request.
void XRMoreLayer::bankPressed() { ask("XRBankPopup"); }
void XRMoreLayer::techPressed() { ask("XRTechLabLayer"); }
void XRMoreLayer::healPressed() { ask("XRHealPopup"); }
void XRMoreLayer::helpPressed() { ask("XRSettingsHelpPopup"); }
void XRMoreLayer::settingsPressed() { ask("XRSettingsPopup"); }

// Passes on the dictionary that configureWithDictionary bound to the button; the clip itself is
// not used.
void XRMoreLayer::supportPressedWithParams(const Value&, const Value& params) {
    if (auto d = baseDelegate()) d->dontUseBaseLayerDontUseThisPopupIdWithParams(this, "XRSettingsFAQPopup", params);
    click();
}

// Takes the same path as support, with the same dictionary, and differs only in the popup it
// names.
void XRMoreLayer::feedbackPressedWithParams(const Value&, const Value& params) {
    if (auto d = baseDelegate()) d->dontUseBaseLayerDontUseThisPopupIdWithParams(this, "XRSettingsFeedbackPopup", params);
    click();
}

// The popup's content comes from a helper shared with the settings code, so changes to its text
// belong there.
void XRMoreLayer::forumsPressed() {
    if (auto d = baseDelegate()) d->baseLayerShowGenericPopup(this, settings::forumPopupDictionary());
    click();
}

// Has two routes. With a Game Center user hash it submits the transfer action at once; without one
// it asks the delegate to log the player in, and the transfer itself is not submitted by this
// press.
void XRMoreLayer::transferPressed() {
    // Played first because both routes below can return early.
    click();
    auto kit = KTGameKit::gameKit();
    const auto hash = kit ? kit->userIdHash() : std::nullopt;
    if (hash) {
        // Once a hash is known the log-in route is not tried, even when there is no factory to
        // take the action.
        if (auto f = factory())
            f->submitUserActionWithParams(Value("XRAccountTransferCharacterSelect"),
                                          Value::dictionary({{Value("account_hash"), Value(AppController::printedHash(*hash))}}));
        return;
    }
    auto d = baseDelegate();
    if (!d) return;
    Error error;
    // The error is read only after the log-in call returned false. Just code 103, no login screen
    // available, is reported to the factory; other failures end here quietly.
    if (!d->baseLayerLogIntoGameKitWithError(this, &error) && error.code() == kNoLoginScreenError) {
        if (auto f = factory()) f->submitUserActionWithParams(Value("game_kit_login_screen_not_displayed"), Value());
    }
}

void XRMoreLayer::logOutPressed() {
    // logout() is called on the server-backed factory type, hence the cast. With another factory,
    // or none, only the sound plays.
    if (auto f = std::dynamic_pointer_cast<KTServerDataFactory>(factory())) f->logout();
    click();
}

void XRMoreLayer::legalPressed() {
    if (auto d = baseDelegate()) d->dontUseBaseLayerDontUseThisPopupIdWithParams(this, "XRLegalPopup", Value());
    click();
}

// Talks to the Game Center wrapper directly, with no delegate and no click sound, and does nothing
// when there is no wrapper.
void XRMoreLayer::gameCenterPressed() {
    if (auto kit = KTGameKit::gameKit()) kit->showGameCenter();
}
