/*
 * Splits URL text into parts, joins the parts back into text, and makes changed copies with a
 * longer path or another query. Parsing checks the characters first, then cuts the fragment and
 * query off the end and the scheme and authority off the front; what is left is the path. The
 * parts stay percent-encoded in the fields, so text() can join them without encoding anything.
 * Escapes are added where a path or query item comes in and undone where one is read. The methods
 * that change something work on a copy, and an invalid URL passes through them as it is.
 */
#include "platform/foundation/Url.h"

#include <cctype>

namespace {

bool isUnreserved(unsigned char c) { return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~'; }

bool isSubDelim(unsigned char c) {
    switch (c) {
    case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+': case ',': case ';': case '=':
        return true;
    default:
        return false;
    }
}

// Characters a URL may hold as written (RFC 3986), '%' for escapes.
bool isUrlCharacter(unsigned char c) {
    return isUnreserved(c) || isSubDelim(c) || c == ':' || c == '/' || c == '?' || c == '#' || c == '[' ||
           c == ']' || c == '@' || c == '%';
}

// Gives -1 for anything but a hex digit, which parse() uses to refuse a bad escape and
// percentDecode() to leave it alone.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Works byte by byte, so a multi-byte UTF-8 character becomes one escape per byte.
std::string encode(std::string_view text, bool (*keep)(unsigned char)) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        // Unsigned, because a byte above 127 in a signed char would be negative, and the shift
        // below would then index outside the hex table.
        const auto c = static_cast<unsigned char>(ch);
        if (keep(c)) {
            out.push_back(ch);
        } else {
            out.push_back('%');
            // High half first: a space is 0x20, so 2 and 0 give "%20".
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

// '?', '#' and '%' are escaped, so a path built from plain text can't start a query or a fragment,
// nor have its own '%' read as an escape.
bool keepInPath(unsigned char c) { return isUnreserved(c) || c == '/' || c == ':' || c == '@' || (isSubDelim(c) && c != ';'); }
// Escapes '&', '=' and '+' as well, so that names and values can't be mistaken for the separators
// queryItems() splits on.
bool keepInQuery(unsigned char c) { return isUnreserved(c); }

}  // namespace

std::string Url::encodeQueryComponent(std::string_view text) { return encode(text, keepInQuery); }
std::string Url::encodePath(std::string_view text) { return encode(text, keepInPath); }

std::string Url::percentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // Both digits must lie inside the text: with "%4" at the end the '%' is copied as it
        // stands.
        if (text[i] == '%' && i + 2 < text.size()) {
            const int hi = hexValue(text[i + 1]);
            const int lo = hexValue(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

// Each failure returns a fresh Url rather than u, so the parts filled in so far never reach the
// caller; valid_ is set only at the very end.
Url Url::parse(std::string_view text) {
    Url u;
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (!isUrlCharacter(c)) return Url();
    }
    // Escapes must be well-formed.
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] == '%' && (i + 2 >= text.size() || hexValue(text[i + 1]) < 0 || hexValue(text[i + 2]) < 0))
            return Url();

    std::string_view rest = text;
    // fragment, then query
    if (size_t h = rest.find('#'); h != std::string_view::npos) {
        // The fragment goes first because it may itself hold a '?': "a#b?c" has the fragment "b?c"
        // and no query. The flag is kept apart from the text so that a bare trailing '#' survives
        // in text().
        u.hasFragment_ = true;
        u.fragment_ = std::string(rest.substr(h + 1));
        rest = rest.substr(0, h);
    }
    if (size_t q = rest.find('?'); q != std::string_view::npos) {
        u.hasQuery_ = true;
        u.query_ = std::string(rest.substr(q + 1));
        rest = rest.substr(0, q);
    }
    // scheme: letters first, up to the first ':' before any '/'
    const size_t colon = rest.find(':');
    const size_t slash = rest.find('/');
    // A ':' after a '/' belongs to the path, so "a/b:c" is a relative reference, while "a:b/c" has
    // the scheme "a".
    if (colon != std::string_view::npos && (slash == std::string_view::npos || colon < slash)) {
        std::string_view scheme = rest.substr(0, colon);
        if (scheme.empty() || !std::isalpha(static_cast<unsigned char>(scheme[0]))) return Url();
        for (char ch : scheme) {
            const auto c = static_cast<unsigned char>(ch);
            if (!(std::isalnum(c) || c == '+' || c == '-' || c == '.')) return Url();
            u.scheme_.push_back(static_cast<char>(std::tolower(c)));
        }
        rest = rest.substr(colon + 1);
    }
    if (rest.substr(0, 2) == "//") {
        u.hasAuthority_ = true;
        rest = rest.substr(2);
        // Only '/' can end the authority here, since the query and fragment are already cut off.
        // Without one, the path stays empty.
        const size_t end = rest.find('/');
        std::string_view authority = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
        // The last '@' parts the user info from the host, and the first ':' within it parts user
        // from password: "u:p:q@h" gives user "u", password "p:q" and host "h".
        if (size_t at = authority.rfind('@'); at != std::string_view::npos) {
            std::string_view info = authority.substr(0, at);
            authority = authority.substr(at + 1);
            u.hasUser_ = true;
            if (size_t c = info.find(':'); c != std::string_view::npos) {
                u.hasPassword_ = true;
                u.password_ = std::string(info.substr(c + 1));
                info = info.substr(0, c);
            }
            u.user_ = std::string(info);
        }
        std::string_view portText;
        // Brackets are handled before looking for a port, as an IPv6 address has colons of its
        // own: "[::1]:80" gives host "::1" and port 80.
        if (!authority.empty() && authority.front() == '[') {
            const size_t close = authority.find(']');
            if (close == std::string_view::npos) return Url();
            u.ipv6_ = true;
            u.host_ = std::string(authority.substr(1, close - 1));
            std::string_view after = authority.substr(close + 1);
            if (!after.empty()) {
                if (after.front() != ':') return Url();
                portText = after.substr(1);
            }
        } else {
            const size_t c = authority.rfind(':');
            if (c != std::string_view::npos) {
                portText = authority.substr(c + 1);
                authority = authority.substr(0, c);
            }
            if (authority.find_first_of("[]") != std::string_view::npos) return Url();
            u.host_ = std::string(authority);
        }
        if (!portText.empty()) {
            // Five digits reach at most 99999, so the sum below can't overflow an int before the
            // range check.
            if (portText.size() > 5) return Url();
            int port = 0;
            for (char ch : portText) {
                if (ch < '0' || ch > '9') return Url();
                port = port * 10 + (ch - '0');
            }
            if (port > 65535) return Url();
            u.port_ = port;
        }
        // Lower case here makes equality ignore the case of the host, because operator== compares
        // the text() forms.
        for (char& ch : u.host_) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    }
    if (rest.find_first_of("[]") != std::string_view::npos) return Url();
    u.path_ = std::string(rest);
    u.valid_ = true;
    return u;
}

Url Url::fileUrl(std::string_view path) {
    Url u;
    u.valid_ = true;
    u.scheme_ = "file";
    u.hasAuthority_ = true;
    u.path_ = encodePath(path);
    return u;
}

std::string Url::decodedPath() const { return percentDecode(path_); }

// Trailing slashes are dropped first, so "/docs/a/" gives "a". A path of slashes alone gives "/",
// and an empty path gives empty text.
std::string Url::lastPathComponent() const {
    std::string p = decodedPath();
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    if (p == "/") return p;
    const size_t s = p.rfind('/');
    return s == std::string::npos ? p : p.substr(s + 1);
}

std::string Url::pathExtension() const {
    const std::string last = lastPathComponent();
    const size_t dot = last.rfind('.');
    // A leading dot marks a hidden name, not an extension: ".profile" has none, while "a.tar.gz"
    // gives "gz".
    if (dot == std::string::npos || dot == 0) return {};
    return last.substr(dot + 1);
}

std::string Url::text() const {
    if (!valid_) return {};
    std::string out;
    if (!scheme_.empty()) out += scheme_ + ":";
    if (hasAuthority_) {
        out += "//";
        if (hasUser_) {
            out += user_;
            if (hasPassword_) out += ":" + password_;
            out += "@";
        }
        out += ipv6_ ? "[" + host_ + "]" : host_;
        if (port_ >= 0) out += ":" + std::to_string(port_);
    }
    out += path_;
    // Tests the flag, not the text, so "a?" keeps its '?'.
    if (hasQuery_) out += "?" + query_;
    if (hasFragment_) out += "#" + fragment_;
    return out;
}

Url Url::appendingPathComponent(std::string_view component) const {
    if (!valid_) return *this;
    Url u = *this;
    // Ensures one '/' before the component, except when a relative URL has an empty path, where a
    // slash would make it absolute.
    if (u.path_.empty() || u.path_.back() != '/') {
        if (!u.path_.empty() || u.hasAuthority_) u.path_.push_back('/');
    }
    std::string_view c = component;
    // Drops the component's own leading slash when the path already ends in one: "/v1" plus "/x"
    // gives "/v1/x".
    if (!c.empty() && c.front() == '/' && !u.path_.empty() && u.path_.back() == '/') c.remove_prefix(1);
    u.path_ += encodePath(c);
    return u;
}

Url Url::appendingQueryItem(std::string_view name, std::string_view value) const {
    if (!valid_) return *this;
    Url u = *this;
    if (!u.query_.empty()) u.query_.push_back('&');
    u.query_ += encodeQueryComponent(name) + "=" + encodeQueryComponent(value);
    u.hasQuery_ = true;
    return u;
}

Url Url::withQueryItems(const Value& dictionary) const {
    if (!valid_) return *this;
    Url u = *this;
    u.query_.clear();
    u.hasQuery_ = false;
    auto d = dictionary.asDictionary();
    // Anything but a dictionary, like an empty one, leaves the URL with no query and no '?'.
    if (!d) return u;
    for (size_t i = 0; i < d->count(); ++i) u = u.appendingQueryItem(d->keyAt(i).stringValue(), d->valueAt(i).stringValue());
    return u;
}

Value Url::queryItems() const {
    Value out = Value::dictionary();
    std::string_view q = query_;
    while (!q.empty()) {
        // Splits before decoding, so an escaped "%26" inside a value stays part of it. Empty
        // items, as in "a=1&&b=2", are skipped.
        const size_t amp = q.find('&');
        std::string_view item = q.substr(0, amp);
        q = amp == std::string_view::npos ? std::string_view() : q.substr(amp + 1);
        if (item.empty()) continue;
        // Only the first '=' divides: "k=a=b" maps "k" to "a=b".
        const size_t eq = item.find('=');
        std::string name = percentDecode(item.substr(0, eq));
        std::string value = eq == std::string_view::npos ? std::string() : percentDecode(item.substr(eq + 1));
        out.setObjectForKey(Value(std::move(name)), Value(std::move(value)));
    }
    return out;
}
