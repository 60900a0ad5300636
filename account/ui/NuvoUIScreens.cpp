/*
 * Signs a user in to a Velto account in one of three ways: with a typed email and password, by
 * retrying the session's current token, or by registering. A form's submit action switches to the
 * busy group, checks the entry locally and then starts a session request. Its completion either
 * maps the backend's error code to a localised message and a field, or hides the account UI.
 * Completions and timers hold their controller weakly, so it can be destroyed while work is
 * pending. The token retry screen also tests finished_, so that an answer arriving after a cancel
 * is dropped.
 */
#include "account/ui/NuvoUIScreens.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <cmath>

#include "account/ApiClient.h"
#include "account/Errors.h"
#include "account/Services.h"
#include "account/Settings.h"
#include "account/ui/NuvoConstants.h"
#include "platform/foundation/Clock.h"
#include <ctime>
#include "platform/foundation/Handlers.h"
#include "platform/views/Window.h"



namespace {

// The common way out of these screens: success, cancel, the close button and a token login that
// may not be retried all end here.
void hideVeltoAccountUI() { account::AccountSession::hideUI(); }

// The backend's own words for the log, else the error's description.
std::string backendMessage(const Error& error) {
    const Value object = account::hoxaObject(error);
    const Value message = object["message"];
    return message.isNil() ? error.localizedDescription() : message.stringValue();
}

// The accessibility value is set together with the title, so the two cannot drift apart when a
// text is replaced.
void titled(views::Button& button, const std::string& title) {
    button.setTitle(title);
    button.setAccessibilityValue(button.title());
}

// Also meant for text that changes while the screen is up, such as the attempt count: setting only
// the label would leave the old text as its accessibility value.
void texted(views::Label& label, const std::string& text) {
    label.setText(text);
    label.setAccessibilityValue(text);
}

}  // namespace

// ---- log-in -------------------------------------------------------------------------------------

std::map<int, std::vector<views::ViewPtr>> NuvoUIVeltoAccountLoginController::viewToggleDictionary() {
    // Group 0 (idle) and group 2 (after an error) list the same buttons, and group 1 (request
    // running) has only the spinner. forgotPasswordButton is in no group. cancelButton and
    // activityView are inherited members, not made by this class.
    std::vector<views::ViewPtr> ready{logInButton, cancelButton, createAccountButton};
    return {{0, ready}, {1, {activityView}}, {2, ready}};
}

// Makes this screen's own buttons, runs the base's viewDidLoad and then fills in the localised
// texts. viewToggleDictionary() copies the button pointers, so the buttons have to exist before
// showUIGroup(0).
void NuvoUIVeltoAccountLoginController::viewDidLoad() {
    auto self = shared_from_this();
    logInButton = addButton(self, "logInAction:");
    logInButton->setBackgroundColor(NuvoConstants::darkOrangeColor());
    createAccountButton = addButton(self, "createAccountAction:");
    forgotPasswordButton = addButton(self, "forgotPasswordAction:");
    forgotPasswordButton->setTitleColor(NuvoConstants::lightOrangeColor());
    forgotPasswordButton->setFont("DejaVu Sans", 13);
    NuvoUIVeltoAccountBaseController::viewDidLoad();
    const auto localizer = nuvoUILocalizer();
    account::AnalyticsService::sendScreenView("Login");
    titled(*forgotPasswordButton, localizer.t("velto.nuvo.accountlogin.forgotpassword.text"));
    titled(*logInButton, localizer.t("velto.nuvo.accountlogin.button"));
    titled(*createAccountButton, localizer.t("velto.nuvo.accountlogin.createaccountbutton"));
    nuvo_roundCorners(*logInButton);
    nuvo_buttonify(*createAccountButton);
    showUIGroup(0);
    // Stored now because it is needed only later, when the prompt of forgotPasswordAction is
    // answered.
    forgotPasswordUrl = localizer.t("velto.nuvo.accountlogin.forgotpassword.url");
}

// Stacks the four buttons with gaps of 8 and returns the bottom edge. The last one starts at top +
// 148 and is 30 high, so a top of 200 gives 378. A row added below must raise the returned value
// as well.
float NuvoUIVeltoAccountLoginController::layoutActions(float width, float top) {
    place(*logInButton, {16, top, width - 32, 44});
    place(*createAccountButton, {16, top + 52, width - 32, 40});
    place(*cancelButton, {16, top + 100, width - 32, 40});
    place(*forgotPasswordButton, {16, top + 148, width - 32, 30});
    return top + 178;
}

