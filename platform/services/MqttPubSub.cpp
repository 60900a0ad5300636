/*
 * Carries chat channels over an MQTT broker, with a blocking network thread kept apart from the
 * main thread. The main-thread object holds the channel list, the presence lists and the retry
 * delay, and queues commands in Shared; the Worker takes them in order and drives the mosquitto
 * handle. Results travel back as calls posted to the main run loop, where report() sorts incoming
 * topics into messages and presence, and connectionChanged() tells the listener and plans the next
 * attempt. Both sides keep their own channel list, joined by the command queue alone, so neither
 * list needs a lock.
 */
#include "platform/services/MqttPubSub.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include <mosquitto.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/foundation/Json.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"

namespace svc {

namespace {

constexpr double kFirstRetry = 1.0;
constexpr double kLastRetry = 30.0;
constexpr int kLoopMilliseconds = 50;   // how soon the thread sees a new command
constexpr auto kGoodbyeLimit = std::chrono::seconds(2);

// The bounds of the distribution are inclusive, so 0 to 15 reaches each of the 16 hex digits. The
// result is "xr-" and 16 digits, 64 random bits, which keeps clients apart: a broker drops the
// older of two connections with the same id.
std::string randomClientId() {
    std::random_device device;
    std::uniform_int_distribution<int> digit(0, 15);
    std::string id = "xr-";
    for (int i = 0; i < 16; ++i) id += "0123456789abcdef"[digit(device)];
    return id;
}

// For MOSQ_ERR_ERRNO the cause is in errno, so this has to run before another call can overwrite
// it.
std::string failureText(int rc) {
    if (rc == MOSQ_ERR_ERRNO) return std::strerror(errno);
    return mosquitto_strerror(rc);
}

}  // namespace

// ---- the connection's thread -------------------------------------------------------

struct MqttPubSub::Shared {
    enum class Op { Connect, Join, Leave, Cut, Stop };
    struct Command {
        Op op;
        std::string channel;
        // Taken from the main run loop when the command is sent, and held by the worker while it
        // still expects answers from the broker.
        RunLoop::InFlight busy;
    };

    // Filled in before the thread starts and only read afterwards, so it needs no lock.
    MqttSettings settings;
    // Weak, because the client owns Shared: a strong pointer back would form a cycle and the
    // client's destructor would not run.
    std::weak_ptr<MqttPubSub> owner;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Command> commands;
    bool finished = false;   // the thread is done with the connection
    // Atomic because the connection wait reads it between slices without taking the mutex.
    std::atomic<bool> stopping{false};   // the owner is going: give up any wait
    std::thread thread;

    void send(Op op, std::string channel = {}) {
        {
            std::lock_guard lock(mutex);
            commands.push_back({op, std::move(channel), RunLoop::main().inFlight()});
        }
        // Ends the worker's sleep while it has no connection. With a connection open the worker
        // does not sleep here and finds the command after its current loop step, about 50 ms later
        // at most when the network is quiet.
        wake.notify_all();
    }
};

// Everything here runs on the connection's own thread, the only one that
// touches the mosquitto handle.
struct MqttPubSub::Worker {
    explicit Worker(std::shared_ptr<Shared> shared) : shared_(std::move(shared)), settings_(shared_->settings) {}

