// The chat service's client against a broker of our own on 127.0.0.1.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>

#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/foundation/ExitCheck.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/RunLoop.h"
#include "platform/services/MqttPubSub.h"
#include "tools/chatbroker/ChatBroker.h"
#include "tools/chatbroker/ChatPublisher.h"

using namespace svc;
using xrtest::ChatBroker;
using xrtest::ChatPublisher;

namespace {

// Every report a client makes, in order.
struct Recorder : PubSubListener {
    std::vector<std::pair<std::string, Value>> messages;
    // The latest count reported for each channel. Reading with [] adds a zero entry, so a test
    // that expects no reports must use empty() instead.
    std::map<std::string, long long> occupancy;
    std::vector<std::pair<int, std::string>> statuses;   // status, detail
    // The condition of the waitFor in progress, empty outside one; check() evaluates it after each
    // report.
    std::function<bool()> until;
    // Held while waitFor runs the loop, so the loop does not count as idle before the awaited
    // report has come.
    RunLoop::InFlight waiting;

    void pubSubMessage(const std::string& channel, const Value& message) override {
        messages.push_back({channel, message});
        check();
    }
    void pubSubPresence(const std::string& channel, const Value& event) override {
        occupancy[channel] = event.objectForKey("occupancy").longValue(-1);
        check();
    }
    void pubSubStatus(int status, const std::string&, const std::string& detail) override {
        statuses.push_back({status, detail});
        check();
    }
    void check() {
        if (until && until()) waiting.release();
    }
    // The newest status, or 0 when none has been reported yet.
    int last() const { return statuses.empty() ? 0 : statuses.back().first; }
    // The message texts of one channel in order of arrival, duplicates kept, so that a comparison
    // shows loss, repetition and reordering alike.
    std::vector<std::string> texts(const std::string& channel) const {
        std::vector<std::string> out;
        for (const auto& [c, m] : messages)
            if (c == channel) out.push_back(m.objectForKey("data").objectForKey("message").stringValue());
        return out;
    }
};

// A chat line as JSON, in the shape that Recorder::texts reads back: the text sits under data,
// then message. It serves both as the payload to publish and as the expected result.
std::string line(const std::string& channel, const std::string& text) {
    return toJson(Value::dictionary(
        {{"name", Value(channel)}, {"data", Value::dictionary({{"message", Value(text)}, {"player_name", Value("A")}})}}));
}

// One broker serves the whole suite, while each test has its own loop and clients. The tests use
// different channel names, so presence or lines left by one do not disturb the counts of another.
class MqttPubSubTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (ChatBroker::findProgram("mosquitto").empty()) return;
        broker_ = new ChatBroker();
        std::string error;
        if (!broker_->start(&error)) {
            // Kept in a static, so that SetUp can show the reason in each test that needed the
            // broker.
            startError_ = error;
            delete broker_;
            broker_ = nullptr;
        }
    }
    static void TearDownTestSuite() {
        delete broker_;
        broker_ = nullptr;
    }
    // A missing mosquitto skips the test, but an installed one that did not start fails it; the
    // program is therefore looked for before broker_ is checked.
    void SetUp() override {
        if (ChatBroker::findProgram("mosquitto").empty())
            GTEST_SKIP() << "mosquitto is not installed (scripts/install-deps installs it)";
        ASSERT_TRUE(broker_) << startError_;
        loop.loop().setInFlightPatience(std::chrono::seconds(20));
    }

    // Settings that the broker accepts, with its key as both user and password. A caFile given
    // here replaces the authority the client checks the broker against.
    MqttSettings settings(std::string caFile = {}) const {
        MqttSettings s;
        s.host = broker_->host();
        s.port = broker_->port();
        s.user = s.password = broker_->subscribeKey();
        s.caFile = caFile.empty() ? broker_->caFile() : caFile;
        return s;
    }
    // A client with the recorder that listens to it. Members are destroyed in reverse order, so
    // the client goes before this reference to its recorder.
    struct Peer {
        std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
        std::shared_ptr<MqttPubSub> client;
    };
    Peer peer(MqttSettings s) {
        Peer p;
        p.client = MqttPubSub::make(std::move(s));
        p.client->setListener(p.recorder);
        return p;
    }
    Peer peer() { return peer(settings()); }

    // Runs the loop, without moving time, until the condition holds after a
    // report of the recorder (bounded by the loop's patience).
    bool waitFor(Recorder& r, std::function<bool()> condition) {
        // A condition that already holds must return here: no further report may come to wake the
        // loop.
        if (condition()) return true;
        r.until = condition;
        r.waiting = loop.loop().inFlight();
        loop.runUntilIdle();
        // The condition may refer to the calling test's locals, so later reports must not run it
        // again.
        r.until = nullptr;
        // Still held if the loop gave up before the condition came true. The condition is then
        // evaluated once more for the result.
        r.waiting.release();
        return condition();
    }

    static ChatBroker* broker_;
    static std::string startError_;
    // As a fixture member it outlives the peers, which are locals of the test bodies.
    TestRunLoop loop;
};

