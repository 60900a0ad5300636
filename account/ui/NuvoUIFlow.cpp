/*
 * Runs the account screens, from presenting them to laying out their shared parts.
 * NuvoUIAccountScreens builds a root controller inside a navigation controller; on loading, the
 * root picks the first scene from the state of the account session and pushes it through a segue.
 * The navigation controller queues changes that arrive during a transition and runs them as
 * transitions end. The two base controllers build the common panel, fields and error bubble, and
 * leave the remaining layout and the view groups to each scene. Keyboard helpers scroll the
 * focused field into view.
 */
#include "account/ui/NuvoUIFlow.h"

#include <algorithm>
#include <cmath>

#include "account/ApiClient.h"
#include "account/Nuvo.h"
#include "account/Services.h"
#include "account/ui/NuvoConstants.h"
#include "account/ui/NuvoUIScreens.h"
#include "platform/app/SystemEvents.h"
#include "platform/foundation/Handlers.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/views/Window.h"

using views::Rect;

namespace {
// The scene the root pushes instead of choosing, while one is forced.
std::string& forcedScene() {
    // Empty means that no scene is forced. showScene() fills it only for the length of its call to
    // showUI().
    static std::string scene;
    return scene;
}

std::shared_ptr<account::AccountSession>& sessionOverride() {
    static std::shared_ptr<account::AccountSession> session;
    return session;
}
}  // namespace

// An override comes before the shared session. The result may be null, and the callers here check
// for that.
std::shared_ptr<account::AccountSession> nuvoUIAccountSession() {
    if (auto& s = sessionOverride()) return s;
    return account::Nuvo::shared().accountSession();
}

// Passing null takes the override away, so that the shared session is used again.
void setNuvoUIAccountSession(std::shared_ptr<account::AccountSession> session) {
    sessionOverride() = std::move(session);
}

// Built anew on each call, so it works with the locale provider of that moment.
account::LocalizationService nuvoUILocalizer() {
    return account::LocalizationService(account::Nuvo::shared().localeProvider());
}

bool nuvoUIOpenURL(const std::string& url) {
    const std::string scheme = url.substr(0, url.find(':'));
    std::string lower = scheme;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    // The test for a colon is needed by itself: without one, substr() returns the whole text, and
    // a bare "http" would pass the scheme comparison. Lower-casing lets "HTTPS:" through.
    if (url.find(':') == std::string::npos || (lower != "http" && lower != "https")) {
        XR_LOG_WARNING("account screens: not opening %@: only web addresses are opened", url);
        return false;
    }
    return app::SystemServices::openURL(url);
}

// ---- buffered navigation ------------------------------------------------------------------------

void NuvoUIBufferedNavigationController::viewDidLoad() {
    NavigationController::viewDidLoad();
    nuvofy();
    // The controller is its own delegate, because the will-show and did-show calls are what set
    // and clear transitioning_. Without them nothing would be queued, and nothing queued would be
    // run.
    setDelegate(std::static_pointer_cast<NuvoUIBufferedNavigationController>(shared_from_this()));
    stack_.clear();
}

void NuvoUIBufferedNavigationController::nuvofy() { setNavigationBarBackground(NuvoConstants::darkOrangeImage()); }

// Runs at once when idle, otherwise waits in stack_. With pushes of A, B and C in a row, A starts
// a transition and B and C are queued; the end of A's transition runs B, and the end of B's runs
// C.
void NuvoUIBufferedNavigationController::pushViewController(const views::ViewControllerPtr& controller, bool animated) {
    std::lock_guard lock(lock_);
    if (!transitioning_) return NavigationController::pushViewController(controller, animated);
    auto self = std::static_pointer_cast<NuvoUIBufferedNavigationController>(shared_from_this());
    // Names the base class's method, so that the queued call goes straight to the base and does
    // not pass through the transition check again.
    stack_.push_back([self, controller, animated] { self->NavigationController::pushViewController(controller, animated); });
}

views::ViewControllerPtr NuvoUIBufferedNavigationController::popViewControllerAnimated(bool animated) {
    std::lock_guard lock(lock_);
    if (!transitioning_) return NavigationController::popViewControllerAnimated(animated);
    auto self = std::static_pointer_cast<NuvoUIBufferedNavigationController>(shared_from_this());
    stack_.push_back([self, animated] { self->NavigationController::popViewControllerAnimated(animated); });
    // The pop has not happened yet, so there is no controller to return. Null here does not mean
    // that the stack was already at its root.
    return nullptr;
}

