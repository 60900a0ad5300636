/*
 * Converts property lists to and from Value by walking libplist node trees. Reading checks the
 * size, detects binary or XML, screens binary strings for NULs, lets libplist build a tree and
 * copies that tree into a Value recursively. Writing builds a libplist tree recursively and then
 * serialises it in the requested format. Both walks carry a depth and a problem text: the first
 * failure fills the text, unwinds the recursion and becomes the detail of the caller's Error.
 * libplist memory is held by PlistHolder or freed by hand, depending on which call produced it.
 */
#include "platform/foundation/PropertyList.h"

#include <plist/plist.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <cstdlib>
#include <limits>

namespace {

// Seconds between 1970-01-01 and 2001-01-01, the property-list epoch.
constexpr double kEpochOffset = 978307200.0;
// Bounds the recursion in both directions, so deep nesting ends in an error and not in a stack
// overflow. The root has depth 0, so a node at depth 512 still converts and one at 513 fails.
constexpr int kMaxDepth = 512;

// plist_free() releases a node with all its children, so one holder on the root owns the whole
// tree. unique_ptr skips the deleter for a null pointer.
struct PlistFree {
    void operator()(plist_t p) const { plist_free(p); }
};
using PlistHolder = std::unique_ptr<void, PlistFree>;

// Takes ownership of a string that libplist allocated: copies it, then frees it. Null gives an
// empty text.
std::string takeString(char* s) {
    std::string out = s ? s : "";
    std::free(s);
    return out;
}

// Copies one node and everything below it into out. On false, problem holds the reason and callers
// drop whatever was built so far. The node stays owned by the tree.
bool toValue(plist_t node, int depth, Value& out, std::string& problem) {
    if (depth > kMaxDepth) {
        problem = "nested too deeply";
        return false;
    }
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t b = 0;
        plist_get_bool_val(node, &b);
        out = Value(b != 0);
        return true;
    }
    case PLIST_UINT: {
        // libplist keeps every integer as unsigned 64 bits; the files hold
        // signed ones, so the bits are read back as signed.
        uint64_t u = 0;
        plist_get_uint_val(node, &u);
        // For example, the bits 0xFFFFFFFFFFFFFFFF come back as -1. fromValue() makes the opposite
        // cast, so negative numbers survive a round trip.
        out = Value(static_cast<long long>(static_cast<int64_t>(u)));
        return true;
    }
    case PLIST_UID: {
        uint64_t u = 0;
        plist_get_uid_val(node, &u);
        out = Value(static_cast<long long>(static_cast<int64_t>(u)));
        return true;
    }
    case PLIST_REAL: {
        double d = 0;
        plist_get_real_val(node, &d);
        out = Value(d);
        return true;
    }
    case PLIST_STRING: {
        uint64_t len = 0;
        // This pointer belongs to the node and must not be freed, unlike the allocated copy that
        // the key case passes to takeString().
        const char* s = plist_get_string_ptr(node, &len);
        out = Value(std::string(s ? s : "", s ? static_cast<size_t>(len) : 0));
        return true;
    }
    case PLIST_KEY: {
        char* s = nullptr;
        plist_get_key_val(node, &s);
        out = Value(takeString(s));
        return true;
    }
    case PLIST_DATA: {
        uint64_t len = 0;
        const char* s = plist_get_data_ptr(node, &len);
        out = Value::bytes(s, s ? static_cast<size_t>(len) : 0);
        return true;
    }
    case PLIST_DATE: {
        int32_t sec = 0, usec = 0;
        plist_get_date_val(node, &sec, &usec);
        // The file counts from 2001 while Value::date is given seconds from 1970: a stored 0
        // becomes 978307200, and 10 s with 500000 µs becomes 978307210.5.
        out = Value::date(kEpochOffset + sec + usec / 1e6);
        return true;
    }
    case PLIST_ARRAY: {
        const uint32_t n = plist_array_get_size(node);
        std::vector<Value> items;
        items.reserve(n);
        for (uint32_t i = 0; i < n; ++i) {
            Value item;
            if (!toValue(plist_array_get_item(node, i), depth + 1, item, problem)) return false;
            items.push_back(std::move(item));
        }
        out = Value::array(std::move(items));
        return true;
    }
    case PLIST_DICT: {
        auto d = std::make_shared<OrderedDictionary>();
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        for (;;) {
            char* key = nullptr;
            plist_t child = nullptr;
            plist_dict_next_item(node, it, &key, &child);
            // A null child marks the end of the iteration. The key is freed here because
            // takeString() has not taken it over yet.
            if (!child) {
                std::free(key);
                break;
            }
            std::string k = takeString(key);
            Value item;
            // The key was already freed by takeString(), so the iterator is the one allocation
            // left to release on this early return.
            if (!toValue(child, depth + 1, item, problem)) {
                std::free(it);
                return false;
            }
            d->setObjectForKey(Value(std::move(k)), std::move(item));
        }
        std::free(it);
        out = Value(std::move(d));
        return true;
    }
    default: problem = "unknown node type"; return false;
    }
}

