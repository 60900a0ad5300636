/*
 * Turns a printf-style format and an array of Values into text. formatValues sets up a Formatter,
 * whose run() copies the literal text, parses each conversion into a Spec, fetches its argument
 * and passes both to the method for that conversion letter, which appends to out. A step that
 * cannot go on records its reason through fail() and returns false, and run() stops there, so the
 * text built so far is dropped. The argument cursor and mode carry over from one conversion to the
 * next, so a Formatter serves a single run.
 */
#include "platform/foundation/Format.h"

#include "platform/foundation/Log.h"

#include <cstdio>
#include <cstdint>
#include <cstring>
#include <vector>


namespace {

enum class Length { None, Char, Short, Long, LongLong, LongDouble, Size };

// One parsed conversion: "%-8.3f" gives flags "-", width 8, precision 3 and conversion 'f'. The
// length matters only to the integer conversions and %c.
struct Spec {
    std::string flags;
    int width = -1;          // -1: none
    int precision = -1;      // -1: none
    Length length = Length::None;
    char conversion = 0;
};

// Holds views of the caller's format and arguments, not copies, so both must outlive the run.
struct Formatter {
    std::string_view fmt;
    const Value* args;
    size_t count;
    size_t next = 0;          // next sequential argument
    int mode = 0;             // 0 undecided, 1 sequential, 2 positional
    std::string problem;
    std::string out;

    bool fail(std::string why) {
        problem = std::move(why);
        return false;
    }

    // The first argument fetched settles the mode, and '*' counts as a fetch: "%1$*d" is refused
    // because its width is sequential and its value positional, while "%1$*2$d" passes.
    bool takeMode(int m) {
        if (mode == 0) mode = m;
        if (mode != m) return fail("positional and sequential arguments mixed");
        return true;
    }

    // Reads the argument at a 1-based position, or the next sequential one.
    bool argument(size_t position, const Value*& v) {
        if (position) {
            if (!takeMode(2)) return false;
            if (position > count) return fail("argument " + std::to_string(position) + " is missing");
            v = &args[position - 1];
            return true;
        }
        if (!takeMode(1)) return false;
        if (next >= count) return fail("argument " + std::to_string(next + 1) + " is missing");
        v = &args[next++];
        return true;
    }

    // Moves i past all the digits even once n is capped, and the cap keeps n * 10 from
    // overflowing. Without digits it returns false with n at 0 and i unmoved.
    static bool readNumber(std::string_view s, size_t& i, size_t& n) {
        const size_t start = i;
        n = 0;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
            n = n * 10 + static_cast<size_t>(s[i] - '0');
            if (n > 100000) n = 100000;  // widths past this are nonsense
            ++i;
        }
        return i > start;
    }

    // "*" or "*N$" at i: an integer argument.
    bool star(size_t& i, int& into) {
        ++i;  // '*'
        size_t pos = 0;
        size_t j = i;
        size_t n = 0;
        // Looks ahead through j, so i moves only when a '$' confirms that the digits are a
        // position.
        if (readNumber(fmt, j, n) && j < fmt.size() && fmt[j] == '$') {
            pos = n;
            i = j + 1;
            if (pos == 0) return fail("argument position 0");
        }
        const Value* v = nullptr;
        if (!argument(pos, v)) return false;
        if (!v->isInteger()) return fail(std::string("'*' needs an integer, got ") + v->kindName());
        const int64_t w = v->asInteger();
        // Clamped before narrowing to int, which also lets run() negate a negative width without
        // overflow.
        into = static_cast<int>(w < -100000 ? -100000 : (w > 100000 ? 100000 : w));
        return true;
    }

    // Width counts UTF-16 units, not bytes, and the fill is always spaces: the '0' flag has no
    // effect here. With width 5, "ab" gets three spaces in front, or behind with '-'.
    static void pad(std::string& text, const Spec& spec) {
        if (spec.width < 0) return;
        const size_t len = utf16Length(text);
        if (len >= static_cast<size_t>(spec.width)) return;
        const std::string fill(static_cast<size_t>(spec.width) - len, ' ');
        if (spec.flags.find('-') != std::string::npos) text += fill;
        else text = fill + text;
    }

    bool textConversion(const Spec& spec, const Value& v) {
        std::string text;
        if (spec.conversion == '@') {
            text = v.description();
        } else if (v.isText()) {
            text = v.asText();
        } else if (v.isNil()) {
            text = "(null)";
        } else {
            return fail(std::string("%") + spec.conversion + " needs text, got " + v.kindName());
        }
        if (spec.precision >= 0 && spec.conversion != '@')
            text = utf16Substring(text, 0, static_cast<size_t>(spec.precision));
        pad(text, spec);
        out += text;
        return true;
    }