// The tap is counted only when the sender is the button itself; a call with another sender, or
// none, submits the form without the "Log In" event.
void NuvoUIVeltoAccountLoginController::logInAction(const ObjectPtr& sender) {
    if (sender && sender == logInButton) account::AnalyticsService::sendEvent("Velto Login", "Log In");
    resignResponders();
    hideError();
    showUIGroup(1);
    const std::string email = userEnteredEmail(), password = userEnteredPassword();
    // refuseEntry returns true when a check fails, and then no request is started.
    if (refuseEntry(entryChecks(email, password))) return;
    auto session = nuvoUIAccountSession();
    if (!session) return;
    // A strong pointer here would keep the controller alive for as long as the request runs. If it
    // is gone when the answer comes, the completion returns before touching the UI or sending an
    // event.
    std::weak_ptr<Object> weak = weak_from_this();
    session->loginWithEmail(email, password, [weak](const std::optional<Error>& error) {
        auto self = std::static_pointer_cast<NuvoUIVeltoAccountLoginController>(weak.lock());
        if (!self) return;
        self->showUIGroup(0);
        // Doubles as the label of the closing event: empty on success, the key of the message
        // shown on failure.
        std::string key;
        if (error) {
            // An error without a backend code counts as 0 and so gets the unknown message with no
            // field marked. 5003 and 5006 share one message and point at the password field, while
            // 5009 points at the email field.
            const int code = account::hoxaErrorCode(*error).value_or(0);
            NuvoUIIconTextField* field = nullptr;
            if (code == 5003 || code == 5006) {
                key = "velto.nuvo.accountlogin.error.badcredentials";
                field = self->passwordField.get();
            } else if (code == 5009) {
                key = "velto.nuvo.accountlogin.error.accountconflict";
                field = self->emailField.get();
            } else {
                key = "velto.nuvo.accountlogin.error.unknown";
            }
            self->showError(nuvoUILocalizer().t(key), field);
            self->showUIGroup(2);
            account::Logger::shared().log("Error when logging in to Velto account: " + backendMessage(*error));
        } else {
            account::AnalyticsService::sendScreenView("Login Success");
            hideVeltoAccountUI();
        }
        account::AnalyticsService::sendEvent("Velto Login", error ? "Fail" : "Success", key);
    });
}

// Asks the session to cancel first and hides the UI afterwards. Without a session there is nothing
// to cancel and the UI is simply hidden.
void NuvoUIVeltoAccountLoginController::cancelAction(const ObjectPtr&) {
    account::AnalyticsService::sendEvent("Velto Login", "Cancel");
    if (auto session = nuvoUIAccountSession()) session->cancelLogin();
    hideVeltoAccountUI();
}

// The root controller does the switch of screens. With no root the tap is recorded and the log-in
// form stays.
void NuvoUIVeltoAccountLoginController::createAccountAction(const ObjectPtr&) {
    account::AnalyticsService::sendEvent("Velto Login", "Create Account");
    if (auto* root = veltoAccountRootController()) root->presentRegisterController();
}

// Asks before opening the address; the answer arrives in alertViewClickedButtonAtIndex.
// shared_from_this() gives the object as its base type, so it is cast down to this class before
// the delegate interface is taken from it.
void NuvoUIVeltoAccountLoginController::forgotPasswordAction(const ObjectPtr&) {
    account::AnalyticsService::sendEvent("Velto Login", "Forgot Password");
    const auto localizer = nuvoUILocalizer();
    app::AlertView::create(localizer.t("velto.nuvo.accountlogin.forgotpassword.prompt.title"),
                           localizer.t("velto.nuvo.accountlogin.forgotpassword.prompt.text"),
                           std::dynamic_pointer_cast<app::AlertViewDelegate>(
                               std::static_pointer_cast<NuvoUIVeltoAccountLoginController>(shared_from_this())),
                           localizer.t("velto.nuvo.accountlogin.forgotpassword.prompt.cancel"),
                           {localizer.t("velto.nuvo.accountlogin.forgotpassword.prompt.ok")})
        ->show();
}

// Button 1 opens the address stored by viewDidLoad; another index does nothing here.
void NuvoUIVeltoAccountLoginController::alertViewClickedButtonAtIndex(app::AlertView&, int buttonIndex) {
    if (buttonIndex == 1) nuvoUIOpenURL(forgotPasswordUrl);
}

// These strings have to match the ones given to addButton exactly, colon included, because that
// text is the only link between a button and its method.
XR_HANDLERS(NuvoUIVeltoAccountLoginController, XR_HANDLER("logInAction:", logInAction),
            XR_HANDLER("cancelAction:", cancelAction), XR_HANDLER("createAccountAction:", createAccountAction),
            XR_HANDLER("forgotPasswordAction:", forgotPasswordAction));

// ---- re-login -----------------------------------------------------------------------------------

NuvoUIVeltoAccountReloginController::~NuvoUIVeltoAccountReloginController() { cancelScheduled(); }

// Unlike the log-in form, this screen makes its own spinner and cancel button. It ends with the
// spinner running and the checkmark hidden; handleSuccess later swaps the two.
void NuvoUIVeltoAccountReloginController::viewDidLoad() {
    titleLabel = addLabel(18, true);
    activityView = make<views::ActivityIndicatorView>();
    scrollContentView->addSubview(activityView);
    successCheckmarkView = make<views::ImageView>();
    successCheckmarkView->setImage(nuvo_imageNamed("velto_checkmark"));
    // If the image cannot be found, a green block takes its place, so success still has something
    // to show.
    if (successCheckmarkView->image().empty()) successCheckmarkView->setBackgroundColor(NuvoConstants::successGreenColor());
    nuvo_roundCorners(*successCheckmarkView);
    scrollContentView->addSubview(successCheckmarkView);
    statusLine1Label = addLabel(15);
    statusLine2Label = addLabel(13);
    cancelButton = addButton(shared_from_this(), "cancelAction:");
    NuvoUIVeltoBaseController::viewDidLoad();
    // The first attempt is counted before it starts. This has to come before
    // updateLabelWithNumAttempts(), or the label would begin at 0.
    numAttemptsSoFar = 1;
    account::LocalizationService localizer(nuvoUIAccountSession());
    cancelButton->setTitle(localizer.t("velto.nuvo.accountlogin.cancelbutton"));
    texted(*titleLabel, localizer.t("velto.nuvo.accountrelogin.alert"));
    texted(*statusLine1Label, localizer.t("velto.nuvo.accountrelogin.statusline1"));
    updateLabelWithNumAttempts();
    cancelButton->setAccessibilityValue(cancelButton->title());
    nuvo_buttonify(*cancelButton);
    successCheckmarkView->setHidden(true);
    activityView->setHidden(false);
    activityView->startAnimating();
}

