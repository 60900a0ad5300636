/*
 * Declares the controllers that get a user into a Velto account, and the parts they are built
 * from. The two forms derive from NuvoUIVeltoAccountBaseController, supply their button groups
 * through viewToggleDictionary() and override its layout methods to add rows. The token retry and
 * logged-in panels derive from NuvoUIVeltoBaseController and return one panel height. Registration
 * owns its year picker and terms section, and the picker reports back through a weak delegate. The
 * view pointers declared here are null until the view is loaded, so methods that use them must not
 * be called earlier.
 */
#pragma once
// The account screens: log-in, re-login, logged-in, and registration with its year picker
// and terms of service. Main thread only.
#include <memory>
#include <optional>
#include <string>

#include "account/ui/NuvoUIFlow.h"
#include "platform/app/Alert.h"

// Also the delegate of its own forgotten-password prompt, which is why it implements
// AlertViewDelegate.
class NuvoUIVeltoAccountLoginController : public NuvoUIVeltoAccountBaseController,
                                          public NuvoUIVeltoAccountRootControllerChild,
                                          public app::AlertViewDelegate {
    XR_OBJECT(NuvoUIVeltoAccountLoginController, NuvoUIVeltoAccountBaseController)
public:
    std::shared_ptr<views::Button> logInButton, forgotPasswordButton, createAccountButton;
    std::string forgotPasswordUrl;

    std::string GACategory() const override { return "Velto Login"; }
    std::map<int, std::vector<views::ViewPtr>> viewToggleDictionary() override;
    void logInAction(const ObjectPtr& sender);
    void cancelAction(const ObjectPtr& sender);
    void createAccountAction(const ObjectPtr& sender);
    void forgotPasswordAction(const ObjectPtr& sender);
    void alertViewClickedButtonAtIndex(app::AlertView& alertView, int buttonIndex) override;

protected:
    void viewDidLoad() override;
    float layoutActions(float width, float top) override;
};

// Logs in with the session's current token, without typed input, and retries with growing delays.
// Its state is the attempt count, two timer ids and finished_; since finished_ never goes back to
// false, an instance serves for one run.
class NuvoUIVeltoAccountReloginController : public NuvoUIVeltoBaseController,
                                            public NuvoUIVeltoAccountRootControllerChild {
    XR_OBJECT(NuvoUIVeltoAccountReloginController, NuvoUIVeltoBaseController)
public:
    ~NuvoUIVeltoAccountReloginController() override;
    // Includes the attempt now running: 0 before viewDidLoad, 1 during the first attempt, and
    // raised by handleFailure before the label and the delay use it.
    int32_t numAttemptsSoFar = 0;
    std::shared_ptr<views::ActivityIndicatorView> activityView;
    std::shared_ptr<views::ImageView> successCheckmarkView;
    std::shared_ptr<views::Label> titleLabel, statusLine1Label, statusLine2Label;
    std::shared_ptr<views::Button> cancelButton;

    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void cancelAction(const ObjectPtr& sender);
    void attemptRelogin();
    // With mayRetry false this ends the login and hides the account UI; otherwise it schedules the
    // next attempt.
    void handleFailure(bool mayRetry);
    void handleSuccess();
    void updateLabelWithNumAttempts();
    // The delay before the next attempt after that many attempts.
    static double retryDelay(int attemptsSoFar);
    // Whether a retry or the closing is scheduled.
    bool hasScheduledWork() const { return retryTimer_ != 0 || closeTimer_ != 0; }

protected:
    void viewDidLoad() override;
    float layoutPanel(float width) override;

private:
    void cancelScheduled();
    // Whether the screen is still the one shown (scheduled work and completions check it).
    bool live() const;
    TimerId retryTimer_ = 0, closeTimer_ = 0;
    // Set by a cancel, a final failure, the closing timer and the view's disappearance. live() is
    // its opposite.
    bool finished_ = false;
};

class NuvoUIVeltoAccountLoggedInController : public NuvoUIVeltoBaseController {
    XR_OBJECT(NuvoUIVeltoAccountLoggedInController, NuvoUIVeltoBaseController)
public:
    std::shared_ptr<views::Label> loggedInLabel, emailLabel;
    std::shared_ptr<views::Button> closeButton;
    void closeAction(const ObjectPtr& sender);

protected:
    void viewDidLoad() override;
    float layoutPanel(float width) override;
};

