/*
 * Drives a data factory from both ends: replies are pushed into its dispatch and requests are
 * caught by a transport that records them. What the factory makes of either reaches a recording
 * delegate, whose lists the tests compare. Most tests call the factory directly and read the lists
 * at once, without turning the run loop. Further tests cover who receives replies once a delegate
 * is cleared, how social and chat services are wired in, and which operations the base factory
 * refuses.
 */
#include "DataTestSupport.h"
#include "FixtureDataFactory.h"
#include "game/data/KTEncoding.h"
#include "game/data/KTSocialServices.h"
#include "platform/foundation/Json.h"

using namespace datatest;

namespace {

class DataFactoryTest : public DataTest {
protected:
    void SetUp() override {
        // The base set-up comes first because it resets the process-wide state and installs the
        // fixed device facts, which should be in place before a factory exists.
        DataTest::SetUp();
        factory = make<FixtureDataFactory>();
        transport = std::make_shared<FixtureTransport>();
        factory->setJsonClass(transport);
        delegate = std::make_shared<RecordingDelegate>();
        // The factory does not keep its delegate alive, so the fixture's own pointer has to hold
        // it for the length of the test.
        factory->assignDelegate(delegate);
    }

    // Dispatches a reply; the error the dispatch reports, if any.
    std::optional<Error> dispatch(std::string_view json) {
        Error parseError;
        Value reply = parseJson(json, &parseError);
        EXPECT_FALSE(reply.isAbsent()) << parseError.description();
        std::optional<Error> error;
        // This is the entry point that FixtureTransport uses from the run loop. Called directly,
        // it has delivered or failed by the time it returns, so callers can look at the delegate
        // straight away.
        factory->jsonResponderResponseReceivedError(nullptr, reply, &error);
        return error;
    }

    std::shared_ptr<FixtureDataFactory> factory;
    std::shared_ptr<FixtureTransport> transport;
    std::shared_ptr<RecordingDelegate> delegate;
};

}  // namespace

