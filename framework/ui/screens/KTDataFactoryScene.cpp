/*
 * Routes data factory replies to the central screen, the open popups and the shell, and turns
 * identifiers that name a screen class into new screens. Each entry is offered to the popup queue
 * first; one it declines goes through processDataForIdentifierIsBack, which may wait, and then
 * through the two PendingBack methods. Queued entries join that path in
 * popupQueueIdentifierReadyParams. backPressed sets pendingBack_, which is copied into each
 * delivery and cleared after a reply or an error. The init method must run before replies arrive,
 * since it creates the queue, the gesture manager and the sound player.
 */
#include "framework/ui/screens/KTDataFactoryScene.h"

#include <algorithm>
#include <map>

#include "framework/ui/data/KTCollectionExtras.h"
#include "framework/ui/screens/KTRateLimitedPopup.h"
#include "framework/ui/util/KTSharedLibStrings.h"
#include "platform/foundation/Handlers.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"

// These names are looked up at run time. basePopupCloseWithAnimationEnd gives a clip the text
// "closePopupCallback:params:", so a name changed here must change there too.
XR_HANDLERS(KTDataFactoryScene, XR_HANDLER("closePopupCallback:params:", closePopupCallbackParams),
            XR_HANDLER("registerGestureRecognizer:", registerGestureRecognizerByName),
            XR_HANDLER("removeGestureRecognizer:", removeGestureRecognizerByName));

namespace {

// The shared player of a player class: one per class, as the class-level
// player is.
std::shared_ptr<KTSoundPlayer> sharedPlayerOfClass(const ClassInfo& cls) {
    // The base player class, and a class that has no create function, use the common player and
    // get no entry in the map.
    if (&cls == &KTSoundPlayer::staticClassInfo() || !cls.create) return KTSoundPlayer::player();
    static std::map<const ClassInfo*, std::shared_ptr<KTSoundPlayer>> players;
    auto& player = players[&cls];
    // When the created object is not a KTSoundPlayer, the slot stays null, the common player is
    // returned and creation is tried again on the next call.
    if (!player) player = std::dynamic_pointer_cast<KTSoundPlayer>(cls.create());
    return player ? player : KTSoundPlayer::player();
}

std::string sharedText(const char* key) {
    // A key without a translation is returned as the text, so a button would read "sharedlib_ok"
    // instead of being blank.
    return KTSharedLibStrings::sharedLibStrings()->localizedStringForKey(key).value_or(key);
}

}  // namespace

KTDataFactoryScene::~KTDataFactoryScene() {
    // The factory compares this pointer with its current delegate, so a newer shell that has
    // already taken over keeps its place.
    if (auto factory = dataFactory_.lock()) factory->clearDelegate(this);
}

bool KTDataFactoryScene::initWithDataFactoryLibraryNameLinkageAndParams(
    const std::shared_ptr<KTDataFactoryProtocol>& factory, const std::string&, const std::string& linkage,
    const Value& params) {
    initWithLinkageAndDictionary(linkage, params);
    dataFactory_ = factory;
    auto self = sharedSelfAs<KTDataFactoryScene>();
    if (factory) factory->assignDelegate(std::weak_ptr<KTDataFactoryDelegate>(self));
    soundPlayer_ = sharedPlayerOfClass(getSoundPlayerClass());
    pendingBack_ = false;
    thePopupQueue_ = std::make_shared<KTPopupQueue>();
    // The shell owns the queue, so the queue gets only a weak reference back; a strong one would
    // form a cycle and neither would be freed.
    thePopupQueue_->setPopupQueueDelegate(std::weak_ptr<KTPopupQueueDelegate>(self));
    gestureManager_ = make<KTGestureManager>();
    return true;
}

// ---- data factory delegate --------------------------------------------------------------------------

void KTDataFactoryScene::dataFactoryLoadingIdentifer(KTDataFactoryProtocol*, const Value& identifier) {
    // The new popup is made before the old one goes.
    std::string title = getLoadingTitle(identifier);
    LayerPtr popup = loadingPopupWithIdentifierAndTitle(identifier, title);
    closeLoadingPopup();
    // Without a new popup the old one has still been closed, and loadingPopup_ stays null.
    if (!popup) return;
    // Recorded before it is shown, so a closeLoadingPopup call made during setPopup finds it.
    loadingPopup_ = popup;
    popup->setPopupDelegate(weakSelf());
    setPopup(popup);
}