ChatBroker* MqttPubSubTest::broker_ = nullptr;
std::string MqttPubSubTest::startError_;

// A listener on 127.0.0.1 whose queue of connections is full: a connect to
// it waits for an answer that never comes.
struct SilentHost {
    // The constructor leaves port at 0 when the listener cannot be set up, which the test asserts
    // against before using it.
    int listener = -1;
    std::vector<int> fillers;
    int port = 0;

    SilentHost() {
        listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof a;
        // The address asks for port 0, so the kernel picks a free one; getsockname writes it back
        // into the address that the fillers then connect to.
        if (bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listener, 0) != 0 ||
            getsockname(listener, reinterpret_cast<sockaddr*>(&a), &length) != 0)
            return;
        port = ntohs(a.sin_port);
        // Even a backlog of 0 leaves Linux room for a connection, so several are made to use it
        // up. They are non-blocking, as a connect to the full queue would hang the constructor,
        // and stay open so that the queue remains full.
        for (int i = 0; i < 3; ++i) {
            const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
            fillers.push_back(fd);
        }
    }
    ~SilentHost() {
        for (int fd : fillers) close(fd);
        if (listener >= 0) close(listener);
    }
};

// Destroying the client ends and joins its thread, even while it is still
// waiting for a host to answer its connection.
TEST(MqttPubSubStop, DestroyingTheClientLeavesNoThreadBehind) {
    // The thread sanitizer starts a thread of its own at a time of its choosing.
    if (kExitCheckUnderThreadSanitizer) GTEST_SKIP() << "the census cannot tell the sanitizer's thread from ours";
    TestRunLoop loop;
    // A sorted set of the other threads' descriptions, as std::includes below needs sorted ranges.
    const auto census = [] {
        const auto list = threadsBesideCaller();
        return std::set<std::string>(list.begin(), list.end());
    };
    // Taken before the client exists, so that threads already running are not held against it.
    const std::set<std::string> before = census();
    SilentHost host;
    ASSERT_GT(host.port, 0);
    MqttSettings s;
    s.host = "127.0.0.1";
    s.port = host.port;
    auto client = MqttPubSub::make(s);
    EXPECT_NE(census(), before) << "the client's thread runs";
    client.reset();
    // A joined thread may stay listed a moment while the kernel finishes it:
    // the census is taken again, yielding the core between, before it counts.
    const auto outlived = [&](const std::set<std::string>& now) {
        // True when a thread is listed now that was not there before. With {a, b} before, {a}
        // passes, since a thread may end meanwhile, but {a, c} counts c as left over.
        return !std::includes(before.begin(), before.end(), now.begin(), now.end());
    };
    std::set<std::string> after = census();
    for (int attempt = 0; outlived(after) && attempt < 10000; ++attempt) {
        sched_yield();
        after = census();
    }
    std::string left;
    for (const auto& t : after)
        if (!before.count(t)) left += t + " ";
    EXPECT_FALSE(outlived(after)) << "a thread outlived the client: " << left;
    // Runs whatever is still queued on the loop, now that the client is gone.
    loop.runUntilIdle();
}

