/*
 * Takes the game from launch to login and answers the system's and the server's callbacks. Launch
 * installs the process-wide substitutions, makes the data factory, shows the splash and then runs
 * setupDatabase, which ends by posting the login notification. Replies arrive by identifier: the
 * login reply fills the asset URLs and the shared login state, and the registration reply posts
 * the notification that picks the intro or the shell. Entering the background stops the database
 * thread and stores the time; the return runs setupDatabase again, and so posts the login
 * notification again. setOffline has to come before launch, because launch picks the cache
 * provider and the data factory by that flag.
 */
#include "game/shell/AppController.h"

#include <atomic>
#include <cstdio>
#include <mutex>

#include "framework/display/cache/KTCoreDataCache.h"
#include "framework/display/cache/KTDatabase.h"
#include "framework/display/library/KTCacheProvider.h"
#include "framework/display/library/KTLibrary.h"
#include "framework/ui/screens/KTRateLimitedPopup.h"
#include "framework/ui/sound/KTSoundPlayer.h"
#include "framework/ui/text/KTFontProperties.h"
#include "framework/ui/util/KTConstants.h"
#include "framework/ui/util/KTScreenExtras.h"
#include "game/data/KTAdProviders.h"
#include "game/data/KTLogin.h"
#include "game/data/KTServerURLs.h"
#include "game/data/TestDataFactory.h"
#include "game/data/XRDataSettings.h"
#include "game/data/XRDefines.h"
#include "game/data/XRGameSeams.h"
#include "game/data/XRJsonResponder.h"
#include "game/shell/KTGameKit.h"
#include "game/shell/SceneManager.h"
#include "game/shell/XRBases.h"
#include "game/shell/XRLocalizeDataFactory.h"
#include "game/shell/XRNUVOClient.h"
#include "game/shell/XRShellValues.h"
#include "platform/app/Alert.h"
#include "platform/app/DeviceProfile.h"
#include "platform/app/Host.h"
#include "platform/app/NetworkMonitor.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Handlers.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/ReadFile.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/scenegraph/Director.h"
#include "platform/services/Attribution.h"
#include "platform/services/CrashAnalytics.h"
#include "platform/services/SocialNetwork.h"
#include "sound/bridge/XRSoundBridge.h"

namespace {
// Read at launch and again in login_iOS; atomic so that a read on another thread sees a whole
// value.
std::atomic<bool> offlinePlay{false};
// A function-local static is built on first use, so setOffline works however early it is called.
std::shared_ptr<KTCacheProvider>& offlineGraphics() {
    static std::shared_ptr<KTCacheProvider> provider;
    return provider;
}
}  // namespace

// The provider is kept only while offline is true: setOffline(false, p) drops p and releases the
// one held before. A change after launch no longer affects the cache provider or data factory
// already chosen.
void AppController::setOffline(bool offline, std::shared_ptr<KTCacheProvider> graphics) {
    offlinePlay = offline;
    offlineGraphics() = offline ? std::move(graphics) : nullptr;
}
bool AppController::offline() { return offlinePlay; }

namespace {

// login() branches on "iOS", "FB", "loggedOut" or an empty value; login_iOS writes "iOS".
constexpr const char* kPreviousLogin = "previousLogin";
// Written as a date on entering the background and read on the return to work out the seconds
// away.
constexpr const char* kBackgroundTimestamp = "BACKGROUND_TIMESTAMP";
// The newest app version mergeDBIfNeeded has dealt with; an app version above it triggers the
// merge.
constexpr const char* kDatabaseVersion = "XR_DB_update_ver";
// A dictionary of cache removals left for the next setupDatabase, which works through it and
// deletes it.
constexpr const char* kUncacheQueue = "UNCACHE_QUEUE";

// Guards currentController(), which launch writes and current() reads.
std::mutex& currentMutex() {
    static std::mutex m;
    return m;
}
// Weak, so this global does not keep the controller alive; once the controller is gone, current()
// returns null.
std::weak_ptr<AppController>& currentController() {
    static std::weak_ptr<AppController> c;
    return c;
}

// The bundle's information dictionary (empty when it cannot be read).
Value bundleInfo() {
    const auto data = readFile(Paths::bundleFile("Info.plist"));
    if (!data) return Value::dictionary();
    Value info = parsePropertyList(*data);
    // A property list whose root is not a dictionary counts as unreadable, so callers can look up
    // keys without checking the type first.
    return info.isDictionary() ? info : Value::dictionary();
}

// Guards the pause, resume and animation calls, since a life-cycle callback can come while the
// director has no view.
bool directorViewLoaded() { return sg::Director::shared().view() != nullptr; }

// With the default empty delegate a tap on the button is reported to nobody; pass a delegate when
// the tap must lead somewhere.
void showAlert(const std::string& title, const std::string& message, const std::string& button,
               std::weak_ptr<app::AlertViewDelegate> delegate = {}) {
    app::AlertView::create(title, message, std::move(delegate), button)->show();
}

}  // namespace

