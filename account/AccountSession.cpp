/*
 * Logs a player in to an account by token or by e-mail and password, and keeps the token in step
 * between memory, the secret store and the delegate. A login sends its request through client(); a
 * good reply passes through setValidAuthToken before the delegate hears of it, and a refused token
 * goes to handleLoginError, which may clear both copies. Reply handlers hold the session weakly,
 * so a reply that comes after its end does nothing. mutex_ is not recursive and is released before
 * the delegate, the screens or the secret store is called. Which screens are shown is state shared
 * by the sessions, under a mutex of its own.
 */
#include "account/AccountSession.h"

#include "account/Api.h"
#include "account/Errors.h"
#include "account/Localization.h"
#include "account/Services.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/security/SecretStore.h"

namespace account {

// Keeps text and validity in step: ("abc", Invalid) loses its text, and ("", Valid) or ("",
// Revalidating) becomes Invalid. The checks read the members because t has already been moved
// from.
AuthToken::AuthToken(std::string t, TokenValidity v) : text(std::move(t)), validity(v) {
    if (validity == TokenValidity::Invalid) {
        text.clear();
    } else if (text.empty()) {
        Logger::shared().log("Auth tokens cannot be valid if empty.");
        validity = TokenValidity::Invalid;
    }
}

std::shared_ptr<AccountSession> AccountSession::make(std::shared_ptr<TrackingSession> trackingSession,
                                                     std::weak_ptr<NuvoDelegate> delegate) {
    // The constructor is private, so std::make_shared could not reach it. The shared owner must
    // exist before a login starts, because client() calls shared_from_this and the reply handlers
    // take weak_from_this.
    std::shared_ptr<AccountSession> s(new AccountSession());
    s->trackingSession_ = std::move(trackingSession);
    s->delegate_ = std::move(delegate);
    // The session's own languages (its tracking session's): their texts, if not loaded yet.
    LocalizationService(s).prepareTranslations();
    return s;
}

void AccountSession::setDelegate(std::weak_ptr<NuvoDelegate> delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

// Gives an owning pointer, or null once the host has let its delegate go. Callers use it after the
// mutex is released, so a delegate may call back into getters such as authToken() without a
// deadlock.
std::shared_ptr<NuvoDelegate> AccountSession::delegate() const {
    std::lock_guard lock(mutex_);
    return delegate_.lock();
}

// Passes this session as the locale provider, which apiClient prefers over the tracking session.
// Fetched anew for each request, so the client gets the current time-out and this session's
// serializer.
ApiClient& AccountSession::client() { return apiClient(trackingSession_, shared_from_this()); }

// A value does not prove a confirmed login: a token that is still Revalidating is returned too.
std::optional<std::string> AccountSession::authToken() const {
    std::lock_guard lock(mutex_);
    if (!token_) return std::nullopt;
    return token_->text;
}

std::string AccountSession::email() const {
    std::lock_guard lock(mutex_);
    return email_;
}

std::string AccountSession::primarySegue() const {
    std::lock_guard lock(mutex_);
    return primarySegue_;
}

void AccountSession::resetDefaultVeltoAccountSegue() {
    std::lock_guard lock(mutex_);
    primarySegue_ = "register";
}

std::string AccountSession::userInputEmail() const {
    std::lock_guard lock(mutex_);
    return userInputEmail_;
}

void AccountSession::setUserInputEmail(const std::string& email) {
    std::lock_guard lock(mutex_);
    userInputEmail_ = email;
}

// Counts a Revalidating token as logged in, so a restored player is not treated as logged out
// while the backend has yet to answer.
bool AccountSession::isLoggedIn() const {
    std::lock_guard lock(mutex_);
    return token_ && token_->presumedValid();
}

bool AccountSession::shouldShowReloginUI() const {
    std::lock_guard lock(mutex_);
    return token_ && token_->validity == TokenValidity::Revalidating;
}

// Takes the token the backend confirmed, with its e-mail. An empty token turns Invalid in the
// AuthToken constructor, so isLoggedIn() then gives false.
void AccountSession::setValidAuthToken(const std::string& token, const std::string& email) {
    AuthToken confirmed(token, TokenValidity::Valid);
    {
        std::lock_guard lock(mutex_);
        token_ = confirmed;
        email_ = email;
    }
    auto& store = sec::SecretStore::shared();
    // Tests the normalised text, not the argument's validity, so an empty token removes the stored
    // item instead of leaving an older token for the next launch.
    if (confirmed.text.empty()) {
        store.remove(kAuthTokenSecretItem);
    } else {
        store.set(kAuthTokenSecretItem, confirmed.text);
    }
}

// Restores the token as Revalidating: usable at once, still to be confirmed. With nothing stored,
// the empty text makes it Invalid and the token in memory is left alone. The e-mail is not
// restored here; it comes with the backend's reply.
void AccountSession::loadPersistedAuthToken() {
    AuthToken stored(sec::SecretStore::shared().get(kAuthTokenSecretItem).value_or(""), TokenValidity::Revalidating);
    if (!stored.couldBeValid()) return;
    std::lock_guard lock(mutex_);
    token_ = stored;
}

void AccountSession::resetAuthData() {
    {
        std::lock_guard lock(mutex_);
        token_.reset();
        email_.clear();
    }
    sec::SecretStore::shared().remove(kAuthTokenSecretItem);
}

// Loading comes first so that authToken() can see the stored token. With none stored and none in
// memory, "" is passed on and takes the empty-token path of loginWithAuthToken.
void AccountSession::loginPreviousSession(const std::string& view) {
    loadPersistedAuthToken();
    loginWithAuthToken(authToken().value_or(""), view);
}

void AccountSession::loginWithAuthToken(const std::string& token, const std::string& viewOnFailure) {
    // Without a token no request is sent: the failure is shown as a screen when a view is given,
    // otherwise reported to the delegate.
    if (token.empty()) {
        if (!viewOnFailure.empty()) {
            showUI(viewOnFailure);
        } else if (auto d = delegate()) {
            d->veltoAccountSessionAuthTokenValidationDidFail(nuvoError("No auth token to validate.", kNuvoNoAuthToken));
        }
        return;
    }
    std::weak_ptr<AccountSession> weak = weak_from_this();
    loginHelper(token, [weak, token, viewOnFailure](const std::optional<Error>& error) {
        auto self = weak.lock();
        // Success needs nothing more here, since loginHelper has already stored the token and told
        // the delegate.
        if (!self || !error) return;
        // A given view replaces handleLoginError: the screen opens, the token is kept and the
        // delegate is not told of the failure.
        if (!viewOnFailure.empty()) {
            self->showUI(viewOnFailure);
        } else {
            self->handleLoginError(error, token, false);
        }
    });
}

void AccountSession::loginHelper(const std::string& token, ErrorHandler handler) {
    std::weak_ptr<AccountSession> weak = weak_from_this();
    api::veltoMe(client(), token, [weak, handler](const Value& reply, const std::optional<Error>& error) {
        auto self = weak.lock();
        if (!self) return;
        if (!error) {
            // Stored before the delegate is called, so that authToken() and email() already give
            // the new account. The token kept is the one in the reply, which may differ from the
            // one sent.
            self->setValidAuthToken(reply.stringForKey("authToken"), reply.stringForKey("email"));
            if (auto d = self->delegate()) d->veltoAccountSessionLoginDidSucceed(self->authToken().value_or(""));
        }
        if (handler) handler(error);
    });
}

// Checks the held token and tells the handler whether another try makes sense. The token's
// validity and the stored copy are not changed on success, and a retryable error leaves them alone
// too.
void AccountSession::loginWithCurrentToken(std::function<void(const std::optional<Error>&, bool)> handler) {
    const std::string token = authToken().value_or("");
    std::weak_ptr<AccountSession> weak = weak_from_this();
    api::veltoMe(client(), token, [weak, handler, token](const Value&, const std::optional<Error>& error) {
        auto self = weak.lock();
        if (!self || !handler) return;
        const bool retryable = isLoginErrorRetryable(error);
        // The handler runs before handleLoginError, so it still finds the token that was refused.
        handler(error, retryable);
        if (error && !retryable) self->handleLoginError(error, token, true);
    });
}

// Codes 1012 and 5009 are final; other errors may be tried again. No error gives false, so false
// alone does not mean a refusal.
bool AccountSession::isLoginErrorRetryable(const std::optional<Error>& error) {
    if (!error) return false;
    auto code = hoxaErrorCode(*error);
    return code != kHoxaInvalidAuthToken && code != kHoxaAccountConflict;
}

// Turns a backend error into the one the host gets. An invalid or conflicting token is dropped
// from memory and store; with forceReset false, other failures keep it so that a later attempt can
// still use it.
void AccountSession::handleLoginError(const std::optional<Error>& error, const std::string& token, bool forceReset) {
    if (!error) return;
    auto code = hoxaErrorCode(*error);
    // The key is present in either case; an empty token is given as null rather than as an empty
    // text.
    auto info = [](const std::string& t) {
        return Value::dictionary({{"AuthToken", t.empty() ? Value::null() : Value(t)}});
    };
    Error reported;
    if (code == kHoxaInvalidAuthToken) {
        resetAuthData();
        reported = nuvoError("Auth token is invalid.", kNuvoAuthTokenInvalid, info(token));
    } else if (code == kHoxaAccountConflict) {
        resetAuthData();
        reported = nuvoError("Auth token is conflicting with current session.", kNuvoAuthTokenConflict, info(token));
    } else if (forceReset) {
        resetAuthData();
        reported = nuvoError("Unknown error validating login.", kNuvoGeneric, info(authToken().value_or("")));
    } else {
        reported = nuvoError("Unable to validate auth token.", kNuvoAuthTokenUnvalidated, info(token));
    }
    // Reported after any reset, so a delegate that asks isLoggedIn() sees the resulting state.
    if (auto d = delegate()) d->veltoAccountSessionAuthTokenValidationDidFail(reported);
}

void AccountSession::loginWithEmail(const std::string& email, const std::string& password, ErrorHandler handler) {
    const std::string playerId = trackingSession_ ? trackingSession_->playerId() : std::string();
    Value body = Value::dictionary({{"email", email}, {"password", password}, {"playerId", playerId}});
    std::weak_ptr<AccountSession> weak = weak_from_this();
    api::veltoLogin(client(), body, [weak, handler](const Value& reply, const std::optional<Error>& error) {
        auto self = weak.lock();
        if (!self) return;
        if (!error) self->setValidAuthToken(reply.stringForKey("authToken"), reply.stringForKey("email"));
        // The handler runs before the delegate here, the reverse of loginHelper. Both come after
        // the token is stored.
        if (handler) handler(error);
        if (!error) {
            if (auto d = self->delegate()) d->veltoAccountSessionLoginDidSucceed(self->authToken().value_or(""));
        }
    });
}

void AccountSession::registerWithEmail(const std::string& email, const std::string& password, bool emailOptIn,
                                       int birthYear, ErrorHandler handler) {
    const std::string playerId = trackingSession_ ? trackingSession_->playerId() : std::string();
    // The birthday is just the year as text: 1990 gives "1990", while 0 or a negative year gives
    // an empty text.
    Value body = Value::dictionary({{"email", email},
                                    {"password", password},
                                    {"emailOpt", emailOptIn ? "in" : "out"},
                                    {"birthday", birthYear > 0 ? std::to_string(birthYear) : std::string()},
                                    {"userName", ""},
                                    {"playerId", playerId}});
    std::weak_ptr<AccountSession> weak = weak_from_this();
    api::veltoRegister(client(), body, [weak, handler](const Value& reply, const std::optional<Error>& error) {
        auto self = weak.lock();
        if (!self) return;
        if (!error) self->setValidAuthToken(reply.stringForKey("authToken"), reply.stringForKey("email"));
        if (handler) handler(error);
        if (error) {
            if (hoxaErrorCode(*error) == kHoxaUserTooYoung) {
                // Starts the lockout that isPlayerLockedOut() measures. The moment is stored in
                // seconds since the reference date, so both places must subtract the same offset.
                UserDefaults::standard().setObjectForKey(kRegistrationLockoutKey,
                                                         Clock::current().now() - kReferenceDateOffset);
                if (auto d = self->delegate()) d->veltoAccountSessionUserIsIneligible();
            }
            return;
        }
        // A completed registration ends an earlier lockout.
        resetPlayerLockedOutState();
        if (auto d = self->delegate()) d->veltoAccountSessionLoginDidSucceed(self->authToken().value_or(""));
    });
}

bool AccountSession::isPlayerLockedOut() {
    const double stored = UserDefaults::standard().doubleForKey(kRegistrationLockoutKey, 0.0);
    // 0 is the fallback for a missing key and so stands for no lockout.
    if (stored == 0.0) return false;
    // Example with the limit at 9: 777600 seconds after the refusal, days is 9.0 and the player is
    // still locked out; one second later the lockout is over. A clock set back gives negative
    // days, which also counts as locked out.
    const double days = (Clock::current().now() - kReferenceDateOffset - stored) / 86400.0;
    const double limit = ConfigService::shared().veltoAccountsConfig().doubleForKey("accountTooYoungLockoutDays", 9);
    return days <= limit;
}

void AccountSession::resetPlayerLockedOutState() { UserDefaults::standard().removeObjectForKey(kRegistrationLockoutKey); }

// Keeps a token that was awaiting confirmation and marks it Valid, so shouldShowReloginUI() turns
// false while isLoggedIn() stays true. The secret store is not touched.
void AccountSession::cancelLogin() {
    {
        std::lock_guard lock(mutex_);
        if (token_ && token_->validity == TokenValidity::Revalidating) token_->validity = TokenValidity::Valid;
    }
    if (auto d = delegate()) d->veltoAccountSessionLoginWasCancelled();
}

void AccountSession::logout() {
    // Copied before resetAuthData clears it, because the request needs the token in its path.
    const std::string token = authToken().value_or("");
    if (!token.empty()) api::veltoLogout(client(), token, nullptr);
    // Does not wait for the backend: the local copies go whatever the logout request comes to.
    resetAuthData();
    AnalyticsService::sendEvent(AnalyticsService::kCategoryLogout, AnalyticsService::kActionSuccess);
}

namespace {
// The account screens shown now, whichever session showed them: one set at a
// time, hidden by whoever asks, also after the session that showed them is gone.
struct ShownScreens {
    std::mutex mutex;
    // Kept apart from the pointer, because a session without screens still marks itself as shown
    // with a null pointer.
    bool shown = false;
    std::shared_ptr<AccountScreens> screens;
};
ShownScreens& shownScreens() {
    static ShownScreens s;
    return s;
}
}  // namespace

// Takes the two mutexes one after the other, never nested, so no lock order has to be kept.
void AccountSession::showUI(const std::string& view) {
    std::shared_ptr<AccountScreens> screens;
    {
        std::lock_guard lock(mutex_);
        screens = screens_;
    }
    {
        auto& shown = shownScreens();
        std::lock_guard lock(shown.mutex);
        // Leaves before primarySegue_ is set, so a refused call does not change the view recorded
        // for this session.
        if (shown.shown) return;
        shown.shown = true;
        shown.screens = screens;
    }
    {
        std::lock_guard lock(mutex_);
        primarySegue_ = view;
    }
    // Called with no lock held, so the screens may call back into the session or hideUI().
    if (screens) screens->show(view);
}

void AccountSession::hideUI() {
    std::shared_ptr<AccountScreens> screens;
    {
        auto& shown = shownScreens();
        std::lock_guard lock(shown.mutex);
        if (!shown.shown) return;
        shown.shown = false;
        // Hides the very screens that were shown, even if setScreens has replaced the session's
        // own since. Clearing the flag under the lock means that of two simultaneous calls just
        // one reaches hide().
        screens = std::move(shown.screens);
    }
    if (screens) screens->hide();
}

bool AccountSession::uiShown() {
    auto& shown = shownScreens();
    std::lock_guard lock(shown.mutex);
    return shown.shown;
}

// trackingSession_ is set in make and not changed afterwards, so it is read without the mutex.
// Without one, the default provider answers.
std::string AccountSession::preferredLocale() const {
    return trackingSession_ ? trackingSession_->preferredLocale() : DefaultLocaleProvider::shared()->preferredLocale();
}

std::vector<std::string> AccountSession::preferredLanguages() const {
    return trackingSession_ ? trackingSession_->preferredLanguages()
                            : DefaultLocaleProvider::shared()->preferredLanguages();
}

}  // namespace account
