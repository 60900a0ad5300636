#pragma once
// The device facts the player's identity is made of: hardware address, the
// open and per-domain identifiers of the device-identifier service, the vendor
// identifier, model names, the user-given device name and the locale's region.
// The default reads the host (and keeps the made-up identifiers in the secret
// store so they survive restarts); tests and hosts install their own.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Value.h"

class KTDeviceIdentifiers {
public:
    virtual ~KTDeviceIdentifiers();

    // The hardware address as text ("AA:BB:CC:DD:EE:FF"); nothing when unreadable.
    virtual std::optional<std::string> hardwareAddressText() const;
    // The six bytes of the named interface's hardware address ("en0" is the phone's
    // Wi-Fi; here the first interface that is not the loopback).
    virtual std::optional<std::vector<uint8_t>> interfaceHardwareAddress(std::string_view name) const;
    // An identifier shared by the applications of the device (made once, kept).
    virtual std::optional<std::string> openDeviceIdentifier() const;
    // An identifier for one domain, keyed: HMAC-SHA256 of the domain and the open
    // identifier under the key, as hexadecimal.
    virtual std::optional<std::string> secureDeviceIdentifier(std::string_view domain, std::string_view key) const;
    // The identifier for the vendor as UUID text (made once, kept); nothing without one.
    virtual std::optional<std::string> vendorIdentifier() const;
    // The general model name ("iPhone" on a phone, "Desktop" here).
    virtual std::string deviceModelName() const;
    // The hardware model identifier.
    virtual std::string deviceModelIdentifier() const;
    // The user-given device name (the host name here); nothing when unknown.
    virtual std::optional<std::string> deviceName() const;
    // {"adId", "adEnabled"}; absent without the advertising service.
    virtual Value adTrackingData() const;
    // The system version text.
    virtual std::string systemVersion() const;
    // The region of the user's locale ("US" of en_US); nothing when it has none.
    virtual std::optional<std::string> regionCode() const;

    static const KTDeviceIdentifiers& current();
    // Null restores the default.
    static void setCurrent(std::shared_ptr<const KTDeviceIdentifiers> identifiers);

    // A fresh random UUID text in upper case (version 4).
    static std::string newUuidString();
};
