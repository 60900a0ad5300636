#pragma once
// The game's bases of screens, popups and rows: layout libraries from the
// login reply's short graphics URL, the shared preloader, popups with unique
// names, a menu mode, a vertical offset, device scaling of their contents and
// a close animation; a holder of exactly one screen; the loading popups.

#include <memory>
#include <string>

#include "framework/display/clip/KTCustomType.h"
#include "framework/display/image/KTPreloader.h"
#include "framework/ui/screens/KTLayerBase.h"
#include "platform/foundation/Object.h"

// Writes a text into a text child (a label, or the stand-in label of a layout).
namespace shell {
void setLabelText(const sg::NodePtr& node, const std::string& text);
}  // namespace shell

class XRLayerBase : public KTLayerBase {
    XR_OBJECT(XRLayerBase, KTLayerBase)
public:
    // The short graphics URL of the login reply ("" before the login).
    static std::string graphicsShortUrl();

    std::string libraryUrl() const override { return graphicsShortUrl(); }
    ObjectPtr preloader() const override;
    virtual bool persistentScrollEnabled() const { return true; }
    virtual bool hidePrimaryChatTab() const { return false; }
    virtual Value secondaryChatIdentifier() const { return Value(); }
    virtual bool enableReticleMultitouchBehavior() const { return true; }
    virtual std::string persistentUIState() const { return "standard_UI"; }
    virtual Value loadingPopupClassForIdentifier(const Value&) const { return Value(); }
    virtual bool pressBackCustom() { return false; }
    virtual Value parseServerData(const Value& data) { return data; }
    // Asks the factory for "refreshPersistentData".
    void movedToForegroundAfterInterval() override;
    // Into the holder, with its scroll pane on or off by persistentScrollEnabled.
    virtual void addToContainer(const std::shared_ptr<class XRSceneHolder>& holder);
};

class XRPopupBase : public XRLayerBase {
    XR_OBJECT(XRPopupBase, XRLayerBase)
public:
    // "popup_N", N counting from 0 across the process.
    static std::string getPopupName();
    // The popup scale of contents: the tablet factors, or 1 x (screen height / 480) on a phone.
    static float scaledContentsScaleX();
    static float scaledContentsScaleY();
    // Tests: the counter and the scale start again.
    static void resetClassState();
    // Through SceneManager: the class by name, built with the params, given the delegate.
    static std::shared_ptr<KTLayerBase> layerWithDelegateForIdentifierWithParams(std::weak_ptr<Object> delegate,
                                                                                 const std::string& identifier,
                                                                                 const Value& params);

    bool initWithLinkageAndDictionary(const std::string& linkage, const Value& dictionary) {
        return initWithLinkageAndDictionaryOpenMode(linkage, dictionary, 1);
    }
    bool initWithLinkageAndDictionaryOpenMode(const std::string& linkage, const Value& dictionary, int mode) {
        return initWithLinkageAndDictionaryOpenModeWithYOffset(linkage, dictionary, mode, 0);
    }
    bool initWithLinkageAndDictionaryOpenModeWithYOffset(const std::string& linkage, const Value& dictionary,
                                                        int mode, float offset);

    bool isPopup() const override { return true; }
    bool layerGoesOnBack() const override { return false; }
    virtual bool allowStandardPopupBehavior() const { return true; }
    virtual bool isLoadingPopup() const { return false; }
    virtual std::shared_ptr<KTMovieClip> centeredContents() { return nullptr; }
    virtual std::shared_ptr<KTMovieClip> scaledContents() { return mV(); }

    void configure() override;
    // A popup without its layout could never show or close: it is dropped
    // with an error, and the popups queued behind it go on (a loading popup
    // waits for its reply as ever).
    void symbolDidNotLoad(const Value& result) override;
    void configureCenteredContents();
    void configureScaledContents();
    // Into the container under its name, at (0, window height + offsetY).
    void addToContainerNode(KTMovieClip& container);
    void addToContainer(const std::shared_ptr<XRSceneHolder>& holder) override;
    // Plays the label; at the end frame (the animated clip's last when absent) closes.
    void closeWithAnimationEnd(const Value& label, const Value& endFrame);
    void closeAnimationCallback();

