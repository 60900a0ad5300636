#pragma once
// The application's life cycle as the platform reports it to the
// application delegate: active, inactive (focus lost), background
// (minimised), terminated. Window events arrive in any order and may repeat;
// the delegate hears each transition once and in the platform's order
// (resign before background, foreground before become active).

namespace app {

// Posted on the default notification centre when the application returns to the foreground.
inline constexpr const char* kWillEnterForegroundNotification = "UIApplicationWillEnterForegroundNotification";


class ApplicationDelegate {
public:
    virtual ~ApplicationDelegate() = default;
    virtual void applicationDidFinishLaunching() {}
    virtual void applicationWillResignActive() {}
    virtual void applicationDidBecomeActive() {}
    virtual void applicationDidEnterBackground() {}
    virtual void applicationWillEnterForeground() {}
    virtual void applicationWillTerminate() {}
    virtual void applicationDidReceiveMemoryWarning() {}
    virtual void applicationSignificantTimeChange() {}
};

class LifeCycle {
public:
    enum class State { NotRunning, Active, Inactive, Background, Terminated };

    explicit LifeCycle(ApplicationDelegate& delegate) : delegate_(delegate) {}

    State state() const { return state_; }

    // Launch finished: didFinishLaunching, then didBecomeActive (unless the focus was lost).
    void launched();
    void focusLost();
    void focusGained();
    void minimised();
    void restored();
    void terminate();
    // Told to the delegate while the application runs (after the launch,
    // before termination), whatever its state.
    void memoryWarning();
    void significantTimeChange();

private:
    ApplicationDelegate& delegate_;
    State state_ = State::NotRunning;
    bool focused_ = true;
};

// Watches the calendar clock against the steady one: a change is
// significant when the calendar clock moved apart from the steady one by
// more than a minute (set by hand, corrected by the network) or the local
// day changed since the last look. The first look only takes the measure.
class TimeChangeWatch {
public:
    static constexpr double kJumpSeconds = 60;
    bool check(double calendarSeconds, double steadySeconds, int localDay);

private:
    bool measured_ = false;
    double offset_ = 0;
    int day_ = 0;
};

} // namespace app
