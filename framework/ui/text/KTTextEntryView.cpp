/*
 * Runs a text entry panel from loading to closing. awakeFromNib parks it below the container and
 * listens for the keyboard; a start call then fills the input, adds the panel to the container and
 * asks for focus, which can bring the keyboard notifications that animate the panel. Edits pass
 * through the delegate methods to sizeToString, which grows the panel from sizingViewFrame_, its
 * resting frame. Closing ends in finishClosing, reached from the hide animation when the keyboard
 * was showing and from a short timer otherwise; closing_ and showingKeyboard_ pick the way.
 */
#include "framework/ui/text/KTTextEntryView.h"

#include "framework/display/render/KTGLView.h"
#include "framework/ui/text/KTText.h"
#include "platform/app/DeviceProfile.h"
#include "platform/foundation/Handlers.h"
#include "platform/views/Interface.h"
#include "platform/views/Window.h"

#include <algorithm>
#include <limits>

// These names must match the handler strings that buildPanel gives its buttons.
XR_HANDLERS(KTTextEntryView,
    XR_HANDLER("donePressed:", donePressed),
    XR_HANDLER("cancelPressed:", cancelPressed));

using views::Point;
using views::Rect;
using views::Size;

// ---- KTTextView -------------------------------------------------------------------------------

void KTTextView::setSelectedRange(views::TextRange range) {
    // Set even when the new range equals the old one. updateOffset reads it and then leaves the
    // scroll position alone once.
    selectionChanged_ = true;
    views::TextView::setSelectedRange(range);
}

bool KTTextView::selectionChanged() {
    const bool changed = selectionChanged_;
    selectionChanged_ = false;
    return changed;
}

// ---- the panel --------------------------------------------------------------------------------

namespace {
// A default Rect marks a frame that has not been recorded yet.
bool isZero(Rect r) { return r == Rect(); }
}  // namespace

// The callbacks hold weak pointers, so one that still ran would find no panel; the ids are
// released here so that nothing stays registered. An id of 0 means none.
KTTextEntryView::~KTTextEntryView() {
    if (pendingClose_) RunLoop::main().cancel(pendingClose_);
    auto& center = NotificationCenter::defaultCenter();
    if (willShow_) center.removeObserver(willShow_);
    if (willHide_) center.removeObserver(willHide_);
}

// Both outlets are weak, so the result can be null and callers must check it.
std::shared_ptr<views::TextInputView> KTTextEntryView::inputField() const {
    if (auto field = textField.lock()) return field;
    return textView.lock();
}

std::string KTTextEntryView::text() const {
    auto input = inputField();
    return input ? input->text() : std::string();
}

std::string KTTextEntryView::placeholder() const {
    if (auto field = textField.lock()) return field->placeholder();
    auto label = placeholderLabel.lock();
    return label ? label->text() : std::string();
}

void KTTextEntryView::setPlaceholder(const std::string& placeholder) {
    if (auto field = textField.lock()) field->setPlaceholder(placeholder);
    else if (auto label = placeholderLabel.lock()) label->setText(placeholder);
}

// The result can be null when there is no main window either. The qualified superview call picks
// the version in View, whatever KTEngineGLView declares under that name.
views::View* KTTextEntryView::keyboardContainer() const {
    auto gl = std::dynamic_pointer_cast<KTEngineGLView>(sg::Director::shared().view());
    if (gl && gl->views::View::superview()) return gl->views::View::superview();
    return views::Window::main().get();
}

views::View* KTTextEntryView::container() const { return keyboardContainer(); }

// Sets a box of the given size on top of rect, with their right edges in line. A keyboard at {0,
// 264, 320, 216} and a 320 x 60 panel give {0, 204, 320, 60}.
Rect KTTextEntryView::makeFrameSize(Rect rect, Size size) {
    return {rect.origin.x + rect.size.width - size.width, rect.origin.y - size.height, size.width, size.height};
}

