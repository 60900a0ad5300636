/*
 * Fills and times short-lived popups and the loadout row. The slide-in and the notices let their
 * timeline drive them: a callback on the last frame closes the popup, and the slide-in also pauses
 * at its hold frame. The quick tip closes on a timer, and the resource offer when one of its
 * buttons is pressed. Timed closes go through closeThrough(), which prefers the popup delegate to
 * the base delegate. The loadout row rebuilds its planks on each fill and reports a tap as a
 * notification. The helpers accept missing clips, so a layout without some part leaves that part
 * unfilled.
 */
#include "game/shell/XRNoticePopups.h"

#include <algorithm>

#include "framework/display/input/KTMovieClipHelper.h"
#include "framework/display/render/KTVisit.h"
#include "game/data/XRTipLoaders.h"
#include "game/data/XRViewData.h"
#include "game/shell/XRTextHolders.h"
#include "platform/foundation/Handlers.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"

// Frame callbacks and click listeners find these methods by the strings given here, so each string
// must match the one passed when the callback or listener is added.
XR_HANDLERS(XRSlideInPopup, XR_HANDLER("delayPopup:atFrame:", delayPopupAtFrame), XR_HANDLER("startClose", startClose),
            XR_HANDLER("finishPopup:atFrame:", finishPopupAtFrame));
XR_HANDLERS(XRNoticePopupBase, XR_HANDLER("finishPopup:atFrame:", finishPopupAtFrame));
XR_HANDLERS(XROutOfResourcesPopup, XR_HANDLER("pressCloseButton", pressCloseButton),
            XR_HANDLER("pressFavorButton:params:", pressFavorButtonParams));
XR_HANDLERS(XRQuickTipsPopup, XR_HANDLER("finishPopup", finishPopup));
XR_HANDLERS(XRPersistentLoadoutPopup, XR_HANDLER("plankSelected:withParams:", plankSelectedWithParams));

namespace {

using XRViewData::localized;

// Gives null for a null parent, a parent that is no movie clip, or a missing child, so callers
// need one test. A path names nested clips with "|", as in "centered_contents|popup".
std::shared_ptr<KTMovieClip> clipAt(const sg::NodePtr& parent, std::string_view path) {
    auto clip = std::dynamic_pointer_cast<KTMovieClip>(parent);
    return clip ? std::dynamic_pointer_cast<KTMovieClip>(clip->getChildByNameSequence(path)) : nullptr;
}

// A text into a label, or into a label wrapper's "txt".
void setText(const sg::NodePtr& node, const std::string& text) {
    if (auto wrapper = std::dynamic_pointer_cast<XRLabelWrapper>(node)) {
        wrapper->setLabelText(text);
    } else {
        shell::setLabelText(node, text);
    }
}

// The result is a plain pointer that owns nothing; the caller's loader reference has to outlive
// its use.
KTLayerBase* layerOf(const ObjectPtr& loader) { return dynamic_cast<KTLayerBase*>(loader.get()); }

void loadInto(const ObjectPtr& loader, const sg::NodePtr& holder, const Value& filename) {
    auto clip = std::dynamic_pointer_cast<KTMovieClip>(holder);
    KTLayerBase* layer = layerOf(loader);
    // The holder keeps what it shows unless the loader is a layer and the filename is non-empty
    // text.
    if (clip && layer && filename.isText() && !filename.asText().empty()) layer->loadImageToHolderWithFilename(clip.get(), filename);
}

// Asks the popup delegate (a shell), else the base delegate, to close the popup.
void closeThrough(const std::weak_ptr<Object>& popupDelegate, KTLayerBase* popup) {
    // A delegate that is gone, or that is no KTLayerBaseDelegate, locks or casts to null and the
    // base delegate is asked instead.
    if (auto d = std::dynamic_pointer_cast<KTLayerBaseDelegate>(popupDelegate.lock())) {
        d->basePopupClose(popup);
    } else if (auto base = popup->baseDelegate()) {
        base->basePopupClose(popup);
    }
}

// Frames count from 0, so a clip of 40 frames gives 39. A missing or empty clip gives 0, not -1.
int lastFrame(const std::shared_ptr<KTMovieClip>& clip) { return clip ? std::max(0, clip->frameCount() - 1) : 0; }

}  // namespace

// ---- slide-in -----------------------------------------------------------------------------------