    int openMenuMode() const { return openMenuMode_; }
    const std::string& popupName() const { return name_; }
    float offsetY() const { return offsetY_; }

private:
    int openMenuMode_ = 1;
    std::string name_;
    float offsetY_ = 0;
};

class XRCancellablePopup : public XRPopupBase {
    XR_OBJECT(XRCancellablePopup, XRPopupBase)
public:
    void scheduleCancel(float seconds);
    void timerHandler();
    void clickHandlerAtFrame(const Value& clip, const Value& frame);
    virtual void finishPopupAtFrame(const Value& clip, const Value& frame);
};

class XRLoadingPopup : public XRPopupBase, public KTLoadingPopup {
    XR_OBJECT(XRLoadingPopup, XRPopupBase)
public:
    std::string libraryName() const override { return "pop_ups/loading.xml"; }
    virtual std::string loadingLinkage() const { return "loading"; }
    bool initWithDictionary(const Value& dictionary) override {
        return XRPopupBase::initWithLinkageAndDictionary(loadingLinkage(), dictionary);
    }
    bool isLoadingPopup() const override { return true; }
    void configureWithDictionary(const Value& dictionary) override;
    void setPopupDelegate(std::weak_ptr<Object> delegate) override { delegate_ = std::move(delegate); }
    void performClose() override;
    void onAnimationDone();

private:
    std::weak_ptr<Object> delegate_;
};

class XRFadeTopLoadingPopup : public XRLoadingPopup {
    XR_OBJECT(XRFadeTopLoadingPopup, XRLoadingPopup)
public:
    std::string loadingLinkage() const override { return "loading_fade_top"; }
};

class XRDelegatedClip : public KTCustomType {
    XR_OBJECT(XRDelegatedClip, KTCustomType)
public:
    ObjectPtr movieClipDelegate() const { return delegate_.lock(); }
    void setMovieClipDelegate(const ObjectPtr& delegate) { delegate_ = delegate; }

private:
    std::weak_ptr<Object> delegate_;
};

class XRPlank : public XRDelegatedClip {
    XR_OBJECT(XRPlank, XRDelegatedClip)
public:
    void populateWithDictionaryAndLoader(const Value& dictionary, const ObjectPtr& loader) override;
    void updateWithDictionaryAndLoader(const Value& dictionary, const ObjectPtr& loader) {
        populateWithDictionaryAndLoader(dictionary, loader);
    }
};

class XRSceneHolder : public KTCustomType {
    XR_OBJECT(XRSceneHolder, KTCustomType)
public:
    static constexpr const char* kCurrentMenu = "current_menu";
    void setScene(const sg::NodePtr& node);
    sg::NodePtr getScene() const { return getChildByName(kCurrentMenu); }
};

// The game's preloader: every screen's library and images before they are
// needed. Libraries that arrive before the login reply has named the graphics
// folder wait for it (KTPreloader::setGraphicsURL, made on login).
class XRPreloader : public KTPreloader {
    XR_OBJECT(XRPreloader, KTPreloader)
public:
    static std::shared_ptr<XRPreloader> preloader();
    std::string graphicsUrl() override { return XRLayerBase::graphicsShortUrl(); }
    // The common screens' libraries (classes not in this program are skipped
    // with a log line), then the hero portraits library.
    void preloadCommonAssets();
    // A library, or a library load's answer carrying one under "library".
    void loadImagesInLibrary(const Value& library);
    // What was asked, oldest first ("class NAME", "library PATH").
    const std::vector<std::string>& requests() const { return requests_; }
    void clearRequests() { requests_.clear(); }

private:
    std::vector<std::string> requests_;
};