// The spinner and the checkmark share one centred 36 by 36 frame because they are not shown
// together: at width 320 it runs from x 142 to 178. The returned height is the cancel button's
// bottom edge, 222, plus a margin of 16.
float NuvoUIVeltoAccountReloginController::layoutPanel(float width) {
    place(*titleLabel, {16, 16, width - 32, 28});
    place(*activityView, {width / 2 - 18, 56, 36, 36});
    place(*successCheckmarkView, {width / 2 - 18, 56, 36, 36});
    place(*statusLine1Label, {16, 104, width - 32, 40});
    place(*statusLine2Label, {16, 148, width - 32, 22});
    place(*cancelButton, {16, 182, width - 32, 40});
    return 238;
}

// The login starts when the screen appears, not when it loads. finished_ is never reset, so an
// instance that disappeared and comes back is stopped by the live() check in attemptRelogin.
void NuvoUIVeltoAccountReloginController::viewDidAppear(bool animated) {
    NuvoUIVeltoBaseController::viewDidAppear(animated);
    attemptRelogin();
}

void NuvoUIVeltoAccountReloginController::viewDidDisappear(bool animated) {
    NuvoUIVeltoBaseController::viewDidDisappear(animated);
    // The screen has gone: nothing scheduled for it may run.
    finished_ = true;
    cancelScheduled();
}

bool NuvoUIVeltoAccountReloginController::live() const { return !finished_; }

// An id of 0 means nothing is scheduled. Zeroing both lets a second call do nothing, as when
// viewDidDisappear is followed by the destructor.
void NuvoUIVeltoAccountReloginController::cancelScheduled() {
    if (retryTimer_) RunLoop::main().cancel(retryTimer_);
    if (closeTimer_) RunLoop::main().cancel(closeTimer_);
    retryTimer_ = closeTimer_ = 0;
}

// Runs one attempt, called by viewDidAppear or by the retry timer. The id is cleared first because
// a timer that has fired must not be cancelled later or be reported by hasScheduledWork(). Without
// a session, or once the screen is finished, no attempt is made and none is scheduled.
void NuvoUIVeltoAccountReloginController::attemptRelogin() {
    retryTimer_ = 0;
    auto session = nuvoUIAccountSession();
    if (!session || !live()) return;
    std::weak_ptr<Object> weak = weak_from_this();
    session->loginWithCurrentToken([weak](const std::optional<Error>& error, bool retryable) {
        auto self = std::static_pointer_cast<NuvoUIVeltoAccountReloginController>(weak.lock());
        // The weak pointer covers a controller that was destroyed, live() one that still exists
        // but was cancelled or has disappeared. Without the second test a late failure could
        // schedule a new retry for a closed screen.
        if (!self || !self->live()) return;
        if (error) self->handleFailure(retryable);
        else self->handleSuccess();
    });
}

// Doubles from 1 and is capped at 60: counts 1, 2, 6 and 7 give 1, 2, 32 and 60, the last because
// 64 is over the cap. The power is a double, so a huge count becomes infinity, and with it 60,
// instead of overflowing.
double NuvoUIVeltoAccountReloginController::retryDelay(int attemptsSoFar) {
    const double power = std::pow(2.0, attemptsSoFar - 1);
    return power >= 60 ? 60 : power;
}

// Raises the count before the delay is worked out. The first failure turns 1 into 2, so the waits
// are 2, 4, 8, 16 and 32, then 60 from the sixth failure on. The number of retries has no limit
// here: they end with success, a cancel, leaving the screen or a failure that may not be retried.
void NuvoUIVeltoAccountReloginController::handleFailure(bool mayRetry) {
    ++numAttemptsSoFar;
    updateLabelWithNumAttempts();
    if (mayRetry) {
        std::weak_ptr<Object> weak = weak_from_this();
        // The id is kept so that a cancel or the screen's disappearance can withdraw the waiting
        // retry.
        retryTimer_ = RunLoop::main().after(retryDelay(numAttemptsSoFar), [weak] {
            if (auto self = std::static_pointer_cast<NuvoUIVeltoAccountReloginController>(weak.lock()))
                self->attemptRelogin();
        });
        return;
    }
    account::AnalyticsService::sendEvent("Velto Relogin", "Too Much Fail");
    // Set before cancelLogin(), so that a completion called in the course of cancelling fails its
    // live() check instead of coming back here.
    finished_ = true;
    if (auto session = nuvoUIAccountSession()) session->cancelLogin();
    hideVeltoAccountUI();
}

