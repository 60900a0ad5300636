/*
 * Keeps one process-wide list of call lines behind a mutex and also sends each line to the general
 * log; readers get copies, so they can walk a result while other threads record.
 */
#include "platform/services/ServiceLog.h"

#include <mutex>

#include "platform/foundation/Log.h"

namespace svc {

namespace {
std::mutex& mutex() {
    static std::mutex m;
    return m;
}
std::vector<std::string>& lines() {
    static std::vector<std::string> kept;
    return kept;
}
}  // namespace

void ServiceLog::record(const std::string& service, const std::string& call) {
    std::string line = service + ": " + call;
    logLine(LogLevel::Info, line);
    std::lock_guard lock(mutex());
    lines().push_back(std::move(line));
}

std::vector<std::string> ServiceLog::calls() {
    std::lock_guard lock(mutex());
    return lines();
}

std::vector<std::string> ServiceLog::callsOf(const std::string& service) {
    std::vector<std::string> out;
    // The separator is part of the prefix, so asking for "chat" does not pick up "chatroom: open".
    const std::string prefix = service + ": ";
    std::lock_guard lock(mutex());
    for (const auto& line : lines()) {
        if (line.compare(0, prefix.size(), prefix) == 0) out.push_back(line.substr(prefix.size()));
    }
    return out;
}

void ServiceLog::clear() {
    std::lock_guard lock(mutex());
    lines().clear();
}

}  // namespace svc
