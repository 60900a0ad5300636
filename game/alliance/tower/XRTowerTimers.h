#pragma once
// The countdown chores the tower screens share.

#include <vector>

#include "framework/display/clip/KTMovieClip.h"
#include "framework/ui/text/KTTimer.h"
#include "platform/foundation/Clock.h"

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

// The player's attack tokens as the tower screens' headers show them.
struct TokenCount {
    long long tokens = 0, maximum = 0;
    double duration = 0;  // seconds one token takes to recharge
    bool full() const { return tokens >= maximum; }
};

// Takes a new player status: fills the header, reads the tokens, their cap and
// recharge time, and stops the running recharge countdown. Returns the moment
// the countdown due below the cap started: the server's last update moved onto
// this clock.
inline double takeTokenStatus(const Value& s, KTMovieClip* header, const ObjectPtr& loader, TokenCount& count,
                              KTTimerPtr& timer, std::vector<KTTimerPtr>& retired) {
    if (header) header->populateWithDictionaryAndLoader(s, loader);
    count.tokens = static_cast<long long>(s["tokens"].longValue());
    count.maximum = static_cast<long long>(s["max_tokens"].longValue());
    count.duration = s["token_duration"].doubleValue();
    retireTimer(timer, retired);
    return secondsSince1970() - (s["cur_time"].doubleValue() - s["last_update"].doubleValue());
}

}  // namespace tower