void KTDataFactoryScene::dataFactoryDataReceived(KTDataFactoryProtocol*, const Value& reply) {
    closeLoadingPopup();
    // A reply that is no dictionary still closes the loading popup and uses up the back flag, but
    // delivers nothing.
    auto entries = reply.asDictionary();
    bool queued = false;
    if (entries) {
        // A handler may route a locally answered reply meanwhile: walk a copy
        // of the keys, and keep the reply alive for the walk.
        Value keep = reply;
        for (const Value& key : entries->allKeys()) {
            std::string identifier = KTDuplicateKeys::duplicateKeyGetOriginalKey(key.stringValue());
            // Looked up by the full key and not by the identifier, because "shop" and "shop:2"
            // hold different data.
            Value data = entries->objectForKey(key);
            // An entry the queue accepts is not routed now; it comes back through
            // popupQueueIdentifierReadyParams.
            if (thePopupQueue_ && thePopupQueue_->addIdentifierWithParams(identifier, data)) {
                queued = true;
                continue;
            }
            processDataForIdentifierIsBack(data, identifier, pendingBack_);
        }
    }
    // Called once after the whole walk, and before the back flag is cleared, so an entry the queue
    // hands over during this call still sees the flag.
    if (queued && thePopupQueue_) thePopupQueue_->finishedAddingIdentifiers();
    // The back flag covers exactly one reply.
    pendingBack_ = false;
}

void KTDataFactoryScene::dataFactoryError(KTDataFactoryProtocol*, const Error& error) {
    closeLoadingPopup();
    KTRateLimitedPopup::sharedPopup().displayPopupWithTitleAndMessageAndCancelButtonTitleWithDelegate(
        sharedText("sharedlib_sorry_title"), error.localizedDescription(), sharedText("sharedlib_ok"));
    // The failed request may have been a back navigation. If the flag stayed set, the next reply
    // would open its screen without recording the old one.
    pendingBack_ = false;
}

void KTDataFactoryScene::dataFactoryMovedToForeground(KTDataFactoryProtocol*) {
    // Only the central screen is told; open popups get no notice from here.
    if (auto current = getCurrentScene()) current->movedToForeground();
}

void KTDataFactoryScene::dataFactoryMovedToForegroundAfterInterval(KTDataFactoryProtocol*) {
    if (auto current = getCurrentScene()) current->movedToForegroundAfterInterval();
}

// ---- routing ------------------------------------------------------------------------------------------

void KTDataFactoryScene::processDataForIdentifierIsBack(const Value& data, const std::string& identifier, bool back) {
    // The back flag is captured by value, because pendingBack_ is already cleared when a delayed
    // delivery runs.
    afterDelayOf(data, [data, identifier, back](KTDataFactoryScene& self) {
        self.handleReceivedDataForIdentifierPendingBack(data, identifier, back);
    });
}

void KTDataFactoryScene::afterDelayOf(const Value& data, std::function<void(KTDataFactoryScene&)> deliver) {
    // With a "delay" of 2 the entry is delivered two seconds later, while one without the key is
    // delivered before this call returns. Entries of one reply can therefore arrive out of order.
    Value delay = data.isDictionary() ? data["delay"] : Value();
    if (delay.isNil()) {
        deliver(*this);
        return;
    }
    // Whole seconds; 0 still waits for the next pass. The delivery goes to
    // whatever is current when it fires, and not to a shell that has gone.
    std::weak_ptr<KTDataFactoryScene> weak = sharedSelfAs<KTDataFactoryScene>();
    RunLoop::main().after(static_cast<double>(delay.intValue()), [weak, deliver = std::move(deliver)] {
        if (auto self = weak.lock()) deliver(*self);
    });
}

