/*
 * Tracks a timed build by storing when it began and how long it takes in total, then works out the
 * rest from the clock at each reading. Filling turns the server's remaining seconds into that
 * start time and picks a label, so time left, percentage and text stay current without another
 * fill.
 */
#include "game/heroes/records/XRProgressInfo.h"

#include <cmath>
#include <cstdint>

#include "platform/foundation/Clock.h"

using namespace XRRecordText;

void XRMutableProgressInfo::fillFromServer(XRMutableProgressInfo& r, const XRServerRead& read) {
    const Value remaining = read.number("time_remaining");
    // Without a remaining time only the start text is stored. The stamp stays unset, which
    // time_left shows as "COMPLETE".
    if (remaining.isAbsent()) {
        r.setInfo(read.value("start_txt"));
        return;
    }
    double total = read.value("build_time").doubleValue();
    const auto units = static_cast<uint32_t>(read.value("quantity_left").longValue());
    // Several units take that many times the build time; none take no time.
    if (total != 0) total *= static_cast<double>(static_cast<float>(units));
    if (units != 0) {
        const bool owned = (read.has("previous_owned") && read.raw("previous_owned").longValue() > 0) ||
                           (read.has("amount") && read.raw("amount").longValue() >= 1);
        const bool power = read.has("power");
        const int64_t type = read.raw("type").longValue();
        const bool upgradeSlot = read.raw("build_slot_type").longValue() == 2;
        // Tested before the learning case, so an owned item of type 130 with power in an upgrade
        // slot reads "UPGRADING".
        if (owned && power && (type == 1200 || type == 1500 || upgradeSlot)) {
            r.setInfo(Value(localized("comm_upgrading_caps", "UPGRADING")));
        } else if (type == 130) {
            r.setInfo(Value(localized("comm_learning_caps", "LEARNING")));
        } else {
            r.setInfo(Value(format("comm_building_some_amount", "BUILDING %1$d", {Value::integer64(units)})));
        }
    }
    const float totalSeconds = static_cast<float>(total);
    r.setTime_total_number(Value::real32(totalSeconds));
    // With 30 seconds remaining for 2 units of 60 each, the total is 120 and the stamp lies 90
    // seconds back; time_left_number then gives 120 - 90 = 30. The stored total and the one
    // subtracted here are the same rounded float, so the rounding cancels out.
    r.setTime_stamp(Value(secondsSince1970() + remaining.doubleValue() - static_cast<double>(totalSeconds)));
    r.setQuantity(Value::integer64(units));
}

void XRMutableProgressInfo::fillForTestFactory(XRMutableProgressInfo& r, int index) {
    fillFromServer(r, XRServerRead{Value::dictionary({{"time_remaining", 60 * (index + 1)},
                                                       {"build_time", 60 * (index + 1)},
                                                       {"quantity_left", 1}}),
                                   Value()});
}

double XRProgressInfo::time_left_number() const {
    const Value stamp = time_stamp();
    if (stamp.isNil()) return 0;
    // Not held at zero: 10 seconds past the end gives -10, and percentage then rises above 1.
    return time_total_number().doubleValue() - (secondsSince1970() - stamp.doubleValue());
}

double XRProgressInfo::percentage() const {
    const double total = time_total_number().doubleValue();
    const double left = time_left_number();
    // Without a positive duration there is nothing to divide: the job is
    // either still waiting for its time to run out or done.
    if (!(total > 0)) return left > 0 ? 0.0 : 1.0;
    return 1.0 - left / total;
}

std::string XRProgressInfo::time_left() const {
    if (time_stamp().isNil()) return localized("comm_complete_caps", "COMPLETE");
    const double left = time_left_number();
    if (!(left >= 60)) return localized("comm_time_less_than_1_minute", "< 1M");
    // Rounds up, so 61 seconds reads "2M" and exactly 60 reads "1M".
    const double minutes = std::ceil(left / 60.0);
    // The limit keeps the cast inside the int64_t range, beyond which the conversion is undefined.
    return format("comm_time_variable_minute", "%1$dM",
                  {Value::integer64(minutes < 9.0e18 ? static_cast<int64_t>(minutes) : INT64_MAX)});
}

XR_RECORD_HANDLERS(XRProgressInfo);
XR_MUTABLE_RECORD_HANDLERS(XRMutableProgressInfo);