// Ties selector names to methods. The "gameKitLoginResponse:" string must match the one given to
// addObserver at launch.
XR_HANDLERS(AppController, XR_HANDLER("gameKitLoginResponse:", gameKitLoginResponse),
            XR_HANDLER("handleDeepLinkingData:", handleDeepLinkingData));

// Removal goes by the raw pointer, because shared_from_this() can no longer be used once
// destruction has begun.
AppController::~AppController() {
    NotificationCenter::defaultCenter().removeObserver(this);
    // The data factory goes first, then the view.
    dataFactory_.reset();
    engineView_.reset();
}

// "localeFixed" marks the removal as done, so an AppleLocale value set after the first run is left
// alone.
void AppController::prepareUserDefaults() {
    UserDefaults& defaults = UserDefaults::standard();
    if (!defaults.objectForKey("localeFixed").isAbsent()) return;
    defaults.removeObjectForKey("AppleLocale");
    defaults.setObjectForKey("localeFixed", Value(true));
}

// The returned shared pointer keeps the controller alive for as long as the caller holds it.
std::shared_ptr<AppController> AppController::current() {
    std::lock_guard lock(currentMutex());
    return currentController().lock();
}

// ---- launch --------------------------------------------------------------------------------------------

bool AppController::applicationDidFinishLaunchingWithOptions(const Value& launchOptions) {
    // The controller must already be owned by a shared pointer here, since the steps below hand
    // out shared and weak references to it.
    auto self = sharedSelfAs<AppController>();
    {
        // The inner block frees the mutex before the rest of launch; it is not recursive, so a
        // call to current() further down on this thread would otherwise deadlock.
        std::lock_guard lock(currentMutex());
        currentController() = self;
    }
    XRStartDelegate::setCurrent(self);
    app::SystemServices::setDelegate(self);
    const Value info = bundleInfo();

    // 1. The game's string table and URL holder; the library loader reads the graphics URL there.
    KTSharedLibStrings::setSharedLibStringsClass<XRSharedLibStrings>();
    KTServerURLs::setServerURLsClass<XRServerURLs>();
    // Given as a function and not as a string, so the URL is looked up when it is asked for. It
    // can therefore follow the login reply, which handleLogin passes to the URL holder.
    KTLibrary::setGraphicsURLSource([] {
        auto urls = KTServerURLs::serverURLs();
        return urls ? urls->graphicsURL().text() : std::string();
    });
    KTCoreDataCache::setParticlesURLSource([] {
        auto urls = KTServerURLs::serverURLs();
        return urls ? urls->particlesURL().text() : std::string();
    });
    XRSoundBridge::setResourcePath(Paths::bundle().c_str());
    SceneManager::install();
    // 2.
    svc::CrashAnalytics::current().start(XRDataSettings::crashAnalyticsKey());
    // The local social network's player, friends and answers, when the deployment names a file.
    if (const std::string socialSettings = XRDataSettings::socialNetworkSettingsFile(); !socialSettings.empty()) {
        std::optional<Error> error;
        svc::SocialNetwork::setCurrent(svc::LocalSocialNetwork::fromFile(socialSettings, &error));
        // An error is only logged, and launch goes on with whatever fromFile returned.
        if (error) XR_LOG_ERROR("%@ (%@)", error->description(), error->reason());
    }
    // 3.
    if (offline() && offlineGraphics()) {
        // Needs both the flag and a provider; offline play without a provider falls through to the
        // KTDatabase class.
        KTCacheFactory::setCacheProvider(offlineGraphics());
    } else {
        KTCacheFactory::setProviderClass("KTDatabase");
    }
    // 4.
    const sg::Rect screen = KTScreenExtras::screenRect();
    // 5.
    XRDefines::setAppVersion(info.stringForKey("CFBundleShortVersionString", XRDefines::appVersion().value_or("")));
    XRDefines::setSystemVersion(app::device().systemVersion);
    // 6.
    KTConstants::initIpadScaleFactorsPreservingRatio(false);
    // 7. Starts the fetch of the language file.
    XRLocalizeDataFactory::sharedLocalizeDataFactory();
    // 8.
    if (app::device().isTablet()) {
        // Tested before the height, so a tablet never takes the tall assets.
        KTLibrary::setUseTabletAssets(true);
    } else if (screen.size.height == 568) {
        // An exact match: a height of 568 selects the tall assets, while 567 or 667 keeps the
        // default ones.
        KTLibrary::setUseTallAssets(true);
    }
    // 9. The window is the host's; the director answers to us.
    sg::Director::shared().setDelegate(this);
    // 10.
    if (offline()) {
        dataFactory_ = make<TestDataFactory>();
    } else {
        dataFactory_ = make<XRServerDataFactory>();
        dataFactory_->setJsonClass(XRJsonResponder::shared());
    }
    // Both references are weak because the controller owns the factory; strong ones would form a
    // cycle and neither object would be freed.
    dataFactory_->assignDelegate(std::weak_ptr<KTDataFactoryDelegate>(self));
    dataFactory_->assignDataFactoryOwner(std::weak_ptr<KTDataFactoryOwnerProtocol>(self));
    if (!launchOptions.isNil()) dataFactory_->launchOptions(launchOptions);
    // 11.
    for (const char* font : {"Lato-Regular", "Lato-Bold", "Lato Bold Italic"}) {
        KTFontProperties::overrideSourceFontNameWithReplacementFontName(font, "Lato-Black");
    }
    // 12. The engine view over the host's window (a host-less run keeps the
    // director's own view); the frame interval stays the one the GL view set
    // for the device.
    if (app::Host::current() != nullptr) {
        engineView_ = std::make_unique<KTEngineView>();
        engineView_->initWithFrame(screen);
        sg::Director::shared().setDelegate(this);
        sg::Director::shared().startAnimation();
    }
    // 13. - 14.
    SceneManager::showSplashScene();
    // Has to follow the steps above: it compares the app version set in step 5, uses the cache
    // database, and its last call posts the login notification, which leads to requests through
    // the data factory.
    setupDatabase();
    // 15.
    NotificationCenter::defaultCenter().addObserver(shared_from_this(), "gameKitLoginResponse:",
                                                    KTGameKit::kLoginCompleteNotification);
    // 16.
    auto registry = KTAdProviderManager::manager();
    registry->installTrackerProviderWithTokenSandbox(info.objectForKey("InstallTrackerParams").stringForKey("Token"),
                                                     false);
    const Value adNetwork = info.objectForKey("AdNetworkParams");
    registry->adNetworkProviderWithAppIdSignature(adNetwork.stringForKey("AppId"), adNetwork.stringForKey("Signature"));
    registry->applicationDidFinishLaunching();
    // 17.
    svc::CrashReporter::current().configure(XRDataSettings::crashReportId());
    svc::CrashReporter::current().start();
    // 18.
    auto bridge = XRNUVOClient::client();
    bridge->setupWithEnvironmentWithClientIdWithMobileKey("production", "dovk", XRDataSettings::accountMobileKey());
    // Depends on step 10, which creates the factory handed over here.
    bridge->updateDataFactory(dataFactory_);
    // 19.
    svc::SocialAdTracker::current().setApplicationId(info.stringForKey("FacebookAppID"));
    return true;
}

