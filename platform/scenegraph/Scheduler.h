#pragma once
// The engine's scheduler: per-frame update handlers by priority and timed
// handlers (interval, repeat count, delay), each owned by a target. The
// director's frame drives it with the frame's delta time; tests call
// update() with explicit deltas.

#include <climits>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class Object;

namespace sg {

using SchedulerFn = std::function<void(float dt)>;

class Scheduler {
public:
    static constexpr unsigned kRepeatForever = UINT_MAX - 1;
    static constexpr int kPrioritySystem = INT_MIN;

    Scheduler();
    ~Scheduler();
    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;

    // A target is identified by its address; when a weak reference is given
    // the target is kept alive while its handler runs and skipped once gone.
    // Scheduling an existing key again updates its interval only.
    void schedule(const void* target, std::weak_ptr<Object> ref, std::string key, SchedulerFn fn,
                  float interval, unsigned repeat = kRepeatForever, float delay = 0,
                  bool paused = false);
    // Called every frame, lower priorities first, equal priorities in order
    // of scheduling. A second call for the same target is ignored.
    void scheduleUpdate(const void* target, std::weak_ptr<Object> ref, int priority, SchedulerFn fn,
                        bool paused = false);
    void unschedule(const void* target, std::string_view key);
    void unscheduleUpdate(const void* target);
    void unscheduleAllForTarget(const void* target);
    // Everything but the system-priority updates (the action manager).
    void unscheduleAll();
    bool isScheduled(const void* target, std::string_view key) const;

    void pauseTarget(const void* target);
    void resumeTarget(const void* target);
    bool isTargetPaused(const void* target) const;

    float timeScale() const { return timeScale_; }
    void setTimeScale(float s) { timeScale_ = s; }

    // One frame. Handlers added during the frame start with the next one;
    // handlers removed during the frame are not called again.
    void update(float dt);

private:
    struct Timer;
    struct Target;
    Target* find(const void* target) const;
    Target& findOrAdd(const void* target, const std::weak_ptr<Object>& ref, bool paused);
    void purge();

    std::vector<std::unique_ptr<Target>> targets_;
    std::unordered_map<const void*, Target*> index_;
    std::vector<Target*> updates_;  // sorted by priority, stable
    float timeScale_ = 1;
    bool updating_ = false;
    bool dirty_ = false;
};

// The process's scheduler and action manager (the director drives them).
Scheduler& sharedScheduler();
class ActionManager;
ActionManager& sharedActionManager();

}  // namespace sg
