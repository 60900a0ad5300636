// The launch, the splash's hold on the login, the login sequence's replies
// and the life cycle of the application delegate.

#include <fstream>

#include "ShellFixture.h"
#include "framework/display/cache/KTCacheDatabaseFile.h"
#include "framework/display/render/KTGLView.h"
#include "framework/ui/sound/KTSoundPlayer.h"
#include "game/data/XRAccountEvents.h"
#include "game/shell/XRShellValues.h"
#include "platform/app/Host.h"
#include "tests/game/data/FakeGameServer.h"
#include "tests/game/shell/PersistentFixture.h"
#include "tests/support/ClipClick.h"

using namespace shelltest;

namespace {

// One login reply carries two results: the login itself, and the registration among the common
// results. The registered flag decides where the player goes, here to the shell.
constexpr const char* kReturningPlayer = R"({"action":"login","results":{"login":{
    "player_id":"1001","player_name":"Ava","akamai_server_url_short":"https://g.test/short/",
    "enable_velto_accounts":1}},
  "results_common":[{"action":"is_registered","is_registered":{"registered":true,"name_max":16,"start_heroes":[]}}]})";

// The same shape with registered false, which leads to the intro. The limit of 16 and the two
// heroes come back in the shown scene's text as "intro 16 2".
constexpr const char* kNewPlayer = R"({"action":"login","results":{"login":{"player_id":"1002","player_name":"Bo"}},
  "results_common":[{"action":"is_registered","is_registered":{"registered":false,"name_max":16,"start_heroes":[7,8]}}]})";

// Finds the splash by its type among the direct children of the current scene; null if there is no
// scene or another one is shown.
std::shared_ptr<XRSplashLayer> currentSplash() {
    auto scene = KTSceneManager::currentScene();
    if (!scene) return nullptr;
    for (const auto& child : scene->children()) {
        if (auto splash = std::dynamic_pointer_cast<XRSplashLayer>(child)) return splash;
    }
    return nullptr;
}

// One finger goes down and up at the middle of a 320 by 480 screen. The touch is given straight to
// the dispatcher, so no window or view is needed.
void touch() {
    auto t = std::make_shared<sg::Touch>(1, sg::Point{160, 240});
    auto& dispatcher = sg::Director::shared().touchDispatcher();
    dispatcher.touchesBegan({t}, nullptr);
    dispatcher.touchesEnded({t}, nullptr);
}

class LaunchTest : public ShellTest {
protected:
    // The start scene of that class once it is shown.
    template <class T>
    std::shared_ptr<T> shownScene() {
        // A layer can be in the scene before its layout has loaded, so it counts as found only
        // once mV() gives something. After 5 s without one the result is null, which callers have
        // to check.
        std::shared_ptr<T> found;
        loop.runUntil([&] {
            auto scene = KTSceneManager::currentScene();
            // There may be no scene yet, in which case the list is empty. The conditional
            // expression yields a copy of the children, so changes to the scene do not disturb the
            // walk.
            for (const auto& child : scene ? scene->children() : std::vector<sg::NodePtr>{})
                if (auto s = std::dynamic_pointer_cast<T>(child); s && s->mV()) found = s;
            return found != nullptr;
        }, 5.0);
        return found;
    }
};

}  // namespace

TEST_F(LaunchTest, LaunchRunsItsStepsInOrderAndShowsTheSplash) {
    launch();
    EXPECT_TRUE(KTSharedLibStrings::sharedLibStrings()->isKindOf<XRSharedLibStrings>());
    EXPECT_TRUE(std::dynamic_pointer_cast<XRServerURLs>(KTServerURLs::serverURLs()));
    EXPECT_EQ(KTCacheFactory::providerClass(), "KTDatabase");
    // Particle definitions are asked for below the login's particles folder.
    const std::string particles = KTServerURLs::serverURLs()->particlesURL().text();
    ASSERT_FALSE(particles.empty());
    EXPECT_EQ(KTCoreDataCache::particlesURLText(), particles);
    EXPECT_EQ(make<KTCoreDataCache>()->buildUrlForNameAndType("fire.plist", KTCacheProvider::Particles),
              Url::parse(particles).appendingPathComponent("fire.plist").text());
    EXPECT_EQ(&XRAccountEvents::current(), XRNUVOClient::client().get());
    // The whole log is compared, not single entries, so a service that is added, left out or
    // started in another order shows up here.
    EXPECT_EQ(svc::ServiceLog::calls(), (std::vector<std::string>{
                                            "crash-analytics: start key-length=40",
                                            "ad-network: configure app= signature-length=0",
                                            "install-tracker: launch token= environment=production log-level=6",
                                            "crash-reporter: configure b3f7e1c9a5d2f4b8e6c0a3d7f1b9e5c2",
                                            "crash-reporter: start",
                                            "social-ad-tracker: application ",
                                        }));
    EXPECT_EQ(SceneManager::shown(), std::vector<std::string>{"splash"});
    // The localisation table asked for the application version's file before anything else.
    ASSERT_FALSE(cache->asked.empty());
    EXPECT_EQ(cache->asked.front(), XRLocalizeDataFactory::fileURL(datatest::kVersion,
                                                                   XRLocalizeDataFactory::sharedLocalizeDataFactory()->getLanguage()));
    // The launch stores the version it ran with; later launches compare against it to decide
    // whether the shipped database has to be taken.
    EXPECT_EQ(UserDefaults::standard().stringForKey("XR_DB_update_ver"), datatest::kVersion);
    auto splash = currentSplash();
    ASSERT_TRUE(splash);
    // The login is stored in the splash as the name of a method to call later, which is why no
    // request has been sent at this point.
    EXPECT_EQ(splash->loadGameData().stringForKey("selector"), "startLogin");
    EXPECT_TRUE(transport->sent.empty());
}