void KTTextEntryView::awakeFromNib() {
    auto& center = NotificationCenter::defaultCenter();
    // The observers hold the panel weakly, so being registered does not keep it alive.
    std::weak_ptr<Object> weak = weakSelf();
    auto observe = [&](std::string_view name, void (KTTextEntryView::*handler)(const Value&)) {
        return center.addObserver(name, Callback([weak, handler](const Value& note) {
            if (auto self = std::static_pointer_cast<KTTextEntryView>(weak.lock())) ((*self).*handler)(note);
        }));
    };
    // The id checks keep a repeated call from registering a second observer.
    if (!willShow_) willShow_ = observe(views::kKeyboardWillShowNotification, &KTTextEntryView::keyboardWillShow);
    if (!willHide_) willHide_ = observe(views::kKeyboardWillHideNotification, &KTTextEntryView::keyboardWillHide);

    std::string name = kDefaultBackground;
    // The delegate has to be linked before this runs, or the default background is used. The
    // context it gets is the stored one, which is empty until a start call sets it.
    if (auto d = textEntryDelegate.lock())
        if (auto custom = d->getCustomBackgroundContext(*this, context_)) name = *custom;
    const views::StretchableImage background = views::imageNamed(name).withCapInsets({10, 10, 10, 10});
    // The image view takes the background when there is one; otherwise the field draws it itself.
    if (auto image = imageView.lock()) image->setImage(background);
    else if (auto field = textField.lock()) field->setBackground(background);

    if (auto input = inputField()) input->setReturnKeyType(views::kReturnDone);
    setPlaceholder("");
    showingKeyboard_ = false;
    // Parks the panel at full width just under the container's bottom edge: in a 320 x 480
    // container a panel 60 high goes to {0, 480, 320, 60}.
    if (views::View* c = container()) {
        const Size own = frame().size;
        setFrame({0, c->frame().size.height, c->frame().size.width, own.height});
    }
    // Recorded once; finishClosing puts the panel back to this frame after every use.
    if (isZero(originalViewFrame_)) originalViewFrame_ = frame();
}

// The shorter forms each fill in one default and pass on to the next: default keyboard, Done as
// the return key, an empty context.
void KTTextEntryView::startWithText(const std::string& text) { startWithTextAndKeyboardType(text, views::kKeyboardDefault); }

void KTTextEntryView::startWithTextAndKeyboardType(const std::string& text, int keyboardType) {
    startWithTextAndKeyboardTypeAndReturnKeyType(text, keyboardType, views::kReturnDone);
}

void KTTextEntryView::startWithTextAndKeyboardTypeAndReturnKeyType(const std::string& text, int keyboardType,
                                                                   int returnKeyType) {
    startWithTextAndKeyboardTypeAndReturnKeyTypeAndContext(text, keyboardType, returnKeyType, Value());
}

void KTTextEntryView::startWithTextAndKeyboardTypeAndReturnKeyTypeAndContext(const std::string& text,
                                                                             int keyboardType, int returnKeyType,
                                                                             const Value& context) {
    views::View* c = container();
    // A call on an open panel changes nothing: its text, context and limit stay as they were.
    if (!c || superview() == c) return;  // already open
    auto keep = sharedSelfAs<KTTextEntryView>();
    if (auto label = placeholderLabel.lock()) label->setHidden(!text.empty());
    context_ = context;
    // Cleared so that a keyboard hide in this session does not finish a close left over from an
    // earlier one.
    closing_ = false;

    auto delegate = textEntryDelegate.lock();
    if (auto input = inputField()) {
        input->setText(text);
        input->setKeyboardType(keyboardType);
        input->setReturnKeyType(returnKeyType);
        // A delegate that gives no answer gets no autocorrection and capitals at the start of
        // sentences.
        std::optional<int> correct = delegate ? delegate->textEntryViewAutoCorrect(*this) : std::nullopt;
        std::optional<int> capital = delegate ? delegate->textEntryViewAutoCapitalization(*this) : std::nullopt;
        input->setAutocorrectionType(correct.value_or(views::kAutocorrectionNo));
        input->setAutocapitalizationType(capital.value_or(views::kCapitalizeSentences));
    }
    // 0 means no limit. It is reset first so that the limit of an earlier opening does not carry
    // over.
    maxChars_ = 0;
    if (delegate)
        if (auto limit = delegate->textEntryViewMaxChars(*this)) maxChars_ = *limit;

    const Size own = frame().size;
    // Rests on the container's bottom edge until a keyboard notification moves it.
    // sizingViewFrame_ is recorded before focus is asked for, because the keyboard and growing
    // code build on it.
    setFrame({0, c->frame().size.height - own.height, own.width, own.height});
    sizingViewFrame_ = frame();
    c->addSubview(keep);
    if (auto input = inputField()) input->becomeFirstResponder();

    // Runs last, since it measures from the resting frame set above. No answer counts as no here,
    // whereas textViewDidChange stops at an explicit false.
    if (delegate && delegate->textEntryViewExpands(*this).value_or(false)) sizeToString(text);
}

