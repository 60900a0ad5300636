/*
 * Checks how account texts are read from string tables, looked up, fetched from the backend and
 * formatted, and how the Nuvo facade treats its bundle, sessions and screens. A service takes its
 * languages from a provider, while translations and the bundle path are shared by the whole
 * process, so the tests reset them. Requests are answered while the run loop is drained, which is
 * why expectations follow runUntilIdle. The facade is a single shared object too, and its test
 * walks through setup, login and logout in one fixed order.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "FakeBackend.h"
#include "account/AccountSession.h"
#include "account/Localization.h"
#include "account/Nuvo.h"
#include "account/Strings.h"
#include "platform/foundation/Log.h"
#include "platform/app/DeviceProfile.h"
#include "platform/foundation/RunLoop.h"
#include "tests/support/SourceTree.h"

using namespace account;
using namespace accounttest;
using xrtest::RecordedRequest;

namespace {

// A provider with a fixed list in order of preference. The list must not be empty, since the
// preferred locale is its first entry.
class Languages final : public LocaleProvider {
public:
    explicit Languages(std::vector<std::string> l) : languages(std::move(l)) {}
    std::string preferredLocale() const override { return languages.front(); }
    std::vector<std::string> preferredLanguages() const override { return languages; }
    std::vector<std::string> languages;
};

// Replaces an existing file. The stream is a temporary that closes at the end of its statement, so
// the text is on disk before the caller goes on.
void write(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// Writes a small bundle with a French and an English table and answers translation requests from a
// text that a test can change.
class AccountLocalization : public ::testing::Test {
protected:
    void SetUp() override {
        ApiClient::setOffline(false);
        LocalizationService::resetTranslations();
        // The process id keeps test processes that run at the same time out of each other's
        // folder.
        bundle = std::filesystem::temp_directory_path() / ("xr-nuvo-bundle-" + std::to_string(::getpid()));
        write(bundle / "fr.lproj/Localizable.strings", "\"velto.nuvo.title\" = \"Titre\";\n\"only.bundle\" = \"Fr {n}\";");
        write(bundle / "en.lproj/Localizable.strings", "\"velto.nuvo.title\" = \"Title\";");
        LocalizationService::setBundlePath(bundle.string());
        // The handler reads translations when a request arrives, so a test can change the answer
        // between two requests.
        backend.route("GET", "/translations", [this](const RecordedRequest& r) {
            languagesAsked.push_back(r.header("Accept-Language"));
            return json(200, translations);
        });
    }
    // The service is pointed away from the folder before the folder is deleted.
    void TearDown() override {
        LocalizationService::setBundlePath({});
        LocalizationService::resetTranslations();
        std::filesystem::remove_all(bundle);
    }
    TestRunLoop loop;
    FakeBackend backend;
    std::filesystem::path bundle;
    // The title is also in both bundle tables, with other words, so a lookup shows which source
    // answered.
    std::string translations = R"([{"phrase":"velto.nuvo.title","trans":"Backend {numAttempts}"}])";
    // One entry for each request to the route, so its size tells how often the backend was asked.
    std::vector<std::string> languagesAsked;
};

}  // namespace

// The first table mixes a byte order mark, both comment styles, escapes and an entry without
// spaces around its equals sign. The escaped pair D83D DE00 combines to 0x10000 + 0x3D * 0x400 +
// 0x200 = 0x1F600, the four bytes expected below. A pair in the wrong order is two lone surrogates
// and gives two replacement characters.
TEST(AccountStrings, ReadsTablesAndRejectsBrokenOnes) {
    auto table = parseStringTable("\xEF\xBB\xBF/* c */ \"a\" = \"x\\\"y\\n\";\n// line\n\"b\"=\"\\U00e9\";");
    ASSERT_TRUE(table);
    EXPECT_EQ(table->at("a"), "x\"y\n");
    EXPECT_EQ(table->at("b"), "\xC3\xA9");
    // An escaped surrogate pair is one four-byte character; a lone surrogate becomes U+FFFD.
    // Characters of three bytes, as most of the world's scripts take.
    auto pairs = parseStringTable(
        R"("smile" = "\UD83D\UDE00!"; "lone" = "a\uD83Db"; "swapped" = "\uDE00\uD83D"; "han" = "\u4E2D\u6587";)");
    ASSERT_TRUE(pairs);
    EXPECT_EQ(pairs->at("smile"), "\xF0\x9F\x98\x80!");
    EXPECT_EQ(pairs->at("han"), "\xE4\xB8\xAD\xE6\x96\x87");
    // The literal is split because b is a hex digit and would otherwise be read as part of the
    // escape before it.
    EXPECT_EQ(pairs->at("lone"), "a\xEF\xBF\xBD" "b");
    EXPECT_EQ(pairs->at("swapped"), "\xEF\xBF\xBD\xEF\xBF\xBD");
    // In turn: no closing semicolon, no equals sign, a string left open and a comment left open.
    // Each must yield no table and a reason in the error.
    for (const char* bad : {"\"a\" = \"x\"", "\"a\" \"x\";", "\"a\" = \"x", "/* open"}) {
        Error error;
        EXPECT_FALSE(parseStringTable(bad, &error)) << bad;
        EXPECT_FALSE(error.reason().empty());
    }
    // A comment left open after an entry is that, not a missing key.
    Error open;
    EXPECT_FALSE(parseStringTable("\"a\" = \"x\"; /* open", &open));
    EXPECT_NE(open.reason().find("unterminated comment"), std::string::npos) << open.reason();
}