// As with a single pop, a queued call returns an empty list because nothing has been popped yet.
std::vector<views::ViewControllerPtr> NuvoUIBufferedNavigationController::popToRootViewControllerAnimated(bool animated) {
    std::lock_guard lock(lock_);
    if (!transitioning_) return NavigationController::popToRootViewControllerAnimated(animated);
    auto self = std::static_pointer_cast<NuvoUIBufferedNavigationController>(shared_from_this());
    stack_.push_back([self, animated] { self->NavigationController::popToRootViewControllerAnimated(animated); });
    return {};
}

std::vector<views::ViewControllerPtr> NuvoUIBufferedNavigationController::popToViewController(
    views::ViewController* controller, bool animated) {
    std::lock_guard lock(lock_);
    if (!transitioning_) return NavigationController::popToViewController(controller, animated);
    auto self = std::static_pointer_cast<NuvoUIBufferedNavigationController>(shared_from_this());
    stack_.push_back([self, controller, animated] { self->NavigationController::popToViewController(controller, animated); });
    return {};
}

void NuvoUIBufferedNavigationController::setViewControllers(std::vector<views::ViewControllerPtr> controllers,
                                                            bool animated) {
    std::lock_guard lock(lock_);
    if (!transitioning_) return NavigationController::setViewControllers(std::move(controllers), animated);
    auto self = std::static_pointer_cast<NuvoUIBufferedNavigationController>(shared_from_this());
    // The list is captured by value, which keeps the controllers alive until the block runs.
    stack_.push_back([self, controllers, animated] { self->NavigationController::setViewControllers(controllers, animated); });
}

// From here on navigation calls are queued. A finished transition clears the flag in the did-show
// call; an interactive one that the user cancels clears it in the callback below.
void NuvoUIBufferedNavigationController::navigationControllerWillShowViewController(views::NavigationController&,
                                                                                     views::ViewController&, bool) {
    std::lock_guard lock(lock_);
    transitioning_ = true;
    if (views::ViewController* top = topViewController()) {
        if (views::TransitionCoordinator* coordinator = top->transitionCoordinator()) {
            // Weak, so that a callback waiting in the coordinator does not keep the navigation
            // controller alive.
            std::weak_ptr<Object> weak = weak_from_this();
            coordinator->notifyWhenInteractionEnds([weak](bool cancelled) {
                if (!cancelled) return;
                if (auto self = std::static_pointer_cast<NuvoUIBufferedNavigationController>(weak.lock())) {
                    std::lock_guard lock(self->lock_);
                    self->transitioning_ = false;
                }
            });
        }
    }
}

// The flag has to be cleared before the next block runs. One block is run per finished transition,
// since that block may start a transition of its own.
void NuvoUIBufferedNavigationController::navigationControllerDidShowViewController(views::NavigationController&,
                                                                                    views::ViewController&, bool) {
    std::lock_guard lock(lock_);
    transitioning_ = false;
    runNextBlock();
}

// Takes the oldest block: stack_ is used as a queue, first in, first out. Callers already hold
// lock_, so it has to be a lock that the same thread can take again.
void NuvoUIBufferedNavigationController::runNextBlock() {
    std::lock_guard lock(lock_);
    if (stack_.empty()) return;
    // Removed from the queue before it runs, so that a nested call to runNextBlock() cannot run
    // the same block twice.
    auto block = std::move(stack_.front());
    stack_.pop_front();
    block();
}

// Puts other work in line with the navigation calls. When idle it runs the front of the queue,
// which is this very block if nothing else was waiting.
void NuvoUIBufferedNavigationController::pushCodeBlock(std::function<void()> block) {
    std::lock_guard lock(lock_);
    stack_.push_back(std::move(block));
    if (!transitioning_) runNextBlock();
}

// ---- root and segue -----------------------------------------------------------------------------

