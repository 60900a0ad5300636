#pragma once
// JSON text to Value (simdjson) and Value to JSON text.

#include <string>
#include <string_view>

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

// Parses a JSON document. Objects become ordinary dictionaries in document
// order (a repeated key keeps its first place and its last value), integers
// stay integers (ones beyond 64 bits become reals), reals stay reals, null
// is the null marker. On malformed text: absent, and *error (if given) says
// why with domain kJsonErrorDomain.
Value parseJson(std::string_view text, Error* error = nullptr);

struct JsonWriteOptions {
    bool pretty = false;    // two-space indentation, one entry per line
    bool sortKeys = false;  // keys in byte order instead of insertion order
};

// Writes a Value as JSON. Text, numbers, booleans, null, arrays and
// dictionaries are written; a number key is written as its text. Absent,
// bytes, dates, objects, closures and non-finite reals cannot be: the result
// is empty and *error says which.
std::string toJson(const Value& value, const JsonWriteOptions& options = {}, Error* error = nullptr);
