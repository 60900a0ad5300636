#pragma once
// The game's bridge to the account SDK. SDK events that need the game server
// become game-server actions (while the server's switch allows the relay),
// and the server's answers, arriving as "NUVO_response" entries, become SDK
// calls. The SDK is set up at launch with the environment, the client id,
// the mobile key and the backend hosts from XRDataSettings.

#include <memory>
#include <optional>
#include <string>

#include "account/TrackingSession.h"
#include "framework/ui/screens/KTDataFactoryProtocols.h"
#include "game/data/XRAccountEvents.h"

class XRNUVOClient : public XRAccountEvents,
                     public account::NuvoDelegate,
                     public std::enable_shared_from_this<XRNUVOClient> {
public:
    // The instance; installed as the data layer's account client when made.
    static std::shared_ptr<XRNUVOClient> client();
    // Tests: a fresh instance on next use, and the data layer's stand-in again.
    static void resetShared();

    // Builds the SDK options ("Env", "ClientId", "ClientMobileKey" and the
    // two hosts) and starts the SDK with this bridge as its delegate. The
    // SDK's configuration fault, if any.
    std::optional<Error> setupWithEnvironmentWithClientIdWithMobileKey(const std::string& environment,
                                                                      const std::string& clientId,
                                                                      const std::string& mobileKey);
    // The SDK options the set-up passes (for the record; the key is a credential).
    static Value sdkOptions(const std::string& environment, const std::string& clientId,
                            const std::string& mobileKey);
    void updateDataFactory(std::shared_ptr<KTDataFactoryProtocol> factory) { dataFactory_ = std::move(factory); }
    void enableVeltoAccounts(bool on);
    bool veltoAccountsEnabled() const { return veltoAccountsEnabled_; }

    void sendEventWithParams(const std::string& event, const Value& params) override;
    void sendToServerWithParams(const std::string& action, const Value& params);
    void handleResponseWithParams(const Value& response, const Value& params) override;

    // SDK delegate.
    void playerCertificateDidExpire(const std::string& playerId, const Error& error) override;
    void veltoAccountSessionLoginDidSucceed(const std::string& authToken) override;

private:
    std::shared_ptr<KTDataFactoryProtocol> dataFactory_;
    bool veltoAccountsEnabled_ = false;
};
