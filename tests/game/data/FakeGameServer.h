#pragma once
// A local game server for the data layer's tests: HTTPS on 127.0.0.1 with a
// certificate made at run time, answering each action with its recorded reply
// envelope. It reads every request as the real server would: the form fields,
// the "Tinaph" signature over version, "eof" value, body and salt, and the
// identity fields with their order. What it finds wrong is kept in problems(),
// so a test proves what the client sends. It stops when it goes out of scope.

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/TestHttpsServer.h"

namespace xrtest {

struct GameRequest {
    RecordedRequest raw;
    std::string action;
    // Every form field in order, values decoded.
    std::vector<std::pair<std::string, std::string>> fields;

    // The first value of the field; empty when missing.
    std::string field(const std::string& name) const;
    size_t fieldCount(const std::string& name) const;
};

class FakeGameServer {
public:
    // The identity fields every request carries, in their order.
    static const std::vector<std::string>& identityFieldNames();
    static constexpr const char* kResponderPath = "/m2/responder_ios.php";

    FakeGameServer();

    // The server's base URL as the login names it ("https://127.0.0.1:N/m2").
    std::string baseUrl() const;
    // The SHA-1 of the certificate the server presents now.
    sec::Bytes certificateSha1() const;

    // Points the client's data layer at this server: its address and "eof"
    // as the login gives them, its certificate pinned, the signature salt set
    // (settings overrides, reset by the test's tear-down); and expects
    // requests signed with them.
    void configureClient(const std::string& version, const std::string& eof, const std::string& salt);

    // What a signature is made of (the body comes from the request).
    void expectSignature(std::string version, std::optional<std::string> eof, std::string salt);
    // Identity fields whose decoded value must be exactly this.
    void expectIdentity(std::map<std::string, std::string> values);

    // The reply to an action, as sent (the server sends a plain envelope for
    // actions without one).
    void setReply(const std::string& action, std::string body);

    // Modes of the underlying server.
    void setMode(ServerMode mode) { http_.setMode(mode); }
    void setDelay(std::chrono::milliseconds delay) { http_.setDelay(delay); }
    void releaseStalled() { http_.releaseStalled(); }
    // Later handshakes present a new certificate that no client pins.
    void useDifferentCertificate() { http_.useCertificate(TestCertificate::generate()); }

    std::vector<GameRequest> requests() const;
    size_t requestCount() const { return http_.requestCount(); }
    bool waitForRequests(size_t count) const { return http_.waitForRequests(count); }
    // Everything found wrong in the requests so far.
    std::vector<std::string> problems() const;

    TestHttpsServer& http() { return http_; }

private:
    TestResponse answer(const RecordedRequest& request);
    GameRequest read(const RecordedRequest& request) const;
    void check(const GameRequest& request);

    mutable std::mutex mutex_;
    std::map<std::string, std::string> replies_;
    std::string version_;
    std::optional<std::string> eof_;
    std::string salt_;
    bool checkSignature_ = false;
    std::map<std::string, std::string> identity_;
    std::vector<std::string> problems_;
    TestHttpsServer http_;
};

}  // namespace xrtest
