#pragma once
// Backend services: the client's settings (request time-out and account rules), fetched once
// per process with up to five attempts; per tracking session the player's configuration, the
// support link and event registration; and the analytics events and screen views, which are
// only written to the SDK's log.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/foundation/Error.h"

#include "platform/foundation/Value.h"

namespace account {

class TrackingSession;

inline constexpr unsigned kConfigAttempts = 5;

class ConfigService {
public:
    // The one service of the process; made (and its refresh started) by the SDK's setup.
    static ConfigService& shared();

    static Value defaultVeltoAccountsConfig();
    static Value defaultNuvoConfig();

    void useDefaultConfig();
    void refreshGlobalConfig();

    Value nuvoConfig() const;
    // Also sets the global request time-out from "httpRequestTimeout" (milliseconds); a value
    // that is not a positive number keeps the time-out in force.
    void setNuvoConfig(const Value& config);
    Value veltoAccountsConfig() const;
    void setVeltoAccountsConfig(const Value& config);

private:
    mutable std::mutex mutex_;
    Value nuvoConfig_;
    Value veltoAccountsConfig_;
};

class PlayerConfigService {
public:
    explicit PlayerConfigService(std::weak_ptr<TrackingSession> session);
    static Value defaultConfig();
    void useDefaultConfig();
    void refreshConfig();
    Value config() const;

private:
    std::weak_ptr<TrackingSession> session_;
    mutable std::mutex mutex_;
    Value config_;
};

// The player's support link: GET /support/{clientId}/{playerId} for the session's player.
class SupportService {
public:
    // The reply ({"url"}) or the error, unchanged.
    using Callback = std::function<void(const Value& link, const std::optional<Error>& error)>;
    explicit SupportService(std::weak_ptr<TrackingSession> session) : session_(std::move(session)) {}
    void getLink(Callback callback);

private:
    std::weak_ptr<TrackingSession> session_;
};

// Registers a named event for the session's player, logged in or not.
class EventsService {
public:
    // The reply ({"_id", "points"}) or the error; failures are also logged.
    using Handler = std::function<void(const Value& event, const std::optional<Error>& error)>;
    explicit EventsService(std::weak_ptr<TrackingSession> session) : session_(std::move(session)) {}
    void registerEvent(const std::string& event, Handler handler = nullptr);

private:
    std::weak_ptr<TrackingSession> session_;
};

// What the account session and screens report: written to the SDK's log only (nothing is sent,
// nothing written while the log is off).
namespace AnalyticsService {
// Categories and the actions and labels paired with them.
inline constexpr const char* kCategoryCreateAccount = "Create Account";
inline constexpr const char* kCategoryLogin = "Velto Login";
inline constexpr const char* kCategoryLogout = "Velto Log Out";
inline constexpr const char* kCategoryRelogin = "Velto Relogin";
inline constexpr const char* kActionSuccess = "Success";
inline constexpr const char* kActionFail = "Fail";
inline constexpr const char* kActionCancel = "Cancel";

void sendEvent(const std::string& category, const std::string& action,
               const std::optional<std::string>& label = std::nullopt, const std::optional<int64_t>& value = std::nullopt);
void sendScreenView(const std::string& name);
// The logged form of an event: {category = "..."; action = "..."; label = "..."; value = N},
// with only the parts given.
std::string eventDescription(const std::string& category, const std::string& action,
                             const std::optional<std::string>& label, const std::optional<int64_t>& value);
}  // namespace AnalyticsService

}  // namespace account