// Builds a new node for v, owned by the caller. Null means failure with problem set, and a failing
// child makes every enclosing container fail too, so no partial list is written.
plist_t fromValue(const Value& v, int depth, std::string& problem) {
    if (depth > kMaxDepth) {
        problem = "nested too deeply";
        return nullptr;
    }
    switch (v.kind()) {
    case Value::Kind::Bool: return plist_new_bool(v.asBool() ? 1 : 0);
    case Value::Kind::Integer: return plist_new_uint(static_cast<uint64_t>(v.asInteger()));
    case Value::Kind::Real: return plist_new_real(v.asReal());
    case Value::Kind::Text: return plist_new_string(v.asText().c_str());
    case Value::Kind::Bytes: {
        const Bytes& b = v.asBytes();
        return plist_new_data(reinterpret_cast<const char*>(b.data()), b.size());
    }
    case Value::Kind::Date: {
        double rel = v.asDate() - kEpochOffset;
        if (!std::isfinite(rel)) rel = 0;
        // Rounding down keeps the microseconds non-negative before 2001: -0.25 becomes -1 s plus
        // 750000 µs. The clamps keep both parts in range before the casts, since converting an
        // out-of-range double to an integer is undefined.
        double sec = std::floor(rel);
        sec = std::clamp(sec, static_cast<double>(std::numeric_limits<int32_t>::min()),
                         static_cast<double>(std::numeric_limits<int32_t>::max()));
        const int32_t usec = static_cast<int32_t>(std::clamp((rel - sec) * 1e6, 0.0, 999999.0));
        return plist_new_date(static_cast<int32_t>(sec), usec);
    }
    case Value::Kind::Array: {
        // The holder frees the half-built array, including the children already appended, if a
        // later item fails.
        PlistHolder a(plist_new_array());
        for (const Value& item : *v.asArray()) {
            plist_t child = fromValue(item, depth + 1, problem);
            if (!child) return nullptr;
            // The array takes ownership of child here, so it must not be freed separately.
            plist_array_append_item(a.get(), child);
        }
        return a.release();
    }
    case Value::Kind::Dictionary: {
        PlistHolder d(plist_new_dict());
        auto dict = v.asDictionary();
        for (size_t i = 0; i < dict->count(); ++i) {
            Value key = dict->keyAt(i);
            if (!key.isText() && !key.isNumber()) {
                problem = std::string("a ") + key.kindName() + " key has no property-list form";
                return nullptr;
            }
            plist_t child = fromValue(dict->valueAt(i), depth + 1, problem);
            if (!child) return nullptr;
            // The text from description() is a temporary that lasts until the call ends, long
            // enough for libplist to copy the key.
            plist_dict_set_item(d.get(), key.isText() ? key.asText().c_str() : key.description().c_str(), child);
        }
        return d.release();
    }
    default:
        problem = std::string("a ") + v.kindName() + " value has no property-list form";
        return nullptr;
    }
}

// Most significant byte first: the bytes 01 02 give 258. n must be at most 8, or the leading bytes
// are shifted out.
uint64_t readBigEndian(const unsigned char* p, size_t n) {
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i) v = (v << 8) | p[i];
    return v;
}