void XRSlideInPopup::configureWithDictionary(const Value& d) {
    const Value timeout = d.objectForKey("timeout");
    timeout_ = timeout.isNil() ? 0.0 : timeout.doubleValue();
    auto root = mV();
    if (!root) return;
    loadInto(sharedSelfAs<Object>(), root->getChildByName("icon_holder"), d.objectForKey("image_filename"));
    if (auto bubble = clipAt(root, "chat_bubble")) bubble->populateWithDictionaryAndLoader(d, sharedSelfAs<Object>());
    // The hold time travels in the callback's parameters, and delayPopupAtFrame() reads it from
    // there. The target is weak, so a waiting callback does not keep the popup alive.
    root->addCallbackToFrameWithTargetSelectorAndParams(
        Value(kHoldFrame), weakSelf(), "delayPopup:atFrame:",
        Value::dictionary({{Value("frame"), Value(kHoldFrame)}, {Value("timeout"), Value(timeout_)}}));
    root->addCallbackToFrameWithTargetSelectorAndParams(Value(lastFrame(root)), weakSelf(), "finishPopup:atFrame:", Value());
    scheduleCancel(1.1f);
}

void XRSlideInPopup::delayPopupAtFrame(const Value&, const Value& params) {
    auto root = mV();
    if (!root) return;
    // Removed on the first pass, so the hold frame does not stop the timeline again once
    // startClose() has resumed it.
    root->removeCallbackFromFrameWithTargetAndSelector(Value(kHoldFrame), this, "delayPopup:atFrame:");
    const double t = params.objectForKey("timeout").doubleValue();
    // With no timeout the timeline runs on without a pause. With 3 it stops at frame 20 and
    // startClose() plays it on three seconds later.
    if (t == 0) return;
    root->stop();
    // A tap may close the popup during the hold; the weak reference lets the late timer find
    // nothing and do nothing.
    std::weak_ptr<XRSlideInPopup> weak = sharedSelfAs<XRSlideInPopup>();
    scheduleOnce("startClose", [weak](float) {
        if (auto self = weak.lock()) self->startClose();
    }, static_cast<float>(t));
}

// Only resumes the timeline. The closing itself is left to the last-frame callback, so the
// slide-out is seen first.
void XRSlideInPopup::startClose() {
    if (auto root = mV()) root->play();
}

void XRSlideInPopup::finishPopupAtFrame(const Value&, const Value&) {
    if (auto root = mV()) root->removeCallbackFromFrameWithTargetAndSelector(Value(lastFrame(root)), this, "finishPopup:atFrame:");
    auto self = sharedSelfAs<XRSlideInPopup>();  // kept while the shell closes it
    if (auto base = baseDelegate()) base->dontUseBaseLayerHandleReceivedDataForIdentifier(this, Value(), "slide_in_popup_close");
    closeThrough(slideInPopupDelegate_, this);
}

// ---- rank-up and upgrade notices ----------------------------------------------------------------

std::shared_ptr<KTMovieClip> XRNoticePopupBase::contents() const { return clipAt(mV(), "popup"); }

// The configure methods call this after filling the contents, and also when the "popup" clip is
// missing, so a notice with nothing to show still gets its closing callback.
void XRNoticePopupBase::startNotice() {
    if (auto root = mV())
        root->addCallbackToFrameWithTargetSelectorAndParams(Value(lastFrame(root)), weakSelf(), "finishPopup:atFrame:", Value());
    scheduleCancel(1.1f);
    if (auto d = baseDelegate()) d->baseLayerPlaySound(this, "rank_achieved_UI_window");
}

void XRNoticePopupBase::finishPopupAtFrame(const Value&, const Value&) {
    if (auto root = mV()) root->removeCallbackFromFrameWithTargetAndSelector(Value(lastFrame(root)), this, "finishPopup:atFrame:");
    // Keeps the popup alive to the end of the method, as the delegate may drop the last other
    // reference while closing it.
    auto self = sharedSelfAs<XRNoticePopupBase>();
    closeThrough(noticeDelegate_, this);
}

void XRRankUpPopup::configureWithDictionary(const Value& d) {
    if (auto popup = contents()) {
        popup->populateWithDictionaryAndLoader(d, sharedSelfAs<Object>());
        // Set after the general fill, so the localized captions win over anything it wrote into
        // the same labels.
        setText(popup->getChildByName("success"), localized("battle_good_job", "GOOD JOB!"));
        setText(popup->getChildByName("reward_txt_wrapper"), localized("comm_reward_caps_col", "REWARD:"));
    }
    startNotice();
}