TEST(MqttTopics, ChannelNamesStayOneLevel) {
    // The percent sign is escaped too, which keeps names apart: "a/b" becomes a%2Fb, while a
    // channel literally named "%2F" becomes %252F.
    const std::pair<const char*, const char*> cases[] = {
        {"w1", "chat/w1/msg"}, {"a/b", "chat/a%2Fb/msg"}, {"#", "chat/%23/msg"},
        {"+", "chat/%2B/msg"}, {"50%", "chat/50%25/msg"}, {"%2F", "chat/%252F/msg"},
    };
    for (const auto& [channel, topic] : cases) EXPECT_EQ(MqttPubSub::messageTopic(channel), topic) << channel;
    EXPECT_EQ(MqttPubSub::presenceTopic("a/b", "xr-1"), "chat/a%2Fb/presence/xr-1");
}

TEST_F(MqttPubSubTest, OnlyThePublishersLinesOnJoinedChannelsArrive) {
    Peer c = peer();
    c.client->subscribe("w1");
    // The client counts itself, so an occupancy of 1 shows that its join has gone through the
    // broker before anything is published.
    ASSERT_TRUE(waitFor(*c.recorder, [&] { return c.recorder->occupancy["w1"] == 1; }));
    EXPECT_EQ(c.recorder->last(), kPubSubConnected);

    // The subscribe key may not write lines: the broker drops them.
    ChatPublisher forger(*broker_, broker_->subscribeKey(), broker_->subscribeKey());
    ASSERT_TRUE(forger.ready());
    // Publishing still reports success: the refusal shows only in the line never arriving.
    EXPECT_TRUE(forger.publish("chat/w1/msg", line("w1", "forged")));

    ChatPublisher pub(*broker_);
    ASSERT_TRUE(pub.ready());
    // The two lines that must not arrive go first and the good one last, so its arrival ends the
    // wait and the count of exactly one covers the others.
    EXPECT_TRUE(pub.publish("chat/e2/msg", line("e2", "elsewhere")));
    EXPECT_TRUE(pub.publish("chat/w1/msg", "not json"));
    EXPECT_TRUE(pub.publish("chat/w1/msg", line("w1", "<d>c2VjcmV0")));
    ASSERT_TRUE(waitFor(*c.recorder, [&] { return !c.recorder->messages.empty(); }));
    ASSERT_EQ(c.recorder->messages.size(), 1u);
    EXPECT_EQ(c.recorder->messages[0].first, "w1");
    // Comparing the whole JSON shows that the message reaches the listener unaltered, its marked
    // text included.
    EXPECT_EQ(toJson(c.recorder->messages[0].second), line("w1", "<d>c2VjcmV0"));
}

TEST_F(MqttPubSubTest, NamesWithSlashesAndWildcardsJoinOneEscapedLevel) {
    Peer c = peer();
    c.client->subscribe("a/b");
    c.client->subscribe("+");
    ASSERT_TRUE(waitFor(*c.recorder, [&] { return c.recorder->occupancy["+"] == 1; }));
    // The client lists its channels by their plain names, in the order they were joined; only the
    // topics carry the escapes.
    EXPECT_EQ(c.client->channels(), (std::vector<std::string>{"a/b", "+"}));

    ChatPublisher pub(*broker_);
    // A "+" left as it is would be a wildcard reading every channel.
    EXPECT_TRUE(pub.publish("chat/w9/msg", line("w9", "other")));
    EXPECT_TRUE(pub.publish("chat/%2B/msg", line("+", "plus")));
    EXPECT_TRUE(pub.publish("chat/a%2Fb/msg", line("a/b", "ab")));
    // The line for w9 was published first, so if it leaked through it would take one of the two
    // places and a comparison below would fail.
    ASSERT_TRUE(waitFor(*c.recorder, [&] { return c.recorder->messages.size() == 2; }));
    EXPECT_EQ(c.recorder->texts("+"), std::vector<std::string>{"plus"});
    EXPECT_EQ(c.recorder->texts("a/b"), std::vector<std::string>{"ab"});
}