TEST_F(LaunchTest, TheSplashHoldsTheLoginUntilItsThirdImageThenTheServerLeadsToTheShell) {
    xrtest::FakeGameServer server;
    // The client has to point at the fake server before the launch, because the login is sent by
    // the launch's own sequence.
    xrtest::configureClient(server, datatest::kVersion, "EOF-1", "salt ");
    server.setReply("login", kReturningPlayer);
    // The controller is made here without launch(), so that its requests go through the real
    // client to the fake server and not to the recording transport.
    controller = make<AppController>();
    ASSERT_TRUE(controller->applicationDidFinishLaunchingWithOptions(Value()));

    // At 5.5 s the splash has not reached its third image, so no request may have arrived; one
    // more second, 6.5 s in all, takes it past that point.
    frames(5.5);
    loop.runUntilIdle();
    EXPECT_EQ(server.requestCount(), 0u);
    EXPECT_FALSE(currentSplash()->canLoadGame());

    frames(1.0);
    ASSERT_TRUE(server.waitForRequests(1));
    // The reply comes back through the client and the loop, so the test waits for the second
    // scene, up to 10 s, instead of running a fixed number of frames.
    loop.runUntil([] { return SceneManager::shown().size() == 2; }, 10.0);
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].action, "login");
    EXPECT_EQ(SceneManager::shown(), (std::vector<std::string>{"splash", "persistentUI"}));
    EXPECT_TRUE(server.problems().empty()) << ::testing::PrintToString(server.problems());
}

TEST_F(LaunchTest, ThreeTouchesReachDoneWithoutTheTimerAndTheLastImageStays) {
    launch();
    auto splash = currentSplash();
    ASSERT_TRUE(splash);
    for (int i = 0; i < 3; ++i) {
        // Three rounds take 0.9 s, far less than the timer needs, so reaching the end can only be
        // due to the touches.
        frames(0.3);  // the fade-in (and the previous fade-out) are over
        EXPECT_FALSE(splash->canLoadGame());
        touch();
    }
    loop.runUntilIdle();
    EXPECT_TRUE(splash->canLoadGame());
    EXPECT_EQ(splash->splashStep(), 3u);
    ASSERT_TRUE(splash->currentSplash());
    // The last image must still be in the tree, or the screen would be empty while the login is on
    // its way.
    EXPECT_EQ(splash->currentSplash()->parent(), splash.get());
    EXPECT_EQ(sentActions(), std::vector<std::string>{"login"});
}

TEST_F(LaunchTest, AnIntroRequestAfterTheLoginRequestBeforeDoneStartsOnlyTheIntro) {
    launch();
    // The splash already holds the login when this arrives. The intro request takes its place, so
    // after the splash the scene is the intro with the values 12 and 2, and no login is sent.
    NotificationCenter::defaultCenter().post(
        shell::kStartIntroNotification,
        Value::dictionary({{Value("name_max"), Value(12)}, {Value("start_heroes"), Value::array({Value(1), Value(2)})}}));
    frames(6.5);
    loop.runUntilIdle();
    EXPECT_EQ(SceneManager::shown(), (std::vector<std::string>{"splash", "intro 12 2"}));
    EXPECT_TRUE(transport->sent.empty());
}

