/*
 * Fills and drives the shell's shared popups: a confirm box, a popup laid out by its data, a text
 * entry box, an animated stack of choices and a list of rows, with a lookup between choice keys
 * and texts. Configuring a popup passes one dictionary down to its clips and attaches ON_CLICK
 * listeners that name handlers by selector. The same dictionary usually travels on as the
 * listener's params, so a handler can return it, or its userData, to a delegate. Closing goes
 * through the base delegate, while the choice stack and the row list leave it to their own
 * delegate. Child clips are found by instance name, so the names set here and in the layouts must
 * agree.
 */
#include "game/shell/XRCommonPopups.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "framework/display/input/KTMovieClipHelper.h"
#include "framework/ui/screens/KTLayerBase.h"
#include "framework/ui/text/KTLabel.h"
#include "framework/display/render/KTVisit.h"
#include "framework/ui/util/KTConstants.h"
#include "game/data/XRViewData.h"
#include "game/shell/XRLocalizeDataFactory.h"
#include "platform/app/DeviceProfile.h"
#include "platform/views/Interface.h"
#include "game/shell/XRTopBarWidgets.h"
#include "platform/foundation/Handlers.h"
#include "platform/foundation/Log.h"

// Listeners and frame callbacks in this code name their handler by selector string, colons
// included. A string changed here must change in the attachEventListener calls too.
XR_HANDLERS(XRGenericPopup, XR_HANDLER("setGenericDelegate:", setGenericDelegate),
            XR_HANDLER("actionConfirm:withParams:", actionConfirmWithParams),
            XR_HANDLER("actionClose:withParams:", actionCloseWithParams));
// closeNow is reached from a frame callback, not from a click, and pressGenericButton is attached
// by the contents clip rather than by the popup itself.
XR_HANDLERS(XRGenericServerPopup, XR_HANDLER("closeNow", closeNow),
            XR_HANDLER("pressClose:withParams:", pressCloseWithParams),
            XR_HANDLER("pressGenericButton:withParams:", pressGenericButtonWithParams));
XR_HANDLERS(XRGenericInputPopup, XR_HANDLER("setGenericDelegate:", setGenericDelegate),
            XR_HANDLER("click:withParams:", clickWithParams), XR_HANDLER("close:withParams:", closeWithParams));
// This is the selector that textEntryViewDoneContext checks and performs, which is how an adapter
// object comes to receive the entered text.
XR_HANDLERS(XRGenericInputPopupDelegateBase,
            XR_HANDLER("genericPopup:textEntered:withParams:", genericPopupTextEnteredWithParams));
// closeNext is both called directly, to start the closing chain, and named as a frame callback, to
// continue it.
XR_HANDLERS(XRGenericMultiselectPopup, XR_HANDLER("pressPlank:withParams:", pressPlankWithParams),
            XR_HANDLER("pressCancelButton:withParams:", pressCancelButtonWithParams),
            XR_HANDLER("closeNext:withParams:", closeNextWithParams));
XR_HANDLERS(XRSelectionListPopup, XR_HANDLER("pressPlank:withParams:", pressPlankWithParams),
            XR_HANDLER("pressCloseButton:withParams:", pressCloseButtonWithParams));

namespace {

// The fallback serves twice: as the table's default for an unknown key, and as the result when
// there is no string factory at all.
std::string localized(const char* key, const char* fallback) {
    auto strings = XRLocalizeDataFactory::sharedLocalizeDataFactory();
    return strings ? strings->getLocalizedStringForKeyWithDefaultString(key, fallback) : std::string(fallback);
}

// The table's text when the text is one of its keys, else the text itself.
std::string localizedIfKey(const std::string& text) { return localized(text.c_str(), text.c_str()); }

// Works on a copy, so the caller's dictionary keeps its entries and several listeners can each
// carry a different value under the same key. Anything that isn't a dictionary is replaced by a
// new one holding just this entry.
Value withEntry(const Value& dictionary, const char* key, const Value& value) {
    Value out = dictionary.isDictionary() ? dictionary.copy() : Value::dictionary();
    out.setObjectForKey(Value(key), value);
    return out;
}

// Gives null for a null parent, for a path that leads nowhere and for a child that is not a movie
// clip. Callers can therefore chain lookups and test once at the end.
std::shared_ptr<KTMovieClip> clipAt(const std::shared_ptr<KTMovieClip>& parent, std::string_view path) {
    return parent ? std::dynamic_pointer_cast<KTMovieClip>(parent->getChildByNameSequence(path)) : nullptr;
}

}  // namespace

// ---- XRGenericPopup ----------------------------------------------------------------------------------


ObjectPtr XRGenericPopup::genericDelegate() {
    // The delegate is held weakly. When none was set, or the one set has been destroyed, the base
    // delegate takes its place and is remembered for later calls. If that is null too, the next
    // call simply looks again.
    if (auto d = genericDelegate_.lock()) return d;
    auto base = std::dynamic_pointer_cast<Object>(baseDelegate());
    genericDelegate_ = base;
    return base;
}

std::shared_ptr<KTMovieClip> XRGenericPopup::centeredContents() { return clipAt(mV(), "centered_contents"); }

// Decides between the one-line box and the full layout. The presence of show_buttons or item is
// enough, even if show_buttons is false, because the test is for nil and not for the value. A
// message on its own needs more than 50 characters: 50 stays compact, 51 goes full. A title on its
// own stays compact.
bool XRGenericPopup::usesFullLayout(const Value& d) {
    if (!d["show_buttons"].isNil() || !d["item"].isNil()) return true;
    if (!d["message"].isNil() && !d["title"].isNil()) return true;
    return d["message"].isText() && XRViewData::characterCount(d["message"].asText()) > 50;
}

