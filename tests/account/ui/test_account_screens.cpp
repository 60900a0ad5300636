/*
 * Drives the account screens on a test run loop and checks what a player sees, what the host is
 * told and what reaches a fake backend. The ScreensTest cases open the screens through the session
 * or by scene name, fetch the top controller, then call its actions or send taps and keys through
 * the main window. Transitions, replies and retry delays come through as the loop is advanced, so
 * the amount of time a step lets pass matters. Window, session, bundle path and network sources
 * are shared by the process and are reset after each case. The plain tests cover colours, text
 * fields, pictures and the keyboard helper.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "account/AccountSession.h"
#include "account/ApiClient.h"
#include "account/Localization.h"
#include "account/Services.h"
#include "account/ui/NuvoConstants.h"
#include "account/ui/NuvoUIFlow.h"
#include "account/ui/NuvoUIScreens.h"
#include "platform/app/Alert.h"
#include "platform/app/NetworkMonitor.h"
#include "platform/app/SystemEvents.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/security/SecretStore.h"
#include "platform/views/Window.h"
#include "tests/account/FakeBackend.h"
#include "tests/support/SourceTree.h"

using namespace account;
using xrtest::RecordedRequest;

namespace {

// Gives each test its own directory, a working network and a session already joined to the screens
// and translations. The loop is a member, not a local of SetUp, because TearDown still needs it to
// finish the closing transition.
class ScreensTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep parallel runs and neighbouring tests apart. The
        // directory is removed first in case an aborted run left one under the same name.
        root = std::filesystem::temp_directory_path() /
               ("xr-account-ui-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(root);
        // Both roots are moved before the session is made, so that a token kept by another test or
        // by the real application does not come into play.
        sec::SecretStore::setSharedRoot(root / "secrets");
        Paths::setConfigRoot((root / "config").string());
        // BackendRefusalsPickTheirMessages ends with registration locked out. If the lockout
        // lasted into another test, its registration would be refused before any request.
        UserDefaults::standard().removeObjectForKey(kRegistrationLockoutKey);
        ConfigService::shared().useDefaultConfig();
        // The machine's network, as the screens' checks look at it.
        app::NetworkMonitor::setMachineSource([this] { return machineNetwork; });
        ApiClient::setNetworkStatus(2);
        app::SystemServices::reset();
        LocalizationService::setBundlePath(xrtest::sourceTree().string() + "/bundle/Nuvo.bundle");
        // The screens and the session have separate localizers. Both are prepared after the bundle
        // path is set, and the tests compare the English texts they deliver.
        nuvoUILocalizer().prepareTranslationsFromBundle();
        session = AccountSession::make(nullptr);
        LocalizationService(session).prepareTranslationsFromBundle();
        session->setScreens(screens);
        setNuvoUIAccountSession(session);
    }
    // The source installed in SetUp reads this on each call, so a test can change the network
    // while a screen is up: 0 leads to the no-connection message, 2 lets requests go out.
    int machineNetwork = 2;
    void TearDown() override {
        // The screens are closed and the loop is advanced while the session is still set; only
        // then are the session, the root controller and the window let go.
        AccountSession::hideUI();
        loop.advance(1);
        setNuvoUIAccountSession(nullptr);
        views::ViewController::resetRootViewController();
        views::Window::resetMain();
        ApiClient::setNetworkStatus(-1);
        // The source captured this fixture, so it has to go before the fixture does. The refresh
        // afterwards makes the shared monitor look again instead of keeping this test's last
        // value.
        app::NetworkMonitor::setMachineSource({});
        app::NetworkMonitor::shared().refresh();
        LocalizationService::setBundlePath({});
        std::filesystem::remove_all(root);
    }

    // The screen on top of the presented navigation controller, once transitions have ended.
    template <class T>
    std::shared_ptr<T> top() {
        // One second outlasts the transitions, but it also runs whatever else falls due in that
        // time. A test that measures delays has to look up its controller another way. The result
        // is null when nothing is presented and also when the top screen is of another type, so
        // callers assert it.
        loop.advance(1);
        auto navigation = NuvoUIAccountScreens::presented();
        if (!navigation || navigation->viewControllers().empty()) return nullptr;
        return std::dynamic_pointer_cast<T>(navigation->viewControllers().back());
    }

    // A finger down and up at the middle of the view, through the window as a player's tap.
    void tap(const views::View& view) {
        // With a null target the rectangle comes back in window coordinates, which is what
        // pointer() takes.
        const views::Rect r = view.convertRectToView(view.bounds(), nullptr);
        const views::Point middle{r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2};
        auto window = views::Window::main();
        // From here on nothing names the view. The window has to find it from the point, so a tap
        // tests layout and stacking along with the action.
        EXPECT_TRUE(window->pointer(app::PointerPhase::Down, 1, middle, 0));
        EXPECT_TRUE(window->pointer(app::PointerPhase::Up, 1, middle, 0.1));
    }

    // Keys as the player types them, to whichever field has the keyboard.
    static void type(const std::string& text) {
        views::Window::main()->textInput({app::TextInputEvent::Kind::Insert, text});
    }
    static void pressReturn() { views::Window::main()->textInput({app::TextInputEvent::Kind::Return, {}}); }

    TestRunLoop loop;
    std::filesystem::path root;
    std::shared_ptr<AccountSession> session;
    // Held by the fixture so that a test which replaces the session can attach the same screens to
    // the new one.
    std::shared_ptr<NuvoUIAccountScreens> screens = std::make_shared<NuvoUIAccountScreens>();
};

}  // namespace

TEST(AccountPalette, ColoursNamesEmailRuleAndFields) {
    // These lines compare addresses: repeated calls must return the same object, and the error
    // colour is the reddish one itself. The two blues further down need only be equal in value.
    EXPECT_EQ(&NuvoConstants::darkOrangeColor(), &NuvoConstants::darkOrangeColor());
    EXPECT_EQ(&NuvoConstants::errorColor(), &NuvoConstants::reddishColor());
    EXPECT_EQ(&NuvoConstants::darkOrangeImage(), &NuvoConstants::darkOrangeImage());
    EXPECT_EQ(NuvoConstants::darkBlueColor(), NuvoConstants::fadedBlueColor());
    // The image is a single pixel of red, green, blue and alpha, with 255 for opaque.
    EXPECT_EQ(NuvoConstants::darkOrangeImage().image->pixels, (std::vector<uint8_t>{242, 101, 32, 255}));

    // A code may come as a number or as text, as "5001" does. A number without a name is put into
    // the fallback text, so it can still be read from there.
    const std::pair<Value, const char*> names[] = {{Value(5005), "UNKNOWN_HOXA_ERROR_CODE:5005"},
                                                   {Value(-1), "NO_ERROR"},
                                                   {Value(8663), "HOXA_DOWN"},
                                                   {Value("5001"), "DUPLICATE_USER"},
                                                   {Value(1023), "INVALID_MARKETTING_EMAIL_PARAMS"}};
    for (const auto& [code, name] : names) EXPECT_EQ(NuvoConstants::errorName(code), name) << code.description();

    // The rule looks for an address somewhere in the text and does not demand that the text be
    // nothing else, so surrounding words pass and so does a local part of 257 characters.
    // Something must stand before the @ and a dotted domain after it.
    const std::pair<std::string, bool> emails[] = {
        {"a@b.cc", true}, {"A@B.CC", true}, {"mail a@b.cc now", true}, {std::string(257, 'x') + "@b.cc", true},
        {"a@b", false},   {"@b.cc", false}, {"", false}};
    for (const auto& [text, valid] : emails) EXPECT_EQ(nuvo_validateEmail(text), valid) << text;

    auto field = make<NuvoUIIconTextField>();
    // The text keeps 42 points free on each side: 200 - 2 * 42 = 116. At a width of 84 nothing is
    // left, and the width is 0.
    EXPECT_EQ(field->textRectForBounds({0, 0, 200, 44}), views::Rect(42, 0, 116, 44));
    EXPECT_EQ(field->editingRectForBounds({0, 0, 84, 44}).size.width, 0);
}

TEST(AccountPalette, FieldColoursFollowErrorAndFocus) {
    TestRunLoop loop;
    auto window = views::Window::main();
    auto field = make<NuvoUIIconTextField>();
    field->setFrame({0, 0, 200, 44});
    window->addSubview(field);
    field->decorateWithPlaceholderText("E-mail");
    EXPECT_EQ(field->borderColor(), NuvoConstants::darkGreyColor());
    EXPECT_EQ(field->placeholderColor(), NuvoConstants::lightTextFieldPlaceholderColor());
    field->setErrorState(true);
    EXPECT_EQ(field->borderColor(), NuvoConstants::errorColor());
    ASSERT_TRUE(field->becomeFirstResponder());
    EXPECT_EQ(field->borderColor(), NuvoConstants::darkOrangeColor());
    ASSERT_TRUE(field->resignFirstResponder());
    // Grey and not red: gaining focus has already dropped the error, so losing it does not bring
    // the error colour back.
    EXPECT_EQ(field->borderColor(), NuvoConstants::darkGreyColor());
    field.reset();
    views::Window::resetMain();
}

TEST_F(ScreensTest, FirstScreenFollowsTheSessionAndPreferenceResets) {
    // No preference: registration; the preference is then "register" again.
    session->showUI("logIn");
    EXPECT_TRUE(top<NuvoUIVeltoAccountLoginController>());
    // The choice is spent by showing the screens once, which is why the empty showUI below starts
    // at registration and not at log-in.
    EXPECT_EQ(session->primarySegue(), "register");
    // Presenting again while shown changes nothing.
    session->showUI("register");
    EXPECT_TRUE(top<NuvoUIVeltoAccountLoginController>());
    // The two controllers are the root and the log-in screen on top of it. A second showUI neither
    // pushes nor replaces anything.
    EXPECT_EQ(NuvoUIAccountScreens::presented()->viewControllers().size(), 2u);
    AccountSession::hideUI();
    loop.advance(1);
    EXPECT_FALSE(NuvoUIAccountScreens::presented());

    session->showUI("");
    EXPECT_TRUE(top<NuvoUIVeltoAccountRegistrationController>());
    AccountSession::hideUI();
    loop.advance(1);
    // The scene asked for outranks the choice.
    NuvoUIAccountScreens::showScene("relogin");
    EXPECT_TRUE(top<NuvoUIVeltoAccountReloginController>());
}

TEST_F(ScreensTest, NavigationWaitsForTransitions) {
    session->showUI("logIn");
    auto login = top<NuvoUIVeltoAccountLoginController>();
    ASSERT_TRUE(login);
    auto navigation = NuvoUIAccountScreens::presented();
    auto* root = login->veltoAccountRootController();
    ASSERT_TRUE(root);

    // The switch pops (animated) and queues the push until the pop has ended.
    root->presentRegisterController();
    EXPECT_TRUE(navigation->transitioning());
    EXPECT_EQ(navigation->queuedBlocks(), 1u);
    // The pop takes the log-in screen off the stack at once, although its animation still runs;
    // the root is what remains.
    EXPECT_EQ(navigation->viewControllers().size(), 1u);
    // One duration ends the pop, and that end starts the queued push. The stack is back at two
    // while the push is still animating.
    loop.advance(views::kNavigationTransitionDuration);
    EXPECT_EQ(navigation->viewControllers().size(), 2u);
    EXPECT_TRUE(std::dynamic_pointer_cast<NuvoUIVeltoAccountRegistrationController>(navigation->viewControllers().back()));
    // The e-mail typed on one screen starts the next.
    EXPECT_EQ(session->userInputEmail(), "");

    // Two pushes during one transition: one per finished transition, in order.
    loop.advance(1);
    auto a = make<NuvoUIVeltoAccountLoggedInController>(), b = make<NuvoUIVeltoAccountLoggedInController>();
    // The first push starts at once; the second push and the pop have to queue. The top of the
    // stack is therefore a, then b after one duration, then a again after two.
    navigation->pushViewController(a, true);
    navigation->pushViewController(b, true);
    // A queued pop cannot yet say which controller it will remove, so it returns null.
    EXPECT_EQ(navigation->popViewControllerAnimated(true), nullptr);  // queued: none now
    EXPECT_EQ(navigation->viewControllers().back(), a);
    loop.advance(views::kNavigationTransitionDuration);
    EXPECT_EQ(navigation->viewControllers().back(), b);
    loop.advance(views::kNavigationTransitionDuration);
    EXPECT_EQ(navigation->viewControllers().back(), a);  // the queued pop ran last

    // A cancelled back swipe clears the flag; queued blocks wait for the next finished one.
    loop.advance(1);
    navigation->beginInteractivePop();
    EXPECT_TRUE(navigation->transitioning());
    navigation->pushCodeBlock([] {});
    EXPECT_EQ(navigation->queuedBlocks(), 1u);
    // The argument true means cancelled. Had the swipe finished, a would have left the stack and
    // the waiting block would have had its turn.
    navigation->endInteractivePop(true);
    EXPECT_FALSE(navigation->transitioning());
    EXPECT_EQ(navigation->queuedBlocks(), 1u);
    EXPECT_EQ(navigation->viewControllers().back(), a);
    int ran = 0;
    navigation->pushCodeBlock([&] { ++ran; });  // runs the oldest queued block, not this one
    EXPECT_EQ(ran, 0);
    // The call queued its block and ran the older one, so the queue went from one to two and back
    // to one, and ran stays 0.
    EXPECT_EQ(navigation->queuedBlocks(), 1u);
}

TEST_F(ScreensTest, BaseLayoutGroupsErrorsAndKeyboard) {
    session->showUI("logIn");
    auto login = top<NuvoUIVeltoAccountLoginController>();
    ASSERT_TRUE(login);
    login->resizeDarkViewForWidth(400);
    // The narrow layout still holds at a width of 400; the wider one begins just above it, at 401.
    EXPECT_EQ(login->scrollContentViewWidthConstraint.constant(), 280);
    login->resizeDarkViewForWidth(401);
    EXPECT_EQ(login->scrollContentViewWidthConstraint.constant(), 312);
    EXPECT_TRUE(login->bombView->isHidden());  // a phone
    EXPECT_EQ(login->scrollTopConstraint.constant(), 20);

    login->showError("oops", login->emailField.get());
    // The button moves down from 20 to 103 to make room for the error bubble, and hideError puts
    // it back.
    EXPECT_EQ(login->actionButtonTopConstraint.constant(), 103);
    EXPECT_EQ(login->emailField->borderColor(), NuvoConstants::errorColor());
    EXPECT_EQ(login->errorLabel->accessibilityValue(), "oops");
    EXPECT_FALSE(login->errorBubbleView->isHidden());
    // Looks at the fade on its way. The bounds are wide so that the test depends on a fade taking
    // place and not on its exact curve. isHidden() turns false at once, while presentationAlpha()
    // follows the animation.
    loop.advance(0.125);
    EXPECT_GT(login->errorBubbleView->presentationAlpha(), 0.05f);
    EXPECT_LT(login->errorBubbleView->presentationAlpha(), 0.95f);
    loop.advance(0.2);
    EXPECT_EQ(login->errorBubbleView->presentationAlpha(), 1.0f);
    login->hideError();
    EXPECT_EQ(login->actionButtonTopConstraint.constant(), 20);
    EXPECT_TRUE(login->errorBubbleView->isHidden());
    EXPECT_EQ(login->errorLabel->text(), "");

    // Group 1 hides the others' views; a view of both 0 and 2 shows with either.
    login->showUIGroup(1);
    EXPECT_TRUE(login->logInButton->isHidden());
    EXPECT_FALSE(login->activityView->isHidden());
    // Group 2 is the one used for errors: the buttons return so that the player can try again, and
    // the busy indicator goes.
    login->showUIGroup(2);
    EXPECT_FALSE(login->logInButton->isHidden());
    EXPECT_TRUE(login->activityView->isHidden());
    EXPECT_FALSE(login->forgotPasswordButton->isHidden());

    // Return on the e-mail field moves to the password; leaving stores the e-mail.
    login->emailField->setText("me@x.io");
    ASSERT_TRUE(login->emailField->becomeFirstResponder());
    // Returns false because the screen has dealt with the key itself by moving the focus.
    EXPECT_EQ(login->textFieldShouldReturn(*login->emailField), false);
    EXPECT_TRUE(login->passwordField->isFirstResponder());

    // The keyboard insets the scroll view and scrolls the covered field into view.
    auto window = views::Window::main();
    loop.advance(1);
    // The inset equals the keyboard's height while a field has the focus and falls back to 0 once
    // the keyboard has gone.
    EXPECT_EQ(login->scrollView->contentInset().bottom, views::kKeyboardHeight);
    login->passwordField->resignFirstResponder();
    loop.advance(1);
    EXPECT_EQ(login->scrollView->contentInset().bottom, 0);

    // Going to the other screen is what makes the log-in screen leave, and leaving stores the
    // typed e-mail in the session.
    login->createAccountAction(nullptr);
    loop.advance(1);
    EXPECT_EQ(session->userInputEmail(), "me@x.io");
}

TEST_F(ScreensTest, LogInChecksInOrderAndOpensOnlyWebAddresses) {
    accounttest::FakeBackend backend;
    // Refuses whatever gets through, so the one entry that passes the checks ends in an error text
    // the loop can wait for.
    backend.route("POST", "/velto/accounts/authTokens",
                  [](const RecordedRequest&) { return accounttest::hoxaError(400, 5003); });
    session->showUI("logIn");
    auto login = top<NuvoUIVeltoAccountLoginController>();
    ASSERT_TRUE(login);
    // A null field means that neither field turns red. The rows also fix the order of the checks:
    // the first has an empty e-mail as well but reports the network, and the second lacks both
    // entries but asks for the e-mail.
    struct Case {
        int network;
        const char* email;
        const char* password;
        const char* message;
        views::View* field;
    } cases[] = {
        {0, "", "", "No connection to the network. Please try again later.", nullptr},
        {2, "", "", "Please enter your e-mail address.", login->emailField.get()},
        {2, "a@b", "pw", "Please enter a valid e-mail address.", login->emailField.get()},
        {2, "a@b.cc", "", "Please enter your password.", login->passwordField.get()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        machineNetwork = c.network;
        login->emailField->setText(c.email);
        login->passwordField->setText(c.password);
        login->logInAction(login->logInButton);
        EXPECT_EQ(login->errorLabel->text(), c.message);
        // Compares both fields with the expected one, so a red border left over from the row
        // before fails as well.
        for (auto* f : {login->emailField.get(), login->passwordField.get()})
            EXPECT_EQ(f->borderColor() == NuvoConstants::errorColor(), f == c.field);
        EXPECT_FALSE(login->logInButton->isHidden());  // the error group
        loop.advance(1);
    }
    // A refused entry never reaches the backend; an accepted one does, as typed.
    EXPECT_EQ(backend.server.requestCount(), 0u);
    // The network came back while the screen stayed up: the next try goes out.
    machineNetwork = 2;
    // The leading space passes the e-mail rule and is not trimmed; the search in the sent body
    // below includes it.
    login->emailField->setText(" a@b.cc");
    login->passwordField->setText("pw");
    login->logInAction(nullptr);
    // An accepted entry clears the old message before the reply comes. The wait below depends on
    // that, since it ends as soon as there is a text.
    EXPECT_EQ(login->errorLabel->text(), "");
    loop.runUntil([&] { return !login->errorLabel->text().empty(); }, 30);
    EXPECT_EQ(login->errorLabel->text(), "The e-mail or the password is wrong.");
    const auto sent = backend.server.requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].path, "/velto/accounts/authTokens");
    EXPECT_NE(sent[0].body.find("\" a@b.cc\""), std::string::npos) << sent[0].body;

    // Button 1 of the alert opens the page for a new password.
    login->forgotPasswordAction(nullptr);
    ASSERT_TRUE(app::AlertCenter::shared().frontAlert());
    app::AlertCenter::shared().answer(1);
    // Goes through the same alert answer again with a file address. The list of opened addresses
    // must still hold just the one from before.
    login->forgotPasswordUrl = "file:/etc/passwd";
    login->alertViewClickedButtonAtIndex(*app::AlertView::create("", "", {}, ""), 1);
    EXPECT_EQ(app::SystemServices::openedURLs(), (std::vector<std::string>{"https://accounts.velto.example/password-reset"}));
}

TEST_F(ScreensTest, BackendRefusalsPickTheirMessages) {
    accounttest::FakeBackend backend;
    // The handlers capture this by reference, so each row decides what the backend answers next.
    int code = 0;
    backend.route("POST", "/velto/accounts/authTokens", [&](const RecordedRequest&) {
        return accounttest::hoxaError(400, code, "backend words");
    });
    backend.route("POST", "/velto/accounts", [&](const RecordedRequest&) { return accounttest::hoxaError(400, code); });
    session->showUI("logIn");
    auto login = top<NuvoUIVeltoAccountLoginController>();
    ASSERT_TRUE(login);
    struct Case {
        int code;
        const char* message;
        views::View* field;
    } loginCases[] = {
        {5003, "The e-mail or the password is wrong.", login->passwordField.get()},
        {5006, "The e-mail or the password is wrong.", login->passwordField.get()},
        {5009, "This account is linked to another player.", login->emailField.get()},
        {5004, "Logging in failed. Please try again later.", nullptr},
    };
    for (const Case& c : loginCases) {
        SCOPED_TRACE(c.code);
        code = c.code;
        login->emailField->setText("a@b.cc");
        login->passwordField->setText("pw");
        // The backend's own wording is looked for in the SDK's log, while the label below has to
        // show the text chosen for the code.
        EXPECT_TRUE(accounttest::sdkLogs("backend words", [&] {
            login->logInAction(nullptr);
            loop.runUntil([&] { return !login->errorLabel->text().empty(); }, 30);
        }));
        EXPECT_EQ(login->errorLabel->text(), c.message);
        for (auto* f : {login->emailField.get(), login->passwordField.get()})
            EXPECT_EQ(f->borderColor() == NuvoConstants::errorColor(), f == c.field);
    }

    login->createAccountAction(nullptr);
    auto registration = top<NuvoUIVeltoAccountRegistrationController>();
    ASSERT_TRUE(registration);
    // The same code can mean something else here than at log-in: 5006 now blames the password
    // itself and 5003 marks no field. 5002 has to stay last, because it locks registration out and
    // a row after it would not reach the backend.
    const Case registrationCases[] = {
        {5001, "An account with this e-mail exists already.", registration->emailField.get()},
        {5007, "Please enter a valid e-mail address.", registration->emailField.get()},
        {5006, "This password cannot be used. Please choose another.", registration->passwordField.get()},
        {5009, "This e-mail belongs to an account linked to another player.", registration->emailField.get()},
        {5003, "The account could not be created. Please try again later.", nullptr},
        {5002, "Sorry, you cannot create an account yet.", registration->birthdayField.get()},
    };
    for (const Case& c : registrationCases) {
        SCOPED_TRACE(c.code);
        code = c.code;
        registration->emailField->setText("a@b.cc");
        registration->passwordField->setText("pw");
        registration->registerAction(nullptr);
        loop.runUntil([&] { return !registration->errorLabel->text().empty(); }, 30);
        EXPECT_EQ(registration->errorLabel->text(), c.message);
        for (auto* f : {registration->emailField.get(), registration->passwordField.get(), registration->birthdayField.get()})
            EXPECT_EQ(f->borderColor() == NuvoConstants::errorColor(), f == c.field);
    }
    // The too-young refusal locked registration out: refused before any request now.
    const size_t before = backend.server.requestCount();
    registration->registerAction(nullptr);
    EXPECT_EQ(registration->errorLabel->text(), "Sorry, you cannot create an account yet.");
    // The message alone would prove little, as the row before left the same one. The unchanged
    // count shows that the refusal was made without asking the backend.
    EXPECT_EQ(backend.server.requestCount(), before);
    // An invalid e-mail is told before the lockout.
    registration->emailField->setText("nope");
    registration->registerAction(nullptr);
    EXPECT_EQ(registration->errorLabel->text(), "Please enter a valid e-mail address.");
}

TEST_F(ScreensTest, RegistrationBirthYearOptInAndTerms) {
    session->showUI("register");
    auto registration = top<NuvoUIVeltoAccountRegistrationController>();
    ASSERT_TRUE(registration);
    EXPECT_TRUE(registration->birthdayWrapperView->isHidden());
    // While the birth year is hidden the opt-in line sits 44 points higher, at -32 instead of 12,
    // and so closes the gap.
    EXPECT_EQ(registration->optInTopConstraint.constant(), -32);
    // The password is the last field as long as no year is asked for, so its Return key says Done.
    // With the year shown it says Next and leads there.
    EXPECT_EQ(registration->passwordField->returnKeyType(), views::kReturnDone);
    registration->showBirthdayCollection(true);
    EXPECT_EQ(registration->optInTopConstraint.constant(), 12);
    EXPECT_EQ(registration->passwordField->returnKeyType(), views::kReturnNext);
    ASSERT_TRUE(registration->passwordField->becomeFirstResponder());
    EXPECT_EQ(registration->textFieldShouldReturn(*registration->passwordField), false);
    EXPECT_TRUE(registration->birthdayField->isFirstResponder());
    // The picker stands in for the keyboard while the birth-year field is focused.
    EXPECT_FALSE(views::Window::main()->keyboardVisible());
    EXPECT_TRUE(registration->birthYearPicker->window());
    // The window is 480 points high. The picker fills the strip at the bottom where the keyboard
    // would be, and the toolbar sits directly on top of it.
    EXPECT_EQ(registration->birthYearPicker->frame(), views::Rect(0, 480 - views::kKeyboardHeight, 320, views::kKeyboardHeight));
    EXPECT_EQ(registration->birthdayToolbar->frame().origin.y, 480 - views::kKeyboardHeight - views::Toolbar::kHeight);

    EXPECT_TRUE(registration->isOptedIn());
    registration->toggleCheckboxAction(nullptr);
    EXPECT_FALSE(registration->isOptedIn());
    registration->toggleCheckboxAction(nullptr);
    EXPECT_TRUE(registration->isOptedIn());

    // Picking no row leaves the field empty, and registering asks for the year.
    registration->emailField->setText("a@b.cc");
    registration->passwordField->setText("pw");
    ASSERT_TRUE(registration->birthdayToolbar->doneButton());
    // Done closes the picker without choosing a row for the player.
    tap(*registration->birthdayToolbar->doneButton());
    EXPECT_FALSE(registration->birthdayField->isFirstResponder());
    EXPECT_FALSE(registration->birthYearPicker->window());
    // The network went while the screen was up: that is said first.
    machineNetwork = 0;
    registration->registerAction(nullptr);
    EXPECT_EQ(registration->errorLabel->text(), "No connection to the network. Please try again later.");
    loop.advance(1);
    machineNetwork = 2;
    // With network, e-mail and password in order, the missing year is the next thing to be
    // reported.
    registration->registerAction(nullptr);
    EXPECT_EQ(registration->errorLabel->text(), "Please choose your year of birth.");
    EXPECT_EQ(registration->birthdayField->borderColor(), NuvoConstants::errorColor());

    auto& picker = *registration->birthYearPicker;
    const int year = 2024;  // the test calendar starts on 2024-01-01
    EXPECT_EQ(picker.titleForRow(0), "");
    // Row 0 is blank, so row n stands for the current year less n - 1: row 1 is 2024, row 3 is
    // 2022 and row 149, the last of the 150, is 1876.
    EXPECT_EQ(picker.yearFromRow(1), year);
    EXPECT_EQ(picker.yearFromRow(149), year - 148);
    EXPECT_EQ(picker.numberOfRows(), 150);
    picker.pickRow(0);  // the blank row picks no year
    EXPECT_EQ(registration->birthdayField->text(), "");
    picker.pickRow(3);
    EXPECT_EQ(registration->birthdayField->text(), std::to_string(year - 2));

    // Four digits are required and nothing else is judged: "199" is too short, "19a0" has a
    // letter, and "0042" passes as the year 42.
    const std::pair<const char*, std::optional<int>> texts[] = {{"1990", 1990}, {"199", std::nullopt},
                                                                {"19a0", std::nullopt}, {"0042", 42}};
    for (const auto& [text, y] : texts) EXPECT_EQ(NuvoUIVeltoAccountRegistrationController::birthYearFromText(text), y) << text;

    registration->termsOfService->goToTermsOfService(nullptr);
    // Answer 1 opens the page. The tap test further down gives answer 0 to put such an alert away.
    app::AlertCenter::shared().answer(1);
    EXPECT_EQ(app::SystemServices::openedURLs(), (std::vector<std::string>{"https://accounts.velto.example/terms"}));
}

namespace {

// The host's side of the session: what the screens made it report.
struct RecordingDelegate : NuvoDelegate {
    void playerCertificateDidExpire(const std::string&, const Error&) override {}
    // Keeps the token in the event, so a test can tell which reply the success came from.
    void veltoAccountSessionLoginDidSucceed(const std::string& token) override { events.push_back("succeeded " + token); }
    void veltoAccountSessionLoginWasCancelled() override { events.push_back("cancelled"); }
    std::vector<std::string> events;
};

}  // namespace

// What the registration screen hands the account session reaches the
// backend: the e-mail as typed, the opt-in or out, and the birth year picked
// or none when the year is not asked for; a success closes the screens.
TEST_F(ScreensTest, RegistrationHandsTheSessionTheEmailOptInAndBirthYear) {
    accounttest::FakeBackend backend;
    // Echoes the e-mail from the request, so the reply matches whichever row is running.
    backend.route("POST", "/velto/accounts", [](const RecordedRequest& r) {
        const Value body = parseJson(r.body);
        return accounttest::json(200, R"({"authToken":"tok-new","email":")" + body.stringForKey("email") + "\"}");
    });
    auto host = std::make_shared<RecordingDelegate>();
    // The first row asks for the year and opts out, the second does neither, so both values of
    // each switch are covered. An empty birthday means that no year was sent.
    struct Case {
        bool askYear;
        bool optIn;
        const char* email;
        const char* opt;
        const char* birthday;
    } cases[] = {{true, false, "a@b.cc", "out", "2022"}, {false, true, "c@d.ee", "in", ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.email);
        // A player without an account each time.
        session = AccountSession::make(nullptr);
        // The new session needs the wiring SetUp gave the first one. Reusing the old session would
        // not do: after the first row it is logged in, and showUI would open the logged-in screen.
        LocalizationService(session).prepareTranslationsFromBundle();
        session->setScreens(screens);
        session->setDelegate(host);
        setNuvoUIAccountSession(session);
        // The accounts configuration says whether the year is asked for.
        ConfigService::shared().setVeltoAccountsConfig(Value::dictionary({{"accountAskBirthday", c.askYear}}));
        session->showUI("register");
        auto registration = top<NuvoUIVeltoAccountRegistrationController>();
        ASSERT_TRUE(registration);
        EXPECT_EQ(registration->birthdayWrapperView->isHidden(), !c.askYear);
        if (c.askYear) {
            // The tap gives the birth-year field the focus, and that brings up the picker.
            tap(*registration->birthdayField);
            ASSERT_TRUE(registration->birthYearPicker->window());
            registration->birthYearPicker->pickRow(3);  // 2024 - 2
            tap(*registration->birthdayToolbar->doneButton());
        }
        // The opt-in starts switched on, so one tap is what opting out takes.
        if (!c.optIn) tap(*registration->optInArea);
        ASSERT_EQ(registration->isOptedIn(), c.optIn);
        registration->emailField->setText(c.email);
        registration->passwordField->setText("pw");
        // The backend serves both rows, so each one counts from where the last ended.
        const size_t before = backend.server.requestCount();
        registration->registerAction(registration->registerButton);
        // Waits for the host's event as well as the request, because the backend counts a request
        // before the session has dealt with the reply.
        loop.runUntil([&] { return backend.server.requestCount() > before && !host->events.empty(); }, 30);
        const auto sent = backend.server.requests();
        ASSERT_EQ(sent.size(), before + 1);
        EXPECT_EQ(sent.back().path, "/velto/accounts");
        const Value body = parseJson(sent.back().body);
        EXPECT_EQ(body.stringForKey("email"), c.email);
        EXPECT_EQ(body.stringForKey("password"), "pw");
        EXPECT_EQ(body.stringForKey("emailOpt"), c.opt);
        EXPECT_EQ(body.stringForKey("birthday"), c.birthday);
        EXPECT_EQ(host->events, std::vector<std::string>{"succeeded tok-new"});
        EXPECT_EQ(session->authToken().value_or(""), "tok-new");
        loop.advance(1);
        EXPECT_FALSE(NuvoUIAccountScreens::presented()) << "the screens stay after the success";
        host->events.clear();
    }
}

// The log-in screen: a success hands the session its token and closes the
// screens; cancel tells the host and closes them without a request.
TEST_F(ScreensTest, LogInSucceedsWithTheSessionsTokenAndCancelTellsTheHost) {
    accounttest::FakeBackend backend;
    // Builds the token from the password that was sent, so the token checked at the end can only
    // come from this exchange.
    backend.route("POST", "/velto/accounts/authTokens", [](const RecordedRequest& r) {
        const Value body = parseJson(r.body);
        return accounttest::json(200, R"({"authToken":"tok-)" + body.stringForKey("password") + R"(","email":")" +
                                          body.stringForKey("email") + "\"}");
    });
    auto host = std::make_shared<RecordingDelegate>();
    session->setDelegate(host);

    session->showUI("logIn");
    auto login = top<NuvoUIVeltoAccountLoginController>();
    ASSERT_TRUE(login);
    login->cancelAction(nullptr);
    // The host hears of the cancel at once; the screens are gone only after the closing
    // transition, which the next line lets run.
    EXPECT_EQ(host->events, std::vector<std::string>{"cancelled"});
    loop.advance(1);
    EXPECT_FALSE(NuvoUIAccountScreens::presented());
    EXPECT_EQ(backend.server.requestCount(), 0u);
    EXPECT_FALSE(session->authToken());

    host->events.clear();
    session->showUI("logIn");
    login = top<NuvoUIVeltoAccountLoginController>();
    ASSERT_TRUE(login);
    login->emailField->setText("a@b.cc");
    login->passwordField->setText("secret");
    login->logInAction(login->logInButton);
    // The success event ends the wait. The screens still need the second below to close.
    loop.runUntil([&] { return !host->events.empty(); }, 30);
    EXPECT_EQ(host->events, std::vector<std::string>{"succeeded tok-secret"});
    EXPECT_EQ(session->authToken().value_or(""), "tok-secret");
    EXPECT_EQ(login->errorLabel->text(), "");
    loop.advance(1);
    EXPECT_FALSE(NuvoUIAccountScreens::presented());
}

// The screens as a player works them: each button and the opt-in line answer a tap, and
// the e-mail typed on one screen is there on the next.
TEST_F(ScreensTest, TapsReachEachActionAndTheTypedEmailFollows) {
    auto host = std::make_shared<RecordingDelegate>();
    session->setDelegate(host);
    session->showUI("register");
    auto registration = top<NuvoUIVeltoAccountRegistrationController>();
    ASSERT_TRUE(registration);
    ASSERT_TRUE(registration->isOptedIn());
    // The whole opt-in line answers the tap, not just the box, and the check mark is hidden along
    // with the state.
    tap(*registration->optInArea);
    EXPECT_FALSE(registration->isOptedIn());
    EXPECT_TRUE(registration->selectedCheckbox->isHidden());
    tap(*registration->optInArea);
    EXPECT_TRUE(registration->isOptedIn());

    tap(*registration->termsOfService->tosButton);
    ASSERT_TRUE(app::AlertCenter::shared().frontAlert());
    EXPECT_EQ(app::AlertCenter::shared().frontAlert()->title(), "Terms of service");
    app::AlertCenter::shared().answer(0);
    registration->emailField->setText("me@x.io");
    // The password is left out on purpose: the message for it appears at once and shows that the
    // tap reached the action, with no backend needed.
    tap(*registration->registerButton);
    EXPECT_EQ(registration->errorLabel->text(), "Please enter your password.");

    tap(*registration->switchToLogInButton);
    auto login = top<NuvoUIVeltoAccountLoginController>();
    ASSERT_TRUE(login);
    EXPECT_EQ(login->emailField->text(), "me@x.io");
    // A different address from the one that came along, so the way back shows that the session
    // took over the new entry and did not just keep the first.
    login->emailField->setText("you@x.io");
    tap(*login->logInButton);
    EXPECT_EQ(login->errorLabel->text(), "Please enter your password.");
    tap(*login->forgotPasswordButton);
    ASSERT_TRUE(app::AlertCenter::shared().frontAlert());
    EXPECT_EQ(app::AlertCenter::shared().frontAlert()->title(), "Forgot your password?");
    app::AlertCenter::shared().answer(0);

    tap(*login->createAccountButton);
    registration = top<NuvoUIVeltoAccountRegistrationController>();
    ASSERT_TRUE(registration);
    EXPECT_EQ(registration->emailField->text(), "you@x.io");
    tap(*registration->cancelButton);
    EXPECT_EQ(host->events, std::vector<std::string>{"cancelled"});
    loop.advance(1);
    EXPECT_FALSE(NuvoUIAccountScreens::presented());

    host->events.clear();
    session->showUI("logIn");
    login = top<NuvoUIVeltoAccountLoginController>();
    ASSERT_TRUE(login);
    tap(*login->cancelButton);
    EXPECT_EQ(host->events, std::vector<std::string>{"cancelled"});
    loop.advance(1);
    EXPECT_FALSE(NuvoUIAccountScreens::presented());
}

// Both entry screens typed into as a player does: Return walks from the e-mail to the
// password and then puts the keyboard away; the password is drawn hidden; while the request
// is out the buttons give way to the busy indicator, and they come back with the refusal.
TEST_F(ScreensTest, TypedEntryHidesThePasswordAndShowsBusyUntilTheReply) {
    accounttest::FakeBackend backend;
    // Both entry points refuse with the same code, so one loop body serves both screens.
    for (const char* path : {"/velto/accounts/authTokens", "/velto/accounts"})
        backend.route("POST", path, [](const RecordedRequest&) { return accounttest::hoxaError(400, 5004); });
    auto window = views::Window::main();
    for (const char* scene : {"logIn", "register"}) {
        SCOPED_TRACE(scene);
        session->showUI(scene);
        auto screen = top<NuvoUIVeltoAccountBaseController>();
        ASSERT_TRUE(screen);
        std::shared_ptr<views::Button> action;
        // The base type has the fields and the indicator both screens share. The action button is
        // not part of it and is picked by the screen's real type.
        if (auto login = std::dynamic_pointer_cast<NuvoUIVeltoAccountLoginController>(screen)) action = login->logInButton;
        else action = std::static_pointer_cast<NuvoUIVeltoAccountRegistrationController>(screen)->registerButton;
        EXPECT_TRUE(screen->passwordField->isSecureTextEntry());
        EXPECT_FALSE(screen->emailField->isSecureTextEntry());

        screen->emailField->setText({});  // the e-mail of the last screen comes along
        tap(*screen->emailField);
        type("a@b.cc");
        pressReturn();
        EXPECT_TRUE(screen->passwordField->isFirstResponder());
        type("pw");
        pressReturn();
        // Return on the password field, the last one here, leaves no field focused and so no
        // keyboard.
        EXPECT_FALSE(window->firstResponder());
        EXPECT_FALSE(window->keyboardVisible());
        EXPECT_EQ(screen->userEnteredEmail(), "a@b.cc");
        EXPECT_EQ(screen->userEnteredPassword(), "pw");

        // Tapping the button with the keyboard up puts it away too.
        tap(*screen->passwordField);
        EXPECT_TRUE(window->keyboardVisible());
        const size_t before = backend.server.requestCount();
        tap(*action);
        EXPECT_FALSE(window->keyboardVisible());
        // Checked before the loop moves on: the buttons have to give way within the tap itself, or
        // a second tap could send a second request.
        EXPECT_TRUE(action->isHidden());
        EXPECT_TRUE(screen->cancelButton->isHidden());
        EXPECT_FALSE(screen->activityView->isHidden());
        EXPECT_TRUE(screen->activityView->isAnimating());
        ASSERT_TRUE(loop.runUntil([&] { return !screen->errorLabel->text().empty(); }, 30));
        // One tap makes one request. The count is compared with the one taken before because both
        // scenes use the same backend.
        EXPECT_EQ(backend.server.requestCount(), before + 1);
        EXPECT_FALSE(action->isHidden());
        EXPECT_FALSE(screen->cancelButton->isHidden());
        EXPECT_TRUE(screen->activityView->isHidden());
        EXPECT_FALSE(screen->errorBubbleView->isHidden());
        // The next scene needs the screens closed first, since showUI changes nothing while they
        // are up.
        AccountSession::hideUI();
        loop.advance(1);
    }
}

TEST_F(ScreensTest, ReloginRetriesWithGrowingDelaysAndStopsWhenGone) {
    // The delay doubles with each attempt, 2 to the power of attempts - 1, up to a limit of 60:
    // attempt 6 waits 32, and attempt 7 would wait 64 but gets 60.
    const std::pair<int, double> delays[] = {{2, 2}, {3, 4}, {4, 8}, {5, 16}, {6, 32}, {7, 60}, {8, 60}};
    for (const auto& [attempts, delay] : delays) EXPECT_EQ(NuvoUIVeltoAccountReloginController::retryDelay(attempts), delay);

    NuvoUIAccountScreens::showScene("relogin");
    auto relogin = top<NuvoUIVeltoAccountReloginController>();
    ASSERT_TRUE(relogin);
    // No stored token: the first attempt fails and may be retried.
    loop.runUntil([&] { return relogin->numAttemptsSoFar == 2; }, 1);
    // The number names the attempt to come. It rises when one fails, not when the next goes out.
    EXPECT_EQ(relogin->numAttemptsSoFar, 2);
    EXPECT_EQ(relogin->statusLine2Label->text(), "Attempt 2");
    // Cancelling drops the scheduled retry; later screens stay up.
    tap(*relogin->cancelButton);
    EXPECT_FALSE(relogin->hasScheduledWork());
    relogin->attemptRelogin();  // while the screens are leaving: asks nothing
    loop.advance(1);
    session->showUI("logIn");
    EXPECT_TRUE(top<NuvoUIVeltoAccountLoginController>());
    // 120 seconds is twice the longest delay, so a retry that had survived the cancel would have
    // shown itself by now, either in the count or by closing the log-in screen.
    loop.advance(120);
    EXPECT_TRUE(AccountSession::uiShown());
    EXPECT_EQ(relogin->numAttemptsSoFar, 2);
}

TEST_F(ScreensTest, ReloginCountsFromOneWaitsTwoThenFourAndClosesForGoodOnSuccess) {
    {
        // Loaded but not yet shown: attempt 1, no request yet.
        auto fresh = make<NuvoUIVeltoAccountReloginController>();
        // Asking for the view loads it without putting the screen up, and loading alone sends
        // nothing.
        fresh->view();
        EXPECT_EQ(fresh->numAttemptsSoFar, 1);
        EXPECT_EQ(fresh->statusLine2Label->text(), "Attempt 1");
        // Trying: the spinner turns, no check mark yet.
        EXPECT_FALSE(fresh->activityView->isHidden());
        EXPECT_TRUE(fresh->activityView->isAnimating());
        EXPECT_TRUE(fresh->successCheckmarkView->isHidden());
    }
    accounttest::FakeBackend backend;
    // Atomic so that the handler may read it on another thread while the test writes it.
    std::atomic<bool> accept{false};
    backend.route("GET", "/velto/accounts/me", [&](const RecordedRequest&) {
        return accept ? accounttest::json(200, "{}") : accounttest::hoxaError(500, 5004);
    });
    NuvoUIAccountScreens::showScene("relogin");
    std::shared_ptr<NuvoUIVeltoAccountReloginController> relogin;
    // top() is no use here, as it would let a whole second pass. This loop stops at the moment the
    // first attempt has failed, which is when the 2 s delay starts.
    ASSERT_TRUE(loop.runUntil(
        [&] {
            auto navigation = NuvoUIAccountScreens::presented();
            if (navigation && !navigation->viewControllers().empty())
                relogin = std::dynamic_pointer_cast<NuvoUIVeltoAccountReloginController>(navigation->viewControllers().back());
            return relogin && relogin->numAttemptsSoFar == 2;
        },
        1));
    // The first refusal makes it attempt 2; the retry waits 2 s, the next one 4 s.
    EXPECT_EQ(backend.server.requestCount(), 1u);
    EXPECT_EQ(relogin->statusLine2Label->text(), "Attempt 2");
    // Just short of the 2 s; the step of 0.02 below crosses the mark and the second request goes
    // out.
    loop.advance(1.99);
    EXPECT_EQ(backend.server.requestCount(), 1u);
    loop.advance(0.02);
    EXPECT_EQ(backend.server.requestCount(), 2u);
    EXPECT_EQ(relogin->statusLine2Label->text(), "Attempt 3");
    accept = true;
    // The second request went out about 0.01 s before the last step ended, so this brings the wait
    // to some 3.99 s. The next 0.02 s passes the 4 s mark.
    loop.advance(3.98);
    EXPECT_EQ(backend.server.requestCount(), 2u);
    loop.advance(0.02);
    EXPECT_EQ(backend.server.requestCount(), 3u);

    // Success: the check mark and the success text for 1 s, then the screens close.
    EXPECT_FALSE(relogin->successCheckmarkView->isHidden());
    EXPECT_TRUE(relogin->activityView->isHidden());
    EXPECT_TRUE(relogin->statusLine2Label->isHidden());
    EXPECT_TRUE(relogin->cancelButton->isHidden());
    EXPECT_EQ(relogin->statusLine1Label->text(), "Logged in!");
    EXPECT_EQ(relogin->statusLine1Label->textColor(), NuvoConstants::successGreenColor());
    // About 0.01 s of the closing delay has already gone, so the screens are at 0.99 s and still
    // up. The next second covers both the rest of the delay and the transition.
    loop.advance(0.98);
    EXPECT_TRUE(AccountSession::uiShown());
    loop.advance(1);
    EXPECT_FALSE(AccountSession::uiShown());
    EXPECT_FALSE(relogin->hasScheduledWork());
    // The closed screen stays closed: a late attempt asks nothing.
    relogin->attemptRelogin();
    loop.advance(1);
    EXPECT_EQ(backend.server.requestCount(), 3u);
}

TEST_F(ScreensTest, ReloginGivesUpOnARefusedTokenAndLoggedInShowsTheSessionsEmail) {
    // Records failed validations with their codes as well, which RecordingDelegate above does not.
    // The order of the events is part of what the test compares.
    class Host final : public NuvoDelegate {
    public:
        void playerCertificateDidExpire(const std::string&, const Error&) override {}
        void veltoAccountSessionLoginDidSucceed(const std::string&) override { events.push_back("succeeded"); }
        void veltoAccountSessionUserIsIneligible() override {}
        void veltoAccountSessionAuthTokenValidationDidFail(const Error& error) override {
            events.push_back("failed " + std::to_string(error.code()));
        }
        void veltoAccountSessionLoginWasCancelled() override { events.push_back("cancelled"); }
        std::vector<std::string> events;
    };
    auto host = std::make_shared<Host>();
    session = AccountSession::make(nullptr, host);
    session->setScreens(screens);
    setNuvoUIAccountSession(session);
    accounttest::FakeBackend backend;
    xrtest::FakeAccountBackend& accounts = backend.serveAccounts();
    const std::string email = xrtest::FakeAccountBackend::kSampleEmail;

    // Logged in with the sample account; the screen shows the session's address, not the typed one.
    std::optional<Error> failure = Error();
    // failure starts out holding an error and is emptied by a callback without one. The wait below
    // can therefore end only on a successful log-in, not before the callback has come.
    session->loginWithEmail(email, xrtest::FakeAccountBackend::kSamplePassword,
                            [&](const std::optional<Error>& error) { failure = error; });
    ASSERT_TRUE(loop.runUntil([&] { return !failure; }, 30));
    // Differs from the account's address, so the label shows which of the two the screen uses.
    session->setUserInputEmail("typed@b.cc");
    session->showUI("logIn");  // logged in: the logged-in screen, whatever was asked
    auto loggedIn = top<NuvoUIVeltoAccountLoggedInController>();
    ASSERT_TRUE(loggedIn);
    EXPECT_EQ(loggedIn->emailLabel->text(), email);
    EXPECT_EQ(loggedIn->emailLabel->accessibilityValue(), email);
    EXPECT_EQ(loggedIn->loggedInLabel->text(), "You are logged in to your Velto account.");
    tap(*loggedIn->closeButton);
    loop.advance(1);
    EXPECT_FALSE(AccountSession::uiShown());

    // The backend has forgotten the token: the first re-login attempt gets 1012 and the screen
    // gives up at once, as a cancelled log-in, with no retry scheduled.
    // A new launch revalidates the stored token, which the backend has forgotten: the screens
    // open at re-login, though log-in was asked.
    accounts.revokeAllTokens();
    // A second session under the same storage roots stands for the next launch: it finds the token
    // that the first one saved.
    session = AccountSession::make(nullptr, host);
    session->setScreens(screens);
    setNuvoUIAccountSession(session);
    // Drops the success event of the first log-in, so that the list at the end holds what the new
    // session reported.
    host->events.clear();
    session->loginPreviousSession("logIn");
    std::shared_ptr<NuvoUIVeltoAccountReloginController> relogin;
    // Keeps hold of the first re-login screen it finds. The screen is about to close, and the test
    // still asks it for its attempts and scheduled work afterwards.
    ASSERT_TRUE(loop.runUntil(
        [&] {
            auto navigation = NuvoUIAccountScreens::presented();
            if (navigation && !navigation->viewControllers().empty() && !relogin)
                relogin = std::dynamic_pointer_cast<NuvoUIVeltoAccountReloginController>(navigation->viewControllers().back());
            return relogin && relogin->numAttemptsSoFar == 2;
        },
        30));
    // Taken once the refusal has been dealt with; the last line compares against it to show that
    // no request followed.
    const size_t asked = backend.server.requestCount();
    EXPECT_EQ(backend.server.requests().back().path, "/velto/accounts/me");
    EXPECT_FALSE(relogin->hasScheduledWork());
    loop.advance(1);
    EXPECT_FALSE(AccountSession::uiShown());
    // The cancel is reported first and the failed validation after it.
    EXPECT_EQ(host->events, (std::vector<std::string>{"cancelled", "failed 3"}));
    EXPECT_FALSE(session->isLoggedIn());
    // The refused token is dropped as well, so it is not there to be tried again.
    EXPECT_FALSE(session->authToken());
    loop.advance(120);
    EXPECT_EQ(backend.server.requestCount(), asked);
}

TEST(AccountKeyboard, ScrollsOnlyAFieldNotWhollyAboveTheKeyboard) {
    TestRunLoop loop;
    auto window = views::Window::main();
    auto view = make<views::View>();
    view->setFrame({0, 0, 320, 480});
    window->addSubview(view);
    auto scroll = make<views::ScrollView>();
    scroll->setFrame({0, 20, 320, 300});
    scroll->setContentSize({320, 1000});
    view->addSubview(scroll);
    auto field = make<NuvoUIIconTextField>();
    scroll->addSubview(field);
    auto helper = NuvoUIKeyboardOverlapHelper::keyboardUtilWithScrollViewTargetControllerView(scroll, field, view);
    // The keyboard covers the lowest 216 of the view's 480 points, which leaves 264 above it.
    const Value keyboard = views::keyboardUserInfo({0.25, 0, {}, {0, 264, 320, 216}});
    // Puts the field at the given frame, reports the keyboard and returns where the scroll view
    // ends up. A result of 20 means that it did not move. The scroll view starts at y = 20 and is
    // scrolled by 20, so the two cancel out.
    auto moved = [&](views::Rect frame) {
        scroll->setContentOffset({0, 20});  // content points now equal the screen's
        field->setFrame(frame);
        helper->keyboardDidChangeFrame(keyboard);
        return scroll->contentOffset().y;
    };

    // Not first responder: nothing at all.
    EXPECT_EQ(moved({0, 400, 320, 44}), 20);
    EXPECT_EQ(scroll->contentInset().bottom, 0);
    ASSERT_TRUE(field->becomeFirstResponder());
    // The screen above the keyboard is 320 by 264; the scroll view alone shows less, so a
    // field it would scroll to stays put while the screen shows it whole.
    const std::pair<views::Rect, float> cases[] = {
        {{0, 0, 320, 44}, 20},     // origin on the top-left corner
        {{0, 220, 320, 44}, 20},   // far corner on the bottom edge
        {{0, 100, 320, 44}, 20},   // far corner on the right edge
        {{0, -1, 320, 44}, -1},    // origin above
        {{0, 221, 320, 44}, 181},  // far corner below
        {{0, 100, 321, 44}, 60},   // far corner right of it
        {{-1, 100, 320, 44}, 60},  // origin left of it
    };
    for (const auto& [frame, offset] : cases) {
        SCOPED_TRACE(testing::Message() << frame.origin.x << "," << frame.origin.y << " " << frame.size.width);
        // Where it scrolls, the scroll view shows 300 - 216 = 84 points. A field ending at 265 is
        // brought to 265 - 84 = 181 and one ending at 144 to 60, while a field above the top goes
        // to its own origin, -1.
        EXPECT_EQ(moved(frame), offset);
        // The insets are set for the keyboard even when the field can stay where it is.
        EXPECT_EQ(scroll->contentInset().bottom, 216);
        EXPECT_EQ(scroll->scrollIndicatorInsets().bottom, 216);
    }
    helper->keyboardWillBeHidden(Value());
    EXPECT_EQ(scroll->contentInset().bottom, 0);

    // Unregistered, it ignores the notifications; registered again, it follows them again.
    auto post = [&](std::string_view name) {
        // Cleared before each post, so that 216 can come only from this notification and not from
        // an earlier one.
        scroll->setContentInset({});
        NotificationCenter::defaultCenter().post(name, keyboard);
        return scroll->contentInset().bottom;
    };
    helper->unregisterForKeyboardNotifications();
    EXPECT_EQ(post(views::kKeyboardDidChangeFrameNotification), 0);
    helper->registerForKeyboardNotifications();
    EXPECT_EQ(post(views::kKeyboardDidChangeFrameNotification), 216);
    // Destroying the helper has to end its registration too; the post that follows must find
    // nothing to call.
    helper.reset();
    EXPECT_EQ(post(views::kKeyboardDidChangeFrameNotification), 0);
    field->resignFirstResponder();
    view->removeFromSuperview();
    views::Window::resetMain();
}

TEST(AccountPalette, HueAdjustmentAndColourImages) {
    // Holds the start colour, the amounts to add and the result. Hue counts in turns, so a third
    // leads from red to green. In the last row red loses half its saturation and half its
    // brightness: the strongest channel becomes 0.5 and the others 0.5 * (1 - 0.5) = 0.25.
    struct Case {
        views::Color from;
        float hue, saturation, brightness, alpha;
        views::Color to;
    } cases[] = {
        {{0.5f, 0.5f, 0.5f, 1}, 0.25f, 0, 0.1f, -0.5f, {0.6f, 0.6f, 0.6f, 0.5f}},  // grey has no hue to turn
        {{0, 0, 0, 1}, 0.5f, 0, 0, 0, {0, 0, 0, 1}},
        {{1, 0, 0, 1}, 1.0f / 3, 0, 0, 0, {0, 1, 0, 1}},
        // Round the wheel from each primary, and a colour of each kind back to itself.
        {{0, 1, 0, 1}, 1.0f / 3, 0, 0, 0, {0, 0, 1, 1}},
        {{0, 0, 1, 1}, 1.0f / 3, 0, 0, 0, {1, 0, 0, 1}},
        {{0.25f, 1, 0.5f, 1}, 0, 0, 0, 0, {0.25f, 1, 0.5f, 1}},
        {{0.5f, 0.25f, 1, 1}, 0, 0, 0, 0, {0.5f, 0.25f, 1, 1}},
        {{1, 0, 0.5f, 1}, 0, 0, 0, 0, {1, 0, 0.5f, 1}},
        {{1, 0, 0, 1}, 0, -0.5f, -0.5f, 0, {0.5f, 0.25f, 0.25f, 1}},
    };
    for (const Case& c : cases) {
        const views::Color got =
            nuvo_colorByAdjustingHueSaturationBrightnessAlpha(c.from, c.hue, c.saturation, c.brightness, c.alpha);
        SCOPED_TRACE(testing::Message() << got.r << " " << got.g << " " << got.b << " " << got.a);
        // Compared with a tolerance, because a third of a turn has no exact float value and the
        // conversions round.
        EXPECT_NEAR(got.r, c.to.r, 1e-5);
        EXPECT_NEAR(got.g, c.to.g, 1e-5);
        EXPECT_NEAR(got.b, c.to.b, 1e-5);
        EXPECT_NEAR(got.a, c.to.a, 1e-5);
    }

    const auto opaque = nuvo_imageWithColor({0, 0, 1, 1}), translucent = nuvo_imageWithColor({0, 0, 1, 0.5f});
    // The alpha flag follows the colour: it is set for the half-transparent blue and not for the
    // opaque one.
    EXPECT_FALSE(opaque.image->hasAlpha);
    EXPECT_TRUE(translucent.image->hasAlpha);
    EXPECT_EQ(opaque.image->pixels, (std::vector<uint8_t>{0, 0, 255, 255}));
}

TEST(AccountPalette, BundlePicturesAreReadAndAFolderInTheirPlaceIsNoPicture) {
    LocalizationService::setBundlePath(xrtest::sourceTree().string() + "/bundle/Nuvo.bundle");
    const auto shipped = nuvo_imageNamed("velto_checkmark");
    // Asserted because the next line reads through the pointer.
    ASSERT_TRUE(shipped.image);
    EXPECT_GT(shipped.image->width, 0);

    TemporaryPaths paths;
    // Creates a directory under the picture's file name. The path exists but cannot be read as a
    // picture, and the result has to be the same empty image as for a missing file.
    std::filesystem::create_directories(paths.root() + "/Nuvo.bundle/velto_checkmark.png");
    LocalizationService::setBundlePath(paths.root() + "/Nuvo.bundle");
    EXPECT_FALSE(nuvo_imageNamed("velto_checkmark").image);
    EXPECT_FALSE(nuvo_imageNamed("velto_missing").image);
    // The path is shared by the process and points into a temporary directory, so it must not be
    // left set for later tests.
    LocalizationService::setBundlePath({});
}
