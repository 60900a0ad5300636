/*
 * Answers questions about the device by asking KTDeviceFacts::current(). The model and the OpenGL
 * ES 2.0 answer are kept after the first request, both under one mutex, until resetCaches; the
 * other facts are asked for on each call. The performance and memory checks pass the model
 * identifier to an exact search in fixed lists.
 */
#include "framework/ui/util/KTSystem.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "framework/ui/util/KTDeviceFacts.h"
#include "framework/ui/util/KTScreenExtras.h"
#include "platform/foundation/Log.h"

namespace {

std::mutex gCacheLock;
std::optional<std::string> gModel;
std::optional<bool> gSupportsGL2;

// The whole identifier must match: "iPhone3,1" is found in the low-performance list, while
// "iPhone3" would not be.
bool contains(const std::vector<std::string>& list, const std::string& model) {
    return std::find(list.begin(), list.end(), model) != list.end();
}

}  // namespace

std::string KTSystem::getDeviceModelIdentifier() {
    std::string model;
    {
        std::lock_guard<std::mutex> guard(gCacheLock);
        if (!gModel) gModel = KTDeviceFacts::current().hardwareModel();
        model = *gModel;
    }
    // The suffix is worked out on each call and not stored, so gModel keeps the plain hardware
    // name and the answer follows the current screen size.
    if ((model == "i386" || model == "x86_64") && KTScreenExtras::screenRect().size.height == 568.0f)
        return model + "_568";
    return model;
}

const std::vector<std::string>& KTSystem::devicesWithLowPerformance() {
    static const std::vector<std::string> list{"iPhone1,1", "iPhone1,2", "iPhone2,1", "iPhone3,1",
                                               "iPhone3,2", "iPhone3,3", "iPod1,1",   "iPod2,1",
                                               "iPod3,1",   "iPod4,1",   "iPad1,1",   "iPad1,2"};
    return list;
}

const std::vector<std::string>& KTSystem::devicesWithLowMemory() {
    static const std::vector<std::string> list = [] {
        // Starts from a copy of the low-performance list, so a model added there also counts as
        // low on memory.
        auto l = devicesWithLowPerformance();
        l.push_back("iPhone4,1");
        return l;
    }();
    return list;
}

bool KTSystem::isLowPerformanceDevice() { return contains(devicesWithLowPerformance(), getDeviceModelIdentifier()); }

bool KTSystem::isLowMemoryDevice() { return contains(devicesWithLowMemory(), getDeviceModelIdentifier()); }

bool KTSystem::hasRetinaDisplay() { return KTDeviceFacts::current().screenScale() == 2.0f; }

bool KTSystem::hasConnection() { return KTDeviceFacts::current().internetReachable(); }

std::optional<std::string> KTSystem::getMacAddress() {
    std::string why;
    auto bytes = KTDeviceFacts::current().hardwareAddress(&why);
    // Six bytes are indexed below, so a shorter address is treated as a failure too.
    if (!bytes || bytes->size() < 6) {
        // A short address may come without a reason; the log line then still has some text.
        if (why.empty()) why = "if_nametoindex failure";
        XR_LOG_ERROR("Error: %s", why.c_str());
        return std::nullopt;
    }
    // Six two-digit pairs and five colons make 17 characters, plus the terminating zero.
    char buf[18];
    const auto& b = *bytes;
    std::snprintf(buf, sizeof buf, "%02X:%02X:%02X:%02X:%02X:%02X", b[0], b[1], b[2], b[3], b[4], b[5]);
    return std::string(buf);
}

bool KTSystem::supportsOpenGL2_0() {
    std::lock_guard<std::mutex> guard(gCacheLock);
    if (!gSupportsGL2) {
        // A context that fails to be made, however the driver reports it, is a no.
        try {
            gSupportsGL2 = KTDeviceFacts::current().canCreateGLES2Context();
        } catch (...) {
            // The failure is cached like any other answer, so later calls do not try to make a
            // context again.
            gSupportsGL2 = false;
        }
    }
    return *gSupportsGL2;
}

Value KTSystem::getAdTrackingData() {
    auto tracking = KTDeviceFacts::current().advertisingTracking();
    if (!tracking) return Value();
    return Value::dictionary({{"adId", Value(tracking->identifier)}, {"adEnabled", Value(tracking->enabled)}});
}

void KTSystem::resetCaches() {
    // The same lock as the readers take, so a value cannot vanish between being filled and being
    // read.
    std::lock_guard<std::mutex> guard(gCacheLock);
    gModel.reset();
    gSupportsGL2.reset();
}
