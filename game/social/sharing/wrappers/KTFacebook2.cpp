/*
 * Puts the game's social calls onto svc::SocialNetwork and hands the answers back to a weakly held
 * delegate. One instance is installed in KTFacebookService during static initialization. Network
 * answers for the delegate pass through onMain, which posts them to the main run loop and picks
 * either the error call or the success call. Opened links take another route: a request id is
 * taken from the link, a login is started if no session is open, and the looked-up request goes to
 * the handler given with the link instead of to the delegate.
 */
#include "game/social/sharing/wrappers/KTFacebook2.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "game/data/KTEncoding.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/ReadFile.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Url.h"

namespace {

// An unreadable Info.plist gives an empty string, which the caller takes as no id to set.
std::string bundleAppId() {
    const auto data = readFile(Paths::bundleFile("Info.plist"));
    if (!data) return {};
    return parsePropertyList(*data).stringForKey("FacebookAppID");
}

std::vector<std::string> names(const Value& list) {
    std::vector<std::string> out;
    for (size_t i = 0; i < list.count(); ++i) out.push_back(list[i].stringValue());
    return out;
}

// Empty pieces are kept: "a,,b" gives "a", "" and "b", and an empty text gives one empty piece.
// The result therefore has at least one element, which the call to front() on a list of request
// ids relies on.
std::vector<std::string> split(const std::string& text, char by) {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t at; (at = text.find(by, start)) != std::string::npos; start = at + 1)
        out.push_back(text.substr(start, at - start));
    out.push_back(text.substr(start));
    return out;
}

bool sessionIsOpen(svc::SessionState state) {
    return state == svc::SessionState::Open || state == svc::SessionState::OpenTokenExtended;
}

// Installed by registration: every program that links sharing has the wrapper.
const bool registered = [] {
    KTFacebookService::setFacebook(std::make_shared<KTFacebook2>());
    return true;
}();

}  // namespace

KTFacebook2::KTFacebook2() = default;

// exchange returns the old value, so only the first call goes on to read the bundle. The flag is
// set before the read, so a bundle without an id is not read again.
void KTFacebook2::useBundleAppId() {
    // Read on first use rather than at registration, when the bundle is not yet known.
    if (appIdSet_.exchange(true)) return;
    const std::string appId = bundleAppId();
    if (!appId.empty()) svc::SocialNetwork::current().setDefaultAppId(appId);
}

// The delegate gets exactly one of the two calls, or none if it is gone by the time the block
// runs. The block captures this, so the wrapper must outlive whatever is still queued.
void KTFacebook2::onMain(const std::optional<Error>& error, std::function<void(KTFacebookDelegate&)> then) {
    // Read the delegate on the main thread, when the answer is delivered.
    RunLoop::main().post([this, error, then = std::move(then)] {
        auto delegate = delegate_.lock();
        if (!delegate) return;
        if (error)
            delegate->KTFacebookError(*error);
        else
            then(*delegate);
    });
}

void KTFacebook2::login() { loginThen(nullptr); }

void KTFacebook2::loginThen(std::function<void()> then) {
    useBundleAppId();
    svc::SocialNetwork::current().openSession(
        {kReadPermission}, true, [this, then = std::move(then)](const std::optional<Error>& error) {
            onMain(error, [](KTFacebookDelegate& d) { d.KTFacebookConnected(); });
            // The follow-up runs directly in the session callback, while the delegate's call is
            // only queued by the line above; it must not count on the delegate having been told.
            // It is skipped after an error, when none was given, or when the session did not end
            // up open.
            if (!error && then && isSessionOpen()) then();
        });
}

void KTFacebook2::logout() {
    svc::SocialNetwork::current().closeSession(true);
    // Told directly, within the caller's own call, unlike the answers that go through onMain.
    if (auto d = delegate_.lock()) d->KTFacebookDisconnected();
}

bool KTFacebook2::isSessionOpen() const { return sessionIsOpen(svc::SocialNetwork::current().sessionState()); }

// True for any granted permission at all; a caller that needs a certain one has to look through
// the list itself.
bool KTFacebook2::activeSessionHasPermissions() const { return getActiveSessionPermissions().count() > 0; }

Value KTFacebook2::getActiveSessionPermissions() const { return svc::SocialNetwork::current().permissions(); }

std::string KTFacebook2::getAccessToken() const { return svc::SocialNetwork::current().accessToken(); }

double KTFacebook2::getExpirationDate() const { return svc::SocialNetwork::current().expirationDate(); }

void KTFacebook2::graphCallForPathWithParamsWithHttpMethodOnCompletion(const std::string& path, const Value& params,
                                                                       const std::string& method,
                                                                       svc::SocialNetwork::GraphDone completion) {
    svc::SocialNetwork::current().graphRequest(path, params, method, std::move(completion));
}