// Runs at launch and again on each return to the foreground, because entering the background shuts
// the database thread down.
void AppController::setupDatabase() {
    auto db = KTDatabase::database();
    // Only a result of 1 is treated as a fresh copy of the database; with other values
    // mergeDBIfNeeded may still overwrite.
    const int64_t copied =
        db->setupDBWithBatchFileAndVersionNumberAndUseFolders("XRDatabase.sqlite", "XRDatabase_batch.txt", "99999", true);
    db->addURLFolderTheFolderWithType(XRDefines::fixedGraphicsUrl(), "graphics", KTCacheProvider::Graphics);
    // Done before startDBThread, so the overwrite is finished before the thread is started on the
    // database.
    mergeDBIfNeeded(copied == 1);
    db->startDBThread();
    UserDefaults& defaults = UserDefaults::standard();
    const Value queue = defaults.objectForKey(kUncacheQueue);
    if (!queue.isAbsent()) {
        // A stored value that is not a dictionary is skipped, yet it is still deleted below.
        if (auto entries = queue.asDictionary()) {
            for (size_t i = 0; i < entries->count(); ++i) {
                const Value entry = entries->valueAt(i);
                // The image key wins: an entry with both "img" and "ext" has only its image path
                // cleared.
                if (entry.hasKey("img")) {
                    db->clearImagePathFromDB(entry.stringForKey("img"));
                } else if (entry.hasKey("ext")) {
                    db->clearFiletypeFromDB(entry.stringForKey("ext"));
                }
            }
        }
        // Deleted once handled, so the next return to the foreground does not clear the same
        // entries again.
        defaults.removeObjectForKey(kUncacheQueue);
        defaults.synchronize();
    }
    startXRGame();
}

