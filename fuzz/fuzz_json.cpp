// JSON reader: any input either fails cleanly or gives a value that writes
// and reads back to an equal value.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/foundation/Json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Error error;
    Value v = parseJson(std::string_view(reinterpret_cast<const char*>(data), size), &error);
    if (v.isAbsent()) {
        if (error.domain().empty()) __builtin_trap();
        return 0;
    }
    Error writeError;
    const std::string text = toJson(v, {}, &writeError);
    if (text.empty()) __builtin_trap();
    Value again = parseJson(text);
    if (!(again == v)) __builtin_trap();
    (void)v.description();
    return 0;
}
