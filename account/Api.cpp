/*
 * Turns each backend operation into an ApiCall with a method, an escaped path, and headers, query
 * or body as needed, and hands it to the given client. Callers first get that client from
 * apiClient, which sets it up for their session, language and time-out. The earlier endpoints fill
 * the call by hand, while the later ones build it with request and path and pick one of three
 * senders by the reply they expect: as it comes, none, or a list. The only state kept here is the
 * global time-out.
 */
#include "account/Api.h"

#include <atomic>

#include "account/Errors.h"
#include "account/Models.h"
#include "account/TrackingSession.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Log.h"

namespace account {
namespace {
// Atomic, so the time-out can be set on one thread while another builds a client.
std::atomic<double> gTimeout{20.0};
}

double globalRequestTimeout() { return gTimeout.load(); }
void setGlobalRequestTimeout(double seconds) { gTimeout.store(seconds); }

// The time-out is read once, when the serializer is made. A later setGlobalRequestTimeout
// therefore takes effect with the next call of this function, not in a serializer already
// installed.
ApiClient& apiClient(const std::shared_ptr<TrackingSession>& session,
                     std::shared_ptr<const LocaleProvider> localeProvider) {
    ApiClient::setOffline(false);
    auto settings = currentSettings();
    // Without settings the client is the one for an empty URL.
    ApiClient& client = ApiClient::shared(settings ? settings->hoxaUrl : std::string());
    // An explicit provider wins, as when AccountSession passes itself. With neither provider nor
    // session it stays null.
    if (!localeProvider && session) localeProvider = session;
    client.setSerializer(std::make_shared<RequestSerializer>(globalRequestTimeout(), session, localeProvider),
                         session);
    return client;
}

namespace api {

// The certificate header is left out when the certificate is empty.
RequestId createAccount(ApiClient& client, const std::string& certificate, const std::string& clientId,
                        const std::string& playerId, ApiCompletion completion) {
    ApiCall call;
    call.method = "PUT";
    // Each argument is escaped by itself while the slashes between them stay literal. Escaping the
    // joined path would treat separators and data alike.
    call.path = "/accounts/" + ApiClient::escape(Value(clientId)) + "/" + ApiClient::escape(Value(playerId));
    if (!certificate.empty()) call.headers.emplace_back("X-VLT-Player-Certificate", certificate);
    return client.call(std::move(call), std::move(completion));
}

// The event stands before the player in the parameters but after it in the path. Both are strings,
// so a swap would compile.
RequestId registerEvent(ApiClient& client, const std::string& clientId, const std::string& event,
                        const std::string& playerId, ApiCompletion completion) {
    ApiCall call;
    call.method = "POST";
    call.path = "/events/" + ApiClient::escape(Value(clientId)) + "/" + ApiClient::escape(Value(playerId)) + "/" +
                ApiClient::escape(Value(event));
    return client.call(std::move(call), std::move(completion));
}

RequestId settings(ApiClient& client, const std::string& clientId, ApiCompletion completion) {
    // The method is not set here or in the next endpoints without one, so they depend on ApiCall's
    // default being GET.
    ApiCall call;
    call.path = "/settings/" + ApiClient::escape(Value(clientId));
    return client.call(std::move(call), std::move(completion));
}

RequestId playerConfig(ApiClient& client, const std::string& clientId, const std::optional<std::string>& optLocale,
                       const std::string& playerId, ApiCompletion completion) {
    ApiCall call;
    call.path = "/configs/" + ApiClient::escape(Value(clientId)) + "/" + ApiClient::escape(Value(playerId));
    // No value leaves the name out, whereas an empty text is still sent as the parameter.
    if (optLocale) call.query.emplace_back("marketingOptLocale", Value(*optLocale));
    return client.call(std::move(call), std::move(completion));
}

RequestId supportLink(ApiClient& client, const std::string& clientId, const std::string& playerId,
                      ApiCompletion completion) {
    ApiCall call;
    call.path = "/support/" + ApiClient::escape(Value(clientId)) + "/" + ApiClient::escape(Value(playerId));
    return client.call(std::move(call), std::move(completion));
}

RequestId translate(ApiClient& client, const std::optional<std::string>& phrase, ApiCompletion completion) {
    ApiCall call;
    call.path = "/translations";
    if (phrase) call.query.emplace_back("phrase", Value(*phrase));
    return client.call(std::move(call), std::move(completion));
}

namespace {
// Passes the body on as given, without the conversion that request applies. AccountSession builds
// dictionaries for it.
RequestId post(ApiClient& client, std::string path, const Value& body, ApiCompletion completion) {
    ApiCall call;
    call.method = "POST";
    call.path = std::move(path);
    call.body = body;
    return client.call(std::move(call), std::move(completion));
}
}  // namespace

RequestId veltoLogin(ApiClient& client, const Value& body, ApiCompletion completion) {
    return post(client, "/velto/accounts/authTokens", body, std::move(completion));
}

RequestId veltoRegister(ApiClient& client, const Value& body, ApiCompletion completion) {
    return post(client, "/velto/accounts", body, std::move(completion));
}

RequestId veltoLogout(ApiClient& client, const std::string& token, ApiCompletion completion) {
    ApiCall call;
    call.method = "DELETE";
    // The token is part of the path, so it is escaped like any other argument.
    call.path = "/velto/accounts/authTokens/" + ApiClient::escape(Value(token));
    call.textReply = true;
    return client.call(std::move(call), std::move(completion));
}

RequestId veltoMe(ApiClient& client, const std::optional<std::string>& token, ApiCompletion completion) {
    ApiCall call;
    call.path = "/velto/accounts/me";
    // Only a missing value omits the header; an empty token still adds it with an empty value.
    if (token) call.headers.emplace_back("X-VLT-AuthToken", *token);
    return client.call(std::move(call), std::move(completion));
}

namespace {

// "/a/b/c" from the escaped arguments, each after a "/" or the literal pieces of the path.
std::string path(std::initializer_list<std::pair<const char*, const std::string*>> pieces) {
    std::string out;
    for (const auto& [literal, argument] : pieces) {
        out += literal;
        if (argument) out += ApiClient::escape(Value(*argument));
    }
    return out;
}

// Decides what a body is sent as, testing in order: list or dictionary, file, then text. An absent
// result means that no body is sent.
Value convertedBody(const Value& body) {
    if (body.isArray() || body.isDictionary()) return body;
    // The cast gives null for an object of another type, which then falls through to the later
    // tests.
    if (std::dynamic_pointer_cast<SWGFile>(body.asObject())) return body;
    if (body.isText()) {
        Error error;
        Value parsed = parseJson(body.asText(), &error);
        // The untouched Error has an empty domain, which is taken as success. For example, {"a":1}
        // becomes a dictionary, while a text that fails to parse yields an absent value, without
        // the warning below.
        return error.domain().empty() ? parsed : Value();
    }
    logLine(LogLevel::Warning, "don't know what to do with " + body.description());
    return Value();
}

// Keeps the value's own type in the query, and parameters stand in the order of the calls.
void addQuery(ApiCall& call, const char* name, const Value& value) {
    if (!value.isAbsent()) call.query.emplace_back(name, value);
}

// For replies that need no reshaping; the counterpart of the two senders below.
RequestId send(ApiClient& client, ApiCall call, ApiCompletion completion) {
    return client.call(std::move(call), std::move(completion));
}

// The completion learns the outcome from the error alone, as any reply is replaced by an absent
// value. It is called without a test, so it must not be empty.
RequestId sendNoContent(ApiClient& client, ApiCall call, ApiCompletion completion) {
    call.textReply = true;
    return client.call(std::move(call), [completion = std::move(completion)](const Value&, const std::optional<Error>& error) {
        completion(Value(), error);
    });
}

// A list reply element by element through `model`; anything but a list is a decoding error.
RequestId sendList(ApiClient& client, ApiCall call, ApiCompletion completion, Value (*model)(const Value&) = nullptr) {
    return client.call(std::move(call), [completion = std::move(completion), model](const Value& reply,
                                                                                   const std::optional<Error>& error) {
        // The error is looked at first, so a failed request keeps its own error instead of being
        // reported as a reply that is not a list.
        if (error) return completion(Value(), error);
        // An absent reply fails this test as well and is put in the user info as null, so the key
        // is there in either case.
        if (!reply.isArray()) {
            Error decoding = Error(kNuvoErrorDomain, kNuvoGeneric, "The reply is not a list.")
                                 .withUserInfo(Value::dictionary({{kResponseObjectKey, reply.isAbsent() ? Value::null() : reply}}));
            return completion(Value(), decoding);
        }
        // Without a model the elements are passed on untouched.
        if (!model) return completion(reply, std::nullopt);
        Value list = Value::array();
        // Keeps order and count: three elements give three models, and an empty list gives an
        // empty list without a call to the model.
        for (size_t i = 0; i < reply.count(); ++i) list.append(model(reply.at(i)));
        completion(list, std::nullopt);
    });
}

// A null body pointer means the endpoint has no body and nothing is logged; a pointer to an absent
// value goes through convertedBody, which logs it. The body is converted at once, so the pointer
// is not kept.
ApiCall request(const char* method, std::string path, const Value* body = nullptr) {
    ApiCall call;
    call.method = method;
    // Inside this function the parameter hides the helper of the same name, so the path has to
    // arrive finished.
    call.path = std::move(path);
    if (body) call.body = convertedBody(*body);
    return call;
}

}  // namespace

RequestId serveAdCampaign(ApiClient& client, const std::string& adCampaignType, const std::string& clientId,
                          const Value& dimension1, const Value& dimension2, const std::string& playerId,
                          ApiCompletion completion) {
    // The campaign type comes first in the parameters but last in the path.
    ApiCall call = request("GET", path({{"/marketing/adCampaigns/", &clientId}, {"/", &playerId}, {"/", &adCampaignType}}));
    addQuery(call, "dimension1", dimension1);
    addQuery(call, "dimension2", dimension2);
    return send(client, std::move(call), std::move(completion));
}

RequestId createRevenueEventServer(ApiClient& client, const Value& body, const std::string& clientId,
                                   const std::string& playerId, ApiCompletion completion) {
    // Differs from the client variant below just in the "/server" part of the path, so the two are
    // easily mixed up.
    return sendNoContent(client, request("POST", path({{"/revenues/server/", &clientId}, {"/", &playerId}}), &body),
                         std::move(completion));
}

RequestId createRevenueEventClient(ApiClient& client, const Value& body, const std::string& clientId,
                                   const std::string& playerId, ApiCompletion completion) {
    return sendNoContent(client, request("POST", path({{"/revenues/", &clientId}, {"/", &playerId}}), &body),
                         std::move(completion));
}

RequestId getRevenueEvent(ApiClient& client, const std::string& transactionId, ApiCompletion completion) {
    // One argument after "/revenues/" reads an event by its transaction, where two arguments,
    // client and player, post a new one.
    return send(client, request("GET", path({{"/revenues/", &transactionId}})), std::move(completion));
}

RequestId listAuthenticatedNetworks(ApiClient& client, const std::string& clientId, const std::string& playerId,
                                    ApiCompletion completion) {
    // No model is given, so the completion gets the elements as the backend sent them.
    return sendList(client, request("GET", path({{"/accounts/", &clientId}, {"/", &playerId}, {"/authTokens", nullptr}})),
                    std::move(completion));
}

namespace {
// Shared by removeToken and sendToken, which differ in method and reply. The association type is
// the first parameter and the last path segment.
std::string tokenPath(const std::string& associationType, const std::string& clientId, const std::string& playerId) {
    return path({{"/accounts/", &clientId}, {"/", &playerId}, {"/authTokens/", &associationType}});
}
}  // namespace

RequestId removeToken(ApiClient& client, const std::string& associationType, const Value& body,
                      const std::string& clientId, const std::string& playerId, ApiCompletion completion) {
    // A DELETE that carries a body, unlike veltoLogout, which names its token in the path alone.
    return sendNoContent(client, request("DELETE", tokenPath(associationType, clientId, playerId), &body),
                         std::move(completion));
}

RequestId sendToken(ApiClient& client, const std::string& associationType, const Value& body,
                    const std::string& clientId, const std::string& playerId, ApiCompletion completion) {
    return send(client, request("POST", tokenPath(associationType, clientId, playerId), &body), std::move(completion));
}

RequestId updateMarketingEmail(ApiClient& client, const Value& body, const std::string& clientId,
                               const std::string& playerId, ApiCompletion completion) {
    return sendNoContent(client,
                         request("POST", path({{"/accounts/", &clientId}, {"/", &playerId}, {"/marketing/email", nullptr}}), &body),
                         std::move(completion));
}

RequestId veltoValidate(ApiClient& client, const std::string& token, ApiCompletion completion) {
    // The same path as veltoLogout; the method alone separates checking a token from deleting it.
    // veltoMe, by contrast, sends its token in a header.
    return send(client, request("GET", path({{"/velto/accounts/authTokens/", &token}})), std::move(completion));
}

RequestId veltoPatch(ApiClient& client, const std::string& id, const Value& body, ApiCompletion completion) {
    return sendNoContent(client, request("PATCH", path({{"/velto/accounts/id/", &id}}), &body), std::move(completion));
}

RequestId veltoForgot(ApiClient& client, const Value& body, ApiCompletion completion) {
    // The path is fixed and holds no argument, so it skips the path helper and its escaping.
    return sendNoContent(client, request("POST", "/velto/accounts/resetTokens", &body), std::move(completion));
}

RequestId listEvents(ApiClient& client, const std::string& clientId, const Value& page, const std::string& playerId,
                     const Value& since, ApiCompletion completion) {
    // The call is kept in a variable because the optional parameters are added after it is built;
    // page and since are independent, so either may be absent.
    ApiCall call = request("GET", path({{"/loyalty/events/", &clientId}, {"/", &playerId}}));
    addQuery(call, "page", page);
    addQuery(call, "since", since);
    return sendList(client, std::move(call), std::move(completion));
}

RequestId getLoyaltyInformation(ApiClient& client, const std::string& clientId, const std::string& playerId,
                                ApiCompletion completion) {
    return send(client, request("GET", path({{"/loyalty/information/", &clientId}, {"/", &playerId}})),
                std::move(completion));
}

RequestId showRedeemable(ApiClient& client, const std::string& clientId, const std::string& productId,
                         ApiCompletion completion) {
    // A GET whose reply is dropped: the completion can tell that the request succeeded, but gets
    // no data about the product.
    return sendNoContent(client, request("GET", path({{"/loyalty/redeemables/", &clientId}, {"/product/", &productId}})),
                         std::move(completion));
}

RequestId listRedeemables(ApiClient& client, const std::string& clientId, const std::string& playerId,
                          ApiCompletion completion) {
    // The one list here whose elements go through a model. The function is called once for each
    // element when the reply arrives.
    return sendList(client, request("GET", path({{"/loyalty/redeemables/", &clientId}, {"/", &playerId}})),
                    std::move(completion), &models::loyaltyRedeemable);
}

RequestId listReceipts(ApiClient& client, const std::string& clientId, const std::string& playerId,
                       const Value& status, ApiCompletion completion) {
    // Shares its path with createOrder: GET lists the receipts, POST places an order.
    ApiCall call = request("GET", path({{"/loyalty/redemptions/", &clientId}, {"/", &playerId}}));
    addQuery(call, "status", status);
    return sendList(client, std::move(call), std::move(completion));
}

RequestId createOrder(ApiClient& client, const Value& body, const std::string& clientId, const std::string& playerId,
                      ApiCompletion completion) {
    // Uses send, so the completion receives the backend's reply to the new order, unlike
    // modifyReceipt, which reports just the error.
    return send(client, request("POST", path({{"/loyalty/redemptions/", &clientId}, {"/", &playerId}}), &body),
                std::move(completion));
}

RequestId getReceipt(ApiClient& client, const std::string& clientId, const std::string& playerId,
                     const std::string& transactionId, ApiCompletion completion) {
    // The list's path with the transaction added as a third segment. The three identifiers are
    // strings, so their order has to be watched at the call.
    return send(client,
                request("GET", path({{"/loyalty/redemptions/", &clientId}, {"/", &playerId}, {"/", &transactionId}})),
                std::move(completion));
}

RequestId modifyReceipt(ApiClient& client, const Value& body, const std::string& clientId,
                        const std::string& playerId, const std::string& transactionId, ApiCompletion completion) {
    // The same path as getReceipt with PATCH. The changed receipt is not handed back; a caller
    // that needs it has to call getReceipt.
    return sendNoContent(
        client, request("PATCH", path({{"/loyalty/redemptions/", &clientId}, {"/", &playerId}, {"/", &transactionId}}), &body),
        std::move(completion));
}

}  // namespace api
}  // namespace account
