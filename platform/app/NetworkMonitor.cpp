/*
 * Keeps one network status for the process and tells listeners when it changes. refresh() asks
 * machineStatus(), which uses the replacement source if one is set and the kernel's view
 * otherwise, and passes the answer to setStatus(). The source has a mutex of its own, apart from
 * the monitor's.
 */
#include "platform/app/NetworkMonitor.h"

#include <algorithm>

#include "platform/app/Reachability.h"

namespace app {

NetworkMonitor& NetworkMonitor::shared() {
    static NetworkMonitor monitor;
    return monitor;
}

NetworkMonitor::NetworkMonitor() : status_(machineStatus()) {}

namespace {
struct MachineSource {
    std::mutex mutex;
    std::function<int()> source;
};
MachineSource& machineSource() {
    static MachineSource s;
    return s;
}
}  // namespace

int NetworkMonitor::machineStatus() {
    std::function<int()> source;
    {
        std::lock_guard lock(machineSource().mutex);
        // Copied out so that the source runs without the lock and may itself call
        // setMachineSource().
        source = machineSource().source;
    }
    if (source) return source();
    return internetReachable() ? ReachableViaLocal : NotReachable;
}

void NetworkMonitor::setMachineSource(std::function<int()> source) {
    std::lock_guard lock(machineSource().mutex);
    machineSource().source = std::move(source);
}

int NetworkMonitor::status() const {
    std::lock_guard lock(mutex_);
    return status_;
}

void NetworkMonitor::setStatus(int status) {
    std::vector<Listener> toCall;
    {
        std::lock_guard lock(mutex_);
        if (status_ == status) return;
        status_ = status;
        // Copied under the lock and called after it is released, since the mutex is not recursive
        // and a listener may call status() or removeListener(). One removed meanwhile can still
        // get this change.
        for (const auto& [id, l] : listeners_) toCall.push_back(l);
    }
    for (const auto& l : toCall) l(status);
}

std::uint64_t NetworkMonitor::addListener(Listener listener) {
    std::lock_guard lock(mutex_);
    listeners_.emplace_back(nextId_, std::move(listener));
    return nextId_++;
}

void NetworkMonitor::removeListener(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    listeners_.erase(std::remove_if(listeners_.begin(), listeners_.end(), [id](const auto& p) { return p.first == id; }),
                     listeners_.end());
}

}  // namespace app
