/*
 * Keeps the one account-event receiver in force and supplies fallback bodies that only log. The
 * installed pointer and its mutex are function-local statics, so they exist at first use whatever
 * the order in which other globals are built. Reading and replacing the pointer take the same
 * lock.
 */
#include "game/data/XRAccountEvents.h"

#include <mutex>

#include "platform/foundation/Log.h"

namespace {
std::mutex& mutex() {
    static std::mutex m;
    return m;
}
std::shared_ptr<XRAccountEvents>& installed() {
    static std::shared_ptr<XRAccountEvents> e;
    return e;
}
}  // namespace

XRAccountEvents::~XRAccountEvents() = default;

void XRAccountEvents::sendEventWithParams(const std::string& event, const Value& params) {
    XR_LOG("account event %@ (%lu parameters) has no account client yet", event,
           static_cast<unsigned long>(params.count()));
}

void XRAccountEvents::handleResponseWithParams(const Value& key, const Value&) {
    XR_LOG("account response %@ has no account client yet", key);
}

XRAccountEvents& XRAccountEvents::current() {
    static XRAccountEvents standIn;
    std::lock_guard lock(mutex());
    return installed() ? *installed() : standIn;
}

void XRAccountEvents::setCurrent(std::shared_ptr<XRAccountEvents> events) {
    std::lock_guard lock(mutex());
    installed() = std::move(events);
}