void KTDataFactoryScene::handleReceivedDataForIdentifierPendingBack(const Value& data, const std::string& identifier,
                                                                    bool back) {
    // Existing screens hear the entry before a new one is built for it, so the new screen gets the
    // data as its params and not a second time as a received entry.
    if (auto current = getCurrentScene()) current->dataReceivedWithIdentifier(data, identifier);
    // A copy: a handler may open or close popups meanwhile.
    for (const LayerPtr& popup : getAllPopups())
        if (popup) popup->dataReceivedWithIdentifier(data, identifier);
    dataReceivedWithIdentifierPendingBack(data, identifier, back);
}

void KTDataFactoryScene::dataReceivedWithIdentifierPendingBack(const Value& data, const std::string& identifier,
                                                               bool back) {
    if (LayerPtr screen = layerBaseFromIdentifierAndParams(identifier, data)) {
        if (screen->isPopup()) {
            setPopup(screen);
        } else {
            // On a back navigation the screen being left is not recorded, or the next back would
            // return to it.
            if (!back) {
                LayerPtr current = getCurrentScene();
                // The old screen is recorded before setSceneWithIdentifier replaces it, and only
                // if its back stack object agrees through layerGoesOnBack.
                if (current && current->backStack() && current->backStack()->layerGoesOnBack()) addToBackStack(current);
            }
            setSceneWithIdentifier(screen, identifier);
        }
    }
    // The shell's own handlers run whether or not a screen was opened.
    KTLayerBase::dataReceivedWithIdentifier(data, identifier);
}

KTDataFactoryScene::LayerPtr KTDataFactoryScene::layerBaseFromIdentifierAndParams(const std::string& identifier,
                                                                                  const Value& params) {
    return layerBaseFromIdentifierAndParamsAndDelegate(identifier, params,
                                                       std::weak_ptr<KTLayerBaseDelegate>(sharedSelfAs<KTDataFactoryScene>()));
}

KTDataFactoryScene::LayerPtr KTDataFactoryScene::layerBaseFromIdentifierAndParamsAndDelegate(
    const std::string& identifier, const Value& params, std::weak_ptr<KTLayerBaseDelegate> delegate) {
    // Ordinary server identifiers name no class and fall through here.
    const ClassInfo* cls = ClassRegistry::find(identifier);
    if (!cls) return nullptr;
    LayerPtr screen = KTLayerBase::layerWithDictionary(*cls, params);
    // The class may be registered and still yield no layer; the caller then opens nothing.
    if (!screen) return nullptr;
    if (screen->isPopup()) {
        auto owner = delegate.lock();
        // A popup that is its own delegate gets a weak reference to itself, so it does not keep
        // itself alive. Any other popup reports to the given delegate, or to none when that is
        // gone or is not an Object.
        screen->setPopupDelegate(screen->isOwnDelegate() ? screen->weakSelf()
                                                         : std::weak_ptr<Object>(std::dynamic_pointer_cast<Object>(owner)));
    }
    // The delegate is moved away only here, because the popup branch above still has to lock it.
    screen->setBaseDelegate(std::move(delegate));
    screen->setFactory(dataFactory_);
    return screen;
}

void KTDataFactoryScene::popupQueueIdentifierReadyParams(KTPopupQueue*, const std::string& identifier,
                                                         const Value& data) {
    // An identifier that names a class takes the ordinary route, where closing the popup it opens
    // lets the queue go on. The others need the check in handleQueuedEntryNamingNoClass.
    if (ClassRegistry::find(identifier)) {
        processDataForIdentifierIsBack(data, identifier, pendingBack_);
        return;
    }
    const bool back = pendingBack_;
    afterDelayOf(data, [data, identifier, back](KTDataFactoryScene& self) {
        self.handleQueuedEntryNamingNoClass(data, identifier, back);
    });
}