// Turns the distance between the content's bottom edge and the middle piece into a height for that
// piece, less 6 units. With an edge at -209 and the middle at -20 the distance is 189 and the
// result 183. The lower limit of 1 keeps the piece from vanishing or flipping when the content is
// very short, and 270 caps its growth.
float XRGenericPopup::middleStretch(float bottomEdge, float middleY) {
    return std::clamp(std::fabs(bottomEdge - middleY) - 6.0f, 1.0f, 270.0f);
}

void XRGenericPopup::configureWithDictionary(const Value& d) {
    XRPopupBase::configureWithDictionary(d);
    auto contents = clipAt(centeredContents(), "popup");
    // The popup passes itself as the loader, since the contents clip needs it to fetch the picture
    // holder and load images.
    if (contents) contents->populateWithDictionaryAndLoader(d, sharedSelfAs<XRGenericPopup>());
    // The sound doesn't depend on the layout, so it is played before the early return for a popup
    // without contents.
    if (d["genericSound"].isText())
        if (auto base = baseDelegate()) base->baseLayerPlaySound(this, d["genericSound"].stringValue());
    if (!contents) return;
    auto self = sharedSelfAs<XRGenericPopup>();
    // With buttons showing, only the buttons react, so a stray tap on the body can't dismiss a
    // question. Without them the whole contents clip acts as the close button.
    if (d["show_buttons"].boolValue()) {
        // Must use the same yes_icon test as populateWithDictionaryAndLoader, which shows one of
        // the two yes buttons and hides the other. Otherwise the listener would sit on the hidden
        // one.
        const char* yes = d["yes_icon"].isNil() ? "confirmation_buttons|yes_btn" : "confirmation_buttons|yes_icon_btn";
        if (auto button = clipAt(contents, yes)) KTClipEvents::attachEventListener(*button, "ON_CLICK", self, "actionConfirm:withParams:", d);
        if (auto cancel = clipAt(contents, "confirmation_buttons|cancel_btn"))
            KTClipEvents::attachEventListener(*cancel, "ON_CLICK", self, "actionClose:withParams:", d);
        if (auto close = clipAt(contents, "close_btn")) KTClipEvents::attachEventListener(*close, "ON_CLICK", self, "actionClose:withParams:");
    } else {
        KTClipEvents::attachEventListener(*contents, "ON_CLICK", self, "actionClose:withParams:");
    }
}

// The delegate is told before the closing animation starts, and receives the popup and the
// dictionary it was configured with. The respondsTo check matters because genericDelegate may have
// fallen back to the base delegate, which need not know this selector.
void XRGenericPopup::actionConfirmWithParams(const Value&, const Value& params) {
    if (auto base = baseDelegate()) base->baseLayerPlayGenericClick(this);
    if (auto d = genericDelegate(); d && d->respondsTo("genericPopupConfirm:withParams:"))
        d->perform("genericPopupConfirm:withParams:", {Value(ObjectPtr(sharedSelfAs<XRGenericPopup>())), params});
    animateClosed();
}

// Serves the cancel button, the close button and a tap on a popup without buttons. A delegate
// therefore can't tell these apart by selector; only the cancel button attaches the popup's
// dictionary as params.
void XRGenericPopup::actionCloseWithParams(const Value&, const Value& params) {
    if (auto base = baseDelegate()) base->baseLayerPlaySound(this, "cancel_and_back_button_press");
    if (auto d = genericDelegate(); d && d->respondsTo("genericPopupCancel:withParams:"))
        d->perform("genericPopupCancel:withParams:", {Value(ObjectPtr(sharedSelfAs<XRGenericPopup>())), params});
    animateClosed();
}

void XRGenericPopup::animateClosed() {
    if (!mV()) return;
    if (auto base = baseDelegate()) base->basePopupCloseWithAnimationEnd(this, Value("close"), Value());
}

// ---- XRGenericPopupContents ----------------------------------------------------------------------------

// The picture of a generic popup: "image", else the item's image file.
std::string XRGenericPopup::pictureFor(const Value& d) {
    // An explicit image wins over the item's own file. An empty result means no picture, and the
    // layout then reserves no room for one.
    if (!d["image"].isNil()) return d["image"].stringValue();
    return d["item"].isNil() ? std::string() : d["item"]["image_filename"].stringValue();
}