TEST_F(MqttPubSubTest, LinesSentDuringADropArriveOnceAfterTheReconnect) {
    Peer c = peer();
    c.client->subscribe("w2");
    ASSERT_TRUE(waitFor(*c.recorder, [&] { return c.recorder->occupancy["w2"] == 1; }));
    ChatPublisher pub(*broker_);
    ASSERT_TRUE(pub.publish("chat/w2/msg", line("w2", "1")));
    ASSERT_TRUE(pub.publish("chat/w2/msg", line("w2", "2")));
    ASSERT_TRUE(waitFor(*c.recorder, [&] { return c.recorder->messages.size() == 2; }));

    c.client->cut();
    // The drop must have been reported before the next lines go out, so that they are really sent
    // while the client is away.
    ASSERT_TRUE(waitFor(*c.recorder, [&] { return c.recorder->last() == kPubSubDisconnected; }));
    ASSERT_TRUE(pub.publish("chat/w2/msg", line("w2", "3")));
    ASSERT_TRUE(pub.publish("chat/w2/msg", line("w2", "4")));

    // The test clock moves only by these calls: at 0.9 s the client must still be offline, and the
    // step to 1.0 s makes its reconnect due.
    loop.advance(0.9);
    EXPECT_FALSE(c.client->isConnected());
    loop.advance(0.1);
    // At least four rather than exactly four, so that a repeated line cannot make the wait miss
    // its mark; the comparison below catches it.
    ASSERT_TRUE(waitFor(*c.recorder, [&] { return c.recorder->messages.size() >= 4 && c.client->isConnected(); }));
    // Lets late duplicates come in before the exact comparison.
    loop.runUntilIdle();
    EXPECT_EQ(c.recorder->texts("w2"), (std::vector<std::string>{"1", "2", "3", "4"}));
}

TEST_F(MqttPubSubTest, PresenceFollowsJoinsLeavesAndTheWill) {
    Peer watcher = peer();
    watcher.client->subscribe("p1");
    watcher.client->subscribe("p2");
    auto& seen = watcher.recorder->occupancy;
    // The watcher alone counts as 1 in both channels, the base for the numbers below.
    ASSERT_TRUE(waitFor(*watcher.recorder, [&] { return seen["p1"] == 1 && seen["p2"] == 1; }));

    Peer other = peer();
    other.client->subscribe("p1");
    ASSERT_TRUE(waitFor(*watcher.recorder, [&] { return seen["p1"] == 2; }));
    ASSERT_TRUE(waitFor(*other.recorder, [&] { return other.recorder->occupancy["p1"] == 2; }));

    // Moving on clears the old entry and carries the will to the new channel.
    other.client->unsubscribeAll();
    other.client->subscribe("p2");
    // The watcher stays in both channels, so p1 falls from 2 to 1 as the other client leaves, and
    // p2 rises from 1 to 2 as it joins.
    ASSERT_TRUE(waitFor(*watcher.recorder, [&] { return seen["p1"] == 1 && seen["p2"] == 2; }));
    ASSERT_TRUE(waitFor(*other.recorder, [&] { return other.recorder->occupancy["p2"] == 2; }));

    // Cut without leaving: the broker clears the entry through the will.
    other.client->cut();
    ASSERT_TRUE(waitFor(*watcher.recorder, [&] { return seen["p2"] == 1; }));
    // The cut client had already left p1, so its drop must not lower that count a second time.
    EXPECT_EQ(seen["p1"], 1);
    // The cut client hears of its own drop on its own thread, which may come
    // after the broker has already told the watcher.
    EXPECT_TRUE(waitFor(*other.recorder, [&] { return other.recorder->last() == kPubSubDisconnected; }));
}