void XRUpgradeGenericPopup::configureWithDictionary(const Value& d) {
    if (auto popup = contents()) {
        // Unlike the rank-up popup, this one picks its fields by hand: "desc" fills the name label
        // and "title" the success label. An image whose key is missing leaves its holder
        // untouched.
        setText(popup->getChildByName("name_txt_wrapper"), XRViewData::textForm(d.objectForKey("desc")));
        setText(popup->getChildByName("success"), XRViewData::textForm(d.objectForKey("title")));
        const auto self = sharedSelfAs<Object>();
        loadInto(self, popup->getChildByName("icon_holder"), d.objectForKey("img"));
        loadInto(self, popup->getChildByName("corner_image"), d.objectForKey("corner_img"));
        loadInto(self, popup->getChildByName("wider_image"), d.objectForKey("wider_img"));
    }
    startNotice();
}

// ---- out of resources ---------------------------------------------------------------------------

void XRFavorPromptPopup1Contents::populateWithDictionaryAndLoader(const Value& d, const ObjectPtr& loader) {
    const std::string title = XRViewData::upperCase(XRViewData::textForm(d.objectForKey("title")));
    // The same upper-case title goes to both places; a layout that has just one of the labels is
    // served as well.
    setText(getChildByName("name_txt"), title);
    setText(getChildByNameSequence("top|name_txt"), title);
    setText(getChildByNameSequence("info_txt|txt"), XRViewData::textForm(d.objectForKey("message")));
    setText(getChildByNameSequence("favor_btn|favor_txt"), XRViewData::textForm(d.objectForKey("value")));
    loadInto(loader, getChildByNameSequence("favor_btn|icon_holder"), d.objectForKey("iconImage"));
}

std::shared_ptr<KTMovieClip> XROutOfResourcesPopup::centeredContents() { return clipAt(mV(), "centered_contents"); }

void XROutOfResourcesPopup::configureWithDictionary(const Value& d) {
    auto popup = clipAt(mV(), "centered_contents|popup");
    if (!popup) return;
    const auto self = sharedSelfAs<Object>();
    // The contents are filled before the listeners are attached. The favor button gets the whole
    // dictionary as its parameters, because pressFavorButtonParams() later reads "canRecharge" and
    // "rechargeAction" from it.
    popup->populateWithDictionaryAndLoader(d, self);
    if (auto close = clipAt(popup, "close_btn")) KTClipEvents::attachEventListener(*close, "ON_CLICK", self, "pressCloseButton");
    if (auto favor = clipAt(popup, "favor_btn"))
        KTClipEvents::attachEventListener(*favor, "ON_CLICK", self, "pressFavorButton:params:", d);
}

void XROutOfResourcesPopup::pressCloseButton() {
    auto d = baseDelegate();
    if (!d) return;
    d->baseLayerPlayGenericClick(this);
    d->basePopupCloseWithAnimationEnd(this, Value("close"), Value());
}

void XROutOfResourcesPopup::pressFavorButtonParams(const Value&, const Value& params) {
    if (params.objectForKey("canRecharge").boolValue()) {
        const Value action = params.objectForKey("rechargeAction");
        // A missing, empty or "no_action" value submits nothing, and the popup still closes below.
        if (action.isText() && !action.asText().empty() && action.asText() != "no_action")
            if (auto f = factory()) f->submitUserActionWithParams(action, Value());
    } else if (auto d = baseDelegate()) {
        // The store's favor prompt; while no class has its name, nothing opens.
        d->dontUseBaseLayerDontUseThisPopupIdWithParamsAndDelegate(this, "XRGetFPPromptPopup", Value(),
                                                                   std::dynamic_pointer_cast<Object>(d));
    }
    pressCloseButton();
}

// ---- quick tip ----------------------------------------------------------------------------------

