/*
 * Keeps the popups open over the game's scene and answers the screens' requests for popups,
 * screens and sounds. The request methods build a layer, wire up its delegate and, for popups, end
 * in setPopup, which puts it on top of the stack. closePopupGotoNextPopup takes one out again,
 * closes the gap and can move the popup queue on. Both work on popupList_, where a popup's index
 * equals its z-order, and both then work out the menu mode and secondary menus anew from that
 * list. Sound requests are passed to the shared sound bridge and dropped when there is none.
 */
#include "game/shell/XRDataFactoryScene.h"

#include "game/shell/KTGameKit.h"
#include "game/shell/SceneManager.h"
#include "platform/foundation/Log.h"
#include "platform/scenegraph/Scene.h"
#include "sound/bridge/XRSoundBridge.h"

namespace {

constexpr int kPopupContainerZ = 1000;
// Out of 255, so a covered popup shows at about 39 percent; setTakesTouches puts back the full
// 255.
constexpr uint8_t kDimmedOpacity = 100;

// Gives null for a null layer as well as for one that is not an XRPopupBase, so callers need only
// one check.
std::shared_ptr<XRPopupBase> asPopup(const KTDataFactoryScene::LayerPtr& layer) {
    return std::dynamic_pointer_cast<XRPopupBase>(layer);
}

// Switches touch handling and looks together, so a popup that ignores touches is also dimmed and
// blurred. A popup without a root clip only has its touch flags changed.
void setTakesTouches(const KTDataFactoryScene::LayerPtr& popup, bool on) {
    popup->setMouseChildren(on);
    popup->setMouseEnabled(on);
    if (const auto& root = popup->mV()) {
        root->setOpacity(on ? 255 : kDimmedOpacity);
        root->setBlur(on ? sg::Point{0, 0} : sg::Point{6, 6});
    }
}

}  // namespace

bool XRDataFactoryScene::initWithDataFactoryLibraryNameLinkageAndParams(
    const std::shared_ptr<KTDataFactoryProtocol>& factory, const std::string& libraryName, const std::string& linkage,
    const Value& params) {
    if (!KTDataFactoryScene::initWithDataFactoryLibraryNameLinkageAndParams(factory, libraryName, linkage, params)) {
        return false;
    }
    popupList_.clear();
    // The scene is its own base delegate, so base-layer requests it makes itself arrive at the
    // overrides below.
    setBaseDelegate(sharedSelfAs<XRDataFactoryScene>());
    return true;
}

// ---- popup stack ------------------------------------------------------------------------------------

std::shared_ptr<XRSceneHolder> XRDataFactoryScene::popupContainer() {
    // The holder is attached only when it is made. openPopupCount and closePopupGotoNextPopup test
    // the member directly, so asking or closing never creates one.
    if (!popupContainer_) {
        popupContainer_ = std::make_shared<XRSceneHolder>();
        if (auto scene = SceneManager::getPopupContainer()) scene->addChild(popupContainer_, kPopupContainerZ);
    }
    return popupContainer_;
}

void XRDataFactoryScene::setPopup(const LayerPtr& popup) {
    if (!popup) return;
    // Its layout failed before it arrived (it said so in the log): it is
    // never shown, and the queue behind it goes on. A loading popup goes
    // with its reply, as ever.
    if (auto game = asPopup(popup); game && game->symbolFailed() && !game->isLoadingPopup()) {
        if (thePopupQueue()) thePopupQueue()->advanceQueue();
        return;
    }
    // The screen is told at each opening, even when other popups already cover it; gainingFocus
    // comes only when the last popup has gone.
    if (auto screen = getCurrentScene()) screen->losingFocus();
    if (auto game = asPopup(popup)) {
        game->addToContainer(popupContainer());
    } else {
        popupContainer()->addChild(popup);
    }
    int depth = 0;
    // The new popup is in the container by now but not yet in popupList_, so this still finds the
    // previous top. With popups at depths 0 and 1, the one at 1 is dimmed and the new one gets
    // depth 2; on an empty stack it gets 0.
    if (auto top = getHighestZOrderPopup()) {
        setTakesTouches(top, false);
        depth = top->zOrder() + 1;
    }
    if (auto* parent = popup->parent()) parent->reorderChild(popup.get(), depth);
    // closePopupGotoNextPopup uses the z-order as the index into popupList_, so it must be set
    // here even when the popup has no parent to reorder it.
    popup->setZOrder(depth);
    std::vector<LayerPtr> list = popupList_;
    // With depths running from 0 without gaps, the list grows by exactly one: depth 2 on a list of
    // two resizes it to three.
    if (static_cast<size_t>(depth) >= list.size()) list.resize(static_cast<size_t>(depth) + 1);
    list[static_cast<size_t>(depth)] = popup;
    popupList_ = std::move(list);
    // Only one chat popup is tracked, so a new one closes the one before. The member is assigned
    // after the call because closeChatPopup closes whatever chatPopup_ holds and clears it;
    // assigning first would close the new popup.
    if (popup->isKindOf("XRChatPopup")) {
        closeChatPopup();
        chatPopup_ = popup;
    }
    // Both calls read popupList_, so they come after the new list is stored and any older chat
    // popup is closed.
    setSecondaryMenusFromStack();
    setPopupModeFromStack();
}

