#pragma once
// The publish/subscribe client over an MQTT broker, TLS always on.
//
// Channel C is the topic "chat/C/msg" with C kept to one level: "%", "/",
// "+" and "#" in the name are percent-escaped, so no name reaches another
// channel's topic or a wildcard. A message's payload is JSON.
//
// Presence is kept by the clients themselves: a client joined to C holds a
// retained {"client": ID} on "chat/C/presence/ID" and reads
// "chat/C/presence/+"; leaving clears its entry with an empty retained
// message, and so does the broker through the client's last will when the
// connection is cut (the will names the channel joined last; a join while
// connected reconnects once to carry the new will). Occupancy is the number
// of entries, reported as {"occupancy": n} whenever it changes.
//
// One thread of ours drives the connection and is the only one that touches
// it; every report is posted to the main run loop. Subscriptions and lines
// use QoS 1 on a kept session, so lines sent during a drop arrive after the
// reconnect. A dropped or failed connection is retried after 1 s, doubling
// up to 30 s, on the main run loop's clock.

#include <memory>
#include <string>
#include <vector>

#include "platform/services/PubSub.h"

namespace svc {

struct MqttSettings {
    std::string host;
    int port = 8883;
    std::string user;
    std::string password;
    // A PEM file of authorities trusted beside the system's; empty: none.
    std::string caFile;
    // The client's identity (also its presence entry); empty: a fresh random one.
    std::string clientId;
    int keepAliveSeconds = 30;
};

class MqttPubSub : public PubSubClient, public std::enable_shared_from_this<MqttPubSub> {
public:
    // Starts connecting at once.
    static std::shared_ptr<MqttPubSub> make(MqttSettings settings);
    // Leaves every channel (clearing its presence entries), disconnects and
    // joins its thread (a connection still waiting for the host gives up).
    ~MqttPubSub() override;

    void setListener(std::weak_ptr<PubSubListener> listener) override;
    void subscribe(const std::string& channel) override;
    void unsubscribe(const std::string& channel) override;
    void unsubscribeAll() override;
    std::vector<std::string> channels() const override;

    const std::string& clientId() const;
    bool isConnected() const;
    // Drops the connection without leaving, as a network failure does: the
    // broker fires the will and the client reconnects on its schedule.
    void cut();

    // The one-level topic part of a channel name, and the channel's topics.
    static std::string escapeChannel(const std::string& channel);
    static std::string messageTopic(const std::string& channel);
    static std::string presenceTopic(const std::string& channel, const std::string& clientId);

    struct Worker;
    struct Shared;

private:
    MqttPubSub() = default;
    void report(const std::string& topic, const std::string& payload);
    void connectionChanged(bool connected, const std::string& detail);
    void scheduleReconnect();

    std::shared_ptr<Shared> shared_;
    std::weak_ptr<PubSubListener> listener_;
    std::vector<std::string> joined_;
    std::vector<std::pair<std::string, std::vector<std::string>>> presence_;   // channel -> entries
    bool connected_ = false;
    double retryDelay_ = 1.0;
    uint64_t retryTimer_ = 0;
};

}  // namespace svc
