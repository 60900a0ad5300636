#pragma once
// The tracking session: ties the running game to one player at the backend. A player
// certificate from the game server buys a session token, which then goes on every request
// of the session; "play" is reported at login and on every return to the foreground; a
// refused certificate or token drops the token and asks the host for a new certificate.
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "account/ApiClient.h"
#include "account/RequestSerializer.h"
#include "platform/app/LifeCycle.h"
#include "platform/foundation/NotificationCenter.h"

namespace account {

using app::kWillEnterForegroundNotification;

// The host's side; every call comes on the main thread.
class NuvoDelegate {
public:
    virtual ~NuvoDelegate() = default;
    virtual void playerCertificateDidExpire(const std::string& playerId, const Error& error) = 0;
    virtual void loginDidSucceed(const std::string& playerId) { (void)playerId; }
    virtual void loginDidFail(const std::string& playerId, const Error& error) {
        (void)playerId;
        (void)error;
    }
    // The maker-account session: a confirmed auth token, the age refusal, a failed check.
    virtual void veltoAccountSessionLoginDidSucceed(const std::string& authToken) { (void)authToken; }
    virtual void veltoAccountSessionUserIsIneligible() {}
    virtual void veltoAccountSessionAuthTokenValidationDidFail(const Error& error) { (void)error; }
    virtual void veltoAccountSessionLoginWasCancelled() {}
};

class PlayerConfigService;
class SupportService;
class EventsService;

class TrackingSession final : public LocaleProvider,
                              public SessionTokenSource,
                              public ExpiryListener,
                              public std::enable_shared_from_this<TrackingSession> {
public:
    static std::shared_ptr<TrackingSession> make(std::weak_ptr<NuvoDelegate> delegate = {});
    ~TrackingSession() override;

    // `locale` is a locale identifier ("de_DE"), or empty for none.
    void login(const std::string& playerId, const std::string& certificate, const std::string& locale = {});
    void logout();
    void silentLogout();
    bool isLoggedIn() const override;
    void logEvent(const std::string& event);
    void applicationWillEnterForeground();
    void handlePlayerCertificateExpired(const Error& hoxaError) override;

    std::optional<std::string> sessionToken() const override;
    std::string playerId() const;
    void setDelegate(std::weak_ptr<NuvoDelegate> delegate);

    std::string preferredLocale() const override;
    std::vector<std::string> preferredLanguages() const override;
    // `prepend` followed by every other entry of `languages`, in order.
    static std::vector<std::string> normalizedPreferredLanguages(const std::vector<std::string>& languages,
                                                                 const std::string& prepend);

    // The session's own services, one of each, made with it.
    PlayerConfigService& configService() { return *configService_; }
    SupportService& supportService() { return *supportService_; }
    EventsService& eventsService() { return *eventsService_; }

private:
    TrackingSession() = default;
    void handleLoginFailed(const std::string& playerId, const std::optional<Error>& error, const Value& reply);
    std::shared_ptr<NuvoDelegate> delegate() const;

    mutable std::mutex mutex_;
    std::string playerId_;
    std::optional<std::string> token_;
    std::string playerLocale_;
    std::weak_ptr<NuvoDelegate> delegate_;
    std::unique_ptr<PlayerConfigService> configService_;
    std::unique_ptr<SupportService> supportService_;
    std::unique_ptr<EventsService> eventsService_;
    ObserverId foregroundObserver_ = 0;
};

}  // namespace account
