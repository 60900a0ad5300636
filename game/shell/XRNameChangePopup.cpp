/*
 * Runs the forced rename dialog: it loads a platform text view, raises the keyboard over the intro
 * page and submits the typed name as the "change_name" action; the reply comes back through the
 * data map under the same key. An empty name or a refusal opens a generic popup, whose cancel
 * schedules the keyboard again. A process-wide flag marks an open rename, and holdsFlag_ records
 * whether this instance raised it, so an instance that did not leaves the flag alone.
 * configureWithDictionary() has to raise the flag before showKeyboard(), which does nothing while
 * it is down.
 */
#include "game/shell/XRNameChangePopup.h"

#include "framework/display/input/KTMovieClipHelper.h"
#include "game/shell/XRLocalizeDataFactory.h"
#include "game/shell/XRTextHolders.h"
#include "platform/app/DeviceProfile.h"
#include "platform/foundation/Handlers.h"
#include "platform/views/Interface.h"

// Delayed calls, the button listener, the data map and the text view's context refer to these
// handlers by string, so a renamed selector must change here and at its use.
XR_HANDLERS(XRNameChangePopup, XR_HANDLER("showKeyboard", showKeyboard), XR_HANDLER("pressKeyboard", pressKeyboard),
            XR_HANDLER("finishInput:", finishInput),
            XR_HANDLER("identifier:nameChangeResult:", identifierNameChangeResult),
            XR_HANDLER("close:withParams:", closeWithParams),
            XR_HANDLER("genericPopupCancel:withParams:", genericPopupCancelWithParams));

namespace {
bool nameChangeIsOpen = false;  // main thread only
}  // namespace

bool XRNameChangePopup::nameChangeOpen() { return nameChangeIsOpen; }

void XRNameChangePopup::resetClassState() { nameChangeIsOpen = false; }

// Covers a popup destroyed without onExit(). A second popup that closed itself has holdsFlag_
// false, so its end does not mark the first one as gone.
XRNameChangePopup::~XRNameChangePopup() {
    if (holdsFlag_) nameChangeIsOpen = false;
}

const Value& XRNameChangePopup::dataMap() const {
    static const Value map = Value::dictionary({{"change_name", "identifier:nameChangeResult:"}});
    return map;
}

bool XRNameChangePopup::initWithDictionary(const Value& dictionary) {
    if (!initWithLinkageAndDictionary("page_name_screen", dictionary)) return false;
    const bool tablet = app::device().idiom == app::DeviceIdiom::Tablet;
    auto views = views::loadInterface(tablet ? "TextViewKeyboardNoCloseButton_ipad" : "TextViewKeyboardNoCloseButton",
                                      sharedSelfAs<XRNameChangePopup>());
    // The cast gives null if the first view is of another type; showKeyboardForced() then returns
    // before it marks the keyboard active.
    if (!views.empty()) textEntryView_ = std::dynamic_pointer_cast<KTTextEntryView>(views.front());
    nameMaxLength_ = 0;
    keyboardActive_ = false;
    return true;
}

void XRNameChangePopup::configureWithDictionary(const Value& dictionary) {
    XRPopupBase::configureWithDictionary(dictionary);
    // This test comes before the flag and holdsFlag_ are set, so the rejected popup's onExit()
    // cannot clear the flag of the one already open.
    if (nameChangeIsOpen) {
        if (auto base = baseDelegate()) base->basePopupClose(this);
        return;
    }
    nameChangeIsOpen = true;
    holdsFlag_ = true;
    // Clamped before the unsigned cast: -5 becomes 0 instead of 4294967291. Without "name_max" the
    // limit stays at the 0 set by initWithDictionary().
    if (const Value max = dictionary["name_max"]; !max.isNil())
        nameMaxLength_ = static_cast<uint32_t>(std::max<int64_t>(0, max.longValue()));
    auto root = nameChangeInterface();
    auto contents = root ? root->contents() : nullptr;
    if (!contents) return;
    if (auto text = std::dynamic_pointer_cast<XRLabelWrapper>(contents->getChildByName("nameScreenDialogueTxt")))
        text->setLabelText(shell::nameRequestText());
    contents->gotoAndPlay(Value("start"));
    showKeyboard();
    if (auto button = std::dynamic_pointer_cast<KTMovieClip>(contents->getChildByName("keyboard_btn")))
        KTClipEvents::attachEventListener(*button, "ON_CLICK", sharedSelfAs<Object>(), "pressKeyboard");
}

