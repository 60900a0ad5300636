/*
 * Wraps four tracking services behind one set of hooks and keeps the wrappers in a process-wide
 * registry. The registry's factory methods build a wrapper and add it to the list, and the
 * forwarding hooks then walk that list in order. Wrappers look up their service through current()
 * at the moment of a call, so they hold their own settings but no service pointer. A provider has
 * to be registered before an event is forwarded, since past events are not replayed. One mutex
 * guards the pointer to the installed registry, not the list inside it.
 */
#include "game/data/KTAdProviders.h"

#include <mutex>

#include "platform/foundation/Url.h"
#include "platform/services/Attribution.h"

KTAdProvider::~KTAdProvider() = default;

// ---- providers ---------------------------------------------------------------------------------

std::shared_ptr<KTInstallTrackerAdProvider> KTInstallTrackerAdProvider::adProviderWithTokenSandbox(
    const std::string& token, bool sandbox) {
    // Nothing reaches the service here; token and mode are just stored until the launch hook
    // starts the tracker. A provider added after that hook was forwarded would therefore leave the
    // tracker unstarted.
    auto provider = std::make_shared<KTInstallTrackerAdProvider>();
    provider->installToken_ = token;
    provider->installSandbox_ = sandbox;
    return provider;
}

void KTInstallTrackerAdProvider::applicationDidFinishLaunching() {
    svc::InstallTracker::current().applicationDidLaunch(installToken_, installSandbox_ ? "sandbox" : "production",
                                                        installSandbox_ ? 1 : 6);
}

bool KTInstallTrackerAdProvider::applicationOpenURLSourceApplicationAnnotation(const std::string& url,
                                                                               const std::string& source,
                                                                               const Value&) {
    // The tracker sees the URL, but the answer stays false, so the URL is not claimed as handled
    // on its behalf.
    svc::InstallTracker::current().handleOpenURL(url, source);
    return false;
}

std::shared_ptr<KTAdNetworkAdProvider> KTAdNetworkAdProvider::adProviderWithAppIdSignature(
    const std::string& appId, const std::string& signature) {
    auto provider = std::make_shared<KTAdNetworkAdProvider>();
    // The settings go straight to the shared service, which is why the provider has no fields. The
    // session itself starts later, when the application becomes active.
    svc::AdNetwork::current().configure(appId, signature, [] { return false; });
    return provider;
}

void KTAdNetworkAdProvider::applicationDidBecomeActive() { svc::AdNetwork::current().startSession(); }

std::shared_ptr<KTConversionTrackerAdProvider> KTConversionTrackerAdProvider::adProviderWithPlayerIdSiteIdAdIdAdKey(
    const Value& playerId, const Value& siteId, const Value& adId, const Value& adKey) {
    svc::ConversionTracker& service = svc::ConversionTracker::current();
    // Without the service or either advertiser value nothing is initialised and null is returned;
    // addProvider drops that null, so callers need no check. The site and player ids are optional
    // and are passed on just when present.
    if (!service.available() || adId.isNil() || adKey.isNil()) return nullptr;
    service.initialize(adId.stringValue(), adKey.stringValue());
    if (!siteId.isNil()) service.setSiteId(siteId.stringValue());
    if (!playerId.isNil()) service.setUserId(playerId.stringValue());
    return std::make_shared<KTConversionTrackerAdProvider>();
}

void KTConversionTrackerAdProvider::trackMobileInstall() {
    // The session is measured before the action, here and in trackMobileUpdate; keep the two calls
    // in this order.
    svc::ConversionTracker::current().measureSession();
    svc::ConversionTracker::current().measureAction("install");
}

void KTConversionTrackerAdProvider::trackMobileUpdate() {
    svc::ConversionTracker::current().measureSession();
    svc::ConversionTracker::current().measureAction("update");
}

std::shared_ptr<KTDeepLinkTrackerAdProvider> KTDeepLinkTrackerAdProvider::adProviderWithUrlSchemeClientIdAppleId(
    const std::string& urlScheme, const std::string& clientId, const std::string& appleId) {
    auto provider = std::make_shared<KTDeepLinkTrackerAdProvider>();
    provider->trackerUrlScheme_ = urlScheme;
    provider->trackerClientId_ = clientId;
    provider->trackerAppleId_ = appleId;
    return provider;
}

void KTDeepLinkTrackerAdProvider::setupNewTracker() {
    svc::DeepLinkTracker& tracker = svc::DeepLinkTracker::current();
    // The tracker is started with the stored ids before the open is reported, so that the report
    // goes to a configured tracker. Both the foreground and the active hook come through here, so
    // this can run many times in one process.
    tracker.startTracker(trackerUrlScheme_, trackerClientId_, trackerAppleId_);
    tracker.reportAppOpen();
}

Value KTDeepLinkTrackerAdProvider::parseTrackerQueryString(const std::string& query) {
    Value out = Value::dictionary();
    size_t start = 0;
    // The bound is inclusive, so an empty query or a trailing "&" gives one empty pair, which is
    // skipped for lack of "=". For "a=1&b=x%20y" (11 characters) the pairs end at 3 and 11; start
    // then becomes 12 and the loop stops.
    while (start <= query.size()) {
        size_t end = query.find('&', start);
        if (end == std::string::npos) end = query.size();
        std::string pair = query.substr(start, end - start);
        size_t eq = pair.find('=');
        if (eq != std::string::npos) {
            // Splitting comes before decoding, so an encoded "%26" or "%3D" stays part of its name
            // or value instead of acting as a separator. The first "=" divides the pair: "a=b=c"
            // gives "a" the value "b=c".
            out.setObjectForKey(Value(Url::percentDecode(pair.substr(0, eq))), Value(Url::percentDecode(pair.substr(eq + 1))));
        }
        start = end + 1;
    }
    return out;
}

