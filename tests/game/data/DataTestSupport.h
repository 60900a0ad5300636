/*
 * Gives the data layer's tests a closed world in which nothing depends on the device, the network
 * or an earlier test. DataTest points the secret store into a temporary folder, installs fixed
 * device facts and then resets the process-wide state, and undoes this afterwards.
 * FixtureTransport stands at the request end of a factory and RecordingDelegate at the delivery
 * end. A reply set on the transport travels through the run loop and the factory's dispatch, so a
 * test has to turn the loop before it looks for that reply at the delegate.
 */
#pragma once
// Shared set-up of the data layer's tests: a virtual clock, temporary folders
// and secret store, fixed device facts and known settings, and fresh
// process-wide state before and after each test.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/ui/data/KTCollectionExtras.h"
#include "game/data/KTDeviceIdentifiers.h"
#include "game/data/KTJsonResponder2.h"
#include "game/data/KTLogin.h"
#include "game/data/KTServerDataFactory.h"
#include "game/data/KTServerURLs.h"
#include "game/data/XRDataSettings.h"
#include "game/data/XRDefines.h"
#include "game/data/XRJsonResponder.h"
#include "game/data/XRLocalizedText.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/security/SecretStore.h"

namespace datatest {

// Device facts that never change.
class FixedIdentifiers : public KTDeviceIdentifiers {
public:
    // These three fields can be changed by a test through the fixture's identifiers pointer, for
    // example to nullopt for a device without a name. The other facts are fixed in the methods.
    std::optional<std::string> name = std::string("Test Phone");
    std::optional<std::string> region = std::string("US");
    Value adTracking = Value::dictionary({{Value("adId"), Value("AD-0001")}, {Value("adEnabled"), Value(true)}});

    std::optional<std::string> hardwareAddressText() const override { return std::string("02:00:00:00:00:01"); }
    // Gives the same address as hardwareAddressText(), as bytes, whatever interface is asked for.
    // The two must be changed together to stay in agreement.
    std::optional<std::vector<uint8_t>> interfaceHardwareAddress(std::string_view) const override {
        return std::vector<uint8_t>{0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
    }
    std::optional<std::string> openDeviceIdentifier() const override { return std::string("OPEN-0001"); }
    std::optional<std::string> secureDeviceIdentifier(std::string_view domain, std::string_view) const override {
        // Built from the domain, so different domains get different identifiers: "a" gives
        // "SEC-a". The second argument has no effect.
        return "SEC-" + std::string(domain);
    }
    std::optional<std::string> vendorIdentifier() const override { return std::string("VENDOR-0001"); }
    std::string deviceModelName() const override { return "iPhone"; }
    std::string deviceModelIdentifier() const override { return "iPhone4,1"; }
    std::optional<std::string> deviceName() const override { return name; }
    Value adTrackingData() const override { return adTracking; }
    std::string systemVersion() const override { return "6.1.3"; }
    std::optional<std::string> regionCode() const override { return region; }
};

inline constexpr const char* kVersion = "2.5.0";

// Resets everything the data layer keeps process-wide.
inline void resetDataLayer() {
    KTJsonResponder2::resetState();
    XRJsonResponder::resetRequestTracking();
    KTLogin::resetSingleton();
    KTKeychain::resetInstances();
    KTServerURLs::resetShared();
    XRLocalizedText::reset();
    // Overrides are dropped before the reload, so the settings are loaded with none left over from
    // an earlier test.
    XRDataSettings::resetOverrides();
    XRDataSettings::reload();
    XRDefines::resetLoginStrings();
    XRDefines::setAppVersion(std::string(kVersion));
    XRDefines::setSystemVersion(std::nullopt);
}

class DataTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The store and the device facts are put in place before the reset, so anything that is
        // set up again from then on meets the test's values.
        sec::SecretStore::setSharedRoot(std::filesystem::path(paths.root()) / "secrets");
        identifiers = std::make_shared<FixedIdentifiers>();
        KTDeviceIdentifiers::setCurrent(identifiers);
        resetDataLayer();
    }
    void TearDown() override {
        resetDataLayer();
        // The reset just above has set the version to kVersion again, so it can only be cleared
        // after that call.
        XRDefines::setAppVersion(std::nullopt);
        KTDeviceIdentifiers::setCurrent(nullptr);
        sec::SecretStore::setSharedRoot(sec::SecretStore::defaultRoot());
    }

