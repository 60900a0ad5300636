/*
 * Fills in the texts and buttons of two popups and carries out their taps. The feedback popup
 * opens an outside address by itself and then closes. The legal popup builds its list of documents
 * in a scroll pane and leaves the opening to a confirmation popup, to which it hands the address.
 * Closing goes through a delegate in both, and without one nothing closes.
 */
#include "game/shell/XRFeedbackPopups.h"

#include "framework/display/input/KTScrollPane.h"
#include "game/data/XRDataSettings.h"
#include "game/data/XRDefines.h"
#include "game/data/XRViewData.h"
#include "game/shell/XRSettingsShared.h"
#include "platform/app/SystemEvents.h"
#include "platform/foundation/Handlers.h"

// These strings are the selectors bound to the buttons in the configure methods, so both ends have
// to change together.
XR_HANDLERS(XRSettingsFeedbackPopup, XR_HANDLER("actionClose", actionClose), XR_HANDLER("actionLike", actionLike),
            XR_HANDLER("actionProblem:withParams:", actionProblemWithParams));
XR_HANDLERS(XRLegalPopup, XR_HANDLER("pressClose:params:", pressCloseParams),
            XR_HANDLER("plankPressed:withParams:", plankPressedWithParams));

using XRViewData::localized;

// ---- feedback ----------------------------------------------------------------------------------

std::shared_ptr<KTMovieClip> XRSettingsFeedbackPopup::scaledContents() { return settings::clipAt(mV(), "background"); }
std::shared_ptr<KTMovieClip> XRSettingsFeedbackPopup::centeredContents() {
    return settings::clipAt(mV(), "centered_contents");
}

// The delegate set on the popup comes first. If it has expired, was never set or is of another
// type, the base delegate stands in.
std::shared_ptr<KTLayerBaseDelegate> XRSettingsFeedbackPopup::settingsFeedbackPopupDelegate() const {
    if (auto d = std::dynamic_pointer_cast<KTLayerBaseDelegate>(delegate_.lock())) return d;
    return baseDelegate();
}

void XRSettingsFeedbackPopup::configureWithDictionary(const Value& dictionary) {
    auto popup = settings::clipAt(mV(), "centered_contents|popup");
    auto self = sharedSelfAs<Object>();
    settings::bindClickAt(popup, "close_btn", self, "actionClose");
    settings::bindClickAt(popup, "like_btn", self, "actionLike");
    // The popup's own dictionary travels with the button and comes back as the params of
    // actionProblemWithParams, which builds the mail address from it.
    settings::bindClickAt(popup, "problem_btn", self, "actionProblem:withParams:", dictionary);
    settings::setTextAt(popup, "like_btn|btn|txt", localized("feedback_popup_like_button_label_caps", "I LIKE THIS APP!"));
    settings::setTextAt(popup, "problem_btn|btn|txt",
                        localized("feedback_popup_problem_button_label_caps", "THERE IS A PROBLEM..."));
    settings::setTextAt(popup, "title", localized("feedback_popup_title_caps", "FEEDBACK"));
    settings::setTextAt(popup, "txt", localized("feedback_popup_bubble_text", "Hi! Do you like\nthis App?"));
}

void XRSettingsFeedbackPopup::actionClose() {
    auto d = settingsFeedbackPopupDelegate();
    if (!d) return;
    d->baseLayerPlaySound(this, "cancel_and_back_button_press");
    d->basePopupCloseWithAnimationEnd(this, Value("close"), Value());
}

void XRSettingsFeedbackPopup::actionLike() {
    // An address from XRDefines takes precedence over the one in XRDataSettings. The page is
    // opened before the close, so it opens even when there is no delegate to close the popup.
    app::SystemServices::openURL(XRDefines::reviewUrl().value_or(XRDataSettings::reviewUrl()));
    actionClose();
}

void XRSettingsFeedbackPopup::actionProblemWithParams(const Value&, const Value& params) {
    app::SystemServices::openURL(settings::supportMailUrl(params));
    actionClose();
}

// ---- legal -------------------------------------------------------------------------------------

std::shared_ptr<KTMovieClip> XRLegalPopup::centeredContents() { return settings::clipAt(mV(), "centered_contents"); }
std::shared_ptr<KTMovieClip> XRLegalPopup::holder() const { return settings::clipAt(mV(), "centered_contents|popup|holder"); }

void XRLegalPopup::configureWithDictionary(const Value&) {
    auto popup = settings::clipAt(mV(), "centered_contents|popup");
    settings::setTextAt(popup, "name_txt", localized("legal_popup_title", "LEGAL"));
    auto pane = holder();
    auto self = sharedSelfAs<Object>();
    if (pane) {
        // The pane must not work out its own size, because the content height is set by hand once
        // the rows are in.
        pane->setScrollAutoSize(false);
        pane->setScrollRubberBanding(true);
    }
    settings::bindClickAt(popup, "close_btn", self, "pressClose:params:");
    struct Row {
        const char* child;
        const char* key;
        const char* title;
        std::string url;
    };
    const Row rows[] = {
        {"tos", "legal_popup_tos_title", "ToS", XRDataSettings::legalTermsUrl()},
        {"eula", "legal_popup_eula_title", "EULA", XRDataSettings::legalLicenceUrl()},
        {"pp", "legal_popup_pp_title", "PP", XRDataSettings::legalPrivacyUrl()},
        {"vantor", "legal_popup_vantor_title", "VANTOR", XRDataSettings::legalLicensorUrl()},
    };
    int index = 0;
    for (const Row& row : rows) {
        // Rows run from 0 towards negative y: 0, -53.35, -106.7 and -160.05 for the four. The
        // index advances before the plank is checked, so a plank that fails to load leaves a gap
        // and the others keep their places.
        const float y = -kRowSpacing * static_cast<float>(index++);
        auto plank = std::dynamic_pointer_cast<KTMovieClip>(getAssetForLinkName("plank_legal"));
        if (!plank) continue;
        settings::setTextAt(plank, "txt", localized(row.key, row.title));
        plank->setPosition({0, y});
        // Each plank carries its own address in the click params, so one handler serves all the
        // rows.
        settings::bindClickAt(plank, "btn", self, "plankPressed:withParams:",
                              Value::dictionary({{Value("url"), Value(row.url)}}));
        if (pane) pane->addChildWithName(plank, row.child);
    }
    // The height is a constant and does not follow the table: four rows take 213.4, and
    // kContentHeight of 225.4 leaves 12 over. Adding a row means raising it too, or the last one
    // falls outside the scrolled area.
    if (pane) KTScrollPane::forceScrollContentSize(*pane, {0, kContentHeight}, true);
}

void XRLegalPopup::pressCloseParams(const Value&, const Value&) {
    auto d = baseDelegate();
    if (!d) return;
    d->baseLayerPlayGenericClick(this);
    d->basePopupCloseWithAnimationEnd(this, Value("close"), Value());
}

void XRLegalPopup::plankPressedWithParams(const Value&, const Value& params) {
    auto d = baseDelegate();
    if (!d) return;
    // The address goes along as "close_redirect" and is not opened here. This popup stays open
    // beneath the question.
    d->baseLayerShowGenericPopup(
        this, Value::dictionary({{Value("close_redirect"), params.objectForKey("url")},
                                 {Value("title"), Value(localized("legal_popup_pop_title", "VISIT PAGE"))},
                                 {Value("message"), Value(localized("legal_popup_pop_body",
                                                                    "Would you like to exit the game and visit this document?"))},
                                 {Value("show_buttons"), Value(true)}}));
    d->baseLayerPlaySound(this, "click");
}
