#include "platform/net/HttpClient.h"

#include <cerrno>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <mutex>
#include <utility>

#include <curl/curl.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/err.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include "platform/foundation/ReadFile.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Shutdown.h"
#include "platform/net/Pinning.h"

namespace net {

namespace {

bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
        s.remove_suffix(1);
    }
    return s;
}

Error makeError(ErrorCode code, std::string description, std::string reason = {}) {
    return Error(kErrorDomain, static_cast<int>(code), std::move(description), std::move(reason));
}

Result failure(Error error) {
    Result r;
    r.error = std::move(error);
    return r;
}

struct UrlParts {
    std::string scheme;
    std::string host;
    std::string port;
};

std::optional<UrlParts> parseUrl(const std::string& url) {
    CURLU* u = curl_url();
    if (u == nullptr) return std::nullopt;
    std::optional<UrlParts> out;
    if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
        char* scheme = nullptr;
        char* host = nullptr;
        char* port = nullptr;
        if (curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
            curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
            curl_url_get(u, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
            out = UrlParts{lower(scheme), lower(host), port};
        }
        curl_free(scheme);
        curl_free(host);
        curl_free(port);
    }
    curl_url_cleanup(u);
    return out;
}

// Loopback never goes through a proxy; other hosts follow the environment's settings.
const std::string& noProxyList() {
    static const std::string list = [] {
        std::string l = "localhost,127.0.0.1,::1";
        for (const char* name : {"no_proxy", "NO_PROXY"}) {
            const char* v = std::getenv(name);
            if (v != nullptr && v[0] != '\0') {
                l += ',';
                l += v;
                break;
            }
        }
        return l;
    }();
    return list;
}

ErrorCode codeFor(CURLcode code) {
    switch (code) {
        case CURLE_OPERATION_TIMEDOUT: return ErrorCode::TimedOut;
        case CURLE_URL_MALFORMAT: return ErrorCode::BadUrl;
        case CURLE_UNSUPPORTED_PROTOCOL: return ErrorCode::UnsupportedUrl;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY: return ErrorCode::CannotFindHost;
        case CURLE_COULDNT_CONNECT: return ErrorCode::CannotConnectToHost;
        case CURLE_GOT_NOTHING:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_PARTIAL_FILE: return ErrorCode::ConnectionLost;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS: return ErrorCode::SecureConnectionFailed;
        default: return ErrorCode::Unknown;
    }
}

bool isRedirect(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

void globalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The transfer library and the TLS library under it are set up when the
// program loads, on the main thread, before any thread of ours starts: the
// TLS library keeps an error state for the thread that sets it up, which is
// then the main thread's and released by the library's own clean-up at exit
// (made on a download worker, it stayed with that thread), and that clean-up,
// registered this early, runs after every static of ours has been destroyed
// and the threads they own have ended.
[[maybe_unused]] const bool kGlobalInitAtLoad = (globalInit(), true);

}  // namespace

// Requests in flight, shared with the answers posted to their destinations (which may run
// after the client has gone).
struct HttpClient::LiveTable {
    std::mutex mutex;
    std::unordered_map<RequestId, std::shared_ptr<std::atomic<bool>>> flags;
};

struct HttpClient::Transfer {
    RequestId id = 0;
    Request request;
    Completion completion;
    Destination destination;
    std::shared_ptr<void> pendingToken;
    std::shared_ptr<std::atomic<bool>> cancelled;
    std::shared_ptr<LiveTable> live;

    // The current hop.
    CURL* easy = nullptr;
    curl_slist* headerList = nullptr;
    std::string url;
    std::string method;
    Bytes body;
    int redirects = 0;
    bool answerStarted = false;  // a byte of the server's answer arrived on this hop
    bool resent = false;         // already sent again after a connection lost unanswered
    std::chrono::steady_clock::time_point started;

    Response response;
    bool tooLarge = false;
    bool pinRejected = false;
    std::string caFile;  // extra anchors of this request, read on the network thread
    char errorBuffer[CURL_ERROR_SIZE] = {};

    void releaseHop(CURLM* multi) {
        if (easy != nullptr) {
            curl_multi_remove_handle(multi, easy);
            curl_easy_cleanup(easy);
            easy = nullptr;
        }
        curl_slist_free_all(headerList);
        headerList = nullptr;
    }
};

