/*
 * Calls per-frame update functions in priority order, then timers, for targets identified by
 * address. Targets are owned by targets_, while index_ and updates_ hold raw pointers to them.
 * Removal during an update just marks entries dead or clears their update flag, and purge() frees
 * them when the outermost update ends; outside an update it runs at once. This lets a callback
 * schedule or unschedule anything, itself included, without breaking the loops.
 */
#include "platform/scenegraph/Scheduler.h"

#include <algorithm>

#include "platform/foundation/Object.h"
#include "platform/scenegraph/ActionManager.h"

namespace sg {

struct Scheduler::Timer {
    std::string key;
    SchedulerFn fn;
    float interval = 0;
    float elapsed = 0;
    // Counts the runs after the first, so 0 fires once.
    unsigned repeat = kRepeatForever;
    float delay = 0;
    bool useDelay = false;
    unsigned executed = 0;
    bool dead = false;
};

struct Scheduler::Target {
    const void* key = nullptr;
    std::weak_ptr<Object> ref;
    // Tells a target that never had an owning object from one whose object has since been
    // destroyed; the latter must not be called.
    bool hasRef = false;
    bool paused = false;
    std::vector<std::unique_ptr<Timer>> timers;
    bool hasUpdate = false;
    int priority = 0;
    SchedulerFn updateFn;
    bool dead = false;
};

Scheduler::Scheduler() = default;
Scheduler::~Scheduler() = default;

Scheduler::Target* Scheduler::find(const void* target) const {
    auto it = index_.find(target);
    // A target marked dead counts as absent, even though it stays in index_ until the purge.
    return it == index_.end() || it->second->dead ? nullptr : it->second;
}

// The paused argument applies to new and revived targets; a live one keeps its current state.
Scheduler::Target& Scheduler::findOrAdd(const void* target, const std::weak_ptr<Object>& ref,
                                        bool paused) {
    auto it = index_.find(target);
    if (it != index_.end()) {
        Target* t = it->second;
        if (t->dead) {  // removed earlier in this frame: revive with fresh state
            t->dead = false;
            t->paused = paused;
            t->ref = ref;
            t->hasRef = !ref.expired();
        }
        return *t;
    }
    auto t = std::make_unique<Target>();
    t->key = target;
    t->ref = ref;
    t->hasRef = !ref.expired();
    t->paused = paused;
    Target* raw = t.get();
    // Targets are held by unique_ptr, so the raw pointers stay valid when this vector grows.
    targets_.push_back(std::move(t));
    index_[target] = raw;
    return *raw;
}

void Scheduler::schedule(const void* target, std::weak_ptr<Object> ref, std::string key,
                         SchedulerFn fn, float interval, unsigned repeat, float delay, bool paused) {
    if (!target || !fn) return;
    Target& t = findOrAdd(target, ref, paused);
    for (auto& timer : t.timers) {
        if (!timer->dead && timer->key == key) {
            // Scheduling a live key again changes the interval alone: the old callback, repeat
            // count, delay and elapsed time stay.
            timer->interval = interval;
            return;
        }
    }
    auto timer = std::make_unique<Timer>();
    timer->key = std::move(key);
    timer->fn = std::move(fn);
    timer->interval = interval;
    timer->repeat = repeat;
    timer->delay = delay;
    timer->useDelay = delay > 0;
    t.timers.push_back(std::move(timer));
}

void Scheduler::scheduleUpdate(const void* target, std::weak_ptr<Object> ref, int priority,
                               SchedulerFn fn, bool paused) {
    if (!target || !fn) return;
    Target& t = findOrAdd(target, ref, paused);
    // A second call leaves the existing function and priority as they are; unschedule first to
    // change them.
    if (t.hasUpdate) return;
    t.hasUpdate = true;
    t.priority = priority;
    t.updateFn = std::move(fn);
    // A target unscheduled during this update may still be listed: drop it
    // before finding its place, so the place stays valid.
    updates_.erase(std::remove(updates_.begin(), updates_.end(), &t), updates_.end());
    // Equal priorities keep the order of scheduling: inserting 0 into 0, 0, 5 puts it third.
    auto pos = std::upper_bound(updates_.begin(), updates_.end(), priority,
                                [](int p, const Target* e) { return p < e->priority; });
    updates_.insert(pos, &t);
}

void Scheduler::unschedule(const void* target, std::string_view key) {
    Target* t = find(target);
    if (!t) return;
    for (size_t i = 0; i < t->timers.size(); ++i) {
        if (!t->timers[i]->dead && t->timers[i]->key == key) {
            t->timers[i]->dead = true;
            dirty_ = true;
            break;
        }
    }
    // During an update the entry stays in place, because update() is walking these containers by
    // index and raw pointer.
    if (!updating_) purge();
}

void Scheduler::unscheduleUpdate(const void* target) {
    Target* t = find(target);
    if (!t || !t->hasUpdate) return;
    t->hasUpdate = false;
    dirty_ = true;
    if (!updating_) purge();
}

void Scheduler::unscheduleAllForTarget(const void* target) {
    Target* t = find(target);
    if (!t) return;
    for (auto& timer : t->timers) timer->dead = true;
    t->hasUpdate = false;
    t->dead = true;
    dirty_ = true;
    if (!updating_) purge();
}

void Scheduler::unscheduleAll() {
    for (auto& t : targets_) {
        // A target with a system-priority update loses its timers but keeps that update, so the
        // action manager goes on running.
        if (t->hasUpdate && t->priority == kPrioritySystem) {
            for (auto& timer : t->timers) timer->dead = true;
            continue;
        }
        for (auto& timer : t->timers) timer->dead = true;
        t->hasUpdate = false;
        t->dead = true;
    }
    dirty_ = true;
    if (!updating_) purge();
}

// Looks at keyed timers only; a per-frame update is not reported.
bool Scheduler::isScheduled(const void* target, std::string_view key) const {
    Target* t = find(target);
    if (!t) return false;
    for (auto& timer : t->timers)
        if (!timer->dead && timer->key == key) return true;
    return false;
}

void Scheduler::pauseTarget(const void* target) {
    // A paused target gathers no elapsed time, so its timers resume where they stopped. The flag
    // is lost if the target is purged.
    if (Target* t = find(target)) t->paused = true;
}
void Scheduler::resumeTarget(const void* target) {
    if (Target* t = find(target)) t->paused = false;
}
bool Scheduler::isTargetPaused(const void* target) const {
    Target* t = find(target);
    return t && t->paused;
}

void Scheduler::purge() {
    if (!dirty_) return;
    dirty_ = false;
    for (auto& t : targets_) {
        auto& ts = t->timers;
        ts.erase(std::remove_if(ts.begin(), ts.end(), [](auto& x) { return x->dead; }), ts.end());
        // A target with neither timers nor an update has nothing left to run, so it goes too.
        if (ts.empty() && !t->hasUpdate) t->dead = true;
    }
    // Must come before the targets are freed, since updates_ points into them.
    updates_.erase(std::remove_if(updates_.begin(), updates_.end(),
                                  [](Target* t) { return t->dead || !t->hasUpdate; }),
                   updates_.end());
    for (auto it = targets_.begin(); it != targets_.end();) {
        if ((*it)->dead) {
            // The key is read from the target, so the index entry goes first.
            index_.erase((*it)->key);
            it = targets_.erase(it);
        } else {
            ++it;
        }
    }
}

void Scheduler::update(float dt) {
    dt *= timeScale_;
    // A callback may call update() again; only the outermost call may purge, as the outer loops
    // still hold pointers.
    bool outer = !updating_;
    updating_ = true;

    // Handlers can change updates_, so a copy is walked. An update added meanwhile first runs on
    // the next call, and one removed is caught by the checks below.
    std::vector<Target*> ups = updates_;
    for (Target* t : ups) {
        if (t->dead || !t->hasUpdate || t->paused) continue;
        // Keeps the object alive until its handler returns, even if the handler drops the last
        // other reference.
        std::shared_ptr<Object> hold;
        if (t->hasRef) {
            hold = t->ref.lock();
            if (!hold) continue;
        }
        SchedulerFn fn = t->updateFn;  // the handler may unschedule itself
        fn(dt);
    }

    // Counted after the updates have run, so targets they added take part in this pass; targets
    // added by timers wait for the next one.
    size_t nTargets = targets_.size();
    for (size_t ti = 0; ti < nTargets; ++ti) {
        Target* t = targets_[ti].get();
        // Fixed up front so that a timer added by a callback does not run in the same pass.
        size_t nTimers = t->timers.size();
        for (size_t i = 0; i < nTimers && i < t->timers.size(); ++i) {
            if (t->dead || t->paused) break;
            Timer* timer = t->timers[i].get();
            if (timer->dead) continue;
            std::shared_ptr<Object> hold;
            if (t->hasRef) {
                hold = t->ref.lock();
                if (!hold) break;
            }
            timer->elapsed += dt;
            bool fire = false;
            float arg = timer->elapsed;
            if (timer->useDelay) {
                if (timer->elapsed >= timer->delay) {
                    fire = true;
                    // The excess over the delay counts towards the first interval: a delay of 1
                    // reached at 1.2 leaves 0.2.
                    timer->elapsed -= timer->delay;
                    timer->useDelay = false;
                }
            } else if (timer->elapsed >= timer->interval) {
                fire = true;
                // The excess is dropped here, and the callback gets the full time: an interval of
                // 0.5 in steps of 0.2 fires at 0.6, passes 0.6 and restarts from 0.
                timer->elapsed = 0;
            }
            if (!fire) continue;
            bool last = false;
            if (timer->repeat != kRepeatForever) {
                ++timer->executed;
                // With repeat 2, executed reaches 3 on the third run, which is the last.
                last = timer->executed > timer->repeat;
            }
            SchedulerFn fn = timer->fn;
            if (last) {
                // Marked before the call, so the callback can schedule the same key again and get
                // a new timer.
                timer->dead = true;
                dirty_ = true;
            }
            fn(arg);
        }
    }

    if (outer) {
        updating_ = false;
        purge();
    }
}

Scheduler& sharedScheduler() {
    // Never deleted, so it can still be used during static destruction.
    static Scheduler* s = new Scheduler();
    // Runs once, on first use. The action manager is passed with an empty reference, so no object
    // lifetime is checked before it is called.
    static bool hooked = [] {
        // The action manager runs before every other update of the frame.
        s->scheduleUpdate(&sharedActionManager(), {}, Scheduler::kPrioritySystem,
                          [](float dt) { sharedActionManager().update(dt); });
        return true;
    }();
    (void)hooked;
    return *s;
}

ActionManager& sharedActionManager() {
    static ActionManager* m = new ActionManager();
    return *m;
}

}  // namespace sg
