#pragma once
// Whether the machine can reach the internet, asked of the kernel: some
// interface other than the loopback is up and running with an address, and
// a default route (IPv4 or IPv6) leads out through one of them.

#include <string>
#include <string_view>
#include <vector>

namespace app {

// Reads the interfaces (getifaddrs) and the route tables (/proc/net/route,
// /proc/net/ipv6_route). False when they cannot be read.
bool internetReachable();

// The decision from given facts: the names of the interfaces that are up
// and running with an address (loopback excluded), and the two route tables
// as the kernel prints them.
bool internetReachableFrom(const std::vector<std::string>& upInterfaces, std::string_view ipv4Routes,
                           std::string_view ipv6Routes);

}  // namespace app