void NuvoUIVeltoAccountRootController::viewDidLoad() {
    ViewController::viewDidLoad();
    view()->setBackgroundColor(NuvoConstants::backgroundColor());
    auto session = nuvoUIAccountSession();
    if (!session) return;
    // Read before resetDefaultVeltoAccountSegue() below, which would otherwise come ahead of the
    // choice.
    const std::string preferred = session->primarySegue();
    std::string first = "register";
    // The order is the priority: a needed re-login wins over being logged in, that over the
    // session's preferred scene, and "register" is left when none applies. A forced scene then
    // replaces any of them.
    if (session->shouldShowReloginUI()) first = "relogin";
    else if (session->isLoggedIn()) first = "loggedIn";
    else if (!preferred.empty()) first = preferred;
    if (!forcedScene().empty()) first = forcedScene();
    performSegue(first, shared_from_this());
    session->resetDefaultVeltoAccountSegue();
    if (auto* navigation = navigationController()) navigation->setNavigationBarHidden(true);
}

// Gives the scene a plain pointer to this root before it is pushed, so that it can ask for another
// scene. Destinations of other types are left alone.
void NuvoUIVeltoAccountRootController::prepareForSegue(views::StoryboardSegue& segue, const ObjectPtr&) {
    if (auto* child = dynamic_cast<NuvoUIVeltoAccountRootControllerChild*>(segue.destinationViewController().get()))
        child->setVeltoAccountRootController(this);
}

// Returns to the root first, so that scenes replace one another and do not pile up. If the pop
// starts a transition, the buffered controller holds the push back until it ends.
void NuvoUIVeltoAccountRootController::showView(const std::string& identifier) {
    if (auto* navigation = navigationController()) navigation->popToRootViewControllerAnimated(true);
    performSegue(identifier, shared_from_this());
}

// Goes through the source's navigation controller and asks for an animated push; without a
// navigation controller nothing happens.
void NuvoUIPushWithoutAnimationSegue::perform() {
    if (auto* navigation = sourceViewController()->navigationController())
        navigation->pushViewController(destinationViewController(), true);
}

// ---- keyboard helper ----------------------------------------------------------------------------

std::unique_ptr<NuvoUIKeyboardOverlapHelper> NuvoUIKeyboardOverlapHelper::keyboardUtilWithScrollViewTargetControllerView(
    const std::shared_ptr<views::ScrollView>& scrollView, const std::shared_ptr<views::View>& target,
    const std::shared_ptr<views::View>& view) {
    auto helper = std::make_unique<NuvoUIKeyboardOverlapHelper>();
    // The views are held weakly and locked again on each notification, so the helper does not
    // prolong the life of the screen.
    helper->scrollView_ = scrollView;
    helper->target_ = target;
    helper->view_ = view;
    helper->registerForKeyboardNotifications();
    return helper;
}

// Calling it twice adds nothing, since a non-zero id marks a registered observer. The callbacks
// capture a plain this, so unregisterForKeyboardNotifications() has to be called before the helper
// is destroyed.
void NuvoUIKeyboardOverlapHelper::registerForKeyboardNotifications() {
    auto& center = NotificationCenter::defaultCenter();
    if (!changeObserver_)
        changeObserver_ = center.addObserver(views::kKeyboardDidChangeFrameNotification,
                                             [this](const Value& info) { keyboardDidChangeFrame(info); });
    if (!hideObserver_)
        hideObserver_ = center.addObserver(views::kKeyboardWillHideNotification,
                                           [this](const Value& info) { keyboardWillBeHidden(info); });
}

// The ids go back to 0, so a second call does nothing and the helper can be registered again.
void NuvoUIKeyboardOverlapHelper::unregisterForKeyboardNotifications() {
    auto& center = NotificationCenter::defaultCenter();
    if (changeObserver_) center.removeObserver(changeObserver_);
    if (hideObserver_) center.removeObserver(hideObserver_);
    changeObserver_ = hideObserver_ = 0;
}

