// xr-chatbroker: a chat broker on 127.0.0.1 for a local client.
//
//   xr-chatbroker [--key SUBSCRIBE_KEY]
//
// Starts mosquitto with TLS on a free port, in a temporary folder of its own,
// and prints one line, "HOST:PORT CAFILE": the address for xr-client's --chat
// and the authority's PEM file. Runs until SIGTERM, SIGINT or SIGHUP, then
// stops the broker and removes the folder.

#include <csignal>
#include <cstdio>
#include <string>

#include "platform/foundation/ExitCheck.h"
#include "tools/chatbroker/ChatBroker.h"

static int run(int argc, char** argv) {
    std::string key = xrtest::ChatBroker::kDefaultSubscribeKey;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--key" && i + 1 < argc && argv[i + 1][0] != '\0') {
            key = argv[++i];
        } else if (arg == "--help" || arg == "-h") {
            std::printf("usage: xr-chatbroker [--key SUBSCRIBE_KEY]\n");
            return 0;
        } else {
            std::fprintf(stderr, "xr-chatbroker: unknown option %s\nusage: xr-chatbroker [--key SUBSCRIBE_KEY]\n",
                         arg.c_str());
            return 2;
        }
    }
    // Only sigwait below sees the termination signals.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    xrtest::ChatBroker broker(key);
    std::string error;
    if (!broker.start(&error)) {
        std::fprintf(stderr, "xr-chatbroker: %s\n", error.c_str());
        return 1;
    }
    std::printf("%s %s\n", broker.address().c_str(), broker.caFile().c_str());
    std::fflush(stdout);
    int signal = 0;
    sigwait(&signals, &signal);
    return 0;
}

// Every thread has ended once run() has returned.
int main(int argc, char** argv) { return finishMain("xr-chatbroker", run(argc, argv)); }
