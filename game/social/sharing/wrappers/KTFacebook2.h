#pragma once
// The single door to the social network: login with a read permission,
// publish permission, the player's own record and friend list, the
// app-request dialog, feed posts, and the URLs the network opens the game
// with (deep links from app requests). It sits on svc::SocialNetwork and
// reports to one delegate; every answer of the network, which completes on
// a worker, is handed to the main thread before the delegate hears it.
//
// A user is a dictionary {"identifier", "name", "picture"} (no picture when
// the network gives none).
//
// Deep links: the token a link carries is never used. Without an open
// session the wrapper opens one by its own login, which asks the player.

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "game/data/KTSocialServices.h"
#include "platform/services/SocialNetwork.h"

class KTFacebook2 : public KTFacebookService {
public:
    static constexpr const char* kReadPermission = "basic_info";

    // The network gets "FacebookAppID" of the bundle's information list at the first login or URL.
    KTFacebook2();

    void login() override;
    void logout();
    bool isSessionOpen() const override;
    bool activeSessionHasPermissions() const override;
    Value getActiveSessionPermissions() const override;
    std::string getAccessToken() const;
    double getExpirationDate() const;
    void getMyInfo() override;
    void getFriends() override;
    void reauthWithPublishPermissions(const Value& permissions) override;
    void sendRequestWithMessageWithSuggestionsAndMetaData(const std::string& message, const Value& suggestions,
                                                          const Value& metaData) override;
    void postStatusUpdateWithImageUrlWithLinkAndLinkTitle(const std::string& text, const std::string& imageUrl,
                                                          const std::string& link,
                                                          const std::string& linkTitle) override;
    bool handleOpenURLSourceApplication(const std::string& url, const std::string& sourceApplication,
                                        std::function<void(const Value& deepLinkData)> callback) override;

    using Handler = std::function<void(const Value& deepLinkData)>;
    // Looks up the first app request a link's target URL names (the link's
    // token data is ignored) and hands {"success", "results", "error"} to the handler.
    void processNotifUrlWithAccessToken(const std::string& targetUrl, const Value& accessTokenData, Handler handler);
    // Performs the handler on the main thread, without waiting, with
    // {"success": flag, "results" (when given), "error" (when given)}.
    static void handleCallbackWithResults(const Value& results, Handler handler, bool success,
                                          const std::optional<Error>& error);

    // The parts of a URL's query: split at "&", then at the first "=";
    // values percent-unescaped; parts without "=" are passed over.
    static Value queryParts(const std::string& query);
    // A user record from a graph result ("id", "name", "picture" "data" "url").
    static Value userFromGraph(const Value& result);
    // The error of an operation, as a dictionary {"domain", "code", "description", "reason"}.
    static Value errorValue(const Error& error);

    // Graph request with a completion on the network's thread.
    void graphCallForPathWithParamsWithHttpMethodOnCompletion(const std::string& path, const Value& params,
                                                              const std::string& method,
                                                              svc::SocialNetwork::GraphDone completion);

private:
    // Runs the call on the main thread: with an error the delegate hears it,
    // else `then` runs.
    void onMain(const std::optional<Error>& error, std::function<void(KTFacebookDelegate&)> then);
    // The player's login; after it opens the session `then` runs (on the network's thread).
    void loginThen(std::function<void()> then);
    void lookUpRequest(const std::string& requestId, Handler handler);
    void useBundleAppId();

    std::atomic<bool> appIdSet_{false};
};