namespace {

size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<HttpClient::Transfer*>(user);
    size_t n = size * count;
    if (t->response.body.size() + n > t->request.maxResponseBytes) {
        t->tooLarge = true;
        return 0;  // aborts the transfer
    }
    t->response.body.insert(t->response.body.end(), data, data + n);
    return n;
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<HttpClient::Transfer*>(user);
    size_t n = size * count;
    std::string_view line(data, n);
    t->answerStarted = true;
    if (line.starts_with("HTTP/")) {
        t->response.headers.clear();  // a new response (an interim one or a redirect hop)
    } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
        t->response.headers.emplace_back(std::string(trim(line.substr(0, colon))),
                                         std::string(trim(line.substr(colon + 1))));
    }
    return n;
}

// The whole certificate check of a pinned request: the leaf's digest against the pins.
// The chain and the host name are deliberately not verified: the pin decides alone.
int verifyPinnedLeaf(X509_STORE_CTX* store, void* arg) {
    auto* t = static_cast<HttpClient::Transfer*>(arg);
    X509* leaf = X509_STORE_CTX_get0_cert(store);
    if (leaf != nullptr) {
        int length = i2d_X509(leaf, nullptr);
        if (length > 0) {
            Bytes der(static_cast<std::size_t>(length));
            unsigned char* p = der.data();
            i2d_X509(leaf, &p);
            if (certificateMatchesPins(der, t->request.pinnedCertificateDigests)) return 1;
        }
    }
    t->pinRejected = true;
    X509_STORE_CTX_set_error(store, X509_V_ERR_CERT_REJECTED);
    return 0;
}

CURLcode installPinCheck(CURL*, void* sslCtx, void* user) {
    auto* ctx = static_cast<SSL_CTX*>(sslCtx);
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    SSL_CTX_set_cert_verify_callback(ctx, &verifyPinnedLeaf, user);
    return CURLE_OK;
}

// Adds the anchors of the CA-file setting to the store the system's were loaded into.
struct StoreFree {
    void operator()(X509_STORE* store) const { X509_STORE_free(store); }
};
using StorePtr = std::unique_ptr<X509_STORE, StoreFree>;

// The trust store of ordinary requests while an anchor file is set: the
// system's authorities, where the transfer library looks for them by default,
// and the file's. Building it means decoding every system certificate, which
// costs far more than the handshake itself, so the store is made once for
// each text of the file and shared by the handshakes that read that same
// text; a changed (or removed, or unreadable) file gets a store of its own,
// so anchors never outlive the file's text. Like the transfer library's own
// cache of the system store, it is rebuilt after a day.
class AnchorStores {
public:
    // A reference to the store for this text of the anchor file (none: the
    // file could not be read).
    X509_STORE* storeFor(const std::optional<std::string>& anchors) {
        std::lock_guard lock(mutex_);
        auto now = std::chrono::steady_clock::now();
        if (!store_ || anchors_ != anchors || now - built_ > std::chrono::hours(24)) {
            store_ = build(anchors);
            anchors_ = anchors;
            built_ = now;
        }
        if (store_) X509_STORE_up_ref(store_.get());
        return store_.get();
    }

private:
    static StorePtr build(const std::optional<std::string>& anchors) {
        // The readers below stop at the first error they find queued, and
        // this thread's queue may still hold one of an earlier handshake.
        ERR_clear_error();
        StorePtr store(X509_STORE_new());
        if (!store) return store;
        const auto& [file, folder] = systemLocations();
        if (!file.empty() && X509_STORE_load_file(store.get(), file.c_str()) != 1) ERR_clear_error();
        if (!folder.empty() && X509_STORE_load_path(store.get(), folder.c_str()) != 1) ERR_clear_error();
        if (anchors && !anchors->empty()) {
            // All or nothing, as a file read by the store itself: a text that
            // does not parse adds no anchor.
            BIO* bio = BIO_new_mem_buf(anchors->data(), static_cast<int>(anchors->size()));
            STACK_OF(X509_INFO)* infos = bio ? PEM_X509_INFO_read_bio(bio, nullptr, nullptr, nullptr) : nullptr;
            for (int i = 0; infos != nullptr && i < sk_X509_INFO_num(infos); ++i) {
                X509_INFO* info = sk_X509_INFO_value(infos, i);
                if (info->x509 != nullptr) X509_STORE_add_cert(store.get(), info->x509);
                if (info->crl != nullptr) X509_STORE_add_crl(store.get(), info->crl);
            }
            sk_X509_INFO_pop_free(infos, X509_INFO_free);
            BIO_free(bio);
            ERR_clear_error();
        }
        return store;
    }

