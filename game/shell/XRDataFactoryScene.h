#pragma once
// The game's base of the one in-game scene: the popup stack above the whole
// scene (a holder with z-order 1000, the open popups by depth, the popup
// under the top one dimmed and blurred), the open chat popup, the loading
// popup, the standard popups screens ask for and the sound hooks, which all
// go to the sound bridge. The shell derives from it and supplies the menu
// mode and the central screen.

#include <memory>
#include <string>
#include <vector>

#include "framework/ui/screens/KTDataFactoryScene.h"
#include "game/shell/XRBases.h"

class XRDataFactoryScene : public KTDataFactoryScene {
    XR_OBJECT(XRDataFactoryScene, KTDataFactoryScene)
public:
    bool initWithDataFactoryLibraryNameLinkageAndParams(const std::shared_ptr<KTDataFactoryProtocol>& factory,
                                                        const std::string& libraryName, const std::string& linkage,
                                                        const Value& params);
    std::string libraryUrl() const override { return XRLayerBase::graphicsShortUrl(); }
    ObjectPtr preloader() const override { return XRPreloader::preloader(); }

    // ---- popup stack -------------------------------------------------------------------
    // Made on first use and added with z-order 1000 to the current top-level scene.
    std::shared_ptr<XRSceneHolder> popupContainer();
    void setPopup(const LayerPtr& popup) override;
    void closePopupGotoNextPopup(const LayerPtr& popup, bool gotoNext) override;
    size_t openPopupCount();
    LayerPtr getHighestZOrderPopup() const;
    std::vector<LayerPtr> getAllPopups() override;
    virtual void closeChatPopup();
    Value getQueueOrder(const Value&) const { return Value(); }
    void setPopupModeFromStack();
    void setSecondaryMenusFromStack();
    // The shell supplies it.
    virtual void setMenuMode(int mode);
    virtual bool pressBack();
    // Depth -> popup.
    const std::vector<LayerPtr>& popupList() const { return popupList_; }
    const LayerPtr& chatPopup() const { return chatPopup_; }

    // ---- loading popups ----------------------------------------------------------------------
    virtual Value loadingPopupClassForIdentifier(const Value& identifier);
    LayerPtr loadingPopupWithIdentifierAndTitle(const Value& identifier, const std::string& title) override;

    // ---- standard popups ---------------------------------------------------------------------
    void baseLayerShowSelectionListDisabledOptionsWithTitleCurrentSelectionDelegateUserData(
        KTLayerBase* layer, const Value& options, const Value& disabledOptions, const Value& title,
        const Value& currentSelection, const ObjectPtr& delegate, const Value& userData) override;
    void baseLayerSelectionListDone(KTLayerBase* layer, const ObjectPtr& listPopup) override;
    void baseLayerShowMultiselectPopupWithTitleDelegateUserData(KTLayerBase* layer, const Value& options,
                                                                const Value& title, const ObjectPtr& delegate,
                                                                const Value& userData) override;
    void baseLayerShowGenericPopupDelegate(KTLayerBase* layer, const Value& dictionary,
                                           const ObjectPtr& delegate) override;
    void baseLayerShowGenericInputPopupDelegate(KTLayerBase* layer, const Value& dictionary,
                                                const ObjectPtr& delegate) override;
    void basePopupCloseWithAnimationEnd(KTLayerBase* popup, const Value& closeLabel, const Value& endLabel) override;
    void baseLayerPlayGenericClick(KTLayerBase* layer) override { baseLayerPlaySound(layer, "click"); }
    void baseLayerSetSecondaryMenusFromStack(KTLayerBase*) override { setSecondaryMenusFromStack(); }
    bool baseLayerLogIntoGameKitWithError(KTLayerBase* layer, Error* error) override;
    // A screen built by class with the dictionary given becomes the central
    // screen; the current one goes on the back stack.
    void dontUseBaseLayerDontUseThisSceneIdWithParams(KTLayerBase*, const std::string& identifier,
                                                      const Value& params) override;
    // A popup built by class with the dictionary given opens over the
    // screens; its delegate is the one given, else the shell.
    void dontUseBaseLayerDontUseThisPopupIdWithParams(KTLayerBase* screen, const std::string& identifier,
                                                      const Value& params) override;
    void dontUseBaseLayerDontUseThisPopupIdWithParamsAndDelegate(KTLayerBase*, const std::string& identifier,
                                                                  const Value& params,
                                                                  const ObjectPtr& delegate) override;
    void dontUseBaseLayerHandleReceivedDataForIdentifier(KTLayerBase*, const Value& data,
                                                         const std::string& identifier) override;
    void dontUseBaseLayerLocalDataReceived(KTLayerBase*, const Value& entries) override;

    // ---- sounds (through the sound bridge) ------------------------------------------------------
    void baseLayerPlaySound(KTLayerBase* layer, const std::string& name) override;
    void baseLayerPlayLoopSound(KTLayerBase* layer, const std::string& name) override;
    void baseLayerStopLoopSound(KTLayerBase* layer, const std::string& name) override;
    void baseLayerChangeMusicSoundEffect(KTLayerBase* layer, const std::string& music,
                                         const std::string& effect) override;

private:
    void showPopupNamed(const char* className, const Value& dictionary, const ObjectPtr& delegate);

    std::shared_ptr<XRSceneHolder> popupContainer_;
    LayerPtr chatPopup_;
    std::vector<LayerPtr> popupList_;
};