    bool charConversion(const Spec& spec, const Value& v) {
        char32_t cp;
        if (v.isInteger() || v.isBool()) {
            // Plain %c keeps the low byte, while %C and %lc keep 21 bits: 321 prints as "A" (65)
            // with %c and as U+0141 with %C.
            cp = static_cast<char32_t>(v.longValue() & (spec.conversion == 'C' || spec.length == Length::Long ? 0x1FFFFF : 0xFF));
        } else if (v.isText() && utf16Length(v.asText()) == 1) {
            std::string t = v.asText();
            pad(t, spec);
            out += t;
            return true;
        } else {
            return fail(std::string("%") + spec.conversion + " needs a character code, got " + v.kindName());
        }
        // Surrogates and values past the Unicode range become the replacement character; -1 with
        // %C masks to 0x1FFFFF and ends here.
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
        std::string t;
        if (cp < 0x80) {
            t.push_back(static_cast<char>(cp));
        } else {
            std::u16string u;
            if (cp >= 0x10000) {
                // Splits a code point into a surrogate pair: 0x1F600 less 0x10000 is 0xF600,
                // giving 0xD83D and 0xDE00.
                u.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
                u.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
            } else {
                u.push_back(static_cast<char16_t>(cp));
            }
            t = fromUtf16(u);
        }
        pad(t, spec);
        out += t;
        return true;
    }

    // Rebuilds the specification from parsed parts, so snprintf never sees a '*' or the caller's
    // own length modifier: "%5hd" becomes "%5lld". The length passed here must match the type
    // given to printC.
    std::string cSpec(const Spec& spec, const char* length, char conversion) const {
        std::string s = "%" + spec.flags;
        if (spec.width >= 0) s += std::to_string(spec.width);
        if (spec.precision >= 0) s += "." + std::to_string(spec.precision);
        s += length;
        s.push_back(conversion);
        return s;
    }

    template <class T>
    void printC(const std::string& cspec, T value) {
        char buf[512];
        const int n = std::snprintf(buf, sizeof buf, cspec.c_str(), value);
        if (n < 0) return;
        // snprintf returns the length without the terminator, so a result of exactly 512 bytes was
        // cut short and needs the larger buffer. Large widths or precisions lead there.
        if (static_cast<size_t>(n) < sizeof buf) {
            out.append(buf, static_cast<size_t>(n));
            return;
        }
        std::vector<char> big(static_cast<size_t>(n) + 1);
        std::snprintf(big.data(), big.size(), cspec.c_str(), value);
        out.append(big.data(), static_cast<size_t>(n));
    }

    // Cuts the value to the size C would use, then prints it as 64 bits, so one length modifier
    // serves all sizes.
    bool integerConversion(Spec spec, const Value& v) {
        if (!v.isInteger() && !v.isBool())
            return fail(std::string("%") + spec.conversion + " needs an integer, got " + v.kindName());
        const int64_t raw = v.longValue();
        int bits = 32;
        switch (spec.length) {
        case Length::Char: bits = 8; break;
        case Length::Short: bits = 16; break;
        case Length::Long:
        case Length::LongLong:
        case Length::Size: bits = 64; break;
        default: bits = 32;
        }
        char c = spec.conversion;
        if (c == 'D') { c = 'd'; bits = 64; }
        if (c == 'U') { c = 'u'; bits = 64; }
        if (c == 'O') { c = 'o'; bits = 64; }
        // 64 bits are handled apart because shifting a 64-bit value by 64 is undefined.
        const uint64_t mask = bits == 64 ? ~uint64_t{0} : ((uint64_t{1} << bits) - 1);
        const uint64_t u = static_cast<uint64_t>(raw) & mask;
        if (c == 'd' || c == 'i') {
            int64_t s = static_cast<int64_t>(u);
            // Extends the sign from the narrower size: 200 with %hhd is 0xC8, its top bit is set,
            // and it prints as -56. Unsigned conversions skip this, so -1 with %u prints
            // 4294967295.
            if (bits < 64 && (u >> (bits - 1)) & 1) s = static_cast<int64_t>(u | ~mask);
            printC(cSpec(spec, "ll", 'd'), static_cast<long long>(s));
        } else {
            printC(cSpec(spec, "ll", c), static_cast<unsigned long long>(u));
        }
        return true;
    }

    bool realConversion(const Spec& spec, const Value& v) {
        if (!v.isReal() && !v.isInteger())
            return fail(std::string("%") + spec.conversion + " needs a number, got " + v.kindName());
        // The value is passed as a double, so an 'L' modifier is dropped rather than handed to
        // snprintf.
        printC(cSpec(spec, "", spec.conversion), v.doubleValue());
        return true;
    }

