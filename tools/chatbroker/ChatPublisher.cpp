/*
 * Speaks MQTT through libmosquitto without a network thread: the constructor and publish() start
 * an operation, and loopUntil() runs the library until a callback has recorded the answer in
 * accepted_ or acked_. The callbacks therefore run on the caller's thread, and the fields need no
 * lock.
 */
#include "tools/chatbroker/ChatPublisher.h"

#include <chrono>
#include <mosquitto.h>
#include <mutex>

#include "tools/chatbroker/ChatBroker.h"

namespace xrtest {

ChatPublisher::ChatPublisher(const ChatBroker& broker)
    : ChatPublisher(broker, ChatBroker::kPublisherUser, broker.publisherPassword()) {}

ChatPublisher::ChatPublisher(const ChatBroker& broker, const std::string& user, const std::string& password) {
    // The library needs one initialisation per process, before the first client.
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
    m_ = mosquitto_new(nullptr, true, this);
    if (!m_) return;
    mosquitto_int_option(m_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    mosquitto_username_pw_set(m_, user.c_str(), password.c_str());
    mosquitto_tls_set(m_, broker.caFile().c_str(), nullptr, nullptr, nullptr, nullptr);
    mosquitto_connect_callback_set(m_, [](mosquitto*, void* self, int rc) {
        static_cast<ChatPublisher*>(self)->accepted_ = rc == 0;
    });
    mosquitto_publish_callback_set(m_, [](mosquitto*, void* self, int mid) {
        static_cast<ChatPublisher*>(self)->acked_.insert(mid);
    });
    if (mosquitto_connect(m_, broker.host().c_str(), broker.port(), 30) == MOSQ_ERR_SUCCESS)
        loopUntil([&] { return accepted_; });
}

ChatPublisher::~ChatPublisher() {
    if (!m_) return;
    // One loop turn gives the disconnect a chance to go out.
    if (accepted_ && mosquitto_disconnect(m_) == MOSQ_ERR_SUCCESS) mosquitto_loop(m_, 100, 1);
    mosquitto_destroy(m_);
}

bool ChatPublisher::publish(const std::string& topic, const std::string& payload) {
    int mid = 0;
    if (!m_ || mosquitto_publish(m_, &mid, topic.c_str(), static_cast<int>(payload.size()), payload.data(), 1,
                                 false) != MOSQ_ERR_SUCCESS)
        return false;
    // The id tells this message's acknowledgement from earlier ones still in the set.
    return loopUntil([&] { return acked_.count(mid) > 0; });
}

template <typename Done>
bool ChatPublisher::loopUntil(Done done) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Each turn waits at most 100 ms, so the limit can be overrun slightly; a failed turn ends the
    // wait.
    while (!done() && std::chrono::steady_clock::now() < limit)
        if (mosquitto_loop(m_, 100, 1) != MOSQ_ERR_SUCCESS) return false;
    return done();
}

}  // namespace xrtest
