/*
 * Plays an account service in memory behind a test HTTPS server. Every route leads to answer(),
 * which checks the signature, takes the lock, gives out a pending refusal once, parses the body
 * and dispatches on the first path segment. Accounts live in users_, log-ins in tokens_ as token
 * to account id, and associations, revenue events and receipts in stored_ under prefixed keys. The
 * handlers run with mutex_ held and use only helpers that do not lock; methods such as hasUser()
 * and issueToken() lock for themselves.
 */
#include "tools/fakeserver/FakeAccountBackend.h"

#include <chrono>
#include <cctype>
#include <ctime>

#include "platform/foundation/Json.h"
#include "platform/foundation/Url.h"
#include "platform/security/Cipher.h"
#include "platform/security/Digest.h"

namespace xrtest {

namespace {

TestResponse jsonReply(int status, const Value& body) {
    TestResponse r;
    r.status = status;
    r.body = toJson(body);
    return r;
}

TestResponse noContent() {
    TestResponse r;
    r.status = 204;
    return r;
}

// The raw path split at "/" (so that an escaped "/" stays inside its segment), each segment
// decoded; and the query's decoded values by name.
std::vector<std::string> segmentsOf(const std::string& target) {
    // Starting at 1 skips the leading "/". "/velto/a%2Fb?x=1" gives {"velto", "a/b"}; a trailing
    // "/" adds an empty segment, which changes the count that has() compares. An empty target
    // gives no segments at all.
    const std::string path = target.substr(0, target.find('?'));
    std::vector<std::string> out;
    size_t start = 1;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        out.push_back(Url::percentDecode(path.substr(start, end - start)));
        start = end + 1;
    }
    return out;
}

// Splits before decoding, so an escaped "&" or "=" stays in its value. "a=1&b&a=2" gives a = "2"
// and b = "": a later duplicate replaces the earlier one, and a name without "=" counts as present
// with an empty value.
std::map<std::string, std::string> queryOf(const std::string& target) {
    std::map<std::string, std::string> out;
    const size_t q = target.find('?');
    if (q == std::string::npos) return out;
    const std::string query = target.substr(q + 1);
    size_t start = 0;
    while (start < query.size()) {
        size_t end = query.find('&', start);
        if (end == std::string::npos) end = query.size();
        const std::string item = query.substr(start, end - start);
        const size_t eq = item.find('=');
        out[Url::percentDecode(item.substr(0, eq))] =
            eq == std::string::npos ? std::string() : Url::percentDecode(item.substr(eq + 1));
        start = end + 1;
    }
    return out;
}

std::string lower(std::string text) {
    // tolower() is undefined for negative values other than EOF, so bytes above 127 go through
    // unsigned char.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// One address, nothing around it: a local part, "@", a domain with a dot.
bool plausibleEmail(const std::string& email) {
    const size_t at = email.find('@');
    if (at == 0 || at == std::string::npos || email.find('@', at + 1) != std::string::npos) return false;
    if (email.find_first_of(" \t\r\n") != std::string::npos) return false;
    const size_t dot = email.rfind('.');
    return dot != std::string::npos && dot > at + 1 && dot + 1 < email.size();
}

int currentYear() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm utc{};
    gmtime_r(&now, &utc);
    return utc.tm_year + 1900;
}

bool has(const std::vector<std::string>& p, size_t n) { return p.size() == n; }

// The backend's translations: the log-in screen's phrases in the three languages it knows.
struct Translation {
    const char* phrase;
    const char* text[3];  // English, French, German
};
// In the order of Translation::text; languageOf() returns one index for both.
constexpr const char* kLanguages[] = {"en", "fr", "de"};
constexpr Translation kTranslations[] = {
    {"velto.nuvo.accountcreate.email", {"E-mail", "E-mail", "E-Mail"}},
    {"velto.nuvo.accountcreate.password", {"Password", "Mot de passe", "Passwort"}},
    {"velto.nuvo.accountlogin.button", {"Log in", "Se connecter", "Anmelden"}},
    {"velto.nuvo.accountlogin.cancelbutton", {"Cancel", "Annuler", "Abbrechen"}},
    {"velto.nuvo.accountlogin.createaccountbutton", {"Create an account", "Cr\u00e9er un compte", "Konto erstellen"}},
    {"velto.nuvo.accountlogin.forgotpassword.text", {"Forgot your password?", "Mot de passe oubli\u00e9 ?", "Passwort vergessen?"}},
};

// The first language of an Accept-Language header ("de;q=1, fr;q=0.9") that the backend
// knows, by its primary tag; English without one.
size_t languageOf(const std::string& header) {
    // Weights are not read; the order in the header decides. "es, de-AT;q=0.5" finds nothing for
    // "es", then cuts the second entry at "-" and drops its space, leaving "de", index 2.
    size_t start = 0;
    while (start < header.size()) {
        size_t end = header.find(',', start);
        if (end == std::string::npos) end = header.size();
        std::string tag;
        for (size_t i = start; i < end && header[i] != ';' && header[i] != '-' && header[i] != '_'; ++i)
            if (!std::isspace(static_cast<unsigned char>(header[i])))
                tag += static_cast<char>(std::tolower(static_cast<unsigned char>(header[i])));
        for (size_t l = 0; l < std::size(kLanguages); ++l)
            if (tag == kLanguages[l]) return l;
        start = end + 1;
    }
    return 0;
}

// GET /translations: every translation of the request's language, or the one of "phrase".
TestResponse translations(const RecordedRequest& r) {
    const size_t language = languageOf(r.header("Accept-Language"));
    const auto query = queryOf(r.target);
    const auto phrase = query.find("phrase");
    // A phrase that is not in the table gives an empty list with status 200, not an error.
    Value list = Value::array();
    for (const Translation& t : kTranslations) {
        if (phrase != query.end() && phrase->second != t.phrase) continue;
        list.append(Value::dictionary(
            {{"phrase", t.phrase}, {"trans", t.text[language]}, {"locale", kLanguages[language]}}));
    }
    return jsonReply(200, list);
}

}  // namespace

