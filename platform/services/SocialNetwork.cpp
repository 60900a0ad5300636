/*
 * Stands in locally for a social network and a short-message service, answering from settings
 * instead of a network. A request is written to ServiceLog, its outcome is worked out at once from
 * the settings and the session state, and the completion is then queued on a worker with copies of
 * that outcome. In the social network, mutex_ guards the session, the settings and the recorded
 * calls, and is released before a completion is queued. Publish permissions need a session opened
 * first; graph requests and dialogs do not check for one. Each service is reached through a slot
 * that holds the local one until another is installed.
 */
#include "platform/services/SocialNetwork.h"

#include "platform/foundation/Json.h"
#include "platform/foundation/Queues.h"
#include "platform/foundation/ReadFile.h"
#include "platform/foundation/Url.h"
#include "platform/services/ServiceLog.h"

namespace svc {

namespace {

constexpr const char* kSocial = "social-network";
constexpr const char* kShort = "short-message";
constexpr const char* kDomain = "LocalSocialNetwork";

ServiceSlot<SocialNetwork>& socialSlot() {
    static ServiceSlot<SocialNetwork> s(std::make_shared<LocalSocialNetwork>());
    return s;
}

ServiceSlot<ShortMessageService>& shortSlot() {
    static ServiceSlot<ShortMessageService> s(std::make_shared<LocalShortMessageService>());
    return s;
}

// Completions run on a worker, as the platform's clients complete.
void onWorker(std::function<void()> task) { DispatchQueue::global().async(std::move(task)); }

// Carries no grant flags, so the constructor's defaults let both login and publishing succeed, and
// "me/friends" answers with an empty "data" list.
Value builtInSettings() {
    return Value::dictionary({{"player", Value::dictionary({{"id", "100001"}, {"name", "Local Player"}})},
                              {"friends", Value::array()}});
}

std::string joined(const std::vector<std::string>& items) {
    std::string out;
    for (const auto& s : items) out += (out.empty() ? "" : ",") + s;
    return out;
}

// Turns a flat settings record into the nested shape of a graph reply: a "picture" of "p.png"
// becomes {"data": {"url": "p.png"}}. Without a picture the key is left out rather than set to
// nil.
Value userRecord(const Value& user) {
    Value out = Value::dictionary({{"id", user["id"]}, {"name", user["name"]}});
    if (!user["picture"].isNil())
        out.setObjectForKey(Value("picture"),
                            Value::dictionary({{"data", Value::dictionary({{"url", user["picture"]}})}}));
    return out;
}

}  // namespace

// ---- social network ---------------------------------------------------------------------------

SocialNetwork::~SocialNetwork() = default;
// The reference carries no ownership, so ask again after a setCurrent() instead of keeping it.
SocialNetwork& SocialNetwork::current() { return socialSlot().current(); }
void SocialNetwork::setCurrent(std::shared_ptr<SocialNetwork> service) { socialSlot().set(std::move(service)); }

LocalSocialNetwork::LocalSocialNetwork(Value settings)
    : settings_(settings.isDictionary() ? settings : builtInSettings()) {
    grantLogin_ = settings_.boolForKey("grantLogin", true);
    grantPublish_ = settings_.boolForKey("grantPublish", true);
    // setReply() writes into "requests" and graphRequest() looks paths up in it, so it has to be a
    // dictionary from the start.
    if (!settings_["requests"].isDictionary()) settings_.setObjectForKey(Value("requests"), Value::dictionary());
}

// Returns a usable service in every case. An unreadable file, bad JSON and JSON that is not a
// dictionary all end in the built-in settings, with the failure logged and, if asked for, stored
// in error. On success error is left untouched, so the caller should pass it in empty.
std::shared_ptr<LocalSocialNetwork> LocalSocialNetwork::fromFile(const std::string& path, std::optional<Error>* error) {
    Error readError;
    const auto text = readFile(path, &readError);
    Error parseError;
    Value settings = text ? parseJson(*text, &parseError) : Value();
    if (!settings.isDictionary()) {
        Error e(kDomain, 1, "The social network's settings cannot be read; the built-in ones stand.",
                text ? parseError.description() : readError.description());
        ServiceLog::record(kSocial, "settings unreadable: " + path);
        if (error) *error = e;
        return std::make_shared<LocalSocialNetwork>();
    }
    return std::make_shared<LocalSocialNetwork>(settings);
}

void LocalSocialNetwork::setDefaultAppId(const std::string& appId) { ServiceLog::record(kSocial, "app id " + appId); }

SessionState LocalSocialNetwork::sessionState() const {
    std::lock_guard lock(mutex_);
    return state_;
}

void LocalSocialNetwork::createSession() {
    std::lock_guard lock(mutex_);
    // Only a session that was never created moves on; one that is open, closed or failed keeps its
    // state.
    if (state_ != SessionState::None) return;
    state_ = settings_["cachedToken"].isText() ? SessionState::CreatedTokenLoaded : SessionState::Created;
}

void LocalSocialNetwork::openSession(const std::vector<std::string>& readPermissions, bool loginUI, Done done) {
    // Takes mutex_ itself, so it has to run before the lock below.
    createSession();
    std::optional<Error> error;
    {
        std::lock_guard lock(mutex_);
        // True only for the first opening with a cached token. After closeSession() the state is
        // Closed, so a reopening goes through grantLogin_ and gets a new token.
        const bool cached = state_ == SessionState::CreatedTokenLoaded;
        ServiceLog::record(kSocial, "open " + joined(readPermissions) + (loginUI ? " ui" : "") + (cached ? " cached" : ""));
        // A cached token opens the session even when logins are set to be refused; loginUI affects
        // nothing but the log line.
        if (cached || grantLogin_) {
            state_ = SessionState::Open;
            token_ = cached ? settings_.stringForKey("cachedToken") : "local-token-" + std::to_string(++tokens_);
            // Opening replaces the permission list, so publish permissions granted earlier have to
            // be requested again.
            permissions_ = Value::array();
            for (const auto& p : readPermissions) permissions_.append(Value(p));
        } else {
            state_ = SessionState::ClosedLoginFailed;
            error = Error(kDomain, 2, "The player refused the login.");
        }
    }
    // Queued outside the lock and without capturing this, so done may call back into the service,
    // and the service may be gone by the time it runs.
    onWorker([done = std::move(done), error] {
        if (done) done(error);
    });
}

// Without clearToken the token outlives the session: accessToken() and expirationDate() still
// answer as before although the state is Closed.
void LocalSocialNetwork::closeSession(bool clearToken) {
    std::lock_guard lock(mutex_);
    ServiceLog::record(kSocial, clearToken ? "close clear" : "close");
    state_ = SessionState::Closed;
    permissions_ = Value::array();
    if (clearToken) {
        token_.clear();
        settings_.setObjectForKey(Value("cachedToken"), Value());
    }
}

Value LocalSocialNetwork::permissions() const {
    std::lock_guard lock(mutex_);
    return permissions_.copy();
}

std::string LocalSocialNetwork::accessToken() const {
    std::lock_guard lock(mutex_);
    return token_;
}

// Follows the token and not the session state; 0 means there is no token.
double LocalSocialNetwork::expirationDate() const {
    std::lock_guard lock(mutex_);
    return token_.empty() ? 0 : 4102444800.0;   // 2100-01-01
}

// Grants all the permissions or none: error 3 without an open session, error 4 when publishing is
// refused. The audience only reaches the log.
void LocalSocialNetwork::requestPublishPermissions(const std::vector<std::string>& permissions,
                                                   const std::string& audience, Done done) {
    std::optional<Error> error;
    {
        std::lock_guard lock(mutex_);
        ServiceLog::record(kSocial, "publish " + joined(permissions) + " " + audience);
        if (state_ != SessionState::Open && state_ != SessionState::OpenTokenExtended) {
            error = Error(kDomain, 3, "No open session.");
        } else if (!grantPublish_) {
            error = Error(kDomain, 4, "The player refused the permission.");
        } else {
            // Appended without a duplicate check, so a permission requested twice is listed twice.
            for (const auto& p : permissions) permissions_.append(Value(p));
        }
    }
    onWorker([done = std::move(done), error] {
        if (done) done(error);
    });
}

// The first matching case decides: an error from setError(), then the built-in paths, then the
// replies in "requests". A reply set for "me" or "me/friends" is therefore never reached, while
// one for "me/feed" serves methods other than POST.
void LocalSocialNetwork::graphRequest(const std::string& path, const Value& parameters, const std::string& method,
                                      GraphDone done) {
    Value result;
    std::optional<Error> error;
    {
        std::lock_guard lock(mutex_);
        // Recorded before the outcome is known, so failed requests are listed too. The deep copy
        // keeps the record as it was if the caller changes the parameters later.
        calls_.push_back({path, parameters.deepCopy(), method});
        ServiceLog::record(kSocial, method + " " + path + " " + toJson(parameters, {.sortKeys = true}));
        const Value failure = errors_[path];
        if (!failure.isNil()) {
            error = Error(failure.stringForKey("domain"), failure.intForKey("code"), failure.stringForKey("description"));
        } else if (path == "me") {
            result = userRecord(settings_["player"]);
        } else if (path == "me/friends") {
            Value list = Value::array();
            const Value friends = settings_["friends"];
            for (size_t i = 0; i < friends.count(); ++i) list.append(userRecord(friends[i]));
            result = Value::dictionary({{"data", list}});
        } else if (path == "me/feed" && method == "POST") {
            // Numbered by all graph requests so far, this one included: a post made as the third
            // request gets "post-3".
            result = Value::dictionary({{"id", "post-" + std::to_string(calls_.size())}});
        } else {
            // Copied because the completion reads it on a worker, outside the lock, while
            // setReply() may be changing the settings.
            result = settings_["requests"][path].deepCopy();
            if (result.isNil()) error = Error(kDomain, 5, "Unknown graph path: " + path);
        }
    }
    onWorker([done = std::move(done), result, error] {
        if (done) done(result, error);
    });
}

void LocalSocialNetwork::appRequestDialog(const std::string& message, const Value& parameters, DialogDone done) {
    std::string url;
    {
        std::lock_guard lock(mutex_);
        // Kept apart from calls_, so dialogs do not advance the post numbers; the message takes
        // the place of the path.
        dialogs_.push_back({message, parameters.deepCopy(), "dialog"});
        ServiceLog::record(kSocial, "dialog " + message + " " + toJson(parameters, {.sortKeys = true}));
        url = settings_.stringForKey("dialogResultUrl");
    }
    onWorker([done = std::move(done), url] {
        if (done) done(url, std::nullopt);
    });
}

// Touches no member state and so needs no lock. Unlike the completions here, fallback runs on the
// caller's thread before the return. The result says whether the URL was an app link, even when
// fallback is empty.
bool LocalSocialNetwork::handleOpenURL(const std::string& url, const std::string& sourceApplication,
                                       std::function<void(const AppLink& link)> fallback) {
    // An app link names its target in "target_url" (percent-escaped) and may
    // carry "access_token".
    const Value query = Url::parse(url).queryItems();
    ServiceLog::record(kSocial, "open url " + url + (sourceApplication.empty() ? "" : " from=" + sourceApplication));
    const Value target = query["target_url"];
    if (!target.isText()) return false;
    AppLink link{target.asText(), query["access_token"]};
    if (fallback) fallback(link);
    return true;
}

// Takes effect at the next openSession(); a session already open stays open.
void LocalSocialNetwork::setGrantLogin(bool grant) {
    std::lock_guard lock(mutex_);
    grantLogin_ = grant;
}

void LocalSocialNetwork::setGrantPublish(bool grant) {
    std::lock_guard lock(mutex_);
    grantPublish_ = grant;
}

void LocalSocialNetwork::setDialogResultUrl(const std::string& url) {
    std::lock_guard lock(mutex_);
    settings_.setObjectForKey(Value("dialogResultUrl"), Value(url));
}

void LocalSocialNetwork::setReply(const std::string& path, const Value& result) {
    std::lock_guard lock(mutex_);
    settings_["requests"].setObjectForKey(Value(path), result);
}

// Stored as a dictionary whose three keys graphRequest() reads to rebuild the Error, so the two
// must change together. The entry is not used up: each later request for the path fails the same
// way.
void LocalSocialNetwork::setError(const std::string& path, const Error& error) {
    std::lock_guard lock(mutex_);
    errors_.setObjectForKey(Value(path), Value::dictionary({{"domain", error.domain()},
                                                            {"code", error.code()},
                                                            {"description", error.description()}}));
}

// Opens the session directly, with no completion, no log line and no look at grantLogin_ or the
// cached token. It shares the token counter with openSession(), so generated names do not repeat.
// Anything but an array gives an empty permission list.
void LocalSocialNetwork::openNow(const Value& permissions) {
    std::lock_guard lock(mutex_);
    state_ = SessionState::Open;
    token_ = "local-token-" + std::to_string(++tokens_);
    permissions_ = permissions.isArray() ? permissions.copy() : Value::array();
}

std::vector<GraphCall> LocalSocialNetwork::graphCalls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

std::vector<GraphCall> LocalSocialNetwork::dialogs() const {
    std::lock_guard lock(mutex_);
    return dialogs_;
}

// ---- short messages ---------------------------------------------------------------------------

ShortMessageService::~ShortMessageService() = default;
ShortMessageService& ShortMessageService::current() { return shortSlot().current(); }
void ShortMessageService::setCurrent(std::shared_ptr<ShortMessageService> service) {
    shortSlot().set(std::move(service));
}

LocalShortMessageService::LocalShortMessageService() : setup_() {}
LocalShortMessageService::LocalShortMessageService(Setup setup) : setup_(std::move(setup)) {}

bool LocalShortMessageService::hasKind(ShortMessageKind kind) const {
    // Every kind other than Current is answered by the older flag.
    return kind == ShortMessageKind::Current ? setup_.current : setup_.older;
}

bool LocalShortMessageService::serviceAvailable(ShortMessageKind kind) const { return hasKind(kind) && setup_.account; }

void LocalShortMessageService::requestAccess(AccessDone done) {
    ServiceLog::record(kShort, "access");
    // Copied out so that the task does not depend on this object. A refusal arrives as false with
    // no error.
    const bool grant = setup_.grant;
    onWorker([done = std::move(done), grant] {
        if (done) done(grant, std::nullopt);
    });
}

std::vector<std::string> LocalShortMessageService::accounts() const {
    if (!setup_.account) return {};
    return {"local-account"};
}

// The answer comes from setup_ alone, whatever the kind or account. A transport error gives status
// 0 and an empty body along with the error; otherwise the set status and body arrive without one,
// so a status of 404 is a reply and not an Error.
void LocalShortMessageService::postStatus(ShortMessageKind kind, const std::string& account, const std::string& url,
                                          const Value& parameters, PostDone done) {
    ServiceLog::record(kShort, std::string(kind == ShortMessageKind::Current ? "post current " : "post older ") +
                                   url + " as " + account + " " + toJson(parameters, {.sortKeys = true}));
    const int status = setup_.transportError ? 0 : setup_.status;
    const std::string body = setup_.transportError ? std::string() : setup_.body;
    const std::optional<Error> error = setup_.transportError;
    onWorker([done = std::move(done), status, body, error] {
        if (done) done(status, body, error);
    });
}

}  // namespace svc