// Lays the popup out from top to bottom, with y falling as it goes: picture, message, then the
// stretched middle, the bottom piece and the buttons. Each position depends on the one before it,
// so the order of the steps matters.
void XRGenericPopupContents::populateWithDictionaryAndLoader(const Value& d, const ObjectPtr& loader) {
    auto self = std::static_pointer_cast<KTMovieClip>(shared_from_this());
    auto popup = std::dynamic_pointer_cast<XRGenericPopup>(loader);
    auto bottom = clipAt(self, "bottom");
    auto middle = clipAt(self, "middle");
    auto buttons = clipAt(self, "confirmation_buttons");
    auto setVisible = [](const std::shared_ptr<KTMovieClip>& c, bool on) {
        if (c) c->setVisible(on);
    };
    // Start from the state without buttons, whatever the clip showed before. The show_buttons
    // branch further down switches these three over.
    setVisible(clipAt(self, "bottom|bottom1"), true);
    setVisible(clipAt(self, "bottom|bottom2"), false);
    setVisible(buttons, false);
    auto name = getChildByName("name_txt");
    auto info = getChildByNameSequence("info_txt|txt");
    // In the compact form the message, or the title if there is no message, goes into the name
    // label. The middle is flattened to nothing and the bottom piece moves to where the middle
    // began, which closes the gap.
    if (!XRGenericPopup::usesFullLayout(d)) {
        if (name) shell::setLabelText(name, (d["message"].isNil() ? d["title"] : d["message"]).stringValue());
        if (info) shell::setLabelText(info, "");
        if (middle) middle->setScaleY(0);
        if (bottom && middle) bottom->setPosition(middle->position());
        return;
    }
    if (name) shell::setLabelText(name, KTConstants::parseServerStringForKey(d, "title"));
    if (auto top = clipAt(self, "top")) top->populateWithDictionaryAndLoader(d, loader);
    // Sizes are those of the clips' bounds (0 while a clip has none).
    auto boundsOf = [](const std::shared_ptr<KTMovieClip>& c) { return c ? kt::getBounds(c.get()).rect().size : sg::Size(); };
    // Both sizes are taken before anything is added, moved or scaled. The width centres the
    // picture and the message, and the middle's unscaled height is the divisor for its new scale.
    const float width = boundsOf(self).width;
    const float middleHeight = boundsOf(middle).height;
    auto infoClip = getChildByName("info_txt");
    // From here on y is the running upper edge of the next element. It starts at the layout's own
    // position for the message.
    float y = infoClip ? infoClip->position().y : 0;

    // The picture above the message, centred, in a holder of its own linkage.
    if (const std::string picture = XRGenericPopup::pictureFor(d); !picture.empty() && popup) {
        const std::string linkage = d["image_holder_type"].isNil() ? "icon_holder_asset" : d["image_holder_type"].stringValue();
        if (auto holder = std::dynamic_pointer_cast<KTMovieClip>(popup->getAssetForLinkName(linkage))) {
            // Remove a holder left from an earlier fill, so that filling the clip again doesn't
            // stack two pictures under one name.
            removeChildByName("imageHolder");
            addChildWithNameZ(holder, "imageHolder", 10);
            const sg::Size size = holder->holderSize();
            // The holder is placed by its lower edge, so its height comes off first. With y at
            // -100, a width of 300 and an 80 by 60 holder, the picture lands at x 110, y -160, and
            // the message then starts at -167 after the 7 unit gap.
            y -= size.height;
            holder->setPosition({(width - size.width) / 2, y});
            popup->loadImageToHolderWithFilenamePreserveAspectRatio(holder.get(), Value(picture), true);
            y -= 7;
        } else {
            XR_LOG_WARNING("generic popup: no picture holder %@ in its library", linkage);
        }
    }

    float dh = 0;
    if (auto label = std::dynamic_pointer_cast<KTLabel>(info)) {
        // The label has to be sized to its text before contentSize is read, as that size gives
        // both the centring and the height used below.
        label->sizeToString(KTText(d["message"].stringValue()));
        const sg::Size size = label->contentSize();
        dh = size.height;
        if (infoClip) infoClip->setPosition({(width - size.width) / 2, y});
    } else if (info) {
        shell::setLabelText(info, d["message"].stringValue());
        dh = info->contentSize().height;
    }
    // The lower edge of the content, with 4 units of space under the message. Following the
    // picture example, y at -167 and a message 40 high give -211.
    float b = y - dh - 4;
    if (d["show_buttons"].boolValue()) {
        setVisible(buttons, true);
        const bool icon = !d["yes_icon"].isNil();
        auto yesIcon = clipAt(self, "confirmation_buttons|yes_icon_btn");
        auto yes = clipAt(self, "confirmation_buttons|yes_btn");
        setVisible(yesIcon, icon);
        setVisible(yes, !icon);
        // An override may be a key of the localisation table; any other text shows as given.
        const std::string confirm = d["yes_override"].isNil() ? localized("comm_yes_caps", "YES")
                                                              : localizedIfKey(d["yes_override"].stringValue());
        const std::string cancel = d["cancel_override"].isNil() ? localized("comm_cancel_caps", "CANCEL")
                                                                : localizedIfKey(d["cancel_override"].stringValue());
        // The label goes on whichever yes button is visible; the hidden one keeps its old text.
        auto shown = icon ? yesIcon : yes;
        if (shown) shell::setLabelText(shown->getChildByName("txt"), confirm);
        if (icon && yesIcon && popup)
            if (auto holder = clipAt(yesIcon, "icon"))
                popup->loadImageToHolderWithFilenamePreserveAspectRatio(holder.get(), d["yes_icon"], true);
        if (auto cancelButton = clipAt(self, "confirmation_buttons|cancel_btn"))
            shell::setLabelText(cancelButton->getChildByName("txt"), cancel);
        // A popup with buttons uses the other variant of the bottom piece, and its content edge is
        // raised by 2 units: -211 becomes -209.
        setVisible(clipAt(self, "bottom|bottom1"), false);
        setVisible(clipAt(self, "bottom|bottom2"), true);
        b += 2;
    }
    if (middle) {
        const float stretch = XRGenericPopup::middleStretch(b, middle->position().y);
        // The scale is the wanted height over the natural one, so 183 over a 61 unit piece gives
        // 3. A piece without bounds keeps its scale, which avoids a division by zero.
        if (middleHeight > 0) middle->setScaleY(stretch / middleHeight);
        // The bottom piece starts exactly where the stretched middle ends. Continuing the numbers,
        // -20 less 183 puts it at -203.
        if (bottom) bottom->setPosition({bottom->position().x, middle->position().y - stretch});
        // Uses the bottom piece's new position, so it has to come after that move. Buttons 50 high
        // under a bottom piece at -203 end up at -221.
        if (buttons && bottom && d["show_buttons"].boolValue())
            buttons->setPosition({buttons->position().x, bottom->position().y - boundsOf(buttons).height / 2 + 7});
    }
    // The children have been moved and scaled, so the bounds measured at the start no longer fit
    // them.
    kt::updateBoundsFromChildren(this);
}

// ---- XRGenericServerPopup ------------------------------------------------------------------------------------

bool XRGenericServerPopup::initWithDictionary(const Value& d) {
    // The library name is stored before the linkage initialiser runs, so whatever that call
    // reaches can already read it.
    genericLibraryName_ = d["xml"].stringValue();
    return initWithLinkageAndDictionary(d["linkage"].stringValue(), d);
}