void NuvoUIKeyboardOverlapHelper::keyboardDidChangeFrame(const Value& userInfo) {
    auto target = target_.lock();
    auto scroll = scrollView_.lock();
    auto view = view_.lock();
    // The e-mail and password helpers share one scroll view; only the one whose field has the
    // focus may adjust it.
    if (!target || !scroll || !view || !target->isFirstResponder()) return;
    const float h = view->convertRectToView(views::keyboardInfo(userInfo).endFrame, nullptr).size.height;
    // The bottom inset lets the content scroll far enough to bring its end above the keyboard.
    scroll->setContentInset({0, 0, h, 0});
    scroll->setScrollIndicatorInsets({0, 0, h, 0});
    Rect visible = view->frame();
    // A view 568 high with a keyboard of 216 leaves 352 visible, so a field whose lower edge is at
    // 400 has to be scrolled.
    visible.size.height -= h;
    // The field in the screen's coordinates: is it clear of the keyboard?
    const Rect field = target->convertRectToView(target->bounds(), view.get());
    auto contains = [&](float x, float y) {
        return x >= visible.origin.x && x <= visible.origin.x + visible.size.width && y >= visible.origin.y &&
               y <= visible.origin.y + visible.size.height;
    };
    // For a rectangle it is enough that two opposite corners lie inside the visible area.
    if (contains(field.origin.x + field.size.width, field.origin.y + field.size.height) &&
        contains(field.origin.x, field.origin.y))
        return;
    // In the scroll view's content points: the frames (less each scrolled offset) up to it.
    Rect content = target->bounds();
    // Stops below the scroll view, whose own frame must not be added. An e-mail field at y 16 in a
    // panel at y 10 gives 26, provided neither is scrolled.
    for (const views::View* v = target.get(); v && v != scroll.get(); v = v->superview()) {
        content.origin.x += v->frame().origin.x - v->bounds().origin.x;
        content.origin.y += v->frame().origin.y - v->bounds().origin.y;
    }
    scroll->scrollRectToVisible(content, false);
}

// Does not ask which field has the focus: the insets return to zero whichever helper set them.
void NuvoUIKeyboardOverlapHelper::keyboardWillBeHidden(const Value&) {
    if (auto scroll = scrollView_.lock()) {
        scroll->setContentInset({});
        scroll->setScrollIndicatorInsets({});
    }
}

// ---- base controllers ---------------------------------------------------------------------------

NuvoUIVeltoBaseController::NuvoUIVeltoBaseController() = default;

// Builds the views that later set-up relies on: scenes add their labels, buttons and fields to
// scrollContentView, so this must have run before addLabel(), addButton() or addField().
views::ViewPtr NuvoUIVeltoBaseController::loadView() {
    views::ViewPtr root = ViewController::loadView();
    backgroundView = make<views::ImageView>();
    backgroundView->setBackgroundColor(NuvoConstants::backgroundColor());
    root->addSubview(backgroundView);
    scrollView = make<views::ScrollView>();
    root->addSubview(scrollView);
    bombView = make<views::ImageView>();
    bombView->setImage(nuvo_imageNamed("velto_bomb"));
    // If the picture cannot be loaded, a plain orange square takes its place.
    if (bombView->image().empty()) bombView->setImage(NuvoConstants::lightOrangeImage());
    scrollView->addSubview(bombView);
    scrollContentView = make<views::View>();
    scrollContentView->setBackgroundColor({0.1f, 0.1f, 0.1f, 1});
    scrollView->addSubview(scrollContentView);
    return root;
}

void NuvoUIVeltoBaseController::viewDidLoad() {
    ViewController::viewDidLoad();
    // Tablets get a top margin of 60 and the picture. Elsewhere the picture is hidden, and
    // layoutScene() goes by that flag when it places the panel.
    if (views::userInterfaceIdiom() == views::InterfaceIdiom::Pad) scrollTopConstraint.setConstant(60);
    else bombView->setHidden(true);
    resizeDarkViewForWidth(view()->frame().size.width);
    nuvo_roundCorners(*scrollContentView);
}

// The panel has two widths: a view 320 wide gets 280, one 768 wide gets 312, and exactly 400 still
// gets 280.
void NuvoUIVeltoBaseController::resizeDarkViewForWidth(float width) {
    scrollContentViewWidthConstraint.setConstant(width > 400 ? 312 : 280);
}

// Uses the size that is coming and not the view's present frame, which belongs to the old
// orientation or window size.
void NuvoUIVeltoBaseController::viewWillTransitionToSize(views::Size size, views::TransitionCoordinator* coordinator) {
    ViewController::viewWillTransitionToSize(size, coordinator);
    resizeDarkViewForWidth(size.width);
}

