#pragma once
// The account client's event entry that the login state calls on logout. The
// shell installs its account bridge; until then events are only logged.

#include <memory>
#include <string>

#include "platform/foundation/Value.h"

class XRAccountEvents {
public:
    virtual ~XRAccountEvents();
    virtual void sendEventWithParams(const std::string& event, const Value& params);

    static XRAccountEvents& current();
    // Null restores the logging stand-in.
    static void setCurrent(std::shared_ptr<XRAccountEvents> events);
};
