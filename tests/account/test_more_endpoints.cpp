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

using namespace account;
using namespace accounttest;
using xrtest::RecordedRequest;

namespace {

struct Answer {
    Value reply;
    std::optional<Error> error;
    int calls = 0;
};

class MoreEndpoints : public ::testing::Test {
protected:
    void SetUp() override {
        ApiClient::setOffline(false);
        for (const char* method : {"GET", "POST", "PUT", "PATCH", "DELETE"}) {
            backend.route(method, "/*", [this](const RecordedRequest&) { return json(replyStatus, replyBody); });
        }
    }

    ApiCompletion into(Answer& a) {
        return [&a](const Value& reply, const std::optional<Error>& error) {
            a.reply = reply;
            a.error = error;
            ++a.calls;
        };
    }

    // Runs one call to its completion and returns the request the backend saw.
    RecordedRequest run(const std::function<void(ApiClient&, ApiCompletion)>& call, Answer& answer) {
        const size_t before = backend.server.requestCount();
        call(apiClient(), into(answer));
        loop.runUntilIdle();
        auto seen = backend.server.requests();
        EXPECT_EQ(seen.size(), before + 1);
        return seen.empty() ? RecordedRequest{} : seen.back();
    }

    std::string replyBody = "{}";
    int replyStatus = 200;
    TestRunLoop loop;
    FakeBackend backend;
};

const Value kBody = Value::dictionary({{"k", "v"}});

}  // namespace

