#pragma once
// The countdown of a build, upgrade or learning job, kept as the moment the
// whole duration began so that it runs on without the server. Item records
// embed it as their building_progress.

#include <string>

#include "game/heroes/records/XRRecordPair.h"

#define XR_PROGRESS_FIELDS(F)                                                                     \
    F(info, Info) F(time_total_number, Time_total_number) F(time_stamp, Time_stamp) F(quantity, Quantity)

class XRMutableProgressInfo : public KTMutableItem {
    XR_MUTABLE_RECORD(XRMutableProgressInfo, KTMutableItem)
    XR_PROGRESS_FIELDS(XR_RECORD_FIELD)

    // The item's own dictionary or its "building_progress" entry.
    static void fillFromServer(XRMutableProgressInfo& r, const XRServerRead& read);
    static void fillForTestFactory(XRMutableProgressInfo& r, int index);
};

class XRProgressInfo : public KTItem {
    XR_RECORD(XRProgressInfo, KTItem, XRMutableProgressInfo)
    XR_PROGRESS_FIELDS(XR_RECORD_FIELD)

    // Seconds left (negative once overdue); 0 without a start moment.
    double time_left_number() const;
    // The share of the duration already gone, for a progress bar.
    double percentage() const;
    // "COMPLETE", "< 1M" or the whole minutes left rounded up ("2M").
    std::string time_left() const;
};
