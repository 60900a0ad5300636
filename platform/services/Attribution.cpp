/*
 * Gives seven outside services a local implementation that writes the calls it receives to
 * ServiceLog, one line per call under the service's tag. Callers go through an interface's static
 * current(), which reads a slot made on first use with the local object in it; setCurrent() puts
 * another object into that same slot. The local objects keep no state, except that the ad network
 * holds the callback given to configure() and asks it in startSession(), so configure() has to
 * come first for the callback to count. The plain getters return constants and log nothing.
 */
#include "platform/services/Attribution.h"

#include "platform/services/ServiceLog.h"

namespace svc {

namespace {

// Puts a space before each pair, so the result can be appended straight to other text and an empty
// list adds nothing: the pairs (a, 1) and (b, 2) give " a=1 b=2". Order and repeated keys are
// kept, as the list is a vector.
std::string joined(const Parameters& parameters) {
    std::string out;
    for (const auto& [key, value] : parameters) out += " " + key + "=" + value;
    return out;
}

class LocalInstallTracker final : public InstallTracker {
public:
    void applicationDidLaunch(const std::string& token, const std::string& environment, int logLevel) override {
        ServiceLog::record("install-tracker", "launch token=" + token + " environment=" + environment +
                                                  " log-level=" + std::to_string(logLevel));
    }
    void handleOpenURL(const std::string& url, const std::string& source) override {
        ServiceLog::record("install-tracker", "open " + url + " from=" + source);
    }
};

class LocalAdNetwork final : public AdNetwork {
public:
    void configure(const std::string& appId, const std::string& signature, std::function<bool()> mayRequest) override {
        // Kept, not called here: the answer is asked for when a session starts, so a condition
        // that changes after configuration still counts. A second configure() replaces the
        // callback.
        mayRequest_ = std::move(mayRequest);
        // The signature is a credential of the network: its length is enough to see it came.
        ServiceLog::record("ad-network", "configure app=" + appId + " signature-length=" +
                                             std::to_string(signature.size()));
    }
    void startSession() override {
        // Calling an empty std::function throws, so its presence is tested first; without a
        // callback the answer is no.
        const bool first = mayRequest_ && mayRequest_();
        ServiceLog::record("ad-network", std::string("session first-session-ads=") + (first ? "yes" : "no"));
    }

private:
    std::function<bool()> mayRequest_;
};

class LocalConversionTracker final : public ConversionTracker {
public:
    bool available() const override { return true; }
    // The unnamed second argument is the conversion key, which stays out of the log.
    void initialize(const std::string& advertiserId, const std::string&) override {
        ServiceLog::record("conversion-tracker", "initialize advertiser=" + advertiserId);
    }
    void setSiteId(const std::string& siteId) override { ServiceLog::record("conversion-tracker", "site " + siteId); }
    void setUserId(const std::string& userId) override { ServiceLog::record("conversion-tracker", "user " + userId); }
    void measureSession() override { ServiceLog::record("conversion-tracker", "session"); }
    void measureAction(const std::string& action) override {
        ServiceLog::record("conversion-tracker", "action " + action);
    }
};

class LocalDeepLinkTracker final : public DeepLinkTracker {
public:
    std::string clickIdParameter() const override { return "click_id"; }
    void startTracker(const std::string& urlScheme, const std::string& clientId, const std::string& storeId) override {
        ServiceLog::record("deep-link-tracker",
                           "tracker scheme=" + urlScheme + " client=" + clientId + " store=" + storeId);
    }
    void reportAppOpen() override { ServiceLog::record("deep-link-tracker", "app-open"); }
    void reportEvent(const std::string& name, const std::string& value) override {
        ServiceLog::record("deep-link-tracker", "event " + name + "=" + value);
    }
    bool handleOpenURL(const std::string& url) override {
        ServiceLog::record("deep-link-tracker", "open " + url);
        // The same answer whatever the URL; the log line is the call's whole effect.
        return false;
    }
};

class LocalAppOpenTracker final : public AppOpenTracker {
public:
    void reportAppOpen() override { ServiceLog::record("app-open-tracker", "app-open"); }
};

class LocalSocialAdTracker final : public SocialAdTracker {
public:
    void setApplicationId(const std::string& applicationId) override {
        ServiceLog::record("social-ad-tracker", "application " + applicationId);
    }
    // A constant: setApplicationId() only logs its argument and does not change it.
    std::string numericApplicationId() const override { return "0"; }
    void logEvent(const std::string& type, const std::string& name, const std::string& playerId,
                  const Parameters& extra) override {
        ServiceLog::record("social-ad-tracker",
                           "event type=" + type + " name=" + name + " player=" + playerId + joined(extra));
    }
};

class LocalCrashReporter final : public CrashReporter {
public:
    void configure(const std::string& applicationId) override {
        ServiceLog::record("crash-reporter", "configure " + applicationId);
    }
    void start() override { ServiceLog::record("crash-reporter", "start"); }
};

// The static inside belongs to one pair of template arguments, so reading and replacing a service
// must name the same pair or they would work on different slots. Its initialization is thread-safe
// and happens at first use, whatever the order of static objects in other files.
template <class Interface, class Local>
ServiceSlot<Interface>& slot() {
    static ServiceSlot<Interface> s(std::make_shared<Local>());
    return s;
}

}  // namespace

// Pastes "Local" before the interface's name, so XR_SERVICE_SLOT(AdNetwork) needs a class
// LocalAdNetwork declared above. It defines members of the interface and therefore has to be
// expanded directly in svc, outside the unnamed namespace.
#define XR_SERVICE_SLOT(Interface)                                                                 \
    Interface::~Interface() = default;                                                             \
    Interface& Interface::current() { return slot<Interface, Local##Interface>().current(); }      \
    void Interface::setCurrent(std::shared_ptr<Interface> service) {                               \
        slot<Interface, Local##Interface>().set(std::move(service));                               \
    }

XR_SERVICE_SLOT(InstallTracker)
XR_SERVICE_SLOT(AdNetwork)
XR_SERVICE_SLOT(ConversionTracker)
XR_SERVICE_SLOT(DeepLinkTracker)
XR_SERVICE_SLOT(AppOpenTracker)
XR_SERVICE_SLOT(SocialAdTracker)
XR_SERVICE_SLOT(CrashReporter)

#undef XR_SERVICE_SLOT

}  // namespace svc
