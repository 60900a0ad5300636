/*
 * Sends crash-report details to the installed service, or to a local one when none is installed.
 * The base class already records the key's length, the user id and custom values, so a service
 * that overrides none of these still leaves a trace; the player's name is left to the derived
 * class. One mutex guards the installed pointer.
 */
#include "platform/services/CrashAnalytics.h"

#include <mutex>

#include "platform/foundation/Log.h"
#include "platform/services/ServiceLog.h"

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

// A key is a credential of the service: never logged, only its length.
void CrashAnalytics::start(const std::string& apiKey) {
    ServiceLog::record("crash-analytics", "start key-length=" + std::to_string(apiKey.size()));
}
void CrashAnalytics::setUserIdentifier(const std::string& identifier) {
    ServiceLog::record("crash-analytics", "user " + identifier);
}
void CrashAnalytics::setCustomValue(const std::string& value, const std::string& key) {
    ServiceLog::record("crash-analytics", "value " + key + "=" + value);
}

CrashAnalytics& CrashAnalytics::current() {
    // Separate from the installed pointer, so the name it remembers outlasts another service being
    // installed and removed.
    static LocalCrashAnalytics local;
    std::lock_guard lock(mutex());
    return installed() ? *installed() : local;
}

void CrashAnalytics::setCurrent(std::shared_ptr<CrashAnalytics> service) {
    std::lock_guard lock(mutex());
    installed() = std::move(service);
}

// The remembered name starts empty, so an empty name logs nothing at first; "A", "A", "B" logs
// twice.
void LocalCrashAnalytics::setUserName(const std::string& name) {
    // Nearly every reply names the player again: log a change only.
    if (name == userName_) return;
    userName_ = name;
    XR_LOG("crash reports would name the player %@", name);
}

}  // namespace svc
