/*
 * Plays a game server over HTTPS for tests. A POST to the responder path is split into its form
 * fields, checked for signature and field order, and answered from a fixed reply, a scripted
 * envelope or a plain empty one; the purchase path keeps a credit ledger, and GETs under the
 * graphics path send files from the script folder. Broken rules do not change the answer: they are
 * gathered as texts that a test reads back through problems(). State set by the test and used by
 * the handlers is shared under mutex_, and iapChanged_ wakes those waiting on purchases.
 */
#include "tools/fakeserver/FakeGameServer.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/foundation/Json.h"
#include "platform/foundation/Paths.h"
#include "platform/security/Digest.h"

namespace xrtest {

namespace {

// Gives -1 for a character that is no hexadecimal digit, which decode uses to tell a real escape
// from a bare percent sign.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Undoes percent escapes only: "a%20b" becomes "a b", while a plus sign stays a plus. An
// incomplete or malformed escape such as "%4" or "%zz" is copied through unchanged.
std::string decode(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// Reads in binary so that graphics reach the client byte for byte. *ok tells whether the file
// could be opened, which separates an empty file from a missing one.
std::string readFile(const std::filesystem::path& path, bool* ok) {
    std::ifstream in(path, std::ios::binary);
    *ok = static_cast<bool>(in);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The search goes on behind the inserted text, so a replacement that contains the placeholder
// itself is not expanded again. The placeholder must not be empty.
void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

// The action goes into the JSON unescaped.
std::string plainEnvelope(const std::string& action) {
    return "{\"action\":\"" + action + "\",\"results\":[],\"results_common\":[]}";
}

}  // namespace

// The first field of that name wins. A missing field and one with an empty value both give an
// empty string; fieldCount tells them apart.
std::string GameRequest::field(const std::string& name) const {
    for (const auto& [k, v] : fields) {
        if (k == name) return v;
    }
    return {};
}

size_t GameRequest::fieldCount(const std::string& name) const {
    size_t n = 0;
    for (const auto& f : fields) n += f.first == name;
    return n;
}

// The order of this list is part of the protocol: check() compares the request's fields with it
// position by position.
const std::vector<std::string>& FakeGameServer::identityFieldNames() {
    static const std::vector<std::string> names = {
        "kcId", "isHD",      "ver", "dhash",  "model",    "os",    "loc",    "mId",  "beta",         "adId",
        "adEnabled", "oId", "secId", "odinId", "vendorId", "dname", "dModel", "seed", "cnt_timeouts", "cnt_requests"};
    return names;
}

// http_ gets a certificate signed by authority_, so authority_ has to be declared before http_ in
// the class; members are initialised in the order of declaration.
FakeGameServer::FakeGameServer(int port, std::chrono::seconds lifetime)
    : authority_(TestCertificate::generateAuthority()),
      http_(TestCertificate::generateSignedBy(authority_), lifetime, port) {
    http_.route("POST", kResponderPath, [this](const RecordedRequest& r) { return answer(r); });
    http_.route("GET", "/m2/graphics/*", [this](const RecordedRequest& r) { return graphicsFile(r); });
    http_.route("POST", kPurchaseResponderPath, [this](const RecordedRequest& r) { return redeem(r); });
}

// A held redeem waits on iapChanged_, so stopping_ is set and signalled before the server is
// stopped; otherwise that handler would stay blocked unless a test had released it. The lock is
// given up first because the woken handler needs it.
FakeGameServer::~FakeGameServer() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    iapChanged_.notify_all();
    http_.stop();
}

void FakeGameServer::setIapReplyMode(IapReplyMode mode) {
    std::lock_guard lock(mutex_);
    iapMode_ = mode;
    // A release counts only for the mode in which it was given, so choosing HoldAfterCredit again
    // holds replies until the next releaseIap().
    iapReleased_ = false;
}

void FakeGameServer::releaseIap() {
    {
        std::lock_guard lock(mutex_);
        iapReleased_ = true;
    }
    iapChanged_.notify_all();
}

void FakeGameServer::setIapPack(const std::string& productId, long long favor) {
    std::lock_guard lock(mutex_);
    iapPacks_[productId] = favor;
}

std::vector<IapCredit> FakeGameServer::iapLedger() const {
    std::lock_guard lock(mutex_);
    return iapLedger_;
}

// Counts ledger lines, not requests: a transaction sent three times still gives 1, an unknown one
// 0.
size_t FakeGameServer::iapCreditsOf(const std::string& transactionId) const {
    std::lock_guard lock(mutex_);
    size_t n = 0;
    for (const auto& c : iapLedger_) n += c.transactionId == transactionId;
    return n;
}

// Parses the recorded requests anew at each call, without mutex_, since read() uses none of the
// guarded state. Repeats and malformed requests are included.
std::vector<GameRequest> FakeGameServer::iapRequests() const {
    std::vector<GameRequest> out;
    for (const auto& r : http_.requests()) {
        if (r.path == kPurchaseResponderPath) out.push_back(read(r));
    }
    return out;
}

// Waits for a total since the server was made, not for new requests. Malformed ones count too, and
// a held request counts before its reply is sent, so a test can wait for the credit and then act
// while the client still has no answer. False means the limit passed.
bool FakeGameServer::waitForIapRequests(size_t count, std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    return iapChanged_.wait_for(lock, limit, [&] { return iapHandled_ >= count; });
}

TestResponse FakeGameServer::redeem(const RecordedRequest& request) {
    const GameRequest parsed = read(request);
    TestResponse response;
    // A unique_lock rather than a lock_guard, because the hold further down must let go of the
    // mutex while it waits.
    std::unique_lock lock(mutex_);
    check(parsed);
    const std::string transaction = parsed.field("transId");
    const std::string product = parsed.field("prodId");
    // A refused request leaves the ledger and the total untouched, but still counts as handled so
    // that waitForIapRequests does not hang on it.
    if (parsed.action != "redeem_iap" || transaction.empty() || parsed.field("receipt").empty()) {
        problems_.push_back("redeem_iap: no action, transaction or receipt in " + request.body);
        response.body = R"({"action":"redeem_iap","results":{"error":"bad request"}})";
        ++iapHandled_;
        iapChanged_.notify_all();
        return response;
    }
    // The ledger: a transaction is credited once; a repeat gets the total of its credit.
    auto known = iapReplies_.find(transaction);
    if (known == iapReplies_.end()) {
        auto pack = iapPacks_.find(product);
        // A product without a pack set by setIapPack is worth 100.
        const long long favor = pack != iapPacks_.end() ? pack->second : 100;
        fpTotal_ += favor;
        iapLedger_.push_back({transaction, product, favor});
        // The total is stored as it stood right after this credit. If the total was 500 and the
        // pack is worth 250, the reply says 750, and a repeat says 750 again even when other
        // purchases have raised the total since.
        known = iapReplies_.emplace(transaction, std::to_string(fpTotal_)).first;
    }
    const std::string& total = known->second;
    const bool named = iapMode_ != IapReplyMode::OmitTransactionId;
    response.body = std::string(R"({"action":"redeem_iap","results":{"redeem_iap":{)") +
                    (named ? "\"transactionId\":\"" + transaction + "\"," : std::string()) + "\"productId\":\"" +
                    product + "\",\"fp_total\":" + total +
                    R"(},"popup":{"title":"Thank you!","message":"You now have )" + total + R"( Power Credits."}}})";
    ++iapHandled_;
    iapChanged_.notify_all();
    // The credit is booked and the reply is ready, but the client does not get it yet, as when a
    // connection is lost after the purchase went through. The wait frees mutex_, so a retry or
    // releaseIap() can get in meanwhile. If the server is stopping, the reply goes out as 503.
    if (iapMode_ == IapReplyMode::HoldAfterCredit) {
        iapChanged_.wait(lock, [&] { return iapReleased_ || stopping_; });
        if (stopping_) response.status = 503;
    }
    return response;
}

// Replaces an existing file. What is written is the authority's certificate, not the server's own,
// so a client that trusts it accepts the certificate signed by it.
bool FakeGameServer::writeAuthorityFile(const std::string& path) const {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << authority_.pem();
    return static_cast<bool>(out);
}

// Splits ACTION[@KEY=VALUE...][.N].json. For example "get_war@page=2@id=7.3.json" gives the action
// get_war, the fields id=7 and page=2, and index 3. *out is written only on success; on refusal
// the reason goes to *error when one is given.
bool FakeGameServer::parseScriptFileName(const std::string& fileName, ScriptFileName* out, std::string* error) {
    auto refuse = [&](const std::string& why) {
        if (error) *error = fileName + ": " + why;
        return false;
    };
    const std::string extension = ".json";
    if (fileName.size() <= extension.size() || fileName.compare(fileName.size() - extension.size(), extension.size(), extension) != 0)
        return refuse("not a .json file");
    std::string stem = fileName.substr(0, fileName.size() - extension.size());
    ScriptFileName name;
    if (size_t dot = stem.rfind('.'); dot != std::string::npos) {
        const std::string number = stem.substr(dot + 1);
        // Up to five digits count as a reply number, which keeps stoi within range. Any other
        // ending stays part of the name, so "a.b.json" has the action "a.b".
        if (!number.empty() && number.size() < 6 && std::all_of(number.begin(), number.end(), ::isdigit)) {
            name.index = std::stoi(number);
            if (name.index < 1) return refuse("replies are counted from 1");
            stem.resize(dot);
        }
    }
    size_t at = stem.find('@');
    name.action = stem.substr(0, at);
    if (name.action.empty()) return refuse("no action");
    while (at != std::string::npos) {
        const size_t next = stem.find('@', at + 1);
        const std::string part = stem.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1);
        // The first equals sign divides the part, so a value may be empty or contain further
        // equals signs; the key may not be empty.
        const size_t eq = part.find('=');
        if (eq == std::string::npos || eq == 0) return refuse("\"" + part + "\" is no KEY=VALUE");
        name.fields.emplace_back(part.substr(0, eq), part.substr(eq + 1));
        at = next;
    }
    // Sorting makes the order in the file name irrelevant when entries are grouped, and puts equal
    // keys side by side for the check that follows.
    std::sort(name.fields.begin(), name.fields.end());
    for (size_t i = 1; i < name.fields.size(); ++i)
        if (name.fields[i].first == name.fields[i - 1].first) return refuse("the field " + name.fields[i].first + " is named twice");
    *out = std::move(name);
    return true;
}

bool FakeGameServer::loadScript(const std::string& folder, std::string* error) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
        if (error) *error = "no script folder " + folder;
        return false;
    }
    // Per action and the fields an entry answers, its envelopes by their number.
    using Fields = std::vector<std::pair<std::string, std::string>>;
    // Ordered maps keep the envelopes in numeric order, so 10 comes after 9. Gaps close up: files
    // numbered 1 and 3 become the first and second reply.
    std::map<std::string, std::map<Fields, std::map<int, std::string>>> found;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        if (!entry.is_regular_file() || entry.path().extension() != ".json") continue;
        ScriptFileName name;
        if (!parseScriptFileName(entry.path().filename().string(), &name, error)) return false;
        bool ok = false;
        std::string text = readFile(entry.path(), &ok);
        Error parseError;
        // The placeholders are still in the text here, so a file has to be valid JSON with them in
        // place.
        if (!ok || !parseJson(text, &parseError).isDictionary()) {
            if (error) *error = entry.path().string() + " is no JSON object " + parseError.description();
            return false;
        }
        found[name.action][name.fields][name.index] = std::move(text);
    }
    // The lock is taken only after every file has been read and accepted, so a failed load leaves
    // the former script and folder in force. A successful one drops all earlier entries, those set
    // through script() included, but not the replies from setReply.
    std::lock_guard lock(mutex_);
    scriptFolder_ = folder;
    script_.clear();
    for (auto& [action, entries] : found) {
        for (auto& [fields, envelopes] : entries) {
            ScriptEntry scripted;
            scripted.fields = fields;
            for (auto& [index, text] : envelopes) scripted.envelopes.push_back(std::move(text));
            script_[action].push_back(std::move(scripted));
        }
    }
    return true;
}

