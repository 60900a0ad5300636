/*
 * Runs the common life of screens, popups, loading popups and rows. A popup takes a process-wide
 * name when its layout initialises, is centred and scaled when configured, and enters its
 * container under that name. Closing is asynchronous: an animation is started, a callback on one
 * of its frames fires, and only then is the delegate told, so the delegate does the removal. The
 * popup counter and the cached scale are shared by all popups. Timers and frame callbacks hold
 * their popup weakly, so a pending one doesn't keep it alive.
 */
#include "game/shell/XRBases.h"

#include <atomic>

#include "framework/display/clip/KTAssetFactory.h"
#include "framework/display/input/KTMovieClipHelper.h"
#include "framework/display/library/KTLibrary.h"
#include "framework/ui/text/KTLabel.h"
#include "framework/ui/util/KTConstants.h"
#include "framework/ui/util/KTScreenExtras.h"
#include "game/data/XRDefines.h"
#include "game/shell/SceneManager.h"
#include "platform/app/DeviceProfile.h"
#include "platform/foundation/Handlers.h"
#include "platform/foundation/Log.h"
#include "platform/scenegraph/Director.h"

namespace shell {

// Tries the two label types in turn. A null node fails both casts and is ignored, as is a node of
// another type, so callers can pass the result of getChildByName unchecked.
void setLabelText(const sg::NodePtr& node, const std::string& text) {
    if (auto label = std::dynamic_pointer_cast<KTLabel>(node)) {
        label->setString(text);
    } else if (auto standIn = std::dynamic_pointer_cast<KTStandInLabel>(node)) {
        standIn->text = text;
    }
}

}  // namespace shell

// ---- XRLayerBase ---------------------------------------------------------------------------

std::string XRLayerBase::graphicsShortUrl() { return XRDefines::akamaiServerUrlShort().value_or(std::string()); }

ObjectPtr XRLayerBase::preloader() const { return XRPreloader::preloader(); }

void XRLayerBase::movedToForegroundAfterInterval() {
    if (auto f = factory()) f->getInformationForIdentifierWithParams(Value("refreshPersistentData"), Value());
}

void XRLayerBase::addToContainer(const std::shared_ptr<XRSceneHolder>& holder) {
    if (!holder) return;
    holder->setScene(sharedSelfAs<XRLayerBase>());
    holder->setScrollEnabled(persistentScrollEnabled());
}

// ---- XRPopupBase ---------------------------------------------------------------------------

namespace {

std::atomic<int> popupCounter{0};

// Computed on first use and then kept, so a later change of screen size has no effect until
// resetClassState clears `set`.
struct PopupScale {
    bool set = false;
    float x = 1.0f;
    float y = 1.0f;
};
PopupScale& popupScale() {
    static PopupScale s;
    if (!s.set) {
        s.set = true;
        if (app::device().isTablet()) {
            s.x = kIpadScaleX;
            s.y = kIpadScaleY;
        } else {
            s.x = 1.0f;
            // Only the height is stretched on a phone: a screen 568 high gives 568 / 480, about
            // 1.18, while x stays 1.
            s.y = static_cast<float>(KTScreenExtras::screenRect().size.height / 480.0);
        }
    }
    return s;
}

}  // namespace

// The string must match the selector that closeWithAnimationEnd registers, or the close callback
// finds no handler.
XR_HANDLERS(XRPopupBase, XR_HANDLER("closeAnimationCallback", closeAnimationCallback));

std::string XRPopupBase::getPopupName() {
    int n = popupCounter.fetch_add(1);
    // After the largest int the atomic counter wraps to a negative value. Numbering then restarts:
    // this call returns "popup_0" and the next one takes 1.
    if (n < 0) {
        popupCounter = 1;
        n = 0;
    }
    return "popup_" + std::to_string(n);
}

float XRPopupBase::scaledContentsScaleX() { return popupScale().x; }
float XRPopupBase::scaledContentsScaleY() { return popupScale().y; }

void XRPopupBase::resetClassState() {
    popupCounter = 0;
    popupScale().set = false;
}

std::shared_ptr<KTLayerBase> XRPopupBase::layerWithDelegateForIdentifierWithParams(std::weak_ptr<Object> delegate,
                                                                                   const std::string& identifier,
                                                                                   const Value& params) {
    return SceneManager::getPopupWithDictionaryAndDelegate(identifier, params, std::move(delegate));
}

