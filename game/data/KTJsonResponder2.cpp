/*
 * Sends form posts to the game server and routes each outcome to the request's target. Sending
 * joins the caller's text, the shared parameter sets and the deployment's query text, signs the
 * result and enters the request in a table under a fresh id. A finished transfer, a failed one or
 * the timer comes back with that id; the first to arrive takes the entry out, so later ones find
 * nothing and stop. The table and the parameter sets belong to all instances together, and the
 * callbacks run on the first instance that sent.
 */
#include "game/data/KTJsonResponder2.h"

#include <algorithm>
#include <map>

#include "framework/ui/util/KTExtras.h"
#include "framework/ui/util/KTSharedLibStrings.h"
#include "framework/ui/util/KTUtilities.h"
#include "game/data/KTDeviceIdentifiers.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/HttpClient.h"
#include "platform/security/Digest.h"

namespace {

struct Pending {
    KTJsonTarget target;
    // Zero means there is no transfer to cancel: the id is filled in after send returns, and a
    // request refused for lack of a pin keeps the zero.
    net::RequestId request = 0;
    TimerId timer = 0;
    bool reportFailures = true;
};

// Process-wide state; touched on the main thread only.
struct State {
    Value sticky = Value::dictionary();
    Value nextCall = Value::dictionary();
    std::map<KTJsonResponder2::ConnectionId, Pending> pending;
    KTJsonResponder2::ConnectionId nextConnection = 1;
    // An owning pointer: the first sender stays alive until resetState even if its callers drop
    // it, and its overrides also handle replies to requests sent through other instances.
    std::shared_ptr<KTJsonResponder2> connectionDelegate;
    bool counted = true;
};

State& state() {
    static State s;
    return s;
}

// Takes a request out of the table, stopping its timer and its transfer.
std::optional<Pending> takePending(KTJsonResponder2::ConnectionId connection) {
    // The entry leaves the table before the caller tells the target. A new send made from inside
    // the target's callback, or a late callback for the same id, therefore cannot meet it again.
    auto& table = state().pending;
    auto it = table.find(connection);
    if (it == table.end()) return std::nullopt;
    Pending p = std::move(it->second);
    table.erase(it);
    if (p.timer) RunLoop::main().cancel(p.timer);
    if (p.request) net::HttpClient::shared().cancel(p.request);
    return p;
}

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Valid for characters isHex has accepted. Setting bit 0x20 folds upper case to lower: 'F' becomes
// 'f', and 'f' - 'a' + 10 is 15.
int hexValue(char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }

// Every "%" followed by two hexadecimal digits becomes its byte; "+" stays.
std::string decodePercentEscapes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        // The text up to the next '%' goes over in one piece.
        const size_t percent = std::min(text.find('%', i), text.size());
        out.append(text.data() + i, percent - i);
        i = percent;
        if (i == text.size()) break;
        // Two digits must follow the '%': "%4A" gives 4 * 16 + 10 = 74, the byte of 'J'. In "5%"
        // or "%zz" the '%' is copied as it stands and the scan resumes right after it.
        if (i + 2 < text.size() && isHex(text[i + 1]) && isHex(text[i + 2])) {
            out.push_back(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
            i += 3;
        } else {
            out.push_back('%');
            ++i;
        }
    }
    return out;
}

