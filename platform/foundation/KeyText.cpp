#include "platform/foundation/KeyText.h"

#include <unordered_map>

const Value& keyText(std::string_view key) {
    thread_local std::unordered_map<const char*, Value> keys;
    auto found = keys.find(key.data());
    if (found != keys.end() && found->second.asText() == key) return found->second;
    // Spellings in the program are a bounded set; keys passed from changing
    // buffers must not grow the table for good.
    if (keys.size() >= 4096) keys.clear();
    return keys.insert_or_assign(key.data(), Value(key)).first->second;
}
