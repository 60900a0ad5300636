#include "platform/foundation/Callback.h"

#include "platform/foundation/RunLoop.h"

Callback::Callback(std::weak_ptr<Object> target, std::string handler, Value parameters)
    : target_(std::move(target)), handler_(std::move(handler)), parameters_(std::move(parameters)) {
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
    if (function_ || targetIdentity_ != target || target_.expired()) return false;
    return handler.empty() || handler == handler_;
}

Value Callback::callWith(std::span<const Value> args) const {
    if (function_) {
        if (parameters_.isAbsent()) return function_(args);
        std::vector<Value> all(args.begin(), args.end());
        all.push_back(parameters_);
        return function_(all);
    }
    auto t = target_.lock();
    if (!t || handler_.empty()) return Value();
    if (parameters_.isAbsent()) return t->performWith(handler_, args);
    std::vector<Value> all(args.begin(), args.end());
    all.push_back(parameters_);
    return t->performWith(handler_, all);
}

void Callback::callOnMainWith(std::vector<Value> args) const {
    if (isEmpty()) return;
    RunLoop::main().post([self = *this, args = std::move(args)] { self.callWith(args); });
}
