#pragma once
// A local game server: HTTPS on 127.0.0.1 with a leaf certificate signed by a
// certificate authority made at run time, answering each action with its reply
// envelope (set by a test, or the next one of a script folder, see
// docs/formats.md) and serving the script's "graphics" folder below
// "/m2/graphics/". It reads every request as the real server would: the form
// fields, the "Tinaph" signature over version, "eof" value, body and salt, and
// the identity fields with their order. What it finds wrong is kept in
// problems(), so a test proves what the client sends. The account backend
// answers beside "/m2". It stops when it goes out of scope.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tools/fakeserver/FakeAccountBackend.h"
#include "tools/fakeserver/TestHttpsServer.h"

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

// One credit of the purchase responder: a transaction redeemed for the first time.
struct IapCredit {
    std::string transactionId;
    std::string productId;
    long long favor = 0;
};

// How the purchase responder answers.
enum class IapReplyMode {
    Normal,
    HoldAfterCredit,    // credits, then holds the reply until releaseIap() or the end
    OmitTransactionId,  // credits, and the reply names no transaction
};

class FakeGameServer {
public:
    // The identity fields every request carries, in their order.
    static const std::vector<std::string>& identityFieldNames();
    static constexpr const char* kResponderPath = "/m2/responder_ios.php";
    // The purchase responder below the login's "iap_url" ("{base}/m2").
    static constexpr const char* kPurchaseResponderPath = "/m2/responder_iap.php";

    // port 0: an ephemeral one; lifetime 0 s: no end but the owner's.
    explicit FakeGameServer(int port = 0, std::chrono::seconds lifetime = std::chrono::seconds(120));
    ~FakeGameServer();

    // The server's base URL as the login names it ("https://127.0.0.1:N/m2").
    std::string baseUrl() const;
    // Its graphics folder ("https://127.0.0.1:N/m2/graphics/").
    std::string graphicsUrl() const { return baseUrl() + "/graphics/"; }
    // The SHA-1 of the certificate the server presents now.
    sec::Bytes certificateSha1() const;
    // The certificate authority that signed the leaf, in PEM.
    std::string authorityPem() const { return authority_.pem(); }
    // Writes the authority's PEM file; false when it cannot be written.
    bool writeAuthorityFile(const std::string& path) const;

    // Answers from the script folder from now on: false (with a reason) when
    // the folder cannot be read or an envelope is no JSON object.
    bool loadScript(const std::string& folder, std::string* error = nullptr);

    // What a signature is made of (the body comes from the request).
    void expectSignature(std::string version, std::optional<std::string> eof, std::string salt);
    // Identity fields whose decoded value must be exactly this.
    void expectIdentity(std::map<std::string, std::string> values);

    // The reply to an action, as sent (the server sends a plain envelope for
    // actions without one).
    void setReply(const std::string& action, std::string body);
    // A scenario step: the envelopes the action answers from now on, one per
    // request in order, the last one repeating; "{base}" and "{graphics}" are
    // replaced as in a script folder. Replaces what the script said of it.
    void script(const std::string& action, std::vector<std::string> envelopes);
    // The calendar time "{now}" in a reply stands for (seconds since 1970):
    // the system's unless set. A test hands it the client's clock, so that a
    // moment a reply names (a countdown's start) lies where the client's
    // time stands.
    void setNow(std::function<double()> now);

    // What a script file's name says it answers: "ACTION.json" the action,
    // "ACTION@KEY=VALUE@KEY2=VALUE2.json" its requests whose fields hold those
    // values, each with ".N" before ".json" for its Nth reply. False (with a
    // reason) for a name that is none of these.
    struct ScriptFileName {
        std::string action;
        std::vector<std::pair<std::string, std::string>> fields;
        int index = 1;
    };
    static bool parseScriptFileName(const std::string& fileName, ScriptFileName* out, std::string* error = nullptr);

    // Modes of the underlying server.
    void setMode(ServerMode mode) { http_.setMode(mode); }
    void setDelay(std::chrono::milliseconds delay) { http_.setDelay(delay); }
    void releaseStalled() { http_.releaseStalled(); }
    // Later handshakes present a new certificate that no client pins.
    void useDifferentCertificate() { http_.useCertificate(TestCertificate::generate()); }

    // The purchase responder: "redeem_iap" credits a transaction's pack once
    // (a repeat gets the same reply and no credit) and answers
    // {"results": {"redeem_iap": {"transactionId", "productId", "fp_total"},
    // "popup": {"title", "message"}}}.
    void setIapReplyMode(IapReplyMode mode);
    void releaseIap();
    // Premium currency a product credits (100 unless set).
    void setIapPack(const std::string& productId, long long favor);
    std::vector<IapCredit> iapLedger() const;
    size_t iapCreditsOf(const std::string& transactionId) const;
    // The purchase requests read so far (raw body and fields, split without decoding "+").
    std::vector<GameRequest> iapRequests() const;
    // Waits (bounded) until that many purchase requests have been answered or
    // are being held; false on time-out.
    bool waitForIapRequests(size_t count, std::chrono::milliseconds limit = std::chrono::seconds(60)) const;

    std::vector<GameRequest> requests() const;
    // The actions of the game requests received so far, in order.
    std::vector<std::string> actions() const;
    size_t requestCount() const { return http_.requestCount(); }
    bool waitForRequests(size_t count) const { return http_.waitForRequests(count); }
    // Everything found wrong in the requests so far.
    std::vector<std::string> problems() const;
    // The actions answered with a plain envelope because neither the script
    // nor setReply() had one for them (in order, once each; "report_error" is
    // always answered plainly and not listed).
    std::vector<std::string> unscripted() const;
    // The file of the script's graphics folder a request path ("/m2/graphics/...")
    // names; empty when there is none.
    std::string graphicsFilePath(const std::string& requestPath) const;

    TestHttpsServer& http() { return http_; }
    // The account backend answering beside "/m2" (its sample account included).
    FakeAccountBackend& accounts() { return accounts_; }

private:
    TestResponse answer(const RecordedRequest& request);
    GameRequest read(const RecordedRequest& request) const;
    void check(const GameRequest& request);

    TestResponse graphicsFile(const RecordedRequest& request) const;
    TestResponse redeem(const RecordedRequest& request);
    std::string scripted(const GameRequest& request);

    mutable std::mutex mutex_;
    std::map<std::string, std::string> replies_;
    std::string scriptFolder_;
    std::function<double()> now_;
    // Per action, its entries: the fields each answers (none: any request),
    // its envelopes in order and how many were sent.
    struct ScriptEntry {
        std::vector<std::pair<std::string, std::string>> fields;
        std::vector<std::string> envelopes;
        size_t sent = 0;
    };
    std::map<std::string, std::vector<ScriptEntry>> script_;
    std::string version_;
    std::optional<std::string> eof_;
    std::string salt_;
    bool checkSignature_ = false;
    std::map<std::string, std::string> identity_;
    std::vector<std::string> problems_;
    std::vector<std::string> unscripted_;
    IapReplyMode iapMode_ = IapReplyMode::Normal;
    bool iapReleased_ = false;
    bool stopping_ = false;
    std::map<std::string, long long> iapPacks_;
    std::vector<IapCredit> iapLedger_;
    std::map<std::string, std::string> iapReplies_;
    long long fpTotal_ = 0;
    size_t iapHandled_ = 0;
    mutable std::condition_variable iapChanged_;
    TestCertificate authority_;
    TestHttpsServer http_;
    FakeAccountBackend accounts_{http_};
};

}  // namespace xrtest