void XRDataFactoryScene::closePopupGotoNextPopup(const LayerPtr& popup, bool gotoNext) {
    auto game = asPopup(popup);
    // Nothing happens, not even a step of the queue, for a null popup, one that is not an
    // XRPopupBase, or one whose name is not in the container. Closing the same popup again
    // therefore does not advance the queue twice.
    if (!game || !popupContainer_ || !popupContainer_->getChildByName(game->popupName())) return;
    popup->losingFocus();
    popupContainer_->removeChildByName(game->popupName());
    // The popup has already left the container, so if this close leads back here, the name check
    // above can end it.
    if (popup == chatPopup_) closeChatPopup();
    std::vector<LayerPtr> list = popupList_;
    const size_t n = list.size();
    const int z = popup->zOrder();
    // The slot must really hold this popup before anything shifts. Closing depth 1 of three moves
    // the popup at 2 down to index and z-order 1, and pop_back drops the leftover last entry, so
    // index and z-order still agree.
    if (z >= 0 && static_cast<size_t>(z) < n && list[static_cast<size_t>(z)] == popup) {
        for (size_t d = static_cast<size_t>(z) + 1; d < n; ++d) {
            list[d]->setZOrder(static_cast<int>(d) - 1);
            list[d - 1] = list[d];
        }
        list.pop_back();
    }
    popupList_ = std::move(list);
    // The popup now on top gets touches and full opacity back; if a lower one was closed, the top
    // was already active and stays so. The screen regains focus only once the stack is empty.
    if (auto top = getHighestZOrderPopup()) {
        setTakesTouches(top, true);
    } else if (auto screen = getCurrentScene()) {
        screen->gainingFocus();
    }
    setPopupModeFromStack();
    setSecondaryMenusFromStack();
    // The queue moves last, so whatever it opens meets a stack and menus that are already settled.
    if (gotoNext && thePopupQueue()) thePopupQueue()->advanceQueue();
}

// Counts the holder's children, not the entries of popupList_.
size_t XRDataFactoryScene::openPopupCount() { return popupContainer_ ? popupContainer_->children().size() : 0; }

KTDataFactoryScene::LayerPtr XRDataFactoryScene::getHighestZOrderPopup() const {
    return popupList_.empty() ? nullptr : popupList_.back();
}

std::vector<KTDataFactoryScene::LayerPtr> XRDataFactoryScene::getAllPopups() { return popupList_; }

void XRDataFactoryScene::closeChatPopup() {
    if (!chatPopup_) return;
    // The local copy keeps the popup alive once the member is cleared. Clearing comes first so
    // that closePopupGotoNextPopup no longer sees this popup as the chat popup and does not call
    // back in here.
    auto chat = chatPopup_;
    chatPopup_.reset();
    closePopup(chat);
}

void XRDataFactoryScene::setPopupModeFromStack() {
    // Mode 0 applies with no popup open, and also when the top one is not an XRPopupBase.
    auto top = asPopup(getHighestZOrderPopup());
    setMenuMode(top ? top->openMenuMode() : 0);
}

void XRDataFactoryScene::setSecondaryMenusFromStack() {
    // Searches from the top down, and the first popup with secondary menus of its own wins; a
    // popup without any lets those beneath show through. If none has any, the screen's are used,
    // or nil when there is no screen.
    for (auto it = popupList_.rbegin(); it != popupList_.rend(); ++it) {
        if (!(*it)->secondaryMenus().isNil()) {
            baseLayerSetSecondaryMenus(it->get(), (*it)->secondaryMenus());
            return;
        }
    }
    auto screen = getCurrentScene();
    baseLayerSetSecondaryMenus(screen.get(), screen ? screen->secondaryMenus() : Value());
}

