#pragma once
// Process-wide strings of the game: the login strings the login reply
// replaces (server, graphics and purchase URLs, web pages, the signature
// value), the versions stored at launch, and two small tables (rarity colours
// and hero classes).

#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Value.h"
#include "platform/scenegraph/Geometry.h"

class XRDefines {
public:
    // Keys of the login entry, in the order they are replaced.
    static constexpr const char* kLoginKeys[] = {
        "akamai_server_url", "akamai_server_url_short", "iap_url", "track_url", "server_data_url",
        "app_store_id",      "forum_url",               "review_url", "support_email", "eof",
        "particles_url"};

    // Replaces every login string from the login entry; a missing key (or a
    // value that is not text or a number) makes that string absent.
    static void setStringsFromLoginDict(const Value& login);
    // Back to the built-in defaults (as at start).
    static void resetLoginStrings();

    // A login string by its key; nothing when absent.
    static std::optional<std::string> loginString(std::string_view key);
    static std::optional<std::string> akamaiServerUrl() { return loginString("akamai_server_url"); }
    static std::optional<std::string> akamaiServerUrlShort() { return loginString("akamai_server_url_short"); }
    static std::optional<std::string> iapUrl() { return loginString("iap_url"); }
    static std::optional<std::string> trackUrl() { return loginString("track_url"); }
    static std::optional<std::string> serverDataUrl() { return loginString("server_data_url"); }
    static std::optional<std::string> appStoreId() { return loginString("app_store_id"); }
    static std::optional<std::string> forumUrl() { return loginString("forum_url"); }
    static std::optional<std::string> reviewUrl() { return loginString("review_url"); }
    static std::optional<std::string> supportEmail() { return loginString("support_email"); }
    static std::optional<std::string> eof() { return loginString("eof"); }
    static std::optional<std::string> particlesUrl() { return loginString("particles_url"); }

    // The game host's base URLs ("/m2", "/m2/graphics/", "/m2/graphics/particles/").
    static std::string defaultMainUrl();
    static std::string defaultGraphicsUrl();
    static std::string defaultParticlesUrl();
    // The graphics URL the login does not change.
    static std::string fixedGraphicsUrl() { return defaultGraphicsUrl(); }

    // The application's short version string: as stored at launch, else the
    // bundle's "CFBundleShortVersionString"; nothing when neither exists.
    static std::optional<std::string> appVersion();
    // Nothing forgets the stored version: the bundle answers again.
    static void setAppVersion(std::optional<std::string> version);
    // The system version text stored at launch (the device's until then).
    static std::string systemVersion();
    static void setSystemVersion(std::optional<std::string> version);
    // Nothing sets it: always empty.
    static std::string location() { return std::string(); }

    // Compared exactly: "legendary", "epic", "rare", "uncommon"; white otherwise.
    static sg::Color3B getColorForRarityString(std::string_view rarity);
    // Hero classes "1" to "5"; "N/A" (and the neutral icon) otherwise.
    static std::string getNameForClass(const Value& classId);
    static std::string getInfoForClass(const Value& classId);
    static std::string getImageForClass(const Value& classId);
};