// Shows the outcome briefly before closing. The cancel button is hidden along with the spinner,
// which leaves the timer below to close the screen.
void NuvoUIVeltoAccountReloginController::handleSuccess() {
    account::AnalyticsService::sendEvent("Velto Relogin", "Success");
    activityView->setHidden(true);
    statusLine2Label->setHidden(true);
    cancelButton->setHidden(true);
    successCheckmarkView->setHidden(false);
    texted(*statusLine1Label, account::LocalizationService(nuvoUIAccountSession()).t("velto.nuvo.accountrelogin.success"));
    statusLine1Label->setTextColor(NuvoConstants::successGreenColor());
    std::weak_ptr<Object> weak = weak_from_this();
    // If the screen disappears before this fires, viewDidDisappear cancels it, so the account UI
    // is not hidden a second time by an old timer.
    closeTimer_ = RunLoop::main().after(1.0, [weak] {
        auto self = std::static_pointer_cast<NuvoUIVeltoAccountReloginController>(weak.lock());
        if (!self || !self->live()) return;
        self->closeTimer_ = 0;
        self->finished_ = true;
        hideVeltoAccountUI();
    });
}

// The count is handed to the localizer under the name "numAttempts" instead of being appended,
// which leaves its place in the sentence to the translated text.
void NuvoUIVeltoAccountReloginController::updateLabelWithNumAttempts() {
    account::LocalizationService localizer(nuvoUIAccountSession());
    texted(*statusLine2Label, localizer.t("velto.nuvo.accountrelogin.statusline2",
                                          Value::dictionary({{"numAttempts", numAttemptsSoFar}})));
}

void NuvoUIVeltoAccountReloginController::cancelAction(const ObjectPtr&) {
    account::AnalyticsService::sendEvent("Velto Relogin", "Cancel");
    // The order matters: with finished_ set and the timers cancelled first, neither a completion
    // triggered by cancelLogin() nor a waiting retry can start the login again.
    finished_ = true;
    cancelScheduled();
    if (auto session = nuvoUIAccountSession()) session->cancelLogin();
    hideVeltoAccountUI();
}

XR_HANDLERS(NuvoUIVeltoAccountReloginController, XR_HANDLER("cancelAction:", cancelAction));

// ---- logged in ----------------------------------------------------------------------------------

void NuvoUIVeltoAccountLoggedInController::viewDidLoad() {
    loggedInLabel = addLabel(18, true);
    emailLabel = addLabel(15);
    emailLabel->setTextColor(NuvoConstants::lightOrangeColor());
    closeButton = addButton(shared_from_this(), "closeAction:");
    NuvoUIVeltoBaseController::viewDidLoad();
    const auto localizer = nuvoUILocalizer();
    texted(*loggedInLabel, localizer.t("velto.nuvo.accountloggedin.text"));
    titled(*closeButton, localizer.t("velto.nuvo.accountloggedin.closebutton"));
    nuvo_buttonify(*closeButton);
    auto session = nuvoUIAccountSession();
    // With no session or an empty email the label is left without text, while layoutPanel still
    // reserves its row.
    if (session && !session->email().empty()) texted(*emailLabel, session->email());
}

// The height is the close button's bottom edge, 114 + 40 = 154, plus a margin of 16.
float NuvoUIVeltoAccountLoggedInController::layoutPanel(float width) {
    place(*loggedInLabel, {16, 16, width - 32, 50});
    place(*emailLabel, {16, 74, width - 32, 24});
    place(*closeButton, {16, 114, width - 32, 40});
    return 170;
}

void NuvoUIVeltoAccountLoggedInController::closeAction(const ObjectPtr&) { hideVeltoAccountUI(); }

XR_HANDLERS(NuvoUIVeltoAccountLoggedInController, XR_HANDLER("closeAction:", closeAction));

// ---- year picker --------------------------------------------------------------------------------

NuvoUIYearPicker::NuvoUIYearPicker() {
    // The callbacks are stored in the picker itself, so those that need it capture a bare this. A
    // shared pointer there would form a cycle and the picker would never be freed.
    numberOfRows = [] { return kRows; };
    titleForRow = [this](int row) { return row == 0 ? std::string() : std::to_string(yearFromRow(row)); };
    // The blank row reports nothing, so scrolling back to it leaves a year already chosen in the
    // field.
    didSelectRow = [this](int row) {
        if (row == 0) return;
        if (auto d = yearDelegate.lock()) d->didSelectYear(yearFromRow(selectedRow()));
    };
}

// The delegate is weak because the registration controller owns the picker, and two strong
// pointers would keep both alive. It is set after construction, which works because the callback
// locks it only when a row is picked.
std::shared_ptr<NuvoUIYearPicker> NuvoUIYearPicker::yearPickerViewWithDelegate(
    std::weak_ptr<NuvoUIYearPickerDelegate> delegate) {
    auto picker = make<NuvoUIYearPicker>();
    picker->yearDelegate = std::move(delegate);
    return picker;
}

// With the clock in 2024, row 1 is 2024, row 2 is 2023 and the last row, 149, is 1876. The clock
// is read on every call, so the list follows a change of year.
int NuvoUIYearPicker::yearFromRow(int row) const {
    if (row <= 0) return 0;
    // The Gregorian year of the calendar clock now.
    const std::time_t now = static_cast<std::time_t>(secondsSince1970());
    std::tm parts{};
    // gmtime_r breaks the time down in UTC, so a new year enters the list at midnight UTC, not at
    // local midnight. tm_year counts from 1900.
    gmtime_r(&now, &parts);
    return parts.tm_year + 1900 - row + 1;
}