// Flattens a graph user: {"id": "7", "name": "A", "picture": {"data": {"url": "u"}}} becomes
// identifier "7", name "A" and picture "u". Without a picture URL the key "picture" is left out,
// so readers must allow for its absence.
Value KTFacebook2::userFromGraph(const Value& result) {
    Value user = Value::dictionary({{"identifier", result["id"]}, {"name", result["name"]}});
    const Value picture = result["picture"]["data"]["url"];
    if (!picture.isNil()) user.setObjectForKey(Value("picture"), picture);
    return user;
}

void KTFacebook2::getMyInfo() {
    graphCallForPathWithParamsWithHttpMethodOnCompletion(
        "me", Value::dictionary({{"fields", "id,name,picture"}}), "GET",
        [this](const Value& result, const std::optional<Error>& error) {
            // The conversion sits inside the posted block, so it runs only for a successful answer
            // with a delegate still there to take it.
            onMain(error, [result](KTFacebookDelegate& d) { d.KTFacebookMe(userFromGraph(result)); });
        });
}

void KTFacebook2::getFriends() {
    // A closed session is answered with an error before this method returns, so the delegate can
    // be called while the caller is still inside getFriends.
    if (!isSessionOpen()) {
        if (auto d = delegate_.lock())
            d->KTFacebookError(KTError::errorWithKTCodeWithDescriptionAndReason(
                104, std::string("Could not retrieve facebook friends"),
                std::string("facebook session is not open.  Did you call login?")));
        return;
    }
    graphCallForPathWithParamsWithHttpMethodOnCompletion(
        "me/friends", Value::dictionary({{"fields", "id,name,picture,installed"}}), "GET",
        [this](const Value& result, const std::optional<Error>& error) {
            onMain(error, [result](KTFacebookDelegate& d) {
                Value friends = Value::array();
                const Value data = result["data"];
                // Each entry takes the same shape as the player's own record from getMyInfo. A
                // list without entries still reaches the delegate, as an empty array.
                for (size_t i = 0; i < data.count(); ++i) friends.append(userFromGraph(data[i]));
                d.KTFacebookFriends(friends);
            });
        });
}

void KTFacebook2::reauthWithPublishPermissions(const Value& permissions) {
    // With no open session nothing is asked and the delegate hears nothing, so the caller has to
    // check isSessionOpen first if it waits for an answer.
    if (!isSessionOpen()) return;
    svc::SocialNetwork::current().requestPublishPermissions(
        names(permissions), "everyone", [this](const std::optional<Error>& error) {
            onMain(error, [](KTFacebookDelegate& d) {
                // The permissions are read when the block runs, so the delegate sees what the
                // session holds at that moment and not merely what was asked for.
                d.KTFacebookReauthWithPermissions(svc::SocialNetwork::current().permissions());
            });
        });
}

void KTFacebook2::sendRequestWithMessageWithSuggestionsAndMetaData(const std::string& message,
                                                                   const Value& suggestions, const Value& metaData) {
    Value params = Value::dictionary();
    // The ids travel as one comma-separated string: ["12", "34"] becomes "12,34". An empty array
    // still sends the key, with an empty string; a value that is not an array sends no key.
    if (suggestions.isArray()) {
        std::string joined;
        for (const auto& id : names(suggestions)) joined += (joined.empty() ? "" : ",") + id;
        params.setObjectForKey(Value("suggestions"), Value(joined));
    }
    // The metadata is sent as JSON text under "data"; lookUpRequest parses the "data" text of a
    // request back into a value, so the two formats have to stay matched.
    if (metaData.isDictionary()) params.setObjectForKey(Value("data"), Value(toJson(metaData)));
    svc::SocialNetwork::current().appRequestDialog(
        message, params, [this](const std::string& resultUrl, const std::optional<Error>& error) {
            onMain(error, [resultUrl](KTFacebookDelegate& d) {
                // An empty result URL arrives as a nil Value, which the delegate must tell apart
                // from a string.
                d.KTFacebookRequestResultUrl(resultUrl.empty() ? Value() : Value(resultUrl));
            });
        });
}

void KTFacebook2::postStatusUpdateWithImageUrlWithLinkAndLinkTitle(const std::string& text,
                                                                   const std::string& imageUrl,
                                                                   const std::string& link,
                                                                   const std::string& linkTitle) {
    // As with the publish permissions, a closed session ends the call with no word to the
    // delegate.
    if (!isSessionOpen()) return;
    Value params = Value::dictionary({{"message", text}});
    // The title goes out only together with a link; a title given without one is dropped.
    if (!link.empty()) {
        params.setObjectForKey(Value("link"), Value(link));
        if (!linkTitle.empty()) params.setObjectForKey(Value("name"), Value(linkTitle));
    }
    if (!imageUrl.empty()) params.setObjectForKey(Value("picture"), Value(imageUrl));
    graphCallForPathWithParamsWithHttpMethodOnCompletion(
        "me/feed", params, "POST", [this](const Value& result, const std::optional<Error>& error) {
            onMain(error, [result](KTFacebookDelegate& d) { d.KTFacebookWallPostResult(result); });
        });
}

// ---- opened URLs and deep links ---------------------------------------------------------------