// The routes capture `this`, so the backend must outlive the server's use of them. Five methods
// times ten prefixes make 50 routes with one handler; answer() sorts out which combinations exist.
FakeAccountBackend::FakeAccountBackend(TestHttpsServer& server, std::string clientId, std::string mobileKey)
    : server_(server), clientId_(std::move(clientId)), mobileKey_(std::move(mobileKey)) {
    addUser(kSampleEmail, kSamplePassword);
    for (const char* method : {"GET", "POST", "PUT", "PATCH", "DELETE"}) {
        for (const char* prefix : {"/velto/*", "/accounts/*", "/events/*", "/settings/*", "/configs/*", "/support/*",
                                   "/translations*", "/marketing/*", "/revenues/*", "/loyalty/*"}) {
            server_.route(method, prefix, [this](const RecordedRequest& r) { return answer(r); });
        }
    }
}

TestResponse FakeAccountBackend::error(int status, int code, const std::string& message) {
    return jsonReply(status, Value::dictionary({{"errorCode", code}, {"message", message}}));
}

// Recomputes the HMAC over method, timestamp, nonce, target and body joined without separators:
// POST, 100, ab, /velto/accounts and {} make "POST100ab/velto/accounts{}". The target is the raw
// one with its query, so a client has to sign exactly what it sends, and the hex digits must have
// the case that toHex() writes.
bool FakeAccountBackend::signatureValid(const RecordedRequest& r, const std::string& clientId,
                                        const std::string& mobileKey) {
    if (r.header("X-VLT-Client-Id") != clientId) return false;
    const std::string message = r.method + r.header("X-VLT-Timestamp") + r.header("X-VLT-Nonce") + r.target + r.body;
    return r.header("X-VLT-Signature") == sec::toHex(sec::hmacSha256(mobileKey, message));
}

// The salt is the HMAC key and the password the message. Callers pass the salt as the hex text
// kept in User, not as raw bytes; mixing the two forms would make log-ins fail.
std::string FakeAccountBackend::digestOf(const std::string& salt, const std::string& password) {
    return sec::toHex(sec::hmacSha256(salt, password));
}

bool FakeAccountBackend::addUser(const std::string& email, const std::string& password) {
    std::lock_guard lock(mutex_);
    return !userByEmail(email) && storeUser(email, password);
}

// Callers hold mutex_ and have already ruled out a duplicate address, which is not checked here.
// The pointer leads into users_, so they use it before the lock is released. Null means no
// randomness for the salt.
const FakeAccountBackend::User* FakeAccountBackend::storeUser(const std::string& email, const std::string& password) {
    const auto salt = sec::randomBytes(16);
    if (!salt) return nullptr;
    User user;
    user.id = "u" + std::to_string(nextId_++);
    user.email = email;
    user.salt = sec::toHex(*salt);
    user.digest = digestOf(user.salt, password);
    users_.push_back(std::move(user));
    return &users_.back();
}