// Looks for a way out in the layout itself: a close button, or a button in the scroll area whose
// entry has close_on_click set. An entry counts only if the layout has a child of that name,
// because a button that isn't there can't be pressed.
bool XRGenericServerPopup::layoutCanClose(KTMovieClip& contents, const Value& d) {
    if (contents.getChildByName("close_btn")) return true;
    auto scroll = std::dynamic_pointer_cast<KTMovieClip>(contents.getChildByName("optional_scroll"));
    auto buttons = d["buttons"].asDictionary();
    if (!scroll || !buttons) return false;
    for (const Value& name : buttons->allKeys())
        if (scroll->getChildByName(name.stringValue()) && d["buttons"][name.stringValue()]["close_on_click"].boolValue())
            return true;
    return false;
}

void XRGenericServerPopup::configureWithDictionary(const Value& d) {
    XRPopupBase::configureWithDictionary(d);
    auto contents = clipAt(mV(), "popup");
    if (contents) contents->populateWithDictionaryAndLoader(d, sharedSelfAs<XRGenericServerPopup>());
    if (d["sound"].isText())
        if (auto base = baseDelegate()) base->baseLayerPlaySound(this, d["sound"].stringValue());
    auto self = sharedSelfAs<XRGenericServerPopup>();
    // A playthrough popup closes itself when its timeline reaches the last frame; frames count
    // from zero, so 60 frames put the callback on frame 59. The early return leaves out the
    // tap-to-close listeners. The callback gets a weak reference, so the clip doesn't keep its
    // popup alive.
    if (d["playthrough"].boolValue()) {
        if (mV()) mV()->addCallbackToFrameWithTargetSelectorAndParams(Value(mV()->frameCount() - 1), weakSelf(), "closeNow", Value());
        return;
    }
    if (!contents) return;
    // Without close_button a tap anywhere on the contents closes the popup. With it, closing is
    // left to close_btn, or to a data-driven button if the layout has no such clip.
    if (!d["close_button"].boolValue()) {
        KTClipEvents::attachEventListener(*contents, "ON_CLICK", self, "pressClose:withParams:");
    } else if (auto close = clipAt(contents, "close_btn")) {
        KTClipEvents::attachEventListener(*close, "ON_CLICK", self, "pressClose:withParams:");
    } else if (!layoutCanClose(*contents, d)) {
        // Nothing could ever close it, and the queue behind it would wait for good.
        XR_LOG_WARNING("server popup %@ has no way to close: a tap anywhere closes it", d["linkage"]);
        KTClipEvents::attachEventListener(*contents, "ON_CLICK", self, "pressClose:withParams:");
    }
}

// Closes without the closing animation, because the popup's timeline has just played to its end.
void XRGenericServerPopup::closeNow() {
    if (auto base = baseDelegate()) base->basePopupClose(this);
}

void XRGenericServerPopup::pressCloseWithParams(const Value&, const Value&) {
    if (auto base = baseDelegate()) {
        base->baseLayerPlaySound(this, "cancel_and_back_button_press");
        base->basePopupCloseWithAnimationEnd(this, Value("close"), Value());
    }
}

// The second argument is the button's own entry from the buttons dictionary, attached when the
// contents were filled. Sound, action and closing are independent parts of it, so a button may
// trigger an action and leave the popup open. Closing comes last, after the action has been handed
// over.
void XRGenericServerPopup::pressGenericButtonWithParams(const Value&, const Value& button) {
    auto base = baseDelegate();
    if (!base) return;
    if (button["sound_effect_id"].isText()) {
        base->baseLayerPlaySound(this, button["sound_effect_id"].stringValue());
    } else {
        base->baseLayerPlayGenericClick(this);
    }
    if (!button["click_action_id"].isNil())
        base->baseLayerGetSceneInformationWithParams(this, button["click_action_id"], button["click_params"]);
    if (button["close_on_click"].boolValue()) base->basePopupCloseWithAnimationEnd(this, Value("close"), Value());
}

// The dictionary's keys are instance names inside optional_scroll, and names without a matching
// child are skipped. Holders and buttons also need the loader to be the server popup, which loads
// the images and receives the clicks; labels do not. Without the scroll clip only the title is
// filled.
void XRGenericServerPopupContents::populateWithDictionaryAndLoader(const Value& d, const ObjectPtr& loader) {
    if (auto title = getChildByName("title_txt"); title && d["title"].isText()) shell::setLabelText(title, d["title"].stringValue());
    auto scroll = std::dynamic_pointer_cast<KTMovieClip>(getChildByName("optional_scroll"));
    if (!scroll) return;
    if (scroll->isScrollView()) scroll->setScrollRubberBanding(true);
    auto popup = std::dynamic_pointer_cast<XRGenericServerPopup>(loader);
    if (auto holders = d["holders"].asDictionary(); holders && popup)
        for (const Value& name : holders->allKeys())
            if (auto holder = std::dynamic_pointer_cast<KTMovieClip>(scroll->getChildByName(name.stringValue())))
                popup->loadImageToHolderWithFilenamePreserveAspectRatio(holder.get(), d["holders"][name.stringValue()], true);
    if (auto buttons = d["buttons"].asDictionary(); buttons && popup)
        for (const Value& name : buttons->allKeys()) {
            auto button = std::dynamic_pointer_cast<KTMovieClip>(scroll->getChildByName(name.stringValue()));
            if (!button) continue;
            // Each button carries its own entry as the listener's params, so pressGenericButton
            // needs no lookup to learn which button was pressed.
            const Value buttonEntry = d["buttons"][name.stringValue()];
            if (buttonEntry["text_override"].isText())
                if (auto txt = button->getChildByName("txt")) shell::setLabelText(txt, buttonEntry["text_override"].stringValue());
            KTClipEvents::attachEventListener(*button, "ON_CLICK", popup, "pressGenericButton:withParams:", buttonEntry);
        }
    if (auto labels = d["labels"].asDictionary())
        for (const Value& name : labels->allKeys())
            if (auto label = scroll->getChildByName(name.stringValue()))
                shell::setLabelText(label, d["labels"][name.stringValue()].stringValue());
}

