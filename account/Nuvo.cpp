/*
 * Keeps one tracking session and one account session behind a single shared object and passes
 * calls on to them. The mutex guards the pointers, the delegate and the screens; the forwarding
 * calls copy a session pointer under it and then work unlocked. Sessions first appear in setup or
 * logout, so before that the forwarding calls do nothing and the queries answer empty or false.
 */
#include "account/Nuvo.h"

#include "account/Localization.h"
#include "account/Services.h"

namespace account {

std::string accountViewName(AccountView view) {
    switch (view) {
        case AccountView::LogIn: return "logIn";
        case AccountView::Register: return "register";
        default: return {};
    }
}

Nuvo& Nuvo::shared() {
    static Nuvo nuvo;
    return nuvo;
}

// Fills only empty slots. The account session is built on the tracking session, so tracking comes
// first, and the two have to be cleared together or the account would keep the old one.
void Nuvo::initializeHelperSessions() {
    // Called with mutex_ held.
    if (!tracking_) tracking_ = TrackingSession::make(delegate_);
    if (!account_) {
        account_ = AccountSession::make(tracking_, delegate_);
        account_->setScreens(screens_);
    }
}

std::optional<Error> Nuvo::setup(const Settings& settings, std::weak_ptr<NuvoDelegate> delegate) {
    setCurrentSettings(std::make_shared<const Settings>(settings));
    Logger::shared().setEnabled(settings.logging);
    bool checkBundle = false;
    {
        std::lock_guard lock(mutex_);
        delegate_ = delegate;
        initializeHelperSessions();
        // Sessions kept from an earlier setup were skipped above and still need the new delegate.
        tracking_->setDelegate(delegate);
        account_->setDelegate(delegate);
        checkBundle = !bundleChecked_;
        bundleChecked_ = true;
    }
    LocalizationService(DefaultLocaleProvider::shared()).prepareTranslations();
    if (checkBundle) {
        const std::string version = LocalizationService::bundleVersion(LocalizationService::bundlePath());
        if (version != kSdkVersion) {
            std::lock_guard lock(mutex_);
            // Cleared again so that the next setup repeats the check. Settings, sessions and
            // translations are already in place when this error returns, but this call has not
            // reached the global configuration below.
            bundleChecked_ = false;
            return Error(kConfigurationErrorDomain, 0, "NSInternalInconsistencyException",
                         "Nuvo.bundle version " + (version.empty() ? std::string("(null)") : version) +
                             " does not match Nuvo.framework version " + kSdkVersion + ". Install matching versions!");
        }
    }
    static std::once_flag configOnce;
    std::call_once(configOnce, [] {
        ConfigService::shared().useDefaultConfig();
        ConfigService::shared().refreshGlobalConfig();
    });
    return std::nullopt;
}

std::shared_ptr<TrackingSession> Nuvo::trackingSession() const {
    std::lock_guard lock(mutex_);
    return tracking_;
}

std::shared_ptr<AccountSession> Nuvo::accountSession() const {
    std::lock_guard lock(mutex_);
    return account_;
}

void Nuvo::setScreens(std::shared_ptr<AccountScreens> screens) {
    std::lock_guard lock(mutex_);
    screens_ = screens;
    if (account_) account_->setScreens(std::move(screens));
}

void Nuvo::loginTrackingSession(const std::string& playerId, const std::string& certificate, const std::string& locale) {
    if (auto s = trackingSession()) s->login(playerId, certificate, locale);
}

void Nuvo::loginVeltoAccount(const std::string& authToken) {
    if (auto s = accountSession()) s->loginWithAuthToken(authToken);
}

void Nuvo::loginPreviousVeltoAccountSession(AccountView fallback) {
    if (auto s = accountSession()) s->loginPreviousSession(accountViewName(fallback));
}

void Nuvo::showVeltoAccountUI(AccountView view) {
    if (auto s = accountSession()) s->showUI(accountViewName(view));
}

void Nuvo::hideVeltoAccountUI() { AccountSession::hideUI(); }

void Nuvo::logout() {
    std::shared_ptr<AccountSession> account;
    std::shared_ptr<TrackingSession> tracking;
    {
        // Both pointers are taken out under the lock, but the sessions log out without it: the
        // mutex is not recursive, so a callback into this object on the same thread could not lock
        // it. Meanwhile the accessors return null, which the forwarding calls test for.
        std::lock_guard lock(mutex_);
        account = std::move(account_);
        tracking = std::move(tracking_);
    }
    if (account) account->logout();
    if (tracking) tracking->logout();
    std::lock_guard lock(mutex_);
    initializeHelperSessions();
}

std::string Nuvo::playerId() const {
    auto s = trackingSession();
    return s ? s->playerId() : std::string();
}

std::optional<std::string> Nuvo::veltoAccountAuthToken() const {
    auto s = accountSession();
    return s ? s->authToken() : std::nullopt;
}

bool Nuvo::isTrackingLoggedIn() const {
    auto s = trackingSession();
    return s && s->isLoggedIn();
}

bool Nuvo::isVeltoAccountLoggedIn() const {
    auto s = accountSession();
    return s && s->isLoggedIn();
}

}  // namespace account
