/*
 * Keeps observers in one mutex-guarded list and delivers posts to them. An observer is shared by
 * the list, the snapshot a post takes and any call queued on the main run loop, so it outlives its
 * removal; an atomic flag tells those holders to skip it. The mutex covers only work on the list.
 * Callbacks run after it is released, so they may add, remove or post without deadlock.
 */
#include "platform/foundation/NotificationCenter.h"

#include <algorithm>
#include <atomic>

#include "platform/foundation/RunLoop.h"

struct NotificationCenter::Observer {
    ObserverId id;
    std::string name;
    Callback callback;
    Delivery delivery;
    // Written under the mutex but read without it during delivery, hence atomic. It never goes
    // back to false.
    std::atomic<bool> removed{false};
};

NotificationCenter& NotificationCenter::defaultCenter() {
    static NotificationCenter* center = new NotificationCenter();   // used until exit
    return *center;
}

NotificationCenter::NotificationCenter() = default;
NotificationCenter::~NotificationCenter() = default;

ObserverId NotificationCenter::addObserver(std::string_view name, Callback callback, Delivery delivery) {
    if (callback.isEmpty() || !checkHandler(callback, "addObserver")) return 0;
    auto observer = std::make_shared<Observer>();
    observer->name = std::string(name);
    observer->callback = std::move(callback);
    observer->delivery = delivery;
    std::lock_guard lock(mutex_);
    // Ids are handed out under the lock and start at 1, so they are unique and 0 stays free to
    // mean refusal.
    observer->id = nextId_++;
    observers_.push_back(observer);
    return observer->id;
}

ObserverId NotificationCenter::addObserver(const ObjectPtr& target, std::string handler, std::string_view name,
                                           Delivery delivery) {
    if (!target) return 0;
    return addObserver(name, Callback(target, std::move(handler)), delivery);
}

void NotificationCenter::removeObserver(ObserverId id) {
    // Declared before the lock, so it is destroyed after the unlock: dropping the last reference
    // destroys the callback, and code run by that must not meet the held, non-recursive mutex.
    std::shared_ptr<Observer> dropped;
    std::lock_guard lock(mutex_);
    auto it = std::find_if(observers_.begin(), observers_.end(), [&](const auto& o) { return o->id == id; });
    if (it == observers_.end()) return;
    (*it)->removed = true;
    dropped = std::move(*it);
    observers_.erase(it);
}

void NotificationCenter::removeObserver(const Object* target, std::string_view name) {
    std::vector<std::shared_ptr<Observer>> dropped;
    std::lock_guard lock(mutex_);
    // The stable partition leaves the remaining observers in the order they were added, which is
    // the order post() calls them in.
    auto keep = std::stable_partition(observers_.begin(), observers_.end(), [&](const auto& o) {
        bool match = o->callback.matches(target) && (name.empty() || o->name == name);
        return !match;
    });
    for (auto it = keep; it != observers_.end(); ++it) {
        (*it)->removed = true;
        dropped.push_back(std::move(*it));
    }
    observers_.erase(keep, observers_.end());
}

void NotificationCenter::post(std::string_view name, const Value& userInfo, const Value& sender) {
    std::vector<std::shared_ptr<Observer>> matching;
    std::vector<std::shared_ptr<Observer>> gone;   // released after the lock
    {
        std::lock_guard lock(mutex_);
        // Observers whose target has gone are dropped on the way.
        auto keep = std::stable_partition(observers_.begin(), observers_.end(),
                                          [](const auto& o) { return o->callback.isValid(); });
        for (auto it = keep; it != observers_.end(); ++it) {
            (*it)->removed = true;
            gone.push_back(std::move(*it));
        }
        observers_.erase(keep, observers_.end());
        for (const auto& o : observers_) {
            // A post with an empty name reaches only the observers registered with an empty name.
            if (o->name.empty() || o->name == name) matching.push_back(o);
        }
    }
    if (matching.empty()) return;
    const bool onMain = RunLoop::isMainThread();
    const Value nameValue(name);
    for (const auto& o : matching) {
        // An earlier callback in this loop, or another thread, may have removed the observer since
        // the snapshot was taken.
        if (o->removed) continue;
        if (o->delivery == Delivery::MainThread && !onMain) {
            // The lambda captures by value because post() may have returned before it runs, and it
            // tests the flag again because removal can happen while it waits.
            RunLoop::main().post([o, userInfo, nameValue, sender] {
                if (!o->removed) o->callback.call(userInfo, nameValue, sender);
            });
        } else {
            o->callback.call(userInfo, nameValue, sender);
        }
    }
}

size_t NotificationCenter::observerCount(std::string_view name) const {
    std::lock_guard lock(mutex_);
    // Exact names only: with one observer of "A" and one with an empty name, the count for "A" is
    // 1 although post("A") calls both.
    return static_cast<size_t>(std::count_if(observers_.begin(), observers_.end(), [&](const auto& o) {
        return o->name == name && o->callback.isValid();
    }));
}

void NotificationCenter::removeAll() {
    std::vector<std::shared_ptr<Observer>> dropped;
    std::lock_guard lock(mutex_);
    for (auto& o : observers_) o->removed = true;
    dropped.swap(observers_);
}

