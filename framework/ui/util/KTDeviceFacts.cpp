/*
 * Answers the toolkit's questions about the device. Most answers are read from app::device() at
 * the moment of the call and nothing is kept here, while reachability comes from the network
 * monitor and the GL ES 2 answer from GLContext. Callers reach them through current(), which gives
 * the one installed object; setCurrent() swaps that object under the same mutex.
 */
#include "framework/ui/util/KTDeviceFacts.h"

#include <cstdio>
#include <mutex>

#include "platform/app/DeviceProfile.h"
#include "platform/app/NetworkMonitor.h"
#include "platform/graphics/GLContext.h"

// The default facts are the host's device profile (app::device()), which a
// desktop fills from the machine and the command line.

KTDeviceFacts::~KTDeviceFacts() = default;

std::string KTDeviceFacts::hardwareModel() const { return app::device().model; }

bool KTDeviceFacts::isTablet() const { return app::device().isTablet(); }

sg::Size KTDeviceFacts::screenSize() const {
    const app::DeviceProfile& d = app::device();
    return sg::Size(static_cast<float>(d.screenWidth), static_cast<float>(d.screenHeight));
}

float KTDeviceFacts::screenScale() const { return static_cast<float>(app::device().contentScale); }

int KTDeviceFacts::interfaceOrientation() const { return static_cast<int>(app::device().orientation); }

std::vector<std::string> KTDeviceFacts::preferredLanguages() const { return app::device().preferredLanguages; }

std::optional<std::vector<unsigned char>> KTDeviceFacts::hardwareAddress(std::string* why) const {
    const std::string& text = app::device().hardwareAddress;
    // The scan must fill exactly six fields: "02:00:5e:10:00:ff" gives 6, a shorter text gives
    // fewer, and anything after the sixth pair lands in tail and makes it 7, which is refused too.
    unsigned b[6];
    char tail = 0;
    if (text.empty() || std::sscanf(text.c_str(), "%2x:%2x:%2x:%2x:%2x:%2x%c", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5],
                                    &tail) != 6) {
        if (why) *why = "if_nametoindex failure";
        return std::nullopt;
    }
    return std::vector<unsigned char>{static_cast<unsigned char>(b[0]), static_cast<unsigned char>(b[1]),
                                      static_cast<unsigned char>(b[2]), static_cast<unsigned char>(b[3]),
                                      static_cast<unsigned char>(b[4]), static_cast<unsigned char>(b[5])};
}

std::optional<KTDeviceFacts::AdTracking> KTDeviceFacts::advertisingTracking() const {
    const app::DeviceProfile& d = app::device();
    // An empty identifier stands for no service, so the enabled flag is then not reported either.
    if (d.advertisingIdentifier.empty()) return std::nullopt;
    return AdTracking{d.advertisingIdentifier, d.advertisingTrackingEnabled};
}

bool KTDeviceFacts::internetReachable() const {
    // Asked before a connection is tried: look at the machine now, not at what it was.
    auto& monitor = app::NetworkMonitor::shared();
    monitor.refresh();
    return monitor.reachable();
}

bool KTDeviceFacts::canCreateGLES2Context() const { return gfx::GLContext::canCreateES2Context(); }

namespace {

std::mutex gFactsLock;
std::shared_ptr<const KTDeviceFacts>& installedFacts() {
    // Allocated once and never deleted, so the pointer itself is not torn down with the other
    // statics at exit.
    static auto* facts = new std::shared_ptr<const KTDeviceFacts>(std::make_shared<KTDeviceFacts>());
    return *facts;
}

}  // namespace

const KTDeviceFacts& KTDeviceFacts::current() {
    std::lock_guard<std::mutex> guard(gFactsLock);
    return *installedFacts();
}

void KTDeviceFacts::setCurrent(std::shared_ptr<const KTDeviceFacts> facts) {
    std::lock_guard<std::mutex> guard(gFactsLock);
    // Null puts a fresh default object in, so current() always has something to dereference.
    installedFacts() = facts ? std::move(facts) : std::make_shared<KTDeviceFacts>();
}
