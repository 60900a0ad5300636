#pragma once
// Crash reporting as the client uses it: the service started with its key,
// the player's name and id and custom values that a crash report carries. The host installs a reporting service; the local one only
// logs, so a desktop run and the tests need no outside service.

#include <memory>
#include <string>

namespace svc {

class CrashAnalytics {
public:
    virtual ~CrashAnalytics();
    virtual void setUserName(const std::string& name) = 0;
    // The service's own key; the local service records only that it started.
    virtual void start(const std::string& apiKey);
    virtual void setUserIdentifier(const std::string& identifier);
    virtual void setCustomValue(const std::string& value, const std::string& key);

    // The installed service, else the local one.
    static CrashAnalytics& current();
    // Null restores the local service.
    static void setCurrent(std::shared_ptr<CrashAnalytics> service);
};

// Logs what a crash report would carry.
class LocalCrashAnalytics : public CrashAnalytics {
public:
    void setUserName(const std::string& name) override;
    const std::string& userName() const { return userName_; }

private:
    std::string userName_;
};

}  // namespace svc