    TestRunLoop loop;
    // Lives until after TearDown, so the secret store has left this folder before the member is
    // destroyed.
    TemporaryPaths paths;
    std::shared_ptr<FixedIdentifiers> identifiers;
};

// A transport without a network: it records every request and answers an
// action that has a recorded envelope on a later pass of the run loop,
// through the factory's real dispatch, as the signed transport does.
class FixtureTransport : public KTJsonResponderProtocol {
public:
    std::vector<std::pair<std::string, Value>> sent;

    // The envelope that answers the action (JSON text).
    void setReply(const std::string& action, std::string_view json) {
        // Parsed here rather than on sending, so malformed text fails at the line that set it. A
        // second reply for the same action replaces the first.
        Error error;
        Value reply = parseJson(json, &error);
        EXPECT_FALSE(reply.isAbsent()) << error.description();
        replies_[action] = reply;
    }

    bool SendRequestWithParamsWithTarget(const std::string& identifier, const Value& params,
                                         KTJsonTarget target) override {
        // Recorded before the look-up, so a request with no reply or no target still counts as
        // sent.
        sent.emplace_back(identifier, params);
        auto found = replies_.find(identifier);
        if (found == replies_.end() || !target) return true;
        // Posted rather than called, so the caller finishes its own work before the answer
        // arrives. The lambda captures the target and the reply but not the transport, which may
        // be gone by then.
        RunLoop::main().post([target, reply = found->second] {
            std::optional<Error> failure;
            // A failure is passed on only when the dispatch returns false and has also filled in
            // an error.
            if (!target->jsonResponderResponseReceivedError(nullptr, reply, &failure) && failure) {
                target->jsonResponderErrorReceived(nullptr, *failure);
            }
        });
        return true;
    }
    // Reports success but neither records nor answers, so requests made this way do not show up in
    // sent.
    bool SendRequestAndPostStringAndTarget(const std::string&, const std::optional<std::string>&,
                                           KTJsonTarget) override {
        return true;
    }

private:
    std::map<std::string, Value> replies_;
};

// Records what a data factory tells its delegate.
class RecordingDelegate : public KTDataFactoryDelegate {
public:
    std::vector<Value> loading;
    std::vector<Value> received;
    std::vector<Error> errors;
    int foreground = 0;
    int foregroundAfterInterval = 0;

    void dataFactoryLoadingIdentifer(KTDataFactoryProtocol*, const Value& identifier) override {
        loading.push_back(identifier);
    }
    void dataFactoryDataReceived(KTDataFactoryProtocol*, const Value& reply) override { received.push_back(reply); }
    void dataFactoryError(KTDataFactoryProtocol*, const Error& error) override { errors.push_back(error); }
    void dataFactoryMovedToForeground(KTDataFactoryProtocol*) override { ++foreground; }
    void dataFactoryMovedToForegroundAfterInterval(KTDataFactoryProtocol*) override { ++foregroundAfterInterval; }

    // The keys of the last delivery, in order.
    std::vector<std::string> lastKeys() const {
        std::vector<std::string> out;
        // An empty result can mean no delivery, a reply that is not a dictionary, or an empty
        // dictionary. Check the size of received first where the difference matters.
        if (received.empty()) return out;
        if (auto d = received.back().asDictionary()) {
            for (const Value& k : d->allKeys()) out.push_back(k.asText());
        }
        return out;
    }
};

}  // namespace datatest
