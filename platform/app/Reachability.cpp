/*
 * Decides reachability in two steps: collect the names of usable interfaces, then look in the
 * kernel's route tables for a default route through one of them. The second step works on plain
 * text and names, so it can run without touching the machine.
 */
#include "platform/app/Reachability.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <sys/socket.h>

#include <algorithm>
#include <sstream>

#include "platform/foundation/ReadFile.h"

namespace app {

namespace {

constexpr unsigned long kRouteUp = 0x0001;      // RTF_UP
constexpr unsigned long kRouteReject = 0x0200;  // RTF_REJECT

bool isUp(const std::vector<std::string>& up, const std::string& name) {
    return std::find(up.begin(), up.end(), name) != up.end();
}

std::vector<std::vector<std::string>> rows(std::string_view text) {
    std::vector<std::vector<std::string>> out;
    std::istringstream in{std::string(text)};
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::vector<std::string> row;
        for (std::string w; words >> w;) row.push_back(w);
        // Blank lines are dropped, so each row has at least one word.
        if (!row.empty()) out.push_back(std::move(row));
    }
    return out;
}

unsigned long hex(const std::string& s) {
    try {
        return std::stoul(s, nullptr, 16);
    } catch (...) {
        // Text that is not a number gives 0, which lacks the up bit, so such a route is passed
        // over.
        return 0;
    }
}

}  // namespace

bool internetReachableFrom(const std::vector<std::string>& up, std::string_view ipv4Routes,
                           std::string_view ipv6Routes) {
    // Iface Destination Gateway Flags ...; the first line names the columns.
    for (const auto& r : rows(ipv4Routes)) {
        if (r.size() < 4 || r[0] == "Iface") continue;
        unsigned long flags = hex(r[3]);
        // An all-zero destination marks the default route. Flags 0003 have the up bit and pass;
        // 0201 are up but carry the reject bit and do not.
        if (r[1] == "00000000" && (flags & kRouteUp) && !(flags & kRouteReject) && isUp(up, r[0])) return true;
    }
    // Destination prefix-length source prefix-length next-hop metric
    // references use flags interface.
    for (const auto& r : rows(ipv6Routes)) {
        if (r.size() < 10) continue;
        unsigned long flags = hex(r[8]);
        // The prefix length must be zero too, as a zero address with a longer prefix covers only
        // part of the address space.
        bool anyDestination = r[0] == std::string(32, '0') && r[1] == "00";
        if (anyDestination && (flags & kRouteUp) && !(flags & kRouteReject) && isUp(up, r[9])) return true;
    }
    return false;
}

bool internetReachable() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return false;
    std::vector<std::string> up;
    for (ifaddrs* a = list; a; a = a->ifa_next) {
        if (!a->ifa_name || !a->ifa_addr) continue;
        int family = a->ifa_addr->sa_family;
        if (family != AF_INET && family != AF_INET6) continue;
        unsigned flags = a->ifa_flags;
        if (!(flags & IFF_UP) || !(flags & IFF_RUNNING) || (flags & IFF_LOOPBACK)) continue;
        // getifaddrs gives one entry per address, so an interface with both IPv4 and IPv6 turns up
        // more than once.
        if (!isUp(up, a->ifa_name)) up.push_back(a->ifa_name);
    }
    freeifaddrs(list);
    if (up.empty()) return false;
    // A table that cannot be read counts as empty and offers no route.
    return internetReachableFrom(up, readFile("/proc/net/route").value_or(std::string()),
                                 readFile("/proc/net/ipv6_route").value_or(std::string()));
}

}  // namespace app
