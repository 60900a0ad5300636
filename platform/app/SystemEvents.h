#pragma once
// What the platform tells the application besides its life cycle, and the
// small system services it asks of the platform: remote-notification
// registration, the icon badge and opening a URL in another program.
//
// A desktop has no push service and no other program calls the client with
// a URL, so delivery is a test-only entry (testing::deliver...): there is no
// flag and no socket through which anything outside the process reaches it.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

namespace app {

// The application's state when a notification arrives: 0 active, 1 inactive
// (the player opened the notification), 2 background.
enum class ApplicationState : int { Active = 0, Inactive = 1, Background = 2 };

class SystemEventsDelegate {
public:
    virtual ~SystemEventsDelegate() = default;
    virtual void didRegisterForRemoteNotificationsWithDeviceToken(const std::vector<uint8_t>& token) { (void)token; }
    virtual void didFailToRegisterForRemoteNotificationsWithError(const Error& error) { (void)error; }
    virtual void didReceiveRemoteNotification(const Value& payload, ApplicationState state) {
        (void)payload;
        (void)state;
    }
    // Whether the URL was handled.
    virtual bool openURL(const std::string& url, const std::string& sourceApplication) {
        (void)url;
        (void)sourceApplication;
        return false;
    }
};

class SystemServices {
public:
    // Types: 1 badge, 2 sound, 4 alert. A desktop has no push service: logged only.
    static void registerForRemoteNotificationTypes(int types);
    static void setApplicationIconBadgeNumber(int number);
    static int applicationIconBadgeNumber();
    // Opens the URL in the desktop's handler (xdg-open, given the URL as its one
    // argument, never through a shell); logged when xdg-open is missing; only
    // recorded headless. False when nothing could be started.
    static bool openURL(const std::string& url);
    // Every URL asked to open, oldest first.
    static std::vector<std::string> openedURLs();

    static void setDelegate(std::weak_ptr<SystemEventsDelegate> delegate);
    static std::shared_ptr<SystemEventsDelegate> delegate();

    // Forgets the badge and the opened URLs (tests).
    static void reset();
};

namespace testing {
// Delivers a push payload to the delegate as the platform would in that state.
void deliverRemoteNotification(const Value& payload, ApplicationState state);
// Delivers a URL opened by another program; the delegate's answer.
bool deliverOpenURL(const std::string& url, const std::string& sourceApplication = {});
// Delivers a device token as after a successful registration.
void deliverDeviceToken(const std::vector<uint8_t>& token);
}  // namespace testing

}  // namespace app
