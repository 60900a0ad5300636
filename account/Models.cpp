/*
 * Turns backend replies, request bodies and dates into the forms the account code works with.
 * Models stay generic dictionaries, which the model functions rebuild into new containers, with
 * dates inside a body written as text. SWGDate keeps one optional count of UTC seconds: its
 * constructor parses and bounds the input, and toString shifts the count by an offset and splits
 * it into calendar fields with integer arithmetic.
 */
#include "account/Models.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string_view>

namespace account::models {

Value loyaltyRedeemable(const Value& values) {
    Value model = values.isDictionary() ? values.copy() : Value::dictionary();
    Value items = Value::array();
    if (auto list = model["items"].asArray()) {
        for (const Value& item : *list) items.append(item.isDictionary() ? item.copy() : Value::dictionary());
    }
    model.setObjectForKey("items", items);
    return model;
}

Value nestedValue(const Value& value) {
    if (auto list = value.asArray()) {
        Value out = Value::array();
        for (const Value& element : *list) {
            Value written = nestedValue(element);
            // A date without a value has no text. In a list it becomes a null, so later elements
            // keep their index; in a dictionary its key is dropped.
            out.append(written.isAbsent() ? Value::null() : written);
        }
        return out;
    }
    if (auto dict = value.asDictionary()) {
        Value out = Value::dictionary();
        dict->forEach([&](const Value& key, const Value& element) {
            Value written = nestedValue(element);
            if (!written.isAbsent()) out.setObjectForKey(key, written);
            return true;
        });
        return out;
    }
    if (auto date = std::dynamic_pointer_cast<SWGDate>(value.asObject())) {
        auto text = date->toString();
        return text ? Value(*text) : Value();
    }
    return value;
}

}  // namespace account::models

namespace account {
namespace {

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar, and back.
std::int64_t daysFromCivil(std::int64_t y, int m, int d) {
    // Years are counted from March, which puts the leap day last, so January and February belong
    // to the year before. 1970-01-01 becomes year 1969, day 306, and subtracting 719468 brings the
    // result to 0.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void civilFromDays(std::int64_t z, std::int64_t& y, int& m, int& d) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    // mp counts from March: 0 is March and 10 is January, so the year goes up again for months 1
    // and 2.
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = yoe + era * 400 + (m <= 2);
}

int daysInMonth(std::int64_t y, int m) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return m == 2 && leap ? 29 : days[m - 1];
}

// Reads `count` ASCII digits at `at`; false when any is not one.
bool digits(std::string_view text, std::size_t at, std::size_t count, int& out) {
    out = 0;
    if (at + count > text.size()) return false;
    for (std::size_t i = at; i < at + count; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return false;
        out = out * 10 + (c - '0');
    }
    return true;
}

// "yyyy-MM-dd'T'HH:mm:ss.SSSZ": the whole text, every field in range.
std::optional<double> parseDate(std::string_view t) {
    // With the length settled first, each index below is valid.
    if (t.size() != 28) return std::nullopt;
    int y, mo, d, h, mi, s, ms, oh, om;
    if (!digits(t, 0, 4, y) || t[4] != '-' || !digits(t, 5, 2, mo) || t[7] != '-' || !digits(t, 8, 2, d) ||
        t[10] != 'T' || !digits(t, 11, 2, h) || t[13] != ':' || !digits(t, 14, 2, mi) || t[16] != ':' ||
        !digits(t, 17, 2, s) || t[19] != '.' || !digits(t, 20, 3, ms) || (t[23] != '+' && t[23] != '-') ||
        !digits(t, 24, 2, oh) || !digits(t, 26, 2, om)) {
        return std::nullopt;
    }
    // The month is tested before daysInMonth uses it as a table index.
    if (y < 1 || mo < 1 || mo > 12 || d < 1 || d > daysInMonth(y, mo) || h > 23 || mi > 59 || s > 59 || oh > 23 ||
        om > 59) {
        return std::nullopt;
    }
    // The text gives local time, so the offset is taken off: 10:07:09 at +0100 is stored as
    // 09:07:09 UTC.
    const int offset = (t[23] == '-' ? -1 : 1) * (oh * 3600 + om * 60);
    const std::int64_t whole = daysFromCivil(y, mo, d) * 86400 + h * 3600 + mi * 60 + s - offset;
    return static_cast<double>(whole) + ms / 1000.0;
}

int deviceOffsetAt(double date) {
    // Rounded down, so -0.5 falls in second -1, not 0.
    const std::time_t t = static_cast<std::time_t>(std::floor(date));
    std::tm local{};
    tzset();
    if (!localtime_r(&t, &local)) return 0;
    return static_cast<int>(local.tm_gmtoff);
}

}  // namespace

SWGDate::SWGDate(const Value& values) {
    std::optional<double> date;
    if (values.isText()) {
        date = parseDate(values.asText());
    } else if (values.isNumber() && !values.isBool()) {
        date = values.doubleValue();
    }
    // The bounds apply to the UTC instant: 0001-01-01T00:00:00.000+0100 parses, but lies an hour
    // before kEarliest and leaves no date.
    if (date && std::isfinite(*date) && *date >= kEarliest && *date <= kLatest) date_ = date;
}

std::optional<std::string> SWGDate::toString() const {
    if (!date_) return std::nullopt;
    return toString(deviceOffsetAt(*date_));
}

std::optional<std::string> SWGDate::toString(int utcOffsetSeconds) const {
    if (!date_) return std::nullopt;
    // Whole milliseconds, cut as a clock shows them: 1.9999 s is 1.999.
    const std::int64_t micros = static_cast<std::int64_t>(std::llround(*date_ * 1e6));
    // Each division rounds down below zero too. For -0.5 at offset 0, micros is -500000, millis
    // -500, seconds -1, ms 500 and days -1, which prints 1969-12-31T23:59:59.500+0000.
    const std::int64_t millis = (micros >= 0 ? micros : micros - 999) / 1000 + std::int64_t(utcOffsetSeconds) * 1000;
    const std::int64_t seconds = (millis >= 0 ? millis : millis - 999) / 1000;
    const int ms = static_cast<int>(millis - seconds * 1000);
    const std::int64_t days = (seconds >= 0 ? seconds : seconds - 86399) / 86400;
    const int inDay = static_cast<int>(seconds - days * 86400);
    std::int64_t y;
    int m, d;
    civilFromDays(days, y, m, d);
    // The sign is written separately, because the hours of -1800 seconds are 0 and would lose it;
    // the text ends in -0030.
    const int offset = utcOffsetSeconds < 0 ? -utcOffsetSeconds : utcOffsetSeconds;
    char out[64];
    std::snprintf(out, sizeof out, "%04lld-%02d-%02dT%02d:%02d:%02d.%03d%c%02d%02d", static_cast<long long>(y), m, d,
                  inDay / 3600, inDay / 60 % 60, inDay % 60, ms, utcOffsetSeconds < 0 ? '-' : '+', offset / 3600,
                  offset / 60 % 60);
    return std::string(out);
}

}  // namespace account
