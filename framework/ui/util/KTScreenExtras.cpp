/*
 * Derives the engine's rectangle from the device facts: screenRect takes the portrait size, and
 * engineRect turns it for the current orientation.
 */
#include "framework/ui/util/KTScreenExtras.h"

#include <utility>

#include "framework/ui/util/KTDeviceFacts.h"

int KTScreenExtras::interfaceOrientationToDevice(int interfaceOrientation) {
    switch (interfaceOrientation) {
    case 1: return 1;
    case 2: return 2;
    case 3: return 4;
    case 4: return 3;
    default: return 0;
    }
}

sg::Rect KTScreenExtras::screenRect() {
    sg::Rect r;
    r.size = KTDeviceFacts::current().screenSize();
    return r;
}

sg::Rect KTScreenExtras::engineRect() {
    sg::Rect r = screenRect();
    const int device = interfaceOrientationToDevice(KTDeviceFacts::current().interfaceOrientation());
    // A 320 by 480 screen in interface orientation 3 maps to device 4 and gives 480 by 320; an
    // unknown orientation maps to 0 and stays portrait.
    if (device == 3 || device == 4) std::swap(r.size.width, r.size.height);
    return r;
}