// ---- terms of service ---------------------------------------------------------------------------

views::ViewPtr NuvoUITermsOfServiceController::loadView() {
    // Builds the views without their texts, which viewDidLoad adds. layOut uses the label and
    // button made here, so the view must be loaded first; the registration screen does that by
    // asking for view() before any layout.
    auto view = make<views::View>();
    tosAgreementLabel = make<NuvoUIFluidLabel>();
    tosAgreementLabel->setFont("DejaVu Sans", 12);
    tosAgreementLabel->setTextColor(NuvoConstants::mediumGreyColor());
    tosAgreementLabel->setAlignment(gfx::TextAlignment::Center);
    tosAgreementLabel->setNumberOfLines(0);
    view->addSubview(tosAgreementLabel);
    tosButton = make<views::Button>();
    tosButton->setFont("DejaVu Sans-Bold", 13);
    tosButton->setTitleColor(NuvoConstants::lightOrangeColor());
    tosButton->addTarget(shared_from_this(), "goToTermsOfService:");
    view->addSubview(tosButton);
    return view;
}

void NuvoUITermsOfServiceController::viewDidLoad() {
    ViewController::viewDidLoad();
    // Kept as a member because goToTermsOfService takes the prompt's texts from it, so that method
    // depends on viewDidLoad having run.
    localizer = std::make_unique<account::LocalizationService>(nuvoUILocalizer());
    titled(*tosButton, localizer->t("velto.nuvo.rewards.termsofservice.title"));
    tosUrl = localizer->t("velto.nuvo.rewards.termsofservice.url");
    texted(*tosAgreementLabel, localizer->t("velto.nuvo.rewards.termsofservice.agreement"));
}

// The label takes 34 and the button 26 from y 36, ending at 62; the 64 returned leaves 2 below.
// The registration screen adds this to its own height.
float NuvoUITermsOfServiceController::layOut(float width) {
    tosAgreementLabel->setFrame({0, 0, width, 34});
    tosButton->setFrame({0, 36, width, 26});
    return 64;
}

// Recorded under "Create Account", the same category the registration screen uses, since this
// section is shown inside it.
void NuvoUITermsOfServiceController::goToTermsOfService(const ObjectPtr&) {
    account::AnalyticsService::sendEvent("Create Account", "TOS Link");
    app::AlertView::create(localizer->t("velto.nuvo.rewards.termsofservice.prompt.title"),
                           localizer->t("velto.nuvo.rewards.termsofservice.prompt.text"),
                           std::dynamic_pointer_cast<app::AlertViewDelegate>(
                               std::static_pointer_cast<NuvoUITermsOfServiceController>(shared_from_this())),
                           localizer->t("velto.nuvo.rewards.termsofservice.prompt.cancel"),
                           {localizer->t("velto.nuvo.rewards.termsofservice.prompt.ok")})
        ->show();
}

// Button 1 goes on to the address read in viewDidLoad; another index just leaves the form as it
// was.
void NuvoUITermsOfServiceController::alertViewClickedButtonAtIndex(app::AlertView&, int buttonIndex) {
    if (buttonIndex == 1) nuvoUIOpenURL(tosUrl);
}

XR_HANDLERS(NuvoUITermsOfServiceController, XR_HANDLER("goToTermsOfService:", goToTermsOfService));

// ---- registration -------------------------------------------------------------------------------

NuvoUIVeltoAccountRegistrationController::~NuvoUIVeltoAccountRegistrationController() {
    // The helper exists only after setupBirthdayUI, so a controller whose view was never loaded
    // has none to unregister.
    if (birthdayKeyboardHelper) birthdayKeyboardHelper->unregisterForKeyboardNotifications();
    birthYearPicker.reset();
}

std::map<int, std::vector<views::ViewPtr>> NuvoUIVeltoAccountRegistrationController::viewToggleDictionary() {
    std::vector<views::ViewPtr> ready{switchToLogInButton, cancelButton, registerButton};
    return {{0, ready}, {1, {activityView}}, {2, ready}};
}