bool XRPopupBase::initWithLinkageAndDictionaryOpenModeWithYOffset(const std::string& linkage,
                                                                 const Value& dictionary, int mode, float offset) {
    // The base is named explicitly because this class's own initWithLinkageAndDictionary leads
    // back here and would recurse without end. A failed init returns before a name is taken, so it
    // uses up no number.
    if (!KTLayerBase::initWithLinkageAndDictionary(linkage, dictionary)) return false;
    name_ = getPopupName();
    openMenuMode_ = mode;
    offsetY_ = offset;
    return true;
}

void XRPopupBase::configure() {
    configureCenteredContents();
    configureScaledContents();
    XRLayerBase::configure();
}

void XRPopupBase::symbolDidNotLoad(const Value& result) {
    // A loading popup goes when its reply comes, with or without its layout.
    if (isLoadingPopup()) return XRLayerBase::symbolDidNotLoad(result);
    XR_LOG_ERROR("popup %@ dropped: its layout %@ in %@ did not load", className(), result["linkage"], libraryName());
    // Not yet in the shell's stack, the shell drops it as it arrives (setPopup).
    if (auto base = baseDelegate()) base->basePopupClose(this);
}

void XRPopupBase::configureCenteredContents() {
    auto centred = centeredContents();
    if (!centred) return;
    sg::Size size = sg::Director::shared().winSize();
    // The y is negative because addToContainerNode puts the popup's origin at the window height.
    // With a 320 x 480 window and no offset, the origin is at 480 and the contents at (160, -240)
    // from it, so they land at height 240, the middle.
    centred->setPosition({size.width / 2, -size.height / 2});
    centred->setScale(kIpadPopupScale);
}

void XRPopupBase::configureScaledContents() {
    auto scaled = scaledContents();
    if (!scaled) return;
    // Layouts made for the tall phone screen are already its size.
    if (scaled->linkageName().find("568") != std::string::npos) return;
    scaled->setScaleX(scaledContentsScaleX());
    scaled->setScaleY(scaledContentsScaleY());
}

void XRPopupBase::addToContainerNode(KTMovieClip& container) {
    // The name comes from init, so a popup must have been initialised before it is added.
    container.addChildWithName(sharedSelfAs<XRPopupBase>(), name_);
    setPosition({0, sg::Director::shared().winSize().height + offsetY_});
}

void XRPopupBase::addToContainer(const std::shared_ptr<XRSceneHolder>& holder) {
    if (holder) addToContainerNode(*holder);
}

// Needs at least one of the two clips, since the close is reported only from a frame callback. The
// callback goes on a single clip, the centred one if present, so two animated clips still report
// one close.
void XRPopupBase::closeWithAnimationEnd(const Value& label, const Value& endFrame) {
    auto centred = centeredContents();
    auto scaled = scaledContents();
    auto animated = centred ? centred : scaled;
    if (animated) {
        // Frames count from 0 here: a clip of 20 frames ends at 19.
        Value end = endFrame.isNil() ? Value(animated->frameCount() - 1) : endFrame;
        animated->addCallbackToFrameWithTargetSelectorAndParams(end, weakSelf(), "closeAnimationCallback", Value());
    }
    if (centred) centred->gotoAndPlay(label);
    if (scaled) scaled->gotoAndPlay(label);
    // Input is cut off at once, so a button can't be pressed again while the animation plays.
    setMouseChildren(false);
    setMouseEnabled(false);
}

void XRPopupBase::closeAnimationCallback() {
    if (auto d = baseDelegate()) d->basePopupClose(this);
}

// ---- XRCancellablePopup ------------------------------------------------------------------

XR_HANDLERS(XRCancellablePopup, XR_HANDLER("timerHandler", timerHandler),
            XR_HANDLER("clickHandler:atFrame:", clickHandlerAtFrame));

// The delay is the time before a click can cancel, not the time until the popup closes:
// timerHandler only attaches the click listener.
void XRCancellablePopup::scheduleCancel(float seconds) {
    std::weak_ptr<XRCancellablePopup> weak = sharedSelfAs<XRCancellablePopup>();
    scheduleOnce("timerHandler", [weak](float) {
        if (auto self = weak.lock()) self->timerHandler();
    }, seconds);
}

void XRCancellablePopup::timerHandler() {
    auto root = mV();
    if (!root) return;
    // The root's last frame travels as the listener's parameter and reaches finishPopupAtFrame as
    // its frame.
    KTClipEvents::attachEventListener(*root, "ON_CLICK", shared_from_this(), "clickHandler:atFrame:",
                                      Value(root->frameCount() - 1));
}