    bool pointerConversion(const Spec& spec, const Value& v) {
        if (!v.isObject() && !v.isNil())
            return fail(std::string("%p needs an object, got ") + v.kindName());
        // Nil prints as "0x0".
        const void* p = v.isObject() ? static_cast<const void*>(v.asObject().get()) : nullptr;
        std::string t;
        char buf[32];
        std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(p)));
        t = buf;
        pad(t, spec);
        out += t;
        return true;
    }

    bool run() {
        size_t i = 0;
        while (i < fmt.size()) {
            const size_t pct = fmt.find('%', i);
            if (pct == std::string_view::npos) {
                out.append(fmt.substr(i));
                break;
            }
            out.append(fmt.substr(i, pct - i));
            i = pct + 1;
            if (i >= fmt.size()) return fail("format ends inside a conversion");
            if (fmt[i] == '%') {
                out.push_back('%');
                ++i;
                continue;
            }
            Spec spec;
            size_t position = 0;
            {
                size_t j = i, n = 0;
                // Digits are a position only when '$' follows. In "%05d" they are read here, found
                // to be none, and read again as the flag '0' and width 5.
                if (readNumber(fmt, j, n) && j < fmt.size() && fmt[j] == '$') {
                    if (n == 0) return fail("argument position 0");
                    position = n;
                    i = j + 1;
                }
            }
            while (i < fmt.size() && std::strchr("-+ #0'", fmt[i]) && fmt[i] != '\0') spec.flags.push_back(fmt[i++]);
            if (i < fmt.size() && fmt[i] == '*') {
                if (!star(i, spec.width)) return false;
                // As in C, a negative '*' width means left alignment: -5 becomes the flag '-' and
                // width 5.
                if (spec.width < 0) {
                    spec.flags.push_back('-');
                    spec.width = -spec.width;
                }
            } else {
                size_t n = 0;
                if (readNumber(fmt, i, n)) spec.width = static_cast<int>(n);
            }
            if (i < fmt.size() && fmt[i] == '.') {
                ++i;
                if (i < fmt.size() && fmt[i] == '*') {
                    if (!star(i, spec.precision)) return false;
                    if (spec.precision < 0) spec.precision = -1;
                } else {
                    size_t n = 0;
                    // The result is ignored on purpose: a lone '.' leaves n at 0, which means
                    // precision 0.
                    readNumber(fmt, i, n);
                    spec.precision = static_cast<int>(n);
                }
            }
            if (i < fmt.size()) {
                const char c = fmt[i];
                if (c == 'h') {
                    ++i;
                    spec.length = Length::Short;
                    if (i < fmt.size() && fmt[i] == 'h') { ++i; spec.length = Length::Char; }
                } else if (c == 'l') {
                    ++i;
                    spec.length = Length::Long;
                    if (i < fmt.size() && fmt[i] == 'l') { ++i; spec.length = Length::LongLong; }
                } else if (c == 'q') {
                    ++i; spec.length = Length::LongLong;
                } else if (c == 'L') {
                    ++i; spec.length = Length::LongDouble;
                } else if (c == 'z' || c == 'j' || c == 't') {
                    ++i; spec.length = Length::Size;
                }
            }
            if (i >= fmt.size()) return fail("format ends inside a conversion");
            spec.conversion = fmt[i++];
            if (spec.conversion == 'n') return fail("%n is never allowed");
            // strchr also matches the string's terminator, so a NUL in the format needs its own
            // test.
            if (!std::strchr("diuoxXcCsS@fFeEgGaApDUO", spec.conversion) || spec.conversion == '\0')
                return fail(std::string("unknown conversion '%") + spec.conversion + "'");
            const Value* v = nullptr;
            // Fetched after any '*' arguments, as C orders them: "%*d" with 5 and 42 takes 5 as
            // the width, then prints 42.
            if (!argument(position, v)) return false;
            bool ok = false;
            switch (spec.conversion) {
            case 's': case 'S': case '@': ok = textConversion(spec, *v); break;
            case 'c': case 'C': ok = charConversion(spec, *v); break;
            case 'f': case 'F': case 'e': case 'E': case 'g': case 'G': case 'a': case 'A': ok = realConversion(spec, *v); break;
            case 'p': ok = pointerConversion(spec, *v); break;
            default: ok = integerConversion(spec, *v); break;
            }
            if (!ok) return false;
        }
        return true;
    }
};

}  // namespace

// An empty result can also come from a valid format, so only *error tells a refusal apart. It is
// not written on success, so the caller should pass one that is clear.
std::string formatValues(std::string_view format, const Value* args, size_t count, Error* error) {
    Formatter f{format, args, count, 0, 0, {}, {}};
    if (!f.run()) {
        if (error) {
            *error = Error(kFormatErrorDomain, 1, "The format and its arguments do not match.", f.problem);
        } else {
            // A caller that asks for no error would otherwise show an empty
            // text with no trace of why.
            logLine(LogLevel::Warning, "format \"" + std::string(format) + "\" refused its arguments: " + f.problem);
        }
        return {};
    }
    return std::move(f.out);
}
