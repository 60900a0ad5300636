#pragma once
// Small extensions of the collections: repeated keys kept side by side in one
// dictionary ("A:0", "A:1", ...), deep copies of nested dictionaries and
// lists, an in-place shuffle, and a stored value read as a 64-bit number.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/foundation/Value.h"

class KTDuplicateKeys {
public:
    // Stores value under "key:N" for the first N from 0 that holds nothing
    // yet; the bare key is never stored. An absent value removes the entry
    // under the bare key, if any, and stores nothing.
    static void setValueForDuplicateKey(Dictionary& dictionary, const Value& value, std::string_view key);
    // The part of a stored key before its first ":" (the whole key without one).
    static std::string duplicateKeyGetOriginalKey(std::string_view storedKey);
};

class KTCollectionExtras {
public:
    // A new plain dictionary: nested dictionaries (records included) and
    // lists are copied all the way down; every other value is shared.
    static std::shared_ptr<OrderedDictionary> deepCopyDictFromDict(const Dictionary& source);
    static ValueArrayPtr deepCopyArrayFromArray(const ValueArray& source);
    // Shuffles in place with random_below.
    static void shuffle(ValueArray& array);
    // A uniform draw from 0..n-1 from the random source; 0 for n <= 1.
    static unsigned random_below(unsigned n);
    // Where the draws come from: 32 random bits a call. The toolkit's
    // utilities install their replaceable source here when linked; without
    // one the system's random() stands.
    using RandomBits = uint32_t (*)();
    static void setRandomBits(RandomBits source);
};

// A number itself; text's leading decimal integer as a 64-bit number (0 when
// it has none); absent for anything else.
Value getAsNumberLongLong(const Value& value);
// The leading decimal integer of text: optional white space and sign, then
// digits; 0 when there are none; saturates at the 64-bit range.
long long leadingLongLong(std::string_view text);
