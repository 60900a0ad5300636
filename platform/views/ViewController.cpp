/*
 * Runs the life cycle of view controllers: making the view on first use, laying it out, following
 * segues, sliding modal screens in and out, and moving along a navigation stack. A navigation
 * change edits the stack first and then calls transition, which compares the new top with the
 * controller last shown; finishTransition records the new one as shown and drops the old view.
 * That second step runs at once, from a run loop timer, or when a back swipe ends. Links from a
 * controller to its navigation controller are raw pointers, set on joining the stack and cleared
 * on leaving it.
 */
#include "platform/views/ViewController.h"

#include <algorithm>

#include "platform/app/DeviceProfile.h"
#include "platform/foundation/Log.h"
#include "platform/views/Window.h"

namespace views {

InterfaceIdiom userInterfaceIdiom() { return app::device().isTablet() ? InterfaceIdiom::Pad : InterfaceIdiom::Phone; }

// The value is stored before the layout runs, because layoutScene reads it during this very call.
// Setting an equal value still lays the scene out again; without an owner only the number changes.
void LayoutConstraint::setConstant(float constant, double duration) {
    constant_ = constant;
    if (owner_) owner_->setNeedsLayout(duration);
}

// ---- view controller ----------------------------------------------------------------------------

ViewController::ViewController() = default;
ViewController::~ViewController() = default;

const ViewPtr& ViewController::view() {
    if (!view_) {
        // view_ is set before viewDidLoad, so that hook may call view() itself. A loadView
        // override may not: view_ is still null there and the call would recurse. Layout comes
        // last, so it finds whatever viewDidLoad has set up.
        view_ = loadView();
        viewDidLoad();
        setNeedsLayout();
    }
    return view_;
}

ViewPtr ViewController::loadView() {
    auto view = make<View>();
    view->setFrame(Window::main()->bounds());
    view->setAutoresizingMask(View::kFlexibleWidth | View::kFlexibleHeight);
    return view;
}

void ViewController::viewWillTransitionToSize(Size, TransitionCoordinator*) {}

TransitionCoordinator* ViewController::transitionCoordinator() const {
    return navigation_ ? navigation_->currentTransition() : nullptr;
}

void ViewController::addSegue(const std::string& identifier, std::function<ViewControllerPtr()> destination,
                              SegueMaker segue) {
    // Adding an identifier a second time replaces the earlier segue.
    segues_[identifier] = Segue{std::move(destination), std::move(segue)};
}

void ViewController::performSegue(const std::string& identifier, const ObjectPtr& sender) {
    auto it = segues_.find(identifier);
    if (it == segues_.end()) {
        XR_LOG_WARNING("views: no segue %@", identifier);
        return;
    }
    ViewControllerPtr destination = it->second.destination();
    // Without a maker the plain StoryboardSegue is used, which pushes. The sender's data goes in
    // through prepareForSegue, after the destination exists and before it is shown.
    std::shared_ptr<StoryboardSegue> segue =
        it->second.make ? it->second.make(identifier, this, destination)
                        : std::make_shared<StoryboardSegue>(identifier, this, destination);
    prepareForSegue(*segue, sender);
    segue->perform();
}

void StoryboardSegue::perform() {
    // A source that is on no navigation controller makes this a no-op.
    if (NavigationController* navigation = source_->navigationController())
        navigation->pushViewController(destination_, true);
}

namespace {

class WindowController final : public ViewController {
protected:
    // Its view is the window itself, so presenting on this controller adds the screen directly to
    // the window, above the subviews already there.
    ViewPtr loadView() override { return Window::main(); }
};

ViewControllerPtr& rootSlot() {
    static ViewControllerPtr root;
    return root;
}

}  // namespace

const ViewControllerPtr& ViewController::rootViewController() {
    auto& root = rootSlot();
    if (!root) root = std::make_shared<WindowController>();
    return root;
}

void ViewController::resetRootViewController() { rootSlot().reset(); }

void ViewController::presentViewController(const ViewControllerPtr& controller, bool animated,
                                           std::function<void()> completion) {
    // One controller at a time: presented_ is set before any callback runs, so a nested call from
    // viewWillAppear returns here.
    if (presented_ || !controller) return;
    presented_ = controller;
    View& host = *view();
    const ViewPtr& shown = controller->view();
    const Rect bounds = host.bounds();
    shown->setFrame({{0, 0}, bounds.size});
    host.addSubview(shown);
    controller->viewWillAppear(animated);
    auto done = [controller, animated, completion = std::move(completion)] {
        controller->viewDidAppear(animated);
        if (completion) completion();
    };
    if (!animated) return done();
    // Starts one host height down and slides up: on a 320 x 480 host from y = 480 to y = 0. The
    // finished flag is ignored, so viewDidAppear and the completion also run when the animation is
    // cut short.
    shown->setFrame({{0, bounds.size.height}, bounds.size});
    shown->animateFrame({{0, 0}, bounds.size},
                        {.duration = kModalTransitionDuration, .completion = [done](bool) { done(); }});
}

void ViewController::dismissViewController(bool animated, std::function<void()> completion) {
    // The slot is emptied before the callbacks, so they can already present another controller.
    // The local pointer, and then the copy in done, keep this one alive until its view is gone.
    ViewControllerPtr controller = std::move(presented_);
    presented_.reset();
    if (!controller) return;
    controller->viewWillDisappear(animated);
    auto done = [controller, animated, completion = std::move(completion)] {
        controller->view()->removeFromSuperview();
        controller->viewDidDisappear(animated);
        if (completion) completion();
    };
    if (!animated) return done();
    View& shown = *controller->view();
    const Rect f = shown.frame();
    shown.animateFrame({{f.origin.x, f.origin.y + f.size.height}, f.size},
                       {.duration = kModalTransitionDuration, .completion = [done](bool) { done(); }});
}

void ViewController::setNeedsLayout(double duration) {
    // Nothing is lost before the view is loaded, since view() lays out once after loading.
    if (!view_) return;
    // The duration is a member only so that place can see it while layoutScene runs. It goes back
    // to 0 afterwards, so a place call outside a layout moves the view at once.
    layoutDuration_ = duration;
    layoutScene();
    layoutDuration_ = 0;
}

void ViewController::place(View& view, Rect frame) {
    // Views whose model frame already matches are not animated. The others start from what is on
    // screen, so a second layout during a move carries on without a jump.
    if (layoutDuration_ > 0 && !(view.frame() == frame))
        view.animateFrame(frame, {.duration = layoutDuration_, .beginFromCurrentState = true});
    else
        view.setFrame(frame);
}

// ---- navigation controller ----------------------------------------------------------------------

NavigationController::NavigationController(const ViewControllerPtr& root) {
    if (!root) return;
    root->navigation_ = this;
    stack_.push_back(root);
}

ViewPtr NavigationController::loadView() {
    ViewPtr view = ViewController::loadView();
    view->setBackgroundColor(Color::black());
    return view;
}

// The shown controller hears of its own appearance from the transition that showed it.
void NavigationController::viewWillAppear(bool) {
    // Only the first appearance shows the top controller; once shown_ is set, later ones do
    // nothing here. The view has to be loaded by now, or transition returns early.
    if (!shown_ && !transition_ && !stack_.empty()) transition({}, false);
}

void NavigationController::viewDidAppear(bool) {}

void NavigationController::viewWillDisappear(bool animated) {
    if (shown_) shown_->viewWillDisappear(animated);
}

void NavigationController::viewDidDisappear(bool animated) {
    if (shown_) shown_->viewDidDisappear(animated);
}

void NavigationController::pushViewController(const ViewControllerPtr& controller, bool animated) {
    if (!controller) return;
    controller->navigation_ = this;
    stack_.push_back(controller);
    transition({}, animated);
}

ViewControllerPtr NavigationController::popViewControllerAnimated(bool animated) {
    if (stack_.size() < 2) return nullptr;
    ViewControllerPtr removed = stack_.back();
    stack_.pop_back();
    transition({removed}, animated);
    return removed;
}

std::vector<ViewControllerPtr> NavigationController::popToRootViewControllerAnimated(bool animated) {
    return stack_.empty() ? std::vector<ViewControllerPtr>{} : popToViewController(stack_.front().get(), animated);
}

std::vector<ViewControllerPtr> NavigationController::popToViewController(ViewController* controller, bool animated) {
    auto it = std::find_if(stack_.begin(), stack_.end(), [&](const ViewControllerPtr& c) { return c.get() == controller; });
    // Nothing happens when the controller is not on the stack or is already its top. Otherwise
    // what lies above it comes off: with A B C D, popping to B returns C and D.
    if (it == stack_.end() || it + 1 == stack_.end()) return {};
    std::vector<ViewControllerPtr> removed(it + 1, stack_.end());
    stack_.erase(it + 1, stack_.end());
    transition(removed, animated);
    return removed;
}

void NavigationController::setViewControllers(std::vector<ViewControllerPtr> controllers, bool animated) {
    std::vector<ViewControllerPtr> removed;
    for (const auto& old : stack_) {
        // Controllers found in both stacks are kept, compared by pointer. If any is dropped, an
        // animated change moves like a pop, otherwise like a push.
        if (std::find(controllers.begin(), controllers.end(), old) == controllers.end()) removed.push_back(old);
    }
    stack_ = std::move(controllers);
    for (const auto& c : stack_) c->navigation_ = this;
    transition(removed, animated);
}

void NavigationController::transition(std::vector<ViewControllerPtr> removed, bool animated, bool interactive) {
    // A transition asked for during another ends the running one first.
    if (transition_ && !transition_->interactive_) {
        RunLoop::main().cancel(transitionTimer_);
        transitionTimer_ = 0;
        finishTransition({}, false);
    }
    // With no view there is nothing to animate; the stack is already changed, and viewWillAppear
    // shows its top later.
    if (!isViewLoaded() || stack_.empty()) {
        for (auto& c : removed) c->navigation_ = nullptr;
        return;
    }
    ViewControllerPtr top = stack_.back();
    ViewControllerPtr old = shown_;
    // Made before the delegate and the appearance hooks are called, so they can reach it through
    // transitionCoordinator() and register for the end of a swipe.
    transition_ = std::make_unique<TransitionCoordinator>();
    transition_->interactive_ = interactive;
    if (auto d = delegate()) d->navigationControllerWillShowViewController(*this, *top, animated);
    if (top != old) {
        const ViewPtr& topView = top->view();
        topView->setFrame(view()->bounds());
        topView->setAutoresizingMask(View::kFlexibleWidth | View::kFlexibleHeight);
        view()->addSubview(topView);
        top->viewWillAppear(animated);
        if (old) old->viewWillDisappear(animated);
    }
    for (auto& c : removed) {
        // The controller still on screen keeps its link until finishTransition has sent it
        // viewDidDisappear; the other removed ones are let go now.
        if (c != old) c->navigation_ = nullptr;
    }
    // A swipe has no timer: the transition stays open until endInteractivePop.
    if (interactive) return;
    if (!animated || top == old) return finishTransition(std::move(removed), animated);
    // Pushes come in from the right, pops reveal from the left.
    const bool pop = !removed.empty();
    const Rect bounds = view()->bounds();
    // On a view 320 points wide a push starts at x = 320 and a pop at about x = -107, a third of
    // the width; both end at 0.
    top->view()->setFrame({{pop ? -bounds.size.width / 3 : bounds.size.width, 0}, bounds.size});
    top->view()->animateFrame(bounds, {.duration = kNavigationTransitionDuration});
    // Held weakly, so a pending timer does not keep the navigation controller alive and does
    // nothing once it is gone.
    std::weak_ptr<Object> self = weak_from_this();
    transitionTimer_ = RunLoop::main().after(kNavigationTransitionDuration, [self, removed, animated] {
        if (auto keep = std::static_pointer_cast<NavigationController>(self.lock())) {
            keep->transitionTimer_ = 0;
            keep->finishTransition(removed, animated);
        }
    });
}

void NavigationController::finishTransition(std::vector<ViewControllerPtr> removed, bool animated) {
    if (stack_.empty()) return;
    ViewControllerPtr top = stack_.back();
    // The old view leaves the tree and hears viewDidDisappear before the new top hears
    // viewDidAppear. When the top is unchanged, only the delegate is told.
    ViewControllerPtr old = std::exchange(shown_, top);
    if (old && old != top) {
        old->view()->removeFromSuperview();
        old->viewDidDisappear(animated);
    }
    for (auto& c : removed) c->navigation_ = nullptr;
    // Cleared before the last callbacks, so a push made from viewDidAppear or the delegate does
    // not find this transition still running.
    transition_.reset();
    interactiveStack_.clear();
    if (old != top) top->viewDidAppear(animated);
    if (auto d = delegate()) d->navigationControllerDidShowViewController(*this, *top, animated);
}

void NavigationController::beginInteractivePop() {
    if (stack_.size() < 2 || transition_) return;
    // The full stack is saved first: a cancelled swipe restores it, and a completed one works out
    // from it what was removed.
    interactiveStack_ = stack_;
    ViewControllerPtr removed = stack_.back();
    stack_.pop_back();
    transition({removed}, true, true);
}

void NavigationController::endInteractivePop(bool cancelled) {
    if (!transition_ || !transition_->interactive_) return;
    // Moved out first, so a handler that registers another one does not disturb this loop. The
    // handlers run before the stack is settled, so on a cancelled swipe the top is still the
    // revealed controller.
    auto handlers = std::move(transition_->handlers_);
    for (auto& handler : handlers) handler(cancelled);
    if (!cancelled) {
        // The remaining stack is the front part of the saved one: with A B C saved and A B left,
        // the copy starts at index 2 and yields C.
        std::vector<ViewControllerPtr> removed(interactiveStack_.begin() + static_cast<long>(stack_.size()),
                                               interactiveStack_.end());
        return finishTransition(removed, true);
    }
    // Given up: the stack stands as before and the revealed controller goes again.
    ViewControllerPtr revealed = stack_.back();
    stack_ = std::move(interactiveStack_);
    interactiveStack_.clear();
    for (auto& c : stack_) c->navigation_ = this;
    // shown_ did not change during the swipe and its view never left the tree, so only the
    // revealed view has to go.
    if (revealed != shown_) revealed->view()->removeFromSuperview();
    transition_.reset();
}

}  // namespace views
