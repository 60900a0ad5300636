#pragma once
// The game's live chat connection: one messaging client, at most one joined
// channel, the mini chat channel as last recorded, and every message and
// presence report handed to the data factory. It never publishes a line:
// the player's chat goes to the game server, which broadcasts it.

#include <memory>
#include <string>

#include "game/data/KTSocialServices.h"
#include "platform/services/PubSub.h"

class PubnubChatConnection : public ChatConnectionProtocol,
                             public svc::PubSubListener,
                             public std::enable_shared_from_this<PubnubChatConnection> {
public:
    // A connection over the given client (PubSubClient::make()'s when none).
    static std::shared_ptr<PubnubChatConnection> connection(std::shared_ptr<svc::PubSubClient> client = nullptr);
    ~PubnubChatConnection() override;

    void setChatDataFactoryDelegate(std::weak_ptr<ChatDataFactoryProtocol> delegate) override;
    // Leaves every channel, then joins the name; an empty name changes nothing.
    void subscribeToChannel(const std::string& name) override;
    void unsubscribeFromChannel(const std::string& name) override;
    // Only recorded: nothing is joined or left.
    void setMiniChatChannel(const std::string& name) override;
    std::string miniChatChannel() const override { return previewChannel_; }

    const std::shared_ptr<svc::PubSubClient>& client() const { return client_; }

    // ---- the client's reports ----
    void pubSubMessage(const std::string& channel, const Value& message) override;
    void pubSubPresence(const std::string& channel, const Value& event) override;
    void pubSubStatus(int status, const std::string& channel, const std::string& detail) override;

private:
    std::shared_ptr<svc::PubSubClient> client_;
    std::weak_ptr<ChatDataFactoryProtocol> delegate_;
    std::string previewChannel_;
};