// ---- keyboard -----------------------------------------------------------------------------------

void KTTextEntryView::keyboardWillShow(const Value& userInfo) {
    const views::KeyboardInfo info = views::keyboardInfo(userInfo);
    if (info.endFrame.size.height == 0) return;
    views::View* c = container();
    // The keyboard's frame is converted from window coordinates to the container's, in which the
    // panel's frame is given.
    const Rect end = c && c->window() ? c->convertRectFromView(info.endFrame, nullptr) : Rect();
    // Stopped first: a cancelled hide must not undo what follows.
    removeAllAnimations();
    showingKeyboard_ = true;
    // Uses the current size, so a panel already grown keeps its height, which then becomes the
    // least height for sizeToString. Stored before the animation starts, so that growing meanwhile
    // works from the final position.
    sizingViewFrame_ = makeFrameSize(end, frame().size);
    views::AnimationOptions options;
    options.duration = info.duration;
    options.curve = info.curve;
    options.beginFromCurrentState = true;
    options.allowUserInteraction = true;
    animateFrame(sizingViewFrame_, std::move(options));
}

void KTTextEntryView::keyboardWillHide(const Value& userInfo) {
    const views::KeyboardInfo info = views::keyboardInfo(userInfo);
    if (info.endFrame.size.height == 0) return;
    views::View* c = container();
    const Rect end = c && c->window() ? c->convertRectFromView(info.endFrame, nullptr) : Rect();
    const Size own = frame().size;
    Rect target;
    // When closing, the panel's top goes to the keyboard's final top, so both leave together;
    // otherwise its bottom rests there. With that edge at 480 and a panel 60 high, y is 480 or
    // 420.
    if (closing_) {
        target = {end.origin.x, end.origin.y, own.width, own.height};  // down with the keyboard
    } else {
        target = {end.origin.x, end.origin.y - own.height, own.width, own.height};
        sizingViewFrame_ = target;
    }
    removeAllAnimations();
    std::weak_ptr<Object> weak = weakSelf();
    views::AnimationOptions options;
    options.duration = info.duration;
    options.curve = info.curve;
    options.beginFromCurrentState = true;
    options.allowUserInteraction = true;
    // The finished flag is ignored, so a hide that was cut short still completes a close.
    // showingKeyboard_ drops only here, which lets a Done pressed during the animation set
    // closing_ and be finished by this same completion.
    options.completion = [weak](bool) {
        auto self = std::static_pointer_cast<KTTextEntryView>(weak.lock());
        if (!self) return;
        if (self->closing_) self->finishClosing();
        self->showingKeyboard_ = false;
    };
    animateFrame(target, std::move(options));
}

// ---- growing ------------------------------------------------------------------------------------

