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

private:
    ApplicationDelegate& delegate_;
    State state_ = State::NotRunning;
    bool focused_ = true;
};

} // namespace app