// Builds this form's extra views, runs the base's viewDidLoad and then sets texts and initial
// state. setupBirthdayUI comes last because it works on birthdayField, made here, and on the
// inherited scrollView and passwordField.
void NuvoUIVeltoAccountRegistrationController::viewDidLoad() {
    auto self = shared_from_this();
    birthdayWrapperView = make<views::View>();
    scrollContentView->addSubview(birthdayWrapperView);
    birthdayField = make<NuvoUIIconTextField>();
    birthdayField->setFont("DejaVu Sans", 16);
    birthdayWrapperView->addSubview(birthdayField);
    optInArea = make<views::View>();
    // The controller owns optInArea, which holds the recogniser and this closure, so a strong
    // capture would be a cycle.
    optInArea->addGestureRecognizer(std::make_shared<views::TapGestureRecognizer>([weak = weak_from_this()](auto&) {
        if (auto me = std::static_pointer_cast<NuvoUIVeltoAccountRegistrationController>(weak.lock()))
            me->toggleCheckboxAction(me->optInArea);
    }));
    scrollContentView->addSubview(optInArea);
    selectedCheckbox = make<views::ImageView>();
    selectedCheckbox->setImage(nuvo_imageNamed("velto_checkbox_selected"));
    if (selectedCheckbox->image().empty()) selectedCheckbox->setBackgroundColor(NuvoConstants::darkOrangeColor());
    unselectedCheckbox = make<views::ImageView>();
    unselectedCheckbox->setImage(nuvo_imageNamed("velto_checkbox"));
    if (unselectedCheckbox->image().empty()) {
        unselectedCheckbox->setBorderColor(NuvoConstants::mediumGreyColor());
        unselectedCheckbox->setBorderWidth(2);
    }
    optInLabel = make<views::Label>();
    optInLabel->setFont("DejaVu Sans", 13);
    optInLabel->setTextColor(NuvoConstants::bodyTextColor());
    optInLabel->setNumberOfLines(0);
    // The images and the label take no touches themselves, so a tap anywhere in the row goes to
    // optInArea and its recogniser.
    for (auto v : std::initializer_list<views::ViewPtr>{selectedCheckbox, unselectedCheckbox, optInLabel}) {
        v->setUserInteractionEnabled(false);
        optInArea->addSubview(v);
    }
    registerButton = addButton(self, "registerAction:");
    registerButton->setBackgroundColor(NuvoConstants::darkOrangeColor());
    switchToLogInButton = addButton(self, "switchToLogInAction:");
    termsOfService = make<NuvoUITermsOfServiceController>();
    scrollContentView->addSubview(termsOfService->view());

    NuvoUIVeltoAccountBaseController::viewDidLoad();
    const auto localizer = nuvoUILocalizer();
    account::AnalyticsService::sendScreenView("Create Account");
    // The form starts opted in. isOptedIn() reads the choice from these hidden flags, so exactly
    // one of the two images must be visible at any time.
    selectedCheckbox->setHidden(false);
    unselectedCheckbox->setHidden(true);
    birthdayField->decorateWithPlaceholderText(localizer.t("velto.nuvo.accountcreate.birthday"));
    texted(*optInLabel, localizer.t("velto.nuvo.accountcreate.marketingemail.checkbox"));
    titled(*registerButton, localizer.t("velto.nuvo.accountcreate.button"));
    titled(*switchToLogInButton, localizer.t("velto.nuvo.accountcreate.haveaccountbutton"));
    birthdayField->setDelegate(std::dynamic_pointer_cast<views::TextFieldDelegate>(
        std::static_pointer_cast<NuvoUIVeltoAccountRegistrationController>(self)));
    nuvo_roundCorners(*registerButton);
    nuvo_buttonify(*switchToLogInButton);
    showUIGroup(0);
    setupBirthdayUI();
}

// Prepares the year picker and its toolbar once; textFieldDidBeginEditing puts them on screen.
// They are made even if no birthday is asked for, since that is decided only at the end.
void NuvoUIVeltoAccountRegistrationController::setupBirthdayUI() {
    birthdayKeyboardHelper =
        NuvoUIKeyboardOverlapHelper::keyboardUtilWithScrollViewTargetControllerView(scrollView, birthdayField, view());
    birthYearPicker = NuvoUIYearPicker::yearPickerViewWithDelegate(std::dynamic_pointer_cast<NuvoUIYearPickerDelegate>(
        std::static_pointer_cast<NuvoUIVeltoAccountRegistrationController>(shared_from_this())));
    birthYearPicker->setBackgroundColor(views::Color::white());
    birthdayToolbar = make<views::Toolbar>();
    birthdayToolbar->setBackgroundColor(views::Color::white());
    birthdayToolbar->sizeToFit();
    birthdayToolbar->setTintColor(NuvoConstants::darkOrangeColor());
    auto heading = make<NuvoUIFluidLabel>();
    heading->setTextColor(NuvoConstants::darkOrangeColor());
    heading->setFrame({0, 0, 0, 50});
    heading->setNumberOfLines(0);
    heading->setAlignment(gfx::TextAlignment::Left);
    heading->setText(account::LocalizationService(nuvoUIAccountSession()).t("velto.nuvo.accountcreate.birthday.heading"));
    // Passes the label's own size back in, so only the typeface changes.
    heading->setFont("DejaVu Sans-Bold", heading->fontSize());
    std::weak_ptr<Object> weak = weak_from_this();
    // The heading gets a width of 230 and the flexible space pushes Done to the far side. Done's
    // callback is weak because the controller owns the toolbar that holds it.
    birthdayToolbar->setItems({{views::BarButtonItem::Custom, heading, 230, {}},
                               {views::BarButtonItem::FlexibleSpace, nullptr, 0, {}},
                               {views::BarButtonItem::Done, nullptr, 0, [weak] {
                                    if (auto self = std::static_pointer_cast<NuvoUIVeltoAccountRegistrationController>(weak.lock()))
                                        self->closeBirthdateInputAction();
                                }}});
    birthdayField->setInputView(birthYearPicker);
    birthdayField->setInputAccessoryView(birthdayToolbar);
    auto config = account::ConfigService::shared().veltoAccountsConfig();
    // When the config does not ask for a birthday, the field is hidden, the missing-year check in
    // registerAction is off and an empty field is sent as year 0.
    showBirthdayCollection(config["accountAskBirthday"].boolValue());
}

// Giving up focus is enough to close the picker: textFieldDidEndEditing then removes it and the
// toolbar.
void NuvoUIVeltoAccountRegistrationController::closeBirthdateInputAction() { birthdayField->resignFirstResponder(); }

