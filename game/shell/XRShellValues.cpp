/*
 * Turns loosely formatted input into well-defined results: an ordering of texts that contain
 * numbers, and a whole volume from a number or a text. Both functions are pure and keep no state.
 */
#include "game/shell/XRShellValues.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <string>

namespace shell {

namespace {
bool digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }
}  // namespace

int compareNumeric(std::string_view a, std::string_view b) {
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (digit(a[i]) && digit(b[j])) {
            // Compare the runs by value: skip leading zeros, then length, then digits.
            size_t si = i, sj = j;
            while (si < a.size() && a[si] == '0') ++si;
            while (sj < b.size() && b[sj] == '0') ++sj;
            size_t ei = si, ej = sj;
            while (ei < a.size() && digit(a[ei])) ++ei;
            while (ej < b.size() && digit(b[ej])) ++ej;
            // With leading zeros gone, the longer run is the larger number: in "1.10" against
            // "1.9" the runs "10" and "9" have lengths 2 and 1, so the result is 1. No conversion
            // to an integer means that long runs cannot overflow.
            if (ei - si != ej - sj) return ei - si < ej - sj ? -1 : 1;
            if (int c = a.substr(si, ei - si).compare(b.substr(sj, ej - sj)); c != 0) return c < 0 ? -1 : 1;
            i = ei;
            j = ej;
            continue;
        }
        if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]) ? -1 : 1;
        ++i;
        ++j;
    }
    // One text is used up, so the one with characters left is greater: "1.2.0" comes after "1.2".
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return 0;
}

uint32_t serverVolume(const Value& value) {
    double v = 0;
    if (value.isNumber()) {
        v = value.doubleValue();
    } else if (value.isText()) {
        const std::string text = value.stringValue();
        char* end = nullptr;
        v = std::strtod(text.c_str(), &end);
        if (end == text.c_str()) v = 0;
    }
    // NaN must be caught before the cast below, which is undefined for it; infinity also ends as
    // 0, not 100.
    if (!std::isfinite(v) || v <= 0) return 0;
    if (v >= 100) return 100;
    // The cast drops the fraction, so 99.9 becomes 99.
    return static_cast<uint32_t>(v);
}

}  // namespace shell