void KTTextEntryView::sizeToString(const std::string& text) {
    auto input = inputField();
    if (!input) return;
    // The panel's height outside the input, 60 - 44 = 16 for the phone layout below. Read before
    // the panel's frame changes, because a flexible input can be resized along with it.
    const float chrome = frame().size.height - input->frame().size.height;
    auto font = std::make_shared<KTFont>(KTFont{input->fontName(), input->fontSize()});
    const float width = input->frame().size.width - 16;
    const Size measured = text.empty() ? Size()
                                       : NSStringMethods::stringMethods().multiLineSizeForStringWithFontWithSizeAndLineBreakMode(
                                             text, font, {width, std::numeric_limits<float>::max()}, 0);
    const float needed = measured.height + 29;
    // sizingViewFrame_ is the least size and is not changed here, so deleting text shrinks the
    // panel again. From {0, 204, 320, 60}, a measured height of 71 needs 100 and gives y = 204 +
    // (60 - 100) = 164; the bottom stays at 264.
    float height = std::max(sizingViewFrame_.size.height, needed);
    float y = sizingViewFrame_.origin.y + (sizingViewFrame_.size.height - height);
    if (y < 5) {  // never above the top: the bottom stays, the height gives way
        // A negative y shortens the panel and a y from 0 to below 5 lengthens it. With the bottom
        // at 264, a height of 280 gives y -16 and one of 261 gives y 3; both end as 264 high at y
        // 0.
        height += y;
        y = 0;
    }
    setFrame({sizingViewFrame_.origin.x, y, sizingViewFrame_.size.width, height});
    Rect inputFrame = input->frame();
    inputFrame.size.height = height - chrome;
    input->setFrame(inputFrame);
    // A one-line field has no scroll offset to correct.
    if (auto view = std::dynamic_pointer_cast<views::TextView>(input)) updateOffset(*view);
}

void KTTextEntryView::updateOffset(views::TextView& view) {
    const Size content = view.contentSize();
    const float overflow = content.height - view.frame().size.height;
    float offset = 0;
    if (overflow > 0) {
        view.setScrollEnabled(true);
        // Scrolls by as much as the content grew since the state saved before the edit, kept
        // between 0 and the overflow. Content going from 100 to 118 with an old offset of 10 gives
        // 28 in a view 80 high, where the overflow is 38. Before the first edit the saved values
        // are zero, so the end of the text is shown.
        offset = std::max(0.0f, std::min(overflow, prevOffset_.y + content.height - prevSize_.height));
    } else {
        view.setScrollEnabled(false);
    }
    // Reading the flag also clears it, so a moved selection holds back one offset change. A plain
    // TextView has no such flag and takes the offset each time.
    auto* own = dynamic_cast<KTTextView*>(&view);
    if (!(own && own->selectionChanged())) view.setContentOffset({0, offset}, false);
}

// ---- closing ------------------------------------------------------------------------------------

void KTTextEntryView::donePressed(const Value&) {
    // Holds the panel through the delegate call, which may drop the last other reference to it.
    auto keep = sharedSelfAs<KTTextEntryView>();
    // Told before closing starts, while the text and context are still in place; finishClosing
    // empties the context.
    if (auto d = textEntryDelegate.lock()) d->textEntryViewDoneContext(*this, context_);
    closeFromUserAction();
}

void KTTextEntryView::cancelPressed(const Value&) {
    auto keep = sharedSelfAs<KTTextEntryView>();
    if (auto d = textEntryDelegate.lock()) d->textEntryViewCancelContext(*this, context_);
    closeFromUserAction();
}

void KTTextEntryView::closeFromUserAction() {
    const bool wasShowing = showingKeyboard_;
    // Set before focus is given up, because keyboardWillHide reads it to choose between leaving
    // and staying above the bottom edge.
    if (wasShowing) closing_ = true;
    if (auto input = inputField()) input->resignFirstResponder();
    // With no keyboard showing, no hide animation can be relied on to finish the close, so a timer
    // does it. The id check keeps repeated calls from starting a second one.
    if (!wasShowing && !pendingClose_) {
        std::weak_ptr<Object> weak = weakSelf();
        pendingClose_ = RunLoop::main().after(0.01, [weak] {
            auto self = std::static_pointer_cast<KTTextEntryView>(weak.lock());
            if (!self) return;
            // Cleared first, so that a later close can start a new timer and the destructor does
            // not cancel one that has already fired.
            self->pendingClose_ = 0;
            self->finishClosing();
        });
    }
}

