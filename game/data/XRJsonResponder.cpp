/*
 * Fills in what the KTJsonResponder2 transport leaves to the game: address, query string, text to
 * sign, certificate digests and language. The two overrides in the request flow add to a counter
 * and hand over to the base class. The counters belong to the file, not to an instance, and run on
 * until resetRequestTracking.
 */
#include "game/data/XRJsonResponder.h"

#include "game/data/KTLogin.h"
#include "game/data/XRDataSettings.h"
#include "game/data/XRDefines.h"
#include "game/data/XRLocalizedText.h"
#include "platform/foundation/Url.h"
#include "platform/net/Http.h"

namespace {
int32_t timeouts = 0;
int32_t requests = 0;
}  // namespace

std::shared_ptr<XRJsonResponder> XRJsonResponder::shared() {
    static std::shared_ptr<XRJsonResponder> s = make<XRJsonResponder>();
    return s;
}

bool XRJsonResponder::SendRequestAndPostStringAndTarget(const std::string& url,
                                                        const std::optional<std::string>& body,
                                                        KTJsonTarget target) {
    // Refused before counting, so the total covers just the requests handed to the base class.
    if (!target) return false;
    // Added as unsigned because signed overflow is undefined: after 2147483647 the count goes on
    // at -2147483648.
    requests = static_cast<int32_t>(static_cast<uint32_t>(requests) + 1u);
    return KTJsonResponder2::SendRequestAndPostStringAndTarget(url, body, std::move(target));
}

void XRJsonResponder::connectionDidFailWithError(ConnectionId connection, const Error& error) {
    if (error.code() == static_cast<int>(net::ErrorCode::TimedOut)) {
        timeouts = static_cast<int32_t>(static_cast<uint32_t>(timeouts) + 1u);
    }
    KTJsonResponder2::connectionDidFailWithError(connection, error);
}

// Gives empty text both when there is no server URL and when it does not parse.
std::string XRJsonResponder::serverUrl() {
    auto base = XRDefines::serverDataUrl();
    if (!base) return std::string();
    Url url = Url::parse(*base);
    if (!url.isValid()) return std::string();
    return url.appendingPathComponent("responder_ios.php").text();
}

std::string XRJsonResponder::queryString() { return KTLogin::getSingleton()->generateFBParamsQueryString(); }

// The parts are joined without separators and their order is part of the signature. A missing
// value adds the text "(null)": version 1.2, no eof and body "a=1" give "1.2(null)a=1" followed by
// the salt.
std::string XRJsonResponder::saltedPostBodyClearText(const std::string& body) {
    const auto version = XRDefines::appVersion();
    const auto eof = XRDefines::eof();
    return (version ? *version : std::string("(null)")) + (eof ? *eof : std::string("(null)")) + body +
           XRDataSettings::signatureSalt();
}

int XRJsonResponder::numberOfCertificateHashes() {
    return static_cast<int>(XRDataSettings::pinnedCertificateDigests().size());
}

std::vector<std::vector<uint8_t>> XRJsonResponder::getCertificateHashes() {
    return XRDataSettings::pinnedCertificateDigests();
}

std::string XRJsonResponder::getLanguageForServer() {
    return XRLocalizedText::showsKeys() ? std::string("keys") : XRLocalizedText::languageCode();
}

int32_t XRJsonResponder::numberOfTimeouts() { return timeouts; }
int32_t XRJsonResponder::numberOfRequests() { return requests; }

void XRJsonResponder::resetRequestTracking() {
    timeouts = 0;
    requests = 0;
}