// Returns true only when the overwrite ran. With 1.2 stored and app version 1.3, it stores 1.3,
// overwrites and returns true; the next call compares 1.3 with 1.3 and returns false. With copied
// set, the first call stores 1.3 but returns false.
bool AppController::mergeDBIfNeeded(bool copied) {
    UserDefaults& defaults = UserDefaults::standard();
    const std::string stored = KTConstants::parseServerStringForKey(defaults.dictionaryRepresentation(), kDatabaseVersion);
    const std::string version = XRDefines::appVersion().value_or(std::string());
    XR_LOG("Database version %@, app is %@", stored, version);
    // An equal or older app version stops here and leaves the stored version as it is, so going
    // back a version does not lower it.
    if (shell::compareNumeric(version, stored) <= 0) return false;
    defaults.setObjectForKey(kDatabaseVersion, Value(version));
    defaults.synchronize();
    // The version has been stored by now, so a freshly copied database is not overwritten on the
    // next call either.
    if (copied) return false;
    KTDatabase::database()->overwriteOldWithNew();
    return true;
}

// The preload is started without waiting for the login to finish; the graphics folder it needs is
// supplied later through KTPreloader::setGraphicsURL.
void AppController::startXRGame() {
    NotificationCenter::defaultCenter().post(shell::kDoLoginNotification);
    XRPreloader::preloader()->preloadCommonAssets();
}

// ---- life cycle -----------------------------------------------------------------------------------------

void AppController::applicationWillResignActive() {
    XRSoundBridge::applicationWillResignActive();
    // Pausing pairs with the resume in applicationDidBecomeActive; the background and foreground
    // callbacks have their own pair, stopAnimation and startAnimation.
    if (directorViewLoaded()) sg::Director::shared().pause();
    KTAdProviderManager::manager()->applicationWillResignActive();
}

void AppController::applicationDidBecomeActive() {
    XRSoundBridge::applicationDidBecomeActive();
    if (directorViewLoaded()) sg::Director::shared().resume();
    svc::AppOpenTracker::current().reportAppOpen();
    KTAdProviderManager::manager()->applicationDidBecomeActive();
    // Runs at each activation, so the music is also asked for after a short interruption that
    // never reached the background.
    if (auto* bridge = XRSoundBridge::sharedBridge()) bridge->changeToMusicAndPlaySound("vantor_start_game", nullptr);
}

void AppController::applicationDidEnterBackground() {
    XRSoundBridge::applicationDidEnterBackground();
    if (auto player = KTSoundPlayer::player()) player->stopAll();
    // The factory is null until launch has reached step 10, hence the check here and in the other
    // callbacks.
    if (dataFactory_) dataFactory_->losingFocus();
    if (directorViewLoaded()) sg::Director::shared().stopAnimation();
    if (auto kit = KTGameKit::gameKit()) kit->applicationDidEnterBackground();
    KTInAppPurchase::sharedInstance()->pausePurchaseRedemptions();
    // setupDatabase starts the thread again on the way back.
    KTDatabase::database()->shutdownDBThread();
    UserDefaults& defaults = UserDefaults::standard();
    defaults.synchronize();
    // Written out at once by the synchronize below, because the system may end a suspended app
    // without another callback.
    defaults.setObjectForKey(kBackgroundTimestamp, Value::date(Clock::current().now()));
    defaults.synchronize();
    KTAdProviderManager::manager()->applicationDidEnterBackground();
}

