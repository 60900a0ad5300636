/*
 * Hands out messaging clients and runs the in-process hub behind them. Each local client owns its
 * list of joined channels, while the hub keeps only weak pointers to clients, so occupancy is
 * counted afresh by asking the live ones. A join or leave changes the client's list first and then
 * tells the hub, which reports the new count to listeners before returning. Locks cover only the
 * maker and the shared hub's creation, so a hub and its clients belong on one thread.
 */
#include "platform/services/PubSub.h"

#include <algorithm>
#include <mutex>

namespace svc {

PubSubListener::~PubSubListener() = default;
PubSubClient::~PubSubClient() = default;

namespace {
std::mutex makerMutex;
PubSubClient::Maker& maker() {
    static PubSubClient::Maker m;
    return m;
}
}  // namespace

std::shared_ptr<PubSubClient> PubSubClient::make() {
    Maker m;
    {
        // Copied under the lock but called after it, so a maker may itself call setMaker() without
        // deadlocking.
        std::lock_guard lock(makerMutex);
        m = maker();
    }
    if (m) return m();
    return LocalPubSub::shared()->client("local");
}

void PubSubClient::setMaker(Maker m) {
    std::lock_guard lock(makerMutex);
    maker() = std::move(m);
}

class LocalPubSub::Client : public PubSubClient {
public:
    Client(std::weak_ptr<LocalPubSub> hub, std::string id) : hub_(std::move(hub)), id_(std::move(id)) {}
    // By now the hub's weak pointer to this client has expired, so left() neither counts nor tells
    // it: with two clients on a channel, the other hears occupancy 1.
    ~Client() override {
        if (auto hub = hub_.lock())
            for (const auto& c : joined_) hub->left(c);
    }

    void setListener(std::weak_ptr<PubSubListener> l) override { listener_ = std::move(l); }

    void subscribe(const std::string& channel) override {
        if (channel.empty() || isJoined(channel)) return;
        // Added before the hub is told, so the newcomer is counted and hears the report: the first
        // client on a channel gets occupancy 1.
        joined_.push_back(channel);
        if (auto hub = hub_.lock()) hub->joined(channel);
    }

    void unsubscribe(const std::string& channel) override {
        auto it = std::find(joined_.begin(), joined_.end(), channel);
        if (it == joined_.end()) return;
        joined_.erase(it);
        if (auto hub = hub_.lock()) hub->left(channel);
    }

    void unsubscribeAll() override {
        // Emptied before the first report, so each count leaves this client out and a join made by
        // a listener cannot disturb the loop.
        auto was = std::move(joined_);
        joined_.clear();
        if (auto hub = hub_.lock())
            for (const auto& c : was) hub->left(c);
    }

    std::vector<std::string> channels() const override { return joined_; }

    bool isJoined(const std::string& channel) const {
        return std::find(joined_.begin(), joined_.end(), channel) != joined_.end();
    }
    std::shared_ptr<PubSubListener> listener() const { return listener_.lock(); }

private:
    std::weak_ptr<LocalPubSub> hub_;
    std::string id_;
    std::weak_ptr<PubSubListener> listener_;
    std::vector<std::string> joined_;
};

std::shared_ptr<PubSubClient> LocalPubSub::client(const std::string& clientId) {
    auto c = std::make_shared<Client>(weak_from_this(), clientId);
    std::erase_if(clients_, [](const auto& w) { return w.expired(); });
    clients_.push_back(c);
    return c;
}

void LocalPubSub::publish(const std::string& channel, const Value& message) {
    // A listener may join or leave while it is told: walk a snapshot.
    auto snapshot = clients_;
    // Membership is checked at delivery, so a client that leaves during an earlier listener's call
    // gets nothing.
    for (const auto& w : snapshot) {
        auto c = w.lock();
        if (!c || !c->isJoined(channel)) continue;
        if (auto l = c->listener()) l->pubSubMessage(channel, message);
    }
}

size_t LocalPubSub::occupancy(const std::string& channel) const {
    size_t n = 0;
    for (const auto& w : clients_)
        if (auto c = w.lock(); c && c->isJoined(channel)) ++n;
    return n;
}

void LocalPubSub::joined(const std::string& channel) { reportPresence(channel); }
void LocalPubSub::left(const std::string& channel) { reportPresence(channel); }

void LocalPubSub::reportPresence(const std::string& channel) {
    const Value event = Value::dictionary({{"occupancy", static_cast<long long>(occupancy(channel))}});
    auto snapshot = clients_;
    for (const auto& w : snapshot) {
        auto c = w.lock();
        if (!c || !c->isJoined(channel)) continue;
        if (auto l = c->listener()) l->pubSubPresence(channel, event);
    }
}

std::shared_ptr<LocalPubSub> LocalPubSub::shared() {
    static std::mutex m;
    static std::shared_ptr<LocalPubSub> hub;
    std::lock_guard lock(m);
    if (!hub) hub = std::make_shared<LocalPubSub>();
    return hub;
}

}  // namespace svc