// ---- input popup text ----------------------------------------------------------------------------------

namespace {

// Drops the last character (a whole UTF-8 sequence, never a part of one).
void dropLastCharacter(std::string& text) {
    // Bytes of the form 10xxxxxx continue a sequence, so the loop steps back over them to the lead
    // byte. For the two bytes C3 A9 it stops at C3 and cuts both. An empty string is left alone.
    if (text.empty()) return;
    size_t at = text.size() - 1;
    while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
    text.resize(at);
}

}  // namespace

// Text that fits comes back unchanged. Otherwise characters are dropped one at a time until the
// text with its dots fits, measuring again after each. If not even the dots fit, the loop ends on
// an empty string and the result is just the dots.
std::string shell::fitText(const std::string& text, float maxHeight,
                           const std::function<float(const std::string&)>& height) {
    if (height(text) <= maxHeight) return text;
    std::string shortened = text;
    while (!shortened.empty() && height(shortened + "...") > maxHeight) dropLastCharacter(shortened);
    // Two more characters go after the first fit. If "abcdef..." is the first that fits, the
    // result is "abcd...".
    dropLastCharacter(shortened);
    dropLastCharacter(shortened);
    return shortened + "...";
}

// ---- XRGenericInputPopup ----------------------------------------------------------------------------------

bool XRGenericInputPopup::initWithDictionary(const Value& d) {
    if (!initWithLinkageAndDictionary("popup_scalable_input", d)) return false;
    // Zero stays in place unless the dictionary brings a character_cap when the popup is
    // configured.
    charCap_ = 0;
    const std::string panel = app::device().idiom == app::DeviceIdiom::Tablet ? "TextViewKeyboard_ipad" : "TextViewKeyboard";
    // The popup is passed along as the panel's owner. If the interface yields no view, or one of
    // another type, textEntryView_ stays null, which is why each later use tests it.
    auto views = views::loadInterface(panel, sharedSelfAs<XRGenericInputPopup>());
    if (!views.empty()) textEntryView_ = std::dynamic_pointer_cast<KTTextEntryView>(views.front());
    return true;
}

std::shared_ptr<KTMovieClip> XRGenericInputPopup::centeredContents() { return clipAt(mV(), "centered_contents"); }

void XRGenericInputPopup::configureWithDictionary(const Value& d) {
    XRPopupBase::configureWithDictionary(d);
    auto root = mV();
    if (!root) return;
    // The root clip forwards this to the nested contents clip, which fills the texts and adjusts
    // the layout to the info text.
    root->populateWithDictionaryAndLoader(d, sharedSelfAs<XRGenericInputPopup>());
    auto self = sharedSelfAs<XRGenericInputPopup>();
    auto contents = clipAt(root, "centered_contents|popup");
    // The dictionary makes a full circle from here: it arrives in clickWithParams, becomes the
    // text entry's context, and reaches the delegate as the last argument once the entry is done.
    if (auto field = clipAt(contents, "input_txt_wrapper"))
        KTClipEvents::attachEventListener(*field, "ON_CLICK", self, "click:withParams:", d);
    if (auto close = clipAt(contents, "close_btn"))
        KTClipEvents::attachEventListener(*close, "ON_CLICK", self, "close:withParams:", d);
    if (!d["character_cap"].isNil()) charCap_ = static_cast<int32_t>(d["character_cap"].longValue());
}

// Typing starts from an empty text even when the field displays a value from the dictionary.
void XRGenericInputPopup::clickWithParams(const Value&, const Value& params) {
    if (auto base = baseDelegate()) base->baseLayerPlayGenericClick(this);
    // Keyboard type 0 (default), return key 9 (done).
    if (textEntryView_) textEntryView_->startWithTextAndKeyboardTypeAndReturnKeyTypeAndContext("", 0, 9, params);
}

// The keyboard panel is dismissed before the popup starts its closing animation, so it doesn't
// stay up over a popup that is leaving.
void XRGenericInputPopup::closeWithParams(const Value&, const Value&) {
    auto base = baseDelegate();
    if (base) base->baseLayerPlayGenericClick(this);
    if (textEntryView_) textEntryView_->closeFromUserAction();
    if (base) base->basePopupCloseWithAnimationEnd(this, Value("close"), Value());
}

// Covers a popup that goes away without its close button. After a normal close this can be a
// second request to the text entry view, so that call has to bear repeating.
void XRGenericInputPopup::onExit() {
    if (textEntryView_) textEntryView_->closeFromUserAction();
    XRPopupBase::onExit();
}

// The popup doesn't close itself when the text is done; it only reports the text. A delegate that
// accepts the text has to close the popup.
void XRGenericInputPopup::textEntryViewDoneContext(KTTextEntryView& view, const Value& context) {
    auto d = genericDelegate();
    if (!d || !d->respondsTo("genericPopup:textEntered:withParams:")) return;
    d->perform("genericPopup:textEntered:withParams:",
               {Value(ObjectPtr(sharedSelfAs<XRGenericInputPopup>())), Value(view.text()), context});
}

// A delegate may choose the type by answering with a number. An answer of any other kind is
// ignored and the default applies.
std::optional<int> XRGenericInputPopup::textEntryViewAutoCapitalization(KTTextEntryView&) {
    if (auto d = genericDelegate(); d && d->respondsTo("genericPopupAutoCapitalizationType:")) {
        Value answer = d->perform("genericPopupAutoCapitalizationType:", {Value(ObjectPtr(sharedSelfAs<XRGenericInputPopup>()))});
        if (answer.isNumber()) return answer.intValue();
    }
    return 2;  // capitalise sentences
}