// The year is kept only as the field's text; registerAction parses it back with birthYearFromText.
void NuvoUIVeltoAccountRegistrationController::didSelectYear(int year) { birthdayField->setText(std::to_string(year)); }

// Without the birthday field the opt-in row moves up by 44, the field's height, which is the
// difference between 12 and -32. The password field's return key changes too, to match what
// textFieldShouldReturn does with it.
void NuvoUIVeltoAccountRegistrationController::showBirthdayCollection(bool ask) {
    passwordField->setReturnKeyType(ask ? views::kReturnNext : views::kReturnDone);
    birthdayWrapperView->setHidden(!ask);
    optInTopConstraint.setConstant(ask ? 12 : -32);
}

// The second line reads the flag the first has just set. Opted in, the unselected image is hidden,
// so the selected one becomes hidden and the unselected one visible; the next tap reverses both.
void NuvoUIVeltoAccountRegistrationController::toggleCheckboxAction(const ObjectPtr&) {
    selectedCheckbox->setHidden(unselectedCheckbox->isHidden());
    unselectedCheckbox->setHidden(!selectedCheckbox->isHidden());
}

// The pattern is compiled once and shared by later calls; if that failed, it is null and no text
// is accepted. "1990" gives 1990, while an empty text, "199" and "19900" give none.
std::optional<int> NuvoUIVeltoAccountRegistrationController::birthYearFromText(const std::string& text) {
    static const std::unique_ptr<icu::RegexPattern> pattern = [] {
        UErrorCode status = U_ZERO_ERROR;
        UParseError parseError;
        std::unique_ptr<icu::RegexPattern> compiled(
            icu::RegexPattern::compile(icu::UnicodeString::fromUTF8("^[\\d]{4}$"), 0, parseError, status));
        return U_SUCCESS(status) ? std::move(compiled) : nullptr;
    }();
    if (text.empty() || !pattern) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    // A named variable because an ICU matcher refers to its input without copying it, so the
    // string has to outlive the matcher. A temporary would be gone before find() runs.
    const icu::UnicodeString input = icu::UnicodeString::fromUTF8(text);
    std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(input, status));
    // A failed status ends the loop before the matcher is used, so a matcher that could not be
    // made counts as no match.
    int matches = 0;
    while (U_SUCCESS(status) && matcher->find(status)) ++matches;
    if (matches != 1) return std::nullopt;
    return std::stoi(text);
}

void NuvoUIVeltoAccountRegistrationController::registerAction(const ObjectPtr&) {
    // Captured by the completion as well, so the success event reports the choice made at
    // submission even if the checkbox were changed since.
    const std::string optLabel = isOptedIn() ? "Opt In" : "Opt Out";
    account::AnalyticsService::sendEvent("Create Account", "Create Account", optLabel);
    resignResponders();
    birthdayField->resignFirstResponder();
    hideError();
    showUIGroup(1);
    const std::string email = userEnteredEmail(), password = userEnteredPassword();
    const std::optional<int> year = birthYearFromText(birthdayField->text());
    std::vector<EntryCheck> checks = entryChecks(email, password);
    // An entry's first value is true when the check fails. A missing year matters only while the
    // birthday field is visible; a hidden field must not block the form.
    checks.push_back({!birthdayWrapperView->isHidden() && !year, "velto.nuvo.accountcreate.error.missingbirthday",
                      birthdayField.get()});
    // The lockout is tested here too, so a locked-out player is refused before any request is
    // made, with the same message as backend code 5002.
    checks.push_back({account::AccountSession::isPlayerLockedOut(), "velto.nuvo.accountcreate.error.tooyoung",
                      birthdayField.get()});
    if (refuseEntry(checks)) return;
    auto session = nuvoUIAccountSession();
    if (!session) return;
    std::weak_ptr<Object> weak = weak_from_this();
    session->registerWithEmail(email, password, isOptedIn(), year.value_or(0), [weak, optLabel](const std::optional<Error>& error) {
        auto self = std::static_pointer_cast<NuvoUIVeltoAccountRegistrationController>(weak.lock());
        if (!self) return;
        std::string key;
        if (error) {
            const int code = account::hoxaErrorCode(*error).value_or(0);
            NuvoUIIconTextField* field = nullptr;
            // The codes are read differently from the log-in form: 5006 is an invalid password
            // here but bad credentials there. An unlisted code, or none at all, gets the unknown
            // message and marks no field.
            switch (code) {
                case 5001: key = "velto.nuvo.accountcreate.error.duplicateuser", field = self->emailField.get(); break;
                case 5002: key = "velto.nuvo.accountcreate.error.tooyoung", field = self->birthdayField.get(); break;
                case 5006: key = "velto.nuvo.accountcreate.error.invalidpassword", field = self->passwordField.get(); break;
                case 5007: key = "velto.nuvo.accountcreate.error.invalidemail", field = self->emailField.get(); break;
                case 5009: key = "velto.nuvo.accountcreate.error.accountconflict", field = self->emailField.get(); break;
                default: key = "velto.nuvo.accountcreate.error.unknown"; break;
            }
            self->showError(nuvoUILocalizer().t(key), field);
            self->showUIGroup(2);
            account::Logger::shared().log("Error when creating Velto account: " + backendMessage(*error));
        } else {
            self->showUIGroup(0);
            account::AnalyticsService::sendScreenView("Create Account Success");
            hideVeltoAccountUI();
        }
        // A failure is labelled with the message key, a success with the opt-in choice.
        account::AnalyticsService::sendEvent("Create Account", error ? "Fail" : "Success", error ? key : optLabel);
    });
}

