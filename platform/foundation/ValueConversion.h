/*
 * A chain of compile-time type tests selects one conversion per C++ type. The first match wins, so
 * narrower tests have to stay above broader ones. fromValue maps onto the reads of Value and
 * toValue onto its constructors, with small traits recognising smart pointers for both.
 */
#pragma once
// Conversions between Value and the plain C++ types that handlers and
// properties declare. Reads are lenient, as the client reads replies: a
// number sent as text converts, a missing value gives zero / empty / null.

#include <memory>
#include <string>
#include <type_traits>

#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"

namespace value_conversion {

template <class T>
struct IsSharedPtr : std::false_type {};
template <class T>
struct IsSharedPtr<std::shared_ptr<T>> : std::true_type {};
template <class T>
struct IsWeakPtr : std::false_type {};
template <class T>
struct IsWeakPtr<std::weak_ptr<T>> : std::true_type {};

}  // namespace value_conversion

template <class T>
T fromValue(const Value& v) {
    using U = std::remove_cvref_t<T>;
    if constexpr (std::is_same_v<U, Value>) {
        return v;
    } else if constexpr (std::is_same_v<U, bool>) {
        // bool is an integral type too; placed below the integer tests it would go through
        // longValue instead.
        return v.boolValue();
    } else if constexpr (std::is_integral_v<U> && sizeof(U) <= sizeof(int) && std::is_signed_v<U>) {
        return static_cast<U>(v.intValue());
    } else if constexpr (std::is_integral_v<U>) {
        // Takes unsigned and 64-bit types: with a 32-bit int, 3000000000 read into an unsigned
        // survives here, where intValue would clamp it to 2147483647.
        return static_cast<U>(v.longValue());
    } else if constexpr (std::is_floating_point_v<U>) {
        return static_cast<U>(v.doubleValue());
    } else if constexpr (std::is_same_v<U, std::string>) {
        return v.stringValue();
    } else if constexpr (std::is_same_v<U, DictionaryPtr>) {
        // Has to precede the general shared pointer branch, which would look for an Object in the
        // value.
        return v.asDictionary();
    } else if constexpr (std::is_same_v<U, ValueArrayPtr>) {
        return v.asArray();
    } else if constexpr (value_conversion::IsSharedPtr<U>::value) {
        return std::dynamic_pointer_cast<typename U::element_type>(v.asObject());
    } else if constexpr (value_conversion::IsWeakPtr<U>::value) {
        // The weak pointer does not keep the object alive; the value or another owner has to.
        return std::dynamic_pointer_cast<typename U::element_type>(v.asObject());
    } else {
        static_assert(sizeof(U) == 0, "no conversion from Value to this type");
    }
}

template <class T>
Value toValue(T&& x) {
    using U = std::remove_cvref_t<T>;
    if constexpr (std::is_same_v<U, Value>) {
        return std::forward<T>(x);
    } else if constexpr (value_conversion::IsSharedPtr<U>::value) {
        if constexpr (std::is_base_of_v<Object, typename U::element_type>) {
            // A null pointer becomes an absent value, matching an expired weak pointer below.
            if (!x) return Value();
            return Value(ObjectPtr(x));
        } else {
            return Value(std::forward<T>(x));
        }
    } else if constexpr (value_conversion::IsWeakPtr<U>::value) {
        // A reference that has gone reads as absent.
        auto locked = x.lock();
        if (!locked) return Value();
        return Value(ObjectPtr(std::move(locked)));
    } else {
        // The argument type picks the constructor: a float gives a value with isFloat() true, a
        // double does not.
        return Value(std::forward<T>(x));
    }
}
