/*
 * Holds the process's audio session as plain state in memory: property values as raw bytes,
 * listeners, an active flag and a log of the calls made. One mutex guards all of it. Setting a
 * property stores a copy of the bytes that a later get hands back, while input availability is
 * kept apart and changes through raiseInputAvailable. The raise functions copy the listeners under
 * the lock and call them after letting it go.
 */
#include "platform/audio/Session.h"

#include <cstring>

namespace audio {

Session& Session::shared() {
    static Session session;
    return session;
}

// Callers hold mutex_. The pointer goes into properties_ and is good only until that vector next
// changes.
Session::Property* Session::find(uint32_t id) {
    for (auto& p : properties_)
        if (p.id == id) return &p;
    return nullptr;
}

int32_t Session::initialize(InterruptionListener listener, void* clientData) {
    std::lock_guard lock(mutex_);
    // Logged before the check, so a refused second call shows up in calls() too.
    calls_.push_back({"initialize", 0, {}});
    if (initialized_) return kAlreadyInitialized;
    initialized_ = true;
    interruption_ = listener;
    interruptionData_ = clientData;
    return kNoError;
}

int32_t Session::addPropertyListener(uint32_t property, PropertyListener listener, void* clientData) {
    std::lock_guard lock(mutex_);
    calls_.push_back({"addPropertyListener", property, {}});
    // A listener added again is kept once.
    for (const Listener& l : listeners_)
        if (l.property == property && l.fn == listener && l.clientData == clientData) return kNoError;
    listeners_.push_back({property, listener, clientData});
    return kNoError;
}

int32_t Session::setProperty(uint32_t property, uint32_t size, const void* value) {
    std::lock_guard lock(mutex_);
    std::vector<uint8_t> bytes(static_cast<const uint8_t*>(value), static_cast<const uint8_t*>(value) + size);
    // The log takes a copy and the property then takes the bytes themselves; a refused write to
    // the read-only property is logged as well.
    calls_.push_back({"setProperty", property, bytes});
    if (property == kPropertyInputAvailable) return kUnknownProperty;
    if (Property* p = find(property)) p->value = std::move(bytes);
    else properties_.push_back({property, std::move(bytes)});
    return kNoError;
}

int32_t Session::getPropertySize(uint32_t property, uint32_t* size) {
    std::lock_guard lock(mutex_);
    if (property == kPropertyInputAvailable) {
        *size = sizeof(uint32_t);
        return kNoError;
    }
    // The category has a size even before it is set, because getProperty then answers a default.
    if (property == kPropertyCategory && !find(property)) {
        *size = sizeof(uint32_t);
        return kNoError;
    }
    Property* p = find(property);
    if (!p) return kUnknownProperty;
    *size = static_cast<uint32_t>(p->value.size());
    return kNoError;
}

int32_t Session::getProperty(uint32_t property, uint32_t* size, void* value) {
    std::lock_guard lock(mutex_);
    calls_.push_back({"getProperty", property, {}});
    std::vector<uint8_t> bytes;
    if (property == kPropertyInputAvailable) {
        bytes.resize(sizeof inputAvailable_);
        std::memcpy(bytes.data(), &inputAvailable_, sizeof inputAvailable_);
    } else if (Property* p = find(property)) {
        bytes = p->value;
    } else if (property == kPropertyCategory) {
        uint32_t category = kCategorySoloAmbient;  // the platform's default
        bytes.resize(sizeof category);
        std::memcpy(bytes.data(), &category, sizeof category);
    } else {
        return kUnknownProperty;
    }
    // On entry size is the room in value, on success the bytes written. A buffer that is too small
    // leaves both untouched.
    if (*size < bytes.size()) return kBadPropertySize;
    std::memcpy(value, bytes.data(), bytes.size());
    *size = static_cast<uint32_t>(bytes.size());
    return kNoError;
}

int32_t Session::setActive(bool active) {
    std::lock_guard lock(mutex_);
    calls_.push_back({"setActive", 0, {static_cast<uint8_t>(active)}});
    active_ = active;
    return kNoError;
}

bool Session::active() const {
    std::lock_guard lock(mutex_);
    return active_;
}

std::vector<Session::Call> Session::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

void Session::raiseInterruption(uint32_t state) {
    InterruptionListener listener;
    void* data;
    {
        std::lock_guard lock(mutex_);
        listener = interruption_;
        data = interruptionData_;
    }
    // Called without the lock, as mutex_ is not recursive and a listener that calls back into the
    // session would deadlock.
    if (listener) listener(data, state);
}

void Session::raiseInputAvailable(uint32_t available) {
    std::vector<Listener> told;
    {
        std::lock_guard lock(mutex_);
        // Stored before anyone is told, so a listener that queries the property already gets the
        // new value.
        inputAvailable_ = available;
        for (const Listener& l : listeners_)
            if (l.property == kPropertyInputAvailable) told.push_back(l);
    }
    // The value pointer refers to this function's parameter, so a listener must copy it before
    // returning.
    for (const Listener& l : told) l.fn(l.clientData, kPropertyInputAvailable, sizeof available, &available);
}

void Session::reset() {
    std::lock_guard lock(mutex_);
    listeners_.clear();
    inputAvailable_ = 0;
    // Lets initialize succeed again with a new listener.
    initialized_ = false;
    active_ = false;
    interruption_ = nullptr;
    interruptionData_ = nullptr;
    properties_.clear();
    calls_.clear();
}

}  // namespace audio
