#pragma once
// The account backend for tests: the local HTTPS server with routes that check every request's
// signature against the test key and the headers the backend needs, and helpers that script
// error bodies. The SDK under test is set up for it (settings, trust, a clean client state).
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>
#include <unistd.h>
#include <memory>
#include <string>

#include "account/Api.h"
#include "account/RequestSerializer.h"
#include "account/Settings.h"
#include "account/UrlCache.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Log.h"
#include "platform/net/HttpClient.h"
#include "platform/security/Digest.h"
#include "tools/fakeserver/FakeAccountBackend.h"
#include "tools/fakeserver/TestHttpsServer.h"

namespace accounttest {

inline constexpr const char* kClientId = "dovk";
inline constexpr const char* kMobileKey = "test-mobile-key";

inline xrtest::TestResponse json(int status, const std::string& body) {
    xrtest::TestResponse r;
    r.status = status;
    r.body = body;
    return r;
}

// {"errorCode", "message"} as the backend sends its refusals.
inline xrtest::TestResponse hoxaError(int status, int code, const std::string& message = "refused") {
    return xrtest::FakeAccountBackend::error(status, code, message);
}

// Runs `body` with the SDK's log on; true when a line written meanwhile contains `text`.
inline bool sdkLogs(const std::string& text, const std::function<void()>& body) {
    std::vector<std::string> lines;
    account::Logger::shared().setEnabled(true);
    setLogSink([&](LogLevel, const std::string& line) { lines.push_back(line); });
    body();
    setLogSink({});
    account::Logger::shared().setEnabled(false);
    for (const auto& l : lines) {
        if (l.find(text) != std::string::npos) return true;
    }
    return false;
}

class FakeBackend {
public:
    FakeBackend() {
        Paths::setCachesRoot((std::filesystem::temp_directory_path() / ("xr-account-caches-" + std::to_string(::getpid())))
                                 .string());
        account::UrlCache::shared().clear();
        Value options = Value::dictionary({{"ClientId", kClientId},
                                           {"ClientMobileKey", kMobileKey},
                                           {"HoxaUrl", server.url("")}});
        Error error;
        auto settings = account::Settings::fromOptions(options, &error);
        account::setCurrentSettings(std::make_shared<const account::Settings>(*settings));
        // Ordinary trust, as in the game: the server's certificate is the CA file's anchor.
        caFile_ = Paths::caches() + "/account-test-anchor.pem";
        std::ofstream(caFile_, std::ios::binary) << server.certificate().pem();
        net::HttpClient::setTrustedCAFile(caFile_);
        client().setCountsAsPending(true);
        account::setGlobalRequestTimeout(20.0);
    }
    ~FakeBackend() {
        server.releaseStalled();
        server.stop();
        account::setCurrentSettings(nullptr);
        account::UrlCache::shared().clear();
        net::HttpClient::setTrustedCAFile("");
        std::filesystem::remove(caFile_);
    }

    account::ApiClient& client() { return account::ApiClient::shared(server.url("")); }

    // A route whose handler runs only for correctly signed requests (others get 401 with 1003).
    void route(const std::string& method, const std::string& path, xrtest::TestHandler handler) {
        server.route(method, path, [this, handler](const xrtest::RecordedRequest& r) {
            if (!signatureValid(r)) {
                ++badSignatures;
                return hoxaError(401, 1003, "bad signature");
            }
            return handler(r);
        });
    }

    static bool signatureValid(const xrtest::RecordedRequest& r) {
        return xrtest::FakeAccountBackend::signatureValid(r, kClientId, kMobileKey);
    }

    // The account backend of the fake game server on this server, signatures checked (routes
    // set with route() take precedence over its own).
    xrtest::FakeAccountBackend& serveAccounts() {
        if (!accounts_) accounts_ = std::make_unique<xrtest::FakeAccountBackend>(server, kClientId, kMobileKey);
        return *accounts_;
    }

    std::atomic<int> badSignatures{0};
    std::string caFile_;
    xrtest::TestHttpsServer server;

private:
    std::unique_ptr<xrtest::FakeAccountBackend> accounts_;
};

}  // namespace accounttest