Value KTFacebook2::queryParts(const std::string& query) {
    // Splitting comes before decoding, so an escaped "&" or "=" stays inside its name or value.
    // "request_ids=1%2C2&x" gives the one entry request_ids = "1,2", since "x" has no "=". Only
    // the first "=" divides: "a=b=c" gives a = "b=c".
    Value parts = Value::dictionary();
    for (const auto& part : split(query, '&')) {
        const size_t eq = part.find('=');
        if (eq == std::string::npos) continue;
        parts.setObjectForKey(Value(Url::percentDecode(part.substr(0, eq))),
                              Value(Url::percentDecode(part.substr(eq + 1))));
    }
    return parts;
}

Value KTFacebook2::errorValue(const Error& error) {
    return Value::dictionary({{"domain", error.domain()},
                              {"code", error.code()},
                              {"description", error.description()},
                              {"reason", error.reason()}});
}

// The handler receives one dictionary: "success" is in it every time, "results" only when not nil
// and "error" only when there is one. The call is posted to the main run loop, so it comes after
// this method's caller has moved on; an empty handler is allowed.
void KTFacebook2::handleCallbackWithResults(const Value& results, Handler handler, bool success,
                                            const std::optional<Error>& error) {
    Value data = Value::dictionary({{"success", success}});
    if (!results.isNil()) data.setObjectForKey(Value("results"), results);
    if (error) data.setObjectForKey(Value("error"), errorValue(*error));
    RunLoop::main().post([handler = std::move(handler), data] {
        if (handler) handler(data);
    });
}

bool KTFacebook2::handleOpenURLSourceApplication(const std::string& url, const std::string& sourceApplication,
                                                 std::function<void(const Value& deepLinkData)> callback) {
    // A link can arrive before any login, so the app id has to be set on this path as well.
    useBundleAppId();
    return svc::SocialNetwork::current().handleOpenURL(
        url, sourceApplication, [this, callback](const svc::AppLink& link) {
            // Only this copy is lowered, so "NOTIF" matches too, while the target URL passed on
            // keeps its case for the key lookup and the ids. A query without the word ends here
            // and the callback is not called.
            std::string query = Url::parse(link.targetUrl).query();
            std::transform(query.begin(), query.end(), query.begin(), [](unsigned char c) { return std::tolower(c); });  // a URL query, matched on an ASCII word
            if (query.find("notif") == std::string::npos) return;
            processNotifUrlWithAccessToken(link.targetUrl, link.accessTokenData, callback);
        });
}

void KTFacebook2::processNotifUrlWithAccessToken(const std::string& targetUrl, const Value& accessTokenData,
                                                 Handler handler) {
    // A link's token would let any program that opens a URL set the player's
    // session: it is never used.
    (void)accessTokenData;
    const Value parts = queryParts(Url::parse(targetUrl).query());
    const std::string ids = parts.stringForKey("request_ids");
    if (ids.empty()) return;
    // Only the first id is looked up: "12,34" leads to a request for "12". The commas are already
    // unescaped by queryParts, and a list such as ",34" has an empty first piece, which the next
    // check turns away.
    const std::string first = split(ids, ',').front();
    // "." and ".." would name another graph path even as one escaped segment.
    if (first.empty() || first == "." || first == "..") return;

    auto& network = svc::SocialNetwork::current();
    // The session is created before its state is read, because the switch below chooses between an
    // immediate lookup and a login by that state.
    network.createSession();
    switch (network.sessionState()) {
        case svc::SessionState::Open:
        case svc::SessionState::OpenTokenExtended:
            lookUpRequest(first, std::move(handler));
            return;
        case svc::SessionState::Created:
        case svc::SessionState::CreatedTokenLoaded:
        case svc::SessionState::Closed:
        case svc::SessionState::ClosedLoginFailed:
        // loginThen runs the lookup only once the session is open; a failed login is reported to
        // the delegate, and the handler is not called.
        case svc::SessionState::None:
            // The player's own login (or the token kept from it) opens the session.
            loginThen([this, first, handler = std::move(handler)] { lookUpRequest(first, handler); });
            return;
    }
}

void KTFacebook2::lookUpRequest(const std::string& requestId, Handler handler) {
    // One path segment: a link cannot name another graph path.
    graphCallForPathWithParamsWithHttpMethodOnCompletion(
        Url::encodeQueryComponent(requestId), Value::dictionary(), "GET",
        [handler = std::move(handler)](const Value& result, const std::optional<Error>& error) {
            if (error) {
                // Nil results keep the "results" key out, so the handler finds "success" false and
                // the error's fields under "error".
                handleCallbackWithResults(Value(), handler, false, error);
                return;
            }
            // The request's "data" is text holding JSON and is parsed here: the text {"a": 1}
            // reaches the handler as a dictionary with a = 1. The sender and the recipient are
            // passed on as the graph gave them.
            const Value results = Value::dictionary(
                {{"data", parseJson(result.stringForKey("data"))}, {"from", result["from"]}, {"to", result["to"]}});
            handleCallbackWithResults(results, handler, true, std::nullopt);
        });
}
