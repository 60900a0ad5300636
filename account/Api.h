#pragma once
// The API factory and the endpoints of the account backend in use. The factory binds the
// shared REST client of the settings' backend URL to fresh serializers carrying the caller's
// session and locale provider and the global request time-out.
#include <memory>
#include <optional>
#include <string>

#include "account/ApiClient.h"

namespace account {

class TrackingSession;

// The global request time-out in seconds (20 until the backend's settings say otherwise).
double globalRequestTimeout();
void setGlobalRequestTimeout(double seconds);

// The shared client for the settings' backend URL, with fresh serializers installed; clears
// the offline flag. The session, when given, is the locale provider unless one is given.
ApiClient& apiClient(const std::shared_ptr<TrackingSession>& session = nullptr,
                     std::shared_ptr<const LocaleProvider> localeProvider = nullptr);

namespace api {

// PUT /accounts/{clientId}/{playerId}, certificate in "X-VLT-Player-Certificate".
RequestId createAccount(ApiClient& client, const std::string& certificate, const std::string& clientId,
                        const std::string& playerId, ApiCompletion completion);
// POST /events/{clientId}/{playerId}/{event}
RequestId registerEvent(ApiClient& client, const std::string& clientId, const std::string& event,
                        const std::string& playerId, ApiCompletion completion);
// GET /settings/{clientId}
RequestId settings(ApiClient& client, const std::string& clientId, ApiCompletion completion);
// GET /configs/{clientId}/{playerId}?marketingOptLocale=
RequestId playerConfig(ApiClient& client, const std::string& clientId, const std::optional<std::string>& optLocale,
                       const std::string& playerId, ApiCompletion completion);
// GET /support/{clientId}/{playerId}: the player's support link ("url").
RequestId supportLink(ApiClient& client, const std::string& clientId, const std::string& playerId,
                      ApiCompletion completion);
// GET /translations[?phrase=]
RequestId translate(ApiClient& client, const std::optional<std::string>& phrase, ApiCompletion completion);
// POST /velto/accounts/authTokens with {"email", "password", "playerId"}
RequestId veltoLogin(ApiClient& client, const Value& body, ApiCompletion completion);
// POST /velto/accounts with {"email", "password", "emailOpt", "birthday", "userName", "playerId"}
RequestId veltoRegister(ApiClient& client, const Value& body, ApiCompletion completion);
// DELETE /velto/accounts/authTokens/{token} (a text call: no content)
RequestId veltoLogout(ApiClient& client, const std::string& token, ApiCompletion completion);
// GET /velto/accounts/me with "X-VLT-AuthToken"
RequestId veltoMe(ApiClient& client, const std::optional<std::string>& token, ApiCompletion completion);

}  // namespace api
}  // namespace account