// libplist aborts the process on a key that holds a NUL character, so binary
// lists are screened for NULs in their strings before libplist sees them.
// Structural faults are left to libplist, which rejects them cleanly.
bool binaryStringsHaveNul(const unsigned char* d, size_t size) {
    // The smallest layout has an 8-byte header and a 32-byte trailer. The trailer gives the width
    // of an offset, the object count and the position of the offset table.
    if (size < 8 + 32) return false;
    const unsigned char* trailer = d + size - 32;
    const size_t offsetSize = trailer[6];
    const uint64_t objects = readBigEndian(trailer + 8, 8);
    const uint64_t tableOffset = readBigEndian(trailer + 24, 8);
    if (offsetSize < 1 || offsetSize > 8 || tableOffset >= size) return false;
    // Dividing, where multiplying could overflow, proves that the whole offset table lies inside
    // the data before the loop reads it.
    if (objects > (size - tableOffset) / offsetSize) return false;
    for (uint64_t i = 0; i < objects; ++i) {
        const uint64_t off = readBigEndian(d + tableOffset + i * offsetSize, offsetSize);
        if (off >= size) continue;
        // The high half of the marker byte is the type, 5 for ASCII and 6 for UTF-16; the low half
        // is the length in characters.
        const unsigned type = d[off] >> 4;
        if (type != 5 && type != 6) continue;
        uint64_t count = d[off] & 0xF;
        uint64_t start = off + 1;
        // A length nibble of 15 means that an integer object follows with the real length. For 5F
        // 10 14, the marker 10 announces one byte, so count is 20 and the text starts three bytes
        // after off.
        if (count == 0xF) {
            if (start >= size || (d[start] >> 4) != 1) continue;
            const size_t n = size_t{1} << (d[start] & 0xF);
            if (n > 8 || start + 1 + n > size) continue;
            count = readBigEndian(d + start + 1, n);
            start += 1 + n;
        }
        const uint64_t unit = type == 5 ? 1 : 2;
        // Checked by division again, so a huge count cannot wrap around and let the scan run past
        // the end.
        if (start > size || count > (size - start) / unit) continue;
        for (uint64_t k = 0; k < count; ++k) {
            const unsigned char* c = d + start + k * unit;
            if (unit == 1 ? c[0] == 0 : (c[0] == 0 && c[1] == 0)) return true;
        }
    }
    return false;
}

}  // namespace

// On failure the result is an absent Value, and error, if given, receives code 1 with the specific
// reason.
Value parsePropertyList(const void* data, size_t size, Error* error, PropertyListFormat* format) {
    auto fail = [&](const std::string& why) {
        if (error) *error = Error(kPropertyListErrorDomain, 1, "The data is not a valid property list.", why);
        return Value();
    };
    if (!data || size == 0) return fail("empty data");
    // libplist takes 32-bit lengths, so a larger size would be cut short by the casts below.
    if (size > std::numeric_limits<uint32_t>::max()) return fail("too large");
    const char* bytes = static_cast<const char*>(data);
    const bool binary = plist_is_binary(bytes, static_cast<uint32_t>(size)) != 0;
    // Filled in before parsing, so the caller learns the detected format even when the parse then
    // fails.
    if (format) *format = binary ? PropertyListFormat::Binary : PropertyListFormat::Xml;
    if (binary && binaryStringsHaveNul(static_cast<const unsigned char*>(data), size))
        return fail("a string holds a NUL character");
    plist_t root = nullptr;
    if (binary) plist_from_bin(bytes, static_cast<uint32_t>(size), &root);
    else plist_from_xml(bytes, static_cast<uint32_t>(size), &root);
    PlistHolder holder(root);
    if (!root) return fail(binary ? "malformed binary property list" : "malformed XML property list");
    Value out;
    std::string problem;
    if (!toValue(root, 0, out, problem)) return fail(problem);
    return out;
}

// Error code 2 means that the value has no property-list form, code 3 that libplist produced no
// output. Both return an empty string.
std::string writePropertyList(const Value& value, PropertyListFormat format, Error* error) {
    std::string problem;
    PlistHolder root(fromValue(value, 0, problem));
    if (!root) {
        if (error) *error = Error(kPropertyListErrorDomain, 2, "The value cannot be written as a property list.", problem);
        return {};
    }
    char* out = nullptr;
    uint32_t len = 0;
    std::string result;
    if (format == PropertyListFormat::Binary) {
        plist_to_bin(root.get(), &out, &len);
        // Copied by length, because binary output contains zero bytes.
        if (out) result.assign(out, len);
        plist_to_bin_free(out);
    } else {
        plist_to_xml(root.get(), &out, &len);
        if (out) result.assign(out, len);
        plist_to_xml_free(out);
    }
    if (result.empty() && error)
        *error = Error(kPropertyListErrorDomain, 3, "The property list could not be written.", "libplist wrote nothing");
    return result;
}
