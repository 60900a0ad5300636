#pragma once
// Small value rules the shell applies in several places: version texts
// compared as numbers, and the server's sound volumes.

#include <cstdint>
#include <string_view>

#include "platform/foundation/Value.h"

namespace shell {

// A numeric string comparison: runs of digits compare by their value, other
// characters one by one ("1.10" > "1.9", "2" < "10"). Negative, 0 or positive.
int compareNumeric(std::string_view a, std::string_view b);

// A volume the server sends as a number or a numeric text, clamped to 0..100
// (a negative value is 0, a larger one 100, anything unreadable 0).
uint32_t serverVolume(const Value& value);

}  // namespace shell
