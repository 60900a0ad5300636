#pragma once
// The network status of the machine, as the account SDK and the game read it: -1 unknown,
// 0 not reachable, 1 reachable over a cellular network, 2 reachable over a local network.
// Read from the machine's interfaces and routes at start and again whenever someone asks it to
// look (refresh: before a connection check, when a request fails for want of a network, on
// coming back to the foreground); listeners hear every change on the thread that saw it.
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
    // Reads the machine again and sets what it reports.
    void refresh() { setStatus(machineStatus()); }
    std::uint64_t addListener(Listener listener);
    void removeListener(std::uint64_t id);

    // 2 while the machine has a route to a network through an interface other than
    // loopback (internetReachable()), else 0; or what the source set below answers.
    static int machineStatus();
    // Replaces what the machine reports (tests); an empty source restores the machine.
    static void setMachineSource(std::function<int()> source);

private:
    NetworkMonitor();
    mutable std::mutex mutex_;
    int status_;
    std::uint64_t nextId_ = 1;
    std::vector<std::pair<std::uint64_t, Listener>> listeners_;
};

}  // namespace app
