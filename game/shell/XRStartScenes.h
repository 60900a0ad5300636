#pragma once
// The top-level scenes before the in-game shell: the splash (three full-screen
// images, 2 s each or a touch, holding back the start of the login until they
// were shown), the login screen (the device login after a logout) and the
// forced update (the store, and no way back).

#include <memory>
#include <string>
#include <vector>

#include "game/shell/XRDataFactoryScene.h"
#include "platform/scenegraph/Scene.h"
#include "platform/scenegraph/Sprite.h"
#include "platform/scenegraph/Touch.h"

namespace shell {
// The login sequence's notifications.
inline constexpr const char* kDoLoginNotification = "REGISTERED_SUCCESS_DO_LOGIN";
inline constexpr const char* kStartIntroNotification = "REGISTERED_SUCCESS_START_INTRO";
inline constexpr const char* kStartPersistentUINotification = "REGISTERED_SUCCESS_START_PERSISTENTUI";
// The image-name suffix of the asset kind: "-Portrait" (tablet), "-568h@2x" (tall phone) or "".
std::string splashSuffix();
}  // namespace shell

// What the start scenes ask of the application delegate.
class XRStartDelegate {
public:
    virtual ~XRStartDelegate() = default;
    virtual void login() = 0;
    virtual void startIntro(const Value& userInfo) = 0;
    virtual void startPersistentUI() = 0;

    // The application's delegate (none before launch).
    static std::shared_ptr<XRStartDelegate> current();
    static void setCurrent(std::weak_ptr<XRStartDelegate> delegate);
};

class XRLoginLayerDelegate {
public:
    virtual ~XRLoginLayerDelegate() = default;
    virtual void userTappedLogin_iOS() = 0;
    virtual void userTappedLogin_FB() = 0;
};

class XRSplashLayer : public sg::Layer, public sg::StandardTouchDelegate {
    XR_OBJECT(XRSplashLayer, sg::Layer)
public:
    static constexpr double kImageSeconds = 2.0;
    static constexpr float kFadeSeconds = 0.1f;

    ~XRSplashLayer() override;
    void init();
    void splashRender();
    void removeSplash();
    void allowLoadingGame();
    void touchesEnded(const sg::TouchSet& touches, const sg::TouchEvent* event) override;

    // Notification handlers: act now when done, else hold the latest request.
    void startPersistentUICheck();
    void startIntroCheck(const Value& userInfo);
    void startLoginCheck();
    void startPersistentUI();
    void startIntro(const Value& userInfo);
    void startLogin();

    const std::vector<std::string>& splashAssets() const { return splashAssets_; }
    size_t splashStep() const { return splashStep_; }
    const std::shared_ptr<sg::Sprite>& currentSplash() const { return currentSplash_; }
    bool canLoadGame() const { return canLoadGame_; }
    const Value& loadGameData() const { return loadGameData_; }

private:
    void hold(Value request);
    std::vector<std::string> splashAssets_;
    size_t splashStep_ = 0;
    std::shared_ptr<sg::Sprite> currentSplash_;
    bool canLoadGame_ = false;
    Value loadGameData_;
};

class XRLoginLayer : public KTUIMenu {
    XR_OBJECT(XRLoginLayer, KTUIMenu)
public:
    static std::string loginXML() { return "login/menu_login.xml"; }
    ~XRLoginLayer() override;
    void init();
    void configure() override;
    void actionIphone();
    void actionFB();
    // The notifications act at once here.
    void startPersistentUICheck();
    void startIntroCheck(const Value& userInfo);
    void startLoginCheck();
    void setLoginLayerDelegate(std::weak_ptr<XRLoginLayerDelegate> d) { loginLayerDelegate_ = std::move(d); }

private:
    std::weak_ptr<XRLoginLayerDelegate> loginLayerDelegate_;
};

class XRUpdateApp : public XRDataFactoryScene {
    XR_OBJECT(XRUpdateApp, XRDataFactoryScene)
public:
    std::string libraryName() const override { return "intro/popup_update.xml"; }
    bool initWithDataFactoryAndUrl(const std::shared_ptr<KTDataFactoryProtocol>& factory, const std::string& url);
    void configureWithDictionary(const Value& dictionary) override;
    void doUpdateWithUrl(const Value& sender, const Value& url);
    LayerPtr getCurrentScene() override { return sharedSelfAs<KTLayerBase>(); }
    void setMenuMode(int) override {}
    const std::string& urlToAppStore() const { return urlToAppStore_; }

private:
    std::string urlToAppStore_;
};
