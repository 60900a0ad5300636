#include "tools/fakeserver/TestHttpsServer.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <stdexcept>

#include <httplib.h>
#include <openssl/ssl.h>

namespace xrtest {

namespace {

bool sameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

std::string RecordedRequest::header(const std::string& name) const {
    for (const auto& [key, value] : headers) {
        if (sameName(key, name)) return value;
    }
    return {};
}

bool RecordedRequest::hasHeader(const std::string& name) const {
    return std::any_of(headers.begin(), headers.end(), [&](const auto& h) { return sameName(h.first, name); });
}

struct TestHttpsServer::Impl {
    TestCertificate certificate;
    std::unique_ptr<httplib::SSLServer> server;
    std::thread listener;
    std::thread watchdog;

    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::map<std::pair<std::string, std::string>, TestHandler> routes;
    std::vector<RecordedRequest> requests;
    ServerMode mode = ServerMode::Normal;
    std::chrono::milliseconds delay{0};
    bool released = false;
    bool stopping = false;
    std::size_t handshakes = 0;
    std::mutex joinMutex;
    std::atomic<bool> listenerDone{false};

    // Picks the current certificate for each handshake, so a test can switch it.
    static int selectCertificate(SSL* ssl, void* arg) {
        auto* self = static_cast<Impl*>(arg);
        std::lock_guard lock(self->mutex);
        ++self->handshakes;
        if (SSL_use_certificate(ssl, self->certificate.x509()) != 1) return 0;
        if (SSL_use_PrivateKey(ssl, self->certificate.key()) != 1) return 0;
        return 1;
    }