    // The authorities' file and folder the transfer library uses by default.
    static const std::pair<std::string, std::string>& systemLocations() {
        static const std::pair<std::string, std::string> locations = [] {
            std::pair<std::string, std::string> out;
            if (CURL* e = curl_easy_init()) {
                char* file = nullptr;
                char* folder = nullptr;
                if (curl_easy_getinfo(e, CURLINFO_CAINFO, &file) == CURLE_OK && file != nullptr) out.first = file;
                if (curl_easy_getinfo(e, CURLINFO_CAPATH, &folder) == CURLE_OK && folder != nullptr) out.second = folder;
                curl_easy_cleanup(e);
            }
            return out;
        }();
        return locations;
    }

    std::mutex mutex_;
    StorePtr store_;
    std::optional<std::string> anchors_;
    std::chrono::steady_clock::time_point built_;
};

AnchorStores& anchorStores() {
    static AnchorStores stores;
    return stores;
}

// Each new connection reads the anchor file and verifies against the system's
// authorities and the file's.
CURLcode installExtraAnchors(CURL*, void* sslCtx, void* user) {
    const auto* t = static_cast<const HttpClient::Transfer*>(user);
    if (X509_STORE* store = anchorStores().storeFor(readFile(t->caFile))) {
        SSL_CTX_set_cert_store(static_cast<SSL_CTX*>(sslCtx), store);  // takes the reference
    }
    return CURLE_OK;
}

std::mutex& caFileMutex() {
    static std::mutex m;
    return m;
}
std::string& caFileSetting() {
    static std::string path;
    return path;
}

}  // namespace

void HttpClient::setTrustedCAFile(std::string pemPath) {
    std::lock_guard lock(caFileMutex());
    caFileSetting() = std::move(pemPath);
}

std::string HttpClient::trustedCAFile() {
    std::lock_guard lock(caFileMutex());
    return caFileSetting();
}

Destination Destination::runLoop(RunLoop& loop, bool countAsPending) {
    Destination d;
    d.post = [&loop](std::function<void()> call) { loop.post(std::move(call)); };
    if (countAsPending) {
        d.pending = [&loop]() -> std::shared_ptr<void> { return std::make_shared<RunLoop::InFlight>(loop); };
    }
    return d;
}

Destination Destination::mainRunLoop(bool countAsPending) { return runLoop(RunLoop::main(), countAsPending); }

std::optional<std::string> findHeader(const Headers& headers, std::string_view name) {
    for (const auto& [key, value] : headers) {
        if (sameName(key, name)) return value;
    }
    return std::nullopt;
}

HttpClient::HttpClient() {
    globalInit();
    live_ = std::make_shared<LiveTable>();
    multi_ = curl_multi_init();
    thread_ = std::thread([this] { run(); });
}

HttpClient::~HttpClient() {
    stop();
    curl_multi_cleanup(static_cast<CURLM*>(multi_));
}

void HttpClient::stop() {
    std::thread thread;
    {
        std::lock_guard lock(mutex_);
        if (!thread_.joinable()) return;
        stopping_ = true;
        thread = std::move(thread_);
    }
    curl_multi_wakeup(static_cast<CURLM*>(multi_));
    thread.join();
    std::lock_guard lock(mutex_);
    stopping_ = false;
}

HttpClient& HttpClient::shared() {
    // Made on first use and stopped with the process's shared services before
    // main returns (requests still running are dropped); made anew if used
    // after that.
    static std::mutex mutex;
    static HttpClient* client = nullptr;
    std::lock_guard lock(mutex);
    if (!client) {
        client = new HttpClient();
        addSharedServiceStop([] {
            HttpClient* stopping;
            {
                std::lock_guard lock(mutex);
                stopping = std::exchange(client, nullptr);
            }
            delete stopping;
        });
    }
    return *client;
}