// Brings the buttons back with each error shown through this method, so the form does not stay on
// the spinner that registerAction turned on.
void NuvoUIVeltoAccountRegistrationController::showError(const std::string& message, NuvoUIIconTextField* field) {
    NuvoUIVeltoAccountBaseController::showError(message, field);
    showUIGroup(2);
}

// The event is sent only for a tap on the button, but the login is cancelled and the UI hidden
// whoever calls.
void NuvoUIVeltoAccountRegistrationController::cancelAction(const ObjectPtr& sender) {
    if (sender && sender == cancelButton) account::AnalyticsService::sendEvent("Create Account", "Cancel");
    if (auto session = nuvoUIAccountSession()) session->cancelLogin();
    hideVeltoAccountUI();
}

// Nothing entered here is passed on: the root is only asked to present the log-in form, and
// without a root the registration form stays.
void NuvoUIVeltoAccountRegistrationController::switchToLogInAction(const ObjectPtr& sender) {
    if (sender && sender == switchToLogInButton) account::AnalyticsService::sendEvent("Create Account", "Tap I Already Have Acct");
    if (auto* root = veltoAccountRootController()) root->presentLogInController();
}

// With the birthday visible, Return on the password field moves on to it and false ends the
// handling here. In the other cases the base decides.
std::optional<bool> NuvoUIVeltoAccountRegistrationController::textFieldShouldReturn(views::TextField& field) {
    if (&field == passwordField.get() && !birthdayWrapperView->isHidden()) {
        birthdayField->becomeFirstResponder();
        return false;
    }
    return NuvoUIVeltoAccountBaseController::textFieldShouldReturn(field);
}

// The base handles the other fields; the birthday field gets the picker instead and does not reach
// the base.
void NuvoUIVeltoAccountRegistrationController::textFieldDidBeginEditing(views::TextField& field) {
    if (&field != birthdayField.get()) return NuvoUIVeltoAccountBaseController::textFieldDidBeginEditing(field);
    account::AnalyticsService::sendEvent("Create Account", "Birthyear Focus");
    // The picker and its toolbar stand where the keyboard would, at the bottom of the screen.
    const views::Size size = view()->frame().size;
    const float pickerHeight = views::kKeyboardHeight;
    // The toolbar sits directly on the picker. In a view 800 high, a picker of 250 and a toolbar
    // of 50 would start at 550 and 500. Both go into view(), not the scrolled content, so they
    // stay put when the form scrolls.
    birthYearPicker->setFrame({0, size.height - pickerHeight, size.width, pickerHeight});
    birthdayToolbar->setFrame({0, size.height - pickerHeight - views::Toolbar::kHeight, size.width, views::Toolbar::kHeight});
    view()->addSubview(birthYearPicker);
    view()->addSubview(birthdayToolbar);
}

// Undoes textFieldDidBeginEditing for the birthday field, the only one that put extra views on
// screen.
void NuvoUIVeltoAccountRegistrationController::textFieldDidEndEditing(views::TextField& field) {
    if (&field != birthdayField.get()) return;
    birthYearPicker->removeFromSuperview();
    birthdayToolbar->removeFromSuperview();
}

// With bottom at 200 the birthday field covers 208 to 252. The opt-in row then starts at 200 + 52
// + 12 = 264, or at 200 + 52 - 32 = 220 when the field is hidden, so no gap is left.
float NuvoUIVeltoAccountRegistrationController::layoutFields(float width) {
    float bottom = NuvoUIVeltoAccountBaseController::layoutFields(width);
    place(*birthdayWrapperView, {16, bottom + 8, width - 32, 44});
    birthdayField->setFrame({0, 0, width - 32, 44});
    const float optTop = bottom + 52 + optInTopConstraint.constant();
    place(*optInArea, {16, optTop, width - 32, 30});
    selectedCheckbox->setFrame({0, 4, 22, 22});
    unselectedCheckbox->setFrame({0, 4, 22, 22});
    optInLabel->setFrame({30, 0, width - 62, 30});
    return optTop + 30;
}

// The terms section is measured before it is placed, since its height enters both its frame and
// the returned bottom edge. With its 64 and a top of 300 the result is 514.
float NuvoUIVeltoAccountRegistrationController::layoutActions(float width, float top) {
    place(*registerButton, {16, top, width - 32, 44});
    place(*switchToLogInButton, {16, top + 52, width - 32, 40});
    place(*cancelButton, {16, top + 100, width - 32, 40});
    const float tos = termsOfService->layOut(width - 32);
    place(*termsOfService->view(), {16, top + 150, width - 32, tos});
    return top + 150 + tos;
}

// toggleCheckboxAction has no entry because the tap recogniser calls it directly; a control that
// names it by selector would need one.
XR_HANDLERS(NuvoUIVeltoAccountRegistrationController, XR_HANDLER("registerAction:", registerAction),
            XR_HANDLER("cancelAction:", cancelAction), XR_HANDLER("switchToLogInAction:", switchToLogInAction));
