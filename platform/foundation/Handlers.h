#pragma once
// Handler tables: the handler texts a class answers and the members they
// call, declared once beside the class's definition (in its .cpp):
//
//   XR_HANDLERS(XRHomeLayer,
//       XR_HANDLER("identifier:refreshWall:", identifierRefreshWall),
//       XR_HANDLER("onClose", close))
//
// A member takes any number of parameters of a type ValueConversion.h
// converts (Value, numbers, text, object pointers) and returns void, Value or
// a convertible type. Lookup (Object::respondsTo / perform) walks the base
// classes, so a subclass answers its bases' handlers and may replace them by
// declaring the same text. Members should not be overloaded. The table
// stands at global scope (name a class in a namespace with its namespace).

#include <cstddef>
#include <span>
#include <tuple>
#include <type_traits>
#include <utility>

#include "platform/foundation/Object.h"
#include "platform/foundation/ValueConversion.h"

namespace handler_detail {

template <class M>
struct MemberTraits;
template <class C, class R, class... A>
struct MemberTraits<R (C::*)(A...)> {
    using Class = C;
    using Result = R;
    using Args = std::tuple<A...>;
};
template <class C, class R, class... A>
struct MemberTraits<R (C::*)(A...) const> : MemberTraits<R (C::*)(A...)> {};
template <class C, class R, class... A>
struct MemberTraits<R (C::*)(A...) noexcept> : MemberTraits<R (C::*)(A...)> {};
template <class C, class R, class... A>
struct MemberTraits<R (C::*)(A...) const noexcept> : MemberTraits<R (C::*)(A...)> {};

inline const Value& argAt(std::span<const Value> args, size_t i) {
    static const Value absent;
    return i < args.size() ? args[i] : absent;
}

// A Value parameter binds to the argument itself; others get a converted copy.
template <class P>
decltype(auto) argAs(const Value& v) {
    using U = std::remove_cvref_t<P>;
    if constexpr (std::is_same_v<U, Value>) {
        return (v);
    } else {
        return fromValue<U>(v);
    }
}

template <auto Member, class Tuple, size_t... I>
Value call(Object& target, std::span<const Value> args, std::index_sequence<I...>) {
    using Traits = MemberTraits<decltype(Member)>;
    auto& self = static_cast<typename Traits::Class&>(target);
    if constexpr (std::is_void_v<typename Traits::Result>) {
        (self.*Member)(argAs<std::tuple_element_t<I, Tuple>>(argAt(args, I))...);
        return Value();
    } else {
        return toValue((self.*Member)(argAs<std::tuple_element_t<I, Tuple>>(argAt(args, I))...));
    }
}

template <auto Member>
Value invoke(Object& target, std::span<const Value> args) {
    using Args = typename MemberTraits<decltype(Member)>::Args;
    return call<Member, Args>(target, args, std::make_index_sequence<std::tuple_size_v<Args>>{});
}

}  // namespace handler_detail

#define XR_HANDLER(text, member) \
    ::HandlerEntry { text, &::handler_detail::invoke<&Self::member> }

// A class without its own XR_OBJECT line would hand its table to its base
// class (every instance of the base would then answer the subclass's
// handlers): that is refused here.
#define XR_HANDLERS(Class, ...)                                                       \
    static_assert(std::is_same_v<Class::Self, Class>,                                 \
                  "XR_HANDLERS(" #Class "): the class needs its own XR_OBJECT line"); \
    template <>                                                                       \
    struct XrClassAccess<Class> {                                                     \
        using Self = Class;                                                           \
        static inline const ::HandlerEntry handlers[] = {__VA_ARGS__};                \
        static inline const bool attached =                                           \
            (::ClassRegistry::attachHandlers(Class::staticClassInfoMutable(), handlers), \
             true);                                                                   \
    };                                                                                \
    static_assert(true, "")
