#pragma once
// Turns an endpoint call into a signed HTTP request: the body or query by method, the device,
// language and session headers, and an HMAC-SHA256 over method, timestamp, nonce, request
// target and body, keyed with the client mobile key.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "account/Settings.h"
#include "platform/net/Http.h"

namespace account {

class SWGFile;

// Sets a header, replacing one of that name (in any case), else adding it.
void setHeader(net::Headers& headers, const std::string& name, std::string value);

class LocaleProvider {
public:
    virtual ~LocaleProvider() = default;
    // A locale identifier ("de_DE").
    virtual std::string preferredLocale() const = 0;
    // Language identifiers, most preferred first.
    virtual std::vector<std::string> preferredLanguages() const = 0;
};

// The device's own preferences (app::device()).
class DefaultLocaleProvider final : public LocaleProvider {
public:
    static std::shared_ptr<DefaultLocaleProvider> shared();
    std::string preferredLocale() const override;
    std::vector<std::string> preferredLanguages() const override;
};

// The source of "X-VLT-Token": the tracking session (safe to read from any thread).
class SessionTokenSource {
public:
    virtual ~SessionTokenSource() = default;
    virtual std::optional<std::string> sessionToken() const = 0;
};

// The SDK's current settings (none until set up); replaced whole, read from any thread.
std::shared_ptr<const Settings> currentSettings();
void setCurrentSettings(std::shared_ptr<const Settings> settings);

class RequestSerializer {
public:
    RequestSerializer(double timeoutSeconds, std::shared_ptr<const SessionTokenSource> session = nullptr,
                      std::shared_ptr<const LocaleProvider> localeProvider = nullptr);

    double timeout() const { return timeout_; }
    const std::shared_ptr<const SessionTokenSource>& session() const { return session_; }

    // GET and HEAD put `parameters` (a dictionary) into the query; other methods write them
    // as a compact JSON body. Nothing with an error when the parameters cannot be JSON.
    std::optional<net::Request> serialize(const std::string& method, const std::string& url, const Value& parameters,
                                          Error* error = nullptr) const;

    // A multipart form POST to `url` whose one part is the file under the field name, signed
    // over the body it sends. Nothing, with an error, for a MIME type that cannot be a header.
    std::optional<net::Request> serializeMultipart(const std::string& url, const std::string& fieldName,
                                                   const SWGFile& file, Error* error = nullptr) const;
    // The form's body: the part between `--boundary` lines, CRLF line ends.
    static std::string multipartBody(const std::string& boundary, const std::string& fieldName, const SWGFile& file);
    // A name written inside a quoted header parameter: '"', CR and LF as %22, %0D and %0A (the
    // form encoding browsers use); everything else, UTF-8 included, as it is.
    static std::string quotedParameter(std::string_view text);

    // Headers sent with every request this serializer builds, before the SDK's own and the
    // call's (either replaces one of the same name). An absent value removes the header. False,
    // and nothing changed, for a name that is not a header token or a value with CR, LF or NUL.
    bool setHeaderValue(const std::optional<std::string>& value, const std::string& name);
    const net::Headers& defaultHeaders() const { return defaultHeaders_; }

    // Adds the signature and its three companion headers (nothing without settings).
    void sign(net::Request& request) const;

    // "Fri, 11 Dec 2026 08:59:53 +0000".
    static std::string timestamp(double secondsSince1970);
    // The path as written, and "?query" when the query is not empty.
    static std::string requestTarget(std::string_view url);
    // 64 lower-case hex digits.
    static std::string signature(std::string_view key, std::string_view message);
    // "en;q=1, fr;q=0.9, ..." for at most six languages.
    static std::string acceptLanguage(const std::vector<std::string>& languages);

    // Tests fix the nonce; by default it is a cryptographically random 32-bit number.
    static void setNonceSource(std::function<std::uint32_t()> source);

private:
    // The default, device, language and session headers, the signature, and the log line.
    void finish(net::Request& request) const;

    double timeout_;
    net::Headers defaultHeaders_;
    std::shared_ptr<const SessionTokenSource> session_;
    std::shared_ptr<const LocaleProvider> localeProvider_;
};

}  // namespace account
