#pragma once
// The countdown chores the tower screens share.

#include <vector>

#include "framework/ui/text/KTTimer.h"

namespace tower {

// Stops a countdown and empties its slot. A timer may end inside its own
// tick: it is kept in the retired list and destroyed at the next stop, once
// that tick has returned.
inline void retireTimer(KTTimerPtr& timer, std::vector<KTTimerPtr>& retired) {
    if (!timer) return;
    timer->stop();
    for (const auto& old : retired) old->destroy();
    retired.clear();
    retired.push_back(timer);
    timer.reset();
}

}  // namespace tower