RequestId HttpClient::send(Request request, Completion completion, Destination destination) {
    if (!destination.post) {
        std::lock_guard lock(mutex_);
        destination = defaultDestination_.post ? defaultDestination_ : Destination::mainRunLoop();
    }
    auto t = std::make_unique<Transfer>();
    t->id = nextId_.fetch_add(1);
    t->request = std::move(request);
    t->completion = std::move(completion);
    t->destination = std::move(destination);
    t->cancelled = std::make_shared<std::atomic<bool>>(false);
    t->live = live_;
    t->url = t->request.url;
    t->method = t->request.method.empty() ? "GET" : t->request.method;
    t->body = t->request.body;
    t->started = std::chrono::steady_clock::now();
    RequestId id = t->id;
    if (t->destination.pending) t->pendingToken = t->destination.pending();
    {
        std::lock_guard lock(t->live->mutex);
        t->live->flags[id] = t->cancelled;
    }
    {
        std::lock_guard lock(mutex_);
        commands_.push_back(Command{std::move(t), 0});
        // Stopped: the thread starts again (while a stop is under way, the
        // request is dropped with the others).
        if (!thread_.joinable() && !stopping_) thread_ = std::thread([this] { run(); });
    }
    curl_multi_wakeup(static_cast<CURLM*>(multi_));
    return id;
}

void HttpClient::setDefaultDestination(Destination destination) {
    std::lock_guard lock(mutex_);
    defaultDestination_ = std::move(destination);
}

void HttpClient::cancel(RequestId id) {
    auto live = live_;
    {
        std::lock_guard lock(live->mutex);
        auto it = live->flags.find(id);
        if (it == live->flags.end()) return;
        it->second->store(true);
    }
    {
        std::lock_guard lock(mutex_);
        commands_.push_back(Command{nullptr, id});
    }
    curl_multi_wakeup(static_cast<CURLM*>(multi_));
}

std::size_t HttpClient::inFlight() const {
    auto live = live_;
    std::lock_guard lock(live->mutex);
    return live->flags.size();
}

void HttpClient::run() {
    auto* multi = static_cast<CURLM*>(multi_);
    for (;;) {
        std::deque<Command> commands;
        {
            std::lock_guard lock(mutex_);
            if (stopping_) break;
            commands.swap(commands_);
        }
        for (auto& c : commands) {
            if (c.start) {
                startTransfer(std::move(c.start));
            } else {
                drop(c.cancel);
            }
        }
        int running = 0;
        curl_multi_perform(multi, &running);
        int queued = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
            if (msg->msg != CURLMSG_DONE) continue;
            Transfer* t = nullptr;
            curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &t);
            if (t != nullptr) finished(*t, msg->data.result);
        }
        curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
    // Stopping: whatever is left is dropped without an answer.
    std::deque<Command> commands;
    {
        std::lock_guard lock(mutex_);
        commands.swap(commands_);
    }
    for (auto& c : commands) {
        if (c.start) transfers_.emplace(c.start->id, std::move(c.start));
    }
    std::vector<RequestId> ids;
    for (auto& [id, t] : transfers_) ids.push_back(id);
    for (RequestId id : ids) drop(id);
}

void HttpClient::startTransfer(std::unique_ptr<Transfer> transfer) {
    Transfer& t = *transfer;
    transfers_.emplace(t.id, std::move(transfer));
    if (t.cancelled->load()) {
        drop(t.id);
        return;
    }
    if (!t.request.pinnedCertificateDigests.empty()) {
        auto parts = parseUrl(t.url);
        if (!parts || parts->scheme != "https") {
            complete(t, failure(makeError(ErrorCode::SecureConnectionFailed,
                                         "A pinned certificate needs an HTTPS address.")));
            return;
        }
    }
    if (configure(t)) curl_multi_add_handle(static_cast<CURLM*>(multi_), t.easy);
}