    void handle(const httplib::Request& req, httplib::Response& res) {
        RecordedRequest recorded;
        recorded.method = req.method;
        recorded.path = req.path;
        recorded.target = req.target;
        recorded.body = req.body;
        for (const auto& [name, file] : req.files) recorded.parts.push_back({name, file.filename, file.content_type, file.content});
        for (const auto& [key, value] : req.headers) recorded.headers.emplace_back(key, value);

        TestHandler handler;
        ServerMode currentMode;
        {
            std::unique_lock lock(mutex);
            requests.push_back(recorded);
            changed.notify_all();
            auto it = routes.find({req.method, req.path});
            if (it != routes.end()) {
                handler = it->second;
            } else {
                // A route ending in "*" answers every path that starts with what comes before it.
                for (const auto& [key, h] : routes) {
                    const std::string& p = key.second;
                    if (key.first == req.method && !p.empty() && p.back() == '*' &&
                        req.path.compare(0, p.size() - 1, p, 0, p.size() - 1) == 0) {
                        handler = h;
                        break;
                    }
                }
            }
            currentMode = mode;
            if (currentMode == ServerMode::Delay) {
                changed.wait_for(lock, delay, [&] { return stopping; });
            } else if (currentMode == ServerMode::Stall) {
                changed.wait(lock, [&] { return stopping || released; });
            }
            if (stopping) {
                res.status = 503;
                return;
            }
        }

        switch (currentMode) {
            case ServerMode::EmptyBody:
                res.status = 200;
                return;
            case ServerMode::UnreadableBody:
                res.status = 200;
                res.set_content("<html>Service unavailable</html>", "text/html");
                return;
            case ServerMode::UndecodableBody:
                res.status = 200;
                res.set_content(std::string("\xff\xfe\xc3(\x80", 5), "application/json");
                return;
            default:
                break;
        }
        if (!handler) {
            res.status = 404;
            return;
        }
        TestResponse answer = handler(recorded);
        res.status = answer.status;
        for (const auto& [key, value] : answer.headers) res.set_header(key, value);
        if (currentMode == ServerMode::DropMidBody) {
            // Announces the whole length, sends half of it and gives up: the
            // client sees the connection close before the body is complete.
            auto body = std::make_shared<std::string>(std::move(answer.body));
            res.set_content_provider(body->size(), answer.contentType,
                                     [body](size_t offset, size_t, httplib::DataSink& sink) {
                                         size_t half = body->size() / 2;
                                         if (offset < half) sink.write(body->data() + offset, half - offset);
                                         return false;
                                     });
            return;
        }
        res.set_content(answer.body, answer.contentType.c_str());
    }
};

TestHttpsServer::TestHttpsServer(TestCertificate certificate, std::chrono::seconds lifetime, int port)
    : impl_(std::make_unique<Impl>()) {
    impl_->certificate = std::move(certificate);
    impl_->server = std::make_unique<httplib::SSLServer>(impl_->certificate.x509(), impl_->certificate.key());
    if (!impl_->server->is_valid()) throw std::runtime_error("test server: TLS set-up failed");
    SSL_CTX_set_cert_cb(impl_->server->ssl_context(), &Impl::selectCertificate, impl_.get());

    Impl* impl = impl_.get();
    auto any = [impl](const httplib::Request& req, httplib::Response& res) { impl->handle(req, res); };
    impl_->server->Get(".*", any);
    // A body is read whole, however long: the library's own limit on a form
    // (8 KB) would answer "413" to the game's failure report, which carries
    // the whole reply it could not read. A multipart body goes to the
    // request's files, as the library reads it.
    auto withBody = [impl](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
        httplib::Request full = req;
        if (req.is_multipart_form_data()) {
            auto current = full.files.end();
            reader(
                [&](const httplib::MultipartFormData& file) {
                    current = full.files.emplace(file.name, file);
                    return true;
                },
                [&](const char* data, size_t size) {
                    if (current != full.files.end()) current->second.content.append(data, size);
                    return true;
                });
        } else {
            reader([&](const char* data, size_t size) {
                full.body.append(data, size);
                return true;
            });
        }
        impl->handle(full, res);
    };
    impl_->server->Post(".*", withBody);
    impl_->server->Put(".*", withBody);
    impl_->server->Delete(".*", withBody);
    impl_->server->Patch(".*", withBody);
    // Only a client that hangs meets these: a loaded machine running
    // sanitized clients can take seconds for a handshake or a request, and a
    // connection dropped then fails the test that made it.
    impl_->server->set_read_timeout(std::chrono::seconds(60));
    impl_->server->set_write_timeout(std::chrono::seconds(60));
    // An idle kept-alive connection holds its worker, and stop() waits for
    // every worker: a test ending with its client's connection still open
    // waited out the default 5 s. A client that comes back later connects
    // again.
    impl_->server->set_keep_alive_timeout(1);

    if (port > 0) {
        port_ = impl_->server->bind_to_port("127.0.0.1", port) ? port : -1;
    } else {
        port_ = impl_->server->bind_to_any_port("127.0.0.1");
    }
    if (port_ <= 0) throw std::runtime_error("test server: cannot bind to 127.0.0.1");
    impl_->listener = std::thread([impl] {
        impl->server->listen_after_bind();
        impl->listenerDone = true;
    });

    // However a test ends, the server does not outlive its lifetime.
    impl_->watchdog = std::thread([this, impl, lifetime] {
        std::unique_lock lock(impl->mutex);
        if (lifetime.count() <= 0) {
            impl->changed.wait(lock, [&] { return impl->stopping; });
            return;
        }
        if (!impl->changed.wait_for(lock, lifetime, [&] { return impl->stopping; })) {
            lock.unlock();
            stop();
        }
    });
}

TestHttpsServer::~TestHttpsServer() {
    stop();
    if (impl_->watchdog.joinable()) impl_->watchdog.join();
}

void TestHttpsServer::route(const std::string& method, const std::string& path, TestHandler handler) {
    std::lock_guard lock(impl_->mutex);
    impl_->routes[{method, path}] = std::move(handler);
}

void TestHttpsServer::setMode(ServerMode mode) {
    std::lock_guard lock(impl_->mutex);
    impl_->mode = mode;
    impl_->released = false;
    impl_->changed.notify_all();
}

void TestHttpsServer::setDelay(std::chrono::milliseconds delay) {
    std::lock_guard lock(impl_->mutex);
    impl_->delay = delay;
}

void TestHttpsServer::releaseStalled() {
    std::lock_guard lock(impl_->mutex);
    impl_->released = true;
    impl_->changed.notify_all();
}

void TestHttpsServer::useCertificate(TestCertificate certificate) {
    std::lock_guard lock(impl_->mutex);
    impl_->certificate = std::move(certificate);
}

TestCertificate TestHttpsServer::certificate() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->certificate;
}

std::string TestHttpsServer::url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<RecordedRequest> TestHttpsServer::requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->requests;
}

std::size_t TestHttpsServer::requestCount() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->requests.size();
}

std::size_t TestHttpsServer::handshakeCount() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->handshakes;
}

bool TestHttpsServer::waitForRequests(std::size_t count, std::chrono::milliseconds limit) const {
    std::unique_lock lock(impl_->mutex);
    return impl_->changed.wait_for(lock, limit, [&] { return impl_->requests.size() >= count || impl_->stopping; }) &&
           impl_->requests.size() >= count;
}

void TestHttpsServer::stop() {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->stopping = true;
        impl_->changed.notify_all();
    }
    // Only one caller joins the listener; stop() may come from the watchdog and the owner.
    std::lock_guard join(impl_->joinMutex);
    // The server ignores stop() until its listener runs: a server stopped right
    // after it was made would otherwise wait in accept() for ever.
    while (!impl_->server->is_running() && !impl_->listenerDone) std::this_thread::yield();
    impl_->server->stop();
    if (impl_->listener.joinable()) impl_->listener.join();
}

}  // namespace xrtest