void FakeGameServer::setNow(std::function<double()> now) {
    std::lock_guard lock(mutex_);
    now_ = std::move(now);
}

// Runs with mutex_ held by answer(), since it advances the sent counters and may add to
// unscripted_.
std::string FakeGameServer::scripted(const GameRequest& request) {
    const std::string& action = request.action;
    // Answered before the script is looked at, so a report_error never lands in unscripted_ and
    // only setReply can change its answer.
    if (action == "report_error") return plainEnvelope(action);
    // The entry that names the most of the request's fields answers it; one that names none answers any.
    ScriptEntry* chosen = nullptr;
    if (auto it = script_.find(action); it != script_.end()) {
        for (ScriptEntry& entry : it->second) {
            // Without this skip, size() - 1 below would wrap around for an entry that has no
            // envelopes.
            if (entry.envelopes.empty()) continue;
            const bool answers = std::all_of(entry.fields.begin(), entry.fields.end(), [&](const auto& field) {
                // The count is needed because field() gives an empty string for a missing field
                // too, which would wrongly match an entry that asks for an empty value.
                return request.fieldCount(field.first) > 0 && request.field(field.first) == field.second;
            });
            // Only a strictly longer match replaces the choice, so between entries naming equally
            // many fields the earlier one stays. With entries for no field, id=7, and id=7 with
            // page=2, a request with id=7 and page=3 gets the second.
            if (answers && (!chosen || entry.fields.size() > chosen->fields.size())) chosen = &entry;
        }
    }
    if (!chosen) {
        // Each action is noted once, however often it is asked for.
        if (std::find(unscripted_.begin(), unscripted_.end(), action) == unscripted_.end()) unscripted_.push_back(action);
        return plainEnvelope(action);
    }
    // The last envelope repeats when the list runs out: with three envelopes the replies are 1, 2,
    // 3, 3 and so on.
    std::string body = chosen->envelopes[std::min(chosen->sent, chosen->envelopes.size() - 1)];
    ++chosen->sent;
    replaceAll(body, "{base}", http_.url(""));
    replaceAll(body, "{graphics}", graphicsUrl());
    // A moment of the reply (a war's nuke, a countdown) stands at the time it is sent.
    const double now = now_ ? now_() : static_cast<double>(std::time(nullptr));
    // The quotes are replaced along with the placeholder, so a JSON string becomes a number:
    // "at":"{now}" turns into "at":1700000000. Fractions are cut off. The clamp comes before the
    // cast because converting a double that does not fit the integer is undefined; a time that is
    // not finite becomes 0. The clock runs under mutex_, so it should not call back into this
    // server's locking methods.
    replaceAll(body, "\"{now}\"", std::to_string(static_cast<long long>(std::isfinite(now) ? std::clamp(now, 0.0, 1e15) : 0.0)));
    return body;
}

