/*
 * Sends backend calls and sees that each completion runs at most once. A call enters a main-thread
 * table of flights, then is answered either from the stored replies, when the process-wide offline
 * flag is set, or over the network. Network replies are judged and parsed on the response queue
 * and posted back to the main run loop, where finish() removes the flight and runs its completion.
 * Reply, time-out and cancellation compete for the same table entry: the first to erase it wins
 * and the others find nothing. The network monitor feeds the offline flag.
 */
#include "account/ApiClient.h"

#include <map>

#include "account/Errors.h"
#include "account/Models.h"
#include "account/UrlCache.h"
#include "platform/app/NetworkMonitor.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Queues.h"
#include "platform/foundation/Shutdown.h"

namespace account {

// Held by the live table under its request id. A zero timer means none is armed, and httpId stays
// 0 for a flight that never reaches the network, such as an offline reply or a request that could
// not be built.
struct ApiClient::Flight {
    ApiClient* client = nullptr;
    net::RequestId httpId = 0;
    TimerId timer = 0;
    ApiCompletion completion;
};

namespace {

// Main thread only.
struct Flights {
    // Raised before use, so the first id is 1. The counter serves all clients together, which is
    // why cancelRequest needs nothing but an id.
    RequestId counter = 0;
    // Being in this map is what marks a request as unanswered; there is no separate done flag.
    std::unordered_map<RequestId, std::shared_ptr<ApiClient::Flight>> live;
};
Flights& flights() {
    static Flights f;
    return f;
}

// Offline until a status says otherwise; shared() reports the first status before it hands out a
// client.
std::atomic<bool> gOffline{true};
std::atomic<int> gNetworkStatus{0};

// Compares the media type without parameters, trailing spaces or case: "Application/JSON ;
// charset=utf-8" is cut to "Application/JSON ", trimmed and lowered, and passes. A missing header
// fails.
bool acceptableContentType(const std::optional<std::string>& type) {
    if (!type) return false;
    std::string t = type->substr(0, type->find(';'));
    while (!t.empty() && t.back() == ' ') t.pop_back();
    // The cast to unsigned char matters because tolower is undefined for negative values, which
    // bytes above 0x7F may give as plain char.
    for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return t == "application/json" || t == "text/json" || t == "text/javascript";
}

// Failures raised here carry the transport's own domain, so isRetryable treats an offline miss or
// a time-out like one reported by the network layer.
Error transportError(net::ErrorCode code, const char* description) {
    return Error(net::kErrorDomain, static_cast<int>(code), description);
}

// What the response queue hands to the main run loop. When error is set, reply stays nil;
// refusedToken is only set together with an error.
struct ReadReply {
    Value reply;
    std::optional<Error> error;
    bool refusedToken = false;
};

// The response serializer: validation, parsing, and the backend's error body.
ReadReply readReply(const net::Result& result, bool textReply) {
    ReadReply out;
    // A transport failure has no response to judge, so its error passes through unchanged.
    if (!result.ok()) {
        out.error = *result.error;
        return out;
    }
    const net::Response& r = result.response;
    const std::string_view text = r.text();
    Logger::shared().log("HTTP " + std::to_string(r.status) + " response for " + r.url + " with response body: " +
                         std::string(text));
    Value parsed;
    std::optional<Error> parseError;
    if (!text.empty()) {
        // A parse failure shows as a non-empty error domain. It is only remembered here, because a
        // bad status or content type outranks it and a text call ignores it.
        Error e;
        parsed = parseJson(text, &e);
        if (!e.domain().empty()) {
            parseError = e;
            parsed = Value();
        }
    }
    const bool statusOk = r.status >= 200 && r.status <= 299;
    // An empty body needs no Content-Type, so a 204 without content succeeds with a nil reply, or
    // with empty text for a text call.
    const bool typeOk = text.empty() || acceptableContentType(r.header("Content-Type"));
    if (!statusOk || !typeOk) {
        Value info = Value::dictionary({{kHttpStatusKey, r.status}, {kResponseBodyKey, std::string(text)}});
        // The parsed body travels inside the error; hoxaObject and hoxaErrorCode read it from
        // there.
        if (!parsed.isNil()) info.setObjectForKey(kResponseObjectKey, parsed);
        std::string description = statusOk ? "Request failed: unacceptable content-type"
                                            : "Request failed: status " + std::to_string(r.status);
        out.error = Error(kHttpErrorDomain, r.status, description).withUserInfo(info);
        if (parsed.isDictionary()) {
            Logger::shared().log("Got an error from HOXA: " + out.error->text() + ", " + std::string(text));
            // Both conditions must hold: a 401 with another errorCode, or code 1005 under another
            // status, is an ordinary failure.
            out.refusedToken = r.status == 401 && parsed.intForKey("errorCode", 0) == kHoxaInvalidToken;
        }
        return out;
    }
    if (textReply) {
        out.reply = Value(std::string(text));
    } else if (parseError) {
        out.error = parseError;
    } else {
        out.reply = parsed;
    }
    return out;
}

}  // namespace

// Clients are pooled by the exact text of the base URL, so a trailing slash makes a different
// client. The pool owns them through pointers, which keeps the returned reference valid while the
// map grows.
ApiClient& ApiClient::shared(const std::string& baseUrl) {
    static std::mutex mutex;
    static std::map<std::string, std::unique_ptr<ApiClient>> pool;
    // The network status drives the offline flag from the first client on,
    // starting with the machine's status now: a listener hears only changes.
    static const bool watching = [] {
        app::NetworkMonitor& monitor = app::NetworkMonitor::shared();
        monitor.addListener([](int status) { setNetworkStatus(status); });
        monitor.refresh();
        setNetworkStatus(monitor.status());
        return true;
    }();
    (void)watching;
    std::lock_guard lock(mutex);
    auto& slot = pool[baseUrl];
    if (!slot) {
        slot = std::make_unique<ApiClient>(baseUrl);
        // The pooled clients live until exit; their network threads end with
        // the process's shared services, before main returns.
        addSharedServiceStop([client = slot.get()] { client->http_.stop(); });
    }
    return *slot;
}

ApiClient::ApiClient(std::string baseUrl)
    : baseUrl_(std::move(baseUrl)), responses_(DispatchQueue::makeSerial("account.responses")) {}

ApiClient::~ApiClient() = default;

void ApiClient::setSerializer(std::shared_ptr<const RequestSerializer> serializer,
                              std::weak_ptr<ExpiryListener> expiryListener) {
    std::lock_guard lock(mutex_);
    serializer_ = std::move(serializer);
    expiryListener_ = std::move(expiryListener);
}

std::shared_ptr<const RequestSerializer> ApiClient::serializer() const {
    std::lock_guard lock(mutex_);
    return serializer_;
}

bool ApiClient::setHeaderValue(const std::optional<std::string>& value, const std::string& name) {
    std::lock_guard lock(mutex_);
    // The installed serializer may be in use by a call, so it is never edited: a changed copy
    // replaces it. A rejected header returns before the swap and leaves the old serializer in
    // place.
    auto next = serializer_ ? std::make_shared<RequestSerializer>(*serializer_) : std::make_shared<RequestSerializer>(60.0);
    if (!next->setHeaderValue(value, name)) return false;
    serializer_ = std::move(next);
    return true;
}

void ApiClient::setOffline(bool offline) { gOffline.store(offline); }
bool ApiClient::offline() { return gOffline.load(); }

// Only 1 and 2 go online, and only -1 and 0 go offline. Another value is stored but leaves the
// offline flag as it was.
void ApiClient::setNetworkStatus(int status) {
    gNetworkStatus.store(status);
    if (status == -1 || status == 0) setOffline(true);
    if (status == 1 || status == 2) setOffline(false);
}
int ApiClient::networkStatus() { return gNetworkStatus.load(); }

int ApiClient::checkNetworkStatus() {
    app::NetworkMonitor& monitor = app::NetworkMonitor::shared();
    monitor.refresh();
    setNetworkStatus(monitor.status());
    return networkStatus();
}

// The predicate names the bytes kept as they are. A space (0x20) fails the first test and bytes
// from 0x7F up fail the second, so UTF-8 text is escaped byte by byte.
std::string ApiClient::escape(const Value& value) {
    if (!value.isText()) return value.description();
    return percentEncode(value.asText(), [](unsigned char c) {
        static const std::string_view escaped = "!*'();:@&=+$,/?%#[]\"<>\\^`{|}";
        return c > 0x20 && c < 0x7F && escaped.find(static_cast<char>(c)) == std::string_view::npos;
    });
}

// Keeps the order of the pairs and repeats duplicate keys. "/p" with a=1 and b="x y" gives
// "/p?a=1&b=x%20y"; an empty query gives the path unchanged. The path must not bring a query of
// its own, as the first pair adds the "?".
std::string ApiClient::pathWithQuery(const std::string& path, const QueryParams& query) {
    std::string out = path;
    bool first = true;
    for (const auto& [key, value] : query) {
        out += first ? "?" : "&";
        first = false;
        out += escape(Value(key)) + "=" + escape(value);
    }
    return out;
}

// Drops the flight without running its completion; a reply already posted then finds no entry. An
// unknown or finished id is ignored. The local pointer keeps the flight alive after the erase, for
// the timer and the transfer still to be stopped.
void ApiClient::cancelRequest(RequestId id) {
    auto& f = flights();
    auto it = f.live.find(id);
    if (it == f.live.end()) return;
    auto flight = it->second;
    f.live.erase(it);
    if (flight->timer) RunLoop::main().cancel(flight->timer);
    flight->client->http_.cancel(flight->httpId);
}

std::size_t ApiClient::requestQueueSize() { return flights().live.size(); }

// The entry is erased before the completion runs, so the completion may itself start or cancel
// requests, and a second finish for the same id does nothing.
void ApiClient::finish(RequestId id, const Value& reply, const std::optional<Error>& error) {
    auto& f = flights();
    auto it = f.live.find(id);
    if (it == f.live.end()) return;  // cancelled, timed out or already answered
    auto flight = it->second;
    f.live.erase(it);
    if (flight->timer) RunLoop::main().cancel(flight->timer);
    if (flight->completion) flight->completion(reply, error);
}

// Must run on the main thread, since it touches the flight table without a lock. It returns an id
// even when the request cannot be sent; such failures also reach the completion through finish().
RequestId ApiClient::call(ApiCall call, ApiCompletion completion) {
    // The serializer is taken once, so one installed later affects only later calls.
    auto serializer = this->serializer();
    if (!serializer) serializer = std::make_shared<RequestSerializer>(60.0);
    std::weak_ptr<ExpiryListener> listener;
    {
        std::lock_guard lock(mutex_);
        listener = expiryListener_;
    }

    // A file goes as a multipart form by POST, whatever the call says, and without its query.
    const auto file = std::dynamic_pointer_cast<SWGFile>(call.body.asObject());
    if (file) call.method = "POST";
    // A JSON body writes the dates it holds as text.
    if (call.body.isDictionary() || call.body.isArray()) call.body = models::nestedValue(call.body);
    const std::string path = file ? call.path : pathWithQuery(call.path, call.query);
    // Offline until the network is back: look again before refusing.
    if (offline()) app::NetworkMonitor::shared().refresh();
    const bool isOffline = offline();
    // Written for every request, whatever the logging switch says: it names no secret once
    // redacted.
    logLine(LogLevel::Debug,
            redactSecrets(path + (isOffline ? " cache forced" : " cache disabled")));

    auto& f = flights();
    const RequestId id = ++f.counter;
    auto flight = std::make_shared<Flight>();
    flight->client = this;
    flight->completion = std::move(completion);
    // Registered before the paths that can fail, because finish() only answers ids it finds in the
    // table.
    f.live.emplace(id, flight);

    // Posted rather than run inline, so the caller has the id before its completion hears of the
    // failure.
    auto failSoon = [this, id](Error e) {
        RunLoop::main().post([this, id, e] { finish(id, Value(), e); });
    };
    const bool textReply = call.textReply;
    if (isOffline) {
        // Offline, only a stored reply can answer, and only a GET.
        std::optional<CachedReply> cached;
        if (call.method == "GET") cached = UrlCache::shared().lookup(baseUrl_ + path);
        if (!cached) {
            failSoon(transportError(net::ErrorCode::ResourceUnavailable, "The resource is unavailable offline."));
            return id;
        }
        // A stored reply is dressed as a network result and goes through the same status, type and
        // parsing checks. No timer is armed on this path.
        net::Result stored;
        stored.response.status = cached->status;
        stored.response.url = baseUrl_ + path;
        stored.response.headers = {{"Content-Type", cached->contentType}};
        stored.response.body.assign(cached->body.begin(), cached->body.end());
        RunLoop::main().post([this, id, stored = std::move(stored), textReply] {
            ReadReply read = readReply(stored, textReply);
            finish(id, read.reply, read.error);
        });
        return id;
    }
    Error buildError;
    auto request = file ? serializer->serializeMultipart(baseUrl_ + path, "image", *file, &buildError)
                        : serializer->serialize(call.method, baseUrl_ + path,
                                                call.method == "GET" || call.method == "HEAD" ? Value() : call.body,
                                                &buildError);
    if (!request) {
        failSoon(buildError);
        return id;
    }
    // The order decides who wins: the caller's headers come after Content-Type and may replace it,
    // while Accept is set last and overrides theirs.
    if (call.body.isDictionary() || call.body.isArray()) setHeader(request->headers, "Content-Type", "application/json");
    for (const auto& [name, value] : call.headers) setHeader(request->headers, name, value);
    setHeader(request->headers, "Accept", "application/json");

    net::Destination destination;
    // The closure holds the queue itself, not the client.
    auto queue = responses_;
    destination.post = [queue](std::function<void()> task) { queue->async(std::move(task)); };
    if (countsAsPending_) {
        destination.pending = [] { return std::make_shared<RunLoop::InFlight>(RunLoop::main()); };
    }
    // Copied because the request is moved into send() below.
    net::Request probe;  // what the cache needs to judge the reply
    probe.method = request->method;
    probe.headers = request->headers;
    // The reply handler runs on the response queue and leaves the flight table alone. It only
    // posts to the main run loop, which is busy here until httpId and the timer are set.
    flight->httpId = http_.send(
        std::move(*request),
        [this, id, textReply, listener, probe = std::move(probe)](const net::Result& result) {
            if (result.ok() && UrlCache::storable(probe, result.response)) {
                UrlCache::shared().store(result.response.url,
                                         {result.response.status, result.response.header("Content-Type").value_or(""),
                                          std::string(result.response.text())});
            }
            ReadReply read = readReply(result, textReply);
            const auto code = result.code();
            const bool unreachable = code == net::ErrorCode::NotConnectedToInternet ||
                                     code == net::ErrorCode::CannotFindHost || code == net::ErrorCode::DnsLookupFailed ||
                                     code == net::ErrorCode::CannotConnectToHost || code == net::ErrorCode::ConnectionLost;
            RunLoop::main().post([this, id, read = std::move(read), listener, unreachable] {
                // A host that cannot be reached may mean the network has gone.
                if (unreachable) app::NetworkMonitor::shared().refresh();
                // readReply sets refusedToken only after filling in the error, so the dereference
                // below has a value. The listener runs first; if it cancels this id, the finish
                // that follows does nothing.
                if (read.refusedToken) {
                    auto l = listener.lock();
                    // Only a session still logged in hears of it; a request already cancelled does not.
                    if (l && l->isLoggedIn() && flights().live.count(id)) l->handlePlayerCertificateExpired(*read.error);
                }
                finish(id, read.reply, read.error);
            });
        },
        std::move(destination));
    // The time-out comes from the serializer that built the request.
    flight->timer = RunLoop::main().after(serializer->timeout(), [this, id] {
        auto& fl = flights();
        auto it = fl.live.find(id);
        if (it == fl.live.end()) return;
        // The timer is already firing, so it is zeroed to keep finish() from cancelling it.
        it->second->timer = 0;
        http_.cancel(it->second->httpId);
        finish(id, Value(), transportError(net::ErrorCode::TimedOut, "The request timed out."));
    });
    return id;
}

}  // namespace account