void XRGenericInputInterface::populateWithDictionaryAndLoader(const Value& d, const ObjectPtr& loader) {
    if (auto contents = getChildByNameSequence("centered_contents|popup"))
        if (auto body = std::dynamic_pointer_cast<KTMovieClip>(contents)) body->populateWithDictionaryAndLoader(d, loader);
}

// Fits the box to its info text. The label takes the height the text needs, up to kMaxInfoHeight,
// and the rest of the box moves or stretches by the difference.
void XRGenericInputContents::populateWithDictionaryAndLoader(const Value& d, const ObjectPtr&) {
    if (auto name = getChildByName("name_txt")) shell::setLabelText(name, d["title"].stringValue());
    if (auto field = getChildByNameSequence("input_txt_wrapper|txt")) shell::setLabelText(field, d["value"].stringValue());
    auto info = std::dynamic_pointer_cast<KTLabel>(getChildByName("info_txt"));
    if (info) {
        info->setVerticalAlignment(1);
        const float width = info->dimensions().width;
        const auto font = info->font();
        const int mode = info->nsLineBreakMode();
        // Measures the text wrapped at the label's current width with its own font and break mode,
        // so the result matches what will be drawn. fitText calls it again for each shortened
        // candidate.
        auto height = [&](const std::string& text) {
            return font ? KTText(text).multiLineSizeWithWidth(font, width, mode).height : 0.0f;
        };
        const std::string full = d["info"].stringValue();
        const float wanted = height(full);
        const std::string shown = wanted > XRGenericInputPopup::kMaxInfoHeight
                                      ? shell::fitText(full, XRGenericInputPopup::kMaxInfoHeight, height)
                                      : full;
        const float newHeight = std::min(wanted, XRGenericInputPopup::kMaxInfoHeight);
        // The change against the layout's height, negative when the text needs less. A label 40
        // high whose text takes 90 gives 50; one that needs only 30 gives -10 and pulls the parts
        // below it up.
        const float grow = newHeight - info->dimensions().height;
        info->setDimensionsForString({width, newHeight}, KTText(shown));
        info->setString(shown);
        for (const char* name : {"info_txt", "input_txt_wrapper", "bottom"})
            if (auto node = getChildByName(name)) node->setPosition({node->position().x, node->position().y - grow});
        if (auto middle = getChildByName("middle")) {
            // A clip has no content size: its height is that of its bounds.
            const float h = kt::getBounds(middle.get()).rect().size.height * middle->scaleY();
            // Adds the same growth to the middle piece as a factor on its present scale. A piece
            // 100 high that must grow by 50 has its scale multiplied by 1.5. The check on h avoids
            // dividing by zero for a piece without bounds.
            if (h > 0) middle->setScaleY(middle->scaleY() * (grow + h) / h);
        }
    }
}

// Makes an adapter that turns the popup's text callback into a plain selector on the parent. It
// holds the parent weakly, and at this point the returned pointer is the adapter's only owner, so
// the caller must keep it for as long as answers are expected.
std::shared_ptr<XRGenericInputPopupDelegateBase> XRGenericInputPopupDelegateBase::delegateWithParentSelector(
    const ObjectPtr& parent, std::string selector) {
    auto adapter = make<XRGenericInputPopupDelegateBase>();
    adapter->parent_ = parent;
    adapter->selector_ = std::move(selector);
    return adapter;
}

// The parent's selector has to take two arguments, the popup and the text. If the parent is gone
// or doesn't know the selector, the text is dropped without a message.
void XRGenericInputPopupDelegateBase::genericPopupTextEnteredWithParams(const Value& popup, const Value& text,
                                                                        const Value&) {
    // The parameters are not passed on.
    if (auto parent = parent_.lock(); parent && parent->respondsTo(selector_)) parent->perform(selector_, {popup, text});
}

// ---- XRGenericMultiselectPopup --------------------------------------------------------------------------

float XRGenericMultiselectPopup::stackHeight(size_t options, bool tablet) {
    // The height at which the title sits, above the options and the cancel plank. Three options
    // give 35 + 4 * 50 = 235 on a phone and 30 + 4 * 37.5 = 180 on a tablet.
    const float step = tablet ? 37.5f : 50.0f;
    const float base = tablet ? 30.0f : 35.0f;
    return base + static_cast<float>(options + 1) * step;
}

int XRGenericMultiselectPopup::sizeForHeight(float height) {
    int best = 0;
    // Sizes run from large to small and each that is still above the height replaces the one
    // before, so the smallest such size wins: 235 gives 300. The comparison is strict, so a height
    // of exactly 450 gives 600.
    for (int size : {600, 450, 300, 200})
        if (static_cast<float>(size) > height) best = size;
    return best ? best : 200;
}

std::shared_ptr<KTMovieClip> XRGenericMultiselectPopup::buttonAttach() const { return clipAt(mV(), "button_attach"); }

