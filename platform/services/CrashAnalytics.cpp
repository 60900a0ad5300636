#include "platform/services/CrashAnalytics.h"

#include <mutex>

#include "platform/foundation/Log.h"

namespace svc {

namespace {
std::mutex& mutex() {
    static std::mutex m;
    return m;
}
std::shared_ptr<CrashAnalytics>& installed() {
    static std::shared_ptr<CrashAnalytics> service;
    return service;
}
}  // namespace

CrashAnalytics::~CrashAnalytics() = default;

CrashAnalytics& CrashAnalytics::current() {
    static LocalCrashAnalytics local;
    std::lock_guard lock(mutex());
    return installed() ? *installed() : local;
}

void CrashAnalytics::setCurrent(std::shared_ptr<CrashAnalytics> service) {
    std::lock_guard lock(mutex());
    installed() = std::move(service);
}

void LocalCrashAnalytics::setUserName(const std::string& name) {
    // Nearly every reply names the player again: log a change only.
    if (name == userName_) return;
    userName_ = name;
    XR_LOG("crash reports would name the player %@", name);
}

}  // namespace svc