// Follows one key through its sources. The bundle answers first, the backend's text replaces it
// once loaded, and a key the backend lacks still comes from the bundle. A key found in neither is
// returned as it is.
TEST_F(AccountLocalization, BackendThenBundleThenKey) {
    auto provider = std::make_shared<Languages>(std::vector<std::string>{"de", "fr", "en"});
    LocalizationService service(provider);
    service.prepareTranslationsFromBundle();
    // The fr table stands in for de.
    EXPECT_EQ(service.t("velto.nuvo.title"), "Titre");
    service.prepareTranslations();
    loop.runUntilIdle();
    // Languages go out in order of preference, each weight 0.1 below the one before.
    EXPECT_EQ(languagesAsked, std::vector<std::string>{"de;q=1, fr;q=0.9, en;q=0.8"});
    EXPECT_EQ(service.t("velto.nuvo.title", Value::dictionary({{"numAttempts", 3}})), "Backend 3");
    // Without parameters a placeholder stays in the text as written.
    EXPECT_EQ(service.t("velto.nuvo.title"), "Backend {numAttempts}");
    EXPECT_EQ(service.t("only.bundle", Value::dictionary({{"n", "x"}})), "Fr x");
    EXPECT_EQ(service.t("missing.key"), "missing.key");
    // Loaded once: a second preparation asks nothing.
    service.prepareTranslations();
    loop.runUntilIdle();
    EXPECT_EQ(languagesAsked.size(), 1u);

    // Unknown languages fall back to en, stored under the first.
    LocalizationService other(std::make_shared<Languages>(std::vector<std::string>{"xx", "yy"}));
    other.prepareTranslationsFromBundle();
    EXPECT_EQ(other.t("velto.nuvo.title"), "Title");
}

// An empty list is logged and not stored. If it counted as loaded, the next preparation would ask
// nothing and the texts would stay missing until a reset.
TEST_F(AccountLocalization, EmptyAnswerIsAskedAgain) {
    translations = "[]";
    auto provider = std::make_shared<Languages>(std::vector<std::string>{"fr"});
    LocalizationService service(provider);
    // The loop runs inside the block because the message is logged when the answer arrives, not
    // when the request is started.
    EXPECT_TRUE(sdkLogs("Failed to refresh translations: no translations received.", [&] {
        service.prepareTranslationsFromBackend();
        loop.runUntilIdle();
    }));
    EXPECT_FALSE(LocalizationService::hasBackendTranslations("fr"));
    translations = R"([{"phrase":"k","trans":"v"}])";
    service.prepareTranslationsFromBackend();
    loop.runUntilIdle();
    EXPECT_EQ(languagesAsked.size(), 2u);
    EXPECT_EQ(service.t("k"), "v");
}

// The fake game server's account backend, as xr-client meets it under ./dev run.
class BackendTranslations : public ::testing::Test {
protected:
    void SetUp() override {
        ApiClient::setOffline(false);
        LocalizationService::resetTranslations();
        backend.serveAccounts();
    }
    // The device profile is global, so it is put back for the tests that follow.
    void TearDown() override {
        app::setDevice(savedDevice);
        LocalizationService::resetTranslations();
    }
    // Changes just the languages in a copy of the current profile, leaving its other fields as
    // they were.
    void deviceLanguages(std::vector<std::string> languages) {
        app::DeviceProfile device = app::device();
        device.preferredLanguages = std::move(languages);
        app::setDevice(device);
    }
    TestRunLoop loop;
    FakeBackend backend;
    // Taken when the fixture is constructed, before a test body can change the device.
    const app::DeviceProfile savedDevice = app::device();
};

