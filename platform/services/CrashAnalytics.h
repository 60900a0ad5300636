#pragma once
// Crash reporting as the client uses it: the name of the player that a crash
// report carries. The host installs a reporting service; the local one only
// logs, so a desktop run and the tests need no outside service.

#include <memory>
#include <string>

namespace svc {

class CrashAnalytics {
public:
    virtual ~CrashAnalytics();
    virtual void setUserName(const std::string& name) = 0;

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
