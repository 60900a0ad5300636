/*
 * Turns window events into delegate calls through a state machine: each transition checks state_
 * first, so a repeated or misplaced event tells the delegate nothing. state_ changes before the
 * matching call, so a delegate that calls back sees the new state. focused_ is kept apart because
 * focus can change before launch or while minimised, when state_ cannot show it.
 */
#include "platform/app/LifeCycle.h"

#include "platform/foundation/NotificationCenter.h"

#include <cmath>

namespace app {

void LifeCycle::launched() {
    if (state_ != State::NotRunning) return;
    state_ = State::Inactive;
    delegate_.applicationDidFinishLaunching();
    if (focused_) {
        state_ = State::Active;
        delegate_.applicationDidBecomeActive();
    }
}

void LifeCycle::focusLost() {
    focused_ = false;
    if (state_ != State::Active) return;
    state_ = State::Inactive;
    delegate_.applicationWillResignActive();
}

void LifeCycle::focusGained() {
    focused_ = true;
    if (state_ != State::Inactive) return;
    state_ = State::Active;
    delegate_.applicationDidBecomeActive();
}

void LifeCycle::minimised() {
    // An active application passes through Inactive, which gives the delegate its resign call
    // before the background one.
    if (state_ == State::Active) {
        state_ = State::Inactive;
        delegate_.applicationWillResignActive();
    }
    if (state_ != State::Inactive) return;
    state_ = State::Background;
    delegate_.applicationDidEnterBackground();
}

void LifeCycle::restored() {
    if (state_ != State::Background) return;
    state_ = State::Inactive;
    delegate_.applicationWillEnterForeground();
    // Libraries that are not the delegate (the account SDK) hear of it here.
    NotificationCenter::defaultCenter().post(kWillEnterForegroundNotification);
    // A restored window gets the focus back; a focus event may follow or not.
    focused_ = true;
    state_ = State::Active;
    delegate_.applicationDidBecomeActive();
}

void LifeCycle::terminate() {
    // Ending before launch calls no delegate method, and a later launched() then does nothing.
    if (state_ == State::Terminated || state_ == State::NotRunning) {
        state_ = State::Terminated;
        return;
    }
    if (state_ == State::Active) {
        state_ = State::Inactive;
        delegate_.applicationWillResignActive();
    }
    state_ = State::Terminated;
    delegate_.applicationWillTerminate();
}

void LifeCycle::memoryWarning() {
    if (state_ != State::NotRunning && state_ != State::Terminated) delegate_.applicationDidReceiveMemoryWarning();
}

void LifeCycle::significantTimeChange() {
    if (state_ != State::NotRunning && state_ != State::Terminated) delegate_.applicationSignificantTimeChange();
}

bool TimeChangeWatch::check(double calendarSeconds, double steadySeconds, int localDay) {
    const double offset = calendarSeconds - steadySeconds;
    // A clock that reads NaN gives no measure.
    if (!(offset == offset)) return false;
    // Compared with the previous look, not the first: offsets 1000, 1045, 1090 report nothing,
    // while 1000 then 1070 does. Storing the new offset makes one jump report once.
    const bool changed = measured_ && (std::fabs(offset - offset_) > kJumpSeconds || localDay != day_);
    measured_ = true;
    offset_ = offset;
    day_ = localDay;
    return changed;
}

} // namespace app