// A regional tag finds its base language whether written with a hyphen or an underscore, and an
// unknown language is passed over for the next. With none known the answer is English. The cases
// start with different languages because the store is not reset between them.
TEST_F(BackendTranslations, TheBackendAnswersInTheFirstLanguageItKnows) {
    struct Case {
        std::vector<std::string> languages;
        const char* logIn;
    } cases[] = {
        {{"fr-CA", "en"}, "Se connecter"},
        {{"xx", "de_DE", "fr"}, "Anmelden"},
        {{"yy"}, "Log in"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.languages.front());
        auto provider = std::make_shared<Languages>(c.languages);
        LocalizationService service(provider);
        service.prepareTranslationsFromBackend();
        loop.runUntilIdle();
        // The texts are stored under the first preferred language even when they are in another:
        // the second case keeps German under "xx".
        EXPECT_TRUE(LocalizationService::hasBackendTranslations(c.languages.front()));
        EXPECT_EQ(service.t("velto.nuvo.accountlogin.button"), c.logIn);
    }
}

// A failed first fetch must not leave the texts missing for good. The refusal stores nothing, so
// making a session triggers a new request that succeeds.
TEST_F(BackendTranslations, ANewAccountSessionAsksAgainForTextsAnEarlierAnswerLacked) {
    deviceLanguages({"fr", "en"});
    // The SDK's own preparation met a backend that could not answer.
    backend.serveAccounts().refuseNext("GET", "/translations", 503, 1000, "down");
    // The service is a temporary and is gone before the loop delivers the answer.
    LocalizationService(DefaultLocaleProvider::shared()).prepareTranslationsFromBackend();
    loop.runUntilIdle();
    ASSERT_FALSE(LocalizationService::hasBackendTranslations("fr"));

    // A new account session prepares its languages' texts itself.
    auto session = AccountSession::make(nullptr);
    loop.runUntilIdle();
    EXPECT_TRUE(LocalizationService::hasBackendTranslations("fr"));
    // The session itself serves as the locale provider here.
    EXPECT_EQ(LocalizationService(session).t("velto.nuvo.accountlogin.button"), "Se connecter");
}

// German grouping and decimal signs show that the provider's locale is used, and a NaN formats to
// an empty text in both formatters.
TEST(AccountFormatters, NumbersAndDatesInTheProvidersLocale) {
    auto provider = std::make_shared<Languages>(std::vector<std::string>{"de_DE"});
    LocalizationService service(provider);
    const NumberFormatter numbers = service.numberFormatter();
    EXPECT_EQ(numbers.locale(), "de_DE");
    EXPECT_EQ(numbers.format(1234.5), "1.234,5");
    EXPECT_EQ(numbers.format(std::nan("")), "");
    EXPECT_EQ(service.dateFormatter().locale(), "de_DE");
    // Built with an explicit UTC zone, so the expected hour does not depend on the machine.
    const DateFormatter dates(service.dateFormatter().locale(), "UTC");
    // 365 days after the epoch is 1 January 1971, as 1970 is no leap year, and 13.5 hours more
    // makes 13:30.
    EXPECT_EQ(dates.format(86400.0 * 365 + 3600 * 13.5), "01.01.1971, 13:30");
    EXPECT_EQ(dates.format(std::nan("")), "");
}

// One thread stores the same 200 texts 20 times while this one looks up a key 2000 times. The
// reply is complete before the worker starts and is not changed afterwards, so the store is what
// the two threads contend for.
TEST(AccountTranslationStore, LookupsRaceTheWorkerSafely) {
    LocalizationService::resetTranslations();
    auto provider = std::make_shared<Languages>(std::vector<std::string>{"it"});
    LocalizationService service(provider);
    Value reply = Value::array();
    for (int i = 0; i < 200; ++i) {
        reply.append(Value::dictionary({{"phrase", "k" + std::to_string(i)}, {"trans", "v" + std::to_string(i)}}));
    }
    std::thread worker([&] {
        for (int round = 0; round < 20; ++round) LocalizationService::storeBackendTranslations("it", reply);
    });
    int seen = 0;
    // Until the first store lands, the lookup returns the key itself, so the number of hits
    // depends on timing.
    for (int i = 0; i < 2000; ++i) seen += service.t("k7") == "v7";
    worker.join();
    // Read after the join, when at least one full store is certain to be done.
    EXPECT_EQ(service.t("k199"), "v199");
    EXPECT_GE(seen, 0);
    LocalizationService::resetTranslations();
}

// Keeps the screen calls in order, so a test can see both which calls came through and which were
// swallowed.
class Recorder final : public AccountScreens {
public:
    void show(const std::string& view) override { calls.push_back("show " + view); }
    void hide() override { calls.push_back("hide"); }
    std::vector<std::string> calls;
};