TEST_F(LaunchTest, SplashImagesFollowTheDevice) {
    struct Case {
        app::DeviceIdiom idiom;
        double width, height;
        const char* first;
        float scale;  // with a content scale factor of 2
    };
    // With a content scale factor of 2, the pictures at single size are drawn at scale 2, while
    // the @2x picture for the tall phone already has the pixels and stays at 1.
    const Case cases[] = {
        {app::DeviceIdiom::Phone, 320, 480, "Default.jpg", 2.0f},
        {app::DeviceIdiom::Phone, 320, 568, "Default-568h@2x.jpg", 1.0f},
        {app::DeviceIdiom::Tablet, 768, 1024, "Default-Portrait.jpg", 2.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        // Every case launches the application anew within one test. The reset comes first, then
        // the cache provider is installed again, and the device is set before the launch picks its
        // pictures by it.
        resetShellState();
        KTCacheFactory::setCacheProvider(cache);
        setDevice(c.idiom, c.width, c.height);
        sg::Director::shared().setContentScaleFactor(2);
        launch();
        auto splash = currentSplash();
        ASSERT_TRUE(splash);
        EXPECT_EQ(splash->splashAssets().front(), c.first);
        ASSERT_TRUE(splash->currentSplash());
        EXPECT_FLOAT_EQ(splash->currentSplash()->scaleX(), c.scale);
        sg::Director::shared().setContentScaleFactor(1);
        // The database thread is stopped before the controller goes, so that it does not run on
        // into the next case's launch.
        KTDatabase::database()->shutdownDBThread();
        controller.reset();
    }
}

TEST_F(LaunchTest, UnderAHostTheLaunchKeepsTheDevicesFrameInterval) {
    // A non-retina phone draws every 1/30 s; the launch over the host's
    // window must not speed that up.
    struct KeepInterval {
        // Taken before anything below can change the interval, and put back by the destructor even
        // when an ASSERT leaves the test early.
        double interval = sg::Director::shared().animationInterval();
        ~KeepInterval() { sg::Director::shared().setAnimationInterval(interval); }
    } keep;  // the director is shared: later tests step at its interval
    app::DeviceProfile phone = app::device();
    // A content scale of 1 makes this a non-retina phone, the kind that draws at the slower rate.
    phone.contentScale = 1;
    app::setDevice(phone);
    // The shared view is dropped so that the launch takes one over this host's window and not one
    // left from before; the same call at the end releases it while the host still exists.
    KTGLView::resetForTesting();
    app::HostOptions options;
    options.headless = true;
    app::Host host(options);
    std::string error;
    ASSERT_TRUE(host.start(&error)) << error;
    launch();
    EXPECT_DOUBLE_EQ(sg::Director::shared().animationInterval(), 1.0 / 30);
    // The view over the host's window is gone before the host is.
    KTDatabase::database()->shutdownDBThread();
    controller.reset();
    KTGLView::resetForTesting();
}

TEST_F(LaunchTest, TheLoginReplySetsTheGlobalsAndLeadsAReturningPlayerToTheShell) {
    transport->setReply("login", kReturningPlayer);
    launch();
    // 6.5 s of frames take the splash past its third image, which releases the login; the loop
    // then delivers the prepared reply.
    frames(6.5);
    loop.runUntilIdle();
    EXPECT_EQ(sentActions(), std::vector<std::string>{"login"});
    auto state = KTLogin::getSingleton();
    EXPECT_TRUE(state->isLoggedIn());
    EXPECT_EQ(state->getUserId(), std::optional<std::string>("1001"));
    EXPECT_EQ(state->getUserName(), std::optional<std::string>("Ava"));
    EXPECT_EQ(XRDefines::akamaiServerUrlShort(), std::optional<std::string>("https://g.test/short/"));
    EXPECT_TRUE(XRNUVOClient::client()->veltoAccountsEnabled());
    // The record of logins keeps the player id per kind of login and the latest kind. Together
    // with previousLogin it is what a later launch goes by.
    const Value track = UserDefaults::standard().objectForKey("KT_track_login");
    EXPECT_EQ(track.stringForKey("iOS_userId"), "1001");
    EXPECT_EQ(track.stringForKey("recent_login"), "iOS");
    EXPECT_EQ(UserDefaults::standard().stringForKey("previousLogin"), "iOS");
    EXPECT_EQ(SceneManager::shown(), (std::vector<std::string>{"splash", "persistentUI"}));
    // The visit carries the player id, so it has to be reported after the login reply has been
    // taken in.
    EXPECT_EQ(svc::ServiceLog::callsOf("social-ad-tracker").back(), "event type=visit name=dau player=1001 app_id=0");
}

TEST_F(LaunchTest, ANewPlayerGoesToTheIntroWithItsUserInfo) {
    transport->setReply("login", kNewPlayer);
    launch();
    frames(6.5);
    loop.runUntilIdle();
    EXPECT_EQ(SceneManager::shown(), (std::vector<std::string>{"splash", "intro 16 2"}));
}

// A reply without a player id is treated as a failed login even though it has a name. The sequence
// stops there: one alert, no logged-in state, no further request and the splash still showing.
TEST_F(LaunchTest, ALoginWithoutPlayerIdShowsTheLoginErrorAndNothingMore) {
    transport->setReply("login", R"({"action":"login","results":{"login":{"player_name":"Ava"}},"results_common":[]})");
    launch();
    frames(6.5);
    loop.runUntilIdle();
    EXPECT_EQ(app::AlertCenter::shared().history(),
              std::vector<std::string>{"LOGIN ERROR | Your login request looks to be invalid. Please try again from "
                                       "your iOS device. | OK"});
    EXPECT_FALSE(KTLogin::getSingleton()->isLoggedIn());
    EXPECT_EQ(sentActions(), std::vector<std::string>{"login"});
    EXPECT_EQ(SceneManager::shown(), std::vector<std::string>{"splash"});
}

TEST_F(LaunchTest, ServerVolumesReachThePlayerClampedAndTheBackgroundStopsItsMusic) {
    launch();
    struct Case {
        Value bgm, bgmVolume, sfx, sfxVolume;
        bool musicMuted;
        uint32_t music, effects;
    };
    // Volumes come as numbers or as text and are held within 0 to 100: 80 stays 80, "50" becomes
    // 50, -5 becomes 0, "250" becomes 100, and "abc", which is no number, becomes 0. A switch of 0
    // mutes its side without touching the volume.
    const Case cases[] = {
        {Value(0), Value(80), Value(1), Value("50"), true, 80, 50},
        {Value(1), Value(-5), Value(1), Value("250"), false, 0, 100},
        {Value(1), Value("abc"), Value(0), Value(100.0), false, 0, 100},
    };
    for (const Case& c : cases) {
        controller->handleAudioSettings(Value::dictionary(
            {{Value("BGM"), c.bgm}, {Value("BGM_volume"), c.bgmVolume}, {Value("SFX"), c.sfx}, {Value("SFX_volume"), c.sfxVolume}}));
        // The effects and music player plays by them.
        auto player = KTSoundPlayer::player();
        EXPECT_EQ(player->musicMuted(), c.musicMuted);
        EXPECT_EQ(player->soundEffectMuted(), c.sfx.intValue() == 0);
        EXPECT_EQ(player->musicVolume(), c.music);
        EXPECT_EQ(player->soundEffectVolume(), c.effects);
    }
    // Leaving for the background stops the music it plays.
    const std::string music = Paths::bundleFile("quiet.wav");
    {
        // 100 silent samples, 16-bit mono at 22050 Hz.
        auto le = [](std::ofstream& out, uint32_t v, int bytes) {
            // Writes the lowest byte first, as WAV files need it whatever the machine's own order:
            // 22050 is 0x5622 and goes out as 22 56 00 00 in four bytes.
            for (int i = 0; i < bytes; ++i) out.put(static_cast<char>((v >> (8 * i)) & 0xFF));
        };
        // The surrounding block ends the stream's life, so the file is flushed and closed before
        // the players open it.
        std::ofstream out(music, std::ios::binary);
        out << "RIFF";
        // The RIFF size counts what follows it: 36 bytes of headers and 200 bytes of data, which
        // are 100 samples of two bytes.
        le(out, 36 + 200, 4);
        out << "WAVEfmt ";
        // The format chunk has 16 bytes: PCM, one channel, 22050 samples a second, 22050 * 2 =
        // 44100 bytes a second, 2 bytes per sample frame and 16 bits per sample.
        le(out, 16, 4), le(out, 1, 2), le(out, 1, 2), le(out, 22050, 4), le(out, 44100, 4), le(out, 2, 2), le(out, 16, 2);
        out << "data";
        le(out, 200, 4);
        for (int i = 0; i < 200; ++i) out.put(0);
    }
    std::string error;
    auto intro = KTAudioFilePlayer::playerWithContentsOfURL(music, &error);
    auto looped = KTAudioFilePlayer::playerWithContentsOfURL(music, &error);
    ASSERT_TRUE(intro && looped) << error;
    auto player = KTSoundPlayer::player();
    // The two players are put in place directly, so the test does not depend on music having been
    // started; going to the background must let go of both.
    player->setIntroPlayer(intro);
    player->setLoopPlayer(looped);
    controller->applicationDidEnterBackground();
    EXPECT_FALSE(player->introPlayer());
    EXPECT_FALSE(player->loopPlayer());
    // The sound player is shared and the last case muted the effects, so both switches are put
    // back for the tests that follow.
    player->setMusicMuted(false);
    player->setSoundEffectMuted(false);
}

TEST_F(LaunchTest, SetLangFetchesTheNewVersionsLanguageFile) {
    launch();
    auto table = XRLocalizeDataFactory::sharedLocalizeDataFactory();
    // The version 3 comes from the server and differs from the application's. The table asks for
    // the file of that version in the language it already has and remembers the version.
    controller->identifierDataReceived("setLang", Value::dictionary({{Value("version"), Value("3")}}));
    EXPECT_EQ(cache->asked.back(), XRLocalizeDataFactory::fileURL("3", table->getLanguage()));
    EXPECT_EQ(table->currentVersion(), "3");
}

TEST_F(LaunchTest, ReturningAfterMoreThanTwentySecondsAsksForQuickTips) {
    launch();
    // The shell has taken over the factory's replies.
    auto shell = std::make_shared<datatest::RecordingDelegate>();
    // Replies and life cycle messages now go to this delegate, which records them. That is how the
    // test tells a plain return from one after the interval.
    controller->dataFactory()->assignDelegate(shell);
    controller->applicationDidEnterBackground();
    // Exactly 20 s is not more than 20 s, so this return counts as a plain one; 20.5 s below is
    // past the limit.
    loop.advance(20.0);
    controller->applicationWillEnterForeground();
    loop.runUntilIdle();
    EXPECT_EQ(shell->foreground, 1);
    EXPECT_EQ(shell->foregroundAfterInterval, 0);
    // Coming back early has delivered nothing new, so the last data is still the message from
    // leaving.
    EXPECT_EQ(shell->lastKeys(), std::vector<std::string>{"losing_focus"});  // told when it left

    controller->applicationDidEnterBackground();
    loop.advance(20.5);
    controller->applicationWillEnterForeground();
    loop.runUntilIdle();
    EXPECT_EQ(shell->foreground, 2);
    // A long absence adds to the plain notice and does not replace it: the foreground count goes
    // to 2 and the interval count to 1.
    EXPECT_EQ(shell->foregroundAfterInterval, 1);
    EXPECT_EQ(shell->lastKeys(), std::vector<std::string>{"XRQuickTipsPopup"});
}

TEST_F(LaunchTest, APushWhileActiveChangesOnlyTheBadge) {
    launch();
    // The payload has both a badge and a scene. While the game is active the badge is taken and
    // the scene ignored, so that a push does not pull the player away from what is on screen.
    const Value payload = parseJson(R"({"aps":{"badge":3},"XR":{"d":{"scene":"XRHomeLayer"}}})");
    app::testing::deliverRemoteNotification(payload, app::ApplicationState::Active);
    loop.runUntilIdle();
    EXPECT_EQ(app::SystemServices::applicationIconBadgeNumber(), 3);
    EXPECT_TRUE(transport->sent.empty());

    // Arriving while the game is inactive, the same scene is asked for from the server. This
    // payload has no badge, and the number goes back from 3 to 0.
    app::testing::deliverRemoteNotification(parseJson(R"({"XR":{"d":{"scene":"XRHomeLayer"}}})"),
                                            app::ApplicationState::Inactive);
    loop.runUntilIdle();
    EXPECT_EQ(app::SystemServices::applicationIconBadgeNumber(), 0);
    EXPECT_EQ(sentActions(), std::vector<std::string>{"XRHomeLayer"});
}

TEST_F(LaunchTest, OpenedURLsGoToTheAdProvidersAndAreAnsweredNo) {
    launch();
    // The delegate passes the address on with the application it came from, but answers false.
    EXPECT_FALSE(app::testing::deliverOpenURL("xrgame://open?click_id=42", "other.app"));
    EXPECT_EQ(svc::ServiceLog::callsOf("install-tracker").back(), "open xrgame://open?click_id=42 from=other.app");
}

TEST_F(LaunchTest, APreviousSocialLoginShowsComingSoonAndNothingElse) {
    // The stored kind of login decides how the sequence starts. This one is answered with an
    // alert, so no request is sent and the splash stays.
    UserDefaults::standard().setObjectForKey("previousLogin", Value("FB"));
    launch();
    frames(6.5);
    loop.runUntilIdle();
    EXPECT_EQ(app::AlertCenter::shared().history(),
              std::vector<std::string>{"LOGIN ERROR | Facebook accounts coming soon! | OK"});
    EXPECT_TRUE(transport->sent.empty());
    EXPECT_EQ(SceneManager::shown(), std::vector<std::string>{"splash"});
}

TEST_F(LaunchTest, ALoggedOutPlayerGetsTheLoginScreen) {
    // A player who logged out is not logged in again automatically: the login screen comes first,
    // and the request goes out once the button's handler is called.
    UserDefaults::standard().setObjectForKey("previousLogin", Value("loggedOut"));
    launch();
    frames(6.5);
    loop.runUntilIdle();
    EXPECT_EQ(SceneManager::shown(), (std::vector<std::string>{"splash", "login"}));
    controller->userTappedLogin_iOS();
    EXPECT_EQ(sentActions(), std::vector<std::string>{"login"});
}

TEST_F(LaunchTest, DatabaseVersionsCompareAsNumbers) {
    launch();
    // As text "1.10" sorts before "1.9", and the newer version would be taken for an older one. By
    // parts 10 is greater than 9, so the stored version moves on.
    UserDefaults::standard().setObjectForKey("XR_DB_update_ver", Value("1.9"));
    XRDefines::setAppVersion(std::string("1.10"));
    EXPECT_FALSE(controller->mergeDBIfNeeded(true));  // a fresh copy is already the shipped one
    EXPECT_EQ(UserDefaults::standard().stringForKey("XR_DB_update_ver"), "1.10");
    XRDefines::setAppVersion(std::string("1.9"));
    // Now the application is older than the stored version: no merge takes place, and the stored
    // 1.10 is not turned back to 1.9.
    EXPECT_FALSE(controller->mergeDBIfNeeded(false));
    EXPECT_EQ(UserDefaults::standard().stringForKey("XR_DB_update_ver"), "1.10");

    struct Case {
        const char *a, *b;
        int sign;
    };
    // An empty version is below any number here, and the parts are compared by value, so that 01
    // equals 1.
    for (const Case& c : {Case{"1.10", "1.9", 1}, Case{"2", "10", -1}, Case{"1.0.3", "1.0.3", 0}, Case{"", "1", -1},
                          Case{"1.01", "1.1", 0}}) {
        const int got = shell::compareNumeric(c.a, c.b);
        // Reduces the result to -1, 0 or 1, since what counts is its sign and not its size.
        EXPECT_EQ((got > 0) - (got < 0), c.sign) << c.a << " vs " << c.b;
    }
}

TEST_F(LaunchTest, TheGameCentreHashGoesToTheServerInItsPrintedForm) {
    // The service has to be in place before the launch, as the hash is sent once the wrapper has
    // authenticated this player.
    svc::GameCenter::setCurrent(std::make_shared<svc::LocalGameCenter>(std::string("G:123")));
    launch();
    KTGameKit::gameKit();
    loop.runUntilIdle();
    ASSERT_EQ(sentActions(), std::vector<std::string>{"logged_into_game_kit"});
    const std::string printed = transport->sent[0].second.stringForKey("game_kit_hash");
    // 32 bytes give 64 hex digits in 8 groups of 8; with 7 spaces between them and the two angle
    // brackets that makes 73 characters.
    EXPECT_EQ(printed.size(), 73u);
    EXPECT_EQ(printed, AppController::printedHash(sec::sha256(std::string_view("G:123"))));
    EXPECT_EQ(printed.substr(0, 10), "<" + sec::toHex(sec::sha256(std::string_view("G:123"))).substr(0, 8) + " ");
}

TEST_F(LaunchTest, DeepLinkDataEndsAtItsFirstMissingValue) {
    launch();
    // The data entry ends after the user's name, and the result stops there too: the values under
    // "to" are present but are not sent along.
    controller->handleDeepLinkingData(parseJson(R"({"success":true,"results":{
        "data":{"ktUserId":"k1","ktUserName":"Kay"},"to":{"id":"t","name":"Tee"}}})"));
    // An answer without success sends nothing, so the list below holds one request and not two.
    controller->handleDeepLinkingData(parseJson(R"({"success":false,"results":{"data":{"ktUserId":"k2"}}})"));
    ASSERT_EQ(sentActions(), std::vector<std::string>{"facebook_launched_from_deep_link"});
    EXPECT_EQ(transport->sent[0].second,
              Value::dictionary({{Value("senderKTUserId"), Value("k1")}, {Value("senderKTUserName"), Value("Kay")}}));
}

