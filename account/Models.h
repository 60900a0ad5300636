#pragma once
// The backend's models are the dictionaries of its replies and bodies. One model has a rule of
// its own: a loyalty redeemable's "items" is always a list of item dictionaries. Beside them, two
// small types: a date as the backend writes it, and a file sent as a multipart upload.
#include <optional>
#include <string>

#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"

namespace account::models {

// A redeemable product read from a reply: a copy whose "items" is a list with one dictionary
// per element of the reply's list, in order; a missing, null or non-list "items" gives [].
// Whatever is not a dictionary reads as an empty redeemable.
Value loyaltyRedeemable(const Value& values);

// A value as a body writes it: lists and dictionaries copied with each element written so, an
// SWGDate as its text (left out, or a null in a list, when it has no date), anything else as it is.
Value nestedValue(const Value& value);

}  // namespace account::models

namespace account {

// A date of the backend: text "2026-12-11T10:07:09.000+0100" (fixed ASCII digits, three of them
// for the milliseconds, the zone as an offset), or a number of seconds since 1970 UTC.
class SWGDate : public Object {
public:
    // The first and last instant the text form can write, years 0001 to 9999 in UTC.
    static constexpr double kEarliest = -62135596800.0;
    static constexpr double kLatest = 253402300799.999;

    SWGDate() = default;
    // A text in the form above; a finite number of seconds, fractions kept. Anything else, a
    // text that does not match exactly (a field out of range included) or an instant outside
    // years 0001 to 9999 leaves no date.
    explicit SWGDate(const Value& values);
    static std::shared_ptr<SWGDate> initWithValues(const Value& values) { return std::make_shared<SWGDate>(values); }

    const std::optional<double>& date() const { return date_; }

    // The date in the device's time zone (TZ); none without a date.
    std::optional<std::string> toString() const;
    // The date at a fixed offset east of UTC, in seconds.
    std::optional<std::string> toString(int utcOffsetSeconds) const;

private:
    std::optional<double> date_;
};

// A file given as a request body: sent as a multipart form upload.
class SWGFile : public Object {
public:
    SWGFile(std::string name, std::string mimeType, Bytes data)
        : name_(std::move(name)), mimeType_(std::move(mimeType)), data_(std::move(data)) {}
    static std::shared_ptr<SWGFile> initWithNameDataMimeTypeData(std::string name, std::string mimeType, Bytes data) {
        return std::make_shared<SWGFile>(std::move(name), std::move(mimeType), std::move(data));
    }

    const std::string& name() const { return name_; }
    const std::string& mimeType() const { return mimeType_; }
    const Bytes& data() const { return data_; }

private:
    std::string name_;
    std::string mimeType_;
    Bytes data_;
};

}  // namespace account
