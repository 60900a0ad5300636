/*
 * Builds the SDK's settings from an options dictionary, and supplies the log and retry helper used
 * by the services. Set-up picks the backend host first, then flattens the device details into two
 * header strings. Log lines pass through redaction and then a length limit before they are
 * written. Retries are counted by nesting: each closure carries one attempt fewer than the call
 * that made it.
 */
#include "account/Settings.h"

#include <algorithm>
#include <cctype>
#include <regex>

#include "platform/app/DeviceProfile.h"
#include "platform/foundation/Log.h"

namespace account {
namespace {

// The hosts are options, so the map is made from the options of each set-up.
std::vector<std::pair<std::string, std::string>> environments(const Value& options) {
    // Production comes first, so when both hosts are the same URL the reverse lookup in
    // fromOptions names it production.
    return {{"production", options.stringForKey("ProductionUrl", kDefaultProductionUrl)},
            {"sandbox", options.stringForKey("SandboxUrl", kDefaultSandboxUrl)}};
}

Error configurationError(const std::string& name, const std::string& reason) {
    return Error(kConfigurationErrorDomain, 0, name, reason);
}

}  // namespace

std::optional<Settings> Settings::fromOptions(const Value& options, Error* error) {
    if (!options.isDictionary()) {
        if (error) *error = configurationError("Missing configuration", "Missing Nuvo dictionary in plist");
        return std::nullopt;
    }
    Settings s;
    s.logging = options.boolForKey("Logging", false);
    s.clientId = options.stringForKey("ClientId");
    s.clientMobileKey = options.stringForKey("ClientMobileKey");
    const auto envs = environments(options);
    if (options.hasKey("Env")) {
        s.environment = options.stringForKey("Env");
        // The match is exact and case-sensitive, so "Production" is refused. An unknown name fails
        // even when "HoxaUrl" is given, because that key is read later.
        auto it = std::find_if(envs.begin(), envs.end(), [&](const auto& e) { return e.first == s.environment; });
        if (it == envs.end()) {
            if (error) {
                *error = configurationError("Invalid HOXA Environment",
                                            "'" + s.environment +
                                                "' is not a valid environment.  Expected one of: production, sandbox");
            }
            return std::nullopt;
        }
        s.hoxaUrl = it->second;
    }
    // An explicit URL overrides the host chosen by "Env" but keeps the environment's name. If the
    // key is present and empty, it clears that host and the check below fails.
    if (options.hasKey("HoxaUrl")) s.hoxaUrl = options.stringForKey("HoxaUrl");
    if (s.hoxaUrl.empty()) {
        if (error) *error = configurationError("HoxaUrlInvalid", "Environment or HOXA url must be set");
        return std::nullopt;
    }
    // The check above guarantees a character here, as back() on an empty string is undefined. One
    // trailing slash is removed, not a run of them.
    if (s.hoxaUrl.back() == '/') s.hoxaUrl.pop_back();
    // Reached without "Env": the name is found from the URL, and a host that matches neither entry
    // counts as production.
    if (s.environment.empty()) {
        s.environment = "production";
        for (const auto& [name, url] : envs) {
            if (url == s.hoxaUrl) {
                s.environment = name;
                break;
            }
        }
    }

    const app::DeviceProfile& device = app::device();
    auto add = [](auto& parts, const char* key, const std::string& value) {
        // Empty values are left out, so the header carries no key without a value.
        if (!value.empty()) parts.emplace_back(key, value);
    };
    add(s.userAgentParts, "veltoNuvo", kSdkVersion);
    add(s.userAgentParts, "platform", "ios");  // what the backend knows this client family as
    add(s.userAgentParts, "platformVersion", device.systemVersion);
    add(s.userAgentParts, "model", device.model);
    add(s.userAgentParts, "appVersion", options.stringForKey("AppVersion"));
    add(s.userAgentParts, "app", options.stringForKey("AppIdentifier"));
    s.userAgent = flattenHeader(s.userAgentParts);

    std::vector<std::pair<std::string, std::string>> deviceParts;
    add(deviceParts, "iosIfv", options.stringForKey("VendorIdentifier"));
    add(deviceParts, "iosIfa", device.advertisingIdentifier);
    // Added without the empty check, since the flag has a value either way; the device header
    // therefore holds at least this pair.
    deviceParts.emplace_back("iosAdTracking", device.advertisingTrackingEnabled ? "1" : "0");
    s.deviceHeader = flattenHeader(deviceParts);
    return s;
}

// A replaced key keeps its place and a new one goes last. userAgent is derived from
// userAgentParts, so changing the parts directly would leave the header stale.
void Settings::setUserAgentValue(const std::string& value, const std::string& key) {
    auto it = std::find_if(userAgentParts.begin(), userAgentParts.end(), [&](const auto& p) { return p.first == key; });
    if (it != userAgentParts.end()) {
        it->second = value;
    } else {
        userAgentParts.emplace_back(key, value);
    }
    userAgent = flattenHeader(userAgentParts);
}

std::string percentEncode(std::string_view text, bool (*keep)(unsigned char c)) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (keep(c)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            // The high four bits give the first digit and the low four the second: a space, 0x20,
            // becomes %20, and a comma, 0x2C, becomes %2C.
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string Settings::percentEncoded(std::string_view text) {
    return percentEncode(text, [](unsigned char c) {
        return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~';
    });
}

std::string Settings::flattenHeader(const std::vector<std::pair<std::string, std::string>>& pairs) {
    std::string out;
    for (const auto& [key, value] : pairs) {
        out += key;
        out += '/';
        // Only the value is encoded; the key goes in as it is. The pair platform and "a b" gives
        // "platform/a%20b " with its closing space.
        out += percentEncoded(value);
        out += ' ';
    }
    return out;
}

Logger& Logger::shared() {
    static Logger logger;
    return logger;
}

std::string Logger::truncated(std::string message) {
    // The limit counts characters: the cut falls after the 2048th one, never
    // inside a UTF-8 sequence.
    constexpr std::size_t kLimit = 2048;
    std::size_t characters = 0;
    for (std::size_t i = 0; i < message.size(); ++i) {
        if ((static_cast<unsigned char>(message[i]) & 0xC0) == 0x80) continue;  // a continuation byte
        // Exactly 2048 characters pass whole. With 2049 ASCII characters the test succeeds at
        // index 2048, and the suffix is added after the 2048 kept.
        if (characters++ == kLimit) {
            message.resize(i);
            return message + "... (truncated)";
        }
    }
    return message;
}

void Logger::log(std::string_view message) const {
    if (!enabled()) return;
    // Redaction must precede the cut: the JSON pattern needs the closing quote, so a value cut in
    // the middle would no longer match and would be logged.
    logLine(LogLevel::Info, "[Nuvo] " + truncated(redactSecrets(message)));
}

std::string redactSecrets(std::string_view line) {
    static const std::regex patterns[] = {
        // JSON members: "password": "..."
        std::regex(R"x(("(?:password|authToken|token)"\s*:\s*")((?:[^"\\]|\\.)*)(?="))x", std::regex::icase),
        // Header lines or dictionary descriptions: X-VLT-Token: value / "X-VLT-Token" = value;
        std::regex(R"x(((?:X-VLT-Token|X-VLT-AuthToken|X-VLT-Player-Certificate)"?\s*[:=]\s*"?)([^"\s,;}]+))x",
                   std::regex::icase),
        // Form or query pairs: password=...
        std::regex(R"x(((?:^|[?&\s])(?:password|authToken|token)=)([^&\s]+))x", std::regex::icase),
        // The path of the log-out request.
        std::regex(R"x((authTokens/)([^/?\s"]+))x"),
    };
    std::string out(line);
    // Group 1 is the text before the secret and is put back, so names and separators stay
    // readable. The patterns run in turn, each on the previous result.
    for (const auto& re : patterns) out = std::regex_replace(out, re, "$1<redacted>");
    return out;
}

// With 3 attempts, action gets a closure for 2, then one for 1, then an empty one. The count is
// captured by value, so an action should call its closure at most once; two calls would start two
// chains.
void tryWithAttempts(unsigned attempts, std::function<void(RetryClosure retry)> action) {
    if (attempts == 0 || !action) return;
    if (attempts == 1) {
        action(nullptr);
        return;
    }
    action([attempts, action] { tryWithAttempts(attempts - 1, action); });
}

}  // namespace account
