#pragma once
// The outside services the client reports installs, opens and sessions to:
// the install-attribution service, the ad network, the conversion tracker,
// the deep-link click tracker, the app-open tracker and the social network's
// ad attribution. Each is an interface; the local implementation of each only
// logs and records its calls (ServiceLog), under the service's name given
// beside it.

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace svc {

using Parameters = std::vector<std::pair<std::string, std::string>>;

// "install-tracker"
class InstallTracker {
public:
    virtual ~InstallTracker();
    // environment: "production" or "sandbox".
    virtual void applicationDidLaunch(const std::string& token, const std::string& environment, int logLevel) = 0;
    virtual void handleOpenURL(const std::string& url, const std::string& sourceApplication) = 0;

    static InstallTracker& current();
    static void setCurrent(std::shared_ptr<InstallTracker> service);
};

// "ad-network"
class AdNetwork {
public:
    virtual ~AdNetwork();
    // mayRequestInFirstSession: asked by the network before it shows full-screen ads in
    // the first session.
    virtual void configure(const std::string& appId, const std::string& signature,
                           std::function<bool()> mayRequestInFirstSession) = 0;
    virtual void startSession() = 0;

    static AdNetwork& current();
    static void setCurrent(std::shared_ptr<AdNetwork> service);
};

// "conversion-tracker"
class ConversionTracker {
public:
    virtual ~ConversionTracker();
    // Whether the service is present in this program (the local one is).
    virtual bool available() const = 0;
    virtual void initialize(const std::string& advertiserId, const std::string& conversionKey) = 0;
    virtual void setSiteId(const std::string& siteId) = 0;
    virtual void setUserId(const std::string& userId) = 0;
    virtual void measureSession() = 0;
    virtual void measureAction(const std::string& action) = 0;

    static ConversionTracker& current();
    static void setCurrent(std::shared_ptr<ConversionTracker> service);
};

// "deep-link-tracker"
class DeepLinkTracker {
public:
    virtual ~DeepLinkTracker();
    // The query parameter that carries a click id.
    virtual std::string clickIdParameter() const = 0;
    virtual void startTracker(const std::string& urlScheme, const std::string& clientId, const std::string& storeId) = 0;
    virtual void reportAppOpen() = 0;
    virtual void reportEvent(const std::string& name, const std::string& value) = 0;
    virtual bool handleOpenURL(const std::string& url) = 0;

    static DeepLinkTracker& current();
    static void setCurrent(std::shared_ptr<DeepLinkTracker> service);
};

// "app-open-tracker"
class AppOpenTracker {
public:
    virtual ~AppOpenTracker();
    virtual void reportAppOpen() = 0;

    static AppOpenTracker& current();
    static void setCurrent(std::shared_ptr<AppOpenTracker> service);
};

// "social-ad-tracker"
class SocialAdTracker {
public:
    virtual ~SocialAdTracker();
    virtual void setApplicationId(const std::string& applicationId) = 0;
    // The service's own numeric id of this application ("app_id" of every event).
    virtual std::string numericApplicationId() const = 0;
    virtual void logEvent(const std::string& type, const std::string& name, const std::string& playerId,
                          const Parameters& extra) = 0;

    static SocialAdTracker& current();
    static void setCurrent(std::shared_ptr<SocialAdTracker> service);
};

// "crash-reporter": crash reports with beta updates.
class CrashReporter {
public:
    virtual ~CrashReporter();
    virtual void configure(const std::string& applicationId) = 0;
    virtual void start() = 0;

    static CrashReporter& current();
    static void setCurrent(std::shared_ptr<CrashReporter> service);
};

}  // namespace svc
