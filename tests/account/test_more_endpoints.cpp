/*
 * Drives the account endpoints against a fake backend and checks both sides: the request that
 * arrived and what the completion received. Tests pass a call to run(), which makes it on a
 * client, drains the loop and returns the recorded request, while an Answer collects the result.
 * The fake backend keeps accounts, tokens, receipts and networks for the length of one test, so
 * calls within a test build on each other and their order matters. Where a reply of a particular
 * shape is needed, a scripted route takes the place of the backend's own.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "FakeBackend.h"
#include "account/Errors.h"
#include "account/Models.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"

namespace test_more_endpoints {

using namespace account;
using namespace accounttest;
using xrtest::RecordedRequest;

namespace {

// What one completion delivered. When it is reused for several calls, reply and error hold the
// latest result while calls keeps adding up.
struct Answer {
    Value reply;
    std::optional<Error> error;
    int calls = 0;
};

// Each test gets its own backend, so stored accounts and receipts do not carry over from one test
// to the next.
class MoreEndpoints : public ::testing::Test {
protected:
    void SetUp() override { ApiClient::setOffline(false); }

    // A list-form or model-form answer from a scripted reply instead of the backend's own.
    void reply(const std::string& method, const std::string& path, int status, std::string body) {
        // Status and body are captured by value because the handler runs after this method has
        // returned.
        backend.route(method, path, [status, body](const RecordedRequest&) { return json(status, body); });
    }

    // The completion holds a reference, so the Answer must live until the loop is drained. run()
    // does that before it returns.
    ApiCompletion into(Answer& a) {
        return [&a](const Value& reply, const std::optional<Error>& error) {
            a.reply = reply;
            a.error = error;
            ++a.calls;
        };
    }

    // Runs one call to its completion and returns the request the backend saw.
    RecordedRequest run(const std::function<void(ApiClient&, ApiCompletion)>& call, Answer& answer) {
        // Requests pile up on the server during a test, so the check is for one more than before.
        // A call that sends nothing or repeats itself fails here.
        const size_t before = backend.server.requestCount();
        call(apiClient(), into(answer));
        loop.runUntilIdle();
        auto seen = backend.server.requests();
        EXPECT_EQ(seen.size(), before + 1);
        // A failed EXPECT does not stop the function, so an empty list is handled here instead of
        // reading a last element that is not there.
        return seen.empty() ? RecordedRequest{} : seen.back();
    }

    TestRunLoop loop;
    FakeBackend backend;
    // Initialised from backend, so it has to be declared after it.
    xrtest::FakeAccountBackend& accounts = backend.serveAccounts();
};

const Value kBody = Value::dictionary({{"k", "v"}});

// Every entry of `expected` (a JSON object, or a list compared whole) is in the reply.
void expectHolds(const Value& reply, const char* expected) {
    // An object is compared entry by entry, which lets the reply carry extra fields the row does
    // not name. A list has to match in full.
    const Value want = parseJson(expected);
    if (!want.isDictionary()) {
        EXPECT_EQ(reply, want);
        return;
    }
    // Returning true keeps the enumeration going, so one mismatch does not hide the next.
    want.asDictionary()->forEach([&](const Value& key, const Value& value) {
        EXPECT_EQ(reply.objectForKey(key), value) << key.description();
        return true;
    });
}

}  // namespace

// The rows run in order against one backend and lean on each other. The revenue event is created
// before it is fetched, the network token is sent, listed and then removed, and the order's
// receipt r1 is marked done before it is read and listed by that status. Inserting or moving a row
// can change what later rows receive.
TEST_F(MoreEndpoints, EachSendsItsMethodPathQueryAndBodyToTheFakeBackend) {
    using C = ApiCompletion;
    // Issued up front because its text is part of the path that veltoValidate must request.
    const std::string token = accounts.issueToken(xrtest::FakeAccountBackend::kSampleEmail);
    // The id holds a slash on purpose: in a path it must travel as t%2F1, or it would split into
    // two segments.
    const Value revenue = Value::dictionary({{"transactionId", "t/1"}, {"price", 99}});
    const Value order = Value::dictionary({{"productId", "gems"}});
    struct Row {
        const char* name;
        std::function<void(ApiClient&, C)> call;
        const char* method;
        // Path and query as sent, still escaped. Absent query arguments do not appear, so the
        // campaign row has dimension1 alone.
        std::string target;
        std::string body;   // the JSON sent, empty for none
        const char* reply;  // what the handler gets (entries of an object), empty for nothing
    } rows[] = {
        {"serveAdCampaign", [](ApiClient& c, C k) { api::serveAdCampaign(c, "banner", "dovk", Value("d1"), Value(), "42", k); },
         "GET", "/marketing/adCampaigns/dovk/42/banner?dimension1=d1", "", R"({"adCampaignType":"banner","dimension1":"d1","dimension2":null})"},
        {"createRevenueEventServer", [&](ApiClient& c, C k) { api::createRevenueEventServer(c, revenue, "dovk", "42", k); },
         "POST", "/revenues/server/dovk/42", toJson(revenue), ""},
        {"getRevenueEvent", [](ApiClient& c, C k) { api::getRevenueEvent(c, "t/1", k); },
         "GET", "/revenues/t%2F1", "", R"({"transactionId":"t/1","price":99,"source":"server"})"},
        {"createRevenueEventClient", [](ApiClient& c, C k) { api::createRevenueEventClient(c, kBody, "dovk", "42", k); },
         "POST", "/revenues/dovk/42", R"({"k":"v"})", ""},
        {"sendToken", [](ApiClient& c, C k) { api::sendToken(c, "fb", kBody, "dovk", "42", k); },
         "POST", "/accounts/dovk/42/authTokens/fb", R"({"k":"v"})", R"({"accounts":[]})"},
        {"listAuthenticatedNetworks", [](ApiClient& c, C k) { api::listAuthenticatedNetworks(c, "dovk", "42", k); },
         "GET", "/accounts/dovk/42/authTokens", "", R"([{"associationType":"fb","token":{"k":"v"}}])"},
        {"removeToken", [](ApiClient& c, C k) { api::removeToken(c, "fb", kBody, "dovk", "42", k); },
         "DELETE", "/accounts/dovk/42/authTokens/fb", R"({"k":"v"})", ""},
        {"updateMarketingEmail", [](ApiClient& c, C k) { api::updateMarketingEmail(c, kBody, "dovk", "42", k); },
         "POST", "/accounts/dovk/42/marketing/email", R"({"k":"v"})", ""},
        {"veltoValidate", [&](ApiClient& c, C k) { api::veltoValidate(c, token, k); },
         "GET", "/velto/accounts/authTokens/" + token, "", R"({"email":"sample@xr.invalid","id":"u1"})"},
        {"veltoPatch", [](ApiClient& c, C k) { api::veltoPatch(c, "u1", Value::dictionary({{"password", "new password"}}), k); },
         "PATCH", "/velto/accounts/id/u1", R"({"password":"new password"})", ""},
        {"veltoForgot", [](ApiClient& c, C k) { api::veltoForgot(c, Value("{\"email\":\"a@b.cc\"}"), k); },
         "POST", "/velto/accounts/resetTokens", R"({"email":"a@b.cc"})", ""},
        {"listEvents", [](ApiClient& c, C k) { api::listEvents(c, "dovk", Value(1), "42", Value("x"), k); },
         "GET", "/loyalty/events/dovk/42?page=1&since=x", "", R"([{"_id":"e1","event":"play","points":1}])"},
        {"getLoyaltyInformation", [](ApiClient& c, C k) { api::getLoyaltyInformation(c, "dovk", "42", k); },
         "GET", "/loyalty/information/dovk/42", "", R"({"playerId":"42","points":1})"},
        {"showRedeemable", [](ApiClient& c, C k) { api::showRedeemable(c, "dovk", "p 1", k); },
         "GET", "/loyalty/redeemables/dovk/product/p%201", "", ""},
        {"listRedeemables", [](ApiClient& c, C k) { api::listRedeemables(c, "dovk", "42", k); },
         "GET", "/loyalty/redeemables/dovk/42", "", R"([{"productId":"gems","price":10,"items":[{"id":"gem","quantity":5}]}])"},
        {"createOrder", [&](ApiClient& c, C k) { api::createOrder(c, order, "dovk", "42", k); },
         "POST", "/loyalty/redemptions/dovk/42", toJson(order), R"({"productId":"gems","status":"open"})"},
        {"modifyReceipt", [](ApiClient& c, C k) { api::modifyReceipt(c, Value::dictionary({{"status", "done"}}), "dovk", "42", "r1", k); },
         "PATCH", "/loyalty/redemptions/dovk/42/r1", R"({"status":"done"})", ""},
        {"getReceipt", [](ApiClient& c, C k) { api::getReceipt(c, "dovk", "42", "r1", k); },
         "GET", "/loyalty/redemptions/dovk/42/r1", "", R"({"transactionId":"r1","status":"done"})"},
        {"listReceipts", [](ApiClient& c, C k) { api::listReceipts(c, "dovk", "42", Value("done"), k); },
         "GET", "/loyalty/redemptions/dovk/42?status=done", "", R"([{"productId":"gems","transactionId":"r1","status":"done"}])"},
    };
    for (const Row& row : rows) {
        // Names the row in the failures below, including those raised inside run().
        SCOPED_TRACE(row.name);
        Answer answer;
        RecordedRequest seen = run(row.call, answer);
        EXPECT_EQ(seen.method, row.method);
        // Compared as raw text, so a wrong escape or a different query order fails.
        EXPECT_EQ(seen.target, row.target);
        if (!row.body.empty()) {
            // Both sides are parsed first, so key order and spacing do not matter.
            EXPECT_EQ(parseJson(seen.body), parseJson(row.body));
        } else {
            EXPECT_TRUE(seen.body.empty()) << seen.body;
        }
        ASSERT_EQ(answer.calls, 1);
        EXPECT_FALSE(answer.error) << answer.error->text();
        // No-content calls pass nothing on, whatever the backend answered (the redeemable's
        // GET included); the others the reply.
        if (*row.reply) {
            expectHolds(answer.reply, row.reply);
        } else {
            EXPECT_TRUE(answer.reply.isAbsent()) << answer.reply.description();
        }
    }
    EXPECT_EQ(backend.badSignatures, 0);
    // What the calls that store left behind.
    EXPECT_EQ(accounts.stored("revenue/t/1").intForKey("price"), 99);
    EXPECT_EQ(accounts.stored("marketingEmail/dovk/42"), kBody);
    EXPECT_EQ(accounts.stored("networks/dovk/42"), Value::dictionary());
}

// Covers failures that need no scripted route, told apart by backend error code or by HTTP status.
// One Answer serves them all, so the check that the good patch left no error relies on a success
// clearing the one before.
TEST_F(MoreEndpoints, TheFakeBackendRefusesAsTheBackendDoes) {
    Answer a;
    // A token no one holds, a receipt never made, an association never sent.
    run([](ApiClient& c, ApiCompletion k) { api::veltoValidate(c, "nobody", k); }, a);
    ASSERT_TRUE(a.error);
    EXPECT_EQ(hoxaErrorCode(*a.error), xrtest::FakeAccountBackend::kInvalidAuthToken);
    run([](ApiClient& c, ApiCompletion k) { api::getReceipt(c, "dovk", "42", "r404", k); }, a);
    EXPECT_EQ(httpStatus(*a.error), 404);
    run([](ApiClient& c, ApiCompletion k) { api::removeToken(c, "none", kBody, "dovk", "42", k); }, a);
    EXPECT_EQ(httpStatus(*a.error), 404);
    // Patching a password leaves only its salted digest behind.
    const std::string before = accounts.passwordRecord(xrtest::FakeAccountBackend::kSampleEmail);
    run([](ApiClient& c, ApiCompletion k) { api::veltoPatch(c, "u1", Value::dictionary({{"password", "s3cret-new"}}), k); }, a);
    EXPECT_FALSE(a.error);
    const std::string after = accounts.passwordRecord(xrtest::FakeAccountBackend::kSampleEmail);
    EXPECT_NE(after, before);
    EXPECT_EQ(after.find("s3cret-new"), std::string::npos);
    // A refused password is reported with a code of its own even though the account exists and the
    // previous patch went through.
    run([](ApiClient& c, ApiCompletion k) { api::veltoPatch(c, "u1", Value::dictionary({{"password", "short"}}), k); }, a);
    ASSERT_TRUE(a.error);
    EXPECT_EQ(hoxaErrorCode(*a.error), xrtest::FakeAccountBackend::kInvalidPassword);
    EXPECT_EQ(backend.badSignatures, 0);
}

// The cases share one set of accounts and run in order, so an account made in one can be refused
// as a duplicate or logged into by a later one.
TEST_F(MoreEndpoints, MakerAccountsLogInRegisterAndEndTheirTokens) {
    const std::string sample = xrtest::FakeAccountBackend::kSampleEmail;
    auto logIn = [](std::string email, std::string password) {
        // Captured by value because the closure is kept in the table and runs long after the
        // arguments are gone.
        return [=](ApiClient& c, ApiCompletion k) {
            api::veltoLogin(c, Value::dictionary({{"email", email}, {"password", password}, {"playerId", "42"}}), k);
        };
    };
    auto registering = [](std::string email, std::string password, std::string birthday) {
        // An empty user name is accepted and so is an empty birthday, which skips the age limit
        // instead of failing it.
        return [=](ApiClient& c, ApiCompletion k) {
            api::veltoRegister(c, Value::dictionary({{"email", email}, {"password", password}, {"emailOpt", "in"},
                                                     {"birthday", birthday}, {"userName", ""}, {"playerId", "42"}}),
                               k);
        };
    };
    // The duplicate differs from the first registration in case and password, and the log-in after
    // it still works with password1, so a refused registration changes nothing. An address without
    // a proper domain is reported as invalid and not as unknown. A birthday in 2100 lies in the
    // future and counts as too young.
    struct Case {
        const char* name;
        std::function<void(ApiClient&, ApiCompletion)> call;
        int code;  // 0: accepted
    } cases[] = {
        {"the sample account", logIn(sample, xrtest::FakeAccountBackend::kSamplePassword), 0},
        {"its address in capitals", logIn("SAMPLE@XR.INVALID", xrtest::FakeAccountBackend::kSamplePassword), 0},
        {"a wrong password", logIn(sample, "guess"), xrtest::FakeAccountBackend::kInvalidPassword},
        {"no such account", logIn("nobody@xr.invalid", "whatever"), xrtest::FakeAccountBackend::kAccountDoesNotExist},
        {"no address", logIn("a@b", "whatever"), xrtest::FakeAccountBackend::kInvalidEmail},
        {"a new account", registering("new@b.cc", "password1", ""), 0},
        {"the same again", registering("New@b.cc", "password2", ""), xrtest::FakeAccountBackend::kDuplicateUser},
        {"then its log-in", logIn("new@b.cc", "password1"), 0},
        {"a short password", registering("other@b.cc", "pw", ""), xrtest::FakeAccountBackend::kInvalidPassword},
        {"a bad address", registering("@b.cc", "password1", ""), xrtest::FakeAccountBackend::kInvalidEmail},
        {"too young", registering("kid@b.cc", "password1", "2100"), xrtest::FakeAccountBackend::kUserTooYoung},
        {"old enough", registering("adult@b.cc", "password1", "1990"), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Answer a;
        run(c.call, a);
        if (c.code == 0) {
            ASSERT_FALSE(a.error) << a.error->text();
            EXPECT_FALSE(a.reply.stringForKey("authToken").empty());
            // The token must be known to the backend, not merely present in the reply.
            EXPECT_TRUE(accounts.tokenValid(a.reply.stringForKey("authToken")));
        } else {
            ASSERT_TRUE(a.error);
            EXPECT_EQ(hoxaErrorCode(*a.error), c.code);
        }
    }
    // The refusal for age must not leave an account behind.
    EXPECT_FALSE(accounts.hasUser("kid@b.cc"));
    // Only salted digests are kept: no password in them, and one password gives two records.
    accounts.addUser("twin@b.cc", "password1");
    const std::string record = accounts.passwordRecord("new@b.cc");
    EXPECT_EQ(record.find("password1"), std::string::npos);
    EXPECT_NE(accounts.passwordRecord("twin@b.cc").substr(record.find('$')), record.substr(record.find('$')));

    // "me" answers for a live token; logging out ends it, and "me" then refuses it with 1012.
    const std::string token = accounts.issueToken(sample);
    Answer me;
    run([&](ApiClient& c, ApiCompletion k) { api::veltoMe(c, token, k); }, me);
    ASSERT_FALSE(me.error);
    EXPECT_EQ(me.reply.stringForKey("email"), sample);
    Answer out;
    // run() hands back the recorded request, so the method can be checked in the same step as the
    // call.
    EXPECT_EQ(run([&](ApiClient& c, ApiCompletion k) { api::veltoLogout(c, token, k); }, out).method, "DELETE");
    EXPECT_FALSE(out.error);
    // Uses the same token as the successful call above, so the logout is the only thing that can
    // have ended it.
    run([&](ApiClient& c, ApiCompletion k) { api::veltoMe(c, token, k); }, me);
    ASSERT_TRUE(me.error);
    EXPECT_EQ(hoxaErrorCode(*me.error), xrtest::FakeAccountBackend::kInvalidAuthToken);
    EXPECT_EQ(backend.badSignatures, 0);
}

// An absent argument is dropped rather than sent empty. With the page alone the target ends in
// ?page=1, and with neither argument there is no question mark at all.
TEST_F(MoreEndpoints, AbsentQueryArgumentsAndBodiesAreLeftOut) {
    Answer a;
    EXPECT_EQ(run([](ApiClient& c, ApiCompletion k) { api::listEvents(c, "dovk", Value(1), "42", Value(), k); }, a).target,
              "/loyalty/events/dovk/42?page=1");
    EXPECT_EQ(run([](ApiClient& c, ApiCompletion k) { api::listEvents(c, "dovk", Value(), "42", Value(), k); }, a).target,
              "/loyalty/events/dovk/42");

    // Declared outside the blocks that assign it, so the request can be checked after the log has
    // been.
    RecordedRequest patched;
    // An absent body is logged, yet the request still goes out: run() expects it to arrive, and
    // the body is then checked to be empty.
    EXPECT_TRUE(sdkLogs("don't know what to do with (null)", [&] {
        patched = run([](ApiClient& c, ApiCompletion k) { api::veltoPatch(c, "7", Value(), k); }, a);
    }));
    EXPECT_EQ(patched.method, "PATCH");
    EXPECT_TRUE(patched.body.empty());
    // A text that is not JSON sends no body either, silently.
    EXPECT_FALSE(sdkLogs("don't know", [&] {
        patched = run([](ApiClient& c, ApiCompletion k) { api::veltoForgot(c, Value("{oops"), k); }, a);
    }));
    EXPECT_TRUE(patched.body.empty());
    // A list body goes as a list.
    Value list = Value::array({kBody, kBody});
    patched = run([&](ApiClient& c, ApiCompletion k) { api::createRevenueEventClient(c, list, "dovk", "42", k); }, a);
    EXPECT_EQ(parseJson(patched.body), list);
}

// A list endpoint must complete exactly once whatever the body holds. A dictionary where a list
// belongs gives an absent reply and an error, although the status is 200.
TEST_F(MoreEndpoints, ListCallsAnswerEvenWhenTheReplyIsNotAList) {
    Answer a;
    reply("GET", "/loyalty/redemptions/dovk/42", 200, "{\"receipt\":\"r\"}");
    run([](ApiClient& c, ApiCompletion k) { api::listReceipts(c, "dovk", "42", Value(), k); }, a);
    ASSERT_EQ(a.calls, 1);
    EXPECT_TRUE(a.reply.isAbsent());
    ASSERT_TRUE(a.error);
    // The unexpected object is kept in the error's user info, so a caller can still look at what
    // came.
    EXPECT_EQ(a.error->userInfo()[kResponseObjectKey].stringForKey("receipt"), "r");

    Answer empty;
    // An empty body is no list either and ends in an error, not in an empty list.
    reply("GET", "/accounts/dovk/42/authTokens", 200, "");
    run([](ApiClient& c, ApiCompletion k) { api::listAuthenticatedNetworks(c, "dovk", "42", k); }, empty);
    ASSERT_EQ(empty.calls, 1);
    EXPECT_TRUE(empty.error);

    // A backend refusal comes through as it is.
    Answer refused;
    // The code from the body is passed on, so callers can tell refusals by the backend from
    // replies of the wrong shape.
    reply("GET", "/loyalty/events/dovk/42", 400, "{\"errorCode\":1009,\"message\":\"short\"}");
    run([](ApiClient& c, ApiCompletion k) { api::listEvents(c, "dovk", Value(), "42", Value(), k); }, refused);
    ASSERT_TRUE(refused.error);
    EXPECT_EQ(hoxaErrorCode(*refused.error), 1009);
}

// Callers can index or count the items without checking their type, because a missing, null or
// non-list value becomes an empty list.
TEST_F(MoreEndpoints, RedeemableItemsAreAlwaysAList) {
    for (const char* items : {"", ",\"items\":null", ",\"items\":{\"id\":\"x\"}", ",\"items\":[]"}) {
        SCOPED_TRACE(items);
        // Each variant brings its own leading comma, so the empty one gives {"price":5} and the
        // second {"price":5,"items":null}. The price is checked to show that the other fields
        // survive the repair.
        Value model = models::loyaltyRedeemable(parseJson(std::string("{\"price\":5") + items + "}"));
        EXPECT_EQ(model["items"], Value::array());
        EXPECT_EQ(model.intForKey("price"), 5);
    }
    // The same rule through the endpoint: the second entry has no items at all, and item b lacks a
    // quantity but must not be dropped for it.
    reply("GET", "/loyalty/redeemables/dovk/42", 200, "[{\"productId\":\"p\",\"items\":[{\"id\":\"a\",\"quantity\":1},{\"id\":\"b\"}]},{\"productId\":\"q\"}]");
    Answer a;
    run([](ApiClient& c, ApiCompletion k) { api::listRedeemables(c, "dovk", "42", k); }, a);
    // Guards the indexing below, which needs both entries.
    ASSERT_EQ(a.reply.count(), 2u);
    EXPECT_EQ(a.reply[0]["items"].count(), 2u);
    EXPECT_EQ(a.reply[0]["items"][0].stringForKey("id"), "a");
    EXPECT_EQ(a.reply[0]["items"][1].stringForKey("id"), "b");
    EXPECT_EQ(a.reply[1]["items"], Value::array());
}

}  // namespace test_more_endpoints
