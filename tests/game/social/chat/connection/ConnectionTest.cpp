// The live chat connection over the in-process hub: one channel at a time,
// the mini chat channel only recorded, dictionaries to the data factory,
// presence counts.

#include <gtest/gtest.h>

#include "game/data/KTEncoding.h"
#include "game/data/XRDataSettings.h"
#include "game/social/chat/connection/PubnubChatConnection.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/RunLoop.h"
#include "platform/services/MqttPubSub.h"
#include "tools/chatbroker/ChatBroker.h"
#include "tools/chatbroker/ChatPublisher.h"

namespace {

// Both callbacks append a (data, channel) pair in arrival order and then release the in-flight
// hold. In the in-process tests no hold is ever taken, so the release there has nothing to let go.
struct Receiver : ChatDataFactoryProtocol {
    std::vector<std::pair<Value, Value>> messages, presence;
    RunLoop::InFlight awaited;   // released by the next report
    void chatDataReceivedOnChannel(const Value& data, const Value& channel) override {
        messages.emplace_back(data, channel);
        awaited.release();
    }
    void presenceDataReceivedOnChannel(const Value& data, const Value& channel) override {
        presence.emplace_back(data, channel);
        awaited.release();
    }
};

class ConnectionTest : public ::testing::Test {
protected:
    // The delegate is set before any test subscribes, because joining a channel already produces a
    // presence report that would otherwise have no receiver.
    std::shared_ptr<PubnubChatConnection> connect(const std::string& id, const std::shared_ptr<Receiver>& r) {
        auto c = PubnubChatConnection::connection(hub->client(id));
        c->setChatDataFactoryDelegate(r);
        return c;
    }
    // The envelope's name stays "w1" whatever channel it is published on, so a test that cares
    // about the channel has to look at the callback's second argument.
    Value line(const char* text) { return Value::dictionary({{"name", "w1"}, {"data", Value::dictionary({{"message", text}})}}); }

    std::shared_ptr<svc::LocalPubSub> hub = std::make_shared<svc::LocalPubSub>();
    std::shared_ptr<Receiver> receiver = std::make_shared<Receiver>();
};

TEST_F(ConnectionTest, ASubscriptionReplacesTheEarlierOne) {
    auto chat = connect("a", receiver);
    chat->subscribeToChannel("w1");
    chat->subscribeToChannel("e2");
    EXPECT_EQ(chat->client()->channels(), std::vector<std::string>{"e2"});
    hub->publish("w1", line("lost"));
    hub->publish("e2", line("kept"));
    // Publishing on the in-process hub delivers before publish returns, so no loop has to run
    // first. The one message is the e2 line: joining e2 had already left w1.
    ASSERT_EQ(receiver->messages.size(), 1u);
    EXPECT_EQ(receiver->messages[0].first["data"]["message"], Value("kept"));
    EXPECT_EQ(receiver->messages[0].second, Value("e2"));

    // Neither joining the current channel again nor an empty name changes anything: e2 stays
    // joined, and once.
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
    // A bare text and an array are dropped before the delegate, so the single message recorded is
    // the dictionary sent last.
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
    // The list must hold something before back() is called on it. The last report counts, since
    // joining one after the other may report 1 before it reports 2.
    ASSERT_FALSE(receiver->presence.empty());
    EXPECT_EQ(receiver->presence.back().first, Value(2));
    EXPECT_EQ(receiver->presence.back().second, Value("w1"));
    EXPECT_EQ(other->presence.back().first, Value(2));
    b->unsubscribeFromChannel("w1");
    // The client that stays is told of the leaving: 2 falls to 1.
    EXPECT_EQ(receiver->presence.back().first, Value(1));
}

TEST_F(ConnectionTest, TheLiveConnectionIsWhatANewShellMakes) {
    auto made = ChatConnectionProtocol::newConnection();
    EXPECT_TRUE(std::dynamic_pointer_cast<PubnubChatConnection>(made));
}

// The connection the client makes when a broker is set: lines the game
// server publishes reach the data factory as they were sent.
TEST(BrokerConnectionTest, TheServersLinesReachTheDataFactory) {
    if (xrtest::ChatBroker::findProgram("mosquitto").empty())
        GTEST_SKIP() << "mosquitto is not installed (scripts/install-deps installs it)";
    TestRunLoop loop;
    // A real broker answers over a socket in real time, so the loop is given up to 20 seconds for
    // work still in flight.
    loop.loop().setInFlightPatience(std::chrono::seconds(20));
    xrtest::ChatBroker broker(XRDataSettings::chatSubscribeKey());
    std::string error;
    ASSERT_TRUE(broker.start(&error)) << error;

    svc::MqttSettings settings;
    settings.host = broker.host();
    settings.port = broker.port();
    // The broker was started with this same key, and the client gives it as both user and
    // password.
    settings.user = settings.password = XRDataSettings::chatSubscribeKey();
    settings.caFile = broker.caFile();
    auto receiver = std::make_shared<Receiver>();
    auto chat = PubnubChatConnection::connection(svc::MqttPubSub::make(settings));
    chat->setChatDataFactoryDelegate(receiver);
    chat->subscribeToChannel("w1");
    // Until this client's own presence entry is counted.
    auto waitForReport = [&] {
        // The hold is taken before the loop runs, so that runUntilIdle waits for a network report
        // instead of returning at once on an empty queue. The next message or presence callback
        // releases it.
        receiver->awaited = loop.loop().inFlight();
        loop.runUntilIdle();
    };
    // Publishing has to wait until the subscription stands, as MQTT does not hand an ordinary
    // message to a client that subscribes later. Ten rounds bound the wait.
    for (int i = 0; i < 10 && receiver->presence.empty(); ++i) waitForReport();
    ASSERT_FALSE(receiver->presence.empty());
    EXPECT_EQ(receiver->presence.back().first, Value(1));

    const std::string key = XRDataSettings::chatKey();
    const std::string hi = "hi";
    // The text is encrypted with the chat key and sent as "<d>" plus Base64. The connection must
    // pass it on in that form, so the check below compares the whole dictionary with what was
    // sent.
    auto cipher = KTDataEncoding::encryptWithEncryptionKey(
        sec::ByteView(reinterpret_cast<const uint8_t*>(hi.data()), hi.size()),
        sec::ByteView(reinterpret_cast<const uint8_t*>(key.data()), key.size()));
    ASSERT_TRUE(cipher);
    auto line = [&](const char* channel) {
        return Value::dictionary({{"name", channel},
                                  {"data", Value::dictionary({{"message", "<d>" + KTBase64::encode(*cipher)},
                                                              {"player_name", "A"}})}});
    };
    xrtest::ChatPublisher server(broker);
    ASSERT_TRUE(server.ready());
    // The line for the channel not joined goes out first, so that a wrong delivery of it would
    // show up in the count or as the first message.
    ASSERT_TRUE(server.publish("chat/e2/msg", toJson(line("e2"))));
    ASSERT_TRUE(server.publish("chat/w1/msg", toJson(line("w1"))));
    for (int i = 0; i < 10 && receiver->messages.empty(); ++i) waitForReport();
    ASSERT_EQ(receiver->messages.size(), 1u);
    EXPECT_EQ(receiver->messages[0].first, line("w1"));
    EXPECT_EQ(receiver->messages[0].second, Value("w1"));
}

}  // namespace