// A derived scene that opens popups needs its own override, since each change of the stack arrives
// here through setPopupModeFromStack.
void XRDataFactoryScene::setMenuMode(int) { unrecognized("setMenuMode:"); }

// Reports true whatever backPressed does.
bool XRDataFactoryScene::pressBack() {
    backPressed();
    return true;
}

// ---- loading popups ----------------------------------------------------------------------------------

Value XRDataFactoryScene::loadingPopupClassForIdentifier(const Value&) { return Value("XRLoadingPopup"); }

KTDataFactoryScene::LayerPtr XRDataFactoryScene::loadingPopupWithIdentifierAndTitle(const Value& identifier,
                                                                                     const std::string& title) {
    if (title.empty()) return nullptr;
    Value cls = loadingPopupClassForIdentifier(identifier);
    // An override of loadingPopupClassForIdentifier can return nil to have no loading popup for
    // that identifier. The popup is only built here; showing it is left to the caller.
    if (cls.isNil()) return nullptr;
    return SceneManager::getLayerBaseFromIdWithDictionary(cls.stringValue(),
                                                          Value::dictionary({{Value("title"), Value(title)}}));
}

// ---- standard popups ------------------------------------------------------------------------------------

void XRDataFactoryScene::showPopupNamed(const char* className, const Value& dictionary, const ObjectPtr& delegate) {
    auto popup = SceneManager::getPopupWithDictionaryAndDelegate(className, dictionary, delegate);
    if (!popup) return;
    popup->setBaseDelegate(sharedSelfAs<XRDataFactoryScene>());
    setPopup(popup);
}

void XRDataFactoryScene::baseLayerShowSelectionListDisabledOptionsWithTitleCurrentSelectionDelegateUserData(
    KTLayerBase*, const Value& options, const Value& disabledOptions, const Value& title,
    const Value& currentSelection, const ObjectPtr& delegate, const Value& userData) {
    showPopupNamed("XRSelectionListPopup",
                   Value::dictionaryUntilAbsent({{Value("list"), options},
                                                 {Value("title"), title},
                                                 {Value("selection"), currentSelection},
                                                 {Value("userData"), userData},
                                                 {Value("disabled"), disabledOptions}}),
                   delegate);
}

void XRDataFactoryScene::baseLayerSelectionListDone(KTLayerBase*, const ObjectPtr& listPopup) {
    auto popup = std::dynamic_pointer_cast<KTLayerBase>(listPopup);
    if (!popup) return;
    // Frames count from 0, so a clip of 20 frames ends its close at frame 19; without a clip the
    // end is 0.
    int last = popup->mV() ? popup->mV()->frameCount() - 1 : 0;
    basePopupCloseWithAnimationEnd(popup.get(), Value("close"), Value(last));
}

void XRDataFactoryScene::baseLayerShowMultiselectPopupWithTitleDelegateUserData(KTLayerBase*, const Value& options,
                                                                               const Value& title,
                                                                               const ObjectPtr& delegate,
                                                                               const Value& userData) {
    showPopupNamed("XRGenericMultiselectPopup",
                   Value::dictionaryUntilAbsent(
                       {{Value("list"), options}, {Value("title"), title}, {Value("userData"), userData}}),
                   delegate);
}

void XRDataFactoryScene::baseLayerShowGenericPopupDelegate(KTLayerBase*, const Value& dictionary,
                                                           const ObjectPtr& delegate) {
    auto popup = layerBaseFromIdentifierAndParams("XRGenericPopup", dictionary);
    if (!popup) return;
    // XRGenericPopup ignores setPopupDelegate, so its delegate goes in by this selector, before
    // the popup is shown. The popup holds it weakly, so the caller must keep it alive.
    popup->perform("setGenericDelegate:", Value(delegate));
    setPopup(popup);
}

void XRDataFactoryScene::baseLayerShowGenericInputPopupDelegate(KTLayerBase*, const Value& dictionary,
                                                                const ObjectPtr& delegate) {
    // The input popup has no fallback delegate to receive the entered text, so without one it is
    // not opened.
    if (!delegate) return;
    auto popup = layerBaseFromIdentifierAndParams("XRGenericInputPopup", dictionary);
    if (!popup) return;
    popup->perform("setGenericDelegate:", Value(delegate));
    setPopup(popup);
}

