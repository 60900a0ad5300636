#pragma once
// Backend configuration: the client's settings (request time-out and account rules), fetched
// once per process with up to five attempts, and the player's configuration per session.
#include <memory>
#include <mutex>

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

}  // namespace account
