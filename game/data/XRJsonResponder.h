#pragma once
// The game's transport: the responder script below the login's server URL,
// the identity query string of KTLogin, a 15-second time-out, the request
// signature over version, the login's "eof" value, body and salt, and the
// pinned server certificate. It counts requests and time-outs, which the
// identity string reports.

#include <cstdint>

#include "game/data/KTJsonResponder2.h"

class XRJsonResponder : public KTJsonResponder2 {
    XR_OBJECT(XRJsonResponder, KTJsonResponder2)

public:
    static std::shared_ptr<XRJsonResponder> shared();

    bool SendRequestAndPostStringAndTarget(const std::string& url, const std::optional<std::string>& body,
                                           KTJsonTarget target) override;
    void connectionDidFailWithError(ConnectionId connection, const Error& error) override;

    std::string serverUrl() override;
    std::string queryString() override;
    double timeout() override { return 15.0; }
    std::string saltedPostBodyClearText(const std::string& body) override;
    int numberOfCertificateHashes() override;
    std::vector<std::vector<uint8_t>> getCertificateHashes() override;
    bool requireKnownCertificate() override { return true; }
    // "keys" while the localisation shows keys, else its language code.
    std::string getLanguageForServer() override;

    static int32_t numberOfTimeouts();
    static int32_t numberOfRequests();
    static void resetRequestTracking();
};