void KTDataFactoryScene::handleQueuedEntryNamingNoClass(const Value& data, const std::string& identifier, bool back) {
    // Only a screen or popup that answers the identifier opens something for
    // it. When nothing opens, nothing will close to let the queue go on: it
    // goes on now, or every later popup would wait behind this entry.
    const std::vector<LayerPtr> before = getAllPopups();
    // A handler may replace the shell's queue during the delivery; this copy keeps the same queue
    // alive for the checks that follow.
    const std::shared_ptr<KTPopupQueue> queue = thePopupQueue_;
    const size_t waiting = queue ? queue->popupQueue().size() : 0;
    handleReceivedDataForIdentifierPendingBack(data, identifier, back);
    // A changed count shows that the queue moved or grew during the delivery. If it went from 3
    // waiting entries to 2, a handler has already advanced it, and advancing again would push on
    // too early.
    if (!queue || !queue->queueActive() || queue->popupQueue().size() != waiting) return;
    // Popups are compared by identity, so one that was not in the earlier list was opened
    // meanwhile, and its closing will advance the queue.
    for (const LayerPtr& popup : getAllPopups())
        if (popup && std::find(before.begin(), before.end(), popup) == before.end()) return;
    XR_LOG_ERROR("popup queue: %@ names no class and nothing opened for it; the next entry goes on", identifier);
    queue->advanceQueue();
}

// ---- abstract operations ---------------------------------------------------------------------------------

KTDataFactoryScene::LayerPtr KTDataFactoryScene::getCurrentScene() { unrecognized("getCurrentScene"); }
std::vector<KTDataFactoryScene::LayerPtr> KTDataFactoryScene::getAllPopups() { unrecognized("getAllPopups"); }
void KTDataFactoryScene::setPopup(const LayerPtr&) { unrecognized("setPopup:"); }
void KTDataFactoryScene::closePopupGotoNextPopup(const LayerPtr&, bool) { unrecognized("closePopup:gotoNextPopup:"); }
std::string KTDataFactoryScene::getLoadingTitle(const Value&) { unrecognized("getLoadingTitle:"); }
KTDataFactoryScene::LayerPtr KTDataFactoryScene::loadingPopupWithIdentifierAndTitle(const Value&, const std::string&) {
    unrecognized("loadingPopupWithIdentifier:andTitle:");
}
bool KTDataFactoryScene::baseLayerLogIntoGameKitWithError(KTLayerBase*, Error*) {
    unrecognized("baseLayerLogIntoGameKit:withError:");
}

// ---- popups ------------------------------------------------------------------------------------------------

void KTDataFactoryScene::closeLoadingPopup() {
    // The member is emptied before the closing starts, so a closing that calls back into this
    // method finds nothing left to close.
    LayerPtr popup = std::move(loadingPopup_);
    loadingPopup_.reset();
    if (!popup) return;
    auto* closing = dynamic_cast<KTLoadingPopup*>(popup.get());
    // Only a KTLoadingPopup has performClose, so a configured popup of another class is removed
    // directly, just like one that is still loading.
    if (popup->configured() && closing)
        closing->performClose();
    else
        closePopupGotoNextPopup(popup, false);
}

void KTDataFactoryScene::basePopupClose(KTLayerBase* popup) {
    // closePopup passes true for gotoNext, so closing a popup this way lets the queue go on,
    // unlike the direct removal of a loading popup.
    if (popup) closePopup(std::static_pointer_cast<KTLayerBase>(popup->shared_from_this()));
}

void KTDataFactoryScene::basePopupCloseWithAnimationEnd(KTLayerBase* popup, const Value& closeLabel,
                                                        const Value& endLabel) {
    if (!popup) return;
    const auto& clip = popup->mV();
    if (clip) {
        // The callback is placed before the clip starts to play, so the end label cannot be passed
        // unnoticed. The popup travels in the params, because the handler ignores the clip and
        // several popups may be open.
        clip->addCallbackToFrameWithTargetSelectorAndParams(
            endLabel, weakSelf(), "closePopupCallback:params:",
            Value::dictionary({{"popup", Value(popup->shared_from_this())}}));
        clip->gotoAndPlay(closeLabel);
    }
    // No input while it closes.
    popup->setMouseEnabled(false);
    popup->setMouseChildren(false);
}

void KTDataFactoryScene::closePopupCallbackParams(const Value&, const Value& params) {
    // Anything but a layer under "popup" fails the cast and is ignored.
    if (auto popup = std::dynamic_pointer_cast<KTLayerBase>(params["popup"].asObject())) basePopupClose(popup.get());
}

void KTDataFactoryScene::genericPopupCancelWithParams(const LayerPtr& popup, const Value&) { closePopup(popup); }

