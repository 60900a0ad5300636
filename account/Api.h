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

// The rest of the backend's interface. Path arguments are escaped in place; an absent query
// argument leaves its name out. A body goes as it is when it is a list or a dictionary (an
// SWGDate in it as its text), is read as JSON when it is a text (no body when it does not
// parse), goes as a multipart upload by POST when it is an SWGFile, and anything else, absence
// included, is logged ("don't know what to do with ...") and sends no body.
// Completions: model calls get the reply dictionary (absent for an empty reply); list calls get
// a list, or no list and a decoding error that carries the reply under kResponseObjectKey when
// the reply is not one; no-content calls get only the error.

// GET /marketing/adCampaigns/{clientId}/{playerId}/{adCampaignType}?dimension1=&dimension2=
RequestId serveAdCampaign(ApiClient& client, const std::string& adCampaignType, const std::string& clientId,
                          const Value& dimension1, const Value& dimension2, const std::string& playerId,
                          ApiCompletion completion);
// POST /revenues/server/{clientId}/{playerId} (no content)
RequestId createRevenueEventServer(ApiClient& client, const Value& body, const std::string& clientId,
                                   const std::string& playerId, ApiCompletion completion);
// POST /revenues/{clientId}/{playerId} (no content)
RequestId createRevenueEventClient(ApiClient& client, const Value& body, const std::string& clientId,
                                   const std::string& playerId, ApiCompletion completion);
// GET /revenues/{transactionId}
RequestId getRevenueEvent(ApiClient& client, const std::string& transactionId, ApiCompletion completion);
// GET /accounts/{clientId}/{playerId}/authTokens (list)
RequestId listAuthenticatedNetworks(ApiClient& client, const std::string& clientId, const std::string& playerId,
                                    ApiCompletion completion);
// DELETE /accounts/{clientId}/{playerId}/authTokens/{associationType} with a body (no content)
RequestId removeToken(ApiClient& client, const std::string& associationType, const Value& body,
                      const std::string& clientId, const std::string& playerId, ApiCompletion completion);
// POST /accounts/{clientId}/{playerId}/authTokens/{associationType}
RequestId sendToken(ApiClient& client, const std::string& associationType, const Value& body,
                    const std::string& clientId, const std::string& playerId, ApiCompletion completion);
// POST /accounts/{clientId}/{playerId}/marketing/email (no content)
RequestId updateMarketingEmail(ApiClient& client, const Value& body, const std::string& clientId,
                               const std::string& playerId, ApiCompletion completion);
// GET /velto/accounts/authTokens/{token}
RequestId veltoValidate(ApiClient& client, const std::string& token, ApiCompletion completion);
// PATCH /velto/accounts/id/{id} (no content)
RequestId veltoPatch(ApiClient& client, const std::string& id, const Value& body, ApiCompletion completion);
// POST /velto/accounts/resetTokens (no content)
RequestId veltoForgot(ApiClient& client, const Value& body, ApiCompletion completion);
// GET /loyalty/events/{clientId}/{playerId}?page=&since= (list)
RequestId listEvents(ApiClient& client, const std::string& clientId, const Value& page, const std::string& playerId,
                     const Value& since, ApiCompletion completion);
// GET /loyalty/information/{clientId}/{playerId}
RequestId getLoyaltyInformation(ApiClient& client, const std::string& clientId, const std::string& playerId,
                                ApiCompletion completion);
// GET /loyalty/redeemables/{clientId}/product/{productId} (no content)
RequestId showRedeemable(ApiClient& client, const std::string& clientId, const std::string& productId,
                         ApiCompletion completion);
// GET /loyalty/redeemables/{clientId}/{playerId} (list of redeemables, see models::loyaltyRedeemable)
RequestId listRedeemables(ApiClient& client, const std::string& clientId, const std::string& playerId,
                          ApiCompletion completion);
// GET /loyalty/redemptions/{clientId}/{playerId}?status= (list)
RequestId listReceipts(ApiClient& client, const std::string& clientId, const std::string& playerId,
                       const Value& status, ApiCompletion completion);
// POST /loyalty/redemptions/{clientId}/{playerId}
RequestId createOrder(ApiClient& client, const Value& body, const std::string& clientId, const std::string& playerId,
                      ApiCompletion completion);
// GET /loyalty/redemptions/{clientId}/{playerId}/{transactionId}
RequestId getReceipt(ApiClient& client, const std::string& clientId, const std::string& playerId,
                     const std::string& transactionId, ApiCompletion completion);
// PATCH /loyalty/redemptions/{clientId}/{playerId}/{transactionId} (no content)
RequestId modifyReceipt(ApiClient& client, const Value& body, const std::string& clientId,
                        const std::string& playerId, const std::string& transactionId, ApiCompletion completion);

}  // namespace api
}  // namespace account
