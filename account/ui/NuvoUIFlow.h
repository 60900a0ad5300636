#pragma once
// How the account screens open and chain: the navigation controller that holds back
// navigation asked for during a transition, the root controller that picks the first screen,
// the push segue, and the two base controllers every screen shares (layout, the busy and
// error groups, the error bubble, keyboard avoidance, focus analytics). Main thread only.
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "account/AccountSession.h"
#include "account/Localization.h"
#include "account/ui/NuvoUIViews.h"
#include "platform/views/Containers.h"
#include "platform/views/ViewController.h"

// The session the screens serve: the facade's unless one is set (tests, tools).
std::shared_ptr<account::AccountSession> nuvoUIAccountSession();
void setNuvoUIAccountSession(std::shared_ptr<account::AccountSession> session);
// The screens' texts, looked up for the facade's locale provider.
account::LocalizationService nuvoUILocalizer();
// Opens an address of a translated text with the host's opener; only http and https
// addresses are opened, anything else is logged.
bool nuvoUIOpenURL(const std::string& url);

class NuvoUIVeltoAccountRootController;

class NuvoUIVeltoAccountRootControllerChild {
public:
    virtual ~NuvoUIVeltoAccountRootControllerChild() = default;
    NuvoUIVeltoAccountRootController* veltoAccountRootController() const { return root_; }
    void setVeltoAccountRootController(NuvoUIVeltoAccountRootController* root) { root_ = root; }

private:
    NuvoUIVeltoAccountRootController* root_ = nullptr;  // the root outlives its screens
};

class NuvoUIBufferedNavigationController : public views::NavigationController,
                                           public views::NavigationControllerDelegate {
    XR_OBJECT(NuvoUIBufferedNavigationController, views::NavigationController)
public:
    explicit NuvoUIBufferedNavigationController(const views::ViewControllerPtr& root) : NavigationController(root) {}

    void pushViewController(const views::ViewControllerPtr& controller, bool animated) override;
    views::ViewControllerPtr popViewControllerAnimated(bool animated) override;
    std::vector<views::ViewControllerPtr> popToRootViewControllerAnimated(bool animated) override;
    std::vector<views::ViewControllerPtr> popToViewController(views::ViewController* controller, bool animated) override;
    void setViewControllers(std::vector<views::ViewControllerPtr> controllers, bool animated) override;

    // Queues the block; runs the oldest queued one at once when no transition runs.
    void pushCodeBlock(std::function<void()> block);
    void runNextBlock();
    void nuvofy();

    bool transitioning() const { return transitioning_; }
    size_t queuedBlocks() const { return stack_.size(); }

    void navigationControllerWillShowViewController(views::NavigationController&, views::ViewController&,
                                                    bool) override;
    void navigationControllerDidShowViewController(views::NavigationController&, views::ViewController&,
                                                   bool) override;

protected:
    void viewDidLoad() override;

private:
    bool transitioning_ = false;
    std::deque<std::function<void()>> stack_;
    std::recursive_mutex lock_;
};

class NuvoUIVeltoAccountRootController : public views::ViewController {
    XR_OBJECT(NuvoUIVeltoAccountRootController, views::ViewController)
public:
    void prepareForSegue(views::StoryboardSegue& segue, const ObjectPtr& sender) override;
    // Back to the root, then the segue of that identifier.
    void showView(const std::string& identifier);
    void presentRegisterController() { showView("register"); }
    void presentLogInController() { showView("logIn"); }

protected:
    void viewDidLoad() override;
};

// Pushes the destination, animated (this system counts as later than 7.1).
class NuvoUIPushWithoutAnimationSegue : public views::StoryboardSegue {
    XR_OBJECT(NuvoUIPushWithoutAnimationSegue, views::StoryboardSegue)
public:
    using StoryboardSegue::StoryboardSegue;
    void perform() override;
};

// Keeps a field above the keyboard by insetting and scrolling the scroll view.
class NuvoUIKeyboardOverlapHelper {
public:
    static std::unique_ptr<NuvoUIKeyboardOverlapHelper> keyboardUtilWithScrollViewTargetControllerView(
        const std::shared_ptr<views::ScrollView>& scrollView, const std::shared_ptr<views::View>& target,
        const std::shared_ptr<views::View>& view);
    ~NuvoUIKeyboardOverlapHelper() { unregisterForKeyboardNotifications(); }
    void registerForKeyboardNotifications();
    void unregisterForKeyboardNotifications();
    void keyboardDidChangeFrame(const Value& userInfo);
    void keyboardWillBeHidden(const Value& userInfo);

private:
    std::weak_ptr<views::ScrollView> scrollView_;
    std::weak_ptr<views::View> target_, view_;
    uint64_t changeObserver_ = 0, hideObserver_ = 0;
};

