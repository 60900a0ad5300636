#pragma once
// The network status of the machine, as the account SDK and the game read it: -1 unknown,
// 0 not reachable, 1 reachable over a cellular network, 2 reachable over a local network.
// Read once from the machine's interfaces; the host (or a test) sets it when it changes, and
// listeners hear every change on the setting thread.
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace app {

class NetworkMonitor {
public:
    enum Status : int { Unknown = -1, NotReachable = 0, ReachableViaCellular = 1, ReachableViaLocal = 2 };
    using Listener = std::function<void(int status)>;

    static NetworkMonitor& shared();

    int status() const;
    bool reachable() const { int s = status(); return s == ReachableViaCellular || s == ReachableViaLocal; }
    // Listeners run only when the status differs from the last one.
    void setStatus(int status);
    std::uint64_t addListener(Listener listener);
    void removeListener(std::uint64_t id);

    // 2 while the machine has a route to a network through an interface other than
    // loopback (internetReachable()), else 0.
    static int machineStatus();

private:
    NetworkMonitor();
    mutable std::mutex mutex_;
    int status_;
    std::uint64_t nextId_ = 1;
    std::vector<std::pair<std::uint64_t, Listener>> listeners_;
};

}  // namespace app
