#pragma once
// View controllers over the native views: a controller makes its view when first asked, is
// told when it appears and disappears and when its view changes size; segues carry it to
// the next controller of its scene; a navigation controller keeps a stack of them with
// animated pushes and pops and tells its delegate when a transition starts and ends;
// controllers are presented modally, animated, over the game's window. Layout constraints
// are named constants the scene's layout reads: changing one lays the scene out again.
// Main thread only.

#include "platform/views/Controls.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace views {

class ViewController;
class NavigationController;
class StoryboardSegue;
using ViewControllerPtr = std::shared_ptr<ViewController>;

inline constexpr double kNavigationTransitionDuration = 0.35;
inline constexpr double kModalTransitionDuration = 0.3;

// Pad on a tablet device profile, else phone.
enum class InterfaceIdiom { Phone = 0, Pad = 1 };
InterfaceIdiom userInterfaceIdiom();

// A named constant of a scene's layout; a change lays its controller's scene out again,
// moving the views over `duration` seconds when animated.
class LayoutConstraint {
public:
    LayoutConstraint(ViewController* owner, float constant) : owner_(owner), constant_(constant) {}
    float constant() const { return constant_; }
    void setConstant(float constant, double duration = 0);

private:
    ViewController* owner_;
    float constant_;
};

// Told when an interactive transition's interaction ends (cancelled: given up).
class TransitionCoordinator {
public:
    void notifyWhenInteractionEnds(std::function<void(bool cancelled)> handler) {
        handlers_.push_back(std::move(handler));
    }
    bool isInteractive() const { return interactive_; }

private:
    friend class NavigationController;
    bool interactive_ = false;
    std::vector<std::function<void(bool)>> handlers_;
};

class ViewController : public Object {
    XR_OBJECT(views::ViewController, Object)
public:
    ViewController();
    ~ViewController() override;

    // Made by loadView, then viewDidLoad, on first use.
    const ViewPtr& view();
    bool isViewLoaded() const { return view_ != nullptr; }

    virtual void viewWillAppear(bool /*animated*/) {}
    virtual void viewDidAppear(bool /*animated*/) {}
    virtual void viewWillDisappear(bool /*animated*/) {}
    virtual void viewDidDisappear(bool /*animated*/) {}
    // The view is about to take that size.
    virtual void viewWillTransitionToSize(Size size, TransitionCoordinator* coordinator);

    // The navigation controller the controller is on, or null.
    NavigationController* navigationController() const { return navigation_; }
    // Null unless a navigation transition is running.
    TransitionCoordinator* transitionCoordinator() const;

    // ---- segues ----
    using SegueMaker = std::function<std::shared_ptr<StoryboardSegue>(const std::string& identifier,
                                                                      ViewController* source,
                                                                      const ViewControllerPtr& destination)>;
    // The scene's segue: the destination is made afresh each time it is performed.
    void addSegue(const std::string& identifier, std::function<ViewControllerPtr()> destination, SegueMaker segue);
    bool hasSegue(const std::string& identifier) const { return segues_.count(identifier) != 0; }
    // Makes the destination, prepares, performs; an unknown identifier is logged.
    void performSegue(const std::string& identifier, const ObjectPtr& sender);
    virtual void prepareForSegue(StoryboardSegue& /*segue*/, const ObjectPtr& /*sender*/) {}

    // ---- modal presentation over the game's window ----
    // Slides the controller's view in from below; does nothing while one is presented.
    void presentViewController(const ViewControllerPtr& controller, bool animated,
                               std::function<void()> completion = {});
    // Slides the presented controller out and lets it go.
    void dismissViewController(bool animated, std::function<void()> completion = {});
    const ViewControllerPtr& presentedViewController() const { return presented_; }
    // The window's own controller, on which account-style screens are presented.
    static const ViewControllerPtr& rootViewController();
    static void resetRootViewController();