void KTTextEntryView::finishClosing() {
    // Leaving the superview may release the last owner, and the context is still cleared after
    // that.
    auto keep = sharedSelfAs<KTTextEntryView>();
    // Cleared before the animations are removed: the hide's completion calls this method again if
    // it still finds closing_ set.
    closing_ = false;
    removeAllAnimations();
    setFrame(originalViewFrame_);
    sizingViewFrame_ = Rect();
    removeFromSuperview();
    context_ = Value();
}

// Closes the panel without reporting done or cancel to the delegate.
bool KTTextEntryView::resignFirstResponder() {
    closeFromUserAction();
    return views::View::resignFirstResponder();
}

// ---- the inputs' delegate -------------------------------------------------------------------------

void KTTextEntryView::textViewDidBeginEditing(views::TextView& view) {
    // Fills in the resting frame when editing begins without a start call. Scrolling stays off
    // until updateOffset finds that the text overflows.
    if (isZero(sizingViewFrame_)) sizingViewFrame_ = frame();
    view.setScrollEnabled(false);
}

void KTTextEntryView::textViewDidChange(views::TextView& view) {
    if (auto d = textEntryDelegate.lock())
        if (d->textEntryViewExpands(*this) == false) return;
    const std::string text = view.text();
    if (auto label = placeholderLabel.lock()) label->setHidden(!text.empty());
    sizeToString(text);
}

bool KTTextEntryView::textFieldShouldChangeCharactersInRangeReplacementString(views::TextField&,
                                                                              views::TextRange range,
                                                                              const std::string& text) {
    return allowsEdit(range, text);
}

bool KTTextEntryView::textViewShouldChangeTextInRangeReplacementText(views::TextView& view, views::TextRange range,
                                                                     const std::string& text) {
    // Saved while the view still holds the old text; updateOffset compares the new content with
    // these once the edit is made.
    prevSize_ = view.contentSize();
    prevOffset_ = view.contentOffset();
    if (auto d = textEntryDelegate.lock())
        if (d->textEntryViewShouldChangeTextInRangeReplacementText(*this, range, text) == false) return false;
    return allowsEdit(range, text);
}

bool KTTextEntryView::allowsEdit(views::TextRange range, const std::string& text) {
    // Only a lone newline counts as Return, and it is refused so that it does not enter the text.
    // A pasted text with newlines among other characters goes on to the limit.
    if (text == "\n") {
        donePressed(Value());
        return false;
    }
    if (maxChars_ == 0) return true;
    // Lengths in UTF-16 units, as the limit counts them. An edit that does
    // not lengthen the text always passes, so a full text can still be fixed.
    auto input = inputField();
    const size_t length = input ? input->text16().size() : 0;
    const size_t added = toUtf16(text).size();
    if (added <= range.length) return true;
    // The inner min keeps the unsigned subtraction from wrapping when the range is longer than the
    // text. With a limit of 10 and 9 units present, replacing 1 by 2 gives 10 and passes;
    // replacing 1 by 3 gives 11 and is refused.
    return length - std::min(range.length, length) + added <= maxChars_;
}

// ---- interface files ------------------------------------------------------------------------------

