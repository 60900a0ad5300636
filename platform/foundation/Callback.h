#pragma once
// A callback: (weak target, handler text, parameters) or a closure. Every
// listener, frame callback and load completion is one.
//
//   Callback done(self, "imageLoaded:params:", params);  // target held weakly
//   done.call(image);        // target->perform("imageLoaded:params:", image, params)
//   done.callOnMain(image);  // the same, posted to the main run loop
//   Callback([](const Value& image) { ... });             // or a closure
//
// The call's own arguments come first and the parameters last; a handler
// with fewer parameters ignores the surplus, so "refresh", "refresh:" (gets
// the first argument, or the parameters when called with none) and
// "loaded:params:" all work. A target that has gone makes the call a no-op
// that answers absent. A target that does not answer the handler makes it
// do nothing: the failure is logged with the handler's name, as is any other
// exception escaping a handler (guardedCall, Object.h).

#include <functional>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/foundation/Object.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Value.h"

class Callback {
public:
    using Function = std::function<Value(std::span<const Value> args)>;

    Callback() = default;
    Callback(std::weak_ptr<Object> target, std::string handler, Value parameters = Value());
    template <class T, class = std::enable_if_t<std::is_base_of_v<Object, T>>>
    Callback(const std::shared_ptr<T>& target, std::string handler, Value parameters = Value())
        : Callback(std::weak_ptr<Object>(std::static_pointer_cast<Object>(target)), std::move(handler),
                   std::move(parameters)) {}
    // A closure taking nothing, one Value, two Values, or the whole list of
    // arguments (std::span<const Value>); it may return void or Value.
    template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, Callback> &&
                                                !std::is_same_v<std::decay_t<F>, std::nullptr_t>>>
    Callback(F&& f) : function_(adapt(std::forward<F>(f))) {}

    bool isEmpty() const { return !function_ && handler_.empty(); }
    explicit operator bool() const { return !isEmpty(); }
    bool isClosure() const { return static_cast<bool>(function_); }
    // A closure, or a target that is still there.
    bool isValid() const;
    // A closure, or a target still there that answers the handler.
    bool canCall() const;

    ObjectPtr target() const { return target_.lock(); }
    const std::string& handler() const { return handler_; }
    const Value& parameters() const { return parameters_; }
    void setParameters(Value parameters) { parameters_ = std::move(parameters); }
    // True when this is the target callback (target, handler); a null
    // handler text matches any handler of that target.
    bool matches(const Object* target, std::string_view handler = {}) const;

    // Calls now, on this thread.
    Value callWith(std::span<const Value> args) const;
    Value call() const { return callWith({}); }
    template <class... A>
    Value call(A&&... args) const {
        const Value values[] = {Value(std::forward<A>(args))...};
        return callWith(std::span<const Value>(values, sizeof...(A)));
    }
    // Posts the call to the main run loop (also when already on the main thread).
    void callOnMainWith(std::vector<Value> args) const;
    template <class... A>
    void callOnMain(A&&... args) const {
        callOnMainWith(std::vector<Value>{Value(std::forward<A>(args))...});
    }

private:
    template <class F>
    static Function adapt(F&& f) {
        using D = std::decay_t<F>;
        if constexpr (std::is_invocable_v<D&, std::span<const Value>>) {
            return wrap<D, 3>(std::forward<F>(f));
        } else if constexpr (std::is_invocable_v<D&, const Value&, const Value&>) {
            return wrap<D, 2>(std::forward<F>(f));
        } else if constexpr (std::is_invocable_v<D&, const Value&>) {
            return wrap<D, 1>(std::forward<F>(f));
        } else {
            static_assert(std::is_invocable_v<D&>, "a callback closure takes (), (Value), (Value, Value) or (span<const Value>)");
            return wrap<D, 0>(std::forward<F>(f));
        }
    }
    template <class D, int Arity, class F>
    static Function wrap(F&& f) {
        return [fn = D(std::forward<F>(f))](std::span<const Value> args) mutable -> Value {
            auto arg = [&](size_t i) { return i < args.size() ? args[i] : Value(); };
            auto invoke = [&]() -> decltype(auto) {
                if constexpr (Arity == 3) return fn(args);
                else if constexpr (Arity == 2) return fn(arg(0), arg(1));
                else if constexpr (Arity == 1) return fn(arg(0));
                else return fn();
            };
            using R = decltype(invoke());
            if constexpr (std::is_void_v<R>) {
                invoke();
                return Value();
            } else {
                return Value(invoke());
            }
        };
    }

    std::weak_ptr<Object> target_;
    const Object* targetIdentity_ = nullptr;   // for matches(); never dereferenced
    std::string handler_;
    Value parameters_;
    Function function_;
};

// Attach-time check of a handler text: true for a closure or a target that
// answers the handler; otherwise logs "<where>: <class> does not answer
// <handler>" and answers false, so that a misspelt handler is refused where
// it is attached instead of failing at the first call.
bool checkHandler(const Object* target, std::string_view handler, std::string_view where);
bool checkHandler(const Callback& callback, std::string_view where);

// Delayed calls aimed at an object, on the main run loop. The target is
// held weakly: once it has gone the call does nothing. The call gets args,
// then the callback's parameters. 0 (and a log line) when the target does
// not answer the handler. Cancel one call with RunLoop::main().cancel(id).
TimerId performAfterDelay(Callback callback, double seconds, std::vector<Value> args = {});
// Drops every pending delayed call aimed at the target (of that handler,
// when one is given); answers how many were dropped.
size_t cancelPerforms(const Object* target, std::string_view handler = {});
