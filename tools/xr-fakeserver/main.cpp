// xr-fakeserver: the fake game server on 127.0.0.1 for a local client.
//
//   xr-fakeserver --script DIR [--port N]
//
// Serves HTTPS with a leaf certificate signed by an authority made at start,
// answers the game's actions under "/m2" from the script folder and serves its
// "graphics" folder under "/m2/graphics/"; beside them it is the account
// backend (accounts in memory for the run, one sample account, see
// docs/formats.md). The first line of its output is
// "URL SHA1 CAFILE": the server's URL (the game host), the leaf's SHA-1 in hexadecimal and the
// authority's PEM file (a temporary file removed at exit). It runs until
// SIGTERM, SIGINT or SIGHUP.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "platform/foundation/ExitCheck.h"
#include "platform/security/Digest.h"
#include "tools/fakeserver/FakeGameServer.h"

namespace {

void usage(FILE* out) { std::fprintf(out, "usage: xr-fakeserver --script DIR [--port N]\n"); }

}  // namespace

static int run(int argc, char** argv) {
    std::string script;
    int port = 0;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--script" && i + 1 < argc) {
            script = argv[++i];
        } else if (arg == "--port" && i + 1 < argc) {
            char* end = nullptr;
            long value = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || value <= 0 || value > 65535) {
                std::fprintf(stderr, "xr-fakeserver: bad port %s\n", argv[i]);
                return 2;
            }
            port = static_cast<int>(value);
        } else if (arg == "--help" || arg == "-h") {
            usage(stdout);
            return 0;
        } else {
            std::fprintf(stderr, "xr-fakeserver: unknown option %s\n", arg.c_str());
            usage(stderr);
            return 2;
        }
    }
    if (script.empty()) {
        usage(stderr);
        return 2;
    }

    // Only sigwait below sees the termination signals.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    try {
        xrtest::FakeGameServer server(port, std::chrono::seconds(0));
        std::string error;
        if (!server.loadScript(script, &error)) {
            std::fprintf(stderr, "xr-fakeserver: %s\n", error.c_str());
            return 1;
        }
        const std::filesystem::path caFile =
            std::filesystem::temp_directory_path() / ("xr-fakeserver-" + std::to_string(::getpid()) + "-ca.pem");
        if (!server.writeAuthorityFile(caFile.string())) {
            std::fprintf(stderr, "xr-fakeserver: cannot write %s\n", caFile.c_str());
            return 1;
        }
        std::printf("%s %s %s\n", server.http().url("").c_str(), sec::toHex(server.certificateSha1()).c_str(),
                    caFile.c_str());
        std::fflush(stdout);
        int received = 0;
        sigwait(&signals, &received);
        std::error_code ignored;
        std::filesystem::remove(caFile, ignored);
        for (const auto& request : server.http().requests()) {
            std::fprintf(stderr, "xr-fakeserver: served %s %s\n", request.method.c_str(), request.path.c_str());
            if (request.path.starts_with("/m2/graphics/") && server.graphicsFilePath(request.path).empty())
                std::fprintf(stderr, "xr-fakeserver: the script has no file for %s\n", request.path.c_str());
        }
        // The game requests by their action, so that a run can be checked from outside.
        for (const auto& action : server.actions()) std::fprintf(stderr, "xr-fakeserver: action %s\n", action.c_str());
        for (const auto& problem : server.problems()) std::fprintf(stderr, "xr-fakeserver: %s\n", problem.c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "xr-fakeserver: %s\n", e.what());
        return 1;
    }
    return 0;
}

// Every thread has ended once run() has returned.
int main(int argc, char** argv) { return finishMain("xr-fakeserver", run(argc, argv)); }
