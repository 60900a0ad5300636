// XML reader: any input either fails cleanly or gives balanced events.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/foundation/XmlReader.h"

// Parses the input while counting open elements, and traps when the events or the final result
// contradict each other.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    XmlReader reader;
    long depth = 0;
    reader.onStartElement = [&](const std::string&, const Value& attributes) {
        ++depth;
        if (!attributes.isDictionary()) __builtin_trap();
    };
    reader.onCharacters = [&](const std::string& text) {
        if (text.empty()) __builtin_trap();
    };
    reader.onEndElement = [&](const std::string&) {
        if (--depth < 0) __builtin_trap();
    };
    Error error;
    const bool ok = reader.parse(std::string_view(reinterpret_cast<const char*>(data), size), &error);
    // After a failure elements may still be open, so the count must be zero only on success; a
    // failure must name an error domain.
    if (ok && depth != 0) __builtin_trap();
    if (!ok && error.domain().empty()) __builtin_trap();
    return 0;
}