bool FakeAccountBackend::hasUser(const std::string& email) const {
    std::lock_guard lock(mutex_);
    return userByEmail(email) != nullptr;
}

std::string FakeAccountBackend::passwordRecord(const std::string& email) const {
    std::lock_guard lock(mutex_);
    const User* user = userByEmail(email);
    // Hex has no "$", so the record splits unambiguously into salt and digest. An empty string
    // means no such account.
    return user ? user->salt + "$" + user->digest : std::string();
}

bool FakeAccountBackend::tokenValid(const std::string& token) const {
    std::lock_guard lock(mutex_);
    return tokens_.count(token) != 0;
}

// Logs an account in without its password. Earlier tokens stay valid, as one account may hold
// several; an unknown address gives an empty string.
std::string FakeAccountBackend::issueToken(const std::string& email) {
    std::lock_guard lock(mutex_);
    const User* user = userByEmail(email);
    if (!user) return {};
    const std::string token = newToken();
    tokens_[token] = user->id;
    return token;
}

void FakeAccountBackend::revokeAllTokens() {
    std::lock_guard lock(mutex_);
    tokens_.clear();
}

// Keyed by method and by the raw path without its query, so `path` must be written as the client
// escapes it. A second call for the same pair replaces the first, and answer() removes the entry
// when it uses it.
void FakeAccountBackend::refuseNext(const std::string& method, const std::string& path, int status, int code,
                                    const std::string& message) {
    std::lock_guard lock(mutex_);
    refusals_[{method, path}] = error(status, code, message);
}

Value FakeAccountBackend::stored(const std::string& key) const {
    std::lock_guard lock(mutex_);
    // A deep copy, because the caller reads it after the lock is gone, while requests may change
    // the original.
    return stored_[key].deepCopy();
}

std::string FakeAccountBackend::newToken() {
    const auto bytes = sec::randomBytes(16);
    return "tok-" + (bytes ? sec::toHex(*bytes) : std::to_string(nextId_++));
}

FakeAccountBackend::User* FakeAccountBackend::userByEmail(const std::string& email) {
    for (auto& user : users_) {
        if (lower(user.email) == lower(email)) return &user;
    }
    return nullptr;
}

const FakeAccountBackend::User* FakeAccountBackend::userByEmail(const std::string& email) const {
    return const_cast<FakeAccountBackend*>(this)->userByEmail(email);
}

// Goes from token to account id to account, so a changed e-mail address does not disturb a log-in.
// Null when the token is unknown.
const FakeAccountBackend::User* FakeAccountBackend::userForToken(const std::string& token) const {
    auto it = tokens_.find(token);
    if (it == tokens_.end()) return nullptr;
    for (const auto& user : users_) {
        if (user.id == it->second) return &user;
    }
    return nullptr;
}

TestResponse FakeAccountBackend::tokenReply(const std::string& token, const User& user) const {
    return jsonReply(200, Value::dictionary({{"authToken", token}, {"email", user.email}, {"id", user.id}}));
}

