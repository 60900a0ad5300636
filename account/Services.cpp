/*
 * Holds backend configuration and makes the calls that belong to one tracking session. Both config
 * services start from built-in defaults, let a successful reply replace them, and repeat retryable
 * failures through tryWithAttempts; a mutex guards the stored values. Session-bound services keep
 * a weak pointer and lock it when a call starts, so a call made after the session has gone does
 * nothing. Analytics events are formatted as text and handed to Logger.
 */
#include "account/Services.h"

#include "account/Api.h"
#include "account/Errors.h"
#include "account/TrackingSession.h"

namespace account {

// Both configurations stay default-constructed Values until useDefaultConfig or a setter runs;
// making the service does not fill them.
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

// Goes through the setters so that the default of 20000 ms also becomes the global time-out, 20 s.
// It must not hold mutex_ itself: each setter locks it, and a std::mutex cannot be locked twice by
// one thread.
void ConfigService::useDefaultConfig() {
    setVeltoAccountsConfig(defaultVeltoAccountsConfig());
    setNuvoConfig(defaultNuvoConfig());
}

Value ConfigService::nuvoConfig() const {
    // The returned Value is built before the guard is destroyed, so a concurrent setter cannot
    // replace the member halfway through the copy.
    std::lock_guard lock(mutex_);
    return nuvoConfig_;
}

void ConfigService::setNuvoConfig(const Value& config) {
    {
        std::lock_guard lock(mutex_);
        nuvoConfig_ = config;
    }
    // Runs after the lock is released. 15000 gives 15.0 s; a missing or non-numeric entry becomes
    // 0.0 and, like a negative one, leaves the time-out alone, though the dictionary has already
    // been stored.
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
                              // Each section is replaced on its own and as a whole: one that is
                              // missing or not a dictionary leaves the stored one in place, and
                              // keys are not merged.
                              if (reply["veltoConfig"].isDictionary()) setVeltoAccountsConfig(reply["veltoConfig"]);
                              if (reply["nuvoConfig"].isDictionary()) setNuvoConfig(reply["nuvoConfig"]);
                              return;
                          }
                          // The fifth attempt gets an empty retry, and calling an empty
                          // std::function would throw, hence the test before use.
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
    // This copy lets the reply handler test the session before touching a member of the service,
    // which it reaches through a bare this pointer.
    std::weak_ptr<TrackingSession> weak = session_;
    tryWithAttempts(kConfigAttempts, [this, weak](RetryClosure retry) {
        // Locked anew on each attempt, so a session that ended in between stops the retries
        // without a log line.
        auto session = weak.lock();
        if (!session) return;
        auto settings = currentSettings();
        api::playerConfig(apiClient(session), settings ? settings->clientId : std::string(), std::string(),
                          session->playerId(),
                          [this, weak, retry](const Value& reply, const std::optional<Error>& error) {
                              if (!weak.lock()) return;  // the service went with its session
                              if (!error) {
                                  std::lock_guard lock(mutex_);
                                  // Defaults for keys the reply lacks are not kept. A reply that
                                  // is not a dictionary leaves the earlier values and still ends
                                  // the attempts.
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

// ---- support, events, analytics -------------------------------------------------------------

void SupportService::getLink(Callback callback) {
    auto session = session_.lock();
    // The callback is not called in this case, so a caller must not wait for it.
    if (!session) return;
    auto settings = currentSettings();
    api::supportLink(apiClient(session), settings ? settings->clientId : std::string(), session->playerId(),
                     [callback = std::move(callback)](const Value& reply, const std::optional<Error>& error) {
                         if (callback) callback(reply, error);
                     });
}

void EventsService::registerEvent(const std::string& event, Handler handler) {
    auto session = session_.lock();
    if (!session) return;
    auto settings = currentSettings();
    api::registerEvent(apiClient(session), settings ? settings->clientId : std::string(), event, session->playerId(),
                       [event, handler = std::move(handler)](const Value& reply, const std::optional<Error>& error) {
                           if (error) Logger::shared().log("Failed to register event '" + event + "'. " + error->description());
                           // On an error the handler gets an empty Value, whatever the reply held.
                           if (handler) handler(error ? Value() : reply, error);
                       });
}

namespace AnalyticsService {

namespace {
std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        // Escaping keeps a quote inside the text from ending it early: a"b is written as "a\"b".
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}
}  // namespace

std::string eventDescription(const std::string& category, const std::string& action,
                             const std::optional<std::string>& label, const std::optional<int64_t>& value) {
    std::string out = "{category = " + quoted(category) + "; action = " + quoted(action);
    // A label that is given but empty still appears, as label = "".
    if (label) out += "; label = " + quoted(*label);
    if (value) out += "; value = " + std::to_string(*value);
    return out + "}";
}

void sendEvent(const std::string& category, const std::string& action, const std::optional<std::string>& label,
               const std::optional<int64_t>& value) {
    Logger::shared().log("Analytics event: " + eventDescription(category, action, label, value));
}

void sendScreenView(const std::string& name) { Logger::shared().log("Analytics screen: " + name); }

}  // namespace AnalyticsService

}  // namespace account