void XRDataFactoryScene::basePopupCloseWithAnimationEnd(KTLayerBase* popup, const Value& closeLabel,
                                                        const Value& endLabel) {
    if (auto* game = dynamic_cast<XRPopupBase*>(popup)) {
        game->closeWithAnimationEnd(closeLabel, endLabel);
    } else {
        KTDataFactoryScene::basePopupCloseWithAnimationEnd(popup, closeLabel, endLabel);
    }
}

bool XRDataFactoryScene::baseLayerLogIntoGameKitWithError(KTLayerBase*, Error* error) {
    auto kit = KTGameKit::gameKit();
    // Without a kit the result is false and the error is left untouched.
    return kit && kit->explicitLoginWithError(error);
}

void XRDataFactoryScene::dontUseBaseLayerDontUseThisSceneIdWithParams(KTLayerBase*, const std::string& identifier,
                                                                      const Value& params) {
    LayerPtr screen = layerBaseFromIdentifierAndParams(identifier, params);
    // A failed build and a popup class are both refused here, before the back stack or the current
    // screen changes.
    if (!screen || screen->isPopup()) {
        XR_LOG_WARNING("no screen class named %@", Value(identifier));
        return;
    }
    // Must come before the switch, while getCurrentScene still gives the screen being left.
    addToBackStack(getCurrentScene());
    setSceneWithIdentifier(screen, identifier);
}

void XRDataFactoryScene::dontUseBaseLayerDontUseThisPopupIdWithParams(KTLayerBase* screen,
                                                                      const std::string& identifier,
                                                                      const Value& params) {
    dontUseBaseLayerDontUseThisPopupIdWithParamsAndDelegate(screen, identifier, params,
                                                             sharedSelfAs<XRDataFactoryScene>());
}

void XRDataFactoryScene::dontUseBaseLayerDontUseThisPopupIdWithParamsAndDelegate(KTLayerBase*,
                                                                                  const std::string& identifier,
                                                                                  const Value& params,
                                                                                  const ObjectPtr& delegate) {
    // A delegate that is a KTLayerBaseDelegate becomes the popup's base delegate. One of another
    // kind is set as popup delegate below, with this scene as base delegate; with a null delegate
    // the scene serves alone.
    auto owner = std::dynamic_pointer_cast<KTLayerBaseDelegate>(delegate);
    LayerPtr popup = layerBaseFromIdentifierAndParamsAndDelegate(
        identifier, params,
        owner ? std::weak_ptr<KTLayerBaseDelegate>(owner)
              : std::weak_ptr<KTLayerBaseDelegate>(sharedSelfAs<XRDataFactoryScene>()));
    if (!popup) return;
    if (delegate && !owner) popup->setPopupDelegate(delegate);
    setPopup(popup);
}

void XRDataFactoryScene::dontUseBaseLayerHandleReceivedDataForIdentifier(KTLayerBase*, const Value& data,
                                                                        const std::string& identifier) {
    handleReceivedDataForIdentifierPendingBack(data, identifier, false);
}

void XRDataFactoryScene::dontUseBaseLayerLocalDataReceived(KTLayerBase*, const Value& entries) {
    dataFactoryDataReceived(dataFactory().get(), entries);
}

// ---- sounds ------------------------------------------------------------------------------------------------

void XRDataFactoryScene::baseLayerPlaySound(KTLayerBase*, const std::string& name) {
    if (auto* bridge = XRSoundBridge::sharedBridge()) bridge->playSound(name.c_str());
}

void XRDataFactoryScene::baseLayerPlayLoopSound(KTLayerBase*, const std::string& name) {
    if (auto* bridge = XRSoundBridge::sharedBridge()) bridge->playLoopedSound(name.c_str());
}

void XRDataFactoryScene::baseLayerStopLoopSound(KTLayerBase*, const std::string& name) {
    if (auto* bridge = XRSoundBridge::sharedBridge()) bridge->stopLoopedSound(name.c_str());
}

void XRDataFactoryScene::baseLayerChangeMusicSoundEffect(KTLayerBase*, const std::string& music,
                                                         const std::string& effect) {
    if (auto* bridge = XRSoundBridge::sharedBridge()) {
        // An empty effect name is passed as null, while the music name goes through even when
        // empty.
        bridge->changeToMusicAndPlaySound(music.c_str(), effect.empty() ? nullptr : effect.c_str());
    }
}
