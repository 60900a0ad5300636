#pragma once
// Formatting extensions of numbers and texts: money with the dollar sign,
// abbreviations with the string table's marks, "ago" texts, URL escaping for
// form bodies, and formats that refuse a missing object argument.

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "platform/foundation/Value.h"

class KTNumberExtras {
public:
    // "$1,234".
    static std::string currency(const Value& number);
    // currency, or the string table's "not applicable" text above max.
    static std::string currencyWithMax(const Value& number, int64_t max);
    static std::string withCommas(const Value& number);
    // "1.50k" for 1500 past start; withCommas at or below start or below 1000.
    static std::string abbreviatedFormatStartingAtValue(const Value& number, int32_t start);
    static std::string abbreviatedCurrencyStartingAtValue(const Value& number, int32_t start);
    // How long ago the timestamp (seconds since 1970) was; "never" for the
    // future or more than a month back.
    static std::string getRelativeTimeFromTimestamp(const Value& timestamp);
    // The value rounded to the nearest whole number (halves away from zero),
    // as a 32-bit integer.
    static Value snapToGrid(const Value& number);
};

class KTStringExtras {
public:
    // False when other is not text; otherwise text equality.
    static bool isEqualToStringType(std::string_view self, const Value& other);
    // Percent-escaped for URLs, with "&" and "+" escaped too so that the
    // value can stand in a form body.
    static std::string urlStringEscape(std::string_view text);
    // The format filled in with the arguments; the empty string when the
    // format is missing or an argument for "%@" is missing. The boolean does
    // not change the result.
    static std::string requiredStringWithFormatArguments(bool required, const Value& format,
                                                         std::span<const Value> arguments);
    static std::string requiredStringWithFormat(const Value& format, std::initializer_list<Value> arguments) {
        return requiredStringWithFormatArguments(true, format, std::span<const Value>(arguments.begin(), arguments.size()));
    }
    static std::string optionalStringWithFormat(const Value& format, std::initializer_list<Value> arguments) {
        return requiredStringWithFormatArguments(false, format, std::span<const Value>(arguments.begin(), arguments.size()));
    }
    // A copy of the text, or the empty string when it is not text.
    static std::string stringWithStringRequired(const Value& text);
};
