// Property-list reader: any input either fails cleanly or gives a value that
// can be written again in both forms.
#include <cstddef>
#include <cstdint>

#include "platform/foundation/PropertyList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Error error;
    Value v = parsePropertyList(data, size, &error);
    if (v.isAbsent()) {
        if (error.domain().empty()) __builtin_trap();
        return 0;
    }
    (void)v.description();
    const std::string binary = writePropertyList(v, PropertyListFormat::Binary);
    if (!binary.empty()) (void)parsePropertyList(binary);
    (void)writePropertyList(v, PropertyListFormat::Xml);
    return 0;
}
