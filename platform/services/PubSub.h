#pragma once
// A publish/subscribe messaging client: channels joined and left by name,
// messages (any JSON value) and presence counts reported to one listener.
// The client joins channels for reading; the only thing it publishes is its
// own presence on the channels it has joined. MqttPubSub speaks to a broker;
// LocalPubSub is an in-process hub for tests and offline runs.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"

namespace svc {

// What a client tells its listener. Every report arrives on the main thread.
class PubSubListener {
public:
    virtual ~PubSubListener();
    // A message on a joined channel: the payload as decoded (a dictionary,
    // a list, a text, a number).
    virtual void pubSubMessage(const std::string& channel, const Value& message) = 0;
    // Presence changed on a joined channel: {"occupancy": number of clients}.
    virtual void pubSubPresence(const std::string& channel, const Value& event) = 0;
    // Connection and failure reports (see PubSubStatus).
    virtual void pubSubStatus(int status, const std::string& channel, const std::string& detail) {
        (void)status, (void)channel, (void)detail;
    }
};

enum PubSubStatus : int {
    kPubSubConnected = 1,
    kPubSubDisconnected = 2,
    kPubSubSubscribeFailed = 3,
};

class PubSubClient {
public:
    virtual ~PubSubClient();
    virtual void setListener(std::weak_ptr<PubSubListener> listener) = 0;
    virtual void subscribe(const std::string& channel) = 0;
    virtual void unsubscribe(const std::string& channel) = 0;
    virtual void unsubscribeAll() = 0;
    // The channels joined now, in the order they were joined.
    virtual std::vector<std::string> channels() const = 0;

    // The client made for a new chat connection: the installed maker's, else
    // a client of the process's local hub.
    using Maker = std::function<std::shared_ptr<PubSubClient>()>;
    static std::shared_ptr<PubSubClient> make();
    static void setMaker(Maker maker);
};

// An in-process hub. Clients join channels; publish() hands a message to
// every client joined to the channel, synchronously, in joining order.
// Presence is counted per channel and reported to each joined client when a
// client joins or leaves.
class LocalPubSub : public std::enable_shared_from_this<LocalPubSub> {
public:
    std::shared_ptr<PubSubClient> client(const std::string& clientId);
    void publish(const std::string& channel, const Value& message);
    size_t occupancy(const std::string& channel) const;

    // The hub that PubSubClient::make() uses when no maker is installed.
    static std::shared_ptr<LocalPubSub> shared();

private:
    class Client;
    friend class Client;
    void joined(const std::string& channel);
    void left(const std::string& channel);
    void reportPresence(const std::string& channel);
    std::vector<std::weak_ptr<Client>> clients_;
};

}  // namespace svc