void XRGenericMultiselectPopup::configureWithDictionary(const Value& d) {
    XRPopupBase::configureWithDictionary(d);
    auto holder = buttonAttach();
    if (!holder) return;
    std::vector<std::string> options;
    if (auto list = d["list"].asArray())
        for (const Value& option : *list) options.push_back(option.stringValue());
    const size_t n = options.size();
    const bool tablet = KTLibrary::useTabletAssets();
    // Has to equal the step in stackHeight, or the title would no longer line up with the planks
    // under it.
    const float step = tablet ? 37.5f : 50.0f;
    const float height = stackHeight(n, tablet);
    // Completes the linkage names, as in generic_button_anim_300, so all planks of one stack come
    // from the same size of artwork.
    const std::string suffix = "_" + std::to_string(sizeForHeight(height));
    auto self = sharedSelfAs<XRGenericMultiselectPopup>();
    auto plank = [&](const char* kind, const std::string& text, float y, size_t index) -> KTMovieClipPtr {
        auto clip = std::dynamic_pointer_cast<KTMovieClip>(getAssetForLinkName(std::string(kind) + suffix));
        if (!clip) return nullptr;
        if (auto label = clip->getChildByNameSequence("btn|info_txt")) shell::setLabelText(label, text);
        clip->setPosition({0, y});
        // closeNextWithParams finds the planks again by these names, counting up from 0. It stops
        // at the first number it can't find, so the numbering has to stay unbroken.
        clip->setInstanceName("plank_" + std::to_string(index));
        return clip;
    };
    Planks planks;
    // Planks are numbered from the bottom up. With three options on a phone, cancel is 0 at y 50,
    // the options are 1 to 3 at 100, 150 and 200, and the title is 4 at 235.
    if (auto title = plank("generic_title_anim", d["title"].stringValue(), height, n + 1)) planks.push_back(title);
    for (size_t i = 0; i < n; ++i) {
        // The first option gets the highest place and number, so the list reads downwards in its
        // given order. Only the label is in upper case.
        auto option = plank("generic_button_anim", XRViewData::upperCase(options[i]), step * static_cast<float>(n - i + 1), n - i);
        if (!option) continue;
        // Each option's listener gets its own copy of the dictionary with the text as given, not
        // the upper-case label. That is the value the delegate receives as the selection.
        if (auto button = clipAt(option, "btn"))
            KTClipEvents::attachEventListener(*button, "ON_CLICK", self, "pressPlank:withParams:",
                                              withEntry(d, "thisSelection", Value(options[i])));
        planks.push_back(option);
    }
    if (auto cancel = plank("generic_cancel_anim", localized("comm_cancel_caps", "CANCEL"), step, 0)) {
        if (auto button = clipAt(cancel, "btn"))
            KTClipEvents::attachEventListener(*button, "ON_CLICK", self, "pressCancelButton:withParams:", d);
        planks.push_back(cancel);
    }
    animatePlanksNowWithHolder(planks, holder);
}

void XRGenericMultiselectPopup::pressCancelButtonWithParams(const Value&, const Value&) {
    if (auto base = baseDelegate()) base->baseLayerPlaySound(this, "cancel_and_back_button_press");
    doCloseAnim();
}

// Starts the chain at -1 because closeNextWithParams adds one before it looks for a plank, so the
// first to close is plank_0 at the bottom. An empty holder leads straight to the final message.
void XRGenericMultiselectPopup::doCloseAnim() {
    auto holder = buttonAttach();
    const int64_t count = holder ? static_cast<int64_t>(holder->children().size()) : 0;
    closeNextWithParams(Value(), Value::dictionary({{"max", Value(count)}, {"current", Value(int64_t(-1))}}));
}

// Closes the planks one after another. Each call starts one plank's closing animation and leaves a
// callback on its nextClose frame, which calls back here with that plank's number to start the
// next. When no further plank is found, the delegate gets multiselectDone: and can remove the
// popup.
void XRGenericMultiselectPopup::closeNextWithParams(const Value&, const Value& params) {
    const int64_t max = params["max"].longValue();
    const int64_t current = params["current"].longValue() + 1;
    auto holder = buttonAttach();
    auto next = holder && current < max ? clipAt(holder, "plank_" + std::to_string(current)) : nullptr;
    if (!next) {
        if (auto d = delegate_.lock(); d && d->respondsTo("multiselectDone:"))
            d->perform("multiselectDone:", {Value(ObjectPtr(sharedSelfAs<XRGenericMultiselectPopup>()))});
        return;
    }
    const Value frame(static_cast<int64_t>(next->getFrameIndexFromLabel("nextClose")));
    // The callback is set before the plank starts to play, so its frame can't pass unnoticed.
    next->addCallbackToFrameWithTargetSelectorAndParams(
        frame, weakSelf(), "closeNext:withParams:", Value::dictionary({{"max", Value(max)}, {"current", Value(current)}}));
    next->gotoAndPlay(Value("close"));
}

// The delegate may pick the sound for the option; without a text answer it is the plain click. The
// stack is not closed here: the delegate gets the selection and decides. It must implement
// multiselectDone:withOptions:userData:, which is performed without asking first.
void XRGenericMultiselectPopup::pressPlankWithParams(const Value&, const Value& params) {
    auto d = delegate_.lock();
    std::string sound = "click";
    if (d && d->respondsTo("multiSelect:soundForSelection:")) {
        Value answer = d->perform("multiSelect:soundForSelection:",
                                  {Value(ObjectPtr(sharedSelfAs<XRGenericMultiselectPopup>())), params["thisSelection"]});
        if (answer.isText()) sound = answer.stringValue();
    }
    if (auto base = baseDelegate()) base->baseLayerPlaySound(this, sound);
    if (d)
        d->perform("multiselectDone:withOptions:userData:",
                   {Value(ObjectPtr(sharedSelfAs<XRGenericMultiselectPopup>())), params["thisSelection"], params["userData"]});
}

// ---- XRSelectionListPopup ------------------------------------------------------------------------------------

float XRSelectionListPopup::firstRowY(float paneHeight, size_t rows) {
    // Centres a list shorter than the pane by starting half the spare height down: a pane of 400
    // with 300 of rows starts at -50. A list that fills or overflows the pane starts at 0, so its
    // first row is in view.
    const float total = static_cast<float>(rows) * kRowHeight;
    return paneHeight > total ? -(paneHeight - total) / 2 : 0;
}

std::shared_ptr<KTMovieClip> XRSelectionListPopup::rowHolder() const { return clipAt(mV(), "popup|holder"); }