    // Each pass takes the queued commands, runs them, then gives the library one step on the
    // network. The library's callbacks run on this thread within its calls, so the fields of
    // Worker need no lock.
    void run() {
        static std::once_flag once;
        // The library's set-up must happen once, before its other functions, while several clients
        // may start their threads together; call_once makes the later ones wait for it.
        std::call_once(once, [] { mosquitto_lib_init(); });
        // The false asks for a session the broker keeps between connections, with its
        // subscriptions and undelivered lines. It is tied to the client id, so the id must stay
        // the same across reconnects. The last argument comes back to the callbacks as their self
        // pointer.
        m_ = mosquitto_new(settings_.clientId.c_str(), false, this);
        if (!m_) {
            postDisconnected("the messaging client could not be made");
            std::lock_guard lock(shared_->mutex);
            shared_->finished = true;
            shared_->wake.notify_all();
            return;
        }
        configure();
        for (;;) {
            std::deque<Shared::Command> batch;
            {
                std::unique_lock lock(shared_->mutex);
                // Without a socket there is nothing to service, so the thread sleeps until a
                // command comes. With one it must not wait here, or incoming lines and keep-alives
                // would stall.
                if (!open_) shared_->wake.wait(lock, [&] { return !shared_->commands.empty(); });
                // Taking the whole queue under the lock lets the commands run without it, so a
                // sender is not held up by a slow connect.
                batch.swap(shared_->commands);
            }
            bool stop = false;
            for (auto& c : batch) {
                // Kept past the command itself, since the broker's answers arrive in later passes.
                busy_.push_back(std::move(c.busy));
                switch (c.op) {
                case Shared::Op::Connect: connect(); break;
                case Shared::Op::Join: join(c.channel); break;
                case Shared::Op::Leave: leave(c.channel); break;
                case Shared::Op::Cut: cut(); break;
                case Shared::Op::Stop: stop = true; break;
                }
                // Commands queued behind a stop are dropped.
                if (stop) break;
            }
            if (stop) break;
            if (open_) {
                const int rc = mosquitto_loop(m_, kLoopMilliseconds, 1);
                // The disconnect callback's flag is tested as well, because the connection can end
                // in a step that itself returns success.
                if (rc != MOSQ_ERR_SUCCESS || closed_) closed(rc);
            }
            // Nothing more will come back for the loop to wait on.
            if (!connecting_ && pending_.empty()) busy_.clear();
        }
        goodbye();
        mosquitto_destroy(m_);
        busy_.clear();
        std::lock_guard lock(shared_->mutex);
        shared_->finished = true;
        shared_->wake.notify_all();
    }

private:
    void configure() {
        mosquitto_int_option(m_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
        if (!settings_.user.empty())
            mosquitto_username_pw_set(m_, settings_.user.c_str(),
                                      settings_.password.empty() ? nullptr : settings_.password.c_str());
        // The system's authorities, and the given file beside them; the host name is checked.
        mosquitto_int_option(m_, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
        const bool haveFile = !settings_.caFile.empty();
        // The library refuses a call with neither a file nor a directory, so the directory stands
        // in when no file is given.
        mosquitto_tls_set(m_, haveFile ? settings_.caFile.c_str() : nullptr, haveFile ? nullptr : "/etc/ssl/certs",
                          nullptr, nullptr, nullptr);
        mosquitto_tls_insecure_set(m_, false);
        mosquitto_connect_callback_set(m_, [](mosquitto*, void* self, int rc) { static_cast<Worker*>(self)->connected(rc); });
        // Only sets a flag: closed() may connect again, which has to wait until the library has
        // returned from the call that runs this callback.
        mosquitto_disconnect_callback_set(m_, [](mosquitto*, void* self, int) { static_cast<Worker*>(self)->closed_ = true; });
        mosquitto_message_callback_set(m_, [](mosquitto*, void* self, const mosquitto_message* msg) {
            static_cast<Worker*>(self)->message(msg);
        });
        mosquitto_subscribe_callback_set(m_, [](mosquitto*, void* self, int mid, int count, const int* granted) {
            static_cast<Worker*>(self)->subscribed(mid, count, granted);
        });
        // At quality of service 1 this comes when the broker has acknowledged the message, so its
        // id is no longer awaited.
        mosquitto_publish_callback_set(m_, [](mosquitto*, void* self, int mid) { static_cast<Worker*>(self)->pending_.erase(mid); });
        mosquitto_unsubscribe_callback_set(m_, [](mosquitto*, void* self, int mid) { static_cast<Worker*>(self)->pending_.erase(mid); });
    }

    void connect() {
        // A retry that finds a connection already open does nothing.
        if (open_) return;
        std::string failure;
        if (!reachable(&failure)) {
            if (!failure.empty()) postDisconnected(failure);
            return;
        }
        // The will travels in the connect packet, so it has to be set before connecting and cannot
        // be changed on a live connection.
        setWill();
        reported_ = false;
        closed_ = false;
        // Success means that the connect packet is on its way; whether the broker accepts it
        // arrives later in connected().
        const int rc = mosquitto_connect(m_, settings_.host.c_str(), settings_.port, settings_.keepAliveSeconds);
        if (rc != MOSQ_ERR_SUCCESS) {
            postDisconnected(failureText(rc));
            return;
        }
        open_ = true;
        connecting_ = true;
    }

    // The library's connect blocks until the host answers, which one that
    // never does leaves to the system's time-out: a plain connection is made
    // first, waited for in slices so that the owner's stop ends the wait.
    // False with `failure` empty when stopped.
    bool reachable(std::string* failure) {
        addrinfo hints{};
        // Without a socket type the resolver would list the same address once for each type.
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* list = nullptr;
        const int found = getaddrinfo(settings_.host.c_str(), std::to_string(settings_.port).c_str(), &hints, &list);
        if (found != 0) {
            *failure = gai_strerror(found);
            return false;
        }
        bool answered = false;
        int error = ECONNREFUSED;
        for (addrinfo* a = list; a && !answered && !shared_->stopping; a = a->ai_next) {
            // Non-blocking, so that connect() returns at once with EINPROGRESS and the wait can be
            // done by poll() in short slices.
            const int fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
            if (fd < 0) {
                error = errno;
                continue;
            }
            if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0) {
                answered = true;
            } else if (errno != EINPROGRESS) {
                error = errno;
            } else {
                pollfd p{fd, POLLOUT, 0};
                while (!shared_->stopping) {
                    // A slice of 50 ms bounds how long a stop goes unnoticed. A time-out (0) or an
                    // interrupting signal just goes round again; a host that stays silent is given
                    // up when the system fails the connect.
                    const int n = poll(&p, 1, kLoopMilliseconds);
                    if (n < 0 && errno == EINTR) continue;
                    if (n < 0) {
                        error = errno;
                        break;
                    }
                    if (n == 0) continue;
                    int result = 0;
                    socklen_t length = sizeof result;
                    // A socket turns writable on failure too. SO_ERROR tells the cases apart: 0 is
                    // a connection, anything else the reason, such as ECONNREFUSED.
                    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &result, &length) != 0) result = errno;
                    if (result == 0) answered = true;
                    else error = result;
                    break;
                }
            }
            // The probe has done its work whether it connected or not; the library opens a socket
            // of its own.
            close(fd);
        }
        freeaddrinfo(list);
        // With several addresses the error of the last one tried is reported. After a stop the
        // text stays empty, which tells connect() to report nothing.
        if (!answered && !shared_->stopping) *failure = std::strerror(error);
        return answered;
    }

