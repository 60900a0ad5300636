#pragma once
// The registry of ad providers: thin wrappers around the install-attribution,
// ad-network, conversion-tracking and deep-link services (svc). The
// application creates the configured providers at launch and forwards every
// life-cycle event and every opened URL that is not the social network's; the
// registry hands each to every provider in registration order. The data
// factory adds a conversion tracker when the server asks for one.

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"

// The base of every provider: each hook does nothing (openURL answers false).
class KTAdProvider {
public:
    virtual ~KTAdProvider();
    virtual void applicationDidFinishLaunching() {}
    virtual void applicationWillTerminate() {}
    virtual void applicationWillEnterForeground() {}
    virtual void applicationDidEnterBackground() {}
    virtual void applicationDidBecomeActive() {}
    virtual void applicationWillResignActive() {}
    virtual bool applicationOpenURLSourceApplicationAnnotation(const std::string&, const std::string&,
                                                               const Value&) {
        return false;
    }
    virtual void trackMobileInstall() {}
    virtual void trackMobileUpdate() {}
};

class KTInstallTrackerAdProvider : public KTAdProvider {
public:
    static std::shared_ptr<KTInstallTrackerAdProvider> adProviderWithTokenSandbox(const std::string& token,
                                                                                  bool sandbox);
    void applicationDidFinishLaunching() override;
    bool applicationOpenURLSourceApplicationAnnotation(const std::string& url, const std::string& source,
                                                       const Value& annotation) override;
    const std::string& installToken() const { return installToken_; }
    bool installSandbox() const { return installSandbox_; }

private:
    std::string installToken_;
    bool installSandbox_ = false;
};

class KTAdNetworkAdProvider : public KTAdProvider {
public:
    // Configures the network at once (the provider asks for no full-screen
    // ads in the first session).
    static std::shared_ptr<KTAdNetworkAdProvider> adProviderWithAppIdSignature(const std::string& appId,
                                                                               const std::string& signature);
    void applicationDidBecomeActive() override;
};

class KTConversionTrackerAdProvider : public KTAdProvider {
public:
    // None when the service is missing or the advertiser id or key is missing.
    static std::shared_ptr<KTConversionTrackerAdProvider> adProviderWithPlayerIdSiteIdAdIdAdKey(
        const Value& playerId, const Value& siteId, const Value& adId, const Value& adKey);
    void trackMobileInstall() override;
    void trackMobileUpdate() override;
};

class KTDeepLinkTrackerAdProvider : public KTAdProvider {
public:
    static std::shared_ptr<KTDeepLinkTrackerAdProvider> adProviderWithUrlSchemeClientIdAppleId(
        const std::string& urlScheme, const std::string& clientId, const std::string& appleId);
    void applicationDidBecomeActive() override { setupNewTracker(); }
    void applicationWillEnterForeground() override { setupNewTracker(); }
    bool applicationOpenURLSourceApplicationAnnotation(const std::string& url, const std::string& source,
                                                       const Value& annotation) override;
    void setupNewTracker();
    // "a=1&b=x%20y" -> {a: "1", b: "x y"}; a pair without "=" is skipped.
    static Value parseTrackerQueryString(const std::string& query);

private:
    std::string trackerUrlScheme_, trackerClientId_, trackerAppleId_;
};

class KTAdProviderManager {
public:
    virtual ~KTAdProviderManager();
    static std::shared_ptr<KTAdProviderManager> manager();
    // Null restores a fresh, empty registry.
    static void setManager(std::shared_ptr<KTAdProviderManager> manager);

    std::shared_ptr<KTAdProvider> installTrackerProviderWithTokenSandbox(const std::string& token, bool sandbox);
    std::shared_ptr<KTAdProvider> adNetworkProviderWithAppIdSignature(const std::string& appId,
                                                                      const std::string& signature);
    virtual void conversionTrackerProviderWithPlayerIdSiteIdAdIdAdKey(const Value& playerId, const Value& siteId,
                                                                       const Value& adId, const Value& adKey);
    std::shared_ptr<KTAdProvider> deepLinkTrackerProviderWithUrlSchemeClientIdAppleId(const std::string& urlScheme,
                                                                                      const std::string& clientId,
                                                                                      const std::string& appleId);
    void addProvider(std::shared_ptr<KTAdProvider> provider);
    const std::vector<std::shared_ptr<KTAdProvider>>& adProviders() const { return adProviders_; }

    // The hooks, to every provider in registration order.
    virtual void applicationDidFinishLaunching();
    virtual void applicationWillTerminate();
    virtual void applicationWillEnterForeground();
    virtual void applicationDidEnterBackground();
    virtual void applicationDidBecomeActive();
    virtual void applicationWillResignActive();
    // Always false, whatever the providers answer.
    virtual bool applicationOpenURLSourceApplicationAnnotation(const std::string& url, const std::string& source,
                                                               const Value& annotation);
    virtual void trackMobileInstall();
    virtual void trackMobileUpdate();

private:
    std::vector<std::shared_ptr<KTAdProvider>> adProviders_;
};
