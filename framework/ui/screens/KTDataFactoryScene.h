#pragma once
// The shell scene: the long-lived screen that holds the central screen and
// the open popups and is the data factory's delegate. Every entry of a
// reply goes to whoever declares a handler for it (the central screen,
// every open popup, then the shell itself); an identifier that names a
// screen class builds that screen from the entry's data and shows it as a
// popup or as the new central screen, recording the old one on the back
// stack. The shell also shows the loading popup around requests, shows
// server errors, feeds ordered popups through its popup queue and gives
// screens the default answers of KTLayerBaseDelegate.
//
// Abstract: a concrete shell says where popups live, which screen is
// central, how the back stack is kept and which loading popup to show.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/ui/gestures/KTGestureManager.h"
#include "framework/ui/screens/KTLayerBase.h"
#include "framework/ui/screens/KTPopupQueue.h"
#include "framework/ui/sound/KTSoundPlayer.h"

class KTDataFactoryScene : public KTLayerBase,
                           public KTLayerBaseDelegate,
                           public KTDataFactoryDelegate,
                           public KTPopupQueueDelegate {
    XR_OBJECT(KTDataFactoryScene, KTLayerBase)
public:
    using LayerPtr = std::shared_ptr<KTLayerBase>;

    ~KTDataFactoryScene() override;

    // Loads the shell's root symbol (the library follows from the class; the
    // name given is not used) and becomes the factory's delegate.
    bool initWithDataFactoryLibraryNameLinkageAndParams(const std::shared_ptr<KTDataFactoryProtocol>& factory,
                                                        const std::string& libraryName, const std::string& linkage,
                                                        const Value& params);
    // The class whose shared player the shell uses.
    virtual const ClassInfo& getSoundPlayerClass() const { return KTSoundPlayer::staticClassInfo(); }

    // ---- data factory delegate ----------------------------------------------------
    void dataFactoryLoadingIdentifer(KTDataFactoryProtocol* factory, const Value& identifier) override;
    void dataFactoryDataReceived(KTDataFactoryProtocol* factory, const Value& reply) override;
    void dataFactoryError(KTDataFactoryProtocol* factory, const Error& error) override;
    void dataFactoryMovedToForeground(KTDataFactoryProtocol* factory) override;
    void dataFactoryMovedToForegroundAfterInterval(KTDataFactoryProtocol* factory) override;

    // ---- routing steps --------------------------------------------------------------
    // Honours "delay" (whole seconds, on the main run loop), then delivers.
    virtual void processDataForIdentifierIsBack(const Value& data, const std::string& identifier, bool back);
    // The central screen, every open popup, then the shell.
    virtual void handleReceivedDataForIdentifierPendingBack(const Value& data, const std::string& identifier,
                                                            bool back);
    // Shows the screen the identifier names, then the shell's own handlers.
    virtual void dataReceivedWithIdentifierPendingBack(const Value& data, const std::string& identifier, bool back);
    LayerPtr layerBaseFromIdentifierAndParams(const std::string& identifier, const Value& params);
    // A screen of the class named by the identifier, built from the params,
    // served by the delegate; null when the name is no screen class.
    virtual LayerPtr layerBaseFromIdentifierAndParamsAndDelegate(const std::string& identifier, const Value& params,
                                                                 std::weak_ptr<KTLayerBaseDelegate> delegate);
    // The next reply answers a back navigation.
    void backPressed() { pendingBack_ = true; }
    void popupQueueIdentifierReadyParams(KTPopupQueue* queue, const std::string& identifier,
                                         const Value& data) override;

    // ---- what a concrete shell supplies (abstract ones raise) -----------------------------
    virtual LayerPtr getCurrentScene();
    virtual std::vector<LayerPtr> getAllPopups();
    virtual void setPopup(const LayerPtr& popup);
    virtual void closePopupGotoNextPopup(const LayerPtr& popup, bool gotoNext);
    virtual std::string getLoadingTitle(const Value& identifier);
    virtual LayerPtr loadingPopupWithIdentifierAndTitle(const Value& identifier, const std::string& title);
    virtual void addToBackStack(const LayerPtr&) {}
    virtual void setSceneWithIdentifier(const LayerPtr&, const std::string&) {}

    // ---- popups ---------------------------------------------------------------------------
    void closePopup(const LayerPtr& popup) { closePopupGotoNextPopup(popup, true); }
    // A loading popup whose content has loaded plays its own closing; one
    // still loading is removed at once, without advancing the queue.
    void closeLoadingPopup();
    void closePopupCallbackParams(const Value& clip, const Value& params);
    void genericPopupCancelWithParams(const LayerPtr& popup, const Value& params);
    void genericPopupTextEnteredWithParams(const LayerPtr& popup, const Value& text, const Value& params);

    // ---- screen delegate -----------------------------------------------------------------
    void baseLayerSetSecondaryMenus(KTLayerBase*, const Value&) override {}
    void baseLayerGotoAndPlay(KTLayerBase*, const Value&) override {}
    void baseLayerSetBackground(KTLayerBase*, const Value&) override {}
    void baseLayerSetTitle(KTLayerBase*, const Value&) override {}
    void baseLayerSetTitleString(KTLayerBase*, const std::string&) override {}
    void baseLayerSetStaminaTab(KTLayerBase*, const Value&) override {}
    void baseLayerShowSelectionListWithTitleCurrentSelectionDelegateUserData(KTLayerBase* layer, const Value& options,
                                                                            const Value& title,
                                                                            const Value& currentSelection,
                                                                            const ObjectPtr& delegate,
                                                                            const Value& userData) override;
    void baseLayerShowSelectionListDisabledOptionsWithTitleCurrentSelectionDelegateUserData(
        KTLayerBase*, const Value&, const Value&, const Value&, const Value&, const ObjectPtr&, const Value&) override {}
    void baseLayerSelectionListDone(KTLayerBase*, const ObjectPtr&) override {}
    void baseLayerDynamicContentUpdatedForClip(KTLayerBase* layer, KTMovieClip* clip) override;
    void baseLayerSetScrollContentHeightAndGotoOrigin(KTLayerBase*, float, bool) override {}
    void baseLayerSetScrollViewRect(KTLayerBase*, sg::Rect) override {}
    void baseLayerPlaySound(KTLayerBase* layer, const std::string& name) override;
    void baseLayerPlayLoopSound(KTLayerBase* layer, const std::string& name) override;
    void baseLayerStopLoopSound(KTLayerBase* layer, const std::string& name) override;
    void baseLayerChangeMusicSoundEffect(KTLayerBase* layer, const std::string& music,
                                         const std::string& effect) override;
    void baseLayerPlayGenericClick(KTLayerBase*) override {}
    void baseLayerGetSceneInformationWithParams(KTLayerBase*, const Value&, const Value&) override {}
    void baseLayerGetSceneInformation(KTLayerBase*, const Value&) override {}
    void baseLayerShowMultiselectPopupWithTitleDelegateUserData(KTLayerBase*, const Value&, const Value&,
                                                                const ObjectPtr&, const Value&) override {}
    void baseLayerBack(KTLayerBase*) override {}
    void basePopupClose(KTLayerBase* popup) override;
    void basePopupCloseWithAnimationEnd(KTLayerBase* popup, const Value& closeLabel, const Value& endLabel) override;
    void baseLayerShowGenericPopup(KTLayerBase* layer, const Value& dictionary) override;
    void baseLayerShowGenericPopupDelegate(KTLayerBase*, const Value&, const ObjectPtr&) override {}
    void baseLayerShowGenericInputPopup(KTLayerBase*, const Value&) override {}
    void baseLayerShowGenericInputPopupDelegate(KTLayerBase*, const Value&, const ObjectPtr&) override {}
    bool baseLayerLogIntoGameKitWithError(KTLayerBase* layer, Error* error) override;

    // ---- gestures --------------------------------------------------------------------------
    // A recognizer without a node of its own watches the given view.
    void registerGestureRecognizer(const ObjectPtr& recognizer, const sg::NodePtr& view = nullptr);
    void removeGestureRecognizerForView(const sg::Node* view);
    void removeGestureRecognizer(const Object* recognizer);
    // The same, asked by name by clips (which cannot see this class).
    void registerGestureRecognizerByName(const Value& recognizer);
    void removeGestureRecognizerByName(const Value& recognizer);

    // ---- accessors -------------------------------------------------------------------------
    const std::shared_ptr<KTSoundPlayer>& soundPlayer() const { return soundPlayer_; }
    void setSoundPlayer(std::shared_ptr<KTSoundPlayer> p) { soundPlayer_ = std::move(p); }
    const LayerPtr& loadingPopup() const { return loadingPopup_; }
    void setLoadingPopup(LayerPtr p) { loadingPopup_ = std::move(p); }
    std::shared_ptr<KTDataFactoryProtocol> dataFactory() const { return dataFactory_.lock(); }
    void setDataFactory(std::weak_ptr<KTDataFactoryProtocol> f) { dataFactory_ = std::move(f); }
    bool pendingBack() const { return pendingBack_; }
    void setPendingBack(bool b) { pendingBack_ = b; }
    const std::shared_ptr<KTPopupQueue>& thePopupQueue() const { return thePopupQueue_; }
    void setThePopupQueue(std::shared_ptr<KTPopupQueue> q) { thePopupQueue_ = std::move(q); }
    const std::shared_ptr<KTGestureManager>& gestureManager() const { return gestureManager_; }
    void setGestureManager(std::shared_ptr<KTGestureManager> g) { gestureManager_ = std::move(g); }

protected:
    // Runs the delivery at once, or after the entry's "delay".
    void afterDelayOf(const Value& data, std::function<void(KTDataFactoryScene&)> deliver);
    // A queued entry that names no class; the queue goes on when nothing
    // opened for it.
    void handleQueuedEntryNamingNoClass(const Value& data, const std::string& identifier, bool back);

    bool pendingBack_ = false;
    std::shared_ptr<KTSoundPlayer> soundPlayer_;
    LayerPtr loadingPopup_;
    std::weak_ptr<KTDataFactoryProtocol> dataFactory_;
    std::shared_ptr<KTPopupQueue> thePopupQueue_;
    std::shared_ptr<KTGestureManager> gestureManager_;
};
