#pragma once
// Requests, responses and failures of the HTTP(S) layer.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/foundation/Error.h"

namespace net {

// Failures of the URL-loading layer travel as Error values in this domain. The codes follow
// the common URL-loading numbering so callers can recognise them (-1001 is a time-out).
inline constexpr const char* kErrorDomain = "URL";

enum class ErrorCode : int {
    Unknown = -1,
    Cancelled = -999,
    BadUrl = -1000,
    TimedOut = -1001,
    UnsupportedUrl = -1002,
    CannotFindHost = -1003,
    CannotConnectToHost = -1004,
    ConnectionLost = -1005,
    DnsLookupFailed = -1006,
    TooManyRedirects = -1007,
    ResourceUnavailable = -1008,     // offline, and no stored reply can answer
    NotConnectedToInternet = -1009,  // the machine has no route to any network
    RedirectRefused = -1011,    // a redirect that would resend the body to another host
    ResponseTooLarge = -1103,
    InsecureRedirect = -1022,   // a redirect from HTTPS to anything else
    SecureConnectionFailed = -1200,
    CertificateNotPinned = -1202,  // the server's leaf certificate matches no pinned digest
};

using Headers = std::vector<std::pair<std::string, std::string>>;

// The first header of that name (case-insensitive), or nothing.
std::optional<std::string> findHeader(const Headers& headers, std::string_view name);

struct Request {
    std::string method = "GET";
    std::string url;
    Headers headers;
    Bytes body;
    // Seconds for the whole exchange, redirects included; none: no limit of the layer's own
    // (the caller drives its own time-out).
    std::optional<double> timeout;
    // Digests of the DER bytes of the server's leaf certificate, each 20 bytes (SHA-1) or
    // 32 bytes (SHA-256). When any is given, the request needs HTTPS and the handshake
    // succeeds only when the leaf matches one of them: the usual chain and host-name checks
    // are not made, the pin is the whole check.
    std::vector<Bytes> pinnedCertificateDigests;
    int maxRedirects = 10;
    std::size_t maxResponseBytes = 32u << 20;

    void setBody(std::string_view text) { body.assign(text.begin(), text.end()); }
};

struct Response {
    int status = 0;
    Headers headers;
    Bytes body;
    std::string url;  // after redirects

    std::optional<std::string> header(std::string_view name) const { return findHeader(headers, name); }
    std::string_view text() const {
        return {reinterpret_cast<const char*>(body.data()), body.size()};
    }
};

struct Result {
    std::optional<Error> error;  // domain kErrorDomain, code an ErrorCode
    Response response;           // meaningful when there is no error

    bool ok() const { return !error.has_value(); }
    ErrorCode code() const { return error ? static_cast<ErrorCode>(error->code()) : ErrorCode{0}; }
};

}  // namespace net
