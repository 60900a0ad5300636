#pragma once
// The screen's rectangles as the engine sees them, from the device facts.

#include "platform/scenegraph/Geometry.h"

class KTScreenExtras {
public:
    // Interface orientation to device orientation: 1 -> 1, 2 -> 2, 3 -> 4,
    // 4 -> 3 (the landscape values are swapped between the two schemes);
    // anything else -> 0 (unknown).
    static int interfaceOrientationToDevice(int interfaceOrientation);
    // The screen's bounds in its fixed, portrait coordinate space.
    static sg::Rect screenRect();
    // The screen's rectangle in the current interface orientation (width and
    // height exchanged in landscape).
    static sg::Rect engineRect();
};