TEST_F(LaunchTest, ServerErrorsShowOneRateLimitedAlertWhoseButtonShowsTheLoginScreen) {
    launch();
    const Error error("com.quellborn.duskfall", 100, "No connection");
    controller->dataFactoryError(controller->dataFactory().get(), error);
    // The second error follows at once and is held back, so a burst of failures does not stack up
    // alerts.
    controller->dataFactoryError(controller->dataFactory().get(), error);
    EXPECT_EQ(app::AlertCenter::shared().history(), std::vector<std::string>{"Sorry! | No connection | OK"});
    // Button 0 is the alert's single button, OK; pressing it is what brings the login screen.
    ASSERT_TRUE(app::AlertCenter::shared().answer(0));
    EXPECT_EQ(SceneManager::shown(), (std::vector<std::string>{"splash", "login"}));
}

// The layout the game server serves at the path.
std::string servedLayout(const std::string& path) {
    // Reads the layout from the sample script's graphics folder, so the tests using it check the
    // clip names of the layout that is served and not those of a generated one.
    return readTextFile(sampleScript() / "graphics" / path);
}

TEST_F(LaunchTest, AForcedUpdateOpensTheStoreAndAFailedLoginExplainsItself) {
    launch();
    // The layout has to be in the cache before the update screen is shown, because the screen asks
    // for it on its own.
    cache->files[XRLayerBase::graphicsShortUrl() + "intro/popup_update.xml"] = servedLayout("intro/popup_update.xml");
    controller->dataFactoryMustUpdateUrl("", Value("https://store.test/app"));
    EXPECT_EQ(SceneManager::shown().back(), "mustUpdate https://store.test/app");
    frames(0.5);  // the fade ends
    auto update = shownScene<XRUpdateApp>();
    ASSERT_TRUE(update);
    auto button = std::dynamic_pointer_cast<KTMovieClip>(update->mV()->getChildByNameSequence("popup|update_btn"));
    ASSERT_TRUE(button);
    // The touch goes through the layout like a finger's. Tapped means that the button was reached,
    // which calling its handler directly would not show.
    EXPECT_EQ(xrtest::touchClip(button).kind, xrtest::TouchOutcome::Tapped);
    EXPECT_EQ(app::SystemServices::openedURLs(), std::vector<std::string>{"https://store.test/app"});

    // An error without a message still has to tell the player something, so a general text takes
    // its place.
    controller->dataFactoryLoginFailedWithError(Error());
    EXPECT_EQ(app::AlertCenter::shared().history().back(), "LOGIN ERROR | An error occurred during login. | OK");
}

