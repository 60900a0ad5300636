#pragma once
// Property lists (XML and binary) to and from Value, over libplist.

#include <cstddef>
#include <string>

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

enum class PropertyListFormat { Xml, Binary };

// Reads an XML or binary property list (recognised by its content).
// Integers come back as signed 64-bit integers, reals as reals, booleans
// as booleans; dictionaries keep the file's order. Malformed data: absent,
// and *error (domain kPropertyListErrorDomain) says why.
Value parsePropertyList(const void* data, size_t size, Error* error = nullptr,
                        PropertyListFormat* format = nullptr);
inline Value parsePropertyList(const std::string& data, Error* error = nullptr,
                               PropertyListFormat* format = nullptr) {
    return parsePropertyList(data.data(), data.size(), error, format);
}

// Writes a property list. Number keys are written as their text. Absent,
// null, objects and closures have no property-list form: the result is
// empty and *error says which.
std::string writePropertyList(const Value& value, PropertyListFormat format, Error* error = nullptr);