bool HttpClient::configure(Transfer& t) {
    t.response = Response{};
    t.answerStarted = false;
    t.errorBuffer[0] = '\0';
    t.easy = curl_easy_init();
    if (t.easy == nullptr) {
        complete(t, failure(makeError(ErrorCode::Unknown, "Cannot start a request.")));
        return false;
    }
    CURL* e = t.easy;
    curl_easy_setopt(e, CURLOPT_URL, t.url.c_str());
    curl_easy_setopt(e, CURLOPT_PRIVATE, &t);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t.errorBuffer);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &onBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &onHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
    // Redirects are followed here, hop by hop, so each one can be checked.
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_NOPROXY, noProxyList().c_str());

    static const char kEmpty[] = "";
    const char* bodyData = t.body.empty() ? kEmpty : reinterpret_cast<const char*>(t.body.data());
    if (t.method == "GET") {
        curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    } else if (t.method == "HEAD") {
        curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else {
        if (t.method != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, t.method.c_str());
        // Methods that carry a body say so even when it is empty (Content-Length: 0), so a
        // server does not wait for one.
        if (t.method == "POST" || t.method == "PUT" || t.method == "PATCH" || !t.body.empty()) {
            // Never the read callback: its default reads standard input.
            curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t.body.size()));
            curl_easy_setopt(e, CURLOPT_POSTFIELDS, bodyData);
        }
    }

    for (const auto& [name, value] : t.request.headers) {
        // A line break would let a value add headers of its own.
        if (name.find_first_of("\r\n:") != std::string::npos || value.find_first_of("\r\n") != std::string::npos) {
            complete(t, failure(makeError(ErrorCode::BadUrl, "A request header holds a line break.")));
            return false;
        }
        std::string line = value.empty() ? name + ";" : name + ": " + value;
        t.headerList = curl_slist_append(t.headerList, line.c_str());
    }
    t.headerList = curl_slist_append(t.headerList, "Expect:");
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, t.headerList);

    if (t.request.timeout) {
        auto elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t.started).count();
        double remaining = *t.request.timeout - elapsed;
        if (remaining <= 0) {
            complete(t, failure(makeError(ErrorCode::TimedOut, "The request timed out.")));
            return false;
        }
        curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, std::max(1L, static_cast<long>(remaining * 1000.0)));
    }

    if (!t.request.pinnedCertificateDigests.empty()) {
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 0L);
        curl_easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, &installPinCheck);
        curl_easy_setopt(e, CURLOPT_SSL_CTX_DATA, &t);
        // Every pinned exchange makes its own handshake: a reused connection or a resumed
        // session would skip the certificate check.
        curl_easy_setopt(e, CURLOPT_FRESH_CONNECT, 1L);
        curl_easy_setopt(e, CURLOPT_FORBID_REUSE, 1L);
        curl_easy_setopt(e, CURLOPT_SSL_SESSIONID_CACHE, 0L);
        // The trust store is never consulted, so it is not loaded either.
        curl_easy_setopt(e, CURLOPT_CAINFO, nullptr);
        curl_easy_setopt(e, CURLOPT_CAPATH, nullptr);
    } else if (t.caFile = trustedCAFile(); !t.caFile.empty()) {
        curl_easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, &installExtraAnchors);
        curl_easy_setopt(e, CURLOPT_SSL_CTX_DATA, &t);
        // The store comes whole from installExtraAnchors (the system's
        // authorities among it), so the transfer library loads none of its
        // own; nor does it keep that store for later handshakes (it would put
        // it back in place of the store of a newer text of the file).
        curl_easy_setopt(e, CURLOPT_CAINFO, nullptr);
        curl_easy_setopt(e, CURLOPT_CAPATH, nullptr);
        curl_easy_setopt(e, CURLOPT_CA_CACHE_TIMEOUT, 0L);
        // A resumed session skips the certificate check, and would carry the
        // trust of anchors the setting has since dropped.
        curl_easy_setopt(e, CURLOPT_SSL_SESSIONID_CACHE, 0L);
    }
    return true;
}

