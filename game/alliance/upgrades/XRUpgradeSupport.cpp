/*
 * Turns an upgrade's data into what its clip shows. shownLevel picks the level to draw, stateOf
 * reads its state number, and fillState shows the parts for that state and fills them from the
 * level. buildTimeLeft compares the build's start and length with the clock, to tell whether a
 * countdown is worth starting.
 */
#include "game/alliance/upgrades/XRUpgradeSupport.h"

#include <algorithm>
#include <cctype>

#include "framework/ui/util/KTConstants.h"
#include "platform/foundation/Clock.h"
#include "game/shell/XRWidgets.h"
#include "game/store/shop/XRItemPlanks.h"

namespace upgrades {

Value shownLevel(const Value& upgrade) {
    const Value next = upgrade["next"];
    return next.isDictionary() ? next : upgrade["current"];
}

long long stateOf(const Value& level) { return heroes::number(level["state"]); }

// With a start of 1000 and a length of 600, the clock at 1500 gives 600 > 500, so time is left; at
// 1600 it gives 600 > 600, which is false. Both values are in seconds.
bool buildTimeLeft(const Value& level) {
    const Value progress = level["building_progress"];
    return stateOf(level) == 3 && progress.isDictionary() &&
           progress["time_total_number"].doubleValue() > secondsSince1970() - progress["time_stamp"].doubleValue();
}

namespace {

// The name of the last requirement that is not an item; empty without one.
std::string lastPlainRequirement(const Value& level) {
    const Value list = level["requirements"];
    std::string name;
    // Each plain requirement overwrites the one before, so the last in the list wins.
    for (size_t i = 0; i < list.count(); ++i)
        if (!list[i].hasKey("item")) name = textOf(list[i]["name"]);
    return name;
}

// The share of the cash given; a level that needs none is full.
float cashShare(const Value& level) {
    const double required = static_cast<double>(heroes::number(level["requiredCash"]));
    // Returning early also avoids a division by zero. Otherwise 250 given of 1000 yields 0.25.
    if (required <= 0) return 1.f;
    return static_cast<float>(static_cast<double>(heroes::number(level["currentCash"])) / required);
}

}  // namespace

void fillState(const KTMovieClipPtr& clip, const Value& level) {
    if (!clip) return;
    const long long s = stateOf(level);
    // Every part is set on each call, shown or hidden, so a clip filled again after a change of
    // state keeps nothing from the old one. A state outside 0 to 4 hides them all.
    setShown(clip->getChildByName("locked"), s == 0);
    setShown(clip->getChildByName("donation_info_txt"), s == 1 || s == 2);
    setShown(clip->getChildByName("donation_progress"), s == 1 || s == 2);
    setShown(clip->getChildByName("building_progress"), s == 3);
    setShown(clip->getChildByName("max_txt"), s == 4);
    setShown(clip->getChildByName("progress_bar"), false);
    setShown(clip->getChildByName("bar_bg"), false);
    setTextLabel(clip->getChildByName("max_txt"), text("empire_max_level_exclamation_caps", "MAX LEVEL!"));
    auto bar = std::dynamic_pointer_cast<XRSlideCapProgressBar>(clip->getChildByName("donation_progress"));
    switch (s) {
    case 0:
        // Without a plain requirement the lock keeps the text it already has.
        if (const std::string name = lastPlainRequirement(level); !name.empty())
            setTextLabel(clip->getChildByName("locked"), format("empire_requires_caps", "REQUIRES %1$@", {Value(upperCase(name))}));
        break;
    case 1: {
        // The text counts down what is missing while the bar shows what is given: 2000 of 5000
        // reads as 3000 needed, with the bar at 0.4.
        const Value left(static_cast<long long>(heroes::number(level["requiredCash"]) - heroes::number(level["currentCash"])));
        setTextLabel(clip->getChildByName("donation_info_txt"),
                     format("empire_cash_needed_caps", "CASH NEEDED: $%1$@",
                            {Value(KTConstants::formatAbbreviatedMoneyFromNumberWithSigFigs(left, 3))}));
        if (bar) bar->setProgress(cashShare(level));
        break;
    }
    case 2:
        setTextLabel(clip->getChildByName("donation_info_txt"), text("empire_ready_to_build_caps", "READY TO BUILD!"));
        // Set to full outright, so the bar doesn't depend on the cash figures once the level is
        // ready.
        if (bar) bar->setProgress(1.f);
        break;
    case 3:
        if (auto progress = std::dynamic_pointer_cast<XRBuildingProgress>(clip->getChildByName("building_progress")))
            progress->populateWithDictionary(level["building_progress"]);
        break;
    default:
        break;
    }
}

}  // namespace upgrades