void AppController::applicationWillEnterForeground() {
    XRSoundBridge::applicationWillEnterForeground();
    // The network may have come or gone while the game was away.
    app::NetworkMonitor::shared().refresh();
    if (directorViewLoaded()) sg::Director::shared().startAnimation();
    // The background callback pauses redemptions whether or not a player is logged in; they resume
    // here only for a logged-in player.
    if (KTLogin::getSingleton()->isLoggedIn()) KTInAppPurchase::sharedInstance()->resumePurchaseRedemptions();
    // Besides restarting the database thread this posts the login notification, so a return to the
    // game also asks for a new login.
    setupDatabase();
    const Value left = UserDefaults::standard().objectForKey(kBackgroundTimestamp);
    // A missing or wrongly typed time gives 0 seconds away, which never passes the interval test.
    const double away = left.isDate() ? Clock::current().now() - left.asDate() : 0;
    if (dataFactory_) {
        dataFactory_->movedToForeground();
        // With the limit of 20 seconds, 20.0 away does nothing more and 20.5 asks for the refresh
        // and the quick tips. movedToForeground has been called in either case.
        if (away > kRefreshInterval) {
            dataFactory_->movedToForegroundAfterInterval();
            dataFactory_->getInformationForIdentifierWithParams(Value("XRQuickTipsPopup"), Value());
        }
    }
    KTAdProviderManager::manager()->applicationWillEnterForeground();
}

void AppController::applicationWillTerminate() {
    KTAdProviderManager::manager()->applicationWillTerminate();
    sg::Director::shared().end();
    // Stops the thread that setupDatabase started, after the director has ended.
    KTDatabase::database()->shutdownDBThread();
}

void AppController::applicationDidReceiveMemoryWarning() {
    sg::Director::shared().purgeCachedData();
    KTLibraryCache::libraryCache()->purgeLibraryCache();
}

// The clock may have jumped; a zero delta for the next frame keeps animations and timers from
// leaping by the difference.
void AppController::applicationSignificantTimeChange() { sg::Director::shared().setNextDeltaTimeZero(true); }

// ---- URLs and push ------------------------------------------------------------------------------------------

bool AppController::openURL(const std::string& url, const std::string& sourceApplication) {
    // A prefix test on the scheme: "fb123" goes to Facebook, while "myfb" goes to the ad
    // providers.
    if (Url::parse(url).scheme().rfind("fb", 0) == 0) {
        // The callback may run after the controller is gone; the weak pointer neither keeps it
        // alive nor leaves a dangling this.
        std::weak_ptr<AppController> weak = sharedSelfAs<AppController>();
        return KTFacebookService::facebook()->handleOpenURLSourceApplication(url, sourceApplication,
                                                                            [weak](const Value& data) {
                                                                                if (auto self = weak.lock())
                                                                                    self->handleDeepLinkingData(data);
                                                                            });
    }
    return KTAdProviderManager::manager()->applicationOpenURLSourceApplicationAnnotation(url, sourceApplication,
                                                                                        Value());
}

void AppController::handleDeepLinkingData(const Value& data) {
    const Value results = data.objectForKey("results");
    // A failed reply, one without results, or one that comes before the factory exists is dropped
    // without a message.
    if (!data.boolForKey("success") || results.isNil() || !dataFactory_) return;
    const Value params = Value::dictionaryUntilAbsent({
        {Value("senderKTUserId"), results["data"]["ktUserId"]},
        {Value("senderKTUserName"), results["data"]["ktUserName"]},
        {Value("senderFBUserId"), results["from"]["id"]},
        {Value("senderFBUserName"), results["from"]["name"]},
        {Value("receiverFBUserId"), results["to"]["id"]},
        {Value("receiverFBUserName"), results["to"]["name"]},
    });
    dataFactory_->submitUserActionWithParams(Value("facebook_launched_from_deep_link"), params);
}

void AppController::didRegisterForRemoteNotificationsWithDeviceToken(const std::vector<uint8_t>& token) {
    if (dataFactory_) dataFactory_->receivedTokenFromApple(token);
}

void AppController::didFailToRegisterForRemoteNotificationsWithError(const Error& error) {
    // Failure is only logged; no token reaches the data factory and the game carries on.
    XR_LOG("Error in registration. Error: %@", error.description());
}

void AppController::didReceiveRemoteNotification(const Value& payload, app::ApplicationState state) {
    // Set before the state check, so the badge also follows a push that arrives while the game is
    // in front.
    app::SystemServices::setApplicationIconBadgeNumber(payload["aps"]["badge"].intValue());
    // A push received during play goes no further; the factory sees only those that arrive while
    // the app is not active.
    if (state == app::ApplicationState::Active || !dataFactory_) return;
    dataFactory_->processRemoteNotification(payload);
}