// After a log out the start shows the login screen, whose button a finger
// reaches and which logs in again.
TEST_F(LaunchTest, TheLoginScreenShowsItsTitleImageAndItsButtonLogsIn) {
    UserDefaults::standard().setObjectForKey("previousLogin", Value("loggedOut"));
    launch();
    // Stored after the launch but before the splash ends, since the login screen asks for its
    // layout as soon as it is shown.
    cache->files[XRLayerBase::graphicsShortUrl() + XRLoginLayer::loginXML()] = servedLayout(XRLoginLayer::loginXML());
    frames(6.5);
    auto screen = shownScene<XRLoginLayer>();
    ASSERT_TRUE(screen);
    frames(0.5);  // the fade ends
    auto bg = std::dynamic_pointer_cast<KTMovieClip>(screen->mV()->getChildByName("bg"));
    ASSERT_TRUE(bg);
    EXPECT_TRUE(bg->getChildByName("bg_img"));
    auto button = std::dynamic_pointer_cast<KTMovieClip>(screen->mV()->getChildByName("iphone_btn"));
    ASSERT_TRUE(button);
    EXPECT_EQ(shell::labelText(button->getChildByNameSequence("btn|txt")), "iOS Login");
    EXPECT_EQ(xrtest::touchClip(button).kind, xrtest::TouchOutcome::Tapped);
    loop.runUntilIdle();
    EXPECT_EQ(sentActions(), std::vector<std::string>{"login"});
    // The stored value was loggedOut; the tap replaces it, so that the next launch logs in by
    // itself again.
    EXPECT_EQ(UserDefaults::standard().stringForKey("previousLogin"), "iOS");
}

