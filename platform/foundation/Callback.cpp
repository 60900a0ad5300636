/*
 * Runs a callback through its closure or its weakly held target, at once or posted to the main run
 * loop, and keeps a table of delayed calls so they can be dropped by target. A delayed call enters
 * the table when scheduled and leaves it when it runs or when cancelPerforms sweeps it out. One
 * mutex guards the table and is not held while a handler runs.
 */
#include "platform/foundation/Callback.h"

#include <mutex>
#include <unordered_map>

#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"

Callback::Callback(std::weak_ptr<Object> target, std::string handler, Value parameters)
    : target_(std::move(target)), handler_(std::move(handler)), parameters_(std::move(parameters)) {
    // Stays null when the target has already gone, so matches() then refuses every real object.
    if (auto t = target_.lock()) targetIdentity_ = t.get();
}

bool Callback::isValid() const {
    if (function_) return true;
    return !handler_.empty() && !target_.expired();
}

bool Callback::canCall() const {
    if (function_) return true;
    auto t = target_.lock();
    return t && t->respondsTo(handler_);
}

bool Callback::matches(const Object* target, std::string_view handler) const {
    // The expired() test matters because a new object may be allocated at a dead target's address
    // and compare equal.
    if (function_ || targetIdentity_ != target || target_.expired()) return false;
    return handler.empty() || handler == handler_;
}

Value Callback::callWith(std::span<const Value> args) const {
    std::vector<Value> all;
    // With parameters p, a call with (a, b) passes [a, b, p]. `all` is declared outside this block
    // because args becomes a view into it.
    if (!parameters_.isAbsent()) {
        all.assign(args.begin(), args.end());
        all.push_back(parameters_);
        args = all;
    }
    if (function_) return guardedCall("(closure)", [&] { return function_(args); });
    auto t = target_.lock();   // kept alive during the call
    if (!t || handler_.empty()) return Value();
    Value result;
    t->performGuarded(handler_, args, &result);
    return result;
}

bool checkHandler(const Object* target, std::string_view handler, std::string_view where) {
    if (!target || target->respondsTo(handler)) return true;
    XR_LOG_ERROR("%@: %@ does not answer \"%@\"; not attached", std::string(where), target->className(),
                 std::string(handler));
    return false;
}

bool checkHandler(const Callback& callback, std::string_view where) {
    if (callback.isClosure()) return true;
    auto target = callback.target();
    if (!target) {
        XR_LOG_ERROR("%@: the target of \"%@\" has gone; not attached", std::string(where), callback.handler());
        return false;
    }
    return checkHandler(target.get(), callback.handler(), where);
}

// ---- delayed calls aimed at objects ---------------------------------------------------

namespace {
struct PendingPerforms {
    std::mutex mutex;
    std::unordered_map<TimerId, Callback> byId;
};
PendingPerforms& pendingPerforms() {
    static auto* p = new PendingPerforms();   // delayed calls may run until exit
    return *p;
}
}  // namespace

TimerId performAfterDelay(Callback callback, double seconds, std::vector<Value> args) {
    if (callback.isEmpty() || !checkHandler(callback, "performAfterDelay")) return 0;
    PendingPerforms& p = pendingPerforms();
    // The id is known only once after() returns, when the closure already exists, so both share
    // this cell, written and read under the mutex.
    auto idCell = std::make_shared<TimerId>(0);
    std::lock_guard lock(p.mutex);
    // The record is made under the lock that the call takes first, so the
    // call always finds (and drops) its own entry.
    TimerId id = RunLoop::main().after(seconds, [callback, args = std::move(args), idCell] {
        {
            std::lock_guard running(pendingPerforms().mutex);
            pendingPerforms().byId.erase(*idCell);
        }
        // Runs after the mutex is released, so a handler may itself schedule or cancel delayed
        // calls without deadlock.
        callback.callWith(args);
    });
    *idCell = id;
    p.byId.emplace(id, std::move(callback));
    return id;
}

size_t cancelPerforms(const Object* target, std::string_view handler) {
    if (!target) return 0;
    PendingPerforms& p = pendingPerforms();
    std::vector<TimerId> ids;
    {
        std::lock_guard lock(p.mutex);
        for (auto it = p.byId.begin(); it != p.byId.end();) {
            // Entries whose timer is no longer pending are erased whatever their target, such as
            // those cancelled by id directly on the run loop, but they are not counted.
            bool pending = RunLoop::main().isPending(it->first);
            if (pending && it->second.matches(target, handler)) ids.push_back(it->first);
            if (!pending || it->second.matches(target, handler)) it = p.byId.erase(it);
            else ++it;
        }
    }
    size_t cancelled = 0;
    // A call that starts after the lock is released may no longer be cancellable, so only
    // successful cancels count.
    for (TimerId id : ids) cancelled += RunLoop::main().cancel(id) ? 1 : 0;
    return cancelled;
}

void Callback::callOnMainWith(std::vector<Value> args) const {
    if (isEmpty()) return;
    RunLoop::main().post([self = *this, args = std::move(args)] { self.callWith(args); });
}
