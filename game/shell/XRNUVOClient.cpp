/*
 * Relays between the account SDK and the game server. SDK callbacks become named events,
 * sendEventWithParams turns these into server actions or an SDK logout, and
 * handleResponseWithParams feeds the server's replies back into the SDK. The enabled flag gates
 * only the events; replies are handled even while it is off, which lets the server switch the
 * relay on. One shared instance, guarded by a mutex, serves the process.
 */
#include "game/shell/XRNUVOClient.h"

#include <mutex>

#include "account/Nuvo.h"
#include "account/Settings.h"
#include "framework/ui/util/KTUtilities.h"
#include "game/data/KTDeviceIdentifiers.h"
#include "game/data/XRDataSettings.h"
#include "game/data/XRDefines.h"
#include "platform/foundation/Log.h"

namespace {

// A function-local static is built on first use and in a thread-safe way, so the lock is ready
// even for callers that run during static initialisation.
std::mutex& sharedMutex() {
    static std::mutex m;
    return m;
}
std::shared_ptr<XRNUVOClient>& sharedInstance() {
    static std::shared_ptr<XRNUVOClient> instance;
    return instance;
}

// Strings or numbers as text; anything else (a missing value) empty.
std::string textOf(const Value& v) { return v.isText() || v.isNumber() ? v.stringValue() : std::string(); }

}  // namespace

// The instance is registered as the current receiver of account events while the lock is held.
// Nothing called in this block may call client() again, because std::mutex is not recursive.
std::shared_ptr<XRNUVOClient> XRNUVOClient::client() {
    std::lock_guard lock(sharedMutex());
    if (!sharedInstance()) {
        sharedInstance() = std::make_shared<XRNUVOClient>();
        XRAccountEvents::setCurrent(sharedInstance());
    }
    return sharedInstance();
}

// Drops only the shared reference: a holder of the old pointer keeps that object alive, while the
// next client() makes and registers a new one.
void XRNUVOClient::resetShared() {
    std::lock_guard lock(sharedMutex());
    sharedInstance().reset();
    XRAccountEvents::setCurrent(nullptr);
}

// A missing app version or vendor id becomes an empty text, so the dictionary has the same seven
// keys each time.
Value XRNUVOClient::sdkOptions(const std::string& environment, const std::string& clientId,
                               const std::string& mobileKey) {
    return Value::dictionary({{Value("Env"), Value(environment)},
                              {Value("ClientId"), Value(clientId)},
                              {Value("ClientMobileKey"), Value(mobileKey)},
                              {Value("ProductionUrl"), Value(XRDataSettings::accountProductionHost())},
                              {Value("SandboxUrl"), Value(XRDataSettings::accountSandboxHost())},
                              // The User-Agent's app version and the device header's vendor id.
                              {Value("AppVersion"), Value(XRDefines::appVersion().value_or(std::string()))},
                              {Value("VendorIdentifier"),
                               Value(KTDeviceIdentifiers::current().vendorIdentifier().value_or(std::string()))}});
}

// No value means success. Refused settings return before the SDK is touched.
std::optional<Error> XRNUVOClient::setupWithEnvironmentWithClientIdWithMobileKey(const std::string& environment,
                                                                                const std::string& clientId,
                                                                                const std::string& mobileKey) {
    Error error;
    auto settings = account::Settings::fromOptions(sdkOptions(environment, clientId, mobileKey), &error);
    if (!settings) {
        XR_LOG_ERROR("account SDK settings refused: %@", error.description());
        return error;
    }
    // The SDK is handed a weak reference, which does not keep this object alive. It is usable only
    // if a shared_ptr owns the object, as client() ensures.
    auto failure = account::Nuvo::shared().setup(*settings, weak_from_this());
    if (failure) XR_LOG_ERROR("account SDK set-up failed: %@", failure->description());
    return failure;
}

void XRNUVOClient::enableVeltoAccounts(bool on) {
    XR_LOG("Velto Accounts is now %@", std::string(on ? "ENABLED" : "DISABLED"));
    veltoAccountsEnabled_ = on;
}

// Event names not listed here are ignored without a log line.
void XRNUVOClient::sendEventWithParams(const std::string& event, const Value& params) {
    if (!veltoAccountsEnabled_) {
        // Also the logout: the SDK then keeps its session until the relay is on again.
        XR_LOG("NUVO is disabled, not processing event %@", event);
        return;
    }
    if (event == "NUVOEvent_getPlayerCertificate") {
        sendToServerWithParams("NUVO_getPlayerCertificate", params);
    } else if (event == "NUVOEvent_veltoAccountLoginSuccess") {
        // Repacks the parameters so that only the token is sent on, whatever else the event
        // carried.
        sendToServerWithParams("NUVO_loginSuccess",
                               Value::dictionary({{Value("account_token"), params.objectForKey("account_token")}}));
    } else if (event == "NUVOEvent_logout") {
        account::Nuvo::shared().logout();
    }
}

void XRNUVOClient::sendToServerWithParams(const std::string& action, const Value& params) {
    // Works on a copy because a key is added next. Anything but a dictionary, such as the absent
    // value sent on certificate expiry, becomes an empty one.
    Value sent = params.isDictionary() ? params.copy() : Value::dictionary();
    sent.setObjectForKey(Value("remap_output_action"), Value(true));
    // Without a data factory the action is dropped; it is not queued.
    if (dataFactory_) dataFactory_->submitUserActionWithParams(Value(action), sent);
}

void XRNUVOClient::handleResponseWithParams(const Value& response, const Value& params) {
    const std::string name = response.stringValue();
    account::Nuvo& nuvo = account::Nuvo::shared();
    if (name == "NUVO_getPlayerCertificate") {
        // The id may arrive as a number or a text, and textOf turns both into text.
        nuvo.loginTrackingSession(textOf(params.objectForKey("player_id")), textOf(params.objectForKey("certificate")),
                                  KTLanguage::activeLanguage());
    } else if (name == "NUVOResponse_loginPlayer") {
        // A stored session that no longer holds falls back to the log-in screen.
        nuvo.loginPreviousVeltoAccountSession(account::AccountView::LogIn);
    } else if (name == "NUVOResponse_showAccount") {
        nuvo.showVeltoAccountUI(account::AccountView::LogIn);
    } else if (name == "NUVOResponse_enableVeltoAccounts") {
        // Only a number counts: the text "1" turns the relay off.
        Value enable = params.objectForKey("enable");
        enableVeltoAccounts(enable.isNumber() && enable.doubleValue() != 0);
    }
}

// Starts a round trip: the event becomes the server action "NUVO_getPlayerCertificate", and the
// reply of the same name opens the tracking session with the new certificate. The reason for the
// expiry plays no part.
void XRNUVOClient::playerCertificateDidExpire(const std::string&, const Error&) {
    sendEventWithParams("NUVOEvent_getPlayerCertificate", Value());
}

// The key must stay "account_token", since sendEventWithParams picks out just that one. With the
// relay off, the token is not sent.
void XRNUVOClient::veltoAccountSessionLoginDidSucceed(const std::string& authToken) {
    sendEventWithParams("NUVOEvent_veltoAccountLoginSuccess",
                        Value::dictionary({{Value("account_token"), Value(authToken)}}));
}