// The lead byte gives the length and the first bits, and each following byte adds six more: E2 82
// AC starts with 0x2, grows to 0x82 and ends as 0x20AC. Empty input counts as valid;
// connectionDidFinishLoading tests for it separately.
bool isValidUtf8(const std::vector<uint8_t>& b) {
    size_t i = 0;
    const size_t n = b.size();
    while (i < n) {
        const uint8_t c = b[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t len;
        uint32_t cp;
        if ((c & 0xE0) == 0xC0) {
            len = 2;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        // This must come before the loop, which reads up to len - 1 bytes past the lead byte.
        if (i + len > n) return false;
        for (size_t k = 1; k < len; ++k) {
            if ((b[i + k] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (b[i + k] & 0x3F);
        }
        // Refuses values written in more bytes than they need (C0 80 would be 0), values above
        // 0x10FFFF, and the surrogate range (ED A0 80 would be 0xD800).
        if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF)) {
            return false;
        }
        i += len;
    }
    return true;
}

// A reply to a failure report is never reported again.
bool isFailureReport(const std::optional<std::string>& body) {
    static constexpr std::string_view kReport = "action=report_error";
    // A body shorter than the marker fails the comparison. The last test keeps longer action names
    // apart: "action=report_error&description=x" matches, "action=report_errors" does not.
    if (!body || body->compare(0, kReport.size(), kReport) != 0) return false;
    return body->size() == kReport.size() || (*body)[kReport.size()] == '&';
}

// Gives targets one time-out code in the transport's own domain; the platform's domain and code
// stay readable in the user info.
Error timedOutError(const Error& platform) {
    Error e(kJsonResponderErrorDomain, kJsonResponderTimedOut, "Request timed out", platform.text());
    e.withUserInfo(Value::dictionary({{Value("underlyingDomain"), Value(platform.domain())},
                                      {Value("underlyingCode"), Value(platform.code())}}));
    return e;
}

}  // namespace

KTJsonResponderDelegate::~KTJsonResponderDelegate() = default;
KTJsonResponderProtocol::~KTJsonResponderProtocol() = default;

Error KTJsonResponder2::connectionError() {
    return Error(kJsonResponderErrorDomain, kJsonResponderConnectionError,
                 "There was an issue with the connection.  Please try again.", "Unknown error");
}

// ---- parameters -------------------------------------------------------------------

void KTJsonResponder2::AddParametersNextCallOnly(const Value& parameters, bool nextCallOnly) {
    // Anything but a filled dictionary leaves both sets as they were.
    auto source = parameters.asDictionary();
    if (!source || source->count() == 0) return;
    Value& into = nextCallOnly ? state().nextCall : state().sticky;
    into.asDictionary()->addEntriesFrom(*source);
}

void KTJsonResponder2::addParamsToPostString(const Value& parameters, std::string& postString) {
    auto source = parameters.asDictionary();
    if (!source) return;
    // Keys are written unescaped, so they must already be fit for a form; values are escaped.
    // Returning true keeps the walk going.
    source->forEach([&](const Value& key, const Value& value) {
        postString += '&';
        postString += key.isText() ? key.asText() : key.description();
        postString += '=';
        postString += KTStringExtras::urlStringEscape(value.description());
        return true;
    });
}

// ---- sending ----------------------------------------------------------------------------

bool KTJsonResponder2::SendRequestWithParamsWithTarget(const std::string& identifier, const Value& params,
                                                       KTJsonTarget target) {
    std::string body = "action=" + identifier;
    addParamsToPostString(params, body);
    return SendRequestAndPostStringAndTarget(serverUrl(), body, std::move(target));
}

bool KTJsonResponder2::SendRequestAndPostStringAndTarget(const std::string& url,
                                                         const std::optional<std::string>& prefix,
                                                         KTJsonTarget target) {
    if (!target) return false;
    State& s = state();
    if (!s.connectionDelegate) s.connectionDelegate = sharedSelfAs<KTJsonResponder2>();

    // The sets are appended without comparing keys, so a key present in both the caller's text and
    // a set appears twice in the body, the caller's first.
    std::string body = prefix.value_or(std::string());
    addParamsToPostString(s.sticky, body);
    addParamsToPostString(s.nextCall, body);
    // Emptied as soon as they are used: the next-call parameters are spent even if this request
    // later fails or is refused.
    s.nextCall = Value::dictionary();

    net::Request request;
    request.method = "POST";
    request.url = url;
    request.headers.emplace_back("Accept-Language", getLanguageForServer());

    const auto region = KTDeviceIdentifiers::current().regionCode();
    const std::string full = stringWithFormat("%@&%@&noHistoryStack=1&locale=%@", body, queryString(),
                                              region ? Value(*region) : Value());
    request.setBody(full);
    // The signature covers the complete body, query text and locale included, so nothing may be
    // added to the body after this point.
    request.headers.emplace_back("Tinaph", getSaltedHashForPostBody(full));

    bool refuseUnpinned = false;
    if (requireKnownCertificate()) {
        auto hashes = getCertificateHashes();
        const int n = std::max(0, numberOfCertificateHashes());
        // The list is cut to the declared count: with a count of 2 and three digests the first two
        // remain. A count of zero or less leaves none, and the request is refused below.
        if (hashes.size() > static_cast<size_t>(n)) hashes.resize(static_cast<size_t>(n));
        // Without a pin to match nothing can be trusted: the request fails.
        refuseUnpinned = hashes.empty();
        request.pinnedCertificateDigests = std::move(hashes);
    }

    // The callbacks capture this number rather than the entry, and look it up when they run.
    // Numbers are not reused, even after resetState.
    const ConnectionId connection = s.nextConnection++;
    Pending entry;
    entry.target = std::move(target);
    // Judged by the caller's text alone, before the shared parameters were added.
    entry.reportFailures = !isFailureReport(prefix);
    const double limit = timeout();
    // This timer runs beside the transfer. If it fires first, takePending cancels the transfer; if
    // the transfer ends first, takePending cancels the timer.
    entry.timer = RunLoop::main().after(limit, [connection] {
        auto delegate = state().connectionDelegate;
        if (!delegate || !state().pending.count(connection)) return;
        delegate->connectionDidFailWithError(
            connection, Error(net::kErrorDomain, static_cast<int>(net::ErrorCode::TimedOut), "The request timed out."));
    });
    if (refuseUnpinned) {
        // The refusal is posted instead of delivered at once, so the caller gets true first and
        // the target hears of the error later, as with a network failure. The request is never
        // handed to the HTTP client.
        RunLoop::main().post([connection] {
            auto delegate = state().connectionDelegate;
            if (!delegate || !state().pending.count(connection)) return;
            delegate->connectionDidFailWithError(
                connection, Error(net::kErrorDomain, static_cast<int>(net::ErrorCode::CertificateNotPinned),
                                  "No server certificate is pinned."));
        });
        s.pending.emplace(connection, std::move(entry));
        return true;
    }
    // Entered before the send, because the completion callback ignores a connection that is not in
    // the table.
    s.pending.emplace(connection, std::move(entry));
    const net::RequestId id = net::HttpClient::shared().send(
        std::move(request),
        [connection](const net::Result& result) {
            auto delegate = state().connectionDelegate;
            if (!delegate || !state().pending.count(connection)) return;
            if (result.ok()) {
                delegate->connectionDidFinishLoading(connection, result.response.body);
            } else {
                delegate->connectionDidFailWithError(connection, *result.error);
            }
        },
        net::Destination::mainRunLoop(s.counted));
    // Looked up afresh: if the entry has been taken out in the meantime, there is nothing left to
    // attach the transfer's id to.
    if (auto it = s.pending.find(connection); it != s.pending.end()) it->second.request = id;
    return true;
}

std::string KTJsonResponder2::getSaltedHashForPostBody(const std::string& body) {
    return sec::sha1Hex(saltedPostBodyClearText(body));
}

std::string KTJsonResponder2::getLanguageForServer() { return KTLanguage::activeLanguage(); }

std::shared_ptr<KTJsonResponder2> KTJsonResponder2::GetSingleton() { return state().connectionDelegate; }

// ---- abstract deployment facts ---------------------------------------------------------

std::string KTJsonResponder2::serverUrl() { unrecognized("serverUrl"); }
std::string KTJsonResponder2::queryString() { unrecognized("queryString"); }
double KTJsonResponder2::timeout() { unrecognized("timeout"); }
std::string KTJsonResponder2::saltedPostBodyClearText(const std::string&) { unrecognized("saltedPostBodyClearText:"); }
int KTJsonResponder2::numberOfCertificateHashes() { unrecognized("numberOfCertificateHashes"); }
std::vector<std::vector<uint8_t>> KTJsonResponder2::getCertificateHashes() { unrecognized("getCertificateHashes"); }

// ---- receiving -------------------------------------------------------------------------------

void KTJsonResponder2::connectionDidFinishLoading(ConnectionId connection, const std::vector<uint8_t>& body) {
    // Taken out before the body is examined, so the request is no longer pending while its target
    // runs, whatever the body holds.
    auto entry = takePending(connection);
    // With no entry left the target is null; the body is still parsed, and its content can then at
    // most be logged.
    KTJsonTarget target = entry ? entry->target : nullptr;
    if (!body.empty() && isValidUtf8(body)) {
        const std::string_view text(reinterpret_cast<const char*>(body.data()), body.size());
        ProcessJsonWithTarget(text, target, entry ? entry->reportFailures : true);
        return;
    }
    // Reached for an empty body or one that is not valid UTF-8, before any parsing.
    if (target) target->jsonResponderErrorReceived(nullptr, connectionError());
}

void KTJsonResponder2::connectionDidFailWithError(ConnectionId connection, const Error& error) {
    auto entry = takePending(connection);
    if (!entry || !entry->target) return;
    // The test looks at the code, not at who raised it, so the timer above and a time-out from the
    // HTTP client both reach the target as kJsonResponderTimedOut.
    if (error.code() == static_cast<int>(net::ErrorCode::TimedOut)) {
        entry->target->jsonResponderErrorReceived(nullptr, timedOutError(error));
    } else {
        entry->target->jsonResponderErrorReceived(nullptr, error);
    }
}

bool KTJsonResponder2::ProcessJsonWithTarget(std::string_view text, const KTJsonTarget& target, bool reportFailures) {
    // Most replies hold no escape: they are read as they stand.
    std::string decoded;
    const bool escaped = text.find('%') != std::string_view::npos;
    // Decoding covers the whole text before the parser sees it: "%7B%7D" becomes "{}", which then
    // counts as an empty reply.
    if (escaped) decoded = decodePercentEscapes(text);
    Error readerError;
    Value reply = parseJson(escaped ? std::string_view(decoded) : text, &readerError);
    if (reply.isAbsent()) {
        // The reader refused the text: the reply is unreadable.
        auto strings = KTSharedLibStrings::sharedLibStrings();
        // Without a strings table or an entry for the key, the key itself serves as the
        // description.
        auto description = strings ? strings->localizedStringForKey("sharedlib_bad_response") : std::nullopt;
        Error unreadable(kJsonResponderErrorDomain, kJsonResponderUnreadableReply,
                         description.value_or("sharedlib_bad_response"), readerError.description());
        if (target) target->jsonResponderErrorReceived(nullptr, unreadable);
        return false;
    }
    // An empty object or list, or null, carries nothing. Any other value goes to
    // the target, which refuses what is not a reply envelope.
    if (reply.isNull() || ((reply.isDictionary() || reply.isArray()) && reply.count() == 0)) return true;

    if (target) {
        std::optional<Error> failure;
        target->jsonResponderResponseReceivedError(nullptr, reply, &failure);
        // The target hears of its own failure first, then the report goes out with the same
        // target. The report's text begins with the marker isFailureReport looks for, so a failure
        // in handling its reply starts no further report. The result is true even here: it says
        // the text was readable, not that the target accepted it.
        if (failure) {
            target->jsonResponderErrorReceived(nullptr, *failure);
            if (reportFailures) {
                // Sends the text as received, before percent decoding.
                SendRequestWithParamsWithTarget("report_error",
                                                Value::dictionary({{Value("description"), Value(text)}}), target);
            }
        }
        return true;
    }

    // Without a target nothing is dispatched; entries lacking an "XX" value are logged, and a list
    // or plain value passes silently.
    if (auto dict = reply.asDictionary()) {
        std::vector<std::pair<std::string, Value>> entries;
        dict->forEach([&](const Value& key, const Value& value) {
            entries.emplace_back(key.description(), value);
            return true;
        });
        // Sorted by key so that the warnings come in the same order whatever order the dictionary
        // yields.
        std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [key, value] : entries) {
            if (value.objectForKey("XX").isAbsent()) {
                XR_LOG_WARNING("Unknown JSON response to process! %@", value.description());
            }
        }
    }
    return true;
}

// ---- state ---------------------------------------------------------------------------

size_t KTJsonResponder2::pendingRequestCount() { return state().pending.size(); }

// Read when a request is sent, so a change does not touch those already in flight.
void KTJsonResponder2::setRequestsCountAsPendingWork(bool counted) { state().counted = counted; }

void KTJsonResponder2::resetState() {
    State& s = state();
    // The ids are copied first because takePending erases from the map, which would invalidate the
    // iterator of a loop running over it.
    std::vector<ConnectionId> ids;
    for (const auto& [id, p] : s.pending) ids.push_back(id);
    for (ConnectionId id : ids) takePending(id);
    s.sticky = Value::dictionary();
    s.nextCall = Value::dictionary();
    // The connection counter is left alone on purpose of uniqueness: a callback from before the
    // reset finds no entry under its old number and cannot hit a newer request.
    s.connectionDelegate.reset();
    s.counted = true;
}
