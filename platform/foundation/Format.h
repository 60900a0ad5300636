#pragma once
// printf-style text formatting over Values.
//
//   stringWithFormat("%@ has %d item%s", name, count, count == 1 ? "" : "s")
//
// Supported: flags (- + space # 0 '), width and precision (digits, * and
// *N$), length modifiers (hh h l ll q L z j t), conversions d i u o x X c C
// s S @ f F e E g G a A p %, and positional arguments "%1$d". "%@" prints
// any Value's description. Every argument is checked against its
// conversion (an integer for %d, a real or integer for %f, text for %s, ...);
// a mismatch, a missing argument, a mix of positional and sequential
// arguments or "%n" is refused: the result is empty and *error says why
// (without an error to fill, the refusal is logged as a warning).
// Extra arguments are ignored (a translation may leave one out).

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

inline constexpr const char* kFormatErrorDomain = "Format";

std::string formatValues(std::string_view format, const Value* args, size_t count, Error* error = nullptr);

inline std::string formatValues(std::string_view format, std::initializer_list<Value> args, Error* error = nullptr) {
    return formatValues(format, args.begin(), args.size(), error);
}

template <class... Args>
std::string stringWithFormat(std::string_view format, const Args&... args) {
    const Value values[] = {Value(args)..., Value()};
    return formatValues(format, values, sizeof...(Args));
}
