#pragma once
// The account client's entries that the data layer calls: events (the login
// state on logout) and the server's answers to account requests (the game
// factory's "NUVO_response"). The shell installs its account bridge; until
// then both are only logged.

#include <memory>
#include <string>

#include "platform/foundation/Value.h"

class XRAccountEvents {
public:
    virtual ~XRAccountEvents();
    virtual void sendEventWithParams(const std::string& event, const Value& params);
    virtual void handleResponseWithParams(const Value& key, const Value& params);

    static XRAccountEvents& current();
    // Null restores the logging stand-in.
    static void setCurrent(std::shared_ptr<XRAccountEvents> events);
};