TestResponse FakeAccountBackend::answer(const RecordedRequest& r) {
    // Comes before the lock and the refusals: a badly signed request does not use up a pending
    // refusal. An empty mobileKey_ turns the check off.
    if (!mobileKey_.empty() && !signatureValid(r, clientId_, mobileKey_)) {
        return error(401, kBadSignature, "bad signature");
    }
    const std::vector<std::string> p = segmentsOf(r.target);
    // Held until the reply is built, so each request sees and changes the state as one step.
    std::lock_guard lock(mutex_);
    auto refusal = refusals_.find({r.method, r.target.substr(0, r.target.find('?'))});
    if (refusal != refusals_.end()) {
        // Copied first, since erasing the entry destroys it.
        TestResponse out = refusal->second;
        refusals_.erase(refusal);
        return out;
    }
    // An empty body becomes an absent Value, which handlers can tell from a bad one. A bare JSON
    // number or string is refused like broken text.
    const Value body = r.body.empty() ? Value() : parseJson(r.body);
    if (!r.body.empty() && !body.isDictionary() && !body.isArray()) return error(400, 1000, "unreadable body");
    const std::string& top = p.empty() ? std::string() : p[0];
    if (top == "velto") return velto(r, p, body);
    if (top == "accounts") return accounts(r, p, body);
    if (top == "loyalty") return loyalty(r, p, body);
    if (top == "revenues") return revenues(r, p, body);
    if (top == "events" && r.method == "POST" && has(p, 4)) {
        return jsonReply(200, Value::dictionary({{"_id", "e" + std::to_string(nextId_++)}, {"points", 1}}));
    }
    if (top == "settings" && r.method == "GET" && has(p, 2)) return jsonReply(200, Value::dictionary());
    if (top == "configs" && r.method == "GET" && has(p, 3)) {
        return jsonReply(200, Value::dictionary({{"marketingOpt", "out"}}));
    }
    if (top == "support" && r.method == "GET" && has(p, 3)) {
        return jsonReply(200, Value::dictionary({{"url", "https://support.xr.invalid/" + p[2]}}));
    }
    if (top == "translations" && r.method == "GET" && has(p, 1)) return translations(r);
    // A dimension missing from the query comes back as null, so the reply has the same keys either
    // way.
    if (top == "marketing" && r.method == "GET" && has(p, 5) && p[1] == "adCampaigns") {
        const auto q = queryOf(r.target);
        return jsonReply(200, Value::dictionary({{"adCampaignType", p[4]},
                                                 {"assetUrl", "https://ads.xr.invalid/" + p[4]},
                                                 {"dimension1", q.count("dimension1") ? Value(q.at("dimension1")) : Value::null()},
                                                 {"dimension2", q.count("dimension2") ? Value(q.at("dimension2")) : Value::null()}}));
    }
    return error(404, 2001, "no such resource");
}

TestResponse FakeAccountBackend::logIn(const Value& body) {
    const std::string email = body.stringForKey("email");
    // The order of the checks decides the error: form of the address, then account, then password.
    if (!plausibleEmail(email)) return error(400, kInvalidEmail, "invalid e-mail");
    const User* user = userByEmail(email);
    if (!user) return error(404, kAccountDoesNotExist, "no such account");
    if (digestOf(user->salt, body.stringForKey("password")) != user->digest) {
        return error(401, kInvalidPassword, "wrong password");
    }
    const std::string token = newToken();
    tokens_[token] = user->id;
    return tokenReply(token, *user);
}

// Each check comes before storeUser(), so a refused registration leaves no account behind. An
// address already taken is reported ahead of a short password.
TestResponse FakeAccountBackend::registerUser(const Value& body) {
    const std::string email = body.stringForKey("email");
    const std::string password = body.stringForKey("password");
    const std::string userName = body.stringForKey("userName");
    if (!plausibleEmail(email)) return error(400, kInvalidEmail, "invalid e-mail");
    if (userByEmail(email)) return error(409, kDuplicateUser, "e-mail already registered");
    if (password.size() < kMinimumPasswordLength) return error(400, kInvalidPassword, "password too short");
    // Optional: an empty name passes the loop. It is only checked; the account does not keep it.
    for (char c : userName) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return error(400, kUserNameInvalid, "bad user name");
    }
    const std::string birthday = body.stringForKey("birthday");
    if (!birthday.empty()) {
        // Just the year counts. With a minimum age of 13, for example, birth year 2011 passes from
        // the first day of 2024, as 2024 - 2011 = 13, and 2012 is refused.
        const int year = Value(birthday).intValue();
        if (year <= 0) return error(400, 1000, "bad birthday");
        if (currentYear() - year < kMinimumAge) return error(403, kUserTooYoung, "too young");
    }
    const User* user = storeUser(email, password);
    if (!user) return error(500, 1000, "no randomness");
    const std::string token = newToken();
    tokens_[token] = user->id;
    return tokenReply(token, *user);
}

