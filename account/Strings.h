#pragma once
// String tables: `"key" = "value";` lines in UTF-8, with /* */ and // comments and the
// escapes \" \\ \n \t \r and \Uxxxx.
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/foundation/Error.h"

namespace account {

using StringTable = std::unordered_map<std::string, std::string>;

// Nothing, with an error naming the line, when the text is not a string table.
std::optional<StringTable> parseStringTable(std::string_view text, Error* error = nullptr);
std::optional<StringTable> readStringTable(const std::string& path, Error* error = nullptr);

}  // namespace account