// A key is the identifier, a colon and a count that runs separately for each identifier. Common
// entries are numbered before the main result: in the repeated case, cash 1 and 2 get playerData:0
// and playerData:1, and the main result with cash 3 gets playerData:2. The count follows the final
// name, so two "bonus" rows become XRGenericPopup:0 and XRGenericPopup:1.
TEST_F(DataFactoryTest, EntriesAreNumberedPerIdentifierInArrivalOrder) {
    struct Case {
        const char* name;
        const char* reply;
        std::vector<std::string> keys;
    } cases[] = {
        {"common before main",
         R"({"action":"do_job","results":{"job_id":7},"results_common":[{"action":"playerData","cash":5}]})",
         {"playerData:0", "do_job:0"}},
        {"repeated identifier",
         R"({"action":"playerData","results":{"cash":3},"results_common":[{"action":"playerData","cash":1},{"action":"playerData","cash":2}]})",
         {"playerData:0", "playerData:1", "playerData:2"}},
        {"null action: only the common entries",
         R"({"action":null,"results":{"job_id":1},"results_common":[{"action":"playerData"}]})",
         {"playerData:0"}},
        {"parsers that give nothing leave no entry",
         R"({"action":"quiet","results":{"a":1},"results_common":[{"action":"quiet"},{"action":"unknown"},{"action":"known"}]})",
         {}},
        {"empty results are skipped", R"({"action":"do_job","results":[],"results_common":[]})", {}},
        {"a reply to what the client answers itself has nothing to parse",
         R"({"action":"local_menu","results":{},"results_common":[{"action":"quiet"}]})", {}},
        {"empty results run a parser that wants them", R"({"action":"refresh","results":[]})", {"refresh:0"}},
        {"user action renamed to its popup", R"({"action":"open_crate","results":{"x":1}})", {"XRCratePopup:0"}},
        {"user action chosen from the envelope", R"({"action":"pick","results":{"big":1}})", {"XRBigPopup:0"}},
        {"generic rows file under the generic popup",
         R"({"action":"bonus","results":{"t":1},"results_common":[{"action":"bonus"}]})",
         {"XRGenericPopup:0", "XRGenericPopup:1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied for each case, so that the size check and lastKeys() speak of this reply alone.
        delegate->received.clear();
        EXPECT_FALSE(dispatch(c.reply));
        ASSERT_EQ(delegate->received.size(), 1u);  // an empty set is still delivered
        EXPECT_EQ(delegate->lastKeys(), c.keys);
    }
    EXPECT_TRUE(delegate->errors.empty());

    // The table compares keys only, so the first reply is sent again to check the values. The
    // parser files job_id 7 under "job", while cash keeps its name.
    dispatch(R"({"action":"do_job","results":{"job_id":7},"results_common":[{"action":"playerData","cash":5}]})");
    const Value got = delegate->received.back();
    EXPECT_EQ(got["do_job:0"]["job"], Value(7));
    EXPECT_EQ(got["playerData:0"]["cash"], Value(5));
    // The reply carries an empty list, yet the entry delivered is a dictionary.
    dispatch(R"({"action":"refresh","results":[]})");
    EXPECT_TRUE(delegate->received.back()["refresh:0"].isDictionary());
}

// Delivery is all or nothing. In the third case playerData parses, but the do_job entry after it
// fails and the good entry is withheld too. The reason names the stage that failed. A missing
// parser counts as a failure only for the main result: "known" as a common entry is skipped in the
// test above, but here, as the action with an object result, it is an error.
TEST_F(DataFactoryTest, ADispatchFailureDeliversNothing) {
    struct Case {
        const char* name;
        const char* reply;
        const char* reason;
    } cases[] = {
        {"not an object", R"(["action"])", KTServerDataFactory::kReasonEnvelope},
        {"common results not a list", R"({"action":"quiet","results_common":"x"})", KTServerDataFactory::kReasonCommon},
        {"common parser fails", R"({"results_common":[{"action":"playerData"},{"action":"do_job"}]})",
         KTServerDataFactory::kReasonCommon},
        {"main parser fails", R"({"action":"do_job","results":{"other":1},"results_common":[{"action":"playerData"}]})",
         KTServerDataFactory::kReasonMain},
        {"no parser for an object result", R"({"action":"known","results":{"a":1}})", KTServerDataFactory::kReasonMain},
        {"unknown identifier with a result", R"({"action":"nobody","results":{"a":1}})", KTServerDataFactory::kReasonMain},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto error = dispatch(c.reply);
        // Must stop the test when there is no error, because the lines below dereference it.
        ASSERT_TRUE(error);
        EXPECT_EQ(error->domain(), "com.quellborn");
        EXPECT_EQ(error->code(), 100);
        EXPECT_EQ(error->description(), "Error getting data");
        EXPECT_EQ(error->reason(), c.reason);
    }
    // The list is not emptied between cases, so one check at the end covers them all.
    EXPECT_TRUE(delegate->received.empty());
}

TEST_F(DataFactoryTest, RequestsAndLocalAnswers) {
    // The loading notice and the request both go out within this call. No reply is set for do_job,
    // so the transport only records it.
    factory->submitUserActionWithParams(Value("do_job"), Value::dictionary({{Value("job_id"), Value(3)}}));
    ASSERT_EQ(delegate->loading.size(), 1u);
    EXPECT_EQ(delegate->loading[0], Value("do_job"));
    ASSERT_EQ(transport->sent.size(), 1u);
    EXPECT_EQ(transport->sent[0].first, "do_job");
    EXPECT_EQ(transport->sent[0].second["job_id"], Value(3));

    // A "nilDictionary" row is answered at once, without a request or loading notice.
    factory->getInformationForIdentifierWithParams(Value("local_menu"), Value());
    ASSERT_EQ(delegate->received.size(), 1u);
    EXPECT_TRUE(delegate->received[0]["local_menu"].isNull());
    // The parameters themselves come back as the answer, and null parameters gave a null answer
    // above. The key is the bare identifier, without the ":0" that dispatched replies get.
    factory->getInformationForIdentifierWithParams(Value("local_menu"), Value::dictionary({{Value("a"), Value(1)}}));
    EXPECT_EQ(delegate->received[1]["local_menu"]["a"], Value(1));
    EXPECT_EQ(transport->sent.size(), 1u);
    EXPECT_EQ(delegate->loading.size(), 1u);

    // This identifier is not answered locally, so both counts go from 1 to 2. That shows the
    // unchanged counts above were due to the row and not to the method.
    factory->getInformationForIdentifierWithParams(Value("XRHomeLayer"), Value());
    EXPECT_EQ(transport->sent.size(), 2u);
    EXPECT_EQ(delegate->loading.size(), 2u);

    // Each byte becomes two upper-case hex digits: 0x0A gives "0A" with its leading zero, 0xFF
    // gives "FF" and 0x00 gives "00". The token is sent without a loading notice, so that count
    // stays at 2.
    factory->receivedTokenFromApple({0x0A, 0xFF, 0x00});
    ASSERT_EQ(transport->sent.size(), 3u);
    EXPECT_EQ(transport->sent[2].first, "got_device_token");
    EXPECT_EQ(transport->sent[2].second["token"], Value("0AFF00"));
    EXPECT_EQ(delegate->loading.size(), 2u);
}

namespace {
// Implements both interfaces, so one object can be the owner and also receive replies when the
// factory falls back to it. The URL update is ignored, as nothing here checks it.
class OwnerDelegate : public RecordingDelegate, public KTDataFactoryOwnerProtocol {
public:
    int logouts = 0;
    std::vector<Error> loginFailures;
    void dataFactoryLoginFailedWithError(const Error& e) override { loginFailures.push_back(e); }
    void dataFactoryLogoutComplete() override { ++logouts; }
    void dataFactoryMustUpdateUrl(const std::string&, const Value&) override {}
};
}  // namespace

TEST_F(DataFactoryTest, ClearingTheDelegateFallsBackToTheOwner) {
    auto owner = std::make_shared<OwnerDelegate>();
    factory->assignDataFactoryOwner(owner);
    // Never assigned to the factory. Clearing works by identity, so a pointer that is not the
    // current delegate must leave the current one in place; otherwise a late clear by an old
    // screen could cut off its successor.
    RecordingDelegate stranger;
    factory->clearDelegate(&stranger);
    EXPECT_EQ(factory->dataFactoryDelegate(), delegate);

    factory->clearDelegate(delegate.get());
    // The owner has two base interfaces, so it is cast to the delegate one before the addresses
    // are compared.
    EXPECT_EQ(factory->dataFactoryDelegate().get(), static_cast<KTDataFactoryDelegate*>(owner.get()));
    // The owner clearing itself leaves no delegate.
    factory->clearDelegate(owner.get());
    EXPECT_EQ(factory->dataFactoryDelegate(), nullptr);

    // There is no delegate at this point, which shows that login and logout notices go to the
    // owner directly.
    factory->loginFailedWithError(KTError::errorWithKTCode(5));
    factory->logoutSucceeded();
    EXPECT_EQ(owner->loginFailures.size(), 1u);
    EXPECT_EQ(owner->logouts, 1);
}

// A scene clears itself as it is destroyed, when no one can lock it any more:
// the owner takes the replies again, as after a log-out.
TEST_F(DataFactoryTest, ADelegateClearingItselfAsItIsDestroyedHandsBackToTheOwner) {
    // Holds the factory strongly, so the factory is sure to exist while the destructor calls back
    // into it.
    struct SceneDelegate : RecordingDelegate {
        std::shared_ptr<KTServerDataFactory> factory;
        ~SceneDelegate() override { factory->clearDelegate(this); }
    };
    auto owner = std::make_shared<OwnerDelegate>();
    factory->assignDataFactoryOwner(owner);
    auto scene = std::make_shared<SceneDelegate>();
    scene->factory = factory;
    factory->assignDelegate(scene);
    // This was the only strong reference, so the destructor runs here. A weak pointer to the scene
    // already locks to null at that moment, so the factory cannot rely on locking to recognise the
    // caller.
    scene.reset();
    EXPECT_EQ(factory->dataFactoryDelegate().get(), static_cast<KTDataFactoryDelegate*>(owner.get()));
}

TEST_F(DataFactoryTest, SocialAnswersArriveAsData) {
    factory->getFacebookFriends();  // the stand-in has no session
    ASSERT_EQ(delegate->errors.size(), 1u);
    // Both failures reach the delegate within the call itself. The loading count of 2 further down
    // shows that the notice goes out even when the action then fails.
    EXPECT_EQ(delegate->errors[0].code(), 104);
    factory->postMessageToTwitter("hi");
    ASSERT_EQ(delegate->errors.size(), 2u);
    EXPECT_EQ(delegate->errors[1].code(), -2);
    EXPECT_EQ(delegate->loading.size(), 2u);

    // From here the test plays the service and calls the factory's callbacks itself. The account
    // is delivered under facebookConnect and is also kept by the factory for myFacebookUser().
    factory->KTFacebookMe(Value::dictionary({{Value("id"), Value("42")}}));
    EXPECT_EQ(delegate->received.back()["facebookConnect"]["myAccount"]["id"], Value("42"));
    EXPECT_EQ(factory->myFacebookUser()["id"], Value("42"));
    // A null result still causes a delivery, with an absent value. Had nothing been delivered, the
    // last entry would still be the facebookConnect dictionary.
    factory->KTFacebookRequestResultUrl(Value());
    EXPECT_TRUE(delegate->received.back().isAbsent());
    factory->twitterResponseWithSenderWithData(Value::dictionary({{Value("ok"), Value(true)}}));
    EXPECT_EQ(delegate->received.back()["twitterMessagePost"]["ok"], Value(true));
}

// All four arguments are strings, so two swapped ones would still compile. Distinct values make
// such a mix-up show.
TEST_F(DataFactoryTest, AWallPostReachesTheSocialServiceFieldByField) {
    struct Recorder : KTFacebookService {
        std::vector<std::string> posted;
        void postStatusUpdateWithImageUrlWithLinkAndLinkTitle(const std::string& text, const std::string& imageUrl,
                                                              const std::string& link,
                                                              const std::string& linkTitle) override {
            posted = {text, imageUrl, link, linkTitle};
            // Answers inside the call, so the result has been delivered by the time the factory's
            // post method returns.
            if (auto d = delegate_.lock()) d->KTFacebookWallPostResult(Value("post_17"));
        }
    };
    auto service = std::make_shared<Recorder>();
    KTFacebookService::setFacebook(service);
    factory->postToFacebookWallWithImgUrlAndLinkWithLinkTitle("I won", "https://img.test/a.png",
                                                              "https://game.test/r", "Play now");
    // The service is process-wide. It is cleared before the assertions, because a failing ASSERT
    // leaves the test early and would pass this recorder on to later tests.
    KTFacebookService::setFacebook(nullptr);
    EXPECT_EQ(service->posted,
              (std::vector<std::string>{"I won", "https://img.test/a.png", "https://game.test/r", "Play now"}));
    ASSERT_EQ(delegate->loading.size(), 1u);
    EXPECT_EQ(delegate->loading[0], Value("facebookWallPost"));
    ASSERT_EQ(delegate->received.size(), 1u);
    EXPECT_EQ(delegate->received[0]["facebookWallPost"]["results"], Value("post_17"));
}

// The ids and the metadata have the same type, so a swap would compile; an array for one and a
// dictionary for the other tells them apart.
TEST_F(DataFactoryTest, AnAppRequestHandsTheSocialServiceEachPartInItsPlace) {
    struct Recorder : KTFacebookService {
        std::string message;
        Value suggestions, metaData;
        void sendRequestWithMessageWithSuggestionsAndMetaData(const std::string& text, const Value& ids,
                                                              const Value& data) override {
            message = text;
            suggestions = ids;
            metaData = data;
            if (auto d = delegate_.lock()) d->KTFacebookRequestResultUrl(Value("https://social.test/r/9"));
        }
    };
    auto service = std::make_shared<Recorder>();
    KTFacebookService::setFacebook(service);
    const Value ids = Value::array({Value("11"), Value("12")});
    const Value data = Value::dictionary({{Value("gift"), Value("crate")}});
    factory->sendFacebookAppRequestWithSuggestedFBidsAndMetaData("Join my squad", ids, data);
    KTFacebookService::setFacebook(nullptr);
    EXPECT_EQ(service->message, "Join my squad");
    EXPECT_EQ(service->suggestions, ids);
    EXPECT_EQ(service->metaData, data);
    ASSERT_EQ(delegate->loading.size(), 1u);
    EXPECT_EQ(delegate->loading[0], Value("facebookAppRequest"));
    ASSERT_EQ(delegate->received.size(), 1u);
    // The bare URL given by the service arrives wrapped under the request's name and "resultUrl",
    // unlike the null result in the earlier test, which is delivered without any wrapping.
    EXPECT_EQ(delegate->received[0]["facebookAppRequest"]["resultUrl"], Value("https://social.test/r/9"));
}

TEST_F(DataFactoryTest, TheFactoryKeepsTheChatConnectionItIsGiven) {
    struct Connection : ChatConnectionProtocol {
        // Held weakly, so the factory and the connection do not keep each other alive.
        std::weak_ptr<ChatDataFactoryProtocol> receiver;
        void setChatDataFactoryDelegate(std::weak_ptr<ChatDataFactoryProtocol> delegate) override {
            receiver = std::move(delegate);
        }
    };
    auto connection = std::make_shared<Connection>();
    factory->assignChatConnection(connection);
    EXPECT_EQ(factory->chatConnection(), connection);
    // Assigning the connection also makes the factory its receiver, with no second call by the
    // user. The cast picks the chat interface of the factory so that the addresses can be
    // compared.
    EXPECT_EQ(connection->receiver.lock().get(), static_cast<ChatDataFactoryProtocol*>(factory.get()));
    factory->assignChatConnection(nullptr);
    EXPECT_EQ(factory->chatConnection(), nullptr);
}

TEST_F(DataFactoryTest, AbstractOperationsRefuseToRun) {
    // Made from the base class itself rather than the fixture factory, so no subclass supplies
    // these operations and each call must throw.
    auto base = make<KTServerDataFactory>();
    EXPECT_THROW(base->loginToIos(), UnrecognizedOperation);
    EXPECT_THROW(base->getGenericIdentifier(), UnrecognizedOperation);
    EXPECT_THROW(base->chatDataReceivedOnChannel(Value(), Value()), UnrecognizedOperation);
}
