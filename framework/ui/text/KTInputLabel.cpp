/*
 * Lends the keyboard to a label: a start call stores the label and callback, registers for
 * keyboard notifications, puts a full-window view holding a hidden text field into the engine's
 * window and gives that field focus. Each edit is then copied to the label before the field
 * applies it. Return hands the text to the callback and gives up focus, while a tap gives up focus
 * alone. The keyboard notifications slide the black panel in and out, and the last one takes the
 * view out and drops the observers. The whole state lives in one shared object, so a new start
 * replaces the entry before it.
 */
#include "framework/ui/text/KTInputLabel.h"

#include "framework/display/actions/KTTweenActions.h"
#include "framework/display/render/KTGLView.h"
#include "platform/views/Window.h"

#include <mutex>

namespace {
constexpr float kPanelWidth = 320, kPanelHeight = 216;
constexpr double kPanelDuration = 0.25;

// A local static is built on the first call, so the slot is ready even when other static
// initialisers ask for it.
std::shared_ptr<KTInputLabel>& sharedSlot() {
    static std::shared_ptr<KTInputLabel> shared;
    return shared;
}
std::mutex& sharedMutex() {
    static std::mutex m;
    return m;
}

// The window of the director's view (the main window when the engine's
// view is in none).
views::Window* engineWindow() {
    // The cast gives null for another kind of view or for none, and the main window is then used.
    // That can be null too, so callers test the result.
    auto gl = std::dynamic_pointer_cast<KTEngineGLView>(sg::Director::shared().view());
    if (gl && gl->window()) return gl->window();
    return views::Window::main().get();
}
}  // namespace

std::shared_ptr<KTInputLabel> KTInputLabel::sharedInputLabel() {
    // The lock is held while the instance is made, and the mutex is not recursive: init() must not
    // call sharedInputLabel() or it would deadlock.
    std::lock_guard<std::mutex> lock(sharedMutex());
    auto& slot = sharedSlot();
    if (!slot) slot = make<KTInputLabel>();
    return slot;
}

void KTInputLabel::resetShared() {
    // Declared outside the locked block so that the last reference is dropped after the mutex is
    // released, and the destructor runs without the lock. Anyone still holding the pointer keeps
    // the old object alive.
    std::shared_ptr<KTInputLabel> old;
    {
        std::lock_guard<std::mutex> lock(sharedMutex());
        old.swap(sharedSlot());
    }
}

void KTInputLabel::preload() {
    auto input = sharedInputLabel();
    auto label = std::make_shared<KTLabel>();
    // With no target and an empty selector, a Return during this entry would call nothing.
    input->startInputForCurrentLabelWithTargetAndSelector(label, nullptr, "");
    input->resign();
    // Taken out at once instead of waiting for the keyboard's did-hide notification, so the
    // intercepting view does not stay over the window.
    input->interceptView_->removeFromSuperview();
}

bool KTInputLabel::init() {
    views::Window* window = engineWindow();
    // The size is read once, here. Later frames are computed from interceptView_, not from the
    // window.
    const views::Size size = window ? window->frame().size : views::Size(320, 480);
    interceptView_ = make<views::View>();
    interceptView_->setFrame({0, 0, size.width, size.height});
    blackView_ = make<views::View>();
    blackView_->setBackgroundColor(views::Color::black());
    // Starts just below the bottom edge: in a 480 high window the panel's top is at y = 480, out
    // of sight until the keyboard comes.
    blackView_->setFrame({0, size.height, kPanelWidth, kPanelHeight});
    interceptView_->addSubview(blackView_);
    inputText_ = make<views::TextField>();
    inputText_->setFrame({0, 0, 1, 1});
    inputText_->setHidden(true);
    inputText_->setKeyboardAppearance(views::kAppearanceDark);
    inputText_->setReturnKeyType(views::kReturnDone);
    inputText_->setDelegate(sharedSelfAs<views::TextFieldDelegate>());
    interceptView_->addSubview(inputText_);
    // The recognizer is owned by this object, so a strong capture would form a cycle and the
    // destructor would never run.
    std::weak_ptr<Object> weak = weakSelf();
    tapRecognizer_ = std::make_shared<views::TapGestureRecognizer>([weak](views::TapGestureRecognizer&) {
        if (auto self = std::static_pointer_cast<KTInputLabel>(weak.lock())) self->resign();
    });
    tapRecognizer_->setNumberOfTapsRequired(1);
    interceptView_->addGestureRecognizer(tapRecognizer_);
    setDefaults();
    return true;
}

