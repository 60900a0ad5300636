#pragma once
// The REST client of the account backend: one per base URL, shared by every endpoint object.
// A call becomes a signed request under a request id; the reply is read on a worker queue
// (where a refused session token is recognised) and the completion runs once on the main
// run loop, unless the id was cancelled. Time-outs run on the run loop's clock.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "account/RequestSerializer.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/HttpClient.h"

class DispatchQueue;

namespace account {

using QueryParams = std::vector<std::pair<std::string, Value>>;
using HeaderParams = std::vector<std::pair<std::string, std::string>>;

// Called with the parsed reply (object calls) or the reply text (text calls), or an error.
using ApiCompletion = std::function<void(const Value& reply, const std::optional<Error>& error)>;

// Told, on the main run loop and ahead of the request's completion, that a request of its
// session got 401 with backend code 1005.
class ExpiryListener {
public:
    virtual ~ExpiryListener() = default;
    virtual bool isLoggedIn() const = 0;
    virtual void handlePlayerCertificateExpired(const Error& hoxaError) = 0;
};

struct ApiCall {
    std::string method = "GET";
    std::string path;  // relative to the base URL, already escaped
    QueryParams query;
    Value body;  // a dictionary or list (JSON), an SWGFile (a multipart upload by POST), or absent
    HeaderParams headers;
    bool textReply = false;
};

using RequestId = std::uint64_t;

class ApiClient {
public:
    // The client of that base URL, made on first use.
    static ApiClient& shared(const std::string& baseUrl);

    const std::string& baseUrl() const { return baseUrl_; }

    // The serializer that builds the next requests, and the listener of their refusals.
    void setSerializer(std::shared_ptr<const RequestSerializer> serializer,
                       std::weak_ptr<ExpiryListener> expiryListener = {});
    std::shared_ptr<const RequestSerializer> serializer() const;
    // A default header of the current serializer: sent with every request this client builds
    // until a new serializer is installed. An absent value removes it; false for a name or value
    // that cannot be a header (see RequestSerializer::setHeaderValue).
    bool setHeaderValue(const std::optional<std::string>& value, const std::string& name);

    RequestId call(ApiCall call, ApiCompletion completion);

    // Main thread.
    static void cancelRequest(RequestId id);
    static std::size_t requestQueueSize();

    // While on, requests are answered from stored replies only; anything else fails with -1008.
    static void setOffline(bool offline);
    static bool offline();
    // The last network status (-1 unknown, 0 none, 1 cellular, 2 Wi-Fi); sets the offline flag.
    static void setNetworkStatus(int status);
    static int networkStatus();
    // Looks at the machine's network again, keeps what it reports and answers it: for a
    // check made while a screen stays up, which no change of the status would reach.
    static int checkNetworkStatus();

    // "!*'();:@&=+$,/?%#[]" and everything outside URLs escaped; non-text values as they print.
    static std::string escape(const Value& value);
    static std::string pathWithQuery(const std::string& path, const QueryParams& query);

    // Whether requests in flight count as pending work of the main run loop (tests that let
    // virtual time pass while a server holds an answer turn it off).
    void setCountsAsPending(bool counted) { countsAsPending_ = counted; }

    explicit ApiClient(std::string baseUrl);
    ~ApiClient();

    // Internal: one request between its id and its completion.
    struct Flight;

private:
    void finish(RequestId id, const Value& reply, const std::optional<Error>& error);

    std::string baseUrl_;
    mutable std::mutex mutex_;
    std::shared_ptr<const RequestSerializer> serializer_;
    std::weak_ptr<ExpiryListener> expiryListener_;
    bool countsAsPending_ = true;
    std::shared_ptr<DispatchQueue> responses_;
    net::HttpClient http_;
};

}  // namespace account