// Gives an empty path for everything that cannot be served: no script folder loaded yet, another
// prefix, no name after the prefix, or no regular file there. The lock covers only the copy of the
// folder, not the file access.
std::string FakeGameServer::graphicsFilePath(const std::string& requestPath) const {
    std::string folder;
    {
        std::lock_guard lock(mutex_);
        folder = scriptFolder_;
    }
    const std::string prefix = "/m2/graphics/";
    if (folder.empty() || requestPath.size() <= prefix.size() || requestPath.compare(0, prefix.size(), prefix) != 0)
        return {};
    // Names that climb out of the folder give an empty path.
    const std::string path = Paths::joinInside(folder + "/graphics", requestPath.substr(prefix.size()));
    std::error_code ec;
    return !path.empty() && std::filesystem::is_regular_file(path, ec) ? path : std::string();
}

TestResponse FakeGameServer::graphicsFile(const RecordedRequest& request) const {
    TestResponse response;
    const std::string path = graphicsFilePath(request.path);
    bool ok = false;
    if (!path.empty()) response.body = readFile(path, &ok);
    if (!ok) {
        response.status = 404;
        // A file that cannot be opened and an empty path end alike, as 404 with no body.
        response.body.clear();
    }
    // Pages for the web alert go out as pages; everything else as bytes.
    const std::string extension = std::filesystem::path(path).extension().string();
    response.contentType = extension == ".html" ? "text/html; charset=utf-8"
                           : extension == ".txt" ? "text/plain; charset=utf-8"
                                                 : "application/octet-stream";
    return response;
}

