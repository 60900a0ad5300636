#pragma once
// An HTTPS server on 127.0.0.1 for tests and the fake game server: routes given by its
// owner, a certificate made at run time, and modes that make it slow, silent or broken. It
// records every request it reads and stops when it goes out of scope (or after its
// lifetime, whichever comes first; a lifetime of 0 s has no end).
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tools/fakeserver/TestCertificate.h"

namespace xrtest {

struct RecordedRequest {
    std::string method;
    std::string path;    // without the query
    std::string target;  // path and query as sent
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;  // empty for a multipart form, which comes as its parts
    struct Part {
        std::string name, filename, contentType, content;
    };
    std::vector<Part> parts;  // of a multipart form, as the server's parser reads them

    // The first header of that name (case-insensitive), or empty.
    std::string header(const std::string& name) const;
    bool hasHeader(const std::string& name) const;
};

struct TestResponse {
    int status = 200;
    std::string body;
    std::string contentType = "application/json";
    std::vector<std::pair<std::string, std::string>> headers;
};

using TestHandler = std::function<TestResponse(const RecordedRequest&)>;

enum class ServerMode {
    Normal,
    Delay,           // answer after the set delay
    Stall,           // hold every answer until releaseStalled() or the server stops
    EmptyBody,       // status 200, no body
    UnreadableBody,  // status 200, a text that is not JSON
    UndecodableBody, // status 200, bytes that are not UTF-8
    DropMidBody,     // the route's status and headers, half its body, then the connection closes
};

class TestHttpsServer {
public:
    // port: 0 for an ephemeral one.
    explicit TestHttpsServer(TestCertificate certificate = TestCertificate::generate(),
                             std::chrono::seconds lifetime = std::chrono::seconds(120), int port = 0);
    ~TestHttpsServer();
    TestHttpsServer(const TestHttpsServer&) = delete;
    TestHttpsServer& operator=(const TestHttpsServer&) = delete;

    // Answers requests with that method and exact path (a path ending in "*": every path
    // beginning with the rest); others get 404.
    void route(const std::string& method, const std::string& path, TestHandler handler);

    void setMode(ServerMode mode);
    void setDelay(std::chrono::milliseconds delay);
    // Lets every stalled answer go (and later ones, until the mode is set again).
    void releaseStalled();

    // Later handshakes present this certificate instead.
    void useCertificate(TestCertificate certificate);
    TestCertificate certificate() const;

    int port() const { return port_; }
    // "https://127.0.0.1:<port>" + path.
    std::string url(const std::string& path) const;

    std::vector<RecordedRequest> requests() const;
    std::size_t requestCount() const;
    // TLS handshakes the server has started to answer (one per connection).
    std::size_t handshakeCount() const;
    // Waits (bounded) until at least `count` requests have been read; false on
    // time-out. The bound only turns a lost request into a failure instead of
    // a hang: a loaded machine may take many seconds to deliver one.
    bool waitForRequests(std::size_t count,
                         std::chrono::milliseconds limit = std::chrono::seconds(60)) const;

    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    int port_ = 0;
};

}  // namespace xrtest
