#pragma once
// What the upgrade ladder's rows and the upgrade detail's panel share: the
// level an upgrade shows and the state parts (lock, donations, build, top
// level) both draw the same way.

#include <string>

#include "game/alliance/war/XRWarSupport.h"
#include "game/data/XRViewData.h"

namespace upgrades {

using namespace war;

// "next" while a higher level exists, else "current".
Value shownLevel(const Value& upgrade);
// 0 locked, 1 collecting donations, 2 ready to build, 3 building, 4 top level.
long long stateOf(const Value& level);
using XRViewData::upperCase;
// Whether the level is being built and its build still has time left: a
// build whose end has passed starts no countdown (the server's list may lag).
bool buildTimeLeft(const Value& level);

// Shows the parts of the clip that belong to the level's state and fills
// them: the lock's "REQUIRES" text, the cash still needed and its bar, the
// build's progress, "MAX LEVEL!"; the plain bar and its background hide.
void fillState(const KTMovieClipPtr& clip, const Value& level);

}  // namespace upgrades
