/*
 * Drives the game's JSON transport end to end against a FakeGameServer and checks both sides of
 * each exchange: the request the server saw and what the delegate was handed. A test sets a reply
 * or a server mode, then submits an action through the factory, which passes it to the shared
 * XRJsonResponder. The loop runs until the answer or failure has reached the RecordingDelegate.
 * Request and time-out counters are static on the responder, so the expected numbers depend on the
 * order of the sends within a test.
 */
#include "DataTestSupport.h"
#include "FakeGameServer.h"
#include "FixtureDataFactory.h"
#include "framework/ui/util/KTExtras.h"
#include "framework/ui/util/KTUtilities.h"
#include "platform/net/Http.h"

#include <filesystem>
#include <fstream>

using namespace datatest;
using xrtest::FakeGameServer;
using xrtest::ServerMode;

namespace {

// The client is configured with this salt and version mark, and the expected signature in
// TheExactRequest is built from the same two constants.
constexpr const char* kSalt = "test salt ";
constexpr const char* kEof = "EOF-1";

// Each test gets its own server, factory and delegate, while the transport behind the factory is
// the shared responder.
class TransportTest : public DataTest {
protected:
    void SetUp() override {
        DataTest::SetUp();
        configureClient(server, kVersion, kEof, kSalt);

        factory = make<FixtureDataFactory>();
        factory->setJsonClass(XRJsonResponder::shared());
        delegate = std::make_shared<RecordingDelegate>();
        factory->assignDelegate(delegate);
    }

    void TearDown() override {
        // Anything the server noted in problems() fails the test here, even if the test's own
        // expectations held.
        EXPECT_TRUE(server.problems().empty()) << ::testing::PrintToString(server.problems());
        DataTest::TearDown();
    }

    // Sends an action and runs the loop until its answer has been handled.
    void send(const std::string& action, Value params = Value()) {
        factory->submitUserActionWithParams(Value(action), params);
        // Answers are handled on the loop, so after this returns the delegate's lists can be read
        // without further waiting.
        loop.runUntilIdle();
    }

    FakeGameServer server;
    std::shared_ptr<FixtureDataFactory> factory;
    // Lists grow across the sends of a test, so a test that counts per case clears them first.
    std::shared_ptr<RecordingDelegate> delegate;
};

std::string keychainId() {
    // A missing entry reads as an empty string, which the length check in TheExactRequest turns
    // into a failure.
    return sec::SecretStore::shared().get("XRKeychainDeviceId").value_or("");
}

}  // namespace