    // ---- layout ----
    // Lays the scene out again (at once, or with the views moving over `duration`).
    void setNeedsLayout(double duration = 0);

protected:
    // Makes the view: by default a plain view the size of the window.
    virtual ViewPtr loadView();
    virtual void viewDidLoad() {}
    // Places the scene's views from its constraints.
    virtual void layoutScene() {}
    // For layoutScene: sets the frame, animated while a layout runs animated.
    void place(View& view, Rect frame);

private:
    friend class NavigationController;
    ViewPtr view_;
    NavigationController* navigation_ = nullptr;
    ViewControllerPtr presented_;
    double layoutDuration_ = 0;
    struct Segue {
        std::function<ViewControllerPtr()> destination;
        SegueMaker make;
    };
    std::map<std::string, Segue> segues_;
};

class StoryboardSegue : public Object {
    XR_OBJECT(views::StoryboardSegue, Object)
public:
    StoryboardSegue(std::string identifier, ViewController* source, ViewControllerPtr destination)
        : identifier_(std::move(identifier)), source_(source), destination_(std::move(destination)) {}
    const std::string& identifier() const { return identifier_; }
    ViewController* sourceViewController() const { return source_; }
    const ViewControllerPtr& destinationViewController() const { return destination_; }
    // Pushes the destination onto the source's navigation controller, animated.
    virtual void perform();

private:
    std::string identifier_;
    ViewController* source_;
    ViewControllerPtr destination_;
};

class NavigationControllerDelegate {
public:
    virtual ~NavigationControllerDelegate() = default;
    virtual void navigationControllerWillShowViewController(NavigationController&, ViewController&, bool) {}
    virtual void navigationControllerDidShowViewController(NavigationController&, ViewController&, bool) {}
};

class NavigationController : public ViewController {
    XR_OBJECT(views::NavigationController, ViewController)
public:
    NavigationController() = default;
    explicit NavigationController(const ViewControllerPtr& root);

    const std::vector<ViewControllerPtr>& viewControllers() const { return stack_; }
    ViewController* topViewController() const { return stack_.empty() ? nullptr : stack_.back().get(); }

    virtual void pushViewController(const ViewControllerPtr& controller, bool animated);
    // The controller taken off, or null when only the root is left.
    virtual ViewControllerPtr popViewControllerAnimated(bool animated);
    // The controllers taken off (empty when none).
    virtual std::vector<ViewControllerPtr> popToRootViewControllerAnimated(bool animated);
    virtual std::vector<ViewControllerPtr> popToViewController(ViewController* controller, bool animated);
    virtual void setViewControllers(std::vector<ViewControllerPtr> controllers, bool animated);

    void setDelegate(std::weak_ptr<NavigationControllerDelegate> delegate) { delegate_ = std::move(delegate); }
    bool isNavigationBarHidden() const { return barHidden_; }
    void setNavigationBarHidden(bool hidden) { barHidden_ = hidden; }
    const StretchableImage* navigationBarBackground() const { return barBackground_.empty() ? nullptr : &barBackground_; }
    void setNavigationBarBackground(StretchableImage image) { barBackground_ = std::move(image); }

    // The top controller is shown when the navigation controller appears; disappearance
    // passes on to the shown controller.
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;

    // A running transition, or none.
    TransitionCoordinator* currentTransition() const { return transition_.get(); }
    // The back swipe: starts an interactive pop of the top controller; ending it either
    // finishes the pop or, cancelled, leaves the stack as it was.
    void beginInteractivePop();
    void endInteractivePop(bool cancelled);

protected:
    ViewPtr loadView() override;

private:
    // Moves from the shown controller to the new top, telling the delegate.
    void transition(std::vector<ViewControllerPtr> removed, bool animated, bool interactive = false);
    void finishTransition(std::vector<ViewControllerPtr> removed, bool animated);
    std::shared_ptr<NavigationControllerDelegate> delegate() const { return delegate_.lock(); }

    std::vector<ViewControllerPtr> stack_;
    ViewControllerPtr shown_;
    std::weak_ptr<NavigationControllerDelegate> delegate_;
    std::unique_ptr<TransitionCoordinator> transition_;
    std::vector<ViewControllerPtr> interactiveStack_;
    TimerId transitionTimer_ = 0;
    bool barHidden_ = false;
    StretchableImage barBackground_;
};

}  // namespace views
