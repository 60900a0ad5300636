/*
 * Joins a messaging client to the game's chat data: channel requests go down to the client, and
 * its messages and presence events come back here and on to the delegate. Without a client the
 * channel calls do nothing. Reports that are not dictionaries are dropped before the delegate sees
 * them.
 */
#include "game/social/chat/connection/PubnubChatConnection.h"

#include "platform/foundation/Log.h"

namespace {
// The shell makes its connection through this when the chat library is linked.
const bool installed = [] {
    // Runs while the program's static objects are set up, so no code has to call it; the
    // connection itself is made later, when the maker is invoked.
    ChatConnectionProtocol::setConnectionMaker([] { return PubnubChatConnection::connection(); });
    return true;
}();
}  // namespace

std::shared_ptr<PubnubChatConnection> PubnubChatConnection::connection(std::shared_ptr<svc::PubSubClient> client) {
    auto c = std::make_shared<PubnubChatConnection>();
    c->client_ = client ? std::move(client) : svc::PubSubClient::make();
    // Done here rather than in a constructor, because a shared pointer to the connection exists
    // only after make_shared returns.
    if (c->client_) c->client_->setListener(c);
    return c;
}

PubnubChatConnection::~PubnubChatConnection() = default;

void PubnubChatConnection::setChatDataFactoryDelegate(std::weak_ptr<ChatDataFactoryProtocol> delegate) {
    delegate_ = std::move(delegate);
}

void PubnubChatConnection::subscribeToChannel(const std::string& name) {
    if (name.empty() || !client_) return;
    client_->unsubscribeAll();
    client_->subscribe(name);
}

void PubnubChatConnection::unsubscribeFromChannel(const std::string& name) {
    if (name.empty() || !client_) return;
    client_->unsubscribe(name);
}

void PubnubChatConnection::setMiniChatChannel(const std::string& name) {
    if (name != previewChannel_) previewChannel_ = name;
}

void PubnubChatConnection::pubSubMessage(const std::string& channel, const Value& message) {
    if (!message.isDictionary()) return;
    // The delegate is held weakly, so a message that arrives after it is gone is dropped.
    if (auto d = delegate_.lock()) d->chatDataReceivedOnChannel(message, Value(channel));
}

void PubnubChatConnection::pubSubPresence(const std::string& channel, const Value& event) {
    if (!event.isDictionary()) return;
    if (auto d = delegate_.lock()) d->presenceDataReceivedOnChannel(event.objectForKey("occupancy"), Value(channel));
}

void PubnubChatConnection::pubSubStatus(int status, const std::string& channel, const std::string& detail) {
    if (status == svc::kPubSubSubscribeFailed) XR_LOG("chat: joining %@ failed: %@", channel, detail);
    else if (status == svc::kPubSubDisconnected) XR_LOG("chat: disconnected (%@)", detail);
}