// The body is compared as one string, so the order of the fields, their escaping and repeated
// names are all part of what is fixed here.
TEST_F(TransportTest, TheExactRequest) {
    KTJsonResponder2::AddParametersNextCallOnly(Value::dictionary({{Value("sticky"), Value("s 1")}}), false);
    // The flag sets the lifetime: true sends the pair with one request, false keeps it for the
    // following one too. This job_id has the same name as the action's own parameter and does not
    // replace it; the first body carries both.
    KTJsonResponder2::AddParametersNextCallOnly(Value::dictionary({{Value("job_id"), Value("n")}}), true);
    Value params = Value::dictionary();
    // In a value, '&', '+' and the space are escaped, so "a&b+c d" goes out as a%26b%2Bc%20d,
    // while '=' stays as it is.
    params.setObjectForKey(Value("job_id"), Value("a&b+c d"));
    params.setObjectForKey(Value("eq"), Value("x=y"));
    identifiers->name = std::string("Bob & Al's=Phone");
    server.setReply("do_job", R"({"action":"do_job","results":{"job_id":"ok"}})");

    send("do_job", params);
    send("do_job", Value::dictionary({{Value("job_id"), Value(2)}}));

    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    const std::string id = keychainId();
    // The id goes into the expected text, so an empty one has to stop the test before it could
    // match an equally empty field.
    ASSERT_EQ(id.size(), 32u);
    // The three parts are joined without separators before hashing.
    const std::string hash = sec::md5Hex(id + "iPhone" + XRDataSettings::deviceHashSalt());
    // The sum is made in unsigned arithmetic because it passes 32 bits: 3408134400 + 1645943296 =
    // 5054077696, which wraps to 759110400. Signed overflow would be undefined.
    const int32_t seed = static_cast<int32_t>(static_cast<uint32_t>(2u * 1704067200u + 1645943296u));
    // This part is the same in both requests. The odinId hashes the six raw bytes of the address
    // shown in mId, not its text with colons.
    const std::string identity =
        "kcId=" + id + "&isHD=1&ver=2.5.0&dhash=" + hash +
        "&model=iPhone&os=6.1.3&loc=&mId=02:00:00:00:00:01&beta=N&adId=AD-0001&adEnabled=Y&oId=OPEN-0001"
        "&secId=SEC-com.quellborn.vantor&odinId=" + sec::sha1Hex(sec::Bytes{2, 0, 0, 0, 0, 1}) +
        "&vendorId=VENDOR-0001&dname=Bob%20%26%20Al's=Phone&dModel=iPhone4,1&seed=" + std::to_string(seed);
    // The order is the action, its own parameters, the added ones, the identity and then the
    // counters. cnt_requests already includes the request that carries it, so the first one says
    // 1.
    EXPECT_EQ(requests[0].raw.body, "action=do_job&job_id=a%26b%2Bc%20d&eq=x=y&sticky=s%201&job_id=n&" + identity +
                                         "&cnt_timeouts=0&cnt_requests=1&noHistoryStack=1&locale=US");
    // The next-call parameter went once; the sticky one stays.
    EXPECT_EQ(requests[1].raw.body, "action=do_job&job_id=2&sticky=s%201&" + identity +
                                         "&cnt_timeouts=0&cnt_requests=2&noHistoryStack=1&locale=US");
    // field() gives the unescaped value, so this checks that the escaping can be undone.
    EXPECT_EQ(requests[0].field("dname"), "Bob & Al's=Phone");
    EXPECT_EQ(requests[0].raw.header("Accept-Language"), KTLanguage::activeLanguage());
    // The signature covers the version, the mark, the body exactly as sent and the salt, in that
    // order. Any change to the body's order or escaping therefore changes this header as well.
    EXPECT_EQ(requests[0].raw.header("Tinaph"), sec::sha1Hex(std::string("2.5.0") + kEof + requests[0].raw.body + kSalt));

    ASSERT_EQ(delegate->received.size(), 2u);
    // The reply's job_id reaches the delegate as "job", inside the entry named after the action
    // with ":0" added.
    EXPECT_EQ(delegate->received[0]["do_job:0"]["job"], Value("ok"));
    EXPECT_EQ(delegate->loading.size(), 2u);
    EXPECT_EQ(KTJsonResponder2::pendingRequestCount(), 0u);
}

TEST_F(TransportTest, LanguageRegionAndSignatureBeforeTheFirstLogin) {
    // A login entry without "eof" leaves it absent.
    XRDefines::setStringsFromLoginDict(Value::dictionary({{Value("server_data_url"), Value(server.baseUrl())}}));
    server.expectSignature(kVersion, std::nullopt, kSalt);  // a login without "eof": "(null)" is signed
    // Without a region the locale field is still sent, holding the text "(null)".
    identifiers->region.reset();
    // The language is "fr" for both requests; what differs is the third callback. While it returns
    // true the header says "keys" instead of the language.
    XRLocalizedText::install({nullptr, [] { return std::string("fr"); }, [] { return true; }, nullptr});
    send("quiet");
    XRLocalizedText::install({nullptr, [] { return std::string("fr"); }, [] { return false; }, nullptr});
    send("quiet");
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].raw.header("Accept-Language"), "keys");
    EXPECT_EQ(requests[1].raw.header("Accept-Language"), "fr");
    EXPECT_EQ(requests[0].field("locale"), "(null)");
}

TEST_F(TransportTest, OnlyThePinnedCertificateIsAccepted) {
    // A successful exchange first, so that the failures below can be put down to the certificate
    // and the pins.
    send("quiet");
    ASSERT_EQ(server.requestCount(), 1u);
    EXPECT_TRUE(delegate->errors.empty());

    server.useDifferentCertificate();
    send("quiet");
    EXPECT_EQ(server.requestCount(), 1u);  // refused in the handshake: no body sent
    ASSERT_EQ(delegate->errors.size(), 1u);
    EXPECT_EQ(delegate->errors[0].code(), static_cast<int>(net::ErrorCode::CertificateNotPinned));

    // With no pin at all nothing is trusted.
    XRDataSettings::setOverride(XRDataSettings::kPinnedCertificateDigests, Value::array());
    send("quiet");
    EXPECT_EQ(server.requestCount(), 1u);
    ASSERT_EQ(delegate->errors.size(), 2u);
    EXPECT_EQ(delegate->errors[1].code(), static_cast<int>(net::ErrorCode::CertificateNotPinned));
}