TEST_F(MoreEndpoints, EachSendsItsMethodPathQueryAndBody) {
    using C = ApiCompletion;
    struct Row {
        const char* name;
        std::function<void(ApiClient&, C)> call;
        const char* method;
        const char* target;
        const char* body;  // the JSON sent, empty for none
        const char* reply;
    } rows[] = {
        {"serveAdCampaign", [](ApiClient& c, C k) { api::serveAdCampaign(c, "banner", "dovk", Value("d1"), Value(), "42", k); },
         "GET", "/marketing/adCampaigns/dovk/42/banner?dimension1=d1", "", "{\"assetUrl\":\"a\"}"},
        {"createRevenueEventServer", [](ApiClient& c, C k) { api::createRevenueEventServer(c, kBody, "dovk", "42", k); },
         "POST", "/revenues/server/dovk/42", "{\"k\":\"v\"}", "ok"},
        {"createRevenueEventClient", [](ApiClient& c, C k) { api::createRevenueEventClient(c, kBody, "dovk", "42", k); },
         "POST", "/revenues/dovk/42", "{\"k\":\"v\"}", ""},
        {"getRevenueEvent", [](ApiClient& c, C k) { api::getRevenueEvent(c, "t/1", k); },
         "GET", "/revenues/t%2F1", "", "{\"price\":1}"},
        {"listAuthenticatedNetworks", [](ApiClient& c, C k) { api::listAuthenticatedNetworks(c, "dovk", "42", k); },
         "GET", "/accounts/dovk/42/authTokens", "", "[]"},
        {"removeToken", [](ApiClient& c, C k) { api::removeToken(c, "fb", kBody, "dovk", "42", k); },
         "DELETE", "/accounts/dovk/42/authTokens/fb", "{\"k\":\"v\"}", ""},
        {"sendToken", [](ApiClient& c, C k) { api::sendToken(c, "fb", kBody, "dovk", "42", k); },
         "POST", "/accounts/dovk/42/authTokens/fb", "{\"k\":\"v\"}", "{}"},
        {"updateMarketingEmail", [](ApiClient& c, C k) { api::updateMarketingEmail(c, kBody, "dovk", "42", k); },
         "POST", "/accounts/dovk/42/marketing/email", "{\"k\":\"v\"}", ""},
        {"veltoValidate", [](ApiClient& c, C k) { api::veltoValidate(c, "tok", k); },
         "GET", "/velto/accounts/authTokens/tok", "", "{\"email\":\"a@b.cc\"}"},
        {"veltoPatch", [](ApiClient& c, C k) { api::veltoPatch(c, "a b", kBody, k); },
         "PATCH", "/velto/accounts/id/a%20b", "{\"k\":\"v\"}", ""},
        {"veltoForgot", [](ApiClient& c, C k) { api::veltoForgot(c, Value("{\"email\":\"a@b.cc\"}"), k); },
         "POST", "/velto/accounts/resetTokens", "{\"email\":\"a@b.cc\"}", ""},
        {"listEvents", [](ApiClient& c, C k) { api::listEvents(c, "dovk", Value(2), "42", Value("x"), k); },
         "GET", "/loyalty/events/dovk/42?page=2&since=x", "", "[]"},
        {"getLoyaltyInformation", [](ApiClient& c, C k) { api::getLoyaltyInformation(c, "dovk", "42", k); },
         "GET", "/loyalty/information/dovk/42", "", "{\"points\":3}"},
        {"showRedeemable", [](ApiClient& c, C k) { api::showRedeemable(c, "dovk", "p1", k); },
         "GET", "/loyalty/redeemables/dovk/product/p1", "", "{\"price\":9}"},
        {"listRedeemables", [](ApiClient& c, C k) { api::listRedeemables(c, "dovk", "42", k); },
         "GET", "/loyalty/redeemables/dovk/42", "", "[]"},
        {"listReceipts", [](ApiClient& c, C k) { api::listReceipts(c, "dovk", "42", Value("open"), k); },
         "GET", "/loyalty/redemptions/dovk/42?status=open", "", "[]"},
        {"createOrder", [](ApiClient& c, C k) { api::createOrder(c, kBody, "dovk", "42", k); },
         "POST", "/loyalty/redemptions/dovk/42", "{\"k\":\"v\"}", "{\"receipt\":\"r\"}"},
        {"getReceipt", [](ApiClient& c, C k) { api::getReceipt(c, "dovk", "42", "t1", k); },
         "GET", "/loyalty/redemptions/dovk/42/t1", "", "{\"receipt\":\"r\"}"},
        {"modifyReceipt", [](ApiClient& c, C k) { api::modifyReceipt(c, kBody, "dovk", "42", "t1", k); },
         "PATCH", "/loyalty/redemptions/dovk/42/t1", "{\"k\":\"v\"}", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        replyBody = row.reply;
        Answer answer;
        RecordedRequest seen = run(row.call, answer);
        EXPECT_EQ(seen.method, row.method);
        EXPECT_EQ(seen.target, row.target);
        if (*row.body) {
            EXPECT_EQ(parseJson(seen.body), parseJson(row.body));
        } else {
            EXPECT_TRUE(seen.body.empty()) << seen.body;
        }
        ASSERT_EQ(answer.calls, 1);
        EXPECT_FALSE(answer.error) << answer.error->text();
        // No-content calls pass nothing on, whatever the backend answered; the others the reply.
        const bool noContent = *row.reply == 0 || std::string(row.reply) == "ok" || std::string(row.name) == "showRedeemable";
        if (noContent) {
            EXPECT_TRUE(answer.reply.isAbsent());
        } else {
            EXPECT_EQ(answer.reply, parseJson(row.reply));
        }
    }
    EXPECT_EQ(backend.badSignatures, 0);
}

TEST_F(MoreEndpoints, AbsentQueryArgumentsAndBodiesAreLeftOut) {
    Answer a;
    replyBody = "[]";
    EXPECT_EQ(run([](ApiClient& c, ApiCompletion k) { api::listEvents(c, "dovk", Value(1), "42", Value(), k); }, a).target,
              "/loyalty/events/dovk/42?page=1");
    EXPECT_EQ(run([](ApiClient& c, ApiCompletion k) { api::listEvents(c, "dovk", Value(), "42", Value(), k); }, a).target,
              "/loyalty/events/dovk/42");

    replyBody = "";
    RecordedRequest patched;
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

TEST_F(MoreEndpoints, ListCallsAnswerEvenWhenTheReplyIsNotAList) {
    Answer a;
    replyBody = "{\"receipt\":\"r\"}";
    run([](ApiClient& c, ApiCompletion k) { api::listReceipts(c, "dovk", "42", Value(), k); }, a);
    ASSERT_EQ(a.calls, 1);
    EXPECT_TRUE(a.reply.isAbsent());
    ASSERT_TRUE(a.error);
    EXPECT_EQ(a.error->userInfo()[kResponseObjectKey].stringForKey("receipt"), "r");

    Answer empty;
    replyBody = "";
    run([](ApiClient& c, ApiCompletion k) { api::listAuthenticatedNetworks(c, "dovk", "42", k); }, empty);
    ASSERT_EQ(empty.calls, 1);
    EXPECT_TRUE(empty.error);

    // A backend refusal comes through as it is.
    Answer refused;
    replyStatus = 400;
    replyBody = "{\"errorCode\":1009,\"message\":\"short\"}";
    run([](ApiClient& c, ApiCompletion k) { api::listEvents(c, "dovk", Value(), "42", Value(), k); }, refused);
    ASSERT_TRUE(refused.error);
    EXPECT_EQ(hoxaErrorCode(*refused.error), 1009);
}

TEST_F(MoreEndpoints, RedeemableItemsAreAlwaysAList) {
    for (const char* items : {"", ",\"items\":null", ",\"items\":{\"id\":\"x\"}", ",\"items\":[]"}) {
        SCOPED_TRACE(items);
        Value model = models::loyaltyRedeemable(parseJson(std::string("{\"price\":5") + items + "}"));
        EXPECT_EQ(model["items"], Value::array());
        EXPECT_EQ(model.intForKey("price"), 5);
    }
    replyBody = "[{\"productId\":\"p\",\"items\":[{\"id\":\"a\",\"quantity\":1},{\"id\":\"b\"}]},{\"productId\":\"q\"}]";
    Answer a;
    run([](ApiClient& c, ApiCompletion k) { api::listRedeemables(c, "dovk", "42", k); }, a);
    ASSERT_EQ(a.reply.count(), 2u);
    EXPECT_EQ(a.reply[0]["items"].count(), 2u);
    EXPECT_EQ(a.reply[0]["items"][0].stringForKey("id"), "a");
    EXPECT_EQ(a.reply[0]["items"][1].stringForKey("id"), "b");
    EXPECT_EQ(a.reply[1]["items"], Value::array());
}