    void connected(int rc) {
        connecting_ = false;
        if (rc != 0) {
            // Told before disconnecting, which marks this attempt as reported; closed() then does
            // not announce the same failure again.
            postDisconnected(mosquitto_connack_string(rc));
            mosquitto_disconnect(m_);
            return;
        }
        // A channel was joined after this attempt's will was set. The connection is dropped before
        // it is used and made again with the newer will; connecting_ stays true so that the
        // in-flight tokens are held across the gap.
        if (staleWill_) {
            staleWill_ = false;
            rewill_ = connecting_ = true;
            mosquitto_disconnect(m_);
            return;
        }
        ready_ = true;
        // Repeated on each new connection although the session is kept: subscribing again makes
        // the broker resend the retained presence entries, and the announcement restores this
        // client's own entry if a will removed it.
        for (const auto& c : joined_) enter(c);
        post([](MqttPubSub& o) { o.connectionChanged(true, {}); });
    }

    void closed(int rc) {
        // Saved before the flags are reset, as it chooses the wording below.
        const bool wasReady = ready_;
        open_ = ready_ = connecting_ = closed_ = staleWill_ = false;
        // Acknowledgements of the ended connection are no longer awaited; ids left here would hold
        // the in-flight tokens for good.
        pending_.clear();
        subscribing_.clear();
        // This end was wanted: reconnect at once and tell the owner nothing, so a join on a live
        // connection does not show up as a disconnect. If the new attempt fails, connect() reports
        // that.
        if (rewill_) {
            rewill_ = false;
            connect();
            return;
        }
        if (!reported_) postDisconnected(wasReady ? "connection lost (" + failureText(rc) + ")" : failureText(rc));
    }

    // With no connection the channel is just noted, and connected() enters it later. Joins that
    // arrive before the old connection has closed share one reconnect, since the will and the
    // subscriptions are made from the list as it stands then.
    void join(const std::string& channel) {
        if (std::find(joined_.begin(), joined_.end(), channel) != joined_.end()) return;
        joined_.push_back(channel);
        if (ready_) {
            // Reconnect once to carry the will for this channel; the kept
            // session holds every line meanwhile, and the new connection
            // subscribes and announces every joined channel.
            rewill_ = connecting_ = true;
            mosquitto_disconnect(m_);
        } else if (open_) {
            staleWill_ = true;   // the attempt under way carries an older will
        }
    }

    void leave(const std::string& channel) {
        auto it = std::find(joined_.begin(), joined_.end(), channel);
        if (it == joined_.end()) return;
        // Removed whether or not there is a connection, so that a later one does not enter the
        // channel again.
        joined_.erase(it);
        if (ready_) exit(channel);
    }