TEST_F(TransportTest, ReplyErrors) {
    // Each row pairs a way of spoiling the body with the error it must give. An empty body and
    // undecodable text count as connection errors, while readable text that is not JSON has its
    // own code.
    struct Case {
        const char* name;
        ServerMode mode;
        int code;
        std::string description;
    } cases[] = {
        {"empty body", ServerMode::EmptyBody, 100, "There was an issue with the connection.  Please try again."},
        {"not UTF-8", ServerMode::UndecodableBody, 100, "There was an issue with the connection.  Please try again."},
        {"not JSON", ServerMode::UnreadableBody, 105, "Could not understand response from server"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Errors are cleared for each row, but received is not: it has to stay empty through the
        // whole table.
        delegate->errors.clear();
        server.setMode(c.mode);
        send("quiet");
        ASSERT_EQ(delegate->errors.size(), 1u);
        EXPECT_EQ(delegate->errors[0].domain(), "com.quellborn.duskfall");
        EXPECT_EQ(delegate->errors[0].code(), c.code);
        EXPECT_EQ(delegate->errors[0].description(), c.description);
        EXPECT_TRUE(delegate->received.empty());
    }
    server.setMode(ServerMode::Normal);

    // Percent escapes are decoded before parsing; an empty object delivers nothing.
    server.setReply("do_job", R"({"action":"do_job","results":{"job_id":"%41%2"}})");
    send("do_job");
    ASSERT_EQ(delegate->received.size(), 1u);
    // "%41" becomes "A". "%2" is followed by the closing quote instead of a second digit, so it
    // stays as sent.
    EXPECT_EQ(delegate->received[0]["do_job:0"]["job"], Value("A%2"));
    server.setReply("quiet", "{}");
    send("quiet");
    EXPECT_EQ(delegate->received.size(), 1u);
    EXPECT_EQ(delegate->errors.size(), 1u);  // only the one left from the table

    // A bare value is no envelope: it fails, never silently.
    server.setReply("quiet", "5");
    send("quiet");
    ASSERT_EQ(delegate->errors.size(), 2u);
    // "5" is valid JSON, so it passes the parser and is refused by the envelope check, with a
    // different reason from the unreadable body above.
    EXPECT_EQ(delegate->errors[1].reason(), KTServerDataFactory::kReasonEnvelope);
}

// A reply's text arrives as sent: characters of two, three and four bytes
// pass, every escape of two hexadecimal digits becomes its byte, and a body
// that is not UTF-8 (an over-long form, a surrogate) is a connection error.
TEST_F(TransportTest, RepliesKeepEveryCharacterAndEveryEscape) {
    // The last row shows that escapes are decoded to bytes, not characters: %C3 and %A9 together
    // form one two-byte letter.
    struct Case {
        const char* sent;
        const char* received;
    } cases[] = {
        {"Zo\u00eb \u540d\u524d \U0001F600", "Zo\u00eb \u540d\u524d \U0001F600"},
        {"%39%30 %2f%2F %41%61%46%66", "90 // AaFf"},
        {"caf%C3%A9", "caf\u00e9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sent);
        delegate->received.clear();
        server.setReply("do_job", std::string(R"({"action":"do_job","results":{"job_id":")") + c.sent + "\"}}");
        send("do_job");
        ASSERT_EQ(delegate->received.size(), 1u);
        EXPECT_EQ(delegate->received[0]["do_job:0"]["job"], Value(std::string(c.received)));
    }
    // In turn: an over-long form of '/', the surrogate U+D800, and U+110000, which lies just past
    // the last code point.
    for (const char* bad : {"\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80"}) {
        delegate->errors.clear();
        server.setReply("do_job", std::string(R"({"action":"do_job","results":{"job_id":")") + bad + "\"}}");
        send("do_job");
        ASSERT_EQ(delegate->errors.size(), 1u);
        EXPECT_EQ(delegate->errors[0].code(), 100);
    }
}

TEST_F(TransportTest, TimeOutOnTheVirtualClock) {
    // The first request stays unanswered, so it must not count as work the loop waits for.
    // Counting is turned on again before send(), which relies on the loop staying busy until the
    // answer is in.
    KTJsonResponder2::setRequestsCountAsPendingWork(false);
    server.setMode(ServerMode::Stall);
    factory->submitUserActionWithParams(Value("quiet"), Value());
    // The server answers in real time while the loop's clock is virtual, so the request must have
    // arrived before the clock is moved.
    ASSERT_TRUE(server.waitForRequests(1));
    loop.advance(14.9);
    EXPECT_TRUE(delegate->errors.empty());
    // 14.9 seconds pass without an error and 15.1 bring it, so the limit lies between the two.
    loop.advance(0.2);
    ASSERT_EQ(delegate->errors.size(), 1u);
    EXPECT_EQ(delegate->errors[0].domain(), "com.quellborn.duskfall");
    EXPECT_EQ(delegate->errors[0].code(), 106);
    EXPECT_EQ(delegate->errors[0].description(), "Request timed out");
    EXPECT_EQ(XRJsonResponder::numberOfTimeouts(), 1);
    EXPECT_EQ(KTJsonResponder2::pendingRequestCount(), 0u);

    // The stalled answer is let go after its request has already failed, so it comes too late.
    server.releaseStalled();
    server.setMode(ServerMode::Normal);
    KTJsonResponder2::setRequestsCountAsPendingWork(true);
    send("quiet");
    EXPECT_EQ(delegate->errors.size(), 1u);  // the late answer of the first request is dropped
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].field("cnt_timeouts"), "1");
    EXPECT_EQ(requests[1].field("cnt_requests"), "2");

    // A slow answer inside the time-out leaves no timer behind to fail it later.
    server.setMode(ServerMode::Delay);
    server.setDelay(std::chrono::milliseconds(20));
    send("quiet");
    // Twice the time-out passes on the virtual clock, so a timer left over from the answered
    // request would fire here and add an error.
    loop.advance(30.0);
    EXPECT_EQ(delegate->errors.size(), 1u);
    // The two later requests were delivered; the one that timed out was not.
    EXPECT_EQ(delegate->received.size(), 2u);
    EXPECT_EQ(XRJsonResponder::numberOfTimeouts(), 1);
}