void NuvoUIVeltoBaseController::layoutScene() {
    const views::Size size = view()->frame().size;
    place(*backgroundView, {0, 0, size.width, size.height});
    const float top = scrollTopConstraint.constant();
    place(*scrollView, {0, top, size.width, std::max(0.0f, size.height - top)});
    const float width = scrollContentViewWidthConstraint.constant();
    // Rounded down to keep the panel on whole points: a 280 panel in a 320 view starts at 20.
    const float x = std::floor((size.width - width) / 2);
    float y = 10;
    if (!bombView->isHidden()) {
        place(*bombView, {x + width / 2 - kBombHeight / 2, 0, kBombHeight, kBombHeight});
        y = kBombHeight + 10;
    }
    // The scene lays out its own content for this width and returns the height it needs, so it has
    // to run before the panel and the scroll content get their sizes.
    const float height = layoutPanel(width);
    place(*scrollContentView, {x, y, width, height});
    // As wide as the view, so the content scrolls only vertically; 20 points stay free below the
    // panel.
    scrollView->setContentSize({size.width, y + height + 20});
}

// Zero lines means as many as the text needs, which leaves room for longer translations.
std::shared_ptr<views::Label> NuvoUIVeltoBaseController::addLabel(float size, bool bold) {
    auto label = make<views::Label>();
    label->setFont(bold ? "DejaVu Sans-Bold" : "DejaVu Sans", size);
    label->setTextColor(NuvoConstants::bodyTextColor());
    label->setAlignment(gfx::TextAlignment::Center);
    label->setNumberOfLines(0);
    scrollContentView->addSubview(label);
    return label;
}

// The white title colour is set here, which also lets nuvo_buttonify() outline the button in that
// colour later.
std::shared_ptr<views::Button> NuvoUIVeltoBaseController::addButton(const std::shared_ptr<Object>& target,
                                                                    const std::string& action) {
    auto button = make<views::Button>();
    button->setFont("DejaVu Sans-Bold", 15);
    button->setTitleColor(views::Color::white());
    button->addTarget(target, action);
    scrollContentView->addSubview(button);
    return button;
}

NuvoUIVeltoAccountBaseController::NuvoUIVeltoAccountBaseController() = default;

// The observers hold plain pointers to the helpers and would call into freed memory if they stayed
// registered. Both helpers are null when the view was never loaded.
NuvoUIVeltoAccountBaseController::~NuvoUIVeltoAccountBaseController() {
    if (emailKeyboardHelper) emailKeyboardHelper->unregisterForKeyboardNotifications();
    if (passwordKeyboardHelper) passwordKeyboardHelper->unregisterForKeyboardNotifications();
}

std::shared_ptr<NuvoUIIconTextField> NuvoUIVeltoAccountBaseController::addField(bool secure) {
    auto field = make<NuvoUIIconTextField>();
    field->setFont("DejaVu Sans", 16);
    field->setSecureTextEntry(secure);
    scrollContentView->addSubview(field);
    return field;
}

void NuvoUIVeltoAccountBaseController::viewDidLoad() {
    // The scene's common views, then the base's set-up.
    emailField = addField(false);
    emailField->setKeyboardType(views::kKeyboardDefault);
    emailField->setReturnKeyType(views::kReturnNext);
    passwordField = addField(true);
    passwordField->setReturnKeyType(views::kReturnDone);
    errorBubbleView = make<views::View>();
    errorBubbleView->setBackgroundColor(NuvoConstants::errorColor());
    scrollContentView->addSubview(errorBubbleView);
    errorLabel = make<views::Label>();
    errorLabel->setFont("DejaVu Sans", 14);
    errorLabel->setTextColor(views::Color::white());
    errorLabel->setNumberOfLines(0);
    errorBubbleView->addSubview(errorLabel);
    activityView = make<views::ActivityIndicatorView>();
    activityView->startAnimating();
    scrollContentView->addSubview(activityView);
    cancelButton = addButton(shared_from_this(), "cancelAction:");

    // Runs after the common views are made, because layoutPanel() and hideError() use them without
    // a null check.
    NuvoUIVeltoBaseController::viewDidLoad();
    nuvo_roundCorners(*errorBubbleView);
    hideError();
    auto session = nuvoUIAccountSession();
    // Fills in the address that viewWillDisappear() of an earlier scene left in the session, so it
    // need not be typed again.
    emailField->setText(session ? session->userInputEmail() : std::string());
    // Needs errorBubbleView to exist, as it puts that view into a group.
    initializeToggleDictionary();
    const auto localizer = nuvoUILocalizer();
    emailField->decorateWithPlaceholderText(localizer.t("velto.nuvo.accountcreate.email"));
    passwordField->decorateWithPlaceholderText(localizer.t("velto.nuvo.accountcreate.password"));
    cancelButton->setTitle(localizer.t("velto.nuvo.accountcreate.cancelbutton"));
    cancelButton->setAccessibilityValue(cancelButton->title());
    // shared_from_this() gives a pointer to a base class that is not the delegate interface, so
    // the pointer is first brought to this class and then cast across to TextFieldDelegate.
    auto self = std::dynamic_pointer_cast<views::TextFieldDelegate>(
        std::static_pointer_cast<NuvoUIVeltoAccountBaseController>(shared_from_this()));
    emailField->setDelegate(self);
    passwordField->setDelegate(self);
    emailKeyboardHelper =
        NuvoUIKeyboardOverlapHelper::keyboardUtilWithScrollViewTargetControllerView(scrollView, emailField, view());
    passwordKeyboardHelper =
        NuvoUIKeyboardOverlapHelper::keyboardUtilWithScrollViewTargetControllerView(scrollView, passwordField, view());
    nuvo_buttonify(*cancelButton);
}

