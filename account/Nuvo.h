#pragma once
// The facade of the account SDK: set up once at launch with the host's options and delegate,
// it owns the tracking session and the maker-account session and replaces both at logout.
// The game's account client drives it.
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "account/AccountSession.h"
#include "account/Settings.h"
#include "account/TrackingSession.h"

namespace account {

enum class AccountView : int { None = 0, LogIn = 1, Register = 2, Other = 3 };
// "logIn", "register", or empty.
std::string accountViewName(AccountView view);

class Nuvo {
public:
    static Nuvo& shared();

    // Applies the settings, the logging switch and the delegate, prepares translations for
    // the device's languages, checks the resource bundle's version and starts the global
    // configuration. An error (named as the fault) when the bundle does not match "3.0.0".
    std::optional<Error> setup(const Settings& settings, std::weak_ptr<NuvoDelegate> delegate);

    std::shared_ptr<TrackingSession> trackingSession() const;
    std::shared_ptr<AccountSession> accountSession() const;
    // The tracking session: the locale provider of every screen text.
    std::shared_ptr<const LocaleProvider> localeProvider() const { return trackingSession(); }

    // Where the account screens go (a recorder until the screens exist).
    void setScreens(std::shared_ptr<AccountScreens> screens);

    void loginTrackingSession(const std::string& playerId, const std::string& certificate,
                              const std::string& locale = {});
    void loginVeltoAccount(const std::string& authToken);
    void loginPreviousVeltoAccountSession(AccountView fallback = AccountView::None);
    void showVeltoAccountUI(AccountView view);
    void hideVeltoAccountUI();
    // Logs both sessions out and makes fresh ones that report to the same delegate.
    void logout();

    std::string playerId() const;
    std::optional<std::string> veltoAccountAuthToken() const;
    bool isTrackingLoggedIn() const;
    bool isVeltoAccountLoggedIn() const;

private:
    Nuvo() = default;
    void initializeHelperSessions();

    mutable std::mutex mutex_;
    std::weak_ptr<NuvoDelegate> delegate_;
    std::shared_ptr<AccountScreens> screens_;
    std::shared_ptr<TrackingSession> tracking_;
    std::shared_ptr<AccountSession> account_;
    bool bundleChecked_ = false;
};

}  // namespace account