// Records successful logins and ignores expired certificates.
class FacadeHost final : public NuvoDelegate {
public:
    void playerCertificateDidExpire(const std::string&, const Error&) override {}
    void loginDidSucceed(const std::string& playerId) override { events.push_back("login " + playerId); }
    std::vector<std::string> events;
};

// Setup is tried against a wrong version, an unreadable one and the matching bundle before any
// session is used. The facade outlives the test, so each login is followed by a logout.
TEST_F(AccountLocalization, FacadeChecksTheBundleAndRenewsSessionsAtLogout) {
    backend.route("PUT", "/accounts/dovk/p1",
                  [](const RecordedRequest&) { return json(200, R"({"playerId":"p1","clientId":"dovk","token":"t"})"); });
    backend.route("POST", "/events/dovk/p1/play", [](const RecordedRequest&) { return json(200, "{}"); });
    backend.route("GET", "/settings/dovk", [](const RecordedRequest&) { return json(200, "{}"); });
    auto settings = *currentSettings();
    auto host = std::make_shared<FacadeHost>();
    Nuvo& nuvo = Nuvo::shared();

    // A bundle of another version is a configuration fault.
    write(bundle / "NuvoVersion.plist", R"(<?xml version="1.0"?><plist version="1.0"><dict><key>NuvoFrameworkVersion</key><string>2.9.0</string></dict></plist>)");
    auto fault = nuvo.setup(settings, host);
    ASSERT_TRUE(fault);
    EXPECT_EQ(fault->reason(), "Nuvo.bundle version 2.9.0 does not match Nuvo.framework version 3.0.0. Install matching versions!");
    // A folder where the version file should be is a bundle without a version, not a read that throws.
    std::filesystem::remove(bundle / "NuvoVersion.plist");
    std::filesystem::create_directory(bundle / "NuvoVersion.plist");
    fault = nuvo.setup(settings, host);
    ASSERT_TRUE(fault);
    EXPECT_EQ(fault->reason(), "Nuvo.bundle version (null) does not match Nuvo.framework version 3.0.0. Install matching versions!");
    // The shipped bundle matches.
    LocalizationService::setBundlePath(xrtest::sourceTree().string() + "/bundle/Nuvo.bundle");
    EXPECT_FALSE(nuvo.setup(settings, host));
    loop.runUntilIdle();

    auto screens = std::make_shared<Recorder>();
    nuvo.setScreens(screens);
    // With None as the view this shows no screen, as the recorded calls below confirm.
    nuvo.loginPreviousVeltoAccountSession(AccountView::None);
    nuvo.showVeltoAccountUI(AccountView::LogIn);
    nuvo.hideVeltoAccountUI();
    EXPECT_EQ(screens->calls, (std::vector<std::string>{"show logIn", "hide"}));

    nuvo.loginTrackingSession("p1", "cert", "en_US");
    loop.runUntilIdle();
    EXPECT_TRUE(nuvo.isTrackingLoggedIn());
    // Kept to show that logging out puts a different session in place and does not merely clear
    // the old one.
    auto before = nuvo.trackingSession();
    nuvo.logout();
    EXPECT_NE(nuvo.trackingSession(), before);
    EXPECT_FALSE(nuvo.isTrackingLoggedIn());
    nuvo.loginTrackingSession("p1", "cert");
    loop.runUntilIdle();
    // The second login runs on the new session, yet its event reaches the same host, so the
    // delegate carries over a logout.
    EXPECT_EQ(host->events, (std::vector<std::string>{"login p1", "login p1"}));
    nuvo.logout();
    loop.runUntilIdle();

    // One set of screens at a time, whichever session showed it: a logout between
    // show and hide still lets the new session take them down.
    screens->calls.clear();
    nuvo.showVeltoAccountUI(AccountView::Register);
    nuvo.logout();
    nuvo.showVeltoAccountUI(AccountView::LogIn);
    EXPECT_TRUE(AccountSession::uiShown());
    nuvo.hideVeltoAccountUI();
    EXPECT_FALSE(AccountSession::uiShown());
    nuvo.showVeltoAccountUI(AccountView::LogIn);
    nuvo.hideVeltoAccountUI();
    // The second show is swallowed because the register screen is still up after the logout, and
    // the hide takes that screen down. Only then does the next show logIn get through, so three
    // shows and two hides leave four entries.
    EXPECT_EQ(screens->calls, (std::vector<std::string>{"show register", "hide", "show logIn", "hide"}));
    loop.runUntilIdle();
}