KTInputLabel::~KTInputLabel() {
    stopObserving();
    // The null tests cover an object that is destroyed without init() having built its views.
    if (interceptView_) interceptView_->removeGestureRecognizer(tapRecognizer_.get());
    if (inputText_) inputText_->removeFromSuperview();
    if (blackView_) blackView_->removeFromSuperview();
    if (interceptView_) interceptView_->removeFromSuperview();
}

// Start calls do not come here, so a keyboard type or defaultInput set for one entry stays for the
// next until this is called. clearLabelOnExit is different: each start overwrites it.
void KTInputLabel::setDefaults() {
    inputText_->setKeyboardType(views::kKeyboardDefault);
    inputText_->setAutocorrectionType(views::kAutocorrectionNo);
    defaultInput.clear();
    clearLabelOnExit = true;
}

void KTInputLabel::startInputForCurrentLabelWithTargetAndSelector(const std::shared_ptr<KTLabel>& label,
                                                                  const ObjectPtr& target,
                                                                  const std::string& selector) {
    startInputForCurrentLabelWithTargetAndSelectorWithParams(label, target, selector, Value());
}

void KTInputLabel::startInputForCurrentLabelWithTargetAndSelectorWithParams(const std::shared_ptr<KTLabel>& label,
                                                                            const ObjectPtr& target,
                                                                            const std::string& selector,
                                                                            const Value& params) {
    // Passes true for clearing, so both shorter forms put defaultInput back into the label when
    // editing ends.
    startInputForCurrentLabelWithTargetAndSelectorAndClearLabelOnExitWithParams(label, target, selector, true, params);
}

void KTInputLabel::startInputForCurrentLabelWithTargetAndSelectorAndClearLabelOnExitWithParams(
    const std::shared_ptr<KTLabel>& label, const ObjectPtr& target, const std::string& selector, bool clearOnExit,
    const Value& params) {
    // The label and target are held strongly. The target is let go on Return or replaced by the
    // next start; the label stays until the next start.
    currentLabel_ = label;
    currentTarget_ = target;
    currentSelector_ = selector;
    clearLabelOnExit = clearOnExit;
    currentParams_ = params;

    // A start may come before the last entry's did-hide notification. Without this the handlers
    // would be registered twice.
    stopObserving();
    auto& center = NotificationCenter::defaultCenter();
    std::weak_ptr<Object> weak = weakSelf();
    auto observe = [&](std::string_view name, void (KTInputLabel::*handler)(const Value&)) {
        // The observer holds only a weak reference, so a registration does not keep the instance
        // alive. The locked pointer keeps it alive while the handler runs.
        observers_.push_back(center.addObserver(name, Callback([weak, handler](const Value& note) {
            if (auto self = std::static_pointer_cast<KTInputLabel>(weak.lock())) ((*self).*handler)(note);
        })));
    };
    observe(views::kKeyboardWillShowNotification, &KTInputLabel::keyboardWillShow);
    observe(views::kKeyboardWillHideNotification, &KTInputLabel::keyboardWillBeHidden);
    observe(views::kKeyboardDidHideNotification, &KTInputLabel::keyboardWasHidden);

    std::string text;
    if (label) {
        auto shown = label->string();
        text = shown ? shown->string() : std::string();
        // A label showing the default counts as empty, so the user need not delete it: with
        // defaultInput "Name", a label reading "Name" is blanked and the field starts empty. Set
        // defaultInput before starting for this to match.
        if (text == defaultInput) {
            text.clear();
            label->setString(std::string());
        }
    }
    inputText_->setText(text);
    const float height = interceptView_->frame().size.height;
    blackView_->setFrame({0, height, kPanelWidth, kPanelHeight});
    // The view left the window when the last entry ended, so it goes back in before the field asks
    // for focus.
    if (views::Window* window = engineWindow()) window->addSubview(interceptView_);
    inputText_->becomeFirstResponder();
}

void KTInputLabel::resign() { inputText_->resignFirstResponder(); }

