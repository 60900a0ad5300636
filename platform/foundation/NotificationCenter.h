#pragma once
// Observers by name. A notification carries its name, the sender (any
// Value, often an object or a dictionary) and user info (usually a
// dictionary). Observers run on the posting thread, unless added with
// Delivery::MainThread: then they run on the main run loop (at once when
// posted on the main thread).
//
// An observer is a Callback called with (userInfo, name, sender), followed
// by the callback's own parameters; an observer whose target has gone is
// dropped. Observers added or removed while a notification is being
// delivered take effect for the next one (a removed observer is not called).

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Callback.h"
#include "platform/foundation/Value.h"

using ObserverId = uint64_t;   // 0 is never a valid id

class NotificationCenter {
public:
    enum class Delivery { PostingThread, MainThread };

    static NotificationCenter& defaultCenter();

    NotificationCenter();
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    // An empty name observes every notification. 0 (and a log line) when
    // the target does not answer the handler.
    ObserverId addObserver(std::string_view name, Callback callback, Delivery delivery = Delivery::PostingThread);
    ObserverId addObserver(const ObjectPtr& target, std::string handler, std::string_view name,
                           Delivery delivery = Delivery::PostingThread);
    void removeObserver(ObserverId id);
    // Every observation by this target (of this name, when one is given).
    void removeObserver(const Object* target, std::string_view name = {});

    void post(std::string_view name, const Value& userInfo = Value(), const Value& sender = Value());
    size_t observerCount(std::string_view name) const;
    void removeAll();

    struct Observer;

private:
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<Observer>> observers_;
    ObserverId nextId_ = 1;
};
