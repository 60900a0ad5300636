#pragma once
// The fake game server of tools/fakeserver, and how the data layer's tests
// point the client at it.

#include "game/data/XRDataSettings.h"
#include "game/data/XRDefines.h"
#include "tools/fakeserver/FakeGameServer.h"

namespace xrtest {

// Points the client's data layer at the server: its address and "eof" as the
// login gives them, its certificate pinned, the signature salt set (settings
// overrides, reset by the test's tear-down); and expects requests signed with them.
inline void configureClient(FakeGameServer& server, const std::string& version, const std::string& eof,
                            const std::string& salt) {
    XRDataSettings::setOverride(XRDataSettings::kSignatureSalt, Value(salt));
    XRDataSettings::setOverride(XRDataSettings::kPinnedCertificateDigests,
                                Value::array({Value(sec::toHex(server.certificateSha1()))}));
    XRDefines::setStringsFromLoginDict(
        Value::dictionary({{Value("server_data_url"), Value(server.baseUrl())}, {Value("eof"), Value(eof)}}));
    server.expectSignature(version, eof, salt);
}

}  // namespace xrtest
