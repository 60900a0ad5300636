#pragma once
// What the toolkit asks of the device: model, screen, orientation, languages,
// network identity. The default answers from the host's device profile
// (app::device()); a host or a test can install other answers with
// setCurrent(), for instance for reachability or GL support, which the
// profile does not carry.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/scenegraph/Geometry.h"

class KTDeviceFacts {
public:
    virtual ~KTDeviceFacts();

    // Hardware model identifier ("iPhone4,1"; the machine name on a desktop).
    virtual std::string hardwareModel() const;
    // The tablet interface idiom.
    virtual bool isTablet() const;
    // The screen's bounds in portrait points.
    virtual sg::Size screenSize() const;
    // The main screen's scale (2 on retina); 0 when it cannot tell.
    virtual float screenScale() const;
    // Interface (status bar) orientation: 1 portrait, 2 upside down,
    // 3 landscape right, 4 landscape left.
    virtual int interfaceOrientation() const;
    // The user's preferred languages, most preferred first ("fr", "en-US").
    virtual std::vector<std::string> preferredLanguages() const;
    // Hardware address of the network interface as six bytes; nothing when
    // there is none (the reason is in why when given).
    virtual std::optional<std::vector<unsigned char>> hardwareAddress(std::string* why) const;
    // The advertising identifier service; nothing when the device has none.
    struct AdTracking {
        std::string identifier;   // UUID text
        bool enabled = false;
    };
    virtual std::optional<AdTracking> advertisingTracking() const;
    // From the machine: an interface other than the loopback, up, with a
    // default route out through it.
    virtual bool internetReachable() const;
    // Whether an OpenGL ES 2.0 context can be made (one is made and released).
    virtual bool canCreateGLES2Context() const;

    static const KTDeviceFacts& current();
    // Installs the host's profile (null restores the default).
    static void setCurrent(std::shared_ptr<const KTDeviceFacts> facts);
};