// The login screen's title picture covers the whole screen, as the splash's
// pictures do, whatever the screen: the picture's scale and the scene
// manager's scaling of the scene together give the screen's size.
TEST_F(LaunchTest, TheLoginTitleImageCoversTheWholeScreen) {
    // A view without a window that only reports its size in pixels, which is enough for the
    // director to work out the screen.
    struct SizedView : sg::View {
        sg::Size pixels;
        explicit SizedView(sg::Size p) : pixels(p) {}
        sg::Size sizeInPixels() const override { return pixels; }
    };
    struct Case {
        const char* name;
        app::DeviceIdiom idiom;
        float width, height, contentScale;
    };
    const Case cases[] = {
        {"phone", app::DeviceIdiom::Phone, 320, 480, 1},
        {"retina phone", app::DeviceIdiom::Phone, 320, 480, 2},
        {"tablet", app::DeviceIdiom::Tablet, 768, 1024, 1},
        {"retina tablet", app::DeviceIdiom::Tablet, 768, 1024, 2},
    };
    auto& director = sg::Director::shared();
    // Sets the shared director's scale back at the end of the test, also when an ASSERT in the
    // loop leaves it early.
    struct ScaleBack {
        ~ScaleBack() { sg::Director::shared().setContentScaleFactor(1); }
    } scaleBack;
    SceneManager::install();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setDevice(c.idiom, c.width, c.height);
        director.setContentScaleFactor(c.contentScale);
        // The view is measured in pixels and the layout in points, so the point size is multiplied
        // by the content scale: a retina tablet has 1536 by 2048 pixels for 768 by 1024 points.
        director.setView(std::make_shared<SizedView>(sg::Size(c.width * c.contentScale, c.height * c.contentScale)));
        // The factors depend on the device, so they are worked out again for each case, after the
        // device is set and before the screen is built.
        KTConstants::initIpadScaleFactorsPreservingRatio(false);  // as the launch sets them
        KTLibrary::setUseTabletAssets(c.idiom == app::DeviceIdiom::Tablet);
        cache->files[XRLayerBase::graphicsShortUrl() + XRLoginLayer::loginXML()] = servedLayout(XRLoginLayer::loginXML());
        SceneManager::showLogin();
        auto screen = shownScene<XRLoginLayer>();
        ASSERT_TRUE(screen);
        frames(0.2);
        auto image = std::dynamic_pointer_cast<sg::Sprite>(screen->mV()->getChildByNameSequence("bg|bg_img"));
        ASSERT_TRUE(image);
        const sg::Size size = image->contentSize();
        // Two opposite corners go through all the transforms above the picture, which brings in
        // its own scale and the scene's. The smaller and larger of each coordinate are compared,
        // so a flipped axis does not matter, with one point allowed for rounding.
        const sg::Point a = image->convertToWorldSpace({0, 0});
        const sg::Point b = image->convertToWorldSpace({size.width, size.height});
        EXPECT_NEAR(std::min(a.x, b.x), 0, 1);
        EXPECT_NEAR(std::min(a.y, b.y), 0, 1);
        EXPECT_NEAR(std::max(a.x, b.x), c.width, 1);
        EXPECT_NEAR(std::max(a.y, b.y), c.height, 1);
    }
}