// The scene supplies the groups; the error bubble joins group 2, which refuseEntry() shows.
void NuvoUIVeltoAccountBaseController::initializeToggleDictionary() {
    viewDictionary = viewToggleDictionary();
    viewDictionary[2].push_back(errorBubbleView);
}

// A null field means that the error belongs to neither field, such as a missing connection.
void NuvoUIVeltoAccountBaseController::showError(const std::string& message, NuvoUIIconTextField* field) {
    if (field) field->setErrorState(true);
    errorLabel->setText(message);
    errorLabel->setAccessibilityValue(message);
    errorBubbleView->setHidden(false);
    // Made visible at alpha 0 and then faded in, while the action button moves down over the same
    // time to make room.
    errorBubbleView->setAlpha(0);
    actionButtonTopConstraint.setConstant(kErrorActionTop, kErrorFadeDuration);
    errorBubbleView->animateAlpha(1, kErrorFadeDuration);
}

void NuvoUIVeltoAccountBaseController::hideError() {
    emailField->setErrorState(false);
    passwordField->setErrorState(false);
    errorBubbleView->setHidden(true);
    errorLabel->setText("");
    errorLabel->setAccessibilityValue("");
    // Moves back without a duration, unlike the animated step in showError().
    actionButtonTopConstraint.setConstant(kActionTop);
}

// Hides the other groups before showing the chosen one, so that a view which belongs to two groups
// ends up visible.
void NuvoUIVeltoAccountBaseController::showUIGroup(int group) {
    for (int other : {1, 0, 2}) {
        if (other == group) continue;
        for (auto& v : viewDictionary[other]) v->setHidden(true);
    }
    for (auto& v : viewDictionary[group]) v->setHidden(false);
}

void NuvoUIVeltoAccountBaseController::resignResponders() {
    passwordField->resignFirstResponder();
    emailField->resignFirstResponder();
}

// Return in the e-mail field moves on to the password; in another field it closes the keyboard.
std::optional<bool> NuvoUIVeltoAccountBaseController::textFieldShouldReturn(views::TextField& field) {
    if (&field == emailField.get()) passwordField->becomeFirstResponder();
    else field.resignFirstResponder();
    return false;
}

void NuvoUIVeltoAccountBaseController::textFieldDidBeginEditing(views::TextField& field) {
    if (&field == emailField.get()) account::AnalyticsService::sendEvent(GACategory(), "Email Focus");
    else if (&field == passwordField.get()) account::AnalyticsService::sendEvent(GACategory(), "Password Focus");
}

// Only the e-mail is handed on to the next scene, not the password.
void NuvoUIVeltoAccountBaseController::viewWillDisappear(bool animated) {
    NuvoUIVeltoBaseController::viewWillDisappear(animated);
    if (auto session = nuvoUIAccountSession()) session->setUserInputEmail(emailField->text());
}

// The order decides which message is shown. The empty address is listed before the invalid one
// because an empty text fails both checks.
std::vector<NuvoUIVeltoAccountBaseController::EntryCheck> NuvoUIVeltoAccountBaseController::entryChecks(
    const std::string& email, const std::string& password) {
    return {
        {account::ApiClient::checkNetworkStatus() == 0, "velto.nuvo.error.noconnection", nullptr},
        {email.empty(), "velto.nuvo.accountlogin.error.missingemail", emailField.get()},
        {!nuvo_validateEmail(email), "velto.nuvo.accountcreate.error.invalidemail", emailField.get()},
        {password.empty(), "velto.nuvo.accountlogin.error.missingpassword", passwordField.get()},
    };
}

