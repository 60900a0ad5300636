/*
 * Keeps several values for one name in a dictionary, deep-copies nested containers, shuffles lists
 * and parses leading integers. The two copy functions call each other through deepCopyOf, so a
 * dictionary inside a list inside a dictionary is rebuilt at each level. shuffle takes its draws
 * from random_below, which reads the shared randomBits pointer; that pointer is atomic, so it can
 * be replaced while other threads draw.
 */
#include "framework/ui/data/KTCollectionExtras.h"

#include <atomic>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <string>
#include <utility>

void KTDuplicateKeys::setValueForDuplicateKey(Dictionary& dictionary, const Value& value, std::string_view key) {
    if (value.isAbsent()) {
        dictionary.removeObjectForKey(Value(key));
        return;
    }
    const std::string base = std::string(key) + ":";
    // Probing restarts at 0 on each call, so a gap is filled first: with "A:0" removed and "A:1"
    // present, the next value lands in "A:0", numbered ahead of the older one.
    for (unsigned long n = 0;; ++n) {
        Value candidate(base + std::to_string(n));
        if (dictionary.objectForKey(candidate).isAbsent()) {
            dictionary.setObjectForKey(candidate, value);
            return;
        }
    }
}

std::string KTDuplicateKeys::duplicateKeyGetOriginalKey(std::string_view storedKey) {
    return std::string(storedKey.substr(0, storedKey.find(':')));
}

namespace {

// The recursion ends only at values that are not containers, so a container must not hold itself,
// directly or deeper down.
Value deepCopyOf(const Value& v) {
    if (auto d = v.asDictionary()) return Value(KTCollectionExtras::deepCopyDictFromDict(*d));
    if (auto a = v.asArray()) return Value(KTCollectionExtras::deepCopyArrayFromArray(*a));
    return v;
}

}  // namespace

std::shared_ptr<OrderedDictionary> KTCollectionExtras::deepCopyDictFromDict(const Dictionary& source) {
    auto out = std::make_shared<OrderedDictionary>();
    out->reserve(source.count());
    for (size_t i = 0; i < source.count(); ++i) out->setObjectForKey(source.keyAt(i), deepCopyOf(source.valueAt(i)));
    return out;
}

ValueArrayPtr KTCollectionExtras::deepCopyArrayFromArray(const ValueArray& source) {
    auto out = std::make_shared<ValueArray>();
    out->items().reserve(source.count());
    for (const Value& v : source) out->append(deepCopyOf(v));
    return out;
}

void KTCollectionExtras::shuffle(ValueArray& array) {
    auto& items = array.items();
    size_t n = items.size();
    if (n <= 1) return;
    while (n > 1) {
        // Drawn before n drops, so r may be the last open slot and an item can stay where it is;
        // drawing afterwards would rule that out and skew the shuffle.
        const unsigned r = random_below(static_cast<unsigned>(n));
        --n;
        std::swap(items[n], items[r]);
    }
}

namespace {
std::atomic<KTCollectionExtras::RandomBits> randomBits{nullptr};
}  // namespace

void KTCollectionExtras::setRandomBits(RandomBits source) { randomBits.store(source); }

unsigned KTCollectionExtras::random_below(unsigned n) {
    // n = 0 has no answer; drawing for it would never end.
    if (n <= 1) return 0;
    // m becomes the smallest power of two that is at least n, so taking the remainder of random
    // bits favours no value. For n = 5, m is 8, and draws of 5, 6 and 7 are thrown away and
    // repeated.
    unsigned long m = 2;
    while (m < n) m *= 2;
    unsigned long r;
    do {
        const RandomBits source = randomBits.load();
        r = static_cast<unsigned long>(source ? source() : static_cast<uint32_t>(::random())) % m;
    } while (r >= n);
    return static_cast<unsigned>(r);
}

long long leadingLongLong(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    unsigned long long magnitude = 0;
    bool overflow = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const unsigned digit = static_cast<unsigned>(text[i] - '0');
        if (magnitude > (ULLONG_MAX - digit) / 10) {
            overflow = true;
            break;
        }
        magnitude = magnitude * 10 + digit;
    }
    if (negative) {
        if (overflow || magnitude > static_cast<unsigned long long>(LLONG_MAX) + 1ULL) return LLONG_MIN;
        // 2^63 does not fit a positive long long, so LLONG_MIN is returned directly instead of by
        // negation.
        return magnitude == static_cast<unsigned long long>(LLONG_MAX) + 1ULL ? LLONG_MIN
                                                                              : -static_cast<long long>(magnitude);
    }
    if (overflow || magnitude > static_cast<unsigned long long>(LLONG_MAX)) return LLONG_MAX;
    return static_cast<long long>(magnitude);
}

Value getAsNumberLongLong(const Value& value) {
    if (value.isNumber()) return value;
    if (value.isText()) return Value::integer64(leadingLongLong(value.asText()));
    return Value();
}