TEST_F(TransportTest, AFailedDispatchIsReportedOnce) {
    // The results lack job_id, which makes the dispatch fail. The "%41" is there to show that the
    // report quotes the reply before its escapes are decoded.
    const std::string bad = R"({"action":"do_job","results":{"no_job":"%41"}})";
    server.setReply("do_job", bad);
    send("do_job");
    ASSERT_EQ(delegate->errors.size(), 1u);
    EXPECT_EQ(delegate->errors[0].reason(), KTServerDataFactory::kReasonMain);
    auto requests = server.requests();
    // The second request is the report, sent without the test asking for it while the loop was
    // still running.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].action, "report_error");
    EXPECT_EQ(requests[1].field("description"), bad);  // the reply exactly as received
    // Only the (empty) answer to the report was delivered.
    ASSERT_EQ(delegate->received.size(), 1u);
    EXPECT_EQ(delegate->received[0].count(), 0u);

    // The server's answer to the report fails to dispatch too: it is not reported again.
    server.setReply("report_error", R"({"action":"known","results":{"a":1}})");
    send("do_job");
    loop.runUntilIdle();
    // Two requests came from the first round and two from this one: the action and its report.
    // Errors go from one to three, since both the action's reply and the report's reply fail.
    EXPECT_EQ(server.requests().size(), 4u);
    EXPECT_EQ(delegate->errors.size(), 3u);
}

TEST_F(TransportTest, ALongReplyThatFailsIsReportedWhole) {
    // The report carries the reply as received, however long, in its form;
    // the server reads it, and the dispatch's error is the only one.
    const std::string bad = R"({"action":"do_job","results":{"no_job":")" + std::string(20000, 'x') + R"("}})";
    server.setReply("do_job", bad);
    send("do_job");
    EXPECT_EQ(delegate->errors.size(), 1u);
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].action, "report_error");
    // Comparing the whole text means that a report cut at any length would fail.
    EXPECT_EQ(requests[1].field("description"), bad);
}

