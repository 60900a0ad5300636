#include "account/Services.h"

#include "account/Api.h"
#include "account/Errors.h"
#include "account/TrackingSession.h"

namespace account {

ConfigService& ConfigService::shared() {
    static ConfigService service;
    return service;
}

Value ConfigService::defaultVeltoAccountsConfig() {
    return Value::dictionary({{"accountAskBirthday", false},
                              {"accountVeltoAccountCreation", true},
                              {"accountTooYoungLockoutDays", 9}});
}

Value ConfigService::defaultNuvoConfig() { return Value::dictionary({{"httpRequestTimeout", 20000.0}}); }

void ConfigService::useDefaultConfig() {
    setVeltoAccountsConfig(defaultVeltoAccountsConfig());
    setNuvoConfig(defaultNuvoConfig());
}

Value ConfigService::nuvoConfig() const {
    std::lock_guard lock(mutex_);
    return nuvoConfig_;
}

void ConfigService::setNuvoConfig(const Value& config) {
    {
        std::lock_guard lock(mutex_);
        nuvoConfig_ = config;
    }
    const double ms = config["httpRequestTimeout"].isNumber() ? config.doubleForKey("httpRequestTimeout") : 0.0;
    if (ms > 0) setGlobalRequestTimeout(ms / 1000.0);
}

Value ConfigService::veltoAccountsConfig() const {
    std::lock_guard lock(mutex_);
    return veltoAccountsConfig_;
}

void ConfigService::setVeltoAccountsConfig(const Value& config) {
    std::lock_guard lock(mutex_);
    veltoAccountsConfig_ = config;
}

void ConfigService::refreshGlobalConfig() {
    tryWithAttempts(kConfigAttempts, [this](RetryClosure retry) {
        auto settings = currentSettings();
        api::settings(apiClient(), settings ? settings->clientId : std::string(),
                      [this, retry](const Value& reply, const std::optional<Error>& error) {
                          if (!error) {
                              if (reply["veltoConfig"].isDictionary()) setVeltoAccountsConfig(reply["veltoConfig"]);
                              if (reply["nuvoConfig"].isDictionary()) setNuvoConfig(reply["nuvoConfig"]);
                              return;
                          }
                          if (retry && isRetryable(error)) {
                              Logger::shared().log("Request for global config failed with a retryable error; retrying...");
                              retry();
                          } else {
                              Logger::shared().log("Failed to load global config");
                          }
                      });
    });
}

PlayerConfigService::PlayerConfigService(std::weak_ptr<TrackingSession> session) : session_(std::move(session)) {
    useDefaultConfig();
}

Value PlayerConfigService::defaultConfig() {
    return Value::dictionary({{"loyaltyEventRetryInterval", 1000},
                              {"loyaltyEventRetryTimeout", 30000},
                              {"maintenanceMessage", ""},
                              {"maintenanceTitle", ""},
                              {"marketingEmail", ""},
                              {"maintenanceMode", false},
                              {"marketingOpt", "none"},
                              {"marketingOptDefault", "UNCHECKED"},
                              {"moreGamesMenu", false},
                              {"rewardsFTE", false},
                              {"rewardsMenu", false},
                              {"rewardsNotifications", false}});
}

void PlayerConfigService::useDefaultConfig() {
    std::lock_guard lock(mutex_);
    config_ = defaultConfig();
}

Value PlayerConfigService::config() const {
    std::lock_guard lock(mutex_);
    return config_;
}

void PlayerConfigService::refreshConfig() {
    std::weak_ptr<TrackingSession> weak = session_;
    tryWithAttempts(kConfigAttempts, [this, weak](RetryClosure retry) {
        auto session = weak.lock();
        if (!session) return;
        auto settings = currentSettings();
        api::playerConfig(apiClient(session), settings ? settings->clientId : std::string(), std::string(),
                          session->playerId(),
                          [this, weak, retry](const Value& reply, const std::optional<Error>& error) {
                              if (!weak.lock()) return;  // the service went with its session
                              if (!error) {
                                  std::lock_guard lock(mutex_);
                                  if (reply.isDictionary()) config_ = reply;
                                  return;
                              }
                              if (retry && isRetryable(error)) {
                                  Logger::shared().log("Request for player config failed with a retryable error; retrying...");
                                  retry();
                              } else {
                                  Logger::shared().log("Failed to load player config");
                              }
                          });
    });
}

}  // namespace account