    void cut() {
        // Ends the socket without MQTT's goodbye, so the broker sees a lost client and sends the
        // will, while this side goes through closed() as for a real loss.
        if (open_) ::shutdown(mosquitto_socket(m_), SHUT_RDWR);
    }

    // Subscribes a channel's lines and presence and announces this client in it.
    void enter(const std::string& channel) {
        for (const auto& topic : {messageTopic(channel), presenceWildcard(channel)}) {
            int mid = 0;
            // One topic per call, so each acknowledgement id belongs to one topic. The last
            // argument asks for quality of service 1, delivery at least once.
            const int rc = mosquitto_subscribe(m_, &mid, topic.c_str(), 1);
            if (rc != MOSQ_ERR_SUCCESS) {
                postSubscribeFailed(channel, failureText(rc));
                return;
            }
            pending_.insert(mid);
            subscribing_[mid] = channel;
        }
        // Receivers go by whether the payload is empty, not by its content: any text means
        // present.
        const std::string entry = toJson(Value::dictionary({{"client", Value(settings_.clientId)}}));
        publishPresence(channel, entry);
    }

    void exit(const std::string& channel) {
        // An empty retained payload makes the broker delete the entry, so clients that subscribe
        // later do not see this one.
        publishPresence(channel, {});
        for (const auto& topic : {messageTopic(channel), presenceWildcard(channel)}) {
            int mid = 0;
            if (mosquitto_unsubscribe(m_, &mid, topic.c_str()) == MOSQ_ERR_SUCCESS) pending_.insert(mid);
        }
    }

    void publishPresence(const std::string& channel, const std::string& payload) {
        int mid = 0;
        const std::string topic = presenceTopic(channel, settings_.clientId);
        // The final true makes the message retained: the broker stores it and hands it to later
        // subscribers, who thus learn who is already there.
        if (mosquitto_publish(m_, &mid, topic.c_str(), static_cast<int>(payload.size()), payload.data(), 1, true) ==
            MOSQ_ERR_SUCCESS)
            pending_.insert(mid);
    }

    // MQTT allows one will per connection, so it names the channel joined last: after joining "a"
    // and then "b" it covers "b". With no channel an earlier will is cleared.
    void setWill() {
        if (joined_.empty()) {
            mosquitto_will_clear(m_);
            return;
        }
        const std::string topic = presenceTopic(joined_.back(), settings_.clientId);
        // Empty and retained, the same message exit() publishes, but sent by the broker when the
        // connection is lost without a goodbye.
        mosquitto_will_set(m_, topic.c_str(), 0, nullptr, 1, true);
    }

    void subscribed(int mid, int count, const int* granted) {
        pending_.erase(mid);
        auto it = subscribing_.find(mid);
        if (it == subscribing_.end()) return;
        const std::string channel = it->second;
        subscribing_.erase(it);
        // The broker grants a level from 0 to 2 or answers 128 for a refusal. The first entry is
        // enough, as enter() asks for one topic at a time.
        if (count < 1 || granted[0] > 2) postSubscribeFailed(channel, "the broker refused the subscription");
    }

    void message(const mosquitto_message* msg) {
        if (!msg || !msg->topic) return;
        std::string topic = msg->topic;
        // Copied, because the library frees the message after the callback while the posted call
        // runs later on the main thread. A zero length gives an empty string, which report() takes
        // as a departure on a presence topic.
        std::string payload(static_cast<const char*>(msg->payload), static_cast<size_t>(std::max(0, msg->payloadlen)));
        post([topic = std::move(topic), payload = std::move(payload)](MqttPubSub& o) { o.report(topic, payload); });
    }

    // Leaves every channel so that the broker stops keeping lines for this
    // client, clears its presence, and says goodbye (no will fires).
    void goodbye() {
        // Without an accepted connection there is nobody to tell.
        if (!ready_) return;
        for (const auto& c : joined_) exit(c);
        closed_ = false;
        mosquitto_disconnect(m_);
        const auto limit = std::chrono::steady_clock::now() + kGoodbyeLimit;
        // The departures and the goodbye still have to be sent, so the library is stepped until it
        // reports the end, an error occurs or the limit passes.
        while (!closed_ && std::chrono::steady_clock::now() < limit) {
            if (mosquitto_loop(m_, kLoopMilliseconds, 1) != MOSQ_ERR_SUCCESS) break;
        }
    }