TEST_F(LaunchTest, TheSceneManagerScalesAndFadesEachStartSceneItsOwnWay) {
    // A tablet is used because the scene manager's scaling differs from 1 there and can be seen in
    // the node's scale.
    setDevice(app::DeviceIdiom::Tablet, 768, 1024);
    KTConstants::initIpadScaleFactorsPreservingRatio(false);  // as the launch sets them
    SceneManager::install();
    sg::NodePtr intro = sg::Layer::create(), shellNode = sg::Layer::create();
    // Plain layers stand in for the intro and the shell, whose own loading has no part in this
    // test; the scaling and fading are done by the scene manager.
    SceneManager::setIntroBuilder([&](const auto&, unsigned, const Value&) { return intro; });
    SceneManager::setPersistentUIBuilder([&](const auto&) { return shellNode; });
    struct Case {
        const char* name;
        std::function<sg::NodePtr()> show;
        bool scaled, faded;
    };
    const Case cases[] = {
        {"splash", [] { return sg::NodePtr(SceneManager::showSplashScene()); }, false, false},
        {"login", [] { return sg::NodePtr(SceneManager::showLogin()); }, true, false},
        {"intro", [] { return SceneManager::showIntroWithMaxNameLengthWithStartHeroes(nullptr, 12, Value::array()); }, true, true},
        {"shell", [] { return SceneManager::showPersistentUI(nullptr); }, true, true},
        {"update", [] { return sg::NodePtr(SceneManager::showMustUpdateWithUrl(nullptr, "https://store.test/app")); }, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto node = c.show();
        ASSERT_TRUE(node);
        EXPECT_EQ(node->scaleX() != 1.0f, c.scaled);
        // Looked at before a frame runs, while the new scene is still waiting. A faded scene waits
        // inside a transition, and the others wait as themselves.
        auto transition = std::dynamic_pointer_cast<sg::TransitionFade>(sg::Director::shared().nextScene());
        EXPECT_EQ(transition != nullptr, c.faded);
        if (transition) EXPECT_FLOAT_EQ(transition->duration(), SceneManager::kFadeTime);
        frames(0.5);  // the fade ends
    }
    // The builders outlive the test and refer to its local variables, so they have to be removed
    // before those are gone.
    SceneManager::setIntroBuilder(nullptr);
    SceneManager::setPersistentUIBuilder(nullptr);
}

TEST_F(LaunchTest, AnUpdateTakesTheShippedCacheDatabaseOnceAndTheUncacheQueueIsCleared) {
    namespace fs = std::filesystem;
    const fs::path bundle = Paths::bundle();
    for (const char* name : {"ui/a.png", "ui/c.png"}) {
        fs::create_directories((bundle / "graphics" / name).parent_path());
        std::ofstream(bundle / "graphics" / name) << name;
    }
    std::string error;
    // Builds the shipped database from the files just written, so it knows a.png and c.png; a
    // negative result means failure.
    ASSERT_GE(KTCacheDatabaseFile::buildShipped(bundle.string(), "graphics", (bundle / "XRDatabase.sqlite").string(), &error), 0)
        << error;
    // The writable copy an earlier version of the game left: it knows another file.
    const fs::path earlier = fs::path(Paths::caches()) / "earlier";
    fs::create_directories(earlier / "graphics/ui");
    std::ofstream(earlier / "graphics/ui/old.png") << "old";
    const fs::path writable = Paths::documentsFile("XRDatabase.sqlite");
    fs::create_directories(writable.parent_path());
    auto leaveOlderCopy = [&] {
        // The old file is removed first, so that the copy knows old.png alone and nothing is left
        // from the database that was there.
        fs::remove(writable);
        ASSERT_GE(KTCacheDatabaseFile::buildShipped(earlier.string(), "graphics", writable.string(), &error), 0) << error;
    };
    leaveOlderCopy();
    UserDefaults& defaults = UserDefaults::standard();
    // An earlier version than the application's is what makes the launch exchange the writable
    // copy.
    defaults.setObjectForKey("XR_DB_update_ver", Value("2.4.9"));
    const std::string graphics = XRDefines::fixedGraphicsUrl();
    // The first entry names a file to forget. The second is no dictionary and has to be passed
    // over without stopping the clearing, after which the whole queue is removed.
    defaults.setObjectForKey("UNCACHE_QUEUE",
                             Value::dictionary({{"one", Value::dictionary({{"img", graphics + "ui/a.png"}})},
                                                {"two", Value("not an entry")}}));
    auto known = [&](const char* name) {
        // The database is keyed by full address, so the short name is put behind the graphics
        // address that the queue entry uses too.
        return KTDatabase::database()->legacyURLCacheDBRead(graphics + name).has_value();
    };

    launch();
    EXPECT_EQ(defaults.stringForKey("XR_DB_update_ver"), datatest::kVersion);
    EXPECT_TRUE(defaults.objectForKey("UNCACHE_QUEUE").isAbsent());
    // The exchange may finish after launch() has returned, so the test waits up to 5 s. Finding
    // c.png first matters: the older copy does not know a.png either, so its absence below would
    // prove nothing by itself.
    loop.runUntil([&] { return known("ui/c.png"); }, 5.0);
    EXPECT_TRUE(known("ui/c.png"));  // the shipped database took the older copy's place
    EXPECT_FALSE(known("ui/old.png"));
    loop.runUntil([&] { return !known("ui/a.png"); }, 5.0);
    EXPECT_FALSE(known("ui/a.png"));  // and the queued entry was cleared from it

    // Back in the foreground on the same version: the writable copy stays.
    controller->applicationDidEnterBackground();
    // The older copy is put back while the game is in the background. The stored version now
    // equals the application's, so old.png must still be known after the return.
    leaveOlderCopy();
    controller->applicationWillEnterForeground();
    loop.runUntil([&] { return known("ui/old.png"); }, 5.0);
    EXPECT_TRUE(known("ui/old.png"));
    EXPECT_FALSE(known("ui/c.png"));
}

TEST_F(LaunchTest, ThePlatformsLifeCycleReachesTheDirectorTheServicesAndTheCaches) {
    controller = make<AppController>();
    // Drives the delegate through the platform's calls in their usual order, where the other tests
    // call single methods of the controller.
    app::LifeCycle life(*controller);
    life.launched();  // launches, then becomes active
    // The factory is there only after the launch, so the transport is set at this point; later
    // requests are recorded and do not go out.
    controller->dataFactory()->setJsonClass(transport);
    auto& director = sg::Director::shared();
    // A scene that was handed to the director becomes the running one when a frame is drawn;
    // without this there would be none to check.
    director.drawScene(0);
    ASSERT_NE(director.runningScene(), nullptr);
    EXPECT_EQ(svc::ServiceLog::callsOf("app-open-tracker"), std::vector<std::string>{"app-open"});

    life.focusLost();
    EXPECT_TRUE(director.isPaused());
    // Clears the calls of the launch, so that the ones below can only come from getting the focus
    // back.
    svc::ServiceLog::clear();
    life.focusGained();
    EXPECT_FALSE(director.isPaused());
    EXPECT_EQ(svc::ServiceLog::callsOf("app-open-tracker"), std::vector<std::string>{"app-open"});
    EXPECT_EQ(svc::ServiceLog::callsOf("ad-network").size(), 1u);  // a new session

    // A memory warning drops the libraries nothing else holds.
    auto cache = KTLibraryCache::libraryCache();
    auto library = KTLibrary::libraryWithFilename("graphics/warned.xml");
    cache->addLibrary(library);
    ASSERT_EQ(cache->getLibraryForKey("graphics/warned.xml"), library);
    // The test's own reference has to go first, as a library that is still held elsewhere would
    // survive the warning.
    library.reset();
    life.memoryWarning();
    EXPECT_EQ(cache->getLibraryForKey("graphics/warned.xml"), nullptr);

    // After the clock changed, the next frame does not count the jump.
    director.setNextDeltaTimeZero(false);
    life.significantTimeChange();
    EXPECT_TRUE(director.isNextDeltaTimeZero());

    life.terminate();
    // Ending the application leaves the shared director without a running scene.
    EXPECT_EQ(director.runningScene(), nullptr);
}
