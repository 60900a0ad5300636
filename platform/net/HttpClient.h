#pragma once
// HTTP(S) on one network thread (libcurl with OpenSSL). Each answer is delivered once,
// through the destination the caller names: by default the main run loop.
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

#include "platform/net/Http.h"

class RunLoop;

namespace net {

using RequestId = std::uint64_t;
using Completion = std::function<void(const Result&)>;

// Where an answer goes: `post` runs a call on the caller's thread or queue (it is called
// from the network thread and must be safe there). `pending`, when given, is called in
// send() and its token is held until the answer has run on the destination (or the request
// was dropped), so the destination can count the request as work still to come.
struct Destination {
    std::function<void(std::function<void()>)> post;
    std::function<std::shared_ptr<void>()> pending;

    // A run loop. Counted, the request is in-flight work of the loop, so the test loop's
    // runUntilIdle() waits for its answer; a test that lets virtual time pass while a server
    // holds its answer uses an uncounted destination.
    static Destination runLoop(RunLoop& loop, bool countAsPending = true);
    // The main run loop.
    static Destination mainRunLoop(bool countAsPending = true);
};

class HttpClient {
public:
    HttpClient();
    // Stops the network thread; requests still running are dropped without an answer.
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // The process-wide client, until stopSharedServices() (Shutdown.h) stops it.
    static HttpClient& shared();

    // Ends the network thread and waits for it (not from a completion that runs
    // on it); requests still running are dropped without an answer. The next
    // request starts the thread again. Clients that live as long as the process
    // call it when the process's shared services stop.
    void stop();

    // Starts a request; the completion runs once, through `destination` (the client's
    // default destination when it has no `post`), unless the request is cancelled first.
    RequestId send(Request request, Completion completion, Destination destination = {});

    // The destination of requests sent without one: the main run loop, counted, unless set.
    void setDefaultDestination(Destination destination);

    // After cancel() returns, the completion of that request never runs (when cancel is
    // called on the destination's own thread; from elsewhere, a completion already running
    // finishes). Unknown or finished ids are ignored.
    void cancel(RequestId id);

    // Requests sent and not yet answered or cancelled.
    std::size_t inFlight() const;

    // A PEM file of certificate authorities trusted beside the system's, for every
    // request without pins (pinned requests check their pins only). Empty: none.
    // Read at each new connection; a file that cannot be read adds nothing.
    static void setTrustedCAFile(std::string pemPath);
    static std::string trustedCAFile();

    // Internal: one request on the network thread.
    struct Transfer;

private:
    struct LiveTable;
    struct Command {
        std::unique_ptr<Transfer> start;
        RequestId cancel = 0;
    };

    void run();
    void startTransfer(std::unique_ptr<Transfer> transfer);
    bool configure(Transfer& t);
    void finished(Transfer& t, int curlCode);
    void complete(Transfer& t, Result result);
    void drop(RequestId id);

    void* multi_ = nullptr;  // CURLM*
    std::thread thread_;
    mutable std::mutex mutex_;
    std::deque<Command> commands_;
    bool stopping_ = false;
    Destination defaultDestination_;
    std::atomic<RequestId> nextId_{1};
    // Cancellation flags, readable from any thread; one per request until its answer ran.
    std::shared_ptr<LiveTable> live_;
    // Owned and touched by the network thread only.
    std::unordered_map<RequestId, std::unique_ptr<Transfer>> transfers_;
};

}  // namespace net
