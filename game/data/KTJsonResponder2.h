#pragma once
// The one road to the game server: a signed HTTPS form post with the player's
// identity, sent on the network thread and answered on the main run loop, its
// reply parsed as JSON and handed to the request's target. Nothing is retried
// or queued; several requests may be in flight at once.
//
// The transport keeps process-wide state (sticky and next-call parameters,
// the requests in flight); the deployment facts (server URL, identity text,
// signature clear text, time-out, pinned digests) come from a subclass.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"

class KTJsonResponder2;

// The transport's errors.
inline constexpr const char* kJsonResponderErrorDomain = "com.quellborn.duskfall";
inline constexpr int kJsonResponderConnectionError = 100;
inline constexpr int kJsonResponderUnreadableReply = 105;
inline constexpr int kJsonResponderTimedOut = 106;

class KTJsonResponderDelegate {
public:
    virtual ~KTJsonResponderDelegate();
    // A parsed reply. The answer is not used: an error written to *error is the
    // failure, which the transport hands back through jsonResponderErrorReceived
    // and reports to the server. The responder is always null.
    virtual bool jsonResponderResponseReceivedError(KTJsonResponder2* responder, const Value& reply,
                                                    std::optional<Error>* error) = 0;
    virtual void jsonResponderErrorReceived(KTJsonResponder2* responder, const Error& error) = 0;
};

using KTJsonTarget = std::shared_ptr<KTJsonResponderDelegate>;

// What the data factory asks of its transport.
class KTJsonResponderProtocol {
public:
    virtual ~KTJsonResponderProtocol();
    // "action=" + identifier + the parameters, to serverUrl().
    virtual bool SendRequestWithParamsWithTarget(const std::string& identifier, const Value& params,
                                                 KTJsonTarget target) = 0;
    // The send itself; false (nothing sent) without a target.
    virtual bool SendRequestAndPostStringAndTarget(const std::string& url, const std::optional<std::string>& body,
                                                   KTJsonTarget target) = 0;
};

class KTJsonResponder2 : public Object, public KTJsonResponderProtocol {
    XR_OBJECT(KTJsonResponder2, Object)

public:
    using ConnectionId = uint64_t;

    bool SendRequestWithParamsWithTarget(const std::string& identifier, const Value& params,
                                         KTJsonTarget target) override;
    bool SendRequestAndPostStringAndTarget(const std::string& url, const std::optional<std::string>& body,
                                           KTJsonTarget target) override;

    // Merges the entries into the next-call set (true) or the sticky set.
    static void AddParametersNextCallOnly(const Value& parameters, bool nextCallOnly);
    // Appends "&key=escaped value" per entry, in order.
    static void addParamsToPostString(const Value& parameters, std::string& postString);

    // Parses a reply and hands it to the target (see the .cpp for the steps).
    // reportFailures: a failed dispatch is reported to the server with
    // "report_error" (never for the reply to a report itself).
    virtual bool ProcessJsonWithTarget(std::string_view text, const KTJsonTarget& target,
                                       bool reportFailures = true);

    // 40 lower-case hexadecimal digits: SHA-1 of saltedPostBodyClearText(body).
    std::string getSaltedHashForPostBody(const std::string& body);
    // The "Accept-Language" value; here the toolkit's active language.
    virtual std::string getLanguageForServer();

    // The connection delegate: the first transport that sent a request.
    static std::shared_ptr<KTJsonResponder2> GetSingleton();

    // ---- deployment facts: a subclass must supply these ----------------------
    virtual std::string serverUrl();
    virtual std::string queryString();
    virtual double timeout();
    virtual std::string saltedPostBodyClearText(const std::string& body);
    virtual int numberOfCertificateHashes();
    virtual std::vector<std::vector<uint8_t>> getCertificateHashes();
    virtual bool requireKnownCertificate() { return true; }

    // ---- connection callbacks (main run loop) ----------------------------------
    virtual void connectionDidFinishLoading(ConnectionId connection, const std::vector<uint8_t>& body);
    virtual void connectionDidFailWithError(ConnectionId connection, const Error& error);

    // Requests in flight (sent, neither answered nor failed).
    static size_t pendingRequestCount();
    // Whether requests count as work of the main run loop still to come (the
    // default). A test that lets virtual time pass while the server holds its
    // answer turns this off.
    static void setRequestsCountAsPendingWork(bool counted);
    // For tests: empties the sticky and next-call sets, forgets the connection
    // delegate and drops the requests in flight without an answer.
    static void resetState();

protected:
    static Error connectionError();
};