bool KTDeepLinkTrackerAdProvider::applicationOpenURLSourceApplicationAnnotation(const std::string& url,
                                                                                const std::string&, const Value&) {
    svc::DeepLinkTracker& tracker = svc::DeepLinkTracker::current();
    Value query = parseTrackerQueryString(Url::parse(url).query());
    // The service names the parameter that carries the click id. Without it no launch event is
    // reported, yet the URL is still handed to the tracker, whose answer is returned.
    Value click = query.objectForKey(tracker.clickIdParameter());
    if (!click.isNil()) tracker.reportEvent("DeepLinkLaunch", click.stringValue());
    return tracker.handleOpenURL(url);
}

// ---- registry ---------------------------------------------------------------------------------

namespace {
// Function-local statics are built on first use, so the registry can be reached during the
// start-up of other static objects without depending on their order.
std::mutex& mutex() {
    static std::mutex m;
    return m;
}
std::shared_ptr<KTAdProviderManager>& installed() {
    static std::shared_ptr<KTAdProviderManager> registry;
    return registry;
}
}  // namespace

KTAdProviderManager::~KTAdProviderManager() = default;

std::shared_ptr<KTAdProviderManager> KTAdProviderManager::manager() {
    std::lock_guard lock(mutex());
    // Creation happens under the lock, so two threads asking first still get the same registry.
    // The caller receives a shared pointer, which keeps that registry alive even if setManager
    // replaces it meanwhile.
    if (!installed()) installed() = std::make_shared<KTAdProviderManager>();
    return installed();
}

void KTAdProviderManager::setManager(std::shared_ptr<KTAdProviderManager> manager) {
    std::lock_guard lock(mutex());
    installed() = std::move(manager);
}

void KTAdProviderManager::addProvider(std::shared_ptr<KTAdProvider> provider) {
    // Null is ignored, so the hooks can call through the list without testing its entries.
    // Duplicates are not filtered: a provider added twice gets its events twice.
    if (provider) adProviders_.push_back(std::move(provider));
}

std::shared_ptr<KTAdProvider> KTAdProviderManager::installTrackerProviderWithTokenSandbox(const std::string& token,
                                                                                         bool sandbox) {
    auto provider = KTInstallTrackerAdProvider::adProviderWithTokenSandbox(token, sandbox);
    addProvider(provider);
    return provider;
}

std::shared_ptr<KTAdProvider> KTAdProviderManager::adNetworkProviderWithAppIdSignature(const std::string& appId,
                                                                                      const std::string& signature) {
    auto provider = KTAdNetworkAdProvider::adProviderWithAppIdSignature(appId, signature);
    addProvider(provider);
    return provider;
}

void KTAdProviderManager::conversionTrackerProviderWithPlayerIdSiteIdAdIdAdKey(const Value& playerId,
                                                                               const Value& siteId, const Value& adId,
                                                                               const Value& adKey) {
    addProvider(KTConversionTrackerAdProvider::adProviderWithPlayerIdSiteIdAdIdAdKey(playerId, siteId, adId, adKey));
}

std::shared_ptr<KTAdProvider> KTAdProviderManager::deepLinkTrackerProviderWithUrlSchemeClientIdAppleId(
    const std::string& urlScheme, const std::string& clientId, const std::string& appleId) {
    auto provider = KTDeepLinkTrackerAdProvider::adProviderWithUrlSchemeClientIdAppleId(urlScheme, clientId, appleId);
    addProvider(provider);
    return provider;
}

// The generated hook walks a copy of the list. A provider's hook may thus add another provider
// without invalidating the iteration, and the shared pointers in the copy keep the providers alive
// until the walk ends. A provider added this way first hears the next event.
#define XR_FORWARD_HOOK(hook)                                  \
    void KTAdProviderManager::hook() {                         \
        const auto providers = adProviders_;                   \
        for (const auto& provider : providers) provider->hook(); \
    }

XR_FORWARD_HOOK(applicationDidFinishLaunching)
XR_FORWARD_HOOK(applicationWillTerminate)
XR_FORWARD_HOOK(applicationWillEnterForeground)
XR_FORWARD_HOOK(applicationDidEnterBackground)
XR_FORWARD_HOOK(applicationDidBecomeActive)
XR_FORWARD_HOOK(applicationWillResignActive)
XR_FORWARD_HOOK(trackMobileInstall)
XR_FORWARD_HOOK(trackMobileUpdate)

#undef XR_FORWARD_HOOK

bool KTAdProviderManager::applicationOpenURLSourceApplicationAnnotation(const std::string& url,
                                                                       const std::string& source,
                                                                       const Value& annotation) {
    // Copied for the same reason as in the generated hooks. The individual answers are dropped, so
    // one provider taking the URL does not hide it from those after it.
    const auto providers = adProviders_;
    for (const auto& provider : providers) provider->applicationOpenURLSourceApplicationAnnotation(url, source, annotation);
    return false;
}