std::string FakeGameServer::baseUrl() const { return http_.url("/m2"); }

// The digest of the server's own certificate, not of the authority that signed it.
sec::Bytes FakeGameServer::certificateSha1() const { return http_.certificate().sha1(); }

// Signatures are not checked until this has been called. An absent eof is not the same as an empty
// one: it enters the signed text as "(null)".
void FakeGameServer::expectSignature(std::string version, std::optional<std::string> eof, std::string salt) {
    std::lock_guard lock(mutex_);
    version_ = std::move(version);
    eof_ = std::move(eof);
    salt_ = std::move(salt);
    checkSignature_ = true;
}

// Replaces all values expected before. Identity fields not named here are still checked for place
// and number, but not for value.
void FakeGameServer::expectIdentity(std::map<std::string, std::string> values) {
    std::lock_guard lock(mutex_);
    identity_ = std::move(values);
}

// A reply set here goes before any script for the action and is sent as it stands, with no
// placeholders filled in.
void FakeGameServer::setReply(const std::string& action, std::string body) {
    std::lock_guard lock(mutex_);
    replies_[action] = std::move(body);
}

void FakeGameServer::script(const std::string& action, std::vector<std::string> envelopes) {
    std::lock_guard lock(mutex_);
    // answer() looks at the fixed replies first, so one left in place would hide this script.
    replies_.erase(action);
    ScriptEntry entry;
    entry.envelopes = std::move(envelopes);
    // Takes the place of all entries for the action, loaded ones included. The new entry names no
    // fields and so answers every request for it, starting from its first envelope.
    script_[action] = {std::move(entry)};
}