TestResponse FakeAccountBackend::velto(const RecordedRequest& r, const std::vector<std::string>& p, const Value& body) {
    if (p.size() < 2 || p[1] != "accounts") return error(404, 2001, "no such resource");
    if (has(p, 2) && r.method == "POST") return registerUser(body);
    if (has(p, 3) && p[2] == "authTokens" && r.method == "POST") return logIn(body);
    if (has(p, 3) && p[2] == "resetTokens" && r.method == "POST") {
        // The same answer whether or not the address has an account.
        return noContent();
    }
    if (has(p, 3) && p[2] == "me" && r.method == "GET") {
        // No token (or an empty one) is a malformed request, not a refused token.
        if (r.header("X-VLT-AuthToken").empty()) return error(400, 1000, "no auth token");
        const std::string token = r.header("X-VLT-AuthToken");
        const User* user = userForToken(token);
        if (!user) return error(401, kInvalidAuthToken, "invalid auth token");
        return tokenReply(token, *user);
    }
    if (has(p, 4) && p[2] == "authTokens") {
        // Used by GET only; DELETE answers 204 for an unknown token as well, so it can be
        // repeated.
        const User* user = userForToken(p[3]);
        if (r.method == "DELETE") {
            tokens_.erase(p[3]);
            return noContent();
        }
        if (r.method != "GET") return error(405, 2002, "method not allowed");
        // Here the token is the resource in the path, hence 404; under "me" it is a credential in
        // the header and gives 401.
        if (!user) return error(404, kInvalidAuthToken, "invalid auth token");
        return jsonReply(200, Value::dictionary({{"id", user->id}, {"email", user->email}}));
    }
    if (has(p, 4) && p[2] == "id" && r.method == "PATCH") {
        User* user = nullptr;
        for (auto& u : users_) {
            if (u.id == p[3]) user = &u;
        }
        if (!user) return error(404, kAccountDoesNotExist, "no such account");
        if (body.hasKey("email")) {
            const std::string email = body.stringForKey("email");
            if (!plausibleEmail(email)) return error(400, kInvalidEmail, "invalid e-mail");
            const User* other = userByEmail(email);
            if (other && other != user) return error(409, kAccountConflict, "e-mail taken");
            user->email = email;
        }
        if (body.hasKey("password")) {
            const std::string password = body.stringForKey("password");
            if (password.size() < kMinimumPasswordLength) return error(400, kInvalidPassword, "password too short");
            // The salt stays; only the digest is renewed.
            user->digest = digestOf(user->salt, password);
        }
        return noContent();
    }
    return error(404, 2001, "no such resource");
}

TestResponse FakeAccountBackend::accounts(const RecordedRequest& r, const std::vector<std::string>& p,
                                          const Value& body) {
    // /accounts/{clientId}/{playerId}[/authTokens[/{type}] | /marketing/email]
    if (p.size() < 3) return error(404, 2001, "no such resource");
    const std::string player = p[1] + "/" + p[2];
    if (has(p, 3) && r.method == "PUT") {
        return jsonReply(200, Value::dictionary({{"playerId", p[2]}, {"clientId", p[1]}, {"token", "sess-" + p[2]}}));
    }
    if (p.size() >= 4 && p[3] == "authTokens") {
        const std::string key = "networks/" + player;
        // Created on first use, even by GET, so a new player gets an empty list rather than 404.
        if (!stored_.hasKey(key)) stored_.setObjectForKey(key, Value::dictionary());
        // POST and DELETE change the association through `networks`, which therefore has to refer
        // to the stored dictionary and not to a copy.
        const Value networks = stored_[key];
        if (has(p, 4) && r.method == "GET") {
            Value list = Value::array();
            networks.asDictionary()->forEach([&](const Value& type, const Value& token) {
                list.append(Value::dictionary({{"associationType", type}, {"token", token}}));
                return true;
            });
            return jsonReply(200, list);
        }
        if (has(p, 5) && r.method == "POST") {
            // A request without a body still records the type, with null as its token; a second
            // POST for a type replaces the first.
            networks.setObjectForKey(p[4], body.isAbsent() ? Value::null() : body);
            return jsonReply(200, Value::dictionary({{"accounts", Value::array()}}));
        }
        if (has(p, 5) && r.method == "DELETE") {
            if (!networks.hasKey(p[4])) return error(404, 2001, "no such association");
            networks.asDictionary()->removeObjectForKey(Value(p[4]));
            return noContent();
        }
    }
    if (has(p, 5) && p[3] == "marketing" && p[4] == "email" && r.method == "POST") {
        stored_.setObjectForKey("marketingEmail/" + player, body.isAbsent() ? Value::null() : body);
        return noContent();
    }
    return error(404, 2001, "no such resource");
}