// ---- login sequence ------------------------------------------------------------------------------------------

void AppController::login() {
    const std::string previous = UserDefaults::standard().stringForKey(kPreviousLogin);
    // An empty value means no earlier choice was stored, and it takes the iOS login without
    // showing the login screen.
    if (previous.empty() || previous == "iOS") {
        login_iOS();
    } else if (previous == "FB") {
        login_FB();
    } else if (previous == "loggedOut") {
        showLoginScreen();
    } else {
        XR_LOG_ERROR("ERROR: unknown value for previous user login parameter");
        // An unknown value is treated like "loggedOut", so the player can still choose a login.
        showLoginScreen();
    }
}

void AppController::login_iOS() {
    UserDefaults& defaults = UserDefaults::standard();
    // Saved before the request goes out, so the next login() takes this path even if this attempt
    // fails.
    defaults.setObjectForKey(kPreviousLogin, Value("iOS"));
    defaults.synchronize();
    if (dataFactory_) dataFactory_->loginToIos();
    // The offline factory's login answers nothing: the graphics folder is the
    // offline one and the shell follows at once.
    if (offline()) {
        const Value graphics(kOfflineGraphicsUrl);
        // Goes through the same call handleLogin uses for a real reply, so later readers of these
        // URLs find them in the usual place.
        XRDefines::setStringsFromLoginDict(
            Value::dictionary({{Value("akamai_server_url"), graphics}, {Value("akamai_server_url_short"), graphics}}));
        KTPreloader::setGraphicsURL(kOfflineGraphicsUrl);
        // Goes straight to the shell, without the registration reply that would otherwise choose
        // between it and the intro.
        startPersistentUI();
    }
}

void AppController::login_FB() {
    showAlert(XRLocalized("app_login_error_title", "LOGIN ERROR"),
              XRLocalized("app_facebook_soon", "Facebook accounts coming soon!"), "OK");
}

void AppController::showLoginScreen() {
    auto screen = SceneManager::showLogin();
    // The delegate brings the taps on the screen back to login_iOS and login_FB.
    if (screen) screen->setLoginLayerDelegate(sharedSelfAs<AppController>());
}

void AppController::startPersistentUI() { SceneManager::showPersistentUI(dataFactory_); }

void AppController::startIntro(const Value& userInfo) {
    const Value max = userInfo.objectForKey("name_max");
    // The limit is clamped before the cast, since a negative number made unsigned would become
    // huge: 12 gives 12, while -3 and a missing name_max both give 0.
    SceneManager::showIntroWithMaxNameLengthWithStartHeroes(
        dataFactory_, max.isNil() ? 0u : static_cast<unsigned>(std::max<int64_t>(0, max.longValue())),
        userInfo.objectForKey("start_heroes"));
}

void AppController::introComplete() { SceneManager::showPersistentUI(dataFactory_); }

// ---- replies ------------------------------------------------------------------------------------------------

void AppController::identifierDataReceived(const std::string& identifier, const Value& data) {
    // Identifiers are compared exactly and others are ignored without a log line, so a new kind of
    // reply needs its own branch here.
    if (identifier == "is_registered") {
        handleIsRegistered(data);
    } else if (identifier == "get_audio_settings") {
        handleAudioSettings(data);
    } else if (identifier == "login") {
        handleLogin(data);
    } else if (identifier == "setLang") {
        handleLanguage(data);
    }
}

// A missing or empty URL links nothing and leaves the folders registered earlier as they are.
void AppController::linkFolder(const std::optional<std::string>& url, const char* folder, int32_t type) {
    if (url && !url->empty()) KTDatabase::database()->addURLFolderTheFolderWithType(*url, folder, type);
}