// The base of every account screen: the dark panel in a scroll view over the background.
class NuvoUIVeltoBaseController : public views::ViewController {
    XR_OBJECT(NuvoUIVeltoBaseController, views::ViewController)
public:
    NuvoUIVeltoBaseController();
    void resizeDarkViewForWidth(float width);
    void viewWillTransitionToSize(views::Size size, views::TransitionCoordinator* coordinator) override;

    std::shared_ptr<views::ScrollView> scrollView;
    std::shared_ptr<views::View> scrollContentView;
    std::shared_ptr<views::ImageView> backgroundView;
    std::shared_ptr<views::ImageView> bombView;
    views::LayoutConstraint scrollTopConstraint{this, 20};
    views::LayoutConstraint scrollViewWidthConstraint{this, 0};
    views::LayoutConstraint scrollContentViewWidthConstraint{this, 280};

    static constexpr float kBombHeight = 70;

protected:
    views::ViewPtr loadView() override;
    void viewDidLoad() override;
    void layoutScene() override;
    // The panel's content, laid out from the top at the panel's width; returns its height.
    virtual float layoutPanel(float width) = 0;
    // A label or button of the screens' look, added to the panel.
    std::shared_ptr<views::Label> addLabel(float size, bool bold = false);
    std::shared_ptr<views::Button> addButton(const std::shared_ptr<Object>& target, const std::string& action);
};

// The base of the log-in and registration screens: the e-mail and password fields, the
// cancel button, the busy indicator, the error bubble and the three groups of views.
class NuvoUIVeltoAccountBaseController : public NuvoUIVeltoBaseController,
                                         public views::TextFieldDelegate {
    XR_OBJECT(NuvoUIVeltoAccountBaseController, NuvoUIVeltoBaseController)
public:
    NuvoUIVeltoAccountBaseController();
    ~NuvoUIVeltoAccountBaseController() override;

    std::shared_ptr<NuvoUIIconTextField> emailField, passwordField;
    std::shared_ptr<views::Button> cancelButton;
    std::shared_ptr<views::ActivityIndicatorView> activityView;
    std::shared_ptr<views::View> errorBubbleView;
    std::shared_ptr<views::Label> errorLabel;
    std::map<int, std::vector<views::ViewPtr>> viewDictionary;
    std::unique_ptr<NuvoUIKeyboardOverlapHelper> emailKeyboardHelper, passwordKeyboardHelper;
    views::LayoutConstraint actionButtonTopConstraint{this, 20};

    void initializeToggleDictionary();
    // Marks the field (none: no field), writes the message and fades the bubble in.
    virtual void showError(const std::string& message, NuvoUIIconTextField* field);
    void hideError();
    // Hides the other groups' views, then shows the group's.
    void showUIGroup(int group);
    void resignResponders();
    std::string userEnteredEmail() const { return emailField->text(); }
    std::string userEnteredPassword() const { return passwordField->text(); }

    std::optional<bool> textFieldShouldReturn(views::TextField& field) override;
    void textFieldDidBeginEditing(views::TextField& field) override;
    void viewWillDisappear(bool animated) override;

    // One check of the typed entry: when it fails, the message of the key marks the field.
    struct EntryCheck {
        bool failed;
        const char* key;
        NuvoUIIconTextField* field;
    };
    // The checks both screens start with: network, e-mail present and valid, password present.
    std::vector<EntryCheck> entryChecks(const std::string& email, const std::string& password);
    // Shows the first failed check in the error group and reports it; false when none failed.
    bool refuseEntry(const std::vector<EntryCheck>& checks);

    // The screen's analytics category and its groups of views.
    virtual std::string GACategory() const = 0;
    virtual std::map<int, std::vector<views::ViewPtr>> viewToggleDictionary() = 0;

    static constexpr float kErrorActionTop = 103;
    static constexpr float kActionTop = 20;
    static constexpr double kErrorFadeDuration = 0.25;

protected:
    void viewDidLoad() override;
    // Lays out the fields from the top; returns the bottom of the fields.
    virtual float layoutFields(float width);
    // The action buttons from `top`; returns the bottom.
    virtual float layoutActions(float width, float top) = 0;
    float layoutPanel(float width) override;
    std::shared_ptr<NuvoUIIconTextField> addField(bool secure);
};

// Presents the account screens over the game: the storyboard "VeltoAccount" (a buffered
// navigation controller over the root controller) from the session's showUI.
class NuvoUIAccountScreens final : public account::AccountScreens {
public:
    void show(const std::string& initialView) override;
    void hide() override;
    // The storyboard's initial controller.
    static std::shared_ptr<NuvoUIBufferedNavigationController> instantiateVeltoAccount();
    // The presented navigation controller, or null.
    static std::shared_ptr<NuvoUIBufferedNavigationController> presented();
    // As show, the root pushing that scene instead of choosing.
    static void showScene(const std::string& scene);
};
