#pragma once
// The one place where the data layer reads its deployment settings: the game
// host, the web pages of the login defaults, the pinned server certificate
// digests and the salts and key that sign requests and protect the device id.
//
// Each setting has a built-in default. A deployment changes it without a
// rebuild through the bundle file "XRDataSettings.plist" (a dictionary with the
// keys below), read on first use; code (a host, a test) may set an override,
// which wins over the file. A malformed file or a value of the wrong kind is
// logged (never its content) and the default stands.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Value.h"

class XRDataSettings {
public:
    // Keys, in the file and for overrides.
    static constexpr const char* kGameHost = "gameHost";                  // "https://host[:port]"
    static constexpr const char* kForumUrl = "forumUrl";
    static constexpr const char* kReviewUrl = "reviewUrl";
    static constexpr const char* kSupportEmail = "supportEmail";
    // The legal popup's documents: terms of service, end-user licence, privacy policy, the licensor's site.
    static constexpr const char* kLegalTermsUrl = "legalTermsUrl";
    static constexpr const char* kLegalLicenceUrl = "legalLicenceUrl";
    static constexpr const char* kLegalPrivacyUrl = "legalPrivacyUrl";
    static constexpr const char* kLegalLicensorUrl = "legalLicensorUrl";
    static constexpr const char* kSignatureSalt = "signatureSalt";
    static constexpr const char* kDeviceHashSalt = "deviceHashSalt";
    static constexpr const char* kDeviceIdKey = "deviceIdKey";
    // The 32-character text whose UTF-8 bytes are the AES-256 key of marked chat texts.
    static constexpr const char* kChatKey = "chatKey";
    // The store page the forced update opens when the server names none.
    static constexpr const char* kForcedUpdateStoreUrl = "forcedUpdateStoreUrl";
    // An array of hexadecimal SHA-1 (or SHA-256) digests of the server's leaf certificate.
    static constexpr const char* kPinnedCertificateDigests = "pinnedCertificateDigests";
    // The account backend: its production and sandbox hosts and the mobile key
    // that signs the account SDK's requests.
    static constexpr const char* kAccountProductionHost = "accountProductionHost";
    static constexpr const char* kAccountSandboxHost = "accountSandboxHost";
    static constexpr const char* kAccountMobileKey = "accountMobileKey";
    // The crash-analytics service's key and the crash-report service's application id.
    static constexpr const char* kCrashAnalyticsKey = "crashAnalyticsKey";
    static constexpr const char* kCrashReportId = "crashReportId";
    // The short-message service's API host ("https://host[:port]").
    static constexpr const char* kShortMessageApiHost = "shortMessageApiHost";
    // The local social network's settings file (a path); none keeps its built-in settings.
    static constexpr const char* kSocialNetworkSettingsFile = "socialNetworkSettingsFile";

    static std::string gameHost();
    static std::string forumUrl();
    static std::string reviewUrl();
    static std::string supportEmail();
    static std::string legalTermsUrl();
    static std::string legalLicenceUrl();
    static std::string legalPrivacyUrl();
    static std::string legalLicensorUrl();
    static std::string signatureSalt();
    static std::string deviceHashSalt();
    static std::string deviceIdKey();
    static std::string chatKey();
    static std::string forcedUpdateStoreUrl();
    static std::string accountProductionHost();
    static std::string accountSandboxHost();
    static std::string accountMobileKey();
    static std::string crashAnalyticsKey();
    static std::string crashReportId();
    static std::string shortMessageApiHost();
    static std::string socialNetworkSettingsFile();   // empty when none is set
    // The chat broker ("host:port"; the default, under ".invalid", means no
    // broker) and the subscribe key, its user name and password alike.
    static constexpr const char* kChatBroker = "chatBroker";
    static constexpr const char* kChatSubscribeKey = "chatSubscribeKey";
    static std::string chatBroker();
    static std::string chatSubscribeKey();
    // Digests that do not read as hexadecimal of 20 or 32 bytes are left out (and logged).
    static std::vector<std::vector<uint8_t>> pinnedCertificateDigests();

    // Replaces a setting until resetOverrides(); an absent value removes the override.
    static void setOverride(std::string_view key, const Value& value);
    static void resetOverrides();
    // Reads the bundle file again on next use.
    static void reload();

private:
    static std::string text(const char* key, const char* fallback);
};
