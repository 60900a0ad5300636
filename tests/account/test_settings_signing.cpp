/*
 * Checks the account library below its screens: building settings from an options dictionary,
 * cutting and redacting log lines, limiting retries, classifying errors and signing requests. Most
 * tests hand literal input to one function and compare the exact result. The others work through
 * state shared by the whole process, namely the log sink and its enabled flag, the current
 * settings and the nonce source, and clear it again at their end, since a later test would
 * otherwise inherit it. The last test joins the parts: parsed settings become the current ones,
 * and the serializer signs with them.
 */
#include <gtest/gtest.h>

#include "account/Errors.h"
#include "account/RequestSerializer.h"
#include "account/Settings.h"
#include "platform/foundation/Log.h"
#include "platform/net/Http.h"

using namespace account;

TEST(AccountSettings, OptionsGiveUrlEnvironmentOrNamedFault) {
    // Both hosts are spelled out so that a row choosing one by environment compares with known
    // text and not with the built-in defaults.
    const Value prodHosts = Value::dictionary({{"ProductionUrl", "https://p.example.invalid"},
                                               {"SandboxUrl", "https://s.example.invalid"}});
    // Works on a copy, because the keys added for one row must not show up in prodHosts, which the
    // "neither" row uses as it is.
    auto with = [&](std::initializer_list<std::pair<Value, Value>> extra) {
        Value o = prodHosts.copy();
        for (const auto& [k, v] : extra) o.setObjectForKey(k, v);
        return o;
    };
    // A row names either a url and an env or a fault; a null fault marks success. One trailing
    // slash is dropped, so two leave one. A HoxaUrl beats the address that Env would select, and
    // Env beats nothing else: without it the environment is reported as production.
    struct Case {
        const char* name;
        Value options;
        const char* url;
        const char* env;
        const char* fault;
    } cases[] = {
        {"sandbox by name", with({{"Env", "sandbox"}}), "https://s.example.invalid", "sandbox", nullptr},
        {"production URL with a slash", with({{"HoxaUrl", "https://p.example.invalid/"}}), "https://p.example.invalid",
         "production", nullptr},
        {"unknown URL counts as production", with({{"HoxaUrl", "https://other.invalid"}}), "https://other.invalid",
         "production", nullptr},
        {"URL overrides the environment's", with({{"Env", "production"}, {"HoxaUrl", "https://x.invalid"}}),
         "https://x.invalid", "production", nullptr},
        {"double slash loses one", with({{"HoxaUrl", "https://x.invalid//"}}), "https://x.invalid/", "production",
         nullptr},
        {"unknown environment", with({{"Env", "staging"}}), nullptr, nullptr, "Invalid HOXA Environment"},
        {"neither", prodHosts, nullptr, nullptr, "HoxaUrlInvalid"},
        {"empty URL", with({{"HoxaUrl", ""}}), nullptr, nullptr, "HoxaUrlInvalid"},
        {"no dictionary", Value(), nullptr, nullptr, "Missing configuration"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Error error;
        auto s = Settings::fromOptions(c.options, &error);
        if (c.fault) {
            EXPECT_FALSE(s);
            EXPECT_EQ(error.description(), c.fault);
        } else {
            // Stops the test here on failure, as the next two lines dereference s.
            ASSERT_TRUE(s);
            EXPECT_EQ(s->hoxaUrl, c.url);
            EXPECT_EQ(s->environment, c.env);
        }
    }
    Error error;
    Settings::fromOptions(with({{"Env", "staging"}}), &error);
    // The reason quotes the refused name and lists the accepted ones, while the description
    // compared in the loop is a fixed short text.
    EXPECT_EQ(error.reason(), "'staging' is not a valid environment.  Expected one of: production, sandbox");
    // The defaults are reserved names that cannot resolve.
    auto s = Settings::fromOptions(Value::dictionary({{"Env", "production"}}));
    ASSERT_TRUE(s);
    EXPECT_NE(s->hoxaUrl.find(".invalid"), std::string::npos);
}

TEST(AccountSettings, HeadersAreFlattenedAndEncoded) {
    // Each pair becomes name/value and a space, the last one too. A space inside a value turns
    // into %20, so a bare space can only separate pairs.
    EXPECT_EQ(Settings::flattenHeader({{"model", "a,b c"}, {"veltoNuvo", "3.0.0"}}), "model/a%2Cb%20c veltoNuvo/3.0.0 ");
    // No character of this input survives. JavaScript's encodeURIComponent, for comparison, would
    // leave !, *, the apostrophe and the parentheses alone.
    EXPECT_EQ(Settings::percentEncoded(":/?&=;+!@#$()',*"), "%3A%2F%3F%26%3D%3B%2B%21%40%23%24%28%29%27%2C%2A");
    auto s = Settings::fromOptions(Value::dictionary({{"HoxaUrl", "https://x.invalid"}}));
    ASSERT_TRUE(s);
    // rfind with position 0 can match only at the very start, so this is a starts-with check.
    EXPECT_EQ(s->userAgent.rfind("veltoNuvo/3.0.0 platform/ios ", 0), 0u) << s->userAgent;
    // The value comes first and the name second, the reverse of how they appear in the user agent.
    s->setUserAgentValue("My Game", "app");
    EXPECT_NE(s->userAgent.find("app/My%20Game "), std::string::npos);
}

TEST(AccountLogger, SilentUntilEnabledTruncatesAndRedacts) {
    std::vector<std::string> lines;
    // The sink holds a reference to lines, so it has to be cleared before the vector goes out of
    // scope.
    setLogSink([&](LogLevel, const std::string& line) { lines.push_back(line); });
    Logger& logger = Logger::shared();
    logger.setEnabled(false);
    logger.log("hidden");
    EXPECT_TRUE(lines.empty());
    logger.setEnabled(true);
    // 2048 characters is the longest message kept whole; the next call, one longer, keeps its
    // first 2048 and gets the marker.
    logger.log(std::string(2048, 'a'));
    logger.log(std::string(2049, 'b'));
    // The limit counts characters: 2048 two-byte ones stay whole, the 2049th goes.
    std::string accents;
    // C3 A9 is one character in UTF-8. The string ends up 4096 bytes long, and a limit counted in
    // bytes would cut it in half.
    for (int i = 0; i < 2048; ++i) accents += "\xC3\xA9";
    logger.log(accents);
    logger.log(accents + "\xC3\xA9");
    // One message with secrets in four places: a JSON member, a header, a path segment and a JSON
    // reply. The e-mail is expected to stay readable.
    logger.log(R"(request body: {"email":"a@b.c","password":"hunter2"} X-VLT-Token: tok123; )"
               R"(url https://h/velto/accounts/authTokens/SECRET?x=1 reply {"authToken":"T0K"})");
    logger.setEnabled(false);
    setLogSink({});
    // Five messages were logged while the log was on; the hidden one adds none. The indexing below
    // relies on this count.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_NE(lines[0].find(std::string(2048, 'a')), std::string::npos);
    EXPECT_EQ(lines[0].find("truncated"), std::string::npos);
    EXPECT_NE(lines[1].find(std::string(2048, 'b') + "... (truncated)"), std::string::npos);
    EXPECT_NE(lines[2].find(accents), std::string::npos);
    EXPECT_EQ(lines[2].find("truncated"), std::string::npos);
    EXPECT_NE(lines[3].find(accents + "... (truncated)"), std::string::npos);
    for (const char* secret : {"hunter2", "tok123", "SECRET", "T0K"}) EXPECT_EQ(lines[4].find(secret), std::string::npos) << secret;
    EXPECT_NE(lines[4].find("a@b.c"), std::string::npos);
    EXPECT_NE(lines[4].find("authTokens/<redacted>?x=1"), std::string::npos) << lines[4];
}

// With the log on, each request the SDK makes shows as one line, its secrets hidden.
TEST(AccountLogger, AnEnabledLogShowsEachRequestWithItsSecretsHidden) {
    // Gives the serializer a session token to send, so that a token header exists for the log to
    // hide.
    struct Session : SessionTokenSource {
        std::optional<std::string> sessionToken() const override { return "tok123"; }
    };
    RequestSerializer serializer(20, std::make_shared<Session>());
    const Value body = Value::dictionary({{"email", "a@b.c"}, {"password", "hunter2"}});
    std::vector<std::string> lines;
    setLogSink([&](LogLevel, const std::string& line) { lines.push_back(line); });
    Logger::shared().setEnabled(true);
    ASSERT_TRUE(serializer.serialize("POST", "https://h.invalid/velto/accounts", body));
    Logger::shared().setEnabled(false);
    ASSERT_TRUE(serializer.serialize("POST", "https://h.invalid/velto/accounts", body));
    setLogSink({});
    // Two requests were serialized, but the second came after the log was switched off.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("HTTP POST request for https://h.invalid/velto/accounts with request headers: "),
              std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("a@b.c"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("X-VLT-Token: <redacted>"), std::string::npos) << lines[0];
    for (const char* secret : {"hunter2", "tok123"}) EXPECT_EQ(lines[0].find(secret), std::string::npos) << secret;
}

TEST(AccountRedaction, HeaderFormsAndCertificates) {
    // Both a colon and an equals sign may follow the header name. The value ends at the space, so
    // the second header is still found.
    EXPECT_EQ(redactSecrets("X-VLT-Player-Certificate: abc.def X-VLT-AuthToken=q1"),
              "X-VLT-Player-Certificate: <redacted> X-VLT-AuthToken=<redacted>");
    EXPECT_EQ(redactSecrets("/login?token=abc&x=1"), "/login?token=<redacted>&x=1");
    // The value holds an escaped quote. Stopping at the first quote mark would leave the rest of
    // the secret in the line.
    EXPECT_EQ(redactSecrets("{\"token\" : \"a\\\"b\"}"), "{\"token\" : \"<redacted>\"}");
}

TEST(AccountRetrier, RunsAtMostTheGivenAttempts) {
    for (unsigned n : {0u, 1u, 5u}) {
        std::vector<bool> hadRetry;
        // The callback asks for another go whenever it can, so nothing but the limit ends the run.
        // With n = 5 the record is true four times and then false: the last attempt gets an empty
        // closure. With n = 0 the callback is not called.
        tryWithAttempts(n, [&](RetryClosure retry) {
            hadRetry.push_back(static_cast<bool>(retry));
            if (retry) retry();
        });
        ASSERT_EQ(hadRetry.size(), n);
        for (unsigned i = 0; i < n; ++i) EXPECT_EQ(hadRetry[i], i + 1 < n) << n << " attempt " << i;
    }
}

TEST(AccountErrors, RetryableByStatusAndTransportCode) {
    // Puts the status in both the error code and the user info.
    auto http = [](int status) {
        return Error(kHttpErrorDomain, status).withUserInfo(Value::dictionary({{kHttpStatusKey, status}}));
    };
    auto url = [](net::ErrorCode c) { return Error(net::kErrorDomain, static_cast<int>(c)); };
    EXPECT_TRUE(isRetryable(http(503)));
    EXPECT_TRUE(isRetryable(http(408)));
    EXPECT_TRUE(isRetryable(url(net::ErrorCode::NotConnectedToInternet)));
    EXPECT_TRUE(isRetryable(url(net::ErrorCode::ResourceUnavailable)));
    EXPECT_TRUE(isRetryable(url(net::ErrorCode::TimedOut)));
    EXPECT_FALSE(isRetryable(http(404)));
    EXPECT_FALSE(isRetryable(http(401)));
    EXPECT_FALSE(isRetryable(url(net::ErrorCode::Cancelled)));
    EXPECT_FALSE(isRetryable(url(net::ErrorCode::SecureConnectionFailed)));
    EXPECT_FALSE(isRetryable(std::nullopt));

    // The HTTP status and the backend's own code are separate numbers: 401 is the status, 1010
    // comes from the errorCode member of the response body.
    Error backend = Error(kHttpErrorDomain, 401).withUserInfo(
        Value::dictionary({{kHttpStatusKey, 401}, {kResponseObjectKey, Value::dictionary({{"errorCode", 1010}})}}));
    EXPECT_EQ(hoxaErrorCode(backend), 1010);
    // Wrapping gives the error a new domain and code but keeps the cause inside, so the backend
    // code can still be read from the underlying error.
    Error wrapped = nuvoError("Player certificate has expired.", backend);
    EXPECT_EQ(wrapped.domain(), kNuvoErrorDomain);
    EXPECT_EQ(wrapped.code(), 1);
    ASSERT_TRUE(underlyingError(wrapped));
    EXPECT_EQ(hoxaErrorCode(*underlyingError(wrapped)), 1010);
    EXPECT_EQ(wrapped.userInfo().stringForKey(kFailureReasonKey), "Player certificate has expired.");
    // A list body or no body has no backend code.
    Error list = Error(kHttpErrorDomain, 500).withUserInfo(Value::dictionary({{kResponseObjectKey, Value::array({1})}}));
    EXPECT_FALSE(hoxaErrorCode(list));
    EXPECT_FALSE(hoxaErrorCode(url(net::ErrorCode::TimedOut)));
}

TEST(AccountSigning, KnownSignatureTargetsAndLanguages) {
    EXPECT_EQ(RequestSerializer::timestamp(1796979593), "Fri, 11 Dec 2026 08:59:53 +0000");
    // The first of January shows that the day is padded to two digits.
    EXPECT_EQ(RequestSerializer::timestamp(1767225600), "Thu, 01 Jan 2026 00:00:00 +0000");
    // The message is method, timestamp, nonce and target joined without separators, so "+000042"
    // is the zone +0000 followed by the nonce 42.
    EXPECT_EQ(RequestSerializer::signature("test-mobile-key", "GETFri, 11 Dec 2026 08:59:53 +000042/settings/dovk"),
              "dbc65752037c822082613d5b0f3b9737b286165db48a2016eb45c789f35fd426");
    // Scheme, host, port and fragment are left out and the query stays, still escaped.
    EXPECT_EQ(RequestSerializer::requestTarget("https://h:1/translations?phrase=Log%20in#f"),
              "/translations?phrase=Log%20in");
    // %2F is not decoded and the final slash is kept. Either change would give another text to
    // sign.
    EXPECT_EQ(RequestSerializer::requestTarget("https://h/accounts/dovk/a%2Fb/"), "/accounts/dovk/a%2Fb/");
    EXPECT_EQ(RequestSerializer::requestTarget("https://h/settings/dovk?"), "/settings/dovk");

    EXPECT_EQ(RequestSerializer::acceptLanguage({"en", "fr", "de"}), "en;q=1, fr;q=0.9, de;q=0.8");
    EXPECT_EQ(RequestSerializer::acceptLanguage({}), "");
    // The weight falls by 0.1 for each place, and the list stops after six languages, so "g" is
    // dropped.
    EXPECT_EQ(RequestSerializer::acceptLanguage({"a", "b", "c", "d", "e", "f", "g"}),
              "a;q=1, b;q=0.9, c;q=0.8, d;q=0.7, e;q=0.6, f;q=0.5");
}

TEST(AccountSigning, SerializedRequestCarriesSignedHeaders) {
    auto settings = Settings::fromOptions(
        Value::dictionary({{"ClientId", "dovk"}, {"ClientMobileKey", "k"}, {"HoxaUrl", "https://h.invalid"}}));
    setCurrentSettings(std::make_shared<const Settings>(*settings));
    // A fixed nonce lets the test rebuild the signed message below.
    RequestSerializer::setNonceSource([] { return 0u; });
    RequestSerializer serializer(20);
    auto del = serializer.serialize("DELETE", "https://h.invalid/x", Value::dictionary({{"a", 1}}));
    ASSERT_TRUE(del);
    EXPECT_EQ(std::string(del->body.begin(), del->body.end()), "{\"a\":1}");
    EXPECT_EQ(net::findHeader(del->headers, "X-VLT-Nonce"), "0");
    // The timestamp is read back from the request because it depends on the time of the call. A
    // body, where there is one, comes last in the message.
    const std::string message = "DELETE" + *net::findHeader(del->headers, "X-VLT-Timestamp") + "0/x{\"a\":1}";
    EXPECT_EQ(net::findHeader(del->headers, "X-VLT-Signature"), RequestSerializer::signature("k", message));
    EXPECT_FALSE(net::findHeader(del->headers, "X-VLT-Token"));
    EXPECT_FALSE(net::findHeader(del->headers, "Geo-Country"));
    // Present but empty, unlike Geo-Country: an absent header would not compare equal to "".
    EXPECT_EQ(net::findHeader(del->headers, "Accept-Language"), "");

    // A GET puts its parameters into the URL and leaves the body empty, where the DELETE above
    // sent them as JSON.
    auto get = serializer.serialize("GET", "https://h.invalid/t", Value::dictionary({{"p", "a b"}}));
    ASSERT_TRUE(get);
    EXPECT_EQ(get->url, "https://h.invalid/t?p=a%20b");
    EXPECT_TRUE(get->body.empty());

    // Without current settings the same serializer still builds the request, but leaves out the
    // signature and the client id.
    setCurrentSettings(nullptr);
    auto unsigned_ = serializer.serialize("GET", "https://h.invalid/t", Value());
    ASSERT_TRUE(unsigned_);
    EXPECT_FALSE(net::findHeader(unsigned_->headers, "X-VLT-Signature"));
    EXPECT_FALSE(net::findHeader(unsigned_->headers, "X-VLT-Client-Id"));
    RequestSerializer::setNonceSource({});
}
