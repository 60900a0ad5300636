// xr-client: the game client's desktop host. Opens a window (or draws
// headless), runs the main run loop and the director's frames, and shows the
// client's own small scene until the game's start-up code takes over.

#include "AssetCache.h"
#include "DemoScene.h"
#include "SampleShell.h"

#include "platform/app/DeviceProfile.h"
#include "platform/app/Host.h"
#include "platform/foundation/Log.h"
#include "platform/scenegraph/Director.h"
#include "framework/ui/screens/KTScene.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

class ClientDelegate : public app::ApplicationDelegate {
public:
    std::string show;  // a screen class to show, or empty for the demo scene
    int failure = 0;

    void applicationDidFinishLaunching() override {
        auto& director = sg::Director::shared();
        director.setAnimationInterval(1.0 / 60);
        if (show.empty()) {
            client::startAssetCache();
            director.runWithScene(client::makeSampleLibraryScene());
        } else {
            std::string error;
            auto scene = client::makeShowScene(show, &error);
            if (!scene) {
                std::fprintf(stderr, "xr-client: %s\n", error.c_str());
                failure = 1;
                if (auto* host = app::Host::current()) host->terminate();
                return;
            }
            KTSceneManager::setCurrentScene(scene);
        }
        director.startAnimation();
    }
    void applicationWillResignActive() override { sg::Director::shared().pause(); }
    void applicationDidBecomeActive() override { sg::Director::shared().resume(); }
    void applicationDidEnterBackground() override {
        sg::Director::shared().stopAnimation();
        if (show.empty()) client::stopAssetCache();
    }
    void applicationWillEnterForeground() override {
        if (show.empty()) client::startAssetCache();
        sg::Director::shared().startAnimation();
    }
    void applicationWillTerminate() override {
        if (show.empty()) client::stopAssetCache();
        logLine(LogLevel::Info, "xr-client: terminating");
    }
};

void usage(FILE* out) {
    std::fprintf(out, "usage: xr-client [options]\n%s%s  --show CLASS              show the screen of that class\n"
                      "  --help                    this text\n",
                 app::hostOptionsHelp(), app::deviceOptionsHelp());
}

} // namespace

int main(int argc, char** argv) {
    // Before any thread starts, so that only the host's watcher sees them.
    app::blockTerminationSignals();

    std::vector<std::string> args(argv, argv + argc);
    app::HostOptions options;
    app::DeviceProfile profile = app::device();
    std::string error;
    if (!app::parseHostOptions(args, options, &error) || !app::applyDeviceOptions(profile, args, &error)) {
        std::fprintf(stderr, "xr-client: %s\n", error.c_str());
        usage(stderr);
        return 2;
    }
    ClientDelegate delegate;
    for (size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--show" && i + 1 < args.size()) {
            delegate.show = args[++i];
            if (!client::isScreenClass(delegate.show)) {
                std::fprintf(stderr, "xr-client: no screen class named %s\n", delegate.show.c_str());
                return 2;
            }
            continue;
        }
        if (args[i] == "--help" || args[i] == "-h") {
            usage(stdout);
            return 0;
        }
        std::fprintf(stderr, "xr-client: unknown option %s\n", args[i].c_str());
        usage(stderr);
        return 2;
    }
    app::setDevice(profile);

    app::Host host(options);
    if (!host.start(&error)) {
        std::fprintf(stderr, "xr-client: %s\n", error.c_str());
        return 1;
    }
    int code = host.run(delegate);
    return delegate.failure ? delegate.failure : code;
}
