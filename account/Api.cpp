#include "account/Api.h"

#include <atomic>

#include "account/TrackingSession.h"

namespace account {
namespace {
std::atomic<double> gTimeout{20.0};
}

double globalRequestTimeout() { return gTimeout.load(); }
void setGlobalRequestTimeout(double seconds) { gTimeout.store(seconds); }

ApiClient& apiClient(const std::shared_ptr<TrackingSession>& session,
                     std::shared_ptr<const LocaleProvider> localeProvider) {
    ApiClient::setOffline(false);
    auto settings = currentSettings();
    ApiClient& client = ApiClient::shared(settings ? settings->hoxaUrl : std::string());
    if (!localeProvider && session) localeProvider = session;
    client.setSerializer(std::make_shared<RequestSerializer>(globalRequestTimeout(), session, localeProvider),
                         session);
    return client;
}

namespace api {

RequestId createAccount(ApiClient& client, const std::string& certificate, const std::string& clientId,
                        const std::string& playerId, ApiCompletion completion) {
    ApiCall call;
    call.method = "PUT";
    call.path = "/accounts/" + ApiClient::escape(Value(clientId)) + "/" + ApiClient::escape(Value(playerId));
    if (!certificate.empty()) call.headers.emplace_back("X-VLT-Player-Certificate", certificate);
    return client.call(std::move(call), std::move(completion));
}

RequestId registerEvent(ApiClient& client, const std::string& clientId, const std::string& event,
                        const std::string& playerId, ApiCompletion completion) {
    ApiCall call;
    call.method = "POST";
    call.path = "/events/" + ApiClient::escape(Value(clientId)) + "/" + ApiClient::escape(Value(playerId)) + "/" +
                ApiClient::escape(Value(event));
    return client.call(std::move(call), std::move(completion));
}

RequestId settings(ApiClient& client, const std::string& clientId, ApiCompletion completion) {
    ApiCall call;
    call.path = "/settings/" + ApiClient::escape(Value(clientId));
    return client.call(std::move(call), std::move(completion));
}

RequestId playerConfig(ApiClient& client, const std::string& clientId, const std::optional<std::string>& optLocale,
                       const std::string& playerId, ApiCompletion completion) {
    ApiCall call;
    call.path = "/configs/" + ApiClient::escape(Value(clientId)) + "/" + ApiClient::escape(Value(playerId));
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
    call.path = "/velto/accounts/authTokens/" + ApiClient::escape(Value(token));
    call.textReply = true;
    return client.call(std::move(call), std::move(completion));
}

RequestId veltoMe(ApiClient& client, const std::optional<std::string>& token, ApiCompletion completion) {
    ApiCall call;
    call.path = "/velto/accounts/me";
    if (token) call.headers.emplace_back("X-VLT-AuthToken", *token);
    return client.call(std::move(call), std::move(completion));
}

}  // namespace api
}  // namespace account
