/*
 * Feeds made-up Linux routing tables and a list of interfaces that are up to internetReachableFrom
 * and checks its verdict. Small builders write the table lines, so a case differs from its
 * neighbours in just the field it is about.
 */
#include "platform/app/Reachability.h"

#include <gtest/gtest.h>

namespace {

const char* kIpv4Header = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
const std::string kIpv6Any(32, '0');

// One tab-separated line in the column order of the header above. Gateway and mask are fixed, so
// the destination, the flags and the interface have to decide the result.
std::string ipv4(const char* iface, const char* destination, const char* flags) {
    return std::string(iface) + "\t" + destination + "\t0101A8C0\t" + flags + "\t0\t0\t100\t00000000\t0\t0\t0\n";
}
// The IPv6 table has no header and puts the interface last, with the flags before it.
std::string ipv6(const std::string& destination, const char* prefix, const char* flags, const char* iface) {
    return destination + " " + prefix + " " + kIpv6Any + " 00 " + kIpv6Any + " 00000400 00000001 00000000 " + flags +
           " " + iface + "\n";
}

TEST(Reachability, ADefaultRouteOutThroughAnInterfaceThatIsUp) {
    struct Case {
        const char* why;
        std::vector<std::string> up;
        std::string v4, v6;
        bool reachable;
    };
    // This is a default route by destination and prefix, yet it must not count: the lowest flag
    // bit, which marks a route as up, is clear, and "lo" is not in the list of interfaces.
    const std::string loopbackReject = ipv6(kIpv6Any, "00", "00200200", "lo");
    const Case cases[] = {
        {"IPv4 default route", {"eth0"}, std::string(kIpv4Header) + ipv4("eth0", "00000000", "0003"), "", true},
        {"only a local network", {"eth0"}, std::string(kIpv4Header) + ipv4("eth0", "0001A8C0", "0001"), "", false},
        {"the route's interface is down", {"wlan0"}, std::string(kIpv4Header) + ipv4("eth0", "00000000", "0003"), "",
         false},
        {"a route not marked up", {"eth0"}, std::string(kIpv4Header) + ipv4("eth0", "00000000", "0000"), "", false},
        {"IPv6 default route", {"eth0"}, kIpv4Header, ipv6(kIpv6Any, "00", "00450003", "eth0"), true},
        {"the loopback's unreachable default", {"eth0"}, kIpv4Header, loopbackReject, false},
        {"nothing up", {}, std::string(kIpv4Header) + ipv4("eth0", "00000000", "0003"), "", false},
        {"unreadable tables", {"eth0"}, "", "", false},
        {"garbage", {"eth0"}, "Iface\nx y\n00000000 zz qq\n", "1 2 3\n", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(app::internetReachableFrom(c.up, c.v4, c.v6), c.reachable) << c.why;
}

}  // namespace