void XRQuickTipsPopup::configureWithDictionary(const Value&) {
    std::string tip, image;
    // The tip is picked before "quickTipsData" is submitted below, so this showing uses what the
    // loader already holds.
    XRQuickTipLoader::loader()->getTipWithImage(tip, image);
    if (auto root = mV()) {
        setText(root->getChildByName("textbox"), tip);
        if (!image.empty()) loadInto(sharedSelfAs<Object>(), root->getChildByName("holder"), Value(image));
    }
    if (auto f = factory()) f->submitUserActionWithParams(Value("quickTipsData"), Value());
    // Weak, so the timer does not extend the popup's life if it is closed within the two seconds.
    std::weak_ptr<XRQuickTipsPopup> weak = sharedSelfAs<XRQuickTipsPopup>();
    scheduleOnce("finishPopup", [weak](float) {
        if (auto self = weak.lock()) self->finishPopup();
    }, kShownSeconds);
}

void XRQuickTipsPopup::finishPopup() {
    auto self = sharedSelfAs<XRQuickTipsPopup>();
    closeThrough(quickTipsPopupDelegate_, this);
}

// ---- loadout row --------------------------------------------------------------------------------

void XRPersistentLoadoutPopup::populateWithDictionaryAndLoader(const Value& d, const ObjectPtr& loader) {
    auto scroll = lt_scroll();
    if (!scroll) return;
    // Old planks go before the slot count is read, so an update with "loadout_max" of 0 or less
    // leaves an empty row instead of a stale one.
    scroll->removeAllChildren();
    const int64_t slots = d.objectForKey("loadout_max").longValue();
    if (slots < 1) return;
    // The planks are built from the loader's library, so the loader has to be a KTUIMenu; any
    // other loader leaves the row empty.
    auto* scene = dynamic_cast<KTUIMenu*>(loader.get());
    if (!scene) {
        XR_LOG_WARNING("the loadout row has no screen to build its slots from");
        return;
    }
    const Value heroes = d.objectForKey("loadout_generals");
    const size_t heroCount = heroes.isArray() ? heroes.count() : 0;
    const auto self = sharedSelfAs<Object>();
    for (int64_t i = 0; i < slots; ++i) {
        // The posted slot counts from 0 while the label shows i + 1: a tap on the plank numbered 3
        // posts "loadout_slot" 2.
        Value params = Value::dictionary({{Value("loadout_slot"), Value(i)}});
        auto row = std::dynamic_pointer_cast<KTMovieClip>(scene->getAssetForLinkName("lt_plank"));
        if (!row) {
            XR_LOG_WARNING("the loadout row's library has no \"lt_plank\"");
            return;
        }
        auto plank = std::dynamic_pointer_cast<XRPersistentLoadoutPlank>(row);
        const char* colour = "#636363";
        // With "loadout_max" 5 and three heroes, slots 0 to 2 are filled and unlocked; 3 and 4
        // keep the lock as the asset has it and the grey number.
        if (static_cast<size_t>(i) < heroCount) {
            const Value hero = heroes.at(static_cast<size_t>(i));
            if (plank && plank->lt_holder()) plank->lt_holder()->populateWithDictionaryAndLoader(hero, loader);
            if (plank && plank->lock()) plank->lock()->setVisible(false);
            colour = hero.objectForKey("selected").boolValue() ? "#04C1F9" : "#FFFFFF";
            // Travels with the tap, so the notification's observer can tell this hero's slot from
            // the others.
            if (hero.objectForKey("invisible").boolValue()) params.setObjectForKey(Value("send_to_lt_page"), Value(true));
        }
        // A row that is no XRPersistentLoadoutPlank gets no number, but it is still placed and can
        // be tapped.
        if (plank)
            shell::setLabelText(plank->lt_loadout_number(),
                                "<color:" + std::string(colour) + ">" + std::to_string(i + 1) + "</color>");
        KTClipEvents::attachEventListener(*row, "ON_CLICK", self, "plankSelected:withParams:", params);
        const sg::Rect bounds = kt::getBounds(row.get()).rect();
        // Planks stand side by side by their own width: at 60 points, slot 3 starts at x = 180.
        // This relies on the planks being equally wide.
        row->setPosition({bounds.size.width * static_cast<float>(i), 0});
        scroll->setScrollRubberBanding(true);
        scroll->addChildWithNameZ(row, "loadout_plank_" + std::to_string(i), 0);
    }
}

void XRPersistentLoadoutPopup::plankSelectedWithParams(const Value&, const Value& params) {
    // The row does not act on the tap itself; an observer of this name gets the slot parameters
    // built for that plank.
    NotificationCenter::defaultCenter().post(kSlotSelected, Value(), params);
}