    // "+" matches exactly one topic level, here the client id, so one subscription covers the
    // presence of each client in the channel.
    static std::string presenceWildcard(const std::string& channel) {
        return "chat/" + escapeChannel(channel) + "/presence/+";
    }

    // Queued calls hold the client weakly, so one that runs after the client is gone does nothing;
    // while one runs, the lock keeps the client alive.
    template <typename F>
    void post(F call) {
        RunLoop::main().post([owner = shared_->owner, call = std::move(call)] {
            if (auto o = owner.lock()) call(*o);
        });
    }
    void postDisconnected(std::string detail) {
        reported_ = true;
        post([detail = std::move(detail)](MqttPubSub& o) { o.connectionChanged(false, detail); });
    }
    // Goes to the listener without touching the connection state, so a refused channel does not
    // cause a reconnect.
    void postSubscribeFailed(std::string channel, std::string detail) {
        post([channel = std::move(channel), detail = std::move(detail)](MqttPubSub& o) {
            if (auto l = o.listener_.lock()) l->pubSubStatus(kPubSubSubscribeFailed, channel, detail);
        });
    }

    std::shared_ptr<Shared> shared_;
    MqttSettings settings_;
    mosquitto* m_ = nullptr;
    std::vector<std::string> joined_;
    std::set<int> pending_;
    // Maps a subscribe request to its channel, since the broker's answer carries only the id.
    std::map<int, std::string> subscribing_;
    std::vector<RunLoop::InFlight> busy_;
    bool open_ = false;        // a socket is there
    bool connecting_ = false;  // waiting for the broker's answer
    bool ready_ = false;       // the broker accepted us
    bool closed_ = false;      // the library saw the connection end
    bool reported_ = false;    // this attempt's failure is told already
    bool rewill_ = false;      // reconnecting for a new will
    bool staleWill_ = false;   // joined while connecting: reconnect once accepted
};

// ---- the main thread's side -------------------------------------------------------

std::shared_ptr<MqttPubSub> MqttPubSub::make(MqttSettings settings) {
    // Fixed here for the client's whole life, so that each reconnect finds the session the broker
    // kept.
    if (settings.clientId.empty()) settings.clientId = randomClientId();
    std::shared_ptr<MqttPubSub> client(new MqttPubSub());
    client->shared_ = std::make_shared<Shared>();
    client->shared_->settings = std::move(settings);
    // Must be set before the thread starts, as the worker reads it without a lock.
    client->shared_->owner = client;
    client->shared_->thread = std::thread([shared = client->shared_] { Worker(shared).run(); });
    client->shared_->send(Shared::Op::Connect);
    return client;
}

MqttPubSub::~MqttPubSub() {
    if (retryTimer_) RunLoop::main().cancel(retryTimer_);
    // A connection attempt in progress gives up at once; the thread says
    // goodbye to the broker (at most kGoodbyeLimit) and ends.
    shared_->stopping = true;
    // Comes after the stopping flag because a thread waiting for a host looks at the flag and not
    // at the queue; the queued stop ends the main loop.
    shared_->send(Shared::Op::Stop);
    shared_->thread.join();
}

void MqttPubSub::setListener(std::weak_ptr<PubSubListener> listener) { listener_ = std::move(listener); }

void MqttPubSub::subscribe(const std::string& channel) {
    if (channel.empty() || std::find(joined_.begin(), joined_.end(), channel) != joined_.end()) return;
    joined_.push_back(channel);
    // Added and removed together with the channel: report() looks for both.
    presence_.push_back({channel, {}});
    shared_->send(Shared::Op::Join, channel);
}

void MqttPubSub::unsubscribe(const std::string& channel) {
    auto it = std::find(joined_.begin(), joined_.end(), channel);
    if (it == joined_.end()) return;
    joined_.erase(it);
    std::erase_if(presence_, [&](const auto& p) { return p.first == channel; });
    shared_->send(Shared::Op::Leave, channel);
}

void MqttPubSub::unsubscribeAll() {
    // A copy, because unsubscribe() erases from joined_ during the loop.
    auto was = joined_;
    for (const auto& c : was) unsubscribe(c);
}

std::vector<std::string> MqttPubSub::channels() const { return joined_; }

const std::string& MqttPubSub::clientId() const { return shared_->settings.clientId; }

bool MqttPubSub::isConnected() const { return connected_; }

void MqttPubSub::cut() { shared_->send(Shared::Op::Cut); }