void HttpClient::finished(Transfer& t, int curlCode) {
    auto code = static_cast<CURLcode>(curlCode);
    long status = 0;
    curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);

    if (t.pinRejected) {
        complete(t, failure(makeError(ErrorCode::CertificateNotPinned,
                                     "The server's certificate is not the pinned one.")));
        return;
    }
    if (t.tooLarge) {
        complete(t, failure(makeError(ErrorCode::ResponseTooLarge, "The reply is too large.")));
        return;
    }
    // A connection that closes before any byte of the answer (a kept-alive one
    // the server had just let go, or one reset as it opened) is no answer: a
    // GET or HEAD, safe to repeat, goes out once more on a new connection.
    bool lostUnanswered = code == CURLE_GOT_NOTHING || code == CURLE_SEND_ERROR || code == CURLE_RECV_ERROR;
    if (lostUnanswered && !t.answerStarted && !t.resent && (t.method == "GET" || t.method == "HEAD")) {
        t.resent = true;
        t.releaseHop(static_cast<CURLM*>(multi_));
        if (configure(t)) {
            curl_easy_setopt(t.easy, CURLOPT_FRESH_CONNECT, 1L);
            curl_multi_add_handle(static_cast<CURLM*>(multi_), t.easy);
        }
        return;
    }
    if (code != CURLE_OK) {
        std::string reason = t.errorBuffer[0] != '\0' ? t.errorBuffer : curl_easy_strerror(code);
        ErrorCode ec = codeFor(code);
        long osErrno = 0;
        curl_easy_getinfo(t.easy, CURLINFO_OS_ERRNO, &osErrno);
        // No route to any network is told apart from a host that refused.
        if (ec == ErrorCode::CannotConnectToHost && (osErrno == ENETUNREACH || osErrno == ENETDOWN)) {
            ec = ErrorCode::NotConnectedToInternet;
        }
        const char* description = ec == ErrorCode::TimedOut ? "The request timed out." : "The request failed.";
        complete(t, failure(makeError(ec, description, reason)));
        return;
    }

    char* location = nullptr;
    curl_easy_getinfo(t.easy, CURLINFO_REDIRECT_URL, &location);
    if (isRedirect(status) && location != nullptr) {
        std::string next = location;
        if (++t.redirects > t.request.maxRedirects) {
            complete(t, failure(makeError(ErrorCode::TooManyRedirects, "Too many redirects.")));
            return;
        }
        auto from = parseUrl(t.url);
        auto to = parseUrl(next);
        if (!from || !to) {
            complete(t, failure(makeError(ErrorCode::BadUrl, "A redirect gave a malformed address.")));
            return;
        }
        if (to->scheme != "https" && to->scheme != "http") {
            complete(t, failure(makeError(ErrorCode::UnsupportedUrl, "A redirect left HTTP.")));
            return;
        }
        if (from->scheme == "https" && to->scheme != "https") {
            complete(t, failure(makeError(ErrorCode::InsecureRedirect, "A redirect left HTTPS.")));
            return;
        }
        // Like browsers: 303, and 301/302 after a POST, continue as a GET without the body;
        // 307 and 308 repeat the method and the body.
        if ((status == 303 && t.method != "HEAD") || ((status == 301 || status == 302) && t.method == "POST")) {
            t.method = "GET";
            t.body.clear();
        }
        bool sameOrigin = from->scheme == to->scheme && from->host == to->host && from->port == to->port;
        if (!t.body.empty() && !sameOrigin) {
            complete(t, failure(makeError(ErrorCode::RedirectRefused,
                                         "A redirect would send the request body to another host.")));
            return;
        }
        t.releaseHop(static_cast<CURLM*>(multi_));
        t.url = next;
        if (configure(t)) curl_multi_add_handle(static_cast<CURLM*>(multi_), t.easy);
        return;
    }

    Result result;
    result.response = std::move(t.response);
    result.response.status = static_cast<int>(status);
    result.response.url = t.url;
    complete(t, std::move(result));
}

void HttpClient::complete(Transfer& t, Result result) {
    auto it = transfers_.find(t.id);
    if (it == transfers_.end()) return;
    std::unique_ptr<Transfer> owned = std::move(it->second);
    transfers_.erase(it);
    owned->releaseHop(static_cast<CURLM*>(multi_));

    auto post = owned->destination.post;
    post([id = owned->id, flag = owned->cancelled, live = owned->live, completion = std::move(owned->completion),
          token = std::move(owned->pendingToken), result = std::move(result)]() mutable {
        if (!flag->exchange(true) && completion) completion(result);
        {
            std::lock_guard lock(live->mutex);
            live->flags.erase(id);
        }
        completion = nullptr;
        token.reset();
    });
}

void HttpClient::drop(RequestId id) {
    auto it = transfers_.find(id);
    if (it == transfers_.end()) return;
    std::unique_ptr<Transfer> owned = std::move(it->second);
    transfers_.erase(it);
    owned->releaseHop(static_cast<CURLM*>(multi_));
    owned->cancelled->store(true);
    {
        std::lock_guard lock(owned->live->mutex);
        owned->live->flags.erase(id);
    }
    // The completion is released, and the pending work ended, on the destination's thread.
    auto post = owned->destination.post;
    post([completion = std::move(owned->completion), token = std::move(owned->pendingToken)]() mutable {
        completion = nullptr;
        token.reset();
    });
}

}  // namespace net
