/*
 * Holds the operations of a dynamically typed value, its array and insertion-ordered dictionary,
 * and the UTF-8/UTF-16 text helpers they use. A Value keeps a kind plus either an inline scalar or
 * a shared payload, so copying a handle shares its array or dictionary, and a change through one
 * handle shows in the others. Conversions go through the lenient number parsers and fall back
 * instead of failing. Dictionary lookups rest on hash() and operator== agreeing, and on text
 * hashing alike whether it comes as a Value or as a view. Text is stored as UTF-8 but indexed in
 * UTF-16 units.
 */
#include "platform/foundation/Value.h"

#include "platform/foundation/Object.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>

namespace {

// A static that lives to the end of the program lets asText() return a reference even when the
// value holds no text.
const std::string& emptyText() {
    static const std::string empty;
    return empty;
}

const Bytes& emptyBytes() {
    static const Bytes empty;
    return empty;
}

// ---- UTF-8 decoding -------------------------------------------------------

// Decodes one code point at s[i]; advances i. Invalid sequences yield
// U+FFFD and consume one byte.
char32_t decodeUtf8(std::string_view s, size_t& i) {
    // The caller must ensure i < s.size(). Each path moves i forward by at least one, which is
    // what ends the loops that call this.
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    // need is the number of continuation bytes, and min is the smallest code point that deserves
    // this length. C3 A9 gives need 1 and cp 3, then (3 << 6) | 0x29 = 0xE9.
    size_t need = 0;
    char32_t cp = 0;
    char32_t min = 0;
    if ((b0 & 0xE0) == 0xC0) {
        need = 1; cp = b0 & 0x1F; min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        need = 2; cp = b0 & 0x0F; min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        need = 3; cp = b0 & 0x07; min = 0x10000;
    } else {
        ++i;
        return 0xFFFD;
    }
    // The last continuation byte sits at i + need, so a sequence cut off by the end of the text is
    // rejected before any byte past the end is read.
    if (i + need >= s.size()) {
        ++i;
        return 0xFFFD;
    }
    for (size_t k = 1; k <= need; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        // Only the lead byte is consumed here, so the byte that broke the sequence is decoded
        // afresh next time. In C3 41 the result is U+FFFD followed by 'A', not a lost 'A'.
        if ((b & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    // Refuses overlong forms (C0 80 would decode to 0, below min 0x80), values past the Unicode
    // range, and encoded surrogates such as ED A0 80, which would be 0xD800.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return 0xFFFD;
    }
    i += need + 1;
    return cp;
}

// Writes one to four bytes by the size of cp: U+20AC becomes E2 82 AC. Surrogates are not checked
// here; fromUtf16 replaces lone ones with U+FFFD before calling.
void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// When this holds, one byte is one UTF-16 unit, so callers may use UTF-16 indexes directly as byte
// offsets.
bool isAscii(std::string_view s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

// ---- number text ------------------------------------------------------------

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// Folds A to Z only and ignores the locale, which is enough for the fixed English words it is
// compared with.
bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// Leading number of the text, as the platform's lenient readers take it:
// leading blanks skipped, trailing garbage ignored, nothing parsed -> false.
bool parseDouble(std::string_view text, double& out) {
    std::string_view s = trim(text);
    // std::from_chars accepts neither leading blanks nor a plus sign, so both are removed first.
    // It ignores the locale, so the decimal separator is a point on every system.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return false;
    auto r = std::from_chars(s.data(), s.data() + s.size(), out);
    if (r.ec == std::errc::result_out_of_range) {
        out = (s.front() == '-') ? -std::numeric_limits<double>::infinity()
                                 : std::numeric_limits<double>::infinity();
        return true;
    }
    return r.ec == std::errc() && r.ptr != s.data();
}

// Reads a leading integer and truncates a real toward zero: "42px" gives 42, "1.9" gives 1 and
// "1e3" gives 1000. Numbers too large for int64_t saturate at its limits, and out is meaningful
// only when the result is true.
bool parseInteger(std::string_view text, int64_t& out) {
    std::string_view s = trim(text);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return false;
    auto r = std::from_chars(s.data(), s.data() + s.size(), out);
    if (r.ec == std::errc() && r.ptr != s.data()) {
        // "1.9" or "1e3": fall back to the real reading, truncated.
        if (r.ptr != s.data() + s.size() && (*r.ptr == '.' || *r.ptr == 'e' || *r.ptr == 'E')) {
            // from_chars stopped at the point or exponent with only the leading digits in out, so
            // "1e3" holds 1 at this stage. The whole text is read again as a real to get 1000.
            double d = 0;
            if (parseDouble(s, d)) {
                if (std::isnan(d)) return false;
                // The constant is 2^63, one more than the largest int64_t. Casting a double
                // outside the range is undefined behaviour, so both ends are handled before the
                // cast.
                if (d >= 9.2233720368547758e18) out = std::numeric_limits<int64_t>::max();
                else if (d <= -9.2233720368547758e18) out = std::numeric_limits<int64_t>::min();
                else out = static_cast<int64_t>(d);
            }
        }
        return true;
    }
    // The digits were valid but did not fit, so the sign decides the limit: "9223372036854775808"
    // gives the largest int64_t.
    if (r.ec == std::errc::result_out_of_range) {
        out = (s.front() == '-') ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
        return true;
    }
    double d = 0;
    if (parseDouble(s, d) && !std::isnan(d)) {  // ".5"
        // The upper bound is the largest double below 2^63, because 2^63 itself does not fit in
        // int64_t. ".5" gives 0, and "inf" gives 9223372036854774784.
        out = static_cast<int64_t>(std::clamp(d, -9.2233720368547758e18, 9.2233720368547748e18));
        return true;
    }
    return false;
}

// std::to_chars without a precision gives the shortest text that reads back as the same double, so
// 0.1 prints as "0.1" and 1.0 as "1". NaN and the infinities are spelled out beforehand.
std::string formatReal(double d) {
    if (std::isnan(d)) return "nan";
    if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, d);
    return std::string(buf, r.ptr);
}

std::string formatDate(double secs) {
    // Rounding down, not toward zero, keeps times before 1970 in the right second: -0.5 becomes -1
    // and prints as 1969-12-31 23:59:59 +0000.
    const double fl = std::floor(secs);
    std::time_t t = static_cast<std::time_t>(fl);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[64];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S +0000", &tm);
    return buf;
}

// Declared early because describe and describeNested call each other to walk nested collections.
void describe(const Value& v, std::string& out, int indent);

void indentTo(std::string& out, int indent) { out.append(static_cast<size_t>(indent) * 4, ' '); }

// Text inside a collection description is quoted when it is not a plain word.
void describeNested(const Value& v, std::string& out, int indent) {
    // The text a_1 stays bare, while "a b", "-1" and empty text get quotes, so the text "-1" can
    // be told from the number -1. Bytes from 0x80 up count as plain, which leaves accented words
    // unquoted.
    if (v.isText()) {
        const std::string& t = v.asText();
        bool plain = !t.empty();
        for (char c : t) {
            const auto u = static_cast<unsigned char>(c);
            if (!(std::isalnum(u) || c == '_' || c == '.' || u >= 0x80)) { plain = false; break; }
        }
        if (plain) { out += t; return; }
        out.push_back('"');
        // Quotes and backslashes gain a backslash and a newline becomes the two characters \n, so
        // a quoted text stays on one line of the output.
        for (char c : t) {
            if (c == '"' || c == '\\') out.push_back('\\');
            if (c == '\n') { out += "\\n"; continue; }
            out.push_back(c);
        }
        out.push_back('"');
        return;
    }
    describe(v, out, indent);
}

// Appends to out instead of returning text, so a nested collection is built in a single string.
// indent is the depth of the enclosing collection: its items go one level deeper and its closing
// bracket returns to indent.
void describe(const Value& v, std::string& out, int indent) {
    switch (v.kind()) {
    case Value::Kind::Absent: out += "(null)"; break;
    case Value::Kind::Null: out += "<null>"; break;
    case Value::Kind::Bool: out += v.asBool() ? "1" : "0"; break;
    case Value::Kind::Integer: out += std::to_string(v.asInteger()); break;
    case Value::Kind::Real: out += formatReal(v.asReal()); break;
    // Reached for text only when describe is called directly; inside collections describeNested
    // deals with text first and adds quotes where needed.
    case Value::Kind::Text: out += v.asText(); break;
    case Value::Kind::Date: out += formatDate(v.asDate()); break;
    case Value::Kind::Bytes: {
        static const char hex[] = "0123456789abcdef";
        out.push_back('<');
        const Bytes& b = v.asBytes();
        for (size_t i = 0; i < b.size(); ++i) {
            // A space follows each group of four bytes, so 01 02 03 04 05 prints as <01020304 05>.
            if (i && i % 4 == 0) out.push_back(' ');
            out.push_back(hex[b[i] >> 4]);
            out.push_back(hex[b[i] & 15]);
        }
        out.push_back('>');
        break;
    }
    case Value::Kind::Array: {
        auto a = v.asArray();
        out += "(";
        if (a->empty()) { out += ")"; break; }
        out += "\n";
        for (size_t i = 0; i < a->count(); ++i) {
            indentTo(out, indent + 1);
            describeNested(a->items()[i], out, indent + 1);
            // The comma separates items, so the last one goes without. Dictionary entries below
            // differ: each ends with a semicolon, the last included.
            out += (i + 1 < a->count()) ? ",\n" : "\n";
        }
        indentTo(out, indent);
        out += ")";
        break;
    }
    case Value::Kind::Dictionary: {
        auto d = v.asDictionary();
        out += "{";
        if (d->count() == 0) { out += "}"; break; }
        out += "\n";
        for (size_t i = 0; i < d->count(); ++i) {
            indentTo(out, indent + 1);
            describeNested(d->keyAt(i), out, indent + 1);
            out += " = ";
            describeNested(d->valueAt(i), out, indent + 1);
            out += ";\n";
        }
        indentTo(out, indent);
        out += "}";
        break;
    }
    case Value::Kind::Object: {
        char buf[48];
        auto obj = v.asObject();
        std::snprintf(buf, sizeof buf, ": %p>", static_cast<void*>(obj.get()));
        out += "<";
        out += obj->className();
        out += buf;
        break;
    }
    case Value::Kind::Closure: out += "<closure>"; break;
    }
}

// Spreads the input over all the bits. The dictionary index uses only the low bits of a hash, so
// without this step integers that differ only in their high bits would land in the same slot.
size_t mixHash(size_t h) {
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    return h;
}

}  // namespace

// ---- UTF-16 helpers ---------------------------------------------------------

size_t utf16Length(std::string_view s) {
    // Counts two units for code points from 0x10000 up and one for the others. An invalid byte
    // counts as one, matching the U+FFFD that toUtf16 emits for it, so this equals
    // toUtf16(s).size().
    size_t n = 0;
    for (size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) { ++i; ++n; continue; }
        char32_t cp = decodeUtf8(s, i);
        n += cp >= 0x10000 ? 2 : 1;
    }
    return n;
}

std::u16string toUtf16(std::string_view s) {
    std::u16string out;
    // Enough for the whole result, since no code point takes more UTF-16 units than it has UTF-8
    // bytes.
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        char32_t cp = decodeUtf8(s, i);
        if (cp >= 0x10000) {
            // Splits the offset above 0x10000 into two ten-bit halves. U+1F600 leaves 0xF600,
            // which gives D83D and DE00.
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

std::string fromUtf16(std::u16string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        char32_t c = s[i];
        // A high surrogate counts only with a low one right after it; the bounds test must come
        // before s[i + 1] is read. D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600, and the
        // extra ++i skips the second half.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            // A surrogate without its partner has no valid UTF-8 form, so it becomes U+FFFD. Text
            // with lone surrogates therefore does not survive a round trip.
            c = 0xFFFD;
        }
        appendUtf8(out, c);
    }
    return out;
}

char16_t utf16CharacterAt(std::string_view s, size_t index16) {
    // n is the UTF-16 index of the code point about to be tested. The walk starts from the
    // beginning each time, so a loop over all indexes costs quadratic time; convert once with
    // toUtf16 for that.
    size_t n = 0;
    for (size_t i = 0; i < s.size();) {
        char32_t cp = decodeUtf8(s, i);
        if (cp >= 0x10000) {
            cp -= 0x10000;
            if (n == index16) return static_cast<char16_t>(0xD800 + (cp >> 10));
            if (n + 1 == index16) return static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
            n += 2;
        } else {
            if (n == index16) return static_cast<char16_t>(cp);
            ++n;
        }
    }
    // An index past the end gives 0, which looks the same as a stored NUL character.
    return 0;
}

size_t utf8OffsetOfUtf16(std::string_view s, size_t index16) {
    size_t n = 0;
    size_t i = 0;
    // Stops at a code point boundary, never inside a sequence. An index in the middle of a
    // surrogate pair moves past the pair: for U+1F600 followed by 'a', index 1 gives byte offset
    // 4. An index past the end gives s.size().
    while (i < s.size() && n < index16) {
        char32_t cp = decodeUtf8(s, i);
        n += cp >= 0x10000 ? 2 : 1;
    }
    return i;
}

std::string utf16Substring(std::string_view s, size_t from16, size_t length16) {
    // For ASCII text the units are bytes, so substr does the work and cuts an overlong length to
    // what is left. The range check comes first because substr throws when the start lies beyond
    // the end.
    if (isAscii(s)) {
        if (from16 >= s.size()) return {};
        return std::string(s.substr(from16, length16));
    }
    // from rounds down to a character start, end rounds up to a character end.
    size_t n = 0, i = 0, startByte = s.size(), endByte = s.size();
    // Saturates instead of wrapping, so a huge length means "to the end of the text".
    const size_t end16 = length16 > std::numeric_limits<size_t>::max() - from16 ? std::numeric_limits<size_t>::max()
                                                                                 : from16 + length16;
    bool started = false;
    while (i < s.size()) {
        const size_t at = i;
        char32_t cp = decodeUtf8(s, i);
        const size_t w = cp >= 0x10000 ? 2 : 1;
        // In 'a', U+1F600, 'b' with from 1 and length 1, the pair spans units 1 and 2. The start
        // is byte 1, and the end is found at 'b', byte 5, so the whole character is returned.
        // Testing the start before the end ensures that startByte is set by the time the loop
        // breaks.
        if (!started && n + w > from16) { startByte = at; started = true; }
        if (n >= end16) { endByte = at; break; }
        n += w;
    }
    if (!started) return {};
    return std::string(s.substr(startByte, endByte - startByte));
}

// Value::hash() uses this for text and findText receives it for views. The two must stay the same
// function, or a key stored through a Value could not be found by a string_view.
size_t textHash(std::string_view text) { return std::hash<std::string_view>{}(text) ^ 0x9e3779b97f4a7c15ULL; }

// ---- Value ------------------------------------------------------------------

Value::Value(const char* text) : Value(std::string(text ? text : "")) {
    if (!text) { kind_ = Kind::Null; p_.reset(); }
}
Value::Value(std::string_view text) : Value(std::string(text)) {}
Value::Value(const std::string& text) : kind_(Kind::Text), flags_(0), p_(std::make_shared<std::string>(text)) { s_.i = 0; }
Value::Value(std::string&& text) : kind_(Kind::Text), flags_(0), p_(std::make_shared<std::string>(std::move(text))) { s_.i = 0; }
// A null pointer makes a Null value, so a value of kind Array has a payload. Members are
// initialised in declaration order, so kind_ must be declared before p_; otherwise it would test a
// pointer already moved from.
Value::Value(ValueArrayPtr array) : kind_(array ? Kind::Array : Kind::Null), flags_(0), p_(std::move(array)) { s_.i = 0; }
Value::Value(DictionaryPtr dict) : kind_(dict ? Kind::Dictionary : Kind::Null), flags_(0), p_(std::move(dict)) { s_.i = 0; }
// Converts to the base pointer before it is stored. The payload is held without its type and is
// later cast back to Dictionary, so it has to go in as a Dictionary pointer as well.
Value::Value(std::shared_ptr<OrderedDictionary> dict) : Value(DictionaryPtr(std::move(dict))) {}
Value::Value(ObjectPtr object) : kind_(object ? Kind::Object : Kind::Null), flags_(0), p_(std::move(object)) { s_.i = 0; }
Value::Value(Closure closure) : kind_(closure ? Kind::Closure : Kind::Null), flags_(0) {
    s_.i = 0;
    // The move waits until the body because kind_ has to test the closure while it still holds its
    // target.
    if (closure) p_ = std::make_shared<Closure>(std::move(closure));
}

Value Value::bytes(Bytes data) {
    Value v;
    v.kind_ = Kind::Bytes;
    v.p_ = std::make_shared<Bytes>(std::move(data));
    return v;
}

// Copies the bytes, so the caller keeps its buffer. data may be null only when size is 0.
Value Value::bytes(const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    return bytes(Bytes(p, p + size));
}

Value Value::date(double secs) {
    Value v;
    v.kind_ = Kind::Date;
    v.s_.d = secs;
    return v;
}

Value Value::array(std::initializer_list<Value> items) { return Value(std::make_shared<ValueArray>(std::vector<Value>(items))); }
Value Value::array(std::vector<Value> items) { return Value(std::make_shared<ValueArray>(std::move(items))); }
Value Value::dictionary() { return Value(std::make_shared<OrderedDictionary>()); }
Value Value::dictionary(std::initializer_list<std::pair<Value, Value>> entries) {
    return Value(std::make_shared<OrderedDictionary>(entries));
}

// The first absent item ends the list even if more follow: 1, absent, 3 gives an array holding
// just 1.
Value Value::arrayUntilAbsent(std::initializer_list<Value> items) {
    std::vector<Value> kept;
    for (const Value& v : items) {
        if (v.isAbsent()) break;
        kept.push_back(v);
    }
    return array(std::move(kept));
}

Value Value::dictionaryUntilAbsent(std::initializer_list<std::pair<Value, Value>> entries) {
    auto d = std::make_shared<OrderedDictionary>();
    for (const auto& [key, value] : entries) {
        // Checked before storing, because setObjectForKey takes an absent value as a request to
        // remove the key. An absent key ends the list too.
        if (value.isAbsent() || key.isAbsent()) break;
        d->setObjectForKey(key, value);
    }
    return Value(std::move(d));
}

const char* Value::kindName() const {
    switch (kind_) {
    case Kind::Absent: return "absent";
    case Kind::Null: return "null";
    case Kind::Bool: return "bool";
    case Kind::Integer: return "integer";
    case Kind::Real: return "real";
    case Kind::Text: return "text";
    case Kind::Bytes: return "bytes";
    case Kind::Date: return "date";
    case Kind::Array: return "array";
    case Kind::Dictionary: return "dictionary";
    case Kind::Object: return "object";
    case Kind::Closure: return "closure";
    }
    return "?";
}

// The reference points into the shared payload, so it stays valid only while some Value still
// holds that payload. Do not keep one taken from a temporary.
const std::string& Value::asText() const {
    return kind_ == Kind::Text ? *static_cast<const std::string*>(p_.get()) : emptyText();
}
const Bytes& Value::asBytes() const {
    return kind_ == Kind::Bytes ? *static_cast<const Bytes*>(p_.get()) : emptyBytes();
}
// Gives shared ownership of the live array, not a copy: changes made through the pointer are seen
// by the values sharing it. Other kinds give null, so check before use.
ValueArrayPtr Value::asArray() const {
    return kind_ == Kind::Array ? std::static_pointer_cast<ValueArray>(p_) : nullptr;
}
DictionaryPtr Value::asDictionary() const {
    return kind_ == Kind::Dictionary ? std::static_pointer_cast<Dictionary>(p_) : nullptr;
}
ObjectPtr Value::asObject() const {
    return kind_ == Kind::Object ? std::static_pointer_cast<Object>(p_) : nullptr;
}
const Closure* Value::asClosure() const {
    return kind_ == Kind::Closure ? static_cast<const Closure*>(p_.get()) : nullptr;
}

// Never fails: kinds with no integer reading, and text that is neither a number nor a known word,
// give fallback. Reals truncate toward zero and saturate, and a date gives its seconds.
int64_t Value::longValue(int64_t fallback) const {
    switch (kind_) {
    case Kind::Bool: return s_.b ? 1 : 0;
    case Kind::Integer: return s_.i;
    case Kind::Real:
    case Kind::Date: {
        const double d = s_.d;
        if (std::isnan(d)) return fallback;
        if (d >= 9.2233720368547758e18) return std::numeric_limits<int64_t>::max();
        if (d <= -9.2233720368547758e18) return std::numeric_limits<int64_t>::min();
        return static_cast<int64_t>(d);
    }
    case Kind::Text: {
        int64_t v = 0;
        const std::string& t = asText();
        // Numbers are tried before words, so "12 yes" gives 12. The words must match the whole
        // trimmed text: " Yes " gives 1 but "yes please" gives fallback.
        if (parseInteger(t, v)) return v;
        std::string_view s = trim(t);
        if (equalsIgnoreCase(s, "true") || equalsIgnoreCase(s, "yes")) return 1;
        if (equalsIgnoreCase(s, "false") || equalsIgnoreCase(s, "no")) return 0;
        return fallback;
    }
    default: return fallback;
    }
}

int Value::intValue(int fallback) const {
    const int64_t v = longValue(fallback);
    // Clamps instead of dropping high bits: 5000000000 becomes 2147483647, where a plain cast
    // would give an unrelated number.
    return static_cast<int>(std::clamp<int64_t>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

double Value::doubleValue(double fallback) const {
    switch (kind_) {
    case Kind::Bool: return s_.b ? 1.0 : 0.0;
    case Kind::Integer: return static_cast<double>(s_.i);
    case Kind::Real:
    case Kind::Date: return s_.d;
    case Kind::Text: {
        double d = 0;
        if (parseDouble(asText(), d)) return d;
        std::string_view s = trim(asText());
        if (equalsIgnoreCase(s, "true") || equalsIgnoreCase(s, "yes")) return 1.0;
        if (equalsIgnoreCase(s, "false") || equalsIgnoreCase(s, "no")) return 0.0;
        return fallback;
    }
    default: return fallback;
    }
}

// Words are tried before numbers, and the single letters y, t, n and f count here though longValue
// and doubleValue do not take them. "0.0" is false, "2" is true, "maybe" gives fallback. Dates are
// not converted and give fallback as well.
bool Value::boolValue(bool fallback) const {
    switch (kind_) {
    case Kind::Bool: return s_.b;
    case Kind::Integer: return s_.i != 0;
    case Kind::Real: return s_.d != 0.0;
    case Kind::Text: {
        std::string_view s = trim(asText());
        if (s.empty()) return fallback;
        if (equalsIgnoreCase(s, "true") || equalsIgnoreCase(s, "yes") || equalsIgnoreCase(s, "y") || equalsIgnoreCase(s, "t"))
            return true;
        if (equalsIgnoreCase(s, "false") || equalsIgnoreCase(s, "no") || equalsIgnoreCase(s, "n") || equalsIgnoreCase(s, "f"))
            return false;
        double d = 0;
        if (parseDouble(s, d)) return d != 0.0;
        return fallback;
    }
    default: return fallback;
    }
}

// Unlike description(), collections, bytes, objects and null give fallback here, so their debug
// form does not leak into ordinary text. A bool becomes "1" or "0".
std::string Value::stringValue(std::string_view fallback) const {
    switch (kind_) {
    case Kind::Text: return asText();
    case Kind::Bool:
    case Kind::Integer:
    case Kind::Real:
    case Kind::Date: return description();
    default: return std::string(fallback);
    }
}

std::string Value::description() const {
    if (kind_ == Kind::Text) return asText();
    std::string out;
    describe(*this, out, 0);
    return out;
}

// For text this is the number of UTF-16 units, found by walking the whole string on each call, so
// keep the result when looping. Scalars count as 0.
size_t Value::count() const {
    switch (kind_) {
    case Kind::Array: return static_cast<const ValueArray*>(p_.get())->count();
    case Kind::Dictionary: return static_cast<const Dictionary*>(p_.get())->count();
    case Kind::Text: return length16();
    case Kind::Bytes: return asBytes().size();
    default: return 0;
    }
}

Value Value::at(size_t index) const {
    if (kind_ != Kind::Array) return Value();
    return static_cast<const ValueArray*>(p_.get())->at(index);
}

Value Value::objectForKey(const Value& key) const {
    // A value that is no dictionary answers absent, so lookups can be chained through missing
    // levels without checks.
    if (kind_ != Kind::Dictionary) return Value();
    return static_cast<const Dictionary*>(p_.get())->objectForKey(key);
}

Value Value::objectForKey(std::string_view key) const {
    if (kind_ != Kind::Dictionary) return Value();
    return static_cast<const Dictionary*>(p_.get())->objectForKey(key);
}

// The fallback serves two cases: the key has no value, or its value cannot be converted. With
// "abc" stored and a fallback of 7, the answer is 7. The typed lookups below follow the same
// pattern.
int Value::intForKey(std::string_view key, int fallback) const {
    Value v = objectForKey(key);
    return v.isNil() ? fallback : v.intValue(fallback);
}
int64_t Value::longForKey(std::string_view key, int64_t fallback) const {
    Value v = objectForKey(key);
    return v.isNil() ? fallback : v.longValue(fallback);
}
double Value::doubleForKey(std::string_view key, double fallback) const {
    Value v = objectForKey(key);
    return v.isNil() ? fallback : v.doubleValue(fallback);
}
bool Value::boolForKey(std::string_view key, bool fallback) const {
    Value v = objectForKey(key);
    return v.isNil() ? fallback : v.boolValue(fallback);
}
std::string Value::stringForKey(std::string_view key, std::string_view fallback) const {
    Value v = objectForKey(key);
    return v.isNil() ? std::string(fallback) : v.stringValue(fallback);
}

// const because the handle itself does not change; the shared dictionary does, and other values
// holding it see the new entry. On any other kind the call does nothing and reports nothing.
void Value::setObjectForKey(const Value& key, Value value) const {
    if (kind_ != Kind::Dictionary) return;
    static_cast<Dictionary*>(p_.get())->setObjectForKey(key, std::move(value));
}

void Value::append(Value value) const {
    if (kind_ != Kind::Array) return;
    static_cast<ValueArray*>(p_.get())->append(std::move(value));
}

Value Value::call(const Value& argument) const {
    const Closure* c = asClosure();
    return c ? (*c)(argument) : Value();
}

size_t Value::length16() const { return kind_ == Kind::Text ? utf16Length(asText()) : 0; }

char16_t Value::characterAt16(size_t index) const {
    if (kind_ != Kind::Text) return 0;
    const std::string& t = asText();
    // The byte offset equals the UTF-16 index only if the whole prefix is ASCII, so testing the
    // byte alone is not enough: in "éab", byte 2 is 'a' but unit 2 is 'b'. The single-byte test
    // comes first because it is cheap.
    if (index < t.size() && static_cast<unsigned char>(t[index]) < 0x80 && isAscii(std::string_view(t).substr(0, index + 1)))
        return static_cast<char16_t>(t[index]);
    return utf16CharacterAt(t, index);
}

Value Value::substring16(size_t from, size_t length) const {
    if (kind_ != Kind::Text) return Value();
    return Value(utf16Substring(asText(), from, length));
}

// Makes a new container whose elements are still shared, so changing a nested array shows in both
// copies. A dictionary that copies as itself is returned as the same object; others come back as
// an OrderedDictionary whatever their class.
Value Value::copy() const {
    switch (kind_) {
    case Kind::Array: return Value(std::make_shared<ValueArray>(asArray()->items()));
    case Kind::Dictionary: {
        auto d = asDictionary();
        if (d->copiesAsSelf()) return *this;
        auto out = std::make_shared<OrderedDictionary>();
        out->reserve(d->count());
        out->addEntriesFrom(*d);
        return Value(out);
    }
    default: return *this;
    }
}

// Rebuilds nested arrays and dictionaries at each level. Dictionary keys, objects, closures and
// dictionaries that copy as themselves remain shared with the source.
Value Value::deepCopy() const {
    switch (kind_) {
    case Kind::Array: {
        const auto& items = asArray()->items();
        std::vector<Value> out;
        out.reserve(items.size());
        for (const Value& v : items) out.push_back(v.deepCopy());
        return Value::array(std::move(out));
    }
    case Kind::Dictionary: {
        auto d = asDictionary();
        if (d->copiesAsSelf()) return *this;
        auto out = std::make_shared<OrderedDictionary>();
        out->reserve(d->count());
        for (size_t i = 0; i < d->count(); ++i) out->setObjectForKey(d->keyAt(i), d->valueAt(i).deepCopy());
        return Value(out);
    }
    default: return *this;
    }
}

// Compares payloads, so values without one, such as integers and null, are not the same reference
// even as themselves.
bool Value::sameReference(const Value& other) const { return p_ && p_ == other.p_; }

bool Value::operator==(const Value& o) const {
    if (kind_ != o.kind_) {
        // Integer and real compare by number, so 1 equals 1.0. Other mixed kinds differ, including
        // true and 1.
        if (kind_ == Kind::Integer && o.kind_ == Kind::Real) return static_cast<double>(s_.i) == o.s_.d;
        if (kind_ == Kind::Real && o.kind_ == Kind::Integer) return s_.d == static_cast<double>(o.s_.i);
        return false;
    }
    switch (kind_) {
    case Kind::Absent:
    case Kind::Null: return true;
    case Kind::Bool: return s_.b == o.s_.b;
    case Kind::Integer: return s_.i == o.s_.i;
    case Kind::Real:
    case Kind::Date: return s_.d == o.s_.d;
    case Kind::Text: return p_ == o.p_ || asText() == o.asText();
    case Kind::Bytes: return p_ == o.p_ || asBytes() == o.asBytes();
    case Kind::Array: {
        if (p_ == o.p_) return true;
        const auto& a = asArray()->items();
        const auto& b = o.asArray()->items();
        return a == b;
    }
    case Kind::Dictionary: {
        if (p_ == o.p_) return true;
        auto a = asDictionary();
        auto b = o.asDictionary();
        // A record is its own identity: equal only to itself.
        if (a->copiesAsSelf() || b->copiesAsSelf()) return false;
        // With equal counts, finding each key of one side in the other with an equal value is
        // enough. Order plays no part, so {a, b} equals {b, a}.
        if (a->count() != b->count()) return false;
        for (size_t i = 0; i < a->count(); ++i) {
            Value other = b->objectForKey(a->keyAt(i));
            if (other.isAbsent() || !(other == a->valueAt(i))) return false;
        }
        return true;
    }
    case Kind::Object:
    case Kind::Closure: return p_ == o.p_;
    }
    return false;
}

// Must give equal hashes for values that operator== calls equal, since the dictionary compares
// hashes before it compares keys.
size_t Value::hash() const {
    switch (kind_) {
    case Kind::Absent: return 0x1234;
    case Kind::Null: return 0x5678;
    case Kind::Bool: return s_.b ? 0x9abc : 0xdef0;
    case Kind::Integer: return mixHash(static_cast<size_t>(s_.i));
    case Kind::Real: {
        // A real holding an integral value hashes as that integer, so 1 and 1.0 agree.
        const double d = s_.d;
        // The range test keeps the cast within int64_t. Infinity equals its own floor but fails
        // that test, so it is hashed by its bits below, as 2.5 is.
        if (d == std::floor(d) && d >= -9.2e18 && d <= 9.2e18) return mixHash(static_cast<size_t>(static_cast<int64_t>(d)));
        if (d == 0) return mixHash(0);
        uint64_t bits;
        std::memcpy(&bits, &d, sizeof bits);
        return mixHash(bits);
    }
    case Kind::Date: {
        uint64_t bits;
        std::memcpy(&bits, &s_.d, sizeof bits);
        return mixHash(bits ^ 0xda7e);
    }
    case Kind::Text: return textHash(asText());
    case Kind::Bytes: {
        const Bytes& b = asBytes();
        return textHash(std::string_view(reinterpret_cast<const char*>(b.data()), b.size())) ^ 0xb7e5;
    }
    // Only the count is hashed. That is cheap and cannot disagree with equality, at the price that
    // arrays of the same length collide and are told apart by operator==.
    case Kind::Array: return mixHash(asArray()->count() ^ 0xa11a);
    case Kind::Dictionary: {
        auto d = asDictionary();
        if (d->copiesAsSelf()) return std::hash<const void*>{}(d.get());
        // Entry order must not affect the hash because equality ignores it; the count meets that
        // need. Dictionaries that copy as themselves are equal only to themselves, so their
        // address is used above.
        return mixHash(d->count() ^ 0xd1c7);
    }
    case Kind::Object:
    case Kind::Closure: return std::hash<const void*>{}(p_.get());
    }
    return 0;
}

// An ordering for sorting, not a test for equality: two arrays, or two objects, give 0 whatever
// they hold. Mixed kinds follow the order in which the kinds are declared.
int Value::compare(const Value& o) const {
    const bool numA = isNumber(), numB = o.isNumber();
    if (numA && numB) {
        // Compared as integers because doubles cannot tell large neighbours apart:
        // 9007199254740992 and 9007199254740993 would come out equal.
        if ((kind_ == Kind::Integer || kind_ == Kind::Bool) && (o.kind_ == Kind::Integer || o.kind_ == Kind::Bool)) {
            const int64_t a = longValue(), b = o.longValue();
            return a < b ? -1 : (a > b ? 1 : 0);
        }
        const double a = doubleValue(), b = o.doubleValue();
        return a < b ? -1 : (a > b ? 1 : 0);
    }
    if (kind_ == Kind::Text && o.kind_ == Kind::Text) {
        // Compares bytes without regard to locale, so "Z" sorts before "a". For valid UTF-8 this
        // is also code point order.
        const int c = asText().compare(o.asText());
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    if (kind_ == Kind::Date && o.kind_ == Kind::Date) return s_.d < o.s_.d ? -1 : (s_.d > o.s_.d ? 1 : 0);
    // Numbers sort with each other whatever their kind.
    const int ka = numA ? static_cast<int>(Kind::Bool) : static_cast<int>(kind_);
    const int kb = numB ? static_cast<int>(Kind::Bool) : static_cast<int>(o.kind_);
    return ka < kb ? -1 : (ka > kb ? 1 : 0);
}

// ---- ValueArray -------------------------------------------------------------

void ValueArray::insert(size_t index, Value v) {
    // An index past the end appends. removeAt and set differ: they ignore such an index and change
    // nothing.
    if (index > items_.size()) index = items_.size();
    items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(index), std::move(v));
}

void ValueArray::removeAt(size_t index) {
    if (index < items_.size()) items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
}

void ValueArray::set(size_t index, Value v) {
    if (index < items_.size()) items_[index] = std::move(v);
}

// Searches by operator==, so looking for 1 also finds 1.0, and the first match wins. Returns npos
// if there is none.
size_t ValueArray::indexOf(const Value& v) const {
    for (size_t i = 0; i < items_.size(); ++i)
        if (items_[i] == v) return i;
    return npos;
}

// ---- Dictionary -------------------------------------------------------------

Dictionary::~Dictionary() = default;

// Builds a text Value for the lookup. OrderedDictionary has its own version that searches by the
// view and avoids that allocation.
Value Dictionary::objectForKey(std::string_view key) const { return objectForKey(Value(key)); }

std::vector<Value> Dictionary::allKeys() const {
    std::vector<Value> out;
    const size_t n = count();
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) out.push_back(keyAt(i));
    return out;
}

std::vector<Value> Dictionary::allValues() const {
    std::vector<Value> out;
    const size_t n = count();
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) out.push_back(valueAt(i));
    return out;
}

void Dictionary::forEach(const std::function<bool(const Value&, const Value&)>& fn) const {
    const size_t n = count();
    // Entries added by the callback are not visited, since n was taken beforehand. count() is
    // asked again each round so that a callback that removes entries cannot push the index past
    // the end.
    for (size_t i = 0; i < n && i < count(); ++i)
        if (!fn(keyAt(i), valueAt(i))) return;
}

// Keys already here take the other dictionary's value. Values are copied as handles, so nested
// collections become shared between the two.
void Dictionary::addEntriesFrom(const Dictionary& other) {
    if (&other == this) return;
    const size_t n = other.count();
    for (size_t i = 0; i < n; ++i) setObjectForKey(other.keyAt(i), other.valueAt(i));
}

// ---- OrderedDictionary ------------------------------------------------------

namespace {
constexpr size_t kLinearLimit = 8;  // below this, a scan beats hashing
constexpr size_t kNotFound = static_cast<size_t>(-1);
}  // namespace

OrderedDictionary::OrderedDictionary(std::initializer_list<std::pair<Value, Value>> entries) {
    reserve(entries.size());
    // Goes through setObjectForKey, so a repeated key keeps its first position and takes the last
    // value.
    for (const auto& e : entries) setObjectForKey(e.first, e.second);
}

// A shallow copy: the entries share their payloads with the source. The slot table can be copied
// as it is because it holds positions, not pointers.
OrderedDictionary::OrderedDictionary(const OrderedDictionary& other)
    : Dictionary(), entries_(other.entries_), hashes_(other.hashes_), slots_(other.slots_) {}

OrderedDictionary& OrderedDictionary::operator=(const OrderedDictionary& other) {
    if (this != &other) {
        entries_ = other.entries_;
        hashes_ = other.hashes_;
        slots_ = other.slots_;
    }
    return *this;
}

void OrderedDictionary::reserve(size_t n) {
    entries_.reserve(n);
    hashes_.reserve(n);
}

// h must be key.hash(). Small dictionaries have no slot table and are scanned; larger ones probe
// from h onward until an empty slot. Hashes are compared first so that the costlier operator==
// runs only on likely matches.
size_t OrderedDictionary::findIndex(const Value& key, size_t h) const {
    if (slots_.empty()) {
        for (size_t i = 0; i < entries_.size(); ++i)
            if (hashes_[i] == h && entries_[i].first == key) return i;
        return kNotFound;
    }
    // The table size is a power of two, so the mask acts as a remainder and the probe wraps round.
    // The loop ends because at least half of the slots are empty.
    const size_t mask = slots_.size() - 1;
    for (size_t s = h & mask;; s = (s + 1) & mask) {
        const uint32_t slot = slots_[s];
        if (slot == 0) return kNotFound;
        // Slots hold the position plus one, which leaves 0 free to mean empty.
        const size_t i = slot - 1;
        if (hashes_[i] == h && entries_[i].first == key) return i;
    }
}

// Follows the same probe as findIndex but compares against the view, so no Value is built. h must
// come from textHash, as the stored hashes of text keys do.
size_t OrderedDictionary::findText(std::string_view key, size_t h) const {
    auto matches = [&](size_t i) {
        const Value& k = entries_[i].first;
        return hashes_[i] == h && k.isText() && k.asText() == key;
    };
    if (slots_.empty()) {
        for (size_t i = 0; i < entries_.size(); ++i)
            if (matches(i)) return i;
        return kNotFound;
    }
    const size_t mask = slots_.size() - 1;
    for (size_t s = h & mask;; s = (s + 1) & mask) {
        const uint32_t slot = slots_[s];
        if (slot == 0) return kNotFound;
        if (matches(slot - 1)) return slot - 1;
    }
}

// Does not look for duplicates, so the key must be known to be new. The table must exist and have
// a free slot, or the search for one would never end.
void OrderedDictionary::indexInsert(size_t entry, size_t h) {
    const size_t mask = slots_.size() - 1;
    size_t s = h & mask;
    while (slots_[s] != 0) s = (s + 1) & mask;
    slots_[s] = static_cast<uint32_t>(entry + 1);
}

// Brings slots_ in line with entries_ and hashes_, which must already match each other. Up to
// eight entries the table is dropped and lookups go back to scanning.
void OrderedDictionary::rebuildIndex() {
    if (entries_.size() <= kLinearLimit) {
        slots_.clear();
        return;
    }
    // Doubles until the table has at least two slots per entry: 9 entries need 18, so 16 grows to
    // 32. Stored hashes are reused, so keys are not hashed again.
    size_t cap = 16;
    while (cap < entries_.size() * 2) cap <<= 1;
    slots_.assign(cap, 0);
    for (size_t i = 0; i < entries_.size(); ++i) indexInsert(i, hashes_[i]);
}

Value OrderedDictionary::objectForKey(const Value& key) const {
    if (key.isText()) return objectForKey(std::string_view(key.asText()));
    const size_t i = findIndex(key, key.hash());
    return i == kNotFound ? Value() : entries_[i].second;
}

Value OrderedDictionary::objectForKey(std::string_view key) const {
    const size_t i = findText(key, textHash(key));
    return i == kNotFound ? Value() : entries_[i].second;
}

void OrderedDictionary::setObjectForKey(const Value& key, Value value) {
    // Storing an absent value means removal, so a key found here always has a value and an absent
    // answer means the key is missing.
    if (value.isAbsent()) {
        removeObjectForKey(key);
        return;
    }
    const size_t h = key.hash();
    const size_t i = findIndex(key, h);
    if (i != kNotFound) {
        // Keeps the original key and its position: storing under 1.0 when 1 exists changes the
        // value but leaves the key as 1.
        entries_[i].second = std::move(value);
        return;
    }
    // Both lists must grow before the index is touched, since rebuildIndex reads them and relies
    // on equal positions.
    entries_.emplace_back(key, std::move(value));
    hashes_.push_back(h);
    if (slots_.empty()) {
        if (entries_.size() > kLinearLimit) rebuildIndex();
    } else if (entries_.size() * 2 > slots_.size()) {
        rebuildIndex();
    } else {
        indexInsert(entries_.size() - 1, h);
    }
}

bool OrderedDictionary::removeObjectForKey(const Value& key) {
    const size_t i = findIndex(key, key.hash());
    if (i == kNotFound) return false;
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(i));
    hashes_.erase(hashes_.begin() + static_cast<std::ptrdiff_t>(i));
    // Erasing moves later entries down by one, so their slot numbers are stale, and merely
    // emptying a slot would cut probe chains that pass through it. Each removal thus costs time in
    // proportion to the size.
    rebuildIndex();
    return true;
}

void OrderedDictionary::removeAllObjects() {
    entries_.clear();
    hashes_.clear();
    // Must be cleared along with the lists; leftover slots would point to entries that no longer
    // exist.
    slots_.clear();
}

// Positions follow insertion order and shift down after a removal. An index out of range gives an
// absent value instead of failing.
Value OrderedDictionary::keyAt(size_t index) const { return index < entries_.size() ? entries_[index].first : Value(); }
Value OrderedDictionary::valueAt(size_t index) const { return index < entries_.size() ? entries_[index].second : Value(); }
