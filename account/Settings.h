#pragma once
// The SDK's configuration (client id, signing key, backend URL, environment, logging switch
// and the two device headers), its switchable diagnostic log, and bounded immediate retries.
#include <atomic>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

namespace account {

inline constexpr const char* kSdkVersion = "3.0.0";
// Configuration faults carry their name as the error's description and their reason.
inline constexpr const char* kConfigurationErrorDomain = "NuvoConfiguration";

// The backend hosts by default: reserved names that never resolve, so that a build without
// its real hosts configured cannot reach anyone by accident.
inline constexpr const char* kDefaultProductionUrl = "https://hoxa.production.invalid";
inline constexpr const char* kDefaultSandboxUrl = "https://hoxa.sandbox.invalid";

struct Settings {
    bool logging = false;
    std::string clientId;
    std::string clientMobileKey;
    std::string environment;
    std::string hoxaUrl;
    std::string userAgent;
    std::string deviceHeader;
    std::vector<std::pair<std::string, std::string>> userAgentParts;

    // Options: "Logging", "ClientId", "ClientMobileKey", "Env", "HoxaUrl", and the two hosts
    // "ProductionUrl" and "SandboxUrl" (defaults above). Nothing and an error named as the
    // fault ("Invalid HOXA Environment", "HoxaUrlInvalid") on a bad configuration.
    static std::optional<Settings> fromOptions(const Value& options, Error* error = nullptr);

    // Stores a pair of the User-Agent (replacing the key's earlier value) and rebuilds it.
    void setUserAgentValue(const std::string& value, const std::string& key);

    // "key/value key/value " with every value percent-encoded.
    static std::string flattenHeader(const std::vector<std::pair<std::string, std::string>>& pairs);
    // Percent-encodes everything but unreserved URL characters (":/?&=;+!@#$()',*" too).
    static std::string percentEncoded(std::string_view text);
};

// Every byte for which `keep` is false becomes "%" and two upper-case hex digits.
std::string percentEncode(std::string_view text, bool (*keep)(unsigned char c));

// The diagnostic log of the SDK: silent unless enabled. Every line passes redaction first.
class Logger {
public:
    static Logger& shared();
    bool enabled() const { return enabled_.load(std::memory_order_relaxed); }
    void setEnabled(bool on) { enabled_.store(on, std::memory_order_relaxed); }
    void log(std::string_view message) const;
    // At most 2048 characters; a longer message is cut and ends in "... (truncated)".
    static std::string truncated(std::string message);

private:
    std::atomic<bool> enabled_{false};
};

// Hides secrets in a line that may show a URL, headers or a body: the values of "password",
// "authToken" and "token" (JSON or form), of the headers "X-VLT-Token", "X-VLT-AuthToken" and
// "X-VLT-Player-Certificate", and the path segment after "authTokens/".
std::string redactSecrets(std::string_view line);

// Runs `action` with a retry closure while attempts remain (none on the last attempt).
using RetryClosure = std::function<void()>;
void tryWithAttempts(unsigned attempts, std::function<void(RetryClosure retry)> action);

}  // namespace account