// Steps 1 to 3 run for every reply, even one without a player id; the login state, the stored
// record and the services from step 5 on are touched only when there is an id.
void AppController::handleLogin(const Value& login) {
    // 1. - 2.
    XRDefines::setStringsFromLoginDict(login);
    // The cast gives null when the installed URL holder is of another class, and this step is then
    // skipped.
    if (auto urls = std::dynamic_pointer_cast<XRServerURLs>(KTServerURLs::serverURLs())) urls->loginReceived(login);
    // Must follow setStringsFromLoginDict, so that the URLs read here are those of this reply.
    linkFolder(XRDefines::akamaiServerUrlShort(), "graphics", KTCacheProvider::Graphics);
    linkFolder(XRDefines::particlesUrl(), "particles", KTCacheProvider::Particles);
    // The libraries preloaded at launch have waited for the graphics folder.
    if (auto graphics = XRDefines::akamaiServerUrlShort(); graphics && !graphics->empty())
        KTPreloader::setGraphicsURL(*graphics);
    // 3.
    const Value playerId = login.objectForKey("player_id");
    const Value playerName = login.objectForKey("player_name");
    svc::CrashAnalytics& analytics = svc::CrashAnalytics::current();
    // The locale: the device's most preferred language ("fr-CA"), its code the part before a "-".
    const auto& languages = app::device().preferredLanguages;
    const std::string locale = languages.empty() ? std::string() : languages.front();
    // "fr-CA" gives "fr". Without a "-" find returns npos and the whole string is kept, so "fr"
    // stays "fr" and an empty locale stays empty.
    const std::string language = locale.substr(0, locale.find('-'));
    if (!locale.empty() && !language.empty()) analytics.setCustomValue(locale, "Locale Identifier");
    if (!language.empty()) analytics.setCustomValue(language, "Language Code");
    XR_LOG("found %@, %@", playerId, playerName);
    analytics.setUserIdentifier(playerId.stringValue());
    // 4.
    if (playerId.isNil()) {
        showAlert(XRLocalized("app_login_error_title", "LOGIN ERROR"),
                  XRLocalized("app_login_error_msg",
                              "Your login request looks to be invalid. Please try again from your iOS device."),
                  XRLocalized("comm_okay_caps", "OK"));
        // Leaves before the logged-in flag is set. The alert has no delegate, so its button does
        // not open the login screen.
        return;
    }
    // 5.
    auto state = KTLogin::getSingleton();
    // applicationWillEnterForeground reads this flag to decide whether purchase redemptions
    // resume.
    state->setIsLoggedIn(true);
    // A missing name is stored as no value rather than as an empty string, so the two can be told
    // apart.
    state->setUserName(playerName.isNil() ? std::nullopt : std::optional<std::string>(playerName.stringValue()));
    state->setUserId(playerId.stringValue());
    // 6.
    UserDefaults& defaults = UserDefaults::standard();
    Value track = defaults.objectForKey("KT_track_login");
    // Edited as a copy and stored back whole, which keeps the keys not set here; a missing or
    // wrongly typed record starts as an empty dictionary.
    track = track.isDictionary() ? track.copy() : Value::dictionary();
    track.setObjectForKey(Value("iOS_login"), Value("1"));
    track.setObjectForKey(Value("recent_login"), Value("iOS"));
    track.setObjectForKey(Value("iOS_userId"), Value(playerId.stringValue()));
    track.setObjectForKey(Value("iOS_userName"), Value(playerName.stringValue()));
    defaults.setObjectForKey("KT_track_login", track);
    defaults.synchronize();
    // 7.
    auto facebook = KTFacebookService::facebook();
    if (facebook->activeSessionHasPermissions()) {
        // The delegate is cleared first, so this login in the background of the iOS one reports to
        // no delegate.
        facebook->setFacebookDelegate({});
        facebook->login();
    }
    // 8.
    const Value velto = login.objectForKey("enable_velto_accounts");
    // Only a number other than 0 turns the accounts on; a missing entry or one of another type
    // turns them off.
    XRNUVOClient::client()->enableVeltoAccounts(velto.isNumber() && velto.doubleValue() != 0);
    // 9.
    KTGameKit::gameKit();
    // 10.
    const bool newInstall = login.objectForKey("new_install").isNumber() && login["new_install"].doubleValue() != 0;
    svc::SocialAdTracker& tracker = svc::SocialAdTracker::current();
    // A new_install of 1 logs "install" with "main"; 0, a missing entry or a value that is not a
    // number logs "visit" with "dau".
    tracker.logEvent(newInstall ? "install" : "visit", newInstall ? "main" : "dau", playerId.stringValue(),
                     {{"app_id", tracker.numericApplicationId()}});
}

void AppController::handleIsRegistered(const Value& view) {
    if (!view.boolForKey("isRegistered")) {
        // The whole reply travels with the notification, so the intro can be set up from its
        // values; the shell's notification carries nothing.
        NotificationCenter::defaultCenter().post(shell::kStartIntroNotification, view);
    } else {
        NotificationCenter::defaultCenter().post(shell::kStartPersistentUINotification);
    }
}