// Reports only the first failure and returns true when the entry is refused: with a connection but
// both fields empty, the user sees just the missing e-mail message.
bool NuvoUIVeltoAccountBaseController::refuseEntry(const std::vector<EntryCheck>& checks) {
    for (const EntryCheck& check : checks) {
        if (!check.failed) continue;
        showError(nuvoUILocalizer().t(check.key), check.field);
        showUIGroup(2);
        account::AnalyticsService::sendEvent(GACategory(), "Fail", std::string(check.key));
        return true;
    }
    return false;
}

// Returns the lower edge of the second field: 68 + 44 = 112. The fields are 8 points apart.
float NuvoUIVeltoAccountBaseController::layoutFields(float width) {
    place(*emailField, {16, 16, width - 32, 44});
    place(*passwordField, {16, 68, width - 32, 44});
    return 112;
}

float NuvoUIVeltoAccountBaseController::layoutPanel(float width) {
    const float fields = layoutFields(width);
    place(*errorBubbleView, {16, fields + 12, width - 32, kErrorActionTop - 20});
    // In the bubble's own coordinates: in a 280 panel the bubble is 248 wide and the label 228,
    // which leaves 10 on each side.
    errorLabel->setFrame({10, 6, width - 52, kErrorActionTop - 32});
    // Everything below the fields hangs on this constant, so showError() and hideError() move the
    // actions by changing it alone.
    const float top = fields + actionButtonTopConstraint.constant();
    place(*activityView, {width / 2 - 18, top + 4, 36, 36});
    return layoutActions(width, top) + 16;
}

// ---- presenting ---------------------------------------------------------------------------------

namespace {
// Null means that the screens are not presented; show() and hide() use it as their guard.
std::shared_ptr<NuvoUIBufferedNavigationController>& presentedSlot() {
    static std::shared_ptr<NuvoUIBufferedNavigationController> presented;
    return presented;
}

views::ViewController::SegueMaker pushSegue() {
    return [](const std::string& id, views::ViewController* source, const views::ViewControllerPtr& destination) {
        return std::make_shared<NuvoUIPushWithoutAnimationSegue>(id, source, destination);
    };
}
}  // namespace

// These names must match those the root chooses from in viewDidLoad(). The scenes are made by
// factories, so none of them is built here.
std::shared_ptr<NuvoUIBufferedNavigationController> NuvoUIAccountScreens::instantiateVeltoAccount() {
    auto root = make<NuvoUIVeltoAccountRootController>();
    root->addSegue("register", [] { return make<NuvoUIVeltoAccountRegistrationController>(); }, pushSegue());
    root->addSegue("logIn", [] { return make<NuvoUIVeltoAccountLoginController>(); }, pushSegue());
    root->addSegue("loggedIn", [] { return make<NuvoUIVeltoAccountLoggedInController>(); }, pushSegue());
    root->addSegue("relogin", [] { return make<NuvoUIVeltoAccountReloginController>(); }, pushSegue());
    return std::make_shared<NuvoUIBufferedNavigationController>(root);
}

// The argument is not used; the root chooses the scene. The slot is filled before presenting, so a
// further show() in the meantime does nothing.
void NuvoUIAccountScreens::show(const std::string&) {
    if (presentedSlot()) return;
    presentedSlot() = instantiateVeltoAccount();
    views::ViewController::rootViewController()->presentViewController(presentedSlot(), true);
}

// The slot is emptied before the dismissal, so a second hide() does nothing and show() may present
// new screens.
void NuvoUIAccountScreens::hide() {
    if (!presentedSlot()) return;
    presentedSlot().reset();
    views::ViewController::rootViewController()->dismissViewController(true);
}

std::shared_ptr<NuvoUIBufferedNavigationController> NuvoUIAccountScreens::presented() { return presentedSlot(); }

// The root has to load its view during showUI() to see the forced scene, since the name is cleared
// right afterwards. Without a session nothing is shown.
void NuvoUIAccountScreens::showScene(const std::string& scene) {
    auto session = nuvoUIAccountSession();
    if (!session) return;
    forcedScene() = scene;
    session->showUI(scene);
    forcedScene().clear();
}

