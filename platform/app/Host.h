#pragma once
// The application host: an SDL2 window with the GL view, or a headless
// offscreen frame; the director's view over it; input, life cycle, alerts
// and clean termination (window close, SIGTERM, SIGINT).
//
// Frames: the director's animation adds its frame callback to the main run
// loop, which calls it at the director's interval and runs posted calls,
// timers and delayed calls between frames. Headless with a frame count, time
// is virtual: each frame is exactly one interval later, so the same run
// gives the same pictures.
//
//     app::Host host(options);
//     if (!host.start(&error)) ...
//     return host.run(delegate);   // delegate: an app::ApplicationDelegate

#include "platform/app/DeviceProfile.h"
#include "platform/app/LifeCycle.h"
#include "platform/graphics/GLContext.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace app {

struct HostOptions {
    bool headless = false;
    int frames = 0;          // stop after this many frames; 0: run until told to stop
    std::string screenshot;  // PNG of the last frame drawn, written when the host stops
    std::string title = "xr-client";
    // A depth (and stencil) buffer beside the colour: fixed when the window
    // or the offscreen frame is made.
    bool depthBuffer = false;
};

// Takes --headless, --frames N, --screenshot PATH (and --name=value forms)
// out of args. False with an error text on a bad value.
bool parseHostOptions(std::vector<std::string>& args, HostOptions& options, std::string* error = nullptr);
const char* hostOptionsHelp();

// Blocks SIGTERM, SIGINT and SIGHUP in the calling thread, so that threads
// started afterwards inherit the mask and only the host's watcher sees them.
// Call first thing in main; Host::start calls it too.
void blockTerminationSignals();

// Drawn over every frame before it is shown, headless too: the native
// views beside the GL view compose themselves here (null: nothing).
using FrameOverlay = std::function<void()>;
void setFrameOverlay(FrameOverlay overlay);
void drawFrameOverlay();

class Host {
public:
    explicit Host(HostOptions options);
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // The running host, or null.
    static Host* current();

    // Opens the window (or the offscreen frame) for device(), makes the GL
    // context, loads the bundle's fonts and gives the director its view and
    // content scale. False with an error text.
    bool start(std::string* error = nullptr);

    // Launches the delegate and runs until terminate(), the window closes, a
    // termination signal, or the frame count. Writes the screenshot when one
    // was asked for. Returns the process exit code (0, or 1 when the
    // screenshot could not be written).
    int run(ApplicationDelegate& delegate);

    // Asks the host to stop after the current turn; any thread.
    void terminate();
    bool terminating() const { return quit_.load(); }

    // Shows the frame just drawn: the alert overlay on top, the frame count
    // and the screenshot taken, then the swap. Every view over the host's
    // context presents through here.
    void presentFrame();

    const HostOptions& options() const { return options_; }
    gfx::GLContext* context() { return context_.get(); }
    unsigned framesPresented() const { return framesPresented_; }
    bool headless() const { return options_.headless; }

    struct Impl;

private:
    friend struct Impl;
    friend class HostView;

    HostOptions options_;
    std::unique_ptr<gfx::GLContext> context_;
    std::unique_ptr<Impl> impl_;
    std::atomic<bool> quit_{false};
    unsigned framesPresented_ = 0;
    gfx::Image lastFrame_;
};

} // namespace app
