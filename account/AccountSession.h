#pragma once
// The maker-account session: the auth token of an account identified by e-mail and password,
// kept in the secret store across launches, confirmed with the backend, and reported to the
// host. Registration refused for age locks registration out for a configured number of days.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "account/RequestSerializer.h"
#include "account/TrackingSession.h"
#include "platform/foundation/Error.h"

namespace account {

inline constexpr const char* kAuthTokenSecretItem = "com.velto.nuvo.veltoaccount.authtoken";
inline constexpr const char* kRegistrationLockoutKey = "NuvoVZRegistrationLastLockout";
// Seconds from 1970 to the reference date of stored moments (2001-01-01 00:00 UTC).
inline constexpr double kReferenceDateOffset = 978307200.0;

// Backend codes read here.
inline constexpr int kHoxaInvalidAuthToken = 1012;
inline constexpr int kHoxaUserTooYoung = 5002;
inline constexpr int kHoxaAccountConflict = 5009;

enum class TokenValidity : int { Unchecked = 0, Invalid = 1, Revalidating = 2, Valid = 3 };

// A token and its validity; an empty token is always invalid.
struct AuthToken {
    AuthToken() = default;
    AuthToken(std::string text, TokenValidity validity);
    std::string text;
    TokenValidity validity = TokenValidity::Invalid;
    bool presumedValid() const { return validity == TokenValidity::Valid || validity == TokenValidity::Revalidating; }
    bool couldBeValid() const { return validity != TokenValidity::Invalid; }
};

// Shows and hides the account screens (a later issue builds them; a recorder until then).
class AccountScreens {
public:
    virtual ~AccountScreens() = default;
    virtual void show(const std::string& initialView) = 0;
    virtual void hide() = 0;
};

class AccountSession final : public LocaleProvider, public std::enable_shared_from_this<AccountSession> {
public:
    using ErrorHandler = std::function<void(const std::optional<Error>& error)>;

    static std::shared_ptr<AccountSession> make(std::shared_ptr<TrackingSession> trackingSession,
                                                std::weak_ptr<NuvoDelegate> delegate = {});

    void setScreens(std::shared_ptr<AccountScreens> screens) {
        std::lock_guard lock(mutex_);
        screens_ = std::move(screens);
    }
    void setDelegate(std::weak_ptr<NuvoDelegate> delegate);

    // Confirms the stored token; on failure opens the screens at `view` when one is given.
    void loginPreviousSession(const std::string& view = {});
    void loginWithAuthToken(const std::string& token, const std::string& viewOnFailure = {});
    void loginWithCurrentToken(std::function<void(const std::optional<Error>& error, bool retryable)> handler);
    void loginWithEmail(const std::string& email, const std::string& password, ErrorHandler handler);
    // `birthYear` 0 for none.
    void registerWithEmail(const std::string& email, const std::string& password, bool emailOptIn, int birthYear,
                           ErrorHandler handler);
    void cancelLogin();
    void logout();

    // The account screens, one set at a time across sessions: showing while
    // some are shown does nothing; hiding hides whichever are shown.
    void showUI(const std::string& view);
    static void hideUI();
    static bool uiShown();

    bool isLoggedIn() const;
    bool shouldShowReloginUI() const;
    std::optional<std::string> authToken() const;
    std::string email() const;
    std::string primarySegue() const;
    // The next presentation without a preference starts with registration.
    void resetDefaultVeltoAccountSegue();
    // The e-mail the player typed last on an account screen.
    std::string userInputEmail() const;
    void setUserInputEmail(const std::string& email);

    static bool isLoginErrorRetryable(const std::optional<Error>& error);
    static bool isPlayerLockedOut();
    static void resetPlayerLockedOutState();

    std::string preferredLocale() const override;
    std::vector<std::string> preferredLanguages() const override;

private:
    AccountSession() = default;
    void loginHelper(const std::string& token, ErrorHandler handler);
    void handleLoginError(const std::optional<Error>& error, const std::string& token, bool forceReset);
    void setValidAuthToken(const std::string& token, const std::string& email);
    void loadPersistedAuthToken();
    void resetAuthData();
    ApiClient& client();
    std::shared_ptr<NuvoDelegate> delegate() const;

    mutable std::mutex mutex_;
    std::weak_ptr<NuvoDelegate> delegate_;
    std::shared_ptr<TrackingSession> trackingSession_;
    std::shared_ptr<AccountScreens> screens_;  // under mutex_
    std::optional<AuthToken> token_;
    std::string email_;
    std::string primarySegue_ = "register";
    std::string userInputEmail_;
};

}  // namespace account