TEST_F(MqttPubSubTest, LeavingAChannelClearsOnlyThatChannelsEntry) {
    Peer watcher = peer();
    watcher.client->subscribe("q1");
    watcher.client->subscribe("q2");
    Peer other = peer();
    other.client->subscribe("q1");
    other.client->subscribe("q2");
    auto& seen = watcher.recorder->occupancy;
    ASSERT_TRUE(waitFor(*watcher.recorder, [&] { return seen["q1"] == 2 && seen["q2"] == 2; }));

    // Leaves one of two joined channels, unlike unsubscribeAll in the test above.
    other.client->unsubscribe("q1");
    ASSERT_TRUE(waitFor(*watcher.recorder, [&] { return seen["q1"] == 1; }));
    // Its entry in the channel it stays in is untouched: a third client makes it three there.
    Peer third = peer();
    third.client->subscribe("q2");
    // Watcher, other and third make three. Had leaving q1 also cleared the other client's entry in
    // q2, the count would stop at 2.
    ASSERT_TRUE(waitFor(*third.recorder, [&] { return third.recorder->occupancy["q2"] == 3; }));
    ASSERT_TRUE(waitFor(*watcher.recorder, [&] { return seen["q2"] == 3; }));
    EXPECT_EQ(seen["q1"], 1);
    EXPECT_EQ(other.client->channels(), std::vector<std::string>{"q2"});
}

TEST_F(MqttPubSubTest, RefusedConnectionsReportAndJoinNothing) {
    // An accepted client in the same channel, whose reports show that the broker works while the
    // others are refused.
    Peer watcher = peer();
    watcher.client->subscribe("r1");
    ASSERT_TRUE(waitFor(*watcher.recorder, [&] { return watcher.recorder->occupancy["r1"] == 1; }));

    const std::string foreignCA = broker_->folder() + "/foreign-ca.pem";
    {
        // A well-formed authority that did not sign the broker's certificate, so it is trust that
        // fails and not the reading of the file. The temporary stream closes at the end of the
        // statement, so the file is complete before a client opens it.
        std::ofstream(foreignCA) << xrtest::TestCertificate::generateAuthority("someone else").pem();
    }
    MqttSettings wrongKey = settings();
    wrongKey.password = "not the key";
    const std::pair<const char*, MqttSettings> cases[] = {
        {"a certificate the authority did not sign", settings(foreignCA)},
        {"a wrong subscribe key", wrongKey},
    };
    for (const auto& [what, s] : cases) {
        SCOPED_TRACE(what);
        Peer bad = peer(s);
        bad.client->subscribe("r1");
        ASSERT_TRUE(waitFor(*bad.recorder, [&] { return bad.recorder->last() == kPubSubDisconnected; }));
        // A refusal must come with a text that says why.
        EXPECT_FALSE(bad.recorder->statuses.back().second.empty());
        EXPECT_FALSE(bad.client->isConnected());

        ChatPublisher pub(*broker_);
        ASSERT_TRUE(pub.publish("chat/r1/msg", line("r1", what)));
        // Once the watcher has the line, the broker has delivered it, so its absence at the
        // refused client means something.
        ASSERT_TRUE(waitFor(*watcher.recorder, [&] { return !watcher.recorder->texts("r1").empty(); }));
        loop.runUntilIdle();
        EXPECT_TRUE(bad.recorder->messages.empty());
        // The recorder's map is not read with [] in this test, so empty means that no presence was
        // reported at all.
        EXPECT_TRUE(bad.recorder->occupancy.empty());
        // Still only the watcher: the refused client was never counted as present.
        EXPECT_EQ(watcher.recorder->occupancy["r1"], 1);
        // Otherwise the first case's line would satisfy the second case's wait at once.
        watcher.recorder->messages.clear();
    }
}

}  // namespace