TestResponse FakeAccountBackend::revenues(const RecordedRequest& r, const std::vector<std::string>& p,
                                          const Value& body) {
    // POST /revenues[/server]/{clientId}/{playerId}; GET /revenues/{transactionId}
    const bool server = p.size() == 4 && p[1] == "server";
    // The path /revenues/server/x has three segments and so counts as a client event of client
    // "server"; only four segments make it a server event.
    if (r.method == "POST" && (server || has(p, 3))) {
        if (!body.isDictionary()) return error(400, 1000, "a revenue event is an object");
        // The default is evaluated in any case, so nextId_ moves on even when the event brings its
        // own id.
        const std::string id = body.stringForKey("transactionId", "t" + std::to_string(nextId_++));
        Value event = body.deepCopy();
        event.setObjectForKey("transactionId", id);
        // Set after copying, so the path decides the source whatever the body claims.
        event.setObjectForKey("source", server ? "server" : "client");
        stored_.setObjectForKey("revenue/" + id, event);
        return noContent();
    }
    if (r.method == "GET" && has(p, 2)) {
        const Value event = stored_["revenue/" + p[1]];
        if (event.isAbsent()) return error(404, 2001, "no such revenue event");
        return jsonReply(200, event);
    }
    return error(404, 2001, "no such resource");
}

TestResponse FakeAccountBackend::loyalty(const RecordedRequest& r, const std::vector<std::string>& p,
                                         const Value& body) {
    if (p.size() < 3) return error(404, 2001, "no such resource");
    const std::string& kind = p[1];
    if (kind == "events" && has(p, 4) && r.method == "GET") {
        const auto q = queryOf(r.target);
        // A missing page counts as 0. Pages up to 1 hold the single event and later ones are
        // empty, so a client reading page by page comes to an end.
        const int page = q.count("page") ? Value(q.at("page")).intValue() : 0;
        Value list = Value::array();
        if (page <= 1) list.append(Value::dictionary({{"_id", "e1"}, {"event", "play"}, {"points", 1}}));
        return jsonReply(200, list);
    }
    if (kind == "information" && has(p, 4) && r.method == "GET") {
        return jsonReply(200, Value::dictionary({{"playerId", p[3]}, {"points", 1}, {"tier", "bronze"}}));
    }
    if (kind == "redeemables" && has(p, 5) && p[3] == "product" && r.method == "GET") {
        return jsonReply(200, Value::dictionary({{"productId", p[4]}, {"price", 10}}));
    }
    if (kind == "redeemables" && has(p, 4) && r.method == "GET") {
        return jsonReply(200, Value::array({Value::dictionary({{"productId", "gems"},
                                                               {"price", 10},
                                                               {"items", Value::array({Value::dictionary(
                                                                             {{"id", "gem"}, {"quantity", 5}})})}})}));
    }
    // What remains is redemptions with at least four segments, so p[3] exists below.
    if (kind != "redemptions" || p.size() < 4) return error(404, 2001, "no such resource");
    // The closing "/" keeps player "p1" from matching the receipts of "p10".
    const std::string prefix = "receipt/" + p[2] + "/" + p[3] + "/";
    if (has(p, 4) && r.method == "GET") {
        const auto q = queryOf(r.target);
        Value list = Value::array();
        // stored_ mixes receipts with the other records, so each key is tested for the prefix;
        // without a status in the query, receipts of every status are listed.
        stored_.asDictionary()->forEach([&](const Value& key, const Value& receipt) {
            const bool wanted = !q.count("status") || receipt.stringForKey("status") == q.at("status");
            if (key.asText().starts_with(prefix) && wanted) list.append(receipt);
            return true;
        });
        return jsonReply(200, list);
    }
    if (has(p, 4) && r.method == "POST") {
        if (!body.isDictionary()) return error(400, 1000, "an order is an object");
        // A counter of its own, shared by all players: the first receipt is "r1", whoever orders.
        const std::string id = "r" + std::to_string(++receipts_);
        Value receipt = body.deepCopy();
        receipt.setObjectForKey("transactionId", id);
        // Written over the copy, so an order cannot choose its own id or initial status.
        receipt.setObjectForKey("status", "open");
        stored_.setObjectForKey(prefix + id, receipt);
        return jsonReply(200, receipt);
    }
    if (has(p, 5)) {
        const Value receipt = stored_[prefix + p[4]];
        if (receipt.isAbsent()) return error(404, 2001, "no such receipt");
        if (r.method == "GET") return jsonReply(200, receipt);
        if (r.method == "PATCH") {
            if (body.isDictionary()) {
                body.asDictionary()->forEach([&](const Value& key, const Value& value) {
                    // The id is part of the key under which the receipt is stored, so changing it
                    // in the receipt would make the two disagree. Other fields are added or
                    // replaced.
                    if (key != Value("transactionId")) receipt.setObjectForKey(key, value);
                    return true;
                });
            }
            return noContent();
        }
    }
    return error(404, 2001, "no such resource");
}

}  // namespace xrtest