// Keeps the fields in the order sent, duplicates included, because check() judges both. An empty
// body gives no fields, while a trailing ampersand gives one more, empty field.
GameRequest FakeGameServer::read(const RecordedRequest& request) const {
    GameRequest out;
    out.raw = request;
    size_t from = 0;
    const std::string& body = request.body;
    while (from <= body.size() && !body.empty()) {
        size_t amp = body.find('&', from);
        const std::string part = body.substr(from, amp == std::string::npos ? std::string::npos : amp - from);
        const size_t eq = part.find('=');
        if (eq == std::string::npos) {
            out.fields.emplace_back(decode(part), std::string());
        } else {
            // Names and values are decoded only after splitting, so an escaped ampersand or equals
            // sign inside a value does not cut it: "a=1%262" is one field with the value "1&2".
            out.fields.emplace_back(decode(part.substr(0, eq)), decode(part.substr(eq + 1)));
        }
        if (amp == std::string::npos) break;
        from = amp + 1;
    }
    out.action = out.field("action");
    return out;
}

// The caller must hold mutex_. One request can add several problems, and none of them stops it
// from being answered.
void FakeGameServer::check(const GameRequest& request) {
    auto problem = [&](std::string text) { problems_.push_back(request.action + ": " + std::move(text)); };
    if (checkSignature_) {
        // The signature covers the body exactly as it was sent, still escaped, so it has to be
        // computed from the raw text and not from the parsed fields.
        const std::string clear = version_ + (eof_ ? *eof_ : std::string("(null)")) + request.raw.body + salt_;
        if (request.raw.header("Tinaph") != sec::sha1Hex(clear)) problem("bad Tinaph signature");
    }
    if (!request.raw.hasHeader("Accept-Language")) problem("no Accept-Language header");
    if (request.fields.empty() || request.fields.front().first != "action") problem("body does not start with action");

    // The identity fields come once each, in order, right before the two closing fields.
    const auto& names = identityFieldNames();
    const size_t n = request.fields.size();
    // The smallest valid request is the action, the 20 identity fields and the two closing ones,
    // 23 in all. Returning here also keeps the unsigned subtraction below from wrapping.
    if (n < names.size() + 3) {
        problem("too few fields");
        return;
    }
    // Counted from the end, since an action may bring any number of its own fields. With 25 fields
    // the identity block starts at 3 and ends at 22, leaving 23 and 24 for the closing pair.
    const size_t start = n - 2 - names.size();
    for (size_t i = 0; i < names.size(); ++i) {
        const auto& [key, value] = request.fields[start + i];
        if (key != names[i]) problem("field " + std::to_string(start + i) + " is " + key + ", not " + names[i]);
        if (request.fieldCount(names[i]) != 1) problem(names[i] + " appears " + std::to_string(request.fieldCount(names[i])) + " times");
        auto expected = identity_.find(names[i]);
        if (expected != identity_.end() && expected->second != value) {
            problem(names[i] + " is '" + value + "', not '" + expected->second + "'");
        }
    }
    if (request.fields[n - 2] != std::make_pair(std::string("noHistoryStack"), std::string("1"))) {
        problem("noHistoryStack=1 missing");
    }
    if (request.fields[n - 1].first != "locale") problem("locale missing");
}

TestResponse FakeGameServer::answer(const RecordedRequest& request) {
    GameRequest parsed = read(request);
    TestResponse response;
    // Held from the check to the finished body, so that choosing an envelope and counting it as
    // sent are one step when requests overlap.
    std::lock_guard lock(mutex_);
    check(parsed);
    auto it = replies_.find(parsed.action);
    response.body = it != replies_.end() ? it->second : scripted(parsed);
    return response;
}

// Only requests to the responder path, parsed anew from the server's record; purchases are in
// iapRequests() and graphics in neither.
std::vector<GameRequest> FakeGameServer::requests() const {
    std::vector<GameRequest> out;
    for (const auto& r : http_.requests()) {
        if (r.path == kResponderPath) out.push_back(read(r));
    }
    return out;
}

std::vector<std::string> FakeGameServer::actions() const {
    std::vector<std::string> out;
    for (const auto& request : requests()) out.push_back(request.action);
    return out;
}

std::vector<std::string> FakeGameServer::problems() const {
    std::lock_guard lock(mutex_);
    return problems_;
}

// The actions that got a plain envelope because no script entry matched, in the order first seen.
// An action that has entries appears here too when a request fits none of them.
std::vector<std::string> FakeGameServer::unscripted() const {
    std::lock_guard lock(mutex_);
    return unscripted_;
}

}  // namespace xrtest
