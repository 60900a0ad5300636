/*
 * Builds the HTTP requests of the account code, ready to send. Parameters become a query or a JSON
 * body, a file becomes a multipart form, and both paths end in finish, which adds the headers and
 * then has sign compute an HMAC over the final method, URL and body. A request's URL and body
 * therefore must not change after finish. The settings and the nonce source are process-wide, each
 * behind its own mutex; the default headers belong to one serializer.
 */
#include "account/RequestSerializer.h"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <cstdio>
#include <strings.h>
#include <mutex>

#include "account/Errors.h"
#include "account/Models.h"
#include "platform/app/DeviceProfile.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Log.h"
#include "platform/security/Cipher.h"
#include "platform/security/Digest.h"

namespace account {
namespace {

std::mutex gSettingsMutex;
std::shared_ptr<const Settings> gSettings;

std::mutex gNonceMutex;
std::function<std::uint32_t()> gNonceSource;

std::uint32_t nextNonce() {
    {
        std::lock_guard lock(gNonceMutex);
        // The source runs with the nonce mutex held, so it must not call setNonceSource itself.
        if (gNonceSource) return gNonceSource();
    }
    auto bytes = sec::randomBytes(4);
    if (!bytes) return 0;
    // The first byte is the highest: bytes 0, 0, 1, 2 give 258.
    return (std::uint32_t((*bytes)[0]) << 24) | (std::uint32_t((*bytes)[1]) << 16) |
           (std::uint32_t((*bytes)[2]) << 8) | std::uint32_t((*bytes)[3]);
}

std::string queryValue(const Value& v) {
    return v.isText() ? Settings::percentEncoded(v.asText()) : v.description();
}

}  // namespace

void setHeader(net::Headers& headers, const std::string& name, std::string value) {
    for (auto& [n, v] : headers) {
        // Header names match without regard to case. The first match gets the new value but keeps
        // its old spelling, so a later call overrides an earlier one instead of adding a second
        // header.
        if (strcasecmp(n.c_str(), name.c_str()) == 0) {
            v = std::move(value);
            return;
        }
    }
    headers.emplace_back(name, std::move(value));
}

std::shared_ptr<const Settings> currentSettings() {
    std::lock_guard lock(gSettingsMutex);
    // The caller shares ownership, so a request being built keeps its settings even when setup
    // replaces them.
    return gSettings;
}

void setCurrentSettings(std::shared_ptr<const Settings> settings) {
    std::lock_guard lock(gSettingsMutex);
    gSettings = std::move(settings);
}

std::shared_ptr<DefaultLocaleProvider> DefaultLocaleProvider::shared() {
    static auto provider = std::make_shared<DefaultLocaleProvider>();
    return provider;
}

std::string DefaultLocaleProvider::preferredLocale() const {
    const auto& langs = app::device().preferredLanguages;
    std::string id = langs.empty() ? "en" : langs.front();
    // Turns a language tag into a locale identifier: "de-DE" becomes "de_DE".
    for (char& c : id) if (c == '-') c = '_';
    return id;
}

std::vector<std::string> DefaultLocaleProvider::preferredLanguages() const { return app::device().preferredLanguages; }

void RequestSerializer::setNonceSource(std::function<std::uint32_t()> source) {
    std::lock_guard lock(gNonceMutex);
    gNonceSource = std::move(source);
}

RequestSerializer::RequestSerializer(double timeoutSeconds, std::shared_ptr<const SessionTokenSource> session,
                                     std::shared_ptr<const LocaleProvider> localeProvider)
    : timeout_(timeoutSeconds), session_(std::move(session)), localeProvider_(std::move(localeProvider)) {}

std::string RequestSerializer::timestamp(double secondsSince1970) {
    // The English names are spelled out here, so the text does not depend on the process's locale.
    // Second 0 gives "Thu, 01 Jan 1970 00:00:00 +0000".
    static const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::time_t t = static_cast<std::time_t>(secondsSince1970);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char out[40];
    std::snprintf(out, sizeof out, "%s, %02d %s %04d %02d:%02d:%02d +0000", days[tm.tm_wday], tm.tm_mday,
                  months[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return out;
}

std::string RequestSerializer::requestTarget(std::string_view url) {
    std::size_t scheme = url.find("://");
    std::size_t start = scheme == std::string_view::npos ? 0 : url.find('/', scheme + 3);
    if (start == std::string_view::npos) return "";
    std::string_view rest = url.substr(start);
    rest = rest.substr(0, rest.find('#'));
    std::size_t q = rest.find('?');
    if (q != std::string_view::npos && q + 1 == rest.size()) rest = rest.substr(0, q);
    return std::string(rest);
}

std::string RequestSerializer::signature(std::string_view key, std::string_view message) {
    return sec::toHex(sec::hmacSha256(key, message));
}

std::string RequestSerializer::acceptLanguage(const std::vector<std::string>& languages) {
    std::string out;
    for (std::size_t i = 0; i < languages.size(); ++i) {
        // The weight falls by 0.1 for each language: "de-DE" and "en" give "de-DE;q=1, en;q=0.9".
        // The sixth reaches 0.5 and ends the list, so the weights never come down to zero.
        float q = 1.0f - 0.1f * static_cast<float>(i);
        char number[16];
        std::snprintf(number, sizeof number, "%0.1g", static_cast<double>(q));
        if (!out.empty()) out += ", ";
        out += languages[i] + ";q=" + number;
        if (q <= 0.5f) break;
    }
    return out;
}

std::optional<net::Request> RequestSerializer::serialize(const std::string& method, const std::string& url,
                                                         const Value& parameters, Error* error) const {
    net::Request request;
    request.method = method;
    request.url = url;
    request.timeout.reset();  // the REST client times requests on the run loop's clock
    if (!parameters.isNil()) {
        if (method == "GET" || method == "HEAD") {
            std::string query;
            if (auto dict = parameters.asDictionary()) {
                for (const Value& key : dict->allKeys()) {
                    query += query.empty() ? "" : "&";
                    query += Settings::percentEncoded(key.stringValue()) + "=" + queryValue(parameters[key.stringValue()]);
                }
            }
            // A URL that already has a query is extended: "/a?x=1" with y=2 becomes "/a?x=1&y=2".
            if (!query.empty()) request.url += (url.find('?') == std::string::npos ? "?" : "&") + query;
        } else {
            Error jsonError;
            std::string body = toJson(parameters, {}, &jsonError);
            // A non-empty domain is the sign of failure here. The request is given up before it is
            // signed, and the caller may pass no error to fill.
            if (!jsonError.domain().empty()) {
                if (error) *error = jsonError;
                return std::nullopt;
            }
            request.setBody(body);
        }
    }

    // Has to come last, since the signature covers the query or body just added.
    finish(request);
    return request;
}

void RequestSerializer::finish(net::Request& request) const {
    // The defaults go in first, so the headers set below win when a name is the same.
    for (const auto& [name, value] : defaultHeaders_) setHeader(request.headers, name, value);
    auto settings = currentSettings();
    if (settings) {
        setHeader(request.headers, "User-Agent", settings->userAgent);
        setHeader(request.headers, "X-VLT-Device", settings->deviceHeader);
    }
    std::vector<std::string> languages = localeProvider_ ? localeProvider_->preferredLanguages()
                                                         : std::vector<std::string>{};
    setHeader(request.headers, "Accept-Language", acceptLanguage(languages));
    // A desktop has no carrier, so no "Geo-Country".
    if (session_) {
        if (auto token = session_->sessionToken()) setHeader(request.headers, "X-VLT-Token", *token);
    }
    sign(request);
    Logger& logger = Logger::shared();
    if (logger.enabled()) {
        std::string headers;
        for (const auto& [n, v] : request.headers) headers += n + ": " + v + "; ";
        std::string body(request.body.begin(), request.body.end());
        logger.log("HTTP " + request.method + " request for " + request.url + " with request headers: " + headers +
                   " request body: " + body);
    }
}

namespace {

bool headerToken(std::string_view name) {
    static const std::string_view extra = "!#$%&'*+-.^_`|~";
    if (name.empty()) return false;
    for (unsigned char c : name) {
        // Other characters, such as a space or a colon, would break the header line apart. The
        // unsigned char matters, as isalnum is undefined for negative values.
        if (!std::isalnum(c) && extra.find(static_cast<char>(c)) == std::string_view::npos) return false;
    }
    return true;
}

bool headerValue(std::string_view value) {
    // The explicit length 3 keeps the NUL in the set; without it the view would end before that
    // character. A line break inside a value would start a new header line.
    return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

}  // namespace

bool RequestSerializer::setHeaderValue(const std::optional<std::string>& value, const std::string& name) {
    // A refused name or value leaves the stored headers as they were.
    if (!headerToken(name) || (value && !headerValue(*value))) {
        logLine(LogLevel::Warning, "not a header: " + name);
        return false;
    }
    // The old entry goes before the new one is added, which keeps one entry per name. No value
    // therefore means removal, while an empty text is stored as an empty header.
    for (auto it = defaultHeaders_.begin(); it != defaultHeaders_.end(); ++it) {
        if (strcasecmp(it->first.c_str(), name.c_str()) == 0) {
            defaultHeaders_.erase(it);
            break;
        }
    }
    if (value) defaultHeaders_.emplace_back(name, *value);
    return true;
}

std::string RequestSerializer::quotedParameter(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // The three characters that would end the quoted text or its line are escaped, so a file
        // name a"b.png is sent as a%22b.png. A percent sign already in the text stays as it is.
        if (c == '"') {
            out += "%22";
        } else if (c == '\r') {
            out += "%0D";
        } else if (c == '\n') {
            out += "%0A";
        } else {
            out += c;
        }
    }
    return out;
}

std::string RequestSerializer::multipartBody(const std::string& boundary, const std::string& fieldName,
                                             const SWGFile& file) {
    // Two dashes before the boundary open the part, and two more after it close the form. The line
    // break before the closing boundary belongs to the delimiter, not to the file's bytes.
    std::string body = "--" + boundary + "\r\n";
    body += "Content-Disposition: form-data; name=\"" + quotedParameter(fieldName) + "\"; filename=\"" +
            quotedParameter(file.name()) + "\"\r\n";
    // The type is written unescaped, so the caller has to check it first, as serializeMultipart
    // does.
    body += "Content-Type: " + file.mimeType() + "\r\n\r\n";
    body.append(file.data().begin(), file.data().end());
    body += "\r\n--" + boundary + "--\r\n";
    return body;
}

std::optional<net::Request> RequestSerializer::serializeMultipart(const std::string& url, const std::string& fieldName,
                                                                  const SWGFile& file, Error* error) const {
    const std::string& type = file.mimeType();
    // Only printable ASCII passes, 0x20 to 0x7E, which keeps line breaks out of the part's header.
    // The casts stop bytes from 0x80 up from comparing as negative where char is signed.
    const bool typeOk = !type.empty() && std::all_of(type.begin(), type.end(), [](char c) {
        return static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7F;
    });
    if (!typeOk) {
        if (error) *error = Error(kNuvoErrorDomain, kNuvoGeneric, "The file's MIME type cannot be sent.");
        return std::nullopt;
    }
    // A boundary that the data does not hold; random, so one is found at once.
    const std::string_view data(reinterpret_cast<const char*>(file.data().data()), file.data().size());
    std::string boundary;
    // The empty start forces a first draw. A boundary found inside the data would end the part
    // early, so another is drawn until none of the file's bytes match it.
    while (boundary.empty() || data.find(boundary) != std::string_view::npos) {
        auto bytes = sec::randomBytes(16);
        if (!bytes) {
            if (error) *error = Error(kNuvoErrorDomain, kNuvoGeneric, "No random bytes for the form's boundary.");
            return std::nullopt;
        }
        boundary = "xr-form-" + sec::toHex(*bytes);
    }
    net::Request request;
    request.method = "POST";
    request.url = url;
    request.timeout.reset();  // the REST client times requests on the run loop's clock
    request.setBody(multipartBody(boundary, fieldName, file));
    finish(request);
    // Set after finish so that a default Content-Type cannot replace the one carrying the
    // boundary. The signature does not cover headers, so it still holds.
    setHeader(request.headers, "Content-Type", "multipart/form-data; boundary=" + boundary);
    return request;
}

void RequestSerializer::sign(net::Request& request) const {
    auto settings = currentSettings();
    // Before any settings are stored there is no key, and the request stays unsigned.
    if (!settings) return;
    const std::string stamp = timestamp(Clock::current().now());
    const std::string nonce = std::to_string(nextNonce());
    std::string message = request.method + stamp + nonce + requestTarget(request.url);
    message.append(request.body.begin(), request.body.end());
    const std::string signed_ = signature(settings->clientMobileKey, message);
    setHeader(request.headers, "X-VLT-Signature", signed_);
    Logger::shared().log("Building HOXA request with signature \"" + signed_ + "\" for payload \"" + message + "\"");
    setHeader(request.headers, "X-VLT-Client-Id", settings->clientId);
    setHeader(request.headers, "X-VLT-Timestamp", stamp);
    setHeader(request.headers, "X-VLT-Nonce", nonce);
}

}  // namespace account