void XRSelectionListPopup::configureWithDictionary(const Value& d) {
    XRPopupBase::configureWithDictionary(d);
    auto popup = clipAt(mV(), "popup");
    if (!popup) return;
    auto self = sharedSelfAs<XRSelectionListPopup>();
    if (auto title = popup->getChildByName("txt")) shell::setLabelText(title, d["title"].stringValue());
    if (auto close = clipAt(popup, "close_btn")) {
        KTClipEvents::attachEventListener(*close, "ON_CLICK", self, "pressCloseButton:withParams:", d);
        if (auto text = close->getChildByNameSequence("btn|txt")) shell::setLabelText(text, localized("comm_done_caps", "DONE"));
    }
    auto holder = rowHolder();
    auto rows = d["list"].asArray();
    if (holder && rows) {
        const Value disabled = d["disabled"];
        float y = firstRowY(holder->scrollRect().size.height, rows->count());
        // y is advanced in the loop header, so a row whose asset can't be made still takes up its
        // place and the rows after it keep theirs.
        for (size_t i = 0; i < rows->count(); ++i, y -= kRowHeight) {
            auto row = std::dynamic_pointer_cast<KTMovieClip>(getAssetForLinkName("plank_pagination"));
            if (!row) continue;
            auto text = row->getChildByName("txt");
            if (text) shell::setLabelText(text, rows->at(i).stringValue());
            // The disabled list runs parallel to the rows by index. It may be shorter or absent,
            // and rows beyond its end count as enabled.
            const Value off = disabled.isArray() && i < disabled.asArray()->count() ? disabled.asArray()->at(i) : Value();
            if (off.boolValue()) {
                if (auto label = std::dynamic_pointer_cast<KTLabel>(text)) label->setTextColor({127, 127, 127});
                // The grey state is more than looks: markSelection reads it to tell that a row
                // can't be selected. Such a row also gets no click listener.
                row->setGrayscale(true);
            } else {
                KTClipEvents::attachEventListener(*row, "ON_CLICK", self, "pressPlank:withParams:", d);
            }
            row->setPosition({0, y});
            holder->addChildWithName(row, "plank_" + std::to_string(i));
        }
    }
    // Must follow the loop, because the selection is marked by looking up the rows just added.
    if (d["selection"].isText()) setCurrentSelection(d["selection"].stringValue());
}

// Repeating the current choice does nothing. If no enabled row has the text, the check marks are
// all cleared and the selection becomes empty, so the same text is searched for again next time.
void XRSelectionListPopup::setCurrentSelection(const std::string& text) {
    if (currentSelection_ && *currentSelection_ == text) return;
    auto holder = rowHolder();
    currentSelection_ = holder ? markSelection(*holder, text) : std::nullopt;
}

// The pressed row is known only by its label, which is read back as the new selection. The
// delegate hears of each press, even on the row already selected, and the list stays open.
void XRSelectionListPopup::pressPlankWithParams(const Value& clip, const Value& params) {
    auto row = std::dynamic_pointer_cast<KTMovieClip>(clip.asObject());
    if (row) setCurrentSelection(shell::labelText(row->getChildByName("txt")));
    auto d = delegate_.lock();
    if (d && d->respondsTo("selectionList:selectedOption:userData:"))
        d->perform("selectionList:selectedOption:userData:",
                   {Value(ObjectPtr(sharedSelfAs<XRSelectionListPopup>())), selectionValue(), params["userData"]});
}

// Reports the final selection first and only then asks the delegate to close the popup, as the
// popup doesn't close itself. Both selectors are performed without asking, so a delegate has to
// implement both.
void XRSelectionListPopup::pressCloseButtonWithParams(const Value&, const Value& params) {
    auto d = delegate_.lock();
    if (!d) return;
    const Value popup(ObjectPtr(sharedSelfAs<XRSelectionListPopup>()));
    d->perform("selectionListDone:withOptions:userData:", {popup, selectionValue(), params["userData"]});
    d->perform("selectionListClosePopup:", {popup});
}

// Goes through plank_0, plank_1 and so on until a number isn't found, setting or clearing each
// check mark on the way. It doesn't stop at a match, since later rows may still carry an old mark.
// Enabled rows with equal text are therefore all marked.
std::optional<std::string> XRSelectionListPopup::markSelection(KTMovieClip& holder, const std::string& text) {
    std::optional<std::string> selection;
    for (unsigned long i = 0;; ++i) {
        auto row = std::dynamic_pointer_cast<KTMovieClip>(holder.getChildByName("plank_" + std::to_string(i)));
        if (!row) break;
        const bool match = shell::labelText(row->getChildByName("txt")) == text && !row->grayscale();
        if (auto check = row->getChildByName("checkmark")) check->setVisible(match);
        if (match) selection = text;
    }
    return selection;
}

// ---- XRSelectionList -----------------------------------------------------------------------------------------------

std::shared_ptr<XRSelectionList> XRSelectionList::selectionListWithData(const Value& data) {
    auto list = make<XRSelectionList>();
    list->initializationData_ = data;
    return list;
}

// The result has one entry for each choice, in the same order, so an index into it is also an
// index into choices.
std::vector<std::string> XRSelectionList::options() const {
    std::vector<std::string> out;
    if (auto choices = initializationData_["choices"].asArray())
        for (const Value& c : *choices) out.push_back(c["text"].stringValue());
    return out;
}

// Translates a text reported by a popup back into its key. The comparison is exact, so it needs
// the text as it stands in choices and not an upper-case label. With duplicate texts the first
// choice wins, and an unknown text gives an empty string.
std::string XRSelectionList::keyForText(const std::string& text) const {
    if (auto choices = initializationData_["choices"].asArray())
        for (const Value& c : *choices)
            if (c["text"].stringValue() == text) return c["key"].stringValue();
    return {};
}

// The reverse lookup, for example to turn a stored key into the text a list popup expects as its
// selection. The first choice with the key wins here too.
std::string XRSelectionList::textForKey(const std::string& key) const {
    if (auto choices = initializationData_["choices"].asArray())
        for (const Value& c : *choices)
            if (c["key"].stringValue() == key) return c["text"].stringValue();
    return {};
}