class NuvoUIYearPickerDelegate {
public:
    virtual ~NuvoUIYearPickerDelegate() = default;
    // Not called for the picker's blank row, so a receiver cannot use it to learn that a choice
    // was cleared.
    virtual void didSelectYear(int year) = 0;
};

class NuvoUIYearPicker : public views::PickerView {
    XR_OBJECT(NuvoUIYearPicker, views::PickerView)
public:
    NuvoUIYearPicker();
    static std::shared_ptr<NuvoUIYearPicker> yearPickerViewWithDelegate(std::weak_ptr<NuvoUIYearPickerDelegate> delegate);
    // Row 0 is blank (0); row r the year r - 1 before the current one.
    int yearFromRow(int row) const;
    // Includes the blank row, so 149 years can be picked: the current one and the 148 before it.
    static constexpr int kRows = 150;
    std::weak_ptr<NuvoUIYearPickerDelegate> yearDelegate;
};

// A section to embed, not a screen of its own: the host adds view() to its content and calls
// layOut() with the width it has.
class NuvoUITermsOfServiceController : public views::ViewController, public app::AlertViewDelegate {
    XR_OBJECT(NuvoUITermsOfServiceController, views::ViewController)
public:
    std::unique_ptr<account::LocalizationService> localizer;
    std::string tosUrl;
    std::shared_ptr<views::Button> tosButton;
    std::shared_ptr<NuvoUIFluidLabel> tosAgreementLabel;
    void goToTermsOfService(const ObjectPtr& sender);
    void alertViewClickedButtonAtIndex(app::AlertView& alertView, int buttonIndex) override;
    // Lays the section out at that width; returns its height.
    float layOut(float width);

protected:
    views::ViewPtr loadView() override;
    void viewDidLoad() override;
};

// Extends the email and password form with a birth year, a marketing opt-in and the terms section.
// It is the picker's delegate and writes the year into birthdayField.
class NuvoUIVeltoAccountRegistrationController : public NuvoUIVeltoAccountBaseController,
                                                 public NuvoUIVeltoAccountRootControllerChild,
                                                 public NuvoUIYearPickerDelegate {
    XR_OBJECT(NuvoUIVeltoAccountRegistrationController, NuvoUIVeltoAccountBaseController)
public:
    ~NuvoUIVeltoAccountRegistrationController() override;
    std::shared_ptr<views::Button> registerButton, switchToLogInButton;
    std::shared_ptr<views::Label> optInLabel;
    std::shared_ptr<views::View> birthdayWrapperView, optInArea;
    std::shared_ptr<views::ImageView> selectedCheckbox, unselectedCheckbox;
    std::shared_ptr<NuvoUIIconTextField> birthdayField;
    // Starts at the value for a visible birthday field. layoutFields adds it to bottom + 52, so a
    // negative value moves the opt-in row up.
    views::LayoutConstraint optInTopConstraint{this, 12};
    std::unique_ptr<NuvoUIKeyboardOverlapHelper> birthdayKeyboardHelper;
    // Made once by setupBirthdayUI and put on screen again each time the birthday field gains
    // focus.
    std::shared_ptr<NuvoUIYearPicker> birthYearPicker;
    std::shared_ptr<views::Toolbar> birthdayToolbar;
    std::shared_ptr<NuvoUITermsOfServiceController> termsOfService;

    void setupBirthdayUI();
    void closeBirthdateInputAction();
    void didSelectYear(int year) override;
    std::map<int, std::vector<views::ViewPtr>> viewToggleDictionary() override;
    std::string GACategory() const override { return "Create Account"; }
    void showBirthdayCollection(bool ask);
    void toggleCheckboxAction(const ObjectPtr& sender);
    // Derived from the image instead of a separate flag, so the answer cannot differ from what is
    // drawn.
    bool isOptedIn() const { return unselectedCheckbox->isHidden(); }
    void registerAction(const ObjectPtr& sender);
    void showError(const std::string& message, NuvoUIIconTextField* field) override;
    void cancelAction(const ObjectPtr& sender);
    void switchToLogInAction(const ObjectPtr& sender);
    std::optional<bool> textFieldShouldReturn(views::TextField& field) override;
    void textFieldDidBeginEditing(views::TextField& field) override;
    void textFieldDidEndEditing(views::TextField& field) override;
    // The year of a birth-year text of exactly four digits, else none.
    static std::optional<int> birthYearFromText(const std::string& text);

protected:
    void viewDidLoad() override;
    float layoutFields(float width) override;
    float layoutActions(float width, float top) override;
};