// "/" separates topic levels and "+" and "#" are wildcards, so none may appear in a channel's part
// of a topic. Escaping "%" as well keeps different names different: "a/b" becomes "a%2Fb", while a
// channel really named "a%2Fb" becomes "a%252Fb".
std::string MqttPubSub::escapeChannel(const std::string& channel) {
    std::string out;
    out.reserve(channel.size());
    for (char c : channel) {
        switch (c) {
        case '%': out += "%25"; break;
        case '/': out += "%2F"; break;
        case '+': out += "%2B"; break;
        case '#': out += "%23"; break;
        default: out += c;
        }
    }
    return out;
}

std::string MqttPubSub::messageTopic(const std::string& channel) { return "chat/" + escapeChannel(channel) + "/msg"; }

std::string MqttPubSub::presenceTopic(const std::string& channel, const std::string& clientId) {
    return "chat/" + escapeChannel(channel) + "/presence/" + clientId;
}

void MqttPubSub::report(const std::string& topic, const std::string& payload) {
    // "chat/" channel "/msg" or "chat/" channel "/presence/" client: the
    // escaped channel holds no "/", so the first one after "chat/" ends it.
    constexpr std::string_view prefix = "chat/";
    if (topic.compare(0, prefix.size(), prefix) != 0) return;
    // For "chat/a%2Fb/presence/xr-1" the search starts at 5 and finds the slash at 10, which gives
    // the channel part "a%2Fb" and the rest "presence/xr-1".
    const size_t end = topic.find('/', prefix.size());
    if (end == std::string::npos) return;
    const std::string escaped = topic.substr(prefix.size(), end - prefix.size());
    const std::string rest = topic.substr(end + 1);
    // Escapes the known names and compares, so no decoding is needed.
    auto channel = std::find_if(joined_.begin(), joined_.end(), [&](const auto& c) { return escapeChannel(c) == escaped; });
    if (channel == joined_.end()) return;   // left meanwhile
    // A copy, because the listener may unsubscribe during its call and invalidate the iterator.
    const std::string name = *channel;
    auto listener = listener_.lock();

    if (rest == "msg") {
        Error error;
        Value message = parseJson(payload, &error);
        if (error != Error() || message.isAbsent()) {
            XR_LOG_ERROR("chat: a line on %@ is not JSON (%@); dropped", name, error.description());
            return;
        }
        if (listener) listener->pubSubMessage(name, message);
        return;
    }
    constexpr std::string_view presence = "presence/";
    if (rest.compare(0, presence.size(), presence) != 0) return;
    const std::string client = rest.substr(presence.size());
    auto entries = std::find_if(presence_.begin(), presence_.end(), [&](const auto& p) { return p.first == name; });
    if (entries == presence_.end() || client.empty()) return;
    auto& ids = entries->second;
    auto at = std::find(ids.begin(), ids.end(), client);
    const size_t before = ids.size();
    if (payload.empty() && at != ids.end()) ids.erase(at);
    else if (!payload.empty() && at == ids.end()) ids.push_back(client);
    // One message adds or removes at most one id, so an equal size means no change. Entries the
    // broker repeats after a reconnect therefore do not reach the listener. The count includes
    // this client, whose own entry comes back through the wildcard.
    if (ids.size() == before) return;
    if (listener)
        listener->pubSubPresence(name, Value::dictionary({{"occupancy", static_cast<long long>(ids.size())}}));
}

void MqttPubSub::connectionChanged(bool connected, const std::string& detail) {
    connected_ = connected;
    auto listener = listener_.lock();
    if (connected) {
        // The next loss starts again from the short delay.
        retryDelay_ = kFirstRetry;
        if (listener) listener->pubSubStatus(kPubSubConnected, {}, {});
        return;
    }
    if (listener) listener->pubSubStatus(kPubSubDisconnected, {}, detail);
    scheduleReconnect();
}

void MqttPubSub::scheduleReconnect() {
    // A retry already pending is kept, so several failures in a row neither add timers nor
    // lengthen the delay.
    if (retryTimer_ && RunLoop::main().isPending(retryTimer_)) return;
    std::weak_ptr<MqttPubSub> weak = weak_from_this();
    retryTimer_ = RunLoop::main().after(retryDelay_, [weak] {
        auto self = weak.lock();
        if (!self) return;
        self->retryTimer_ = 0;
        self->shared_->send(Shared::Op::Connect);
    });
    // Doubled for the attempt after this one: following a good connection the waits are 1, 2, 4,
    // 8, 16 and then 30 seconds, as 32 is capped.
    retryDelay_ = std::min(retryDelay_ * 2, kLastRetry);
}

}  // namespace svc
