#pragma once
// The application delegate: the first and longest-lived object of the game.
// It runs the launch (framework substitutions, services, the data factory,
// the splash and the asset cache database), owns the data factory for the
// whole run, answers the life-cycle callbacks, routes opened URLs and push
// notifications, and drives the login sequence until the intro or the
// in-game shell becomes the data factory's delegate.

#include <memory>
#include <string>

#include "framework/display/render/KTGLView.h"
#include "framework/ui/screens/KTApplication.h"
#include "framework/display/library/KTCacheProvider.h"
#include "game/data/XRServerDataFactory.h"
#include "game/shell/XRIntroLayer.h"
#include "game/shell/XRStartScenes.h"
#include "platform/app/LifeCycle.h"
#include "platform/app/SystemEvents.h"

class AppController : public KTApplication,
                      public app::ApplicationDelegate,
                      public app::SystemEventsDelegate,
                      public XRStartDelegate,
                      public XRLoginLayerDelegate,
                      public XRIntroLayerDelegate {
    XR_OBJECT(AppController, KTApplication)
public:
    // What the last audio-settings entry applied (the bridge takes the same).
    ~AppController() override;

    // The entry point's step before the application loop: the locale
    // override is removed once and "localeFixed" set.
    static void prepareUserDefaults();
    // The running application's delegate, or null.
    static std::shared_ptr<AppController> current();

    // ---- launch ----------------------------------------------------------------------------------
    bool applicationDidFinishLaunchingWithOptions(const Value& launchOptions);
    void applicationDidFinishLaunching() override { applicationDidFinishLaunchingWithOptions(Value()); }
    void setupDatabase();
    void startXRGame();
    bool mergeDBIfNeeded(bool copied);

    // ---- life cycle ------------------------------------------------------------------------------
    void applicationWillResignActive() override;
    void applicationDidBecomeActive() override;
    void applicationDidEnterBackground() override;
    void applicationWillEnterForeground() override;
    void applicationWillTerminate() override;
    void applicationDidReceiveMemoryWarning() override;
    void applicationSignificantTimeChange() override;

    // ---- URLs and push ----------------------------------------------------------------------------
    bool openURL(const std::string& url, const std::string& sourceApplication) override;
    void handleDeepLinkingData(const Value& data);
    void didRegisterForRemoteNotificationsWithDeviceToken(const std::vector<uint8_t>& token) override;
    void didFailToRegisterForRemoteNotificationsWithError(const Error& error) override;
    void didReceiveRemoteNotification(const Value& payload, app::ApplicationState state) override;

    // ---- login sequence ----------------------------------------------------------------------------
    void login() override;
    void login_iOS();
    void login_FB();
    void showLoginScreen();
    void userTappedLogin_iOS() override { login_iOS(); }
    void userTappedLogin_FB() override { login_FB(); }
    void startPersistentUI() override;
    void startIntro(const Value& userInfo) override;
    void introComplete() override;

    // ---- replies ------------------------------------------------------------------------------------
    void identifierDataReceived(const std::string& identifier, const Value& data) override;
    void handleLogin(const Value& login);
    void handleIsRegistered(const Value& view);
    void handleAudioSettings(const Value& settings);
    void handleLanguage(const Value& results);
    void dataFactoryError(KTDataFactoryProtocol* factory, const Error& error) override;
    void alertViewClickedButtonAtIndex(app::AlertView& alertView, int buttonIndex) override;
    void dataFactoryLoginFailedWithError(const Error& error) override;
    void logoutComplete() override { showLoginScreen(); }
    void dataFactoryMustUpdateUrl(const std::string& message, const Value& url) override;
    void genericUIAlertWithTitleMessagePlaySound(const std::string& title, const std::string& message, bool sound);
    void gameKitLoginResponse();
    // The hash's printed form: "<" + 8 groups of 4 bytes in lower-case hex, spaced, + ">".
    static std::string printedHash(const std::vector<uint8_t>& hash);

    const std::shared_ptr<KTServerDataFactory>& dataFactory() const { return dataFactory_; }
    // Offline play: the launch makes the offline data factory, which answers
    // every request itself, reads the libraries and pictures through the given
    // provider (under the graphics URL kOfflineGraphicsUrl), and goes from the
    // splash to the shell. No request leaves the machine.
    static constexpr const char* kOfflineGraphicsUrl = "offline:/graphics/";
    static void setOffline(bool offline, std::shared_ptr<KTCacheProvider> graphics = nullptr);
    static bool offline();
    // The seconds away after which the return asks for quick tips (strictly more).
    static constexpr double kRefreshInterval = 20.0;

private:
    void linkFolder(const std::optional<std::string>& url, const char* folder, int32_t type);

    std::shared_ptr<KTServerDataFactory> dataFactory_;
    std::unique_ptr<KTEngineView> engineView_;
};