void XRCancellablePopup::clickHandlerAtFrame(const Value& clip, const Value& frame) {
    if (auto d = baseDelegate()) d->baseLayerPlaySound(this, "cancel_and_back_button_press");
    finishPopupAtFrame(clip, frame);
}

// The default leaves the popup open; a subclass has to override it for a click to close anything.
void XRCancellablePopup::finishPopupAtFrame(const Value&, const Value&) {
    XR_LOG("Subclasses should implement their own \"finishPopup:atFrame\"");
}

// ---- XRLoadingPopup ------------------------------------------------------------------------

XR_HANDLERS(XRLoadingPopup, XR_HANDLER("onAnimationDone", onAnimationDone));

void XRLoadingPopup::configureWithDictionary(const Value& dictionary) {
    Value title = dictionary.objectForKey("title");
    // Without a title the layout keeps its own text.
    if (title.isNil() || !mV()) return;
    auto header = std::dynamic_pointer_cast<KTMovieClip>(mV()->getChildByName("header"));
    if (!header) return;
    if (auto info = header->getChildByName("info_txt")) shell::setLabelText(info, title.stringValue());
}

void XRLoadingPopup::performClose() {
    // Stops pending timers first, so none fires during the closing animation.
    unscheduleAllSelectors();
    auto root = mV();
    if (!root) {
        onAnimationDone();
        return;
    }
    // Plays the closing part from frame 9; the callback waits at frame 17, eight frames on.
    // Without a root there is nothing to play, so the branch above finishes immediately.
    root->gotoAndPlay(Value(9));
    root->addCallbackToFrameWithTargetSelectorAndParams(Value(17), weakSelf(), "onAnimationDone", Value());
}

void XRLoadingPopup::onAnimationDone() {
    // The delegate receives the popup itself as the argument. If the delegate is already gone,
    // nothing happens.
    if (auto d = delegate_.lock()) d->perform("closeLoadingPopup:", Value(shared_from_this()));
}

// ---- XRPlank, XRSceneHolder ------------------------------------------------------------------

void XRPlank::populateWithDictionaryAndLoader(const Value& dictionary, const ObjectPtr&) {
    // A key that is absent leaves its label alone, so an update with only "info" keeps the old
    // title.
    if (dictionary.hasKey("title")) shell::setLabelText(getChildByName("title_txt"), dictionary.stringForKey("title"));
    if (dictionary.hasKey("info")) shell::setLabelText(getChildByName("info_txt"), dictionary.stringForKey("info"));
}

void XRSceneHolder::setScene(const sg::NodePtr& node) {
    // The old scene goes first, which keeps one child under the name. A null node just empties the
    // holder.
    removeChildByName(kCurrentMenu);
    if (node) addChildWithName(node, kCurrentMenu);
}

// ---- XRPreloader -----------------------------------------------------------------------------

XR_HANDLERS(XRPreloader, XR_HANDLER("loadImagesInLibrary:", loadImagesInLibrary));

std::shared_ptr<XRPreloader> XRPreloader::preloader() {
    static const std::shared_ptr<XRPreloader> instance = std::make_shared<XRPreloader>();
    return instance;
}

void XRPreloader::preloadCommonAssets() {
    static const char* const kCommon[] = {"XRPersistentUILayer", "XRChatPopup",        "XRHomeLayer",
                                          "XRGenericPopup",      "XRAchievementLayer", "XRStarterAchievementLayer"};
    for (const char* name : kCommon) {
        const ClassInfo* cls = ClassRegistry::find(name);
        // A name that isn't registered, has no allocator or makes something other than a
        // KTLayerBase ends up null here and is skipped without a request entry. If only
        // XRHomeLayer passes, requests_ gains "class XRHomeLayer" and then the portraits library.
        auto screen = cls && cls->alloc ? std::dynamic_pointer_cast<KTLayerBase>(cls->alloc()) : nullptr;
        if (!screen) {
            XR_LOG("preloader: no screen class %@ in this program; skipped", std::string(name));
            continue;
        }
        requests_.push_back(std::string("class ") + name);
        screen->preload();
    }
    static const char* const kPortraits = "lieutenant_portraits/lieutenant.xml";
    requests_.push_back(std::string("library ") + kPortraits);
    preloadALibrary(kPortraits);
}

void XRPreloader::loadImagesInLibrary(const Value& result) {
    Value library = result.isDictionary() ? result.objectForKey("library") : result;
    // An object that isn't a KTLibrary reaches the base method as a null pointer.
    KTPreloader::loadImagesInLibrary(std::dynamic_pointer_cast<KTLibrary>(library.asObject()));
}
