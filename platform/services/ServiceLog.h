#pragma once
// What the local services were asked. Each local implementation logs a call
// and appends it here as "service: call", so a desktop run shows what an
// outside service would have received and a test reads it back.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace svc {

class ServiceLog {
public:
    // Logs the line and keeps "service: call".
    static void record(const std::string& service, const std::string& call);
    // Every call kept since the last clear, oldest first.
    static std::vector<std::string> calls();
    // Only the calls of one service, without the "service: " prefix.
    static std::vector<std::string> callsOf(const std::string& service);
    static void clear();
};

// The installed implementation of one service interface, else its local one.
template <class Interface>
class ServiceSlot {
public:
    explicit ServiceSlot(std::shared_ptr<Interface> local) : local_(std::move(local)) {}
    Interface& current() {
        std::lock_guard lock(mutex_);
        return installed_ ? *installed_ : *local_;
    }
    // Null restores the local implementation.
    void set(std::shared_ptr<Interface> service) {
        std::lock_guard lock(mutex_);
        installed_ = std::move(service);
    }

private:
    std::mutex mutex_;
    std::shared_ptr<Interface> local_;
    std::shared_ptr<Interface> installed_;
};

}  // namespace svc
