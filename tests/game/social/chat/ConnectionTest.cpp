// The live chat connection over the in-process hub: one channel at a time,
// the mini chat channel only recorded, dictionaries to the data factory,
// presence counts.

#include <gtest/gtest.h>

#include "game/social/chat/PubnubChatConnection.h"

namespace {

// Runs chat connections against a hub in the same process, each made for its own client id. What
// is published on a channel reaches the connection subscribed to it, which hands dictionaries to
// its Receiver; the tests compare the recorded pairs and the client's channel list. Messages and
// presence counts arrive within the publish or subscribe call, so no loop has to run between an
// act and its check.
struct Receiver : ChatDataFactoryProtocol {
    std::vector<std::pair<Value, Value>> messages, presence;
    void chatDataReceivedOnChannel(const Value& data, const Value& channel) override {
        messages.emplace_back(data, channel);
    }
    void presenceDataReceivedOnChannel(const Value& data, const Value& channel) override {
        presence.emplace_back(data, channel);
    }
};

class ConnectionTest : public ::testing::Test {
protected:
    std::shared_ptr<PubnubChatConnection> connect(const std::string& id, const std::shared_ptr<Receiver>& r) {
        auto c = PubnubChatConnection::connection(hub->client(id));
        c->setChatDataFactoryDelegate(r);
        return c;
    }
    Value line(const char* text) { return Value::dictionary({{"name", "w1"}, {"data", Value::dictionary({{"message", text}})}}); }

    std::shared_ptr<svc::LocalPubSub> hub = std::make_shared<svc::LocalPubSub>();
    std::shared_ptr<Receiver> receiver = std::make_shared<Receiver>();
};

TEST_F(ConnectionTest, ASubscriptionReplacesTheEarlierOne) {
    auto chat = connect("a", receiver);
    chat->subscribeToChannel("w1");
    chat->subscribeToChannel("e2");
    EXPECT_EQ(chat->client()->channels(), std::vector<std::string>{"e2"});
    // Joining e2 has left w1, so this line must not arrive; the single message recorded below is
    // the one from e2.
    hub->publish("w1", line("lost"));
    hub->publish("e2", line("kept"));
    ASSERT_EQ(receiver->messages.size(), 1u);
    EXPECT_EQ(receiver->messages[0].first["data"]["message"], Value("kept"));
    EXPECT_EQ(receiver->messages[0].second, Value("e2"));

    // Joining the channel already joined and joining an empty name both change nothing: e2 stays,
    // and is listed once.
    chat->subscribeToChannel("e2");
    chat->subscribeToChannel("");
    EXPECT_EQ(chat->client()->channels(), std::vector<std::string>{"e2"});
    chat->unsubscribeFromChannel("w1");   // not joined: nothing changes
    EXPECT_EQ(chat->client()->channels(), std::vector<std::string>{"e2"});
    chat->unsubscribeFromChannel("e2");
    EXPECT_TRUE(chat->client()->channels().empty());
}

TEST_F(ConnectionTest, TheMiniChatChannelIsOnlyRecorded) {
    auto chat = connect("a", receiver);
    chat->setMiniChatChannel("w1");
    EXPECT_EQ(chat->miniChatChannel(), "w1");
    EXPECT_TRUE(chat->client()->channels().empty());
    chat->setMiniChatChannel("");
    EXPECT_EQ(chat->miniChatChannel(), "");
}

TEST_F(ConnectionTest, OnlyDictionariesReachTheDataFactory) {
    auto chat = connect("a", receiver);
    chat->subscribeToChannel("w1");
    // A text and a list pass through the hub but are dropped before the delegate, and the
    // connection still delivers the dictionary that follows them.
    hub->publish("w1", Value("text"));
    hub->publish("w1", Value::array({Value(1)}));
    hub->publish("w1", line("hi"));
    ASSERT_EQ(receiver->messages.size(), 1u);
    EXPECT_EQ(receiver->messages[0].first["data"]["message"], Value("hi"));
}

TEST_F(ConnectionTest, EachClientReportsTheChannelsOccupancy) {
    auto other = std::make_shared<Receiver>();
    auto a = connect("a", receiver);
    auto b = connect("b", other);
    a->subscribeToChannel("w1");
    b->subscribeToChannel("w1");
    ASSERT_FALSE(receiver->presence.empty());
    // The joining of b is reported to a as well, so the last count on both sides is 2; when b
    // leaves, a hears it fall to 1.
    EXPECT_EQ(receiver->presence.back().first, Value(2));
    EXPECT_EQ(receiver->presence.back().second, Value("w1"));
    EXPECT_EQ(other->presence.back().first, Value(2));
    b->unsubscribeFromChannel("w1");
    EXPECT_EQ(receiver->presence.back().first, Value(1));
}

TEST_F(ConnectionTest, TheLiveConnectionIsWhatANewShellMakes) {
    auto made = ChatConnectionProtocol::newConnection();
    EXPECT_TRUE(std::dynamic_pointer_cast<PubnubChatConnection>(made));
}

}  // namespace
