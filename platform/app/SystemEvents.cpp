/*
 * Keeps the badge, the list of opened URLs and a weak reference to the delegate in one
 * mutex-guarded state. openURL() records each URL, then either logs it or starts xdg-open, whose
 * end a timer on the main run loop collects. The testing functions fetch the delegate through
 * SystemServices::delegate() and call it after the lock is released.
 */
#include "platform/app/SystemEvents.h"

#include <cerrno>
#include <cstring>
#include <mutex>
#include <spawn.h>
#include <sys/wait.h>

#include "platform/app/Host.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"

extern char** environ;

namespace app {

namespace {

struct State {
    std::mutex mutex;
    int badge = 0;
    std::vector<std::string> opened;
    std::weak_ptr<SystemEventsDelegate> delegate;
};

State& state() {
    static State s;
    return s;
}

// The opener runs beside us; the main run loop looks for its end now and
// then and reaps it (no thread waits for it, so none outlives the program).
void reapWhenEnded(pid_t pid) {
    // The callback has to cancel its own timer, but the id is known only once every() returns; the
    // shared slot carries it into the lambda.
    auto timer = std::make_shared<TimerId>(0);
    *timer = RunLoop::main().every(1.0, [pid, timer] {
        int status = 0;
        const pid_t r = waitpid(pid, &status, WNOHANG);
        // Both the child's pid and -1 fall through to the cancel, as in neither case is there
        // anything left to wait for.
        if (r == 0) return;  // still running
        RunLoop::main().cancel(*timer);
    });
}

bool spawnOpener(const std::string& url) {
    char program[] = "xdg-open";
    // argv takes pointers to writable chars, so the program name and the URL are passed as local
    // copies.
    std::string argument = url;
    char* argv[] = {program, argument.data(), nullptr};
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, program, nullptr, nullptr, argv, environ);
    if (rc != 0) {
        // posix_spawnp returns the error number itself, so rc and not errno is turned into text.
        XR_LOG_WARNING("cannot open %@: xdg-open could not be started (%@)", url, std::string(std::strerror(rc)));
        return false;
    }
    reapWhenEnded(pid);
    return true;
}

}  // namespace

void SystemServices::registerForRemoteNotificationTypes(int types) {
    XR_LOG("remote notifications requested (types %d); this desktop has no push service", types);
}

void SystemServices::setApplicationIconBadgeNumber(int number) {
    std::lock_guard lock(state().mutex);
    state().badge = number;
}

int SystemServices::applicationIconBadgeNumber() {
    std::lock_guard lock(state().mutex);
    return state().badge;
}

bool SystemServices::openURL(const std::string& url) {
    {
        std::lock_guard lock(state().mutex);
        // Recorded before the choice below, so headless runs and failed starts are listed too. The
        // block ends the lock before any process is started.
        state().opened.push_back(url);
    }
    Host* host = Host::current();
    if (host == nullptr || host->headless()) {
        XR_LOG("would open %@", url);
        return true;
    }
    return spawnOpener(url);
}

std::vector<std::string> SystemServices::openedURLs() {
    std::lock_guard lock(state().mutex);
    return state().opened;
}

void SystemServices::setDelegate(std::weak_ptr<SystemEventsDelegate> delegate) {
    std::lock_guard lock(state().mutex);
    state().delegate = std::move(delegate);
}

std::shared_ptr<SystemEventsDelegate> SystemServices::delegate() {
    std::lock_guard lock(state().mutex);
    // Gives null once the delegate is destroyed; otherwise the returned pointer keeps it alive
    // during the caller's use.
    return state().delegate.lock();
}

// The delegate stays installed.
void SystemServices::reset() {
    std::lock_guard lock(state().mutex);
    state().badge = 0;
    state().opened.clear();
}

namespace testing {

void deliverRemoteNotification(const Value& payload, ApplicationState s) {
    if (auto d = SystemServices::delegate()) d->didReceiveRemoteNotification(payload, s);
}

bool deliverOpenURL(const std::string& url, const std::string& sourceApplication) {
    auto d = SystemServices::delegate();
    // Without a delegate the URL counts as not handled.
    return d && d->openURL(url, sourceApplication);
}

void deliverDeviceToken(const std::vector<uint8_t>& token) {
    if (auto d = SystemServices::delegate()) d->didRegisterForRemoteNotificationsWithDeviceToken(token);
}

}  // namespace testing

}  // namespace app
