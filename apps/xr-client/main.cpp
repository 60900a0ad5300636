// xr-client: the game client's desktop host. Opens a window (or draws
// headless), runs the main run loop and the director's frames, and runs the
// game's launch: splash, login against the game server, then the shell.
// --show CLASS asks for that screen or popup class instead of the home screen,
// with --params JSON (an object) as its parameters; --show XRWebAlertView
// lays the web alert over the home screen as the server's reply would, its
// "url" taken relative to the graphics address. --offline plays without a
// server, on the offline data factory's samples.

#include "account/Nuvo.h"
#include "account/ui/NuvoUIFlow.h"
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/services/Store.h"
#include "framework/ui/screens/KTDataFactoryScene.h"
#include "framework/ui/screens/KTScene.h"
#include "game/data/XRDataSettings.h"
#include "game/shell/AppController.h"
#include "game/shell/XRPersistentUILayer.h"
#include "game/shell/XRWebAlertView.h"
#include "platform/app/DeviceProfile.h"
#include "platform/app/Host.h"
#include "platform/foundation/ExitCheck.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/Shutdown.h"
#include "platform/net/HttpClient.h"
#include "platform/services/MqttPubSub.h"
#include "sound/bridge/XRSoundBridge.h"
#include "platform/scenegraph/Director.h"
#include "tools/foldercache/KTFolderCacheProvider.h"

#ifndef XR_BUNDLE_DEFAULT
#define XR_BUNDLE_DEFAULT "bundle"
#endif

namespace {

constexpr const char* kBuiltBundle = XR_BUNDLE_DEFAULT;

// Whether --show can show the class: a screen or popup (not a shell), or
// the web alert view.
bool isScreenClass(const std::string& className) {
    if (className == shell::XRWebAlertView::staticClassInfo().name) return true;
    const ClassInfo* cls = ClassRegistry::find(className);
    return cls && cls->isKindOf(KTLayerBase::staticClassInfo()) && !cls->isKindOf(KTDataFactoryScene::staticClassInfo());
}

bool isPin(const std::string& text) {
    if (text.size() != 40 && text.size() != 64) return false;
    for (char c : text) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

// "host:port" with a port from 1 to 65535.
bool splitAddress(const std::string& address, std::string& host, int& port) {
    const size_t colon = address.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == address.size()) return false;
    port = 0;
    for (size_t i = colon + 1; i < address.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(address[i])) || port > 65535) return false;
        port = port * 10 + (address[i] - '0');
    }
    host = address.substr(0, colon);
    return port >= 1 && port <= 65535;
}

// The chat connection talks to the broker of the settings (or --chat); the
// default one, under ".invalid", leaves the in-process hub in place.
void useChatBroker() {
    const std::string address = XRDataSettings::chatBroker();
    svc::MqttSettings settings;
    if (!splitAddress(address, settings.host, settings.port)) {
        XR_LOG_ERROR("chat: the broker address %@ is not host:port; no live chat", address);
        return;
    }
    const std::string suffix = ".invalid";
    if (settings.host.size() >= suffix.size() &&
        settings.host.compare(settings.host.size() - suffix.size(), suffix.size(), suffix) == 0)
        return;
    settings.user = settings.password = XRDataSettings::chatSubscribeKey();
    settings.caFile = net::HttpClient::trustedCAFile();
    svc::PubSubClient::setMaker([settings] { return svc::MqttPubSub::make(settings); });
}

void usage(FILE* out) {
    std::fprintf(out,
                 "usage: xr-client [options]\n%s%s"
                 "  --server URL              the game host (\"https://host[:port]\")\n"
                 "  --pin HEX                 the SHA-1 or SHA-256 of the server's certificate (40 or 64 hex digits)\n"
                 "  --chat HOST:PORT          the chat broker (MQTT over TLS)\n"
                 "  --ca FILE                 a PEM file of authorities trusted beside the system's (not for pinned requests)\n"
                 "  --show CLASS              show the screen or popup of that class\n"
                 "  --show-account SCENE      show the account screens at SCENE (logIn, register, loggedIn, relogin)\n"
                 "  --params JSON             the parameters it is asked for with (a JSON object)\n"
                 "  --offline                 play without a server: every request is answered with sample data\n"
                 "  --store-script FILE       the local store's script (default: the bundle's samples/store.json)\n"
                 "  --bundle DIR              the application bundle (default: $XR_BUNDLE_DIR, else\n"
                 "                            %s)\n"
                 "  --help                    this text\n",
                 app::hostOptionsHelp(), app::deviceOptionsHelp(), kBuiltBundle);
}

// The bundle of the source tree this program was built from, unless the
// environment or --bundle names another; a copy of the program far from its
// build finds the nearest "bundle" folder above it instead (Paths).
void useDefaultBundle() {
    const char* fromEnvironment = std::getenv("XR_BUNDLE_DIR");
    std::error_code ec;
    if ((!fromEnvironment || !*fromEnvironment) && std::filesystem::is_directory(kBuiltBundle, ec)) {
        Paths::setBundleRoot(kBuiltBundle);
    }
}