void AppController::handleAudioSettings(const Value& settings) {
    const bool music = settings.objectForKey("BGM").doubleValue() != 0;
    const bool effects = settings.objectForKey("SFX").doubleValue() != 0;
    // Converted once, so the framework's player and the bridge get the same volumes.
    const uint32_t musicVolume = shell::serverVolume(settings.objectForKey("BGM_volume"));
    const uint32_t effectsVolume = shell::serverVolume(settings.objectForKey("SFX_volume"));
    // The framework's effects and music player, then the sound engine's bridge.
    if (auto player = KTSoundPlayer::player()) {
        // The player takes "muted" and the bridge "enabled", hence the negation: a BGM of 1
        // becomes setMusicMuted(false) here and setMusicEnabled(true) below.
        player->setMusicMuted(!music);
        player->setMusicVolume(musicVolume);
        player->setSoundEffectMuted(!effects);
        player->setSoundEffectVolume(effectsVolume);
    }
    if (auto* bridge = XRSoundBridge::sharedBridge()) {
        bridge->setMusicEnabled(music);
        bridge->setSFXEnabled(effects);
        bridge->updateSFXVolume(effectsVolume);
        bridge->updateMusicVolume(musicVolume);
    }
}

void AppController::handleLanguage(const Value& results) {
    XRLocalizeDataFactory::sharedLocalizeDataFactory()->setVersion(results.objectForKey("version"));
}

// The controller is passed as the popup's delegate, so the button leads to
// alertViewClickedButtonAtIndex and from there to the login screen.
void AppController::dataFactoryError(KTDataFactoryProtocol*, const Error& error) {
    KTRateLimitedPopup::sharedPopup().displayPopupWithTitleAndMessageAndCancelButtonTitleWithDelegate(
        XRLocalized("comm_sorry", "Sorry!"), error.localizedDescription(), XRLocalized("comm_okay_caps", "OK"),
        std::static_pointer_cast<app::AlertViewDelegate>(sharedSelfAs<AppController>()));
}

// The index does not matter. In this class only the popup of dataFactoryError names the controller
// as delegate; the alerts made through showAlert pass none.
void AppController::alertViewClickedButtonAtIndex(app::AlertView&, int) { showLoginScreen(); }

void AppController::dataFactoryLoginFailedWithError(const Error& error) {
    std::string message;
    // The general text is used only when the code is 0 and the description is empty.
    if (error.code() != 0 || !error.localizedDescription().empty()) {
        XR_LOG("Login failed with error %ld - %@", static_cast<long>(error.code()), error.localizedDescription());
        message = error.localizedDescription();
    } else {
        message = XRLocalized("app_login_error_simple_msg", "An error occurred during login.");
    }
    genericUIAlertWithTitleMessagePlaySound(XRLocalized("app_login_error_title", "LOGIN ERROR"), message, false);
}

void AppController::dataFactoryMustUpdateUrl(const std::string&, const Value& url) {
    SceneManager::showMustUpdateWithUrl(dataFactory_, url.stringValue());
}

void AppController::genericUIAlertWithTitleMessagePlaySound(const std::string& title, const std::string& message,
                                                            bool) {
    showAlert(title, message, "OK");
}

// The bytes 01 ab 00 ff 10 give "<01ab00ff 10>", and an empty hash gives "<>". Any length works; a
// last group of fewer than 4 bytes is simply shorter.
std::string AppController::printedHash(const std::vector<uint8_t>& hash) {
    static const char* const kDigits = "0123456789abcdef";
    std::string out = "<";
    for (size_t i = 0; i < hash.size(); ++i) {
        // The test for i > 0 keeps a space from following the opening "<".
        if (i > 0 && i % 4 == 0) out += ' ';
        // The high half of the byte comes first: 0xab gives 10, "a", and then 11, "b".
        out += kDigits[hash[i] >> 4];
        out += kDigits[hash[i] & 15];
    }
    return out + ">";
}

void AppController::gameKitLoginResponse() {
    auto kit = KTGameKit::gameKit();
    auto hash = kit ? kit->userIdHash(nullptr) : std::nullopt;
    // Without a hash or a factory nothing is submitted, and nothing here tries again until the
    // next completion notification.
    if (!hash || !dataFactory_) return;
    dataFactory_->submitUserActionWithParams(Value("logged_into_game_kit"),
                                             Value::dictionary({{Value("game_kit_hash"), Value(printedHash(*hash))}}));
}