namespace {
// Our look for the panel: the input with its text box on the left, the
// buttons on the right (cancel on the left when there is one).
std::vector<views::ViewPtr> buildPanel(const ObjectPtr& owner, bool cancel, bool tablet) {
    const float width = tablet ? 768 : 320, height = tablet ? 70 : 60;
    const float margin = 8, buttonWidth = tablet ? 90 : 64, buttonHeight = 32;
    auto panel = make<KTTextEntryView>();
    panel->setFrame({0, 0, width, height});
    panel->setBackgroundColor({0.88f, 0.89f, 0.91f, 1});
    panel->setAutoresizingMask(views::View::kFlexibleWidth);

    // On the phone with a cancel button, left is 16 + 64 = 80 and right is 320 - 16 - 64 = 240, so
    // the box is 160 wide; without it, the box starts at 8 and is 232 wide.
    const float left = cancel ? margin * 2 + buttonWidth : margin;
    const float right = width - margin * 2 - buttonWidth;
    const Rect box{left, margin, right - left, height - 2 * margin};

    // Added before the input so that it lies behind the text.
    auto background = make<views::ImageView>();
    background->setFrame(box);
    background->setAutoresizingMask(views::View::kFlexibleWidth | views::View::kFlexibleHeight);
    panel->addSubview(background);

    auto input = make<KTTextView>();
    input->setFrame(box);
    input->setFont("DejaVu Sans", tablet ? 18 : 15);
    input->setAutoresizingMask(views::View::kFlexibleWidth | views::View::kFlexibleHeight);
    input->setDelegate(panel->sharedSelfAs<views::TextViewDelegate>());
    panel->addSubview(input);

    auto placeholder = make<views::Label>();
    // Inset by the text view's own padding, so the placeholder stands where typed text will begin.
    placeholder->setFrame({box.origin.x + views::TextView::kTextPadding, box.origin.y + views::TextView::kTextInset,
                           box.size.width - 2 * views::TextView::kTextPadding, tablet ? 22.0f : 19.0f});
    placeholder->setFont("DejaVu Sans", tablet ? 18 : 15);
    placeholder->setTextColor({0.6f, 0.6f, 0.6f, 1});
    panel->addSubview(placeholder);

    auto button = [&](const char* title, float x, const char* handler) {
        auto b = make<views::Button>();
        b->setFrame({x, (height - buttonHeight) / 2, buttonWidth, buttonHeight});
        b->setTitle(title);
        // The flexible top margin keeps the buttons at the bottom while the panel grows upwards.
        // One in the right half, such as Done at x 248 of 320, also follows the right edge when
        // the panel widens.
        b->setAutoresizingMask(views::View::kFlexibleTopMargin |
                               (x > width / 2 ? static_cast<unsigned>(views::View::kFlexibleLeftMargin) : 0u));
        // Weak, because the panel owns the button and a strong target would make a cycle.
        b->addTarget(panel->weakSelf(), handler);
        panel->addSubview(b);
        return b;
    };
    button("Done", width - margin - buttonWidth, "donePressed:")->setTag(1);
    if (cancel) button("Cancel", margin, "cancelPressed:")->setTag(2);

    // The outlets are weak and rely on the panel's subviews to keep the objects alive. textField
    // stays empty, so inputField returns this text view.
    panel->textView = input;
    panel->imageView = background;
    panel->placeholderLabel = placeholder;
    // An owner that is not a delegate is accepted; the panel then works with its defaults and
    // reports to no one.
    if (auto delegate = std::dynamic_pointer_cast<KTTextEntryViewDelegate>(owner)) panel->textEntryDelegate = delegate;
    return {panel};
}

// The constant exists to run the registration during static initialisation, so the four names are
// tied to their layouts without an explicit call.
[[maybe_unused]] const bool registered = [] {
    views::registerInterface("TextViewKeyboard", [](const ObjectPtr& o) { return buildPanel(o, true, false); });
    views::registerInterface("TextViewKeyboard_ipad", [](const ObjectPtr& o) { return buildPanel(o, true, true); });
    views::registerInterface("TextViewKeyboardNoCloseButton",
                             [](const ObjectPtr& o) { return buildPanel(o, false, false); });
    views::registerInterface("TextViewKeyboardNoCloseButton_ipad",
                             [](const ObjectPtr& o) { return buildPanel(o, false, true); });
    return true;
}();
}  // namespace