int run(int argc, char** argv) {
    // Before any thread starts, so that only the host's watcher sees them.
    app::blockTerminationSignals();
    // Last out: the shared threads stop once everything below has gone.
    SharedServicesScope services;
    // The sound engine's threads too, the last of those stops.
    addSharedServiceStop([] { XRSoundBridge::releaseShared(); });

    std::vector<std::string> args(argv, argv + argc);
    app::HostOptions options;
    app::DeviceProfile profile = app::device();
    std::string error;
    if (!app::parseHostOptions(args, options, &error) || !app::applyDeviceOptions(profile, args, &error)) {
        std::fprintf(stderr, "xr-client: %s\n", error.c_str());
        usage(stderr);
        return 2;
    }
    std::string show, showAccount;
    Value showParams;
    bool offline = false;
    useDefaultBundle();
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool hasValue = i + 1 < args.size();
        if (arg == "--show" && hasValue) {
            show = args[++i];
            if (!isScreenClass(show)) {
                std::fprintf(stderr, "xr-client: no screen class named %s\n", show.c_str());
                return 2;
            }
        } else if (arg == "--show-account" && hasValue) {
            showAccount = args[++i];
            if (showAccount != "logIn" && showAccount != "register" && showAccount != "loggedIn" &&
                showAccount != "relogin") {
                std::fprintf(stderr, "xr-client: no account scene named %s\n", showAccount.c_str());
                return 2;
            }
        } else if (arg == "--params" && hasValue) {
            Error parseError;
            showParams = parseJson(args[++i], &parseError);
            if (!showParams.isDictionary()) {
                const std::string why = parseError.description();
                std::fprintf(stderr, "xr-client: --params takes a JSON object%s%s\n", why.empty() ? "" : ": ",
                             why.c_str());
                return 2;
            }
        } else if (arg == "--store-script" && hasValue) {
            const std::string script = args[++i];
            std::error_code ec;
            if (!std::filesystem::is_regular_file(script, ec)) {
                std::fprintf(stderr, "xr-client: no store script at %s\n", script.c_str());
                return 2;
            }
            svc::LocalStore::setDefaultScriptPath(std::filesystem::absolute(script, ec).string());
        } else if (arg == "--offline") {
            offline = true;
        } else if (arg == "--server" && hasValue) {
            // The account backend answers beside the game server.
            const Value server(args[++i]);
            XRDataSettings::setOverride(XRDataSettings::kGameHost, server);
            XRDataSettings::setOverride(XRDataSettings::kAccountProductionHost, server);
            XRDataSettings::setOverride(XRDataSettings::kAccountSandboxHost, server);
        } else if (arg == "--pin" && hasValue) {
            const std::string pin = args[++i];
            if (!isPin(pin)) {
                std::fprintf(stderr, "xr-client: --pin takes 40 or 64 hexadecimal digits\n");
                return 2;
            }
            XRDataSettings::setOverride(XRDataSettings::kPinnedCertificateDigests, Value::array({Value(pin)}));
        } else if (arg == "--bundle" && hasValue) {
            const std::string bundle = args[++i];
            std::error_code ec;
            if (!std::filesystem::is_directory(bundle, ec)) {
                std::fprintf(stderr, "xr-client: no bundle folder at %s\n", bundle.c_str());
                return 2;
            }
            Paths::setBundleRoot(bundle);
        } else if (arg == "--chat" && hasValue) {
            std::string host;
            int port = 0;
            if (!splitAddress(args[++i], host, port)) {
                std::fprintf(stderr, "xr-client: --chat takes HOST:PORT\n");
                return 2;
            }
            XRDataSettings::setOverride(XRDataSettings::kChatBroker, Value(args[i]));
        } else if (arg == "--ca" && hasValue) {
            net::HttpClient::setTrustedCAFile(args[++i]);
        } else if (arg == "--help" || arg == "-h") {
            usage(stdout);
            return 0;
        } else {
            std::fprintf(stderr, "xr-client: unknown option %s\n", arg.c_str());
            usage(stderr);
            return 2;
        }
    }
    app::setDevice(profile);
    useChatBroker();
    // Offline: the libraries and pictures of the bundle's offline folder.
    if (offline) {
        AppController::setOffline(true, std::make_shared<KTFolderCacheProvider>(Paths::bundleFile("offline/graphics")));
    }

    app::Host host(options);
    if (!host.start(&error)) {
        std::fprintf(stderr, "xr-client: %s\n", error.c_str());
        return 1;
    }
    // The shell shows the class instead of the home screen once it is configured.
    XRPersistentUILayer::install();
    XRIntroLayer::install();
    shell::XRWebAlertView::install();
    XRPersistentUILayer::setStartClass(show, showParams);
    account::Nuvo::shared().setScreens(std::make_shared<NuvoUIAccountScreens>());
    if (!showAccount.empty()) {
        // Once the account SDK is set up at launch.
        auto waiting = std::make_shared<TimerId>(0);
        *waiting = RunLoop::main().every(0.1, [waiting, showAccount] {
            if (!account::Nuvo::shared().accountSession()) return;
            RunLoop::main().cancel(*waiting);
            NuvoUIAccountScreens::showScene(showAccount);
        });
    }
    AppController::prepareUserDefaults();
    auto controller = make<AppController>();
    int code = host.run(*controller);
    logLine(LogLevel::Info, "xr-client: terminating");
    return code;
}

} // namespace

// Every thread has ended once run() has returned.
int main(int argc, char** argv) { return finishMain("xr-client", run(argc, argv)); }