void XRNameChangePopup::onExit() {
    // Dropped first, so a showKeyboard still waiting from losingFocus() or a cancelled message
    // does not run after the exit.
    cancelPerforms(this);
    if (textEntryView_) textEntryView_->closeFromUserAction();
    textEntryView_.reset();
    keyboardActive_ = false;
    // The popup that opened the name change ends it however it goes.
    if (holdsFlag_) nameChangeIsOpen = false;
    holdsFlag_ = false;
    XRPopupBase::onExit();
}

void XRNameChangePopup::losingFocus() {
    cancelPerforms(this, "showKeyboard");
    if (textEntryView_) textEntryView_->resignFirstResponder();
    keyboardActive_ = false;
    // Earlier requests were cancelled above, so repeated focus losses leave one pending reopening,
    // counted from the latest loss.
    performAfterDelay(Callback(sharedSelfAs<XRNameChangePopup>(), "showKeyboard"), kRefocusDelay);
}

void XRNameChangePopup::showKeyboardForced(bool force) {
    cancelPerforms(this, "showKeyboard");
    // The keyboard button passes force, so a tap works even while keyboardActive_ is still set.
    if (!force && (!nameChangeIsOpen || keyboardActive_)) return;
    if (!textEntryView_) return;
    keyboardActive_ = true;
    // The context is the selector that textEntryViewDoneContext() performs with the typed text,
    // which is how the entry reaches finishInput().
    textEntryView_->startWithTextAndKeyboardTypeAndReturnKeyTypeAndContext("", views::kKeyboardDefault,
                                                                           views::kReturnDone, Value("finishInput:"));
}

void XRNameChangePopup::finishInput(const Value& text) {
    // Cleared before either outcome; otherwise the unforced showKeyboard() after a refusal would
    // return early.
    keyboardActive_ = false;
    const std::string name = text.stringValue();
    if (!name.empty()) {
        if (auto f = factory())
            f->submitUserActionWithParams(Value("change_name"), Value::dictionary({{"name", Value(name)}}));
        return;
    }
    if (auto base = baseDelegate())
        base->baseLayerShowGenericPopupDelegate(
            this, Value::dictionary({{"message", XRLocalized("intro_must_enter_name", "You must enter a name")}}),
            sharedSelfAs<Object>());
}

void XRNameChangePopup::identifierNameChangeResult(const Value&, const Value& data) {
    auto base = baseDelegate();
    if (data["success"].boolValue()) {
        // Lowered before the close, so nameChangeOpen() already answers false while the base
        // delegate closes the popup.
        if (holdsFlag_) nameChangeIsOpen = false;
        holdsFlag_ = false;
        if (base) base->basePopupClose(this);
        return;
    }
    if (base) base->baseLayerShowGenericPopupDelegate(this, data, sharedSelfAs<Object>());
}

void XRNameChangePopup::closeWithParams(const Value&, const Value&) {
    if (auto base = baseDelegate()) base->basePopupClose(this);
}

void XRNameChangePopup::genericPopupCancelWithParams(const Value& popup, const Value&) {
    if (auto layer = std::dynamic_pointer_cast<KTLayerBase>(popup.asObject())) {
        // The last frame's index: 30 frames give 29, and a layer without a clip gives 0.
        const int last = layer->mV() ? layer->mV()->frameCount() - 1 : 0;
        if (auto base = baseDelegate()) base->basePopupCloseWithAnimationEnd(layer.get(), Value("close"), Value(last));
    }
    performAfterDelay(Callback(sharedSelfAs<XRNameChangePopup>(), "showKeyboard"), kKeyboardAgainDelay);
}

void XRNameChangePopup::textEntryViewDoneContext(KTTextEntryView& view, const Value& context) {
    if (context.isText()) perform(context.stringValue(), {Value(view.text())});
}
