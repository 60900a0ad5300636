#pragma once
// Device facts the framework asks for: model, performance and memory class,
// retina display, connectivity, hardware address, advertising identifier and
// OpenGL ES 2.0 support. Read from the host's device profile (KTDeviceFacts).

#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"

class KTSystem {
public:
    // The hardware model identifier, cached on first use; on the simulator
    // ("i386", "x86_64") with a 568-point-tall screen it ends in "_568".
    static std::string getDeviceModelIdentifier();
    static const std::vector<std::string>& devicesWithLowPerformance();
    static const std::vector<std::string>& devicesWithLowMemory();
    static bool isLowPerformanceDevice();
    static bool isLowMemoryDevice();
    // True when the main screen's scale is exactly 2.
    static bool hasRetinaDisplay();
    static bool hasConnection();
    // "AA:BB:CC:DD:EE:FF" (upper-case hex); nothing on failure, logged.
    static std::optional<std::string> getMacAddress();
    static bool isBeta() { return false; }
    // Cached after the first call.
    static bool supportsOpenGL2_0();
    // {"adId": UUID text, "adEnabled": bool}; absent without the service.
    static Value getAdTrackingData();

    // For tests: forget the cached model and OpenGL answer.
    static void resetCaches();
};