TEST_F(TransportTest, SendingNeedsATarget) {
    auto transport = XRJsonResponder::shared();
    // With a null target the call returns false before the request is counted, and running the
    // loop afterwards shows that nothing was queued.
    EXPECT_FALSE(transport->SendRequestWithParamsWithTarget("quiet", Value(), nullptr));
    EXPECT_EQ(XRJsonResponder::numberOfRequests(), 0);
    loop.runUntilIdle();
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(TransportTest, TheServerNamesTheActionsItHadNoEnvelopeFor) {
    server.setReply("do_job", R"({"action":"do_job","results":{"job_id":"ok"}})");
    server.script("collect", {R"({"action":"collect","results":{},"results_common":[]})"});
    for (const char* action : {"do_job", "bank_deposit", "collect", "report_error", "bank_deposit", "tech_create_action"})
        send(action);
    // Actions are listed once each, in the order first asked: bank_deposit was sent twice.
    // report_error is left out although the test gives it no reply.
    EXPECT_EQ(server.unscripted(), (std::vector<std::string>{"bank_deposit", "tech_create_action"}));
}

TEST_F(TransportTest, AScriptEntryThatNamesFieldsAnswersOnlyTheRequestsThatCarryThem) {
    const std::filesystem::path folder = std::filesystem::path(paths.root()) / "script";
    std::filesystem::create_directories(folder);
    // The file name holds the conditions: the action, then an @field=value part for each required
    // field, then an optional number that orders the replies of one entry.
    auto write = [&](const std::string& file, const std::string& job) {
        std::ofstream(folder / file) << R"({"action":"do_job","results":{"job_id":")" + job + "\"}}";
    };
    write("do_job.json", "any");
    write("do_job@mode=training.json", "training 1");
    write("do_job@mode=training.2.json", "training 2");
    write("do_job@level=3@mode=training.json", "training level 3");
    std::string error;
    ASSERT_TRUE(server.loadScript(folder.string(), &error)) << error;

    // The rows depend on their order, because replies are used up. With level 3 both training
    // entries fit and the one naming more fields answers, leaving the other's count alone. Level 4
    // fits only mode=training, which then gives its second reply.
    const struct {
        Value params;
        const char* job;
    } cases[] = {
        {Value(), "any"},
        {Value::dictionary({{"mode", "training"}}), "training 1"},
        {Value::dictionary({{"mode", "war"}}), "any"},
        {Value::dictionary({{"mode", "training"}, {"level", 3}}), "training level 3"},
        // Each entry counts its own replies: the second training reply, then it repeats.
        {Value::dictionary({{"mode", "training"}, {"level", 4}}), "training 2"},
        {Value::dictionary({{"mode", "training"}}), "training 2"},
        {Value::dictionary({{"level", 3}}), "any"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.params.description());
        delegate->received.clear();
        send("do_job", c.params);
        ASSERT_EQ(delegate->received.size(), 1u);
        EXPECT_EQ(delegate->received[0]["do_job:0"]["job"].stringValue(), c.job);
    }
    EXPECT_TRUE(server.unscripted().empty());

    // Without an entry for any request, one that names none of its fields goes unanswered.
    std::filesystem::remove(folder / "do_job.json");
    // Loading again replaces the earlier script, so the removed file no longer answers.
    ASSERT_TRUE(server.loadScript(folder.string(), &error)) << error;
    send("do_job", Value::dictionary({{"mode", "war"}}));
    EXPECT_EQ(server.unscripted(), std::vector<std::string>{"do_job"});

    // A name that says no field.
    for (const char* bad : {"do_job@mode.json", "do_job@=1.json", "@mode=1.json", "do_job@a=1@a=2.json"}) {
        // In turn: a field without '=', an empty field name, no action before the first '@', and
        // the same field named twice.
        xrtest::FakeGameServer::ScriptFileName name;
        EXPECT_FALSE(xrtest::FakeGameServer::parseScriptFileName(bad, &name, &error)) << bad;
    }
}
