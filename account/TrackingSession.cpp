/*
 * Holds the login state of one player and offers it to the code that sends backend requests.
 * login() asks the backend for a session token, and events are sent only while there is one. The
 * player, token, locale and delegate share mutex_, which is not recursive, so methods copy what
 * they need under it and let go before they call the services or the host. Backend replies and
 * notifications come back through weak pointers and do nothing once the session is gone.
 */
#include "account/TrackingSession.h"

#include "account/Api.h"
#include "account/Errors.h"
#include "account/Localization.h"
#include "account/Services.h"

namespace account {

std::shared_ptr<TrackingSession> TrackingSession::make(std::weak_ptr<NuvoDelegate> delegate) {
    // Plain new, because std::make_shared cannot reach the private constructor. The observer and
    // the services need a weak pointer to the session, which exists only once a shared_ptr owns
    // it, so they are set up here and not in the constructor.
    std::shared_ptr<TrackingSession> session(new TrackingSession());
    session->delegate_ = std::move(delegate);
    std::weak_ptr<TrackingSession> weak = session;
    // The callback holds the session weakly: a strong pointer in the notification centre would
    // keep it alive, and the destructor that removes the observer would not run.
    session->foregroundObserver_ = NotificationCenter::defaultCenter().addObserver(
        kWillEnterForegroundNotification,
        Callback([weak](const Value&) {
            if (auto s = weak.lock()) s->applicationWillEnterForeground();
        }),
        NotificationCenter::Delivery::MainThread);
    session->configService_ = std::make_unique<PlayerConfigService>(weak);
    session->supportService_ = std::make_unique<SupportService>(weak);
    session->eventsService_ = std::make_unique<EventsService>(weak);
    return session;
}

TrackingSession::~TrackingSession() {
    if (foregroundObserver_) NotificationCenter::defaultCenter().removeObserver(foregroundObserver_);
}

// Callers use the returned pointer after the lock is released, so the host may call back into the
// session. Null when no delegate was set or the host's object has gone.
std::shared_ptr<NuvoDelegate> TrackingSession::delegate() const {
    std::lock_guard lock(mutex_);
    return delegate_.lock();
}

void TrackingSession::setDelegate(std::weak_ptr<NuvoDelegate> delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

// A token alone means logged in; playerId_ can outlast it after silentLogout().
bool TrackingSession::isLoggedIn() const {
    std::lock_guard lock(mutex_);
    return token_.has_value();
}

std::optional<std::string> TrackingSession::sessionToken() const {
    std::lock_guard lock(mutex_);
    return token_;
}

std::string TrackingSession::playerId() const {
    std::lock_guard lock(mutex_);
    return playerId_;
}

void TrackingSession::login(const std::string& playerId, const std::string& certificate, const std::string& locale) {
    if (isLoggedIn()) {
        Logger::shared().log("Player ID \"" + this->playerId() + "\" is already logged in; logging them out so that "
                             "player ID \"" + playerId + "\" can log in");
        logout();
    }
    {
        // Must come after logout(), which clears playerLocale_, and before prepareTranslations(),
        // so that preferredLanguages() already starts with the new locale.
        std::lock_guard lock(mutex_);
        playerLocale_ = locale;
    }
    LocalizationService(weak_from_this()).prepareTranslations();
    auto settings = currentSettings();
    const std::string clientId = settings ? settings->clientId : std::string();
    std::weak_ptr<TrackingSession> weak = weak_from_this();
    api::createAccount(apiClient(shared_from_this()), certificate, clientId, playerId,
                       [weak, playerId, clientId](const Value& reply, const std::optional<Error>& error) {
                           auto self = weak.lock();
                           if (!self) return;
                           // A reply that names another player or client is a failure even without
                           // an error, and so is one whose token is not text.
                           const bool ok = !error && reply.isDictionary() &&
                                           reply.stringForKey("playerId") == playerId &&
                                           reply.stringForKey("clientId") == clientId &&
                                           reply["token"].isText();
                           if (!ok) {
                               Logger::shared().log("Login failed for player ID \"" + playerId + "\"");
                               // An expired certificate is reported through both callbacks:
                               // playerCertificateDidExpire first, then loginDidFail as for other
                               // failures.
                               if (error && hoxaErrorCode(*error) == kHoxaPlayerCertificateExpired) {
                                   self->handlePlayerCertificateExpired(*error);
                               }
                               self->handleLoginFailed(playerId, error, reply);
                               return;
                           }
                           Logger::shared().log("Login succeeded for player ID \"" + playerId + "\"");
                           {
                               // Set before logEvent(), which does nothing without a token. The
                               // block ends before delegate() is called, as that locks the same
                               // mutex.
                               std::lock_guard lock(self->mutex_);
                               self->playerId_ = playerId;
                               self->token_ = reply.stringForKey("token");
                           }
                           if (auto d = self->delegate()) d->loginDidSucceed(playerId);
                           self->logEvent("play");
                           self->configService_->refreshConfig();
                       });
}

// Without an error the reply itself was unusable, so it is put into the report, a nil one as an
// empty dictionary. If silentLogout() dropped player A's token and a login for B then fails, the
// error info names B while the callback's player argument is A.
void TrackingSession::handleLoginFailed(const std::string& playerId, const std::optional<Error>& error,
                                        const Value& reply) {
    auto d = delegate();
    if (!d) return;
    Value info = Value::dictionary();
    if (!playerId.empty()) info.setObjectForKey("PlayerId", playerId);
    Error reported;
    if (error) {
        reported = nuvoError("Failed to log in.", *error, info);
    } else {
        info.setObjectForKey("TokenDataFromHoxa", reply.isNil() ? Value::dictionary() : reply);
        reported = nuvoError("Failed to log in.", kNuvoLoginTokenUnusable, info);
    }
    // The host hears of the player the session had, as it stands now.
    d->loginDidFail(this->playerId(), reported);
}

// Keeps playerId_, because handlePlayerCertificateExpired() still has to tell the host whose
// certificate ran out.
void TrackingSession::silentLogout() {
    std::lock_guard lock(mutex_);
    Logger::shared().log("Player ID \"" + playerId_ + "\" has been logged out");
    token_.reset();
}

void TrackingSession::handlePlayerCertificateExpired(const Error& hoxaError) {
    silentLogout();
    if (auto d = delegate()) d->playerCertificateDidExpire(playerId(), nuvoError("Player certificate has expired.", hoxaError));
}

// Forgets the player and the locale as well as the token. The locale has to be cleared, and the
// lock released, before the translations are prepared again.
void TrackingSession::logout() {
    {
        std::lock_guard lock(mutex_);
        Logger::shared().log("Player ID \"" + playerId_ + "\" is logging out");
        playerId_.clear();
        playerLocale_.clear();
        token_.reset();
    }
    configService_->useDefaultConfig();
    LocalizationService(weak_from_this()).prepareTranslations();
}

void TrackingSession::logEvent(const std::string& event) {
    if (!isLoggedIn()) return;
    auto settings = currentSettings();
    api::registerEvent(apiClient(shared_from_this()), settings ? settings->clientId : std::string(), event, playerId(),
                       [event](const Value&, const std::optional<Error>& error) {
                           Logger::shared().log("Logging \"" + event + (error ? "\" event failed" : "\" event succeeded"));
                       });
}

void TrackingSession::applicationWillEnterForeground() { logEvent("play"); }

std::string TrackingSession::preferredLocale() const {
    {
        std::lock_guard lock(mutex_);
        if (!playerLocale_.empty()) return playerLocale_;
    }
    return DefaultLocaleProvider::shared()->preferredLocale();
}

// With device languages en-US, de-DE and the locale de_DE, the result is de-DE, en-US.
std::vector<std::string> TrackingSession::preferredLanguages() const {
    std::vector<std::string> languages = DefaultLocaleProvider::shared()->preferredLanguages();
    std::string locale;
    {
        std::lock_guard lock(mutex_);
        locale = playerLocale_;
    }
    if (locale.empty()) return languages;
    // The canonical language identifier: "de_DE" -> "de-DE"; a bare language stays as it is.
    for (char& c : locale) if (c == '_') c = '-';
    return normalizedPreferredLanguages(languages, locale);
}

std::vector<std::string> TrackingSession::normalizedPreferredLanguages(const std::vector<std::string>& languages,
                                                                       const std::string& prepend) {
    std::vector<std::string> out{prepend};
    for (const auto& l : languages) if (l != prepend) out.push_back(l);
    return out;
}

}  // namespace account
