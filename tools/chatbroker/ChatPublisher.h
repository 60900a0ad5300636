#pragma once
// A plain broker connection driven on the calling thread, for tests: the game
// server's side publishing lines, or anyone trying to publish with the
// subscribe key. Every call waits for the broker's answer (at most 10 s).

#include <set>
#include <string>

struct mosquitto;

namespace xrtest {

class ChatBroker;

class ChatPublisher {
public:
    // As the publisher account.
    explicit ChatPublisher(const ChatBroker& broker);
    ChatPublisher(const ChatBroker& broker, const std::string& user, const std::string& password);
    ~ChatPublisher();
    ChatPublisher(const ChatPublisher&) = delete;
    ChatPublisher& operator=(const ChatPublisher&) = delete;

    // The broker accepted the connection.
    bool ready() const { return accepted_; }
    // Publishes at QoS 1, not retained; true once the broker acknowledged it
    // (a line the access list refuses is acknowledged and dropped).
    bool publish(const std::string& topic, const std::string& payload);

private:
    template <typename Done>
    bool loopUntil(Done done);

    mosquitto* m_ = nullptr;
    bool accepted_ = false;
    std::set<int> acked_;
};

}  // namespace xrtest