void KTDataFactoryScene::genericPopupTextEnteredWithParams(const LayerPtr& popup, const Value&, const Value&) {
    closePopup(popup);
}

// ---- screen delegate defaults -------------------------------------------------------------------------------

void KTDataFactoryScene::baseLayerShowSelectionListWithTitleCurrentSelectionDelegateUserData(
    KTLayerBase* layer, const Value& options, const Value& title, const Value& currentSelection,
    const ObjectPtr& delegate, const Value& userData) {
    // Passes an empty value for the disabled options, so a concrete shell that overrides the
    // longer form serves both calls.
    baseLayerShowSelectionListDisabledOptionsWithTitleCurrentSelectionDelegateUserData(layer, options, Value(), title,
                                                                                        currentSelection, delegate,
                                                                                        userData);
}

void KTDataFactoryScene::baseLayerDynamicContentUpdatedForClip(KTLayerBase*, KTMovieClip* clip) {
    // The hook may be unset, and the update is then skipped.
    if (clip && KTMovieClip::hooks().updateScrollPaneContentSize) KTMovieClip::hooks().updateScrollPaneContentSize(*clip);
}

void KTDataFactoryScene::baseLayerPlaySound(KTLayerBase*, const std::string& name) {
    // The player is null before init and can be set to null through setSoundPlayer; sound requests
    // are then dropped, here and in the methods below.
    if (soundPlayer_) soundPlayer_->playSound(name);
}

void KTDataFactoryScene::baseLayerPlayLoopSound(KTLayerBase*, const std::string& name) {
    if (soundPlayer_) soundPlayer_->playLoopedSound(name);
}

void KTDataFactoryScene::baseLayerStopLoopSound(KTLayerBase*, const std::string& name) {
    if (soundPlayer_) soundPlayer_->stopSound(name);
}

void KTDataFactoryScene::baseLayerChangeMusicSoundEffect(KTLayerBase*, const std::string& music,
                                                         const std::string& effect) {
    if (!soundPlayer_) return;
    soundPlayer_->replaceMusic(music);
    // An empty effect name changes the music alone.
    if (!effect.empty()) soundPlayer_->playSound(effect);
}

void KTDataFactoryScene::baseLayerShowGenericPopup(KTLayerBase* layer, const Value& dictionary) {
    // The shell names itself as the delegate. The longer form is empty in this class, so nothing
    // appears unless a concrete shell overrides it.
    baseLayerShowGenericPopupDelegate(layer, dictionary, shared_from_this());
}

// ---- gestures -------------------------------------------------------------------------------------------------

void KTDataFactoryScene::registerGestureRecognizer(const ObjectPtr& recognizer, const sg::NodePtr& view) {
    auto r = std::dynamic_pointer_cast<KTGestureRecognizer>(recognizer);
    if (!r) {
        // A null recognizer is ignored without a message; only an object of the wrong class is
        // logged.
        if (recognizer) XR_LOG_WARNING("%@ is not a gesture recognizer", recognizer->classInfo().name);
        return;
    }
    // A node the recognizer already has wins over the view. Registration by name passes no view,
    // so the recognizer keeps what it came with.
    if (!r->node() && view) r->setNode(view);
    if (gestureManager_) gestureManager_->registerGestureRecognizer(r);
}

void KTDataFactoryScene::removeGestureRecognizerForView(const sg::Node* view) {
    if (gestureManager_) gestureManager_->removeGestureRecognizerForView(view);
}

void KTDataFactoryScene::removeGestureRecognizer(const Object* recognizer) {
    if (gestureManager_) gestureManager_->removeGestureRecognizer(dynamic_cast<const KTGestureRecognizer*>(recognizer));
}

void KTDataFactoryScene::registerGestureRecognizerByName(const Value& recognizer) {
    // A value that holds no object is ignored, so a clip may pass an empty one.
    if (auto r = recognizer.asObject()) registerGestureRecognizer(r);
}

void KTDataFactoryScene::removeGestureRecognizerByName(const Value& recognizer) {
    if (auto r = recognizer.asObject()) removeGestureRecognizer(r.get());
}