void KTInputLabel::keyboardWillShow(const Value&) {
    const float height = interceptView_->frame().size.height;
    // Sets the starting frame outright, so the slide begins below the edge wherever an earlier
    // animation stopped. With a height of 480 the panel's top goes from 480 to 264.
    blackView_->setFrame({0, height, kPanelWidth, kPanelHeight});
    views::AnimationOptions options;
    options.duration = kPanelDuration;
    options.name = "keyboardAnim";
    blackView_->animateFrame({0, height - kPanelHeight, kPanelWidth, kPanelHeight}, std::move(options));
}

void KTInputLabel::keyboardWillBeHidden(const Value&) {
    const float height = interceptView_->frame().size.height;
    // The same slide backwards, again from a fixed start: the top goes from height - 216 down to
    // height.
    blackView_->setFrame({0, height - kPanelHeight, kPanelWidth, kPanelHeight});
    views::AnimationOptions options;
    options.duration = kPanelDuration;
    options.name = "keyboardAnim";
    blackView_->animateFrame({0, height, kPanelWidth, kPanelHeight}, std::move(options));
}

void KTInputLabel::keyboardWasHidden(const Value&) {
    // Waits for did-hide, not will-hide, so the panel can finish its slide before its parent view
    // goes.
    interceptView_->removeFromSuperview();
    stopObserving();
}

void KTInputLabel::stopObserving() {
    auto& center = NotificationCenter::defaultCenter();
    for (ObserverId id : observers_) center.removeObserver(id);
    observers_.clear();
}

std::optional<bool> KTInputLabel::textFieldShouldReturn(views::TextField& field) {
    // Keeps this object alive if the handler drops the shared instance.
    auto keep = sharedSelfAs<KTInputLabel>();
    const std::string typed = field.text();
    // An empty field delivers defaultInput, the same text the label falls back to.
    const std::string result = typed.empty() ? defaultInput : typed;
    // The callback is moved out before it is called, so it fires once per start, and an entry
    // started by the handler does not have its own target and selector wiped afterwards.
    ObjectPtr target = std::move(currentTarget_);
    const std::string selector = std::move(currentSelector_);
    const Value params = std::move(currentParams_);
    currentTarget_.reset();
    currentSelector_.clear();
    currentParams_ = Value();
    if (target && !selector.empty()) {
        const Value args[] = {Value(result), params};
        target->performGuarded(selector, args);
    }
    // Focus is given up after the handler has run, so the handler can still read the typed text in
    // the label before the end of editing resets it.
    field.resignFirstResponder();
    return true;
}

bool KTInputLabel::textFieldShouldChangeCharactersInRangeReplacementString(views::TextField& field,
                                                                           views::TextRange range,
                                                                           const std::string& text) {
    // The field still holds the old text here, so the edit is applied to a copy. It is done in
    // UTF-16 because the range is counted in those units, not in UTF-8 bytes.
    std::u16string now = field.text16();
    // The location must be clamped first, or the subtraction below could wrap round and replace()
    // would throw. With "abc", location 5 and length 2 become 3 and 0, which appends.
    range.location = std::min(range.location, now.size());
    range.length = std::min(range.length, now.size() - range.location);
    now.replace(range.location, range.length, toUtf16(text));
    if (currentLabel_) currentLabel_->setString(fromUtf16(now));
    return true;
}

void KTInputLabel::textFieldDidEndEditing(views::TextField& field) {
    // Runs however the entry ended. With clearLabelOnExit false the label keeps what was typed.
    if (clearLabelOnExit && currentLabel_) currentLabel_->setString(defaultInput);
    field.setText("");
    resign();
}

// The entry moves take 0.2 seconds and the exit moves 0.1. The scroll variants share these timings
// and easings but run KTScrollTo in place of MoveTo.
sg::ActionIntervalPtr KTInputLabel::getEntryActionTo(sg::Point point) {
    return sg::EaseOut::create(sg::MoveTo::create(0.2f, point), 2.25f);
}

sg::ActionIntervalPtr KTInputLabel::getEntryScrollTo(sg::Point point) {
    return sg::EaseOut::create(KTScrollTo::actionWithDurationTo(0.2f, point), 2.25f);
}

sg::ActionIntervalPtr KTInputLabel::getExitActionTo(sg::Point point) {
    return sg::EaseIn::create(sg::MoveTo::create(0.1f, point), 1.0f);
}

sg::ActionIntervalPtr KTInputLabel::getExitScrollTo(sg::Point point) {
    return sg::EaseIn::create(KTScrollTo::actionWithDurationTo(0.1f, point), 1.0f);
}
